#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/ScanSignalWidget.h"
#include "framework/core/Logger.h"
#include "framework/widgets/ExtendedHistogramWidget.h"

#include <QDoubleSpinBox>
#include <QGraphicsItem>
#include <QGraphicsPixmapItem>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>

#include <opencv2/core.hpp>

namespace {

// A fresh picture shows the whole 16-bit range linearly; the histogram widget
// takes over from the first change the user (or its automatic adjustment) makes.
HistogramSettings fullRangeSettings()
{
    return HistogramSettings(0, 65535, 1);
}

constexpr int openHistogramBins = 256;
constexpr int refreshHistogramBins = 65536;
constexpr int refreshDelayMs = 200;

// The suffix exactly as written: a name ending in "ORVA" takes the general
// path, where the image loader still recognises the raw format.
bool isRawCameraPath(const QString &path)
{
    return path.endsWith(QLatin1String("orva"));
}

// The program's one working-image conversion (DCB for mosaics).
QuorImage workingRgbOf(const QuorImage &loaded, QString *error)
{
    QuorImage working = loaded.toWorkingRgb();
    if (working.isNull())
        *error = working.errorString();
    return working;
}

QPixmap transparentPixmap(int width, int height)
{
    QPixmap pixmap(width, height);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

} // namespace

QuorImage MainWindow::convertToRgb16(const QuorImage &loaded, const QuorImage::SourceLayout &layout,
                                     QString *error) const
{
    const cv::Mat &samples = loaded.image();
    if (samples.empty() || samples.depth() != CV_16U) {
        *error = tr("the file holds no image");
        return {};
    }
    // Grey and two-channel images repeat their first channel; four-channel
    // images drop the fourth.
    const std::array<int, 6> fromTo = layout.channels == 4 && samples.channels() >= 3
        ? std::array<int, 6>{0, 0, 1, 1, 2, 2}
        : std::array<int, 6>{0, 0, 0, 1, 0, 2};
    cv::Mat rgb(samples.size(), CV_16UC3);
    cv::mixChannels(&samples, 1, &rgb, 1, fromTo.data(), 3);
    // 8-bit samples, which the loader scales by 256, are stretched by 255 so
    // that full white stays 65025, not 65280: the window's conversion, unlike
    // the loader's (exact: 256 v x 255 / 256).
    if (layout.sampleBits == 8)
        rgb.convertTo(rgb, CV_16U, 255.0 / 256.0);
    return QuorImage(rgb, QuorImage::RGB);
}

QuorImage MainWindow::openRawFile(const QString &path, QString *error) const
{
    // The mosaic becomes 16-bit RGB through DCB.
    const QuorImage loaded = QuorImage::load(path, error);
    return loaded.isNull() ? QuorImage() : workingRgbOf(loaded, error);
}

QuorImage MainWindow::readWorkingImage(const QString &path, QString *notice, QString *error) const
{
    if (isRawCameraPath(path))
        return openRawFile(path, error);

    // Every file goes through the image library's loader, whose checks (size
    // before decoding, damaged data) hold whatever the channel count; the
    // channel count it tells then chooses the conversion.
    QuorImage::SourceLayout layout;
    const QuorImage loaded = QuorImage::load(path, error, &layout);
    if (loaded.isNull())
        return {};
    const int channels = layout.channels;
    if (channels == 1 || channels == 2 || channels == 4) {
        const QuorImage working = convertToRgb16(loaded, layout, error);
        if (!working.isNull() && channels != 1) {
            *notice = channels == 2 ? tr("Found a 2 channel image, 2nd channel ignored")
                                    : tr("Found a 4 channel image, 4th channel ignored");
        }
        return working;
    }
    // Colour images, and whatever GDAL cannot open, take the program's one
    // working-image conversion.
    return workingRgbOf(loaded, error);
}

void MainWindow::refuseImage(const QString &path, const QString &reason)
{
    const QString text = tr("Could not open %1: %2").arg(path, reason.isEmpty() ? tr("unreadable file") : reason);
    LogStream(Log::Error) << text;
    if (d->batchMode)
        return;
    QMessageBox box(QMessageBox::Critical, tr("Open image"), text, QMessageBox::Ok);
    box.exec();
}

bool MainWindow::openFile(const QString &path)
{
    // Everything that can fail comes first, so that a refused file leaves the
    // previous image, its measurement and the controls as they were.
    QString notice;
    QString error;
    const QuorImage working = readWorkingImage(path, &notice, &error);
    if (working.isNull() || working.image().type() != CV_16UC3) {
        refuseImage(path, error);
        return false;
    }
    const QImage picture = working.toQImage(fullRangeSettings(), NamedEnum::DebayerBilinear);
    if (picture.isNull()) {
        refuseImage(path, tr("the picture cannot be displayed"));
        return false;
    }

    d->mtfView->setCrossHairCursorEnabled(true);
    d->mtfView->setPointingModeCrossHairCursorEnabled(false);
    // The context menu may have left another mode; measuring needs this one.
    d->mtfView->setMode(ZoomView::ModePointing, -2);

    d->circleInnerSet = false;
    d->circleOuterSet = false;
    d->roiInvalid = false;
    d->measurementPresent = false;

    MeasurementControls &controls = *d->controls;
    {
        // Its debounce would otherwise re-measure the first measurement of
        // the new image (a batch measures at once) at another ring count.
        QDoubleSpinBox *stepBox = controls.doubleBox(MeasurementControls::RingStep);
        const QSignalBlocker blocker(stepBox);
        stepBox->setValue(1.0);
    }
    controls.button(MeasurementControls::ExtNorm)->setChecked(false);
    controls.selectInterpolation(MeasurementControls::Bilinear);

    for (const MeasurementControls::Box box :
         {MeasurementControls::RMin, MeasurementControls::RMax, MeasurementControls::GMin, MeasurementControls::GMax,
          MeasurementControls::BMin, MeasurementControls::BMax})
        controls.intBox(box)->setValue(0);
    controls.button(MeasurementControls::Homography)->setChecked(false);
    // The new analyzer takes the controls as they stand now, homography off.
    d->analyzer = SiemensStarAnalyzer();
    d->analyzer.setImage(working);
    d->analyzer.initData();
    applyControlsToAnalyzer();

    d->analyzer.data->externalMarkers.fill(QPointF(-1, -1));
    d->scanSignalWidget->hasData = false;
    d->imagePath = path;

    d->histogramWidget->resetVisibleArea();
    d->histogramWidget->resetBounds();
    d->histogramWidget->resetGamma();
    d->openedPicture = picture;
    d->displayImage = working;
    d->histogramWidget->setHistogram(working.histograms(openHistogramBins, 1));

    d->imageLoaded = true;
    d->viewWidth = d->mtfView->width();
    d->viewHeight = d->mtfView->height();

    clearOverlayItems();

    d->signalLineWidth = 2;
    d->signalThinLineWidth = 1;
    d->signalLineAlpha = 215;
    d->scanSignalWidget->lineWidth = d->signalLineWidth;
    d->scanSignalWidget->thinLineWidth = d->signalThinLineWidth;
    d->scanSignalWidget->lineAlpha = d->signalLineAlpha;

    d->imagePixmap = QPixmap::fromImage(d->openedPicture);
    for (QPixmap &field : d->plotFieldPixmaps)
        field = transparentPixmap(d->plotPixmapWidth, d->plotPixmapHeight);
    d->tallPlotPixmap = transparentPixmap(d->plotPixmapWidth, 2 * d->plotPixmapHeight);
    d->overlayPixmap = transparentPixmap(d->imagePixmap.width(), d->imagePixmap.height());
    d->overlayPainted = false;
    showPlotFields();
    composeImage();

    d->mtfView->setMaximumTargetArea(d->imageItem->boundingRect());
    d->mtfView->fitInView(d->imageItem, Qt::KeepAspectRatio);
    d->mtfView->snapToNextScaleStep(ZoomView::SnapNearest);

    if (!notice.isEmpty() && !d->batchMode) {
        QMessageBox box;
        box.setText(notice);
        box.exec();
    }
    return true;
}

void MainWindow::showPlotFields()
{
    using Anchor = DisplayZoomView::Anchor;
    const std::array<Anchor, 3> anchors{Anchor::TopRight, Anchor::Right, Anchor::BottomRight};
    for (size_t i = 0; i < anchors.size(); ++i)
        d->mtfView->setFieldPixmap(d->plotFieldPixmaps[i], 0, anchors[i], 0, 1.0, QPoint(0, 0));
}

void MainWindow::updateImage()
{
    // A centre scan holds the GUI thread in its dialog: refresh once after it.
    if (d->scanRunning) {
        d->imageUpdatePendingAfterScan = true;
        return;
    }
    if (d->displayImage.isNull())
        return;
    d->pictureSource = d->displayImage;
    d->histogramWidget->setHistogram(d->pictureSource.histograms(refreshHistogramBins, 1));
    d->displayPicture = d->pictureSource.toQImage(d->histogramWidget->settings(), NamedEnum::DebayerNone);
    d->imagePixmap = QPixmap::fromImage(d->displayPicture);
    // The drawings over the image stay.
    composeImage();
}

void MainWindow::setHistogramStretch(HistogramSettings)
{
    if (d->histogramDragging)
        return;
    d->displayPicture = QImage();
    QTimer::singleShot(refreshDelayMs, this, &MainWindow::updateImage);
}

void MainWindow::setUserIsChangingHistogram(bool changing)
{
    d->histogramDragging = changing;
    if (changing)
        return;
    d->displayPicture = QImage();
    updateImage();
}
