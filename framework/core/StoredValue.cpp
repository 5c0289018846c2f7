#include "framework/core/StoredValue.h"

#include "framework/core/NamedEnum.h"

#include <QDataStream>
#include <QIODevice>
#include <QMetaEnum>

namespace {

QVariant enumFromNumber(qlonglong number, QMetaType type)
{
    QVariant result(type);
    if (!QMetaType::convert(QMetaType::fromType<qlonglong>(), &number, type, result.data()))
        return QVariant(type);
    return result;
}

// Enumerations come back from an INI file as text: their number as written by
// encode(), or a key name typed in by hand.
QVariant decodeEnum(const QVariant &stored, QMetaType type)
{
    const int storedType = stored.metaType().id();
    if (storedType == QMetaType::QString || storedType == QMetaType::QByteArray) {
        const QString text = stored.toString().trimmed();
        bool isNumber = false;
        const qlonglong number = text.toLongLong(&isNumber);
        if (isNumber)
            return enumFromNumber(number, type);
        const QMetaEnum keys = NamedEnum::metaEnum(QString::fromLatin1(type.name()));
        if (keys.isValid()) {
            bool isKey = false;
            const int value = keys.keyToValue(text.toLatin1().constData(), &isKey);
            return isKey ? enumFromNumber(value, type) : QVariant(type);
        }
    }
    QVariant converted = stored;
    if (stored.isValid() && converted.convert(type))
        return converted;
    return QVariant(type);
}

// Types of the program's own are kept as the bytes of their stream form. Qt's
// generic form names the type, and an INI section is parsed as a whole on first
// access: a type registered later in the process would read back as nothing,
// and the next write of that file would destroy the value.
bool isStreamedAsBytes(QMetaType type)
{
    return type.id() >= QMetaType::User && !(type.flags() & QMetaType::IsEnumeration)
        && type.hasRegisteredDataStreamOperators();
}

constexpr QDataStream::Version streamVersion = QDataStream::Qt_6_0;

} // namespace

QVariant StoredValue::encode(const QVariant &value)
{
    if (value.metaType().flags() & QMetaType::IsEnumeration) {
        qlonglong number = 0;
        if (QMetaType::convert(value.metaType(), value.constData(), QMetaType::fromType<qlonglong>(), &number))
            return QVariant(number);
    }
    if (isStreamedAsBytes(value.metaType())) {
        QByteArray bytes;
        QDataStream out(&bytes, QIODevice::WriteOnly);
        out.setVersion(streamVersion);
        if (value.metaType().save(out, value.constData()))
            return QVariant(bytes);
    }
    return value;
}

QVariant StoredValue::decode(const QVariant &stored, QMetaType type)
{
    if (!type.isValid() || stored.metaType() == type)
        return stored;
    if (type.flags() & QMetaType::IsEnumeration)
        return decodeEnum(stored, type);
    if (isStreamedAsBytes(type) && stored.metaType() == QMetaType::fromType<QByteArray>()) {
        QVariant result(type);
        QDataStream in(stored.toByteArray());
        in.setVersion(streamVersion);
        if (type.load(in, result.data()) && in.status() == QDataStream::Ok)
            return result;
        return QVariant(type);
    }
    QVariant converted = stored;
    if (stored.isValid() && converted.convert(type))
        return converted;
    return QVariant(type);
}
