/*
 * Holds the adverts in memory in arrival order and mirrors them in one profile blob, while the
 * advert bytes stay in a file per record. Load rebuilds the records from the blob; NewRecord,
 * AddReceived and Delete write it again through Save, as does a record's SetStatus. Clear changes
 * memory alone, so Save has to follow it if the list is to stay empty after a restart. The list
 * owns its records: a pointer from Find, GetAt or AddReceived ends with the record's deletion, a
 * Clear or another Load.
 */
#include "adverts/ReklamList.h"

#include <cstdlib>

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/FlatRecords.h"
#include "core/HuxApp.h"
#include "core/ProfileKey.h"

namespace {

// One flags byte and two 32-bit words, the advert id and the file number: 1 + 4 + 4.
constexpr int kEntryBytes = 9;

void Log(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

} // namespace

void CReklamList::Load() {
    m_records.clear();
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::AdvertList);
    if (!blob)
        return;
    DWORD magic = 0, count = 0;
    blob->ReadLong(magic).ReadLong(count);
    // The count is bounded before it is multiplied, so the product is at most 9000 and cannot
    // wrap. Any failed test leaves the list empty.
    if (blob->IsOverrun() || magic != kReklamListMagic || count > (DWORD)kMaxReklams ||
        blob->GetRemaining() < count * kEntryBytes)
        return;
    m_loading = TRUE;
    for (DWORD i = 0; i < count; ++i) {
        BYTE flags = 0;
        DWORD id = 0, fileNumber = 0;
        blob->ReadByte(flags).ReadLong(id).ReadLong(fileNumber);
        // Tested after both words are read, so a skipped entry still leaves the stream at the
        // start of the next one.
        if (flags == 0xFF)
            continue;
        NewRecord(flags, id, fileNumber);
    }
    m_loading = FALSE;
}

void CReklamList::Save() {
    if (m_loading)
        return;
    CMemStream blob;
    blob.WriteLong(kReklamListMagic).WriteLong((DWORD)m_records.size());
    for (const auto& r : m_records) {
        // Only the low byte survives a restart, so a failed load is stored as not yet known:
        // the advert is tried again rather than reported as loaded.
        BYTE flags = (BYTE)(r->m_flags & 0xFF);
        // Status 99 is a successful load and 0 an unknown one. Flags 0x0243, status 2, are stored
        // as 0x03, and GetStatus gives 0 after a restart.
        if (r->GetStatus() != 99 && r->GetStatus() != 0)
            flags &= (BYTE)~ReklamFlags::kStatusKnown;
        blob.WriteByte(flags).WriteLong(r->m_advertId).WriteLong(r->m_fileNumber);
    }
    try {
        HuxProfile().SetBlob(ProfileKey::AdvertList, blob);
    } catch (const CFileException&) {
        Log("ERROR: the advert list could not be saved\r\n");
    }
}

void CReklamList::Clear() {
    m_records.clear();
}

void CReklamList::GetForFlat(int bit, ReklamSet& set) const {
    set.RemoveAll();
    for (const auto& r : m_records)
        if (r->m_flags & (1u << bit))
            set.m_ids.push_back(r->m_advertId);
}

ReklamRecord* CReklamList::NewRecord(DWORD flags, DWORD advertId, DWORD fileNumber) {
    auto record = std::make_unique<ReklamRecord>(fileNumber, this);
    record->m_flags = flags;
    record->m_advertId = advertId;
    m_records.push_back(std::move(record));
    Save();
    return m_records.back().get();
}

ReklamRecord* CReklamList::AddReceived(DWORD flags, DWORD advertId, const BYTE* data, DWORD length) {
    if ((int)m_records.size() >= kMaxReklams)
        return nullptr;
    auto used = [this](DWORD n) {
        for (const auto& r : m_records)
            if (r->m_fileNumber == n)
                return true;
        return false;
    };
    // With at most 1000 adverts most numbers are free; the scan only ends an unlucky run.
    DWORD number = (DWORD)(rand() % 10000);
    for (int tries = 0; used(number) && tries < 100; ++tries)
        number = (DWORD)(rand() % 10000);
    for (DWORD n = 0; used(number) && n < 10000; ++n)
        number = n;
    ReklamRecord* record = NewRecord(flags, advertId, number);
    // The record is already in the list and the blob when its file is written. NewRecord appends,
    // so on failure the last element is the one to take back.
    if (!record->Save(data, length)) {
        m_records.pop_back();
        Save();
        return nullptr;
    }
    CString text;
    text.Format("Reklam added: id=%lu fid=%lu len=%lu\r\n", (unsigned long)advertId, (unsigned long)number,
                (unsigned long)length);
    Log(text);
    return record;
}

BOOL CReklamList::Delete(DWORD advertId) {
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        if ((*it)->m_advertId != advertId)
            continue;
        (*it)->RemoveFile();
        // One call removes the first match only, so duplicates need repeated calls. The iterator
        // is invalid after the erase, and the loop is left at once.
        m_records.erase(it);
        Save();
        return TRUE;
    }
    return FALSE;
}

ReklamRecord* CReklamList::Find(DWORD advertId) const {
    for (const auto& r : m_records)
        if (r->m_advertId == advertId)
            return r.get();
    return nullptr;
}

// A known status includes failed loads, so these ids are the adverts whose load was tried, not
// just those that succeeded.
CString CReklamList::GetCheckedIds() const {
    CString ids;
    for (const auto& r : m_records) {
        if (!(r->m_flags & ReklamFlags::kStatusKnown))
            continue;
        CString id;
        id.Format("%lu", (unsigned long)r->m_advertId);
        if (!ids.IsEmpty())
            ids += ",";
        ids += id;
    }
    return ids;
}
