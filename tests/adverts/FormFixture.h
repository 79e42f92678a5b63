/*
 * Turns JSON records into form descriptions, parses them and stands in for the controls of a page,
 * so the form tests need no window. A test passes the bytes from WriteForm to ParseForm, picks a
 * page and lets the form build it through FakeFormHost. It then types values into the records that
 * Find returns, and the form reads them back through the host's getters. AnswerLines splits the
 * resulting answers for comparison.
 */
#pragma once
// Form descriptions from the tests' own writer, and a page host that keeps control values in
// memory, as a user would have typed them.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "../TestSupport.h"
#include "adverts/KerdoivForm.h"

// Runs tests/adverts/form_writer.py over the JSON records; the description's bytes.
inline std::string WriteForm(const std::string& json) {
    char path[] = "/tmp/formXXXXXX";
    // mkstemp overwrites the X's, so the path has to be a writable array. The descriptor is closed
    // at once because the script writes to the file by name.
    int fd = mkstemp(path);
    close(fd);
    std::string jsonPath = std::string(path) + ".json";
    { std::ofstream(jsonPath) << json; }
    int status = 0;
    testsupport::RunCommand(std::string("python3 ") + SIRKANTO_SOURCE_DIR + "/tests/adverts/form_writer.py " +
                                path + " < " + jsonPath + " 2>&1",
                            status);
    std::string bytes = testsupport::ReadFile(path);
    unlink(path);
    unlink(jsonPath.c_str());
    EXPECT_EQ(0, status) << "the form writer failed";
    return bytes;
}

inline BOOL ParseForm(CKerdoivForm& form, const std::string& bytes) {
    return form.Parse(reinterpret_cast<const BYTE*>(bytes.data()), (int)bytes.size());
}

class FakeFormHost : public CFormHost {
public:
    struct Control {
        FormControlRequest req;
        CString text;
        int check = 0;
        int sel = -1;
        int y = 0, m = 0, d = 0;
        bool alive = true;
    };

    FormControl CreateControl(const FormControlRequest& req) override {
        auto c = std::make_unique<Control>();
        c->req = req;
        c->text = req.text;
        // The form holds the raw address as its handle. Each control has its own allocation, so
        // growing the vector moves no control.
        m_controls.push_back(std::move(c));
        return m_controls.back().get();
    }
    void DestroyControl(FormControl control) override { At(control).alive = false; }
    CString GetText(FormControl c) override { return At(c).text; }
    void SetText(FormControl c, const CString& text) override { At(c).text = text; }
    int GetCheck(FormControl c) override { return At(c).check; }
    void SetCheck(FormControl c, int v) override { At(c).check = v; }
    int GetCurSel(FormControl c) override { return At(c).sel; }
    void SetCurSel(FormControl c, int v) override { At(c).sel = v; }
    void GetDate(FormControl c, int& y, int& m, int& d) override {
        y = At(c).y;
        m = At(c).m;
        d = At(c).d;
    }
    void SetDate(FormControl c, int y, int m, int d) override {
        At(c).y = y;
        At(c).m = m;
        At(c).d = d;
    }
    BOOL AllowsButtonId(UINT id) const override { return m_allowed.count(id) != 0; }

    // The live control made with the id.
    Control* Find(UINT id) {
        // Ids start again at 110 on each page, so a destroyed control may share its id with a live
        // one and has to be skipped.
        for (auto& c : m_controls)
            if (c->alive && c->req.id == id)
                return c.get();
        return nullptr;
    }
    int LiveCount() const {
        int n = 0;
        for (auto& c : m_controls)
            n += c->alive;
        return n;
    }

    std::set<UINT> m_allowed{1, 2};
    std::vector<std::unique_ptr<Control>> m_controls;

private:
    // The handle must come from this host's CreateControl, since the cast checks nothing.
    static Control& At(FormControl c) { return *static_cast<Control*>(c); }
};

// The answers text as its lines, each checked to end with CR LF.
inline std::vector<std::string> AnswerLines(const CString& answers) {
    std::vector<std::string> lines;
    std::string s = answers.str();
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find("\r\n", pos);
        EXPECT_NE(std::string::npos, end) << "an answer line without CR LF";
        // EXPECT_NE does not stop the function. Going on would set pos to npos + 2, which wraps to
        // 1, and read the text over again.
        if (end == std::string::npos)
            break;
        lines.push_back(s.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}
