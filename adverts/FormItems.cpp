/*
 * Turns each parsed item into one control of the host and carries its value between item and
 * control. Each Create override describes the control in a request and hands it to MakeControl,
 * which remembers control and host together. Validate first moves the value in the direction the
 * exchange asks for, then checks the item's own field. GetError and GetAnswer read just those
 * fields, so a saving Validate has to come first if they are to show what the user entered. An
 * item without a control is checked and answered from the values it already holds.
 */
#include <climits>

#include "adverts/KerdoivForm.h"
#include "platform/base/Resource.h"

using namespace formstyle;

namespace {

// A description's style bits are taken only where they shape the control's look; the control's
// kind, child-ness and anything that would make it a window of its own are ours.
constexpr DWORD kCommonBits = kVisible | kDisabled | kGroup | kTabStop;
constexpr DWORD kStaticBits = kCommonBits | kBorder | 0x83;                       // alignment, no prefix
constexpr DWORD kEditBits = kCommonBits | kBorder | kVScroll | kHScroll | 0x18DF; // ES_ looks
constexpr DWORD kButtonBits = kCommonBits | 0x2F20;                               // text placement
constexpr DWORD kComboBits = kCommonBits | kVScroll;

// Described bits outside the allowed mask are dropped, and the kind bits are added after the
// masking. A check box described as 0x50010009 keeps visible and tab stop, loses the 9, and gets
// child and 3: 0x50010003.
DWORD ChildStyle(DWORD described, DWORD allowed, DWORD kindBits) {
    return kChild | (described & allowed) | kindBits;
}

CString Message(UINT id) {
    return LoadResourceString(id);
}

// Gregorian rule: 2024 and 2000 are leap years, 1900 is not.
bool IsLeapYear(LONG year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

} // namespace

// --- The base

void CFormItem::Create(CFormHost&) {}

// Repeating the call is harmless, because both pointers are cleared. While a control exists, its
// host must still be alive here.
void CFormItem::Destroy() {
    if (m_control && m_host)
        m_host->DestroyControl(m_control);
    m_control = nullptr;
    m_host = nullptr;
}

BOOL CFormItem::Validate(FormExchange&) {
    return TRUE;
}

// The old control goes first, so an item never holds two. The rectangle is set here, so the Create
// methods leave it out.
void CFormItem::MakeControl(CFormHost& host, FormControlRequest req) {
    Destroy();
    req.rect = m_rect;
    m_control = host.CreateControl(req);
    // The host is kept only along with a control; after a failed creation the exchange code skips
    // this item.
    m_host = m_control ? &host : nullptr;
}

// --- Texts, frames and buttons

void CFormStatic::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kStatic;
    req.id = m_id;
    // In Windows the low two bits choose left, centre or right text, but 3 means an icon, which
    // would not show the text. That value falls back to left: 0x83 becomes 0x80.
    DWORD low = m_style & 0x83;
    if ((low & 3) == 3)
        low &= ~3u;
    req.style = kChild | (m_style & (kStaticBits & ~0x83u)) | low;
    req.text = m_text;
    MakeControl(host, req);
}

void CFormGroup::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kButton;
    req.id = m_id;
    req.style = ChildStyle(m_style, kButtonBits, kGroupBox);
    req.text = m_text;
    MakeControl(host, req);
}

void CFormButton::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kButton;
    req.style = ChildStyle(m_style, kButtonBits, kPushButton);
    // A command the host does not handle must never reach the rest of the program.
    if (host.AllowsButtonId(m_id)) {
        req.id = m_id;
    } else {
        // A refused button is still made, greyed and with id 0, so the page keeps its described
        // look.
        req.id = 0;
        req.style |= kDisabled;
    }
    req.text = m_text;
    MakeControl(host, req);
}

void CFormText::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kReadOnlyText;
    req.id = m_id;
    req.style = ChildStyle(m_style, kEditBits & ~kBorder, 0);
    req.text = m_text;
    MakeControl(host, req);
}

// --- Edits

void CFormEdit::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = m_subtype == kRange ? FormControlRequest::kNumberEdit : FormControlRequest::kEdit;
    req.id = m_id;
    req.style = ChildStyle(m_style, kEditBits, kBorder);
    if (m_subtype == kRange) {
        req.allowMinus = m_min < 0;
        // One character is enough only if every allowed value is a single digit: 0 to 9 gets the
        // limit, while 0 to 10 and -5 to 5 do not.
        if (m_min >= 0 && m_max < 10)
            req.textLimit = 1;
    }
    MakeControl(host, req);
}

// Skips blanks and tabs, takes one optional sign and stops at the first character that is not a
// digit: " -12x" gives -12. A text without digits gives 0.
LONG CFormEdit::GetNumber() const {
    const char* p = m_text;
    while (*p == ' ' || *p == '\t')
        ++p;
    bool negative = false;
    if (*p == '-' || *p == '+')
        negative = *p++ == '-';
    long long value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        // The cap is one above INT_MAX so that a negated value can still reach -2147483648; a
        // positive one is cut to INT_MAX below. Capping at each digit also keeps the product far
        // inside long long.
        if (value > (long long)INT_MAX + 1)
            value = (long long)INT_MAX + 1;
    }
    if (negative)
        value = -value;
    if (value > INT_MAX)
        value = INT_MAX;
    return (LONG)value;
}

BOOL CFormEdit::Validate(FormExchange& dx) {
    if (m_control && m_host) {
        if (dx.m_bSaveAndValidate)
            m_text = m_host->GetText(m_control);
        else
            m_host->SetText(m_control, m_text);
    }
    // The checks run on the stored text in both directions, so filling the controls reports a bad
    // value too.
    if (m_subtype == kLimited)
        return m_text.GetLength() <= m_maxLength;
    if (m_subtype == kRange) {
        LONG v = GetNumber();
        return m_min <= v && v <= m_max;
    }
    return TRUE;
}

CString CFormEdit::GetError() const {
    CString text;
    if (m_subtype == kLimited)
        text.Format(Message(2379), (long)m_maxLength);
    else if (m_subtype == kRange)
        text.Format(Message(1043), (long)m_min, (long)m_max);
    return text;
}

CString CFormEdit::GetAnswer() const {
    CString line;
    // A range answer is the number as read, not the typed text: "007" is sent as name=7. Other
    // texts are quoted, with it's becoming 'it`s'.
    if (m_subtype == kRange)
        line.Format("%s=%ld\r\n", m_name.c_str(), (long)GetNumber());
    else
        line = m_name + "='" + FormAnswerText(m_text) + "'\r\n";
    return line;
}

// --- Choices

void CFormRadio::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kButton;
    req.id = m_id;
    req.style = ChildStyle(m_style, kButtonBits, kAutoRadio);
    req.text = m_label;
    MakeControl(host, req);
}

// The first button of a group does the work for all of them; the further ones pass here and give
// an empty answer.
BOOL CFormRadio::Validate(FormExchange& dx) {
    if (m_subtype != kFirst)
        return TRUE;
    if (dx.m_bSaveAndValidate) {
        LONG found = -1;
        bool any = false;
        for (size_t i = 0; i < m_group.size(); ++i) {
            CFormRadio* b = m_group[i];
            if (!b->m_control || !b->m_host)
                continue;
            // If no button of the group has a control, the earlier choice is kept rather than
            // overwritten with -1.
            any = true;
            if (found == -1 && b->m_host->GetCheck(b->m_control))
                found = (LONG)i;
        }
        if (any)
            m_selected = found;
    } else {
        for (size_t i = 0; i < m_group.size(); ++i) {
            CFormRadio* b = m_group[i];
            if (b->m_control && b->m_host)
                b->m_host->SetCheck(b->m_control, (LONG)i == m_selected ? 1 : 0);
        }
    }
    return m_selected != -1;
}

CString CFormRadio::GetError() const {
    return Message(1171);
}

CString CFormRadio::GetAnswer() const {
    CString line;
    if (m_subtype == kFirst)
        line.Format("%s=%ld\r\n", m_name.c_str(), (long)m_selected);
    return line;
}

void CFormCheck::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kButton;
    req.id = m_id;
    req.style = ChildStyle(m_style, kButtonBits, kAutoCheck);
    req.text = m_label;
    MakeControl(host, req);
}

// Whatever non-zero state the control reports is stored as 1, so the answer is 0 or 1.
BOOL CFormCheck::Validate(FormExchange& dx) {
    if (m_control && m_host) {
        if (dx.m_bSaveAndValidate)
            m_checked = m_host->GetCheck(m_control) ? 1 : 0;
        else
            m_host->SetCheck(m_control, m_checked);
    }
    return TRUE;
}

CString CFormCheck::GetAnswer() const {
    return m_name + "=" + (m_checked ? "1" : "0") + "\r\n";
}

void CFormCombo::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kCombo;
    req.id = m_id;
    req.style = ChildStyle(m_style, kComboBits, kDropDownList);
    req.options = &m_options;
    MakeControl(host, req);
}

BOOL CFormCombo::Validate(FormExchange& dx) {
    if (m_control && m_host) {
        if (dx.m_bSaveAndValidate)
            m_selected = m_host->GetCurSel(m_control);
        else
            m_host->SetCurSel(m_control, m_selected);
    }
    // An index outside the list counts as no choice: with three options, 3 becomes -1 and the
    // check fails.
    if (m_selected < -1 || m_selected >= m_options.GetSize())
        m_selected = -1;
    return m_selected != -1;
}

CString CFormCombo::GetError() const {
    return Message(1168);
}

CString CFormCombo::GetAnswer() const {
    CString line;
    line.Format("%s=%ld\r\n", m_name.c_str(), (long)m_selected);
    return line;
}

// --- Dates

void CFormDate::Create(CFormHost& host) {
    FormControlRequest req;
    req.kind = FormControlRequest::kDateEdit;
    req.id = m_id;
    req.style = ChildStyle(m_style, kCommonBits, 0);
    MakeControl(host, req);
}

// The error kind is set before each group of tests, so after a failure it names the group that
// failed. It means nothing after success, when it is left at kOutOfRange.
BOOL CFormDate::Check() {
    m_errorKind = kNoSuchDate;
    if (m_month < 1 || m_month > 12 || m_day < 1 || m_day > 31)
        return FALSE;
    if (m_day == 31 && (m_month == 4 || m_month == 6 || m_month == 9 || m_month == 11))
        return FALSE;
    if (m_month == 2 && m_day > (IsLeapYear(m_year) ? 29 : 28))
        return FALSE;
    m_errorKind = kOutOfRange;
    // Month stays below 13 and day below 32, so packed values sort as dates do: 2000-01-31 gives
    // 832063 and 2000-02-01 gives 832065.
    DWORD packed = PackFormDate(m_year, m_month, m_day);
    return m_earliest <= packed && packed <= m_latest;
}

BOOL CFormDate::Validate(FormExchange& dx) {
    if (m_control && m_host) {
        if (dx.m_bSaveAndValidate)
            m_host->GetDate(m_control, m_year, m_month, m_day);
        else
            m_host->SetDate(m_control, m_year, m_month, m_day);
    }
    return Check();
}

CString CFormDate::GetError() const {
    CString text;
    if (m_errorKind == kNoSuchDate) {
        text = Message(2381);
    } else if (m_errorKind == kOutOfRange) {
        // These undo PackFormDate: 832065 leaves day 1 and 26002, which splits into year 2000 and
        // month 2.
        auto y = [](DWORD p) { return (long)(p / 32 / 13); };
        auto m = [](DWORD p) { return (long)(p / 32 % 13); };
        auto d = [](DWORD p) { return (long)(p % 32); };
        text.Format(Message(2382), y(m_earliest), m(m_earliest), d(m_earliest), y(m_latest), m(m_latest),
                    d(m_latest));
    }
    return text;
}

CString CFormDate::GetAnswer() const {
    CString line;
    line.Format("%s='%04ld-%02ld-%02ld'\r\n", m_name.c_str(), (long)m_year, (long)m_month, (long)m_day);
    return line;
}
