// List boxes.
#include <QAbstractItemView>
#include <QListWidget>
#include <QMouseEvent>
#include <cstring>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// A single-selection list: a click on no item keeps the selection, a double click is reported.
class ListWidget : public WndWidget<QListWidget> {
public:
    using WndWidget<QListWidget>::WndWidget;

protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (!itemAt(e->position().toPoint())) {
            setFocus(Qt::MouseFocusReason);
            return;
        }
        QListWidget::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QListWidget::mouseDoubleClickEvent(e);
        if (impl && (impl->style & LBS_NOTIFY) && e->button() == Qt::LeftButton)
            GuiInternal::GuiInternal::NotifyParent(impl, LBN_DBLCLK);
    }
};

QWidget* Create(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    auto* l = new ListWidget(parent);
    l->setSelectionMode(QAbstractItemView::SingleSelection);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    l->setUniformItemSizes(true);
    l->setFocusPolicy(focus);
    l->setFrameShape((impl->style & WS_BORDER) || (impl->exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel
                                                                                     : QFrame::NoFrame);
    l->setVerticalScrollBarPolicy((impl->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
    l->setHorizontalScrollBarPolicy((impl->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
    // Only what the user does is told; the messages change the list quietly.
    QObject::connect(l, &QListWidget::itemSelectionChanged, l, [l] {
        if (l->impl && (l->impl->style & LBS_NOTIFY))
            GuiInternal::NotifyParent(l->impl, LBN_SELCHANGE);
    });
    return l;
}

void Focus(WndImpl* impl, bool gotFocus) {
    if (impl->style & LBS_NOTIFY)
        GuiInternal::NotifyParent(impl, gotFocus ? LBN_SETFOCUS : LBN_KILLFOCUS);
}

// The selected row, or -1.
int ListSelection(QListWidget* list) {
    QList<QListWidgetItem*> sel = list->selectedItems();
    return sel.isEmpty() ? -1 : list->row(sel.first());
}

bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    auto* list = static_cast<QListWidget*>(impl->widget);
    int n = list->count();
    int i = (int)(INT_PTR)w;
    switch (m) {
    case WM_SETTEXT:
        // A list box keeps its window text; it shows only its items.
        impl->text = TextArg(l);
        *r = TRUE;
        return true;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        QString s = ToQString(TextArg(l));
        int at = n;
        if (m == LB_INSERTSTRING) {
            if (i > n) {
                *r = LB_ERR;
                return true;
            }
            if (i >= 0)
                at = i;
        } else if (impl->style & LBS_SORT) {
            at = 0;
            while (at < n && QString::compare(list->item(at)->text(), s, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        QSignalBlocker quiet(list);
        list->insertItem(at, s);
        *r = at;
        return true;
    }
    case LB_DELETESTRING:
        if (i < 0 || i >= n) {
            *r = LB_ERR;
            return true;
        }
        {
            QSignalBlocker quiet(list);
            bool selected = ListSelection(list) == i;
            delete list->takeItem(i);
            // The selection does not move on to a neighbour.
            if (selected) {
                list->clearSelection();
                list->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
            }
        }
        *r = list->count();
        return true;
    case LB_RESETCONTENT: {
        QSignalBlocker quiet(list);
        list->clear();
        return true;
    }
    case LB_GETCOUNT:
        *r = n;
        return true;
    case LB_GETCURSEL:
        *r = ListSelection(list);
        return true;
    case LB_SETCURSEL: {
        QSignalBlocker quiet(list);
        if (i < 0 || i >= n) {
            list->clearSelection();
            list->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
            *r = LB_ERR;
        } else {
            list->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            list->scrollToItem(list->item(i));
            *r = i;
        }
        return true;
    }
    case LB_GETTEXT:
    case LB_GETTEXTLEN: {
        if (i < 0 || i >= n) {
            *r = LB_ERR;
            return true;
        }
        CString t = FromQString(list->item(i)->text());
        if (m == LB_GETTEXT && l)
            memcpy(reinterpret_cast<char*>(l), t.c_str(), (size_t)t.GetLength() + 1);
        *r = t.GetLength();
        return true;
    }
    case LB_FINDSTRING:
    case LB_FINDSTRINGEXACT:
    case LB_SELECTSTRING: {
        QString s = ToQString(TextArg(l));
        *r = LB_ERR;
        int start = i < 0 || i >= n ? -1 : i;
        for (int k = 1; k <= n; ++k) {
            int at = (start + k) % n;
            QString item = list->item(at)->text();
            bool match = m == LB_FINDSTRINGEXACT ? item.compare(s, Qt::CaseInsensitive) == 0
                                                 : item.startsWith(s, Qt::CaseInsensitive);
            if (match) {
                *r = at;
                break;
            }
        }
        if (m == LB_SELECTSTRING && *r != LB_ERR) {
            QSignalBlocker quiet(list);
            list->setCurrentRow((int)*r, QItemSelectionModel::ClearAndSelect);
        }
        return true;
    }
    case LB_SETITEMDATA:
        if (i < 0 || i >= n) {
            *r = LB_ERR;
            return true;
        }
        list->item(i)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>((qulonglong)l));
        return true;
    case LB_GETITEMDATA:
        *r = i < 0 || i >= n ? LB_ERR : (LRESULT)list->item(i)->data(Qt::UserRole).value<qulonglong>();
        return true;
    case LB_GETITEMRECT: {
        if (i < 0 || i >= n || !l) {
            *r = LB_ERR;
            return true;
        }
        QRect box = list->visualItemRect(list->item(i));
        box.moveTopLeft(list->viewport()->mapTo(list, box.topLeft()));
        *reinterpret_cast<RECT*>(l) = {box.left(), box.top(), box.left() + box.width(),
                                       box.top() + box.height()};
        return true;
    }
    case LB_GETTOPINDEX: {
        QListWidgetItem* top = list->itemAt(1, 1);
        *r = top ? list->row(top) : 0;
        return true;
    }
    case LB_SETTOPINDEX:
        if (i < 0 || i >= n) {
            *r = LB_ERR;
            return true;
        }
        list->scrollToItem(list->item(i), QAbstractItemView::PositionAtTop);
        return true;
    default:
        return false;
    }
}

} // namespace

const ControlFamily& ListBoxFamily() {
    static const ControlFamily f{Create, nullptr, nullptr, nullptr, DefProc, Focus};
    return f;
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ListBox", nullptr, style, rect, parent, id);
}
int CListBox::AddString(LPCTSTR text) {
    return (int)SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
int CListBox::InsertString(int index, LPCTSTR text) {
    return (int)SendMessage(LB_INSERTSTRING, (WPARAM)(INT_PTR)index, reinterpret_cast<LPARAM>(text));
}
int CListBox::DeleteString(UINT index) {
    return (int)SendMessage(LB_DELETESTRING, index);
}
void CListBox::ResetContent() {
    SendMessage(LB_RESETCONTENT);
}
int CListBox::GetCount() const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETCOUNT);
}
int CListBox::GetCurSel() const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETCURSEL);
}
int CListBox::SetCurSel(int index) {
    return (int)SendMessage(LB_SETCURSEL, (WPARAM)(INT_PTR)index);
}
int CListBox::GetText(int index, LPTSTR buffer) const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETTEXT, (WPARAM)(INT_PTR)index,
                                                         reinterpret_cast<LPARAM>(buffer));
}
void CListBox::GetText(int index, CString& text) const {
    int n = GetTextLen(index);
    if (n < 0) {
        text.Empty();
        return;
    }
    char* buf = text.GetBuffer(n + 1);
    GetText(index, buf);
    text.ReleaseBuffer(n);
}
int CListBox::GetTextLen(int index) const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETTEXTLEN, (WPARAM)(INT_PTR)index);
}
int CListBox::FindString(int startAfter, LPCTSTR text) const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_FINDSTRING, (WPARAM)(INT_PTR)startAfter,
                                                         reinterpret_cast<LPARAM>(text));
}
int CListBox::FindStringExact(int startAfter, LPCTSTR text) const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_FINDSTRINGEXACT, (WPARAM)(INT_PTR)startAfter,
                                                         reinterpret_cast<LPARAM>(text));
}
int CListBox::SelectString(int startAfter, LPCTSTR text) {
    return (int)SendMessage(LB_SELECTSTRING, (WPARAM)(INT_PTR)startAfter, reinterpret_cast<LPARAM>(text));
}
int CListBox::SetItemData(int index, DWORD_PTR data) {
    return (int)SendMessage(LB_SETITEMDATA, (WPARAM)(INT_PTR)index, (LPARAM)data);
}
DWORD_PTR CListBox::GetItemData(int index) const {
    return (DWORD_PTR) const_cast<CListBox*>(this)->SendMessage(LB_GETITEMDATA, (WPARAM)(INT_PTR)index);
}
int CListBox::GetItemRect(int index, LPRECT rect) const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETITEMRECT, (WPARAM)(INT_PTR)index,
                                                         reinterpret_cast<LPARAM>(rect));
}
int CListBox::GetTopIndex() const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETTOPINDEX);
}
int CListBox::SetTopIndex(int index) {
    return (int)SendMessage(LB_SETTOPINDEX, (WPARAM)(INT_PTR)index);
}
