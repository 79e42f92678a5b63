#pragma once
// Driving a pop-up menu in a test: the step runs on the menu once it is up, and a menu still up
// 20 s later is closed, so that no test waits for ever on one.
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <functional>

inline void WhenPopup(std::function<void(QMenu*)> step) {
    auto* guard = new QTimer;
    guard->setSingleShot(true);
    QObject::connect(guard, &QTimer::timeout, [guard] {
        if (QWidget* w = QApplication::activePopupWidget())
            w->close();
        guard->deleteLater();
    });
    guard->start(20000);
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, guard, step] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        guard->stop();
        guard->deleteLater();
        step(menu);
    });
    timer->start(20);
}
