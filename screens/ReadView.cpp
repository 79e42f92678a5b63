/*
 * Shows the current mail of the current folder in a body control, with an attachment strip above
 * it and a button bar, and turns keys and clicks into steps, moves and menus. OnCreate builds the
 * controls, then ShowMail loads the mail, runs its security step, composes the text and rebuilds
 * the reply candidates. The mail is looked up through document, slot and folder on each call, so a
 * step changes the folder's current mail first and then calls ShowMail. The body control calls
 * back through the sink methods, where a non-zero result ends the key's handling. Scroll position
 * and selection survive a visit to another screen in the document.
 */
#include "screens/ReadView.h"

#include <algorithm>

#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/UserSlot.h"
#include "mailsec/SecProfile.h"
#include "mailsec/SecResult.h"
#include "ui/MainFrame.h"
#include "ui/ProgramFonts.h"

CReadView::Hooks CReadView::s_hooks;

namespace {

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// Takes the first number of the skin's list for this id; the fallback serves when the list is
// empty.
int SkinInt(UINT id, int fallback) {
    std::vector<int> v = SkinValues().GetIntList(id);
    return v.empty() ? fallback : v[0];
}

} // namespace

CReadView::CReadView() {
    MapMessage(WM_MENUSELECT, &CReadView::OnMenuSelectMsg);
    MapMessage(kMsgSwitch, &CReadView::OnSwitchMsg);
}

CReadView::~CReadView() {
    DeleteRecipients(m_replyCandidates);
    // The cc list points at records the reply list owns, so it is emptied without deleting them a
    // second time.
    m_ccCandidates.RemoveAll();
    if (m_findBar && m_findBar->m_hWnd)
        m_findBar->DestroyWindow();
}

BOOL CReadView::Create(CWnd* parent, const RECT& rect, CHuxDoc* doc) {
    m_pDoc = doc;
    CCreateContext context;
    context.m_pCurrentDoc = doc;
    return CWnd::Create(nullptr, "", WS_CHILD | WS_VISIBLE, rect, parent, AFX_IDW_PANE_FIRST, &context);
}

UserSlot* CReadView::Flat() const {
    return m_pDoc ? m_pDoc->m_currentFlat : nullptr;
}

CHuxFolder* CReadView::Folder() const {
    UserSlot* flat = Flat();
    return flat ? flat->m_currentFolder : nullptr;
}

MailRecord* CReadView::CurrentMail() const {
    CHuxFolder* folder = Folder();
    return folder ? folder->GetMail(folder->m_currentMail) : nullptr;
}

int CReadView::OnCreate(LPCREATESTRUCT cs) {
    if (CROwner::OnCreate(cs) == -1)
        return -1;
    if (!m_pDoc)
        m_pDoc = GetHuxDoc();
    m_whiteBrush.CreateSolidBrush(RGB(255, 255, 255));
    m_backVert.LoadVert(kBackVert, 100);
    m_backHorz.LoadHorz(kBackHorz, 200);
    m_paper.LoadFromResource(kPaperBitmap);
    m_stripHeight = SkinInt(kSkinStripHeight, 32);
    m_bodyRectRaw = SkinValues().GetRect(kSkinBodyRect);
    // A rectangle with both right and bottom zero counts as not set by the skin, and the built-in
    // place is used.
    if (m_bodyRectRaw.right == 0 && m_bodyRectRaw.bottom == 0)
        m_bodyRectRaw = RECT{5, 72, -637, -431};
    // The raw rectangle is kept beside the resolved one because OnSize resolves it again for each
    // new window size.
    m_bodyRect = SkinResolveRect(m_bodyRectRaw);

    m_strip = std::make_unique<CAttachStrip>();
    m_strip->Create(this, RECT{5, 72, 5 + 630 + g_extraWidth, 72 + m_stripHeight}, this, kIdStrip);
    m_strip->ShowWindow(SW_HIDE);

    m_body = std::make_unique<CReadEdit>();
    // The sink and the paper are set before the window is created, so messages sent during
    // creation already find them. The body borrows both from this view.
    m_body->m_sink = this;
    m_body->m_paper = &m_paper;
    m_body->m_background = 1;
    m_body->m_trackColor = RGB(250, 205, 110);
    m_body->m_pressedTrackColor = RGB(205, 160, 55);
    if (SkinInt(kSkinScrollBar, 0))
        m_body->SetScrollBitmap(kScrollBitmap);
    DWORD style = WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_NOHIDESEL | ES_WANTRETURN;
    if (SkinInt(kSkinBorder, 0))
        style |= WS_BORDER;
    // Transparent: the paper is drawn under the text.
    m_body->CreateEx(WS_EX_TRANSPARENT, "Edit", nullptr, style, m_bodyRect, this, kIdBody);
    UserSlot* flat = Flat();
    m_body->SetFont(ProgramFont(flat && flat->m_largeFonts ? kFontLarge : kFontNormal));
    m_body->SetReadOnly(TRUE);

    m_buttonBar.AddBitmap(kBarBitmap);
    m_buttonBar.AddBitmap(kSecurityBitmap);
    m_buttonBar.ParseLayout(SkinValues().GetString(kLayout).c_str());
    m_buttonBar.SetFocusButton(2, TRUE);
    m_buttonBar.CreateButtons(this, &m_focusBeforeCopy);

    // This must come before the saved position is restored, because ShowMail replaces the text and
    // puts the selection and scroll back to the start.
    ShowMail(1);

    // A first line of -1 means nothing was saved. The value is reset once used, so the position is
    // applied to one opening of the screen and not to the next mail.
    if (m_pDoc && m_pDoc->m_readFirstLine != -1) {
        m_body->LineScroll(m_pDoc->m_readFirstLine);
        m_pDoc->m_readFirstLine = -1;
        DWORD sel = m_pDoc->m_readSelection;
        // The low word is the start and the high word the end: 0x00140005 selects from 5 to 20.
        m_body->SetSel((int)(sel & 0xFFFF), (int)(sel >> 16), TRUE);
    }

    // The find bar is given the body control's pointer, so the body has to exist by now.
    m_findBar = std::make_unique<CFindTextDlg>(flat ? &flat->m_search : nullptr, m_body.get(), this);
    if (m_findBar->CreateBar()) {
        if (flat)
            flat->m_search.PlaceFindDlg(m_findBar.get());
        m_findBar->ShowWindow(SW_HIDE);
    }
    // The banner's place (m_bannerRect) is the advert code's to fill.
    return 0;
}

// The states of the security result serve directly as picture numbers for buttons 10 and 11. A
// mail without a result shows state 0 on both, and a message decrypted with Triple DES gets
// picture 3 in place of its plain decrypted state.
void CReadView::SetButtonImages(MailRecord& mail) {
    int signature = 0, encryption = 0;
    if (CSecResult* r = mail.m_secResult.get()) {
        signature = (int)r->m_signatureState;
        encryption = (int)r->m_decryptionState;
        if (encryption == CSecResult::kDecrypted && (r->m_flags & CSecResult::kTripleDes))
            encryption = 3;
    }
    m_buttonBar.SetButtonState(10, signature);
    m_buttonBar.SetButtonState(11, encryption);
}

void CReadView::PlaceBody() {
    if (!m_body || !m_body->m_hWnd)
        return;
    RECT r = m_bodyRect;
    // The strip takes its height from the top of the body: with the default height of 32, a body
    // top of 72 becomes 104 while the bottom stays put.
    if (m_stripShown)
        r.top += m_stripHeight;
    m_body->MoveWindow(&r, TRUE);
}

// Non-zero reset means a mail is being opened: the strip is refreshed and a new mail becomes read.
// Zero returns from an attachment to the mail's own text and leaves the strip and the mail's kind
// as they are.
void CReadView::ShowMail(int reset) {
    m_buttonBar.ShowButton(12, FALSE);
    m_viewAttachment = 0;
    m_shownAttachment = nullptr;
    MailRecord* mail = CurrentMail();
    UserSlot* flat = Flat();
    if (!mail || !m_body) {
        if (m_body)
            m_body->SetText("");
        return;
    }
    if (!mail->IsBodyLoaded() && Folder())
        Folder()->LoadBody(mail);
    // The security step runs after the body is loaded and before the parts text, the button
    // pictures and the displayed text are made, since those are taken from the mail afterwards.
    if (flat && flat->m_secProfile)
        flat->m_secProfile->ProcessSecureMessage(mail, flat, FALSE);
    if (mail->m_partsText.IsEmpty())
        mail->BuildPartsText();
    SetButtonImages(*mail);

    if (reset) {
        // Reduced to exactly 0 or 1 so that it can be compared with m_stripShown; the layout is
        // then touched only when the strip appears or goes.
        int has = (mail->m_flags & MailFlags::kParts) && mail->m_parts && !mail->m_parts->IsEmpty() ? 1 : 0;
        if (has != m_stripShown) {
            m_stripShown = has;
            if (!has)
                m_strip->SetMail(nullptr);
            PlaceBody();
            m_strip->ShowWindow(has ? SW_SHOW : SW_HIDE);
        }
        if (m_stripShown)
            m_strip->SetMail(mail);
    }

    m_body->SetText(BuildText(*mail));
    m_body->SetSel(0, 0);
    m_body->SendMessage(EM_SCROLLCARET);

    if (reset) {
        MailKind kind = mail->GetKind();
        if (kind == kMailNew) {
            // The new kind is written to the folder at once, so the mail does not depend on a
            // later save to count as read.
            mail->SetKind(kMailRead);
            if (CHuxFolder* folder = Folder())
                folder->WriteRecordFlags(mail);
        } else if (kind != kMailRead && kind != kMailFiled) {
            // A filed sent letter is readable; anything else should not reach this screen.
            if (CHuxApp* app = HuxApp())
                app->Log("ERROR: unreadable mail in readview\r\n");
        }
    }
    BuildReplyCandidates(*mail);
}

// Composes header lines, parts text, a ruled separator and the body. The pixel widths start at 1,
// so the divisions below hold even when no device context could be had and nothing was measured.
CString CReadView::BuildText(MailRecord& mail) {
    CString header = Text(1263) + " " + mail.m_from;
    CString date = mail.m_date.Format();
    // The date goes flush right: spaces measured in the body's font.
    int n = 0, wu = 1, ws = 1;
    if (m_body && m_body->m_hWnd) {
        if (CDC* dc = m_body->GetDC()) {
            if (CFont* f = m_body->GetFont())
                dc->SelectObject(f);
            int wl = dc->GetTextExtent(header).cx;
            int wd = dc->GetTextExtent(date).cx;
            ws = std::max<int>(1, dc->GetTextExtent(" ").cx);
            wu = std::max<int>(1, dc->GetTextExtent("_").cx);
            int bar = GetSystemMetrics(SM_CXVSCROLL);
            // The gap left on the line is turned into spaces, less two for slack: with texts of
            // 200 and 100 pixels, a bar of 17 and a space of 4, (617 - 317) / 4 - 2 gives 73.
            n = (617 - wl - wd - bar) / ws - 2;
            m_body->ReleaseDC(dc);
        }
    }
    // A long sender can make the count zero or negative; the date then follows it without padding.
    if (n > 0)
        header += CString(' ', n);
    header += date + "\r\n";
    if (!mail.m_replyTo.IsEmpty())
        header += Text(57520) + " " + mail.m_replyTo + "\r\n";
    header += Text(1265) + " " + mail.m_to + "\r\n";
    header += Text(1004) + " " + mail.m_subject + "\r\n";

    CString separator = "  ";
    int bar = GetSystemMetrics(SM_CXVSCROLL);
    // Underscores fill the line after the two leading spaces: with a space of 4, a bar of 17 and
    // an underscore of 8, (617 - 16 - 17) / 8 - 4 gives 69.
    int m = (617 - 4 * ws - bar) / wu - 4;
    if (m > 0)
        separator += CString('_', m);
    separator += "\r\n";

    const CString& parts = mail.m_partsText;
    long total =
        (long)header.GetLength() + parts.GetLength() + separator.GetLength() + mail.m_body.GetLength();
    if (total <= kTextLimit)
        return header + parts + separator + "\r\n" + mail.m_body;
    // A text over the limit gets a notice line, and only the mail's body is shortened; header,
    // parts and separator stay whole. The notice is part of the text before the room is worked
    // out, so it counts towards the cut.
    CString text = header + Text(1102) + "\r\n" + parts + separator + "\r\n";
    // A header that is itself over the limit leaves no room for the body, never a negative one.
    int room = std::max(0, (int)kTextCut - text.GetLength());
    return text + mail.m_body.Left(std::min(room, mail.m_body.GetLength()));
}

// Collects sender, To, Cc and Reply-To in that order, then drops malformed, empty, own and
// repeated addresses. The reply list owns the records; the cc list marks which of them came from
// the Cc part.
void CReadView::BuildReplyCandidates(MailRecord& mail) {
    DeleteRecipients(m_replyCandidates);
    m_ccCandidates.RemoveAll();
    UserSlot* flat = Flat();
    auto parse = [&](CString text, CRecipientList& into, UINT kind) {
        if (text.IsEmpty())
            return;
        if (flat)
            flat->ParseAddressList(text, TRUE, &into, FALSE, nullptr, kind);
        else
            ParseAddressList(text, TRUE, &into, FALSE, nullptr, kind, nullptr);
    };
    parse(mail.m_from, m_replyCandidates, kindTo);
    CString to, cc;
    SplitToCcLine(mail.m_to, to, cc);
    to.TrimRight();
    parse(to, m_replyCandidates, kindTo);
    parse(cc, m_ccCandidates, kindCc);
    // The pointers are shared, not copied, so a cc record can be found in both lists.
    for (POSITION pos = m_ccCandidates.GetHeadPosition(); pos;)
        m_replyCandidates.AddTail(m_ccCandidates.GetNext(pos));
    parse(mail.m_replyTo, m_replyCandidates, kindTo);

    CString own = flat ? flat->m_mailAddress : CString();
    for (POSITION pos = m_replyCandidates.GetHeadPosition(); pos;) {
        // The position is saved before GetNext moves on, so removing this entry leaves the loop's
        // own position valid.
        POSITION here = pos;
        RecipientRecord* r = m_replyCandidates.GetNext(pos);
        BOOL drop = r->m_malformed || r->m_address.IsEmpty() ||
                    (!own.IsEmpty() && r->m_address.CompareNoCase(own) == 0);
        // Only entries further on are compared, so the last of several equal addresses stays: a
        // sender repeated in Reply-To is kept as the Reply-To entry. Malformed ones do not count,
        // as they will be dropped themselves.
        for (POSITION later = pos; later && !drop;) {
            RecipientRecord* o = m_replyCandidates.GetNext(later);
            if (!o->m_malformed && o->m_address.CompareNoCase(r->m_address) == 0)
                drop = TRUE;
        }
        if (drop) {
            m_replyCandidates.RemoveAt(here);
            // The cc list must let go of the record before it is deleted, or it would keep a
            // dangling pointer.
            if (POSITION c = m_ccCandidates.Find(r))
                m_ccCandidates.RemoveAt(c);
            delete r;
        }
    }
}

// Puts an attachment's text, or a short description of it, in the body control in place of the
// mail. Null brings the mail back through ShowMail, which also clears the attachment state and
// hides button 12.
void CReadView::SelectAttachment(AttachmentRecord* a) {
    m_shownAttachment = a;
    if (!a) {
        ShowMail(0);
        m_body->SetSel(0, 0);
        return;
    }
    // Button 12 is offered only for a file name with a dot in it.
    m_viewAttachment = a->m_fileName.Find('.') >= 0 ? 1 : 0;
    m_buttonBar.ShowButton(12, m_viewAttachment);
    CString text;
    if (a->m_partFlags & AttachmentRecord::kTextPart) {
        DWORD n = std::min<DWORD>(a->m_size, kAttachmentTextLimit);
        // The length is passed explicitly, so the data needs no terminating zero, and the limit
        // caps how much of a large part is shown.
        if (a->m_data)
            text = CString(reinterpret_cast<const char*>(a->m_data), (int)n);
    } else {
        text = Text(1103) + "\r\n\r\n" + FormatLong((LONG)a->m_size) + " " + Text(1111);
        if (!a->m_fileName.IsEmpty())
            text += ", " + a->m_fileName;
        if (!a->m_description.IsEmpty())
            text += "\r\n\"" + a->m_description + "\"";
    }
    m_body->SetText(text);
    m_body->SetSel(0, 0);
    m_body->SendMessage(EM_SCROLLCARET);
}

// Finds the next readable mail in the given direction, or -1 at the end of the list or without a
// folder. With two or more mails selected it walks only those: from 4 with 2, 6 and 9 selected,
// forward gives 6 and backward gives 2.
int CReadView::FindStep(int from, BOOL forward) const {
    CHuxFolder* folder = Folder();
    if (!folder)
        return -1;
    BOOL onlySelected = folder->m_selectedCount > 1;
    for (int i = forward ? from + 1 : from - 1; i >= 0 && i < folder->GetCount(); i += forward ? 1 : -1) {
        MailRecord* m = folder->GetMail(i);
        if (onlySelected && !m->m_selected)
            continue;
        MailKind k = m->GetKind();
        if (k == kMailNew || k == kMailRead || k == kMailFiled)
            return i;
    }
    return -1;
}

void CReadView::Step(BOOL forward) {
    CHuxFolder* folder = Folder();
    if (!folder)
        return;
    int cur = folder->m_currentMail;
    int next = FindStep(cur, forward);
    if (next < 0)
        return;
    MailRecord* now = folder->GetMail(cur);
    // A single selection moves along with the reader. A larger one is left alone, because FindStep
    // uses it as the set to walk.
    if (folder->m_selectedCount == 1 && now && now->m_selected) {
        now->m_selected = 0;
        folder->GetMail(next)->m_selected = 1;
    }
    // ShowMail reads the folder's current mail, so the choice has to be made before it.
    folder->SelectMail(next);
    ShowMail(1);
    m_body->SetFocus();
}

// Turns a point into a code for what lies there, 0 for nothing. The help and back figures are
// tested first, then the buttons, then the strip. The help figure's range shifts with the extra
// window width, while the back figure stays at the left.
int CReadView::HitTest(int x, int y, int mode) {
    const int W = g_extraWidth;
    if (x > W + 525 && x < W + 638 && y >= 2 && y < 70)
        return kHotHelp;
    if (x >= 3 && x < 60 && y >= 3 && y < 66)
        return kHotBack;
    int b = m_buttonBar.HitTest(POINT{x, y});
    if (b >= 0) {
        CHuxFolder* folder = Folder();
        BOOL many = folder && folder->m_selectedCount > 1;
        MailRecord* mail = CurrentMail();
        CSecResult* r = mail ? mail->m_secResult.get() : nullptr;
        switch (b) {
        case 0:
            return many ? 1368 : 1360;
        case 1:
            return many ? 1369 : 1361;
        case 7:
            // The same button answers with another code while an attachment is on show.
            return m_shownAttachment ? 1465 : 1367;
        case 8:
            return 1632;
        case 9:
            return 1633;
        case 10:
            // The state is added to a base code, so signature state 2 gives 1602; without a
            // security result the base itself is returned.
            return 1600 + (r ? (int)r->m_signatureState : 0);
        case 11:
            // Triple DES has a code of its own and must be tested before the general sum below.
            if (r && r->m_decryptionState == CSecResult::kDecrypted && (r->m_flags & CSecResult::kTripleDes))
                return 1613;
            return 1603 + (r ? (int)r->m_decryptionState : 0);
        case 12:
            return m_viewAttachment ? 1630 : -1;
        default:
            // Buttons without a case of their own follow their index: button 3 gives 1363.
            return 1360 + b;
        }
    }
    if (m_stripShown && m_strip)
        return m_strip->HitTest(x - 5, y - 72, mode);
    return 0;
}

void CReadView::OnLButtonDown(UINT flags, CPoint pt) {
    CROwner::OnLButtonDown(flags, pt);
    switch (HitTest(pt.x, pt.y, 0)) {
    case kHotBack:
        LeaveToFolders(FALSE);
        break;
    case kHotHelp:
        if (CWnd* frame = FrameOf(this))
            frame->PostMessage(WM_COMMAND, ID_CONTEXT_HELP, 0);
        break;
    default:
        break;
    }
}

void CReadView::OnRButtonDown(UINT, CPoint pt) {
    ClientToScreen(&pt);
    TrackContextMenu(pt.x, pt.y);
}

void CReadView::OnSetFocus(CWnd*) {
    // The view passes the focus on, since it is the body control that receives the keys and hands
    // them back through the sink.
    if (m_body && m_body->m_hWnd)
        m_body->SetFocus();
}

HBRUSH CReadView::OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor) {
    if (!m_body || wnd != m_body.get() || !dc)
        return CROwner::OnCtlColor(dc, wnd, ctlColor);
    // The paper shows through the text; the colours are the ones the command line may set.
    CHuxApp* app = HuxApp();
    // Transparent mode keeps each piece of text from painting a filled box over the paper.
    dc->SetBkMode(TRANSPARENT);
    dc->SetBkColor(app ? app->m_colorReadBack : RGB(255, 255, 255));
    dc->SetTextColor(app ? app->m_colorReadText : RGB(0, 0, 255));
    // The brush is a member because it must outlive this call: the control goes on using it after
    // the handler returns.
    return &m_whiteBrush;
}

LRESULT CReadView::OnMenuSelectMsg(WPARAM wParam, LPARAM lParam) {
    // A high word of 0xFFFF with a null handle is how Windows reports that a menu has closed; the
    // focus then goes back to the body so the keys work again.
    if (HIWORD(wParam) == 0xFFFF && lParam == 0 && m_body && m_body->m_hWnd)
        m_body->SetFocus();
    return 0;
}

int CReadView::OnEditChar(UINT ch, UINT, UINT) {
    if (ch == VK_BACK) {
        MoveToDrawer(kFolderTrash, FALSE);
        return 1;
    }
    if (ch == VK_RETURN) {
        Step(TRUE);
        return 1;
    }
    return 0;
}

int CReadView::OnEditKeyDown(UINT key, UINT, UINT) {
    if (key == VK_LEFT || key == VK_RIGHT) {
        // Without a strip the keys are declined here, and the body control then swallows them.
        if (!m_stripShown)
            return 0;
        if (key == VK_LEFT)
            m_strip->SelectPrev();
        else
            m_strip->SelectNext();
        return 1;
    }
    if (key == VK_DELETE) {
        MoveToDrawer(kFolderTrash, FALSE);
        return 1;
    }
    // Only the letter and digit keys of the main block: keypad digits and function keys share
    // codes with lower-case letters and must never move a mail.
    BOOL digit = key >= '0' && key <= '9', letter = key >= 'A' && key <= 'Z';
    if (!digit && !letter)
        return 0;
    // Combinations with Ctrl or Alt are declined, so they can never file a mail.
    if (GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0)
        return 0;
    BOOL copy = GetKeyState(VK_SHIFT) < 0;
    int drawer = -1;
    // 1 and 2 are fixed and tested first, so a drawer lettered with either digit cannot be reached
    // by it.
    if (key == '1')
        drawer = kFolderTrash;
    else if (key == '2')
        drawer = kFolderWall;
    else if (UserSlot* flat = Flat()) {
        int n = (int)flat->m_drawerRows * 4;
        // The loop is bounded both by the drawers in use, four to a row, and by the stored
        // letters. A zero letter marks a drawer without a key, and the first match wins: a letter
        // at index 5 gives kFirstDrawer + 5.
        for (int i = 0; i < n && i < flat->m_drawerLetters.GetSize(); ++i) {
            BYTE c = flat->m_drawerLetters[i];
            if (c && (UINT)toupper(c) == key) {
                drawer = kFirstDrawer + i;
                break;
            }
        }
    }
    if (drawer < 0)
        return 0;
    MoveToDrawer(drawer, copy);
    return 1;
}

void CReadView::OnBannerClick(int) {
    if (m_pDoc)
        m_pDoc->m_reklamReturnScreen = kScreenRead;
    // The position is read from the live body control, so it is saved before the screen changes;
    // OnCreate restores it when the reading screen is built again.
    SaveReadingPosition();
    ShowReklamScreen();
}

void CReadView::SaveReadingPosition() {
    if (!m_pDoc || !m_body)
        return;
    int start = 0, end = 0;
    m_body->GetSel(start, end);
    m_pDoc->m_readFirstLine = m_body->GetFirstVisibleLine();
    // Start goes to the low word and end to the high word, the layout OnCreate unpacks.
    m_pDoc->m_readSelection = ((DWORD)(end & 0xFFFF) << 16) | (DWORD)(start & 0xFFFF);
}

void CReadView::OnSize(UINT type, int cx, int cy) {
    CROwner::OnSize(type, cx, cy);
    // PlaceBody works from m_bodyRect, so it must be resolved for the new size first. PlaceBody
    // and the strip both test for their window, which lets a size message arrive before the
    // controls exist.
    m_bodyRect = SkinResolveRect(m_bodyRectRaw);
    PlaceBody();
    m_buttonBar.MoveButtons();
    if (m_strip && m_strip->m_hWnd)
        m_strip->MoveWindow(5, 72, g_extraWidth + 630, m_stripHeight);
}

void CReadView::OnDraw(CDC* dc) {
    RECT client;
    GetClientRect(&client);
    const int W = g_extraWidth, H = g_extraHeight;
    if (CPalette* pal = CDibBitmap::GetDefaultPalette()) {
        dc->SelectPalette(pal, FALSE);
        dc->RealizePalette();
    }
    RECT banner = m_bannerRect;
    // The banner moves by half the extra width, which keeps it centred as the window grows.
    banner.left += W / 2;
    banner.right += W / 2;
    // Excluded before anything is painted, so the fills below leave the banner's area untouched.
    dc->ExcludeClipRect(&banner);
    // The top band with the figures, the band under the body that carries the buttons, and the
    // body's edges.
    dc->FillSolidRect(&client, RGB(153, 102, 51));
    m_backHorz.Draw(dc, 0, 0, client.right - m_backHorz.m_width);
    UserSlot* flat = Flat();
    if (!(m_stripShown && flat && flat->m_largeFonts))
        dc->FillSolidRect(0, 71, client.right, 1, RGB(102, 51, 0));
    m_buttonBar.PaintBackground(dc);
    m_backHorz.Draw(dc, 0, m_bodyRect.bottom, client.right - m_backHorz.m_width);
    dc->FillSolidRect(0, m_bodyRect.top, 5, m_bodyRect.bottom - m_bodyRect.top, RGB(102, 51, 0));
    dc->FillSolidRect(client.right - 5, m_bodyRect.top, 5, m_bodyRect.bottom - m_bodyRect.top,
                      RGB(102, 51, 0));
    (void)H;
    // The back figure: an arrow pointing to the list; the help figure: a question mark.
    dc->SetBkMode(TRANSPARENT);
    dc->SelectObject(ProgramFont(kFontLargeBold));
    dc->SetTextColor(RGB(255, 255, 255));
    // The two boxes are drawn inside the areas HitTest answers for: x 8 to 54 within 3 to 60 here,
    // and W + 580 to W + 626 within W + 525 to W + 638 for help. Moving a box means changing
    // HitTest too.
    dc->FillSolidRect(8, 12, 46, 44, RGB(0, 0, 102));
    dc->TextOut(14, 24, CString("<<"));
    dc->FillSolidRect(W + 580, 12, 46, 44, RGB(0, 0, 102));
    dc->TextOut(W + 597, 24, CString("?"));
}
