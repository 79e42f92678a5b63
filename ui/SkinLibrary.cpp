/*
 * Loads the skin library and wraps the resource tables it hands out in a module. A failed load
 * leaves the structure empty, since its old contents are freed first.
 */
#include "ui/SkinLibrary.h"

#include "platform/gui/Module.h"
#include "platform/gui/SceneInterface.h"

const char kSkinFileName[] = "skin.so";

BOOL LoadSkinLibrary(const CString& dir, SkinLibrary& out) {
    FreeSkinLibrary(out);
    // A dir without a slash is refused, so the library is loaded only by a path.
    if (dir.IsEmpty() || dir.Find('/') < 0)
        return FALSE;
    void* handle = LoadLibraryFromPath(dir + kSkinFileName);
    if (!handle)
        return FALSE;
    auto tables = reinterpret_cast<SkinTablesFn>(GetProcAddress(handle, SKIN_TABLES_ENTRY));
    if (!tables) {
        FreeLibrary(handle);
        return FALSE;
    }
    const ResourceString* strings = nullptr;
    const ResourceBlob* blobs = nullptr;
    size_t nStrings = 0, nBlobs = 0;
    tables(&strings, &nStrings, &blobs, &nBlobs);
    out.handle = handle;
    out.module = std::make_unique<CTableResourceModule>(strings, nStrings, blobs, nBlobs);
    return TRUE;
}

void FreeSkinLibrary(SkinLibrary& skin) {
    // The module goes first, because its tables come from the library about to be unloaded.
    skin.module.reset();
    if (skin.handle)
        FreeLibrary(skin.handle);
    skin.handle = nullptr;
}
