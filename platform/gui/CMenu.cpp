/*
 * Keeps menus as plain lists of items and turns them into toolkit menus only while they are shown.
 * A menu is built by hand or read from a compiled resource; tracking one first lets the owner
 * window adjust it, then copies the tree into a QMenu, runs that, and sends or returns the chosen
 * command. Pop-ups hang off their items as owned pointers, so clearing a menu frees everything
 * below it. The second half holds accelerator tables in one list and matches key messages against
 * them, sending the same WM_COMMAND that a menu choice posts.
 */
#include "platform/gui/CMenu.h"

#include <QAction>
#include <QGuiApplication>
#include <QMenu>
#include <QScreen>
#include <dlfcn.h>

#include "platform/base/Resource.h"
#include "platform/gui/QtBridge.h"

CMenu::~CMenu() {
    DestroyMenu();
}

// Any earlier content goes first, so LoadMenu can be called again on a menu that is already
// filled.
BOOL CMenu::CreatePopupMenu() {
    DestroyMenu();
    m_created = true;
    return TRUE;
}

// Deleting a pop-up runs its destructor, which calls this method again, so a whole tree is freed
// from the top. Pointers got from GetSubMenu are dead afterwards.
BOOL CMenu::DestroyMenu() {
    for (MenuItem& it : m_items)
        delete it.popup;
    m_items.clear();
    m_created = false;
    return TRUE;
}

namespace {

struct MenuReader {
    // A reference, not a copy: the string must outlive the reader, which is why LoadMenu keeps the
    // rest of the bytes in a local.
    const std::string& b;
    size_t pos = 0;
    bool ok = true;
    // Little-endian: the bytes 34 12 give 0x1234. Once a read runs past the end, ok stays false
    // and the callers give up, so a 0 from here counts only while ok holds.
    uint16_t U16() {
        if (pos + 2 > b.size()) {
            ok = false;
            return 0;
        }
        uint16_t v = (uint16_t)((unsigned char)b[pos] | ((unsigned char)b[pos + 1] << 8));
        pos += 2;
        return v;
    }
    CString Str() {
        uint16_t n = U16();
        if (pos + n > b.size()) {
            ok = false;
            return CString();
        }
        CString s(b.data() + pos, n);
        pos += n;
        return s;
    }
};

bool ReadItems(MenuReader& r, CMenu& menu, int depth) {
    int n = r.U16();
    for (int i = 0; i < n && r.ok; ++i) {
        UINT flags = r.U16();
        UINT id = r.U16();
        CString text = r.Str();
        if (flags & MF_POPUP) {
            auto* sub = new CMenu;
            sub->CreatePopupMenu();
            // The top list has depth 0. A pop-up item in a list at depth 9 makes the whole load
            // fail, which bounds the recursion for damaged data. On failure the new menu is not
            // yet attached to a parent, so it is deleted here.
            if (depth > 8 || !ReadItems(r, *sub, depth + 1)) {
                delete sub;
                return false;
            }
            menu.AppendMenu(flags, reinterpret_cast<UINT_PTR>(sub), text);
        } else {
            menu.AppendMenu(flags, id, text);
        }
    }
    return r.ok;
}

} // namespace

// The compiled form: "SMNU", then a list of items (u16 count; each u16 flags, u16 id, text),
// a pop-up item followed by its own list.
BOOL CMenu::LoadMenu(UINT id) {
    std::string bytes;
    if (!FindNumberedResource("Menu", id, bytes) || bytes.compare(0, 4, "SMNU") != 0)
        return FALSE;
    CreatePopupMenu();
    std::string rest = bytes.substr(4);
    MenuReader r{rest};
    if (!ReadItems(r, *this, 0)) {
        DestroyMenu();
        return FALSE;
    }
    return TRUE;
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR id, LPCTSTR text) {
    return InsertMenu((UINT)m_items.size(), flags | MF_BYPOSITION, id, text);
}

// With MF_POPUP the id is really a CMenu pointer, and the item owns that menu from here on.
// MF_BYPOSITION only says how to read the position, so it is not stored. A position past the end,
// or a command that is not found, appends.
BOOL CMenu::InsertMenu(UINT position, UINT flags, UINT_PTR id, LPCTSTR text) {
    MenuItem it;
    it.flags = flags & ~MF_BYPOSITION;
    if (flags & MF_POPUP)
        it.popup = reinterpret_cast<CMenu*>(id);
    else
        it.id = (UINT)id;
    it.text = text ? text : "";
    size_t at = m_items.size();
    if (flags & MF_BYPOSITION) {
        at = std::min<size_t>(position, m_items.size());
    } else {
        for (size_t i = 0; i < m_items.size(); ++i)
            if (m_items[i].id == position) {
                at = i;
                break;
            }
    }
    m_items.insert(m_items.begin() + (long)at, it);
    m_created = true;
    return TRUE;
}

// By position only this menu is searched; by command the search goes down into the pop-ups, depth
// first, and the first match wins. Pop-up items and separators cannot be found by command. The
// pointer is into the vector and dies with the next insert or removal.
MenuItem* CMenu::Find(UINT item, UINT flags) {
    if (flags & MF_BYPOSITION)
        return item < m_items.size() ? &m_items[item] : nullptr;
    for (MenuItem& it : m_items) {
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item)
            return &it;
        if (it.popup)
            if (MenuItem* sub = it.popup->Find(item, flags))
                return sub;
    }
    return nullptr;
}

const MenuItem* CMenu::Find(UINT item, UINT flags) const {
    return const_cast<CMenu*>(this)->Find(item, flags);
}

BOOL CMenu::RemoveMenu(UINT position, UINT flags) {
    for (size_t i = 0; i < m_items.size(); ++i) {
        bool hit = (flags & MF_BYPOSITION) ? i == position : (m_items[i].id == position && !m_items[i].popup);
        if (hit) {
            m_items.erase(m_items.begin() + (long)i);
            return TRUE;
        }
    }
    return FALSE;
}

// A pop-up gives -1, the same as a position out of range, and a separator gives 0.
UINT CMenu::GetMenuItemID(int position) const {
    if (position < 0 || (size_t)position >= m_items.size())
        return (UINT)-1;
    const MenuItem& it = m_items[(size_t)position];
    return it.popup ? (UINT)-1 : (it.flags & MF_SEPARATOR) ? 0 : it.id;
}

int CMenu::GetMenuString(UINT item, CString& text, UINT flags) const {
    const MenuItem* it = Find(item, flags);
    text = it ? it->text : CString();
    return text.GetLength();
}

// One argument carries both the way to search (MF_BYPOSITION) and the new state. An item with
// flags 0x0001 that gets MF_CHECKED becomes 0x0009, and the return value is 0, its old check
// state.
UINT CMenu::CheckMenuItem(UINT item, UINT check) {
    MenuItem* it = Find(item, check);
    if (!it)
        return (UINT)-1;
    UINT old = it->flags & MF_CHECKED;
    it->flags = (it->flags & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

// MF_ENABLED is 0, so passing it clears both the grayed and the disabled bit.
UINT CMenu::EnableMenuItem(UINT item, UINT enable) {
    MenuItem* it = Find(item, enable);
    if (!it)
        return (UINT)-1;
    UINT old = it->flags & (MF_GRAYED | MF_DISABLED);
    it->flags = (it->flags & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT CMenu::GetMenuState(UINT item, UINT flags) const {
    const MenuItem* it = Find(item, flags);
    return it ? it->flags : (UINT)-1;
}

CMenu* CMenu::GetSubMenu(int position) const {
    if (position < 0 || (size_t)position >= m_items.size())
        return nullptr;
    return m_items[(size_t)position].popup;
}

static void Fill(QMenu* q, const CMenu& menu) {
    bool any = false;
    for (const MenuItem& it : menu.Items()) {
        // A separator before the first real item is dropped, so a menu does not open with a line
        // at the top.
        if (it.flags & MF_SEPARATOR) {
            if (any)
                q->addSeparator();
            continue;
        }
        any = true;
        if (it.popup) {
            QMenu* sub = q->addMenu(ToQString(it.text));
            Fill(sub, *it.popup);
            continue;
        }
        QAction* a = q->addAction(ToQString(it.text));
        // The command id travels in the action's data, and TrackPopupMenuEx reads it back from
        // there.
        a->setData(it.id);
        a->setEnabled(!(it.flags & (MF_GRAYED | MF_DISABLED)));
        if (it.flags & MF_CHECKED) {
            a->setCheckable(true);
            a->setChecked(true);
        }
    }
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* wnd, LPCRECT) {
    return TrackPopupMenuEx(flags, x, y, wnd, nullptr);
}

BOOL CMenu::TrackPopupMenuEx(UINT flags, int x, int y, CWnd* wnd, const TPMPARAMS* params) {
    EnsureApplication();
    HWND owner = wnd ? wnd->m_hWnd : nullptr;
    // Sent before Fill copies the items, so checks and grayed states that the handler sets still
    // show up in this run.
    if (owner)
        wnd->SendMessage(WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(this), 0);
    QMenu q;
    Fill(&q, *this);
    QPoint at(x, y);
    if (params) {
        QRect exclude = ToQRect(params->rcExclude);
        QSize size = q.sizeHint();
        if (QRect(at, size).intersects(exclude)) {
            // QRect::bottom() is the last row inside. With an exclusion top of 100, a height of 20
            // and a menu 200 high, y becomes -100; on a screen that starts at 0 there is no room,
            // so the menu goes to 119 + 1 = 120.
            at.setY(exclude.top() - size.height());
            QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
            int top = screen ? screen->availableGeometry().top() : 0;
            if (at.y() < top)
                at.setY(exclude.bottom() + 1);
        }
    }
    QAction* chosen = q.exec(at);
    UINT id = chosen ? chosen->data().toUInt() : 0;
    // The window may have gone while the menu was up.
    if (owner && ::IsWindow(owner)) {
        wnd->SendMessage(WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
        wnd->SendMessage(WM_EXITMENULOOP, TRUE, 0);
    }
    if (flags & TPM_RETURNCMD)
        return (BOOL)id;
    // Posted, not sent, so the command runs after this call has returned to the code that opened
    // the menu.
    if (id && owner && ::IsWindow(owner))
        wnd->PostMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0);
    return TRUE;
}

BOOL CMenu::ModifyMenu(UINT position, UINT flags, UINT_PTR id, LPCTSTR text) {
    MenuItem* it = nullptr;
    if (flags & MF_BYPOSITION) {
        it = position < m_items.size() ? &m_items[position] : nullptr;
    } else {
        for (MenuItem& m : m_items)
            if (!m.popup && !(m.flags & MF_SEPARATOR) && m.id == position) {
                it = &m;
                break;
            }
    }
    if (!it)
        return FALSE;
    CMenu* newPopup = (flags & MF_POPUP) ? reinterpret_cast<CMenu*>(id) : nullptr;
    // Passing the pop-up that the item already has keeps it; otherwise the old one is deleted
    // before its pointer is overwritten.
    if (it->popup && it->popup != newPopup)
        delete it->popup;
    it->popup = newPopup;
    it->id = newPopup ? 0 : (UINT)id;
    it->flags = flags & ~MF_BYPOSITION;
    it->text = text ? text : "";
    return TRUE;
}

// ---- accelerators

namespace {
struct AccelTable {
    std::vector<ACCEL> entries;
};
// The handles given out are the table addresses. Each table sits in its own unique_ptr, so the
// addresses hold when the vector grows.
std::vector<std::unique_ptr<AccelTable>>& Tables() {
    static std::vector<std::unique_ptr<AccelTable>> t;
    return t;
}
} // namespace

HACCEL CreateAcceleratorTable(const ACCEL* entries, int count) {
    auto t = std::make_unique<AccelTable>();
    t->entries.assign(entries, entries + count);
    Tables().push_back(std::move(t));
    return Tables().back().get();
}

// The compiled form: "SACC", u16 count, then each entry as u8 flags, u16 key, u16 command.
HACCEL LoadAccelerators(UINT id) {
    std::string b;
    if (!FindNumberedResource("Accelerator", id, b) || b.size() < 6 || b.compare(0, 4, "SACC") != 0)
        return nullptr;
    auto u16 = [&](size_t at) { return (WORD)((unsigned char)b[at] | ((unsigned char)b[at + 1] << 8)); };
    size_t n = u16(4);
    // Six bytes of header and five for each entry: two entries need 16 bytes, and the second
    // starts at 11 with its key at 12 and its command at 14.
    if (b.size() < 6 + n * 5)
        return nullptr;
    std::vector<ACCEL> entries;
    for (size_t i = 0; i < n; ++i) {
        size_t at = 6 + i * 5;
        entries.push_back(ACCEL{(BYTE)b[at], u16(at + 1), u16(at + 3)});
    }
    return CreateAcceleratorTable(entries.data(), (int)entries.size());
}

int TranslateAccelerator(CWnd* wnd, HACCEL table, MSG* msg) {
    if (!wnd || !table || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN))
        return 0;
    auto* t = static_cast<AccelTable*>(table);
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool ctrl = GetKeyState(VK_CONTROL) < 0;
    bool alt = msg->message == WM_SYSKEYDOWN || GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : t->entries) {
        if (!(a.fVirt & FVIRTKEY) || a.key != msg->wParam)
            continue;
        // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S. The
        // first matching entry wins, and 1 is returned whether or not the command had a handler.
        if (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
            ((a.fVirt & FALT) != 0) != alt)
            continue;
        wnd->SendMessage(WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
