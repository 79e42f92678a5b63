#pragma once
// The house-level lists of the document that wait for the next transfer: users who moved out
// and flats whose users forgot their flat key, and the information-service channels. Both
// waiting lists are stored as soon as they change, so a crash loses no request.
#include "platform/base/CString.h"
#include "platform/base/Collections.h"

class UserSlot;

struct VexloChannel {
    DWORD m_number = 0;
    CString m_name;
    CString m_text;
};

class RemoveUserList {
public:
    // Empties the flat: its files go, its user id joins the list for the server to remove.
    void MoveOut(UserSlot& flat);
    void Load();
    // Writes the list when it changed, or deletes its record when it is empty.
    void Save();

    DWORD m_changed = 0;
    CDWordArray m_userIds;
};

class ForgotKeyList {
public:
    // flat: the flat's index (flat number - 1). The password is held sealed.
    void Set(int flat, const CString& password);
    BOOL Contains(int flat) const;
    void Remove(int flat);
    CString GetPassword(int i) const;
    int GetCount() const { return m_flats.GetSize(); }
    void Load();
    void Save();

    DWORD m_changed = 0;
    CStringArray m_sealedPasswords;
    CDWordArray m_flats;

private:
    int IndexOf(int flat) const;
};
