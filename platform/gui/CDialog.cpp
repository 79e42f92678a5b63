/*
 * Builds and runs dialog boxes from a compact binary template. A template is read from a resource
 * or handed in, its dialog units are scaled to pixels by the metrics of its own font, and the
 * window and controls are made hidden, initialised through WM_INITDIALOG and then shown.
 * UpdateData carries values both ways between controls and variables: the default initialisation
 * loads them, and OK saves them and closes the dialog only when no exchange failed. DoModal blocks
 * in a modal loop until EndDialog, which may also come during initialisation, before that loop
 * exists. The template font of each open dialog sits in a map keyed by window handle and must
 * outlive the controls that use it.
 */
#include "platform/gui/CDialog.h"

#include <QApplication>
#include <QFontMetrics>
#include <QWidget>
#include <cctype>
#include <cstdlib>
#include <memory>

#include "platform/base/Resource.h"
#include "platform/gui/App.h"
#include "platform/gui/GuiInternal.h"
#include "platform/gui/ModalLoop.h"

// ---- templates

namespace {

// Reads little-endian values in sequence from a byte string it only refers to, so the string must
// outlive the reader. The first read past the end clears m_ok for good, and later reads then give
// zero or empty values. A caller can therefore read a run of fields and test Ok() once.
class Reader {
public:
    explicit Reader(const std::string& b) : m_b(b) {}
    bool Ok() const { return m_ok; }
    uint32_t U32() {
        if (!Need(4))
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(m_b.data() + m_pos);
        m_pos += 4;
        // The top byte is widened to unsigned before the shift, because a value of 0x80 or more
        // moved up 24 bits does not fit a signed int.
        return p[0] | (p[1] << 8) | (p[2] << 16) | ((uint32_t)p[3] << 24);
    }
    uint16_t U16() {
        if (!Need(2))
            return 0;
        const auto* p = reinterpret_cast<const unsigned char*>(m_b.data() + m_pos);
        m_pos += 2;
        return (uint16_t)(p[0] | (p[1] << 8));
    }
    short I16() { return (short)U16(); }
    // A string is a 16-bit byte count followed by that many bytes, with no terminator: 03 00 61 62
    // 63 gives "abc". A count of zero gives an empty string and is no error.
    CString Str() {
        uint16_t n = U16();
        if (!Need(n))
            return CString();
        CString s(m_b.data() + m_pos, n);
        m_pos += n;
        return s;
    }
    bool Need(size_t n) {
        if (m_pos + n > m_b.size())
            m_ok = false;
        return m_ok;
    }

private:
    const std::string& m_b;
    size_t m_pos = 0;
    bool m_ok = true;
};

} // namespace

// Fills a local template and assigns it to this object only after the whole input has been read,
// so a wrong signature or a truncated input returns false and leaves the object as it was. Bytes
// after the last item are ignored.
bool DialogTemplate::Parse(const std::string& bytes) {
    if (bytes.size() < 4 || bytes.compare(0, 4, "SDLG") != 0)
        return false;
    std::string rest = bytes.substr(4);
    Reader r(rest);
    DialogTemplate t;
    t.style = r.U32();
    t.exStyle = r.U32();
    t.x = r.I16();
    t.y = r.I16();
    t.cx = r.I16();
    t.cy = r.I16();
    t.pointSize = r.U16();
    t.face = r.Str();
    t.caption = r.Str();
    int n = r.U16();
    // Testing Ok() in the loop stops a truncated input from adding empty items up to the announced
    // count.
    for (int i = 0; i < n && r.Ok(); ++i) {
        DialogItem it;
        it.style = r.U32();
        it.exStyle = r.U32();
        it.x = r.I16();
        it.y = r.I16();
        it.cx = r.I16();
        it.cy = r.I16();
        it.id = (int)r.U32();
        it.className = r.Str();
        it.text = r.Str();
        int k = r.U16();
        for (int j = 0; j < k && r.Ok(); ++j)
            it.initStrings.push_back(r.Str());
        t.items.push_back(it);
    }
    if (!r.Ok())
        return false;
    *this = t;
    return true;
}

// Writes the layout that Parse reads, field by field in the same order, so a change to one must be
// made in the other. Lengths and counts take 16 bits, which limits each to 65535.
std::string DialogTemplate::Serialize() const {
    std::string out = "SDLG";
    auto u16 = [&](unsigned v) {
        out += (char)(v & 0xFF);
        out += (char)((v >> 8) & 0xFF);
    };
    auto u32 = [&](uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    auto str = [&](const CString& s) {
        u16((unsigned)s.GetLength());
        out.append(s.c_str(), (size_t)s.GetLength());
    };
    u32(style);
    u32(exStyle);
    // Negative coordinates survive the trip: -1 is written as FF FF and I16 turns it back into -1.
    for (short v : {x, y, cx, cy})
        u16((uint16_t)v);
    u16((unsigned)pointSize);
    str(face);
    str(caption);
    u16((unsigned)items.size());
    for (const DialogItem& it : items) {
        u32(it.style);
        u32(it.exStyle);
        for (short v : {it.x, it.y, it.cx, it.cy})
            u16((uint16_t)v);
        u32((uint32_t)it.id);
        str(it.className);
        str(it.text);
        u16((unsigned)it.initStrings.size());
        for (const CString& s : it.initStrings)
            str(s);
    }
    return out;
}

// The average width of the letters and the cell height of the template's font, as dialog units
// are defined: a horizontal unit is a quarter of the first, a vertical unit an eighth of the second.
CSize DialogTemplate::BaseUnits() const {
    CFont font;
    // CreatePointFont takes tenths of a point, so a size of 8 is passed as 80.
    font.CreatePointFont(pointSize * 10, face.IsEmpty() ? "MS Sans Serif" : face.c_str());
    QFontMetrics m(ToQFont(&font));
    int w = m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // The text holds 52 letters, so w / 26 is twice the average width, and adding 1 before halving
    // rounds to the nearest pixel. A width of 338 gives 13, then 14 / 2 = 7 for an average of 6.5.
    return CSize((w / 26 + 1) / 2, m.height());
}

// Computes a * b / c rounded to the nearest integer, halves away from zero, for a positive c. The
// product is formed in 64 bits so it cannot overflow. 7 * 6 / 4 is 10.5 and gives (42 + 2) / 4 =
// 11; with -7 it gives -11.
static int MulDivRound(int a, int b, int c) {
    long long v = (long long)a * b;
    return (int)(v >= 0 ? (v + c / 2) / c : (v - c / 2) / c);
}

// Scales the right and bottom edges rather than the width and height, so items that touch in the
// template also touch on the screen. With a base width of 6, x 1 and cx 1 map to left 2 and right
// 3, and an item starting at 2 also begins at 3; scaling the width by itself would give 2 and an
// overlap.
CRect DialogTemplate::MapRect(short x_, short y_, short cx_, short cy_) const {
    CSize base = BaseUnits();
    return CRect(MulDivRound(x_, base.cx, 4), MulDivRound(y_, base.cy, 8), MulDivRound(x_ + cx_, base.cx, 4),
                 MulDivRound(y_ + cy_, base.cy, 8));
}

CSize DialogTemplate::PixelSize() const {
    CSize base = BaseUnits();
    return CSize(MulDivRound(cx, base.cx, 4), MulDivRound(cy, base.cy, 8));
}

// Without allModules only the last module in the list is searched. False means that the resource
// is absent or does not parse, and out is then unchanged.
bool FindDialogTemplate(UINT id, DialogTemplate& out, bool allModules) {
    std::string bytes;
    if (allModules) {
        if (!FindNumberedResource("Dialog", id, bytes))
            return false;
    } else {
        const auto& mods = GetResourceModules();
        if (mods.empty() || !mods.back() || !mods.back()->FindNumbered("Dialog", id, bytes))
            return false;
    }
    return out.Parse(bytes);
}

// ---- data exchange

CWnd* CDataExchange::PrepareCtrl(int id) {
    CWnd* c = m_pDlgWnd ? m_pDlgWnd->GetDlgItem(id) : nullptr;
    // The handle is kept for Fail and DDV_MaxChars, which act on the control prepared last. A
    // validation call must therefore come straight after the exchange of the same control.
    m_lastControl = c ? c->m_hWnd : nullptr;
    return c;
}

CWnd* CDataExchange::PrepareEditCtrl(int id) {
    return PrepareCtrl(id);
}

// Marks the whole exchange as failed, and the value exchanges and checks that follow return at
// once. The focus thus stays on the first control in error, with an edit's text selected for
// retyping.
void CDataExchange::Fail() {
    m_failed = true;
    if (CWnd* c = CWnd::FromHandle(m_lastControl)) {
        c->SetFocus();
        if (c->GetClassName().CompareNoCase("Edit") == 0)
            c->SendMessage(EM_SETSEL, 0, -1);
    }
    MessageBeep(0);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    if (dx->m_failed)
        return;
    CWnd* c = dx->PrepareEditCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        c->GetWindowText(value);
    else
        c->SetWindowText(value);
}

// Shared by the integer forms of DDX_Text. On saving, the variable is written only if the text is
// accepted, so a rejected entry leaves its old value.
template <class T> static void DdxNumber(CDataExchange* dx, int id, T& value, bool isSigned) {
    if (dx->m_failed)
        return;
    CWnd* c = dx->PrepareEditCtrl(id);
    if (!c)
        return;
    if (!dx->m_bSaveAndValidate) {
        CString s;
        if (isSigned)
            s.Format("%ld", (long)value);
        else
            s.Format("%lu", (unsigned long)value);
        c->SetWindowText(s);
        return;
    }
    CString s;
    c->GetWindowText(s);
    s.Trim();
    char* end = nullptr;
    long long v = strtoll(s, &end, 10);
    // The whole trimmed text must be a number. "12a" fails because parsing stops at the a, and the
    // empty text needs its own test because strtoll gives 0 for it with nothing left over. A
    // negative number is refused for unsigned targets.
    if (s.IsEmpty() || !end || *end || (!isSigned && v < 0)) {
        dx->Fail();
        return;
    }
    value = (T)v;
}

void DDX_Text(CDataExchange* dx, int id, int& value) {
    DdxNumber(dx, id, value, true);
}
void DDX_Text(CDataExchange* dx, int id, UINT& value) {
    DdxNumber(dx, id, value, false);
}
void DDX_Text(CDataExchange* dx, int id, long& value) {
    DdxNumber(dx, id, value, true);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    if (dx->m_failed)
        return;
    CWnd* c = dx->PrepareCtrl(id);
    if (!c)
        return;
    if (dx->m_bSaveAndValidate)
        value = (int)c->SendMessage(BM_GETCHECK);
    else
        c->SendMessage(BM_SETCHECK, (WPARAM)value);
}

// Maps a radio group to a zero-based index: with the third button checked the value is 2, and with
// none checked it is -1. Loading -1 matches no index and so clears the whole group. The id must be
// that of the group's first button.
void DDX_Radio(CDataExchange* dx, int id, int& value) {
    if (dx->m_failed)
        return;
    CWnd* first = dx->PrepareCtrl(id);
    if (!first)
        return;
    // The group runs from the first button to the next one that starts a group.
    int index = 0;
    if (dx->m_bSaveAndValidate)
        value = -1;
    for (CWnd* c = first; c; c = c->GetWindow(GW_HWNDNEXT), ++index) {
        // The first button normally carries WS_GROUP itself, so only a later one ends the group.
        if (c != first && (c->GetStyle() & WS_GROUP))
            break;
        if (dx->m_bSaveAndValidate) {
            if (c->SendMessage(BM_GETCHECK) == BST_CHECKED)
                value = index;
        } else {
            c->SendMessage(BM_SETCHECK, index == value ? BST_CHECKED : BST_UNCHECKED);
        }
    }
}

void DDX_CBString(CDataExchange* dx, int id, CString& value) {
    if (dx->m_failed)
        return;
    CWnd* c = dx->PrepareCtrl(id);
    if (!c)
        return;
    auto* combo = static_cast<CComboBox*>(c);
    if (dx->m_bSaveAndValidate) {
        c->GetWindowText(value);
        return;
    }
    // The search starts at the top of the list because of the -1. When no entry matches, the value
    // is put in as plain text instead.
    if (c->SendMessage(CB_SELECTSTRING, (WPARAM)-1, reinterpret_cast<LPARAM>(value.c_str())) == CB_ERR)
        combo->SetWindowText(value);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
    if (dx->m_failed)
        return;
    CWnd* c = dx->PrepareCtrl(id);
    if (!c)
        return;
    // With nothing selected CB_GETCURSEL gives CB_ERR, which is -1. The cast through INT_PTR below
    // keeps that -1 intact when it is sent back to clear the selection.
    if (dx->m_bSaveAndValidate)
        value = (int)c->SendMessage(CB_GETCURSEL);
    else
        c->SendMessage(CB_SETCURSEL, (WPARAM)(INT_PTR)value);
}

// Attaches the variable to its control on the first exchange. Every UpdateData runs the exchange
// again, so a variable that already has a window is left alone.
void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    if (control.m_hWnd)
        return;
    control.SubclassDlgItem((UINT)id, dx->m_pDlgWnd);
}

// Loading sets the typing limit in the control, and saving checks the length of the value already
// read.
void DDV_MaxChars(CDataExchange* dx, const CString& value, int max) {
    if (dx->m_failed)
        return;
    if (dx->m_bSaveAndValidate) {
        if (value.GetLength() > max)
            dx->Fail();
    } else if (CWnd* c = CWnd::FromHandle(dx->m_lastControl)) {
        c->SendMessage(c->GetClassName().CompareNoCase("ComboBox") == 0 ? CB_LIMITTEXT : EM_LIMITTEXT,
                       (WPARAM)max);
    }
}

// Both limits are allowed values: with 1 to 10, 10 passes and 11 fails. The exchange before it has
// already stored the number, so the variable holds the refused value after a failure.
void DDV_MinMaxInt(CDataExchange* dx, int value, int min, int max) {
    if (!dx->m_failed && dx->m_bSaveAndValidate && (value < min || value > max))
        dx->Fail();
}

// ---- dialogs

CDialog::CDialog() = default;

// The template id doubles as the help topic id, which the WM_COMMANDHELP handling in DefWindowProc
// uses.
CDialog::CDialog(UINT templateId, CWnd* parent)
    : m_nIDHelp(templateId), m_templateId(templateId), m_pParentWnd(parent) {}

// The derived part of the object is already gone here, so virtual calls made while the window
// closes stop at CDialog's versions. A derived class that needs its own handlers during closing
// must destroy the window earlier.
CDialog::~CDialog() {
    if (m_hWnd)
        DestroyWindow();
}

namespace {
// The fonts of the dialogs that are up: every control of a dialog gets its template's font.
struct DialogFonts {
    // The map owns the fonts, while the windows are sent bare pointers to them. An entry may be
    // erased only after its dialog has been destroyed.
    std::map<HWND, std::unique_ptr<CFont>> fonts;
};
DialogFonts& Fonts() {
    static DialogFonts f;
    return f;
}
} // namespace

// Stores a copy of the template, so that DoModal skips the resource lookup. A null parent keeps
// the one given earlier.
BOOL CDialog::InitModalIndirect(const DialogTemplate& tmpl, CWnd* parent) {
    m_template = tmpl;
    m_hasTemplate = true;
    if (parent)
        m_pParentWnd = parent;
    return TRUE;
}

// Creates the controls in template order, gives each the font and its initial strings, and reports
// the id of the default push button through defId, which may be null. If several buttons are
// marked as default, the last one counts.
void AfxCreateTemplateItems(CWnd* parent, const DialogTemplate& t, CFont* f, UINT* defId) {
    HWND self = parent->m_hWnd;
    for (const DialogItem& it : t.items) {
        CString cls = it.className;
        // The wrapper speaks the control's messages.
        WidgetKind kind = GuiInternal::ControlKindOf(cls, it.style);
        CWnd* c = GuiInternal::MakeTemporary(kind);
        CRect r = t.MapRect(it.x, it.y, it.cx, it.cy);
        // A control that cannot be created is dropped and the rest are still made, so code that
        // looks up a control must allow for null.
        if (!c->CreateEx(it.exStyle, cls, it.text, it.style | WS_CHILD, r.left, r.top, r.Width(), r.Height(),
                         self, reinterpret_cast<HMENU>((uintptr_t)(unsigned)it.id))) {
            delete c;
            continue;
        }
        c->SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
        for (const CString& s : it.initStrings)
            c->SendMessage(kind == WidgetKind::ListBox ? LB_ADDSTRING : CB_ADDSTRING, 0,
                           reinterpret_cast<LPARAM>(s.c_str()));
        // The class has to be tested too, since the same low style bits mean other things
        // elsewhere: a centred label has the same value there as a default push button.
        if ((it.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON && cls.CompareNoCase("Button") == 0)
            if (defId)
                *defId = (UINT)it.id;
    }
}

// Makes the hidden window, then its font, then the controls, and only then sends WM_INITDIALOG,
// because the handler expects to find its controls. Showing the window and setting the focus are
// left to DoModal and CreateIndirect.
BOOL CDialog::CreateFromTemplate(CWnd* owner, bool modal) {
    const DialogTemplate& t = m_template;
    CSize px = t.PixelSize();
    bool child = (t.style & WS_CHILD) != 0;
    // The window stays hidden while it is being filled, even if the template asks for a visible
    // one.
    DWORD style = t.style & ~WS_VISIBLE;
    if (!child)
        style |= WS_POPUP;
    // Top-level dialogs open at their template position over the owner, then centre when asked.
    CRect client(0, 0, px.cx, px.cy);
    CRect pos = t.MapRect(t.x, t.y, 0, 0);
    CPoint origin(pos.left, pos.top);
    // A popup is placed in screen coordinates, so its offset from the owner's client area is
    // converted. A child keeps its position relative to the parent.
    if (!child && owner && owner->IsWindow())
        owner->ClientToScreen(&origin);
    client.OffsetRect(origin);
    int ncx = 0, ncTop = 0, ncBottom = 0;
    if (!child) {
        // The window rectangle around the client area, from the same frame metrics the layer
        // uses for every top-level window.
        bool captioned = (style & WS_CAPTION) == WS_CAPTION;
        // The widest frame that the style asks for decides the border: sizing frame, then dialog
        // frame, then a thin line.
        int b = (style & WS_THICKFRAME) ? GetSystemMetrics(SM_CXFRAME) + 1
                : ((style & WS_DLGFRAME) || captioned || (style & DS_MODALFRAME))
                    ? GetSystemMetrics(SM_CXDLGFRAME)
                : (style & WS_BORDER) ? 1
                                      : 0;
        if ((style & DS_MODALFRAME) && !(style & (WS_DLGFRAME | WS_THICKFRAME)) && !captioned)
            style |= WS_DLGFRAME;
        ncx = b;
        ncTop = b + (captioned ? GetSystemMetrics(SM_CYCAPTION) : 0);
        ncBottom = b;
    }
    // The template size is that of the client area, so the frame is added around it. A client area
    // of 200 by 100 at (50, 50) with a border of 3 and a caption of 20 gives a window at (47, 27)
    // of 206 by 126.
    CRect wr(client.left - ncx, client.top - ncTop, client.right + ncx, client.bottom + ncBottom);
    HWND parentHandle = owner ? owner->m_hWnd : nullptr;
    if (!CreateEx(t.exStyle, "#32770", t.caption, style, wr.left, wr.top, wr.Width(), wr.Height(),
                  parentHandle, child ? reinterpret_cast<HMENU>((uintptr_t)0) : nullptr))
        return FALSE;
    HWND self = m_hWnd;
    auto font = std::make_unique<CFont>();
    font->CreatePointFont(t.pointSize * 10, t.face.IsEmpty() ? "MS Sans Serif" : t.face.c_str());
    CFont* f = font.get();
    // The map takes ownership before the pointer is sent out; the font itself does not move, so f
    // stays valid.
    Fonts().fonts[self] = std::move(font);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(f), FALSE);
    AfxCreateTemplateItems(this, t, f, &m_defId);
    // Handlers that run during creation can destroy the dialog, so the test uses the saved handle.
    // The same holds after WM_INITDIALOG.
    if (!::IsWindow(self))
        return FALSE;
    (void)modal;
    m_nFlags |= 0x1; // the dialog may be ended from its initialisation
    BOOL focusDefault = (BOOL)SendMessage(WM_INITDIALOG, 0, 0);
    if (!::IsWindow(self))
        return FALSE;
    // TRUE from the handler asks for the default focus, the first enabled tab stop that is not a
    // label. The window is still hidden, so the handle is only noted here and focused after
    // showing. A handler that sets the focus itself returns FALSE.
    if (focusDefault) {
        for (CWnd* c = GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT))
            if ((c->GetStyle() & WS_TABSTOP) && c->IsWindowEnabled() &&
                c->GetClassName().CompareNoCase("Static") != 0) {
                m_pendingFocus = c->m_hWnd;
                break;
            }
    }
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    m_templateId = templateId;
    if (parent)
        m_pParentWnd = parent;
    // A template already held, for instance from InitModalIndirect, is used as it is and no
    // resource is read.
    if (!m_hasTemplate && !FindDialogTemplate(templateId, m_template, false))
        return FALSE;
    m_hasTemplate = true;
    return CreateIndirect(m_template, m_pParentWnd);
}

BOOL CDialog::CreateIndirect(const DialogTemplate& tmpl, CWnd* parent) {
    m_template = tmpl;
    m_hasTemplate = true;
    m_pParentWnd = parent;
    CWnd* owner = parent;
    // A popup is owned by the top-level window even if the given parent is a control inside it; a
    // child dialog stays in the parent it was given.
    if (owner && !(tmpl.style & WS_CHILD))
        owner = owner->GetTopLevelParent();
    if (!CreateFromTemplate(owner, false))
        return FALSE;
    if (tmpl.style & WS_VISIBLE) {
        ShowWindow(SW_SHOWNORMAL);
        if (CWnd* f = FromHandle(m_pendingFocus))
            f->SetFocus();
    }
    return TRUE;
}

// Returns the value passed to EndDialog, or -1 if the template is missing or the window cannot be
// created. The window is destroyed before the return, so results must be taken from variables and
// not from controls.
INT_PTR CDialog::DoModal() {
    if (!m_hasTemplate) {
        if (!FindDialogTemplate(m_templateId, m_template, false))
            return -1;
        m_hasTemplate = true;
    }
    EnsureApplication();
    CWnd* owner = m_pParentWnd ? m_pParentWnd->GetTopLevelParent() : AfxGetMainWnd();
    HWND ownerHandle = owner ? owner->m_hWnd : nullptr;
    m_nModalResult = -1;
    // Reset on each run, so that the same object can be shown again after a run that ended during
    // initialisation.
    m_endedEarly = false;
    if (!CreateFromTemplate(owner, true)) {
        if (m_hWnd)
            DestroyWindow();
        return -1;
    }
    HWND self = m_hWnd;
    if (!m_endedEarly && ::IsWindow(self)) {
        // Qt applies a change of modality only when a window is shown, so this must come before
        // ShowWindow.
        if (m_impl && m_impl->widget)
            m_impl->widget->setWindowModality(Qt::ApplicationModal);
        ShowWindow(SW_SHOWNORMAL);
        if (CWnd* f = FromHandle(m_pendingFocus))
            f->SetFocus();
        // Showing the window and moving the focus can run handlers that end or destroy the dialog,
        // so both conditions are tested again before entering the loop.
        if (::IsWindow(self) && !m_endedEarly) {
            // Tells EndDialog that there is a loop to stop; without it EndDialog would only set
            // m_endedEarly and the loop would go on.
            m_running = true;
            RunModalLoop(this, ownerHandle);
            m_running = false;
        }
    }
    if (::IsWindow(self))
        DestroyWindow();
    // Erased only after the window is gone, and by the saved handle, since the controls were given
    // a pointer to this font.
    Fonts().fonts.erase(self);
    return m_nModalResult;
}

// Records the result and hides a top-level dialog but does not destroy it, so the handler that
// called it can still use the window. With no loop running it sets m_endedEarly, which makes
// DoModal skip showing and looping.
void CDialog::EndDialog(int result) {
    m_nModalResult = result;
    if (m_running)
        EndModalLoop(m_hWnd, result);
    else
        m_endedEarly = true;
    if (m_impl && m_impl->widget && !(m_impl->style & WS_CHILD))
        m_impl->widget->hide();
}

// Loads the controls from the variables. An override should call this first if it relies on the
// data exchange.
BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

// When validation fails the dialog stays open, with the focus on the control that Fail chose.
void CDialog::OnOK() {
    if (!UpdateData(TRUE))
        return;
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::DoDataExchange(CDataExchange*) {}

// Each call starts with a new exchange object, so an earlier failure does not carry over. TRUE
// copies from controls to variables, FALSE the other way.
BOOL CDialog::UpdateData(BOOL save) {
    CDataExchange dx(this, save);
    DoDataExchange(&dx);
    return !dx.m_failed;
}

// Moves on from whichever widget has the application's focus, and does nothing when none has it.
void CDialog::NextDlgCtrl() const {
    if (m_impl && m_impl->widget)
        if (QWidget* f = QApplication::focusWidget())
            f->nextInFocusChain()->setFocus(Qt::TabFocusReason);
}

void CDialog::PrevDlgCtrl() const {
    if (m_impl && m_impl->widget)
        if (QWidget* f = QApplication::focusWidget())
            f->previousInFocusChain()->setFocus(Qt::BacktabFocusReason);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (!control)
        return;
    control->SetFocus();
    if (control->GetClassName().CompareNoCase("Edit") == 0)
        control->SendMessage(EM_SETSEL, 0, -1);
}

DWORD CDialog::GetDefID() const {
    return m_defId;
}

void CDialog::SetDefID(UINT id) {
    m_defId = id;
}

namespace {

// The letter after a single '&' in a control's text, upper-cased, or 0.
char MnemonicOf(const CString& text) {
    for (int i = 0; i + 1 < text.GetLength(); ++i)
        if (text[i] == '&') {
            // A doubled ampersand stands for a literal one and is skipped as a pair, so "Save &&
            // E&xit" gives X.
            if (text[i + 1] != '&')
                return (char)toupper((unsigned char)text[i + 1]);
            ++i;
        }
    return 0;
}

// Controls that take typed letters themselves.
bool TakesLetters(CWnd* w) {
    if (!w)
        return false;
    CString cls = w->GetClassName();
    for (const char* c : {"Edit", "ComboBox", "ListBox", "SysListView32", "SysDateTimePick32"})
        if (cls.CompareNoCase(c) == 0)
            return true;
    return false;
}

// A letter or digit without Alt acts as the mnemonic of a control, unless the focus is in a
// control that takes letters: a push button is pressed, a check or radio box is focused and
// clicked, a label moves the focus to the control after it.
bool PressMnemonic(CDialog* dlg, CWnd* focus, UINT vk) {
    // Virtual key codes of letters and digits equal their upper-case ASCII codes, which allows the
    // direct comparison with MnemonicOf below.
    if (!((vk >= 'A' && vk <= 'Z') || (vk >= '0' && vk <= '9')))
        return false;
    // The parents are checked too, because the focus may be in an inner window of a control such
    // as a combo box.
    for (CWnd* w = focus; w && w != dlg; w = w->GetParent())
        if (TakesLetters(w))
            return false;
    for (CWnd* c = dlg->GetWindow(GW_CHILD); c; c = c->GetWindow(GW_HWNDNEXT)) {
        if (!c->IsWindowVisible() || !c->IsWindowEnabled())
            continue;
        CString cls = c->GetClassName();
        bool label = cls.CompareNoCase("Static") == 0;
        bool button = cls.CompareNoCase("Button") == 0;
        if (!label && !button)
            continue;
        CString text;
        c->GetWindowText(text);
        // With SS_NOPREFIX a label shows its ampersands as they are, so it has no mnemonic.
        if (label && (c->GetStyle() & SS_NOPREFIX))
            continue;
        if (MnemonicOf(text) != (char)vk)
            continue;
        UINT type = c->GetStyle() & BS_TYPEMASK;
        if (label || (button && type == BS_GROUPBOX)) {
            // A label or group box passes the focus to the next visible, enabled control that is
            // neither. The key counts as used even if there is no such control.
            for (CWnd* next = c->GetWindow(GW_HWNDNEXT); next; next = next->GetWindow(GW_HWNDNEXT)) {
                CString nc = next->GetClassName();
                if (!next->IsWindowVisible() || !next->IsWindowEnabled() || nc.CompareNoCase("Static") == 0 ||
                    (nc.CompareNoCase("Button") == 0 && (next->GetStyle() & BS_TYPEMASK) == BS_GROUPBOX))
                    continue;
                dlg->GotoDlgCtrl(next);
                return true;
            }
            return true;
        }
        // Check and radio boxes take the focus before the click; push buttons are clicked without
        // taking it.
        if (type != BS_PUSHBUTTON && type != BS_DEFPUSHBUTTON && type != BS_OWNERDRAW)
            c->SetFocus();
        c->SendMessage(BM_CLICK);
        return true;
    }
    return false;
}

} // namespace

// The dialog keys: Enter presses the focused push button or the default button, Escape is
// Cancel, F1 asks for help, and a letter may be a mnemonic. An open drop-down list keeps its own keys, Escape
// and Enter too (the combo box takes those before they reach its parents).
BOOL CDialog::PreTranslateMessage(MSG* msg) {
    // While a popup such as a drop-down list is open, its keys are left alone.
    if (msg->message != WM_KEYDOWN || QApplication::activePopupWidget())
        return FALSE;
    // A negative key state means the key is held down; combinations with Ctrl or Alt are not
    // dialog keys.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
        return FALSE;
    CWnd* focus = FromHandle(msg->hwnd);
    switch (msg->wParam) {
    case VK_ESCAPE: {
        CWnd* cancel = GetDlgItem(IDCANCEL);
        // Sent even when the dialog has no Cancel button, so Escape still reaches OnCancel.
        SendMessage(WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                    reinterpret_cast<LPARAM>(cancel ? cancel->m_hWnd : nullptr));
        return TRUE;
    }
    case VK_RETURN: {
        // A multi-line edit that asks for Enter keeps it as a line break.
        if (focus && focus->GetClassName().CompareNoCase("Edit") == 0 && (focus->GetStyle() & ES_MULTILINE) &&
            (focus->GetStyle() & ES_WANTRETURN))
            return FALSE;
        UINT id = m_defId;
        // A focused push button takes the place of the default one; a focused check or radio box
        // leaves Enter to the default button.
        if (focus && focus != this && focus->GetParent() == this &&
            focus->GetClassName().CompareNoCase("Button") == 0) {
            UINT type = focus->GetStyle() & BS_TYPEMASK;
            if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON || type == BS_OWNERDRAW)
                id = (UINT)focus->GetDlgCtrlID();
        }
        CWnd* button = GetDlgItem((int)id);
        // Enter on a disabled button is swallowed, so the command cannot be triggered around the
        // disabled state.
        if (button && !button->IsWindowEnabled())
            return TRUE;
        SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED),
                    reinterpret_cast<LPARAM>(button ? button->m_hWnd : nullptr));
        return TRUE;
    }
    case VK_F1:
        AfxHelpForFocus(this);
        return TRUE;
    default:
        return PressMnemonic(this, focus, (UINT)msg->wParam) ? TRUE : FALSE;
    }
}

// The message map goes first, so a handler there for OK, Cancel or Help replaces the built-in
// action.
BOOL CDialog::OnCmdMsg(UINT id, int code, NMHDR* notify, LRESULT* result) {
    if (CWnd::OnCmdMsg(id, code, notify, result))
        return TRUE;
    // Only plain commands get the defaults: code 0 comes from a click or a menu, 1 from an
    // accelerator.
    if (notify || (code != 0 && code != 1))
        return FALSE;
    switch (id) {
    case IDOK:
        OnOK();
        return TRUE;
    case IDCANCEL:
        OnCancel();
        return TRUE;
    case ID_HELP:
        AfxHelpForFocus(this);
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // A message map entry for WM_INITDIALOG takes precedence over the virtual OnInitDialog.
    if (message == WM_INITDIALOG && !FindMessageEntry(message)) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMANDHELP) {
        // FALSE means that the request was not answered, so the search for help can go on to
        // another window.
        if (!m_nIDHelp)
            return FALSE;
        AfxWinHelp(HID_BASE_RESOURCE + m_nIDHelp, HELP_CONTEXT);
        return TRUE;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
