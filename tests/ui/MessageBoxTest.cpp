/*
 * Checks the program's message box in two parts. The layout tests call ComputeLayout with a
 * made-up text measure, so the expected pixels follow from simple sums and need no window or font.
 * The dialog tests run real boxes over the skin, with a TestWhenModal callback set before each
 * DoModal to press a button or key. The last test also saves pictures of the boxes for viewing.
 */
#include <gtest/gtest.h>

#include "core/HuxApp.h"
#include "platform/gui/GuiTest.h"
#include "tests/ui/SkinFixture.h"
#include "ui/LoadDlg.h"
#include "ui/MessageBoxDlg.h"

namespace {

// Lines measure 10 pixels a character and 18 high.
CSize Measure(const CString& line) {
    return CSize(line.GetLength() * 10, 18);
}

// The closing 18 agrees with the line height Measure gives; the two must be changed together.
CMessageBoxDlg::Layout Lay(const char* text, UINT set, CSize picture = CSize(0, 0)) {
    return CMessageBoxDlg::ComputeLayout(text, set, picture, &Measure, 18);
}

TEST(MessageBoxLayout, LongLinesBreakAtTheLastSpaceThatFits) {
    // 40 characters: 400 pixels; the last space with at most 30 before it is at 28.
    CMessageBoxDlg::Layout L = Lay("aaaaaaaaaaaaaaaaaaaaaaaaaaaa bbbbbbbbbbb", 0);
    EXPECT_EQ(L.text, "aaaaaaaaaaaaaaaaaaaaaaaaaaaa\nbbbbbbbbbbb");
    EXPECT_EQ(L.lineCount, 2);
    // The wider line has 28 characters, 280 pixels, plus a margin of 10 on each side. Two lines of
    // 18 make 36, and 58 more go to the margins and the button row.
    EXPECT_EQ(L.client, CSize(280 + 20, 36 + 58));
    CMessageBoxDlg::Layout word = Lay("ccccccccccccccccccccccccccccccccccccc", 0);
    EXPECT_EQ(word.lineCount, 1) << "a single word wider than 300 is not broken";
    EXPECT_EQ(word.client.cx, 370 + 20) << "the box widens to it";
}

TEST(MessageBoxLayout, NarrowTextIsCentredOnlyWhenItIsOneLine) {
    CMessageBoxDlg::Layout one = Lay("r\xF6vid", 0);
    EXPECT_EQ(one.client.cx, 220);
    // Five characters are 50 pixels in a text area of at least 200, so the line starts at 10 + 75
    // = 85. With two lines the text stays at the left margin of 10.
    EXPECT_EQ(one.textOrigin.x, 10 + (200 - 50) / 2);
    CMessageBoxDlg::Layout two = Lay("egy\nkett\xF5", 0);
    EXPECT_EQ(two.textOrigin.x, 10);
    EXPECT_EQ(two.client.cx, 220);
}

TEST(MessageBoxLayout, ButtonSetsAndTheirPlaces) {
    // The type is the low four bits of the message box flags. Types 8 and 15 still get two
    // buttons, and type 2 gets only one.
    struct Case {
        UINT type;
        int count;
    } cases[] = {{0, 1}, {1, 2}, {2, 1}, {3, 3}, {4, 2}, {8, 2}, {15, 2}};
    for (const Case& c : cases)
        EXPECT_EQ(Lay("x", c.type & 15).buttonCount, c.count) << c.type;
    // Three buttons in a 200-pixel area are narrower than 88.
    CMessageBoxDlg::Layout L = Lay("x", 3);
    ASSERT_EQ(L.buttonAreaWidth, 200);
    // In whole numbers 200 / 3 - 4 = 62. The three buttons use 186, and the 14 left over are
    // shared by four gaps of 3, so the buttons start at 3, 68 and 133.
    EXPECT_EQ(L.buttons[0].Width(), 200 / 3 - 4);
    int gap = (200 - 3 * (200 / 3 - 4)) / 4;
    EXPECT_EQ(L.buttons[0].left, gap);
    EXPECT_EQ(L.buttons[2].left, 3 * gap + 2 * (200 / 3 - 4));
    EXPECT_EQ(Lay("x", 0).buttons[0].Width(), 88);
}

TEST(MessageBoxLayout, PictureCases) {
    // Text of one line: H = 18.
    CMessageBoxDlg::Layout small = Lay("x", 0, CSize(16, 10));
    // The picture is lower than the line, so it is centred on it: (18 - 10) / 2 + 10 = 14 for its
    // top and 24 for its bottom. The text begins after the picture and 20 pixels of margin, then
    // is centred in its 200: 36 + 95 = 131.
    EXPECT_EQ(small.pictureRect, CRect(10, (18 - 10) / 2 + 10, 26, (18 - 10) / 2 + 20));
    EXPECT_EQ(small.textOrigin.x, 16 + 20 + (200 - 10) / 2);
    CMessageBoxDlg::Layout mid = Lay("x", 0, CSize(48, 48));
    // Now the line is the lower one and is centred on the picture, at 15 + 10 = 25. At 48 the
    // picture stays under 18 + 38 = 56, so the buttons remain below it.
    EXPECT_EQ(mid.textOrigin.y, (48 - 18) / 2 + 10);
    EXPECT_EQ(mid.client.cy, 48 + 58);
    EXPECT_EQ(mid.buttonTop, 48 + 20);
    // A picture taller than the text and 38 more puts the buttons beside it, bottoms level.
    CMessageBoxDlg::Layout tall = Lay("x", 0, CSize(48, 100));
    // 100 is over 56. The button area moves right by the picture's 48 and a margin of 10, and the
    // height is only the picture and two margins, 100 + 20 = 120.
    EXPECT_EQ(tall.buttonAreaOffset, 58);
    EXPECT_EQ(tall.buttons[0].bottom, tall.pictureRect.bottom);
    EXPECT_EQ(tall.client.cy, 120);
}

class MessageBoxes : public SkinTest {};

TEST_F(MessageBoxes, ButtonsEscapeAndTheCloseBoxAnswer) {
    // Escape and the close box give IDNO in a yes/no box, which has no cancel button. A box with
    // only OK answers IDCANCEL to Escape, though it has no such button either.
    struct Case {
        UINT type;
        int how; // 0 click the second button, 1 Escape, 2 close box, 3 Enter
        int answer;
    } cases[] = {{MB_YESNO, 0, IDNO},           {MB_YESNO, 1, IDNO},
                 {MB_YESNO, 2, IDNO},           {MB_YESNO, 3, IDYES},
                 {MB_YESNOCANCEL, 1, IDCANCEL}, {MB_OKCANCEL, 1, IDCANCEL},
                 {MB_OKCANCEL, 0, IDCANCEL},    {MB_OK, 3, IDOK},
                 {MB_OK, 1, IDCANCEL}};
    for (const Case& c : cases) {
        CMessageBoxDlg box("Val\xF3"
                           "ban t\xF6rli?",
                           c.type, 3);
        // Set before DoModal, which does not return until one of these actions has ended the box.
        TestWhenModal([&] {
            switch (c.how) {
            case 0:
                TestClick(&box.m_buttons[1]);
                break;
            case 1:
                TestKey(VK_ESCAPE, false, false, &box);
                break;
            case 2:
                box.SendMessage(WM_CLOSE);
                break;
            default:
                TestKey(VK_RETURN, false, false, &box);
                break;
            }
        });
        EXPECT_EQ(box.DoModal(), c.answer) << c.type << "/" << c.how;
    }
}

TEST_F(MessageBoxes, ProgramMessageBoxesUseTheDialog) {
    InstallProgramMessageBox();
    TestWhenModal([] {
        // The box is created inside the message box call, so the callback has to look it up as the
        // current modal dialog.
        auto* box = dynamic_cast<CMessageBoxDlg*>(AfxGetModalDialog());
        ASSERT_TRUE(box);
        CString caption;
        box->GetWindowText(caption);
        EXPECT_EQ(caption, "Sirkanto");
        // Only the button bits are left: MB_YESNO | MB_ICONQUESTION is 0x24, and its low four bits
        // are 4.
        EXPECT_EQ(box->m_buttonSet, 4u);
        box->OnAnswer(IDYES);
    });
    EXPECT_EQ(HuxMessageBoxText("K\xE9rd\xE9s?", MB_YESNO | MB_ICONQUESTION, 8), IDYES);
    // The handler is global and would otherwise stay in force for later tests.
    SetMessageBoxHandler(nullptr);
}

// A person can look at these: the box with each picture, and the wait dialog.
TEST_F(MessageBoxes, PicturesToFiles) {
    // Number 0 stands for no picture, so it is the one round in which m_picture must be empty.
    for (int picture = 0; picture <= 9; ++picture) {
        CMessageBoxDlg box(
            "A be\xE1ll\xEDt\xE1sok \xE1llom\xE1nya megs\xE9r\xFClt, k\xE9rj\xFCk olvassa el az ide "
            "vonatkoz\xF3 seg\xEDts\xE9get (hibaelh\xE1r\xEDt\xE1s fejezet).",
            picture == 3 ? MB_YESNOCANCEL : MB_OK, picture);
        CString name;
        name.Format("messagebox-%d.png", picture);
        TestWhenModal([&] {
            EXPECT_TRUE(TestGrab(&box, ShotPath(name).c_str()));
            CRect client;
            box.GetClientRect(&client);
            EXPECT_EQ(box.m_picture.IsEmpty(), picture == 0) << "the skin has picture " << picture;
            // The point is 3 pixels in from the top right corner, clear of the text and the
            // picture, so it shows the plain background.
            EXPECT_EQ(TestPixel(&box, CPoint(client.right - 3, 3)), RGB(255, 255, 255)) << "white behind";
            box.EndDialog(IDOK);
        });
        box.DoModal();
    }
    CLoadDlg wait(199);
    TestWhenModal([&] {
        wait.m_progress.SetPercent(40);
        EXPECT_TRUE(TestGrab(&wait, ShotPath("wait-dialog.png").c_str()));
        wait.EndDialog(IDCANCEL);
    });
    wait.DoModal();
}

} // namespace
