/*
 * Tests of the text side of mail: starting replies, new letters and forwards, rewrapping,
 * quoted-printable encoding, and files written and read line by line. Source letters come from
 * Received and the writing user from Author. MakeReply and MakeNewMail also leave a caret position
 * and a focus field in globals, which have to be read before the next such call. Two tests hand
 * their output to python3 through RunPython, so an independent decoder and mailbox reader judge
 * it. ExportMail takes its writer as an argument, and the tests pass SimpleWriter or small
 * lambdas, some of which fail on purpose.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/MailText.h"
#include "platform/base/Cp1250.h"
#include "res/ProgramResources.h"

namespace {

std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

std::string TempDir() {
    // mkdtemp writes the chosen name over the X letters, so this must be a writable array and not
    // a pointer to a literal.
    char dir[] = "/tmp/mailtextXXXXXX";
    return std::string(mkdtemp(dir)) + "/";
}

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs a Python program with arguments and answers what it printed; Python must be there.
std::string RunPython(const std::string& program, const std::vector<std::string>& args, int* status) {
    std::string dir = TempDir();
    WriteAll(dir + "prog.py", program);
    // The arguments are put between single quotes below, so they may contain blanks but no single
    // quote.
    std::string cmd = "python3 " + dir + "prog.py";
    for (const std::string& a : args)
        cmd += " '" + a + "'";
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    std::string out;
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    // pclose closes the pipe, so the output has to be read to its end first. Error messages arrive
    // here too, because stderr is joined to stdout.
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    // This is a wait status and not an exit code; a program ended by a signal is reported as -1.
    int rc = pclose(p);
    *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

// The signature is given without its "-- " line, which the functions under test put in front of
// it.
LetterAuthor Author(bool signature) {
    LetterAuthor a;
    a.userName = Cp("Szabó Éva");
    a.address = "eva@szolg.example";
    a.copyDrawer = 5;
    a.useSignature = signature;
    a.signature = "Eva\r\n06-1-234";
    return a;
}

MailRecord* Received(const char* from, const char* subject, const char* body) {
    auto* m = new MailRecord;
    m->SetKind(kMailRead);
    m->m_from = from;
    m->m_subject = subject;
    m->m_body = body;
    // The date is not normalized here, so it keeps its zone and the quoting line can show the
    // sender's own time, 09:05:00 +1h.
    m->m_date.Parse("Tue, 6 Jan 2026 09:05:00 +0100");
    m->m_state |= MailState::kBodyLoaded;
    return m;
}

class MailTextTest : public ::testing::Test {
protected:
    void SetUp() override { SetResourceModules({&ProgramResources()}); }
};

TEST_F(MailTextTest, ReplySubjectLosesEveryLeadingTagAndPrefix) {
    // Prefixes are matched in exact case, so "re:" and "RE:" stay in the subject, and a bracket
    // tag is removed only if it is closed. "Re:Re:   [x]Szia" shows that the pieces need no blank
    // between them and that several blanks are skipped.
    struct {
        const char* in;
        const char* out;
    } cases[] = {{"Re: [lista] V\xE1: Ant: Hello", "Re: Hello"},
                 {"re: Hello", "Re: re: Hello"},
                 {"  Re:Re:   [x]Szia", "Re: Szia"},
                 {"[nincs vege", "Re: [nincs vege"},
                 {"RE: Nagybetus", "Re: RE: Nagybetus"},
                 {"", "Re: "}};
    for (const auto& c : cases) {
        std::unique_ptr<MailRecord> src(Received("a@b.hu", c.in, "x"));
        MailRecord reply;
        MakeReply(reply, *src, Author(false), nullptr, nullptr);
        EXPECT_EQ(std::string(reply.m_subject), c.out) << c.in;
    }
}

TEST_F(MailTextTest, ReplyRecipients) {
    std::unique_ptr<MailRecord> src(Received("Anna <anna@x.hu>", "s", "x"));
    src->m_to = "eva@szolg.example";
    // The rows give the precedence: Reply-To wins over From, and recipients passed by the caller
    // win over Reply-To. For kMailFiled both are ignored and the source's own To is used.
    struct {
        MailKind kind;
        const char* replyTo;
        const char* to;
        const char* cc;
        const char* wantTo;
        const char* wantCc;
    } cases[] = {
        {kMailRead, "", nullptr, nullptr, "Anna <anna@x.hu>", ""},
        {kMailRead, "lista@x.hu", nullptr, nullptr, "lista@x.hu", ""},
        {kMailNew, "lista@x.hu", "Bea <b@x.hu>", "c@x.hu", "Bea <b@x.hu>", "c@x.hu"},
        // The user's own sent letter goes to its own recipients again.
        {kMailFiled, "lista@x.hu", "Bea <b@x.hu>", "c@x.hu", "eva@szolg.example", ""},
    };
    for (const auto& c : cases) {
        src->SetKind(c.kind);
        src->m_replyTo = c.replyTo;
        MailRecord reply;
        MakeReply(reply, *src, Author(false), c.to, c.cc);
        EXPECT_EQ(std::string(reply.m_to), c.wantTo);
        EXPECT_EQ(std::string(reply.m_cc), c.wantCc);
        EXPECT_EQ(reply.m_displayAddress, &reply.m_to);
        // The reply points at the source record itself, so the source has to live as long as
        // m_repliedTo is used.
        EXPECT_EQ(reply.m_repliedTo, src.get());
        EXPECT_EQ(reply.GetKind(), kMailUnfinished);
        EXPECT_EQ(reply.m_flags, 0x42u);
        EXPECT_EQ(reply.m_copyDrawer, 5);
        EXPECT_EQ(reply.m_from.str(), Cp("Szabó Éva <eva@szolg.example>"));
    }
    // A decoded Reply-To with a line break cannot add a recipient of its own.
    src->SetKind(kMailRead);
    src->m_replyTo = "a@x.hu\r\nbcc: spy@evil.example";
    MailRecord reply;
    MakeReply(reply, *src, Author(false), nullptr, nullptr);
    CRecipientList list;
    // The result is judged by what the address parser makes of it, because m_to may still contain
    // the words after the line break; they just must not become a recipient.
    ParseAddressList(reply.m_to, TRUE, &list, FALSE, nullptr, kindTo, nullptr);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        RecipientRecord* r = list.GetNext(pos);
        EXPECT_NE(r->m_kind, (UINT)kindBcc);
        EXPECT_NE(std::string(r->m_address), "spy@evil.example");
    }
    DeleteRecipients(list);
}

TEST_F(MailTextTest, ReplyQuotesBreaksAndDropsTheSignature) {
    std::string longLine;
    for (int i = 0; i < 12; ++i)
        longLine += "szoveg" + std::to_string(i) + " ";
    longLine += "vege";
    std::string body = "Szia!\r\n\r\n" + longLine + "\r\n\r\n-- \r\nAnna\r\nTel: 1\r\n";
    std::unique_ptr<MailRecord> src(Received("Anna <anna@x.hu>\r\nX", "s", body.c_str()));
    MailRecord reply;
    MakeReply(reply, *src, Author(true), nullptr, nullptr);
    // The CR and the LF in the sender become one blank each, hence the two before X. A line break
    // kept here would split the quoting line.
    std::string head = Cp("Anna <anna@x.hu>  X 2026.01.06. 09:05:00 +1h-kor írta:\r\n\r\n");
    // The words put blanks at 7, 15 and so on up to 71 and 79, so the last one at or before 76 is
    // at 71. The first quoted line gets 71 characters, the blank is dropped and the other 30 go to
    // the next line.
    size_t cut = longLine.rfind(' ', 76);
    std::string quoted =
        "> Szia!\r\n> \r\n> " + longLine.substr(0, cut) + "\r\n> " + longLine.substr(cut + 1) + "\r\n";
    // The sender's signature is gone together with the blank line before it. The empty line added
    // here is the reply's own, and the caret position checked below is its start.
    std::string expected = head + quoted + "\r\n";
    ASSERT_EQ(reply.m_body.Left((int)expected.size()).str(), expected);
    EXPECT_EQ(reply.m_body.Mid((int)expected.size()).str(), "-- \r\nEva\r\n06-1-234");
    EXPECT_EQ(g_initialCaretPos, (int)expected.size() - 2) << "the caret waits above the signature";
    EXPECT_EQ(g_initialFocusField, 0);
    EXPECT_LE(cut, 76u);

    // Without a signature the writing screen's start stays where the new record put it.
    MailRecord plain;
    MakeReply(plain, *src, Author(false), nullptr, nullptr);
    EXPECT_EQ(plain.m_body.str(), expected);
    EXPECT_EQ(g_initialFocusField, 0);
}

TEST_F(MailTextTest, NewLetter) {
    MailRecord m;
    m.m_subject = "old";
    MakeNewMail(m, Author(true));
    EXPECT_EQ(m.m_flags, 0x42u);
    EXPECT_TRUE(m.IsBodyLoaded());
    EXPECT_EQ(m.m_body.str(), "-- \r\nEva\r\n06-1-234");
    EXPECT_TRUE(m.m_subject.IsEmpty());
    // A new letter starts in field 1, while a reply with a signature starts in field 0 with the
    // caret after the quoted text.
    EXPECT_EQ(g_initialFocusField, 1);
    EXPECT_EQ(g_initialCaretPos, 0);
    MailRecord bare;
    MakeNewMail(bare, Author(false));
    EXPECT_TRUE(bare.m_body.IsEmpty());
    // A user name that the parser would cut in two is quoted in From.
    LetterAuthor odd = Author(false);
    odd.userName = "Kiss, Anna";
    MailRecord q;
    MakeNewMail(q, odd);
    EXPECT_EQ(std::string(q.m_from), "\"Kiss, Anna\" <eva@szolg.example>");
}

TEST_F(MailTextTest, ForwardKeepsTheTextAndCarriesParts) {
    std::string longLine(120, 'x');
    std::string body = "Elso sor\r\n" + longLine + "\r\n-- \r\nAnna";
    std::unique_ptr<MailRecord> src(Received("anna@x.hu", "Targy", body.c_str()));
    std::string head = Cp("anna@x.hu 2026.01.06. 09:05:00 +1h-kor írta:\r\n\r\n");
    {
        MailRecord f;
        MakeForward(f, *src, Author(true), FALSE, FALSE);
        EXPECT_EQ(std::string(f.m_subject), "Targy (fwd)");
        // In a forward the user's signature stands before the carried text. Without quoting, the
        // line of 120 characters and the sender's signature pass unchanged.
        EXPECT_EQ(f.m_body.str(), "\r\n-- \r\nEva\r\n06-1-234\r\n\r\n" + head + body);
        EXPECT_EQ(f.m_flags, 0x42u);
    }
    {
        MailRecord f;
        MakeForward(f, *src, Author(false), TRUE, FALSE);
        // The x line has no blank, so it is cut at exactly 76, leaving 44; the "> " is not counted
        // in the width. The sender's signature stays, where a reply would have dropped it.
        EXPECT_EQ(f.m_body.str(), head + "> Elso sor\r\n> " + longLine.substr(0, 76) + "\r\n> " +
                                      longLine.substr(76) + "\r\n> -- \r\n> Anna");
    }
    // Over 50000 characters only the first 49999 travel.
    std::string huge(50001, 'a');
    // One character over the limit already triggers the cut. The quoting line is not part of the
    // count and comes on top of the 49999.
    src->m_body = huge.c_str();
    {
        MailRecord f;
        MakeForward(f, *src, Author(false), FALSE, FALSE);
        EXPECT_EQ(f.m_body.GetLength(), (int)head.size() + 49999);
    }
    // With parts: the first text part is the forwarded text, the rest are copied.
    src->m_body.Empty();
    src->m_flags |= MailFlags::kParts;
    src->m_parts = new CAttachmentList;
    auto part = [](WORD flags, const char* name, const char* data) {
        auto* a = new AttachmentRecord;
        a->m_partFlags = flags;
        a->m_fileName = name;
        // The size leaves out the terminating zero. The forwarded text part must still have one
        // after its data, as the check of m_data[m_size] shows.
        a->SetData(data, (DWORD)strlen(data));
        return a;
    };
    src->m_parts->AddTail(part(AttachmentRecord::kTextPart, "", "A level szovege"));
    src->m_parts->AddTail(part(0, "kep.jpg", "JPEGDATA"));
    {
        MailRecord f;
        MakeForward(f, *src, Author(false), FALSE, TRUE);
        EXPECT_TRUE(f.m_flags & MailFlags::kParts);
        // When parts travel, the text stays in the first part and the body is empty, so the
        // quoting line has to go in front of that part's data and its size grows.
        EXPECT_TRUE(f.m_body.IsEmpty());
        ASSERT_NE(f.m_parts, nullptr);
        ASSERT_EQ(f.m_parts->GetCount(), 2);
        AttachmentRecord* text = f.m_parts->GetHead();
        EXPECT_EQ(text->m_partFlags, AttachmentRecord::kTextPart);
        EXPECT_EQ(std::string((const char*)text->m_data, text->m_size), head + "A level szovege");
        EXPECT_EQ(text->m_data[text->m_size], 0);
        AttachmentRecord* pic = f.m_parts->GetTail();
        EXPECT_NE(pic, src->m_parts->GetTail());
        EXPECT_EQ(std::string(pic->m_fileName), "kep.jpg");
        EXPECT_EQ(std::string((const char*)pic->m_data, pic->m_size), "JPEGDATA");
    }
    {
        // Without the flag the parts stay behind, and the text goes into the body.
        MailRecord f;
        MakeForward(f, *src, Author(false), FALSE, FALSE);
        EXPECT_EQ(f.m_parts, nullptr);
        EXPECT_EQ(f.m_body.str(), head + "A level szovege");
    }
    // A first part that is no text part makes every part an attachment.
    src->m_parts->GetHead()->m_partFlags = 0;
    {
        MailRecord f;
        MakeForward(f, *src, Author(false), FALSE, TRUE);
        // The new first part holds just the quoting line, and copies of the two source parts
        // follow it.
        ASSERT_EQ(f.m_parts->GetCount(), 3);
        EXPECT_EQ(std::string((const char*)f.m_parts->GetHead()->m_data), head);
    }
}

// A last line without a line end gets one only if it had to be broken: "abcdefghij" at width 4
// ends in CR LF, while "one\ntwo" stays open. Empty lines at the end vanish. With the stop flag a
// line of just "-- " ends the text, but only near its end.
TEST_F(MailTextTest, RewrapText) {
    // In "ab   cd" at width 3 the break takes the blank at index 3, so "ab " keeps one blank and
    // the rest of the run is skipped. "abcd    " has no blank within reach and is cut after "abc";
    // then "d    " breaks like the first example and leaves "d  ".
    struct {
        const char* text;
        int width;
        const char* prefix;
        BOOL stop;
        const char* out;
    } cases[] = {
        {"aaaa bbbb cccc", 7, "", FALSE, "aaaa\r\nbbbb\r\ncccc\r\n"},
        {"aaaa bbbb cccc\r\n", 7, "> ", FALSE, "> aaaa\r\n> bbbb\r\n> cccc\r\n"},
        {"abcdefghij", 4, "", FALSE, "abcd\r\nefgh\r\nij\r\n"},
        {"ab   cd", 3, "", FALSE, "ab \r\ncd\r\n"},
        {"abc     ", 3, "", FALSE, "abc\r\n"},
        {"abc  ", 5, "", FALSE, "abc  "},
        {"abcd    ", 3, "", FALSE, "abc\r\nd  \r\n"},
        {"one\r\ntwo\r\n\r\n\r\n", 76, "> ", FALSE, "> one\r\n> two\r\n"},
        {"one\ntwo", 76, "> ", FALSE, "> one\n> two"},
        {"text\r\n-- \r\nsig\r\n", 76, "> ", TRUE, "> text\r\n"},
        {"text\r\n-- \r\nsig\r\n", 76, "> ", FALSE, "> text\r\n> -- \r\n> sig\r\n"},
        // A "-- " line far from the end is no signature.
        {"a\r\n-- \r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n", 76, "", TRUE,
         "a\r\n-- \r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n"},
        {"-- \r\nsig", 76, "", TRUE, ""},
        {"-- x\r\n", 76, "", TRUE, "-- x\r\n"},
        {"-- long\r\n", 76, "", TRUE, "-- long\r\n"},
        {"", 76, "> ", FALSE, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RewrapText(c.text, c.width, c.prefix, c.stop).str(), c.out) << c.text;
}

TEST_F(MailTextTest, QuotedPrintableForms) {
    std::string hundred(100, 'q');
    // A blank or tab is encoded only at the end of a line, where it could get lost on the way.
    // Text that doesn't end in a line break is closed with a soft break, so 100 letters give 76
    // and 24, both followed by "=". A lone CR becomes a line end, but a lone LF becomes =0A.
    struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"a=b\r\n", "a=3Db\r\n"},
        {"end \r\nx\t\r\n", "end=20\r\nx=09\r\n"},
        {hundred, std::string(76, 'q') + "=\r\n" + std::string(24, 'q') + "=\r\n"},
        {"\xE1rv\xEDz\r\n", "=E1rv=EDz\r\n"},
        {"lone\nlf\rcr", "lone=0Alf\r\ncr=\r\n"},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EncodeQuotedPrintable(c.in).str(), c.out) << c.in;
    // A long line breaks after its last blank.
    std::string words;
    for (int i = 0; i < 30; ++i)
        words += "word ";
    std::string qp = EncodeQuotedPrintable(words + "\r\n").str();
    // Fifteen words of five characters fill 75 places. The next word would pass 76, so the line
    // ends after its blank and "=" is the 76th character.
    EXPECT_EQ(qp.substr(0, 76), words.substr(0, 75) + "=");
}

// Python's decoder reads back what the encoder wrote, and no line is longer than 76
// characters plus its soft-break sign.
TEST_F(MailTextTest, QuotedPrintableRoundTripsThroughPython) {
    std::vector<std::string> texts = {
        Cp("Árvíztűrő tükörfúrógép = 100%, és még egy kis szöveg, hogy a sor jó hosszú legyen, "
           "sőt annál is hosszabb\r\nMásodik sor \r\n\tbehúzva\r\n"),
        std::string(300, '=') + "\r\n" + std::string(200, '\xF5'),
        "  blanks  at the ends  \r\n\r\n\r\n",
    };
    std::string all;
    for (int i = 0; i < 256; ++i)
        all += (char)i;
    texts.push_back(all + all + "\r\n" + all);
    std::string dir = TempDir();
    for (size_t i = 0; i < texts.size(); ++i) {
        std::string encoded = EncodeQuotedPrintable(CString(texts[i])).str();
        for (size_t start = 0; start < encoded.size();) {
            size_t end = encoded.find("\r\n", start);
            ASSERT_NE(end, std::string::npos);
            EXPECT_LE(end - start, 77u);
            // Where char is signed, a raw byte of 0x80 or more is negative and fails this check,
            // just as control characters do.
            for (size_t k = start; k < end; ++k)
                EXPECT_TRUE(encoded[k] >= 33 || encoded[k] == ' ' || encoded[k] == '\t');
            start = end + 2;
        }
        WriteAll(dir + "in", encoded);
        int status = 0;
        RunPython("import quopri, sys\n"
                  "data = open(sys.argv[1], 'rb').read()\n"
                  "open(sys.argv[2], 'wb').write(quopri.decodestring(data))\n",
                  {dir + "in", dir + "out"}, &status);
        ASSERT_EQ(status, 0) << "python3 is needed for this test";
        // Every line end comes back as CR LF.
        std::string expected;
        // A lone CR was encoded as a line end and comes back as CR LF, so an LF is added to the
        // expected text. A lone LF travelled as =0A and needs no change.
        for (size_t k = 0; k < texts[i].size(); ++k) {
            expected += texts[i][k];
            if (texts[i][k] == '\r' && (k + 1 >= texts[i].size() || texts[i][k + 1] != '\n'))
                expected += '\n';
        }
        EXPECT_EQ(ReadAll(dir + "out"), expected) << i;
    }
}

TEST_F(MailTextTest, LineFileAndReadFileLine) {
    std::string path = TempDir() + "lines.txt";
    {
        CLineFile f;
        ASSERT_TRUE(f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        f.WriteLine("one");
        f.WriteLine(CString());
        // While this is on, a line of zero or more ">" followed by "From " gets one more ">".
        // "From: header" has no blank after the word and stays as it is.
        f.SetQuoteFromLines(TRUE);
        f.WriteLine("From me");
        f.WriteLine(">>From me");
        f.WriteLine("From: header");
        f.SetQuoteFromLines(FALSE);
        f.WriteLine("From plain");
        f.Close();
    }
    EXPECT_EQ(ReadAll(path), "one\r\n\r\n>From me\r\n>>>From me\r\nFrom: header\r\nFrom plain\r\n");

    // A line this long must come back whole, however the reader buffers the file. The CR inside
    // "mid\rdle" is dropped like the one at a line end.
    std::string longLine(10000, 'h');
    WriteAll(path, "first\r\nmid\rdle\n" + longLine + "\nlast");
    CFile in;
    ASSERT_TRUE(in.Open(path.c_str(), CFile::modeRead));
    CString line;
    EXPECT_TRUE(ReadFileLine(in, line));
    EXPECT_EQ(std::string(line), "first");
    EXPECT_TRUE(ReadFileLine(in, line));
    EXPECT_EQ(std::string(line), "middle");
    EXPECT_TRUE(ReadFileLine(in, line));
    EXPECT_EQ(line.str(), longLine);
    // FALSE says that the file has ended, not that there was no text: an unterminated last line is
    // still delivered. A reading loop has to look at the line before it stops.
    EXPECT_FALSE(ReadFileLine(in, line));
    EXPECT_EQ(std::string(line), "last");
    EXPECT_FALSE(ReadFileLine(in, line));
    EXPECT_TRUE(line.IsEmpty());
}

// What the mail sender writes in file mode, reduced to what a mail-file reader looks at.
BOOL SimpleWriter(MailRecord& mail, CLineFile& file, CRecipientList& senders, CRecipientList& recipients) {
    if (!senders.IsEmpty())
        file.WriteLine("From: " + senders.GetHead()->m_address);
    CString to;
    for (POSITION pos = recipients.GetHeadPosition(); pos;) {
        RecipientRecord* r = recipients.GetNext(pos);
        if (r->m_kind == kindTo)
            to += (to.IsEmpty() ? "" : ", ") + r->m_address;
    }
    file.WriteLine("To: " + to);
    file.WriteLine("Subject: " + mail.m_subject);
    file.WriteLine(CString());
    const std::string& b = mail.m_body.str();
    // The <= lets an empty body write one empty line. A body "a\r\n" writes "a" and then, with
    // start equal to the size, one empty line.
    for (size_t start = 0; start <= b.size();) {
        size_t lf = b.find('\n', start);
        std::string l = b.substr(start, lf == std::string::npos ? std::string::npos : lf - start);
        if (!l.empty() && l.back() == '\r')
            l.pop_back();
        file.WriteLine(CString(l));
        if (lf == std::string::npos)
            break;
        start = lf + 1;
    }
    return TRUE;
}

TEST_F(MailTextTest, MailFileReadsBackWithPythonMailbox) {
    std::string dir = TempDir();
    std::string path = dir + "export.mbox";
    std::vector<std::unique_ptr<MailRecord>> mails;
    mails.emplace_back(Received("Anna <anna@x.hu>", "First", "Hello\r\nFrom here on\r\n>From quoted\r\nend"));
    // If the line break got through, the forged line would look like a separator and the reader
    // would count four mails.
    mails.emplace_back(Received("evil@x.hu\r\nFrom forged@x.hu  Mon Jan  1 00:00:00 2026", "Second", "two"));
    mails.emplace_back(Received("", "Third", "From the start"));
    mails[0]->m_to = "b@x.hu, c@x.hu";
    CLineFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    // The third argument marks the first mail of a file; the later ones get an empty line before
    // their separator. SimpleWriter doesn't quote anything itself, so quoting has to be switched
    // on in the file while it runs.
    for (size_t i = 0; i < mails.size(); ++i)
        ASSERT_EQ(ExportMail(*mails[i], file, i == 0, SimpleWriter), 0);
    file.Close();
    std::string raw = ReadAll(path);
    // Searching backwards from position 0 tests only the beginning of the file. The separator
    // carries the bare address without the name, and the day is padded with a blank to two places.
    EXPECT_EQ(raw.rfind("From anna@x.hu Tue Jan  6 09:05:00 2026\r\nFrom: anna@x.hu\r\n", 0), 0u) << raw;
    EXPECT_NE(raw.find("\r\nend\r\n\r\nFrom evil@x.hu Tue Jan"), std::string::npos) << raw;
    EXPECT_NE(raw.find("\r\n\r\nFrom - Tue Jan"), std::string::npos);

    int status = 0;
    std::string out = RunPython("import mailbox, sys\n"
                                "box = mailbox.mbox(sys.argv[1], create=False)\n"
                                "print(len(box))\n"
                                "for m in box:\n"
                                "    print('SUBJECT', m['subject'], 'TO', m['to'])\n"
                                "    body = m.get_payload().replace('\\r\\n', '\\n').rstrip('\\n')\n"
                                "    for line in body.split('\\n'):\n"
                                "        print('|' + line)\n",
                                {path}, &status);
    ASSERT_EQ(status, 0) << "python3 is needed for this test: " << out;
    // The mailbox reader leaves the ">" marks in place, so they appear here. Without them "From
    // here on" and "From the start" could be taken for separators.
    EXPECT_EQ(out, "3\n"
                   "SUBJECT First TO b@x.hu, c@x.hu\n"
                   "|Hello\n"
                   "|>From here on\n"
                   "|>>From quoted\n"
                   "|end\n"
                   "SUBJECT Second TO \n"
                   "|two\n"
                   "SUBJECT Third TO \n"
                   "|>From the start\n");
}

// Lets a number of writes through and fails the rest, as a disk that fills up.
class FailingLineFile : public CLineFile {
public:
    explicit FailingLineFile(int writes) : m_writes(writes) {}
    // The counter drops with each call, so with m_writes at 1 the first write passes and the
    // second throws. WriteLine has to come through this virtual function for the failure to be
    // seen.
    void Write(const void* buffer, UINT count) override {
        if (m_writes-- <= 0)
            throw CFileException(CFileException::diskFull);
        CLineFile::Write(buffer, count);
    }

private:
    int m_writes;
};

TEST_F(MailTextTest, MailFileErrorsAreReported) {
    std::unique_ptr<MailRecord> mail(Received("a@x.hu", "s", "body"));
    // A full disk fails the separator line.
    CLineFile full;
    // /dev/full is a Linux device that opens normally and refuses writes for lack of space, so the
    // failure comes during the export and not at Open.
    ASSERT_TRUE(full.Open("/dev/full", CFile::modeWrite));
    EXPECT_EQ(ExportMail(*mail, full, TRUE, SimpleWriter), 3);
    // A writer that reports its file broken fails the export too, and so does one that lets
    // the file's exception through.
    std::string path = TempDir() + "x.mbox";
    CLineFile file;
    ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    auto broken = [](MailRecord&, CLineFile&, CRecipientList&, CRecipientList&) { return FALSE; };
    EXPECT_EQ(ExportMail(*mail, file, TRUE, broken), 3);
    auto throwing = [](MailRecord&, CLineFile&, CRecipientList&, CRecipientList&) -> BOOL {
        throw CFileException(CFileException::diskFull);
    };
    EXPECT_EQ(ExportMail(*mail, file, FALSE, throwing), 3);
    // A writer that swallowed a failed line is found out through the file.
    FailingLineFile later(1);
    ASSERT_TRUE(later.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
    // It answers TRUE in spite of the failed line, so its answer alone cannot lead to the 3
    // expected below.
    auto swallowing = [](MailRecord&, CLineFile& f, CRecipientList&, CRecipientList&) -> BOOL {
        try {
            f.WriteLine("x");
        } catch (const CFileException&) {
        }
        return TRUE;
    };
    EXPECT_EQ(ExportMail(*mail, later, TRUE, swallowing), 3);
    // The same writer gives 0 on a file that accepts its lines, and the two failed exports made
    // earlier with this file object don't affect the result.
    EXPECT_EQ(ExportMail(*mail, file, FALSE, swallowing), 0);
}

} // namespace
