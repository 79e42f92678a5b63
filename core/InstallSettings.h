#pragma once
// The values supplied with the installation rather than built into the program: a key=value file
// beside the program ("install.ini", UTF-8, "#" starts a comment line). Values that name a file
// (credentials, certificates) are paths relative to the settings file's folder.
#include <map>
#include <string>

#include "platform/base/CString.h"

namespace InstallKey {
// TLS credentials of the service link, each a DER file.
inline constexpr const char* kTlsCaCertificate = "tls.ca_certificate";
inline constexpr const char* kTlsClientCertificate = "tls.client_certificate";
inline constexpr const char* kTlsClientKey = "tls.client_key";
inline constexpr const char* kTlsServerSubject = "tls.server_subject";
// The service's host name, default address and port.
inline constexpr const char* kServiceHost = "service.host";
inline constexpr const char* kServiceAddress = "service.address";
inline constexpr const char* kServicePort = "service.port";
// Dial-up: user name, password and the delivered access numbers ("number\location\...").
inline constexpr const char* kDialUser = "dialup.user";
inline constexpr const char* kDialPassword = "dialup.password";
inline constexpr const char* kDialNumbers = "dialup.numbers";
// The shell commands that bring the dial-up line up and take it down; without a dial command
// there is no dial-up.
inline constexpr const char* kDialCommand = "dial.command";
inline constexpr const char* kHangUpCommand = "dial.hangup_command";
// Mail domains: the service's two defaults and the one of Message-IDs.
inline constexpr const char* kMailDomain1 = "mail.domain1";
inline constexpr const char* kMailDomain2 = "mail.domain2";
inline constexpr const char* kMessageIdDomain = "mail.message_id_domain";
// The information service.
inline constexpr const char* kInfoDomain = "info.domain";
inline constexpr const char* kInfoMailbox = "info.mailbox";
// The certificate authority's addresses.
inline constexpr const char* kCaRequestAddress = "ca.request_address";
inline constexpr const char* kCaUploadAddress = "ca.upload_address";
inline constexpr const char* kCaInfoAddress = "ca.info_address";
// The certificate (DER or PEM file) that a downloaded program update must be signed with.
inline constexpr const char* kUpdateSigningCertificate = "update.signing_certificate";
} // namespace InstallKey

class CInstallSettings {
public:
    static constexpr const char* kFileName = "install.ini";

    // Replaces the values by the file's; FALSE when it cannot be read (the values are then empty).
    BOOL Load(const char* path);
    BOOL IsLoaded() const { return m_loaded; }
    BOOL Has(const char* key) const { return m_values.count(key) != 0; }
    CString Get(const char* key, const char* fallback = "") const;
    LONG GetInt(const char* key, LONG fallback) const;
    // The named file's path, or empty when the key is not set.
    CString GetPath(const char* key) const;
    // The named file's bytes; FALSE when the key is not set or the file cannot be read.
    BOOL ReadFileSetting(const char* key, std::string& bytes) const;
    void Set(const char* key, const CString& value) { m_values[key] = value; }
    void Clear();

private:
    std::map<std::string, CString> m_values;
    CString m_folder; // ends with "/" when not empty
    BOOL m_loaded = FALSE;
};

// The program's settings, loaded on first use from the program directory.
CInstallSettings& InstallSettings();
