/*
 * Drives the clipboard, the wait cursor and the cursor resources through the program's own calls
 * and compares the result with what Qt holds behind them. PutText and GetText are the program's
 * side of the clipboard, while QGuiApplication::clipboard() plays the rest of the desktop. The
 * clipboard admits one opener at a time, so an open has to be paired with a close before the next
 * helper runs. The cursor tests serve their pictures from a TestModule put in the shared resource
 * module list, and hand the earlier list back when they finish.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCursor>
#include <QImage>
#include <cstring>
#include <string>

#include "platform/base/Cp1250.h"
#include "platform/gui/App.h"
#include "platform/gui/Clipboard.h"
#include "platform/gui/Controls.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/GuiTest.h"
#include "platform/gui/QtBridge.h"
#include "tests/gui/TestModule.h"

namespace {

// "árvíztűrő tükörfúrógép" in the program's code page, two lines.
const std::string kHungarian = "\xE1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p\r\n\xC1RV\xCDZT\xDBR\xD5";

// An ASSERT here leaves this helper alone: the calling test carries on with whatever the clipboard
// then holds.
void PutText(const std::string& bytes) {
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // One byte more than the text, for the closing NUL that GetText relies on to find the end:
    // "\xF5sz" takes 4 bytes.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, bytes.size() + 1);
    char* p = static_cast<char*>(GlobalLock(block));
    memcpy(p, bytes.c_str(), bytes.size() + 1);
    GlobalUnlock(block);
    // Success is reported by handing back the same handle. From then on the block belongs to the
    // clipboard, which is why it is not freed here.
    EXPECT_EQ(SetClipboardData(CF_TEXT, block), block);
    CloseClipboard();
}

// Gives an empty string when no text is offered. It uses EXPECT because a gtest ASSERT cannot
// stand in a function that returns a value.
std::string GetText() {
    EXPECT_TRUE(OpenClipboard(nullptr));
    std::string out;
    if (HANDLE h = GetClipboardData(CF_TEXT)) {
        // The text is copied while the block is locked. The handle stays the clipboard's, so it is
        // unlocked but not freed.
        out = static_cast<const char*>(GlobalLock(h));
        GlobalUnlock(h);
    }
    CloseClipboard();
    return out;
}

TEST(Clipboard, HungarianTextRoundTripsThroughTheDesktopAsUtf8) {
    EnsureApplication();
    PutText(kHungarian);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "árvíztűrő tükörfúrógép\nÁRVÍZTŰRŐ")
        << "UTF-8 with LF on the desktop";
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_TEXT));
    EXPECT_EQ(GetText(), kHungarian) << "the code page and CR LF again in the program";

    // Text that another program put there; a letter the code page lacks becomes '?'.
    QGuiApplication::clipboard()->setText(QString::fromUtf8("tűz\nvíz 中"));
    // One letter at a time: ű becomes FB, LF grows to CR LF, í becomes ED, and the Chinese
    // character has no place in the code page.
    EXPECT_EQ(GetText(), "t\xFBz\r\nv\xEDz ?");

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_FALSE(OpenClipboard(nullptr)) << "one opener at a time";
    EmptyClipboard();
    CloseClipboard();
    // Emptying from the program also withdraws the text that the desktop side had set.
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    HGLOBAL refused = GlobalAlloc(0, 1);
    EXPECT_EQ(SetClipboardData(CF_TEXT, refused), nullptr)
        << "not open: refused, the block stays the caller's";
    GlobalFree(refused);
}

TEST(Clipboard, TheEditControlsCopyAndPasteUseTheSameClipboard) {
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr));
    CEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(5, 5, 280, 150), &top, 101));
    edit.SetWindowText(kHungarian.c_str());
    // The first line is 9 + 1 + 12 = 22 letters, one byte each in the code page, so the selection
    // stops just before CR LF.
    edit.SetSel(0, 22);
    edit.SendMessage(WM_COPY);
    EXPECT_EQ(GetText(), kHungarian.substr(0, 22));
    PutText("\xF5sz");
    // An empty selection at the start makes the paste insert in front of the text instead of
    // replacing part of it.
    edit.SetSel(0, 0);
    edit.SendMessage(WM_PASTE);
    CString text;
    edit.GetWindowText(text);
    // 3 pasted bytes and the 22 of the old first line make the 25 compared.
    EXPECT_EQ(std::string(text.c_str()).substr(0, 25), "\xF5sz" + kHungarian.substr(0, 22));
}

TEST(WaitCursor, NestsAndComesBackAfterADialog) {
    EnsureApplication();
    // The override cursor belongs to the whole application, so one left over from another test
    // would upset the checks below.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    {
        CWaitCursor outer;
        ASSERT_TRUE(QApplication::overrideCursor());
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
        CWnd w;
        w.BeginWaitCursor();
        // The object and the window's own call share one count: 1 from outer, 1 from w.
        EXPECT_EQ(AfxWaitCursorDepth(), 2);
        w.EndWaitCursor();
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor) << "the outer one still holds";
        QApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor)); // as a message box would
        // changeOverrideCursor swapped the shape without changing the nesting, so Restore has to
        // put the shape back and leave the depth alone.
        outer.Restore();
        EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    }
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(AfxWaitCursorDepth(), 0);
    CWnd().EndWaitCursor(); // an unmatched end does nothing
    EXPECT_EQ(AfxWaitCursorDepth(), 0);
    MessageBeep(MB_ICONASTERISK); // no sound device here; must simply return
}

// The program's own drag: the window holds the mouse, shows the drop cursor and hit-tests the
// point where the button comes up, even over another window.
class DragSource : public CWnd {
public:
    HCURSOR accept = nullptr, refuse = nullptr;
    CWnd* target = nullptr;
    bool dragging = false;
    // Stays null until a drag ends, and also when the button comes up over no window.
    CWnd* droppedOn = nullptr;
    int moves = 0;
    void OnLButtonDown(UINT, CPoint) override {
        // With the capture held, the moves and the button release come to this window even when
        // the pointer is over another one.
        SetCapture();
        dragging = true;
    }
    void OnMouseMove(UINT, CPoint pt) override {
        if (!dragging)
            return;
        ++moves;
        // The point is relative to this window and may lie outside it, while WindowFromPoint wants
        // screen coordinates. In the test x = 260 is past the list's 200 and falls in the drawer,
        // which spans 220 to 380.
        ClientToScreen(&pt);
        ::SetCursor(WindowFromPoint(pt) == target ? accept : refuse);
    }
    void OnLButtonUp(UINT, CPoint pt) override {
        if (!dragging)
            return;
        dragging = false;
        ReleaseCapture();
        ClientToScreen(&pt);
        droppedOn = WindowFromPoint(pt);
    }
};

// Makes a 16 by 16 picture of one colour as PNG bytes. The hot spot travels as a text entry of the
// picture, so it must be set before the save; null leaves the entry out.
std::string PngBytes(QColor colour, const char* hotSpot = nullptr) {
    QImage img(16, 16, QImage::Format_ARGB32);
    img.fill(colour);
    if (hotSpot)
        img.setText(QStringLiteral("HotSpot"), QString::fromLatin1(hotSpot));
    QByteArray bytes;
    QBuffer buf(&bytes);
    buf.open(QIODevice::WriteOnly);
    img.save(&buf, "PNG");
    return bytes.toStdString();
}

TEST(OwnDrag, TheSourceHoldsTheMouseAndShowsTheDropCursor) {
    EnsureApplication();
    TestModule module;
    module.numbered[{"Cursor", 337}] = PngBytes(Qt::green);
    module.numbered[{"Cursor", 106}] = PngBytes(Qt::red);
    // The list is shared by the whole process and is about to hold the address of a local module,
    // so the old one is kept to be put back at the end.
    auto before = GetResourceModules();
    SetResourceModules({&module});
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 200, nullptr, nullptr));
    LPCTSTR cls = AfxRegisterWndClass(0, LoadStandardCursor(IDC_ARROW));
    DragSource list;
    CWnd drawer;
    ASSERT_TRUE(list.Create(cls, "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 150), &top, 1000));
    ASSERT_TRUE(drawer.Create(cls, "", WS_CHILD | WS_VISIBLE, CRect(220, 0, 380, 150), &top, 2900));
    list.accept = LoadCursorResource(337);
    list.refuse = LoadCursorResource(106);
    ASSERT_TRUE(list.accept && list.refuse);
    EXPECT_EQ(LoadCursorResource(337), list.accept) << "loaded once";
    EXPECT_EQ(LoadCursorResource(999), nullptr);
    list.target = &drawer;
    TestPump();

    TestMouseDown(&list, {50, 50});
    EXPECT_EQ(CWnd::GetCapture(), &list);
    // This point is still inside the list itself, which is not the target, hence the refusing
    // cursor.
    TestMouseMove(&list, {100, 60}, true);
    EXPECT_EQ(::GetCursor(), list.refuse);
    TestMouseMove(&list, {260, 60}, true); // over the drawer, still the list's message
    EXPECT_EQ(list.moves, 2);
    EXPECT_EQ(::GetCursor(), list.accept);
    WndImpl* impl = list.Impl();
    EXPECT_EQ(impl->widget->cursor().shape(), Qt::BitmapCursor);
    // (8, 8) is the middle of the picture; green tells the accepting cursor from the red one.
    EXPECT_EQ(impl->widget->cursor().pixmap().toImage().pixelColor(8, 8), QColor(Qt::green));
    TestMouseUp(&list, {260, 60});
    EXPECT_EQ(CWnd::GetCapture(), nullptr);
    EXPECT_EQ(list.droppedOn, &drawer);
    SetResourceModules(before);
}

// A picture names its hot spot (an arrow's tip); without one, or with one off the picture, the
// hot spot is the centre.
TEST(OwnDrag, ACursorPictureNamesItsHotSpot) {
    EnsureApplication();
    TestModule module;
    struct Case {
        UINT id;
        const char* hotSpot;
        // Columns run from 0 to 15, so "16 2" is one past the edge and falls back to 8, 8, as does
        // "x", which holds no numbers.
        QPoint want;
    } cases[] = {{501, "3 5", {3, 5}}, {502, nullptr, {8, 8}}, {503, "16 2", {8, 8}}, {504, "x", {8, 8}}};
    for (const Case& c : cases)
        module.numbered[{"Cursor", c.id}] = PngBytes(Qt::blue, c.hotSpot);
    auto before = GetResourceModules();
    SetResourceModules({&module});
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    top.SetCapture();
    for (const Case& c : cases) {
        HCURSOR h = LoadCursorResource(c.id);
        ASSERT_TRUE(h) << c.id;
        ::SetCursor(h);
        EXPECT_EQ(top.Impl()->widget->cursor().hotSpot(), c.want) << c.id;
    }
    ReleaseCapture();
    SetResourceModules(before);
}

} // namespace
