#pragma once

#include "app/ApplicationSettings.h"
#include "app/MainWindow.h"

#include <QtTest>

#include <memory>

// The main window as the output commands' tests use it: one per process,
// shown, with the settings names the program gives itself, no shell
// registration and no silent update check.
namespace OutputsTest {

inline std::unique_ptr<MainWindow> showWindow(const QSize &size)
{
    qputenv(noShellRegistrationVariable, "1");
    QCoreApplication::setOrganizationName("Vornak");
    QCoreApplication::setApplicationName("Kalvor");
    lastCheckForUpdatesTime.setValue(QDateTime::currentDateTime());
    auto window = std::make_unique<MainWindow>();
    window->resize(size);
    window->showMainWindow();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

// Opens an image the way the command line does.
inline bool open(MainWindow &window, const QString &path)
{
    bool opened = false;
    return QMetaObject::invokeMethod(&window, "openSDI", Qt::DirectConnection, Q_RETURN_ARG(bool, opened),
                                     Q_ARG(QString, path))
        && opened;
}

} // namespace OutputsTest
