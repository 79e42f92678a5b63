#pragma once
// A whole file mapped read-only into memory, for readers that walk large files without copying
// them through a buffer. The file must not shrink while it is mapped.
#include "platform/base/CString.h"

class CFileMapping {
public:
    CFileMapping() = default;
    ~CFileMapping();
    CFileMapping(const CFileMapping&) = delete;
    CFileMapping& operator=(const CFileMapping&) = delete;

    // FALSE when the file cannot be opened or mapped (an empty file maps to nothing). A reader
    // that will touch every page asks for them all at once.
    BOOL Open(const char* name, BOOL everyPage = FALSE);
    void Close();
    // Hints for a reader that walks the file a range at a time: the pages of a range mapped in
    // one call before it is read, and dropped from the mapping (not from the cache) after.
    void Prefault(ULONGLONG offset, ULONGLONG length) const;
    void Release(ULONGLONG offset, ULONGLONG length) const;
    const BYTE* GetData() const { return m_data; }
    ULONGLONG GetLength() const { return m_length; }

private:
    const BYTE* m_data = nullptr;
    ULONGLONG m_length = 0;
};
