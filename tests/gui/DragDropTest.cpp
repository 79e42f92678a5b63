/*
 * Drops lists of files on windows and checks what their WM_DROPFILES handlers can read back. A
 * drop is posted, so it counts as pending from TestDropFiles until a TestPump delivers it and the
 * handler calls DragFinish. DropTarget reads and releases the drop within its handler, while Keep
 * holds the handle so that the test can query it directly. The pending count is shared by the
 * tests, so each has to release what it receives.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/base/Cp1250.h"
#include "platform/gui/App.h"
#include "platform/gui/DragDrop.h"
#include "platform/gui/GuiTest.h"

namespace {

// A window that takes dropped files as a writing screen takes attachments, and lists them.
class DropTarget : public CWnd {
public:
    std::vector<std::string> names;
    std::vector<UINT> lengths;
    POINT where{-1, -1};
    BOOL inside = FALSE;
    int drops = 0;
    DropTarget() { MapMessage(WM_DROPFILES, &DropTarget::OnDropFiles); }
    // Copies everything out of the drop before releasing it: the number of files, each name with
    // its length, and the point. The test later looks only at these copies.
    LRESULT OnDropFiles(WPARAM w, LPARAM) {
        auto drop = reinterpret_cast<HDROP>(w);
        ++drops;
        // The index 0xFFFFFFFF asks for the number of files instead of a name.
        UINT count = DragQueryFile(drop, 0xFFFFFFFF, nullptr, 0);
        for (UINT i = 0; i < count; ++i) {
            // Without a buffer the call returns the name's length, which leaves out the
            // terminating zero, hence the extra byte below.
            UINT len = DragQueryFile(drop, i, nullptr, 0);
            std::vector<char> buf(len + 1);
            lengths.push_back(DragQueryFile(drop, i, buf.data(), len + 1));
            names.emplace_back(buf.data());
        }
        inside = DragQueryPoint(drop, &where);
        // The handle is dead after this, so every query has to come before it.
        DragFinish(drop);
        Invalidate();
        return 0;
    }
    void OnPaint() override {
        CPaintDC dc(this);
        CRect rc;
        GetClientRect(&rc);
        dc.FillSolidRect(&rc, RGB(255, 255, 255));
        dc.SetBkMode(TRANSPARENT);
        int y = 4;
        for (const std::string& n : names) {
            // Keeps the end of a long path, where the file name is: three dots and the last 57
            // bytes make 60, so the 736-byte path of the test still shows its szamla.pdf.
            CString shown =
                n.size() > 60 ? CString(("..." + n.substr(n.size() - 57)).c_str()) : CString(n.c_str());
            dc.TextOut(4, y, shown);
            y += 16;
        }
    }
};

TEST(FileDrop, DroppedFilesReachTheWindowAsDropFilesWithFullLinuxPaths) {
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 420, 160, nullptr, nullptr));
    DropTarget target;
    ASSERT_TRUE(
        target.Create(AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 400, 120), &top, 101));
    // Starts at 23 bytes and grows by 27 a round. After 25 rounds it has 698, so a 26th brings it
    // to 725, and the 11 bytes of "/szamla.pdf" make 736.
    std::string deep = "/home/kati/Dokumentumok";
    while (deep.size() < 700)
        deep += "/egy-nagyon-hosszu-mappanev";
    std::vector<CString> dropped = {CString((deep + "/szamla.pdf").c_str()),
                                    "/tmp/árvíztűrő tükörfúrógép.txt", "/tmp/k\xC3\xA9p 1.jpg"};

    EXPECT_FALSE(TestDropFiles(&target, dropped, {10, 10})) << "refused until the window accepts files";
    target.DragAcceptFiles(TRUE);
    ASSERT_TRUE(TestDropFiles(&target, dropped, {30, 40}));
    EXPECT_EQ(target.drops, 0) << "posted, as the desktop's drop is";
    EXPECT_EQ(AfxPendingDrops(), 1);
    TestPump();
    ASSERT_EQ(target.drops, 1);
    ASSERT_EQ(target.names.size(), 3u);
    EXPECT_EQ(target.names[0], deep + "/szamla.pdf") << "longer than any fixed Windows buffer";
    EXPECT_EQ(target.lengths[0], deep.size() + 11);
    EXPECT_EQ(target.names[1], cp1250::FromUtf8("/tmp/árvíztűrő tükörfúrógép.txt"))
        << "in the program's code page";
    EXPECT_EQ(target.names[2], cp1250::FromUtf8("/tmp/kép 1.jpg"));
    EXPECT_EQ(target.where.x, 30);
    EXPECT_EQ(target.where.y, 40);
    EXPECT_TRUE(target.inside);
    EXPECT_EQ(AfxPendingDrops(), 0) << "DragFinish frees the drop";
    std::string shots = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(shots);
    EXPECT_TRUE(TestGrab(&target, (shots + "/drop_files.png").c_str()));

    // A window that goes before its drop arrives leaves nothing behind.
    {
        // The window and then the object go while the drop is still queued, so the pump below has
        // no handler left to call DragFinish. The pending count must return to 0 all the same.
        DropTarget gone;
        ASSERT_TRUE(
            gone.Create(AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 50, 50), &top, 102));
        gone.DragAcceptFiles(TRUE);
        ASSERT_TRUE(TestDropFiles(&gone, dropped, {5, 5}));
        gone.DestroyWindow();
    }
    TestPump();
    EXPECT_EQ(AfxPendingDrops(), 0);

    target.DragAcceptFiles(FALSE);
    EXPECT_FALSE(TestDropFiles(&target, dropped, {10, 10}));
    TestPump();
    EXPECT_EQ(target.drops, 1);
}

TEST(FileDrop, AShortBufferGetsTheNameCutAndTerminated) {
    CWnd top;
    ASSERT_TRUE(
        top.CreateEx(0, nullptr, "t", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr));
    // Stores the handle without finishing it, which keeps the drop readable after the pump.
    struct Keep : CWnd {
        HDROP drop = nullptr;
        Keep() { MapMessage(WM_DROPFILES, &Keep::OnDrop); }
        LRESULT OnDrop(WPARAM w, LPARAM) {
            drop = reinterpret_cast<HDROP>(w);
            return 0;
        }
    } keep;
    ASSERT_TRUE(
        keep.Create(AfxRegisterWndClass(0), "", WS_CHILD | WS_VISIBLE, CRect(0, 0, 200, 80), &top, 7));
    keep.DragAcceptFiles();
    ASSERT_TRUE(TestDropFiles(&keep, {"/srv/mail/levelek.mbox"}, {1, 1}));
    TestPump();
    ASSERT_TRUE(keep.drop);
    // Room for seven characters and the terminating zero, so "/srv/mail/levelek.mbox" is cut to
    // "/srv/ma" and the call returns 7, the characters copied.
    char small[8];
    EXPECT_EQ(DragQueryFile(keep.drop, 0, small, sizeof small), 7u);
    EXPECT_STREQ(small, "/srv/ma");
    EXPECT_EQ(DragQueryFile(keep.drop, 1, small, sizeof small), 0u) << "past the last file";
    // The handler left this to the test. Without it the drop would stay in the pending count that
    // the other test compares with exact numbers.
    DragFinish(keep.drop);
}

} // namespace
