// Opens arbitrary bytes as a profile file, once as they are and once scrambled with the profile
// key (so that the fuzzer reaches the record scan), reads every record, and changes a few:
// a file that opened must open again afterwards with the change in it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CProfileStore.h"

namespace {

const std::string& FilePath() {
    static const std::string path = [] {
        char dir[] = "/tmp/fuzz_profileXXXXXX";
        const char* made = mkdtemp(dir);
        if (!made)
            abort();
        static std::string folder = made;
        atexit([] {
            std::remove((folder + "/hux_prof.dat").c_str());
            rmdir(folder.c_str());
        });
        return folder + "/hux_prof.dat";
    }();
    return path;
}

void WriteFile(const uint8_t* data, size_t size, bool scramble) {
    std::vector<uint8_t> bytes(data, data + size);
    if (scramble)
        for (size_t i = 0; i < size; ++i)
            bytes[i] ^= (uint8_t)(kProfileFileKey >> (8 * (i % 4)));
    FILE* f = fopen(FilePath().c_str(), "wb");
    if (!f)
        abort();
    if (size && fwrite(bytes.data(), 1, size, f) != size)
        abort();
    fclose(f);
}

void ReadAll(CProfileStore& store) {
    for (int i = 0; i < store.GetEntryCount(); ++i) {
        ProfileEntry e = store.GetEntry(i);
        switch (e.type) {
        case CProfileStore::typeInt:
            (void)store.GetInt(e.key, 0);
            break;
        case CProfileStore::typeString:
            (void)store.GetString(e.key, "");
            break;
        case CProfileStore::typeBlob: {
            std::unique_ptr<CMemStream> blob = store.GetBlob(e.key);
            if (!blob)
                abort();
            CString text;
            while (!blob->IsOverrun())
                blob->ReadString(text);
            break;
        }
        }
    }
}

void Run(const uint8_t* data, size_t size, bool scramble) {
    WriteFile(data, size, scramble);
    CProfileStore store;
    BOOL opened = store.Open(FilePath().c_str());
    // A cut damaged tail leaves a copy of the file; the fuzzer makes millions of them.
    if (!store.GetKeptCopy().IsEmpty())
        std::remove(store.GetKeptCopy().c_str());
    if (!opened)
        return;
    ReadAll(store);

    // A change picked by the last bytes, on keys the file may hold already.
    DWORD key = store.GetEntryCount() > 0 ? store.GetEntry((int)(size % store.GetEntryCount())).key : 1;
    uint8_t op = size ? data[size - 1] : 0;
    std::string text(op % 41, 'x');
    switch (op % 4) {
    case 0:
        store.SetInt(key, op);
        break;
    case 1:
        store.SetString(key, CString(text));
        break;
    case 2: {
        CMemStream s;
        s.WriteString(CString(text));
        store.SetBlob(key, s);
        break;
    }
    case 3:
        store.Delete(key);
        break;
    }
    store.SetString(0x7FFF0001, CString(text + text));
    // Not the key checked below.
    if ((key ^ 1) != 0x7FFF0001)
        store.Delete(key ^ 1);

    CProfileStore again;
    if (!again.Open(FilePath().c_str()))
        abort();
    ReadAll(again);
    if (again.GetString(0x7FFF0001, "?") != CString(text + text))
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    Run(data, size, false);
    Run(data, size, true);
    return 0;
}
