#include "support/LensTruth.h"

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>

namespace KalvorTest {

namespace {

constexpr double pi = 3.14159265358979323846;

// The fine grid CameraChart renders on holds 2 cycles per pixel at most: no
// harmonic above it reaches the pixels as what it is.
constexpr double MaxCyclesPerPixel = 2.0;
// The method leaves out rings at 2 lines per pixel and above.
constexpr double FrequencyLimit = 2.0;
// A ring's direction average; the transfer functions repeat every half turn.
// The fundamental of the rings that set an MTF10 turns slowly with the
// direction (a motion of 10 px swings its sinc three times over the half
// turn there).
constexpr int Directions = 120;
// The transfer function is tabulated at this many steps up to
// MaxCyclesPerPixel and read between them on a straight line: a disc of
// radius 6 swings once per 0.17 cycles per pixel, 170 steps.
constexpr int TableSteps = 2048;

double sinc(double x)
{
    return std::abs(x) < 1e-9 ? 1.0 : std::sin(x) / x;
}

// 2 J1(x) / x, the transfer function of a uniform disc.
double jinc(double x)
{
    return std::abs(x) < 1e-9 ? 1.0 : 2 * std::cyl_bessel_j(1.0, std::abs(x)) / std::abs(x);
}

// CameraChart's pixel: the mean of 4 points at +-1/8 and +-3/8 of a pixel
// along each axis.
double aperture(double cyclesPerPixel)
{
    return (std::cos(pi * cyclesPerPixel / 4) + std::cos(3 * pi * cyclesPerPixel / 4)) / 2;
}

// Catmull-Rom's cubic convolution kernel.
double catmullRom(double t)
{
    t = std::abs(t);
    if (t < 1)
        return 1.5 * t * t * t - 2.5 * t * t + 1;
    if (t < 2)
        return -0.5 * t * t * t + 2.5 * t * t - 4 * t + 2;
    return 0;
}

// Its Fourier transform, by Simpson's rule over the kernel's support,
// tabulated once up to MaxCyclesPerPixel.
double catmullRomTransfer(double cyclesPerPixel)
{
    static const std::vector<double> table = [] {
        std::vector<double> values(TableSteps + 1);
        constexpr int intervals = 2000;
        for (int i = 0; i <= TableSteps; ++i) {
            const double u = MaxCyclesPerPixel * i / TableSteps;
            double sum = 0;
            for (int k = 0; k <= intervals; ++k) {
                const double t = 2.0 * k / intervals;
                const double weight = (k == 0 || k == intervals) ? 1 : (k % 2 ? 4 : 2);
                sum += weight * catmullRom(t) * std::cos(2 * pi * u * t);
            }
            values[std::size_t(i)] = 2 * sum * (2.0 / intervals) / 3;
        }
        return values;
    }();
    const double at = std::min(std::abs(cyclesPerPixel), MaxCyclesPerPixel) / MaxCyclesPerPixel * TableSteps;
    const int i = std::min(int(at), TableSteps - 1);
    const double w = at - i;
    return table[std::size_t(i)] * (1 - w) + table[std::size_t(i + 1)] * w;
}

double samplingTransfer(RingSampling sampling, double cyclesPerPixel)
{
    switch (sampling) {
    case RingSampling::Bilinear: {
        const double s = sinc(pi * cyclesPerPixel);
        return s * s;
    }
    case RingSampling::Bicubic:
        return catmullRomTransfer(cyclesPerPixel);
    case RingSampling::Exact:
        break;
    }
    return 1;
}

double directionOf(int j)
{
    return (j + 0.5) * pi / Directions;
}

// The transfer with sampling of each direction, tabulated over the cycles
// per pixel.
class TransferTable
{
public:
    TransferTable(const ChartPsf &psf, RingSampling sampling)
        : m_values(std::size_t(Directions) * (TableSteps + 1))
    {
        // The disc's transfer is the same in every direction: once per step.
        ChartPsf withoutDisc = psf;
        withoutDisc.disc = 0;
        const LensTransfer rest(withoutDisc, sampling);
        std::vector<double> disc(TableSteps + 1);
        for (int i = 0; i <= TableSteps; ++i)
            disc[std::size_t(i)] = jinc(2 * pi * psf.disc * MaxCyclesPerPixel * i / TableSteps);
        for (int j = 0; j < Directions; ++j) {
            const double direction = directionOf(j);
            for (int i = 0; i <= TableSteps; ++i) {
                m_values[index(j, i)] =
                    rest.withSampling(MaxCyclesPerPixel * i / TableSteps, direction) * disc[std::size_t(i)];
            }
        }
    }

    double at(int direction, double cyclesPerPixel) const
    {
        const double x = cyclesPerPixel / MaxCyclesPerPixel * TableSteps;
        if (!(x < TableSteps))
            return 0;
        const int i = int(x);
        const double w = x - i;
        return m_values[index(direction, i)] * (1 - w) + m_values[index(direction, i + 1)] * w;
    }

private:
    static std::size_t index(int direction, int step) { return std::size_t(direction) * (TableSteps + 1) + step; }
    std::vector<double> m_values;
};

// A ring's modulation in the ideal reading (see IdealReading).
double ringModulation(const TransferTable &table, double linesPerPixel, int cycles)
{
    const double rho = linesPerPixel / 2;
    std::vector<double> amplitude;
    for (int k = 1; k * rho < MaxCyclesPerPixel; k += 2)
        amplitude.push_back(4 / pi * (((k - 1) / 2) % 2 ? -1 : 1) / k);
    // The method's window: a 32nd of the star's period, in samples of 3600
    // per turn, on either side of the sector's centre; the profile is even
    // about it.
    const int h = std::max(1, int(3600.0 / (2 * cycles * 16)));
    std::vector<std::vector<double>> cosines(std::size_t(h + 1), std::vector<double>(amplitude.size()));
    for (int w = 0; w <= h; ++w) {
        const double x = double(w) * cycles / 3600; // periods
        for (std::size_t n = 0; n < amplitude.size(); ++n)
            cosines[std::size_t(w)][n] = std::cos(2 * pi * double(2 * n + 1) * x);
    }
    std::vector<double> harmonic(amplitude.size());
    double sum = 0;
    for (int j = 0; j < Directions; ++j) {
        for (std::size_t n = 0; n < amplitude.size(); ++n)
            harmonic[n] = amplitude[n] * table.at(j, double(2 * n + 1) * rho);
        double best = -std::numeric_limits<double>::infinity();
        for (int w = 0; w <= h; ++w) {
            double swing = 0;
            for (std::size_t n = 0; n < harmonic.size(); ++n)
                swing += harmonic[n] * cosines[std::size_t(w)][n];
            best = std::max(best, swing);
        }
        sum += best;
    }
    return std::max(sum / Directions, 0.0);
}

// The minimum of a function of one variable over [low, high], by a scan of
// the logarithm followed by a golden-section search around the best point.
double minimiseLog(const std::function<double(double)> &f, double low, double high)
{
    constexpr int scan = 400;
    const double a = std::log(low);
    const double b = std::log(high);
    int best = 0;
    double bestValue = std::numeric_limits<double>::infinity();
    for (int i = 0; i <= scan; ++i) {
        const double v = f(std::exp(a + (b - a) * i / scan));
        if (v < bestValue) {
            bestValue = v;
            best = i;
        }
    }
    double lo = a + (b - a) * std::max(best - 1, 0) / scan;
    double hi = a + (b - a) * std::min(best + 1, scan) / scan;
    const double ratio = (std::sqrt(5.0) - 1) / 2;
    for (int i = 0; i < 100; ++i) {
        const double x1 = hi - ratio * (hi - lo);
        const double x2 = lo + ratio * (hi - lo);
        if (f(std::exp(x1)) < f(std::exp(x2)))
            hi = x2;
        else
            lo = x1;
    }
    return std::exp((lo + hi) / 2);
}

// Where a curve over frequencies (the highest first) first falls to 0.1
// from the lowest frequency, on the straight line between its points; -1
// where it does not within them. below: the lowest point is below 0.1
// already; beyond: no point is.
double firstFall(const std::vector<double> &x, const std::vector<double> &y, bool *below, bool *beyond,
                 bool *risesAgain)
{
    const int n = int(x.size());
    if (below)
        *below = false;
    if (beyond)
        *beyond = false;
    if (risesAgain)
        *risesAgain = false;
    if (n == 0)
        return -1;
    if (y[std::size_t(n - 1)] < 0.1) {
        if (below)
            *below = true;
        return -1;
    }
    for (int i = n - 2; i >= 0; --i) {
        if (y[std::size_t(i)] < 0.1) {
            if (risesAgain) {
                for (int k = i - 1; k >= 0; --k)
                    *risesAgain = *risesAgain || y[std::size_t(k)] > 0.1;
            }
            const double x0 = x[std::size_t(i)];
            const double y0 = y[std::size_t(i)];
            const double x1 = x[std::size_t(i + 1)];
            const double y1 = y[std::size_t(i + 1)];
            return x0 + (0.1 - y0) * (x1 - x0) / (y1 - y0);
        }
    }
    if (beyond)
        *beyond = true;
    return -1;
}

} // namespace

LensTransfer::LensTransfer(const ChartPsf &psf, RingSampling sampling)
    : m_psf(psf)
    , m_sampling(sampling)
{}

double LensTransfer::lensAndPixels(double cyclesPerPixel, double direction) const
{
    const double a = m_psf.angle * pi / 180;
    const double along = cyclesPerPixel * std::cos(direction - a);
    const double across = cyclesPerPixel * std::sin(direction - a);
    const double gaussian = std::exp(-2 * pi * pi
                                     * (m_psf.sigmaAlong * m_psf.sigmaAlong * along * along
                                        + m_psf.sigmaAcross * m_psf.sigmaAcross * across * across));
    const double motion = sinc(pi * m_psf.motion * along);
    const double disc = jinc(2 * pi * m_psf.disc * cyclesPerPixel);
    const double pixel =
        aperture(cyclesPerPixel * std::cos(direction)) * aperture(cyclesPerPixel * std::sin(direction));
    return gaussian * motion * disc * pixel;
}

double LensTransfer::withSampling(double cyclesPerPixel, double direction) const
{
    return lensAndPixels(cyclesPerPixel, direction) * samplingTransfer(m_sampling, cyclesPerPixel * std::cos(direction))
        * samplingTransfer(m_sampling, cyclesPerPixel * std::sin(direction));
}

double LensTransfer::ringAverage(double linesPerPixel, bool sampled) const
{
    double sum = 0;
    for (int j = 0; j < Directions; ++j) {
        sum += sampled ? withSampling(linesPerPixel / 2, directionOf(j))
                       : lensAndPixels(linesPerPixel / 2, directionOf(j));
    }
    return sum / Directions;
}

IdealReading idealReading(const ChartPsf &psf, RingSampling sampling, int cycles, int ringCount)
{
    IdealReading ideal;
    const LensTransfer transfer(psf, sampling);

    // The lens's own MTF10, continuous: up in steps, then halved. A lens's
    // transfer falls to its first zero before any side lobe: it crosses 10 %
    // once on the way.
    {
        constexpr double step = 0.02;
        constexpr double highest = 2 * MaxCyclesPerPixel;
        double low = 0;
        double high = step;
        while (transfer.ringAverage(high, false) > 0.1 && high < highest) {
            low = high;
            high += step;
        }
        for (int i = 0; i < 30; ++i) {
            const double mid = (low + high) / 2;
            (transfer.ringAverage(mid, false) > 0.1 ? low : high) = mid;
        }
        ideal.lensMtf10 = high < highest ? (low + high) / 2 : -1;
    }

    if (cycles < 1 || ringCount < 1)
        return ideal;
    const TransferTable table(psf, sampling);
    ideal.firstRing = 0;
    for (int r = 1; r <= ringCount; ++r) {
        const double f = cycles / (pi * r);
        if (!(f < FrequencyLimit))
            continue;
        if (ideal.firstRing == 0)
            ideal.firstRing = r;
        ideal.frequency.push_back(f);
        ideal.modulation.push_back(ringModulation(table, f, cycles));
    }
    const std::vector<double> &f = ideal.frequency;
    const std::vector<double> &m = ideal.modulation;
    const std::size_t n = f.size();
    if (n == 0)
        return ideal;

    // The Gaussian of the modulation, A exp(-f^2 / (2 s^2)): for each s the
    // best A is linear.
    const auto gaussianOf = [&](double s, double *amplitude) {
        double gg = 0;
        double gm = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double g = std::exp(-f[i] * f[i] / (2 * s * s));
            gg += g * g;
            gm += g * m[i];
        }
        if (amplitude)
            *amplitude = gg > 0 ? gm / gg : 0;
        return gg > 0 ? -gm * gm / gg : 0;
    };
    const double sm = minimiseLog([&](double s) { return gaussianOf(s, nullptr); }, 1e-3, 1e2);
    double am = 0;
    gaussianOf(sm, &am);
    const auto model = [&](double x) { return am * std::exp(-x * x / (2 * sm * sm)); };
    for (std::size_t i = 0; i < n; ++i) {
        const double x = f[i];
        ideal.mtf.push_back(pi / 4
                            * (m[i] + model(3 * x) / 3 - model(5 * x) / 5 + model(7 * x) / 7 + model(11 * x) / 11
                               - model(13 * x) / 13));
    }
    const std::vector<double> &mtf = ideal.mtf;
    ideal.mtf10 = firstFall(f, mtf, &ideal.belowRings, &ideal.beyondRings, &ideal.risesAgain);

    // The degree-5 polynomial through the MTF and (0, 1), in the frequency
    // over the highest one so that the powers stay of one size.
    {
        const double scale = f.front();
        const int points = int(n) + 1;
        cv::Mat V(points, 6, CV_64F);
        cv::Mat y(points, 1, CV_64F);
        for (int r = 0; r < points; ++r) {
            const double t = r < int(n) ? f[std::size_t(r)] / scale : 0;
            double power = 1;
            for (int k = 0; k < 6; ++k) {
                V.at<double>(r, k) = power;
                power *= t;
            }
            y.at<double>(r) = r < int(n) ? mtf[std::size_t(r)] : 1.0;
        }
        cv::Mat coefficients;
        if (points >= 6 && cv::solve(V, y, coefficients, cv::DECOMP_SVD)) {
            std::vector<double> x(f);
            x.push_back(0);
            std::vector<double> p(std::size_t(points), 0.0);
            for (int r = 0; r < points; ++r) {
                for (int k = 0; k < 6; ++k)
                    p[std::size_t(r)] += coefficients.at<double>(k) * V.at<double>(r, k);
            }
            ideal.mtf10Polynomial = firstFall(x, p, nullptr, nullptr, nullptr);
        }
    }

    // The unit-amplitude Gaussian of the MTF.
    const auto misfit = [&](double s) {
        double sum = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const double d = std::exp(-f[i] * f[i] / (2 * s * s)) - mtf[i];
            sum += d * d;
        }
        return sum;
    };
    const double s = minimiseLog(misfit, 1e-3, 1e2);
    if (s > 1.001e-3 && s < 0.999e2) {
        ideal.gaussianS = s;
        ideal.mtf10Gaussian = s * std::sqrt(2 * std::log(10.0));
        ideal.mtf50Gaussian = s * std::sqrt(2 * std::log(2.0));
        ideal.psfSigma = 1 / (pi * s);
    }
    return ideal;
}

} // namespace KalvorTest
