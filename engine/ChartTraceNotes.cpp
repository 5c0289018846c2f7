#include "engine/ChartTraces.h"
#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"

#include <QStringList>

#include <cmath>

namespace {

using Flag = bool (ChartTraces::Channel::*)() const;

// The channels whose figure shows the trace, R, G, B.
std::array<bool, 3> channelsWith(const ChartTraces &traces, Flag flag)
{
    std::array<bool, 3> on{};
    for (int c = 0; c < 3; ++c)
        on[c] = (traces.channels[c].*flag)();
    return on;
}

bool any(const std::array<bool, 3> &on)
{
    return on[0] || on[1] || on[2];
}

// "R|G|B" of the channels that are on; the first of them in first.
QString channelNames(const std::array<bool, 3> &on, int *first = nullptr)
{
    QStringList names;
    for (int c = 2; c >= 0; --c) {
        if (on[c] && first)
            *first = c;
    }
    for (int c = 0; c < 3; ++c) {
        if (on[c])
            names << QString(QStringLiteral("RGB")[c]);
    }
    return names.join(QLatin1Char('|'));
}

ChartTraces readTraces(const SiemensStarData &d, const RingReading &reading, double ringStep,
                       const ChartTraces::Setting &setting)
{
    return ChartTraces::read(reading, ringStep, setting, {&d.ringMeanMax[0], &d.ringMeanMax[1], &d.ringMeanMax[2]},
                             {&d.ringMeanMin[0], &d.ringMeanMin[1], &d.ringMeanMin[2]});
}

} // namespace

void SiemensStarAnalyzer::noteChartTraces(const MeasureOptions &options)
{
    using Note = MeasurementNote;
    if (!data || !hasUsableCycles())
        return;
    SiemensStarData &d = *data;
    const auto &lists = useHomography ? d.ringSignalsHomography : d.ringSignals;
    const SiemensStarData::Interpolation chosen = analysedInterpolation();
    // The rings inside a printed mark, and the harmonics of a star seen at a
    // tilt, are not the chart's traces.
    ChartTraces::Setting setting;
    // (Also a mark the MTF keeps, as it takes too many rings to leave out.)
    for (const CentreMark &mark : centreMarks)
        setting.firstRing = std::max(setting.firstRing, mark.ringsLeftOut());
    setting.notRound = rimFindings.starNotRound()
        || ChartTraces::ringEllipticity(reading, SiemensStarData::Green, setting.firstRing) > StarRim::MaxEllipticity;
    ChartTraces traces = readTraces(d, reading, ringStep, setting);

    // Lateral colour: every channel is measured about one centre, so a
    // channel centred off green's reads low. Where its offset is clearly
    // measured it is sampled again around its own centre, placed as green's
    // lies to the rings; the analysis after the sampling runs once more.
    std::array<bool, 3> offCentre{};
    std::array<QPointF, 3> shift{};
    for (const int c : {0, 2}) {
        offCentre[c] = traces.offCentreFromGreen(c);
        shift[c] = QPointF(traces.channels[c].offsetX - traces.channels[1].offsetX,
                           traces.channels[c].offsetY - traces.channels[1].offsetY);
    }
    const bool ownCentres = any(offCentre) && !useHomography;
    if (ownCentres) {
        for (const int c : {0, 2}) {
            if (offCentre[c])
                sampleChannelRings(c, center + shift[c]);
        }
        getBaseWave();
        getRingModulation();
        for (const int c : {0, 2}) {
            if (offCentre[c])
                reading.rereadChannel(c, lists[SiemensStarData::signalList(chosen, c)]);
        }
        setNFactors(options);
        getMTF();
        withholdBeyondNyquist();
        traces = readTraces(d, reading, ringStep, setting);
    }
    if (any(offCentre)) {
        QStringList offsets;
        std::array<bool, 3> stillOff{};
        for (const int c : {0, 2}) {
            if (!offCentre[c])
                continue;
            offsets << QStringLiteral("%1 %2, %3 px")
                           .arg(QStringLiteral("RGB")[c])
                           .arg(shift[c].x(), 0, 'f', 2)
                           .arg(shift[c].y(), 0, 'f', 2);
            stillOff[c] = !ownCentres || traces.offCentreFromGreen(c);
        }
        const bool measuredRight = !any(stillOff);
        Note note;
        note.kind = Note::Kind::LateralColour;
        // Measured again at its own centre and still off: the offset was
        // read too loosely to tell which way the numbers err.
        note.effect = measuredRight ? Note::Effect::None
            : ownCentres            ? Note::Effect::Uncertain
                                    : Note::Effect::ReadsLow;
        note.channels = offCentre;
        note.brief = measuredRight ? QStringLiteral("Lateral colour: %1 at own centre").arg(channelNames(offCentre))
            : ownCentres           ? QStringLiteral("Lateral colour: %1 off G").arg(channelNames(stillOff))
                                   : QStringLiteral("Lateral colour: %1 reads low").arg(channelNames(stillOff));
        note.details =
            QStringLiteral("Lateral colour: the spokes of %1 are centred off green's (%2). %3")
                .arg(channelNames(offCentre), offsets.join(QStringLiteral("; ")),
                     measuredRight ? QStringLiteral("Those channels are measured around their own centres.")
                         : ownCentres
                         ? QStringLiteral("Measured around their own centres they still lie off it: their numbers "
                                          "are uncertain; more rings pin the centres down.")
                         : QStringLiteral("Measured around green's centre, their MTF reads low (about 7 % at 1 px) "
                                          "and their PSF sigma high."));
        addNote(std::move(note));
    }

    const std::array<bool, 3> unequal = channelsWith(traces, &ChartTraces::Channel::unequalSectors);
    if (any(unequal)) {
        int first = 1;
        const QString names = channelNames(unequal, &first);
        const double bright = 100 * traces.channels[first].brightShare;
        // The sweep's way: at 200 rings wider dark sectors (dot gain) lift the
        // Gaussian MTF10 (+5.7 % at 56/44, +8 % at 60/40), wider bright ones
        // lower it (-7 % at 44/56, -12 % at 40/60).
        const bool readsHigh = bright < 50;
        const QString way = readsHigh ? QStringLiteral("high") : QStringLiteral("low");
        Note note;
        note.kind = Note::Kind::UnequalSectors;
        note.effect = readsHigh ? Note::Effect::ReadsHigh : Note::Effect::ReadsLow;
        note.channels = unequal;
        note.brief = QStringLiteral("Sectors %1/%2 %: MTF reads %3")
                         .arg(100 - bright, 0, 'f', 0)
                         .arg(bright, 0, 'f', 0)
                         .arg(way);
        note.details = QStringLiteral("The even harmonic of the rings shows dark and bright sectors %1 to %2 % wide "
                                      "in %3 (dot gain or spread of the print), not the equal sectors the method "
                                      "assumes: the MTF reads %4 and the PSF sigma %5 (5 to 7 % at 56/44).")
                           .arg(100 - bright, 0, 'f', 1)
                           .arg(bright, 0, 'f', 1)
                           .arg(names, way, readsHigh ? QStringLiteral("low") : QStringLiteral("high"));
        addNote(std::move(note));
    }

    const std::array<bool, 3> nonLinear = channelsWith(traces, &ChartTraces::Channel::nonLinear);
    if (any(nonLinear)) {
        int first = 1;
        const QString names = channelNames(nonLinear, &first);
        const double lift = traces.channels[first].lift;
        Note note;
        note.kind = Note::Kind::NonLinearData;
        note.effect = lift > 0 ? Note::Effect::ReadsLow : Note::Effect::Uncertain;
        note.channels = nonLinear;
        note.brief =
            lift > 0 ? QStringLiteral("Data not linear (gamma): MTF reads low") : QStringLiteral("Data not linear");
        note.details = QStringLiteral("The fully blurred inner rings of %1 settle %2 % of the black-white span %3 "
                                      "the midpoint: the values are not linear in the light, as in gamma-encoded "
                                      "8-bit files and camera JPEGs. %4 Measure a linear file (raw or 16-bit linear).")
                           .arg(names)
                           .arg(100 * std::abs(lift), 0, 'f', 1)
                           .arg(lift > 0 ? QStringLiteral("above") : QStringLiteral("below"))
                           .arg(lift > 0 ? QStringLiteral("The MTF reads low (MTF10 about 7 % at gamma 2.2) and "
                                                          "the PSF sigma high.")
                                         : QStringLiteral("The MTF is off by an amount the rings do not tell."));
        addNote(std::move(note));
    }

    const std::array<bool, 3> sine = channelsWith(traces, &ChartTraces::Channel::sinusoidal);
    if (any(sine)) {
        Note note;
        note.kind = Note::Kind::SineProfile;
        note.effect = Note::Effect::ReadsLow;
        note.channels = sine;
        note.brief = QStringLiteral("Sine star: MTF reads low");
        note.details = QStringLiteral("The rings of %1 lack the third harmonic of sharp sectors: the star's profile "
                                      "is sinusoidal. The method converts a square wave's response, so the MTF reads "
                                      "low and the PSF sigma high (by about a quarter).")
                           .arg(channelNames(sine));
        addNote(std::move(note));
    }
}
