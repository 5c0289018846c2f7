/*
 * Turns single-channel samples into red, green and blue 16-bit samples by table look-up. Each
 * entry point rejects unusable arguments first, because resolving the strides divides by the
 * width, then gets its colour table once and fills the rows in parallel. The threads share the
 * table and the layout for reading only. The two 16-bit kernels differ only in the samples per
 * source pixel and in how the destination step is set.
 */
#include "modules/geoImage/ColorMapApply.h"

#include "modules/geoImage/ColorMaps.h"

#include <QRgb>

#include <cstddef>
#include <vector>

namespace {

struct Layout
{
    ptrdiff_t sourceStep;
    ptrdiff_t targetStep;
    int pixelStep; // destination samples per pixel
};

Layout layoutOf(int width, int sourceStep, int targetStep, int defaultSourceBytes, int defaultTargetBytes)
{
    Layout l;
    // Widening the width before the multiplication keeps the row size of very wide images from
    // overflowing int.
    l.sourceStep = sourceStep > 0 ? sourceStep : ptrdiff_t(width) * defaultSourceBytes;
    l.targetStep = targetStep > 0 ? targetStep : ptrdiff_t(width) * defaultTargetBytes;
    // Both divisions round down, so row padding is mostly absorbed: width 100 with stride 604
    // gives 604 / 100 / 2 = 3, and stride 800 gives 4. The width must not be 0.
    l.pixelStep = l.targetStep / width / 2 >= 4 ? 4 : 3;
    return l;
}

// Runs row(y) for every row in OpenMP threads.
template<typename Row>
void forEachRow(int height, Row row)
{
#pragma omp parallel for schedule(static)
    for (int y = 0; y < height; ++y)
        row(y);
}

// Sample s of a 16-bit source pixel whose index sample is the first of
// sourceSamples; the colour goes into the first three destination samples.
void map16(const quint16 *source, quint16 *target, int colorMap, int width, int height, const Layout &l,
           int sourceSamples)
{
    const std::vector<quint16> table = colorMap16(colorMap);
    const int components = colorMap16Components(colorMap);
    forEachRow(height, [&](int y) {
        const quint16 *in =
            reinterpret_cast<const quint16 *>(reinterpret_cast<const uchar *>(source) + y * l.sourceStep);
        quint16 *out = reinterpret_cast<quint16 *>(reinterpret_cast<uchar *>(target) + y * l.targetStep);
        for (int x = 0; x < width; ++x) {
            // A 16-bit sample is at most 65535, so it always falls inside the 65536 entries. With
            // four components, sample 1000 starts at value 4000.
            const quint16 *entry = table.data() + size_t(in[size_t(x) * sourceSamples]) * components;
            quint16 *pixel = out + size_t(x) * l.pixelStep;
            pixel[0] = entry[0];
            pixel[1] = entry[1];
            pixel[2] = entry[2];
        }
    });
}

bool usable(const void *source, const void *target, int width, int height)
{
    return source && target && width > 0 && height > 0;
}

} // namespace

void applyColorMap16(const quint16 *source, quint16 *target, int colorMap, int width, int height, int sourceStep,
                     int targetStep)
{
    if (!usable(source, target, width, height))
        return;
    map16(source, target, colorMap, width, height, layoutOf(width, sourceStep, targetStep, 2, 6), 1);
}

void applyColorMap16x4(const quint16 *source, quint16 *target, int colorMap, int width, int height, int sourceStep,
                       int targetStep)
{
    if (!usable(source, target, width, height))
        return;
    Layout l = layoutOf(width, sourceStep, targetStep, 8, 8);
    // Destination pixels have four samples here, whatever step the stride led to.
    l.pixelStep = 4;
    map16(source, target, colorMap, width, height, l, 4);
}

void applyColorMap8(const uchar *source, quint16 *target, int colorMap, int width, int height, int sourceStep,
                    int targetStep)
{
    if (!usable(source, target, width, height))
        return;
    const Layout l = layoutOf(width, sourceStep, targetStep, 1, 6);
    // Asking for 256 entries gives exactly that many for every kind of map, so any byte is a valid
    // index.
    const std::vector<QRgb> table = colorMapRgb(colorMap, 256);
    forEachRow(height, [&](int y) {
        const uchar *in = source + y * l.sourceStep;
        quint16 *out = reinterpret_cast<quint16 *>(reinterpret_cast<uchar *>(target) + y * l.targetStep);
        for (int x = 0; x < width; ++x) {
            const QRgb c = table[in[x]];
            quint16 *pixel = out + size_t(x) * l.pixelStep;
            pixel[0] = quint16(qRed(c));
            pixel[1] = quint16(qGreen(c));
            pixel[2] = quint16(qBlue(c));
        }
    });
}
