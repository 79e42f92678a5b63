/*
 * Reads a key=value text file into a map and answers lookups from it, with fallbacks for missing
 * keys. Text is converted from UTF-8 to code page 1250 when stored, and paths are converted back
 * before a file is opened. Load also keeps the file's folder, which GetPath puts before relative
 * values and ReadFileSetting relies on in turn.
 */
#include "core/InstallSettings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/HuxApp.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"

static std::string Trimmed(const std::string& s) {
    // "\r" counts as blank because the binary read leaves it at the end of CRLF lines.
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

BOOL CInstallSettings::Load(const char* path) {
    Clear();
    std::ifstream in(cp1250::ToUtf8(path ? path : ""), std::ios::binary);
    if (!in)
        return FALSE;
    CString p(path);
    int slash = p.ReverseFind('/');
    m_folder = slash >= 0 ? p.Left(slash + 1) : CString();
    std::string line;
    while (std::getline(in, line)) {
        std::string t = Trimmed(line);
        if (t.empty() || t[0] == '#')
            continue;
        // Only the first "=" splits, so "a=b=c" stores "b=c" under "a".
        size_t eq = t.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = Trimmed(t.substr(0, eq));
        // A repeated key keeps its last value; an empty value is stored too, so Get then returns
        // it instead of the fallback.
        if (!key.empty())
            m_values[key] = CString(cp1250::FromUtf8(Trimmed(t.substr(eq + 1))));
    }
    m_loaded = TRUE;
    return TRUE;
}

void CInstallSettings::Clear() {
    m_values.clear();
    m_folder.Empty();
    m_loaded = FALSE;
}

CString CInstallSettings::Get(const char* key, const char* fallback) const {
    auto it = m_values.find(key);
    return it == m_values.end() ? CString(fallback) : it->second;
}

LONG CInstallSettings::GetInt(const char* key, LONG fallback) const {
    auto it = m_values.find(key);
    // Without the empty test, strtol would stop at the terminator at once and yield 0.
    if (it == m_values.end() || it->second.IsEmpty())
        return fallback;
    char* end = nullptr;
    long v = strtol(it->second, &end, 10);
    // The whole value must be a number: "80x" gives the fallback.
    return end && *end == 0 ? (LONG)v : fallback;
}

CString CInstallSettings::GetPath(const char* key) const {
    CString v = Get(key);
    if (v.IsEmpty() || v[0] == '/')
        return v;
    return m_folder + v;
}

BOOL CInstallSettings::ReadFileSetting(const char* key, std::string& bytes) const {
    CString path = GetPath(key);
    if (path.IsEmpty())
        return FALSE;
    std::ifstream in(cp1250::ToUtf8(path.view()), std::ios::binary);
    if (!in)
        return FALSE;
    std::ostringstream all;
    all << in.rdbuf();
    bytes = all.str();
    return TRUE;
}

CInstallSettings& InstallSettings() {
    static CInstallSettings settings;
    static bool tried = false;
    if (!tried && !settings.IsLoaded()) {
        // Set before loading, so a missing file is not looked for again on every call.
        tried = true;
        CString dir = HuxApp() ? HuxApp()->m_programDir : GetCurrentDirectory() + "/";
        settings.Load(dir + CInstallSettings::kFileName);
    }
    return settings;
}
