// The blur command's work without a window: the file's own raster blurred
// with the 9 x 9 Gaussian, checked against the kernel written out from its
// formula, its type kept, and failures that say what happened.

#include "app/ImageBlur.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "support/TestMain.h"

#include <QTemporaryDir>

#include <cmath>

namespace {

constexpr int Side = 25;
constexpr int Spot = 12; // row and column of the bright pixel

// The sampled, normalised one-dimensional Gaussian of the 9-tap kernel.
double tap(int offset, double sigma)
{
    double sum = 0;
    for (int k = -4; k <= 4; ++k)
        sum += std::exp(-k * k / (2 * sigma * sigma));
    return std::abs(offset) > 4 ? 0.0 : std::exp(-offset * offset / (2 * sigma * sigma)) / sum;
}

} // namespace

class TestImageBlur : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    // One bright pixel becomes the kernel itself, scaled by its value; far
    // from the border, so that the border rule plays no part.
    void blursWithTheGaussianKernel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("sigma");
        QTest::newRow("16-bit RGB, sigma 1.5") << CV_16UC3 << 60000.0 << 1.5;
        QTest::newRow("16-bit RGB, sigma 0.5") << CV_16UC3 << 60000.0 << 0.5;
        QTest::newRow("8-bit grey, sigma 1.5") << CV_8UC1 << 250.0 << 1.5;
        QTest::newRow("8-bit grey, sigma 2.0") << CV_8UC1 << 250.0 << 2.0;
    }

    void blursWithTheGaussianKernel()
    {
        QFETCH(int, type);
        QFETCH(double, value);
        QFETCH(double, sigma);
        cv::Mat raster(Side, Side, type, cv::Scalar::all(0));
        const int channels = CV_MAT_CN(type);
        const int lit = channels == 3 ? 1 : 0;
        if (CV_MAT_DEPTH(type) == CV_16U)
            raster.ptr<ushort>(Spot)[Spot * channels + lit] = ushort(value);
        else
            raster.ptr<uchar>(Spot)[Spot * channels + lit] = uchar(value);
        const QString path = dir.filePath(QStringLiteral("spot-%1-%2.tif").arg(type).arg(sigma));
        QVERIFY(HugeImage::write(path, raster));

        ImageBlur blur;
        QString error;
        QVERIFY2(blur.blurFile(path, sigma, &error), qPrintable(error));
        const cv::Mat &result = blur.result();
        QCOMPARE(result.type(), type);
        QCOMPARE(result.size(), raster.size());
        cv::Mat wide;
        result.convertTo(wide, CV_64F);
        for (int y = 0; y < Side; ++y) {
            for (int x = 0; x < Side; ++x) {
                for (int c = 0; c < channels; ++c) {
                    const double expected = c == lit ? value * tap(x - Spot, sigma) * tap(y - Spot, sigma) : 0.0;
                    const double got = wide.ptr<double>(y)[x * channels + c];
                    QVERIFY2(std::abs(got - expected) <= 1.0,
                             qPrintable(QStringLiteral("(%1, %2) channel %3: %4, expected %5")
                                            .arg(x)
                                            .arg(y)
                                            .arg(c)
                                            .arg(got)
                                            .arg(expected)));
                }
            }
        }

        // Saved as TIFF, the result reads back unchanged.
        const QString saved = dir.filePath(QStringLiteral("blurred-%1-%2.tif").arg(type).arg(sigma));
        QVERIFY(blur.save(saved));
        const cv::Mat back = HugeImage::read(saved);
        QCOMPARE(back.type(), type);
        QCOMPARE(cv::norm(back, result, cv::NORM_INF), 0.0);
    }

    // A file that cannot be read again is named in the error; the last
    // result stays.
    void unreadableFileKeepsTheLastResult()
    {
        const QString path = dir.filePath("grey.tif");
        QVERIFY(HugeImage::write(path, cv::Mat(Side, Side, CV_8UC1, cv::Scalar::all(90))));
        ImageBlur blur;
        QString error;
        QVERIFY(blur.blurFile(path, 1.5, &error));
        const QString missing = dir.filePath("gone.tif");
        QVERIFY(!blur.blurFile(missing, 1.5, &error));
        QVERIFY2(error.contains(missing), qPrintable(error));
        QCOMPARE(blur.result().type(), CV_8UC1);
        QCOMPARE(cv::norm(blur.result(), cv::Mat(Side, Side, CV_8UC1, cv::Scalar::all(90)), cv::NORM_INF), 0.0);
    }

    // A suffix the image library does not write saves nothing.
    void unknownSuffixWritesNothing()
    {
        const QString path = dir.filePath("grey2.tif");
        QVERIFY(HugeImage::write(path, cv::Mat(Side, Side, CV_8UC1, cv::Scalar::all(90))));
        ImageBlur blur;
        QString error;
        QVERIFY(blur.blurFile(path, 1.5, &error));
        QVERIFY(!blur.save(dir.filePath("blurred.png")));
        QVERIFY(!QFile::exists(dir.filePath("blurred.png")));
    }
};

KALVOR_TEST_MAIN(TestImageBlur)
#include "tst_imageblur.moc"
