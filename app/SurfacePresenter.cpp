#include "app/SurfacePresenter.h"

#include "app/MeasurementSession.h"

#include <Q3DSurface>
#include <QEvent>
#include <QTimer>
#include <QWidget>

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
    // The graphs get no series yet: a series may only be attached once the
    // graph has its graphics context, which the first fill ensures.
    for (Slot &slot : m_surfaces) {
        slot.series = std::make_unique<QSurface3DSeries>();
        slot.graph = new Q3DSurface;
        slot.container = QWidget::createWindowContainer(slot.graph);
    }
    connect(&session, &MeasurementSession::opened, this, &SurfacePresenter::clearAll);
    connect(&session, &MeasurementSession::measured, this, [this](const MeasurementSession::Measurement &m) {
        if (m.wasSampled())
            fill(MTF2D);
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

QSurfaceDataArray *SurfacePresenter::build(Surface surface) const
{
    const SiemensStarAnalyzer &analyzer = m_session.analyzer();
    const SiemensStarData *record = analyzer.data.get();
    switch (surface) {
    case MTF2D:
        // The map is read transposed: surface row i is the map's column i.
        return SurfaceData::build(record ? record->mtf2D : QList<QList<double>>(), SurfaceData::mtf2DSide(analyzer),
                                  SurfaceData::Layout::Transposed, MTF2DReservedRows);
    case CenterPhase:
    case CenterMTF:
    case SurfaceCount:
        break;
    }
    // The measurement after a scan resets the engine's grids: the session
    // keeps the last scan's.
    const MeasurementSession::ScanGrids &scan = m_session.lastScan();
    return SurfaceData::build(surface == CenterPhase ? scan.phase : scan.mtf10, scan.side,
                              SurfaceData::Layout::Direct, CenterReservedRows);
}

// A graph without an OpenGL context keeps its last surface, and the slot
// keeps naming that surface's array.
void SurfacePresenter::fill(Surface surface)
{
    if (!m_session.hasMeasurement())
        return;
    Slot &slot = m_surfaces[surface];
    QSurfaceDataArray *array = build(surface);
    if (SurfaceData::show(*slot.graph, slot.series, array, surface == CenterPhase ? phaseStyle : mtfStyle,
                          wireframe(surface)))
        slot.data = array;
    slot.container->show();
    slot.container->update();
}

void SurfacePresenter::holdGraphsUntilPainted(QWidget *first)
{
    for (Slot &slot : m_surfaces) {
        // Hidden, the dock keeps its room; the graph is not exposed, so it
        // does not render.
        QSizePolicy policy = slot.container->sizePolicy();
        policy.setRetainSizeWhenHidden(true);
        slot.container->setSizePolicy(policy);
        slot.container->hide();
    }
    m_paintedFirst = first;
    first->installEventFilter(this);
}

bool SurfacePresenter::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_paintedFirst && event->type() == QEvent::Paint) {
        m_paintedFirst->removeEventFilter(this);
        m_paintedFirst = nullptr;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, &SurfacePresenter::showGraphs);
    }
    return QObject::eventFilter(watched, event);
}

void SurfacePresenter::showGraphs()
{
    for (Slot &slot : m_surfaces)
        slot.container->show();
}

void SurfacePresenter::clearAll()
{
    for (int i = 0; i < SurfaceCount; ++i) {
        Slot &slot = m_surfaces[i];
        SurfaceData::clear(*slot.graph, slot.series, wireframe(Surface(i)));
        slot.data = nullptr;
        slot.container->update();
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

QImage SurfacePresenter::render(Surface surface, const QSize &size, int samples) const
{
    return m_surfaces[surface].graph->renderToImage(samples, size);
}
