// The phases of the session that other parts of the program run: the certificate check over the
// flats' security profiles, the mail relay, the advert exchange and the POP3 download.
#include "session/SessionPhases.h"

#include <memory>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "mailsec/SecProfile.h"
#include "platform/base/Resource.h"
#include "mailsec/MimeText.h"
#include "mailsec/Pop3Client.h"
#include "session/HostRequests.h"
#include "session/HuxSocket.h"
#include "session/MailSender.h"
#include "session/Pop3Session.h"
#include "session/SessionFile.h"
#include "session/SessionState.h"

namespace {
void Send(CHuxDoc& doc, const char* line) {
    if (CSessionFile* f = doc.m_sessionFiles[0])
        f->SendLine(line);
}
} // namespace

SessionAdvertHooks g_advertHooks;

// CHuxDoc::CheckCert: "CHK_CERT" for each occupied flat from the certificate flat on, then
// "CHAT" and the data items.
void SessionCertificateStep(CHuxDoc& doc) {
    while (doc.m_certFlat >= 0 && doc.m_certFlat < 5 && !doc.m_flats[doc.m_certFlat].IsOccupied())
        ++doc.m_certFlat;
    if (doc.m_certFlat < 0 || doc.m_certFlat >= 5) {
        doc.m_sessionState = kStateItems;
        Send(doc, "CHAT");
        return;
    }
    UserSlot& flat = doc.m_flats[doc.m_certFlat];
    // A flat without a received certificate has an empty tag.
    CString tag = flat.m_secProfile ? flat.m_secProfile->m_certTag : CString();
    CString line;
    line.Format("CHK_CERT [%ld] [%s]", (long)flat.m_userId, tag.c_str());
    Send(doc, line);
    doc.m_sessionState = kStateCertCheck;
}

void SessionClearReceivedCert(CHuxDoc&, UserSlot& flat) {
    if (flat.m_secProfile)
        flat.m_secProfile->ClearReceivedCert();
}

void SessionStoreCertificate(CHuxDoc& doc, const BYTE* data, int length) {
    if (doc.m_certFlat < 0 || doc.m_certFlat >= 5)
        return;
    CMimeText text;
    if (length > 0)
        text.Append(reinterpret_cast<const char*>(data), length);
    int pos = 0, n = 0;
    std::unique_ptr<BYTE[]> der(text.Base64Decode(pos, n));
    CSecProfile* profile = doc.m_flats[doc.m_certFlat].m_secProfile;
    if (!profile)
        SessionLog("WARNING: no security profile takes the certificate\r\n");
    else if (n <= 0 || !profile->StoreReceivedCert(der.get(), n, doc.m_certTag))
        SessionLog("Cert DER error!\n");
}

// The mail relay: the sender collects the outboxes and opens the dialogue when there is
// anything to send. Without a sender nothing can be sent, so the posted letters stay.
BOOL SessionBeginMailPhase(CHuxDoc& doc) {
    BOOL any = doc.m_mailSender && doc.m_mailSender->BeginMailPhase(doc.m_sessionFiles[0]);
    doc.UpdateAllViews(nullptr, 1);
    if (any)
        doc.m_sessionState = kStateMail;
    return any;
}

int SessionMailReply(CHuxDoc& doc, const CString& line, int kind, int code) {
    return doc.m_mailSender ? doc.m_mailSender->OnReply(line, kind, code) : 1;
}

void SessionResetSender(CHuxDoc& doc) {
    if (doc.m_mailSender)
        doc.m_mailSender->ResetSession();
}

void SessionSenderEnd(CHuxDoc& doc) {
    if (doc.m_mailSender) {
        doc.m_mailSender->ClearLists();
        doc.m_mailSender->MarkFailedMail();
    }
}

void SessionSenderStats(CHuxDoc& doc) {
    if (doc.m_mailSender)
        doc.m_mailSender->LogUserStats();
}

// ReklamSession::Start; without the advert code the download follows at once.
void SessionStartAdverts(CHuxDoc& doc) {
    if (g_advertHooks.start)
        g_advertHooks.start(doc);
    else
        SessionStartDownload(doc);
}

int SessionAdvertCommand(CHuxDoc& doc, const CString& line, int kind, int code) {
    return g_advertHooks.command ? g_advertHooks.command(doc, line, kind, code) : 1;
}

void SessionStoreAdvert(CHuxDoc& doc, const BYTE* data, int length) {
    if (g_advertHooks.storeAdvert)
        g_advertHooks.storeAdvert(doc, data, length);
}

void SessionStoreIssuers(CHuxDoc& doc, const BYTE* data, int length) {
    StoreServerIssuers(doc, data, length);
}

// The request for the key the new user generated while moving in; none without such a key.
void SessionMailCertRequest(CHuxDoc& doc, UserSlot& flat) {
    CSecProfile* profile = flat.m_secProfile;
    if (!profile || !profile->m_pendingKey)
        return;
    profile->SetRequestSubject(LoadResourceString(57807), flat.m_mailAddress);
    if (!profile->QueueRequestMail(doc, flat))
        SessionLog("ERROR: the certification request could not be stored\r\n");
}

// The POP3 download: the service pass over the link, then the own connections. Without a client
// nothing can be fetched: "EXIT", the link given up, the transfer over.
void SessionStartDownload(CHuxDoc& doc) {
    if (!doc.m_pop3) {
        Send(doc, "EXIT");
        doc.m_sessionState = kStateClosed;
        if (CSessionFile* f = doc.m_sessionFiles[0])
            f->Abort();
        doc.Disconnet(CHuxDoc::DISC_ALL);
        return;
    }
    CPop3Client& pop3 = *doc.m_pop3;
    pop3.m_pDoc = &doc;
    Pop3SessionHooks& hooks = Pop3Hooks();
    hooks.serviceLink = doc.m_sessionFiles[0];
    hooks.setSessionState = [](CHuxDoc& d, int state) { d.m_sessionState = state; };
    hooks.endTransfer = [](CHuxDoc& d) {
        Pop3Hooks().serviceLink = nullptr;
        d.Disconnet(CHuxDoc::DISC_ALL);
        d.m_transferState = 0;
    };
    hooks.interrupted = [&doc] { return (BOOL)(doc.m_interrupted != 0); };
    HostLookupRecord().transferScreen = [&pop3](int request) { Pop3HostResolved(pop3, request); };
    pop3.Reset();
    pop3.NextAccount(TRUE);
}

int SessionPop3Reply(CHuxDoc& doc, const CString& line, int kind, int code, int session) {
    return doc.m_pop3 ? doc.m_pop3->OnReply(line, kind, code, session) : 1;
}

int SessionExternalMailboxes(CHuxDoc& doc) {
    return doc.m_pop3 ? doc.m_pop3->m_externalAccounts : 0;
}
