// The plots and the drawings over the image follow what the session
// announces: a presenter measures nothing, and an edge the session evaluates
// is shown whoever asked for it.

#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MeasurementControls.h"
#include "app/MeasurementSession.h"
#include "app/OverlayPresenter.h"
#include "app/PlotPresenter.h"
#include "app/ScanSignalWidget.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLineF>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

using Direction = PlotNavigation::Direction;
using Edge = MeasurementSession::Edge;

Q_DECLARE_METATYPE(PlotNavigation::Direction)

namespace {

constexpr double StarX = 150.3;
constexpr double StarY = 149.6;
constexpr int RegionOfInterest = 84; // 42 rings of 1 px

// The window's parts that show a measurement, without the window.
struct Presentation
{
    QWidget window;
    MTFView *view = new MTFView(&window);
    QGraphicsPixmapItem *imageItem = new QGraphicsPixmapItem;
    MeasurementControls *controls = new MeasurementControls(&window);
    MeasurementSession session;
    OverlayPresenter overlays{session, view, imageItem};
    PlotPresenter plots{session, overlays, *controls};
    // The plot widgets belong to the docks that would show them.
    std::unique_ptr<GraphWidget> graph{plots.graphWidget()};
    std::unique_ptr<ScanSignalWidget> signal{plots.scanSignalWidget()};
    QList<Edge> announced;

    Presentation()
    {
        view->scene()->addItem(imageItem);
        QObject::connect(&session, &MeasurementSession::edgeMeasured,
                         [this](const MeasurementSession::Edge &edge) { announced.append(edge); });
    }

    bool open(const QString &path)
    {
        const MeasurementSession::Opening opening = session.open(path, controls->settings());
        if (opening.opened)
            overlays.showNewImage(QPixmap::fromImage(opening.picture));
        return opening.opened;
    }

    bool measure()
    {
        view->roiSize = RegionOfInterest;
        return session.measureAt(QPointF(StarX, StarY), controls->settings(), RegionOfInterest).hasResults();
    }

    template<typename Item>
    QList<Item *> items() const
    {
        QList<Item *> found;
        for (QGraphicsItem *item : overlays.items()) {
            if (auto *typed = qgraphicsitem_cast<Item *>(item))
                found.append(typed);
        }
        return found;
    }

    // The sampling line of the edge and the line from the centre to its
    // middle are the dashed lines over the image.
    int dashedLines() const
    {
        int count = 0;
        for (const QGraphicsLineItem *line : items<QGraphicsLineItem>())
            count += line->pen().style() == Qt::DashLine ? 1 : 0;
        return count;
    }

    void saveScreenshot(const QString &name)
    {
        window.resize(600, 600);
        view->resize(600, 600);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window))
            qWarning("The view was not shown");
        // The star's middle, where the rings and edges are drawn.
        view->fitInView(QRectF(StarX - 70, StarY - 70, 140, 140), Qt::KeepAspectRatio);
        view->grab().save(QDir::current().absoluteFilePath(name + "_view.png"));
        signal->resize(900, 300);
        signal->grab().save(QDir::current().absoluteFilePath(name + "_signal.png"));
    }
};

} // namespace

class TestPlotPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;
    QString starPath;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        starPath = folder.filePath("star.tif");
        const KalvorTest::SyntheticStar star{.width = 300, .height = 300, .centerX = StarX, .centerY = StarY};
        QVERIFY(HugeImage::write(starPath, star.render()));
    }

    // A measurement shows 42 rings with the outermost one plotted; the ring
    // moves by one and stops at the last, an edge step keeps it.
    void edgeAlongLinesIsPlottedAsAnnounced_data()
    {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<int>("ring");
        QTest::newRow("same") << Direction::Same << 42;
        QTest::newRow("previous ring") << Direction::Left << 41;
        QTest::newRow("next ring stops at the last") << Direction::Right << 42;
        QTest::newRow("next edge") << Direction::Up << 42;
        QTest::newRow("previous edge") << Direction::Down << 42;
    }

    void edgeAlongLinesIsPlottedAsAnnounced()
    {
        QFETCH(Direction, direction);
        QFETCH(int, ring);
        Presentation p;
        QVERIFY(p.open(starPath));
        QVERIFY(p.measure());
        QCOMPARE(p.plots.currentPlot(), PlotMode::MTF);

        p.session.measureEdgeAlongLines(direction, true);
        QCOMPARE(p.announced.size(), 1);
        const Edge edge = p.announced.first();
        QCOMPARE(edge.shape, Edge::AlongLines);
        QCOMPARE(edge.ring, ring);
        QVERIFY(edge.evaluated);
        QCOMPARE(p.plots.currentPlot(), PlotMode::SLE);
        QVERIFY(p.signal->hasData);
        QVERIFY(p.signal->sleMode);
        QVERIFY(p.signal->antiAliased);
        QCOMPARE(p.signal->ring, ring);
        QVERIFY(p.graph->hasData);
        QVERIFY(p.graph->sleMode);
        QCOMPARE(p.dashedLines(), 2);
        p.saveScreenshot(QStringLiteral("plotpresenter_edge_%1").arg(int(direction)));

        // Shown again (a resize, a channel key) from what was announced,
        // without measuring the edge again.
        p.plots.replotCurrent();
        QCOMPARE(p.announced.size(), 1);
        QCOMPARE(p.signal->ring, ring);
        QCOMPARE(p.dashedLines(), 2);
    }

    void nothingIsAnnouncedWithoutAMeasurement()
    {
        Presentation p;
        QVERIFY(p.open(starPath));
        p.session.measureEdgeAlongLines(Direction::Same, false);
        QVERIFY(p.announced.isEmpty());
        QCOMPARE(p.session.movePlottedRing(Direction::Up), 0);
        QCOMPARE(p.plots.currentPlot(), PlotMode::None);
        QVERIFY(!p.signal->hasData);
        QVERIFY(p.overlays.items().isEmpty());
    }

    // The second Alt click evaluates the edge between the circles: the
    // overlays draw the inner circle of the first click's region and the outer
    // one of the view's region, the plots take the edge, and the plot shown
    // stays the MTF plot.
    void circularEdgeIsDrawnAsAnnounced()
    {
        Presentation p;
        QVERIFY(p.open(starPath));
        QVERIFY(p.measure());
        const QPointF centre(StarX, StarY);
        p.view->roiSize = 40;
        QCOMPARE(p.session.circularEdgeClick(centre, p.controls->settings(), 40, false),
                 MeasurementSession::EdgeClick::InnerSet);
        QVERIFY(p.announced.isEmpty());
        p.view->roiSize = 120;
        QCOMPARE(p.session.circularEdgeClick(centre + QPointF(30, 0), p.controls->settings(), 120, false),
                 MeasurementSession::EdgeClick::OuterSet);
        QCOMPARE(p.announced.size(), 1);
        QCOMPARE(p.announced.first().shape, Edge::Circular);

        // Circles of 40 and 120 px at a ring step of 1 px, both around the
        // first click.
        QList<int> diameters;
        QStringList seen;
        for (const QGraphicsEllipseItem *circle : p.items<QGraphicsEllipseItem>()) {
            const QRectF rect = circle->rect();
            seen << QStringLiteral("%1 at (%2, %3)").arg(rect.width()).arg(rect.center().x()).arg(rect.center().y());
            if (std::abs(rect.center().x() - StarX) < 0.5 && std::abs(rect.center().y() - StarY) < 0.5)
                diameters.append(int(rect.width()));
        }
        QVERIFY2(diameters.contains(40) && diameters.contains(120), qPrintable(seen.join(", ")));
        QVERIFY(p.signal->hasData);
        QVERIFY(p.signal->sleMode);
        QVERIFY(p.graph->sleMode);
        QCOMPARE(p.plots.currentPlot(), PlotMode::MTF);
        p.saveScreenshot(QStringLiteral("plotpresenter_circle"));
    }

    // Another interpolation switched on for a star near the image's edge:
    // its re-measurement at the star's centre is refused (the region there
    // leaves the image) and the numbers stay, and so do the rings they come
    // from, which the signal plot shows. The rings the switch would have
    // sampled were never kept, and would be zeros.
    void refusedRemeasurementKeepsTheShownRings()
    {
        const QPointF centre(40.3, 150.6);
        const QString path = folder.filePath("edge.tif");
        const KalvorTest::SyntheticStar star{.width = 300, .height = 300, .centerX = centre.x(), .centerY = centre.y()};
        QVERIFY(HugeImage::write(path, star.render()));
        Presentation p;
        QVERIFY(p.open(path));
        // Rings that stay on the image around the centre, in a region that
        // fits only around the click.
        p.controls->intBox(MeasurementControls::RingCount)->setValue(38);
        p.view->roiSize = RegionOfInterest;
        const MeasurementSession::Measurement first =
            p.session.measureAt(centre + QPointF(3.9, 0), p.controls->settings(), RegionOfInterest);
        QVERIFY2(first.hasResults(), qPrintable(measureStatusSentence(first.status)));
        QCOMPARE_LE(QLineF(first.point, centre).length(), 0.5);
        const SiemensStarAnalyzer &analyzer = p.session.analyzer();
        const std::array<double, 3> mtf10 = analyzer.data->mtf10;
        std::array<QList<QList<double>>, 3> shown;
        for (int c = 0; c < 3; ++c) {
            shown[c] = p.signal->ringSignal(c);
            QCOMPARE(shown[c].size(), 38);
            QVERIFY(std::any_of(shown[c].last().cbegin(), shown[c].last().cend(), [](double v) { return v > 0; }));
        }

        // The window's road for an interpolation button.
        p.controls->selectInterpolation(MeasurementControls::Bicubic);
        p.session.applySettings(p.controls->settings());
        const MeasurementSession::Measurement again =
            p.session.measureAt(analyzer.center, p.controls->settings(), RegionOfInterest);
        QCOMPARE(again.status, MeasureStatus::InvalidRoi);
        QVERIFY(!p.session.isHeld());
        QCOMPARE(analyzer.data->mtf10, mtf10);

        p.plots.plotMTF(Direction::Same);
        for (int c = 0; c < 3; ++c)
            QVERIFY2(p.signal->ringSignal(c) == shown[c], qPrintable(QString("channel %1").arg(c)));
    }

    // A new image lets go of what the plots showed of the one before: shared
    // copies of its ring signals would keep the old engine's rings alive
    // (hundreds of megabytes for a large star).
    void newImageLetsGoOfTheRings()
    {
        Presentation presentation;
        QVERIFY(presentation.open(starPath));
        QVERIFY(presentation.measure());
        const ScanSignalWidget &signal = *presentation.signal;
        QCOMPARE(signal.ringSignal(0).size(), RegionOfInterest / 2);
        QVERIFY(presentation.open(starPath));
        for (int c = 0; c < 3; ++c) {
            QVERIFY(signal.ringSignal(c).isEmpty());
            QVERIFY(signal.maxValues[c].isEmpty());
            QVERIFY(signal.maxLevel[c].isEmpty());
        }
    }
};

KALVOR_TEST_MAIN(TestPlotPresenter)
#include "tst_plotpresenter.moc"
