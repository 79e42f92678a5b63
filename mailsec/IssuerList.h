#pragma once
// Trusted certificate issuers: one program-wide list, replaced by the server's list of signers,
// and one list per flat whose parent is the program-wide one, for the issuers the user chose.
#include <openssl/x509.h>

#include <memory>
#include <vector>

#include "platform/base/CString.h"

class CMemStream;

struct IssuerEntry {
    IssuerEntry() = default;
    ~IssuerEntry();
    IssuerEntry(const IssuerEntry&) = delete;
    IssuerEntry& operator=(const IssuerEntry&) = delete;

    X509* m_certificate = nullptr; // owned
    CString m_name;
    DWORD m_flag = 0;
};

class CIssuerList final {
public:
    explicit CIssuerList(CIssuerList* parent = nullptr);
    ~CIssuerList();
    CIssuerList(const CIssuerList&) = delete;
    CIssuerList& operator=(const CIssuerList&) = delete;

    // Replaces the entries by those of the profile record; a missing or damaged record gives an
    // empty list (a damaged one keeps the entries read before the damage).
    void Load(DWORD profileKey, CIssuerList* parent);
    void Save(DWORD profileKey) const;
    void Read(CMemStream& blob);
    void Write(CMemStream& blob) const;

    IssuerEntry* FindByName(const X509_NAME* name, BOOL searchParents) const;
    IssuerEntry* FindByCert(const X509* cert, BOOL searchParents) const;
    // Takes the certificate; the name is the given one, else the subject's common name, else
    // its organizational unit.
    IssuerEntry* Add(X509* cert, const CString& name);
    // Consecutive DER certificates, each with an empty name, up to the first that does not
    // decode; answers how many were added.
    int AddFromDer(const BYTE* bytes, int length);
    // The first entry of that exact name, here or (when asked) in the parents.
    int Remove(const CString& name, BOOL searchParent);
    // The very entry, wherever it is in this list; FALSE when it is not one of this list's.
    BOOL Remove(const IssuerEntry* entry);
    void RemoveAll();
    // Drops every entry that the parent chain holds.
    void RemoveKnown();

    int GetCount() const { return (int)m_entries.size(); }
    IssuerEntry* GetAt(int i) const { return m_entries[(size_t)i].get(); }
    CIssuerList* GetParent() const { return m_parent; }
    // Every certificate of this list and its parents, for verification; the caller frees it.
    X509_STORE* MakeStore() const;

private:
    std::vector<std::unique_ptr<IssuerEntry>> m_entries;
    CIssuerList* m_parent = nullptr; // not owned
};

// The program-wide list (record 0x20017), read from the store on first use.
CIssuerList* GetGlobalIssuerList();
void ReloadGlobalIssuerList();
void SaveGlobalIssuerList();
// Frees the program-wide list at shut-down.
void FreeGlobalIssuerList();
