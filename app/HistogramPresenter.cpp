#include "app/HistogramPresenter.h"

#include "app/MeasurementSession.h"
#include "app/OverlayPresenter.h"
#include "framework/core/WorkThread.h"
#include "framework/widgets/ExtendedHistogramWidget.h"
#include "modules/geoImage/DisplayConversion.h"
#include "modules/geoImage/IntensityMapping.h"

#include <QPixmap>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

namespace {

// Red, green and blue clipping bars.
constexpr int HistogramBarMode = 2;
constexpr int RefreshHistogramBins = 65536;
// What those bins span (QuorImage::histograms).
constexpr Range<double> HistogramRange{-0.5, 65535.5};
constexpr int RefreshDelayMs = 200;

} // namespace

HistogramPresenter::HistogramPresenter(MeasurementSession &session, OverlayPresenter &overlays, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_overlays(overlays)
    , m_widget(new ExtendedHistogramWidget(HistogramBarMode))
    , m_refreshTimer(new QTimer(this))
    , m_refresh(new QFutureWatcher<Refresh>(this))
{
    m_widget->setInteractive(true);
    m_widget->setTracking(true);
    m_widget->setAutoAdjustEnabled(true);
    // Named, so that a test can wait for the refresh instead of a time.
    m_refreshTimer->setObjectName(QStringLiteral("histogramRefreshTimer"));
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(RefreshDelayMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &HistogramPresenter::updateImage);
    connect(m_refresh, &QFutureWatcherBase::finished, this, &HistogramPresenter::showRefresh);
    // A centre scan holds the GUI thread in its dialog: refresh once after it.
    connect(&session, &MeasurementSession::heldChanged, this, [this](bool held) {
        if (!held && std::exchange(m_updatePendingAfterScan, false))
            updateImage();
    });
}

// The widget belongs to its dock. A refresh still running ends on its own:
// its result holds shared copies of the image only.
HistogramPresenter::~HistogramPresenter() = default;

void HistogramPresenter::showNewImage(const QuorImage &image, QImage picture)
{
    // The bounds span the samples from black to the white the file declares,
    // as the session's opening picture does; the view shows all of the
    // histograms to come.
    const HistogramSettings opening = HistogramSettings::forFullScale(m_session.sampleFullScale());
    m_widget->setVisibleRange(HistogramRange.min, HistogramRange.max);
    m_widget->setBounds(opening.min, opening.max);
    m_widget->resetGamma();
    // The previous image's histograms go; this one's follow from the pool.
    m_widget->setHistogram(QList<Histogram>());
    m_countedSource = QuorImage();
    m_shownSource = image;
    m_shownSettings = opening;
    // Clipping begins at the white the file declares, not at the brightest
    // value the picture happens to hold.
    m_widget->setFullScale(m_session.sampleFullScale());
    // The pixmap takes the picture's pixels in place where it holds them
    // alone: a copy of a camera frame writes a hundred megabytes on the GUI
    // thread.
    QImage screen = toScreenPicture(picture);
    picture = QImage();
    m_overlays.showNewImage(QPixmap::fromImage(std::move(screen)));
    updateImage();
}

bool HistogramPresenter::isRefreshing() const
{
    return m_refreshing || m_refreshAgain || m_updatePendingAfterScan;
}

void HistogramPresenter::updateImage()
{
    if (m_session.isHeld()) {
        m_updatePendingAfterScan = true;
        return;
    }
    const QuorImage &image = m_session.workingImage();
    if (image.isNull())
        return;
    // A request while a refresh runs is taken up once it has ended.
    if (m_refreshing) {
        m_refreshAgain = true;
        return;
    }
    const HistogramSettings settings = m_widget->settings();
    const bool count = m_countedSource.image().data != image.image().data;
    // The picture follows the histograms, which may set the widget's bounds;
    // and it is made only when the picture shown maps samples otherwise (not
    // for the refresh that follows an opening, say).
    const bool draw =
        !count && (m_shownSource.image().data != image.image().data || !mapsAlike(m_shownSettings, settings));
    if (!count && !draw)
        return;
    m_refreshing = true;
    m_refresh->setFuture(QtConcurrent::run(WorkThread::pool(), [image, settings, count, draw] {
        Refresh refresh{image, settings, {}, {}};
        if (count)
            refresh.histograms = image.histograms(RefreshHistogramBins, 1);
        if (draw)
            refresh.picture = toScreenPicture(image.toQImage(settings, NamedEnum::DebayerNone));
        return refresh;
    }));
}

void HistogramPresenter::showRefresh()
{
    m_refreshing = false;
    Refresh refresh = m_refresh->result();
    // Made for an image that has been replaced meanwhile: the new one's
    // refresh follows.
    if (refresh.source.image().data == m_session.workingImage().image().data) {
        if (!refresh.histograms.isEmpty()) {
            m_countedSource = refresh.source;
            m_widget->setHistogram(refresh.histograms);
        }
        if (!refresh.picture.isNull()) {
            m_shownSource = refresh.source;
            m_shownSettings = refresh.settings;
            ++m_picturesMade;
            // The drawings over the image stay.
            m_overlays.setPicture(QPixmap::fromImage(std::move(refresh.picture)));
        }
    }
    // A request that came meanwhile (the new image's refresh, say).
    if (std::exchange(m_refreshAgain, false))
        updateImage();
}

void HistogramPresenter::setHistogramStretch()
{
    if (m_dragging)
        return;
    // A change within the delay moves the one refresh: it shows the last settings.
    m_refreshTimer->start();
}

void HistogramPresenter::setUserIsChangingHistogram(bool changing)
{
    m_dragging = changing;
    if (!changing)
        updateImage();
}
