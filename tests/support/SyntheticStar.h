#pragma once

#include <opencv2/core.hpp>

#include <array>

namespace KalvorTest {

// A square-wave Siemens star blurred by a Gaussian point spread function and
// point-sampled at pixel centres (x + 0.5, y + 0.5), computed from the closed
// form of the blur rather than by filtering a raster, so that measurements can
// be checked against the analytic MTF of the blur.
struct SyntheticStar
{
    int width = 400;
    int height = 400;
    double centerX = 200.0; // in image pixels; pixel centres lie at integer + 0.5
    double centerY = 200.0;
    int cycles = 36;                            // dark/bright pairs per revolution
    double phase = 0.0;                         // rotation of the pattern in radians
    std::array<double, 3> sigma{1.5, 1.5, 1.5}; // PSF sigma per channel R, G, B, in pixels
    double black = 0.0;
    double white = 60000.0;
    // Beyond this radius (pixels) the star gives way to a flat grey of
    // (black + white) / 2; <= 0 fills the whole image with the star.
    double outerRadius = -1.0;
    // The chart seen at a tilt: maps offsets from the centre on the chart,
    // in pixels of the upright star, to offsets from (centerX, centerY) in
    // the image (tiltedBy builds one). The identity for an upright chart.
    // Only the integrated renderings draw through it.
    cv::Matx33d perspective = cv::Matx33d::eye();

    // CV_16UC3 in the order R, G, B. Upright charts only (throws
    // std::logic_error for another perspective): the closed form of the blur
    // holds for the upright pattern.
    cv::Mat render() const;

    // The same pattern as a raster that is quick to make at camera sizes, for
    // tools and benchmarks: the sharp star (sigma not applied) with every
    // pixel integrating it over its area from 4 x 4 samples, as a sensor's
    // pixels do; black ... white, (black + white) / 2 beyond outerRadius.
    // CV_32F, not narrowed, so that a caller can draw on it first.
    cv::Mat renderIntegratedSharp() const;
    // renderIntegratedSharp blurred per channel by cv::GaussianBlur with its
    // sigma: CV_32FC3 in the order R, G, B. Pixel integration and blur add up
    // to a PSF sigma of sqrt(sigma^2 + 1/12) to expect from a measurement.
    cv::Mat renderIntegrated() const;

    // A pinhole camera with the given focal length (pixels) looking at the
    // chart's centre, the chart turned by aboutX degrees around the image's x
    // axis and then by aboutY around its y axis, at the distance where the
    // upright chart shows at its own scale.
    static cv::Matx33d tiltedBy(double aboutX, double aboutY, double focalLength);
    // The image offset of a chart offset under perspective.
    cv::Point2d toImage(const cv::Point2d &chartOffset) const;

    // Fraction of the PSF's mass on bright sectors at (x, y) for the given
    // sigma: 0 on black, 1 on white, without the outer-radius cut.
    double coverage(double x, double y, double sigma) const;

    // The expected ring modulation of a square star at radius r under blur
    // sigma: exp(-pi^2 s^2 f^2 / 2) with f = cycles / (pi r) lines per pixel.
    static double analyticMtf(double sigma, double linesPerPixel);
    // Frequency (lines per pixel) where that MTF falls to 10 % and 50 %.
    static double analyticMtf10(double sigma) { return 0.683076 / sigma; }
    static double analyticMtf50(double sigma) { return 0.374780 / sigma; }
};

// The star that bench/demo_star writes for scripts/run: 900 x 700, blurred
// differently per channel, framed in grey beyond its rim.
SyntheticStar demoStar();

} // namespace KalvorTest
