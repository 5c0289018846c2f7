#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/ScanSignalWidget.h"
#include "app/SurfacePresenter.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/WorkThread.h"

#include "WindowDriver.h"
#include "support/NearTo.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Q3DSurface>
#include <QDir>
#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsScene>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QSurface3DSeries>
#include <QSurfaceDataProxy>
#include <QTemporaryDir>
#include <QThreadPool>

#include <cmath>
#include <numbers>

using namespace KalvorTest;

namespace {

constexpr int ImageSize = 400;
const QPointF starCenter(200.3, 199.7);
constexpr int Cycles = 36;

bool penIs(const QPen &pen, const QColor &color, int width)
{
    return pen.color() == color && pen.width() == width;
}

// A measurement of the same image at the same point, run on the engine
// directly in the order the main window drives it.
struct ReferenceMeasurement
{
    SiemensStarAnalyzer analyzer;

    void run(const QuorImage &image, const QPointF &point, int ringCount)
    {
        analyzer.initData();
        analyzer.setImage(image);
        MeasureOptions options;
        options.ringCount = ringCount;
        options.roiHalf = ringCount;
        options.neighbourhood = 1;
        options.subpx = 5;
        options.sleRings = 5;
        analyzer.measureAt(point, options);
    }
};

} // namespace

// The overlays, plots and surfaces after measurements driven as a user does:
// Ctrl+click on a synthetic star, keys for the plots.
class TestGlViews : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    std::unique_ptr<MainWindow> window;
    MTFView *view = nullptr;
    GraphWidget *graph = nullptr;
    ScanSignalWidget *signal = nullptr;

    QString artifact(const QString &name) const { return QDir::current().absoluteFilePath(name); }

    template<typename Item>
    QList<Item *> sceneItems() const
    {
        QList<Item *> found;
        for (QGraphicsItem *item : view->scene()->items()) {
            if (auto *typed = qgraphicsitem_cast<Item *>(item))
                found.append(typed);
        }
        return found;
    }

    QList<QGraphicsLineItem *> linesIn(const QColor &color, int width) const
    {
        QList<QGraphicsLineItem *> found;
        for (QGraphicsLineItem *line : sceneItems<QGraphicsLineItem>()) {
            if (penIs(line->pen(), color, width))
                found.append(line);
        }
        return found;
    }

    // The 3-D graphs of the window that show a filled series, once the last
    // fills have arrived.
    QList<Q3DSurface *> filledSurfaces() const
    {
        QList<Q3DSurface *> found;
        if (!WindowDriver::waitForFilledSurfaces(*window))
            return found;
        for (QWindow *w : QGuiApplication::allWindows()) {
            auto *graph = qobject_cast<Q3DSurface *>(w);
            if (graph && !graph->seriesList().isEmpty())
                found.append(graph);
        }
        return found;
    }

    void ctrlClick(const QPointF &scenePoint) { WindowDriver::clickAt(*window, scenePoint, Qt::ControlModifier); }

    // Keys reach the window-wide shortcut actions only while the window is active.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        if (!window->isActiveWindow()) {
            window->activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(window.get()));
        }
        QTest::keyClick(window.get(), Qt::Key(key), modifiers);
        QApplication::processEvents();
    }

    // The window's screen, 3-D docks included (a widget grab leaves them empty).
    void screenshot(const QString &name)
    {
        QVERIFY(WindowDriver::waitForDrawnGraphs());
        window->screen()->grabWindow(window->winId()).save(artifact(name));
    }

    const SiemensStarAnalyzer &engine() const { return window->analyzer(); }

    // The rings drawn (the visible ones) stand on the screen at least 5
    // pixels apart, the outermost among them, so that they never merge into
    // a disk; zoomed in far enough, every ring is drawn.
    void checkDrawnRingsApart()
    {
        QList<double> radii;
        for (QGraphicsEllipseItem *ring : sceneItems<QGraphicsEllipseItem>()) {
            if (ring->isVisible() && penIs(ring->pen(), QColor(0, 230, 230, 175), 0))
                radii << ring->rect().width() / 2 * view->transform().m11();
        }
        std::sort(radii.begin(), radii.end());
        QVERIFY(radii.size() >= 3);
        for (qsizetype i = 1; i < radii.size(); ++i)
            QCOMPARE_GE(radii[i] - radii[i - 1], 5.0 - 1e-9);

        const double scale = view->scale();
        view->setScale(8);
        int hidden = 0;
        for (QGraphicsEllipseItem *ring : sceneItems<QGraphicsEllipseItem>())
            hidden += ring->isVisible() ? 0 : 1;
        QCOMPARE(hidden, 0);
        view->setScale(scale);
    }

    QLabel *statusLabel(WindowDriver::Label label) const { return WindowDriver::statusLabel(*window, label); }

private Q_SLOTS:
    void initTestCase()
    {
        SyntheticStar star;
        star.width = ImageSize;
        star.height = ImageSize;
        star.centerX = starCenter.x();
        star.centerY = starCenter.y();
        star.cycles = Cycles;
        star.sigma = {1.5, 1.75, 2.0};
        cv::Mat bgr;
        cv::cvtColor(star.render(), bgr, cv::COLOR_RGB2BGR);
        const QString path = folder.filePath("star.tif");
        QVERIFY(cv::imwrite(path.toStdString(), bgr));

        window = WindowDriver::showWindow();
        QVERIFY(window);
        QVERIFY(WindowDriver::openImage(*window, path));
        view = dynamic_cast<MTFView *>(window->centralWidget());
        graph = window->findChild<GraphWidget *>();
        signal = window->findChild<ScanSignalWidget *>();
        QVERIFY(view && graph && signal);
        view->roiSize = 84;
    }

    void cleanupTestCase() { window.reset(); }

    void ctrlClickDrawsRingsPlotsAndSurface()
    {
        RecordingSink sink;
        ctrlClick(starCenter);
        QCOMPARE(engine().ringCount, 42);
        const QPointF center = engine().center;
        QVERIFY2(nearTo(center, starCenter, 1.0), qPrintable(nearToMessage("centre", center, starCenter, 1.0)));

        // Rings: 42 circles, the shown (outermost) ring highlighted.
        const QList<QGraphicsEllipseItem *> rings = sceneItems<QGraphicsEllipseItem>();
        QCOMPARE(rings.size(), 42);
        QList<QGraphicsEllipseItem *> highlighted;
        for (QGraphicsEllipseItem *ring : rings) {
            if (penIs(ring->pen(), QColor(230, 230, 0, 225), 2))
                highlighted.append(ring);
            else
                QVERIFY(penIs(ring->pen(), QColor(0, 230, 230, 175), 0));
        }
        QCOMPARE(highlighted.size(), 1);
        QCOMPARE(highlighted.first()->rect().width(), 84.0);
        QVERIFY(nearTo(highlighted.first()->rect().center(), center, 1e-9));
        QVERIFY(highlighted.first()->isVisible());
        checkDrawnRingsApart();
        // The centre cross.
        const QList<QGraphicsLineItem *> cross = linesIn(QColor(0, 255, 255), 0);
        QCOMPARE(cross.size(), 2);
        QPointF crossing;
        QCOMPARE(cross[0]->line().intersects(cross[1]->line(), &crossing), QLineF::BoundedIntersection);
        QVERIFY(nearTo(crossing, center, 1e-9));

        // The plots hold the engine's results for ring 42, which an own run of
        // the engine on the same image reproduces.
        ReferenceMeasurement reference;
        reference.run(engine().getImage(), center, 42);
        QVERIFY(graph->hasData && graph->mtfMode && !graph->fftMode && !graph->sleMode);
        QCOMPARE(graph->plottedRing, 42.0);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(graph->ringFrequency[c], reference.analyzer.data->ringFrequency[c]);
            QCOMPARE(graph->mtf10Texts[c], QString::number(reference.analyzer.data->mtf10[c], 'f', 3));
        }
        // The marked frequency of ring 42: N / (pi r) lines per pixel.
        const double marked = graph->ringFrequency[0].last();
        QCOMPARE_LT(std::abs(marked - Cycles / (std::numbers::pi * 42)), 1e-3);
        QVERIFY(signal->hasData && !signal->sleMode);
        QCOMPARE(signal->ring, 42);
        QCOMPARE(signal->ringSignal(1),
                 engine().data->ringSignals[SiemensStarData::signalList(SiemensStarData::Bilinear, 1)]);
        QCOMPARE(signal->baseMaxima.size(), Cycles);

        // The MTF 2D surface: 85 x 85 points, the map read transposed.
        const QList<Q3DSurface *> surfaces = filledSurfaces();
        QCOMPARE(surfaces.size(), 1);
        const QSurfaceDataProxy *proxy = surfaces.first()->seriesList().first()->dataProxy();
        QCOMPARE(proxy->rowCount(), 85);
        QCOMPARE(proxy->columnCount(), 85);
        const QList<QList<double>> &map = reference.analyzer.data->mtf2D;
        for (int i : {0, 20, 42, 77}) {
            for (int j : {5, 42, 80})
                QCOMPARE(proxy->itemAt(i, j)->y(), float(map[j][i]));
        }
        QCOMPARE(surfaces.first()->seriesList().first()->drawMode(), QSurface3DSeries::DrawSurface);

        bool protocol = false;
        for (const auto &message : sink.messages())
            protocol = protocol || message.second.contains("Begin Protocol");
        QVERIFY(protocol);
        screenshot("views_window_mtf.png");
        graph->grab().save(artifact("views_graph_mtf.png"));
        signal->grab().save(artifact("views_signal_mtf.png"));
    }

    void shiftArrowsStepTheRing()
    {
        press(Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(graph->plottedRing, 41.0);
        QCOMPARE(signal->ring, 41);
        int shown = 0;
        for (QGraphicsEllipseItem *ring : sceneItems<QGraphicsEllipseItem>()) {
            if (penIs(ring->pen(), QColor(230, 230, 0, 225), 2)) {
                ++shown;
                QCOMPARE(ring->rect().width(), 82.0);
                QVERIFY(ring->isVisible());
            }
        }
        QCOMPARE(shown, 1);
        press(Qt::Key_Right, Qt::ShiftModifier);
        press(Qt::Key_Right, Qt::ShiftModifier);
        QCOMPARE(graph->plottedRing, 42.0);
    }

    void fftPlot()
    {
        window->plotFFT(MainWindow::Same);
        QVERIFY(graph->fftMode && !graph->mtfMode);
        QCOMPARE(graph->spectrumPeakBin, engine().data->spectrumPeakBin);
        QVERIFY(graph->cycles);
        QCOMPARE_LT(std::abs(*graph->cycles - Cycles), 0.5);
        const QList<QGraphicsEllipseItem *> rings = sceneItems<QGraphicsEllipseItem>();
        QCOMPARE(rings.size(), 42);
        int thin = 0;
        for (QGraphicsEllipseItem *ring : rings)
            thin += penIs(ring->pen(), QColor(0, 230, 230, 175), 0) ? 1 : 0;
        QCOMPARE(thin, 41);
        graph->grab().save(artifact("views_graph_fft.png"));
    }

    void slantedEdgePlot()
    {
        window->plotSLE(MainWindow::Same);
        QVERIFY(graph->sleMode && signal->sleMode);
        QCOMPARE(signal->esf.size(), 500);
        const QList<QGraphicsLineItem *> edge = linesIn(QColor(255, 0, 255, 225), 3);
        QCOMPARE(edge.size(), 2);
        QCOMPARE(edge[0]->pen().style(), Qt::DashLine);
        // The sampling line lies on the ring of radius (42 - 5 + 1) around the centre.
        const QPointF c = engine().center;
        for (const QLineF &line : {edge[0]->line(), edge[1]->line()}) {
            if (nearTo(line.p1(), c, 1e-6) || nearTo(line.p2(), c, 1e-6))
                continue;
            QCOMPARE_LT(std::abs(QLineF(c, line.p1()).length() - 38), 1e-3);
            QCOMPARE_LT(std::abs(QLineF(c, line.p2()).length() - 38), 1e-3);
        }
        const double firstMaximum = engine().sleAngle1;
        press(Qt::Key_Up, Qt::ShiftModifier);
        press(Qt::Key_Up, Qt::ShiftModifier);
        const QList<double> &maxima = engine().data->baseMaxima;
        QVERIFY(engine().sleAngle1 != firstMaximum);
        QVERIFY(maxima.contains(engine().sleAngle1));
        QVERIFY(engine().data->baseMinima.contains(engine().sleAngle2));
        signal->grab().save(artifact("views_signal_sle.png"));
        graph->grab().save(artifact("views_graph_sle.png"));
        screenshot("views_window_sle.png");
        window->plotMTF(MainWindow::Same);
    }

    void wireframeKeys()
    {
        QSurface3DSeries *series = filledSurfaces().first()->seriesList().first();
        press(Qt::Key_E);
        QCOMPARE(series->drawMode(), QSurface3DSeries::DrawSurfaceAndWireframe);
        press(Qt::Key_E);
        QCOMPARE(series->drawMode(), QSurface3DSeries::DrawSurface);
        // W switches the two centre surfaces, which no scan has filled yet.
        press(Qt::Key_W);
        QCOMPARE(series->drawMode(), QSurface3DSeries::DrawSurface);
        QCOMPARE(filledSurfaces().size(), 1);
        press(Qt::Key_W);
    }

    // O draws the spoke edges of the centre refinement; they run through the
    // star's true centre: each within 3 degrees of its direction, and on
    // average within half a pixel (a wrong region origin would move them all).
    void centreRefinementLines()
    {
        press(Qt::Key_O);
        const QList<QGraphicsLineItem *> lines = linesIn(QColor(255, 255, 0), 0);
        QVERIFY(lines.size() > 2);
        int edges = 0;
        double sum = 0;
        for (QGraphicsLineItem *item : lines) {
            const QLineF line = item->line();
            if (line.length() < 5)
                continue; // the cross at the refined centre
            const QPointF d = line.p2() - line.p1();
            const QPointF v = starCenter - line.p1();
            const double distance = std::abs(d.x() * v.y() - d.y() * v.x()) / line.length();
            const double reach = QLineF(starCenter, line.center()).length();
            QCOMPARE_LT(distance, std::sin(3 * std::numbers::pi / 180) * reach);
            sum += distance;
            ++edges;
        }
        QVERIFY(edges >= 2);
        QCOMPARE_LT(sum / edges, 0.5);
        screenshot("views_window_centrelines.png");
    }

    void scanGridAndClearing()
    {
        const qsizetype before = view->scene()->items().size();
        press(Qt::Key_N);
        // nbh 1, subpx 5: 121 candidate crosses and the centre cross.
        QCOMPARE(linesIn(QColor(255, 0, 255), 0).size(), 242);
        QCOMPARE(view->scene()->items().size(), before + 244);
        screenshot("views_window_scangrid.png");
        press(Qt::Key_Q);
        QCOMPARE(sceneItems<QGraphicsLineItem>().size(), 0);
        QCOMPARE(sceneItems<QGraphicsEllipseItem>().size(), 0);
    }

    void gridLines()
    {
        press(Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
        QList<double> xs;
        QList<double> ys;
        for (QGraphicsLineItem *item : sceneItems<QGraphicsLineItem>()) {
            QVERIFY(penIs(item->pen(), Qt::white, 5));
            if (item->line().dx() == 0)
                xs.append(item->line().x1());
            else
                ys.append(item->line().y1());
        }
        std::sort(xs.begin(), xs.end());
        std::sort(ys.begin(), ys.end());
        QCOMPARE(xs, (QList<double>{66, 132, 198, 264, 330}));
        QCOMPARE(ys, (QList<double>{100, 200, 300}));
        press(Qt::Key_Q);
    }

    // Fewer than four external markers give no centre and no lines; four
    // give both.
    void externalMarkerCentre()
    {
        RecordingSink sink;
        press(Qt::Key_M);
        QCOMPARE(linesIn(QColor(255, 0, 255), 0).size(), 0);
        QVERIFY(!sink.messages().isEmpty());
        QVERIFY(sink.messages().last().second.contains("four external markers"));

        const QList<QPointF> markers{{100, 100}, {300, 100}, {300, 300}, {100, 300}};
        for (const QPointF &marker : markers)
            WindowDriver::clickAt(*window, marker, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(engine().data->externalMarkers[3].x() > 0);
        press(Qt::Key_Q);
        press(Qt::Key_M);
        // Five crosses: the centre, then the four markers.
        QCOMPARE(linesIn(QColor(255, 0, 255), 0).size(), 10);
        press(Qt::Key_L);
        press(Qt::Key_M);
        QCOMPARE(linesIn(QColor(255, 0, 255), 0).size(), 10 + 10 + 2);
        bool diagonal = false;
        const QPointF first = engine().data->externalMarkers[0];
        const QPointF third = engine().data->externalMarkers[2];
        for (QGraphicsLineItem *item : linesIn(QColor(255, 0, 255), 0))
            diagonal = diagonal || item->line() == QLineF(first, third);
        QVERIFY(diagonal);
        screenshot("views_window_markers.png");
        press(Qt::Key_L);
        press(Qt::Key_Q);
    }

    // What a widget's area shows on the screen (a grab would paint it anew).
    QImage onScreen(QWidget *widget) const
    {
        const QPoint at = widget->mapTo(window.get(), QPoint(0, 0));
        return window->screen()
            ->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Pixels of the image other than the plot's empty background.
    static int drawnPixels(const QImage &image, QRgb background)
    {
        int count = 0;
        for (int y = 1; y < image.height() - 1; ++y) {
            for (int x = 1; x < image.width() - 1; ++x)
                count += (image.pixel(x, y) & 0xffffff) != (background & 0xffffff) ? 1 : 0;
        }
        return count;
    }

    // A map larger than a dock can show reaches its graph decimated: every
    // point the map's own value at its place, the peak, the range and the
    // axes as on the full map, which the engine keeps for the numbers.
    void largeMapIsShownDecimated()
    {
        view->roiSize = 300;
        const auto restore = qScopeGuard([this] { view->roiSize = 84; });
        ctrlClick(starCenter);
        QCOMPARE(engine().ringCount, 150);
        ReferenceMeasurement reference;
        reference.run(engine().getImage(), engine().center, 150);
        const QList<QList<double>> &map = reference.analyzer.data->mtf2D;
        QCOMPARE(map.size(), 301);
        QCOMPARE(engine().data->mtf2D, map);

        const QList<Q3DSurface *> surfaces = filledSurfaces();
        QCOMPARE(surfaces.size(), 1);
        const QSurfaceDataProxy *proxy = surfaces.first()->seriesList().first()->dataProxy();
        QCOMPARE_LE(proxy->rowCount(), SurfaceData::ShownSideLimit);
        QCOMPARE_LE(proxy->columnCount(), SurfaceData::ShownSideLimit);
        QCOMPARE_GE(proxy->rowCount(), 200);
        double mapHighest = -1e9;
        double mapLowest = 1e9;
        for (const QList<double> &row : map) {
            for (const double value : row) {
                mapHighest = std::max(mapHighest, value);
                mapLowest = std::min(mapLowest, value);
            }
        }
        float highest = -1e9f;
        float lowest = 1e9f;
        for (int i = 0; i < proxy->rowCount(); ++i) {
            for (int j = 0; j < proxy->columnCount(); ++j) {
                const QVector3D p = proxy->itemAt(i, j)->position();
                // Transposed: the point at (x, z) is the map's row x, column z.
                QCOMPARE(p.y(), float(map[int(p.x())][int(p.z())]));
                highest = std::max(highest, p.y());
                lowest = std::min(lowest, p.y());
            }
        }
        QCOMPARE(highest, float(mapHighest));
        QCOMPARE(lowest, float(mapLowest));
        QCOMPARE(proxy->itemAt(0, 0)->position(), QVector3D(0, float(map[0][0]), 0));
        const QVector3D last = proxy->itemAt(proxy->rowCount() - 1, proxy->columnCount() - 1)->position();
        QCOMPARE(last.x(), 300.0f);
        QCOMPARE(last.z(), 300.0f);
        screenshot("views_window_150_rings.png");
    }

    // A fill that a new image overtakes never reaches the graph.
    void fillOvertakenByClearingIsDropped()
    {
        ctrlClick(starCenter);
        QCOMPARE(filledSurfaces().size(), 1);
        auto *surfaces = window->findChild<SurfacePresenter *>();
        QVERIFY(surfaces);
        QSignalSpy shown(surfaces, &SurfacePresenter::surfaceShown);
        surfaces->fill(SurfacePresenter::MTF2D);
        QVERIFY(surfaces->isFilling(SurfacePresenter::MTF2D));
        surfaces->clearAll();
        // Every reduction done and its result delivered.
        WorkThread::pool()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 0);
        QCOMPARE(filledSurfaces().size(), 0);

        // Two fills in a row: the graph takes the last one, once.
        surfaces->fill(SurfacePresenter::MTF2D);
        surfaces->fill(SurfacePresenter::MTF2D);
        QTRY_COMPARE(shown.count(), 1);
        WorkThread::pool()->waitForDone();
        QCoreApplication::processEvents();
        QCOMPARE(shown.count(), 1);
        QCOMPARE(filledSurfaces().size(), 1);
    }

    // The results of the previous image must not pass for the new one's: the
    // plots show their empty frames, the surfaces their empty axes and the
    // read-outs nothing, until the new image is measured.
    void anotherImageStartsEmpty()
    {
        ctrlClick(starCenter);
        QVERIFY(graph->hasData);
        QTRY_VERIFY(drawnPixels(onScreen(graph), qRgb(255, 255, 255)) > 1000);
        QTRY_VERIFY(drawnPixels(onScreen(signal), qRgb(250, 250, 250)) > 1000);
        QVERIFY(!filledSurfaces().isEmpty());
        QVERIFY(!statusLabel(WindowDriver::ClickLabel)->text().isEmpty());

        SyntheticStar other;
        other.width = 300;
        other.height = 260;
        other.centerX = 150.4;
        other.centerY = 130.2;
        other.sigma = {1.0, 1.0, 1.0};
        const QString path = folder.filePath("other.tif");
        QVERIFY(WindowDriver::writeStarTiff(path, other));
        QVERIFY(WindowDriver::openImage(*window, path));

        QTRY_COMPARE(drawnPixels(onScreen(graph), qRgb(255, 255, 255)), 0);
        QTRY_COMPARE(drawnPixels(onScreen(signal), qRgb(250, 250, 250)), 0);
        QCOMPARE(filledSurfaces().size(), 0);
        for (const WindowDriver::Label label :
             {WindowDriver::PositionLabel, WindowDriver::PixelValueLabel, WindowDriver::WarningLabel,
              WindowDriver::ClickLabel, WindowDriver::CenterLabel})
            QVERIFY2(statusLabel(label)->text().isEmpty(), qPrintable(statusLabel(label)->text()));
        screenshot("views_window_another_image.png");

        // Measured, it shows its own results.
        ctrlClick(QPointF(150.4, 130.2));
        QTRY_VERIFY(drawnPixels(onScreen(graph), qRgb(255, 255, 255)) > 1000);
        QCOMPARE(filledSurfaces().size(), 1);
        QVERIFY(!statusLabel(WindowDriver::CenterLabel)->text().isEmpty());
    }

    // A click without a star leaves neither the last star's map standing as
    // its own, nor draws the zeros it measured there: the MTF 2D graph shows
    // its empty axes until a star is measured again.
    void noStarEmptiesTheMap()
    {
        SyntheticStar corner;
        corner.width = 300;
        corner.height = 260;
        corner.centerX = 60.3;
        corner.centerY = 60.6;
        corner.outerRadius = 50;
        const QString path = folder.filePath("corner.tif");
        QVERIFY(WindowDriver::writeStarTiff(path, corner));
        QVERIFY(WindowDriver::openImage(*window, path));
        ctrlClick(QPointF(60.3, 60.6));
        QCOMPARE(filledSurfaces().size(), 1);

        // The grey, 42 pixels and more from the star's rim.
        ctrlClick(QPointF(220.5, 200.5));
        QVERIFY(!engine().hasUsableCycles());
        QCOMPARE(filledSurfaces().size(), 0);
        screenshot("views_window_no_star.png");

        ctrlClick(QPointF(60.3, 60.6));
        QCOMPARE(filledSurfaces().size(), 1);
    }
};

KALVOR_TEST_MAIN(TestGlViews)
#include "tst_gl_views.moc"
