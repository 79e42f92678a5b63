/*
 * Cuts the text of an address header into items, replaces nicknames on request and turns the items
 * into recipient records. The scan in ParseAddressListWith only finds where items end and whether
 * quotes and brackets are well placed; the RecipientRecord constructor then splits an item into
 * kind, name and address. A list can therefore scan without error and still yield a record marked
 * malformed, so both results matter. Nicknames are expanded in the caller's own text, which stays
 * changed even when a later item ends the scan with an error.
 */
#include "core/AddressList.h"

#include <cstring>
#include <string>

#include "core/Notesz.h"
#include "platform/base/Cp1250.h"

namespace {

// Bytes outside a-z pass unchanged, accented letters included, whatever the locale.
char UpperAscii(char c) {
    return c >= 'a' && c <= 'z' ? (char)(c - 'a' + 'A') : c;
}

// CR counts as an edge because the parser cuts at LF, which leaves the CR of a CR LF pair at the
// end of the item.
bool IsItemEdge(char c) {
    return c == ' ' || c == ',' || c == '\r' || c == '\n';
}

// What reaches a protocol line must be one word: no blanks, no control characters and no angle
// brackets, whatever the list held. Surrounding blanks are not part of the address.
bool CleanAddress(CString& address) {
    std::string& a = address.str();
    size_t b = 0, e = a.size();
    while (b < e && IsListBlank((unsigned char)a[b]))
        ++b;
    while (e > b && IsListBlank((unsigned char)a[e - 1]))
        --e;
    a = a.substr(b, e - b);
    if (a.empty())
        return false;
    // The bytes must be unsigned here: as signed values, accented letters would be negative and
    // fail the test against 0x20.
    for (unsigned char c : a)
        if (c <= 0x20 || c == 0x7F || c == '<' || c == '>')
            return false;
    return true;
}

} // namespace

bool EqualsNoCaseAscii(const char* a, const char* b) {
    for (;; ++a, ++b) {
        // Comparing before testing for the end lets one test serve both strings: "ab" and "abc"
        // already differ where the shorter one has its NUL.
        if (UpperAscii(*a) != UpperAscii(*b))
            return false;
        if (!*a)
            return true;
    }
}

RecipientRecord::RecipientRecord(const char* item, UINT kind) {
    const char* p = item ? item : "";
    int n = (int)strlen(p);
    int s = 0;
    while (s < n && IsItemEdge(p[s]))
        ++s;
    int e = n - 1;
    while (e >= 0 && IsItemEdge(p[e]))
        --e;
    m_kind = kind;
    // A prefix is looked for only in items of at least five characters, which keeps the fixed
    // offsets below inside the item. "cc:anna" becomes kind 1 with the text "anna". A kind other
    // than 0 given by the caller leaves the prefix in the text.
    if (kind == kindTo && s + 3 < e) {
        if (UpperAscii(p[s]) == 'C' && UpperAscii(p[s + 1]) == 'C') {
            int q = s + 2;
            while (q <= e && p[q] == ' ')
                ++q;
            if (q <= e && p[q] == ':') {
                m_kind = kindCc;
                s = q + 1;
            }
        }
        // The kind is tested again so that only one prefix is taken off: what follows "cc:" is not
        // searched for "bcc:".
        if (m_kind == kindTo && UpperAscii(p[s]) == 'B' && UpperAscii(p[s + 1]) == 'C' &&
            UpperAscii(p[s + 2]) == 'C') {
            int q = s + 3;
            while (q <= e && IsListBlank((unsigned char)p[q]))
                ++q;
            if (q <= e && p[q] == ':') {
                m_kind = kindBcc;
                s = q + 1;
            }
        }
    }
    // An item of edges only, or a bare prefix such as "bcc :", leaves s beyond e. The text then
    // stays empty, and the parser drops the record.
    if (s <= e)
        m_text = CString(p + s, e - s + 1);
    int lt = m_text.Find('<');
    if (lt < 0) {
        // Without brackets the whole text must serve as the address, so a plain name of two words
        // ends up malformed because of its blank.
        m_address = m_text;
    } else {
        m_displayName = m_text.Left(lt);
        m_displayName.TrimRight(' ');
        CString rest = m_text.Mid(lt + 1);
        int gt = rest.Find('>');
        // Exactly one '<' is accepted in the whole item, and text after the '>' is ignored here.
        if (gt >= 0 && rest.Find('<') < 0)
            m_address = rest.Left(gt);
        else
            m_malformed = 1;
    }
    if (!m_malformed && !CleanAddress(m_address))
        m_malformed = 1;
    if (m_malformed)
        m_address.Empty();
}

void DeleteRecipients(CRecipientList& list) {
    while (!list.IsEmpty())
        delete list.RemoveHead();
}

int ParseAddressList(CString& text, BOOL makeRecords, CRecipientList* list, BOOL resolve, BOOL* changed,
                     UINT kind, const CNotesz* book) {
    RecipientResolver resolver;
    // Without a book the resolver stays empty, which turns expansion off even when resolve is set.
    if (book)
        resolver = [book](const CString& item) { return book->ResolveRecipients(item); };
    return ParseAddressListWith(text, makeRecords, list, resolve, changed, kind, resolver);
}

int ParseAddressListWith(CString& text, BOOL makeRecords, CRecipientList* list, BOOL resolve, BOOL* changed,
                         UINT kind, const RecipientResolver& resolver) {
    enum State { plain, angle, quoted, afterAngle, afterQuote, afterName };
    if (changed)
        *changed = 0;
    std::string& t = text.str();
    // The list ends at its first NUL, as a C string would.
    size_t len = strlen(t.c_str());
    State state = plain;
    size_t start = 0;
    // The index runs one step past the text, where the character reads as NUL, so the last item is
    // closed by the same code as one before a comma.
    for (size_t i = 0;; ++i) {
        char c = i < len ? t[i] : '\0';
        bool separator = c == ',' || c == '\n' || c == '\0';
        bool endOfItem = false;
        switch (state) {
        case plain:
            if (separator)
                endOfItem = true;
            else if (c == '<')
                state = angle;
            else if (c == '>')
                return 1;
            else if (c == '"')
                state = quoted;
            break;
        case angle:
            if (c == '<' || c == '"' || c == ',' || c == '\n' || c == '\0')
                return 2;
            if (c == '>')
                state = afterAngle;
            break;
        // A comma is ordinary text here, which keeps "Kiss, Anna" in quotes in one piece.
        case quoted:
            if (c == '\n' || c == '\0')
                return 3;
            if (c == '"')
                state = afterQuote;
            break;
        case afterAngle:
            if (separator)
                endOfItem = true;
            else if (!IsListBlank((unsigned char)c))
                return 4;
            break;
        case afterQuote:
            if (separator)
                return 5;
            if (!IsListBlank((unsigned char)c))
                state = afterName;
            break;
        // Brackets after a quoted name are not checked by the scan; that is left to the record's
        // constructor.
        case afterName:
            if (separator)
                endOfItem = true;
            break;
        }
        if (!endOfItem)
            continue;
        std::string item = t.substr(start, i - start);
        if (resolve && resolver) {
            bool endsInCr = !item.empty() && item.back() == '\r';
            CString expanded = resolver(CString(item));
            if (!expanded.IsEmpty()) {
                // The resolver keeps what follows the nickname, so the CR may be there already.
                if (endsInCr && expanded[expanded.GetLength() - 1] != '\r')
                    expanded += '\r';
                t.replace(start, i - start, expanded.str());
                len = len - item.size() + expanded.str().size();
                // The index must land on the separator again, now behind the new text. If "ab" in
                // "ab,c" becomes five characters, i goes from 2 to 5 and len from 4 to 7. The
                // expansion itself is thus not scanned, so nicknames inside it are not expanded in
                // turn.
                i = start + expanded.str().size();
                item = expanded.str();
                if (changed)
                    *changed = 1;
            }
        }
        // Records added before an error stay in the list, so the caller has to free them whatever
        // the result.
        if (makeRecords && list && !item.empty()) {
            auto* record = new RecipientRecord(item.c_str(), kind);
            // An item of blanks only names nobody.
            if (record->m_text.IsEmpty())
                delete record;
            else
                list->AddTail(record);
        }
        state = plain;
        start = i + 1;
        if (c == '\0')
            return 0;
    }
}

CString OneLine(const char* text) {
    CString out(text);
    for (int i = 0; i < out.GetLength(); ++i)
        if ((unsigned char)out[i] < 0x20 || out[i] == 0x7F)
            out.SetAt(i, ' ');
    return out;
}

CString FormatNameAddress(const char* name, const char* address) {
    CString n = OneLine(name);
    if (n.FindOneOf(",<>\";:@") >= 0) {
        // Quotes inside the name go first, since one of them would end the quoted name too early.
        n.Remove('"');
        n = "\"" + n + "\"";
    }
    return n + " <" + OneLine(address) + ">";
}

void NormalizeName(CString& text) {
    bool wordStart = true;
    for (int i = 0; i < text.GetLength(); ++i) {
        char c = text[i];
        if (c == '\'')
            c = '`';
        // Accented initials are common in Hungarian names, so the whole letter table applies.
        if (wordStart)
            c = (char)cp1250::ToUpper((unsigned char)c);
        text.SetAt(i, c);
        // Only blanks start a new word: "kiss-nagy anna" becomes "Kiss-nagy Anna".
        wordStart = IsListBlank((unsigned char)c);
    }
}
