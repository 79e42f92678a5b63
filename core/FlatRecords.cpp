/*
 * Keeps a flat's small records and moves them to and from streams and the profile store. Accounts
 * and search settings write themselves into a stream the caller supplies, while a registration
 * builds its own blob and an advert set stores a single number. The streams carry no field names,
 * so each Load must read the fields in exactly the order in which its Save writes them. Passwords
 * are sealed on the way in and unsealed only when asked for.
 */
#include "core/FlatRecords.h"

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/ProfileKey.h"
#include "core/ProfileSecret.h"

CString ExternalAccount::GetPassword() const {
    return UnsealProfileSecret(m_sealedPassword);
}

void ExternalAccount::SetPassword(const CString& plain) {
    m_sealedPassword = SealProfileSecret(plain);
}

void ExternalAccount::ResolveDrawer(const CStringArray& names, int count) {
    // Starts from the mail cabinet, so a drawer that was renamed or removed does not leave an old
    // number behind. A match at index 2 gives drawer 6.
    m_drawer = 3;
    for (int i = 0; i < count && i < names.GetSize(); ++i)
        if (names[i] == m_drawerName) {
            m_drawer = 4 + (DWORD)i;
            return;
        }
}

// The drawer is saved by name and m_drawer is left out, because drawer positions can change. After
// a Load, ResolveDrawer has to run before m_drawer can be used.
void ExternalAccount::Save(CMemStream& stream) const {
    stream.WriteString(m_address);
    stream.WriteString(m_server);
    stream.WriteString(m_userName);
    stream.WriteString(m_sealedPassword);
    stream.WriteString(m_drawerName);
    stream.WriteLong(m_suspended);
}

void ExternalAccount::Load(CMemStream& stream) {
    stream.ReadString(m_address);
    stream.ReadString(m_server);
    stream.ReadString(m_userName);
    stream.ReadString(m_sealedPassword);
    stream.ReadString(m_drawerName);
    stream.ReadLong(m_suspended);
}

namespace {

void AddToHistory(CStringList& history, const CString& text) {
    if (history.Find(text))
        return;
    history.AddHead(text);
    // Drops the oldest texts from the tail, since new ones enter at the head.
    while (history.GetCount() > SearchSettings::kHistoryLength)
        history.RemoveTail();
}

void SaveHistory(CMemStream& stream, const CStringList& history) {
    stream.WriteLong((DWORD)history.GetCount());
    // The cast only gives access to the list's non-const iteration; the list itself is not
    // changed.
    CStringList& list = const_cast<CStringList&>(history);
    POSITION pos = list.GetHeadPosition();
    while (pos)
        stream.WriteString(list.GetNext(pos));
}

// Every text takes at least its one-byte length, so a count beyond the bytes left is damage.
BOOL LoadHistory(CMemStream& stream, CStringList& history) {
    DWORD n = 0;
    stream.ReadLong(n);
    if (stream.IsOverrun() || n > stream.GetRemaining())
        return FALSE;
    for (DWORD i = 0; i < n; ++i) {
        CString text;
        stream.ReadString(text);
        // Texts beyond the limit are still read, though not kept, so that the stream stands at the
        // next field afterwards.
        if ((int)i < SearchSettings::kHistoryLength)
            history.AddTail(text);
    }
    return !stream.IsOverrun();
}

} // namespace

void SearchSettings::AddFindText(const CString& text) {
    AddToHistory(m_findHistory, text);
}

void SearchSettings::AddReplaceText(const CString& text) {
    AddToHistory(m_replaceHistory, text);
}

void SearchSettings::Reset() {
    m_replaceX = m_replaceY = m_findX = m_findY = -1;
    m_findHistory.RemoveAll();
    m_replaceHistory.RemoveAll();
    m_searchBodies = m_matchCase = m_searchEncrypted = m_wholeWords = 0;
}

void SearchSettings::Save(CMemStream& stream) const {
    stream.WriteLong(m_searchBodies).WriteLong(m_matchCase).WriteLong(m_searchEncrypted);
    SaveHistory(stream, m_findHistory);
    SaveHistory(stream, m_replaceHistory);
    stream.WriteLong((DWORD)m_findX).WriteLong((DWORD)m_findY);
    stream.WriteLong((DWORD)m_replaceX).WriteLong((DWORD)m_replaceY);
    stream.WriteLong(m_wholeWords).WriteLong(0);
}

BOOL SearchSettings::Load(CMemStream& stream) {
    // LoadHistory appends to the lists, so they must be empty first; otherwise a second Load would
    // double them.
    Reset();
    // The numbers wait in locals until the stream has proved long enough, so a short blob cannot
    // leave a mixture of old and new settings.
    DWORD bodies = 0, matchCase = 0, encrypted = 0, fx = 0, fy = 0, rx = 0, ry = 0, whole = 0;
    stream.ReadLong(bodies).ReadLong(matchCase).ReadLong(encrypted);
    if (!LoadHistory(stream, m_findHistory) || !LoadHistory(stream, m_replaceHistory)) {
        Reset();
        return FALSE;
    }
    stream.ReadLong(fx).ReadLong(fy).ReadLong(rx).ReadLong(ry).ReadLong(whole);
    if (stream.IsOverrun()) {
        Reset();
        return FALSE;
    }
    m_searchBodies = bodies;
    m_matchCase = matchCase;
    m_searchEncrypted = encrypted;
    m_findX = (LONG)fx;
    m_findY = (LONG)fy;
    m_replaceX = (LONG)rx;
    m_replaceY = (LONG)ry;
    m_wholeWords = whole;
    return TRUE;
}

CString RegistrationRecord::GetSecurityPassword() const {
    return UnsealProfileSecret(m_sealedSecurityPassword);
}

void RegistrationRecord::SetSecurityPassword(const CString& plain) {
    m_sealedSecurityPassword = SealProfileSecret(plain);
}

BOOL RegistrationRecord::Load(int flat) {
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::Registration(flat));
    if (!blob)
        return FALSE;
    for (CString& address : m_addresses)
        blob->ReadString(address);
    blob->ReadByte(m_kind);
    blob->ReadString(m_fullName);
    blob->ReadString(m_sealedSecurityPassword);
    blob->ReadString(m_namePlate);
    blob->ReadString(m_flatKey);
    blob->ReadString(m_answers);
    // The fields are read straight into the record, so after this FALSE they may be partly
    // overwritten, while the three state flags keep their former values.
    if (blob->IsOverrun())
        return FALSE;
    m_stored = 1;
    m_pending = 1;
    // What was just read equals what is stored, so a Save right after a Load writes nothing.
    m_changed = 0;
    return TRUE;
}

void RegistrationRecord::Save(int flat) {
    // The setter above does not raise m_changed; whoever edits a field must set it, or the edit is
    // not written.
    if (!m_pending || !m_changed)
        return;
    CMemStream blob;
    for (const CString& address : m_addresses)
        blob.WriteString(address);
    blob.WriteByte(m_kind);
    blob.WriteString(m_fullName);
    blob.WriteString(m_sealedSecurityPassword);
    blob.WriteString(m_namePlate);
    blob.WriteString(m_flatKey);
    blob.WriteString(m_answers);
    HuxProfile().SetBlob(ProfileKey::Registration(flat), blob);
    // Cleared only after SetBlob has returned, so an exception from it leaves the record marked
    // for another attempt.
    m_changed = 0;
    m_stored = 1;
}

void RegistrationRecord::Erase(int flat) {
    HuxProfile().Delete(ProfileKey::Registration(flat));
    // Only the stored copy goes; the fields and the pending and changed flags in memory stay as
    // they are.
    m_stored = 0;
}

ReklamSet::~ReklamSet() {
    if (m_owner < 1)
        return;
    // An exception leaving a destructor would end the program, so a failed write has to be caught
    // here.
    try {
        HuxProfile().SetInt(ProfileKey::Flat(m_owner, FlatField::CurrentAdvert), m_currentId);
    } catch (const CFileException&) {
        // The advert shown last is only a convenience.
    }
}

void ReklamSet::SetOwner(int flat) {
    m_owner = flat;
    if (flat >= 1)
        m_currentId = HuxProfile().GetInt(ProfileKey::Flat(flat, FlatField::CurrentAdvert), 0);
}

// Finds positions again from m_currentId after the ids have changed. With ids 7, 9, 12 and current
// id 12 the current index is 2 and the next wraps to 0; an id no longer in the list falls back to
// index 0.
void ReklamSet::FindCurrent() {
    int count = (int)m_ids.size();
    // The chosen positions may now differ from the adverts that were loaded, so the loaded mark is
    // dropped.
    m_flag = 0;
    if (count == 0) {
        m_current = -1;
        m_next = 0;
        return;
    }
    m_current = 0;
    for (int i = 0; i < count; ++i)
        if (m_ids[(size_t)i] == m_currentId) {
            m_current = i;
            break;
        }
    m_next = count >= 2 ? (m_current + 1) % count : 0;
}
