#include "WindowDriver.h"
#include "app/CenterScanTask.h"
#include "framework/core/ProgressReporter.h"
#include "support/NearTo.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include "support/BoxAnswerer.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QPointer>
#include <QScopeGuard>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <stdexcept>

namespace {

// What the window did for one scan: where the engine ran, and whether the
// GUI thread answered while it ran.
struct ScanSeen
{
    bool offGuiThread = false;
    bool guiAnswered = false;
    QString dialogTitle;
    bool dialogDrawn = false;
};

// Called on the engine's thread: posts to the GUI thread and waits for its
// answer, which comes only while the GUI thread is free to handle events.
ScanSeen askTheGuiThread()
{
    ScanSeen seen;
    seen.offGuiThread = QThread::currentThread() != qApp->thread();
    std::atomic<bool> answered{false};
    QString title;
    bool drawn = false;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            if (QWidget *dialog = WindowDriver::progressWindow()) {
                title = dialog->windowTitle();
                // Drawn now, as the screen would get it: not one flat colour.
                const QImage picture = dialog->grab().toImage();
                const QRgb first = picture.pixel(0, 0);
                for (int y = 0; y < picture.height() && !drawn; ++y) {
                    for (int x = 0; x < picture.width() && !drawn; ++x)
                        drawn = picture.pixel(x, y) != first;
                }
            }
            answered = true;
        },
        Qt::QueuedConnection);
    QElapsedTimer guard;
    guard.start();
    while (!answered && guard.elapsed() < 60000)
        QThread::msleep(2);
    seen.guiAnswered = answered;
    if (answered) {
        seen.dialogTitle = title;
        seen.dialogDrawn = drawn;
    }
    return seen;
}

} // namespace

// Key A with its dialogs as the user meets them: the window answers while
// the engine works, and Cancel in the first scan ends the whole command.
class TestKeyAAnswers : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir folder;
    const QPointF starTruth{400.3, 300.6};

    int findStar()
    {
        int result = -99;
        if (!QMetaObject::invokeMethod(window.get(), "findStarautomatically", Q_RETURN_ARG(int, result)))
            return -98;
        return result;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        window = WindowDriver::showWindow();
        QVERIFY(window);
        const KalvorTest::SyntheticStar star{
            .width = 800, .height = 600, .centerX = starTruth.x(), .centerY = starTruth.y(), .outerRadius = 200};
        const QString path = folder.filePath("star.tif");
        QVERIFY(WindowDriver::writeStarTiff(path, star));
        QVERIFY(WindowDriver::openImage(*window, path));
    }

    void cleanup() { CenterScanTask::setScanFunction({}); }

    void cleanupTestCase() { window.reset(); }

    void windowAnswersDuringBothScans()
    {
        QList<ScanSeen> seen;
        CenterScanTask::setScanFunction([&seen](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
                                                const QPointF &centre, int roiHalf, bool moveToBest) {
            seen << askTheGuiThread();
            return analyzer.scanAroundCenter(&reporter, centre, roiHalf, moveToBest);
        });
        QCOMPARE(findStar(), 1);
        QCOMPARE(seen.size(), 2);
        for (const ScanSeen &scan : seen) {
            QVERIFY(scan.offGuiThread);
            QVERIFY(scan.guiAnswered);
            QCOMPARE(scan.dialogTitle, QStringLiteral("Center Scan"));
            QVERIFY(scan.dialogDrawn);
        }
        KALVOR_COMPARE_NEAR(window->analyzer().center, starTruth, 0.25);
    }

    void cancelInTheFirstScanEndsKeyA()
    {
        std::atomic<int> scans{0};
        std::atomic<bool> waiting{false};
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &, ProgressReporter &reporter, const QPointF &, int, bool) {
                ++scans;
                waiting = true;
                QElapsedTimer guard;
                guard.start();
                while (!reporter.isCanceled() && guard.elapsed() < 60000)
                    QThread::msleep(5);
                return CenterScanTask::ScanDone;
            });
        // The user's Cancel, once the scan runs behind its dialog.
        bool clicked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *modal = WindowDriver::progressWindow();
            if (clicked || !waiting || !modal || modal->windowTitle() != QStringLiteral("Center Scan"))
                return;
            for (QAbstractButton *button : modal->findChildren<QAbstractButton *>()) {
                if (button->text().remove('&') == QStringLiteral("Cancel")) {
                    clicked = true;
                    QTest::mouseClick(button, Qt::LeftButton);
                    return;
                }
            }
        });
        poll.start(10);
        QCOMPARE(findStar(), 2);
        poll.stop();
        QVERIFY(clicked);
        QCOMPARE(scans.load(), 1);
        // The measurement before the scan stays; no dialog is left behind.
        QVERIFY(window->analyzer().data);
        QVERIFY(window->analyzer().data->mtf10[1] > 0);
        QVERIFY(!WindowDriver::progressWindow());
    }

    // Cancel in the second scan: the engine's centre after a partly scanned
    // grid is the best candidate reached so far (here 0.6 pixels off). The
    // window measures where that scan started and says why in the status bar.
    void cancelInTheSecondScanMeasuresWhereItStarted()
    {
        std::atomic<int> scans{0};
        std::atomic<bool> waiting{false};
        QPointF secondStart(-1, -1);
        CenterScanTask::setScanFunction([&](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
                                            const QPointF &centre, int roiHalf, bool moveToBest) {
            if (++scans == 1)
                return analyzer.scanAroundCenter(&reporter, centre, roiHalf, moveToBest);
            secondStart = centre;
            waiting = true;
            QElapsedTimer guard;
            guard.start();
            while (!reporter.isCanceled() && guard.elapsed() < 60000)
                QThread::msleep(5);
            analyzer.center = centre + QPointF(0.6, 0.0);
            return CenterScanTask::ScanDone;
        });
        bool clicked = false;
        QTimer poll;
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget *modal = WindowDriver::progressWindow();
            if (clicked || !waiting || !modal || modal->windowTitle() != QStringLiteral("Center Scan"))
                return;
            if (auto *cancel = modal->findChild<QAbstractButton *>("cancelButton")) {
                clicked = true;
                QTest::mouseClick(cancel, Qt::LeftButton);
            }
        });
        poll.start(10);
        QCOMPARE(findStar(), 2);
        poll.stop();
        QVERIFY(clicked);
        QCOMPARE(scans.load(), 2);
        QCOMPARE(window->analyzer().center, secondStart);
        KALVOR_COMPARE_NEAR(secondStart, starTruth, 0.25);
        QVERIFY(window->analyzer().data->mtf10[1] > 0);
        const QString message = window->statusBar()->currentMessage();
        QVERIFY2(message.contains("cancelled"), qPrintable(message));
        QVERIFY2(message.contains(QString::number(secondStart.x(), 'f', 2)), qPrintable(message));
        QVERIFY(
            window->statusBar()->grab().save(QCoreApplication::applicationDirPath() + "/keya-cancelled-status.png"));
        QVERIFY(!WindowDriver::progressWindow());
    }

    // Work behind the dialog that throws: the user sees the failure, and the
    // session is free and holds no half measurement.
    void failedWorkIsShown()
    {
        MeasurementSession &session = window->session();
        session.setWorkRunner([](const std::function<void(ProgressReporter &)> &work) {
            return CenterScanTask::runBehindDialog([&](ProgressReporter &reporter) {
                work(reporter);
                throw std::runtime_error("disk on fire");
            });
        });
        const auto restore = qScopeGuard([&] { session.setWorkRunner(&CenterScanTask::runBehindDialog); });
        KalvorTest::BoxAnswerer boxes;
        boxes.saveScreenshots(QStringLiteral("keya-failed"));
        QCOMPARE(findStar(), 0);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.title(), QStringLiteral("Automatic star finding"));
        QVERIFY2(boxes.text().contains("disk on fire"), qPrintable(boxes.text()));
        QVERIFY(window->statusBar()->currentMessage().contains("disk on fire"));
        QVERIFY(!session.isHeld());
        QVERIFY(!session.hasMeasurement());
        // The controls answer again.
        QVERIFY(!QApplication::activeModalWidget());
        QVERIFY(WindowDriver::waitForSettledControls(*window));
    }
};

KALVOR_TEST_MAIN(TestKeyAAnswers)
#include "tst_gl_keyaanswers.moc"
