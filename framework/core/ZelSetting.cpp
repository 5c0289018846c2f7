/*
 * Keeps process-wide registries of settings, defaults and change listeners, and moves values
 * between setting objects and their QSettings stores. A constructor enters its object under scope
 * and key; load() and store() then open the scope's store, pass the value through StoredValue and
 * commit. After the commit, store() calls the key's listeners. One mutex guards the registries,
 * and it is free again before a listener or a setting's load() runs, so both may call back into
 * these functions without deadlock.
 */
#include "framework/core/ZelSetting.h"

#include "framework/core/BasicsSystem.h"
#include "framework/core/SettingsStore.h"

#include <QList>
#include <QMutex>
#include <QPointer>
#include <QUrl>

namespace {

struct SettingListener
{
    QPointer<QObject> context;
    AbstractZelSetting::Listener callback;
    // Tells a listener registered without a context from one whose context has been destroyed: the
    // pointer is null in both cases, but only the second is dead.
    bool noContext = false;

    bool isAlive() const { return noContext || !context.isNull(); }
};

// Filled mostly during static initialisation; read from whichever thread loads
// or stores a setting.
struct Registries
{
    QMutex mutex;
    QMultiMap<QString, AbstractZelSetting *> settings[4];
    QMap<QString, QVariant> defaults[4];
    QMap<QString, QList<SettingListener>> listeners;
};
// Created on first use, so static settings can register whatever the order of initialisation
// between files. Static objects can also outlive it at exit, hence the isDestroyed() tests before
// each access.
Q_GLOBAL_STATIC(Registries, registries)

int scopeIndex(int scope)
{
    switch (SettingsStore::normalisedScope(scope)) {
    case 1:
        return 0;
    case 2:
        return 1;
    case 4:
        return 2;
    default:
        return 3;
    }
}

void notifyListeners(const QString &key)
{
    if (registries.isDestroyed())
        return;
    // The callbacks run on a copy with the mutex released, so one may add a listener or store
    // another setting. A listener added meanwhile is first called at the next store.
    QList<SettingListener> pass;
    {
        QMutexLocker lock(&registries->mutex);
        pass = registries->listeners.value(key);
    }
    if (pass.isEmpty())
        return;
    bool sawDead = false;
    for (const SettingListener &listener : std::as_const(pass)) {
        // Tested right before the call, since an earlier callback of this pass may have destroyed
        // the context.
        if (listener.isAlive())
            listener.callback(key);
        else
            sawDead = true;
    }
    if (!sawDead || registries.isDestroyed())
        return;
    QMutexLocker lock(&registries->mutex);
    // Looked up afresh, because the list may have changed or gone while the mutex was free.
    auto found = registries->listeners.find(key);
    if (found == registries->listeners.end())
        return;
    found->removeIf([](const SettingListener &listener) { return !listener.isAlive(); });
    if (found->isEmpty())
        registries->listeners.erase(found);
}

// Nothing reads these; they are listed for the settings editor and the start-up pass.
ZelSetting<QUrl> cacheDirSetting(QStringLiteral("[DIR]CacheDir"),
                                 QUrl::fromLocalFile(Basics::installationFolder() + QStringLiteral("/cache")),
                                 AbstractZelSetting::SystemOrgScope);
ZelSetting<QUrl> cameraDBSetting(QStringLiteral("[DIR]CameraDB"),
                                 QUrl::fromLocalFile(Basics::installationFolder() + QStringLiteral("/data/cameras")),
                                 AbstractZelSetting::SystemOrgScope);

} // namespace

AbstractZelSetting::AbstractZelSetting(const QString &key, const QVariant &defaultValue, int scope)
    : m_key(key)
    , m_scope(scope)
{
    if (registries.isDestroyed())
        return;
    const int index = scopeIndex(scope);
    QMutexLocker lock(&registries->mutex);
    registries->settings[index].insert(key, this);
    registries->defaults[index].insert(key, defaultValue);
}

AbstractZelSetting::~AbstractZelSetting()
{
    if (registries.isDestroyed())
        return;
    QMutexLocker lock(&registries->mutex);
    // Removes this pair only; other objects registered under the same key stay.
    registries->settings[scopeIndex(m_scope)].remove(m_key, this);
}

bool AbstractZelSetting::load()
{
    const QSharedPointer<QSettings> store = settings();
    // Both branches work on the value in memory: toVariant() here would start a nested load on a
    // setting not read yet.
    if (store->contains(m_key))
        assignFromVariant(store->value(m_key));
    else
        store->setValue(m_key, StoredValue::encode(currentValue()));
    return SettingsStore::commit(*store, SettingsStore::Failure::Trace);
}

bool AbstractZelSetting::store(const QVariant &value)
{
    bool written = false;
    {
        const QSharedPointer<QSettings> store = settings();
        store->setValue(m_key, StoredValue::encode(value));
        written = SettingsStore::commit(*store);
    }
    notifyListeners(m_key);
    return written;
}

QSharedPointer<QSettings> AbstractZelSetting::settings() const
{
    return SettingsStore::open(m_scope);
}

void AbstractZelSetting::addListener(Listener callback, QObject *context)
{
    if (registries.isDestroyed())
        return;
    QMutexLocker lock(&registries->mutex);
    registries->listeners[m_key].append(SettingListener{context, std::move(callback), context == nullptr});
}

QString boolSettingKey(const QString &key)
{
    // "Startup/Dark theme" becomes "Startup/[bool]Dark theme", and a second call changes nothing
    // more. split() returns at least one part, so last() is valid for an empty key too.
    QStringList parts = key.split(QLatin1Char('/'));
    QString &last = parts.last();
    if (last.startsWith(QLatin1Char('[')) || last.startsWith(QLatin1Char('.')))
        return key;
    last.prepend(QStringLiteral("[bool]"));
    return parts.join(QLatin1Char('/'));
}

QMultiMap<QString, AbstractZelSetting *> settingRegistry(int scope)
{
    if (registries.isDestroyed())
        return {};
    QMutexLocker lock(&registries->mutex);
    return registries->settings[scopeIndex(scope)];
}

QMap<QString, QVariant> defaultRegistry(int scope)
{
    if (registries.isDestroyed())
        return {};
    QMutexLocker lock(&registries->mutex);
    return registries->defaults[scopeIndex(scope)];
}

QStringList writeDefaultSettings(const QMap<QString, QVariant> &defaults, int scopes)
{
    QStringList differing;
    for (const int scope : {1, 2, 4, 8}) {
        if (!(scopes & scope))
            continue;
        const QSharedPointer<QSettings> store = SettingsStore::openExact(scope);
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it) {
            // The stored value is decoded to the default's own type before the comparison, so that
            // the form it has in the store does not decide the result.
            if (!store->contains(it.key()))
                store->setValue(it.key(), StoredValue::encode(it.value()));
            else if (StoredValue::decode(store->value(it.key()), it.value().metaType()) != it.value())
                differing.append(it.key());
        }
        SettingsStore::commit(*store, SettingsStore::Failure::Trace);
    }
    return differing;
}

void reloadSettings(const QStringList &keys)
{
    for (const int scope : {1, 2, 4, 8}) {
        const QMultiMap<QString, AbstractZelSetting *> registry = settingRegistry(scope);
        // load() leaves m_loaded alone, so a setting not used before reads its store once more on
        // first use.
        for (auto it = registry.cbegin(); it != registry.cend(); ++it) {
            if (keys.contains(it.key()))
                it.value()->load();
        }
    }
}

void reloadSettings(int scope)
{
    const QMultiMap<QString, AbstractZelSetting *> registry = settingRegistry(scope);
    for (AbstractZelSetting *setting : registry)
        setting->load();
}

void setSettingsIniFile(const QString &path)
{
    SettingsStore::setIniFile(path);
}

QString settingsIniFile()
{
    return SettingsStore::iniFile();
}
