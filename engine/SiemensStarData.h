#pragma once

#include <QList>
#include <QPointF>

#include <array>
#include <cmath>
#include <vector>

// Parameters and results of the measurements on one image. The analyzer owns
// one record and every measurement overwrites the results it produces; values
// no measurement resets (markers, reference patches, plot limits) stay until
// the next image is opened.
//
// Channels are always R, G, B. Lists described as "per ring" have one entry per
// ring: index k belongs to ring k + 1, whose radius is (k + 1) x ring step.
// -1 marks a value that is not set or not measured (isMeasured).
struct SiemensStarData
{
    // The one rule for "this value is a number": finite and not negative.
    // The -1 marker, any other negative value, NaN and infinities are no
    // number. A 0 a measurement wrote is one (a black reference patch); the
    // record's defaults before the first measurement are no results,
    // whatever they hold.
    static bool isMeasured(double value) { return std::isfinite(value) && value >= 0; }

    enum Channel {
        Red = 0,
        Green = 1,
        Blue = 2,
        ChannelCount = 3
    };

    // Ring-signal lists come in blocks of three channels, in this order.
    enum Interpolation {
        Bicubic = 0,
        Nearest = 1,
        Bilinear = 2
    };
    static constexpr int signalList(Interpolation interpolation, int channel)
    {
        return int(interpolation) * ChannelCount + channel;
    }

    static constexpr int SamplesPerRing = 3600;
    static constexpr int NormalisedLength = 20000;
    static constexpr int FftSize = 32768;
    static constexpr int LsfSamples = 2048;

    struct Gaussian
    {
        double A = 0;
        double s = 0;
    };
    struct PsfGaussian
    {
        double A = 0;
        double s = 0;
        double psfSigma = 0; // pixels
    };

    // The Gaussian MTF10 and MTF50 of a channel, read from their interleaved store.
    double mtf10GaussOf(int channel) const { return mtfGauss[2 * channel]; }
    double mtf50GaussOf(int channel) const { return mtfGauss[2 * channel + 1]; }
    void setMtfGauss(int channel, double mtf10, double mtf50)
    {
        mtfGauss[2 * channel] = mtf10;
        mtfGauss[2 * channel + 1] = mtf50;
    }

    double plotXMax = 1.3;
    double plotYMax = 1.2;
    float gsd = 1.15f; // ground sample distance; scales radii on the rectified plane

    std::array<double, SamplesPerRing> baseWave{};
    double cycles = -1; // star cycles per revolution
    double samplesPerRing = 3600.0;
    int sleSamples = 500;
    int normalisedLength = NormalisedLength;
    int fftSize = FftSize;
    int lsfSamples = LsfSamples;
    int sleFftSize = FftSize;
    int sleAxisDivisor = FftSize;
    std::array<double, FftSize> spectrum{};
    std::array<double, FftSize> sleSpectrum{};
    std::array<double, NormalisedLength> normalisedRing{};
    QList<double> fftInput;
    QList<double> baseWaveFull;
    std::array<double, LsfSamples> lsfWork{};
    std::array<double, LsfSamples> lsfAxis{};
    std::array<double, FftSize> sleFrequencyAxis{};
    double sleValue = -1;
    double sleMtf10 = -1; // cycles per pixel along the sampling line
    double sleSpectrumTenth = -1;
    // How the last slanted-edge evaluation ended: sleMtf10 holds a value only
    // when Measured, and the edge profile describes an edge only when neither
    // NoLineSpread, NoGaussian nor EdgeWiderThanLine.
    enum class SleOutcome {
        NotEvaluated,
        Measured,
        NoLineSpread,      // no profile was sampled, or it is flat
        NoGaussian,        // no Gaussian fits the line spread: the edge's width is unknown
        EdgeWiderThanLine, // the sampling line cuts the edge's spread
        NoTenth            // the spectrum never falls to a tenth
    };
    SleOutcome sleOutcome = SleOutcome::NotEvaluated;
    double sleEdgeSigma = -1; // pixels along the sampling line: the line spread Gaussian's width

    std::array<QPointF, 4> externalMarkers{}; // x of the fourth > 0: all four set
    std::array<double, 3> whiteRef{-1, -1, -1};
    std::array<double, 3> blackRef{-1, -1, -1};
    // The Gaussian fits' record (CurveFit.h): A, s of the unit-amplitude fit,
    // then A, s of the two-parameter fit. The fits read the fixed amplitude
    // [0] and write their results; the measurement restores the defaults first.
    std::array<double, 4> fitStart{1.0, 0.3, 1.2, 0.3};
    // Polynomial MTF per channel at polyFrequency followed by frequency 0;
    // empty when no curve is determined.
    std::array<std::vector<double>, 3> polyMTF;
    QPointF homographyCenter;
    double maxPixelValue = 65535.0;
    double minPixelValue = 0;
    double spectrumPeak = 0;
    int spectrumPeakBin = 0;
    double baseRingMean = 0;
    double baseRingMax = 0;
    std::array<PsfGaussian, 3> psfGauss{};
    std::array<Gaussian, 3> modulationGauss{};
    Gaussian sleGauss{};
    std::array<double, 3> mtf10{};
    std::array<double, 3> mtf10Poly{};
    double frequencyLimit = 2.0; // lines per pixel
    // MTF10 and MTF50 of psfGauss, interleaved R10, R50, G10, G50, B10, B50:
    // read them through mtf10GaussOf / mtf50GaussOf.
    std::array<double, 6> mtfGauss{};
    int ringCount = 0;
    std::array<double, 8> scanSummary{0.4, 1.2, -1, -1, 0.4, 1.2, -1, -1};
    std::array<double, 3> phaseShift{};

    // Nine lists each, indexed by signalList(): per ring 3600 samples, sample k
    // at k tenths of a degree.
    std::array<QList<QList<double>>, 9> ringSignalsHomography;
    std::array<QList<QList<double>>, 9> ringSignals;
    // Per ring the signal values taken near the base-wave maxima and minima.
    std::array<QList<QList<double>>, 3> ringMaxValues;
    std::array<QList<QList<double>>, 3> ringMinValues;
    QList<double> baseMinima; // sample positions of the base-wave extrema
    QList<double> baseMaxima;
    // Per ring the extremum positions of the ring's own signal ([-1] when none).
    std::array<QList<QList<double>>, 3> ringMinima;
    std::array<QList<QList<double>>, 3> ringMaxima;
    std::array<QList<double>, 3> ringAmplitude;
    std::array<QList<double>, 3> ringModulation;
    std::array<QList<double>, 3> normModulation;
    // Frequencies (lines per pixel) of the rings below frequencyLimit, highest
    // first; entry j belongs to ring index ringCount - count + j.
    std::array<QList<double>, 3> ringFrequency;
    QList<double> lsfX;
    QList<double> lsfY;
    QList<double> polyFrequency;
    std::array<QList<double>, 3> mtf; // entry j belongs to ringFrequency[c][j]
    std::array<QList<double>, 3> ringMeanMax;
    std::array<QList<double>, 3> ringMeanMin;
    QList<QList<double>> mtf2D;
    QList<QList<double>> scanMTF10;
    QList<QList<double>> scanPhase;
};
