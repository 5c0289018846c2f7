#pragma once

#include "framework/core/StoredValue.h"

#include <QMap>
#include <QMetaType>
#include <QMultiMap>
#include <QObject>
#include <QSettings>
#include <QSharedPointer>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <type_traits>

// Typed persistent options.
//
// A setting reads its value from its scope's store (see SettingsStore.h) on
// first use, writing its default there when the store lacks the key, and
// writes every change back at once; listeners of the key run after each
// write. Every setting registers itself, with its default, in process-wide
// registries per scope, which the start-up pass (writeDefaultSettings) and
// the settings editor (settingRegistry) read.
//
// Keys are QSettings paths: groups separated by "/", then the last part, which
// may begin with "." (hidden from the settings editor) or "_" (read-only there),
// then a bracketed, comma-separated hint list ("[bool]", "[DIR]", "[0-100]"...),
// then the name shown to the user: "Startup/[bool]Dark theme". Apart from
// boolSettingKey() this layer treats keys as opaque, case-sensitive strings.
//
// Settings take no lock of their own: one setting must not be loaded or changed
// from two threads at once; different settings may be used from any thread.
class AbstractZelSetting
{
public:
    // Bits of a scope mask as well; any other value behaves as SystemOrgScope.
    enum Scope {
        UserAppScope = 1,
        UserOrgScope = 2,
        SystemAppScope = 4,
        SystemOrgScope = 8,
    };

    using Listener = std::function<void(const QString &key)>;

    // Registers the setting and its default in the registries of its scope.
    AbstractZelSetting(const QString &key, const QVariant &defaultValue, int scope);
    // Unregisters the setting; its default stays registered.
    virtual ~AbstractZelSetting();
    Q_DISABLE_COPY_MOVE(AbstractZelSetting)

    QString key() const { return m_key; }
    int scope() const { return m_scope; }

    // The current value, loading it first when it has not been loaded.
    virtual QVariant toVariant() = 0;
    // Untyped setter of the settings editor: converts, loads on first use and
    // stores (notifying listeners) only when the value differs.
    virtual void setFromVariant(const QVariant &value) = 0;
    // Sets the value in memory only: no load, no store.
    virtual void assignFromVariant(const QVariant &value) = 0;

    // Reads the stored value; a key the store lacks (fallbacks to broader
    // locations included) is written with the current value. False when the
    // store could not be written or read.
    bool load();
    // Writes the value under the key, then calls the key's listeners. False when
    // the store refused the write; the listeners run all the same, since the
    // value in memory has changed.
    bool store(const QVariant &value);
    // A new store of the setting's scope, written out when the last pointer goes.
    QSharedPointer<QSettings> settings() const;

    // Calls callback(key) after each store of this key, for as long as context
    // exists (for ever when context is null).
    void addListener(Listener callback, QObject *context);

protected:
    // The value in memory, without loading.
    virtual QVariant currentValue() const = 0;

private:
    QString m_key;
    int m_scope;
};

// "[bool]" put in front of the key's last "/"-separated part, unless that part
// begins with "[" or "." already.
QString boolSettingKey(const QString &key);

template<typename T>
class ZelSetting : public AbstractZelSetting
{
public:
    ZelSetting(const QString &key, const T &defaultValue, int scope)
        : AbstractZelSetting(typedKey(key), QVariant::fromValue(defaultValue), scope)
        , m_value(defaultValue)
    {}

    T value()
    {
        ensureLoaded();
        return m_value;
    }

    // Stores only a value that differs by exact comparison (a NaN always does).
    void setValue(const T &value)
    {
        ensureLoaded();
        if (m_value == value)
            return;
        m_value = value;
        store(currentValue());
    }

    QVariant toVariant() override
    {
        ensureLoaded();
        return currentValue();
    }

    void setFromVariant(const QVariant &value) override { setValue(fromVariant(value)); }

    void assignFromVariant(const QVariant &value) override { m_value = fromVariant(value); }

protected:
    QVariant currentValue() const override { return QVariant::fromValue(m_value); }

private:
    static QString typedKey(const QString &key)
    {
        if constexpr (std::is_same_v<T, bool>)
            return boolSettingKey(key);
        else
            return key;
    }

    static T fromVariant(const QVariant &value)
    {
        return StoredValue::decode(value, QMetaType::fromType<T>()).template value<T>();
    }

    void ensureLoaded()
    {
        if (m_loaded)
            return;
        m_loaded = true; // before load(), which may ask for the value
        load();
    }

    T m_value;
    bool m_loaded = false;
};

// Copies of a scope's registries (scope 1, 2, 4; any other value 8). One key
// may map to several setting objects.
QMultiMap<QString, AbstractZelSetting *> settingRegistry(int scope);
QMap<QString, QVariant> defaultRegistry(int scope);

// For each scope bit of scopes (1, 2, 4, 8 in this order) on that exact store:
// writes the default of every key the store lacks and returns the keys whose
// stored value differs from their default, once per scope in which they differ.
QStringList writeDefaultSettings(const QMap<QString, QVariant> &defaults, int scopes);

// Reads the stored values again: of every registered setting whose key is in
// keys, or of every setting of one scope. Listeners are not called.
void reloadSettings(const QStringList &keys);
void reloadSettings(int scope);

// An INI file that replaces all scopes' stores (empty: the native stores).
void setSettingsIniFile(const QString &path);
QString settingsIniFile();
