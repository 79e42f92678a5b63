#pragma once
// Where the session meets the rest of the program: the phases that other parts run (the
// certificate check, the mail relay, the adverts, the POP3 download), the stores of the data
// items that belong to them, the platform services the end of a session uses, and the named
// bounds on what the server may send. The advert exchange lives above the session: it comes in
// through hooks that the program installs.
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

// An advert item longer than this is refused: its bytes are read past and dropped.
constexpr long long kMaxAdvertLength = 4 * 1024 * 1024;

// Certificate phase: CHuxDoc::CheckCert.
void SessionCertificateStep(CHuxDoc& doc);
void SessionClearReceivedCert(CHuxDoc& doc, UserSlot& flat);
// The base64 text of the certificate for the flat under check (reply 312).
void SessionStoreCertificate(CHuxDoc& doc, const BYTE* data, int length);
// Mail relay: collects the outboxes (hint 1) and, when anything is to be sent, begins the relay
// (state 100, "SMTP"); FALSE when there is nothing to send.
BOOL SessionBeginMailPhase(CHuxDoc& doc);
// Bit 0: not handled; bit 1: the relay is done.
int SessionMailReply(CHuxDoc& doc, const CString& line, int kind, int code);
void SessionResetSender(CHuxDoc& doc);
void SessionSenderEnd(CHuxDoc& doc);
void SessionSenderStats(CHuxDoc& doc);
// Adverts: ReklamSession::Start / OnCommand, and the received advert. Without the advert code
// the phase is passed over.
void SessionStartAdverts(CHuxDoc& doc);
int SessionAdvertCommand(CHuxDoc& doc, const CString& line, int kind, int code);
void SessionStoreAdvert(CHuxDoc& doc, const BYTE* data, int length);
// Trusted issuers: the program-wide list replaced by the server's.
void SessionStoreIssuers(CHuxDoc& doc, const BYTE* data, int length);
// The certification request mail of a newly registered flat.
void SessionMailCertRequest(CHuxDoc& doc, UserSlot& flat);
// POP3 download: CPop3Client::Reset + NextAccount(1), OnReply (1 = not handled), and the count
// of external mailboxes left for own connections.
void SessionStartDownload(CHuxDoc& doc);
int SessionPop3Reply(CHuxDoc& doc, const CString& line, int kind, int code, int session);
int SessionExternalMailboxes(CHuxDoc& doc);

// The advert exchange, installed by the advert code.
struct SessionAdvertHooks {
    void (*start)(CHuxDoc& doc) = nullptr;
    // Bit 0: not handled; bit 1: the advert phase is over.
    int (*command)(CHuxDoc& doc, const CString& line, int kind, int code) = nullptr;
    void (*storeAdvert)(CHuxDoc& doc, const BYTE* data, int length) = nullptr;
};
extern SessionAdvertHooks g_advertHooks;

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
