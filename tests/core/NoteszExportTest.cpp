/*
 * Exports an address book in four file forms, has independent programs decode the result, and
 * compares what they found with the entries that went in. The fixture builds the book in a
 * temporary directory; Export writes a file, Oracle runs a Python script on it and returns its
 * output as a map, and Import reads a file with the program's own reader. Oracle also works the
 * other way round, letting Python write the files that the import tests read. Imported
 * certificates wait beside their entries until AttachImportedCertificates has judged them, and
 * AddChosenEntries then moves the selected entries into the book. The message box handler and the
 * certificate hook are global, so TearDown resets both.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include "tests/TestSupport.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/NoteszExport.h"
#include "platform/base/Cp1250.h"
#include "res/ProgramResources.h"

namespace {

using testsupport::Hex;
using testsupport::ReadFile;
using testsupport::RunCommand;

// The Debian interpreter: the ldap module is a Debian package.
const char* const kPython = "/usr/bin/python3";

// The literals here are UTF-8 while the book holds code page 1250 text, so expected values pass
// through this before they are compared with an entry.
std::string Cp(const char* utf8) {
    return cp1250::FromUtf8(utf8);
}

// A self-signed certificate for the address, valid from notBefore to notAfter seconds from now.
X509* MakeCertificate(const char* email, long notBefore = -3600, long notAfter = 86400) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // The field counts from zero, so 2 means version 3, the one that may carry extensions.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), 11);
    X509_gmtime_adj(X509_getm_notBefore(x), notBefore);
    X509_gmtime_adj(X509_getm_notAfter(x), notAfter);
    X509_NAME* name = X509_get_subject_name(x);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, (const unsigned char*)"Teszt", -1, -1, 0);
    // Issuer and subject are the same name, which together with signing by its own key makes the
    // certificate self-signed.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    std::string san = std::string("email:") + email;
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, san.c_str());
    X509_add_ext(x, ext, -1);
    // X509_add_ext stores a copy, so the original is released here.
    X509_EXTENSION_free(ext);
    // Signing comes last because the signature covers the fields set above; a later change would
    // make it invalid.
    X509_sign(x, key, EVP_sha256());
    EVP_PKEY_free(key);
    return x;
}

std::string Der(X509* x) {
    int n = i2d_X509(x, nullptr);
    std::string der((size_t)n, '\0');
    // i2d_X509 moves the pointer it is given past the bytes it wrote, so it gets a copy and the
    // start of the string stays known.
    unsigned char* p = (unsigned char*)der.data();
    i2d_X509(x, &p);
    return der;
}

struct Fields {
    std::string nickname, name, email, note; // UTF-8
};

// What the entries of the book hold, UTF-8.
const std::vector<Fields> kBook = {
    {"=SUM(A1)", "Őry Űrsula", "ory@pelda.hu", "Első sor\r\nmásodik, \"idézett\" sor"},
    {"gabi", "Kovács, Gábor+", "gabor\"><b>x@pelda.hu", "<script>alert(1)</script> & más"},
    {"", " Árvíztűrő tükörfúrógép", "tukor@pelda.hu", ""},
    {"-elő", "Zsófia", "zsofi@pelda.hu", "@jegyzet"},
};

// The book under test has the entries of kBook at the same indexes, which the tests rely on when
// they compare by position. Entry 0 carries a certificate and strong encryption, entry 1 the wish
// not to encrypt.
class NoteszExportTest : public ::testing::Test {
protected:
    // The resources, the information service and the profile are set up before the book, because
    // loading a new book creates a built-in entry from the first two and entry ids are counted in
    // the profile.
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        CNotesz::SetInformationService("info@szolg.example", "szolg.example");
        // mkdtemp writes the final name into this array, so it has to be writable and not a string
        // literal.
        char dir[] = "/tmp/noteszexpXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        ASSERT_TRUE(HuxProfile().Open((m_dir + "hux_prof.dat").c_str()));
        SetMessageBoxHandler([](const CString&, UINT, int) { return IDOK; });
        m_book = std::make_unique<CNotesz>(2, 0x5151, (m_dir + "Notesz2.Dat").c_str());
        m_book->Load();
        // DeleteEntry takes the record out of the file and RemoveAt takes the entry out of the
        // list, so both are needed to get rid of the built-in entry. Without this every index
        // would be off by one against kBook.
        while (m_book->GetCount() > 0) {
            m_book->DeleteEntry(m_book->GetAt(0));
            m_book->RemoveAt(0);
        }
        // These entries are added to the list but not written to the file. The import test depends
        // on that: when it loads the book again it finds just the two entries it added itself.
        for (const Fields& f : kBook) {
            auto* e = new NoteszEntry(Cp(f.name.c_str()).c_str(), Cp(f.email.c_str()).c_str(),
                                      Cp(f.nickname.c_str()).c_str(), Cp(f.note.c_str()).c_str());
            e->m_entryId = m_book->NextEntryId();
            e->m_doNotEncrypt = 0;
            m_book->AddEntry(e);
        }
        // The certificate is handed over to the entry, so the test does not free it.
        m_book->GetAt(0)->SetCertificate(MakeCertificate("ory@pelda.hu"));
        m_book->GetAt(0)->m_strongEncryption = 1;
        // 2 and not 1, so that the export has to reduce a non-zero value to 1.
        m_book->GetAt(1)->m_doNotEncrypt = 2;
    }
    void TearDown() override {
        SetMessageBoxHandler(nullptr);
        SetCertificateAcceptHook(nullptr);
        // The book goes before its directory, because closing it may still touch its file.
        m_book.reset();
        RunCommand("rm -rf " + m_dir, m_status);
    }

    // Writes the book and returns the path. On the way it checks what holds for each form: the
    // reported count equals the number of entries, and the file can be read and written by its
    // owner alone.
    std::string Export(NoteszForm form, const char* name) {
        std::string path = m_dir + name;
        // A start value no export can report, so a count that was never set fails the comparison.
        int written = -1;
        EXPECT_TRUE(ExportNotesz(*m_book, path.c_str(), form, written));
        EXPECT_EQ(written, m_book->GetCount());
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << name;
        return path;
    }
    // Runs a Python script over the file; every output line is "record|field|hex of UTF-8".
    std::map<std::string, std::string> Oracle(const std::string& script, const std::string& file) {
        // The script gets the file's path as its only argument. Error output is merged into the
        // normal output so that a Python traceback appears in the failure message.
        std::string py = m_dir + "oracle.py";
        std::ofstream(py) << script;
        std::string out = RunCommand(std::string(kPython) + " " + py + " " + file + " 2>&1", m_status);
        // m_status is a wait status and not an exit code, so a script ended by a signal is told
        // apart from one that returned 0.
        EXPECT_TRUE(WIFEXITED(m_status) && WEXITSTATUS(m_status) == 0) << "the oracle failed: " << out;
        std::map<std::string, std::string> fields;
        size_t start = 0;
        while (start < out.size()) {
            size_t end = out.find('\n', start);
            std::string line = out.substr(start, end - start);
            // The last bar divides key and value, because keys contain bars of their own:
            // "0|dn.cn|41" gives the key "0|dn.cn" and the value "41". The value is hex or a
            // number and has no bar. Lines without a bar are skipped.
            size_t bar = line.rfind('|');
            if (bar != std::string::npos)
                fields[line.substr(0, bar)] = line.substr(bar + 1);
            // When the last line has no newline, find returns npos, and adding 1 to that would
            // wrap round to 0 and start again from the top.
            start = end == std::string::npos ? out.size() : end + 1;
        }
        return fields;
    }
    // Entries come back in file order, and their certificates are not yet attached to them.
    NoteszImportList Import(NoteszForm form, const std::string& path) {
        NoteszImportList list;
        EXPECT_TRUE(ImportNoteszFile(path.c_str(), form, list));
        return list;
    }

    // Ends with a slash, so file names are appended directly.
    std::string m_dir;
    // Overwritten by each command that runs, so it has to be looked at before the next one.
    int m_status = 0;
    std::unique_ptr<CNotesz> m_book;
};

// Expected text in the form the scripts print, which keeps line ends, quotes and accents out of
// the line-based output.
std::string H(const std::string& utf8) {
    return Hex(utf8);
}

TEST_F(NoteszExportTest, LdifIsReadByPythonLdapFieldForField) {
    std::string path = Export(NoteszForm::Ldif, "book.ldif");
    // The script takes the distinguished name apart with the library's parser, so wrong escaping
    // of the comma and plus in entry 1 or of the leading blank in entry 2 would change the parts.
    // Several values of one attribute are joined with a NUL, and a certificate is also saved to a
    // file of its own for the checks further down.
    auto got = Oracle(R"(import sys, ldif, ldap.dn
recs = ldif.LDIFRecordList(open(sys.argv[1], 'rb'))
recs.parse()
for i, (dn, attrs) in enumerate(recs.all_records):
    parts = {k: v for rdn in ldap.dn.str2dn(dn) for (k, v, _) in rdn}
    print('%d|dn.cn|%s' % (i, parts['cn'].encode().hex()))
    print('%d|dn.mail|%s' % (i, parts['mail'].encode().hex()))
    for k, vs in attrs.items():
        if k == 'X509certificate':
            open(sys.argv[1] + '.%d.der' % i, 'wb').write(vs[0])
        print('%d|%s|%s' % (i, k, b'\x00'.join(vs).hex()))
print('count|%d' % len(recs.all_records))
)",
                      path);
    ASSERT_EQ(got["count"], std::to_string(kBook.size()));
    for (size_t i = 0; i < kBook.size(); ++i) {
        std::string r = std::to_string(i) + "|";
        EXPECT_EQ(got[r + "dn.cn"], H(kBook[i].name)) << i;
        EXPECT_EQ(got[r + "dn.mail"], H(kBook[i].email)) << i;
        EXPECT_EQ(got[r + "cn"], H(kBook[i].name)) << i;
        EXPECT_EQ(got[r + "mail"], H(kBook[i].email)) << i;
        // An empty nickname or note may be absent from the file. Asking with count first treats
        // absent and empty alike and does not insert a key into the map.
        EXPECT_EQ(got.count(r + "xmozillanickname") ? got[r + "xmozillanickname"] : "", H(kBook[i].nickname));
        EXPECT_EQ(got.count(r + "description") ? got[r + "description"] : "", H(kBook[i].note)) << i;
        // The explicit length of 10 (3 + 1 + 6) is needed because a plain literal would end at the
        // NUL between the two values.
        EXPECT_EQ(got[r + "objectclass"], H(std::string("top\0person", 10)));
    }
    EXPECT_EQ(got["0|smimestrongcrypto"], H("1"));
    EXPECT_EQ(got["1|smimedontcrypto"], H("1")) << "any avoid-secure value goes out as 1";
    // A setting that is off is left out and not written as 0.
    EXPECT_EQ(got.count("0|smimedontcrypto"), 0u);
    EXPECT_EQ(got.count("1|X509certificate"), 0u);
    // The certificate is the DER the entry holds, as openssl reads it.
    EXPECT_EQ(ReadFile(path + ".0.der"), Der(m_book->GetAt(0)->m_certificate));
    // A third reader confirms that the saved bytes are a complete certificate that still names the
    // address.
    std::string subject =
        RunCommand("openssl x509 -inform DER -noout -ext subjectAltName -in " + path + ".0.der", m_status);
    EXPECT_EQ(m_status, 0);
    EXPECT_NE(subject.find("email:ory@pelda.hu"), std::string::npos) << subject;

    // Our own reader gets every byte back.
    NoteszImportList list = Import(NoteszForm::Ldif, path);
    ASSERT_EQ(list.size(), kBook.size());
    for (size_t i = 0; i < kBook.size(); ++i) {
        const NoteszEntry& e = *list[i]->entry;
        EXPECT_EQ(e.m_name, m_book->GetAt((int)i)->m_name) << i;
        EXPECT_EQ(e.m_email, m_book->GetAt((int)i)->m_email);
        EXPECT_EQ(e.m_nickname, m_book->GetAt((int)i)->m_nickname);
        EXPECT_EQ(e.m_note, m_book->GetAt((int)i)->m_note);
        // Entry 1 went out with 2 and returns as 1, so the import is compared with the normalized
        // value and not with the book.
        EXPECT_EQ(e.m_doNotEncrypt, i == 1 ? 1u : 0u);
    }
    // The reader leaves the certificate and the strong setting in the import item. Neither reaches
    // the entry before AttachImportedCertificates.
    ASSERT_NE(list[0]->certificate, nullptr);
    EXPECT_EQ(Der(list[0]->certificate), Der(m_book->GetAt(0)->m_certificate));
    EXPECT_EQ(list[0]->strong, 1u);
}

TEST_F(NoteszExportTest, CsvIsReadByPythonCsvAndBack) {
    std::string path = Export(NoteszForm::Csv, "book.csv");
    // The empty newline argument stops Python from translating line ends, so the CR LF inside the
    // first note arrives as it was written.
    auto got = Oracle(R"(import sys, csv
rows = list(csv.reader(open(sys.argv[1], encoding='cp1250', newline='')))
for i, row in enumerate(rows):
    for j, v in enumerate(row):
        print('%d.%d|%s' % (i, j, v.encode().hex()))
print('rows|%d' % len(rows))
)",
                      path);
    // One row more than there are entries, for the header. The line break inside the quoted note
    // must not count as a row.
    ASSERT_EQ(got["rows"], std::to_string(kBook.size() + 1));
    EXPECT_EQ(got["0.0"], H("Becenév"));
    EXPECT_EQ(got["0.1"], H("Név"));
    EXPECT_EQ(got["0.2"], H("Cím"));
    EXPECT_EQ(got["0.3"], H("Megjegyzés"));
    // Below, the test for an empty text has to come first: strchr also finds the terminating NUL,
    // so an empty field would otherwise be expected as a lone apostrophe.
    for (size_t i = 0; i < kBook.size(); ++i) {
        // Formula characters at a field's start get an apostrophe so spreadsheets show the text.
        auto guarded = [](const std::string& s) { return !s.empty() && strchr("=+-@", s[0]) ? "'" + s : s; };
        std::string r = std::to_string(i + 1) + ".";
        EXPECT_EQ(got[r + "0"], H(guarded(kBook[i].nickname))) << i;
        EXPECT_EQ(got[r + "1"], H(kBook[i].name)) << i;
        EXPECT_EQ(got[r + "2"], H(kBook[i].email)) << i;
        EXPECT_EQ(got[r + "3"], H(guarded(kBook[i].note))) << i;
    }
    // The import has to take the apostrophe off again, so "'=SUM(A1)" returns as "=SUM(A1)" and
    // the entries equal those of the book.
    NoteszImportList list = Import(NoteszForm::Csv, path);
    ASSERT_EQ(list.size(), kBook.size());
    for (size_t i = 0; i < kBook.size(); ++i) {
        EXPECT_EQ(list[i]->entry->m_nickname, m_book->GetAt((int)i)->m_nickname) << i;
        EXPECT_EQ(list[i]->entry->m_note, m_book->GetAt((int)i)->m_note) << i;
        EXPECT_EQ(list[i]->entry->m_name, m_book->GetAt((int)i)->m_name) << i;
    }
}

TEST_F(NoteszExportTest, HtmlTableIsWellFormedAndEscaped) {
    std::string path = Export(NoteszForm::Html, "book.html");
    // The status of a pipeline is that of its last command, so m_status tells the verdict of
    // xmllint and not of iconv.
    std::string lint =
        RunCommand("iconv -f CP1250 -t UTF-8 " + path + " | xmllint --html --noout - 2>&1", m_status);
    EXPECT_EQ(m_status, 0) << lint;
    EXPECT_EQ(lint.find("error"), std::string::npos) << lint;
    // The parser rebuilds the table as row.column keys, with the header as row 0. A BR counts as
    // one newline and raw line ends in the source are dropped, so a break written as tag plus
    // newline is not counted twice. The tags met are collected in a set to show foreign markup.
    auto got = Oracle(R"(import sys
from html.parser import HTMLParser
class P(HTMLParser):
    def __init__(s):
        super().__init__(convert_charrefs=True); s.row = -1; s.col = 0; s.cell = None; s.tags = []
    def handle_starttag(s, tag, attrs):
        s.tags.append(tag)
        if tag == 'tr': s.row += 1; s.col = 0
        if tag in ('td', 'th'): s.cell = ''
        if tag == 'br' and s.cell is not None: s.cell += '\n'
        if tag == 'a': print('%d.href|%s' % (s.row, dict(attrs)['href'].encode().hex()))
    def handle_endtag(s, tag):
        if tag in ('td', 'th'):
            print('%d.%d|%s' % (s.row, s.col, s.cell.encode().hex())); s.col += 1; s.cell = None
    def handle_data(s, d):
        if s.cell is not None: s.cell += d.replace('\r', '').replace('\n', '')
p = P(); p.feed(open(sys.argv[1], encoding='cp1250').read())
print('tags|%s' % ' '.join(sorted(set(p.tags))).encode().hex())
)",
                      path);
    EXPECT_EQ(got["0.0"], H("Becenév"));
    EXPECT_EQ(got["0.3"], H("Megjegyzés"));
    // The list has to match exactly. If the script element or the bold tag in entry 1 got through
    // unescaped, "script" or "b" would appear in it.
    EXPECT_EQ(got["tags"], H("a br table td th tr")) << "no markup from the entries";
    for (size_t i = 0; i < kBook.size(); ++i) {
        std::string r = std::to_string(i + 1) + ".";
        // The parser reports a line break as a bare newline, so the carriage returns are taken out
        // of the expected note as well.
        std::string note = kBook[i].note;
        for (size_t p; (p = note.find('\r')) != std::string::npos;)
            note.erase(p, 1);
        EXPECT_EQ(got[r + "0"], H(kBook[i].nickname)) << i;
        EXPECT_EQ(got[r + "1"], H(kBook[i].name)) << i;
        EXPECT_EQ(got[r + "2"], H(kBook[i].email)) << i;
        EXPECT_EQ(got[r + "3"], H(note)) << i;
    }
    // Row 2 is entry 1. The quote and angle brackets of its address are percent-encoded in the
    // link, while the visible cell checked above keeps them as text.
    EXPECT_EQ(got["2.href"], H("mailto:gabor%22%3E%3Cb%3Ex@pelda.hu"));
    EXPECT_EQ(got["1.href"], H("mailto:ory@pelda.hu"));
}

TEST_F(NoteszExportTest, TextIsReadableThroughIconv) {
    std::string path = Export(NoteszForm::Text, "book.txt");
    std::string utf8 = RunCommand("iconv -f CP1250 -t UTF-8 " + path, m_status);
    ASSERT_EQ(m_status, 0);
    std::string want;
    // The address line is always there, the other three only when they have text, and an empty
    // line ends each entry. The third entry therefore gives just a name line and an address line.
    for (const Fields& f : kBook) {
        if (!f.name.empty())
            want += "Teljes név: " + f.name + "\r\n";
        want += "E-mailcím: " + f.email + "\r\n";
        if (!f.nickname.empty())
            want += "Becenév: " + f.nickname + "\r\n";
        if (!f.note.empty())
            want += "Megjegyzés: " + f.note + "\r\n";
        want += "\r\n";
    }
    EXPECT_EQ(utf8, want);
}

TEST_F(NoteszExportTest, FailedWritesAndOpensAreReported) {
    int written = 0;
    // This device opens normally and then refuses the data as if the disk were full, so the export
    // has to notice errors from writing or closing and not just from opening.
    EXPECT_FALSE(ExportNotesz(*m_book, "/dev/full", NoteszForm::Ldif, written));
    EXPECT_FALSE(ExportNotesz(*m_book, (m_dir + "none/book.csv").c_str(), NoteszForm::Csv, written));
    NoteszImportList list;
    EXPECT_FALSE(ImportNoteszFile((m_dir + "none.ldif").c_str(), NoteszForm::Ldif, list));
    // An existing file that others could read is the user's alone after the export.
    std::string path = m_dir + "old.txt";
    // The temporary stream is closed at the end of the statement, before the mode is changed and
    // the export runs.
    std::ofstream(path) << "x";
    chmod(path.c_str(), 0644);
    EXPECT_TRUE(ExportNotesz(*m_book, path.c_str(), NoteszForm::Text, written));
    struct stat st {};
    stat(path.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(NoteszExportTest, LdifFromPythonLdapIsImportedWithTheEntryChoice) {
    // Three certificates for three outcomes: one fits its entry, one names another address, and
    // one ran from ten days ago until yesterday.
    X509* good = MakeCertificate("anna@pelda.hu");
    X509* foreign = MakeCertificate("mallory@rossz.example");
    X509* expired = MakeCertificate("bela@pelda.hu", -86400 * 10, -86400);
    std::ofstream(m_dir + "good.der", std::ios::binary) << Der(good);
    std::ofstream(m_dir + "foreign.der", std::ios::binary) << Der(foreign);
    std::ofstream(m_dir + "expired.der", std::ios::binary) << Der(expired);
    X509_free(good);
    X509_free(foreign);
    X509_free(expired);
    std::string path = m_dir + "in.ldif";
    // Here the script writes the file it is given. The narrow width of 40 columns forces folded
    // lines, and accents, leading blanks and line breaks make the writer use base64, so the reader
    // has to undo both. The third record's distinguished name differs from its cn attribute, which
    // shows which of them supplies the name.
    Oracle(R"(import sys, os, ldif
d = os.path.dirname(sys.argv[1])
der = lambda n: open(os.path.join(d, n), 'rb').read()
w = ldif.LDIFWriter(open(sys.argv[1], 'w', encoding='ascii'), cols=40)
w.unparse('cn=Ősz Anna,mail=anna@pelda.hu', {'objectclass': [b'top', b'person'],
  'cn': ['Ősz Anna'.encode()], 'mail': [b'anna@pelda.hu'], 'xmozillanickname': ['anci'.encode()],
  'description': ['első sor\r\nmásodik sor ű'.encode()], 'X509certificate': [der('good.der')],
  'smimestrongcrypto': [b'1']})
w.unparse('cn=Mallory,mail=anna2@pelda.hu', {'cn': [b'Mallory'], 'mail': [b'anna2@pelda.hu'],
  'X509certificate': [der('foreign.der')], 'smimestrongcrypto': [b'1'], 'smimedontcrypto': [b'1']})
w.unparse('cn=Béla', {'cn': ['Kiss Béla'.encode()], 'mail': [b'bela@pelda.hu'],
  'description': [b' leading blank and : colon'], 'X509certificate': [der('expired.der')]})
w.unparse('cn=Nobody', {'objectclass': [b'top']})
w.unparse('cn=Ugly', {'cn': ['Ünő 😀'.encode()], 'mail': [b'x@pelda.hu'], 'description': [b'<not a url']})
)",
           path);
    NoteszImportList list = Import(NoteszForm::Ldif, path);
    // Five records were written; the one holding nothing but an object class is dropped.
    ASSERT_EQ(list.size(), 4u) << "a record with no known key makes no entry";
    EXPECT_EQ(list[0]->entry->m_name, Cp("Ősz Anna"));
    EXPECT_EQ(list[0]->entry->m_nickname, "anci");
    EXPECT_EQ(list[0]->entry->m_note, Cp("első sor\r\nmásodik sor ű"));
    EXPECT_EQ(list[1]->entry->m_doNotEncrypt, 1u);
    EXPECT_EQ(list[2]->entry->m_note, " leading blank and : colon");
    EXPECT_EQ(list[3]->entry->m_name, Cp("Ünő") + " ?") << "a character the code page lacks";
    EXPECT_EQ(list[3]->entry->m_note, "<not a url");
    // Reading keeps the certificates that will be refused too; the choice between them is made in
    // the next step.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(list[(size_t)i]->certificate, nullptr) << i;

    // Only the certificate that is valid today, names the entry's address and is accepted stays.
    std::vector<std::string> shown;
    // The hook accepts whatever it is shown and keeps a list, so a certificate missing from the
    // list was turned down before the user would have been asked.
    SetCertificateAcceptHook([&](X509*, const NoteszEntry& e) {
        shown.push_back(e.m_email.str());
        return TRUE;
    });
    AttachImportedCertificates(list, time(nullptr));
    EXPECT_EQ(shown, std::vector<std::string>{"anna@pelda.hu"});
    EXPECT_NE(list[0]->entry->m_certificate, nullptr);
    EXPECT_EQ(list[0]->entry->m_strongEncryption, 1u);
    EXPECT_EQ(list[1]->entry->m_certificate, nullptr);
    EXPECT_EQ(list[2]->entry->m_certificate, nullptr);

    int before = m_book->GetCount();
    // The flags match the list by position, so items 0 and 2 are taken. The whole list is emptied,
    // including what was not chosen.
    EXPECT_EQ(AddChosenEntries(*m_book, list, {true, false, true, false}), 2);
    EXPECT_TRUE(list.empty());
    ASSERT_EQ(m_book->GetCount(), before + 2);
    EXPECT_EQ(m_book->GetAt(before)->m_name, Cp("Ősz Anna"));
    EXPECT_EQ(m_book->GetAt(before + 1)->m_name, Cp("Kiss Béla"));
    EXPECT_NE(m_book->GetAt(before)->m_entryId, m_book->GetAt(before + 1)->m_entryId);
    // They are in the file too.
    m_book.reset();
    // The key and number are those of the first book, which was closed before the file is opened
    // again.
    CNotesz again(2, 0x5151, (m_dir + "Notesz2.Dat").c_str());
    again.Load();
    // Two and not six, because the entries from SetUp never reached the file.
    ASSERT_EQ(again.GetCount(), 2);
    EXPECT_EQ(again.GetAt(0)->m_note, Cp("első sor\r\nmásodik sor ű"));
    EXPECT_NE(again.GetAt(0)->m_certificate, nullptr);
}

TEST_F(NoteszExportTest, CertificatesRefusedWithoutAHookOrByTheUser) {
    X509* cert = MakeCertificate("anna@pelda.hu");
    // The first round runs with no hook installed and the second with one that refuses. Both must
    // leave the entry without a certificate and without strong encryption, although the file asked
    // for it.
    for (int hook = 0; hook < 2; ++hook) {
        NoteszImportList list;
        list.push_back(std::make_unique<NoteszImport>());
        list[0]->entry = std::make_unique<NoteszEntry>("Anna", "anna@pelda.hu", "", "");
        // Each round gets its own copy, because the list releases its certificate at the end of
        // the round.
        list[0]->certificate = X509_dup(cert);
        list[0]->strong = 1;
        if (hook)
            SetCertificateAcceptHook([](X509*, const NoteszEntry&) { return FALSE; });
        AttachImportedCertificates(list, time(nullptr));
        EXPECT_EQ(list[0]->entry->m_certificate, nullptr) << hook;
        EXPECT_EQ(list[0]->entry->m_strongEncryption, 0u);
    }
    // Only the domain differs in case, and that still counts as the same address. Two days ahead
    // is past the one-day validity, so the second call must say no.
    EXPECT_TRUE(CertificateFitsAddress(cert, "anna@PELDA.hu", time(nullptr)));
    EXPECT_FALSE(CertificateFitsAddress(cert, "anna@pelda.hu", time(nullptr) + 86400 * 2));
    X509_free(cert);
}

TEST_F(NoteszExportTest, CsvFromPythonIsImportedWithUtf8AndMultiLineFields) {
    std::string path = m_dir + "in.csv";
    // The file starts with a byte order mark and has English headings, one of them unknown. The
    // rows cover a line break inside quotes, a row with neither name nor address, a row with only
    // a name, and a row shorter than the header.
    Oracle(R"(import sys, csv
w = csv.writer(open(sys.argv[1], 'w', encoding='utf-8-sig', newline=''))
w.writerow(['Name', 'E-mail Address', 'Nickname', 'Notes', 'Other'])
w.writerow(['Szőke Űrsula', 'ursula@pelda.hu', 'ursi', 'első sor\nmásodik "sor"', 'x'])
w.writerow(['', '', 'csak becenév', 'nincs név se cím', ''])
w.writerow(['Tóth, Ödön', '', '', '', ''])
w.writerow(['Kis Éva', 'eva@pelda.hu'])
)",
           path);
    NoteszImportList list = Import(NoteszForm::Csv, path);
    ASSERT_EQ(list.size(), 3u) << "an entry needs a name or an address";
    EXPECT_EQ(list[0]->entry->m_name, Cp("Szőke Űrsula"));
    EXPECT_EQ(list[0]->entry->m_email, "ursula@pelda.hu");
    EXPECT_EQ(list[0]->entry->m_nickname, "ursi");
    // A bare newline in a note becomes CR LF, the form the book uses.
    EXPECT_EQ(list[0]->entry->m_note, Cp("első sor\r\nmásodik \"sor\""));
    EXPECT_EQ(list[1]->entry->m_name, Cp("Tóth, Ödön"));
    EXPECT_EQ(list[2]->entry->m_email, "eva@pelda.hu");
    EXPECT_TRUE(list[2]->entry->m_note.IsEmpty());

    // Without a header it knows, a file holds no entries.
    std::ofstream(m_dir + "bad.csv") << "a,b,c\r\nx@y.hu,Name,z\r\n";
    EXPECT_TRUE(Import(NoteszForm::Csv, m_dir + "bad.csv").empty());
    // A file that ends inside a quoted field stops there.
    std::ofstream(m_dir + "cut.csv") << "\"N\xE9v\",\"C\xEDm\"\r\nA,a@b.hu\r\n\"B,open\r\n";
    // The row before the cut is kept and the unfinished one is dropped. The headings are in code
    // page 1250 here, where 0xE9 is é and 0xED is í, so a file without a byte order mark is
    // understood too.
    EXPECT_EQ(Import(NoteszForm::Csv, m_dir + "cut.csv").size(), 1u);
}

TEST(NoteszExportText, Conversions) {
    EXPECT_EQ(LdifBase64Encode("a"), "YQ==");
    EXPECT_EQ(LdifBase64Decode("YWI="), "ab");
    std::string long90(90, 'x');
    // 90 bytes become 120 base64 characters. The first line takes 60 of them, so the break and the
    // blank that marks a continuation start at index 60.
    CString folded = LdifBase64Encode(long90);
    EXPECT_EQ(folded.Find("\r\n "), 60);
    EXPECT_EQ(LdifBase64Decode(folded), long90);
    struct {
        const char* value;
        const char* line;
    } ldif[] = {
        {"plain", "k: plain"},     {" lead", "k:: IGxlYWQ="}, {":x", "k:: Ong="}, {"<x", "k:: PHg="},
        {"tail ", "k:: dGFpbCA="}, {"\xF5", "k:: xZE="}, // ő from the code page goes out as UTF-8
    };
    // The double colon announces base64. It is used for a leading blank, colon or angle bracket,
    // for a trailing blank and for text outside ASCII; the rest stays readable.
    for (const auto& c : ldif)
        EXPECT_EQ(WriteLdifLine("k", c.value), c.line) << c.value;
    struct {
        const char* utf8;
        const char* cp;
    } back[] = {
        {"\xC5\x91\xC5\xB1\xC5\x90\xC5\xB0", "\xF5\xFB\xD5\xDB"}, // ő ű Ő Ű
        {"\xC3\xB5\xC3\xBB", "\xF5\xFB"},                         // the old export's õ û
        {"\xE2\x82\xAC", "\x80"},                                 // €
        {"\xF0\x9F\x98\x80!", "?!"},
        {"\xE1rv\xEDz", "\xE1rv\xEDz"}, // not UTF-8: already code page
    };
    // Text that is not valid UTF-8 is returned unchanged. A character the code page lacks becomes
    // one question mark, however many bytes it had.
    for (const auto& c : back)
        EXPECT_EQ(Utf8ToCodePage(c.utf8), c.cp) << c.utf8;
    // The leading blank and the special characters get a backslash, while a # that is not the
    // first character stays as it is.
    EXPECT_EQ(EscapeDnValue(" a,b+c=\"d\"#"), "\\ a\\,b\\+c\\=\\\"d\\\"#");
    EXPECT_EQ(HtmlEscape("a&b<c>\"d\"\ne"), "a&amp;b&lt;c&gt;&quot;d&quot;<BR>\ne");
    EXPECT_EQ(CsvQuote("a\"b"), "\"a\"\"b\"");
    EXPECT_EQ(CsvQuote("+36"), "\"'+36\"");
    struct {
        const char* in;
        const char* field;
        const char* rest;
        BOOL incomplete;
    } csv[] = {
        {"abc,def", "abc", "def", FALSE},
        {"\"a,\"\"b\"\"\"junk,next", "a,\"b\"", "next", FALSE},
        {"\"open", "open", "\"open", TRUE},
        {"last", "last", "", FALSE},
    };
    for (const auto& c : csv) {
        CString rest = c.in;
        // Neither TRUE nor FALSE, so the comparison fails if the function does not set it. An
        // unclosed quote returns the text so far and leaves the rest as it was; text between a
        // closing quote and the next comma is dropped.
        BOOL incomplete = 2;
        EXPECT_EQ(CsvNextField(rest, incomplete), c.field) << c.in;
        EXPECT_EQ(rest, c.rest) << c.in;
        EXPECT_EQ(incomplete, c.incomplete) << c.in;
    }
}

} // namespace
