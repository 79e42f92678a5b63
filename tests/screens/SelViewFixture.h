/*
 * Puts mail folders on disk, brings up the folder screen over them and lets a test compare what
 * the screen holds in memory with what the files hold. WriteFolder usually comes first, so that
 * Enter finds the mails when it opens the flat. Enter fills the frame, doc, flat and view
 * pointers, which the list, chest and in-memory helpers dereference, so none of those may run
 * before it. Folder numbers, file names and keys have to agree between the writer, the reader and
 * the flat itself.
 */
#pragma once
// A flat with its drawers on disk and the folder screen over it, on the offscreen platform; the
// folder files are read back by a reader of their own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/MailFilter.h"
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "platform/gui/GuiTest.h"
#include "screens/DrawerChest.h"
#include "screens/MailList.h"
#include "screens/SelDrawers.h"
#include "screens/SelView.h"
#include "screens/Welcome.h"
#include "tests/ui/FrameFixture.h"

inline constexpr DWORD kUserId = 777;
inline constexpr int kFlat = 3;

struct Letter {
    // Only the pointer is kept, so a generated subject must outlive the WriteFolder call.
    const char* subject;
    MailKind kind = kMailNew;
    const char* from = "anna@pelda.hu";
};

class SelViewTest : public FrameTest {
protected:
    void SetUp() override {
        FrameTest::SetUp();
        RegisterHouseScreen();
        RegisterFolderScreen();
        // The handler captures this, so TearDown has to unset it before the fixture is destroyed.
        // It reads answer at each call, so a test can change the reply between steps.
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            boxes.push_back(text.str());
            return answer;
        });
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        // Other suites of this program expect no folder screen.
        CMainFrame::RegisterScreen(kScreenFolder, nullptr);
        CMainFrame::RegisterScreen(kScreenRead, nullptr);
        CMainFrame::RegisterScreen(kScreenWrite, nullptr);
        FrameTest::TearDown();
    }

    std::string FolderPath(int n) const { return m_dir + std::string(FolderFileName(kFlat, n)); }

    // A failed ASSERT leaves only this helper; the calling test runs on.
    void WriteFolder(int n, const std::vector<Letter>& letters) {
        CHuxFolder folder;
        folder.m_path = FolderPath(n).c_str();
        // The wall newspaper has its own key; the other folders use the user id that Enter gives
        // the flat. OnDisk must make the same choice.
        folder.SetKey(n == kFolderWall ? kWallNewspaperKey : kUserId);
        folder.m_folderNumber = n;
        folder.LoadMBox(0);
        // Each letter is dated a day after the one before, so date order equals the order given:
        // the third gets 3 Mar.
        int day = 1;
        for (const Letter& l : letters) {
            MailRecord mail;
            mail.m_subject = l.subject;
            mail.m_from = l.from;
            mail.m_to = "bela@pelda.hu";
            mail.m_body = CString("Sz\xf6veg: ") + l.subject;
            mail.SetKind(l.kind);
            CString date;
            date.Format("Mon, %d Mar 2024 10:00:00 +0100", day++);
            mail.m_date.Parse(date);
            mail.m_state = MailState::kBodyLoaded;
            ASSERT_TRUE(folder.WriteMail(&mail)) << l.subject;
        }
    }

    // What a fresh reader of the folder file finds there. It reads a copy: a reader squeezes
    // dead records out of its file when it goes, which would move the screen's records.
    std::vector<std::string> OnDisk(int n) const {
        const std::string copy = m_dir + "reader.dat";
        // copy_file throws if its target exists, and a leftover copy would pass for the contents
        // of a folder that has no file.
        std::filesystem::remove(copy);
        if (std::filesystem::exists(FolderPath(n)))
            std::filesystem::copy_file(FolderPath(n), copy);
        CHuxFolder folder;
        folder.m_path = copy.c_str();
        folder.SetKey(n == kFolderWall ? kWallNewspaperKey : kUserId);
        folder.m_folderNumber = n;
        folder.LoadMBox(0);
        std::vector<std::string> out;
        for (int i = 0; i < folder.GetCount(); ++i)
            out.push_back(folder.GetMail(i)->m_subject.str());
        // Sorting here and in InMemory makes the comparison ignore order but still count
        // duplicates.
        std::sort(out.begin(), out.end());
        return out;
    }
    std::vector<std::string> InMemory(int n) const {
        std::vector<std::string> out;
        CHuxFolder* f = flat->GetFolder(n);
        for (int i = 0; f && i < f->GetCount(); ++i)
            out.push_back(f->GetMail(i)->m_subject.str());
        std::sort(out.begin(), out.end());
        return out;
    }
    void ExpectDiskMatches(int n) { EXPECT_EQ(OnDisk(n), InMemory(n)) << "folder " << n; }

    // Flat 3 moved in, its folders opened and the folder screen shown.
    CSelView* Enter(int rows = 1) {
        frame = Open();
        EXPECT_TRUE(frame);
        // ASSERT macros cannot be used in a function that returns a value, so failure is passed on
        // as null.
        if (!frame)
            return nullptr;
        doc = frame->GetHuxDoc();
        flat = &doc->m_flats[kFlat - 1];
        flat->SetFlatNumber(kFlat);
        flat->LoadSettings();
        flat->m_userId = kUserId;
        flat->m_occupied = 1;
        flat->m_userName = "Kiss Anna";
        flat->m_drawerRows = (DWORD)rows;
        // Four drawers to a row; entry i belongs to folder 4 + i, so entry 4 is folder 8, the
        // first of row 2.
        flat->m_drawerNames.SetSize(rows * 4);
        flat->m_drawerLetters.SetSize(rows * 4);
        for (int i = 0; i < rows * 4; ++i)
            flat->m_drawerNames[i].Format("Fi\xf3k %d.", i + 1);
        flat->SaveIdentity();
        flat->SaveSettings();
        flat->Open(FALSE, -1, -1);
        doc->m_currentFlat = flat;
        // A set first-visit bit would add an introduction to boxes.
        doc->m_introFlags = 0;
        EXPECT_TRUE(frame->SwitchView(kScreenFolder));
        TestPump();
        view = dynamic_cast<CSelView*>(frame->GetActiveView());
        return view;
    }

    CMailList* List() const { return view->m_list; }
    POINT RowPoint(int row) const { return POINT{120, row * List()->RowHeight() + List()->RowHeight() / 2}; }
    POINT SpotCentre(int position) const {
        RECT r = view->m_chest->Spot(position);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    // A point of the chest in the list's coordinates, as a drag passes it.
    POINT ChestInList(int position) const {
        // From chest to view, then from view to list; a result outside the list, even negative, is
        // expected.
        POINT c = SpotCentre(position);
        return POINT{c.x + view->m_chestRect.left - view->m_listRect.left,
                     c.y + view->m_chestRect.top - view->m_listRect.top};
    }
    // Unlike InMemory this keeps the folder's current order, so expected names must follow it.
    std::vector<std::string> Selected() const {
        std::vector<std::string> out;
        CHuxFolder* f = view->Working();
        for (int i = 0; f && i < f->GetCount(); ++i)
            if (f->GetMail(i)->m_selected)
                out.push_back(f->GetMail(i)->m_subject.str());
        return out;
    }

    CMainFrame* frame = nullptr;
    CHuxDoc* doc = nullptr;
    UserSlot* flat = nullptr;
    // Switching screens makes a new view, so fetch this again after each switch.
    CSelView* view = nullptr;
    std::vector<std::string> boxes;
    int answer = IDOK;
};

using Names = std::vector<std::string>;
