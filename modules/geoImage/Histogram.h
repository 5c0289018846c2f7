#pragma once

#include <QList>
#include <QMetaType>

class QDataStream;

// Unsigned 64-bit counts of equal-width bins over [min, max]. With n bins, bin i
// covers min + i·w up to min + (i + 1)·w, w = (max - min) / n. Copies share the
// bin list until one of them changes it.
//
// Look-ups use the effective range: [min, max] when min < max, otherwise
// [-0.5, n - 0.5] (one bin per integer).
class Histogram
{
public:
    QList<quint64> bins;
    double min = -0.5;  // lower edge of bin 0
    double max = 255.5; // upper edge of the last bin

    // No bins over -0.5 .. 255.5: what callers get where no histogram exists.
    Histogram();
    // Shares the given list.
    Histogram(const QList<quint64> &bins, double min, double max);
    // binCount zero counts.
    Histogram(int binCount, double min, double max);
    // One bin per element, each count the element's value.
    Histogram(const QList<quint8> &counts, double min, double max);

    // No bins, min >= max, or every count 0.
    bool isEmpty() const;

    // Count of the bin at a value; 0 outside. Index = trunc((value - lo) / (hi - lo) · (n - 1)).
    quint64 countAt(double value) const;
    // Writable count of the bin at a value, the index limited to the bins. A
    // histogram without bins hands out a scratch count that belongs to no bin.
    quint64 &binAt(double value);

    // Running sums: element i is the sum of bins 0 .. i.
    QList<quint64> cumulative() const;
    quint64 total() const;

    // Values at which the given percentages of the counts are reached; the
    // first and the last bin (usually clipped values) are left out. False when
    // nothing remains to count (no bins, a single bin, or all counts in the
    // first and last bin).
    bool percentileBounds(double *lower, double *upper, double lowerPercent, double upperPercent) const;
    // The inverse: percentages of the counts at two values. False under the
    // same conditions as percentileBounds.
    bool boundsToPercentiles(double lower, double upper, double *lowerPercent, double *upperPercent) const;

    // The shape scaled to 0 .. 255 in 256 entries; empty for fewer than 256
    // bins, all 0 when every count is 0.
    QList<quint8> profile256() const;

    bool operator==(const Histogram &other) const;
    bool operator!=(const Histogram &other) const { return !(*this == other); }

    // Adds the other's counts, re-binning both when bin count or range differ.
    Histogram &operator+=(const Histogram &other);
    // Subtracts bin by bin (saturating at 0); histograms of different layout
    // are left alone with a warning.
    Histogram &operator-=(const Histogram &other);
};

// Bin list as a container (32-bit count, 64-bit counts), then min and max.
QDataStream &operator<<(QDataStream &out, const Histogram &histogram);
QDataStream &operator>>(QDataStream &in, Histogram &histogram);

// Registers the metatypes "Histogram", then "HistogramSettings" (and the list
// of histograms used as a signal argument). Runs once, during static
// initialisation of every program that includes this header; returns true.
bool registerHistogramMetaTypes();
inline const bool histogramMetaTypesRegistered = registerHistogramMetaTypes();
