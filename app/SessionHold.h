#pragma once

#include <QObject>
#include <QString>

#include <functional>

class ProgressReporter;

// Lends the measurement session's engine to work on a pool thread and holds
// every other use back meanwhile. Centre scans and automatic star finding
// run through the work runner (a pool thread behind the window's progress
// dialog, so that the window keeps painting and Cancel answers at once), a
// measurement at a point through the measure runner (a pool thread without a
// dialog; the window's input gate answers the user's input meanwhile).
// Either holds the session meanwhile, and every operation of the session
// refuses while it is held (refusedWhileHeld), so that nothing reaches the
// engine from the GUI thread while the pool thread has it, whatever keeps
// the user's input away meanwhile. Holds nest: heldChanged(false) comes once the outermost is
// released, after what its release announces, so that every listener of the
// result finds the session free.
//
// GUI thread only; the work runs on the runner's thread.
class SessionHold : public QObject
{
    Q_OBJECT

public:
    // Runs engine work that takes a while, feeding the reporter, and returns
    // once it has ended: true when the user cancelled. The default runs it
    // at once on the calling thread, never cancelled.
    using WorkRunner = std::function<bool(const std::function<void(ProgressReporter &reporter)> &work)>;
    // Runs the engine's measurement at a point and returns once it has ended.
    // The default measures at once on the calling thread; the window measures
    // on a pool thread and keeps painting meanwhile, without a dialog, as most
    // measurements end within a frame (BackgroundWork::runWhileAnsweringInput).
    using MeasureRunner = std::function<void(const std::function<void()> &work)>;

    // What holds the session, for the sentence of a refusal.
    enum class Holder {
        CentreScan, // a centre scan, also within automatic star finding
        Measurement // a measurement at a point
    };

    // Holds the session from its construction until release(), or for its
    // scope when the work ends otherwise (it threw): then nothing is
    // announced.
    class Scope
    {
    public:
        Scope(SessionHold &hold, Holder holder);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

        // Frees the session, calls announce and then tells heldChanged(false):
        // listeners of the result find the session free, and what waited for
        // the release comes after the result.
        void release(const std::function<void()> &announce);

    private:
        SessionHold &m_hold;
        bool m_held = true;
    };

    explicit SessionHold(QObject *parent = nullptr);

    // True while a centre scan, automatic star finding or a measurement at a
    // point holds the engine.
    bool isHeld() const { return m_holds > 0; }
    // True when the session is held: then one sentence, in the wording of
    // the window's refusals (RunningWork.h), is logged and told in *why.
    // operation names what is refused as the user would ("opening an image").
    bool refusedWhileHeld(const char *operation, QString *why = nullptr) const;

    // The work through the runners; the caller holds the session.
    bool runWork(const std::function<void(ProgressReporter &reporter)> &work) const { return m_workRunner(work); }
    void runMeasurement(const std::function<void()> &work) const { m_measureRunner(work); }
    // An empty runner puts the default back; refused while held.
    void setWorkRunner(WorkRunner runner);
    void setMeasureRunner(MeasureRunner runner);
    const MeasureRunner &measureRunner() const { return m_measureRunner; }

Q_SIGNALS:
    void heldChanged(bool held);

private:
    void hold(Holder holder);
    void release(const std::function<void()> &announce);

    WorkRunner m_workRunner;
    MeasureRunner m_measureRunner;
    int m_holds = 0;
    Holder m_holder = Holder::CentreScan; // what took the hold, while held
};
