#pragma once
// MIME text without cryptography: base64 lines, the part headers of the S/MIME parts the program
// writes, the classifier of S/MIME structures, multipart/signed split and build, the composer of
// outgoing letters and the re-parse of such a text into a mail record. Lines end in CR LF.
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include "platform/base/CString.h"

class MailRecord;

enum SmimeKind {
    kSmimeNone = 0,
    kSmimeCertsOnly = 1,
    kSmimeSignedData = 2, // the content inside
    kSmimeEnveloped = 3,
    kSmimeMultipartSigned = 4,
    kSmimeDetachedSignature = 5,
    kSmimeRequest = 6,
    kSmimeUnknownPkcs7 = 7,
    kSmimePgpSigned = 8,
    kSmimeOtherSigned = 9
};

// The part kinds that AppendSmimePartHeaders writes.
enum SmimePartKind { kPartCertsOnly = 1, kPartEnveloped = 3, kPartSignature = 5, kPartRequest = 6 };

// The certificate authority's information address, which the S/MIME part descriptions and the
// footer of signed letters name; installed by the security operations from the installation
// settings. Empty until then.
extern CString (*g_caInfoAddress)();

// True for a "Content-Type: " line whose type is one of the seven S/MIME content types.
BOOL IsSmimeContentType(const CString& headerLine);

class CMimeText : public CString {
public:
    CMimeText() = default;
    CMimeText(const CString& s) : CString(s) {}
    CMimeText(const char* s) : CString(s) {}

    void AppendLine(const char* line);
    CString ReadLine(int pos, int& next) const;
    CString ReadHeaderLine(int pos, int& next) const;
    int SkipHeaders(int& pos) const;

    void Base64Encode(const BYTE* bytes, int n);
    // A new[] buffer that the caller frees; pos is left where the decoding stopped.
    BYTE* Base64Decode(int& pos, int& length) const;

    void AppendSmimePartHeaders(int kind);
    void AppendPkcs7(PKCS7* p7);
    void AppendRequestPart(X509_REQ* request);

    SmimeKind ClassifySmimeMessage(int pos) const;
    PKCS7* DecodeSmimePart(SmimeKind& kind) const;
    PKCS7* SmimeSplitSigned(BOOL noDecode);
    void BuildMultipartSigned(PKCS7* signature);
    void ComposeMimeMessage(MailRecord* mail, BOOL base64Body, BOOL addFooter);

    // Makes the mail describe the text again: its parts and body are replaced.
    static void ReparseMail(const CString& text, MailRecord* mail);

    // The boundary of a multipart text that this layer writes; tests may fix it.
    static CString MakeBoundary();
    static CString (*s_boundarySource)();
};
