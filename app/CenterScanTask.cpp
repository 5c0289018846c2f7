#include "app/CenterScanTask.h"

#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/Logger.h"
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

} // namespace

// What a failed scan must not leave changed: the centre, and the scan grids
// that the surfaces and the export read.
class CenterScanTask::ScanSnapshot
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

void CenterScanTask::setScanFunction(ScanFunction function)
{
    replacedScan() = std::move(function);
}

namespace {

// The calling thread's reporter when no dialog shows the scan.
class SilentReporter : public ProgressReporter
{
public:
    void setLabelText(const char *) override {}
    void setProgress(qint64, qint64) override {}
    bool isCanceled() override { return false; }
};

// The scan's code, or -1 with the text of what it threw. Caught here rather
// than by the dialog: a throwing scan is a failure to report, never a run
// that merely did not get cancelled.
int runCaught(const CenterScanTask::ScanFunction &scan, SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
              const QPointF &center, int roiHalf, bool moveToBest, QString &error)
{
    try {
        return scan(analyzer, reporter, center, roiHalf, moveToBest);
    } catch (const std::exception &exception) {
        error = QString::fromLocal8Bit(exception.what());
    } catch (...) {
        error = QStringLiteral("unknown exception");
    }
    return -1;
}

} // namespace

CenterScanTask::ScanFunction CenterScanTask::scanFunction()
{
    return replacedScan() ? replacedScan() : ScanFunction(engineScan);
}

bool CenterScanTask::failed(SiemensStarAnalyzer &analyzer, const ScanSnapshot &before, int code, const QString &error)
{
    if (code == ScanDone)
        return false;
    before.restore(analyzer);
    m_failure = error.isEmpty() ? QStringLiteral("nothing could be scanned") : error;
    LogStream(Log::Error) << "Center scan failed:" << m_failure;
    return true;
}

CenterScanTask::Outcome CenterScanTask::runWithoutDialog(SiemensStarAnalyzer &analyzer, int roiHalf, bool moveToBest)
{
    m_failure.clear();
    const ScanSnapshot before(analyzer);
    SilentReporter reporter;
    QString error;
    const int code = runCaught(scanFunction(), analyzer, reporter, analyzer.center, roiHalf, moveToBest, error);
    return failed(analyzer, before, code, error) ? Outcome::Failed : Outcome::Finished;
}

CenterScanTask::Outcome CenterScanTask::run(SiemensStarAnalyzer &analyzer, int roiHalf, bool moveToBest)
{
    m_failure.clear();
    const ScanSnapshot before(analyzer);
    const ScanFunction scan = scanFunction();
    const QPointF center = analyzer.center;

    ProgressDialog dialog(QStringLiteral("Center Scan"),
                          ProgressDialog::AutoClose | ProgressDialog::Cancelable | ProgressDialog::ShowRemainingTime
                              | ProgressDialog::ShowElapsedTime);
    ProgressReporter &reporter = dialog;
    // Written by the task, read here once it has finished. A cancelled future
    // drops its result, so the code does not travel through it.
    int code = -1;
    QString error;
    QFuture<void> future =
        QtConcurrent::run([&] { code = runCaught(scan, analyzer, reporter, center, roiHalf, moveToBest, error); });
    dialog.exec(future);
    // exec() has waited for the task already; the analyzer is the GUI
    // thread's again only once the task has ended, whatever closed the dialog.
    future.waitForFinished();

    if (failed(analyzer, before, code, error))
        return Outcome::Failed;
    return dialog.wasCanceled() ? Outcome::Canceled : Outcome::Finished;
}
