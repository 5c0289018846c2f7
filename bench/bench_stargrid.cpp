// Star finding over a grid of clean rendered stars of known centre: how many
// of them it finds within 0.5 pixel of the true centre, how many it reports
// as not found, and how many it places wrongly, for the distance passes of
// the rule taken as they come and for the checked search, both on the
// full-size segments, and for findStar itself (half-size segments first on
// large images). For the large images it also tells how far findStar's centre
// and the centre refined from it in the region of the star radius move
// against the full-size path, and the detector's time at full and half size.
//
//   bench_stargrid [--count N] [--jobs J] [--large-only] [--verbose]
//
// Star i of the grid: image size i % 6 of 800x600 ... 6000x4000, 36 cycles
// for even i / 6 and 72 for odd, centred for even i / 12 (centre fraction
// random) and anywhere in the central half of the image for odd; radius (100 ... 1500, log-uniform,
// as far as the star fits), blur sigma (0.8 ... 2.5) and pattern rotation are
// drawn from a generator seeded with i. Pixels integrate the sharp star over
// their area before the blur; beyond the rim lies the mid grey. J stars are
// handled at once (default 1; times are only meaningful with 1);
// --large-only evaluates only the 6000x4000 stars. Prints key=value lines;
// --verbose adds one line per star.
#include "engine/SiemensStarAnalyzer.h"
#include "engine/StarLines.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgproc.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <omp.h>
#include <optional>
#include <vector>

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr double tolerance = 0.5;

struct GridStar
{
    int width = 0;
    int height = 0;
    double centerX = 0;
    double centerY = 0;
    double radius = 0;
    double sigma = 0;
    int cycles = 36;
    double phase = 0;
    bool centred = true;
};

GridStar gridStar(int i)
{
    static const cv::Size sizes[] = {{800, 600}, {1600, 1200}, {2400, 1600}, {3000, 2000}, {4000, 3000}, {6000, 4000}};
    QRandomGenerator random(quint32(i) + 1);
    GridStar s;
    s.width = sizes[i % 6].width;
    s.height = sizes[i % 6].height;
    s.cycles = (i / 6) % 2 ? 72 : 36;
    s.centred = (i / 12) % 2 == 0;
    constexpr double margin = 10;
    const double largest = std::min(1500.0, std::min(s.width, s.height) / 2.0 - margin);
    s.radius = std::round(100 * std::pow(largest / 100, random.generateDouble()));
    s.sigma = 0.8 + 1.7 * random.generateDouble();
    s.phase = 2 * pi / s.cycles * random.generateDouble();
    if (s.centred) {
        s.centerX = s.width / 2 + random.generateDouble();
        s.centerY = s.height / 2 + random.generateDouble();
    } else {
        // Anywhere in the central half, where star finding looks, as far as
        // the star stays inside the image.
        const auto place = [&](int side) {
            const double at = side / 4.0 + side / 2.0 * random.generateDouble();
            return std::clamp(at, s.radius + margin, side - s.radius - margin);
        };
        s.centerX = place(s.width);
        s.centerY = place(s.height);
    }
    return s;
}

QuorImage render(const GridStar &s)
{
    KalvorTest::SyntheticStar star;
    star.width = s.width;
    star.height = s.height;
    star.centerX = s.centerX;
    star.centerY = s.centerY;
    star.cycles = s.cycles;
    star.phase = s.phase;
    star.outerRadius = s.radius;
    cv::Mat blurred;
    cv::GaussianBlur(star.renderIntegratedSharp(), blurred, cv::Size(), s.sigma);
    cv::Mat grey16;
    blurred.convertTo(grey16, CV_16U);
    cv::Mat rgb;
    cv::merge(std::vector<cv::Mat>{grey16, grey16, grey16}, rgb);
    return QuorImage(rgb, QuorImage::RGB);
}

struct Found
{
    std::optional<QPointF> center;
    std::optional<QPointF> refined;
    std::optional<QPointF> refinedWider; // in the region of the radius + 1
    double radius = -1;
};

struct Result
{
    GridStar star;
    Found rule;            // distance passes as they come, full-size segments
    Found checked;         // checked search, full-size segments
    Found findStar;        // SiemensStarAnalyzer::findStar
    bool halfSize = false; // findStar took the half-size segments
    int ruleLines = 0;     // final lines of the rule's distance passes
    double fullDetectMs = -1;
    double halfDetectMs = -1;
};

std::optional<QPointF> refine(SiemensStarAnalyzer &analyzer, const QPointF &center, double radius)
{
    if (analyzer.refineStarCenter(center, int(radius)) != SiemensStarAnalyzer::CenterRefinement::Refined)
        return std::nullopt;
    return analyzer.foundCenter;
}

// The centre and refined centre of a search on segments in image coordinates.
Found fromSearch(SiemensStarAnalyzer &analyzer, const StarLines::StarSearch &search)
{
    Found found;
    if (!search.found)
        return found;
    found.center = QPointF(search.fit.center->x, search.fit.center->y);
    analyzer.foundCenter = *found.center;
    analyzer.starRadiusFromLine(search.fit.starLines, search.fit.medianLine);
    found.radius = analyzer.starRadius;
    found.refined = refine(analyzer, *found.center, found.radius);
    found.refinedWider = refine(analyzer, *found.center, found.radius + 1);
    return found;
}

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

Result evaluate(int i)
{
    Result r;
    r.star = gridStar(i);
    SiemensStarAnalyzer analyzer;
    analyzer.initData();
    analyzer.setImage(render(r.star));

    if (analyzer.findStar()) {
        r.findStar.center = analyzer.foundCenter;
        r.findStar.radius = analyzer.starRadius;
        r.findStar.refined = refine(analyzer, analyzer.foundCenter, analyzer.starRadius);
    }
    const std::vector<cv::Vec4f> production = analyzer.lsdLines;

    QElapsedTimer timer;
    timer.start();
    const std::vector<cv::Vec4f> full = StarLines::shifted(StarLines::detectSegments(analyzer.image8), 0.5f);
    r.fullDetectMs = elapsedMs(timer);
    if (r.star.width == 6000) {
        timer.restart();
        StarLines::detectSegmentsAtHalfSize(analyzer.image8);
        r.halfDetectMs = elapsedMs(timer);
    }
    r.halfSize = production != full;

    const std::vector<cv::Vec4f> candidates = StarLines::centralCandidates(full, cv::Size(r.star.width, r.star.height));
    const StarLines::StarSearch rule = StarLines::searchStar(candidates, StarLines::StarCheck::RuleOnly);
    r.ruleLines = int(rule.fit.starLines.size());
    r.rule = fromSearch(analyzer, rule);
    r.checked = fromSearch(analyzer, StarLines::searchStar(candidates, StarLines::StarCheck::Checked));
    return r;
}

double errorOf(const std::optional<QPointF> &p, const GridStar &s)
{
    return p ? std::hypot(p->x() - s.centerX, p->y() - s.centerY) : -1;
}

struct Tally
{
    int right = 0;
    int notFound = 0;
    int wrong = 0;
    double worstRight = 0;
    double worstWrong = 0;

    void add(const std::optional<QPointF> &p, const GridStar &s)
    {
        if (!p) {
            ++notFound;
            return;
        }
        const double e = errorOf(p, s);
        if (e <= tolerance) {
            ++right;
            worstRight = std::max(worstRight, e);
        } else {
            ++wrong;
            worstWrong = std::max(worstWrong, e);
        }
    }

    void print(const char *name) const
    {
        std::printf("%s_within_0.5px=%d\n%s_not_found=%d\n%s_wrong=%d\n%s_worst_error_within=%.3f\n"
                    "%s_worst_error_wrong=%.1f\n",
                    name, right, name, notFound, name, wrong, name, worstRight, name, worstWrong);
    }
};

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double maxOf(const std::vector<double> &values)
{
    return values.empty() ? -1 : *std::max_element(values.begin(), values.end());
}

// Bit for bit, unlike QPointF's fuzzy comparison.
bool same(const std::optional<QPointF> &a, const std::optional<QPointF> &b)
{
    return a.has_value() == b.has_value() && (!a || (a->x() == b->x() && a->y() == b->y()));
}

double shift(const std::optional<QPointF> &a, const std::optional<QPointF> &b)
{
    return std::hypot(a->x() - b->x(), a->y() - b->y());
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const auto intArg = [&](const char *name, int fallback) {
        const int at = int(args.indexOf(name));
        return at > 0 && at + 1 < args.size() ? std::max(1, args[at + 1].toInt()) : fallback;
    };
    const int count = intArg("--count", 500);
    // Only the 6000x4000 stars of the grid (every sixth).
    const bool largeOnly = args.contains("--large-only");
    const int jobs = intArg("--jobs", 1);
    const bool verbose = args.contains("--verbose");

    std::vector<Result> results(count);
#pragma omp parallel for schedule(dynamic, 1) num_threads(jobs)
    for (int i = 0; i < count; ++i) {
        if (!largeOnly || i % 6 == 5)
            results[i] = evaluate(i);
    }

    Tally rule, checked, found;
    int ruleRightChanged = 0;
    int ruleRightChangedByFindStar = 0;
    std::vector<double> centreShift, refinedShift, fullMs, halfMs;
    int largeStars = 0;
    int largeHalfSize = 0;
    int largeRefinedMissing = 0;
    std::vector<double> widerShift;
    int evaluated = 0;
    for (int i = 0; i < count; ++i) {
        if (largeOnly && i % 6 != 5)
            continue;
        ++evaluated;
        const Result &r = results[i];
        const GridStar &s = r.star;
        rule.add(r.rule.center, s);
        checked.add(r.checked.center, s);
        found.add(r.findStar.center, s);
        const bool ruleRight = r.rule.center && errorOf(r.rule.center, s) <= tolerance;
        if (ruleRight && !same(r.checked.center, r.rule.center))
            ++ruleRightChanged;
        if (ruleRight && !r.halfSize && !same(r.findStar.center, r.rule.center))
            ++ruleRightChangedByFindStar;
        if (s.width == 6000) {
            ++largeStars;
            fullMs.push_back(r.fullDetectMs);
            halfMs.push_back(r.halfDetectMs);
            if (r.halfSize)
                ++largeHalfSize;
            if (r.findStar.center && r.checked.center) {
                centreShift.push_back(shift(r.findStar.center, r.checked.center));
                if (r.findStar.refined && r.checked.refined)
                    refinedShift.push_back(shift(r.findStar.refined, r.checked.refined));
                else
                    ++largeRefinedMissing;
                if (r.checked.refined && r.checked.refinedWider)
                    widerShift.push_back(shift(r.checked.refinedWider, r.checked.refined));
            }
        }
        if (verbose) {
            std::printf("star=%d size=%dx%d radius=%.0f sigma=%.2f cycles=%d %s centre=(%.3f,%.3f) "
                        "rule_error=%.3f checked_error=%.3f findstar_error=%.3f half_size=%d "
                        "refined_error_full=%.3f refined_error_findstar=%.3f rule_lines=%d radius_full=%.0f "
                        "radius_findstar=%.0f\n",
                        i, s.width, s.height, s.radius, s.sigma, s.cycles, s.centred ? "centred" : "off-centre",
                        s.centerX, s.centerY, errorOf(r.rule.center, s), errorOf(r.checked.center, s),
                        errorOf(r.findStar.center, s), int(r.halfSize), errorOf(r.checked.refined, s),
                        errorOf(r.findStar.refined, s), r.ruleLines, r.checked.radius, r.findStar.radius);
        }
    }

    std::printf("stars=%d\n", evaluated);
    rule.print("rule");
    checked.print("checked");
    found.print("findstar");
    std::printf("rule_right_changed_by_check=%d\n", ruleRightChanged);
    std::printf("rule_right_changed_by_findstar_full_size=%d\n", ruleRightChangedByFindStar);
    std::printf("large_stars_6000x4000=%d\nlarge_half_size_taken=%d\n", largeStars, largeHalfSize);
    std::printf("large_found_centre_shift_median=%.4f\nlarge_found_centre_shift_max=%.4f\n", median(centreShift),
                maxOf(centreShift));
    std::printf("large_refined_centre_shift_median=%.4f\nlarge_refined_centre_shift_max=%.4f\n", median(refinedShift),
                maxOf(refinedShift));
    std::printf("large_refined_missing=%d\n", largeRefinedMissing);
    // The refinement's own sensitivity to its region: the full-size path's
    // refined centre with the region of the radius + 1 against the radius.
    std::printf("large_refined_shift_radius_plus_1_median=%.4f\nlarge_refined_shift_radius_plus_1_max=%.4f\n",
                median(widerShift), maxOf(widerShift));
    int over = 0;
    for (double d : refinedShift)
        over += d > 0.05;
    std::printf("large_refined_centre_shift_over_0.05=%d\n", over);
    std::printf("large_detect_full_ms_median=%.0f\nlarge_detect_half_ms_median=%.0f\n", median(fullMs), median(halfMs));
    return 0;
}
