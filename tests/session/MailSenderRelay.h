#pragma once
// The relayed mail dialogues against the relay double (tests/peers/relay_double.py), which runs
// as a child process and speaks the session's lines over a pipe; and a house of flats with
// posted letters in a program directory of its own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "core/CProfileStore.h"
#include "core/HuxApp.h"
#include "core/HuxDoc.h"
#include "core/HuxFolder.h"
#include "core/InstallSettings.h"
#include "core/MailRecord.h"
#include "res/ProgramResources.h"
#include "session/ServiceLink.h"
#include "tests/TestSupport.h"

namespace relayfx {

inline std::string ReadAll(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string cur;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty())
        lines.push_back(cur);
    return lines;
}

// Runs a command with the given standard input and answers its standard output.
inline std::string RunPython(const std::string& script, const std::string& input = "") {
    char path[] = "/tmp/pyinXXXXXX";
    int fd = mkstemp(path);
    (void)!write(fd, input.data(), input.size());
    close(fd);
    std::string pyPath = std::string(path) + ".py";
    std::ofstream(pyPath) << script;
    std::string cmd = "python3 " + pyPath + " < " + path;
    std::string out;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    unlink(path);
    unlink(pyPath.c_str());
    return out;
}

// The line code of the session: "S:" lines 1000 + the SMTP reply, "P:" lines (kind 1) 2001 for
// "+OK", 2002 for "-ERR", 2000 otherwise, plain lines their leading number.
inline int LineCode(const std::string& line, int& kind) {
    kind = 0;
    if (line.rfind("S:", 0) == 0) {
        kind = 2;
        return 1000 + atoi(line.c_str() + 2);
    }
    if (line.rfind("P:", 0) == 0) {
        kind = 1;
        if (line.rfind("P:+OK", 0) == 0)
            return 2001;
        if (line.rfind("P:-ERR", 0) == 0)
            return 2002;
        return 2000;
    }
    return atoi(line.c_str());
}

class RelayProcess : public CServiceLink {
public:
    RelayProcess(const std::string& outDir, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"python3", SIRKANTO_SOURCE_DIR "/tests/peers/relay_double.py",
                                         "--out", outDir};
        argv.insert(argv.end(), args.begin(), args.end());
        EXPECT_TRUE(m_peer.Start(argv, true, true)) << "the relay double could not be started";
        m_to = m_peer.Input();
        m_from = m_peer.Output();
    }
    ~RelayProcess() override {
        CloseInput();
        // It ends at the end of its input; a generous bound, then it is ended.
        m_peer.Wait(30000);
        m_peer.Stop();
    }

    void SendLine(const CString& line) override {
        m_sent.push_back(line.c_str());
        std::string l = std::string(line.str()) + "\n";
        if (m_buffering)
            m_buffer += l;
        else
            Write(l);
    }
    void SetBuffering(BOOL on) override {
        m_buffering = on;
        if (!on) {
            Write(m_buffer);
            if (!m_buffer.empty())
                m_flushes.push_back(SplitLines(m_buffer));
            m_buffer.clear();
        }
        ++m_bufferSwitches;
    }
    void Abort() override { m_aborted = true; }

    void CloseInput() {
        m_peer.CloseInput();
        m_to = -1;
    }
    // The next line from the double, without LF; none at the end of its output or after the
    // time-out.
    std::optional<std::string> ReadLine(int timeoutMs = 30000) {
        for (;;) {
            size_t lf = m_in.find('\n');
            if (lf != std::string::npos) {
                std::string line = m_in.substr(0, lf);
                m_in.erase(0, lf + 1);
                return line;
            }
            pollfd p{m_from, POLLIN, 0};
            if (poll(&p, 1, timeoutMs) <= 0)
                return std::nullopt;
            char buf[65536];
            ssize_t n = read(m_from, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            m_in.append(buf, (size_t)n);
        }
    }

    std::vector<std::string> m_sent;
    // The runs of lines that left in one buffered write.
    std::vector<std::vector<std::string>> m_flushes;
    bool m_aborted = false;
    int m_bufferSwitches = 0;

private:
    void Write(const std::string& data) {
        size_t done = 0;
        while (m_to >= 0 && done < data.size()) {
            ssize_t n = write(m_to, data.data() + done, data.size() - done);
            if (n <= 0)
                return;
            done += (size_t)n;
        }
    }
    testsupport::PeerProcess m_peer;
    int m_to = -1, m_from = -1;
    bool m_buffering = false;
    std::string m_buffer, m_in;
};

// A program directory with the application, the profile store, the strings and the document.
class TransferHouse : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/transferXXXXXX";
        m_dir = std::string(mkdtemp(dir)) + "/";
        m_app = std::make_unique<CHuxApp>();
        m_app->m_programDir = m_dir.c_str();
        m_app->m_onlineTextSink = [this](const char* text) { m_shown.push_back(text); };
        // Sealed secrets use a key of the test's own.
        setenv("XDG_CONFIG_HOME", (m_dir + "config").c_str(), 1);
        SetResourceModules({&ProgramResources()});
        ASSERT_TRUE(HuxProfile().Open((m_dir + "hux_prof.dat").c_str()));
        InstallSettings().Set(InstallKey::kMessageIdDomain, "posta.example");
        m_doc = std::make_unique<CHuxDoc>();
        mkdir((m_dir + "out").c_str(), 0700);
    }
    void TearDown() override {
        m_doc.reset();
        m_app.reset();
        std::string cmd = "rm -rf '" + m_dir + "'";
        (void)std::system(cmd.c_str());
    }

    void Occupy(int flat, DWORD userId, const char* name, const char* address) {
        UserSlot& f = m_doc->m_flats[flat];
        f.m_occupied = 1;
        f.m_userId = userId;
        f.m_userName = name;
        f.m_mailAddress = address;
        f.m_lamp = 1;
    }
    // Appends records to folder n of a flat, written as the program stores them.
    void AddToFolder(int flat, int n, std::vector<std::unique_ptr<MailRecord>>& mails) {
        CHuxFolder folder;
        folder.m_path = m_app->MakePath(FolderFileName(flat + 1, n));
        folder.SetKey(m_doc->m_flats[flat].m_userId);
        folder.m_folderNumber = n;
        folder.LoadMBox(0);
        for (auto& m : mails) {
            m->m_state |= MailState::kBodyLoaded;
            ASSERT_TRUE(folder.WriteMail(m.get()));
        }
    }
    std::vector<std::unique_ptr<MailRecord>> ReadFolder(int flat, int n) {
        CHuxFolder folder;
        folder.m_path = m_app->MakePath(FolderFileName(flat + 1, n));
        folder.SetKey(m_doc->m_flats[flat].m_userId);
        folder.m_folderNumber = n;
        folder.LoadMBox(0);
        std::vector<std::unique_ptr<MailRecord>> out;
        while (folder.GetCount()) {
            MailRecord* m = folder.GetMail(0);
            folder.LoadBody(m);
            out.emplace_back(folder.RemoveMailAt(0));
        }
        return out;
    }
    std::string Out(const std::string& name) const { return m_dir + "out/" + name; }

    std::string m_dir;
    std::unique_ptr<CHuxApp> m_app;
    std::unique_ptr<CHuxDoc> m_doc;
    std::vector<std::string> m_shown;
};

inline std::unique_ptr<MailRecord> Letter(const char* from, const char* to, const char* subject,
                                          const char* body) {
    auto m = std::make_unique<MailRecord>();
    m->m_from = from;
    m->m_to = to;
    m->m_subject = subject;
    m->m_body = body;
    m->SetKind(kMailPosted);
    m->m_date.Parse("Mon, 4 Mar 2024 10:00:00 +0100");
    m->m_state = MailState::kBodyLoaded;
    return m;
}

} // namespace relayfx
