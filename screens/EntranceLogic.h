#pragma once
// The entrance dialog's behaviour apart from its window: the list of functions, the greeting,
// the notice that starts scrolling after two seconds, and the key check of OK.
#include "core/FlatRecords.h"
#include "platform/base/Collections.h"

class EntranceHost {
public:
    virtual ~EntranceHost() = default;
    virtual void StartTimer(UINT id, UINT milliseconds) = 0;
    virtual void StopTimer(UINT id) = 0;
    virtual void ShowNotice(const CString& text) = 0;
    // A refused key: the whole key text selected, the key edit focused.
    virtual void SelectKey() = 0;
    virtual void PlaySound(UINT id) = 0;
};

class EntranceLogic {
public:
    enum : UINT { kStartTimer = 1, kScrollTimer = 2, kEntranceSound = 57839, kFirstFunction = 1130 };

    EntranceLogic(EntranceHost& host, const FlatKey& storedKey, const CString& userName,
                  const CString& notice);

    // The combo's texts, in order; the greeting from its template text ("Kedves %s!").
    static void GetFunctionNames(CStringArray& names);
    CString FormatGreeting(const CString& pattern) const;
    // The dialog has started: the notice scrolls later, the entrance sound plays.
    void Start();
    BOOL Timer(UINT id);
    // OK with the typed key and the chosen function; FALSE keeps the dialog open.
    BOOL Accept(const CString& typedKey, int function);
    // The key edit is painted grey while the forgotten key is chosen.
    static BOOL KeyEditGreyed(int selection) { return selection == 2; }

    const CString& GetNotice() const { return m_notice; }

private:
    EntranceHost& m_host;
    const FlatKey& m_storedKey;
    CString m_userName;
    CString m_notice;
    CString m_refill;
};
