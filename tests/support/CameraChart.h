#pragma once

#include "modules/geoImage/Debayer.h"

#include <opencv2/core.hpp>

#include <array>
#include <optional>
#include <string>

namespace KalvorTest {

// A Siemens star as a camera photographs a printed chart, for checks that
// must hold on real photographs and not only on the ideal star of
// SyntheticStar.h. The chart is printed (reflectances), imaged by a lens (a
// point spread function per channel and lateral colour), recorded by a
// sensor (pixel aperture, levels, illumination, noise, Bayer mosaic) and
// encoded (16-bit linear, 8-bit gamma, JPEG).
//
// The lens acts at 4 x 4 points per pixel: the chart is rendered on a grid
// four times finer than the pixels and convolved there with the PSF sampled
// on that grid; each pixel is then the mean of its 16 fine samples, as a
// sensor's pixel integrates over its area. Only the region of the star and
// the reach of its blur is rendered finely; the rest of a frame is the
// surround. Geometry is in image pixels, pixel centres at integer + 0.5.

// What is printed: reflectances from 0 (black) to 1 (white).
struct ChartPrint
{
    enum class Profile {
        Square, // sharp sectors
        Sine    // reflectance a sinusoid of the angle between dark and bright
    };

    int cycles = 36;
    double radius = 300;
    double centerX = 400.3;
    double centerY = 400.7;
    double phase = 0; // radians
    // The bright part of each cycle (Square only). Dot gain widens the
    // printed dark sectors: 0.44 prints dark to bright as 56 to 44.
    double brightShare = 0.5;
    Profile profile = Profile::Square;
    double dark = 0.04;
    double bright = 0.85;
    // Beyond the rim; the mid grey (dark + bright) / 2 when unset. A star cut
    // from a white card has bright here.
    std::optional<double> surround;
    // A grey disc at the centre, its radius a share of the star's; none at 0.
    double discShare = 0;
    std::optional<double> discGrey; // mid grey when unset
    // Two dark lines through the centre along the chart's axes, across the
    // whole star, over everything else printed; none at width 0.
    double crossWidth = 0;
    // A grey label over this share of the circumference, between the radii
    // labelInner and labelOuter (shares of the star's radius), centred on
    // the direction labelAngle (radians, from the x axis toward y); none at 0.
    double labelShare = 0;
    std::optional<double> labelGrey; // mid grey when unset
    double labelInner = 0.75;
    double labelOuter = 0.95;
    double labelAngle = 1.5707963267948966;
    // The chart seen at a tilt (SyntheticStar::tiltedBy); upright by default.
    cv::Matx33d perspective = cv::Matx33d::eye();

    double midGrey() const { return (dark + bright) / 2; }
};

// One channel's point spread function: a Gaussian with its own sigma along a
// direction and across it (astigmatism), convolved with a straight motion of
// a length along the same direction (none at length 0) and with a uniform
// disc, the defocused lens's circle of confusion (none at radius 0).
// Symmetric about its centre, so that it shifts nothing.
struct ChartPsf
{
    double sigmaAlong = 1.5;  // pixels
    double sigmaAcross = 1.5; // pixels
    double motion = 0;        // pixels
    double angle = 0;         // degrees from the image's x axis toward its y axis
    double disc = 0;          // radius, pixels

    static ChartPsf gaussian(double sigma) { return {sigma, sigma, 0, 0, 0}; }
    static ChartPsf astigmatic(double along, double across, double angle) { return {along, across, 0, angle, 0}; }
    // A motion kept smooth by a small Gaussian, as a real shake never draws
    // a sharp-ended line.
    static ChartPsf motionBlur(double length, double angle, double smoothing = 0.5)
    {
        return {smoothing, smoothing, length, angle, 0};
    }
    // A defocused lens: a uniform disc, softened by a Gaussian of the given
    // sigma (a sharp-edged disc at 0). Its transfer function is
    // 2 J1(2 pi r f) / (2 pi r f) at f cycles per pixel: it has zeros, and
    // past the first one the contrast is reversed.
    static ChartPsf defocus(double radius, double sigma = 0) { return {sigma, sigma, 0, 0, radius}; }
};

struct ChartLens
{
    std::array<ChartPsf, 3> psf{ChartPsf(), ChartPsf(), ChartPsf()}; // R, G, B
    // Lateral colour: each channel's image scaled about the image centre
    // (width / 2, height / 2); 1.0025 makes a channel 0.25 % larger.
    std::array<double, 3> magnification{1, 1, 1};
};

struct ChartSensor
{
    int width = 800;
    int height = 800;
    double black = 1000;  // 16-bit level of reflectance 0
    double white = 50000; // 16-bit level of reflectance 1 under full light
    // Light rising by this share toward the rim in the direction
    // gradientAngle (degrees) and falling as much toward the opposite rim,
    // linearly across the star (0.3: +-30 %).
    double gradient = 0;
    double gradientAngle = 0;
    // Light lost at the image corners, growing with the square of the
    // distance from the image centre (0.3: 30 % less in the corners).
    double vignetting = 0;
    double noise = 0;     // Gaussian standard deviation, 16-bit units
    double shotNoise = 0; // its standard deviation at the white level; grows
                          // with the square root of the signal
    unsigned seed = 1;
    // An RGGB mosaic, demosaiced by the program's kernel; noise then lies
    // on the mosaic, as on a sensor.
    bool bayer = false;
    DebayerKernel demosaic = debayerBilinear;
    // A Gaussian of this sigma (pixels) over the recorded levels, after they
    // are clipped to the 16-bit scale: the blur of a camera's processing or
    // of a resampling; none at 0. Clipped highlights lose their flat top.
    double processingBlur = 0;
};

struct ChartOutput
{
    enum class Encoding {
        Linear16, // the sensor's levels as they are
        Gamma8,   // code = 255 ((level - black) / (white - black))^(1 / gamma)
        Jpeg      // Gamma8 compressed at jpegQuality
    };
    Encoding encoding = Encoding::Linear16;
    double gamma = 2.2;
    int jpegQuality = 85;

    // The file suffix the encoding is written with: "tif" or "jpg".
    const char *suffix() const { return encoding == Encoding::Jpeg ? "jpg" : "tif"; }
};

// The chart, its photograph and what is true of it. Rendering is parallel
// (OpenMP) and deterministic for a seed; the object itself holds no image.
// Impossible settings (an empty frame, no cycles, a radius or level that is
// not positive and finite, a JPEG quality outside 1..100) throw
// std::invalid_argument.
struct CameraChart
{
    ChartPrint print;
    ChartLens lens;
    ChartSensor sensor;
    ChartOutput output;

    // A star of the given radius centred a fraction of a pixel off the
    // middle of a square frame that holds it with 30 px to spare (or of the
    // given side), blurred by a lens of PSF sigma 1.5.
    static CameraChart framed(double radius, int frame = 0);

    // The sensor's 16-bit levels, clipped to 0 ... 65535, after the
    // demosaicing of a mosaic and the processing blur, before encoding:
    // CV_16UC3, R G B.
    cv::Mat photograph() const;
    // What the file holds of a photograph (CV_16UC3, as photograph gives it):
    // CV_16UC3 for Linear16, CV_8UC3 gamma codes otherwise (for Jpeg as the
    // JPEG decodes); R G B. Another type throws std::invalid_argument.
    cv::Mat encode(const cv::Mat &photo) const;
    // Writes the encoded photograph: a Linear16 or Gamma8 one as TIFF or PNG
    // by the path's suffix (.tif, .tiff, .png), a Jpeg one as JPEG (.jpg,
    // .jpeg). False when it was not written, or the suffix does not fit.
    bool write(const cv::Mat &photo, const std::string &path) const;
    // What the program measures after opening the written file: its 16-bit
    // RGB working image (8-bit files scaled by 256). Written to a temporary
    // file and loaded as the program loads it; empty when that fails.
    cv::Mat measured(const cv::Mat &photo) const;

    // --- What is true of the photograph ---------------------------------------
    // The variance the pixel aperture adds along any direction: that of a
    // square pixel of side 1, which the 4 x 4 fine samples stand for.
    static constexpr double apertureVariance = 1.0 / 12;
    // Where the star's centre lies in a channel, lateral colour included.
    cv::Point2d trueCenter(int channel) const;
    // The PSF sigma a ring around the centre sees, pixel aperture included:
    // the square root of the PSF's variance averaged over all directions. For
    // an isotropic Gaussian sqrt(s^2 + 1/12); for an astigmatic one
    // sqrt((a^2 + b^2) / 2 + 1/12); a motion of length L adds L^2 / 24, a
    // disc of radius r adds r^2 / 4. It is the Gaussian that matches the ring
    // modulation at low frequencies.
    double ringSigma(int channel) const;
    // The modulation of a ring's fundamental relative to the print's, at a
    // frequency in lines per pixel (cycles / (pi r) at radius r; 1 is
    // Nyquist): the PSF's transfer function averaged over the directions the
    // ring crosses the sectors, as the ring's fundamental averages it. The
    // aperture counts as a Gaussian of variance 1/12: below half Nyquist the
    // pixels transfer up to half a percent more than that. An isotropic
    // Gaussian gives SyntheticStar::analyticMtf(ringSigma, f).
    double ringModulation(int channel, double linesPerPixel) const;
    // Where ringModulation first falls to 10 %, lines per pixel; for an
    // isotropic Gaussian SyntheticStar::analyticMtf10(ringSigma).
    double ringMtf10(int channel) const;
};

} // namespace KalvorTest
