// The document's questionnaire: loading it, and the answers leaving the program.
#include <string>

#include <cstring>

#include "adverts/KerdoivForm.h"
#include "adverts/KerdoivMail.h"
#include "core/CProfileStore.h"
#include "core/FlatRecords.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"
#include "core/ProfileKey.h"
#include "core/UserSlot.h"
#include "platform/base/Cp1250.h"
#include "platform/base/Resource.h"

namespace {

void FormLog(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Three bytes become four characters, and the BYTE casts keep bytes from 0x80 up from being
// sign-extended into their neighbours.
std::string Base64(const std::string& in) {
    std::string out;
    size_t i = 0;
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (BYTE)in[i] << 16 | (BYTE)in[i + 1] << 8 | (BYTE)in[i + 2];
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += kBase64[(v >> 6) & 63];
        out += kBase64[v & 63];
    }
    // One byte left over gives two characters and "==", two give three and "="; the single byte
    // "A" becomes "QQ==".
    if (i < in.size()) {
        unsigned v = (BYTE)in[i] << 16 | (i + 1 < in.size() ? (BYTE)in[i + 1] << 8 : 0);
        out += kBase64[v >> 18];
        out += kBase64[(v >> 12) & 63];
        out += i + 1 < in.size() ? kBase64[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

} // namespace

// A missing or empty resource leaves the form untouched, whereas a failed Parse leaves it empty.
BOOL LoadFormFromResource(CKerdoivForm& form, const char* name) {
    std::string bytes;
    if (!FindNamedResource("Kerdoiv", name, bytes) || bytes.empty())
        return FALSE;
    // The resource's own length bounds the reading, which the default limit would not.
    return form.Parse(reinterpret_cast<const BYTE*>(bytes.data()), (int)bytes.size());
}

// Makes a name fit for one mail header line. Plain ASCII without special characters is returned as
// it is; anything else becomes UTF-8 encoded words.
CString MailHeaderName(const CString& name) {
    CString clean;
    bool plain = true;
    for (int i = 0; i < name.GetLength(); ++i) {
        BYTE c = (BYTE)name[i];
        // A line break kept here would let the name start a header line of its own.
        if (c == '\r' || c == '\n')
            continue;
        if (c < 0x20 || c == 0x7F)
            c = ' ';
        // A zero byte has become a blank by now; otherwise strchr would match it against the end
        // of its list.
        if (c >= 0x80 || strchr("\"()<>,;:\\@[]=?", c))
            plain = false;
        clean += (char)c;
    }
    if (plain)
        return clean;
    // Each encoded word holds whole characters and stays under the 75-character bound.
    std::string utf8 = cp1250::ToUtf8(clean.view());
    CString out;
    size_t i = 0;
    while (i < utf8.size()) {
        // 45 bytes make 60 Base64 characters, and the 12 around them give 72. The lead byte tells
        // a character's length, so the cut never falls inside one.
        size_t n = 0;
        while (i + n < utf8.size() && n < 45) {
            size_t len = 1;
            BYTE lead = (BYTE)utf8[i + n];
            if (lead >= 0xF0)
                len = 4;
            else if (lead >= 0xE0)
                len = 3;
            else if (lead >= 0xC0)
                len = 2;
            if (n + len > 45 && n > 0)
                break;
            n += len;
        }
        // Mail readers ignore the blank between neighbouring encoded words, so splitting adds none
        // to the name.
        if (!out.IsEmpty())
            out += " ";
        out += ("=?UTF-8?B?" + Base64(utf8.substr(i, n)) + "?=").c_str();
        i += n;
    }
    return out;
}

// Blanks, control characters and angle brackets are taken out of the address, so the pair added
// here is the only one.
CString ProfileReenterFrom(const CString& userName, const CString& address) {
    CString bareAddress;
    for (int i = 0; i < address.GetLength(); ++i)
        if ((BYTE)address[i] > 0x20 && address[i] != '<' && address[i] != '>')
            bareAddress += address[i];
    return MailHeaderName(userName) + " <" + bareAddress + ">";
}

// The form stored in the profile is tried first, and the built-in one only if that is absent or
// does not parse. If both fail, m_form still points to a form, one without pages.
void CHuxDoc::LoadForm() {
    delete m_form;
    s_hooks.deleteForm = [](CKerdoivForm* form) { delete form; };
    m_form = new CKerdoivForm;
    BOOL loaded = FALSE;
    if (std::unique_ptr<CMemStream> blob = HuxProfile().GetBlob(ProfileKey::QuestionnaireForm)) {
        FormLog("Loading 'hux_form' from profile.\r\n");
        UINT length = blob->GetLength();
        std::string bytes(length, '\0');
        blob->Read(bytes.data(), length);
        loaded = m_form->Parse(reinterpret_cast<const BYTE*>(bytes.data()), (int)length);
    }
    if (!loaded) {
        FormLog("Loading 'hux_form' from resource.\r\n");
        loaded = LoadFormFromResource(*m_form, "ID_DEFAULT_KERDOIV");
    }
    if (!loaded)
        HuxMessageBox(34112);
}

void CHuxDoc::BuildNameText() {
    if (!m_currentFlat || !m_form)
        return;
    if (!m_currentFlat->m_registration)
        m_currentFlat->m_registration = std::make_unique<RegistrationRecord>();
    RegistrationRecord& record = *m_currentFlat->m_registration;
    // The answers come from the items' stored values, so pages must have been validated with
    // saving before this. The names pass through FormAnswerText because they are quoted here, not
    // by an item.
    record.m_answers = "keresztnev='" + FormAnswerText(m_form->m_firstName) + "'\r\nvezeteknev='" +
                       FormAnswerText(m_form->m_lastName) + "'\r\n" + m_form->GetAnswers();
    record.m_pending = 1;
    record.m_changed = 1;
}

// Unlike BuildNameText, this sends the items' answers without the two name lines.
void CHuxDoc::SendProfile() {
    if (!m_currentFlat || !m_form)
        return;
    CHuxFolder* folder = GetSystemFolder();
    if (!folder)
        return;
    auto* mail = new MailRecord;
    mail->m_flags = 6;
    mail->m_state |= MailState::kBodyLoaded;
    mail->m_from = ProfileReenterFrom(m_currentFlat->m_userName, m_currentFlat->m_mailAddress);
    mail->m_to = "profiler";
    mail->m_subject = "Profile reenter v1.0";
    mail->m_body = m_form->GetAnswers();
    mail->m_date.SetNow();
    mail->SetDisplayAddress();
    // The mail joins the folder only once it has been written; if writing fails it is still ours
    // and is deleted here.
    if (folder->WriteMail(mail))
        folder->AddMail(mail);
    else
        delete mail;
}
