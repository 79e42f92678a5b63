#pragma once
// Small helpers that several test suites share.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <optional>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace testsupport {

// Runs a shell command and answers what it printed; status is pclose's, or -1.
inline std::string RunCommand(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (!p) {
        status = -1;
        return out;
    }
    char buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    status = pclose(p);
    return out;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

inline std::string Hex(const std::string& bytes) {
    static const char d[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += d[c >> 4];
        out += d[c & 15];
    }
    return out;
}

// A test peer run as a child in a process group of its own. It ends with the object (the whole
// group, so that whatever it started goes too) and with the test process: the kernel ends it
// when its parent dies, so a failed or killed run leaves no peer behind.
class PeerProcess {
public:
    PeerProcess() = default;
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;
    ~PeerProcess() { Stop(); }

    // Starts argv[0] (searched in PATH); with pipes to its standard input or from its standard
    // output when asked. FALSE when it could not be started.
    bool Start(const std::vector<std::string>& argv, bool withInput = false, bool withOutput = false) {
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if ((withInput && pipe(in) != 0) || (withOutput && pipe(out) != 0))
            return false;
        pid_t parent = getpid();
        m_pid = fork();
        if (m_pid < 0)
            return false;
        if (m_pid == 0) {
            setpgid(0, 0);
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            if (getppid() != parent)
                _exit(127);
            if (withInput) {
                dup2(in[0], 0);
                close(in[0]);
                close(in[1]);
            }
            if (withOutput) {
                dup2(out[1], 1);
                close(out[0]);
                close(out[1]);
            }
            std::vector<char*> args;
            for (const std::string& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execvp(args[0], args.data());
            _exit(127);
        }
        setpgid(m_pid, m_pid); // either side may come first
        if (withInput) {
            close(in[0]);
            m_in = in[1];
        }
        if (withOutput) {
            close(out[1]);
            m_out = out[0];
        }
        signal(SIGPIPE, SIG_IGN);
        return true;
    }

    // The next line of the peer's output, without its LF; none at its end or after the bound.
    std::optional<std::string> ReadLine(int timeoutMs = 30000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            size_t lf = m_buffer.find('\n');
            if (lf != std::string::npos) {
                std::string line = m_buffer.substr(0, lf);
                m_buffer.erase(0, lf + 1);
                return line;
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            pollfd p{m_out, POLLIN, 0};
            if (m_out < 0 || left.count() <= 0 || poll(&p, 1, (int)left.count()) <= 0)
                return std::nullopt;
            char buf[65536];
            ssize_t n = read(m_out, buf, sizeof buf);
            if (n <= 0)
                return std::nullopt;
            m_buffer.append(buf, (size_t)n);
        }
    }

    int Input() const { return m_in; }
    int Output() const { return m_out; }
    void CloseInput() {
        if (m_in >= 0)
            close(m_in);
        m_in = -1;
    }
    pid_t Pid() const { return m_pid; }
    bool Running() const { return m_pid > 0; }

    // Waits at most the given time for the peer to end by itself; true when it did. What it left
    // running in its group is ended with it.
    bool Wait(int timeoutMs) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (m_pid > 0) {
            siginfo_t info{};
            // Not reaped yet, so that its group's id cannot be taken by another process.
            if (waitid(P_PID, (id_t)m_pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == m_pid) {
                kill(-m_pid, SIGKILL);
                waitpid(m_pid, &m_status, 0);
                m_pid = -1;
                break;
            }
            if (std::chrono::steady_clock::now() >= until)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
    int Status() const { return m_status; }

    // Ends the peer's whole group: asked first, then forced.
    void Stop() {
        if (m_pid > 0) {
            kill(-m_pid, SIGTERM);
            if (!Wait(5000)) {
                kill(-m_pid, SIGKILL);
                Wait(30000);
            }
        }
        CloseInput();
        if (m_out >= 0)
            close(m_out);
        m_out = -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1, m_out = -1;
    int m_status = 0;
    std::string m_buffer;
};

} // namespace testsupport
