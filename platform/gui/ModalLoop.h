#pragma once
// Inside the layer only: the modal loops of dialogs.
#include "platform/gui/WinDefs.h"

class QEventLoop;
class CDialog;

struct ModalState {
    HWND dialog = nullptr;
    HWND owner = nullptr;
    QEventLoop* loop = nullptr;
    long idleCount = 0;   // 0 until the loop has been idle since the last message
    bool stopped = false; // the dialog wants no more idle calls until a message comes
    bool inIdle = false;
    bool done = false;
    int result = -1;
};

int RunModalLoop(CDialog* dialog, HWND owner);
// Something happened that the idle handling of a modal loop counts as a message.
void GuiNoteActivity();
void InstallGuiEventLoop();
void EndModalLoop(HWND dialog, int result);
