#pragma once

#include <QList>
#include <QSize>

// MTF10 values per image region: the image is cut into width x height cells
// and each cell collects the measurements taken inside it. The quality
// overlays draw it; the program itself adds no cells, so it stays empty.
struct QualityCell
{
    QList<double> points;  // measurement positions, x and y per measurement
    QList<double> center;  // cell centre x, y
    QList<double> value;   // three values; the second is the cell's MTF10
    QList<double> topLeft; // corner x, y, value
    QList<double> topRight;
    QList<double> bottomLeft;
    QList<double> bottomRight;
    QList<double> mtf10Values; // three per measurement; the second is its MTF10
    QList<double> speeds;      // km/h per measurement
    bool interpolated = false; // the value was filled in from the neighbours
    bool valid = false;        // the cell has a value
    bool hasCorners = false;

    int measurementCount() const { return int(points.size() / 2); }
    // The second value of measurement k's MTF10 triple; -1 when missing.
    double measurementMtf10(int k) const;
    double speed(int k) const { return k < speeds.size() ? speeds.at(k) : 0.0; }
};

struct QualityGrid
{
    QList<QualityCell> cells; // column c, row r at c + r x width
    int width = 0;
    int height = 0;

    QualityCell &cell(int column, int row) { return cells[column + row * width]; }
    const QualityCell &cell(int column, int row) const { return cells.at(column + row * width); }
    bool isComplete() const { return width > 0 && height > 0 && cells.size() == qsizetype(width) * height; }
};

namespace QualityColors {

// Colour of value between minimum (green) and maximum (red), yellow at the
// middle, 255 steps per half, as R, G, B.
QList<int> rampColor(double value, double minimum, double maximum);
// One colour per (x, y, value) point over the points' own value range.
QList<QList<int>> rampColors(const QList<QList<double>> &points);

} // namespace QualityColors

// Cell values, gap filling and corner points of a grid of at least 3 x 3
// cells over an image of the given size; smaller grids stay as they are. A
// cell's value is the mean of its measurements' MTF10 values; one without
// any is no longer valid and is filled in from its row like any gap.
void fillQualityGrid(QualityGrid &grid, const QSize &imageSize);
