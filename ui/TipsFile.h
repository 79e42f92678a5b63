#pragma once
// The tips file "tippek.txt" of the program directory as the tips dialog reads it: one tip a
// line, lines that begin with a space, a tab, ";" or nothing skipped, starting again at the
// beginning after the last one. The place of the next tip and the file's time stamp are kept in
// the profile, so that each start and each request moves on by one tip.
#include <cstdio>
#include <functional>

#include "platform/base/CString.h"

class CTipsFile {
public:
    // Reads the settings and the first tip; reports go through the given function (string id).
    explicit CTipsFile(std::function<void(UINT)> report = nullptr);
    // Keeps the place of the next tip when a file is open.
    ~CTipsFile();
    CTipsFile(const CTipsFile&) = delete;
    CTipsFile& operator=(const CTipsFile&) = delete;

    void GetNextTipString();
    BOOL IsOpen() const { return m_file != nullptr; }
    // Stored by the dialog's Close: whether tips are shown at start-up.
    void SaveShowAtStartup() const;

    BOOL m_showAtStartup = TRUE;
    CString m_tipText;

private:
    BOOL SeekTo(long position);
    std::FILE* m_file = nullptr;
    std::function<void(UINT)> m_report;
};

// The file's time stamp in the C library's text form of a time, or empty.
CString TipsFileStamp(const char* path);

enum : UINT { kTipsMissing = 110, kTipsUnreadable = 111 };
