#include "modules/geoImage/hugeImage/HugeRasterBand.h"

#include "framework/core/ProgressReporter.h"
#include "modules/geo/Polygon.h"

#include <opencv2/imgproc.hpp>

namespace {

constexpr int tileSize = 2048;

bool insideBand(const QRect &rect, const QSize &size)
{
    return rect.x() >= 0 && rect.y() >= 0 && qint64(rect.x()) + rect.width() <= size.width()
        && qint64(rect.y()) + rect.height() <= size.height();
}

// Visits the tiles of rect row by row with progress and cancellation; false
// when cancelled or when fillTile fails.
template<typename F>
bool forEachTile(const QRect &rect, ProgressReporter *progress, F fillTile)
{
    const qint64 total = qint64(rect.width()) * rect.height();
    qint64 done = 0;
    for (int top = rect.y(); top < rect.y() + rect.height(); top += tileSize) {
        for (int left = rect.x(); left < rect.x() + rect.width(); left += tileSize) {
            if (progress) {
                if (progress->isCanceled())
                    return false;
                progress->setProgress(done, total);
            }
            const QRect tile = QRect(left, top, tileSize, tileSize) & rect;
            if (!fillTile(tile))
                return false;
            done += qint64(tile.width()) * tile.height();
        }
    }
    if (progress)
        progress->setProgress(total, total);
    return true;
}

void drawRing(cv::Mat &mask, const Polygon &ring, const QRect &tile, int value)
{
    std::vector<cv::Point> points;
    for (const QPoint &p : ring)
        points.emplace_back(p.x(), p.y());
    const cv::Point *contour = points.data();
    const int count = int(points.size());
    cv::fillPoly(mask, &contour, &count, 1, cv::Scalar(value), cv::LINE_8, 0, cv::Point(-tile.x(), -tile.y()));
}

} // namespace

bool HugeRasterBand::fill(const QRect &rect, double value, ProgressReporter *progress)
{
    const int depth = RasterDataType::matrixDepth(dataType());
    if (isNull() || depth < 0 || !insideBand(rect, size()))
        return false;
    const cv::Mat constant(tileSize, tileSize, depth, cv::Scalar(value));
    return forEachTile(rect, progress, [&](const QRect &tile) {
        return write(tile.x(), tile.y(), constant(cv::Rect(0, 0, tile.width(), tile.height())));
    });
}

bool HugeRasterBand::fill(const PolygonWithHoles &region, double value, ProgressReporter *progress)
{
    const QRect rect = region.boundingRect();
    const int depth = RasterDataType::matrixDepth(dataType());
    if (isNull() || depth < 0 || region.isEmpty() || !insideBand(rect, size()))
        return false;
    return forEachTile(rect, progress, [&](const QRect &tile) {
        // The mask is the region itself, drawn with the tile's offset and
        // clipped by the drawing, so that the tile's border adds no boundary
        // of its own. Pieces cut out at the tile's border would lose the
        // region's boundary pixels on the tile's first row or column, turn a
        // hole cut by the border into a notch whose boundary is filled, and a
        // tile one pixel wide or high has no area to cut them from at all.
        cv::Mat mask = cv::Mat::zeros(tile.height(), tile.width(), CV_8U);
        drawRing(mask, region.outer(), tile, 255);
        for (const Polygon &hole : region.holes())
            drawRing(mask, hole, tile, 0);
        const int inside = cv::countNonZero(mask);
        if (inside == 0)
            return true;
        if (inside == tile.width() * tile.height())
            return fill(tile, value);
        cv::Mat pixels = read(tile.x(), tile.y(), tile.width(), tile.height());
        if (pixels.rows != tile.height() || pixels.cols != tile.width())
            return false;
        pixels.setTo(cv::Scalar(value), mask);
        return write(tile.x(), tile.y(), pixels);
    });
}
