/*
 * Text passes between the program and the Qt clipboard through heap blocks whose handles are plain
 * Block pointers. A caller fills a block between GlobalLock and GlobalUnlock, then opens, empties,
 * sets and closes the clipboard; a reader opens it, copies what it gets and closes. g_open gates
 * setting, reading and emptying, and g_read holds the last block handed to a reader until the next
 * successful read, an emptying or the close.
 */
#include "platform/gui/Clipboard.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/gui/GuiInternal.h"

namespace {

struct Block {
    std::vector<char> bytes;
    int locks = 0;
};

bool g_open = false;
HWND g_opener = nullptr;
Block* g_read = nullptr; // what GetClipboardData handed out, freed on close

QClipboard* Board() {
    EnsureApplication();
    return QGuiApplication::clipboard();
}

void DropRead() {
    delete g_read;
    g_read = nullptr;
}

} // namespace

HGLOBAL GlobalAlloc(UINT, size_t bytes) {
    // The flags are ignored: the bytes start as zero whether or not zeroing was asked for.
    auto* b = new Block;
    b->bytes.assign(bytes, 0);
    return b;
}

void* GlobalLock(HGLOBAL block) {
    if (!block)
        return nullptr;
    auto* b = static_cast<Block*>(block);
    ++b->locks;
    return b->bytes.data();
}

BOOL GlobalUnlock(HGLOBAL block) {
    if (!block)
        return FALSE;
    auto* b = static_cast<Block*>(block);
    if (b->locks > 0)
        --b->locks;
    // TRUE means still locked: after two locks the first unlock gives TRUE, the second FALSE.
    return b->locks > 0;
}

HGLOBAL GlobalFree(HGLOBAL block) {
    delete static_cast<Block*>(block);
    return nullptr;
}

size_t GlobalSize(HGLOBAL block) {
    return block ? static_cast<Block*>(block)->bytes.size() : 0;
}

BOOL OpenClipboard(HWND owner) {
    // A second open fails even for the window that already has it open.
    if (g_open)
        return FALSE;
    g_open = true;
    g_opener = owner;
    return TRUE;
}

BOOL CloseClipboard() {
    if (!g_open)
        return FALSE;
    g_open = false;
    g_opener = nullptr;
    DropRead();
    return TRUE;
}

BOOL EmptyClipboard() {
    if (!g_open)
        return FALSE;
    DropRead();
    Board()->clear();
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE data) {
    if (!g_open || !data || (format != CF_TEXT && format != CF_UNICODETEXT))
        return nullptr;
    auto* b = static_cast<Block*>(data);
    QString text;
    if (format == CF_TEXT) {
        size_t n = strnlen(b->bytes.data(), b->bytes.size());
        text = ToQString(b->bytes.data(), (int)n);
    } else {
        size_t n = 0;
        const char16_t* w = reinterpret_cast<const char16_t*>(b->bytes.data());
        // The bound keeps the scan inside an unterminated block: 5 bytes yield at most 2 units.
        while (2 * (n + 1) <= b->bytes.size() && w[n])
            ++n;
        text = QString::fromUtf16(w, (qsizetype)n);
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    Board()->setText(text);
    // The text is copied by now, so the caller must not touch the block again; after a refusal
    // above, it still owns it.
    delete b;
    return data;
}

HANDLE GetClipboardData(UINT format) {
    if (!g_open || (format != CF_TEXT && format != CF_UNICODETEXT))
        return nullptr;
    const QMimeData* mime = Board()->mimeData();
    if (!mime || !mime->hasText())
        return nullptr;
    QString text = mime->text();
    // Going through LF first keeps an existing CR LF from becoming CR CR LF.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"))
        .replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // A second read frees the block of the first, so its pointer must not be kept.
    DropRead();
    g_read = new Block;
    if (format == CF_TEXT) {
        CString bytes = FromQString(text);
        g_read->bytes.assign(bytes.c_str(), bytes.c_str() + bytes.GetLength() + 1);
    } else {
        g_read->bytes.resize(2 * ((size_t)text.size() + 1), 0);
        memcpy(g_read->bytes.data(), text.utf16(), 2 * (size_t)text.size());
    }
    return g_read;
}

BOOL IsClipboardFormatAvailable(UINT format) {
    if (format != CF_TEXT && format != CF_UNICODETEXT)
        return FALSE;
    const QMimeData* mime = Board()->mimeData();
    return mime && mime->hasText() && !mime->text().isEmpty();
}

BOOL CWnd::OpenClipboard() {
    return ::OpenClipboard(m_hWnd);
}
