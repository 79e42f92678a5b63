// Folder files at scale: loading, compaction and a body search over a large folder, each beside
// the throughput of cat on the same file in the same run.
//
//   bench_folder [--mails=100000] [--body=10000] [--dir=/dev/shm,/var/tmp] [--rounds=5]
//                [--no-compact] [benchmark flags]
//
// Each folder named by --dir is measured in turn: /dev/shm, and a disk folder whose file is in
// the page cache (written just before, then read by cat first). Load and search take turns with
// cat for --rounds rounds; the compaction runs under Google Benchmark.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/HuxApp.h"
#include "core/HuxFolder.h"
#include "platform/base/Cp1250.h"

namespace {

int g_mails = 100000;
int g_bodyBytes = 10000;
int g_rounds = 5;
bool g_compact = true;
std::string g_dir = "/dev/shm/";
std::string g_path, g_withDeleted;
const DWORD kKey = 0x2468ACE1;
std::map<std::string, double> g_mbps;

double FileMB(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? st.st_size / 1e6 : 0;
}

void Copy(const std::string& from, const std::string& to) {
    std::string cmd = "cp '" + from + "' '" + to + "'";
    if (system(cmd.c_str()) != 0)
        abort();
}

// Hungarian words in Windows-1250; bodies are drawn from them, and the searched word is not.
std::vector<std::string> Words() {
    const char* utf8[] = {"alma",    "körte",       "szilva", "levél", "kedves", "üdvözlettel",
                          "holnap",  "találkozunk", "ház",    "lakás", "fiók",   "posta",
                          "öröm",    "szép",        "nyár",   "tél",   "tavasz", "ősz",
                          "Balaton", "Duna",        "család", "barát", "munka",  "iskola"};
    std::vector<std::string> w;
    for (const char* u : utf8)
        w.push_back(cp1250::FromUtf8(u));
    return w;
}

void BuildFolder() {
    std::vector<std::string> words = Words();
    g_path = g_dir + "bench_folder.dat";
    g_withDeleted = g_dir + "bench_folder_deleted.dat";
    unlink(g_path.c_str());
    unsigned seed = 12345;
    auto next = [&seed]() { return seed = seed * 1103515245u + 12345u; };
    {
        CHuxFolder f;
        f.m_path = g_path.c_str();
        f.SetKey(kKey);
        f.LoadMBox(0);
        for (int i = 0; i < g_mails; ++i) {
            auto* m = new MailRecord;
            m->m_from = cp1250::FromUtf8("Kovács Anna <anna" + std::to_string(i % 97) + "@example.hu>");
            m->m_to = "bela@example.hu";
            m->m_subject = CString("Levél ") + std::to_string(i).c_str();
            m->m_date.Parse("Thu, 4 May 2000 10:20:30 +0100");
            std::string body;
            body.reserve((size_t)g_bodyBytes + 16);
            while ((int)body.size() < g_bodyBytes) {
                body += words[next() >> 16 & 15];
                body += (next() >> 16) % 12 == 0 ? ".\r\n" : " ";
            }
            body.resize((size_t)g_bodyBytes);
            m->m_body = CString(body);
            m->m_state = MailState::kBodyLoaded;
            f.WriteMail(m);
            m->UnloadBody();
            f.AddMail(m);
        }
        // Destroyed without deletions: nothing to compact.
    }
    // A copy with every fourth record deleted, for the compaction.
    Copy(g_path, g_withDeleted);
    CHuxFolder f;
    f.m_path = g_withDeleted.c_str();
    f.SetKey(kKey);
    f.LoadMBox(0);
    for (int i = 0; i < f.GetCount(); i += 4) {
        MailRecord* m = f.GetMail(i);
        m->m_deleteOffset = m->m_fileOffset;
        f.DeleteRecord(m);
    }
    // Kept from compacting here: the benchmark compacts a fresh copy each time.
    f.m_opened = 0;
}

void Report(benchmark::State& state, const char* name, double mb, double seconds) {
    state.counters["MB/s"] = benchmark::Counter(mb * (double)state.iterations(), benchmark::Counter::kIsRate);
    g_mbps[name] = mb / seconds;
}

double Seconds(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

double Cat() {
    std::string cmd = "cat '" + g_path + "' > /dev/null";
    auto t0 = std::chrono::steady_clock::now();
    if (system(cmd.c_str()) != 0)
        abort();
    return Seconds(t0);
}

double Load() {
    auto t0 = std::chrono::steady_clock::now();
    auto* f = new CHuxFolder;
    f->m_path = g_path.c_str();
    f->SetKey(kKey);
    f->LoadMBox(0);
    double s = Seconds(t0);
    if (f->GetCount() != g_mails)
        abort();
    delete f;
    return s;
}

// Found nowhere, so every body is read and scanned to its end.
double Search(CHuxFolder& f) {
    FolderSearchOptions o;
    o.bodies = TRUE;
    CString word(cp1250::FromUtf8("zsiráf"));
    auto t0 = std::chrono::steady_clock::now();
    f.Search(word, o, nullptr);
    double s = Seconds(t0);
    if (f.m_selectedCount != 0)
        abort();
    return s;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// cat, load and search take turns, so that a busy spell of the machine falls on all three;
// the table gives the medians and the spread of the ratios round by round.
void CompareWithCat(const std::string& dir, int rounds) {
    CHuxFolder f;
    f.m_path = g_path.c_str();
    f.SetKey(kKey);
    f.LoadMBox(0);
    Cat(); // the page cache holds the file before the first round
    double mb = FileMB(g_path);
    std::map<std::string, std::vector<double>> mbps, ratio;
    for (int r = 0; r < rounds; ++r) {
        double cat = mb / Cat();
        double load = mb / Load();
        double search = mb / Search(f);
        mbps["cat"].push_back(cat);
        mbps["load"].push_back(load);
        mbps["search"].push_back(search);
        ratio["load"].push_back(load / cat);
        ratio["search"].push_back(search / cat);
    }
    g_mbps["cat"] = Median(mbps["cat"]);
    printf("\n%-20s %10s %10s %8s   %s (%d rounds)\n", dir.c_str(), "MB/s", "cat MB/s", "ratio",
           "ratios min-max", rounds);
    for (const char* name : {"load", "search"}) {
        const std::vector<double>& q = ratio[name];
        printf("%-20s %10.0f %10.0f %8.2f   %.2f-%.2f\n", name, Median(mbps[name]), g_mbps["cat"],
               Median(mbps[name]) / g_mbps["cat"], *std::min_element(q.begin(), q.end()),
               *std::max_element(q.begin(), q.end()));
    }
}

void BM_Compact(benchmark::State& state) {
    std::string work = g_dir + "bench_folder_compact.dat";
    double total = 0, mb = FileMB(g_withDeleted);
    for (auto _ : state) {
        Copy(g_withDeleted, work);
        auto* f = new CHuxFolder;
        f->m_path = work.c_str();
        f->SetKey(kKey);
        f->LoadMBox(0);
        auto t0 = std::chrono::steady_clock::now();
        delete f; // compacts
        double s = Seconds(t0);
        state.SetIterationTime(s);
        total += s;
        if (FileMB(work) >= mb)
            state.SkipWithError("the folder was not compacted");
    }
    unlink(work.c_str());
    Report(state, "compact", mb, total / (double)state.iterations());
}

BENCHMARK(BM_Compact)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    std::vector<char*> rest;
    std::vector<std::string> dirs = {"/dev/shm", "/var/tmp"};
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "--mails=", 8) == 0) {
            g_mails = atoi(argv[i] + 8);
        } else if (strncmp(argv[i], "--body=", 7) == 0) {
            g_bodyBytes = atoi(argv[i] + 7);
        } else if (strncmp(argv[i], "--rounds=", 9) == 0) {
            g_rounds = std::max(1, atoi(argv[i] + 9));
        } else if (strcmp(argv[i], "--no-compact") == 0) {
            g_compact = false;
        } else if (strncmp(argv[i], "--dir=", 6) == 0) {
            dirs.clear();
            std::string list = argv[i] + 6;
            for (size_t at = 0; at <= list.size();) {
                size_t comma = list.find(',', at);
                if (comma == std::string::npos)
                    comma = list.size();
                if (comma > at)
                    dirs.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    int n = (int)rest.size();
    benchmark::Initialize(&n, rest.data());
    if (benchmark::ReportUnrecognizedArguments(n, rest.data()))
        return 1;
    SetMessageBoxHandler([](const CString& text, UINT, int) {
        fprintf(stderr, "message: %s\n", cp1250::ToUtf8(text.view()).c_str());
        return IDOK;
    });
    // One process a folder: the benchmark library runs its benchmarks once a process.
    for (const std::string& dir : dirs) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) {
            fprintf(stderr, "skipping %s: not there\n", dir.c_str());
            continue;
        }
        fflush(nullptr);
        pid_t child = fork();
        if (child < 0)
            return 1;
        if (child > 0) {
            int status = 0;
            waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
                return 1;
            continue;
        }
        g_dir = dir + "/";
        auto t0 = std::chrono::steady_clock::now();
        BuildFolder();
        fprintf(stderr, "%s: built %d mails, %.0f MB, in %.1f s\n", dir.c_str(), g_mails, FileMB(g_path),
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
        CompareWithCat(dir, g_rounds);
        if (g_compact) {
            benchmark::RunSpecifiedBenchmarks();
            double cat = g_mbps["cat"];
            printf("%-20s %10.0f %10.0f %8.2f\n", "compact", g_mbps["compact"], cat, g_mbps["compact"] / cat);
        }
        unlink(g_path.c_str());
        unlink(g_withDeleted.c_str());
        fflush(nullptr);
        _exit(0);
    }
    benchmark::Shutdown();
    return 0;
}
