// Profile store lookups and writes on a store of 10 000 keys, and the throughput of the
// scrambled file class on large buffers.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "core/CParaFile.h"
#include "core/CProfileStore.h"

namespace {

// Store operations run against kKeys entries, and the scrambled file class runs beside the plain
// one on a 64 MB buffer. Each store benchmark builds a FilledStore ahead of its loop, so filling
// is not timed, and picks scattered keys with Spread. The lowest bit of a key tells its type: even
// keys hold text, odd ones integers. The file benchmarks work in a directory from ScratchDir, in
// memory where /dev/shm is writable, and must remove their file before rmdir, which accepts just
// empty directories.
std::string ScratchDir() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/sirkanto_benchXXXXXX";
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back(0);
    return mkdtemp(buf.data());
}

constexpr int kKeys = 10000;

// dir is declared before path because path is built from it and members are initialised in that
// order.
struct FilledStore {
    std::string dir, path;
    CProfileStore store;
    FilledStore() : dir(ScratchDir()), path(dir + "/hux_prof.dat") {
        store.Open(path.c_str());
        for (int i = 0; i < kKeys; ++i) {
            if (i % 2)
                store.SetInt(0x650000 + i, i);
            else
                store.SetString(0x650000 + i, "a setting of some length");
        }
    }
    ~FilledStore() {
        // The file must go first, or rmdir would fail on a directory that is not empty.
        store.DeleteFile();
        rmdir(dir.c_str());
    }
};

// Scatters consecutive numbers over the keys: 1 gives offset 7919, and 2 gives 15838 % 10000 =
// 5838. As 7919 and 10000 share no factor, 10000 consecutive numbers reach each offset once.
DWORD Spread(int64_t i) {
    return 0x650000 + (DWORD)((i * 7919) % kKeys);
}

void BM_ProfileGetInt(benchmark::State& state) {
    FilledStore f;
    int64_t i = 0;
    // Setting the lowest bit moves an even key to the integer above it, 5838 to 5839. The highest
    // offset is 9999, so the result stays within the store.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store.GetInt(Spread(i++) | 1, 0));
}
BENCHMARK(BM_ProfileGetInt);

void BM_ProfileGetString(benchmark::State& state) {
    FilledStore f;
    int64_t i = 0;
    // Clearing the lowest bit always leads to a text entry.
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store.GetString(Spread(i++) & ~1u, ""));
}
BENCHMARK(BM_ProfileGetString);

void BM_ProfileGetMissing(benchmark::State& state) {
    FilledStore f;
    for (auto _ : state)
        benchmark::DoNotOptimize(f.store.GetInt(0x20001, 0));
}
BENCHMARK(BM_ProfileGetMissing);

void BM_ProfileSetIntInPlace(benchmark::State& state) {
    FilledStore f;
    int64_t i = 0;
    // The key already holds an integer. The comma puts the increment after the call, so key and
    // value come from the same i.
    for (auto _ : state)
        f.store.SetInt(Spread(i) | 1, (DWORD)i), ++i;
}
BENCHMARK(BM_ProfileSetIntInPlace);

// Alternating lengths: every write frees the old record and places the new one.
void BM_ProfileSetStringNewLength(benchmark::State& state) {
    FilledStore f;
    int64_t i = 0;
    for (auto _ : state) {
        // Spread(i) is odd exactly when i is, so an even key gets the short text through its odd
        // neighbour and the long one through itself. Its length therefore changes at each visit.
        f.store.SetString(Spread(i) & ~1u, i % 2 ? "short" : "a somewhat longer setting text");
        ++i;
    }
}
BENCHMARK(BM_ProfileSetStringNewLength);

void BM_ProfileOpen(benchmark::State& state) {
    FilledStore f;
    for (auto _ : state) {
        // A new store object per iteration, so its construction and destruction are timed too.
        CProfileStore s;
        benchmark::DoNotOptimize(s.Open(f.path.c_str()));
    }
}
BENCHMARK(BM_ProfileOpen)->Unit(benchmark::kMillisecond);

constexpr UINT kBigBuffer = 64u << 20;

void BM_ParaFileWrite(benchmark::State& state) {
    std::string dir = ScratchDir(), path = dir + "/big.dat";
    // Filling the buffer touches its memory in advance, which keeps first-use page faults out of
    // the loop.
    std::vector<BYTE> data(kBigBuffer, 0x5A);
    for (auto _ : state) {
        CParaFile f(kProfileFileKey);
        f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write(data.data(), kBigBuffer);
        f.Close();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBigBuffer);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_ParaFileWrite)->Unit(benchmark::kMillisecond);

void BM_ParaFileRead(benchmark::State& state) {
    std::string dir = ScratchDir(), path = dir + "/big.dat";
    std::vector<BYTE> data(kBigBuffer, 0x5A);
    {
        // The inner block ends the writer's life before the timed reads begin.
        CParaFile f(kProfileFileKey);
        f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write(data.data(), kBigBuffer);
    }
    for (auto _ : state) {
        CParaFile f(kProfileFileKey);
        f.Open(path.c_str(), CFile::modeRead);
        benchmark::DoNotOptimize(f.Read(data.data(), kBigBuffer));
        // Makes the compiler treat the buffer as used, so the bytes read into it count as needed.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBigBuffer);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_ParaFileRead)->Unit(benchmark::kMillisecond);

// The same sizes through the plain file class, one read() or write() each: what the scrambled
// class is measured against.
void BM_PlainWrite(benchmark::State& state) {
    std::string dir = ScratchDir(), path = dir + "/big.dat";
    std::vector<BYTE> data(kBigBuffer, 0x5A);
    for (auto _ : state) {
        CFile f;
        f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write(data.data(), kBigBuffer);
        f.Close();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBigBuffer);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_PlainWrite)->Unit(benchmark::kMillisecond);

void BM_PlainRead(benchmark::State& state) {
    std::string dir = ScratchDir(), path = dir + "/big.dat";
    std::vector<BYTE> data(kBigBuffer, 0x5A);
    {
        // As in BM_ParaFileRead, the writer is gone before reading starts.
        CFile f;
        f.Open(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        f.Write(data.data(), kBigBuffer);
    }
    for (auto _ : state) {
        CFile f;
        f.Open(path.c_str(), CFile::modeRead);
        benchmark::DoNotOptimize(f.Read(data.data(), kBigBuffer));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kBigBuffer);
    std::remove(path.c_str());
    rmdir(dir.c_str());
}
BENCHMARK(BM_PlainRead)->Unit(benchmark::kMillisecond);

void BM_Scramble(benchmark::State& state) {
    std::vector<BYTE> data(kBigBuffer, 0x5A);
    CParaFile f(kProfileFileKey);
    for (auto _ : state) {
        // Starts one byte into the buffer, so the data is not aligned, and leaves that byte out of
        // the length and of the byte count below.
        f.Scramble(data.data() + 1, kBigBuffer - 1, 1);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (kBigBuffer - 1));
}
BENCHMARK(BM_Scramble)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
