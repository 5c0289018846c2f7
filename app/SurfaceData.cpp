/*
 * Turns a square map of doubles into the points of a 3-D surface and puts them on a graph. reduce
 * cuts the map to what it holds and has sampledIndices choose the rows and columns; build makes a
 * heap array of that grid, and show wraps the array in a proxy and a series that the graph takes
 * over. The only record of what is shown is the graph's own series list and the caller's pending
 * series: a successful show empties pending, and clear fills it again.
 */
#include "app/SurfaceData.h"

#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/Logger.h"

#include <Q3DSurface>
#include <QSurface3DSeries>
#include <QSurfaceDataProxy>
#include <QValue3DAxis>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

namespace SurfaceData {

namespace {

// The axis labels turn with the camera up to this angle.
constexpr float LabelAutoRotation = 30;

// The largest n such that the map holds n rows of at least n values.
int squareExtent(const QList<QList<double>> &map)
{
    // The shortest row bounds the result as well: 100 rows of which one has 80 values give 80, and
    // an empty map or a single empty row gives 0.
    int n = int(map.size());
    for (const QList<double> &row : map)
        n = std::min(n, int(row.size()));
    return n;
}

} // namespace

QList<int> sampledIndices(int count, int limit, const QList<int> &keep)
{
    QList<int> indices;
    if (count <= limit) {
        indices.resize(std::max(count, 0));
        std::iota(indices.begin(), indices.end(), 0);
        return indices;
    }
    // An odd number of even picks, so that the middle is one of them; room
    // is left for the kept indices.
    int picks = std::max(3, limit - int(keep.size()));
    // For 1500 indices, a limit of 256 and two kept, 254 becomes 253 picks, 1499 / 252 or about
    // 5.95 apart.
    if (picks % 2 == 0)
        --picks;
    const int last = count - 1;
    const double step = double(last) / (picks - 1);
    // Mirrored, so that a pattern symmetric about the centre stays so.
    for (int k = 0; k <= (picks - 1) / 2; ++k) {
        // With an even count the middle falls between two indices: of 1500, the last k gives about
        // 749.5, so the pair is 749 and 750. The 253 picks thus yield 254 indices, and two kept
        // ones fill the limit of 256.
        const int index = int(std::lround(k * step));
        indices << index << last - index;
    }
    // An extreme that was not found arrives as -1 and is skipped here.
    for (const int index : keep) {
        if (index >= 0 && index <= last)
            indices << index;
    }
    // unique only drops neighbours, so the sort must come first. Duplicates arise when a kept
    // index is already a pick, and at the middle of an odd count, which is its own mirror image.
    std::sort(indices.begin(), indices.end());
    indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
    return indices;
}

Grid reduce(const QList<QList<double>> &map, int n, Layout layout, int limit)
{
    Grid grid;
    const int extent = squareExtent(map);
    if (n > extent) {
        LogStream(Log::Warning) << "Surface of" << n << "x" << n << "points from a map of" << extent << "x" << extent
                                << "values: only these are shown";
        n = extent;
    }
    if (n <= 0)
        return grid;

    // Map cells of the largest and the smallest value (NaN left out), as
    // surface row and column.
    int highRow = -1, highColumn = -1, lowRow = -1, lowColumn = -1;
    // The extremes matter only when rows are dropped; a smaller surface shows every cell anyway.
    if (n > limit) {
        double high = -std::numeric_limits<double>::infinity();
        double low = std::numeric_limits<double>::infinity();
        for (int r = 0; r < n; ++r) {
            const QList<double> &row = map.at(r);
            for (int c = 0; c < n; ++c) {
                const double value = row.at(c);
                // NaN fails both comparisons, and being strict they keep the first of equal
                // values. A map of nothing but NaN leaves all four indices at -1.
                if (value > high) {
                    high = value;
                    highRow = r;
                    highColumn = c;
                }
                if (value < low) {
                    low = value;
                    lowRow = r;
                    lowColumn = c;
                }
            }
        }
        // The search ran in map cells, but the kept indices are surface ones: transposed, a peak
        // at map row 7, column 300 lies at surface row 300, column 7.
        if (layout == Layout::Transposed) {
            std::swap(highRow, highColumn);
            std::swap(lowRow, lowColumn);
        }
    }
    grid.rows = sampledIndices(n, limit, {highRow, lowRow});
    grid.columns = sampledIndices(n, limit, {highColumn, lowColumn});
    grid.values.reserve(grid.rows.size() * grid.columns.size());
    for (const int i : grid.rows) {
        for (const int j : grid.columns)
            grid.values << float(layout == Layout::Direct ? map.at(i).at(j) : map.at(j).at(i));
    }
    return grid;
}

// The caller owns the array until show takes it. Positions come from the grid's indices rather
// than from i and j, so a decimated surface keeps the full map's axes and its uneven spacing.
QSurfaceDataArray *build(const Grid &grid, int reserve)
{
    auto *array = new QSurfaceDataArray;
    array->reserve(reserve);
    const qsizetype columns = grid.columns.size();
    for (qsizetype i = 0; i < grid.rows.size(); ++i) {
        auto *row = new QSurfaceDataRow(columns);
        for (qsizetype j = 0; j < columns; ++j) {
            (*row)[j].setPosition(
                QVector3D(float(grid.columns.at(j)), grid.values.at(i * columns + j), float(grid.rows.at(i))));
        }
        array->append(row);
    }
    return array;
}

int mtf2DSide(const SiemensStarAnalyzer &analyzer)
{
    // Before any measurement record exists the side is 0, which reduce answers with an empty grid.
    return analyzer.data ? int(analyzer.data->mtf2D.size()) : 0;
}

int scanSide(const SiemensStarAnalyzer &analyzer)
{
    // Both ends count: a gridSize of 5 with subpx 3 gives 4 * 3 + 1 = 13.
    return (analyzer.gridSize - 1) * analyzer.subpx + 1;
}

QLinearGradient gradient(bool reversed)
{
    struct Stop
    {
        double position;
        QColor color;
    };
    static const std::array<Stop, 8> inferno{{{0, QColor(0, 0, 4)},
                                              {0.142, QColor(40, 11, 84)},
                                              {0.285, QColor(101, 21, 110)},
                                              {0.428, QColor(159, 42, 99)},
                                              {0.571, QColor(212, 72, 66)},
                                              {0.714, QColor(245, 125, 21)},
                                              {0.857, QColor(250, 193, 39)},
                                              {1, QColor(252, 255, 164)}}};
    QLinearGradient result;
    // Reversing mirrors the positions and keeps the colours, so the stop at 0.142 moves to 0.858.
    for (const Stop &stop : inferno)
        result.setColorAt(reversed ? 1 - stop.position : stop.position, stop.color);
    return result;
}

QSurface3DSeries *currentSeries(Q3DSurface &graph, const std::unique_ptr<QSurface3DSeries> &pending)
{
    // A graph without a context has no series and cannot even list them.
    if (!graph.hasContext())
        return pending.get();
    const QList<QSurface3DSeries *> shown = graph.seriesList();
    return shown.isEmpty() ? pending.get() : shown.first();
}

void setWireframe(QSurface3DSeries *series, bool wireframe)
{
    // currentSeries returns null when nothing is attached and pending is empty.
    if (series)
        series->setDrawMode(wireframe ? QSurface3DSeries::DrawSurfaceAndWireframe : QSurface3DSeries::DrawSurface);
}

bool show(Q3DSurface &graph, std::unique_ptr<QSurface3DSeries> &pending, QSurfaceDataArray *array, const Style &style,
          bool wireframe)
{
    // A graph without a context has no controller: attaching a series, or
    // only asking for them, crashes.
    if (!graph.hasContext()) {
        delete array;
        LogStream(Log::Error) << "Couldn't initialize the OpenGL context: the surface is not drawn";
        return false;
    }
    auto *proxy = new QSurfaceDataProxy;
    // From here each object belongs to the next: the array to the proxy, the proxy to the series
    // and, once added, the series to the graph.
    proxy->resetArray(array);
    auto series = std::make_unique<QSurface3DSeries>(proxy);
    setWireframe(series.get(), wireframe);
    series->setFlatShadingEnabled(true);
    series->setBaseGradient(gradient(style.reversedGradient));
    series->setColorStyle(style.colorStyle);

    // removeSeries hands the series back to the caller, hence the delete. Its proxy and array go
    // with it, so a pointer kept to the old array is dead afterwards.
    for (QSurface3DSeries *old : graph.seriesList()) {
        graph.removeSeries(old);
        delete old;
    }
    pending.reset();
    graph.addSeries(series.release());
    graph.axisX()->setLabelAutoRotation(LabelAutoRotation);
    graph.axisY()->setLabelAutoRotation(LabelAutoRotation);
    graph.axisZ()->setLabelAutoRotation(LabelAutoRotation);
    return true;
}

void clear(Q3DSurface &graph, std::unique_ptr<QSurface3DSeries> &pending, bool wireframe)
{
    // A graph without a context never took a series (and cannot list them).
    if (graph.hasContext()) {
        for (QSurface3DSeries *old : graph.seriesList()) {
            graph.removeSeries(old);
            delete old;
        }
    }
    // An existing pending series is reused, so that repeated clears only update its draw mode.
    if (!pending)
        pending = std::make_unique<QSurface3DSeries>();
    setWireframe(pending.get(), wireframe);
}

} // namespace SurfaceData
