// The document's session with the central server: reception of lines and data items, and the
// protocol's state machine.
#include <cstdlib>
#include <cstring>
#include <sys/utsname.h>

#include "core/CMemStream.h"
#include "core/CProfileStore.h"
#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/ProfileKey.h"
#include "platform/base/Resource.h"
#include "platform/net/EventLoop.h"
#include "mailsec/Pop3Client.h"
#include "session/HuxSocket.h"
#include "session/MailSender.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "session/SessionState.h"

// The silence in milliseconds, two minutes, after which the watchdog ends the session. It is read
// at each arming, so a change takes effect with the next data that arrives.
int g_sessionSilenceMs = 120000;

namespace {

// The text with "%s" replaced, as the string table's one-argument texts take it.
CString FormatText(UINT id, const CString& arg) {
    CString s = LoadResourceString(id);
    // The argument is put in as plain text, so a percent sign inside it is not taken for a format.
    s.Replace("%s", arg);
    return s;
}

void SendLine(CHuxDoc& doc, int session, const CString& line) {
    // Without an open session file the line is dropped silently.
    if (CSessionFile* f = doc.m_sessionFiles[session])
        f->SendLine(line);
}

// An announced length: decimal digits only, within the bound of its kind; -1 otherwise.
LONGLONG ParseLength(const CString& text) {
    // Twelve digits cannot overflow the sum below. The -1 for bad text needs no check by callers,
    // since AnnounceItem refuses negative lengths.
    if (text.IsEmpty() || text.GetLength() > 12)
        return -1;
    LONGLONG v = 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        v = v * 10 + (text[i] - '0');
    }
    return v;
}

int ItemKindOf(int code) {
    switch (code) {
    case 320:
        return kItemForm;
    case 321:
        return kItemTelnum;
    case 322:
        return kItemIpAddr;
    case 323:
        return kItemVexlo;
    case 324:
        return kItemDomains;
    case 325:
        return kItemIssuers;
    case 326:
        return kItemAddressMap;
    case 331:
        return kItemProgram;
    default:
        return kItemNone; // 327 to 329: received and dropped
    }
}

void StoreBlob(DWORD key, const std::vector<BYTE>& bytes) {
    CMemStream blob;
    // An empty item still reaches SetBlob, as an empty blob.
    if (!bytes.empty())
        blob.Write(bytes.data(), (UINT)bytes.size());
    HuxProfile().SetBlob(key, blob);
}

} // namespace

void CHuxDoc::ResetLineBuffer(int session) {
    if (session == 0 || session == 1)
        m_partialLine[session].Empty();
}

void CHuxDoc::OnSessionData(int bytes, int session) {
    if (bytes == 0 || session < 0 || session > 1 || !m_sessionFiles[session])
        return;
    CSessionFile* file = m_sessionFiles[session];
    // Any data on the central connection restarts the silence bound; data on session 1 does not.
    if (session == 0)
        ArmSessionWatchdog(*this);
    // The TLS layer decides how much of a block is there; the own connection says what is queued.
    int readSize = session == 0 ? 65000 : std::min(bytes, 65000);
    // One byte more than is read, for the zero written behind the data.
    std::vector<BYTE> buffer((size_t)readSize + 1);
    int n = 0;
    try {
        n = (int)file->Read(buffer.data(), (UINT)readSize);
    } catch (const CFileException& e) {
        CString text;
        text.Format("Exception caught while reading socket session %d, reason %d\r\n", session, e.m_cause);
        SessionLog(text);
        return;
    }
    buffer[(size_t)n] = 0;
    int pos = 0;
    while (pos < n) {
        // A step may have ended the session and closed its socket: the rest is not looked at.
        if (file->GetSocket()->m_hSocket == INVALID_SOCKET)
            break;
        // The mode is looked at anew on every pass, because one block can hold a reply line, the
        // binary item it announces and further lines.
        if (m_receiveMode == kModeBinary) {
            if (m_itemKind == kItemProgram) {
                pos += ReceiveProgramBytes(*this, buffer.data() + pos, n - pos);
                continue;
            }
            // Takes no more than the item still lacks. If 100 bytes are announced and 60 are left
            // in this block, 60 are taken and the next read supplies 40; bytes behind the item
            // stay for the line reader.
            int take = (int)std::min<LONGLONG>(n - pos, (LONGLONG)m_itemLength - m_itemReceived);
            // An item with nowhere to go is only read past.
            if (m_itemKind != kItemNone && m_itemKind != kItemAdvertRefused)
                memcpy(m_itemBuffer.data() + m_itemReceived, buffer.data() + pos, (size_t)take);
            m_itemReceived += take;
            pos += take;
            // Progress runs from 1000 to 2000 in thousandths: 300 of 1200 bytes give 1250. The
            // length is not zero here, since AnnounceItem completes empty items itself.
            if (m_itemKind == kItemAdvert)
                UpdateAllViews(nullptr, 1000 + (LPARAM)((LONGLONG)m_itemReceived * 1000 / m_itemLength));
            // StoreItem switches back to line mode, so the next pass reads the rest as lines.
            if (m_itemReceived >= m_itemLength)
                StoreItem(*this);
            continue;
        }
        const BYTE* start = buffer.data() + pos;
        const BYTE* lf = static_cast<const BYTE*>(memchr(start, '\n', (size_t)(n - pos)));
        int end = lf ? (int)(lf - buffer.data()) : n;
        // The bound counts what earlier reads left as well as this piece, and is checked before
        // appending, so a server that never sends an LF cannot make the partial line grow without
        // end.
        if (m_partialLine[session].GetLength() + (end - pos) > kMaxLineLength) {
            SessionLog("ERROR: line without end from the server\r\n");
            m_partialLine[session].Empty();
            m_serverError = 1;
            EndSessionOnError(*this, session);
            break;
        }
        // The partial line keeps any NUL, so that the cut below holds across reads.
        m_partialLine[session].Append(reinterpret_cast<const char*>(start), end - pos);
        // The piece waits in the partial line until a later read brings the LF.
        if (!lf) {
            pos = n;
            break;
        }
        pos = end + 1;
        CString line;
        // The swap takes the line over and leaves the partial line empty before ProcessLine runs.
        line.str().swap(m_partialLine[session].str());
        // A NUL cuts the line; what follows it up to the LF is dropped.
        size_t nul = line.str().find('\0');
        if (nul != std::string::npos)
            line.str().resize(nul);
        ProcessLine(line, session);
    }
    // A broken link is looked at only after the received data was used, and it does not replace an
    // error already noted. Disconnet gets 3 for the central session and 5 for the other, as in
    // EndSessionOnError.
    if (file->m_broken && m_serverError == 0 && m_transferState == 1) {
        m_serverError = 1;
        Disconnet(session == 0 ? 3 : 5);
    }
}

// Switches reception from lines to an item of the given length. On FALSE nothing was changed, and
// the callers in HandleByState put the reply code into m_serverError, which makes ProcessLine end
// the session.
BOOL CHuxDoc::AnnounceItem(int kind, LONGLONG length) {
    LONGLONG bound = kind == kItemProgram ? kMaxProgramFileLength : kMaxItemLength;
    if (length < 0 || length > bound) {
        CString text;
        text.Format("ERROR: announced length %lld is beyond the bound\r\n", (long long)length);
        SessionLog(text);
        return FALSE;
    }
    m_itemKind = kind;
    m_itemLength = (LONG)length;
    m_itemReceived = 0;
    m_receiveMode = kModeBinary;
    if (kind == kItemProgram) {
        m_updateWritten = 0;
        // A program file passes through a buffer of fixed size; other kept items are held whole in
        // memory.
        m_itemBuffer.assign(kProgramChunk, 0);
    } else if (kind == kItemNone || kind == kItemAdvertRefused) {
        m_itemBuffer.clear();
    } else {
        m_itemBuffer.assign((size_t)length, 0);
    }
    // Nothing is to come for an empty item, so it is complete now.
    if (length == 0) {
        if (kind == kItemProgram) {
            ReceiveProgramBytes(*this, nullptr, 0);
        } else {
            // The progress formula would divide by zero for an empty advert, so the finished value
            // is sent directly.
            if (kind == kItemAdvert)
                UpdateAllViews(nullptr, 2000);
            StoreItem(*this);
        }
    }
    return TRUE;
}

void StoreItem(CHuxDoc& doc) {
    std::vector<BYTE> item;
    // The buffer is taken over and the receive state reset before the item is handled, because the
    // certificate step at the end may send the next request, whose answer has to be read as a
    // line. m_itemLength stays for the log.
    item.swap(doc.m_itemBuffer);
    int kind = doc.m_itemKind;
    doc.m_itemKind = kItemNone;
    doc.m_receiveMode = kModeLines;
    switch (kind) {
    case kItemForm:
        SessionLog("Form received... ");
        StoreBlob(ProfileKey::QuestionnaireForm, item);
        break;
    case kItemTelnum: {
        SessionLog("Telnum received... ");
        CString text;
        text.Format("Telnum size: %ld\n", (long)item.size());
        // The text starts behind the first four bytes. strnlen stops at the end of the item when
        // no NUL closes the text, and a shorter item logs its size only.
        if (item.size() > 4)
            text.Append(reinterpret_cast<const char*>(item.data() + 4),
                        (int)strnlen(reinterpret_cast<const char*>(item.data() + 4), item.size() - 4));
        SessionLog(text);
        StoreBlob(ProfileKey::PendingDialNumbers, item);
        break;
    }
    case kItemIpAddr:
        SessionLog("IPAddr received... ");
        StoreBlob(ProfileKey::PendingServerAddress, item);
        break;
    case kItemVexlo:
        SessionLog("Vexlo received... ");
        StoreBlob(ProfileKey::InfoChannels, item);
        // The list is loaded again after the blob is stored, so that memory follows the profile.
        doc.LoadVexloList();
        break;
    case kItemDomains: {
        SessionLog("Domainlist received... ");
        StoreBlob(ProfileKey::DomainList, item);
        CMemStream blob;
        if (!item.empty())
            blob.Write(item.data(), (UINT)item.size());
        blob.SeekToBegin();
        // Stays 0 when the item is too short to give a count, which leaves the list empty.
        DWORD count = 0;
        blob.ReadLong(count);
        CStringArray domains;
        // Each domain takes at least its length byte, so the count cannot ask for more.
        for (DWORD i = 0; i < count && !blob.IsOverrun() && blob.GetRemaining() > 0; ++i) {
            CString d;
            blob.ReadString(d);
            // A name cut off by the end of the item is not added.
            if (!blob.IsOverrun())
                domains.Add(d);
        }
        // Replaces the whole list, also with an empty one.
        doc.m_domains.Copy(domains);
        break;
    }
    case kItemIssuers:
        SessionLog("Signers received... ");
        SessionStoreIssuers(doc, item.data(), (int)item.size());
        break;
    case kItemAddressMap:
        StoreBlob(ProfileKey::AddressMap, item);
        doc.LoadAddressMap();
        break;
    case kItemCert:
        SessionLog("Cert received...");
        SessionStoreCertificate(doc, item.data(), (int)item.size());
        break;
    case kItemAdvert:
        SessionLog("Reklam received... ");
        SessionStoreAdvert(doc, item.data(), (int)item.size());
        break;
    case kItemAdvertRefused:
        // A refused advert is passed on as no data, while its bytes were read past to keep the
        // stream in step.
        SessionStoreAdvert(doc, nullptr, 0);
        break;
    default:
        break;
    }
    CString text;
    text.Format("transferred %ld bytes (binary)\r\n", (long)doc.m_itemLength);
    SessionLog(text);
    // The certificate check goes on with the next flat whether or not the item decoded.
    if (kind == kItemCert) {
        ++doc.m_certFlat;
        SessionCertificateStep(doc);
    }
}

CString CHuxDoc::GetClientInfo() {
    CString skinId, skinVersion;
    LoadStringAnyModule(skinId, 57942);
    LoadStringAnyModule(skinVersion, 57943);
    // The skin version is one number with three decimal digits for each lower part: 2003015 is
    // sent as 2.3.15.
    long v = atol(skinVersion);
    // The platform's version word: major in the low byte, minor in the next, as the server knows it.
    unsigned version = 0;
    utsname u;
    // If uname fails the word stays 0. A release starting "5.15" gives 5 in the low byte and 15 in
    // the next, sent as 00000f05.
    if (uname(&u) == 0) {
        unsigned major = 0, minor = 0;
        sscanf(u.release, "%u.%u", &major, &minor);
        version = (major & 0xFF) | ((minor & 0xFF) << 8);
    }
    CString info;
    info.Format("lang=%s,charset=%s,tel=\"%s\",skinid=\"%s\",skinver=%ld.%ld.%ld,winver=%08x", "hun",
                "iso8859-2", m_dialledNumber.c_str(), skinId.c_str(), v / 1000000, (v / 1000) % 1000,
                v % 1000, version);
    return info;
}

// Clears what an earlier session left and sends the first line: type 2 enrols a new installation,
// types 3 and 5 greet with the stored number, password and counter. The state set here decides
// which reply HandleByState accepts first.
void CHuxDoc::StartSession() {
    m_serverError = 0;
    m_receiveMode = kModeLines;
    m_itemKind = kItemNone;
    m_itemBuffer.clear();
    m_sessionComplete = 0;
    SessionResetSender(*this);
    if (m_connectionType == 2) {
        m_enrolmentDone = 0;
        CString line;
        line.Format("NEW CLIENT [%d] [%s]", m_programVersion, GetClientInfo().c_str());
        SendLine(*this, 0, line);
        m_sessionState = kStateEnrolling;
    } else if (m_connectionType == 3 || m_connectionType == 5) {
        // Lives to the end of this branch, since the HELLO line carries the installation password.
        CLogSuppressor quiet;
        CString line;
        line.Format("HELLO [%ld] [%s] [%ld] [%ld] [%s]", (long)m_installNumber,
                    GetInstallationPassword().c_str(), (long)m_sessionCounter, (long)m_programVersion,
                    GetClientInfo().c_str());
        SendLine(*this, 0, line);
        m_sessionState = kStateGreeted;
    } else {
        SessionLog("Invalid connection type\r\n");
        // Nothing was sent, so no answer is awaited and the watchdog is not armed.
        return;
    }
    ArmSessionWatchdog(*this);
}

// Turns a line into one code, lets the current state act on it and ends the session if an error
// was noted. Lines of session 1 and lines starting "P:" count as POP3, lines starting "S:" as
// SMTP.
void CHuxDoc::ProcessLine(CString line, int session) {
    // The LF is gone already; a CR before it would otherwise stay in the text.
    if (!line.IsEmpty() && line[line.GetLength() - 1] == '\r')
        line = line.Left(line.GetLength() - 1);
    int kind = kLineNormal, base = 0;
    if (session == 1) {
        kind = kLinePop3;
        base = 2000;
    } else if (line.GetLength() >= 2 && line[1] == ':' && (line[0] == 'P' || line[0] == 'S')) {
        kind = line[0] == 'P' ? kLinePop3 : kLineSmtp;
        base = line[0] == 'P' ? 2000 : 1000;
        line = line.Mid(2);
    }
    int number = 0;
    if (kind == kLinePop3) {
        // POP3 replies have no numbers, so "+OK" becomes 2001, "-ERR" 2002 and anything else 2000.
        number = strncmp(line, "+OK", 3) == 0 ? 1 : strncmp(line, "-ERR", 4) == 0 ? 2 : 0;
    } else {
        // "S:250" becomes 1250, which keeps relay replies apart from the server's own 250. A line
        // without leading digits gives 0, and five digits at most are read.
        for (int i = 0; i < line.GetLength() && i < 5 && line[i] >= '0' && line[i] <= '9'; ++i)
            number = number * 10 + (line[i] - '0');
    }
    int code = base + number;

    if (code == 295) {
        // The text starts behind the three digits and the character after them.
        if (CHuxApp* app = HuxApp())
            app->ShowOnlineText(line.Mid(4));
        return;
    }
    if (code == 297) {
        SessionLog("Skipping initstring:" + line + "\r\n");
        return;
    }
    // Reply 301 carries the installation password: it reaches no log in any form.
    const CString shown = code == 301 ? CString("301 [...]") : line;
    BOOL handled = FALSE;
    // Only the server's own 5xx replies end the session here. A relay's "S:550" is 1550 and goes
    // to the mail state, which decides for itself.
    if (code >= 500 && code <= 599) {
        m_serverError = code;
        handled = TRUE;
    }
    {
        CString head;
        head.Format("Processing line (%s, id=%ld): ",
                    kind == kLinePop3   ? "POP"
                    : kind == kLineSmtp ? "SMTP"
                                        : "NORM",
                    (long)number);
        SessionLog(head + shown + "\r\n");
    }
    if (!handled)
        handled = HandleByState(*this, line, kind, code, session);
    if (!handled) {
        // The mail relay and the download have states of their own, which tell more.
        long state = m_sessionState;
        if (m_sessionState == kStateMail && m_mailSender)
            state = m_mailSender->m_state;
        else if (m_sessionState == kStatePop3 && m_pop3)
            state = m_pop3->m_pop3State;
        CString head;
        head.Format("ERROR in state %ld:", state);
        SessionLog(head + shown + "\r\n");
        // A reply the state cannot take would leave both sides waiting: the session ends here.
        // After the end (state 0) late lines are only logged.
        if (m_sessionState != kStateClosed)
            m_serverError = code > 1 ? code : 1;
    }
    // Also catches errors that HandleByState noted while answering TRUE.
    if (m_serverError)
        EndSessionOnError(*this, session);
}

// The central session says EXIT while its socket is still open, and its state is closed before the
// disconnect. An error on session 1 sends nothing and leaves the session state as it is.
void EndSessionOnError(CHuxDoc& doc, int session) {
    if (session == 0) {
        SendLine(doc, 0, "EXIT");
        doc.m_sessionState = kStateClosed;
        doc.Disconnet(3);
    } else {
        doc.Disconnet(5);
    }
}

// FALSE means that the reply does not fit the state, which ProcessLine treats as an error. TRUE
// alone does not mean success, since m_serverError may have been set on the way.
BOOL HandleByState(CHuxDoc& doc, const CString& line, int kind, int code, int session) {
    CProfileStore& p = HuxProfile();
    switch (doc.m_sessionState) {
    case kStateClosed:
        SessionLog("The port should be closed!\r\n");
        return FALSE;
    case kStateGreeted:
        if (code != 200)
            return FALSE;
        // The counter is raised and stored as soon as the greeting is accepted, before any further
        // request, so a session that breaks off later has still been counted.
        ++doc.m_sessionCounter;
        p.SetInt(ProfileKey::SessionCounter, doc.m_sessionCounter);
        ContinueSession(doc);
        return TRUE;
    case kStateEnrolling:
        if (code != 301)
            return FALSE;
        // The new identity is only held in the m_new fields; EndOfItems makes it the
        // installation's own when the items have all come.
        doc.m_newInstallNumber = (DWORD)atol(GetBracketArg(line, 1));
        doc.m_newInstallPassword = GetBracketArg(line, 2);
        doc.m_newSessionCounter = (DWORD)atol(GetBracketArg(line, 4));
        doc.m_sessionState = kStateItems;
        return TRUE;
    case kStateItems:
        if (code == 330) {
            OfferUpdate(doc, line);
            return TRUE;
        }
        if ((code >= 320 && code <= 329) || code == 331) {
            // These items are announced as kItemNone all the same, because their bytes must be
            // consumed or they would be read as lines.
            if (code >= 327 && code <= 329)
                SessionLog("Warning! Nowhere to save binary data!\r\n");
            if (!doc.AnnounceItem(ItemKindOf(code), ParseLength(GetBracketArg(line, 1))))
                doc.m_serverError = code;
            return TRUE;
        }
        if (code == 220) {
            EndOfItems(doc);
            return TRUE;
        }
        return FALSE;
    case kStateNewUser: {
        if (code != 310 || !doc.m_registrationFlat || !doc.m_registrationFlat->m_registration)
            return FALSE;
        UserSlot& flat = *doc.m_registrationFlat;
        // The server assigns the address and the user number; the rest of the identity is filled
        // in after reply 210.
        flat.m_mailAddress = GetBracketArg(line, 1);
        flat.m_userId = (DWORD)atol(GetBracketArg(line, 2));
        const CString& answers = flat.m_registration->m_answers;
        CString head;
        head.Format("SEND PROFILE [%ld]", (long)answers.GetLength());
        SendLine(doc, 0, head);
        // An empty block is no write at all: the line file would take it for a broken link.
        CSessionFile* f = doc.m_sessionFiles[0];
        if (f && answers.GetLength() > 0)
            f->SendBinary(answers.c_str(), answers.GetLength());
        doc.m_sessionState = kStateProfile;
        return TRUE;
    }
    case kStateProfile:
        if (code != 210 || !doc.m_registrationFlat)
            return FALSE;
        // The finished registration is dropped before the next pending one is looked for.
        RegistrationComplete(doc);
        NextRegistration(doc);
        return TRUE;
    case kStateImport:
        if (!doc.m_registrationFlat || !doc.m_registrationFlat->m_registration)
            return FALSE;
        if (code == 201) {
            // A user number of 0 is no valid import. The answer is TRUE, yet the 201 left in
            // m_serverError ends the session.
            if (atol(GetBracketArg(line, 1)) == 0) {
                DropRegistration(doc);
                doc.m_serverError = 201;
                // The session ends: no further registration is begun that it could not finish.
                return TRUE;
            }
            ImportAccepted(doc, line);
        } else if (code == 402 || code == 403) {
            SessionLog(code == 402 ? "Bad user\r\n" : "Bad kod\r\n");
            // The address is shown before DropRegistration, which destroys the record it is read
            // from.
            if (CHuxApp* app = HuxApp())
                app->ShowOnlineText(FormatText(code == 402 ? 2308 : 1025,
                                               doc.m_registrationFlat->m_registration->m_addresses[0]));
            DropRegistration(doc);
        } else {
            return FALSE;
        }
        NextRegistration(doc);
        return TRUE;
    case kStateRemoval:
        // Anything but the two answers to a removal would repeat the removal for ever.
        if (code != 311 && code != 411)
            return FALSE;
        if (doc.m_removeUsers.m_userIds.GetSize() > 0) {
            // Both answers take the user off the queue, and the shorter queue is saved before the
            // next request goes out.
            doc.m_removeUsers.m_userIds.RemoveAt(0);
            doc.m_removeUsers.m_changed = 1;
            doc.m_removeUsers.Save();
        }
        ContinueSession(doc);
        return TRUE;
    case kStateKeyCheck: {
        if ((code != 381 && code != 382) || doc.m_forgotKeys.GetCount() == 0)
            return FALSE;
        int index = (int)doc.m_forgotKeys.m_flats[0];
        // An index outside the five flats touches no flat, but the entry is still removed below,
        // so the queue moves on.
        if (index >= 0 && index < 5) {
            UserSlot& flat = doc.m_flats[index];
            if (code == 381) {
                CLogSuppressor quiet;
                // The key changes only after 381. SetText turns the password into its stored form.
                flat.m_flatKey.SetText(doc.m_forgotKeys.GetPassword(0));
                flat.SaveIdentity();
            }
            if (CHuxApp* app = HuxApp())
                app->ShowOnlineText(FormatText(code == 381 ? 1052 : 1051, flat.m_userName));
        }
        doc.m_forgotKeys.Remove(index);
        doc.m_forgotKeys.Save();
        ContinueSession(doc);
        return TRUE;
    }
    case kStateCertCheck:
        if (code == 410) {
            if (doc.m_certFlat >= 0 && doc.m_certFlat < 5)
                SessionClearReceivedCert(doc, doc.m_flats[doc.m_certFlat]);
            ++doc.m_certFlat;
            SessionCertificateStep(doc);
        } else if (code == 211) {
            ++doc.m_certFlat;
            SessionCertificateStep(doc);
        } else if (code == 312) {
            // The tag is kept for when the certificate has arrived. This branch does not move on
            // to the next flat, since StoreItem does so after the last byte.
            doc.m_certTag = GetBracketArg(line, 2);
            if (!doc.AnnounceItem(kItemCert, ParseLength(GetBracketArg(line, 3))))
                doc.m_serverError = code;
        }
        // Other replies are ignored here; the silence bound still ends a stalled check.
        return TRUE;
    case kStateMail: {
        // Two bits come back: 2 says the mail phase is over and the adverts may start, 1 says the
        // reply was not understood. A result of 2 thus starts the adverts and counts as handled.
        int r = SessionMailReply(doc, line, kind, code);
        if (r & 2)
            SessionStartAdverts(doc);
        return (r & 1) == 0;
    }
    case kStatePop3:
        return SessionPop3Reply(doc, line, kind, code, session) == 0;
    case kStateAdverts: {
        // The bits mean the same as for mail, but here 2 starts the download.
        int r = SessionAdvertCommand(doc, line, kind, code);
        if (r & 2)
            SessionStartDownload(doc);
        return (r & 1) == 0;
    }
    default:
        return FALSE;
    }
}

// Sends the next request that is due and returns; the reply's handler calls it again until the
// queues are empty. Removals go first, then forgotten keys, then registrations for connection type
// 3 or certificates for type 5.
void ContinueSession(CHuxDoc& doc) {
    if (doc.m_removeUsers.m_userIds.GetSize() > 0) {
        CString line;
        line.Format("REMOVE_USER [%ld]", (long)doc.m_removeUsers.m_userIds[0]);
        SendLine(doc, 0, line);
        doc.m_sessionState = kStateRemoval;
        return;
    }
    if (doc.m_forgotKeys.GetCount() > 0) {
        int index = (int)doc.m_forgotKeys.m_flats[0];
        // A flat index out of range sends user 0 and does not read outside the array.
        DWORD userId = index >= 0 && index < 5 ? doc.m_flats[index].m_userId : 0;
        CLogSuppressor quiet;
        // The server knows the security password in the form the registration sent it.
        CString password = doc.m_forgotKeys.GetPassword(0);
        // A "]" inside the password would close the bracketed argument too early.
        password.Replace(']', '.');
        CString line;
        line.Format("CHECK_PASS [%ld] [%s]", (long)userId, password.c_str());
        SendLine(doc, 0, line);
        doc.m_sessionState = kStateKeyCheck;
        return;
    }
    if (doc.m_connectionType == 3) {
        NextRegistration(doc);
    } else if (doc.m_connectionType == 5) {
        doc.m_certFlat = 0;
        SessionCertificateStep(doc);
    }
}

// Starts one pending registration per call and is called again after each answer. When none is
// left it goes on to the certificate check from flat 0.
void NextRegistration(CHuxDoc& doc) {
    doc.m_registrationFlat = nullptr;
    for (UserSlot& flat : doc.m_flats) {
        if (!flat.HasPendingRegistration())
            continue;
        doc.m_registrationFlat = &flat;
        RegistrationRecord& r = *flat.m_registration;
        CLogSuppressor quiet;
        CString line;
        if (r.m_kind == RegistrationRecord::kImport) {
            line = "IMPORT [" + r.GetSecurityPassword() + "] [" + r.m_addresses[0] + "]";
            SendLine(doc, 0, line);
            doc.m_sessionState = kStateImport;
        } else {
            // The first address is always sent; the other three are joined with commas and empty
            // ones skipped, so slots 0 and 2 give two addresses with one comma.
            CString addresses = r.m_addresses[0];
            for (int i = 1; i < 4; ++i)
                if (!r.m_addresses[i].IsEmpty())
                    addresses += "," + r.m_addresses[i];
            line = "NEW USER [" + r.GetSecurityPassword() + "] [" + addresses + "]";
            SendLine(doc, 0, line);
            doc.m_sessionState = kStateNewUser;
        }
        return;
    }
    doc.m_certFlat = 0;
    SessionCertificateStep(doc);
}

static void SetDefaultDrawers(UserSlot& flat) {
    flat.m_drawerNames.RemoveAll();
    // Names and letter counts are refilled together, so both arrays hold four entries.
    for (UINT id = 1115; id <= 1118; ++id)
        flat.m_drawerNames.Add(LoadResourceString(id));
    flat.m_drawerLetters.RemoveAll();
    for (int i = 0; i < 4; ++i)
        flat.m_drawerLetters.Add(0);
}

void DropRegistration(CHuxDoc& doc) {
    UserSlot* flat = doc.m_registrationFlat;
    if (!flat || !flat->m_registration)
        return;
    // A stored record is erased from the profile before the object that does the erasing is
    // destroyed. m_registrationFlat keeps pointing to the flat.
    if (flat->m_registration->m_stored)
        flat->m_registration->Erase((int)flat->m_flatNumber);
    flat->m_registration.reset();
}

void RegistrationComplete(CHuxDoc& doc) {
    UserSlot& flat = *doc.m_registrationFlat;
    // This reference is dead once DropRegistration has run, so everything needed from the record
    // is copied before that call.
    RegistrationRecord& r = *flat.m_registration;
    flat.m_userName = r.m_fullName;
    flat.m_namePlate = r.m_namePlate;
    // Copied as it stands; SetText would transform the key a second time.
    flat.m_flatKey.m_text = r.m_flatKey;
    flat.m_occupied = 1;
    flat.m_lamp = 1;
    flat.m_drawerRows = 1;
    flat.m_inboxCount = 0;
    flat.m_postedCount = 0;
    flat.m_mailboxCount = 0;
    flat.m_accounts.clear();
    DropRegistration(doc);
    SetDefaultDrawers(flat);
    flat.m_signatureOn = 0;
    flat.m_signature.Empty();
    // Saved after the fields are set, so that the profile gets the new identity whole.
    flat.SaveIdentity();
    flat.LoadRegistration();
    SessionMailCertRequest(doc, flat);
    doc.CloseSystemFolder();
}

// The name and the user number come from the server's reply, while the address is the one the
// import was asked for. As in RegistrationComplete, the record is read before it is dropped.
void ImportAccepted(CHuxDoc& doc, const CString& line) {
    UserSlot& flat = *doc.m_registrationFlat;
    RegistrationRecord& r = *flat.m_registration;
    flat.m_userName = GetBracketArg(line, 2);
    flat.m_userId = (DWORD)atol(GetBracketArg(line, 1));
    flat.m_namePlate = r.m_namePlate;
    flat.m_flatKey.m_text = r.m_flatKey;
    flat.m_mailAddress = r.m_addresses[0];
    flat.m_occupied = 1;
    flat.m_lamp = 1;
    flat.m_inboxCount = 0;
    flat.m_postedCount = 0;
    flat.m_mailboxCount = 0;
    SetDefaultDrawers(flat);
    DropRegistration(doc);
    flat.SaveIdentity();
    // Sent only after the identity was saved.
    SendLine(doc, 0, "ACCEPT");
}

// Accepts the items and moves on. An enrolment ends here by taking over the identity held since
// reply 301; other sessions go on to the mail.
void EndOfItems(CHuxDoc& doc) {
    SendLine(doc, 0, "ACCEPT");
    CountUpdateRetry(doc);
    if (doc.m_connectionType == 2) {
        CProfileStore& p = HuxProfile();
        doc.m_installNumber = doc.m_newInstallNumber;
        doc.m_sessionCounter = doc.m_newSessionCounter;
        p.SetInt(ProfileKey::InstallationNumber, doc.m_installNumber);
        p.SetInt(ProfileKey::SessionCounter, doc.m_sessionCounter);
        doc.SetInstallationPassword(doc.m_newInstallPassword);
        // The waiting copy of the password is not needed once it has been set.
        doc.m_newInstallPassword.Empty();
        // The state is closed before EXIT goes out, so the watchdog finds nothing to end and late
        // lines are only logged.
        doc.m_sessionState = kStateClosed;
        doc.m_enrolmentDone = 1;
        doc.m_sessionComplete = 1;
        SendLine(doc, 0, "EXIT");
        return;
    }
    // Without a mail phase to run, the adverts follow at once; otherwise SessionMailReply tells
    // when they may start.
    if (!SessionBeginMailPhase(doc))
        SessionStartAdverts(doc);
}

// Replaces the running timer, so there is one deadline, counted from the last arming. The callback
// holds a reference to the document, so StopSessionWatchdog must run before the document goes
// away.
void ArmSessionWatchdog(CHuxDoc& doc) {
    CEventLoop* loop = GetEventLoop();
    if (doc.m_sessionWatchdog)
        loop->KillTimer(doc.m_sessionWatchdog);
    doc.m_sessionWatchdog = loop->StartTimer(g_sessionSilenceMs, false, [&doc] {
        // The timer has fired, so its id is forgotten before anything could try to kill it again.
        doc.m_sessionWatchdog = 0;
        // The session may have closed while the timer ran, and then there is no silence to report.
        if (doc.m_sessionState == kStateClosed || doc.m_transferState != 1 || !doc.m_sessionFileOpen[0])
            return;
        SessionLog("ERROR: no answer from the server\r\n");
        doc.m_serverError = 1;
        EndSessionOnError(doc, 0);
    });
}

void StopSessionWatchdog(CHuxDoc& doc) {
    if (doc.m_sessionWatchdog)
        GetEventLoop()->KillTimer(doc.m_sessionWatchdog);
    doc.m_sessionWatchdog = 0;
}
