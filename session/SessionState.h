#pragma once
// The session's states, reception modes and item kinds, and the steps the session files share.
#include "core/HuxDoc.h"

enum SessionState {
    kStateClosed = 0,
    kStateGreeted = 1,
    kStateEnrolling = 2,
    kStateItems = 3,
    kStateNewUser = 14,
    kStateProfile = 15,
    kStateImport = 23,
    kStateRemoval = 24,
    kStateKeyCheck = 25,
    kStateCertCheck = 26,
    kStateMail = 100,
    kStatePop3 = 200,
    kStateAdverts = 300,
};

enum ReceiveMode { kModeBinary = 1, kModeLines = 2 };

enum ItemKind {
    kItemNone = 0,
    kItemAdvert = 3,
    kItemVexlo = 4,
    kItemTelnum = 5,
    kItemIpAddr = 6,
    kItemDomains = 7,
    kItemForm = 8,
    kItemProgram = 9,
    kItemIssuers = 10,
    kItemCert = 11,
    kItemAddressMap = 12,
    // An advert the advert code refused: its bytes are read past, then the code is told.
    kItemAdvertRefused = 13,
};

enum LineKind { kLineNormal = 0, kLinePop3 = 1, kLineSmtp = 2 };

// The program update arrives in chunks of this size.
constexpr int kProgramChunk = 50000;
constexpr const char* kUpdateFileName = "uj.exe";
constexpr const char* kUpdateMarkerName = "uj_kesz.hux";

BOOL HandleByState(CHuxDoc& doc, const CString& line, int kind, int code, int session);
void ContinueSession(CHuxDoc& doc);
void NextRegistration(CHuxDoc& doc);
void RegistrationComplete(CHuxDoc& doc);
void ImportAccepted(CHuxDoc& doc, const CString& line);
void DropRegistration(CHuxDoc& doc);
void EndOfItems(CHuxDoc& doc);
void StoreItem(CHuxDoc& doc);
// "EXIT" and the disconnect of a session that a server error ended.
void EndSessionOnError(CHuxDoc& doc, int session);
void ArmSessionWatchdog(CHuxDoc& doc);
void StopSessionWatchdog(CHuxDoc& doc);

// Program update (session/SessionEnd.cpp).
void OfferUpdate(CHuxDoc& doc, const CString& line);
void CountUpdateRetry(CHuxDoc& doc);
// Takes the program file's bytes of a read; answers how many it took.
int ReceiveProgramBytes(CHuxDoc& doc, const BYTE* data, int count);
