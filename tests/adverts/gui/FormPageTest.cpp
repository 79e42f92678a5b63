// Form pages laid out as real controls: every page of the default questionnaire and the reply
// form, typed into as a user would, and shown in screenshots.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "adverts/KerdoivForm.h"
#include "adverts/KerdoivMail.h"
#include "adverts/gui/FormPageHost.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"
#include "res/ProgramResources.h"

namespace {

// Creates the folder on demand, so a test can save its first picture with no setup; a folder that
// exists already is no error.
std::string ShotPath(const std::string& name) {
    std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

constexpr COLORREF kSilver = RGB(0xC0, 0xC0, 0xC0);

// A window coloured as the questionnaire screen's page: silver, with edits and lists on white.
class PageWindow : public CWnd {
public:
    // The brushes are made once and kept as members, because OnCtlColor hands out pointers to them
    // while the controls paint.
    PageWindow() {
        m_white.CreateSolidBrush(RGB(255, 255, 255));
        m_silver.CreateSolidBrush(kSilver);
    }
    // TRUE says the background is done, so no default erasing follows.
    BOOL OnEraseBkgnd(CDC* dc) override {
        RECT r;
        GetClientRect(&r);
        dc->FillSolidRect(&r, kSilver);
        return TRUE;
    }
    // The text background is set to the same colour as the returned brush; otherwise letters would
    // stand in boxes of another colour.
    HBRUSH OnCtlColor(CDC* dc, CWnd*, UINT ctlColor) override {
        const bool white = ctlColor == CTLCOLOR_EDIT || ctlColor == CTLCOLOR_LISTBOX;
        dc->SetBkColor(white ? RGB(255, 255, 255) : kSilver);
        return white ? &m_white : &m_silver;
    }

private:
    CBrush m_white;
    CBrush m_silver;
};

class FormPageTest : public ::testing::Test {
protected:
    void SetUp() override { SetResourceModules({&ProgramResources()}); }
    // Takes its size from the form, so the form must be loaded first; 16 pixels are added each
    // way.
    void MakeWindow(const CKerdoivForm& form) {
        ASSERT_TRUE(m_top.CreateEx(0, nullptr, "form", WS_POPUP | WS_VISIBLE, 0, 0, form.m_pageWidth + 16,
                                   form.m_pageHeight + 16, nullptr, nullptr));
    }
    PageWindow m_top;
};

TEST_F(FormPageTest, EveryQuestionnairePageLaysOutAndKeepsWhatIsTyped) {
    CKerdoivForm form;
    ASSERT_TRUE(LoadFormFromResource(form, "ID_DEFAULT_KERDOIV"));
    MakeWindow(form);
    // The list holds the button commands this host handles. One host serves all the pages in turn.
    CFormPageHost host(&m_top, {2418, 2419});
    for (int p = 0; p < form.GetPageCount(); ++p) {
        form.m_currentPage = p;
        form.CreatePage(host);
        // One control for each item, so an item that was skipped or made twice shows up in the
        // count.
        EXPECT_EQ((int)form.GetPage(p).size(), host.GetControlCount()) << "page " << p;
        // FALSE carries values from the form to the controls, TRUE from the controls back to the
        // form.
        FormExchange load{FALSE, &host};
        form.ValidatePage(load);
        TestPump();
        EXPECT_TRUE(
            TestGrab(&m_top, ShotPath("questionnaire_page" + std::to_string(p + 1) + ".png").c_str()));
        form.DestroyPage();
        EXPECT_EQ(0, host.GetControlCount());
    }

    // The first page, typed into: the postcode takes digits only, the town anything.
    form.m_currentPage = 0;
    form.CreatePage(host);
    CWnd* postcode = nullptr;
    CWnd* town = nullptr;
    // The fields are found by their answer names and only then by control id, so the test does not
    // depend on how ids are given out.
    for (CFormItem* item : form.GetPage(0))
        if (auto* e = dynamic_cast<CFormEdit*>(item)) {
            if (e->m_name == "IRSZ")
                postcode = m_top.GetDlgItem((int)e->m_id);
            if (e->m_name == "HELYSEG")
                town = m_top.GetDlgItem((int)e->m_id);
        }
    ASSERT_NE(nullptr, postcode);
    ASSERT_NE(nullptr, town);
    postcode->SetFocus();
    // The letters are dropped one by one as they are typed: 1a0b5c2 leaves 1052.
    TestType("1a0b5c2", postcode);
    town->SetFocus();
    // The literal is split because c is a hex digit too and would be read as part of the escape.
    TestType("P\xe9"
             "cs",
             town);
    // Must come before DestroyPage, since the typed text is still only in the controls.
    FormExchange save{TRUE, &host};
    form.ValidatePage(save);
    form.DestroyPage();
    CString answers = form.GetAnswers();
    // A digits-only answer is written bare, a text answer in quotes.
    EXPECT_NE(-1, answers.Find("IRSZ=1052\r\n")) << answers.c_str();
    EXPECT_NE(-1, answers.Find("HELYSEG='P\xe9"
                               "cs'\r\n"))
        << answers.c_str();

    // Shown again, the page gets its values back.
    form.CreatePage(host);
    FormExchange load{FALSE, &host};
    form.ValidatePage(load);
    CString text;
    town = nullptr;
    for (CFormItem* item : form.GetPage(0))
        if (auto* e = dynamic_cast<CFormEdit*>(item); e && e->m_name == "HELYSEG")
            m_top.GetDlgItem((int)e->m_id)->GetWindowText(text);
    EXPECT_EQ("P\xe9"
              "cs",
              text);
    form.DestroyPage();
}

TEST_F(FormPageTest, TheReplyFormSendsOnlyTheDialogsCommands) {
    CKerdoivForm form;
    ASSERT_TRUE(LoadFormFromResource(form, "ID_DEFAULT_REKLAM_KERDOIV"));
    MakeWindow(form);
    CFormPageHost host(&m_top, {1, 2});
    form.m_currentPage = 0;
    form.CreatePage(host);
    TestPump();
    EXPECT_TRUE(TestGrab(&m_top, ShotPath("advert_reply_form.png").c_str()));
    ASSERT_NE(nullptr, m_top.GetDlgItem(1));
    ASSERT_NE(nullptr, m_top.GetDlgItem(2));
    EXPECT_TRUE(m_top.GetDlgItem(1)->IsWindowEnabled());
    // After this tick the first of the two answers named 1 is 1 and the other 0. The untouched
    // comment is still written, as an empty quoted text.
    static_cast<CButton*>(m_top.GetDlgItem(110 + 1))->SetCheck(1);
    FormExchange save{TRUE, &host};
    EXPECT_TRUE(form.ValidatePage(save));
    EXPECT_EQ("1=1\r\n1=0\r\nCOMMENT=''\r\n", form.GetAnswers());
    form.DestroyPage();

    // The same form on a host that handles neither command: both buttons are inert.
    CFormPageHost strict(&m_top, {});
    form.CreatePage(strict);
    // The first host's controls went with DestroyPage above, so a button found here under id 1 or
    // 2 could only belong to the strict host.
    EXPECT_EQ(nullptr, m_top.GetDlgItem(1));
    EXPECT_EQ(nullptr, m_top.GetDlgItem(2));
    form.DestroyPage();
}

} // namespace
