#pragma once
// How long and how often each advert was shown to each user, kept in profile record 0x2000e and
// mailed to the service every three days.
#include <vector>

#include "platform/base/CString.h"

class CHuxDoc;

constexpr DWORD kReklamStatMagic = 0x02CFAB1E;

// Words 0 advert id, 1 user id (0 the house screen), 2 seconds in banners, 3 seconds on the
// advert screen, 4 banner showings, 5 advert-screen showings.
struct ReklamStatRecord {
    DWORD m_words[6] = {};
};

class ReklamStatList final {
public:
    void AddEvent(DWORD advertId, DWORD userId, DWORD bannerShowings, DWORD screenShowings);
    void AddShowing(DWORD advertId, DWORD userId, DWORD bannerSeconds, DWORD screenSeconds);
    void Load();
    void Save();
    int BeginLines();
    CString NextLine();
    void Clear() { m_records.clear(); }
    int GetCount() const { return (int)m_records.size(); }
    const ReklamStatRecord& GetAt(int i) const { return m_records[(size_t)i]; }

    DWORD m_lastMail = 0;

private:
    ReklamStatRecord& Get(DWORD advertId, DWORD userId);
    std::vector<ReklamStatRecord> m_records;
    int m_cursor = 0;
};

// Builds the statistics mail into the system folder when there are statistics, then starts a new
// period at now.
void ReklamStatMail(CHuxDoc& doc, DWORD now);
