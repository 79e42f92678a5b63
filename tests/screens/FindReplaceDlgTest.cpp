// The writing screen's find-and-replace bar over a plain edit: its steps forwards and backwards
// find overlapping occurrences, bring them into view and say when nothing is left.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/FlatRecords.h"
#include "platform/gui/ControlsEdit.h"
#include "platform/gui/GuiTest.h"
#include "screens/FindReplaceDlg.h"
#include "tests/ui/FrameFixture.h"

namespace {

// Runs during static initialisation, before main, so Qt finds the platform name already set when
// the application object is built. The constant just gives the call a place to stand.
const int kOffscreen = setenv("QT_QPA_PLATFORM", "offscreen", 1);

enum : int { kStatus = 1258, kFindCombo = 1272, kNext = 2326, kPrevious = 2410 };

class FindReplaceDlgTest : public FrameTest {
protected:
    // The bar is handed pointers to the edit and the frame, so both exist before it is
    // constructed.
    void SetUp() override {
        FrameTest::SetUp();
        m_frame = Open();
        ASSERT_TRUE(m_frame);
        CRect r(0, 0, 400, 120);
        ASSERT_TRUE(m_edit.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_AUTOVSCROLL, r,
                                  m_frame, 4000));
        m_bar = std::make_unique<CFindReplaceDlg>(m_settings, &m_edit, m_frame);
        ASSERT_TRUE(m_bar->CreateBar());
        m_bar->ShowWindow(SW_SHOW);
        TestPump();
    }
    // Takes the bar down before the edit it points to. The window checks matter because GoogleTest
    // runs TearDown even when an ASSERT stopped SetUp halfway.
    void TearDown() override {
        if (m_bar && m_bar->m_hWnd)
            m_bar->DestroyWindow();
        m_bar.reset();
        if (m_edit.m_hWnd)
            m_edit.DestroyWindow();
        FrameTest::TearDown();
    }
    // Presses the button and answers where the selection starts, -1 when nothing was found.
    int Press(UINT id) {
        int before = 0, beforeEnd = 0;
        m_edit.GetSel(before, beforeEnd);
        m_bar->SendMessage(WM_COMMAND, id, 0);
        TestPump();
        CString status;
        m_bar->GetDlgItemText(kStatus, status);
        int a = 0, b = 0;
        m_edit.GetSel(a, b);
        // An empty status is the sole sign of success, so a step that finds something must also
        // clear the message of an earlier miss.
        if (!status.IsEmpty()) {
            EXPECT_EQ(a, before) << "the selection stays when nothing is found";
            EXPECT_EQ(b, beforeEnd);
            return -1;
        }
        return a;
    }
    std::string Status() {
        CString s;
        m_bar->GetDlgItemText(kStatus, s);
        return s.str();
    }

    CMainFrame* m_frame = nullptr;
    CEdit m_edit;
    SearchSettings m_settings;
    std::unique_ptr<CFindReplaceDlg> m_bar;
};

} // namespace

TEST_F(FindReplaceDlgTest, NextAndPreviousFindOverlappingOccurrencesAndSayWhenNoneIsLeft) {
    CString notFound;
    notFound.LoadString(57852);
    // The text "aaaaa" holds "aaa" at 0, 1 and 2. With 0 to 3 selected, the next step must answer
    // 1, so a search resumes one past the selection's start, not at its end. In the mixed case row
    // the second match starts at 11, as each Windows-1250 letter counts as one position.
    struct Case {
        const char* text;
        const char* find;
        int selStart, selEnd;
        UINT button;
        std::vector<int> found; // selection starts, -1: the not-found status
    } cases[] = {
        {"aaaaa", "aaa", 0, 0, kNext, {0, 1, 2, -1}},
        {"aaaaa", "aaa", 5, 5, kPrevious, {2, 1, 0, -1}},
        {"aaaaa", "aaa", 2, 5, kPrevious, {1, 0, -1}},
        {"aaaaa", "aaa", 0, 3, kNext, {1, 2, -1}},
        {"alma k\xf6rte ALMA", "alma", 0, 0, kNext, {0, 11, -1}},
        {"alma", "k\xf6rte", 0, 0, kNext, {-1}},
    };
    for (const Case& c : cases) {
        m_edit.SetWindowText(c.text);
        m_edit.SetSel(c.selStart, c.selEnd);
        m_bar->SetDlgItemText(kFindCombo, c.find);
        std::vector<int> found;
        for (size_t i = 0; i < c.found.size(); ++i) {
            found.push_back(Press(c.button));
            if (found.back() < 0) {
                EXPECT_EQ(Status(), notFound.str()) << c.text;
                break;
            }
        }
        EXPECT_EQ(found, c.found) << c.text << " / " << c.find << " from " << c.selStart;
    }
    // Relies on the last row ending in a miss. The literal is split because the b after \xf6 would
    // otherwise be read as another hex digit.
    EXPECT_EQ(Status(), "A keresett sz\xf6veg t\xf6"
                        "bbsz\xf6r m\xe1r nem fordul el\xf5.");
}

TEST_F(FindReplaceDlgTest, AFoundTextFarDownIsScrolledIntoView) {
    std::string text;
    for (int i = 0; i < 200; ++i)
        text += "sor " + std::to_string(i) + "\r\n";
    text += "kincs\r\n";
    m_edit.SetWindowText(text.c_str());
    m_edit.SetSel(0, 0);
    m_edit.SendMessage(EM_SCROLLCARET);
    TestPump();
    ASSERT_EQ(m_edit.GetFirstVisibleLine(), 0);
    m_bar->SetDlgItemText(kFindCombo, "kincs");
    EXPECT_EQ(Press(kNext), (int)text.find("kincs"));
    EXPECT_GT(m_edit.GetFirstVisibleLine(), 150) << "the found line is in view";
    EXPECT_TRUE(TestGrab(m_bar.get(), ShotPath("write_find_next.png").c_str()));
}
