#pragma once

#include <QList>

// A printed mark at the star's centre: a grey disc, often with a cross, where
// the spokes could not be printed. Inside it the rings show no modulation, and
// at its edge the modulation falls from whatever the lens leaves of the
// star's contrast to nothing within a ring or two. Read as the lens, that
// fall puts the MTF10 at the mark's edge and drags the Gaussian fits after it.
//
// A blur cannot make such a fall. Under a Gaussian blur of any width a, the
// square-wave modulation of ring r (radius r pixels, f = N / (pi r) lines per
// pixel) is at most P exp(-a / r^2), P = 4 / pi (the chart's contrast at most
// 1, times the square wave's fundamental), and where the harmonics have died
// out it is that, times the contrast. A fall from modulation M at ring r_high
// to Floor at ring r_floor therefore needs
//
//     r_high / r_floor >= sqrt(ln(P / Floor) / ln(P / M)),
//
// whatever the blur: the steepest fall it allows between the two rings. A
// printed edge falls within a few sigma of the blur, a few hundredths of its
// radius. Judged on one channel's modulation per ring; a few passes over the
// rings. Holds no shared state: any thread.
class CentreMark
{
public:
    // The fall must reach below this share of the band's modulation (the
    // largest that the rings outside show): a printed grey area shows noise,
    // a few thousandths of it, and a sixtieth of the range in noise lifts
    // that to 0.025.
    static constexpr double FloorShare = 0.05;
    // ... from at least this share of it. A mark whose edge the lens leaves
    // less contrast than that moves the MTF10 little: the measured MTF there
    // is about 0.12 and the MTF10 read at the edge lies within 4 % of the
    // lens's.
    static constexpr double HighShare = 0.15;
    // A fall counts as printed when the radius ratio beyond 1 that it takes is
    // less than 1 / Margin of what the steepest blur needs. The margin is the
    // room for lenses whose MTF falls faster than a Gaussian toward a zero:
    // between the same levels a defocused lens (a uniform disc of light)
    // falls up to 2.3 times as steeply as the bound allows, and a grey disc
    // of 12 % of the radius 8 to 11 times, one of 7.5 % about 3.5 times at a
    // sigma of 1.5 pixels.
    static constexpr double Margin = 3.0;
    // Every ring inside the fall down to the Nyquist frequency stays below
    // the floor, as on a printed area: a defocused lens's MTF rises again
    // past its zero (its third lobe to 0.07 of the band).
    // (Rings finer than one line per pixel alias and are not judged.)
    //
    // The mark's edge is blurred by the lens as the star is. The ring after
    // the last one at the floor lies at most EdgeInside sigma inside the
    // edge (the blurred edge passes FloorShare there) ...
    static constexpr double EdgeInside = 1.645;
    // ... and the rings up to EdgeOutside sigma outside the edge are left out
    // with it: beyond, the edge takes less than 2.3 % of a ring's modulation
    // (a sweep of a 12 % disc at a sigma of 1.5 left no trace in the Gaussian
    // MTF10 from 1.5 sigma out).
    static constexpr double EdgeOutside = 2.0;
    // A mark that takes more than this share of the rings leaves too few
    // outside it for the fits (at 42 rings a 12 % disc of a star of radius
    // 300 left 2, and the Gaussian MTF10 read 83 % high): its rings are
    // kept, and the note says that the MTF10 may be the mark's edge.
    static constexpr double MaxLeftOutShare = 0.5;

    // modulation: one channel's modulation per ring, ring k + 1 (radius
    // (k + 1) ringStep pixels) at index k; cycles: the star's cycles;
    // firstJudged: the index of the innermost ring at or below the Nyquist
    // frequency. Finds the outermost fall to the floor and judges it.
    static CentreMark find(const QList<double> &modulation, double ringStep, double cycles, int firstJudged);
    // A ring that lies flat at a level near the full 16-bit scale, nearly
    // all of it (ClippedFlatShare): a sensor's clipping, not a printed
    // mark, left it without modulation.
    static bool isClippedFlat(const QList<double> &ring);
    static constexpr double ClippedFlatShare = 0.9;

    bool isFound() const { return m_ringsLeftOut > 0; }
    // The rings from the centre to this one (1-based) lie in the mark or
    // its blurred edge; 0 without a mark.
    int ringsLeftOut() const { return m_ringsLeftOut; }
    // Whether the mark leaves enough of ringCount rings outside it to be
    // left out (MaxLeftOutShare).
    bool canBeLeftOut(int ringCount) const { return m_ringsLeftOut <= MaxLeftOutShare * ringCount; }
    // The outermost ring at the floor and the ring outside it whose fall to
    // it is steepest against the bound; 0 without a mark.
    int floorRing() const { return m_floorRing; }
    int highRing() const { return m_highRing; }
    // The high ring's modulation as a share of the band's.
    double highShare() const { return m_highShare; }
    // How many times steeper the fall is than the steepest blur allows.
    double steepness() const { return m_steepness; }
    // The largest blur sigma (pixels) that the rings outside the mark allow,
    // which sets the reach of its blurred edge.
    double edgeSigma() const { return m_edgeSigma; }

private:
    int m_ringsLeftOut = 0;
    int m_floorRing = 0;
    int m_highRing = 0;
    double m_highShare = 0;
    double m_steepness = 0;
    double m_edgeSigma = 0;
};
