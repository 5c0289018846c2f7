#include "app/WorkingImageReader.h"

#include "modules/geoImage/DisplayConversion.h"

#include <QScopeGuard>

#include <opencv2/core.hpp>

#include <array>
#include <cmath>
#include <utility>

namespace {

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

// One-, two- and four-channel rasters as 16-bit RGB; *fullScale follows the
// 8-bit stretch.
QuorImage convertToRgb16(const QuorImage &loaded, const QuorImage::SourceLayout &layout, QString *error,
                         double *fullScale)
{
    const cv::Mat &samples = loaded.image();
    if (samples.empty() || samples.depth() != CV_16U) {
        *error = WorkingImageReader::tr("the file holds no image");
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
    if (layout.sampleBits == 8) {
        rgb.convertTo(rgb, CV_16U, 255.0 / 256.0);
        *fullScale = std::round(*fullScale * 255.0 / 256.0);
    }
    return QuorImage(rgb, QuorImage::RGB);
}

// *fullScale: where the file's full white lies in the working image.
QuorImage readWorkingImage(const QString &path, QString *notice, QString *error, double *fullScale)
{
    QuorImage::SourceLayout layout;
    // The mosaic of a raw camera file becomes 16-bit RGB through DCB.
    if (isRawCameraPath(path)) {
        const QuorImage loaded = QuorImage::load(path, error, &layout);
        *fullScale = layout.fullScale();
        return loaded.isNull() ? QuorImage() : workingRgbOf(loaded, error);
    }
    // Every file goes through the image library's loader, whose checks (size
    // before decoding, damaged data) hold whatever the channel count; the
    // channel count it tells then chooses the conversion.
    const QuorImage loaded = QuorImage::load(path, error, &layout);
    if (loaded.isNull())
        return {};
    *fullScale = layout.fullScale();
    const int channels = layout.channels;
    if (channels == 1 || channels == 2 || channels == 4) {
        const QuorImage working = convertToRgb16(loaded, layout, error, fullScale);
        if (!working.isNull() && channels != 1) {
            *notice = channels == 2 ? WorkingImageReader::tr("Found a 2 channel image, 2nd channel ignored")
                                    : WorkingImageReader::tr("Found a 4 channel image, 4th channel ignored");
        }
        return working;
    }
    // Colour images, and whatever GDAL cannot open, take the program's one
    // working-image conversion.
    return workingRgbOf(loaded, error);
}

void readHere(const std::function<void()> &work)
{
    work();
}

} // namespace

WorkingImageReader::WorkingImageReader()
    : m_runner(readHere)
{}

WorkingImageReader::Read WorkingImageReader::read(const QString &path)
{
    Read read;
    if (m_reading) {
        // The window answers timers while a file is read; nothing they start
        // may open another.
        read.error = tr("another image is being opened");
        return read;
    }
    {
        m_reading = true;
        const auto done = qScopeGuard([this] { m_reading = false; });
        m_runner([&] {
            read.working = readWorkingImage(path, &read.notice, &read.error, &read.fullScale);
            if (!read.working.isNull() && read.working.image().type() == CV_16UC3) {
                read.picture =
                    toScreenPicture(read.working.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerBilinear));
            }
        });
    }
    const auto refuse = [&read](const QString &error) {
        read.working = QuorImage();
        read.picture = QImage();
        read.error = error;
        read.notice.clear();
    };
    if (read.working.isNull() || read.working.image().type() != CV_16UC3)
        refuse(read.error.isEmpty() ? tr("unreadable file") : read.error);
    else if (read.picture.isNull())
        refuse(tr("the picture cannot be displayed"));
    return read;
}

void WorkingImageReader::setRunner(Runner runner)
{
    m_runner = runner ? std::move(runner) : Runner(readHere);
}
