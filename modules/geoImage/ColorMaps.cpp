/*
 * Builds the colour tables from four sources: colour stops that are interpolated, palettes laid
 * out as flat bands, plain ramps, and a generated colour set shuffled with a fixed seed. Both
 * table getters first reduce the map number to a canonical one. Ramps and pseudo-random tables
 * then come from slots filled once, while stops and palettes go through a cache guarded by a
 * mutex. The choice between these routes compares map numbers as ranges, so it depends on the
 * order of the enumeration.
 */
#include "modules/geoImage/ColorMaps.h"

#include "framework/core/NamedEnum.h"

#include <QColor>

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <mutex>
#include <random>
#include <utility>

namespace {

using CM = NamedEnum::ColorMap;

// One colour stop with components from 0 to 1, the range the conversions to 8 and 16 bits expect.
struct Rgbf
{
    float r, g, b;
};

using Stops = std::vector<Rgbf>;

// The published Turbo colour map, 256 entries.
const float turboStops[256][3] = {
#include "modules/geoImage/TurboStops.inc"
};

const Rgbf parulaStops[9] = {
    {0.2078f, 0.1647f, 0.5294f}, {0.0118f, 0.3882f, 0.8824f}, {0.0784f, 0.5216f, 0.8314f},
    {0.0235f, 0.6549f, 0.7765f}, {0.2196f, 0.7255f, 0.6196f}, {0.5725f, 0.749f, 0.451f},
    {0.851f, 0.7294f, 0.3373f},  {0.9882f, 0.8078f, 0.1804f}, {0.9765f, 0.9843f, 0.0549f},
};

// Up to eight colours 0xRRGGBB; a 0 ends a palette early (so black cannot be
// a palette colour).
const std::map<int, std::array<quint32, 8>> palettes = {
    {CM::WesBottleRocket1, {0xA42820, 0x5F5647, 0x9B110E, 0x3F5151, 0x4E2A1E, 0x550307, 0x0C1707}},
    {CM::WesBottleRocket2, {0xFAD510, 0xCB2314, 0x273046, 0x354823, 0x1E1E1E}},
    {CM::WesRushmore1, {0xE1BD6D, 0xEABE94, 0x0B775E, 0x35274A, 0xF2300F}},
    {CM::WesRushmore, {0xE1BD6D, 0xEABE94, 0x0B775E, 0x35274A, 0xF2300F}},
    {CM::WesRoyal1, {0x899DA4, 0xC93312, 0xFAEFD1, 0xDC863B}},
    {CM::WesRoyal2, {0x9A8822, 0xF5CDB4, 0xF8AFA8, 0xFDDDA0, 0x74A089}},
    {CM::WesZissou1, {0x3B9AB2, 0x78B7C5, 0xEBCC2A, 0xE1AF00, 0xF21A00}},
    {CM::WesDarjeeling1, {0xFF0000, 0x00A08A, 0xF2AD00, 0xF98400, 0x5BBCD6}},
    {CM::WesDarjeeling2, {0xECCBAE, 0x046C9A, 0xD69C4E, 0xABDDDE}},
    {CM::WesChevalier1, {0x446455, 0xFDD262, 0xD3DDDC, 0xC7B19C}},
    {CM::WesFantasticFox1, {0xDD8D29, 0xE2D200, 0x46ACC8, 0xE58601, 0xB40F20}},
    {CM::WesMoonrise1, {0xF3DF6C, 0xCEAB07, 0xD5D5D3, 0x24281A}},
    {CM::WesMoonrise2, {0x798E87, 0xC27D38, 0xCCC591, 0x29211F}},
    {CM::WesMoonrise3, {0x85D4E3, 0xF4B5BD, 0x9C964A, 0xCDC08C, 0xFAD77B}},
    {CM::WesCavalcanti1, {0xD8B70A, 0x02401B, 0xA2A475, 0x81A88D, 0x972D15}},
    {CM::WesGrandBudapest1, {0xF1BB7B, 0xFD6467, 0x5B1A18, 0xD67236}},
    {CM::WesGrandBudapest2, {0xE6A0C4, 0xC6CDF7, 0xD8A499, 0x7294D4}},
    {CM::WesIsleofDogs1, {0x9986A5, 0x79402E, 0xCCBA72, 0x0F0D0E, 0xD9D0D3, 0x8D8680}},
    {CM::WesIsleofDogs2, {0xEAD3BF, 0xAA9486, 0xB6854D, 0x39312F, 0x1C1718}},
};

double clamp01(double v)
{
    return std::clamp(v, 0.0, 1.0);
}

// Three ramps that follow one another: the first rises over x = 0 to 3/8, the second over 3/8 to
// 3/4, the third over 3/4 to 1. Bone gives them to blue, green, red and Pink to red, green, blue.
std::array<double, 3> boneHelper(double x)
{
    return {clamp01(8 * x / 3), clamp01(8 * x / 3 - 1), clamp01(4 * x - 3)};
}

// Samples the formula at n evenly spaced points with both ends included, so n = 11 gives x = 0,
// 0.1, ... 1. n must be at least 2, since the spacing divides by n - 1.
template<typename F>
Stops stopsFrom(int n, F formula)
{
    Stops stops(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k) {
        const double x = double(k) / (n - 1);
        const std::array<double, 3> c = formula(x);
        stops[size_t(k)] = {float(c[0]), float(c[1]), float(c[2])};
    }
    return stops;
}

// Empty for maps without stops.
Stops stopsOf(int map)
{
    // The builders that use the result divide by the number of stops, so an empty result must not
    // reach them.
    switch (map) {
    case CM::Autumn:
        return stopsFrom(64, [](double x) { return std::array<double, 3>{1, x, 0}; });
    case CM::Jet: {
        // A flat-topped hump: 1 while |u| is at most 0.5, falling to 0 at 1.5. The channels use it
        // shifted, so x = 0.5 gives red 0.5, green 1, blue 0.5, and x = 0 gives only blue 0.5.
        const auto j = [](double u) { return clamp01(1.5 - std::abs(u)); };
        return stopsFrom(256, [&](double x) {
            return std::array<double, 3>{j(4 * x - 3), j(4 * x - 2), j(4 * x - 1)};
        });
    }
    case CM::Rainbow:
    case CM::Turbo: {
        Stops stops(256);
        for (int k = 0; k < 256; ++k)
            stops[size_t(k)] = {turboStops[k][0], turboStops[k][1], turboStops[k][2]};
        return stops;
    }
    case CM::Bone:
        return stopsFrom(64, [](double x) {
            const auto h = boneHelper(x);
            return std::array<double, 3>{(7 * x + h[2]) / 8, (7 * x + h[1]) / 8, (7 * x + h[0]) / 8};
        });
    case CM::Winter:
        return stopsFrom(11, [](double x) { return std::array<double, 3>{0, x, 1 - x / 2}; });
    case CM::Rainbow2:
        return stopsFrom(64, [](double x) {
            // Red is full up to x = 0.4, gone from 0.6 to 0.8, then climbs again to 2/3 at the
            // end, which turns the blue end violet.
            const double r = x < 0.7 ? clamp01(3 - 5 * x) : clamp01((10 * x - 8) / 3);
            return std::array<double, 3>{r, clamp01(std::min(2.5 * x, 4 - 5 * x)), clamp01(5 * x - 3)};
        });
    case CM::Ocean:
        return stopsFrom(64, [](double x) {
            return std::array<double, 3>{clamp01(3 * x - 2), clamp01(1.5 * x - 0.5), x};
        });
    case CM::Summer:
        return stopsFrom(64, [](double x) { return std::array<double, 3>{x, 0.5 + x / 2, 0.4}; });
    case CM::Spring:
        return stopsFrom(64, [](double x) { return std::array<double, 3>{1, x, 1 - x}; });
    case CM::Cool:
        return stopsFrom(64, [](double x) { return std::array<double, 3>{x, 1 - x, 1}; });
    case CM::Hot:
        return stopsFrom(64, [](double x) {
            // The channels fill one after another: red is full at x = 0.4, green at 0.8 and blue
            // at 1, so the map runs from black through red and yellow to white.
            return std::array<double, 3>{clamp01(2.5 * x), clamp01(2.5 * x - 1), clamp01(5 * x - 4)};
        });
    case CM::Pink:
        return stopsFrom(64, [](double x) {
            const auto h = boneHelper(x);
            // Two parts x and one part ramp, divided by 3, stay within 0 to 1, so the root needs
            // no clamping.
            return std::array<double, 3>{std::sqrt((2 * x + h[0]) / 3), std::sqrt((2 * x + h[1]) / 3),
                                         std::sqrt((2 * x + h[2]) / 3)};
        });
    case CM::HSV:
        return stopsFrom(64, [](double x) {
            // One turn of the hue circle: red at x = 0, green at 1/3, blue at 2/3 and red again at
            // 1, so the lowest and highest values look the same.
            return std::array<double, 3>{clamp01(std::abs(6 * x - 3) - 1), clamp01(2 - std::abs(6 * x - 2)),
                                         clamp01(2 - std::abs(6 * x - 4))};
        });
    case CM::Parula:
        return Stops(std::begin(parulaStops), std::end(parulaStops));
    default:
        return {};
    }
}

// Returns the colours before the terminating 0, so WesRoyal1 gives four. A map without a palette
// gives an empty list, which the palette builders cannot take because they always read at least
// one colour.
std::vector<quint32> paletteOf(int map)
{
    const auto it = palettes.find(map);
    if (it == palettes.end())
        return {};
    std::vector<quint32> colours;
    for (quint32 c : it->second) {
        if (c == 0)
            break;
        colours.push_back(c);
    }
    return colours;
}

// Rounds 0..1 to the full 16-bit range: 1 becomes 65535 and 0.5 becomes 32768. The argument must
// already be in range, because the cast would wrap a larger value.
quint16 to16(float v)
{
    return quint16(std::lround(double(v) * 65535.0));
}

int toByte(float v)
{
    return int(std::lround(v * 255.0f));
}

QRgb opaque(float r, float g, float b)
{
    return qRgb(toByte(r), toByte(g), toByte(b));
}

// Spreads the stops over all 65536 samples and interpolates linearly between neighbours. Needs at
// least one stop and at most 65536, otherwise the step cannot be computed or becomes 0.
std::vector<quint16> stops16(const Stops &stops)
{
    const int n = int(stops.size());
    const int step = 65536 / n;
    std::vector<quint16> table(65536 * 3);
    for (int i = 0; i < 65536; ++i) {
        // The step is rounded down, so the index can run past the last stop: nine stops give step
        // 7281, and sample 65535 gives 65535 / 7281 = 9, which is held at 8.
        const int lo = std::min(i / step, n - 1);
        const int hi = std::min(lo + 1, n - 1);
        // With 64 stops the step is 1024, so sample 1536 lies halfway (t = 0.5) between stops 1
        // and 2. From sample 64512 on both neighbours are the last stop and the colour stays
        // constant.
        const float t = float(i % step) / float(step);
        const float u = 1 - t;
        const Rgbf &a = stops[size_t(lo)], &b = stops[size_t(hi)];
        table[size_t(i) * 3 + 0] = to16(t * b.r + u * a.r);
        table[size_t(i) * 3 + 1] = to16(t * b.g + u * a.g);
        table[size_t(i) * 3 + 2] = to16(t * b.b + u * a.b);
    }
    return table;
}

QRgb blend(const Rgbf &lo, const Rgbf &hi, double t)
{
    return opaque(float(t * hi.r + (1 - t) * lo.r), float(t * hi.g + (1 - t) * lo.g), float(t * hi.b + (1 - t) * lo.b));
}

// Resamples the stops to the wanted length in one of three ways: copied when the lengths match,
// sampled at entry centres when shrinking, and interpolated in whole steps when growing. Size 0
// takes the shrinking branch, whose loop then does nothing, and gives an empty table.
std::vector<QRgb> stopsRgb(const Stops &stops, int size)
{
    const int n = int(stops.size());
    std::vector<QRgb> table(static_cast<size_t>(std::max(size, 0)));
    if (size == n) {
        for (int k = 0; k < n; ++k)
            table[size_t(k)] = opaque(stops[size_t(k)].r, stops[size_t(k)].g, stops[size_t(k)].b);
    } else if (size < n) {
        for (int k = 0; k < size; ++k) {
            // Maps the centre of entry k to a position among the stops. Going from 256 stops to
            // 128 entries, entry 0 gets d = 0.5 * 2 - 0.5 = 0.5, an even mix of stops 0 and 1.
            const double d = (k + 0.5) * n / size - 0.5;
            const int lo = int(std::floor(d));
            const int hi = std::min(lo + 1, n - 1);
            table[size_t(k)] = blend(stops[size_t(std::max(lo, 0))], stops[size_t(hi)], d - lo);
        }
    } else {
        // Whole entries per stop, at least 1 because size exceeds n here. Nine stops in 256
        // entries give step 28, so entries from 224 on all hold the last stop, including 252 to
        // 255, whose index has to be held back.
        const int step = size / n;
        for (int k = 0; k < size; ++k) {
            const int lo = std::min(k / step, n - 1);
            const int hi = std::min(lo + 1, n - 1);
            table[size_t(k)] = blend(stops[size_t(lo)], stops[size_t(hi)], double(k % step) / step);
        }
    }
    return table;
}

// Gives each colour one flat band of nearly equal width, without blending. With five colours,
// sample 13107 still gives 65535 / 65536 = 0 and sample 13108 starts colour 1.
std::vector<quint16> palette16(const std::vector<quint32> &colours)
{
    const qint64 c = qint64(colours.size());
    std::vector<quint16> table(65536 * 3);
    for (qint64 i = 0; i < 65536; ++i) {
        const quint32 colour = colours[size_t(i * c / 65536)];
        // The byte becomes the high byte of the sample, so a full channel is 65280 here, while the
        // interpolated tables reach 65535.
        table[size_t(i) * 3 + 0] = quint16(((colour >> 16) & 0xFF) * 256);
        table[size_t(i) * 3 + 1] = quint16(((colour >> 8) & 0xFF) * 256);
        table[size_t(i) * 3 + 2] = quint16((colour & 0xFF) * 256);
    }
    return table;
}

std::vector<QRgb> paletteRgb(const std::vector<quint32> &colours, int size)
{
    // The same length rule as in colorMapRgb, whose cache key must agree with the length of the
    // table built here.
    const int n = size == 256 ? 256 : 1024;
    const int c = int(colours.size());
    std::vector<QRgb> table(static_cast<size_t>(n));
    for (int k = 0; k < n; ++k)
        table[size_t(k)] = 0xFF000000u | colours[size_t(k * c / n)];
    return table;
}

// 269 colours over ten brightness levels, more saturation steps and hues for
// the brighter ones; black first.
std::vector<QColor> pseudoRandomColours()
{
    std::vector<QColor> colours;
    for (int a = 0; a <= 2295; a += 255) {
        // Brightness runs 0, 28, 56, 85 and so on up to 255, and the number of saturation levels
        // grows with it from 1 to 7.
        const int v = a / 9;
        const int levels = int(std::lround(std::min(6.0, v * 6.0 / 255))) + 1;
        for (int k = 0; k < levels; ++k) {
            const int s = 255 * k / levels;
            // More saturated levels get more hues: at full brightness the last level has s = 218,
            // so 7 * 218 * 20 / 6 = 5086, and 5086 / 255 rounds to 20. Level 0 has no saturation
            // and gets a single grey.
            const int hues = int(std::lround(std::min(20.0, std::max(1.0, (levels * s * 20 / 6) / 255.0))));
            for (int h = 0; h < hues; ++h)
                colours.push_back(QColor::fromHsv(359 * h / hues, s, v, 255));
        }
    }
    return colours;
}

std::vector<QRgb> pseudoRandomRgb256()
{
    std::vector<QRgb> all;
    for (const QColor &c : pseudoRandomColours())
        all.push_back(c.rgb() | 0xFF000000u);
    // The fixed seed keeps the colours the same from run to run. Shuffling before the cut means
    // the 13 of 269 colours that are dropped come from anywhere in the set, not just from the
    // brightest level.
    std::shuffle(all.begin(), all.end(), std::mt19937(777));
    all.resize(256);
    return all;
}

std::vector<quint16> pseudoRandom16()
{
    const std::vector<QColor> colours = pseudoRandomColours();
    std::vector<quint16> values;
    values.reserve(65536 * 3);
    for (const QColor &c : colours) {
        values.push_back(quint16(c.red() * 256));
        values.push_back(quint16(c.green() * 256));
        values.push_back(quint16(c.blue() * 256));
    }
    // Shuffles the 807 single components, not whole colours, so an entry may combine channels of
    // different colours and the table does not match the 8-bit one.
    std::shuffle(values.begin(), values.end(), std::mt19937(777));
    // The first appended position, 807, reads 807 % 269 = 0, so from there on the first 269
    // shuffled values repeat.
    const size_t colourCount = colours.size();
    // As the method defines it: the repetition index runs over the colour
    // count, not over the shuffled value count.
    for (size_t p = values.size(); p < 65536 * 3; ++p)
        values.push_back(values[p % colourCount]);
    return values;
}

std::vector<quint16> ramp16(int map)
{
    // The alpha maps need a fourth component. This choice must agree with colorMap16Components,
    // which callers use to step through the table.
    const bool alpha = map == CM::AlphaBlack || map == CM::AlphaWhite;
    std::vector<quint16> table(size_t(65536) * (alpha ? 4 : 3));
    for (int i = 0; i < 65536; ++i) {
        quint16 *e = table.data() + size_t(i) * (alpha ? 4 : 3);
        switch (map) {
        case CM::MinIsWhite:
            e[0] = e[1] = e[2] = quint16(65535 - i);
            break;
        case CM::AlphaBlack:
            e[0] = e[1] = e[2] = 0;
            e[3] = quint16(i);
            break;
        case CM::AlphaWhite:
            // White in 16 bits, as every other table puts it; the byte value 255
            // would show as near-black beside a 16-bit alpha ramp.
            e[0] = e[1] = e[2] = 65535;
            e[3] = quint16(i);
            break;
        default:
            e[0] = e[1] = e[2] = quint16(i);
        }
    }
    return table;
}

std::vector<QRgb> ramp256(int map)
{
    std::vector<QRgb> table(256);
    for (int i = 0; i < 256; ++i) {
        switch (map) {
        case CM::MinIsWhite:
            table[size_t(i)] = qRgb(255 - i, 255 - i, 255 - i);
            break;
        case CM::AlphaBlack:
            table[size_t(i)] = qRgba(0, 0, 0, i);
            break;
        case CM::AlphaWhite:
            table[size_t(i)] = qRgba(255, 255, 255, i);
            break;
        default:
            table[size_t(i)] = qRgb(i, i, i);
        }
    }
    return table;
}

bool isRamp(int map)
{
    return map == CM::GrayScale || map == CM::MinIsWhite || map == CM::AlphaBlack || map == CM::AlphaWhite;
}

// Relies on the enumeration keeping all stop and palette maps between Autumn and WesIsleofDogs2. A
// map added inside that range needs stops or a palette, or its table would be built from an empty
// list.
bool hasStopsOrPalette(int map)
{
    return (map >= CM::Autumn && map <= CM::WesIsleofDogs2) || map == CM::Rainbow;
}

// Folds Rainbow into Turbo, so both share one cached table, and every unknown number into
// GrayScale, so arbitrary input cannot add cache entries of its own.
int canonicalMap(int map)
{
    if (map == CM::Rainbow)
        return CM::Turbo;
    if (!hasStopsOrPalette(map) && !isRamp(map) && map != CM::PseudoRandom)
        return CM::GrayScale;
    return map;
}

// The fixed tables, built once each.
template<typename T, typename Build>
const T &once(std::once_flag &flag, T &storage, Build build)
{
    // Concurrent first callers wait here until the table is complete. It is not written again
    // afterwards, so the returned reference can be read without a lock.
    std::call_once(flag, [&] { storage = build(); });
    return storage;
}

// Each map has its own slot, and flag and table must use the same index, otherwise one map would
// mark another's table as built.
const std::vector<quint16> &fixed16(int map)
{
    static std::once_flag flags[5];
    static std::vector<quint16> tables[5];
    switch (map) {
    case CM::MinIsWhite:
        return once(flags[1], tables[1], [] { return ramp16(CM::MinIsWhite); });
    case CM::AlphaBlack:
        return once(flags[2], tables[2], [] { return ramp16(CM::AlphaBlack); });
    case CM::AlphaWhite:
        return once(flags[3], tables[3], [] { return ramp16(CM::AlphaWhite); });
    case CM::PseudoRandom:
        return once(flags[4], tables[4], pseudoRandom16);
    default:
        return once(flags[0], tables[0], [] { return ramp16(CM::GrayScale); });
    }
}

const std::vector<QRgb> &fixedRgb(int map, int size)
{
    static std::once_flag flags[6];
    static std::vector<QRgb> tables[6];
    switch (map) {
    case CM::MinIsWhite:
        return once(flags[1], tables[1], [] { return ramp256(CM::MinIsWhite); });
    case CM::AlphaBlack:
        return once(flags[2], tables[2], [] { return ramp256(CM::AlphaBlack); });
    case CM::AlphaWhite:
        return once(flags[3], tables[3], [] { return ramp256(CM::AlphaWhite); });
    case CM::PseudoRandom:
        // The only fixed map with two lengths, hence two slots. The longer table repeats the 256
        // colours four times; for the ramps the size is ignored.
        if (size == 256)
            return once(flags[4], tables[4], pseudoRandomRgb256);
        return once(flags[5], tables[5], [] {
            const std::vector<QRgb> base = pseudoRandomRgb256();
            std::vector<QRgb> table(1024);
            for (int k = 0; k < 1024; ++k)
                table[size_t(k)] = base[size_t(k % 256)];
            return table;
        });
    default:
        return once(flags[0], tables[0], [] { return ramp256(CM::GrayScale); });
    }
}

} // namespace

// Can take the raw map number, because canonicalMap leaves the alpha maps alone and turns no other
// number into one of them.
int colorMap16Components(int map)
{
    return map == CM::AlphaBlack || map == CM::AlphaWhite ? 4 : 3;
}

std::vector<quint16> colorMap16(int map)
{
    map = canonicalMap(map);
    if (!hasStopsOrPalette(map))
        return fixed16(map);

    static std::mutex mutex;
    static std::map<int, std::vector<quint16>> cache;
    // Held while a missing table is built, so it is built only once, and until the returned copy
    // has been made.
    const std::lock_guard lock(mutex);
    auto it = cache.find(map);
    if (it == cache.end()) {
        const bool palette = map >= CM::WesBottleRocket1;
        it = cache.emplace(map, palette ? palette16(paletteOf(map)) : stops16(stopsOf(map))).first;
    }
    return it->second;
}

std::vector<QRgb> colorMapRgb(int map, int size)
{
    map = canonicalMap(map);
    if (!hasStopsOrPalette(map))
        return fixedRgb(map, size);

    // Palettes are recognised by their place in the enumeration, from WesBottleRocket1 to the end
    // of the accepted range.
    const bool palette = map >= CM::WesBottleRocket1;
    // Settling the length before the look-up lets palette requests for 100 and 1000 entries share
    // the one table of 1024. A negative size counts as 0.
    const int length = palette ? (size == 256 ? 256 : 1024) : std::max(size, 0);
    static std::mutex mutex;
    static std::map<std::pair<int, int>, std::vector<QRgb>> cache;
    const std::lock_guard lock(mutex);
    const std::pair key(map, length);
    auto it = cache.find(key);
    if (it == cache.end())
        it = cache.emplace(key, palette ? paletteRgb(paletteOf(map), length) : stopsRgb(stopsOf(map), length)).first;
    return it->second;
}
