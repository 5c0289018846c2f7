#pragma once

// The application version as fixed at build time.

#include <QString>
#include <QStringList>

// "major.minor", such as "0.0"; for QCoreApplication, window titles and crash
// dump names.
QString versionString();
// The about page's line: "Version 0.0, build <id> from <date> <time>".
QString versionText();
// The optional features compiled in.
QStringList buildFeatures();
