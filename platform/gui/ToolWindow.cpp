// Modeless dialogs: a window that owns one hands it the keys meant for it.
#include "platform/gui/CDialog.h"

BOOL CWnd::IsDialogMessage(MSG* msg) {
    CWnd* target = FromHandle(msg->hwnd);
    if (!target || (target != this && !IsChild(target)))
        return FALSE;
    if (auto* dialog = dynamic_cast<CDialog*>(this))
        return dialog->CDialog::PreTranslateMessage(msg);
    return FALSE;
}
