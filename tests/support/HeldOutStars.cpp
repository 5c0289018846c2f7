/*
 * Builds a table of synthetic star photographs with the result expected from measuring each, and
 * checks a finished measurement against its row. heldOutStars starts from a framed chart, changes
 * its print, lens, sensor or encoding, wraps it in a draw and adds it to the table with the
 * accepted statuses and required notes. expectationFaults takes such a row and the verdict reached
 * on it: status first, then notes, then whether the notes state the direction in which the numbers
 * miss the truth. An empty list means that the row holds.
 */
#include "support/HeldOutStars.h"

#include "bench/MeasureStatusName.h"
#include "support/SyntheticStar.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace KalvorTest {

namespace {

using Kind = MeasurementNote::Kind;
using Effect = MeasurementNote::Effect;
using D = SiemensStarData;

// A star of the given radius in a frame that holds it with room to spare,
// blurred by a lens of PSF sigma 1.5.
CameraChart chart(double radius, int frame = 0)
{
    return CameraChart::framed(radius, frame);
}

CameraChart lens(double radius, double sigma, int cycles = 36, int frame = 0)
{
    CameraChart c = chart(radius, frame);
    // All three channels get the same PSF, replacing the chart's sigma of 1.5, so that any colour
    // difference has to come from the magnification.
    c.lens.psf.fill(ChartPsf::gaussian(sigma));
    c.print.cycles = cycles;
    return c;
}

CameraChart withPsf(CameraChart c, const ChartPsf &psf)
{
    c.lens.psf.fill(psf);
    return c;
}

// Collects the rows in the order they are added. By default a row expects a measurement and
// requires no note; a note beyond the required ones is not in itself a fault.
class Table
{
public:
    // The row for both of the window's interpolations.
    void add(const QString &name, const StarDraw &draw, QList<MeasureStatus> statuses = {MeasureStatus::Measured},
             QList<Kind> notes = {})
    {
        // One draw becomes two rows that differ only in name and sampling; a sampling already set
        // in the draw is overwritten.
        for (const RingSampling sampling : {RingSampling::Bicubic, RingSampling::Bilinear}) {
            HeldOutStar row;
            row.name = name + (sampling == RingSampling::Bicubic ? ", bicubic" : ", bilinear");
            row.draw = draw;
            row.draw.sampling = sampling;
            row.statuses = statuses;
            row.notes = notes;
            rows.push_back(row);
        }
    }

    std::vector<HeldOutStar> rows;
};

// A draw of the chart at a click on the pixel that holds its centre.
StarDraw drawOf(const CameraChart &c, int rings, StarDraw::Lens kind = StarDraw::Lens::Gaussian)
{
    // The mark is read from the print as it stands now, so disc and cross must be set before this
    // call: a share of 0.10 with a 2 px cross gives DiscAndCross, the cross alone gives Cross. The
    // lens kind is not derived from the PSF; a caller with motion or astigmatism has to name it.
    // The trait flags are likewise left to the caller.
    StarDraw d;
    d.chart = c;
    d.rings = rings;
    d.lens.fill(kind);
    if (c.print.discShare > 0)
        d.mark = c.print.crossWidth > 0 ? StarDraw::Mark::DiscAndCross : StarDraw::Mark::Disc;
    else if (c.print.crossWidth > 0)
        d.mark = StarDraw::Mark::Cross;
    return d;
}

// The angles are stored in the draw and also turned into the print's perspective, so both describe
// the same tilt. The last argument of tiltedBy grows with the star, 3520 for a radius of 320,
// which keeps the perspective alike at every size.
StarDraw tilted(const CameraChart &c, double aboutX, double aboutY, int rings)
{
    StarDraw d = drawOf(c, rings);
    d.tiltAboutX = aboutX;
    d.tiltAboutY = aboutY;
    d.chart.print.perspective = SyntheticStar::tiltedBy(aboutX, aboutY, 11 * c.print.radius);
    return d;
}

} // namespace

std::vector<HeldOutStar> heldOutStars()
{
    Table t;
    // Named because the statuses come before the notes in add: a row that requires a note has to
    // spell out its status too.
    const QList<MeasureStatus> measured{MeasureStatus::Measured};

    // Plain stars of other blurs and cycle counts, motion and astigmatism.
    for (const int rings : {60, 150})
        t.add(QString("sigma 1.2, %1 rings").arg(rings), drawOf(lens(250, 1.2), rings));
    for (const int rings : {46, 150})
        t.add(QString("sigma 2.2, %1 rings").arg(rings), drawOf(lens(250, 2.2), rings));
    for (const int rings : {50, 120})
        t.add(QString("24 cycles, %1 rings").arg(rings), drawOf(lens(200, 1.5, 24), rings));
    for (const int rings : {60, 150})
        t.add(QString("48 cycles, sigma 1.2, %1 rings").arg(rings), drawOf(lens(250, 1.2, 48), rings));
    t.add("motion 4 px at 30 degrees, 50 rings",
          drawOf(withPsf(chart(200), ChartPsf::motionBlur(4, 30)), 50, StarDraw::Lens::Motion));
    t.add("astigmatic 1.8 x 1.1 at 60 degrees, 50 rings",
          drawOf(withPsf(chart(200), ChartPsf::astigmatic(1.8, 1.1, 60)), 50, StarDraw::Lens::Astigmatic));

    // Centre marks: discs over the MTF10's ring (10 and 14 % of a radius of
    // 350), one inside it (3 %), a disc with a thin cross, a cross alone, and
    // discs wider than the rings.
    for (const auto &[share, grey] : {std::pair{0.10, 0.7}, std::pair{0.14, 0.3}}) {
        // With sigma 1.5 and the pixel aperture, the ring sigma is 1.53 and contrast falls to 10 %
        // near 0.22 cycles per pixel. Thirty-six cycles reach that at a radius of about 26 px.
        // Discs of 10 and 14 % of 350 cover 35 and 49 px and so hide that ring; the 3 % disc below
        // covers 10.5 px and leaves it visible, hence no required note there.
        CameraChart marked = chart(350);
        marked.print.discShare = share;
        marked.print.discGrey = grey;
        for (const int rings : {60, 150, 250}) {
            t.add(QString("centre disc of %1 % in grey %2, %3 rings").arg(100 * share).arg(grey).arg(rings),
                  drawOf(marked, rings), measured, {Kind::CentreMark});
        }
    }
    CameraChart smallDisc = chart(350);
    smallDisc.print.discShare = 0.03;
    smallDisc.print.discGrey = 0.35;
    t.add("centre disc of 3 % in grey 0.35, 150 rings", drawOf(smallDisc, 150));
    CameraChart discAndCross = chart(350);
    discAndCross.print.discShare = 0.10;
    discAndCross.print.crossWidth = 2;
    t.add("centre disc of 10 % and a 2 px cross, 150 rings", drawOf(discAndCross, 150), measured, {Kind::CentreMark});
    CameraChart thinCross = chart(250);
    thinCross.print.crossWidth = 2;
    for (const int rings : {44, 60, 150})
        t.add(QString("2 px cross alone, %1 rings").arg(rings), drawOf(thinCross, rings));
    // The disc radii are 49 and 50 px, just beyond 44 and 46 rings spaced one pixel apart, so no
    // ring sees the sectors.
    for (const auto &[radius, share, rings] : {std::tuple{350.0, 0.14, 44}, std::tuple{500.0, 0.10, 46}}) {
        CameraChart marked = chart(radius);
        marked.print.discShare = share;
        t.add(QString("radius %1, centre disc of %2 %, %3 rings").arg(radius).arg(100 * share).arg(rings),
              drawOf(marked, rings), {MeasureStatus::RingsInsideMark});
    }

    // Rims: a white card 5 px outside the rings, and rings past it.
    CameraChart card = chart(180);
    // An unset surround is the mid grey, the mean of equal sectors; the white card instead puts a
    // bright step at the rim. The 5 px left to it are more than three sigmas of the blur.
    card.print.surround = card.print.bright;
    t.add("white card, rings to 5 px inside the rim", drawOf(card, 175));
    // The frame is given explicitly because the default leaves only 30 px around the star, too
    // little for these rings. Each half side is the ring count plus 30: 300 / 2 = 120 + 30.
    for (const auto &[radius, frame, rings] :
         {std::tuple{90.0, 300, 120}, std::tuple{160.0, 560, 250}, std::tuple{500.0, 1140, 540}}) {
        t.add(QString("radius %1, %2 rings").arg(radius).arg(rings), drawOf(chart(radius, frame), rings),
              {MeasureStatus::RingsPastRim});
    }

    // Tilts of 40 and 50 degrees, and one of 16 (4 % out of round).
    for (const auto &[aboutX, aboutY] : {std::pair{40.0, 0.0}, std::pair{10.0, 50.0}}) {
        for (const int rings : {60, 120}) {
            t.add(QString("tilted by %1 / %2 degrees, %3 rings").arg(aboutX).arg(aboutY).arg(rings),
                  tilted(chart(320), aboutX, aboutY, rings), measured, {Kind::StarNotRound});
        }
    }
    // Foreshortening by cos 16° leaves about 240 of the 250 px, perspective aside, so even 225
    // rings stay on the star.
    for (const int rings : {180, 225}) {
        t.add(QString("tilted by 16 degrees, %1 rings").arg(rings), tilted(chart(250), 0, 16, rings), measured,
              {Kind::StarNotRound});
    }

    // Blur the rings cannot measure: under 2 % of the fundamental at the
    // outermost ring.
    const auto blurred = [](double sigma, int cycles, double noise) {
        // Blur and cycle count both lower the modulation at a given radius. For sigma 4, 36 cycles
        // at 42 px are 0.136 cycles per pixel, where about 0.3 % of the contrast is left.
        CameraChart c = lens(250, sigma, cycles);
        c.sensor.noise = noise;
        return c;
    };
    const QList<MeasureStatus> unmodulated{MeasureStatus::RingsWithoutModulation};
    t.add("sigma 4, 42 rings", drawOf(blurred(4, 36, 0), 42), unmodulated);
    t.add("sigma 3.4, noise, 44 rings", drawOf(blurred(3.4, 36, 1000), 44), unmodulated);
    t.add("60 cycles, sigma 2.2, 42 rings", drawOf(blurred(2.2, 60, 0), 42), unmodulated);
    t.add("120 cycles, sigma 1.8, 44 rings", drawOf(blurred(1.8, 120, 0), 44), unmodulated);

    // Far clicks on a sharper, noisy star, with a wider region: its
    // refinement's regions (of half side 50, then twice that) hold the
    // centre.
    CameraChart noisy = lens(250, 1.2);
    noisy.sensor.noise = 200;
    for (const double off : {35.0, 45.0, 55.0, 70.0}) {
        StarDraw d = drawOf(noisy, 50);
        d.click = StarDraw::Click::Far;
        // The direction has length 1, so off is the true distance. At 70 px the offset is (-42,
        // 56), outside a half side of 50 but inside 100; at 55 px it is (-33, 44), still within
        // the first region.
        d.clickOffset = off * QPointF(-0.6, 0.8);
        t.add(QString("click %1 px off, 50 rings").arg(off), d);
    }

    // Lateral colour: R 0.3 % larger, B 0.2 % smaller, the star 350 pixels
    // off the axis.
    CameraChart lateral = chart(200, 800);
    // Widening the frame moves the image centre to x = 600, about which the channels are scaled.
    // The star at 950.3 is then shifted by about 1.05 px outward in R and 0.7 px inward in B.
    lateral.sensor.width = 1200;
    lateral.print.centerX = 950.3;
    lateral.lens.magnification = {1.003, 1, 0.998};
    for (const int rings : {60, 150}) {
        StarDraw d = drawOf(lateral, rings);
        d.flags.lateral = true;
        t.add(QString("lateral colour, %1 rings").arg(rings), d, measured, {Kind::LateralColour});
    }

    // Clipped, and the chart's traces.
    CameraChart saturated = chart(250);
    // With black at 1000, a bright reflectance of 0.85 would record at about 102000 and is cut at
    // 65535, while the mid grey, near 54000, survives. Only the bright side loses its shape.
    saturated.sensor.white = 120000;
    for (const int rings : {60, 150}) {
        StarDraw d = drawOf(saturated, rings);
        d.flags.clipped = true;
        t.add(QString("bright sectors clipped hard, %1 rings").arg(rings), d);
    }
    CameraChart gained = chart(250);
    gained.print.brightShare = 0.46;
    StarDraw sectors = drawOf(gained, 150);
    sectors.flags.unequal = true;
    t.add("sectors 54 / 46, 150 rings", sectors, measured, {Kind::UnequalSectors});
    CameraChart sine = chart(250);
    sine.print.profile = ChartPrint::Profile::Sine;
    StarDraw sineStar = drawOf(sine, 150);
    sineStar.flags.sine = true;
    t.add("sinusoidal star, 150 rings", sineStar, measured, {Kind::SineProfile});
    CameraChart gamma = chart(250);
    gamma.output.encoding = ChartOutput::Encoding::Gamma8;
    gamma.output.gamma = 1.8;
    StarDraw gammaStar = drawOf(gamma, 150);
    gammaStar.flags.gamma = true;
    t.add("gamma 1.8, 8-bit TIFF, 150 rings", gammaStar, measured, {Kind::NonLinearData});
    CameraChart jpeg = chart(250);
    jpeg.output.encoding = ChartOutput::Encoding::Jpeg;
    jpeg.output.jpegQuality = 70;
    StarDraw jpegStar = drawOf(jpeg, 120);
    // Jpeg compresses the Gamma8 codes, so this star carries the gamma trait as well, at the
    // default gamma of 2.2.
    jpegStar.flags.gamma = true;
    t.add("JPEG q70, 120 rings", jpegStar, measured, {Kind::NonLinearData});
    CameraChart sideLight = chart(250);
    sideLight.sensor.gradient = 0.2;
    sideLight.sensor.gradientAngle = 60;
    sideLight.sensor.noise = 300;
    t.add("side light of 20 % at 60 degrees, noise, 150 rings", drawOf(sideLight, 150));
    return t.rows;
}

QStringList expectationFaults(const HeldOutStar &row, const DrawVerdict &verdict)
{
    const MeasurementOutcome &o = verdict.outcome;
    QStringList faults;
    if (!row.statuses.contains(o.status)) {
        // A wrong status ends the check, since notes and numbers of another outcome say nothing
        // about this row. The message quotes the first accepted status, so a row's list must not
        // be empty.
        faults << QString("expected \"%1\" (%2), not %3")
                      .arg(measureStatusSentence(row.statuses.first()), statusName(row.statuses.first()),
                           statusName(o.status));
        return faults;
    }
    for (const Kind kind : row.notes) {
        if (std::none_of(o.notes.cbegin(), o.notes.cend(), [kind](const MeasurementNote &n) { return n.kind == kind; }))
            faults << QString("no %1 note").arg(noteKindName(kind));
    }
    if (!o.showsNumbers())
        return faults;

    // The ways each channel's numbers are off beyond ShownWay.
    struct Off
    {
        QString number;
        // Signed and relative to the truth: 0.1 is 10 % too large.
        double error;
        // The effect a note must state to match this error, in terms of resolution and not of the
        // number itself.
        Effect way;
    };
    std::array<QList<Off>, 3> offs;
    for (int c = 0; c < 3; ++c) {
        const IdealReading &truth = verdict.truth.channels[std::size_t(c)];
        const IdealReading &exact = verdict.truth.unsampled[std::size_t(c)];
        const ChannelNumbers &n = o.numbers[std::size_t(c)];
        // The tolerance widens where the truth itself is less certain. The crossing doubt applies
        // only to the directly measured MTF10; the three Gaussian numbers share the doubt of their
        // common fit.
        const double measuredDoubt =
            samplingDoubt(truth.mtf10, exact.mtf10) + verdict.truth.crossingDoubt[std::size_t(c)];
        const double gaussianDoubt = samplingDoubt(truth.gaussianS, exact.gaussianS);
        const std::array<std::tuple<const char *, double, double, bool, double>, 4> numbers{
            std::tuple{"MTF10", n.mtf10, truth.mtf10, false, measuredDoubt},
            std::tuple{"Gaussian MTF10", n.mtf10Gaussian, truth.mtf10Gaussian, false, gaussianDoubt},
            std::tuple{"Gaussian MTF50", n.mtf50Gaussian, truth.mtf50Gaussian, false, gaussianDoubt},
            std::tuple{"PSF sigma", n.psfSigma, truth.psfSigma, true, gaussianDoubt}};
        for (const auto &[name, value, truthValue, against, doubt] : numbers) {
            // Skips what was not measured; the negated comparison also rejects a NaN truth and
            // keeps zero out of the division.
            if (!D::isMeasured(value) || !(truthValue > 0))
                continue;
            const double error = value / truthValue - 1;
            // Sigma runs against resolution, which its flag turns round: a sigma of 1.65 for a
            // true 1.5 has error +0.1 but counts as ReadsLow, just as an MTF10 that is 10 % too
            // small does.
            if (std::abs(error) > HeldOutStar::ShownWay + doubt)
                offs[std::size_t(c)] << Off{QString("%1 %2").arg(QString("RGB")[c], name), error,
                                            (error > 0) != against ? Effect::ReadsHigh : Effect::ReadsLow};
        }
    }
    // Whether some note on this channel accounts for an error in the given direction; Uncertain
    // covers both.
    const auto says = [&](int c, Effect way) {
        return std::any_of(o.notes.cbegin(), o.notes.cend(), [&](const MeasurementNote &n) {
            return n.channels[std::size_t(c)] && (n.effect == way || n.effect == Effect::Uncertain);
        });
    };
    const auto percent = [](double error) {
        return QString("%1%2 %").arg(error > 0 ? "+" : "").arg(100 * error, 0, 'f', 1);
    };
    for (const MeasurementNote &note : o.notes) {
        for (int c = 0; c < 3; ++c) {
            if (!note.channels[std::size_t(c)])
                continue;
            // The list holds only errors beyond the tolerance, so a note on a channel whose
            // numbers are close enough is not judged by its direction.
            for (const Off &off : offs[std::size_t(c)]) {
                // The note of the row's cause states the way its numbers show.
                if (row.notes.contains(note.kind) && note.effect != off.way) {
                    // A required note gets no allowance for Uncertain: it must name the exact
                    // direction. If one channel has numbers off both ways, its single effect
                    // cannot match both and a fault results.
                    faults << QString("%1 note \"%2\" says %3, but %4 is %5 off the truth")
                                  .arg(noteKindName(note.kind), note.brief, noteEffectName(note.effect), off.number,
                                       percent(off.error));
                }
                // No note states the other way unless another says this one.
                const bool claimsWay = note.effect == Effect::ReadsHigh || note.effect == Effect::ReadsLow;
                // Other notes are held only to a definite claim, and are excused when another note
                // on the channel gives the right direction or Uncertain. The note cannot excuse
                // itself, as its own effect is neither.
                if (!row.notes.contains(note.kind) && claimsWay && note.effect != off.way && !says(c, off.way)) {
                    faults << QString("%1 note \"%2\" says %3, but %4 is %5 off the truth")
                                  .arg(noteKindName(note.kind), note.brief, noteEffectName(note.effect), off.number,
                                       percent(off.error));
                }
            }
        }
    }
    return faults;
}

} // namespace KalvorTest
