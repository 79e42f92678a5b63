/*
 * Runs callbacks for ready descriptors, expired timers and posted work, one PumpOnce round at a
 * time. A round works out how long poll may sleep, polls the enabled watches plus an eventfd, then
 * dispatches posted callbacks, due timers and ready watches in that order. Only the posted queue
 * is guarded by a lock; the watch and timer maps have none, so the methods that touch them belong
 * on the loop's thread.
 */
#include "platform/net/EventLoop.h"

#include <cerrno>
#include <chrono>
#include <deque>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

bool CEventLoop::RunUntil(const std::function<bool()>& condition, int timeoutMs) {
    bool expired = false;
    // A negative time-out starts no timer, so only the condition ends the loop.
    int timer = timeoutMs >= 0 ? StartTimer(timeoutMs, false, [&expired] { expired = true; }) : 0;
    while (!condition() && !expired)
        PumpOnce(true);
    // The callback refers to the local variable expired, so a timer that has not fired must be
    // gone before this returns.
    if (timer && !expired)
        KillTimer(timer);
    // Asked again, so a condition that came true in the same round as the time-out still counts.
    return condition();
}

using Clock = std::chrono::steady_clock;

struct CPollEventLoop::Impl {
    struct Watch {
        int fd;
        WatchKind kind;
        bool enabled;
        std::shared_ptr<Callback> callback;
    };
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeat;
        std::shared_ptr<Callback> callback;
    };
    std::map<int, Watch> watches;
    std::map<int, Timer> timers;
    // Watches and timers draw on one counter starting at 1, which leaves 0 free to mean none.
    int nextId = 1;
    std::mutex postedLock;
    std::deque<Callback> posted;
    int wakeFd = -1;
};

CPollEventLoop::CPollEventLoop() : m_impl(new Impl) {
    m_impl->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CPollEventLoop::~CPollEventLoop() {
    if (m_impl->wakeFd >= 0)
        close(m_impl->wakeFd);
    delete m_impl;
}

int CPollEventLoop::AddWatch(int fd, WatchKind kind, Callback onReady) {
    int id = m_impl->nextId++;
    m_impl->watches[id] = Impl::Watch{fd, kind, true, std::make_shared<Callback>(std::move(onReady))};
    return id;
}

void CPollEventLoop::EnableWatch(int id, bool enabled) {
    auto it = m_impl->watches.find(id);
    if (it != m_impl->watches.end())
        it->second.enabled = enabled;
}

void CPollEventLoop::RemoveWatch(int id) {
    m_impl->watches.erase(id);
}

int CPollEventLoop::StartTimer(int milliseconds, bool repeat, Callback onTimer) {
    if (milliseconds < 0)
        milliseconds = 0;
    int id = m_impl->nextId++;
    auto interval = std::chrono::milliseconds(milliseconds);
    m_impl->timers[id] = Impl::Timer{Clock::now() + interval, interval, repeat,
                                     std::make_shared<Callback>(std::move(onTimer))};
    return id;
}

void CPollEventLoop::KillTimer(int id) {
    m_impl->timers.erase(id);
}

void CPollEventLoop::Post(Callback callback) {
    {
        std::lock_guard<std::mutex> guard(m_impl->postedLock);
        m_impl->posted.push_back(std::move(callback));
    }
    // The eventfd adds up writes until it is read, so several posts can share one wake-up.
    // Queueing comes first so that the woken round finds the callback.
    uint64_t one = 1;
    if (m_impl->wakeFd >= 0) {
        ssize_t ignored = write(m_impl->wakeFd, &one, sizeof one);
        (void)ignored;
    }
}

bool CPollEventLoop::PumpOnce(bool wait) {
    bool havePosted;
    {
        std::lock_guard<std::mutex> guard(m_impl->postedLock);
        havePosted = !m_impl->posted.empty();
    }
    int timeout = -1;
    Clock::time_point now = Clock::now();
    if (havePosted || !wait) {
        timeout = 0;
    } else if (!m_impl->timers.empty()) {
        Clock::time_point next = Clock::time_point::max();
        for (auto& [id, t] : m_impl->timers)
            next = std::min(next, t.due);
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count();
        // The cast drops the fraction: with 2.7 ms left it gives 2, and poll would return before
        // the timer is due. Adding 1 makes it 3; the cap keeps the value within an int.
        timeout = ms <= 0 ? 0 : (int)std::min<long long>(ms + 1, 1 << 30);
    }

    std::vector<pollfd> fds;
    std::vector<int> ids;
    fds.push_back(pollfd{m_impl->wakeFd, POLLIN, 0});
    ids.push_back(0);
    for (auto& [id, w] : m_impl->watches) {
        if (!w.enabled)
            continue;
        fds.push_back(pollfd{w.fd, (short)(w.kind == watchRead ? POLLIN : POLLOUT), 0});
        ids.push_back(id);
    }
    int n = poll(fds.data(), fds.size(), timeout);
    if (n < 0 && errno != EINTR)
        n = 0;

    bool dispatched = false;
    if (fds[0].revents & POLLIN) {
        uint64_t count;
        ssize_t ignored = read(m_impl->wakeFd, &count, sizeof count);
        (void)ignored;
    }
    std::deque<Callback> posted;
    {
        std::lock_guard<std::mutex> guard(m_impl->postedLock);
        // Taken out under the lock but run outside it, so a callback may call Post without
        // deadlock; what it posts waits for the next round.
        posted.swap(m_impl->posted);
    }
    for (Callback& c : posted) {
        c();
        dispatched = true;
    }

    now = Clock::now();
    // Ids are collected first because callbacks may start or kill timers while the map is being
    // walked. One killed by an earlier callback is no longer found and is skipped.
    std::vector<int> due;
    for (auto& [id, t] : m_impl->timers)
        if (t.due <= now)
            due.push_back(id);
    for (int id : due) {
        auto it = m_impl->timers.find(id);
        if (it == m_impl->timers.end())
            continue;
        // This reference keeps the callback alive while it runs, though its entry may be erased. A
        // repeat counts from now, so missed periods are not made up.
        std::shared_ptr<Callback> cb = it->second.callback;
        if (it->second.repeat)
            it->second.due = now + it->second.interval;
        else
            m_impl->timers.erase(it);
        (*cb)();
        dispatched = true;
    }

    for (size_t i = 1; i < fds.size(); ++i) {
        // POLLHUP and POLLERR count too, as poll reports them unasked; the callback finds out the
        // cause from its own read or write.
        if (!fds[i].revents)
            continue;
        auto it = m_impl->watches.find(ids[i]);
        // A callback before this one may have removed, disabled or replaced the watch.
        if (it == m_impl->watches.end() || !it->second.enabled || it->second.fd != fds[i].fd)
            continue;
        std::shared_ptr<Callback> cb = it->second.callback;
        (*cb)();
        dispatched = true;
    }
    return dispatched;
}

static CEventLoop* g_installed = nullptr;

CEventLoop* GetEventLoop() {
    if (g_installed)
        return g_installed;
    // Built on the first call that finds no loop installed. Ids belong to the loop that issued
    // them and do not carry over to another.
    static CPollEventLoop builtIn;
    return &builtIn;
}

void SetEventLoop(CEventLoop* loop) {
    g_installed = loop;
}
