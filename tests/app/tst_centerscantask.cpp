#include "app/CenterScanTask.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/ProgressReporter.h"

#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDialog>
#include <QTimer>

#include <atomic>

#include <stdexcept>

namespace {

const QPointF starCenter(100.3, 100.6);

// An analyzer on a synthetic star with a record, as the window has one after a
// measurement.
void loadStar(SiemensStarAnalyzer &analyzer)
{
    const KalvorTest::SyntheticStar star{
        .width = 200, .height = 200, .centerX = starCenter.x(), .centerY = starCenter.y(), .sigma = {1.2, 1.2, 1.2}};
    analyzer.initData();
    analyzer.setImage(QuorImage(star.render(), 3));
    analyzer.center = starCenter;
}

QDialog *scanDialog()
{
    auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
    return dialog && dialog->windowTitle() == "Center Scan" ? dialog : nullptr;
}

} // namespace

class TestCenterScanTask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { CenterScanTask::setScanFunction({}); }

    // The task runs on a pool thread, reports through the dialog and its
    // result arrives on the GUI thread.
    void runsOnAPoolThreadBehindTheDialog()
    {
        SiemensStarAnalyzer analyzer;
        loadStar(analyzer);
        std::atomic<bool> onGuiThread{true};
        std::atomic<bool> dialogSeen{false};
        // The scan goes on until the GUI thread has seen its dialog, however
        // late a busy machine shows it.
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &, ProgressReporter &reporter, const QPointF &, int, bool) {
                onGuiThread = QThread::currentThread() == qApp->thread();
                reporter.setLabelText("Processing");
                const QDeadlineTimer deadline(60000);
                for (int i = 0; !dialogSeen && !deadline.hasExpired() && !reporter.isCanceled(); ++i) {
                    reporter.setProgress(i % 10, 10);
                    QThread::msleep(10);
                }
                return CenterScanTask::ScanDone;
            });
        // A local poller: nothing reaches this function's locals after it returns.
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (scanDialog())
                dialogSeen = true;
        });
        watch.start(10);
        CenterScanTask task;
        QCOMPARE(task.run(analyzer, 20, false), CenterScanTask::Outcome::Finished);
        QVERIFY(!onGuiThread);
        QVERIFY(dialogSeen);
        QVERIFY(task.failure().isEmpty());
    }

    void cancelKeepsTheCentreOfTheUsersScan()
    {
        SiemensStarAnalyzer analyzer;
        loadStar(analyzer);
        // The engine's scan, held at its first poll until the dialog has been cancelled.
        std::atomic<bool> cancelClicked{false};
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &a, ProgressReporter &reporter, const QPointF &c, int roiHalf, bool moveToBest) {
                const QDeadlineTimer deadline(60000);
                while (!cancelClicked && !deadline.hasExpired())
                    QThread::msleep(5);
                return a.scanAroundCenter(&reporter, c, roiHalf, moveToBest);
            });
        QTimer watch;
        connect(&watch, &QTimer::timeout, this, [&] {
            if (QDialog *dialog = scanDialog(); dialog && !cancelClicked) {
                dialog->findChild<QAbstractButton *>("cancelButton")->click();
                cancelClicked = true;
            }
        });
        watch.start(10);
        CenterScanTask task;
        QCOMPARE(task.run(analyzer, 30, false), CenterScanTask::Outcome::Canceled);
        QCOMPARE(analyzer.center, starCenter);
        QVERIFY(analyzer.canceled);
    }

    // A throwing scan is a failure: reported, centre and scan grids as before.
    void throwingScanFailsAndRestores_data()
    {
        QTest::addColumn<bool>("stdException");
        QTest::newRow("std::exception") << true;
        QTest::newRow("anything else") << false;
    }

    void throwingScanFailsAndRestores()
    {
        QFETCH(bool, stdException);
        SiemensStarAnalyzer analyzer;
        loadStar(analyzer);
        const QList<QList<double>> grid{{1.0, 2.0}, {3.0, 4.0}};
        analyzer.data->scanPhase = grid;
        analyzer.data->scanMTF10 = grid;
        CenterScanTask::setScanFunction([&](SiemensStarAnalyzer &a, ProgressReporter &, const QPointF &, int, bool) {
            a.center = QPointF(-7, -7);
            a.data->scanPhase = {{9.0}};
            a.data->scanMTF10.clear();
            if (stdException)
                throw std::runtime_error("disk on fire");
            throw 42;
            return CenterScanTask::ScanDone;
        });
        RecordingSink sink;
        CenterScanTask task;
        QCOMPARE(task.run(analyzer, 30, true), CenterScanTask::Outcome::Failed);
        QCOMPARE(analyzer.center, starCenter);
        QCOMPARE(analyzer.data->scanPhase, grid);
        QCOMPARE(analyzer.data->scanMTF10, grid);
        const QString expected = stdException ? "disk on fire" : "unknown exception";
        QCOMPARE(task.failure(), expected);
        bool logged = false;
        for (const auto &[level, text] : sink.messages())
            logged = logged || (level == Log::Error && text.contains(expected));
        QVERIFY2(logged, qPrintable(sink.texts().join('\n')));
    }

    // The engine refuses a scan without an image: no surface data may follow.
    void refusedScanFails()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.center = starCenter;
        CenterScanTask task;
        QCOMPARE(task.run(analyzer, 30, true), CenterScanTask::Outcome::Failed);
        QCOMPARE(analyzer.center, starCenter);
        QVERIFY(!task.failure().isEmpty());
    }
};

KALVOR_TEST_MAIN(TestCenterScanTask)
#include "tst_centerscantask.moc"
