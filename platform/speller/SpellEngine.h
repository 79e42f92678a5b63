#pragma once
// The spelling engine under the program's speller: installed dictionaries found in the system's
// dictionary folders, word checks and suggestions over Hunspell, and a user dictionary file of
// our own. Words cross this interface in the program's code page (Windows-1250); the dictionary's
// own encoding is met inside.
#include <memory>
#include <string>
#include <vector>

#include "platform/base/CString.h"
#include "platform/base/types.h"

// One installed spelling language as the program lists it.
struct SpellLanguage {
    DWORD m_id = 0; // language id: 1038 Hungarian, 1033 English (USA), 2057 English (GB)
    CString m_name;
    DWORD m_flag = 1;
};

class ISpellEngine {
public:
    virtual ~ISpellEngine() = default;
    virtual bool Check(const std::string& word) = 0;
    virtual std::vector<std::string> Suggest(const std::string& word) = 0;
    // Adds the word for this run and appends it to the user dictionary file.
    virtual bool AddWord(const std::string& word) = 0;
};

// A dictionary pair (name.aff, name.dic) that the engine can open.
struct SpellDictionary {
    DWORD m_language = 0;
    std::string m_base; // path without ".aff" / ".dic"
};

// The dictionaries of the languages we know, in the dictionary folders (the system's by
// default), each language once, in the order Hungarian, English (USA), English (GB).
std::vector<SpellDictionary> InstalledSpellDictionaries();
// Replaces the folders searched (tests); an empty list restores the system's.
void SetSpellDictionaryFolders(const std::vector<std::string>& folders);

// An engine for the language with its user dictionary file (created on the first added word),
// or none when no dictionary for the language is installed or it cannot be opened.
std::unique_ptr<ISpellEngine> OpenSpellEngine(DWORD language, const std::string& userDictionary);
