#include "app/CenterScanTask.h"

#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/Logger.h"
#include "framework/core/WorkThread.h"
#include "framework/widgets/ProgressDialog.h"

#include <QtConcurrent>

#include <array>
#include <exception>

namespace {

CenterScanTask::ScanFunction &replacedScan()
{
    static CenterScanTask::ScanFunction function;
    return function;
}

int engineScan(SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, const QPointF &center, int roiHalf,
               bool moveToBest)
{
    return analyzer.scanAroundCenter(&reporter, center, roiHalf, moveToBest);
}

// What a failed scan must not leave changed: the centre, and the scan grids
// that the surfaces and the export read.
class ScanSnapshot
{
public:
    explicit ScanSnapshot(const SiemensStarAnalyzer &analyzer)
        : center(analyzer.center)
    {
        if (const SiemensStarData *record = analyzer.data.get()) {
            scanMTF10 = record->scanMTF10;
            scanPhase = record->scanPhase;
            scanSummary = record->scanSummary;
        }
    }

    void restore(SiemensStarAnalyzer &analyzer) const
    {
        analyzer.center = center;
        if (SiemensStarData *record = analyzer.data.get()) {
            record->scanMTF10 = scanMTF10;
            record->scanPhase = scanPhase;
            record->scanSummary = scanSummary;
        }
    }

private:
    QPointF center;
    QList<QList<double>> scanMTF10;
    QList<QList<double>> scanPhase;
    std::array<double, 8> scanSummary{};
};

} // namespace

void CenterScanTask::setScanFunction(ScanFunction function)
{
    replacedScan() = std::move(function);
}

CenterScanTask::Outcome CenterScanTask::scan(SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, int roiHalf,
                                             bool moveToBest)
{
    m_failure.clear();
    const ScanSnapshot before(analyzer);
    const ScanFunction scan = replacedScan() ? replacedScan() : ScanFunction(engineScan);
    int code = -1;
    QString error;
    // Caught here: a throwing scan is a failure to report, never a run that
    // merely did not get cancelled.
    const QPointF center = analyzer.center;
    try {
        code = scan(analyzer, reporter, center, roiHalf, moveToBest);
    } catch (const std::exception &exception) {
        error = QString::fromLocal8Bit(exception.what());
    } catch (...) {
        error = QStringLiteral("unknown exception");
    }
    if (code != ScanDone) {
        before.restore(analyzer);
        m_failure = error.isEmpty() ? QStringLiteral("nothing could be scanned") : error;
        LogStream(Log::Error) << "Center scan failed:" << m_failure;
        return Outcome::Failed;
    }
    return reporter.isCanceled() ? Outcome::Canceled : Outcome::Finished;
}

bool CenterScanTask::runBehindDialog(const std::function<void(ProgressReporter &)> &work)
{
    return runWithDialog(work, nullptr, 0);
}

bool CenterScanTask::runBesideWindow(const std::function<void(ProgressReporter &)> &work, QWidget &window,
                                     Keyboard keyboard)
{
    return runWithDialog(work, &window,
                         ProgressDialog::Modeless
                             | (keyboard == Keyboard::LeftToWindow ? int(ProgressDialog::ClickToCancel) : 0));
}

bool CenterScanTask::runWithDialog(const std::function<void(ProgressReporter &)> &work, QWidget *window, int extraFlags)
{
    ProgressDialog dialog(QStringLiteral("Center Scan"),
                          ProgressDialog::AutoClose | ProgressDialog::Cancelable | ProgressDialog::ShowRemainingTime
                              | ProgressDialog::ShowElapsedTime | extraFlags,
                          window);
    ProgressReporter &reporter = dialog;
    // Carried to the GUI thread rather than caught by the dialog, which would
    // only log it: the caller reports the failure and settles its state.
    std::exception_ptr failure;
    QFuture<void> future = QtConcurrent::run(WorkThread::pool(), [&] {
        try {
            work(reporter);
        } catch (...) {
            failure = std::current_exception();
        }
    });
    // Returns once the task has ended: the analyzer is the GUI thread's again.
    dialog.exec(future);
    if (failure)
        std::rethrow_exception(failure);
    return dialog.wasCanceled();
}
