// Standard mail files written with the mail sender's file mode and read with the MIME parser,
// checked against Python's mailbox and email packages in both directions.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

#include "../TestSupport.h"
#include "core/AttachmentRecord.h"
#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "mailsec/MailFile.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"
#include "res/ProgramResources.h"
#include "session/MailSender.h"

namespace {

// Serves as the flat's user id and as the key in Folder(), so the code under test and the helpers
// open the same files with the same key.
const DWORD kUser = 0x0A0B0C0D;

// The literals here are UTF-8 while the mail records hold CP1250 text, so accented text has to
// pass through this on its way into a record or a comparison.
CString W(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

BOOL SenderWriter(MailRecord& mail, CLineFile& file, CRecipientList& senders, CRecipientList& recipients) {
    CMailSender sender(nullptr);
    return sender.WriteMailToFile(mail, file, senders, recipients);
}

// mkdtemp writes the chosen name into its argument, which is why the template is an array and not
// a pointer to a literal. The slash at the end lets callers append a file name directly.
std::string MakeTempDir() {
    char t[] = "/tmp/mailfileXXXXXX";
    return std::string(mkdtemp(t)) + "/";
}

class MailFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        SetMessageBoxHandler([this](const CString& text, UINT, int) {
            m_boxes.push_back(text.str());
            return IDOK;
        });
        m_dir = MakeTempDir();
        m_flat.flatNumber = 3;
        m_flat.userId = kUser;
        m_flat.dataDir = m_dir.c_str();
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    // Opens a folder file, or starts an empty folder if there is none yet; LoadMBox has to return
    // 0 in both cases. The caller owns the returned object.
    CHuxFolder* Folder(int n) {
        auto* f = new CHuxFolder;
        f->m_path = m_flat.FolderPath(n);
        f->SetKey(n == 1 ? kWallNewspaperKey : kUser);
        f->m_folderNumber = n;
        EXPECT_EQ(f->LoadMBox(0), 0);
        return f;
    }
    // Builds a mail in memory that WriteMail can store at once: the body is set here, so the state
    // must say that it is loaded. Recipient and date are the same for every mail.
    static MailRecord* Mail(const char* from, const char* subject, const char* body,
                            MailKind kind = kMailRead) {
        auto* m = new MailRecord;
        m->m_from = W(from);
        m->m_to = "bela@example.hu";
        m->m_subject = W(subject);
        m->m_body = W(body);
        m->SetKind(kind);
        m->m_state = MailState::kBodyLoaded;
        m->m_date.Parse("Tue, 6 Jan 2026 09:05:00 +0100");
        return m;
    }
    // The folder object is destroyed on return, so whatever a test reads later has to come from
    // the file.
    void Put(int folder, std::vector<MailRecord*> mails) {
        std::unique_ptr<CHuxFolder> f(Folder(folder));
        for (MailRecord* m : mails) {
            f->AddMail(m);
            ASSERT_TRUE(f->WriteMail(m));
        }
    }
    // Runs the code as a script file, which each call overwrites. Error output is merged into the
    // result, so a Python traceback appears in the failure message. The arguments reach the shell
    // unquoted and must not contain blanks.
    std::string Python(const std::string& code, const std::string& args) {
        std::string script = m_dir + "oracle.py";
        std::ofstream(script) << code;
        int status = 0;
        std::string out = testsupport::RunCommand("python3 " + script + " " + args + " 2>&1", status);
        EXPECT_EQ(status, 0) << out;
        return out;
    }

    std::vector<std::string> m_boxes;
    std::string m_dir;
    ArchiveFlat m_flat;
};

TEST_F(MailFileTest, ExportReadsBackWithPythonMailboxMailForMail) {
    // A mail with parts needs the flag as well as the list. The text shown to the reader comes
    // first and the binary file after it, the order in which the Python script reads them back.
    MailRecord* withPart = Mail("Kovács Árpád <arpad@example.hu>", "Melléklet", "Nézd meg a képet.\r\n");
    withPart->m_flags |= MailFlags::kParts;
    withPart->m_parts = new CAttachmentList;
    auto* text = new AttachmentRecord;
    text->m_partFlags = AttachmentRecord::kTextPart;
    CString shown = W("Nézd meg a képet.\r\n");
    text->SetData(shown.c_str(), (DWORD)shown.GetLength());
    withPart->m_parts->AddTail(text);
    auto* bin = new AttachmentRecord;
    std::string payload;
    // 7 and 256 have no common factor, so each run of 256 steps yields every byte value once,
    // including zero, CR and LF.
    for (int i = 0; i < 3000; ++i)
        payload += (char)(i * 7 % 256);
    bin->SetData(payload.data(), (DWORD)payload.size());
    bin->m_fileName = "kep.bin";
    withPart->m_parts->AddTail(bin);
    std::ofstream(m_dir + "payload.bin", std::ios::binary) << payload;

    // The first body gathers the awkward lines: one that starts with "From ", one already quoted,
    // a lone full stop and a last line without a line break. The third mail has no sender.
    Put(3,
        {Mail("Szőke Tünde <tunde@example.hu>", "Első", "Szia!\r\nFrom here on\r\n>From quoted\r\n.\r\nvége"),
         Mail("anna@example.hu", "Második", "Ő és ű\r\n"), Mail("", "Harmadik", "From the start\r\n")});
    Put(4, {withPart, Mail("ocsi@example.hu", "Ötödik", "rövid")});
    // Sent during the current transfer: left out.
    Put(2, {Mail("arpad@example.hu", "Elküldve", "x", kMailSent)});

    std::string out = m_dir + "export.mbox";
    int count = -1;
    // The mails follow the order of the folder list. Folder 2 adds none, folder 3 adds three and
    // folder 4 two, which makes 5.
    ASSERT_EQ(ExportMailFile(out.c_str(), m_flat, nullptr, {2, 3, 4}, SenderWriter, count), kMailFileOk);
    EXPECT_EQ(count, 5);
    struct stat st;
    ASSERT_EQ(stat(out.c_str(), &st), 0);
    // The permissions must be read and write for the owner and nothing for others, whatever the
    // umask.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // For each mail the script prints the sender from the separator line, the decoded subject, the
    // first part as text and a verdict on each further part. Line breaks at the end are stripped,
    // since the format puts a blank line between mails.
    std::string got = Python(R"(import mailbox, sys, email.header
box = mailbox.mbox(sys.argv[1], create=False)
payload = open(sys.argv[2], 'rb').read()
for m in box:
    subj = str(email.header.make_header(email.header.decode_header(m['Subject'])))
    parts = [p for p in m.walk() if not p.is_multipart()]
    body = parts[0].get_payload(decode=True).decode('iso-8859-2').replace('\r\n', '\n')
    att = ['att-ok' if p.get_payload(decode=True) == payload else 'att-diff' for p in parts[1:]]
    print(m.get_from().split()[0], '|', subj, '|', repr(body.rstrip('\n')), *att)
)",
                             out + " " + m_dir + "payload.bin");
    // Python leaves the quoting in place, so it shows here: "From " has gained one ">" and ">From
    // " a second. The mail without a sender has "-" in its separator line.
    EXPECT_EQ(got, "tunde@example.hu | Első | 'Szia!\\n>From here on\\n>>From quoted\\n.\\nvége'\n"
                   "anna@example.hu | Második | 'Ő és ű'\n"
                   "- | Harmadik | '>From the start'\n"
                   "arpad@example.hu | Melléklet | 'Nézd meg a képet.' att-ok\n"
                   "ocsi@example.hu | Ötödik | 'rövid'\n");
}

TEST_F(MailFileTest, MailsWrittenByPythonMailboxAreImported) {
    std::string in = m_dir + "python.mbox";
    // Python's mbox class puts ">" before the body line that starts with "From ", so the import
    // has to take it away again. The second mail carries a file of 256 byte values repeated four
    // times, 1024 bytes.
    Python(R"(import mailbox, sys
from email.message import EmailMessage
box = mailbox.mbox(sys.argv[1])
for i, (subj, body) in enumerate([('Árvíztűrő tükörfúrógép', 'Első sor\nFrom the Python side\nvége\n'),
                                  ('Second', 'plain ascii\n')]):
    m = EmailMessage()
    m['From'] = 'Szőke Tünde <tunde@example.hu>'
    m['To'] = 'arpad@example.hu'
    m['Subject'] = subj
    m['Date'] = 'Tue, 06 Jan 2026 09:05:00 +0100'
    m.set_content(body, charset='iso-8859-2', cte='quoted-printable')
    if i == 1:
        m.add_attachment(bytes(range(256)) * 4, maintype='application', subtype='octet-stream', filename='adat.bin')
    box.add(m)
box.flush()
)",
           in);
    int count = -1;
    ASSERT_EQ(ImportMailFile(in.c_str(), m_flat, nullptr, 3, count), kMailFileOk);
    EXPECT_EQ(count, 2);
    // Loaded anew from disk, so the checks cover what the import wrote. Bodies and parts are
    // available only after LoadBody.
    std::unique_ptr<CHuxFolder> f(Folder(3));
    ASSERT_EQ(f->GetCount(), 2);
    MailRecord* a = f->GetMail(0);
    ASSERT_TRUE(f->LoadBody(a));
    EXPECT_EQ(a->m_subject, W("Árvíztűrő tükörfúrógép"));
    EXPECT_EQ(a->GetKind(), kMailNew);
    EXPECT_NE(a->m_body.str().find("From the Python side"), std::string::npos) << a->m_body.str();
    EXPECT_EQ(a->m_body.str().find(">From"), std::string::npos);
    EXPECT_NE(a->m_body.str().find(W("vége").str()), std::string::npos);
    MailRecord* b = f->GetMail(1);
    ASSERT_TRUE(f->LoadBody(b));
    ASSERT_TRUE(b->m_parts);
    std::string want;
    for (int r = 0; r < 4; ++r)
        for (int i = 0; i < 256; ++i)
            want += (char)i;
    BOOL found = FALSE;
    for (POSITION p = b->m_parts->GetHeadPosition(); p;) {
        AttachmentRecord* part = b->m_parts->GetNext(p);
        if (part->m_fileName == "adat.bin") {
            found = TRUE;
            EXPECT_EQ(std::string((const char*)part->m_data, part->m_size), want);
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(MailFileTest, OwnExportImportsBackWithBodiesIntact) {
    // Three depths of "From " quoting, lines made of full stops, an empty first line and accented
    // letters: each would change if writing and reading did not mirror each other.
    const char* bodies[] = {"From the start\r\n>From one\r\n>>From two\r\n.\r\n..\r\nend\r\n",
                            "\r\nleading empty\r\n", "Ő ű ő Ű\r\n"};
    Put(3, {Mail("a@example.hu", "one", bodies[0]), Mail("b@example.hu", "two", bodies[1]),
            Mail("c@example.hu", "three", bodies[2])});
    std::string out = m_dir + "round.mbox";
    int count = 0;
    ASSERT_EQ(ExportMailFile(out.c_str(), m_flat, nullptr, {3}, SenderWriter, count), kMailFileOk);
    ASSERT_EQ(ImportMailFile(out.c_str(), m_flat, nullptr, 5, count), kMailFileOk);
    EXPECT_EQ(count, 3);
    std::unique_ptr<CHuxFolder> f(Folder(5));
    ASSERT_EQ(f->GetCount(), 3);
    for (int i = 0; i < 3; ++i) {
        MailRecord* m = f->GetMail(i);
        ASSERT_TRUE(f->LoadBody(m));
        CString want = W(bodies[i]);
        CString got = m->m_body;
        // Only white space at the end may differ, because the file format adds line breaks there.
        // The leading empty line of the second body still has to match.
        got.TrimRight();
        want.TrimRight();
        EXPECT_EQ(got.str(), want.str()) << i;
    }
}

// How a file is cut into mails.
TEST_F(MailFileTest, Splitting) {
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> subjects;
    };
    std::string longLine(10000, 'x');
    // Text before the first separator counts as a mail, and a file without one is a single mail.
    // "From:" is a header since the separator needs a blank after "From". A lone CR is dropped, so
    // "Subj\rect" still reads as Subject.
    std::vector<Case> cases = {
        {"no separator", "Subject: a\n\nbody\nmore\n", {"a"}},
        {"two mails",
         "From x Mon Jan  5 00:00:00 2026\nSubject: a\n\n1\n\nFrom y Mon Jan  5 00:00:00 2026\nSubject: "
         "b\n\n2\n",
         {"a", "b"}},
        {"lines before the first separator", "Subject: pre\n\nFrom x\nSubject: a\n\n1\n", {"pre", "a"}},
        {"From: header is no separator", "From x\nFrom: a@b.hu\nSubject: a\n\n1\n", {"a"}},
        {"CR LF and a lone CR", "From x\r\nSubj\rect: a\r\n\r\n1\r\n", {"a"}},
        {"long line, no final LF", "From x\nSubject: " + longLine + "\n\n1", {longLine}},
        {"empty file", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = m_dir + "split.mbox";
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        CFile file;
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeRead));
        CPop3Client parser;
        std::vector<std::string> got;
        // The callback receives each finished mail and has to delete it.
        SplitMailFile(file, parser, [&](MailRecord* m) {
            got.push_back(m->m_subject.str());
            delete m;
            return TRUE;
        });
        EXPECT_EQ(got, c.subjects);
    }
}

TEST_F(MailFileTest, FailuresAreReportedAndNotCounted) {
    Put(3, {Mail("a@example.hu", "one", "1"), Mail("b@example.hu", "two", "2")});
    // A write that fails in the middle: no mail file, nothing reported as written.
    std::string out = m_dir + "broken.mbox";
    int calls = 0, count = -1;
    // The first mail is written normally. On the second call the counter is 2, so the writer
    // returns false without writing, and the export stops with one mail already done.
    MailFileWriter failing = [&](MailRecord& m, CLineFile& f, CRecipientList& s, CRecipientList& r) {
        return ++calls < 2 && SenderWriter(m, f, s, r);
    };
    EXPECT_EQ(ExportMailFile(out.c_str(), m_flat, nullptr, {3}, failing, count), kMailFileWrite);
    EXPECT_EQ(count, 0);
    EXPECT_NE(access(out.c_str(), F_OK), 0);
    // Neither the target nor the working file ending in ".new~" may remain, and the count goes
    // back to 0 although one mail had been written.
    EXPECT_NE(access((out + ".new~").c_str(), F_OK), 0);
    EXPECT_EQ(ExportMailFile((m_dir + "no/such/dir.mbox").c_str(), m_flat, nullptr, {3}, SenderWriter, count),
              kMailFileOpen);

    // A folder file that cannot be written: the user is told once, not once per mail.
    std::string in = m_dir + "many.mbox";
    {
        // The inner block closes the stream, so that all 1500 mails are on disk before the import
        // opens the file.
        std::ofstream f(in);
        for (int i = 0; i < 1500; ++i)
            f << "From x Mon Jan  5 00:00:00 2026\nSubject: m" << i << "\n\nbody\n\n";
    }
    // A directory now stands where the folder file should be, so writing fails even for a user who
    // may write everywhere.
    ASSERT_EQ(mkdir(m_flat.FolderPath(6).c_str(), 0700), 0);
    m_boxes.clear();
    EXPECT_EQ(ImportMailFile(in.c_str(), m_flat, nullptr, 6, count), kMailFileWrite);
    EXPECT_EQ(count, 0);
    CString once;
    once.LoadString(34104);
    EXPECT_EQ(std::count(m_boxes.begin(), m_boxes.end(), once.str()), 1) << m_boxes.size();
    EXPECT_EQ(ImportMailFile((m_dir + "missing.mbox").c_str(), m_flat, nullptr, 3, count), kMailFileOpen);
}

} // namespace
