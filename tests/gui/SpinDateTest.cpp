// The up-down control (a 32-bit range, its buddy number, wrapping, the parent's veto) and the
// date picker (a short date whose time of day is kept), driven by clicks and keys.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include "platform/gui/QtBridge.h"
#include "tests/gui/ControlDialog.h"

using namespace controltest;

namespace {

enum : int { kNumber = 1295, kSpin = 2405, kIconSpin = 2408, kDate = 2403 };

std::vector<DialogItem> Items() {
    return {
        Item("Edit", kNumber, ES_NUMBER | WS_BORDER | WS_TABSTOP, 5, 5, 60, 12),
        Item("msctls_updown32", kSpin, UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | UDS_ARROWKEYS, 65,
             5, 10, 12),
        Item("msctls_updown32", kIconSpin, UDS_WRAP, 90, 5, 10, 14),
        Item("SysDateTimePick32", kDate, DTS_SHORTDATEFORMAT | DTS_RIGHTALIGN | WS_TABSTOP, 5, 25, 70, 12)};
}

ControlDialog MakeDialog() {
    return ControlDialog(Items(), 160, 50);
}

CPoint UpArrow(CWnd* spin) {
    CRect r;
    spin->GetClientRect(&r);
    return CPoint(r.Width() / 2, r.Height() / 4);
}
CPoint DownArrow(CWnd* spin) {
    CRect r;
    spin->GetClientRect(&r);
    return CPoint(r.Width() / 2, r.Height() * 3 / 4);
}

CString Text(CWnd* w) {
    CString t;
    w->GetWindowText(t);
    return t;
}

struct Delta {
    int pos;
    int delta;
    bool operator==(const Delta&) const = default;
};

// Fills the number in when it starts, as a rule row does.
class NumberDialog : public ControlDialog {
public:
    NumberDialog() : ControlDialog(Items(), 160, 50) {}
    BOOL OnInitDialog() override {
        ControlDialog::OnInitDialog();
        GetDlgItem(kNumber)->SetWindowText("42");
        return TRUE;
    }
};

TEST(SpinButton, StepsInA32BitRangeAndWritesTheBuddy) {
    NumberDialog dlg;
    std::vector<Delta> asked;
    dlg.onNotify = [&asked](NMHDR* n) -> LRESULT {
        if (n->code == UDN_DELTAPOS) {
            auto* ud = reinterpret_cast<NMUPDOWN*>(n);
            asked.push_back({ud->iPos, ud->iDelta});
        }
        return 0;
    };
    dlg.Run([&asked](ControlDialog* d) {
        auto* spin = d->Item<CSpinButtonCtrl>(kSpin);
        CWnd* number = d->Item(kNumber);
        // The window made before it is its buddy, and the arrows sit at its right end; the number
        // the dialog put in stays.
        TestPump();
        EXPECT_EQ(Text(number), CString("42"));
        EXPECT_EQ(spin->GetPos32(), 42);
        CRect nr, sr;
        number->GetWindowRect(&nr);
        spin->GetWindowRect(&sr);
        EXPECT_EQ(sr.left, nr.right);
        EXPECT_EQ(sr.top, nr.top);
        EXPECT_EQ(spin->GetBuddy(), number);

        spin->SetRange32(0, 20000000);
        int lo = -1, hi = -1;
        spin->GetRange32(lo, hi);
        EXPECT_EQ(lo, 0);
        EXPECT_EQ(hi, 20000000);
        spin->SetPos32(19999999);
        EXPECT_EQ(Text(number), CString("19999999"));
        d->heard.clear();
        TestClick(spin, UpArrow(spin));
        EXPECT_EQ(asked, (std::vector<Delta>{{19999999, 1}}));
        EXPECT_EQ(spin->GetPos32(), 20000000);
        EXPECT_EQ(Text(number), CString("20000000"));
        // The 16-bit position is the low word.
        EXPECT_EQ(spin->GetPos(), 20000000 & 0xFFFF);
        EXPECT_EQ(d->Codes(WM_VSCROLL, kSpin), (std::vector<UINT>{SB_THUMBPOSITION, SB_ENDSCROLL}));
        // At the top without wrapping the position stays and nothing moves.
        d->heard.clear();
        TestClick(spin, UpArrow(spin));
        EXPECT_EQ(spin->GetPos32(), 20000000);
        EXPECT_TRUE(d->Codes(WM_VSCROLL, kSpin).empty());

        // What the user types in the buddy is the position the next step starts from.
        number->SetWindowText("41");
        EXPECT_EQ(spin->GetPos32(), 41);
        number->SetFocus();
        TestKey(VK_DOWN);
        EXPECT_EQ(Text(number), CString("40"));
        number->SetWindowText("");
        BOOL error = FALSE;
        spin->GetPos32(&error);
        EXPECT_TRUE(error);
    });
}

TEST(SpinButton, ParentCanRefuseAStepAndWrapGoesRound) {
    ControlDialog dlg = MakeDialog();
    bool refuse = true;
    dlg.onNotify = [&refuse](NMHDR* n) -> LRESULT { return n->code == UDN_DELTAPOS && refuse; };
    dlg.Run([&refuse](ControlDialog* d) {
        auto* icons = d->Item<CSpinButtonCtrl>(kIconSpin);
        icons->SetRange(0, 3);
        icons->SetPos(3);
        TestClick(icons, UpArrow(icons));
        EXPECT_EQ(icons->GetPos(), 3);
        refuse = false;
        TestClick(icons, UpArrow(icons));
        EXPECT_EQ(icons->GetPos(), 0);
        TestClick(icons, DownArrow(icons));
        EXPECT_EQ(icons->GetPos(), 3);
        EXPECT_EQ(icons->SetPos(9), 3);
        EXPECT_EQ(icons->GetPos(), 3);
        d->Item<CSpinButtonCtrl>(kSpin)->SetRange32(0, 20000000);
        d->Item<CSpinButtonCtrl>(kSpin)->SetPos32(1500);
        EXPECT_TRUE(TestGrab(d, ShotPath("spin_and_date.png").c_str()));
    });
}

TEST(DateTimePicker, KeepsTheTimeItWasGivenAndTellsTheUsersChange) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        auto* date = d->Item<CDateTimeCtrl>(kDate);
        CTime set(2024, 3, 15, 10, 30, 5);
        EXPECT_TRUE(date->SetTime(set));
        CTime got;
        EXPECT_EQ(date->GetTime(got), (DWORD)GDT_VALID);
        EXPECT_EQ(got.GetTime(), set.GetTime());
        CString shown;
        date->GetWindowText(shown);
        EXPECT_TRUE(d->Codes(WM_NOTIFY, kDate).empty());
        // No "none" without DTS_SHOWNONE; an impossible date is refused.
        EXPECT_FALSE(date->SetTime(static_cast<const CTime*>(nullptr)));
        SYSTEMTIME bad{};
        bad.wYear = 2024;
        bad.wMonth = 2;
        bad.wDay = 30;
        EXPECT_FALSE(date->SetTime(&bad));
        // A key on the field changes the date; the time of day stays.
        date->SetFocus();
        TestKey(VK_UP);
        EXPECT_EQ(d->Codes(WM_NOTIFY, kDate), (std::vector<UINT>{DTN_DATETIMECHANGE}));
        date->GetTime(got);
        EXPECT_NE(got.GetTime(), set.GetTime());
        EXPECT_EQ(got.GetHour(), 10);
        EXPECT_EQ(got.GetMinute(), 30);
    });
}

} // namespace

namespace {

TEST(DateTimePicker, CalendarOpensUnderTheRightEndWithRightAlign) {
    ControlDialog dlg = MakeDialog();
    dlg.Run([](ControlDialog* d) {
        auto* date = d->Item<CDateTimeCtrl>(kDate);
        CRect client;
        date->GetClientRect(&client);
        // A click on the drop arrow at the right end.
        TestClick(date, CPoint(client.right - 6, client.Height() / 2));
        TestPump();
        QWidget* popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        QWidget* field = WndImpl::Of(date)->widget;
        QPoint bottomRight = field->mapToGlobal(QPoint(field->width(), field->height()));
        QRect g = popup->frameGeometry();
        // Within the few pixels of frame that the window system may add.
        EXPECT_NEAR(g.right() + 1, bottomRight.x(), 3);
        EXPECT_NEAR(g.top(), bottomRight.y(), 3);
        popup->close();
    });
}

} // namespace
