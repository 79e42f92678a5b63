// The window-bound half of the application object: the start-up sequence, the shut-down, the
// message filter and the members that need windows.
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "core/CProfileStore.h"
#include "platform/base/Resource.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/InstallSettings.h"
#include "core/ProfileKey.h"
#include "app/AppWindows.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Time.h"
#include "platform/base/UserFolders.h"
#include "platform/gui/App.h"
#include "platform/gui/DocView.h"
#include "platform/gui/Module.h"
#include "res/ProgramResources.h"
#include "mailsec/IssuerList.h"
#include "session/TlsCredentials.h"
#include "ui/DibBitmap.h"
#include "ui/MainFrame.h"
#include "ui/MessageBoxDlg.h"
#include "ui/ProgramFonts.h"
#include "ui/SkinLibrary.h"
#include "ui/SkinReader.h"
#include "ui/SoundEvents.h"
#include "ui/SplashWindow.h"

AppWindowHooks g_appWindowHooks;

namespace {

SkinLibrary g_skin;

// The standard message box of start-up, with the application title as its caption.
int StartBox(UINT id, UINT type) {
    return AfxMessageBox(LoadResourceString(id), type);
}

CString LockFolder() {
    const char* run = getenv("XDG_RUNTIME_DIR");
    if (run && *run)
        return CString(cp1250::FromUtf8(run)) + "/";
    EnsureUserConfigFolder();
    CString config = GetUserConfigFolder();
    return config.IsEmpty() ? CString("/tmp/") : config + "/";
}

BOOL LoadProgramPalette(CHuxApp& app) {
    std::string raw;
    if (!FindNamedResource("Palette", "IDP_WHITE", raw) || raw.empty())
        return FALSE;
    int n = (BYTE)raw[0];
    if (n == 0 || raw.size() < 1 + (size_t)n * 3)
        return FALSE;
    std::vector<BYTE> buf(sizeof(LOGPALETTE) + (size_t)n * sizeof(PALETTEENTRY));
    auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
    lp->palVersion = 0x300;
    lp->palNumEntries = (WORD)n;
    for (int i = 0; i < n; ++i)
        lp->palPalEntry[i] =
            PALETTEENTRY{(BYTE)raw[1 + i * 3], (BYTE)raw[2 + i * 3], (BYTE)raw[3 + i * 3], 0};
    app.m_palette = new CPalette;
    app.m_palette->CreatePalette(lp);
    CDibBitmap::SetDefaultPalette(app.m_palette);
    return TRUE;
}

// The damaged store is kept beside the new one: it holds every flat's user id, the key of that
// flat's mail files.
CString KeepDamagedStore(const CString& path) {
    SYSTEMTIME t;
    GetLocalTime(&t);
    CString kept;
    kept.Format("%s.%04u%02u%02u-%02u%02u%02u.bad", path.c_str(), t.wYear, t.wMonth, t.wDay, t.wHour,
                t.wMinute, t.wSecond);
    if (!FileExists(path) ||
        rename(cp1250::ToUtf8(path.view()).c_str(), cp1250::ToUtf8(kept.view()).c_str()) != 0)
        return CString();
    return kept;
}

CDocument* MakeDocument() {
    return new CHuxDoc;
}
CFrameWnd* MakeFrame() {
    return new CMainFrame;
}
CView* MakeFirstView(void*) {
    return CMainFrame::MakeScreen(kScreenHouse);
}

BOOL AppCommand(UINT id) {
    CHuxApp* app = HuxApp();
    if (!app)
        return FALSE;
    switch (id) {
    case ID_APP_ABOUT:
        app->OnAppAbout();
        return TRUE;
    case 112:
        app->OnTips();
        return TRUE;
    case ID_APP_EXIT:
        if (CWnd* main = AfxGetMainWnd())
            main->PostMessage(WM_CLOSE);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

BOOL CHuxApp::RegisterInstanceWindow() {
    CString path = LockFolder() + "sirkanto.lock";
    int fd = open(cp1250::ToUtf8(path.view()).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return FALSE;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return FALSE;
    }
    m_instanceLock = fd;
    return TRUE;
}

RECT CHuxApp::GetMainWindowRect(BOOL withMenu) {
    return ComputeMainWindowRect(withMenu);
}

BOOL CHuxApp::IsEditControl(CWnd* window) {
    if (!window)
        return FALSE;
    char name[6] = {};
    window->GetClassName(name, (int)sizeof(name));
    return cp1250::StrICmp(name, "Edit") == 0;
}

void CHuxApp::OnAppAbout() {
    if (g_appWindowHooks.aboutBox)
        g_appWindowHooks.aboutBox(*this);
}

void CHuxApp::OnTips() {
    if (g_appWindowHooks.tipsDialog)
        g_appWindowHooks.tipsDialog(*this, FALSE);
}

void CHuxApp::ShowTipsAtStart() {
    if (g_appWindowHooks.tipsDialog)
        g_appWindowHooks.tipsDialog(*this, TRUE);
}

BOOL CHuxApp::FilterMessage(MSG* msg) {
    return g_appWindowHooks.splashFilter ? g_appWindowHooks.splashFilter(msg) : FALSE;
}

BOOL CHuxApp::StartUp() {
    // 1. OpenSSL 3 seeds its random generator from the system on first use and keeps PKCS#12
    // ready by itself; seeding it with the time here would only set the generator up during
    // start-up, and the time adds nothing to what the system gives it.
    SetResourceModules({&ProgramResources()});

    // 2. One instance per user.
    if (!RegisterInstanceWindow()) {
        MessageBox(nullptr, LoadResourceString(57830), "", MB_OK | MB_ICONSTOP);
        return FALSE;
    }

    // 4. The skin library, from beside the executable only.
    CString skinDir = m_skinDir.IsEmpty() ? GetModuleDirectory() : m_skinDir;
    if (!LoadSkinLibrary(skinDir, g_skin)) {
        CString text;
        text.Format(LoadResourceString(1164), kSkinFileName);
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    m_skinLibrary = g_skin.handle;

    // 5. The reader and the module list: the skin first, then the program's own resources.
    m_pSkinReader = new CSkinReader(g_skin.handle);
    SetResourceModules({g_skin.module.get(), &ProgramResources()});

    // 6. The obsolete bitmap libraries of earlier versions.
    for (const char* old : {"huxbmp.dll", "huxbmp2.dll", "huxbmp3.dll", "huxbmp4.dll"})
        DeleteFile(old);

    // 7. The skin's version.
    COLORREF version = m_pSkinReader->GetColor(57943);
    if (version == 0 || version < 1001003 || version > 1999999) {
        StartBox(57944, MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }

    // 8, 9. Sockets not started yet; the class of all screens and child windows.
    m_socketState = 0;
    m_windowClass = AfxRegisterWndClass(0, LoadStandardCursor(IDC_ARROW), nullptr, nullptr);

    // 10. The program palette.
    if (!LoadProgramPalette(*this))
        return FALSE;

    // 11. The fonts.
    for (int i = 0; i < kProgramFontCount; ++i) {
        m_fonts[i] = new CFont;
        CreateProgramFont(*m_fonts[i], i);
    }

    // 12. The single-document template.
    AfxAddDocTemplate(new CSingleDocTemplate(128, &MakeDocument, &MakeFrame, &MakeFirstView));
    AfxSetAppCommandHandler(&AppCommand);

    // 13. The program directory, and the data folder below it as the current directory.
    m_programDir = GetCurrentDirectory();
    if (m_programDir.GetLength() > MAX_PATH)
        m_programDir = m_programDir.Left(MAX_PATH);
    if (m_programDir.IsEmpty() || m_programDir[m_programDir.GetLength() - 1] != '/')
        m_programDir += "/";
    CString data = MakePath(LoadResourceString(1248));
    if (!SetCurrentDirectory(data) && GetLastError() == ERROR_FILE_NOT_FOUND) {
        CreateDirectory(data);
        SetCurrentDirectory(data);
    }

    // 14. Options.
    if (m_argc > 1)
        ParseOptions(m_argc - 1, m_argv + 1);

    // 15. The transfer journal.
    m_journalOn = m_downloadMode;
    m_journalTooLarge = FALSE;
    if (m_journalFile.Open(MakePath("naplo.txt"), CFile::modeReadWrite)) {
        if (!m_downloadMode) {
            if (m_journalFile.GetLength() > 100000)
                m_journalTooLarge = TRUE;
            m_journalFile.Close();
        } else {
            m_journalFile.SeekToEnd();
        }
    } else if (m_downloadMode) {
        if (!m_journalFile.Open(MakePath("naplo.txt"), CFile::modeCreate | CFile::modeWrite))
            m_journalOn = FALSE;
    }

    // 16. The profile store; one that cannot be read is kept aside before it is made again.
    CString store = MakePath("hux_prof.dat");
    CProfileStore& profile = HuxProfile();
    auto tellDamaged = [](const CString& kept) {
        CString text = LoadResourceString(1059);
        if (!kept.IsEmpty()) {
            CString note;
            int slash = kept.ReverseFind('/');
            note.Format(LoadResourceString(1061), kept.Mid(slash + 1).c_str());
            text += "\n" + note;
        }
        AfxMessageBox(text, MB_OK | MB_ICONEXCLAMATION);
    };
    BOOL opened = profile.Open(store);
    // A damaged tail was cut off and the good records kept: the user learns where the copy is.
    if (opened && !profile.GetKeptCopy().IsEmpty())
        tellDamaged(profile.GetKeptCopy());
    if (!opened) {
        if (profile.GetErrorKind() == CProfileStore::errorNotOpened) {
            if (StartBox(1159, MB_YESNO | MB_ICONEXCLAMATION) != IDYES)
                return FALSE;
            KeepDamagedStore(store);
        } else {
            tellDamaged(KeepDamagedStore(store));
        }
        if (!profile.DeleteFile() && FileExists(store)) {
            StartBox(1060, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
        if (!profile.Open(store)) {
            StartBox(1060, MB_OK | MB_ICONEXCLAMATION);
            return FALSE;
        }
    }

    // 17. A new store: stale advert files go.
    if (profile.IsCreated())
        PurgeOldDataFiles();

    // 18. The document, the main frame and the first screen.
    const CInstallSettings& settings = InstallSettings();
    CHuxDoc::s_installDefaults.serverAddress = settings.Get(InstallKey::kServiceAddress);
    CHuxDoc::s_installDefaults.dialNumbers = settings.Get(InstallKey::kDialNumbers);
    CHuxDoc::s_installDefaults.domains[0] = settings.Get(InstallKey::kMailDomain1);
    CHuxDoc::s_installDefaults.domains[1] = settings.Get(InstallKey::kMailDomain2);
    InstallProgramMessageBox();
    if (g_appWindowHooks.beforeDocument)
        g_appWindowHooks.beforeDocument(*this);
    if (!AfxOnFileNew() || !AfxGetMainWnd())
        return FALSE;

    // 19. The stored placement may ask for a maximised window.
    if (m_maximised)
        AfxGetMainWnd()->ShowWindow(SW_SHOWMAXIMIZED);

    // 20. The sound events, and the start sound.
    m_soundEvents = new CSoundEvents;
    m_soundEvents->RegisterAll(kSoundEventIds, TRUE);
    m_soundEvents->Play(kSoundStart);

    // 21, 22. The splash window, and the tips unless this is the first run.
    if (profile.GetInt(ProfileKey::InstallationNumber, 0) != 0 && !m_downloadMode && g_appWindowHooks.splash)
        g_appWindowHooks.splash(*this);
    // An unattended download shows no tips: nobody is there to close them.
    if (!m_firstRun && !m_downloadMode)
        CSplashWindow::AfterSplash([this] { ShowTipsAtStart(); });
    return TRUE;
}

int CHuxApp::ShutDown() {
    FreeTlsCredentials();
    FreeGlobalIssuerList();
    delete m_pSkinReader;
    m_pSkinReader = nullptr;
    if (m_logFile.IsOpen())
        m_logFile.Abort();
    m_logOn = FALSE;
    ClearTempDir();
    delete m_soundEvents;
    m_soundEvents = nullptr;
    for (CFont*& f : m_fonts) {
        delete f;
        f = nullptr;
    }
    CDibBitmap::SetDefaultPalette(nullptr);
    delete m_palette;
    m_palette = nullptr;
    SetMessageBoxHandler(nullptr);
    AfxSetAppCommandHandler(nullptr);
    AfxAddDocTemplate(nullptr);
    SetResourceModules({&ProgramResources()});
    FreeSkinLibrary(g_skin);
    m_skinLibrary = nullptr;
    if (m_journalFile.IsOpen())
        m_journalFile.Abort();
    if (m_instanceLock >= 0) {
        close(m_instanceLock);
        m_instanceLock = -1;
    }
    return 0;
}
