#pragma once

#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/Range.h"

#include <QList>
#include <QMetaType>
#include <QReadWriteLock>
#include <QString>

class QDataStream;

// How samples become display intensities: the value range the settings refer
// to, display bounds per channel and a gamma exponent (1 = linear). A max below
// min means no range is set; HistogramSettings() is the unset state.
class HistogramSettings
{
public:
    double min = 0;
    double max = -1;
    QList<Range<double>> channelRanges;
    double gamma = 1;

    // One channel range (min, max).
    HistogramSettings(double min = 0, double max = -1, double gamma = 1);

    // The linear settings a picture of 16-bit samples whose full white lies
    // at fullScale is first shown with: 0 to that white where the samples
    // leave the top bit of their words unused (a 12-bit camera's 0 ... 4095,
    // which would look almost black over the whole word), else the whole
    // word, 0 ... 65535 (bytes scaled to 16 bits, 16-bit and shifted raw
    // samples). A full scale that is no positive number gives the whole word.
    static HistogramSettings forFullScale(double fullScale);

    // Fuzzy: bounds compared with an offset of 1 (qFuzzyCompare(a + 1, b + 1)),
    // the range lists element by element and of equal length, gamma without
    // offset.
    bool operator==(const HistogramSettings &other) const;
    bool operator!=(const HistogramSettings &other) const { return !(*this == other); }

    // "min,max,gamma" then ";min,max" per channel range, numbers as %g with
    // six significant digits: HistogramSettings(0, 65535, 1) reads
    // "0,65535,1;0,65535".
    QString toString() const;
    // Parts of three fields set min, max and gamma; parts of two fields append
    // a range; other parts are ignored; a field that is no number reads 0.
    static HistogramSettings fromString(const QString &text);

    // Widens this to cover both: smaller min, larger max, and each range index
    // present in both widened alike; gamma and further ranges of this stay.
    HistogramSettings &unite(const HistogramSettings &other);
};

// min, max, the range list (as a container), gamma.
QDataStream &operator<<(QDataStream &out, const HistogramSettings &settings);
QDataStream &operator>>(QDataStream &in, HistogramSettings &settings);

// The process-wide 65536-entry intensity table, the settings it was last built
// for and the non-recursive lock guarding both. Created during static
// initialisation (table all 0, key HistogramSettings()) and kept until exit.
// Read the key and the table under the read lock, rebuild under the write lock.
struct IntensityTable
{
    static constexpr int size = 65536;
    QList<quint16> table = QList<quint16>(size, 0);
    HistogramSettings key;
    QReadWriteLock lock;
};

IntensityTable &intensityTable();
