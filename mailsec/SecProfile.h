#pragma once
// A flat's keys, certificates and trusted issuers, loaded and saved with the flat's settings,
// and the operations over them: signing and verification, envelopes, key files, the mails to
// the certificate authority, the processing of received secure mail and the certificate check.
#include <openssl/evp.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <functional>
#include <memory>
#include <vector>

#include "mailsec/IssuerList.h"
#include "mailsec/KeyEntry.h"
#include "mailsec/SecOps.h"
#include "mailsec/SecResult.h"
#include "platform/base/CString.h"

class CFile;
class CHuxDoc;
class MailRecord;
class UserSlot;

using CKeyEntryList = std::vector<std::unique_ptr<CKeyEntry>>;

class CSecProfile final {
public:
    CSecProfile();
    ~CSecProfile();
    CSecProfile(const CSecProfile&) = delete;
    CSecProfile& operator=(const CSecProfile&) = delete;

    // Profile records of flat 1 to 5.
    void Load(int flat);
    void Save(int flat) const;
    void Clear();

    void SetRequestSubject(const CString& commonName, const CString& email);
    // A new PKCS#10 request for the key awaiting certification; the caller frees it.
    X509_REQ* MakeRequest() const;
    // 1 when a certs-only text brought the certificate of the key awaiting certification,
    // issued by a program-wide issuer; it is then the own certificate.
    int MergeCertsOnly(const CString& mimeText);
    void ArchiveOwnKey();
    void RebuildChain();
    void ClearReceivedCert();
    // What the session delivers: the certificate (DER) and its tag; FALSE when it does not decode.
    BOOL StoreReceivedCert(const BYTE* der, int length, const CString& tag);
    BOOL IsCertExpired() const;
    BOOL IsCertNotYetValid() const;
    CString FormatKeyEntryLine() const;

    // Signing and verification.
    BOOL SignMail(MailRecord* mail, BOOL base64Body, BOOL outside);
    PKCS7* SignMessage(const CString& content, BOOL detached, BOOL allCerts);
    // content null: the signed data carries its content.
    void VerifySignatures(const CString* content, PKCS7* p7, CSecResult& result);
    // Envelopes.
    BOOL EncryptMail(MailRecord* mail, STACK_OF(X509) * recipients, BOOL strong);
    void DecryptEnvelope(PKCS7* p7, CString& plaintext, CSecResult& result);

    // Key files and trusted issuers.
    // Writes the key file in one write (file errors pass as the file class's exception).
    int ExportKeys(CFile& file, const CString& passphrase, BOOL includeOwnKey,
                   const std::vector<CKeyEntry*>& chosen) const;
    void ImportKeys(CFile& file, const CString& passphrase, CString& report, const CString& flatAddress);
    int AskTrustIssuer(CSecResult& result);

    // Security operations.
    MailRecord* MailCertRequest() const;
    // Saves the profile (a new key must not be lost once its request is out), then appends the
    // certification request mail to the system folder and writes it; FALSE when nothing went.
    BOOL QueueRequestMail(CHuxDoc& doc, UserSlot& flat);
    void ProcessSecureMessage(MailRecord* mail, UserSlot* flat, BOOL stripOnly);
    // 1 when the user asked for a new key pair.
    int CheckCertificate(CHuxDoc& doc);
    BOOL ConfirmNewKey() const;
    void GenerateKeyPair(CHuxDoc& doc);
    // Seeds the generator and replaces the key awaiting certification by a new RSA key;
    // progress is called as the generation goes on. FALSE when no key could be made.
    BOOL MakeNewKey(const BYTE* seed, int length, const std::function<void()>& progress);
    void SaveKeyFile();
    void LoadKeyFile(const CString& flatAddress);

    CString m_certTag;
    STACK_OF(X509) * m_ownChain; // owned, never null
    CKeyEntryList m_keyEntries;
    std::unique_ptr<CIssuerList> m_issuers; // parent: the program-wide list
    EVP_PKEY* m_ownKey = nullptr;           // owned
    EVP_PKEY* m_pendingKey = nullptr;       // owned: awaiting certification
    X509* m_ownCert = nullptr;              // owned
    X509* m_receivedCert = nullptr;         // owned
    X509_NAME* m_requestSubject = nullptr;  // owned
    // The own key's and the pending key's records as stored when they could not be opened
    // (the user's secret store is another one): saved back unchanged while the key member is
    // empty, so that the keys come back with the right secret. A key set on purpose wins.
    std::vector<BYTE> m_ownKeyStored;
    std::vector<BYTE> m_pendingKeyStored;

private:
    // The flat whose settings this profile is saved with, for the saves that must not wait.
    int m_flat = 0;
};

// The dialogs that the security operations open. Each hook left empty answers as its Cancel
// (or No) would; tests script them.
struct SecDialogHooks {
    // The no-key notice: 2350 when its new-key-pair command ended it.
    std::function<int(CSecProfile&)> noKey;
    // The notice for a certificate whose key is not on this machine.
    std::function<void(CSecProfile&)> certificateWithoutKey;
    // Chooses what to save: the own key and/or key entries; FALSE for Cancel.
    std::function<BOOL(CSecProfile&, BOOL& includeOwnKey, std::vector<CKeyEntry*>& chosen)> chooseKeys;
    // A new pass phrase, asked twice and checked by the rule; FALSE for Cancel.
    std::function<BOOL(CString& passphrase)> newPassphrase;
    // The pass phrase of a key file to load; FALSE for Cancel.
    std::function<BOOL(CString& passphrase)> passphrase;
    // The save and open file dialogs of key files: title, filter; FALSE for Cancel.
    std::function<BOOL(UINT titleId, CString& path)> saveFile;
    std::function<BOOL(UINT titleId, CString& path)> openFile;
    // The certificate data dialog asking whether to trust a self-signed issuer: IDYES or IDNO.
    std::function<int(X509* cert, UINT questionId)> trustIssuer;
    // The key generation dialog: collects randomness and calls MakeNewKey; FALSE when the user
    // left it without a key.
    std::function<BOOL(CSecProfile&)> generateKey;
    // Wait cursor around the slow steps.
    std::function<void(BOOL on)> waitCursor;
};
extern SecDialogHooks g_secDialogs;

// The server's list of signers: the program-wide list becomes the certificates of the item and
// is saved; every occupied flat's list drops what is now program-wide.
void StoreServerIssuers(CHuxDoc& doc, const BYTE* data, int length);

// Gives every flat's UserSlot its security profile (create, destroy, load, save, clear); the
// program's wiring runs it at start-up together with InitSecurityLibrary.
void InstallSecProfileHooks();
