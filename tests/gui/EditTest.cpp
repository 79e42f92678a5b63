/*
 * Checks the edit control as a program sees it: character positions and lines, wrapping, undo,
 * notifications, styles and painting over the text. The Edits fixture puts a multi-line edit with
 * ID 101 on a Form, which records the change and focus notifications it receives. NoteDlg sets up
 * the same control class with different styles in a dialog, and MarkedEdit draws through the hook
 * that runs after the default paint. Texts are written in the program's single-byte code page, so
 * an accented letter is one position, while a line end is two.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"

namespace {

// Creates the directory when needed, and an existing one is no error, so tests can call this in
// any order.
std::string ShotPath(const char* name) {
    std::string d = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(d);
    return d + "/" + name;
}

// A parent that notes its edits' notifications.
class Form : public CWnd {
public:
    std::vector<std::pair<int, UINT>> notes;
    // The low word of w is the control's ID and the high word the notification code. Other codes
    // are not recorded, but every command still goes on to the base class.
    BOOL OnCommand(WPARAM w, LPARAM l) override {
        UINT code = HIWORD(w);
        if (code == EN_CHANGE || code == EN_SETFOCUS || code == EN_KILLFOCUS)
            notes.emplace_back(LOWORD(w), code);
        return CWnd::OnCommand(w, l);
    }
    int Count(int id, UINT code) const {
        // The comparison yields 0 or 1, which is added to the sum, so a control that sent nothing
        // counts as 0.
        int n = 0;
        for (auto& [i, c] : notes)
            n += i == id && c == code;
        return n;
    }
};

class Edits : public ::testing::Test {
protected:
    // Declared before body so that the child edit is destroyed first and its parent after it.
    Form form;
    CEdit body;
    void SetUp() override {
        // A fatal failure in SetUp makes gtest skip the test body, so the tests can rely on both
        // windows being there.
        ASSERT_TRUE(form.CreateEx(0, nullptr, "f", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 300, nullptr,
                                  nullptr));
        ASSERT_TRUE(
            body.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_WANTRETURN | ES_NOHIDESEL,
                        CRect(10, 10, 400, 260), &form, 101));
        TestPump();
    }
    CString Text() const {
        CString t;
        body.GetWindowText(t);
        return t;
    }
    std::pair<int, int> Sel() const {
        int a, b;
        body.GetSel(a, b);
        return {a, b};
    }
};

// "első sor" CR LF "második" CR LF CR LF "vége": positions count every CR and LF.
TEST_F(Edits, PositionsCountCarriageReturnAndLineFeed) {
    body.SetWindowText("els\xF5 sor\r\nm\xE1sodik\r\n\r\nv\xE9ge");
    EXPECT_EQ(body.GetLineCount(), 4);
    struct Case {
        int line, index, length;
    } lines[] = {{0, 0, 8}, {1, 10, 7}, {2, 19, 0}, {3, 21, 4}};
    for (const Case& c : lines) {
        EXPECT_EQ(body.LineIndex(c.line), c.index) << c.line;
        EXPECT_EQ(body.LineLength(c.index), c.length) << c.line;
        EXPECT_EQ(body.LineFromChar(c.index), c.line) << c.line;
    }
    EXPECT_EQ(body.LineIndex(4), -1);
    EXPECT_EQ(body.LineFromChar(8), 0) << "the CR ends its line";
    EXPECT_EQ(body.LineFromChar(9), 0) << "so does the LF";
    body.SetSel(10, 17);
    EXPECT_EQ(Sel(), std::make_pair(10, 17));
    // Passing -1 means the line of the current selection, here 10 to 17, so these two checks
    // depend on the SetSel above.
    EXPECT_EQ(body.LineFromChar(-1), 1) << "the selection's line";
    EXPECT_EQ(body.LineIndex(-1), 10);
    char buf[32];
    // The returned length bounds the string, because GetLine does not promise a terminating zero.
    // With a size of 3 all three bytes are text.
    int n = body.GetLine(1, buf, sizeof buf);
    EXPECT_EQ(std::string(buf, (size_t)n), "m\xE1sodik");
    EXPECT_EQ(body.GetLine(1, buf, 3), 3) << "cut to the buffer";

    CPoint first = body.PosFromChar(0), second = body.PosFromChar(10), inside = body.PosFromChar(12);
    EXPECT_EQ(second.x, first.x);
    EXPECT_GT(second.y, first.y);
    EXPECT_GT(inside.x, second.x);
    // The last letter is at 21 + 4 - 1 = 24, so 25 is the first position without a place on the
    // screen.
    EXPECT_EQ(body.PosFromChar(25), CPoint(-1, -1)) << "past the last character";
    // The low word of the answer is the character and the high word its line. The point is moved
    // slightly into the letter so that it does not sit on the edge between two characters.
    int hit = body.CharFromPos(CPoint(inside.x + 1, inside.y + 2));
    EXPECT_EQ(LOWORD(hit), 12);
    EXPECT_EQ(HIWORD(hit), 1);
    hit = body.CharFromPos(CPoint(first.x + 1, body.PosFromChar(21).y + 2));
    EXPECT_EQ(LOWORD(hit), 21);
    EXPECT_EQ(HIWORD(hit), 3);

    CRect rect;
    body.GetRect(&rect);
    CRect client;
    body.GetClientRect(&client);
    EXPECT_TRUE(client.PtInRect(rect.TopLeft()));
    EXPECT_LE(rect.left, first.x);
    EXPECT_LE(rect.top, first.y);
    // Shrinks each side by a different amount, so a mixed-up side would show in the comparison.
    CRect narrower(rect.left + 30, rect.top + 20, rect.right - 40, rect.bottom - 10);
    body.SetRect(&narrower);
    body.GetRect(&rect);
    EXPECT_EQ(rect, narrower);
    TestPump();
    EXPECT_GE(body.PosFromChar(0).x, narrower.left) << "the text moves into the rectangle";
    EXPECT_GE(body.PosFromChar(0).y, narrower.top);
}

TEST_F(Edits, AWrappedParagraphIsSeveralLinesAndSoftBreaksShowInTheText) {
    std::string para =
        "Ez egy hossz\xFA sor, amely nem f\xE9r ki egy sorban, ez\xE9rt a sz\xF3k\xF6z\xF6kn\xE9l t\xF6rik.";
    body.MoveWindow(10, 10, 160, 200);
    body.SetWindowText((para + "\r\nV\xE9ge").c_str());
    TestPump();
    int count = body.GetLineCount();
    // At least two lines for the wrapped paragraph and one for the last word.
    ASSERT_GE(count, 3) << "the paragraph wraps";
    int second = body.LineIndex(1);
    EXPECT_GT(second, 0);
    EXPECT_EQ(para[(size_t)second - 1], ' ') << "wrapped after a space";
    EXPECT_EQ(body.LineFromChar(second), 1);
    // Wrapping adds no positions, so the last line starts just after the paragraph and its
    // two-byte line end, however many lines the paragraph takes.
    EXPECT_EQ(body.LineIndex(count - 1), (int)para.size() + 2) << "the last line after the CR LF";

    // With this on, the text read back marks each wrap with CR CR LF, while a real line end stays
    // CR LF. The extra CR is what tells the two apart.
    body.FmtLines(TRUE);
    std::string soft = Text().c_str();
    EXPECT_NE(soft.find("\r\r\n"), std::string::npos);
    std::string plain;
    for (size_t i = 0; i < soft.size(); ++i) {
        if (soft.compare(i, 3, "\r\r\n") == 0) {
            // Two here and one from the loop step over the three bytes of the soft break.
            i += 2;
            continue;
        }
        plain += soft[i];
    }
    EXPECT_EQ(plain, para + "\r\nV\xE9ge") << "only the soft breaks are added";
    EXPECT_EQ(body.LineIndex(1), second) << "positions do not move";
    body.FmtLines(FALSE);
    EXPECT_EQ(Text(), (para + "\r\nV\xE9ge").c_str());
}

TEST_F(Edits, UndoIsOneStepThatSelectsWhatItPutBack) {
    body.SetWindowText("Szia vil\xE1g!\r\nM\xE1sodik sor");
    EXPECT_FALSE(body.CanUndo()) << "setting the text cannot be undone";
    body.SetFocus();
    // Selects the five letters at 5 to 9. The typed name has four, so undo must select 5 to 10 and
    // the second undo 5 to 9.
    body.SetSel(5, 10);
    TestType("Anna");
    EXPECT_EQ(Text(), "Szia Anna!\r\nM\xE1sodik sor");
    ASSERT_TRUE(body.CanUndo());
    EXPECT_TRUE(body.Undo());
    EXPECT_EQ(Text(), "Szia vil\xE1g!\r\nM\xE1sodik sor");
    EXPECT_EQ(Sel(), std::make_pair(5, 10)) << "the restored text is selected";
    // There is one level that swaps back and forth: this undo reverses the previous undo and does
    // not look for an older step.
    body.SendMessage(WM_UNDO);
    EXPECT_EQ(Text(), "Szia Anna!\r\nM\xE1sodik sor") << "undo again takes the undo back";
    EXPECT_EQ(Sel(), std::make_pair(5, 9));

    // A run of typing and backspaces is one step.
    body.SetSel(10, 10);
    TestType("xyz");
    TestKey(VK_BACK);
    EXPECT_EQ(Text(), "Szia Anna!xy\r\nM\xE1sodik sor");
    TestKey('Z', false, true); // Ctrl+Z
    EXPECT_EQ(Text(), "Szia Anna!\r\nM\xE1sodik sor");

    // Across a line end the positions count CR and LF.
    body.SetSel(8, 14);
    TestType("-");
    EXPECT_EQ(Text(), "Szia Ann-sodik sor");
    body.SendMessage(EM_UNDO);
    EXPECT_EQ(Text(), "Szia Anna!\r\nM\xE1sodik sor");
    EXPECT_EQ(Sel(), std::make_pair(8, 14));

    body.SetSel(0, 4);
    body.ReplaceSel("Hell\xF3", TRUE);
    EXPECT_EQ(Text(), "Hell\xF3 Anna!\r\nM\xE1sodik sor");
    EXPECT_EQ(Sel(), std::make_pair(5, 5)) << "the caret after the new text";
    EXPECT_TRUE(body.Undo());
    EXPECT_EQ(Text(), "Szia Anna!\r\nM\xE1sodik sor");
    EXPECT_EQ(Sel(), std::make_pair(0, 4));
    body.SetSel(0, 4);
    // The new text has four letters before its line end, so the second line starts at 4 + 2 = 6.
    body.ReplaceSel("Hah\xF3\r\nAnna", FALSE);
    EXPECT_FALSE(body.CanUndo()) << "a replacement without the undo flag empties the undo";
    EXPECT_FALSE(body.Undo());
    EXPECT_EQ(body.LineIndex(1), 6) << "the CR LF of the replacement counts";
}

TEST_F(Edits, ChangeAndFocusNotificationsReachTheParent) {
    CEdit name;
    ASSERT_TRUE(name.Create(WS_CHILD | WS_VISIBLE | WS_BORDER | ES_AUTOHSCROLL, CRect(10, 265, 200, 285),
                            &form, 102));
    body.SetWindowText("sz\xF6veg");
    // A multi-line edit sends no change notice for SetWindowText, but the single-line one below
    // does, so each ID has its own expected count.
    EXPECT_EQ(form.Count(101, EN_CHANGE), 0) << "the whole text of a multi-line edit set quietly";
    name.SetWindowText("Kati");
    EXPECT_EQ(form.Count(102, EN_CHANGE), 1);
    body.SetFocus();
    TestType("ab");
    // One notice for each typed letter. The earlier SetWindowText added none, so the total is
    // exactly 2.
    EXPECT_EQ(form.Count(101, EN_CHANGE), 2);
    EXPECT_EQ(form.Count(101, EN_SETFOCUS), 1);
    name.SetFocus();
    EXPECT_EQ(form.Count(101, EN_KILLFOCUS), 1);
    EXPECT_EQ(form.Count(102, EN_SETFOCUS), 1);
    name.Undo();
    CString t;
    name.GetWindowText(t);
    EXPECT_EQ(t, "Kati") << "the single-line edit's set text is not undone either";
}

// A small dialog with a number field, a read-only field and a multi-line note with and without
// want-return.
DialogItem Item(const char* cls, int id, const char* text, DWORD style, short x, short y, short cx,
                short cy) {
    DialogItem it;
    it.className = cls;
    it.id = id;
    it.text = text;
    // Adds what every item here shares, so callers pass only the styles that differ.
    it.style = style | WS_CHILD | WS_VISIBLE | WS_TABSTOP;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

class NoteDlg : public CDialog {
public:
    int oks = 0;
    BOOL Make() {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        t.cx = 220;
        t.cy = 120;
        t.caption = "Szab\xE1ly";
        t.face = "MS Sans Serif";
        // The last two edits differ in style only by ES_WANTRETURN, so a different answer to Enter
        // comes from that flag. The default button is there to receive the Enter that the edit
        // does not keep.
        t.items = {Item("Edit", 2405, "", ES_NUMBER | WS_BORDER, 5, 5, 60, 12),
                   Item("Edit", 2406, "csak olvashat\xF3", ES_READONLY | WS_BORDER, 70, 5, 80, 12),
                   Item("Edit", 2407, "", ES_MULTILINE | ES_WANTRETURN | WS_BORDER, 5, 22, 150, 40),
                   Item("Edit", 2408, "", ES_MULTILINE | WS_BORDER, 5, 66, 150, 40),
                   Item("Button", IDOK, "OK", BS_DEFPUSHBUTTON, 160, 5, 50, 14)};
        return CreateIndirect(t, nullptr);
    }
    // Does not call the base class, which would end the dialog. It stays open, and the test can
    // count the presses and go on reading its fields.
    void OnOK() override { ++oks; }
};

TEST(EditStyles, NumberReadOnlyAndWantReturn) {
    NoteDlg dlg;
    ASSERT_TRUE(dlg.Make());
    dlg.ShowWindow(SW_SHOW);
    TestPump();
    auto* number = static_cast<CEdit*>(dlg.GetDlgItem(2405));
    auto* fixed = static_cast<CEdit*>(dlg.GetDlgItem(2406));
    auto* note = static_cast<CEdit*>(dlg.GetDlgItem(2407));
    auto* plain = static_cast<CEdit*>(dlg.GetDlgItem(2408));
    ASSERT_TRUE(number && fixed && note && plain);

    number->SetFocus();
    // The letter is dropped and typing goes on, so "12a3" leaves "123".
    TestType("12a3");
    CString t;
    number->GetWindowText(t);
    EXPECT_EQ(t, "123") << "ES_NUMBER takes digits only";

    fixed->SetFocus();
    TestType("x");
    fixed->GetWindowText(t);
    EXPECT_EQ(t, "csak olvashat\xF3");
    EXPECT_TRUE(fixed->GetStyle() & ES_READONLY);
    fixed->SetReadOnly(FALSE);
    EXPECT_FALSE(fixed->GetStyle() & ES_READONLY) << "the style follows, for the commands' enabling";
    // Puts the style back as the template gave it before the dialog is grabbed.
    fixed->SetReadOnly(TRUE);

    note->SetFocus();
    TestType("egy");
    TestKey(VK_RETURN);
    TestType("kett\xF5");
    note->GetWindowText(t);
    EXPECT_EQ(t, "egy\r\nkett\xF5") << "want-return: Enter is a new line";
    EXPECT_EQ(dlg.oks, 0);
    plain->SetFocus();
    TestType("a");
    TestKey(VK_RETURN);
    plain->GetWindowText(t);
    EXPECT_EQ(t, "a");
    EXPECT_EQ(dlg.oks, 1) << "without it Enter is the default button";
    EXPECT_TRUE(TestGrab(&dlg, ShotPath("edit_styles.png").c_str()));
    dlg.DestroyWindow();
}

// Marks drawn after the edit's own painting, under a word found by its character positions.
class MarkedEdit : public CEdit {
public:
    int paints = 0;
    int markStart = 0, markEnd = 0;
    void OnPaintAfterDefault(CDC* dc, const RECT&) override {
        ++paints;
        // Asks for the places at each paint, so the mark follows the text when it wraps or
        // scrolls.
        CPoint a = PosFromChar((UINT)markStart), b = PosFromChar((UINT)markEnd);
        TEXTMETRIC tm;
        // The metrics are those of the selected font, so the edit's font has to be chosen before
        // they are read.
        dc->SelectObject(GetFont());
        dc->GetTextMetrics(&tm);
        CPen red(PS_SOLID, 1, RGB(255, 0, 0));
        CPen* old = dc->SelectObject(&red);
        // The top of the letter plus the ascent is the baseline, and one more puts the line just
        // beneath it.
        int y = a.y + tm.tmAscent + 1;
        dc->MoveTo(a.x, y);
        dc->LineTo(b.x, y);
        // The old pen goes back before red is destroyed at the end of the method, since a pen must
        // not be deleted while a DC has it selected.
        dc->SelectObject(old);
        markBaseline = y;
    }
    // Stays -1 until the first paint, and then gives the test the row in which to look for red
    // pixels.
    int markBaseline = -1;
};

TEST(EditPaint, AHookPaintsAfterTheDefaultPaint) {
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 320, 140, nullptr, nullptr));
    MarkedEdit edit;
    ASSERT_TRUE(
        edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE | WS_VSCROLL, CRect(5, 5, 300, 120), &top, 101));
    edit.SetWindowText("Egy hib\xE1s sz\xF3 van itt: kutya\r\nm\xE1sodik sor");
    // The last word of the first line takes positions 23 to 27. Position 28 is the CR after it,
    // whose left edge is where the word ends.
    edit.markStart = 23;
    edit.markEnd = 28;
    // The mark positions are plain fields, so changing them repaints nothing. Without this the
    // picture could still show the empty mark from 0 to 0.
    edit.Invalidate();
    TestPump(6);
    EXPECT_GT(edit.paints, 0);
    ASSERT_TRUE(TestGrab(&edit, ShotPath("edit_spell_marks.png").c_str()));
    CPoint a = edit.PosFromChar(23), b = edit.PosFromChar(28);
    // Makes sure the word has some width, so the middle point tested next lies well inside the
    // mark.
    ASSERT_GT(b.x, a.x + 4);
    EXPECT_EQ(TestPixel(&edit, {(a.x + b.x) / 2, edit.markBaseline}), RGB(255, 0, 0))
        << "the mark over the text";
    EXPECT_NE(TestPixel(&edit, {a.x - 8, edit.markBaseline}), RGB(255, 0, 0)) << "only under the word";
}

} // namespace
