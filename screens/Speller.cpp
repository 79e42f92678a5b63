// The speller over the engine interface, and the document's spelling members.
#include "screens/Speller.h"

#include <cstring>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"

// Readiness is settled here once: without an engine the object still exists, and its methods
// answer without touching the null pointer.
CSpeller::CSpeller(DWORD language, const CString& userDictionary) : m_language((WORD)language) {
    m_engine = OpenSpellEngine(language, std::string(userDictionary.c_str()));
    m_ready = m_engine != nullptr;
}

CSpeller::~CSpeller() = default;

BOOL CSpeller::CheckWord(const char* word) {
    if (!m_ready || !word)
        return TRUE;
    return m_engine->Check(word) ? TRUE : FALSE;
}

// With size 10 and the suggestions "cat" and "horse", "cat" takes 4 bytes; "horse" would need 6
// more and the closing NUL, 11 in all, so the answer is 1.
int CSpeller::GetSuggestions(const char* word, char* buffer, int size) {
    if (!buffer || size < 2)
        return 0;
    buffer[0] = buffer[1] = 0;
    if (!m_ready || !word)
        return 0;
    // Every suggestion and the closing NUL stay inside the buffer, however many there are.
    int used = 0, count = 0;
    for (const std::string& s : m_engine->Suggest(word)) {
        if (s.empty())
            continue;
        int need = (int)s.size() + 1;
        // The extra 1 keeps room for the closing NUL. The first suggestion that does not fit ends
        // the list; shorter ones after it are not tried.
        if (used + need + 1 > size)
            break;
        memcpy(buffer + used, s.data(), s.size());
        used += need;
        buffer[used - 1] = 0;
        ++count;
    }
    buffer[used] = 0;
    if (used == 0 && size > 1)
        buffer[1] = 0;
    return count;
}

BOOL CSpeller::AddWord(const char* word) {
    if (!m_ready || !word || !*word)
        return FALSE;
    return m_engine->AddWord(word) ? TRUE : FALSE;
}

// The constructor cannot report a failed engine, so the test is made here and callers need only
// check for null.
std::unique_ptr<CSpeller> CreateSpeller(DWORD language, const CString& userDictionary) {
    auto speller = std::make_unique<CSpeller>(language, userDictionary);
    if (!speller->IsReady())
        return nullptr;
    return speller;
}

CString SpellLanguageName(LONG language) {
    // An id outside these three gives 0 and so an empty name, which makes ListSpellLanguages leave
    // the dictionary out.
    UINT id = language == 1033 ? 57879 : language == 1038 ? 57878 : language == 2057 ? 57880 : 0;
    CString name;
    if (id)
        name.LoadString(id);
    return name;
}

int ListSpellLanguages(std::vector<SpellLanguage>& out) {
    out.clear();
    for (const SpellDictionary& d : InstalledSpellDictionaries()) {
        if (d.m_language == 0 || out.size() >= 100)
            continue;
        CString name = SpellLanguageName((LONG)d.m_language);
        if (name.IsEmpty())
            continue;
        out.push_back({d.m_language, name, 1});
    }
    return (int)out.size();
}

CString UserDictionaryName(DWORD flat) {
    CString name;
    name.Format("Szotar%lu.dic", (unsigned long)flat);
    return name;
}

// Lets go of the old speller first. If the new one cannot be opened, or the language is 0 or less,
// the document ends up with no speller and language 0, and the answer tells the caller so.
int CHuxDoc::SelectSpeller(LONG language) {
    m_speller.reset();
    std::unique_ptr<CSpeller> speller;
    // The words a user adds are theirs: the current flat's file, named like its other data files.
    CString user;
    // Without a current flat the path stays empty, and added words are not tied to a file.
    if (m_currentFlat && HuxApp())
        user = HuxApp()->MakePath(UserDictionaryName(m_currentFlat->m_flatNumber));
    if (language > 0)
        speller = CreateSpeller((DWORD)language, user);
    m_spellLanguage = speller ? language : 0;
    m_speller = std::move(speller);
    return (int)m_spellLanguage;
}

const std::vector<SpellLanguage>& CHuxDoc::GetSpellLanguages() {
    // Listed on the first call and then kept while the flag stays set, so later calls do not look
    // at the installed dictionaries again.
    if (!m_spellLanguagesListed) {
        ListSpellLanguages(m_spellLanguages);
        m_spellLanguagesListed = TRUE;
    }
    return m_spellLanguages;
}
