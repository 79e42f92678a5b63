/*
 * Checks what a document takes from the profile store, the installation defaults and the override
 * file when it is built, and what it writes back at closing and destruction. The usual path is to
 * store records first, then construct a CHuxDoc and look at its members and at the store, because
 * the constructor does the loading. Defaults and hooks are static members of CHuxDoc, so the
 * fixture sets them before each test and clears the hooks afterwards. Screens, windows and the
 * user's answers are played by hooks and a message box handler.
 */
#include "tests/core/HouseFixture.h"

#include <ctime>

#include "core/CMemStream.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "core/MailFilter.h"
#include "core/Notesz.h"
#include "core/ProfileKey.h"

namespace {

class Document : public HouseTest {
protected:
    void SetUp() override {
        // The base comes first because it opens the store that the documents read.
        HouseTest::SetUp();
        CHuxDoc::s_installDefaults.serverAddress = "192.0.2.1";
        CHuxDoc::s_installDefaults.dialNumbers = "0612345\\Budapest";
        CHuxDoc::s_installDefaults.domains[0] = "pelda.hu";
        CHuxDoc::s_installDefaults.domains[1] = "masik.hu";
        CHuxDoc::s_hooks = CHuxDoc::Hooks();
    }
    void TearDown() override {
        // Hooks and handler are shared by the whole process, so one left behind would act in the
        // next test.
        CHuxDoc::s_hooks = CHuxDoc::Hooks();
        SetMessageBoxHandler(nullptr);
        HouseTest::TearDown();
    }
    // A dated change is a blob holding the packed date and then the new text, in that order.
    static void StoreDated(DWORD key, DWORD from, const char* text) {
        CMemStream blob;
        blob.WriteLong(from);
        blob.WriteString(text);
        HuxProfile().SetBlob(key, blob);
    }
    // Negative days give a date ahead: -1 is tomorrow. The date is the local one, and tm counts
    // years from 1900 and months from 0, hence the two additions.
    static DWORD PackedDaysAgo(int days) {
        time_t t = time(nullptr) - days * 86400;
        struct tm local;
        localtime_r(&t, &local);
        return CHuxDoc::PackDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    }
};

// Only the first line counts, with the blanks around it removed, and it must be a dotted address;
// host names, a part of 256 or a letter O for a zero leave the stored address alone. The file is
// deleted in either case, so it is tried once.
TEST_F(Document, ServerAddressOverrideFile) {
    struct Case {
        const char* content;
        const char* address; // what the document and the store hold afterwards
    } cases[] = {
        {"10.0.0.1\n", "10.0.0.1"},
        {"10.0.0.2", "10.0.0.2"},
        {" 10.0.0.3 \r\nmore\n", "10.0.0.3"},
        {"", "203.0.113.9"},
        {"\r\n", "203.0.113.9"},
        {"10.0.0.256\n", "203.0.113.9"},
        {"evil.example.com\n", "203.0.113.9"},
        {"10.0.0\n", "203.0.113.9"},
        {"10.0.0.1.5\n", "203.0.113.9"},
        {"1O.0.0.1\n", "203.0.113.9"},
    };
    for (const Case& c : cases) {
        // Stored anew each round, since an accepted file has replaced the record.
        HuxProfile().SetString(ProfileKey::ServerAddress, "203.0.113.9");
        Touch("ip2.txt", c.content);
        CHuxDoc doc;
        EXPECT_EQ(doc.m_serverAddress, c.address) << c.content;
        EXPECT_EQ(HuxProfile().GetString(ProfileKey::ServerAddress, ""), c.address) << c.content;
        EXPECT_FALSE(Exists("ip2.txt")) << c.content;
    }
}

TEST_F(Document, MissingRecordsGiveTheDefaults) {
    CHuxDoc doc;
    EXPECT_EQ(doc.m_serverAddress, "192.0.2.1");
    EXPECT_EQ(doc.m_serverPort, 24u);
    EXPECT_EQ(doc.m_dialNumbers, "0612345\\Budapest");
    EXPECT_EQ(doc.m_dialUp, 1u);
    EXPECT_EQ(doc.m_introFlags, 0xFFFu);
    EXPECT_EQ(doc.m_lastConnection, 0xFFFFFFFFu);
    EXPECT_EQ(doc.m_programVersion, 300);
    EXPECT_EQ(HuxProfile().GetInt(ProfileKey::ProgramVersion, 0), 300u);
    EXPECT_EQ(doc.GetDomain(0), "pelda.hu");
    EXPECT_EQ(doc.GetDomain(1), "masik.hu");
    // An index outside the list gives an empty string, above as well as below it.
    EXPECT_EQ(doc.GetDomain(2), "");
    EXPECT_EQ(doc.GetDomain(-1), "");
    // Domains compare without regard to case but as a whole, so "pelda" does not match.
    EXPECT_TRUE(doc.IsKnownDomain("PELDA.hu"));
    EXPECT_FALSE(doc.IsKnownDomain("pelda"));
    EXPECT_EQ(doc.m_currentAdverts, &doc.m_houseAdverts) << "no installation number yet";
    EXPECT_FALSE(doc.AnyTransferWork());
    for (const UserSlot& flat : doc.m_flats)
        EXPECT_FALSE(flat.IsOccupied());
    EXPECT_EQ(doc.m_flats[4].m_flatNumber, 5u);
}

// The installation's settings are the defaults of the connection records: a new installation
// pointed at its service by install.ini connects to that port.
TEST_F(Document, ServicePortOfTheInstallationIsThePortRecordsDefault) {
    // The stored record wins over install.ini, and install.ini over the built-in 24. A value that
    // is no number counts as not given.
    struct Case {
        const char* ini;
        LONG stored; // -1: no record
        DWORD port;
    } cases[] = {
        {"service.port=2525\n", -1, 2525},
        {"service.port=2525\n", 26, 26},
        {"service.port=nem szam\n", -1, 24},
        {"", -1, 24},
    };
    for (const Case& c : cases) {
        Touch("install.ini", c.ini);
        ASSERT_TRUE(InstallSettings().Load(Path("install.ini").c_str()));
        // A round without a record must delete it, or the 26 of the second round would decide the
        // third.
        if (c.stored >= 0)
            HuxProfile().SetInt(ProfileKey::ServerPort, (DWORD)c.stored);
        else
            HuxProfile().Delete(ProfileKey::ServerPort);
        CHuxDoc doc;
        EXPECT_EQ(doc.m_serverPort, c.port) << c.ini << " " << c.stored;
    }
    // The settings object outlives this test, and its port would become the default in later ones.
    InstallSettings().Clear();
}

// A change dated today still waits, as does one for tomorrow; yesterday's is applied, and so is
// one 400 days old.
TEST_F(Document, DatedChangesApplyFromTheDayAfter) {
    struct Case {
        int daysAgo;
        bool applied;
    } cases[] = {{0, false}, {1, true}, {-1, false}, {400, true}};
    for (const Case& c : cases) {
        HuxProfile().SetString(ProfileKey::DialNumbers, "old");
        HuxProfile().SetString(ProfileKey::ServerAddress, "203.0.113.9");
        StoreDated(ProfileKey::PendingDialNumbers, PackedDaysAgo(c.daysAgo), "0699\\Szeged");
        StoreDated(ProfileKey::PendingServerAddress, PackedDaysAgo(c.daysAgo), "198.51.100.7");
        CHuxDoc doc;
        EXPECT_EQ(doc.m_dialNumbers, c.applied ? "0699\\Szeged" : "old") << c.daysAgo;
        EXPECT_EQ(doc.m_serverAddress, c.applied ? "198.51.100.7" : "203.0.113.9") << c.daysAgo;
        EXPECT_EQ(HuxProfile().GetString(ProfileKey::DialNumbers, ""), c.applied ? "0699\\Szeged" : "old");
        // An applied change leaves the pending records and a waiting one stays, so a later start
        // can still apply it.
        EXPECT_EQ(HuxProfile().GetBlob(ProfileKey::PendingDialNumbers) == nullptr, c.applied) << c.daysAgo;
        EXPECT_EQ(HuxProfile().GetBlob(ProfileKey::PendingServerAddress) == nullptr, c.applied) << c.daysAgo;
    }
}

TEST_F(Document, HouseListsFromTheProfile) {
    CMemStream domains;
    // Each list begins with its count, and the reader relies on it to know how many records
    // follow.
    domains.WriteLong(3);
    domains.WriteString("a.hu");
    domains.WriteString("b.hu");
    domains.WriteString("c.hu");
    HuxProfile().SetBlob(ProfileKey::DomainList, domains);
    CMemStream channels;
    channels.WriteLong(0x1001F054).WriteLong(3);
    channels.WriteLong(7);
    channels.WriteString("Sport");
    channels.WriteString("napi");
    channels.WriteLong(9);
    channels.WriteString("H\xedrek");
    channels.WriteString(""); // the third record is cut off
    channels.WriteLong(11);
    HuxProfile().SetBlob(ProfileKey::InfoChannels, channels);
    CMemStream map;
    map.WriteLong(2);
    // The map is pairs of from and to texts. The from side is matched without regard to case,
    // which the mixed spelling here and in the accounts below tries out.
    map.WriteString("pop.masik.hu");
    map.WriteString("10.1.1.1");
    map.WriteString("POP.HARMADIK.HU");
    map.WriteString("");
    HuxProfile().SetBlob(ProfileKey::AddressMap, map);

    CHuxDoc doc;
    EXPECT_EQ(doc.GetDomain(2), "c.hu");
    // The count says three, but only the two whole records are kept; the cut one must not appear
    // half filled.
    ASSERT_EQ(doc.m_vexloList.size(), 2u);
    EXPECT_EQ(doc.m_vexloList[1].m_number, 9u);
    EXPECT_EQ(doc.m_vexloList[1].m_name, "H\xedrek");

    ExternalAccount mapped, plain, suspended;
    mapped.m_server = "POP.masik.hu";
    plain.m_server = "pop.harmadik.hu";
    suspended.m_server = "pop.masik.hu";
    suspended.m_suspended = 1;
    ExternalAccount other;
    other.m_server = "pop.negyedik.hu";
    // While the map is not in force every server passes except that of a suspended account; once
    // it is, only listed servers do.
    EXPECT_TRUE(doc.IsMappedAddress(other)) << "the map is not in force";
    EXPECT_FALSE(doc.IsMappedAddress(suspended));
    doc.m_mapInForce = 1;
    EXPECT_TRUE(doc.IsMappedAddress(mapped));
    EXPECT_TRUE(doc.IsMappedAddress(plain));
    EXPECT_FALSE(doc.IsMappedAddress(other));
    EXPECT_EQ(doc.MapAddress(mapped), "10.1.1.1");
    EXPECT_EQ(doc.MapAddress(plain), "pop.harmadik.hu") << "an empty to-text keeps the server name";

    CMemStream badMap; // a count the blob cannot hold gives an empty map
    badMap.WriteLong(0x7FFFFFFF);
    badMap.WriteString("x");
    HuxProfile().SetBlob(ProfileKey::AddressMap, badMap);
    doc.LoadAddressMap();
    EXPECT_EQ(doc.m_mapFrom.GetSize(), 0);
}

// 259200 seconds are three days, and the age must exceed them: at 259200 no mail is due, at 259201
// it is. An age of -1 means a last mail later than now, as after the clock was set back, and
// counts as due so that the mails do not stop.
TEST_F(Document, StatisticsMailEveryThreeDays) {
    struct Case {
        LONGLONG age;
        bool due;
    } cases[] = {{0, false}, {259200, false}, {259201, true}, {-1, true}, {1000000, true}};
    for (const Case& c : cases) {
        DWORD now = 2000000000;
        EXPECT_EQ(CHuxDoc::StatisticsMailDue((DWORD)(now - c.age), now) != 0, c.due) << c.age;
    }
    // Static so that the hook, which captures nothing, can count in it.
    static int made;
    made = 0;
    // 300000 seconds is past the three days, so building the document makes one mail. The second
    // LoadState must not make another, though the hook still reports the old time.
    CHuxDoc::s_hooks.lastStatisticsMail = [](CHuxDoc&) { return (DWORD)time(nullptr) - 300000; };
    CHuxDoc::s_hooks.makeStatisticsMail = [](CHuxDoc&, DWORD) { ++made; };
    CHuxDoc doc;
    EXPECT_EQ(made, 1);
    doc.LoadState();
    EXPECT_EQ(made, 1) << "the state is loaded once";
}

TEST_F(Document, ClosingAsksOnTheHouseScreenOnly) {
    // With no posted letters the question stands alone; otherwise a sentence with their count goes
    // before it.
    EXPECT_EQ(CHuxDoc::CloseQuestion(0), "Biztos, hogy ki akar l\xe9pni?");
    EXPECT_EQ(CHuxDoc::CloseQuestion(3), "3 bedobott lev\xe9l van, amit m\xe9g nem "
                                         "k\xe9zbes\xedtett\xfcnk.\r\nBiztos, hogy ki akar l\xe9pni?");

    static int screen, left;
    // 32771 plays the folder screen and 32772 the house screen; only on the latter does closing
    // reach the question.
    screen = 32771;
    left = 0;
    CHuxDoc::s_hooks.currentScreen = [](CFrameWnd*) { return screen; };
    CHuxDoc::s_hooks.leaveScreen = [](CFrameWnd*) { ++left; };
    CHuxDoc::s_hooks.postedLetters = [](CFrameWnd*) { return 2; };
    CHuxDoc::s_hooks.windowPlacement = [](CFrameWnd*, BOOL& maximised, RECT& normal) {
        maximised = TRUE;
        normal = RECT{10, 20, 650, 500};
        return TRUE;
    };
    static CString asked;
    static int answer;
    SetMessageBoxHandler([](const CString& text, UINT, int) {
        asked = text;
        return answer;
    });
    CHuxDoc doc;
    EXPECT_FALSE(doc.CanCloseFrame(nullptr));
    EXPECT_EQ(left, 1) << "the folder screen leaves instead";
    screen = 32772;
    answer = IDNO;
    // A refusal must leave the store as it was, so the window placement may be written only after
    // a yes.
    EXPECT_FALSE(doc.CanCloseFrame(nullptr));
    EXPECT_EQ(asked.Left(2), "2 ");
    EXPECT_FALSE(HuxProfile().GetBlob(ProfileKey::WindowPlacement));
    answer = IDYES;
    // The forgotten keys are filled in by hand and marked changed, so that the close has something
    // to store.
    doc.m_forgotKeys.m_flats.Add(1);
    doc.m_forgotKeys.m_sealedPasswords.Add("x");
    doc.m_forgotKeys.m_changed = 1;
    EXPECT_TRUE(doc.CanCloseFrame(nullptr));
    std::unique_ptr<CMemStream> placement = HuxProfile().GetBlob(ProfileKey::WindowPlacement);
    ASSERT_TRUE(placement);
    // The blob holds the maximised flag and then left, top, right and bottom, so w[3] is the right
    // edge, 650.
    DWORD w[5] = {};
    for (DWORD& v : w)
        placement->ReadLong(v);
    EXPECT_EQ(w[0], 1u);
    EXPECT_EQ(w[3], 650u);
    EXPECT_TRUE(HuxProfile().GetBlob(ProfileKey::ForgotKeyList)) << "the lists are stored at close";
}

// With an installation number but no flat selected there are no current adverts; selecting a flat
// makes its own adverts current. The inner block ends the document's life, so what follows reads
// what the destructor saved.
TEST_F(Document, SelectedFlatIsOpenAndItsSettingsSurviveTheDocument) {
    HuxProfile().SetInt(ProfileKey::InstallationNumber, 55);
    HuxProfile().SetInt(ProfileKey::Flat(2, FlatField::UserId), 1234);
    HuxProfile().SetString(ProfileKey::Flat(2, FlatField::UserName), "bela");
    {
        CHuxDoc doc;
        EXPECT_EQ(doc.m_currentAdverts, nullptr);
        EXPECT_TRUE(doc.AnyTransferWork()) << "an occupied flat with its lamp lit";
        doc.SelectFlat(1);
        EXPECT_EQ(doc.m_currentFlat, &doc.m_flats[1]);
        EXPECT_EQ(doc.m_currentAdverts, &doc.m_flats[1].m_adverts);
        EXPECT_EQ(doc.GetTitle(), "bela");
        EXPECT_TRUE(doc.GetNotesz());
        // Loading is split into steps, and the flat is ready only when a step reports that nothing
        // is left.
        while (doc.m_flats[1].IdleLoadStep()) {
        }
        EXPECT_EQ(doc.m_flats[1].m_currentFolderIndex, kFolderCabinet);
        doc.m_flats[1].m_lamp = 0;
    }
    // The default of 1 differs from the saved 0, so a record that was not written would fail here.
    EXPECT_EQ(HuxProfile().GetInt(ProfileKey::Flat(2, FlatField::Lamp), 1), 0u) << "saved at destruction";
    EXPECT_TRUE(Exists("Folder23.dat"));
}

// Four parts of one to three digits, none above 255. A leading zero is allowed, so 01 passes, but
// 0001 is a digit too long. Blanks are refused here, so a caller must trim its text first.
TEST(DocumentHelpers, DottedAddresses) {
    struct Case {
        const char* text;
        bool ok;
    } cases[] = {{"0.0.0.0", true}, {"255.255.255.255", true}, {"256.1.1.1", false},
                 {"1.2.3", false},  {"1.2.3.4.", false},       {"01.2.3.4", true},
                 {"1..3.4", false}, {"1.2.3.4 ", false},       {"0001.2.3.4", false},
                 {"", false},       {"a.b.c.d", false}};
    for (const Case& c : cases)
        EXPECT_EQ(CHuxDoc::IsDottedIPv4(c.text) != 0, c.ok) << c.text;
}

} // namespace

namespace {

TEST_F(Document, LookupsOfTheCurrentFlat) {
    HuxProfile().SetInt(ProfileKey::Flat(1, FlatField::UserId), 99);
    CHuxDoc doc;
    EXPECT_EQ(doc.GetNotesz(), nullptr) << "no flat entered";
    doc.SelectFlat(0);
    CNotesz* book = doc.GetNotesz();
    ASSERT_TRUE(book);
    book->AddEntry(new NoteszEntry("Kiss \xc1nna", "Anna.Kiss@Pelda.HU", "anna", ""));
    // The same address as above but for its case, so the lookup has two candidates and must give
    // the one added first.
    book->AddEntry(new NoteszEntry("Second", "anna.kiss@pelda.hu", "", ""));
    book->AddEntry(new NoteszEntry("\xc9va", "\xe9va@pelda.hu", "", ""));
    ASSERT_TRUE(book->FindByAddress("anna.kiss@pelda.hu"));
    EXPECT_EQ(book->FindByAddress("anna.kiss@pelda.hu")->m_name, "Kiss \xc1nna") << "the first one";
    // Case folding has to cover accented letters too: \xc9 finds the entry stored with \xe9.
    ASSERT_TRUE(book->FindByAddress("\xc9VA@PELDA.HU"));
    EXPECT_EQ(book->FindByAddress("anna@pelda.hu"), nullptr);
}

// The first document is gone and the store reopened before the second one reads, so the password
// can come only from the file.
TEST_F(Document, InstallationPasswordKeptSealed) {
    {
        CHuxDoc doc;
        doc.SetInstallationPassword("telep\xedt\xe9s-jelsz\xf3");
        EXPECT_EQ(doc.GetInstallationPassword(), "telep\xedt\xe9s-jelsz\xf3");
    }
    // PlainProfile undoes the scrambling of the file, so the password must be sealed beneath that.
    // The part searched for is plain ASCII and does not depend on how the accented letters are
    // stored.
    EXPECT_EQ(PlainProfile().find("-jelsz"), std::string::npos);
    Restart();
    CHuxDoc doc;
    EXPECT_EQ(doc.GetInstallationPassword(), "telep\xedt\xe9s-jelsz\xf3");
}

} // namespace
