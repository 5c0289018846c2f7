// A histogram refresh as it follows every opening and display change of a
// 24-megapixel 16-bit RGB frame: the three channel histograms, then the
// histogram dock (three clipping-bar pairs around the histogram) drawn anew.
// Run with OMP_NUM_THREADS=8 for the 8-thread figures; items per second are
// pixels per second.
#include "framework/widgets/ExtendedHistogramWidget.h"
#include "modules/geoImage/QuorImage.h"

#include <QApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <opencv2/core.hpp>

namespace {

constexpr int kWidth = 6000;
constexpr int kHeight = 4000;

// Broad tonal ramps per channel under Gaussian noise, so that the bins are
// hit the way a photograph hits them rather than in one place.
const QuorImage &frame()
{
    static const QuorImage image = [] {
        cv::Mat ramp(kHeight, kWidth, CV_32FC3);
        for (int y = 0; y < kHeight; ++y) {
            auto *row = ramp.ptr<cv::Vec3f>(y);
            for (int x = 0; x < kWidth; ++x)
                row[x] = cv::Vec3f(10.0f * x, 4000.0f + 8.0f * y, 30000.0f + 3.0f * (x - y));
        }
        cv::Mat noise(kHeight, kWidth, CV_32FC3);
        cv::theRNG().state = 7;
        cv::randn(noise, cv::Scalar::all(0), cv::Scalar::all(1500));
        cv::Mat samples;
        cv::add(ramp, noise, ramp);
        ramp.convertTo(samples, CV_16UC3); // saturates at 0 and 65535
        return QuorImage(samples, QuorImage::RGB);
    }();
    return image;
}

ExtendedHistogramWidget &dock()
{
    static ExtendedHistogramWidget *widget = [] {
        auto *w = new ExtendedHistogramWidget(2);
        w->setInteractive(true);
        w->setTracking(true);
        w->setAutoAdjustEnabled(true);
        w->resize(640, 200);
        return w;
    }();
    return *widget;
}

// Channel histograms only; range(0) is the bin count.
void channelHistograms(benchmark::State &state)
{
    const QuorImage &image = frame();
    for (auto _ : state)
        benchmark::DoNotOptimize(image.histograms(int(state.range(0)), 1));
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(channelHistograms)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// New histograms into the dock and one paint of it (the curves are rendered
// again, the clipping bars too).
void redraw(benchmark::State &state)
{
    const QList<Histogram> histograms = frame().histograms(int(state.range(0)), 1);
    ExtendedHistogramWidget &widget = dock();
    for (auto _ : state) {
        widget.setHistogram(histograms);
        benchmark::DoNotOptimize(widget.grab());
    }
}
BENCHMARK(redraw)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both: what the user waits for after opening an image.
void refresh(benchmark::State &state)
{
    const QuorImage &image = frame();
    ExtendedHistogramWidget &widget = dock();
    for (auto _ : state) {
        widget.setHistogram(image.histograms(int(state.range(0)), 1));
        benchmark::DoNotOptimize(widget.grab());
    }
    state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}
BENCHMARK(refresh)->Arg(256)->Arg(65536)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char *argv[])
{
    // Widgets without a screen, and the widget's stored gamma kept away from
    // the user's own settings.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    QApplication::setOrganizationName("KalvorBench");

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
