// The 2-D MTF map of a measurement with many rings (1001 x 1001 cells for 500
// rings) and the phase shift of a default measurement.
#include "engine/SiemensStarAnalyzer.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

// A sinusoidal star of 36 cycles; only its structure matters for timing.
cv::Mat sineStar(int size)
{
    cv::Mat image(size, size, CV_16UC3);
    const double c = size / 2.0 + 0.3;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const double angle = std::atan2(y + 0.5 - c, x + 0.5 - c);
            const auto v = ushort(30000 + 25000 * std::sin(36 * angle));
            image.at<cv::Vec3w>(y, x) = cv::Vec3w(v, v, v);
        }
    }
    return image;
}

SiemensStarAnalyzer &measured(int rings)
{
    static SiemensStarAnalyzer analyzer;
    static int measuredRings = 0;
    if (measuredRings != rings) {
        const int size = 2 * rings + 40;
        analyzer.initData();
        analyzer.setImage(QuorImage(sineStar(size), QuorImage::RGB));
        analyzer.fixedRadius = true;
        MeasureOptions options;
        options.ringCount = rings;
        options.roiHalf = rings;
        options.nFactorRule = NFactorRule::One;
        analyzer.measureAt(QPointF(size / 2.0 + 0.3, size / 2.0 + 0.3), options);
        measuredRings = rings;
    }
    return analyzer;
}

void BM_Mtf2D(benchmark::State &state)
{
    SiemensStarAnalyzer &analyzer = measured(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(analyzer.getMTF2D());
}
BENCHMARK(BM_Mtf2D)->Arg(42)->Arg(500)->Unit(benchmark::kMillisecond);

void BM_PhaseShift(benchmark::State &state)
{
    SiemensStarAnalyzer &analyzer = measured(int(state.range(0)));
    for (auto _ : state)
        analyzer.getPhaseShift();
}
BENCHMARK(BM_PhaseShift)->Arg(42)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
