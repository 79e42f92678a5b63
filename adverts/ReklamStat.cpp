/*
 * Adds up how often and how long each advert was shown to each user, and turns the totals into a
 * mail. AddEvent and AddShowing change the one record that Get finds or makes for the pair, in
 * memory only; Save has to run for the totals to outlast the program. Load and Save keep the
 * records in a profile blob with the time of the last mail. ReklamStatMail reads the records
 * through BeginLines and NextLine and clears them once the mail is stored.
 */
#include "adverts/ReklamStat.h"

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/ProfileKey.h"

namespace {

// The words in the order the record and the mail keep them.
constexpr int kStoredOrder[6] = {0, 1, 4, 2, 5, 3};

void Log(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

} // namespace

// The reference points into the vector, and a later call that adds a record may move it, so it
// must not be kept.
ReklamStatRecord& ReklamStatList::Get(DWORD advertId, DWORD userId) {
    for (ReklamStatRecord& r : m_records)
        if (r.m_words[0] == advertId && r.m_words[1] == userId)
            return r;
    ReklamStatRecord r;
    r.m_words[0] = advertId;
    r.m_words[1] = userId;
    m_records.push_back(r);
    return m_records.back();
}

void ReklamStatList::AddEvent(DWORD advertId, DWORD userId, DWORD bannerShowings, DWORD screenShowings) {
    // Showings are counted in words 4 and 5, while AddShowing adds seconds to words 2 and 3, in
    // both cases banner first and screen second.
    ReklamStatRecord& r = Get(advertId, userId);
    r.m_words[4] += bannerShowings;
    r.m_words[5] += screenShowings;
}

void ReklamStatList::AddShowing(DWORD advertId, DWORD userId, DWORD bannerSeconds, DWORD screenSeconds) {
    ReklamStatRecord& r = Get(advertId, userId);
    r.m_words[2] += bannerSeconds;
    r.m_words[3] += screenSeconds;
}

void ReklamStatList::Load() {
    m_records.clear();
    std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::AdvertStatistics);
    if (!blob)
        return;
    DWORD magic = 0, last = 0, count = 0;
    blob->ReadLong(magic).ReadLong(last).ReadLong(count);
    if (blob->IsOverrun() || magic != kReklamStatMagic)
        return;
    m_lastMail = last;
    // The count has no bound of its own: only the records the data holds are kept.
    count = std::min<DWORD>(count, blob->GetRemaining() / 24);
    // A record takes six words, 24 bytes. With a count of 5 and 60 bytes left, two records are
    // read and the last 12 bytes are ignored.
    for (DWORD i = 0; i < count; ++i) {
        ReklamStatRecord r;
        for (int w : kStoredOrder)
            blob->ReadLong(r.m_words[w]);
        m_records.push_back(r);
    }
}

void ReklamStatList::Save() {
    CMemStream blob;
    blob.WriteLong(kReklamStatMagic).WriteLong(m_lastMail).WriteLong((DWORD)m_records.size());
    for (const ReklamStatRecord& r : m_records)
        for (int w : kStoredOrder)
            blob.WriteLong(r.m_words[w]);
    try {
        // A failed write is only logged; the totals stay in memory for a later Save.
        HuxProfile().SetBlob(ProfileKey::AdvertStatistics, blob);
    } catch (const CFileException&) {
        Log("ERROR: the advert statistics could not be saved\r\n");
    }
}

int ReklamStatList::BeginLines() {
    m_cursor = 0;
    return (int)m_records.size();
}

CString ReklamStatList::NextLine() {
    if (m_cursor >= (int)m_records.size())
        return CString();
    const ReklamStatRecord& r = m_records[(size_t)m_cursor++];
    CString line;
    // Each count stands before its seconds, as in kStoredOrder. Advert 7 shown to user 12 in 3
    // banners for 45 seconds and on 1 screen for 10 gives "7 12 3 45 1 10".
    line.Format("%lu %lu %lu %lu %lu %lu", (unsigned long)r.m_words[0], (unsigned long)r.m_words[1],
                (unsigned long)r.m_words[4], (unsigned long)r.m_words[2], (unsigned long)r.m_words[5],
                (unsigned long)r.m_words[3]);
    return line;
}

void ReklamStatMail(CHuxDoc& doc, DWORD now) {
    ReklamStatList* stats = doc.m_reklamStats.get();
    if (!stats)
        return;
    // Without records no mail is made, but the time of the last mail still moves to now.
    if (stats->BeginLines() > 0) {
        auto mail = std::make_unique<MailRecord>();
        mail->m_flags = 6;
        mail->m_state |= MailState::kBodyLoaded;
        mail->m_from = "reklamstat";
        mail->m_to = "reklamstat";
        mail->m_subject = "Statistics v1.0";
        CString body;
        body.Format("%ld\r\n", (long)doc.m_installNumber);
        for (int i = 0, n = stats->GetCount(); i < n; ++i)
            body += stats->NextLine() + "\r\n";
        mail->m_body = body;
        mail->m_date.SetNow();
        CHuxFolder* folder = doc.GetSystemFolder();
        BOOL stored = FALSE;
        if (folder) {
            folder->LoadMBox(0);
            // From here the unique_ptr no longer frees the mail. Without a folder it is not
            // released and goes at the end of the block.
            MailRecord* m = mail.release();
            folder->AddMail(m);
            stored = folder->WriteMail(m);
        }
        // Comes before the result is tested, so the folder is closed on the failure path too.
        doc.CloseSystemFolder();
        // Counts that could not be mailed are kept for the next try.
        if (!stored) {
            Log("ERROR: the advert statistics mail could not be stored\r\n");
            return;
        }
    }
    // The new time and the cleared records go into the same Save, so the blob does not pair the
    // new time with totals already mailed.
    stats->m_lastMail = now;
    stats->Clear();
    stats->Save();
}
