/*
 * Stores an object's parameters as an ordered list of named values and lets callers read and
 * change the object through it. Named writes to the list end in its non-const operator[], which
 * finds the entry or appends one, so an entry keeps its position when its value changes. In the
 * base class, reading, testing and hashing all start from a fresh call of the virtual
 * properties().
 */
#include "framework/core/ClassWithProperties.h"

#include <QHash>

PropertyList::PropertyList(const QMap<QString, QVariant> &map)
{
    for (auto it = map.cbegin(); it != map.cend(); ++it)
        insert(it.key(), it.value());
}

qsizetype PropertyList::indexOf(const QString &name) const
{
    for (qsizetype i = 0; i < size(); ++i) {
        if (at(i).first == name)
            return i;
    }
    return -1;
}

// The returned reference points into the list, so it must not be kept across a later insertion or
// removal.
QVariant &PropertyList::operator[](const QString &name)
{
    qsizetype index = indexOf(name);
    if (index < 0) {
        append(Entry(name, QVariant()));
        index = size() - 1;
    }
    // The qualified name is needed because the operators declared here hide the one of QList that
    // takes an index.
    return QList::operator[](index).second;
}

QVariant PropertyList::value(const QString &name) const
{
    return value(name, QVariant());
}

QVariant PropertyList::value(const QString &name, const QVariant &defaultValue) const
{
    const qsizetype index = indexOf(name);
    return index < 0 ? defaultValue : at(index).second;
}

bool PropertyList::contains(const QString &name) const
{
    return indexOf(name) >= 0;
}

void PropertyList::insert(const QString &name, const QVariant &value)
{
    (*this)[name] = value;
}

void PropertyList::insert(const QString &prefix, const PropertyList &other)
{
    // Both "net" and "net/" turn "port" into "net/port"; an empty prefix gives "/port".
    const QString start = prefix.endsWith(u'/') ? prefix : prefix + u'/';
    for (const Entry &entry : other)
        insert(start + entry.first, entry.second);
}

PropertyList PropertyList::subList(const QString &prefix) const
{
    // Unlike in insert, the slash is added unconditionally, so the prefix is passed without one.
    // Names that differ only in the case of the prefix, such as "Net/port" and "net/port", merge
    // into one entry with the later value.
    const QString start = prefix + u'/';
    PropertyList result;
    for (const Entry &entry : *this) {
        if (entry.first.startsWith(start, Qt::CaseInsensitive))
            result.insert(entry.first.mid(start.size()), entry.second);
    }
    return result;
}

QStringList PropertyList::names() const
{
    QStringList result;
    result.reserve(size());
    for (const Entry &entry : *this)
        result.append(entry.first);
    return result;
}

int PropertyList::remove(const QString &name)
{
    return int(removeIf([&name](const Entry &entry) { return entry.first.compare(name, Qt::CaseInsensitive) == 0; }));
}

// This is a plain text prefix, not a group: "net" also removes "network", while "net/" removes
// just the entries below that group.
int PropertyList::removeStartingWith(const QString &prefix)
{
    return int(removeIf([&prefix](const Entry &entry) { return entry.first.startsWith(prefix, Qt::CaseInsensitive); }));
}

QMap<QString, QVariant> PropertyList::toMap() const
{
    QMap<QString, QVariant> map;
    for (const Entry &entry : *this)
        map.insert(entry.first, entry.second);
    return map;
}

PropertyList &PropertyList::unite(const PropertyList &other)
{
    for (const Entry &entry : other)
        insert(entry.first, entry.second);
    return *this;
}

PropertyList &PropertyList::operator<<(const Entry &entry)
{
    insert(entry.first, entry.second);
    return *this;
}

PropertyList ClassWithProperties::properties() const
{
    return PropertyList();
}

bool ClassWithProperties::setProperty(const QString &name, const QVariant &value)
{
    PropertyList list = properties();
    if (!list.contains(name))
        return false;
    // Changes one value in a full copy of the current properties, so setProperties receives the
    // unchanged ones as well.
    list[name] = value;
    return setProperties(list);
}

bool ClassWithProperties::setProperties(const PropertyList &list)
{
    bool result = true;
    // setProperty stands on the left of && so that it still runs after an earlier entry has
    // failed.
    for (const PropertyList::Entry &entry : list)
        result = setProperty(entry.first, entry.second) && result;
    return result;
}

ClassWithProperties::~ClassWithProperties() = default;

bool ClassWithProperties::hasProperty(const QString &name) const
{
    return properties().contains(name);
}

QVariant ClassWithProperties::property(const QString &name) const
{
    return properties().value(name);
}

// The order of the entries affects the result, and a value without a text form contributes only
// its name.
size_t ClassWithProperties::hash(size_t seed) const
{
    QString text;
    for (const PropertyList::Entry &entry : properties())
        text += entry.first + u':' + entry.second.toString();
    return qHash(text.toUtf8(), seed);
}
