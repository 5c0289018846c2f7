#pragma once

#include "engine/CentreOffset.h"
#include "engine/MeasurementNotes.h"

#include <QPointF>

#include <optional>

// How a measurement's rings sit on the star's centre, the last of the
// measurement's judgements, and what to say of it.
//
// Rings around a point d pixels from the star's centre see each sector turn
// by up to N d / r radians around the ring (N cycles, radius r): at the
// frequency f = N / (pi r) of a ring the phase swings by pi f d. The base
// wave is a pure sinusoid of the star's cycles, so the ring modulation, read
// within a thirty-second of a period of its extrema, loses what the swing
// carries the ring's extrema away, whatever the ring count. The sweep
// (bench/sweep_offcentre: a star of radius 1100, pixels integrating the
// chart, sigma 0.7, 1.5 and 3, 16, 36 and 72 cycles, 42, 200 and 1000 rings)
// moves PSF sigma and MTF10 by 2 % at a swing of 0.63 to 0.9 radians at the
// MTF10 frequency (0.55 pixel at sigma 1.5, 0.28 at 0.7, 1.2 at 3; 72 cycles
// the least tolerant; at 42 rings the outermost ring, which normalises, loses
// modulation as well and tolerates more): within OffCentreSwing / (pi MTF10)
// the numbers stand. Beyond it they fall fast: 2 pixels off read PSF sigma
// 27 % high at 200 and 1000 rings.
//
// Two witnesses tell where the star's centre lies. The rings themselves, from
// their side bands and the sweep of their phase (CentreOffset): to a few
// thousandths of a pixel where they show the star clearly, whatever its blur,
// with an error from their scatter, and to a few per cent at offsets up to
// half their radius, past the side bands' reach.
// And the refinement's spoke edges, which pin the centre where enough long
// lines cross there (but noise or heavy blur may place them pixels off, with
// an error the lines' spread tells). The rings decide where they read their
// offset; where they cannot, the spoke edges do. Where the spoke edges pin
// the centre farther from the rings' than both errors allow, neither is
// taken for the star's centre.
class CentreJudgement
{
public:
    enum class Verdict {
        NotRefined,    // no refined centre and no offset read: fixed radius, or
                       // neither the spoke edges nor the rings tell the centre
        AtCentre,      // the rings' centre lies within the tolerance of the star's
        MovedToCentre, // the point lay farther off; the rings went around the
                       // star's centre (a note says so)
        OffCentre,     // the rings' centre lies farther off and stays there: a
                       // scan's point, or a refined centre the rings could not
                       // check and too uncertain to move to (a note says so)
        Uncertain      // where the centre lies is known only to more than the
                       // tolerance (a note says so)
    };

    static constexpr double OffCentreSwing = 0.6; // radians
    // The distance from the star's centre within which the numbers move by
    // less than 2 %: OffCentreSwing / (pi f) with f the highest MTF10 of the
    // channels (measured or Gaussian), the Nyquist frequency where none was
    // measured.
    static double tolerance(double highestMtf10);

    // The refined centre is taken for the star's where its refinement is
    // confirmed (StarLines::isConfirmed: at least 4 long lines pass within a
    // pixel of it, their median within a pixel too) by at least
    // MinPinningLines long lines; four lines may all be the two edges of two
    // spokes, whose mean crossing lay 0.22 pixel off on a star of sigma 5.
    static constexpr int MinPinningLines = 8;
    // The refined centre's error, over the spread of a mean of its long
    // lines (their median miss over the square root of their count): the
    // sweep's refined centres lay up to 7.9 such spreads from the true one
    // (0.2 pixel, 20 pixels off a clean star at 42 rings; 0.96 at 6.8 under
    // noise of an eighth of the star's range; 0.04 and less at 200 and 1000
    // rings on clean stars).
    static constexpr double RefinementErrorPerSpread = 8.0;
    // A point is moved to the refined centre only when it lies more than
    // this many times the refined centre's possible error from it: the
    // refined centre is then nearer the star's centre than the point for
    // certain. Nearer than that error, the point is as good as the centre.
    static constexpr double MoveMargin = 2.0;
    // The rings' own offset moves them where it lies beyond the tolerance by
    // this many of its errors as well; at most MaxRecentres times, as each
    // move leaves the rings' offset a fraction of what it was.
    static constexpr double OffsetMargin = 3.0;
    static constexpr int MaxRecentres = 2;

    // Where the rings went and how they were asked to go.
    struct Rings
    {
        QPointF asked;            // the point asked for
        QPointF centre;           // where the rings went
        bool keepPoint = false;   // a centre scan's point: the rings stay
        bool fixedRadius = false; // the point is the centre by the user's choice
        // The rings went where their offset put the star's centre and
        // showed no star centred there: their offset here is misread.
        bool offsetDisproved = false;
    };
    // What the refinement's spoke edges found.
    struct Refinement
    {
        bool refined = false; // false: no crossing spoke edges, or not refined
        QPointF centre;
        int longLines = 0;
        double lineMiss = 0; // the long lines' median distance from the centre
        bool confirmed = false;

        bool pinsCentre() const { return confirmed && longLines >= MinPinningLines; }
        // RefinementErrorPerSpread x lineMiss / sqrt(longLines); NaN without lines.
        double error() const;
    };

    // Where the rings should go instead, read from their own offset, for a
    // point that may move (not a scan's, not a fixed radius): the star's
    // centre as they read it, where it lies beyond the tolerance; none where
    // they stay.
    static std::optional<QPointF> recentre(const Rings &rings, const CentreOffset &offset, double tolerance);

    static CentreJudgement judge(const Rings &rings, const Refinement &refinement, const CentreOffset &offset,
                                 double tolerance);

    Verdict verdict() const { return m_verdict; }
    // The note of a move, an off-centre point or an uncertain centre; none
    // otherwise.
    const std::optional<MeasurementNote> &note() const { return m_note; }

private:
    Verdict m_verdict = Verdict::NotRefined;
    std::optional<MeasurementNote> m_note;
};
