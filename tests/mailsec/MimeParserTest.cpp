// The parser's byte-level rules: header values, encoded words and their charsets, the line
// decoders, multipart walking, parts, and the values made safe for line-structured output.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "core/HuxApp.h"
#include "core/MailRecord.h"
#include "mailsec/MimeText.h"
#include "mailsec/Pop3Client.h"

namespace {

// Each call builds its own parser, so no leftover line or decoder state can pass from one mail to
// the next. The record outlives the parser and belongs to the caller, which has to delete it.
MailRecord* Parse(const std::string& text, BOOL whole = TRUE, MailRecord* into = nullptr) {
    CPop3Client parser;
    parser.AddText(text.data(), text.size());
    return parser.ParseMail(whole, into);
}

// The copy goes by m_size, not by a terminator, so data with 0 bytes inside compares in full. The
// part must not be null, which is why tests check the part count before they come here.
std::string Data(const AttachmentRecord* part) {
    return std::string((const char*)part->m_data, part->m_size);
}

// Gives null both for a mail without a part list and for an index with no position in it. The
// record stays the property of the mail and is gone once the mail is deleted.
AttachmentRecord* PartAt(MailRecord* mail, int index) {
    POSITION pos = mail->m_parts ? mail->m_parts->FindIndex(index) : nullptr;
    return pos ? mail->m_parts->GetAt(pos) : nullptr;
}

// Each header runs through a complete parse, so unfolding, word decoding and charset conversion
// are tested together. The blank between two neighbouring encoded words vanishes, while one next
// to plain text stays: "a", word "b", word "c" gives "a bc", but "b", "plain", "c" keeps both
// blanks.
TEST(MimeParser, HeaderValues) {
    struct Case {
        const char* header;
        // Expected bytes are in Windows-1250. For the euro case, E2 82 AC becomes 80, the
        // underscore a blank, and E2 9C 93, which the code page lacks, a '?'. The letter split
        // over two words needs C5 and 91 joined before conversion; only together do they give F5.
        std::string subject;
    } cases[] = {
        {"Subject:Hello", "Hello"},
        {"Subject:   Hello", "Hello"},
        {"subject: x", "x"},
        {"Subject: trailing  ", "trailing  "},
        {"Subject: =?iso-8859-2?Q?a=E1_b?=", "a\xE1 b"},
        {"Subject: =?x?B?YWJj?=", "abc"},
        {"Subject: a =?x?q?b?= =?x?q?c?=", "a bc"},
        {"Subject: =?x?q?b?= plain =?x?q?c?=", "b plain c"},
        // ISO-8859-2 letters that sit elsewhere in Windows-1250 (s and z with caron, a with ogonek).
        {"Subject: =?ISO-8859-2?Q?=B9=BE=B1?=", "\x9A\x9E\xB9"},
        {"Subject: =?utf-8?B?w4FydsOtenTFsXLFkQ==?=", "\xC1rv\xEDzt\xFBr\xF5"},
        {"Subject: =?windows-1250?Q?=84id=E9zet=94?=", "\x84id\xE9zet\x94"},
        // One UTF-8 letter split over two words still decodes.
        {"Subject: =?utf-8?Q?=C5?= =?utf-8?Q?=91?=", "\xF5"},
        {"Subject: =?utf-8?Q?=E2=82=AC_=E2=9C=93?=", "\x80 ?"},
        {"Subject: =?unknown?Q?=E1?=", "\xE1"},
        {"Subject: =?utf-8*hu?Q?=C3=A1?=", "\xE1"},
        // A soft break inside a word takes no byte with it.
        {"Subject: =?x?Q?ab=?=", "ab"},
        {"Subject: =?x?Q?"
         "?= stays",
         "=?x?Q?"
         "?= stays"},
        {"Subject: =?broken", "=?broken"},
        // Decoded line ends and other control characters become blanks.
        {"Subject: =?x?Q?a=0D=0Ab=00c?=", "a  b c"},
    };
    for (const Case& c : cases) {
        // The added blank line closes the header, so an unfinished word such as "=?broken" cannot
        // run on into the body.
        MailRecord* mail = Parse(std::string(c.header) + "\r\n\r\nbody\r\n");
        EXPECT_EQ(mail->m_subject.str(), c.subject) << c.header;
        delete mail;
    }
}

// One mail carries the fields that need special handling: a folded line, a cc ahead of the To, a
// zoned date and the bulletin header. The second, shorter mail covers a bulletin without a
// bracketed channel.
TEST(MimeParser, MailHeaderFields) {
    MailRecord* mail = Parse("From: =?utf-8?Q?J=C3=B3zsef?= <j@example.hu>\r\n"
                             "Reply-To: r@example.hu\r\n"
                             "cc: Ann\r\n"
                             "To: Bob\r\n"
                             "Subject: folded\r\n"
                             "\t   line\r\n"
                             "Date: Tue, 14 Nov 2023 22:13:20 +0100\r\n"
                             "X-HUX-BULL: [News] extra [x]\r\n"
                             "\r\n"
                             "Hello\r\n");
    EXPECT_EQ(mail->m_from.str(), "J\xF3zsef <j@example.hu>");
    EXPECT_EQ(mail->m_replyTo.str(), "r@example.hu");
    // The cc is merged into the To text on a line of its own and m_cc is left empty. This holds
    // although the cc line stands before the To line, so the merge cannot depend on their order.
    EXPECT_EQ(mail->m_to.str(), "Bob\r\n  (cc: Ann)");
    EXPECT_TRUE(mail->m_cc.IsEmpty());
    // The line end, the TAB and the three blanks of the fold shrink to a single blank.
    EXPECT_EQ(mail->m_subject.str(), "folded line");
    EXPECT_EQ(mail->m_date.m_year, 2023);
    EXPECT_EQ(mail->m_date.m_zoneHour, 1);
    // The channel is the text between the first pair of brackets; " extra [x]" after it is
    // ignored.
    EXPECT_EQ(mail->m_channel.str(), "News");
    // Equality, not a bit test: a plain text body must set no flag for parts beside the bulletin
    // one.
    EXPECT_EQ(mail->m_flags, MailFlags::kBulletin);
    EXPECT_EQ(mail->m_body.str(), "Hello\r\n");
    EXPECT_TRUE(mail->IsBodyLoaded());
    delete mail;

    // Without brackets the mail still counts as a bulletin, but it has no channel.
    mail = Parse("X-HUX-BULL: News\r\n\r\n");
    EXPECT_EQ(mail->m_flags, MailFlags::kBulletin);
    EXPECT_TRUE(mail->m_channel.IsEmpty());
    delete mail;
}

TEST(MimeParser, HeaderEndsAtBlankLineOnly) {
    // A line of blanks ends the header; a lone TAB does not.
    MailRecord* mail = Parse("Subject: a\r\n\t\r\nTo: b\r\n   \r\nbody\r\n");
    // The To line after the lone TAB is still read as a header. The line of three blanks then
    // starts the body and is not part of it, so the body holds one line.
    EXPECT_EQ(mail->m_to.str(), "b");
    EXPECT_EQ(mail->m_body.str(), "body\r\n");
    delete mail;
    // The input stops inside the header, with neither a line end nor a blank line. What was
    // collected up to there must still be stored.
    mail = Parse("Subject: no body");
    EXPECT_EQ(mail->m_subject.str(), "no body");
    EXPECT_TRUE(mail->m_body.IsEmpty());
    delete mail;
}

// Calls the line decoder directly. Plain and quoted-printable lines get CR LF appended unless a
// soft break ends them; base64 lines get nothing, since their line ends are no data.
TEST(MimeParser, DecodeLine) {
    struct Case {
        // As the cases show, 0 copies the line, 1 is base64 and 2 is quoted-printable. An unknown
        // code such as 7 yields an empty result, not the raw line.
        int encoding;
        const char* line;
        // TRUE turns '_' into a blank, as encoded words in headers need; in a body the character
        // stands for itself.
        BOOL underscore;
        std::string out;
    } cases[] = {
        {0, "plain", FALSE, "plain\r\n"},
        {2, "abc=", FALSE, "abc"},
        {2, "abc=  ", FALSE, "abc"},
        {2, "a=3Db", FALSE, "a=b\r\n"},
        {2, "a=3db", FALSE, "a=b\r\n"},
        // A sign that escapes nothing stays, and the rest of the line with it.
        {2, "a=zz b", FALSE, "a=zz b\r\n"},
        {2, "x=4", FALSE, "x=4\r\n"},
        {2, "a_b", TRUE, "a b\r\n"},
        {2, "a_b", FALSE, "a_b\r\n"},
        {1, "YWJjZA==", FALSE, "abcd"},
        {1, "Y W\tJj ZA= =", FALSE, "abcd"},
        // Unpadded and short last groups still carry their bytes; a lone character does not.
        {1, "YWJjZA=", FALSE, "abcd"},
        {1, "YWJjZA", FALSE, "abcd"},
        {1, "YWJjZGU", FALSE, "abcde"},
        {1, "YWJjZ", FALSE, "abc"},
        {1, "YQ==YWJj", FALSE, "aabc"},
        {1, "YQ=YWJj", FALSE, "aabc"},
        {1, "*!~\x80YWJj", FALSE, "abc"},
        {7, "anything", FALSE, ""},
    };
    // One parser serves all cases, so a call must not leave a partial group to the next. "YWJjZ"
    // ends with a lone Z, six bits that make no byte; the following "YQ==YWJj" must still give
    // "aabc", where the padding closes the first group and decoding goes on behind it.
    CPop3Client parser;
    for (const Case& c : cases) {
        BYTE* out = nullptr;
        // Starts at -1 so that a call which failed to set it would be noticed: cast to size_t it
        // is far too long for a string. The unknown encoding has to set it to 0.
        int length = -1;
        // The decoder sets out and length. The test does not free the buffer and compares it
        // before the next call.
        parser.DecodeLine(c.line, c.encoding, out, length, c.underscore);
        EXPECT_EQ(std::string((const char*)out, (size_t)length), c.out) << c.encoding << " " << c.line;
        // A 0 byte follows the data and is not counted in length; it has to be there even when the
        // result is empty.
        EXPECT_EQ(out[length], 0);
    }
    // The buffer grows for a long line.
    std::string longLine(5000, 'q');
    // The expected length is 5002: the 5000 characters and the appended CR LF.
    BYTE* out;
    int length;
    parser.DecodeLine(longLine.c_str(), 0, out, length, FALSE);
    EXPECT_EQ(std::string((const char*)out, (size_t)length), longLine + "\r\n");
}

// Unlike separate DecodeLine calls, a body keeps its unfinished group from line to line. "YWJ"
// takes the j of the next line to give "abc", then "ZGVm" gives "def" and "Z2g=" gives "gh".
// Decoding line by line would lose or shift bytes here.
TEST(MimeParser, Base64GroupsRunAcrossLines) {
    // Encoders that wrap at lengths not divisible by four split groups between lines.
    MailRecord* mail = Parse("Content-Transfer-Encoding: base64\r\n\r\nYWJ\r\njZGVm\r\nZ2g=\r\n");
    EXPECT_EQ(mail->m_body.str(), "abcdefgh");
    delete mail;
}

TEST(MimeParser, Boundaries) {
    struct Case {
        const char* type;
        // Number of parts expected; 0 stands for a boundary that is absent, empty or does not
        // match the one in the body.
        int parts;
    } cases[] = {
        {"multipart/mixed; boundary=\"XYZ\"", 2},
        {"multipart/mixed; boundary=XYZ", 2},
        {"MULTIPART/MIXED; BOUNDARY=XYZ; charset=x", 2},
        {"multipart/mixed;\r\n boundary=\"XYZ\"", 2},
        {"multipart/mixed", 0},
        {"multipart/mixed; boundary=\"\"", 0},
        {"multipart/mixed; boundary=\"", 0},
        {"multipart/mixed; boundary=xyz", 0}, // boundaries match case
    };
    for (const Case& c : cases) {
        // The same body meets each type header. Its second delimiter has trailing blanks and must
        // still count. The "--XYZ" after the closing "--XYZ--" must not open a third part, so
        // "lost" may not raise the count to 3.
        MailRecord* mail =
            Parse(std::string("Content-Type: ") + c.type +
                  "\r\n\r\npreamble\r\n--XYZ\r\n\r\none\r\n--XYZ  \r\nContent-Type: text/plain\r\n\r\n"
                  "two\r\n--XYZ--\r\nepilogue\r\n--XYZ\r\n\r\nlost\r\n");
        // A mail without parts may have no list at all, so null counts as 0.
        int count = mail->m_parts ? mail->m_parts->GetCount() : 0;
        EXPECT_EQ(count, c.parts) << c.type;
        // The flag has to agree with the list, since it is the mail's own sign that parts exist.
        EXPECT_EQ((mail->m_flags & MailFlags::kParts) != 0, c.parts > 0);
        if (c.parts) {
            // The line end before a delimiter belongs to the delimiter for binary data, so "one"
            // ends without CR LF. Text parts are kept as complete lines instead.
            EXPECT_EQ(Data(PartAt(mail, 0)), "one") << "a part without a type is binary";
            EXPECT_EQ(PartAt(mail, 0)->m_partFlags, 0);
            EXPECT_EQ(Data(PartAt(mail, 1)), "two\r\n")
                << "a text part keeps the line end before its boundary";
            EXPECT_EQ(PartAt(mail, 1)->m_partFlags, AttachmentRecord::kTextPart);
            // With parts found, the preamble and epilogue are dropped and do not turn up as body
            // text.
            EXPECT_TRUE(mail->m_body.IsEmpty());
        } else {
            // Without a boundary the body stays text.
            EXPECT_NE(mail->m_body.str().find("preamble\r\n--XYZ"), std::string::npos) << c.type;
        }
        delete mail;
    }
}

// Four parts, each with another way to state its name or content: an encoded word in a quoted
// name, an attached message, a percent-encoded name with a charset, and a name cut into numbered
// pieces.
TEST(MimeParser, PartsOfAMultipartMail) {
    MailRecord* mail =
        Parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n"
              "--b\r\n"
              "Content-Type: text/plain; name=\"=?iso-8859-2?Q?f=E1jl?=.txt\"\r\n"
              "Content-Description: A text\r\n\r\n"
              "line\r\n"
              "--b\r\n"
              "Content-Type: message/rfc822\r\n\r\n"
              "Subject: inner\r\n\r\nInner body\r\n"
              "--b\r\n"
              "Content-Type: application/pdf; name=plain.pdf\r\n"
              "Content-Disposition: attachment; filename*=utf-8''%C3%A1rv%C3%ADz.pdf\r\n"
              "Content-Transfer-Encoding: base64\r\n\r\n"
              "AAEC\r\n"
              "--b\r\n"
              "Content-Type: application/octet-stream\r\n"
              "Content-Disposition: attachment;\r\n filename*0=\"two \";\r\n filename*1=\"parts.bin\"\r\n"
              "Content-Transfer-Encoding: quoted-printable\r\n\r\n"
              "a=00b\r\n"
              "c\r\n"
              "--b--\r\n");
    ASSERT_EQ(mail->m_parts->GetCount(), 4);
    AttachmentRecord* text = PartAt(mail, 0);
    // The encoded word is decoded although it stands inside quotes, and the plain ".txt" after it
    // is joined on.
    EXPECT_EQ(text->m_fileName.str(), "f\xE1jl.txt");
    EXPECT_EQ(text->m_description.str(), "A text");
    EXPECT_EQ(text->m_partFlags, AttachmentRecord::kTextPart);
    // An attached message is kept as text with its own header; its Subject line must not reach the
    // outer mail.
    EXPECT_EQ(Data(PartAt(mail, 1)), "Subject: inner\r\n\r\nInner body\r\n");
    EXPECT_EQ(PartAt(mail, 1)->m_partFlags, AttachmentRecord::kTextPart);
    // The percent-encoded bytes are decoded first and then converted from UTF-8: C3 A1 becomes E1
    // and C3 AD becomes ED.
    EXPECT_EQ(PartAt(mail, 2)->m_fileName.str(), "\xE1rv\xEDz.pdf") << "the disposition's name comes first";
    // "AAEC" decodes to the bytes 0, 1, 2. The length is given because the literal begins with a 0
    // byte, which would otherwise end it at once.
    EXPECT_EQ(Data(PartAt(mail, 2)), std::string("\0\1\2", 3));
    // The pieces are joined in the order of their numbers, and the blank at the end of the first
    // quoted piece is kept.
    EXPECT_EQ(PartAt(mail, 3)->m_fileName.str(), "two parts.bin");
    // The line end between the two lines is data, the one before the closing delimiter is not: a,
    // 0, b, CR, LF, c make six bytes.
    EXPECT_EQ(Data(PartAt(mail, 3)), std::string("a\0b\r\nc", 6));
    delete mail;
}

// A part declared as text loses its text flag when its decoded data holds a 0 byte. The two lines
// decode to "a", 0, "b" and "c", 0, "d", so there are two such bytes but only one log entry is
// allowed.
TEST(MimeParser, TextPartWithZeroByteBecomesBinaryAndIsLoggedOnce) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test runs at the same time from sharing a log file.
    fs::path dir = fs::temp_directory_path() / ("mime_log_" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The parser is handed no reference to the application, yet its message must land in this
    // one's log. So the object has to exist with its log open before Parse runs.
    CHuxApp app;
    app.m_programDir = (dir.string() + "/").c_str();
    app.OpenLogFile();
    ASSERT_TRUE(app.m_logOn);
    MailRecord* mail = Parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n"
                             "Content-Type: text/plain\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                             "YQBi\r\nYwBk\r\n--b--\r\n");
    AttachmentRecord* part = PartAt(mail, 0);
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(part->m_partFlags, 0);
    EXPECT_EQ(Data(part), std::string("a\0bc\0d", 6));
    delete mail;
    // Closing comes before reading, so that nothing written is still held in a buffer when the
    // file is compared.
    app.m_logFile.Close();
    std::ifstream f(dir / "hux.log", std::ios::binary);
    std::string log((std::istreambuf_iterator<char>(f)), {});
    // Comparing the whole file proves both the wording and that the entry was written once.
    EXPECT_EQ(log, "Attachment -> binary due to 0x00\r\n");
    fs::remove_all(dir);
}

// A mail that is not multipart and whose content is not text becomes one attachment with an empty
// body. The decoded lines are joined without additions: "AAEA" gives 0, 1, 0 and "AgA=" gives 2,
// 0.
TEST(MimeParser, SinglePartBinaryKeepsEveryByte) {
    struct Case {
        const char* header;
        const char* body;
        // Built with an explicit length where 0 bytes occur. The GIF case keeps its last CR LF
        // because no delimiter follows that could claim it.
        std::string data;
        std::string name;
    } cases[] = {
        {"Content-Type: application/pdf; name=\"doc.pdf\"\r\nContent-Transfer-Encoding: base64",
         "AAEA\r\nAgA=", std::string("\0\1\0\2\0", 5), "doc.pdf"},
        // Text that turns out to hold a 0 byte is kept whole as a part too.
        {"Content-Type: text/plain\r\nContent-Transfer-Encoding: base64", "YQBi", std::string("a\0b", 3), ""},
        {"Content-Type: image/gif\r\nContent-Disposition: inline; filename=\"x.gif\"", "GIF\r\nraw",
         "GIF\r\nraw\r\n", "x.gif"},
    };
    for (const Case& c : cases) {
        MailRecord* mail = Parse(std::string("Subject: s\r\n") + c.header + "\r\n\r\n" + c.body + "\r\n");
        SCOPED_TRACE(c.header);
        EXPECT_TRUE(mail->m_body.IsEmpty());
        ASSERT_TRUE(mail->m_parts);
        ASSERT_EQ(mail->m_parts->GetCount(), 1);
        // Exactly this flag and no other, even for the mail that declared itself text/plain.
        EXPECT_EQ(mail->m_flags, MailFlags::kParts);
        EXPECT_EQ(Data(PartAt(mail, 0)), c.data);
        EXPECT_EQ(PartAt(mail, 0)->m_fileName.str(), c.name);
        EXPECT_EQ(PartAt(mail, 0)->m_partFlags, 0);
        delete mail;
    }
}

// The input ends without a closing delimiter and without base64 padding. The end of the text must
// finish the open part and flush the short group: "AAEC" gives 0, 1, 2 and the remaining "Aw"
// gives 3.
TEST(MimeParser, TruncatedMailKeepsItsLastPart) {
    MailRecord* mail =
        Parse("Content-Type: multipart/mixed; boundary=b\r\n\r\n--b\r\n\r\nfirst\r\n--b\r\n"
              "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
              "AAECAw\r\n");
    ASSERT_EQ(mail->m_parts->GetCount(), 2);
    EXPECT_EQ(Data(PartAt(mail, 1)), std::string("\0\1\2\3", 4));
    delete mail;
}

// An encrypted entity is not decoded into a part. The body receives its content headers, a blank
// line and the base64 lines as they came, so that it forms a complete entity again.
TEST(MimeParser, RawSmimeEntity) {
    MailRecord* mail = Parse("From: a\r\n"
                             "Content-Type: application/pkcs7-mime; smime-type=enveloped-data;\r\n"
                             "\tname=smime.p7m\r\n"
                             "Content-Transfer-Encoding: base64\r\n"
                             "Subject: s\r\n"
                             "\r\n"
                             "MIAGCSqG\r\n"
                             "SIb3DQ==\r\n");
    EXPECT_EQ(mail->m_flags, MailFlags::kSmime);
    EXPECT_EQ(mail->m_subject.str(), "s");
    // The folded name parameter is joined to its header with one blank. From and Subject stay out
    // of the text, although Subject stands directly after the content headers.
    EXPECT_EQ(mail->m_body.str(),
              "Content-Type: application/pkcs7-mime; smime-type=enveloped-data; name=smime.p7m\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "\r\n"
              "MIAGCSqG\r\n"
              "SIb3DQ==\r\n");
    delete mail;
}

// Reparsing fills a record that is already in use. Fields the entity does not mention stay, while
// the part list is replaced.
TEST(MimeParser, NestedMultipartInAnEntityIsTakenApartWithinTheOuterBoundary) {
    MailRecord mail;
    mail.m_subject = "kept";
    mail.m_parts = new CAttachmentList;
    // This empty part must be gone afterwards; if the new parts were merely appended, the count
    // below would be 4.
    mail.m_parts->AddTail(new AttachmentRecord);
    CMimeText::ReparseMail(
        "Content-Type: multipart/mixed; boundary=\"outer\"\r\n\r\n"
        "--outer\r\nContent-Type: text/plain\r\n\r\nfirst\r\n"
        "--outer\r\nContent-Type: multipart/alternative; boundary=\"inner\"\r\n\r\n"
        "--inner\r\nContent-Type: text/plain\r\n\r\nalt\r\n--inner--\r\n"
        "--outer\r\nContent-Type: application/octet-stream; name=\"last.bin\"\r\n\r\nlast\r\n"
        "--outer--\r\n",
        &mail);
    EXPECT_EQ(mail.m_subject.str(), "kept");
    ASSERT_TRUE(mail.m_parts);
    ASSERT_EQ(mail.m_parts->GetCount(), 3);
    EXPECT_EQ(Data(PartAt(&mail, 0)), "first\r\n");
    // The inner part is listed between its outer neighbours, in the order of the text. The inner
    // closing delimiter ends only the inner level, so "last.bin" is still found.
    EXPECT_EQ(Data(PartAt(&mail, 1)), "alt\r\n");
    EXPECT_EQ(PartAt(&mail, 1)->m_partFlags, AttachmentRecord::kTextPart);
    EXPECT_EQ(PartAt(&mail, 2)->m_fileName.str(), "last.bin");
    EXPECT_EQ(Data(PartAt(&mail, 2)), "last");
    EXPECT_TRUE(mail.IsBodyLoaded());
}

// Names are cleaned after decoding, not before: "x=2F..=2Fy.txt" shows its slashes only once
// decoded. What remains is the last path component under either kind of slash, without leading
// dots and without trailing dots or blanks.
TEST(MimeParser, AttachmentNamesBecomeSafeBaseNames) {
    struct Case {
        const char* given;
        // May be empty, as for "..", where nothing is left after cleaning. The attachment itself
        // must still exist then.
        std::string name;
    } cases[] = {
        {"\"../../etc/passwd\"", "passwd"},
        {"\"C:\\\\Users\\\\x\\\\report.pdf\"", "report.pdf"},
        {"C:\\Users\\x\\report.pdf", "report.pdf"},
        {"\".bashrc\"", "bashrc"},
        {"\"..\"", ""},
        {"\"=?utf-8?Q?a=0D=0Ab.txt?=\"", "a  b.txt"},
        {"\"=?utf-8?Q?x=2F..=2Fy.txt?=\"", "y.txt"},
        {"\"report.pdf. . \"", "report.pdf"},
        {"\"a;b.pdf\"", "a;b.pdf"},
    };
    for (const Case& c : cases) {
        MailRecord* mail =
            Parse(std::string("Content-Type: application/octet-stream; name=") + c.given + "\r\n\r\nx\r\n");
        ASSERT_TRUE(mail->m_parts) << c.given;
        EXPECT_EQ(PartAt(mail, 0)->m_fileName.str(), c.name) << c.given;
        delete mail;
    }
    std::string longName(300, 'n');
    // The name is cut to 200 characters at the cost of the stem: 196 letters and the 4 of ".pdf".
    // Cutting the end off instead would lose the file type.
    EXPECT_EQ(SafeAttachmentFileName((longName + ".pdf").c_str()).str(), std::string(196, 'n') + ".pdf");
}

} // namespace

namespace {

// Deliberately has no blank line at its end, so a test can add its content headers before it
// closes the header itself.
const char kHead[] = "From: a@example.hu\r\nTo: b@example.hu\r\nSubject: s\r\nMIME-Version: 1.0\r\n";

// The given parts must bring their own "--b" lines and end with a line end; otherwise the closing
// delimiter would not stand at the start of a line.
std::string Mixed(const std::string& parts) {
    return std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n" + parts + "--b--\r\n";
}

} // namespace

// Binary data carries its own line ends: bare LF, lone CR and CR LF all stay as they came, in a
// multipart mail and as a single part; a text declared binary still reads as lines.
TEST(MimeParser, BinaryPartsKeepTheirBytes) {
    // The count of 12 covers the literal with its 0 byte and FF; without it the string would stop
    // at the 0. With "end" the data has 15 bytes.
    const std::string bytes = std::string("a\nb\r\nc\rd\n\n\x00\xff", 12) + "end";
    MailRecord* mail =
        Parse(Mixed("--b\r\nContent-Type: application/octet-stream; name=\"x.bin\"\r\n"
                    "Content-Transfer-Encoding: binary\r\n\r\n" +
                    bytes +
                    "\r\n--b\r\nContent-Type: text/plain\r\nContent-Transfer-Encoding: binary\r\n\r\n"
                    "one\ntwo\r\n"));
    ASSERT_EQ(mail->m_parts ? mail->m_parts->GetCount() : 0, 2);
    // The CR LF added after the data belongs to the next delimiter and must not appear here, while
    // the line ends inside are untouched.
    EXPECT_EQ(Data(PartAt(mail, 0)), bytes);
    // For text the declared binary encoding does not preserve line ends: the bare LF after "one"
    // becomes CR LF.
    EXPECT_EQ(Data(PartAt(mail, 1)), "one\r\ntwo\r\n");
    delete mail;

    // The same data in a mail file with bare LF line ends, closing the part with LF alone.
    std::string lf =
        "Subject: s\nContent-Type: application/octet-stream\nContent-Transfer-Encoding: binary\n\n";
    // The data stops at the end of the input without a line end, and none may be added to it.
    mail = Parse(lf + bytes);
    ASSERT_TRUE(mail->m_parts);
    EXPECT_EQ(Data(PartAt(mail, 0)), bytes);
    delete mail;
}

// Old Macintosh programs end every line with CR alone.
TEST(MimeParser, MailWithCrLineEndsParses) {
    std::string mail = Mixed("--b\r\nContent-Type: text/plain\r\n\r\nfirst line\r\nsecond\r\n"
                             "--b\r\nContent-Type: application/octet-stream; name=\"d.bin\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nAAECAw==\r\n");
    // Each pass removes one LF, so the search from the start comes to an end. Afterwards the
    // header, the delimiters and the base64 lines are all divided by CR only.
    for (size_t p; (p = mail.find("\r\n")) != std::string::npos;)
        mail.replace(p, 2, "\r");
    MailRecord* m = Parse(mail);
    EXPECT_EQ(m->m_subject.str(), "s");
    EXPECT_EQ(m->m_to.str(), "b@example.hu");
    ASSERT_EQ(m->m_parts ? m->m_parts->GetCount() : 0, 2);
    // Text comes out with CR LF whatever line end the mail used.
    EXPECT_EQ(Data(PartAt(m, 0)), "first line\r\nsecond\r\n");
    EXPECT_EQ(PartAt(m, 1)->m_fileName.str(), "d.bin");
    EXPECT_EQ(Data(PartAt(m, 1)), std::string("\0\1\2\3", 4));
    delete m;
}

// Text bodies and text parts arrive in the program's code page whatever charset they declared;
// what it cannot hold shows as '?'.
TEST(MimeParser, TextIsConvertedFromItsCharset) {
    // Every case is parsed twice, as the body of a plain mail and as a part of a multipart one,
    // and both must give the same bytes. Conversion has to follow the transfer decoding: "=C5="
    // and "=91" on two lines form one letter, F5, only when the soft break has been removed.
    struct Case {
        const char* type;
        const char* encoding;
        // The expected text leaves out the final line end, since whether there is one depends on
        // the encoding.
        std::string body, expected;
    } cases[] = {
        {"text/plain; charset=utf-8", "8bit",
         "\xC3\x81rv\xC3\xADzt\xC5\xB1r\xC5\x91 \xE2\x80\x9E\xE2\x80\x9D \xE2\x80\x93 "
         "\xE2\x82\xAC \xC5\xA0\xC5\xBE\xC5\xA5",
         "\xC1rv\xEDzt\xFBr\xF5 \x84\x94 \x96 \x80 \x8A\x9E\x9D"},
        // Chinese, an emoji, a byte order mark and broken sequences: each a visible '?', the mark
        // nothing.
        {"text/plain; charset=\"UTF-8\"", "8bit",
         "\xEF\xBB\xBFx\xE4\xB8\xAD\xF0\x9F\x98\x80 \xC3 \xE2\x82 \xFF!", "x?? ? ? ?!"},
        {"text/plain; charset=utf-8", "base64", "w4FydsOtenTFsXLFkQ==", "\xC1rv\xEDzt\xFBr\xF5"},
        {"text/plain; charset=utf-8", "quoted-printable", "=C5=\r\n=91 =E2=82=AC", "\xF5 \x80"},
        {"text/plain; charset=iso-8859-2", "8bit", "\xB9\xBE\xB1\xF5\xFB", "\x9A\x9E\xB9\xF5\xFB"},
        {"text/plain; charset=iso-8859-1", "8bit", "\xE9\xF1", "\xE9?"},
        // A charset without a table of its own: the DOS code page of Central Europe.
        {"text/plain; charset=ibm852", "8bit", "\x8B\xFB\xA0", "\xF5\xFB\xE1"},
        {"text/plain; charset=windows-1250", "8bit", "\x84\x94\x80", "\x84\x94\x80"},
        {"text/plain; charset=x-unknown-charset", "8bit", "\xE1\xE9", "\xE1\xE9"},
        {"text/plain", "8bit", "\xE1\xE9", "\xE1\xE9"},
        // "text" alone is text too.
        {"text; charset=us-ascii", "7bit", "plain", "plain"},
        {"TEXT", "7bit", "plain", "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type + std::string(" ") + c.encoding + " " + c.body);
        std::string head = std::string(kHead) + "Content-Type: " + c.type +
                           "\r\nContent-Transfer-Encoding: " + c.encoding + "\r\n\r\n";
        MailRecord* mail = Parse(head + c.body + "\r\n");
        // Base64 carries its own line ends inside the data, so the line end of the encoded line
        // adds nothing; the other encodings keep it.
        std::string expected = c.expected + (std::string(c.encoding) == "base64" ? "" : "\r\n");
        EXPECT_EQ(mail->m_body.str(), expected);
        // Text on its own goes to the body and must not create a part list as well.
        EXPECT_FALSE(mail->m_parts);
        delete mail;
        // The same text as a part of a multipart mail.
        mail = Parse(Mixed("--b\r\nContent-Type: " + std::string(c.type) +
                           "\r\nContent-Transfer-Encoding: " + c.encoding + "\r\n\r\n" + c.body + "\r\n"));
        ASSERT_EQ(mail->m_parts ? mail->m_parts->GetCount() : 0, 1);
        EXPECT_EQ(Data(PartAt(mail, 0)), expected);
        EXPECT_EQ(PartAt(mail, 0)->m_partFlags, AttachmentRecord::kTextPart);
        delete mail;
    }
}

// The usual shape of mail with attachments: the plain text of the alternative is the letter,
// its HTML an attachment beside the others, which keep their names; an attached message stays
// whole.
TEST(MimeParser, NestedMultipartsAreTakenApart) {
    std::string mail = Mixed(
        "--b\r\nContent-Type: multipart/alternative; boundary=\"alt\"\r\n\r\npreamble\r\n"
        "--alt\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSzia \xC3\xA1\r\n"
        "--alt\r\nContent-Type: multipart/related; boundary=\"rel\"\r\n\r\n"
        "--rel\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Szia \xC3\xA1</p>\r\n"
        "--rel\r\nContent-Type: image/png; name=\"logo.png\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "iVBORw==\r\n--rel--\r\n"
        "--alt--\r\nepilogue\r\n"
        "--b\r\nContent-Type: application/pdf\r\nContent-Disposition: attachment; filename=\"level.pdf\"\r\n"
        "Content-Transfer-Encoding: base64\r\n\r\nJVBERg==\r\n"
        "--b\r\nContent-Type: message/rfc822\r\n\r\nSubject: inner\r\nContent-Type: multipart/mixed; "
        "boundary=\"in\"\r\n\r\n--in\r\n\r\nx\r\n--in--\r\n");
    MailRecord* m = Parse(mail);
    // The multipart containers are not parts themselves. Their contents are listed in the order of
    // the text: letter, HTML, logo, PDF and attached message make five.
    ASSERT_EQ(m->m_parts ? m->m_parts->GetCount() : 0, 5);
    // Only the letter is converted, C3 A1 to E1. The HTML beside it keeps its UTF-8 bytes, and
    // loses the line end before its delimiter like other binary data.
    EXPECT_EQ(Data(PartAt(m, 0)), "Szia \xE1\r\n");
    EXPECT_EQ(PartAt(m, 0)->m_partFlags, AttachmentRecord::kTextPart);
    // The HTML alternative keeps its bytes as an attachment.
    EXPECT_EQ(Data(PartAt(m, 1)), "<p>Szia \xC3\xA1</p>");
    EXPECT_EQ(PartAt(m, 1)->m_partFlags, 0);
    EXPECT_EQ(PartAt(m, 2)->m_fileName.str(), "logo.png");
    EXPECT_EQ(Data(PartAt(m, 2)), "\x89PNG");
    EXPECT_EQ(PartAt(m, 3)->m_fileName.str(), "level.pdf");
    EXPECT_EQ(Data(PartAt(m, 3)), "%PDF");
    // The attached message has a multipart of its own, which is not opened: its header, delimiters
    // and last line end stay as they came.
    EXPECT_EQ(Data(PartAt(m, 4)), "Subject: inner\r\nContent-Type: multipart/mixed; "
                                  "boundary=\"in\"\r\n\r\n--in\r\n\r\nx\r\n--in--\r\n");
    EXPECT_EQ(PartAt(m, 4)->m_partFlags, AttachmentRecord::kTextPart);
    delete m;

    // An alternative without a plain text: the first one is the letter.
    m = Parse(std::string(kHead) + "Content-Type: multipart/alternative; boundary=\"a\"\r\n\r\n"
                                   "--a\r\nContent-Type: text/html\r\n\r\n<p>x</p>\r\n--a\r\nContent-Type: "
                                   "text/enriched\r\n\r\nx\r\n--a--\r\n");
    ASSERT_EQ(m->m_parts ? m->m_parts->GetCount() : 0, 2);
    // With no text/plain among the alternatives, the HTML takes the place of the letter and the
    // text/enriched one becomes the attachment.
    EXPECT_EQ(PartAt(m, 0)->m_partFlags, AttachmentRecord::kTextPart);
    EXPECT_EQ(PartAt(m, 1)->m_partFlags, 0);
    delete m;
}

// Nesting deeper than any real mail stays one whole part instead of running the stack out.
TEST(MimeParser, DeepNestingStaysBounded) {
    std::string open, close;
    for (int i = 0; i < 5000; ++i) {
        // Level i is a part of boundary n(i) whose own type announces boundary n(i+1), so each
        // round lies inside the one before.
        open += "--n" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=\"n" +
                std::to_string(i + 1) + "\"\r\n\r\n";
        // New closing lines go in front, so that the innermost level is closed first.
        close = "--n" + std::to_string(i + 1) + "--\r\n" + close;
    }
    MailRecord* m = Parse(std::string(kHead) + "Content-Type: multipart/mixed; boundary=\"n0\"\r\n\r\n" +
                          open + "--n5000\r\n\r\ndeep\r\n" + close + "--n0--\r\n");
    // The levels that are opened add nothing to the list, and the one at which parsing stops is a
    // single part without the text flag.
    ASSERT_EQ(m->m_parts ? m->m_parts->GetCount() : 0, 1);
    EXPECT_EQ(PartAt(m, 0)->m_partFlags, 0);
    delete m;
}

// Base64 bodies decode to their bytes however they are cut into lines: lines of any length, CR LF
// or LF, blank lines between, a group split over two lines, padding at the end, in bodies long
// enough for every vector path of the decoder.
TEST(MimeParser, Base64BodiesDecodeWhateverTheirLines) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // The fixed seed gives the same bodies in each run, so a failing round can be repeated.
    std::mt19937 random(3);
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE(round);
        // Between 0 and 19999 bytes, which brings in each remainder of three and with it each form
        // of padding.
        std::string bytes(random() % 20000, '\0');
        for (char& b : bytes)
            b = (char)random();
        std::string encoded;
        for (size_t i = 0; i < bytes.size(); i += 3) {
            // Packs three bytes into 24 bits and takes them out six at a time. A lone 'a', 0x61,
            // gives 0x610000, hence indexes 24 and 16 and the text "YQ==". Without the cast, a
            // negative char would set bits above the 24 and spoil the first index.
            unsigned v = (BYTE)bytes[i] << 16;
            if (i + 1 < bytes.size())
                v |= (BYTE)bytes[i + 1] << 8;
            if (i + 2 < bytes.size())
                v |= (BYTE)bytes[i + 2];
            encoded += kAlphabet[v >> 18];
            encoded += kAlphabet[(v >> 12) & 63];
            encoded += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
            encoded += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
        }
        const char* end = round % 2 ? "\n" : "\r\n";
        // Every fifth round uses one random width from 1 to 200, the others the usual 76. Widths
        // not divisible by four split groups between lines.
        size_t width = round % 5 == 0 ? 1 + random() % 200 : 76;
        std::string body;
        for (size_t i = 0; i < encoded.size();) {
            // Every third round draws a new length for each line, which overrides the width of the
            // round.
            size_t n = round % 3 == 0 ? 1 + random() % 150 : width;
            body += encoded.substr(i, n) + end;
            // About one line in fifty is followed by a blank one, which must neither end the part
            // nor disturb an open group.
            if (random() % 50 == 0)
                body += end;
            i += n;
        }
        MailRecord* m = Parse(std::string(kHead) +
                              "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n"
                              "Content-Type: application/octet-stream\r\n"
                              "Content-Transfer-Encoding: base64\r\n\r\n" +
                              body + "--b--\r\n");
        ASSERT_TRUE(PartAt(m, 0));
        // Compared as a condition, so a failure names the round without printing thousands of
        // random bytes.
        EXPECT_TRUE(Data(PartAt(m, 0)) == bytes);
        delete m;
    }
}

// A parse gives the line list's text back as it passes it: whatever has been given back, the
// lines after it read as they came, and the search for lines that begin with a character finds
// exactly those, whether the character also stands inside lines or not at all for long runs.
TEST(MimeParser, LineListReadsOnAfterGivingTextBack) {
    std::mt19937 random(5);
    struct Case {
        const char* name;
        int lines;
        bool lineByLine; // added as the POP3 session adds them, after a reservation
    };
    const Case cases[] = {{"small, kept by the allocator", 150, false},
                          {"big, in pages", 60000, false},
                          {"big, line by line", 60000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        std::string text;
        for (int i = 0; i < c.lines; ++i) {
            // Base64-like runs without a dash, with now and then a dash inside or at the start.
            std::string line(random() % 90, 'A' + (char)(i % 26));
            // Lines starting with a dash arise in two ways, by this replacement hitting the first
            // character and by the "--b" below. Dashes elsewhere in a line must not be reported by
            // the search.
            if (random() % 40 == 0 && !line.empty())
                line[random() % line.size()] = '-';
            if (random() % 60 == 0)
                line.insert(0, "--b");
            lines.push_back(line);
            text += line + "\r\n";
        }
        CMailLines list;
        if (c.lineByLine) {
            // The byte count includes the CR LF of each line, as text holds them too.
            list.Reserve(text.size(), lines.size());
            for (const std::string& line : lines)
                list.Add(line);
        } else {
            list.AddText(text.data(), text.size());
        }
        // The line end after the last line must not count as the start of another, empty line.
        ASSERT_EQ(list.GetCount(), c.lines);
        // The position only moves forward, by 1 to 700 lines, because released lines may not be
        // read again.
        for (int at = 0; at < c.lines; at += 1 + (int)(random() % 700)) {
            // Gives back what lies before this line; the line itself must stay readable, as the
            // loop below begins with it.
            list.Release(at);
            for (int i = at; i < std::min(c.lines, at + 50); ++i)
                ASSERT_EQ(list[i], lines[(size_t)i]) << i;
            int stop = std::min(c.lines, at + 5000);
            // Finds the answer by a plain scan. If no line in the range begins with a dash it ends
            // at stop, which is what NextLineStarting has to return then. Empty lines have no
            // first character and are passed over.
            int want = at;
            while (want < stop && (lines[(size_t)want].empty() || lines[(size_t)want][0] != '-'))
                ++want;
            ASSERT_EQ(list.NextLineStarting('-', at, stop), want) << at;
        }
        // The extreme case: all but the last line is given back, and that one must still read
        // correctly.
        list.Release(c.lines - 1);
        ASSERT_EQ(list[c.lines - 1], lines.back());
    }
}

// The line list hands back every line and its line end as they were added, however the lines
// fall over its blocks: short and long lines, a last line without its end, lines added one by one.
TEST(MimeParser, LineListKeepsEveryLineAndItsEnd) {
    std::mt19937 random(11);
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        std::vector<std::string> expected, raw;
        int lines = 2000 + (int)(random() % 20000);
        for (int i = 0; i < lines; ++i) {
            // About one line in a hundred may be up to 3 MB long, the rest stay below 120
            // characters, so very long lines stand among short and empty ones.
            size_t n = random() % 100 == 0 ? random() % (3 << 20) : random() % 120;
            std::string line(n, 'a' + (char)(i % 26));
            std::string end = round % 2 ? "\n" : "\r\n";
            // In the last two rounds the text ends without a line end. The line added afterwards
            // must still become one of its own, not a continuation.
            if (i + 1 == lines && round >= 4)
                end.clear();
            expected.push_back(line);
            raw.push_back(line + end);
            text += line + end;
        }
        CMailLines list;
        // Moves the cut back to just behind an LF, so neither call receives a broken line or a CR
        // without its LF.
        size_t half = text.size() / 2;
        while (half && text[half - 1] != '\n')
            --half;
        list.AddText(text.data(), half);
        list.AddText(text.data() + half, text.size() - half);
        list.Add("added");
        expected.push_back("added");
        // A line added by itself gets CR LF even in rounds whose text uses LF alone.
        raw.push_back("added\r\n");
        ASSERT_EQ(list.GetCount(), (int)expected.size());
        size_t bytes = 0;
        for (int i = 0; i < list.GetCount(); ++i) {
            ASSERT_EQ(list[i], expected[(size_t)i]) << i;
            // The index operator gives the line without its end, Raw the same line with the end it
            // came with, which is empty for an unfinished last line.
            ASSERT_EQ(list.Raw(i), raw[(size_t)i]) << i;
            bytes += raw[(size_t)i].size();
        }
        // The byte count is that of the raw lines, so their ends are included.
        EXPECT_EQ(list.Bytes(0, list.GetCount()), bytes);
        int firstB = 0;
        // Has no upper limit: it relies on a line of 'b' being there, which every 26th line is
        // unless its length came out as 0.
        while (expected[(size_t)firstB].empty() || expected[(size_t)firstB][0] != 'b')
            ++firstB;
        EXPECT_EQ(list.NextLineStarting('b', 0, list.GetCount()), firstB);
    }
}
