// List boxes: single and multiple selection, tab stops, a horizontal extent, and the check
// list box's check boxes.
#include <QAbstractItemView>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QStyledItemDelegate>
#include <cstring>
#include <vector>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// A list: a click on no item keeps the selection, a double click is reported.
class ListWidget : public WndWidget<QListWidget> {
public:
    using WndWidget<QListWidget>::WndWidget;
    // Measured in pixels although LB_SETTABSTOPS gets dialog units. With two or more stops
    // NextStop takes the first one beyond x, so they must be in rising order.
    std::vector<int> tabStops; // pixels from the text's start; empty: every 32 dialog units
    // A minimum line width, applied in TabDelegate::sizeHint; 0 leaves the text's own width.
    int extent = 0;            // the width the program says its lines need
    // Turned on by the first LB_LAYER_SETCHECK. From then on new lines get a box too, and check
    // changes are told to the parent.
    bool checkBoxes = false;

    // The next tab stop right of x.
    int NextStop(int x) const {
        // Dialog units to pixels as the dialogs scale them: 4 units are 6 pixels.
        auto px = [](int du) { return du * 6 / 4; };
        // Several stops are absolute positions; past the last one, tabs go on in steps of 8 dialog
        // units, 12 pixels.
        if (tabStops.size() > 1) {
            for (int stop : tabStops)
                if (stop > x)
                    return stop;
            return x + px(8);
        }
        // A single stop repeats at equal distances, and no stops means every 48 pixels. The result
        // is strictly right of x: with 48, x = 20 gives 48 and x = 48 gives 96. The minimum of 1
        // prevents a division by zero.
        int each = std::max(1, tabStops.empty() ? px(32) : tabStops[0]);
        return (x / each + 1) * each;
    }
    void ShowChecks(QListWidgetItem* it) {
        it->setFlags(it->flags() | Qt::ItemIsUserCheckable);
        // The view draws a box only for a line that has a check state, so one is given here; a
        // line that already has one keeps it. Setting it raises itemChanged, so callers block the
        // list's signals first.
        if (it->data(Qt::CheckStateRole).isNull())
            it->setCheckState(Qt::Unchecked);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // The base class would clear the selection on a press over empty space, so only the focus
        // is taken there.
        if (!itemAt(e->position().toPoint())) {
            setFocus(Qt::MouseFocusReason);
            return;
        }
        QListWidget::mousePressEvent(e);
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        // The base class handles the event first, so the parent finds the selection up to date
        // when it is told.
        QListWidget::mouseDoubleClickEvent(e);
        if (impl && (impl->style & LBS_NOTIFY) && e->button() == Qt::LeftButton)
            GuiInternal::NotifyParent(impl, LBN_DBLCLK);
    }
};

// Draws lines with their tabs at the list's stops, and gives every line the program's extent.
class TabDelegate : public QStyledItemDelegate {
public:
    // The list is the delegate's parent and deletes it, so the plain pointer back to the list does
    // not outlive it.
    TabDelegate(ListWidget* list) : QStyledItemDelegate(list), m_list(list) {}
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        bool tabs = m_list->impl && (m_list->impl->style & LBS_USETABSTOPS);
        QString text = index.data(Qt::DisplayRole).toString();
        // Lines without tabs, and lists without LBS_USETABSTOPS, take the normal drawing; the rest
        // of the method is only for split lines.
        if (!tabs || !text.contains(QLatin1Char('\t'))) {
            QStyledItemDelegate::paint(p, option, index);
            return;
        }
        QStyleOptionViewItem opt = option;
        initStyleOption(&opt, index);
        // The style draws the line with its text removed, which gives the background, the
        // selection and any check box; the parts are then drawn over it.
        opt.text.clear();
        QStyle* style = m_list->style();
        style->drawControl(QStyle::CE_ItemViewItem, &opt, p, m_list);
        QRect r = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, m_list).adjusted(2, 0, -2, 0);
        p->save();
        p->setClipRect(r);
        p->setFont(opt.font);
        p->setPen(opt.palette.color(QPalette::Normal, (opt.state & QStyle::State_Selected)
                                                          ? QPalette::HighlightedText
                                                          : QPalette::Text));
        // x counts from the start of the text, as the tab stops do. With the default 48-pixel
        // stops, a first part 20 pixels wide puts the second at 48, and one 60 pixels wide puts it
        // at 96.
        int x = 0;
        const QStringList parts = text.split(QLatin1Char('\t'));
        for (int k = 0; k < parts.size(); ++k) {
            // Every part but the first follows a tab, so empty parts from tabs in a row still move
            // on one stop each.
            if (k > 0)
                x = m_list->NextStop(x);
            // The rectangle is made far wider than the line so that it does not limit a part; the
            // clip set above does the cutting.
            p->drawText(QRect(r.left() + x, r.top(), r.width() + 10000, r.height()),
                        Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine, parts[k]);
            x += opt.fontMetrics.horizontalAdvance(parts[k]);
        }
        p->restore();
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize s = QStyledItemDelegate::sizeHint(option, index);
        // Widening the hint to the program's extent is what lets the horizontal scroll bar reach
        // beyond the text's own width.
        return QSize(std::max(s.width(), m_list->extent), s.height());
    }

private:
    ListWidget* m_list;
};

QWidget* Create(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    auto* l = new ListWidget(parent);
    l->setItemDelegate(new TabDelegate(l));
    // LBS_EXTENDEDSEL wins when both multiple-selection styles are set.
    l->setSelectionMode((impl->style & LBS_EXTENDEDSEL)   ? QAbstractItemView::ExtendedSelection
                        : (impl->style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                          : QAbstractItemView::SingleSelection);
    l->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets the view take one line's size for all of them, which keeps long lists quick to lay out.
    l->setUniformItemSizes(true);
    l->setFocusPolicy(focus);
    l->setFrameShape((impl->style & WS_BORDER) || (impl->exStyle & WS_EX_CLIENTEDGE) ? QFrame::StyledPanel
                                                                                     : QFrame::NoFrame);
    // A scroll bar appears only if its style was given, and then only when the content needs it.
    l->setVerticalScrollBarPolicy((impl->style & WS_VSCROLL) ? Qt::ScrollBarAsNeeded
                                                             : Qt::ScrollBarAlwaysOff);
    l->setHorizontalScrollBarPolicy((impl->style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded
                                                               : Qt::ScrollBarAlwaysOff);
    // Only what the user does is told; the messages change the list quietly.
    QObject::connect(l, &QListWidget::itemSelectionChanged, l, [l] {
        // The handler has to look at impl and the style on each signal, since the connection
        // itself is made for every list.
        if (l->impl && (l->impl->style & LBS_NOTIFY))
            GuiInternal::NotifyParent(l->impl, LBN_SELCHANGE);
    });
    // A check box the user ticks (the program's own changes are quiet).
    QObject::connect(l, &QListWidget::itemChanged, l, [l] {
        // Depends on the check boxes being on and not on LBS_NOTIFY, unlike the selection and
        // focus notifications.
        if (l->impl && l->checkBoxes)
            GuiInternal::NotifyParent(l->impl, CLBN_CHKCHANGE);
    });
    return l;
}

void Focus(WndImpl* impl, bool gotFocus) {
    // Focus changes are told only to a parent that asked for notifications with LBS_NOTIFY.
    if (impl->style & LBS_NOTIFY)
        GuiInternal::NotifyParent(impl, gotFocus ? LBN_SETFOCUS : LBN_KILLFOCUS);
}

// The selected row, or -1.
int ListSelection(QListWidget* list) {
    // Reads the real selection and not the current row, because Qt can have a current row that is
    // not selected.
    QList<QListWidgetItem*> sel = list->selectedItems();
    return sel.isEmpty() ? -1 : list->row(sel.first());
}

// Splits the messages in two groups: LB_SETCURSEL is refused when this is true; LB_SETSEL,
// LB_GETSELCOUNT and LB_GETSELITEMS are refused when it is false.
bool Multiple(WndImpl* impl) {
    return (impl->style & (LBS_EXTENDEDSEL | LBS_MULTIPLESEL)) != 0;
}

// Answers the list's own messages; true means handled, with the answer in *r, and false passes the
// message on. Some cases, such as LB_RESETCONTENT, do not write *r, so the caller's starting value
// is then the answer.
bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    auto* list = static_cast<ListWidget*>(impl->widget);
    // Taken before the message acts, so after an insertion or deletion n is still the old count.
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
            // An index equal to the count appends and so does a negative one; only an index beyond
            // the count is refused.
            if (i > n) {
                *r = LB_ERR;
                return true;
            }
            if (i >= 0)
                at = i;
        } else if (impl->style & LBS_SORT) {
            // Only LB_ADDSTRING sorts. The scan ignores case and passes equal texts, so adding
            // "pear" to "apple", "Pear" gives index 2. It expects the lines to be in order
            // already; lines placed by LB_INSERTSTRING can break that order.
            at = 0;
            while (at < n && QString::compare(list->item(at)->text(), s, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        // Blocks the list's own signals, so the parent is not told of the program's change. The
        // view still updates, since it listens to the model, which is a separate object.
        QSignalBlocker quiet(list);
        list->insertItem(at, s);
        if (list->checkBoxes)
            list->ShowChecks(list->item(at));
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
            // Must be read before the line is taken out, because Qt may move the current row to a
            // neighbour at that point.
            bool selected = ListSelection(list) == i;
            // takeItem hands the item over to the caller, so it has to be deleted here.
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
        // A multiple-selection list answers with its focused row (0 when nothing is selected).
        if (Multiple(impl))
            *r = list->selectedItems().isEmpty() ? 0 : std::max(0, list->currentRow());
        else
            *r = ListSelection(list);
        return true;
    case LB_SETCURSEL: {
        if (Multiple(impl)) {
            *r = LB_ERR;
            return true;
        }
        QSignalBlocker quiet(list);
        // An index out of range, normally -1, is how the selection is removed. The answer is
        // LB_ERR even though the clearing took place.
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
        // The buffer must hold the text and its NUL; its size is not passed, so callers ask
        // LB_GETTEXTLEN first. The answer leaves the NUL out.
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
        // Any index out of range counts as -1, which makes the search begin at the first line.
        int start = i < 0 || i >= n ? -1 : i;
        for (int k = 1; k <= n; ++k) {
            // The search starts after the given line, wraps round and tries that line last: with 4
            // lines and start 1 the order is 2, 3, 0, 1; with start -1 it is 0, 1, 2, 3.
            int at = (start + k) % n;
            QString item = list->item(at)->text();
            // LB_FINDSTRINGEXACT compares the whole line, the other two only its beginning; all of
            // them ignore case.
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
        // Kept in the item's user role as a 64-bit number, wide enough for a pointer, so it moves
        // and goes away with the line. What a pointer refers to stays the caller's to free.
        list->item(i)->setData(Qt::UserRole, QVariant::fromValue<qulonglong>((qulonglong)l));
        return true;
    // A line whose data was never set answers 0. Data equal to LB_ERR cannot be told from a bad
    // index.
    case LB_GETITEMDATA:
        *r = i < 0 || i >= n ? LB_ERR : (LRESULT)list->item(i)->data(Qt::UserRole).value<qulonglong>();
        return true;
    case LB_GETITEMRECT: {
        if (i < 0 || i >= n || !l) {
            *r = LB_ERR;
            return true;
        }
        QRect box = list->visualItemRect(list->item(i));
        // The view gives the rectangle relative to its viewport; mapping it to the list adds the
        // frame's offset. A line scrolled out of sight gets a rectangle outside the visible area.
        box.moveTopLeft(list->viewport()->mapTo(list, box.topLeft()));
        *reinterpret_cast<RECT*>(l) = {box.left(), box.top(), box.left() + box.width(),
                                       box.top() + box.height()};
        return true;
    }
    case LB_GETTOPINDEX: {
        // Looks one pixel inside the viewport's corner; an empty list has no item there and
        // answers 0.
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
    case LB_SETSEL: {
        // The arguments are the other way round from the other messages here: l is the index and w
        // says whether to select.
        int at = (int)l;
        if (at >= n || at < -1) {
            *r = LB_ERR;
            return true;
        }
        if (!Multiple(impl)) {
            *r = LB_ERR;
            return true;
        }
        QSignalBlocker quiet(list);
        // With 5 lines, index 2 runs over k = 2 only, while index -1 runs from 0 to 4 and so
        // selects or clears them all.
        for (int k = at < 0 ? 0 : at; k < (at < 0 ? n : at + 1); ++k)
            list->item(k)->setSelected(w != 0);
        // Moves the focused row to the line just selected; NoUpdate keeps the other lines'
        // selection as it is.
        if (at >= 0 && w)
            list->setCurrentRow(at, QItemSelectionModel::NoUpdate);
        *r = 0;
        return true;
    }
    case LB_GETSEL:
        *r = i < 0 || i >= n ? LB_ERR : (list->item(i)->isSelected() ? 1 : 0);
        return true;
    case LB_GETSELCOUNT:
        *r = Multiple(impl) ? (LRESULT)list->selectedItems().size() : LB_ERR;
        return true;
    case LB_GETSELITEMS: {
        if (!Multiple(impl)) {
            *r = LB_ERR;
            return true;
        }
        int* out = reinterpret_cast<int*>(l);
        int got = 0;
        // Here i is the room in the caller's array. Rows are written in rising order until it is
        // full, and a null array gives 0.
        for (int k = 0; k < n && got < i && out; ++k)
            if (list->item(k)->isSelected())
                out[got++] = k;
        *r = got;
        return true;
    }
    case LB_GETCARETINDEX:
        *r = list->currentRow();
        return true;
    case LB_SETCARETINDEX: {
        if (i < 0 || i >= n) {
            *r = LB_ERR;
            return true;
        }
        QSignalBlocker quiet(list);
        // Moves only the focused row; with ClearAndSelect, as in LB_SETCURSEL, the user's
        // selection would be lost.
        list->setCurrentRow(i, QItemSelectionModel::NoUpdate);
        if (l)
            list->scrollToItem(list->item(i));
        *r = 0;
        return true;
    }
    case LB_SETTABSTOPS: {
        const int* stops = reinterpret_cast<const int*>(l);
        // The new stops replace the old ones and are copied, so the caller's array may go
        // afterwards. A count of 0 brings back the default spacing; a stop of 32 dialog units
        // becomes 48 pixels.
        list->tabStops.clear();
        for (int k = 0; k < i && stops; ++k)
            list->tabStops.push_back(stops[k] * 6 / 4);
        list->viewport()->update();
        *r = TRUE;
        return true;
    }
    case LB_SETHORIZONTALEXTENT:
        list->extent = std::max(0, i);
        // The extent enters through the size hints, so the lines have to be laid out again before
        // the scroll range follows it.
        list->doItemsLayout();
        return true;
    case LB_GETHORIZONTALEXTENT:
        *r = list->extent;
        return true;
    case LB_LAYER_SETCHECK: {
        // Index -1 is allowed: it turns the boxes on without ticking anything.
        if (i >= n || i < -1) {
            *r = LB_ERR;
            return true;
        }
        QSignalBlocker quiet(list);
        // The first call, whatever its index, gives every existing line an unticked box; later
        // lines get theirs as they are inserted.
        if (!list->checkBoxes) {
            list->checkBoxes = true;
            for (int k = 0; k < n; ++k)
                list->ShowChecks(list->item(k));
        }
        // 0 clears the box, 2 gives the half-ticked state and any other value ticks it.
        if (i >= 0)
            list->item(i)->setCheckState(l == 2 ? Qt::PartiallyChecked : l ? Qt::Checked : Qt::Unchecked);
        *r = 0;
        return true;
    }
    // Answers with the numbers LB_LAYER_SETCHECK takes: 0, 1 or 2, and 0 for a valid line while
    // the boxes are off.
    case LB_LAYER_GETCHECK:
        if (i < 0 || i >= n) {
            *r = LB_ERR;
            return true;
        }
        *r = !list->checkBoxes                                     ? 0
             : list->item(i)->checkState() == Qt::Checked          ? 1
             : list->item(i)->checkState() == Qt::PartiallyChecked ? 2
                                                                   : 0;
        return true;
    default:
        return false;
    }
}

} // namespace

const ControlFamily& ListBoxFamily() {
    // Styling and window text stay with the shared defaults, apart from WM_SETTEXT, which DefProc
    // answers itself.
    static const ControlFamily f{Create, nullptr, nullptr, nullptr, DefProc, Focus};
    return f;
}

BOOL CListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ListBox", nullptr, style, rect, parent, id);
}
// The index returned is where the line ended up, which under LBS_SORT need not be the end.
int CListBox::AddString(LPCTSTR text) {
    return (int)SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
int CListBox::InsertString(int index, LPCTSTR text) {
    return (int)SendMessage(LB_INSERTSTRING, (WPARAM)(INT_PTR)index, reinterpret_cast<LPARAM>(text));
}
// Returns the number of lines left, or LB_ERR for an index out of range.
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
    // The length is asked first, both to size the buffer and to catch a bad index: LB_ERR is
    // negative, and the text is then emptied and not left with its old content.
    int n = GetTextLen(index);
    if (n < 0) {
        text.Empty();
        return;
    }
    // One more than the length, because LB_GETTEXT also writes the NUL; ReleaseBuffer then sets
    // the length without it.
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
// Selects the line it finds; without a match the answer is LB_ERR and the selection stays as it
// was.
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
int CListBox::SetSel(int index, BOOL select) {
    // The flag goes in WPARAM and the index in LPARAM, as LB_SETSEL expects; index -1 means every
    // line.
    return (int)SendMessage(LB_SETSEL, select, index);
}
int CListBox::GetSel(int index) const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETSEL, (WPARAM)(INT_PTR)index);
}
int CListBox::GetSelCount() const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETSELCOUNT);
}
// max is the number of ints that items can hold; the result is how many were written, or LB_ERR
// for a single-selection list.
int CListBox::GetSelItems(int max, LPINT items) const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETSELITEMS, (WPARAM)(INT_PTR)max,
                                                         reinterpret_cast<LPARAM>(items));
}
int CListBox::GetCaretIndex() const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETCARETINDEX);
}
int CListBox::SetCaretIndex(int index, BOOL scroll) {
    return (int)SendMessage(LB_SETCARETINDEX, (WPARAM)(INT_PTR)index, scroll);
}
BOOL CListBox::SetTabStops(int count, const int* stops) {
    return (BOOL)SendMessage(LB_SETTABSTOPS, (WPARAM)(INT_PTR)count, reinterpret_cast<LPARAM>(stops));
}
void CListBox::SetHorizontalExtent(int pixels) {
    SendMessage(LB_SETHORIZONTALEXTENT, (WPARAM)(INT_PTR)pixels);
}
int CListBox::GetHorizontalExtent() const {
    return (int)const_cast<CListBox*>(this)->SendMessage(LB_GETHORIZONTALEXTENT);
}

BOOL CCheckListBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The window must exist before the check boxes are turned on, since that is done by a message
    // to it.
    if (!CListBox::Create(style, rect, parent, id))
        return FALSE;
    SetCheckStyle(BS_AUTOCHECKBOX);
    return TRUE;
}
void CCheckListBox::SetCheckStyle(UINT) {
    // Index -1 turns the boxes on for the whole list and leaves existing ticks alone, so a
    // repeated call changes nothing.
    SendMessage(LB_LAYER_SETCHECK, (WPARAM)(INT_PTR)-1);
}
void CCheckListBox::SetCheck(int index, int check) {
    // Also turns the boxes on if they are still off. The parent is not told, because the message
    // blocks the list's signals.
    SendMessage(LB_LAYER_SETCHECK, (WPARAM)(INT_PTR)index, check);
}
int CCheckListBox::GetCheck(int index) const {
    return (int)const_cast<CCheckListBox*>(this)->SendMessage(LB_LAYER_GETCHECK, (WPARAM)(INT_PTR)index);
}
