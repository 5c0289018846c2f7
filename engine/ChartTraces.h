#pragma once

#include "engine/RingReading.h"

#include <QList>
#include <QPointF>
#include <QSizeF>

#include <array>
#include <cmath>
#include <limits>

// What a star's rings tell of the chart and the file beyond the blur. The
// method assumes linear data, equal bright and dark sectors, a square-wave
// profile and one centre for all channels; each departure leaves a trace in
// the ring samples, read here per channel:
// - unequal sectors (dot gain) an even harmonic 2N beside the fundamental N;
// - a non-linear file (8-bit gamma, camera JPEG) a level of the fully blurred
//   inner rings away from the midpoint of the outer black and white;
// - a sinusoidal profile a missing third harmonic 3N;
// - lateral colour a channel's spokes centred off the green ones, seen as the
//   phase of its fundamental turning around the ring;
// - clipped bright sectors a top at the full scale;
// - a disc of another grey at the centre, where the lens had taken most of the
//   star's contrast before its edge, a step of the rings' level there.
// The harmonics are taken from sharp rings (fundamental at least half the
// strongest) and divided by the fundamental of the ring at half (2N) or a
// third (3N) of the radius, which carries the same frequency, so that the blur
// cancels, sign and all (a defocused lens reverses both past a zero of its
// transfer function); a fit over 1 / radius gives the value of a sharp edge.
//
// Each figure reads only rings that show what it assumes, and stays unread
// (NaN) where the judgements before it found something else there (Setting):
// rings inside a printed mark are left out, and so are rings past a zero of
// the lens's MTF, but as the blur of the 3N harmonic; a star seen at a tilt
// turns its harmonics as unequal sectors and a sine profile would, and bars
// printed through the centre add their own at every multiple of their count,
// so that 2N and 3N are not read on either; outer rings at the full scale tell
// nothing but the centre and the clipping; the level of the blurred rings
// takes the bars' share of each ring into account (on a round star read from
// each ring's own harmonic at the bars' count, as they take the blurred level
// they cover; at a tilt grown as 1 / radius from green's sharp rings), is a
// share of the chart's span (heavy blur leaves the outermost ring little of
// it), and is read where the rings between show it growing as the blur takes
// their contrast, as a curve of the data makes it grow (the edge of a printed
// disc of another grey steps it instead), and bending their swing, where it
// outweighs what the bars' model adds (and on a star seen at a tilt, where
// the fully blurred rings inside agree).
//
// Cost: a few sums over the reading's figures (RingReading), a mean of the
// few blurred rings and a look at the outermost rings' brightest samples.
//
// Thresholds, from a sweep of CameraChart stars (36 cycles unless said, PSF
// sigma 1.5, 100 and 200 rings): plain, Bayer, noise, vignetting, side light,
// white card, centre cross with disc, low contrast, astigmatic, sharp (0.7)
// and soft (3) blur, linear JPEG, 16 and 144 cycles, and against them dot gain
// (bright share 0.44 and 0.40), gamma 2.2 TIFF, JPEG q50 and q85, sine profile
// and lateral colour (+-0.25 %, 400 px off the image centre).
struct ChartTraces
{
    // Plain stars read a bright share within 0.005 of a half (a centre cross
    // 0.0052, gamma 0.0055); 0.44 reads 0.4400, 0.40 0.4000. A share 0.02
    // off a half moves the PSF sigma by about 2.5 %, within the error the
    // users accept.
    static constexpr double MaxShareDeparture = 0.02;
    // Plain stars lift the blurred level by at most 0.010 of the black-white
    // span (centre cross), vignetting 0.0056; gamma 2.2 lifts it 0.14 in TIFF
    // and JPEG alike. The span is the chart's: the outermost ring's, divided
    // by the modulation the lens leaves there (a Gaussian's through the
    // sharp rings' fundamentals), which heavy blur takes to a few percent.
    static constexpr double MaxLift = 0.03;
    // The 3N harmonic against a square wave's of the same bright share:
    // plain stars 0.88 ... 1.06 (Bayer at 100 rings the lowest), gamma 1.19 ...
    // 1.22; a sine profile 0.000 ... 0.002.
    static constexpr double MinSquareness = 0.5;
    // A channel's centre off green's, pixels: plain stars 0.001 at most
    // (noise), lateral colour of 0.25 % at 400 px 1.01 ... 1.04. Below 0.15 px
    // the MTF moves by well under 1 %.
    static constexpr double MaxChannelOffset = 0.15;
    // Lateral colour magnifies a channel's picture by its own m about the
    // lens's axis: the channel's star is centred (m - 1) times the star's
    // distance from the axis off green's, and on the axis not at all. A blur
    // that differs between channels moves no centre of a star, which is
    // point-symmetric, but it weighs the rings' side bands otherwise where
    // the rings miss the star's centre a little (a motion, an astigmatism or
    // a defocus past its zero most), and the channels then read parted where
    // the lens left them together. Photographic lenses keep m - 1 within
    // about 0.3 % (a fringe of 10 pixels at the corner of a 6000-pixel frame
    // is a poor lens's); 2 % leaves that a wide margin. The axis meets the
    // sensor at the image centre to within the lens's decentring, hundredths
    // of a millimetre; a fiftieth of the half diagonal (0.4 mm on a
    // full-frame sensor) covers it many times.
    static constexpr double MaxLateralMagnification = 0.02;
    static constexpr double MaxAxisOffset = 0.02;
    // The farthest lateral colour may centre a channel off green's, pixels,
    // for a star centred at centre in an image of that size.
    static double maxLateralShift(QPointF centre, QSizeF image);
    // On a star seen at a tilt, fully blurred rings from this radius on
    // (smaller ones span a few pixels) must settle within this share of the
    // lift of the blurred rings outside them, or within their noise: a grey
    // disc printed at the centre moves them by as much again.
    static constexpr double MinInteriorRadius = 3;
    static constexpr double MaxInteriorDeparture = 0.5;
    // A curve of the data lifts a ring of relative modulation m by about
    // L (1 - m^2) (to second order in the curve; L the lift of the fully
    // blurred rings): rings that keep a tenth to a half of the contrast by
    // 0.75 L and more. A lift must show there by at least this share of L
    // (gamma 2.2 and JPEG at 100 rings show 0.85 to 0.9), or it is a step of
    // the level, which a curve cannot make: the edge of a disc printed at the
    // centre in another grey, which leaves those rings at the star's mean.
    static constexpr double MinLiftBetween = 0.5;
    // A curve also bends the swing of a blurred ring about its mean toward
    // the side it lifts the level: by about L m / 2 of the swing, L the
    // lift as a share of the outermost ring's span and m the ring's share of
    // its contrast, on rings that keep a fifth to four fifths of it (gamma
    // 2.2 and 1.8 and JPEG at 42 to 200 rings: 0.25 to 0.75 of L; linear
    // stars under vignetting, a tilt or a disc 0.001 to 0.01). A lift must
    // bend the swing by at least this share of L: light falling off toward
    // the rim moves the level as smoothly as a curve does, but scales the
    // swing evenly.
    static constexpr double MinSwingBend = 0.125;
    // The quarters of a ring's samples farthest above and below its mean see
    // 0.70 of the bend its extrema show (a blurred square wave at a fifth to
    // four fifths of its contrast through gamma 1.8 and 2.2: 0.69 to 0.74),
    // and are asked for that share of MinSwingBend. On linear stars they
    // read within 0.005 of none under vignetting, side light, any blur, a
    // cross left out of the rings and tilts up to 40 degrees (the extrema
    // 0.01 to 0.05 there), 0.02 to 0.04 at tilts of 50 degrees and more.
    static constexpr double MinQuartileBend = 0.7 * MinSwingBend;
    // Such a disc moves a ring's modulation, (max - min) / (max + min), by its
    // share of the ring's mean: it moves the MTF10 where it moves the
    // modulation of the ring at which the fundamental falls to a tenth by
    // this much or more.
    static constexpr double MaxMarkModulationShift = 0.03;
    // A channel off green's is measured around its own centre where its
    // offset is read to within this (pixels, with green's error), and again
    // where its rings still find it off, at most this many times.
    static constexpr double MaxShiftError = 0.1;
    static constexpr int MaxChannelRecentres = 2;
    // What each figure needs to be read at all.
    static constexpr int MinHarmonicRings = 4;
    // A figure departs only where it departs by this many of its standard
    // errors as well: noisy stars measured with few rings (30 to 60, PSF
    // sigma 1.5, noise 300 to 800 of a 40000 span) read bright shares 0.45
    // ... 0.60 and lifts up to 0.036 with 3 to 4 errors of their own.
    static constexpr double NoiseMargin = 5;

    // What the judgements before the traces found, which the traces keep
    // out of or stay silent on.
    struct Setting
    {
        int firstRing = 0;     // index of the first ring outside a printed mark (CentreMark)
        int reversedRings = 0; // rings from the centre past a zero of the lens's MTF (reversed contrast)
        bool notRound = false; // the star is seen at a tilt (StarRim's ellipticity or the rings' own)
    };

    // A star seen at a tilt whose rings' phase swings twice around them by
    // more than this share of a cycle per N (an ellipticity of StarRim's
    // MaxEllipticity) turns 3N by J0(3 beta) / J0(beta) 0.8 and less.
    // The rings' own ellipticity is 2 beta / N, beta from their side bands at
    // N - 2 and N + 2 as a centre offset's from N - 1 and N + 1.
    static double ringEllipticity(const RingReading &reading, int channel, int first);
    // The share of a square wave's 3N a slighter tilt may leave for 3N to
    // be read: what MaxEllipticity leaves of it on 36 cycles.
    static constexpr double MinTiltedThird = 0.8;

    // How much a blur differs by direction, read on rings from index first
    // (ring k of radius (k + 1) ringStep): the difference a^2 - b^2 of the
    // PSF's variances along its two axes, pixels squared. A ring crosses the
    // sectors in every direction; where the blur differs by direction its
    // fundamental's amplitude swings twice around it, by pi^2 f^2 (a^2 - b^2)
    // at f cycles per pixel, which puts side bands at N - 2 and N + 2 in
    // phase with each other (the phase's swing of a tilt puts them in
    // opposite phase; the frequencies a tilt spreads over the directions
    // swing the amplitude too, and read as such a blur). Fitted over the
    // rings, the swing's direction being the PSF's on all of them; NaN
    // without rings to read.
    static double blurAnisotropy(const RingReading &reading, int channel, int first, double ringStep);

    // Bars through the centre show at 4 (a cross) or 2 (one line) cycles, a
    // share of the fundamental that stays coherent from ring to ring: 0.005
    // and more for a cross of 2 pixels on a 36-cycle star out to 300 pixels,
    // noise of a sixtieth of the range 0.001 on 100 rings.
    static constexpr double MinBarShare = 0.004;
    static constexpr double MinBarCoherence = 0.8;
    // Where the brightest samples of the outermost rings lie this close to
    // the full 16-bit scale and a share of them sit at one level, the sensor
    // clipped the bright sectors: what the rings show then is the clipping
    // (a level, a width and a profile of the sectors they do not have), and
    // only the channel's centre is read, and whether the clipping reaches as
    // far in as the rings that set the MTF10: there it takes the top off
    // their swing about their mean, and the MTF reads low. A blur after the
    // clipping (the camera's processing, a resampling) rounds the top off
    // that one level, but leaves the outermost ring's wide sectors at the
    // scale: where their maxima reach RoundedClipScale of it (a clip blurred
    // by 1 to 1.5 px: 0.992 to 0.9998 at 60 to 150 rings; 8-bit codes up to
    // 253 of 255 stay below), the rings are read as clipped too. (Clipped
    // data lift the blurred rings as a curve does and widen the bright
    // sectors: neither tells the file or the print there.) The clip cuts
    // only the crests of those rings' swing at first, which hold little of
    // their fundamental: the PSF sigma moves by about 0.45 times the share
    // clipped beyond 0.06 (Gaussian stars of sigma 1 to 2.5, 100 and 200 rings,
    // against the same star unclipped: share 0.07 +0.6 %, 0.09 +1.5 %,
    // 0.12 +2.7 %, 0.15 +4.1 %, 0.18 +5.6 %). It is said from a shift of 2 %,
    // which the method's own error of about 1 % either way takes past the
    // 3 % the numbers are held to.
    static constexpr double MinClippedMiddle = 0.10;
    static constexpr double ClipScale = 0.95;
    static constexpr double RoundedClipScale = 0.99;
    static constexpr double MinClippedShare = 0.05;
    // The share of the ring's samples at its brightest level where that lies
    // at ClipScale or above (the sensor clipped them there); 0 below it.
    static double clippedShare(const QList<double> &ring);

    // Which way a disc printed at the centre moves the MTF10.
    enum class MarkEffect {
        None,
        ReadsLow,
        Uncertain
    };

    struct Channel
    {
        static constexpr double NaN = std::numeric_limits<double>::quiet_NaN();
        // The bright share of a cycle the 2N harmonic tells (0.5: equal sectors).
        double brightShare = NaN;
        // The blurred inner rings' mean against the sharp rings' mean, a
        // share of the chart's black-white span; 0 for linear data.
        double lift = NaN;
        // The 3N harmonic against a square wave's: 1 square, 0 sinusoidal.
        double squareness = NaN;
        // The centre of this channel's spokes relative to the rings' centre,
        // pixels.
        double offsetX = NaN;
        double offsetY = NaN;

        // The standard errors of the figures, from their scatter over the
        // rings (and for the lift, the noise of the blurred rings' pixels).
        double brightShareError = NaN;
        double liftError = NaN;
        double squarenessError = NaN;
        double offsetError = NaN;

        bool unequalSectors() const { return departs(brightShare - 0.5, brightShareError, MaxShareDeparture); }
        // The share of the swing clipped off the top of the rings that set
        // the MTF10 (a fifth to four fifths of the strongest fundamental); 0
        // where the outer rings do not clip (ClipScale).
        double clippedShare = 0;

        // The outermost of the rings inside the sharp ones whose fundamental
        // keeps less than a tenth of the strongest: about where the MTF
        // crosses a tenth. 0 where every ring read keeps more.
        int tenthRing = 0;
        // A step of the level at a disc of another grey printed at the centre
        // (see MinLiftBetween): its level as a share of the chart's span
        // (above the star's mean: positive), the ring at its edge (where the
        // level has gone half way), and which way it moves the MTF10 (see
        // MaxMarkModulationShift). NaN, 0 and None without a step.
        double markLevel = NaN;
        int markRing = 0;
        MarkEffect markEffect = MarkEffect::None;
        // The disc is printed in every channel, though its level need not
        // step in each (a grey near the star's mean there, or noise): where
        // another channel's level shows it, one whose fundamental keeps a
        // tenth down to its edge has its MTF10 hidden by it and read at the
        // edge, further out: low.
        bool markHidesTenth = false;

        // The lift is unread here (no ring is blurred enough, or the rings
        // are too few), while another channel's shows the data's curve: an
        // encoding curve is the file's, the same in every channel.
        bool curveOfOthers = false;

        bool ownCurve() const { return departs(lift, liftError, MaxLift); }
        bool nonLinear() const { return ownCurve() || curveOfOthers; }
        bool markStep() const { return std::isfinite(markLevel); }
        bool clipped() const { return clippedShare >= MinClippedMiddle; }
        bool sinusoidal() const
        {
            return squareness < MinSquareness && departs(1 - squareness, squarenessError, 1 - MinSquareness);
        }
        static bool departs(double departure, double error, double limit)
        {
            return std::abs(departure) > limit && std::abs(departure) > NoiseMargin * error;
        }
    };

    // rings: each channel's ring samples (SamplesPerRing each; null or too
    // short: the channel is left unread), ringCount rings of radius k x
    // ringStep; meanMax / meanMin the rings' mean maxima and minima. A star
    // with fewer than 2 cycles or 6 rings leaves every figure unread (NaN).
    static ChartTraces read(const std::array<const QList<QList<double>> *, 3> &rings, int ringCount, double ringStep,
                            double cycles, const std::array<const QList<double> *, 3> &meanMax,
                            const std::array<const QList<double> *, 3> &meanMin);
    // The same from a reading of the rings (their harmonics at its cycles),
    // with what the judgements before found.
    static ChartTraces read(const RingReading &reading, double ringStep, const Setting &setting,
                            const std::array<const QList<double> *, 3> &meanMax,
                            const std::array<const QList<double> *, 3> &meanMin);

    // Channel c's centre lies more than MaxChannelOffset off green's.
    bool offCentreFromGreen(int c) const;
    // The distance of channel c's centre from green's, pixels (NaN unread).
    double offsetFromGreen(int c) const;

    std::array<Channel, 3> channels;
    // Bars printed through the centre (a cross, one line) show on the rings.
    bool barsThroughCentre = false;
};
