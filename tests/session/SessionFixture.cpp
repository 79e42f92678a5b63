/*
 * Sets up an application and document in a private folder, runs one client session over TLS
 * against the central server's double, and gathers what the client reports. The constructor and
 * destructor reset the process-wide hooks, while SetUp and TearDown rebuild the application,
 * settings and document, so a test can repeat them between cases. Run drives session slot 0 from
 * connecting to the end of the transfer. Tests then read the document, the log and the recorded
 * texts, boxes and hints.
 */
#include "SessionFixture.h"

#include "core/CProfileStore.h"
#include "core/HuxFolder.h"
#include "core/UserSlot.h"
#include "mailsec/IssuerList.h"
#include "platform/base/Resource.h"
#include "platform/base/SecretStore.h"
#include "platform/base/UserFolders.h"
#include "platform/net/EventLoop.h"
#include "res/ProgramResources.h"
#include "session/HostRequests.h"
#include "session/HuxSocket.h"
#include "session/OnlineTransfer.h"
#include "session/Pop3Session.h"
#include "session/SSLSocket.h"
#include "session/SessionFile.h"
#include "session/SessionPhases.h"
#include "session/TlsCredentials.h"

std::string Text(UINT id) {
    CString s;
    s.LoadString(id);
    return s.str();
}

static void ForgetSessionHooks() {
    CHuxDoc::s_hooks = CHuxDoc::Hooks{};
    g_sessionHooks = SessionHooks{};
    g_advertHooks = SessionAdvertHooks{};
    g_onlineHooks = OnlineHooks{};
    Pop3Hooks() = Pop3SessionHooks{};
    HostLookupRecord().transferScreen = nullptr;
    UserSlot::s_secProfileHooks = UserSlot::SecProfileHooks{};
    CHuxFolder::s_processSecureMessage = nullptr;
    FreeGlobalIssuerList();
}

SessionTest::SessionTest() {
    ForgetSessionHooks();
}

SessionTest::~SessionTest() {
    ForgetSessionHooks();
}

void SessionTest::SetUp() {
    SetResourceModules({&ProgramResources()});
    SetUserConfigFolder((m_dir.path + "/config").c_str());
    ForgetSecretKey();
    m_app = std::make_unique<CHuxApp>();
    m_app->m_programDir = CString(m_dir.path.c_str()) + "/";
    m_app->OpenLogFile();
    m_app->m_onlineTextSink = [this](const char* text) { m_online.push_back(text); };
    // Answering IDOK at once keeps a message box from waiting for a user; the text is kept for the
    // test to check.
    SetMessageBoxHandler([this](const CString& text, UINT, int) {
        m_boxes.push_back(text.str());
        return IDOK;
    });
    HuxProfile().Open((m_dir.path + "/hux.pro").c_str());
    InstallTestSettings(m_dir.path);
    CHuxSocket::ClearAbort();
    g_sessionSilenceMs = 10000;
    m_spy.test = this;
    m_online.clear();
    m_boxes.clear();
    m_hints.clear();
}

void SessionTest::TearDown() {
    if (m_doc) {
        // The spy belongs to the fixture and outlives the document, so it is detached before the
        // document goes.
        m_doc->RemoveView(&m_spy);
        for (CSessionFile*& f : m_doc->m_sessionFiles) {
            delete f;
            f = nullptr;
        }
        m_doc.reset();
    }
    // The handler captures this fixture, so it must not stay installed. It goes only after the
    // document, so that a box raised while that is destroyed is still recorded.
    SetMessageBoxHandler(nullptr);
    FreeTlsCredentials();
    m_app.reset();
    SetUserConfigFolder("");
    ForgetSecretKey();
}

CHuxDoc& SessionTest::Doc() {
    // Built on first use, so after TearDown the next call gives a new document with the spy
    // attached again.
    if (!m_doc) {
        m_doc = std::make_unique<CHuxDoc>();
        m_doc->AddView(&m_spy);
    }
    return *m_doc;
}

void SessionTest::Occupy(int i, DWORD userId, const char* name) {
    UserSlot& flat = Doc().m_flats[i];
    flat.m_userId = userId;
    flat.m_occupied = 1;
    flat.m_userName = name;
    flat.m_mailAddress = CString(name) + "@example.test";
}

bool SessionTest::Run(CentralDouble& server, int connectionType, int timeoutMs) {
    CHuxDoc& doc = Doc();
    auto* socket = new CSSLSocket(&doc, 0);
    socket->m_nTimeOut = 1000;
    EXPECT_TRUE(socket->Create());
    EXPECT_TRUE(socket->Connect("127.0.0.1", server.Port()));
    // The slot may still hold the file of an earlier Run on the same document; deleting null is
    // harmless.
    delete doc.m_sessionFiles[0];
    doc.m_sessionFiles[0] = new CSessionFile(socket);
    doc.m_sessionFileOpen[0] = TRUE;
    doc.m_sessionComplete = 0;
    doc.ResetLineBuffer(0);
    if (socket->StartTLS() != 1) {
        ADD_FAILURE() << "TLS did not start";
        return false;
    }
    doc.m_connectionType = (DWORD)connectionType;
    // The wait below ends when this value changes, so it is set before StartSession: a session
    // that ends inside that call is then seen at once.
    doc.m_transferState = 1;
    doc.StartSession();
    bool over = GetEventLoop()->RunUntil([&] { return doc.m_transferState != 1; }, timeoutMs);
    server.Wait();
    // The close of the server may still be on its way when the client ended first.
    GetEventLoop()->RunUntil([] { return false; }, 20);
    return over;
}

std::string SessionTest::Log() const {
    // Buffered log text must reach the disk before the file is read back by its path.
    m_app->m_logFile.Flush();
    return ReadWholeFile(m_dir.path + "/hux.log");
}

int SessionTest::HintCount(LPARAM hint) const {
    int n = 0;
    for (LPARAM h : m_hints)
        n += h == hint;
    return n;
}
