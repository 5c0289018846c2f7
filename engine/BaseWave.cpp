#include "engine/SiemensStarAnalyzer.h"

#include "engine/FFT.h"
#include "engine/TurningPoints.h"
#include "framework/core/Logger.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <limits>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;
constexpr double BinWidth = 3600.0 / SiemensStarData::FftSize; // cycles per revolution per bin
// The star's frequency must stand this far above the root mean square of the
// spectrum: the largest bin of noise stands about three times above it, a
// star's fundamental more than thirty times.
constexpr double MinPeakProminence = 5.0;
// Half way between the first harmonic, where light falling across the star
// puts its power, and the second, a corner's; a star has at least
// StarEvidence::MinCycles.
constexpr double LowestStarCycles = 1.5;

// One grey level of the file the working image came from, in its 16-bit
// units: 256 for 8-bit samples, 16 for 12-bit ones, 1 when the depth is 16
// bits or not told.
double greyLevelOf(const QuorImage &image)
{
    const int bits = image.metaData().value(QString::fromLatin1(QuorImage::BitDepthKey)).toInt();
    return bits >= 1 && bits < 16 ? std::ldexp(1.0, 16 - bits) : 1.0;
}

void clearResults(SiemensStarData &d)
{
    d.fftInput.clear();
    d.baseWaveFull.clear();
    d.spectrum.fill(0);
    d.baseWave.fill(0);
    d.cycles = -1;
    d.spectrumPeak = 0;
    d.spectrumPeakBin = 0;
}

// What the ring modulation and MTF evaluation fill, emptied before a new base wave.
void resetRingResults(SiemensStarData &d, int ringCount)
{
    d.normalisedRing.fill(0);
    for (int c = 0; c < 3; ++c) {
        d.ringMaxValues[c].clear();
        d.ringMinValues[c].clear();
        d.ringAmplitude[c].clear();
        d.ringFrequency[c].clear();
        d.mtf[c].clear();
        d.ringModulation[c].clear();
        d.ringMeanMax[c] = QList<double>(std::max(ringCount, 0), 0.0);
        d.ringMeanMin[c] = QList<double>(std::max(ringCount, 0), 0.0);
    }
    d.baseMinima.clear();
    d.baseMaxima.clear();
}

} // namespace

void SiemensStarAnalyzer::clearBaseWave()
{
    if (!data)
        return;
    resetRingResults(*data, ringCount);
    clearResults(*data);
}

void SiemensStarAnalyzer::maxArgmax(const double *values, int count, double &max, int &index)
{
    max = std::numeric_limits<double>::min();
    index = -1;
    for (int i = 0; i < count; ++i) {
        if (values[i] > max) {
            max = values[i];
            index = i;
        }
    }
}

std::span<const int> SiemensStarAnalyzer::turningPoints(const double *signal, int count, std::vector<int> &points)
{
    // Strict changes of sign of the first difference; a flat stretch has none.
    // The set is the same for both directions.
    const std::size_t room = std::size_t(std::max(count - 2, 0));
    if (points.size() < room)
        points.resize(room);
    return {points.data(), TurningPoints::find(signal, count, points.data())};
}

QList<double> SiemensStarAnalyzer::findPeaks(const double *signal, int count, double selectivity, int direction)
{
    std::vector<int> points;
    return peaksAt(signal, count, turningPoints(signal, count, points), selectivity, direction);
}

QList<double> SiemensStarAnalyzer::peaksAt(const double *signal, int count, std::span<const int> turning,
                                           double selectivity, int direction)
{
    if (count < 3 || turning.size() < 2)
        return QList<double>{-1.0};
    // Called for every ring of every channel from parallel loops: nothing is
    // allocated but the result, so that the threads do not queue at the
    // allocator.
    auto x = [signal, direction](int i) { return direction * signal[i]; };
    auto v = [&](int k) { return x(turning[std::size_t(k)]); };

    const int n = int(turning.size());
    double minMag = 99999;
    for (int k = 0; k < n; ++k)
        minMag = std::min(minMag, v(k));

    thread_local std::vector<double> peaks;
    peaks.clear();
    auto append = [&](int k) {
        if (k >= 0)
            peaks.push_back(turning[std::size_t(k)]);
    };

    double leftMin = std::min(v(0), x(0));
    double tempMag = minMag;
    int tempLoc = -1;
    bool found = false;
    const int last = n - 1;
    for (int k = v(0) >= v(1) ? 0 : 1;; k += 2) {
        if (found)
            tempMag = minMag;
        if (v(k) > tempMag && v(k) > leftMin + selectivity) {
            tempLoc = k;
            tempMag = v(k);
        }
        if (k == last) {
            found = false;
            break;
        }
        const double valley = v(k + 1);
        if (tempMag > selectivity + valley) {
            leftMin = valley;
            append(tempLoc);
            found = true;
        } else {
            found = false;
            leftMin = std::min(leftMin, valley);
        }
        if (k + 1 == last)
            break;
    }
    if (!found) {
        if (v(last) > tempMag || v(last) > leftMin + selectivity)
            append(last);
        else if (tempMag > x(count - 1) + selectivity && tempMag > v(last) + selectivity)
            append(tempLoc);
    }
    return QList<double>(peaks.begin(), peaks.end());
}

void SiemensStarAnalyzer::getBaseWave()
{
    if (!data)
        return;
    SiemensStarData &d = *data;
    resetRingResults(d, ringCount);

    const auto &lists = useHomography ? d.ringSignalsHomography : d.ringSignals;
    const QList<QList<double>> &greens = lists[SiemensStarData::signalList(SiemensStarData::Bicubic, 1)];
    if (baseRing < 1 || baseRing > greens.size() || greens.at(baseRing - 1).size() < Samples) {
        LogStream(Log::Warning) << "Base ring" << baseRing << "has no signal: no base wave";
        clearResults(d);
        return;
    }
    const double *s = greens.at(baseRing - 1).constData();

    double mean = s[0];
    double max = s[0];
    double min = s[0];
    for (int i = 1; i < Samples; ++i) {
        mean += (s[i] - mean) / (i + 1);
        max = std::max(max, s[i]);
        min = std::min(min, s[i]);
    }
    d.baseRingMean = mean;
    d.baseRingMax = max;
    if (!(max > 0) || !std::isfinite(max) || !std::isfinite(mean)) {
        LogStream(Log::Warning) << "The base ring has no positive signal (maximum" << max << "): no base wave";
        clearResults(d);
        return;
    }
    // A flat ring's spectrum is rounding noise, whose largest bin would give
    // some number of "cycles".
    const double greyLevel = greyLevelOf(image);
    if (!(max - min >= greyLevel)) {
        LogStream(Log::Warning) << "The base ring is flat (its values span" << max - min << ", less than one grey level"
                                << greyLevel << "of the image): no star cycles";
        clearResults(d);
        return;
    }

    const double scale = max * 0.5;
    // The transform's buffers stay from one base wave to the next: a fresh
    // half megabyte each time costs more in page faults than the transform.
    if (d.fftInput.size() != SiemensStarData::FftSize)
        d.fftInput = QList<double>(SiemensStarData::FftSize, 0.0);
    else
        std::fill(d.fftInput.begin() + Samples, d.fftInput.end(), 0.0);
    for (int i = 0; i < Samples; ++i) {
        const double u = (s[i] - mean) / scale;
        d.normalisedRing[i] = u;
        d.fftInput[i] = u;
    }

    QList<std::complex<double>> &spectrum = baseWaveSpectrum;
    baseWaveFft.forward(d.fftInput, spectrum);
    FFT::spectrumMagnitudes(spectrum, d.spectrum.data(), SiemensStarData::FftSize);

    // A light gradient or vignetting across the star gives the ring its
    // largest harmonic at one cycle, above a faint star's: the peak is sought
    // from LowestStarCycles on.
    const int lowest = int(std::ceil(LowestStarCycles / BinWidth));
    double peak = 0;
    int bin = -1;
    maxArgmax(d.spectrum.data() + lowest, SiemensStarData::FftSize / 2 + 1 - lowest, peak, bin);
    if (bin >= 0)
        bin += lowest;
    if (bin < 1) {
        LogStream(Log::Warning) << "The base ring's spectrum has no peak: no star cycles";
        clearResults(d);
        return;
    }
    double power = 0;
    for (int k = 0; k <= SiemensStarData::FftSize / 2; ++k)
        power += d.spectrum[k] * d.spectrum[k];
    const double rms = std::sqrt(power / (SiemensStarData::FftSize / 2 + 1));
    if (!(peak >= MinPeakProminence * rms)) {
        LogStream(Log::Warning) << "The base ring's spectrum has no clear peak (largest bin" << peak / rms
                                << "times its root mean square, less than" << MinPeakProminence << "): no star cycles";
        clearResults(d);
        return;
    }
    d.cycles = BinWidth * bin;
    buildBaseWave();
}

void SiemensStarAnalyzer::takeStarCycles(int cycles)
{
    if (!data || cycles < 1 || !hasUsableCycles())
        return;
    SiemensStarData &d = *data;
    resetRingResults(d, ringCount);
    // The base ring's normalised samples, which the wave is scaled to.
    std::copy_n(d.fftInput.constBegin(), Samples, d.normalisedRing.begin());
    d.cycles = cycles;
    buildBaseWave();
}

void SiemensStarAnalyzer::buildBaseWave()
{
    SiemensStarData &d = *data;
    const QList<std::complex<double>> &spectrum = baseWaveSpectrum;
    const int peakBin = int(std::round(std::round(d.cycles) / BinWidth));
    d.spectrumPeakBin = std::clamp(peakBin, 0, SiemensStarData::FftSize / 2);
    d.spectrumPeak = d.spectrum[d.spectrumPeakBin];

    // The pure cosine of the star's frequency, scaled to the ring's largest
    // normalised sample: the inverse transform of the peak bin alone, summed
    // directly (a rotation per sample, taken afresh every block of them so
    // that the rounding does not build up).
    const int N = SiemensStarData::FftSize;
    const int bin0 = d.spectrumPeakBin;
    const std::complex<double> X = spectrum.at(bin0);
    d.baseWaveFull.resize(N);
    double *full = d.baseWaveFull.data();
    if (bin0 == 0 || bin0 == N / 2) {
        for (int m = 0; m < N; ++m)
            full[m] = X.real() / N * (bin0 == 0 || m % 2 == 0 ? 1.0 : -1.0);
    } else {
        constexpr int Block = 1024;
        const double turn = 2 * M_PI * bin0 / N;
        const std::complex<double> step = std::polar(1.0, turn);
        for (int from = 0; from < N; from += Block) {
            // The real inverse reads the bin and its mirror: 2 / N Re(X e^(i turn m)).
            std::complex<double> z = 2.0 / N * X * std::polar(1.0, turn * from);
            for (int m = from; m < std::min(from + Block, N); ++m) {
                full[m] = z.real();
                z *= step;
            }
        }
    }

    double wavePeak = 0;
    double ringPeak = 0;
    int unused = 0;
    maxArgmax(d.baseWaveFull.constData(), int(d.baseWaveFull.size()), wavePeak, unused);
    maxArgmax(d.normalisedRing.data(), SiemensStarData::NormalisedLength, ringPeak, unused);
    const double factor = ringPeak / wavePeak;
    for (int j = 0; j < Samples; ++j)
        d.baseWave[j] = factor * d.baseWaveFull.at(j);
}
