#include "app/SurfacePresenter.h"

#include "app/MeasurementSession.h"
#include "framework/core/WorkThread.h"

#include <Q3DSurface>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <cmath>

namespace {

// Rows reserved up front: the MTF map of the usual ring counts, the scan grids.
constexpr int MTF2DReservedRows = 100;
constexpr int CenterReservedRows = 10;

const SurfaceData::Style mtfStyle{false, Q3DTheme::ColorStyleRangeGradient};
const SurfaceData::Style phaseStyle{true, Q3DTheme::ColorStyleObjectGradient};

} // namespace

SurfacePresenter::SurfacePresenter(MeasurementSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{
    m_renderWait = new QTimer(this);
    m_renderWait->setSingleShot(true);
    m_renderWait->setInterval(RenderWaitMs);
    m_renderWait->callOnTimeout(this, [this] {
        m_renderAwaited = nullptr;
        takeTurn();
    });
    // The graphs get no series yet: a series may only be attached once the
    // graph has its graphics context, which the first fill ensures.
    for (int i = 0; i < SurfaceCount; ++i) {
        Slot &slot = m_surfaces[i];
        slot.series = std::make_unique<QSurface3DSeries>();
        slot.graph = new Q3DSurface;
        slot.graph->installEventFilter(this);
        slot.container = QWidget::createWindowContainer(slot.graph);
        slot.reduction = new QFutureWatcher<SurfaceData::Grid>(this);
        connect(slot.reduction, &QFutureWatcherBase::finished, this, [this, i] {
            if (!m_held)
                queueChange(Surface(i));
        });
    }
    connect(&session, &MeasurementSession::opened, this, &SurfacePresenter::clearAll);
    connect(&session, &MeasurementSession::measured, this, [this](const MeasurementSession::Measurement &m) {
        // Without a star the map's values are noise, or the zeros of "nothing
        // measured": the graph shows its empty axes, not the last star's map.
        if (m.hasResults())
            fill(MTF2D);
        else if (m.wasSampled())
            clear(MTF2D);
    });
    connect(&session, &MeasurementSession::scanned, this, [this] {
        fill(CenterPhase);
        fill(CenterMTF);
    });
}

// The containers (and the graphs they own) belong to the docks that show them.
SurfacePresenter::~SurfacePresenter() = default;

QString SurfacePresenter::title(Surface surface)
{
    switch (surface) {
    case MTF2D:
        return tr("MTF 2D");
    case CenterPhase:
        return tr("CenterPhase 2D");
    case CenterMTF:
        return tr("CenterMTF 2D");
    case SurfaceCount:
        break;
    }
    return {};
}

bool SurfacePresenter::wireframe(Surface surface) const
{
    return surface == MTF2D ? mtf2DWireframe : centerWireframe;
}

QFuture<SurfaceData::Grid> SurfacePresenter::startReduction(Surface surface) const
{
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    const SiemensStarData *record = analyzer.data.get();
    // Copies share the lists' data until the engine writes them anew, so
    // that the next measurement cannot change what is being reduced.
    QList<QList<double>> map;
    int side = 0;
    auto layout = SurfaceData::Layout::Direct;
    if (surface == MTF2D) {
        // The map is read transposed: surface row i is the map's column i.
        if (record)
            map = record->mtf2D;
        side = SurfaceData::mtf2DSide(analyzer);
        layout = SurfaceData::Layout::Transposed;
    } else {
        // The measurement after a scan resets the engine's grids: the
        // session keeps the last scan's.
        const MeasurementSession::ScanGrids &scan = m_session.lastScan();
        map = surface == CenterPhase ? scan.phase : scan.mtf10;
        side = scan.side;
    }
    // A candidate without an MTF10 holds the -1 marker: left out (NaN), the
    // graph draws no patch there and its value axis spans the values alone.
    const bool markers = surface == CenterMTF;
    return QtConcurrent::run(WorkThread::pool(), [map, side, layout, markers]() mutable {
        const auto marker = [](double v) { return !SiemensStarData::isMeasured(v); };
        if (markers) {
            for (QList<double> &row : map)
                std::replace_if(row.begin(), row.end(), marker, qQNaN());
        }
        return SurfaceData::reduce(map, side, layout);
    });
}

bool SurfacePresenter::hasValues(Surface surface, const SurfaceData::Grid &grid)
{
    // The 2-D MTF is 0 at every cell when nothing was measured.
    const bool zeroIsNothing = surface == MTF2D;
    return std::any_of(grid.values.cbegin(), grid.values.cend(),
                       [zeroIsNothing](float v) { return std::isfinite(v) && !(zeroIsNothing && v == 0); });
}

void SurfacePresenter::fill(Surface surface)
{
    if (!m_session.hasMeasurement())
        return;
    Slot &slot = m_surfaces[surface];
    slot.filling = true;
    slot.clearPending = false;
    // A reduction still running for an older fill is no longer watched.
    slot.reduction->setFuture(startReduction(surface));
}

bool SurfacePresenter::isSettled() const
{
    return m_turns.isEmpty()
        && std::none_of(m_surfaces.cbegin(), m_surfaces.cend(), [](const Slot &slot) { return slot.filling; });
}

void SurfacePresenter::queueChange(Surface surface)
{
    if (!m_turns.contains(surface))
        m_turns.append(surface);
    if (!m_turnPosted)
        takeTurn();
}

void SurfacePresenter::takeTurn()
{
    m_turnPosted = false;
    if (m_turns.isEmpty())
        return;
    const Surface surface = m_turns.takeFirst();
    Slot &slot = m_surfaces[surface];
    bool changed = false;
    if (slot.showPending) {
        slot.showPending = false;
        slot.container->show();
        changed = true;
    }
    // Held, a graph is only shown; its change waits for the release.
    if (!m_held) {
        // A report of an overtaken reduction may still be on its way.
        if (slot.filling && slot.reduction->isFinished())
            changed = showFilled(surface) || changed;
        else if (slot.clearPending)
            changed = clear(surface) || changed;
    }
    waitForRender(surface, changed);
}

void SurfacePresenter::waitForRender(Surface surface, bool changed)
{
    m_turnPosted = true;
    const Slot &slot = m_surfaces[surface];
    if (!changed || !slot.container->isVisible()) {
        QMetaObject::invokeMethod(this, &SurfacePresenter::takeTurn, Qt::QueuedConnection);
        return;
    }
    m_renderAwaited = slot.graph;
    m_renderWait->start();
}

// A graph without an OpenGL context keeps its last surface, and the slot
// keeps naming that surface's array.
bool SurfacePresenter::showFilled(Surface surface)
{
    Slot &slot = m_surfaces[surface];
    m_turns.removeAll(surface);
    slot.filling = false;
    slot.showPending = false;
    const SurfaceData::Grid grid = slot.reduction->result();
    bool changed = false;
    if (!hasValues(surface, grid)) {
        changed = clear(surface);
    } else {
        QSurfaceDataArray *array = SurfaceData::build(grid, surface == MTF2D ? MTF2DReservedRows : CenterReservedRows);
        if (SurfaceData::show(*slot.graph, slot.series, array, surface == CenterPhase ? phaseStyle : mtfStyle,
                              wireframe(surface))) {
            slot.data = array;
            changed = true;
        }
    }
    changed = changed || slot.container->isHidden();
    slot.container->show();
    slot.container->update();
    Q_EMIT surfaceShown(surface);
    return changed;
}

void SurfacePresenter::holdGraphsUntilPainted(QWidget *view, std::function<bool()> settled)
{
    for (Slot &slot : m_surfaces) {
        // Hidden, the dock keeps its room; the graph is not exposed, so it
        // does not render.
        QSizePolicy policy = slot.container->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        slot.container->setSizePolicy(policy);
        slot.container->hide();
    }
    m_paintedFirst = view;
    m_firstSettled = std::move(settled);
    view->installEventFilter(this);
}

bool SurfacePresenter::eventFilter(QObject *watched, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (watched == m_renderAwaited && (type == QEvent::UpdateRequest || type == QEvent::Expose)) {
        m_renderAwaited = nullptr;
        m_renderWait->stop();
        // Filtered before the graph renders: the timer fires after the
        // render, in a later pass of the event loop.
        QTimer::singleShot(0, this, &SurfacePresenter::takeTurn);
    }
    if (watched == m_paintedFirst && type == QEvent::Paint && m_firstSettled()) {
        m_paintedFirst->removeEventFilter(this);
        m_paintedFirst = nullptr;
        m_firstSettled = {};
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, &SurfacePresenter::showGraphs);
    }
    return QObject::eventFilter(watched, event);
}

void SurfacePresenter::showGraphs()
{
    for (int i = 0; i < SurfaceCount; ++i) {
        Slot &slot = m_surfaces[i];
        if (!slot.container->isHidden())
            continue;
        slot.showPending = true;
        queueChange(Surface(i));
    }
}

void SurfacePresenter::clearAll()
{
    for (int i = 0; i < SurfaceCount; ++i) {
        Slot &slot = m_surfaces[i];
        // A fill of the previous image still on its way is dropped.
        slot.filling = false;
        slot.clearPending = true;
        if (!m_held)
            queueChange(Surface(i));
    }
}

bool SurfacePresenter::clear(Surface surface)
{
    Slot &slot = m_surfaces[surface];
    m_turns.removeAll(surface);
    slot.clearPending = false;
    SurfaceData::clear(*slot.graph, slot.series, wireframe(surface));
    const bool shown = slot.data != nullptr;
    slot.data = nullptr;
    slot.container->update();
    return shown;
}

void SurfacePresenter::holdUpdates()
{
    m_held = true;
}

void SurfacePresenter::releaseUpdates()
{
    m_held = false;
    for (int i = 0; i < SurfaceCount; ++i) {
        const Slot &slot = m_surfaces[i];
        // A reduction still running queues itself once done.
        if ((slot.filling && slot.reduction->isFinished()) || slot.clearPending)
            queueChange(Surface(i));
    }
}

void SurfacePresenter::toggleMapWireframe()
{
    mtf2DWireframe = !mtf2DWireframe;
    Slot &slot = m_surfaces[MTF2D];
    SurfaceData::setWireframe(SurfaceData::currentSeries(*slot.graph, slot.series), mtf2DWireframe);
}

void SurfacePresenter::toggleCentreWireframe()
{
    centerWireframe = !centerWireframe;
    for (const Surface surface : {CenterMTF, CenterPhase}) {
        Slot &slot = m_surfaces[surface];
        SurfaceData::setWireframe(SurfaceData::currentSeries(*slot.graph, slot.series), centerWireframe);
    }
}

QImage SurfacePresenter::render(Surface surface, const QSize &size, int samples)
{
    Slot &slot = m_surfaces[surface];
    if (slot.filling) {
        slot.reduction->waitForFinished();
        showFilled(surface);
    } else if (slot.clearPending) {
        clear(surface);
    }
    return slot.graph->renderToImage(samples, size);
}
