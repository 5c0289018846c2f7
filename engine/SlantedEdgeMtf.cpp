#include "engine/SiemensStarAnalyzer.h"

#include "engine/FFT.h"
#include "framework/core/Logger.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>
#include <vector>

namespace {

// The edge must lie at least this many line spread sigmas from either end of
// its sampling line. Beyond 2.5 sigma the spread holds 0.6 % of the edge on
// either side; a line that ends closer cuts the edge, and the spectrum then
// describes the line's length instead of the optics. A base-wave line runs
// from the centre of a bright sector to the centre of a dark one, so at small
// radii it is shorter than the edge is wide: across a 36-cycle star blurred
// by a sigma of 1.5 pixels, the 3.3-pixel line at radius 38 read an MTF10 of
// 0.74 lines per pixel where the edge has 0.44.
constexpr double EdgeMarginInSigmas = 2.5;

} // namespace

CurveFit::GaussResult SiemensStarAnalyzer::gaussFitLSF(const QList<double> &x, const QList<double> &y)
{
    return CurveFit::gaussFitLSF(x, y, data->fitStart);
}

QPointF SiemensStarAnalyzer::sleEdgePointOnLine(const cv::Vec4f &segment, double s, int g)
{
    const double px = segment[0];
    const double py = segment[1];
    const double dx = double(segment[2]) - px;
    const double dy = double(segment[3]) - py;
    const double length = std::hypot(dx, dy);
    sleLength = length;
    if (!(length > 0) || !data)
        return QPointF(-1, -1);
    const double samples = data->sleSamples;
    // The fit's abscissa counts tens of samples; sigma in pixels is
    // s x 10 x length / samples.
    const double sigma = s * 10 * length / samples;
    const double along = g * length / samples - 3 * sigma;
    return QPointF(px + along * dx / length, py + along * dy / length);
}

void SiemensStarAnalyzer::getSLEMTF(QList<double> lsf)
{
    if (!data)
        return;
    SiemensStarData &d = *data;
    const int samples = d.sleSamples;
    const int workLength = d.LsfSamples;
    const int fftLength = d.FftSize;

    d.lsfWork.fill(0);
    d.lsfX.clear();
    d.lsfY.clear();
    lsfGauss.clear();
    lsfGaussMax = -1;
    d.sleGauss = {-1, -1};
    sleCirclePoint = QPointF(-1, -1);
    d.sleSpectrum.fill(0);
    d.sleSpectrumTenth = -1;
    d.sleMtf10 = -1;
    d.sleOutcome = SiemensStarData::SleOutcome::NoLineSpread;
    d.sleEdgeSigma = -1;
    for (int j = 0; j < workLength; ++j)
        d.lsfAxis[j] = double(samples) / d.lsfSamples * j;
    for (int k = 0; k < fftLength; ++k)
        d.sleFrequencyAxis[k] = double(samples) / d.sleAxisDivisor * k;

    // Peak among the first 500 samples; the first of equal peaks wins.
    int g = -1;
    double h = std::numeric_limits<double>::min();
    for (int j = 0; j < lsf.size() && j < samples; ++j) {
        if (lsf.at(j) > h) {
            h = lsf.at(j);
            g = j;
        }
    }
    if (g < 0 || !std::isfinite(h)) {
        LogStream(Log::Warning) << "Slanted-edge MTF: the line spread function has no positive value";
        return;
    }

    for (qsizetype j = 0; j < lsf.size(); ++j) {
        d.lsfX.append((j - g) / 10.0);
        d.lsfY.append(lsf.at(j) / h);
    }

    // The Gaussian models the line spread of either sampling way; the circle
    // way's first segment also gets the point three sigmas before the edge.
    const CurveFit::GaussResult fit = gaussFitLSF(d.lsfX, d.lsfY);
    if (fit.valid) {
        d.sleGauss = {fit.A, fit.s};
        lsfGaussMax = std::numeric_limits<double>::min();
        for (qsizetype j = 0; j < lsf.size(); ++j) {
            const double x = (j - g) / 10.0;
            const double v = fit.A * std::exp(-x * x / (2 * fit.s * fit.s));
            lsfGauss.append(v);
            lsfGaussMax = std::max(lsfGaussMax, v);
        }
        if (!sleLines.isEmpty())
            sleCirclePoint = sleEdgePointOnLine(sleLines.first(), fit.s, g);
        // The fit's abscissa counts tens of samples.
        if (sleLength > 0 && std::isfinite(sleLength))
            d.sleEdgeSigma = fit.s * 10 * sleLength / samples;
    } else {
        LogStream(Log::Warning) << "Slanted edge: no Gaussian fits the line spread function (" << fit.failure
                                << "), so the edge's width on the sampling line is unknown:"
                                << "slanted-edge MTF10 not measured";
    }

    for (int j = 0; j < samples && j < lsf.size() && j < workLength; ++j)
        d.lsfWork[j] = lsf.at(j) / h;

    std::vector<std::complex<double>> spectrum(fftLength);
    for (int j = 0; j < workLength; ++j)
        spectrum[j] = d.lsfWork[j];
    FFT fft;
    int size = fftLength;
    fft.init(size);
    fft.transform(spectrum.data(), size, 0);
    for (int k = 0; k < fftLength; ++k)
        d.sleSpectrum[k] = std::abs(spectrum[k]);

    d.sleSpectrumTenth = 0.1 * d.sleSpectrum[0];
    if (!fit.valid || !(d.sleEdgeSigma > 0)) {
        d.sleOutcome = SiemensStarData::SleOutcome::NoGaussian;
        return;
    }
    // Sample j of the spread lies between profile samples j - 1 and j.
    const double pixelsPerSample = sleLength / samples;
    const double margin = std::min(g - 0.5, (lsf.size() - 1) - (g - 0.5)) * pixelsPerSample;
    if (margin < EdgeMarginInSigmas * d.sleEdgeSigma) {
        d.sleOutcome = SiemensStarData::SleOutcome::EdgeWiderThanLine;
        // The width fitted on this line is cut by it, so it is not quoted.
        LogStream(Log::Warning) << QStringLiteral("Slanted edge: the %1-pixel sampling line is too short to hold the "
                                                  "edge: slanted-edge MTF10 and rise not measured; a longer line (a "
                                                  "ring of larger radius) holds the whole edge")
                                       .arg(sleLength, 0, 'f', 2);
        return;
    }

    const auto &S = d.sleSpectrum;
    const auto &f = d.sleFrequencyAxis;
    for (int k = 1; k < fftLength / 2; ++k) {
        if (S[k] < d.sleSpectrumTenth) {
            const double slope = (S[k] - S[k - 1]) / (f[k] - f[k - 1]);
            const double crossing = (d.sleSpectrumTenth - (S[k - 1] - slope * f[k - 1])) / slope;
            const double mtf10 = crossing / sleLength;
            if (std::isfinite(mtf10) && sleLength > 0) {
                d.sleMtf10 = mtf10;
                d.sleOutcome = SiemensStarData::SleOutcome::Measured;
                return;
            }
            break;
        }
    }
    d.sleOutcome = SiemensStarData::SleOutcome::NoTenth;
    LogStream(Log::Warning) << "Slanted-edge MTF: the spectrum does not fall to a tenth";
}
