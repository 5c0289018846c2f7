/*
 * Builds per-pixel gain and dark tables and applies them to 16-bit samples. The setters check
 * their input with canBuild, fill the gain list of the current mode through build, and store the
 * dark offset afterwards. apply hands the full frame to applyRegion, which checks that the lists
 * fit the map and then passes stretches of samples to the KernelBlocks routines on several
 * threads. All state sits in one implicitly shared body, so a setter on one copy leaves the others
 * alone.
 */
#include "modules/geoImage/RadiometricCorrectionMap.h"

#include "modules/geoImage/KernelBlocks.h"
#include "modules/geoImage/RadialVignetting.h"
#include "modules/geoImage/SampleRounding.h"

#include <QtDebug>

#include <algorithm>

class RadiometricCorrectionMapData : public QSharedData
{
public:
    // Row-major, one entry per map pixel; used in FloatGains mode.
    QList<float> gains;
    // Same layout for FixedPointGains mode, with 8192 standing for 1.0.
    QList<quint16> fixedGains;
    // Holds no entry, one common value, or exactly one per map pixel; darkLayout refuses other
    // lengths.
    QList<quint16> dark;
    QSize size;
    int mode = RadiometricCorrectionMap::FloatGains;
};

namespace {

// Maps with fewer rows are filled by the calling thread alone.
constexpr int kParallelRows = 64;

qsizetype pixelCount(QSize size)
{
    // Widened before multiplying, since 50000 x 50000 pixels no longer fit an int.
    return qsizetype(size.width()) * size.height();
}

// What a builder may do: a non-empty size, a supported mode and inputs that
// cover the map. The warning names the builder.
bool canBuild(QSize size, int mode, std::initializer_list<qsizetype> inputSizes, const char *builder)
{
    if (size.isEmpty())
        return false;
    if (mode != RadiometricCorrectionMap::FloatGains && mode != RadiometricCorrectionMap::FixedPointGains) {
        qWarning("RadiometricCorrectionMap::%s(): mode %d has no gains", builder, mode);
        return false;
    }
    for (qsizetype given : inputSizes) {
        // Longer inputs are accepted; the entries past the map are ignored.
        if (given < pixelCount(size)) {
            qWarning("RadiometricCorrectionMap::%s(): %lld values for %lld pixels", builder, qlonglong(given),
                     qlonglong(pixelCount(size)));
            return false;
        }
    }
    return true;
}

QList<quint16> darkOfValue(quint16 dark)
{
    return dark == 0 ? QList<quint16>() : QList<quint16>{dark};
}

float floatInverse(double inverse)
{
    return float(1.0 / inverse);
}

quint16 fixedInverse(double inverse)
{
    // An inverse of 0.5 gives 8192 / 0.5 = 16384, which is a gain of 2.0.
    return SampleRounding::roundTo16(8192.0 / inverse);
}

float floatFlat(quint16 flat, quint16 level)
{
    return float(level) / float(std::max<int>(flat, 1));
}

quint16 fixedFlat(quint16 flat, quint16 level)
{
    // The product can't overflow: 65535 * 8192 is below 2^32. Level 1000 over flat 500 gives
    // 16384, a gain of 2.0; over flat 100 it gives 81920, capped to 65535. A flat value of 0
    // counts as 1.
    return quint16(std::min<quint32>(0xFFFF, quint32(level) * 8192u / quint32(std::max<int>(flat, 1))));
}

// The dark offset a correction of n samples may use: none, common (step 0) or
// one per map pixel (step 1); false for a list of any other length.
bool darkLayout(const QList<quint16> &dark, qsizetype mapPixels, const quint16 **first, int *step)
{
    *first = dark.isEmpty() ? nullptr : dark.constData();
    *step = 0;
    // With step 0 the kernel stays on the single value, or has a null pointer when there is no
    // offset.
    if (dark.size() <= 1)
        return true;
    *step = 1;
    return dark.size() == mapPixels;
}

} // namespace

RadiometricCorrectionMap::RadiometricCorrectionMap(int mode)
    : d(new RadiometricCorrectionMapData)
{
    d->mode = mode;
}

// Defaulted here and not in the header because QSharedDataPointer needs the complete data class to
// copy or destroy it.
RadiometricCorrectionMap::RadiometricCorrectionMap(const RadiometricCorrectionMap &other) = default;
RadiometricCorrectionMap &RadiometricCorrectionMap::operator=(const RadiometricCorrectionMap &other) = default;
RadiometricCorrectionMap::~RadiometricCorrectionMap() = default;

int RadiometricCorrectionMap::mode() const
{
    return d->mode;
}

void RadiometricCorrectionMap::setMode(int mode)
{
    // Any number is accepted here; an unsupported mode is refused later by canBuild and
    // applyRegion.
    d->mode = mode;
}

QSize RadiometricCorrectionMap::size() const
{
    return d->size;
}

void RadiometricCorrectionMap::clear()
{
    // Non-const access through d detaches first, so copies of this map keep their lists.
    d->gains.clear();
    d->fixedGains.clear();
    d->dark.clear();
    d->size = QSize();
}

QList<float> RadiometricCorrectionMap::gains() const
{
    return d->gains;
}

QList<quint16> RadiometricCorrectionMap::fixedGains() const
{
    return d->fixedGains;
}

QList<quint16> RadiometricCorrectionMap::dark() const
{
    return d->dark;
}

// Expects arguments already passed by canBuild. Each rule gets the row-major index, row and column
// and returns one gain; it runs on several threads at once, so it must not change shared state.
// Only the current mode's list is written, and the dark offset is left to the caller.
template<typename FloatRule, typename FixedRule>
void RadiometricCorrectionMap::build(QSize size, FloatRule floatRule, FixedRule fixedRule)
{
    d->size = size;
    const int width = size.width();
    const int height = size.height();
    const auto fill = [&](auto &list, auto rule) {
        list.resize(pixelCount(size));
        // Taken before the loop because data() may detach the list. The threads then write
        // separate rows through the plain pointer.
        auto *out = list.data();
#pragma omp parallel for schedule(static) if (height >= kParallelRows)
        for (int row = 0; row < height; ++row) {
            const qsizetype offset = qsizetype(row) * width;
            for (int column = 0; column < width; ++column)
                out[offset + column] = rule(offset + column, row, column);
        }
    };
    if (d->mode == FixedPointGains)
        fill(d->fixedGains, fixedRule);
    else
        fill(d->gains, floatRule);
}

void RadiometricCorrectionMap::setFlatField(quint16 dark, const QList<quint16> &flat, QSize size, quint16 level)
{
    if (!canBuild(size, d->mode, {flat.size()}, "setFlatField"))
        return;
    const quint16 *f = flat.constData();
    build(
        size, [=](qsizetype i, int, int) { return floatFlat(f[i], level); },
        [=](qsizetype i, int, int) { return fixedFlat(f[i], level); });
    // Replaces an offset left by an earlier builder; a dark value of 0 empties the list.
    d->dark = darkOfValue(dark);
}

void RadiometricCorrectionMap::setFlatField(const QList<quint16> &flat, QSize size, quint16 level)
{
    setFlatField(0, flat, size, level);
}

void RadiometricCorrectionMap::setInverseGains(quint16 dark, QSize size,
                                               const std::function<double(int row, int column)> &inverseGain)
{
    if (!canBuild(size, d->mode, {}, "setInverseGains"))
        return;
    build(
        size, [&](qsizetype, int row, int column) { return floatInverse(inverseGain(row, column)); },
        [&](qsizetype, int row, int column) { return fixedInverse(inverseGain(row, column)); });
    d->dark = darkOfValue(dark);
}

void RadiometricCorrectionMap::setInverseGains(quint16 dark, const QList<double> &inverseGains, QSize size)
{
    // The length has to be checked here, since the function overload called below sees only a
    // callable and can't know how many values lie behind it.
    if (!canBuild(size, d->mode, {inverseGains.size()}, "setInverseGains"))
        return;
    const double *inverse = inverseGains.constData();
    const qsizetype width = size.width();
    setInverseGains(dark, size, [=](int row, int column) { return inverse[row * width + column]; });
}

void RadiometricCorrectionMap::setInverseGains(const QList<double> &inverseGains, QSize size)
{
    setInverseGains(0, inverseGains, size);
}

void RadiometricCorrectionMap::setBayerInverseGains(quint16 dark, const std::array<double, 4> &inverseGains, QSize size)
{
    // Row parity first, as every Bayer position of the library.
    setInverseGains(dark, size, [&](int row, int column) { return inverseGains[2 * (row % 2) + column % 2]; });
}

void RadiometricCorrectionMap::setDarkFrameFlatField(const QList<quint16> &dark, const QList<quint16> &flat, QSize size,
                                                     quint16 level)
{
    // Checks both lists before anything changes. The setter called next checks only the flat
    // field, so a short dark frame would otherwise be noticed after the gains were replaced.
    if (!canBuild(size, d->mode, {dark.size(), flat.size()}, "setDarkFrameFlatField"))
        return;
    setFlatField(0, flat, size, level);
    // Must follow setFlatField, which empties the dark list when given 0. first() trims a longer
    // frame to the exact length darkLayout demands.
    d->dark = dark.first(pixelCount(size));
}

void RadiometricCorrectionMap::setDarkFrameInverseGains(const QList<quint16> &dark, const QList<double> &inverseGains,
                                                        QSize size)
{
    if (!canBuild(size, d->mode, {dark.size(), inverseGains.size()}, "setDarkFrameInverseGains"))
        return;
    setInverseGains(0, inverseGains, size);
    // Stored after the gains for the same reason as in setDarkFrameFlatField.
    d->dark = dark.first(pixelCount(size));
}

void RadiometricCorrectionMap::setDarkFrameFlatFieldWeighted(const QList<quint16> &dark, const QList<quint16> &flat,
                                                             const QList<quint16> &weights, QSize size, int scale,
                                                             quint16 level)
{
    if (!canBuild(size, d->mode, {dark.size(), flat.size(), weights.size()}, "setDarkFrameFlatFieldWeighted"))
        return;
    if (scale < 1) {
        qWarning("RadiometricCorrectionMap::setDarkFrameFlatFieldWeighted(): scale %d below 1", scale);
        return;
    }
    const quint16 *f = flat.constData();
    const quint16 *w = weights.constData();
    build(
        size,
        [=](qsizetype i, int, int) {
            // Level 1000, weight 500, scale 1000 and flat 500 give 1000 / 1.5 / 500, about 1.333.
            return float(level) / (float(w[i]) / float(scale) + 1.0f) / float(std::max<int>(f[i], 1));
        },
        [=](qsizetype i, int, int) {
            // Stays below 2^60 even for the largest int scale and level. With the same numbers as
            // above, 8192000000 / 750000 truncates to 10922, again about 1.333.
            const qint64 numerator = qint64(scale) * level * 8192;
            const qint64 denominator = (qint64(scale) + w[i]) * std::max<int>(f[i], 1);
            return quint16(std::min<qint64>(0xFFFF, numerator / denominator));
        });
    d->dark = dark.first(pixelCount(size));
}

void RadiometricCorrectionMap::setBayerPositionDevignetting(quint16 dark, double a, double b, double c,
                                                            QPointF centreNormalized, QSize size, double factor,
                                                            int position)
{
    // The size is not checked here; setInverseGains does that before it calls the lambda.
    const RadialVignetting model(a, b, c, centreNormalized, size);
    setInverseGains(dark, size, [&](int row, int column) {
        const int p = 2 * (row % 2) + column % 2;
        // Pixels of other positions get exactly 1.0, without the division by factor. Row 5, column
        // 2 has p = 2 * 1 + 0 = 2, so it is corrected for position 2 or 4.
        return position == 4 || p == position ? model.value(row, column) / factor : 1.0;
    });
}

bool RadiometricCorrectionMap::apply(quint16 *samples, QSize size) const
{
    if (size.isEmpty() || size != d->size)
        return false;
    return applyRegion(samples, QRect(QPoint(0, 0), size));
}

// The samples hold only the region, while gains and dark values are indexed by map position. All
// checks come before the first write, so a false return leaves the samples unchanged.
bool RadiometricCorrectionMap::applyRegion(quint16 *samples, const QRect &region) const
{
    if (region.isEmpty() || !QRect(QPoint(0, 0), d->size).contains(region))
        return false;
    const qsizetype mapPixels = pixelCount(d->size);
    const quint16 *dark = nullptr;
    int darkStep = 0;
    if (!darkLayout(d->dark, mapPixels, &dark, &darkStep))
        return false;
    const bool fixed = d->mode == FixedPointGains;
    if (d->mode != FloatGains && !fixed)
        return false;
    // Catches a mode switched without a rebuild when the new mode's list has no entry for each
    // pixel.
    if ((fixed ? d->fixedGains.size() : d->gains.size()) != mapPixels)
        return false;

    const qsizetype mapWidth = d->size.width();
    const int width = region.width();
    const int height = region.height();
    const quint16 *fixedGains = d->fixedGains.constData();
    const float *gains = d->gains.constData();
    // A region as wide as the map is one run of samples: the vector blocks
    // then never stop at a row end.
    const bool oneRun = width == mapWidth;
    const int runs = oneRun ? 1 : height;
    const qsizetype runLength = oneRun ? qsizetype(width) * height : width;
    // Runs of whole maps are split into parts for the threads.
    const qsizetype part = oneRun ? std::max<qsizetype>(8, (runLength / 64 + 7) / 8 * 8) : runLength;
    const qsizetype partsPerRun = (runLength + part - 1) / part;
    const qsizetype jobs = runs * partsPerRun;

#pragma omp parallel for schedule(static) if (qsizetype(width) * height >= 65536)
    // Jobs cover separate stretches of samples, so threads never write the same one.
    for (qsizetype job = 0; job < jobs; ++job) {
        const qsizetype run = job / partsPerRun;
        const qsizetype begin = (job % partsPerRun) * part;
        const qsizetype count = std::min(part, runLength - begin);
        quint16 *out = samples + run * width + begin;
        // In a map 100 wide, a region at x 10, y 5 starts its run 2 at entry (5 + 2) * 100 + 10 =
        // 710. A full-width region has x 0 and a single run, so begin alone moves through the
        // rows.
        const qsizetype entry = (region.y() + run) * mapWidth + region.x() + begin;
        // Only a per-pixel dark frame moves along with the entry; a common value keeps its
        // address, and null stays null.
        const quint16 *runDark = dark && darkStep ? dark + entry : dark;
        if (fixed) {
            KernelBlocks::correctFixedPoint(out, fixedGains + entry, runDark, darkStep, count, KernelPath::Vector);
        } else {
            KernelBlocks::correctFloat(out, gains + entry, runDark, darkStep, count, KernelPath::Vector);
        }
    }
    return true;
}
