// The input as an address-book file to import: the first byte picks LDIF or CSV. What an LDIF
// import reads must come back unchanged through our own LDIF export.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/HuxApp.h"
#include "core/NoteszExport.h"
#include "res/ProgramResources.h"

namespace {

std::string TempPath(const char* what) {
    return std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/fuzz_ldif_" +
           std::to_string(getpid()) + what;
}

bool HasZero(const CString& s) {
    return s.str().find('\0') != std::string::npos;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string in = TempPath(".in"), book = TempPath(".Dat"), out = TempPath(".ldif");
    static bool init = [] {
        SetResourceModules({&ProgramResources()});
        SetMessageBoxHandler([](const CString&, UINT, int) { return IDOK; });
        CNotesz::SetInformationService("info@szolg.example", "szolg.example");
        SetCertificateAcceptHook([](X509*, const NoteszEntry&) { return TRUE; });
        return true;
    }();
    (void)init;
    if (size == 0)
        return 0;
    NoteszForm form = data[0] & 1 ? NoteszForm::Csv : NoteszForm::Ldif;
    FILE* f = fopen(in.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data + 1, 1, size - 1, f);
    fclose(f);
    NoteszImportList list;
    if (!ImportNoteszFile(in.c_str(), form, list))
        return 0;
    AttachImportedCertificates(list, 1700000000);
    {
        CNotesz notesz(1, 0, book.c_str());
        notesz.Load();
        while (notesz.GetCount() > 0) {
            notesz.DeleteEntry(notesz.GetAt(0));
            notesz.RemoveAt(0);
        }
        // Straight into memory: the book file has a record limit that is not under test here.
        for (auto& item : list) {
            NoteszEntry* e = item->entry.release();
            e->m_entryId = notesz.NextEntryId();
            notesz.AddEntry(e);
        }
        list.clear();
        int written = 0;
        if (!ExportNotesz(notesz, out.c_str(), NoteszForm::Ldif, written) || written != notesz.GetCount())
            __builtin_trap();
        NoteszImportList again;
        if (!ImportNoteszFile(out.c_str(), NoteszForm::Ldif, again))
            __builtin_trap();
        size_t j = 0;
        for (int i = 0; i < notesz.GetCount(); ++i) {
            const NoteszEntry& e = *notesz.GetAt(i);
            // An entry with nothing in it writes no known key, and text with a zero byte ends there.
            if (HasZero(e.m_email) || HasZero(e.m_nickname) || HasZero(e.m_note))
                break;
            if (e.m_name.IsEmpty() && e.m_email.IsEmpty() && e.m_nickname.IsEmpty() && e.m_note.IsEmpty() &&
                !e.m_doNotEncrypt && !e.m_certificate)
                continue;
            if (j >= again.size())
                __builtin_trap();
            if (again[j]->entry->m_email != e.m_email || again[j]->entry->m_nickname != e.m_nickname ||
                again[j]->entry->m_note != e.m_note)
                __builtin_trap();
            ++j;
        }
        for (int k = 0; k < 3 && k < notesz.GetCount(); ++k)
            ExportNotesz(notesz, out.c_str(), (NoteszForm)(k + 2), written);
        // The in-memory entries are not in the file: drop them before the book closes.
        while (notesz.GetCount() > 0)
            notesz.RemoveAt(0);
    }
    unlink(in.c_str());
    unlink(out.c_str());
    unlink(book.c_str());
    return 0;
}
