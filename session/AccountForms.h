#pragma once
// What the two external-account dialogs hold and decide, apart from their windows: the fields of
// one account with the user name that follows the address, the target drawer choices, the checks
// of OK, and the flat's account list with its texts. A stored password never comes back out as
// text: the form only knows whether one is stored, and a typed one replaces it.
#include "core/HuxDoc.h"

// One account being edited (the dialog "Tekerdocím megadása").
class CMailAddressForm {
public:
    // index -1: a new account. For an existing account the fields come from it.
    CMailAddressForm(CHuxDoc* doc, UserSlot* flat, int index);

    // The target drawer entries (" " + mail cabinet, then " " + each drawer name) and the entry
    // to select.
    void TargetEntries(CStringArray& entries) const;
    int TargetSelection() const { return m_targetIndex; }
    // The server names of the address map, for the server list.
    void ServerNames(CStringArray& names) const;
    // The mapped address shown under the server, or empty when the name is not in the map.
    CString ServerHint() const;

    void SetAddress(const CString& address);
    void SetUserName(const CString& userName);
    void SetServer(const CString& server) { m_server = server; }
    // A password typed into the (masked) password edit; empty keeps the stored one.
    void SetTypedPassword(const CString& password) { m_typedPassword = password; }
    void SetSuspended(BOOL suspended) { m_suspended = suspended; }
    void SetTargetIndex(int index) { m_targetIndex = index; }

    // OK: 0 when the dialog may close, else the string id of its message.
    UINT CheckOk() const;
    // The fields into the account, and the drawer name of the chosen target.
    void ApplyTo(ExternalAccount& account) const;

    BOOL HasPassword() const { return !m_typedPassword.IsEmpty() || m_hasStoredPassword; }

    int m_index;
    CString m_address;
    CString m_server;
    CString m_userName;
    CString m_typedPassword;
    BOOL m_hasStoredPassword = FALSE;
    BOOL m_suspended = FALSE;
    int m_targetIndex = 0;
    BOOL m_userNameChanged = FALSE;

private:
    CHuxDoc* m_pDoc;
    UserSlot* m_flat;
};

// The flat's account list (the dialog "További tekerdocímek").
class CMoreAddressesForm {
public:
    CMoreAddressesForm(CHuxDoc* doc, UserSlot* flat);

    // An account's line in the list: its address, or "[ address - felfüggesztve ]" when suspended.
    static CString ListText(const ExternalAccount& account);
    void ListTexts(CStringArray& texts) const;

    // The account changes act on the flat at once.
    void Add(const CMailAddressForm& form);
    void Modify(int index, const CMailAddressForm& form);
    // Asks first; TRUE when the account was removed.
    BOOL Remove(int index);
    // OK ("Bezár"): 0 when the reply-to address is empty or holds an "@", else 1240.
    static UINT CheckReplyTo(const CString& replyTo);

private:
    UserSlot* m_flat;
};
