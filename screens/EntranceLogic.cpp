/*
 * Decides what the entrance dialog does, reaching the window through EntranceHost alone. Start
 * arms a one-off delay, Timer turns it into the repeating scroll, and Accept checks the key and
 * shows a refusal through the host.
 */
#include "screens/EntranceLogic.h"

#include "platform/base/Resource.h"
#include "screens/HouseRules.h"

EntranceLogic::EntranceLogic(EntranceHost& host, const FlatKey& storedKey, const CString& userName,
                             const CString& notice)
    : m_host(host), m_storedKey(storedKey), m_userName(userName), m_notice(notice) {
    LoadStringAnyModule(m_refill, kMsgForgotKeyNotice);
}

void EntranceLogic::GetFunctionNames(CStringArray& names) {
    names.RemoveAll();
    // The string ids follow the function numbers, so the name at index i belongs to function i.
    for (UINT id = kFirstFunction; id <= (UINT)kFirstFunction + (UINT)kMailFilter; ++id) {
        CString name;
        LoadStringAnyModule(name, id);
        names.Add(name);
    }
}

CString EntranceLogic::FormatGreeting(const CString& pattern) const {
    // The name goes in where the template asks, never read as a format of its own.
    CString greeting = pattern;
    // For "Kedves %s!" at is 7: Left(7) keeps the text before the name and Mid(9) the exclamation
    // mark.
    int at = greeting.Find("%s");
    if (at >= 0)
        greeting = greeting.Left(at) + m_userName + greeting.Mid(at + 2);
    return greeting;
}

void EntranceLogic::Start() {
    if (!m_notice.IsEmpty())
        m_host.StartTimer(kStartTimer, 2000);
    m_host.PlaySound(kEntranceSound);
}

BOOL EntranceLogic::Timer(UINT id) {
    if (id == kStartTimer) {
        // Window timers repeat, so the start timer is stopped before the scroll begins.
        m_host.StopTimer(kStartTimer);
        m_host.StartTimer(kScrollTimer, 300);
        return TRUE;
    }
    if (id != kScrollTimer)
        return FALSE;
    // The notice is its own scroll state: each tick feeds the last result back in.
    m_notice = ScrollNotice(m_notice, m_refill);
    m_host.ShowNotice(m_notice);
    return TRUE;
}

BOOL EntranceLogic::Accept(const CString& typedKey, int function) {
    if (EntranceKeyAccepted(m_storedKey, typedKey, function))
        return TRUE;
    CString wrong;
    LoadStringAnyModule(wrong, kMsgWrongKey);
    m_host.ShowNotice(wrong);
    m_host.SelectKey();
    return FALSE;
}
