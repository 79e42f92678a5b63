/*
 * Supplies the other side of a test session: certificates made with the openssl command, an
 * installation file that points to them, and a Python process acting as the central server.
 * CentralDouble writes its scenario to a folder of its own, starts the process and waits until a
 * port number appears in a file. After the session its accessors read what the process recorded,
 * one file per session number and kind. The certificates are made once per test process and shared
 * by both sides.
 */
#include "SessionPeers.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <signal.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "core/InstallSettings.h"
#include "session/TlsCredentials.h"

// A file that cannot be opened reads as an empty string, which the wait for the port file relies
// on.
std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// The temporary stream closes at the end of the statement, so the data is written out before a
// caller hands the path to another reader.
void WriteWholeFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

TempDir::TempDir() {
    char dir[] = "/tmp/sirkanto-session-XXXXXX";
    // mkdtemp fills in the X characters in place, so the array then holds the real name. On
    // failure the path stays empty, and the destructor then removes nothing.
    path = mkdtemp(dir) ? dir : "";
}

TempDir::~TempDir() {
    if (!path.empty())
        std::system(("rm -rf '" + path + "'").c_str());
}

static void Run(const std::string& command) {
    int rc = std::system((command + " >/dev/null 2>&1").c_str());
    // Throwing stops the preparation at the first failed command; its output is discarded, so the
    // command text is what identifies it.
    if (rc != 0)
        throw std::runtime_error("failed: " + command);
}

static std::string PemToDer(const std::string& pem, const std::string& der, bool key) {
    Run(std::string(key ? "openssl pkey" : "openssl x509") + " -in '" + pem + "' -outform DER -out '" + der +
        "'");
    return der;
}

const TlsMaterial& TlsMaterial::Get() {
    // Built on the first call and kept for the rest of the process. The folder is static too,
    // because the paths in the result must stay valid after the lambda returns. If a command
    // throws, the next call tries again.
    static TlsMaterial m = [] {
        static TempDir keep;
        TlsMaterial t;
        t.dir = keep.path;
        std::string d = t.dir + "/";
        // Makes a self-signed issuer, with its key and certificate named after the first argument.
        auto ca = [&](const std::string& name, const std::string& cn) {
            Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 30 -subj "
                "'/C=HU/O=" +
                cn + "/CN=" + cn + " CA' -keyout " + d + name + ".key -out " + d + name + ".pem");
        };
        // Makes a key and a signing request, then has the issuer sign it. The issuer's files must
        // already exist, so the ca calls come before the leaf calls.
        auto leaf = [&](const std::string& name, const std::string& subj, const std::string& issuer,
                        const std::string& keyopts) {
            Run("openssl req -newkey " + keyopts + " -nodes -subj '" + subj + "' -keyout " + d + name +
                ".key -out " + d + name + ".csr");
            Run("openssl x509 -req -in " + d + name + ".csr -CA " + d + issuer + ".pem -CAkey " + d + issuer +
                ".key -CAcreateserial -days 30 -out " + d + name + ".pem");
        };
        // The rogue server carries this same subject under another issuer, while the other server
        // has the right issuer and a different name. Each bad certificate thus differs from the
        // good one in a single respect.
        const std::string serverSubject = "/C=HU/O=Sirkanto Teszt/CN=kozpont";
        const std::string ec = "ec -pkeyopt ec_paramgen_curve:P-256";
        ca("ca", "Sirkanto");
        ca("rogue", "Idegen");
        leaf("server", serverSubject, "ca", ec);
        leaf("other", "/C=HU/O=Sirkanto Teszt/CN=masik", "ca", ec);
        leaf("rogueserver", serverSubject, "rogue", ec);
        // An RSA key, since the conversion to DER below goes through the openssl rsa command.
        leaf("client", "/C=HU/O=Sirkanto Teszt/CN=telepites", "ca", "rsa:2048");
        t.caPem = d + "ca.pem";
        t.serverPem = d + "server.pem";
        t.serverKey = d + "server.key";
        t.otherPem = d + "other.pem";
        t.otherKey = d + "other.key";
        t.rogueCaPem = d + "rogue.pem";
        t.roguePem = d + "rogueserver.pem";
        t.rogueKey = d + "rogueserver.key";
        t.clientPem = d + "client.pem";
        t.clientKey = d + "client.key";
        PemToDer(t.caPem, d + "ca.der", false);
        PemToDer(t.clientPem, d + "client.der", false);
        Run("openssl rsa -in " + t.clientKey + " -traditional -outform DER -out " + d + "client-key.der");
        // The expected subject as the installation delivers it: the DER of the server's name.
        FILE* f = fopen(t.serverPem.c_str(), "r");
        X509* cert = PEM_read_X509(f, nullptr, nullptr, nullptr);
        fclose(f);
        unsigned char* der = nullptr;
        // With a null pointer passed in, i2d_X509_NAME allocates the buffer itself, so it is
        // released with OPENSSL_free. Taking the name from the finished certificate gives the
        // exact encoding the server will present.
        int n = i2d_X509_NAME(X509_get_subject_name(cert), &der);
        WriteWholeFile(d + "subject.der", std::string(reinterpret_cast<char*>(der), n));
        OPENSSL_free(der);
        X509_free(cert);
        return t;
    }();
    return m;
}

void InstallTestSettings(const std::string& dir, const std::string& extra) {
    const TlsMaterial& t = TlsMaterial::Get();
    std::string ini = "tls.ca_certificate=" + t.dir + "/ca.der\n" + "tls.client_certificate=" + t.dir +
                      "/client.der\n" + "tls.client_key=" + t.dir + "/client-key.der\n" +
                      "tls.server_subject=" + t.dir + "/subject.der\n" + extra;
    WriteWholeFile(dir + "/install.ini", ini);
    InstallSettings().Load((dir + "/install.ini").c_str());
    // Comes after the load, so credentials held from earlier settings do not outlive the change.
    FreeTlsCredentials();
}

CentralDouble::CentralDouble(const std::string& scenario, ServerCert cert, int sessions) {
    const TlsMaterial& t = TlsMaterial::Get();
    std::string scenarioFile = m_dir.path + "/scenario.json";
    WriteWholeFile(scenarioFile, scenario);
    // The certificate and the key below are chosen by the same cases and must stay paired, or the
    // server could not prove that it owns the certificate.
    std::string certFile = cert == ServerCert::good           ? t.serverPem
                           : cert == ServerCert::otherSubject ? t.otherPem
                                                              : t.roguePem;
    std::string keyFile = cert == ServerCert::good           ? t.serverKey
                          : cert == ServerCert::otherSubject ? t.otherKey
                                                             : t.rogueKey;
    std::string script = std::string(SIRKANTO_SOURCE_DIR) + "/tests/peers/central_double.py";
    std::string portFile = m_dir.path + "/port";
    std::string record = m_dir.path + "/record.json";
    std::string count = std::to_string(sessions);
    if (!m_peer.Start({"python3", script, "--cert", certFile, "--key", keyFile, "--ca", t.caPem, "--scenario",
                       scenarioFile, "--record", record, "--port-file", portFile, "--sessions", count}))
        ADD_FAILURE() << "the central server's double could not be started";
    // A generous bound: a loaded machine may start Python slowly.
    for (int i = 0; i < 3000 && m_port == 0 && !m_peer.Wait(0); ++i) {
        std::string p = ReadWholeFile(portFile);
        if (!p.empty())
            m_port = std::atoi(p.c_str());
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (m_port == 0)
        ADD_FAILURE() << "the central server's double did not start (python3 missing?)";
}

CentralDouble::~CentralDouble() {
    // The body runs before the members are destroyed, so the process is stopped while its folder
    // still exists.
    m_peer.Stop();
}

bool CentralDouble::Wait(int seconds) {
    return m_peer.Wait(seconds * 1000);
}

// For session 1 and "lines" this reads record.json.1.lines; a file that was not written gives an
// empty string, and so an empty list in the accessors built on it.
std::string CentralDouble::File(int n, const char* kind) const {
    return ReadWholeFile(m_dir.path + "/record.json." + std::to_string(n) + "." + kind);
}

// Only text closed by a newline becomes an entry: "a\nb" yields just "a". An empty line yields an
// empty entry.
static std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            out.push_back(text.substr(start, i - start));
            start = i + 1;
        }
    return out;
}

// Two digits make one byte, so "4142" becomes "AB". An odd digit at the end is ignored, and a pair
// that does not start with a hex digit makes stoi throw.
static std::string Unhex(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += (char)std::stoi(hex.substr(i, 2), nullptr, 16);
    return out;
}

std::vector<std::string> CentralDouble::Lines(int n) const {
    return SplitLines(File(n, "lines"));
}

std::vector<std::string> CentralDouble::Records(int n) const {
    std::vector<std::string> out;
    // Each record is one line of hex, so newlines and zero bytes inside a record survive the split
    // into lines.
    for (const std::string& h : SplitLines(File(n, "records")))
        out.push_back(Unhex(h));
    return out;
}

std::vector<std::string> CentralDouble::Binary(int n) const {
    std::vector<std::string> out;
    for (const std::string& h : SplitLines(File(n, "binary")))
        out.push_back(Unhex(h));
    return out;
}

std::vector<std::string> CentralDouble::Events(int n) const {
    return SplitLines(File(n, "events"));
}

std::string CentralDouble::Info(const std::string& key, int n) const {
    for (const std::string& l : SplitLines(File(n, "info")))
        if (l.rfind(key + "=", 0) == 0)
            return l.substr(key.size() + 1);
    return std::string();
}
