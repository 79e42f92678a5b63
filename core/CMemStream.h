#pragma once
// A growable byte stream in memory: the form of every blob in the profile and of the
// structured items the session receives. Reading past the end yields zeros and sets a flag
// that the caller tests once after reading a whole structure.
#include <memory>

#include "platform/base/CString.h"

class CMemStream {
public:
    CMemStream() = default;
    CMemStream(const void* buffer, UINT count);
    CMemStream(const CMemStream&) = delete;
    CMemStream& operator=(const CMemStream&) = delete;
    CMemStream(CMemStream&& other) noexcept;
    CMemStream& operator=(CMemStream&& other) noexcept;

    // Copies what is left, up to count bytes, and zero-fills the rest of the buffer.
    UINT Read(void* buffer, UINT count);
    void Write(const void* buffer, UINT count);

    // Lengths below 255 take one byte; 0xFF then a u16 below 65535; 0xFF 0xFFFF then a u32.
    void WriteString(const CString& text);
    void ReadString(CString& text);

    CMemStream& WriteByte(BYTE value) {
        Write(&value, 1);
        return *this;
    }
    CMemStream& WriteWord(WORD value);
    CMemStream& WriteLong(DWORD value);
    CMemStream& ReadByte(BYTE& out) {
        Read(&out, 1);
        return *this;
    }
    CMemStream& ReadWord(WORD& out);
    CMemStream& ReadLong(DWORD& out);

    UINT GetLength() const { return m_length; }
    UINT GetPosition() const { return m_position; }
    UINT GetCapacity() const { return m_capacity; }
    UINT GetRemaining() const { return m_length - m_position; }
    // Positions past the end stop at the end.
    void SetPosition(UINT position) { m_position = position < m_length ? position : m_length; }
    void SeekToBegin() { m_position = 0; }
    const BYTE* GetData() const { return m_data.get(); }
    BOOL IsOverrun() const { return m_overrun; }

private:
    void Reserve(UINT needed);

    UINT m_position = 0;
    BOOL m_overrun = FALSE;
    UINT m_length = 0;
    UINT m_capacity = 0;
    std::unique_ptr<BYTE[]> m_data;
};
