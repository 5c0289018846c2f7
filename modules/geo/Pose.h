#pragma once

// Where a camera was and how it was turned (Pose), and the same at a moment
// with its velocity (PoseEvent). Components holding DBL_MIN are not set.
//
// Stream form of a PoseEvent with a valid time (big-endian, double precision,
// 88 bytes): QDateTime in UTC (13 bytes), the position (kind, zone number, zone
// letter, three doubles), roll, pitch, yaw, velocity x, y, z. Writers store only
// valid events: an invalid position does not read back.

#include "modules/geo/Pos.h"

#include <QDateTime>
#include <QVariant>

#include <Eigen/Core>

#include <cfloat>

class QDataStream;
class QDebug;

struct Attitude
{
    Attitude() = default;
    Attitude(double roll, double pitch, double yaw);

    // At least one angle set.
    bool isValid() const;
    bool isNull() const;
    // Unset angles stay unset.
    Attitude operator*(double factor) const;

    static Attitude fromRotationMatrix(const Eigen::Matrix3d &r);
    // Ry(-roll) * Rx(-pitch) * Rz(yaw).
    Eigen::Matrix3d toRotationMatrix() const;

    QVariant toVariant() const;
    static Attitude fromVariant(const QVariant &variant);

    double roll = DBL_MIN;  // degrees
    double pitch = DBL_MIN; // degrees
    double yaw = DBL_MIN;   // degrees
};

struct Velocity
{
    Velocity() = default;
    Velocity(double x, double y, double z);

    // All three components set.
    bool isValid() const;

    double x = DBL_MIN; // m/s
    double y = DBL_MIN; // m/s
    double z = DBL_MIN; // m/s
};

bool operator==(const Velocity &a, const Velocity &b);
bool operator<(const Velocity &a, const Velocity &b);
uint qHash(const Velocity &velocity);

struct Pose
{
    QVariant toVariant() const;
    static Pose fromVariant(const QVariant &variant);

    Pos pos;
    Attitude attitude;
};

bool operator==(const Pose &a, const Pose &b);
bool operator<(const Pose &a, const Pose &b);

class PoseEvent
{
public:
    PoseEvent() = default;
    PoseEvent(const QDateTime &time, const Pose &pose, const Velocity &velocity);

    // A valid time and a valid position.
    bool isValid() const;

    QVariant toVariant() const;
    static PoseEvent fromVariant(const QVariant &variant);

    QDateTime time; // UTC after reading
    Pose pose;
    Velocity velocity;
};

bool operator==(const PoseEvent &a, const PoseEvent &b);
bool operator<(const PoseEvent &a, const PoseEvent &b);

QDataStream &operator<<(QDataStream &stream, const Attitude &attitude);
QDataStream &operator>>(QDataStream &stream, Attitude &attitude);
QDataStream &operator<<(QDataStream &stream, const Velocity &velocity);
QDataStream &operator>>(QDataStream &stream, Velocity &velocity);
QDataStream &operator<<(QDataStream &stream, const Pose &pose);
QDataStream &operator>>(QDataStream &stream, Pose &pose);
// Writes the time converted to UTC.
QDataStream &operator<<(QDataStream &stream, const PoseEvent &event);
// Declares the stored date and clock time UTC. A short or corrupt stream
// leaves the default, invalid event and the stream's failed status.
QDataStream &operator>>(QDataStream &stream, PoseEvent &event);

QDebug operator<<(QDebug debug, const Attitude &attitude);
QDebug operator<<(QDebug debug, const Velocity &velocity);
QDebug operator<<(QDebug debug, const Pose &pose);
QDebug operator<<(QDebug debug, const PoseEvent &event);

// What code without a pose reports.
const PoseEvent noPoseEvent;
