#include "core/CParaFile.h"

#include <cstring>
#include <memory>

namespace {
constexpr UINT kReadPiece = 256 * 1024;
}

void CParaFile::SetKey(DWORD key) {
    m_key = key;
    m_keyBytes[0] = (BYTE)(key & 0xFF);
    m_keyBytes[1] = (BYTE)((key >> 8) & 0xFF);
    m_keyBytes[2] = (BYTE)((key >> 16) & 0xFF);
    m_keyBytes[3] = (BYTE)(key >> 24);
}

BOOL CParaFile::Open(const char* name, UINT flags, CFileException* error) {
    m_position = 0;
    return CFile::Open(name, flags, error);
}

LONGLONG CParaFile::Seek(LONGLONG offset, UINT from) {
    LONGLONG r = CFile::Seek(offset, from);
    m_position = (DWORD)r;
    return r;
}

void CParaFile::Scramble(void* buffer, UINT count, DWORD start) const {
    ScrambleCopy(buffer, buffer, count, start);
}

// dst[i] = src[i] XOR key byte ((start + i) mod 4), in one pass; dst may be src.
void CParaFile::ScrambleCopy(void* dst, const void* src, UINT count, DWORD start) const {
    auto* d = (BYTE*)dst;
    const auto* s = (const BYTE*)src;
    UINT i = 0;
    // Bring the phase to a multiple of 4, then XOR whole words: memory speed is the limit.
    for (; i < count && ((start + i) & 3) != 0; ++i)
        d[i] = s[i] ^ m_keyBytes[(start + i) & 3];
    uint32_t word;
    memcpy(&word, m_keyBytes, 4);
    uint64_t dword = ((uint64_t)word << 32) | word;
    for (; i + 32 <= count; i += 32) {
        uint64_t v[4];
        memcpy(v, s + i, 32);
        v[0] ^= dword;
        v[1] ^= dword;
        v[2] ^= dword;
        v[3] ^= dword;
        memcpy(d + i, v, 32);
    }
    for (; i + 8 <= count; i += 8) {
        uint64_t v;
        memcpy(&v, s + i, 8);
        v ^= dword;
        memcpy(d + i, &v, 8);
    }
    for (; i < count; ++i)
        d[i] = s[i] ^ m_keyBytes[(start + i) & 3];
}

UINT CParaFile::Read(void* buffer, UINT count) {
    if (m_key == 0) {
        UINT n = CFile::Read(buffer, count);
        m_position += n;
        return n;
    }
    // Read in pieces and unscrambled while each is still in the cache.
    auto* p = (BYTE*)buffer;
    UINT done = 0;
    while (done < count) {
        UINT want = count - done < kReadPiece ? count - done : kReadPiece;
        UINT n = CFile::Read(p + done, want);
        Scramble(p + done, n, m_position);
        m_position += n;
        done += n;
        if (n < want)
            break;
    }
    return done;
}

namespace {

// Large writes are scrambled through one scratch buffer per thread, so that they need neither an
// allocation per write nor a system call per 2048 bytes.
constexpr UINT kLargePiece = 256 * 1024;

BYTE* LargeScratch() {
    thread_local std::unique_ptr<BYTE[]> buffer(new BYTE[kLargePiece]);
    return buffer.get();
}

} // namespace

void CParaFile::Write(const void* buffer, UINT count) {
    if (m_key == 0) {
        // Tracked with key 0 too, so that a key set later starts from the right phase.
        CFile::Write(buffer, count);
        m_position += count;
        return;
    }
    const auto* p = (const BYTE*)buffer;
    BYTE* scratch = m_writeBuffer;
    UINT size = (UINT)sizeof m_writeBuffer;
    if (count > size) {
        scratch = LargeScratch();
        size = kLargePiece;
    }
    while (count > 0) {
        UINT piece = count < size ? count : size;
        ScrambleCopy(scratch, p, piece, m_position);
        CFile::Write(scratch, piece);
        m_position += piece;
        p += piece;
        count -= piece;
    }
}

CParaFile& CParaFile::WriteWord(WORD value) {
    BYTE b[2] = {(BYTE)(value & 0xFF), (BYTE)(value >> 8)};
    Write(b, 2);
    return *this;
}

CParaFile& CParaFile::WriteLong(DWORD value) {
    BYTE b[4] = {(BYTE)value, (BYTE)(value >> 8), (BYTE)(value >> 16), (BYTE)(value >> 24)};
    Write(b, 4);
    return *this;
}

CParaFile& CParaFile::ReadWord(WORD& out) {
    BYTE b[2] = {};
    Read(b, 2);
    out = (WORD)(b[0] | (b[1] << 8));
    return *this;
}

CParaFile& CParaFile::ReadLong(DWORD& out) {
    BYTE b[4] = {};
    Read(b, 4);
    out = (DWORD)b[0] | ((DWORD)b[1] << 8) | ((DWORD)b[2] << 16) | ((DWORD)b[3] << 24);
    return *this;
}
