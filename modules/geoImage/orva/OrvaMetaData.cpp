/*
 * Stores camera metadata as a run of keyed records and reads it back. Each record starts with an
 * int32 key holding the field's id in the upper 16 bits and a type code in the lower 16, followed
 * by the value; an end record closes the run. Writing leaves out fields that are not set, and
 * reading looks up the target field by id and type, so records may come in another order. Unknown
 * records are skipped with a warning. Failures are carried by the stream's status, which the
 * caller has to check.
 */
#include "modules/geoImage/orva/OrvaMetaData.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/orva/OrvaStream.h"

#include <QBuffer>
#include <QDataStream>

#include <cstring>

namespace {

enum TypeCode : qint32 {
    BytesType = 0x0100,
    Int32Type = 0x0004,
    DoubleType = 0x000F
};

// For example, id 18 as an int32 gives 0x00120004, and id 1 as a string gives 0x00010100.
constexpr qint32 keyOf(int id, qint32 type)
{
    return (id << 16) | type;
}

constexpr int maxShortString = 32;
constexpr int maxLongString = 128;

// A null string gets no record, while an empty but non-null one is written with length 0, so the
// two stay distinct. Longer values are cut by bytes: a 40-byte cameraId is stored as its first 32,
// which may split a multi-byte UTF-8 character.
void writeString(QDataStream &stream, int id, const QByteArray &value, int maxBytes)
{
    if (value.isNull())
        return;
    stream << keyOf(id, BytesType) << value.left(maxBytes);
}

// Negative means not set and is left out; 0 is a real value and is written.
void writeInt(QDataStream &stream, int id, qint32 value)
{
    if (value < 0)
        return;
    stream << keyOf(id, Int32Type) << value;
}

bool isNotSet(double value)
{
    // NaN counts as set; compare bit for bit.
    const double notSet = OrvaMetaData::notSetDouble;
    return std::memcmp(&value, &notSet, sizeof value) == 0;
}

// Returns a pointer into m, or null for an id that is no string field; the reader then skips the
// record. The ids have to match those used by operator<<.
QByteArray *stringField(OrvaMetaData &m, int id)
{
    switch (id) {
    case 1:
        return &m.string1;
    case 2:
        return &m.string2;
    case 3:
        return &m.string3;
    case 4:
        return &m.cameraId;
    case 5:
        return &m.string5;
    case 6:
        return &m.string6;
    case 7:
        return &m.string7;
    case 31:
        return &m.string31;
    case 33:
        return &m.string33;
    default:
        return nullptr;
    }
}

qint32 *intField(OrvaMetaData &m, int id)
{
    switch (id) {
    case 17:
        return &m.int17;
    case 18:
        return &m.int18;
    case 19:
        return &m.int19;
    case 20:
        return &m.exposureTime;
    case 21:
        return &m.timeOfDay;
    default:
        return nullptr;
    }
}

// Skips a record of a key this reader does not know, with a warning.
void skipUnknown(QDataStream &stream, qint32 key)
{
    // The shift keeps the sign, so a key with its top bit set gives a negative id, which matches
    // no field.
    const int id = key >> 16;
    const qint32 type = key & 0xFFFF;
    if (type == Int32Type) {
        qint32 value = 0;
        stream >> value;
        if (stream.status() != QDataStream::Ok)
            return;
        LogStream(Log::Warning) << QStringLiteral("Read unexpected %1 record in OrvaMetaData. key: %2 value: %3")
                                       .arg(QLatin1String("int32"))
                                       .arg(id)
                                       .arg(value);
        return;
    }
    if (type == BytesType) {
        QByteArray value;
        if (!OrvaStream::readBytes(stream, value))
            return;
        LogStream(Log::Warning) << QStringLiteral("Read unexpected %1 record in OrvaMetaData. key: %2 value: %3")
                                       .arg(QLatin1String("string"))
                                       .arg(id)
                                       .arg(QString::fromUtf8(value));
        return;
    }
    // Generic rule: the low byte of the key is the value size; 0 means an
    // int32 size comes first.
    qint64 size = key & 0xFF;
    // Type 0x0008 means 8 value bytes follow directly; type 0x0200 has a low byte of 0, so an
    // int32 length is read first.
    if (size == 0) {
        qint32 declared = 0;
        stream >> declared;
        if (stream.status() != QDataStream::Ok)
            return;
        size = declared;
    }
    // The value has to be consumed even though it is only logged, or the next key would be read
    // from the middle of it.
    QByteArray value;
    if (!OrvaStream::readRaw(stream, size, value))
        return;
    LogStream(Log::Warning) << QStringLiteral("Read unexpected record in OrvaMetaData. key: %1 type: %2 value: %3")
                                   .arg(id)
                                   .arg(qint16(type))
                                   .arg(QString::fromUtf8(value));
}

} // namespace

OrvaMetaData::OrvaMetaData() = default;

// strings[i] is the field with id i + 1, so index 3 is cameraId; integers[i] has id 17 + i, so
// index 3 is exposureTime (20). double48 is not a parameter and keeps its default.
OrvaMetaData::OrvaMetaData(const std::array<QByteArray, 7> &strings, const std::array<qint32, 5> &integers,
                           const QByteArray &string31, const QByteArray &string33)
    : string1(strings[0])
    , string2(strings[1])
    , string3(strings[2])
    , cameraId(strings[3])
    , string5(strings[4])
    , string6(strings[5])
    , string7(strings[6])
    , int17(integers[0])
    , int18(integers[1])
    , int19(integers[2])
    , exposureTime(integers[3])
    , timeOfDay(integers[4])
    , string31(string31)
    , string33(string33)
{}

// The stream is local, so a broken record is not reported to the caller; fields read before it
// keep their values. The stream version has to be set before reading, as it governs how values are
// decoded.
OrvaMetaData::OrvaMetaData(const QByteArray &records)
{
    QDataStream stream(records);
    stream.setVersion(OrvaStream::streamVersion);
    stream >> *this;
}

bool operator==(const OrvaMetaData &a, const OrvaMetaData &b)
{
    // NaN equals NaN here, so that a record set holding one still compares equal to its copy.
    const auto sameDouble = [](double x, double y) { return x == y || (qIsNaN(x) && qIsNaN(y)); };
    return a.string1 == b.string1 && a.string2 == b.string2 && a.string3 == b.string3 && a.cameraId == b.cameraId
        && a.string5 == b.string5 && a.string6 == b.string6 && a.string7 == b.string7 && a.int17 == b.int17
        && a.int18 == b.int18 && a.int19 == b.int19 && a.exposureTime == b.exposureTime && a.timeOfDay == b.timeOfDay
        && a.string31 == b.string31 && a.string33 == b.string33 && sameDouble(a.double48, b.double48);
}

QDataStream &operator<<(QDataStream &stream, const OrvaMetaData &m)
{
    writeString(stream, 1, m.string1, maxShortString);
    writeString(stream, 2, m.string2, maxShortString);
    writeString(stream, 3, m.string3, maxShortString);
    writeString(stream, 4, m.cameraId, maxShortString);
    writeString(stream, 5, m.string5, maxShortString);
    writeString(stream, 6, m.string6, maxShortString);
    writeString(stream, 7, m.string7, maxShortString);
    writeInt(stream, 17, m.int17);
    writeInt(stream, 18, m.int18);
    writeInt(stream, 19, m.int19);
    writeInt(stream, 20, m.exposureTime);
    writeInt(stream, 21, m.timeOfDay);
    writeString(stream, 33, m.string33, maxLongString);
    if (!isNotSet(m.double48))
        stream << keyOf(48, DoubleType) << m.double48;
    writeString(stream, 31, m.string31, maxShortString);
    // Has to come last and is written even when no field is set: the reader stops here, which lets
    // other data follow in the same stream.
    stream << OrvaStream::endRecord;
    return stream;
}

// Fields without a record keep the value they had, so start from a fresh object to get only the
// stream's content. If a key occurs twice, the later record wins. Input that ends without an end
// record is accepted.
QDataStream &operator>>(QDataStream &stream, OrvaMetaData &m)
{
    // A failed read leaves the stream's status set and ends the loop: what
    // follows a broken record cannot be trusted.
    while (stream.status() == QDataStream::Ok && !stream.atEnd()) {
        qint32 key = 0;
        stream >> key;
        if (stream.status() != QDataStream::Ok || key == OrvaStream::endRecord)
            break;
        // Key 0x00120004 splits into id 18 and type 4, which leads to int18.
        const int id = key >> 16;
        const qint32 type = key & 0xFFFF;
        if (type == BytesType) {
            if (QByteArray *field = stringField(m, id)) {
                // Read into a local first, so a failed read leaves the field as it was.
                QByteArray value;
                if (OrvaStream::readBytes(stream, value))
                    *field = value;
                continue;
            }
        } else if (type == Int32Type) {
            if (qint32 *field = intField(m, id)) {
                qint32 value = 0;
                stream >> value;
                if (stream.status() == QDataStream::Ok)
                    *field = value;
                continue;
            }
        } else if (type == DoubleType && id == 48) {
            double value = 0;
            stream >> value;
            if (stream.status() == QDataStream::Ok)
                m.double48 = value;
            continue;
        }
        // Also reached by a known id with another type, such as id 18 stored as a string: the
        // lookup for that type finds no field.
        skipUnknown(stream, key);
    }
    return stream;
}
