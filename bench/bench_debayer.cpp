// Demosaicing throughput on a 24-megapixel 16-bit mosaic. Run with
// OMP_NUM_THREADS=4 for the 4-core figures; items per second are pixels per
// second.
#include "modules/geoImage/Debayer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

const std::vector<quint16> &mosaic()
{
    static const std::vector<quint16> samples = [] {
        std::vector<quint16> data(size_t(kWidth) * kHeight);
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0, 500);
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const double v =
                    20000 + 15000 * std::sin(x * 0.01) * std::cos(y * 0.013) + 4000 * ((x + y) & 1) + noise(random);
                data[size_t(y) * kWidth + x] = quint16(std::clamp(v, 0.0, 65535.0));
            }
        return data;
    }();
    return samples;
}

void run(benchmark::State &state, DebayerKernel kernel)
{
    const std::vector<quint16> &source = mosaic();
    std::vector<quint16> target(size_t(kWidth) * kHeight * 3);
    for (auto _ : state) {
        kernel(source.data(), target.data(), kWidth, kHeight, 1, 0, 0);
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

} // namespace

BENCHMARK(dcb)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mhc)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(bilinear)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(mosaicColours)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
