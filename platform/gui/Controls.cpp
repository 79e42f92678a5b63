// What every control shares: the wrappers for dialog items, notifications to the parent, the
// parent's colours, the window text and font; each family's own part is in its Controls*.cpp.
#include "platform/gui/Controls.h"

#include <QKeyEvent>
#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "platform/base/Cp1250.h"
#include "platform/gui/ControlsInternal.h"

namespace {

// Holds the address of each wrapper that MakeTemporary made and that still lives. As a local
// static, the set is built at its first use, whichever source file asks first.
std::unordered_set<CWnd*>& Temporaries() {
    static std::unordered_set<CWnd*> set;
    return set;
}

// Registers itself when built and takes itself out when destroyed, so IsTemporary already answers
// no while T's own destructor runs. It must be created with new, as MakeTemporary does, because
// PostNcDestroy deletes it.
template <class T> class Temporary : public T {
public:
    Temporary() { Temporaries().insert(this); }
    ~Temporary() override { Temporaries().erase(this); }
    // The wrapper has no other owner here, so it ends itself once its window is gone. Nothing may
    // touch the object after this call.
    void PostNcDestroy() override { delete this; }
};

// Several kinds share one table of functions, so a family's functions switch on impl->kind again.
// Kinds without a family give null, and so may a single entry of a table: callers test both before
// they call.
const ControlFamily* FamilyOf(WidgetKind kind) {
    switch (kind) {
    case WidgetKind::Static:
    case WidgetKind::PushButton:
    case WidgetKind::OwnerDraw:
    case WidgetKind::CheckBox:
    case WidgetKind::RadioButton:
    case WidgetKind::GroupBox:
        return &ButtonFamily();
    case WidgetKind::LineEdit:
    case WidgetKind::TextEdit:
        return &EditFamily();
    case WidgetKind::ComboBox:
        return &ComboFamily();
    case WidgetKind::ListBox:
        return &ListBoxFamily();
    case WidgetKind::Header:
        return &HeaderFamily();
    case WidgetKind::ListView:
        return &ListViewFamily();
    case WidgetKind::DateTime:
        return &DateTimeFamily();
    case WidgetKind::UpDown:
        return &UpDownFamily();
    case WidgetKind::Progress:
        return &ProgressFamily();
    case WidgetKind::ScrollBar:
        return &ScrollBarFamily();
    default:
        return nullptr;
    }
}

// A family with getText is asked for the live text, as the user may have changed it. Otherwise the
// text last set is the answer; for a label that is the text with its '&' marks, not the one shown.
CString ControlText(WndImpl* impl) {
    const ControlFamily* f = FamilyOf(impl->kind);
    return f && f->getText ? f->getText(impl) : impl->text;
}

// The text is stored even when the family has no setText or shows it differently, since
// ControlText and an owner-drawn button's owner depend on the stored copy.
void SetControlText(WndImpl* impl, const CString& text) {
    impl->text = text;
    const ControlFamily* f = FamilyOf(impl->kind);
    if (f && f->setText)
        f->setText(impl, text);
}

} // namespace

// The class must suit the family that FamilyOf gives for the same kind, as the wrapper's methods
// work by sending that family's messages. A new kind needs a case in both; without one here it
// gets a plain CWnd.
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
    case WidgetKind::Header:
        return new Temporary<CHeaderCtrl>;
    case WidgetKind::ListView:
        return new Temporary<CListCtrl>;
    case WidgetKind::DateTime:
        return new Temporary<CDateTimeCtrl>;
    case WidgetKind::UpDown:
        return new Temporary<CSpinButtonCtrl>;
    case WidgetKind::Progress:
        return new Temporary<CProgressCtrl>;
    case WidgetKind::ScrollBar:
        return new Temporary<CScrollBar>;
    default:
        return new Temporary<CWnd>;
    }
}

// Class names are compared without regard to case. The table holds classes whose name alone
// settles the kind; Edit and Button also need the style, so "button" with BS_AUTO3STATE gives
// CheckBox. An unknown name gives Generic, for which CreateControlWidget returns null.
WidgetKind GuiInternal::ControlKindOf(const CString& cls, DWORD style) {
    static const struct {
        const char* name;
        WidgetKind kind;
    } kClasses[] = {{"Static", WidgetKind::Static},          {"ComboBox", WidgetKind::ComboBox},
                    {"ListBox", WidgetKind::ListBox},        {"SysHeader32", WidgetKind::Header},
                    {"SysListView32", WidgetKind::ListView}, {"SysDateTimePick32", WidgetKind::DateTime},
                    {"msctls_updown32", WidgetKind::UpDown}, {"msctls_progress32", WidgetKind::Progress},
                    {"ScrollBar", WidgetKind::ScrollBar}};
    for (const auto& c : kClasses)
        if (cls.CompareNoCase(c.name) == 0)
            return c.kind;
    if (cls.CompareNoCase("Edit") == 0)
        return (style & ES_MULTILINE) ? WidgetKind::TextEdit : WidgetKind::LineEdit;
    if (cls.CompareNoCase("Button") == 0) {
        // The button type is a number in the low bits, not a set of flags, so it is masked out
        // before comparing. Types not listed, BS_DEFPUSHBUTTON among them, become push buttons.
        switch (style & BS_TYPEMASK) {
        case BS_OWNERDRAW:
            return WidgetKind::OwnerDraw;
        case BS_CHECKBOX:
        case BS_AUTOCHECKBOX:
        case BS_3STATE:
        case BS_AUTO3STATE:
            return WidgetKind::CheckBox;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return WidgetKind::RadioButton;
        case BS_GROUPBOX:
            return WidgetKind::GroupBox;
        default:
            return WidgetKind::PushButton;
        }
    }
    return WidgetKind::Generic;
}

// Looks up the address without following it, so the object need not be alive.
bool GuiInternal::IsTemporary(CWnd* wnd) {
    return Temporaries().count(wnd) != 0;
}

// Sends nothing while the control is being built or destroyed, or when it is a top-level window.
// The id goes in the low word and the code in the high word: id 1001 (0x3E9) with EN_CHANGE
// (0x0300) gives 0x030003E9.
void GuiInternal::NotifyParent(WndImpl* impl, UINT code) {
    if (impl->quiet || impl->destroying || !impl->wnd)
        return;
    CWnd* parent = impl->wnd->GetParent();
    if (parent && !impl->topLevel)
        parent->SendMessage(WM_COMMAND, MAKEWPARAM(impl->id, code), reinterpret_cast<LPARAM>(impl->handle));
}

// Fills in the common header and returns the parent's answer. The header is usually the first
// member of a larger structure, such as NMLISTVIEW, whose other fields the caller sets beforehand.
// A result of 0 also means that nobody was asked, so 0 has to stand for "no objection".
LRESULT NotifyParentNm(WndImpl* impl, UINT code, NMHDR* header) {
    if (impl->quiet || impl->destroying || !impl->wnd || impl->topLevel)
        return 0;
    CWnd* parent = impl->wnd->GetParent();
    if (!parent)
        return 0;
    header->hwndFrom = impl->handle;
    header->idFrom = (UINT_PTR)impl->id;
    header->code = code;
    return parent->SendMessage(WM_NOTIFY, (WPARAM)impl->id, reinterpret_cast<LPARAM>(header));
}

void GuiInternal::ControlFocusNotify(WndImpl* impl, bool gotFocus) {
    const ControlFamily* f = FamilyOf(impl->kind);
    if (f && f->focus)
        f->focus(impl, gotFocus);
}

// Builds the widget and ties it to impl in both directions. The quiet flag goes on first, so that
// signals raised while building don't reach the parent; it is still on at return, and
// notifications stay off until it is cleared.
QWidget* GuiInternal::CreateControlWidget(WndImpl* impl, QWidget* parent) {
    const ControlFamily* f = FamilyOf(impl->kind);
    if (!f)
        return nullptr;
    impl->quiet = true;
    // WS_TABSTOP lets both Tab and a click give focus, otherwise a click alone does. A family may
    // ignore this, as labels and group boxes do.
    auto focus = (impl->style & WS_TABSTOP) ? Qt::StrongFocus : Qt::ClickFocus;
    QWidget* w = f->create(impl, parent, focus);
    if (!w)
        return nullptr;
    // The link is a second base class of the widget, hence the dynamic_cast. Whatever a family's
    // create returns must derive from WidgetLink.
    auto* link = dynamic_cast<WidgetLink*>(w);
    link->impl = impl;
    impl->link = link;
    impl->widget = w;
    // Comes after impl->widget is set, because applyStyle works on that widget.
    if (f->applyStyle)
        f->applyStyle(impl);
    return w;
}

// The new style must already be in impl->style, where the family reads it. Before the widget
// exists there is nothing to do: CreateControlWidget applies the style itself.
void GuiInternal::StyleChanged(WndImpl* impl, DWORD) {
    const ControlFamily* f = FamilyOf(impl->kind);
    if (impl->widget && f && f->applyStyle)
        f->applyStyle(impl);
}

// Asks the parent for colours with a WM_CTLCOLOR message and turns the answer into a palette. The
// text colour comes back through the device context, the background through the returned brush.
// Push buttons and other kinds not listed keep the toolkit's colours.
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
        // Buttons fill their background from their own role, not the window's.
        back = impl->widget->backgroundRole();
        break;
    case WidgetKind::LineEdit:
    case WidgetKind::TextEdit:
    case WidgetKind::ComboBox:
        // A read-only edit asks for a label's colours. The combo box is left out of that test
        // because the same style bit has another meaning there.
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
    // Nothing is drawn on this context. It carries the text colour the parent sets and lives only
    // until this function ends, so a handler must not keep its address.
    CDC dc;
    HBRUSH b = reinterpret_cast<HBRUSH>(
        parent->SendMessage(msg, reinterpret_cast<WPARAM>(&dc), reinterpret_cast<LPARAM>(impl->handle)));
    // The parent's handler can run any code, including code that destroys the widget, so the
    // pointer is tested again.
    if (!impl->widget)
        return;
    QPalette pal = impl->widget->palette();
    QPalette next = pal;
    // There are three outcomes: a coloured brush fills the background, a hollow one makes an
    // edit's base transparent, and no brush leaves the background colour as it was.
    bool fill = b && !b->m_null;
    if (fill)
        next.setColor(back, ToQColor(b->m_color));
    // A hollow brush asks for no background at all: the parent's painting shows through,
    // for an edit's base as for a label's window.
    else if (b && back == QPalette::Base)
        next.setColor(back, Qt::transparent);
    // A disabled control keeps the greyed text that shows it is disabled.
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        next.setColor(group, fore, ToQColor(dc.GetTextColor()));
    next.setColor(QPalette::Disabled, fore, ToQColor(GetSysColor(COLOR_GRAYTEXT)));
    // Edits and lists paint their base themselves; the others need this flag for the colour to
    // show. GroupWidget::paintEvent reads it too.
    if (back != QPalette::Base && impl->widget->autoFillBackground() != fill)
        impl->widget->setAutoFillBackground(fill);
    if (next != pal)
        impl->widget->setPalette(next);
}

// True means the message is dealt with and *r holds the answer; false leaves it to the caller. The
// family goes first, so it can replace the shared handling below. Because *r is zeroed beforehand,
// a handler that sets no result answers 0.
bool GuiInternal::ControlDefProc(WndImpl* impl, UINT m, WPARAM w, LPARAM l, LRESULT* r) {
    QWidget* widget = impl->widget;
    if (!widget)
        return false;
    *r = 0;
    const ControlFamily* f = FamilyOf(impl->kind);
    if (f && f->defProc && f->defProc(impl, m, w, l, r))
        return true;
    switch (m) {
    case WM_SETTEXT:
        SetControlText(impl, TextArg(l));
        *r = TRUE;
        return true;
    case WM_GETTEXT: {
        CString t = ControlText(impl);
        char* buf = reinterpret_cast<char*>(l);
        int max = (int)w;
        // With no buffer or no room even for the closing NUL, nothing is written and the answer is
        // 0.
        if (!buf || max <= 0)
            return true;
        // One byte is kept for the NUL: "Cancel" into a buffer of 5 gives n = min(4, 6) = 4, so
        // "Canc" and a NUL are written and 4 is returned.
        int n = std::min(max - 1, t.GetLength());
        memcpy(buf, t.c_str(), (size_t)n);
        buf[n] = 0;
        *r = n;
        return true;
    }
    case WM_GETTEXTLENGTH:
        *r = ControlText(impl).GetLength();
        return true;
    case WM_SETFONT:
        // Only the pointer is kept, and WM_GETFONT hands the same one back, so the font object
        // must outlive its use here.
        impl->font = reinterpret_cast<CFont*>(w);
        widget->setFont(ToQFont(impl->font));
        return true;
    case WM_GETFONT:
        *r = reinterpret_cast<LRESULT>(impl->font);
        return true;
    case WM_CHAR:
    case WM_KEYDOWN: {
        // A key sent to the control rather than typed.
        if (m == WM_CHAR) {
            // The cast keeps the table index within 0 to 255 whatever the upper bits of w hold.
            // The event carries the character as text, with no real key code.
            QKeyEvent made(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier,
                           QString(QChar(cp1250::kToUnicode[(uint8_t)w])));
            impl->link->BaseEvent(&made);
        } else {
            // This event has a key code but no text, so a letter sent as WM_KEYDOWN inserts
            // nothing; characters are sent with WM_CHAR.
            QKeyEvent made(QEvent::KeyPress, QtKeyFromVk((UINT)w), Qt::NoModifier);
            impl->link->BaseEvent(&made);
        }
        return true;
    }
    default:
        return false;
    }
}
