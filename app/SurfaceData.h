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
// its own for it (the wireframe switches act on that one). GUI thread only,
// except reduce and sampledIndices.
namespace SurfaceData {

// How a map's cells become surface rows: row i of the surface is row i of
// the map (Direct) or its column i (Transposed). Item j of a row lies at
// (x = j, y = value, z = i), in the map's cell indices.
enum class Layout {
    Direct,
    Transposed
};

// Rows and columns a surface is given at most. A dock is a few hundred pixels
// wide, so more points cannot be seen, while every point costs the graph's
// mesh and each of its frames on the GUI thread (a 1500-ring map has 9
// million cells).
inline constexpr int ShownSideLimit = 256;

// The points a surface shows: the map's own values at the chosen surface rows
// and columns, which keep their indices in the full map as positions.
struct Grid
{
    QList<int> rows;     // z of surface row r
    QList<int> columns;  // x of item c of every row
    QList<float> values; // rows x columns, row by row
};

// Of the indices 0 .. count - 1: all when there are at most `limit`;
// otherwise both ends, the middle (a map's centre) and indices spread evenly
// and mirrored about it, together with `keep`, at most `limit` in all
// (limit >= 5, keep at most 2), ascending.
QList<int> sampledIndices(int count, int limit, const QList<int> &keep);

// The n x n surface of the map, cut to the square the map really holds (a
// logged notice), so that no cell outside it is read; n <= 0 gives an empty
// grid. Beyond `limit` rows and columns it is decimated by sampledIndices:
// every point shown is a true cell at its true position, and the rows and
// columns of the largest and the smallest value are always among them, so
// that the peak, the value range and the axes read as on the full map. Pure:
// runs on any thread, on its own copy of the map.
Grid reduce(const QList<QList<double>> &map, int n, Layout layout, int limit = ShownSideLimit);

// A new array of the grid's points, reserving room for `reserve` rows.
QSurfaceDataArray *build(const Grid &grid, int reserve);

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
