// The processing of a received secure letter into its result and its readable content.
#include "core/MailRecord.h"
#include "core/UserSlot.h"
#include "mailsec/MimeText.h"
#include "mailsec/SecProfile.h"
#include "mailsec/Smime.h"
#include "platform/base/Resource.h"

namespace {

constexpr UINT kFooter = 57808;
// Nested layers of one letter: signed inside encrypted inside signed is already three.
constexpr int kMaxLayers = 8;

// The text without the footer of signed letters, when it ends with it (trailing white space
// aside); FALSE when it does not.
BOOL CutFooter(std::string& text) {
    CString footer;
    footer.Format(LoadResourceString(kFooter), (g_caInfoAddress ? g_caInfoAddress() : CString()).c_str());
    auto trimmed = [](std::string_view v) {
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
            v.remove_suffix(1);
        return v;
    };
    std::string_view body = trimmed(text);
    std::string_view tail = trimmed(footer.view());
    // An empty footer would match the end of any letter, so it counts as absent. The size test has
    // to come before substr, because body.size() - tail.size() would wrap round for a letter
    // shorter than the footer.
    if (tail.empty() || body.size() < tail.size() || body.substr(body.size() - tail.size()) != tail)
        return FALSE;
    // With the text "Hi\r\n\r\nFOOT\r\n" and the footer "\r\nFOOT", body has 10 characters and
    // tail 6; the first 4 are "Hi\r\n", and trimming them leaves 2, so the text becomes "Hi".
    text.resize(trimmed(body.substr(0, body.size() - tail.size())).size());
    return TRUE;
}

// When there are parts, only the first is searched; the body is used for a letter without them. It
// has to run after the letter was reparsed, since it edits what the mail holds at that moment.
void StripFooter(MailRecord* mail) {
    if (mail->m_parts && mail->m_parts->GetCount() > 0) {
        AttachmentRecord* first = mail->m_parts->GetHead();
        if (!first || !first->m_data)
            return;
        std::string text((const char*)first->m_data, first->m_size);
        if (CutFooter(text))
            first->SetData(text.data(), (DWORD)text.size());
    } else {
        std::string text = mail->m_body.str();
        if (CutFooter(text))
            mail->m_body = CString(std::move(text));
    }
}

} // namespace

// Peels one layer per pass from a working copy of the body; the mail's content and flags change
// only after the loop. A letter signed inside encrypted inside signed takes three passes, and the
// fourth finds no further layer and leaves the loop. With stripOnly, signatures are removed but
// not verified.
void CSecProfile::ProcessSecureMessage(MailRecord* mail, UserSlot* flat, BOOL stripOnly) {
    if (!mail)
        return;
    if (!mail->m_secResult)
        mail->m_secResult = std::make_shared<CSecResult>();
    if (!(mail->m_flags & MailFlags::kSmime) || (mail->m_flags & MailFlags::kDecoded))
        return;
    auto result = std::make_shared<CSecResult>();
    CMimeText text(mail->m_body);
    bool verified = false;
    for (int layer = 0; layer < kMaxLayers; ++layer) {
        SmimeKind kind = text.ClassifySmimeMessage(0);
        if (kind == kSmimeCertsOnly) {
            if (MergeCertsOnly(text))
                return; // the flat's own certificate came this way; the letter stays as it is
            break;
        }
        if (kind == kSmimeEnveloped || kind == kSmimeUnknownPkcs7 || kind == kSmimeSignedData) {
            // The call can change kind, so a PKCS7 part first classed as unknown may turn out to
            // be enveloped or signed; the tests below go by the refined value.
            PKCS7* p7 = text.DecodeSmimePart(kind);
            if (!p7)
                break;
            if (kind == kSmimeEnveloped) {
                CString plain;
                DecryptEnvelope(p7, plain, *result);
                PKCS7_free(p7);
                // Returning before the flags change leaves the letter marked as not decoded, so a
                // later call starts again from the untouched body.
                if (result->m_decryptionState != CSecResult::kDecrypted && stripOnly) {
                    // An export or search keeps what it cannot open as it came.
                    mail->m_secResult = result;
                    return;
                }
                text = CMimeText(result->m_decryptionState == CSecResult::kDecrypted ? plain : CString());
                continue;
            }
            if (kind == kSmimeSignedData) {
                // Signed data that carries its content: verified over what it carries.
                CString content;
                if (!SmimeSignedContent(p7, content)) {
                    PKCS7_free(p7);
                    break;
                }
                if (!stripOnly) {
                    VerifySignatures(nullptr, p7, *result);
                    verified = true;
                }
                PKCS7_free(p7);
                text = CMimeText(content);
                continue;
            }
            PKCS7_free(p7);
            break;
        }
        if (kind == kSmimeMultipartSigned) {
            if (stripOnly) {
                PKCS7_free(text.SmimeSplitSigned(TRUE));
                continue;
            }
            PKCS7* signature = text.SmimeSplitSigned(FALSE);
            if (!signature)
                break;
            VerifySignatures(&text, signature, *result);
            PKCS7_free(signature);
            verified = true;
            continue;
        }
        if (kind == kSmimePgpSigned || kind == kSmimeOtherSigned) {
            PKCS7_free(text.SmimeSplitSigned(TRUE));
            // These signatures are cut off without being checked, so the state is set to failed.
            // That also replaces the state of a valid outer layer, which keeps the sender's
            // certificates from being stored below.
            result->m_flags |= kind == kSmimePgpSigned ? CSecResult::kPgpSigned : CSecResult::kOtherSigned;
            result->m_signatureState = CSecResult::kSignatureFailed;
            break;
        }
        break;
    }
    if (verified) {
        SmimeMarkForeignSigners(mail->m_from, result->m_signers);
        if (result->m_signatureState == CSecResult::kAllSignaturesValid &&
            !(mail->m_flags & MailFlags::kBulletin))
            result->StoreSenderCertificates(mail->m_from, flat ? flat->m_notesz : nullptr);
    }
    result->FormatReport();
    mail->m_secResult = result;
    CMimeText::ReparseMail(text, mail);
    StripFooter(mail);
    // With the flags swapped, the test at the top turns away a second call, which would otherwise
    // treat decoded content as a secure letter.
    mail->m_flags = (mail->m_flags & ~MailFlags::kSmime) | MailFlags::kDecoded;
    mail->BuildPartsText();
}
