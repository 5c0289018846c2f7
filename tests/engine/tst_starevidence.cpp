#include "EngineTestSupport.h"
#include "NoStarScenes.h"
#include "StarScene.h"
#include "engine/SpokeConvergence.h"
#include "engine/StarEvidence.h"
#include "engine/StarPresence.h"
#include "support/CameraChart.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <opencv2/core.hpp>

#include <QMap>
#include <QRegularExpression>

#include <cmath>
#include <functional>

using KalvorTest::SyntheticStar;
using D = SiemensStarData;

namespace {

constexpr double Pi = EngineTest::Pi;

// --- Rings drawn from the geometry of a star, for the judgement alone -------

// 3600 samples around the ring of the given radius about the rings' centre,
// of a star of the given cycles whose centre lies (dx, dy) from it; the
// sector pattern of each point is that of its angle about the star's centre,
// and level(angle, radius) turns it into a sample.
QList<QList<double>> ringsAround(int rings, double dx, double dy,
                                 const std::function<double(double starAngle, double radius)> &level)
{
    QList<QList<double>> all;
    for (int k = 1; k <= rings; ++k) {
        QList<double> ring(3600);
        for (int i = 0; i < 3600; ++i) {
            const double a = 2 * Pi * i / 3600;
            ring[i] = level(std::atan2(k * std::sin(a) - dy, k * std::cos(a) - dx), k);
        }
        all.append(ring);
    }
    return all;
}

// Noise as a ring of the given radius sampled from noisy pixels shows it:
// one value per pixel of arc, the samples between them interpolated.
void addPixelNoise(QList<double> &ring, int radius, double deviation, cv::RNG &random)
{
    const int knots = std::max(4, int(std::lround(2 * Pi * radius)));
    std::vector<double> value(static_cast<std::size_t>(knots));
    for (double &v : value)
        v = random.gaussian(deviation);
    for (qsizetype i = 0; i < ring.size(); ++i) {
        const double at = double(i) * knots / ring.size();
        const int k = int(at);
        const double t = at - k;
        ring[i] += (1 - t) * value[std::size_t(k)] + t * value[std::size_t((k + 1) % knots)];
    }
}

// (max - min) / (max + min) of each ring.
QList<double> modulationOf(const QList<QList<double>> &rings)
{
    QList<double> modulation;
    for (const QList<double> &ring : rings) {
        const auto [low, high] = std::minmax_element(ring.cbegin(), ring.cend());
        modulation.append((*high - *low) / (*high + *low));
    }
    return modulation;
}

// A blurred star's sine fundamental at radius r: its amplitude falls with the
// frequency cycles / (pi r) as a Gaussian MTF of sigma 1.5 makes it fall.
double blurredAmplitude(int cycles, double radius)
{
    return 20000 * SyntheticStar::analyticMtf(1.5, cycles / (Pi * radius));
}

// --- Whole measurements ----------------------------------------------------------

// Stars the tests render once: the pixels and the star's centre.
struct Picture
{
    cv::Mat rgb;
    QPointF center;
    int sampleBits = 0; // of the file the picture came from; 0: not told
};

cv::Mat withNoise(const cv::Mat &rgb, double deviation, quint64 seed)
{
    cv::Mat values;
    rgb.convertTo(values, CV_32FC3);
    cv::Mat noise(values.size(), CV_32FC3);
    cv::RNG(seed).fill(noise, cv::RNG::NORMAL, 0, deviation);
    values += noise;
    cv::Mat out;
    values.convertTo(out, CV_16UC3);
    return out;
}

// The samples a file of that many bits holds: multiples of 2^(16 - bits).
cv::Mat quantised(const cv::Mat &rgb, int bits)
{
    const double step = std::ldexp(1.0, 16 - bits);
    cv::Mat levels;
    rgb.convertTo(levels, CV_16UC3, 1 / step);
    cv::Mat out;
    levels.convertTo(out, CV_16UC3, step);
    return out;
}

cv::Mat greyRgb(const cv::Mat &values)
{
    return NoStarScenes::grey(values);
}

// The sharp star as a camera photographs the chart: rendered four times
// finer, filtered there by the point spread function's kernel (in fine
// pixels), then averaged over each pixel.
cv::Mat photographed(const SyntheticStar &star, const cv::Mat &fineKernel)
{
    constexpr int Fine = 4;
    SyntheticStar fine = star;
    fine.width = Fine * star.width;
    fine.height = Fine * star.height;
    fine.centerX = Fine * star.centerX;
    fine.centerY = Fine * star.centerY;
    fine.outerRadius = Fine * star.outerRadius;
    cv::Mat chart = fine.renderIntegratedSharp();
    cv::filter2D(chart, chart, -1, fineKernel, cv::Point(-1, -1), 0, cv::BORDER_REFLECT);
    cv::Mat pixels;
    cv::resize(chart, pixels, cv::Size(star.width, star.height), 0, 0, cv::INTER_AREA);
    return greyRgb(pixels);
}

// A lens's Gaussian of sigma along x and y (pixels), four times finer.
cv::Mat astigmaticKernel(double sigmaX, double sigmaY)
{
    const cv::Mat x = cv::getGaussianKernel(2 * int(std::ceil(16 * sigmaX)) + 1, 4 * sigmaX, CV_32F);
    const cv::Mat y = cv::getGaussianKernel(2 * int(std::ceil(16 * sigmaY)) + 1, 4 * sigmaY, CV_32F);
    return y * x.t();
}

// The camera moving evenly over length pixels at the angle (degrees) while
// a lens blurs by a sigma of half a pixel, four times finer.
cv::Mat motionKernel(double length, double degrees)
{
    const double fineLength = 4 * length;
    const int half = int(std::ceil(fineLength / 2)) + 10;
    cv::Mat kernel = cv::Mat::zeros(2 * half + 1, 2 * half + 1, CV_32F);
    const double a = degrees * Pi / 180;
    const int steps = int(8 * fineLength);
    for (int i = 0; i <= steps; ++i) {
        const double t = -fineLength / 2 + fineLength * i / steps;
        const cv::Point at(int(std::lround(half + t * std::cos(a))), int(std::lround(half + t * std::sin(a))));
        kernel.at<float>(at) += 1.f;
    }
    cv::GaussianBlur(kernel, kernel, cv::Size(), 4 * 0.5);
    return kernel / cv::sum(kernel)[0];
}

// Squares of the given side with a corner at (200, 200) of a 400 x 400
// picture, 5000 and 55000, blurred by sigma (none for 0), with sensor noise.
cv::Mat checkerboardCorner(int side, double sigma)
{
    cv::Mat board(400, 400, CV_32F);
    board.forEach<float>([side](float &v, const int *at) {
        const int column = int(std::floor(double(at[1] - 200) / side));
        const int row = int(std::floor(double(at[0] - 200) / side));
        v = (column + row) % 2 ? 55000.f : 5000.f;
    });
    if (sigma > 0)
        cv::GaussianBlur(board, board, cv::Size(), sigma);
    cv::Mat noise(board.size(), CV_32F);
    cv::RNG(3).fill(noise, cv::RNG::NORMAL, 0, 400);
    return greyRgb(board + noise);
}

// A star of radius 420 in 860 x 860 pixels, for rings up to 400.
SyntheticStar bigChart()
{
    SyntheticStar star;
    star.width = 860;
    star.height = 860;
    star.centerX = 430.3;
    star.centerY = 429.6;
    star.outerRadius = 420;
    return star;
}

cv::Mat blurredWithNoise(cv::Mat values, double noise, quint64 seed)
{
    cv::GaussianBlur(values, values, cv::Size(), 1.5);
    cv::Mat n(values.size(), CV_32F);
    cv::RNG(seed).fill(n, cv::RNG::NORMAL, 0, noise);
    return greyRgb(values + n);
}

Picture pictureOf(const SyntheticStar &star, const cv::Mat &rgb, int bits = 0)
{
    return {rgb, QPointF(star.centerX, star.centerY), bits};
}

// Built on first use: the closed-form renderings are slow.
const Picture &picture(const QString &name)
{
    static QMap<QString, Picture> made;
    if (made.contains(name))
        return made[name];
    Picture p;
    const QStringList part = name.split(' ');
    if (part[0] == "blurred") {
        const SyntheticStar star = NoStarScenes::starFillingItsFrame(part[1].toDouble());
        p = pictureOf(star, star.render());
    } else if (part[0] == "noisy") {
        const SyntheticStar star = NoStarScenes::starFillingItsFrame(1.5);
        p = pictureOf(star, withNoise(StarScene::sensorImage(star), 6000, 5));
    } else if (part[0] == "contrast") {
        SyntheticStar star = NoStarScenes::starFillingItsFrame(1.5);
        star.black = 20000;
        star.white = 20000 + part[1].toDouble();
        p = pictureOf(star, withNoise(StarScene::sensorImage(star), part[2].toDouble(), 7));
    } else if (part[0] == "tilted") {
        const SyntheticStar star = StarScene::tiltedStar(part[1].toDouble(), part[2].toDouble(), 110, 1.5);
        p = pictureOf(star, StarScene::sensorImage(star));
    } else if (part[0] == "bits") {
        const SyntheticStar star = NoStarScenes::starFillingItsFrame(1.5);
        const int bits = part[1].toInt();
        p = pictureOf(star, quantised(StarScene::sensorImage(star), bits), bits);
    } else if (part[0] == "sensor") {
        const SyntheticStar star = NoStarScenes::starFillingItsFrame(part[1].toDouble());
        p = pictureOf(star, StarScene::sensorImage(star));
    } else if (part[0] == "cycles") {
        SyntheticStar star = NoStarScenes::starFillingItsFrame(1.5);
        star.cycles = part[1].toInt();
        p = pictureOf(star, StarScene::sensorImage(star));
    } else if (part[0] == "demo") {
        const SyntheticStar star = KalvorTest::demoStar();
        p = pictureOf(star, star.render());
    } else if (part[0] == "noise") {
        p = {NoStarScenes::uniformNoise(300, 300, 1), QPointF(150.3, 149.6)};
    } else if (part[0] == "checkerboard") {
        // The centre of a square of 40 pixels, or of the side given, dark or
        // bright: the rings leave it on narrow arcs at its sides.
        const int side = part.size() > 1 ? part[1].toInt() : 40;
        const int dark = 200 / side * side + side / 2;
        const int x = part.size() > 2 && part[2] == "bright" ? dark + side : dark;
        p = {NoStarScenes::checkerboard(400, 400, side, 400), QPointF(x, dark)};
    } else if (part[0] == "photo") {
        p = {NoStarScenes::photoLike(600, 500, part[1].toULongLong()), QPointF(300.6, 250.1)};
    } else if (part[0] == "grating") {
        p = {NoStarScenes::grating(300), QPointF(163.5, 157.5)};
    } else if (part[0] == "chirp") {
        p = {NoStarScenes::chirp(300), QPointF(163.5, 157.5)};
    } else if (part[0] == "circles") {
        p = {NoStarScenes::concentricRings(300), QPointF(163.5, 157.5)};
    } else if (part[0] == "flat") {
        p = {cv::Mat(300, 300, CV_16UC3, cv::Scalar::all(30000)), QPointF(150.3, 149.6)};
    } else if (part[0] == "motion" || part[0] == "astigmatic") {
        // A star of radius 120 on grey, in 260 x 260 pixels.
        SyntheticStar star;
        star.width = 260;
        star.height = 260;
        star.centerX = 130.3;
        star.centerY = 129.6;
        star.outerRadius = 120;
        const double a = part[1].toDouble();
        const double b = part[2].toDouble();
        p = pictureOf(star, photographed(star, part[0] == "motion" ? motionKernel(a, b) : astigmaticKernel(a, b)));
    } else if (part[0] == "corner") {
        p = {checkerboardCorner(part[1].toInt(), part[2].toDouble()), QPointF(200, 200)};
    } else if (part[0] == "faint") {
        // A chart of 1.5 : 1 under light falling off by 30 % to either side.
        SyntheticStar star = bigChart();
        star.black = 20000;
        star.white = 30000;
        cv::Mat values = star.renderIntegratedSharp();
        values.forEach<float>([&star](float &v, const int *at) {
            v *= float(1 + 0.3 * (at[1] + 0.5 - star.centerX) / star.outerRadius);
        });
        p = pictureOf(star, blurredWithNoise(values, 150, 10));
    } else if (part[0] == "label") {
        // Mid grey over 30 % of the circumference from 40 pixels out.
        const SyntheticStar star = bigChart();
        cv::Mat values = star.renderIntegratedSharp();
        values.forEach<float>([&star](float &v, const int *at) {
            const double dx = at[1] + 0.5 - star.centerX;
            const double dy = at[0] + 0.5 - star.centerY;
            const double degrees = std::atan2(dy, dx) * 180 / Pi;
            if (std::hypot(dx, dy) > 40 && degrees > 10 && degrees < 118)
                v = 30000.f;
        });
        p = pictureOf(star, blurredWithNoise(values, 300, 11));
    } else if (part[0] == "sharp") {
        const SyntheticStar star = NoStarScenes::starFillingItsFrame(0.4);
        p = pictureOf(star, StarScene::sensorImage(star));
    } else if (part[0] == "big") {
        const SyntheticStar star = NoStarScenes::bigStar();
        p = pictureOf(star, StarScene::sensorImage(star));
    }
    return made[name] = p;
}

struct Measured
{
    MeasureStatus status;
    std::unique_ptr<SiemensStarAnalyzer> analyzer;
};

Measured measure(const Picture &p, QPointF at, int rings, bool fixedRadius = true,
                 D::Interpolation interpolation = D::Bilinear, NFactorRule rule = NFactorRule::OutermostRing,
                 double ringStep = 1.0)
{
    auto analyzer = std::make_unique<SiemensStarAnalyzer>();
    analyzer->initData();
    QuorImage image(p.rgb, QuorImage::RGB);
    if (p.sampleBits > 0)
        image.setMetaData(QString::fromLatin1(QuorImage::BitDepthKey), p.sampleBits);
    analyzer->setImage(image);
    analyzer->fixedRadius = fixedRadius;
    analyzer->ringStep = ringStep;
    analyzer->useNearest = interpolation == D::Nearest;
    analyzer->useBilinear = interpolation == D::Bilinear;
    analyzer->useBicubic = interpolation == D::Bicubic;
    MeasureOptions options;
    options.ringCount = rings;
    options.roiHalf = rings;
    options.nFactorRule = rule;
    const MeasureStatus status = analyzer->measureAt(at, options);
    return {status, std::move(analyzer)};
}

// Measured where the star finding finds the star and refines its centre in
// the region of the radius it found, as measure_star --find does.
Measured measureFound(const Picture &p, int rings, D::Interpolation interpolation)
{
    auto analyzer = std::make_unique<SiemensStarAnalyzer>();
    analyzer->initData();
    analyzer->setImage(QuorImage(p.rgb, QuorImage::RGB));
    analyzer->fixedRadius = true;
    analyzer->useNearest = false;
    analyzer->useBilinear = interpolation == D::Bilinear;
    analyzer->useBicubic = interpolation == D::Bicubic;
    if (!analyzer->findStar())
        return {MeasureStatus::InvalidRoi, std::move(analyzer)};
    analyzer->refineStarCenter(analyzer->foundCenter, int(analyzer->starRadius));
    MeasureOptions options;
    options.ringCount = rings;
    options.roiHalf = rings;
    const MeasureStatus status = analyzer->measureAt(analyzer->foundCenter, options);
    return {status, std::move(analyzer)};
}

// Nothing that looks like a measurement: every number "none", no MTF.
QString numbersLeft(const SiemensStarData &d)
{
    QStringList left;
    for (int c = 0; c < 3; ++c) {
        for (const double v :
             {d.mtf10[c], d.mtf10Poly[c], d.mtf10GaussOf(c), d.mtf50GaussOf(c), d.psfGauss[c].psfSigma}) {
            if (v != -1)
                left << QString("channel %1: %2").arg(c).arg(v);
        }
        if (!d.mtf[c].isEmpty())
            left << QString("channel %1: %2 MTF values").arg(c).arg(d.mtf[c].size());
    }
    return left.join(", ");
}

// A framed chart of `cycles` seen at a tilt about the image axes, from a
// distance of eleven radii, as a camera held at an angle photographs it.
KalvorTest::CameraChart tiltedChart(int cycles, double tiltAboutX, double tiltAboutY)
{
    KalvorTest::CameraChart chart = KalvorTest::CameraChart::framed(200);
    chart.print.cycles = cycles;
    chart.print.perspective = SyntheticStar::tiltedBy(tiltAboutX, tiltAboutY, 11 * chart.print.radius);
    return chart;
}

} // namespace

Q_DECLARE_METATYPE(QList<QList<double>>)

// Whether a measurement's rings show a star centred on them: every road to a
// number (a click at any ring count, key A, the batch, measure_star) measures
// through measureAt, which judges the rings before it derives an MTF. Real
// stars, blurred, noisy, faint, tilted, coarsely quantised, keep their
// measurement; noise, a checkerboard, a scene, a flat picture and the spokes
// of a star far off its centre give none. No MTF10 above the Nyquist
// frequency is kept.
class TestStarEvidence : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The judgement alone, on rings drawn from a star's geometry.
    void ringsJudged_data()
    {
        QTest::addColumn<QList<QList<double>>>("rings");
        QTest::addColumn<int>("cycles");
        QTest::addColumn<int>("verdict");
        using V = StarEvidence::Verdict;
        const auto star = [](int cycles, double dx, double dy, double tilt) {
            // A tilt squeezes the angles about the centre: twice a revolution.
            return ringsAround(42, dx, dy, [=](double a, double r) {
                const double seen = a + tilt * std::sin(2 * a);
                return 30000 + blurredAmplitude(cycles, r) * std::cos(cycles * seen);
            });
        };
        QTest::newRow("a star") << star(36, 0, 0, 0) << 36 << int(V::Star);
        // 36 x 0.05: its frequency splits into harmonics two apart.
        QTest::newRow("a star at a tilt") << star(36, 0, 0, 0.05) << 36 << int(V::Star);
        cv::RNG random(11);
        QList<QList<double>> noisy = star(36, 0, 0, 0);
        for (int k = 0; k < noisy.size(); ++k)
            addPixelNoise(noisy[k], k + 1, 3000, random);
        QTest::newRow("a star under noise") << noisy << 36 << int(V::Star);
        // Rings that enclose the centre count its cycles, though shifted by
        // up to 36 x 1.5 / 42 radians once a revolution: measured, as before.
        QTest::newRow("a star 1.5 pixels off the centre") << star(36, 1.5, 0, 0) << 36 << int(V::Star);
        QTest::newRow("the spokes 200 pixels off the centre")
            << ringsAround(42, 200, 0, [](double a, double) { return 30000 + 20000 * std::cos(36 * a); }) << 5
            << int(V::OffCentre);
        // Dark sectors three times as wide as the bright ones.
        QTest::newRow("sectors of unequal width") << ringsAround(42, 0, 0, [](double a, double) {
            return std::cos(36 * a) > std::cos(Pi / 4) ? 50000.0 : 10000.0;
        }) << 36 << int(V::NoStar);
        QTest::newRow("four cycles") << star(4, 0, 0, 0) << 4 << int(V::NoStar);
        QList<QList<double>> noise = ringsAround(42, 0, 0, [](double, double) { return 30000.0; });
        for (int k = 0; k < noise.size(); ++k)
            addPixelNoise(noise[k], k + 1, 3000, random);
        QTest::newRow("noise") << noise << 36 << int(V::NoStar);
    }

    void ringsJudged()
    {
        QFETCH(QList<QList<double>>, rings);
        QFETCH(int, cycles);
        QFETCH(int, verdict);
        const StarEvidence evidence = StarEvidence::judge(rings, modulationOf(rings), cycles, 1.0);
        QVERIFY2(int(evidence.verdict()) == verdict, qPrintable(evidence.finding()));
        QCOMPARE(evidence.finding().isEmpty(), verdict == int(StarEvidence::Verdict::Star));
    }

    // Stars keep their measurement at every ring count; where the blur
    // leaves the outermost ring without a grey level of modulation, the
    // rings cannot measure the star that the whole picture shows, and say so.
    void realStarsMeasure_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("rings");
        QTest::addColumn<int>("interpolation");
        QTest::addColumn<int>("status");
        const int measured = int(MeasureStatus::Measured);
        for (const double sigma : {0.5, 1.0, 1.5, 2.0, 3.5, 5.0}) {
            for (const int rings : {20, 42, 100}) {
                // The fundamental at the outermost ring, 30000 x 4 / pi x MTF,
                // spans twice its amplitude.
                const double amplitude = 30000 * 4 / Pi * SyntheticStar::analyticMtf(sigma, 36 / (Pi * rings));
                const int status = 2 * amplitude >= 1 ? measured : int(MeasureStatus::RingsWithoutModulation);
                QTest::addRow("blurred %g, %d rings", sigma, rings)
                    << QString("blurred %1").arg(sigma) << rings << int(D::Bilinear) << status;
            }
        }
        // Pixels that integrate the star before the blur leave faint clean
        // patterns of their own around the centre, as strong as what the
        // blur leaves of the star on the outer rings.
        for (const auto &[sigma, rings] : {std::pair{2.0, 42}, {3.5, 42}, {3.5, 100}, {5.0, 60}, {5.0, 100}}) {
            QTest::addRow("sensor pixels, blurred %g, %d rings", sigma, rings)
                << QString("sensor %1").arg(sigma) << rings << int(D::Bilinear) << measured;
        }
        QTest::newRow("blurred 1.5, nearest") << "blurred 1.5" << 42 << int(D::Nearest) << measured;
        QTest::newRow("blurred 1.5, bicubic") << "blurred 1.5" << 42 << int(D::Bicubic) << measured;
        for (const int rings : {42, 100}) {
            QTest::addRow("noise of 10 %%, %d rings", rings) << "noisy" << rings << int(D::Bilinear) << measured;
            for (const auto &[contrast, noise] : {std::pair{18000, 1200}, {18000, 3000}, {30000, 3000}}) {
                QTest::addRow("contrast %d, noise %d, %d rings", contrast, noise, rings)
                    << QString("contrast %1 %2").arg(contrast).arg(noise) << rings << int(D::Bilinear) << measured;
            }
            for (const auto &[x, y] : {std::pair{25, 0}, {0, 25}, {18, 18}, {25, 25}}) {
                QTest::addRow("tilted %d and %d degrees, %d rings", x, y, rings)
                    << QString("tilted %1 %2").arg(x).arg(y) << rings << int(D::Bilinear) << measured;
            }
            for (const int bits : {8, 12}) {
                QTest::addRow("%d-bit, %d rings", bits, rings)
                    << QString("bits %1").arg(bits) << rings << int(D::Bilinear) << measured;
            }
        }
        // A chart seen at 25 degrees is 110 cos 25 = 99.7 pixels high: rings
        // from 100 on leave it above and below.
        QTest::newRow("rings past a tilted star's rim") << "tilted 25 0" << 108 << int(D::Bilinear) << measured;
        for (const int rings : {42, 100, 299})
            QTest::addRow("demo star, %d rings", rings) << "demo" << rings << int(D::Bilinear) << measured;
        // A faint chart under light falling across it, and a label over part
        // of the star: the first harmonic and the flat arcs are not the
        // star's, and what remains is.
        for (const int rings : {100, 400}) {
            QTest::addRow("1.5 : 1 under a gradient of 30 %%, %d rings", rings)
                << "faint" << rings << int(D::Bilinear) << measured;
            QTest::addRow("label over 30 %% of the circumference, %d rings", rings)
                << "label" << rings << int(D::Bilinear) << measured;
        }
        // Charts of few cycles, for coarse resolutions.
        for (const int cycles : {5, 6, 8, 16}) {
            QTest::addRow("%d cycles, 42 rings", cycles)
                << QString("cycles %1").arg(cycles) << 42 << int(D::Bilinear) << measured;
        }
    }

    void realStarsMeasure()
    {
        QFETCH(QString, picture);
        QFETCH(int, rings);
        QFETCH(int, interpolation);
        QFETCH(int, status);
        const Picture &p = ::picture(picture);
        const Measured m = measure(p, p.center, rings, true, D::Interpolation(interpolation));
        QCOMPARE(int(m.status), status);
        const SiemensStarData &d = *m.analyzer->data;
        if (status == int(MeasureStatus::Measured)) {
            // The star's, or at a tilt one of the harmonics its frequency splits into.
            const int cycles = picture.startsWith("cycles") ? picture.section(' ', 1).toInt() : 36;
            QCOMPARE_LE(std::abs(qRound(d.cycles) - cycles), cycles / 6);
            QVERIFY(m.analyzer->hasChannelResults());
        } else {
            QCOMPARE(numbersLeft(d), QString());
        }
    }

    // A star of 72 cycles blurred by sigma 2.5 under heavy noise (1500 of a
    // 41000 span), in a frame of 1200 x 900: from 42 to 60 rings the blur
    // leaves nothing of it on the base ring, whose spectral peak is the
    // noise's, a few cycles off the star's, but the whole star shows around
    // the point. A star's count is a whole property of the chart, the same
    // on every ring: the rings are measured at the star's count, or not at
    // all. Clicked as a hand does; the noise's seeds are those whose peak
    // was once taken for the star's.
    void noisePeakIsNotTheStarsCount_data()
    {
        QTest::addColumn<unsigned>("seed");
        QTest::addColumn<int>("rings");
        for (const auto &[seed, rings] :
             {std::pair{2u, 42}, {6u, 42}, {14u, 42}, {12u, 45}, {5u, 50}, {8u, 50}, {4u, 55}, {11u, 55}, {2u, 60}})
            QTest::addRow("seed %u, %d rings", seed, rings) << seed << rings;
    }

    void noisePeakIsNotTheStarsCount()
    {
        QFETCH(unsigned, seed);
        QFETCH(int, rings);
        KalvorTest::CameraChart chart;
        chart.sensor.width = 1200;
        chart.sensor.height = 900;
        chart.print.radius = 250;
        chart.print.cycles = 72;
        chart.print.centerX = 600.3;
        chart.print.centerY = 450.7;
        chart.lens.psf.fill(KalvorTest::ChartPsf::gaussian(2.5));
        chart.sensor.noise = 1500;
        chart.sensor.seed = seed;
        const Picture p{chart.photograph(), QPointF(chart.print.centerX, chart.print.centerY)};
        const Measured m = measure(p, p.center, rings, false);
        const SiemensStarData &d = *m.analyzer->data;
        if (m.status == MeasureStatus::Measured || m.status == MeasureStatus::RingsLeaveImage)
            QCOMPARE(qRound(d.cycles), 72);
        else
            QCOMPARE(numbersLeft(d), QString());
    }

    // Nothing is measured where there is no star, at any ring count, and the
    // log says why. Stripes that rings cross more often the larger the ring
    // (a grating, a chirp, rings around another centre) are a star's spokes
    // only where the picture shows the star.
    void notStarsMeasureNothing_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("rings");
        QTest::addColumn<bool>("fixedRadius");
        for (const int rings : {20, 42, 100}) {
            for (const char *picture : {"noise", "checkerboard", "checkerboard 24 dark", "checkerboard 60 bright",
                                        "photo 5", "photo 9", "flat", "grating", "chirp", "circles"}) {
                QTest::addRow("%s, %d rings", picture, rings) << QString(picture) << rings << true;
                QTest::addRow("%s, %d rings, refined", picture, rings) << QString(picture) << rings << false;
            }
        }
    }

    void notStarsMeasureNothing()
    {
        QFETCH(QString, picture);
        QFETCH(int, rings);
        QFETCH(bool, fixedRadius);
        const Picture &p = ::picture(picture);
        RecordingSink log;
        const Measured m = measure(p, p.center, rings, fixedRadius);
        QCOMPARE(m.status, MeasureStatus::NoStarCycles);
        QCOMPARE(numbersLeft(*m.analyzer->data), QString());
        QVERIFY(!m.analyzer->hasUsableCycles());
        const QStringList said = log.texts();
        QVERIFY2(!said.filter(QRegularExpression("No Siemens star|no star cycles",
                                                 QRegularExpression::CaseInsensitiveOption))
                      .isEmpty(),
                 qPrintable(said.join('\n')));
    }

    // A click on the spokes of a star, away from its centre: the rings cross
    // the spokes, and the measurement says that the point is not the centre.
    void offTheCentre_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<int>("rings");
        QTest::addColumn<bool>("fixedRadius");
        QTest::newRow("200 pixels off, 42 rings") << QPointF(200, 0) << 42 << true;
        QTest::newRow("200 pixels off, 42 rings, refined") << QPointF(0, -200) << 42 << false;
        QTest::newRow("140 pixels off, 100 rings") << QPointF(99, 99) << 100 << true;
        QTest::newRow("60 pixels off, 20 rings") << QPointF(-60, 0) << 20 << true;
    }

    void offTheCentre()
    {
        QFETCH(QPointF, offset);
        QFETCH(int, rings);
        QFETCH(bool, fixedRadius);
        const Picture &p = picture("big");
        RecordingSink log;
        const Measured m = measure(p, p.center + offset, rings, fixedRadius);
        QCOMPARE(m.status, MeasureStatus::OffCentre);
        QCOMPARE(numbersLeft(*m.analyzer->data), QString());
        QCOMPARE(log.texts().filter("are not centred on the star").size(), 1);
    }

    // Spokes fan out from the star's centre, and the lines they run along on
    // either side of a point meet there; a grating's stripes and rings about
    // another centre do not fan out across the point.
    void spokesMeetAtTheStarsCentre_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<double>("reach");
        QTest::addColumn<bool>("meets");
        QTest::newRow("200 px off, 42 rings") << "big" << QPointF(200, 0) << 42.0 << true;
        QTest::newRow("140 px off, 100 rings") << "big" << QPointF(99, 99) << 100.0 << true;
        QTest::newRow("300 px off, 42 rings") << "big" << QPointF(-180, 240) << 42.0 << true;
        QTest::newRow("grating") << "grating" << QPointF() << 42.0 << false;
        QTest::newRow("chirp") << "chirp" << QPointF() << 42.0 << false;
        QTest::newRow("circles") << "circles" << QPointF() << 42.0 << false;
    }
    void spokesMeetAtTheStarsCentre()
    {
        QFETCH(QString, picture);
        QFETCH(QPointF, offset);
        QFETCH(double, reach);
        QFETCH(bool, meets);
        const Picture &p = ::picture(picture);
        const QPointF at = p.center + offset;
        const std::optional<cv::Point2d> meeting = SpokeConvergence::meetingPoint(p.rgb, {at.x(), at.y()}, reach);
        if (!meets) {
            // Where stripes meet by chance, no star lies there.
            if (meeting)
                QCOMPARE(measure(p, QPointF(meeting->x, meeting->y), 42).status, MeasureStatus::NoStarCycles);
            return;
        }
        QVERIFY(meeting.has_value());
        // Within a tenth of the way, where the star's presence reads the rest.
        const double miss = std::hypot(meeting->x - p.center.x(), meeting->y - p.center.y());
        QVERIFY2(
            miss <= 0.1 * std::hypot(offset.x(), offset.y()),
            qPrintable(QString("met at (%1, %2), %3 px from the centre").arg(meeting->x).arg(meeting->y).arg(miss)));
    }

    // A star blurred unevenly, as motion and astigmatism off the optical
    // axis blur it: where the blur runs along the spokes their contrast fades
    // or reverses, and those rings cross their mean fewer times than the
    // star has cycles. Measured at the true centre and where the star
    // finding puts it, as any star.
    void unevenBlurMeasures_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("rings");
        QTest::addColumn<int>("interpolation");
        QTest::addColumn<bool>("found");
        QStringList pictures;
        for (const int length : {5, 7}) {
            for (const int degrees : {0, 45, 90})
                pictures << QString("motion %1 %2").arg(length).arg(degrees);
        }
        pictures << "astigmatic 2.0 1.0"
                 << "astigmatic 2.5 0.8";
        for (const QString &picture : pictures) {
            for (const int rings : {42, 60}) {
                for (const auto &[interpolation, name] :
                     {std::pair{D::Bilinear, "bilinear"}, {D::Bicubic, "bicubic"}}) {
                    for (const bool found : {false, true}) {
                        QTest::addRow("%s, %d rings, %s%s", qPrintable(picture), rings, name, found ? ", found" : "")
                            << picture << rings << int(interpolation) << found;
                    }
                }
            }
        }
    }

    void unevenBlurMeasures()
    {
        QFETCH(QString, picture);
        QFETCH(int, rings);
        QFETCH(int, interpolation);
        QFETCH(bool, found);
        const Picture &p = ::picture(picture);
        const auto in = D::Interpolation(interpolation);
        const Measured m = found ? measureFound(p, rings, in) : measure(p, p.center, rings, true, in);
        QCOMPARE(m.status, MeasureStatus::Measured);
        QCOMPARE(qRound(m.analyzer->data->cycles), 36);
    }

    // Charts print a grey disc at the centre, often with a dark cross over
    // it and the spokes, and dot gain widens one kind of sector. Inward of
    // the rings that show the star, the blur has washed out its spokes, and
    // the rings cross the cross's two lines four times at full contrast: a
    // star still, measured at its centre.
    void markedStarsAreStars_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("radius");
        QTest::addColumn<double>("discShare");
        QTest::addColumn<double>("discGrey");
        QTest::addColumn<double>("crossWidth");
        QTest::addColumn<double>("brightShare");
        QTest::addColumn<double>("sigma");  // of a Gaussian, or smoothing the motion
        QTest::addColumn<double>("motion"); // pixels along 11 degrees; none at 0
        QTest::addColumn<int>("rings");
        QTest::addColumn<double>("tilt"); // degrees about the chart's vertical axis
        QTest::newRow("pale disc and cross") << 36 << 120.0 << 0.15 << 0.8 << 4.0 << 0.5 << 1.5 << 0.0 << 60 << 0.0;
        QTest::newRow("pale disc and cross, sectors 56 to 44")
            << 36 << 120.0 << 0.15 << 0.8 << 4.0 << 0.44 << 1.5 << 0.0 << 60 << 0.0;
        QTest::newRow("wide disc and cross, motion")
            << 19 << 284.0 << 0.19 << 0.83 << 3.6 << 0.5 << 0.94 << 3.8 << 100 << 0.0;
        QTest::newRow("wide disc and cross, motion, sectors 60 to 40")
            << 19 << 284.0 << 0.19 << 0.83 << 3.6 << 0.4 << 0.94 << 3.8 << 225 << 0.0;
        // Seen at a tilt, the disc is an ellipse whose rim the inner rings
        // cross in four places.
        QTest::newRow("dark disc at 42 degrees")
            << 44 << 200.0 << 0.15 << 0.13 << 0.0 << 0.5 << 2.5 << 0.0 << 100 << 42.0;
    }

    void markedStarsAreStars()
    {
        QFETCH(int, cycles);
        QFETCH(double, radius);
        QFETCH(double, discShare);
        QFETCH(double, discGrey);
        QFETCH(double, crossWidth);
        QFETCH(double, brightShare);
        QFETCH(double, sigma);
        QFETCH(double, motion);
        QFETCH(int, rings);
        QFETCH(double, tilt);
        KalvorTest::CameraChart chart = KalvorTest::CameraChart::framed(radius);
        chart.print.cycles = cycles;
        chart.print.perspective = SyntheticStar::tiltedBy(0, tilt, 11 * radius);
        chart.print.discShare = discShare;
        chart.print.discGrey = discGrey;
        chart.print.crossWidth = crossWidth;
        chart.print.brightShare = brightShare;
        chart.lens.psf.fill(motion > 0 ? KalvorTest::ChartPsf::motionBlur(motion, 11, sigma)
                                       : KalvorTest::ChartPsf::gaussian(sigma));
        const Picture p{chart.photograph(), QPointF(chart.print.centerX, chart.print.centerY)};
        RecordingSink log;
        const Measured m = measure(p, p.center, rings);
        QVERIFY2(m.status != MeasureStatus::NoStarCycles && m.status != MeasureStatus::OffCentre
                     && m.status != MeasureStatus::StarUnresolved,
                 qPrintable(QString("status %1: %2").arg(int(m.status)).arg(log.texts().join('\n'))));
        QVERIFY(log.texts().filter("No Siemens star").isEmpty());
        // A tilt moves the base ring's spectral peak off the star's count.
        if (m.status == MeasureStatus::Measured && tilt == 0)
            QCOMPARE(qRound(m.analyzer->data->cycles), cycles);
    }

    // Seen at a steep tilt, the chart's circles are ellipses: a ring around
    // the star's centre crosses its spokes crowded near the tilt's axis and
    // spread across it, up to 1 / cos^2 apart, and the base ring's spectral
    // peak moves off the star's count. The ring still crosses every cycle of
    // the star, evenly in the chart's own directions: a star, measured at
    // its centre.
    void steeplyTiltedStarsAreStars_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("tiltAboutX");
        QTest::addColumn<double>("tiltAboutY");
        QTest::addColumn<double>("sigma");
        QTest::addColumn<int>("rings");
        QTest::newRow("20 cycles, 45 degrees") << 20 << 0.0 << 45.0 << 1.2 << 100;
        QTest::newRow("24 cycles, 56 degrees, blurred") << 24 << 56.0 << 0.0 << 2.5 << 120;
    }

    void steeplyTiltedStarsAreStars()
    {
        QFETCH(int, cycles);
        QFETCH(double, tiltAboutX);
        QFETCH(double, tiltAboutY);
        QFETCH(double, sigma);
        QFETCH(int, rings);
        KalvorTest::CameraChart chart = tiltedChart(cycles, tiltAboutX, tiltAboutY);
        chart.lens.psf.fill(KalvorTest::ChartPsf::gaussian(sigma));
        const Picture p{chart.photograph(), QPointF(chart.print.centerX, chart.print.centerY)};
        RecordingSink log;
        const Measured m = measure(p, p.center, rings);
        QVERIFY2(m.status != MeasureStatus::NoStarCycles && m.status != MeasureStatus::OffCentre
                     && m.status != MeasureStatus::StarUnresolved,
                 qPrintable(QString("status %1: %2").arg(int(m.status)).arg(log.texts().join('\n'))));
        const StarPresence presence = StarPresence::judge(p.rgb, cv::Point2d(p.center.x(), p.center.y()));
        QVERIFY2(presence.verdict() == StarEvidence::Verdict::Star, qPrintable(presence.finding()));
    }

    // A chart seen at a tilt shows its rim and a printed disc as ellipses:
    // the whole star's probe rings that cross them see two cycles of the
    // surround's or the disc's contrast against the star's mean, stronger
    // than the blurred star's own cycles. The star is still there, of its own
    // count.
    void wholeStarSeenPastItsEllipses_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("discShare");
        QTest::addColumn<double>("discGrey");
        QTest::addColumn<double>("tiltAboutX");
        QTest::addColumn<double>("tiltAboutY");
        QTest::addColumn<double>("defocus"); // radius of the disc of light, pixels
        QTest::newRow("dark disc, 42 degrees") << 44 << 0.15 << 0.13 << 28.3 << -32.7 << 5.2;
        QTest::newRow("dark disc, 48 degrees") << 36 << 0.2 << 0.2 << 0.0 << 48.0 << 4.0;
    }

    void wholeStarSeenPastItsEllipses()
    {
        QFETCH(int, cycles);
        QFETCH(double, discShare);
        QFETCH(double, discGrey);
        QFETCH(double, tiltAboutX);
        QFETCH(double, tiltAboutY);
        QFETCH(double, defocus);
        KalvorTest::CameraChart chart = tiltedChart(cycles, tiltAboutX, tiltAboutY);
        chart.print.discShare = discShare;
        chart.print.discGrey = discGrey;
        chart.print.surround = 0.85;
        chart.lens.psf.fill(KalvorTest::ChartPsf::defocus(defocus, 0.5));
        const StarPresence presence =
            StarPresence::judge(chart.photograph(), cv::Point2d(chart.print.centerX, chart.print.centerY));
        QVERIFY2(presence.verdict() == StarEvidence::Verdict::Star, qPrintable(presence.finding()));
    }

    // Clicked where four squares meet, the rings show two cycles inward of
    // the squares' side and more beyond it: never a star, at any ring count.
    void checkerboardCornerMeasuresNothing_data()
    {
        QTest::addColumn<QString>("picture");
        QTest::addColumn<int>("rings");
        for (const int side : {30, 50, 80}) {
            for (const double sigma : {0.0, 1.5}) {
                for (const int rings : {42, 60, 80, 100, 120, 140, 160}) {
                    QTest::addRow("squares of %d, blurred %g, %d rings", side, sigma, rings)
                        << QString("corner %1 %2").arg(side).arg(sigma) << rings;
                }
            }
        }
    }

    void checkerboardCornerMeasuresNothing()
    {
        QFETCH(QString, picture);
        QFETCH(int, rings);
        const Picture &p = ::picture(picture);
        const Measured m = measure(p, p.center, rings);
        QCOMPARE(m.status, MeasureStatus::NoStarCycles);
        QCOMPARE(numbersLeft(*m.analyzer->data), QString());
    }

    // Rings a fifth of a pixel apart: the judgement takes their radii in
    // pixels. Rings that reach 8.4 pixels cannot show a star of 36 cycles,
    // which aliases within 11.5 pixels; the whole picture shows it, and the
    // rings say what to do. 100 of them reach 20 pixels, and measure it.
    void ringStepBelowAPixel_data()
    {
        QTest::addColumn<int>("rings");
        QTest::addColumn<int>("status");
        QTest::newRow("42 rings") << 42 << int(MeasureStatus::RingsWithoutModulation);
        QTest::newRow("100 rings") << 100 << int(MeasureStatus::Measured);
    }

    void ringStepBelowAPixel()
    {
        QFETCH(int, rings);
        QFETCH(int, status);
        const Picture &p = picture("sharp");
        RecordingSink log;
        const Measured m = measure(p, p.center, rings, true, D::Bilinear, NFactorRule::OutermostRing, 0.2);
        QCOMPARE(int(m.status), status);
        if (status == int(MeasureStatus::Measured)) {
            QCOMPARE(qRound(m.analyzer->data->cycles), 36);
        } else {
            QCOMPARE(numbersLeft(*m.analyzer->data), QString());
            QCOMPARE(log.texts().filter("but these rings cannot measure it").size(), 1);
            QCOMPARE(log.texts().filter("No Siemens star").size(), 0);
        }
    }

    // Rings that leave the image are judged on those inside it: noise at a
    // corner measures nothing.
    void noiseAtImageCornerMeasuresNothing()
    {
        const Picture &p = picture("noise");
        const Measured m = measure(p, QPointF(20.3, 15.6), 42);
        QCOMPARE(m.status, MeasureStatus::NoStarCycles);
        QCOMPARE(numbersLeft(*m.analyzer->data), QString());
    }

    // A star sharper than the pixels resolve: the Gaussian of sigma 0.3 has
    // its MTF10 at 0.683 / 0.3 = 2.3 lines per pixel, beyond the Nyquist
    // frequency of 1. What the rings read there is aliasing: no MTF10 above
    // it is kept, and the log says so.
    void noMtf10AboveNyquist()
    {
        const SyntheticStar star = NoStarScenes::starFillingItsFrame(0.3);
        QVERIFY(SyntheticStar::analyticMtf10(0.3) > SiemensStarAnalyzer::NyquistFrequency);
        const Picture p = pictureOf(star, star.render());
        RecordingSink log;
        const Measured m = measure(p, p.center, 100);
        QCOMPARE(m.status, MeasureStatus::Measured);
        const SiemensStarData &d = *m.analyzer->data;
        for (int c = 0; c < 3; ++c) {
            for (const double v : {d.mtf10[c], d.mtf10Poly[c], d.mtf10GaussOf(c)})
                QVERIFY2(v == -1 || v <= 1, qPrintable(QString("channel %1: MTF10 %2").arg(c).arg(v)));
        }
        QCOMPARE_GE(log.texts().filter("above the Nyquist frequency").size(), 1);
    }

    // Every channel without a number is no measurement: reference patches
    // that were never taken leave no n-factor.
    void noChannelMeasured()
    {
        const Picture &p = picture("blurred 1.5");
        RecordingSink log;
        const Measured m = measure(p, p.center, 42, true, D::Bilinear, NFactorRule::ReferencePatches);
        QCOMPARE(m.status, MeasureStatus::NoChannelMeasured);
        QVERIFY(!m.analyzer->hasChannelResults());
        QCOMPARE(log.texts().filter("No channel gave a result").size(), 1);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestStarEvidence)
#include "tst_starevidence.moc"
