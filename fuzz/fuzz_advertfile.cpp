// Reads arbitrary bytes as an advert file, and as the advert list and statistics records of the
// profile, as a restarted program reads them.
#include <cstdlib>
#include <unistd.h>

#include "adverts/ReklamList.h"
#include "adverts/ReklamStat.h"
#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/ProfileKey.h"
#include "platform/base/FileSystem.h"

namespace {

struct World {
    CHuxApp app;
    CReklamList list;
    World() {
        char dir[] = "/tmp/sirkanto-fuzz-XXXXXX";
        app.m_programDir = CString(mkdtemp(dir)) + "/";
        HuxProfile().Open(app.m_programDir + "hux.pro");
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static World world;
    if (size < 1)
        return 0;
    // The advert file: its id taken from the file, so that most inputs get past the id check.
    world.list.Clear();
    DWORD id = size >= 8
                   ? (DWORD)data[4] | ((DWORD)data[5] << 8) | ((DWORD)data[6] << 16) | ((DWORD)data[7] << 24)
                   : 0;
    ReklamRecord* advert = world.list.NewRecord(data[0] & 0x3F, id, 17);
    WriteFileAtomically(advert->GetPath(), data, size);
    advert->Load();
    advert->GetStatus();
    advert->LoadReplyForm();
    advert->Unload();

    // The same bytes as the list record and the statistics record.
    CMemStream blob(data, (UINT)size);
    HuxProfile().SetBlob(ProfileKey::AdvertList, blob);
    HuxProfile().SetBlob(ProfileKey::AdvertStatistics, blob);
    world.list.Load();
    world.list.GetCheckedIds();
    ReklamStatList stats;
    stats.Load();
    for (int i = 0, n = stats.BeginLines(); i < n; ++i)
        stats.NextLine();
    return 0;
}
