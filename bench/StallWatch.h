#pragma once

// Stalls of the GUI thread, as the window benchmarks measure them: a precise
// timer on it ticks every TickMs; a gap longer than that between two ticks is
// a stall of the gap less one tick. Runs on the thread it was made on, which
// must run an event loop (a nested one counts) for the ticks to come.

#include <QObject>
#include <QTimer>

#include <algorithm>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

class StallWatch
{
public:
    static constexpr int TickMs = 5;

    // clock: the benchmark's time in milliseconds, the times longestIn takes.
    explicit StallWatch(std::function<double()> clock)
        : m_clock(std::move(clock))
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(TickMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const double at = m_clock();
            if (m_last >= 0 && at - m_last > TickMs)
                m_stalls.push_back({m_last, at});
            m_last = at;
        });
    }
    void start()
    {
        m_last = m_clock();
        m_timer.start();
    }
    // The gap from the last tick to now counts as one more.
    void stop()
    {
        m_timer.stop();
        const double at = m_clock();
        if (m_last >= 0 && at - m_last > TickMs)
            m_stalls.push_back({m_last, at});
        m_last = -1;
    }

    // The clock's time of the last tick; -1 when stopped.
    double lastTick() const { return m_last; }

    // The longest stall of the whole watch, ms; 0 without one.
    double longest() const
    {
        return longestIn(-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity());
    }

    // The longest stall that overlaps [from, to), ms; 0 without one. With
    // spans, the time of those within each stall does not count.
    double longestIn(double from, double to, const std::vector<std::pair<double, double>> &spans = {}) const
    {
        double longest = 0;
        for (const auto &[begin, end] : m_stalls) {
            if (end <= from || begin >= to)
                continue;
            double within = 0;
            for (const auto &[spanBegin, spanEnd] : spans)
                within += std::max(0.0, std::min(end, spanEnd) - std::max(begin, spanBegin));
            longest = std::max(longest, end - begin - TickMs - within);
        }
        return longest;
    }

private:
    std::function<double()> m_clock;
    QTimer m_timer;
    double m_last = -1;
    std::vector<std::pair<double, double>> m_stalls;
};
