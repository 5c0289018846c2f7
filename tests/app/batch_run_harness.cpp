// A batch run in a process of its own, for the tests of what runs into one
// folder do to each other and of what a killed run leaves:
//     batch_run_harness pause|kill <image folder> <protocol> [<debug folder>]
// runs a batch on the session alone, each snapshot filled dark red. With
// "pause" it prints "paused" before its third snapshot and goes on once a
// line arrives on its standard input; with "kill" it prints "saving <path>"
// as it begins to write the first PNG file and waits there until it is killed.
// It exits with 0 when the run has finished.

#include "app/BatchRun.h"
#include "app/MeasurementSession.h"

#include <QApplication>
#include <QImage>

#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

namespace {

std::atomic<bool> stopAtSaving{false};

using Write = ssize_t (*)(int, const void *, size_t);

Write nextWrite()
{
    static const auto next = reinterpret_cast<Write>(dlsym(RTLD_NEXT, "write"));
    return next;
}

// The file the descriptor writes to, as the system names it.
QByteArray pathOf(int fd)
{
    char path[4096];
    const QByteArray link = "/proc/self/fd/" + QByteArray::number(fd);
    const ssize_t length = readlink(link.constData(), path, sizeof path);
    return length > 0 ? QByteArray(path, int(length)) : QByteArray();
}

void say(const QByteArray &line)
{
    const QByteArray text = line + '\n';
    nextWrite()(STDOUT_FILENO, text.constData(), size_t(text.size()));
}

} // namespace

// Stands in for the C library's write (the program's own definition comes
// first, for Qt too): every byte a picture gets passes here.
extern "C" ssize_t write(int fd, const void *buffer, size_t count)
{
    if (stopAtSaving.load()) {
        const QByteArray path = pathOf(fd);
        if (path.endsWith(".png")) {
            stopAtSaving = false;
            say("saving " + path);
            for (;;)
                pause();
        }
    }
    return nextWrite()(fd, buffer, count);
}

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    if (argc != 4 && argc != 5)
        return 2;
    const QByteArray mode = argv[1];
    if (mode != "pause" && mode != "kill")
        return 2;

    MeasurementSession session;
    BatchRun run(session);
    int snapshots = 0;
    BatchRun::Stage stage;
    stage.snapshot = [&] {
        if (mode == "pause" && ++snapshots == 3) {
            say("paused");
            char byte = 0;
            while (read(STDIN_FILENO, &byte, 1) > 0 && byte != '\n') {}
        }
        QImage picture(16, 12, QImage::Format_RGB32);
        picture.fill(Qt::darkRed);
        return picture;
    };
    run.setStage(stage);
    stopAtSaving = mode == "kill";

    BatchOptions options;
    options.imageFolder = QString::fromLocal8Bit(argv[2]);
    options.protocolFile = QString::fromLocal8Bit(argv[3]);
    options.debugOutput = argc == 5;
    options.debugFolder = argc == 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    return run.run(options).outcome == BatchRun::Outcome::Finished ? 0 : 1;
}
