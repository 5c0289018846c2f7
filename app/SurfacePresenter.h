#pragma once

#include "app/SurfaceData.h"

#include <QFutureWatcher>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <QString>

#include <array>
#include <functional>
#include <memory>

class MeasurementSession;
class Q3DSurface;
class QSurface3DSeries;
class QTimer;
class QWidget;

// The three 3-D surfaces: the 2-D MTF map after each measurement, and the
// centre scan's MTF10 and phase grids after each scan that ran to its end.
// Each surface is a graph in a window container that the window puts into a
// dock; a graph keeps the data of its last fill until a new image empties
// all three, or a measurement without a star empties the 2-D MTF. Values the
// engine marks as missing are not drawn as values: a candidate without an
// MTF10 leaves a hole in CenterMTF, and a map without any value leaves its
// graph empty.
//
// A graph gets at most SurfaceData::ShownSideLimit rows and columns of its
// map (SurfaceData::reduce); the engine's record keeps the full map for
// everything that reads numbers. The reduction runs on Qt's global thread
// pool on a copy of the map, and the graph takes the result on the GUI
// thread (surfaceShown); a fill that a newer one overtakes, or that a new
// image empties, is never shown. A graph renders on the GUI thread, slowly in
// software OpenGL, each render one event: the graphs take their changes (and
// their first showing) one at a time, each once the graph before has
// rendered and the event loop has come round, so that the window answers
// between two renders instead of after all three. Called on the GUI thread
// only.
class SurfacePresenter : public QObject
{
    Q_OBJECT

public:
    // In the order the window creates their docks.
    enum Surface {
        MTF2D,
        CenterPhase,
        CenterMTF,
        SurfaceCount
    };
    Q_ENUM(Surface)

    explicit SurfacePresenter(MeasurementSession &session, QObject *parent = nullptr);
    ~SurfacePresenter() override;

    // The dock title ("MTF 2D", "CenterPhase 2D", "CenterMTF 2D").
    static QString title(Surface surface);
    // The graph's window container, parentless until a dock takes it.
    QWidget *container(Surface surface) const { return m_surfaces[surface].container; }
    Q3DSurface *graph(Surface surface) const { return m_surfaces[surface].graph; }

    // The graphs' first render costs most of a start under software OpenGL
    // (its shaders are compiled then): it waits, with the graphs hidden in
    // their docks' room, until `view` has painted while `settled` holds (the
    // picture is in it, or none is on its way) and the event loop has come
    // round again, so that the picture comes first. A paint while the file
    // is still being read shows no picture and does not count. A fill shows
    // its graph at once.
    void holdGraphsUntilPainted(QWidget *view, std::function<bool()> settled);
    // The surface built anew from the engine's record and shown once its
    // reduction is done; nothing without a measurement.
    void fill(Surface surface);
    // Whether a fill of the surface is still on its way to the graph.
    bool isFilling(Surface surface) const { return m_surfaces[surface].filling; }
    // Whether every graph shows its last change (its fill, its emptying):
    // none is on its way or waiting its turn.
    bool isSettled() const;
    // Every graph emptied: its axes without a surface.
    void clearAll();
    // While held, a new image's emptying and its fills wait; releasing shows
    // the last of them. A batch thus draws each image's surfaces once, when
    // its result stands, not the empty ones of its opening.
    void holdUpdates();
    void releaseUpdates();
    // Key E: the MTF map's wireframe; key W: both centre surfaces'.
    void toggleMapWireframe();
    void toggleCentreWireframe();
    // An off-screen render for the export, of the last fill (waited for).
    QImage render(Surface surface, const QSize &size, int samples);

    // Named as the window's record names them.
    bool mtf2DWireframe = false;
    bool centerWireframe = true;

Q_SIGNALS:
    // The graph shows the surface of the last fill, or its empty axes when
    // the fill had no values (or kept its old one when it has no OpenGL
    // context).
    void surfaceShown(SurfacePresenter::Surface surface);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showGraphs();
    // The graph's change (its showing, its fill shown or its emptying) waits
    // its turn.
    void queueChange(Surface surface);
    void takeTurn();
    // The next turn comes after the graph's render, or at once when it did
    // not change or is hidden; a render that does not come (a covered
    // window) is waited for RenderWaitMs at most.
    void waitForRender(Surface surface, bool changed);
    static constexpr int RenderWaitMs = 250;
    // The finished reduction handed to the graph; a grid without values
    // empties it instead. Whether the graph has something new to render.
    bool showFilled(Surface surface);
    static bool hasValues(Surface surface, const SurfaceData::Grid &grid);

    struct Slot
    {
        Q3DSurface *graph = nullptr;
        QWidget *container = nullptr;
        // Attached to the graph at its first fill; holds the look until then.
        std::unique_ptr<QSurface3DSeries> series;
        // The array of the last fill, as the graph's series shows it.
        QSurfaceDataArray *data = nullptr;
        QFutureWatcher<SurfaceData::Grid> *reduction = nullptr;
        // A reduction is running for the graph; cleared when it is shown or
        // is to be dropped.
        bool filling = false;
        // Emptied, not yet shown so.
        bool clearPending = false;
        // Held hidden until the first picture was painted, not yet shown.
        bool showPending = false;
    };
    // Whether the graph showed a surface before.
    bool clear(Surface surface);
    bool wireframe(Surface surface) const;
    // The reduction of the surface's map, started on the pool.
    QFuture<SurfaceData::Grid> startReduction(Surface surface) const;

    MeasurementSession &m_session;
    std::array<Slot, SurfaceCount> m_surfaces;
    bool m_held = false;
    // Graphs whose change waits its turn, and whether a turn is on its way
    // (posted, or waiting for the render of the graph before).
    QList<Surface> m_turns;
    bool m_turnPosted = false;
    QObject *m_renderAwaited = nullptr; // the graph whose render the next turn waits for
    QTimer *m_renderWait = nullptr;
    QWidget *m_paintedFirst = nullptr; // while the graphs wait for it
    std::function<bool()> m_firstSettled;
};
