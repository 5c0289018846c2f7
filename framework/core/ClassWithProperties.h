#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

// Ordered (name, value) pairs in which objects hand out their parameters.
// Entries are added only by replacing an entry of the same name or appending,
// so names stay unique. Lookups compare names exactly; remove,
// removeStartingWith and subList ignore letter case. Names may be grouped with
// "/".
class PropertyList : public QList<QPair<QString, QVariant>>
{
public:
    using Entry = QPair<QString, QVariant>;

    PropertyList() = default;
    // Entries in the map's key order.
    explicit PropertyList(const QMap<QString, QVariant> &map);

    // Appends (name, invalid value) when the name is missing.
    QVariant &operator[](const QString &name);
    QVariant operator[](const QString &name) const { return value(name); }

    QVariant value(const QString &name) const;
    QVariant value(const QString &name, const QVariant &defaultValue) const;
    bool contains(const QString &name) const;

    void insert(const QString &name, const QVariant &value);
    // Every entry of other as prefix + "/" + name (no doubled "/").
    void insert(const QString &prefix, const PropertyList &other);

    // The entries below prefix + "/", with that beginning cut off.
    PropertyList subList(const QString &prefix) const;
    QStringList names() const;

    // Both return the number of entries removed.
    int remove(const QString &name);
    int removeStartingWith(const QString &prefix);

    // Of two entries with one name the later wins.
    QMap<QString, QVariant> toMap() const;

    PropertyList &unite(const PropertyList &other);
    PropertyList &operator<<(const Entry &entry);

private:
    qsizetype indexOf(const QString &name) const;
};

// Base of objects that report their parameters as a PropertyList and take new
// values by name. The two setters of the base call each other, so a derived
// class overrides properties() and at least one of them.
class ClassWithProperties
{
public:
    virtual PropertyList properties() const;
    // False for a name that properties() does not report.
    virtual bool setProperty(const QString &name, const QVariant &value);
    // Tries every entry; true only when every one was accepted.
    virtual bool setProperties(const PropertyList &list);
    virtual ~ClassWithProperties();

    bool hasProperty(const QString &name) const;
    QVariant property(const QString &name) const;
    // Hash of the current properties' text "name:value" per entry.
    size_t hash(size_t seed) const;
};
