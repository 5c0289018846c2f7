#include "app/MainWindow.h"

#include <Q3DSurface>
#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

// The 3-D docks need OpenGL; this graph proves it works and stays for the run.
Q3DSurface *openGLProbe = nullptr;

// Set to a number of milliseconds, the start-up error box closes itself after
// that long, so that unattended runs of the refusal path end.
constexpr char errorBoxTimeoutVariable[] = "KALVOR_ERROR_BOX_TIMEOUT_MS";

int refuseToStart()
{
    std::fputs("Error", stdout);
    std::fflush(stdout);
    QMessageBox box(QMessageBox::Warning, QObject::tr("Error"),
                    QObject::tr("Unable to start Kalvor. Graphic card not supported."), QMessageBox::Ok);
    bool timeoutSet = false;
    const int timeoutMs = qEnvironmentVariableIntValue(errorBoxTimeoutVariable, &timeoutSet);
    if (timeoutSet)
        QTimer::singleShot(timeoutMs, &box, &QMessageBox::accept);
    box.exec();
    return -1;
}

} // namespace

int main(int argc, char **argv)
{
    QImageReader::setAllocationLimit(4096);
    QApplication application(argc, argv);

    openGLProbe = new Q3DSurface;
    if (!openGLProbe->hasContext())
        return refuseToStart();

    MainWindow window;
    window.showMainWindow();
    return application.exec();
}
