/*
 * Sends a session's text lines and binary blocks over a socket it owns, logging each one first. A
 * CFileException from a write, or a failed flush, ends in MarkBroken, and from then on both send
 * methods return at once. With a CSSLSocket underneath, a line's text and its LF are gathered in
 * the socket's buffer so that they leave together.
 */
#include "session/SessionFile.h"

#include "session/HuxSocket.h"
#include "session/SSLSocket.h"

CSessionFile::CSessionFile(CHuxSocket* socket) : CSocketFile(socket, TRUE), m_pHuxSocket(socket) {}

CSessionFile::~CSessionFile() {
    delete m_pHuxSocket;
}

void CSessionFile::MarkBroken(int error) {
    if (!error)
        error = WSAGetLastError();
    // m_broken doubles as the flag, so it must not end up 0: when WSAGetLastError() has no error
    // either, 1 is stored.
    m_broken = error ? (UINT)error : 1;
}

void CSessionFile::SendLine(const CString& line) {
    if (m_broken)
        return;
    CString logged = "Send:" + line + "\r\n";
    SessionLog(logged);
    CSSLSocket* tls = dynamic_cast<CSSLSocket*>(m_pHuxSocket);
    try {
        // The caller already holds buffering on, so the line only joins the buffer and goes out
        // with the caller's own flush.
        if (tls && tls->IsBuffering()) {
            Write(line.c_str(), (UINT)line.GetLength());
            Write("\n", 1);
        } else if (tls) {
            tls->SetBuffering(TRUE);
            Write(line.c_str(), (UINT)line.GetLength());
            Write("\n", 1);
            // The coalesced line leaves here; its failure must break the file like any write.
            if (tls->Flush() == SOCKET_ERROR)
                MarkBroken(0);
            tls->SetBuffering(FALSE);
        } else {
            CString framed = line + "\n";
            Write(framed.c_str(), (UINT)framed.GetLength());
        }
    } catch (const CFileException& e) {
        MarkBroken(e.m_lOsError);
        if (tls && tls->IsBuffering())
            tls->SetBuffering(FALSE);
    }
}

void CSessionFile::SendBinary(const void* data, int length) {
    if (m_broken)
        return;
    CString logged;
    logged.Format("Send binary data:%d\r\n", length);
    SessionLog(logged);
    try {
        // A negative length cast to UINT would become a huge count, so it is sent as 0 bytes.
        Write(data, (UINT)std::max(length, 0));
    } catch (const CFileException& e) {
        MarkBroken(e.m_lOsError);
    }
}

void CSessionFile::Abort() {
    m_pHuxSocket->m_ignore = 1;
}

void CSessionFile::SetBuffering(BOOL on) {
    CSSLSocket* tls = dynamic_cast<CSSLSocket*>(m_pHuxSocket);
    if (!tls)
        return;
    // Buffered data must leave before buffering goes off; an error stored earlier is kept.
    if (!on && tls->IsBuffering() && tls->Flush() == SOCKET_ERROR && !m_broken)
        MarkBroken(0);
    tls->SetBuffering(on);
}

BOOL CSessionFile::IsBuffering() const {
    CSSLSocket* tls = dynamic_cast<CSSLSocket*>(m_pHuxSocket);
    return tls ? tls->IsBuffering() : FALSE;
}
