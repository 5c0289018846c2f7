#pragma once

// The 3-D graphs render on the GUI thread, each render one event that cannot
// be split (with a software OpenGL, hundreds of milliseconds): the window
// benchmarks time each render, so that they can print the longest stall with
// and without the renders in it (StallWatch::longestIn's spans).

#include <QAbstract3DGraph>
#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QEvent>
#include <QMetaEnum>
#include <QString>
#include <QThread>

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

    // An event the GUI thread handled in at least SlowEventMs without running
    // an event loop meanwhile (one that did waited for others) or a render:
    // work that held the thread. Those it delivered within it are listed as well, at a
    // greater depth.
    struct SlowEvent
    {
        double begin = 0;
        double end = 0;
        int depth = 0;
        QString what;
    };
    static constexpr double SlowEventMs = 20;
    std::vector<SlowEvent> slowEvents;

    // The slow events that began within [from, to), longest first.
    std::vector<SlowEvent> slowEventsIn(double from, double to) const
    {
        std::vector<SlowEvent> in;
        for (const SlowEvent &e : slowEvents) {
            if (e.begin >= from && e.begin < to)
                in.push_back(e);
        }
        std::sort(in.begin(), in.end(),
                  [](const SlowEvent &a, const SlowEvent &b) { return a.end - a.begin > b.end - b.begin; });
        return in;
    }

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
        if (QThread::currentThread() != thread())
            return QApplication::notify(receiver, event);
        if (!m_watchingLoops) {
            m_watchingLoops = true;
            if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
                QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, [this] { ++m_blocks; });
        }
        const QEvent::Type type = event->type();
        const bool render =
            (type == QEvent::UpdateRequest || type == QEvent::Expose) && qobject_cast<QAbstract3DGraph *>(receiver);
        const double begin = m_clock();
        const quint64 blocks = m_blocks;
        const std::size_t rendersBefore = renders.size();
        ++m_depth;
        const bool handled = QApplication::notify(receiver, event);
        --m_depth;
        const double end = m_clock();
        if (render)
            renders.push_back({begin, end});
        else if (end - begin >= SlowEventMs && m_blocks == blocks && renders.size() == rendersBefore)
            slowEvents.push_back({begin, end, m_depth, describe(receiver, event)});
        return handled;
    }

private:
    static QString describe(const QObject *receiver, const QEvent *event)
    {
        const char *typeName = QMetaEnum::fromType<QEvent::Type>().valueToKey(event->type());
        return QStringLiteral("%1 to %2 \"%3\"")
            .arg(typeName ? QString::fromLatin1(typeName) : QString::number(event->type()))
            .arg(QString::fromLatin1(receiver->metaObject()->className()), receiver->objectName());
    }

    std::function<double()> m_clock;
    int m_depth = 0;
    bool m_watchingLoops = false;
    quint64 m_blocks = 0; // times the GUI thread's loops went to wait
};
