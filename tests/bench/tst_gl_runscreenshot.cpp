#include "support/TestMain.h"

#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <set>

namespace {

#if !defined(KALVOR_PROGRAM) || !defined(DEMO_STAR_PROGRAM) || !defined(GRAB_SCREEN_PROGRAM)
#error "the build names the program and the tools of scripts/run (tests/bench and bench/CMakeLists.txt)"
#endif

// What scripts/run does without a display: the program on its own virtual X
// server with a black root window, and the helper that cuts the settled
// window out of the screen.
const char *const headlessRun = R"(
    "$1" "$2" &
    pid=$!
    status=0
    "$3" "$4" 90 "$pid" || status=$?
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    exit "$status")";

} // namespace

// The headless screenshot of scripts/run: the program opens the demo star
// given on its command line, and the picture is the window, not a blank or
// whole screen.
class TestRunScreenshot : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

private Q_SLOTS:
    void demoStarIsShown()
    {
        // xvfb-run comes with the packages the build installs (scripts/common.sh).
        QVERIFY2(!QStandardPaths::findExecutable("xvfb-run").isEmpty(), "xvfb-run is not installed");
        const QString image = dir.filePath("demo-star.tif");
        QCOMPARE(QProcess::execute(QStringLiteral(DEMO_STAR_PROGRAM), {image}), 0);

        const QString shot = dir.filePath("kalvor-screenshot.png");
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        // The test's own sandbox (HOME, XDG folders) reaches the program.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("KALVOR_NO_SHELL_REGISTRATION", "1");
        environment.remove("DISPLAY");
        run.setProcessEnvironment(environment);
        run.start("xvfb-run",
                  {"-a", "-s", "-screen 0 1920x1080x24 -br", "bash", "-c", headlessRun, "run", KALVOR_PROGRAM, image,
                   QStringLiteral(GRAB_SCREEN_PROGRAM), shot});
        QVERIFY(run.waitForFinished(180000));
        QCOMPARE(run.exitCode(), 0);

        // Kept before any check, so that a failure can be looked at.
        const QString artifact = QCoreApplication::applicationDirPath() + "/run-screenshot.png";
        QFile::remove(artifact);
        QFile::copy(shot, artifact);
        const QImage picture(shot);
        QVERIFY(!picture.isNull());
        // The window alone: smaller than the screen, larger than a dialog.
        QCOMPARE_GE(picture.width(), 800);
        QCOMPARE_GE(picture.height(), 500);
        QVERIFY(picture.size() != QSize(1920, 1080));
        // The star: its black and white sectors fill much of the middle, in
        // many grey levels along their blurred edges.
        int dark = 0;
        int bright = 0;
        std::set<int> levels;
        const QRect middle(picture.width() / 5, picture.height() / 4, picture.width() / 3, picture.height() / 2);
        for (int y = middle.top(); y <= middle.bottom(); ++y) {
            for (int x = middle.left(); x <= middle.right(); ++x) {
                const int grey = qGray(picture.pixel(x, y));
                dark += grey < 40;
                bright += grey > 200;
                levels.insert(grey);
            }
        }
        const int area = middle.width() * middle.height();
        QCOMPARE_GE(dark, area / 10);
        QCOMPARE_GE(bright, area / 10);
        QCOMPARE_GE(int(levels.size()), 100);
    }
};

KALVOR_TEST_MAIN(TestRunScreenshot)
#include "tst_gl_runscreenshot.moc"
