// Combo boxes: drop-down lists and editable drop-downs.
#include <QAbstractItemView>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <algorithm>
#include <cstring>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// Puts the Win32 combo box message interface on top of a Qt combo box. CComboBox methods pack
// their arguments into CB_ messages, which DefProc carries out on the QComboBox held in
// impl->widget. User actions travel the other way: the popup overrides and the signals connected
// in Create become CBN_ notifications to the parent. List and selection changes made by message
// block the box's signals while they run. A separate path handles the key that closes an open
// list: ListKeyWatch notes it, and PreTranslateMessage swallows it through TakeListClosingKey.
class ComboWidget : public WndWidget<QComboBox> {
public:
    using WndWidget<QComboBox>::WndWidget;
    // The parent is told before the list opens, so a CBN_DROPDOWN handler can still fill or change
    // the items that are about to show.
    void showPopup() override {
        if (impl)
            GuiInternal::NotifyParent(impl, CBN_DROPDOWN);
        QComboBox::showPopup();
    }
    void hidePopup() override {
        QComboBox::hidePopup();
        if (impl)
            GuiInternal::NotifyParent(impl, CBN_CLOSEUP);
    }
};

// Escape or Enter that closes an open list is the list's key: the toolkit closes the list before
// the key press reaches the dialog, so the key is noted here and the dialog leaves it alone.
struct ListKey {
    // Turns null if the box is destroyed first, so one test in TakeListClosingKey covers both "no
    // key noted" and "box gone".
    QPointer<QWidget> combo;
    UINT vk = 0;
};
// One note serves all combo boxes; a newer key overwrites an older one.
ListKey& PendingListKey() {
    static ListKey key;
    return key;
}

class ListKeyWatch : public QObject {
public:
    ListKeyWatch(QComboBox* combo) : QObject(combo), m_combo(combo) {}
    bool eventFilter(QObject*, QEvent* e) override {
        // Qt sends ShortcutOverride ahead of the KeyPress, so the note exists before the press
        // itself can close the list.
        if (e->type() != QEvent::ShortcutOverride && e->type() != QEvent::KeyPress)
            return false;
        // With the list closed nothing is noted, and Enter or Escape goes to the dialog as usual.
        if (!m_combo->view() || !m_combo->view()->isVisible())
            return false;
        int key = static_cast<QKeyEvent*>(e)->key();
        UINT vk = key == Qt::Key_Escape                           ? VK_ESCAPE
                  : key == Qt::Key_Return || key == Qt::Key_Enter ? VK_RETURN
                                                                  : 0;
        if (!vk)
            return false;
        PendingListKey() = {m_combo, vk};
        // Forgotten once the key's own events are done.
        QTimer::singleShot(0, [] { PendingListKey() = {}; });
        // The key is noted, not consumed: the list still has to receive it in order to close.
        return false;
    }

private:
    QComboBox* m_combo;
};

QWidget* Create(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    auto* c = new ComboWidget(parent);
    // The filter is a child of the box and is destroyed with it, which keeps its plain m_combo
    // pointer valid.
    c->view()->installEventFilter(new ListKeyWatch(c));
    // The low two style bits hold the combo type. CBS_SIMPLE gets the same editable drop-down as
    // CBS_DROPDOWN; CBS_DROPDOWNLIST gets no edit field.
    UINT type = impl->style & 3;
    c->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
    // Otherwise Qt would add typed text to the list on Enter and change the item indexes the
    // program relies on.
    c->setInsertPolicy(QComboBox::NoInsert);
    c->setFocusPolicy(focus);
    c->setMaxVisibleItems(10);
    // Qt emits activated for a choice by the user, not for setCurrentIndex, so CB_SETCURSEL causes
    // no CBN_SELCHANGE.
    QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [c](int) {
        if (c->impl)
            GuiInternal::NotifyParent(c->impl, CBN_SELCHANGE);
    });
    // Has to follow setEditable, which creates the line edit. textEdited reports typing and not
    // setEditText, so SetText causes no CBN_EDITCHANGE.
    if (c->lineEdit())
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [c] {
            if (c->impl)
                GuiInternal::NotifyParent(c->impl, CBN_EDITCHANGE);
        });
    return c;
}

CString GetText(WndImpl* impl) {
    return FromQString(static_cast<QComboBox*>(impl->widget)->currentText());
}

// A box without an edit field ignores the text and keeps its selection.
void SetText(WndImpl* impl, const CString& text) {
    auto* c = static_cast<QComboBox*>(impl->widget);
    if (c->isEditable())
        c->setEditText(ToQString(text));
}

void Focus(WndImpl* impl, bool gotFocus) {
    GuiInternal::NotifyParent(impl, gotFocus ? CBN_SETFOCUS : CBN_KILLFOCUS);
}

// True means the message is answered here, false passes it on to the shared handling. Cases that
// do not write *r leave the value the caller put there.
bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    auto* combo = static_cast<QComboBox*>(impl->widget);
    switch (m) {
    case WM_SETFONT:
        // The shared handling sets the box's font; the list gets it too.
        if (combo->view())
            combo->view()->setFont(ToQFont(reinterpret_cast<CFont*>(w)));
        return false;
    case EM_GETSEL: {
        int a = 0, b = 0;
        // Without a selection both ends are the caret. In "hello" with "ell" selected the result
        // is 1 and 4; with just the caret at 2 it is 2 and 2. A box without an edit field gives 0
        // and 0.
        if (QLineEdit* e = combo->lineEdit()) {
            a = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            b = e->hasSelectedText() ? a + (int)e->selectedText().size() : a;
        }
        if (w)
            *reinterpret_cast<DWORD*>(w) = (DWORD)a;
        if (l)
            *reinterpret_cast<DWORD*>(l) = (DWORD)b;
        *r = MAKELONG(a, b);
        return true;
    }
    case CB_ADDSTRING: {
        QString s = ToQString(TextArg(l));
        int at = combo->count();
        // Sorted boxes ignore case and put a new string after its equals: adding "b" to "A", "B",
        // "C" gives index 2. The scan relies on the items already being in order.
        if (impl->style & CBS_SORT) {
            at = 0;
            while (at < combo->count() && QString::compare(combo->itemText(at), s, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        QSignalBlocker quiet(combo);
        combo->insertItem(at, s);
        // Qt makes the first item of an empty box current; this puts a drop-down list back to
        // having no selection.
        if (combo->count() == 1 && !combo->isEditable())
            combo->setCurrentIndex(-1);
        *r = at;
        return true;
    }
    case CB_INSERTSTRING: {
        int at = (int)(INT_PTR)w;
        // Index -1 means append, and so does an index past the end. CBS_SORT plays no part here,
        // unlike in CB_ADDSTRING.
        if (at < 0 || at > combo->count())
            at = combo->count();
        QSignalBlocker quiet(combo);
        combo->insertItem(at, ToQString(TextArg(l)));
        if (combo->count() == 1 && !combo->isEditable())
            combo->setCurrentIndex(-1);
        *r = at;
        return true;
    }
    case CB_DELETESTRING:
        if ((int)w < 0 || (int)w >= combo->count()) {
            *r = CB_ERR;
            return true;
        }
        {
            QSignalBlocker quiet(combo);
            combo->removeItem((int)w);
        }
        *r = combo->count();
        return true;
    case CB_RESETCONTENT: {
        QSignalBlocker quiet(combo);
        // clear() empties the edit field as well, so the typed text is saved and put back.
        QString keep = combo->isEditable() ? combo->currentText() : QString();
        combo->clear();
        if (combo->isEditable())
            combo->setEditText(keep);
        return true;
    }
    case CB_GETCOUNT:
        *r = combo->count();
        return true;
    case CB_GETCURSEL:
        *r = combo->currentIndex();
        // Once the user has edited the text away from the chosen item, nothing counts as selected:
        // item "Red" changed to "Redd" gives CB_ERR.
        if (combo->isEditable() && *r >= 0 && combo->currentText() != combo->itemText((int)*r))
            *r = CB_ERR;
        return true;
    case CB_SETCURSEL: {
        int i = (int)(INT_PTR)w;
        QSignalBlocker quiet(combo);
        // -1 is the usual way to clear the selection, and it too returns CB_ERR. An editable box
        // loses its text as well.
        if (i < 0 || i >= combo->count()) {
            combo->setCurrentIndex(-1);
            if (combo->isEditable())
                combo->setEditText(QString());
            *r = CB_ERR;
        } else {
            combo->setCurrentIndex(i);
            *r = i;
        }
        return true;
    }
    case CB_GETLBTEXT: {
        int i = (int)(INT_PTR)w;
        if (i < 0 || i >= combo->count()) {
            *r = CB_ERR;
            return true;
        }
        // The caller's buffer must have room for CB_GETLBTEXTLEN characters plus the ending zero;
        // GetLBText allocates exactly that.
        CString t = FromQString(combo->itemText(i));
        strcpy(reinterpret_cast<char*>(l), t.c_str());
        *r = t.GetLength();
        return true;
    }
    case CB_GETLBTEXTLEN: {
        // Measured on the converted CString, the same form CB_GETLBTEXT copies, because its length
        // can differ from the QString's.
        int i = (int)(INT_PTR)w;
        *r = i < 0 || i >= combo->count() ? CB_ERR : (LRESULT)FromQString(combo->itemText(i)).GetLength();
        return true;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
        int start = (int)(INT_PTR)w;
        QString s = ToQString(TextArg(l));
        int n = combo->count();
        *r = CB_ERR;
        for (int k = 1; k <= n; ++k) {
            // The search begins after start, wraps round and tests start itself last. With 4
            // items, start 2 visits 3, 0, 1, 2, and start -1 visits 0, 1, 2, 3. An empty box skips
            // the loop, so the modulo never sees zero.
            int i = ((start < 0 ? -1 : start) + k) % n;
            QString item = combo->itemText(i);
            bool match = m == CB_FINDSTRINGEXACT ? item.compare(s, Qt::CaseInsensitive) == 0
                                                 : item.startsWith(s, Qt::CaseInsensitive);
            if (match) {
                *r = i;
                break;
            }
        }
        if (m == CB_SELECTSTRING && *r != CB_ERR) {
            QSignalBlocker quiet(combo);
            combo->setCurrentIndex((int)*r);
        }
        return true;
    }
    case CB_SETITEMDATA:
        if ((int)w < 0 || (int)w >= combo->count()) {
            *r = CB_ERR;
            return true;
        }
        combo->setItemData((int)w, QVariant::fromValue<qulonglong>((qulonglong)l));
        return true;
    // An item that was never given data reads as 0. Stored data of -1 looks the same as CB_ERR.
    case CB_GETITEMDATA:
        if ((int)w < 0 || (int)w >= combo->count()) {
            *r = CB_ERR;
            return true;
        }
        *r = (LRESULT)combo->itemData((int)w).value<qulonglong>();
        return true;
    case CB_GETDROPPEDCONTROLRECT: {
        CRect rc;
        impl->wnd->GetWindowRect(&rc);
        // The rectangle is at least as high as the box: top 100, box height 24 and droppedHeight
        // 200 give bottom 300, while droppedHeight 0 gives 124.
        rc.bottom = rc.top + std::max(impl->droppedHeight, rc.Height());
        *reinterpret_cast<RECT*>(l) = rc;
        *r = TRUE;
        return true;
    }
    // Goes through the ComboWidget overrides, so opening or closing by message notifies the parent
    // too.
    case CB_SHOWDROPDOWN:
        if (w)
            combo->showPopup();
        else
            combo->hidePopup();
        return true;
    case CB_GETDROPPEDSTATE:
        *r = combo->view() && combo->view()->isVisible();
        return true;
    case CB_LIMITTEXT:
        impl->textLimit = (int)w;
        // Zero means no limit of the program's own and restores 32767, the default of QLineEdit.
        if (combo->lineEdit())
            combo->lineEdit()->setMaxLength(w ? (int)w : 32767);
        *r = TRUE;
        return true;
    case CB_SETEDITSEL:
        if (QLineEdit* e = combo->lineEdit()) {
            // The halves are signed: start -1 removes the selection, end -1 means the end of the
            // text. Qt wants a length, so 1 to 3 becomes setSelection(1, 2).
            int a = (short)LOWORD(l), b = (short)HIWORD(l);
            int len = (int)e->text().size();
            if (a < 0)
                e->deselect();
            else
                e->setSelection(a, (b < 0 ? len : std::min(b, len)) - a);
        }
        *r = TRUE;
        return true;
    case CB_GETEDITSEL: {
        int a = 0, b = 0;
        if (QLineEdit* e = combo->lineEdit()) {
            a = e->hasSelectedText() ? e->selectionStart() : e->cursorPosition();
            b = e->hasSelectedText() ? a + (int)e->selectedText().size() : a;
        }
        *r = MAKELONG(a, b);
        return true;
    }
    default:
        return false;
    }
}

} // namespace

// Answers true once per noted key: a match clears the note, so the next Enter or Escape reaches
// the dialog. The message must be a key press of the same key, aimed at the same box.
bool TakeListClosingKey(const MSG* msg) {
    ListKey& k = PendingListKey();
    if (msg->message != WM_KEYDOWN || !k.combo || (UINT)msg->wParam != k.vk)
        return false;
    WndImpl* impl = ImplOfWidget(k.combo);
    if (!impl || impl->handle != msg->hwnd)
        return false;
    k = {};
    return true;
}

const ControlFamily& ComboFamily() {
    // The slots are positional. The empty second one is where the up-down control puts its step
    // for a finished window.
    static const ControlFamily f{Create, nullptr, GetText, SetText, DefProc, Focus};
    return f;
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ComboBox", nullptr, style, rect, parent, id);
}
int CComboBox::AddString(LPCTSTR text) {
    return (int)SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
int CComboBox::InsertString(int index, LPCTSTR text) {
    // The cast through INT_PTR keeps -1 negative at full width; DefProc narrows it back to int.
    return (int)SendMessage(CB_INSERTSTRING, (WPARAM)(INT_PTR)index, reinterpret_cast<LPARAM>(text));
}
int CComboBox::DeleteString(UINT index) {
    return (int)SendMessage(CB_DELETESTRING, index);
}
void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}
// SendMessage is not const, hence the cast here and in the other getters; the messages they send
// just read the box.
int CComboBox::GetCount() const {
    return (int)const_cast<CComboBox*>(this)->SendMessage(CB_GETCOUNT);
}
int CComboBox::GetCurSel() const {
    return (int)const_cast<CComboBox*>(this)->SendMessage(CB_GETCURSEL);
}
int CComboBox::SetCurSel(int index) {
    return (int)SendMessage(CB_SETCURSEL, (WPARAM)(INT_PTR)index);
}
int CComboBox::GetLBText(int index, CString& text) const {
    // The length is asked first, both to size the buffer and to catch a bad index, which leaves
    // the text empty.
    int n = GetLBTextLen(index);
    if (n < 0) {
        text.Empty();
        return CB_ERR;
    }
    char* buf = text.GetBuffer(n + 1);
    const_cast<CComboBox*>(this)->SendMessage(CB_GETLBTEXT, (WPARAM)(INT_PTR)index,
                                              reinterpret_cast<LPARAM>(buf));
    text.ReleaseBuffer(n);
    return n;
}
int CComboBox::GetLBTextLen(int index) const {
    return (int)const_cast<CComboBox*>(this)->SendMessage(CB_GETLBTEXTLEN, (WPARAM)(INT_PTR)index);
}
int CComboBox::FindString(int startAfter, LPCTSTR text) const {
    return (int)const_cast<CComboBox*>(this)->SendMessage(CB_FINDSTRING, (WPARAM)(INT_PTR)startAfter,
                                                          reinterpret_cast<LPARAM>(text));
}
int CComboBox::FindStringExact(int startAfter, LPCTSTR text) const {
    return (int)const_cast<CComboBox*>(this)->SendMessage(CB_FINDSTRINGEXACT, (WPARAM)(INT_PTR)startAfter,
                                                          reinterpret_cast<LPARAM>(text));
}
int CComboBox::SelectString(int startAfter, LPCTSTR text) {
    return (int)SendMessage(CB_SELECTSTRING, (WPARAM)(INT_PTR)startAfter, reinterpret_cast<LPARAM>(text));
}
int CComboBox::SetItemData(int index, DWORD_PTR data) {
    return (int)SendMessage(CB_SETITEMDATA, (WPARAM)(INT_PTR)index, (LPARAM)data);
}
DWORD_PTR CComboBox::GetItemData(int index) const {
    return (DWORD_PTR) const_cast<CComboBox*>(this)->SendMessage(CB_GETITEMDATA, (WPARAM)(INT_PTR)index);
}
void CComboBox::GetDroppedControlRect(LPRECT rect) const {
    const_cast<CComboBox*>(this)->SendMessage(CB_GETDROPPEDCONTROLRECT, 0, reinterpret_cast<LPARAM>(rect));
}
void CComboBox::ShowDropDown(BOOL show) {
    SendMessage(CB_SHOWDROPDOWN, show);
}
BOOL CComboBox::GetDroppedState() const {
    return (BOOL) const_cast<CComboBox*>(this)->SendMessage(CB_GETDROPPEDSTATE);
}
BOOL CComboBox::LimitText(int max) {
    return (BOOL)SendMessage(CB_LIMITTEXT, (WPARAM)max);
}
BOOL CComboBox::SetEditSel(int start, int end) {
    // Both ends travel as 16-bit halves; -1 becomes 0xFFFF and DefProc's short casts turn it back
    // into -1.
    return (BOOL)SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end));
}
DWORD CComboBox::GetEditSel() const {
    return (DWORD) const_cast<CComboBox*>(this)->SendMessage(CB_GETEDITSEL);
}
BOOL CComboBox::PreTranslateMessage(MSG* msg) {
    // Must come before the base class, where a dialog could take the same key as its OK or Cancel.
    if (TakeListClosingKey(msg))
        return TRUE;
    return CWnd::PreTranslateMessage(msg);
}
