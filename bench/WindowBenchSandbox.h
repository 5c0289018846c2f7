#pragma once

// The main window's benchmarks run in a private settings folder and register
// nothing with the desktop, as the tests do; the user's own settings stay
// untouched.

#include "framework/frame/ZelMainWindow.h"

#include <QTemporaryDir>

// Points the XDG folders into home; call before the application object exists.
inline void enterWindowBenchSandbox(const QTemporaryDir &home)
{
    qputenv("XDG_CONFIG_HOME", home.filePath("config").toLocal8Bit());
    qputenv("XDG_CACHE_HOME", home.filePath("cache").toLocal8Bit());
    qputenv("XDG_DATA_HOME", home.filePath("data").toLocal8Bit());
    qputenv(noShellRegistrationVariable, "1");
}
