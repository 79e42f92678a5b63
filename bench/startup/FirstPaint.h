#pragma once
// Prints the monotonic clock (nanoseconds) once the first window (or a child covering it) has painted, then
// ends the process at once.
#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <ctime>

class FirstPaint : public QObject {
public:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::Paint && o->isWidgetType() && !m_seen) {
            m_seen = true;
            // Right after this paint has been handled.
            QTimer::singleShot(0, [] {
                timespec t;
                clock_gettime(CLOCK_MONOTONIC, &t);
                printf("%lld\n", (long long)t.tv_sec * 1000000000LL + t.tv_nsec);
                fflush(stdout);
                std::_Exit(0);
            });
        }
        return false;
    }

private:
    bool m_seen = false;
};
