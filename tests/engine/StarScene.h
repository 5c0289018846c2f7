#pragma once

#include "engine/SiemensStarAnalyzer.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgproc.hpp>

#include <QRandomGenerator>

#include <cmath>
#include <limits>

namespace StarScene {

// A photographed chart in miniature: a synthetic star with a rim, pasted off
// the centre of a larger grey image, optionally with what else lies around a
// chart (filled and outlined rectangles, text strokes) and sensor noise.
struct Scene
{
    int width = 800;
    int height = 600;
    double centerX = 430.3; // true star centre, image coordinates (pixel centres at +0.5)
    double centerY = 285.7;
    double outerRadius = 120; // the star's rim
    int cycles = 36;
    double sigma = 1.5;
    double phase = 0;          // rotation of the pattern, radians
    double background = 30000; // grey around the star; the star runs from 0 to 60000
    bool clutter = false;
    double noise = 0; // standard deviation of added noise, 16-bit units
    quint32 seed = 1;

    cv::Mat render() const
    {
        cv::Mat image(height, width, CV_16UC3, cv::Scalar::all(background));
        if (clutter)
            drawClutter(image);

        // The star is rendered in its own square and pasted at an integer
        // offset, which keeps its centre's fraction.
        const int margin = int(outerRadius) + 8;
        const int left = int(std::floor(centerX)) - margin;
        const int top = int(std::floor(centerY)) - margin;
        KalvorTest::SyntheticStar star;
        star.width = 2 * margin;
        star.height = 2 * margin;
        star.centerX = centerX - left;
        star.centerY = centerY - top;
        star.cycles = cycles;
        star.phase = phase;
        star.sigma = {sigma, sigma, sigma};
        star.outerRadius = outerRadius;
        cv::Mat disc = star.render();
        // The pixels whose centres lie within the rim, as the star draws it.
        cv::Mat mask(disc.size(), CV_8UC1);
        mask.forEach<uchar>([&](uchar &m, const int *at) {
            m = std::hypot(at[1] + 0.5 - star.centerX, at[0] + 0.5 - star.centerY) <= outerRadius ? 255 : 0;
        });
        disc.copyTo(image(cv::Rect(left, top, disc.cols, disc.rows)), mask);

        if (noise > 0) {
            cv::Mat values;
            image.convertTo(values, CV_32FC3);
            cv::Mat n(values.size(), CV_32FC3);
            cv::theRNG().state = seed;
            cv::randn(n, 0, noise);
            values += n;
            values.convertTo(image, CV_16UC3);
        }
        return image;
    }

    // Away from the star disc: labels, frames and marks as on a printed chart.
    void drawClutter(cv::Mat &image) const
    {
        QRandomGenerator random(seed);
        const cv::Rect keepClear(int(centerX - outerRadius - 12), int(centerY - outerRadius - 12),
                                 int(2 * outerRadius + 24), int(2 * outerRadius + 24));
        const auto grey = [&] { return cv::Scalar::all(random.bounded(60000)); };
        for (int i = 0; i < 14; ++i) {
            const cv::Rect box(random.bounded(width), random.bounded(height), 8 + random.bounded(width / 6),
                               8 + random.bounded(height / 6));
            if ((box & keepClear).area() > 0)
                continue;
            cv::rectangle(image, box, grey(), i % 3 == 0 ? cv::FILLED : 2);
        }
        for (int i = 0; i < 8; ++i) {
            const cv::Point at(random.bounded(width), random.bounded(height));
            const cv::Rect text(at.x - 4, at.y - 30, 240, 40);
            if ((text & keepClear).area() > 0)
                continue;
            cv::putText(image, "MTF 36 lp", at, cv::FONT_HERSHEY_SIMPLEX, 1.0, grey(), 2, cv::LINE_AA);
        }
    }
};

// A clean scene of the given size with the star's centre and rim.
inline Scene clean(int width, int height, double centerX, double centerY, double outerRadius)
{
    Scene scene;
    scene.width = width;
    scene.height = height;
    scene.centerX = centerX;
    scene.centerY = centerY;
    scene.outerRadius = outerRadius;
    return scene;
}

// A star of 36 cycles on a chart seen at a tilt by a camera whose focal
// length is FocalPerRadius star radii (a 24-megapixel frame with a normal
// lens and a star 1200 pixels across), blurred by sigma, in a square image
// with room around its rim.
constexpr double FocalPerRadius = 11.0;
inline KalvorTest::SyntheticStar tiltedStar(double aboutX, double aboutY, double radius, double sigma)
{
    KalvorTest::SyntheticStar star;
    const int side = 2 * int(std::ceil(1.1 * radius)) + 40;
    star.width = side;
    star.height = side;
    star.centerX = side / 2 + 0.3;
    star.centerY = side / 2 - 0.4;
    star.sigma = {sigma, sigma, sigma};
    star.outerRadius = radius;
    star.perspective = KalvorTest::SyntheticStar::tiltedBy(aboutX, aboutY, FocalPerRadius * radius);
    return star;
}

// What a sensor records of the star (pixels integrating it, then the blur),
// as 16-bit RGB: its PSF sigma is sqrt(sigma^2 + 1/12).
inline cv::Mat sensorImage(const KalvorTest::SyntheticStar &star)
{
    cv::Mat rgb;
    star.renderIntegrated().convertTo(rgb, CV_16U);
    return rgb;
}

// The same with sensor noise of that standard deviation (16-bit units) added
// before the values are rounded to 16 bits.
inline cv::Mat noisySensorImage(const KalvorTest::SyntheticStar &star, double noise, quint32 seed)
{
    cv::Mat values = star.renderIntegrated();
    cv::Mat n(values.size(), values.type());
    cv::theRNG().state = seed;
    cv::randn(n, 0, noise);
    values += n;
    cv::Mat rgb;
    values.convertTo(rgb, CV_16U);
    return rgb;
}

inline double sensorSigma(double sigma)
{
    return std::sqrt(sigma * sigma + 1.0 / 12.0);
}

// The distance from the star's centre to its rim in the image, in the
// direction angle (radians from +x toward +y): the chart's rim circle mapped
// through the perspective, sampled finely, and the ray crossed with it.
inline double rimDistance(const KalvorTest::SyntheticStar &star, double angle)
{
    constexpr int points = 20000;
    const cv::Point2d ray(std::cos(angle), std::sin(angle));
    const auto rimPoint = [&star](int k) {
        const double t = 2 * M_PI * k / points;
        return star.toImage(cv::Point2d(star.outerRadius * std::cos(t), star.outerRadius * std::sin(t)));
    };
    cv::Point2d a = rimPoint(0);
    for (int k = 1; k <= points; ++k) {
        const cv::Point2d b = rimPoint(k);
        // Solve a + u (b - a) = s ray for u in [0, 1], s > 0.
        const cv::Point2d e = b - a;
        const double det = e.x * (-ray.y) - e.y * (-ray.x);
        if (std::abs(det) > 1e-12) {
            const double u = (-a.x * (-ray.y) + a.y * (-ray.x)) / det;
            const double s = (e.x * (-a.y) - e.y * (-a.x)) / det;
            if (u >= 0 && u <= 1 && s > 0)
                return s;
        }
        a = b;
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// An analyzer with a record and the 16-bit RGB image.
inline void load(SiemensStarAnalyzer &analyzer, const cv::Mat &rgb)
{
    analyzer.initData();
    analyzer.setImage(QuorImage(rgb, QuorImage::RGB));
}

// The star of the slanted-edge checks: 330 x 330 pixels, 36 cycles blurred
// by a sigma of 1.5, its centre off the pixel centres, so that rings up to
// radius 160 fit. Rendered once per test program.
inline const KalvorTest::SyntheticStar &edgeStar()
{
    static const KalvorTest::SyntheticStar star = [] {
        KalvorTest::SyntheticStar s;
        s.width = 330;
        s.height = 330;
        s.centerX = 165.3;
        s.centerY = 164.7;
        s.cycles = 36;
        s.sigma = {1.5, 1.5, 1.5};
        return s;
    }();
    return star;
}

inline const cv::Mat &edgeStarImage()
{
    static const cv::Mat image = edgeStar().render();
    return image;
}

// The analyzer loaded with the edge star and its slanted-edge evaluation at
// the ring (five slanted-edge rings). The star's bright sectors are centred
// at image angles 2.5 + 10 k degrees, which are also ring angles (ring angle =
// image angle - 90): the line runs from the centre of one bright sector to
// that of the next dark one and crosses the edge between them, along the ray
// at 5 degrees, at right angles.
inline void measureEdgeStar(SiemensStarAnalyzer &analyzer, int ring)
{
    load(analyzer, edgeStarImage());
    analyzer.center = QPointF(edgeStar().centerX, edgeStar().centerY);
    analyzer.sleAngle1 = 25; // tenths of a degree
    analyzer.sleAngle2 = 75;
    analyzer.sleRings = 5;
    analyzer.sampleSLELines(ring);
    analyzer.getLSF();
    analyzer.getSLEMTF(analyzer.lsf1);
}

} // namespace StarScene
