#pragma once
// The address book written to LDIF, an HTML table, CSV or readable text, and read back from LDIF
// or CSV. Texts are the program's code page; LDIF values outside printable ASCII travel as UTF-8
// in base64.
#include <ctime>
#include <functional>
#include <memory>
#include <openssl/types.h>
#include <vector>

#include "core/Notesz.h"
#include "platform/base/CFile.h"
#include "platform/base/CString.h"

// The forms, numbered as the save dialog's filters are.
enum class NoteszForm { Ldif = 1, Html = 2, Csv = 3, Text = 4 };

// One entry read from a file: not yet in the book. A certificate the file carried is kept aside
// until the user has accepted it (AttachImportedCertificates).
struct NoteszImport {
    NoteszImport() = default;
    ~NoteszImport();
    NoteszImport(const NoteszImport&) = delete;
    NoteszImport& operator=(const NoteszImport&) = delete;

    std::unique_ptr<NoteszEntry> entry;
    X509* certificate = nullptr;
    UINT strong = 0;
};
using NoteszImportList = std::vector<std::unique_ptr<NoteszImport>>;

// key + ": " + value for printable ASCII that may stand plain, else key + ":: " + base64 of the
// UTF-8 form, folded after every 60 characters.
CString WriteLdifLine(const char* key, const CString& value);
CString LdifBase64Encode(const std::string& bytes);
std::string LdifBase64Decode(const CString& text);
// A value of a distinguished name with the characters that have a meaning there escaped.
CString EscapeDnValue(const CString& value);
// Code page <-> UTF-8. Characters the code page lacks become '?', except U+0080..U+00FF, which
// older exports wrote for the code page's bytes and which become those bytes again. Bytes that
// are not UTF-8 are taken as they are.
std::string CodePageToUtf8(const CString& text);
CString Utf8ToCodePage(const std::string& utf8);

CString HtmlEscape(const CString& text);
// "mailto:" + the address, percent-encoded for an attribute.
CString MailtoUrl(const CString& address);
// The text between double quotes, quotes doubled; a text that a spreadsheet would take as a
// formula gets an apostrophe first.
CString CsvQuote(const CString& text);
// The next field of rest, which loses it and its comma. A quoted field still open at the line's
// end sets incomplete; rest then holds what was read of it.
CString CsvNextField(CString& rest, BOOL& incomplete);

// Writes every entry of the book in book order; the file is the user's alone. FALSE when the
// file could not be made or a write failed; written tells how many entries went out.
BOOL ExportNotesz(const CNotesz& book, const char* path, NoteszForm form, int& written);

// Append the entries a file makes to list.
void ReadLdif(CFile& file, NoteszImportList& list);
void ReadCsv(CFile& file, NoteszImportList& list);
// Opens the file and reads it in the form; FALSE when it could not be opened.
BOOL ImportNoteszFile(const char* path, NoteszForm form, NoteszImportList& list);

// The certificate is valid at now and names the address (subject alternative name or the
// subject's e-mail).
BOOL CertificateFitsAddress(X509* certificate, const CString& address, time_t now);
// Asked for every fitting certificate of an import: show it to the user and answer whether it is
// accepted. Without a hook no certificate is attached.
using CertificateAcceptHook = std::function<BOOL(X509* certificate, const NoteszEntry& entry)>;
void SetCertificateAcceptHook(CertificateAcceptHook hook);
// Attaches the imported certificates that fit their entry's address today and that the hook
// accepts; the others are dropped.
void AttachImportedCertificates(NoteszImportList& list, time_t now);
// The chosen entries get the book's next ids and go into the book and its file; the list is
// emptied (the others are freed). Answers how many were added.
int AddChosenEntries(CNotesz& book, NoteszImportList& list, const std::vector<bool>& chosen);
