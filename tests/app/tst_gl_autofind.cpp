#include "WindowDriver.h"
#include "app/CenterScanTask.h"
#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MeasurementSession.h"
#include "app/ScanSignalWidget.h"
#include "app/SurfacePresenter.h"
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarScene.h"
#include "framework/core/ProgressReporter.h"
#include "framework/core/WorkThread.h"
#include "framework/widgets/ExtendedHistogramWidget.h"

#include "support/BoxAnswerer.h"
#include "support/CameraChart.h"
#include "support/NearTo.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Q3DSurface>
#include <QAbstractButton>
#include <QCheckBox>
#include <QCursor>
#include <QDockWidget>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStatusBar>
#include <QSurface3DSeries>
#include <QSurfaceDataProxy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QValue3DAxis>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// The star of the automatic finding: off the image's centre, at a point with
// fractions in both coordinates. The rendering places it there; that is the
// truth every centre below is checked against.
const QPointF starTruth(703.37, 552.81);
constexpr double starSigma = 1.5;
constexpr double starRim = 150;

// Writes a 16-bit RGB matrix as TIFF (OpenCV writes B, G, R).
bool writeRgbTiff(const QString &path, const cv::Mat &rgb)
{
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    return cv::imwrite(path.toStdString(), bgr);
}

int countContaining(const RecordingSink &sink, const QString &text)
{
    int count = 0;
    for (const QString &message : sink.texts())
        count += message.contains(text) ? 1 : 0;
    return count;
}

// The 3-D graph shown in the dock of that title: the graphs are windows of
// their own, found by where they lie.
Q3DSurface *surfaceIn(const QMainWindow &window, const QString &title)
{
    QWidget *container = nullptr;
    for (QDockWidget *dock : window.findChildren<QDockWidget *>()) {
        if (dock->windowTitle() == title)
            container = dock->widget();
    }
    if (!container)
        return nullptr;
    const QRect area(container->mapToGlobal(QPoint(0, 0)), container->size());
    for (QWindow *candidate : QGuiApplication::allWindows()) {
        auto *graph = qobject_cast<Q3DSurface *>(candidate);
        if (graph && graph->isVisible() && area.contains(graph->mapToGlobal(QPoint(1, 1))))
            return graph;
    }
    return nullptr;
}

// What the two centre surfaces show once their fills have arrived: per
// series its data array and first value, enough to tell whether a surface
// was filled again.
QVariantList centreSurfaces(const QMainWindow &window)
{
    QVariantList state;
    if (!WindowDriver::waitForFilledSurfaces(window))
        return {QStringLiteral("a surface fill never arrived")};
    for (const char *title : {"CenterPhase 2D", "CenterMTF 2D"}) {
        const Q3DSurface *graph = surfaceIn(window, title);
        if (!graph) {
            state << QStringLiteral("no graph in ") + title;
            continue;
        }
        for (QSurface3DSeries *series : graph->seriesList()) {
            const QSurfaceDataArray *array = series->dataProxy()->array();
            state << quintptr(array) << series->dataProxy()->rowCount();
            if (array && !array->isEmpty() && !array->first()->isEmpty())
                state << array->first()->first().y();
        }
    }
    return state;
}

} // namespace

class TestAutoFind : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir folder;

    MTFView *view() const { return window->findChild<MTFView *>(); }
    QSpinBox *box(const char *name) const { return window->findChild<QSpinBox *>(name); }

    bool open(const QString &path)
    {
        bool opened = false;
        return QMetaObject::invokeMethod(window.get(), "openSDI", Q_RETURN_ARG(bool, opened), Q_ARG(QString, path))
            && opened;
    }

    int findStar()
    {
        int result = -99;
        if (!QMetaObject::invokeMethod(window.get(), "findStarautomatically", Q_RETURN_ARG(int, result)))
            return -98;
        return result;
    }

    int scanCenter(bool automatic)
    {
        int result = -99;
        if (!QMetaObject::invokeMethod(window.get(), "getPSFandPhaseAroundCenter", Q_RETURN_ARG(int, result),
                                       Q_ARG(bool, automatic)))
            return -98;
        return result;
    }

    void pressKey(Qt::Key key) { QVERIFY(WindowDriver::pressKey(*window, key)); }

    QPoint viewportPoint(const QPointF &scenePoint) const { return view()->mapFromScene(scenePoint); }

    void ctrlClick(const QPointF &scenePoint, Qt::KeyboardModifiers modifiers = Qt::ControlModifier)
    {
        WindowDriver::clickAt(*window, scenePoint, modifiers);
    }

    // Sets the box as a user would and waits until its debounce has acted.
    void setBox(const char *name, int value) { QVERIFY(WindowDriver::setBox(*window, name, value)); }

    void openStar()
    {
        const StarScene::Scene scene = [] {
            StarScene::Scene s = StarScene::clean(1600, 1200, starTruth.x(), starTruth.y(), starRim);
            s.sigma = starSigma;
            return s;
        }();
        const QString path = folder.filePath("star.tif");
        if (!QFile::exists(path))
            QVERIFY(writeRgbTiff(path, scene.render()));
        QVERIFY(open(path));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        // The display's pointer out of every window: the scan dialogs that come
        // and go then give no window a pointer position, here or in another
        // test program on the same display.
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCursor::setPos(screen.bottomRight());
        window = WindowDriver::showWindow();
        QVERIFY(window);
    }

    void cleanup() { CenterScanTask::setScanFunction({}); }

    void cleanupTestCase() { window.reset(); }

    void keyAWithoutImage()
    {
        QCOMPARE(findStar(), -1);
        QCOMPARE(scanCenter(false), -1);
    }

    void imageWithoutStarMeasuresNothing()
    {
        // Grey with sensor noise: segments, but nothing star-like.
        cv::Mat noisy(600, 800, CV_16UC3, cv::Scalar::all(30000));
        cv::Mat noise(noisy.size(), CV_32FC3);
        cv::theRNG().state = 3;
        cv::randn(noise, 0, 300);
        cv::Mat values;
        noisy.convertTo(values, CV_32FC3);
        values += noise;
        values.convertTo(noisy, CV_16UC3);
        const QString path = folder.filePath("grey.tif");
        QVERIFY(writeRgbTiff(path, noisy));
        QVERIFY(open(path));

        RecordingSink sink;
        view()->roiSize = 120;
        KalvorTest::BoxAnswerer answerer;
        answerer.saveScreenshots(QStringLiteral("autofind-nostar"));
        QCOMPARE(findStar(), 0);
        QCOMPARE(countContaining(sink, "found 0 lines. No further processing."), 1);
        QVERIFY(!window->analyzer().data || window->analyzer().data->mtf10[1] <= 0);
        QCOMPARE(countContaining(sink, "Begin Protocol"), 0);
        // The user learns why (the engine's cause), where they look, with
        // what to do; the region stays as it was.
        const QString cause = SiemensStarAnalyzer::starSearchText(window->analyzer().starSearchStatus);
        QVERIFY(!cause.isEmpty());
        QCOMPARE(answerer.count(), 1);
        QCOMPARE(answerer.title(), QStringLiteral("Automatic star finding"));
        QVERIFY2(answerer.text().contains(cause), qPrintable(answerer.text()));
        QVERIFY(answerer.text().contains("Ctrl+click"));
        QVERIFY(window->statusBar()->currentMessage().contains(cause));
        QCOMPARE(view()->roiSize, 120);
    }

    // The status-bar message is not cut off by the read-outs beside it:
    // they step aside while it needs their room, and come back once a
    // measurement clears it.
    void statusMessageHasRoom_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("wide window") << 1600;
        QTest::newRow("narrow window") << 1000;
    }

    void statusMessageHasRoom()
    {
        QFETCH(int, width);
        const QSize before = window->size();
        const auto restore = qScopeGuard([&] { window->resize(before); });
        window->resize(width, before.height());
        QStatusBar *bar = window->statusBar();
        QList<QWidget *> readOuts;
        for (const char *name : {"positionLabel", "pixelValueLabel", "warningLabel", "clickLabel", "centerLabel"})
            readOuts << bar->findChild<QWidget *>(name);
        QVERIFY(!readOuts.contains(nullptr));
        // Nothing drawn over the message: every read-out still shown starts
        // where the message, from QStatusBar's 6-pixel margin, has ended.
        const auto messageUncovered = [&] {
            const int messageEnd = 6 + bar->fontMetrics().horizontalAdvance(bar->currentMessage());
            for (QWidget *readOut : readOuts) {
                if (readOut->isVisible() && readOut->x() < messageEnd)
                    return false;
            }
            return true;
        };

        KalvorTest::BoxAnswerer answerer;
        QVERIFY(open(folder.filePath("grey.tif")));
        QCOMPARE(findStar(), 0);
        QVERIFY(!bar->currentMessage().isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(messageUncovered(), 10000);
        QVERIFY(bar->grab().save(QCoreApplication::applicationDirPath()
                                 + QStringLiteral("/autofind-status-%1.png").arg(width)));

        // A measurement replaces the message about the search before: on
        // this grey, with the sentence that there is no star, uncovered as
        // well. In the wide window the read-outs are back beside it.
        ctrlClick(QPointF(400, 300));
        QCOMPARE(bar->currentMessage(), QString("No Siemens star at this point"));
        QTRY_VERIFY_WITH_TIMEOUT(messageUncovered(), 10000);
        if (width >= 1600) {
            for (QWidget *readOut : readOuts)
                QTRY_VERIFY_WITH_TIMEOUT(readOut->isVisible(), 10000);
        }
    }

    // Key A on a star whose final measurement gives no numbers ("set fixed
    // radius" asks for rings past its rim): the status bar says why and how
    // many rings to take, as for a Ctrl+click, and keeps saying it after key
    // A has ended.
    void keyASaysWhyNothingWasMeasured()
    {
        KalvorTest::CameraChart chart;
        chart.sensor.width = 600;
        chart.sensor.height = 600;
        chart.print.radius = 130;
        chart.print.centerX = 300.3;
        chart.print.centerY = 299.6;
        chart.sensor.noise = 100;
        const QString path = folder.filePath("small-star.tif");
        QVERIFY(chart.write(chart.photograph(), path.toStdString()));
        QVERIFY(open(path));
        const auto unfix = WindowDriver::fixedRadius(250);
        std::optional<MeasurementSession::Measurement> last;
        const QMetaObject::Connection announced =
            connect(&window->session(), &MeasurementSession::measured, this,
                    [&last](const MeasurementSession::Measurement &measurement) { last = measurement; });
        const auto disconnectLater = qScopeGuard([&] { disconnect(announced); });
        pressKey(Qt::Key_A);
        QTRY_VERIFY(last && last->wasSampled());
        QVERIFY2(!last->hasResults(), qPrintable(measureStatusSentence(last->status)));
        QVERIFY2(last->advisedRings > 0, qPrintable(measureStatusSentence(last->status)));
        const QString why = measureStatusSentence(last->status, last->advisedRings);
        QTRY_COMPARE(window->statusBar()->currentMessage(), why);
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/autofind-key-a-nothing.png"));
    }

    void keyAFindsAndMeasuresTheStar()
    {
        openStar();
        RecordingSink sink;
        int scans = 0;
        // The real scan, counted.
        CenterScanTask::setScanFunction(
            [&scans](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, const QPointF &c, int h, bool best) {
                ++scans;
                return analyzer.scanAroundCenter(&reporter, c, h, best);
            });
        auto *surfaces = window->findChild<SurfacePresenter *>();
        QVERIFY(surfaces);
        QSignalSpy shown(surfaces, &SurfacePresenter::surfaceShown);
        pressKey(Qt::Key_A);
        QCOMPARE(scans, 2);

        const SiemensStarAnalyzer &analyzer = window->analyzer();
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, starTruth, 0.25);
        KALVOR_COMPARE_NEAR(analyzer.center, starTruth, 0.25);
        // The region and the ring count follow the star radius it found.
        QCOMPARE_LE(std::abs(analyzer.starRadius - starRim), 8.0);
        QCOMPARE(view()->roiSize, int(analyzer.starRadius) * 2);
        QCOMPARE(box("ringCountBox")->value(), int(analyzer.starRadius));
        QCOMPARE(box("nbhBox")->value(), 1);
        QCOMPARE(box("subpxBox")->value(), 5);
        // Measured: the blur of the rendering gives the PSF sigma.
        QVERIFY(analyzer.data);
        for (int c = 0; c < 3; ++c)
            QCOMPARE_LE(std::abs(analyzer.data->psfGauss[c].psfSigma - starSigma), 0.1);
        QCOMPARE(countContaining(sink, "found "), 1);
        QCOMPARE(countContaining(sink, "filtered down to"), 1);
        // Automatic star finding measures silently.
        QCOMPARE(countContaining(sink, "Begin Protocol"), 0);

        // Each surface is drawn once, with the last results; the star's map
        // (twice the radius plus one cells a side) only as a dock can show it.
        QVERIFY(WindowDriver::waitForFilledSurfaces(*window));
        WorkThread::pool()->waitForDone();
        QCoreApplication::processEvents();
        QList<int> fills(SurfacePresenter::SurfaceCount, 0);
        for (const QList<QVariant> &arguments : shown)
            ++fills[arguments.at(0).value<SurfacePresenter::Surface>()];
        QCOMPARE(fills, QList<int>(SurfacePresenter::SurfaceCount, 1));
        const Q3DSurface *map = surfaceIn(*window, "MTF 2D");
        QVERIFY(map && !map->seriesList().isEmpty());
        QCOMPARE(analyzer.data->mtf2D.size(), 2 * analyzer.ringCount + 1);
        QCOMPARE_GT(analyzer.data->mtf2D.size(), SurfaceData::ShownSideLimit);
        QCOMPARE_LE(map->seriesList().first()->dataProxy()->rowCount(), SurfaceData::ShownSideLimit);

        QVERIFY(WindowDriver::waitForDrawnGraphs());
        QVERIFY(window->screen()
                    ->grabWindow(window->winId())
                    .save(QCoreApplication::applicationDirPath() + "/autofind-key-a-screen.png"));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/autofind-key-a.png"));
    }

    // After key A and key V, whole or cancelled in a scan, the signal plot
    // shows the ring the final measurement plots, and nothing the window
    // does with the result is refused. After a cancelled key A the log says
    // where the measurement that the screen shows was made.
    void plotsShowTheFinalMeasurement_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("cancel");
        QTest::newRow("key A") << int(Qt::Key_A) << false;
        QTest::newRow("key A cancelled") << int(Qt::Key_A) << true;
        QTest::newRow("key V") << int(Qt::Key_V) << false;
        QTest::newRow("key V cancelled") << int(Qt::Key_V) << true;
    }

    void plotsShowTheFinalMeasurement()
    {
        QFETCH(int, key);
        QFETCH(bool, cancel);
        openStar();
        if (key == Qt::Key_V)
            ctrlClick(starTruth);
        // The real scan; Cancel clicked in its dialog as it begins.
        CenterScanTask::setScanFunction(
            [cancel](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, const QPointF &c, int h, bool best) {
                if (cancel) {
                    QMetaObject::invokeMethod(
                        qApp,
                        [] {
                            if (QWidget *dialog = WindowDriver::progressWindow())
                                QTest::mouseClick(dialog->findChild<QAbstractButton *>("cancelButton"), Qt::LeftButton);
                        },
                        Qt::BlockingQueuedConnection);
                }
                return analyzer.scanAroundCenter(&reporter, c, h, best);
            });
        RecordingSink sink;
        pressKey(Qt::Key(key));
        QVERIFY(WindowDriver::waitForSettledControls(*window));

        const SiemensStarAnalyzer &analyzer = window->analyzer();
        const auto *signal = window->findChild<ScanSignalWidget *>();
        QVERIFY(signal->hasData);
        QVERIFY(!signal->sleMode);
        QCOMPARE_GE(analyzer.plotRing, 1);
        QCOMPARE(signal->ring, analyzer.plotRing);
        const QList<QList<double>> &green = signal->ringSignal(SiemensStarData::Green);
        QCOMPARE_GE(green.size(), signal->ring);
        QVERIFY(!green.at(signal->ring - 1).isEmpty());
        for (const QString &text : sink.texts())
            QVERIFY2(!text.contains("refused"), qPrintable(text));
        if (key == Qt::Key_A && cancel) {
            // The click label shows "x;y" of the measurement that stands.
            const QStringList shown = WindowDriver::statusLabel(*window, WindowDriver::ClickLabel)->text().split(';');
            QCOMPARE(shown.size(), 2);
            const QString where = QStringLiteral("measured at (%1, %2)").arg(shown[0], shown[1]);
            QCOMPARE(countContaining(sink, where + ", not a final, scan-confirmed result"), 1);
            QCOMPARE(countContaining(sink, "no final result"), 0);
        }
        if (key == Qt::Key_A && !cancel)
            QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/autofind-key-a-plots.png"));
    }

    // The user's scan (V) leaves the centre where it was and logs the
    // protocol; the automatic form moves it back to the star.
    void centreScanForms()
    {
        setBox("ringCountBox", 42);
        QCOMPARE(view()->roiSize, 84);
        setBox("nbhBox", 3);
        setBox("subpxBox", 3);
        // Two pixels off, beyond the tolerance at 42 rings: the rings go
        // around the centre the spoke edges pin down, where the scan starts.
        const QPointF off = starTruth + QPointF(2, 0);
        WindowDriver::clickAt(*window, off, Qt::ControlModifier);
        const QPointF clicked = window->analyzer().center;
        KALVOR_COMPARE_NEAR(clicked, starTruth, 0.3);

        RecordingSink sink;
        pressKey(Qt::Key_V);
        QCOMPARE(window->analyzer().center, clicked);
        QCOMPARE(countContaining(sink, "Begin Protocol"), 1);

        QVERIFY(surfaceIn(*window, "CenterPhase 2D"));
        QVERIFY(surfaceIn(*window, "CenterMTF 2D") != surfaceIn(*window, "CenterPhase 2D"));
        const QVariantList before = centreSurfaces(*window);
        QCOMPARE(scanCenter(true), 1);
        const double step = 1.0 / box("subpxBox")->value();
        KALVOR_COMPARE_NEAR(window->analyzer().center, starTruth, step);
        QVERIFY(centreSurfaces(*window) != before);
        QCOMPARE(countContaining(sink, "Begin Protocol"), 1);
    }

    void cancelLeavesTheSurfaces()
    {
        const QPointF center = window->analyzer().center;
        const QVariantList before = centreSurfaces(*window);
        const auto cancel = WindowDriver::whenProgressWindow("Center Scan", [](QDialog *scan) {
            QTest::mouseClick(scan->findChild<QAbstractButton *>("cancelButton"), Qt::LeftButton);
        });
        QCOMPARE(scanCenter(false), 2);
        QCOMPARE(window->analyzer().center, center);
        QCOMPARE(centreSurfaces(*window), before);
        QVERIFY(window->analyzer().data->mtf10[1] > 0);
    }

    void throwingScanIsReported()
    {
        const QPointF center = window->analyzer().center;
        const QVariantList before = centreSurfaces(*window);
        CenterScanTask::setScanFunction(
            [](SiemensStarAnalyzer &analyzer, ProgressReporter &, const QPointF &, int, bool) {
                analyzer.center += QPointF(5, 5);
                analyzer.data->scanPhase = {{1.0}};
                throw std::runtime_error("scan exploded");
                return CenterScanTask::ScanDone;
            });
        RecordingSink sink;
        KalvorTest::BoxAnswerer boxes;
        QCOMPARE(scanCenter(false), 0);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.title(), QStringLiteral("Center Scan"));
        const QString boxText = boxes.text();
        QCOMPARE(window->analyzer().center, center);
        QCOMPARE(centreSurfaces(*window), before);
        QVERIFY2(boxText.contains("scan exploded"), qPrintable(boxText));
        bool logged = false;
        for (const auto &[level, text] : sink.messages())
            logged = logged || (level == Log::Error && text.contains("scan exploded"));
        QVERIFY2(logged, qPrintable(sink.texts().join('\n')));
        // The results are those of the centre again, not of the scan's candidates.
        QVERIFY(window->analyzer().data->mtf10[1] > 0);
    }

    // A candidate without an MTF10 holds the -1 marker, which the CenterMTF
    // surface must not draw as a value: no point there, a value axis that
    // spans the values alone; without any value its graph shows empty axes.
    void centreSurfaceLeavesOutMissingValues_data()
    {
        QTest::addColumn<bool>("everyCandidate");
        QTest::newRow("every second candidate without MTF10") << false;
        QTest::newRow("no candidate with one") << true;
    }

    void centreSurfaceLeavesOutMissingValues()
    {
        QFETCH(bool, everyCandidate);
        QList<QList<double>> grid;
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, const QPointF &c, int h, bool best) {
                const int code = analyzer.scanAroundCenter(&reporter, c, h, best);
                for (qsizetype i = 0; i < analyzer.data->scanMTF10.size(); ++i) {
                    for (qsizetype j = 0; j < analyzer.data->scanMTF10[i].size(); ++j) {
                        if (everyCandidate || (i + j) % 2 == 1)
                            analyzer.data->scanMTF10[i][j] = -1;
                    }
                }
                grid = analyzer.data->scanMTF10;
                return code;
            });
        auto *surfaces = window->findChild<SurfacePresenter *>();
        QSignalSpy shown(surfaces, &SurfacePresenter::surfaceShown);
        QCOMPARE(scanCenter(false), 1);
        QTRY_VERIFY(
            std::count(shown.cbegin(), shown.cend(), QVariantList{QVariant::fromValue(SurfacePresenter::CenterMTF)})
            == 1);
        const Q3DSurface *graph = surfaces->graph(SurfacePresenter::CenterMTF);
        if (everyCandidate) {
            QVERIFY(graph->seriesList().isEmpty());
            return;
        }
        QCOMPARE(graph->seriesList().size(), 1);
        const QSurfaceDataProxy *proxy = graph->seriesList().first()->dataProxy();
        QCOMPARE(proxy->rowCount(), grid.size());
        double lowest = 1e9;
        for (int i = 0; i < proxy->rowCount(); ++i) {
            for (int j = 0; j < proxy->columnCount(); ++j) {
                const float y = proxy->itemAt(i, j)->position().y();
                const double value = grid[i][j];
                if (value < 0) {
                    QVERIFY2(std::isnan(y), qPrintable(QString("%1 at %2, %3").arg(y).arg(i).arg(j)));
                } else {
                    QCOMPARE(y, float(value));
                    lowest = std::min(lowest, value);
                }
            }
        }
        QCOMPARE_GT(lowest, 0.0);
        QCOMPARE_GE(graph->axisY()->min(), 0.0f);
    }

    // Debounced handlers wait while the scan owns the analyzer, then act once.
    void controlsWaitForTheScan()
    {
        std::atomic<bool> go{false};
        std::atomic<bool> untouched{false};
        CenterScanTask::setScanFunction(
            [&](SiemensStarAnalyzer &analyzer, ProgressReporter &, const QPointF &, int, bool) {
                const int rings = analyzer.ringCount;
                const QPointF center = analyzer.center;
                analyzer.plotRingFirst = -5;
                go.wait(false);
                untouched = analyzer.ringCount == rings && analyzer.center == center && analyzer.plotRingFirst == -5;
                return CenterScanTask::ScanDone;
            });
        const QSize size = window->size();
        // The picture the view shows: a histogram refresh replaces it.
        const auto picture = [this] {
            for (QGraphicsItem *item : view()->scene()->items()) {
                if (auto *pixmapItem = dynamic_cast<QGraphicsPixmapItem *>(item))
                    return pixmapItem->pixmap().cacheKey();
            }
            return qint64(-1);
        };
        const qint64 pictureBefore = picture();
        bool pictureHeld = false;
        bool settledDuringScan = false;
        const auto meanwhile = WindowDriver::whenProgressWindow("Center Scan", [&](QDialog *) {
            box("ringCountBox")->setValue(30);
            window->resize(size - QSize(40, 30));
            // Releasing a histogram handle (here at half the range)
            // refreshes at once, except during a scan.
            auto *histogram = window->findChild<ExtendedHistogramWidget *>();
            QVERIFY(histogram);
            histogram->setSettings(HistogramSettings(0, 32767.5, 1));
            window->setUserIsChangingHistogram(false);
            pictureHeld = picture() == pictureBefore;
            // The ring box's debounce acts while the scan still holds the engine.
            settledDuringScan = WindowDriver::waitForSettledControls(*window);
            go = true;
            go.notify_all();
        });
        RecordingSink sink;
        QCOMPARE(scanCenter(false), 1);
        QVERIFY(settledDuringScan);
        QVERIFY(untouched);
        QVERIFY(pictureHeld);
        // The refresh held back by the scan, made on the pool after it.
        QVERIFY(WindowDriver::waitForSettledPicture(*window));
        QVERIFY(picture() != pictureBefore);
        // After the scan: its own measurement, then the held ring count once.
        QCOMPARE(countContaining(sink, "Begin Protocol"), 2);
        QCOMPARE(window->analyzer().ringCount, 30);
        QCOMPARE(view()->roiSize, 60);
        QVERIFY(WindowDriver::waitForSettledControls(*window));
        QCOMPARE(countContaining(sink, "Begin Protocol"), 2);
        window->resize(size);
    }

    void circleSlantedEdge()
    {
        // A fresh image: the circle belongs to it.
        openStar();
        RecordingSink sink;
        const QList<QGraphicsItem *> itemsBefore = view()->scene()->items();
        ctrlClick(starTruth, Qt::AltModifier);
        // The outer circle: a larger region by Ctrl+wheel.
        for (int i = 0; i < 10; ++i) {
            QWheelEvent wheel(viewportPoint(starTruth), view()->viewport()->mapToGlobal(viewportPoint(starTruth)),
                              QPoint(), QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(view()->viewport(), &wheel);
        }
        ctrlClick(starTruth, Qt::AltModifier);

        int circles = 0;
        int dashedLines = 0;
        for (QGraphicsItem *item : view()->scene()->items()) {
            if (auto *ellipse = dynamic_cast<QGraphicsEllipseItem *>(item))
                circles += ellipse->pen().width() == 3 ? 1 : 0;
            if (auto *line = dynamic_cast<QGraphicsLineItem *>(item))
                dashedLines += line->pen().style() == Qt::DashLine ? 1 : 0;
        }
        QCOMPARE(circles, 3);      // inner, outer and the edge circle
        QCOMPARE(dashedLines, 10); // cSLE max 10 degrees in steps of 1
        const auto *signal = window->findChild<ScanSignalWidget *>();
        QVERIFY(signal->hasData);
        QVERIFY(signal->sleMode);
        QVERIFY(!signal->esf.isEmpty());
        QVERIFY(!signal->lsf.isEmpty());
        const auto *graph = window->findChild<GraphWidget *>();
        QVERIFY(graph->sleMode);
        QCOMPARE(countContaining(sink, "cSLE max ROI radius:"), 1);
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/autofind-circle-sle.png"));
    }

    // "set fixed radius" with a radius that gives no region, or a region that
    // leaves the image: refused with a message, nothing measured around the
    // (0, 0) a failed refinement leaves.
    void fixedRadiusRefusals_data()
    {
        QTest::addColumn<int>("radius");
        QTest::addColumn<QString>("message");
        QTest::newRow("no radius") << -1 << "gives no region of interest";
        QTest::newRow("region leaves the image") << 999 << "leaves the image";
    }

    void fixedRadiusRefusals()
    {
        QFETCH(int, radius);
        QFETCH(QString, message);
        QWidget *dialog = WindowDriver::batchDialog();
        QVERIFY2(dialog, "the window built no batch dialog");
        auto *fixed = dialog->findChild<QCheckBox *>("checkBox_fixradius");
        auto *value = dialog->findChild<QSpinBox *>("spinBox_fixrad");
        QVERIFY(fixed && value);
        const int minimum = value->minimum();
        const int previous = value->value();
        // The box refuses a radius below its minimum; a batch's value need not come from it.
        value->setMinimum(std::min(minimum, radius));
        fixed->click();
        value->setValue(radius);
        const auto restore = qScopeGuard([&] {
            fixed->click();
            value->setValue(previous);
            value->setMinimum(minimum);
        });

        openStar();
        RecordingSink sink;
        KalvorTest::BoxAnswerer answerer;
        answerer.saveScreenshots(QStringLiteral("autofind-fixed"));
        QCOMPARE(findStar(), 0);
        QCOMPARE(answerer.count(), 1);
        QVERIFY2(answerer.text().contains(message), qPrintable(answerer.text()));
        bool refused = false;
        for (const auto &[level, text] : sink.messages())
            refused = refused || (level == Log::Error && text.contains(message));
        QVERIFY2(refused, qPrintable(sink.texts().join('\n')));
        QVERIFY(window->analyzer().data->mtf10[1] <= 0);
        QCOMPARE(countContaining(sink, "Begin Protocol"), 0);
    }
};

KALVOR_TEST_MAIN(TestAutoFind)
#include "tst_gl_autofind.moc"
