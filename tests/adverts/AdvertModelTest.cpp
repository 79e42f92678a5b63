// Advert files, the advert list and its profile record, the rotation through a set, the view
// slots and the statistics with their mail, read back as a restarted program reads them.
#include <gtest/gtest.h>

#include "adverts/ReklamList.h"
#include "adverts/ReklamSession.h"
#include "adverts/ReklamStat.h"
#include "core/CMemStream.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/ProfileKey.h"
#include "session/MailSender.h"
#include "session/SessionPhases.h"
#include "tests/TestSupport.h"
#include "tests/adverts/AdvertFiles.h"
#include "tests/core/HouseFixture.h"

using advertfx::AdvertFile;
using advertfx::U32;
using testsupport::Hex;

namespace {

DWORD g_now = 1700000000;
DWORD TestClock() {
    return g_now;
}

int g_bannerCalls = 0;
BOOL g_bannerResult = TRUE;

// The program's resources, and a reply form of its own for adverts without one.
struct FormModule : CResourceModule {
    bool FindString(UINT, CString&) const override { return false; }
    bool FindNamed(const char* type, const char* name, std::string& out) const override {
        if (std::string(type) != "KERDOIV" || std::string(name) != "ID_DEFAULT_REKLAM_KERDOIV")
            return false;
        out = "DEFAULT-FORM";
        return true;
    }
} g_formModule;

std::string BlobBytes(DWORD key) {
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(key);
    return blob ? std::string(reinterpret_cast<const char*>(blob->GetData()), blob->GetLength()) : "<none>";
}

void SetBlobBytes(DWORD key, const std::string& bytes) {
    CMemStream blob;
    blob.Write(bytes.data(), (UINT)bytes.size());
    HuxProfile().SetBlob(key, blob);
}

// The document is built only at the first Doc() call and reads its advert list and statistics from
// the profile then, so a test can prepare the profile beforehand. Restart drops the document; the
// next Doc() reads back what was saved, and pointers to records fetched earlier are no longer
// valid.
class AdvertTest : public HouseTest {
protected:
    void SetUp() override {
        HouseTest::SetUp();
        InstallAdvertHooks();
        g_reklamClock = &TestClock;
        g_now = 1700000000;
        g_bannerCalls = 0;
        g_bannerResult = TRUE;
        m_app->OpenLogFile();
        m_app->m_logOn = TRUE;
    }
    void TearDown() override {
        // The document goes while the hooks and the app are still in place. The hooks are cleared
        // only afterwards, so that none of them reaches the next test.
        m_doc.reset();
        g_reklamPictureHooks = ReklamPictureHooks{};
        g_advertHooks = SessionAdvertHooks{};
        CHuxDoc::s_hooks = CHuxDoc::Hooks{};
        CHuxDoc::s_mailFileWriter = nullptr;
        SetResourceModules({&ProgramResources()});
        HouseTest::TearDown();
    }
    CHuxDoc& Doc() {
        if (!m_doc)
            m_doc = std::make_unique<CHuxDoc>();
        return *m_doc;
    }
    void Restart() {
        m_doc.reset();
        HouseTest::Restart();
    }
    std::string Log() {
        // The log is read through its path while still open for writing, so buffered lines must
        // reach the disk first.
        m_app->m_logFile.Flush();
        return testsupport::ReadFile(Path("hux.log"));
    }
    // Takes the id from the caller and does not compare it with the one inside the file; a
    // difference shows only at Load. Returns null when the list is full.
    ReklamRecord* Add(DWORD flags, DWORD id, const std::string& file) {
        return Doc().m_reklamList->AddReceived(flags, id, (const BYTE*)file.data(), (DWORD)file.size());
    }
    std::unique_ptr<CHuxDoc> m_doc;
};

} // namespace

TEST_F(AdvertTest, AnAdvertFileLoadsWithTheStatusItsContentGives) {
    const std::string good = AdvertFile(7, "BANNER", 2, "LARGEPIC", 3, "FORM");
    // The cut files end inside a length field. In the good file the banner length takes bytes 8 to
    // 11, the large length 19 to 22 and the form length 32 to 35, so cutting to 10, 22 and 34
    // bytes leaves two, three and two bytes of them.
    struct Case {
        const char* what;
        std::string file; // empty: no file at all
        int status;
        bool logged;
        bool pictureFails = false;
    } cases[] = {
        {"good", good, 99, false},
        {"FTR banner", AdvertFile(7, "FTR89a", 3), 99, false},
        {"missing", "", 1, true},
        {"wrong version", AdvertFile(7, "B", 2, "L", 2, "", 0x00AD0098), 2, true},
        {"short version", good.substr(0, 3), 2, true},
        {"another id", AdvertFile(8), 7, true},
        {"banner length cut", good.substr(0, 10), 3, false},
        {"large length cut", good.substr(0, 13 + 6 + 3), 4, false},
        {"form length cut", good.substr(0, 18 + 6 + 8 + 2), 5, false},
        {"banner type 4", AdvertFile(7, "B", 4), 6, false},
        {"undecodable banner", good, 6, false, true},
    };
    g_reklamPictureHooks.loadBanner = [](ReklamRecord&, CFile&, BYTE, DWORD) {
        ++g_bannerCalls;
        return g_bannerResult;
    };
    CReklamList& list = *Doc().m_reklamList;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list.Clear();
        ReklamRecord* r = list.NewRecord(0x21, 7, 42);
        // The cases all use file number 42, so a file left by the case before would turn "missing"
        // into a found one.
        r->RemoveFile();
        if (!c.file.empty()) {
            ASSERT_TRUE(r->Save((const BYTE*)c.file.data(), (DWORD)c.file.size()));
        }
        g_bannerResult = !c.pictureFails;
        size_t logBefore = Log().size();
        r->Load();
        EXPECT_EQ(c.status, r->GetStatus());
        EXPECT_EQ(c.status != 99, r->m_bannerFailed != 0);
        // Load adds 0x40 to the flags and puts the status into the bits from 8 up, with success
        // stored as 0. Status 7 gives 0x21 | 0x40 | 0x700 = 0x761, and a good file gives 0x61.
        EXPECT_EQ(0x21u | 0x40u | ((DWORD)(c.status == 99 ? 0 : c.status) << 8), r->m_flags);
        EXPECT_EQ(c.logged, Log().size() > logBefore) << Log().substr(logBefore);
    }
    // The offsets of the good file's parts.
    list.Clear();
    ReklamRecord* r = list.NewRecord(0x21, 7, 42);
    ASSERT_TRUE(r->Save((const BYTE*)good.data(), (DWORD)good.size()));
    r->Load();
    // Eight bytes of version and id, five of banner length and type, six of banner and five of
    // large length and type make 24. The form follows after eight picture bytes and its own
    // four-byte length, at 36.
    EXPECT_EQ(6u + 18, r->m_largeOffset);
    EXPECT_EQ(6u + 8 + 22, r->m_formOffset);
    EXPECT_EQ(2, r->m_bannerType);
    EXPECT_EQ(3, r->m_largeType);
    EXPECT_EQ(4u, r->m_formLength);
    ASSERT_TRUE(r->LoadReplyForm());
    EXPECT_EQ("FORM", std::string(r->m_replyForm.begin(), r->m_replyForm.end()));
    EXPECT_NE(std::string::npos, Log().find("ERROR: unable to open 'reklam' file:huxa0042.dat!\r\n"));
    EXPECT_NE(std::string::npos,
              Log().find("ERROR: version info mismatch in 'reklam' file:huxa0042.dat!\r\n"));
    EXPECT_NE(std::string::npos, Log().find("ERROR: reklam id mismatch in 'reklam' file:huxa0042.dat!\r\n"));
}

TEST_F(AdvertTest, AnAdvertWithoutItsOwnFormAnswersWithTheDefaultReplyForm) {
    CReklamList& list = *Doc().m_reklamList;
    ReklamRecord* r = Add(0x01, 9, AdvertFile(9));
    ASSERT_NE(nullptr, r);
    r->Load();
    SetResourceModules({});
    EXPECT_FALSE(r->LoadReplyForm()) << "no default form among the resources";
    EXPECT_NE(std::string::npos, Log().find("ERROR: unable to read r-form from resource!\r\n"));
    SetResourceModules({&g_formModule, &ProgramResources()});
    ASSERT_TRUE(r->LoadReplyForm());
    EXPECT_TRUE(r->m_replyFormFromResource);
    EXPECT_EQ("DEFAULT-FORM", std::string(r->m_replyForm.begin(), r->m_replyForm.end()));
    // A form length beyond the file's end reads nothing.
    std::string cut = AdvertFile(10, "B", 2, "L", 2, "FORMFORM");
    // The length field still says 8 while only "FORMF" is left. The form has to stay empty and not
    // hold the five bytes that could be read.
    cut.resize(cut.size() - 3);
    ReklamRecord* s = Add(0x01, 10, cut);
    s->Load();
    EXPECT_FALSE(s->LoadReplyForm());
    EXPECT_TRUE(s->m_replyForm.empty());
    EXPECT_NE(std::string::npos, Log().find("ERROR while reading adv-form!"));
    (void)list;
}

TEST_F(AdvertTest, TheListRecordHoldsFlagsIdsAndFileNumbersAndAFailedAdvertIsTriedAgainAfterARestart) {
    ReklamRecord* good = Add(0x21, 500, AdvertFile(500));
    ReklamRecord* bad = Add(0x02, 501, AdvertFile(999));
    ReklamRecord* unseen = Add(0x04, 502, AdvertFile(502));
    ASSERT_TRUE(good && bad && unseen);
    good->Load();
    bad->Load();
    EXPECT_EQ(99, good->GetStatus());
    EXPECT_EQ(7, bad->GetStatus());
    EXPECT_EQ(CString("500,501"), Doc().m_reklamList->GetCheckedIds());
    // Copied before the restart because the records end with the document. The list draws the
    // numbers itself, so the test asks only that neighbours differ and then uses whatever was
    // drawn.
    const DWORD files[3] = {good->m_fileNumber, bad->m_fileNumber, unseen->m_fileNumber};
    EXPECT_NE(files[0], files[1]);
    EXPECT_NE(files[1], files[2]);
    // The record is a magic number, the count and nine bytes per advert: flags, id, file number.
    // The good advert's 0x21 has become 0x61, but the failed one is written as plain 0x02, without
    // 0x40 or status 7, which is what lets it be tried again.
    EXPECT_EQ(Hex(U32(0x0AD50100) + U32(3) + "\x61" + U32(500) + U32(files[0]) + "\x02" + U32(501) +
                  U32(files[1]) + "\x04" + U32(502) + U32(files[2])),
              Hex(BlobBytes(ProfileKey::AdvertList)));
    EXPECT_NE(std::string::npos, Log().find("Reklam added: id=500 fid=" + std::to_string(files[0]) +
                                            " len=" + std::to_string(AdvertFile(500).size()) + "\r\n"));

    Restart();
    CReklamList& list = *Doc().m_reklamList;
    ASSERT_EQ(3, list.GetCount());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(500u + i, list.GetAt(i)->m_advertId);
        EXPECT_EQ(files[i], list.GetAt(i)->m_fileNumber);
        EXPECT_EQ(CString(ReklamFileName(files[i])), list.GetAt(i)->m_fileName);
    }
    EXPECT_EQ(99, list.Find(500)->GetStatus());
    EXPECT_EQ(0, list.Find(501)->GetStatus()) << "not reported as loaded";
    EXPECT_EQ(CString("500"), list.GetCheckedIds());
}

TEST_F(AdvertTest, AListRecordThatCannotBeTrustedIsIgnoredAndDroppedEntriesAreSkipped) {
    auto entry = [](BYTE flags, DWORD id, DWORD file) {
        return std::string(1, (char)flags) + U32(id) + U32(file);
    };
    // Flags of 0xFF mark a dropped entry, which is skipped without harm to the entries after it.
    // Other damage discards the record as a whole: with a count of 2 and data for one, even the
    // complete first entry is not taken.
    struct Case {
        const char* what;
        std::string blob;
        std::vector<DWORD> ids;
    } cases[] = {
        {"two", U32(0x0AD50100) + U32(2) + entry(1, 10, 1) + entry(2, 11, 2), {10, 11}},
        {"a dropped entry", U32(0x0AD50100) + U32(2) + entry(0xFF, 10, 1) + entry(2, 11, 2), {11}},
        {"wrong magic", U32(0x0AD50101) + U32(1) + entry(1, 10, 1), {}},
        {"count beyond 1000", U32(0x0AD50100) + U32(1001) + entry(1, 10, 1), {}},
        {"data end early", U32(0x0AD50100) + U32(2) + entry(1, 10, 1), {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old document has to go before the blob is written, so that it cannot save its own
        // list over it; the next Doc() reads the planted record.
        m_doc.reset();
        SetBlobBytes(ProfileKey::AdvertList, c.blob);
        CReklamList& list = *Doc().m_reklamList;
        std::vector<DWORD> ids;
        for (int i = 0; i < list.GetCount(); ++i)
            ids.push_back(list.GetAt(i)->m_advertId);
        EXPECT_EQ(c.ids, ids);
    }
}

TEST_F(AdvertTest, AFullListTakesNoMoreAndEveryAdvertGetsAFileNumberOfItsOwn) {
    CReklamList& list = *Doc().m_reklamList;
    for (DWORD i = 0; i < (DWORD)kMaxReklams - 1; ++i)
        list.NewRecord(1, i, i);
    std::string file = AdvertFile(5000);
    ReklamRecord* last = Add(1, 5000, file);
    ASSERT_NE(nullptr, last);
    EXPECT_GE(last->m_fileNumber, (DWORD)kMaxReklams - 1) << "numbers in use are not drawn again";
    EXPECT_EQ(file, testsupport::ReadFile(last->GetPath().str()));
    EXPECT_EQ(nullptr, Add(1, 5001, AdvertFile(5001)));
    EXPECT_EQ(kMaxReklams, list.GetCount());
    Restart();
    EXPECT_EQ(kMaxReklams, Doc().m_reklamList->GetCount()) << "a full list still loads";
}

TEST_F(AdvertTest, RotationKeepsTwoAdvertsReadyAndSurvivesADeletion) {
    CHuxDoc& doc = Doc();
    for (DWORD id : {1u, 2u, 3u})
        ASSERT_NE(nullptr, Add(0x20, id, AdvertFile(id)));
    CReklamList& list = *doc.m_reklamList;
    auto loaded = [&] {
        std::string s;
        for (int i = 0; i < list.GetCount(); ++i)
            s += list.GetAt(i)->IsLoaded() ? '1' : '0';
        return s;
    };
    list.GetForFlat(5, doc.m_houseAdverts);
    doc.m_currentAdverts = &doc.m_houseAdverts;
    doc.m_houseAdverts.FindCurrent();
    ASSERT_EQ(list.Find(1), doc.GetCurrentReklam());
    EXPECT_EQ("110", loaded());
    // Forward from 1, advert 2 becomes current and 3 is loaded as its successor, while 1 is freed.
    // The next step makes 3 current with 1 as successor after wrapping round, hence "101"; the
    // step back gives 2 and 3 again.
    EXPECT_EQ(list.Find(2), doc.GetNextReklam(TRUE));
    EXPECT_EQ("011", loaded()) << "the outgoing advert is freed, the new next one loaded";
    EXPECT_EQ(list.Find(3), doc.GetNextReklam(TRUE));
    EXPECT_EQ("101", loaded());
    EXPECT_EQ(list.Find(2), doc.GetNextReklam(FALSE));
    EXPECT_EQ("011", loaded());
    EXPECT_EQ(2u, doc.m_houseAdverts.m_currentId);
    // While the large picture is decoded the banner stays.
    doc.m_reklamDecoding = 1;
    EXPECT_EQ(list.Find(2), doc.GetNextReklam(TRUE));
    EXPECT_NE(std::string::npos, Log().find("loading - GetNextReklam() refused!\n"));
    doc.m_reklamDecoding = 0;
    // An advert deleted under the set leaves nothing stale behind.
    ASSERT_TRUE(list.Delete(2));
    EXPECT_EQ(nullptr, doc.GetCurrentReklam());
    EXPECT_EQ(list.Find(3), doc.GetNextReklam(TRUE));
    doc.ReleaseReklamSlot(0);

    // A set of two keeps both loaded; a set of one does not rotate.
    list.Clear();
    for (DWORD id : {7u, 8u})
        Add(0x20, id, AdvertFile(id));
    list.GetForFlat(5, doc.m_houseAdverts);
    doc.m_houseAdverts.FindCurrent();
    doc.GetCurrentReklam();
    EXPECT_EQ("11", loaded());
    // With two adverts the outgoing one is also the next, so it must not be freed on the way.
    EXPECT_EQ(list.Find(8), doc.GetNextReklam(TRUE));
    EXPECT_EQ(list.Find(7), doc.GetNextReklam(TRUE));
    EXPECT_EQ("11", loaded());
    list.Delete(8);
    list.GetForFlat(5, doc.m_houseAdverts);
    doc.m_houseAdverts.FindCurrent();
    EXPECT_EQ(list.Find(7), doc.GetNextReklam(TRUE));
    EXPECT_EQ(list.Find(7), doc.GetNextReklam(FALSE));
    // Once a transfer changed the list, nothing shows until the next start.
    doc.m_reklamListChanged = 1;
    EXPECT_EQ(nullptr, doc.GetCurrentReklam());
    EXPECT_EQ(nullptr, doc.GetNextReklam(TRUE));
}

TEST_F(AdvertTest, SlotsCountSecondsAndShowingsPerAdvertAndUser) {
    CHuxDoc& doc = Doc();
    UserSlot& flat = doc.m_flats[1];
    flat.m_occupied = 1;
    flat.m_userId = 4242;
    for (DWORD id : {11u, 12u})
        Add(0x02, id, AdvertFile(id));
    CReklamList& list = *doc.m_reklamList;
    list.GetForFlat(1, flat.m_adverts);
    doc.m_currentAdverts = &flat.m_adverts;
    flat.m_adverts.FindCurrent();
    doc.GetCurrentReklam();
    // A banner screen shows advert 11 for 30 s, then the rotation moves on to 12.
    doc.LockReklamSlot(0);
    g_now += 30;
    // The step happens while slot 0 is locked: it books the 30 seconds to advert 11 and starts the
    // slot's time again for 12.
    EXPECT_EQ(list.Find(12), doc.GetNextReklam(TRUE));
    // The advert screen opens over it for 5 s while the banner slot stays locked twice over.
    doc.LockReklamSlot(1);
    doc.LockReklamSlot(0);
    g_now += 5;
    doc.ReleaseReklamSlot(1);
    // This only undoes the second lock, so slot 0 keeps running. The last release books 5 + 10 =
    // 15 seconds.
    doc.ReleaseReklamSlot(0);
    g_now += 10;
    doc.ReleaseReklamSlot(0);
    // A clock set back gives no time at all.
    doc.LockReklamSlot(0);
    g_now -= 100;
    doc.ReleaseReklamSlot(0);
    ReklamStatList& stats = *doc.m_reklamStats;
    ASSERT_EQ(2, stats.GetCount());
    auto words = [](const ReklamStatRecord& r) { return std::vector<DWORD>(r.m_words, r.m_words + 6); };
    // Words 0 and 1 are the advert and the user, word 2 the seconds of slot 0 and word 3 those of
    // slot 1. Word 4 counts the showing in slot 1, so advert 11, seen only in slot 0, has 0 there.
    EXPECT_EQ((std::vector<DWORD>{11, 4242, 30, 0, 0, 0}), words(stats.GetAt(0)));
    EXPECT_EQ((std::vector<DWORD>{12, 4242, 15, 5, 1, 0}), words(stats.GetAt(1)));
    // The record keeps the words in the order 0, 1, 4, 2, 5, 3.
    stats.m_lastMail = g_now;
    // The mail time is now because building a document mails and empties statistics that are due;
    // with an old time the records would be gone after the restart.
    stats.Save();
    // By that order advert 12's words 12, 4242, 15, 5, 1, 0 are written as 12, 4242, 1, 15, 0, 5.
    // In front stand a magic number, the time of the last mail and the count.
    EXPECT_EQ(Hex(U32(0x02CFAB1E) + U32(g_now) + U32(2) + U32(11) + U32(4242) + U32(0) + U32(30) + U32(0) +
                  U32(0) + U32(12) + U32(4242) + U32(1) + U32(15) + U32(0) + U32(5)),
              Hex(BlobBytes(ProfileKey::AdvertStatistics)));
    Restart();
    ReklamStatList& again = *Doc().m_reklamStats;
    EXPECT_EQ(g_now, again.m_lastMail);
    ASSERT_EQ(2, again.GetCount());
    EXPECT_EQ((std::vector<DWORD>{12, 4242, 15, 5, 1, 0}), words(again.GetAt(1)));
}

TEST_F(AdvertTest, TheStatisticsGoAsAMailEveryThreeDaysAndAClockSetBackSendsThemToo) {
    struct Case {
        const char* what;
        LONGLONG age; // seconds since the last mail
        bool withStatistics;
        bool mailed;
    } cases[] = {
        {"three days", 259200, true, false},
        {"three days and a second", 259201, true, true},
        {"clock set back", -1, true, true},
        {"nothing to tell", 400000, false, false},
    };
    const DWORD last = 1700000000;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_doc.reset();
        DeleteFile(Path("hux_sysb.dat").c_str());
        ReklamStatList stats;
        stats.m_lastMail = last;
        if (c.withStatistics) {
            stats.AddEvent(31, 0, 4, 1);
            stats.AddShowing(31, 0, 60, 9);
            stats.AddEvent(32, 4242, 2, 0);
        }
        // Saved by a list that has no document. The check for a due mail runs when Doc() builds
        // one, so the profile, the clock and the installation number have to be ready before that
        // call.
        stats.Save();
        g_now = (DWORD)(last + c.age);
        HuxProfile().SetInt(ProfileKey::InstallationNumber, 4711);
        CHuxDoc& doc = Doc();
        // Three days are 3 * 86400 = 259200 seconds, and that age is not yet due; 259201 is. A
        // negative age means the clock was set back past the last mail and counts as due too.
        bool due = c.age > 259200 || c.age < 0;
        EXPECT_EQ(due ? g_now : last, doc.m_reklamStats->m_lastMail);
        EXPECT_EQ(due ? 0 : (c.withStatistics ? 2 : 0), doc.m_reklamStats->GetCount());
        CHuxFolder* folder = doc.GetSystemFolder();
        folder->LoadMBox(0);
        ASSERT_EQ(c.mailed ? 1 : 0, folder->GetCount());
        if (!c.mailed) {
            doc.CloseSystemFolder();
            continue;
        }
        MailRecord* mail = folder->GetMail(0);
        folder->LoadBody(mail);
        EXPECT_EQ(kMailPosted, mail->GetKind());
        // The mail as it leaves, read by Python's email package.
        CHuxDoc* sender = &doc;
        // The writer is static and keeps a pointer to this case's document, so it is set anew for
        // each document that exports and cleared in TearDown.
        CHuxDoc::s_mailFileWriter = [sender](MailRecord& m, CLineFile& f, CRecipientList& s,
                                             CRecipientList& r) {
            CMailSender writer(sender);
            return writer.WriteMailToFile(m, f, s, r);
        };
        CLineFile file;
        ASSERT_TRUE(file.Open(Path("stat.mbox").c_str(), CFile::modeCreate | CFile::modeWrite));
        ASSERT_EQ(0, doc.ExportMail(*mail, file, TRUE));
        file.Close();
        doc.CloseSystemFolder();
        int status = 0;
        std::string out = testsupport::RunCommand(
            "python3 -c \"import mailbox\nm = mailbox.mbox('" + Path("stat.mbox") +
                "')[0]\nprint(m['From'], m['To'], m['Subject'], sep='|')\nprint(repr(m.get_payload()))\"",
            status);
        ASSERT_EQ(0, status) << out;
        // The body starts with the installation number, then has one line per record. AddEvent's 4
        // and 1 and AddShowing's 60 and 9 come out interleaved as 4 60 1 9; advert 32 had no
        // showing and gets zeros after its 2.
        EXPECT_EQ(
            "reklamstat|reklamstat|Statistics v1.0\n'4711\\r\\n31 0 4 60 1 9\\r\\n32 4242 2 0 0 0\\r\\n'\n",
            out);
    }
}

TEST_F(AdvertTest, TheLargePictureIsDecodedStepByStepAndEveryEndGivesTheFileBack) {
    // Static, because the hooks capture nothing and still have to reach these values; they are
    // therefore set by hand at the start.
    static int steps, fallbacks, ftrs;
    static BOOL starts;
    steps = fallbacks = ftrs = 0;
    starts = TRUE;
    g_reklamPictureHooks.beginLargeJpeg = [](ReklamRecord&, CFile& file, DWORD length, int& total) -> BOOL {
        // The decoder starts at the large picture, with its length.
        char head[5] = {};
        file.Read(head, 5);
        total = 102;
        return starts && std::string(head, 5) == "LARGE" && length == 5;
    };
    g_reklamPictureHooks.stepLargeJpeg = [](ReklamRecord&, int& done) -> BOOL {
        done = 51 * ++steps;
        return done < 102;
    };
    g_reklamPictureHooks.useFallbackLarge = [](ReklamRecord&) { ++fallbacks; };
    g_reklamPictureHooks.loadLargeFtr = [](ReklamRecord&) -> BOOL {
        ++ftrs;
        return TRUE;
    };
    ReklamRecord* jpeg = Add(0x01, 1, AdvertFile(1, "BANNER", 2, "LARGE", 2));
    jpeg->Load();
    ASSERT_TRUE(jpeg->DecodeJpeg());
    EXPECT_EQ(102, jpeg->m_linesTotal);
    EXPECT_TRUE(jpeg->DecodeStep());
    EXPECT_NE(nullptr, jpeg->m_openFile);
    EXPECT_FALSE(jpeg->DecodeStep());
    EXPECT_EQ(102, jpeg->m_linesDone);
    EXPECT_EQ(nullptr, jpeg->m_openFile);
    // A decoder that refuses to start must leave the fallback picture in use, an error in the log
    // and no open file.
    starts = FALSE;
    EXPECT_FALSE(jpeg->DecodeJpeg());
    EXPECT_EQ(1, fallbacks);
    EXPECT_EQ(nullptr, jpeg->m_openFile);
    EXPECT_NE(std::string::npos, Log().find("ERROR while decompressing JPEG file!"));
    ReklamRecord* ftr = Add(0x01, 2, AdvertFile(2, "BANNER", 2, "FTR89a", 3));
    ftr->Load();
    // FALSE here means that no steps are left, not that the picture failed: loadLargeFtr has
    // already run and reported success.
    EXPECT_FALSE(ftr->DecodeJpeg()) << "an FTR picture is decoded at once";
    EXPECT_EQ(1, ftrs);
}
