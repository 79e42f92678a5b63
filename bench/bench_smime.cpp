// Opens a 20 MB signed-and-encrypted letter: decrypts it and verifies its signature, with our
// code and with the openssl cms command on the same file, and reports both speeds and their ratio.
// The letter, its CA and users are made at start with the openssl command.
#include <benchmark/benchmark.h>

#include <openssl/pem.h>
#include <openssl/pkcs7.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <unistd.h>

#include "mailsec/MimeText.h"
#include "mailsec/Smime.h"

namespace {

// Our code and the openssl command open the same file, and main divides the two speeds. Prepare
// has to run before the benchmarks: it makes the keys and the letter in g_dir and fills the
// globals, which the loops then just read. Opening goes from the outside in: decrypt the envelope,
// parse the plain text as a letter again, then verify its signature. RatioReporter keeps the
// speeds as they are printed, because main has no other access to them.
const size_t kLetterBytes = 20u << 20;

std::string g_dir;
std::string g_letter;
// Loaded once and kept until the process ends; the benchmark borrows them and must not free them.
X509* g_bobCert = nullptr;
EVP_PKEY* g_bobKey = nullptr;
X509_STORE* g_store = nullptr;

std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

// Runs the command inside g_dir, which must be set by then, and ends the whole program if it
// fails.
void Must(const std::string& command) {
    if (system(("cd '" + g_dir + "' && " + command).c_str()) != 0) {
        fprintf(stderr, "failed: %s\n", command.c_str());
        exit(1);
    }
}

// Takes the libcrypto reader that fits the type. The result belongs to the caller and is null if
// the file can't be opened or read.
template <class T> T* ReadPem(const std::string& name, T* (*read)(FILE*, T**, pem_password_cb*, void*)) {
    FILE* f = fopen((g_dir + "/" + name).c_str(), "r");
    T* t = f ? read(f, nullptr, nullptr, nullptr) : nullptr;
    if (f)
        fclose(f);
    return t;
}

void Prepare() {
    char dir[] = "/tmp/bench_smimeXXXXXX";
    g_dir = mkdtemp(dir);
    Must("bash '" SIRKANTO_SOURCE_DIR "/tests/mailsec/smime_pki.sh' .");
    // An attachment of random bytes in base64, about 20 MB of letter once signed and encrypted.
    Must("{ printf 'Content-Type: application/octet-stream; name=big.bin\\r\\nContent-Transfer-Encoding: "
         "base64\\r\\n\\r\\n'; head -c " +
         std::to_string(kLetterBytes * 3 / 4 * 3 / 4) +
         " /dev/urandom | base64 -w 76 | sed 's/$/\\r/'; } > body.txt");
    Must("openssl smime -sign -crlfeol -in body.txt -signer alice.pem -inkey alice.key -out signed.txt");
    // Encrypting writes base64 around text that is already base64, hence the factor 3/4 twice
    // above: 11 796 480 random bytes become about 15.7 million and then about 21 million.
    Must("openssl cms -encrypt -aes256 -crlfeol -in signed.txt -out letter.txt bob.pem");
    g_letter = ReadAll(g_dir + "/letter.txt");
    g_bobCert = ReadPem<X509>("bob.pem", PEM_read_X509);
    g_bobKey = ReadPem<EVP_PKEY>("bob.key", PEM_read_PrivateKey);
    g_store = X509_STORE_new();
    X509_STORE_add_cert(g_store, ReadPem<X509>("ca.pem", PEM_read_X509));
}

void BM_Sirkanto(benchmark::State& state) {
    for (auto _ : state) {
        // Read from disk in each iteration, because the openssl command has to do that too.
        CMimeText letter(ReadAll(g_dir + "/letter.txt").c_str());
        SmimeKind kind;
        PKCS7* env = letter.DecodeSmimePart(kind);
        CString plain;
        SmimeEnvelopeOutcome r;
        SmimeOpenEnvelope(env, g_bobCert, g_bobKey, {}, plain, r);
        PKCS7_free(env);
        CMimeText inner(plain);
        PKCS7* sig = inner.SmimeSplitSigned(FALSE);
        STACK_OF(X509)* certs = sk_X509_new_null();
        CSignerList signers;
        DWORD signatureState = 0;
        // The signed text stays in inner, apart from the signature in sig, so both must live until
        // this call is over.
        SmimeVerifySignatures(&inner, sig, g_store, certs, signers, signatureState);
        PKCS7_free(sig);
        // Frees the certificates along with the stack, so whatever is put there must belong to it.
        sk_X509_pop_free(certs, X509_free);
        // Both states must be 2; a letter that was decrypted but not verified does not count.
        if (r.state != 2 || signatureState != 2) {
            state.SkipWithError("the letter did not open");
            break;
        }
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)g_letter.size());
}

void BM_OpensslCms(benchmark::State& state) {
    for (auto _ : state)
        Must("openssl cms -decrypt -in letter.txt -recip bob.pem -inkey bob.key -out inner.txt && "
             "openssl cms -verify -in inner.txt -CAfile ca.pem -out /dev/null 2>/dev/null");
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)g_letter.size());
}

// The command runs in child processes, so both are timed by the clock on the wall.
BENCHMARK(BM_Sirkanto)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();
BENCHMARK(BM_OpensslCms)->Unit(benchmark::kMillisecond)->MinTime(3)->UseRealTime();

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // The base class still prints the usual table.
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            auto it = r.counters.find("bytes_per_second");
            // A run without this counter is left out.
            if (it != r.counters.end())
                m_rates[r.benchmark_name()] = it->second.value;
        }
    }
    std::map<std::string, double> m_rates;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    SmimeLoadProviders();
    Prepare();
    printf("letter: %.1f MB\n", g_letter.size() / 1048576.0);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    double ours = 0, theirs = 0;
    // The library adds its settings to the name, such as /real_time, so just the beginning is
    // compared.
    for (auto& [name, rate] : reporter.m_rates) {
        if (name.rfind("BM_Sirkanto", 0) == 0)
            ours = rate;
        if (name.rfind("BM_OpensslCms", 0) == 0)
            theirs = rate;
    }
    // A filter on the command line may leave one side out, and then there is no ratio. Above 1 our
    // code is faster: 60 against 40 MB/s gives 1.50.
    if (ours > 0 && theirs > 0)
        printf("Sirkanto %.1f MB/s, openssl cms %.1f MB/s, ratio %.2f\n", ours / 1048576.0,
               theirs / 1048576.0, ours / theirs);
    benchmark::Shutdown();
    if (system(("rm -rf '" + g_dir + "'").c_str()) != 0)
        return 1;
    return 0;
}
