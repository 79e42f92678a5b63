#pragma once
// Menus (pop-up menus and a window's system menu) and accelerator tables from the resources.
#include <vector>

#include "platform/gui/CWnd.h"

#define MF_STRING 0x0000u
#define MF_GRAYED 0x0001u
#define MF_DISABLED 0x0002u
#define MF_BYCOMMAND 0x0000u
#define MF_CHECKED 0x0008u
#define MF_UNCHECKED 0x0000u
#define MF_ENABLED 0x0000u
#define MF_POPUP 0x0010u
#define MF_BYPOSITION 0x0400u
#define MF_SEPARATOR 0x0800u
// Column breaks: kept with the item; the toolkit starts a new column when a menu is taller
// than the screen, which is where the program asks for them.
#define MF_MENUBARBREAK 0x0020u
#define MF_MENUBREAK 0x0040u
#define WM_MENUSELECT 0x011F
#define WM_EXITMENULOOP 0x0212
#define TPM_LEFTALIGN 0x0000u
#define TPM_RIGHTBUTTON 0x0002u
#define TPM_RETURNCMD 0x0100u
#define TPM_VERTICAL 0x0040u

// The area a pop-up menu must leave free (the button it belongs to).
struct TPMPARAMS {
    UINT cbSize = sizeof(TPMPARAMS);
    RECT rcExclude{0, 0, 0, 0};
};

struct MenuItem {
    UINT flags = 0;
    UINT id = 0;
    CString text;
    class CMenu* popup = nullptr; // owned
};

class CMenu {
public:
    CMenu() = default;
    ~CMenu();
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    BOOL CreatePopupMenu();
    BOOL CreateMenu() { return CreatePopupMenu(); }
    BOOL LoadMenu(UINT id); // from the resource modules
    BOOL DestroyMenu();
    BOOL AppendMenu(UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    BOOL InsertMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    BOOL RemoveMenu(UINT position, UINT flags);
    // Replaces an item (by command or position) with a command or a pop-up; a pop-up that is
    // replaced by another goes with the item.
    BOOL ModifyMenu(UINT position, UINT flags, UINT_PTR id = 0, LPCTSTR text = nullptr);
    BOOL DeleteMenu(UINT position, UINT flags) { return RemoveMenu(position, flags); }
    UINT GetMenuItemCount() const { return (UINT)m_items.size(); }
    UINT GetMenuItemID(int position) const;
    int GetMenuString(UINT item, CString& text, UINT flags) const;
    UINT CheckMenuItem(UINT item, UINT check);
    UINT EnableMenuItem(UINT item, UINT enable);
    UINT GetMenuState(UINT item, UINT flags) const;
    CMenu* GetSubMenu(int position) const;
    // Shows the menu at a screen point; the chosen command goes to the window as WM_COMMAND,
    // or is returned with TPM_RETURNCMD (0 when nothing was chosen).
    // The window gets WM_INITMENUPOPUP before the menu shows and, once it has closed,
    // WM_MENUSELECT with 0xFFFF flags and no menu, then WM_EXITMENULOOP.
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, LPCRECT ignored = nullptr);
    // As TrackPopupMenu, placed clear of the exclusion rectangle: above it when the menu at the
    // point would cover it, below it when there is no room above.
    BOOL TrackPopupMenuEx(UINT flags, int x, int y, CWnd* wnd, const TPMPARAMS* params);
    const std::vector<MenuItem>& Items() const { return m_items; }
    bool m_created = false;

private:
    MenuItem* Find(UINT item, UINT flags);
    const MenuItem* Find(UINT item, UINT flags) const;
    std::vector<MenuItem> m_items;
};

// Accelerator entries: a virtual key with its modifiers and the command it sends.
#define FVIRTKEY 0x01
#define FSHIFT 0x04
#define FCONTROL 0x08
#define FALT 0x10
struct ACCEL {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
HACCEL LoadAccelerators(UINT id);
HACCEL CreateAcceleratorTable(const ACCEL* entries, int count);
// WM_COMMAND with the entry's command, for a key message that matches an entry.
int TranslateAccelerator(CWnd* wnd, HACCEL table, MSG* msg);
