#include "WindowDriver.h"
#include "app/CenterScanTask.h"
#include "app/StatusMessageRoom.h"
#include "framework/core/Logger.h"
#include "framework/frame/LogWidget.h"
#include "support/BoxAnswerer.h"
#include "support/CameraChart.h"
#include "support/FileChooserStub.h"
#include "support/RecordingSink.h"

#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <Q3DSurface>
#include <QDir>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QHeaderView>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>

#include <atomic>

using KalvorTest::SyntheticStar;
using namespace WindowDriver;

namespace {

// The 3-D graphs of the window (windows of their own).
QList<Q3DSurface *> graphs()
{
    QList<Q3DSurface *> found;
    for (QWindow *w : QGuiApplication::allWindows()) {
        if (auto *graph = qobject_cast<Q3DSurface *>(w))
            found << graph;
    }
    return found;
}

// Watches the application for the view's first paint and notes how many of
// the 3-D graphs had been exposed (and so rendered) by then.
class FirstViewPaint : public QObject
{
public:
    bool seen = false;
    qsizetype graphsExposedBefore = -1;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!seen && event->type() == QEvent::Paint) {
            auto *widget = qobject_cast<QWidget *>(watched);
            if (widget && dynamic_cast<MTFView *>(widget->parentWidget())) {
                seen = true;
                const QList<Q3DSurface *> all = graphs();
                graphsExposedBefore =
                    std::count_if(all.cbegin(), all.cend(), [](Q3DSurface *g) { return g->isExposed(); });
            }
        }
        return false;
    }
};

QString artifact(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(name);
}

// A pixel of a ring drawn over the star: the overlay's translucent cyan over
// black, grey or white (the star itself is grey, R = G = B).
bool isRingPixel(QRgb p)
{
    return qRed(p) < 110 && qGreen(p) > 120 && qBlue(p) > 120 && std::abs(qGreen(p) - qBlue(p)) < 30;
}

} // namespace

// The window at the sizes it is used at, as a user sees it: the first
// picture, a measurement of the demo star, automatic star finding with its
// many rings, the slanted-edge plot and a second image. Screenshots of each
// step go into the build folder.
class TestWindowSizes : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
    QString demoPath;
    FirstViewPaint firstViewPaint;

    void screenshot(const QString &name)
    {
        QApplication::processEvents();
        QVERIFY(window->screen()->grabWindow(window->winId()).save(artifact(name)));
    }

    // The view's pixels on the screen.
    QImage viewOnScreen() const
    {
        QWidget *viewport = view(*window)->viewport();
        const QPoint at = viewport->mapTo(window.get(), QPoint(0, 0));
        return window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), viewport->width(), viewport->height())
            .toImage();
    }

    // Along the ray from the sampling centre to the right, over the rings'
    // radius on the screen: how many pixels the rings cover, and how many
    // separate rings cross it.
    struct RingCrossing
    {
        int covered = 0;
        int length = 0;
        int rings = 0;
    };
    RingCrossing ringsAlongRay() const
    {
        const SiemensStarAnalyzer &analyzer = window->analyzer();
        MTFView *v = view(*window);
        const QPoint from = v->mapFromScene(analyzer.center);
        const QPoint to = v->mapFromScene(analyzer.center + QPointF(analyzer.ringCount * analyzer.ringStep - 2, 0));
        const QImage pixels = viewOnScreen();
        RingCrossing crossing;
        bool inRing = false;
        // From a few pixels out: the centre cross lies at the centre.
        for (int x = from.x() + 4; x < to.x() && x < pixels.width(); ++x) {
            const bool ring = isRingPixel(pixels.pixel(x, from.y()));
            crossing.covered += ring ? 1 : 0;
            crossing.rings += ring && !inRing ? 1 : 0;
            inRing = ring;
            ++crossing.length;
        }
        return crossing;
    }

    // Rings drawn over the star stay apart: they cover at most a third of
    // the way out and cross it several times, rather than filling a disk.
    // Waits for the repaint.
    bool ringsApart(const char *when)
    {
        RingCrossing crossing;
        const bool apart = QTest::qWaitFor(
            [&] {
                crossing = ringsAlongRay();
                return crossing.length >= 10 && crossing.rings >= 3 && crossing.covered * 3 <= crossing.length;
            },
            5000);
        if (!apart) {
            qWarning("%s (%d rings at scale %g): %d rings over %d of %d pixels along the radius", when,
                     window->analyzer().ringCount, view(*window)->scale(), crossing.rings, crossing.covered,
                     crossing.length);
        }
        return apart;
    }

    // Shows the Logs dock from its menu entry; hidden again as the guard goes.
    [[nodiscard]] static auto showLogs(QDockWidget &logs)
    {
        if (!logs.isVisible())
            logs.toggleViewAction()->trigger();
        return qScopeGuard([&logs] {
            if (logs.isVisible())
                logs.toggleViewAction()->trigger();
        });
    }

    // The newest row of the log whose message contains text; invalid when none.
    static QModelIndex newestRowWith(LogWidget &log, const QString &text)
    {
        const QAbstractItemModel *model = log.model();
        const int message = model->columnCount() - 1;
        for (int r = model->rowCount() - 1; r >= 0; --r) {
            if (model->index(r, message).data().toString().contains(text))
                return model->index(r, message);
        }
        return {};
    }

    // Empty when the message of row is shown whole: wrapped within its
    // column, which ends inside the view, in a row as tall as its lines and
    // in view. Otherwise what is cut. By the font's metrics, not by pixels.
    static QString cutOfRow(LogWidget &log, const QModelIndex &row)
    {
        const QString text = row.data().toString();
        const QFontMetrics metrics(log.font());
        const int margin = log.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &log) + 1;
        const int width = log.columnWidth(row.column());
        const int right = log.header()->sectionViewportPosition(row.column()) + width;
        const QRect wrapped = metrics.boundingRect(QRect(0, 0, width - 2 * margin, 100000), Qt::TextWordWrap, text);
        const QRect cell = log.visualRect(row);
        if (right <= log.viewport()->width() && wrapped.width() <= width - 2 * margin
            && cell.height() >= wrapped.height() && log.viewport()->rect().contains(cell))
            return {};
        return QString("\"%1\": a row %2 px high for %3 px of text %4 px wide, its column ending at %5 of %6 px")
            .arg(text)
            .arg(cell.height())
            .arg(wrapped.height())
            .arg(wrapped.width())
            .arg(right)
            .arg(log.viewport()->width());
    }

    void clickToolButton(const QString &text)
    {
        for (QToolBar *bar : window->findChildren<QToolBar *>()) {
            for (QAction *action : bar->actions()) {
                if (action->text() == text) {
                    QTest::mouseClick(bar->widgetForAction(action), Qt::LeftButton);
                    return;
                }
            }
        }
        QFAIL(qPrintable("no tool button " + text));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        demoPath = dir.filePath("demo-star.tif");
        QVERIFY(writeStarTiff(demoPath, KalvorTest::demoStar()));
        qApp->installEventFilter(&firstViewPaint);
        window = showWindow();
        QVERIFY(window);
    }

    // The graphs' first render takes about a second under software OpenGL:
    // the view (with the picture a start names) is painted before it.
    void viewPaintsBeforeTheGraphsRender()
    {
        QTRY_VERIFY_WITH_TIMEOUT(firstViewPaint.seen, 60000);
        qApp->removeEventFilter(&firstViewPaint);
        QCOMPARE(graphs().size(), 3);
        QCOMPARE(firstViewPaint.graphsExposedBefore, 0);
        // And then they are rendered.
        for (Q3DSurface *graph : graphs())
            QTRY_VERIFY_WITH_TIMEOUT(graph->isExposed(), 60000);
    }

    void cleanupTestCase() { window.reset(); }

    // A camera frame larger than the view is shown whole at first sight.
    void firstPictureLiesInsideTheView()
    {
        window->resize(1280, 720);
        QTRY_COMPARE(window->size(), QSize(1280, 720));
        SyntheticStar large = KalvorTest::demoStar();
        large.width = 2000;
        large.height = 1500;
        large.centerX = 1000.3;
        large.centerY = 750.6;
        large.outerRadius = 700;
        const QString path = dir.filePath("large.tif");
        QVERIFY(writeStarTiff(path, large));
        QVERIFY(openImage(*window, path));
        MTFView *v = view(*window);
        waitForSteadyView(v);
        QGraphicsPixmapItem *picture = nullptr;
        for (QGraphicsItem *item : v->scene()->items()) {
            if (auto *candidate = dynamic_cast<QGraphicsPixmapItem *>(item))
                picture = candidate;
        }
        QVERIFY(picture);
        QCOMPARE(picture->pixmap().size(), QSize(2000, 1500));
        const QRect shown = v->mapFromScene(picture->sceneBoundingRect()).boundingRect();
        QVERIFY2(v->viewport()->rect().contains(shown),
                 qPrintable(QString("picture at %1,%2 %3 x %4 in a viewport of %5 x %6")
                                .arg(shown.x())
                                .arg(shown.y())
                                .arg(shown.width())
                                .arg(shown.height())
                                .arg(v->viewport()->width())
                                .arg(v->viewport()->height())));
        screenshot("sizes-1280x720-large.png");
    }

    // The Logs dock, shown as the user shows it, reads in lines: its message
    // column shows at least 60 characters and the dock a few lines, beside
    // the time and level columns.
    void logReadableAtSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void logReadableAtSize()
    {
        QFETCH(QSize, size);
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        auto *logs = window->findChild<QDockWidget *>("Logs");
        auto *logView = window->findChild<LogWidget *>();
        QVERIFY(logs && logView);
        const auto hide = showLogs(*logs);
        LogStream(Log::Info) << "A message of the log that a user reads during a batch of many minutes";
        QTRY_VERIFY(logs->isVisible() && logView->model()->rowCount() > 0);
        QApplication::processEvents();
        const int messageColumn = logView->model()->columnCount() - 1;
        const int shownWidth = logView->viewport()->width() - logView->header()->sectionViewportPosition(messageColumn);
        const QFontMetrics metrics(logView->font());
        QVERIFY2(shownWidth >= 60 * metrics.averageCharWidth(),
                 qPrintable(QString("%1 px of the message shown in a log %2 px wide, %3 px a character")
                                .arg(shownWidth)
                                .arg(logView->width())
                                .arg(metrics.averageCharWidth())));
        const int rowHeight = logView->sizeHintForRow(0);
        QVERIFY2(logView->viewport()->height() >= 3 * rowHeight,
                 qPrintable(QString("%1 px high, %2 px a line").arg(logView->viewport()->height()).arg(rowHeight)));
        screenshot(QStringLiteral("sizes-%1x%2-log.png").arg(size.width()).arg(size.height()));
    }

    // The smallest window, its log shown: rings that reach past a star's rim
    // are refused, and what to do is read whole: the log's row of the
    // refusal is wrapped at the dock's edge into as many lines as its words
    // take, and the status bar says how many rings to take, the number the
    // log gives. Checked by the fonts' metrics, not by drawn text.
    void adviceShownWhole()
    {
        window->resize(1280, 720);
        QTRY_COMPARE(window->size(), QSize(1280, 720));
        auto *logs = window->findChild<QDockWidget *>("Logs");
        auto *logView = window->findChild<LogWidget *>();
        QVERIFY(logs && logView);
        const auto hide = showLogs(*logs);
        KalvorTest::CameraChart chart;
        chart.sensor.width = 900;
        chart.sensor.height = 900;
        chart.print.radius = 130;
        chart.print.centerX = 450.3;
        chart.print.centerY = 449.6;
        chart.sensor.noise = 100;
        const QString path = dir.filePath("small-star.tif");
        QVERIFY(chart.write(chart.photograph(), path.toStdString()));
        QVERIFY(openImage(*window, path));
        view(*window)->roiSize = 400;
        clickAt(*window, QPointF(chart.print.centerX, chart.print.centerY), Qt::ControlModifier);
        QCOMPARE(window->analyzer().ringCount, 200);

        QStatusBar *bar = window->statusBar();
        const QString said = bar->currentMessage();
        const QRegularExpressionMatch advised =
            QRegularExpression("^The rings reach past the star's rim: take at most (\\d+) rings$").match(said);
        QVERIFY2(advised.hasMatch(), qPrintable(said));
        QVERIFY2(StatusMessageRoom::widthNeeded(*bar, said) <= bar->width(),
                 qPrintable(QString("\"%1\" in a bar %2 px wide").arg(said).arg(bar->width())));
        const QString advice = QString("Take at most %1 rings.").arg(advised.captured(1));

        QModelIndex row;
        QTRY_VERIFY((row = newestRowWith(*logView, advice)).isValid());
        logView->scrollTo(row);
        QString cut;
        QTRY_VERIFY2((cut = cutOfRow(*logView, row)).isEmpty(), qPrintable(cut));
        screenshot("sizes-1280x720-advice.png");
    }

    // A batch at the smallest window, its log shown, seen while it scans
    // its second image: "set fixed radius" asks for rings past the first
    // star's rim, and its scans repeat their warnings. They fold into rows
    // that count them, and the refusal's advice stands whole among the rows
    // around it. The screenshot shows the log as the user reads it then.
    void logDuringABatch()
    {
        window->resize(1280, 720);
        QTRY_COMPARE(window->size(), QSize(1280, 720));
        auto *logs = window->findChild<QDockWidget *>("Logs");
        auto *logView = window->findChild<LogWidget *>();
        QVERIFY(logs && logView);
        const auto hide = showLogs(*logs);
        QVERIFY(QDir(dir.path()).mkpath("batch"));
        KalvorTest::CameraChart chart;
        chart.sensor.width = 600;
        chart.sensor.height = 600;
        chart.print.radius = 130;
        chart.print.centerX = 300.3;
        chart.print.centerY = 299.6;
        chart.sensor.noise = 100;
        QVERIFY(chart.write(chart.photograph(), dir.filePath("batch/a-small.tif").toStdString()));
        // The second star lies farther right, where its scans are told apart.
        chart.sensor.width = 700;
        chart.print.centerX = 400.3;
        QVERIFY(chart.write(chart.photograph(), dir.filePath("batch/b-small.tif").toStdString()));
        const auto unfix = fixedRadius(250);

        // The second image's first scan waits on its pool thread until the
        // log has been looked at.
        std::atomic<bool> held{false};
        std::atomic<bool> open{false};
        CenterScanTask::setScanFunction([&](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
                                            const QPointF &centre, int roiHalf, bool moveToBest) {
            if (centre.x() > 350 && !held.exchange(true)) {
                QElapsedTimer guard;
                guard.start();
                while (!open && guard.elapsed() < 60000)
                    QThread::msleep(2);
            }
            return analyzer.scanAroundCenter(&reporter, centre, roiHalf, moveToBest);
        });
        const auto release = qScopeGuard([&open] {
            open = true;
            CenterScanTask::setScanFunction({});
        });
        RecordingSink log;
        QString cut = "the second image was never scanned";
        int rows = 0;
        int logged = 0;
        bool looked = false;
        QTimer meanwhile;
        connect(&meanwhile, &QTimer::timeout, this, [&] {
            if (!held || looked)
                return;
            looked = true;
            const QPersistentModelIndex advice = newestRowWith(*logView, "Take at most");
            if (advice.isValid()) {
                logView->scrollTo(advice);
                (void)QTest::qWaitFor([&] { return (cut = cutOfRow(*logView, advice)).isEmpty(); }, 5000);
            } else {
                cut = "no advice in the log";
            }
            rows = logView->model()->rowCount();
            logged = log.texts().size();
            screenshot("sizes-1280x720-batch-log.png");
            open = true;
        });
        meanwhile.start(10);
        KalvorTest::FileChooserStub chooser;
        const QStringList boxes = runBatchDialog(*window, [&](StackDialogWidget *dialog) {
            chooser.answerNext(dir.filePath("batch"));
            QTest::mouseClick(dialog->findChild<QToolButton *>("toolButton_imgfolder"), Qt::LeftButton);
            chooser.answerNext(dir.filePath("batch-protocol.txt"));
            QTest::mouseClick(dialog->findChild<QToolButton *>("toolButton_protocol"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton *>("pushButton_run"), Qt::LeftButton);
        });
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});
        QVERIFY2(cut.isEmpty(), qPrintable(cut));
        qInfo("%d messages in %d rows", logged, rows);
    }

    void demoStarAtSize_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1280x720") << QSize(1280, 720);
        QTest::newRow("1920x1080") << QSize(1920, 1080);
    }

    void demoStarAtSize()
    {
        QFETCH(QSize, size);
        const QString tag = QStringLiteral("sizes-%1x%2-").arg(size.width()).arg(size.height());
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
        QVERIFY(openImage(*window, demoPath));
        waitForSteadyView(view(*window));
        screenshot(tag + "opened.png");

        view(*window)->roiSize = 84;
        clickAt(*window, QPointF(450.3, 350.6), Qt::ControlModifier);
        QCOMPARE(window->analyzer().ringCount, 42);
        QVERIFY(ringsApart("after a Ctrl+click"));
        screenshot(tag + "measured.png");

        clickToolButton("&Plot SLE");
        screenshot(tag + "sle.png");
        clickToolButton("&Plot FFT");
        QVERIFY(ringsApart("in the FFT plot"));
        screenshot(tag + "fft.png");

        {
            KalvorTest::BoxAnswerer boxes;
            boxes.saveScreenshots(tag + "found");
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
            QTest::keyClick(window.get(), Qt::Key_A);
            QVERIFY2(!boxes.answered(), qPrintable(boxes.title() + ": " + boxes.last().text));
        }
        QCOMPARE_GT(window->analyzer().ringCount, 200);
        QVERIFY(ringsApart("after automatic star finding"));
        screenshot(tag + "found.png");

        SyntheticStar second = KalvorTest::demoStar();
        second.width = 640;
        second.height = 480;
        second.centerX = 320.4;
        second.centerY = 240.2;
        second.outerRadius = 200;
        const QString secondPath = dir.filePath("second.tif");
        QVERIFY(writeStarTiff(secondPath, second));
        QVERIFY(openImage(*window, secondPath));
        waitForSteadyView(view(*window));
        screenshot(tag + "second.png");
    }
};

KALVOR_TEST_MAIN(TestWindowSizes)
#include "tst_gl_windowsizes.moc"
