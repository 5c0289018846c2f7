// A batch run through the whole window over 24-megapixel star images (6000 x
// 4000, 16-bit RGB TIFF, written into a temporary folder first; ten by
// default, four at least, so that the stalls of the images after the first
// show): the time per image and the share of each step, so that the slowest
// one shows. The steps are cut at the run's log lines, where its centre scans
// begin and end (the scan seam of the window's scan task, timed around the
// scan), where the session's reading and its pool work begin and end (its
// runner seams, timed around the work) and where the run announces an image
// done:
//   open_find   "k/N: Processing" to the star finding's "found ... lines"
//     open_read     the file read into the working image and its picture
//                   (pool thread)
//     open_window   the rest of the opening before the star finding: the
//                   image before's engine freed, the picture shown, the
//                   histogram begun (GUI thread)
//     open_star     the star finding itself (pool thread)
//   pass 1      to the first centre scan (refinement, measurement)
//   scan 1      the first centre scan (its pauses included)
//   pass 2      to the second scan (measurement after scan 1)
//   scan 2      the second centre scan
//   write       to the next image
//     write_measure    the measurement after scan 2 (pool thread)
//     write_snapshot   the result shown, the protocol line made, the snapshot
//                      grabbed (GUI thread)
//     write_save       the protocol line and the snapshot's PNG written (pool
//                      thread), the 3-D graphs rendering meanwhile
// Beside each step's time the run prints its floor: the engine work of that
// step alone, the faster of two runs on the first image without the window,
// the engine's calls made as the window makes them:
//   open_read   load the working image; open_star: find the star;
//               open_find: both
//   pass 1      measurement at the found centre (refinement included)
//   scan 1      grid 3, 3 subdivisions (its pauses included)
//   pass 2      measurement after scan 1, which the second pass starts from
//   scan 2      grid 3, 5 subdivisions
//   write       measurement after scan 2; write_save: the last snapshot
//               saved as PNG, the fastest of three, after the run
// and its time over the floor (*_over_floor). Each step's CPU use is printed
// beside it as the mean number of busy cores (process CPU time over wall
// time) and as a share of all cores, the GUI thread's own CPU time in it
// (which the machine's load disturbs less than wall times), the time the 3-D
// graphs rendered in it (*_graph_render_ms) and the longest stall of the GUI
// thread (the longest gap between two ticks of a 5 ms timer on that thread,
// less the 5 ms) in it. The 3-D graphs render on the GUI thread, each render
// one event that cannot be split: the longest render is printed beside every
// stall, and the longest stall less the renders within it; overall and per
// image (image<k>_*). Over the run the GUI thread's waits on locks are
// sampled (GuiWaitSampler): the longest outside the renders, the longest
// and the total of those in the memory allocator
// (gui_lock_wait_longest_less_renders_ms, gui_allocator_wait_longest_ms,
// gui_allocator_wait_total_ms), and the most threads the process had
// (threads_peak). The resident memory: after 10 s of idling before the run
// (rss_at_start_mb), its peak during the run (rss_peak_mb) and after 10 s of
// idling after it (rss_idle_after_batch_mb, rss_idle_after_batch_over_start_mb).
// The system's one-minute load is printed at the start and the end (the
// machine may be shared).
// Needs a display with OpenGL:
//   xvfb-run -a -s "-screen 0 1920x1080x24" bench_batch [image count [star radius]]
// The star's radius (default 1500 pixels, three quarters of the frame's
// height) sets the ring count of both passes and scans: the run measures
// as many rings as the star has pixels of radius.
// Runs in a private settings folder. Prints key=value lines (milliseconds).

#include "GraphRenderTiming.h"
#include "GuiWaitSampler.h"
#include "StallWatch.h"
#include "SystemLoad.h"
#include "WindowBenchSandbox.h"
#include "app/BatchRun.h"
#include "app/CenterScanTask.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MeasurementSession.h"
#include "app/StackDialogWidget.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/BackgroundWork.h"
#include "framework/core/Logger.h"
#include "framework/core/LoggingDelegate.h"
#include "framework/frame/ZelMainWindow.h"
#include "framework/widgets/FileChooser.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <Q3DSurface>
#include <QAbstract3DGraph>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <vector>

namespace {

// Fewer would end before the stalls of image changes after the first.
constexpr int MinImageCount = 4;

QElapsedTimer runClock;

double nowMs()
{
    return runClock.isValid() ? runClock.nsecsElapsed() / 1e6 : -1;
}

// CPU time of all the process's threads.
double cpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The GUI thread's CPU clock, readable from any thread.
clockid_t guiClock = CLOCK_THREAD_CPUTIME_ID;

double guiCpuMs()
{
    timespec now{};
    clock_gettime(guiClock, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// A moment of the run: wall, CPU and the GUI thread's CPU time.
struct Mark
{
    double wall = -1;
    double cpu = -1;
    double gui = -1;
};

Mark now()
{
    return {nowMs(), cpuMs(), guiCpuMs()};
}

// Time stamps of one image's steps; -1 where a step did not show.
struct ImageMarks
{
    Mark processing;
    Mark readBegun;
    Mark readEnded;
    Mark findBegun;
    Mark found;
    std::array<Mark, 2> scanBegun;
    std::array<Mark, 2> scanEnded;
    Mark workEnded; // the pool work of the second pass, the measurement after scan 2 included
    Mark done;      // the run announced the image done: its snapshot is taken
};

// The log, the scans and the runners mark from pool threads too.
std::mutex marksMutex;
std::vector<ImageMarks> marks;
Mark runEnd;

// The current image's marks, under marksMutex; nullptr before the first.
ImageMarks *current()
{
    return marks.empty() ? nullptr : &marks.back();
}

void markFirst(Mark ImageMarks::*which)
{
    const std::lock_guard<std::mutex> lock(marksMutex);
    if (ImageMarks *image = current(); image && (image->*which).wall < 0)
        image->*which = now();
}

void markScan(bool begun)
{
    const std::lock_guard<std::mutex> lock(marksMutex);
    ImageMarks *image = current();
    if (!image)
        return;
    for (Mark &stamp : begun ? image->scanBegun : image->scanEnded) {
        if (stamp.wall < 0) {
            stamp = now();
            break;
        }
    }
}

class MarkSink : public LoggingDelegate
{
public:
    MarkSink()
        : LoggingDelegate(QStringLiteral("bench"))
    {}
    void log(Log::LogLevel, const QString &text) override
    {
        if (text.contains(QStringLiteral(": Processing "))) {
            const std::lock_guard<std::mutex> lock(marksMutex);
            marks.push_back({});
            marks.back().processing = now();
        } else if (text.startsWith(QStringLiteral("found "))) {
            markFirst(&ImageMarks::found);
        }
    }
};

double median(std::vector<double> values)
{
    values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return v < 0; }), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : 0.5 * (values[n / 2 - 1] + values[n / 2]);
}

double span(const Mark &from, const Mark &to)
{
    return from.wall >= 0 && to.wall >= 0 ? to.wall - from.wall : -1;
}

// Mean number of busy cores between two marks; -1 where one is missing.
double busyCores(const Mark &from, const Mark &to)
{
    return from.wall >= 0 && to.wall > from.wall ? (to.cpu - from.cpu) / (to.wall - from.wall) : -1;
}

// Milliseconds of [from, to) that the spans cover.
double coveredMs(const std::vector<std::pair<double, double>> &spans, double from, double to)
{
    double covered = 0;
    for (const auto &[begin, end] : spans)
        covered += std::max(0.0, std::min(end, to) - std::max(begin, from));
    return covered;
}

// Resident memory of this process, MB; with peak, its most since the last
// resetResidentPeak(). -1 where the system does not tell.
double residentMb(bool peak = false)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key = peak ? "VmHWM:" : "VmRSS:";
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(key.size()).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void resetResidentPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// How long the program idles before its resident memory is read.
constexpr int IdleMs = 10000;

// The steps and their parts (see the file comment), in the order printed.
enum Step {
    OpenFind,
    OpenRead,
    OpenWindow,
    OpenStar,
    Pass1,
    Scan1,
    Pass2,
    Scan2,
    Write,
    WriteMeasure,
    WriteSnapshot,
    WriteSave,
    StepCount
};
const char *const stepNames[StepCount] = {"open_find", "open_read",     "open_window",    "open_star",
                                          "pass1",     "scan1",         "pass2",          "scan2",
                                          "write",     "write_measure", "write_snapshot", "write_save"};
// The parts add up to their step; the per-image total counts steps only.
constexpr bool isPart(int step)
{
    return step == OpenRead || step == OpenWindow || step == OpenStar || step == WriteMeasure || step == WriteSnapshot
        || step == WriteSave;
}

using Floors = std::array<double, StepCount>;

// The engine's work of one batch image, step by step (see the file comment);
// milliseconds per step, -1 for the steps after a failure and those without
// an engine floor.
Floors engineFloors(const QString &path)
{
    Floors floors;
    floors.fill(-1);
    QElapsedTimer clock;
    clock.start();
    SiemensStarAnalyzer analyzer(path);
    analyzer.setImage(analyzer.getImage().toWorkingRgb());
    analyzer.initData();
    floors[OpenRead] = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const bool found = analyzer.findStar();
    floors[OpenStar] = clock.nsecsElapsed() / 1e6;
    floors[OpenFind] = floors[OpenRead] + floors[OpenStar];
    if (!found) {
        std::fprintf(stderr, "the engine found no star in %s\n", qPrintable(path));
        return floors;
    }

    const int roiHalf = int(std::trunc(analyzer.starRadius));
    MeasureOptions options;
    options.roiHalf = roiHalf;
    options.ringCount = int(std::floor(roiHalf / analyzer.ringStep));
    options.neighbourhood = 1;
    options.subpx = 3;
    const auto measured = [](MeasureStatus status) {
        return status == MeasureStatus::Measured || status == MeasureStatus::RingsLeaveImage;
    };
    const auto scan = [&](int subpx) {
        analyzer.gridSize = 3;
        analyzer.subpx = subpx;
        return analyzer.scanAroundCenter(nullptr, analyzer.center, roiHalf, true) == 23;
    };

    clock.restart();
    const QPointF start = analyzer.foundCenter;
    if (!measured(analyzer.measureAt(start, options)))
        return floors;
    floors[Pass1] = clock.nsecsElapsed() / 1e6;
    clock.restart();
    if (!scan(3))
        return floors;
    floors[Scan1] = clock.nsecsElapsed() / 1e6;
    clock.restart();
    // The second pass starts where this measurement leaves the centre, with
    // the same rings: the window does not measure it again.
    const QPointF first = analyzer.center;
    analyzer.measureAt(first, options);
    options.subpx = 5;
    floors[Pass2] = clock.nsecsElapsed() / 1e6;
    clock.restart();
    if (!scan(5))
        return floors;
    floors[Scan2] = clock.nsecsElapsed() / 1e6;
    clock.restart();
    const QPointF last = analyzer.center;
    analyzer.measureAt(last, options);
    floors[Write] = floors[WriteMeasure] = clock.nsecsElapsed() / 1e6;
    std::printf("engine_star_radius=%.1f\nengine_center=%.3f,%.3f\n", analyzer.starRadius, analyzer.center.x(),
                analyzer.center.y());
    return floors;
}

// The fastest of three PNG saves of the picture, as the run saves its
// snapshots; -1 when none could be written.
double pngSaveFloor(const QImage &picture, const QString &path)
{
    double fastest = -1;
    for (int i = 0; i < 3 && !picture.isNull(); ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!picture.save(path, "PNG"))
            return -1;
        const double ms = clock.nsecsElapsed() / 1e6;
        fastest = fastest < 0 ? ms : std::min(fastest, ms);
    }
    return fastest;
}

bool writeImages(const QString &folder, int count, double starRadius)
{
    const KalvorTest::SyntheticStar star{.width = 6000,
                                         .height = 4000,
                                         .centerX = 3000.3,
                                         .centerY = 2000.7,
                                         .cycles = 36,
                                         .sigma = {1.5, 1.75, 2.0},
                                         .outerRadius = starRadius};
    cv::Mat rgb;
    star.renderIntegrated().convertTo(rgb, CV_16U);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    const QString first = folder + QStringLiteral("/star00.tif");
    if (!cv::imwrite(first.toStdString(), bgr))
        return false;
    for (int k = 1; k < count; ++k) {
        if (!QFile::copy(first, folder + QStringLiteral("/star%1.tif").arg(k, 2, 10, QChar('0'))))
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    pthread_getcpuclockid(pthread_self(), &guiClock);
    QTemporaryDir home;
    enterWindowBenchSandbox(home);

    RenderTimingApplication application(argc, argv, nowMs);
    const int imageCount = argc > 1 ? std::max(MinImageCount, atoi(argv[1])) : 10;
    const double starRadius = argc > 2 ? std::clamp(atof(argv[2]), 50.0, 1900.0) : 1500.0;
    Q3DSurface probe;
    if (!probe.hasContext()) {
        std::fprintf(stderr, "no OpenGL context: run under xvfb-run\n");
        return 1;
    }
    std::printf("load_at_start=%.2f\n", oneMinuteLoad());

    QTemporaryDir work;
    const QString imageFolder = work.filePath(QStringLiteral("images"));
    QDir().mkpath(imageFolder);
    QElapsedTimer clock;
    clock.start();
    // The drawing and the engine's floors run on threads that end: the
    // OpenMP teams they start end with them, and the threads counted during
    // the run are the program's.
    bool written = false;
    std::thread([&] { written = writeImages(imageFolder, imageCount, starRadius); }).join();
    if (!written) {
        std::fprintf(stderr, "cannot write the images into %s\n", qPrintable(imageFolder));
        return 1;
    }
    std::printf("images=%d\nimage_size=6000x4000\nstar_radius=%.0f\nwrite_images_ms=%.0f\n", imageCount, starRadius,
                clock.nsecsElapsed() / 1e6);

    // The engine alone on the first image: the faster of two runs per step,
    // the first of which also pays for touching fresh memory.
    Floors floors;
    floors.fill(-1);
    for (int run = 0; run < 2; ++run) {
        Floors times;
        std::thread([&] { times = engineFloors(imageFolder + QStringLiteral("/star00.tif")); }).join();
        for (int s = 0; s < StepCount; ++s) {
            if (times[s] >= 0 && (floors[s] < 0 || times[s] < floors[s]))
                floors[s] = times[s];
        }
    }
    MainWindow window;
    window.resize(1600, 1000);
    window.showMainWindow();
    if (!QTest::qWaitForWindowExposed(&window))
        return 1;

    // Opening alone, as the frame opens a file the user chose.
    clock.restart();
    QMetaObject::invokeMethod(&window, "openSDI", Q_ARG(QString, imageFolder + QStringLiteral("/star00.tif")));
    std::printf("open_ms=%.0f\n", clock.nsecsElapsed() / 1e6);

    const QString protocol = work.filePath(QStringLiteral("protocol.txt"));
    QStringList answers{imageFolder, protocol};
    FileChooser::setChooser([&answers](const FileChooser::Request &) {
        return answers.isEmpty() ? QStringList() : QStringList{answers.takeFirst()};
    });

    MarkSink sink;
    Logger::addDelegate(&sink);
    CenterScanTask::setScanFunction(
        [](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter, const QPointF &centre, int grid, bool best) {
            markScan(true);
            const int result = analyzer.scanAroundCenter(&reporter, centre, grid, best);
            markScan(false);
            return result;
        });
    // The window's own runners, timed around the work.
    MeasurementSession &session = window.session();
    session.setReadRunner([](const std::function<void()> &read) {
        BackgroundWork::runWhileAnswering([&read] {
            markFirst(&ImageMarks::readBegun);
            read();
            markFirst(&ImageMarks::readEnded);
        });
    });
    session.setWorkRunner([](const std::function<void(ProgressReporter &)> &work) {
        return CenterScanTask::runBehindDialog([&work](ProgressReporter &reporter) {
            markFirst(&ImageMarks::findBegun);
            work(reporter);
            // The first pass ends with scan 1; the second with the
            // measurement after scan 2.
            const std::lock_guard<std::mutex> lock(marksMutex);
            if (ImageMarks *image = current(); image && image->scanEnded[1].wall >= 0 && image->workEnded.wall < 0)
                image->workEnded = now();
        });
    });
    auto *batch = window.findChild<BatchRun *>();
    if (!batch) {
        std::fprintf(stderr, "the window has no batch run\n");
        return 1;
    }
    QObject::connect(batch, &BatchRun::imageDone, [] { markFirst(&ImageMarks::done); });

    bool filled = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget *modal = QApplication::activeModalWidget();
        if (auto *box = qobject_cast<QMessageBox *>(modal)) {
            runEnd = now();
            std::printf("final_box=%s\n", qPrintable(box->text()));
            box->button(QMessageBox::Ok)->click();
        } else if (auto *dialog = qobject_cast<StackDialogWidget *>(modal); dialog && !filled) {
            filled = true;
            QTimer::singleShot(0, dialog, [dialog] {
                for (const char *name : {"toolButton_imgfolder", "toolButton_protocol", "pushButton_run"})
                    dialog->findChild<QAbstractButton *>(QLatin1String(name))->click();
            });
        }
    });
    QTest::qWait(IdleMs);
    const double rssAtStart = residentMb();
    poll.start(20);
    resetResidentPeak();
    runClock.start();
    application.renders.clear();
    StallWatch stalls(nowMs);
    GuiWaitSampler lockWaits(nowMs);
    lockWaits.start();
    stalls.start();
    window.openBatchdialog();
    stalls.stop();
    lockWaits.stop();
    poll.stop();
    const double rssPeak = residentMb(true);
    QTest::qWait(IdleMs);
    const double rssIdleAfter = residentMb();
    Logger::removeDelegate(&sink);
    CenterScanTask::setScanFunction({});

    if (marks.empty()) {
        std::fprintf(stderr, "the batch processed no image\n");
        return 1;
    }
    // The last snapshot's PNG alone, as the run saved it.
    auto *view = window.findChild<MTFView *>();
    floors[WriteSave] =
        view ? pngSaveFloor(view->viewport()->grab().toImage(), work.filePath(QStringLiteral("floor.png"))) : -1;

    const double end = runEnd.wall >= 0 ? runEnd.wall : nowMs();
    std::array<std::vector<double>, StepCount> steps;
    std::array<std::vector<double>, StepCount> cores;
    std::array<std::vector<double>, StepCount> guiCpu;
    std::array<std::vector<double>, StepCount> renderMs;
    std::array<double, StepCount> stepStalls{};
    std::vector<double> totals;
    for (size_t k = 0; k < marks.size(); ++k) {
        const ImageMarks &m = marks[k];
        const Mark next = k + 1 < marks.size() ? marks[k + 1].processing : runEnd;
        std::array<std::pair<Mark, Mark>, StepCount> bounds{};
        bounds[OpenFind] = {m.processing, m.found};
        bounds[OpenRead] = {m.readBegun, m.readEnded};
        // The window's part of the opening is what the read leaves of it,
        // most of it after the read.
        bounds[OpenWindow] = {m.readEnded, m.findBegun};
        bounds[OpenStar] = {m.findBegun, m.found};
        bounds[Pass1] = {m.found, m.scanBegun[0]};
        bounds[Scan1] = {m.scanBegun[0], m.scanEnded[0]};
        bounds[Pass2] = {m.scanEnded[0], m.scanBegun[1]};
        bounds[Scan2] = {m.scanBegun[1], m.scanEnded[1]};
        bounds[Write] = {m.scanEnded[1], next};
        bounds[WriteMeasure] = {m.scanEnded[1], m.workEnded};
        bounds[WriteSnapshot] = {m.workEnded, m.done};
        bounds[WriteSave] = {m.done, next};
        for (int s = 0; s < StepCount; ++s) {
            const auto &[from, to] = bounds[std::size_t(s)];
            double ms = span(from, to);
            const double cpu = busyCores(from, to);
            double gui = from.wall >= 0 && to.wall >= 0 ? to.gui - from.gui : -1;
            if (s == OpenWindow) {
                const double before = span(m.processing, m.readBegun);
                ms = before >= 0 && ms >= 0 ? before + ms : -1;
                gui = ms >= 0 ? gui + (m.readBegun.gui - m.processing.gui) : -1;
            }
            steps[s].push_back(ms);
            cores[s].push_back(cpu);
            guiCpu[s].push_back(gui);
            if (from.wall >= 0 && to.wall >= 0) {
                renderMs[s].push_back(coveredMs(application.renders, from.wall, to.wall));
                stepStalls[s] = std::max(stepStalls[s], stalls.longestIn(from.wall, to.wall));
            }
        }
        totals.push_back(span(m.processing, next));
        if (m.processing.wall >= 0 && next.wall >= 0) {
            const double from = m.processing.wall;
            const double to = next.wall;
            std::printf("image%zu_ms=%.0f\nimage%zu_longest_stall_ms=%.0f\nimage%zu_graph_render_longest_ms=%.0f\n"
                        "image%zu_longest_stall_less_renders_ms=%.0f\n",
                        k + 1, to - from, k + 1, stalls.longestIn(from, to), k + 1,
                        application.longestRenderIn(from, to), k + 1, stalls.longestIn(from, to, application.renders));
        }
    }
    const double total = median(totals);
    double floorTotal = 0;
    for (int s = 0; s < StepCount; ++s) {
        if (!isPart(s))
            floorTotal += std::max(floors[s], 0.0);
    }
    const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
    std::printf("processed=%zu\nper_image_median_ms=%.0f\nper_image_floor_ms=%.0f\n", marks.size(), total, floorTotal);
    // The goal: the window adds at most a fifth to the engine's own work.
    std::printf("per_image_goal_ms=%.0f\nper_image_over_floor=%.2f\n", 1.2 * floorTotal,
                floorTotal > 0 ? total / floorTotal : -1);
    const double longestRender = application.longestRenderIn(0, end);
    std::printf("cores=%u\ngui_longest_stall_ms=%.0f\ngraph_render_longest_ms=%.0f\n"
                "gui_longest_stall_less_renders_ms=%.0f\n",
                threads, stalls.longestIn(0, end), longestRender, stalls.longestIn(0, end, application.renders));
    for (int s = 0; s < StepCount; ++s) {
        const char *name = stepNames[s];
        const double ms = median(steps[s]);
        const double busy = median(cores[s]);
        std::printf("%s_ms=%.0f\n%s_share_pct=%.1f\n%s_floor_ms=%.0f\n%s_over_floor=%.2f\n", name, ms, name,
                    total > 0 ? 100 * ms / total : -1, name, floors[s], name,
                    floors[s] > 0 && ms >= 0 ? ms / floors[s] : -1);
        std::printf("%s_busy_cores=%.2f\n%s_cpu_pct=%.0f\n%s_gui_cpu_ms=%.0f\n%s_graph_render_ms=%.0f\n"
                    "%s_longest_stall_ms=%.0f\n",
                    name, busy, name, busy >= 0 ? 100 * busy / threads : -1, name, median(guiCpu[s]), name,
                    median(renderMs[s]), name, stepStalls[s]);
    }
    std::printf("gui_lock_wait_longest_less_renders_ms=%.1f\ngui_allocator_wait_longest_ms=%.1f\n"
                "gui_allocator_wait_total_ms=%.1f\nthreads_peak=%d\n",
                lockWaits.longestIn(0, end, false, application.renders), lockWaits.longestIn(0, end, true),
                lockWaits.allocatorTotalIn(0, end), lockWaits.peakThreadCount());
    if (const GuiWaitSampler::Wait *longest = lockWaits.longestWaitIn(0, end, application.renders))
        std::fprintf(stderr, "the GUI thread's longest lock wait outside renders (%.1f ms%s):\n%s",
                     longest->end - longest->begin + GuiWaitSampler::SampleUs / 1000.0,
                     longest->allocator ? ", in the allocator" : "", GuiWaitSampler::describe(*longest).c_str());
    std::printf("rss_at_start_mb=%.0f\nrss_peak_mb=%.0f\nrss_idle_after_batch_mb=%.0f\n"
                "rss_idle_after_batch_over_start_mb=%.0f\n",
                rssAtStart, rssPeak, rssIdleAfter, rssIdleAfter - rssAtStart);
    std::printf("load_at_end=%.2f\n", oneMinuteLoad());
    return 0;
}
