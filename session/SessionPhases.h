#pragma once
// Where the session meets the rest of the program: the phases that other parts run (the
// certificate check, the mail relay, the adverts, the POP3 download), the stores of the data
// items that belong to them, the platform services the end of a session uses, and the named
// bounds on what the server may send. Until a phase exists, its step here passes over it as
// when the server offers nothing for it; each is replaced by the call its own code provides.
#include "platform/base/CString.h"

class CHuxDoc;
class UserSlot;

// Bounds on outside input. An item is held in one piece, so its announced length is capped;
// the program update is written in chunks and may be larger.
constexpr long long kMaxItemLength = 16 * 1024 * 1024;
constexpr long long kMaxProgramFileLength = 256 * 1024 * 1024;
// A line without its LF may not grow beyond this.
constexpr int kMaxLineLength = 1024 * 1024;
// The service link is given up after this long without a byte from the server.
extern int g_sessionSilenceMs;

// Certificate phase: CHuxDoc::CheckCert.
void SessionCertificateStep(CHuxDoc& doc);
void SessionClearReceivedCert(CHuxDoc& doc, UserSlot& flat);
void SessionStoreCertificate(CHuxDoc& doc, const BYTE* data, int length);
// Mail relay: collects the outboxes (hint 1) and, when anything is to be sent, begins the relay
// (state 100, "SMTP"); FALSE when there is nothing to send.
BOOL SessionBeginMailPhase(CHuxDoc& doc);
// Bit 0: not handled; bit 1: the relay is done.
int SessionMailReply(CHuxDoc& doc, const CString& line, int kind, int code);
void SessionResetSender(CHuxDoc& doc);
void SessionSenderEnd(CHuxDoc& doc);
void SessionSenderStats(CHuxDoc& doc);
// Adverts: ReklamSession::Start / OnCommand, and the received advert.
void SessionStartAdverts(CHuxDoc& doc);
int SessionAdvertCommand(CHuxDoc& doc, const CString& line, int kind, int code);
void SessionStoreAdvert(CHuxDoc& doc, const BYTE* data, int length);
// Trusted issuers of the security code.
void SessionStoreIssuers(CHuxDoc& doc, const BYTE* data, int length);
// The certification request mail of a newly registered flat.
void SessionMailCertRequest(CHuxDoc& doc, UserSlot& flat);
// POP3 download: CPop3Client::Reset + NextAccount(1), OnReply (1 = not handled), and the count
// of external mailboxes left for own connections.
void SessionStartDownload(CHuxDoc& doc);
int SessionPop3Reply(CHuxDoc& doc, const CString& line, int kind, int code, int session);
int SessionExternalMailboxes(CHuxDoc& doc);

// Platform services at the end of a session, installed by the window half.
struct SessionHooks {
    void (*playSound)(UINT eventId) = nullptr;
    void (*hangUp)(CHuxDoc& doc) = nullptr;
    void (*postCloseRequest)() = nullptr;
    // Starts the verified update program; without one it is started detached.
    BOOL (*launchUpdate)(const CString& program) = nullptr;
};
extern SessionHooks g_sessionHooks;

// Gives the document the session code's start-up check and exit start of a program update, and
// its mail sender and POP3 client.
void InstallSessionHooks();
