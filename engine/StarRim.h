#pragma once

// The rim of a Siemens star: how far, in each direction from a centre, its
// sectors reach before the chart's surround takes over. Rings that reach past
// it sample flat background over part of their circumference; a rim that is
// not round says that the chart is seen at a tilt, where circles around the
// centre do not follow the star.

#include <opencv2/core.hpp>

#include <array>
#include <limits>

class StarRim
{
public:
    // Directions 5 degrees apart; direction d points at d x 5 degrees from
    // +x toward +y (clockwise on the screen).
    static constexpr int Directions = 72;
    // Angle samples per circle on which the star's cycles are counted: arcs
    // of 2 pixels at a radius of 600, still six samples to a sector at 144
    // cycles and 2000 px.
    static constexpr int AngleSamples = 1800;
    // The rim search samples its circles this many times per star period
    // (rounded up to a whole number per direction): six to a sector, which
    // is all that the amplitude of the star's fundamental needs, and at a
    // radius of 1500 a circle of a few hundred samples, not thousands.
    static constexpr int SamplesPerPeriod = 12;
    // The sector contrast of a direction is the amplitude of the star's
    // fundamental in the green values over this many star periods around it:
    // a sum over a hundred or more samples, which noise that would reach the
    // extremes of a few of them barely moves.
    static constexpr double ContrastPeriods = 2.0;
    // A direction's rim is where its contrast first falls below this share of
    // the largest contrast seen further in ...
    static constexpr double RimContrastShare = 0.5;
    // ... from where the mean contrast over all directions first reaches this
    // share of its largest on: nearer the centre the blur merges the sectors,
    // and the few pixels a direction's window spans there are mostly noise,
    // which could fall below the share on its own. The mean over every
    // direction is steady where a single one is not.
    static constexpr double ArmShare = 0.7;
    // ... and stays below it for this many pixels: a thin circle printed
    // across the sectors does not end the star.
    static constexpr int RimDepth = 6;
    // ... and stays down out to this many times its radius: a lens's MTF
    // falls to a zero and climbs out of it again as the rings widen (a
    // defocus's reversed lobe peaks at 0.13, and past its zero it climbs
    // beyond 0.2 by 1.25 times that zero's radius), while past the rim
    // only the flat surround lies.
    static constexpr double RevivalReach = 2.0;
    // Where a lens's zero lies at the rim, or just inside it, no revival
    // follows within the star, and the contrast falls into the zero as into
    // a rim. Their phase tells them apart: past a rim only the blur's tail of
    // the same sectors lies, in their phase, while past a zero the sectors'
    // contrast comes back reversed. A direction whose contrast, after its
    // fall, stands reversed against its phase before it by at least this
    // share of the contrast inside, on ReversedRadii radii running, searches
    // on past that zero. Reversed, a defocus's contrast climbs out of its
    // zero to a quarter of the lobe before it within a twentieth of the
    // zero's radius (a motion blur's within a tenth), while the surround's
    // noise over a window of ContrastPeriods periods stays a small part of
    // the star's contrast.
    static constexpr double ReversedShare = 0.25;
    static constexpr int ReversedRadii = 2;
    // ... looking for it out to this many times the rim the fall gives: the
    // fall's half lies a twelfth of the radius inside a defocus's zero, and
    // the reversed quarter a twentieth outside it (a motion blur's: 1.17
    // times the half in all).
    static constexpr double ZeroReach = 1.25;
    // The reversal stands out of the noise by this many of its sigmas, as
    // the lobe before the fall shows it: one direction's noise alone stands
    // that far out, reversed, on two radii running about once in 10^9
    // (one-sided Gaussian tail 3e-5, squared), against some 10^4 radii a
    // star's directions search; the margin is for a sigma that, measured on
    // 8 to 15 pairs of radii, may read a third low.
    static constexpr double NoiseSigmas = 4.0;
    // The lobe inside the fall on which the phase's drift and its noise are
    // measured, over the radius pairs of it whose contrast stands above the
    // rim's share of the largest; fewer than half of them leave both unknown
    // and no reversal is told.
    static constexpr int LobeRadii = 16;
    // The search steps outward this many pixels at a time over every
    // direction, and pixel by pixel in one direction only where its contrast
    // has fallen: a quarter of the circles, and still the rim to a fraction of
    // a pixel.
    static constexpr int CoarseStep = 4;
    // The rim's edge is the chart's sharp rim blurred by the lens: the sector
    // contrast falls across it as the blur's edge spread does, from the
    // contrast inside to none over a few sigma. A ring whose samples reach
    // into that fall reads a lower modulation, and normalising by it lifts
    // the whole MTF. Rings stay EdgeSigmas sigma of the edge, plus the reach
    // of their stencil, inside the rim: there the fall takes 0.13 % of a
    // ring's modulation on a grey surround and about twice that on a white
    // card, whose light the blur spreads into the dark sectors too. (A
    // ring 3 pixels inside the rim of a star blurred by 1.5 pixels read its
    // modulation 2 % low, and normalised by it the Gaussian MTF10 5 % high
    // on a grey surround and 9 % on a white card.)
    static constexpr double EdgeSigmas = 3.0;
    // The edge is measured on the mean contrast over the directions, aligned
    // on each direction's rim, from EdgeReach pixels inside it to as far
    // outside: room for an edge blurred by 4 pixels.
    static constexpr double EdgeReach = 16.0;
    // The edge's sigma: its fall from 75 % to 25 % of the contrast inside
    // over the Gaussian's 1.349 sigma between those levels.
    static constexpr double QuartileSpan = 1.349;
    // The edge is measured where the rim is found in at least this many
    // directions with room for the profile on both sides ...
    static constexpr int EdgeDirections = Directions / 4;
    // ... and elsewhere taken for one of this sigma, pixels, which keeps the
    // rings where the margin of earlier versions (3 pixels) kept them.
    static constexpr double UnmeasuredEdgeSigma = 1.0;
    // A direction's rim below this share of the median of the four beside it
    // is a lone dip, not the star's rim there: it takes that median. Around a
    // star seen at 60 degrees the rim changes by less than a tenth from one
    // direction to the next but one.
    static constexpr double LoneDipShare = 0.75;
    // The widest stencil of the ring sampling (bicubic, which the centre
    // scans use) reads this far past its sample point.
    static constexpr double WidestStencilReach = 2.0;
    // A rim whose elliptic part (its second harmonic over direction, peak to
    // peak) exceeds this share of its mean radius belongs to a chart seen at a
    // tilt: circular rings then cross the sectors off their base-wave
    // positions and at other frequencies, and the MTF reads off, low or high,
    // by a share that grows with the square of it. Over a sweep of tilts
    // about either axis and both, radii 300 to 1200 and blurs of 0.8 to 2.5
    // pixels (tst_starrim), the tilt alone moves the Gaussian MTF10 by at
    // most 0.50 e^2 per cent (e in per cent, as measured here), 2 % at
    // e = 2.0 %; the threshold stays a tenth below that. Centring errors
    // move the first harmonic and leave this one, and a square-on star under
    // heavy noise stays below a tenth of it.
    static constexpr double MaxEllipticity = 0.018;
    // A rim that departs from its ellipse by more than this share of its
    // mean radius, and by more than this share of the ellipse's own
    // amplitude, is no tilt's: a label or a notch over part of the star cuts
    // it (a label over 30 % of the circumference leaves 15 % of the radius),
    // while a tilt of 60 degrees in perspective leaves under a hundredth.
    static constexpr double MaxRimResidual = 0.02;
    static constexpr double MaxEllipseResidual = 0.5;
    // A chart seen at a steep tilt squeezes its sectors on one axis and
    // spreads them on the other: the cycles along a circle run at up to
    // 1/cos(tilt) times the star's in some directions and down to cos(tilt)
    // in others, and a window of ContrastPeriods at the star's count holds
    // next to none of a frequency half as high again. Given such a spread,
    // a direction's contrast is the strongest of frequencies this ratio
    // apart across it: a window two periods wide loses under 6 % of a
    // frequency a tenth off the nearest.
    static constexpr double SpreadStep = 1.2;
    // The farthest spread a tilt of 60 degrees makes.
    static constexpr double MaxSpread = 2.0;

    // Distance of the rim from the centre per direction, pixels; NaN where no
    // rim lies between the inner and the outer radius of the search (or the
    // image ends first).
    std::array<double, Directions> radius;
    // The star cycles the search took (given or seen on its inner circle);
    // 0 when nothing was measured.
    int cycles = 0;
    // The sigma of the rim's blurred edge, pixels (see EdgeSigmas); NaN when
    // it could not be measured.
    double edgeSigma = none;

    StarRim();

    // At least one direction has a rim.
    bool isFound() const;
    // Every direction has a rim.
    bool isComplete() const;
    // Smallest and mean rim radius over the directions that have one; NaN for none.
    double smallest() const;
    double mean() const;
    // The elliptic part of the rim, peak to peak, as a share of its mean
    // radius, corrected for the width of the directions' windows; NaN unless
    // complete, for a star of too few cycles to tell, or for a rim that is no
    // ellipse (MaxRimResidual).
    double ellipticity() const;
    // The rim toward an angle (radians from +x toward +y), interpolated
    // between the two directions beside it; NaN where either has none.
    double radiusToward(double angle) const;
    // How far inside the rim rings sampled with a stencil of that reach stay
    // clear of its blurred edge: the reach and EdgeSigmas x edgeSigma
    // (UnmeasuredEdgeSigma where it was not measured).
    double ringMargin(double stencilReach) const;

    // Searches the green channel of a 16-bit RGB image (image coordinates:
    // pixel centres at integer + 0.5) around centre, outward from innerRadius
    // (inside the star in every direction) to outerRadius, for a star of the
    // given cycles (fewer than two: the cycles seen on the circle of
    // innerRadius). A spread above one (at most MaxSpread) reads each
    // direction at the frequencies from cycles / spread to cycles x spread
    // (SpreadStep), for a star seen at a tilt. The search samples circles
    // outward block by block and ends where every direction has its rim or
    // has left the image. Bad input (no RGB image, a centre outside the
    // image, radii out of order, fewer than two cycles) gives no rim.
    static StarRim measure(const cv::Mat &rgb, const cv::Point2d &centre, double innerRadius, double outerRadius,
                           int cycles = 0, double spread = 1.0);
    // The whole star around centre, whatever rings a measurement takes: from
    // where its sectors are resolved (a line per two pixels) out to the
    // image's farthest corner.
    static StarRim aroundCentre(const cv::Mat &rgb, const cv::Point2d &centre, int cycles, double spread = 1.0);
    // The star cycles on the circle of that radius around centre (its
    // strongest angular frequency); 0 when there is no such circle.
    static int cyclesAt(const cv::Mat &rgb, const cv::Point2d &centre, double radius);

private:
    static constexpr double none = std::numeric_limits<double>::quiet_NaN();
};

// The last rims found by StarRim::aroundCentre, kept for their image, centre,
// cycles and spread: a measurement repeated at one centre (another ring
// count, another region) does not search again. Two are kept, since a
// tilt's spread that its rim does not bear out is sought again at the
// peak, and both are asked each time. Each holds a reference to the image's
// pixels, so that no other image can take their place unnoticed; clear()
// lets them go. One thread at a time, like its owner.
class StarRimCache
{
public:
    const StarRim &aroundCentre(const cv::Mat &rgb, const cv::Point2d &centre, int cycles, double spread = 1.0);
    void clear();

private:
    struct Entry
    {
        cv::Mat pixels;
        cv::Point2d centre;
        int cycles = 0;
        double spread = 1.0;
        StarRim rim;

        bool holds(const cv::Mat &rgb, const cv::Point2d &c, int n, double s) const;
    };
    std::array<Entry, 2> m_entries;
    // The entry the next search replaces: the one asked least recently.
    std::size_t m_older = 0;
};

// What a measurement learns from the rim about its own rings.
struct RimFindings
{
    // The innermost measured ring (1-based) whose stencil reaches past the
    // rim, or into its blurred edge (StarRim::ringMargin), in some direction;
    // -1 when every ring stays clear of it (or no rim).
    int firstRingOffStar = -1;
    // The rim's smallest radius around the rings' centre; NaN without a rim.
    double smallestRadius = std::numeric_limits<double>::quiet_NaN();
    // StarRim::ringMargin for the measurement's stencil; NaN without a rim.
    double margin = std::numeric_limits<double>::quiet_NaN();
    // StarRim::ellipticity around the rings' centre; NaN when not measured.
    double ellipticity = std::numeric_limits<double>::quiet_NaN();
    // Which way rings past the rim move the MTF: high where the outermost
    // ring normalises (its modulation, part flat background, divides every
    // ring's), low where a fixed n-factor does (n-factor one, reference
    // patches or levels: the rings past the rim lose modulation themselves).
    bool offStarReadsHigh = true;

    bool ringsLeaveStar() const { return firstRingOffStar > 0; }
    bool starNotRound() const { return ellipticity > StarRim::MaxEllipticity; }
};
