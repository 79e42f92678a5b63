#include "platform/gui/Controls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QTextBlock>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/base/Cp1250.h"
#include "platform/gui/GuiInternal.h"

namespace {

class StaticWidget : public WndWidget<QLabel> {
public:
    using WndWidget<QLabel>::WndWidget;
};
class PushWidget : public WndWidget<QPushButton> {
public:
    using WndWidget<QPushButton>::WndWidget;
};
class CheckWidget : public WndWidget<QCheckBox> {
public:
    using WndWidget<QCheckBox>::WndWidget;
};
class RadioWidget : public WndWidget<QRadioButton> {
public:
    using WndWidget<QRadioButton>::WndWidget;
};
class GroupWidget : public WndWidget<QGroupBox> {
public:
    using WndWidget<QGroupBox>::WndWidget;
};
class LineEditWidget : public WndWidget<QLineEdit> {
public:
    using WndWidget<QLineEdit>::WndWidget;
};
class TextEditWidget : public WndWidget<QPlainTextEdit> {
public:
    using WndWidget<QPlainTextEdit>::WndWidget;
    void SetRightMargin(int right) { setViewportMargins(0, 0, right, 0); }
};
class ComboWidget : public WndWidget<QComboBox> {
public:
    using WndWidget<QComboBox>::WndWidget;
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
            GuiInternal::NotifyParent(impl, LBN_DBLCLK);
    }
};

std::unordered_set<CWnd*>& Temporaries() {
    static std::unordered_set<CWnd*> set;
    return set;
}

template <class T> class Temporary : public T {
public:
    Temporary() { Temporaries().insert(this); }
    ~Temporary() override { Temporaries().erase(this); }
    void PostNcDestroy() override { delete this; }
};

// Static texts show '&' as the mark of the next letter, "&&" as one '&'.
QString StaticText(const CString& text, DWORD style) {
    QString s = ToQString(text);
    if (style & SS_NOPREFIX)
        return s;
    QString out;
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size())
            ++i;
        out.append(s[i]);
    }
    return out;
}

// Multi-line edits keep CR LF line ends in the program's text.
QString ToEditText(const CString& text) {
    QString s = ToQString(text);
    s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return s;
}
CString FromEditText(const QString& s) {
    QString t = s;
    t.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    return FromQString(t);
}
// A position in the program's text (CR LF counts 2) to one in the widget's text, and back.
int ToEditPos(const QString& qtext, int pos) {
    int bytes = 0;
    for (int i = 0; i < qtext.size(); ++i) {
        int w = qtext[i] == QLatin1Char('\n') ? 2 : 1;
        if (bytes + w > pos)
            return i;
        bytes += w;
    }
    return (int)qtext.size();
}
int FromEditPos(const QString& qtext, int pos) {
    int bytes = 0;
    for (int i = 0; i < pos && i < qtext.size(); ++i)
        bytes += qtext[i] == QLatin1Char('\n') ? 2 : 1;
    return bytes;
}

void SetAlignment(WndImpl* impl) {
    DWORD s = impl->style;
    switch (impl->kind) {
    case WidgetKind::Static: {
        auto* l = static_cast<QLabel*>(impl->widget);
        UINT type = s & SS_TYPEMASK;
        Qt::Alignment a = type == SS_CENTER  ? Qt::AlignHCenter
                          : type == SS_RIGHT ? Qt::AlignRight
                                             : Qt::AlignLeft;
        a |= (s & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
        l->setAlignment(a);
        l->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
        break;
    }
    case WidgetKind::LineEdit: {
        auto* e = static_cast<QLineEdit*>(impl->widget);
        e->setAlignment((s & ES_RIGHT) ? Qt::AlignRight : (s & ES_CENTER) ? Qt::AlignHCenter : Qt::AlignLeft);
        e->setReadOnly((s & ES_READONLY) != 0);
        e->setEchoMode((s & ES_PASSWORD) ? QLineEdit::Password : QLineEdit::Normal);
        if (s & ES_NUMBER)
            e->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), e));
        e->setFrame((impl->exStyle & WS_EX_CLIENTEDGE) || (s & WS_BORDER));
        break;
    }
    case WidgetKind::TextEdit: {
        auto* e = static_cast<QPlainTextEdit*>(impl->widget);
        e->setReadOnly((s & ES_READONLY) != 0);
        // A window that draws its own bar in a non-client strip keeps the scroll range only.
        bool ownBar = impl->frameRight > 0;
        e->setVerticalScrollBarPolicy((s & WS_VSCROLL) && !ownBar ? Qt::ScrollBarAsNeeded
                                                                  : Qt::ScrollBarAlwaysOff);
        e->setHorizontalScrollBarPolicy((s & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        e->setLineWrapMode((s & (ES_AUTOHSCROLL | WS_HSCROLL)) ? QPlainTextEdit::NoWrap
                                                               : QPlainTextEdit::WidgetWidth);
        if (ownBar || (!(impl->exStyle & WS_EX_CLIENTEDGE) && !(s & WS_BORDER)))
            e->setFrameShape(QFrame::NoFrame);
        static_cast<TextEditWidget*>(e)->SetRightMargin(impl->frameRight);
        break;
    }
    default:
        break;
    }
}

} // namespace

CWnd* GuiInternal::MakeTemporary(WidgetKind kind) {
    switch (kind) {
    case WidgetKind::Static:
        return new Temporary<CStatic>;
    case WidgetKind::PushButton:
    case WidgetKind::OwnerDraw:
    case WidgetKind::CheckBox:
    case WidgetKind::RadioButton:
    case WidgetKind::GroupBox:
        return new Temporary<CButton>;
    case WidgetKind::LineEdit:
    case WidgetKind::TextEdit:
        return new Temporary<CEdit>;
    case WidgetKind::ComboBox:
        return new Temporary<CComboBox>;
    case WidgetKind::ListBox:
        return new Temporary<CListBox>;
    default:
        return new Temporary<CWnd>;
    }
}

bool GuiInternal::IsTemporary(CWnd* wnd) {
    return Temporaries().count(wnd) != 0;
}

void GuiInternal::NotifyParent(WndImpl* impl, UINT code) {
    if (impl->quiet || impl->destroying || !impl->wnd)
        return;
    CWnd* parent = impl->wnd->GetParent();
    if (parent && !impl->topLevel)
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(impl->id, code), reinterpret_cast<LPARAM>(impl->handle));
}

void GuiInternal::ControlFocusNotify(WndImpl* impl, bool gotFocus) {
    switch (impl->kind) {
    case WidgetKind::LineEdit:
    case WidgetKind::TextEdit:
        NotifyParent(impl, gotFocus ? EN_SETFOCUS : EN_KILLFOCUS);
        break;
    case WidgetKind::ComboBox:
        NotifyParent(impl, gotFocus ? CBN_SETFOCUS : CBN_KILLFOCUS);
        break;
    case WidgetKind::ListBox:
        if (impl->style & LBS_NOTIFY)
            NotifyParent(impl, gotFocus ? LBN_SETFOCUS : LBN_KILLFOCUS);
        break;
    default:
        break;
    }
}

QWidget* GuiInternal::CreateControlWidget(WndImpl* impl, QWidget* parent) {
    impl->quiet = true;
    QWidget* w = nullptr;
    WidgetLink* link = nullptr;
    auto focus = (impl->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
    switch (impl->kind) {
    case WidgetKind::Static: {
        auto* s = new StaticWidget(parent);
        s->setTextFormat(Qt::PlainText);
        s->setFocusPolicy(Qt::NoFocus);
        link = s;
        w = s;
        break;
    }
    case WidgetKind::PushButton:
    case WidgetKind::OwnerDraw: {
        auto* b = new PushWidget(parent);
        b->setAutoDefault(false);
        b->setFocusPolicy(focus);
        QObject::connect(b, &QPushButton::clicked, b, [b] {
            if (b->impl)
                NotifyParent(b->impl, BN_CLICKED);
        });
        link = b;
        w = b;
        break;
    }
    case WidgetKind::CheckBox: {
        auto* c = new CheckWidget(parent);
        c->setTristate((impl->style & BS_TYPEMASK) == BS_3STATE ||
                       (impl->style & BS_TYPEMASK) == BS_AUTO3STATE);
        c->setFocusPolicy(focus);
        QObject::connect(c, &QCheckBox::clicked, c, [c] {
            if (!c->impl)
                return;
            // A plain check box only reports the click; its owner sets the state.
            UINT type = c->impl->style & BS_TYPEMASK;
            if (type == BS_CHECKBOX || type == BS_3STATE) {
                QSignalBlocker quiet(c);
                c->setChecked(!c->isChecked());
            }
            NotifyParent(c->impl, BN_CLICKED);
        });
        link = c;
        w = c;
        break;
    }
    case WidgetKind::RadioButton: {
        auto* r = new RadioWidget(parent);
        r->setAutoExclusive((impl->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON);
        r->setFocusPolicy(focus);
        QObject::connect(r, &QRadioButton::clicked, r, [r] {
            if (r->impl)
                NotifyParent(r->impl, BN_CLICKED);
        });
        link = r;
        w = r;
        break;
    }
    case WidgetKind::GroupBox: {
        auto* g = new GroupWidget(parent);
        g->setFocusPolicy(Qt::NoFocus);
        link = g;
        w = g;
        break;
    }
    case WidgetKind::LineEdit: {
        auto* e = new LineEditWidget(parent);
        e->setFocusPolicy(focus);
        QObject::connect(e, &QLineEdit::textChanged, e, [e] {
            if (e->impl)
                NotifyParent(e->impl, EN_CHANGE);
        });
        link = e;
        w = e;
        break;
    }
    case WidgetKind::TextEdit: {
        auto* e = new TextEditWidget(parent);
        e->setFocusPolicy(focus);
        e->setTabChangesFocus(!(impl->style & ES_WANTRETURN));
        QObject::connect(e, &QPlainTextEdit::textChanged, e, [e] {
            if (e->impl)
                NotifyParent(e->impl, EN_CHANGE);
        });
        // Scrolls that follow the caret move the bar with its signals blocked, so the view's
        // own update request is watched too; each new top line is told once.
        auto scrolled = [e] {
            int top = e->verticalScrollBar()->value();
            if (top == e->property("notifiedTop").toInt())
                return;
            e->setProperty("notifiedTop", top);
            if (e->impl)
                NotifyParent(e->impl, EN_VSCROLL);
        };
        QObject::connect(e->verticalScrollBar(), &QScrollBar::valueChanged, e, scrolled);
        QObject::connect(e, &QPlainTextEdit::updateRequest, e, [scrolled](const QRect&, int dy) {
            if (dy)
                scrolled();
        });
        link = e;
        w = e;
        break;
    }
    case WidgetKind::ComboBox: {
        auto* c = new ComboWidget(parent);
        UINT type = impl->style & 3;
        c->setEditable(type == CBS_DROPDOWN || type == CBS_SIMPLE);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setFocusPolicy(focus);
        c->setMaxVisibleItems(10);
        QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [c](int) {
            if (c->impl)
                NotifyParent(c->impl, CBN_SELCHANGE);
        });
        if (c->lineEdit())
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [c] {
                if (c->impl)
                    NotifyParent(c->impl, CBN_EDITCHANGE);
            });
        link = c;
        w = c;
        break;
    }
    case WidgetKind::ListBox: {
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
                NotifyParent(l->impl, LBN_SELCHANGE);
        });
        link = l;
        w = l;
        break;
    }
    default:
        return nullptr;
    }
    link->impl = impl;
    impl->link = link;
    impl->widget = w;
    SetAlignment(impl);
    return w;
}

void GuiInternal::StyleChanged(WndImpl* impl, DWORD) {
    if (impl->widget)
        SetAlignment(impl);
}

void ApplyCtlColor(WndImpl* impl) {
    CWnd* parent = impl->wnd ? impl->wnd->GetParent() : nullptr;
    if (!parent || impl->topLevel || !impl->widget)
        return;
    UINT msg = 0;
    QPalette::ColorRole back = QPalette::Window, fore = QPalette::WindowText;
    switch (impl->kind) {
    case WidgetKind::Static:
    case WidgetKind::CheckBox:
    case WidgetKind::RadioButton:
    case WidgetKind::GroupBox:
        msg = WM_CTLCOLORSTATIC;
        break;
    case WidgetKind::LineEdit:
    case WidgetKind::TextEdit:
    case WidgetKind::ComboBox:
        msg = (impl->style & ES_READONLY) && impl->kind != WidgetKind::ComboBox ? WM_CTLCOLORSTATIC
                                                                                : WM_CTLCOLOREDIT;
        back = QPalette::Base;
        fore = QPalette::Text;
        break;
    case WidgetKind::ListBox:
        msg = WM_CTLCOLORLISTBOX;
        back = QPalette::Base;
        fore = QPalette::Text;
        break;
    default:
        return;
    }
    CDC dc;
    HBRUSH b = reinterpret_cast<HBRUSH>(
        parent->SendMessage(msg, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(impl->handle)));
    if (!impl->widget)
        return;
    QPalette pal = impl->widget->palette();
    QPalette next = pal;
    bool fill = b && !b->m_null;
    if (fill)
        next.setColor(back, ToQColor(b->m_color));
    next.setColor(fore, ToQColor(dc.GetTextColor()));
    if (back == QPalette::Window && impl->widget->autoFillBackground() != fill)
        impl->widget->setAutoFillBackground(fill);
    if (next != pal)
        impl->widget->setPalette(next);
}

static CString ControlText(WndImpl* impl) {
    QWidget* w = impl->widget;
    switch (impl->kind) {
    case WidgetKind::Static:
    case WidgetKind::PushButton:
    case WidgetKind::OwnerDraw:
    case WidgetKind::CheckBox:
    case WidgetKind::RadioButton:
    case WidgetKind::GroupBox:
        return impl->text;
    case WidgetKind::LineEdit:
        return FromQString(static_cast<QLineEdit*>(w)->text());
    case WidgetKind::TextEdit:
        return FromEditText(static_cast<QPlainTextEdit*>(w)->toPlainText());
    case WidgetKind::ComboBox:
        return FromQString(static_cast<QComboBox*>(w)->currentText());
    default:
        return impl->text;
    }
}

static void SetControlText(WndImpl* impl, const CString& text) {
    QWidget* w = impl->widget;
    impl->text = text;
    switch (impl->kind) {
    case WidgetKind::Static:
        // A text that names a bitmap (0xFF and an id) shows nothing until its owner draws it.
        static_cast<QLabel*>(w)->setText(
            text.GetLength() && (BYTE)text[0] == 0xFF ? QString() : StaticText(text, impl->style));
        break;
    case WidgetKind::PushButton:
    case WidgetKind::CheckBox:
    case WidgetKind::RadioButton:
        static_cast<QAbstractButton*>(w)->setText(ToQString(text));
        break;
    case WidgetKind::OwnerDraw:
        w->update();
        break;
    case WidgetKind::GroupBox:
        static_cast<QGroupBox*>(w)->setTitle(ToQString(text));
        break;
    case WidgetKind::LineEdit: {
        auto* e = static_cast<QLineEdit*>(w);
        QString s = ToQString(text);
        if (e->maxLength() < s.size())
            s = s.left(e->maxLength());
        e->setText(s);
        break;
    }
    case WidgetKind::TextEdit:
        static_cast<QPlainTextEdit*>(w)->setPlainText(ToEditText(text));
        break;
    case WidgetKind::ComboBox: {
        auto* c = static_cast<QComboBox*>(w);
        if (c->isEditable())
            c->setEditText(ToQString(text));
        break;
    }
    default:
        break;
    }
}

// The selected row, or -1.
static int ListSelection(QListWidget* list) {
    QList<QListWidgetItem*> sel = list->selectedItems();
    return sel.isEmpty() ? -1 : list->row(sel.first());
}

static bool ListBoxDefProc(WndImpl* impl, QListWidget* list, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    int n = list->count();
    int i = (int)(INT_PTR)w;
    switch (m) {
    case WM_SETTEXT:
        // A list box keeps its window text; it shows only its items.
        impl->text = reinterpret_cast<const char*>(l) ? reinterpret_cast<const char*>(l) : "";
        *r = TRUE;
        return true;
    case LB_ADDSTRING:
    case LB_INSERTSTRING: {
        QString s = ToQString(reinterpret_cast<const char*>(l) ? reinterpret_cast<const char*>(l) : "");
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
        QString s = ToQString(reinterpret_cast<const char*>(l) ? reinterpret_cast<const char*>(l) : "");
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

bool GuiInternal::ControlDefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    QWidget* widget = impl->widget;
    if (!widget)
        return false;
    *r = 0;
    auto* line = impl->kind == WidgetKind::LineEdit ? static_cast<QLineEdit*>(widget) : nullptr;
    auto* text = impl->kind == WidgetKind::TextEdit ? static_cast<QPlainTextEdit*>(widget) : nullptr;
    auto* combo = impl->kind == WidgetKind::ComboBox ? static_cast<QComboBox*>(widget) : nullptr;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (impl->kind == WidgetKind::ListBox &&
        ListBoxDefProc(impl, static_cast<QListWidget*>(widget), m, w, l, r))
        return true;
    switch (m) {
    case WM_SETTEXT:
        SetControlText(impl, reinterpret_cast<const char*>(l) ? reinterpret_cast<const char*>(l) : "");
        *r = TRUE;
        return true;
    case WM_GETTEXT: {
        CString t = ControlText(impl);
        char* buf = reinterpret_cast<char*>(l);
        int max = (int)w;
        if (!buf || max <= 0)
            return true;
        int n = std::min(max - 1, t.GetLength());
        memcpy(buf, t.c_str(), (size_t)n);
        buf[n] = 0;
        *r = n;
        return true;
    }
    case WM_GETTEXTLENGTH:
        *r = ControlText(impl).GetLength();
        return true;
    case WM_VSCROLL: {
        if (!text)
            return false;
        QScrollBar* bar = text->verticalScrollBar();
        int page = std::max(1, bar->pageStep());
        switch (LOWORD(w)) {
        case SB_LINEUP:
            bar->setValue(bar->value() - 1);
            break;
        case SB_LINEDOWN:
            bar->setValue(bar->value() + 1);
            break;
        case SB_PAGEUP:
            bar->setValue(bar->value() - page);
            break;
        case SB_PAGEDOWN:
            bar->setValue(bar->value() + page);
            break;
        case SB_THUMBPOSITION:
        case SB_THUMBTRACK:
            bar->setValue((int)HIWORD(w));
            break;
        case SB_TOP:
            bar->setValue(bar->minimum());
            break;
        case SB_BOTTOM:
            bar->setValue(bar->maximum());
            break;
        default:
            break;
        }
        return true;
    }
    case WM_SETFONT:
        impl->font = reinterpret_cast<CFont*>(w);
        widget->setFont(ToQFont(impl->font));
        if (combo && combo->view())
            combo->view()->setFont(ToQFont(impl->font));
        return true;
    case WM_GETFONT:
        *r = reinterpret_cast<LRESULT>(impl->font);
        return true;
    case WM_CHAR:
    case WM_KEYDOWN: {
        // A key sent to the control rather than typed.
        if (m == WM_CHAR) {
            QKeyEvent made(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                           QString(QChar(cp1250::kToUnicode[(uint8_t)w])));
            impl->link->BaseEvent(&made);
        } else {
            QKeyEvent made(QEvent::KeyPress, QtKeyFromVk((UINT)w), Qt::NoModifier);
            impl->link->BaseEvent(&made);
        }
        return true;
    }
    // Buttons.
    case BM_GETCHECK:
        if (auto* c = qobject_cast<QCheckBox*>(widget))
            *r = c->checkState() == Qt::Checked            ? BST_CHECKED
                 : c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                           : BST_UNCHECKED;
        else if (button)
            *r = button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return true;
    case BM_SETCHECK:
        if (auto* c = qobject_cast<QCheckBox*>(widget)) {
            QSignalBlocker quiet(c);
            c->setCheckState(w == BST_CHECKED         ? Qt::Checked
                             : w == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
        } else if (auto* rb = qobject_cast<QRadioButton*>(widget)) {
            QSignalBlocker quiet(rb);
            bool exclusive = rb->autoExclusive();
            rb->setAutoExclusive(false);
            rb->setChecked(w == BST_CHECKED);
            rb->setAutoExclusive(exclusive);
        }
        return true;
    case BM_GETSTATE:
        if (button) {
            LRESULT s = button->isChecked() ? BST_CHECKED : 0;
            if (button->isDown())
                s |= BST_PUSHED;
            if (widget->hasFocus())
                s |= BST_FOCUS;
            *r = s;
        }
        return true;
    case BM_SETSTATE:
        if (button)
            button->setDown(w != 0);
        return true;
    case BM_SETSTYLE:
        impl->style = (impl->style & ~BS_TYPEMASK) | ((UINT)w & BS_TYPEMASK);
        if (auto* pb = qobject_cast<QPushButton*>(widget))
            pb->setDefault(((UINT)w & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        if (l)
            widget->update();
        return true;
    case BM_CLICK:
        if (button)
            button->click();
        return true;
    // Edits.
    case EM_SETSEL:
        if (line) {
            int len = (int)line->text().size();
            int a = (int)(INT_PTR)w, b = (int)l;
            if (a < 0) {
                line->deselect();
                return true;
            }
            if (b < 0 || b > len)
                b = len;
            a = std::min(a, len);
            line->setSelection(a, b - a);
        } else if (text) {
            QString all = text->toPlainText();
            int a = (int)(INT_PTR)w, b = (int)l;
            QTextCursor c = text->textCursor();
            if (a < 0) {
                c.clearSelection();
            } else {
                int qa = ToEditPos(all, a);
                int qb = b < 0 ? (int)all.size() : ToEditPos(all, b);
                c.setPosition(qa);
                c.setPosition(qb, QTextCursor::KeepAnchor);
            }
            text->setTextCursor(c);
        }
        return true;
    case EM_GETSEL: {
        int a = 0, b = 0;
        if (line) {
            if (line->hasSelectedText()) {
                a = line->selectionStart();
                b = a + (int)line->selectedText().size();
            } else {
                a = b = line->cursorPosition();
            }
        } else if (text) {
            QString all = text->toPlainText();
            QTextCursor c = text->textCursor();
            a = FromEditPos(all, c.selectionStart());
            b = FromEditPos(all, c.selectionEnd());
        } else if (combo && combo->lineEdit()) {
            QLineEdit* e = combo->lineEdit();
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
    case EM_REPLACESEL: {
        QString s = ToQString(reinterpret_cast<const char*>(l) ? reinterpret_cast<const char*>(l) : "");
        if (line)
            line->insert(s);
        else if (text)
            text->insertPlainText(s.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        return true;
    }
    case EM_LIMITTEXT:
        impl->textLimit = (int)w;
        if (line)
            line->setMaxLength(w ? (int)w : 32767);
        return true;
    case EM_GETLIMITTEXT:
        *r = impl->textLimit ? impl->textLimit : (line ? 32767 : 30000);
        return true;
    case EM_SETREADONLY:
        impl->style = w ? (impl->style | ES_READONLY) : (impl->style & ~ES_READONLY);
        if (line)
            line->setReadOnly(w != 0);
        if (text)
            text->setReadOnly(w != 0);
        *r = TRUE;
        return true;
    case EM_GETLINECOUNT:
        *r = text ? text->document()->blockCount() : 1;
        return true;
    case EM_LINEINDEX: {
        if (!text) {
            *r = 0;
            return true;
        }
        int lineNo = (int)(INT_PTR)w;
        QString all = text->toPlainText();
        if (lineNo < 0)
            lineNo = text->textCursor().blockNumber();
        QTextBlock blk = text->document()->findBlockByNumber(lineNo);
        *r = blk.isValid() ? FromEditPos(all, blk.position()) : -1;
        return true;
    }
    case EM_LINELENGTH: {
        if (line) {
            *r = line->text().size();
            return true;
        }
        if (!text)
            return true;
        QString all = text->toPlainText();
        int pos = (int)(INT_PTR)w;
        QTextBlock blk =
            pos < 0 ? text->textCursor().block() : text->document()->findBlock(ToEditPos(all, pos));
        *r = blk.isValid() ? blk.length() - 1 : 0;
        return true;
    }
    case EM_LINEFROMCHAR: {
        if (!text)
            return true;
        QString all = text->toPlainText();
        int pos = (int)(INT_PTR)w;
        QTextBlock blk =
            pos < 0 ? text->textCursor().block() : text->document()->findBlock(ToEditPos(all, pos));
        *r = blk.isValid() ? blk.blockNumber() : 0;
        return true;
    }
    case EM_GETMODIFY:
        *r = line ? line->isModified() : text ? text->document()->isModified() : 0;
        return true;
    case EM_SETMODIFY:
        if (line)
            line->setModified(w != 0);
        if (text)
            text->document()->setModified(w != 0);
        return true;
    case EM_SETPASSWORDCHAR:
        if (line)
            line->setEchoMode(w ? QLineEdit::Password : QLineEdit::Normal);
        return true;
    case EM_CANUNDO:
        *r = line ? line->isUndoAvailable() : text ? text->document()->isUndoAvailable() : 0;
        return true;
    case EM_UNDO:
    case WM_UNDO:
        if (line)
            line->undo();
        if (text)
            text->undo();
        *r = TRUE;
        return true;
    case WM_CUT:
        if (line)
            line->cut();
        if (text)
            text->cut();
        return true;
    case WM_COPY:
        if (line)
            line->copy();
        if (text)
            text->copy();
        return true;
    case WM_PASTE:
        if (line)
            line->paste();
        if (text)
            text->paste();
        return true;
    case WM_CLEAR:
        if (line)
            line->del();
        if (text)
            text->textCursor().removeSelectedText();
        return true;
    case EM_SCROLLCARET:
        if (text)
            text->ensureCursorVisible();
        return true;
    default:
        break;
    }
    if (!combo)
        return false;
    // Combo boxes.
    switch (m) {
    case CB_ADDSTRING: {
        QString s = ToQString(reinterpret_cast<const char*>(l));
        int at = combo->count();
        if (impl->style & CBS_SORT) {
            at = 0;
            while (at < combo->count() && QString::compare(combo->itemText(at), s, Qt::CaseInsensitive) <= 0)
                ++at;
        }
        QSignalBlocker quiet(combo);
        combo->insertItem(at, s);
        if (combo->count() == 1 && !combo->isEditable())
            combo->setCurrentIndex(-1);
        *r = at;
        return true;
    }
    case CB_INSERTSTRING: {
        int at = (int)(INT_PTR)w;
        if (at < 0 || at > combo->count())
            at = combo->count();
        QSignalBlocker quiet(combo);
        combo->insertItem(at, ToQString(reinterpret_cast<const char*>(l)));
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
        if (combo->isEditable() && *r >= 0 && combo->currentText() != combo->itemText((int)*r))
            *r = CB_ERR;
        return true;
    case CB_SETCURSEL: {
        int i = (int)(INT_PTR)w;
        QSignalBlocker quiet(combo);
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
        CString t = FromQString(combo->itemText(i));
        strcpy(reinterpret_cast<char*>(l), t.c_str());
        *r = t.GetLength();
        return true;
    }
    case CB_GETLBTEXTLEN: {
        int i = (int)(INT_PTR)w;
        *r = i < 0 || i >= combo->count() ? CB_ERR : (LRESULT)FromQString(combo->itemText(i)).GetLength();
        return true;
    }
    case CB_FINDSTRING:
    case CB_FINDSTRINGEXACT:
    case CB_SELECTSTRING: {
        int start = (int)(INT_PTR)w;
        QString s = ToQString(reinterpret_cast<const char*>(l));
        int n = combo->count();
        *r = CB_ERR;
        for (int k = 1; k <= n; ++k) {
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
        rc.bottom = rc.top + std::max(impl->droppedHeight, rc.Height());
        *reinterpret_cast<RECT*>(l) = rc;
        *r = TRUE;
        return true;
    }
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
        if (combo->lineEdit())
            combo->lineEdit()->setMaxLength(w ? (int)w : 32767);
        *r = TRUE;
        return true;
    case CB_SETEDITSEL:
        if (QLineEdit* e = combo->lineEdit()) {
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

// ---- the control classes

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Static", text, style, rect, parent, id);
}

BOOL CButton::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Button", text, style, rect, parent, id);
}
int CButton::GetCheck() const {
    return (int)const_cast<CButton*>(this)->SendMessage(BM_GETCHECK);
}
void CButton::SetCheck(int check) {
    SendMessage(BM_SETCHECK, (WPARAM)check);
}
UINT CButton::GetState() const {
    return (UINT) const_cast<CButton*>(this)->SendMessage(BM_GETSTATE);
}
void CButton::SetState(BOOL highlight) {
    SendMessage(BM_SETSTATE, (WPARAM)highlight);
}
UINT CButton::GetButtonStyle() const {
    return GetStyle() & 0xFFFF;
}
void CButton::SetButtonStyle(UINT style, BOOL redraw) {
    SendMessage(BM_SETSTYLE, style, redraw);
}
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM)
        return FALSE;
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Edit", nullptr, style, rect, parent, id);
}
void CEdit::SetSel(int start, int end, BOOL) {
    SendMessage(EM_SETSEL, (WPARAM)(INT_PTR)start, end);
}
void CEdit::GetSel(int& start, int& end) const {
    DWORD a = 0, b = 0;
    const_cast<CEdit*>(this)->SendMessage(EM_GETSEL, reinterpret_cast<WPARAM>(&a),
                                          reinterpret_cast<LPARAM>(&b));
    start = (int)a;
    end = (int)b;
}
DWORD CEdit::GetSel() const {
    return (DWORD) const_cast<CEdit*>(this)->SendMessage(EM_GETSEL);
}
void CEdit::ReplaceSel(LPCTSTR text, BOOL canUndo) {
    SendMessage(EM_REPLACESEL, canUndo, reinterpret_cast<LPARAM>(text));
}
void CEdit::LimitText(int max) {
    SendMessage(EM_LIMITTEXT, (WPARAM)max);
}
UINT CEdit::GetLimitText() const {
    return (UINT) const_cast<CEdit*>(this)->SendMessage(EM_GETLIMITTEXT);
}
BOOL CEdit::SetReadOnly(BOOL readOnly) {
    return (BOOL)SendMessage(EM_SETREADONLY, readOnly);
}
int CEdit::GetLineCount() const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_GETLINECOUNT);
}
int CEdit::LineIndex(int line) const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_LINEINDEX, (WPARAM)(INT_PTR)line);
}
int CEdit::LineLength(int index) const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_LINELENGTH, (WPARAM)(INT_PTR)index);
}
int CEdit::LineFromChar(int index) const {
    return (int)const_cast<CEdit*>(this)->SendMessage(EM_LINEFROMCHAR, (WPARAM)(INT_PTR)index);
}
BOOL CEdit::GetModify() const {
    return (BOOL) const_cast<CEdit*>(this)->SendMessage(EM_GETMODIFY);
}
void CEdit::SetModify(BOOL modified) {
    SendMessage(EM_SETMODIFY, modified);
}
void CEdit::SetPasswordChar(char ch) {
    SendMessage(EM_SETPASSWORDCHAR, (WPARAM)(uint8_t)ch);
}
BOOL CEdit::CanUndo() const {
    return (BOOL) const_cast<CEdit*>(this)->SendMessage(EM_CANUNDO);
}
BOOL CEdit::Undo() {
    return (BOOL)SendMessage(EM_UNDO);
}
void CEdit::Copy() {
    SendMessage(WM_COPY);
}
void CEdit::Cut() {
    SendMessage(WM_CUT);
}
void CEdit::Paste() {
    SendMessage(WM_PASTE);
}
void CEdit::Clear() {
    SendMessage(WM_CLEAR);
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("ComboBox", nullptr, style, rect, parent, id);
}
int CComboBox::AddString(LPCTSTR text) {
    return (int)SendMessage(CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
}
int CComboBox::InsertString(int index, LPCTSTR text) {
    return (int)SendMessage(CB_INSERTSTRING, (WPARAM)(INT_PTR)index, reinterpret_cast<LPARAM>(text));
}
int CComboBox::DeleteString(UINT index) {
    return (int)SendMessage(CB_DELETESTRING, index);
}
void CComboBox::ResetContent() {
    SendMessage(CB_RESETCONTENT);
}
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
    return (BOOL)SendMessage(CB_SETEDITSEL, 0, MAKELPARAM(start, end));
}
DWORD CComboBox::GetEditSel() const {
    return (DWORD) const_cast<CComboBox*>(this)->SendMessage(CB_GETEDITSEL);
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
