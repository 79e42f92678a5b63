/*
 * Runs a flat, one user's mailbox with its folders and settings, against folder files and a
 * profile store in the fixture's directory. Tests prepare the state with WriteFolder or direct
 * profile writes, let MoveIn put a user and drawer rows in place, and then open, filter, send from
 * or empty the flat. Results are read back through separate folder objects after the flat has
 * closed its own, or through a new slot after Restart, so that they come from what was stored and
 * not from memory.
 */
#include "tests/core/HouseFixture.h"

#include <map>
#include <set>
#include <vector>

#include "core/CMemStream.h"
#include "core/DocLists.h"
#include "core/HuxFolder.h"
#include "core/MailFilter.h"
#include "core/MailRecord.h"
#include "core/Notesz.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"

namespace {

// Serves both as the occupant's id and as the default folder key, because a flat opens its own
// folders with the user id as key.
constexpr DWORD kUserId = 777;

// One letter to be written by WriteFolder; the defaults let a test name just the subject, the kind
// and whatever it is about.
struct Letter {
    const char* subject;
    MailKind kind;
    // Number of the folder a sent letter is to be filed in. The default 0 is the trash, so a sent
    // letter without a drawer ends up there.
    WORD copyDrawer = 0;
    DWORD extraFlags = 0;
    const char* from = "anna@pelda.hu";
    const char* body = "Hello";
};

// Plain copies of what a test compares, usable after ReadFolder's local folder object is gone.
struct Stored {
    CString subject;
    MailKind kind;
    DWORD flags;
    int color, icon;
};

class Flats : public HouseTest {
protected:
    std::string FolderPath(int flat, int n) const { return Path(std::string(FolderFileName(flat, n))); }

    // Writes letters straight to a folder file, without a UserSlot. The key has to be the one the
    // flat will open the folder with, otherwise the two do not agree on the contents. Loading the
    // folder before writing lets the letters go behind those already in the file.
    void WriteFolder(int flat, int n, const std::vector<Letter>& letters, DWORD key = kUserId) {
        CHuxFolder folder;
        folder.m_path = FolderPath(flat, n).c_str();
        folder.SetKey(key);
        folder.m_folderNumber = n;
        folder.LoadMBox(0);
        for (const Letter& l : letters) {
            MailRecord mail;
            mail.m_subject = l.subject;
            mail.m_from = l.from;
            mail.m_to = "bela@pelda.hu";
            mail.m_body = l.body;
            mail.m_copyDrawer = l.copyDrawer;
            mail.m_flags = l.extraFlags;
            // The kind is kept inside m_flags, shifted up by one bit, so it has to be set after
            // the assignment above, which would wipe it out.
            mail.SetKind(l.kind);
            mail.m_date.Parse("Mon, 4 Mar 2024 10:00:00 +0100");
            // The body was filled in by hand and not loaded from a file, so its state has to be
            // set by hand too.
            mail.m_state = MailState::kBodyLoaded;
            // A failed ASSERT leaves this helper but not the test that called it: the remaining
            // letters are not written, and the caller runs on, already marked as failed.
            ASSERT_TRUE(folder.WriteMail(&mail)) << l.subject;
        }
    }

    // Loads the file into a folder object of its own and copies the fields out in file order, so
    // tests can compare positions as well as contents.
    std::vector<Stored> ReadFolder(int flat, int n, DWORD key = kUserId) const {
        CHuxFolder folder;
        folder.m_path = FolderPath(flat, n).c_str();
        folder.SetKey(key);
        folder.m_folderNumber = n;
        folder.LoadMBox(0);
        std::vector<Stored> out;
        for (int i = 0; i < folder.GetCount(); ++i) {
            MailRecord* m = folder.GetMail(i);
            out.push_back({m->m_subject, m->GetKind(), m->m_flags, m->m_color, m->m_icon});
        }
        return out;
    }

    // Gives the subjects as std::string in the order of the file, so that comparing with an
    // expected list checks order, loss and duplicates at once.
    static std::vector<std::string> Subjects(const std::vector<Stored>& mails) {
        std::vector<std::string> s;
        for (const Stored& m : mails)
            s.push_back(m.subject.c_str());
        return s;
    }

    // An occupied flat 3 whose settings are in the store.
    void MoveIn(UserSlot& flat, DWORD rows = 1) {
        flat.SetFlatNumber(3);
        // Fills in the defaults for everything not set below. The identity is then saved and
        // loaded again, so the slot ends up holding what the store gives back, with its arrays
        // sized for the new row count.
        flat.LoadSettings();
        flat.m_userId = kUserId;
        flat.m_occupied = 1;
        flat.m_drawerRows = rows;
        // A row has four drawers, so 2 rows need 8 names and 8 letters. Together with the four
        // folders in front of the drawers that makes 12 folders.
        flat.m_drawerNames.SetSize((int)rows * 4);
        flat.m_drawerLetters.SetSize((int)rows * 4);
        flat.SaveIdentity();
        flat.LoadSettings();
    }
};

TEST_F(Flats, EmptyStoreReadsAsAnEmptyFlat) {
    UserSlot flat;
    flat.SetFlatNumber(2);
    flat.LoadSettings();
    flat.LoadRegistration();
    EXPECT_EQ(flat.m_userId, 0u);
    EXPECT_FALSE(flat.IsOccupied());
    EXPECT_EQ(flat.m_lamp, 1u);
    EXPECT_EQ(flat.m_drawerRows, 1u);
    ASSERT_EQ(flat.m_drawerNames.GetSize(), 4);
    EXPECT_EQ(flat.m_drawerNames[0], "Fi\xf3k 1.");
    EXPECT_EQ(flat.m_drawerNames[3], "Fi\xf3k 4.");
    EXPECT_EQ(flat.m_namePlate, "--");
    EXPECT_EQ(flat.m_userName, "--");
    EXPECT_EQ(flat.m_mailAddress, "--");
    EXPECT_EQ(flat.m_flatKey.m_text, "*");
    EXPECT_EQ(flat.m_spellLanguage, -1);
    EXPECT_EQ(flat.m_forwardAttachments, 1u);
    EXPECT_EQ(flat.m_mailSort, 2u);
    EXPECT_EQ(flat.m_mailColumns[2], 274);
    EXPECT_EQ(flat.m_addressColumns[0], 104);
    EXPECT_EQ(flat.m_importantColumns[2], -1);
    EXPECT_EQ(flat.m_drawerLetters[2], 0);
    EXPECT_TRUE(flat.m_accounts.empty());
    EXPECT_FALSE(flat.m_registration);
    // A total of -1 means not counted yet, as opposed to 0 for a folder that was loaded and found
    // empty.
    EXPECT_EQ(flat.GetFolderTotal(5), -1);
    ASSERT_TRUE(flat.m_filters);
    EXPECT_EQ(flat.m_filters->GetCount(), 2) << "the built-in rules";
}

// What a flat holds for a missing record is what the key table says it is.
TEST_F(Flats, EmptyStoreGivesTheKeyTablesDefaults) {
    UserSlot flat;
    flat.SetFlatNumber(3);
    flat.LoadSettings();
    using ProfileKey::Flat;
    struct Number {
        WORD field;
        // Unsigned, so the spell language of -1 is cast and compared as 4294967295.
        DWORD value;
    } numbers[] = {
        {FlatField::Lamp, flat.m_lamp},
        {FlatField::InboxCount, flat.m_inboxCount},
        {FlatField::PostedCount, flat.m_postedCount},
        {FlatField::SignatureOn, flat.m_signatureOn},
        {FlatField::UserId, flat.m_userId},
        {FlatField::LargeFonts, flat.m_largeFonts},
        {FlatField::DrawerRows, flat.m_drawerRows},
        {FlatField::DefaultDrawer, flat.m_defaultDrawer},
        {FlatField::SpellLanguage, (DWORD)flat.m_spellLanguage},
        {FlatField::MailSort, flat.m_mailSort},
        {FlatField::AddressSort, flat.m_addressSort},
        {FlatField::ForwardAttachments, flat.m_forwardAttachments},
    };
    for (const Number& n : numbers)
        EXPECT_EQ(n.value, ProfileKey::MissingNumber(Flat(3, n.field))) << n.field;
    struct Text {
        WORD field;
        CString value;
    } texts[] = {
        {FlatField::UserName, flat.m_userName},      {FlatField::NamePlate, flat.m_namePlate},
        {FlatField::FlatKey, flat.m_flatKey.m_text}, {FlatField::MailAddress, flat.m_mailAddress},
        {FlatField::ReplyTo, flat.m_replyTo},        {FlatField::DrawerName(3), flat.m_drawerNames[3]},
    };
    for (const Text& t : texts)
        EXPECT_EQ(t.value, ProfileKey::MissingText(Flat(3, t.field))) << t.field;
    struct Words {
        WORD field;
        const LONG* value;
    } words[] = {
        {FlatField::MailColumns, flat.m_mailColumns},
        {FlatField::AddressColumns, flat.m_addressColumns},
        {FlatField::ImportantColumns, flat.m_importantColumns},
    };
    for (const Words& w : words) {
        // The table's list decides how many columns are compared; the flat's array must be at
        // least that long. Both sides are copied into vectors because spans have no comparison
        // operator.
        std::span<const LONG> expected = ProfileKey::MissingWords(Flat(3, w.field));
        EXPECT_EQ(std::vector<LONG>(w.value, w.value + expected.size()),
                  std::vector<LONG>(expected.begin(), expected.end()))
            << w.field;
    }
}

TEST_F(Flats, SettingsRoundTripThroughTheProfile) {
    {
        // This slot lives in a block of its own, so it is gone before Restart and cannot lend its
        // values to the one that loads.
        UserSlot flat;
        flat.SetFlatNumber(4);
        flat.LoadSettings();
        flat.m_userId = 4242;
        flat.m_userName = "kiss.anna";
        flat.m_namePlate = "Kiss \xc1nna";
        flat.m_mailAddress = "anna@pelda.hu";
        flat.m_flatKey.m_text = "3f2a";
        flat.m_lamp = 0;
        flat.m_signatureOn = 1;
        // The literal is split because a hex escape takes in every hex digit that follows:
        // unsplit, the "d" of "dv" would become part of the character code.
        flat.m_signature = "\xdc"
                           "dv:\r\nAnna";
        flat.m_largeFonts = 1;
        flat.m_replyTo = "valasz@pelda.hu";
        flat.m_defaultDrawer = 6;
        flat.m_drawerRows = 2;
        // Two rows need 8 entries; with the default single row there are 4, and index 5 below
        // would be out of range.
        flat.m_drawerNames.SetSize(8);
        flat.m_drawerLetters.SetSize(8);
        flat.m_drawerNames[5] = "Sz\xe1ml\xe1k";
        flat.m_drawerLetters[5] = 'S';
        flat.m_mailSort = 1;
        flat.m_addressSort = 0;
        flat.m_spellLanguage = 3;
        flat.m_forwardAttachments = 0;
        flat.m_mailColumns[1] = 200;
        flat.m_addressColumns[3] = 99;
        flat.m_importantColumns[0] = 70;
        ExternalAccount account;
        account.m_address = "anna@masik.hu";
        account.m_server = "pop.masik.hu";
        account.m_userName = "anna";
        account.SetPassword("pop-titok");
        account.m_drawerName = "Sz\xe1ml\xe1k";
        account.m_suspended = 1;
        flat.m_accounts.push_back(account);
        // Index 1 is the second of the two built-in rules. Switching it off and adding a third
        // shows that the list is stored as edited and not rebuilt from the defaults.
        flat.m_filters->GetAt(1)->m_enabled = 0;
        flat.m_filters->m_rules.push_back(std::make_unique<CMailFilterRule>("saj\xe1t"));
        flat.m_search.AddFindText("keres");
        flat.m_search.m_matchCase = 1;
        // The one explicit save in this block; accounts, filters, column widths and search options
        // are expected back from it along with the identity.
        flat.SaveIdentity();
    }
    Restart();
    UserSlot back;
    back.SetFlatNumber(4);
    back.LoadSettings();
    back.LoadRegistration();
    EXPECT_EQ(back.m_userId, 4242u);
    EXPECT_TRUE(back.IsOccupied());
    EXPECT_EQ(back.m_userName, "kiss.anna");
    EXPECT_EQ(back.m_namePlate, "Kiss \xc1nna");
    EXPECT_EQ(back.m_mailAddress, "anna@pelda.hu");
    EXPECT_EQ(back.m_flatKey.m_text, "3f2a");
    EXPECT_EQ(back.m_lamp, 0u);
    EXPECT_EQ(back.m_signatureOn, 1u);
    EXPECT_EQ(back.m_signature, "\xdc"
                                "dv:\r\nAnna");
    EXPECT_EQ(back.m_largeFonts, 1u);
    EXPECT_EQ(back.m_replyTo, "valasz@pelda.hu");
    EXPECT_EQ(back.m_defaultDrawer, 6u);
    EXPECT_EQ(back.m_drawerRows, 2u);
    ASSERT_EQ(back.m_drawerNames.GetSize(), 8);
    EXPECT_EQ(back.m_drawerNames[5], "Sz\xe1ml\xe1k");
    EXPECT_EQ(back.m_drawerLetters[5], 'S');
    EXPECT_EQ(back.m_mailSort, 1u);
    EXPECT_EQ(back.m_addressSort, 0u);
    EXPECT_EQ(back.m_spellLanguage, 3);
    EXPECT_EQ(back.m_forwardAttachments, 0u);
    EXPECT_EQ(back.m_mailColumns[1], 200);
    EXPECT_EQ(back.m_addressColumns[3], 99);
    EXPECT_EQ(back.m_importantColumns[0], 70);
    ASSERT_EQ(back.m_accounts.size(), 1u);
    EXPECT_EQ(back.m_accounts[0].m_server, "pop.masik.hu");
    EXPECT_EQ(back.m_accounts[0].GetPassword(), "pop-titok");
    EXPECT_EQ(back.m_accounts[0].m_drawerName, "Sz\xe1ml\xe1k");
    EXPECT_EQ(back.m_accounts[0].m_suspended, 1u);
    ASSERT_EQ(back.m_filters->GetCount(), 3);
    EXPECT_EQ(back.m_filters->GetAt(1)->m_enabled, 0u);
    EXPECT_EQ(back.m_filters->GetAt(2)->m_name, "saj\xe1t");
    EXPECT_EQ(back.m_search.m_findHistory.GetHead(), "keres");
    EXPECT_EQ(back.m_search.m_matchCase, 1u);
}

TEST_F(Flats, StoredBlobsThatDoNotFitGiveDefaults) {
    const int flat = 1;
    CProfileStore& p = HuxProfile();
    // Two rows make a flat of 4 + 2 * 4 = 12 folders, which the counts below do not match.
    p.SetInt(ProfileKey::Flat(flat, FlatField::DrawerRows), 2);
    CMemStream counts; // 8 entries for a flat of 12 folders
    counts.WriteLong(8);
    // Two numbers for each of the 8 entries. A 3 among the totals checked later would mean that
    // the blob had been taken in part instead of being dropped whole.
    for (int i = 0; i < 16; ++i)
        counts.WriteLong(3);
    p.SetBlob(ProfileKey::Flat(flat, FlatField::FolderCounts), counts);
    CMemStream rules;
    // A leading 37 marks the list as an old version, so what follows is ignored and the two
    // built-in rules come back.
    rules.WriteLong(37);
    CMailFilterList().Save(rules);
    p.SetBlob(ProfileKey::Flat(flat, FlatField::FilterList), rules);
    CMemStream mailColumns; // accepted only with a first width of 60
    // The count of 4 is followed by the widths. With 61 in front the set is refused, and column 0
    // shows the default 60 again.
    mailColumns.WriteLong(4).WriteLong(61).WriteLong(1).WriteLong(2).WriteLong(3);
    p.SetBlob(ProfileKey::Flat(flat, FlatField::MailColumns), mailColumns);
    CMemStream important;
    // Only two widths, while the flat keeps at least three. Column 1 must therefore show its
    // default 180 and not the stored 2.
    important.WriteLong(2).WriteLong(1).WriteLong(2);
    p.SetBlob(ProfileKey::Flat(flat, FlatField::ImportantColumns), important);
    p.SetInt(ProfileKey::Flat(flat, FlatField::DrawerRows + 0), 2);

    UserSlot slot;
    slot.SetFlatNumber(flat);
    slot.LoadSettings();
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(slot.GetFolderTotal(i), -1) << i;
    ASSERT_EQ(slot.m_filters->GetCount(), 2) << "an old version gives the built-in rules";
    EXPECT_EQ(slot.m_filters->GetAt(0)->m_name, "A Wq csatorna");
    EXPECT_EQ(slot.m_mailColumns[0], 60);
    EXPECT_EQ(slot.m_importantColumns[1], 180);

    p.SetInt(ProfileKey::Flat(flat, FlatField::DrawerRows), 0);
    // The same slot is loaded a second time, so the single row has to replace the two it already
    // holds.
    slot.LoadSettings();
    EXPECT_EQ(slot.m_drawerRows, 1u) << "fewer than one row reads as one";
}

TEST_F(Flats, OpeningMakesBuiltInFoldersAndDrawerRows) {
    UserSlot flat;
    MoveIn(flat, 2);
    // FALSE loads the folders during the call, while TRUE leaves them to IdleLoadStep. With -1 for
    // the other two arguments the flat opens on the cabinet.
    flat.Open(FALSE, -1, -1);
    ASSERT_EQ(flat.m_folders.GetSize(), 12);
    std::set<std::string> names;
    for (int n = 0; n < 12; ++n)
        names.insert(std::string(flat.GetFolder(n)->m_path.Mid((int)m_dir.size())));
    // Folders 0 to 7 are named "Folder", the flat and one digit; from 8 on the name is "Fldr", the
    // flat and three digits, so folder 8 of flat 3 is Fldr3008.dat. Folder 1 is the exception.
    // Because this is a set, two folders sharing a file would leave a name missing.
    EXPECT_EQ(names, (std::set<std::string>{"Folder30.dat", "hux_fali.dat", "Folder32.dat", "Folder33.dat",
                                            "Folder34.dat", "Folder35.dat", "Folder36.dat", "Folder37.dat",
                                            "Fldr3008.dat", "Fldr3009.dat", "Fldr3010.dat", "Fldr3011.dat"}));
    // The wall's file name carries no flat number and its key is not the user's, so it is not tied
    // to this flat; moving out leaves the file in place.
    EXPECT_EQ(flat.GetFolder(kFolderWall)->m_key, kWallNewspaperKey);
    EXPECT_EQ(flat.GetFolder(5)->m_key, kUserId);
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(flat.GetFolder(n)->IsLoaded()) << n;
    for (int n = 8; n < 12; ++n)
        EXPECT_FALSE(flat.GetFolder(n)->m_opened) << "the second row loads when it is opened: " << n;
    EXPECT_EQ(flat.m_currentFolderIndex, kFolderCabinet);
    EXPECT_EQ(flat.m_currentFolder, flat.GetFolder(kFolderCabinet));
    EXPECT_TRUE(flat.m_notesz);
    flat.Close();
    // Close drops the folder objects, yet the counters live in the slot itself and can still be
    // asked for afterwards.
    EXPECT_EQ(flat.m_folders.GetSize(), 0);
    EXPECT_FALSE(flat.m_notesz);
    EXPECT_EQ(flat.GetFolderTotal(3), 0) << "the counts of the loaded folders are kept";
}

TEST_F(Flats, IdleLoadingTakesTheFirstEightFolders) {
    WriteFolder(3, 3, {{"egy", kMailNew}, {"ketto", kMailRead}});
    // Folder 13 lies in the third drawer row, 12 to 15. Idle loading has to leave it unopened even
    // though there is mail in it.
    WriteFolder(3, 13, {{"tizenharom", kMailNew}});
    UserSlot flat;
    MoveIn(flat, 3);
    flat.Open(TRUE, -1, -1);
    EXPECT_GT(flat.m_idleTotal, 8u);
    int steps = 0;
    // The limit turns a loader that never reports the end into a failed test instead of an endless
    // loop.
    while (flat.IdleLoadStep())
        ASSERT_LT(++steps, 100);
    for (int n = 0; n < 8; ++n)
        EXPECT_TRUE(flat.GetFolder(n)->IsLoaded()) << n;
    for (int n = 8; n < 16; ++n)
        EXPECT_FALSE(flat.GetFolder(n)->m_opened) << n;
    EXPECT_EQ(flat.GetFolderTotal(3), 2);
    // "egy" is new and "ketto" is read, so of the total of 2 one is unread.
    EXPECT_EQ(flat.GetFolderUnread(3), 1);
    EXPECT_EQ(flat.m_currentFolderIndex, kFolderCabinet);
}

TEST_F(Flats, FinishLoadingFilesSentLettersWithoutLosingAny) {
    // Only letters of the sent kind are filed; "posted" stays although it names a drawer that
    // exists. Of the sent ones, 5 is a drawer of the single row and 0 is the trash, while 99 lies
    // beyond the flat's 8 folders, so that letter falls back to the cabinet. The unfinished letter
    // stays whatever its drawer number is.
    WriteFolder(3, kFolderMailbox,
                {{"posted", kMailPosted, 5},
                 {"sent to drawer 5", kMailSent, 5, 0x40 | 0x100 | 0x400},
                 {"sent to trash", kMailSent, 0},
                 {"sent to a drawer gone", kMailSent, 99},
                 {"unfinished, drawer gone", kMailUnfinished, 42}});
    UserSlot flat;
    MoveIn(flat);
    flat.Open(FALSE, -1, -1);
    flat.Close();

    EXPECT_EQ(Subjects(ReadFolder(3, kFolderMailbox)),
              (std::vector<std::string>{"posted", "unfinished, drawer gone"}));
    std::vector<Stored> drawer = ReadFolder(3, 5);
    ASSERT_EQ(drawer.size(), 1u);
    EXPECT_EQ(drawer[0].kind, kMailFiled);
    // The letter went in with 0x540 besides its kind: 0x40 remains, 0x100 and 0x400 are gone, and
    // the new kind sits one bit up.
    EXPECT_EQ(drawer[0].flags, (DWORD)(kMailFiled << 1) | 0x40) << "0x100..0x800 cleared, 0x40 kept";
    EXPECT_EQ(Subjects(ReadFolder(3, kFolderTrash)), (std::vector<std::string>{"sent to trash"}));
    EXPECT_EQ(Subjects(ReadFolder(3, kFolderCabinet)), (std::vector<std::string>{"sent to a drawer gone"}));
}

TEST_F(Flats, SentLetterStaysInTheMailboxWhenItsDrawerCannotTakeIt) {
    WriteFolder(3, kFolderMailbox, {{"sent", kMailSent, 6}});
    // A directory where the drawer's file should be: nothing can be appended there.
    ASSERT_TRUE(CreateDirectory(FolderPath(3, 6).c_str()));
    // Answers any message box with OK, so that a report of the failed filing cannot hold up the
    // test.
    SetMessageBoxHandler([](const CString&, UINT, int) { return IDOK; });
    UserSlot flat;
    MoveIn(flat);
    flat.Open(FALSE, -1, -1);
    flat.Close();
    // Taken away before the checks, because a failing ASSERT returns at once and would leave the
    // handler in place for the tests that follow.
    SetMessageBoxHandler(nullptr);
    std::vector<Stored> mailbox = ReadFolder(3, kFolderMailbox);
    ASSERT_EQ(mailbox.size(), 1u);
    EXPECT_EQ(mailbox[0].kind, kMailSent) << "filed at a later visit";
}

TEST_F(Flats, NewMailIsSortedByTheFirstMatchingRule) {
    // 0x400 marks a letter the filter has not dealt with yet. The fifth letter lacks it and has to
    // stay in the cabinet, although its subject begins with "move me".
    WriteFolder(3, kFolderCabinet,
                {{"move me", kMailNew, 0, 0x400},
                 {"copy me", kMailNew, 0, 0x400},
                 {"read me", kMailNew, 0, 0x400},
                 {"paint me", kMailNew, 0, 0x400},
                 {"move me too, but filtered already", kMailNew},
                 {"nothing for me", kMailNew, 0, 0x400}});
    UserSlot flat;
    MoveIn(flat);
    // The built-in rules go first, so that none of them can match ahead of the rules made here.
    flat.m_filters->RemoveAll();
    // Adds a rule that matches subjects beginning with the given text. The list owns the rule; the
    // returned pointer stays valid when more are added, since that moves the unique_ptr and not
    // the rule it points to.
    auto rule = [&](const char* subject) {
        auto r = std::make_unique<CMailFilterRule>(subject);
        r->m_conditions[0]->m_operator = 5; // begins with
        r->m_conditions[0]->m_text = subject;
        flat.m_filters->m_rules.push_back(std::move(r));
        return flat.m_filters->m_rules.back().get();
    };
    CMailFilterRule* move = rule("move me");
    move->m_moveOrCopyOn = 1;
    move->m_targetDrawer = 4;
    CMailFilterRule* copy = rule("copy me");
    copy->m_moveOrCopyOn = 1;
    copy->m_copy = 1;
    copy->m_targetDrawer = 7;
    // This is what puts the letter on the flat's important list, checked below as a count of 1.
    copy->m_important = 1;
    rule("read me")->m_markRead = 1;
    CMailFilterRule* paint = rule("paint me");
    paint->m_colourOn = 1;
    paint->m_colour = RGB(255, 0, 0);
    paint->m_iconOn = 1;
    paint->m_icon = 2;
    // Matches "nothing for me" by its first word, yet the letter has to remain in the cabinet as
    // new mail.
    CMailFilterRule* server = rule("nothing");
    server->m_deleteAtCentre = 1; // server-side rules do not act here

    flat.Open(FALSE, -1, -1);
    flat.FilterNewMail();
    EXPECT_EQ(flat.m_importantMails.GetCount(), 1);
    EXPECT_EQ(flat.GetFolder(4)->GetCount(), 1);
    // Six letters less the one moved; copying leaves the original where it was.
    EXPECT_EQ(flat.GetFolder(kFolderCabinet)->GetCount(), 5);
    flat.Close();

    std::vector<Stored> cabinet = ReadFolder(3, kFolderCabinet);
    EXPECT_EQ(Subjects(cabinet),
              (std::vector<std::string>{"copy me", "read me", "paint me", "move me too, but filtered already",
                                        "nothing for me"}));
    // The mark is cleared on letters that no rule changed too, so the next run of the filter
    // passes them over.
    for (const Stored& m : cabinet)
        EXPECT_FALSE(m.flags & 0x400) << m.subject.c_str();
    EXPECT_EQ(cabinet[0].kind, kMailNew);
    EXPECT_EQ(cabinet[1].kind, kMailRead);
    EXPECT_EQ(cabinet[2].color, (int)RGB(255, 0, 0));
    EXPECT_EQ(cabinet[2].icon, 2);
    EXPECT_EQ(cabinet[4].kind, kMailNew);
    std::vector<Stored> moved = ReadFolder(3, 4);
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_EQ(moved[0].subject, "move me");
    EXPECT_FALSE(moved[0].flags & 0x400);
    std::vector<Stored> copied = ReadFolder(3, 7);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_EQ(copied[0].subject, "copy me");
    // The copy is stored as read while the original in the cabinet is still new, so the letter
    // does not count as unread twice.
    EXPECT_EQ(copied[0].kind, kMailRead);
}

TEST_F(Flats, MovingOutDeletesEveryFileOfTheFlat) {
    UserSlot flat;
    MoveIn(flat, 2);
    flat.Open(FALSE, -1, -1);
    // Drawer 9 is in the second row, which Open has not loaded, so another folder object can write
    // its file while the flat is open.
    WriteFolder(3, 9, {{"drawer mail", kMailNew}});
    flat.GetFolder(0); // the trash, the mailbox and the rest exist after opening
    flat.Close();
    Touch("Fldr3015.dat"); // a drawer of a row removed earlier
    // Near misses that have to survive: this name has a letter where the folder number should
    // begin, and the next three belong to flat 4.
    Touch("Fldr3x15.dat");
    Touch("Folder40.dat");
    Touch("Fldr4008.dat");
    Touch("Notesz4.Dat");
    ASSERT_TRUE(Exists("Notesz3.Dat"));
    ASSERT_TRUE(Exists("Folder32.dat"));
    ASSERT_TRUE(Exists("hux_fali.dat"));
    flat.m_registration = std::make_unique<RegistrationRecord>();
    flat.m_registration->m_pending = flat.m_registration->m_changed = 1;
    // Puts a registration record in the store, so there is something for the move to delete.
    flat.m_registration->Save(3);
    // Set in memory without a save; MoveOut has to clear these and store the emptied flat by
    // itself.
    flat.m_replyTo = "x@y.hu";
    flat.m_accounts.push_back(ExternalAccount());

    RemoveUserList removals;
    removals.MoveOut(flat);
    for (const char* gone : {"Folder30.dat", "Folder32.dat", "Folder33.dat", "Folder37.dat", "Fldr3008.dat",
                             "Fldr3009.dat", "Fldr3011.dat", "Fldr3015.dat", "Notesz3.Dat"})
        EXPECT_FALSE(Exists(gone)) << gone;
    for (const char* kept : {"hux_fali.dat", "Fldr3x15.dat", "Folder40.dat", "Fldr4008.dat", "Notesz4.Dat"})
        EXPECT_TRUE(Exists(kept)) << kept;
    EXPECT_FALSE(HuxProfile().GetBlob(ProfileKey::Registration(3)));
    EXPECT_FALSE(flat.m_registration);

    // Nothing waits for a clean exit: the removal request and the empty flat are stored.
    Restart();
    RemoveUserList after;
    after.Load();
    ASSERT_EQ(after.m_userIds.GetSize(), 1);
    EXPECT_EQ(after.m_userIds[0], kUserId);
    UserSlot empty;
    empty.SetFlatNumber(3);
    empty.LoadSettings();
    EXPECT_FALSE(empty.IsOccupied());
    EXPECT_EQ(empty.m_replyTo, "");
    EXPECT_TRUE(empty.m_accounts.empty());
    // Zero and not two: the empty list was stored as such. A missing record would have brought the
    // built-in rules back.
    EXPECT_EQ(empty.m_filters->GetCount(), 0);
    EXPECT_EQ(empty.GetFolderTotal(3), -1);
}

TEST_F(Flats, ForgottenKeysAreStoredWhenTheyChange) {
    {
        // There is no save call in this block; every Set has to reach the store by itself.
        ForgotKeyList list;
        list.Set(2, "biztons\xe1gi1");
        list.Set(0, "masik22");
        list.Set(2, "csere33");
    }
    EXPECT_EQ(PlainProfile().find("csere33"), std::string::npos) << "stored sealed";
    Restart();
    ForgotKeyList list;
    list.Load();
    // The second Set for 2 replaces its entry in place: three calls leave two entries, and 2 keeps
    // position 0.
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_TRUE(list.Contains(2));
    EXPECT_TRUE(list.Contains(0));
    EXPECT_FALSE(list.Contains(1));
    // GetPassword takes a position in the list, whereas Contains and Remove take the number that
    // was given to Set. Position 0 therefore holds the entry for 2.
    EXPECT_EQ(list.GetPassword(0), "csere33");
    EXPECT_EQ(list.GetPassword(1), "masik22");
    list.Remove(2);
    list.Remove(0);
    EXPECT_FALSE(HuxProfile().GetBlob(ProfileKey::ForgotKeyList)) << "an empty list leaves no record";
}

TEST_F(Flats, RegistrationOfAnOccupiedFlatIsDoneWith) {
    RegistrationRecord r;
    r.m_pending = r.m_changed = 1;
    r.m_fullName = "Nagy B\xe9la";
    r.Save(3);
    UserSlot flat;
    MoveIn(flat);
    // Finds the record saved above for a flat that has since been occupied, so it deletes the
    // record from the store and no longer reports it as pending.
    flat.LoadRegistration();
    ASSERT_TRUE(flat.m_registration);
    EXPECT_EQ(flat.m_registration->m_fullName, "Nagy B\xe9la") << "the loaded copy is kept";
    EXPECT_FALSE(flat.HasPendingRegistration());
    EXPECT_FALSE(HuxProfile().GetBlob(ProfileKey::Registration(3)));

    r.Save(5);
    r.m_changed = 1;
    r.Save(5);
    // Nobody has moved into flat 5, so there the registration is still waiting.
    UserSlot waiting;
    waiting.SetFlatNumber(5);
    waiting.LoadSettings();
    waiting.LoadRegistration();
    EXPECT_TRUE(waiting.HasPendingRegistration());
}

TEST_F(Flats, DrawerRowCountersFollowInsertAndRemove) {
    UserSlot flat;
    MoveIn(flat, 2);
    // Each total holds its own index, so the lists below show where every counter went.
    for (int i = 0; i < 12; ++i)
        flat.m_folderTotals[i] = i;
    // The row count is changed before the shift, and the array ends up at 4 + 3 * 4 = 16 entries.
    flat.m_drawerRows = 3;
    flat.ShiftFolderCounters(1, TRUE);
    ASSERT_EQ(flat.m_folderTotals.GetSize(), 16);
    std::vector<LONG> after(flat.m_folderTotals.begin(), flat.m_folderTotals.end());
    // Inserting with 1 puts four zeros at 8 to 11, behind the first drawer row, and the old 8 to
    // 11 move up to 12 to 15.
    EXPECT_EQ(after, (std::vector<LONG>{0, 1, 2, 3, 4, 5, 6, 7, 0, 0, 0, 0, 8, 9, 10, 11}));
    flat.m_drawerRows = 2;
    // Removing with 1 takes out entries 4 to 7, the first drawer row itself, and not the zeros
    // inserted at 8 to 11. The same number thus means "behind this row" when inserting and "this
    // row" when removing.
    flat.ShiftFolderCounters(1, FALSE);
    after.assign(flat.m_folderTotals.begin(), flat.m_folderTotals.end());
    EXPECT_EQ(after, (std::vector<LONG>{0, 1, 2, 3, 0, 0, 0, 0, 8, 9, 10, 11}));
}

} // namespace

namespace {

TEST_F(Flats, OutboxAfterATransfer) {
    WriteFolder(3, kFolderMailbox,
                {{"posted one", kMailPosted, 3, 0, "me@pelda.hu", "12345"},
                 {"unfinished", kMailUnfinished},
                 {"posted two", kMailPosted, 3, 0, "me@pelda.hu", "1234567890"},
                 {"posted three", kMailPosted, 3, 0, "me@pelda.hu", "x"}});
    UserSlot empty;
    empty.SetFlatNumber(1);
    CPtrArray mails;
    CDWordArray flats;
    // A flat without a user has nothing to send, but its allowance is set all the same.
    EXPECT_EQ(empty.OpenOutbox(mails, flats), 0u);
    EXPECT_EQ(empty.m_sendAllowance, 2000000u);

    UserSlot flat;
    MoveIn(flat);
    // The bodies of the posted letters add up to 5 + 10 + 1 = 16; the unfinished one is neither
    // counted nor listed. The pointers in mails are not used after MarkFailedMail, which lets go
    // of the send folder.
    EXPECT_EQ(flat.OpenOutbox(mails, flats), 16u);
    ASSERT_EQ(mails.GetSize(), 3);
    EXPECT_EQ(flats[0], 2u) << "the flat's index";
    // The sender's outcome: one sent, one failed with its reason, one left for next time.
    auto* sent = (MailRecord*)mails[0];
    sent->SetKind(kMailSent);
    auto* failed = (MailRecord*)mails[1];
    failed->SetKind(kMailFailed);
    failed->m_state |= MailState::kSendFailed;
    failed->m_sendError = "A c\xedmzett ismeretlen";
    flat.MarkFailedMail();
    // Of the three posted letters one was sent and one failed, which leaves "posted three".
    EXPECT_EQ(flat.m_postedCount, 1u);
    EXPECT_EQ(flat.m_sendFolder, nullptr);
    // The fallback of 9 could not be mistaken for the expected 1 if the record were missing.
    EXPECT_EQ(HuxProfile().GetInt(ProfileKey::Flat(3, FlatField::PostedCount), 9), 1u);

    CHuxFolder mailbox;
    mailbox.m_path = FolderPath(3, kFolderMailbox).c_str();
    mailbox.SetKey(kUserId);
    mailbox.LoadMBox(0);
    // Looked up by subject, because a rewritten letter need not keep its place in the file. The
    // pointers are good as long as mailbox exists.
    std::map<std::string, MailRecord*> bySubject;
    for (int i = 0; i < mailbox.GetCount(); ++i)
        bySubject[mailbox.GetMail(i)->m_subject.c_str()] = mailbox.GetMail(i);
    ASSERT_EQ(bySubject.size(), 4u);
    EXPECT_EQ(bySubject["posted one"]->GetKind(), kMailSent);
    EXPECT_EQ(bySubject["posted two"]->GetKind(), kMailFailed);
    EXPECT_EQ(bySubject["posted two"]->m_sendError, "A c\xedmzett ismeretlen");
    ASSERT_TRUE(mailbox.LoadBody(bySubject["posted two"]));
    EXPECT_EQ(bySubject["posted two"]->m_body, "1234567890") << "rewritten whole";
    EXPECT_EQ(bySubject["posted three"]->GetKind(), kMailPosted);
}

TEST_F(Flats, WorkingFolderAppendsBehindItsRecords) {
    WriteFolder(3, kFolderCabinet, {{"old", kMailRead}});
    UserSlot flat;
    MoveIn(flat);
    // Works on a flat that has not been opened: just this one folder is loaded, and
    // CloseWorkingFolder brings the counters up to date.
    CHuxFolder* folder = flat.OpenWorkingFolder(kFolderCabinet);
    ASSERT_TRUE(folder);
    auto* mail = new MailRecord;
    mail->m_subject = "new";
    mail->m_flags = MailFlags::kUnfiltered;
    mail->m_state = MailState::kBodyLoaded;
    ASSERT_TRUE(folder->WriteMail(mail));
    // The body is in the file by now and can be dropped from memory before the record joins the
    // open folder's list.
    mail->UnloadBody();
    folder->AddMail(mail);
    flat.CloseWorkingFolder();
    // This counts letters and not just unread ones: the read "old" is one of the 2.
    EXPECT_EQ(flat.m_inboxCount, 2u);
    EXPECT_EQ(HuxProfile().GetInt(ProfileKey::Flat(3, FlatField::InboxCount), 0), 2u);
    EXPECT_EQ(flat.GetFolderTotal(kFolderCabinet), 2);
    EXPECT_EQ(Subjects(ReadFolder(3, kFolderCabinet)), (std::vector<std::string>{"old", "new"}));
}

} // namespace
