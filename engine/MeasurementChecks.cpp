#include "engine/SiemensStarAnalyzer.h"

#include "engine/ChartTraceNotes.h"
#include "engine/RingCoverage.h"
#include "engine/SpokeConvergence.h"
#include "engine/StarCycles.h"
#include "engine/StarPresence.h"
#include "framework/core/Logger.h"

#include <QLineF>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const char *const channelNames[3] = {"R", "G", "B"};

} // namespace

namespace {

QString pointText(QPointF p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 2).arg(p.y(), 0, 'f', 2);
}

MeasureStatus statusOf(RingCoverage::Verdict verdict)
{
    switch (verdict) {
    case RingCoverage::Verdict::PastRim:
        return MeasureStatus::RingsPastRim;
    case RingCoverage::Verdict::InsideMark:
        return MeasureStatus::RingsInsideMark;
    case RingCoverage::Verdict::Usable:
    case RingCoverage::Verdict::WithoutModulation:
        break;
    }
    return MeasureStatus::RingsWithoutModulation;
}

} // namespace

MeasureStatus SiemensStarAnalyzer::judgeStar()
{
    using D = SiemensStarData;
    ringsPastZero = 0;
    if (!data)
        return MeasureStatus::NoStarCycles;
    // The rectified plane's rings are sampled at ring x gsd x step plane
    // units while the edge check reckons ring x step + 3 gsd: its rings may
    // reach past the image unnoticed, and are taken as they are.
    if (useHomography)
        return hasUsableCycles() ? MeasureStatus::Measured : MeasureStatus::NoStarCycles;
    const D &d = *data;
    const QList<QList<double>> &greens = d.ringSignals[D::signalList(analysedInterpolation(), D::Green)];
    // Rings that reach past the image edge read replicated border pixels
    // where the star should be: the rings inside the image are judged, all
    // of them where too few lie inside to tell anything.
    // The base ring's cycles then come from the outermost ring inside.
    const int inside = ringsInsideImage();
    const bool leaves = inside < ringCount && inside >= StarEvidence::MinBand;
    const int judged = std::min<int>(leaves ? inside : ringCount, int(greens.size()));
    const QString at = pointText(center);
    MeasureStatus status = MeasureStatus::NoStarCycles;
    QString why = QStringLiteral("the base ring shows no star cycles");
    if (hasUsableCycles()) {
        const double cycles = leaves ? StarEvidence::cyclesOf(greens.at(judged - 1)) : d.cycles;
        // The reading holds the rings' figures at the base ring's cycles;
        // other cycles need a reading of their own.
        const StarEvidence evidence = int(std::lround(cycles)) == reading.cycles() && judged <= reading.ringCount()
            ? StarEvidence::judge(reading, judged, d.ringModulation[D::Green], ringStep)
            : StarEvidence::judge(greens.first(judged), d.ringModulation[D::Green], cycles, ringStep);
        if (evidence.verdict() == StarEvidence::Verdict::Star)
            return judgeStarRings();
        if (takeCountedCycles(judged, int(std::lround(cycles)), greens.at(judged - 1)))
            return judgeStarRings();
        why = evidence.finding();
        status = evidence.verdict() == StarEvidence::Verdict::OffCentre ? MeasureStatus::OffCentre
            : evidence.verdict() == StarEvidence::Verdict::Unresolved   ? MeasureStatus::StarUnresolved
                                                                        : MeasureStatus::NoStarCycles;
    }

    // The rings show no star by themselves: the whole star tells whether one
    // lies around the point, and then whether these rings, where it has its
    // centre, can measure it.
    const StarPresence presence = StarPresence::judge(image.image(), cv::Point2d(center.x(), center.y()));
    QString advice;
    switch (presence.verdict()) {
    case StarEvidence::Verdict::Star: {
        const CentreOffset &offset = presence.offset();
        const bool elsewhere =
            offset.isRead() && offset.distance() > MaxPresenceOffset && offset.distance() > 3 * offset.error;
        if (elsewhere) {
            const QPointF starCentre = center + QPointF(offset.x, offset.y);
            const RingCoverage there = coverageAround(starCentre, nullptr);
            const QString where = QStringLiteral("a star of %1 cycles lies around the point, its centre %2 pixels "
                                                 "away at %3")
                                      .arg(presence.cycles())
                                      .arg(offset.distance(), 0, 'f', 1)
                                      .arg(pointText(starCentre));
            if (there.verdict() == RingCoverage::Verdict::Usable) {
                status = MeasureStatus::OffCentre;
                why = where;
            } else {
                status = statusOf(there.verdict());
                why = QStringLiteral("%1, and there %2").arg(where, there.finding());
                advice = there.advice();
                advisedRings = there.suggestedRings();
            }
            break;
        }
        // The base wave takes the base ring's own spectral peak, which
        // must be the star's; the rings are judged at it where it is.
        const bool baseCrossed = reading.hasCrossings() && judged >= 1 && judged <= reading.ringCount()
            && reading.crossings(judged - 1).steady;
        const bool starCycles = hasUsableCycles()
            && presence.showsCycles(int(std::lround(d.cycles)), baseCrossed ? reading.crossings(judged - 1).cycles : 0);
        const int cycles = starCycles ? int(std::lround(d.cycles)) : presence.cycles();
        const RingReading atStar = cycles == reading.cycles() && judged <= reading.ringCount()
            ? reading
            : RingReading::readGreen(greens, judged, cycles);
        const RingCoverage coverage = coverageOf(atStar, presence, center);
        if (coverage.verdict() == RingCoverage::Verdict::Usable) {
            if (starCycles) {
                LogStream(Log::Info) << QStringLiteral("The rings around %1 do not show a star by themselves (%2), "
                                                       "but the whole star around them does: measured")
                                            .arg(at, why);
                // Rings past a zero of the lens's MTF are one reason they
                // show none: their contrast, reversed against the base
                // ring's, breaks the run of rings that a star shows.
                const RingCoverage rings = RingCoverage::ofRings(reading, ringStep, centreMarks[D::Green]);
                if (rings.ringsPastZero() > 0)
                    noteContrastReversed(rings.ringsPastZero());
                return MeasureStatus::Measured;
            }
            // The rings cover the star, but their base ring's strongest
            // pattern is not its fundamental: a base ring farther out, where
            // the star keeps more of its contrast, carries it.
            status = MeasureStatus::RingsWithoutModulation;
            why = hasUsableCycles()
                ? QStringLiteral("the base ring's strongest pattern has %1 cycles, not the star's %2")
                      .arg(int(std::lround(d.cycles)))
                      .arg(presence.cycles())
                : QStringLiteral("the base ring shows none of the star's %1 cycles").arg(presence.cycles());
            advice = QStringLiteral("Take more rings or a larger ring step.");
            break;
        }
        status = statusOf(coverage.verdict());
        why = coverage.finding();
        advice = coverage.advice();
        advisedRings = coverage.suggestedRings();
        break;
    }
    case StarEvidence::Verdict::OffCentre:
    case StarEvidence::Verdict::NoStar:
    case StarEvidence::Verdict::Unresolved:
        // No star centred near the point: what the rings found stands, but
        // stripes crossed more often the larger the ring are what a star's
        // spokes show off its centre, and what a grating, a chirp or rings
        // around another centre show as well: they are spokes where they
        // fan out to a point at which the picture shows a star.
        if (status == MeasureStatus::OffCentre) {
            const std::optional<cv::Point2d> meeting = SpokeConvergence::meetingPoint(
                image.image(), cv::Point2d(center.x(), center.y()), ringCount * ringStep);
            const StarPresence there = meeting ? StarPresence::judge(image.image(), *meeting) : StarPresence();
            if (there.verdict() == StarEvidence::Verdict::Star) {
                const cv::Point2d centre = *meeting
                    + (there.offset().isRead() ? cv::Point2d(there.offset().x, there.offset().y) : cv::Point2d());
                why = QStringLiteral("%1; they are the spokes of a star of %2 cycles whose centre lies %3 pixels "
                                     "away, at (%4, %5)")
                          .arg(why)
                          .arg(there.cycles())
                          .arg(std::hypot(centre.x - center.x(), centre.y - center.y()), 0, 'f', 0)
                          .arg(centre.x, 0, 'f', 1)
                          .arg(centre.y, 0, 'f', 1);
            } else {
                status = MeasureStatus::NoStarCycles;
                why = QStringLiteral("%1, but they do not fan out to the centre of a star").arg(why);
            }
        }
        break;
    }
    switch (status) {
    case MeasureStatus::OffCentre:
        LogStream(Log::Warning) << QStringLiteral("The rings around %1 cross a star's spokes but are not centred on "
                                                  "the star: %2. Nothing measured; measure at the star's centre.")
                                       .arg(at, why);
        break;
    case MeasureStatus::StarUnresolved:
        LogStream(Log::Warning) << QStringLiteral("The rings around %1 are too small to tell whether a star is there: "
                                                  "%2. Nothing measured; take a larger ring step or more rings.")
                                       .arg(at, why);
        break;
    case MeasureStatus::RingsPastRim:
    case MeasureStatus::RingsInsideMark:
    case MeasureStatus::RingsWithoutModulation:
        LogStream(Log::Warning) << QStringLiteral("A star lies around %1, but these rings cannot measure it: %2. "
                                                  "Nothing measured. %3")
                                       .arg(at, why, advice);
        break;
    default:
        LogStream(Log::Warning) << QStringLiteral("No Siemens star around %1: %2. Nothing measured.").arg(at, why);
        break;
    }
    dropBaseWave();
    return status;
}

bool SiemensStarAnalyzer::takeCountedCycles(int judged, int peak, const QList<double> &baseRing)
{
    using D = SiemensStarData;
    const QList<int> counts = StarCycles::besidesPeak(reading, judged, ringStep, baseRing, peak);
    if (counts.isEmpty() || judged < 1 || judged > ringCount)
        return false;
    for (const int cycles : counts) {
        takeStarCycles(cycles);
        getRingModulationAndReading();
        // The base ring normalises every other: it must cross the star's
        // sectors itself, and keep enough of the star's contrast where the
        // whole star shows one. Past the rim, or where the blur has all but
        // emptied it (which is why its strongest pattern is another), the
        // whole star says what these rings can measure.
        const bool baseCrosses = reading.hasCrossings() && reading.crossings(judged - 1).steady
            && std::abs(reading.crossings(judged - 1).cycles - cycles)
                <= std::max(1.0, StarEvidence::CycleTolerance * cycles);
        if (baseCrosses
            && StarEvidence::judge(reading, judged, data->ringModulation[D::Green], ringStep).verdict()
                == StarEvidence::Verdict::Star
            && coverageAround(center, &reading).verdict() == RingCoverage::Verdict::Usable) {
            LogStream(Log::Info) << QStringLiteral("The base ring's strongest pattern has %1 cycles, the rings around "
                                                   "%2 cross the star's %3: measured at %3")
                                        .arg(peak)
                                        .arg(pointText(center))
                                        .arg(cycles);
            return true;
        }
    }
    // The base wave and the rings' reading at the peak, as they were.
    getBaseWave();
    getRingModulationAndReading();
    return false;
}

MeasureStatus SiemensStarAnalyzer::judgeStarRings()
{
    using D = SiemensStarData;
    const QString at = pointText(center);
    // The rings show a star centred on them. What their reading tells of
    // whether they can measure it: a mark printed at its centre that they
    // lie inside, and rings past a zero of the lens's MTF.
    const RingCoverage rings = RingCoverage::ofRings(reading, ringStep, centreMarks[D::Green]);
    if (rings.verdict() != RingCoverage::Verdict::Usable) {
        LogStream(Log::Warning) << QStringLiteral("A star lies around %1, but these rings cannot measure it: %2. "
                                                  "Nothing measured. %3")
                                       .arg(at, rings.finding(), rings.advice());
        advisedRings = rings.suggestedRings();
        dropBaseWave();
        return statusOf(rings.verdict());
    }
    if (rings.ringsPastZero() == 0)
        return MeasureStatus::Measured;

    // Past the zero the star's contrast is reversed, and past the next it
    // shows again as spurious resolution: said, and kept in the fits, whose
    // numbers the method defines over every ring. Whether
    // the base ring, near that zero, keeps enough of the star's contrast to
    // normalise the rest is the whole star's to say.
    const RingCoverage star = coverageAround(center, &reading);
    if (star.verdict() != RingCoverage::Verdict::Usable) {
        LogStream(Log::Warning) << QStringLiteral("A star lies around %1, but these rings cannot measure it: rings 1 "
                                                  "to %2 show its contrast reversed, past a zero of the lens's MTF, "
                                                  "and %3. Nothing measured. %4")
                                       .arg(at)
                                       .arg(rings.ringsPastZero())
                                       .arg(star.finding(), star.advice());
        advisedRings = star.suggestedRings();
        dropBaseWave();
        return statusOf(star.verdict());
    }
    noteContrastReversed(rings.ringsPastZero());
    return MeasureStatus::Measured;
}

void SiemensStarAnalyzer::noteContrastReversed(int rings)
{
    ringsPastZero = std::min(rings, ringCount);
    MeasurementNote note;
    note.kind = MeasurementNote::Kind::ContrastReversed;
    // Both ways the zero moves the numbers go up. A lens whose MTF falls to
    // nothing inside ring ringsPastZero (r0) keeps no plateau at the base ring
    // n farther out, at r0 / n of the zero's frequency: a defocus disc passes
    // 2 J1(x) / x there, x = 3.83 r0 / n, a motion sin(y) / y, y = pi r0 / n
    // (0.60 and 0.64 at half the zero's frequency, 0.97 only within an
    // eighth of it), less where the base ring lies past the zero itself.
    // Normalised by it every ring reads high, and past the next zero the
    // fits take the spurious resolution for the lens's.
    note.effect = MeasurementNote::Effect::ReadsHigh;
    note.brief =
        QStringLiteral("Contrast reversed in rings 1-%1: spurious resolution, MTF reads high").arg(ringsPastZero);
    note.details = QStringLiteral("Rings 1 to %1 show the star's contrast reversed against the outer rings: they lie "
                                  "past a zero of the lens's MTF, as the disc of light of a defocused lens makes, and "
                                  "past the next zero its contrast returns as spurious resolution: their MTF is no "
                                  "resolution of the lens. The outermost ring, which normalises the rest, lies on "
                                  "the lens's fall toward that zero, not on a plateau, and the fits take the spurious "
                                  "resolution in: the MTF and its MTF10 values read high.")
                       .arg(ringsPastZero);
    addNote(std::move(note));
}

RingCoverage SiemensStarAnalyzer::coverageAround(QPointF starCentre, const RingReading *own)
{
    const StarPresence presence = StarPresence::judge(image.image(), cv::Point2d(starCentre.x(), starCentre.y()));
    if (presence.verdict() != StarEvidence::Verdict::Star)
        return RingCoverage();
    if (own) {
        // The measurement's own rings, at their own cycles where the whole
        // star shows them.
        if (!presence.showsCycles(own->cycles(), 0))
            return RingCoverage();
        return RingCoverage::baseAgainstStar(*own, presence.profileAt(own->cycles()), ringStep);
    }
    const QList<QList<double>> greens = greenRingsAround(starCentre);
    if (greens.isEmpty())
        return RingCoverage();
    const RingReading there = RingReading::readGreen(greens, int(greens.size()), presence.cycles());
    return coverageOf(there, presence, starCentre);
}

RingCoverage SiemensStarAnalyzer::coverageOf(const RingReading &rings, const StarPresence &presence, QPointF starCentre)
{
    const StarRim &rim = rimAround(starCentre, presence.cycles(), presence.crossedCycles());
    const RingCoverage::WholeStar star = presence.profileAt(rings.cycles());
    const CentreMark mark = RingCoverage::markOnProbes(star.modulation, star.step, rings.cycles(), rim);
    return RingCoverage::judge(rings, star, ringStep, stencilReach(), rim, mark);
}

void SiemensStarAnalyzer::dropBaseWave()
{
    // The rest of the measurement takes the road of a base ring without star
    // cycles, so that no list holds what the rings were taken for.
    ringsPastZero = 0;
    clearBaseWave();
    getRingModulationAndReading();
}

void SiemensStarAnalyzer::withholdBeyondNyquist()
{
    if (!data)
        return;
    SiemensStarData &d = *data;
    for (int c = 0; c < 3; ++c) {
        QStringList withheld;
        const auto withhold = [&](double value, const char *name) {
            if (!(value > NyquistFrequency))
                return false;
            withheld << QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(value, 0, 'f', 3);
            return true;
        };
        if (withhold(d.mtf10[c], "measured"))
            d.mtf10[c] = -1;
        if (withhold(d.mtf10Poly[c], "polynomial"))
            d.mtf10Poly[c] = -1;
        if (withhold(d.mtf10GaussOf(c), "Gaussian"))
            d.setMtfGauss(c, -1, d.mtf50GaussOf(c));
        if (!withheld.isEmpty()) {
            LogStream(Log::Warning) << QStringLiteral("MTF10 of channel %1 above the Nyquist frequency of %2 line per "
                                                      "pixel (%3): where the pixels alias the star, it is not "
                                                      "measured (-1)")
                                           .arg(QLatin1String(channelNames[c]))
                                           .arg(NyquistFrequency)
                                           .arg(withheld.join(QStringLiteral(", ")));
        }
    }
}

bool SiemensStarAnalyzer::hasChannelResults() const
{
    if (!data)
        return false;
    using D = SiemensStarData;
    const D &d = *data;
    for (int c = 0; c < 3; ++c) {
        if (D::isMeasured(d.mtf10[c]) || D::isMeasured(d.mtf10Poly[c]) || D::isMeasured(d.mtf10GaussOf(c))
            || D::isMeasured(d.mtf50GaussOf(c)) || D::isMeasured(d.psfGauss[c].psfSigma))
            return true;
    }
    return false;
}

namespace {

ChartTraces readTraces(const SiemensStarData &d, const RingReading &reading, double ringStep,
                       const ChartTraces::Setting &setting)
{
    return ChartTraces::read(reading, ringStep, setting, {&d.ringMeanMax[0], &d.ringMeanMax[1], &d.ringMeanMax[2]},
                             {&d.ringMeanMin[0], &d.ringMeanMin[1], &d.ringMeanMin[2]});
}

// Where channel c's spokes are centred from green's: the shift, its error
// (with green's), and whether it lies clearly off (ChartTraces::
// offCentreFromGreen's rule).
struct ChannelShift
{
    QPointF shift;
    double error = 0;
    bool off = false;
};

ChannelShift shiftOf(const ChartTraces &traces, int c)
{
    const ChartTraces::Channel &g = traces.channels[SiemensStarData::Green];
    return {QPointF(traces.channels[c].offsetX - g.offsetX, traces.channels[c].offsetY - g.offsetY),
            std::hypot(traces.channels[c].offsetError, g.offsetError), traces.offCentreFromGreen(c)};
}

ChannelShift shiftOf(const CentreOffset &channel, const CentreOffset &green)
{
    ChannelShift s;
    if (!channel.isRead() || !green.isRead())
        return s;
    s.shift = QPointF(channel.x - green.x, channel.y - green.y);
    s.error = std::hypot(channel.error, green.error);
    const double offset = std::hypot(s.shift.x(), s.shift.y());
    s.off = offset > ChartTraces::MaxChannelOffset && offset > ChartTraces::NoiseMargin * s.error;
    return s;
}

} // namespace

void SiemensStarAnalyzer::noteChartTraces(const MeasureOptions &options)
{
    if (!data || !hasUsableCycles())
        return;
    SiemensStarData &d = *data;
    const auto &lists = useHomography ? d.ringSignalsHomography : d.ringSignals;
    const SiemensStarData::Interpolation chosen = analysedInterpolation();
    // The rings inside a printed mark (also a mark the MTF keeps, as it takes
    // too many rings to leave out), and the harmonics of a star seen at a
    // tilt, are not the chart's traces.
    const auto settingOfMarks = [this] {
        ChartTraces::Setting setting;
        setting.reversedRings = ringsPastZero;
        for (const CentreMark &mark : centreMarks)
            setting.firstRing = std::max(setting.firstRing, mark.ringsLeftOut());
        setting.notRound = rimFindings.starNotRound()
            || ChartTraces::ringEllipticity(reading, SiemensStarData::Green,
                                            std::max(setting.firstRing, setting.reversedRings))
                > StarRim::MaxEllipticity;
        return setting;
    };
    ChartTraces::Setting setting = settingOfMarks();
    ChartTraces traces = readTraces(d, reading, ringStep, setting);

    // Lateral colour: every channel is measured about one centre, so a
    // channel centred off green's reads low. Where its offset is read well
    // enough it is sampled again around its own centre, placed as green's
    // lies to the rings, and read again there until its rings find it on
    // green's; otherwise it is said to read low.
    // The centres are read on the sharp outer half of the rings, outside a
    // printed mark. A channel centred off green's farther than its inner
    // rings' side bands reach loses their modulation as if a mark were
    // printed there; what green does not show is no print, and the channels'
    // centres are then read outside green's mark alone.
    const int sharpFirst = (ringCount + 1) / 2 - 1;
    const int greenFirst = std::max(sharpFirst, centreMarks[SiemensStarData::Green].ringsLeftOut());
    const bool outsideGreensMark = std::max({sharpFirst, setting.firstRing, setting.reversedRings}) > greenFirst;
    const auto readShifts = [&] {
        std::array<ChannelShift, 3> s;
        if (!outsideGreensMark) {
            for (const int c : {0, 2})
                s[std::size_t(c)] = shiftOf(traces, c);
            return s;
        }
        const auto centreOf = [&](int c) {
            return CentreOffset::read(reading, c, ringStep, greenFirst, ringCount, 0.5);
        };
        const CentreOffset green = centreOf(SiemensStarData::Green);
        for (const int c : {0, 2})
            s[std::size_t(c)] = shiftOf(centreOf(c), green);
        return s;
    };
    // A channel's centre lies no farther off green's by lateral colour than
    // the lens can put it from the star's place in the image; what the rings
    // read beyond that is their reading of channels blurred apart, and the
    // channel stays measured about the star's centre.
    const double lateralReach = ChartTraces::maxLateralShift(center, QSizeF(image.width(), image.height()));
    std::array<QPointF, 3> centres{center, center, center};
    const auto shifts = [&] {
        std::array<ChannelShift, 3> s = readShifts();
        for (const int c : {0, 2}) {
            const QPointF total = centres[c] - center + s[std::size_t(c)].shift;
            if (std::hypot(total.x(), total.y()) > lateralReach)
                s[std::size_t(c)].off = false;
        }
        return s;
    };
    const std::array<CentreMark, 3> marksBefore = centreMarks;
    ChartTraceNotes::LateralColour lateral;
    std::array<ChannelShift, 3> shift = shifts();
    // On a star seen at a tilt the channels' centres part without lateral
    // colour: perspective spaces the sectors unevenly around the rings, and
    // a channel of another blur weighs that spacing otherwise, which its side
    // bands read as a centre of its own (0.5 px for Gaussians of 0.67 and
    // 0.78 px at 46 degrees, 3.7 px between a motion and a defocus at 49).
    // The rings cannot tell the two apart there; the tilt's own note says
    // which way the channels read.
    if (setting.notRound) {
        for (const int c : {0, 2})
            shift[std::size_t(c)].off = false;
    }
    for (const int c : {0, 2}) {
        lateral.offCentre[c] = shift[std::size_t(c)].off;
        lateral.shift[c] = shift[std::size_t(c)].shift;
    }
    for (int pass = 0; pass < ChartTraces::MaxChannelRecentres && !useHomography; ++pass) {
        std::array<bool, 3> move{};
        for (const int c : {0, 2}) {
            move[c] = shift[std::size_t(c)].off && shift[std::size_t(c)].error <= ChartTraces::MaxShiftError;
            if (move[c]) {
                centres[c] += shift[std::size_t(c)].shift;
                sampleChannelRings(c, centres[c]);
                lateral.ownCentre[c] = true;
            }
        }
        if (!move[0] && !move[2])
            break;
        // The base wave stays green's; taken again, it empties the ring
        // lists that the modulation fills.
        getBaseWave();
        getRingModulation();
        for (const int c : {0, 2}) {
            if (move[c])
                reading.rereadChannel(c, lists[SiemensStarData::signalList(chosen, c)]);
        }
        setNFactors(options);
        getMTF();
        withholdBeyondNyquist();
        // Marks that were the channels' offsets are gone with them.
        if (outsideGreensMark)
            setting = settingOfMarks();
        traces = readTraces(d, reading, ringStep, setting);
        shift = shifts();
    }
    for (const int c : {0, 2}) {
        if (lateral.offCentre[c]) {
            lateral.shift[c] = centres[c] - center + shift[std::size_t(c)].shift;
            lateral.stillOff[c] = !lateral.ownCentre[c] || shift[std::size_t(c)].off;
        }
    }
    // The marks were noted before the channels moved.
    const auto sameMark = [](const CentreMark &a, const CentreMark &b) {
        return a.ringsLeftOut() == b.ringsLeftOut() && a.floorRing() == b.floorRing();
    };
    if (!std::equal(marksBefore.begin(), marksBefore.end(), centreMarks.begin(), sameMark)) {
        notes.remove(MeasurementNote::Kind::CentreMark);
        noteCentreMarks();
    }
    // A mark found by its modulation has its note; the level's step at its
    // edge tells nothing more.
    const bool markNoted = notes.has(MeasurementNote::Kind::CentreMark);
    for (MeasurementNote &note : ChartTraceNotes::notesOf(traces, lateral)) {
        if (!(markNoted && note.kind == MeasurementNote::Kind::CentreMark))
            addNote(std::move(note));
    }
}
