// The input is an archive: its header is read and every entry it offers is restored, in
// overwrite mode for an odd first byte and extending otherwise, into folder files that a
// previous run may have left.
#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/FolderArchive.h"
#include "core/HuxApp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string dir = "/tmp/fuzz_archive_" + std::to_string(getpid()) + "/";
    static bool ready = (SetMessageBoxHandler([](const CString&, UINT, int) { return IDOK; }),
                         mkdir(dir.c_str(), 0700), true);
    (void)ready;
    const std::string path = dir + "in.arc";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    CFile file;
    if (!file.Open(path.c_str(), CFile::modeRead))
        return 0;
    ArchiveInfo info;
    if (!ReadArchiveHeader(file, info))
        return 0;
    ArchiveFlat flat;
    flat.flatNumber = 1;
    flat.userId = info.userId ^ (size && (data[0] & 2) ? 1u : 0u);
    flat.dataDir = dir.c_str();
    for (int i = 0; i < 8; ++i)
        flat.drawerNames.push_back(i % 2 ? CString("Munka") : CString("munka"));
    int foreign = 0;
    std::vector<ArchiveRow> rows = ArchiveRows(info, flat, foreign);
    ArchiveRestorePlan plan;
    plan.targets.assign(info.table.size(), -1);
    for (const ArchiveRow& r : rows)
        plan.targets[(size_t)r.entry] = r.target;
    plan.mode = size && (data[0] & 1) ? 0 : 1;
    plan.overwriteWall = plan.mode == 0;
    RestoreArchive(file, info, flat, plan, nullptr);
    return 0;
}
