/*
 * Checks a downloaded, CMS-signed program update and starts a program in a session of its own.
 * VerifyProgramUpdate reads the whole file, loads the installation's certificate, checks the
 * signature against it and writes the signed content into a newly made folder. The path of that
 * copy, not of the download, is what a caller hands to LaunchProgram. A failure at any step gives
 * FALSE and leaves programPath empty.
 */
#include "session/ProgramUpdate.h"

#include <cstdlib>
#include <fcntl.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/InstallSettings.h"
#include "platform/base/CFile.h"

extern char** environ;

namespace {

X509* SigningCertificate() {
    std::string bytes;
    if (!InstallSettings().ReadFileSetting(InstallKey::kUpdateSigningCertificate, bytes) || bytes.empty())
        return nullptr;
    BIO* in = BIO_new_mem_buf(bytes.data(), (int)bytes.size());
    X509* cert = PEM_read_bio_X509(in, nullptr, nullptr, nullptr);
    // The setting may hold the certificate as PEM or as DER. PEM is tried first, and the error it
    // leaves in the library's queue on DER input is cleared at the end of VerifyProgramUpdate.
    if (!cert) {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(bytes.data());
        cert = d2i_X509(nullptr, &p, (long)bytes.size());
    }
    BIO_free(in);
    return cert;
}

BOOL ReadAll(const CString& path, std::string& out) {
    CFile file;
    if (!file.Open(path, CFile::modeRead))
        return FALSE;
    try {
        ULONGLONG n = file.GetLength();
        out.resize((size_t)n);
        UINT got = n ? file.Read(out.data(), (UINT)n) : 0;
        // Read may deliver fewer bytes than the length announced, so the string is cut to what
        // really came.
        out.resize(got);
        file.Close();
    } catch (const CFileException&) {
        file.Abort();
        return FALSE;
    }
    return TRUE;
}

} // namespace

BOOL VerifyProgramUpdate(const CString& updateFile, CString& programPath) {
    programPath.Empty();
    std::string signedData;
    if (!ReadAll(updateFile, signedData) || signedData.empty())
        return FALSE;
    X509* signer = SigningCertificate();
    if (!signer)
        return FALSE;
    BOOL ok = FALSE;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(signedData.data());
    CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, (long)signedData.size());
    STACK_OF(X509)* certs = sk_X509_new_null();
    sk_X509_push(certs, signer);
    BIO* out = BIO_new(BIO_s_mem());
    // Only the installation's certificate may be the signer, whatever the file carries; the
    // certificate itself is what the installation trusts, so no chain is looked for.
    if (cms && CMS_verify(cms, certs, nullptr, nullptr, out,
                          CMS_BINARY | CMS_NOINTERN | CMS_NO_SIGNER_CERT_VERIFY) == 1) {
        char* data = nullptr;
        long n = BIO_get_mem_data(out, &data);
        const char* base = getenv("XDG_RUNTIME_DIR");
        if (!base || !*base)
            base = getenv("TMPDIR");
        if (!base || !*base)
            base = "/tmp";
        std::string dir = std::string(base) + "/sirkanto-update-XXXXXX";
        if (n > 0 && mkdtemp(dir.data())) {
            std::string path = dir + "/update";
            int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700);
            if (fd >= 0) {
                ssize_t written = write(fd, data, (size_t)n);
                // A short write counts as a failure just like an error: with n = 5000 and 4096
                // written, ok stays FALSE and the partial program is unlinked. fsync comes before
                // the path is handed out, so a late disk error is noticed too.
                ok = written == n && fsync(fd) == 0;
                close(fd);
                if (ok)
                    programPath = CString(path);
                else
                    unlink(path.c_str());
            }
        }
    }
    ERR_clear_error();
    BIO_free(out);
    // Frees the stack alone, not the certificate in it, which is why signer is released separately
    // on the next line.
    sk_X509_free(certs);
    X509_free(signer);
    CMS_ContentInfo_free(cms);
    return ok;
}

BOOL LaunchProgram(const CString& program) {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The new process leads its own session, so a hang-up of this one's terminal session does not
    // take it down.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    pid_t pid;
    int rc = posix_spawn(&pid, program.c_str(), nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    return rc == 0;
}
