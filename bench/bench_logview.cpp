// Log view: 100,000 protocol lines logged on the GUI thread into a shown log
// view that keeps at most 10,000 entries, as a long batch run does. Prints the
// total time and the time per line for each block of 10,000 lines, which must
// not grow once the view is full. Not a Google Benchmark: key=value lines.

#include "framework/core/Logger.h"
#include "framework/frame/LogWidget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char *argv[])
{
    // Settings of the view go to a throw-away folder, never the user's.
    QTemporaryDir sandbox;
    qputenv("XDG_CONFIG_HOME", sandbox.path().toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vornak"));
    QCoreApplication::setApplicationName(QStringLiteral("LogBench"));

    LogWidget view;
    view.resize(1000, 400);
    view.setMaxEntries(10000);
    view.show();
    Logger::addDelegate(&view);

    constexpr int lines = 100000;
    constexpr int block = 10000;
    QElapsedTimer total;
    QElapsedTimer blockTimer;
    total.start();
    blockTimer.start();
    for (int i = 0; i < lines; ++i) {
        LogStream(Log::Info) << "1/1:"
                             << "ring" << i % 42 << "MTF10 R" << 0.251 << "G" << 0.262 << "B" << 0.244 << "PSF sigma"
                             << 1.234;
        if ((i + 1) % block == 0) {
            std::printf("block=%d us_per_line=%.2f\n", (i + 1) / block, blockTimer.nsecsElapsed() / 1000.0 / block);
            blockTimer.restart();
        }
    }
    QCoreApplication::processEvents();
    const double seconds = total.nsecsElapsed() / 1e9;
    std::printf("lines=%d max_entries=%d rows=%d total_s=%.3f\n", lines, view.maxEntries(), view.model()->rowCount(),
                seconds);
    Logger::removeDelegate(&view);
    return 0;
}
