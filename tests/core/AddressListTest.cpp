/*
 * Feeds recipient lists as a user would type them to ParseAddressList and compares the result
 * code, the records and the possibly rewritten text with what is expected. The fixture supplies an
 * address book and an information service address, against which nicknames are resolved when the
 * caller asks for it. Further tests build RecipientRecord directly from hostile items, to show
 * that its own check of the address does not depend on the splitting of the list. Records added to
 * a list are released with DeleteRecipients at the end of a case. NormalizeName is tested
 * separately at the end.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AddressList.h"
#include "core/Notesz.h"
#include "platform/base/Cp1250.h"
#include "res/ProgramResources.h"

namespace {

// The expected fields of one record. A malformed record has an empty address and the flag 1.
struct Rec {
    UINT kind;
    const char* address;
    const char* displayName;
    UINT malformed;
};

// One call of the parser: input text, default kind and whether to resolve nicknames, followed by
// the result code, the records and the text after the call.
struct Case {
    const char* text;
    UINT kind;
    bool resolve;
    int result;
    std::vector<Rec> records;
    std::string rewritten; // empty: unchanged
};

// Writes bytes outside printable ASCII as \xNN, so that code page 1250 text and control characters
// can be told apart in failure messages.
std::string Show(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += (char)c;
        }
    }
    return out;
}

// The book holds two nicknames that differ only in case, "peti" and "PETI"; the expected results
// for "peti" are those of the entry added first.
class AddressListTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetResourceModules({&ProgramResources()});
        CNotesz::SetInformationService("info@szolg.example", "szolg.example");
        auto add = [&](const char* name, const char* email, const char* nick) {
            m_book.AddEntry(new NoteszEntry(cp1250::FromUtf8(name).c_str(), email, nick, ""));
        };
        add("Kis Péter", "peter@x.hu", "peti");
        add("Doe, John", "j@x.hu", "john");
        add("Második", "masik@x.hu", "PETI");
    }
    // The path leads nowhere, so the book consists of just the entries added in SetUp.
    CNotesz m_book{1, 0, "/nonexistent/Notesz1.Dat"};
};

TEST_F(AddressListTest, ParsesItemsIntoRecords) {
    const std::string peter = "Kis P\xE9ter <peter@x.hu>";
    // Result codes as the cases show them: 1 for ">" without "<", 2 for "<" left open, 3 for a
    // line break inside quotes, 4 for text after ">", 5 for a quoted name with no address. Records
    // found before the faulty item stay in the list, as with "ok@b, <a@b". A bad address in a
    // well-formed item is no error of the list: the result is 0 and the record is marked
    // malformed.
    std::vector<Case> cases = {
        {"a@b.hu, c@d.hu", 0, false, 0, {{0, "a@b.hu", "", 0}, {0, "c@d.hu", "", 0}}, ""},
        {"\"Doe, John\" <j@x.hu>", 0, false, 0, {{0, "j@x.hu", "\"Doe, John\"", 0}}, ""},
        {"Kis Peter   <p@x.hu>\r\nq@x.hu",
         0,
         false,
         0,
         {{0, "p@x.hu", "Kis Peter", 0}, {0, "q@x.hu", "", 0}},
         ""},
        {"<a@b> x", 0, false, 4, {}, ""},
        {"ok@b, <a@b", 0, false, 2, {{0, "ok@b", "", 0}}, ""},
        {"<a@b, c@d>", 0, false, 2, {}, ""},
        {"a>b", 0, false, 1, {}, ""},
        {"\"John\"", 0, false, 5, {}, ""},
        {"\"John\" x@y", 0, false, 0, {{0, "", "", 1}}, ""},
        {"\"Jo\nhn\" <x@y>", 0, false, 3, {}, ""},
        {"", 0, false, 0, {}, ""},
        {",,,\n,", 0, false, 0, {}, ""},
        {"a@b, ", 0, false, 0, {{0, "a@b", "", 0}}, ""},
        // The prefix chooses the kind only for kind 0; blanks after the colon are no part of the
        // address.
        {"CC: x@y", 0, false, 0, {{1, "x@y", "", 0}}, ""},
        {"bcc :x@y, cc  : z@y", 0, false, 0, {{2, "x@y", "", 0}, {1, "z@y", "", 0}}, ""},
        {"CC: x@y", 2, false, 0, {{2, "", "", 1}}, ""},
        {"ccc@y.hu", 0, false, 0, {{0, "ccc@y.hu", "", 0}}, ""},
        // Nicknames, with the prefix and the line end kept around the expansion.
        {"  cc: peti", 0, true, 0, {{1, "peter@x.hu", " Kis P\xE9ter", 0}}, "  cc: " + peter},
        {"peti\r\nnobody@x.hu",
         1,
         true,
         0,
         {{1, "peter@x.hu", "Kis P\xE9ter", 0}, {1, "nobody@x.hu", "", 0}},
         peter + "\r\nnobody@x.hu"},
        {"john, x@y",
         0,
         true,
         0,
         {{0, "j@x.hu", "\"Doe, John\"", 0}, {0, "x@y", "", 0}},
         "\"Doe, John\" <j@x.hu>, x@y"},
        {"INFO",
         0,
         true,
         0,
         {{0, "info@szolg.example", "HUX inform\xE1\x63i\xF3", 0}},
         "HUX inform\xE1\x63i\xF3 <info@szolg.example>"},
        {"unknown", 0, true, 0, {{0, "unknown", "", 0}}, ""},
        {"peti", 0, false, 0, {{0, "peti", "", 0}}, ""},
    };
    for (const Case& c : cases) {
        CString text(c.text);
        CRecipientList list;
        // Neither TRUE nor FALSE, so the comparison below also proves that the parser sets the
        // flag when nothing was changed.
        BOOL changed = 7;
        int result = ParseAddressList(text, TRUE, &list, c.resolve, &changed, c.kind, &m_book);
        SCOPED_TRACE(Show(c.text));
        EXPECT_EQ(result, c.result);
        // Has to stop the case on a mismatch, since the loop below takes one list element for each
        // expected record.
        ASSERT_EQ(list.GetCount(), (int)c.records.size());
        POSITION pos = list.GetHeadPosition();
        for (const Rec& want : c.records) {
            RecipientRecord* r = list.GetNext(pos);
            EXPECT_EQ(r->m_kind, want.kind);
            EXPECT_EQ(std::string(r->m_address), want.address);
            EXPECT_EQ(std::string(r->m_displayName), want.displayName);
            EXPECT_EQ(r->m_malformed, want.malformed);
        }
        EXPECT_EQ(changed, c.rewritten.empty() ? 0 : 1);
        // With nothing resolved the text must be left byte for byte as it was, odd separators
        // included.
        EXPECT_EQ(Show(text.str()), Show(c.rewritten.empty() ? c.text : c.rewritten));
        DeleteRecipients(list);
    }
}

TEST_F(AddressListTest, TextAsWrittenDropsSeparatorsAndPrefix) {
    // Empty items and the line break between the two addresses leave no trace in the records. The
    // last arguments may be null here because no resolving is asked for.
    CString text(" ,Anna <a@x.hu>\r\n  bcc: b@x.hu ");
    CRecipientList list;
    ASSERT_EQ(ParseAddressList(text, TRUE, &list, FALSE, nullptr, 0, nullptr), 0);
    ASSERT_EQ(list.GetCount(), 2);
    EXPECT_EQ(std::string(list.GetHead()->m_text), "Anna <a@x.hu>");
    // The text keeps the blank after the colon, although the address of such a record does not
    // include it.
    EXPECT_EQ(std::string(list.GetTail()->m_text), " b@x.hu");
    DeleteRecipients(list);
}

// Whatever the list holds, an address that comes out of the parser is one word that a protocol
// line can carry: nothing the user did not type as the address rides along with it.
TEST_F(AddressListTest, AddressesNeverCarryForeignCharacters) {
    const char* hostile[] = {
        "a@b NOTIFY=SUCCESS",
        "<a@b NOTIFY=SUCCESS>",
        "a@b\rRCPT TO:c@d",
        "<a@b\rDATA>",
        "a@b\x01",
        "x\x7F@y",
        "Name <>",
        "\t",
        "\"q\" a@b",
        "a@b>",
    };
    for (const char* h : hostile) {
        SCOPED_TRACE(Show(h));
        CString text(h);
        CRecipientList list;
        // The result is ignored because either outcome is acceptable: an item may be rejected
        // without a record, or give a record that is marked malformed. What must not happen is a
        // record with a usable address.
        ParseAddressList(text, TRUE, &list, FALSE, nullptr, 0, nullptr);
        for (POSITION pos = list.GetHeadPosition(); pos;) {
            RecipientRecord* r = list.GetNext(pos);
            EXPECT_TRUE(r->m_address.IsEmpty());
            EXPECT_EQ(r->m_malformed, 1u);
        }
        // The constructor gets the whole string, commas and line breaks included, without the
        // parser having divided it first.
        RecipientRecord direct(h, 0);
        EXPECT_TRUE(direct.m_address.IsEmpty());
        DeleteRecipients(list);
    }
    // Every byte value around an address: the address is either the typed one or empty.
    for (int b = 0; b < 256; ++b) {
        // Builds "<a?b@c>" with the byte under test in place of the question mark; for 65 that is
        // "<aAb@c>". For 0 the constructor sees only "<a", because c_str() ends there.
        std::string item = "<a";
        item += (char)b;
        item += "b@c>";
        RecipientRecord r(item.c_str(), 0);
        // The loop variable is unsigned, so letters of the upper half of the code page compare as
        // large values and pass.
        for (unsigned char c : r.m_address.str())
            EXPECT_TRUE(c > 0x20 && c != 0x7F && c != '<' && c != '>') << b;
    }
    // A tab around an address is no part of it.
    RecipientRecord tabbed("\ta@b\t", 0);
    EXPECT_EQ(std::string(tabbed.m_address), "a@b");
    // The list ends at a NUL, as the text of a header field does.
    CString withNul(std::string("a@b\0c@d", 7));
    CRecipientList list;
    ParseAddressList(withNul, TRUE, &list, FALSE, nullptr, 0, nullptr);
    ASSERT_EQ(list.GetCount(), 1);
    EXPECT_EQ(std::string(list.GetHead()->m_address), "a@b");
    DeleteRecipients(list);
}

// With FALSE as second argument the list is still checked to its end, as the error in the second
// item shows, but not even the valid first address is added.
TEST_F(AddressListTest, ParsingWithoutRecordsOnlyChecks) {
    CString text("a@b, <c@d");
    CRecipientList list;
    EXPECT_EQ(ParseAddressList(text, FALSE, &list, FALSE, nullptr, 0, nullptr), 2);
    EXPECT_TRUE(list.IsEmpty());
}

// Only the first letter of a word is changed: "ANNA" keeps its capitals. Blanks and tabs start a
// new word; an apostrophe does not, but is turned into a backquote, so "o'brien" becomes
// "O`brien".
TEST(NormalizeName, CapitalisesEveryWord) {
    struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"kovács o'brien", "Kovács O`brien"},
        {"ödön ádám éva", "Ödön Ádám Éva"},
        {"  béla\tnagy", "  Béla\tNagy"},
        {"ANNA mária", "ANNA Mária"},
        {"", ""},
    };
    for (const auto& c : cases) {
        // The function works on code page 1250 text, where accented letters are single bytes, so
        // the UTF-8 literals are converted on the way in and back on the way out.
        CString name(cp1250::FromUtf8(c.in));
        NormalizeName(name);
        EXPECT_EQ(cp1250::ToUtf8(name.view()), c.out);
    }
}

} // namespace
