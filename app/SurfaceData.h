#pragma once

#include <Q3DTheme>
#include <QLinearGradient>
#include <QList>
#include <QSurfaceDataArray>

#include <memory>

class Q3DSurface;
class QSurface3DSeries;
class SiemensStarAnalyzer;

// The data and the look of the three 3-D surfaces (MTF 2D, CenterMTF 2D,
// CenterPhase 2D) and the attaching of a filled series to its graph. A graph
// shows one series; until its first fill the window keeps an empty series of
// its own for it (the wireframe switches act on that one). GUI thread only.
namespace SurfaceData {

// How a map's cells become surface rows: row i of the surface is row i of
// the map (Direct) or its column i (Transposed). Item j of a row lies at
// (x = j, y = value, z = i).
enum class Layout {
    Direct,
    Transposed
};

// A new array of n x n items from the map, reserving room for `reserve`
// rows. n is cut to the square the map really holds (a logged notice), so
// that no cell outside it is read; n <= 0 gives an empty array.
QSurfaceDataArray *build(const QList<QList<double>> &map, int n, Layout layout, int reserve);

// Side of the MTF 2D surface: the rows of the map.
int mtf2DSide(const SiemensStarAnalyzer &analyzer);
// Side of the centre surfaces: (gridSize - 1) subpx + 1 candidates.
int scanSide(const SiemensStarAnalyzer &analyzer);

// Eight samples of the inferno colour map from near black (0) to pale yellow
// (1), or the other way round.
QLinearGradient gradient(bool reversed);

struct Style
{
    bool reversedGradient = false;
    Q3DTheme::ColorStyle colorStyle = Q3DTheme::ColorStyleRangeGradient;
};

// The series the graph shows, or the window's own while none is attached
// (always so on a graph without an OpenGL context).
QSurface3DSeries *currentSeries(Q3DSurface &graph, const std::unique_ptr<QSurface3DSeries> &pending);

void setWireframe(QSurface3DSeries *series, bool wireframe);

// Replaces the graph's series by a new one on the array (which the series'
// proxy takes over) in the given look. A graph without an OpenGL context
// cannot take a series: then nothing changes, the array is deleted, a message
// is logged and the result is false.
bool show(Q3DSurface &graph, std::unique_ptr<QSurface3DSeries> &pending, QSurfaceDataArray *array, const Style &style,
          bool wireframe);

// The graph's series removed and deleted: the graph shows its empty axes,
// and a new pending series in the given draw mode stands in until the next
// show.
void clear(Q3DSurface &graph, std::unique_ptr<QSurface3DSeries> &pending, bool wireframe);

} // namespace SurfaceData
