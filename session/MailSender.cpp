/*
 * Sends the posted letters of five flats and of the system folder over the service link as a
 * relayed SMTP dialogue, and can write a single letter to a file with the same code.
 * BeginMailPhase collects the letters; after that OnReply drives everything, as a reply moves
 * m_state on and triggers the next command. SendHeaders must run before SendNextBlock, because it
 * prepares the text and the part position that the steps consume. Results are noted in the mail
 * records, and MarkFailedMail clears up afterwards.
 */
#include "session/MailSender.h"
#include "platform/base/Resource.h"

#include <algorithm>
#include <random>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/DocText.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "core/MailText.h"
#include "mailsec/MimeCharset.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/Time.h"
#include "session/ServiceLink.h"

// An optional hook that SendNextBlock runs after a step of the online transfer; it may stay empty.
std::function<void()> CMailSender::s_pumpMessages;

namespace {

// The line counter is raised before it is compared with this limit, so a step carries at most 249
// lines.
constexpr int kStepLines = 250;
// Lies above kStepLines on purpose: after a failed or skipped letter the next SendBodyLines call
// with text stops before its first line, and the step just reports progress.
constexpr int kFailedStep = 5000;

void SenderLog(const char* text) {
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

void ShowText(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->ShowOnlineText(text);
}

BOOL IsAscii(const BYTE* data, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (data[i] >= 0x80)
            return FALSE;
    return TRUE;
}

BOOL IsAscii(const CString& text) {
    return IsAscii((const BYTE*)text.c_str(), (size_t)text.GetLength());
}

// One generator for the whole program run, seeded at its first use; boundaries and message ids
// draw from it.
std::mt19937& Random() {
    static std::mt19937 gen{std::random_device{}()};
    return gen;
}

// A quoted-string value for a MIME parameter: no controls, backslash and quote escaped.
CString QuotedParameter(const CString& value) {
    CString clean = SanitizeHeaderValue(value);
    CString out;
    for (int i = 0; i < clean.GetLength(); ++i) {
        char c = clean[i];
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out;
}

// Sends a text that may hold LF-separated pieces as one line per piece.
template <class Send> void SendPieces(const CString& text, Send send) {
    int start = 0;
    for (;;) {
        int lf = text.Find('\n', start);
        if (lf < 0) {
            send(text.Mid(start));
            return;
        }
        send(text.Mid(start, lf - start));
        start = lf + 1;
    }
}

} // namespace

// --- Header words

namespace {

// The Q form of one byte of an encoded word: letters, digits and a few signs stand for
// themselves, everything else is escaped.
void AppendQ(BYTE b, CString& out) {
    static const char hex[] = "0123456789ABCDEF";
    // Signs with a meaning inside an encoded word, such as '=', '?' and '_', are not in this set
    // and so get escaped; a space becomes "=20".
    bool literal = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '!' ||
                   b == '*' || b == '+' || b == '-' || b == '/';
    if (literal) {
        out += (char)b;
    } else {
        out += '=';
        // High half first: the byte 0xE9 becomes "=E9".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
}

// A parameter value (an attachment's name) in quotes: 8-bit text as one encoded word.
CString QuotedNameParameter(const CString& name) {
    CString clean = QuotedParameter(name);
    if (IsAscii(clean))
        return clean;
    // Starts again from the unescaped name, because backslashes added for a quoted string would
    // become part of the decoded name.
    std::string bytes = SanitizeHeaderValue(name).str();
    for (char& c : bytes)
        if (c == '"' || c == '\\')
            c = '\'';
    // Must come before the loop below, since choosing the label can map the bytes to that charset.
    const char* label = mimecharset::LabelText(bytes);
    CString out = CString("=?") + label + "?q?";
    for (char c : bytes)
        AppendQ((BYTE)c, out);
    return out + "?=";
}

} // namespace

// Returns printable ASCII unchanged. Other text, including ASCII with control characters, becomes
// one or more encoded words separated by LF and a space; the LF is no finished line end, so the
// result has to go through SendPieces, which sends the pieces as folded header lines.
CString EncodeHeaderWord(const CString& text) {
    BOOL plain = TRUE;
    for (int i = 0; i < text.GetLength(); ++i) {
        BYTE b = (BYTE)text[i];
        if (b < 0x20 || b >= 0x80)
            plain = FALSE;
    }
    if (plain)
        return text;
    // The label follows the text: ISO-8859-2 when every character has a place there (the bytes
    // are mapped), Windows-1250 for the quotes, dashes and letters that only it has.
    std::string bytes = text.str();
    const CString prefix = CString("=?") + mimecharset::LabelText(bytes) + "?q?";
    // An encoded word is at most 75 characters; a longer text becomes several words.
    const int room = 75 - prefix.GetLength() - 2;
    CString out, word;
    auto flush = [&]() {
        if (!out.IsEmpty())
            out += "\n ";
        out += prefix + word + "?=";
        word.Empty();
    };
    for (char c : bytes) {
        CString piece;
        AppendQ((BYTE)c, piece);
        // The piece is measured whole, so an escape such as "=E9" is not torn apart between two
        // words.
        if (word.GetLength() + piece.GetLength() > room)
            flush();
        word += piece;
    }
    if (!word.IsEmpty())
        flush();
    return out;
}

// Gives the phrase before an address in one of three forms: as it is, in quotes, or as encoded
// words. The test for 8-bit text comes before the one for special characters, because an encoded
// word must not stand inside a quoted string.
CString EncodeDisplayName(const CString& name) {
    CString clean = SanitizeHeaderValue(name);
    // A name the user already quoted stays quoted; its inside is what may need encoding.
    if (clean.GetLength() >= 2 && clean[0] == '"' && clean[clean.GetLength() - 1] == '"') {
        CString inside = clean.Mid(1, clean.GetLength() - 2);
        if (IsAscii(inside))
            return clean;
        // The encoded form drops the surrounding quotes, so a quote inside needs no backslash any
        // more.
        inside.Replace("\\\"", "\"");
        return EncodeHeaderWord(inside);
    }
    if (!IsAscii(clean))
        return EncodeHeaderWord(clean);
    // These characters have a meaning in address syntax: a name such as "Sales, East" would be
    // read as two entries without quotes.
    if (clean.FindOneOf("()<>@,;:\\\".[]") < 0)
        return clean;
    CString out = "\"";
    for (int i = 0; i < clean.GetLength(); ++i) {
        if (clean[i] == '"' || clean[i] == '\\')
            out += '\\';
        out += clean[i];
    }
    return out + "\"";
}

// Checks just what could break the command line "MAIL FROM:<...>" or "RCPT TO:<...>": blanks,
// control characters and angle brackets. It does not look for an '@', and 8-bit characters pass.
BOOL IsEnvelopeAddress(const CString& address) {
    if (address.IsEmpty())
        return FALSE;
    for (int i = 0; i < address.GetLength(); ++i) {
        BYTE b = (BYTE)address[i];
        if (b <= 0x20 || b == 0x7F || b == '<' || b == '>')
            return FALSE;
    }
    return TRUE;
}

// --- Construction and lists

CMailSender::CMailSender(CHuxDoc* doc) : m_pDoc(doc) {}

CMailSender::~CMailSender() {
    ClearLists();
}

// Records are freed when the lists own them; during WriteMailToFile they belong to the caller and
// are just taken out of the lists. The position is reset because it points into the emptied
// recipient list.
void CMailSender::ClearLists() {
    if (m_ownsLists) {
        DeleteRecipients(m_senders);
        DeleteRecipients(m_recipients);
    } else {
        m_senders.RemoveAll();
        m_recipients.RemoveAll();
    }
    m_recipientPos = nullptr;
}

void CMailSender::ResetSession() {
    m_fileMode = 0;
    m_sentCount = 0;
    // No flat has been counted yet, so the first CountSentMail starts a new count.
    m_statsFlat = -1;
}

void CMailSender::PrepareOutbox() {
    CHuxFolder* folder = m_pDoc ? m_pDoc->GetSystemFolder() : nullptr;
    if (!folder)
        return;
    folder->LoadMBox(0);
    for (int i = 0; i < folder->GetCount(); ++i) {
        MailRecord* mail = folder->GetMail(i);
        // A letter whose body cannot be loaded is left out of this transfer and of the progress
        // total.
        if (!folder->LoadBody(mail))
            continue;
        m_mails.AddTail(mail);
        m_mailFlats.AddTail(kSystemMailFlat);
        m_totalBytes += mail->PartsSize();
    }
}

// Collects the letters and opens the dialogue. Returns FALSE with nothing sent and m_state
// unchanged when there is no letter. The document must be set, as it is used here without a test.
BOOL CMailSender::BeginMailPhase(CServiceLink* link) {
    m_sessionFile = link;
    m_mails.RemoveAll();
    m_mailFlats.RemoveAll();
    m_totalBytes = 0;
    for (int f = 0; f < 5; ++f) {
        CPtrArray mails;
        CDWordArray flats;
        m_flatBytes[f] = m_pDoc->m_flats[f].OpenOutbox(mails, flats);
        for (int i = 0; i < mails.GetSize(); ++i) {
            m_mails.AddTail((MailRecord*)mails[i]);
            // The two lists run in parallel: entry n of m_mailFlats tells whose letter entry n of
            // m_mails is, so they must be filled and advanced together.
            m_mailFlats.AddTail((int)flats[i]);
        }
        m_totalBytes += m_flatBytes[f];
    }
    // Comes after the flats, so the letters of the system folder are sent last; they add to the
    // total but to no entry of m_flatBytes.
    PrepareOutbox();
    m_mailPos = m_mails.GetHeadPosition();
    m_flatPos = m_mailFlats.GetHeadPosition();
    m_bytesDone = 0;
    m_linesInStep = 0;
    if (m_mails.IsEmpty())
        return FALSE;
    m_state = 101;
    SendPlain("SMTP");
    return TRUE;
}

// --- Output

void CMailSender::SendPlain(const CString& line) {
    if (m_sessionFile)
        m_sessionFile->SendLine(line);
}

void CMailSender::SendLine(const CString& text) {
    if (m_fileMode) {
        if (m_fileBroken || !m_lineFile)
            return;
        try {
            m_lineFile->WriteLine(text);
        } catch (const CFileException&) {
            // The first failed write silences all later lines of this letter; WriteMailToFile ends
            // its loop on this flag and returns FALSE.
            m_fileBroken = 1;
        }
        return;
    }
    SendPlain("S:" + text);
}

// Progress in thousandths: 300 of 1200 bytes give 250. A started transfer shows at least 1, and a
// total of zero counts as done.
int CMailSender::SendProgressHint() const {
    if (m_totalBytes <= 0)
        return kSendHintDone;
    LONGLONG hint = m_bytesDone * 1000 / m_totalBytes;
    return (int)std::clamp<LONGLONG>(hint, 1, kSendHintDone);
}

BOOL CMailSender::Interrupted() const {
    return m_pDoc && m_pDoc->m_interrupted;
}

// --- The dialogue

void CMailSender::EndPhase() {
    m_state = 106;
    LogUserStats();
}

// Handles one reply according to m_state: 101 allowances, 102 ready for the next letter, 103
// sender and recipients, 105 letter text, 107 verdict on the letter, 106 finished. Relayed SMTP
// replies come with 1000 added, so 1250 is the server's 250; smaller codes are from the service.
// Returns 0 to go on, 1 for a reply that is not handled in this state, and 2 when the mail phase
// is over.
int CMailSender::OnReply(const CString& received, int /*kind*/, int code) {
    // The session hands relayed replies over without their "S:"; accept them either way.
    const CString line =
        received.GetLength() >= 2 && received[0] == 'S' && received[1] == ':' ? received.Mid(2) : received;
    // A continuation line of a multi-line reply carries no decision of its own.
    if (code >= 1000 && code < 2000 && line.GetLength() > 3 && line[3] == '-')
        return 0;
    switch (m_state) {
    case 101:
        if (code == 1220) {
            m_quotaFlat = 0;
        } else if (code == 281) {
            // One question is open at a time, so the answer belongs to the flat in m_quotaFlat.
            if (m_quotaFlat >= 0 && m_quotaFlat < 5)
                m_pDoc->m_flats[m_quotaFlat].m_sendAllowance = (DWORD)atol(GetBracketArg(line, 1));
            ++m_quotaFlat;
        } else if (code >= 1400 && code < 1600) {
            ShowText(LoadResourceString(1162));
            EndPhase();
            return 2;
        } else {
            return 1;
        }
        // Flats that are empty or have nothing to send are not asked. With bytes just in flats 1
        // and 3, two QUOTACHECK lines go out before HELO.
        while (m_quotaFlat < 5 && !(m_pDoc->m_flats[m_quotaFlat].IsOccupied() && m_flatBytes[m_quotaFlat]))
            ++m_quotaFlat;
        if (m_quotaFlat < 5) {
            CString q;
            q.Format("QUOTACHECK [%lu]", (unsigned long)m_pDoc->m_flats[m_quotaFlat].m_userId);
            SendPlain(q);
        } else {
            SendPlain("S:HELO LOCALHOST");
            m_state = 102;
        }
        return 0;
    case 102:
        // This is the answer to HELO or to the RSET after a failed or skipped letter; both lead to
        // the next letter.
        if (code == 1250) {
            if (!SendMailFrom()) {
                EndPhase();
                return 2;
            }
            return 0;
        }
        if (code >= 1400 && code < 1600) {
            ShowText(LoadResourceString(1162));
            EndPhase();
            return 2;
        }
        return 1;
    case 103:
        if (code == 1250 || code == 1251) {
            // SendMailFrom sets the index to -1, and the accepted sender raises it to 0. From then
            // on it counts accepted recipients: with two of them it goes -1, 0, 1, 2 before DATA
            // is sent.
            ++m_recipientIndex;
            // Entries without a usable address are passed over: nothing empty or malformed
            // reaches the envelope.
            while (m_recipientPos) {
                RecipientRecord* r = m_recipients.GetNext(m_recipientPos);
                if (r->m_address.IsEmpty())
                    continue;
                m_currentRecipient = r->m_text;
                // One malformed recipient fails the whole letter, even if others were accepted
                // before it; the RSET discards what the server has of it.
                if (!IsEnvelopeAddress(r->m_address)) {
                    SenderLog("Error in recipient.\r\n");
                    CString reason;
                    reason.Format(LoadResourceString(2369), (const char*)m_currentRecipient);
                    FailMail(reason);
                    SendLine("RSET");
                    m_state = 102;
                    return 0;
                }
                SendLine("RCPT TO:<" + r->m_address + ">");
                return 0;
            }
            // Still 0 here means that the list held no entry with an address.
            if (m_recipientIndex > 0) {
                CString s;
                s.Format("Sending mail to %ld users\r\n", (long)m_recipientIndex);
                SenderLog(s);
                SendLine("DATA");
                m_state = 105;
            } else {
                SenderLog("No one to send the mail, resetting.\r\n");
                FailMail(LoadResourceString(1034));
                SendLine("RSET");
                m_state = 102;
            }
            return 0;
        }
        if (code >= 1400 && code < 1600) {
            // The index is still -1 while the reply to MAIL FROM is awaited, which tells a refused
            // sender from a refused recipient.
            if (code >= 1500 && m_recipientIndex == -1) {
                SenderLog("Error in 'from'.\r\n");
                SendPlain("ERROR 'From' field invalid " + m_senderAddress);
                FailMail(LoadResourceString(2370));
            } else if (code >= 1500) {
                SenderLog("Error in recipient.\r\n");
                CString reason;
                reason.Format(LoadResourceString(2369), (const char*)m_currentRecipient);
                FailMail(reason);
            } else {
                // A temporary refusal: the letter stays posted for the next transfer.
                SkipMail();
            }
            SendLine("RSET");
            m_state = 102;
            return 0;
        }
        return 1;
    case 105:
        if (code == 1354) {
            SendHeaders();
            m_inParts = 0;
            m_firstCall = 1;
            // The server's go-ahead continues as if a PING had been answered, so the first step is
            // sent at once by the code below.
            code = 299;
        }
        if (code == 299) {
            // With 1 there is more to send, and the PING draws the 299 that starts the next step.
            // With 0 the lone full stop ends the letter, and state 107 waits for the verdict. For
            // other results nothing is sent.
            int r = SendNextBlock();
            if (r == 1) {
                SendPlain("PING");
            } else if (r == 0) {
                SendLine(".");
                m_state = 107;
            }
            return 0;
        }
        // Must be tested before the general range below: this code ends the whole phase, while
        // other refusals cost one letter.
        if (code == 1451) {
            ShowText(LoadResourceString(1162));
            EndPhase();
            return 2;
        }
        if (code >= 1400 && code < 1600) {
            // DATA refused: this letter only.
            if (code >= 1500)
                FailMail(line);
            else
                SkipMail();
            SendLine("RSET");
            m_state = 102;
            return 0;
        }
        return 1;
    case 107:
        // The server has taken the letter: the record is marked as sent and, for a flat, written
        // to its outbox, before the allowance is charged.
        if (code == 1250) {
            MailRecord* mail = m_currentMail;
            mail->m_flags &= ~MailFlags::kDeleted;
            mail->SetKind(kMailSent);
            if (m_currentFlat != kSystemMailFlat && m_currentFlat >= 0 && m_currentFlat < 5) {
                if (CHuxFolder* outbox = m_pDoc->m_flats[m_currentFlat].m_sendFolder)
                    outbox->WriteRecordFlags(mail);
            }
            SendQuotaSet(m_currentFlat, mail->PartsSize());
            CountSentMail(m_currentFlat);
        } else if (code >= 1500 && code < 1600) {
            // For 1552 a text from the resources is stored; otherwise the server's own line
            // becomes the reason kept with the letter.
            FailMail(code == 1552 ? LoadResourceString(1233) : line);
        } else if (code >= 1400 && code < 1500) {
            SkipMail();
        } else {
            return 1;
        }
        // Set before SendMailFrom, which moves on to 103 when it starts another letter. No RSET is
        // needed after a completed letter.
        m_state = 102;
        if (!m_mailPos || !SendMailFrom()) {
            EndPhase();
            return 2;
        }
        return 0;
    case 106:
        if (code == 1250) {
            LogUserStats();
            return 2;
        }
        return 1;
    }
    return 1;
}

// Marks the current letter as failed for good and stores the reason. Its full size is added to the
// bytes done, so that progress moves past it. The caller starts the next letter; without a current
// letter nothing happens.
void CMailSender::FailMail(const CString& reason) {
    MailRecord* mail = m_currentMail;
    if (!mail)
        return;
    mail->SetKind(kMailFailed);
    mail->m_state |= MailState::kSendFailed;
    mail->m_sendError = reason;
    m_bytesDone += mail->PartsSize();
    m_linesInStep = kFailedStep;
    if (m_currentFlat != kSystemMailFlat && m_currentFlat >= 0 && m_currentFlat < 5) {
        if (CHuxFolder* outbox = m_pDoc->m_flats[m_currentFlat].m_sendFolder)
            outbox->WriteRecordFlags(mail);
    }
}

// Passes over the letter without touching its record, so its kind stays as it was and
// MarkFailedMail does not take it for a failed one.
void CMailSender::SkipMail() {
    if (m_currentMail)
        m_bytesDone += m_currentMail->PartsSize();
    m_linesInStep = kFailedStep;
}

// Takes letters from the list until one can be started, and sends its MAIL FROM. Letters that are
// too large or lack a usable sender are failed here without a word to the mail server. Returns
// false when the list is used up.
bool CMailSender::SendMailFrom() {
    for (;;) {
        if (!m_mailPos) {
            m_pDoc->UpdateAllViews(nullptr, kSendHintDone);
            return false;
        }
        m_currentMail = m_mails.GetNext(m_mailPos);
        m_currentFlat = m_flatPos ? m_mailFlats.GetNext(m_flatPos) : kSystemMailFlat;
        MailRecord* mail = m_currentMail;
        if (m_currentFlat != kSystemMailFlat && m_currentFlat >= 0 && m_currentFlat < 5 &&
            mail->PartsSize() > m_pDoc->m_flats[m_currentFlat].m_sendAllowance) {
            FailMail(LoadResourceString(1158));
            continue;
        }
        ClearLists();
        CString fields[4] = {mail->m_from, mail->m_to, mail->m_cc, mail->m_bcc};
        ParseAddressList(fields[0], TRUE, &m_senders, FALSE, nullptr, kindTo, nullptr);
        // Relies on the kinds being 0, 1 and 2 in the order of the fields after "from": kindTo
        // reads fields[1], kindBcc reads fields[3].
        for (UINT kind = kindTo; kind <= kindBcc; ++kind)
            ParseAddressList(fields[kind + 1], TRUE, &m_recipients, FALSE, nullptr, kind, nullptr);
        RecipientRecord* sender = m_senders.IsEmpty() ? nullptr : m_senders.GetHead();
        if (!sender || !IsEnvelopeAddress(sender->m_address)) {
            FailMail(LoadResourceString(sender ? 2370 : 1034));
            continue;
        }
        if (m_senders.GetCount() > 1) {
            SenderLog("ERROR: Multiple data in 'from' field\r\n");
            SendPlain("ERROR Multiple data in 'from' field");
        }
        m_recipientPos = m_recipients.GetHeadPosition();
        m_senderAddress = sender->m_address;
        SendLine("MAIL FROM:<" + m_senderAddress + ">");
        m_recipientIndex = -1;
        m_state = 103;
        m_pDoc->UpdateAllViews(nullptr, SendProgressHint());
        return true;
    }
}

// --- The header block

CString CMailSender::RecipientText(const RecipientRecord& r) const {
    if (r.m_displayName.IsEmpty())
        return SanitizeHeaderValue(r.m_address);
    return EncodeDisplayName(r.m_displayName) + " <" + SanitizeHeaderValue(r.m_address) + ">";
}

// Sends the header lines of the current letter and prepares its first text in m_encodedText for
// SendBodyLines. For a letter with parts, m_partsPos is left at the second part, because the first
// one serves as the text.
void CMailSender::SendHeaders() {
    MailRecord* mail = m_currentMail;
    const BOOL flatLetter = m_fileMode || m_currentFlat != kSystemMailFlat;
    SendLine("Date: " + mail->m_date.FormatRfc822() + " (MET DST)");
    auto sendHeader = [this](const CString& text) {
        SendPieces(text, [this](const CString& l) { SendLine(l); });
    };
    if (!m_senders.IsEmpty())
        sendHeader("From: " + RecipientText(*m_senders.GetHead()));
    // File mode must be excluded here: WriteMailToFile sets the flat to 0 whoever wrote the
    // letter, and would otherwise pick up that flat's reply address.
    if (!m_fileMode && flatLetter && m_currentFlat >= 0 && m_currentFlat < 5 &&
        !m_pDoc->m_flats[m_currentFlat].m_replyTo.IsEmpty()) {
        // An address, not a phrase: it is written as an address header, never encoded whole.
        CString replyTo = m_pDoc->m_flats[m_currentFlat].m_replyTo;
        CRecipientList parsed;
        ParseAddressList(replyTo, TRUE, &parsed, FALSE, nullptr, kindTo, nullptr);
        if (!parsed.IsEmpty() && !parsed.GetHead()->m_address.IsEmpty())
            sendHeader("Reply-To: " + RecipientText(*parsed.GetHead()));
        // The parsed list is local and its records belong to this function, so they are freed
        // here.
        DeleteRecipients(parsed);
    }
    CString acc[2] = {"To: ", "cc: "};
    // Length of the last line so far in either field; both begin at 4, after "To: " or "cc: ".
    int column[2] = {4, 4};
    bool any[2] = {false, false};
    for (POSITION pos = m_recipients.GetHeadPosition(); pos;) {
        RecipientRecord* r = m_recipients.GetNext(pos);
        // Blind-copy recipients get their RCPT TO but must not show up in the header.
        if (r->m_kind > kindCc || r->m_address.IsEmpty())
            continue;
        int k = (int)r->m_kind;
        CString text = RecipientText(*r);
        // An encoded name may already be folded; its last piece decides the column.
        int lastLf = text.ReverseFind('\n');
        int length = text.GetLength();
        if (any[k]) {
            // The 2 is for the comma and blank. At column 60 an entry of 20 characters would reach
            // 82, so it goes to a new line and ends at column 28.
            if (column[k] + length + 2 > 75) {
                acc[k] += ",\n        ";
                column[k] = 8;
            } else {
                acc[k] += ", ";
                column[k] += 2;
            }
        }
        acc[k] += text;
        column[k] = lastLf >= 0 ? length - lastLf - 1 : column[k] + length;
        any[k] = true;
    }
    // A field without a recipient is left out altogether.
    for (int k = 0; k < 2; ++k)
        if (any[k])
            sendHeader(acc[k]);
    sendHeader("Subject: " + EncodeHeaderWord(SanitizeHeaderValue(mail->m_subject)));

    CString id;
    std::uniform_int_distribution<int> digit(0, 9);
    CString digits;
    for (int i = 0; i < 10; ++i)
        digits += (char)('0' + digit(Random()));
    CString suffix;
    // A signed or encrypted flat letter is recognisable by its id: ".S" with kSmime, ".SE" when
    // kEncrypt is set as well.
    if (flatLetter && (mail->m_flags & MailFlags::kSmime)) {
        suffix = ".S";
        if (mail->m_flags & MailFlags::kEncrypt)
            suffix += "E";
    }
    id.Format("Message-ID: <HUX.WIN.%d.%s%s%s@%s>", m_pDoc ? m_pDoc->m_programVersion : 300,
              (const char*)mail->m_date.FormatCompact(), (const char*)digits, (const char*)suffix,
              (const char*)InstallSettings().Get(InstallKey::kMessageIdDomain));
    SendLine(id);
    SendLine("MIME-Version: 1.0");

    const BOOL smime = (mail->m_flags & MailFlags::kSmime) != 0;
    const BOOL plain = !smime && flatLetter;
    BOOL encoded = FALSE;
    // Chooses the form of the text. S/MIME and system letters go out unchanged, a letter written
    // to a file is rewrapped at 72 columns, and a flat's online letter is made quoted-printable.
    // The encoded flag then decides the transfer-encoding line below.
    auto prepare = [&](const CString& text) {
        if (!plain) {
            m_encodedText = text;
        } else if (m_fileMode) {
            m_encodedText = RewrapText(text, 72, "", FALSE);
        } else {
            m_encodedText = EncodeQuotedPrintable(text);
            encoded = TRUE;
        }
        m_textToSend = &m_encodedText;
    };
    // The text goes out under the label its characters need (see EncodeHeaderWord).
    CString label = "US-ASCII";
    // Takes its text by value: finding the label can map the bytes, and the stored letter must
    // keep its own.
    auto labelled = [&](CString text) {
        label = mimecharset::LabelText(text.str());
        label.MakeUpper();
        return text;
    };
    BOOL ascii = TRUE;
    m_partsPos = nullptr;
    m_currentPart = nullptr;
    if ((mail->m_flags & MailFlags::kParts) && mail->m_parts) {
        std::uniform_int_distribution<long> number(0, 0x7FFFFFFF);
        m_boundary.Format("%ld-%ld-%ld-%ld", number(Random()), number(Random()), number(Random()),
                          (long)time(nullptr));
        SendLine("Content-Type: MULTIPART/MIXED; BOUNDARY=\"" + m_boundary + "\"");
        // The empty line ends the letter's header; what follows up to the first boundary is a
        // preamble for readers without MIME support.
        SendLine("");
        SendLine("This is a multi-part message in MIME format.");
        SendLine(LoadResourceString(1101));
        SendLine("");
        SendLine("--" + m_boundary);
        m_partsPos = mail->m_parts->GetHeadPosition();
        if (m_partsPos) {
            // Moves the position past the text part, so that SendNextBlock does not send it again
            // as an attachment.
            m_currentPart = mail->m_parts->GetNext(m_partsPos);
            CString text((const char*)m_currentPart->m_data,
                         m_currentPart->m_data ? (int)m_currentPart->m_size : 0);
            ascii = IsAscii(text);
            prepare(labelled(text));
        } else {
            ascii = IsAscii(mail->m_body);
            prepare(CString());
        }
    } else {
        ascii = IsAscii(mail->m_body);
        prepare(smime ? mail->m_body : labelled(mail->m_body));
    }
    // An S/MIME letter gets no content type and no empty line here, so its stored body has to
    // begin with its own MIME header lines.
    if (!smime) {
        SendLine("Content-Type: TEXT/PLAIN; charset=" + label);
        if (encoded)
            SendLine("Content-Transfer-Encoding: quoted-printable");
        else
            SendLine(ascii ? "Content-Transfer-Encoding: 7bit" : "Content-Transfer-Encoding: 8bit");
        SendLine("");
    }
}

// --- Steps of body and part lines

int CMailSender::SendNextBlock() {
    MailRecord* mail = m_currentMail;
    if (!m_inParts) {
        if (SendBodyLines(m_firstCall) == 2) {
            m_firstCall = 0;
            goto step_done;
        }
        if (!(mail->m_flags & MailFlags::kParts) || !mail->m_parts)
            return 0;
        m_inParts = 1;
        m_firstCall = 1;
    }
    for (;;) {
        if (m_firstCall) {
            if (!m_partsPos) {
                // The boundary with two more hyphens closes the multipart letter.
                SendLine("--" + m_boundary + "--");
                m_currentPart = nullptr;
                return 0;
            }
            m_currentPart = mail->m_parts->GetNext(m_partsPos);
        }
        if (!m_currentPart) {
            SenderLog("void\r\n");
            return 2;
        }
        if (SendAttachmentPart(m_firstCall) == 0) {
            // A finished part does not end the step; the next part, or the closing boundary,
            // follows at once.
            m_firstCall = 1;
            continue;
        }
        m_firstCall = 0;
        break;
    }
step_done:
    if (m_fileMode)
        return 1;
    m_pDoc->UpdateAllViews(nullptr, SendProgressHint());
    if (s_pumpMessages)
        s_pumpMessages();
    // Read after the pump, so that a stop requested while messages were handled takes effect with
    // this step.
    return Interrupted() ? -1 : 1;
}

// Sends lines from m_bodyPos on and returns 2 while text remains, or 0 at its end. The position is
// kept between calls, so a step that reaches the limit resumes at the line it did not send.
int CMailSender::SendBodyLines(int first) {
    if (first)
        m_bodyPos = 0;
    const CString& text = m_textToSend ? *m_textToSend : m_encodedText;
    const int n = text.GetLength();
    if (!m_fileMode && m_sessionFile)
        m_sessionFile->SetBuffering(TRUE);
    while (m_bodyPos < n) {
        if (++m_linesInStep >= kStepLines)
            break;
        int lf = text.Find('\n', m_bodyPos);
        int end = lf < 0 ? n : lf;
        int next = lf < 0 ? n : lf + 1;
        m_bytesDone += next - m_bodyPos;
        // The CR of a CR LF pair is cut off. For "a\r\nb" the lines are "a" and "b", and 3 and
        // then 1 bytes count as done. A last line without LF is kept as it is.
        int lineEnd = end > m_bodyPos && text[end - 1] == '\r' && lf >= 0 ? end - 1 : end;
        CString line = text.Mid(m_bodyPos, lineEnd - m_bodyPos);
        m_bodyPos = next;
        // Transparency for the relay: a line that begins with a full stop gets another.
        if (!m_fileMode && !line.IsEmpty() && line[0] == '.')
            line.Insert(0, '.');
        SendLine(line);
    }
    // Both ways out of the loop come through here, so the next step starts its count afresh and
    // buffering is switched off again.
    m_linesInStep = 0;
    if (!m_fileMode && m_sessionFile)
        m_sessionFile->SetBuffering(FALSE);
    return m_bodyPos < n ? 2 : 0;
}

// Sends the part's boundary and header on the first call, then base64 lines until the limit.
// Returns 1 if the limit was reached and 0 if the lines ran out before it. A part of exactly 249
// lines therefore needs one more call, which sends nothing and returns 0.
int CMailSender::SendAttachmentPart(int first) {
    AttachmentRecord* part = m_currentPart;
    if (first) {
        SendLine("--" + m_boundary);
        CString type;
        m_partData = part->m_data;
        m_partLength = part->m_data ? (int)part->m_size : 0;
        if (part->m_partFlags & AttachmentRecord::kTextPart) {
            // A text part goes out in the charset its label names, from a copy.
            m_partText = CString((const char*)m_partData, m_partLength);
            CString label = mimecharset::LabelText(m_partText.str());
            label.MakeUpper();
            type = "TEXT/PLAIN; charset=" + label;
            // The pointer is taken after the label was chosen, since that can change the text. It
            // must point into a member, because later steps still read from it.
            m_partData = (const BYTE*)m_partText.c_str();
        } else if (part->m_partFlags & 4) {
            type = "AUDIO/WAV";
        } else {
            type = "APPLICATION/OCTET-STREAM";
        }
        if (!part->m_fileName.IsEmpty())
            type += "; name=\"" + QuotedNameParameter(part->m_fileName) + "\"";
        SendLine("Content-Type: " + type);
        SendLine("Content-Transfer-Encoding: base64");
        SendPieces("Content-Description: " + EncodeHeaderWord(SanitizeHeaderValue(part->m_description)),
                   [this](const CString& l) { SendLine(l); });
        SendLine("");
        m_partPos = 0;
    }
    if (!m_fileMode && m_sessionFile)
        m_sessionFile->SetBuffering(TRUE);
    ++m_linesInStep;
    while (m_linesInStep < kStepLines && Base64EncodeLine()) {
        // Base64 has no full stop in its alphabet, so these lines need no doubling as in
        // SendBodyLines.
        SendLine(CString(m_base64Line, m_lineLength));
        ++m_linesInStep;
    }
    int result = m_linesInStep >= kStepLines ? 1 : 0;
    m_linesInStep = 0;
    if (!m_fileMode && m_sessionFile)
        m_sessionFile->SetBuffering(FALSE);
    return result;
}

// Puts the next line of the part into m_base64Line and returns 1, or 0 when the part is used up. A
// full line holds 15 groups: 45 bytes become 60 characters, plus the closing zero.
int CMailSender::Base64EncodeLine() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (!m_fileMode && Interrupted())
        return 0;
    if (m_partPos >= m_partLength)
        return 0;
    int out = 0;
    for (int g = 0; g < 15 && m_partPos < m_partLength; ++g) {
        int n = std::min(3, m_partLength - m_partPos);
        DWORD v = (DWORD)m_partData[m_partPos] << 16;
        if (n > 1)
            v |= (DWORD)m_partData[m_partPos + 1] << 8;
        if (n > 2)
            v |= m_partData[m_partPos + 2];
        m_base64Line[out++] = alphabet[(v >> 18) & 63];
        m_base64Line[out++] = alphabet[(v >> 12) & 63];
        // Missing bytes are shown by '='. A lone 'M' (0x4D) gives the indexes 19 and 16, so the
        // line reads "TQ==". As 45 is a multiple of 3, this occurs just at the end of a part.
        m_base64Line[out++] = n > 1 ? alphabet[(v >> 6) & 63] : '=';
        m_base64Line[out++] = n > 2 ? alphabet[v & 63] : '=';
        m_partPos += n;
        m_bytesDone += n;
    }
    m_base64Line[out] = 0;
    m_lineLength = out;
    return 1;
}

// --- Allowances and statistics

void CMailSender::SendQuotaSet(int flat, DWORD bytes) {
    if (flat < 0 || flat >= 5)
        return;
    UserSlot& slot = m_pDoc->m_flats[flat];
    CString q;
    q.Format("QUOTASET [%lu] [%lu]", (unsigned long)slot.m_userId, (unsigned long)bytes);
    SendPlain(q);
    // The allowance is unsigned, so it stops at 0 here; a plain subtraction would wrap round to a
    // huge value.
    slot.m_sendAllowance = slot.m_sendAllowance > bytes ? slot.m_sendAllowance - bytes : 0;
}

void CMailSender::CountSentMail(int flat) {
    // Letters of one flat follow each other in the list, so a change of flat means that the
    // previous one is done and its figures can be shown.
    if (m_statsFlat != flat) {
        LogUserStats();
        m_statsFlat = flat;
    }
    ++m_sentCount;
}

// Shows the number of letters sent and the allowance left, in thousands: 12500 appears as 12. The
// count is cleared at the end, so a second call, as after EndPhase in state 106, shows nothing.
void CMailSender::LogUserStats() {
    if (m_sentCount && m_statsFlat >= 0 && m_statsFlat < 5) {
        UserSlot& slot = m_pDoc->m_flats[m_statsFlat];
        CString s;
        s.Format(LoadResourceString(1163), (const char*)slot.m_userName, (long)m_sentCount);
        ShowText(s);
        s.Format(LoadResourceString(1165), (long)(slot.m_sendAllowance / 1000));
        ShowText(s);
    }
    m_sentCount = 0;
}

// Clears up after the transfer. The flats deal with their own outboxes; in the system folder, sent
// and failed letters are deleted, and those passed over by SkipMail remain.
void CMailSender::MarkFailedMail() {
    for (UserSlot& flat : m_pDoc->m_flats)
        flat.MarkFailedMail();
    CHuxFolder* folder = m_pDoc->m_systemFolder;
    if (folder) {
        // Runs backwards, so that a deletion cannot shift records that are still to be visited.
        for (int i = folder->GetCount() - 1; i >= 0; --i) {
            MailRecord* mail = folder->GetMail(i);
            BOOL failed = mail->GetKind() == kMailFailed && (mail->m_state & MailState::kSendFailed);
            if (mail->GetKind() != kMailSent && !failed)
                continue;
            if (failed)
                SenderLog("Marking error-flagged mail in SYSTEM-MBOX!!!\r\n");
            mail->m_deleteOffset = mail->m_fileOffset;
            folder->DeleteRecord(mail);
        }
        delete folder;
        m_pDoc->m_systemFolder = nullptr;
    }
    // The lists hold bare pointers to records of the folders, one of which has just been deleted,
    // so they and the positions must be emptied too.
    m_mails.RemoveAll();
    m_mailFlats.RemoveAll();
    m_mailPos = m_flatPos = nullptr;
    m_currentMail = nullptr;
}

// --- File mode

BOOL CMailSender::WriteMailToFile(MailRecord& mail, CLineFile& file, CRecipientList& senders,
                                  CRecipientList& recipients) {
    // Must run while m_ownsLists still has its old value, so that records owned by this object are
    // freed before borrowed ones take their place.
    ClearLists();
    for (POSITION p = senders.GetHeadPosition(); p;)
        m_senders.AddTail(senders.GetNext(p));
    for (POSITION p = recipients.GetHeadPosition(); p;)
        m_recipients.AddTail(recipients.GetNext(p));
    m_ownsLists = FALSE;
    m_fileMode = 1;
    m_fileBroken = 0;
    m_lineFile = &file;
    m_currentMail = &mail;
    m_currentFlat = 0;
    m_linesInStep = 0;
    SendHeaders();
    m_inParts = 0;
    m_firstCall = 1;
    // In file mode there is no PING to wait for, so the steps follow one another directly until
    // the letter is complete or a write fails.
    while (!m_fileBroken && SendNextBlock() == 1) {
    }
    // Must come before ownership is switched back on, or the caller's records would be deleted
    // here.
    ClearLists();
    m_ownsLists = TRUE;
    m_fileMode = 0;
    m_lineFile = nullptr;
    m_currentMail = nullptr;
    return !m_fileBroken;
}
