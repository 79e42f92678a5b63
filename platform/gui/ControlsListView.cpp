// The list view in report form: rows of texts under column titles, selection changes told as
// LVN_ITEMCHANGED, column clicks as LVN_COLUMNCLICK and double clicks as NM_DBLCLK.
#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTreeWidget>
#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// A tree view used as a flat list. Qt holds the live selection and focus, and told holds what the
// parent last heard. TellChanges sends the difference and brings told up to date, so told must
// stay in step with the rows by index whenever rows come or go.
class ListViewWidget : public WndWidget<QTreeWidget> {
public:
    using WndWidget<QTreeWidget>::WndWidget;
    // Each row's state bits as last told, so that every change is told once per row.
    std::vector<UINT> told;
    // While a click, a key or a message is at work its changes wait, so each row is told once.
    int hold = 0;
    // Runs on Qt's selection and focus signals. While hold is above zero it does nothing, because
    // whoever raised hold calls TellChanges once it is done.
    void Changed() {
        if (!hold)
            TellChanges();
    }

    // Builds the state from Qt afresh on each call and knows just two bits, selected and focused.
    // A row that does not exist gives 0.
    UINT StateOf(int row) const {
        QTreeWidgetItem* it = topLevelItem(row);
        if (!it)
            return 0;
        UINT s = it->isSelected() ? LVIS_SELECTED : 0;
        if (currentItem() == it)
            s |= LVIS_FOCUSED;
        return s;
    }
    // Compares each row's live state with told and sends one LVN_ITEMCHANGED per row that differs.
    // When the selection and focus move from row 1 to row 3, row 1 is told with both bits in
    // uOldState and none in uNewState, then row 3 the other way round.
    void TellChanges() {
        int n = topLevelItemCount();
        // Rows that have no entry yet start as neither selected nor focused.
        told.resize((size_t)n, 0);
        for (int i = 0; i < n; ++i) {
            UINT now = StateOf(i);
            if (now == told[(size_t)i])
                continue;
            UINT old = told[(size_t)i];
            // Stored before the parent is told: its handler may change the selection and enter
            // TellChanges again, and the inner pass must find this row already settled.
            told[(size_t)i] = now;
            NMLISTVIEW nm{};
            nm.iItem = i;
            nm.uNewState = now;
            nm.uOldState = old;
            nm.uChanged = LVIF_STATE;
            // The row's own data lies under Qt::UserRole in column 0, where LVM_INSERTITEM and
            // LVM_SETITEM put it.
            nm.lParam = (LPARAM)topLevelItem(i)->data(0, Qt::UserRole).value<qulonglong>();
            // The parent's handler may destroy this control, so no member may be touched after the
            // call until the guard has been checked.
            QPointer<QWidget> guard(this);
            if (impl)
                NotifyParentNm(impl, LVN_ITEMCHANGED, &nm.hdr);
            if (!guard || !impl)
                return;
            // The handler may also have added or removed rows, so the loop's end and the size of
            // told are taken anew.
            n = topLevelItemCount();
            told.resize((size_t)n, 0);
        }
    }

protected:
    // One press can raise both the selection and the current item signal. Held folds them into one
    // pass, so a row that gains both bits is told once.
    void mousePressEvent(QMouseEvent* e) override {
        Held([&] { QTreeWidget::mousePressEvent(e); });
    }
    void keyPressEvent(QKeyEvent* e) override {
        Held([&] { QTreeWidget::keyPressEvent(e); });
    }
    // Runs f with hold raised, then tells what has changed. The guard is needed because f may lead
    // to the widget's destruction, and hold would go with it. TellChanges comes last, as its
    // handlers may destroy the widget too.
    template <class F> void Held(F f) {
        QPointer<QWidget> guard(this);
        ++hold;
        f();
        if (!guard)
            return;
        --hold;
        TellChanges();
    }
    // Qt handles the event first, so the row is already selected when the parent hears of the
    // double click. A click below the last row is told as well, with iItem -1.
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        QTreeWidget::mouseDoubleClickEvent(e);
        if (!impl || e->button() != Qt::LeftButton)
            return;
        QPoint p = e->position().toPoint();
        QTreeWidgetItem* it = itemAt(p);
        NMLISTVIEW nm{};
        nm.iItem = it ? indexOfTopLevelItem(it) : -1;
        nm.iSubItem = columnAt(p.x());
        nm.ptAction = {p.x(), p.y()};
        NotifyParentNm(impl, NM_DBLCLK, &nm.hdr);
    }
};

// The cast holds because Create below makes the widget of this family as a ListViewWidget.
ListViewWidget* View(WndImpl* impl) {
    return static_cast<ListViewWidget*>(impl->widget);
}

// Turns the window's style bits into Qt settings. The bits are read here once, while the widget is
// being made.
QWidget* Create(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    auto* v = new ListViewWidget(parent);
    // A QTreeWidget starts with one column. It is taken away so that the first LVM_INSERTCOLUMN
    // makes column 0.
    v->setColumnCount(0);
    v->setRootIsDecorated(false);
    v->setItemsExpandable(false);
    // Spares Qt from measuring every row, which matters in long lists.
    v->setUniformRowHeights(true);
    v->setAllColumnsShowFocus(true);
    v->setFocusPolicy(focus);
    v->setEditTriggers(QAbstractItemView::NoEditTriggers);
    v->setSelectionBehavior(QAbstractItemView::SelectRows);
    v->setSelectionMode((impl->style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection
                                                      : QAbstractItemView::ExtendedSelection);
    v->setFrameShape((impl->style & WS_BORDER) || (impl->exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel
                                                                                     : QFrame::NoFrame);
    v->header()->setStretchLastSection(false);
    v->header()->setSectionsMovable(false);
    v->header()->setHidden((impl->style & LVS_NOCOLUMNHEADER) != 0);
    v->header()->setSectionsClickable(!(impl->style & LVS_NOSORTHEADER));
    v->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Both signals are needed, since the focus can move without the selection and the selection
    // can change without the focus. When both fire for one change, the second finds nothing left
    // to tell.
    QObject::connect(v, &QTreeWidget::itemSelectionChanged, v, [v] { v->Changed(); });
    QObject::connect(v, &QTreeWidget::currentItemChanged, v, [v] { v->Changed(); });
    // A column click belongs to no row, so iItem is -1 and iSubItem carries the column.
    QObject::connect(v->header(), &QHeaderView::sectionClicked, v, [v](int col) {
        if (!v->impl)
            return;
        NMLISTVIEW nm{};
        nm.iItem = -1;
        nm.iSubItem = col;
        NotifyParentNm(v->impl, LVN_COLUMNCLICK, &nm.hdr);
    });
    return v;
}

// Copies at most max - 1 chars and a closing zero, and puts the number copied, without the zero,
// in *r. With max 4, "Hello" becomes "Hel" and *r is 3.
void CopyOut(const QString& s, LPSTR buf, int max, LRESULT* r) {
    CString t = FromQString(s);
    // Without a buffer or room nothing is written, not even the closing zero.
    if (!buf || max <= 0) {
        *r = 0;
        return;
    }
    int len = std::min(max - 1, t.GetLength());
    memcpy(buf, t.c_str(), (size_t)len);
    buf[len] = 0;
    *r = len;
}

// Changes only the bits named in mask. Clearing the focus works only on the row that has it, so
// another row's focus is left alone.
void SetState(ListViewWidget* v, int row, UINT state, UINT mask) {
    QTreeWidgetItem* it = v->topLevelItem(row);
    if (!it)
        return;
    // Setting the selection and the focus would each signal a change. With hold raised they wait
    // for the single TellChanges at the end.
    ++v->hold;
    if (mask & LVIS_SELECTED)
        it->setSelected((state & LVIS_SELECTED) != 0);
    if (mask & LVIS_FOCUSED) {
        // NoUpdate moves the focus alone; without it setCurrentItem would change the selection as
        // well.
        if (state & LVIS_FOCUSED)
            v->setCurrentItem(it, 0, QItemSelectionModel::NoUpdate);
        else if (v->currentItem() == it)
            v->setCurrentItem(nullptr, 0, QItemSelectionModel::NoUpdate);
    }
    --v->hold;
    v->TellChanges();
}

// Answers the LVM_ messages: true means handled with the answer in *r, false leaves the message to
// the caller. For many messages w is the row or column, read as signed so that -1 survives the
// trip.
bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    ListViewWidget* v = View(impl);
    int n = v->topLevelItemCount();
    int i = (int)(INT_PTR)w;
    switch (m) {
    case LVM_INSERTCOLUMN: {
        auto* c = reinterpret_cast<LVCOLUMN*>(l);
        int cols = v->columnCount();
        if (!c || i < 0) {
            *r = -1;
            return true;
        }
        // An index past the end appends the column.
        int at = std::min(i, cols);
        QTreeWidgetItem* head = v->headerItem();
        // Qt adds the new section at the right end, so the widths are saved here and laid out
        // again below. Widths 50, 60, 70 with a column of 40 put in at 1 become 50, 40, 60, 70.
        std::vector<int> widths;
        for (int k = 0; k < cols; ++k)
            widths.push_back(v->header()->sectionSize(k));
        v->setColumnCount(cols + 1);
        // The rows' texts and the titles right of the new column move one column on.
        for (int k = cols; k > at; --k) {
            // The loop goes from right to left, so each title and text is copied on before its
            // place is overwritten. The row's data under Qt::UserRole stays in column 0.
            head->setText(k, head->text(k - 1));
            head->setTextAlignment(k, Qt::Alignment(head->textAlignment(k - 1)));
            for (int row = 0; row < n; ++row)
                v->topLevelItem(row)->setText(k, v->topLevelItem(row)->text(k - 1));
        }
        // After the shift the new column still holds its right neighbour's old texts, so they are
        // emptied.
        for (int row = 0; row < n; ++row)
            v->topLevelItem(row)->setText(at, QString());
        head->setText(at, (c->mask & LVCF_TEXT) && c->pszText ? ToQString(c->pszText) : QString());
        int fmt = (c->mask & LVCF_FMT) ? c->fmt : LVCFMT_LEFT;
        Qt::Alignment a = fmt == LVCFMT_RIGHT    ? Qt::AlignRight
                          : fmt == LVCFMT_CENTER ? Qt::AlignHCenter
                                                 : Qt::AlignLeft;
        head->setTextAlignment(at, a | Qt::AlignVCenter);
        // A column without a width, or with a negative one, gets 100.
        widths.insert(widths.begin() + at, (c->mask & LVCF_WIDTH) && c->cx >= 0 ? c->cx : 100);
        for (int k = 0; k <= cols; ++k)
            v->header()->resizeSection(k, widths[(size_t)k]);
        *r = at;
        return true;
    }
    case LVM_GETCOLUMNWIDTH:
        *r = i >= 0 && i < v->columnCount() ? v->header()->sectionSize(i) : 0;
        return true;
    case LVM_SETCOLUMNWIDTH:
        if (i < 0 || i >= v->columnCount()) {
            *r = FALSE;
            return true;
        }
        // The width is the low word of l read as a signed short; negative values become 0.
        v->header()->resizeSection(i, std::max(0, (int)(short)LOWORD(l)));
        *r = TRUE;
        return true;
    case LVM_GETITEMCOUNT:
        *r = n;
        return true;
    case LVM_INSERTITEM: {
        auto* item = reinterpret_cast<LVITEM*>(l);
        // Only whole rows can be inserted, so a sub-item other than 0 is refused with -1.
        if (!item || item->iItem < 0 || item->iSubItem != 0) {
            *r = -1;
            return true;
        }
        // An index past the end appends: row 10 in a list of three rows becomes row 3, and 3 is
        // the answer.
        int at = std::min(item->iItem, n);
        auto* row = new QTreeWidgetItem;
        if ((item->mask & LVIF_TEXT) && item->pszText)
            row->setText(0, ToQString(item->pszText));
        if (item->mask & LVIF_PARAM)
            row->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>((qulonglong)item->lParam));
        {
            // The view's signals are blocked until told has its new entry. Otherwise Changed could
            // compare rows with the states of their neighbours.
            QSignalBlocker quiet(v);
            v->insertTopLevelItem(at, row);
            // Keeps the later rows' states beside their rows: {2, 0} with a row put in at 0
            // becomes {0, 2, 0}. If told is shorter than at, TellChanges fills it up later.
            if (v->told.size() >= (size_t)at)
                v->told.insert(v->told.begin() + at, 0);
        }
        // Done after the block has ended and the row has its entry, so the first state is told
        // like any other change.
        if (item->mask & LVIF_STATE)
            SetState(v, at, item->state, item->stateMask);
        *r = at;
        return true;
    }
    case LVM_DELETEITEM:
        if (i < 0 || i >= n) {
            *r = FALSE;
            return true;
        }
        {
            // Blocked for the same reason as in LVM_INSERTITEM. If Qt moves the focus to another
            // row during the removal, the next TellChanges reports it.
            QSignalBlocker quiet(v);
            // takeTopLevelItem hands the item over to the caller, who must delete it.
            delete v->takeTopLevelItem(i);
            if ((size_t)i < v->told.size())
                v->told.erase(v->told.begin() + i);
        }
        *r = TRUE;
        return true;
    case LVM_DELETEALLITEMS: {
        QSignalBlocker quiet(v);
        // Removes the rows but leaves the columns and their titles.
        v->clear();
        v->told.clear();
        *r = TRUE;
        return true;
    }
    case LVM_SETITEMTEXT:
    case LVM_GETITEMTEXT: {
        auto* item = reinterpret_cast<LVITEM*>(l);
        // Sub-item 0 is accepted even while the list has no columns.
        if (!item || i < 0 || i >= n || item->iSubItem < 0 ||
            item->iSubItem >= std::max(1, v->columnCount())) {
            *r = m == LVM_SETITEMTEXT ? FALSE : 0;
            return true;
        }
        QTreeWidgetItem* row = v->topLevelItem(i);
        if (m == LVM_SETITEMTEXT) {
            row->setText(item->iSubItem, ToQString(item->pszText ? item->pszText : ""));
            *r = TRUE;
        } else {
            CopyOut(row->text(item->iSubItem), item->pszText, item->cchTextMax, r);
        }
        return true;
    }
    case LVM_SETITEM:
    case LVM_GETITEM: {
        auto* item = reinterpret_cast<LVITEM*>(l);
        // Here the row comes from the structure's iItem, not from w as in the item text messages.
        if (!item || item->iItem < 0 || item->iItem >= n) {
            *r = FALSE;
            return true;
        }
        QTreeWidgetItem* row = v->topLevelItem(item->iItem);
        int col = item->iSubItem;
        if (m == LVM_SETITEM) {
            if ((item->mask & LVIF_TEXT) && col >= 0)
                row->setText(col, ToQString(item->pszText ? item->pszText : ""));
            if (item->mask & LVIF_PARAM)
                row->setData(0, Qt::UserRole, QVariant::fromValue<qulonglong>((qulonglong)item->lParam));
            if (item->mask & LVIF_STATE)
                SetState(v, item->iItem, item->state, item->stateMask);
        } else {
            if ((item->mask & LVIF_TEXT) && col >= 0) {
                // LVM_GETITEM answers TRUE or FALSE, so the length CopyOut reports is dropped.
                LRESULT ignored;
                CopyOut(row->text(col), item->pszText, item->cchTextMax, &ignored);
            }
            if (item->mask & LVIF_PARAM)
                item->lParam = (LPARAM)row->data(0, Qt::UserRole).value<qulonglong>();
            if (item->mask & LVIF_STATE)
                item->state = v->StateOf(item->iItem) & item->stateMask;
        }
        *r = TRUE;
        return true;
    }
    case LVM_SETITEMSTATE: {
        auto* item = reinterpret_cast<LVITEM*>(l);
        if (!item || i >= n) {
            *r = FALSE;
            return true;
        }
        // The program's changes are told too, as the user's are.
        if (i < 0)
            for (int row = 0; row < n; ++row)
                SetState(v, row, item->state, item->stateMask);
        else
            SetState(v, i, item->state, item->stateMask);
        *r = TRUE;
        return true;
    }
    case LVM_GETITEMSTATE:
        *r = i >= 0 && i < n ? (LRESULT)(v->StateOf(i) & (UINT)l) : 0;
        return true;
    // Looks for the next row after i that has all the flags asked for, or answers -1. With i = -1
    // the search starts at row 0, and with neither flag the next row matches at once.
    case LVM_GETNEXTITEM: {
        UINT flags = (UINT)l & (LVNI_SELECTED | LVNI_FOCUSED);
        *r = -1;
        for (int row = std::max(0, i + 1); row < n; ++row) {
            UINT s = v->StateOf(row);
            if ((s & flags) == flags) {
                *r = row;
                break;
            }
        }
        return true;
    }
    case LVM_GETSELECTEDCOUNT:
        *r = (LRESULT)v->selectedItems().size();
        return true;
    default:
        return false;
    }
}

} // namespace

// The table is built at the first call and lives on, so the reference stays valid.
const ControlFamily& ListViewFamily() {
    static const ControlFamily f{Create, nullptr, nullptr, nullptr, DefProc, nullptr};
    return f;
}

BOOL CListCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("SysListView32", nullptr, style, rect, parent, id);
}
int CListCtrl::InsertColumn(int col, LPCTSTR heading, int format, int width, int subItem) {
    LVCOLUMN c{};
    c.mask = LVCF_TEXT | LVCF_FMT;
    c.pszText = const_cast<LPSTR>(heading);
    c.fmt = format;
    // With a negative width the mask bit stays out, and the list uses its default of 100.
    if (width >= 0) {
        c.mask |= LVCF_WIDTH;
        c.cx = width;
    }
    if (subItem >= 0) {
        c.mask |= LVCF_SUBITEM;
        c.iSubItem = subItem;
    }
    return (int)SendMessage(LVM_INSERTCOLUMN, (WPARAM)(INT_PTR)col, reinterpret_cast<LPARAM>(&c));
}
int CListCtrl::GetColumnWidth(int col) const {
    return (int)const_cast<CListCtrl*>(this)->SendMessage(LVM_GETCOLUMNWIDTH, (WPARAM)(INT_PTR)col);
}
// The width travels in 16 bits, so 0 to 32767 arrive unchanged.
BOOL CListCtrl::SetColumnWidth(int col, int width) {
    return (BOOL)SendMessage(LVM_SETCOLUMNWIDTH, (WPARAM)(INT_PTR)col, MAKELPARAM(width, 0));
}
int CListCtrl::GetItemCount() const {
    return (int)const_cast<CListCtrl*>(this)->SendMessage(LVM_GETITEMCOUNT);
}
int CListCtrl::InsertItem(int item, LPCTSTR text) {
    LVITEM it{};
    it.mask = LVIF_TEXT;
    it.iItem = item;
    it.pszText = const_cast<LPSTR>(text);
    return (int)SendMessage(LVM_INSERTITEM, 0, reinterpret_cast<LPARAM>(&it));
}
BOOL CListCtrl::DeleteItem(int item) {
    return (BOOL)SendMessage(LVM_DELETEITEM, (WPARAM)(INT_PTR)item);
}
BOOL CListCtrl::DeleteAllItems() {
    return (BOOL)SendMessage(LVM_DELETEALLITEMS);
}
BOOL CListCtrl::SetItemText(int item, int subItem, LPCTSTR text) {
    LVITEM it{};
    it.iSubItem = subItem;
    it.pszText = const_cast<LPSTR>(text);
    return (BOOL)SendMessage(LVM_SETITEMTEXT, (WPARAM)(INT_PTR)item, reinterpret_cast<LPARAM>(&it));
}
CString CListCtrl::GetItemText(int item, int subItem) const {
    // Grows the buffer until the text fits.
    for (int size = 256;; size *= 4) {
        CString out;
        LVITEM it{};
        it.iSubItem = subItem;
        it.pszText = out.GetBuffer(size);
        it.cchTextMax = size;
        // For a row or column that does not exist the answer is 0, which ends the loop with an
        // empty string.
        int n = (int)const_cast<CListCtrl*>(this)->SendMessage(LVM_GETITEMTEXT, (WPARAM)(INT_PTR)item,
                                                               reinterpret_cast<LPARAM>(&it));
        out.ReleaseBuffer(n);
        // An answer of size - 1 may mean the text was cut, so the next round takes four times the
        // room. A text of 300 chars fills the first buffer with 255 and comes back whole from the
        // second, of 1024. The second test ends the growth for huge texts.
        if (n < size - 1 || size > (1 << 20))
            return out;
    }
}
BOOL CListCtrl::SetItemData(int item, DWORD_PTR data) {
    LVITEM it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    it.lParam = (LPARAM)data;
    return (BOOL)SendMessage(LVM_SETITEM, 0, reinterpret_cast<LPARAM>(&it));
}
// lParam starts at 0 and stays so when the row does not exist, so a 0 can mean either no data or
// no row.
DWORD_PTR CListCtrl::GetItemData(int item) const {
    LVITEM it{};
    it.mask = LVIF_PARAM;
    it.iItem = item;
    const_cast<CListCtrl*>(this)->SendMessage(LVM_GETITEM, 0, reinterpret_cast<LPARAM>(&it));
    return (DWORD_PTR)it.lParam;
}
// An item of -1 applies the change to every row.
BOOL CListCtrl::SetItemState(int item, UINT state, UINT mask) {
    LVITEM it{};
    it.state = state;
    it.stateMask = mask;
    return (BOOL)SendMessage(LVM_SETITEMSTATE, (WPARAM)(INT_PTR)item, reinterpret_cast<LPARAM>(&it));
}
UINT CListCtrl::GetItemState(int item, UINT mask) const {
    return (UINT) const_cast<CListCtrl*>(this)->SendMessage(LVM_GETITEMSTATE, (WPARAM)(INT_PTR)item, mask);
}
int CListCtrl::GetNextItem(int item, int flags) const {
    return (int)const_cast<CListCtrl*>(this)->SendMessage(LVM_GETNEXTITEM, (WPARAM)(INT_PTR)item, flags);
}
UINT CListCtrl::GetSelectedCount() const {
    return (UINT) const_cast<CListCtrl*>(this)->SendMessage(LVM_GETSELECTEDCOUNT);
}
// A position is the selected row plus one, so that null ends the walk.
POSITION CListCtrl::GetFirstSelectedItemPosition() const {
    int first = GetNextItem(-1, LVNI_SELECTED);
    return first < 0 ? nullptr : reinterpret_cast<POSITION>((intptr_t)first + 1);
}
// Returns the row pos stands for and moves pos on to the next selected one. With rows 1 and 4
// selected, pos goes 2, 5, null while 1 and 4 are returned. pos must not be null on entry, and as
// it holds a row number, adding or deleting rows during the walk changes what it names.
int CListCtrl::GetNextSelectedItem(POSITION& pos) const {
    int row = (int)(reinterpret_cast<intptr_t>(pos) - 1);
    int next = GetNextItem(row, LVNI_SELECTED);
    pos = next < 0 ? nullptr : reinterpret_cast<POSITION>((intptr_t)next + 1);
    return row;
}
