#pragma once
// The speller of the letter body: one spelling engine for one language with the user's own
// dictionary; the installed languages.
#include <memory>
#include <vector>

#include "platform/speller/SpellEngine.h"

class CSpeller {
public:
    // The user dictionary is the flat's file in the data folder; empty keeps added words for this
    // run only.
    explicit CSpeller(DWORD language, const CString& userDictionary = CString());
    virtual ~CSpeller();
    CSpeller(const CSpeller&) = delete;
    CSpeller& operator=(const CSpeller&) = delete;

    BOOL IsReady() const { return m_ready; }
    DWORD GetLanguage() const { return m_language; }
    // True when the word is correct, and for a speller that is not ready.
    BOOL CheckWord(const char* word);
    // The suggestions, each ended by a NUL and the list by a second one, all inside the buffer;
    // answers how many there are.
    int GetSuggestions(const char* word, char* buffer, int size);
    BOOL AddWord(const char* word);

private:
    WORD m_language;
    BOOL m_ready = FALSE;
    std::unique_ptr<ISpellEngine> m_engine;
};

// A ready speller for the language, or none.
std::unique_ptr<CSpeller> CreateSpeller(DWORD language, const CString& userDictionary = CString());
// The installed languages (at most 100): those whose dictionary is there and whose name we know.
int ListSpellLanguages(std::vector<SpellLanguage>& out);
// The shown name of a language id; empty for one we do not know.
CString SpellLanguageName(LONG language);
// The user dictionary of a flat (1 to 5), in the data folder.
CString UserDictionaryName(DWORD flat);
