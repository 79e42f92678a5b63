/*
 * Downloads the mail of up to five flats from POP3 mailboxes in two passes: first the service
 * mailboxes over the shared service link, then the flats' external accounts over connections
 * opened here. NextAccount picks the mailbox and starts it; after that the incoming lines drive
 * everything. CPop3Connection cuts received bytes into lines and passes them to OnReply, a state
 * machine on m_pop3State that logs in, lists, filters, fetches in batches, stores and deletes.
 * Mails of a batch wait in m_pendingMails until DelNextLetter has written them, and only then is
 * their deletion requested. When a mailbox ends, FinishMailbox has to run before NextAccount,
 * because it reads the counters that NextAccount moves on.
 */
#include "session/Pop3Session.h"
#include "platform/base/Resource.h"

#include <algorithm>
#include <climits>
#include <new>
#include <cstring>
#include <vector>

#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/MailFilter.h"
#include "core/MailRecord.h"
#include "mailsec/Pop3Client.h"
#include "platform/base/Time.h"
#include "platform/net/EventLoop.h"
#include "session/HostRequests.h"
#include "session/HuxSocket.h"
#include "session/ServiceLink.h"
#include "session/SessionPhases.h"

namespace {

// With server rules present, messages of at least this many bytes have their headers checked by
// TOP before they are fetched; smaller ones are fetched whole and checked afterwards.
constexpr int kTopThreshold = 5000;
// A batch closes after the message that takes its sum above this, so it may exceed the figure:
// sizes 60000 and 50000 make one batch of 110000, and a single huge mail is a batch of its own.
constexpr int kBatchBytes = 100000;
constexpr int kBatchMessages = 10;
// The views are updated only after more than this many bytes of mail text, not for each line.
constexpr int kProgressBytes = 300;
constexpr int kLinesPerPing = 200;
// The line list of a mail keeps 32-bit offsets.
constexpr LONGLONG kMaxMailBytes = 0xFFFFFFFFLL - 2;
// A size the server announces is reserved up to this much at once; beyond it the list grows.
constexpr LONGLONG kMaxReservedBytes = 1LL << 30;

// The decimal number at p, ended by the text's end or a blank (what follows is left alone);
// FALSE for none, for a number run into other characters and for one beyond 64 bits.
BOOL ParseSize(const char* p, LONGLONG& size) {
    // Signs and leading blanks are refused, so the caller skips blanks first.
    if (*p < '0' || *p > '9')
        return FALSE;
    LONGLONG v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        int d = *p - '0';
        // Tested before the multiplication, since signed overflow is undefined. With v at
        // 922337203685477580 a digit 7 still fits and gives exactly LLONG_MAX, while a digit 8 is
        // refused.
        if (v > (LLONG_MAX - d) / 10)
            return FALSE;
        v = v * 10 + d;
    }
    // "1200 more" gives 1200, "1200x" fails.
    if (*p && *p != ' ' && *p != '\t')
        return FALSE;
    // The caller's variable is written only on success.
    size = v;
    return TRUE;
}

// a * 1000 / b without overflow; 0 for b <= 0.
LONGLONG PerMille(LONGLONG a, LONGLONG b) {
    if (b <= 0)
        return 0;
    // The product needs more than 64 bits for large a, hence the wide intermediate; a quotient
    // that is still too large is clamped. 2500 of 10000 gives 250. With milliseconds as b, the
    // same formula yields bytes per second.
    __int128 r = (__int128)a * 1000 / b;
    return r > LLONG_MAX ? LLONG_MAX : (LONGLONG)r;
}

void PopLog(const char* text) {
    // Without an application object the text is dropped, as in ShowText.
    if (CHuxApp* app = HuxApp())
        app->Log(text);
}

void ShowText(const CString& text) {
    if (CHuxApp* app = HuxApp())
        app->ShowOnlineText(text);
}

CString StrWith(UINT id, const CString& arg) {
    // The loaded text is itself the format, so it may hold at most one placeholder, and that one
    // for a string.
    CString s;
    s.Format(LoadResourceString(id), (const char*)arg);
    return s;
}

void SetSessionState(CHuxDoc* doc, int state) {
    if (Pop3Hooks().setSessionState && doc)
        Pop3Hooks().setSessionState(*doc, state);
}

// Lines of an own connection being handed on: a connection that ended meanwhile may still be on
// the stack below, so its deletion waits until no delivery is under way.
int s_delivering = 0;

void DeleteWhenIdle(CPop3Connection* connection) {
    // s_delivering counts deliveries of all connections, so one under way on another connection
    // postpones this deletion too. The one-shot timer tries again every 20 ms.
    if (s_delivering) {
        GetEventLoop()->StartTimer(20, false, [connection] { DeleteWhenIdle(connection); });
        return;
    }
    delete connection;
}

void Retire(CPop3Connection* connection) {
    // From here on the connection owns itself and is deleted through Finish. The caller must
    // forget its pointer.
    if (connection)
        connection->Linger();
}

// How long a retired connection waits for the server's close before it is closed from this side.
constexpr int kLingerMs = 10000;

// How often an own connection looks at the stop and its silence.
int WatchInterval() {
    // A quarter of the silence bound, within 10 to 200 ms: a bound of 400 gives 100, one of 60000
    // gives 200. Silence is therefore noticed at most about one interval late.
    return std::clamp(g_sessionSilenceMs / 4, 10, 200);
}

// The mailbox's name in the texts: the flat's address in the service pass, the account's in the
// external one.
CString MailboxName(const CPop3Client& c) {
    const UserSlot& flat = c.m_pDoc->m_flats[c.m_currentFlat];
    // The index is checked because it is -1 between choosing a flat and choosing its first
    // account.
    if (c.m_externalPass && c.m_accountIndex >= 0 && c.m_accountIndex < (int)flat.m_accounts.size())
        return flat.m_accounts[(size_t)c.m_accountIndex].m_address;
    return flat.m_mailAddress;
}

} // namespace

Pop3SessionHooks& Pop3Hooks() {
    // Created at the first call, so it can be used whatever order the program's static objects are
    // set up in.
    static Pop3SessionHooks hooks;
    return hooks;
}

// --- The own connection

int CPop3Connection::s_maxLineLength = kMaxLineLength;

BOOL Pop3TransferStopped() {
    // Either source is enough: the sockets' common abort flag or the installed hook. A missing
    // hook counts as not interrupted.
    return CHuxSocket::s_abortFlag || (Pop3Hooks().interrupted && Pop3Hooks().interrupted());
}

CPop3Connection::~CPop3Connection() {
    // The callbacks of both timers hold a bare this, so neither may outlive the object.
    if (m_lingerTimer)
        GetEventLoop()->KillTimer(m_lingerTimer);
    if (m_watchTimer)
        GetEventLoop()->KillTimer(m_watchTimer);
    CSocket::Close();
}

void CPop3Connection::Linger() {
    // Retires the connection without cutting it off: no more lines reach the client, but OnReceive
    // goes on reading and discarding until the server closes or the time is up. The silence watch
    // ends here, since the linger timer takes over the time limit.
    m_ignore = TRUE;
    if (m_watchTimer)
        GetEventLoop()->KillTimer(m_watchTimer);
    m_watchTimer = 0;
    // No close is left to wait for.
    if (m_closed || m_peerClosed) {
        Finish();
        return;
    }
    // Tells OnReceive and OnClose that the server's close now means Finish instead of a report to
    // the client.
    m_closing = TRUE;
    m_lingerTimer = GetEventLoop()->StartTimer(kLingerMs, false, [this] {
        // Cleared first, so that Finish does not kill the timer whose callback is running.
        m_lingerTimer = 0;
        Finish();
    });
}

void CPop3Connection::Drop() {
    // Ends the connection at once, with no QUIT and no wait for the server.
    m_ignore = TRUE;
    Finish();
}

void CPop3Connection::Finish() {
    // Several paths lead here (linger timer, server's close, Drop). The flag lets the deletion be
    // posted only once.
    if (m_finished)
        return;
    m_finished = TRUE;
    if (m_lingerTimer)
        GetEventLoop()->KillTimer(m_lingerTimer);
    m_lingerTimer = 0;
    if (m_watchTimer)
        GetEventLoop()->KillTimer(m_watchTimer);
    m_watchTimer = 0;
    Close();
    // Often reached from this object's own handlers, so the object must live until they have
    // returned; the deletion is left to the event loop.
    GetEventLoop()->Post([this] { DeleteWhenIdle(this); });
}

void CPop3Connection::Watch() {
    // Setting the time anew keeps a stale value from counting as silence at the first check. The
    // timer is started only if none is running.
    m_lastHeard = GetTickCount();
    if (!m_watchTimer)
        m_watchTimer = GetEventLoop()->StartTimer(WatchInterval(), true, [this] { CheckWatch(); });
}

void CPop3Connection::CheckWatch() {
    // Only between handlers: one under way (or its blocking call) finishes first.
    if (m_ignore || m_closed || s_delivering || IsBlocking())
        return;
    // The stop is tested before the silence, because a stop ends the whole pass while silence only
    // ends this mailbox. The unsigned difference of tick counts stays right when the counter
    // wraps.
    if (Pop3TransferStopped())
        m_client->OnConnectionLost(this, CPop3Client::ConnectionLoss::stopped);
    else if (GetTickCount() - m_lastHeard >= (DWORD)g_sessionSilenceMs)
        m_client->OnConnectionLost(this, CPop3Client::ConnectionLoss::silent);
}

BOOL CPop3Connection::PumpMessages(UINT stopEvent) {
    // A blocking connect or send ends on the stop and after the silence bound too.
    DWORD start = GetTickCount();
    // A timer of its own is needed: during a connect the watch has not started, and CheckWatch
    // does nothing while a call blocks. It lives only as long as the pump below.
    int timer = GetEventLoop()->StartTimer(WatchInterval(), true, [this, start] {
        if (Pop3TransferStopped() || GetTickCount() - start >= (DWORD)g_sessionSilenceMs)
            CancelBlockingCall();
    });
    BOOL result = CSocket::PumpMessages(stopEvent);
    GetEventLoop()->KillTimer(timer);
    return result;
}

void CPop3Connection::SendLine(const CString& text) {
    if (m_closed)
        return;
    std::string line = text.str() + "\r\n";
    size_t done = 0;
    // One send may take only part of the line, so the loop continues from what was accepted. A
    // failed send gives up the rest, and the caller is not told.
    while (done < line.size()) {
        int n = CSocket::Send(line.data() + done, (int)(line.size() - done));
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

void CPop3Connection::Close() {
    // Both flags are set before the socket goes: m_closed stops reading and sending, and m_ignore
    // ends the loop in Deliver after the line being handled.
    m_closed = TRUE;
    m_ignore = TRUE;
    CSocket::Close();
}

void CPop3Connection::OnReceive(int /*error*/) {
    // Read and handed on a block at a time, so that what waits here stays within one block and
    // one unfinished line however fast the server sends.
    char buffer[64 * 1024];
    // At most 16 blocks of 64 KB, or 1 MB, are read in one call, so a fast server cannot hold the
    // event loop. When the server has closed, the limit is lifted, as the rest must be handed on
    // before the close is reported.
    for (int reads = 0; (reads < 16 || m_draining) && !m_closed; ++reads) {
        int n = CAsyncSocket::Receive(buffer, sizeof buffer);
        // A read of 0 is the server's orderly close, which is what a lingering connection was
        // waiting for.
        if (n == 0 && m_closing) {
            Finish();
            return;
        }
        if (n <= 0)
            break;
        m_lastHeard = GetTickCount();
        // Still read, so that the close behind the data can be reached, but not kept.
        if (m_ignore)
            continue;
        m_partial.append(buffer, (size_t)n);
        Deliver();
        if (n < (int)sizeof buffer)
            break;
    }
}

void CPop3Connection::Deliver() {
    // Counted by an object, so that the count falls again however the function is left.
    struct Depth {
        Depth() { ++s_delivering; }
        ~Depth() { --s_delivering; }
    } depth;
    size_t start = 0;
    BOOL tooLong = FALSE;
    // Lines are handed on one by one; a handler may end this connection on the way.
    while (!m_ignore) {
        size_t lf = m_partial.find('\n', start);
        if (lf == std::string::npos) {
            // The unfinished rest is measured too; otherwise a server that sends no line end could
            // make the buffer grow without bound.
            tooLong = m_partial.size() - start > (size_t)s_maxLineLength;
            break;
        }
        if (lf - start > (size_t)s_maxLineLength) {
            tooLong = TRUE;
            break;
        }
        // A CR is cut only if present: "abc\r\n" and "abc\n" both give "abc". The test lf > start
        // keeps an empty line from looking at the character before it.
        size_t end = lf > start && m_partial[lf - 1] == '\r' ? lf - 1 : lf;
        CString line(m_partial.data() + start, (int)(end - start));
        start = lf + 1;
        // 2001 stands for +OK, 2002 for -ERR and 2000 for anything else. A line of mail text that
        // happens to begin with "+OK" gets 2001 as well, which does no harm because the states
        // that read text do not look at the code.
        int code = 2000;
        if (line.GetLength() >= 3 && memcmp(line.c_str(), "+OK", 3) == 0)
            code = 2001;
        else if (line.GetLength() >= 4 && memcmp(line.c_str(), "-ERR", 4) == 0)
            code = 2002;
        m_client->OnReply(line, 1, code, 1);
    }
    // If a handler has already ended the connection, an overlong rest no longer matters.
    // OnConnectionLost drops the connection in all its branches, so m_ignore is set afterwards and
    // the erase below is not reached with a stale start.
    if (tooLong && !m_ignore) {
        m_partial.clear();
        m_client->OnConnectionLost(this, CPop3Client::ConnectionLoss::lineWithoutEnd);
    }
    // The swap gives the memory back, where clear would keep it. For a live connection the handled
    // lines are removed in one move rather than one move per line.
    if (m_ignore)
        std::string().swap(m_partial);
    else
        m_partial.erase(0, start);
}

void CPop3Connection::OnClose(int /*error*/) {
    if (m_closed)
        return;
    if (m_closing) {
        Finish();
        return;
    }
    // What the server sent before its close is handed on first.
    m_draining = TRUE;
    OnReceive(0);
    m_draining = FALSE;
    // Set before the report, because OnConnectionClosed retires this connection and Linger then
    // finishes it at once instead of waiting for a close that has already come.
    m_peerClosed = TRUE;
    if (!m_closed)
        m_client->OnConnectionClosed(this);
}

// --- Passes and mailboxes

void CPop3Client::CountMailboxes() {
    // Counts the work ahead: occupied flats with a lit lamp, and among their accounts those the
    // document maps. m_flatsToFetch is only added to here, so Reset must have zeroed it.
    m_externalAccounts = 0;
    for (UserSlot& flat : m_pDoc->m_flats) {
        if (!flat.IsOccupied() || !flat.m_lamp)
            continue;
        flat.OpenWorkingFolder(kFolderCabinet);
        ++m_flatsToFetch;
        for (const ExternalAccount& account : flat.m_accounts)
            if (m_pDoc->IsMappedAddress(account))
                ++m_externalAccounts;
    }
}

void CPop3Client::Reset() {
    // A full drawer is reported once for the whole download.
    CHuxFolder::BeginFullNotice();
    // The counters are cleared before CountMailboxes adds to them. Mode 0 and m_externalPass 0
    // select the service pass.
    m_currentFlat = m_flatsDone = m_flatsToFetch = 0;
    m_accountOrdinal = m_activeAccounts = m_accountIndex = 0;
    m_mode = 0;
    CountMailboxes();
    m_externalPass = 0;
}

void CPop3Client::Start() {
    // Switches to the external pass, beginning again at flat 0. NextAccount calls it when the
    // service pass is over and then examines flat 0 itself before moving on.
    m_flatsDone = 0;
    m_currentFlat = 0;
    m_externalPass = 1;
    m_mode = 1;
}

void CPop3Client::NextAccount(BOOL first) {
    // Starts the next mailbox or ends the pass. It returns once a mailbox is under way, whose
    // replies later lead back here; accounts that fail at once and flats without accounts are
    // passed over inside the loop. With first TRUE the current flat is itself a candidate,
    // otherwise the search begins behind it.
    BOOL accountsJustSetUp = FALSE;
    for (;;) {
        // A stopped transfer connects to no further server.
        if (m_externalPass && Pop3TransferStopped()) {
            EndExternalPass();
            return;
        }
        // Step 1: the next account of the current flat.
        if (m_externalPass) {
            while (m_accountOrdinal < m_activeAccounts) {
                // The first account of a flat keeps ordinal 0. With two active accounts the calls
                // give ordinals 0, 1 and then 2, where no account is found and the next flat
                // follows.
                if (!accountsJustSetUp)
                    ++m_accountOrdinal;
                accountsJustSetUp = FALSE;
                UserSlot& flat = m_pDoc->m_flats[m_currentFlat];
                // m_accountIndex runs over the whole account list and skips unmapped entries,
                // while m_accountOrdinal counts only the active ones.
                int next = m_accountIndex + 1;
                while (next < (int)flat.m_accounts.size() &&
                       !m_pDoc->IsMappedAddress(flat.m_accounts[(size_t)next]))
                    ++next;
                if (next >= (int)flat.m_accounts.size())
                    break;
                m_accountIndex = next;
                ExternalAccount& account = flat.m_accounts[(size_t)next];
                // The drawer must be resolved first, as the next line opens the working folder by
                // it.
                account.ResolveDrawer(flat.m_drawerNames, flat.m_drawerNames.GetSize());
                flat.OpenWorkingFolder((int)account.m_drawer);
                CString s;
                s.Format("User %d extmail %d/%d real: %d/%d\r\n", m_currentFlat, m_accountOrdinal,
                         m_activeAccounts, m_accountIndex, (int)flat.m_accounts.size());
                PopLog(s);
                // Set before the connect, so that the server's greeting meets the state that
                // expects it.
                m_pop3State = 201;
                int r = Connect(m_pDoc->MapAddress(account));
                // 1 means connected and 2 that a host lookup is running; both continue by events.
                // On 0 the loop tries the flat's next account.
                if (r) {
                    SetSessionState(m_pDoc, 200);
                    return;
                }
            }
        }
        // Step 2: the next flat whose lamp is lit.
        if (!first)
            ++m_currentFlat;
        first = FALSE;
        while (m_currentFlat < 5 &&
               !(m_pDoc->m_flats[m_currentFlat].IsOccupied() && m_pDoc->m_flats[m_currentFlat].m_lamp))
            ++m_currentFlat;
        if (m_currentFlat < 5) {
            // Step 3.
            UserSlot& flat = m_pDoc->m_flats[m_currentFlat];
            m_pDoc->m_currentFlat = &flat;
            m_pDoc->UpdateAllViews(nullptr, GetProgressHint());
            // In the service pass the flat is requested by its user id over the link, and the
            // answers arrive in OnReply as session 0.
            if (!m_externalPass) {
                flat.OpenWorkingFolder(kFolderCabinet);
                CString line;
                line.Format("POP3 [%lu]", (unsigned long)flat.m_userId);
                if (Pop3Hooks().serviceLink)
                    Pop3Hooks().serviceLink->SendLine(line);
                SetSessionState(m_pDoc, 200);
                m_pop3State = 201;
                return;
            }
            // -1 makes the search in step 1 begin at index 0.
            m_accountIndex = -1;
            m_accountOrdinal = 0;
            m_activeAccounts = 0;
            for (const ExternalAccount& account : flat.m_accounts)
                if (m_pDoc->IsMappedAddress(account))
                    ++m_activeAccounts;
            accountsJustSetUp = TRUE;
            continue;
        }
        // Step 4: the pass is over.
        if (!m_externalPass) {
            // Must go out before Start changes m_mode, since SendCommand picks the service link
            // only in mode 0.
            SendCommand("QUIT");
            if (CServiceLink* link = Pop3Hooks().serviceLink) {
                link->SendLine("EXIT");
                link->Abort();
            }
            SetSessionState(m_pDoc, 0);
            m_pop3State = 0;
            Start();
            // Start has set the flat back to 0, and that flat must not be skipped.
            first = TRUE;
            continue;
        }
        EndExternalPass();
        return;
    }
}

void CPop3Client::EndExternalPass() {
    m_pop3State = 0;
    m_externalAccounts = 0; // nothing is left for own connections
    SetSessionState(m_pDoc, 0);
    if (Pop3Hooks().endTransfer)
        Pop3Hooks().endTransfer(*m_pDoc);
}

void CPop3Client::FinishMailbox() {
    // In the external pass a flat counts as done only with its last account: with two accounts,
    // ordinal 0 gives 1 >= 2, which fails, and ordinal 1 gives 2 >= 2. In the service pass a flat
    // has one mailbox.
    if (m_accountOrdinal + 1 >= m_activeAccounts || !m_externalPass) {
        ++m_flatsDone;
        m_listedBytes = m_receivedBytes = 0;
    }
    // Mails of a batch that did not end are not stored: their messages stay on the server.
    while (!m_pendingMails.IsEmpty())
        delete m_pendingMails.RemoveHead();
    m_pendingNumbers.RemoveAll();
    m_lines.RemoveAll();
    if (m_connection) {
        CPop3Connection* c = m_connection;
        // Detached before anything is sent: a close that arrives meanwhile is then taken as that
        // of an old connection and does not start the next mailbox a second time.
        m_connection = nullptr;
        // Set when QUIT has gone out already or when the server closed first, so QUIT is not sent
        // again.
        if (!c->m_quitSent) {
            c->Abort();
            c->SendLine("QUIT");
        }
        Retire(c);
    }
}

int CPop3Client::Connect(const CString& host) {
    // Takes "host" or "host:port", with 110 as the default port. Returns 0 when no connection can
    // be made, 1 when connected and 2 when the name is being looked up, in which case
    // Pop3HostResolved continues.
    m_host = host;
    m_port = 110;
    int colon = host.Find(':');
    if (colon >= 0) {
        CString digits = host.Mid(colon + 1);
        m_host = host.Left(colon);
        m_port = 0;
        // Five digits at most keep atoi far from overflow. "host:" and "host:70000" are both
        // refused with 0.
        BOOL numeric = !digits.IsEmpty() && digits.GetLength() <= 5;
        for (int i = 0; i < digits.GetLength(); ++i)
            if (digits[i] < '0' || digits[i] > '9')
                numeric = FALSE;
        if (numeric)
            m_port = atoi(digits);
        if (m_port <= 0 || m_port > 65535) {
            m_port = 0;
            return 0;
        }
    }
    CString s;
    s.Format("Connection dest: %s / %d\r\n", (const char*)m_host, m_port);
    PopLog(s);
    if (CHuxDoc::IsDottedIPv4(m_host)) {
        // In network order, as a resolved address comes.
        DWORD address = 0;
        const char* p = m_host;
        for (int i = 0; i < 4; ++i) {
            address |= (DWORD)atoi(p) << (8 * i);
            while (*p && *p != '.')
                ++p;
            if (*p)
                ++p;
        }
        return ConnectAddress(address, FALSE);
    }
    // The number is kept so that the answer to an earlier lookup can be told apart and ignored.
    m_lookupRequest = StartHostLookup(m_host);
    return 2;
}

int CPop3Client::ConnectAddress(DWORD address, BOOL lookupFailed) {
    // A failed lookup comes through here too, so that it shows the same text as a failed connect.
    if (lookupFailed) {
        ShowText(StrWith(1243, m_host));
        return 0;
    }
    // A connection left from the mailbox before never outlives the next one's start.
    if (m_connection) {
        Retire(m_connection);
        m_connection = nullptr;
    }
    auto* c = new CPop3Connection(this);
    if (!c->Create()) {
        CString s;
        s.Format("Socket creation failed due to error %d\r\n", CAsyncSocket::GetLastError());
        PopLog(s);
        ShowText(StrWith(1242, m_host));
        delete c;
        return 0;
    }
    c->m_nTimeOut = 1000;
    PopLog("POP IP: " + m_host + "\r\n");
    CString dotted;
    dotted.Format("%lu.%lu.%lu.%lu", (unsigned long)(address & 0xFF), (unsigned long)((address >> 8) & 0xFF),
                  (unsigned long)((address >> 16) & 0xFF), (unsigned long)(address >> 24));
    DWORD startTime = GetTickCount();
    // Tries up to three times, and not again once 10 seconds have passed. The time is checked only
    // after a failure, so it does not cut short an attempt that is running.
    for (int attempt = 1;; ++attempt) {
        if (c->CSocket::Connect(dotted, (UINT)m_port))
            break;
        CString s;
        s.Format("Connect failed: %d\r\n", CAsyncSocket::GetLastError());
        PopLog(s);
        // A stop ends the attempts without an error text; NextAccount then sees the stop and
        // closes the pass.
        if (Pop3TransferStopped()) {
            delete c;
            return 0;
        }
        if (attempt >= 3 || GetTickCount() - startTime > 10000) {
            ShowText(StrWith(1243, m_host));
            delete c;
            return 0;
        }
        // A failed connect leaves the socket unusable: the next attempt takes a fresh one.
        delete c;
        c = new CPop3Connection(this);
        if (!c->Create()) {
            ShowText(StrWith(1242, m_host));
            delete c;
            return 0;
        }
        c->m_nTimeOut = 1000;
    }
    // Only a connected socket becomes m_connection, and only then does the silence watch begin.
    // Until that point c belongs to this function, which deletes it on each failure.
    m_lines.RemoveAll();
    m_connection = c;
    c->Watch();
    return 1;
}

void CPop3Client::OnConnectionClosed(CPop3Connection* connection) {
    // A connection already replaced or retired must not advance the current mailbox.
    if (connection != m_connection) {
        PopLog("Late close of an old POP3 connection ignored\r\n");
        return;
    }
    PopLog("POP3 connection closed by the server\r\n");
    // The server is gone, so FinishMailbox shall send it no QUIT.
    m_connection->m_quitSent = TRUE;
    FinishMailbox();
    NextAccount(FALSE);
}

void CPop3Client::OnConnectionLost(CPop3Connection* connection, ConnectionLoss cause) {
    if (connection != m_connection) {
        connection->Drop();
        return;
    }
    // A server that misbehaves gets no QUIT: the connection goes at once, and the messages of
    // the batch under way stay on the server.
    m_connection = nullptr;
    connection->Drop();
    // A stop ends the pass, while silence or an endless line costs only this mailbox and the next
    // account follows.
    if (cause == ConnectionLoss::stopped) {
        PopLog("POP3 download stopped\r\n");
        FinishMailbox();
        EndExternalPass();
        return;
    }
    PopLog(cause == ConnectionLoss::silent ? "ERROR: no answer from the POP3 server\r\n"
                                           : "ERROR: line without end from the POP3 server\r\n");
    ShowText(StrWith(1244, MailboxName(*this)));
    FinishMailbox();
    NextAccount(FALSE);
}

void CPop3Client::SendCommand(const CString& text) {
    // Over the service link the command is marked with "P:", the same mark OnReply takes off
    // relayed lines. In the other mode a missing connection means that nothing is sent.
    if (m_mode == 0) {
        if (Pop3Hooks().serviceLink)
            Pop3Hooks().serviceLink->SendLine("P:" + text);
    } else if (m_connection) {
        m_connection->SendLine(text);
    }
}

void CPop3Client::SetBuffering(BOOL on) {
    // Only the service link buffers; on an own connection this does nothing and the commands go
    // out one by one.
    if (m_mode == 0 && Pop3Hooks().serviceLink)
        Pop3Hooks().serviceLink->SetBuffering(on);
}

int CPop3Client::GetProgressHint() const {
    // With nothing to fetch the progress is complete.
    if (m_flatsToFetch == 0)
        return 3000;
    LONGLONG a = std::max(m_activeAccounts, 1);
    LONGLONG part = 0;
    // At least 1 once the listing holds bytes, so that a start is visible, and at most 1000, since
    // the text received may exceed the sizes the server listed.
    if (m_listedBytes)
        part = std::max<LONGLONG>(std::min<LONGLONG>(PerMille(m_receivedBytes, m_listedBytes), 1000), 1);
    // Worked for one flat of two done and the second, with a single account, half received: (1 *
    // 1000 + 500) / 1 / 2 = 750, so the hint is 2750. The result is capped at 3000.
    LONGLONG hint = 2000 + (((LONGLONG)m_flatsDone * 1000 + part) / a) / m_flatsToFetch +
                    (((LONGLONG)m_accountOrdinal * 1000) / a) / m_flatsToFetch;
    return (int)std::min<LONGLONG>(hint, 3000);
}

// --- Batches

void CPop3Client::GetNextLetter() {
    CString s;
    s.Format("GetNextLetter(): msg_num: %d msg_num_read: %d first_get: %d last_get: %d\n", m_messageCount,
             m_nextMessage, m_firstRequested, m_lastRequested);
    PopLog(s);
    m_lastCommandTime = GetTickCount();
    // m_nextMessage is the message being read and m_lastRequested the highest one asked for. While
    // the batch has messages left, this only steps to the next: a skipped one brings no reply, so
    // the machine runs on at once, while a requested one waits for its +OK in state 225.
    if (m_nextMessage < m_lastRequested) {
        // Read before the increment: the flags count from 0 and the messages from 1, so this is
        // the flag of the message about to be taken.
        BOOL skipped = m_skipFlags[m_nextMessage] != 0;
        ++m_nextMessage;
        if (skipped) {
            m_pop3State = 239;
            m_redispatch = 1;
        } else {
            m_pop3State = 225;
        }
        return;
    }
    SetBuffering(TRUE);
    // Requests a new batch without waiting between the commands. With three messages of which the
    // second is skipped, RETR 1 and RETR 3 go out, m_firstRequested is 1 and m_lastRequested 3.
    // The skipped number stays inside the range, so DelNextLetter deletes it too.
    m_lastRequested = m_nextMessage;
    m_firstRequested = m_nextMessage + 1;
    int requested = 0, firstNumber = 0;
    LONGLONG batchBytes = 0;
    while (m_lastRequested < m_messageCount) {
        if (m_skipFlags[m_lastRequested]) {
            ++m_lastRequested;
            continue;
        }
        ++m_lastRequested;
        CString cmd;
        cmd.Format("RETR %d", m_lastRequested);
        SendCommand(cmd);
        if (!firstNumber)
            firstNumber = m_lastRequested;
        m_bytesRequested += m_messageSizes[m_lastRequested - 1];
        batchBytes += m_messageSizes[m_lastRequested - 1];
        ++requested;
        if (batchBytes > kBatchBytes || requested >= kBatchMessages)
            break;
    }
    SetBuffering(FALSE);
    // The messages left are all skipped. No reply will come, so the machine steps through them by
    // itself until DelNextLetter sees the end of the range and deletes them.
    if (!requested) {
        ++m_nextMessage;
        m_pop3State = 239;
        m_redispatch = 1;
        return;
    }
    // Skipped messages at the front are passed over, because the first reply belongs to the first
    // RETR.
    m_nextMessage = firstNumber;
    m_pop3State = 225;
}

void CPop3Client::DelNextLetter() {
    CString s;
    s.Format("DelNextLetter(): msg_num: %d msg_num_read: %d first_get: %d last_get: %d\n", m_messageCount,
             m_nextMessage, m_firstRequested, m_lastRequested);
    PopLog(s);
    // Deleting waits until the whole batch has been read; until then control goes back to
    // fetching.
    if (m_nextMessage < m_lastRequested) {
        m_pop3State = 236;
        m_redispatch = 1;
        return;
    }
    // The batch is complete: its mails go to the folder file first, and only the messages
    // whose mails are stored (or that a rule dropped) are deleted at the server.
    DWORD start = GetTickCount();
    UserSlot& flat = m_pDoc->m_flats[m_currentFlat];
    CHuxFolder* folder = flat.m_workingFolder;
    std::vector<MailRecord*> mails;
    std::vector<int> numbers;
    while (!m_pendingMails.IsEmpty()) {
        mails.push_back(m_pendingMails.RemoveHead());
        // Numbers and mails are queued in pairs, so taking both from the head keeps them together.
        // 0 matches no message, as numbering starts at 1.
        numbers.push_back(m_pendingNumbers.IsEmpty() ? 0 : m_pendingNumbers.RemoveHead());
    }
    // One append for the batch: a single flush instead of one a mail.
    std::vector<BOOL> written(mails.size(), FALSE);
    int stored =
        folder && !mails.empty() ? folder->WriteMails(mails.data(), (int)mails.size(), written.data()) : 0;
    for (size_t k = 0; k < mails.size(); ++k) {
        // Only a mail that is written joins the folder. For one that is not, its number is taken
        // out of m_deletable, so no DELE goes out for it.
        if (written[k]) {
            folder->AddMail(mails[k]);
            continue;
        }
        PopLog("Error: mail not saved, kept on the server\r\n");
        delete mails[k];
        for (int i = 0; i < m_deletable.GetSize(); ++i)
            if ((int)m_deletable[i] == numbers[k])
                m_deletable.RemoveAt(i--);
    }
    s.Format("Adding %d pending letters: %ld ms\n", stored, (long)(GetTickCount() - start));
    PopLog(s);
    SetBuffering(TRUE);
    int sent = 0;
    for (int n = m_firstRequested; n <= m_lastRequested; ++n) {
        // Deleted are the messages a rule skipped by their headers and those noted in m_deletable,
        // which were stored or dropped by a rule after fetching.
        BOOL ok = m_skipFlags[n - 1] != 0;
        for (int i = 0; !ok && i < m_deletable.GetSize(); ++i)
            ok = (int)m_deletable[i] == n;
        if (!ok)
            continue;
        CString cmd;
        cmd.Format("DELE %d", n);
        SendCommand(cmd);
        ++sent;
    }
    SetBuffering(FALSE);
    m_deletable.RemoveAll();
    // Preset so that the count reaches m_lastRequested after exactly the replies due: for messages
    // 11 to 20 with 8 DELEs sent it starts at 12, and the eighth reply makes it 20.
    m_deleReplies = m_lastRequested - sent;
    m_lastCommandTime = GetTickCount();
    // Without a DELE no reply would come to move the machine on, so it is run again at once.
    if (sent) {
        m_pop3State = 231;
    } else {
        m_pop3State = 236;
        m_redispatch = 1;
    }
}

// --- Replies

int CPop3Client::OnReply(const CString& line, int kind, int code, int session) {
    if (m_mode != session) {
        PopLog("p_mode!=session!!!\r\n");
        m_mode = session;
    }
    // A long download from an own mailbox keeps the service session alive.
    if (session == 1 && ++m_ownLinesSincePing > kLinesPerPing) {
        m_ownLinesSincePing = 0;
        if (Pop3Hooks().serviceLink)
            Pop3Hooks().serviceLink->SendLine("PING");
    }
    if (code == 299)
        return 0;
    UserSlot& flat = m_pDoc->m_flats[m_currentFlat];
    const CString name = MailboxName(*this);
    // Relayed lines carry "P:" in front; the mail's own text follows it.
    CString text = kind == 1 && session == 0 && line.GetLength() >= 2 && line[0] == 'P' && line[1] == ':'
                       ? line.Mid(2)
                       : line;
    auto unstuffed = [&]() -> std::string_view {
        // POP3 doubles a dot at the start of a text line, so "..x" stands for ".x". A lone "."
        // ends the text and is tested before this is used. The view points into text and is valid
        // only as long as that is.
        std::string_view v = text.view();
        if (v.size() > 1 && v[0] == '.')
            v.remove_prefix(1);
        return v;
    };
    auto isEnd = [&]() { return text == "."; };
    auto resetStats = [&]() {
        m_messageCount = m_nextMessage = m_deleReplies = m_lastRequested = m_firstRequested = 0;
        m_bytesRequested = 0;
        m_mailboxStartTime = GetTickCount();
        m_deletedByRule = 0;
    };
    auto progress = [&]() { m_pDoc->UpdateAllViews(nullptr, GetProgressHint()); };
    BOOL handled = FALSE, finished = FALSE;
    // One line may pass through several states. A state that needs no further input sets
    // m_redispatch, and the next one runs in the same call. handled records that the line was
    // expected, finished that the mailbox is over.
    do {
        m_redispatch = 0;
        switch (m_pop3State) {
        case 201:
            if (code == 2001) {
                handled = TRUE;
                // Only an own connection logs in with USER and PASS from here; in the service
                // session the states just follow the replies.
                if (session == 1)
                    SendCommand("USER " + flat.m_accounts[(size_t)m_accountIndex].m_userName);
                m_pop3State = 202;
            } else if (code == 404 && kind != 1) {
                handled = TRUE;
                CString s;
                s.Format("Unknown User: %s/%lu\r\n", (const char*)flat.m_userName,
                         (unsigned long)flat.m_userId);
                PopLog(s);
                finished = TRUE;
            }
            break;
        case 202:
            if (code == 2001) {
                handled = TRUE;
                if (session == 1) {
                    // The suppressor's scope covers exactly the sending of the password.
                    CLogSuppressor quiet;
                    SendCommand("PASS " + flat.m_accounts[(size_t)m_accountIndex].GetPassword());
                }
                m_pop3State = 210;
            } else if (code == 2002) {
                handled = TRUE;
                ShowText(StrWith(1245, name));
                finished = TRUE;
            }
            break;
        case 210:
            if (code == 2001) {
                handled = TRUE;
                SendCommand("LIST");
                // Both arrays are allocated once with the same capacity, kept for later mailboxes
                // and grown together in state 212, since one index serves both.
                if (!m_messageSizes) {
                    m_sizesCapacity = 100;
                    m_messageSizes = new LONGLONG[100]();
                    m_skipFlags = new int[100]();
                }
                m_pop3State = 211;
            } else if (code == 2002) {
                handled = TRUE;
                resetStats();
                if (session == 0 && Pop3Hooks().serviceLink)
                    Pop3Hooks().serviceLink->SendLine("ERROR mailbox locked: " + flat.m_mailAddress);
                progress();
                ShowText(StrWith(1244, name));
                finished = TRUE;
            }
            break;
        case 211:
            if (code == 2001) {
                handled = TRUE;
                resetStats();
                m_listedBytes = m_receivedBytes = m_bytesSinceProgress = 0;
                m_pop3State = 212;
            } else if (code == 2002) {
                handled = TRUE;
                resetStats();
                progress();
                ShowText(LoadResourceString(1156) + name + LoadResourceString(1154));
                finished = TRUE;
            }
            break;
        case 212:
            if (kind != 1)
                break;
            handled = TRUE;
            if (isEnd()) {
                if (m_messageCount) {
                    CString s;
                    s.Format("%d", m_messageCount);
                    ShowText(s + LoadResourceString(1155) + name + LoadResourceString(1154));
                    m_pop3State = 235;
                    m_redispatch = 1;
                } else {
                    resetStats();
                    progress();
                    ShowText(LoadResourceString(1156) + name + LoadResourceString(1154));
                    finished = TRUE;
                }
            } else {
                // The number in a line such as "3 1200" is skipped: sizes are stored in order of
                // arrival, so entry i belongs to message i + 1.
                const char* p = text.c_str();
                while (*p >= '0' && *p <= '9')
                    ++p;
                while (*p == ' ' || *p == '\t')
                    ++p;
                LONGLONG size = 0;
                // The sum of all sizes must stay within 64 bits too, and the bound on the count
                // keeps the doubled capacity within an int.
                if (!ParseSize(p, size) || size > LLONG_MAX - m_listedBytes ||
                    m_messageCount >= INT_MAX / 2) {
                    handled = FALSE; // reported as an unexpected line
                    break;
                }
                m_listedBytes += size;
                if (m_messageCount >= m_sizesCapacity) {
                    int cap = m_sizesCapacity * 2;
                    LONGLONG* sizes = new LONGLONG[(size_t)cap]();
                    int* skips = new int[(size_t)cap]();
                    // Only the filled part is copied; the rest of the new arrays is already zero.
                    std::copy(m_messageSizes, m_messageSizes + m_messageCount, sizes);
                    std::copy(m_skipFlags, m_skipFlags + m_messageCount, skips);
                    delete[] m_messageSizes;
                    delete[] m_skipFlags;
                    m_messageSizes = sizes;
                    m_skipFlags = skips;
                    m_sizesCapacity = cap;
                }
                m_messageSizes[m_messageCount] = size;
                m_skipFlags[m_messageCount] = 0;
                ++m_messageCount;
            }
            break;
        case 235: {
            CString flags;
            for (int i = 0; i < m_messageCount; ++i)
                flags += (char)('0' + m_skipFlags[i]);
            PopLog(flags + "\n");
            // Without server rules the header check is left out and fetching starts directly.
            m_pop3State = flat.m_filters && flat.m_filters->HasServerRules() ? 238 : 236;
            m_redispatch = 1;
            break;
        }
        case 238: {
            SetBuffering(TRUE);
            int firstBig = -1;
            for (int i = 0; i < m_messageCount; ++i) {
                // All TOP commands go out before the first reply is read. The replies come in the
                // same order, so state 234 must step through the messages with this same size
                // test; otherwise headers would be matched to the wrong message.
                if (m_messageSizes[i] < kTopThreshold)
                    continue;
                CString cmd;
                cmd.Format("TOP %d %d", i + 1, 0);
                SendCommand(cmd);
                if (firstBig < 0)
                    firstBig = i;
            }
            SetBuffering(FALSE);
            if (firstBig < 0) {
                m_pop3State = 236;
                m_redispatch = 1;
            } else {
                m_headerCheckIndex = firstBig;
                m_pop3State = 233;
            }
            break;
        }
        case 233:
            if (code == 2001) {
                handled = TRUE;
                m_lines.RemoveAll();
                m_currentMessageBytes = 0;
                m_pop3State = 234;
            }
            break;
        case 234:
            if (kind != 1)
                break;
            handled = TRUE;
            if (isEnd()) {
                MailRecord* mail = ParseMail(TRUE, nullptr);
                // The size listed by the server is passed along because only the headers are here;
                // it is clamped to fit the parameter's type.
                if (mail && flat.m_filters &&
                    flat.m_filters->FindMatch(
                        *mail, TRUE,
                        (LONG)std::min<LONGLONG>(m_messageSizes[m_headerCheckIndex], INT32_MAX))) {
                    // The message is then never fetched, and DelNextLetter deletes it with the
                    // batch whose range holds it.
                    m_skipFlags[m_headerCheckIndex] = 1;
                    ++m_deletedByRule;
                }
                delete mail;
                int next = m_headerCheckIndex + 1;
                while (next < m_messageCount && m_messageSizes[next] < kTopThreshold)
                    ++next;
                if (next >= m_messageCount) {
                    m_pop3State = 236;
                    m_redispatch = 1;
                } else {
                    m_headerCheckIndex = next;
                    m_pop3State = 233;
                }
            } else {
                m_lines.Add(unstuffed());
            }
            break;
        case 236:
            // Both loops come back here: after each message read and after each batch deleted. The
            // mailbox ends when the last message has been passed.
            if (m_nextMessage >= m_messageCount) {
                if (m_deletedByRule > 0) {
                    CString s;
                    s.Format(LoadResourceString(57871), m_deletedByRule);
                    ShowText(s);
                }
                // The added millisecond keeps the divisor of the rate above zero.
                LONGLONG elapsed = (LONGLONG)(GetTickCount() - m_mailboxStartTime) + 1;
                CString s;
                s.Format("Downloaded %d letters (%lld bytes) in %lld ms, %lld byte/s\n",
                         m_messageCount - m_deletedByRule, (long long)m_bytesRequested, (long long)elapsed,
                         (long long)PerMille(m_bytesRequested, elapsed));
                PopLog(s);
                progress();
                if (session == 1 && m_connection) {
                    m_connection->Abort();
                    m_connection->SendLine("QUIT");
                    // Keeps FinishMailbox from sending a second QUIT.
                    m_connection->m_quitSent = TRUE;
                }
                finished = TRUE;
            } else {
                m_pop3State = 237;
                m_redispatch = 1;
            }
            break;
        case 237:
            GetNextLetter();
            break;
        case 225:
            if (code == 2001) {
                handled = TRUE;
                m_lines.RemoveAll();
                m_currentMessageBytes = 0;
                // Room for the announced size at once: a large mail then costs about its size,
                // not the list's doublings.
                if (m_nextMessage >= 1 && m_nextMessage <= m_messageCount) {
                    // The second figure below is an estimate of one line per 32 bytes: 64000
                    // announced bytes reserve room for 2000 lines.
                    LONGLONG announced = std::min(m_messageSizes[m_nextMessage - 1], kMaxReservedBytes);
                    try {
                        m_lines.Reserve((size_t)announced, (size_t)(announced / 32));
                    } catch (const std::bad_alloc&) {
                        // It grows as it arrives instead.
                    }
                }
                m_pop3State = 226;
            }
            break;
        case 226:
            if (kind != 1)
                break;
            handled = TRUE;
            if (isEnd()) {
                DWORD now = GetTickCount();
                LONGLONG ms = (LONGLONG)(now - m_lastCommandTime) + 1;
                CString s;
                s.Format("RETR response: %lld ms %lld byte/s size: %lld\n", (long long)ms,
                         (long long)PerMille(m_currentMessageBytes, ms), (long long)m_currentMessageBytes);
                PopLog(s);
                m_lastCommandTime = now;
                MailRecord* mail = ParseMail(TRUE, nullptr);
                m_lines = CMailLines();     // a large mail's room goes with it
                int number = m_nextMessage; // the 1-based number of the message just read
                // Not entered in m_deletable, so the message remains on the server.
                if (!mail) {
                    PopLog("Error: mail not parsed, kept on the server\r\n");
                } else if (flat.m_filters && flat.m_filters->FindMatch(*mail, TRUE)) {
                    delete mail;
                    ++m_deletedByRule;
                    m_deletable.Add((DWORD)number);
                } else if (!flat.m_workingFolder) {
                    // Nothing to store it in: it stays on the server, and the batch reads on.
                    PopLog("Error: mail not saved, kept on the server\r\n");
                    delete mail;
                } else {
                    mail->m_state |= MailState::kBodyLoaded;
                    mail->m_flags |= MailFlags::kUnfiltered;
                    // The mail and its number must be queued together, as DelNextLetter pairs them
                    // by position. The entry in m_deletable is withdrawn there if writing fails.
                    m_pendingMails.AddTail(mail);
                    m_pendingNumbers.AddTail(number);
                    m_deletable.Add((DWORD)number);
                }
                s.Format("RETR internal processing: %d ms\n", (int)(GetTickCount() - now));
                PopLog(s);
                m_pop3State = 239;
                m_redispatch = 1;
            } else {
                // Two more for the line end already cut off. The doubled dot is counted as well,
                // so this follows the bytes sent, like the listed sizes.
                int bytes = text.GetLength() + 2;
                if (m_currentMessageBytes + bytes > kMaxMailBytes) {
                    // Beyond what a mail can hold: the mailbox ends, the message stays.
                    PopLog("ERROR: mail too large, kept on the server\r\n");
                    ShowText(StrWith(1244, name));
                    finished = TRUE;
                    break;
                }
                std::string_view v = unstuffed();
                m_lines.Add(v);
                m_currentMessageBytes += bytes;
                m_receivedBytes += bytes;
                m_bytesSinceProgress += bytes;
                if (m_bytesSinceProgress > kProgressBytes) {
                    progress();
                    m_bytesSinceProgress = 0;
                }
            }
            break;
        case 239:
            DelNextLetter();
            break;
        case 231: {
            handled = TRUE;
            CString s;
            s.Format("DELE response: %d ms\n", (int)(GetTickCount() - m_lastCommandTime));
            PopLog(s);
            // A refused DELE is only logged and still counted, as the machine would otherwise wait
            // for a reply that never comes.
            if (code != 2001)
                PopLog("Error: cannot DELE mail\r\n");
            if (++m_deleReplies >= m_lastRequested) {
                m_pop3State = 236;
                m_redispatch = 1;
            }
            break;
        }
        }
    } while (m_redispatch && !finished);
    // A line of the mailbox dialogue that fits no state, such as -ERR to a RETR, ends the mailbox;
    // mails still pending are dropped and stay on the server. Lines of another kind are merely
    // reported to the caller by the result 1.
    if (!handled && !finished && kind == 1) {
        ShowText(StrWith(1247, text));
        FinishMailbox();
        NextAccount(FALSE);
        return 1;
    }
    if (finished) {
        FinishMailbox();
        NextAccount(FALSE);
    }
    return handled ? 0 : 1;
}

void Pop3HostResolved(CPop3Client& client, int request) {
    HostLookup& h = HostLookupRecord();
    // Both numbers must match: the client may have moved on to another host, and the shared record
    // may already belong to a newer request.
    if (request != client.m_lookupRequest || request != h.requestNumber)
        return;
    BOOL failed = h.result.GetSize() == 0;
    // Only the first address found is tried. A failed lookup also goes through ConnectAddress,
    // which shows the text and returns 0, so that the next account follows.
    if (!client.ConnectAddress(failed ? 0 : h.result[0], failed))
        client.NextAccount(FALSE);
}
