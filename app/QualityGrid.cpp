/*
 * Gives the cells of an image grid a value, a centre and four corner points from their MTF10
 * measurements, and maps values to a colour ramp. fillQualityGrid averages the measurements of
 * each valid cell, closes gaps row by row, and then builds a lattice of corner points from the
 * inside outwards: inner corners, borders, and last the four image corners, each step reading what
 * the one before wrote. The colour functions keep no state and do not depend on the grid.
 */
#include "app/QualityGrid.h"

#include "engine/SiemensStarData.h"

#include <QPointF>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

double QualityCell::measurementMtf10(int k) const
{
    // The list holds three entries for each measurement, and the MTF10 is the middle one: k = 0
    // reads index 1, k = 2 reads index 7. k must not be negative, as only the upper end is
    // checked.
    const qsizetype index = 3 * qsizetype(k) + 1;
    return index < mtf10Values.size() ? mtf10Values.at(index) : -1.0;
}

namespace QualityColors {

namespace {

// Each half of the ramp has 50 steps of 5.1 colour levels. In single
// precision, as the ramp is defined: in double the middle itself would come
// out one level short of full yellow (50 x 5.1 = 254.99...).
constexpr float StepsPerHalf = 50;
constexpr float LevelsPerStep = 5.1f;

// Runs from {0, 255, 0} at the minimum over {255, 255, 0} at the middle to {255, 0, 0} at the
// maximum. With 0, 50 and 100, a value of 25 is 25 steps up: 25 x 5.1 = 127.5, cut to 127, so
// {127, 255, 0}; 75 gives {255, 127, 0}. Only the upper end is capped, so value has to lie between
// minimum and maximum.
QList<int> ramp(double value, double minimum, double middle, double maximum)
{
    const float lowStep = float(middle - minimum) / StepsPerHalf;
    const float highStep = float(maximum - middle) / StepsPerHalf;
    if (value < middle)
        return {int(std::min(std::trunc(float(value - minimum) / lowStep * LevelsPerStep), 255.0f)), 255, 0};
    return {255, int(std::min(std::trunc(float(maximum - value) / highStep * LevelsPerStep), 255.0f)), 0};
}

} // namespace

QList<int> rampColor(double value, double minimum, double maximum)
{
    return ramp(value, minimum, (minimum + maximum) / 2, maximum);
}

QList<QList<int>> rampColors(const QList<QList<double>> &points)
{
    // Start values for numbers from 0 to 99999. A point with fewer than three entries does not
    // count for the range but still gets a colour, so the result has one entry per point, in the
    // same order.
    double minimum = 99999;
    double maximum = 0;
    for (const QList<double> &point : points) {
        if (point.size() > 2) {
            minimum = std::min(minimum, point.at(2));
            maximum = std::max(maximum, point.at(2));
        }
    }
    QList<QList<int>> colors;
    for (const QList<double> &point : points)
        colors.append(ramp(point.size() > 2 ? point.at(2) : minimum, minimum, (minimum + maximum) / 2, maximum));
    return colors;
}

} // namespace QualityColors

namespace {

struct Corner
{
    double x = 0;
    double y = 0;
    double value = 0;
};

double cellValue(const QualityCell &cell)
{
    return cell.value.size() > 1 ? cell.value.at(1) : 0.0;
}

QPointF cellCenter(const QualityCell &cell)
{
    return cell.center.size() > 1 ? QPointF(cell.center.at(0), cell.center.at(1)) : QPointF();
}

// Value at t of the line through (t1, v1) and (t2, v2).
double along(double t1, double v1, double t2, double v2, double t)
{
    // Outside t1 to t2 this extrapolates: through (100, 0.3) and (200, 0.4), the value at 0 is
    // 0.2. Equal t1 and t2 give v1 instead of a division by zero.
    return t1 == t2 ? v1 : v1 + (v2 - v1) * (t - t1) / (t2 - t1);
}

// A cell filled here is valid at once and serves as the left neighbour of the next gap. With
// centres 50, 150, 250, 350 and values 0.2 and 0.5 at the ends, the second cell gets 0.3, and the
// third, between 0.3 and 0.5, gets 0.4, which is on the same line.
void fillRowGaps(QualityGrid &grid, int row, double cellWidth, double cellHeight)
{
    const auto centreOf = [&](int column) {
        return QList<double>{column * cellWidth + cellWidth / 2, row * cellHeight + cellHeight / 2};
    };
    const int last = grid.width - 1;
    // The first cell has nothing to its left, so it takes the value of the row's last cell; the
    // inner gaps then have a left end to start from.
    QualityCell &first = grid.cell(0, row);
    if (!first.valid && grid.cell(last, row).valid) {
        first.center = centreOf(0);
        first.value = grid.cell(last, row).value;
        first.valid = first.interpolated = true;
    }
    for (int c = 1; c < last; ++c) {
        QualityCell &cell = grid.cell(c, row);
        if (cell.valid)
            continue;
        int left = c - 1;
        while (left >= 0 && !grid.cell(left, row).valid)
            --left;
        // The search stops at the last column whether or not that cell is valid, which is why
        // right is checked again below.
        int right = c + 1;
        while (right < last && !grid.cell(right, row).valid)
            ++right;
        if (left < 0 || !grid.cell(right, row).valid)
            continue; // nothing to interpolate from
        const QualityCell &l = grid.cell(left, row);
        const QualityCell &r = grid.cell(right, row);
        cell.center = centreOf(c);
        const double v = along(cellCenter(l).x(), cellValue(l), cellCenter(r).x(), cellValue(r), cell.center.at(0));
        cell.value = {0, v, 0};
        cell.valid = cell.interpolated = true;
    }
}

} // namespace

void fillQualityGrid(QualityGrid &grid, const QSize &imageSize)
{
    // A border corner is extrapolated from two inner ones. A side of 3 cells has just these, at 1
    // and 2; a shorter side has fewer.
    if (!grid.isComplete() || grid.width < 3 || grid.height < 3)
        return;
    const int w = imageSize.width() / grid.width;
    const int h = imageSize.height() / grid.height;
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            QualityCell &cell = grid.cell(c, r);
            if (!cell.valid)
                continue;
            // A measurement without an MTF10 (its -1 marker) takes no part;
            // a cell without any has no value, and is filled in as a gap.
            double sum = 0;
            // The mean is taken over the measured values only: 0.2, -1 and 0.4 give 0.6 / 2 = 0.3.
            int measured = 0;
            for (int k = 0; k < cell.measurementCount(); ++k) {
                const double value = cell.measurementMtf10(k);
                if (SiemensStarData::isMeasured(value)) {
                    sum += value;
                    ++measured;
                }
            }
            if (measured == 0) {
                cell.valid = false;
                continue;
            }
            cell.center = {double(c * w + w / 2), double(r * h + h / 2)};
            cell.value = {0, sum / measured, 0};
        }
    }
    for (int r = 0; r < grid.height; ++r)
        fillRowGaps(grid, r, w, h);
    for (const QualityCell &cell : grid.cells) {
        if (!cell.valid)
            return; // a row without any measurement: no corners
    }

    // Corner lattice (width + 1) x (height + 1): the inner corners from the
    // two diagonals of the four cells meeting there, the border ones
    // extrapolated from the two inner corners next to them.
    const int cw = grid.width + 1;
    const int ch = grid.height + 1;
    std::vector<Corner> corners(std::size_t(cw) * ch);
    const auto at = [&](int i, int j) -> Corner & { return corners[std::size_t(i) + std::size_t(j) * cw]; };
    for (int j = 1; j < grid.height; ++j) {
        for (int i = 1; i < grid.width; ++i) {
            const QualityCell &a = grid.cell(i - 1, j - 1);
            const QualityCell &b = grid.cell(i, j);
            const QualityCell &c = grid.cell(i, j - 1);
            const QualityCell &d = grid.cell(i - 1, j);
            const QPointF p = (cellCenter(a) + cellCenter(b) + cellCenter(c) + cellCenter(d)) / 4;
            const double value = ((cellValue(a) + cellValue(b)) / 2 + (cellValue(c) + cellValue(d)) / 2) / 2;
            at(i, j) = {p.x(), p.y(), value};
        }
    }
    const double right = imageSize.width() - 1;
    const double bottom = imageSize.height() - 1;
    for (int j = 1; j < grid.height; ++j) {
        const Corner &a = at(1, j), &b = at(2, j);
        at(0, j) = {0, a.y, along(a.x, a.value, b.x, b.value, 0)};
        const Corner &e = at(grid.width - 1, j), &f = at(grid.width - 2, j);
        at(grid.width, j) = {right, e.y, along(e.x, e.value, f.x, f.value, right)};
    }
    for (int i = 1; i < grid.width; ++i) {
        const Corner &a = at(i, 1), &b = at(i, 2);
        at(i, 0) = {a.x, 0, along(a.y, a.value, b.y, b.value, 0)};
        const Corner &e = at(i, grid.height - 1), &f = at(i, grid.height - 2);
        at(i, grid.height) = {e.x, bottom, along(e.y, e.value, f.y, f.value, bottom)};
    }
    // i and j name the image corner, di and dj the way inward. The borders have to be done first,
    // since each value is the mean of two extrapolations along them: the top right corner reads
    // (width - 1, 0) and (width - 2, 0), then (width, 1) and (width, 2).
    for (const auto &[i, j, di, dj] :
         {std::array{0, 0, 1, 1}, std::array{grid.width, 0, -1, 1}, std::array{0, grid.height, 1, -1},
          std::array{grid.width, grid.height, -1, -1}}) {
        const Corner &x1 = at(i + di, j), &x2 = at(i + 2 * di, j);
        const Corner &y1 = at(i, j + dj), &y2 = at(i, j + 2 * dj);
        const double px = i == 0 ? 0 : right;
        const double py = j == 0 ? 0 : bottom;
        const double byX = along(x1.x, x1.value, x2.x, x2.value, px);
        const double byY = along(y1.y, y1.value, y2.y, y2.value, py);
        at(i, j) = {px, py, (byX + byY) / 2};
    }
    const auto triple = [](const Corner &corner) { return QList<double>{corner.x, corner.y, corner.value}; };
    // Neighbouring cells read the same lattice points, so the corners they share match exactly.
    for (int r = 0; r < grid.height; ++r) {
        for (int c = 0; c < grid.width; ++c) {
            QualityCell &cell = grid.cell(c, r);
            cell.topLeft = triple(at(c, r));
            cell.topRight = triple(at(c + 1, r));
            cell.bottomLeft = triple(at(c, r + 1));
            cell.bottomRight = triple(at(c + 1, r + 1));
            cell.hasCorners = true;
        }
    }
}
