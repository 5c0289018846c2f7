// Saves what an X screen shows once it has settled: scripts/run uses it to
// take the screenshot of a window started under a virtual X server (run with
// a black root window, -br). The picture is cropped to the part that differs
// from the root's black, so a lone window gives a window-sized picture.
//
// Usage: grab_screen OUTPUT.png [TIMEOUT_SECONDS [PID]]
// With PID, the screen only counts as settled while that process is idle: a
// program that paints while it still reads its image is not done yet.
// Exit code 0 when saved, 1 when nothing was shown or it never settled.

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QThread>

#include <cstdio>
#include <unistd.h>

namespace {

constexpr int minimumShownWidth = 640;
constexpr int minimumShownHeight = 400;

QRect shownArea(const QImage &screen)
{
    int left = screen.width();
    int top = screen.height();
    int right = -1;
    int bottom = -1;
    for (int y = 0; y < screen.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(screen.constScanLine(y));
        for (int x = 0; x < screen.width(); ++x) {
            if ((row[x] & 0xffffff) != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    return right < 0 ? QRect() : QRect(QPoint(left, top), QPoint(right, bottom));
}

// CPU seconds the process has used so far; negative when it cannot be read.
double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    // The name in parentheses may hold spaces: fields count from its end.
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        return -1;
    // utime and stime, fields 14 and 15 of the whole line.
    return double(fields.at(11).toLongLong() + fields.at(12).toLongLong()) / double(sysconf(_SC_CLK_TCK));
}

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: grab_screen OUTPUT.png [TIMEOUT_SECONDS [PID]]\n");
        return 2;
    }
    const QString output = QString::fromLocal8Bit(argv[1]);
    const qint64 timeoutMs = (argc > 2 ? QString(argv[2]).toInt() : 60) * 1000;
    const qint64 pid = argc > 3 ? QString(argv[3]).toLongLong() : 0;
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        std::fprintf(stderr, "grab_screen: no screen\n");
        return 1;
    }

    // Settled: the same non-empty picture three times, a second apart, after
    // the first appearance (the image is loaded and painted after the window
    // shows, later still on a loaded machine).
    QElapsedTimer clock;
    clock.start();
    QImage previous;
    int sameInRow = 0;
    double cpuBefore = cpuSeconds(pid);
    while (clock.elapsed() < timeoutMs) {
        QThread::msleep(1000);
        const double cpuNow = cpuSeconds(pid);
        // More than a tenth of a core in the last second: still working.
        const bool busy = cpuBefore >= 0 && cpuNow >= 0 && cpuNow - cpuBefore > 0.1;
        cpuBefore = cpuNow;
        if (busy) {
            previous = QImage();
            sameInRow = 0;
            continue;
        }
        const QImage current = screen->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
        const QRect area = shownArea(current);
        // The graphs' own OpenGL windows appear before the window around them
        // is painted: wait for something window-sized.
        if (area.width() < minimumShownWidth || area.height() < minimumShownHeight) {
            previous = QImage();
            sameInRow = 0;
            continue;
        }
        const QImage shown = current.copy(area);
        sameInRow = shown == previous ? sameInRow + 1 : 0;
        if (sameInRow == 2) {
            if (!shown.save(output)) {
                std::fprintf(stderr, "grab_screen: cannot write %s\n", qPrintable(output));
                return 1;
            }
            return 0;
        }
        previous = shown;
    }
    std::fprintf(stderr, "grab_screen: nothing settled on the screen within %lld s\n", timeoutMs / 1000);
    return 1;
}
