// The document's advert members: the advert to show for the current set, the rotation through
// the set and the view slots that count how long adverts were shown.
#include "adverts/ReklamList.h"
#include "adverts/ReklamSession.h"
#include "adverts/ReklamStat.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"

namespace {

ReklamRecord* Record(CHuxDoc& doc, const ReklamSet& set, int index) {
    if (!doc.m_reklamList || index < 0 || index >= set.GetCount())
        return nullptr;
    return doc.m_reklamList->Find(set.m_ids[(size_t)index]);
}

void LoadAt(CHuxDoc& doc, const ReklamSet& set, int index) {
    if (ReklamRecord* r = Record(doc, set, index))
        r->Load();
}

void UnloadAt(CHuxDoc& doc, const ReklamSet& set, int index) {
    if (ReklamRecord* r = Record(doc, set, index))
        r->Unload();
}

// The user the current set counts for: 0 on the house screen.
DWORD SetUser(CHuxDoc& doc, const ReklamSet& set) {
    return set.m_owner >= 1 && set.m_owner <= 5 ? doc.m_flats[set.m_owner - 1].m_userId : 0;
}

ReklamStatList& Stats(CHuxDoc& doc) {
    if (!doc.m_reklamStats)
        doc.m_reklamStats = std::make_shared<ReklamStatList>();
    return *doc.m_reklamStats;
}

} // namespace

ReklamRecord* CHuxDoc::GetCurrentReklam() {
    ReklamSet* set = m_currentAdverts;
    if (m_reklamListChanged || !set || set->GetCount() == 0 || set->m_current < 0)
        return nullptr;
    if (!set->m_flag) {
        // Two adverts are kept ready: the one shown and the next.
        LoadAt(*this, *set, set->m_next);
        if (set->GetCount() > 1)
            LoadAt(*this, *set, set->m_current);
        set->m_flag = 1;
    }
    return Record(*this, *set, set->m_current);
}

ReklamRecord* CHuxDoc::GetNextReklam(BOOL forward) {
    ReklamSet* set = m_currentAdverts;
    if (m_reklamDecoding) {
        if (CHuxApp* app = HuxApp())
            app->Log("loading - GetNextReklam() refused!\n");
        return set ? Record(*this, *set, set->m_current) : nullptr;
    }
    if (m_reklamListChanged || !set || set->GetCount() == 0 || set->m_current < 0)
        return nullptr;
    int n = set->GetCount();
    if (set->m_current == set->m_next)
        return Record(*this, *set, set->m_current);
    ReleaseReklamSlot(0);
    // A set of two keeps both loaded; nothing is loaded or unloaded before the set was first shown.
    BOOL swap = n != 2 && set->m_flag;
    if (forward) {
        if (swap)
            UnloadAt(*this, *set, set->m_current);
        set->m_current = set->m_next;
        set->m_next = (set->m_next + 1) % n;
        if (swap)
            LoadAt(*this, *set, set->m_next);
    } else {
        if (swap)
            UnloadAt(*this, *set, set->m_next);
        set->m_next = set->m_current;
        set->m_current = (set->m_current - 1 + n) % n;
        if (swap)
            LoadAt(*this, *set, set->m_current);
    }
    LockReklamSlot(0);
    DWORD id = set->m_ids[(size_t)set->m_current];
    Stats(*this).AddEvent(id, SetUser(*this, *set), 1, 0);
    set->m_currentId = id;
    return Record(*this, *set, set->m_current);
}

void CHuxDoc::LockReklamSlot(int kind) {
    if (kind < 0 || kind > 1)
        return;
    ReklamSlot& slot = m_reklamSlots[kind];
    if (slot.m_locks == 0)
        slot.m_firstLock = g_reklamClock();
    ++slot.m_locks;
}

void CHuxDoc::ReleaseReklamSlot(int kind) {
    if (kind < 0 || kind > 1)
        return;
    ReklamSlot& slot = m_reklamSlots[kind];
    if (slot.m_locks > 0 && --slot.m_locks == 0) {
        DWORD now = g_reklamClock();
        // A clock set back gives no negative time.
        if (now > slot.m_firstLock)
            slot.m_seconds += now - slot.m_firstLock;
    }
    ReklamSet* set = m_currentAdverts;
    // The set holds ids, so a deleted advert's seconds still go to the right record.
    if (slot.m_locks == 0 && set && set->m_current >= 0 && set->m_current < set->GetCount()) {
        DWORD id = set->m_ids[(size_t)set->m_current];
        DWORD user = SetUser(*this, *set);
        if (kind == 0)
            Stats(*this).AddShowing(id, user, slot.m_seconds, 0);
        else
            Stats(*this).AddShowing(id, user, 0, slot.m_seconds);
        slot.m_seconds = 0;
    }
}
