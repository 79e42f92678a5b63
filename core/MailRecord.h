#pragma once
// One letter in memory: header fields always, body and parts only while they are loaded.
#include <memory>

#include "core/AttachmentRecord.h"
#include "core/MailDate.h"
#include "platform/base/Collections.h"

class CParaFile;
class CSecResult;

// The kind of a mail, in bits 1 to 3 of its flag word.
enum MailKind : DWORD {
    kMailNew = 0,        // received, not yet opened
    kMailUnfinished = 1, // being written or left unfinished
    kMailRead = 2,       // received and read
    kMailPosted = 3,     // waits in the outbox for the next transfer
    kMailFailed = 4,     // sending failed; the send error says why
    kMailSent = 5,       // sent during the current transfer
    kMailFiled = 6       // sent and filed in its copy drawer
};

namespace MailFlags {
constexpr DWORD kDeleted = 0x1; // a deleted record's stored flags are exactly 1
constexpr DWORD kKindMask = 0xE;
constexpr DWORD kSmime = 0x10;   // the body is the whole MIME text of a signed or encrypted mail
constexpr DWORD kDecoded = 0x20; // body and parts are the decoded content; never stored as such
constexpr DWORD kNoSign = 0x40;
constexpr DWORD kEncrypt = 0x80;
constexpr DWORD kCanEncrypt = 0x100;
constexpr DWORD kBulletin = 0x200;
constexpr DWORD kUnfiltered = 0x400;
constexpr DWORD kParts = 0x1000; // the stored record holds a list of parts instead of a body text
constexpr DWORD kAnswered = 0x2000;

// The flags as they go back to a file: decoded content turns back into its S/MIME form.
constexpr DWORD TurnBack(DWORD flags) {
    return (flags & kDecoded) ? ((flags & ~(kDecoded | kParts)) | kSmime) : flags;
}
} // namespace MailFlags

namespace MailState {
constexpr DWORD kSendFailed = 1; // sending failed during the current transfer
constexpr DWORD kBodyLoaded = 2; // body and parts are in memory
constexpr DWORD kReading = 8;    // the body is being read
} // namespace MailState

typedef CListT<AttachmentRecord*> CAttachmentList;

// Where the writing screen starts in a letter: 0 the body, 1 the To field; the caret in the body.
extern int g_initialFocusField;
extern int g_initialCaretPos;

class MailRecord {
public:
    MailRecord();
    ~MailRecord();
    MailRecord(const MailRecord&) = delete;
    MailRecord& operator=(const MailRecord&) = delete;

    // A copy for another drawer, of kind read; without keepBody the body moves to the copy.
    static MailRecord* Copy(MailRecord* source, BOOL keepBody);

    // Reads body or parts of the stored record from the open folder file.
    void ReadBody(CParaFile& file);
    void UnloadBody();
    void BuildPartsText();
    void ComputeLengths();
    void FindToLineEnd();
    DWORD PartsSize() const;

    MailKind GetKind() const { return (MailKind)((m_flags >> 1) & 7); }
    void SetKind(MailKind kind) { m_flags = (m_flags & ~MailFlags::kKindMask) | ((DWORD)kind << 1); }
    BOOL IsBodyLoaded() const { return (m_state & MailState::kBodyLoaded) != 0; }
    // The sender for received mail (kinds 0 and 2), the addressee for the user's own letters.
    const CString& GetPartner() const {
        return GetKind() == kMailNew || GetKind() == kMailRead ? m_from : m_to;
    }
    // The message list's address column: From for kinds 0, 2 and 6, To for the others.
    void SetDisplayAddress();
    void DeleteParts();

    CString m_sortText; // memory only
    DWORD m_state = 0;  // MailState bits, memory only
    WORD m_copyDrawer = 0;
    int m_deleteOffset = -1;
    WORD m_toLineLength = 0;
    CAttachmentList* m_parts = nullptr;
    MailRecord* m_repliedTo = nullptr;
    // Made by the security code, which knows the type; deleted with the record.
    std::shared_ptr<CSecResult> m_secResult;
    CString m_channel;
    int m_icon = -1;
    int m_color = -1;
    // L, H and the flags: the stored record's 12-byte head.
    int m_recordLength = 0;
    int m_headerLength = 0;
    DWORD m_flags = 0;
    DWORD m_selected = 0;
    CString* m_displayAddress;
    CString m_from;
    CString m_to;
    CString m_subject;
    CString m_sendError;
    CString m_cc;
    CString m_bcc;
    CString m_replyTo;
    CString m_body;
    CString m_partsText; // memory only
    MailDate m_date;
    int m_fileOffset = -1;
};
