/*
 * Estimates the seconds left in a task from its progress reports. update() notes each report under
 * a mutex, so it may run on a worker, and a periodic timer event in the calculator's own thread
 * moves the notes into a sliding window. From the progress and time that window spans, the tick
 * extrapolates to the maximum and emits remainingTimeChanged. A reset, or a value lower than the
 * last, discards the history and emits -1. The ticks need a running event loop in the calculator's
 * thread.
 */
#include "framework/core/ETACalculator.h"

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QtNumeric>

#include <algorithm>
#include <climits>
#include <utility>

namespace {

struct Sample
{
    qint64 value;
    qint64 elapsedMs;
};

// The origin is shared by all calculators and set on the first call; only differences between two
// readings carry meaning.
qint64 steadyNanoseconds()
{
    static QElapsedTimer origin = [] {
        QElapsedTimer timer;
        timer.start();
        return timer;
    }();
    return origin.nsecsElapsed();
}

// remaining * dt / dv, truncated toward zero, without overflowing the product.
qint64 scaledTime(qint64 remaining, qint64 dt, qint64 dv)
{
    qint64 product = 0;
    if (!qMulOverflow(remaining, dt, &product))
        return product / dv;
    const long double exact = static_cast<long double>(remaining) * dt / dv;
    // Converting a floating-point value outside the range of qint64 is undefined, so it is clamped
    // before the cast.
    return exact >= LLONG_MAX ? LLONG_MAX : exact <= LLONG_MIN ? LLONG_MIN : qint64(exact);
}

} // namespace

struct ETACalculator::Private
{
    // Returns nanoseconds. It is called with the mutex held, so a supplied clock must not call
    // back into the calculator.
    ETACalculator::Clock clock;
    int maxSamples = 0;

    mutable QMutex mutex;
    // Guarded by mutex.
    qint64 value = 0;
    qint64 maximum = 0;
    // Reports since the last tick that no longer fitted into pending, which holds at most
    // maxSamples.
    qint64 skipped = 0;
    qint64 start = 0;
    QList<Sample> pending;
    // A reset may come from a worker; the window is cleared on the next tick,
    // since only the calculator's own thread touches it.
    bool windowStale = false;

    // Owned by the calculator's thread.
    QList<Sample> samples;

    qint64 elapsedMsLocked() const { return (clock() - start) / 1000000; }
};

ETACalculator::ETACalculator(int tickMs, int maxSamples, QObject *parent)
    : ETACalculator(tickMs, maxSamples, Clock(), parent)
{}

ETACalculator::ETACalculator(int tickMs, int maxSamples, Clock clock, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<Private>())
{
    d->clock = clock ? std::move(clock) : Clock(steadyNanoseconds);
    d->maxSamples = std::max(1, maxSamples);
    d->start = d->clock();
    startTimer(tickMs);
}

ETACalculator::~ETACalculator() = default;

void ETACalculator::update(qint64 value, qint64 maximum)
{
    bool wentBack = false;
    {
        QMutexLocker lock(&d->mutex);
        wentBack = value < d->value;
        // The reset must come before the new value is stored, because it zeroes value and restarts
        // the time from which the sample below is measured.
        if (wentBack)
            resetLocked();
        d->value = value;
        d->maximum = maximum;
        if (d->pending.size() < d->maxSamples)
            d->pending.append({value, d->elapsedMsLocked()});
        else
            ++d->skipped;
    }
    // Emitted after the lock is released, since a directly connected slot may call value() or
    // maximum(), which take the same non-recursive mutex.
    if (wentBack)
        Q_EMIT remainingTimeChanged(-1);
}

void ETACalculator::reset()
{
    {
        QMutexLocker lock(&d->mutex);
        resetLocked();
    }
    Q_EMIT remainingTimeChanged(-1);
}

// The caller must hold the mutex.
void ETACalculator::resetLocked()
{
    d->value = 0;
    d->maximum = 0;
    d->skipped = 0;
    d->start = d->clock();
    d->pending.clear();
    d->windowStale = true;
}

qint64 ETACalculator::value() const
{
    QMutexLocker lock(&d->mutex);
    return d->value;
}

qint64 ETACalculator::maximum() const
{
    QMutexLocker lock(&d->mutex);
    return d->maximum;
}

void ETACalculator::timerEvent(QTimerEvent *)
{
    qint64 skipped = 0;
    QList<Sample> arrived;
    qint64 value = 0;
    qint64 maximum = 0;
    qint64 nowMs = 0;
    bool stale = false;
    {
        QMutexLocker lock(&d->mutex);
        skipped = std::exchange(d->skipped, 0);
        arrived = std::exchange(d->pending, {});
        value = d->value;
        maximum = d->maximum;
        nowMs = d->elapsedMsLocked();
        stale = std::exchange(d->windowStale, false);
    }
    // Must happen before new samples are appended: the old ones count their time from an earlier
    // start.
    if (stale)
        d->samples.clear();

    qint64 dt = 0;
    qint64 dv = 0;
    if (skipped != 0 && !arrived.isEmpty()) {
        // More reports than the window holds came in one tick: the span since
        // the oldest of them is the better base, and the window starts afresh.
        const Sample &oldest = arrived.constFirst();
        dt = nowMs - oldest.elapsedMs;
        dv = value - oldest.value;
        d->samples = {arrived.constLast()};
    } else {
        d->samples.append(arrived);
        if (d->samples.size() > d->maxSamples)
            d->samples.remove(0, d->samples.size() - d->maxSamples);
        // Two samples are not enough for an estimate, so nothing is emitted until a third is in
        // the window.
        if (d->samples.size() < 3)
            return;
        dt = d->samples.constLast().elapsedMs - d->samples.constFirst().elapsedMs;
        dv = value - d->samples.constFirst().value;
    }
    // Without progress there is no rate to extrapolate, and scaledTime would divide by zero.
    if (dv == 0)
        return;
    const qint64 remainingMs = scaledTime(maximum - value, dt, dv);
    // Rounds to the nearest second. At 62 of 100, after 20 units in 4000 ms, 38 * 4000 / 20 gives
    // 7600 ms, reported as 8 s. The comparison keeps the added 500 from overflowing.
    const qint64 seconds = remainingMs >= LLONG_MAX - 500 ? LLONG_MAX : (remainingMs + 500) / 1000;
    Q_EMIT remainingTimeChanged(int(std::clamp<qint64>(seconds, INT_MIN, INT_MAX)));
}
