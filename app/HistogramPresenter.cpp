#include "app/HistogramPresenter.h"

#include "app/MeasurementSession.h"
#include "app/OverlayPresenter.h"
#include "framework/widgets/ExtendedHistogramWidget.h"
#include "modules/geoImage/DisplayConversion.h"

#include <QPixmap>
#include <QTimer>

#include <utility>

namespace {

// Red, green and blue clipping bars.
constexpr int HistogramBarMode = 2;
constexpr int OpenHistogramBins = 256;
constexpr int RefreshHistogramBins = 65536;
constexpr int RefreshDelayMs = 200;

} // namespace

HistogramPresenter::HistogramPresenter(MeasurementSession &session, OverlayPresenter &overlays, QObject *parent)
    : QObject(parent)
    , m_session(session)
    , m_overlays(overlays)
    , m_widget(new ExtendedHistogramWidget(HistogramBarMode))
    , m_refreshTimer(new QTimer(this))
{
    m_widget->setInteractive(true);
    m_widget->setTracking(true);
    m_widget->setAutoAdjustEnabled(true);
    // Named, so that a test can wait for the refresh instead of a time.
    m_refreshTimer->setObjectName(QStringLiteral("histogramRefreshTimer"));
    m_refreshTimer->setSingleShot(true);
    m_refreshTimer->setInterval(RefreshDelayMs);
    connect(m_refreshTimer, &QTimer::timeout, this, &HistogramPresenter::updateImage);
    // A centre scan holds the GUI thread in its dialog: refresh once after it.
    connect(&session, &MeasurementSession::heldChanged, this, [this](bool held) {
        if (!held && std::exchange(m_updatePendingAfterScan, false))
            updateImage();
    });
}

// The widget belongs to its dock.
HistogramPresenter::~HistogramPresenter() = default;

void HistogramPresenter::showNewImage(const QuorImage &image, const QImage &picture)
{
    m_widget->resetVisibleArea();
    m_widget->resetBounds();
    m_widget->resetGamma();
    openedPicture = toScreenPicture(picture);
    // The session makes the opening picture over the full range with gamma 1.
    m_shownSource = image;
    m_shownSettings = HistogramSettings(0, 65535, 1);
    pictureSource = QuorImage();
    m_fineHistograms.clear();
    // Clipping begins at the white the file declares, not at the brightest
    // value the picture happens to hold.
    m_widget->setFullScale(m_session.sampleFullScale());
    m_widget->setHistogram(image.histograms(OpenHistogramBins, 1));
    m_overlays.showNewImage(QPixmap::fromImage(openedPicture));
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
    if (m_fineHistograms.isEmpty() || pictureSource.image().data != image.image().data) {
        pictureSource = image;
        m_fineHistograms = pictureSource.histograms(RefreshHistogramBins, 1);
    }
    m_widget->setHistogram(m_fineHistograms);
    const HistogramSettings settings = m_widget->settings();
    // The picture shown already has these settings (the refresh that follows
    // an opening, say): making it again would stall the window for nothing.
    if (m_shownSource.image().data == image.image().data && m_shownSettings == settings)
        return;
    displayPicture = toScreenPicture(pictureSource.toQImage(settings, NamedEnum::DebayerNone));
    m_shownSource = pictureSource;
    m_shownSettings = settings;
    // The drawings over the image stay.
    m_overlays.setPicture(QPixmap::fromImage(displayPicture));
}

void HistogramPresenter::setHistogramStretch()
{
    if (histogramDragging)
        return;
    displayPicture = QImage();
    // A change within the delay moves the one refresh: it shows the last settings.
    m_refreshTimer->start();
}

void HistogramPresenter::setUserIsChangingHistogram(bool changing)
{
    histogramDragging = changing;
    if (changing)
        return;
    displayPicture = QImage();
    updateImage();
}
