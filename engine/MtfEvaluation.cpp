#include "engine/SiemensStarAnalyzer.h"

#include "engine/MethodConstants.h"
#include "framework/core/Logger.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

namespace {

// A number more than 3 % off is to carry its note. The move is reckoned
// from the noise's expected lift; the lift this star's own noise made
// scatters about it with the means of the outermost ring's windows, by
// 1 / (1.5 sqrt(17)), a sixth, on a star of 17 cycles, so that a move of
// 2.5 % may be one of 3 %. Tops a parabola does not follow (a defocus, a
// long motion) leave some rounding counted as noise in the finer rings,
// which sets the move up to a per cent toward high: said from 2 %.
constexpr double NoisyRingsLimit = 0.02;

const char *const channelNames[3] = {"R", "G", "B"};

// Frequency at which the line through (x0, y0) and (x1, y1) reaches 0.1.
double crossingOfLine(double x0, double y0, double x1, double y1)
{
    const double m = (y1 - y0) / (x1 - x0);
    const double f = (0.1 - (y0 - m * x0)) / m;
    return std::isfinite(f) ? f : -1;
}

double crossingFrom(const QList<double> &y, qsizetype offset, const QList<double> &x)
{
    if (x.isEmpty() || offset < 0)
        return -1;
    if (!(y.at(offset) < 0.1)) // also refuses a value that is not a number
        return -1;
    for (qsizetype i = 1; i < x.size(); ++i) {
        if (y.at(i + offset) > 0.1)
            return crossingOfLine(x.at(i - 1), y.at(i - 1 + offset), x.at(i), y.at(i + offset));
    }
    return -1;
}

// Fewer rings fit faster than the threads wake.
constexpr int MinParallelFitPoints = 16;

// The channels' fits side by side. Each fit starts from its data, so the one
// tie between them is what each writes back to the start values; those writes
// are replayed in channel order afterwards, leaving the start values as fits
// made one after another would. The whole team takes part: a team of three
// would end the other threads, and the next loop would start them afresh.
template<typename Fit>
std::array<CurveFit::GaussResult, 3> fitChannels(std::array<double, 4> &fitStart, const std::array<bool, 3> &fitted,
                                                 qsizetype points, Fit fit)
{
    std::array<CurveFit::GaussResult, 3> results{};
    std::array<std::array<double, 4>, 3> starts{fitStart, fitStart, fitStart};
#pragma omp parallel for schedule(static, 1) if (points >= MinParallelFitPoints)
    for (int c = 0; c < 3; ++c) {
        if (fitted[c])
            results[c] = fit(c, std::span<double, 4>(starts[c]));
    }
    for (int c = 0; c < 3; ++c) {
        if (fitted[c])
            fitStart = starts[c];
    }
    return results;
}

// The MTF (appended to mtf) of a normalised square-wave modulation aligned
// at its end with frequency, by Coltman's series with the harmonics of the
// modulation's Gaussian fitted from start; returns that fit.
CurveFit::GaussResult sineResponse(const QList<double> &modulation, const QList<double> &frequency, QList<double> &mtf,
                                   std::span<double, 4> start)
{
    const CurveFit::GaussResult fit = CurveFit::gaussFit(frequency, modulation, start);
    // Without a model of the response the harmonics are left out, as they
    // vanish for the fallback model the fit would otherwise give.
    const bool model = fit.valid && fit.s > 0;
    SiemensStarAnalyzer::coltman(modulation, frequency, mtf, model ? fit.A : 0.0, model ? fit.s : 1.0);
    return fit;
}

} // namespace

double SiemensStarAnalyzer::mtf10Crossing(const QList<double> &mtf, const QList<double> &frequency)
{
    // Index by index; only pairs present in both lists count.
    const qsizetype n = std::min(mtf.size(), frequency.size());
    return crossingFrom(mtf.first(n), 0, frequency.first(n));
}

double SiemensStarAnalyzer::mtf10CrossingAligned(const QList<double> &mtf, const QList<double> &frequency)
{
    return crossingFrom(mtf, mtf.size() - frequency.size(), frequency);
}

double SiemensStarAnalyzer::mtf10PolyCrossing(const std::vector<double> &curve, const std::vector<double> &x)
{
    const qsizetype n = qsizetype(std::min(curve.size(), x.size()));
    for (qsizetype i = n - 1; i >= 0; --i) {
        if (curve[i] < 0.1) {
            // The lowest-frequency point itself below 0.1 has no neighbour to
            // interpolate with.
            if (i + 1 >= n)
                return -1;
            return crossingOfLine(x[i], curve[i], x[i + 1], curve[i + 1]);
        }
    }
    return -1;
}

int SiemensStarAnalyzer::nearestIndex(const QList<double> &values, double x)
{
    if (values.isEmpty())
        return -1;
    for (int i = 0; i < values.size(); ++i) {
        if (values.at(i) < x) {
            if (i == 0)
                return 0;
            return (x - values.at(i) < values.at(i - 1) - x) ? i : i - 1;
        }
    }
    return int(values.size()) - 1;
}

void SiemensStarAnalyzer::coltman(const QList<double> &modulation, const QList<double> &frequency, QList<double> &mtf,
                                  double A, double s)
{
    const qsizetype offset = modulation.size() - frequency.size();
    if (offset < 0)
        return;
    auto G = [A, s](double f) { return A * std::exp(-f * f / (2 * s * s)); };
    for (qsizetype j = 0; j < frequency.size(); ++j) {
        const double f = frequency.at(j);
        const double y = modulation.at(j + offset);
        // Coltman's series; the coefficient of the ninth harmonic is zero.
        mtf.append(MethodConstants::ColtmanFactor
                   * (y + G(3 * f) / 3 - G(5 * f) / 5 + G(7 * f) / 7 + G(11 * f) / 11 - G(13 * f) / 13));
    }
}

void SiemensStarAnalyzer::getPolynomialMTF10()
{
    for (int c = 0; c < 3; ++c) {
        data->polyMTF[c] = CurveFit::polynomialMtfCurve(data->polyFrequency, data->mtf[c]);
        if (data->polyMTF[c].empty() && !data->mtf[c].isEmpty() && data->mtf[c].first() != -1.0)
            LogStream(Log::Warning) << "No polynomial MTF for channel" << channelNames[c] << "from"
                                    << data->polyFrequency.size() << "rings";
    }
}

void SiemensStarAnalyzer::clearMtfResults(bool withPolynomial)
{
    SiemensStarData &d = *data;
    for (int c = 0; c < 3; ++c) {
        d.normModulation[c].clear();
        d.mtf[c].clear();
        d.mtf10[c] = -1;
        d.setMtfGauss(c, -1, -1);
        d.psfGauss[c] = {-1, -1, -1};
        d.modulationGauss[c] = {-1, -1};
        if (withPolynomial) {
            d.polyMTF[c].clear();
            d.mtf10Poly[c] = -1;
        }
    }
    if (withPolynomial)
        d.polyFrequency.clear();
}

std::array<bool, 3> SiemensStarAnalyzer::convertModulation()
{
    SiemensStarData &d = *data;
    const std::array<bool, 3> channels = analysedChannels();
    // A zero, negative or non-finite n-factor would spread infinities.
    std::array<bool, 3> measured{};
    for (int c = 0; c < 3; ++c) {
        if (!channels[c])
            continue;
        const double n = nFactor[c];
        measured[c] = std::isfinite(n) && n > 0;
        for (qsizetype i = 0; i < d.ringModulation[c].size(); ++i)
            d.normModulation[c].append(measured[c] ? d.ringModulation[c].at(i) / n : -1.0);
    }
    if (!hasUsableCycles())
        return {};

    std::array<bool, 3> withoutRings{};
    for (int c = 0; c < 3; ++c) {
        if (!channels[c])
            continue;
        const QList<double> &frequency = d.ringFrequency[c];
        if (frequency.isEmpty() || d.normModulation[c].size() < frequency.size()) {
            withoutRings[c] = measured[c];
            measured[c] = false;
        }
        if (!measured[c])
            d.mtf[c] = QList<double>(frequency.size(), -1.0);
    }
    // Gaussian of the square-wave response, for the harmonics of the conversion.
    const std::array<CurveFit::GaussResult, 3> fits = fitChannels(
        d.fitStart, measured, d.ringFrequency[SiemensStarData::Green].size(), [&d](int c, std::span<double, 4> start) {
            return sineResponse(d.normModulation[c], d.ringFrequency[c], d.mtf[c], start);
        });
    for (int c = 0; c < 3; ++c) {
        if (withoutRings[c])
            LogStream(Log::Warning) << "Channel" << channelNames[c] << "has no ring below the frequency limit";
        if (!measured[c])
            continue;
        const CurveFit::GaussResult &fit = fits[c];
        if (fit.valid) {
            d.modulationGauss[c] = {fit.A, fit.s};
        } else {
            LogStream(Log::Warning) << QStringLiteral("The Gaussian fit of the normalised modulation of channel %1 "
                                                      "failed: %2. The MTF of %1 is converted without the harmonic "
                                                      "terms of Coltman's series, from its first term only.")
                                           .arg(QLatin1String(channelNames[c]), fit.failure);
        }
    }
    return measured;
}

void SiemensStarAnalyzer::getMTF()
{
    if (!data)
        return;
    SiemensStarData &d = *data;
    clearMtfResults(true);

    const std::array<bool, 3> analysed = analysedChannels();
    std::array<bool, 3> unnormalised{};
    for (int c = 0; c < 3; ++c) {
        const double n = nFactor[c];
        if (!std::isfinite(n) || !(n > 0)) {
            LogStream(Log::Warning) << "n-factor" << n << "of channel" << channelNames[c]
                                    << "is unusable: the channel is not measured";
            unnormalised[c] = analysed[c];
        }
    }
    const std::array<bool, 3> measured = convertModulation();
    if (!hasUsableCycles()) {
        LogStream(Log::Warning) << "No star cycles found: no MTF";
        return;
    }
    d.polyFrequency = d.ringFrequency[SiemensStarData::Green];

    getPolynomialMTF10();
    for (int c = 0; c < 3; ++c) {
        if (!measured[c])
            d.polyMTF[c].clear();
    }

    MeasurementNote unfitted{MeasurementNote::Kind::SigmaNotMeasured, MeasurementNote::Effect::None, {}, {}, {}};
    QStringList unfittedNames;
    QStringList failures;
    const std::array<CurveFit::GaussResult, 3> fits = fitChannels(
        d.fitStart, measured, d.ringFrequency[SiemensStarData::Green].size(), [&d](int c, std::span<double, 4> start) {
            return CurveFit::gaussFitUnit(d.ringFrequency[c], d.mtf[c], start);
        });
    for (int c = 0; c < 3; ++c) {
        if (!measured[c])
            continue;
        const CurveFit::GaussResult &fit = fits[c];
        if (!fit.valid) {
            unfitted.channels[c] = true;
            unfittedNames << QLatin1String(channelNames[c]);
            failures << QStringLiteral("The Gaussian fit of the MTF of channel %1 (amplitude 1) failed: %2. "
                                       "MTF10 Gaussian approx., Sigma of PSF Gaussian approx. and the "
                                       "Gaussian's MTF50 of %1 are not measured (-1).")
                            .arg(QLatin1String(channelNames[c]), fit.failure);
            continue;
        }
        d.psfGauss[c].A = 1;
        d.psfGauss[c].s = fit.s;
        d.psfGauss[c].psfSigma = 1 / (fit.s * MethodConstants::SixDigitPi);
    }
    // Without the Gaussian the screen would show only the measured MTF10,
    // often "not reached" on such curves, and leave the missing sigma unsaid.
    notes.remove(MeasurementNote::Kind::SigmaNotMeasured);
    if (!unfittedNames.isEmpty()) {
        const QString names = unfittedNames.join(QLatin1Char('|'));
        unfitted.brief = QStringLiteral("PSF sigma of %1 not measured: no Gaussian fits").arg(names);
        unfitted.details = failures.join(QLatin1Char(' '));
        addNote(std::move(unfitted));
    }
    // A channel without a contrast to normalise by shows no number at all;
    // on screen its MTF10 would read as "not reached". Its outermost ring
    // shows none of the star's contrast where green's extrema lie: the blur
    // leaves it none, or a zero of that channel's lens reverses it there.
    QStringList unnormalisedNames;
    for (int c = 0; c < 3; ++c) {
        if (unnormalised[c])
            unnormalisedNames << QLatin1String(channelNames[c]);
    }
    if (!unnormalisedNames.isEmpty()) {
        const QString names = unnormalisedNames.join(QLatin1Char('|'));
        MeasurementNote unmeasured{
            MeasurementNote::Kind::SigmaNotMeasured, MeasurementNote::Effect::None, unnormalised, {}, {}};
        unmeasured.brief = QStringLiteral("%1 not measured: no contrast to normalise by").arg(names);
        unmeasured.details = QStringLiteral("Channel %1 has no contrast to normalise its rings by (its n-factor is "
                                            "not above 0): its outermost ring, or the reference it is given, shows "
                                            "none of the star's contrast where green's sectors lie, as where the "
                                            "blur leaves none or a zero of the lens reverses it. Its MTF, MTF10 "
                                            "values and PSF sigma are not measured (-1).")
                                 .arg(names);
        addNote(std::move(unmeasured));
    }

    std::vector<double> polyAxis(d.polyFrequency.cbegin(), d.polyFrequency.cend());
    polyAxis.push_back(0);
    for (int c = 0; c < 3; ++c) {
        if (!measured[c])
            continue;
        d.mtf10[c] = mtf10Crossing(d.mtf[c], d.ringFrequency[c]);
        d.mtf10Poly[c] = mtf10PolyCrossing(d.polyMTF[c], polyAxis);
        const double A = d.psfGauss[c].A;
        const double s = d.psfGauss[c].s;
        if (s > 0) {
            const double mtf50 = std::sqrt(-2 * s * s * std::log(0.5 / A));
            const double mtf10 = std::sqrt(-2 * s * s * std::log(0.1 / A));
            d.setMtfGauss(c, mtf10, mtf50);
        }
    }
    noteNoisyRings();
}

void SiemensStarAnalyzer::noteNoisyRings()
{
    notes.remove(MeasurementNote::Kind::NoisyRings);
    if (!data || !normalisedByOutermost || !hasUsableCycles())
        return;
    const SiemensStarData &d = *data;
    std::array<double, 3> moved{}; // the shown Gaussian MTF10 against the one without the lift, less 1
    std::array<double, 3> outerLift{};
    std::array<bool, 3> read{};
    // The channels are read side by side: each one's refit is a measurement's
    // conversion and fit over again.
#pragma omp parallel for if (ringCount >= 16)
    for (int c = 0; c < 3; ++c) {
        const double shownS = d.psfGauss[c].s;
        const QList<double> &amplitude = d.ringAmplitude[c];
        const QList<double> &frequency = d.ringFrequency[c];
        const QList<double> &modulation = d.normModulation[c];
        const QList<double> &mtf = d.mtf[c];
        const int outermost = ringCount - 1;
        QList<double> lifts = ringNoiseLifts(c, outermost);
        if (!(shownS > 0) || lifts.size() < ringCount || amplitude.size() < ringCount
            || modulation.size() != amplitude.size() || mtf.size() != frequency.size())
            continue;
        const auto unlifted = [&](int ring) {
            return amplitude[ring] > 0 ? std::max(0.0, 1 - lifts[ring] / amplitude[ring]) : 1.0;
        };
        const double normaliser = unlifted(outermost);
        // Without a lift of the normaliser, taking the finer rings' away can
        // only lower the MTF and widen nothing.
        if (!(normaliser > 0) || normaliser >= 1)
            continue;
        // Nor can it raise the MTF by more than the normaliser's lift scales
        // it (Coltman's series scales with the modulation), and a unit
        // Gaussian fitted to higher values is wider: where that bound stays
        // within half the limit (the finer rings' lifts, read from noise,
        // may fall a little below nothing), every ring need not be read.
        QList<double> scaled = mtf;
        for (double &value : scaled)
            value /= normaliser;
        std::array<double, 4> boundStart = d.fitStart;
        boundStart[1] = shownS;
        const CurveFit::GaussResult bound = CurveFit::gaussFitUnit(frequency, scaled, boundStart);
        if (bound.valid && bound.s > 0 && shownS / bound.s - 1 > -NoisyRingsLimit / 2)
            continue;
        lifts = ringNoiseLifts(c);
        // Each ring's modulation without its extremes' noise, normalised by the
        // outermost ring's without it, converted as the measurement converts.
        QList<double> quietModulation;
        quietModulation.reserve(modulation.size());
        for (qsizetype ring = 0; ring < modulation.size(); ++ring)
            quietModulation.append(modulation[ring] * unlifted(int(ring)) / normaliser);
        std::array<double, 4> start = d.fitStart;
        QList<double> quiet;
        sineResponse(quietModulation, frequency, quiet, start);
        start[1] = shownS;
        const CurveFit::GaussResult fit = CurveFit::gaussFitUnit(frequency, quiet, start);
        if (!fit.valid || !(fit.s > 0))
            continue;
        moved[c] = shownS / fit.s - 1;
        outerLift[c] = lifts[outermost] / amplitude[outermost];
        read[c] = true;
    }
    for (int c = 0; c < 3; ++c) {
        if (read[c]) {
            LogStream(Log::Info) << "Noise lifts the outermost ring of channel" << channelNames[c] << "by"
                                 << outerLift[c] << "of its amplitude; its Gaussian MTF10"
                                 << "is" << moved[c] << "off the one of the rings without the lift";
        }
    }
    MeasurementNote note{MeasurementNote::Kind::NoisyRings, MeasurementNote::Effect::ReadsLow, {}, {}, {}};
    QStringList names;
    QStringList amounts;
    for (int c = 0; c < 3; ++c) {
        note.channels[std::size_t(c)] = moved[c] < -NoisyRingsLimit;
        if (note.channels[std::size_t(c)]) {
            names << QLatin1String(channelNames[c]);
            amounts << QStringLiteral("%1 %2 %").arg(QLatin1String(channelNames[c])).arg(100 * moved[c], 0, 'f', 1);
        }
    }
    if (names.isEmpty())
        return;
    const QString joined = names.join(QLatin1Char('|'));
    note.brief = QStringLiteral("Noise lifts the outermost ring of %1: Gaussian MTF10 reads low").arg(joined);
    note.details = QStringLiteral("The noise lifts the extremes of the outermost ring, which normalises the rest, "
                                  "more than those of the finer rings the Gaussian is fitted on: the Gaussian MTF10 "
                                  "and MTF50 read low and the PSF sigma high, by about %1 (Gaussian MTF10). A "
                                  "less noisy picture (more light, averaged frames) or Ext norm apply.")
                       .arg(amounts.join(QStringLiteral(", ")));
    addNote(std::move(note));
}
