/*
 * Counts nested holds on the session and signals only when the first is taken and the last is
 * given back. A Scope takes one hold in its constructor and returns it once, through release() or
 * its destructor. The two runners are replaceable functions; their defaults simply call the work,
 * so the class needs neither a window nor a thread pool.
 */
#include "app/SessionHold.h"

#include "app/RunningWork.h"
#include "framework/core/Logger.h"
#include "framework/core/ProgressReporter.h"

#include <utility>

namespace {

// The reporter of work that runs where it is called, without a window.
class SilentReporter : public ProgressReporter
{
public:
    void setLabelText(const char *) override {}
    void setProgress(qint64, qint64) override {}
    bool isCanceled() override { return false; }
};

void measureHere(const std::function<void()> &work)
{
    work();
}

bool runHere(const std::function<void(ProgressReporter &)> &work)
{
    SilentReporter reporter;
    work(reporter);
    return false;
}

} // namespace

SessionHold::Scope::Scope(SessionHold &hold, Holder holder)
    : m_hold(hold)
{
    m_hold.hold(holder);
}

SessionHold::Scope::~Scope()
{
    if (m_held)
        m_hold.release(nullptr);
}

void SessionHold::Scope::release(const std::function<void()> &announce)
{
    // Clearing m_held first makes a second release(), or the destructor afterwards, do nothing, so
    // the count drops once per scope.
    if (std::exchange(m_held, false))
        m_hold.release(announce);
}

SessionHold::SessionHold(QObject *parent)
    : QObject(parent)
    , m_workRunner(runHere)
    , m_measureRunner(measureHere)
{}

bool SessionHold::refusedWhileHeld(const char *operation, QString *why) const
{
    if (!isHeld())
        return false;
    const RunningWork work = m_holder == Holder::Measurement ? RunningWork::Measurement : RunningWork::CentreScan;
    const QString sentence = RunningWorkText::refusal(work, QString::fromUtf8(operation));
    LogStream(Log::Warning) << sentence;
    if (why)
        *why = sentence;
    return true;
}

void SessionHold::setMeasureRunner(MeasureRunner runner)
{
    if (refusedWhileHeld("replacing the measure runner"))
        return;
    m_measureRunner = runner ? std::move(runner) : MeasureRunner(measureHere);
}

void SessionHold::setWorkRunner(WorkRunner runner)
{
    if (refusedWhileHeld("replacing the work runner"))
        return;
    m_workRunner = runner ? std::move(runner) : WorkRunner(runHere);
}

void SessionHold::hold(Holder holder)
{
    // Only the step from 0 to 1 records the holder: a measurement inside a centre scan raises the
    // count to 2, and refusals still name the scan.
    if (m_holds++ > 0)
        return;
    m_holder = holder;
    Q_EMIT heldChanged(true);
}

void SessionHold::release(const std::function<void()> &announce)
{
    --m_holds;
    if (announce)
        announce();
    // Tested after announce: if that took a hold which still stands, the session is not reported
    // free.
    if (m_holds == 0)
        Q_EMIT heldChanged(false);
}
