// Throughput of the working image's histograms and display conversion on a
// 24-megapixel 16-bit RGB frame. Run with OMP_NUM_THREADS=4 for the 4-core
// figures; items per second are pixels per second.
#include "modules/geoImage/IntensityMapping.h"
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/Stretch16To8.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// One frame shared by all benchmarks and generated on the first call. Each benchmark fetches it
// before its loop, so generating it is not timed.
const QuorImage &frame()
{
    static const QuorImage image = [] {
        cv::Mat mat(kHeight, kWidth, CV_16UC3);
        std::mt19937 random(1);
        std::normal_distribution<double> noise(0, 2000);
        for (int y = 0; y < kHeight; ++y) {
            quint16 *row = mat.ptr<quint16>(y);
            // Counts samples, not pixels: three interleaved channels make 18,000 per row.
            for (int x = 0; x < kWidth * 3; ++x) {
                // A smooth picture with noise: realistic bin locality.
                const double v = 20000 + 15000 * std::sin(x * 0.001) * std::cos(y * 0.002) + noise(random);
                // The smooth part falls to 5000, only 2.5 standard deviations of the noise above
                // zero, so negative values do occur, and casting one to quint16 would be
                // undefined.
                row[x] = quint16(std::clamp(v, 0.0, 65535.0));
            }
        }
        return QuorImage(mat, QuorImage::RGB);
    }();
    return image;
}

HistogramSettings stretched(double gamma)
{
    HistogramSettings s(0, 65535, gamma);
    // Narrower than the full range displayIdentity uses. The frame has samples below 2000, but
    // practically none above 50000, as its smooth part peaks at 35000.
    s.channelRanges = {Range<double>{2000, 50000}};
    return s;
}

void histograms(benchmark::State &state)
{
    const QuorImage &image = frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(image.histograms(int(state.range(0)), 1));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
// The arguments arrive through state.range(0); 65536 is the number of distinct quint16 values.
BENCHMARK(histograms)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

void displayIdentity(benchmark::State &state)
{
    const QuorImage &image = frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerNone));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(displayIdentity)->Unit(benchmark::kMillisecond)->UseRealTime();

void displayMapped(benchmark::State &state)
{
    const QuorImage &image = frame();
    // Benchmark arguments are integers, so gamma is given in tenths: 10 becomes 1.0 and 22 becomes
    // 2.2.
    const HistogramSettings settings = stretched(state.range(0) / 10.0);
    for (auto _ : state)
        benchmark::DoNotOptimize(image.toQImage(settings, NamedEnum::DebayerNone));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(displayMapped)->Arg(10)->Arg(22)->Unit(benchmark::kMillisecond)->UseRealTime();

void intensityTableThenStretch(benchmark::State &state)
{
    const QuorImage &image = frame();
    // 72,000,000 samples, which still fits an int. Both passes treat the image as one run, so its
    // rows must follow each other without padding.
    const int count = kWidth * kHeight * 3;
    // Allocated and zero-filled before the loop, so the time covers the two passes and not the
    // setup of their buffers.
    std::vector<quint16> mapped(count);
    std::vector<uchar> bytes(count);
    const HistogramSettings settings = stretched(1.0);
    for (auto _ : state) {
        applyIntensityTable(image.data(), mapped.data(), count, settings, 0);
        // Takes the output of the table pass as its input, so the two calls cannot be swapped.
        stretch16To8(mapped.data(), bytes.data(), count, 0, 65535);
        benchmark::DoNotOptimize(bytes.data());
    }
    // Counts pixels, not the three samples in each, so the rate compares directly with
    // displayMapped.
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(intensityTableThenStretch)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
