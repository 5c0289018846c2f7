#pragma once

// The variant form of the geo values: their stream form in a QByteArray.

#include <QByteArray>
#include <QDataStream>
#include <QIODevice>
#include <QVariant>

template<typename T>
QVariant toStreamVariant(const T &value)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream << value;
    return QVariant(bytes);
}

// Bytes that do not hold a whole value give the default one.
template<typename T>
T fromStreamVariant(const QVariant &variant)
{
    T value;
    const QByteArray bytes = variant.toByteArray();
    QDataStream stream(bytes);
    stream >> value;
    return stream.status() == QDataStream::Ok ? value : T();
}
