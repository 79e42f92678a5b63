// The reading screen's commands: stepping, copying, printing, the sender into the address book,
// replies and forwards, saving and opening, moving and copying, the find bar, the security data,
// the context menu and the way back.
#include <algorithm>

#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailText.h"
#include "core/Notesz.h"
#include "core/UserSlot.h"
#include "mailsec/SecProfile.h"
#include "mailsec/SecResult.h"
#include "platform/base/FileSystem.h"
#include "platform/gui/Cursors.h"
#include "platform/gui/Print.h"
#include "platform/gui/ShellOpen.h"
#include "screens/ReadView.h"
#include "screens/SecDlgs.h"
#include "ui/MainFrame.h"
#include "ui/ShiftButton.h"

namespace {

CString Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s;
}

// Trailing blanks go first, so "a.exe " still yields "exe". Just the part after the last full stop
// counts: "a.pdf.exe" gives "exe", and a name without one gives an empty string.
CString LowerExtension(const CString& name) {
    CString n = name;
    n.TrimRight();
    int dot = n.ReverseFind('.');
    if (dot < 0)
        return CString();
    CString ext = n.Mid(dot + 1);
    ext.MakeLower();
    return ext;
}

} // namespace

// Reduces the name carried by a letter to a bare file name for the save dialog and the temporary
// file. Folders and drive go first, then control characters, doubled and leading full stops, and
// finally excess length.
CString SafeAttachmentName(const CString& name) {
    CString base = name;
    // ReverseFind gives -1 for a missing character, so the larger result is the last separator of
    // either kind. "x/y\a.txt" becomes "a.txt".
    int cut = std::max(base.ReverseFind('/'), base.ReverseFind('\\'));
    if (cut >= 0)
        base = base.Mid(cut + 1);
    // Whatever stands before the last colon is dropped as well, so "C:a.txt" becomes "a.txt".
    if (int colon = base.ReverseFind(':'); colon >= 0)
        base = base.Mid(colon + 1);
    CString out;
    for (int i = 0; i < base.GetLength(); ++i) {
        // Through unsigned char, accented letters count as 0x80 and above. As negative chars they
        // would pass the test below 0x20 and be lost.
        unsigned char c = (unsigned char)base[i];
        if (c < 0x20 || c == 0x7F)
            continue;
        out += (char)c;
    }
    out.Replace("..", ".");
    out.Trim();
    while (!out.IsEmpty() && (out[0] == '.' || out[0] == ' '))
        out = out.Mid(1);
    if (out.GetLength() > 100) {
        // Keep the extension when the name is cut.
        CString ext;
        // Up to 10 characters count as an extension, the full stop included. A name of 150
        // characters ending in ".docx" keeps its first 95 and those 5, which makes 100.
        int dot = out.ReverseFind('.');
        if (dot >= 0 && out.GetLength() - dot <= 10)
            ext = out.Mid(dot);
        out = out.Left(100 - ext.GetLength()) + ext;
    }
    // Nothing may be left, as with a name made of full stops alone, and then a fixed name stands
    // in.
    if (out.IsEmpty())
        out = "melleklet";
    return out;
}

// Decides by the last extension whether OnView opens the attachment or shows its warning. A name
// without an extension matches nothing in the list and is refused.
BOOL IsViewableAttachment(const CString& name) {
    static const char* const kSafe[] = {"txt",  "pdf",  "jpg", "jpeg", "gif", "png",  "bmp",
                                        "tif",  "tiff", "doc", "docx", "xls", "xlsx", "ppt",
                                        "pptx", "odt",  "ods", "odp",  "rtf", "csv",  "webp"};
    CString ext = LowerExtension(name);
    for (const char* s : kSafe)
        if (ext == s)
            return TRUE;
    return FALSE;
}

BOOL CReadView::OnCmdMsg(UINT id, int code, NMHDR* notify, LRESULT* result) {
    // Codes 0 and 1 are what menus, plain button clicks and accelerators send. Other
    // notifications, and ids RunCommand does not know, go on to the base class.
    if (!notify && (code == 0 || code == 1) && RunCommand(id))
        return TRUE;
    return CROwner::OnCmdMsg(id, code, notify, result);
}

// A command can come from the button bar, a key or the context menu, each with its own id, so
// several cases lead to one method. TRUE means the id was recognised, even if the method found
// nothing to do.
BOOL CReadView::RunCommand(UINT id) {
    switch (id) {
    case kCmdPrev:
    case kKeyPrev:
    case kMenuPrev:
        Step(FALSE);
        return TRUE;
    case kCmdNext:
    case kKeyNext:
    case kMenuNext:
        Step(TRUE);
        return TRUE;
    case kCmdCopyButton:
        OnCopyButton();
        return TRUE;
    case kCmdCopy:
        OnCopy();
        return TRUE;
    case kCmdSelectAll:
        OnSelectAll();
        return TRUE;
    case kCmdPrint:
    case kKeyPrint:
    case kMenuPrint:
        OnPrintCommand();
        return TRUE;
    case kCmdAddSender:
    case kKeyAddSender:
    case kMenuAddSender:
        OnAddSender();
        return TRUE;
    case kCmdReply:
    case kKeyReply:
    case kMenuReply:
        OnReply();
        return TRUE;
    case kCmdReplyAll:
        ReplyToAll();
        return TRUE;
    case kCmdForward:
    case kKeyForward:
    case kMenuForward:
        OnForwardPopup();
        return TRUE;
    case kCmdForwardAsIs:
    case kCmdForwardQuoted:
        Forward(id == kCmdForwardQuoted);
        return TRUE;
    case kCmdForwardParts:
        // Flips a setting kept in the flat. Nothing is forwarded yet; BuildForwardMenu shows it as
        // a tick and Forward reads it.
        if (UserSlot* flat = Flat())
            flat->m_forwardAttachments = flat->m_forwardAttachments ? 0 : 1;
        return TRUE;
    case kCmdSave:
    case kKeySave:
    case kMenuSave:
        OnSave();
        return TRUE;
    case kCmdView:
    case kKeyView:
    case kMenuView:
        OnView();
        return TRUE;
    case kCmdDrawer:
        OnDrawerPopup(FALSE);
        return TRUE;
    case kMenuTrash:
        MoveToDrawer(kFolderTrash, FALSE);
        return TRUE;
    case kCmdFind:
    case kKeyFind:
        OnFindBar();
        return TRUE;
    case kCmdSignature:
    case kCmdEncryption:
    case kKeySecurity1:
    case kKeySecurity2:
    case kMenuSecurity:
        OnSecurityData();
        return TRUE;
    case kKeyLeave:
        LeaveToFolders(TRUE);
        return TRUE;
    default:
        break;
    }
    // The distance from the first id of the range is the folder number, just as BuildPopupMenu
    // assigned it. The reply range below works the same way with the index of the candidate.
    if (id >= kCmdMoveFirst && id <= kCmdMoveLast) {
        MoveToDrawer((int)(id - kCmdMoveFirst), FALSE);
        return TRUE;
    }
    if (id >= kCmdCopyFirst && id <= kCmdCopyLast) {
        MoveToDrawer((int)(id - kCmdCopyFirst), TRUE);
        return TRUE;
    }
    if (id >= kCmdReplyFirst && id <= kCmdReplyLast) {
        ReplyTo((int)(id - kCmdReplyFirst));
        return TRUE;
    }
    return FALSE;
}

// A right press on the drawer button opens the copying popup.
BOOL CReadView::PreTranslateMessage(MSG* msg) {
    // The press is addressed to the button's own window, so it has to be caught before it is
    // dispatched. Returning TRUE keeps it from the button.
    if (msg->message == WM_RBUTTONDOWN && m_buttonBar.m_buttons[8] && m_buttonBar.m_buttons[8]->m_hWnd &&
        msg->hwnd == m_buttonBar.m_buttons[8]->m_hWnd) {
        OnDrawerPopup(TRUE);
        return TRUE;
    }
    return CROwner::PreTranslateMessage(msg);
}

// ---- copying

void CReadView::OnCopyButton() {
    // Pressing the button takes the focus away, so the test uses the control that had it before.
    // If that was not the letter body, nothing is copied.
    if (m_focusBeforeCopy != m_body.get())
        return;
    int start = 0, end = 0;
    m_body->GetSel(start, end);
    // With nothing selected the whole text is copied: it is selected for a moment, and then the
    // caret goes back to where it stood and is scrolled into view.
    if (start == end) {
        m_body->SetSel(0, -1, TRUE);
        m_body->Copy();
        m_body->SetSel(start, end);
        m_body->SendMessage(EM_SCROLLCARET);
    } else {
        m_body->Copy();
    }
    m_body->SetFocus();
}

// Unlike the copy button, this serves whichever edit control has the focus and is not tied to the
// letter body.
void CReadView::OnCopy() {
    CWnd* focus = CWnd::GetFocus();
    // An edit control by its class, as the application's own test has it.
    if (!focus || focus->GetClassName().CompareNoCase("Edit") != 0)
        return;
    focus->SendMessage(WM_COPY);
}

void CReadView::OnSelectAll() {
    m_body->SetSel(0, -1);
    m_body->SendMessage(EM_SCROLLCARET);
}

// ---- printing

CString CReadView::LetterText(MailRecord& mail) {
    // Printing and saving as plain text share this layout, so a change here shows in both.
    return Text(1263) + " " + mail.m_from + "\r\n" + Text(1107) + " " + mail.m_date.Format() + "\r\n" +
           Text(1265) + " " + mail.m_to + "\r\n" + Text(1004) + " " + mail.m_subject + "\r\n" +
           mail.m_partsText + "\r\n" + mail.m_body;
}

// Puts the text to print into m_printText and then starts OnFilePrint, whose callbacks below wrap
// and draw it. A selection is offered first; if there is none or the user declines, the shown
// attachment is printed, and otherwise the whole letter.
void CReadView::OnPrintCommand() {
    MailRecord* mail = CurrentMail();
    if (!mail)
        return;
    int start = 0, end = 0;
    m_body->GetSel(start, end);
    // An attachment that is not a text part has no printable text here, so the command stops with
    // a message.
    if (m_shownAttachment && !(m_shownAttachment->m_partFlags & AttachmentRecord::kTextPart)) {
        HuxMessageBox(1119, MB_OK, 3);
        return;
    }
    m_printText.Empty();
    if (start != end && HuxMessageBox(57854, MB_YESNO, 4) == IDYES) {
        CString text;
        m_body->GetWindowText(text);
        // The smaller end is the start and the distance is the length, so the order of the two
        // ends does not matter.
        m_printText = text.Mid(std::min(start, end), std::abs(end - start));
    } else if (m_shownAttachment) {
        // The size is passed along, so the data needs no closing zero.
        if (m_shownAttachment->m_data)
            m_printText = CString(reinterpret_cast<const char*>(m_shownAttachment->m_data),
                                  (int)m_shownAttachment->m_size);
    } else {
        m_printText = LetterText(*mail);
    }
    OnFilePrint();
    // The text has to stay unchanged until OnFilePrint returns, because OnPrint draws from offsets
    // into it.
    m_printText.Empty();
}

BOOL CReadView::OnPreparePrinting(CPrintInfo* info) {
    return DoPreparePrinting(info);
}

// Prepares what OnPrint needs: the font, the margins, the lines per page and the wrapped lines.
// The order matters, since the font must be selected before anything is measured with it.
void CReadView::OnBeginPrinting(CDC* dc, CPrintInfo* info) {
    m_printFont.DeleteObject();
    // A height of 10 points in the printer's own resolution: at 600 dots per inch, 6000 / 72 gives
    // 83. The minus sign asks for the height of the characters without the internal leading.
    m_printFont.CreateFont(-(10 * dc->GetDeviceCaps(LOGPIXELSY)) / 72, 0, 0, 0, 400, 0, 0, 0, DEFAULT_CHARSET,
                           0, 0, 0, 0, "Arial");
    dc->SelectObject(&m_printFont);
    TEXTMETRIC tm{};
    dc->GetTextMetrics(&tm);
    m_lineHeight = std::max<int>(1, tm.tmHeight);
    // A page too small for the margins still prints one line a page.
    m_linesPerPage = std::max(1, dc->GetDeviceCaps(VERTRES) / m_lineHeight - 4);
    // Two lines are left free at the top, half of the four taken off the page's line count above.
    m_topMargin = 2 * m_lineHeight;
    m_leftMargin = 2 * tm.tmMaxCharWidth;
    // Two widths of the widest character stay free on each side, four in all.
    int width = dc->GetDeviceCaps(HORZRES) - 4 * tm.tmMaxCharWidth;
    // Lines are measured with the printer's font, not the screen's. This has to come before the
    // page count, which uses m_lineCount.
    WrapPrintText(width, [dc](const char* s, int n) { return (int)dc->GetTextExtent(s, n).cx; });
    // Rounds up to whole pages: 135 lines at 67 a page give (135 + 66) / 67 = 3. Even an empty
    // text counts as one page.
    info->SetMaxPage((UINT)std::max(1, (m_lineCount + m_linesPerPage - 1) / m_linesPerPage));
}

void CReadView::OnPrint(CDC* dc, CPrintInfo* info) {
    dc->SelectObject(&m_printFont);
    int first = ((int)info->m_nCurPage - 1) * m_linesPerPage;
    const char* s = m_printText.c_str();
    for (int k = 0; k < m_linesPerPage && first + k < m_lineCount; ++k) {
        int i = first + k;
        // A line is a start and a length within m_printText, not a string of its own. Tab stops
        // are counted from the left margin.
        dc->TabbedTextOut(m_leftMargin, m_topMargin + k * m_lineHeight, s + m_lineStarts[i],
                          (int)m_lineLengths[i], 0, nullptr, m_leftMargin);
    }
}

// The line tables hold offsets into m_printText, which OnPrintCommand empties next, so they are
// dropped together with the font.
void CReadView::OnEndPrinting(CDC*, CPrintInfo*) {
    m_lineStarts.RemoveAll();
    m_lineLengths.RemoveAll();
    m_lineCount = 0;
    m_printFont.DeleteObject();
}

// ---- the sender into the address book

void CReadView::OnAddSender() {
    // Takes the first address of the sender line, adds a certificate if the letter's signature
    // supports it, lets the hook edit or cancel the entry, and then stores it in the flat's
    // address book.
    MailRecord* mail = CurrentMail();
    UserSlot* flat = Flat();
    if (!mail || !flat)
        return;
    // The records in the list have to be freed with DeleteRecipients on each way out.
    CRecipientList list;
    CString from = mail->m_from;
    flat->ParseAddressList(from, TRUE, &list, FALSE, nullptr, kindTo);
    // An empty list, a malformed first entry or one without an address ends the command with a
    // beep.
    if (list.IsEmpty() || list.GetHead()->m_malformed || list.GetHead()->m_address.IsEmpty()) {
        DeleteRecipients(list);
        MessageBeep(MB_ICONASTERISK);
        return;
    }
    RecipientRecord* r = list.GetHead();
    // These are copies because r points into the list, which is freed before they are used for the
    // new entry.
    CString email = r->m_address, name = r->m_displayName, nickname, note;
    // Quotes around the name are taken off. The length test keeps a lone quote mark from counting
    // as both the opening and the closing one.
    if (name.GetLength() >= 2 && name[0] == '"' && name[name.GetLength() - 1] == '"')
        name = name.Mid(1, name.GetLength() - 2);
    // The part before the @ is proposed as the nickname.
    if (int at = email.Find('@'); at >= 0)
        nickname = email.Left(at);
    X509* certificate = nullptr;
    UINT strong = 0;
    // A certificate is taken just when all signatures on the letter are valid, and then from the
    // first signer whose address equals the sender's, ignoring case. Otherwise the key of some
    // other signer could end up under this sender's name.
    if (CSecResult* sr = mail->m_secResult.get();
        sr && sr->m_signatureState == CSecResult::kAllSignaturesValid) {
        for (const auto& s : sr->m_signers) {
            // Both bits must be set, so the masked flags are compared with the whole mask and not
            // merely with zero.
            const DWORD checkedValid = CSignerStatus::kNamesRead | CSignerStatus::kValid;
            if (s && s->m_email.CompareNoCase(email) == 0 && (s->m_flags & checkedValid) == checkedValid &&
                s->Certificate()) {
                certificate = s->Certificate();
                strong = (s->m_flags & CSignerStatus::kTripleDes) ? 1 : 0;
                break;
            }
        }
    }
    DeleteRecipients(list);
    UINT secure = certificate ? 1 : 0;
    // A false answer from the hook cancels the entry. Without a hook the values found above are
    // stored as they are.
    if (s_hooks.editAddressEntry && !s_hooks.editAddressEntry(this, name, email, nickname, note, secure)) {
        m_body->SetFocus();
        return;
    }
    CNotesz* book = flat->m_notesz;
    if (!book)
        return;
    auto* entry = new NoteszEntry(name, email, nickname, note);
    // The signer's certificate stays with the letter's security result, so the entry gets a
    // duplicate of its own.
    if (certificate)
        entry->SetCertificate(X509_dup(certificate));
    entry->m_strongEncryption = strong;
    // Encryption is switched off for an entry that is not marked secure.
    entry->m_doNotEncrypt = secure ? 0 : 1;
    entry->m_entryId = book->NextEntryId();
    book->AddEntry(entry);
    book->WriteEntry(entry);
    m_body->SetFocus();
}

// ---- replies and forwards

CMenu* CReadView::BuildReplyMenu() {
    // The menu is kept in m_replyMenu, so the returned pointer is good until the next build and
    // the caller must not delete it.
    auto menu = std::make_unique<CMenu>();
    menu->CreatePopupMenu();
    int i = 0;
    // The number of items that fit the screen's height: with a height of 1080 and menu lines of 20
    // it is 1030 / 20 = 51. Item 51 then starts a second column.
    int perColumn =
        std::max(1, (GetSystemMetrics(SM_CYSCREEN) - 50) / std::max(1, GetSystemMetrics(SM_CYMENU)));
    // Stops at the end of the reply id range, so an item cannot run into another command's id. The
    // id's offset is the candidate's index, which ReplyTo looks up.
    for (POSITION pos = m_replyCandidates.GetHeadPosition();
         pos && i <= (int)(kCmdReplyLast - kCmdReplyFirst); ++i) {
        RecipientRecord* r = m_replyCandidates.GetNext(pos);
        UINT flags = MF_STRING | (i > 0 && i % perColumn == 0 ? MF_MENUBARBREAK : 0);
        menu->AppendMenu(flags, kCmdReplyFirst + i, r->m_text);
    }
    menu->AppendMenu(MF_STRING, kCmdReplyAll, Text(35690));
    m_replyMenu = std::move(menu);
    return m_replyMenu.get();
}

// Opens the menu above a button of the bar. The button's rectangle is turned into screen
// coordinates and excluded from the menu's area.
void CReadView::TrackAbove(CMenu* menu, int button) {
    RECT r = m_buttonBar.GetButtonRect(button);
    POINT pt{r.left, r.top};
    ClientToScreen(&pt);
    RECT ex = r;
    ex.top -= 3;
    ClientToScreen(&ex);
    // The excluded area reaches far below the screen, so there is no room under the button and the
    // menu has to go above it. This is set after the conversion because it is meant as a screen
    // coordinate.
    ex.bottom = 100000;
    TPMPARAMS params;
    params.rcExclude = ex;
    menu->TrackPopupMenuEx(TPM_LEFTALIGN | TPM_RIGHTBUTTON | TPM_VERTICAL, pt.x, pt.y, this, &params);
}

void CReadView::OnReply() {
    // With two or more possible addressees the menu opens, and its choice comes back as a command
    // to ReplyTo or ReplyToAll. Otherwise the reply is made at once and CreateReply is given no
    // addressee.
    if (m_replyCandidates.GetCount() >= 2) {
        TrackAbove(BuildReplyMenu(), 5);
        return;
    }
    MailRecord* mail = CurrentMail();
    if (!mail || !m_pDoc)
        return;
    // The return screen and the reading position are stored before the letter is made, so the
    // writing screen can lead back here. The screen changes just when CreateReply succeeds.
    m_pDoc->m_writeReturnScreen = kScreenRead;
    SaveReadingPosition();
    if (m_pDoc->CreateReply(mail, nullptr, nullptr))
        PostScreenSwitch(kScreenWrite);
}

void CReadView::ReplyTo(int candidate) {
    MailRecord* mail = CurrentMail();
    // An index beyond the list gives no position, and the command does nothing.
    POSITION pos = m_replyCandidates.FindIndex(candidate);
    if (!mail || !pos || !m_pDoc)
        return;
    CString to = m_replyCandidates.GetAt(pos)->m_text;
    m_pDoc->m_writeReturnScreen = kScreenRead;
    SaveReadingPosition();
    if (m_pDoc->CreateReply(mail, to, nullptr))
        PostScreenSwitch(kScreenWrite);
}

void CReadView::ReplyToAll() {
    MailRecord* mail = CurrentMail();
    if (!mail || !m_pDoc)
        return;
    CString to, cc;
    for (POSITION pos = m_replyCandidates.GetHeadPosition(); pos;) {
        RecipientRecord* r = m_replyCandidates.GetNext(pos);
        // Candidates that are also in m_ccCandidates go to the copy line and the rest to the main
        // line, both separated by commas.
        CString& into = m_ccCandidates.Find(r) ? cc : to;
        if (!into.IsEmpty())
            into += ", ";
        into += r->m_text;
    }
    m_pDoc->m_writeReturnScreen = kScreenRead;
    SaveReadingPosition();
    // An empty copy line is passed as null, the same as in the replies to one person.
    if (m_pDoc->CreateReply(mail, to, cc.IsEmpty() ? nullptr : cc.c_str()))
        PostScreenSwitch(kScreenWrite);
}

CMenu* CReadView::BuildForwardMenu() {
    auto menu = std::make_unique<CMenu>();
    menu->CreatePopupMenu();
    menu->AppendMenu(MF_STRING, kCmdForwardAsIs, Text(57882));
    menu->AppendMenu(MF_STRING, kCmdForwardQuoted, Text(57883));
    MailRecord* mail = CurrentMail();
    // The item for taking the attachments along appears just for a letter that has some. Its tick
    // comes from the flat, so the setting carries over from one letter to the next.
    if (mail && mail->m_parts && !mail->m_parts->IsEmpty()) {
        menu->AppendMenu(MF_SEPARATOR);
        UserSlot* flat = Flat();
        menu->AppendMenu(MF_STRING | (flat && flat->m_forwardAttachments ? MF_CHECKED : 0), kCmdForwardParts,
                         Text(57884));
    }
    m_forwardMenu = std::move(menu);
    return m_forwardMenu.get();
}

void CReadView::OnForwardPopup() {
    TrackAbove(BuildForwardMenu(), 6);
}

// Follows the same steps as a reply. Whether the attachments go along is read from the flat and
// not from the command.
void CReadView::Forward(BOOL quoted) {
    MailRecord* mail = CurrentMail();
    UserSlot* flat = Flat();
    if (!mail || !m_pDoc || !flat)
        return;
    m_pDoc->m_writeReturnScreen = kScreenRead;
    SaveReadingPosition();
    if (m_pDoc->CreateForward(mail, quoted, flat->m_forwardAttachments ? TRUE : FALSE))
        PostScreenSwitch(kScreenWrite);
}

// ---- saving and opening

BOOL CReadView::WriteLetterFile(const CString& path, MailRecord& mail, BOOL eml) {
    // Saves the letter as a mail file through the installed writer, or else as the plain text of
    // LetterText. Failures are reported here, so callers need no message of their own.
    if (eml) {
        CLineFile file;
        if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
            HuxMessageBox(1104, MB_OK, 1);
            return FALSE;
        }
        BOOL ok = FALSE;
        if (CHuxDoc::s_mailFileWriter) {
            // Both lists are filled by the parsing below and freed after the try block, so a write
            // error does not leak them.
            CRecipientList senders, recipients;
            UserSlot* flat = Flat();
            // The flat's own parser is used if there is a flat, and the general one otherwise.
            // Empty lines are skipped.
            auto parse = [&](CString text, CRecipientList& into, UINT kind) {
                if (text.IsEmpty())
                    return;
                if (flat)
                    flat->ParseAddressList(text, TRUE, &into, FALSE, nullptr, kind);
                else
                    ParseAddressList(text, TRUE, &into, FALSE, nullptr, kind, nullptr);
            };
            CString to, cc;
            // The record's own copy line wins if it has one; otherwise the copy part split off
            // from m_to is used.
            SplitToCcLine(mail.m_to, to, cc);
            parse(mail.m_from, senders, kindTo);
            parse(to, recipients, kindTo);
            parse(mail.m_cc.IsEmpty() ? cc : mail.m_cc, recipients, kindCc);
            parse(mail.m_bcc, recipients, kindBcc);
            try {
                // The writer's answer alone is not enough: the file's own error state counts too.
                // Flush and Close belong inside the try because a full disk may not show before
                // then.
                ok = CHuxDoc::s_mailFileWriter(mail, file, senders, recipients) && !file.HasFailed();
                file.Flush();
                file.Close();
            } catch (CFileException&) {
                file.Abort();
                ok = FALSE;
            }
            DeleteRecipients(senders);
            DeleteRecipients(recipients);
        } else {
            // Without an installed writer the file is given up, and ok stays FALSE so that the
            // message below appears.
            file.Abort();
        }
        if (!ok)
            HuxMessageBox(1104, MB_OK, 9);
        return ok;
    }
    CString text = LetterText(mail);
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
        HuxMessageBox(1104, MB_OK, 1);
        return FALSE;
    }
    try {
        file.Write(text.c_str(), (UINT)text.GetLength());
        file.Flush();
        file.Close();
    } catch (CFileException&) {
        file.Abort();
        HuxMessageBox(1104, MB_OK, 9);
        return FALSE;
    }
    return TRUE;
}

// Saves the shown attachment, or the letter itself when none is shown.
void CReadView::OnSave() {
    MailRecord* mail = CurrentMail();
    if (!mail)
        return;
    AttachmentRecord* a = m_shownAttachment;
    CString proposed, defExt, filter;
    if (a) {
        CString name = a->m_fileName;
        // If the stored name contains a quoted part, that part is the name. A quote that is not
        // closed leaves it empty, and then no name is proposed.
        if (int q = name.Find('"'); q >= 0) {
            int q2 = name.Find('"', q + 1);
            name = q2 > q ? name.Mid(q + 1, q2 - q - 1) : CString();
        }
        if (!name.IsEmpty())
            proposed = SafeAttachmentName(name);
        // The extension after the last full stop, so that "a.pdf.exe" is not offered as a pdf.
        int dot = proposed.ReverseFind('.');
        if (dot >= 0)
            defExt = proposed.Mid(dot + 1);
        filter = Text(1106) + "|*.*||";
    } else {
        defExt = "txt";
        filter = Text(1254) + "|*.txt|" + Text(1253) + "|*.eml||";
    }
    CFileDialog dialog(FALSE, defExt.IsEmpty() ? nullptr : defExt.c_str(), proposed.c_str(),
                       OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST, filter, this);
    // The dialog holds a pointer to this text, so it must live until DoModal returns.
    CString title = Text(1105);
    dialog.m_ofn.lpstrTitle = title.c_str();
    dialog.m_ofn.nFilterIndex = 1;
    INT_PTR answer = dialog.DoModal();
    // The focus goes back to the letter whether or not the user went on.
    m_body->SetFocus();
    if (answer != IDOK)
        return;
    CString path = dialog.GetPathName();
    if (!a) {
        // The extension of the path decides the format, not the filter chosen in the dialog: a
        // name ending in ".EML" gives a mail file, and other endings give plain text.
        WriteLetterFile(path, *mail, LowerExtension(path) == "eml");
        return;
    }
    CFile file;
    if (!file.Open(path, CFile::modeCreate | CFile::modeWrite)) {
        HuxMessageBox(1104, MB_OK, 1);
        return;
    }
    try {
        // An attachment without data still gives a file, an empty one.
        if (a->m_size && a->m_data)
            file.Write(a->m_data, a->m_size);
        file.Flush();
        file.Close();
    } catch (CFileException&) {
        file.Abort();
        HuxMessageBox(1104, MB_OK, 9);
    }
}

// Writes the shown attachment to a new file in the temporary folder and has the system open it
// with the program for its type. File types outside the list go through the warning instead and
// are not opened from here.
void CReadView::OnView() {
    AttachmentRecord* a = m_shownAttachment;
    if (!m_strip || !m_viewAttachment || !a)
        return;
    // Anything that is not a plain document or picture may run code: the warning, and the
    // offer to save it instead of opening it.
    if (!IsViewableAttachment(a->m_fileName)) {
        if (HuxMessageBox(57847, MB_OKCANCEL, 4) == IDOK)
            OnSave();
        return;
    }
    CWaitCursor wait;
    CString dir = GetTempDir();
    CString name = SafeAttachmentName(a->m_fileName);
    CString path;
    // 0 means the file was made. A negative value ends the search, and a positive one moves on to
    // the next name.
    int made = -1;
    if (!dir.IsEmpty()) {
        CString stem = name, ext;
        // A full stop in first place does not start an extension, hence the test for more than 0.
        if (int dot = name.ReverseFind('.'); dot > 0) {
            stem = name.Left(dot);
            ext = name.Mid(dot);
        }
        // Tries "a.pdf", then "a-1.pdf" and so on up to "a-99.pdf", so a file left from an earlier
        // opening does not stand in the way.
        for (int i = 0; i < 100 && made != 0; ++i) {
            path = dir + (i ? stem + "-" + FormatLong(i) + ext : name);
            made = CreateNewFile(path, a->m_data, a->m_data ? a->m_size : 0);
            if (made < 0)
                break;
        }
    }
    // Reached without a file when there is no temporary folder, when creating it failed, or when
    // none of the 100 names worked.
    if (made != 0) {
        HuxMessageBox(35691, MB_OK, 9);
        return;
    }
    ShellExecute(m_hWnd, "open", path, nullptr, nullptr, SW_SHOWNORMAL);
}

// ---- moving and copying

CMenu* CReadView::BuildPopupMenu(BOOL copy) {
    // Builds the list of target folders for moving or copying. An item's id is the first id of its
    // range plus the folder number, which RunCommand takes apart again. The caller owns the
    // returned menu.
    auto menu = std::make_unique<CMenu>();
    menu->CreatePopupMenu();
    UserSlot* flat = Flat();
    // The folder the letter is in is greyed, as it cannot be its own target. Trash is offered for
    // moving but not for copying.
    int current = flat ? flat->m_currentFolderIndex : -1;
    const UINT base = copy ? kCmdCopyFirst : kCmdMoveFirst;
    if (!copy)
        menu->AppendMenu(MF_STRING | (current == kFolderTrash ? MF_GRAYED : 0), base + kFolderTrash,
                         Text(1172) + "\t1");
    menu->AppendMenu(MF_STRING | (current == kFolderWall ? MF_GRAYED : 0), base + kFolderWall,
                     Text(34007) + (copy ? "\tSHIFT+2" : "\t2"));
    if (flat)
        for (int i = 0; i < (int)flat->m_drawerRows * 4 && i < flat->m_drawerNames.GetSize(); ++i) {
            const int d = kFirstDrawer + i;
            CString item = flat->m_drawerNames[i];
            // A drawer without a stored letter gets no shortcut text.
            BYTE key = i < flat->m_drawerLetters.GetSize() ? flat->m_drawerLetters[i] : 0;
            if (key) {
                item += copy ? "\tSHIFT+" : "\t";
                item += (char)toupper(key);
            }
            menu->AppendMenu(MF_STRING | (d == current ? MF_GRAYED : 0), base + (UINT)d, item);
        }
    return menu.release();
}

void CReadView::OnDrawerPopup(BOOL copy) {
    m_drawerMenu.reset(BuildPopupMenu(copy));
    TrackAbove(m_drawerMenu.get(), 8);
}

// Copies or moves the current letter into folder n. A move writes the letter to the target first
// and deletes the old record afterwards, so a failed write loses nothing. The folder it is already
// in, the mailbox and the cabinet are refused.
void CReadView::MoveToDrawer(int n, BOOL copy) {
    UserSlot* flat = Flat();
    CHuxFolder* folder = Folder();
    MailRecord* mail = CurrentMail();
    if (!flat || !folder || !mail || n == flat->m_currentFolderIndex || n == kFolderMailbox ||
        n == kFolderCabinet)
        return;
    CHuxFolder* target = flat->GetFolder(n);
    if (!target)
        return;
    if (!target->IsLoaded())
        target->LoadMBox(0);
    // The body has to be read while the record's offsets still point into the source folder.
    if (!mail->IsBodyLoaded())
        folder->LoadBody(mail);
    // The wall newspaper is shared by every flat: a private letter is only ever copied there.
    if (copy || n == kFolderWall) {
        // A copy is a record of its own. If writing it fails, it is taken off the end of the
        // target again and deleted.
        MailRecord* twin = MailRecord::Copy(mail, TRUE);
        target->AddMail(twin);
        if (!target->WriteMail(twin))
            delete target->RemoveMailAt(target->GetCount() - 1);
        return;
    }
    const int index = folder->m_currentMail;
    // The letter to show next is looked up while the indices are still those from before the
    // removal.
    const int next = FindStep(index, TRUE);
    // The same record object serves both folders, and writing it to the target replaces its file
    // position. The old values are kept for deleting the record in the source.
    const int oldOffset = mail->m_fileOffset, oldLength = mail->m_recordLength,
              oldHeader = mail->m_headerLength;
    const DWORD oldFlags = mail->m_flags;
    target->AddMail(mail);
    if (!target->WriteMail(mail)) {
        // Nothing is deleted from the source until the target holds the mail.
        target->RemoveMailAt(target->GetCount() - 1);
        mail->m_fileOffset = oldOffset;
        return;
    }
    const int newOffset = mail->m_fileOffset, newLength = mail->m_recordLength,
              newHeader = mail->m_headerLength;
    const DWORD newFlags = mail->m_flags;
    // For the deletion the record briefly carries its old position again, and then gets the new
    // one back. If it lay at 500 in the source and now lies at 9000 in the target, DeleteRecord
    // must see 500; otherwise it would address the wrong place in the source file.
    mail->m_fileOffset = oldOffset;
    mail->m_recordLength = oldLength;
    mail->m_headerLength = oldHeader;
    mail->m_flags = oldFlags;
    mail->m_deleteOffset = oldOffset;
    folder->DeleteRecord(mail);
    mail->m_fileOffset = newOffset;
    mail->m_recordLength = newLength;
    mail->m_headerLength = newHeader;
    mail->m_flags = newFlags;
    mail->m_deleteOffset = -1;
    // The body is dropped now that the record belongs to the target.
    mail->UnloadBody();
    // The mark was counted in the source folder, so it is cleared and the source's two counters go
    // down with it.
    if (mail->m_selected) {
        --folder->m_selectedCount;
        --folder->m_selectedReadable;
        mail->m_selected = 0;
    }
    // The current index is cleared first, so it does not point at a letter that is no longer
    // there. The record taken out is not deleted, because the target holds it now.
    folder->m_currentMail = -1;
    folder->RemoveMailAt(index);
    flat->UpdateFolderCounts(flat->m_currentFolderIndex, folder);
    flat->UpdateFolderCounts(n, target);
    if (folder->GetCount() > 0 && next >= 0) {
        // Removing a letter moves the later ones up by one: with index 3 and next 4, the wanted
        // letter is now at 3. An earlier index stays as it is.
        folder->SelectMail(next > index ? next - 1 : next);
        ShowMail(1);
        return;
    }
    LeaveToFolders(TRUE);
}

// ---- find bar, security data, back

void CReadView::OnFindBar() {
    if (!m_findBar || !m_findBar->m_hWnd)
        return;
    // The command works as a switch: a visible bar is hidden and the letter gets the focus, while
    // a hidden one is shown with the focus in its text field.
    if (m_findBar->IsWindowVisible()) {
        m_findBar->ShowWindow(SW_HIDE);
        m_body->SetFocus();
    } else {
        m_findBar->ShowWindow(SW_SHOW);
        m_findBar->m_text.SetFocus();
    }
}

void CReadView::OnSecurityData() {
    MailRecord* mail = CurrentMail();
    UserSlot* flat = Flat();
    if (!mail || !mail->m_secResult)
        return;
    // If the user now trusts the issuer, the old result no longer holds. The body and the result
    // are dropped, and loading the body again gives a new one.
    if (flat && flat->m_secProfile && flat->m_secProfile->AskTrustIssuer(*mail->m_secResult)) {
        // Verified anew against the issuer just trusted.
        mail->UnloadBody();
        mail->m_secResult.reset();
        if (CHuxFolder* folder = Folder())
            folder->LoadBody(mail);
        ShowMail(1);
    }
    // Checked a second time because the reload may have left no result.
    if (!mail->m_secResult)
        return;
    if (s_hooks.showSecurityData) {
        s_hooks.showSecurityData(this, *mail->m_secResult);
        return;
    }
    CSecurityDataDlg dialog(mail->m_secResult.get(), this);
    dialog.DoModal();
    m_body->SetFocus();
}

// Goes back to the folder screen. On request it stores the find bar's place in the flat, in screen
// coordinates, and it clears the folder's current letter before the switch is posted.
void CReadView::LeaveToFolders(BOOL storeFindBar) {
    UserSlot* flat = Flat();
    if (storeFindBar && flat && m_findBar && m_findBar->m_hWnd) {
        CRect r;
        m_findBar->GetWindowRect(&r);
        flat->m_search.m_findX = r.left;
        flat->m_search.m_findY = r.top;
    }
    if (CHuxFolder* folder = Folder())
        folder->SelectMail(-1);
    PostScreenSwitch(kScreenFolder);
}

// The switch destroys this screen, so it runs once the command that asked for it is over.
void CReadView::PostScreenSwitch(UINT screen) {
    PostMessage(kMsgSwitch, screen, 0);
}

LRESULT CReadView::OnSwitchMsg(WPARAM screen, LPARAM) {
    CMainFrame* frame = FrameOf(this);
    // While no folder screen exists the house takes the user back.
    if (frame && !frame->SwitchView((UINT)screen) && screen == kScreenFolder)
        frame->SwitchView(kScreenHouse);
    return 0;
}

// ---- the context menu

void CReadView::TrackContextMenu(int x, int y) {
    // Loads the context menu and fits it to the letter. The commands chosen in it arrive at
    // RunCommand like those from the buttons.
    auto menu = std::make_unique<CMenu>();
    if (!menu->LoadMenu(kMenuContext))
        return;
    // The pop-up belongs to the loaded menu, so that is kept in a member while the pop-up is in
    // use.
    m_contextMenu = std::move(menu);
    CMenu* popup = m_contextMenu->GetSubMenu(0);
    if (!popup)
        return;
    int start = 0, end = 0;
    m_body->GetSel(start, end);
    if (start == end)
        popup->EnableMenuItem(kCmdCopy, MF_BYCOMMAND | MF_GRAYED);
    CString title;
    auto replaceWithPopup = [&](UINT item, CMenu* sub, UINT titleId) {
        // The pop-up's items stay the screen's: the context menu takes copies.
        auto copy = new CMenu;
        copy->CreatePopupMenu();
        for (const MenuItem& it : sub->Items())
            copy->AppendMenu(it.flags, it.id, it.text);
        // The copy is handed to the context menu, and no pointer to it is kept here.
        popup->ModifyMenu(item, MF_BYCOMMAND | MF_POPUP, reinterpret_cast<UINT_PTR>(copy), Text(titleId));
    };
    replaceWithPopup(kMenuForward, BuildForwardMenu(), 57885);
    // With fewer than two candidates the plain reply item stays and leads straight to OnReply.
    if (m_replyCandidates.GetCount() >= 2)
        replaceWithPopup(kMenuReply, BuildReplyMenu(), 35694);
    // The drawer pop-ups go in front of the trash item.
    int trashAt = -1;
    // InsertMenu is used by position below, so the trash item's place has to be found from its id.
    for (UINT i = 0; i < popup->GetMenuItemCount(); ++i)
        if (popup->GetMenuItemID((int)i) == kMenuTrash)
            trashAt = (int)i;
    if (trashAt >= 0) {
        // BuildPopupMenu returns menus that nobody else holds, so they can be handed over without
        // copying. Moving takes the trash item's place, copying comes right after it, and trash
        // ends up two places further down.
        std::unique_ptr<CMenu> move(BuildPopupMenu(FALSE)), copyMenu(BuildPopupMenu(TRUE));
        popup->InsertMenu((UINT)trashAt, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(move.release()),
                          Text(35695));
        popup->InsertMenu((UINT)trashAt + 1, MF_BYPOSITION | MF_POPUP,
                          reinterpret_cast<UINT_PTR>(copyMenu.release()), Text(35701));
    }
    CHuxFolder* folder = Folder();
    // With several letters selected, the next and previous items get other texts but keep their
    // ids.
    if (folder && folder->m_selectedCount > 1) {
        popup->ModifyMenu(kMenuNext, MF_BYCOMMAND | MF_STRING, kMenuNext, Text(57845));
        popup->ModifyMenu(kMenuPrev, MF_BYCOMMAND | MF_STRING, kMenuPrev, Text(57846));
    }
    UserSlot* flat = Flat();
    if (flat && flat->m_currentFolderIndex == kFolderTrash)
        popup->EnableMenuItem(kMenuTrash, MF_BYCOMMAND | MF_GRAYED);
    // The item for opening an attachment is taken out altogether unless m_viewAttachment is
    // exactly 1.
    if (m_viewAttachment != 1)
        popup->RemoveMenu(kMenuView, MF_BYCOMMAND);
    popup->TrackPopupMenu(TPM_LEFTALIGN | TPM_RIGHTBUTTON, x + 10, y + 10, this);
}
