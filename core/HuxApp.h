#pragma once
// The application object: owner of what lives as long as the process, and the small services
// every part of the program calls (log, message boxes, paths). The start-up sequence and the
// window-bound members are defined with the window half (app/); everything declared here
// apart from them works without a display.
#include <functional>

#include "platform/base/CFile.h"
#include "platform/base/CWinApp.h"

class CSkinReader;
class CSoundEvents;
class CFont;
class CPalette;

class CHuxApp : public CWinApp {
public:
    CHuxApp();
    ~CHuxApp() override;

    // The framework's entry points run the start-up, shut-down and message filter of the window
    // half (app/) once the program has installed them; a headless user of this class (tests,
    // tools) leaves them empty.
    BOOL InitInstance() override;
    int ExitInstance() override;
    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL StartUp();
    int ShutDown();
    BOOL FilterMessage(MSG* msg);
    BOOL (CHuxApp::*m_startUp)() = nullptr;
    int (CHuxApp::*m_shutDown)() = nullptr;
    BOOL (CHuxApp::*m_filterMessage)(MSG*) = nullptr;
    BOOL RegisterInstanceWindow();
    void OnAppAbout();
    void OnTips();
    void ShowTipsAtStart();
    static BOOL IsEditControl(CWnd* window);

    // Appends the text unchanged to hux.log while logging is on and not suppressed.
    void Log(const char* text);
    void OpenLogFile();
    CString MakePath(const char* name) const { return m_programDir + name; }
    void ShowOnlineText(const char* text);
    void PurgeOldDataFiles();
    void ClearTempDir();
    RECT GetMainWindowRect(BOOL withMenu);
    // The frame rectangle whose client area is 640 x 480, from the screen size and the frame
    // metrics: empty on a smaller screen, borders off-screen on a 640-wide one, else centred.
    static RECT MainWindowRectFor(int screenW, int screenH, int frameX, int frameY, int caption, int menu);
    static RECT MakeRect(LONG l, LONG t, LONG r, LONG b) { return RECT{l, t, r, b}; }

    // The command-line options after the program name; unknown arguments are ignored.
    void ParseOptions(int argc, const char* const* argv);
    static COLORREF ParseColorOption(const char* text);

    BOOL m_logOn = FALSE;
    UINT m_logSuppressed = 0;
    BOOL m_journalOn = FALSE;
    CFile m_journalFile;
    BOOL m_journalTooLarge = FALSE;
    UINT m_socketState = 0;
    CFile m_logFile;
    CPalette* m_palette = nullptr;
    CFont* m_fonts[6] = {};
    CString m_programDir; // ends with the separator
    CString m_windowClass;
    BYTE m_noTooltips = 0;
    BYTE m_downloadMode = 0;
    COLORREF m_colorChannel = RGB(127, 0, 0);
    COLORREF m_colorReadText = RGB(0, 0, 255);
    COLORREF m_colorReadBack = RGB(255, 255, 255);
    COLORREF m_colorUnfinished = RGB(64, 128, 255);
    int m_mainWidth = 0;
    int m_mainHeight = 0;
    CSkinReader* m_pSkinReader = nullptr;
    CSoundEvents* m_soundEvents = nullptr;
    BOOL m_maximised = FALSE;
    BOOL m_firstRun = FALSE;

    // The folder the skin library is loaded from: the executable's own (tests set another).
    CString m_skinDir;
    void* m_skinLibrary = nullptr;
    // The per-user lock of the single instance, held while the program runs.
    int m_instanceLock = -1;

    // Set by the transfer screen while it is the active view.
    std::function<void(const char*)> m_onlineTextSink;
};

// The one application object, or null before it exists.
CHuxApp* HuxApp();

// Keeps the debug log quiet while a line that carries a password is built and sent.
class CLogSuppressor {
public:
    CLogSuppressor();
    ~CLogSuppressor();
    CLogSuppressor(const CLogSuppressor&) = delete;
    CLogSuppressor& operator=(const CLogSuppressor&) = delete;
};

// The program's own message boxes: a string id or a text, a button set (the low four bits of
// a message-box type) and a picture 0..9; they answer the id of the button pressed.
int HuxMessageBox(UINT stringId, UINT buttons = MB_OK, int picture = 0);
int HuxMessageBoxText(const CString& text, UINT buttons = MB_OK, int picture = 0);
// The window half installs the real box; tests install one that answers as they choose.
// Without any, a box answers OK for OK boxes and No (or Cancel) for questions.
using MessageBoxHandler = std::function<int(const CString& text, UINT buttons, int picture)>;
void SetMessageBoxHandler(MessageBoxHandler handler);

// The private folder for opened attachments, created on first use, ending with the separator.
CString GetTempDir();
