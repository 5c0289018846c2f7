// Raw camera frames as working images.

#include "modules/geoImage/QuorImage.h"

#include "modules/geoImage/orva/OrvaImage.h"

#include <QFileInfo>

namespace {

// Mono is tested first, so the Bayer pattern is looked up for colour formats alone. Pattern 3
// gives BayerBGGR; each other pattern value falls through to BayerGRBG.
int workingFormatOf(qint32 rawFormat)
{
    if (OrvaPixelFormat::isMono(rawFormat))
        return QuorImage::Grey;
    return OrvaPixelFormat::bayerPattern(rawFormat) == 3 ? QuorImage::BayerBGGR : QuorImage::BayerGRBG;
}

} // namespace

QuorImage::QuorImage(const OrvaImage &raw)
    : QuorImage(fromOrvaImage(raw))
{}

QuorImage QuorImage::fromOrvaImage(const OrvaImage &raw)
{
    // An unusable frame yields a default image, not an error.
    if (!raw.isValid() || !raw.pixelBuffer().hasValidLayout())
        return QuorImage();
    // Unpacked straight into the image's own buffer.
    cv::Mat samples(raw.height(), raw.width(), CV_16UC1);
    // A freshly allocated cv::Mat has no gaps between rows, so one pointer to row 0 is enough for
    // the whole frame.
    if (!raw.pixelBuffer().unpack16(samples.ptr<quint16>(0)))
        return QuorImage();

    QuorImage image(samples, workingFormatOf(raw.pixelFormat()));
    const PoseEvent &event = raw.poseEvent();
    image.setMetaData(QString::fromLatin1(PoseKey), event.pose.toVariant());
    image.setMetaData(QString::fromLatin1(EventTimeKey), event.time);
    image.setMetaData(QString::fromLatin1(CamIdKey), raw.metaData().cameraId);
    image.setMetaData(QString::fromLatin1(ExposureTimeKey), raw.metaData().exposureTime);
    // The samples now sit in 16-bit words, so the raw format's bit depth has to travel as
    // metadata.
    image.setMetaData(QString::fromLatin1(BitDepthKey), OrvaPixelFormat::bitDepth(raw.pixelFormat()));
    return image;
}

RawFileInfo QuorImage::rawFileInfo(const QString &fileName)
{
    RawFileInfo info;
    if (QFileInfo(fileName).suffix().toLower() != OrvaImage::fileSuffix())
        return info;
    OrvaMetaData metaData;
    PoseEvent pose;
    // If the combined read fails, the metadata is read alone and the pose reset, so nothing
    // half-read from the first attempt survives.
    if (!OrvaImage::readMetaDataAndPose(fileName, metaData, pose)) {
        metaData = OrvaImage::readMetaData(fileName);
        pose = PoseEvent();
    }
    if (metaData.cameraId.isEmpty())
        return info;
    info.cameraId = QString::fromUtf8(metaData.cameraId);
    info.poseEvent = pose;
    info.exposureTimeUs = metaData.exposureTime;
    return info;
}
