#include "app/SurfaceData.h"

#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/Logger.h"

#include <Q3DSurface>
#include <QSurface3DSeries>
#include <QSurfaceDataProxy>
#include <QValue3DAxis>

#include <algorithm>
#include <array>

namespace SurfaceData {

namespace {

// The axis labels turn with the camera up to this angle.
constexpr float LabelAutoRotation = 30;

// The largest n such that the map holds n rows of at least n values.
int squareExtent(const QList<QList<double>> &map)
{
    int n = int(map.size());
    for (const QList<double> &row : map)
        n = std::min(n, int(row.size()));
    return n;
}

} // namespace

QSurfaceDataArray *build(const QList<QList<double>> &map, int n, Layout layout, int reserve)
{
    auto *array = new QSurfaceDataArray;
    array->reserve(reserve);
    const int extent = squareExtent(map);
    if (n > extent) {
        LogStream(Log::Warning) << "Surface of" << n << "x" << n << "points from a map of" << extent << "x" << extent
                                << "values: only these are shown";
        n = extent;
    }
    for (int i = 0; i < n; ++i) {
        auto *row = new QSurfaceDataRow(n);
        for (int j = 0; j < n; ++j) {
            const double value = layout == Layout::Direct ? map.at(i).at(j) : map.at(j).at(i);
            (*row)[j].setPosition(QVector3D(float(j), float(value), float(i)));
        }
        array->append(row);
    }
    return array;
}

int mtf2DSide(const SiemensStarAnalyzer &analyzer)
{
    return analyzer.data ? int(analyzer.data->mtf2D.size()) : 0;
}

int scanSide(const SiemensStarAnalyzer &analyzer)
{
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
    proxy->resetArray(array);
    auto series = std::make_unique<QSurface3DSeries>(proxy);
    setWireframe(series.get(), wireframe);
    series->setFlatShadingEnabled(true);
    series->setBaseGradient(gradient(style.reversedGradient));
    series->setColorStyle(style.colorStyle);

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
    if (!pending)
        pending = std::make_unique<QSurface3DSeries>();
    setWireframe(pending.get(), wireframe);
}

} // namespace SurfaceData
