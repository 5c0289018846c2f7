#include "modules/geoImage/IntensityMapping.h"

#include <QReadWriteLock>
#include <QtDebug>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr int kTableSize = 65536;
// Samples per parallel work item; a multiple of 4 so that every item starts on
// a pixel of four-channel data.
constexpr int kChunk = 1 << 14;

struct Bounds
{
    double lo;
    double hi;
    double gamma;
};

// The first channel range maps every channel. Settings read from text may come
// without ranges; their overall range stands in then.
Bounds boundsOf(const HistogramSettings &settings)
{
    if (settings.channelRanges.isEmpty())
        return {settings.min, settings.max, settings.gamma};
    const Range<double> &range = settings.channelRanges.constFirst();
    return {range.min, range.max, settings.gamma};
}

bool sameBounds(const Bounds &a, const Bounds &b)
{
    return qFuzzyCompare(a.lo + 1, b.lo + 1) && qFuzzyCompare(a.hi + 1, b.hi + 1) && qFuzzyCompare(a.gamma, b.gamma);
}

bool isDegenerate(const Bounds &b)
{
    return qFuzzyCompare(b.lo + 1, b.hi + 1);
}

bool isIdentityMapping(const Bounds &b)
{
    return qFuzzyCompare(b.gamma, 1.0) && qFuzzyCompare(b.lo + 1, 1.0) && qFuzzyCompare(b.hi + 1, 65536.0);
}

// Clamping happens in floating point, before any conversion, so that huge
// values and NaN (a range narrower than a grey level, bad settings) are defined.
quint16 roundClamped16(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 65535)
        return 65535;
    return quint16(v + 0.5);
}

uchar truncClamped8(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 255)
        return 255;
    return uchar(v);
}

quint16 truncClamped16(double v)
{
    if (!(v > 0))
        return 0;
    if (v >= 65535)
        return 65535;
    return quint16(v);
}

// Every rebuild of a table gets a new generation number under the write lock.
// A reader compares it with the number its own rebuild got: this tells it that
// the table is the one for its settings even when settings never compare equal
// to themselves (NaN), and that nobody rebuilt it for other settings meanwhile.
quint64 g_generation16 = 0;

quint64 rebuild16(IntensityTable &table, const HistogramSettings &settings)
{
    QWriteLocker locker(&table.lock);
    if (table.key == settings)
        return g_generation16;
    table.key = settings;
    const Bounds b = boundsOf(settings);
    const double width = b.hi - b.lo;
    quint16 *entries = table.table.data();
    if (qFuzzyCompare(b.gamma, 1.0)) {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < kTableSize; ++i)
            entries[i] = roundClamped16((i - b.lo) * 65535.0 / width);
    } else {
#pragma omp parallel for schedule(static)
        for (int i = 0; i < kTableSize; ++i)
            entries[i] = i < b.lo ? 0 : roundClamped16(std::pow((i - b.lo) / width, b.gamma) * 65535.0);
    }
    return ++g_generation16;
}

// The 256-entry table of 8-bit pictures, created on first use.
struct IntensityTable8
{
    uchar table[256] = {};
    HistogramSettings key;
    QReadWriteLock lock;
    quint64 generation = 0;
};

IntensityTable8 &intensityTable8()
{
    static IntensityTable8 instance;
    return instance;
}

quint64 rebuild8(IntensityTable8 &table, const HistogramSettings &settings)
{
    QWriteLocker locker(&table.lock);
    if (table.key == settings)
        return table.generation;
    table.key = settings;
    const Bounds b = boundsOf(settings);
    if (isDegenerate(b)) {
        // The 8-bit image of the 16-bit mapping's constant hi.
        std::fill(std::begin(table.table), std::end(table.table), truncClamped16(b.hi) >> 8);
    } else {
        const double m = b.lo * 0.00390625;
        const double w = (b.hi - b.lo) * 0.00390625;
        const double f = 65535.0 / (b.hi - b.lo);
#pragma omp parallel for schedule(static)
        for (int i = 0; i < 256; ++i)
            table.table[i] = i < m ? 0 : truncClamped8(std::pow((i - m) / w, b.gamma) * w * f);
    }
    return ++table.generation;
}

// Takes the read lock on a table whose generation matches a rebuild for the
// settings; returns with the read lock held.
template<typename Table, typename Rebuild, typename Generation>
void lockCurrent(Table &table, QReadWriteLock &lock, const HistogramSettings &settings, Rebuild rebuild,
                 Generation generation)
{
    lock.lockForRead();
    if (table.key == settings)
        return;
    for (;;) {
        lock.unlock();
        const quint64 built = rebuild(table, settings);
        lock.lockForRead();
        if (generation() == built)
            return;
    }
}

bool hasByteSamples(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Indexed8:
    case QImage::Format_Grayscale8:
    case QImage::Format_Alpha8:
    case QImage::Format_RGB888:
    case QImage::Format_BGR888:
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
    case QImage::Format_RGBX8888:
    case QImage::Format_RGBA8888:
    case QImage::Format_RGBA8888_Premultiplied:
        return true;
    default:
        return false;
    }
}

} // namespace

IntensityMapper::IntensityMapper(const HistogramSettings &settings)
{
    const Bounds b = boundsOf(settings);
    if (isDegenerate(b)) {
        m_mode = Mode::Constant;
        m_constant = truncClamped16(b.hi);
        return;
    }
    if (isIdentityMapping(b)) {
        m_mode = Mode::Copy;
        return;
    }
    m_mode = Mode::Table;
    IntensityTable &table = intensityTable();
    lockCurrent(table, table.lock, settings, rebuild16, [] { return g_generation16; });
    m_lock = &table.lock;
    m_table = table.table.constData();
}

IntensityMapper::~IntensityMapper()
{
    if (m_lock)
        m_lock->unlock();
}

void IntensityMapper::map(const quint16 *source, quint16 *target, qsizetype count, bool keepFourthChannel) const
{
    if (count <= 0)
        return;
    switch (m_mode) {
    case Mode::Copy:
        if (source != target)
            std::memmove(target, source, size_t(count) * sizeof(quint16));
        return;
    case Mode::Constant:
        if (keepFourthChannel) {
            for (qsizetype i = 0; i < count; ++i)
                target[i] = (i & 3) == 3 ? source[i] : m_constant;
        } else {
            std::fill_n(target, count, m_constant);
        }
        return;
    case Mode::Table:
        if (keepFourthChannel) {
            for (qsizetype i = 0; i < count; ++i)
                target[i] = (i & 3) == 3 ? source[i] : m_table[source[i]];
        } else {
            for (qsizetype i = 0; i < count; ++i)
                target[i] = m_table[source[i]];
        }
        return;
    }
}

void applyIntensityTable(const quint16 *source, quint16 *target, int count, const HistogramSettings &settings,
                         int keepFourthChannel)
{
    if (count <= 0 || !source || !target)
        return;
    const IntensityMapper mapper(settings);
    if (mapper.isIdentity()) {
        mapper.map(source, target, count);
        return;
    }
    const bool keep = keepFourthChannel == 1;
    const int chunks = (count + kChunk - 1) / kChunk;
#pragma omp parallel for schedule(static) if (chunks > 1)
    for (int c = 0; c < chunks; ++c) {
        const int begin = c * kChunk;
        mapper.map(source + begin, target + begin, std::min(kChunk, count - begin), keep);
    }
}

void updateIntensityTable(IntensityTable &table, const HistogramSettings &settings)
{
    rebuild16(table, settings);
}

QImage applyIntensityTable8(const QImage &image, const HistogramSettings &settings)
{
    if (image.isNull())
        return QImage();
    if (!hasByteSamples(image.format())) {
        qWarning("applyIntensityTable8: the picture has no 8-bit samples");
        return QImage();
    }
    QImage result(image.size(), image.format());
    if (result.isNull())
        return QImage();
    if (image.format() == QImage::Format_Indexed8)
        result.setColorTable(image.colorTable());

    IntensityTable8 &table = intensityTable8();
    lockCurrent(table, table.lock, settings, rebuild8, [&table] { return table.generation; });
    const uchar *lut = table.table;
    const qsizetype bytes = image.sizeInBytes();
    const uchar *source = image.constBits();
    uchar *target = result.bits();
#pragma omp parallel for schedule(static) if (bytes > kChunk)
    for (qsizetype i = 0; i < bytes; ++i)
        target[i] = lut[source[i]];
    table.lock.unlock();
    return result;
}

bool mapsAlike(const HistogramSettings &a, const HistogramSettings &b)
{
    return sameBounds(boundsOf(a), boundsOf(b));
}
