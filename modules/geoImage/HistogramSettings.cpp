/*
 * Compares, merges and converts display settings to and from text and binary streams, and owns the
 * process-wide intensity table. Both readers drop the range that the constructor creates before
 * they append what they read. The text form rounds numbers to six digits, while the stream passes
 * the doubles themselves. The table is handed out without locking, so its users take its lock
 * themselves.
 */
#include "modules/geoImage/HistogramSettings.h"

#include <QDataStream>
#include <QStringList>

#include <algorithm>

namespace {

QString number(double v)
{
    // QString::number ignores the user's locale, so a decimal comma cannot clash with the field
    // separator. Six digits do not restore every value: 1234567 becomes 1.23457e+06.
    return QString::number(v, 'g', 6);
}

// Created before main, as callers may rely on the table being there.
[[maybe_unused]] const IntensityTable &staticIntensityTable = intensityTable();

} // namespace

HistogramSettings::HistogramSettings(double min, double max, double gamma)
    : min(min)
    , max(max)
    , channelRanges{Range<double>{min, max}}
    , gamma(gamma)
{}

HistogramSettings HistogramSettings::forFullScale(double fullScale)
{
    constexpr double TopBit = 32768;
    // 4095 is kept as the upper bound, 32768 already selects 65535. NaN fails the comparison and
    // selects 65535 too.
    const bool narrow = fullScale > 0 && fullScale < TopBit;
    return HistogramSettings(0, narrow ? fullScale : 65535, 1);
}

bool HistogramSettings::operator==(const HistogramSettings &other) const
{
    // qFuzzyCompare is relative and hardly tolerates any difference next to 0, a common lower
    // bound; the offset avoids that.
    if (!qFuzzyCompare(min + 1, other.min + 1) || !qFuzzyCompare(max + 1, other.max + 1))
        return false;
    // Copies that still share one list count as equal without a look at the elements.
    if (!channelRanges.isSharedWith(other.channelRanges) && channelRanges != other.channelRanges)
        return false;
    return qFuzzyCompare(gamma, other.gamma);
}

QString HistogramSettings::toString() const
{
    QString text = number(min) + u',' + number(max) + u',' + number(gamma);
    for (const Range<double> &r : channelRanges)
        text += u';' + number(r.min) + u',' + number(r.max);
    return text;
}

HistogramSettings HistogramSettings::fromString(const QString &text)
{
    HistogramSettings settings;
    // A new object already holds the range 0 .. -1, which would otherwise stay in front of the
    // parsed ones. "0,65535,1;0,4095" thus yields exactly one range, 0 .. 4095.
    settings.channelRanges.clear();
    const QStringList parts = text.split(u';');
    for (const QString &part : parts) {
        const QStringList fields = part.split(u',');
        if (fields.size() == 3) {
            settings.min = fields[0].toDouble();
            settings.max = fields[1].toDouble();
            settings.gamma = fields[2].toDouble();
        } else if (fields.size() == 2) {
            settings.channelRanges.append({fields[0].toDouble(), fields[1].toDouble()});
        }
    }
    return settings;
}

HistogramSettings &HistogramSettings::unite(const HistogramSettings &other)
{
    min = std::min(min, other.min);
    max = std::max(max, other.max);
    // Ranges that exist only in other are not added.
    const qsizetype common = std::min(channelRanges.size(), other.channelRanges.size());
    for (qsizetype i = 0; i < common; ++i) {
        Range<double> &r = channelRanges[i];
        r.min = std::min(r.min, other.channelRanges[i].min);
        r.max = std::max(r.max, other.channelRanges[i].max);
    }
    return *this;
}

QDataStream &operator<<(QDataStream &out, const HistogramSettings &settings)
{
    out << settings.min << settings.max << quint32(settings.channelRanges.size());
    for (const Range<double> &r : settings.channelRanges)
        out << r;
    return out << settings.gamma;
}

QDataStream &operator>>(QDataStream &in, HistogramSettings &settings)
{
    // Reads into a local object, so a failed or truncated stream leaves the caller's settings
    // untouched.
    HistogramSettings read;
    read.channelRanges.clear();
    quint32 count = 0;
    in >> read.min >> read.max >> count;
    // The count comes from outside: the list grows only as ranges arrive.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        Range<double> r;
        in >> r;
        read.channelRanges.append(r);
    }
    in >> read.gamma;
    if (in.status() == QDataStream::Ok)
        settings = read;
    return in;
}

IntensityTable &intensityTable()
{
    // Constructed on first call, so code running during static initialisation can use it in
    // whatever order the files are initialised.
    static IntensityTable table;
    return table;
}
