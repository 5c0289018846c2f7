#pragma once

#include "support/CameraChart.h"

#include <vector>

namespace KalvorTest {

// How the rings read the image between pixel centres. The analysis reads
// each ring sample through the interpolation's stencil; averaged over the
// sub-pixel positions the samples fall on, a pattern's frequency passes with
// the stencil's transfer function (its continuous Fourier transform).
enum class RingSampling {
    Bilinear, // the window's default: sinc^2 along each axis
    Bicubic,  // Catmull-Rom
    Exact     // the image itself between pixel centres: what a perfect stencil would read
};

// What a lens, the pixels and the ring sampling pass of a pattern, from the
// lens model alone: the analytic transfer function of a ChartPsf (Gaussian
// along and across its direction, the motion's sinc, the disc's
// 2 J1(x) / x), times the pixel's aperture as CameraChart's sensor makes it
// (the mean of 4 x 4 points), times the sampling stencil's. Signed: past a
// zero the contrast is reversed.
class LensTransfer
{
public:
    LensTransfer(const ChartPsf &psf, RingSampling sampling);

    // At a frequency in cycles per pixel along a direction (radians from
    // the image's x axis toward its y axis).
    double lensAndPixels(double cyclesPerPixel, double direction) const;
    double withSampling(double cyclesPerPixel, double direction) const;
    // Averaged over the directions, at lines per pixel (cycles / (pi r) on
    // the ring of radius r): a ring crosses the sectors in every direction
    // once per half turn, and its modulation is the mean over them.
    double ringAverage(double linesPerPixel, bool sampled) const;

private:
    ChartPsf m_psf;
    RingSampling m_sampling;
};

// What the method reads from perfect rings of a square-wave star of the
// given cycles through the lens, at rings 1 ... ringCount (ring step 1): the
// engine's quantities for an ideal measurement, worked out from the lens
// model and the method's definitions alone.
//   - Ring r lies at the frequency cycles / (pi r) lines per pixel; rings at 2
//     lines per pixel and above take no part (the method's frequency limit).
//   - A ring's modulation is its mean maximum less its mean minimum over
//     their sum, each taken within a 32nd of a period of the star's sector
//     centres: the blurred square wave, direction by direction, from its
//     odd harmonics, read in that window and averaged over the directions;
//     0 where the minima lie above the maxima (reversed contrast). Relative
//     to the print's contrast: the outermost ring is taken to be on the
//     plateau (a modulation still rising there is for the measurement to say).
//   - The MTF is Coltman's series on the modulation, its higher harmonics
//     from the Gaussian fitted to the modulation, as the method converts.
//   - MTF10: where the MTF first falls to 10 % from the lowest frequency,
//     on the straight line between rings; the polynomial's the same on the
//     degree-5 least-squares polynomial through the MTF and (0, 1); the
//     Gaussian's from the unit-amplitude Gaussian fitted to the MTF (least
//     squares over all rings), with its MTF50 and PSF sigma 1 / (pi s).
// Nothing of the engine's code is used: the fits are solved here by other
// means (a one-dimensional search, a singular value decomposition).
struct IdealReading
{
    // Per ring taking part, ring 1 first (the highest frequency first, as
    // the method lists them); firstRing is the ring of index 0.
    int firstRing = 1;
    std::vector<double> frequency; // lines per pixel
    std::vector<double> modulation;
    std::vector<double> mtf;

    // -1 where the MTF does not fall to 10 % within the rings: still above
    // at the finest ring (beyondRings), or below already at the outermost
    // (belowRings).
    double mtf10 = -1;
    bool beyondRings = false;
    bool belowRings = false;
    // Past its first fall to 10 % the MTF rises above 10 % again at a finer
    // ring: zeros of the lens (a defocus disc, a motion), where the ideal
    // reading itself shows spurious resolution. The first fall is the truth.
    bool risesAgain = false;
    double mtf10Polynomial = -1;
    // The unit-amplitude Gaussian exp(-f^2 / (2 s^2)) fitted to the MTF; -1
    // without one.
    double gaussianS = -1;
    double mtf10Gaussian = -1;
    double mtf50Gaussian = -1;
    double psfSigma = -1;

    // The lens and pixels' own MTF10, continuous and without the method
    // (sine response, no sampling stencil, no Coltman conversion, no ring
    // steps): what an ideal instrument would call the lens's MTF10.
    double lensMtf10 = -1;
};

IdealReading idealReading(const ChartPsf &psf, RingSampling sampling, int cycles, int ringCount);

} // namespace KalvorTest
