// Statics and buttons: texts, push buttons, owner-drawn buttons, check boxes, radio buttons and
// group boxes.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionGroupBox>

#include "platform/gui/Controls.h"
#include "platform/gui/ControlsInternal.h"

namespace {

class StaticWidget : public WndWidget<QLabel> {
public:
    using WndWidget<QLabel>::WndWidget;
};
class PushWidget : public WndWidget<QPushButton> {
public:
    using WndWidget<QPushButton>::WndWidget;
};
// A check box or radio button takes a click anywhere in its rectangle, not only on its box and
// the width of its text: the templates size them wider than their labels.
class CheckWidget : public WndWidget<QCheckBox> {
public:
    using WndWidget<QCheckBox>::WndWidget;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
class RadioWidget : public WndWidget<QRadioButton> {
public:
    using WndWidget<QRadioButton>::WndWidget;

protected:
    bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};
// ApplyCtlColor turns autoFillBackground on when the parent answers with a coloured brush, and
// that flag is what selects the extra painting here.
class GroupWidget : public WndWidget<QGroupBox> {
public:
    using WndWidget<QGroupBox>::WndWidget;

protected:
    // Given its owner's colour, a group box shows it inside its frame too, as the controls in
    // it do; the toolkit's frame would tint it.
    void paintEvent(QPaintEvent* e) override {
        // The toolkit paints frame and title first; the fill then covers just the contents
        // rectangle, so both stay visible. Qt paints child widgets after their parent, so the
        // controls inside are not covered.
        QGroupBox::paintEvent(e);
        if (!autoFillBackground())
            return;
        QStyleOptionGroupBox option;
        initStyleOption(&option);
        QPainter p(this);
        p.fillRect(style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, this),
                   palette().color(backgroundRole()));
    }
};

// Static texts show '&' as the mark of the next letter, "&&" as one '&'.
QString StaticText(const CString& text, DWORD style) {
    QString s = ToQString(text);
    if (style & SS_NOPREFIX)
        return s;
    QString out;
    // A '&' is skipped and the character after it is copied unexamined, which turns "Save &&
    // &Quit" into "Save & Quit". A '&' at the very end has nothing to mark and is kept.
    for (int i = 0; i < s.size(); ++i) {
        if (s[i] == QLatin1Char('&') && i + 1 < s.size())
            ++i;
        out.append(s[i]);
    }
    return out;
}

// Called by CreateControlWidget before the widget is linked to impl. The click handlers therefore
// read impl from the widget when the click comes, and do nothing if it is null.
QWidget* Create(WndImpl* impl, QWidget* parent, Qt::FocusPolicy focus) {
    switch (impl->kind) {
    case WidgetKind::Static: {
        auto* s = new StaticWidget(parent);
        // Left to itself, QLabel guesses whether a text is rich text, and a caption with tags in
        // it would be formatted instead of shown as written.
        s->setTextFormat(Qt::PlainText);
        s->setFocusPolicy(Qt::NoFocus);
        return s;
    }
    case WidgetKind::PushButton:
    case WidgetKind::OwnerDraw: {
        auto* b = new PushWidget(parent);
        // Qt makes buttons in a QDialog auto-default, so that Enter could press whichever has the
        // focus. Here the default button is chosen by BM_SETSTYLE instead.
        b->setAutoDefault(false);
        b->setFocusPolicy(focus);
        // Qt emits clicked for the user's click and for click(), but not for setChecked or
        // setDown, so BM_CLICK tells the parent while BM_SETCHECK and BM_SETSTATE don't.
        QObject::connect(b, &QPushButton::clicked, b, [b] {
            if (b->impl)
                GuiInternal::NotifyParent(b->impl, BN_CLICKED);
        });
        return b;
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
            // Qt has already changed the box when clicked arrives, so the change is turned back
            // before the parent hears of it. For BS_CHECKBOX, a click on an empty box checks it,
            // this line empties it again, and a parent that asks in BN_CLICKED gets BST_UNCHECKED.
            if (type == BS_CHECKBOX || type == BS_3STATE) {
                QSignalBlocker quiet(c);
                c->setChecked(!c->isChecked());
            }
            GuiInternal::NotifyParent(c->impl, BN_CLICKED);
        });
        return c;
    }
    case WidgetKind::RadioButton: {
        auto* r = new RadioWidget(parent);
        // With BS_AUTORADIOBUTTON Qt unchecks the other auto-exclusive buttons under the same
        // parent widget. A plain BS_RADIOBUTTON leaves its neighbours to its owner.
        r->setAutoExclusive((impl->style & BS_TYPEMASK) == BS_AUTORADIOBUTTON);
        r->setFocusPolicy(focus);
        QObject::connect(r, &QRadioButton::clicked, r, [r] {
            if (r->impl)
                GuiInternal::NotifyParent(r->impl, BN_CLICKED);
        });
        return r;
    }
    case WidgetKind::GroupBox: {
        auto* g = new GroupWidget(parent);
        g->setFocusPolicy(Qt::NoFocus);
        return g;
    }
    default:
        return nullptr;
    }
}

// Only labels take anything from the style here; a check box's tristate and a radio button's
// exclusivity are set in Create.
void ApplyStyle(WndImpl* impl) {
    if (impl->kind != WidgetKind::Static)
        return;
    DWORD s = impl->style;
    auto* l = static_cast<QLabel*>(impl->widget);
    // The label type is a number in the low bits, so it is compared as a whole, while
    // SS_CENTERIMAGE is a separate flag tested on the full style. Any type other than centre or
    // right aligns left.
    UINT type = s & SS_TYPEMASK;
    Qt::Alignment a = type == SS_CENTER  ? Qt::AlignHCenter
                      : type == SS_RIGHT ? Qt::AlignRight
                                         : Qt::AlignLeft;
    a |= (s & SS_CENTERIMAGE) ? Qt::AlignVCenter : Qt::AlignTop;
    l->setAlignment(a);
    // SS_LEFT is 0, so a label with no type given wraps its text; types outside these three stay
    // on one line.
    l->setWordWrap(type == SS_LEFT || type == SS_CENTER || type == SS_RIGHT);
}

// Only changes what is shown. SetControlText has already stored the text in impl, so a label left
// blank for a bitmap still answers WM_GETTEXT with its name.
void SetText(WndImpl* impl, const CString& text) {
    QWidget* w = impl->widget;
    switch (impl->kind) {
    case WidgetKind::Static:
        // A text that names a bitmap (0xFF and an id) shows nothing until its owner draws it.
        static_cast<QLabel*>(w)->setText(
            text.GetLength() && (BYTE)text[0] == 0xFF ? QString() : StaticText(text, impl->style));
        break;
    case WidgetKind::PushButton:
    case WidgetKind::CheckBox:
    case WidgetKind::RadioButton:
        // Qt's buttons read '&' and "&&" the same way as the dialog texts do, so no conversion
        // like StaticText is needed.
        static_cast<QAbstractButton*>(w)->setText(ToQString(text));
        break;
    case WidgetKind::OwnerDraw:
        // The widget gets no text of its own; a repaint lets the owner draw the new one.
        w->update();
        break;
    case WidgetKind::GroupBox:
        static_cast<QGroupBox*>(w)->setTitle(ToQString(text));
        break;
    default:
        break;
    }
}

// ControlDefProc calls this before its shared handling, with *r already 0. A button message sent
// to a widget that isn't a button, such as a group box, is thus taken and answered with 0.
bool DefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    QWidget* widget = impl->widget;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    switch (m) {
    case BM_GETCHECK:
        // Check boxes are asked first because isChecked has two answers and can't tell the
        // indeterminate state.
        if (auto* c = qobject_cast<QCheckBox*>(widget))
            *r = c->checkState() == Qt::Checked            ? BST_CHECKED
                 : c->checkState() == Qt::PartiallyChecked ? BST_INDETERMINATE
                                                           : BST_UNCHECKED;
        else if (button)
            *r = button->isChecked() ? BST_CHECKED : BST_UNCHECKED;
        return true;
    case BM_SETCHECK:
        if (auto* c = qobject_cast<QCheckBox*>(widget)) {
            // Signals are held back so that a state set by the program isn't reported as a change.
            QSignalBlocker quiet(c);
            c->setCheckState(w == BST_CHECKED         ? Qt::Checked
                             : w == BST_INDETERMINATE ? Qt::PartiallyChecked
                                                      : Qt::Unchecked);
        } else if (auto* rb = qobject_cast<QRadioButton*>(widget)) {
            QSignalBlocker quiet(rb);
            // Qt refuses to uncheck the checked button of an exclusive group, and checking one
            // would uncheck its neighbours. BM_SETCHECK must change this button alone, so
            // exclusivity is lifted for the change and then put back.
            bool exclusive = rb->autoExclusive();
            rb->setAutoExclusive(false);
            rb->setChecked(w == BST_CHECKED);
            rb->setAutoExclusive(exclusive);
        }
        return true;
    case BM_GETSTATE:
        if (button) {
            // The answer combines flags: a checked box that has the focus but isn't pressed gives
            // BST_CHECKED | BST_FOCUS, 1 | 8 = 9.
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
        // Replaces the type bits and keeps the rest: style 0x50010000 with type BS_DEFPUSHBUTTON
        // (1) becomes 0x50010001.
        impl->style = (impl->style & ~BS_TYPEMASK) | ((UINT)w & BS_TYPEMASK);
        if (auto* pb = qobject_cast<QPushButton*>(widget))
            pb->setDefault(((UINT)w & BS_TYPEMASK) == BS_DEFPUSHBUTTON);
        if (l)
            widget->update();
        return true;
    // Takes the same path as a user's click: the state changes, clicked is emitted and the parent
    // gets BN_CLICKED before this returns. Qt ignores it for a disabled button.
    case BM_CLICK:
        if (button)
            button->click();
        return true;
    default:
        return false;
    }
}

} // namespace

// One table serves all label and button kinds, and FamilyOf hands out its address, so it has to be
// static. The null entries mean that text is read from impl->text and that focus changes are not
// reported.
const ControlFamily& ButtonFamily() {
    static const ControlFamily f{Create, ApplyStyle, nullptr, SetText, DefProc, nullptr};
    return f;
}

BOOL CStatic::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Static", text, style, rect, parent, id);
}

// The style's type bits decide whether this becomes a push button, check box, radio button, group
// box or owner-drawn button; see ControlKindOf.
BOOL CButton::Create(LPCTSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return CWnd::Create("Button", text, style, rect, parent, id);
}
int CButton::GetCheck() const {
    // SendMessage isn't const, hence the cast; asking changes nothing in the button.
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
    // The low word holds the button's own styles and the high word the general window styles:
    // 0x50010009 gives 0x0009.
    return GetStyle() & 0xFFFF;
}
void CButton::SetButtonStyle(UINT style, BOOL redraw) {
    SendMessage(BM_SETSTYLE, style, redraw);
}
void CButton::DrawItem(LPDRAWITEMSTRUCT) {}
// Takes WM_DRAWITEM and passes it to the virtual DrawItem, so a derived class need only override
// that. The message counts as handled even when DrawItem is the empty one above; the result
// pointer may be null.
BOOL CButton::OnChildNotify(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_DRAWITEM)
        return FALSE;
    DrawItem(reinterpret_cast<LPDRAWITEMSTRUCT>(lParam));
    if (result)
        *result = TRUE;
    return TRUE;
}
