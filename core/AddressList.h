#pragma once
// Address lists as header fields hold them: bare addresses, Name <address>, quoted names, "cc:"
// and "bcc:" prefixes and address-book nicknames. One parser serves every user of such lists.
#include <functional>

#include "platform/base/CString.h"
#include "platform/base/Collections.h"

class CNotesz;

// One recipient of an address list.
class RecipientRecord {
public:
    // Kind 0 lets a "CC:" or "BCC:" prefix of the item choose the kind.
    RecipientRecord(const char* item, UINT kind);

    // The bare address, or empty when malformed. It never holds blanks, control characters,
    // '<' or '>', so it can go into a protocol line as it is.
    CString m_address;
    CString m_text;        // the item as written, without the separators around it and the prefix
    CString m_displayName; // the text before '<' without trailing blanks
    UINT m_malformed = 0;
    UINT m_kind = 0; // 0 To, 1 Cc, 2 Bcc
};

enum RecipientKind : UINT { kindTo = 0, kindCc = 1, kindBcc = 2 };

// The caller owns the records; DeleteRecipients frees them and empties the list.
typedef CListT<RecipientRecord*> CRecipientList;
void DeleteRecipients(CRecipientList& list);

// Answers the item with its nickname replaced, or an empty text when there is nothing to replace.
using RecipientResolver = std::function<CString(const CString& item)>;

// Checks the list and cuts it into records (with makeRecords), expanding nicknames inside the
// text (with resolve and a book). Answers 0 when well formed, else the first error:
// 1 '>' outside angle brackets, 2 '<', '"', ',' or a line end inside angle brackets, 3 a line
// end inside a quoted name, 4 more than blanks after '>', 5 a quoted name without an address.
int ParseAddressList(CString& text, BOOL makeRecords, CRecipientList* list, BOOL resolve, BOOL* changed,
                     UINT kind, const CNotesz* book);
// The same with any nickname resolver in place of a book.
int ParseAddressListWith(CString& text, BOOL makeRecords, CRecipientList* list, BOOL resolve, BOOL* changed,
                         UINT kind, const RecipientResolver& resolver);

// Name <address>. A name that this parser would cut apart goes in double quotes, and control
// characters become blanks, so that the form parses back into one recipient.
CString FormatNameAddress(const char* name, const char* address);
// The text with every control character (below 0x20, and 0x7F) turned into a blank, for
// received header values that go into line-structured text.
CString OneLine(const char* text);

// Capitalises the first letter of every word of a person's name; apostrophes become back-quotes.
void NormalizeName(CString& text);

// Blanks of address lists: the 7-bit white-space characters.
inline bool IsListBlank(int c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
// Equality ignoring the case of A-Z only.
bool EqualsNoCaseAscii(const char* a, const char* b);
