/*
 * Draws the marks, rings, meshes and quality maps that lie over the picture, in two layers. Lines
 * and ellipses are scene items listed in d->overlayItems; texts and the interpolated map are
 * painted into d->overlayPixmap. Painting there becomes visible once composeImage has put the
 * picture and that pixmap together into the image item. clearOverlay empties both layers, whereas
 * drawRingOverlay replaces just the items. The positions come from OverlayGeometry and the quality
 * grid, and the methods here choose pens and colours.
 */
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OverlayGeometry.h"
#include "app/ScanSignalWidget.h"
#include "framework/core/Logger.h"

#include <opencv2/imgproc.hpp>

#include <QGraphicsEllipseItem>
#include <QGraphicsLineItem>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QPainter>

namespace {

// Overlay pens: solid, square cap and bevel join unless given; width 0 is the
// one-pixel cosmetic line.
QPen overlayPen(const QColor &color, int width, Qt::PenStyle style = Qt::SolidLine, Qt::PenCapStyle cap = Qt::SquareCap)
{
    QPen pen(color, width, style, cap, Qt::BevelJoin);
    // Cosmetic pens keep their width on the screen at every zoom. The mesh and quality overlays
    // build their pens directly, so those lines grow and shrink with the picture.
    pen.setCosmetic(true);
    return pen;
}

// External markers are magenta, the centre found from image lines yellow, the centre of the rings
// cyan and the scan minimum orange. The quality overlays use the first three again in their own
// sense.
const QColor magenta(255, 0, 255);
const QColor yellow(255, 255, 0);
const QColor cyan(0, 255, 255);
const QColor orange(255, 125, 0);
// The fourth number is the opacity out of 255, so the picture shows through the rings.
const QColor ringColor(0, 230, 230, 175);
const QColor highlightedRingColor(230, 230, 0, 225);

// Half length of the crosses that mark a point.
constexpr double MarkHalfLength = 1.5;
// Quality overlays: crosses and texts in image pixels.
constexpr double QualityCrossHalfLength = 25;
constexpr double QualityMeshCrossHalfLength = 15;
// Also the step of the loops that paint the map, so that the squares join without gaps.
constexpr int QualitySquare = 4; // side of the squares of the interpolated map

QFont qualityFont()
{
    return QFont("Calibri", 24, 700);
}

QString measurementLabel(double mtf10, double speed)
{
    // For example, 0.1234 and 72.26 give "MTF10[0.123] | V[72.3 km/h]".
    return QStringLiteral("MTF10[%1] | V[%2 km/h]").arg(mtf10, 0, 'f', 3).arg(speed, 0, 'f', 1);
}

QColor colorOf(const QList<int> &rgb)
{
    // value() gives 0 for an entry that is not there, so a short or empty list ends in a dark
    // colour or black and not in an access out of range.
    return QColor(rgb.value(0), rgb.value(1), rgb.value(2));
}

} // namespace

void MainWindow::addOverlayItem(QGraphicsItem *item)
{
    // Every overlay item has to come through here, since clearOverlayItems deletes what is in this
    // list. An item deleted elsewhere, for instance by QGraphicsScene::clear(), would leave a
    // dangling pointer in it.
    d->overlayItems.append(item);
    d->mtfView->scene()->addItem(item);
}

void MainWindow::addOverlayLine(const QLineF &line, const QPen &pen)
{
    auto *item = new QGraphicsLineItem(line);
    item->setPen(pen);
    addOverlayItem(item);
}

void MainWindow::addOverlayEllipse(const QRectF &rect, const QPen &pen)
{
    auto *item = new QGraphicsEllipseItem(rect);
    item->setPen(pen);
    addOverlayItem(item);
}

void MainWindow::clearOverlayItems()
{
    // An item takes itself out of its scene when it is deleted. The list has to be emptied right
    // after, as its pointers are dangling by then.
    qDeleteAll(d->overlayItems);
    d->overlayItems.clear();
}

void MainWindow::composeImage()
{
    if (d->imagePixmap.isNull() || !d->imageItem)
        return;
    // Painted into a new pixmap, so that d->imagePixmap stays free of overlays and can be composed
    // again. The fill is needed because a new pixmap starts with undefined contents.
    QPixmap composed(d->imagePixmap.size());
    composed.fill(Qt::transparent);
    QPainter painter(&composed);
    painter.drawPixmap(0, 0, d->imagePixmap);
    if (!d->overlayPixmap.isNull())
        painter.drawPixmap(0, 0, d->overlayPixmap);
    // The painter has to let go of the pixmap before the item takes it.
    painter.end();
    d->imageItem->setPixmap(composed);
}

void MainWindow::drawCrossMarker(double x, double y, double halfLength, QColor color)
{
    for (const QLineF &line : OverlayGeometry::crossLines(QPointF(x, y), halfLength))
        addOverlayLine(line, overlayPen(color, 0));
}

void MainWindow::drawRingOverlay(int highlightedRing)
{
    // Removes the items of other overlays too, such as marker crosses and grid lines. What was
    // painted into the overlay pixmap stays.
    clearOverlayItems();
    const OverlayGeometry::RingOverlay overlay = OverlayGeometry::ringOverlay(d->analyzer, highlightedRing);
    // A rectified star has its rings given as line segments, any other as circles. A highlighted
    // ring differs in both colour and width.
    if (overlay.rectified) {
        for (const OverlayGeometry::Segment &segment : overlay.segments) {
            addOverlayLine(segment.line,
                           segment.highlighted ? overlayPen(highlightedRingColor, 3) : overlayPen(ringColor, 0));
        }
        composeImage();
    } else {
        for (const OverlayGeometry::Circle &circle : overlay.circles) {
            addOverlayEllipse(circle.rect,
                              circle.highlighted ? overlayPen(highlightedRingColor, 4) : overlayPen(ringColor, 3));
        }
    }
    drawCrossMarker(overlay.center.x(), overlay.center.y(), MarkHalfLength, cyan);
    if (overlay.scanMinimum)
        drawCrossMarker(overlay.scanMinimum->x(), overlay.scanMinimum->y(), MarkHalfLength, orange);
    // Without data the scan widget keeps its earlier levels. Just the green channel is passed on.
    if (d->analyzer.data) {
        constexpr int green = SiemensStarData::Green;
        d->scanSignalWidget->maxLevel[green] = d->analyzer.data->ringMeanMax[green];
        d->scanSignalWidget->minLevel[green] = d->analyzer.data->ringMeanMin[green];
    }
}

void MainWindow::draw_CenterExternalMarker()
{
    plot_CenterExternalMarker();
}

void MainWindow::plot_CenterExternalMarker()
{
    // Holds the markers set so far. Nothing in this method removes earlier items, so each call
    // adds its crosses to those already there until the items are cleared.
    const QList<QPointF> markers = OverlayGeometry::setMarkers(d->analyzer);
    // Unset markers stand at (-1, -1): neither a centre nor lines through
    // them mean anything.
    if (markers.size() < 4) {
        LogStream(Log::Info) << "The marker centre needs four external markers (Ctrl+Shift+click);" << markers.size()
                             << "are set";
        for (const QPointF &marker : markers)
            drawCrossMarker(marker.x(), marker.y(), MarkHalfLength, magenta);
        return;
    }
    const QPointF center = d->analyzer.getStarCenterFromMarkers();
    // Both coordinates below zero stand for no crossing. The markers are still drawn then, so the
    // user can see which of them lie badly.
    if (center.x() < 0 && center.y() < 0)
        LogStream(Log::Info) << "The lines through opposite external markers do not cross";
    else
        drawCrossMarker(center.x(), center.y(), MarkHalfLength, magenta);
    for (const QPointF &marker : markers)
        drawCrossMarker(marker.x(), marker.y(), MarkHalfLength, magenta);
    if (d->showMarkerLines) {
        // The markers are picked clockwise, so opposite ones are two apart: picked at the top,
        // right, bottom and left, 0 to 2 runs downwards and 1 to 3 across.
        addOverlayLine(QLineF(markers[0], markers[2]), overlayPen(magenta, 0));
        addOverlayLine(QLineF(markers[1], markers[3]), overlayPen(magenta, 0));
    }
}

void MainWindow::draw_CenterImageLines()
{
    // Before a measurement there is no centre to start from, so the key does nothing.
    if (d->measurementPresent)
        plot_CenterImageLines(d->analyzer.center);
}

void MainWindow::plot_CenterImageLines(const QPointF &center)
{
    if (!d->overlayPixmap.isNull())
        d->overlayPixmap.fill(Qt::transparent);
    // Halved in whole pixels: a size of 101 gives 50.
    const int half = d->mtfView->roiSize / 2;
    for (const QLineF &line : OverlayGeometry::centerRefinementLines(d->analyzer, center, half))
        addOverlayLine(line, overlayPen(yellow, 0));
    drawCrossMarker(d->analyzer.foundCenter.x(), d->analyzer.foundCenter.y(), MarkHalfLength, yellow);
}

void MainWindow::draw_PSFmesh()
{
    // Not cosmetic: the lines are 5 image pixels wide and get thinner on the screen as the view
    // zooms out.
    QPen pen(Qt::white, 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
    for (const QLineF &line : OverlayGeometry::gridLines(d->imagePixmap.size(), d->gridColumns, d->gridRows))
        addOverlayLine(line, pen);
}

void MainWindow::clearOverlay()
{
    if (!d->overlayPixmap.isNull())
        d->overlayPixmap.fill(Qt::transparent);
    clearOverlayItems();
    // Needed after the fill, because the image item shows a composed copy that still contains the
    // old painting.
    composeImage();
}

QList<int> MainWindow::rampColor(double value, double minimum, double maximum) const
{
    return QualityColors::rampColor(value, minimum, maximum);
}

QList<QList<int>> MainWindow::rampColors(const QList<QList<double>> &points) const
{
    return QualityColors::rampColors(points);
}

// The leading :: picks the free function of the same name; without it the name would find this
// method, which takes no arguments.
void MainWindow::fillQualityGrid()
{
    ::fillQualityGrid(d->qualityGrid, d->imagePixmap.size());
}

void MainWindow::drawMeasurements()
{
    if (!d->overlayPixmap.isNull()) {
        // The painter lives until the end of this block, so it has let go of the pixmap when
        // composeImage reads it. The labels go into the pixmap while the crosses become items, so
        // clearing one layer leaves the other.
        QPainter painter(&d->overlayPixmap);
        for (const QualityCell &cell : d->qualityGrid.cells) {
            // The colour below reads measurement 0, so a cell needs at least one.
            if (!cell.valid || cell.measurementCount() == 0)
                continue;
            // Every cross of a cell in the colour of its first measurement.
            const QColor color = colorOf(rampColor(cell.measurementMtf10(0), d->colorScaleMin, d->colorScaleMax));
            const QPen crossPen(color, 10, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            for (int k = 0; k < cell.measurementCount(); ++k) {
                // Coordinates lie flat in one list, x before y: measurement 1 has its own at the
                // indices 2 and 3.
                const QPointF p(cell.points.at(2 * k), cell.points.at(2 * k + 1));
                for (const QLineF &line : OverlayGeometry::crossLines(p, QualityCrossHalfLength))
                    addOverlayLine(line, crossPen);
                painter.setPen(QPen(cyan, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
                painter.setFont(qualityFont());
                // Moves the text 6 pixels right and up from the point, as y grows downwards.
                painter.drawText(p + QPointF(6, -6), measurementLabel(cell.measurementMtf10(k), cell.speed(k)));
            }
        }
    }
    composeImage();
}

void MainWindow::draw_QualityMesh()
{
    if (!d->overlayPixmap.isNull()) {
        QPainter painter(&d->overlayPixmap);
        painter.setFont(qualityFont());
        const auto text = [&painter](const QPointF &at, const QColor &color, const QString &label) {
            painter.setPen(QPen(color, 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            painter.drawText(at, label);
        };
        const auto cross = [this](const QPointF &at, const QColor &color) {
            const QPen pen(color, 5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin);
            for (const QLineF &line : OverlayGeometry::crossLines(at, QualityMeshCrossHalfLength))
                addOverlayLine(line, pen);
        };
        const QSize size = d->imagePixmap.size();
        for (const QualityCell &cell : d->qualityGrid.cells) {
            if (!cell.valid)
                continue;
            const QPointF center(cell.center.value(0), cell.center.value(1));
            const QString cellLabel = QStringLiteral("MTF10 [%1]").arg(cell.value.value(1), 0, 'f', 3);
            // The magenta centre is drawn inside this loop, so a cell without measurements gets
            // none.
            for (int k = 0; k < cell.measurementCount(); ++k) {
                const QPointF p(cell.points.at(2 * k), cell.points.at(2 * k + 1));
                cross(p, cyan);
                text(p + QPointF(6, -6), Qt::black, measurementLabel(cell.measurementMtf10(k), cell.speed(k)));
                cross(center, magenta);
                text(center + QPointF(6, -6), magenta, cellLabel);
            }
            // Comes after the loop, so yellow covers the magenta of a cell that has measurements
            // as well.
            if (cell.interpolated) {
                cross(center, yellow);
                text(center + QPointF(6, -6), yellow, cellLabel);
            }
            if (!cell.hasCorners)
                continue;
            for (const QList<double> *corner : {&cell.topLeft, &cell.topRight, &cell.bottomLeft, &cell.bottomRight}) {
                double x = corner->value(0);
                double y = corner->value(1);
                // Keeps the text inside the picture. In one of 1000 by 800, the corner (1000, 800)
                // moves to (890, 790) and its text starts at (896, 784); the corner (0, 0) becomes
                // (1, 35) and its text starts at (7, 29).
                if (x > size.width() - 5)
                    x -= 110;
                if (y > size.height() - 5)
                    y -= 10;
                const QPointF at((x < 1 ? x + 1 : x) + 6, (y < 5 ? y + 35 : y) - 6);
                text(at, QColor(0, 255, 0), QStringLiteral("[%1]").arg(corner->value(2), 0, 'f', 3));
            }
        }
    }
    composeImage();
}

void MainWindow::drawInterpolatedQuality()
{
    const QualityGrid &grid = d->qualityGrid;
    if (!d->overlayPixmap.isNull() && grid.isComplete()) {
        // The starting values take it that the corner values lie between 0 and 999, so that the
        // first corner replaces both.
        double minimum = 999;
        double maximum = 0;
        for (const QualityCell &cell : grid.cells) {
            for (const QList<double> *corner : {&cell.topLeft, &cell.topRight, &cell.bottomLeft, &cell.bottomRight}) {
                minimum = std::min(minimum, corner->value(2));
                maximum = std::max(maximum, corner->value(2));
            }
        }
        // Whole-number division: 1000 pixels over 3 cells give 333 each, and the column left over
        // at the right belongs to no cell.
        const int w = d->imagePixmap.width() / grid.width;
        const int h = d->imagePixmap.height() / grid.height;
        QPainter painter(&d->overlayPixmap);
        // With more cells than pixels a side would be 0, and cv::resize does not accept an empty
        // target size.
        for (int r = 0; r < grid.height && w > 0 && h > 0; ++r) {
            for (int c = 0; c < grid.width; ++c) {
                const QualityCell &cell = grid.cell(c, r);
                const cv::Mat corners = (cv::Mat_<double>(2, 2) << cell.topLeft.value(2), cell.topRight.value(2),
                                         cell.bottomLeft.value(2), cell.bottomRight.value(2));
                cv::Mat values;
                // cv::resize works from pixel centres and repeats the edge values outwards. In a
                // cell 100 pixels wide, about the first and last 25 columns therefore keep the
                // corner values, and the blend runs across the middle.
                cv::resize(corners, values, cv::Size(w, h), 0, 0, cv::INTER_LINEAR);
                // Each square takes the colour of its upper left pixel. At a width of 333 the last
                // one starts at 332 and runs over the cell's edge, where the next cell to the
                // right paints over it.
                for (int y = 0; y < h; y += QualitySquare) {
                    for (int x = 0; x < w; x += QualitySquare) {
                        // The scale spans the grid's own corner values, whereas drawMeasurements
                        // uses d->colorScaleMin and d->colorScaleMax, so one colour can stand for
                        // different values in the two overlays.
                        const QColor color = colorOf(rampColor(values.at<double>(y, x), minimum, maximum));
                        painter.setPen(QPen(color, 1, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
                        painter.setBrush(color);
                        painter.drawRect(c * w + x, r * h + y, QualitySquare, QualitySquare);
                    }
                }
            }
        }
    }
    composeImage();
}
