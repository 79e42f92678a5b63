/*
 * Runs dialogs built from in-memory templates and checks layout, data exchange, keys, idle
 * messages and painting. Form makes the template, FormDlg loads it in its constructor, and DoModal
 * creates the controls, fills them from the members and, on OK, reads them back. DoModal blocks,
 * so what a test does to the open dialog is passed in first, through onInit or TestWhenModal. The
 * last two tests use plain windows and judge the drawing by reading single pixels.
 */
#include <gtest/gtest.h>

#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/GuiTest.h"
#include "tests/gui/TestModule.h"

namespace {

// Position and size are in dialog units, not pixels; the template's font decides how large they
// turn out.
DialogItem Item(const char* cls, int id, const char* text, DWORD style, short x, short y, short cx,
                short cy) {
    DialogItem it;
    it.className = cls;
    it.id = id;
    it.text = text;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

// The order of the items matters to the tests: index 3 is the combo box with its strings and index
// 4 the OK button.
DialogTemplate Form() {
    DialogTemplate t;
    t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
    t.cx = 200;
    t.cy = 100;
    t.caption = "Pr\xF3"
                "ba";
    t.face = "MS Sans Serif";
    t.pointSize = 8;
    t.items = {Item("Edit", 10, "", WS_TABSTOP | ES_AUTOHSCROLL | WS_BORDER, 10, 10, 100, 12),
               Item("Edit", 11, "", WS_TABSTOP | WS_BORDER, 10, 26, 40, 12),
               Item("Button", 12, "&Jel", BS_AUTOCHECKBOX | WS_TABSTOP, 10, 42, 60, 10),
               Item("ComboBox", 13, "", CBS_DROPDOWNLIST | WS_TABSTOP, 10, 56, 80, 60),
               Item("Button", IDOK, "OK", BS_DEFPUSHBUTTON | WS_TABSTOP, 140, 10, 50, 14),
               Item("Button", IDCANCEL, "M\xE9gse", BS_PUSHBUTTON | WS_TABSTOP, 140, 28, 50, 14)};
    t.items[3].initStrings = {"egy", "kett\xF5", "h\xE1rom"};
    return t;
}

// The members hold the values shown at the start and, after OK, the values read back. A pick of 1
// is the second string, kett\xF5.
class FormDlg : public CDialog {
public:
    CString name = "Kati";
    int number = 5;
    int checked = 0;
    int pick = 1;
    std::function<void(FormDlg*)> onInit;
    FormDlg() { InitModalIndirect(Form()); }
    BOOL OnInitDialog() override {
        // The base class runs the first data exchange, so it goes first: onInit then finds the
        // controls already filled.
        CDialog::OnInitDialog();
        if (onInit)
            onInit(this);
        return TRUE;
    }
    // One list serves both directions, and dx says whether members go to the controls or come back
    // from them. A field added to the form needs its line here.
    void DoDataExchange(CDataExchange* dx) override {
        DDX_Text(dx, 10, name);
        DDX_Text(dx, 11, number);
        DDX_Check(dx, 12, checked);
        DDX_CBIndex(dx, 13, pick);
    }
};

TEST(Dialog, TemplateRoundTripsThroughItsCompiledForm) {
    DialogTemplate t = Form();
    DialogTemplate back;
    ASSERT_TRUE(back.Parse(t.Serialize()));
    EXPECT_EQ(back.caption, t.caption);
    ASSERT_EQ(back.items.size(), t.items.size());
    EXPECT_EQ(back.items[3].initStrings.size(), 3u);
    EXPECT_EQ(back.items[4].id, IDOK);
    std::string cut = t.Serialize();
    // Three bytes short is enough: the parser has to notice the missing end instead of reading
    // past it.
    cut.resize(cut.size() - 3);
    EXPECT_FALSE(back.Parse(cut)) << "a truncated template is refused";
}

TEST(Dialog, ControlsSitAtTheirDialogUnitsForTheTemplateFont) {
    FormDlg dlg;
    CRect client, edit;
    CSize base;
    dlg.onInit = [&](FormDlg* d) {
        d->GetClientRect(&client);
        d->GetDlgItem(10)->GetWindowRect(&edit);
        // GetWindowRect answers in screen coordinates, while the expected position is relative to
        // the dialog.
        d->ScreenToClient(&edit);
        base = Form().BaseUnits();
        // Ends the dialog while it is still being set up; the measurements are taken by then.
        d->EndDialog(IDCANCEL);
    };
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    CSize px = Form().PixelSize();
    EXPECT_EQ(client.Size(), px);
    // A horizontal unit is a quarter of the base width and a vertical one an eighth of the base
    // height, with half the divisor added to round. With a base width of 6, 200 units give 1202 /
    // 4 = 300 pixels, and 10 units give 62 / 4 = 15.
    EXPECT_EQ(px.cx, (200 * base.cx + 2) / 4);
    EXPECT_EQ(edit.left, (10 * base.cx + 2) / 4);
    EXPECT_EQ(edit.top, (10 * base.cy + 4) / 8);
}

TEST(Dialog, DataExchangeFillsAndReadsTheControls) {
    FormDlg dlg;
    TestWhenModal([&] {
        CString s;
        dlg.GetDlgItemText(10, s);
        EXPECT_EQ(s, "Kati");
        // The combo box already stands at pick, so the exchange into the controls ran before this
        // step.
        EXPECT_EQ(((CComboBox*)dlg.GetDlgItem(13))->GetCurSel(), 1);
        dlg.SetDlgItemText(10, "Juli");
        dlg.SetDlgItemText(11, "42");
        CRect box;
        dlg.GetDlgItem(12)->GetClientRect(&box);
        // Near the left edge and halfway down, where the tick box itself is drawn.
        TestClick(dlg.GetDlgItem(12), CPoint(6, box.Height() / 2));
        TestClick(dlg.GetDlgItem(IDOK));
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(dlg.name, "Juli");
    EXPECT_EQ(dlg.number, 42);
    EXPECT_EQ(dlg.checked, 1) << "the click on the check box ticked it";
}

TEST(Dialog, ABadNumberKeepsTheDialogOpen) {
    FormDlg dlg;
    int attempts = 0;
    TestWhenModal([&] {
        dlg.SetDlgItemText(11, "12x");
        // SendMessage returns after OK has been handled, so the checks below see the outcome of
        // the failed exchange.
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
        ++attempts;
        EXPECT_TRUE(dlg.IsWindowVisible()) << "the field failed, the dialog stays";
        EXPECT_EQ(CWnd::GetFocus(), dlg.GetDlgItem(11)) << "the failed field has the focus";
        dlg.SetDlgItemText(11, "7");
        dlg.SendMessage(WM_COMMAND, IDOK, 0);
    });
    EXPECT_EQ(dlg.DoModal(), IDOK);
    // The step ran once: the failed OK did not end the modal loop and start another.
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(dlg.number, 7);
}

TEST(Dialog, EnterPressesTheDefaultButtonAndEscapeCancels) {
    struct Case {
        UINT key;
        INT_PTR result;
    } cases[] = {{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}};
    for (const Case& c : cases) {
        FormDlg dlg;
        TestWhenModal([&] {
            // Puts the focus in an edit field, so the dialog has to act on a key that arrives at
            // one of its controls.
            dlg.GetDlgItem(10)->SetFocus();
            TestKey(c.key, false, false, &dlg);
        });
        EXPECT_EQ(dlg.DoModal(), c.result) << c.key;
    }
    FormDlg dlg;
    TestWhenModal([&] { dlg.SendMessage(WM_CLOSE); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL) << "the close box is Cancel";
}

TEST(Dialog, ComboSelectionByKeyNotifiesTheDialog) {
    class Watch : public FormDlg {
    public:
        int changes = 0;
        // Ties the notification of control 13 to the method, so it is heard without overriding
        // OnCommand.
        Watch() { MapControl(CBN_SELCHANGE, 13, &Watch::OnPick); }
        void OnPick() { ++changes; }
    } dlg;
    TestWhenModal([&] {
        CWnd* combo = dlg.GetDlgItem(13);
        combo->SetFocus();
        // The box starts at pick 1, so Down takes it to 2.
        TestKey(VK_DOWN, false, false, combo);
        EXPECT_EQ(((CComboBox*)combo)->GetCurSel(), 2);
        dlg.EndDialog(IDOK);
    });
    dlg.DoModal();
    EXPECT_EQ(dlg.changes, 1);
    // The control stood at 2, but the member keeps its starting 1.
    EXPECT_EQ(dlg.pick, 1) << "EndDialog does not exchange data";
}

// The owner of a modal dialog hears WM_ENTERIDLE each time the dialog's loop runs dry; posting
// WM_KICKIDLE makes it dry again at once, which is how work is done in steps behind a dialog.
TEST(Dialog, ModalLoopSendsEnterIdleToTheOwner) {
    class Owner : public CWnd {
    public:
        CDialog* dlg = nullptr;
        int idles = 0;
        HWND from = nullptr;
        Owner() { MapMessage(WM_ENTERIDLE, &Owner::OnIdle); }
        LRESULT OnIdle(WPARAM kind, LPARAM who) {
            EXPECT_EQ(kind, (WPARAM)MSGF_DIALOGBOX);
            from = reinterpret_cast<HWND>(who);
            // Four rounds post a message to this window and so bring about the next idle; the
            // fifth ends the dialog, which keeps the test finite.
            if (++idles == 5)
                dlg->EndDialog(77);
            else
                PostMessage(WM_KICKIDLE);
            return 0;
        }
    } owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr));
    FormDlg dlg;
    // The owner has to be set before DoModal, as it is the window that will get the idle messages.
    dlg.m_pParentWnd = &owner;
    owner.dlg = &dlg;
    HWND seen = nullptr;
    // Noted while the dialog is open, to be compared with the sender after its window is gone.
    dlg.onInit = [&](FormDlg* d) { seen = d->m_hWnd; };
    EXPECT_EQ(dlg.DoModal(), 77);
    EXPECT_EQ(owner.idles, 5);
    EXPECT_EQ(owner.from, seen);
}

TEST(Dialog, OwnerDrawnButtonDrawsThroughItsParent) {
    // The colour shows the state passed in: red while pressed, blue otherwise.
    class Painted : public CButton {
    public:
        int draws = 0;
        UINT lastState = 0;
        void DrawItem(LPDRAWITEMSTRUCT dis) override {
            ++draws;
            lastState = dis->itemState;
            dis->hDC->FillSolidRect(&dis->rcItem,
                                    (dis->itemState & ODS_SELECTED) ? RGB(255, 0, 0) : RGB(0, 0, 255));
        }
    };
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    Painted b;
    ASSERT_TRUE(b.Create("", WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, CRect(10, 10, 60, 40), &top, 300));
    // Reading the pixel makes the button paint, so DrawItem has run by the next line.
    EXPECT_EQ(TestPixel(&b, CPoint(5, 5)), RGB(0, 0, 255));
    EXPECT_GT(b.draws, 0);
    // The button is held down while the pixel is read, because the selected state lasts no longer
    // than the press.
    TestMouseDown(&b, CPoint(5, 5));
    EXPECT_EQ(TestPixel(&b, CPoint(5, 5)), RGB(255, 0, 0));
    EXPECT_TRUE(b.lastState & ODS_SELECTED);
    TestMouseUp(&b, CPoint(5, 5));
}

// Labels, boxes and read-only edits are drawn on the brush their parent answers; a hollow brush
// lets the parent's own painting show, and an unanswered message gives the dialog grey.
TEST(Dialog, LabelsAndBoxesStandOnTheBrushTheirParentAnswers) {
    class Parent : public CWnd {
    public:
        CBrush red;
        int answer = 0; // 0 the default, 1 a solid brush, 2 a hollow one
        // Green is the parent's own painting, the colour that must show through in the hollow
        // brush case.
        void OnPaint() override {
            CPaintDC dc(this);
            CRect r;
            GetClientRect(&r);
            dc.FillSolidRect(&r, RGB(0, 200, 0));
        }
        HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) override {
            if (answer == 1)
                return &red;
            if (answer == 2) {
                // Without this the text would be drawn on a filled background even though the
                // brush paints nothing.
                dc->SetBkMode(TRANSPARENT);
                return GetStockBrush(NULL_BRUSH);
            }
            return CWnd::OnCtlColor(dc, wnd, ctlColor);
        }
    };
    struct Case {
        int answer;
        // What the pixel must be for each answer: dialog grey, the solid brush's red, or the
        // parent's green.
        COLORREF expected;
    } cases[] = {{0, GetSysColor(COLOR_3DFACE)}, {1, RGB(200, 10, 10)}, {2, RGB(0, 200, 0)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        // A new parent for each case, so no control keeps a brush from the answer before.
        Parent top;
        top.red.CreateSolidBrush(RGB(200, 10, 10));
        top.answer = c.answer;
        LPCTSTR cls = AfxRegisterWndClass(0, LoadStandardCursor(IDC_ARROW), nullptr);
        ASSERT_TRUE(top.CreateEx(0, cls, "t", WS_POPUP | WS_VISIBLE, 0, 0, 300, 140, nullptr, nullptr));
        CStatic label;
        CButton check, radio;
        CEdit number;
        ASSERT_TRUE(label.Create("Sz\xE1m:", WS_CHILD | WS_VISIBLE | SS_LEFT, CRect(10, 10, 210, 30), &top));
        ASSERT_TRUE(
            check.Create("Jel", WS_CHILD | WS_VISIBLE | BS_AUTOCHECKBOX, CRect(10, 40, 210, 60), &top, 20));
        ASSERT_TRUE(radio.Create("Egy", WS_CHILD | WS_VISIBLE | BS_AUTORADIOBUTTON, CRect(10, 70, 210, 90),
                                 &top, 21));
        ASSERT_TRUE(number.Create(WS_CHILD | WS_VISIBLE | ES_READONLY, CRect(10, 100, 210, 120), &top, 22));
        number.SetWindowText("123");
        for (CWnd* w : {static_cast<CWnd*>(&label), static_cast<CWnd*>(&check), static_cast<CWnd*>(&radio),
                        static_cast<CWnd*>(&number)}) {
            TestPixel(w, CPoint(0, 0)); // the first paint takes the parent's answer
            w->Invalidate();
            CRect r;
            w->GetWindowRect(&r);
            top.ScreenToClient(&r);
            // Two rows from the top and near the right end of a control 200 wide, well clear of
            // the short texts. The pixel is read through the parent, so that its painting counts
            // where the control leaves it visible.
            EXPECT_EQ(TestPixel(&top, CPoint(r.right - 3, r.top + 1)), c.expected)
                << "control " << w->GetDlgCtrlID();
        }
        top.DestroyWindow();
    }
}

} // namespace
