/*
 * Opens QSettings stores by scope or from one replacing INI file, and writes them back with
 * controlled logging. A store is handed out as a shared pointer whose deleter commits before it
 * deletes, so pending changes reach the file with the last reference. The INI path and the record
 * of logged failures are shared by all callers behind one mutex. Code that wants a warning on
 * failure must call commit() itself, since the deleter only traces.
 */
#include "framework/core/SettingsStore.h"

#include "framework/core/Logger.h"

#include <QCoreApplication>
#include <QMutex>
#include <QSet>

namespace {

// Guarded by the mutex, which is not recursive: the functions here hold it only for a single
// access and call no other function of the store meanwhile.
struct StoreState
{
    QMutex mutex;
    QString iniFile;
    // Files whose failure has been logged: one warning per file and run is enough.
    QSet<QString> reported;
};
Q_GLOBAL_STATIC(StoreState, storeState)

QSettings *createStore(int scope)
{
    const QString organisation = QCoreApplication::organizationName();
    const QString application = QCoreApplication::applicationName();
    switch (SettingsStore::normalisedScope(scope)) {
    case 1:
        return new QSettings(QSettings::NativeFormat, QSettings::UserScope, organisation, application);
    case 2:
        // An empty application name makes QSettings use the file shared by the whole organisation.
        return new QSettings(QSettings::NativeFormat, QSettings::UserScope, organisation, QString());
    case 4:
        return new QSettings(QSettings::NativeFormat, QSettings::SystemScope, organisation, application);
    default:
        return new QSettings(QSettings::NativeFormat, QSettings::SystemScope, organisation, QString());
    }
}

void commitAndDelete(QSettings *settings)
{
    // Explicit stores have reported already; this last write-out only catches leftovers.
    SettingsStore::commit(*settings, SettingsStore::Failure::Trace);
    delete settings;
}

bool firstReport(const QString &fileName, QSettings::Status status)
{
    // A store may be released during program exit, after the static state is gone; the failure
    // then stays silent.
    if (storeState.isDestroyed())
        return false;
    // The status is part of the key, so one file can warn once for an access error and once for a
    // format error.
    const QString id = QString::number(int(status)) + fileName;
    QMutexLocker lock(&storeState->mutex);
    if (storeState->reported.contains(id))
        return false;
    storeState->reported.insert(id);
    return true;
}

} // namespace

int SettingsStore::normalisedScope(int scope)
{
    return scope == 1 || scope == 2 || scope == 4 ? scope : 8;
}

QSharedPointer<QSettings> SettingsStore::open(int scope)
{
    const QString ini = iniFile();
    QSettings *settings = ini.isEmpty() ? createStore(scope) : new QSettings(ini, QSettings::IniFormat);
    return QSharedPointer<QSettings>(settings, commitAndDelete);
}

QSharedPointer<QSettings> SettingsStore::openExact(int scope)
{
    QSettings *settings = createStore(scope);
    settings->setFallbacksEnabled(false);
    return QSharedPointer<QSettings>(settings, commitAndDelete);
}

bool SettingsStore::commit(QSettings &settings, Failure failure)
{
    // sync() has to come first, because it does the writing whose outcome status() reports.
    settings.sync();
    const QSettings::Status status = settings.status();
    if (status == QSettings::NoError)
        return true;
    if (failure == Failure::Trace) {
        LogStream(Log::Trace) << "Settings could not be written to" << settings.fileName();
        return false;
    }
    if (firstReport(settings.fileName(), status)) {
        if (status == QSettings::AccessError)
            LogStream(Log::Warning) << "Settings could not be saved to" << settings.fileName();
        else
            LogStream(Log::Warning) << "Settings file" << settings.fileName()
                                    << "is malformed; unreadable entries are ignored";
    }
    return false;
}

void SettingsStore::setIniFile(const QString &path)
{
    if (storeState.isDestroyed())
        return;
    QMutexLocker lock(&storeState->mutex);
    // Only stores opened from now on use the path; those already open keep their file.
    storeState->iniFile = path;
}

QString SettingsStore::iniFile()
{
    if (storeState.isDestroyed())
        return QString();
    QMutexLocker lock(&storeState->mutex);
    return storeState->iniFile;
}
