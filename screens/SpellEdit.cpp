// The spelling edit: change tracking into the two run lists, checking in slices, the red lines
// and the suggestion menu.
#include "screens/SpellEdit.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/base/Cp1250.h"
#include "platform/gui/Gdi.h"
#include "screens/Speller.h"

namespace {

CString Str(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// A menu item shows '&' as a mnemonic mark; a word's own '&' must stay.
CString MenuText(const CString& text) {
    // Doubles the character: "a&b" goes out as "a&&b", which the menu shows as "a&b".
    CString out;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] == '&')
            out += '&';
        out += text[i];
    }
    return out;
}

// Words in capitals only, or with "@", are left alone.
bool WantsCheck(const char* word, int length) {
    bool small = false;
    for (int i = 0; i < length; ++i) {
        if (word[i] == '@')
            return false;
        if (cp1250::IsLower((unsigned char)word[i]))
            small = true;
    }
    return small;
}

using Clock = std::chrono::steady_clock;

} // namespace

// m_alive is a token: a handler keeps a weak pointer to it across a call that may destroy the
// control, and leaves the members alone once it has expired.
CSpellEdit::CSpellEdit() : m_alive(std::make_shared<bool>(true)) {
    m_marks.Reset(0, FALSE);
    m_dirty.Reset(0, FALSE);
}

CSpellEdit::~CSpellEdit() {
    m_alive.reset();
}

void CSpellEdit::ResetLists() {
    if (m_hWnd)
        GetWindowText(m_text);
    RebuildLists();
}

// Starts both lists at the text's length: nothing is marked wrong and everything waits to be
// checked. m_text must already hold the window's text.
void CSpellEdit::RebuildLists() {
    m_marks.Reset(TextLength(), FALSE);
    m_dirty.Reset(TextLength(), TRUE);
}

// At most one check message is under way: m_scheduled stays set from the post until a slice needs
// no successor. A failed post leaves it clear, so a later call can try again.
void CSpellEdit::Schedule() {
    if (!m_enabled || !m_speller || m_scheduled || !m_hWnd)
        return;
    if (PostMessage(kCheckMessage))
        m_scheduled = TRUE;
}

void CSpellEdit::ResumeCheck() {
    if (m_resume && m_enabled && !m_scheduled)
        Schedule();
}

// Marks made with the previous speller no longer hold, so the whole text is checked anew. With
// null the marks go and Schedule posts nothing.
void CSpellEdit::SetSpeller(CSpeller* speller) {
    m_speller = speller;
    ResetLists();
    Schedule();
    if (m_hWnd)
        Invalidate(FALSE);
}

// Switching off keeps both lists, and they go on following the edits; only checking and drawing
// stop. Switching on continues with what is still dirty.
void CSpellEdit::EnableChecking(BOOL enable) {
    m_enabled = enable;
    if (enable)
        Schedule();
    if (m_hWnd)
        Invalidate(FALSE);
}

void CSpellEdit::SetText(const char* text) {
    SetWindowText(text ? text : "");
    ResetLists();
}

void CSpellEdit::InsertText(const char* text, BOOL canUndo) {
    BeginChange();
    ReplaceSel(text ? text : "", canUndo);
    EndChange(FALSE);
}

// Changes may nest, as when ReplaceSel in InsertText comes back through WindowProc as
// EM_REPLACESEL. Only the outermost pair records the selection and compares the texts.
void CSpellEdit::BeginChange() {
    if (m_changeDepth++ == 0) {
        GetSel(m_startSelStart, m_startSelEnd);
        m_startLength = TextLength();
    }
}

void CSpellEdit::EndChange(BOOL) {
    if (m_changeDepth == 0 || --m_changeDepth > 0)
        return;
    // Needed apart from the comparison below: a key that only moves the caret changes no text, and
    // SyncText then returns without scheduling anything.
    ResumeCheck();
    int a = 0, b = 0;
    GetSel(a, b);
    // After a backspace the caret lies before the old selection start, after typing it lies
    // behind; the smaller one is where the change can begin.
    SyncText(std::min(a, m_startSelStart));
}

// Takes the window's text as the new text: the change is what lies between the common head (not
// beyond where the selection was or is, so that it sits at the caret) and the common tail.
void CSpellEdit::SyncText(int selStart) {
    CString now;
    GetWindowText(now);
    if (now == m_text)
        return;
    int ol = m_text.GetLength(), nl = now.GetLength();
    const char* o = m_text.c_str();
    const char* n = now.c_str();
    // Typing "a" between the letters of "aa" gives limit 1, p = 1 and s = 1: one character
    // inserted at 1. Without the limit the head would run to 2 and the insertion would be placed
    // there.
    int limit = std::min({ol, nl, std::max(0, selStart)});
    int p = 0;
    while (p < limit && o[p] == n[p])
        ++p;
    int s = 0;
    // The tail stops at p in both texts, so head and tail cannot overlap and neither count passed
    // on is negative.
    while (s < ol - p && s < nl - p && o[ol - 1 - s] == n[nl - 1 - s])
        ++s;
    m_text = now;
    OnTextChanged(p, ol - p - s, nl - p - s);
}

void CSpellEdit::OnTextChanged(int p, int r, int n) {
    int length = TextLength();
    BOOL ok = m_marks.Replace(p, r, n, FALSE);
    // The neighbours of the change are checked again: a word may have grown or split there.
    int dp = p > 0 ? p - 1 : p;
    // A space typed into "teapot" at 3 comes as p = 3, r = 0, n = 1 and ends, with the step below,
    // as dp = 2, dr = 2, dn = 3: "a", the space and "p" become dirty, so both halves are checked.
    int dr = r + (p - dp), dn = n + (p - dp);
    if (p + n < length) {
        ++dr;
        ++dn;
    }
    ok = m_dirty.Replace(dp, dr, dn, TRUE) && ok;
    // A list that could not follow the change would drift from the text: start it afresh.
    if (!ok || m_marks.TotalLength() != length || m_dirty.TotalLength() != length)
        RebuildLists();
    Schedule();
    if (m_hWnd)
        Invalidate(FALSE);
}

// Puts back as many characters as it takes out, so the list keeps its total length.
void CSpellEdit::Clean(int from, int to) {
    if (to > from)
        m_dirty.Replace(from, to - from, to - from, FALSE);
}

// Finds the character range on screen, with spare lines at the bottom. For a hidden window the
// range is 0 to -1, so WordVisible is false and words are marked without a redraw.
void CSpellEdit::ComputeVisible() {
    m_visibleFirst = 0;
    m_visibleLast = -1;
    if (!m_hWnd || !IsWindowVisible())
        return;
    RECT r{};
    GetRect(&r);
    TEXTMETRIC tm{};
    CClientDC dc(this);
    CFont* old = GetFont() ? dc.SelectObject(GetFont()) : nullptr;
    dc.GetTextMetrics(&tm);
    if (old)
        dc.SelectObject(old);
    int lineHeight = std::max(1, (int)tm.tmHeight);
    int top = GetFirstVisibleLine();
    m_visibleFirst = std::max(0, LineIndex(top));
    int last = LineIndex(top + (r.bottom - r.top) / lineHeight + 2);
    m_visibleLast = last < 0 ? TextLength() : last;
}

BOOL CSpellEdit::WordVisible(int start, int length) const {
    return start + length >= m_visibleFirst && start <= m_visibleLast;
}

// Checks dirty words for about a tenth of a second and returns TRUE when another slice is needed.
// Handled stretches are cleaned as it goes, so whatever an interrupted slice did not reach is
// still dirty for the next one.
BOOL CSpellEdit::CheckInIdle() {
    if (!m_speller || !m_enabled || !m_hWnd)
        return FALSE;
    m_resume = FALSE;
    Clock::time_point t0 = Clock::now();
    auto elapsedMs = [&] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    };
    if (GetWindowTextLength() != TextLength()) {
        int a = 0, b = 0;
        GetSel(a, b);
        SyncText(a);
    }
    if (m_dirty.IsEmpty())
        return FALSE;
    int selStart = 0, selEnd = 0;
    GetSel(selStart, selEnd);
    // With a selection there is no caret word, so nothing is put off.
    int caret = selStart == selEnd ? selEnd : -1;
    BOOL focus = GetFocus() == this;
    ComputeVisible();
    const char* text = m_text.c_str();
    int length = TextLength();
    BOOL redraw = FALSE, skipped = FALSE, timeUp = FALSE;
    char word[40];
    int from = 0;
    while (!timeUp) {
        int ds = 0, dl = 0;
        if (!m_dirty.NextMarked(from, &ds, &dl))
            break;
        ds = std::max(ds, from);
        int de = std::min(ds + dl, length);
        if (de <= ds) {
            Clean(ds, ds + dl);
            from = ds + dl;
            continue;
        }
        int cleanFrom = ds, handledEnd = ds;
        BOOL reachedEnd = FALSE;
        int wl = 0;
        // The run may begin inside a word, so the word at ds is sought first and only then one
        // further on.
        int ws = FindWord(text, length, ds, &wl, FALSE);
        if (ws < 0)
            ws = FindWord(text, length, ds, &wl, TRUE);
        for (;;) {
            if (ws < 0 || ws >= de) {
                reachedEnd = TRUE;
                break;
            }
            int we = ws + wl;
            int state = m_marks.Query(ws, wl);
            // A word already marked is not put off, so its red line goes as soon as the typing
            // makes it right.
            if (focus && caret >= 0 && ws <= caret && we >= caret && state == 0) {
                // Being typed: it stays to be checked once the caret has left it.
                skipped = TRUE;
                Clean(cleanFrom, ws);
                // The stretch from ws to we is left dirty; cleaning continues behind it.
                cleanFrom = we;
            } else {
                if (state != 0 && m_marks.Replace(ws, wl, wl, FALSE) && WordVisible(ws, wl))
                    redraw = TRUE;
                // Longer words stay unmarked. The limit also keeps the copy in bounds: 29
                // characters, a full stop and the zero take 31 of the 40 bytes.
                if (wl < 30 && WantsCheck(text + ws, wl)) {
                    memcpy(word, text + ws, (size_t)wl);
                    int k = wl;
                    if (we < length && text[we] == '.')
                        word[k++] = '.';
                    word[k] = 0;
                    if (!m_speller->CheckWord(word) && m_marks.Replace(ws, wl, wl, TRUE) &&
                        WordVisible(ws, wl))
                        redraw = TRUE;
                }
            }
            handledEnd = we;
            ws = FindWord(text, length, we, &wl, TRUE);
            // Tested only after a word is handled, so a slice that meets a word gets past it,
            // however slow the speller is.
            if (elapsedMs() >= 101) {
                timeUp = TRUE;
                reachedEnd = ws < 0 || ws >= de;
                break;
            }
        }
        int cleanTo = reachedEnd ? de : handledEnd;
        Clean(cleanFrom, cleanTo);
        // A word put off at the caret may reach beyond de. cleanFrom then carries the search past
        // it; otherwise the loop would keep finding the same word until the time ran out.
        from = std::max(cleanTo, cleanFrom);
        if (elapsedMs() > 100)
            timeUp = TRUE;
    }
    long long us = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0).count();
    m_longestSliceUs = std::max(m_longestSliceUs, us);
    if (redraw)
        Invalidate(FALSE);
    if (skipped)
        m_resume = TRUE;
    // Only words at the caret left: the next move of the caret resumes.
    return timeUp && !m_dirty.IsEmpty();
}

std::vector<std::pair<int, int>> CSpellEdit::MarkedWords() {
    std::vector<std::pair<int, int>> out;
    int pos = 0;
    for (int i = 0; i < m_marks.GetCount(); ++i) {
        int len = m_marks.GetRun(i);
        // Runs alternate, beginning with an unmarked one: runs of 4, 3 and 5 give one word at 4
        // with length 3.
        if ((i & 1) && len > 0)
            out.emplace_back(pos, len);
        pos += len;
    }
    return out;
}

void CSpellEdit::OnPaintAfterDefault(CDC* dc, const RECT& painted) {
    CIDEdit::OnPaintAfterDefault(dc, painted);
    if (!m_speller || !m_enabled || m_marks.IsEmpty())
        return;
    RECT fr{};
    GetRect(&fr);
    // The ascent and the text extent are measured in the DC's font, so it must be the edit's own.
    CFont* oldFont = GetFont() ? dc->SelectObject(GetFont()) : nullptr;
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    CPen pen(PS_SOLID, 1, m_markColour);
    CPen* oldPen = dc->SelectObject(&pen);
    int length = TextLength();
    int first = std::max(0, LineIndex(GetFirstVisibleLine()));
    int pos = 0;
    // Starting at the first visible character spares the words scrolled off above; if no run is
    // found there, the walk begins with the first one.
    int k = m_marks.FindPairAt(first, &pos);
    if (k < 0) {
        k = 0;
        pos = 0;
    }
    for (int i = k; i < m_marks.GetCount(); ++i) {
        int len = m_marks.GetRun(i);
        if (!(i & 1) || len == 0 || pos >= length) {
            pos += len;
            continue;
        }
        int s = pos, e = std::min(pos + len, length);
        pos += len;
        CPoint a = PosFromChar((UINT)s);
        if (a.x == -1 && a.y == -1)
            break;
        CPoint b;
        if (e < length) {
            b = PosFromChar((UINT)e);
        } else {
            // The end of the text has no character whose place could be asked for, so the last
            // character's place plus its width is used.
            b = PosFromChar((UINT)(e - 1));
            b.x += dc->GetTextExtent(m_text.c_str() + e - 1, 1).cx;
        }
        if (b.y != a.y)
            b.x = fr.right; // wrapped at the line's end
        int base = a.y + (int)tm.tmAscent;
        if (base < fr.top)
            continue;
        // The runs follow the text downwards, so no later word can be visible.
        if (base >= fr.bottom)
            break;
        dc->MoveTo(std::max((int)a.x, (int)fr.left), base);
        dc->LineTo(std::min((int)b.x, (int)fr.right), base);
    }
    // The pen must leave the DC before its destructor deletes it.
    dc->SelectObject(oldPen);
    if (oldFont)
        dc->SelectObject(oldFont);
}

void CSpellEdit::AddSuggestionItems(CMenu& menu, int position) {
    // Cleared first, so that an early return leaves no old word or suggestion for OnSuggestion to
    // act on.
    m_menuPosition = position;
    m_menuWordStart = -1;
    m_menuWordLength = 0;
    m_menuWord.Empty();
    m_suggestions.clear();
    int a = 0, b = 0;
    GetSel(a, b);
    // With a selection nothing is added, and ShowSuggestionMenu shows no empty menu.
    if (a != b)
        return;
    if (GetWindowTextLength() != TextLength())
        SyncText(a);
    int wl = 0;
    int ws = FindWord(m_text.c_str(), TextLength(), position, &wl, FALSE);
    CString none = Str(57368);
    if (!m_speller || ws < 0 || wl >= 100) {
        menu.AppendMenu(MF_STRING | MF_GRAYED, 0, none);
        menu.AppendMenu(MF_SEPARATOR);
        return;
    }
    m_menuWordStart = ws;
    m_menuWordLength = wl;
    m_menuWord = CString(m_text.c_str() + ws, wl);
    CString checked = m_menuWord;
    if (ws + wl < TextLength() && m_text[ws + wl] == '.')
        checked += '.';
    menu.AppendMenu(MF_STRING | MF_GRAYED, 0, MenuText(m_menuWord));
    if (m_speller->CheckWord(checked)) {
        menu.AppendMenu(MF_STRING | MF_GRAYED, 0, Str(57367));
        menu.AppendMenu(MF_SEPARATOR);
        return;
    }
    char buffer[1000];
    int count = m_speller->GetSuggestions(m_menuWord, buffer, (int)sizeof buffer);
    const char* s = buffer;
    // The suggestions lie one after another in the buffer, each ended by a zero. Suggestion i gets
    // the id kFirstSuggestion + i, and 11000 is the last id that WindowProc accepts.
    for (int i = 0; i < count && *s && kFirstSuggestion + i <= 11000; ++i) {
        m_suggestions.emplace_back(s);
        menu.AppendMenu(MF_STRING, kFirstSuggestion + (UINT)i, MenuText(CString(s)));
        s += strlen(s) + 1;
    }
    if (m_suggestions.empty())
        menu.AppendMenu(MF_STRING | MF_GRAYED, 0, none);
    menu.AppendMenu(MF_SEPARATOR);
    menu.AppendMenu(MF_STRING, kAddWordCommand, Str(57369));
    menu.AppendMenu(MF_SEPARATOR);
}

void CSpellEdit::ShowSuggestionMenu(int position, CPoint screen) {
    m_menu.reset();
    // A host menu replaces the control's own altogether.
    if (m_hostMenu) {
        m_hostMenu(*this, position, screen);
        return;
    }
    auto menu = std::make_unique<CMenu>();
    menu->CreatePopupMenu();
    AddSuggestionItems(*menu, position);
    if (menu->GetMenuItemCount() == 0)
        return;
    std::weak_ptr<bool> alive = m_alive;
    // Tracking runs a loop of its own, in which this control may go away.
    CMenu* shown = menu.get();
    m_menu = std::move(menu);
    // The local pointer owns the menu during tracking, so the menu outlives the control if that
    // goes away; m_menu is filled again only when the control still exists.
    std::unique_ptr<CMenu> keep = std::move(m_menu);
    shown->TrackPopupMenu(TPM_RIGHTBUTTON, screen.x + 10, screen.y + 10, this);
    if (!alive.expired())
        m_menu = std::move(keep);
}

void CSpellEdit::OnSuggestion(UINT id) {
    if (!m_hWnd || m_menuWordStart < 0 || m_menuWord.IsEmpty())
        return;
    if (GetWindowTextLength() != TextLength()) {
        int a = 0, b = 0;
        GetSel(a, b);
        SyncText(a);
    }
    int ws = m_menuWordStart, wl = m_menuWordLength;
    // The word must still be where the menu found it.
    if (ws + wl > TextLength() || memcmp(m_text.c_str() + ws, m_menuWord.c_str(), (size_t)wl) != 0)
        return;
    if (id == kAddWordCommand) {
        if (!m_speller)
            return;
        m_speller->AddWord(m_menuWord);
        const char* text = m_text.c_str();
        int length = TextLength();
        unsigned char first = (unsigned char)m_menuWord[0];
        // A word added with a capital first letter clears only the same spelling. Adding "grosz"
        // also clears "Grosz", but not "GROSZ", since the letters after the first must match
        // exactly.
        bool exact = cp1250::IsUpper(first);
        for (int p = FindWord(text, length, 0, &wl, TRUE); p >= 0;
             p = FindWord(text, length, p + wl, &wl, TRUE)) {
            if (wl != m_menuWordLength)
                continue;
            bool same = exact ? memcmp(text + p, m_menuWord.c_str(), (size_t)wl) == 0
                              : cp1250::ToLower((unsigned char)text[p]) == cp1250::ToLower(first) &&
                                    memcmp(text + p + 1, m_menuWord.c_str() + 1, (size_t)wl - 1) == 0;
            if (same) {
                m_marks.Replace(p, wl, wl, FALSE);
                m_dirty.Replace(p, wl, wl, FALSE);
            }
        }
        Invalidate(FALSE);
        SetFocus();
        return;
    }
    size_t i = id - kFirstSuggestion;
    if (id < kFirstSuggestion || i >= m_suggestions.size())
        return;
    CString replacement = m_suggestions[i];
    SetSel(ws, ws + wl);
    InsertText(replacement, TRUE);
    int n = replacement.GetLength();
    // InsertText has made the changed part dirty; a word the speller itself proposed is taken as
    // right, so mark and dirty state are both cleared.
    m_marks.Replace(ws, n, n, FALSE);
    m_dirty.Replace(ws, n, n, FALSE);
    // The menu's word is used up: a second command for it does nothing.
    m_menuWordStart = -1;
    Invalidate(FALSE);
    SetFocus();
}

BOOL CSpellEdit::OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    // A change that came another way than through our messages (the toolkit's drag and drop).
    if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE && m_changeDepth == 0 && m_hWnd) {
        // No starting selection was recorded for such a change, so the present one alone bounds
        // the common head.
        int a = 0, b = 0;
        GetSel(a, b);
        SyncText(a);
    }
    return CIDEdit::OnChildNotify(message, wParam, lParam, result);
}

LRESULT CSpellEdit::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case kCheckMessage: {
        // Set while the slice runs, so that a Schedule call from within it, as through SyncText,
        // posts no second message.
        m_scheduled = TRUE;
        BOOL more = CheckInIdle();
        // The next slice waits behind whatever the user did meanwhile.
        if (!more || !PostMessage(kCheckMessage))
            m_scheduled = FALSE;
        return 0;
    }
    case WM_CHAR:
    case WM_KEYDOWN:
    case WM_PASTE:
    case WM_CUT:
    case WM_CLEAR:
    case WM_UNDO:
    case EM_UNDO:
    case EM_REPLACESEL: {
        std::weak_ptr<bool> alive = m_alive;
        BeginChange();
        LRESULT r = CIDEdit::WindowProc(message, wParam, lParam);
        if (!alive.expired())
            EndChange(message == WM_CHAR);
        return r;
    }
    case WM_SETTEXT: {
        LRESULT r = CIDEdit::WindowProc(message, wParam, lParam);
        // A whole new text is not compared with the old one. Inside a change the lists are left to
        // the outermost EndChange.
        if (m_changeDepth == 0) {
            ResetLists();
            Schedule();
        }
        return r;
    }
    case WM_LBUTTONDOWN: {
        std::weak_ptr<bool> alive = m_alive;
        LRESULT r = CIDEdit::WindowProc(message, wParam, lParam);
        // The click may have moved the caret off a word that was put off.
        if (!alive.expired())
            ResumeCheck();
        return r;
    }
    case WM_MOUSEMOVE:
        m_mouse = CPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        return CIDEdit::WindowProc(message, wParam, lParam);
    case WM_RBUTTONDOWN: {
        CPoint pt(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
        int r = CharFromPos(pt);
        // The low word holds only 16 bits of the position: the line's start gives the rest.
        int start = LineIndex((int)HIWORD(r));
        // With a line starting at 65530 and the character at 65540, the low word is 4; 4 - 65530
        // masked to 16 bits is 10, which added to the start gives 65540.
        int position = start < 0 ? (int)LOWORD(r) : start + (int)((LOWORD(r) - (start & 0xFFFF)) & 0xFFFF);
        // The nearest caret place may lie after the character under the pointer.
        if (position > 0) {
            CPoint at = position < TextLength() ? PosFromChar((UINT)position) : CPoint(-1, -1);
            CPoint before = PosFromChar((UINT)position - 1);
            // Steps back when the pointer is not left of the previous character's edge and the
            // place found is at the text's end, on another line or right of the pointer.
            if (before.x >= 0 && before.x <= pt.x && (at.x < 0 || at.y != before.y || at.x > pt.x))
                --position;
        }
        CPoint screen = pt;
        ClientToScreen(&screen);
        ShowSuggestionMenu(position, screen);
        return 0;
    }
    case WM_KEYUP:
        if (wParam == 93) {
            int a = 0, b = 0;
            GetSel(a, b);
            // The word is the one at the selection's start, but the menu opens where the mouse was
            // last seen.
            CPoint screen = m_mouse;
            ClientToScreen(&screen);
            ShowSuggestionMenu(a, screen);
            return 0;
        }
        return CIDEdit::WindowProc(message, wParam, lParam);
    case WM_KILLFOCUS: {
        std::weak_ptr<bool> alive = m_alive;
        LRESULT r = CIDEdit::WindowProc(message, wParam, lParam);
        if (!alive.expired()) {
            // Without the focus no word is put off, so the one last typed is checked now.
            ResumeCheck();
            Invalidate(FALSE);
        }
        return r;
    }
    case WM_COMMAND:
        // A menu command has a zero lParam, while a control's notification carries its window
        // handle there.
        if (LOWORD(wParam) >= kAddWordCommand && LOWORD(wParam) <= 11000 && lParam == 0) {
            OnSuggestion(LOWORD(wParam));
            return 0;
        }
        return CIDEdit::WindowProc(message, wParam, lParam);
    default:
        return CIDEdit::WindowProc(message, wParam, lParam);
    }
}
