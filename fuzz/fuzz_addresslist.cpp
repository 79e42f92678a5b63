// The input as an address list: the first byte picks the kind and whether nicknames are expanded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/AddressList.h"
#include "core/Notesz.h"

// Runs the address list parser and then the name normaliser over one input, and traps when a
// parsed record breaks the rules checked here. The address book is built on the first call and
// shared by all later ones.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CNotesz* book = [] {
        auto* b = new CNotesz(1, 0, "/nonexistent/Notesz1.Dat");
        b->AddEntry(new NoteszEntry("Kis P\xE9ter", "peter@x.hu", "peti", ""));
        b->AddEntry(new NoteszEntry("Doe, \"J\" <x>", "j@x.hu\r\n", "john", ""));
        b->AddEntry(new NoteszEntry("", "", "", ""));
        return b;
    }();
    if (size == 0)
        return 0;
    // A first byte of 5 gives kind 5 % 3 = 2 and, with bit 4 set, resolving on.
    UINT kind = data[0] % 3;
    BOOL resolve = (data[0] & 4) != 0;
    CString text(std::string((const char*)data + 1, size - 1));
    CRecipientList list;
    BOOL changed = FALSE;
    ParseAddressList(text, TRUE, &list, resolve, &changed, kind, book);
    for (POSITION pos = list.GetHeadPosition(); pos;) {
        RecipientRecord* r = list.GetNext(pos);
        if (r->m_malformed && !r->m_address.IsEmpty())
            __builtin_trap();
        // The bytes are taken unsigned, so accented letters from 0x80 up pass instead of comparing
        // as negative numbers.
        for (unsigned char c : r->m_address.str())
            if (c <= 0x20 || c == 0x7F || c == '<' || c == '>')
                __builtin_trap();
        if (r->m_kind > 2)
            __builtin_trap();
    }
    DeleteRecipients(list);
    CString name(std::string((const char*)data, size));
    NormalizeName(name);
    return 0;
}
