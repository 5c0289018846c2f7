#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OutputDialogs.h"
#include "framework/core/Logger.h"
#include "framework/widgets/FileChooser.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include <QDoubleSpinBox>
#include <QFileInfo>

#include <opencv2/imgproc.hpp>

namespace {

// The blur's kernel: 9 x 9 pixels, sigma from the spin box in both directions.
const cv::Size blurKernel(9, 9);

QString blurTitle()
{
    return MainWindow::tr("Blur Img");
}

// A failure of the blur goes to the log and to the user.
void reportBlurFailure(const QString &text)
{
    LogStream(Log::Error) << text;
    OutputDialogs::warn(blurTitle(), text);
}

} // namespace

void MainWindow::blurImage()
{
    if (!d->session->isImageLoaded())
        return;
    const double sigma = d->controls->doubleBox(MeasurementControls::Sigma)->value();
    // The file's own raster, not the 16-bit display image.
    const cv::Mat raster = HugeImage::read(d->session->imagePath());
    if (raster.empty()) {
        reportBlurFailure(tr("The image file could not be read again:\n%1").arg(d->session->imagePath()));
        return;
    }
    try {
        cv::Mat blurred;
        cv::GaussianBlur(raster, blurred, blurKernel, sigma, sigma, cv::BORDER_DEFAULT);
        d->blurredImage = blurred;
    } catch (const cv::Exception &error) {
        reportBlurFailure(tr("The image could not be blurred:\n%1\n%2")
                              .arg(d->session->imagePath(), QString::fromStdString(error.msg)));
        return;
    }
    saveBlurredImage();
}

bool MainWindow::saveBlurredImage()
{
    // No start folder or proposed name: the dialog's own choice, as ever.
    const QString path =
        FileChooser::saveFile(this, tr("Save blurred TIF Image"), QString(), tr("Images (*.tif);;All Files (*)"));
    if (path.isEmpty())
        return true;
    // The image library logs why (an unknown suffix, a file it cannot create).
    if (!HugeImage::write(path, d->blurredImage))
        reportBlurFailure(tr("The blurred image could not be saved as\n%1\n\n"
                             "Choose a name ending in .tif, .tiff or .img in a folder you may write to.")
                              .arg(path));
    return true;
}
