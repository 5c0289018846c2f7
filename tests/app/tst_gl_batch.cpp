#include "BatchRunHolder.h"
#include "FullDisk.h"
#include "WindowDriver.h"
#include "app/ApplicationSettings.h"
#include "app/CenterScanTask.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/StackDialogWidget.h"
#include "engine/SiemensStarAnalyzer.h"
#include "framework/core/LoggingDelegate.h"
#include "framework/core/ProgressReporter.h"

#include "support/FileChooserStub.h"
#include "support/NearTo.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QThread>
#include <QToolButton>

#include <atomic>
#include <cmath>
#include <functional>
#include <unistd.h>

namespace {

const QString BatchProtocolHeader =
    QStringLiteral("Image name | MTFvalues R | G | B | Avg MTF | Radius | centerX | centerY");

// What the analyzer held after one image: the radius and centre its
// protocol line must show.
struct Record
{
    double radius = -1;
    QPointF center;
};

Record recordOf(const SiemensStarAnalyzer &analyzer)
{
    return Record{analyzer.starRadius, analyzer.center};
}

const QStringList failedFields(7, QStringLiteral("-1.000000"));

// Where the batch images have their star.
const QPointF starCenter(76.3, 69.6);

// Calls the hook for every message, on the thread that logs (the GUI thread
// during a batch), and keeps the texts.
class HookSink : public LoggingDelegate
{
public:
    std::function<void(const QString &)> hook;
    QStringList texts;

    HookSink()
        : LoggingDelegate(QStringLiteral("batch test"))
    {
        Logger::addDelegate(this);
    }
    ~HookSink() override { Logger::removeDelegate(this); }
    void log(Log::LogLevel, const QString &text) override
    {
        texts.append(text);
        if (hook)
            hook(text);
    }
};

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

KalvorTest::SyntheticStar batchStar(const std::array<double, 3> &sigma)
{
    // Small, so that the two centre scans of every image stay quick; few
    // cycles, so that the outermost ring still sees the plateau.
    return KalvorTest::SyntheticStar{.width = 150,
                                     .height = 140,
                                     .centerX = starCenter.x(),
                                     .centerY = starCenter.y(),
                                     .cycles = 24,
                                     .sigma = sigma,
                                     .outerRadius = 60};
}

void writeStar(const QString &path, const std::array<double, 3> &sigma)
{
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QVERIFY(WindowDriver::writeStarTiff(path, batchStar(sigma)));
}

void writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// An image without a star, a frame on grey: it opens, and its star finding
// (which finds the frame's edges) ends quickly.
void writeFlatPicture(const QString &path)
{
    cv::Mat picture(100, 120, CV_8UC3, cv::Scalar::all(128));
    cv::rectangle(picture, cv::Rect(20, 15, 80, 70), cv::Scalar::all(230), 3);
    QVERIFY(cv::imwrite(path.toStdString(), picture));
}

// The star as a JPEG (colour or grey) of which only the first tenth arrived.
void writeTruncatedJpeg(const QString &path, bool grey)
{
    cv::Mat rgb8;
    batchStar({1.4, 1.4, 1.4}).render().convertTo(rgb8, CV_8U, 1.0 / 257.0);
    cv::Mat picture;
    if (grey)
        cv::extractChannel(rgb8, picture, 1);
    else
        cv::cvtColor(rgb8, picture, cv::COLOR_RGB2BGR);
    std::vector<uchar> encoded;
    QVERIFY(cv::imencode(".jpg", picture, encoded));
    writeText(path, QByteArray(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size() / 10)));
}

// The data lines of a protocol by image name, the header checked.
QMap<QString, QStringList> linesByName(const QString &protocol)
{
    QMap<QString, QStringList> lines;
    const QStringList all = linesOf(protocol);
    if (all.value(0) != BatchProtocolHeader)
        return {};
    for (const QString &line : all.mid(1)) {
        QStringList fields = line.split('\t');
        const QString name = fields.takeFirst();
        lines.insert(name, fields);
    }
    return lines;
}

QString cNumber(double value)
{
    return QString::number(value, 'f', 6);
}

} // namespace

class TestGlBatch : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir tree;
    QTemporaryDir output;
    std::unique_ptr<KalvorTest::FileChooserStub> chooser;
    HookSink *sink = nullptr;

    QString imageFolder() const { return tree.filePath("images"); }

    StackDialogWidget *batchDialog() const { return WindowDriver::batchDialog(); }

    template<typename T>
    static T *child(QWidget *dialog, const char *name)
    {
        return dialog->findChild<T *>(QLatin1String(name));
    }

    // Opens the dialog through its menu entry; `fill` runs while the dialog
    // is shown and ends by closing it (Run or Cancel). Message boxes that come
    // up meanwhile are answered with OK; their "title: text" are returned.
    QStringList runDialog(const std::function<void(StackDialogWidget *)> &fill,
                          const std::function<void(QWidget *)> &other = {})
    {
        return WindowDriver::runBatchDialog(*window, fill, other);
    }

    void choose(StackDialogWidget *dialog, const QString &images, const QString &protocol)
    {
        chooser->answerNext(images);
        QTest::mouseClick(child<QToolButton>(dialog, "toolButton_imgfolder"), Qt::LeftButton);
        chooser->answerNext(protocol);
        QTest::mouseClick(child<QToolButton>(dialog, "toolButton_protocol"), Qt::LeftButton);
    }

    // One batch run started from the menu as the user starts it; with a
    // debug folder, debug output is on for this run only. The boxes seen.
    QStringList runBatch(const QString &images, const QString &protocol, const QString &debugFolder = {})
    {
        const QStringList boxes = runDialog([&](StackDialogWidget *dialog) {
            choose(dialog, images, protocol);
            if (!debugFolder.isEmpty()) {
                QTest::mouseClick(child<QCheckBox>(dialog, "debugbox"), Qt::LeftButton);
                chooser->answerNext(debugFolder);
                QTest::mouseClick(child<QToolButton>(dialog, "toolButton_debugout"), Qt::LeftButton);
            }
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
        });
        if (!debugFolder.isEmpty()) {
            runDialog([&](StackDialogWidget *dialog) {
                QTest::mouseClick(child<QCheckBox>(dialog, "debugbox"), Qt::LeftButton);
                QTest::mouseClick(child<QPushButton>(dialog, "pushButton_cancel"), Qt::LeftButton);
            });
        }
        return boxes;
    }

private Q_SLOTS:
    void initTestCase()
    {
        chooser = std::make_unique<KalvorTest::FileChooserStub>();

        // images/broken.tif (not an image), images/star_a.tif, images/star_b.tif,
        // images/notes.txt (not taken) and images/sub/star_a.tif, named like the first.
        QVERIFY(QDir(tree.path()).mkpath("images/sub"));
        writeStar(tree.filePath("images/star_a.tif"), {1.2, 1.5, 1.8});
        writeStar(tree.filePath("images/star_b.tif"), {1.4, 1.4, 1.4});
        writeStar(tree.filePath("images/sub/star_a.tif"), {1.8, 1.5, 1.2});
        for (const char *name : {"images/broken.tif", "images/notes.txt"}) {
            QFile file(tree.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("this is not an image\n");
        }

        sink = new HookSink;
        window = WindowDriver::showWindow(QSize(1400, 900));
        QVERIFY(window);
        QVERIFY(batchDialog());
    }

    void cleanupTestCase()
    {
        window.reset();
        delete sink;
        chooser.reset();
    }

    // One exact line per image, in the order of the folder tree; a line of -1
    // for the file that is no image; distinct snapshots beside the protocol.
    void batchOverFolderTree()
    {
        const QString protocol = output.filePath("run1/protocol.txt");
        QVERIFY(QDir(output.path()).mkpath("run1"));
        // An image the user opened before: the file that is no image must not
        // be measured on it.
        QVERIFY(QMetaObject::invokeMethod(window.get(), "openSDI", Q_ARG(QString, tree.filePath("images/star_b.tif"))));
        QList<Record> records;
        sink->texts.clear();
        sink->hook = [&](const QString &text) {
            if (text.contains(": Processing ") && !text.startsWith("1/"))
                records.append(recordOf(window->analyzer()));
        };
        const QStringList boxes = runDialog(
            [&](StackDialogWidget *dialog) {
                choose(dialog, imageFolder(), protocol);
                QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
            },
            {});
        sink->hook = {};
        // The last image's values are still in the analyzer after the run.
        records.append(recordOf(window->analyzer()));
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});

        const QStringList names{"broken.tif", "star_a.tif", "star_b.tif", "star_a.tif"};
        const QStringList lines = linesOf(protocol);
        QCOMPARE(lines.size(), 5);
        QCOMPARE(lines[0], BatchProtocolHeader);
        QCOMPARE(records.size(), 4);
        for (int k = 0; k < 4; ++k) {
            const QStringList fields = lines[k + 1].split('\t');
            QCOMPARE(fields.size(), 8);
            QCOMPARE(fields[0], names[k]);
            const Record &record = records[k];
            if (k == 0) { // not an image: nothing measured, nothing found
                for (int c = 1; c < 8; ++c)
                    QCOMPARE(fields[c], "-1.000000");
                continue;
            }
            QCOMPARE(fields[5], cNumber(record.radius));
            QCOMPARE(fields[6], cNumber(record.center.x()));
            QCOMPARE(fields[7], cNumber(record.center.y()));
        }

        // The MTF columns are the measured MTF10 (interpolated in the MTF
        // list), not the Gaussian fit's: the engine alone on each file, at the
        // centre and with the rings of its line, gives them; the fit's values
        // lie farther off than the rounding to six decimals.
        const QStringList files{"images/star_a.tif", "images/star_b.tif", "images/sub/star_a.tif"};
        for (int k = 1; k < 4; ++k) {
            const QStringList fields = lines[k + 1].split('\t');
            const QPointF center(fields[6].toDouble(), fields[7].toDouble());
            const auto run =
                WindowDriver::measureDirectly(tree.filePath(files[k - 1]), center, int(fields[5].toDouble()));
            QCOMPARE(run->status, MeasureStatus::Measured);
            const SiemensStarData &direct = *run->analyzer.data;
            for (int c = 0; c < 3; ++c) {
                const double shown = fields[c + 1].toDouble();
                QVERIFY2(std::abs(shown - direct.mtf10[c]) <= 2e-6,
                         qPrintable(QString("line %1, channel %2: %3, measured alone %4, Gaussian %5")
                                        .arg(k)
                                        .arg(c)
                                        .arg(shown, 0, 'f', 6)
                                        .arg(direct.mtf10[c], 0, 'f', 6)
                                        .arg(direct.mtf10GaussOf(c), 0, 'f', 6)));
                QCOMPARE_GT(std::abs(direct.mtf10GaussOf(c) - direct.mtf10[c]), 1e-4);
            }
            const double mean = (fields[2].toDouble() + fields[1].toDouble() + fields[3].toDouble()) / 3;
            QCOMPARE_LE(std::abs(fields[4].toDouble() - mean), 1e-6);
        }

        // Independent of the engine: a Gaussian blur of sigma s has its MTF10
        // at 0.683 / s lines per pixel, and the centre is where the star was drawn.
        const std::array<std::array<double, 3>, 3> sigmas{{{1.2, 1.5, 1.8}, {1.4, 1.4, 1.4}, {1.8, 1.5, 1.2}}};
        for (int k = 1; k < 4; ++k) {
            const QStringList fields = lines[k + 1].split('\t');
            for (int c = 0; c < 3; ++c) {
                const double expected = KalvorTest::SyntheticStar::analyticMtf10(sigmas[k - 1][c]);
                QCOMPARE_LE(std::abs(fields[c + 1].toDouble() / expected - 1), 0.1);
            }
            QCOMPARE_LE(std::abs(fields[6].toDouble() - starCenter.x()), 0.5);
            QCOMPARE_LE(std::abs(fields[7].toDouble() - starCenter.y()), 0.5);
        }

        // What the view showed after each image (the docks may have resized
        // the view since), in a folder of their own beside the protocol; none
        // for the file that could not be opened.
        QCOMPARE(QDir(output.filePath("run1")).entryList(QDir::Files), QStringList{"protocol.txt"});
        QVERIFY(!QFile::exists(output.filePath("run1/protocol_snapshots/broken_star.png")));
        QList<QImage> snapshots;
        for (const char *name : {"star_a_star.png", "star_b_star.png", "sub_star_a_star.png"}) {
            snapshots.append(QImage(output.filePath(QStringLiteral("run1/protocol_snapshots/") + name)));
            QVERIFY2(snapshots.last().width() > 100 && snapshots.last().height() > 100, name);
            QVERIFY(snapshots.last().save(
                QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("batch-") + name)));
        }
        QVERIFY(snapshots[0] != snapshots[2]);
        QVERIFY(std::any_of(sink->texts.begin(), sink->texts.end(), [](const QString &text) {
            return text.contains("broken.tif") && !text.contains("Processing");
        }));
        QVERIFY(sink->texts.contains(QStringLiteral("Found 4 Images ")));
        QVERIFY(sink->texts.contains(QStringLiteral("1/4: Processing broken.tif ")));
        QVERIFY(sink->texts.contains(QStringLiteral("4/4: Processing star_a.tif ")));
        QVERIFY(sink->texts.contains(QStringLiteral("Finished ")));
        QVERIFY(window->grab().save(QDir(QCoreApplication::applicationDirPath()).filePath("batch-window.png")));
    }

    // Cancelling the second image's first centre scan ends the run after its
    // line, with "Canceled": the line says not measured (-1, the reason in the
    // log), whatever the window measured at the scan's start.
    void cancelInSecondImage()
    {
        const QString protocol = output.filePath("protocol-cancel.txt");
        int image = 0;
        sink->hook = [&](const QString &text) {
            if (text.contains(": Processing "))
                ++image;
        };
        // The second image (the first that opens) has the run's first scan; it
        // waits for the user's answer, so that the test cancels in the scan
        // itself, however quick the scan would be.
        std::atomic<int> scans{0};
        std::atomic<bool> waiting{false};
        CenterScanTask::setScanFunction([&](SiemensStarAnalyzer &analyzer, ProgressReporter &reporter,
                                            const QPointF &centre, int roiHalf, bool moveToBest) {
            if (++scans == 1) {
                waiting = true;
                QElapsedTimer guard;
                guard.start();
                while (!reporter.isCanceled() && guard.elapsed() < 60000)
                    QThread::msleep(5);
                return CenterScanTask::ScanDone;
            }
            return analyzer.scanAroundCenter(&reporter, centre, roiHalf, moveToBest);
        });
        const auto restore = qScopeGuard([] { CenterScanTask::setScanFunction({}); });
        bool canceled = false;
        const QStringList boxes = runDialog(
            [&](StackDialogWidget *dialog) {
                choose(dialog, imageFolder(), protocol);
                QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
            },
            [&](QWidget *modal) {
                if (canceled || modal->windowTitle() != "Center Scan")
                    return;
                // The dialog shows from the start of the star finding; the
                // scan it is cancelled in begins later.
                if (!QTest::qWaitFor([&] { return waiting.load(); }, WindowDriver::windowTimeoutMs))
                    return;
                for (QPushButton *button : modal->findChildren<QPushButton *>()) {
                    if (button->text().remove('&') == "Cancel") {
                        canceled = true;
                        button->click();
                    }
                }
            });
        sink->hook = {};
        QVERIFY(canceled);
        QCOMPARE(image, 2);
        QCOMPARE(scans.load(), 1);
        QCOMPARE(boxes, QStringList{"Batch process: Canceled"});
        const QStringList lines = linesOf(protocol);
        QCOMPARE(lines.size(), 3);
        const QStringList fields = lines[2].split('\t');
        QCOMPARE(fields[0], "star_a.tif");
        QVERIFY2(window->analyzer().data->mtf10[0] > 0, qPrintable(lines[2]));
        for (int field = 1; field < fields.size(); ++field)
            QCOMPARE(fields[field], cNumber(-1));
        QVERIFY(std::any_of(sink->texts.begin(), sink->texts.end(),
                            [](const QString &text) { return text.contains("cancelled by the user"); }));
    }

    // A run never measures what an earlier run wrote: its snapshots (and
    // debug pictures) stay out of the folder walk, wherever they lie.
    void secondRunGivesTheSameLines_data()
    {
        QTest::addColumn<QString>("firstProtocol");  // in the image folder
        QTest::addColumn<QString>("secondProtocol"); // in the image folder
        QTest::addColumn<QString>("debugFolder");    // below the image folder; empty: no debug output
        QTest::newRow("protocol in the image folder") << "protocol.txt"
                                                      << "protocol.txt"
                                                      << "";
        QTest::newRow("another protocol name") << "first.txt"
                                               << "second.txt"
                                               << "";
        QTest::newRow("debug folder in the image folder") << "protocol.txt"
                                                          << "protocol.txt"
                                                          << "debug";
    }

    void secondRunGivesTheSameLines()
    {
        QFETCH(QString, firstProtocol);
        QFETCH(QString, secondProtocol);
        QFETCH(QString, debugFolder);
        // A picture that opens (and so leaves a snapshot) but shows no star:
        // a run over it is quick.
        QTemporaryDir folder;
        writeFlatPicture(folder.filePath("flat.png"));
        writeText(folder.filePath("broken.png"), "this is not an image\n");
        const QString debug = debugFolder.isEmpty() ? QString() : folder.filePath(debugFolder);
        if (!debug.isEmpty())
            QVERIFY(QDir().mkpath(debug));

        QCOMPARE(runBatch(folder.path(), folder.filePath(firstProtocol), debug),
                 QStringList{"Batch process: Finished"});
        const QStringList first = linesOf(folder.filePath(firstProtocol));
        QCOMPARE(first.size(), 3);
        QCOMPARE(runBatch(folder.path(), folder.filePath(secondProtocol), debug),
                 QStringList{"Batch process: Finished"});
        QCOMPARE(linesOf(folder.filePath(secondProtocol)), first);

        QStringList everything;
        QDirIterator walk(folder.path(), QDir::Files, QDirIterator::Subdirectories);
        while (walk.hasNext())
            everything << QDir(folder.path()).relativeFilePath(walk.next());
        QVERIFY2(everything.filter("_star_star").isEmpty(), qPrintable(everything.join(", ")));
        QVERIFY2(everything.filter("flat_star.png").size() == (firstProtocol == secondProtocol ? 1 : 2),
                 qPrintable(everything.join(", ")));
    }

    // Every failed line has the same form, whatever failed: -1 in all seven
    // numbers (no 0, 0 centre for a picture that opened but shows no star).
    void failedLinesHaveOneForm()
    {
        QTemporaryDir folder;
        writeText(folder.filePath("broken.tif"), "this is not an image\n");
        writeTruncatedJpeg(folder.filePath("cut.jpg"), false);
        writeTruncatedJpeg(folder.filePath("cut grey.jpg"), true);
        writeText(folder.filePath("empty.png"), {});
        const QString protocol = output.filePath("failed.txt");
        QCOMPARE(runBatch(folder.path(), protocol), QStringList{"Batch process: Finished"});
        const QMap<QString, QStringList> lines = linesByName(protocol);
        QCOMPARE(lines.keys(), (QStringList{"broken.tif", "cut grey.jpg", "cut.jpg", "empty.png"}));
        for (auto line = lines.begin(); line != lines.end(); ++line)
            QVERIFY2(line.value() == failedFields, qPrintable(line.key() + ": " + line.value().join(' ')));
    }

    // Every image gets exactly one line, whatever its name holds: a line
    // break, a tab, bytes that are no UTF-8 (made through the system's calls,
    // past Qt's file classes). The star among them is measured.
    void everyImageGetsOneLine()
    {
        QTemporaryDir folder;
        const QByteArray root = QFile::encodeName(folder.path());
        const QByteArray foreign = "M\xfcller \xff.tif"; // Latin-1 and a stray byte
        // Qt's removal of the folder cannot see this name.
        const auto removeForeign = qScopeGuard([&] { ::unlink((root + '/' + foreign).constData()); });
        writeFlatPicture(folder.filePath("line\nbreak.png"));
        writeStar(folder.filePath("staging.tif"), {1.4, 1.4, 1.4});
        QCOMPARE(::rename((root + "/staging.tif").constData(), (root + '/' + foreign).constData()), 0);
        writeText(folder.filePath("tab\there.png"), "this is not an image\n");
        const QString protocol = output.filePath("names.txt");
        QCOMPARE(runBatch(folder.path(), protocol), QStringList{"Batch process: Finished"});

        const QStringList lines = linesOf(protocol);
        QCOMPARE(lines.size(), 4);
        const QMap<QString, QStringList> byName = linesByName(protocol);
        QCOMPARE(byName.keys(), (QStringList{"M\\xFCller \\xFF.tif", "line\\nbreak.png", "tab\\there.png"}));
        QCOMPARE(byName.value("tab\\there.png"), failedFields);
        QCOMPARE(byName.value("line\\nbreak.png"), failedFields);
        {
            const QString star = QStringLiteral("M\\xFCller \\xFF.tif");
            const QStringList fields = byName.value(star);
            QCOMPARE(fields.size(), 7);
            for (int c = 0; c < 3; ++c) {
                const double expected = KalvorTest::SyntheticStar::analyticMtf10(1.4);
                QVERIFY2(std::abs(fields[c].toDouble() / expected - 1) <= 0.1,
                         qPrintable(star + ": " + fields.join(' ')));
            }
            QCOMPARE_LE(std::abs(fields[5].toDouble() - starCenter.x()), 0.5);
            QCOMPARE_LE(std::abs(fields[6].toDouble() - starCenter.y()), 0.5);
        }
        // Opened under its own name: a snapshot named after it.
        QVERIFY(QFile::exists(
            output.filePath(QString::fromUtf8("names_snapshots/M\xef\xbf\xbdller \xef\xbf\xbd_star.png"))));
        // The file that Qt cannot spell is where it was, untouched.
        QVERIFY(::access((root + '/' + foreign).constData(), R_OK) == 0);
    }

    // After a run the window still shows its last image: Ctrl+click on the
    // star measures it, as it would after opening the image.
    void ctrlClickAfterABatchMeasuresTheImageShown()
    {
        QTemporaryDir folder;
        writeStar(folder.filePath("star.tif"), {1.4, 1.4, 1.4});
        QCOMPARE(runBatch(folder.path(), output.filePath("click.txt")), QStringList{"Batch process: Finished"});
        sink->texts.clear();
        const QPointF clicked = WindowDriver::clickAt(*window, starCenter, Qt::ControlModifier);
        QVERIFY2(sink->texts.filter("Begin Protocol").size() == 1, qPrintable(sink->texts.join('\n')));
        const SiemensStarAnalyzer &analyzer = window->analyzer();
        KALVOR_COMPARE_NEAR(analyzer.center, clicked, 1.0);
        KALVOR_COMPARE_NEAR(analyzer.foundCenter, starCenter, 0.5);
        QCOMPARE_GT(analyzer.data->mtf10[1], 0.0);
    }

    // Damaged and crafted files of every channel count in a folder: each is
    // refused by the loader at once (in the log, no box), gets its line of -1,
    // and the run goes on to "Finished".
    void damagedImagesAreRefused()
    {
        const QStringList names{"huge-colour.jpg",     "huge.jpg",          "sparse-huge-grey-alpha.tif",
                                "sparse-huge-rgb.tif", "sparse-huge.tif",   "truncated-colour.jpg",
                                "truncated-grey.jpg",  "truncated-rgba.png"};
        QVERIFY(QDir(output.path()).mkpath("damaged"));
        for (const QString &name : names) {
            const QString source = QFINDTESTDATA("../modules/geoImage/fixtures/damaged/" + name);
            QVERIFY2(QFile::copy(source, output.filePath("damaged/" + name)), qPrintable(name));
        }
        sink->texts.clear();
        const QString protocol = output.filePath("protocol-damaged.txt");
        const QStringList boxes = runDialog([&](StackDialogWidget *dialog) {
            choose(dialog, output.filePath("damaged"), protocol);
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
        });
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});
        const QStringList lines = linesOf(protocol);
        QCOMPARE(lines.size(), names.size() + 1);
        QStringList listed;
        for (const QString &line : lines.mid(1)) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 8);
            listed << fields[0];
            for (int c = 1; c < 8; ++c)
                QCOMPARE(fields[c], "-1.000000");
        }
        listed.sort();
        QCOMPARE(listed, names);
        for (const QString &name : names) {
            const QString refusal = "Could not open " + output.filePath("damaged/" + name) + ": ";
            QVERIFY2(std::any_of(sink->texts.begin(), sink->texts.end(),
                                 [&](const QString &text) { return text.startsWith(refusal); }),
                     qPrintable(name));
        }
    }

    // A folder without images: the header alone, and "Finished".
    void folderWithoutImages()
    {
        sink->texts.clear();
        QVERIFY(QDir(output.path()).mkpath("empty"));
        const QString protocol = output.filePath("protocol-empty.txt");
        const QStringList boxes = runDialog([&](StackDialogWidget *dialog) {
            choose(dialog, output.filePath("empty"), protocol);
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
        });
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});
        QCOMPARE(linesOf(protocol), QStringList{BatchProtocolHeader});
        QVERIFY(sink->texts.contains(QStringLiteral("Found 0 Images ")));
    }

    // With debug output the snapshots and the star-finding pictures go into
    // the debug folder, not beside the protocol.
    void debugOutputIntoDebugFolder()
    {
        QVERIFY(QDir(output.path()).mkpath("debug"));
        QVERIFY(QDir(output.path()).mkpath("run-debug"));
        const QString debugFolder = output.filePath("debug");
        const QStringList boxes = runDialog([&](StackDialogWidget *dialog) {
            choose(dialog, tree.filePath("images/sub"), output.filePath("run-debug/protocol.txt"));
            QTest::mouseClick(child<QCheckBox>(dialog, "debugbox"), Qt::LeftButton);
            chooser->answerNext(debugFolder);
            QTest::mouseClick(child<QToolButton>(dialog, "toolButton_debugout"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
        });
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});
        QCOMPARE(linesOf(output.filePath("run-debug/protocol.txt")).size(), 2);
        const QStringList written = QDir(debugFolder).entryList(QDir::Files, QDir::Name);
        QVERIFY2(written.contains("star_a_star.png"), qPrintable(written.join(", ")));
        QVERIFY2(written.filter(QRegularExpression("^star_a_.*_init\\.png$")).size() == 1,
                 qPrintable(written.join(", ")));
        QVERIFY2(written.filter(QRegularExpression("^star_a_.*_sorted\\.png$")).size() == 1,
                 qPrintable(written.join(", ")));
        QCOMPARE(QDir(output.filePath("run-debug")).entryList(QDir::Files), QStringList{"protocol.txt"});
        runDialog([&](StackDialogWidget *dialog) {
            QTest::mouseClick(child<QCheckBox>(dialog, "debugbox"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_cancel"), Qt::LeftButton);
        });
    }

    // Cancelling the dialog forgets the paths: Run then asks for the folder
    // again, although the labels still show it.
    void cancelForgetsPaths()
    {
        runDialog([&](StackDialogWidget *dialog) {
            choose(dialog, imageFolder(), output.filePath("unused.txt"));
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_cancel"), Qt::LeftButton);
        });
        StackDialogWidget *dialog = batchDialog();
        QVERIFY(dialog->imageFolder.isEmpty() && dialog->protocolFile.isEmpty() && dialog->debugFolder.isEmpty());
        QCOMPARE(child<QLabel>(dialog, "label_imgfolder")->text(), imageFolder());

        const QStringList boxes = runDialog([&](StackDialogWidget *shown) {
            QTest::mouseClick(child<QPushButton>(shown, "pushButton_run"), Qt::LeftButton);
            // The warning was answered inside the click; the dialog is still open.
            QVERIFY(shown->isVisible());
            QTest::mouseClick(child<QPushButton>(shown, "pushButton_cancel"), Qt::LeftButton);
        });
        QCOMPARE(boxes, QStringList{"Warning: No Image folder given! Please, specify a folder"});
        QVERIFY(!QFile::exists(output.filePath("unused.txt")));
    }

    // A protocol that cannot be written is reported in a box and the log; no run.
    void unwritableProtocol()
    {
        sink->texts.clear();
        const QString protocol = output.filePath("no/such/folder/protocol.txt");
        const QStringList boxes = runDialog([&](StackDialogWidget *dialog) {
            choose(dialog, imageFolder(), protocol);
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
        });
        QCOMPARE(boxes.size(), 1);
        QVERIFY2(boxes[0].startsWith("Batch process: Cannot open the protocol file\n" + protocol),
                 qPrintable(boxes[0]));
        QVERIFY(std::any_of(sink->texts.begin(), sink->texts.end(), [&](const QString &text) {
            return text.startsWith("Cannot open the batch protocol file " + protocol);
        }));
        QVERIFY(!sink->texts.contains(QStringLiteral("Found 4 Images ")));
    }

    // A protocol on a disk that fills while the batch runs: the run stops at
    // the row that failed, and its box says so with the system's reason and
    // where the rows written before are, never "Finished".
    void protocolOnAFullDisk()
    {
        sink->texts.clear();
        QTemporaryDir folder;
        for (const char *name : {"a.png", "b.png", "c.png"})
            writeFlatPicture(folder.filePath(name));
        const QString protocol = output.filePath("protocol-full.txt");
        QStringList boxes;
        {
            // The header and the first row reach the disk.
            const FullDisk::Scope full(
                [](const QByteArray &path) { return path.endsWith("protocol-full.partial.txt"); }, 2);
            boxes = WindowDriver::runBatchDialog(
                *window,
                [&](StackDialogWidget *dialog) {
                    choose(dialog, folder.path(), protocol);
                    QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
                },
                {}, [](KalvorTest::BoxAnswerer &answerer) { answerer.saveScreenshots("batch-protocol-full-disk"); });
        }
        QCOMPARE(boxes,
                 QStringList{QStringLiteral("Batch process: The run stopped: the protocol cannot be written\n%1\n%2"
                                            "\n\nThe rows written before are in\n%1")
                                 .arg(protocol, qt_error_string(ENOSPC))});
        QCOMPARE(linesOf(protocol).size(), 2);
        QVERIFY(linesOf(protocol).value(1).startsWith("a.png\t"));
        QVERIFY2(!sink->texts.contains(QStringLiteral("Finished ")), qPrintable(sink->texts.join('\n')));
        QVERIFY(sink->texts.filter("3/3: Processing").isEmpty());
    }

    // Another instance of the program runs a batch into the same protocol
    // path, begun before this one and ended while this one runs: this
    // window's rows go beside that protocol, which is kept, and the box says
    // where they are.
    void protocolBesideAnotherInstances()
    {
        QTemporaryDir folder;
        for (const char *name : {"a.png", "b.png", "c.png"})
            writeFlatPicture(folder.filePath(name));
        const QString protocol = output.filePath("shared.txt");
        KalvorTest::BatchRunHolder other(KalvorTest::BatchRunHolder::Mode::Pause, folder.path(), protocol);
        QCOMPARE(other.nextLine(), QStringLiteral("paused"));
        // Once this run has begun, the other goes on to its end.
        bool otherFinished = false;
        sink->hook = [&](const QString &text) {
            if (text.startsWith("Found "))
                otherFinished = other.resumeToTheEnd();
        };
        const auto unhook = qScopeGuard([this] { sink->hook = {}; });
        const QStringList boxes = WindowDriver::runBatchDialog(
            *window,
            [&](StackDialogWidget *dialog) {
                choose(dialog, folder.path(), protocol);
                QTest::mouseClick(child<QPushButton>(dialog, "pushButton_run"), Qt::LeftButton);
            },
            {}, [](KalvorTest::BoxAnswerer &answerer) { answerer.saveScreenshots("batch-protocol-beside"); });
        QVERIFY(otherFinished);
        const QString beside = output.filePath("shared-2.txt");
        QCOMPARE(boxes,
                 QStringList{QStringLiteral("Batch process: Finished\n\nThe protocol was written to %1: %2 is kept, "
                                            "as another batch run wrote it while this one ran.")
                                 .arg(beside, protocol)});
        QCOMPARE(linesOf(protocol).size(), 4);
        QCOMPARE(linesOf(beside).size(), 4);
    }

    // Key A with "set fixed radius" outside a batch takes the dialog's radius.
    void keyAWithFixedRadius()
    {
        QVERIFY(QMetaObject::invokeMethod(window.get(), "openSDI", Q_ARG(QString, tree.filePath("images/star_b.tif"))));
        QCOMPARE(window->analyzer().fixedRadiusValue, -1.0);
        runDialog([&](StackDialogWidget *dialog) {
            QTest::mouseClick(child<QCheckBox>(dialog, "checkBox_fixradius"), Qt::LeftButton);
            child<QSpinBox>(dialog, "spinBox_fixrad")->setValue(60);
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_cancel"), Qt::LeftButton);
        });
        QVERIFY(WindowDriver::pressKey(*window, Qt::Key_A));
        QCOMPARE(window->analyzer().fixedRadiusValue, 60.0);
        QCOMPARE(window->findChild<MTFView *>()->roiSize, 120);
        // Back to the star radius for whatever runs next.
        runDialog([&](StackDialogWidget *dialog) {
            QTest::mouseClick(child<QCheckBox>(dialog, "checkBox_fixradius"), Qt::LeftButton);
            QTest::mouseClick(child<QPushButton>(dialog, "pushButton_cancel"), Qt::LeftButton);
        });
    }
};

KALVOR_TEST_MAIN(TestGlBatch)
#include "tst_gl_batch.moc"
