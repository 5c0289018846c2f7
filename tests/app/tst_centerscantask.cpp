// The road the program takes for engine work that lasts: the session lends
// the engine to CenterScanTask::runBehindDialog, which runs the work on a
// pool thread behind the modal "Center Scan" dialog. What the user meets
// there is checked from inside the work, by asking the GUI thread.

#include "app/CenterScanTask.h"
#include "app/MeasurementSession.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/ProgressReporter.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "support/NearTo.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QDeadlineTimer>
#include <QDialog>
#include <QLabel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <stdexcept>

namespace {

const QPointF starCenter(150.3, 149.6);

// What the GUI thread saw of the scan dialog when the work asked.
struct DialogSeen
{
    bool answered = false; // the GUI thread was free to answer
    bool shown = false;
    QString title;
    QString label;
    bool cancelEnabled = false;
};

// Called on the work's thread: asks the GUI thread about the modal dialog,
// clicking its Cancel first when cancel is set, and waits for the answer,
// which comes only while the GUI thread handles events. Bounded so that a
// GUI thread blocked for good fails the test instead of hanging it.
DialogSeen askTheGuiThread(bool cancel = false)
{
    std::atomic<bool> answered{false};
    DialogSeen seen;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            if (auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget())) {
                seen.shown = dialog->isVisible();
                seen.title = dialog->windowTitle();
                if (auto *label = dialog->findChild<QLabel *>("label"))
                    seen.label = label->text();
                auto *button = dialog->findChild<QAbstractButton *>("cancelButton");
                seen.cancelEnabled = button && button->isEnabled();
                if (cancel && seen.cancelEnabled)
                    QTest::mouseClick(button, Qt::LeftButton);
            }
            answered = true;
        },
        Qt::QueuedConnection);
    const QDeadlineTimer deadline(60000);
    while (!answered && !deadline.hasExpired())
        QThread::msleep(2);
    seen.answered = answered;
    return seen;
}

} // namespace

class TestCenterScanTask : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QString starPath;

    // A session on the star, measured at its centre, working as the window's does.
    std::unique_ptr<MeasurementSession> measuredSession()
    {
        auto session = std::make_unique<MeasurementSession>();
        session->setWorkRunner(&CenterScanTask::runBehindDialog);
        if (!session->open(starPath, MeasurementSettings()).opened)
            return nullptr;
        if (session->measureAt(starCenter, MeasurementSettings(), 84).status != MeasureStatus::Measured)
            return nullptr;
        return session;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        starPath = folder.filePath("star.tif");
        const KalvorTest::SyntheticStar star{.width = 300,
                                             .height = 300,
                                             .centerX = starCenter.x(),
                                             .centerY = starCenter.y(),
                                             .sigma = {1.2, 1.2, 1.2},
                                             .outerRadius = 110};
        QVERIFY(HugeImage::write(starPath, star.render()));
    }

    void cleanup() { CenterScanTask::setScanFunction({}); }

    // The scan runs on a pool thread while the dialog shows; the GUI thread
    // answers meanwhile, and the session is held.
    void scanRunsBehindTheDialog()
    {
        auto session = measuredSession();
        QVERIFY(session);
        bool offGuiThread = false;
        bool held = false;
        DialogSeen seen;
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &, ProgressReporter &reporter, const QPointF &, int, bool) {
                offGuiThread = QThread::currentThread() != qApp->thread();
                held = session->isHeld();
                reporter.setProgress(3, 10);
                seen = askTheGuiThread();
                return CenterScanTask::ScanDone;
            });
        const MeasurementSession::Scan scan = session->scanCentre(MeasurementSettings(), 84, false);
        QCOMPARE(scan.code, int(MeasurementSession::Scanned));
        QVERIFY(offGuiThread);
        QVERIFY(held);
        QVERIFY(seen.answered);
        QVERIFY(seen.shown);
        QCOMPARE(seen.title, QStringLiteral("Center Scan"));
        QVERIFY(!session->isHeld());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // The scan's last report (1, 1) is AutoClose's moment, but the
    // measurement at the centre still follows on the pool thread: the dialog
    // stays and answers, and Cancel there still ends automatic star finding.
    void dialogStaysUntilTheWorkEnds_data()
    {
        QTest::addColumn<bool>("cancel");
        QTest::newRow("work runs on") << false;
        QTest::newRow("cancel after the scan") << true;
    }

    void dialogStaysUntilTheWorkEnds()
    {
        QFETCH(bool, cancel);
        auto session = measuredSession();
        QVERIFY(session);
        int scans = 0;
        DialogSeen afterTheScan;
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &, ProgressReporter &reporter, const QPointF &, int, bool) {
                if (++scans == 1) {
                    reporter.setLabelText("Finalizing");
                    reporter.setProgress(1, 1);
                    afterTheScan = askTheGuiThread(cancel);
                }
                return CenterScanTask::ScanDone;
            });
        const MeasurementSession::Finding finding = session->findStar(MeasurementSettings());
        QVERIFY(afterTheScan.answered);
        QVERIFY(afterTheScan.shown);
        QVERIFY(afterTheScan.cancelEnabled);
        QCOMPARE(finding.code, int(cancel ? MeasurementSession::ScanCanceled : MeasurementSession::Scanned));
        QCOMPARE(scans, cancel ? 1 : 2);
        // The measurement after the cancelled pass stands, and says so.
        QVERIFY(finding.measurement && finding.measurement->hasResults());
        QCOMPARE(finding.notice.isEmpty(), !cancel);
        QVERIFY(!session->isHeld());
        QVERIFY(!QApplication::activeModalWidget());
    }

    // Cancel in the scan: the measurement follows at the centre the scan
    // started from, however far the engine's best partial candidate lay.
    void cancelMeasuresWhereTheScanStarted()
    {
        auto session = measuredSession();
        QVERIFY(session);
        QPointF start(-1, -1);
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, const QPointF &centre, int, bool) {
                start = centre;
                askTheGuiThread(true);
                // What the engine leaves after a partly measured grid: the
                // best of the candidates it reached.
                analyzer.center = centre + QPointF(0.6, 0.4);
                return reporter.isCanceled() ? CenterScanTask::ScanDone : -1;
            });
        const MeasurementSession::Scan scan = session->scanCentre(MeasurementSettings(), 84, true);
        QCOMPARE(scan.code, int(MeasurementSession::ScanCanceled));
        QVERIFY(scan.measurement);
        QCOMPARE(scan.measurement->point, start);
        QCOMPARE(session->analyzer().center, start);
        QVERIFY(scan.notice.contains("cancelled"));
        QVERIFY(session->hasMeasurement());
        QVERIFY(session->analyzer().data->mtf10[SiemensStarData::Green] > 0);
    }

    // What the work throws on the pool thread reaches the GUI thread: the
    // session says why, holds no more and keeps no half measurement. A scan
    // that throws is the scan's failure: centre and grids stay, and the
    // measurement at the centre follows.
    void thrownWorkIsAFailure_data()
    {
        QTest::addColumn<bool>("inTheScan");
        QTest::addColumn<bool>("stdException");
        QTest::newRow("the scan, std::exception") << true << true;
        QTest::newRow("the scan, anything else") << true << false;
        QTest::newRow("the work, std::exception") << false << true;
        QTest::newRow("the work, anything else") << false << false;
    }

    void thrownWorkIsAFailure()
    {
        QFETCH(bool, inTheScan);
        QFETCH(bool, stdException);
        auto session = measuredSession();
        QVERIFY(session);
        const auto fail = [stdException] {
            if (stdException)
                throw std::runtime_error("disk on fire");
            throw 42;
        };
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &analyzer, ProgressReporter &, const QPointF &, int, bool) {
                if (inTheScan) {
                    analyzer.center += QPointF(5, 5);
                    analyzer.data->scanPhase = {{9.0}};
                    fail();
                }
                return CenterScanTask::ScanDone;
            });
        if (!inTheScan) {
            session->setWorkRunner([&](const std::function<void(ProgressReporter &)> &work) {
                return CenterScanTask::runBehindDialog([&](ProgressReporter &reporter) {
                    work(reporter);
                    fail();
                });
            });
        }
        const QPointF centre = session->analyzer().center;
        const QList<QList<double>> grid = session->analyzer().data->scanPhase;
        RecordingSink sink;
        QSignalSpy held(session.get(), &MeasurementSession::heldChanged);
        const MeasurementSession::Scan scan = session->scanCentre(MeasurementSettings(), 84, true);
        QCOMPARE(scan.code, int(MeasurementSession::NotMeasured));
        const QString reason = stdException ? "disk on fire" : "unknown";
        QVERIFY2(scan.failure.contains(reason), qPrintable(scan.failure));
        bool logged = false;
        for (const auto &[level, text] : sink.messages())
            logged = logged || (level == Log::Error && text.contains(reason));
        QVERIFY2(logged, qPrintable(sink.texts().join('\n')));
        QVERIFY(!session->isHeld());
        QCOMPARE(held.count(), 2);
        QVERIFY(!QApplication::activeModalWidget());
        if (inTheScan) {
            QCOMPARE(session->analyzer().center, centre);
            QCOMPARE(session->analyzer().data->scanPhase, grid);
            QVERIFY(scan.measurement && scan.measurement->hasResults());
            QVERIFY(session->hasMeasurement());
        } else {
            QVERIFY(!scan.measurement);
            QVERIFY(!session->hasMeasurement());
        }
        // No grids of a scan that did not end reach the surfaces.
        QCOMPARE(session->lastScan().side, 0);
    }

    // A scan the engine refuses (no image) is a failure with a reason, and
    // the centre stays.
    void refusedScanFails()
    {
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.center = starCenter;
        struct : ProgressReporter
        {
            void setLabelText(const char *) override {}
            void setProgress(qint64, qint64) override {}
            bool isCanceled() override { return false; }
        } reporter;
        CenterScanTask task;
        QCOMPARE(task.scan(analyzer, reporter, 30, true), CenterScanTask::Outcome::Failed);
        QCOMPARE(analyzer.center, starCenter);
        QVERIFY(!task.failure().isEmpty());
    }
};

KALVOR_TEST_MAIN(TestCenterScanTask)
#include "tst_centerscantask.moc"
