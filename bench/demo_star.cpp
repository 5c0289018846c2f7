// Writes the demo image that scripts/run opens when it is given none: a 16-bit
// RGB TIFF of a 36-cycle Siemens star under a Gaussian blur of known sigma per
// channel, from the same closed form the tests measure against. Prints the
// star's centre, the sigmas and the MTF10 and MTF50 the blur implies.
//
// Usage: demo_star OUTPUT.tif

#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: demo_star OUTPUT.tif\n");
        return 2;
    }
    const QString path = QString::fromLocal8Bit(argv[1]);

    const KalvorTest::SyntheticStar star = KalvorTest::demoStar();
    const cv::Mat rgb = star.render();

    std::vector<uchar> encoded;
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    if (!cv::imencode(".tif", bgr, encoded)) {
        std::fprintf(stderr, "cannot encode the demo star\n");
        return 1;
    }
    // Written whole or not at all, so that an interrupted run leaves no half image.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)
        || file.write(reinterpret_cast<const char *>(encoded.data()), qint64(encoded.size())) != qint64(encoded.size())
        || !file.commit()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("written=%s\ncenter_x=%.3f\ncenter_y=%.3f\n", qPrintable(path), star.centerX, star.centerY);
    const char *names[3] = {"r", "g", "b"};
    for (int c = 0; c < 3; ++c)
        std::printf("sigma_%s=%.3f\nmtf10_%s=%.4f\nmtf50_%s=%.4f\n", names[c], star.sigma[c], names[c],
                    KalvorTest::SyntheticStar::analyticMtf10(star.sigma[c]), names[c],
                    KalvorTest::SyntheticStar::analyticMtf50(star.sigma[c]));
    return 0;
}
