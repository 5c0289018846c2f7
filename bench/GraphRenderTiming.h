#pragma once

// The 3-D graphs render on the GUI thread, each render one event that cannot
// be split (with a software OpenGL, hundreds of milliseconds): the window
// benchmarks time each render, so that they can print the longest stall with
// and without the renders in it (StallWatch::longestIn's spans).

#include <QAbstract3DGraph>
#include <QApplication>
#include <QEvent>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

// Times each delivery of a render event (an update request, an exposure) to
// a 3-D graph, on the benchmark's clock in milliseconds.
class RenderTimingApplication : public QApplication
{
public:
    RenderTimingApplication(int &argc, char **argv, std::function<double()> clock)
        : QApplication(argc, argv)
        , m_clock(std::move(clock))
    {}

    // [begin, end) of every render so far.
    std::vector<std::pair<double, double>> renders;

    // The longest render that began within [from, to); 0 without one.
    double longestRenderIn(double from, double to) const
    {
        double longest = 0;
        for (const auto &[begin, end] : renders) {
            if (begin >= from && begin < to)
                longest = std::max(longest, end - begin);
        }
        return longest;
    }

    bool notify(QObject *receiver, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type != QEvent::UpdateRequest && type != QEvent::Expose) || !qobject_cast<QAbstract3DGraph *>(receiver))
            return QApplication::notify(receiver, event);
        const double begin = m_clock();
        const bool handled = QApplication::notify(receiver, event);
        renders.push_back({begin, m_clock()});
        return handled;
    }

private:
    std::function<double()> m_clock;
};
