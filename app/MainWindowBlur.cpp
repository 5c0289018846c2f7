#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OutputDialogs.h"
#include "framework/core/Logger.h"
#include "framework/widgets/FileChooser.h"

#include <QDoubleSpinBox>

namespace {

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
    QString error;
    if (!d->blur.blurFile(d->session->imagePath(), sigma, &error)) {
        reportBlurFailure(error);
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
    if (!d->blur.save(path))
        reportBlurFailure(tr("The blurred image could not be saved as\n%1\n\n"
                             "Choose a name ending in .tif, .tiff or .img in a folder you may write to.")
                              .arg(path));
    return true;
}
