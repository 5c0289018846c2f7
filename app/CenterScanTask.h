#pragma once

#include <QPointF>
#include <QString>

#include <functional>

class ProgressReporter;
class QWidget;
class SiemensStarAnalyzer;

// The engine's centre scan, and engine work that runs on Qt's global thread
// pool while the GUI thread runs the modal "Center Scan" progress dialog,
// which the work feeds with its progress and polls for cancellation.
//
// While work runs behind the dialog, the analyzer belongs to the pool
// thread: the caller keeps everything else that reads or changes it
// (debounce timers, redraws) on hold meanwhile.
class CenterScanTask
{
public:
    enum class Outcome {
        Finished, // the scan ran to its end
        Canceled, // the user cancelled; the engine kept what it had measured
        Failed    // refused, failed or threw: centre and scan results are as before
    };

    // The code the engine's scanAroundCenter returns after every scan,
    // cancelled or not.
    static constexpr int ScanDone = 23;

    // What scans; returns the engine's code.
    using ScanFunction = std::function<int(SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
                                           const QPointF &center, int roiHalf, bool moveToBest)>;
    // Test seam: replaces the engine's scan; an empty function puts it back.
    // Never while a scan runs.
    static void setScanFunction(ScanFunction function);

    // Runs work on a pool thread behind the modal dialog and returns once it
    // has ended: true when the user cancelled. The dialog stays, painting and
    // answering Cancel, until the work has ended, whatever the work reported
    // last. What the work throws is thrown here again, on the GUI thread.
    // GUI thread.
    static bool runBehindDialog(const std::function<void(ProgressReporter &reporter)> &work);

    // Who may end the work from the keyboard.
    enum class Keyboard {
        EscapeCancels, // the dialog is activated: Escape (or a click) cancels
        LeftToWindow   // the window keeps the keyboard: only a click cancels
    };
    // The same over window, centred on it and blocking none of its input:
    // whoever runs the work answers that input meanwhile (the window's
    // WorkInputGate). GUI thread.
    static bool runBesideWindow(const std::function<void(ProgressReporter &reporter)> &work, QWidget &window,
                                Keyboard keyboard);

    // Scans around the analyzer's centre with floor(roiHalf / ringStep)
    // rings, reporting to reporter; with moveToBest the centre moves to the
    // best candidate. On the thread that owns the analyzer.
    Outcome scan(SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, int roiHalf, bool moveToBest);
    // Why the last scan failed, one sentence for the user.
    QString failure() const { return m_failure; }

private:
    // The work behind a dialog with the given flags besides the scan's own.
    static bool runWithDialog(const std::function<void(ProgressReporter &reporter)> &work, QWidget *window,
                              int extraFlags);

    QString m_failure;
};
