// The input as an address-book file (unscrambled): loaded, changed and closed again.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/HuxApp.h"
#include "core/Notesz.h"

// Loads the input as a book, resolves a nickname, adds and deletes entries, and then requires that
// the resulting file loads undamaged. The two books live in separate scopes, so the first is
// closed before the second opens the same path.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The process id keeps fuzzers running side by side off each other's files.
    static const std::string path = std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
                                    "/fuzz_notesz_" + std::to_string(getpid()) + ".Dat";
    static bool init = [] {
        SetMessageBoxHandler([](const CString&, UINT, int) { return IDOK; });
        CNotesz::SetInformationService("info@szolg.example", "szolg.example");
        return true;
    }();
    (void)init;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    {
        CNotesz book(1, 0, path.c_str());
        book.Load();
        book.ResolveRecipients(" cc: info");
        auto* e = new NoteszEntry("\xC1rv\xEDz", "a@x.hu", "arv", "note");
        // The entry gets its id before it is added to the book and written to the file.
        e->m_entryId = book.NextEntryId();
        book.AddEntry(e);
        book.WriteEntry(e);
        // The count checks skip the deletions in a book too small for them. With 5 entries the
        // second one takes index 2.
        if (book.GetCount() > 1)
            book.DeleteEntry(book.GetAt(0));
        if (book.GetCount() > 2)
            book.DeleteEntry(book.GetAt(book.GetCount() / 2));
    }
    {
        // What the first pass left must load without damage.
        CNotesz again(1, 0, path.c_str());
        again.Load();
        if (again.IsDamaged())
            __builtin_trap();
    }
    unlink(path.c_str());
    unlink((path + ".bad").c_str());
    return 0;
}
