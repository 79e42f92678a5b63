// The end of a session (every way a transfer ends runs through CHuxDoc::Disconnet) and the
// program update that the sessions download.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "core/CProfileStore.h"
#include "platform/base/Resource.h"
#include "core/DocText.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/ProfileKey.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/FileSystem.h"
#include "session/HostRequests.h"
#include "session/HuxSocket.h"
#include "session/MailSender.h"
#include "session/Pop3Session.h"
#include "session/ProgramUpdate.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "session/SessionState.h"

// The hooks may be unset. This code tests each one before calling it, and launchUpdate falls back
// to LaunchProgram.
SessionHooks g_sessionHooks;

namespace {

constexpr UINT kSoundConnectionEnded = 57842;
constexpr UINT kSoundConnectionLost = 57843;

void Show(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->ShowOnlineText(text);
}

void PlaySoundEvent(UINT id) {
    if (g_sessionHooks.playSound)
        g_sessionHooks.playSound(id);
}

CString ProgramPath(const char* name) {
    CHuxApp* app = HuxApp();
    // Without an application object the bare name is used, which means a file in the current
    // directory.
    return app ? app->MakePath(name) : CString(name);
}

void CloseSession(CHuxDoc& doc, int session) {
    // Closes the socket but keeps the line file object, which lives on until
    // EndSessionWithDocument deletes it. The open flag is cleared even when there is no line file.
    if (CSessionFile* f = doc.m_sessionFiles[session])
        f->GetSocket()->Close();
    doc.m_sessionFileOpen[session] = FALSE;
}

void StoreUpdateFields(CHuxDoc& doc) {
    CProfileStore& p = HuxProfile();
    p.SetInt(ProfileKey::UpdateState, doc.m_updateState);
    p.SetInt(ProfileKey::UpdateComplete, doc.m_updateComplete);
    p.SetInt(ProfileKey::UpdateBytesReceived, doc.m_updateBytes);
    p.SetInt(ProfileKey::UpdateVersion, doc.m_updateOffered);
    p.SetInt(ProfileKey::UpdateBegunBy, doc.m_updateBegunBy);
}

// Appends a chunk to the update file; FALSE when the file cannot be written.
BOOL AppendToUpdateFile(const BYTE* data, int length) {
    CFile file;
    if (!file.Open(ProgramPath(kUpdateFileName),
                   CFile::modeCreate | CFile::modeNoTruncate | CFile::modeWrite))
        return FALSE;
    try {
        file.SeekToEnd();
        file.Write(data, (UINT)length);
        file.Flush();
        file.Close();
    } catch (const CFileException&) {
        file.Abort();
        return FALSE;
    }
    return TRUE;
}

} // namespace

void CHuxDoc::CloseSystemFolder() {
    delete m_systemFolder;
    m_systemFolder = nullptr;
}

void CHuxDoc::OnSocketClosed(int session, BOOL error) {
    CString text;
    text.Format("Socket closed:%d\r\n", session);
    SessionLog(text);
    // A complete session ends everything, whichever socket closed. Otherwise session 1 gives 5
    // whether or not there was an error, and session 0 gives 3 after an error and 2 after a plain
    // close. Disconnet treats 3 as the end of the whole transfer, while 2 can leave the external
    // mailboxes running.
    int reason = m_sessionComplete ? DISC_ALL : session == 1 ? 5 : error ? 3 : 2;
    Disconnet(reason);
}

void CHuxDoc::Disconnet(int reason) {
    int external = SessionExternalMailboxes(*this);
    CString text;
    text.Format("Disconnect(%d), connected:%d  pop ext:%d\r\n", reason, m_sessionFileOpen[0] ? 1 : 0,
                external);
    SessionLog(text);
    // A lost link (3) ends everything: the own mailboxes are only fetched after a complete
    // service pass, so nothing else would ever finish the transfer.
    BOOL all = reason == DISC_ALL || external == 0 || m_serverError != 0 || reason == 3;
    // Work is done only in state 1. The full end below sets state 2, so a later call, for instance
    // from a socket that reports its close afterwards, is logged and changes nothing.
    if (m_transferState != 1) {
        text.Format("online_ready=%d\r\n", m_transferState);
        SessionLog(text);
        return;
    }
    if (all || reason == 2 || reason == 3) {
        SessionSenderEnd(*this);
        CloseSystemFolder();
    }
    BOOL shown = FALSE;
    // Says that the transfer ended and records the time of the last connection. The variable shown
    // keeps it to one run per call. When a lost link closes session 0, shown is set without it, so
    // the recorded time stays as it was.
    auto transferEnded = [this] {
        Show(LoadResourceString(1126));
        m_lastConnection = (DWORD)time(nullptr);
        HuxProfile().SetInt(ProfileKey::LastConnection, m_lastConnection);
        PlaySoundEvent(kSoundConnectionEnded);
    };
    if (m_sessionFileOpen[0] && (all || reason == 2 || reason == 3)) {
        if (reason == 3) {
            Show(LoadResourceString(1150));
            PlaySoundEvent(kSoundConnectionLost);
        } else if (external > 0 && !all) {
            Show(LoadResourceString(1255));
            // The service pass is over but external mailboxes remain, so the closing text is still
            // owed. Example: with two external mailboxes, reason 2 and no server error, session 0
            // closes here and the state stays 1; the later DISC_ALL finds no open session and uses
            // this flag to show the text.
            m_endTextDue = TRUE;
        } else {
            transferEnded();
        }
        shown = TRUE;
        StopSessionWatchdog(*this);
        CloseSession(*this, 0);
    }
    // Reason 5 alone closes just this session and the transfer goes on. When everything ends, the
    // text appears here only if closing session 0 has not already shown one.
    if (m_sessionFileOpen[1] && (all || reason == 5)) {
        if (all && !shown)
            transferEnded();
        shown = shown || all;
        CloseSession(*this, 1);
    }
    // The own mailboxes run on connections of their own, so no session 1 may be open at the end.
    if (all && m_endTextDue && !shown)
        transferEnded();
    if (all)
        m_endTextDue = FALSE;
    if (all && m_dialHandle) {
        LONGLONG seconds = (LONGLONG)time(nullptr) - m_dialStart;
        if (seconds > 5) {
            CString line;
            // 125 seconds are shown as 2 and 5 with the first text, 42 seconds as 42 with the
            // second. Calls of 5 seconds or less get no line.
            if (seconds >= 60)
                line.Format(LoadResourceString(1249).c_str(), (int)(seconds / 60), (int)(seconds % 60));
            else
                line.Format(LoadResourceString(1250).c_str(), (int)seconds);
            Show(line);
        }
        if (g_sessionHooks.hangUp)
            g_sessionHooks.hangUp(*this);
        m_dialHandle = nullptr;
    }
    SessionSenderStats(*this);
    if (all) {
        StopSessionWatchdog(*this);
        CHuxFolder::EndFullNotice();
        // Set before the views are told, so that they already find the transfer finished when they
        // redraw.
        m_transferState = 2;
        UpdateAllViews(nullptr, 10000);
    }
    if (m_serverError) {
        CString message;
        if (m_serverError == 1)
            message = LoadResourceString(1122);
        else if (m_serverError == 500 || m_serverError == 501)
            message = LoadResourceString(1023);
        else if (m_serverError == 508)
            message = LoadResourceString(1297);
        else {
            message = LoadResourceString(1294);
            // The number is put in by replacing the placeholder as text; the resource string is
            // not used as a format here.
            message.Replace("%ld", FormatLong(m_serverError));
        }
        // A server error present at the start has already made all TRUE, so the download mode
        // normally decides between a message box and a line of text. In that mode the program asks
        // to be closed right below.
        BOOL download = HuxApp() && HuxApp()->m_downloadMode;
        if (all && !download)
            HuxMessageBoxText(message, MB_OK, 8);
        else
            Show(message);
        m_serverError = 0;
    }
    if (all && HuxApp() && HuxApp()->m_downloadMode) {
        // Set before the close request is posted, so that the flag is in place when the request is
        // handled.
        m_closeWithoutAsking = 1;
        if (g_sessionHooks.postCloseRequest)
            g_sessionHooks.postCloseRequest();
    }
}

void OfferUpdate(CHuxDoc& doc, const CString& line) {
    DWORD v = (DWORD)atol(GetBracketArg(line, 1));
    // Bytes of another version cannot be continued, so the file and all counts go. The state is
    // left alone: a download that was already running answers below with RECEIVE [0] for the new
    // version.
    if (v != doc.m_updateOffered) {
        DeleteFile(ProgramPath(kUpdateFileName));
        doc.m_updateComplete = 0;
        doc.m_updateBytes = 0;
        doc.m_updateWritten = 0;
        // The version now being fetched, so that the next offer of it does not start over.
        doc.m_updateOffered = v;
        doc.m_updateBegunBy = 300;
        StoreUpdateFields(doc);
    }
    // The answer follows the state from before this offer. From state 0 the first offer gets
    // NOT_RECEIVING and then switches to state 2 below; the next offer of the same version gets
    // RECEIVE with the bytes already stored. A complete update keeps answering NOT_RECEIVING.
    if (doc.m_updateState == 2 && !doc.m_updateComplete) {
        CString answer;
        answer.Format("RECEIVE [%ld]", (long)doc.m_updateBytes);
        if (doc.m_sessionFiles[0])
            doc.m_sessionFiles[0]->SendLine(answer);
    } else if (doc.m_sessionFiles[0]) {
        doc.m_sessionFiles[0]->SendLine("NOT_RECEIVING");
    }
    if (doc.m_updateState == 0 && !doc.m_updateComplete) {
        doc.m_updateState = 2;
        doc.m_updateBytes = 0;
        doc.m_updateWritten = 0;
        doc.m_updateOffered = v;
        doc.m_updateBegunBy = 300;
        StoreUpdateFields(doc);
    }
    doc.m_updateRetries = 0;
}

void CountUpdateRetry(CHuxDoc& doc) {
    if (doc.m_updateState == 0)
        return;
    // Ten retries are allowed; the eleventh gives up, setting both the counter and the state to 0.
    // Each offer sets the counter back, so only retries without an offer in between add up.
    if (++doc.m_updateRetries > 10) {
        doc.m_updateRetries = 0;
        doc.m_updateState = 0;
        HuxProfile().SetInt(ProfileKey::UpdateState, 0);
    }
    HuxProfile().SetInt(ProfileKey::UpdateRetries, doc.m_updateRetries);
}

int ReceiveProgramBytes(CHuxDoc& doc, const BYTE* data, int count) {
    LONGLONG left = (LONGLONG)doc.m_itemLength - doc.m_updateWritten - doc.m_itemReceived;
    // Takes no more than what was passed in, the room left in the chunk and the rest of the item.
    // With 150 bytes given and 100 left in the item, at most 100 are taken; the return value tells
    // the caller where the remaining input begins. The item buffer must hold at least
    // kProgramChunk bytes.
    int take = (int)std::min<LONGLONG>({(LONGLONG)count, (LONGLONG)kProgramChunk - doc.m_itemReceived, left});
    if (take > 0) {
        memcpy(doc.m_itemBuffer.data() + doc.m_itemReceived, data, (size_t)take);
        doc.m_itemReceived += take;
    }
    // Tested before the full chunk, so that a chunk that fills exactly at the item's end is
    // finished here and not merely stored. An item of length 0 completes at once without touching
    // the file.
    if ((LONGLONG)doc.m_updateWritten + doc.m_itemReceived >= doc.m_itemLength) {
        doc.m_updateWritten += (DWORD)doc.m_itemReceived;
        if (doc.m_itemReceived > 0 && !AppendToUpdateFile(doc.m_itemBuffer.data(), doc.m_itemReceived))
            SessionLog("Huha majdnem vege lett!\r\n");
        // The two counters differ: m_updateWritten is measured against the length of the current
        // item, while m_updateBytes is the stored position that the RECEIVE answer names.
        doc.m_updateBytes += (DWORD)doc.m_itemReceived;
        doc.m_itemBuffer.clear();
        doc.m_itemReceived = 0;
        doc.m_itemKind = kItemNone;
        // Whatever follows the item in the stream is read as lines again.
        doc.m_receiveMode = kModeLines;
        CString text;
        text.Format("transferred %ld bytes (binary)\r\n", (long)doc.m_itemLength);
        SessionLog(text);
        doc.m_updateState = 0;
        doc.m_updateComplete = 1;
        StoreUpdateFields(doc);
    } else if (doc.m_itemReceived == kProgramChunk) {
        if (!AppendToUpdateFile(doc.m_itemBuffer.data(), kProgramChunk))
            SessionLog("Huha!\r\n");
        doc.m_itemReceived = 0;
        doc.m_updateWritten += kProgramChunk;
        doc.m_updateBytes += kProgramChunk;
        // Stored after each full chunk, so a broken transfer has to repeat at most the chunk that
        // was still in memory.
        HuxProfile().SetInt(ProfileKey::UpdateBytesReceived, doc.m_updateBytes);
        SessionLog("Received EXE chunck\r\n");
    }
    return take;
}

// The document's start-up check of a pending update.
static void ReconcileProgramUpdate(CHuxDoc& doc) {
    if (doc.m_updateState == 0 && !doc.m_updateComplete)
        return;
    CString update = ProgramPath(kUpdateFileName);
    CString marker = ProgramPath(kUpdateMarkerName);
    // A complete update with the marker file beside it counts as carried out: both files go and
    // the fields are cleared, so the closing check has nothing left to start.
    if (doc.m_updateComplete && FileExists(marker)) {
        DeleteFile(marker);
        DeleteFile(update);
        doc.m_updateState = doc.m_updateComplete = doc.m_updateBytes = 0;
        StoreUpdateFields(doc);
        // The house tells the user about the new version once.
        doc.m_updateFinished = 1;
        return;
    }
    CFile file;
    BOOL same = FALSE;
    if (file.Open(update, CFile::modeRead)) {
        // The size must equal the stored count exactly. A shorter or longer file can neither be
        // continued at that position nor be started as complete.
        same = file.GetLength() == doc.m_updateBytes;
        file.Abort();
        if (!same)
            DeleteFile(update);
    }
    if (!same) {
        // A complete update whose file is missing or has the wrong size becomes a download again:
        // state 0 with complete 1 turns into state 2, complete 0 and 0 bytes. The offered version
        // stays, so its next offer is answered with RECEIVE [0].
        if (doc.m_updateState == 0)
            doc.m_updateState = 2;
        doc.m_updateComplete = 0;
        doc.m_updateBytes = 0;
        StoreUpdateFields(doc);
    }
}

// The document's close check: the complete update is started only once its signature verifies.
static void StartProgramUpdate(CHuxDoc& doc) {
    CString update = ProgramPath(kUpdateFileName);
    CString program;
    if (VerifyProgramUpdate(update, program)) {
        SessionLog("Starting the program update\r\n");
        BOOL started =
            g_sessionHooks.launchUpdate ? g_sessionHooks.launchUpdate(program) : LaunchProgram(program);
        if (started)
            return;
        SessionLog("ERROR: the program update could not be started\r\n");
        // A failed start leaves the file and the fields as they are, so the update still counts as
        // complete. Only a failed verification deletes it.
        return;
    }
    SessionLog("ERROR: the program update does not verify; deleted\r\n");
    DeleteFile(update);
    // The offered version is kept. Its next offer finds state 0 and no complete update, and so
    // sets the download going again.
    doc.m_updateState = doc.m_updateComplete = doc.m_updateBytes = 0;
    StoreUpdateFields(doc);
}

static void MakeSessionParts(CHuxDoc& doc) {
    doc.m_mailSender = new CMailSender(&doc);
    doc.m_pop3 = new CPop3Client;
    // The client needs its document before it is used. The document owns both objects, and
    // EndSessionWithDocument deletes them.
    doc.m_pop3->m_pDoc = &doc;
}

// A document that goes away mid-session must not leave the silence timer pointing at it.
static void EndSessionWithDocument(CHuxDoc& doc) {
    StopSessionWatchdog(doc);
    delete doc.m_mailSender;
    doc.m_mailSender = nullptr;
    if (doc.m_pop3) {
        // A lookup or a download still under way must not reach the client once it is gone.
        HostLookupRecord().transferScreen = nullptr;
        // The hooks are global and outlive the document, so they are emptied before the client is
        // deleted.
        Pop3SessionHooks& hooks = Pop3Hooks();
        hooks.serviceLink = nullptr;
        hooks.setSessionState = nullptr;
        hooks.endTransfer = nullptr;
        hooks.interrupted = nullptr;
    }
    delete doc.m_pop3;
    doc.m_pop3 = nullptr;
    // The last transfer's line files stay for the next one; with the document they go, and
    // their sockets with them.
    for (int i = 0; i < 2; ++i) {
        // Checked again for each line file, because the block above is skipped when the document
        // has no POP3 client. The global pointer must be gone before its target is deleted.
        if (Pop3Hooks().serviceLink == doc.m_sessionFiles[i])
            Pop3Hooks().serviceLink = nullptr;
        delete doc.m_sessionFiles[i];
        doc.m_sessionFiles[i] = nullptr;
        doc.m_sessionFileOpen[i] = FALSE;
    }
}

void InstallSessionHooks() {
    // The hooks are static members, so one call serves every document. The last two belong
    // together: destroyOwned frees what createOwned makes.
    CHuxDoc::s_hooks.reconcileUpdate = ReconcileProgramUpdate;
    CHuxDoc::s_hooks.startUpdate = StartProgramUpdate;
    CHuxDoc::s_hooks.createOwned = MakeSessionParts;
    CHuxDoc::s_hooks.destroyOwned = EndSessionWithDocument;
}
