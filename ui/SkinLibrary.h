#pragma once
// The skin library, loaded from beside the executable only: its resources as a module of the
// resource list, and its handle for the scenes.
#include <memory>

#include "platform/base/Resource.h"

extern const char kSkinFileName[];

struct SkinLibrary {
    void* handle = nullptr;
    std::unique_ptr<CTableResourceModule> module;
};

// Loads dir + kSkinFileName (dir ends with the separator); FALSE when it is missing or is no skin.
BOOL LoadSkinLibrary(const CString& dir, SkinLibrary& out);
void FreeSkinLibrary(SkinLibrary& skin);
