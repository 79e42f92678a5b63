/*
 * Takes the input of the moving-in dialogs: one gives out a name plate and a key once
 * CheckNewFlatKey has passed them, the other closes with the pressed button's id as its result.
 */
#include "screens/MoveInDlgs.h"

#include "core/HuxApp.h"
#include "platform/gui/App.h"
#include "screens/HouseRules.h"

namespace {
constexpr UINT kNamePlateEdit = 1273, kKeyEdit = 1015, kKeyAgainEdit = 1016, kHelpButton = 2385;
} // namespace

CMoveInDlg::CMoveInDlg(CWnd* parent) : CIDDialog(IDD, parent) {
    MapCommand(kHelpButton, &CMoveInDlg::OnHelpButton);
}

void CMoveInDlg::OnOK() {
    CString namePlate, key, again;
    GetDlgItemText(kNamePlateEdit, namePlate);
    GetDlgItemText(kKeyEdit, key);
    GetDlgItemText(kKeyAgainEdit, again);
    UINT message = CheckNewFlatKey(key, again);
    // A result other than zero is the message to show. The dialog then stays open, and both
    // members keep their old values for the caller.
    if (message) {
        HuxMessageBox(message, MB_OK, 8);
        if (CWnd* edit = GetDlgItem(kKeyEdit))
            edit->SetFocus();
        return;
    }
    m_namePlate = namePlate;
    m_flatKey = key;
    EndDialog(IDOK);
}

void CMoveInDlg::OnHelpButton() {
    AfxWinHelp(kHelpTopic);
}

CChoiceDlg::CChoiceDlg(UINT templateId, CWnd* parent) : CIDDialog(templateId, parent) {
    for (UINT id : {1027u, 1028u, 1029u, 2354u})
        MapCommandRange(id, id, &CChoiceDlg::OnChoice);
}

void CChoiceDlg::OnChoice(UINT id) {
    EndDialog((int)id);
}
