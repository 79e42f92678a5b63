// The notifier interface of the socket code over the toolkit's own loop: descriptors through
// socket notifiers, timers through toolkit timers, posted callbacks through posted events.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <map>
#include <memory>

#include "platform/gui/App.h"
#include "platform/gui/ModalLoop.h"
#include "platform/gui/QtBridge.h"
#include "platform/net/EventLoop.h"

namespace {

// Watches and timers take their ids from one counter starting at 1, so no id names both a watch
// and a timer, and 0 is not handed out. The maps decide what is live: a callback runs only while
// its id is still listed.
class QtEventLoop : public CEventLoop {
public:
    int AddWatch(int fd, WatchKind kind, Callback onReady) override {
        int id = m_next++;
        auto* n =
            new QSocketNotifier(fd, kind == watchWrite ? QSocketNotifier::Write : QSocketNotifier::Read);
        auto cb = std::make_shared<Callback>(std::move(onReady));
        QObject::connect(n, &QSocketNotifier::activated, n, [this, id, cb] {
            // An activation may still arrive after RemoveWatch, because the notifier is deleted
            // later.
            if (!m_watches.count(id))
                return;
            GuiNoteActivity();
            (*cb)();
        });
        m_watches[id] = n;
        return id;
    }
    void EnableWatch(int id, bool enabled) override {
        auto it = m_watches.find(id);
        if (it != m_watches.end())
            it->second->setEnabled(enabled);
    }
    void RemoveWatch(int id) override {
        auto it = m_watches.find(id);
        if (it == m_watches.end())
            return;
        // Disabling comes first, as the notifier lives on until its deferred deletion. That
        // deletion is deferred because a callback may remove its own watch while the notifier is
        // still emitting.
        it->second->setEnabled(false);
        it->second->deleteLater();
        m_watches.erase(it);
    }
    int StartTimer(int milliseconds, bool repeat, Callback onTimer) override {
        int id = m_next++;
        auto* t = new QTimer;
        t->setSingleShot(!repeat);
        t->setInterval(milliseconds < 0 ? 0 : milliseconds);
        auto cb = std::make_shared<Callback>(std::move(onTimer));
        QObject::connect(t, &QTimer::timeout, t, [this, id, cb, repeat] {
            if (!m_timers.count(id))
                return;
            // A one-shot timer is unlisted before its callback runs, so the callback can start a
            // new timer, and killing the old id does nothing.
            if (!repeat)
                KillTimer(id);
            GuiNoteActivity();
            (*cb)();
        });
        m_timers[id] = t;
        t->start();
        return id;
    }
    void KillTimer(int id) override {
        auto it = m_timers.find(id);
        if (it == m_timers.end())
            return;
        it->second->stop();
        it->second->deleteLater();
        m_timers.erase(it);
    }
    void Post(Callback callback) override { AfxPostTask(std::move(callback)); }
    bool PumpOnce(bool wait) override {
        QAbstractEventDispatcher* d = QAbstractEventDispatcher::instance();
        QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents;
        if (wait)
            flags |= QEventLoop::WaitForMoreEvents;
        // Posted events are delivered before a waiting call can block. They do not count in the
        // result, which is the dispatcher's alone, or false when there is none.
        QCoreApplication::sendPostedEvents();
        return d ? d->processEvents(flags) : false;
    }

private:
    int m_next = 1;
    std::map<int, QSocketNotifier*> m_watches;
    std::map<int, QTimer*> m_timers;
};

} // namespace

void InstallGuiEventLoop() {
    // Built on the first call and kept until the program exits, so the registered pointer stays
    // valid; later calls register the same object.
    static QtEventLoop loop;
    SetEventLoop(&loop);
}
