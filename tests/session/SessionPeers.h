#pragma once
// Test peers of the session: TLS material made with the openssl command, the installation
// settings that point at it, and the scripted double of the central server.
#include <string>
#include <sys/types.h>
#include <vector>

#include "tests/TestSupport.h"

// Certificates and keys, made once per test run in a private folder.
struct TlsMaterial {
    std::string dir;
    // The service's CA, the server's certificate with the expected subject, one from the same CA
    // with another subject, one with the expected subject from a foreign CA, and the client's.
    std::string caPem, serverPem, serverKey, otherPem, otherKey, rogueCaPem, roguePem, rogueKey;
    std::string clientPem, clientKey;
    static const TlsMaterial& Get();
};

// Writes install.ini into dir with the TLS credentials (and any extra "key=value\n" lines),
// loads it as the program's settings and drops credentials decoded before.
void InstallTestSettings(const std::string& dir, const std::string& extra = "");

// A private folder, removed with its content when the object goes.
struct TempDir {
    std::string path;
    TempDir();
    ~TempDir();
};

enum class ServerCert { good, otherSubject, foreignCa };

class CentralDouble {
public:
    // Starts the double with the scenario (JSON text) and waits until it listens.
    explicit CentralDouble(const std::string& scenario, ServerCert cert = ServerCert::good, int sessions = 1);
    ~CentralDouble();
    int Port() const { return m_port; }
    // Waits (at most the given seconds) for the double to end; true when it did.
    bool Wait(int seconds = 30);
    // What the double recorded for session n (from 1).
    std::vector<std::string> Lines(int n = 1) const;
    std::vector<std::string> Records(int n = 1) const; // plaintext of each TLS record
    std::vector<std::string> Binary(int n = 1) const;
    std::vector<std::string> Events(int n = 1) const;
    std::string Info(const std::string& key, int n = 1) const;

private:
    std::string File(int n, const char* kind) const;
    TempDir m_dir;
    testsupport::PeerProcess m_peer;
    int m_port = 0;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& data);
