#pragma once
// The profile file: all settings and per-user data as typed records under 32-bit keys, in one
// scrambled file. Every change goes to the file at once; the file is held open only during an
// operation, and only the directory of records is kept in memory.
#include <memory>
#include <vector>

#include "core/CMemStream.h"
#include "core/CParaFile.h"

// One record of the file as the directory knows it.
struct ProfileEntry {
    WORD type;
    DWORD key;
    DWORD dataOffset; // file offset of the data, behind the 10-byte head
    DWORD length;
};

class CProfileStore {
public:
    enum RecordType : WORD { typeNone = 0, typeFree = 1, typeInt = 2, typeString = 3, typeBlob = 4 };
    // Error kind after Open: errorNotOpened when the file could be neither opened nor created;
    // errorNone with a FALSE answer means the file is damaged.
    enum ErrorKind : WORD { errorNone = 0, errorNotOpened = 1 };
    static constexpr DWORD kMagic = 0x19770313;
    static constexpr DWORD kHeadSize = 10;
    static constexpr DWORD kUnplaced = 0xFFFFFFFF;

    CProfileStore() = default;
    CProfileStore(const CProfileStore&) = delete;
    CProfileStore& operator=(const CProfileStore&) = delete;

    // Reads the directory of the file, creating the file when it is missing.
    BOOL Open(const char* path);
    // Closes and deletes the file; FALSE when it could not be deleted.
    BOOL DeleteFile();

    DWORD GetInt(DWORD key, DWORD missing);
    void SetInt(DWORD key, DWORD value);
    CString GetString(DWORD key, const char* missing);
    void SetString(DWORD key, const CString& text);
    // A copy of the blob at position 0, or null when there is none.
    std::unique_ptr<CMemStream> GetBlob(DWORD key);
    // Stores the whole content of the stream, whatever its position.
    void SetBlob(DWORD key, const CMemStream& stream);
    // Frees the first record with the key, whatever its type.
    void Delete(DWORD key);

    WORD GetErrorKind() const { return m_errorKind; }
    BOOL IsCreated() const { return m_created; }
    DWORD GetVersion() const { return m_version; }
    const CString& GetPath() const { return m_path; }
    int GetEntryCount() const { return (int)m_entries.size(); }
    const ProfileEntry& GetEntry(int index) const { return m_entries[(size_t)index]; }
    // The copy of the whole file that the last Open kept before it cut a damaged tail off, or empty.
    const CString& GetKeptCopy() const { return m_keptCopy; }
    // Beside the store while an update that is more than one write is on its way into the file.
    CString JournalPath() const;

private:
    class FileUse;
    enum OpenMode { modeClosed = 0, modeReading = 1, modeWriting = 2 };

    BOOL OpenFile(BOOL readOnly, CFileException* error = nullptr);
    void CloseFile();
    BOOL Scan();
    std::unique_ptr<BYTE[]> LoadData(const ProfileEntry& entry);
    int Find(DWORD key, WORD type) const;
    void Set(DWORD key, WORD type, const void* data, DWORD length);
    void WriteRecord(ProfileEntry entry, const void* data);
    void FreeRecord(int index);
    void WriteHead(DWORD place, DWORD key, DWORD length, WORD type);
    void KeepCopy(const BYTE* image, size_t length);

    // An update is collected as writes first, then committed as one.
    struct Patch {
        DWORD offset;
        std::vector<BYTE> bytes;
    };
    void BeginUpdate();
    void Put(DWORD offset, const void* data, DWORD length);
    void Commit();
    void ApplyPatches(const std::vector<Patch>& patches, ULONGLONG oldEnd);
    void ReplayJournal();

    DWORD m_version = 0;
    WORD m_errorKind = errorNotOpened;
    BOOL m_created = FALSE;
    std::vector<ProfileEntry> m_entries;
    CParaFile m_file;
    CString m_path;
    OpenMode m_mode = modeClosed;
    CString m_keptCopy;
    std::vector<Patch> m_patches;
    ULONGLONG m_oldEnd = 0;
    ULONGLONG m_newEnd = 0;
};

// The store of the process, opened by the application at start-up.
CProfileStore& HuxProfile();
