/*
 * Keeps bytes in one heap buffer that grows on writing, and stores numbers low byte first. Reading
 * and writing share a single position, so a stream just written has to be rewound before it is
 * read. Growth is settled in Write and zero-filling in Read, on which the number calls are built.
 * Seeking back does not clear the overrun flag.
 */
#include "core/CMemStream.h"

#include <cstring>
#include <new>
#include <utility>

CMemStream::CMemStream(const void* buffer, UINT count) {
    if (count > 0) {
        m_data.reset(new BYTE[count]);
        memcpy(m_data.get(), buffer, count);
    }
    // The position stays 0, so a write to a stream built from a buffer overwrites it from the
    // start instead of appending.
    m_length = m_capacity = count;
}

CMemStream::CMemStream(CMemStream&& other) noexcept
    : m_position(std::exchange(other.m_position, 0)), m_overrun(std::exchange(other.m_overrun, FALSE)),
      m_length(std::exchange(other.m_length, 0)), m_capacity(std::exchange(other.m_capacity, 0)),
      m_data(std::move(other.m_data)) {}

CMemStream& CMemStream::operator=(CMemStream&& other) noexcept {
    // Without this test, assigning a stream to itself would reset its position and lengths.
    if (this != &other) {
        m_position = std::exchange(other.m_position, 0);
        m_overrun = std::exchange(other.m_overrun, FALSE);
        m_length = std::exchange(other.m_length, 0);
        m_capacity = std::exchange(other.m_capacity, 0);
        m_data = std::move(other.m_data);
    }
    return *this;
}

UINT CMemStream::Read(void* buffer, UINT count) {
    UINT n = count < GetRemaining() ? count : GetRemaining();
    if (n > 0)
        memcpy(buffer, m_data.get() + m_position, n);
    m_position += n;
    if (n < count) {
        memset((BYTE*)buffer + n, 0, count - n);
        m_overrun = TRUE;
    }
    return n;
}

void CMemStream::Reserve(UINT needed) {
    if (needed <= m_capacity)
        return;
    // Doubling keeps a blob built from many small writes linear in its size.
    ULONGLONG grown = (ULONGLONG)m_capacity * 2;
    if (grown < 100)
        grown = 100;
    if (grown < needed)
        grown = needed;
    if (grown > 0xFFFFFFFFull)
        grown = 0xFFFFFFFFull;
    // The old buffer is released only after the new one exists, so a failed allocation leaves the
    // stream as it was.
    std::unique_ptr<BYTE[]> data(new BYTE[(size_t)grown]);
    if (m_length > 0)
        memcpy(data.get(), m_data.get(), m_length);
    m_data = std::move(data);
    m_capacity = (UINT)grown;
}

void CMemStream::Write(const void* buffer, UINT count) {
    if (count == 0)
        return;
    // The sum is made in 64 bits, since in 32 bits it could wrap round and pass for a small size.
    ULONGLONG end = (ULONGLONG)m_position + count;
    if (end > 0xFFFFFFFFull)
        throw std::bad_alloc();
    Reserve((UINT)end);
    // The source must not lie in this stream's own buffer, which Reserve may just have freed.
    memcpy(m_data.get() + m_position, buffer, count);
    m_position = (UINT)end;
    if (m_position > m_length)
        m_length = m_position;
}

void CMemStream::WriteString(const CString& text) {
    UINT n = (UINT)text.GetLength();
    // Length 255 already takes the longer form because the byte 0xFF is the marker. A text of 300
    // bytes is stored as FF 2C 01 and then its bytes.
    if (n < 255) {
        WriteByte((BYTE)n);
    } else if (n < 65535) {
        WriteByte(0xFF).WriteWord((WORD)n);
    } else {
        WriteByte(0xFF).WriteWord(0xFFFF).WriteLong(n);
    }
    Write(text.c_str(), n);
}

void CMemStream::ReadString(CString& text) {
    BYTE b = 0;
    ReadByte(b);
    DWORD n = b;
    if (b == 0xFF) {
        WORD w = 0;
        ReadWord(w);
        n = w;
        if (w == 0xFFFF)
            ReadLong(n);
    }
    // A length can claim more than the stream holds; the bytes that are not there read as
    // zeros, which end the string, so only what remains is ever copied.
    UINT take = n < GetRemaining() ? (UINT)n : GetRemaining();
    text.Empty();
    if (take > 0) {
        const char* p = (const char*)m_data.get() + m_position;
        const void* nul = memchr(p, 0, take);
        text = CString(p, nul ? (int)((const char*)nul - p) : (int)take);
        // The position passes all the stored bytes even when a NUL cut the text short, so that the
        // next field is read from its proper place.
        m_position += take;
    }
    if (take < n)
        m_overrun = TRUE;
}

CMemStream& CMemStream::WriteWord(WORD value) {
    BYTE b[2] = {(BYTE)value, (BYTE)(value >> 8)};
    Write(b, 2);
    return *this;
}

CMemStream& CMemStream::WriteLong(DWORD value) {
    BYTE b[4] = {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)};
    Write(b, 4);
    return *this;
}

CMemStream& CMemStream::ReadWord(WORD& out) {
    BYTE b[2];
    // The array needs no initial value, because Read fills whatever the stream can't supply with
    // zeros.
    Read(b, 2);
    out = (WORD)(b[0] | (b[1] << 8));
    return *this;
}

CMemStream& CMemStream::ReadLong(DWORD& out) {
    BYTE b[4];
    Read(b, 4);
    out = (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
    return *this;
}
