/*
 * Provides the process-wide services behind the application object: the debug log, message boxes,
 * command-line options, the temporary folder and the removal of numbered data files. The
 * framework's entry points forward to member-function pointers and return neutral results while
 * those are null. Log output depends on a switch and on a suppression count that CLogSuppressor
 * raises and lowers. The message-box handler and the temporary folder's name are function-local
 * statics shared by all callers.
 */
#include "core/HuxApp.h"

#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"

CHuxApp::CHuxApp() {
    // Taken once, so a later change of the current directory does not move the files that MakePath
    // names.
    m_programDir = GetCurrentDirectory() + "/";
}

CHuxApp::~CHuxApp() {
    m_logFile.Abort();
    m_journalFile.Abort();
}

BOOL CHuxApp::InitInstance() {
    return m_startUp ? (this->*m_startUp)() : TRUE;
}
int CHuxApp::ExitInstance() {
    return m_shutDown ? (this->*m_shutDown)() : 0;
}
BOOL CHuxApp::PreTranslateMessage(MSG* msg) {
    return m_filterMessage ? (this->*m_filterMessage)(msg) : FALSE;
}

CHuxApp* HuxApp() {
    return static_cast<CHuxApp*>(AfxGetApp());
}

void CHuxApp::Log(const char* text) {
    if (!m_logOn || m_logSuppressed || !m_logFile.IsOpen() || !text)
        return;
    try {
        m_logFile.Write(text, (UINT)strlen(text));
    } catch (const CFileException&) {
        // A full disk only silences the debug log.
    }
}

void CHuxApp::OpenLogFile() {
    m_logOn = TRUE;
    // modeNoTruncate keeps the lines of earlier runs, and the seek to the end below makes new text
    // follow them.
    if (!m_logFile.Open(MakePath("hux.log"),
                        CFile::modeCreate | CFile::modeNoTruncate | CFile::modeReadWrite)) {
        m_logOn = FALSE;
        return;
    }
    m_logFile.SeekToEnd();
}

void CHuxApp::ShowOnlineText(const char* text) {
    if (m_onlineTextSink)
        m_onlineTextSink(text);
}

void CHuxApp::PurgeOldDataFiles() {
    CFileFind ff;
    BOOL more = ff.FindFile(MakePath("huxa*.dat"));
    while (more) {
        more = ff.FindNextFile();
        CString name = ff.GetFileName();
        // Twelve characters are huxa, four digits and .dat: huxa0042.dat is deleted, huxa42.dat is
        // kept.
        if (name.GetLength() != 12 || ff.IsDirectory())
            continue;
        if (cp1250::StrNICmp(name, "huxa", 4) != 0 || name.Right(4).CompareNoCase(".dat") != 0)
            continue;
        bool digits = true;
        for (int i = 4; i < 8; ++i)
            digits = digits && name[i] >= '0' && name[i] <= '9';
        if (digits)
            DeleteFile(ff.GetFilePath());
    }
}

// For 800 x 600 with fx = fy = 4, c = 19 and m = 0 the result is 76, 45, 724, 554: 648 wide and
// 509 high, which is 640 + 2 * 4 and 480 + 2 * 5 + 19.
RECT CHuxApp::MainWindowRectFor(int W, int H, int fx, int fy, int c, int m) {
    if (W < 640 || H < 480)
        return RECT{0, 0, 0, 0};
    if (W == 640)
        return RECT{-fx, -(fy + 1 + c + m), fx + 640, fy + 481};
    return RECT{(W - (2 * fx + 640)) / 2, (H - 2 * (fy + 1) - 480 - c - m) / 2, (W + 2 * fx + 640) / 2,
                (H + c + 2 * (fy + 1) + 480 + m) / 2};
}

static bool IsOption(const char* arg, const char* name) {
    return cp1250::StrICmp(arg, name) == 0;
}

COLORREF CHuxApp::ParseColorOption(const char* text) {
    // RRGGBB as written on the command line, read from its first character: no blanks, signs or
    // prefix are skipped. The colour word keeps red in its low byte.
    DWORD v = 0;
    for (const char* p = text; p && *p; ++p) {
        char c = *p;
        int digit = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
        if (digit < 0)
            break;
        v = (v << 4) | (DWORD)digit;
    }
    // Only the last six digits count. FF8000 gives v = 0xFF8000, and swapping the outer bytes
    // returns 0x0080FF; a short FF is pure blue, 0xFF0000.
    v &= 0xFFFFFF;
    return (COLORREF)(((v & 0xFF) << 16) | (v >> 16) | (v & 0xFF00));
}

void CHuxApp::ParseOptions(int argc, const char* const* argv) {
    for (int i = 0; i < argc; ++i) {
        const char* a = argv[i];
        size_t n = strlen(a);
        if (n > 7 && cp1250::StrNICmp(a, "--aut", 5) == 0 && a[5] == 'o' &&
            cp1250::StrICmp(a + 6, "log") == 0)
            OpenLogFile();
        if (IsOption(a, "-notooltip"))
            m_noTooltips = 1;
        if (IsOption(a, "-download"))
            m_downloadMode = 1;
        COLORREF* target = IsOption(a, "-szin_csat")        ? &m_colorChannel
                           : IsOption(a, "-szin_olv")       ? &m_colorReadText
                           : IsOption(a, "-szin_hatter")    ? &m_colorReadBack
                           : IsOption(a, "-szin_felbehagy") ? &m_colorUnfinished
                                                            : nullptr;
        // Stepping i consumes the value, so it is not examined as an option itself; a colour
        // option with nothing after it leaves the default.
        if (target && i + 1 < argc)
            *target = ParseColorOption(argv[++i]);
    }
}

CLogSuppressor::CLogSuppressor() {
    // A count rather than a flag lets suppressors nest: logging resumes when the last one goes.
    if (HuxApp())
        ++HuxApp()->m_logSuppressed;
}

CLogSuppressor::~CLogSuppressor() {
    // The zero test keeps the unsigned count from wrapping when the application object appeared
    // after this suppressor was built.
    if (HuxApp() && HuxApp()->m_logSuppressed)
        --HuxApp()->m_logSuppressed;
}

static MessageBoxHandler& Handler() {
    static MessageBoxHandler h;
    return h;
}

void SetMessageBoxHandler(MessageBoxHandler handler) {
    Handler() = std::move(handler);
}

int HuxMessageBoxText(const CString& text, UINT buttons, int picture) {
    if (Handler())
        return Handler()(text, buttons & MB_TYPEMASK, picture);
    if (HuxApp()) {
        HuxApp()->Log("MESSAGE ");
        HuxApp()->Log(text);
        HuxApp()->Log("\r\n");
    }
    switch (buttons & MB_TYPEMASK) {
    case MB_YESNO:
        return IDNO;
    case MB_YESNOCANCEL:
    case MB_OKCANCEL:
        return IDCANCEL;
    default:
        return IDOK;
    }
}

int HuxMessageBox(UINT stringId, UINT buttons, int picture) {
    CString text;
    text.LoadString(stringId);
    return HuxMessageBoxText(text, buttons, picture);
}

static CString& TempDirName() {
    static CString dir;
    return dir;
}

CString GetTempDir() {
    CString& dir = TempDirName();
    struct stat st;
    // Made again if something removed it; never a fixed name another user could plant.
    if (!dir.IsEmpty() && lstat(cp1250::ToUtf8(dir.view()).c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == getuid())
        return dir;
    const char* base = getenv("XDG_RUNTIME_DIR");
    if (!base || !*base)
        base = getenv("TMPDIR");
    if (!base || !*base)
        base = "/tmp";
    std::string templ = std::string(base) + "/sirkanto-XXXXXX";
    // mkdtemp fills in the six X characters in place and creates the folder for its owner alone;
    // on failure the caller gets an empty string.
    if (!mkdtemp(templ.data()))
        return CString();
    dir = CString(cp1250::FromUtf8(templ) + "/");
    return dir;
}

void CHuxApp::ClearTempDir() {
    CString& dir = TempDirName();
    if (dir.IsEmpty())
        return;
    CFileFind ff;
    BOOL more = ff.FindFile(dir + "*.*");
    while (more) {
        more = ff.FindNextFile();
        // lstat-based: a link is removed itself, never followed.
        if (!ff.IsDots() && !ff.IsDirectory())
            DeleteFile(ff.GetFilePath());
    }
    // Fails if a subfolder is left, since the loop removes files only; the name is forgotten
    // either way, so the next GetTempDir makes a new folder.
    RemoveDirectory(dir.Left(dir.GetLength() - 1));
    dir.Empty();
}
