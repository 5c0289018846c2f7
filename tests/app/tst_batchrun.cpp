// The batch run without a window: the folder walk, the protocol, the output
// it records and later runs leave out, the folders it cannot read, through
// the measurement session the window shares.

#include "app/BatchImages.h"
#include "app/BatchOutputRecord.h"
#include "app/BatchProtocol.h"
#include "app/BatchRun.h"
#include "engine/StarDebugPictures.h"
#include "framework/core/ProgressReporter.h"
#include "modules/geoImage/hugeImage/HugeImage.h"

#include "BatchRunHolder.h"
#include "FullDisk.h"
#include "RunFolderHolder.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QThread>
#include <QTimer>

#include <cerrno>
#include <cstdarg>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Seen {

// Whether each opening of a snapshot for writing happened on the GUI thread,
// in order.
std::mutex mutex;
QList<bool> snapshotWrites;

bool onGuiThread()
{
    const QCoreApplication *application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

} // namespace Seen

// The test's own definitions stand in for the C library's (a program's own
// definition comes first, for the libraries too): they note who opens a
// snapshot for writing, and pass on.

namespace Seen {

int openNoted(const char *name, const char *path, int flags, mode_t mode)
{
    if ((flags & (O_WRONLY | O_RDWR)) && QByteArray(path).endsWith("_star.png")) {
        const std::lock_guard<std::mutex> lock(mutex);
        snapshotWrites << onGuiThread();
    }
    using Open = int (*)(const char *, int, ...);
    const auto next = reinterpret_cast<Open>(dlsym(RTLD_NEXT, name));
    return next(path, flags, mode);
}

} // namespace Seen

extern "C" int open64(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return Seen::openNoted("open64", path, flags, mode);
}

extern "C" int open(const char *path, int flags, ...)
{
    mode_t mode = 0;
    if (flags & (O_CREAT | O_TMPFILE)) {
        va_list arguments;
        va_start(arguments, flags);
        mode = va_arg(arguments, mode_t);
        va_end(arguments);
    }
    return Seen::openNoted("open", path, flags, mode);
}

namespace {

const QString Header = QStringLiteral("Image name | MTFvalues R | G | B | Avg MTF | Radius | centerX | centerY");
const QStringList FailedFields(7, QStringLiteral("-1.000000"));
const QPointF StarCenter(76.3, 69.6);

KalvorTest::SyntheticStar smallStar(double sigma)
{
    // Small and of few cycles, so that both centre scans stay quick and the
    // outermost ring still sees the plateau.
    return KalvorTest::SyntheticStar{.width = 150,
                                     .height = 140,
                                     .centerX = StarCenter.x(),
                                     .centerY = StarCenter.y(),
                                     .cycles = 24,
                                     .sigma = {sigma, sigma, sigma},
                                     .outerRadius = 60};
}

bool makeFolderOf(const QString &path)
{
    return QDir().mkpath(QFileInfo(path).absolutePath());
}

bool writeStar(const QString &path, double sigma)
{
    return makeFolderOf(path) && HugeImage::write(path, smallStar(sigma).render());
}

// A picture without a star, a frame on grey: it opens, and its star finding
// ends quickly without a star.
bool writeFlatPicture(const QString &path)
{
    cv::Mat picture(100, 120, CV_8UC3, cv::Scalar::all(128));
    cv::rectangle(picture, cv::Rect(20, 15, 80, 70), cv::Scalar::all(230), 3);
    return makeFolderOf(path) && cv::imwrite(path.toStdString(), picture);
}

bool writeText(const QString &path, const QByteArray &text)
{
    QFile file(path);
    return makeFolderOf(path) && file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QStringList linesOf(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    return QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
}

// The image names of a protocol's lines, its header checked.
QStringList namesIn(const QString &protocol)
{
    const QStringList lines = linesOf(protocol);
    if (lines.value(0) != Header)
        return {QStringLiteral("no header")};
    QStringList names;
    for (const QString &line : lines.mid(1))
        names << line.section('\t', 0, 0);
    return names;
}

QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The colour of a snapshot (each run here fills its own with one); invalid
// when the file is no picture.
QColor colourOf(const QString &path)
{
    const QImage picture(path);
    return picture.isNull() ? QColor() : picture.pixelColor(0, 0);
}

// Runs work at once and says the user cancelled it.
bool runCancelled(const std::function<void(ProgressReporter &)> &work)
{
    class Reporter : public ProgressReporter
    {
    public:
        void setLabelText(const char *) override {}
        void setProgress(qint64, qint64) override {}
        bool isCanceled() override { return true; }
    } reporter;
    work(reporter);
    return true;
}

} // namespace

class TestBatchRun : public QObject
{
    Q_OBJECT

    // A session and its run; the snapshot stands for what the window's view
    // would show.
    struct Runner
    {
        MeasurementSession session;
        BatchRun run{session};

        explicit Runner(bool snapshots = true)
        {
            if (snapshots) {
                BatchRun::Stage stage;
                stage.snapshot = [] {
                    QImage picture(16, 12, QImage::Format_RGB32);
                    picture.fill(Qt::darkCyan);
                    return picture;
                };
                run.setStage(stage);
            }
        }
    };

    // A stage whose first snapshot lets the paused run go on to its end:
    // that run then ends while this one runs.
    static BatchRun::Stage firstEndsAtTheFirstSnapshot(KalvorTest::BatchRunHolder &first, bool &firstFinished,
                                                       const QColor &colour)
    {
        BatchRun::Stage stage;
        stage.snapshot = [&first, &firstFinished, colour, resumed = false]() mutable {
            if (!std::exchange(resumed, true))
                firstFinished = first.resumeToTheEnd();
            QImage picture(16, 12, QImage::Format_RGB32);
            picture.fill(colour);
            return picture;
        };
        return stage;
    }

    static BatchOptions options(const QString &images, const QString &protocol, const QString &debugFolder = {})
    {
        BatchOptions options;
        options.imageFolder = images;
        options.protocolFile = protocol;
        options.debugOutput = !debugFolder.isEmpty();
        options.debugFolder = debugFolder;
        return options;
    }

private Q_SLOTS:
    // The lines of a tree on the session alone: the folder's files by name,
    // then the subfolder's; -1 for a file that is no image; the numbers
    // those of the star drawn (a Gaussian blur of sigma s has its MTF10 at
    // 0.683 / s lines per pixel).
    void linesOfATree()
    {
        QTemporaryDir dir;
        const QString images = dir.filePath("images");
        QVERIFY(writeStar(images + "/star.tif", 1.4));
        QVERIFY(writeText(images + "/broken.tif", "this is not an image\n"));
        QVERIFY(writeStar(images + "/sub/deeper.tif", 1.8));
        RecordingSink sink;
        Runner runner;
        const QString protocol = dir.filePath("protocol.txt");

        const BatchRun::Result result = runner.run.run(options(images, protocol));

        QCOMPARE(result.outcome, BatchRun::Outcome::Finished);
        QCOMPARE(result.lastCode, int(MeasurementSession::Scanned));
        const QStringList lines = linesOf(protocol);
        QCOMPARE(namesIn(protocol), (QStringList{"broken.tif", "star.tif", "deeper.tif"}));
        QCOMPARE(lines[1].split('\t').mid(1), FailedFields);
        for (const auto &[line, sigma] : {std::pair{lines[2], 1.4}, std::pair{lines[3], 1.8}}) {
            const QStringList fields = line.split('\t');
            QCOMPARE(fields.size(), 8);
            const double expected = KalvorTest::SyntheticStar::analyticMtf10(sigma);
            for (int c = 1; c <= 3; ++c)
                QCOMPARE_LE(std::abs(fields[c].toDouble() / expected - 1), 0.1);
            QCOMPARE_LE(std::abs(fields[6].toDouble() - StarCenter.x()), 0.5);
            QCOMPARE_LE(std::abs(fields[7].toDouble() - StarCenter.y()), 0.5);
        }
        const QStringList texts = sink.texts();
        QVERIFY(texts.contains(QStringLiteral("Scanning for Images files in %1... ").arg(images)));
        QVERIFY(texts.contains(QStringLiteral("Found 3 Images ")));
        QVERIFY(texts.contains(QStringLiteral("3/3: Processing deeper.tif ")));
        // Snapshots of the images that opened, beside the protocol.
        QCOMPARE(QDir(dir.filePath("protocol_snapshots")).entryList(QDir::Files),
                 (QStringList{"star_star.png", "sub_deeper_star.png"}));
    }

    // A debug folder that holds images of the tree stays part of it: every
    // run over the tree, with or without debug output, measures its images,
    // and none measures what a run wrote there.
    void debugFolderAmongTheImages()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + "/a.tif"));
        QVERIFY(writeFlatPicture(tree + "/sub/b.tif"));
        QVERIFY(writeFlatPicture(tree + "/sub/c.png"));
        const QString debug = tree + "/sub";
        const QStringList names{"a.tif", "b.tif", "c.png"};

        for (const bool debugOutput : {true, true, false}) {
            RecordingSink sink;
            Runner runner;
            const QString protocol = dir.filePath("protocol.txt");
            const BatchRun::Result result = runner.run.run(options(tree, protocol, debugOutput ? debug : QString()));
            QCOMPARE(result.outcome, BatchRun::Outcome::Finished);
            QVERIFY2(sink.texts().contains(QStringLiteral("Found 3 Images ")), qPrintable(sink.texts().join('\n')));
            QCOMPARE(namesIn(protocol), names);
            QVERIFY2(sink.texts().filter("Skipped").isEmpty(), qPrintable(sink.texts().join('\n')));
        }
        // The debug runs' pictures went into the chosen folder, named after
        // each image, beside the user's images, which are all still there.
        for (const QString &image : {tree + "/a.tif", tree + "/sub/b.tif", tree + "/sub/c.png"}) {
            QVERIFY(QFile::exists(image));
            const QString picture = StarDebugPictures::path(debug, QFileInfo(image), "_init.png");
            QVERIFY2(QFile::exists(picture), qPrintable(picture));
        }
        QVERIFY(QFile::exists(debug + "/sub_b_star.png"));
    }

    // A folder the run made for its output is left out of later runs over a
    // tree that holds it, and the log names it.
    void ownOutputFolderIsSkippedAndNamed()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + "/a.png"));
        QVERIFY(writeFlatPicture(tree + "/sub/b.png"));
        const QString protocol = tree + "/protocol.txt";
        {
            Runner runner;
            QCOMPARE(runner.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        }
        QVERIFY(QFile::exists(tree + "/protocol_snapshots/a_star.png"));
        RecordingSink sink;
        Runner runner;
        QCOMPARE(runner.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), (QStringList{"a.png", "b.png"}));
        const QStringList texts = sink.texts();
        QVERIFY2(texts.contains(QStringLiteral("Found 2 Images ")), qPrintable(texts.join('\n')));
        QVERIFY2(texts.filter("Skipped the folder " + tree + "/protocol_snapshots").size() == 1,
                 qPrintable(texts.join('\n')));

        // An image the user adds to that folder is measured from then on.
        QVERIFY(writeFlatPicture(tree + "/protocol_snapshots/mine.png"));
        Runner third;
        QCOMPARE(third.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), (QStringList{"a.png", "mine.png", "b.png"}));
    }

    // A file of the user's in the output folder is never overwritten by a
    // snapshot of the same name.
    void snapshotKeepsTheUsersFile()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + "/a.png"));
        QVERIFY(writeText(dir.filePath("debug/a_star.png"), "the user's\n"));
        Runner runner;
        QCOMPARE(runner.run.run(options(tree, dir.filePath("protocol.txt"), dir.filePath("debug"))).outcome,
                 BatchRun::Outcome::Finished);
        QFile users(dir.filePath("debug/a_star.png"));
        QVERIFY(users.open(QIODevice::ReadOnly));
        QCOMPARE(users.readAll(), QByteArray("the user's\n"));
        QVERIFY(!QImage(dir.filePath("debug/a-2_star.png")).isNull());
    }

    // A picture of the user's named like a star-finding debug picture, in a
    // debug folder among the images, keeps its bytes: the run's pictures go
    // to a free name, the record lists only what the run wrote, and every
    // later run still measures the user's picture.
    void debugPicturesKeepTheUsersFile()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        const QString star = tree + "/star.tif";
        QVERIFY(writeStar(star, 1.4));
        const QString debug = tree + "/sub";
        QVERIFY(QDir().mkpath(debug));
        const QString stem = StarDebugPictures::stem(QFileInfo(star));
        const QString users = QDir(debug).filePath(stem + "_init.png");
        QVERIFY(writeFlatPicture(users));
        const auto bytesOf = [](const QString &path) {
            QFile file(path);
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray usersBytes = bytesOf(users);
        const QString protocol = dir.filePath("protocol.txt");

        for (int run = 1; run <= 2; ++run) {
            Runner runner;
            QCOMPARE(runner.run.run(options(tree, protocol, debug)).outcome, BatchRun::Outcome::Finished);
            QVERIFY2(namesIn(protocol).contains(QFileInfo(users).fileName()), qPrintable(namesIn(protocol).join(' ')));
            QVERIFY2(bytesOf(users) == usersBytes, "the user's picture was overwritten");
            for (const QString suffix : {"-2_init.png", "-2_sorted.png"})
                QVERIFY2(!QImage(QDir(debug).filePath(stem + suffix)).isNull(), qPrintable(stem + suffix));
            // Everything else in the folder is the runs' own, and nothing of
            // their work is left behind.
            QSet<QByteArray> written;
            for (const QString &name : QDir(debug).entryList(QDir::Files)) {
                if (name != QFileInfo(users).fileName())
                    written.insert(QFile::encodeName(name));
            }
            QCOMPARE(BatchOutputRecord::filesIn(QFile::encodeName(debug)).names(), written);
            QCOMPARE(QDir(debug).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
        }
    }

    // Each folder the walk cannot read is logged with the system's reason;
    // the others are measured. The seam fails the listing as the system
    // does for anyone but root.
    void unreadableFolderIsLogged()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + "/a.png"));
        QVERIFY(writeFlatPicture(tree + "/locked/b.png"));
        QVERIFY(writeFlatPicture(tree + "/open/c.png"));
        const QByteArray locked = QFile::encodeName(tree + "/locked");
        setBatchFolderRefusal([&](const QByteArray &folder) { return folder == locked ? EACCES : 0; });
        const auto restore = qScopeGuard([] { setBatchFolderRefusal({}); });
        RecordingSink sink;
        Runner runner;
        const QString protocol = dir.filePath("protocol.txt");
        QCOMPARE(runner.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), (QStringList{"a.png", "c.png"}));
        bool logged = false;
        for (const auto &[level, text] : sink.messages()) {
            if (text.startsWith(QStringLiteral("Cannot read the folder %1: Permission denied").arg(tree + "/locked"))) {
                logged = true;
                QCOMPARE(level, Log::Warning);
            }
        }
        QVERIFY2(logged, qPrintable(sink.texts().join('\n')));
    }

    // Links that lead round in a loop and a FIFO named like an image are
    // each named with why they are left out; every image, in the folders
    // that hold them too, is measured, and no folder is said to be
    // unreadable. The FIFO is never opened (the run would wait for ever).
    void entriesLeftOutAreLogged()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + "/a.png"));
        QVERIFY(writeFlatPicture(tree + "/sub/b.png"));
        const auto raw = [&](const QString &name) { return QFile::encodeName(tree + "/" + name); };
        QVERIFY(::symlink("pong", raw("ping").constData()) == 0);
        QVERIFY(::symlink("ping", raw("pong").constData()) == 0);
        QVERIFY(::symlink("..", raw("sub/up").constData()) == 0);
        QVERIFY(::mkfifo(raw("stream.tif").constData(), 0644) == 0);
        RecordingSink sink;
        Runner runner;
        const QString protocol = dir.filePath("protocol.txt");
        QCOMPARE(runner.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), (QStringList{"a.png", "b.png"}));

        const QString loop = qt_error_string(ELOOP);
        const QStringList expected{
            QStringLiteral("Left out %1/ping: its links lead round in a loop (%2)").arg(tree, loop),
            QStringLiteral("Left out %1/pong: its links lead round in a loop (%2)").arg(tree, loop),
            QStringLiteral("Left out %1/stream.tif: it is a FIFO, not a regular file").arg(tree),
            QStringLiteral("Left out %1/sub/up: it leads back to %1, which holds it").arg(tree)};
        QStringList leftOut;
        for (const auto &[level, text] : sink.messages()) {
            if (text.startsWith("Left out")) {
                leftOut << text.trimmed();
                QCOMPARE(level, Log::Warning);
            }
        }
        QCOMPARE(leftOut, expected);
        QVERIFY2(sink.texts().filter("Cannot read").isEmpty(), qPrintable(sink.texts().join('\n')));
    }

    // A run with debug output removes the debug folders that killed runs
    // left in its folder, and names each; the folder of a run still running
    // there stays.
    void debugLeftoversAreRemovedAndNamed()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + "/a.png"));
        const QString debug = dir.filePath("debug");
        QVERIFY(QDir().mkpath(debug));
        KalvorTest::RunFolderHolder killed(debug);
        KalvorTest::RunFolderHolder running(debug);
        QVERIFY(!killed.path().isEmpty() && !running.path().isEmpty());
        QVERIFY(killed.kill());

        RecordingSink sink;
        Runner runner;
        const QString protocol = dir.filePath("protocol.txt");
        QCOMPARE(runner.run.run(options(tree, protocol, debug)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), QStringList{"a.png"});
        QVERIFY(!QFileInfo::exists(killed.path()));
        QVERIFY(QFileInfo(running.path()).isDir());
        QCOMPARE(QDir(debug).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{QFileInfo(running.path()).fileName()});
        bool logged = false;
        for (const auto &[level, text] : sink.messages()) {
            if (text.trimmed()
                == QStringLiteral("Removed %1, left by a batch run that did not end").arg(killed.path())) {
                logged = true;
                QCOMPARE(level, Log::Info);
            }
        }
        QVERIFY2(logged, qPrintable(sink.texts().join('\n')));
        QVERIFY2(sink.texts().filter(running.path()).isEmpty(), qPrintable(sink.texts().join('\n')));
    }

    // Two runs into one folder at once: while the first lives, the second
    // replaces none of its snapshots, neither those written before the
    // second began nor later ones; the second's go to names of their own.
    // The first, ending last, replaces none of the second's either.
    void runsAtOnceKeepEachOthersSnapshots()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        const QStringList bases{"a", "b", "c", "d", "e", "f"};
        for (const QString &base : bases)
            QVERIFY(writeFlatPicture(tree + '/' + base + ".png"));
        const QString output = dir.filePath("out");
        QVERIFY(QDir().mkpath(output));
        const QColor firstColour(Qt::darkRed);
        const QColor secondColour(Qt::darkCyan);

        KalvorTest::BatchRunHolder first(KalvorTest::BatchRunHolder::Mode::Pause, tree, dir.filePath("first.txt"),
                                         output);
        QCOMPARE(first.nextLine(), QStringLiteral("paused"));
        QCOMPARE(colourOf(output + "/a_star.png"), firstColour);
        QCOMPARE(colourOf(output + "/b_star.png"), firstColour);

        Runner second;
        QCOMPARE(second.run.run(options(tree, dir.filePath("second.txt"), output)).outcome,
                 BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(dir.filePath("second.txt")),
                 (QStringList{"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"}));
        QCOMPARE(colourOf(output + "/a_star.png"), firstColour);
        QCOMPARE(colourOf(output + "/b_star.png"), firstColour);
        for (const QString name : {"a-2", "b-2", "c", "d", "e", "f"})
            QCOMPARE(colourOf(output + '/' + name + "_star.png"), secondColour);

        // The first, ending later, keeps the second's files in turn.
        QVERIFY(first.resumeToTheEnd());
        QCOMPARE(namesIn(dir.filePath("first.txt")),
                 (QStringList{"a.png", "b.png", "c.png", "d.png", "e.png", "f.png"}));
        for (const QString name : {"a", "b", "c-2", "d-2", "e-2", "f-2"})
            QCOMPARE(colourOf(output + '/' + name + "_star.png"), firstColour);
        for (const QString name : {"a-2", "b-2", "c", "d", "e", "f"})
            QCOMPARE(colourOf(output + '/' + name + "_star.png"), secondColour);
        QCOMPARE(QDir(output).entryList({"*_star.png"}, QDir::Files).size(), 12);
    }

    // Two runs into one folder over the same images, the second begun while
    // the first ran, and the first ended while the second still runs: the
    // second replaces no file of the first, neither those written before it
    // began nor those written after, and says where its own went. Both
    // protocols hold every row.
    void runsThatOverlapKeepEachOthersFiles()
    {
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        const QStringList bases{"a", "b", "c", "d"};
        for (const QString &base : bases)
            QVERIFY(writeFlatPicture(tree + '/' + base + ".png"));
        const QString output = dir.filePath("out");
        QVERIFY(QDir().mkpath(output));
        const QColor firstColour(Qt::darkRed);
        const QColor secondColour(Qt::darkCyan);

        KalvorTest::BatchRunHolder first(KalvorTest::BatchRunHolder::Mode::Pause, tree, dir.filePath("first.txt"),
                                         output);
        QCOMPARE(first.nextLine(), QStringLiteral("paused"));
        bool firstFinished = false;
        RecordingSink sink;
        Runner second;
        second.run.setStage(firstEndsAtTheFirstSnapshot(first, firstFinished, secondColour));
        QCOMPARE(second.run.run(options(tree, dir.filePath("second.txt"), output)).outcome,
                 BatchRun::Outcome::Finished);
        QVERIFY(firstFinished);

        const QStringList names{"a.png", "b.png", "c.png", "d.png"};
        QCOMPARE(namesIn(dir.filePath("first.txt")), names);
        QCOMPARE(namesIn(dir.filePath("second.txt")), names);
        for (const QString &base : bases) {
            QCOMPARE(colourOf(output + '/' + base + "_star.png"), firstColour);
            QCOMPARE(colourOf(output + '/' + base + "-2_star.png"), secondColour);
            const QString stem = StarDebugPictures::stem(QFileInfo(tree + '/' + base + ".png"));
            for (const QString &name : {stem + "_init.png", stem + "-2_init.png"})
                QVERIFY2(!QImage(output + '/' + name).isNull(), qPrintable(name));
        }
        QCOMPARE(QDir(output).entryList({"*_star.png"}, QDir::Files).size(), 8);
        QCOMPARE(QDir(output).entryList({"*_init.png"}, QDir::Files).size(), 8);
        const QString said =
            QStringLiteral("Wrote %1/a-2_star.png beside %1/a_star.png, which is kept: another batch run "
                           "wrote it while this one ran ")
                .arg(output);
        QVERIFY2(sink.texts().contains(said), qPrintable(sink.texts().join('\n')));
    }

    // Runs over sets of images that overlap, into one protocol path, the
    // second begun while the first ran: the run that ends first gives the
    // protocol its name, the other writes beside it and says so. Neither
    // loses a row, whichever ends first.
    void runsThatOverlapKeepBothProtocols_data()
    {
        QTest::addColumn<bool>("firstEndsFirst");
        QTest::newRow("the first run ends first") << true;
        QTest::newRow("the second run ends first") << false;
    }

    void runsThatOverlapKeepBothProtocols()
    {
        QFETCH(bool, firstEndsFirst);
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        for (const QString name : {"a.png", "b.png", "c.png", "sub/d.png", "sub/e.png"})
            QVERIFY(writeFlatPicture(tree + '/' + name));
        const QString protocol = dir.filePath("protocol.txt");
        const QString beside = dir.filePath("protocol-2.txt");
        const QStringList firstNames{"a.png", "b.png", "c.png", "d.png", "e.png"};
        const QStringList secondNames{"d.png", "e.png"};

        KalvorTest::BatchRunHolder first(KalvorTest::BatchRunHolder::Mode::Pause, tree, protocol);
        QCOMPARE(first.nextLine(), QStringLiteral("paused"));
        bool firstFinished = false;
        RecordingSink sink;
        Runner second;
        if (firstEndsFirst)
            second.run.setStage(firstEndsAtTheFirstSnapshot(first, firstFinished, Qt::darkCyan));
        const BatchRun::Result result = second.run.run(options(tree + "/sub", protocol));
        QCOMPARE(result.outcome, BatchRun::Outcome::Finished);
        if (!firstEndsFirst)
            QVERIFY(first.resumeToTheEnd());
        else
            QVERIFY(firstFinished);

        QCOMPARE(namesIn(protocol), firstEndsFirst ? firstNames : secondNames);
        QCOMPARE(namesIn(beside), firstEndsFirst ? secondNames : firstNames);
        QCOMPARE(QDir(dir.path()).entryList({"protocol*"}, QDir::Files),
                 (QStringList{"protocol-2.txt", "protocol.txt"}));
        // The run that wrote beside says so, in its log and its result.
        const QString said = QStringLiteral("The protocol was written to %1: %2 is kept, as another batch run wrote it "
                                            "while this one ran.")
                                 .arg(beside, protocol);
        QCOMPARE(result.notes.contains(said), firstEndsFirst);
        QCOMPARE(result.protocolPath, firstEndsFirst ? beside : protocol);
        QCOMPARE(sink.texts().contains(said + ' '), firstEndsFirst);
    }

    // A run killed after its second image leaves the header and those two
    // rows, whole, in a file beside the protocol that says it is partial;
    // the protocol of an earlier run stays as it was. The next run names
    // that file, keeps it as it is, and writes its own protocol.
    void killedRunLeavesItsRows_data()
    {
        QTest::addColumn<bool>("earlierRun");
        QTest::newRow("over an earlier protocol") << true;
        QTest::newRow("into a new folder") << false;
    }

    void killedRunLeavesItsRows()
    {
        QFETCH(bool, earlierRun);
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        for (const QString name : {"a.png", "b.png", "c.png", "d.png"})
            QVERIFY(writeFlatPicture(tree + '/' + name));
        const QString protocol = dir.filePath("protocol.txt");
        if (earlierRun)
            QVERIFY(writeText(protocol, "the earlier protocol\n"));
        const QByteArray earlierProtocol = bytesOf(protocol);

        KalvorTest::BatchRunHolder killed(KalvorTest::BatchRunHolder::Mode::Pause, tree, protocol);
        QCOMPARE(killed.nextLine(), QStringLiteral("paused"));
        QVERIFY(killed.kill());

        const QString rows = dir.filePath("protocol.partial.txt");
        QCOMPARE(namesIn(rows), (QStringList{"a.png", "b.png"}));
        const QByteArray rowsBytes = bytesOf(rows);
        QVERIFY(rowsBytes.endsWith('\n'));
        for (const QString &line : linesOf(rows).mid(1))
            QCOMPARE(line.split('\t').mid(1), FailedFields);
        QCOMPARE(bytesOf(protocol), earlierProtocol);

        RecordingSink sink;
        Runner later;
        QCOMPARE(later.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), (QStringList{"a.png", "b.png", "c.png", "d.png"}));
        QCOMPARE(bytesOf(rows), rowsBytes);
        bool named = false;
        for (const auto &[level, text] : sink.messages()) {
            if (text.trimmed()
                == QStringLiteral("Kept %1: it holds the rows of an earlier batch run that ended before its "
                                  "protocol was written")
                       .arg(rows)) {
                named = true;
                QCOMPARE(level, Log::Warning);
            }
        }
        QVERIFY2(named, qPrintable(sink.texts().join('\n')));
        // And so does every run after it, as long as the file is there.
        RecordingSink again;
        Runner third;
        QCOMPARE(third.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(bytesOf(rows), rowsBytes);
        QCOMPARE(again.texts().filter(rows).size(), 1);
    }

    // A protocol on a disk that fills is said at the write that fails, and
    // the run stops there: at the header nothing is measured and nothing
    // left behind; at a row the rows before it are kept whole, under the
    // protocol's name, and the row not written is in the log.
    void protocolOnAFullDisk_data()
    {
        QTest::addColumn<int>("passingWrites"); // to the rows' file: the header, then one per row
        QTest::addColumn<QStringList>("rows");  // kept in the protocol
        QTest::newRow("at the header") << 0 << QStringList();
        QTest::newRow("at the third row") << 3 << QStringList{"a.png", "b.png"};
    }

    void protocolOnAFullDisk()
    {
        QFETCH(int, passingWrites);
        QFETCH(QStringList, rows);
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        for (const QString name : {"a.png", "b.png", "c.png", "d.png", "e.png"})
            QVERIFY(writeFlatPicture(tree + '/' + name));
        const QString protocol = dir.filePath("protocol.txt");
        QVERIFY(writeText(protocol, "the earlier protocol\n"));
        RecordingSink sink;
        Runner runner;
        BatchRun::Result result;
        {
            const FullDisk::Scope full([](const QByteArray &path) { return path.endsWith(".partial.txt"); },
                                       passingWrites);
            result = runner.run.run(options(tree, protocol));
        }
        const QString noSpace = qt_error_string(ENOSPC);
        QCOMPARE(result.error, noSpace);
        const QStringList texts = sink.texts();
        if (rows.isEmpty()) {
            QCOMPARE(result.outcome, BatchRun::Outcome::ProtocolUnwritable);
            QVERIFY2(
                texts.contains(QStringLiteral("Cannot open the batch protocol file %1: %2 ").arg(protocol, noSpace)),
                qPrintable(texts.join('\n')));
            QVERIFY(texts.filter("Processing").isEmpty());
            QCOMPARE(bytesOf(protocol), QByteArray("the earlier protocol\n"));
            QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"protocol.txt"});
            return;
        }
        QCOMPARE(result.outcome, BatchRun::Outcome::ProtocolFailed);
        QCOMPARE(namesIn(protocol), rows);
        QVERIFY(bytesOf(protocol).endsWith('\n'));
        QCOMPARE(result.protocolPath, protocol);
        // Said at once: after the image whose row failed, no other was begun.
        const qsizetype said = texts.indexOf(QStringLiteral("Cannot write the batch protocol file %1: %2 ")
                                                 .arg(dir.filePath("protocol.partial.txt"), noSpace));
        QVERIFY2(said > 0, qPrintable(texts.join('\n')));
        QCOMPARE(texts.filter("Processing").last(), QStringLiteral("3/5: Processing c.png "));
        QVERIFY(texts.indexOf(QStringLiteral("3/5: Processing c.png ")) < said);
        QVERIFY2(texts.value(said + 1).startsWith(QStringLiteral("The run stops. The row of c.png, which is not in the "
                                                                 "file: c.png\t-1.000000")),
                 qPrintable(texts.join('\n')));
        QCOMPARE(QDir(dir.path()).entryList({"*.txt"}, QDir::Files), QStringList{"protocol.txt"});
    }

    // A picture that cannot be written is named as the user knows it, with
    // the system's reason; the run goes on, and its result says how many
    // were lost.
    void picturesThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<bool>("debugOutput");
        QTest::addColumn<QByteArray>("fullFor"); // files whose disk is full; empty: none
        QTest::addColumn<QString>("picture");    // in the output folder; "%stem": the debug pictures' stem
        QTest::addColumn<int>("error");
        const QString longName = QString(250, 'n');
        QTest::newRow("snapshot name too long")
            << longName + ".png" << false << QByteArray() << longName + "_star.png" << ENAMETOOLONG;
        QTest::newRow("snapshot on a full disk")
            << "a.png" << false << QByteArray("_star.png") << "a_star.png" << ENOSPC;
        QTest::newRow("debug picture on a full disk")
            << "a.png" << true << QByteArray("_init.png") << "%stem_init.png" << ENOSPC;
    }

    void picturesThatCannotBeWritten()
    {
        QFETCH(QString, image);
        QFETCH(bool, debugOutput);
        QFETCH(QByteArray, fullFor);
        QFETCH(QString, picture);
        QFETCH(int, error);
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + '/' + image));
        const QString output = dir.filePath("out");
        picture.replace("%stem", StarDebugPictures::stem(QFileInfo(tree + '/' + image)));
        RecordingSink sink;
        Runner runner;
        BatchRun::Result result;
        {
            const FullDisk::Scope full(
                [&fullFor](const QByteArray &path) { return !fullFor.isEmpty() && path.endsWith(fullFor); });
            result = runner.run.run(options(tree, dir.filePath("protocol.txt"), debugOutput ? output : QString()));
        }
        QCOMPARE(result.outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(dir.filePath("protocol.txt")).size(), 1);
        const QString kind = debugOutput ? QStringLiteral("debug picture") : QStringLiteral("snapshot");
        const QString folder = debugOutput ? output : dir.filePath("protocol_snapshots");
        const QString expected =
            QStringLiteral("Cannot write the %1 %2/%3: %4 ").arg(kind, folder, picture, qt_error_string(error));
        bool said = false;
        for (const auto &[level, text] : sink.messages()) {
            QVERIFY2(!text.contains(".kalvor-batch-"), qPrintable(text));
            if (text == expected) {
                said = true;
                QCOMPARE(level, Log::Warning);
            }
        }
        QVERIFY2(said, qPrintable(expected + "\nnot in\n" + sink.texts().join('\n')));
        QCOMPARE(result.notes,
                 QStringList{"Snapshots or debug pictures that could not be written: 1; the log says why."});
        QVERIFY(!QFile::exists(folder + '/' + picture));
    }

    // A run killed while it saves a snapshot leaves every file of the
    // earlier run whole and no file of its own under a name of the user's
    // (the protocol as it was, or none), but its rows beside the protocol;
    // the next run writes under the snapshots' own names, takes away the
    // pictures the killed run left, and keeps its rows.
    void killWhileSavingLeavesNoBrokenFile_data()
    {
        QTest::addColumn<bool>("earlierRun");
        QTest::newRow("over an earlier run's files") << true;
        QTest::newRow("into a new folder") << false;
    }

    void killWhileSavingLeavesNoBrokenFile()
    {
        QFETCH(bool, earlierRun);
        QTemporaryDir dir;
        const QString tree = dir.filePath("T");
        QVERIFY(writeFlatPicture(tree + "/a.png"));
        QVERIFY(writeFlatPicture(tree + "/b.png"));
        const QString protocol = dir.filePath("protocol.txt");
        const QString output = dir.filePath("protocol_snapshots");
        const QStringList snapshots{"a_star.png", "b_star.png"};
        if (earlierRun) {
            Runner runner;
            QCOMPARE(runner.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        }
        const QByteArray earlierProtocol = bytesOf(protocol);
        const QByteArray earlierSnapshot = bytesOf(output + "/a_star.png");

        KalvorTest::BatchRunHolder killed(KalvorTest::BatchRunHolder::Mode::Kill, tree, protocol);
        const QString saving = killed.nextLine();
        QVERIFY2(saving.startsWith("saving " + QFileInfo(dir.path()).canonicalFilePath() + '/'), qPrintable(saving));
        QVERIFY(killed.kill());

        QCOMPARE(QDir(output).entryList(QDir::Files), earlierRun ? snapshots : QStringList());
        QCOMPARE(bytesOf(output + "/a_star.png"), earlierSnapshot);
        QCOMPARE(QFileInfo::exists(protocol), earlierRun);
        QCOMPARE(bytesOf(protocol), earlierProtocol);
        // The row of the image done stands beside it.
        const QString rows = dir.filePath("protocol.partial.txt");
        QCOMPARE(namesIn(rows), QStringList{"a.png"});
        const QByteArray rowsBytes = bytesOf(rows);

        Runner later;
        QCOMPARE(later.run.run(options(tree, protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), (QStringList{"a.png", "b.png"}));
        QCOMPARE(QDir(output).entryList(QDir::Files), snapshots);
        for (const QString &name : snapshots)
            QCOMPARE(colourOf(output + '/' + name), QColor(Qt::darkCyan));
        // Of the runs' own files, only the records stay, hidden, and the
        // killed run's rows.
        QCOMPARE(QDir(output).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
                 (QStringList{".kalvor-batch-output", "a_star.png", "b_star.png"}));
        QCOMPARE(
            QDir(dir.path()).entryList(QDir::Hidden | QDir::AllEntries | QDir::NoDotAndDotDot),
            (QStringList{".kalvor-batch-output", "protocol.partial.txt", "protocol.txt", "protocol_snapshots", "T"}));
        QCOMPARE(bytesOf(rows), rowsBytes);
    }

    // Cancelling a centre scan ends the run after that image's line.
    void cancelEndsTheRun()
    {
        QTemporaryDir dir;
        QVERIFY(writeText(dir.filePath("T/a.png"), "not an image\n"));
        QVERIFY(writeFlatPicture(dir.filePath("T/b.png")));
        QVERIFY(writeFlatPicture(dir.filePath("T/c.png")));
        Runner runner;
        runner.session.setWorkRunner(runCancelled);
        const QString protocol = dir.filePath("protocol.txt");
        const BatchRun::Result result = runner.run.run(options(dir.filePath("T"), protocol));
        QCOMPARE(result.outcome, BatchRun::Outcome::Canceled);
        QCOMPARE(result.lastCode, int(MeasurementSession::ScanCanceled));
        QCOMPARE(namesIn(protocol), (QStringList{"a.png", "b.png"}));
    }

    // Asked to stop while an image is measured, the run gives that image its
    // line and ends there; asked during the last image, it has finished.
    void stopEndsTheRunAfterTheCurrentImage_data()
    {
        QTest::addColumn<int>("stopDuring"); // 1-based image
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("outcome");
        QTest::newRow("first image") << 1 << QStringList{"a.png"} << int(BatchRun::Outcome::Canceled);
        QTest::newRow("second image") << 2 << QStringList{"a.png", "b.png"} << int(BatchRun::Outcome::Canceled);
        QTest::newRow("last image") << 3 << QStringList{"a.png", "b.png", "c.png"} << int(BatchRun::Outcome::Finished);
    }

    void stopEndsTheRunAfterTheCurrentImage()
    {
        QFETCH(int, stopDuring);
        QFETCH(QStringList, names);
        QFETCH(int, outcome);
        QTemporaryDir dir;
        for (const char *name : {"T/a.png", "T/b.png", "T/c.png"})
            QVERIFY(writeFlatPicture(dir.filePath(name)));
        Runner runner;
        int found = 0;
        BatchRun::Stage stage;
        stage.findStar = [&](const MeasurementSettings &settings) {
            if (++found == stopDuring)
                runner.run.stopAfterCurrentImage();
            return runner.session.findStar(settings).code;
        };
        runner.run.setStage(stage);
        const QString protocol = dir.filePath("protocol.txt");
        QCOMPARE(int(runner.run.run(options(dir.filePath("T"), protocol)).outcome), outcome);
        QCOMPARE(namesIn(protocol), names);
        QCOMPARE(found, stopDuring);
        // The next run is not stopped by the request of this one.
        QCOMPARE(runner.run.run(options(dir.filePath("T"), protocol)).outcome, BatchRun::Outcome::Finished);
    }

    // A protocol that cannot be written runs nothing.
    void unwritableProtocol()
    {
        QTemporaryDir dir;
        QVERIFY(writeFlatPicture(dir.filePath("T/a.png")));
        RecordingSink sink;
        Runner runner;
        QSignalSpy running(&runner.run, &BatchRun::runningChanged);
        const BatchRun::Result result =
            runner.run.run(options(dir.filePath("T"), dir.filePath("no/such/folder/protocol.txt")));
        QCOMPARE(result.outcome, BatchRun::Outcome::ProtocolUnwritable);
        QCOMPARE(result.lastCode, 1);
        QVERIFY(!result.error.isEmpty());
        QVERIFY(sink.texts().filter("Found").isEmpty());
        QCOMPARE(running.count(), 0);
        QVERIFY(!runner.session.isImageLoaded());
    }

    // The run says it is running while it opens and measures (the window
    // then keeps its boxes to itself), and not afterwards.
    void runningWhileItMeasures()
    {
        QTemporaryDir dir;
        QVERIFY(writeFlatPicture(dir.filePath("T/a.png")));
        MeasurementSession session;
        BatchRun run(session);
        QList<bool> seen;
        BatchRun::Stage stage;
        stage.open = [&](const QString &path) {
            seen << run.isRunning();
            return session.open(path, MeasurementSettings()).opened;
        };
        run.setStage(stage);
        QSignalSpy running(&run, &BatchRun::runningChanged);
        QCOMPARE(run.run(options(dir.filePath("T"), dir.filePath("p.txt"))).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(seen, QList<bool>{true});
        QCOMPARE(running.count(), 2);
        QCOMPARE(running[0][0].toBool(), true);
        QCOMPARE(running[1][0].toBool(), false);
        QVERIFY(!run.isRunning());
    }

    // Between its steps (opening, star finding, snapshot, the next image's
    // opening) the run lets the event loop run: the calls and zero-time
    // timers posted in one step have run when the next one begins.
    void stepsLetTheEventLoopRun()
    {
        QTemporaryDir dir;
        QVERIFY(writeFlatPicture(dir.filePath("T/a.png")));
        QVERIFY(writeFlatPicture(dir.filePath("T/b.png")));
        MeasurementSession session;
        BatchRun run(session);
        QStringList steps;
        int waiting = 0;
        const auto step = [&](const char *name) {
            steps << QString::fromLatin1(name) + (waiting > 0 ? " before the posted work" : "");
            waiting += 2;
            QMetaObject::invokeMethod(
                &run, [&waiting] { --waiting; }, Qt::QueuedConnection);
            QTimer::singleShot(0, &run, [&waiting] { --waiting; });
        };
        BatchRun::Stage stage;
        stage.open = [&](const QString &path) {
            step("open");
            return session.open(path, MeasurementSettings()).opened;
        };
        stage.findStar = [&](const MeasurementSettings &settings) {
            step("find");
            return session.findStar(settings).code;
        };
        stage.snapshot = [&] {
            step("snapshot");
            QImage picture(16, 12, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            return picture;
        };
        run.setStage(stage);
        QCOMPARE(run.run(options(dir.filePath("T"), dir.filePath("p.txt"))).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(steps, (QStringList{"open", "find", "snapshot", "open", "find", "snapshot"}));
    }

    // The snapshots are written on the work thread: the GUI thread goes on
    // meanwhile.
    void writesOffTheGuiThread()
    {
        QTemporaryDir dir;
        QVERIFY(writeStar(dir.filePath("T/a.tif"), 1.5));
        QVERIFY(writeFlatPicture(dir.filePath("T/b.png")));
        Runner runner;
        {
            const std::lock_guard<std::mutex> lock(Seen::mutex);
            Seen::snapshotWrites.clear();
        }
        const QString protocol = dir.filePath("protocol.txt");
        QCOMPARE(runner.run.run(options(dir.filePath("T"), protocol)).outcome, BatchRun::Outcome::Finished);
        QCOMPARE(namesIn(protocol), (QStringList{"a.tif", "b.png"}));
        const std::lock_guard<std::mutex> lock(Seen::mutex);
        QCOMPARE(Seen::snapshotWrites, (QList<bool>{false, false}));
    }
};

KALVOR_TEST_MAIN(TestBatchRun)
#include "tst_batchrun.moc"
