/*
 * Drives CHuxFolder through loading, appending, deleting, rewriting and compacting, and checks
 * each step both on the raw bytes and by loading the file again. Files come either from the
 * program itself or from hand-built records, so reader and writer are tested apart. A mail is
 * written first and added to the list afterwards; from then on the folder owns it. Many tests free
 * the folder before they look at the file or open a second one, because freeing it ends its work
 * on the file.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "FolderFixture.h"
#include "core/HuxFolder.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"

using namespace folderfx;

namespace {

const DWORD kUserKey = 0x00012345; // a flat's user id

// Windows-1250 bytes, as the program holds Hungarian text.
CString W(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

// Each test gets a directory of its own, so files left by one cannot reach another. Folders are
// locals of the tests and die before the members here, so a box shown while a folder is freed
// still finds m_boxes alive.
class FolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_dir = TempDir("folder");
        m_path = m_dir + "Folder13.dat";
    }
    // Only names the file and its key and reads nothing yet. Tests that load in steps, or append
    // to a folder not loaded, start from here instead of from Loaded.
    std::unique_ptr<CHuxFolder> Open(DWORD key = kUserKey, const std::string& path = "") {
        auto f = std::make_unique<CHuxFolder>();
        f->m_path = (path.empty() ? m_path : path).c_str();
        f->SetKey(key);
        f->m_folderNumber = 3;
        return f;
    }
    // A result of 0 does not mean that the file was whole: damaged files, a missing file and even
    // a directory in its place come through here too. What went wrong shows in the mail count and
    // in m_boxes.
    std::unique_ptr<CHuxFolder> Loaded(DWORD key = kUserKey) {
        auto f = Open(key);
        EXPECT_EQ(f->LoadMBox(0), 0);
        return f;
    }
    // The deleted-bytes word is written as given and is not worked out from the flags of the
    // mails, so a test that marks records deleted must pass a fitting sum itself.
    void WriteFile(const std::vector<RawMail>& mails, uint32_t deleted = 0, DWORD key = kUserKey) {
        Bytes b = FileHead(deleted);
        for (auto& m : mails) {
            Bytes r = Record(m);
            b.insert(b.end(), r.begin(), r.end());
        }
        WriteScrambled(m_path, b, key);
    }
    long FileSize() {
        struct stat st;
        return stat(m_path.c_str(), &st) == 0 ? (long)st.st_size : -1;
    }
    MessageCatcher m_boxes;
    std::string m_dir, m_path;
};

// The caller owns the mail until AddMail hands it to a folder; after a failed WriteMail the test
// must delete it. The recipient text has two lines on purpose, since the program keeps the length
// of the first one apart.
MailRecord* NewMail(const char* subject, const char* body, MailKind kind = kMailNew) {
    auto* m = new MailRecord;
    m->m_from = W("Kovács Árpád <arpad@example.hu>");
    m->m_to = W("Szőke Tünde <tunde@example.hu>\r\n(cc: Öcsi <ocsi@example.hu>)");
    m->m_subject = subject;
    m->m_body = body;
    m->SetKind(kind);
    // The body is set here and has no copy in a file yet, so the mail must count as loaded.
    m->m_state = MailState::kBodyLoaded;
    m->m_date.Parse("Thu, 4 May 2000 10:20:30 +0100");
    m->m_date.Normalize();
    return m;
}

TEST_F(FolderTest, NewFolderFileIsItsHeadAlone) {
    auto f = Loaded();
    EXPECT_EQ(f->GetCount(), 0);
    f.reset();
    EXPECT_EQ(ReadPlain(m_path, kUserKey), FileHead(0));
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    // The mask drops the file type bits. What is left must be read and write for the owner and
    // nothing for anyone else.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(FolderTest, RoundTripKeepsEveryFieldAndTheByteLayout) {
    auto f = Loaded();
    MailRecord* a = NewMail(W("Árvíztűrő tükörfúrógép"), W("Első sor\r\nŐszi ünnep: ő, ű, Ő, Ű.\r\n"));
    a->m_cc = "cc@example.hu";
    a->m_bcc = "titkos@example.hu";
    a->m_replyTo = "valasz@example.hu";
    a->m_channel = W("hírek");
    a->m_sendError = W("Nem kézbesíthető");
    a->m_icon = 3;
    a->m_color = (int)RGB(10, 20, 30);
    a->m_copyDrawer = 9;
    a->m_flags |= MailFlags::kBulletin | MailFlags::kUnfiltered;
    MailRecord* b = NewMail("Csatolt", "", kMailPosted);
    b->m_flags |= MailFlags::kParts;
    b->m_parts = new CAttachmentList;
    auto* p1 = new AttachmentRecord;
    p1->m_partFlags = AttachmentRecord::kTextPart;
    p1->m_fileName = "level.txt";
    // The size is in Windows-1250 bytes, where É is one byte: 11 for this text, against 12 in
    // UTF-8.
    p1->SetData(W("Kedves Éva!"), 11);
    auto* p2 = new AttachmentRecord;
    p2->m_fileName = W("kép.jpg");
    p2->m_description = W("Nyaralás");
    // The length is given because the data holds a NUL, at which a plain literal would end after
    // two bytes.
    std::string binary("\xFF\xD8\x00\x01\x02", 5);
    p2->SetData(binary.data(), (DWORD)binary.size());
    b->m_parts->AddTail(p1);
    b->m_parts->AddTail(p2);
    ASSERT_TRUE(f->WriteMail(a));
    f->AddMail(a);
    ASSERT_TRUE(f->WriteMail(b));
    f->AddMail(b);
    EXPECT_EQ(a->m_fileOffset, 8);
    // m_recordLength leaves out the 12-byte record head, just like the length word on disk, so the
    // head is added here.
    EXPECT_EQ(b->m_fileOffset, 8 + 12 + a->m_recordLength);
    // The texts are copied out now because freeing the folder below frees both mails.
    struct {
        std::string from, to, subject, sendError, cc, bcc, replyTo, channel;
    } want = {a->m_from.str(), a->m_to.str(),  a->m_subject.str(), a->m_sendError.str(),
              a->m_cc.str(),   a->m_bcc.str(), a->m_replyTo.str(), a->m_channel.str()};
    f.reset(); // the folder owns and frees its mails

    // The layout, read by hand.
    Bytes raw = ReadPlain(m_path, kUserKey);
    ASSERT_GE(raw.size(), 20u);
    EXPECT_EQ(GetU32(raw, 0), 0x010FAB1Eu);
    EXPECT_EQ(GetU32(raw, 4), 0u);
    size_t at = 8;
    uint32_t L = GetU32(raw, at), H = GetU32(raw, at + 4);
    // The kind is stored one bit up, which leaves bit 0 for the deleted mark. The two other bits
    // are the bulletin and unfiltered flags set above.
    EXPECT_EQ(GetU32(raw, at + 8), (uint32_t)(kMailNew << 1) | 0x200 | 0x400);
    CString from = W("Kovács Árpád <arpad@example.hu>");
    std::string header((const char*)raw.data() + at + 12, H);
    // c_str() cuts the header part at its first NUL, which leaves just the first text, the sender.
    EXPECT_EQ(std::string(header.c_str()), std::string(CString(from).c_str()));
    // 22 is the four NULs of the texts before the date plus the 18 bytes of the date. Going back
    // 18 gives the start of the date, and the sixth two-byte field lies 10 bytes into it.
    size_t drawerAt = 22 + want.from.size() + want.to.size() + want.subject.size() + want.sendError.size();
    EXPECT_EQ(GetU16(raw, at + 12 + drawerAt), 9);
    EXPECT_EQ(GetU16(raw, at + 12 + drawerAt - 18 + 10), 2000); // the year, sixth date field
    // The header part ends in six fixed bytes, so these fields are found from its end whatever the
    // lengths of the texts: icon at H - 6, colour mark at H - 5, colour at H - 4.
    EXPECT_EQ(raw[at + 12 + H - 6], 4);                         // icon + 1
    EXPECT_EQ(raw[at + 12 + H - 5], 1);                         // colour set
    EXPECT_EQ(GetU32(raw, at + 12 + H - 4), (uint32_t)RGB(10, 20, 30));
    // 34 is eight NULs, 18 date bytes, 2 for the drawer, 2 for icon and colour mark and 4 for the
    // colour.
    EXPECT_EQ(H,
              (uint32_t)(want.from.size() + want.to.size() + want.subject.size() + want.sendError.size() +
                         want.cc.size() + want.bcc.size() + want.replyTo.size() + want.channel.size() + 34));
    std::string body((const char*)raw.data() + at + 12 + H, L - H);
    EXPECT_EQ(body, W("Első sor\r\nŐszi ünnep: ő, ű, Ő, Ű.\r\n"));
    at += 12 + L;
    uint32_t L2 = GetU32(raw, at), H2 = GetU32(raw, at + 4);
    // The second record must end exactly where the file does, so nothing is written after it.
    EXPECT_EQ(at + 12 + L2, raw.size());
    size_t c = at + 12 + H2;
    EXPECT_EQ(GetU32(raw, c), 2u);                           // part count
    EXPECT_EQ(GetU32(raw, c + 4), 11u);                      // size
    EXPECT_EQ(GetU16(raw, c + 8), 1);                        // text part
    EXPECT_EQ(GetU16(raw, c + 10), strlen("level.txt") + 2); // name + description + 2 NULs

    // And through the program again.
    auto g = Loaded();
    ASSERT_EQ(g->GetCount(), 2);
    MailRecord* ra = g->GetMail(0);
    EXPECT_EQ(ra->m_from.str(), want.from);
    EXPECT_EQ(ra->m_to.str(), want.to);
    // The length covers the first recipient line only, without its line end; the cc line after it
    // does not count.
    EXPECT_EQ(ra->m_toLineLength, strlen(W("Szőke Tünde <tunde@example.hu>")));
    EXPECT_EQ(ra->m_subject.str(), want.subject);
    EXPECT_EQ(ra->m_sendError.str(), want.sendError);
    EXPECT_EQ(ra->m_cc.str(), want.cc);
    EXPECT_EQ(ra->m_bcc.str(), want.bcc);
    EXPECT_EQ(ra->m_replyTo.str(), want.replyTo);
    EXPECT_EQ(ra->m_channel.str(), want.channel);
    EXPECT_EQ(ra->m_icon, 3);
    EXPECT_EQ(ra->m_color, (int)RGB(10, 20, 30));
    EXPECT_EQ(ra->m_copyDrawer, 9);
    EXPECT_EQ(ra->m_flags, (DWORD)0x600);
    // The pointer leads into the record itself: to the sender for a new mail, to the recipient for
    // the posted one below.
    EXPECT_EQ(ra->m_displayAddress, &ra->m_from);
    EXPECT_STREQ(ra->m_date.Format(), "2000.05.04. 10:20:30 +1h");
    // Months stay below 13 and days below 32, so the packed value grows with the date: (26000 + 5)
    // * 32 + 4 = 832164.
    EXPECT_EQ(ra->m_date.m_packedDay, (DWORD)((2000 * 13 + 5) * 32 + 4));
    // The seconds are counted in universal time: 10:20:30 at +1h is 09:20:30, or 33630. The text
    // above still shows the local time.
    EXPECT_EQ(ra->m_date.m_daySeconds, (DWORD)(9 * 3600 + 20 * 60 + 30));
    // Loading a folder reads the headers only; a body comes in through LoadBody or SelectMail.
    EXPECT_FALSE(ra->IsBodyLoaded());
    ASSERT_TRUE(g->LoadBody(ra));
    EXPECT_EQ(ra->m_body, W("Első sor\r\nŐszi ünnep: ő, ű, Ő, Ű.\r\n"));
    MailRecord* rb = g->GetMail(1);
    EXPECT_EQ(rb->m_displayAddress, &rb->m_to);
    g->SelectMail(1);
    ASSERT_NE(rb->m_parts, nullptr);
    ASSERT_EQ(rb->m_parts->GetCount(), 2);
    AttachmentRecord* q = rb->m_parts->GetTail();
    EXPECT_EQ(q->m_fileName, W("kép.jpg"));
    EXPECT_EQ(q->m_description, W("Nyaralás"));
    EXPECT_EQ(std::string((const char*)q->m_data, q->m_size), binary);
    // For a mail with parts the body is the data of its text part. Selecting -1 below drops the
    // body and the parts again.
    EXPECT_EQ(rb->m_body, W("Kedves Éva!"));
    g->SelectMail(-1);
    EXPECT_FALSE(rb->IsBodyLoaded());
    EXPECT_EQ(rb->m_parts, nullptr);
    EXPECT_EQ(m_boxes.Total(), 0u);
}

TEST_F(FolderTest, EachRoleReadsOnlyUnderItsOwnKey) {
    // Written as the wall newspaper, read as a flat's folder: the head is wrong, so the file is
    // set aside whole, the user is told, and the folder starts empty.
    WriteFile({RawMail(), RawMail()}, 0, kWallNewspaperKey);
    // Key 0 leaves the stored bytes as they are, so the copy can be compared byte for byte
    // whichever key the file was written with.
    Bytes before = ReadPlain(m_path, 0);
    auto f = Loaded(kUserKey);
    EXPECT_EQ(f->GetCount(), 0);
    EXPECT_EQ(m_boxes.Count(34103), 1);
    EXPECT_EQ(ReadPlain(m_path + ".damaged", 0), before);
    EXPECT_EQ(ReadPlain(m_path, kUserKey), FileHead(0));
    f.reset();
    // The copy set aside reads again under the key it was written with.
    auto g = Open(kWallNewspaperKey, m_path + ".damaged");
    g->LoadMBox(0);
    EXPECT_EQ(g->GetCount(), 2);
    // With equal keys the file would have opened normally, and the test would say nothing about
    // roles.
    EXPECT_NE(kWallNewspaperKey, kUserKey);
}

TEST_F(FolderTest, OpenFailureOtherThanMissingNeverRecreatesTheFile) {
    ASSERT_EQ(mkdir(m_path.c_str(), 0700), 0); // opening a folder as a file fails, not as "missing"
    auto f = Loaded();
    EXPECT_EQ(f->GetCount(), 0);
    MailRecord* m = NewMail("x", "y");
    EXPECT_FALSE(f->WriteMail(m));
    EXPECT_EQ(m->m_fileOffset, -1);
    EXPECT_EQ(m_boxes.Count(34104), 1);
    // The failed write did not pass the mail on, so it still belongs to the test.
    delete m;
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
}

TEST_F(FolderTest, DamagedFilesAreReadUpToTheirLastGoodRecord) {
    struct Case {
        const char* what;
        std::function<void(Bytes&, size_t lastStart)> damage;
        int expectMails;
        bool reported;
        bool cut; // the file then ends after the good records
    };
    // The offsets are those of the last record's head: s is the length word, s + 4 the header
    // length. FF FF 0F makes the length 0x0FFFFF, or 1048575; F0 0F makes the header length 4080;
    // 0x80 in the top byte sets the sign bit. A rest of 5 bytes is too short for a head and is
    // passed over without a message.
    const Case cases[] = {
        {"length past the end", [](Bytes& b, size_t s) { b[s] = 0xFF, b[s + 1] = 0xFF, b[s + 2] = 0x0F; }, 2,
         true, true},
        {"truncated record", [](Bytes& b, size_t) { b.resize(b.size() - 3); }, 2, true, true},
        {"header longer than the record", [](Bytes& b, size_t s) { b[s + 4] = 0xF0, b[s + 5] = 0x0F; }, 2,
         true, true},
        {"negative length", [](Bytes& b, size_t s) { b[s + 3] = 0x80; }, 2, true, true},
        {"head cut short", [](Bytes& b, size_t s) { b.resize(s + 5); }, 2, false, false},
        {"garbage after the records", [](Bytes& b, size_t) { b.insert(b.end(), 40, 0xEE); }, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.Clear();
        Bytes b = FileHead();
        size_t last = 0;
        for (int i = 0; i < 3; ++i) {
            RawMail m;
            m.subject = "Levél " + std::to_string(i);
            last = b.size();
            Bytes r = Record(m);
            b.insert(b.end(), r.begin(), r.end());
        }
        c.damage(b, last);
        // Only the garbage case keeps all three mails, and its good part ends before the 40 added
        // bytes. In the others it ends where the last record began.
        size_t goodEnd = c.expectMails == 3 ? b.size() - 40 : last;
        WriteScrambled(m_path, b, kUserKey);
        auto f = Loaded();
        ASSERT_EQ(f->GetCount(), c.expectMails);
        EXPECT_EQ(f->GetMail(1)->m_subject, "Levél 1");
        EXPECT_EQ(m_boxes.Count(34103), c.reported ? 1 : 0);
        if (c.cut) {
            EXPECT_EQ(FileSize(), (long)goodEnd);
            EXPECT_EQ(ReadPlain(m_path + ".damaged", kUserKey), b) << "a copy is kept before the cut";
            // Left in place, this copy would already hold the name when the next case looks for
            // its own.
            std::remove((m_path + ".damaged").c_str());
        }
        // Appends follow the last good record and read back.
        MailRecord* n = NewMail("Új", "új levél");
        ASSERT_TRUE(f->WriteMail(n));
        f->AddMail(n);
        // This holds for the short head too: the file was not cut there while loading, yet the new
        // record starts at the leftover bytes and not after them.
        EXPECT_EQ(n->m_fileOffset, (int)goodEnd);
        f.reset();
        auto g = Loaded();
        ASSERT_EQ(g->GetCount(), c.expectMails + 1);
        EXPECT_EQ(g->GetMail(c.expectMails)->m_subject, "Új");
    }
}

// A folder of 159 mails damaged inside: only the damaged mails go, the file is copied aside
// before it changes, and once mended it loads without a word.
TEST_F(FolderTest, ADamagedRecordCostsOnlyItsOwnMail) {
    struct Case {
        const char* what;
        std::vector<int> damaged; // records whose head is spoilt
        std::function<void(Bytes&, size_t start)> spoil;
    };
    // Here the spoilt heads have records after them, so their lengths cannot lead to the next one
    // and the loader must find it in another way. Each spoil overwrites bytes in place and never
    // changes the size, so the starts noted beforehand stay right.
    const Case cases[] = {
        {"head overwritten",
         {3},
         [](Bytes& b, size_t s) { std::fill(b.begin() + (long)s, b.begin() + (long)s + 12, 0xFF); }},
        {"length past the end", {3}, [](Bytes& b, size_t s) { b[s + 3] = 0x7F; }},
        {"header longer than the record", {3}, [](Bytes& b, size_t s) { b[s + 4] = 0xF0, b[s + 5] = 0x0F; }},
        {"two records apart", {3, 100}, [](Bytes& b, size_t s) { b[s + 3] = 0x80; }},
        {"two records in a row", {3, 4}, [](Bytes& b, size_t s) { b[s + 3] = 0x80; }},
        {"the first record", {0}, [](Bytes& b, size_t s) { b[s + 3] = 0x80; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_boxes.Clear();
        // A second name is cleared as well, so that each case finds its copy under the first one.
        for (const char* aside : {".damaged", ".damaged1"})
            std::remove((m_path + aside).c_str());
        Bytes b = FileHead();
        std::vector<size_t> starts;
        for (int i = 0; i < 159; ++i) {
            RawMail m;
            m.subject = "Levél " + std::to_string(i);
            // The body lengths differ from mail to mail (39 bytes for number 3, 3 bytes for number
            // 31), so records do not start at even steps.
            m.body = std::string((size_t)(i * 13 % 400), 'x');
            starts.push_back(b.size());
            Bytes r = Record(m);
            b.insert(b.end(), r.begin(), r.end());
        }
        for (int d : c.damaged)
            c.spoil(b, starts[(size_t)d]);
        WriteScrambled(m_path, b, kUserKey);
        std::vector<std::string> expected;
        // The expected list keeps the order of the file, so a mail out of place or listed twice
        // fails as well as a missing one.
        for (int i = 0; i < 159; ++i)
            if (std::find(c.damaged.begin(), c.damaged.end(), i) == c.damaged.end())
                expected.push_back("Levél " + std::to_string(i));
        auto subjects = [](CHuxFolder& f) {
            std::vector<std::string> v;
            for (int i = 0; i < f.GetCount(); ++i)
                v.push_back(f.GetMail(i)->m_subject.c_str());
            return v;
        };
        auto f = Loaded();
        EXPECT_EQ(subjects(*f), expected);
        EXPECT_EQ(m_boxes.Count(34103), 1) << "said once";
        EXPECT_EQ(ReadPlain(m_path + ".damaged", kUserKey), b) << "the whole file is kept before it changes";
        // The size stays the same and the second load is silent, so the damage is mended in place
        // and no later mail is lost with it.
        EXPECT_EQ(FileSize(), (long)b.size()) << "nothing is cut";
        MailRecord* n = NewMail("Új", "új levél");
        ASSERT_TRUE(f->WriteMail(n));
        f->AddMail(n);
        f.reset();
        m_boxes.Clear();
        auto g = Loaded();
        expected.push_back("Új");
        EXPECT_EQ(subjects(*g), expected);
        EXPECT_EQ(m_boxes.Total(), 0u) << "the mended file is whole";
        for (int i : {0, 5, 150}) {
            MailRecord* m = g->GetMail(i);
            // Positions move up past the lost mails, so the number comes from the subject. With
            // record 3 gone, position 5 holds mail 6, whose body is 6 * 13 = 78 bytes.
            int number = atoi(m->m_subject.c_str() + strlen("Levél "));
            ASSERT_TRUE(g->LoadBody(m));
            EXPECT_EQ(std::string(m->m_body.c_str()), std::string((size_t)(number * 13 % 400), 'x'));
        }
    }
}

TEST_F(FolderTest, ShortHeaderPartsKeepTheirRecordAndTheRest) {
    // A header part too short for its fields gives defaults for what it lacks; the records
    // after it are still found.
    RawMail first;
    Bytes b = FileHead();
    Bytes r;
    // The record has 9 bytes after its head, 6 of them the header part "ab", NUL, "cde". The
    // second text has no NUL, so it must stop at the end of the header part and not run on into
    // the content "xyz".
    U32(r, 9);
    U32(r, 6);
    U32(r, 0);
    Text(r, "ab");
    r.push_back('c'); // an unended text
    r.push_back('d');
    r.push_back('e');
    r.insert(r.end(), {'x', 'y', 'z'});
    b.insert(b.end(), r.begin(), r.end());
    Bytes good = Record(first);
    b.insert(b.end(), good.begin(), good.end());
    WriteScrambled(m_path, b, kUserKey);
    auto f = Loaded();
    ASSERT_EQ(f->GetCount(), 2);
    EXPECT_EQ(f->GetMail(0)->m_from, "ab");
    EXPECT_EQ(f->GetMail(0)->m_to, "cde");
    EXPECT_EQ(f->GetMail(0)->m_date.m_year, -1);
    EXPECT_EQ(f->GetMail(0)->m_icon, -1);
    EXPECT_EQ(f->GetMail(1)->m_subject, "Tárgy");
    // The lengths agree with each other and with the file, so a short header part is not reported
    // as damage.
    EXPECT_EQ(m_boxes.Total(), 0u);
}

TEST_F(FolderTest, IdleLoadingTakesFiftyRecordsAStep) {
    std::vector<RawMail> mails(120);
    mails[7].flags = 1; // deleted records count as records read
    WriteFile(mails);
    auto f = Open();
    std::vector<int> counts;
    int done = 0;
    while (!done) {
        done = f->ReadNextRecord();
        counts.push_back(f->GetCount());
    }
    // The steps read 50, 50 and 20 records. Mail 7 is deleted: it uses up a place in the first
    // step but is not listed, hence 49, 99 and 119. Only the step that reaches the end returns
    // nonzero.
    EXPECT_EQ(counts, (std::vector<int>{49, 99, 119}));
    EXPECT_EQ(f->ReadNextRecord(), 1); // no second load
    EXPECT_EQ(f->GetCount(), 119);
    EXPECT_EQ(f->LoadMBox(0), 0);
    EXPECT_EQ(f->GetCount(), 119);
}

TEST_F(FolderTest, AppendsAndDeletesWaitForTheLoad) {
    WriteFile(std::vector<RawMail>(120));
    {
        // An append in the middle of an idle load finishes the load first.
        auto f = Open();
        EXPECT_EQ(f->ReadNextRecord(), 0);
        MailRecord* n = NewMail("Közben", "közben jött");
        ASSERT_TRUE(f->WriteMail(n));
        // The first step listed 50 mails and the append brought in the other 70. The new mail is
        // not among them, because WriteMail only writes; AddMail lists it.
        EXPECT_EQ(f->GetCount(), 120);
        f->AddMail(n);
        EXPECT_EQ(f->ReadNextRecord(), 1);
    }
    {
        // So does an append to a folder nobody loaded.
        auto f = Open();
        MailRecord* n = NewMail("Később", "később jött");
        ASSERT_TRUE(f->WriteMail(n));
        f->AddMail(n);
        // 120 from the start, one from the block above and this one. More would mean that the load
        // had also picked up the record just appended.
        EXPECT_EQ(f->GetCount(), 122);
    }
    auto g = Loaded();
    ASSERT_EQ(g->GetCount(), 122);
    EXPECT_EQ(g->GetMail(0)->m_subject, "Tárgy");
    EXPECT_EQ(g->GetMail(120)->m_subject, "Közben");
    EXPECT_EQ(g->GetMail(121)->m_subject, "Később");
}

TEST_F(FolderTest, DeletingMarksInsideAndCutsTheLast) {
    WriteFile(std::vector<RawMail>(3));
    auto f = Loaded();
    MailRecord* mid = f->GetMail(1);
    MailRecord* last = f->GetMail(2);
    long size = FileSize();
    long recordSize = 12 + mid->m_recordLength;

    // DeleteRecord works from m_deleteOffset, so it is set before each call, here to the record's
    // own start.
    mid->m_deleteOffset = mid->m_fileOffset;
    ASSERT_TRUE(f->DeleteRecord(mid));
    Bytes raw = ReadPlain(m_path, kUserKey);
    // The word grows by the whole record with its head, 87 bytes for a default mail. The record
    // stays in the file with only its flags changed, so the size does not move.
    EXPECT_EQ(GetU32(raw, 4), (uint32_t)recordSize);
    EXPECT_EQ(GetU32(raw, mid->m_fileOffset + 8), 1u);
    EXPECT_EQ(FileSize(), size);
    // Deleting the same record again changes nothing: its head on disk is a deleted one now.
    EXPECT_FALSE(f->DeleteRecord(mid));
    EXPECT_EQ(GetU32(ReadPlain(m_path, kUserKey), 4), (uint32_t)recordSize);

    last->m_deleteOffset = last->m_fileOffset;
    ASSERT_TRUE(f->DeleteRecord(last));
    // The last record is cut off instead of marked. It leaves no dead bytes behind, so the word
    // keeps the value from the first deletion.
    EXPECT_EQ(FileSize(), last->m_fileOffset);
    EXPECT_EQ(GetU32(ReadPlain(m_path, kUserKey), 4), (uint32_t)recordSize);

    // A stale offset that points into a record is refused, and nothing on disk moves.
    MailRecord* first = f->GetMail(0);
    Bytes beforeStale = ReadPlain(m_path, kUserKey);
    // Four bytes on lies the header length, which must not be taken for the start of a record.
    first->m_deleteOffset = first->m_fileOffset + 4;
    m_boxes.Clear();
    EXPECT_FALSE(f->DeleteRecord(first));
    EXPECT_EQ(m_boxes.Count(34105), 1);
    EXPECT_EQ(ReadPlain(m_path, kUserKey), beforeStale);
    // So is a record whose length in memory no longer matches its head.
    first->m_deleteOffset = first->m_fileOffset;
    // One byte of difference is enough, and this time the offset is right, so the length is
    // checked on its own.
    first->m_recordLength += 1;
    EXPECT_FALSE(f->DeleteRecord(first));
    EXPECT_EQ(ReadPlain(m_path, kUserKey), beforeStale);
}

TEST_F(FolderTest, CompactionStartsPastOneFifthDeleted) {
    // Two records make data end 1000 with a dead one of 200 bytes.
    auto build = [&](uint32_t deletedWord) {
        // The bodies fill up what head and header part leave: 200 - 12 - 70 = 118 bytes for the
        // dead mail, 1000 - 8 - 200 - 12 - 70 = 710 for the live one.
        RawMail dead, live;
        dead.flags = 1;
        dead.body.assign(200 - 12 - HeaderPart(dead).size(), 'd');
        live.body.assign(1000 - 8 - 200 - 12 - HeaderPart(live).size(), 'l');
        WriteFile({dead, live}, deletedWord);
        ASSERT_EQ(FileSize(), 1000);
    };
    // A fifth of 1000 is 200, so 200 is not yet past the limit and 201 is. The decision rests on
    // the word in the file head: the dead record has 200 bytes in both files.
    build(200);
    Loaded().reset();
    EXPECT_EQ(FileSize(), 1000);
    build(201);
    Loaded().reset();
    EXPECT_EQ(FileSize(), 800);
    Bytes raw = ReadPlain(m_path, kUserKey);
    EXPECT_EQ(GetU32(raw, 4), 0u);
    auto f = Loaded();
    ASSERT_EQ(f->GetCount(), 1);
    // The live record moved from offset 208 to right behind the file head. Its body is read as
    // well, to show that the new offset leads to the same data.
    EXPECT_EQ(f->GetMail(0)->m_fileOffset, 8);
    ASSERT_TRUE(f->LoadBody(f->GetMail(0)));
    EXPECT_EQ(f->GetMail(0)->m_body.GetLength(), 1000 - 8 - 200 - 12 - (int)HeaderPart(RawMail()).size());
}

TEST_F(FolderTest, CompactionKeepsLargeRecordsAndEveryLiveOne) {
    auto f = Loaded();
    std::vector<std::string> bodies;
    for (int i = 0; i < 6; ++i) {
        // Record 2 is far beyond a megabyte; the dead ones make more than a fifth of the file.
        std::string body(i == 2                         ? 1500000
                         : (i == 0 || i == 3 || i == 4) ? 400000
                                                        : 1000 + i,
                         (char)('a' + i));
        // Each body has its own letter and a different first byte, so data taken from another
        // record or shifted by a byte would show.
        body[0] = 'X';
        bodies.push_back(body);
        MailRecord* m = NewMail(("Levél " + std::to_string(i)).c_str(), body.c_str());
        ASSERT_TRUE(f->WriteMail(m));
        f->AddMail(m);
    }
    // The dead bodies make about 1.2 of 2.7 million bytes. Deleting changes the file and not the
    // list in memory, so the positions 3 and 4 still hold after 0 is gone.
    for (int i : {0, 3, 4}) {
        MailRecord* m = f->GetMail(i);
        m->m_deleteOffset = m->m_fileOffset;
        ASSERT_TRUE(f->DeleteRecord(m));
    }
    f.reset();
    EXPECT_EQ(m_boxes.Total(), 0u);
    auto g = Loaded();
    ASSERT_EQ(g->GetCount(), 3);
    int expect[] = {1, 2, 5};
    for (int k = 0; k < 3; ++k) {
        MailRecord* m = g->GetMail(k);
        EXPECT_EQ(m->m_subject, ("Levél " + std::to_string(expect[k])).c_str());
        ASSERT_TRUE(g->LoadBody(m));
        EXPECT_EQ(m->m_body.str(), bodies[expect[k]]);
    }
    EXPECT_EQ(GetU32(ReadPlain(m_path, kUserKey), 4), 0u);
    // The compacted file is built under this second name, which must be gone afterwards.
    EXPECT_FALSE(FileExists((m_path + ".tmp").c_str()));
}

TEST_F(FolderTest, FailedCompactionLeavesTheFileAsItWas) {
    std::vector<RawMail> mails(4);
    mails[0].flags = mails[1].flags = 1;
    // Two of four equal records are dead, 174 of 356 bytes and so well past a fifth; compaction is
    // tried for certain.
    WriteFile(mails, 2 * (uint32_t)Record(mails[0]).size());
    Bytes before = ReadPlain(m_path, 0);
    ASSERT_EQ(mkdir((m_path + ".tmp").c_str(), 0700), 0); // the new file cannot be made
    Loaded().reset();
    EXPECT_EQ(ReadPlain(m_path, 0), before);
    ASSERT_EQ(m_boxes.All().size(), 1u);
    // The box is compared as a whole text, so the reason in brackets is checked too.
    EXPECT_EQ(m_boxes.All()[0], W("Nem tudtam bezárni a fiókot! (a fájl nem nyitható meg)").str());
    auto g = Loaded();
    // The two live mails still load from the file that was not compacted.
    EXPECT_EQ(g->GetCount(), 2);
}

TEST_F(FolderTest, FailedAppendLeavesNoOffset) {
    auto f = Loaded();
    // The file vanishes after the load, so the folder believes it exists. The append must then
    // fail rather than begin a new file without the earlier mails.
    ASSERT_EQ(unlink(m_path.c_str()), 0);
    MailRecord* m = NewMail("x", "y");
    EXPECT_FALSE(f->WriteMail(m));
    EXPECT_EQ(m->m_fileOffset, -1);
    EXPECT_EQ(m_boxes.Count(34104), 1);
    EXPECT_FALSE(FileExists(m_path.c_str())); // no file made behind the user's back
    delete m;
    MailRecord* unloaded = NewMail("x", "y");
    unloaded->m_state = 0;
    EXPECT_FALSE(f->WriteMail(unloaded));
    delete unloaded;
}

TEST_F(FolderTest, FlagRewritesTurnDecodedBackOnDiskOnly) {
    WriteFile({RawMail()});
    auto f = Loaded();
    MailRecord* m = f->GetMail(0);
    m->m_flags = MailFlags::kDecoded | MailFlags::kParts | MailFlags::kBulletin | (kMailRead << 1);
    ASSERT_TRUE(f->WriteRecordFlags(m));
    // The flags are the third word of the first record: 8 + 8 = 16. The content on disk is still
    // in its secure form, so decoded must go out as kSmime and without the parts flag, or the next
    // load would take the bytes for plain parts.
    EXPECT_EQ(GetU32(ReadPlain(m_path, kUserKey), 16),
              MailFlags::kSmime | MailFlags::kBulletin | (kMailRead << 1));
    EXPECT_EQ(m->m_flags, MailFlags::kDecoded | MailFlags::kParts | MailFlags::kBulletin | (kMailRead << 1));
    MailRecord unsaved;
    // A mail never written has no record to change, and that counts as success.
    EXPECT_TRUE(f->WriteRecordFlags(&unsaved));
}

TEST_F(FolderTest, RecordHeadRewriteKeepsTheLayout) {
    RawMail r;
    r.channel = "hírek";
    WriteFile({r, RawMail()});
    auto f = Loaded();
    MailRecord* m = f->GetMail(0);
    m->m_flags &= ~MailFlags::kUnfiltered;
    m->m_icon = 5;
    m->m_color = 0x123456;
    // The new text is 17 bytes longer than the stored one. Laid out from memory, every later field
    // would move and the header part would run into the body; the empty text and the unharmed
    // second mail below show that it does not.
    m->m_sendError = "changed in memory"; // must not move what is written
    ASSERT_TRUE(f->WriteRecordHead(m));
    f.reset();
    auto g = Loaded();
    ASSERT_EQ(g->GetCount(), 2);
    EXPECT_EQ(g->GetMail(0)->m_icon, 5);
    EXPECT_EQ(g->GetMail(0)->m_color, 0x123456);
    EXPECT_EQ(g->GetMail(0)->m_channel, "hírek");
    EXPECT_EQ(g->GetMail(0)->m_sendError, "");
    EXPECT_EQ(g->GetMail(1)->m_subject, "Tárgy");
}

TEST_F(FolderTest, DrawerRowsRenumberCopyDrawers) {
    struct Case {
        int row, insert, expect;
    } cases[] = {{1, 1, 13}, {2, 0, 0}, {1, 0, 5}, {2, 1, 9}};
    for (const Case& c : cases) {
        RawMail r;
        r.copyDrawer = 9;
        r.sendError = "hiba";
        WriteFile({r});
        auto f = Loaded();
        // The stored text is four bytes longer now than the one in memory, so a drawer offset
        // worked out from memory would miss the field.
        f->GetMail(0)->m_sendError.Empty(); // texts may differ from the stored ones
        f->ShiftDrawerNumbers(c.row, c.insert);
        EXPECT_EQ(f->GetMail(0)->m_copyDrawer, c.expect);
        f.reset();
        // A second folder reads the number back, so the change must be in the file and not only in
        // the list.
        EXPECT_EQ(Loaded()->GetMail(0)->m_copyDrawer, c.expect) << c.row << " " << c.insert;
    }
}

// The pair 1, 1 has a name of its own. Second numbers up to 7 are tested in the one-digit form,
// and from 8 on in a shorter prefix with three digits, so 8 becomes 008. In all five names the
// part before the dot has eight characters.
TEST(FolderFileName, NamesByFolderNumber) {
    EXPECT_STREQ(FolderFileName(1, 1), "hux_fali.dat");
    EXPECT_STREQ(FolderFileName(2, 0), "Folder20.dat");
    EXPECT_STREQ(FolderFileName(3, 7), "Folder37.dat");
    EXPECT_STREQ(FolderFileName(5, 8), "Fldr5008.dat");
    EXPECT_STREQ(FolderFileName(4, 123), "Fldr4123.dat");
}

} // namespace
