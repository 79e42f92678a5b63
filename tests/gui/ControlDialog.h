#pragma once
// A dialog built from items in the test, that records what its controls tell it (WM_COMMAND,
// WM_NOTIFY, WM_VSCROLL / WM_HSCROLL) and runs a step inside its modal loop.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/gui/App.h"
#include "platform/gui/CDialog.h"
#include "platform/gui/Controls.h"
#include "platform/gui/GuiTest.h"

namespace controltest {

inline DialogItem Item(const char* cls, int id, DWORD style, short x, short y, short cx, short cy,
                       const char* text = "") {
    DialogItem it;
    it.className = cls;
    it.id = id;
    it.text = text;
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    return it;
}

inline std::string ShotPath(const char* name) {
    std::string dir = std::string(SIRKANTO_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(dir);
    return dir + "/" + name;
}

struct Heard {
    UINT message; // WM_COMMAND, WM_NOTIFY, WM_VSCROLL or WM_HSCROLL
    int id;
    UINT code;
    int value = 0; // the scroll position, or what the notification's item was
    bool operator==(const Heard&) const = default;
};

class ControlDialog : public CDialog {
public:
    std::vector<Heard> heard;
    // Answers a WM_NOTIFY before it is recorded (the answer becomes the result).
    std::function<LRESULT(NMHDR*)> onNotify;
    std::function<void(UINT code, int pos)> onScroll;
    // Runs when a control's command is recorded, while the control is still telling it.
    std::function<void(int id, UINT code)> onCommand;
    bool ended = false;
    int endedWith = 0;

    ControlDialog(std::vector<DialogItem> items, short cx = 220, short cy = 120) {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | DS_MODALFRAME;
        t.cx = cx;
        t.cy = cy;
        t.face = "MS Sans Serif";
        t.pointSize = 8;
        t.items = std::move(items);
        InitModalIndirect(t);
    }
    template <class T = CWnd> T* Item(int id) { return static_cast<T*>(GetDlgItem(id)); }
    // Only the codes that are not focus moves are recorded.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        int id = LOWORD(wParam);
        UINT code = HIWORD(wParam);
        if (id != IDOK && id != IDCANCEL && lParam) {
            // The focus codes differ by class (a list box's LBN_KILLFOCUS is a combo's CBN_EDITCHANGE).
            CWnd* from = CWnd::FromHandle(reinterpret_cast<HWND>(lParam));
            CString cls = from ? from->GetClassName() : CString();
            bool focus = cls.CompareNoCase("Edit") == 0       ? code == EN_SETFOCUS || code == EN_KILLFOCUS
                         : cls.CompareNoCase("ListBox") == 0  ? code == LBN_SETFOCUS || code == LBN_KILLFOCUS
                         : cls.CompareNoCase("ComboBox") == 0 ? code == CBN_SETFOCUS || code == CBN_KILLFOCUS
                                                              : false;
            if (!focus) {
                heard.push_back({WM_COMMAND, id, code});
                if (onCommand)
                    onCommand(id, code);
            }
            return TRUE;
        }
        return CDialog::OnCommand(wParam, lParam);
    }
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override {
        auto* n = reinterpret_cast<NMHDR*>(lParam);
        LRESULT r = onNotify ? onNotify(n) : 0;
        heard.push_back({WM_NOTIFY, (int)n->idFrom, n->code});
        if (result)
            *result = r;
        (void)wParam;
        return TRUE;
    }
    void OnVScroll(UINT code, UINT pos, CScrollBar* bar) override { Scrolled(WM_VSCROLL, code, pos, bar); }
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar) override { Scrolled(WM_HSCROLL, code, pos, bar); }
    void OnOK() override {
        ended = true;
        endedWith = IDOK;
        CDialog::OnOK();
    }
    void OnCancel() override {
        ended = true;
        endedWith = IDCANCEL;
        CDialog::OnCancel();
    }
    // Runs the step inside the modal loop, then closes the dialog if the step did not.
    void Run(std::function<void(ControlDialog*)> step) {
        TestWhenModal([this, step] {
            step(this);
            if (!ended)
                EndDialog(0);
        });
        DoModal();
    }
    std::vector<UINT> Codes(UINT message, int id) const {
        std::vector<UINT> out;
        for (const Heard& h : heard)
            if (h.message == message && h.id == id)
                out.push_back(h.code);
        return out;
    }

private:
    void Scrolled(UINT message, UINT code, UINT pos, CScrollBar* bar) {
        // An up-down control comes as the bar: only its window part is used.
        CWnd* from = reinterpret_cast<CWnd*>(bar);
        heard.push_back({message, from ? from->GetDlgCtrlID() : 0, code, (int)pos});
        if (onScroll)
            onScroll(code, (int)pos);
    }
};

} // namespace controltest
