// Stand-ins for the phases that other parts of the program run. Each passes over its phase as
// when the server offers nothing for it, so that a session still runs to "EXIT"; the code of
// each phase replaces its functions here with its own calls.
#include "session/SessionPhases.h"

#include "core/HuxDoc.h"
#include "mailsec/Pop3Client.h"
#include "session/HostRequests.h"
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

// CHuxDoc::CheckCert: no flat's certificate is checked.
void SessionCertificateStep(CHuxDoc& doc) {
    doc.m_sessionState = kStateItems;
    Send(doc, "CHAT");
}

void SessionClearReceivedCert(CHuxDoc&, UserSlot&) {}
void SessionStoreCertificate(CHuxDoc&, const BYTE*, int) {}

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

// ReklamSession::Start: no advert exchange; the download follows at once.
void SessionStartAdverts(CHuxDoc& doc) {
    SessionStartDownload(doc);
}

int SessionAdvertCommand(CHuxDoc&, const CString&, int, int) {
    return 1;
}

void SessionStoreAdvert(CHuxDoc&, const BYTE*, int) {}
void SessionStoreIssuers(CHuxDoc&, const BYTE*, int) {}
void SessionMailCertRequest(CHuxDoc&, UserSlot&) {}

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
