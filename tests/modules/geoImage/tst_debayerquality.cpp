#include "modules/geoImage/Debayer.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include "DebayerFixtures.h"

#include <opencv2/imgproc.hpp>

#include <QMap>

#include <cmath>

// Colour error against the truth: a blurred Siemens star of known colour is
// sampled through a Bayer layout and demosaiced by every kernel; the PSNR of
// each channel goes to the test's output. The adaptive kernels must beat the
// bilinear one in every channel where all channels share one blur.
//
// Where blue is blurred more than green (a lens with axial colour), kernels
// that interpolate colour differences (MHC, DCB, AHD) carry green's finer
// detail into blue, and AHD's blue falls behind bilinear; VNG still beats it.

using namespace DebayerFixtures;

namespace {

constexpr int Border = 8; // left out: each kernel has its own edge rule

// The star in colour: red and blue scaled against green, as a tinted chart
// or light would, each channel with the given blur.
cv::Mat truth(const std::array<double, 3> &sigma)
{
    KalvorTest::SyntheticStar star;
    star.width = 320;
    star.height = 288;
    star.centerX = 160.3;
    star.centerY = 143.8;
    star.cycles = 24;
    star.sigma = sigma;
    star.black = 2000;
    star.white = 62000;
    cv::Mat image = star.render();
    std::vector<cv::Mat> channels;
    cv::split(image, channels);
    channels[0].convertTo(channels[0], CV_16U, 0.85);
    channels[2].convertTo(channels[2], CV_16U, 0.7);
    cv::merge(channels, image);
    return image;
}

// The scene of most rows, rendered once.
const cv::Mat &equalBlurTruth()
{
    static const cv::Mat rgb = truth({0.9, 0.9, 0.9});
    return rgb;
}

// PSNR per channel over the image without its border, for a peak value.
std::array<double, 3> psnr(const cv::Mat &actual, const cv::Mat &expected, double peak)
{
    const cv::Rect inner(Border, Border, actual.cols - 2 * Border, actual.rows - 2 * Border);
    std::vector<cv::Mat> a, e;
    cv::split(actual(inner), a);
    cv::split(expected(inner), e);
    std::array<double, 3> result;
    for (int c = 0; c < 3; ++c) {
        cv::Mat difference;
        cv::subtract(a[size_t(c)], e[size_t(c)], difference, cv::noArray(), CV_64F);
        const double mse = cv::mean(difference.mul(difference))[0];
        result[size_t(c)] = 10 * std::log10(peak * peak / std::max(mse, 1e-12));
    }
    return result;
}

void report(const char *name, int pattern, const std::array<double, 3> &channels)
{
    qInfo("%-10s %s  PSNR R %6.2f dB  G %6.2f dB  B %6.2f dB", name, layouts[pattern], channels[0], channels[1],
          channels[2]);
}

using Results = QMap<QString, std::array<double, 3>>;

// Whether a kernel's PSNR exceeds another's in every channel; says where not.
bool beats(const Results &results, const char *kernel, const char *baseline)
{
    bool better = true;
    for (size_t c = 0; c < 3; ++c) {
        const double mine = results[QLatin1String(kernel)][c], theirs = results[QLatin1String(baseline)][c];
        if (mine <= theirs) {
            qInfo("%s channel %d: %.2f dB, %s %.2f dB", kernel, int(c), mine, baseline, theirs);
            better = false;
        }
    }
    return better;
}

} // namespace

class TestDebayerQuality : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void adaptiveKernelsBeatBilinear_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<bool>("axialColour");
        for (int pattern = 0; pattern < 4; ++pattern)
            QTest::addRow("%s", layouts[pattern]) << pattern << false;
        QTest::newRow("blue blurred more, GRBG") << 1 << true;
    }

    void adaptiveKernelsBeatBilinear()
    {
        QFETCH(int, pattern);
        QFETCH(bool, axialColour);
        const cv::Mat rgb = axialColour ? truth({0.9, 0.8, 1.1}) : equalBlurTruth();
        const cv::Mat samples = sampled(rgb, pattern);
        Results results;
        for (const Kernel *kernel : {&bilinear, &mosaic, &mhc, &dcb, &ahd, &vng}) {
            const std::array<double, 3> channels = psnr(run(kernel->function, samples, pattern), rgb, 65535);
            report(kernel->name, pattern, channels);
            results.insert(QString::fromLatin1(kernel->name), channels);
        }
        QVERIFY(beats(results, "VNG", "bilinear"));
        if (!axialColour)
            QVERIFY(beats(results, "AHD", "bilinear"));
    }

    void eightBitKernelsBeatBilinear()
    {
        // The same star in bytes, through the display kernels.
        const cv::Mat &truth16 = equalBlurTruth();
        cv::Mat rgb;
        truth16.convertTo(rgb, CV_8U, 1.0 / 256.0);
        const int pattern = 1;
        cv::Mat mosaic8;
        sampled(truth16, pattern).convertTo(mosaic8, CV_8U, 1.0 / 256.0);
        Results results;
        const QList<QPair<const char *, Debayer8Kernel>> kernels = {
            {"bilinear8", debayerBilinear8}, {"VNG8", debayerVNG8}, {"AHD8", debayerAHD8}};
        for (const auto &[name, kernel] : kernels) {
            cv::Mat picture(rgb.rows, rgb.cols, CV_8UC4);
            kernel(mosaic8.ptr<uchar>(0), picture.ptr<uchar>(0), rgb.cols, rgb.rows, pattern, 0, 0);
            cv::Mat pictureRgb;
            cv::cvtColor(picture, pictureRgb, cv::COLOR_BGRA2RGB);
            const std::array<double, 3> channels = psnr(pictureRgb, rgb, 255);
            report(name, pattern, channels);
            results.insert(QString::fromLatin1(name), channels);
        }
        QVERIFY(beats(results, "VNG8", "bilinear8"));
        QVERIFY(beats(results, "AHD8", "bilinear8"));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestDebayerQuality)
#include "tst_debayerquality.moc"
