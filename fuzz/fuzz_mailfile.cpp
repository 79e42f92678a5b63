// The input is a standard mail file: it is cut into mails, each parsed, and then imported into
// a folder file, which is read back.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "mailsec/MailFile.h"
#include "mailsec/Pop3Client.h"

// Takes the input through the mail splitter alone and then through the full import, and traps if
// the folder read back does not hold as many mails as the import counted. Both passes read the
// same temporary file, and the folder file written by the second is opened afresh for the count.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = "/tmp/fuzz_mailfile_" + std::to_string(getpid()) + "/";
    static bool ready = (SetMessageBoxHandler([](const CString&, UINT, int) { return IDOK; }),
                         mkdir(dir.c_str(), 0700), true);
    (void)ready;
    const std::string path = dir + "in.mbox";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    {
        CFile file;
        if (file.Open(path.c_str(), CFile::modeRead)) {
            CPop3Client parser;
            // The callback owns each mail it is handed and has to delete it.
            SplitMailFile(file, parser, [](MailRecord* m) {
                m->ComputeLengths();
                delete m;
                return TRUE;
            });
        }
    }
    ArchiveFlat flat;
    flat.flatNumber = 1;
    flat.userId = 0x11223344;
    flat.dataDir = dir.c_str();
    // The directory is kept between inputs, so mails left by the previous one would otherwise
    // spoil the count.
    unlink(flat.FolderPath(3).c_str());
    int count = 0;
    ImportMailFile(path.c_str(), flat, nullptr, 3, count);
    {
        CHuxFolder folder;
        folder.m_path = flat.FolderPath(3);
        // The key must be the user id the import was given in the flat, as the folder was written
        // for that flat.
        folder.SetKey(flat.userId);
        folder.LoadMBox(0);
        if ((int)folder.GetCount() != count)
            __builtin_trap();
    }
    return 0;
}
