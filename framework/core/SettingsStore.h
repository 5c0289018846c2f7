#pragma once

#include <QSettings>
#include <QSharedPointer>
#include <QString>

// Where typed settings live on this platform: QSettings in its native format,
// which on Linux is an INI file.
//
//   scope 1  user, application          $XDG_CONFIG_HOME/<org>/<app>.conf
//   scope 2  user, organisation         $XDG_CONFIG_HOME/<org>.conf
//   scope 4  machine, application       <first of $XDG_CONFIG_DIRS>/<org>/<app>.conf
//   scope 8  machine, organisation      <first of $XDG_CONFIG_DIRS>/<org>.conf
//
// Any other scope value behaves as 8. Organisation and application names are
// QCoreApplication's at the moment the store is opened.
//
// The machine locations are usually not writable for a normal user. A refused
// write never throws: commit() returns false. Only a value the program or the
// user explicitly stores warns (once per file); a default that cannot be written
// is expected on every start for the machine scopes and is traced only.
class SettingsStore
{
public:
    // The store of one scope, with Qt's fallbacks to the broader locations of
    // the same organisation; every scope maps to the INI file while one is set
    // with setIniFile(). The store is committed when the last pointer goes.
    static QSharedPointer<QSettings> open(int scope);

    // The exact location of one scope: no fallbacks, and the INI file is ignored.
    static QSharedPointer<QSettings> openExact(int scope);

    enum class Failure {
        Warn,
        Trace
    };

    // Writes pending changes out; false when the file could not be written or
    // read, with a warning (once per file) or a trace message.
    static bool commit(QSettings &settings, Failure failure = Failure::Warn);

    // An INI file that replaces every scope's store; empty for the native stores.
    static void setIniFile(const QString &path);
    static QString iniFile();

    // 1, 2, 4 or 8: the scope a value stands for.
    static int normalisedScope(int scope);
};
