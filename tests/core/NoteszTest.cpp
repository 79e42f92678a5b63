/*
 * Checks the address book file byte by byte against a second description of its layout. Records
 * are built by RecordBytes and FileBytes, scrambled and written for the book to load, and what the
 * book writes is unscrambled and taken apart by ParseFile. Since CNotesz does not take part in
 * this, an error in its reading cannot hide the same error in its writing. Adding an entry to the
 * list, writing its record and deleting that record are separate steps, and the tests exercise
 * them separately. Compaction runs when a book is destroyed, so tests that look at its result
 * close the book first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "core/Notesz.h"
#include "platform/base/Cp1250.h"
#include "res/ProgramResources.h"

namespace {

// Its bytes are used from the low end: CD, AB, 34, 12, then CD again.
constexpr DWORD kKey = 0x1234ABCD;

// The file as the layout describes it, read and written here without the program's classes.
struct FileRecord {
    // 0x0A marks a live record and 0x38 a deleted one; the loader treats an unknown mark as
    // damage.
    uint8_t mark = 0x0A;
    int32_t id = 0;
    std::string nickname, name, email, note;
    std::string der;     // empty: no certificate
    int strong = -1;     // the byte after the DER, -1 when there is none
    int aes = -1;        // the byte after that one, -1 when there is none
    int choice = 1;      // -1: the byte is missing
    std::string rawData; // when not empty, the data as it is, instead of the fields
    // INT32_MIN stands for "use the real length", which leaves other negative numbers free for the
    // damage cases.
    int32_t lengthOverride = INT32_MIN;
};

// XORs each byte with the key byte chosen by its file offset modulo 4. Applying it twice gives the
// original, so the same function scrambles and unscrambles. The first byte of the head, 0x1E,
// becomes 0x1E ^ 0xCD = 0xD3. A piece from the middle of a file needs its offset in start, or the
// key bytes would not line up.
std::string Scramble(std::string bytes, DWORD key, size_t start = 0) {
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = (char)(bytes[i] ^ (char)((key >> (8 * ((start + i) & 3))) & 0xFF));
    return bytes;
}

// Low byte first whatever the machine does: 0x02BFAB1E is stored as 1E AB BF 02.
void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += (char)((v >> (8 * i)) & 0xFF);
}

// The caller has to make sure that four bytes exist at the offset. The cast to uint8_t keeps a
// byte of 0x80 or more from being sign-extended and spoiling the bytes above it.
uint32_t Get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | (uint8_t)s[at + i];
    return v;
}

// A record is a nine-byte head (mark, data length, id) followed by the data: four NUL-terminated
// texts, the certificate block with its length in front, and the choice byte. A value of -1 leaves
// its byte out, and rawData replaces the whole data part.
std::string RecordBytes(const FileRecord& r) {
    std::string data = r.rawData;
    if (data.empty()) {
        for (const std::string* t : {&r.nickname, &r.name, &r.email, &r.note})
            data += *t + '\0';
        if (r.der.empty()) {
            Put32(data, 0);
        } else {
            // The block length counts the bytes behind the certificate too, so a reader that knows
            // only the certificate can still skip the block as a whole.
            Put32(data, (uint32_t)(r.der.size() + (r.strong >= 0 ? 1 : 0) + (r.aes >= 0 ? 1 : 0)));
            data += r.der;
            if (r.strong >= 0)
                data += (char)r.strong;
            if (r.aes >= 0)
                data += (char)r.aes;
        }
        if (r.choice >= 0)
            data += (char)r.choice;
    }
    std::string out(1, (char)r.mark);
    // The override changes only the announced length; the data that follows keeps its real size.
    Put32(out, r.lengthOverride != INT32_MIN ? (uint32_t)r.lengthOverride : (uint32_t)data.size());
    Put32(out, (uint32_t)r.id);
    return out + data;
}

// The head is eight bytes: the signature and the number of bytes taken up by deleted records.
std::string FileBytes(const std::vector<FileRecord>& records, uint32_t deleted = 0) {
    std::string plain;
    Put32(plain, 0x02BFAB1E);
    Put32(plain, deleted);
    for (const FileRecord& r : records)
        plain += RecordBytes(r);
    return plain;
}

// Parses a plain (unscrambled) file strictly; a layout error fails the test.
std::vector<FileRecord> ParseFile(const std::string& plain, uint32_t* deleted = nullptr) {
    std::vector<FileRecord> out;
    // ASSERT macros cannot be used in a function that returns a value, so a check is followed by a
    // plain test that leaves before reading out of range.
    EXPECT_GE(plain.size(), 8u);
    if (plain.size() < 8)
        return out;
    EXPECT_EQ(Get32(plain, 0), 0x02BFAB1Eu);
    if (deleted)
        *deleted = Get32(plain, 4);
    size_t pos = 8;
    while (pos < plain.size()) {
        // Nine bytes of record head have to be there before the length and the id are read.
        EXPECT_LE(pos + 9, plain.size());
        if (pos + 9 > plain.size())
            break;
        FileRecord r;
        r.mark = (uint8_t)plain[pos];
        // The length covers the data alone, so the next record begins 9 + length bytes further on.
        uint32_t length = Get32(plain, pos + 1);
        r.id = (int32_t)Get32(plain, pos + 5);
        EXPECT_LE(pos + 9 + length, plain.size());
        std::string data = plain.substr(pos + 9, length);
        size_t at = 0;
        for (std::string* t : {&r.nickname, &r.name, &r.email, &r.note}) {
            size_t nul = data.find('\0', at);
            EXPECT_NE(nul, std::string::npos);
            *t = data.substr(at, nul - at);
            at = nul + 1;
        }
        uint32_t c = Get32(data, at);
        at += 4;
        if (c) {
            // The certificate's own length tells where the bytes after it start.
            const unsigned char* p = (const unsigned char*)data.data() + at;
            X509* cert = d2i_X509(nullptr, &p, (long)c);
            EXPECT_NE(cert, nullptr);
            X509_free(cert);
            // d2i_X509 moves p behind the certificate, and that distance is its true length.
            // Whatever is left of the block is the strong byte and then the AES byte. With a block
            // of 402 bytes and a certificate of 400, both are present.
            size_t der = cert ? (size_t)(p - ((const unsigned char*)data.data() + at)) : c - 1;
            r.der = data.substr(at, der);
            if (der < c)
                r.strong = (uint8_t)data[at + der];
            if (der + 1 < c)
                r.aes = (uint8_t)data[at + der + 1];
            EXPECT_LE(c, der + 2) << "nothing else in the certificate block";
            at += c;
        }
        r.choice = (uint8_t)data[at++];
        // The fields have to use up the data exactly; leftover bytes are a layout error.
        EXPECT_EQ(at, data.size()) << "record at " << pos;
        out.push_back(r);
        pos += 9 + length;
    }
    return out;
}

// A file that cannot be opened gives an empty string.
std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

// The stream is a temporary, closed when the statement ends, so the bytes are in the file before a
// book opens it.
void WriteAll(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

bool Exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

std::string Der(X509* x) {
    int n = i2d_X509(x, nullptr);
    std::string der((size_t)n, '\0');
    auto* p = (unsigned char*)der.data();
    i2d_X509(x, &p);
    return der;
}

// Valid from now for one day; the caller frees it. It has no address extension, because the book
// stores and loads certificates without judging them.
X509* MakeCertificate(const char* commonName) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 7);
    X509_gmtime_adj(X509_getm_notBefore(x), 0);
    X509_gmtime_adj(X509_getm_notAfter(x), 86400);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)commonName, -1, -1, 0);
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    X509_sign(x, key, EVP_sha256());
    EVP_PKEY_free(key);
    return x;
}

std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

// Every test has its own directory and profile. Books are local to the tests, so they are closed
// before TearDown runs and their closing messages are still recorded.
class NoteszTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        // A new book builds its first entry from this address, and the domain decides how old
        // records without an encryption choice are read.
        CNotesz::SetInformationService("info@szolg.example", "szolg.example");
        char dir[] = "/tmp/noteszXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        m_path = m_dir + "Notesz2.Dat";
        ASSERT_TRUE(HuxProfile().Open((m_dir + "hux_prof.dat").c_str()));
        // Stands in for the dialog: it keeps the text for the test and answers OK. It captures the
        // fixture, so TearDown has to remove it before the fixture is gone.
        SetMessageBoxHandler([this](const CString& text, UINT, int picture) {
            m_messages.push_back(text.str());
            EXPECT_EQ(picture, 9);
            return IDOK;
        });
    }
    void TearDown() override { SetMessageBoxHandler(nullptr); }

    // Expected messages come from the same resources the program uses, so a reworded text does not
    // break the tests.
    std::string Message(UINT id) {
        CString s;
        s.LoadString(id);
        return s.str();
    }
    std::string Plain() { return Scramble(ReadAll(m_path), kKey); }
    void WriteFile(const std::string& plain) { WriteAll(m_path, Scramble(plain, kKey)); }
    // Load is a separate step after construction. When there is no file it creates one with the
    // built-in entry; when there is one it reads the records.
    std::unique_ptr<CNotesz> Open() {
        auto book = std::make_unique<CNotesz>(2, kKey, m_path.c_str());
        book->Load();
        return book;
    }
    // The whole path of a new entry: take an id, join the list, then write the record. The pointer
    // stays usable while the entry is in the book, and the tests never delete it themselves. The
    // address is passed on unconverted, so it has to be ASCII.
    NoteszEntry* Add(CNotesz& book, const char* name, const char* email, const char* nick = "",
                     const char* note = "") {
        auto* e = new NoteszEntry(Cp(name).c_str(), email, Cp(nick).c_str(), Cp(note).c_str());
        e->m_entryId = book.NextEntryId();
        book.AddEntry(e);
        EXPECT_TRUE(book.WriteEntry(e));
        return e;
    }

    std::string m_dir, m_path;
    std::vector<std::string> m_messages;
};

TEST_F(NoteszTest, NewBookHoldsTheInformationEntry) {
    auto book = Open();
    EXPECT_TRUE(m_messages.empty());
    ASSERT_EQ(book->GetCount(), 1);
    std::string disk = ReadAll(m_path);
    std::string plain = Plain();
    EXPECT_NE(disk.substr(0, 4), plain.substr(0, 4)) << "the file is scrambled";
    // A value the file cannot contain here, so the check below shows that it was really read.
    uint32_t deleted = 99;
    auto records = ParseFile(plain, &deleted);
    EXPECT_EQ(deleted, 0u);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].mark, 0x0A);
    EXPECT_EQ(records[0].id, 1);
    EXPECT_EQ(records[0].nickname, "info");
    EXPECT_EQ(records[0].name, Cp("HUX információ"));
    EXPECT_EQ(records[0].email, "info@szolg.example");
    EXPECT_EQ(records[0].note, Cp("Ide írhat, ha kérdése van"));
    EXPECT_TRUE(records[0].der.empty());
    EXPECT_EQ(records[0].choice, 1);
    // The length field follows the 8 bytes of file head and the mark, at offset 9. Subtracting 17
    // takes off the file head and the nine-byte record head.
    EXPECT_EQ(Get32(plain, 9), (uint32_t)plain.size() - 17) << "L counts the data bytes only";
    EXPECT_EQ(book->m_dataEnd, (LONG)plain.size());
}

TEST_F(NoteszTest, EntriesRoundTripWithHungarianTextAndCertificates) {
    X509* cert = MakeCertificate("Kovacs Erzsebet");
    std::string der = Der(cert);
    {
        // The inner block closes the book before its file is parsed.
        auto book = Open();
        Add(*book, "Árvíztűrő Tükörfúrógép", "arvi@x.hu", "árvi", "Őszi ülés, ünnep");
        NoteszEntry* e = Add(*book, "\"Kovács Erzsébet\"", "erzsi@y.hu", "erzsi");
        // An entry changes by losing its record and getting a new one.
        ASSERT_TRUE(book->DeleteEntry(e));
        // The record is deleted before the entry changes, because deletion checks the record on
        // disk against the length the entry remembers. The entry itself stays in the list and can
        // be written again.
        e->SetCertificate(X509_dup(cert));
        e->m_strongEncryption = 1;
        e->m_doNotEncrypt = 0;
        ASSERT_TRUE(book->WriteEntry(e));
    }
    // The changed entry was the last record, so it was cut off and written again.
    auto records = ParseFile(Plain());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].name, Cp("Árvíztűrő Tükörfúrógép"));
    EXPECT_EQ(records[1].nickname, Cp("árvi"));
    EXPECT_EQ(records[1].note, Cp("Őszi ülés, ünnep"));
    EXPECT_EQ(records[2].name, Cp("Kovács Erzsébet")) << "the quotes are not stored";
    EXPECT_EQ(records[2].der, der);
    EXPECT_EQ(records[2].strong, 1) << "the strong-encryption byte ends the certificate block";
    // On disk 2 means encrypt and 1 means do not, while m_doNotEncrypt holds 0 and 1. A stored 0
    // is left for old records that made no choice.
    EXPECT_EQ(records[2].choice, 2);

    auto book = Open();
    ASSERT_EQ(book->GetCount(), 3);
    NoteszEntry* a = book->GetAt(1);
    EXPECT_EQ(a->m_nickname.str(), Cp("árvi"));
    EXPECT_EQ(a->m_name.str(), Cp("Árvíztűrő Tükörfúrógép"));
    EXPECT_EQ(a->m_doNotEncrypt, 1u);
    EXPECT_EQ(a->m_certificate, nullptr);
    NoteszEntry* b = book->GetAt(2);
    ASSERT_NE(b->m_certificate, nullptr);
    EXPECT_EQ(X509_cmp(b->m_certificate, cert), 0);
    EXPECT_EQ(b->m_strongEncryption, 1u);
    EXPECT_EQ(b->m_doNotEncrypt, 0u);
    // The entry remembers where its record starts: for the last record that is the file size less
    // the nine-byte head and the data.
    EXPECT_EQ(b->m_fileOffset, (LONG)(Plain().size() - 9 - b->m_storedLength));
    X509_free(cert);
}

// The certificate block's byte means TripleDES, in old files as in new ones; the AES-256 mark
// rides in one more byte behind it, which the reader of the format skips with the block, and
// only when it is set: every other record keeps the old form byte for byte.
TEST_F(NoteszTest, TripleDesByteKeepsItsMeaningAndAesFollowsIt) {
    X509* cert = MakeCertificate("z");
    // The first two columns are the bytes in the file, with -1 for a missing one; the other two
    // are what the book must read from them. The last case holds an AES byte of 0, which reads the
    // same as no byte.
    struct {
        int strong, aes;
        UINT tripleDes, aesRead;
    } cases[] = {{1, -1, 1, 0}, {0, -1, 0, 0}, {0, 1, 0, 1}, {1, 1, 1, 1}, {1, 0, 1, 0}};
    std::vector<FileRecord> recs;
    for (const auto& c : cases) {
        FileRecord r;
        // Ids run from 10 in case order, so a rewritten record can be traced to its case by
        // subtracting 10, wherever it ends up in the file.
        r.id = (int32_t)recs.size() + 10;
        r.email = "a" + std::to_string(r.id) + "@b.hu";
        r.der = Der(cert);
        r.strong = c.strong;
        r.aes = c.aes;
        r.choice = 2;
        recs.push_back(r);
    }
    WriteFile(FileBytes(recs));
    {
        auto book = Open();
        EXPECT_TRUE(m_messages.empty());
        ASSERT_EQ(book->GetCount(), (int)std::size(cases));
        for (size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(book->GetAt((int)i)->m_strongEncryption, cases[i].tripleDes) << i;
            EXPECT_EQ(book->GetAt((int)i)->m_aesEncryption, cases[i].aesRead) << i;
        }
        // Written again, in reverse order of the file.
        for (int i = book->GetCount() - 1; i >= 0; --i) {
            // Only the very last record is cut off when deleted. The others are marked and written
            // again at the end, so the file can hold dead copies beside the live ones.
            NoteszEntry* e = book->GetAt(i);
            ASSERT_TRUE(book->DeleteEntry(e));
            ASSERT_TRUE(book->WriteEntry(e));
        }
    }
    // Dead copies still carry the old bytes, so just the live records are compared.
    std::vector<FileRecord> written;
    for (const FileRecord& r : ParseFile(Plain()))
        if (r.mark == CNotesz::kLiveMark)
            written.push_back(r);
    ASSERT_EQ(written.size(), std::size(cases));
    for (const FileRecord& r : written) {
        const auto& c = cases[r.id - 10];
        EXPECT_EQ(r.strong, (int)c.tripleDes) << r.id;
        // The last case went in with an AES byte of 0 and must come out without one, as only a set
        // mark is written.
        EXPECT_EQ(r.aes, c.aesRead ? 1 : -1) << r.id << ": the old form unless AES was announced";
    }
    X509_free(cert);
}

TEST_F(NoteszTest, EncryptionChoiceOfOldRecordsFollowsTheInformationDomain) {
    X509* cert = MakeCertificate("x");
    // Choice 0 and a missing byte mean that the record made no choice. Then the domain behind the
    // @ decides, compared without regard to case: the information service is not encrypted to and
    // others are. A text without an @ has no domain, even when it reads like one. An explicit 1 or
    // 2 wins over the domain.
    struct {
        const char* email;
        int choice;
        UINT doNotEncrypt;
    } cases[] = {{"hirek@SZOLG.example", 0, 1}, {"a@b.hu", 0, 0}, {"szolg.example", 0, 0}, {"a@b.hu", 1, 1},
                 {"a@szolg.example", 2, 0},     {"a@b.hu", -1, 0}};
    std::vector<FileRecord> recs;
    for (const auto& c : cases) {
        FileRecord r;
        r.id = (int32_t)recs.size() + 5;
        r.email = c.email;
        r.choice = c.choice;
        recs.push_back(r);
    }
    // A certificate block without the strong byte leaves strong encryption off.
    FileRecord withCert;
    withCert.id = 140;
    withCert.der = Der(cert);
    withCert.choice = 2;
    recs.push_back(withCert);
    WriteFile(FileBytes(recs));
    auto book = Open();
    EXPECT_TRUE(m_messages.empty());
    ASSERT_EQ(book->GetCount(), (int)recs.size());
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(book->GetAt((int)i)->m_doNotEncrypt, cases[i].doNotEncrypt) << i;
    // Index 6 is the record with the certificate, behind the six cases.
    EXPECT_NE(book->GetAt(6)->m_certificate, nullptr);
    EXPECT_EQ(book->GetAt(6)->m_strongEncryption, 0u);
    EXPECT_EQ(book->NextEntryId(), 141) << "ids go on above the largest in the file";
    X509_free(cert);
}

TEST_F(NoteszTest, IdsStayUniqueWhenAFileHoldsTheTopId) {
    std::vector<FileRecord> recs;
    // Adding one to the largest id would overflow here, so the book has to look for free numbers
    // elsewhere, without meeting 101 or 102.
    for (int32_t id : {101, INT32_MAX, 102}) {
        FileRecord r;
        r.id = id;
        r.email = "a@b.hu";
        recs.push_back(r);
    }
    WriteFile(FileBytes(recs));
    auto book = Open();
    // The set starts with the ids from the file, so insert reports a clash with those as well as
    // with ids handed out in the loop.
    std::set<LONG> ids = {101, INT32_MAX, 102};
    for (int i = 0; i < 3; ++i) {
        LONG id = book->NextEntryId();
        EXPECT_TRUE(ids.insert(id).second) << "id " << id << " given twice";
        EXPECT_GT(id, 100);
        NoteszEntry* e = new NoteszEntry("n", "n@b.hu", "", "");
        e->m_entryId = id;
        // Each new entry joins the list, so that the next search for an id can see it.
        book->AddEntry(e);
    }
}

// A damaged book is read up to its last good record, the user is told once, the file is cut
// there, and the whole damaged file is kept beside it.
TEST_F(NoteszTest, DamagedFilesLoadUpToTheLastGoodRecord) {
    X509* cert = MakeCertificate("y");
    std::string der = Der(cert);
    X509_free(cert);
    // The id is also the position in the file, counted from 1, which lets the loop below check the
    // loaded entries by index.
    auto good = [](int id) {
        FileRecord r;
        r.id = id;
        r.nickname = "n" + std::to_string(id);
        r.email = "e" + std::to_string(id) + "@x.hu";
        return r;
    };
    struct Case {
        const char* what;
        std::function<std::string()> file;
        int entries;
        bool damaged;
    };
    // The bad record stands third with a good one behind it. Two loaded entries therefore mean
    // that reading stopped at the damage and did not skip over it.
    auto twoThen = [&](const FileRecord& bad) { return FileBytes({good(1), good(2), bad, good(4)}); };
    std::vector<Case> cases = {
        {"record longer than the limit",
         [&] {
             FileRecord r = good(3);
             r.note.assign(10001, 'x');
             // The raw data is one byte over the limit of 10000 and takes the place of the fields.
             r.rawData.assign(10001, 'y');
             return twoThen(r);
         },
         2, true},
        {"negative length",
         [&] {
             FileRecord r = good(3);
             r.lengthOverride = -5;
             return twoThen(r);
         },
         2, true},
        {"length past the end",
         [&] {
             FileRecord r = good(3);
             r.lengthOverride = 5000;
             return FileBytes({good(1), good(2), r});
         },
         2, true},
        {"truncated record",
         [&] {
             // Fifteen bytes of the third record remain: its whole head and six bytes of data.
             return FileBytes({good(1), good(2), good(3)})
                 .substr(0, FileBytes({good(1), good(2)}).size() + 15);
         },
         2, true},
        {"unknown mark",
         [&] {
             FileRecord r = good(3);
             r.mark = 0x0B;
             return twoThen(r);
         },
         2, true},
        {"certificate length past the data",
         [&] {
             FileRecord r = good(3);
             // The length of 8 is given because the texts contain NULs: nickname "n", an empty
             // name, a short address and an empty note. A huge certificate length follows, which
             // has to be compared with what is left without overflowing.
             r.rawData = std::string("n\0\0e@x\0\0", 8);
             Put32(r.rawData, 0x7FFFFFF0);
             r.rawData += "\x01";
             return twoThen(r);
         },
         2, true},
        {"certificate that does not decode",
         [&] {
             FileRecord r = good(3);
             r.der = "\x30\x82\x01\x00garbage";
             r.strong = 1;
             return twoThen(r);
         },
         2, true},
        {"certificate cut short",
         [&] {
             FileRecord r = good(3);
             // The block length matches the shortened bytes, so only decoding the certificate can
             // reveal the damage.
             r.der = der.substr(0, der.size() - 20);
             return twoThen(r);
         },
         2, true},
        // Texts without their NULs read as short texts, as the old padding made them.
        {"texts without terminators",
         [&] {
             FileRecord r = good(3);
             r.rawData = "abc";
             return twoThen(r);
         },
         4, false},
        {"a piece of a head at the end",
         [&] {
             // Two bytes are too few for a record head. They are ignored without a message, and
             // the next write must still leave a file that loads cleanly.
             return FileBytes({good(1), good(2)}) + std::string("\x0A\x05", 2);
         },
         2, false},
        {"negative deleted count",
         [&] {
             // Read as a signed number this is -1. A wrong count costs no entry, so it is not
             // treated as damage.
             return FileBytes({good(1), good(2)}, 0xFFFFFFFF);
         },
         2, false},
        {"deleted count beyond the file",
         [&] {
             return FileBytes({good(1), good(2)}, 0x7FFFFFFF);
         },
         2, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_messages.clear();
        // The copy from the case before has to go, or the test for its absence would find the old
        // file and a new copy would get another name.
        unlink((m_path + ".bad").c_str());
        std::string original = c.file();
        WriteFile(original);
        auto book = Open();
        EXPECT_EQ(book->GetCount(), c.entries);
        EXPECT_EQ(book->IsDamaged() != 0, c.damaged);
        if (c.damaged) {
            ASSERT_EQ(m_messages.size(), 1u);
            EXPECT_EQ(m_messages[0], Message(34108));
            // The copy has the whole damaged file, including the good record behind the damage
            // that the book no longer shows.
            EXPECT_EQ(Scramble(ReadAll(m_path + ".bad"), kKey), original) << "the damaged file is kept";
            std::string plain = Plain();
            EXPECT_EQ(ParseFile(plain).size(), (size_t)c.entries);
            // After the cut the file ends where the book will put its next record.
            EXPECT_EQ((LONG)plain.size(), book->m_dataEnd);
        } else {
            EXPECT_TRUE(m_messages.empty());
            EXPECT_FALSE(Exists(m_path + ".bad"));
        }
        for (int i = 0; i < book->GetCount(); ++i)
            EXPECT_EQ(book->GetAt(i)->m_entryId, i + 1);
        // The book goes on working after the damage.
        NoteszEntry* e = Add(*book, "Új", "uj@x.hu");
        EXPECT_EQ(e->m_fileOffset, book->m_dataEnd - 9 - e->m_storedLength);
        // Closed before the second book opens the same file, so what is loaded next is the final
        // state.
        book.reset();
        auto again = Open();
        EXPECT_EQ(again->GetCount(), c.entries + 1);
        EXPECT_FALSE(again->IsDamaged());
    }
}

TEST_F(NoteszTest, BadHeadIsKeptAsideAndReplaced) {
    // Three heads that cannot be used: a wrong signature, an empty file, and only two bytes. A
    // file that exists but is empty is treated as damaged, unlike a file that is missing.
    for (std::string head : {std::string("XXXXXXXXrest of it"), std::string(), std::string("\x1E\xAB", 2)}) {
        m_messages.clear();
        unlink((m_path + ".bad").c_str());
        WriteAll(m_path, head);
        auto book = Open();
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0], Message(34108));
        // These bytes were written without scrambling, so the copy is compared raw.
        EXPECT_EQ(ReadAll(m_path + ".bad"), head);
        ASSERT_EQ(book->GetCount(), 1);
        EXPECT_EQ(book->GetAt(0)->m_entryId, 1);
        EXPECT_EQ(ParseFile(Plain()).size(), 1u);
    }
    // A second bad file does not overwrite the first one kept.
    WriteAll(m_path, "another");
    // The last round of the loop left its .bad file in place, so this copy has to take the next
    // free name. The temporary book is closed at once.
    Open();
    EXPECT_EQ(ReadAll(m_path + ".bad2"), "another");
}

TEST_F(NoteszTest, FileThatCannotBeOpenedIsNeverReplaced) {
    // A directory at the path makes opening the file fail, even for a privileged user who could
    // get past file permissions.
    ASSERT_EQ(mkdir(m_path.c_str(), 0700), 0);
    auto book = Open();
    EXPECT_FALSE(book->IsUsable());
    EXPECT_EQ(book->GetCount(), 0);
    struct stat st;
    ASSERT_EQ(stat(m_path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    auto* e = new NoteszEntry("a", "a@x.hu", "", "");
    book->AddEntry(e);
    EXPECT_FALSE(book->WriteEntry(e));
    // An offset of -1 says that the entry has no record in the file.
    EXPECT_EQ(e->m_fileOffset, -1);
    // The failed load and the failed write together bring up one message, not two.
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], Message(34110));
}

TEST_F(NoteszTest, FailedWriteLeavesNoOffsetBehind) {
    auto book = Open();
    NoteszEntry* first = Add(*book, "Első", "elso@x.hu");
    std::string moved = m_path + ".away";
    // The directory takes the file's place between two writes. That has an effect because the book
    // opens its path anew for a write and holds no open file in between.
    ASSERT_EQ(rename(m_path.c_str(), moved.c_str()), 0);
    ASSERT_EQ(mkdir(m_path.c_str(), 0700), 0);
    auto* lost = new NoteszEntry("Lost", "lost@x.hu", "", "");
    book->AddEntry(lost);
    EXPECT_FALSE(book->WriteEntry(lost));
    EXPECT_EQ(lost->m_fileOffset, -1);
    // Both values have to stay at -1. Otherwise a later delete would look for a record at a place
    // that now belongs to the entry written next.
    EXPECT_EQ(lost->m_storedLength, -1);
    ASSERT_EQ(rmdir(m_path.c_str()), 0);
    ASSERT_EQ(rename(moved.c_str(), m_path.c_str()), 0);
    NoteszEntry* second = Add(*book, "Második", "masodik@x.hu");
    // Deleting the entry that never reached the file touches nobody else's record.
    EXPECT_TRUE(book->DeleteEntry(lost));
    auto records = ParseFile(Plain());
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[1].mark, 0x0A);
    EXPECT_EQ(records[2].mark, 0x0A);
    EXPECT_EQ(records[2].id, second->m_entryId);
    EXPECT_NE(first->m_fileOffset, -1);
}

TEST_F(NoteszTest, RecordsOverTheLimitAreRefused) {
    auto book = Open();
    std::string before = ReadAll(m_path);
    // 9990 characters and the other fields make 10010 bytes of data, ten over the limit.
    auto* big = new NoteszEntry("Big", "big@x.hu", "", std::string(9990, 'n').c_str());
    book->AddEntry(big);
    EXPECT_FALSE(book->WriteEntry(big));
    EXPECT_EQ(ReadAll(m_path), before);
    EXPECT_EQ(big->m_fileOffset, -1);
    // The largest record that fits is written and read back.
    // Data: nickname 1, name 4, address 9, note n + 1, certificate length 4, choice 1.
    big->m_note = std::string(10000 - 20, 'n').c_str();
    // The fixed parts add up to 20 bytes including the note's NUL, so 9980 characters give exactly
    // 10000. The same entry object is used, which shows that a refused write leaves it usable.
    EXPECT_TRUE(book->WriteEntry(big));
    EXPECT_EQ(big->m_storedLength, 10000);
    book.reset();
    EXPECT_EQ(Open()->GetCount(), 2);
    // The one message belongs to the refused write; the largest record loads without complaint.
    EXPECT_EQ(m_messages.size(), 1u);
}

TEST_F(NoteszTest, DeleteMarksOrCutsOnlyTheEntrysOwnRecord) {
    auto book = Open();
    NoteszEntry* info = book->GetAt(0);
    NoteszEntry* a = Add(*book, "A", "a@x.hu");
    NoteszEntry* b = Add(*book, "B", "b@x.hu");
    LONG sizeBefore = book->m_dataEnd;
    // The last record is cut off.
    ASSERT_TRUE(book->DeleteEntry(b));
    // Cutting shortens the file by the whole record, head included, and adds nothing to the
    // deleted count.
    EXPECT_EQ(book->m_dataEnd, sizeBefore - 9 - b->m_storedLength);
    EXPECT_EQ((LONG)Plain().size(), book->m_dataEnd);
    // One in the middle is marked and counted.
    ASSERT_TRUE(book->DeleteEntry(info));
    // Marking leaves the record in its place, so the parser still sees two records and the head
    // counts the dead one with its nine bytes.
    uint32_t deleted = 0;
    auto records = ParseFile(Plain(), &deleted);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].mark, 0x38);
    EXPECT_EQ(deleted, (uint32_t)(9 + info->m_storedLength));
    // A second delete of the same entry finds nothing to do.
    EXPECT_TRUE(book->DeleteEntry(info));
    EXPECT_EQ(ParseFile(Plain(), &deleted).size(), 2u);
    EXPECT_EQ(deleted, (uint32_t)(9 + info->m_storedLength));
    // An offset that does not lead to the entry's own record is refused.
    NoteszEntry* c = Add(*book, "C", "c@x.hu");
    std::string before = ReadAll(m_path);
    LONG realOffset = c->m_fileOffset;
    // The records of A and C are equally long, so the length cannot give the wrong offset away;
    // the id in the record has to be compared too.
    c->m_fileOffset = a->m_fileOffset;
    EXPECT_FALSE(book->DeleteEntry(c));
    EXPECT_EQ(m_messages.back(), Message(34109));
    c->m_fileOffset = realOffset;
    // Now the offset and id are right and only the length is off by one, which must be refused as
    // well.
    c->m_storedLength += 1;
    EXPECT_FALSE(book->DeleteEntry(c));
    // Both refused deletes have to leave every byte as it was.
    EXPECT_EQ(ReadAll(m_path), before);
    c->m_storedLength -= 1;
    // Cutting the last two leaves only the marked first record, which compaction removes.
    ASSERT_TRUE(book->DeleteEntry(c));
    ASSERT_TRUE(book->DeleteEntry(a));
    // Closing runs the compaction. The only record left is the marked one, so just the eight bytes
    // of head remain.
    book.reset();
    EXPECT_EQ(Plain().size(), 8u);
}

TEST_F(NoteszTest, OnlyRecordDeletedLeavesTheHead) {
    auto book = Open();
    // The only record is also the last one, so it is cut off and not marked, and the size is right
    // before the book is closed.
    ASSERT_TRUE(book->DeleteEntry(book->GetAt(0)));
    EXPECT_EQ(Plain().size(), 8u);
    EXPECT_EQ(book->m_dataEnd, 8);
}

TEST_F(NoteszTest, CompactionKeepsEveryLiveEntry) {
    std::vector<LONG> kept;
    {
        auto book = Open();
        std::vector<NoteszEntry*> all;
        for (int i = 0; i < 20; ++i)
            all.push_back(Add(*book, ("Név " + std::to_string(i)).c_str(), "x@x.hu", "", "jegyzet"));
        // Entries 0, 2, ... 18 are deleted. Number 19, the last in the file, stays, so these
        // records are marked and not cut off.
        for (int i = 0; i < 19; i += 2)
            ASSERT_TRUE(book->DeleteEntry(all[i]));
        for (int i = 1; i < 20; i += 2)
            kept.push_back(all[i]->m_entryId);
        // More than a fifth of the file is dead at this point, and closing the book at the end of
        // the block then compacts it. The wider type keeps the product from overflowing.
        EXPECT_GT((LONGLONG)book->m_deletedBytes * 5, book->m_dataEnd);
    }
    EXPECT_TRUE(m_messages.empty());
    EXPECT_FALSE(Exists(m_path + ".tmp"));
    uint32_t deleted = 1;
    auto records = ParseFile(Plain(), &deleted);
    EXPECT_EQ(deleted, 0u);
    // One more than the kept ones, for the built-in entry in front, which is why the loop looks at
    // i + 1.
    ASSERT_EQ(records.size(), kept.size() + 1);
    for (size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(records[i + 1].mark, 0x0A);
        EXPECT_EQ(records[i + 1].id, kept[i]);
        // Entry i of the kept ones was number 2i + 1 of the twenty.
        EXPECT_EQ(records[i + 1].name, Cp(("Név " + std::to_string(2 * i + 1)).c_str()));
    }
    auto book = Open();
    EXPECT_EQ(book->GetCount(), (int)kept.size() + 1);
}

TEST_F(NoteszTest, FailedCompactionLeavesTheFileAsItWas) {
    std::string before;
    {
        auto book = Open();
        NoteszEntry* a = Add(*book, "A", "a@x.hu");
        Add(*book, "B", "b@x.hu");
        // B remains as the last record, so both deletes only mark, and the dead bytes call for a
        // compaction on closing.
        ASSERT_TRUE(book->DeleteEntry(a));
        ASSERT_TRUE(book->DeleteEntry(book->GetAt(0)));
        before = ReadAll(m_path);
        // A directory with the name of the temporary file keeps the compaction from creating it.
        ASSERT_EQ(mkdir((m_path + ".tmp").c_str(), 0700), 0);
    }
    // The original may be replaced only once the new file is complete, so a failure at the start
    // leaves it untouched.
    EXPECT_EQ(ReadAll(m_path), before);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0].rfind("Nem tudtam bez", 0), 0u) << m_messages[0];
    // A compaction that finds a record the load did not see stops without a loss too.
    rmdir((m_path + ".tmp").c_str());
    m_messages.clear();
    {
        auto book = Open();
        ASSERT_EQ(book->GetCount(), 1);
        std::string plain = Plain();
        // Offset 8 is the first byte behind the file head. The file changes behind the open book,
        // so the compaction meets a mark it does not know and has to give up without dropping
        // anything.
        plain[8] = 0x55; // the first (deleted) record's mark
        WriteFile(plain);
    }
    EXPECT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(Plain()[8], 0x55);
}

TEST_F(NoteszTest, IdCounterKeepsItsOwnProfileField) {
    // The posted-letter count and the id counter are separate profile fields of the same flat, and
    // the test makes sure that writing one leaves the other alone.
    const DWORD posted = ProfileKey::Flat(2, FlatField::PostedCount);
    const DWORD lastId = ProfileKey::Flat(2, FlatField::AddressBookLastId);
    HuxProfile().SetInt(posted, 3);
    {
        auto book = Open();
        // Ids given out by a new book start at 101; the built-in entry has 1.
        EXPECT_EQ(book->NextEntryId(), 101);
        // The counter is stored as soon as an id is handed out, not when the book closes.
        EXPECT_EQ(HuxProfile().GetInt(lastId, 0), 101u);
        EXPECT_EQ(HuxProfile().GetInt(posted, 0), 3u);
        // The flat saving its posted-letter count does not move the counter back.
        HuxProfile().SetInt(posted, 0);
        EXPECT_EQ(book->NextEntryId(), 102);
    }
    // A file with larger ids than the profile knows raises the counter above them.
    FileRecord r;
    r.id = 500;
    WriteFile(FileBytes({r}));
    {
        auto book = Open();
        // The profile stands at 102 and the file has 500, so the larger one decides.
        EXPECT_EQ(book->NextEntryId(), 501);
    }
    // A profile that falls behind must not bring old ids back. The file still holds 500 as its
    // largest, so counting starts at 501 again.
    HuxProfile().SetInt(lastId, 7);
    auto book = Open();
    std::vector<LONG> ids;
    for (int i = 0; i < 3; ++i)
        ids.push_back(Add(*book, "x", "x@x.hu")->m_entryId);
    EXPECT_EQ(ids, (std::vector<LONG>{501, 502, 503}));
}

TEST_F(NoteszTest, NoteszNamesAndAddressForms) {
    EXPECT_EQ(std::string(CNotesz::FileName(3)), "Notesz3.Dat");
    // A comma or colon puts the name in quotes, because they have a meaning of their own in an
    // address line. Quotes inside the name are removed first. CR and LF each turn into a blank, so
    // a name cannot start a new line. An empty name still leaves the blank before the bracket.
    struct {
        const char* name;
        const char* formatted;
    } cases[] = {{"Kis Anna", "Kis Anna <a@x.hu>"},         {"Doe, John", "\"Doe, John\" <a@x.hu>"},
                 {"\"Quoted\"", "Quoted <a@x.hu>"},         {"a\"b: c", "\"ab: c\" <a@x.hu>"},
                 {"Line\r\nbreak", "Line  break <a@x.hu>"}, {"", " <a@x.hu>"}};
    for (const auto& c : cases) {
        NoteszEntry e(c.name, "a@x.hu", "", "");
        EXPECT_EQ(std::string(e.FormatAddress()), c.formatted);
    }
}

} // namespace

TEST_F(NoteszTest, SortOrdersByTheChosenFieldInHungarianOrderIgnoringCase) {
    auto book = Open();
    // Removes the entry from the list only; its record stays in the file, which does not matter
    // for sorting.
    book->RemoveAt(0); // the built-in entry
    Add(*book, "Béla", "b@x.hu", "zeta", "harmadik");
    Add(*book, "ábel", "c@x.hu", "Alfa", "első");
    Add(*book, "Cecil", "a@x.hu", "béta", "Második");
    Add(*book, "Abel", "d@x.hu", "omega", "negyedik");
    auto names = [&] {
        std::vector<std::string> out;
        for (int i = 0; i < book->GetCount(); ++i)
            out.push_back(cp1250::ToUtf8(book->GetAt(i)->m_name.view()));
        return out;
    };
    // Key 0 sorts by nickname, 1 by name, 2 by address and 3 by note. Under key 1 the accent only
    // breaks the tie, so Abel comes before ábel and both before Béla. Plain byte order would put
    // ábel at the end.
    struct Case {
        int key;
        std::vector<std::string> order;
    } cases[] = {
        {1, {"Abel", "ábel", "Béla", "Cecil"}},
        {0, {"ábel", "Cecil", "Abel", "Béla"}},
        {2, {"Cecil", "Béla", "ábel", "Abel"}},
        {3, {"ábel", "Béla", "Cecil", "Abel"}},
    };
    for (const Case& c : cases) {
        book->Sort(c.key);
        EXPECT_EQ(book->m_sortKey, c.key);
        EXPECT_EQ(names(), c.order) << c.key;
    }
    // Brings the list into a known order, so that the next call can be seen to move nothing.
    book->Sort(1);
    book->Sort(5);
    EXPECT_EQ(book->m_sortKey, 5) << "another key is remembered";
    EXPECT_EQ(names(), cases[0].order) << "and moves nothing";
    // Only the remembered key is changed here; the list is still in name order until Sort(-1) uses
    // the key.
    book->m_sortKey = 2;
    book->Sort(-1);
    EXPECT_EQ(names(), cases[2].order) << "-1 sorts by the current key again";
    EXPECT_EQ(book->m_sortKey, 2);
    // The new entry goes to the end and breaks the order, which the key of -1 records.
    Add(*book, "Dani", "e@x.hu");
    EXPECT_EQ(book->m_sortKey, -1) << "an added entry leaves the book unordered";
}

TEST_F(NoteszTest, InformationServiceComesFromTheInstallationSettings) {
    std::ofstream(m_dir + "install.ini") << "info.mailbox=hux-info\ninfo.domain=szolg.example\n";
    ASSERT_TRUE(InstallSettings().Load((m_dir + "install.ini").c_str()));
    // Clearing the values set in SetUp lets the ones from the settings file take effect. This has
    // to come before the book is opened, because loading creates the built-in entry.
    CNotesz::SetInformationService(nullptr, nullptr);
    auto book = Open();
    // "info" is the nickname of the built-in entry and is resolved to its name and address, which
    // is put together from the mailbox and the domain.
    EXPECT_EQ(cp1250::ToUtf8(book->ResolveRecipients("info").view()),
              "HUX információ <hux-info@szolg.example>");
    EXPECT_EQ(ParseFile(Plain(), nullptr)[0].email, "hux-info@szolg.example")
        << "the built-in entry's address";
    // Both settings are global and outlive this test, so they are put back for the tests that run
    // after it.
    InstallSettings().Clear();
    CNotesz::SetInformationService("info@szolg.example", "szolg.example");
}
