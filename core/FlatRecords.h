#pragma once
// The small records a flat keeps: its flat key, external POP3 accounts, find and replace
// settings, pending registration and advert set.
#include <vector>

#include "platform/base/CString.h"
#include "platform/base/Collections.h"

class CMemStream;
class CWnd;

// The flat key in its stored form; "*" is no key.
struct FlatKey {
    DWORD m_value = 0;
    CString m_text = "*";
    // The stored form of a typed key (defined with the key transformation of the session code).
    void SetText(const CString& text);
};

// One external POP3 mailbox of a flat. The password is held sealed.
class ExternalAccount {
public:
    CString GetPassword() const;
    void SetPassword(const CString& plain);
    // The target drawer: 4 + the index of the first drawer name equal to the account's, else
    // the mail cabinet (3).
    void ResolveDrawer(const CStringArray& names, int count);

    void Save(CMemStream& stream) const;
    void Load(CMemStream& stream);

    CString m_address;
    CString m_server;
    CString m_userName;
    CString m_sealedPassword;
    CString m_drawerName;
    DWORD m_drawer = 3;
    DWORD m_suspended = 0;
};

// The find and replace dialogs' places, histories and options.
class SearchSettings {
public:
    SearchSettings() = default;
    SearchSettings(const SearchSettings&) = delete;
    SearchSettings& operator=(const SearchSettings&) = delete;

    static constexpr int kHistoryLength = 10;
    // Put the find bar and the find-and-replace dialog back where they were (defined with the
    // window code).
    void PlaceFindDlg(CWnd* window) const;
    void PlaceReplaceDlg(CWnd* window) const;
    // A text already in the history keeps its place; a new one goes to the head.
    void AddFindText(const CString& text);
    void AddReplaceText(const CString& text);
    // Newest first; an empty history gives one empty line. Any combo box with AddString.
    template <class Combo> void FillFindCombo(Combo& combo) const { FillCombo(combo, m_findHistory); }
    template <class Combo> void FillReplaceCombo(Combo& combo) const { FillCombo(combo, m_replaceHistory); }

    void Save(CMemStream& stream) const;
    // FALSE when the blob ran out; the settings then keep their defaults.
    BOOL Load(CMemStream& stream);
    void Reset();

    LONG m_replaceX = -1;
    LONG m_replaceY = -1;
    LONG m_findX = -1;
    LONG m_findY = -1;
    CStringList m_findHistory;
    CStringList m_replaceHistory;
    DWORD m_searchBodies = 0;
    DWORD m_matchCase = 0;
    DWORD m_searchEncrypted = 0;
    DWORD m_wholeWords = 0;

private:
    template <class Combo> static void FillCombo(Combo& combo, const CStringList& history) {
        CStringList& list = const_cast<CStringList&>(history);
        if (list.IsEmpty())
            combo.AddString("");
        for (POSITION pos = list.GetHeadPosition(); pos;)
            combo.AddString(list.GetNext(pos));
    }
};

// A move-in or import waiting for the server. A record in the profile store is one that was
// complete when it was stored, so loading it makes it pending again.
class RegistrationRecord {
public:
    enum Kind : BYTE { kNewUser = 0, kImport = 1 };

    BOOL Load(int flat);
    // Writes the record when it is pending and changed.
    void Save(int flat);
    // Removes the stored record from the profile.
    void Erase(int flat);

    CString GetSecurityPassword() const;
    void SetSecurityPassword(const CString& plain);

    BYTE m_changed = 0;
    BYTE m_stored = 0;
    CString m_fullName;
    CString m_sealedSecurityPassword;
    CString m_flatKey;
    CString m_namePlate;
    CString m_addresses[4];
    CString m_answers;
    BYTE m_kind = kNewUser;
    BYTE m_pending = 0;
};

// The adverts shown in a flat (owner 1..5) or on the house screen (owner 0), by advert id, so
// that an advert the server deletes leaves no stale entry behind. A flat's set remembers its
// current advert in the profile.
class ReklamSet {
public:
    ReklamSet() = default;
    ~ReklamSet();
    ReklamSet(const ReklamSet&) = delete;
    ReklamSet& operator=(const ReklamSet&) = delete;

    // Sets the owner and, for a flat, reads the advert it showed last.
    void SetOwner(int flat);
    void FindCurrent();
    void RemoveAll() {
        m_ids.clear();
        m_current = -1;
        m_next = 0;
        m_flag = 0;
    }
    int GetCount() const { return (int)m_ids.size(); }

    std::vector<DWORD> m_ids;
    int m_current = -1;
    int m_next = 0;
    DWORD m_flag = 0; // the set's current and next adverts are loaded
    DWORD m_currentId = 0;
    int m_owner = 0;
};
