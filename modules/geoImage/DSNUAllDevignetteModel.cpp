/*
 * Corrects dark offset, overall gain and radial light fall-off by applying a per-pixel map that is
 * built once and then cached. Both correction calls check the model and the frame size, fill in a
 * missing region, form a key, and find or build the map before applying it. The 16-bit path puts
 * the channel gains into the map and so into its key, while the 8-bit path passes its factors
 * along when applying. Keys hold a copy of the model, so changing a property leads to another map
 * and leaves cached ones valid.
 */
#include "modules/geoImage/DSNUAllDevignetteModel.h"

#include "modules/geoImage/RadialVignetting.h"
#include "modules/geoImage/RadiometricCorrectionMap.h"
#include "modules/geoImage/RadiometricCorrectionMap8.h"
#include "modules/geoImage/debayer/BayerPattern.h"

#include <QHash>
#include <QReadWriteLock>
#include <QtDebug>

#include <algorithm>
#include <array>

namespace {

// Each map of a 24-megapixel frame holds 96 MB of gains: a cache keyed by
// channel gains and sizes must not grow without bound.
constexpr qsizetype kCachedMaps = 4;

constexpr int kBayerGRBG = 1; // pattern code of working-image format 0
constexpr int kBayerBGGR = 3; // pattern code of working-image format 1

const char *const kCoefficientNames[3] = {"a", "b", "c"};

// Everything a 16-bit map depends on. Formats without channel gains, and unit
// gains, share one normalised key.
struct MapKey
{
    DSNUAllDevignetteModel model;
    QSize size;
    // -1 stands for a map without channel gains, which needs no Bayer pattern.
    int format = -1;
    std::array<double, 3> gains = {1, 1, 1};

    bool operator==(const MapKey &other) const
    {
        return model == other.model && size == other.size && format == other.format
            && qFuzzyCompare(gains[0], other.gains[0]) && qFuzzyCompare(gains[1], other.gains[1])
            && qFuzzyCompare(gains[2], other.gains[2]);
    }
};

size_t qHash(const MapKey &key, size_t seed = 0)
{
    return qHashMulti(seed, key.model, key.size.width(), key.size.height(), key.format, key.gains[0], key.gains[1],
                      key.gains[2]);
}

// An 8-bit map depends on the model and the size only; factors are applied
// with the map.
struct MapKey8
{
    DSNUAllDevignetteModel model;
    QSize size;

    bool operator==(const MapKey8 &other) const { return model == other.model && size == other.size; }
};

size_t qHash(const MapKey8 &key, size_t seed = 0)
{
    return qHashMulti(seed, key.model, key.size.width(), key.size.height());
}

// A process-wide cache of the most recent maps. Lookups share the lock; a miss
// builds under the exclusive lock (looking again first: another thread may
// have built the map meanwhile). Maps are handed out as shared copies and
// never change after insertion, so they are applied outside the lock.
template<typename Key, typename Map>
class MapCache
{
public:
    // Building under the exclusive lock means that threads wanting the same new map do not build
    // it twice, but every other look-up in this cache waits meanwhile. The build function must not
    // call find on the same cache, since the lock is not recursive.
    template<typename Build>
    Map find(const Key &key, Build build)
    {
        {
            QReadLocker reader(&m_lock);
            const auto found = m_maps.constFind(key);
            if (found != m_maps.constEnd())
                return found.value();
        }
        QWriteLocker writer(&m_lock);
        const auto found = m_maps.constFind(key);
        if (found != m_maps.constEnd())
            return found.value();
        // Drops the map that was inserted first, even if it was used a moment ago, as hits do not
        // change the order. Doing this before the build means the cache never holds more than four
        // maps.
        if (m_order.size() >= kCachedMaps)
            m_maps.remove(m_order.takeFirst());
        const Map map = build();
        m_maps.insert(key, map);
        m_order.append(key);
        return map;
    }

private:
    QReadWriteLock m_lock;
    QHash<Key, Map> m_maps;
    // Must list exactly the keys in m_maps, otherwise eviction would miss entries and the cache
    // could outgrow its limit.
    QList<Key> m_order; // oldest first
};

MapCache<MapKey, RadiometricCorrectionMap> &cache16()
{
    static MapCache<MapKey, RadiometricCorrectionMap> cache;
    return cache;
}

MapCache<MapKey8, RadiometricCorrectionMap8> &cache8()
{
    static MapCache<MapKey8, RadiometricCorrectionMap8> cache;
    return cache;
}

// Offsets are subtracted from unsigned samples: a negative one counts as 0.
quint16 darkOffset(const DSNUAllDevignetteModel &model)
{
    return quint16(std::clamp(model.dsnuOffset, 0, 65535));
}

// Run before the cache is consulted, so no map is built or stored for a model that cannot be
// applied. An inactive model or an empty size is a normal case and stays silent; only an unusable
// radius gives a warning.
bool coefficientsUsable(const DSNUAllDevignetteModel &model, QSize size)
{
    if (!model.isActive() || size.isEmpty())
        return false;
    if (!RadialVignetting(model.a, model.b, model.c, model.radiometricCenterNormalized, size).isUsable()) {
        qWarning("DSNUAllDevignetteModel: a %dx%d frame has no radius to devignette", size.width(), size.height());
        return false;
    }
    return true;
}

RadiometricCorrectionMap buildMap(const MapKey &key)
{
    const DSNUAllDevignetteModel &model = key.model;
    const RadialVignetting vignetting(model.a, model.b, model.c, model.radiometricCenterNormalized, key.size);
    // 0 means no pattern, and the channel gains are then left out of the map.
    const quint32 filters = key.format == 0 ? bayerFilters(kBayerGRBG) : key.format == 1 ? bayerFilters(kBayerBGGR) : 0;
    RadiometricCorrectionMap map;
    map.setInverseGains(darkOffset(model), key.size, [&](int row, int column) {
        const double inverse = vignetting.value(row, column) / model.dsnuFactor;
        // These are inverse gains, so dividing by the channel gain raises the result: fall-off
        // 0.8, factor 1 and channel gain 2 give 0.4, which is a gain of 2.5.
        return filters ? inverse / key.gains[bayerColor(filters, row, column)] : inverse;
    });
    return map;
}

RadiometricCorrectionMap8 buildMap8(const MapKey8 &key)
{
    const DSNUAllDevignetteModel &model = key.model;
    const RadialVignetting vignetting(model.a, model.b, model.c, model.radiometricCenterNormalized, key.size);
    RadiometricCorrectionMap8 map;
    // The offset is kept on the 16-bit scale and reduced to bytes here, rounding down: 512 becomes
    // 2 and 65535 becomes 255.
    map.setGains(uchar(darkOffset(model) / 256), key.size,
                 [&](int row, int column) { return float(model.dsnuFactor / vignetting.value(row, column)); });
    return map;
}

} // namespace

// The names written here are the ones setProperties reads, so both have to change together.
PropertyList DSNUAllDevignetteModel::properties() const
{
    PropertyList list;
    list.insert(QStringLiteral("DSNU offset"), dsnuOffset);
    list.insert(QStringLiteral("DSNU factor"), dsnuFactor);
    list.insert(QStringLiteral("RadiometricCenterNormalized"), radiometricCenterNormalized);
    list.insert(QStringLiteral("a"), a);
    list.insert(QStringLiteral("b"), b);
    list.insert(QStringLiteral("c"), c);
    return list;
}

// A missing offset, factor or centre returns to its default, but a coefficient found in neither
// form keeps its present value. The result is true in every case.
bool DSNUAllDevignetteModel::setProperties(const PropertyList &list)
{
    dsnuOffset = list.value(QStringLiteral("DSNU offset"), 0).toInt();
    dsnuFactor = list.value(QStringLiteral("DSNU factor"), 1.0).toDouble();
    radiometricCenterNormalized = list.value(QStringLiteral("RadiometricCenterNormalized"), QPointF()).toPointF();
    double *coefficients[3] = {&a, &b, &c};
    for (int k = 0; k < 3; ++k) {
        const QString name = QString::fromLatin1(kCoefficientNames[k]);
        if (list.contains(name)) {
            *coefficients[k] = list.value(name).toDouble();
            continue;
        }
        const QString g1 = QStringLiteral("G1 ") + name;
        const QString r = QStringLiteral("R ") + name;
        const QString bl = QStringLiteral("B ") + name;
        const QString g2 = QStringLiteral("G2 ") + name;
        // Accepts a list with one coefficient per Bayer channel and takes their mean: 0.1, 0.2,
        // 0.3 and 0.4 give 0.25. All four must be present; an incomplete set is ignored.
        if (list.contains(g1) && list.contains(r) && list.contains(bl) && list.contains(g2)) {
            *coefficients[k] = (list.value(g2).toDouble()
                                + (list.value(bl).toDouble() + (list.value(r).toDouble() + list.value(g1).toDouble())))
                * 0.25;
        }
    }
    return true;
}

// All three coefficients must have been set; a single Unset one switches the whole correction off,
// dark offset included.
bool DSNUAllDevignetteModel::isActive() const
{
    return a != Unset && b != Unset && c != Unset;
}

void DSNUAllDevignetteModel::correct(quint16 *samples, QSize mapSize, QRect region, double gainR, double gainG,
                                     double gainB, int format) const
{
    if (format == 3 || format == 4) {
        qWarning("DSNUAllDevignetteModel::correct(): one sample per pixel expected, format %d has more", format);
        return;
    }
    if (!coefficientsUsable(*this, mapSize))
        return;
    // Only a null region, with width and height both 0, stands for the whole frame; other empty
    // regions are passed on as they are.
    if (region.isNull())
        region = QRect(QPoint(0, 0), mapSize);

    MapKey key{*this, mapSize};
    const bool unitGains = qFuzzyCompare(gainR, 1.0) && qFuzzyCompare(gainG, 1.0) && qFuzzyCompare(gainB, 1.0);
    // Channel gains count only for the two Bayer formats. In all other cases the key keeps its
    // defaults, so those calls share one map and gains given with another format have no effect.
    if ((format == 0 || format == 1) && !unitGains) {
        key.format = format;
        key.gains = {gainR, gainG, gainB};
    }
    cache16().find(key, [&] { return buildMap(key); }).applyRegion(samples, region);
}

void DSNUAllDevignetteModel::correctImage(QImage &image, QSize mapSize, QRect region, double factorR, double factorG,
                                          double factorB) const
{
    // Has to come before the check, which rejects an empty size. The 16-bit call gets bare samples
    // and has no size to fall back on.
    if (mapSize.isEmpty())
        mapSize = image.size();
    if (!coefficientsUsable(*this, mapSize))
        return;
    if (region.isNull())
        region = QRect(QPoint(0, 0), mapSize);
    // The factors are not part of the key, so calls that differ only in them reuse the same map.
    const MapKey8 key{*this, mapSize};
    cache8().find(key, [&] { return buildMap8(key); }).applyRegion(image, region, factorR, factorG, factorB);
}

// Decides whether a cached map may be reused. A new field that affects the maps has to be compared
// here, or a map built for another value would be returned.
bool operator==(const DSNUAllDevignetteModel &x, const DSNUAllDevignetteModel &y)
{
    return x.dsnuOffset == y.dsnuOffset && qFuzzyCompare(x.dsnuFactor, y.dsnuFactor) && qFuzzyCompare(x.a, y.a)
        && qFuzzyCompare(x.b, y.b) && qFuzzyCompare(x.c, y.c)
        && x.radiometricCenterNormalized == y.radiometricCenterNormalized;
}

size_t qHash(const DSNUAllDevignetteModel &model, size_t seed)
{
    return qHashMulti(seed, model.dsnuOffset, model.dsnuFactor, model.radiometricCenterNormalized.x(),
                      model.radiometricCenterNormalized.y(), model.a, model.b, model.c);
}
