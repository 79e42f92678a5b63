#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailRecord.h"

MailFileWriter CHuxDoc::s_mailFileWriter;

namespace {

LetterAuthor AuthorOf(const UserSlot& flat) {
    LetterAuthor a;
    a.userName = flat.m_userName;
    a.address = flat.m_mailAddress;
    a.copyDrawer = (WORD)flat.m_defaultDrawer;
    a.useSignature = flat.m_signatureOn != 0;
    a.signature = flat.m_signature;
    return a;
}

} // namespace

// The steps every new letter shares: into the outbox in memory, and remembered as the letter
// being written. The file is written only when the writing screen stores it.
static MailRecord* Place(CHuxDoc& doc, std::unique_ptr<MailRecord> letter) {
    CHuxFolder* outbox = doc.m_currentFlat->GetFolder(2);
    if (!outbox)
        return nullptr;
    MailRecord* m = letter.release();
    doc.m_letterIndex = outbox->AddMail(m);
    doc.m_letter = m;
    doc.m_newLetter = 1;
    doc.m_initialBody = m->m_body;
    doc.m_initialTo = m->m_to;
    doc.m_initialCc = m->m_cc;
    doc.m_initialBcc = m->m_bcc;
    doc.m_initialSubject = m->m_subject;
    doc.m_initialPartCount = m->m_parts ? m->m_parts->GetCount() : 0;
    doc.m_letterChanged = 1;
    return m;
}

MailRecord* CHuxDoc::CreateNewMail() {
    if (!m_currentFlat || !m_currentFlat->GetFolder(2))
        return nullptr;
    auto letter = std::make_unique<MailRecord>();
    MakeNewMail(*letter, AuthorOf(*m_currentFlat));
    MailRecord* m = Place(*this, std::move(letter));
    // A new letter's texts start empty: only a body that still equals the signature block
    // counts as untouched.
    if (m)
        m_initialBody.Empty();
    return m;
}

MailRecord* CHuxDoc::CreateReply(MailRecord* mail, const char* to, const char* cc) {
    if (!mail || !m_currentFlat || !m_currentFlat->GetFolder(2))
        return nullptr;
    auto letter = std::make_unique<MailRecord>();
    MakeReply(*letter, *mail, AuthorOf(*m_currentFlat), to, cc);
    return Place(*this, std::move(letter));
}

MailRecord* CHuxDoc::CreateForward(MailRecord* mail, BOOL quote, BOOL withParts) {
    if (!mail || !m_currentFlat || !m_currentFlat->GetFolder(2))
        return nullptr;
    auto letter = std::make_unique<MailRecord>();
    MakeForward(*letter, *mail, AuthorOf(*m_currentFlat), quote, withParts);
    return Place(*this, std::move(letter));
}

int CHuxDoc::ExportMail(MailRecord& mail, CLineFile& file, BOOL first) {
    if (!s_mailFileWriter)
        return 3;
    return ::ExportMail(mail, file, first, s_mailFileWriter);
}
