// Star finding on a 20-megapixel image against its floor, the line-segment
// detector alone on the same 8-bit picture, at full size and at the half size
// star finding tries first on large images. Three scenes: a clean chart; one
// whose surroundings are full of frames, text and noise (tens of thousands
// of segments) but whose central half holds only the star; and one with that
// clutter in the central half as well, whose thousands of candidate segments
// exercise the bounded crossing search. In the last one the method loses the
// star (the median candidate is a short clutter stroke, so the distance passes
// keep nothing): found=0 is its expected outcome. Prints key=value lines with
// the median of several runs:
//
//   bench_starfinding [--repeat K] [--pool-thread]
//
// With --pool-thread every scene runs on a thread of Qt's global pool, as the
// window's star finding does (its allocations then come from that thread's
// heap, not the main thread's).
//
// Thread count: OMP_NUM_THREADS.
#include "StarFindingTiming.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgproc.hpp>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QStringList>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <omp.h>
#include <vector>

namespace {

constexpr int width = 5472;
constexpr int height = 3648;
constexpr double starX = 2801.3; // off the image centre
constexpr double starY = 1722.6;
constexpr double starRadius = 700;
constexpr int cycles = 36;

// A square-wave star inside its rim on mid grey, integrated over the pixels
// and blurred by a Gaussian of 1.5 pixels; one channel, for the clutter to be
// drawn on.
cv::Mat chart()
{
    const KalvorTest::SyntheticStar star{.width = width,
                                         .height = height,
                                         .centerX = starX,
                                         .centerY = starY,
                                         .cycles = cycles,
                                         .outerRadius = starRadius};
    cv::Mat grey;
    cv::GaussianBlur(star.renderIntegratedSharp(), grey, cv::Size(), 1.5);
    return grey;
}

// The central half of the image, where star finding takes its candidates.
const cv::Rect centralHalf(width / 4, height / 4, width - 2 * (width / 4), height - 2 * (height / 4));

void addClutter(cv::Mat &grey, bool inCentralHalf)
{
    QRandomGenerator random(4);
    const cv::Rect keepClear = inCentralHalf ? cv::Rect(int(starX - starRadius) - 20, int(starY - starRadius) - 20,
                                                        int(2 * starRadius) + 40, int(2 * starRadius) + 40)
                                             : centralHalf;
    for (int i = 0; i < 3000; ++i) {
        const cv::Rect box(random.bounded(width), random.bounded(height), 10 + random.bounded(300),
                           10 + random.bounded(300));
        if ((box & keepClear).area() == 0)
            cv::rectangle(grey, box, cv::Scalar(random.bounded(60000)), i % 3 == 0 ? cv::FILLED : 2);
        const cv::Point at(random.bounded(width), random.bounded(height));
        if ((cv::Rect(at.x, at.y - 50, 460, 60) & keepClear).area() == 0)
            cv::putText(grey, "MTF 36 lp/mm", at, cv::FONT_HERSHEY_SIMPLEX, 2.0, cv::Scalar(random.bounded(60000)), 3);
    }
    cv::Mat noise(grey.size(), CV_32F);
    cv::theRNG().state = 5;
    cv::randn(noise, 0, 800);
    grey += noise;
}

QuorImage rgbOf(const cv::Mat &grey)
{
    cv::Mat grey16;
    grey.convertTo(grey16, CV_16U);
    cv::Mat rgb;
    cv::merge(std::vector<cv::Mat>{grey16, grey16, grey16}, rgb);
    return QuorImage(rgb, QuorImage::RGB);
}

void run(const char *scene, const QuorImage &image, int repeat)
{
    SiemensStarAnalyzer analyzer;
    analyzer.initData();
    analyzer.setImage(image);
    const StarFindingTiming timing = timeStarFinding(analyzer, repeat);
    std::printf("scene=%s\n", scene);
    std::printf("found=%d\nfound_x=%.3f\nfound_y=%.3f\nstar_radius=%.0f\n", timing.found, analyzer.foundCenter.x(),
                analyzer.foundCenter.y(), analyzer.starRadius);
    std::printf("lines_found=%zu\ncandidates=%zu\nlines_kept=%zu\n", analyzer.lsdLines.size(),
                analyzer.candidateLines.size(), analyzer.starLines.size());
    std::printf("time_lsd_ms=%.1f\ntime_lsd_half_ms=%.1f\ntime_find_ms=%.1f\nfind_over_lsd=%.3f\n", timing.detectorMs,
                timing.halfSizeDetectorMs, timing.findMs, timing.findMs / timing.detectorMs);
    std::printf("find_page_faults=%.0f\n", timing.findPageFaults);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int at = int(args.indexOf("--repeat"));
    const int repeat = at > 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : 3;
    const bool onPool = args.contains("--pool-thread");
    const auto runScene = [&](const char *scene, const QuorImage &image) {
        if (onPool)
            QtConcurrent::run([&] { run(scene, image, repeat); }).waitForFinished();
        else
            run(scene, image, repeat);
    };

    std::printf("threads=%d\nsize=%dx%d\ntrue_x=%.3f\ntrue_y=%.3f\n", omp_get_max_threads(), width, height, starX,
                starY);
    const cv::Mat clean = chart();
    std::printf("thread=%s\n", onPool ? "pool" : "main");
    runScene("clean", rgbOf(clean));
    cv::Mat surround = clean.clone();
    addClutter(surround, false);
    runScene("cluttered_surround", rgbOf(surround));
    cv::Mat cluttered = clean.clone();
    addClutter(cluttered, true);
    runScene("cluttered", rgbOf(cluttered));
    return 0;
}
