#pragma once
// One part of a letter: its data with the name and description it came with.
#include "platform/base/CString.h"

class AttachmentRecord {
public:
    AttachmentRecord() = default;
    AttachmentRecord(const AttachmentRecord& other);
    AttachmentRecord& operator=(const AttachmentRecord&) = delete;
    ~AttachmentRecord();

    void FreeData();
    // Replaces the data with a copy of n bytes (and the NUL after them); sets the size.
    void SetData(const void* data, DWORD n);
    // 8 + header length + size, with the header length recomputed from the two texts.
    DWORD StoredSize();

    DWORD m_size = 0;
    WORD m_partFlags = 0; // kTextPart: the data is shown as part of the body
    WORD m_headerLength = 0;
    CString m_fileName;
    CString m_description;
    BYTE* m_data = nullptr; // m_size bytes and one NUL, or none

    static constexpr WORD kTextPart = 1;
};
