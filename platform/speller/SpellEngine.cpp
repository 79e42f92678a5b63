// The spelling engine over Hunspell with the system's dictionaries.
#include "platform/speller/SpellEngine.h"

#include <hunspell.hxx>
#include <sys/stat.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>

#include "platform/base/Charsets.h"
#include "platform/base/Cp1250.h"

namespace {

// Only languages with a row here can be found or opened: the dictionary search and the engine
// opening both draw on this table, and its order is the order of the installed list.
struct KnownLanguage {
    DWORD id;
    const char* name; // the dictionary's file name
};
constexpr KnownLanguage kLanguages[] = {{1038, "hu_HU"}, {1033, "en_US"}, {2057, "en_GB"}};

// Guards g_folders, which SetSpellDictionaryFolders may replace while another thread searches.
std::mutex g_foldersLock;
std::vector<std::string> g_folders;

// Returns a copy, so the search that follows touches the disk without holding the lock.
std::vector<std::string> Folders() {
    std::lock_guard<std::mutex> lock(g_foldersLock);
    if (!g_folders.empty())
        return g_folders;
    return {"/usr/share/hunspell", "/usr/share/myspell", "/usr/share/myspell/dicts"};
}

// stat follows symbolic links, so a link to a regular file counts, while a folder or a missing
// path does not.
bool IsFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A single-byte dictionary encoding met through its code points; UTF-8 needs no table.
struct Codec {
    bool utf8 = true;
    std::array<uint32_t, 256> toCode{};
    std::map<uint32_t, uint8_t> fromCode;
};

// Builds both directions of the table by converting each of the 256 bytes once. An empty charset
// name is taken as UTF-8, and one failed conversion makes the whole codec unusable.
bool MakeCodec(const std::string& charset, Codec& codec) {
    std::string upper;
    // toupper is undefined for negative values, hence the cast to unsigned char.
    for (char c : charset)
        upper += (char)toupper((unsigned char)c);
    if (upper.empty() || upper == "UTF-8" || upper == "UTF8")
        return true;
    codec.utf8 = false;
    for (int b = 0; b < 256; ++b) {
        std::string one(1, (char)b), utf8;
        if (!charsets::AppendUtf8(charset, one, utf8))
            return false;
        // One UTF-8 sequence back to its code point.
        uint32_t cp = 0;
        // The lead byte gives the sequence length. In ISO-8859-2 the byte 0xF5 becomes C5 91, and
        // (0x05 << 6) | 0x11 gives U+0151.
        auto u = (unsigned char)utf8[0];
        if (u < 0x80)
            cp = u;
        else if (u < 0xE0 && utf8.size() >= 2)
            cp = ((u & 0x1Fu) << 6) | ((unsigned char)utf8[1] & 0x3Fu);
        else if (utf8.size() >= 3)
            cp = ((u & 0x0Fu) << 12) | (((unsigned char)utf8[1] & 0x3Fu) << 6) |
                 ((unsigned char)utf8[2] & 0x3Fu);
        codec.toCode[(size_t)b] = cp;
        // U+FFFD marks a byte with no character, so no word may map to it. When two bytes share a
        // code point, emplace keeps the lower one.
        if (cp != 0xFFFD)
            codec.fromCode.emplace(cp, (uint8_t)b);
    }
    return true;
}

class HunspellEngine final : public ISpellEngine {
public:
    // The codec has to be ready before the user's words are loaded, since each of them goes
    // through ToDictionary.
    HunspellEngine(const std::string& base, std::string userDictionary)
        : m_hunspell((base + ".aff").c_str(), (base + ".dic").c_str()),
          m_userDictionary(std::move(userDictionary)) {
        m_ok = MakeCodec(m_hunspell.get_dict_encoding(), m_codec);
        LoadUserWords();
    }
    bool Ok() const { return m_ok; }

    // A word the dictionary's encoding cannot hold counts as misspelt without asking Hunspell.
    bool Check(const std::string& word) override {
        std::string w;
        if (!ToDictionary(word, w))
            return false;
        return m_hunspell.spell(w);
    }
    std::vector<std::string> Suggest(const std::string& word) override {
        std::vector<std::string> out;
        std::string w;
        if (!ToDictionary(word, w))
            return out;
        for (const std::string& s : m_hunspell.suggest(w)) {
            std::string back = FromDictionary(s);
            // A suggestion the code page cannot hold would put a wrong word into the letter.
            if (back.find('?') == std::string::npos || s.find('?') != std::string::npos)
                out.push_back(back);
        }
        return out;
    }
    // Line breaks are refused because the file holds one word a line. The word enters Hunspell
    // before the file is written, so after a false from a failed write it is still known for this
    // run.
    bool AddWord(const std::string& word) override {
        std::string w;
        if (word.empty() || word.find_first_of("\r\n") != std::string::npos || !ToDictionary(word, w))
            return false;
        m_hunspell.add(w);
        if (m_userDictionary.empty())
            return true;
        FILE* f = fopen(m_userDictionary.c_str(), "ab");
        if (!f)
            return false;
        // The file gets the word in the program's code page, not in the dictionary's encoding,
        // because LoadUserWords converts it again on reading.
        bool ok = fwrite(word.data(), 1, word.size(), f) == word.size() && fwrite("\r\n", 1, 2, f) == 2;
        // fclose stands first so that the file is closed even after a failed write; its own result
        // counts too, as buffered bytes may fail only then.
        ok = fclose(f) == 0 && ok;
        return ok;
    }

private:
    // Windows-1250 to the dictionary's encoding; false when a character has no place in it.
    bool ToDictionary(const std::string& word, std::string& out) {
        out = cp1250::ToUtf8(word);
        if (m_codec.utf8)
            return true;
        std::string bytes;
        for (unsigned char c : word) {
            // The way goes from the Windows-1250 byte to its code point and then to the
            // dictionary's byte. The out string already holds UTF-8 at this point, so it means
            // nothing when false is returned.
            auto it = m_codec.fromCode.find(cp1250::kToUnicode[c]);
            if (it == m_codec.fromCode.end())
                return false;
            bytes += (char)it->second;
        }
        out = bytes;
        return true;
    }
    std::string FromDictionary(const std::string& word) {
        if (m_codec.utf8)
            return cp1250::FromUtf8(word);
        std::string utf8;
        for (unsigned char c : word)
            cp1250::AppendUtf8(m_codec.toCode[c], utf8);
        return cp1250::FromUtf8(utf8);
    }
    // The user's words, one a line in the program's code page.
    void LoadUserWords() {
        if (m_userDictionary.empty())
            return;
        std::ifstream in(m_userDictionary, std::ios::binary);
        std::string line;
        while (std::getline(in, line)) {
            // getline removes only the line feed, so the carriage return written by AddWord is cut
            // here.
            while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
                line.pop_back();
            std::string w;
            // A word the dictionary's encoding cannot hold is skipped, and the rest still load.
            if (!line.empty() && ToDictionary(line, w))
                m_hunspell.add(w);
        }
    }

    Hunspell m_hunspell;
    std::string m_userDictionary;
    Codec m_codec;
    bool m_ok = false;
};

} // namespace

void SetSpellDictionaryFolders(const std::vector<std::string>& folders) {
    std::lock_guard<std::mutex> lock(g_foldersLock);
    g_folders = folders;
}

std::vector<SpellDictionary> InstalledSpellDictionaries() {
    std::vector<SpellDictionary> out;
    std::vector<std::string> folders = Folders();
    for (const KnownLanguage& l : kLanguages) {
        for (const std::string& folder : folders) {
            std::string base = folder + "/" + l.name;
            // Hunspell needs both files of the pair. The first folder that has them wins, and the
            // break leaves only the folder loop.
            if (IsFile(base + ".aff") && IsFile(base + ".dic")) {
                out.push_back({l.id, base});
                break;
            }
        }
    }
    return out;
}

std::unique_ptr<ISpellEngine> OpenSpellEngine(DWORD language, const std::string& userDictionary) {
    for (const SpellDictionary& d : InstalledSpellDictionaries()) {
        if (d.m_language != language)
            continue;
        auto engine = std::make_unique<HunspellEngine>(d.m_base, userDictionary);
        // The list holds a language once, so there is no second dictionary to try after an
        // unusable encoding.
        if (!engine->Ok())
            return nullptr;
        return engine;
    }
    return nullptr;
}
