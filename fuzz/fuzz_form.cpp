// The input as a form description: parsed, every page laid out on a host that types into each
// control, checked both ways, answered, and stepped through to its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "adverts/KerdoivForm.h"

namespace {

// Drives a questionnaire form from parsing to its answers through a host that has no real
// controls. The host hands out numbered integers as control handles and derives each control's
// text, check, selection and date from that number. For each page the form creates its controls,
// exchanges values with them in both directions and destroys them before the next page is asked
// for.
class TypingHost final : public CFormHost {
public:
    FormControl CreateControl(const FormControlRequest& req) override {
        if (req.options)
            (void)req.options->GetSize();
        // Each handle is an allocation of its own, so a form that uses a control after destroying
        // it touches freed memory.
        m_made.push_back(new int(m_typed++));
        return m_made.back();
    }
    void DestroyControl(FormControl c) override {
        for (auto& p : m_made)
            if (p == c) {
                delete p;
                // The emptied slot keeps the destructor from deleting the same handle again.
                p = nullptr;
            }
    }
    // Odd controls give text with a quote and a line break, even ones a number below the 32-bit
    // range.
    CString GetText(FormControl c) override { return *static_cast<int*>(c) % 2 ? "12'\r\n" : "-99999999999"; }
    void SetText(FormControl, const CString&) override {}
    int GetCheck(FormControl c) override { return *static_cast<int*>(c) % 3 == 0; }
    void SetCheck(FormControl, int) override {}
    // Runs from -1, no selection, to 2, whether or not the list has that many items.
    int GetCurSel(FormControl c) override { return *static_cast<int*>(c) % 4 - 1; }
    void SetCurSel(FormControl, int) override {}
    void GetDate(FormControl c, int& y, int& m, int& d) override {
        int v = *static_cast<int*>(c);
        // Impossible dates are included: control 0 gives 1900-0-0 and control 32 gives 1932-4-32.
        y = 1900 + v, m = v % 14, d = v % 33;
    }
    void SetDate(FormControl, int, int, int) override {}
    BOOL AllowsButtonId(UINT id) const override { return id == 1 || id == 2; }
    ~TypingHost() override {
        for (int* p : m_made)
            delete p;
    }

private:
    std::vector<int*> m_made;
    int m_typed = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 200000)
        return 0;
    CKerdoivForm form;
    if (!form.Parse(data, (int)size))
        return 0;
    TypingHost host;
    form.m_refill = size % 2;
    // Allows two calls more than there are pages, so a form of 3 pages is asked at most 5 times
    // and the loop ends even if the form never leaves its questionnaire.
    for (int step = 0; step <= form.GetPageCount() + 1; ++step) {
        if (form.NextPage() != CKerdoivForm::kQuestionnaireScreen)
            break;
        form.CreatePage(host);
        FormExchange load{FALSE, &host};
        form.ValidatePage(load);
        FormExchange save{TRUE, &host};
        form.ValidatePage(save);
        (void)form.FindItem(110);
        form.DestroyPage();
    }
    (void)form.GetAnswers();
    (void)form.PrevPage();
    (void)form.SkipAllPages();
    return 0;
}
