// The input is a folder file (unscrambled, written under key 0): it is loaded, its bodies read,
// a record deleted and one appended, and the folder closed, which may compact it.
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "core/HuxApp.h"
#include "core/HuxFolder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = "/tmp/fuzz_folder_" + std::to_string(getpid()) + ".dat";
    static bool quiet = (SetMessageBoxHandler([](const CString&, UINT, int) { return IDOK; }), true);
    (void)quiet;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    {
        CHuxFolder folder;
        folder.m_path = path.c_str();
        folder.SetKey(0);
        // Idle steps for an odd first byte, a load at a stretch otherwise.
        if (size && (data[0] & 1)) {
            while (folder.ReadNextRecord() == 0) {
            }
        } else {
            folder.LoadMBox(0);
        }
        for (int i = 0; i < folder.GetCount(); ++i) {
            folder.SelectMail(i);
            folder.SelectMail(-1);
        }
        folder.Sort(1);
        folder.Sort(0);
        // Bodies are searched as they lie in the file, the text ending at its first NUL.
        FolderSearchOptions options;
        options.bodies = TRUE;
        folder.Search(size > 2 ? CString((const char*)data + 1, 2) : CString("ab"), options, nullptr);
        options.wholeWords = TRUE;
        folder.Search("Szia", options, nullptr);
        if (MailRecord* m = folder.GetMail(folder.GetCount() / 2)) {
            m->m_deleteOffset = m->m_fileOffset;
            folder.DeleteRecord(m);
        }
        auto* fresh = new MailRecord;
        fresh->m_subject = "fuzz";
        fresh->m_body = "body";
        fresh->m_state = MailState::kBodyLoaded;
        if (folder.WriteMail(fresh))
            folder.AddMail(fresh);
        else
            delete fresh;
        folder.ShiftDrawerNumbers(1, 1);
    }
    unlink(path.c_str());
    unlink((path + ".damaged").c_str());
    unlink((path + ".damaged1").c_str());
    unlink((path + ".tmp").c_str());
    return 0;
}
