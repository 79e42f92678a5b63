/*
 * Lets the user sort channels into lists to order or cancel, and turns the result into a service
 * mail. The dialog keeps one choice per channel in m_choices, at the same index as in the
 * document's m_vexloList, and MoveSelected keeps the choices in step with the list boxes.
 * PlaceInfoServiceOrder takes such choices, builds the mail and the address-book entries first,
 * asks for confirmation, and only then writes anything.
 */
#include "screens/InfoServiceDlg.h"

#include <cstring>
#include <memory>

#include "core/CProfileStore.h"
#include "core/DocLists.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "core/Notesz.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"
#include "platform/gui/Controls.h"

namespace {

CString Str(UINT id, const char* fallback) {
    CString s;
    if (!s.LoadString(id))
        s = fallback;
    return s;
}

// Needs all four characters, the colon and the space included; the two letters may be in either
// case.
BOOL StartsWithChannelPrefix(const CString& name) {
    return name.GetLength() >= 4 && (name[0] == 'c' || name[0] == 'C') &&
           (name[1] == 's' || name[1] == 'S') && name[2] == ':' && name[3] == ' ';
}

} // namespace

CString FoldAccents(const CString& text) {
    // The two tables pair by position: a letter found at index 2 of the first is replaced by the
    // character at index 2 of the second, so both must keep the same length and order.
    static const char* const from =
        "\xe1\xe9\xf5\xf6\xf3\xfa\xfc\xfb\xed\xc1\xc9\xd5\xd6\xd3\xda\xdc\xdb\xcd";
    static const char* const to = "aeooouuuiAEOOOUUUI";
    CString out = text;
    for (int i = 0; i < out.GetLength(); ++i) {
        const char* at = std::strchr(from, out[i]);
        // strchr also finds the terminating zero, so a zero character is excluded here.
        if (at && out[i] != 0)
            out.SetAt(i, to[at - from]);
    }
    return out;
}

BOOL IsDotAtom(const CString& text) {
    if (text.IsEmpty() || text[0] == '.' || text[text.GetLength() - 1] == '.')
        return FALSE;
    static const char* const specials = "!#$%&'*+-/=?^_`{|}~";
    // Remembers the previous character so that two dots in a row fail: "a.b" passes, "a..b" stops
    // at the second dot.
    char last = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        const char c = text[i];
        const BOOL ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                        (c != 0 && std::strchr(specials, c)) || (c == '.' && last != '.');
        if (!ok)
            return FALSE;
        last = c;
    }
    return TRUE;
}

// The caller owns the returned mail. Channels 5, 9 and 12 with choices 1, 0 and -1 and the list
// wanted give the lines SUB 5, UNSUB 12, LIST and END. Asking for the list alone is enough to make
// a mail.
MailRecord* VexloServiceMail(const std::vector<VexloChannel>& channels, const std::vector<int>& choices,
                             BOOL wantList, const CString& from, DWORD version) {
    CString body;
    BOOL any = wantList;
    for (size_t i = 0; i < channels.size() && i < choices.size(); ++i) {
        CString line;
        if (choices[i] == 1)
            line.Format("SUB %ld\r\n", (long)channels[i].m_number);
        else if (choices[i] == -1)
            line.Format("UNSUB %ld\r\n", (long)channels[i].m_number);
        else
            continue;
        body += line;
        any = TRUE;
    }
    if (!any)
        return nullptr;
    if (wantList)
        body += "LIST\r\n";
    body += "END\r\n";
    auto* mail = new MailRecord;
    mail->SetKind(kMailPosted);
    mail->m_state = MailState::kBodyLoaded;
    mail->m_from = from;
    mail->m_to = "vexlo";
    // A version of 0 counts as unknown and is sent as 300.
    mail->m_subject.Format("SUBS v%ld", (long)(version ? version : 300));
    mail->m_date.SetNow();
    mail->m_body = body;
    // Points into the record itself, so it is valid only as long as this record lives.
    mail->m_displayAddress = &mail->m_to;
    return mail;
}

CInfoServiceDlg::CInfoServiceDlg(CHuxDoc* doc, CWnd* parent) : CIDDialog(IDD, parent), m_doc(doc) {
    MapCommand(kToCancel, &CInfoServiceDlg::OnToCancel);
    MapCommand(kFromCancel, &CInfoServiceDlg::OnFromCancel);
    MapCommand(kToOrder, &CInfoServiceDlg::OnToOrder);
    MapCommand(kFromOrder, &CInfoServiceDlg::OnFromOrder);
}

BOOL CInfoServiceDlg::OnInitDialog() {
    CIDDialog::OnInitDialog();
    // Every channel starts as "keep". This comes before the early return so that the choices match
    // the channel list even when the list box is not filled.
    m_choices.assign(m_doc ? m_doc->m_vexloList.size() : 0, 0);
    auto* services = static_cast<CListBox*>(GetDlgItem(kServices));
    if (!services || !m_doc)
        return TRUE;
    for (size_t i = 0; i < m_doc->m_vexloList.size(); ++i) {
        int at = services->AddString(m_doc->m_vexloList[i].m_name);
        // The channel number travels with the row, because a row's position in a list box need not
        // match the channel's index.
        services->SetItemData(at, (DWORD_PTR)m_doc->m_vexloList[i].m_number);
    }
    return TRUE;
}

// Moves the selected row between two lists and records the choice for its channel. The channel is
// looked up by number before anything changes, so an unknown number is logged and leaves both
// lists and the choices as they were.
void CInfoServiceDlg::MoveSelected(UINT from, UINT to, int choice) {
    auto* src = static_cast<CListBox*>(GetDlgItem(from));
    auto* dst = static_cast<CListBox*>(GetDlgItem(to));
    if (!src || !dst || !m_doc)
        return;
    int sel = src->GetCurSel();
    if (sel < 0)
        return;
    const DWORD number = (DWORD)src->GetItemData(sel);
    CString name;
    src->GetText(sel, name);
    size_t i = 0;
    while (i < m_doc->m_vexloList.size() && m_doc->m_vexloList[i].m_number != number)
        ++i;
    if (i == m_doc->m_vexloList.size()) {
        if (CHuxApp* app = HuxApp())
            app->Log("ERROR in info-struct\r\n");
        return;
    }
    m_choices[i] = choice;
    // The name and number were read beforehand, since sel no longer means this row after the
    // deletion.
    src->DeleteString((UINT)sel);
    int at = dst->AddString(name);
    dst->SetItemData(at, (DWORD_PTR)number);
    dst->SetCurSel(at);
}

BOOL CInfoServiceDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    // A double click in either side list puts the channel back among the services.
    if (HIWORD(wParam) == LBN_DBLCLK) {
        if (LOWORD(wParam) == kCancelList) {
            OnFromCancel();
            return TRUE;
        }
        if (LOWORD(wParam) == kOrderList) {
            OnFromOrder();
            return TRUE;
        }
    }
    return CIDDialog::OnCommand(wParam, lParam);
}

void CInfoServiceDlg::OnOK() {
    // Read while the check box still exists, so the answer outlives the window.
    m_wantList = IsDlgButtonChecked(kWantList) ? TRUE : FALSE;
    CIDDialog::OnOK();
}

// FALSE means only that there was nothing to send; a refused confirmation also returns TRUE. Until
// the confirmation the mail and entries are held by smart pointers, so refusing frees them and
// changes nothing.
BOOL PlaceInfoServiceOrder(CHuxDoc& doc, UserSlot& flat, const std::vector<int>& choices, BOOL wantList) {
    DWORD version = HuxProfile().GetInt(ProfileKey::ProgramVersion, 0);
    std::unique_ptr<MailRecord> mail(
        VexloServiceMail(doc.m_vexloList, choices, wantList, flat.m_mailAddress, version));
    if (!mail)
        return FALSE;
    // Ordered "cs: " channels get an address-book entry, when their name can be an address.
    const CString domain = InstallSettings().Get(InstallKey::kInfoDomain);
    std::vector<std::unique_ptr<NoteszEntry>> entries;
    CString cancelled, ordered;
    for (size_t i = 0; i < doc.m_vexloList.size() && i < choices.size(); ++i) {
        const VexloChannel& ch = doc.m_vexloList[i];
        CString& names = choices[i] == 1 ? ordered : cancelled;
        if (choices[i] == 0)
            continue;
        if (!names.IsEmpty())
            names += ", ";
        names += ch.m_name;
        if (choices[i] != 1 || !StartsWithChannelPrefix(ch.m_name) || domain.IsEmpty())
            continue;
        // For a channel "cs: H\xedrek" the prefix is cut off and the accent folded, giving the
        // local part "Hirek". A name with a space in it fails IsDotAtom and gets no entry, though
        // the channel is still ordered.
        CString local = FoldAccents(ch.m_name.Mid(4));
        if (!IsDotAtom(local))
            continue;
        CString address = local + "@" + domain;
        // An address already in the book is not entered a second time.
        if (flat.m_notesz && flat.m_notesz->FindByAddress(address))
            continue;
        CString name, note;
        name.Format(Str(57866, "%s csatorna"), (const char*)ch.m_name.Mid(4));
        note.Format(Str(57867, "Ezen a c\xedmen \xedrhat a %s csatorn\xe1ra"), (const char*)ch.m_name.Mid(4));
        entries.push_back(std::make_unique<NoteszEntry>(name, address, ch.m_name.Mid(4), note));
    }
    CString text;
    if (!cancelled.IsEmpty())
        text += Str(2372, "Lemond\xe1s:") + " " + cancelled + "\n";
    if (!ordered.IsEmpty())
        text += Str(2373, "Megrendel\xe9s:") + " " + ordered + "\n";
    if (wantList)
        text += Str(1039, "");
    if (!entries.empty())
        text += Str(57868, "");
    if (HuxMessageBoxText(text, MB_OKCANCEL, 7) != IDOK)
        return TRUE;
    CHuxFolder* system = doc.GetSystemFolder();
    if (!system->IsLoaded())
        system->LoadMBox(0);
    // From here the pointer is managed by hand: a written mail drops its body and goes to the
    // folder's list, and one that could not be written is deleted.
    MailRecord* m = mail.release();
    if (system->WriteMail(m)) {
        m->UnloadBody();
        system->AddMail(m);
    } else {
        delete m;
    }
    if (flat.m_notesz)
        for (auto& e : entries) {
            // Each id is requested after the previous entry has been added and written.
            e->m_entryId = flat.m_notesz->NextEntryId();
            NoteszEntry* raw = e.release();
            flat.m_notesz->AddEntry(raw);
            flat.m_notesz->WriteEntry(raw);
        }
    doc.CloseSystemFolder();
    return TRUE;
}
