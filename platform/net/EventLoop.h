#pragma once
// The notifier interface through which sockets, timers and worker threads reach the
// user-interface thread. The window half installs an implementation over its own event loop at
// start-up; without one, a poll()-based loop serves headless programs and tests.
#include <functional>

class CEventLoop {
public:
    using Callback = std::function<void()>;
    enum WatchKind { watchRead = 1, watchWrite = 2 };

    virtual ~CEventLoop() = default;

    // Calls back on this thread whenever the descriptor is ready (level-triggered) while the
    // watch is enabled. Answers a watch id (> 0).
    virtual int AddWatch(int fd, WatchKind kind, Callback onReady) = 0;
    virtual void EnableWatch(int id, bool enabled) = 0;
    virtual void RemoveWatch(int id) = 0;

    // One-shot or repeating timer; answers a timer id (> 0), or 0 when none can be made.
    virtual int StartTimer(int milliseconds, bool repeat, Callback onTimer) = 0;
    virtual void KillTimer(int id) = 0;

    // Runs the callback on the loop's thread; callable from any thread.
    virtual void Post(Callback callback) = 0;

    // Dispatches what is pending; with wait, first blocks until something is. Answers whether
    // anything was dispatched.
    virtual bool PumpOnce(bool wait) = 0;

    // Pumps until the condition holds; false when the time-out (ms, < 0 for none) passed first.
    bool RunUntil(const std::function<bool()>& condition, int timeoutMs = -1);
};

// The installed loop, or the built-in poll() loop when none is installed.
CEventLoop* GetEventLoop();
// Installs a loop (not owned); null goes back to the built-in one.
void SetEventLoop(CEventLoop* loop);

// The built-in loop over poll(), a wake-up pipe and a steady clock.
class CPollEventLoop : public CEventLoop {
public:
    CPollEventLoop();
    ~CPollEventLoop() override;
    CPollEventLoop(const CPollEventLoop&) = delete;
    CPollEventLoop& operator=(const CPollEventLoop&) = delete;

    int AddWatch(int fd, WatchKind kind, Callback onReady) override;
    void EnableWatch(int id, bool enabled) override;
    void RemoveWatch(int id) override;
    int StartTimer(int milliseconds, bool repeat, Callback onTimer) override;
    void KillTimer(int id) override;
    void Post(Callback callback) override;
    bool PumpOnce(bool wait) override;

private:
    struct Impl;
    Impl* m_impl;
};
