// Development tool: measures a Siemens star image at a point the way the main
// window does and prints the results and the median time of every step as
// key=value lines.
//
//   measure_star IMAGE --center X,Y [--rings N] [--step S]
//                [--interp nearest|bilinear|bicubic] [--nfactor outer|one] [--repeat K]
//                [--scan] [--cancel-after MS]
//   measure_star IMAGE --find [options]
//   measure_star --synthetic OUT.tif [--size WxH] [--cycles N] [--radius R]
//
// Exit status: 0 measured, 1 nothing measured (no image, no star at the
// point, a point off the star's centre, an unusable point), 2 bad arguments,
// 3 measured but the outer rings leave the image (the numbers are printed,
// and are not reliable). A measurement prints its status as status=NAME (the
// MeasureStatus enumerator) before its numbers, also when it measured
// nothing. The numbers and the log are those of the first measurement; the
// repetitions that time it log nothing.
//
// The synthetic form writes a 16-bit RGB star (24 MP by default) blurred by a
// Gaussian of sigma 1.5, 1.75 and 2.0 pixels in R, G, B, centred at
// (width / 2 + 0.3, height / 2 + 0.7), filling the image or, with --radius,
// a disc of that radius on mid grey. Its pixels integrate over their area,
// as a sensor's do, so the PSF sigma to expect is sqrt(s^2 + 1/12): 1.528,
// 1.774 and 2.021. With --find the star is first found
// in the whole image and its centre refined in the region its radius gives,
// as the automatic star finding does; the measurement then takes place there.
// Thread count: OMP_NUM_THREADS.
#include "MeasureStatusName.h"
#include "PointArgument.h"
#include "StarFindingTiming.h"
#include "engine/ChartTraces.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/LoggingDelegate.h"
#include "framework/core/ProgressReporter.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImageReader>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <omp.h>
#include <vector>

namespace {

const char *const channelKeys[3] = {"R", "G", "B"};

void printValue(const char *key, double value)
{
    std::printf("%s=%.6g\n", key, value);
}

void printChannels(const char *key, const std::function<double(int)> &value)
{
    for (int c = 0; c < 3; ++c)
        std::printf("%s_%s=%.6g\n", key, channelKeys[c], value(c));
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double elapsedMs(const QElapsedTimer &timer)
{
    return timer.nsecsElapsed() / 1e6;
}

// The working image as the main window builds it: 16-bit RGB.
bool loadWorkingImage(const QString &path, QuorImage &working, QString &error)
{
    const QuorImage loaded(path, &error);
    if (loaded.isNull())
        return false;
    working = loaded.toWorkingRgb();
    error = working.errorString();
    return !working.isNull();
}

int writeSynthetic(const QString &path, const QString &sizeText, int cycles, double outerRadius)
{
    const QStringList parts = sizeText.split('x');
    const int width = parts.size() == 2 ? parts[0].toInt() : 0;
    const int height = parts.size() == 2 ? parts[1].toInt() : 0;
    if (width < 16 || height < 16 || cycles < 1) {
        std::fprintf(stderr, "bad --size or --cycles\n");
        return 2;
    }
    const double cx = width / 2 + 0.3;
    const double cy = height / 2 + 0.7;
    const KalvorTest::SyntheticStar star{.width = width,
                                         .height = height,
                                         .centerX = cx,
                                         .centerY = cy,
                                         .cycles = cycles,
                                         .sigma = {1.5, 1.75, 2.0},
                                         .outerRadius = outerRadius};
    cv::Mat rgb;
    star.renderIntegrated().convertTo(rgb, CV_16U);
    cv::Mat image;
    cv::cvtColor(rgb, image, cv::COLOR_RGB2BGR);
    if (!cv::imwrite(path.toStdString(), image)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return 1;
    }
    std::printf("written=%s\ncenter_x=%.3f\ncenter_y=%.3f\n", qPrintable(path), cx, cy);
    return 0;
}

// Progress of the centre scan on standard error, so that the results on
// standard output stay key=value lines. With a cancel time, the scan is
// cancelled that many milliseconds after the reporter was made.
class ConsoleReporter : public ProgressReporter
{
public:
    explicit ConsoleReporter(double cancelAfterMs = -1)
        : cancelAfterMs(cancelAfterMs)
    {
        clock.start();
    }
    void setLabelText(const char *text) override { std::fprintf(stderr, "%s\n", text); }
    void setProgress(qint64 value, qint64 maximum) override
    {
        if (maximum > 0)
            std::fprintf(stderr, "\r%lld / %lld", static_cast<long long>(value), static_cast<long long>(maximum));
        else
            std::fprintf(stderr, "\n");
    }
    bool isCanceled() override { return cancelAfterMs >= 0 && elapsedMs(clock) >= cancelAfterMs; }

    double cancelAfterMs;
    QElapsedTimer clock;
};

// The log sinks nothing while it lives: the repetitions that time a
// measurement would repeat its warnings.
class QuietLog
{
public:
    QuietLog() { Logger::addDelegate(NullLoggingDelegate::instance()); }
    ~QuietLog() { Logger::removeDelegate(NullLoggingDelegate::instance()); }
    QuietLog(const QuietLog &) = delete;
    QuietLog &operator=(const QuietLog &) = delete;
};

// The numbers of one measurement, as printed.
struct Results
{
    double cycles = -1;
    int ringCount = 0;
    std::array<double, 3> mtf10{};
    std::array<double, 3> mtf10Poly{};
    std::array<double, 3> mtf10Gauss{};
    std::array<double, 3> mtf50Gauss{};
    std::array<double, 3> psfSigma{};
    QPointF center;
};

Results resultsOf(const SiemensStarAnalyzer &analyzer)
{
    const SiemensStarData &d = *analyzer.data;
    Results r;
    r.cycles = d.cycles;
    r.ringCount = analyzer.ringCount;
    for (int c = 0; c < 3; ++c) {
        r.mtf10[c] = d.mtf10[c];
        r.mtf10Poly[c] = d.mtf10Poly[c];
        r.mtf10Gauss[c] = d.mtf10GaussOf(c);
        r.mtf50Gauss[c] = d.mtf50GaussOf(c);
        r.psfSigma[c] = d.psfGauss[c].psfSigma;
    }
    r.center = analyzer.center;
    return r;
}

struct MeasureRequest
{
    QString path;
    QPointF center;
    MeasureOptions options;
    double ringStep = 1.0;
    SiemensStarData::Interpolation interpolation = SiemensStarData::Bilinear;
    int repeat = 5;
    bool scan = false;
    bool find = false;
    double cancelAfterMs = -1;
};

// Star finding with its median time and that of the line-segment detector
// alone, its floor; then the centre refined in the region of the star radius.
bool findStar(SiemensStarAnalyzer &analyzer, int repeat, QPointF &center)
{
    const StarFindingTiming timing = timeStarFinding(analyzer, repeat);
    const bool found = timing.found;
    printValue("found", found);
    printValue("found_x", analyzer.foundCenter.x());
    printValue("found_y", analyzer.foundCenter.y());
    printValue("star_radius", analyzer.starRadius);
    printValue("lines_found", double(analyzer.lsdLines.size()));
    printValue("lines_kept", double(analyzer.starLines.size()));
    printValue("time_find_ms", timing.findMs);
    printValue("time_lsd_ms", timing.detectorMs);
    printValue("time_lsd_half_ms", timing.halfSizeDetectorMs);
    if (!found) {
        std::fprintf(stderr, "no star found\n");
        return false;
    }
    const QPointF start = analyzer.foundCenter;
    std::vector<double> refine;
    auto refined = SiemensStarAnalyzer::CenterRefinement::NoImage;
    for (int i = 0; i < repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        refined = analyzer.refineStarCenter(start, int(analyzer.starRadius));
        refine.push_back(elapsedMs(timer));
    }
    printValue("refined", refined == SiemensStarAnalyzer::CenterRefinement::Refined);
    printValue("time_refine_ms", median(refine));
    if (refined != SiemensStarAnalyzer::CenterRefinement::Refined
        && refined != SiemensStarAnalyzer::CenterRefinement::NoCrossing) {
        std::fprintf(stderr, "no refinement: the region of the star radius leaves the image\n");
        return false;
    }
    center = analyzer.foundCenter;
    return true;
}

struct StepTimes
{
    std::vector<double> whole, prepare, sample, baseWave, modulation, read, mtf, maps, phase, traces;
};

// The measurement repeated, whole and step by step in its order, for the
// time of each; silent, as it repeats the one printed.
StepTimes timeSteps(SiemensStarAnalyzer &analyzer, const MeasureRequest &request, const QPointF &center)
{
    const QuietLog quiet;
    StepTimes t;
    for (int i = 0; i < request.repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        analyzer.measureAt(center, request.options);
        t.whole.push_back(elapsedMs(timer));
    }
    for (int i = 0; i < request.repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        analyzer.prepareMeasurement(request.options);
        t.prepare.push_back(elapsedMs(timer));
        analyzer.center = center;
        analyzer.data->gsd = request.options.gsd;
        timer.restart();
        analyzer.sampleRings();
        t.sample.push_back(elapsedMs(timer));
        timer.restart();
        analyzer.getBaseWave();
        t.baseWave.push_back(elapsedMs(timer));
        timer.restart();
        analyzer.getRingModulation();
        t.modulation.push_back(elapsedMs(timer));
        timer.restart();
        analyzer.readRings();
        t.read.push_back(elapsedMs(timer));
        timer.restart();
        analyzer.setNFactors(request.options.nFactorRule);
        analyzer.getMTF();
        t.mtf.push_back(elapsedMs(timer));
        timer.restart();
        analyzer.getMTF2D();
        t.maps.push_back(elapsedMs(timer));
        timer.restart();
        analyzer.getPhaseShift();
        t.phase.push_back(elapsedMs(timer));
        // What the chart traces read (ChartTraces.h), from the rings' reading.
        const SiemensStarData &d = *analyzer.data;
        timer.restart();
        ChartTraces::read(analyzer.reading, analyzer.ringStep, ChartTraces::Setting(),
                          {&d.ringMeanMax[0], &d.ringMeanMax[1], &d.ringMeanMax[2]},
                          {&d.ringMeanMin[0], &d.ringMeanMin[1], &d.ringMeanMin[2]});
        t.traces.push_back(elapsedMs(timer));
    }
    return t;
}

int runMeasure(const MeasureRequest &request)
{
    std::vector<double> load;
    QuorImage working;
    for (int i = 0; i < request.repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        QString error;
        if (!loadWorkingImage(request.path, working, error)) {
            std::fprintf(stderr, "cannot load %s: %s\n", qPrintable(request.path), qPrintable(error));
            return 1;
        }
        load.push_back(elapsedMs(timer));
    }

    SiemensStarAnalyzer analyzer;
    analyzer.initData();
    analyzer.setImage(working);
    analyzer.fixedRadius = true;
    analyzer.ringStep = request.ringStep;
    analyzer.useNearest = request.interpolation == SiemensStarData::Nearest;
    analyzer.useBilinear = request.interpolation == SiemensStarData::Bilinear;
    analyzer.useBicubic = request.interpolation == SiemensStarData::Bicubic;

    QPointF center = request.center;
    if (request.find && !findStar(analyzer, request.repeat, center))
        return 1;

    // The measurement whose log and numbers are printed.
    const MeasureStatus status = analyzer.measureAt(center, request.options);
    std::printf("status=%s\n", statusName(status));
    if (status != MeasureStatus::Measured && status != MeasureStatus::RingsLeaveImage) {
        std::fprintf(stderr, "measurement failed: %s\n", qPrintable(measureStatusClause(status)));
        return 1;
    }
    const Results results = resultsOf(analyzer);
    const QString noteBriefs = analyzer.notes.briefs();

    const StepTimes times = timeSteps(analyzer, request, center);

    printValue("threads", omp_get_max_threads());
    printValue("cycles", results.cycles);
    printValue("ring_count", results.ringCount);
    printChannels("mtf10", [&](int c) { return results.mtf10[c]; });
    printChannels("mtf10_poly", [&](int c) { return results.mtf10Poly[c]; });
    printChannels("mtf10_gauss", [&](int c) { return results.mtf10Gauss[c]; });
    printChannels("mtf50_gauss", [&](int c) { return results.mtf50Gauss[c]; });
    printChannels("psf_sigma", [&](int c) { return results.psfSigma[c]; });
    // The briefs of the notes that qualify the numbers, "; " between them.
    std::printf("notes=%s\n", qPrintable(noteBriefs));
    printValue("center_x", results.center.x());
    printValue("center_y", results.center.y());
    printValue("time_load_ms", median(load));
    printValue("time_prepare_ms", median(times.prepare));
    printValue("time_sample_ms", median(times.sample));
    printValue("time_basewave_ms", median(times.baseWave));
    printValue("time_modulation_ms", median(times.modulation));
    printValue("time_read_ms", median(times.read));
    printValue("time_mtf_ms", median(times.mtf));
    printValue("time_mtf2d_ms", median(times.maps));
    printValue("time_phase_ms", median(times.phase));
    printValue("time_traces_ms", median(times.traces));
    printValue("time_measure_ms", median(times.whole));
    // The rim around the centre, which measureAt searches once per centre
    // (the repeated measurements above found it kept).
    std::vector<double> rim;
    for (int i = 0; i < request.repeat; ++i) {
        QElapsedTimer timer;
        timer.start();
        StarRim::aroundCentre(analyzer.image.image(), cv::Point2d(center.x(), center.y()),
                              int(std::lround(results.cycles)));
        rim.push_back(elapsedMs(timer));
    }
    printValue("time_rim_ms", median(rim));

    if (request.scan) {
        // The scan as the main window runs it: candidates 1 / subpx apart in a
        // grid of 2 x neighbourhood + 1 pixels, moving to the best one, from
        // the measurement printed above.
        {
            const QuietLog quiet;
            analyzer.measureAt(center, request.options);
        }
        const SiemensStarData &d = *analyzer.data;
        ConsoleReporter reporter(request.cancelAfterMs);
        QElapsedTimer timer;
        timer.start();
        const int result = analyzer.scanAroundCenter(&reporter, analyzer.center, request.options.roiHalf, true);
        const double scanMs = elapsedMs(timer);
        if (request.cancelAfterMs >= 0) {
            // From the cancel to the scan's return, less its closing pause.
            printValue("time_cancel_latency_ms", elapsedMs(reporter.clock) - request.cancelAfterMs - 250);
        }
        printValue("scan_result", result);
        printValue("scan_grid", d.scanPhase.size());
        printValue("scan_best_x", analyzer.center.x());
        printValue("scan_best_y", analyzer.center.y());
        printValue("scan_phase_shift", d.scanSummary[4]);
        printValue("time_scan_ms", scanMs);
    }
    // The numbers stand, but a script must not take them for a clean measurement.
    if (status == MeasureStatus::RingsLeaveImage) {
        std::fprintf(stderr, "warning: %s\n", qPrintable(measureStatusClause(status)));
        return 3;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    // As the application itself allows: camera frames exceed Qt's default.
    QImageReader::setAllocationLimit(4096);
    QCommandLineParser parser;
    parser.setApplicationDescription("Measures a Siemens star image at a point and times each step.");
    parser.addHelpOption();
    parser.addPositionalArgument("image", "16-bit image to measure");
    const QCommandLineOption centerOption("center", "Star centre in image pixels.", "x,y");
    const QCommandLineOption ringsOption("rings", "Number of rings.", "n", "42");
    const QCommandLineOption stepOption("step", "Ring step in pixels.", "s", "1");
    const QCommandLineOption interpOption("interp", "nearest, bilinear or bicubic.", "mode", "bilinear");
    const QCommandLineOption nfactorOption("nfactor", "outer or one.", "rule", "outer");
    const QCommandLineOption repeatOption("repeat", "Repetitions for the median times.", "k", "5");
    const QCommandLineOption syntheticOption("synthetic", "Write a synthetic star image instead.", "file");
    const QCommandLineOption sizeOption("size", "Size of the synthetic image.", "WxH", "6000x4000");
    const QCommandLineOption cyclesOption("cycles", "Cycles of the synthetic star.", "n", "36");
    const QCommandLineOption radiusOption("radius", "Radius of the synthetic star (default: the whole image).", "r",
                                          "-1");
    const QCommandLineOption scanOption("scan", "Also run the centre scan (grid 3, 5 subdivisions) and time it.");
    const QCommandLineOption findOption("find", "Find the star in the whole image instead of --center.");
    const QCommandLineOption cancelOption("cancel-after", "Cancel the scan after this many milliseconds.", "ms");
    parser.addOptions({centerOption, ringsOption, stepOption, interpOption, nfactorOption, repeatOption,
                       syntheticOption, sizeOption, cyclesOption, radiusOption, scanOption, findOption, cancelOption});
    parser.process(app);

    if (parser.isSet(syntheticOption))
        return writeSynthetic(parser.value(syntheticOption), parser.value(sizeOption),
                              parser.value(cyclesOption).toInt(), parser.value(radiusOption).toDouble());

    MeasureRequest request;
    request.find = parser.isSet(findOption);
    if (parser.positionalArguments().size() != 1
        || (!request.find && !parsePoint(parser.value(centerOption), request.center))) {
        std::fprintf(stderr, "usage: measure_star IMAGE --center X,Y | --find [options]; see --help\n");
        return 2;
    }
    request.path = parser.positionalArguments().first();
    request.options.ringCount = parser.value(ringsOption).toInt();
    request.ringStep = parser.value(stepOption).toDouble();
    request.repeat = std::max(1, parser.value(repeatOption).toInt());
    request.scan = parser.isSet(scanOption) || parser.isSet(cancelOption);
    if (parser.isSet(cancelOption))
        request.cancelAfterMs = std::max(0.0, parser.value(cancelOption).toDouble());
    if (request.scan) {
        request.options.neighbourhood = 1;
        request.options.roiHalf = int(std::floor(request.options.ringCount * request.ringStep));
    }
    const QString interp = parser.value(interpOption);
    if (interp == "nearest")
        request.interpolation = SiemensStarData::Nearest;
    else if (interp == "bicubic")
        request.interpolation = SiemensStarData::Bicubic;
    else if (interp != "bilinear") {
        std::fprintf(stderr, "unknown --interp %s\n", qPrintable(interp));
        return 2;
    }
    const QString nfactor = parser.value(nfactorOption);
    if (nfactor == "one")
        request.options.nFactorRule = NFactorRule::One;
    else if (nfactor != "outer") {
        std::fprintf(stderr, "unknown --nfactor %s\n", qPrintable(nfactor));
        return 2;
    }
    return runMeasure(request);
}
