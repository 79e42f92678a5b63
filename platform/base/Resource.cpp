/*
 * Answers lookups of strings and raw resources by asking the registered modules in turn and taking
 * the first hit, so a module earlier in the list overrides the later ones. The free functions
 * share one process-wide list and skip null entries in it. CTableResourceModule answers from
 * constant tables, while the base class finds no raw resources, so a module that has only strings
 * need override just FindString.
 */
#include "platform/base/Resource.h"

#include <algorithm>
#include <cstring>

#include "platform/base/Cp1250.h"

bool CResourceModule::FindNamed(const char*, const char*, std::string&) const {
    return false;
}
bool CResourceModule::FindNumbered(const char*, UINT, std::string&) const {
    return false;
}

static std::vector<const CResourceModule*>& Modules() {
    static std::vector<const CResourceModule*> list;
    return list;
}

// The list holds bare pointers and owns nothing: a module must stay alive for as long as it is
// listed.
void SetResourceModules(std::vector<const CResourceModule*> modules) {
    Modules() = std::move(modules);
}
const std::vector<const CResourceModule*>& GetResourceModules() {
    return Modules();
}

BOOL LoadStringAnyModule(CString& out, UINT id) {
    for (const CResourceModule* m : Modules()) {
        if (m && m->FindString(id, out)) {
            if (out.GetLength() > 4000)
                out = out.Left(4000);
            return TRUE;
        }
    }
    // A miss clears what the caller had in out, so LoadResourceString can ignore the result.
    out.Empty();
    return FALSE;
}

CString LoadResourceString(UINT id) {
    CString s;
    LoadStringAnyModule(s, id);
    return s;
}

bool FindNamedResource(const char* type, const char* name, std::string& out) {
    for (const CResourceModule* m : Modules())
        if (m && m->FindNamed(type, name, out))
            return true;
    return false;
}

bool FindNumberedResource(const char* type, UINT id, std::string& out) {
    for (const CResourceModule* m : Modules())
        if (m && m->FindNumbered(type, id, out))
            return true;
    return false;
}

bool CTableResourceModule::FindString(UINT id, CString& out) const {
    const ResourceString* end = m_strings + m_nStrings;
    // The binary search needs ascending ids. With 10, 20 and 30 in the table, asking for 25 stops
    // at 30, and the id test turns that into a miss.
    const ResourceString* it =
        std::lower_bound(m_strings, end, id, [](const ResourceString& s, UINT v) { return s.id < v; });
    if (it == end || it->id != id)
        return false;
    out = CString(it->text, it->length);
    return true;
}

bool CTableResourceModule::FindNamed(const char* type, const char* name, std::string& out) const {
    for (size_t i = 0; i < m_nBlobs; ++i) {
        const ResourceBlob& b = m_blobs[i];
        if (b.name && cp1250::StrICmp(b.type, type) == 0 && cp1250::StrICmp(b.name, name) == 0) {
            // The stored length is used because raw data may contain zero bytes.
            out.assign(b.data, (size_t)b.length);
            return true;
        }
    }
    return false;
}

bool CTableResourceModule::FindNumbered(const char* type, UINT id, std::string& out) const {
    for (size_t i = 0; i < m_nBlobs; ++i) {
        const ResourceBlob& b = m_blobs[i];
        if (!b.name && b.id == id && cp1250::StrICmp(b.type, type) == 0) {
            out.assign(b.data, (size_t)b.length);
            return true;
        }
    }
    return false;
}
