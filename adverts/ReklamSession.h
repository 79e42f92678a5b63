#pragma once
// The advert exchange of a transfer: the server brings the advert list up to date with new
// adverts, deletions, changes of who sees an advert, a purge and a listing of what is held.
#include "platform/base/CString.h"

class CHuxDoc;

class ReklamSession final {
public:
    explicit ReklamSession(CHuxDoc* doc) : m_doc(doc) {}

    void Start();
    // Bit 0: the line was not handled; bit 1: the advert phase is over.
    int OnCommand(const CString& line, int kind, int code);
    // The advert item of the last 341 has arrived.
    void OnAdvertReceived(const BYTE* data, int length);
    // Flat-mask bits of a list of user ids joined by ",".
    BYTE MaskFromIds(const CString& ids) const;
    // The user ids of a mask, bits 0 to 5 in order, joined by ",".
    CString IdsFromMask(DWORD mask) const;

    int m_state = 0; // 301 while the advert phase runs
    BYTE m_flatMask = 0;
    DWORD m_advertId = 0;
    CHuxDoc* m_doc; // not owned
    // The announced advert is read past instead of stored, with this error line after it.
    CString m_refusal;
};

// Gives the session the advert exchange and the document its advert list and statistics.
void InstallAdvertHooks();
// The clock of the statistics and the view slots (seconds since 1970); tests set another.
extern DWORD (*g_reklamClock)();
