// The program's main for the update check's quit test: the same application
// and window, shown and run the same way, with one addition: a line "close"
// on standard input closes the window as the user does. Everything that
// happens after that, until the process ends, is the program's own.

#include "app/MainWindow.h"

#include <QApplication>
#include <QSocketNotifier>

#include <unistd.h>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    MainWindow window;
    window.showMainWindow();

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray received;
    QObject::connect(&input, &QSocketNotifier::activated, &window, [&] {
        char buffer[64];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count > 0)
            received.append(buffer, count);
        if (count <= 0 || received.contains("close\n")) {
            input.setEnabled(false);
            window.close();
        }
    });
    return application.exec();
}
