/*
 * Checks an open request, turns its Windows-1250 path into an absolute UTF-8 one and hands that to
 * a detached opener process.
 */
#include "platform/gui/ShellOpen.h"

#include <QFileInfo>
#include <QProcess>
#include <cstring>

#include "platform/base/Cp1250.h"
#include "platform/gui/GuiInternal.h"

namespace {
QString g_opener;

HINSTANCE Result(intptr_t code) {
    return reinterpret_cast<HINSTANCE>(code);
}
} // namespace

void AfxSetShellOpener(const char* program) {
    g_opener = program && *program ? QString::fromUtf8(program) : QString();
}

HINSTANCE ShellExecute(HWND, LPCTSTR verb, LPCTSTR file, LPCTSTR parameters, LPCTSTR directory, int) {
    if (verb && *verb && strcmp(verb, "open") != 0)
        return Result(SE_ERR_NOASSOC);
    // Parameters would reach the program the desktop picks; nothing here needs them.
    if ((parameters && *parameters) || !file || !*file)
        return Result(SE_ERR_ACCESSDENIED);
    QString path = QString::fromStdString(cp1250::ToUtf8(file));
    // For example, "a.pdf" with directory "/data" becomes "/data/a.pdf"; without a directory,
    // absoluteFilePath resolves it against the current folder.
    if (directory && *directory && QFileInfo(path).isRelative())
        path = QString::fromStdString(cp1250::ToUtf8(directory)) + QLatin1Char('/') + path;
    QFileInfo info(path);
    if (!info.exists())
        return Result(SE_ERR_FNF);
    // An absolute path never reads as an option of the opener.
    QString absolute = info.absoluteFilePath();
    QString program = g_opener.isEmpty() ? QStringLiteral("xdg-open") : g_opener;
    // Success means only that the opener started, not that it could show the file.
    if (!QProcess::startDetached(program, QStringList{absolute}))
        return Result(SE_ERR_NOASSOC);
    // Not a real handle: callers just compare it with 32.
    return Result(42);
}
