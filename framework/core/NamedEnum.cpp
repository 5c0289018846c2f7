/*
 * Translates between enumeration values in a QVariant and their key texts by searching the
 * meta-enumerations of NamedEnum. Both directions first find the meta-enumeration, by type name or
 * by the metatype of the value, and then look up key or number in it. The registration has to run
 * first, because it makes the bare type names known to QMetaType.
 */
#include "framework/core/NamedEnum.h"

#include <QLatin1StringView>

namespace {

constexpr QLatin1StringView scopePrefix("NamedEnum::");

bool registerAllTypes()
{
#define KALVOR_REGISTER_NAMED_ENUM(E) registerType<NamedEnum::E>(#E);
    KALVOR_NAMED_ENUMS(KALVOR_REGISTER_NAMED_ENUM)
#undef KALVOR_REGISTER_NAMED_ENUM
    return true;
}

} // namespace

bool NamedEnum::registerTypes()
{
    static const bool registered = registerAllTypes();
    return registered;
}

QMetaEnum NamedEnum::metaEnum(const QString &typeName)
{
    QString name = typeName;
    name.remove(scopePrefix);
    const QMetaObject &meta = staticMetaObject;
    for (int i = 0; i < meta.enumeratorCount(); ++i) {
        const QMetaEnum candidate = meta.enumerator(i);
        if (name == QLatin1StringView(candidate.name()))
            return candidate;
    }
    return QMetaEnum();
}

QMetaEnum NamedEnum::metaEnum(const QVariant &value)
{
    const QLatin1StringView typeName(value.metaType().name());
    if (!typeName.startsWith(scopePrefix))
        return QMetaEnum();
    return metaEnum(QString(typeName));
}

QVariant NamedEnum::fromString(const QString &typeName, const QString &key)
{
    const QMetaEnum meta = metaEnum(typeName);
    if (!meta.isValid())
        return QVariant();
    const QByteArray keyText = key.toLatin1();
    const int value = meta.keyToValue(keyText.constData());
    // A bare name such as "ColorMap" passes the search above without registration, but resolves
    // here only through the alias that registerTypes() has set up.
    const QMetaType type = QMetaType::fromName(typeName.toLatin1());
    if (!type.isValid())
        return QVariant();
    return QVariant(type, &value);
}

QString NamedEnum::toString(const QVariant &value)
{
    const QMetaEnum meta = metaEnum(value);
    if (!meta.isValid())
        return QString();
    // Reading the storage as int relies on the enumerations being declared with int as their
    // underlying type; so does building the variant from an int in fromString().
    const int number = *static_cast<const int *>(value.constData());
    return QString::fromLatin1(meta.valueToKey(number));
}
