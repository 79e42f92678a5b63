#pragma once
// Delivers the posted letters of the flats and the document's system mails through the SMTP
// dialogue that the service relays inside the session ("S:" lines both ways), and writes single
// mails to files with the same header and body writers.
#include <functional>

#include "core/AddressList.h"
#include "platform/base/Collections.h"
#include "platform/base/CString.h"

class CHuxDoc;
class CLineFile;
class CServiceLink;
class MailRecord;
class AttachmentRecord;

// The sending progress hints run from 1 to 1000; 1000 also means the phase has nothing left.
constexpr int kSendHintDone = 1000;
constexpr int kSystemMailFlat = 255;

class CMailSender {
public:
    explicit CMailSender(CHuxDoc* doc);
    ~CMailSender();
    CMailSender(const CMailSender&) = delete;
    CMailSender& operator=(const CMailSender&) = delete;

    // Collects every occupied flat's posted letters and the system mails, and opens the
    // dialogue with "SMTP" when there is anything to send; FALSE when there is nothing.
    BOOL BeginMailPhase(CServiceLink* link);
    void PrepareOutbox();
    // Bit 0: the line was not handled; bit 1: the mail phase is over.
    int OnReply(const CString& line, int kind, int code);
    bool SendMailFrom();
    void SendHeaders();
    int SendNextBlock();
    int SendBodyLines(int first);
    int SendAttachmentPart(int first);
    int Base64EncodeLine();
    void SendLine(const CString& text);
    void SendQuotaSet(int flat, DWORD bytes);
    void CountSentMail(int flat);
    void LogUserStats();
    void ClearLists();
    void MarkFailedMail();
    // The start of every session.
    void ResetSession();

    // File mode: writes the header block, body and parts of the mail through the line file.
    // The lists stay the caller's. FALSE when the file broke on the way.
    BOOL WriteMailToFile(MailRecord& mail, CLineFile& file, CRecipientList& senders,
                         CRecipientList& recipients);

    // The step's chance to let the screen breathe (window messages other than socket
    // notifications); the window half installs it.
    static std::function<void()> s_pumpMessages;

    int m_state = 0;
    int m_recipientIndex = 0;
    CString m_currentRecipient;
    CString m_senderAddress;
    CString m_boundary;
    CString m_encodedText;
    const BYTE* m_partData = nullptr;
    CString m_partText; // a text part's data in the charset it goes out in
    int m_partPos = 0;
    int m_partLength = 0;
    int m_lineLength = 0;
    char m_base64Line[100] = {};
    LONGLONG m_totalBytes = 0;
    LONGLONG m_bytesDone = 0;
    int m_linesInStep = 0;
    int m_quotaFlat = 0;
    DWORD m_flatBytes[5] = {};
    int m_fileMode = 0;
    int m_fileBroken = 0;
    CLineFile* m_lineFile = nullptr;
    int m_sentCount = 0;
    int m_statsFlat = -1;
    POSITION m_recipientPos = nullptr;
    CRecipientList m_senders;
    CRecipientList m_recipients;
    CListT<MailRecord*> m_mails;
    CListT<int> m_mailFlats;
    int m_currentFlat = 0;
    POSITION m_mailPos = nullptr;
    POSITION m_flatPos = nullptr;
    MailRecord* m_currentMail = nullptr;
    AttachmentRecord* m_currentPart = nullptr;
    const CString* m_textToSend = nullptr;
    CServiceLink* m_sessionFile = nullptr;
    CHuxDoc* m_pDoc;

    // The step machine's position: one mail in flight at a time.
    int m_bodyPos = 0;
    int m_firstCall = 0;
    int m_inParts = 0;
    POSITION m_partsPos = nullptr;

private:
    void FailMail(const CString& reason);
    void SkipMail();
    void EndPhase();
    int SendProgressHint() const;
    void SendPlain(const CString& line);
    BOOL Interrupted() const;
    CString RecipientText(const RecipientRecord& r) const;
    BOOL m_ownsLists = TRUE;
};

// A header text as one or more RFC 2047 encoded words when it holds 8-bit or control bytes, in
// ISO-8859-2 when every character has a place there and in Windows-1250 otherwise; unchanged
// when it is plain ASCII. Words longer than a header allows are split, joined by an
// LF and a blank, so that the writer folds them onto continuation lines.
CString EncodeHeaderWord(const CString& text);
// A display name fit for an address header: encoded words for 8-bit text, a quoted string for
// ASCII text with characters that would end or split the address.
CString EncodeDisplayName(const CString& name);
// An address that may go into MAIL FROM or RCPT TO: not empty, no blanks, controls or brackets.
BOOL IsEnvelopeAddress(const CString& address);
