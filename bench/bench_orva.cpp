// Opening a 24-megapixel raw camera frame end to end: read the file, unpack
// the 12-bit samples and demosaic with DCB. Target: within 2 s. Run with
// OMP_NUM_THREADS=N for other core counts.
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/orva/OrvaImage.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// Must stay even: frame() packs pixels in pairs, so an odd width would write more bytes than its
// buffer holds.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// A packed 12-bit G R / B G frame with smooth content and sensor-like noise.
OrvaImage frame()
{
    // Two 12-bit samples share three bytes, so the frame takes 6000 * 4000 * 3 / 2 = 36,000,000
    // bytes. The loop writes every one of them, which is why the buffer can start uninitialized.
    QByteArray data(qsizetype(kWidth) * kHeight * 3 / 2, Qt::Uninitialized);
    std::mt19937 random(1);
    std::normal_distribution<double> noise(0, 30);
    uchar *out = reinterpret_cast<uchar *>(data.data());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; x += 2) {
            // Both samples are needed before packing, because the middle byte holds the low four
            // bits of each: 0xABC and 0x123 become AB 3C 12.
            uint v[2];
            for (int i = 0; i < 2; ++i) {
                // The checkerboard term adds 250 where x + y is odd, which are the red and blue
                // sites; the greens get nothing. Before noise the values run from 600 to 3250.
                const double s = 1800 + 1200 * std::sin((x + i) * 0.01) * std::cos(y * 0.013) + 250 * ((x + i + y) & 1)
                    + noise(random);
                v[i] = uint(std::clamp(s, 0.0, 4095.0));
            }
            *out++ = uchar(v[0] >> 4);
            *out++ = uchar((v[0] & 0x0F) | ((v[1] & 0x0F) << 4));
            *out++ = uchar(v[1] >> 4);
        }
    }
    OrvaMetaData m;
    m.cameraId = "BENCH";
    return OrvaImage(OrvaPixelBuffer(data, kWidth, kHeight, kWidth, OrvaPixelFormat::BayerGRBG12Packed), m,
                     PoseEvent());
}

struct Files
{
    // Deletes the directory and both files when destroyed, so it has to outlive the benchmarks
    // that open them.
    QTemporaryDir dir;
    QString plain;
    QString compressed;
    Files()
    {
        const OrvaImage raw = frame();
        raw.save(dir.path(), "plain.orva", false, true, -1);
        raw.save(dir.path(), "compressed.orva", true, true, 1);
        plain = dir.filePath("plain.orva");
        compressed = dir.filePath("compressed.orva");
    }
};

const Files &files()
{
    // Built on the first call and kept until the program exits: whichever benchmark runs first
    // writes the files, and later ones reuse them.
    static const Files f;
    return f;
}

// The raster back end: read, unpack, DCB, one matrix per band.
void openRaster(benchmark::State &state, const QString &file)
{
    for (auto _ : state) {
        // Constructed and destroyed within the iteration, so releasing the image is timed too.
        const HugeImage image(file, OpenModeFlag::Read);
        if (image.rasterBandCount() != 3)
            state.SkipWithError("raw file did not open as three bands");
        benchmark::DoNotOptimize(image.size());
    }
    // The count from iterations() comes first, which keeps the product in 64 bits. An open in 2 s
    // shows as 12 million items per second.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The working image: read, unpack, then DCB as the application does.
void openWorkingImage(benchmark::State &state, const QString &file)
{
    for (auto _ : state) {
        QuorImage image = QuorImage::load(file, nullptr);
        image.debayer(NamedEnum::DebayerDCB);
        if (image.format() != QuorImage::RGB)
            state.SkipWithError("raw file did not demosaic");
        benchmark::DoNotOptimize(image.data());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void readOnly(benchmark::State &state)
{
    const QString file = files().plain; // written before the clock runs
    for (auto _ : state) {
        const OrvaImage raw(file, nullptr);
        benchmark::DoNotOptimize(raw.data().constData());
    }
}

void unpackOnly(benchmark::State &state)
{
    // Loaded once outside the loop, so the file read stays out of the time.
    const OrvaImage raw(files().plain, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(QuorImage::fromOrvaImage(raw).data());
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void rasterPlain(benchmark::State &state)
{
    openRaster(state, files().plain);
}
// Opens the same pixels as rasterPlain, so the difference between the two comes from how the file
// was saved.
void rasterCompressed(benchmark::State &state)
{
    openRaster(state, files().compressed);
}
void workingPlain(benchmark::State &state)
{
    openWorkingImage(state, files().plain);
}
void workingCompressed(benchmark::State &state)
{
    openWorkingImage(state, files().compressed);
}

} // namespace

// Wall time decides here: the default CPU time is the main thread's and would leave out work done
// on OpenMP threads.
BENCHMARK(readOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(unpackOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rasterPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(rasterCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(workingPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(workingCompressed)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
