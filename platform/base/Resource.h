#pragma once
// Resource modules: every lookup of a string, template, bitmap or named resource goes through
// the module list in order (the skin first, then the program's own resources).
#include <string>
#include <vector>

#include "platform/base/CString.h"

class CResourceModule {
public:
    virtual ~CResourceModule() = default;
    virtual bool FindString(UINT id, CString& out) const = 0;
    // A named resource of a type ("Palette", "IDP_WHITE"), as raw bytes.
    virtual bool FindNamed(const char* type, const char* name, std::string& out) const;
    // A numbered resource of a type ("Dialog", "Bitmap", "Menu" ...), as raw bytes.
    virtual bool FindNumbered(const char* type, UINT id, std::string& out) const;
};

void SetResourceModules(std::vector<const CResourceModule*> modules);
const std::vector<const CResourceModule*>& GetResourceModules();

// Strings are cut at 4000 characters, as the program's string buffer is.
BOOL LoadStringAnyModule(CString& out, UINT id);
// The string, or an empty one when no module has it.
CString LoadResourceString(UINT id);
bool FindNamedResource(const char* type, const char* name, std::string& out);
bool FindNumberedResource(const char* type, UINT id, std::string& out);

// A module over tables compiled into the binary (the program's own resources).
struct ResourceString {
    UINT id;
    const char* text;
    int length;
};
struct ResourceBlob {
    const char* type;
    const char* name; // null for a numbered resource
    UINT id;
    const char* data;
    int length;
};
class CTableResourceModule : public CResourceModule {
public:
    CTableResourceModule(const ResourceString* strings, size_t nStrings, const ResourceBlob* blobs,
                         size_t nBlobs)
        : m_strings(strings), m_nStrings(nStrings), m_blobs(blobs), m_nBlobs(nBlobs) {}
    bool FindString(UINT id, CString& out) const override;
    bool FindNamed(const char* type, const char* name, std::string& out) const override;
    bool FindNumbered(const char* type, UINT id, std::string& out) const override;

private:
    const ResourceString* m_strings; // sorted by id
    size_t m_nStrings;
    const ResourceBlob* m_blobs;
    size_t m_nBlobs;
};
