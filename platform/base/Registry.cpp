/*
 * Keeps a small registry in text files, one for the user and one for the machine. A call turns its
 * root into a file name, gets the parsed hive from a process-wide cache that is checked against
 * the file's stat data, and works on that copy in memory; changes are written back as a whole
 * file. Keys form a flat list whose paths carry the hierarchy, and names are compared without
 * regard to case. The machine root answers only after SetMachineRegistryFolder has named a folder.
 */
#include "platform/base/Registry.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/base/CFile.h"
#include "platform/base/Cp1250.h"
#include "platform/base/UserFolders.h"

namespace {

struct Value {
    std::string name;
    // Chooses between text and number; the unused one keeps its default, so SetValue can compare
    // all three fields.
    bool isDword = false;
    std::string text;
    DWORD number = 0;
};

struct Key {
    std::string path; // components joined by backslashes; "" is the root
    std::vector<Value> values;
};

struct Hive {
    // The root key is at index 0 once Load has run; an empty list means nothing was loaded yet.
    std::vector<Key> keys;
};

CString& MachineFolder() {
    static CString folder;
    return folder;
}

bool SameName(const std::string& a, const std::string& b) {
    return cp1250::StrICmp(a.c_str(), b.c_str()) == 0;
}

std::string Normalize(const char* path) {
    std::string out, part;
    for (const char* p = path ? path : "";; ++p) {
        // Either slash separates, and the closing zero counts as a separator so that the last part
        // is flushed. Empty parts drop out: "\Software//App\" becomes "Software\App".
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (!part.empty())
                out += (out.empty() ? "" : "\\") + part;
            part.clear();
            if (*p == 0)
                break;
        } else {
            part += *p;
        }
    }
    return out;
}

// Printable bytes stay as they are; everything else, and '%', becomes %HH.
std::string Escape(const std::string& s) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        // Spaces and line ends must be escaped because the file format splits on them: "My Key" is
        // stored as "My%20Key".
        if (c > 0x20 && c < 0x7F && c != '%') {
            out += (char)c;
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(std::string_view s, std::string& out) {
    out.clear();
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // Both digits must be present, or the whole text is refused: "50%25" gives "50%", as 2 *
        // 16 + 5 is 37, while "50%2" fails.
        int hi = i + 2 < s.size() ? HexDigit(s[i + 1]) : -1, lo = i + 2 < s.size() ? HexDigit(s[i + 2]) : -1;
        if (hi < 0 || lo < 0)
            return false;
        out += (char)(hi * 16 + lo);
        i += 2;
    }
    return true;
}

// ERROR_ACCESS_DENIED here means that the root has no folder; reading, deleting and listing turn
// it into ERROR_FILE_NOT_FOUND, while setting passes it on.
LONG FileOf(HKEY root, CString& file) {
    if (root == HKEY_CURRENT_USER) {
        CString folder = GetUserConfigFolder();
        if (folder.IsEmpty())
            return ERROR_ACCESS_DENIED;
        file = folder + "/user.reg";
        return ERROR_SUCCESS;
    }
    if (root == HKEY_LOCAL_MACHINE) {
        if (MachineFolder().IsEmpty())
            return ERROR_ACCESS_DENIED;
        file = MachineFolder() + "/machine.reg";
        return ERROR_SUCCESS;
    }
    return ERROR_INVALID_PARAMETER;
}

// A missing file is an empty hive; a line that cannot be read is skipped.
LONG Load(const CString& file, Hive& hive) {
    // Starting with the root key gives values that precede any key line a home and makes keys[0]
    // valid even for a missing file.
    hive.keys.assign(1, Key());
    std::string content;
    try {
        CFile f;
        CFileException e;
        if (!f.Open(file, CFile::modeRead, &e))
            return e.m_cause == CFileException::fileNotFound ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
        char buf[65536];
        for (UINT n; (n = f.Read(buf, sizeof buf)) > 0;)
            content.append(buf, n);
    } catch (const CFileException&) {
        return ERROR_ACCESS_DENIED;
    }
    Key* current = &hive.keys[0];
    size_t start = 0;
    while (start < content.size()) {
        size_t end = content.find('\n', start);
        if (end == std::string::npos)
            end = content.size();
        std::string_view line(content.data() + start, end - start);
        start = end + 1;
        // The root is saved as "key " with nothing after the space; it still splits here, and its
        // empty path finds keys[0].
        size_t a = line.find(' ');
        if (a == std::string_view::npos)
            continue;
        std::string_view kind = line.substr(0, a), rest = line.substr(a + 1);
        std::string first, second;
        if (kind == "key") {
            if (!Unescape(rest, first))
                continue;
            std::string path = Normalize(first.c_str());
            auto found = std::find_if(hive.keys.begin(), hive.keys.end(),
                                      [&](const Key& k) { return SameName(k.path, path); });
            if (found == hive.keys.end()) {
                hive.keys.push_back({path, {}});
                // push_back may move the keys, so current is taken afresh.
                current = &hive.keys.back();
            } else {
                current = &*found;
            }
            continue;
        }
        // The second space is there even when the name or the text is empty, so "sz Title " reads
        // back as an empty string.
        size_t b = rest.find(' ');
        if (b == std::string_view::npos || !Unescape(rest.substr(0, b), first))
            continue;
        Value v;
        v.name = first;
        if (kind == "sz") {
            if (!Unescape(rest.substr(b + 1), v.text))
                continue;
        } else if (kind == "dword") {
            std::string digits(rest.substr(b + 1));
            char* stop = nullptr;
            unsigned long n = strtoul(digits.c_str(), &stop, 16);
            // The digits must be used up to the end and fit 32 bits; unsigned long can be wider
            // than a DWORD.
            if (digits.empty() || *stop != 0 || n > 0xFFFFFFFFul)
                continue;
            v.isDword = true;
            v.number = (DWORD)n;
        } else {
            continue;
        }
        // Of two lines with the same name the later wins, in the earlier one's place.
        auto same = std::find_if(current->values.begin(), current->values.end(),
                                 [&](const Value& x) { return SameName(x.name, v.name); });
        if (same != current->values.end())
            *same = v;
        else
            current->values.push_back(v);
    }
    return ERROR_SUCCESS;
}

LONG Save(HKEY root, const CString& file, const Hive& hive) {
    // The user's folder has to be ready before its file is written; the machine's folder has no
    // such step.
    if (root == HKEY_CURRENT_USER && !EnsureUserConfigFolder())
        return ERROR_ACCESS_DENIED;
    std::string out;
    for (const Key& k : hive.keys) {
        out += "key " + Escape(k.path) + "\n";
        for (const Value& v : k.values) {
            if (v.isDword) {
                char n[16];
                // Eight hex digits, which Load reads in base 16: 255 is written as 000000FF.
                snprintf(n, sizeof n, "%08X", v.number);
                out += "dword " + Escape(v.name) + " " + n + "\n";
            } else {
                out += "sz " + Escape(v.name) + " " + Escape(v.text) + "\n";
            }
        }
    }
    return WriteFileAtomically(file, out.data(), out.size()) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
}

// The hives as last read or written, each with the file's identity then, so that a caller who
// asks many times reads the file once; a file changed by someone else is read again.
struct CachedHive {
    Hive hive;
    struct stat seen {};
    // Absence is remembered too; while this is false, seen is not compared.
    bool exists = false;
};

// Keyed by the UTF-8 file name. A map does not move its entries, so a Hive pointer handed out
// stays good until that entry is erased.
std::map<std::string, CachedHive>& Cache() {
    static std::map<std::string, CachedHive> cache;
    return cache;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    // A file replaced by a rename normally has another inode, so the change shows even where size
    // and time agree.
    return a.st_ino == b.st_ino && a.st_dev == b.st_dev && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The hive of the file, from the cache while the file is unchanged.
LONG LoadCached(const CString& file, Hive*& hive) {
    std::string name = cp1250::ToUtf8(file.str());
    struct stat now {};
    // Taken before the file is read: if it changes in between, the older identity is kept and the
    // next call reads it again.
    bool exists = stat(name.c_str(), &now) == 0;
    CachedHive& c = Cache()[name];
    // A new entry has no keys, which forces the first Load even when the file is missing and
    // exists already agrees.
    if (c.exists == exists && (!exists || SameFile(c.seen, now)) && !c.hive.keys.empty()) {
        hive = &c.hive;
        return ERROR_SUCCESS;
    }
    LONG r = Load(file, c.hive);
    if (r != ERROR_SUCCESS) {
        // A failed Load may leave the hive partly filled, so the entry is dropped rather than
        // found valid later.
        Cache().erase(name);
        return r;
    }
    c.exists = exists;
    c.seen = now;
    hive = &c.hive;
    return ERROR_SUCCESS;
}

// The hive passed in is the one inside the cache entry, already changed. When the entry is erased
// the caller's reference dies with it, so callers return straight after this.
LONG SaveCached(HKEY root, const CString& file, Hive& hive) {
    std::string name = cp1250::ToUtf8(file.str());
    LONG r = Save(root, file, hive);
    CachedHive& c = Cache()[name];
    struct stat now {};
    if (r != ERROR_SUCCESS || stat(name.c_str(), &now) != 0) {
        // What the file holds is not known now: read it again next time.
        Cache().erase(name);
        return r;
    }
    c.exists = true;
    c.seen = now;
    return r;
}

// The pointer holds until a key is added or removed.
Key* FindKey(Hive& hive, const std::string& path) {
    for (Key& k : hive.keys)
        if (SameName(k.path, path))
            return &k;
    return nullptr;
}

bool IsBelow(const std::string& path, const std::string& top) {
    if (top.empty())
        return !path.empty();
    // The backslash test keeps siblings apart: "Software\App2" is not below "Software\App",
    // because '2' stands where the separator must be. A key is not below itself.
    return path.size() > top.size() && path[top.size()] == '\\' &&
           cp1250::StrNICmp(path.c_str(), top.c_str(), top.size()) == 0;
}

Value* FindValue(Key& key, const char* name) {
    // A null name and an empty one mean the same value.
    std::string n = name ? name : "";
    for (Value& v : key.values)
        if (SameName(v.name, n))
            return &v;
    return nullptr;
}

LONG SetValue(HKEY root, const char* path, const char* name, const Value& value) {
    CString file;
    Hive* cached = nullptr;
    LONG r = FileOf(root, file);
    if (r != ERROR_SUCCESS || (r = LoadCached(file, cached)) != ERROR_SUCCESS)
        return r;
    Hive& hive = *cached;
    std::string p = Normalize(path);
    // The keys above are made too, as creating a key does.
    Key* key = nullptr;
    // For "Software\App\View" the prefixes are "Software", "Software\App" and the full path, and
    // key ends on the last. An empty path finds the root in the first round. The lookup is
    // repeated each round because adding a key may move the others.
    for (size_t at = 0;;) {
        size_t slash = p.find('\\', at);
        std::string prefix = slash == std::string::npos ? p : p.substr(0, slash);
        key = FindKey(hive, prefix);
        if (!key) {
            hive.keys.push_back({prefix, {}});
            key = &hive.keys.back();
        }
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    Value* v = FindValue(*key, name);
    if (v) {
        // A value set again as it stands changes nothing on the disk.
        if (v->isDword == value.isDword && v->text == value.text && v->number == value.number)
            return ERROR_SUCCESS;
        // The new value arrives without a name, so the stored one is put back, in the spelling of
        // its first setting.
        std::string keep = v->name;
        *v = value;
        v->name = keep;
    } else {
        key->values.push_back(value);
        key->values.back().name = name ? name : "";
    }
    return SaveCached(root, file, hive);
}

LONG GetValue(HKEY root, const char* path, const char* name, Value& out) {
    CString file;
    Hive* hive = nullptr;
    LONG r = FileOf(root, file);
    // A root without a folder reads like a value that was not set.
    if (r == ERROR_ACCESS_DENIED)
        return ERROR_FILE_NOT_FOUND;
    if (r != ERROR_SUCCESS)
        return r;
    if (LoadCached(file, hive) != ERROR_SUCCESS)
        return ERROR_ACCESS_DENIED;
    Key* key = FindKey(*hive, Normalize(path));
    Value* v = key ? FindValue(*key, name) : nullptr;
    if (!v)
        return ERROR_FILE_NOT_FOUND;
    // Copied out, so the result does not depend on the cache entry living on.
    out = *v;
    return ERROR_SUCCESS;
}

} // namespace

void SetMachineRegistryFolder(const char* folder) {
    // Null or an empty name switches the machine root off again.
    MachineFolder() = folder ? folder : "";
}

LONG RegSetString(HKEY root, const char* path, const char* name, const CString& value) {
    Value v;
    v.text = value.str();
    return SetValue(root, path, name, v);
}

LONG RegSetDword(HKEY root, const char* path, const char* name, DWORD value) {
    Value v;
    v.isDword = true;
    v.number = value;
    return SetValue(root, path, name, v);
}

// Types are not converted: a number asked for as text gives ERROR_INVALID_DATA. The caller's value
// changes only on success, so a default may be put there beforehand; RegGetDword works the same
// way.
LONG RegGetString(HKEY root, const char* path, const char* name, CString& value) {
    Value v;
    LONG r = GetValue(root, path, name, v);
    if (r != ERROR_SUCCESS)
        return r;
    if (v.isDword)
        return ERROR_INVALID_DATA;
    value = CString(v.text);
    return ERROR_SUCCESS;
}

LONG RegGetDword(HKEY root, const char* path, const char* name, DWORD& value) {
    Value v;
    LONG r = GetValue(root, path, name, v);
    if (r != ERROR_SUCCESS)
        return r;
    if (!v.isDword)
        return ERROR_INVALID_DATA;
    value = v.number;
    return ERROR_SUCCESS;
}

LONG RegDeleteKeyTree(HKEY root, const char* path) {
    CString file;
    Hive* cached = nullptr;
    LONG r = FileOf(root, file);
    if (r != ERROR_SUCCESS)
        return r == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : r;
    if ((r = LoadCached(file, cached)) != ERROR_SUCCESS)
        return r;
    Hive& hive = *cached;
    std::string p = Normalize(path);
    if (!FindKey(hive, p))
        return ERROR_FILE_NOT_FOUND;
    // The root key itself must stay, since keys[0] is relied on to be the root. With an empty path
    // the other keys go, and the root just loses its values.
    std::erase_if(hive.keys,
                  [&](const Key& k) { return IsBelow(k.path, p) || (!p.empty() && SameName(k.path, p)); });
    if (p.empty())
        hive.keys[0].values.clear();
    return SaveCached(root, file, hive);
}

LONG RegEnumSubKeys(HKEY root, const char* path, CStringArray& names) {
    // Cleared first, so a failure leaves an empty list instead of old names.
    names.RemoveAll();
    CString file;
    Hive* cached = nullptr;
    LONG r = FileOf(root, file);
    if (r != ERROR_SUCCESS)
        return r == ERROR_ACCESS_DENIED ? ERROR_FILE_NOT_FOUND : r;
    if ((r = LoadCached(file, cached)) != ERROR_SUCCESS)
        return r;
    Hive& hive = *cached;
    std::string p = Normalize(path);
    if (!FindKey(hive, p))
        return ERROR_FILE_NOT_FOUND;
    std::vector<std::string> found;
    for (const Key& k : hive.keys) {
        if (!IsBelow(k.path, p))
            continue;
        // Below "Software", the key "Software\App" leaves "App" and is listed, while
        // "Software\App\View" leaves "App\View" and is passed over. This relies on each level
        // having its own key, which SetValue sees to.
        std::string rest = p.empty() ? k.path : k.path.substr(p.size() + 1);
        if (rest.find('\\') == std::string::npos)
            found.push_back(rest);
    }
    // Keys lie in the order they were added, so they are sorted by their folded bytes, not by
    // Hungarian collation.
    std::sort(found.begin(), found.end(), [](const std::string& a, const std::string& b) {
        return cp1250::StrICmp(a.c_str(), b.c_str()) < 0;
    });
    for (const std::string& n : found)
        names.Add(CString(n));
    return ERROR_SUCCESS;
}
