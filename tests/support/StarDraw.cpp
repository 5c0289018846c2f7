/*
 * Draws random test stars: each one a print, lens, sensor, click and ring count. StarDraw::random
 * works down one stream of random numbers, where the branches taken decide how many numbers are
 * used, so adding, removing or moving a draw changes the stars that existing seeds give. Later
 * steps also need earlier results: the widest blur and the tilt size the star, the star's radius
 * and the click size the frame, and the frame places the star's centre. The other methods only
 * read the finished draw, to predict clipping, to give the centre and the click, or to put it into
 * words.
 */
#include "support/StarDraw.h"

#include "support/SyntheticStar.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace KalvorTest {

namespace {

constexpr double pi = 3.14159265358979323846;

// The draws' generator: SplitMix64, seeded from the seed and the draw's
// index alone, so that any draw is made without those before it. Its own
// arithmetic, not a standard library distribution's, whose algorithm the
// standard leaves open: a seed draws the same star everywhere.
class DrawRandom
{
public:
    // Seed and index are mixed apart before they are combined, so neighbouring draws start from
    // unrelated states. The + 1 matters because mix(0) is 0: without it, draw 0 would start from
    // the mixed seed alone.
    DrawRandom(std::uint64_t seed, int index)
        : m_state(mix(seed) ^ mix(0x9E3779B97F4A7C15ull * (std::uint64_t(index) + 1)))
    {}

    // The state itself only steps by an odd constant, so it passes through all 2^64 values before
    // it repeats; mix makes the output look random.
    std::uint64_t next()
    {
        m_state += 0x9E3779B97F4A7C15ull;
        return mix(m_state);
    }
    // Uniform in [0, 1).
    double unit() { return double(next() >> 11) * 0x1.0p-53; }
    double uniform(double low, double high) { return low + (high - low) * unit(); }
    // Equal ratios are equally likely, and both bounds must be above zero. From 16 to 144, half
    // the draws lie below 48, the geometric mean, where a uniform draw would have its middle at
    // 80.
    double logUniform(double low, double high) { return std::exp(uniform(std::log(low), std::log(high))); }
    // Uses up one number whatever p is.
    bool chance(double p) { return unit() < p; }
    double sign() { return chance(0.5) ? 1 : -1; }

private:
    // Each step can be undone (a shifted xor, an odd multiplier), so different states never give
    // the same output.
    static std::uint64_t mix(std::uint64_t z)
    {
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::uint64_t m_state;
};

// Shares: 35 % Gaussian, 25 % defocus, 20 % motion and 20 % astigmatic.
StarDraw::Lens drawLensKind(DrawRandom &random)
{
    const double u = random.unit();
    return u < 0.35 ? StarDraw::Lens::Gaussian
        : u < 0.6   ? StarDraw::Lens::Defocus
        : u < 0.8   ? StarDraw::Lens::Motion
                    : StarDraw::Lens::Astigmatic;
}

ChartPsf drawPsf(DrawRandom &random, StarDraw::Lens kind)
{
    switch (kind) {
    case StarDraw::Lens::Gaussian:
        return ChartPsf::gaussian(random.logUniform(0.6, 6));
    case StarDraw::Lens::Defocus:
        return ChartPsf::defocus(random.uniform(1, 6), random.chance(0.5) ? 0 : random.uniform(0.2, 0.8));
    case StarDraw::Lens::Motion:
        return ChartPsf::motionBlur(random.uniform(1, 10), random.uniform(0, 180), random.uniform(0.3, 1.2));
    case StarDraw::Lens::Astigmatic: {
        const double along = random.logUniform(0.6, 4);
        // The narrow width is 1.3 to 3 times smaller but stops at 0.4: 0.6 / 3 = 0.2 becomes 0.4.
        // As the wide one is at least 0.6, the two keep their order.
        return ChartPsf::astigmatic(along, std::max(0.4, along / random.uniform(1.3, 3)), random.uniform(0, 180));
    }
    }
    // Each Lens value returns above; this serves only a value outside the enum.
    return ChartPsf::gaussian(1.5);
}

// The same lens in another colour: each length of it scaled.
ChartPsf scaled(ChartPsf psf, double factor)
{
    // The angle stays as it is, being no length. The PSF comes by value, so the caller's own is
    // unchanged.
    psf.sigmaAlong *= factor;
    psf.sigmaAcross *= factor;
    psf.motion *= factor;
    psf.disc *= factor;
    return psf;
}

// How far the blur of a PSF spreads an edge: four of its standard
// deviations along any direction, disc and motion whole.
double blurReach(const ChartPsf &psf)
{
    // Sigmas of 1 and 0.5 with no disc and a motion of 10 give 4 + 0 + 5 = 9 pixels.
    return 4 * std::max(psf.sigmaAlong, psf.sigmaAcross) + psf.disc + psf.motion / 2;
}

// Prints only the lengths and angles that matter for the kind, so kind must be the one the PSF was
// drawn with.
QString psfText(const ChartPsf &psf, StarDraw::Lens kind)
{
    switch (kind) {
    case StarDraw::Lens::Gaussian:
        return QString("gauss %1").arg(psf.sigmaAlong, 0, 'f', 3);
    case StarDraw::Lens::Defocus:
        return QString("disc %1 soft %2").arg(psf.disc, 0, 'f', 3).arg(psf.sigmaAlong, 0, 'f', 3);
    case StarDraw::Lens::Motion:
        return QString("motion %1 at %2 soft %3")
            .arg(psf.motion, 0, 'f', 3)
            .arg(psf.angle, 0, 'f', 1)
            .arg(psf.sigmaAlong, 0, 'f', 3);
    case StarDraw::Lens::Astigmatic:
        return QString("astig %1 x %2 at %3")
            .arg(psf.sigmaAlong, 0, 'f', 3)
            .arg(psf.sigmaAcross, 0, 'f', 3)
            .arg(psf.angle, 0, 'f', 1);
    }
    return {};
}

} // namespace

const char *lensName(StarDraw::Lens lens)
{
    switch (lens) {
    case StarDraw::Lens::Gaussian:
        return "gaussian";
    case StarDraw::Lens::Defocus:
        return "defocus";
    case StarDraw::Lens::Motion:
        return "motion";
    case StarDraw::Lens::Astigmatic:
        return "astigmatic";
    }
    return "?";
}

StarDraw StarDraw::random(std::uint64_t seed, int index)
{
    StarDraw d;
    d.seed = seed;
    d.index = index;
    DrawRandom random(seed, index);
    ChartPrint &print = d.chart.print;
    ChartSensor &sensor = d.chart.sensor;

    // The flags are drawn independently, so a star may carry several; about 65 % carry none (0.90
    // x 0.92 x 0.92 x 0.93 x 0.92). They take effect further down.
    d.flags.gamma = random.chance(0.10);
    d.flags.clipped = random.chance(0.08);
    d.flags.lateral = random.chance(0.08);
    d.flags.sine = random.chance(0.07);
    d.flags.unequal = random.chance(0.08);

    // The print.
    print.cycles = int(std::lround(random.logUniform(16, 144)));
    // One period of the pattern covers every distinct phase: with 16 cycles it is 22.5 degrees.
    print.phase = random.uniform(0, 2 * pi / print.cycles);
    print.dark = random.uniform(0.02, 0.2);
    print.bright = random.uniform(0.65, 0.95);
    // 10 % dark, 20 % bright; otherwise the surround stays unset, which the sensor levels below
    // take as the print's mid grey.
    const double surround = random.unit();
    if (surround > 0.9)
        print.surround = print.dark;
    else if (surround > 0.7)
        print.surround = print.bright;
    if (d.flags.sine)
        print.profile = ChartPrint::Profile::Sine;
    // The gap between 0.46 and 0.54 keeps a flagged star clearly away from equal sectors.
    if (d.flags.unequal)
        print.brightShare = random.chance(0.5) ? random.uniform(0.38, 0.46) : random.uniform(0.54, 0.62);
    const double mark = random.unit();
    d.mark = mark < 0.4 ? Mark::None : mark < 0.65 ? Mark::Disc : mark < 0.8 ? Mark::Cross : Mark::DiscAndCross;
    if (d.mark == Mark::Disc || d.mark == Mark::DiscAndCross) {
        print.discShare = random.uniform(0.03, 0.27);
        print.discGrey = random.uniform(0.1, 0.9);
    }
    if (d.mark == Mark::Cross || d.mark == Mark::DiscAndCross)
        print.crossWidth = random.uniform(0.5, 5);

    // The chart's tilt about an axis in any direction.
    if (random.chance(0.5)) {
        // The tilt is split over two axes: 60 degrees at an axis of 45 gives 42.4 about each.
        // tilt() combines them by cosines and reports 57.0, so it can be a little below the angle
        // drawn here.
        const double tilt = random.uniform(0, 60);
        const double axis = random.uniform(0, 2 * pi);
        d.tiltAboutX = tilt * std::cos(axis);
        d.tiltAboutY = tilt * std::sin(axis);
    }

    // The lens: one kind for all channels, or each its own; R and B a little
    // wider or narrower than G, or alike.
    const bool mixed = random.chance(0.12);
    // G keeps this kind. A mixed lens redraws R and B, which may still come out the same.
    d.lens.fill(drawLensKind(random));
    if (mixed) {
        d.lens[0] = drawLensKind(random);
        d.lens[2] = drawLensKind(random);
    }
    // G comes first because R and B are copied or scaled from it unless the lens is mixed.
    d.chart.lens.psf[1] = drawPsf(random, d.lens[1]);
    const bool alike = !mixed && random.chance(0.3);
    for (const int c : {0, 2}) {
        if (mixed)
            d.chart.lens.psf[std::size_t(c)] = drawPsf(random, d.lens[std::size_t(c)]);
        else
            d.chart.lens.psf[std::size_t(c)] =
                alike ? d.chart.lens.psf[1] : scaled(d.chart.lens.psf[1], random.uniform(0.85, 1.2));
    }
    // The widest channel counts, since the rim and the frame must leave room for all three.
    double reach = 0;
    for (const ChartPsf &psf : d.chart.lens.psf)
        reach = std::max(reach, blurReach(psf));

    // The measurement.
    d.sampling = random.chance(0.6) ? RingSampling::Bilinear : RingSampling::Bicubic;
    d.keyARings = random.chance(0.15);
    d.rings = int(std::lround(random.logUniform(30, 400)));
    const double click = random.unit();
    if (click < 0.4) {
        d.click = Click::Centre;
    } else {
        d.click = click < 0.75 ? Click::Near : Click::Far;
        const double distance = d.click == Click::Near ? random.uniform(1, 5) : random.uniform(20, 80);
        const double angle = random.uniform(0, 2 * pi);
        d.clickOffset = QPointF(distance * std::cos(angle), distance * std::sin(angle));
    }

    // The star's radius: rings that stay inside its blurred rim on its
    // short side, or (one draw in twelve) reach past it; key A's count
    // follows from the radius.
    const double shortSide = std::cos(d.tiltAboutX * pi / 180) * std::cos(d.tiltAboutY * pi / 180);
    // The foreshortening is at least 0.5, at 60 degrees about one axis, so dividing by it at most
    // doubles the radius.
    if (d.keyARings) {
        print.radius = random.logUniform(60, 450);
        // Replaces the ring count drawn above. The floor acts on small tilted stars: 0.9 x 60 x
        // 0.5 = 27 becomes 30.
        d.rings = std::max(30, int(0.9 * print.radius * shortSide));
    } else if (random.chance(1.0 / 12)) {
        // 100 rings with a factor of 0.8 and a short side of 0.5 give a radius of 160, which spans
        // only 80 pixels on the short side.
        print.radius = d.rings * random.uniform(0.7, 1.0) / shortSide;
    } else {
        // 100 rings, a factor of 1.04, a reach of 9 and a short side of 0.5 give (104 + 9 + 4) /
        // 0.5 = 234, or 117 pixels on the short side.
        print.radius = (d.rings * random.uniform(1.04, 1.6) + reach + 4) / shortSide;
    }

    // The sensor: levels that keep the brightest print below the full scale,
    // or clip it.
    sensor.black = random.uniform(0, 2500);
    if (random.chance(0.2)) {
        sensor.gradient = random.uniform(0.05, 0.3);
        sensor.gradientAngle = random.uniform(0, 360);
    }
    if (random.chance(0.1))
        sensor.vignetting = random.uniform(0.1, 0.3);
    // A disc of grey 0.9 can outshine a print of 0.65, so all the greys compete; side light then
    // lifts the winner.
    const double brightest =
        std::max({print.bright, print.surround.value_or(print.midGrey()), print.discGrey.value_or(0.0)})
        * (1 + sensor.gradient);
    const double headroom = 65535 * 0.97 - sensor.black;
    // Clipped: the bright sectors' level becomes black plus 1.15 to 2.5 times the range above
    // black. Otherwise the brightest part ends at 97 % of full scale at most, about 63569, before
    // noise.
    if (d.flags.clipped)
        sensor.white = sensor.black + (65535 - sensor.black) * random.uniform(1.15, 2.5) / print.bright;
    else
        sensor.white = sensor.black + headroom * random.uniform(0.35, 1.0) / brightest;
    sensor.noise = random.chance(0.3) ? 0 : random.logUniform(20, 1200);
    sensor.shotNoise = random.chance(0.5) ? random.uniform(50, 600) : 0;
    // Taken from the same stream, so the noise belongs to the draw too.
    sensor.seed = unsigned(random.next() >> 32);

    if (d.flags.gamma) {
        if (random.chance(0.65)) {
            d.chart.output.encoding = ChartOutput::Encoding::Gamma8;
            d.chart.output.gamma = random.uniform(1.6, 2.6);
        } else {
            d.chart.output.encoding = ChartOutput::Encoding::Jpeg;
            d.chart.output.jpegQuality = int(std::lround(random.uniform(60, 95)));
        }
    }

    // The frame: the star and its blur, and the click's region, with room
    // to spare; with lateral colour the star lies 250 to 450 pixels off the
    // image centre, about which R and B are magnified.
    const double clickReach = std::hypot(d.clickOffset.x(), d.clickOffset.y()) + d.rings + 12;
    // The rings may be laid around the click rather than the star, so whichever reaches further
    // sets the half size.
    const double half = std::max({print.radius + reach + 8, clickReach, 60.0});
    QPointF offAxis;
    if (d.flags.lateral) {
        const double distance = random.uniform(250, 450);
        const double angle = random.uniform(0, 2 * pi);
        offAxis = QPointF(distance * std::cos(angle), distance * std::sin(angle));
        const double red = random.uniform(0.001, 0.006) * random.sign();
        // Mostly opposite to red: with red at 0.004, blue lies between -0.002 and -0.006. Green
        // stays at 1, so trueCentre() is free of this shift.
        const double blue = random.chance(0.7) ? -red * random.uniform(0.5, 1.5) : random.uniform(-0.006, 0.006);
        d.chart.lens.magnification = {1 + red, 1, 1 + blue};
    }
    // Sized evenly about the image centre, so the star fits on its own side: 300 off axis with a
    // half size of 200 gives a width of 1020 and a centre near 210. The random fraction added to
    // the centre puts it anywhere within a pixel.
    sensor.width = 2 * int(std::ceil(std::abs(offAxis.x()) + half + 10));
    sensor.height = 2 * int(std::ceil(std::abs(offAxis.y()) + half + 10));
    print.centerX = sensor.width / 2 - offAxis.x() + random.unit();
    print.centerY = sensor.height / 2 - offAxis.y() + random.unit();
    // Needs the final radius and tilts, so it comes last.
    print.perspective = SyntheticStar::tiltedBy(d.tiltAboutX, d.tiltAboutY, 11 * print.radius);
    return d;
}

bool StarDraw::brightClipped() const
{
    if (flags.clipped)
        return true;
    // An unflagged draw was given levels below full scale, side light included.
    if (chart.output.encoding == ChartOutput::Encoding::Linear16)
        return false;
    // The side light grows along its direction by gradient per print radius
    // from the centre; the outermost ring lies rings pixels out. Codes round
    // to the nearest, so 255 starts half a code below it.
    const double light = 1 + chart.sensor.gradient * std::min(1.0, rings / chart.print.radius);
    // Solves the gamma curve for the light that gives code 254.5. At gamma 2.2 that is 0.9957: a
    // print of 0.95 lifted by 1.1 reaches it, 0.8 lifted by 1.2 does not.
    return chart.print.bright * light >= std::pow(254.5 / 255, chart.output.gamma);
}

double StarDraw::tilt() const
{
    // The clamp keeps rounding from handing acos a value beyond 1, which would give NaN.
    const double c = std::cos(tiltAboutX * pi / 180) * std::cos(tiltAboutY * pi / 180);
    return std::acos(std::clamp(c, -1.0, 1.0)) * 180 / pi;
}

QPointF StarDraw::trueCentre() const
{
    const cv::Point2d c = chart.trueCenter(1);
    return QPointF(c.x, c.y);
}

QPointF StarDraw::clickPoint() const
{
    // An aim of (210.3, 99.8) gives (210.5, 99.5), so even a click at the centre can be half a
    // pixel off on each axis.
    const QPointF aim = trueCentre() + clickOffset;
    return QPointF(std::floor(aim.x()) + 0.5, std::floor(aim.y()) + 0.5);
}

QString StarDraw::describe() const
{
    const ChartPrint &p = chart.print;
    const ChartSensor &s = chart.sensor;
    QStringList parts;
    QString surround = "grey";
    // Exact comparison works because random() copies the surround from one of these two values.
    if (p.surround && *p.surround == p.bright)
        surround = "white";
    else if (p.surround && *p.surround == p.dark)
        surround = "dark";
    parts << QString("%1 cycles, radius %2, print %3-%4, %5 surround")
                 .arg(p.cycles)
                 .arg(p.radius, 0, 'f', 1)
                 .arg(p.dark, 0, 'f', 3)
                 .arg(p.bright, 0, 'f', 3)
                 .arg(surround);
    QStringList marks;
    if (p.discShare > 0)
        marks << QString("disc %1 % grey %2").arg(100 * p.discShare, 0, 'f', 1).arg(p.discGrey.value_or(0), 0, 'f', 2);
    if (p.crossWidth > 0)
        marks << QString("cross %1 px").arg(p.crossWidth, 0, 'f', 2);
    parts << (marks.isEmpty() ? QString("no mark") : marks.join(" and "));
    if (tiltAboutX != 0 || tiltAboutY != 0)
        parts << QString("tilt %1 (%2 / %3)")
                     .arg(tilt(), 0, 'f', 1)
                     .arg(tiltAboutX, 0, 'f', 1)
                     .arg(tiltAboutY, 0, 'f', 1);
    parts << QString("R %1 | G %2 | B %3")
                 .arg(psfText(chart.lens.psf[0], lens[0]), psfText(chart.lens.psf[1], lens[1]),
                      psfText(chart.lens.psf[2], lens[2]));
    QStringList sensorText{
        QString("black %1 white %2").arg(s.black, 0, 'f', 0).arg(s.white, 0, 'f', 0),
        QString("noise %1 shot %2").arg(s.noise, 0, 'f', 0).arg(s.shotNoise, 0, 'f', 0),
    };
    if (s.gradient > 0)
        sensorText << QString("side light %1 at %2").arg(s.gradient, 0, 'f', 2).arg(s.gradientAngle, 0, 'f', 0);
    if (s.vignetting > 0)
        sensorText << QString("vignetting %1").arg(s.vignetting, 0, 'f', 2);
    sensorText << QString("frame %1 x %2").arg(s.width).arg(s.height);
    parts << sensorText.join(", ");
    QStringList flagText;
    if (flags.gamma) {
        flagText << (chart.output.encoding == ChartOutput::Encoding::Jpeg
                         ? QString("JPEG q%1").arg(chart.output.jpegQuality)
                         : QString("gamma %1").arg(chart.output.gamma, 0, 'f', 2));
    }
    if (flags.clipped) {
        // The bright sectors' level as a multiple of full scale, the inverse of how random() set
        // the white level.
        flagText << QString("clipped %1x").arg((s.black + (s.white - s.black) * p.bright) / 65535, 0, 'f', 2);
    }
    if (flags.lateral) {
        flagText << QString("lateral R %1 B %2")
                        .arg(chart.lens.magnification[0], 0, 'f', 4)
                        .arg(chart.lens.magnification[2], 0, 'f', 4);
    }
    if (flags.sine)
        flagText << "sine";
    if (flags.unequal)
        flagText
            << QString("sectors %1/%2").arg(100 * (1 - p.brightShare), 0, 'f', 0).arg(100 * p.brightShare, 0, 'f', 0);
    parts << (flagText.isEmpty() ? QString("no flags") : QString("flags: %1").arg(flagText.join(", ")));
    const char *clickName = click == Click::Centre ? "at the centre" : click == Click::Near ? "near" : "far";
    parts << QString("%1%2 rings %3, click %4 (%5, %6)")
                 .arg(rings)
                 .arg(keyARings ? " (key A)" : "")
                 .arg(sampling == RingSampling::Bilinear ? "bilinear" : "bicubic")
                 .arg(clickName)
                 .arg(clickOffset.x(), 0, 'f', 2)
                 .arg(clickOffset.y(), 0, 'f', 2);
    return parts.join("; ");
}

QString StarDraw::reproduction() const
{
    // describe() rounds its numbers; the seed and index here are exact.
    return QString("judgement_sweep --random 1 --seed %1 --draw %2").arg(seed).arg(index);
}

} // namespace KalvorTest
