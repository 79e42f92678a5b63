#pragma once
// Ordering and cancelling the information service's channels, and the order mail that goes to
// the service with the next transfer.
#include <vector>

#include "ui/IDDialog.h"

class CHuxDoc;
class MailRecord;
class UserSlot;
struct VexloChannel;

// Hungarian accented letters (Windows-1250) replaced by their base letters; others stay.
CString FoldAccents(const CString& text);
// Whether a text may stand as an address's local part (dot-atom characters).
BOOL IsDotAtom(const CString& text);

// The order mail: "SUB n" and "UNSUB n" lines in the channel list's order, then "LIST" when the
// list was asked for, then "END", each ended by CR LF. choices holds 1 order, -1 cancel, 0 keep
// per channel. Null when there is nothing to send.
MailRecord* VexloServiceMail(const std::vector<VexloChannel>& channels, const std::vector<int>& choices,
                             BOOL wantList, const CString& from, DWORD version);

class CInfoServiceDlg : public CIDDialog {
public:
    enum : UINT {
        IDD = 203,
        kCancelList = 1040,
        kServices = 1041,
        kOrderList = 2380,
        kWantList = 1024,
        kToCancel = 1028,
        kFromCancel = 1029,
        kToOrder = 2362,
        kFromOrder = 2354,
    };
    CInfoServiceDlg(CHuxDoc* doc, CWnd* parent);
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnOK() override;

    void MoveSelected(UINT from, UINT to, int choice);
    void OnToCancel() { MoveSelected(kServices, kCancelList, -1); }
    void OnFromCancel() { MoveSelected(kCancelList, kServices, 0); }
    void OnToOrder() { MoveSelected(kServices, kOrderList, 1); }
    void OnFromOrder() { MoveSelected(kOrderList, kServices, 0); }

    CHuxDoc* m_doc;
    std::vector<int> m_choices;
    BOOL m_wantList = FALSE;
};

// What the folder screen does after the dialog's OK: FALSE when nothing was chosen. With the
// user's confirmation the mail goes to the system folder and the channels' addresses to the
// flat's address book.
BOOL PlaceInfoServiceOrder(CHuxDoc& doc, UserSlot& flat, const std::vector<int>& choices, BOOL wantList);
