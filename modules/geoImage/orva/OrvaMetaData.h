#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <array>

class QDataStream;

// The descriptive records of a raw camera frame. A byte string is not set
// while it is null (an empty, non-null string is set), an integer while it is
// negative, the double while it equals notSetDouble.
//
// Stream form: records of int32 key = (record id << 16) | type code, the type
// codes 0x0100 (byte array), 0x0004 (int32) and 0x000F (double), each followed
// by its value; then the end record "EOR#". Reading skips records of other
// keys with a warning, so that files with further records stay readable.
class OrvaMetaData
{
public:
    static constexpr double notSetDouble = -999.0;

    // Every field not set.
    OrvaMetaData();
    // Strings 1 to 7, integers 17 to 21, string 31, string 33; the double not set.
    OrvaMetaData(const std::array<QByteArray, 7> &strings, const std::array<qint32, 5> &integers,
                 const QByteArray &string31, const QByteArray &string33);
    // Default fields, then the record stream read from the bytes.
    explicit OrvaMetaData(const QByteArray &records);

    QByteArray string1;
    QByteArray string2;
    QByteArray string3;
    QByteArray cameraId; // record 4
    QByteArray string5;
    QByteArray string6;
    QByteArray string7;
    qint32 int17 = -1;
    qint32 int18 = -1; // first part of the default file name
    qint32 int19 = -1;
    qint32 exposureTime = -1; // record 20, microseconds
    qint32 timeOfDay = -1;    // record 21, milliseconds since midnight
    QByteArray string31;      // last part of the default file name
    QByteArray string33;
    double double48 = notSetDouble;
};

bool operator==(const OrvaMetaData &a, const OrvaMetaData &b);
inline bool operator!=(const OrvaMetaData &a, const OrvaMetaData &b)
{
    return !(a == b);
}

// The records of the set fields (strings 1 to 7 and 31 cut to 32 bytes,
// string 33 to 128), then the end record.
QDataStream &operator<<(QDataStream &stream, const OrvaMetaData &metaData);
// Records into the fields until the end record or the end of the data; fields
// absent from the stream keep their values. A size beyond what the stream
// holds, or a negative one, stops the reading with the stream's status set.
QDataStream &operator>>(QDataStream &stream, OrvaMetaData &metaData);
