#include "support/CameraChart.h"
#include "support/LensTruth.h"
#include "support/NearTo.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <opencv2/imgproc.hpp>

#include <cmath>

using KalvorTest::CameraChart;
using KalvorTest::ChartOutput;
using KalvorTest::ChartPrint;
using KalvorTest::ChartPsf;
using KalvorTest::SyntheticStar;

Q_DECLARE_METATYPE(ChartPsf)

namespace {

// Amplitude of the star's fundamental on the ring of radius r: a least-squares
// fit to every pixel centre within half a pixel of the ring, read straight
// from the pixels. An uneven PSF modulates the fundamental around the ring
// (every half turn), which puts harmonics n +- 2, n +- 4 ... beside it;
// they are fitted too, as the pixels of a ring are not spread evenly enough
// in angle to keep them apart from the fundamental otherwise.
double fundamentalOnRing(const cv::Mat &image, int channel, cv::Point2d centre, double r, int cycles)
{
    constexpr int sidebands = 4; // n - 8 ... n + 8 in steps of 2
    constexpr int terms = 1 + 2 * (2 * sidebands + 1);
    cv::Mat normal = cv::Mat::zeros(terms, terms, CV_64F);
    cv::Mat right = cv::Mat::zeros(terms, 1, CV_64F);
    cv::Mat basis(terms, 1, CV_64F);
    for (int y = int(centre.y - r - 2); y <= int(centre.y + r + 2); ++y) {
        for (int x = int(centre.x - r - 2); x <= int(centre.x + r + 2); ++x) {
            const double dx = x + 0.5 - centre.x;
            const double dy = y + 0.5 - centre.y;
            if (std::abs(std::hypot(dx, dy) - r) > 0.5)
                continue;
            const double t = std::atan2(dy, dx);
            basis.at<double>(0) = 1;
            for (int k = -sidebands; k <= sidebands; ++k) {
                const double harmonic = (cycles + 2 * k) * t;
                basis.at<double>(1 + 2 * (k + sidebands)) = std::cos(harmonic);
                basis.at<double>(2 + 2 * (k + sidebands)) = std::sin(harmonic);
            }
            normal += basis * basis.t();
            right += basis * double(image.at<cv::Vec3w>(y, x)[channel]);
        }
    }
    cv::Mat p;
    cv::solve(normal, right, p, cv::DECOMP_CHOLESKY);
    return std::hypot(p.at<double>(1 + 2 * sidebands), p.at<double>(2 + 2 * sidebands));
}

// The ring modulation of a PSF derived independently of the generator: the
// transfer function averaged over the directions a ring crosses, in closed
// form. An astigmatic Gaussian's average over the angle is a modified Bessel
// function; a motion's sinc averages to the integral of J0 over [0, 1].
double expectedRingModulation(const ChartPsf &psf, double linesPerPixel)
{
    const double f = linesPerPixel / 2; // cycles per pixel
    const double pi2f2 = M_PI * M_PI * f * f;
    const double a2 = psf.sigmaAlong * psf.sigmaAlong + 1.0 / 12;
    const double b2 = psf.sigmaAcross * psf.sigmaAcross + 1.0 / 12;
    const double gaussian = std::exp(-pi2f2 * (a2 + b2)) * std::cyl_bessel_i(0.0, pi2f2 * (a2 - b2));
    if (psf.motion <= 0)
        return gaussian;
    const int steps = 400; // Simpson's rule
    double sum = 0;
    for (int k = 0; k <= steps; ++k) {
        const double weight = (k == 0 || k == steps) ? 1 : (k % 2 ? 4 : 2);
        sum += weight * std::cyl_bessel_j(0.0, M_PI * psf.motion * f * k / steps);
    }
    return gaussian * sum / (3.0 * steps);
}

// A darker disc on a flat field: its centre and radius from the moments of
// what it takes from the field, over the pixels within reach of a guess.
// Blur and pixels move no light, so that the moments keep the print's.
struct DiscFound
{
    cv::Point2d centre;
    double radius = 0;
};

DiscFound findDisc(const cv::Mat &image, int channel, cv::Point2d guess, double reach, double field, double disc)
{
    double mass = 0;
    cv::Point2d moment(0, 0);
    for (int y = int(guess.y - reach); y <= int(guess.y + reach); ++y) {
        for (int x = int(guess.x - reach); x <= int(guess.x + reach); ++x) {
            const double taken = field - image.at<cv::Vec3w>(y, x)[channel];
            mass += taken;
            moment += cv::Point2d(x + 0.5, y + 0.5) * taken;
        }
    }
    return {moment / mass, std::sqrt(mass / (field - disc) / M_PI)};
}

// A print without a star: one flat reflectance, and a darker disc at the
// centre, whose edge is then the only one.
void printFlatWithDisc(ChartPrint &print, double discShare)
{
    print.dark = 0.7;
    print.bright = 0.7;
    print.discShare = discShare;
    print.discGrey = 0.3;
}

double levelOf(const CameraChart &chart, double reflectance)
{
    return chart.sensor.black + (chart.sensor.white - chart.sensor.black) * reflectance;
}

CameraChart smallChart()
{
    CameraChart chart;
    chart.sensor.width = 400;
    chart.sensor.height = 400;
    chart.print.centerX = 200.3;
    chart.print.centerY = 199.6;
    chart.print.radius = 180;
    return chart;
}

} // namespace

// The generator is the oracle of the checks that judge real photographs:
// check it against what follows from optics and encoding alone.
class TestCameraChart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ringModulationFollowsTheLens_data()
    {
        QTest::addColumn<ChartPsf>("psf");
        QTest::addColumn<bool>("sine");
        QTest::addColumn<double>("radius");
        QTest::newRow("gauss 1.0 sine") << ChartPsf::gaussian(1.0) << true << 40.0;
        QTest::newRow("gauss 1.5 sine") << ChartPsf::gaussian(1.5) << true << 50.0;
        QTest::newRow("gauss 2.0 sine") << ChartPsf::gaussian(2.0) << true << 80.0;
        QTest::newRow("gauss 1.5 square") << ChartPsf::gaussian(1.5) << false << 50.0;
        QTest::newRow("astigmatic 2.0x1.0 at 30") << ChartPsf::astigmatic(2.0, 1.0, 30) << true << 60.0;
        QTest::newRow("astigmatic 2.5x0.8 at 45") << ChartPsf::astigmatic(2.5, 0.8, 45) << true << 70.0;
        QTest::newRow("motion 5 at 0") << ChartPsf::motionBlur(5, 0) << true << 60.0;
        QTest::newRow("motion 7 at 45") << ChartPsf::motionBlur(7, 45) << true << 90.0;
    }

    // The fundamental's amplitude on a ring is the print's times the lens's
    // ring modulation, with the pixel aperture as a Gaussian of variance 1/12.
    // A square profile's fundamental is 4 / pi times its half swing.
    void ringModulationFollowsTheLens()
    {
        QFETCH(ChartPsf, psf);
        QFETCH(bool, sine);
        QFETCH(double, radius);
        CameraChart chart = smallChart();
        chart.lens.psf = {psf, psf, psf};
        chart.print.profile = sine ? ChartPrint::Profile::Sine : ChartPrint::Profile::Square;
        const cv::Mat photo = chart.photograph();
        const double amplitude =
            fundamentalOnRing(photo, 1, {chart.print.centerX, chart.print.centerY}, radius, chart.print.cycles);
        const double f = chart.print.cycles / (M_PI * radius);
        const double swing = (chart.sensor.white - chart.sensor.black) * (chart.print.bright - chart.print.dark) / 2;
        const double expected = expectedRingModulation(psf, f);
        const double measured = amplitude / (sine ? swing : 4 / M_PI * swing);
        QVERIFY2(std::abs(measured / expected - 1) < 0.005,
                 qPrintable(QString("ring modulation %1, expected %2").arg(measured).arg(expected)));
        // The generator's own truth agrees with the closed form.
        QCOMPARE_LT(std::abs(chart.ringModulation(1, f) / expected - 1), 1e-4);
    }

    // A defocused lens: the fundamental on a ring follows the disc's
    // 2 J1(x) / x, reversed past its first zero, as the promises' truth
    // (LensTransfer, with the pixels' 4 x 4 points) has it. The rows lie
    // before the first zero, near it and past it.
    void defocusFollowsItsDisc_data()
    {
        QTest::addColumn<ChartPsf>("psf");
        QTest::addColumn<double>("radius");
        QTest::newRow("disc 2 before its zero") << ChartPsf::defocus(2.0) << 40.0;
        QTest::newRow("disc 3 softened") << ChartPsf::defocus(3.0, 0.5) << 60.0;
        QTest::newRow("disc 4 near its zero") << ChartPsf::defocus(4.0) << 40.0;
        QTest::newRow("disc 4 past its zero") << ChartPsf::defocus(4.0) << 25.0;
        QTest::newRow("disc 1.5 sharp") << ChartPsf::defocus(1.5) << 30.0;
    }

    void defocusFollowsItsDisc()
    {
        QFETCH(ChartPsf, psf);
        QFETCH(double, radius);
        CameraChart chart = smallChart();
        chart.lens.psf = {psf, psf, psf};
        chart.print.profile = ChartPrint::Profile::Sine;
        const cv::Mat photo = chart.photograph();
        const double amplitude =
            fundamentalOnRing(photo, 1, {chart.print.centerX, chart.print.centerY}, radius, chart.print.cycles);
        const double f = chart.print.cycles / (M_PI * radius);
        const double swing = (chart.sensor.white - chart.sensor.black) * (chart.print.bright - chart.print.dark) / 2;
        // The disc's own transfer, in closed form, with the pixels as a
        // Gaussian of variance 1/12.
        const double x = M_PI * psf.disc * f;
        const double disc = 2 * std::cyl_bessel_j(1.0, x) / x;
        const double expected = expectedRingModulation(ChartPsf::gaussian(psf.sigmaAlong), f) * disc;
        const double truth = KalvorTest::LensTransfer(psf, KalvorTest::RingSampling::Exact).ringAverage(f, false);
        // The fitted amplitude is its size; the reversal is the sign.
        const double measured = amplitude / swing;
        QCOMPARE_LT(std::abs(measured - std::abs(expected)), 0.004);
        QCOMPARE_LT(std::abs(measured - std::abs(truth)), 0.003);
        QCOMPARE_LT(std::abs(chart.ringModulation(1, f) - expected), 1e-4);
        QCOMPARE(truth < 0, expected < 0);
    }

    // The promises' truth for a Gaussian lens: the pixels' 4 x 4 points
    // transfer as a Gaussian of variance 1/12 does to within a few tenths of
    // a percent below half the Nyquist frequency; read through a perfect
    // stencil, Coltman's conversion gives back the sine MTF, and its
    // Gaussian the lens's sigma; a stencil takes its share on top (bilinear
    // the most).
    void idealReadingOfAGaussianLens_data()
    {
        QTest::addColumn<double>("sigma");
        QTest::addColumn<int>("rings");
        QTest::newRow("sigma 1.5, 150 rings") << 1.5 << 150;
        QTest::newRow("sigma 2.5, 250 rings") << 2.5 << 250;
        QTest::newRow("sigma 1.0, 100 rings") << 1.0 << 100;
    }

    void idealReadingOfAGaussianLens()
    {
        QFETCH(double, sigma);
        QFETCH(int, rings);
        using KalvorTest::RingSampling;
        const double total = std::hypot(sigma, std::sqrt(1.0 / 12));
        const ChartPsf lens = ChartPsf::gaussian(sigma);
        const KalvorTest::IdealReading exact = KalvorTest::idealReading(lens, RingSampling::Exact, 36, rings);
        QCOMPARE_LT(std::abs(exact.lensMtf10 / SyntheticStar::analyticMtf10(total) - 1), 0.004);
        QCOMPARE_LT(std::abs(exact.mtf10 / SyntheticStar::analyticMtf10(total) - 1), 0.006);
        // The method's Gaussian is fitted to Coltman's series, which ends at
        // the 13th harmonic: where the sectors keep their full contrast it
        // reads up to 1.5 % above 1, and the Gaussian through all the rings
        // misses the lens's sigma by up to a percent.
        QCOMPARE_LT(std::abs(exact.psfSigma / total - 1), 0.012);
        QCOMPARE_LT(std::abs(exact.mtf50Gaussian / SyntheticStar::analyticMtf50(total) - 1), 0.012);
        QVERIFY(!exact.risesAgain && !exact.belowRings && !exact.beyondRings);
        for (std::size_t i = 0; i < exact.mtf.size(); ++i)
            QCOMPARE_LT(std::abs(exact.mtf[i] - SyntheticStar::analyticMtf(total, exact.frequency[i])), 0.015);
        // A stencil lowers the MTF10 by its transfer there: bilinear by
        // sinc^2, Catmull-Rom by less.
        const double bilinear = KalvorTest::idealReading(lens, RingSampling::Bilinear, 36, rings).mtf10;
        const double bicubic = KalvorTest::idealReading(lens, RingSampling::Bicubic, 36, rings).mtf10;
        QCOMPARE_LT(bilinear, bicubic);
        QCOMPARE_LT(bicubic, exact.mtf10);
        const double rho = exact.mtf10 / 2;
        const double sinc = std::sin(M_PI * rho) / (M_PI * rho);
        // Along an axis the loss is sinc^2 at the crossing; across the
        // directions, about as much. The Gaussian's slope turns it into a
        // share of the frequency: ln(transfer) / (2 ln 10).
        const double expectedShare = std::log(sinc * sinc) / (2 * std::log(10.0));
        QCOMPARE_LT(std::abs((bilinear / exact.mtf10 - 1) / expectedShare - 1), 0.35);
    }

    // For an isotropic Gaussian the truths are the ideal star's.
    void truthOfAGaussianIsTheIdealStars()
    {
        CameraChart chart = smallChart();
        chart.lens.psf = {ChartPsf::gaussian(1.2), ChartPsf::gaussian(1.5), ChartPsf::gaussian(1.8)};
        for (int c = 0; c < 3; ++c) {
            const double s = std::hypot(chart.lens.psf[std::size_t(c)].sigmaAlong, std::sqrt(1.0 / 12));
            QCOMPARE_LT(std::abs(chart.ringSigma(c) - s), 1e-12);
            QCOMPARE_LT(std::abs(chart.ringMtf10(c) / SyntheticStar::analyticMtf10(s) - 1), 1e-5);
        }
    }

    void discLiesAtTheCentreWithItsGrey_data()
    {
        QTest::addColumn<double>("share");
        QTest::addColumn<double>("cross");
        QTest::newRow("5 %") << 0.05 << 0.0;
        QTest::newRow("12 %") << 0.12 << 0.0;
        QTest::newRow("12 % with a cross") << 0.12 << 1.0;
    }

    void discLiesAtTheCentreWithItsGrey()
    {
        QFETCH(double, share);
        QFETCH(double, cross);
        CameraChart chart = smallChart();
        chart.lens.psf.fill(ChartPsf::gaussian(0.8));
        printFlatWithDisc(chart.print, share);
        chart.print.crossWidth = cross;
        const cv::Mat photo = chart.photograph();
        const cv::Point2d centre(chart.print.centerX, chart.print.centerY);
        const double discRadius = share * chart.print.radius;
        const double field = levelOf(chart, 0.7);
        const double grey = levelOf(chart, 0.3);
        // Off the cross, well inside the disc: its grey.
        const cv::Point inside = centre + cv::Point2d(1, 1) * (discRadius / 2 / std::sqrt(2.0));
        QCOMPARE_LT(std::abs(photo.at<cv::Vec3w>(inside)[1] - grey), 0.002 * grey);
        const DiscFound disc = findDisc(photo, 1, centre, discRadius + 6, field, grey);
        KALVOR_COMPARE_NEAR(QPointF(disc.centre.x, disc.centre.y), QPointF(centre.x, centre.y), 0.01);
        if (cross > 0) {
            // The cross, printed with the field's reflectance here, cuts the disc.
            QCOMPARE_GT(photo.at<cv::Vec3w>(cv::Point(centre))[1], grey + 0.3 * (field - grey));
        } else {
            QCOMPARE_LT(std::abs(disc.radius - discRadius), 0.02);
        }
    }

    // Lateral colour moves each channel's star about the image centre by
    // its magnification.
    void lateralColourMovesTheChannels()
    {
        CameraChart chart = smallChart();
        chart.sensor.width = 1000;
        chart.print.centerX = 900.3;
        chart.print.radius = 80;
        printFlatWithDisc(chart.print, 0.2);
        chart.lens.psf.fill(ChartPsf::gaussian(1.0));
        chart.lens.magnification = {1.0025, 1.0, 0.9975};
        const cv::Mat photo = chart.photograph();
        const double reach = chart.print.discShare * chart.print.radius + 6;
        for (int c = 0; c < 3; ++c) {
            const cv::Point2d truth = chart.trueCenter(c);
            const DiscFound disc = findDisc(photo, c, truth, reach, levelOf(chart, 0.7), levelOf(chart, 0.3));
            KALVOR_COMPARE_NEAR(QPointF(disc.centre.x, disc.centre.y), QPointF(truth.x, truth.y), 0.01);
        }
        // 400 pixels off the image centre, +-0.25 % is about +-1 pixel.
        const double shift = (chart.print.centerX - chart.sensor.width / 2.0) * 0.0025;
        QCOMPARE_LT(std::abs(chart.trueCenter(0).x - chart.trueCenter(1).x - shift), 1e-9);
        QCOMPARE_LT(std::abs(chart.trueCenter(2).x - chart.trueCenter(1).x + shift), 1e-9);
    }

    // Mosaic and demosaicing keep a flat field flat, and change a star.
    void mosaicKeepsAFlatFieldFlat()
    {
        CameraChart chart = smallChart();
        chart.print.dark = 0.5;
        chart.print.bright = 0.5;
        chart.sensor.bayer = true;
        const cv::Mat flat = chart.photograph();
        const double level = levelOf(chart, 0.5);
        double low = 0;
        double high = 0;
        cv::minMaxLoc(flat.reshape(1), &low, &high);
        QCOMPARE_LE(std::abs(low - level), 1.0);
        QCOMPARE_LE(std::abs(high - level), 1.0);

        CameraChart star = smallChart();
        const cv::Mat plain = star.photograph();
        star.sensor.bayer = true;
        QCOMPARE_GT(cv::norm(star.photograph(), plain, cv::NORM_INF), 1000.0);
    }

    void noiseHasItsDeviation_data()
    {
        QTest::addColumn<double>("noise");
        QTest::addColumn<double>("shot");
        QTest::addColumn<double>("reflectance");
        QTest::addColumn<double>("expected");
        QTest::newRow("read noise") << 100.0 << 0.0 << 0.5 << 100.0;
        QTest::newRow("shot noise at white") << 0.0 << 300.0 << 1.0 << 300.0;
        QTest::newRow("shot noise at a quarter") << 0.0 << 300.0 << 0.25 << 150.0;
        QTest::newRow("both") << 100.0 << 300.0 << 1.0 << std::hypot(100.0, 300.0);
    }

    void noiseHasItsDeviation()
    {
        QFETCH(double, noise);
        QFETCH(double, shot);
        QFETCH(double, reflectance);
        QFETCH(double, expected);
        CameraChart chart = smallChart();
        chart.print.dark = reflectance;
        chart.print.bright = reflectance;
        chart.sensor.noise = noise;
        chart.sensor.shotNoise = shot;
        cv::Scalar mean;
        cv::Scalar deviation;
        cv::meanStdDev(chart.photograph(), mean, deviation);
        for (int c = 0; c < 3; ++c)
            QCOMPARE_LT(std::abs(deviation[c] / expected - 1), 0.02);
    }

    // Gamma codes are 255 ((level - black) / (white - black))^(1 / gamma),
    // and the program reads them scaled by 256; linear files as they are.
    void encodingMapsTheLevels()
    {
        CameraChart chart = smallChart();
        chart.output.encoding = ChartOutput::Encoding::Gamma8;
        chart.output.gamma = 2.2;
        const std::array<double, 6> relative{-0.01, 0.0, 0.01, 0.2, 0.5, 1.2};
        cv::Mat photo(1, int(relative.size()), CV_16UC3);
        for (int i = 0; i < photo.cols; ++i)
            photo.at<cv::Vec3w>(0, i) = cv::Vec3w::all(ushort(std::lround(levelOf(chart, relative[i]))));
        const cv::Mat codes = chart.encode(photo);
        const std::array<int, 6> expected{0, 0, 31, 123, 186, 255};
        for (int i = 0; i < photo.cols; ++i)
            QCOMPARE(int(codes.at<cv::Vec3b>(0, i)[1]), expected[std::size_t(i)]);

        const cv::Mat measured = chart.measured(photo);
        QCOMPARE(measured.type(), CV_16UC3);
        for (int i = 0; i < photo.cols; ++i)
            QCOMPARE(int(measured.at<cv::Vec3w>(0, i)[1]), 256 * expected[std::size_t(i)]);

        chart.output.encoding = ChartOutput::Encoding::Linear16;
        QCOMPARE(cv::norm(chart.measured(photo), photo, cv::NORM_INF), 0.0);
    }

    // A JPEG keeps the picture within its compression's error.
    void jpegStaysCloseToItsCodes()
    {
        CameraChart chart = smallChart();
        const cv::Mat photo = chart.photograph();
        chart.output.encoding = ChartOutput::Encoding::Gamma8;
        const cv::Mat codes = chart.encode(photo);
        chart.output.encoding = ChartOutput::Encoding::Jpeg;
        chart.output.jpegQuality = 85;
        const cv::Mat jpeg = chart.encode(photo);
        const double error = cv::norm(jpeg, codes, cv::NORM_L2) / std::sqrt(double(codes.total() * 3));
        QCOMPARE_GT(error, 0.5);
        QCOMPARE_LT(error, 8.0);
        const cv::Mat measured = chart.measured(photo);
        cv::Mat expected;
        jpeg.convertTo(expected, CV_16UC3, 256);
        QCOMPARE_LT(cv::norm(measured, expected, cv::NORM_L1) / double(codes.total() * 3), 256.0);
    }

    void impossibleSettingsAreRefused()
    {
        CameraChart chart = smallChart();
        chart.print.radius = std::nan("");
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chart.photograph());
        chart = smallChart();
        chart.sensor.white = chart.sensor.black;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chart.photograph());
        chart = smallChart();
        chart.lens.psf[0].sigmaAlong = -1;
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chart.photograph());
        chart = smallChart();
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, chart.encode(cv::Mat(4, 4, CV_8UC3)));
    }

    // A file whose suffix does not fit the encoding is not written: a
    // 16-bit JPEG, or a JPEG under a TIFF's name, would not be what it says.
    void unfittingSuffixIsRefused()
    {
        const QTemporaryDir dir;
        CameraChart chart = smallChart();
        const cv::Mat photo(8, 8, CV_16UC3, cv::Scalar::all(20000));
        QVERIFY(chart.write(photo, dir.filePath("linear.tif").toStdString()));
        QVERIFY(!chart.write(photo, dir.filePath("linear.jpg").toStdString()));
        chart.output.encoding = ChartOutput::Encoding::Jpeg;
        QVERIFY(!chart.write(photo, dir.filePath("jpeg.tif").toStdString()));
        QVERIFY(chart.write(photo, dir.filePath("jpeg.jpg").toStdString()));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestCameraChart)
#include "tst_camerachart.moc"
