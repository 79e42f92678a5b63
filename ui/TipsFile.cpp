#include "ui/TipsFile.h"

#include <chrono>
#include <ctime>
#include <filesystem>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/ProfileKey.h"
#include "platform/base/Cp1250.h"
#include "platform/base/FileSystem.h"
#include "platform/base/Resource.h"
#include "platform/gui/Module.h"

namespace {

constexpr int kPieceBytes = 1000; // a line is read in pieces of at most 999 bytes

CString LoadText(UINT id) {
    CString text;
    LoadStringAnyModule(text, id);
    return text;
}

BOOL IsTipLine(const CString& line) {
    if (line.IsEmpty())
        return FALSE;
    char c = line[0];
    return c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != ';';
}

} // namespace

CString TipsFileStamp(const char* path) {
    std::error_code error;
    auto written = std::filesystem::last_write_time(std::filesystem::path(cp1250::ToUtf8(path)), error);
    if (error)
        return CString();
    std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::file_clock::to_sys(written));
    char buffer[64];
    std::tm local;
    if (!localtime_r(&t, &local) || !std::strftime(buffer, sizeof buffer, "%a %b %d %H:%M:%S %Y", &local))
        return CString();
    CString stamp = buffer;
    stamp.TrimRight();
    return stamp;
}

CTipsFile::CTipsFile(std::function<void(UINT)> report) : m_report(std::move(report)) {
    CProfileStore& profile = HuxProfile();
    m_showAtStartup = profile.GetInt(ProfileKey::TipsOff, 0) == 0;
    long position = (long)(LONG)profile.GetInt(ProfileKey::TipsPosition, 0);

    // The household's own tips file, else the one that comes with the program.
    CString path = static_cast<CHuxApp*>(AfxGetApp())->MakePath("tippek.txt");
    if (!FileExists(path))
        path = GetModuleDirectory() + "tippek.txt";
    m_file = std::fopen(cp1250::ToUtf8(path.str()).c_str(), "r");
    if (m_file && (std::fseek(m_file, 0, SEEK_END) != 0 || std::ftell(m_file) <= 0)) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    if (!m_file) {
        m_tipText = LoadText(kTipsMissing);
        return;
    }
    CString stamp = TipsFileStamp(path);
    if (stamp != profile.GetString(ProfileKey::TipsFileStamp, "")) {
        position = 0;
        profile.SetString(ProfileKey::TipsFileStamp, stamp);
    }
    if (position < 0 || !SeekTo(position)) {
        if (m_report)
            m_report(kTipsUnreadable);
        return;
    }
    GetNextTipString();
}

CTipsFile::~CTipsFile() {
    if (!m_file)
        return;
    long position = std::ftell(m_file);
    if (position >= 0)
        HuxProfile().SetInt(ProfileKey::TipsPosition, (DWORD)position);
    std::fclose(m_file);
}

BOOL CTipsFile::SeekTo(long position) {
    // A place beyond the end (the file shrank under the same stamp) is a place nothing can be
    // read from; the search then starts again at the beginning.
    return std::fseek(m_file, position, SEEK_SET) == 0;
}

void CTipsFile::GetNextTipString() {
    if (!m_file)
        return;
    // Two passes over the whole file without a tip: it has none, and the search stops.
    int restarts = 0;
    char buffer[kPieceBytes];
    for (;;) {
        if (!std::fgets(buffer, sizeof buffer, m_file)) {
            if (++restarts > 2 || std::fseek(m_file, 0, SEEK_SET) != 0) {
                if (restarts <= 2 && m_report)
                    m_report(kTipsUnreadable);
                m_tipText.Empty();
                return;
            }
            std::clearerr(m_file);
            continue;
        }
        CString line = buffer;
        if (IsTipLine(line)) {
            m_tipText = line;
            return;
        }
    }
}

void CTipsFile::SaveShowAtStartup() const {
    HuxProfile().SetInt(ProfileKey::TipsOff, m_showAtStartup ? 0 : 1);
}
