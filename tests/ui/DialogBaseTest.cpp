/*
 * Checks that dialogs find their template, scale it and answer help requests, and that the wait
 * dialog runs its owner's idle job. The fixture registers three resource modules whose order
 * decides which template wins. A callback given to TestWhenModal before DoModal runs while the
 * dialog is up, reads its live controls and ends it. The wait dialog needs no such callback when
 * its owner finishes the job from WM_ENTERIDLE.
 */
#include <gtest/gtest.h>

#include <map>

#include "platform/gui/GuiTest.h"
#include "tests/ui/SkinFixture.h"
#include "ui/Bases.h"
#include "ui/IDDialog.h"
#include "ui/LoadDlg.h"
#include "ui/ProgramFonts.h"

namespace {

class Templates : public CResourceModule {
public:
    std::map<UINT, std::string> dialogs;
    bool FindString(UINT, CString&) const override { return false; }
    // Answers only for the type "Dialog" and an id in the map; otherwise it returns false and
    // leaves out untouched, so the search can go on to the next module.
    bool FindNumbered(const char* type, UINT id, std::string& out) const override {
        auto it = dialogs.find(id);
        if (std::string(type) != "Dialog" || it == dialogs.end())
            return false;
        out = it->second;
        return true;
    }
};

// Positions and sizes here are dialog units, not pixels; the tests below state the pixels they
// turn into. The face is set on purpose to one that must not affect the size.
DialogTemplate Sized(const char* caption, short cx, short cy) {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
    t.cx = cx;
    t.cy = cy;
    t.caption = caption;
    t.face = "MS Sans Serif";
    DialogItem combo;
    combo.className = "ComboBox";
    combo.id = 30;
    combo.style = WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST;
    combo.x = 10;
    combo.y = 10;
    combo.cx = 80;
    combo.cy = 64;
    DialogItem edit;
    edit.className = "Edit";
    edit.id = 31;
    edit.style = WS_CHILD | WS_VISIBLE | WS_BORDER;
    edit.x = 10;
    edit.y = 40;
    edit.cx = 100;
    edit.cy = 12;
    DialogItem picture;
    picture.className = "Static";
    picture.id = 2384;
    // After the 0xFF come two bytes, low byte first: 0x22, 0x01 is 0x0122, the bitmap number whose
    // size the picture control is expected to take.
    picture.text = CString("\xFF\x22\x01", 3);
    picture.style = WS_CHILD | WS_VISIBLE;
    picture.x = 150;
    picture.y = 10;
    picture.cx = 10;
    picture.cy = 10;
    t.items = {combo, edit, picture};
    return t;
}

class DialogBases : public SkinTest {
protected:
    Templates skinSide, programSide;
    void SetUp() override {
        SkinTest::SetUp();
        // Id 4100 exists on both sides with different captions and sizes, so taking the wrong one
        // shows up twice. Id 4101 exists only on the program side and proves that the search goes
        // past the skin.
        skinSide.dialogs[4100] = Sized("Skin", 200, 100).Serialize();
        programSide.dialogs[4100] = Sized("Program", 100, 50).Serialize();
        programSide.dialogs[4101] = Sized("Program only", 200, 100).Serialize();
        // The order is the rule under test: earlier modules win. The list holds addresses of the
        // fixture's own members, so it must not be used after the fixture is gone.
        SetResourceModules({&skinSide, TestSkin().module.get(), &programSide});
    }
};

TEST_F(DialogBases, TemplatesComeFromTheSkinFirstAndScaleToTheProgramsFont) {
    struct Case {
        UINT id;
        const char* caption;
    } cases[] = {{4100, "Skin"}, {4101, "Program only"}};
    for (const Case& c : cases) {
        CIDDialog dlg(c.id);
        CRect client, combo, picture;
        CString caption;
        CFont* editFont = nullptr;
        WNDPROC editProc = nullptr;
        // Everything is read into locals here because the windows exist only while DoModal runs;
        // the comparisons come after it.
        TestWhenModal([&] {
            dlg.GetWindowText(caption);
            dlg.GetClientRect(&client);
            // CB_GETDROPPEDCONTROLRECT answers in screen coordinates, hence the conversion before
            // the left edge is compared.
            dlg.GetDlgItem(30)->SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(&combo));
            dlg.ScreenToClient(&combo);
            dlg.m_picture.GetWindowRect(&picture);
            editFont = dlg.GetDlgItem(31)->GetFont();
            editProc = dlg.GetDlgItem(31)->GetWindowProc();
            dlg.EndDialog(IDOK);
        });
        EXPECT_EQ(dlg.DoModal(), IDOK);
        EXPECT_EQ(caption, c.caption);
        // The width scales by 6/4 and the height by 14/8: 200 * 6 / 4 = 300 and 100 * 14 / 8 =
        // 175. By the same factors the combo's x of 10 becomes 15 and its height of 64 becomes
        // 112.
        EXPECT_EQ(client.Size(), CSize(300, 175)) << "200 x 100 dialog units, whatever the template's font";
        EXPECT_NEAR(combo.Height(), 64 * 14 / 8, 2) << "the drop-down list scales too";
        EXPECT_NEAR(combo.left, 15, 1);
        EXPECT_EQ(picture.Size(), CSize(48, 32)) << "the picture control takes the size of bitmap 0x0122";
        EXPECT_EQ(editFont, ProgramFont(kFontNormal));
        EXPECT_EQ(editProc, &EditSubclassProc) << "plain edits follow keyboard-layout switches";
    }
    CIDDialog missing(4999);
    EXPECT_EQ(missing.DoModal(), -1) << "no module has the template: the dialog does not open";
}

// 1300 is 0x514, so the answer is 0x50514. Spot reports the topic only in mode 2, which shows that
// the message asks in that mode. A hit test of 0 stays 0, without the offset.
TEST_F(DialogBases, HelpTopicIsTheHitTestAnswerPlus0x50000) {
    class Spot : public CIDWnd {
    public:
        int HitTest(int x, int, int mode) override { return mode == 2 && x < 10 ? 1300 : 0; }
    };
    CWnd top;
    ASSERT_TRUE(top.CreateEx(0, nullptr, "t", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    Spot spot;
    ASSERT_TRUE(spot.Create(nullptr, "s", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 1));
    EXPECT_EQ(spot.SendMessage(WM_HELPHITTEST, 0, MAKELPARAM(5, 5)), 0x50514);
    EXPECT_EQ(spot.SendMessage(WM_HELPHITTEST, 0, MAKELPARAM(20, 5)), 0);
}

// The owner does the job a step per idle turn; the dialog ends with 1 when it is done.
class JobOwner : public CWnd {
public:
    int steps = 0;
    int total = 4;
    // The modal loop sends WM_ENTERIDLE to the dialog's owner, which is why the job is driven from
    // here and not from the dialog.
    JobOwner() { MapMessage(WM_ENTERIDLE, &JobOwner::OnIdle); }
    // Does one step per call. The LPARAM carries the dialog's window handle; another kind of
    // dialog, or an idle-job word of 0, means there is nothing to do.
    LRESULT OnIdle(WPARAM, LPARAM dialog) {
        auto* wait = dynamic_cast<CLoadDlg*>(CWnd::FromHandle(reinterpret_cast<HWND>(dialog)));
        if (!wait || !*wait->m_pIdleJob)
            return 0;
        // The last step finishes the dialog and returns before SetPercent. With a total of 4 the
        // bar gets 25, 50 and 75, which is why the test expects 75 and not 100.
        if (++steps == total) {
            wait->Finish(1);
            *wait->m_pIdleJob = 0;
            return 0;
        }
        wait->m_progress.SetPercent(steps * 100 / total);
        // A posted message wakes the modal loop, which then goes idle again and asks for the next
        // step. Without it the job would wait for some unrelated message.
        PostMessage(WM_KICKIDLE);
        return 0;
    }
};

TEST_F(DialogBases, WaitDialogRunsTheIdleJobToItsEnd) {
    JobOwner owner;
    ASSERT_TRUE(
        owner.CreateEx(0, nullptr, "o", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CLoadDlg wait(199, &owner);
    wait.m_jobKind = 2;
    // The pointer is fetched before DoModal so that the word can be read again once the dialog has
    // gone.
    DWORD* word = GetIdleJobWord();
    wait.DoModal();
    EXPECT_EQ(wait.m_result, 1);
    EXPECT_EQ(owner.steps, 4);
    EXPECT_EQ(wait.m_progress.m_percent, 75);
    EXPECT_EQ(*word, 0u) << "the dialog clears the idle-job word when it goes";

    JobOwner idle;
    // So many steps that the click arrives long before the job could end by itself.
    idle.total = 1000000;
    ASSERT_TRUE(
        idle.CreateEx(0, nullptr, "o", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CLoadDlg interrupted(199, &idle);
    TestWhenModal([&] { TestClick(interrupted.GetDlgItem(2)); });
    interrupted.DoModal();
    EXPECT_EQ(interrupted.m_result, 2) << "the interrupt button";
}

TEST_F(DialogBases, ProgressPaintsOnlyWhenItChanges) {
    CLoadDlg wait(199);
    TestWhenModal([&] {
        CBitmapProgress& bar = wait.m_progress;
        CRect r;
        bar.GetClientRect(&r);
        EXPECT_EQ(r.Size(), CSize(195, 12)) << "the bar's size is the bitmap's width and half its height";
        bar.SetPercent(50);
        // The count is taken after the first change to 50, so the equal second call must add
        // nothing to it.
        int paints = bar.m_paints;
        bar.SetPercent(50);
        EXPECT_EQ(bar.m_paints, paints);
        bar.SetPercent(250);
        EXPECT_EQ(bar.m_percent, 100) << "held to 100";
        bar.SetPercent(0);
        // Column 100 lies about halfway along the 195-pixel bar, so it is empty at 0 percent and
        // filled at 100.
        COLORREF empty = TestPixel(&bar, CPoint(100, 6));
        bar.SetPercent(100);
        EXPECT_NE(TestPixel(&bar, CPoint(100, 6)), empty);
        wait.EndDialog(IDCANCEL);
    });
    wait.DoModal();
}

} // namespace
