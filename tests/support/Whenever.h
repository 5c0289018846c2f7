#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>

namespace KalvorTest {

// Polls `condition` on the GUI thread while a dialog or menu runs its own
// loop, then does `action`; gives up after ten seconds so that a broken
// dialog fails instead of hanging (the caller's checks then fail). The action
// must close whatever it found.
inline void whenever(QObject *context, std::function<bool()> condition, std::function<void()> action)
{
    auto *timer = new QTimer(context);
    auto *clock = new QElapsedTimer;
    clock->start();
    QObject::connect(timer, &QTimer::timeout, context, [=] {
        if (!condition() && clock->elapsed() < 10000)
            return;
        timer->deleteLater();
        delete clock;
        action();
    });
    timer->start(10);
}

} // namespace KalvorTest
