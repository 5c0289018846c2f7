#pragma once

#include <QObject>

#include <functional>
#include <memory>

// Estimates the time a computation still needs from the progress it reports.
//
// update() may be called from any thread and only stores the report; once per
// tick, on the thread the calculator lives in, the estimate is computed from a
// window of at most maxSamples reports and published through
// remainingTimeChanged (-1: no estimate, after a reset).
class ETACalculator : public QObject
{
    Q_OBJECT

public:
    // Monotonic clock reading in nanoseconds.
    using Clock = std::function<qint64()>;

    ETACalculator(int tickMs, int maxSamples, QObject *parent = nullptr);
    // With a clock of the caller's (tests drive the time themselves).
    ETACalculator(int tickMs, int maxSamples, Clock clock, QObject *parent = nullptr);
    ~ETACalculator() override;

    // Any thread. Progress that goes backwards starts a new estimate.
    void update(qint64 value, qint64 maximum);
    // Forgets every report and publishes "no estimate".
    void reset();

    qint64 value() const;
    qint64 maximum() const;

Q_SIGNALS:
    void remainingTimeChanged(int newEstimate_s);

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void resetLocked();

    struct Private;
    std::unique_ptr<Private> d;
};
