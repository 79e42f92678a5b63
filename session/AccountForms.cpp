/*
 * Holds one external account's fields while they are edited and changes a flat's account list with
 * the result. CMailAddressForm copies the fields out of an account, its setters alter the copies,
 * and ApplyTo writes them into an ExternalAccount. CMoreAddressesForm hands ApplyTo a new account
 * in Add and the listed one in Modify. ApplyTo does not check the fields, so CheckOk has to be
 * asked before it. The list functions themselves call no save.
 */
#include "session/AccountForms.h"

#include <algorithm>

#include "core/HuxApp.h"

namespace {

CString LoadText(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// Four drawers to a row, but never more than there are names: 2 rows with 6 names give 6.
int DrawerCount(const UserSlot& flat) {
    return std::min((int)flat.m_drawerRows * 4, (int)flat.m_drawerNames.GetSize());
}

// The part of the address before its first "@", when that "@" is not the first character.
BOOL UserPart(const CString& address, CString& user) {
    int at = address.Find('@');
    // Covers both a missing "@" (-1) and a leading one (0); user is then left as it was.
    if (at <= 0)
        return FALSE;
    user = address.Left(at);
    return TRUE;
}

} // namespace

CMailAddressForm::CMailAddressForm(CHuxDoc* doc, UserSlot* flat, int index)
    : m_index(index), m_pDoc(doc), m_flat(flat) {
    // A new account, or an index past the list, keeps the defaults of the class.
    if (index < 0 || index >= (int)flat->m_accounts.size())
        return;
    ExternalAccount& account = flat->m_accounts[(size_t)index];
    m_address = account.m_address;
    m_server = account.m_server;
    m_userName = account.m_userName;
    m_hasStoredPassword = !account.m_sealedPassword.IsEmpty();
    m_suspended = account.m_suspended != 0;
    account.ResolveDrawer(flat->m_drawerNames, DrawerCount(*flat));
    int drawer = (int)account.m_drawer;
    // Drawer 3 is entry 0, the mail cabinet, and drawer 4 is entry 1, the first named drawer. With
    // 2 rows the drawers 3 to 11 pass; others fall back to entry 0.
    m_targetIndex = drawer >= 3 && drawer < (int)flat->m_drawerRows * 4 + 4 ? drawer - 3 : 0;
}

void CMailAddressForm::TargetEntries(CStringArray& entries) const {
    entries.RemoveAll();
    entries.Add(" " + LoadText(1174));
    for (int i = 0; i < DrawerCount(*m_flat); ++i)
        entries.Add(" " + m_flat->m_drawerNames[i]);
}

void CMailAddressForm::ServerNames(CStringArray& names) const {
    names.RemoveAll();
    for (const CString& from : m_pDoc->m_mapFrom)
        names.Add(from);
}

CString CMailAddressForm::ServerHint() const {
    // The two arrays are read in parallel, so the shorter one sets the end.
    for (int i = 0; i < m_pDoc->m_mapFrom.GetSize() && i < m_pDoc->m_mapTo.GetSize(); ++i)
        if (m_pDoc->m_mapFrom[i].CompareNoCase(m_server) == 0)
            return m_pDoc->m_mapTo[i];
    return CString();
}

void CMailAddressForm::SetAddress(const CString& address) {
    m_address = address;
    CString user;
    if (!m_userNameChanged && UserPart(address, user))
        m_userName = user;
}

void CMailAddressForm::SetUserName(const CString& userName) {
    m_userName = userName;
    CString user;
    // An emptied name, or one equal to the user part of the address, lets SetAddress fill the name
    // in again; a differing name stops that.
    if (userName.IsEmpty())
        m_userNameChanged = FALSE;
    else if (UserPart(m_address, user))
        m_userNameChanged = userName != user;
    else
        m_userNameChanged = TRUE;
}

UINT CMailAddressForm::CheckOk() const {
    // A suspended account may be left incomplete.
    if (m_suspended)
        return 0;
    if (m_address.IsEmpty() || m_server.IsEmpty() || m_userName.IsEmpty() || !HasPassword())
        return 1239;
    return 0;
}

void CMailAddressForm::ApplyTo(ExternalAccount& account) const {
    account.m_address = m_address;
    account.m_server = m_server;
    account.m_userName = m_userName;
    if (!m_typedPassword.IsEmpty())
        account.SetPassword(m_typedPassword);
    account.m_suspended = m_suspended ? 1 : 0;
    // Entry 1 stands for name 0, because entry 0 is the mail cabinet. That entry and an index out
    // of range both store the cabinet's text.
    if (m_targetIndex > 0 && m_targetIndex - 1 < m_flat->m_drawerNames.GetSize())
        account.m_drawerName = m_flat->m_drawerNames[m_targetIndex - 1];
    else
        account.m_drawerName = LoadText(1174);
}

CMoreAddressesForm::CMoreAddressesForm(CHuxDoc*, UserSlot* flat) : m_flat(flat) {}

CString CMoreAddressesForm::ListText(const ExternalAccount& account) {
    if (!account.m_suspended)
        return account.m_address;
    return "[ " + account.m_address + " - " + LoadText(1241) + " ]";
}

void CMoreAddressesForm::ListTexts(CStringArray& texts) const {
    texts.RemoveAll();
    for (const ExternalAccount& account : m_flat->m_accounts)
        texts.Add(ListText(account));
}

void CMoreAddressesForm::Add(const CMailAddressForm& form) {
    ExternalAccount account;
    form.ApplyTo(account);
    m_flat->m_accounts.push_back(account);
}

void CMoreAddressesForm::Modify(int index, const CMailAddressForm& form) {
    if (index < 0 || index >= (int)m_flat->m_accounts.size())
        return;
    // Fields that ApplyTo does not write survive here, among them the stored password when none
    // was typed.
    form.ApplyTo(m_flat->m_accounts[(size_t)index]);
}

BOOL CMoreAddressesForm::Remove(int index) {
    if (index < 0 || index >= (int)m_flat->m_accounts.size())
        return FALSE;
    if (HuxMessageBox(1238, MB_YESNO, 8) != IDYES)
        return FALSE;
    m_flat->m_accounts.erase(m_flat->m_accounts.begin() + index);
    return TRUE;
}

UINT CMoreAddressesForm::CheckReplyTo(const CString& replyTo) {
    return replyTo.IsEmpty() || replyTo.Find('@') >= 0 ? 0 : 1240;
}
