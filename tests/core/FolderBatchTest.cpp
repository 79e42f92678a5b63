/*
 * Tests writing several mails to a folder file in one WriteMails call. Mails are built in memory,
 * written as a batch, handed to the folder with AddMail, and checked through the raw file and a
 * newly loaded folder. A mail that cannot be stored is skipped, but a failed write undoes the
 * whole batch. In either case the stored flags, the file offsets and m_dataEnd must agree with
 * what is on disk.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include "FolderFixture.h"
#include "core/HuxFolder.h"
#include "platform/base/FileSystem.h"

using namespace folderfx;

namespace {

const DWORD kUserKey = 0x00054321;

class FolderBatchTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = TempDir("folderbatch"); }
    std::unique_ptr<CHuxFolder> Loaded(const std::string& name = "Folder12.dat") {
        auto f = std::make_unique<CHuxFolder>();
        f->m_path = (m_dir + name).c_str();
        // The key must be set before LoadMBox, which needs it to read the scrambled file. On a new
        // directory LoadMBox also creates the file and still returns 0.
        f->SetKey(kUserKey);
        f->m_folderNumber = 2;
        EXPECT_EQ(f->LoadMBox(0), 0);
        return f;
    }
    std::string Path(const std::string& name = "Folder12.dat") const { return m_dir + name; }
    MessageCatcher m_boxes;
    std::string m_dir;
};

// The caller owns the mail until AddMail hands it to a folder. Tests therefore delete the mails
// that were never added.
MailRecord* NewMail(const std::string& subject, size_t bodyBytes) {
    auto* m = new MailRecord;
    m->m_from = "anna@example.hu";
    m->m_to = "bela@example.hu";
    m->m_subject = subject.c_str();
    std::string body;
    // Each line has 30 bytes, so the body is rounded up to whole lines: 3037 asked for gives 3060.
    while (body.size() < bodyBytes)
        body += "Szia, ez egy sor a levelben.\r\n";
    m->m_body = body.c_str();
    m->SetKind(kMailNew);
    // WriteMails leaves out a mail whose body is not loaded, so this state is needed for a mail to
    // be stored.
    m->m_state = MailState::kBodyLoaded;
    m->m_date.Parse("Mon, 4 Mar 2024 10:00:00 +0100");
    m->m_date.Normalize();
    return m;
}

std::vector<MailRecord*> NewBatch(int n, size_t bodyBytes, const char* tag) {
    std::vector<MailRecord*> mails;
    for (int i = 0; i < n; ++i)
        mails.push_back(NewMail(std::string(tag) + std::to_string(i), bodyBytes + (size_t)i * 37));
    return mails;
}

// The file size limit makes the kernel refuse a write past it, part-way through a record.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        // By default SIGXFSZ ends the process. When it is ignored, the write past the limit
        // returns an error, which the folder code can handle.
        m_oldHandler = signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &m_old);
        rlimit r = m_old;
        // Only the soft limit is lowered, so the destructor may raise it again without special
        // rights. The limit holds for the whole process, hence the short scopes.
        r.rlim_cur = bytes;
        EXPECT_EQ(setrlimit(RLIMIT_FSIZE, &r), 0);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &m_old);
        signal(SIGXFSZ, m_oldHandler);
    }

private:
    rlimit m_old{};
    void (*m_oldHandler)(int) = nullptr;
};

TEST_F(FolderBatchTest, BatchRoundTripsBehindExistingRecords) {
    auto f = Loaded();
    MailRecord* first = NewMail("elso", 101); // an odd length, so the batch starts off a key phase
    ASSERT_TRUE(f->WriteMail(first));
    f->AddMail(first);
    std::vector<MailRecord*> mails = NewBatch(4, 3000, "level");
    mails[2]->m_flags |= MailFlags::kUnfiltered;
    std::vector<std::string> bodies;
    for (MailRecord* m : mails)
        bodies.push_back(m->m_body.str());
    // The flags start as FALSE here and as TRUE in the failure tests, so WriteMails has to write
    // each one itself.
    std::vector<BOOL> stored(mails.size(), FALSE);
    ASSERT_EQ(f->WriteMails(mails.data(), (int)mails.size(), stored.data()), 4);
    // m_recordLength does not include the record head, so both are added to reach the next record.
    LONGLONG at = first->m_fileOffset + kRecordHeadSize + first->m_recordLength;
    std::vector<LONGLONG> offsets;
    for (size_t i = 0; i < mails.size(); ++i) {
        EXPECT_TRUE(stored[i]);
        EXPECT_EQ(mails[i]->m_fileOffset, at) << i;
        offsets.push_back(at);
        at += kRecordHeadSize + mails[i]->m_recordLength;
        f->AddMail(mails[i]);
    }
    EXPECT_EQ(f->m_dataEnd, at);
    EXPECT_EQ(m_boxes.Total(), 0u);
    f.reset();

    // Read by hand: each record's head and its body, unscrambled by file offset.
    Bytes plain = ReadPlain(Path(), kUserKey);
    ASSERT_EQ((LONGLONG)plain.size(), at);
    for (size_t i = 0; i < offsets.size(); ++i) {
        size_t o = (size_t)offsets[i];
        // The first word of a record is the length behind its head, and the second is the part of
        // it taken by the headers. The body fills the rest.
        size_t length = GetU32(plain, o), header = GetU32(plain, o + 4);
        ASSERT_EQ(kRecordHeadSize + length, (size_t)(i + 1 < offsets.size() ? offsets[i + 1] : at) - o);
        EXPECT_EQ(std::string(plain.begin() + (long)(o + kRecordHeadSize + header),
                              plain.begin() + (long)(o + kRecordHeadSize + length)),
                  bodies[i]);
        EXPECT_EQ(GetU32(plain, o + 8) & MailFlags::kUnfiltered, i == 2 ? MailFlags::kUnfiltered : 0u);
    }

    auto again = Loaded();
    ASSERT_EQ(again->GetCount(), 5);
    for (int i = 1; i < 5; ++i) {
        MailRecord* m = again->GetMail(i);
        ASSERT_TRUE(again->LoadBody(m));
        // Mail 0 is the one written before the batch, so batch mail i - 1 is found at index i.
        EXPECT_EQ(m->m_subject.str(), "level" + std::to_string(i - 1));
        EXPECT_EQ(m->m_body.str(), bodies[(size_t)i - 1]);
    }
}

TEST_F(FolderBatchTest, MailThatCannotBeStoredIsLeftOutAndTheRestGoIn) {
    for (int skipped : {0, 2, 4}) {
        SCOPED_TRACE(skipped);
        // Another SetUp gives each pass a new directory, so the first record is again expected
        // right behind the folder head.
        SetUp();
        auto f = Loaded();
        std::vector<MailRecord*> mails = NewBatch(5, 500, "m");
        mails[(size_t)skipped]->m_state = 0; // its body was never read
        std::vector<BOOL> stored(mails.size(), TRUE);
        ASSERT_EQ(f->WriteMails(mails.data(), (int)mails.size(), stored.data()), 4);
        LONGLONG at = kFolderHeadSize;
        for (size_t i = 0; i < mails.size(); ++i) {
            if ((int)i == skipped) {
                EXPECT_FALSE(stored[i]);
                EXPECT_EQ(mails[i]->m_fileOffset, -1);
                delete mails[i];
                continue;
            }
            EXPECT_TRUE(stored[i]);
            EXPECT_EQ(mails[i]->m_fileOffset, at);
            // The position moves on only for stored mails, so the skipped one must leave no gap in
            // the file.
            at += kRecordHeadSize + mails[i]->m_recordLength;
            f->AddMail(mails[i]);
        }
        f.reset();
        auto g = Loaded();
        EXPECT_EQ(g->GetCount(), 4);
        EXPECT_EQ(g->m_dataEnd, at);
    }
}

TEST_F(FolderBatchTest, WriteFailureInTheMiddleLeavesTheFileAsBeforeTheBatch) {
    auto f = Loaded();
    MailRecord* first = NewMail("elso", 200);
    ASSERT_TRUE(f->WriteMail(first));
    f->AddMail(first);
    const Bytes before = ReadPlain(Path(), kUserKey);
    const LONGLONG end = f->m_dataEnd;

    std::vector<MailRecord*> mails = NewBatch(3, 4000, "x");
    std::vector<BOOL> stored(mails.size(), TRUE);
    {
        // Room for the first mail of the batch and part of the second.
        FileSizeLimit limit((rlim_t)(end + 4000 + 2000));
        EXPECT_EQ(f->WriteMails(mails.data(), (int)mails.size(), stored.data()), 0);
    }
    for (size_t i = 0; i < mails.size(); ++i) {
        // Even the first mail, which did fit, counts as not stored, because the batch is taken
        // back as a whole.
        EXPECT_FALSE(stored[i]) << i;
        EXPECT_EQ(mails[i]->m_fileOffset, -1) << i;
    }
    EXPECT_EQ(m_boxes.Count(34104), 1);
    EXPECT_EQ(ReadPlain(Path(), kUserKey), before);
    EXPECT_EQ(f->m_dataEnd, end);

    // The folder goes on from where it was: the next batch lands at the old end.
    ASSERT_EQ(f->WriteMails(mails.data(), (int)mails.size(), stored.data()), 3);
    EXPECT_EQ(mails[0]->m_fileOffset, end);
    for (MailRecord* m : mails)
        f->AddMail(m);
    f.reset();
    auto g = Loaded();
    EXPECT_EQ(g->GetCount(), 4);
}

TEST_F(FolderBatchTest, FileThatCannotBeOpenedStoresNoneAndMakesNoFile) {
    auto f = Loaded();
    // The folder is loaded already, so only the batch meets the missing file. It must fail and not
    // create a new file without a folder head.
    ASSERT_EQ(unlink(Path().c_str()), 0);
    std::vector<MailRecord*> mails = NewBatch(3, 100, "y");
    std::vector<BOOL> stored(mails.size(), TRUE);
    EXPECT_EQ(f->WriteMails(mails.data(), (int)mails.size(), stored.data()), 0);
    for (size_t i = 0; i < mails.size(); ++i) {
        EXPECT_FALSE(stored[i]);
        EXPECT_EQ(mails[i]->m_fileOffset, -1);
        delete mails[i];
    }
    EXPECT_EQ(m_boxes.Count(34104), 1);
    EXPECT_FALSE(FileExists(Path().c_str()));
}

} // namespace

namespace {

// A folder file at its size limit, sparse: its head, then one deleted record that fills it up to
// a few bytes short of 2 GiB. The head's deleted-bytes word is 0, so nothing compacts it.
std::string FullFolder(const std::string& path) {
    Bytes b = FileHead(0);
    // The 8 bytes of the file head, the 12 of the record head and the filler add up to 0x7FFFFF00,
    // which leaves 256 bytes below 2 GiB.
    const uint32_t filler = 0x7FFFFF00u - 8 - 12;
    U32(b, filler);
    U32(b, 0);
    U32(b, 1);
    WriteScrambled(path, b, kUserKey);
    // truncate extends the file without writing the filler, so the test needs almost no disk
    // space.
    if (truncate(path.c_str(), (off_t)0x7FFFFF00) != 0)
        return "";
    return path;
}

} // namespace

TEST_F(FolderBatchTest, AFullFolderSaysSoOncePerBatchOrPeriodAndStoresNothing) {
    ASSERT_FALSE(FullFolder(Path()).empty());
    auto f = Loaded();
    ASSERT_EQ(f->GetCount(), 0);
    struct Step {
        const char* what;
        int begin; // 1 begins a notice period before the batch, -1 ends one
        int boxes; // boxes shown by the batch
    } steps[] = {
        {"a batch outside a period", 0, 1},
        {"another batch outside a period", 0, 1},
        {"the first batch of a transfer", 1, 1},
        {"a later batch of the same transfer", 0, 0},
        {"a new transfer", 1, 1},
        {"after it ended", -1, 1},
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(st.what);
        if (st.begin > 0)
            CHuxFolder::BeginFullNotice();
        if (st.begin < 0)
            CHuxFolder::EndFullNotice();
        // Clearing here makes the count belong to this step alone. Ten refused mails may add one
        // box at most.
        m_boxes.Clear();
        std::vector<MailRecord*> mails = NewBatch(10, 300, "Teli");
        std::vector<BOOL> stored(mails.size(), TRUE);
        EXPECT_EQ(f->WriteMails(mails.data(), (int)mails.size(), stored.data()), 0);
        for (size_t i = 0; i < mails.size(); ++i) {
            EXPECT_FALSE(stored[i]);
            EXPECT_EQ(mails[i]->m_fileOffset, -1) << "left where it was";
            delete mails[i];
        }
        EXPECT_EQ(m_boxes.Count(34104), st.boxes);
    }
    // The notice period belongs to the class and not to f, so it is closed here to keep it from
    // reaching other tests.
    CHuxFolder::EndFullNotice();
    struct stat st;
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0x7FFFFF00) << "nothing was appended";
    f.reset();
    unlink(Path().c_str());
}
