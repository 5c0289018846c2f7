#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace KalvorTest {

// Waits until the queued calls and zero-time timers posted so far on the
// context's thread have run: Qt runs each kind in the order it was posted, so
// a marker of each kind posted now runs after them. This is how a test sees
// that something the code defers (a queued opening, a batched log entry) has
// happened, or that it did not, without waiting for a time. False when the
// markers did not run within timeoutMs (a loop that never returns).
inline bool waitForPostedWork(QObject *context, int timeoutMs = 30000)
{
    const auto queued = std::make_shared<bool>(false);
    const auto timed = std::make_shared<bool>(false);
    QMetaObject::invokeMethod(
        context, [queued] { *queued = true; }, Qt::QueuedConnection);
    QTimer::singleShot(0, context, [timed] { *timed = true; });
    return QTest::qWaitFor([&] { return *queued && *timed; }, timeoutMs);
}

} // namespace KalvorTest
