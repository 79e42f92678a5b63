#pragma once
// Files over POSIX descriptors with the framework's open modes, seek origins and exceptions.
// Names are Windows-1250 text and reach the file system as UTF-8.
#include "platform/base/CString.h"

class CFileException {
public:
    enum Cause {
        none = 0,
        genericException = 1,
        fileNotFound = 2,
        badPath = 3,
        tooManyOpenFiles = 4,
        accessDenied = 5,
        invalidFile = 6,
        removeCurrentDir = 7,
        directoryFull = 8,
        badSeek = 9,
        hardIO = 10,
        sharingViolation = 11,
        lockViolation = 12,
        diskFull = 13,
        endOfFile = 14
    };
    CFileException(int cause = none, int osError = 0, const CString& name = CString())
        : m_cause(cause), m_lOsError(osError), m_strFileName(name) {}
    static int OsErrorToCause(int err);

    int m_cause;
    int m_lOsError;
    CString m_strFileName;
};

class CFile {
public:
    enum OpenFlags : UINT {
        modeRead = 0x0000,
        modeWrite = 0x0001,
        modeReadWrite = 0x0002,
        shareCompat = 0x0000,
        shareExclusive = 0x0010,
        shareDenyWrite = 0x0020,
        shareDenyRead = 0x0030,
        shareDenyNone = 0x0040,
        modeNoInherit = 0x0080,
        modeCreate = 0x1000,
        modeNoTruncate = 0x2000,
        typeText = 0x4000,
        typeBinary = 0x8000
    };
    enum SeekPosition { begin = 0, current = 1, end = 2 };

    CFile() = default;
    CFile(const char* name, UINT flags); // throws CFileException
    virtual ~CFile();
    CFile(const CFile&) = delete;
    CFile& operator=(const CFile&) = delete;

    virtual BOOL Open(const char* name, UINT flags, CFileException* error = nullptr);
    virtual LONGLONG Seek(LONGLONG offset, UINT from);
    virtual UINT Read(void* buffer, UINT count);
    virtual void Write(const void* buffer, UINT count);
    virtual void Close();
    void Abort(); // closes without throwing
    void Flush(); // to the disk, before a write is reported as done

    LONGLONG SeekToEnd() { return Seek(0, end); }
    void SeekToBegin() { Seek(0, begin); }
    ULONGLONG GetPosition() const;
    ULONGLONG GetLength() const;
    // The descriptor's position is left unchanged, so a class that tracks positions stays right.
    void SetLength(ULONGLONG length);
    CString GetFilePath() const { return m_name; }
    bool IsOpen() const { return m_fd >= 0; }

    static void Remove(const char* name);                         // throws CFileException
    static void Rename(const char* oldName, const char* newName); // throws CFileException

protected:
    [[noreturn]] void ThrowOsError(int err) const;
    int m_fd = -1;
    CString m_name;
};

// A text file read line by line; the line end ("\n", with an optional "\r" before it) is removed.
class CStdioFile : public CFile {
public:
    BOOL ReadString(CString& line);
    void WriteString(const char* text);
};

// Enumerates a folder by a pattern with "*" and "?", matching names without regard to case.
class CFileFind {
public:
    CFileFind();
    ~CFileFind();
    BOOL FindFile(const char* pattern = nullptr);
    // Moves to the next entry; answers FALSE when it moved to the last one.
    BOOL FindNextFile();
    CString GetFileName() const;
    CString GetFilePath() const;
    BOOL IsDirectory() const;
    BOOL IsDots() const;
    ULONGLONG GetLength() const;
    void Close();

private:
    struct Impl;
    Impl* m_impl;
};

bool MatchWildcardNoCase(const char* pattern, const char* name);
