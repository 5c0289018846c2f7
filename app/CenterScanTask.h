#pragma once

#include <QPointF>
#include <QString>

#include <functional>

class ProgressReporter;
class SiemensStarAnalyzer;

// The engine's centre scan on Qt's global thread pool while the GUI thread
// waits in the modal "Center Scan" progress dialog, which the scan feeds with
// its progress and polls for cancellation.
//
// From the start of run() to its return the analyzer belongs to the pool
// thread: the caller keeps everything else that reads or changes it (debounce
// timers, redraws) on hold meanwhile. run() is called on the GUI thread.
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

    // What runs on the pool thread; returns the engine's code.
    using ScanFunction = std::function<int(SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
                                           const QPointF &center, int roiHalf, bool moveToBest)>;
    // Test seam: replaces the engine's scan; an empty function puts it back.
    // GUI thread, never while a scan runs.
    static void setScanFunction(ScanFunction function);

    // Scans around the analyzer's centre with floor(roiHalf / ringStep) rings;
    // with moveToBest the centre moves to the best candidate.
    Outcome run(SiemensStarAnalyzer &analyzer, int roiHalf, bool moveToBest);
    // The same on the calling thread without dialog or reporter, never
    // cancelled (tests and work without a window).
    Outcome runWithoutDialog(SiemensStarAnalyzer &analyzer, int roiHalf, bool moveToBest);
    // Why the last run failed, one sentence for the user.
    QString failure() const { return m_failure; }

private:
    class ScanSnapshot;
    static ScanFunction scanFunction();
    // True (with the failure kept and the analyzer restored) unless code is ScanDone.
    bool failed(SiemensStarAnalyzer &analyzer, const ScanSnapshot &before, int code, const QString &error);

    QString m_failure;
};
