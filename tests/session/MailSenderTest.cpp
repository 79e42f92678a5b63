/*
 * Drives CMailSender through whole mail phases against the relay double and checks the lines sent
 * on the link, the letters the relay wrote out and the state of the stored mail afterwards.
 * Letters are first written to a flat's folder; RunMailPhase then hands the relay's replies to the
 * sender until the phase ends or no line comes. Where a case reads the folder back for failures,
 * MarkFailedMail runs first. Python's email and mailbox modules act as independent readers of the
 * results. Header encoding and mailbox export are checked without a relay.
 */
#include "tests/session/MailSenderRelay.h"

#include <regex>

#include "core/MailText.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "session/MailSender.h"
#include "tests/TestSupport.h"

using namespace relayfx;

namespace {

using testsupport::Hex;

// Runs the mail phase to its end: 1 when the sender ended it, -1 when the line went dead.
int RunMailPhase(CMailSender& sender, RelayProcess& relay, int timeoutMs = 30000) {
    // A third result, 0, tells that the sender did not begin the phase, so no reply is awaited.
    if (!sender.BeginMailPhase(&relay))
        return 0;
    for (;;) {
        std::optional<std::string> line = relay.ReadLine(timeoutMs);
        // ReadLine gives nothing both at the end of the output and after the time-out, so -1 also
        // covers a sender that has stopped talking to a live relay.
        if (!line)
            return -1;
        int kind;
        // The code is taken from the whole line because LineCode knows a relayed reply by its
        // prefix: "S:250 ok" gives kind 2 and code 1250, and the sender then gets "250 ok".
        int code = LineCode(*line, kind);
        // As the session does: a relayed reply loses its "S:" before the sender sees it.
        std::string reply = line->rfind("S:", 0) == 0 ? line->substr(2) : *line;
        // Only the bit of value 2 ends the phase; other bits in the answer are ignored here.
        if (sender.OnReply(CString(reply.c_str()), kind, code) & 2)
            return 1;
    }
}

// Python's email package reads a delivered letter and reports what a receiver sees: the header
// names, the subject and every leaf part's declared charset and decoded bytes, in hex.
std::string Oracle(const std::string& path) {
    // The path is pasted into Python source between single quotes, so it must hold no quote or
    // backslash. decode=True undoes the transfer encoding but not the charset, so the hex shows
    // the bytes under the part's own label. Encoding the subject as ISO-8859-2 raises an error for
    // characters outside that set, which limits this reader to letters whose subject fits it.
    return RunPython(R"(
import email, email.policy, sys
m = email.message_from_binary_file(open(')" +
                     path + R"(', 'rb'), policy=email.policy.default)
print('headers', ','.join(k.lower() for k in m.keys()))
print('subject', str(m['subject']).encode('iso-8859-2').hex())
print('defects', len(m.defects))
for p in m.walk():
    if p.is_multipart():
        continue
    print('part', p.get_content_type(), (p.get_param('charset') or '-').lower(), p.get_filename() or '-',
          (p.get_payload(decode=True) or b'').hex())
)");
}

// The text with CR LF line ends as a MIME reader hands decoded text back: LF alone.
std::string Lf(std::string text) {
    // Only the CR of a pair is erased and the search then starts afresh, so "a\r\nb" becomes
    // "a\nb" while a CR without an LF after it stays.
    for (size_t p; (p = text.find("\r\n")) != std::string::npos;)
        text.erase(p, 1);
    return text;
}

// The literals here are UTF-8 and the program's texts are Windows-1250, so accented text is
// converted before it is stored in a letter or compared with one.
CString Cp1250(const char* utf8) {
    return CString(cp1250::FromUtf8(utf8));
}

class MailSenderTest : public TransferHouse {
protected:
    // The flats must be occupied before any letter is stored, since AddToFolder and ReadFolder
    // take the folder key from the flat's user id. The same ids appear in the quota lines.
    void SetUp() override {
        TransferHouse::SetUp();
        Occupy(0, 101, "Anna", "anna@pelda.hu");
        Occupy(1, 102, "Bela", "bela@pelda.hu");
    }
};

TEST_F(MailSenderTest, LettersArriveAsTheyWereFramedAndAreMarkedSent) {
    std::vector<std::unique_ptr<MailRecord>> flat0, flat1;
    // An ASCII letter with a text part and a binary attachment, to two people and a hidden one.
    flat0.push_back(
        Letter("Anna <anna@pelda.hu>", "bela@pelda.hu, \"Kiss, Cecil\" <cecil@pelda.hu>", "Hello there", ""));
    flat0[0]->m_bcc = "titok@pelda.hu";
    flat0[0]->m_flags |= MailFlags::kParts;
    flat0[0]->m_parts = new CAttachmentList;
    std::string binary;
    // The first byte is zero, so the data cannot pass as a C string, and i / 13 keeps the pattern
    // from repeating every 256 bytes: i = 13 gives 91 + 1 = 92.
    for (int i = 0; i < 5000; ++i)
        binary += (char)((i * 7 + i / 13) & 0xFF);
    auto* text = new AttachmentRecord;
    // The length is counted by hand without the terminator: 13 + 2 for the first line and 7 + 2
    // for the second make 24.
    text->SetData("See the file.\r\n.hidden\r\n", 24);
    text->m_partFlags = AttachmentRecord::kTextPart;
    auto* file = new AttachmentRecord;
    file->SetData(binary.data(), (DWORD)binary.size());
    file->m_fileName = "adat.bin";
    file->m_description = "the data";
    flat0[0]->m_parts->AddTail(text);
    flat0[0]->m_parts->AddTail(file);
    // A Hungarian letter whose lines begin with full stops and with "From ".
    const std::string body = std::string(Cp1250("Árvíztűrő tükörfúrógép\r\n").c_str()) +
                             ".\r\n..\r\n.net\r\nFrom the start\r\nend";
    // In SMTP a line with a lone full stop ends the letter, and a receiver strips one leading full
    // stop from other lines. The body therefore comes back unchanged only if the sender doubles
    // them.
    flat1.push_back(Letter("bela@pelda.hu", "anna@pelda.hu", Cp1250("Ékezetes tárgy"), body.c_str()));
    AddToFolder(0, kFolderMailbox, flat0);
    AddToFolder(1, kFolderMailbox, flat1);

    CMailSender sender(m_doc.get());
    {
        // The block ends the relay before its files are read: the destructor waits for the child
        // process to finish.
        RelayProcess relay(Out(""), {});
        ASSERT_EQ(RunMailPhase(sender, relay), 1);
        const std::vector<std::string>& s = relay.m_sent;
        auto has = [&](const std::string& l) { return std::find(s.begin(), s.end(), l) != s.end(); };
        EXPECT_EQ(s.front(), "SMTP");
        EXPECT_TRUE(has("QUOTACHECK [101]"));
        EXPECT_TRUE(has("QUOTACHECK [102]"));
        EXPECT_TRUE(has("S:MAIL FROM:<anna@pelda.hu>"));
        EXPECT_TRUE(has("S:RCPT TO:<titok@pelda.hu>")) << "a hidden recipient is in the envelope";
        // AddToFolder writes from the records without taking them out of the vector, so the size
        // can still be asked here.
        EXPECT_TRUE(has("QUOTASET [102] [" + std::to_string(flat1[0]->PartsSize()) + "]"));
        relay.CloseInput();
    }
    sender.MarkFailedMail();

    // The plain letter, byte for byte up to its body.
    std::vector<std::string> lines = SplitLines(ReadAll(Out("letter-2.eml")));
    // Letter 2 is the one from flat 1, as flat 0 is served first. Nine lines are the eight headers
    // copied below and at least the empty line after them; with fewer, the copy could run past the
    // end.
    ASSERT_GE(lines.size(), 9u);
    std::vector<std::string> head(lines.begin(), lines.begin() + 8);
    // SplitLines cuts at LF alone, so each expected header keeps its CR.
    EXPECT_EQ(head[0], "Date: Mon, 4 Mar 2024 10:00:00 +0100 (MET DST)\r");
    EXPECT_EQ(head[1], "From: bela@pelda.hu\r");
    EXPECT_EQ(head[2], "To: anna@pelda.hu\r");
    EXPECT_EQ(head[3], "Subject: =?iso-8859-2?q?=C9kezetes=20t=E1rgy?=\r");
    // The stamp 240304100000 is the letter's own date, 2024-03-04 10:00:00, and the domain is the
    // one set in SetUp. The ten digits after the stamp are left open.
    EXPECT_TRUE(std::regex_match(
        head[4], std::regex(R"(Message-ID: <HUX\.WIN\.300\.240304100000\d{10}@posta\.example>\r)")))
        << head[4];
    EXPECT_EQ(head[5], "MIME-Version: 1.0\r");
    EXPECT_EQ(head[6], "Content-Type: TEXT/PLAIN; charset=ISO-8859-2\r");
    EXPECT_EQ(head[7], "Content-Transfer-Encoding: quoted-printable\r");
    std::string o2 = Oracle(Out("letter-2.eml"));
    EXPECT_NE(o2.find("subject " + Hex(Cp1250("Ékezetes tárgy").c_str()) + "\n"), std::string::npos) << o2;
    EXPECT_NE(o2.find("part text/plain iso-8859-2 - " + Hex(Lf(body)) + "\n"), std::string::npos)
        << "full stops and From lines survive the relay: " << o2;

    std::string o1 = Oracle(Out("letter-1.eml"));
    // Position 0 pins the complete list of header names in their order, so any additional header
    // would fail here too.
    EXPECT_EQ(o1.find("headers date,from,to,subject,message-id,mime-version,content-type\n"), 0u)
        << "no Bcc header";
    EXPECT_NE(o1.find("part text/plain us-ascii - " + Hex("See the file.\n.hidden") + "\n"),
              std::string::npos);
    EXPECT_NE(o1.find("part application/octet-stream - adat.bin " + Hex(binary) + "\n"), std::string::npos);
    EXPECT_NE(o1.find("defects 0"), std::string::npos);
    std::string raw1 = ReadAll(Out("letter-1.eml"));
    EXPECT_NE(raw1.find("\r\nTo: bela@pelda.hu, \"Kiss, Cecil\" <cecil@pelda.hu>\r\n"), std::string::npos)
        << "an ASCII name with a comma is quoted";
    EXPECT_NE(raw1.find("\r\nContent-Description: the data\r\n"), std::string::npos);
    std::string env1 = ReadAll(Out("letter-1.env"));
    // The comma inside the quoted name must not split that recipient in two. The hidden one comes
    // after those of the To field.
    EXPECT_EQ(env1, "FROM anna@pelda.hu\nTO bela@pelda.hu\nTO cecil@pelda.hu\nTO titok@pelda.hu\n");

    auto back0 = ReadFolder(0, kFolderMailbox);
    auto back1 = ReadFolder(1, kFolderMailbox);
    ASSERT_EQ(back0.size(), 1u);
    ASSERT_EQ(back1.size(), 1u);
    EXPECT_EQ(back0[0]->GetKind(), kMailSent);
    EXPECT_EQ(back1[0]->GetKind(), kMailSent);
    EXPECT_NE(
        std::find(m_shown.begin(), m_shown.end(), std::string(Cp1250("Anna elküldött 1 levelet.").c_str())),
        m_shown.end());
}

// Each text goes out under the label its characters need, in the header words, the body and
// the text parts alike: a receiver reads back the very characters that were written.
TEST_F(MailSenderTest, TextsCarryTheCharsetTheyAreWrittenIn) {
    // One label covers a whole text: Š alone fits ISO-8859-2, but next to € or the low quote,
    // which that set lacks, it goes out as windows-1250.
    struct Case {
        const char* utf8;
        const char* label;
    } cases[] = {
        {"Plain words", "us-ascii"},
        {"Árvíztűrő Šárka, žena, ťava", "iso-8859-2"},
        {"„Idézet” – 20 € Šárka", "windows-1250"},
    };
    std::vector<std::unique_ptr<MailRecord>> mails;
    for (const Case& c : cases) {
        CString text = Cp1250(c.utf8);
        // One letter with a text body, one with a text part and a named text attachment.
        mails.push_back(
            Letter(("\"" + text + "\" <anna@pelda.hu>").c_str(), "bela@pelda.hu", text, text + "\r\n"));
        auto withParts = Letter("anna@pelda.hu", ("\"" + text + "\" <bela@pelda.hu>").c_str(), text, "");
        withParts->m_flags |= MailFlags::kParts;
        withParts->m_parts = new CAttachmentList;
        for (int k = 0; k < 2; ++k) {
            auto* part = new AttachmentRecord;
            CString data = text + "\r\n";
            part->SetData(data.c_str(), (DWORD)data.GetLength());
            part->m_partFlags = AttachmentRecord::kTextPart;
            // Only the second part has a name and a description, so the file name and
            // Content-Description must carry the charset as well as the text.
            if (k == 1) {
                part->m_fileName = text + ".txt";
                part->m_description = text;
            }
            withParts->m_parts->AddTail(part);
        }
        mails.push_back(std::move(withParts));
    }
    AddToFolder(0, kFolderMailbox, mails);
    CMailSender sender(m_doc.get());
    {
        RelayProcess relay(Out(""), {});
        ASSERT_EQ(RunMailPhase(sender, relay), 1);
        relay.CloseInput();
    }
    // RunPython passes no arguments, so each call puts the path into sys.argv ahead of this
    // script. Text is decoded by its declared charset and printed as the hex of its UTF-8 form, so
    // a wrong label shows up as different characters even if the bytes are right.
    const std::string script = R"(
import email, email.policy, sys
m = email.message_from_binary_file(open(sys.argv[1], 'rb'), policy=email.policy.default)
def show(t):
    return t.encode('utf-8').hex()
print('defects', len(m.defects))
print('subject', show(str(m['subject'])))
for k in ('from', 'to'):
    print(k, show(m[k].addresses[0].display_name))
for p in m.walk():
    if p.is_multipart():
        continue
    print('part', p.get_content_charset(), show(p.get_content()), show(p.get_filename() or '-'),
          show(str(p['content-description'] or '-')), len(p.defects))
)";
    // Two letters were stored for each case, so n runs from 1 to 6: the first case reads letters 1
    // and 2, the last one letters 5 and 6.
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8);
        // A text part keeps its last line end when it goes as base64, and loses it to the boundary
        // when it goes as quoted-printable.
        const std::string u = Hex(c.utf8), line = Hex(std::string(c.utf8) + "\n"),
                          crlf = Hex(std::string(c.utf8) + "\r\n");
        std::string plain = RunPython("import sys\nsys.argv = ['', '" +
                                      Out("letter-" + std::to_string(++n) + ".eml") + "']\n" + script);
        // An address without a display name prints as empty hex, and a missing file name or
        // description as the hex of "-". The closing 0 is the part's own count of defects.
        EXPECT_EQ(plain, "defects 0\nsubject " + u + "\nfrom " + u + "\nto " + Hex("") + "\npart " + c.label +
                             " " + line + " " + Hex("-") + " " + Hex("-") + " 0\n");
        std::string parts = RunPython("import sys\nsys.argv = ['', '" +
                                      Out("letter-" + std::to_string(++n) + ".eml") + "']\n" + script);
        EXPECT_EQ(parts, "defects 0\nsubject " + u + "\nfrom " + Hex("") + "\nto " + u + "\npart " + c.label +
                             " " + u + " " + Hex("-") + " " + Hex("-") + " 0\npart " + c.label + " " + crlf +
                             " " + Hex(std::string(c.utf8) + ".txt") + " " + u + " 0\n");
    }
}

TEST_F(MailSenderTest, RefusalsFailOneLetterAndTheRestGoOn) {
    struct Case {
        const char* name;
        const char* from;
        const char* to;
        const char* sendError; // UTF-8; empty: sent
    };
    // One refused recipient fails the whole letter, even though the other one is good. The name
    // doubles as the subject, by which the letter is found again, so names must be unique.
    const Case cases[] = {
        {"refused second recipient", "anna@pelda.hu", "bela@pelda.hu, Nincs Ilyen <nincs@pelda.hu>",
         "Címzett ismeretlen: Nincs Ilyen <nincs@pelda.hu>"},
        {"refused sender", "tiltott@pelda.hu", "bela@pelda.hu",
         "Az Ön címe nem alkalmas feladónak. Készítsen új címet!"},
        {"no recipient", "anna@pelda.hu", "", "Nincs kinek küldeni a levelet!"},
        {"no sender", "", "bela@pelda.hu", "Nincs kinek küldeni a levelet!"},
        {"good letter after the others", "anna@pelda.hu", "bela@pelda.hu", ""},
    };
    std::vector<std::unique_ptr<MailRecord>> mails;
    for (const Case& c : cases)
        mails.push_back(Letter(c.from, c.to, c.name, "text"));
    AddToFolder(0, kFolderMailbox, mails);
    CMailSender sender(m_doc.get());
    {
        // The double gets one list of refused addresses, which here serves for a sender as well as
        // for a recipient.
        RelayProcess relay(Out(""), {"--refuse", "nincs@pelda.hu", "--refuse", "tiltott@pelda.hu"});
        ASSERT_EQ(RunMailPhase(sender, relay), 1);
        relay.CloseInput();
    }
    sender.MarkFailedMail();
    auto back = ReadFolder(0, kFolderMailbox);
    ASSERT_EQ(back.size(), std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Looking up by subject keeps the check free of the order in which the folder returns its
        // letters.
        auto it = std::find_if(back.begin(), back.end(), [&](auto& m) { return m->m_subject == c.name; });
        ASSERT_NE(it, back.end());
        if (*c.sendError) {
            EXPECT_EQ((*it)->GetKind(), kMailFailed);
            EXPECT_EQ(std::string((*it)->m_sendError.c_str()), std::string(Cp1250(c.sendError).c_str()));
        } else {
            EXPECT_EQ((*it)->GetKind(), kMailSent);
        }
    }
    // Of the five letters only the good one is written out, and it gets number 1: the refused ones
    // use up no number.
    EXPECT_TRUE(FileExists(Out("letter-1.eml").c_str()));
    EXPECT_FALSE(FileExists(Out("letter-2.eml").c_str()));
}

TEST_F(MailSenderTest, BodyGoesInStepsOfAtMost249Lines) {
    std::string body;
    for (int i = 0; i < 600; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    std::vector<std::unique_ptr<MailRecord>> mails;
    mails.push_back(Letter("anna@pelda.hu", "bela@pelda.hu", "long", body.c_str()));
    AddToFolder(0, kFolderMailbox, mails);
    CMailSender sender(m_doc.get());
    RelayProcess relay(Out(""), {});
    ASSERT_EQ(RunMailPhase(sender, relay), 1);
    // Each PING opens a new count, so 600 lines come out as 249 + 249 + 102. A PING after the last
    // step would add a zero and fail the comparison.
    std::vector<int> steps{0};
    for (const std::string& l : relay.m_sent) {
        if (l == "PING")
            steps.push_back(0);
        else if (l.rfind("S:line ", 0) == 0)
            ++steps.back();
    }
    EXPECT_EQ(steps, (std::vector<int>{249, 249, 102}));
    relay.CloseInput();
    std::string o = Oracle(Out("letter-1.eml"));
    EXPECT_NE(o.find(Hex(Lf(body))), std::string::npos);
}

TEST_F(MailSenderTest, LineDroppedMidLetterLeavesEveryLetterPosted) {
    std::string body;
    for (int i = 0; i < 40; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    std::vector<std::unique_ptr<MailRecord>> mails;
    mails.push_back(Letter("anna@pelda.hu", "bela@pelda.hu", "first", body.c_str()));
    mails.push_back(Letter("anna@pelda.hu", "bela@pelda.hu", "second", "short"));
    AddToFolder(0, kFolderMailbox, mails);
    CMailSender sender(m_doc.get());
    {
        // The body has 40 lines, so a drop after 15 falls inside the first letter, before the
        // second has begun.
        RelayProcess relay(Out(""), {"--drop-after-data-lines", "15"});
        EXPECT_EQ(RunMailPhase(sender, relay), -1);
    }
    sender.MarkFailedMail();
    auto back = ReadFolder(0, kFolderMailbox);
    ASSERT_EQ(back.size(), 2u);
    for (auto& m : back) {
        // A lost line is not a refusal: MarkFailedMail must leave both the half-sent letter and
        // the untouched one posted, without an error text.
        EXPECT_EQ(m->GetKind(), kMailPosted) << m->m_subject.c_str();
        EXPECT_TRUE(m->m_sendError.IsEmpty());
    }
    EXPECT_EQ(std::string(back[0]->m_body.c_str()), body) << "the letter is whole";
}

TEST_F(MailSenderTest, StoppedTransferSendsNothingMoreAndTheLetterStaysPosted) {
    std::string body;
    for (int i = 0; i < 600; ++i)
        body += "line " + std::to_string(i) + "\r\n";
    std::vector<std::unique_ptr<MailRecord>> mails;
    mails.push_back(Letter("anna@pelda.hu", "bela@pelda.hu", "long", body.c_str()));
    AddToFolder(0, kFolderMailbox, mails);
    // Set before the phase begins, so the sender meets the stop while the letter is still under
    // way.
    m_doc->m_interrupted = 1;
    CMailSender sender(m_doc.get());
    {
        RelayProcess relay(Out(""), {});
        // Silence is the expected outcome, so the time-out is cut to one second instead of the
        // usual thirty.
        EXPECT_EQ(RunMailPhase(sender, relay, 1000), -1) << "the phase waits for nothing more";
        // A PING would mean that the sender went on to a further step, and "S:." that it closed
        // the letter, which the relay would then take as complete.
        EXPECT_EQ(std::count(relay.m_sent.begin(), relay.m_sent.end(), std::string("PING")), 0);
        EXPECT_EQ(std::count(relay.m_sent.begin(), relay.m_sent.end(), std::string("S:.")), 0);
        relay.CloseInput();
    }
    sender.MarkFailedMail();
    auto back = ReadFolder(0, kFolderMailbox);
    ASSERT_EQ(back.size(), 1u);
    EXPECT_EQ(back[0]->GetKind(), kMailPosted);
}

TEST_F(MailSenderTest, EnvelopeCarriesOnlyWhatWasTypedAsAnAddress) {
    // Each field carries something besides the address: a parameter, a second command after a line
    // end, a parameter behind the brackets, or a tab with another address.
    const char* fields[] = {
        "bela@pelda.hu SIZE=999999999",
        "bela@pelda.hu\r\nRCPT TO:<rejt@pelda.hu>",
        "<bela@pelda.hu> NOTIFY=NEVER",
        "bela@pelda.hu\tx@pelda.hu",
    };
    std::vector<std::unique_ptr<MailRecord>> mails;
    for (const char* to : fields)
        mails.push_back(Letter("anna@pelda.hu", to, "probe", "text"));
    AddToFolder(0, kFolderMailbox, mails);
    CMailSender sender(m_doc.get());
    RelayProcess relay(Out(""), {});
    ASSERT_EQ(RunMailPhase(sender, relay), 1);
    int envelope = 0;
    for (const std::string& l : relay.m_sent) {
        if (l.rfind("S:RCPT TO:", 0) != 0 && l.rfind("S:MAIL FROM:", 0) != 0)
            continue;
        ++envelope;
        // The whole line must match, so nothing may follow the closing bracket, and the address
        // itself may hold neither white space nor angle brackets.
        EXPECT_TRUE(std::regex_match(l, std::regex(R"(S:(RCPT TO|MAIL FROM):<[^\s<>]+>)"))) << l;
    }
    // Guards against a loop that found nothing to check: four letters with just a MAIL FROM line
    // each would give four, so at least one RCPT TO must be among them.
    EXPECT_GT(envelope, (int)std::size(fields));
    // SendLine ends each line with its own LF, so a line end inside the text would reach the relay
    // as a further command.
    for (const std::string& l : relay.m_sent)
        EXPECT_EQ(l.find_first_of("\r\n"), std::string::npos)
            << "a line of the link holds no line end: " << l;
}

TEST(EncodeHeaderWord, WordsStayWithinTheLimitAndDecodeBack) {
    struct Case {
        const char* utf8;
        const char* expected; // empty: only checked by decoding
    };
    // Plain ASCII stays as it is, brackets included. Otherwise the bytes shown are those of the
    // label's set: Š is 8A in Windows-1250 but A9 in ISO-8859-2, hence =A9 in the word.
    const Case cases[] = {
        {"Plain subject, with (specials)", "Plain subject, with (specials)"},
        {"á b", "=?iso-8859-2?q?=E1=20b?="},
        {"ütő & ütő's #1", "=?iso-8859-2?q?=FCt=F5=20=26=20=FCt=F5=27s=20=231?="},
        // Letters that sit elsewhere in ISO-8859-2, and signs that only Windows-1250 has.
        {"Šž ť", "=?iso-8859-2?q?=A9=BE=20=BB?="},
        {"„idézet” – €", "=?windows-1250?q?=84id=E9zet=94=20=96=20=80?="},
        {"„Idézet” – 20 €, „Idézet” – 20 €, „Idézet” – 20 €, „Idézet” – 20 €", ""},
        {"Árvíztűrő tükörfúrógép, Árvíztűrő tükörfúrógép, Árvíztűrő tükörfúrógép, Árvíztűrő tükörfúrógép",
         ""},
    };
    for (const Case& c : cases) {
        CString encoded = EncodeHeaderWord(Cp1250(c.utf8));
        if (*c.expected) {
            EXPECT_EQ(std::string(encoded.c_str()), c.expected);
        }
        for (const std::string& piece : SplitLines(encoded.c_str()))
            EXPECT_LE(piece.size(), 76u) << piece;
        std::string header = "Subject:";
        // "Subject:" is 8 characters long, so the first piece follows after a space and later ones
        // after CR LF. Those must bring their own leading white space, or they would not count as
        // a continuation of the header.
        for (const std::string& piece : SplitLines(encoded.c_str()))
            header += (header.size() > 8 ? "\r\n" : " ") + piece;
        std::string decoded =
            RunPython("import email, email.policy, sys\n"
                      "m = email.message_from_bytes(sys.stdin.buffer.read(), policy=email.policy.default)\n"
                      "sys.stdout.write(str(m['subject']))\n",
                      header + "\r\n\r\n");
        // A decoder drops the white space between neighbouring encoded words, so a space at a
        // split has to be encoded inside one of them or the text would not come back whole.
        EXPECT_EQ(decoded, c.utf8);
    }
}

// Multi-line relayed replies decide on their last line only.
TEST_F(MailSenderTest, MultiLineRepliesDecideOnTheirLastLine) {
    std::vector<std::unique_ptr<MailRecord>> mails;
    mails.push_back(Letter("anna@pelda.hu", "bela@pelda.hu", "one", "text"));
    mails.push_back(Letter("anna@pelda.hu", "cili@pelda.hu", "two", "text"));
    AddToFolder(0, kFolderMailbox, mails);
    CMailSender sender(m_doc.get());
    RelayProcess relay(Out(""), {"--multiline"});
    ASSERT_EQ(RunMailPhase(sender, relay), 1);
    const std::vector<std::string>& s = relay.m_sent;
    // Acting on every line of a reply would send commands early or more than once. Exact counts
    // over two letters show that each reply moved the dialogue on by one step.
    EXPECT_EQ(std::count(s.begin(), s.end(), std::string("S:DATA")), 2);
    EXPECT_EQ(std::count(s.begin(), s.end(), std::string("S:RCPT TO:<bela@pelda.hu>")), 1);
    EXPECT_EQ(std::count(s.begin(), s.end(), std::string("S:.")), 2) << "both letters went out whole";
    relay.CloseInput();
    EXPECT_FALSE(ReadAll(Out("letter-1.eml")).empty());
    EXPECT_FALSE(ReadAll(Out("letter-2.eml")).empty());
}

class MailFileTest : public TransferHouse {};

TEST_F(MailFileTest, MailFileEntriesReadBackAndAFullDiskIsAFailure) {
    auto mail = Letter("Anna <anna@pelda.hu>", "bela@pelda.hu", Cp1250("Próba"),
                       Cp1250("Első sor\r\nFrom here on\r\n>From quoted\r\n.\r\nvége\r\n"));
    MailFileWriter writer = [](MailRecord& m, CLineFile& f, CRecipientList& senders,
                               CRecipientList& recipients) {
        // Writing a letter to a file works from the record alone, so the sender is given no
        // document.
        CMailSender sender(nullptr);
        return sender.WriteMailToFile(m, f, senders, recipients);
    };
    const std::string path = m_dir + "export.mbx";
    {
        // The block closes the file before Python opens it, so nothing is left in a buffer.
        CLineFile file("\n", 1);
        ASSERT_TRUE(file.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite));
        EXPECT_EQ(ExportMail(*mail, file, TRUE, writer), 0);
        // The same letter goes in a second time with the flag turned off, and both entries must
        // read back alike.
        EXPECT_EQ(ExportMail(*mail, file, FALSE, writer), 0);
    }
    std::string out =
        RunPython("import mailbox\n"
                  "for m in mailbox.mbox('" +
                  path +
                  "'):\n"
                  "    print(m['subject'], m.get_content_charset(), m['content-transfer-encoding'])\n"
                  "    print(m.get_payload(decode=True).hex())\n");
    // Lines that begin with "From " get a ">" and those already quoted get one more, so that a
    // reader does not take them for the start of a new entry. Python leaves these marks in place.
    // The lone full stop stays single, since no SMTP dialogue is involved.
    std::string expectedBody =
        Hex(std::string(Cp1250("Első sor\n>From here on\n>>From quoted\n.\nvége\n").c_str()));
    // The mailbox reader returns the subject still encoded, so it is compared in that form.
    EXPECT_EQ(out, "=?iso-8859-2?q?Pr=F3ba?= iso-8859-2 8bit\n" + expectedBody + "\n" +
                       "=?iso-8859-2?q?Pr=F3ba?= iso-8859-2 8bit\n" + expectedBody + "\n");

    CLineFile full("\n", 1);
    // On Linux this device opens normally and fails writes with "no space left", so the error
    // arises while the letter is written, not at Open.
    ASSERT_TRUE(full.Open("/dev/full", CFile::modeWrite));
    EXPECT_EQ(ExportMail(*mail, full, TRUE, writer), 3);
}

} // namespace
