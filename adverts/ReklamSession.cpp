/*
 * Runs the advert exchange that the server drives and ties the advert code to the session and the
 * document through hooks. Start reports what is held and opens phase 301, OnCommand acts on the
 * numbered lines, and a 240 ends the phase. A 341 only announces an advert: it leaves the mask,
 * the id and any refusal in the session object, where OnAdvertReceived finds them once the bytes
 * have arrived. List, session and statistics hang on the document and are created when first
 * needed.
 */
#include "adverts/ReklamSession.h"

#include <ctime>

#include "adverts/ReklamList.h"
#include "adverts/ReklamStat.h"
#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "session/HuxSocket.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "session/SessionState.h"

namespace {

constexpr int kAdvertPhase = 301;
constexpr int kHintAdvertsChanged = 2001;
// A 341 for an id already held deletes at most this many copies of it.
constexpr int kMaxReplaced = 50;

DWORD RealClock() {
    return (DWORD)time(nullptr);
}

// A line is dropped silently when the document has no first session file.
void Send(CHuxDoc& doc, const CString& line) {
    if (CSessionFile* f = doc.m_sessionFiles[0])
        f->SendLine(line);
}

// The comma-separated pieces of a list, blanks around them dropped.
std::vector<CString> Split(const CString& list) {
    std::vector<CString> parts;
    int start = 0;
    // Runs one step past the end so that the last piece is closed like the others. "7, 9," gives
    // "7", "9" and an empty piece, and an empty list gives one empty piece, so a caller may read
    // the first element without a check.
    for (int i = 0; i <= list.GetLength(); ++i) {
        if (i < list.GetLength() && list[i] != ',')
            continue;
        CString part = list.Mid(start, i - start);
        part.Trim();
        parts.push_back(part);
        start = i + 1;
    }
    return parts;
}

// An id of decimal digits; FALSE for anything else, so that a stray text names nobody.
BOOL ParseId(const CString& text, DWORD& id) {
    if (text.IsEmpty() || text.GetLength() > 10)
        return FALSE;
    // Ten digits fit easily in 64 bits, so the range is tested once at the end: 4294967295 passes
    // and 4294967296 does not. On failure id keeps the caller's value.
    unsigned long long v = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return FALSE;
        v = v * 10 + (unsigned)(text[i] - '0');
    }
    if (v > 0xFFFFFFFFull)
        return FALSE;
    id = (DWORD)v;
    return TRUE;
}

CReklamList& List(CHuxDoc& doc) {
    if (!doc.m_reklamList)
        doc.m_reklamList = std::make_shared<CReklamList>();
    return *doc.m_reklamList;
}

ReklamSession& Session(CHuxDoc& doc) {
    if (!doc.m_reklamSession)
        doc.m_reklamSession = std::make_shared<ReklamSession>(&doc);
    return *doc.m_reklamSession;
}

void ListChanged(CHuxDoc& doc) {
    doc.m_reklamListChanged = 1;
    doc.UpdateAllViews(nullptr, kHintAdvertsChanged);
}

} // namespace

DWORD (*g_reklamClock)() = &RealClock;

// Id 0 stands for the house screen, and ids that match no occupied flat are passed over. With user
// 12 in flat 0 and user 15 in flat 3, "12,15,0" gives 0x01 + 0x08 + 0x20 = 0x29.
BYTE ReklamSession::MaskFromIds(const CString& ids) const {
    BYTE mask = 0;
    for (const CString& part : Split(ids)) {
        DWORD id = 0;
        if (!ParseId(part, id))
            continue;
        if (id == 0) {
            mask |= ReklamFlags::kHouse;
            continue;
        }
        for (int i = 0; i < 5; ++i)
            if (m_doc->m_flats[i].IsOccupied() && m_doc->m_flats[i].m_userId == id)
                mask |= (BYTE)(1u << i);
    }
    return mask;
}

// Reverses MaskFromIds for the flats as they are occupied now. A bit whose flat is empty, or whose
// user id is 0x80000000 or more, adds nothing, so the text can name fewer users than the mask has
// bits.
CString ReklamSession::IdsFromMask(DWORD mask) const {
    CString ids;
    auto add = [&ids](long id) {
        CString text;
        text.Format("%ld", id);
        if (!ids.IsEmpty())
            ids += ",";
        ids += text;
    };
    for (int i = 0; i < 5; ++i) {
        const UserSlot& flat = m_doc->m_flats[i];
        if ((mask & (1u << i)) && flat.IsOccupied() && (LONG)flat.m_userId >= 0)
            add((long)flat.m_userId);
    }
    if (mask & ReklamFlags::kHouse)
        add(0);
    return ids;
}

void ReklamSession::Start() {
    CHuxDoc& doc = *m_doc;
    CReklamList& list = List(doc);
    CString line;
    line.Format("ADVERTNUM [%d]", list.GetCount());
    Send(doc, line);
    Send(doc, "WAITFORADVERT [" + list.GetCheckedIds() + "]");
    m_state = kAdvertPhase;
    doc.m_sessionState = kStateAdverts;
}

int ReklamSession::OnCommand(const CString& line, int, int code) {
    // Outside the phase no line is consumed, not even a 240; the caller is told it was not
    // handled.
    if (m_state != kAdvertPhase)
        return 1;
    CHuxDoc& doc = *m_doc;
    CReklamList& list = List(doc);
    switch (code) {
    case 240:
        m_state = 0;
        return 2;
    case 341: {
        CString users = GetBracketArg(line, 2);
        m_flatMask = MaskFromIds(users);
        // This is only reported: the advert is still received and stored, without audience bits
        // until a 342 sets some.
        if (m_flatMask == 0)
            Send(doc, "ERROR adv4 gives me adv for no one: " + line);
        DWORD id = 0;
        ParseId(GetBracketArg(line, 1), id);
        m_advertId = id;
        // The old copies go before the count is tested below, so a full list can take a
        // replacement: 1000 adverts become 999 and the new one fits.
        for (int i = 0; i < kMaxReplaced && list.Delete(id); ++i) {
            SessionLog("Deleted reklam, locked\r\n");
            doc.m_reklamListChanged = 1;
        }
        CString lengthText = GetBracketArg(line, 3);
        DWORD length = 0;
        if (!ParseId(lengthText, length)) {
            // Without a length the bytes that follow cannot be told from lines.
            doc.m_serverError = code;
            return 0;
        }
        // Clears a text left from an earlier advert, which would otherwise have this one refused
        // too.
        m_refusal.Empty();
        if (list.GetCount() >= kMaxReklams)
            m_refusal = "ERROR adv list full: " + line;
        else if ((long long)length > kMaxAdvertLength)
            m_refusal = "ERROR adv too long: " + line;
        SessionLog("Receiving advert for " + users + "\r\n");
        // The length is announced for a refused advert as well, because its bytes have to be
        // consumed before the next line can be read.
        if (!doc.AnnounceItem(m_refusal.IsEmpty() ? kItemAdvert : kItemAdvertRefused, length))
            doc.m_serverError = code;
        return 0;
    }
    case 340: {
        ListChanged(doc);
        // An empty list yields one empty piece and so one error line. ADVDELOK follows whatever
        // failed.
        for (const CString& part : Split(GetBracketArg(line, 1))) {
            DWORD id = 0;
            if (!ParseId(part, id) || !list.Delete(id))
                Send(doc, "ERROR adv-del failed due to an invalid id:" + part);
        }
        Send(doc, "ADVDELOK");
        return 0;
    }
    case 342: {
        CString arg = GetBracketArg(line, 1);
        std::vector<CString> parts = Split(arg);
        DWORD id = 0;
        ReklamRecord* advert = ParseId(parts[0], id) ? list.Find(id) : nullptr;
        if (!advert)
            Send(doc, "ERROR adv-chg sends no valid r_id:" + arg);
        // The first piece is the advert and the rest are its users: "42,12,0" shows advert 42 to
        // user 12 and on the house screen.
        int comma = arg.Find(',');
        BYTE mask = comma < 0 ? 0 : MaskFromIds(arg.Mid(comma + 1));
        // The whole word is replaced, so the load status goes with the old audience: GetStatus
        // gives 0 and GetCheckedIds leaves the advert out until it is loaded again. A mask of 0 is
        // applied as well as reported.
        if (advert)
            advert->m_flags = mask;
        if (mask == 0)
            Send(doc, "ERROR reklam-vect 0:" + arg);
        return 0;
    }
    case 343:
        // The 342 lines change records in memory only; this writes them to the profile.
        list.Save();
        Send(doc, "ADVCHGOK");
        return 0;
    case 344:
        ListChanged(doc);
        // Clear removes no advert files and does not touch the profile, so the empty list is saved
        // separately.
        list.Clear();
        list.Save();
        if (CHuxApp* app = HuxApp())
            app->PurgeOldDataFiles();
        Send(doc, "ADV_PURGE_OK");
        return 0;
    case 345:
        // Advert 42 for user 12 and the house, loaded from file number 2345, is listed as ADV_LIST
        // [42] [12,0] [2345] [99].
        for (int i = 0; i < list.GetCount(); ++i) {
            ReklamRecord* r = list.GetAt(i);
            CString entry;
            entry.Format("ADV_LIST [%lu] [%s] [%lu] [%d]", (unsigned long)r->m_advertId,
                         IdsFromMask(r->m_flags).c_str(), (unsigned long)r->m_fileNumber, r->GetStatus());
            Send(doc, entry);
        }
        Send(doc, "ADV_LIST_END");
        return 0;
    default:
        return 1;
    }
}

void ReklamSession::OnAdvertReceived(const BYTE* data, int length) {
    CHuxDoc& doc = *m_doc;
    // The refusal is used up here, so it answers one advert only. Each path through this method
    // sends a single line: the refusal, the storage error or ADVRECEIVED.
    if (!m_refusal.IsEmpty()) {
        SessionLog(m_refusal + "\r\n");
        Send(doc, m_refusal);
        m_refusal.Empty();
        return;
    }
    if (!List(doc).AddReceived(m_flatMask, m_advertId, data, (DWORD)length)) {
        CString text;
        text.Format("ERROR adv not stored: %lu", (unsigned long)m_advertId);
        Send(doc, text);
        return;
    }
    Send(doc, "ADVRECEIVED");
}

namespace {

void StartHook(CHuxDoc& doc) {
    Session(doc).Start();
}

int CommandHook(CHuxDoc& doc, const CString& line, int kind, int code) {
    return Session(doc).OnCommand(line, kind, code);
}

void StoreHook(CHuxDoc& doc, const BYTE* data, int length) {
    Session(doc).OnAdvertReceived(data, length);
}

void LoadAdverts(CHuxDoc& doc) {
    List(doc).Load();
    if (!doc.m_reklamStats)
        doc.m_reklamStats = std::make_shared<ReklamStatList>();
    doc.m_reklamStats->Load();
}

void HouseShare(CHuxDoc& doc) {
    // Bit 5 is the house bit, kHouse (0x20).
    List(doc).GetForFlat(5, doc.m_houseAdverts);
}

void FlatShare(CHuxDoc& doc, UserSlot& flat) {
    // The flat's number is found by its address, so flat has to be an element of the document's
    // own array; for a copy nothing is filled in.
    for (int i = 0; i < 5; ++i)
        if (&doc.m_flats[i] == &flat)
            List(doc).GetForFlat(i, flat.m_adverts);
}

DWORD LastMail(CHuxDoc& doc) {
    return doc.m_reklamStats ? doc.m_reklamStats->m_lastMail : 0;
}

void SaveStatistics(CHuxDoc& doc) {
    if (doc.m_reklamStats)
        doc.m_reklamStats->Save();
}

// Reads the clock pointer at each call, so a clock set after the hooks were installed still takes
// effect.
DWORD Now() {
    return g_reklamClock();
}

} // namespace

void InstallAdvertHooks() {
    g_advertHooks.start = StartHook;
    g_advertHooks.command = CommandHook;
    g_advertHooks.storeAdvert = StoreHook;
    CHuxDoc::s_hooks.loadAdverts = LoadAdverts;
    CHuxDoc::s_hooks.houseAdvertShare = HouseShare;
    CHuxDoc::s_hooks.flatAdvertShare = FlatShare;
    CHuxDoc::s_hooks.lastStatisticsMail = LastMail;
    CHuxDoc::s_hooks.makeStatisticsMail = ReklamStatMail;
    CHuxDoc::s_hooks.saveStatistics = SaveStatistics;
    CHuxDoc::s_hooks.now = Now;
}
