/*
 * Counts samples in equal-width bins and answers questions about them: the count at a value,
 * percentile bounds and their inverse, a 256-entry profile, and the sum or difference of two
 * histograms. Both percentile look-ups start from innerCounts, which sets the first and last bin
 * aside; one then searches the running sums for a target count, the other reads them at the bin of
 * a value. Bin positions are worked out in floating point and checked before they become indices.
 * Addition and subtraction compare the layouts first, because counts match bin by bin only when
 * bin number and range agree.
 */
#include "modules/geoImage/Histogram.h"

#include "modules/geoImage/HistogramSettings.h"

#include <QDataStream>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

struct Span
{
    double lo;
    double hi;
};

Span effectiveRange(const Histogram &h)
{
    // False also when an edge is NaN. In the fallback, 256 bins span -0.5 .. 255.5, so integer i
    // lies in the middle of bin i and the width is n, not 0.
    if (h.min < h.max)
        return {h.min, h.max};
    return {-0.5, double(h.bins.size()) - 0.5};
}

// Nearest integer, halves away from zero.
double nearest(double v)
{
    return std::round(v);
}

// Limits a (possibly non-finite) bin position to 0 .. n - 1.
qsizetype limitIndex(double index, qsizetype n)
{
    if (!(index > 0)) // also NaN
        return 0;
    // Compared as double before the cast, because converting a double that does not fit the
    // integer type is undefined.
    if (index >= double(n - 1))
        return n - 1;
    return qsizetype(index);
}

// |a - b| · 1e12 <= min(|a + 1|, |b + 1|)
bool equalWithinTolerance(double a, double b)
{
    // The tolerance is relative, about 2.6e-10 at 255.5. The added 1 keeps it from shrinking to
    // nothing for edges near 0.
    return std::abs(a - b) * 1e12 <= std::min(std::abs(a + 1), std::abs(b + 1));
}

// What the percentile look-ups count: the running sums, the first bin's count
// and the counts between the first and the last bin.
struct InnerCounts
{
    QList<quint64> cum;
    quint64 first = 0;
    quint64 inner = 0;
};

// Nothing when no count lies between the first and the last bin (also for a
// single bin, which is both).
std::optional<InnerCounts> innerCounts(const Histogram &h)
{
    const qsizetype n = h.bins.size();
    if (n < 2)
        return std::nullopt;
    InnerCounts c{h.cumulative(), h.bins[0], 0};
    // The last running sum less both end bins. Counts 5, 10, 20, 10, 7 have the sums 5, 15, 35,
    // 45, 52, so inner is 52 - 7 - 5 = 40. Callers divide by inner, hence the exit when it is 0.
    c.inner = c.cum[n - 1] - h.bins[n - 1] - c.first;
    if (c.inner == 0)
        return std::nullopt;
    return c;
}

// first + nearest(total · percent / 100), kept within the counted span.
quint64 percentTarget(quint64 first, quint64 total, double percent)
{
    // With first 5 and total 40, 25 percent gives the target 5 + 10 = 15. Starting from first lets
    // the target be compared directly with running sums that include bin 0.
    double share = nearest(double(total) * percent / 100.0);
    if (!(share > 0))
        share = 0;
    if (share > double(total))
        share = double(total);
    return first + quint64(share);
}

// Binary search, which relies on the running sums not decreasing. Sums 5, 15, 35, 45, 52 and
// target 35 give index 2; a target above the last sum gives the list's size, so callers clamp the
// result.
qsizetype firstReaching(const QList<quint64> &cum, quint64 target)
{
    return std::lower_bound(cum.cbegin(), cum.cend(), target) - cum.cbegin();
}

} // namespace

Histogram::Histogram() = default;

Histogram::Histogram(const QList<quint64> &bins, double min, double max)
    : bins(bins)
    , min(min)
    , max(max)
{}

Histogram::Histogram(int binCount, double min, double max)
    : bins(std::max(binCount, 0), 0)
    , min(min)
    , max(max)
{}

Histogram::Histogram(const QList<quint8> &counts, double min, double max)
    : min(min)
    , max(max)
{
    bins.reserve(counts.size());
    for (quint8 c : counts)
        bins.append(c);
}

bool Histogram::isEmpty() const
{
    if (bins.isEmpty() || !(min < max))
        return true;
    return std::all_of(bins.cbegin(), bins.cend(), [](quint64 c) { return c == 0; });
}

quint64 Histogram::countAt(double value) const
{
    const qsizetype n = bins.size();
    if (n == 0)
        return 0;
    const Span r = effectiveRange(*this);
    const double index = std::trunc((value - r.lo) / (r.hi - r.lo) * double(n - 1));
    // Written as a negated test so that a NaN position also returns 0 instead of being cast to an
    // index.
    if (!(index >= 0 && index < double(n)))
        return 0;
    return bins[qsizetype(index)];
}

quint64 &Histogram::binAt(double value)
{
    const qsizetype n = bins.size();
    if (n == 0) {
        // One scratch per thread, so threads do not race on it. It is zeroed at each call, so a
        // count written through an earlier reference does not carry over.
        thread_local quint64 scratch;
        scratch = 0;
        return scratch;
    }
    const double index = std::trunc((value - min) / (max - min) * double(n - 1));
    return bins[limitIndex(index, n)]; // non-const access detaches
}

QList<quint64> Histogram::cumulative() const
{
    QList<quint64> cum;
    cum.reserve(bins.size());
    quint64 sum = 0;
    for (quint64 c : bins) {
        sum += c;
        cum.append(sum);
    }
    return cum;
}

quint64 Histogram::total() const
{
    quint64 sum = 0;
    for (quint64 c : bins)
        sum += c;
    return sum;
}

bool Histogram::percentileBounds(double *lower, double *upper, double lowerPercent, double upperPercent) const
{
    const std::optional<InnerCounts> c = innerCounts(*this);
    if (!c)
        return false;
    const qsizetype n = bins.size();
    const qsizetype l = firstReaching(c->cum, percentTarget(c->first, c->inner, lowerPercent));
    // The lower bound steps back one bin from the one reaching its target. At 0 percent the search
    // can already stop at bin 0, and the clamp then turns -1 into 0.
    const qsizetype lowerIndex = std::clamp<qsizetype>(l - 1, 0, n - 1);
    const qsizetype u = firstReaching(c->cum, percentTarget(c->first, c->inner, upperPercent));
    const qsizetype upperIndex = std::clamp<qsizetype>(u, 0, n - 1);

    const Span r = effectiveRange(*this);
    const double width = (r.hi - r.lo) / double(n);
    // The 0.5 leads from the bin's lower edge to its centre when bins are one unit wide. Five bins
    // over -0.5 .. 4.5 give 2 * 1 - 0.5 + 0.5 = 2 for index 2. Either output pointer may be null.
    if (lower)
        *lower = double(lowerIndex) * width + r.lo + 0.5;
    if (upper)
        *upper = double(upperIndex) * width + r.lo + 0.5;
    return true;
}

bool Histogram::boundsToPercentiles(double lower, double upper, double *lowerPercent, double *upperPercent) const
{
    const std::optional<InnerCounts> c = innerCounts(*this);
    if (!c)
        return false;
    const qsizetype n = bins.size();
    const Span r = effectiveRange(*this);
    // Undoes the index-to-value formula of percentileBounds, including its 0.5. In the five-bin
    // example value 2 returns to bin 2, and (35 - 5) * 100 / 40 gives 75 percent. Subtracting
    // first cannot go below 0, as each running sum contains bin 0.
    auto binOf = [&](double value) { return limitIndex(nearest((value - r.lo - 0.5) * double(n) / (r.hi - r.lo)), n); };
    if (lowerPercent)
        *lowerPercent = double(c->cum[binOf(lower)] - c->first) * 100.0 / double(c->inner);
    if (upperPercent)
        *upperPercent = double(c->cum[binOf(upper)] - c->first) * 100.0 / double(c->inner);
    return true;
}

QList<quint8> Histogram::profile256() const
{
    // Number of neighbouring bins summed into one entry: 65536 bins give 256. Bins beyond 256 * k
    // do not take part.
    const qsizetype k = bins.size() / 256;
    if (k == 0)
        return {};
    QList<quint64> entries(256, 0);
    for (qsizetype i = 0; i < 256; ++i)
        for (qsizetype j = 0; j < k; ++j)
            entries[i] += bins[i * k + j];
    const quint64 largest = *std::max_element(entries.cbegin(), entries.cend());
    QList<quint8> profile(256, 0);
    if (largest == 0)
        return profile;
    for (qsizetype i = 0; i < 256; ++i)
        profile[i] = quint8(static_cast<unsigned __int128>(entries[i]) * 255u / largest);
    return profile;
}

bool Histogram::operator==(const Histogram &other) const
{
    // Two histograms without bins are equal whatever their ranges. Bins that merely hold zeros
    // still go through the full comparison.
    if (bins.isEmpty() || other.bins.isEmpty())
        return bins.isEmpty() && other.bins.isEmpty();
    return equalWithinTolerance(min, other.min) && equalWithinTolerance(max, other.max) && bins == other.bins;
}

Histogram &Histogram::operator+=(const Histogram &other)
{
    if (other.isEmpty())
        return *this;
    // An empty left side takes over the other's bin count and range as well, so its own layout
    // does not widen the result.
    if (isEmpty()) {
        *this = other;
        return *this;
    }
    if (bins.size() == other.bins.size() && equalWithinTolerance(min, other.min)
        && equalWithinTolerance(max, other.max)) {
        for (qsizetype i = 0; i < bins.size(); ++i)
            bins[i] += other.bins[i];
        return *this;
    }

    Histogram merged(int(std::max(bins.size(), other.bins.size())), std::min(min, other.min), std::max(max, other.max));
    const qsizetype count = merged.bins.size();
    const double span = merged.max - merged.min;
    for (const Histogram *h : {static_cast<const Histogram *>(this), &other}) {
        const qsizetype n = h->bins.size();
        for (qsizetype i = 0; i < n; ++i) {
            const double lowerEdge = double(i) * (h->max - h->min) / double(n) + h->min;
            // Each source bin moves whole into one merged bin, which preserves the total. Its
            // lower edge decides: a position up to just under .75 past a merged edge stays in that
            // bin, from .75 it goes to the next. Merging four bins over 0 .. 4 with four over 4 ..
            // 8 gives four over 0 .. 8; source edge 3 lies at 1.5, less 0.25 is 1.25, so bin 1.
            const double position = nearest((lowerEdge - merged.min) / span * double(count) - 0.25);
            merged.bins[limitIndex(position, count)] += h->bins[i];
        }
    }
    *this = merged;
    return *this;
}

Histogram &Histogram::operator-=(const Histogram &other)
{
    if (isEmpty() || other.isEmpty())
        return *this;
    if (bins.size() != other.bins.size() || !equalWithinTolerance(min, other.min)
        || !equalWithinTolerance(max, other.max)) {
        qWarning("Histogram::operator-= is not supported for histograms with different ranges");
        return *this;
    }
    for (qsizetype i = 0; i < bins.size(); ++i)
        bins[i] = bins[i] > other.bins[i] ? bins[i] - other.bins[i] : 0;
    return *this;
}

QDataStream &operator<<(QDataStream &out, const Histogram &histogram)
{
    out << quint32(histogram.bins.size());
    for (quint64 c : histogram.bins)
        out << c;
    out << histogram.min << histogram.max;
    return out;
}

QDataStream &operator>>(QDataStream &in, Histogram &histogram)
{
    // Cleared before anything is read, so a failed read does not leave old counts behind. The
    // early returns keep the previous min and max, so callers must check the stream's status.
    histogram.bins.clear();
    quint32 count = 0;
    in >> count;
    if (in.status() != QDataStream::Ok)
        return in;
    // The count comes from outside: reserve no more than a sane amount, the
    // list grows as counts actually arrive.
    histogram.bins.reserve(std::min<quint32>(count, 1u << 16));
    for (quint32 i = 0; i < count; ++i) {
        quint64 c = 0;
        in >> c;
        if (in.status() != QDataStream::Ok) {
            histogram.bins.clear();
            return in;
        }
        histogram.bins.append(c);
    }
    in >> histogram.min >> histogram.max;
    return in;
}

bool registerHistogramMetaTypes()
{
    // The initialiser of a local static runs on the first call and is guarded against concurrent
    // calls; later calls just return the stored result.
    static const bool registered = [] {
        qRegisterMetaType<Histogram>("Histogram");
        qRegisterMetaType<HistogramSettings>("HistogramSettings");
        qRegisterMetaType<QList<Histogram>>("QList<Histogram>");
        return true;
    }();
    return registered;
}
