// Demosaicing throughput on a 24-megapixel mosaic, 16-bit for the kernels of
// the working image and 8-bit for the display pictures (the mosaic picture of
// a 16-bit mosaic included). Run with OMP_NUM_THREADS=8 for the 8-thread
// figures; items per second are pixels per second.
#include "modules/geoImage/Debayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

// 6000 by 4000 gives the 24 million pixels of a frame. Every buffer size, row step and item count
// below derives from these two, so they can be changed here alone.
constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// The mosaic is built on the first call and shared by reference afterwards, so the benchmarks read
// the same samples and must not modify them.
const std::vector<quint16> &mosaic()
{
    static const std::vector<quint16> samples = [] {
        std::vector<quint16> data(size_t(kWidth) * kHeight);
        // The fixed seed repeats the same noise from run to run, which keeps timings comparable.
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0, 500);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                // Smooth waves plus a checkerboard that lifts every other sample by 4000, so
                // neighbours differ as in a real mosaic. Before noise, (0,0) gives 20000 and (1,0)
                // about 20000 + 150 + 4000 = 24150.
                const double v =
                    20000 + 15000 * std::sin(x * 0.01) * std::cos(y * 0.013) + 4000 * ((x + y) & 1) + noise(random);
                // The noise has no bounds, and converting a double outside the range of quint16 is
                // undefined, hence the clamp first.
                data[size_t(y) * kWidth + x] = quint16(std::clamp(v, 0.0, 65535.0));
            }
        return data;
    }();
    return samples;
}

const std::vector<uchar> &mosaic8()
{
    static const std::vector<uchar> samples = [] {
        std::vector<uchar> data(mosaic().size());
        // Keeps the high byte, so 24150 becomes 94 and the 8-bit picture shows the same scene.
        std::transform(mosaic().begin(), mosaic().end(), data.begin(), [](quint16 v) { return uchar(v >> 8); });
        return data;
    }();
    return samples;
}

void run(benchmark::State &state, DebayerKernel kernel)
{
    // Fetched before the timed loop, so that building the mosaic is not measured; the target is
    // likewise allocated once.
    const std::vector<quint16> &source = mosaic();
    std::vector<quint16> target(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        // Packed steps given explicitly: VNG takes no step 0.
        kernel(source.data(), target.data(), kWidth, kHeight, 1, kWidth * 2, kWidth * 6);
        // Together these two make the output count as used, so the compiler cannot drop the
        // kernel's writes.
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    // The 64-bit iteration count comes first, keeping the product out of int: 100 iterations are
    // already 2.4 billion pixels.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// Display pictures: 3 bytes per pixel from 16-bit samples, 4 from 8-bit ones.
template<typename Sample, typename Kernel>
void runPicture(benchmark::State &state, Kernel kernel, const std::vector<Sample> &source, int bytesPerPixel)
{
    // bytesPerPixel sets both the buffer size and the target step, so it must match what the
    // kernel writes: 3 gives rows of 18000 bytes, 4 rows of 24000.
    std::vector<uchar> target(size_t(kWidth) * kHeight * size_t(bytesPerPixel));
    for (auto _ : state) {
        kernel(source.data(), target.data(), kWidth, kHeight, 1, kWidth * int(sizeof(Sample)), kWidth * bytesPerPixel);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void dcb(benchmark::State &state)
{
    run(state, debayerDCB);
}
void mhc(benchmark::State &state)
{
    run(state, debayerMHC);
}
void bilinear(benchmark::State &state)
{
    run(state, debayerBilinear);
}
void mosaicColours(benchmark::State &state)
{
    run(state, debayerMosaic);
}
void ahd(benchmark::State &state)
{
    run(state, debayerAHD);
}
void vng(benchmark::State &state)
{
    run(state, debayerVNG);
}
void mosaicPicture16(benchmark::State &state)
{
    runPicture(state, debayerMosaic16To8, mosaic(), 3);
}
void bilinearPicture8(benchmark::State &state)
{
    runPicture(state, debayerBilinear8, mosaic8(), 4);
}
void mosaicPicture8(benchmark::State &state)
{
    runPicture(state, debayerMosaic8, mosaic8(), 4);
}
void vngPicture8(benchmark::State &state)
{
    runPicture(state, debayerVNG8, mosaic8(), 4);
}
void ahdPicture8(benchmark::State &state)
{
    runPicture(state, debayerAHD8, mosaic8(), 4);
}

} // namespace

// Real time is used because the CPU time measured by default is the main thread's, which would
// leave out the work of OpenMP's other threads and overstate the throughput.
BENCHMARK(dcb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mhc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mosaicColours)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ahd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(vng)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mosaicPicture16)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bilinearPicture8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mosaicPicture8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(vngPicture8)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ahdPicture8)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
