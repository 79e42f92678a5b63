// The MIME text layer: base64 lines, the S/MIME classifier, multipart/signed split and build
// checked with openssl cms, and composed letters read back by Python's email package.
#include <gtest/gtest.h>

#include <openssl/pkcs7.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "core/MailRecord.h"
#include "mailsec/MimeText.h"
#include "mailsec/Pop3Client.h"
#include "res/ProgramResources.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;

// Root of the source tree as the build defines it; the read-back test starts its Python script
// from here.
const std::string kSource = SIRKANTO_SOURCE_DIR;

void WriteFile(const fs::path& path, const std::string& data) {
    // Binary mode keeps CR LF and high bytes as they are, which the signature and content
    // comparisons depend on. The temporary stream is destroyed at the end of the statement, so the
    // file is flushed and closed before a command reads it.
    std::ofstream(path, std::ios::binary) << data;
}

// Turns pairs of hex digits into bytes, so "4142" gives "AB". An odd last digit is ignored, and a
// pair that does not start with a hex digit makes std::stoi throw.
std::string Unhex(const std::string& h) {
    std::string out;
    // The report is split at blanks, where an empty field would vanish and shift the ones after
    // it, so a lone "-" stands for empty data.
    if (h == "-")
        return out;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return out;
}

// Gives each test an empty working directory and pins the two outside inputs of the composed text,
// the information address and the boundary, so that results can be compared byte for byte.
class MimeText : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        // The process id keeps test programs running at the same time apart. Tests within one
        // process reuse the name, which works because TearDown removes the directory.
        m_dir = fs::path(SIRKANTO_BINARY_DIR) / "tests" / ("mime_text_" + std::to_string(getpid()));
        fs::create_directories(m_dir);
        // This address shows up in the description header of the signature part and in the footer
        // of composed letters, so the expected texts below repeat it.
        g_caInfoAddress = [] { return CString("https://ca.example.hu/info"); };
        // A constant boundary of 42 characters; the expected texts, the prefix lengths and the
        // searches for "1700000000" rely on this exact value.
        CMimeText::s_boundarySource = [] { return CString("1804289383-846930886-1681692777-1700000000"); };
    }
    void TearDown() override {
        // Both hooks are global and outlive the fixture, so they are cleared to keep one test's
        // values from reaching another.
        g_caInfoAddress = nullptr;
        CMimeText::s_boundarySource = nullptr;
        fs::remove_all(m_dir);
    }
    // Signing key and certificate made by openssl; a detached DER signature of content.
    PKCS7* DetachedSignature(const std::string& content) {
        std::string d = m_dir.string() + "/";
        // The signature covers these exact bytes, headers and line ends included; changing them
        // afterwards makes verification fail.
        WriteFile(m_dir / "content", content);
        int status;
        // The && lets signing run only once key and certificate exist. With -binary openssl signs
        // the bytes without converting line ends, and without -nodetach the content stays out of
        // the signature. Error output is merged into the log for the failure message.
        std::string log =
            RunCommand("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + d + "key.pem -out " + d +
                           "cert.pem -days 2 -subj /CN=Signer 2>&1 && openssl cms -sign -binary -signer " +
                           d + "cert.pem -inkey " + d + "key.pem -in " + d + "content -outform DER -out " +
                           d + "sig.der 2>&1",
                       status);
        // The ASSERT macros return without a value and cannot be used in a function that returns a
        // pointer. Callers therefore check the result for null themselves.
        EXPECT_EQ(status, 0) << "openssl is needed: " << log;
        std::string der = ReadFile(m_dir / "sig.der");
        // d2i_PKCS7 advances the pointer it is given, so it gets a separate variable while der
        // keeps the bytes alive.
        const unsigned char* p = (const unsigned char*)der.data();
        // The caller owns the result and releases it with PKCS7_free; data that does not parse
        // gives null.
        return d2i_PKCS7(nullptr, &p, (long)der.size());
    }
    fs::path m_dir;
};

TEST_F(MimeText, Base64LinesOfSixtyCharacters) {
    // A line holds 45 bytes as 60 characters. Zero bytes encode as "A", so 46 of them give one
    // full line and then "AA==" for the byte left over. A full last line gets a single line break,
    // and no input gives no text at all.
    struct Case {
        int n;
        std::string text;
    } cases[] = {
        {0, ""},
        {1, "AA==\r\n"},
        {45, std::string(60, 'A') + "\r\n"},
        {46, std::string(60, 'A') + "\r\nAA==\r\n"},
        {90, std::string(60, 'A') + "\r\n" + std::string(60, 'A') + "\r\n"},
    };
    for (const Case& c : cases) {
        CMimeText t;
        std::string zeros((size_t)c.n, '\0');
        t.Base64Encode((const BYTE*)zeros.data(), c.n);
        EXPECT_EQ(t.str(), c.text) << c.n;
        int pos = 0, length = -1;
        BYTE* back = t.Base64Decode(pos, length);
        EXPECT_EQ(std::string((const char*)back, (size_t)length), zeros);
        // The decoder hands over an array that the caller deletes, also when the decoded length is
        // 0.
        delete[] back;
    }
}

// Decoding ends quietly at the first thing that cannot continue the data: a boundary line, an
// empty line, a line starting with a blank, padding or a NUL. Blanks inside a line are skipped,
// and a group of four may run across a line break.
TEST_F(MimeText, Base64DecodeStops) {
    struct Case {
        std::string text;
        std::string bytes;
        // In the first case the two groups fill offsets 0 to 3 and 6 to 9, so the position stays
        // at 10, on the line break before the boundary. In the last case the incomplete group
        // "ZGV" yields no bytes, yet the position still moves to the end, 7.
        int stop; // where the position is left
    } cases[] = {
        {"YWJj\r\nZGVm\r\n--boundary\r\n", "abcdef", 10},
        {"YWJj\r\n\r\nZGVm", "abc", 4},
        {"YWJj\r\n ZGVm", "abc", 4},
        {"YWJjZA==\r\nZGVm", "abcd", 8},
        {"YW Jj\tZG\r\nVm", "abcdef", 12},
        {std::string("YWJj\0ZGVm", 9), "abc", 4},
        {"YWJjZGV", "abc", 7},
    };
    for (const Case& c : cases) {
        CMimeText t{CString(c.text)};
        int pos = 0, length;
        BYTE* out = t.Base64Decode(pos, length);
        EXPECT_EQ(std::string((const char*)out, (size_t)length), c.bytes) << c.text;
        EXPECT_EQ(pos, c.stop) << c.text;
        delete[] out;
    }
    // Big data grows the buffer without losing a byte.
    std::string big(3000000, '\0');
    // Multiplying by 7 walks through all 256 byte values before repeating, so a lost, doubled or
    // swapped byte changes the comparison.
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = (char)(i * 7);
    CMimeText t;
    t.Base64Encode((const BYTE*)big.data(), (int)big.size());
    int pos = 0, length;
    BYTE* out = t.Base64Decode(pos, length);
    // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
    EXPECT_TRUE(std::string((const char*)out, (size_t)length) == big);
    delete[] out;
}

TEST_F(MimeText, LineOperations) {
    CMimeText t("Content-Type: a;\r\n  b=c\r\nX: y\r\n \t \r\nbody");
    int next;
    EXPECT_EQ(t.ReadLine(0, next).str(), "Content-Type: a;");
    // The first line has 16 characters and its CR LF takes two more, so the next line starts at
    // 18.
    EXPECT_EQ(next, 18);
    // The continuation line is joined on and its two leading blanks become one. The position
    // returned lies after the whole folded header, at 25, where "X: y" begins.
    EXPECT_EQ(t.ReadHeaderLine(0, next).str(), "Content-Type: a; b=c");
    EXPECT_EQ(t.ReadLine(next, next).str(), "X: y");
    int pos = 0;
    // A line made only of blanks and tabs ends the headers as an empty one would. That line
    // occupies offsets 31 to 35, so the body starts at 36.
    EXPECT_EQ(t.SkipHeaders(pos), 36);
    EXPECT_EQ(t.ReadLine(pos, next).str(), "body");
    // -1 means that no further line follows.
    EXPECT_EQ(next, -1);
    pos = 0;
    CMimeText noEnd("A: b\r\nC: d");
    // Without a line that ends the headers there is no body, which is reported as -1.
    EXPECT_EQ(noEnd.SkipHeaders(pos), -1);
    CMimeText lines;
    lines.AppendLine("one");
    lines.AppendLine("");
    EXPECT_EQ(lines.str(), "one\r\n\r\n");
}

// The kind comes from the header block alone: after an empty first line a Content-Type is body
// text and counts for nothing. Values may be quoted or folded onto the next line. The parameter
// name is recognised as smime-type or SMIME-TYPE, while the mixed spelling in the third case gives
// the unknown kind.
TEST_F(MimeText, Classifier) {
    struct Case {
        const char* text;
        SmimeKind kind;
    } cases[] = {
        {"Content-Type: application/pkcs7-mime; name=smime.p7m\r\n", kSmimeUnknownPkcs7},
        {"Content-Type: application/pkcs7-mime; SMIME-TYPE=enveloped-data\r\n", kSmimeEnveloped},
        {"Content-Type: application/pkcs7-mime; Smime-Type=enveloped-data\r\n", kSmimeUnknownPkcs7},
        {"Content-Type: application/x-pkcs7-mime; smime-type=signed-data\r\n", kSmimeSignedData},
        {"Content-Type: application/pkcs7-mime; smime-type=\"certs-only\"\r\n", kSmimeCertsOnly},
        {"Content-Type: application/pkcs7-mime; smime-type=other\r\n", kSmimeUnknownPkcs7},
        {"Content-Type: multipart/signed; protocol=application/pkcs7-signature\r\n", kSmimeMultipartSigned},
        {"Content-Type: multipart/signed;\r\n\tprotocol=\"application/x-pkcs7-signature\"\r\n",
         kSmimeMultipartSigned},
        {"Content-Type: multipart/signed; protocol=\"application/pgp-signature\"\r\n", kSmimePgpSigned},
        {"Content-Type: multipart/signed; micalg=x\r\n", kSmimeOtherSigned},
        {"Content-Type: application/x-pkcs7-signature\r\n", kSmimeDetachedSignature},
        {"Content-Type: application/pkcs10\r\n", kSmimeRequest},
        {"Content-Type: application/x-pkcs10\r\n", kSmimeRequest},
        {"Content-Type: text/plain\r\n", kSmimeNone},
        {"Subject: x\r\n", kSmimeNone},
        {"\r\nContent-Type: application/pkcs10\r\n", kSmimeNone},
        // openssl writes MIME-Version first.
        {"MIME-Version: 1.0\r\nContent-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n",
         kSmimeEnveloped},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CMimeText(c.text).ClassifySmimeMessage(0), c.kind) << c.text;
    EXPECT_TRUE(IsSmimeContentType("Content-Type: Application/X-PKCS7-Mime"));
    EXPECT_FALSE(IsSmimeContentType("Content-Type: text/plain"));
    // The header name has to begin the line; finding "Content-Type:" further in is not enough.
    EXPECT_FALSE(IsSmimeContentType("X-Content-Type: application/pkcs10"));
}

TEST_F(MimeText, SmimePartHeaders) {
    CMimeText t;
    t.AppendSmimePartHeaders(kPartSignature);
    // The block includes the empty line that closes the headers, so base64 lines can be appended
    // straight after it.
    EXPECT_EQ(t.str(), "Content-Type: application/x-pkcs7-signature; name=smime.p7s\r\n"
                       "Content-Transfer-Encoding: base64\r\n"
                       "Content-Description: Digitalis hitelesites. Info: https://ca.example.hu/info\r\n"
                       "Content-Disposition: attachment; filename=smime.p7s\r\n"
                       "\r\n");
    CMimeText c;
    c.AppendSmimePartHeaders(kPartCertsOnly);
    int next;
    EXPECT_EQ(c.ReadLine(0, next).str(),
              "Content-Type: application/pkcs7-mime; smime-type=certs-only; name=smime.p7c");
}

// A signed letter built here verifies with openssl; its split gives back content and signature.
TEST_F(MimeText, MultipartSignedBuildVerifySplit) {
    // The signed part carries its own MIME headers, and these belong to the signed bytes.
    std::string content =
        "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\n"
        "Signed text.\r\n";
    PKCS7* sig = DetachedSignature(content);
    ASSERT_NE(sig, nullptr);
    CMimeText t{CString(content)};
    // The text is replaced by the whole signed letter around it. The signature object stays with
    // the test, which compares against it later and frees it at the end.
    t.BuildMultipartSigned(sig);
    EXPECT_EQ(t.ClassifySmimeMessage(0), kSmimeMultipartSigned);
    // The three header lines take 33, 45 and 73 characters, 151 in all; the empty line and "This"
    // bring it to 157.
    EXPECT_EQ(t.Left(157).str(),
              "Content-Type: multipart/signed;\r\n"
              "  protocol=\"application/x-pkcs7-signature\";\r\n"
              "  micalg=sha-256; boundary=\"1804289383-846930886-1681692777-1700000000\"\r\n"
              "\r\nThis");
    WriteFile(m_dir / "signed.eml", t.str());
    int status;
    // The signer is self-signed, so -noverify skips the check of its certificate chain; the
    // signature over the content is still checked.
    std::string log = RunCommand("openssl cms -verify -noverify -in " + (m_dir / "signed.eml").string() +
                                     " -out " + (m_dir / "verified").string() + " 2>&1",
                                 status);
    EXPECT_EQ(status, 0) << log;
    EXPECT_EQ(ReadFile(m_dir / "verified"), content);

    // The split overwrites its text with the signed part, so it works on a copy and leaves t for
    // the variants below.
    CMimeText split(t);
    PKCS7* back = split.SmimeSplitSigned(FALSE);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(split.str(), content);
    // With a null output i2d_PKCS7 only returns the encoded length, so this compares sizes and not
    // bytes.
    EXPECT_EQ(i2d_PKCS7(back, nullptr), i2d_PKCS7(sig, nullptr));
    PKCS7_free(back);

    // Without quotes around the boundary, and with blanks after the boundary lines.
    std::string unquoted = t.str();
    unquoted.replace(unquoted.find("boundary=\""), 10, "boundary=");
    // The match starts at the last four digits of the boundary parameter, so adding 4 lands on the
    // closing quote, the one character removed.
    unquoted.erase(unquoted.find("0000\"\r\n") + 4, 1);
    size_t at = 0;
    // With the quote gone the header line ends in the same digits, so it gets the two blanks as
    // well. Inserting at +10 puts them after the digits, and moving on by 12 skips digits and
    // blanks so the search advances.
    while ((at = unquoted.find("1700000000\r\n", at)) != std::string::npos)
        unquoted.insert(at + 10, "  "), at += 12;
    CMimeText u{CString(unquoted)};
    // With TRUE a null result does not mean failure: the signature is not decoded, but the text is
    // still cut down to the signed part.
    EXPECT_EQ(u.SmimeSplitSigned(TRUE), nullptr);
    EXPECT_EQ(u.str(), content) << "the no-decode split still keeps the signed part";

    // A second part that is no signature leaves the text as it was.
    std::string wrong = t.str();
    // Searching with "; name" finds the header of the second part and not the quoted protocol
    // parameter; 29 is the length of the type being replaced.
    wrong.replace(wrong.find("application/x-pkcs7-signature; name"), 29, "application/octet-stream");
    CMimeText w{CString(wrong)};
    EXPECT_EQ(w.SmimeSplitSigned(FALSE), nullptr);
    EXPECT_EQ(w.str(), wrong);
    PKCS7_free(sig);
}

TEST_F(MimeText, DecodeSmimePartTellsDetachedFromEnclosed) {
    PKCS7* sig = DetachedSignature("data\r\n");
    ASSERT_NE(sig, nullptr);
    // The header names no smime-type, so only the decoded structure can show that this is a
    // signature without its content.
    CMimeText t("Content-Type: application/pkcs7-mime; name=smime.p7m\r\n\r\n");
    t.AppendPkcs7(sig);
    SmimeKind kind;
    PKCS7* back = t.DecodeSmimePart(kind);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(kind, kSmimeDetachedSignature);
    PKCS7_free(back);
    // "AAAA" decodes to three zero bytes, which are no PKCS7 structure. The kind then becomes
    // kSmimeNone although the header says enveloped-data.
    CMimeText bad("Content-Type: application/pkcs7-mime; smime-type=enveloped-data\r\n\r\nAAAA\r\n");
    EXPECT_EQ(bad.DecodeSmimePart(kind), nullptr);
    EXPECT_EQ(kind, kSmimeNone);
    CMimeText other("Content-Type: multipart/signed\r\n\r\n");
    // A type that holds no PKCS7 data also gives null, but here the kind from the header is kept,
    // so callers need both results to tell the cases apart.
    EXPECT_EQ(other.DecodeSmimePart(kind), nullptr);
    EXPECT_EQ(kind, kSmimeOtherSigned);
    PKCS7_free(sig);
}

TEST_F(MimeText, RequestPartCarriesTheRequest) {
    std::string d = m_dir.string() + "/";
    int status;
    std::string log = RunCommand("openssl req -new -newkey rsa:1024 -nodes -keyout " + d +
                                     "k.pem -subj /CN=Req -outform DER -out " + d + "req.der 2>&1",
                                 status);
    ASSERT_EQ(status, 0) << "openssl is needed: " << log;
    std::string der = ReadFile(m_dir / "req.der");
    const unsigned char* p = (const unsigned char*)der.data();
    X509_REQ* req = d2i_X509_REQ(nullptr, &p, (long)der.size());
    ASSERT_NE(req, nullptr);
    // The earlier text must be gone afterwards: the prefix check below expects the new headers at
    // the very start.
    CMimeText t("old text");
    t.AppendRequestPart(req);
    // The request is freed before the text is read, so the text must not depend on it.
    X509_REQ_free(req);
    EXPECT_EQ(t.ClassifySmimeMessage(0), kSmimeRequest);
    EXPECT_EQ(t.Left(56).str(), "Content-Type: application/pkcs10; name=smime.p10\r\nConten");
    int pos = 0;
    // On success the position is moved to the first base64 line, which is where the decoding below
    // starts.
    ASSERT_GT(t.SkipHeaders(pos), 0);
    int length;
    BYTE* back = t.Base64Decode(pos, length);
    EXPECT_TRUE(std::string((const char*)back, (size_t)length) == der);
    delete[] back;
}

// The charset is the narrowest that fits: us-ascii, then iso-8859-2, then windows-1250. Bytes 9A
// and 9E have counterparts B9 and BE in iso-8859-2 and are converted, while the quotation marks 84
// and 94 have none and keep the whole text in windows-1250.
TEST_F(MimeText, ComposedSinglePartLetters) {
    struct Case {
        std::string body;
        // The footer counts when the charset is chosen: the body "x" alone would be us-ascii, but
        // the accented letters of the footer make it iso-8859-2.
        BOOL base64, footer;
        std::string text;
    } cases[] = {
        {"Plain ASCII\r\n", FALSE, FALSE,
         "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: 7bit\r\n\r\nPlain "
         "ASCII\r\n"},
        {"\xC1rv\xEDzt\xFBr\xF5\r\n", FALSE, FALSE,
         "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
         "\xC1rv\xEDzt\xFBr\xF5\r\n"},
        // Letters that ISO-8859-2 holds elsewhere move; text with letters it lacks keeps its code page.
        {"\x9A\x9E", FALSE, FALSE,
         "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n\r\n\xB9\xBE"},
        {"\x84quote\x94", FALSE, FALSE,
         "Content-Type: text/plain; charset=windows-1250\r\nContent-Transfer-Encoding: "
         "8bit\r\n\r\n\x84quote\x94"},
        {"abc", TRUE, FALSE,
         "Content-Type: text/plain; charset=us-ascii\r\nContent-Transfer-Encoding: base64\r\n\r\nYWJj\r\n"},
        {"x", FALSE, TRUE,
         "Content-Type: text/plain; charset=iso-8859-2\r\nContent-Transfer-Encoding: 8bit\r\n\r\nx\r\n\r\n"
         "Digit\xE1lisan hiteles\xEDtett \xFCzenet. Inform\xE1\x63i\xF3t tal\xE1l\r\n"
         "a https://ca.example.hu/info c\xEDmen."},
    };
    for (const Case& c : cases) {
        MailRecord mail;
        mail.m_body = CString(c.body);
        CMimeText t;
        t.ComposeMimeMessage(&mail, c.base64, c.footer);
        EXPECT_EQ(t.str(), c.text) << c.body;
    }
    MailRecord smime;
    // The body of such a letter is already a complete MIME text with its own headers. It goes out
    // unchanged, even with base64 and footer both requested, since either would damage it.
    smime.m_flags = MailFlags::kSmime;
    smime.m_body = "Content-Type: application/pkcs7-mime\r\n\r\nAAAA\r\n";
    CMimeText t;
    t.ComposeMimeMessage(&smime, TRUE, TRUE);
    EXPECT_EQ(t.str(), smime.m_body.str());
}

// A letter with parts, as composed here, reads back in Python's email package and in our own
// parser to the same parts.
TEST_F(MimeText, ComposedLetterWithPartsReadsBack) {
    // The parts cover what tends to break on the way: accented text, binary data with a NUL and a
    // line break, a flag value that selects an audio type, and a name and description holding
    // quotes and a line break.
    struct PartFixture {
        WORD flags;
        std::string name, description, data;
    } fixtures[] = {
        {AttachmentRecord::kTextPart, "", "",
         "Kedves Anna!\r\n\xC1rv\xEDzt\xFBr\xF5 t\xFCk\xF6rf\xFAr\xF3g\xE9p\r\n"},
        {0, "adatok.bin", "Adatok", std::string("\0\1\2\3\xFF\r\n", 7)},
        {4, "hang.wav", "", "RIFF"},
        {0, "f\xE1jl \"id\xE9zet\".pdf", "Le\xEDr\xE1s\r\nInjected: x", std::string(5000, '\x80')},
    };
    MailRecord mail;
    mail.m_flags = MailFlags::kParts;
    mail.m_parts = new CAttachmentList;
    for (const PartFixture& s : fixtures) {
        AttachmentRecord* a = new AttachmentRecord;
        a->m_partFlags = s.flags;
        a->m_fileName = CString(s.name);
        a->m_description = CString(s.description);
        // The size is passed explicitly because the data may contain NUL bytes.
        a->SetData(s.data.data(), (DWORD)s.data.size());
        mail.m_parts->AddTail(a);
    }
    CMimeText t;
    t.ComposeMimeMessage(&mail, FALSE, TRUE);
    EXPECT_EQ(t.Left(45).str(), "Content-Type: MULTIPART/MIXED; BOUNDARY=\"1804");
    // The flag value 4 is what turns this part's type into AUDIO/WAV.
    EXPECT_NE(t.str().find("\r\nContent-Type: AUDIO/WAV; name=\"hang.wav\"\r\n"), std::string::npos);
    EXPECT_EQ(t.str().find("\r\nInjected:"), std::string::npos) << "a description stays on its header line";

    // The letter c is written as \x63 because a plain c after \xE1 would be read as another hex
    // digit of the same escape.
    std::string footer = "\r\n\r\nDigit\xE1lisan hiteles\xEDtett \xFCzenet. Inform\xE1\x63i\xF3t tal\xE1l\r\n"
                         "a https://ca.example.hu/info c\xEDmen.";
    // The text goes out as ISO-8859-2, whose Hungarian letters are the same bytes.
    std::string expected[] = {fixtures[0].data + footer, fixtures[1].data, fixtures[2].data,
                              fixtures[3].data};
    // Double quotes in a file name come back as single ones, since the name itself is sent between
    // double quotes.
    std::string names[] = {"", "adatok.bin", "hang.wav", "f\xE1jl 'id\xE9zet'.pdf"};

    WriteFile(m_dir / "composed.eml", t.str());
    int status;
    std::string report = RunCommand(
        "python3 " + kSource + "/tests/mailsec/mime_oracle.py " + (m_dir / "composed.eml").string(), status);
    ASSERT_EQ(status, 0) << "python3 is needed";
    std::istringstream in(report);
    std::string line;
    int index = 0;
    while (std::getline(in, line)) {
        // Only lines starting with "part " describe a part: a text flag, then the name and the
        // data in hex.
        if (line.rfind("part ", 0) != 0)
            continue;
        std::istringstream w(line.substr(5));
        int text;
        std::string name, data;
        w >> text >> name >> data;
        // Stops before a surplus part could index past the four expected entries.
        ASSERT_LT(index, 4);
        EXPECT_EQ(Unhex(name), names[index]) << index;
        EXPECT_TRUE(Unhex(data) == expected[index]) << index;
        EXPECT_EQ(text, index == 0) << index;
        ++index;
    }
    // The loop alone would pass with too few parts, so the count is checked as well.
    EXPECT_EQ(index, 4) << report;

    MailRecord back;
    // Reads the same text with the program's own parser, which has to agree with the Python
    // reading on names and data.
    CMimeText::ReparseMail(t, &back);
    ASSERT_TRUE(back.m_parts);
    ASSERT_EQ(back.m_parts->GetCount(), 4);
    POSITION pos = back.m_parts->GetHeadPosition();
    for (int i = 0; i < 4; ++i) {
        AttachmentRecord* a = back.m_parts->GetNext(pos);
        EXPECT_EQ(a->m_fileName.str(), names[i]);
        EXPECT_TRUE(std::string((const char*)a->m_data, a->m_size) == expected[i]) << i;
        // The audio flag does not survive the round trip: parts other than the text come back with
        // 0, including the one composed with 4.
        EXPECT_EQ(a->m_partFlags, i == 0 ? AttachmentRecord::kTextPart : 0);
    }
    // FindIndex counts from 0, so this is the second part, adatok.bin.
    EXPECT_EQ(back.m_parts->GetAt(back.m_parts->FindIndex(1))->m_description.str(), "Adatok");
}

} // namespace
