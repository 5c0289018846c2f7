#include "engine/SiemensStarAnalyzer.h"

#include "engine/FFT.h"
#include "framework/core/Logger.h"

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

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
    } else {
        LogStream(Log::Warning) << "Slanted-edge MTF: no Gaussian fits the line spread function";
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
    const auto &S = d.sleSpectrum;
    const auto &f = d.sleFrequencyAxis;
    for (int k = 1; k < fftLength / 2; ++k) {
        if (S[k] < d.sleSpectrumTenth) {
            const double slope = (S[k] - S[k - 1]) / (f[k] - f[k - 1]);
            const double crossing = (d.sleSpectrumTenth - (S[k - 1] - slope * f[k - 1])) / slope;
            const double mtf10 = crossing / sleLength;
            if (std::isfinite(mtf10) && sleLength > 0)
                d.sleMtf10 = mtf10;
            return;
        }
    }
    LogStream(Log::Warning) << "Slanted-edge MTF: the spectrum does not fall to a tenth";
}
