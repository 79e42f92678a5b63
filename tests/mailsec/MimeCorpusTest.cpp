// Real-world mail, made by Python's email package and by openssl cms, parsed by our parser and
// compared with what Python's email package reports for the same file.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/MailRecord.h"
#include "mailsec/Pop3Client.h"
#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;

// Must stay above kCheckedIn, whose initializer reads it: globals in one source file are
// initialized in order of definition.
const std::string kSource = SIRKANTO_SOURCE_DIR;
// Per process: ctest runs the tests of this file side by side.
const std::string kFresh =
    std::string(SIRKANTO_BINARY_DIR) + "/tests/mime_corpus_" + std::to_string(getpid());
const std::string kCheckedIn = kSource + "/tests/mailsec/corpus";

// Runs a shell command; its standard output, and its exit status in status.
std::string Unhex(const std::string& h) {
    std::string out;
    // A dash marks an empty value, because reading words with >> cannot produce an empty one and
    // the later fields would shift.
    if (h == "-")
        return out;
    // Two digits make one byte, so "c3a1" becomes C3 A1; an odd digit at the end is ignored.
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        out += (char)std::stoi(h.substr(i, 2), nullptr, 16);
    return out;
}

struct ExpectedPart {
    bool text = false;
    std::string name, data;
};

// What Python reports for one mail. Apart from the file name, the strings arrive as hex, so
// spaces, line breaks and 8-bit bytes survive the word-based format.
struct Expected {
    std::string file, from, to, replyTo, subject, channel, body;
    bool bulletin = false, smime = false, haveDate = false;
    // Year, month, day, hour, minute, second, zone hour, zone minute; CompareWithOracle fills its
    // own array in the same order.
    int date[8] = {};
    std::vector<ExpectedPart> parts;
};

// Reads the script's output line by line, the first word naming the field. A record is collected
// from "file" to "end" and stored only at "end", so output that breaks off loses its last mail and
// the caller's size check notices. Unknown keys are skipped.
std::vector<Expected> ReadOracle(const std::string& output) {
    std::vector<Expected> all;
    std::istringstream in(output);
    std::string line;
    Expected e;
    while (std::getline(in, line)) {
        std::istringstream w(line);
        std::string key;
        w >> key;
        std::string v;
        if (key == "file") {
            // Starts from a blank record, or parts and flags of the previous mail would carry
            // over.
            e = Expected();
            w >> e.file;
        } else if (key == "from" || key == "to" || key == "replyto" || key == "subject" || key == "channel" ||
                   key == "body") {
            w >> v;
            std::string* field = key == "from"      ? &e.from
                                 : key == "to"      ? &e.to
                                 : key == "replyto" ? &e.replyTo
                                 : key == "subject" ? &e.subject
                                 : key == "channel" ? &e.channel
                                                    : &e.body;
            *field = Unhex(v);
        } else if (key == "bulletin") {
            w >> e.bulletin;
        } else if (key == "smime") {
            w >> e.smime;
        } else if (key == "date") {
            // Read as text first, since the word is either "none" or the year; the seven numbers
            // after a year are read directly.
            w >> v;
            if (v != "none") {
                e.haveDate = true;
                e.date[0] = std::stoi(v);
                for (int i = 1; i < 8; ++i)
                    w >> e.date[i];
            }
        } else if (key == "part") {
            ExpectedPart p;
            std::string name, data;
            w >> p.text >> name >> data;
            p.name = Unhex(name);
            p.data = Unhex(data);
            e.parts.push_back(p);
        } else if (key == "end") {
            all.push_back(e);
        }
    }
    return all;
}

// A mail handed to the parser whole: copied into its line list, or read where it lies.
MailRecord* ParseFile(const std::string& path, bool inPlace = false) {
    // The caller uses the record after raw and parser are gone, so even the in-place form must not
    // leave it pointing into this buffer. The caller deletes the record.
    std::string raw = ReadFile(path);
    CPop3Client parser;
    if (inPlace)
        return parser.ParseText(raw.data(), raw.size(), TRUE, nullptr);
    parser.AddText(raw.data(), raw.size());
    return parser.ParseMail(TRUE, nullptr);
}

// Shows bytes readably in a failure message.
std::string Show(const std::string& s) {
    std::string out;
    // Unsigned, so that a byte such as E1 prints as \xe1; a negative char would be widened and
    // print more digits than the buffer is meant for.
    for (unsigned char c : s.substr(0, 400)) {
        if (c >= 0x20 && c < 0x7F)
            out += (char)c;
        else {
            char b[8];
            snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        }
    }
    return s.size() > 400 ? out + "..." : out;
}

// Parses each mail in the folder twice, copied and in place, and holds both results against one
// run of the Python script. Results carry their file name, so the order of the directory listing
// does not matter.
void CompareWithOracle(const std::string& dir) {
    std::vector<std::string> files;
    for (auto& entry : fs::directory_iterator(dir))
        if (entry.path().extension() == ".eml")
            files.push_back(entry.path().string());
    // Without this, an empty or half-made folder would pass with little or nothing compared.
    ASSERT_GT(files.size(), 20u) << dir;
    std::string command = "python3 " + kSource + "/tests/mailsec/mime_oracle.py";
    for (auto& f : files)
        command += " '" + f + "'";
    int status;
    std::vector<Expected> expected = ReadOracle(RunCommand(command, status));
    ASSERT_EQ(status, 0) << "python3 and its email package are needed";
    ASSERT_EQ(expected.size(), files.size());
    for (const Expected& e : expected)
        for (bool inPlace : {false, true}) {
            SCOPED_TRACE(e.file + (inPlace ? " (in place)" : " (copied)"));
            MailRecord* mail = ParseFile(e.file, inPlace);
            EXPECT_EQ(Show(mail->m_from.str()), Show(e.from));
            EXPECT_EQ(Show(mail->m_to.str()), Show(e.to));
            EXPECT_EQ(Show(mail->m_replyTo.str()), Show(e.replyTo));
            EXPECT_EQ(Show(mail->m_subject.str()), Show(e.subject));
            EXPECT_EQ(mail->m_channel.str(), e.channel);
            EXPECT_EQ((mail->m_flags & MailFlags::kBulletin) != 0, e.bulletin);
            EXPECT_EQ((mail->m_flags & MailFlags::kSmime) != 0, e.smime);
            // A mail for which Python reports no date leaves the parser's date unchecked.
            if (e.haveDate) {
                const MailDate& d = mail->m_date;
                int got[8] = {d.m_year,   d.m_month,  d.m_day,      d.m_hour,
                              d.m_minute, d.m_second, d.m_zoneHour, d.m_zoneMinute};
                for (int i = 0; i < 8; ++i)
                    EXPECT_EQ(got[i], e.date[i]) << "date field " << i;
            }
            // An S/MIME mail keeps its raw entity as body, so there is no decoded text or part
            // list to compare; SmimeEntitiesStayVerifiable checks those with openssl.
            if (!e.smime) {
                EXPECT_EQ(Show(mail->m_body.str()), Show(e.body));
                // Show cuts at 400 bytes and prints a backslash as it is, so different texts can
                // look alike there; this compares every byte.
                EXPECT_EQ(mail->m_body.str() == e.body, true);
                int count = mail->m_parts ? mail->m_parts->GetCount() : 0;
                EXPECT_EQ(count, (int)e.parts.size());
                EXPECT_EQ((mail->m_flags & MailFlags::kParts) != 0, !e.parts.empty());
                // The lists are walked in step only when their lengths agree, since GetNext must
                // not be called past the end.
                if (mail->m_parts && count == (int)e.parts.size()) {
                    POSITION pos = mail->m_parts->GetHeadPosition();
                    for (const ExpectedPart& ep : e.parts) {
                        AttachmentRecord* part = mail->m_parts->GetNext(pos);
                        std::string data((const char*)part->m_data, part->m_size);
                        SCOPED_TRACE("part " + Show(ep.name));
                        EXPECT_EQ(Show(part->m_fileName.str()), Show(ep.name));
                        EXPECT_EQ((part->m_partFlags & AttachmentRecord::kTextPart) != 0, ep.text);
                        EXPECT_EQ(data.size(), ep.data.size());
                        EXPECT_EQ(Show(data), Show(ep.data));
                        EXPECT_TRUE(data == ep.data);
                        // One zero byte must follow the data without being counted in m_size, so
                        // the buffer holds at least m_size + 1 bytes.
                        EXPECT_EQ(part->m_data[part->m_size], 0);
                    }
                }
            }
            delete mail;
        }
}

// The corpus is generated once for the suite and shared by its tests, then removed. The outcome is
// kept in static members, so each test can fail with the generator's log in SetUp, before its body
// runs.
class MimeCorpus : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // A folder left by an earlier process with the same id would otherwise mix old mails into
        // the new corpus.
        fs::remove_all(kFresh);
        int status;
        s_log =
            RunCommand("python3 " + kSource + "/tests/mailsec/make_corpus.py " + kFresh + " 2>&1", status);
        s_made = status == 0;
    }
    static void TearDownTestSuite() { fs::remove_all(kFresh); }
    void SetUp() override { ASSERT_TRUE(s_made) << "make_corpus.py needs python3 and openssl:\n" << s_log; }
    static inline bool s_made = false;
    static inline std::string s_log;
};

TEST_F(MimeCorpus, FreshCorpusParsesAsPythonReadsIt) {
    CompareWithOracle(kFresh);
}

TEST_F(MimeCorpus, CheckedInCorpusParsesAsPythonReadsIt) {
    CompareWithOracle(kCheckedIn);
}

// Mail in the shapes of real mail, as the benchmark parses it: alternatives, replies, 8-bit and
// UTF-8 texts, big attachments, nested multiparts and S/MIME.
TEST_F(MimeCorpus, RealShapeCorpusParsesAsPythonReadsIt) {
    // Lies inside kFresh, so the suite's teardown removes it too. The fixed seed asks for the same
    // mails on each run, and 60 is well above the minimum that CompareWithOracle demands.
    const std::string dir = kFresh + "/real";
    int status;
    std::string log = RunCommand("python3 " + kSource + "/tests/mailsec/make_real_corpus.py " + dir +
                                     " --mails 60 --seed 7 2>&1",
                                 status);
    ASSERT_EQ(status, 0) << log;
    CompareWithOracle(dir);
}

// The raw S/MIME entity that the parser keeps still verifies or decrypts with openssl, to the
// content that was signed or encrypted.
TEST_F(MimeCorpus, SmimeEntitiesStayVerifiable) {
    std::istringstream manifest(ReadFile(kFresh + "/smime.txt"));
    std::string file, action, content;
    int checked = 0;
    // Each entry is three words: the mail, what to do with it, and the file with the expected
    // content. Names must therefore contain no spaces.
    while (manifest >> file >> action >> content) {
        SCOPED_TRACE(file);
        MailRecord* mail = ParseFile(kFresh + "/" + file);
        EXPECT_TRUE(mail->m_flags & MailFlags::kSmime);
        EXPECT_EQ(mail->m_parts, nullptr);
        std::string entity = kFresh + "/" + file + ".entity";
        std::string result = kFresh + "/" + file + ".out";
        // The unnamed stream is closed at the end of this statement, so the entity is completely
        // on disk before openssl opens it. Binary mode keeps its line ends, which a signature
        // depends on.
        std::ofstream(entity, std::ios::binary) << mail->m_body.str();
        std::string pki = kFresh + "/pki/";
        // Signed mail is checked against the corpus's own CA; any action other than "verify" is
        // treated as decryption with the user's key.
        std::string command =
            action == "verify"
                ? "openssl cms -verify -CAfile " + pki + "ca.pem -in " + entity + " -out " + result
                : "openssl cms -decrypt -binary -recip " + pki + "user.pem -inkey " + pki + "user.key -in " +
                      entity + " -out " + result;
        int status;
        std::string log = RunCommand(command + " 2>&1", status);
        EXPECT_EQ(status, 0) << log;
        EXPECT_EQ(ReadFile(result), ReadFile(kFresh + "/" + content));
        delete mail;
        ++checked;
    }
    // A missing or empty manifest would skip the loop and pass, so the exact number of mails is
    // required.
    EXPECT_EQ(checked, 3);
}

} // namespace
