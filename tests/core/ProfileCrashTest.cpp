// The profile store under kills and a full disk: a process that updates it in a loop is killed at
// random moments, and every key must then hold its last value or the one being written.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <random>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/CProfileStore.h"
#include "tests/TestSupport.h"

namespace {

enum Op : int { opInt, opString, opBlob, opDelete };

// What one step of the updating process does, told before and after it.
struct Step {
    int seq;
    int key;
    int op;
    int done;
};

constexpr int kKeys = 12;

DWORD KeyOf(int k) {
    return 0x650000u + (DWORD)k;
}

// The value of a step, from its number alone, so that the checking side can rebuild it. Lengths
// vary so that records move, merge and split.
std::string TextOf(int seq) {
    std::string s((size_t)(seq * 37 % 300), 'a' + (char)(seq % 26));
    return s + std::to_string(seq);
}

// A key's value as the checks see it, across its types.
struct Value {
    bool present = false;
    int op = opDelete;
    int seq = 0;
};

std::string Read(CProfileStore& s, int k, const Value& v) {
    switch (v.op) {
    case opInt:
        return std::to_string(s.GetInt(KeyOf(k), 0xFFFFFFFF));
    case opString:
        return s.GetString(KeyOf(k), "<none>").c_str();
    case opBlob: {
        std::unique_ptr<CMemStream> b = s.GetBlob(KeyOf(k));
        return b ? std::string((const char*)b->GetData(), b->GetLength()) : "<none>";
    }
    }
    return "";
}

std::string Expected(const Value& v) {
    if (!v.present)
        return "<none>";
    if (v.op == opInt)
        return std::to_string((DWORD)v.seq * 2654435761u);
    return TextOf(v.seq);
}

// Each key keeps one type, so that every step is one call of the store.
int TypeOf(int k) {
    return k % 3;
}

void Apply(CProfileStore& s, const Step& st) {
    switch (st.op) {
    case opDelete:
        s.Delete(KeyOf(st.key));
        break;
    case opInt:
        s.SetInt(KeyOf(st.key), (DWORD)st.seq * 2654435761u);
        break;
    case opString:
        s.SetString(KeyOf(st.key), TextOf(st.seq).c_str());
        break;
    case opBlob: {
        std::string t = TextOf(st.seq);
        CMemStream m(t.data(), (DWORD)t.size());
        s.SetBlob(KeyOf(st.key), m);
        break;
    }
    }
}

Value After(const Step& st) {
    Value v;
    v.present = st.op != opDelete;
    v.op = TypeOf(st.key);
    v.seq = st.seq;
    return v;
}

class ProfileCrash : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/profcrashXXXXXX";
        m_dir = mkdtemp(dir);
        m_path = m_dir + "/hux_prof.dat";
    }
    void TearDown() override {
        int status;
        testsupport::RunCommand("rm -rf '" + m_dir + "'", status);
    }
    std::string m_dir, m_path;
};

// Checks every key against the model; a key under the interrupted step may hold either value.
int CountLosses(const std::string& path, const std::map<int, Value>& model, const Step* pending,
                const std::string& what) {
    CProfileStore s;
    if (!s.Open(path.c_str())) {
        ADD_FAILURE() << what << ": the store no longer opens";
        return kKeys;
    }
    EXPECT_TRUE(s.GetKeptCopy().IsEmpty()) << what << ": nothing was damaged";
    int losses = 0;
    for (int k = 0; k < kKeys; ++k) {
        auto it = model.find(k);
        Value old = it != model.end() ? it->second : Value{false, TypeOf(k), 0};
        std::vector<Value> allowed = {old};
        if (pending && pending->key == k)
            allowed.push_back(After(*pending));
        bool ok = false;
        std::string got;
        for (const Value& v : allowed) {
            // A deleted key must be gone from every type.
            if (!v.present) {
                got = Read(s, k, v);
                ok = ok || got == (v.op == opInt ? "4294967295" : "<none>");
                continue;
            }
            got = Read(s, k, v);
            ok = ok || got == Expected(v);
        }
        if (!ok) {
            ++losses;
            ADD_FAILURE() << what << ": key " << k << " holds \"" << got.substr(0, 40) << "\", expected \""
                          << Expected(old).substr(0, 40) << "\"";
        }
    }
    return losses;
}

TEST_F(ProfileCrash, AKillAtAnyMomentLeavesTheOldOrTheNewValueOfEveryKey) {
    const int runs = 300;
    std::mt19937 rng(1977);
    int losses = 0, killedInsideAStep = 0;
    std::map<int, Value> model;
    for (int run = 0; run < runs; ++run) {
        int pipes[2];
        ASSERT_EQ(pipe(pipes), 0);
        unsigned seed = rng();
        int firstSeq = run * 100000;
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipes[0]);
            std::mt19937 r(seed);
            CProfileStore s;
            if (!s.Open(m_path.c_str()))
                _exit(3);
            for (int seq = firstSeq;; ++seq) {
                int key = (int)(r() % kKeys);
                Step st{seq, key, r() % 4 == 0 ? opDelete : TypeOf(key), 0};
                if (write(pipes[1], &st, sizeof st) != sizeof st)
                    _exit(4);
                Apply(s, st);
                st.done = 1;
                if (write(pipes[1], &st, sizeof st) != sizeof st)
                    _exit(4);
            }
        }
        close(pipes[1]);
        usleep(200 + rng() % 6000);
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the updating process ended by itself: " << status;
        Step st, pending{};
        bool open = false;
        while (read(pipes[0], &st, sizeof st) == sizeof st) {
            if (st.done) {
                model[st.key] = After(st);
                open = false;
            } else {
                pending = st;
                open = true;
            }
        }
        close(pipes[0]);
        killedInsideAStep += open;
        int lost = CountLosses(m_path, model, open ? &pending : nullptr, "run " + std::to_string(run));
        losses += lost;
        if (lost)
            break;
        // The state after the interrupted step is whatever the store kept.
        if (open) {
            CProfileStore s;
            ASSERT_TRUE(s.Open(m_path.c_str()));
            Value v = After(pending);
            std::string got = Read(s, pending.key, v);
            if (got == (v.present ? Expected(v) : v.op == opInt ? "4294967295" : "<none>"))
                model[pending.key] = v;
        }
    }
    EXPECT_EQ(losses, 0);
    EXPECT_GT(killedInsideAStep, runs / 2) << "most kills should land inside an update";
}

// A full disk, made by a file-size limit, stops an update at every possible byte: the key keeps
// its old value and the others stay as they were, in the running process and after a reopen.
TEST_F(ProfileCrash, AFullDiskLeavesTheOldValue) {
    {
        CProfileStore s;
        ASSERT_TRUE(s.Open(m_path.c_str()));
        for (int k = 0; k < kKeys; ++k)
            Apply(s, Step{k + 1, k, TypeOf(k), 0});
    }
    std::string original = testsupport::ReadFile(m_path);
    std::map<int, Value> model;
    for (int k = 0; k < kKeys; ++k)
        model[k] = Value{true, TypeOf(k), k + 1};
    const Step steps[] = {
        {500, 4, opString, 0}, // grows: moves to the end
        {501, 2, opBlob, 0},   // grows a blob
        {502, 3, opInt, 0},    // in place
        {503, 7, opDelete, 0}, // frees, merging with nothing
    };
    for (const Step& step : steps) {
        for (size_t room = 0; room < 700; room += 7) {
            std::string what =
                "step " + std::to_string(step.seq) + " with " + std::to_string(room) + " bytes";
            {
                FILE* f = fopen(m_path.c_str(), "wb");
                fwrite(original.data(), 1, original.size(), f);
                fclose(f);
            }
            pid_t child = fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                signal(SIGXFSZ, SIG_IGN);
                rlimit lim{original.size() + room, original.size() + room};
                setrlimit(RLIMIT_FSIZE, &lim);
                CProfileStore s;
                if (!s.Open(m_path.c_str()))
                    _exit(3);
                try {
                    Apply(s, step);
                } catch (const CFileException&) {
                    // The store must still answer the old values.
                    for (int k = 0; k < kKeys; ++k)
                        if (Read(s, k, model[k]) != Expected(model[k]))
                            _exit(5);
                    _exit(1);
                }
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            ASSERT_TRUE(WIFEXITED(status)) << what;
            int code = WEXITSTATUS(status);
            ASSERT_TRUE(code == 0 || code == 1) << what << ": exit " << code;
            EXPECT_EQ(CountLosses(m_path, model, code == 0 ? &step : nullptr, what), 0);
        }
    }
}

} // namespace
