#pragma once
// A flat's address book and its scrambled file: records are appended, deleted ones are marked
// (the last one is cut off), and the dead bytes are squeezed out when the book is closed.
#include <openssl/types.h>

#include "core/CParaFile.h"
#include "platform/base/CString.h"
#include "platform/base/Collections.h"

// One address-book entry.
class NoteszEntry {
public:
    // A name of at least two characters in double quotes loses the quotes.
    NoteszEntry(const char* name, const char* email, const char* nickname, const char* note);
    ~NoteszEntry();
    NoteszEntry(const NoteszEntry&) = delete;
    NoteszEntry& operator=(const NoteszEntry&) = delete;

    // Name <address>, the form a nickname expands to (FormatNameAddress).
    CString FormatAddress() const;
    // Takes ownership of the certificate (null for none).
    void SetCertificate(X509* certificate);

    LONG m_storedLength = -1; // the data length of its record, -1 until written
    UINT m_selected = 0;
    CString m_name;
    CString m_email;
    CString m_nickname;
    CString m_note;
    X509* m_certificate = nullptr;
    // 1 when the owner's mail program accepts TripleDES, as the file has always meant it.
    UINT m_strongEncryption = 0;
    // 1 when it announced AES-256 as well: the strong cipher this program sends. Stored in one
    // more byte of the certificate block, behind the TripleDES byte; earlier readers take the
    // byte right after the certificate and skip the block by its size.
    UINT m_aesEncryption = 0;
    UINT m_doNotEncrypt = 1;
    LONG m_entryId = 0;
    LONG m_fileOffset = -1; // where its record starts, -1 while it has none in the file
};

class CNotesz {
public:
    static constexpr DWORD kMagic = 0x02BFAB1E;
    static constexpr LONG kMaxRecordLength = 10000;
    static constexpr BYTE kLiveMark = 0x0A;
    static constexpr BYTE kDeletedMark = 0x38;

    // The file is "Notesz<flat>.Dat" in the program directory unless a path is given; the key
    // is the flat's user id.
    CNotesz(UINT flat, DWORD key, const char* path = nullptr);
    ~CNotesz();
    CNotesz(const CNotesz&) = delete;
    CNotesz& operator=(const CNotesz&) = delete;

    static CString FileName(UINT flat);
    // The information service's mailbox and mail domain: the built-in entry's address, and the
    // domain whose old records are never encrypted to. They come from the installation settings
    // ("info.mailbox", "info.domain") unless given here; a null mailbox reads the settings again.
    static void SetInformationService(const char* mailbox, const char* domain);
    // The built-in entry that "info" expands to; made once per setting and kept.
    static const NoteszEntry& InformationEntry();

    void Load();
    void AddEntry(NoteszEntry* entry);
    // FALSE, after telling the user, when the record could not be written.
    BOOL WriteEntry(NoteszEntry* entry);
    BOOL DeleteEntry(NoteszEntry* entry);
    LONG NextEntryId();
    CString ResolveRecipients(const CString& item) const;
    // Orders the entries by key 0 nickname, 1 name, 2 address, 3 note (Hungarian collation, case
    // ignored); -1 and -2 mean the current key, any other value becomes it, above 3 nothing moves.
    void Sort(int key);
    // The first entry whose address equals the given one, ignoring case; null when none does.
    NoteszEntry* FindByAddress(const CString& address) const;

    int GetCount() const { return m_entries.GetSize(); }
    NoteszEntry* GetAt(int i) const { return m_entries[i]; }
    // Removes the pointer at i and deletes the entry (its record is the caller's to delete).
    void RemoveAt(int i);
    // FALSE when the file could neither be read nor made: the book then stays in memory only.
    BOOL IsUsable() const { return !m_unusable; }
    BOOL IsDamaged() const { return m_damaged; }

    UINT m_flat;
    LONG m_nextId;
    BOOL m_idsWrapped = FALSE;
    DWORD m_key;
    int m_sortKey = -1;
    BYTE m_loaded = 0;
    LONG m_dataEnd = 8;
    LONG m_deletedBytes = 0;
    CParaFile m_file;
    CString m_path;
    int m_selectedCount = 0;
    CTypedPtrArray<NoteszEntry> m_entries;

private:
    BOOL CreateNewFile();
    void SaveDamagedCopy(BOOL moveAside);
    void Compact();
    void LogText(const CString& text) const;

    BOOL m_damaged = FALSE;
    BOOL m_unusable = FALSE;
};
