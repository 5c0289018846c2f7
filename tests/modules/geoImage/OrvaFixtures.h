#pragma once

// Hand-made raw camera files, byte by byte, independent of the writers.

#include "modules/geo/Pose.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <initializer_list>

namespace OrvaFixtures {

inline QByteArray be32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian(value, bytes.data());
    return bytes;
}

inline QByteArray tag(const char *text)
{
    return QByteArray(text, 4);
}

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

// A byte array in QDataStream form; null as 0xFFFFFFFF.
inline QByteArray byteArray(const QByteArray &content)
{
    if (content.isNull())
        return be32(0xFFFFFFFFu);
    return be32(quint32(content.size())) + content;
}

struct Header
{
    quint32 magic = 0x4F494323;
    quint32 version = 1;
    quint32 metaDataOffset = 64;
    quint32 poseOffset = 0;
    quint32 previewOffset = 0;
    quint32 dataOffset = 0; // 0: computed for the plain layout
    quint32 rawDataSize = 0;
    quint32 width = 0;
    quint32 height = 0;
    quint32 stride = 0;
    quint32 pixelFormat = 0;
    quint32 compressed = 0;
};

// A 16-bit grey frame's header.
inline Header mono16(int width, int height, int stride, int rawDataSize)
{
    Header h;
    h.width = quint32(width);
    h.height = quint32(height);
    h.stride = quint32(stride);
    h.rawDataSize = quint32(rawDataSize);
    h.pixelFormat = 0x01100007;
    return h;
}

// A valid pose: 2 March 2024 14:05:06.789 UTC, geographic position.
inline PoseEvent somePose()
{
    Pose pose;
    pose.pos = Pos(48.1, 11.5, 520.0);
    pose.attitude = Attitude(1.0, 2.0, 3.0);
    return PoseEvent(QDateTime(QDate(2024, 3, 2), QTime(14, 5, 6, 789), Qt::UTC), pose, Velocity(4.0, 5.0, 6.0));
}

// Header, "OMD#" + records, "GEO#" + null, "OPV#" + null, "OID#" + length +
// payload: the layout of a frame without pose and preview.
inline QByteArray file(Header header, const QByteArray &records, const QByteArray &payload)
{
    const quint32 m = quint32(records.size());
    if (header.dataOffset == 0)
        header.dataOffset = 88 + m;
    QByteArray out;
    out += be32(header.magic) + be32(header.version);
    out += be32(0x01000000) + be32(header.metaDataOffset);
    out += be32(0x02000000) + be32(header.poseOffset);
    out += be32(0x03000000) + be32(header.previewOffset);
    out += be32(0x04000000) + be32(header.dataOffset);
    out += be32(header.rawDataSize) + be32(header.width) + be32(header.height) + be32(header.stride)
        + be32(header.pixelFormat) + be32(header.compressed);
    out += tag("OMD#") + byteArray(records);
    out += tag("GEO#") + byteArray(QByteArray());
    out += tag("OPV#") + byteArray(QByteArray());
    out += tag("OID#") + be32(quint32(payload.size())) + payload;
    return out;
}

inline QByteArray endRecord()
{
    return tag("EOR#");
}

inline bool write(const QString &path, const QByteArray &content)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(content) == content.size();
}

} // namespace OrvaFixtures
