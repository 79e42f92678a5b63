/*
 * Dials by running a shell command as a child process and turns the lines it prints into
 * notifications. RasDial forks the child and watches its output pipe; OnOutput handles the lines
 * and, at the end of output, reaps the child and reports a dropped line or a failed dial.
 * RasHangUp stops the child early. The connection object is freed only after RasHangUp, either at
 * once or when the OnOutput call it was made from finishes.
 */
#include "platform/net/RemoteAccess.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/net/EventLoop.h"

namespace {

CString g_dialCommand;
CString g_hangUpCommand;

struct DialConnection {
    pid_t pid = -1;
    int out = -1;
    int watch = 0;
    bool connected = false;
    bool reportedError = false;
    bool ended = false;
    bool hungUp = false;
    int busy = 0; // inside OnOutput: a hang-up from a notification deletes it afterwards
    std::string partial;
    RasDialNotifier notifier;
};

void Notify(DialConnection* c, UINT state, DWORD error) {
    if (c->notifier)
        c->notifier(state, error);
}

// Runs again when a hang-up follows the end of output; the reset fields make that second call do
// nothing. The watch goes before the close, or the loop could poll a closed or reused descriptor.
void EndChild(DialConnection* c) {
    if (c->watch)
        GetEventLoop()->RemoveWatch(c->watch);
    c->watch = 0;
    if (c->out >= 0)
        close(c->out);
    c->out = -1;
    c->ended = true;
}

// Waits until the child has exited; death by a signal answers 629. Clearing pid keeps a later
// hang-up from signalling a process number that the system may have given away again.
int Reap(DialConnection* c) {
    int status = 0;
    if (c->pid > 0 && waitpid(c->pid, &status, 0) == c->pid) {
        c->pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 629;
    }
    c->pid = -1;
    return 629;
}

void ReadOutput(DialConnection* c);

void OnOutput(DialConnection* c) {
    ++c->busy;
    ReadOutput(c);
    if (--c->busy == 0 && c->hungUp)
        delete c;
}

void ReadOutput(DialConnection* c) {
    char buf[512];
    ssize_t n = read(c->out, buf, sizeof buf);
    if (n > 0) {
        // A read may stop inside a line: CONN stays in partial until the next read brings ECTED
        // and the newline.
        c->partial.append(buf, (size_t)n);
        size_t lf;
        while (!c->ended && !c->hungUp && (lf = c->partial.find('\n')) != std::string::npos) {
            std::string line = c->partial.substr(0, lf);
            c->partial.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (line == "CONNECTED") {
                c->connected = true;
                Notify(c, RASCS_Connected, 0);
            } else if (line.rfind("STATE ", 0) == 0) {
                // Base 0 takes hexadecimal and decimal alike, so 0x2000 and 8192 give the same
                // state.
                Notify(c, (UINT)strtoul(line.c_str() + 6, nullptr, 0), 0);
            } else if (line.rfind("ERROR ", 0) == 0) {
                // Keeps the end of the command from reporting a second error for the same dial.
                c->reportedError = true;
                Notify(c, 0, (DWORD)strtoul(line.c_str() + 6, nullptr, 10));
            }
        }
        return;
    }
    // The command ended: the line is gone, or it never came up.
    EndChild(c);
    int status = Reap(c);
    // Before CONNECTED, exit status 76 becomes error 676, while 0, or the 629 that Reap answers
    // after a signal, falls outside the range and gives 629.
    if (c->connected)
        Notify(c, RASCS_Disconnected, 0);
    else if (!c->reportedError)
        Notify(c, 0, status >= 1 && status < 200 ? 600 + (DWORD)status : 629);
}

} // namespace

void SetRemoteAccessCommands(const CString& dialCommand, const CString& hangUpCommand) {
    g_dialCommand = dialCommand;
    g_hangUpCommand = hangUpCommand;
}

BOOL IsRemoteAccessInstalled() {
    return !g_dialCommand.IsEmpty();
}

DWORD RasDial(const RASDIALPARAMS& params, RasDialNotifier notifier, HRASCONN* handle) {
    if (handle)
        *handle = nullptr;
    if (g_dialCommand.IsEmpty())
        return ERROR_CANNOT_FIND_PHONEBOOK_ENTRY;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC) != 0)
        return 629;
    pid_t pid = fork();
    if (pid < 0) {
        close(pipeFds[0]);
        close(pipeFds[1]);
        return 629;
    }
    if (pid == 0) {
        // The copy on descriptor 1 does not inherit close-on-exec, so it survives execl while both
        // original pipe ends close.
        dup2(pipeFds[1], 1);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0)
            dup2(devnull, 0);
        // A process group of its own lets RasHangUp signal the shell together with what it
        // started.
        setpgid(0, 0);
        setenv("SIRKANTO_DIAL_ENTRY", params.entryName, 1);
        setenv("SIRKANTO_DIAL_NUMBER", params.phoneNumber, 1);
        setenv("SIRKANTO_DIAL_USER", params.userName, 1);
        setenv("SIRKANTO_DIAL_PASSWORD", params.password, 1);
        execl("/bin/sh", "sh", "-c", g_dialCommand.c_str(), (char*)nullptr);
        _exit(127);
    }
    // While the parent held this end open, it would never see the end of the command's output.
    close(pipeFds[1]);
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    auto* c = new DialConnection;
    c->pid = pid;
    c->out = pipeFds[0];
    c->notifier = std::move(notifier);
    // The callback holds a plain pointer, so EndChild must remove the watch before the object is
    // deleted.
    c->watch = GetEventLoop()->AddWatch(c->out, CEventLoop::watchRead, [c] { OnOutput(c); });
    if (handle)
        *handle = c;
    return 0;
}

DWORD RasHangUp(HRASCONN handle) {
    auto* c = static_cast<DialConnection*>(handle);
    if (!c || c->hungUp)
        return ERROR_INVALID_HANDLE;
    c->notifier = nullptr;
    // The hang-up command runs to its end before the dial command is signalled. The child is not
    // reaped yet, so the process id handed over cannot have been reused.
    if (!g_hangUpCommand.IsEmpty() && c->pid > 0) {
        pid_t h = fork();
        if (h == 0) {
            setenv("SIRKANTO_DIAL_PID", std::to_string(c->pid).c_str(), 1);
            execl("/bin/sh", "sh", "-c", g_hangUpCommand.c_str(), (char*)nullptr);
            _exit(127);
        }
        if (h > 0) {
            int status;
            waitpid(h, &status, 0);
        }
    }
    if (c->pid > 0) {
        // The group does not exist until the child has reached setpgid; the second signal reaches
        // the shell even then.
        kill(-c->pid, SIGTERM);
        kill(c->pid, SIGTERM);
        Reap(c);
    }
    EndChild(c);
    c->hungUp = true;
    // During a notification OnOutput is still using the object further up the stack and deletes it
    // on the way out.
    if (!c->busy)
        delete c;
    return 0;
}

DWORD RasGetErrorString(DWORD error, CString& text, int size) {
    const char* t = "Remote access error";
    switch (error) {
    case 602:
        t = "The port is already open.";
        break;
    case 608:
        t = "The device does not exist.";
        break;
    case 623:
        t = "The phone book entry cannot be found.";
        break;
    case 629:
        t = "The port was disconnected by the remote computer.";
        break;
    case 630:
        t = "The port was disconnected due to hardware failure.";
        break;
    case 631:
        t = "The port was disconnected by the user.";
        break;
    case 676:
        t = "The line is busy.";
        break;
    case 678:
        t = "There is no answer.";
        break;
    case 680:
        t = "There is no dial tone.";
        break;
    }
    // Room is kept for a terminating null: size 10 leaves 9 characters, and 1 or less gives an
    // empty text.
    text = CString(t).Left(size > 0 ? size - 1 : 0);
    return 0;
}
