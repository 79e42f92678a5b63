#pragma once
// A file whose bytes are XORed with a 4-byte key chosen by their file position, so that the
// program's data files cannot be read as text. Key 0 is a plain file.
#include "platform/base/CFile.h"

class CParaFile : public CFile {
public:
    CParaFile() { SetKey(0); }
    explicit CParaFile(DWORD key) { SetKey(key); }

    void SetKey(DWORD key);
    DWORD GetKey() const { return m_key; }

    BOOL Open(const char* name, UINT flags, CFileException* error = nullptr) override;
    LONGLONG Seek(LONGLONG offset, UINT from) override;
    UINT Read(void* buffer, UINT count) override;
    void Write(const void* buffer, UINT count) override;

    // XORs buffer[i] with key byte ((start + i) mod 4).
    void Scramble(void* buffer, UINT count, DWORD start) const;
    // The same into another buffer: dst[i] = src[i] XOR key byte ((start + i) mod 4).
    void ScrambleCopy(void* dst, const void* src, UINT count, DWORD start) const;

    CParaFile& WriteWord(WORD value);
    CParaFile& WriteLong(DWORD value);
    CParaFile& WriteInt(DWORD value) { return WriteLong(value); }
    CParaFile& ReadWord(WORD& out);
    CParaFile& ReadLong(DWORD& out);
    CParaFile& ReadInt(DWORD& out) { return ReadLong(out); }

    DWORD GetTrackedPosition() const { return m_position; }

private:
    DWORD m_key = 0;
    BYTE m_keyBytes[4] = {};
    BYTE m_writeBuffer[2048];
    DWORD m_position = 0;
};

// The fixed keys of the files that are not keyed by a flat's user id.
constexpr DWORD kProfileFileKey = 0x5A3C96E1;
constexpr DWORD kWallNewspaperKey = 0x3E7B1D4F;
