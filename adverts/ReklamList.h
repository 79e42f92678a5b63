#pragma once
// All adverts of the installation in arrival order, kept in profile record 0x2000f.
#include <memory>
#include <vector>

#include "adverts/ReklamRecord.h"

class ReklamSet;

constexpr DWORD kReklamListMagic = 0x0AD50100;
// The list record holds at most this many adverts, so the list never grows beyond it.
constexpr int kMaxReklams = 1000;

class CReklamList final {
public:
    CReklamList() = default;
    CReklamList(const CReklamList&) = delete;
    CReklamList& operator=(const CReklamList&) = delete;

    void Load();
    void Save();
    void Clear();
    void GetForFlat(int bit, ReklamSet& set) const;
    ReklamRecord* NewRecord(DWORD flags, DWORD advertId, DWORD fileNumber);
    // Stores a received advert file; null when the list is full or the file cannot be written.
    ReklamRecord* AddReceived(DWORD flags, DWORD advertId, const BYTE* data, DWORD length);
    BOOL Delete(DWORD advertId);
    ReklamRecord* Find(DWORD advertId) const;
    int GetCount() const { return (int)m_records.size(); }
    ReklamRecord* GetAt(int i) const { return m_records[(size_t)i].get(); }
    CString GetCheckedIds() const;

private:
    std::vector<std::unique_ptr<ReklamRecord>> m_records;
    // Loading must not write the record it is reading.
    BOOL m_loading = FALSE;
};
