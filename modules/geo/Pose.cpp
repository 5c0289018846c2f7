/*
 * Converts camera angles to rotation matrices and back, and compares, hashes, streams and prints
 * attitudes, velocities, poses and timed poses. The operators nest: an event handles its time,
 * then its pose, which handles position before attitude, and then its velocity. Reading must
 * follow the same order as writing, because the stream carries no field names. An event is read
 * into a temporary, so the caller's object ends up either complete or default.
 */
#include "modules/geo/Pose.h"
#include "modules/geo/VariantStream.h"

#include <QDataStream>
#include <QDebug>
#include <QHashFunctions>
#include <QIODevice>
#include <QtMath>

#include <cmath>

namespace {

// The first component that differs decides, so (1, 5, 0) comes before (2, 0, 0). An unset
// component takes part as DBL_MIN, a tiny positive number, and so sorts just after zero.
bool lexicographicLess(double a0, double a1, double a2, double b0, double b1, double b2)
{
    if (a0 != b0)
        return a0 < b0;
    if (a1 != b1)
        return a1 < b1;
    return a2 < b2;
}

// Angles of the three rotation helpers are in radians and the matrices act on column vectors. A
// quarter turn here takes y to z, in rotationY z to x, and in rotationZ x to y.
Eigen::Matrix3d rotationX(double a)
{
    Eigen::Matrix3d r;
    r << 1, 0, 0, 0, std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a);
    return r;
}

Eigen::Matrix3d rotationY(double a)
{
    Eigen::Matrix3d r;
    r << std::cos(a), 0, std::sin(a), 0, 1, 0, -std::sin(a), 0, std::cos(a);
    return r;
}

Eigen::Matrix3d rotationZ(double a)
{
    Eigen::Matrix3d r;
    r << std::cos(a), -std::sin(a), 0, std::sin(a), std::cos(a), 0, 0, 0, 1;
    return r;
}

// QDataStream's QDateTime form from Qt 5.2 on: Julian day (8 bytes),
// milliseconds (4), the time kind byte (1), then an offset or a zone for
// kinds 2 (offset from UTC) and 3 (time zone).
constexpr int dateTimeHeadSize = 13;

// False when the time kind byte ahead is no Qt::TimeSpec value, which Qt would take
// as it is and build a broken date-time from.
bool timeKindAheadIsKnown(QDataStream &stream)
{
    // Older stream versions do not have the layout described above, so there is no kind byte to
    // check.
    if (stream.version() < QDataStream::Qt_5_2 || !stream.device())
        return true;
    // Peeking leaves the bytes in the device, so the QDateTime read that follows still starts at
    // the Julian day.
    const QByteArray head = stream.device()->peek(dateTimeHeadSize);
    if (head.size() < dateTimeHeadSize)
        return true; // the read itself reports the short stream
    const qint8 timeKind = qint8(head.at(dateTimeHeadSize - 1));
    // Accepts 0 to 3. The byte is taken as signed, so 0xFF becomes -1 and is refused like 4.
    return timeKind >= Qt::LocalTime && timeKind <= Qt::TimeZone;
}

} // namespace

Attitude::Attitude(double roll, double pitch, double yaw)
    : roll(roll)
    , pitch(pitch)
    , yaw(yaw)
{}

bool Attitude::isValid() const
{
    return roll != DBL_MIN || pitch != DBL_MIN || yaw != DBL_MIN;
}

bool Attitude::isNull() const
{
    // DBL_MIN lies far below the tolerance, so a default attitude is null as well as invalid,
    // whereas three zero angles are null but valid.
    return std::abs(roll) <= 1e-12 && std::abs(pitch) <= 1e-12 && std::abs(yaw) <= 1e-12;
}

Attitude Attitude::operator*(double factor) const
{
    if (!isValid())
        return Attitude();
    // Multiplying DBL_MIN would turn the unset mark into an ordinary number. Scaling (10, unset,
    // 30) by 0.5 gives (5, unset, 15).
    auto scaled = [factor](double angle) { return angle == DBL_MIN ? DBL_MIN : angle * factor; };
    return Attitude(scaled(roll), scaled(pitch), scaled(yaw));
}

// Inverse of toRotationMatrix. The third column of that product is (-sin(roll) cos(pitch),
// sin(pitch), cos(roll) cos(pitch)), which yields roll and pitch. Pitch comes back within -90 to
// 90, so an input of 100 returns as 80 with roll and yaw turned by 180 degrees.
Attitude Attitude::fromRotationMatrix(const Eigen::Matrix3d &r)
{
    const double theta = std::atan2(r(0, 2), r(2, 2));
    const double roll = qRadiansToDegrees(-theta);
    const double pitch = qRadiansToDegrees(std::atan2(r(1, 2), std::sqrt(r(1, 1) * r(1, 1) + r(1, 0) * r(1, 0))));
    // Takes the roll out with theta first, which leaves the sine and cosine of yaw. Near a pitch
    // of 90 degrees roll is poorly determined, but because yaw uses the same theta the three
    // angles still describe the matrix.
    const double yaw = qRadiansToDegrees(std::atan2(std::sin(theta) * r(2, 1) - std::cos(theta) * r(0, 1),
                                                    std::cos(theta) * r(0, 0) - std::sin(theta) * r(2, 0)));
    return Attitude(roll, pitch, yaw);
}

Eigen::Matrix3d Attitude::toRotationMatrix() const
{
    // The factors do not commute: on a column vector yaw acts first, then pitch, then roll.
    // Changing the order or a sign requires the matching change in fromRotationMatrix.
    return rotationY(qDegreesToRadians(-roll)) * rotationX(qDegreesToRadians(-pitch))
        * rotationZ(qDegreesToRadians(yaw));
}

QVariant Attitude::toVariant() const
{
    return toStreamVariant(*this);
}

Attitude Attitude::fromVariant(const QVariant &variant)
{
    return fromStreamVariant<Attitude>(variant);
}

Velocity::Velocity(double x, double y, double z)
    : x(x)
    , y(y)
    , z(z)
{}

bool Velocity::isValid() const
{
    return x != DBL_MIN && y != DBL_MIN && z != DBL_MIN;
}

bool operator==(const Velocity &a, const Velocity &b)
{
    // Exact comparison without tolerance, which agrees with operator< and makes two unset
    // velocities equal.
    return a.x == b.x && a.y == b.y && a.z == b.z;
}

bool operator<(const Velocity &a, const Velocity &b)
{
    return lexicographicLess(a.x, a.y, a.z, b.x, b.y, b.z);
}

uint qHash(const Velocity &velocity)
{
    // XOR ignores which component a value came from, so (1, 2, 3) and (3, 2, 1) share a hash and
    // operator== has to tell them apart.
    return uint(::qHash(velocity.z, 0) ^ ::qHash(velocity.y, 0) ^ ::qHash(velocity.x, 0));
}

QVariant Pose::toVariant() const
{
    return toStreamVariant(*this);
}

Pose Pose::fromVariant(const QVariant &variant)
{
    return fromStreamVariant<Pose>(variant);
}

bool operator==(const Pose &a, const Pose &b)
{
    return a.pos == b.pos && a.attitude.roll == b.attitude.roll && a.attitude.pitch == b.attitude.pitch
        && a.attitude.yaw == b.attitude.yaw;
}

bool operator<(const Pose &a, const Pose &b)
{
    if (a.pos < b.pos)
        return true;
    // Testing both directions finds a tie using operator< alone; only then do the angles decide.
    if (b.pos < a.pos)
        return false;
    return lexicographicLess(a.attitude.roll, a.attitude.pitch, a.attitude.yaw, b.attitude.roll, b.attitude.pitch,
                             b.attitude.yaw);
}

PoseEvent::PoseEvent(const QDateTime &time, const Pose &pose, const Velocity &velocity)
    : time(time)
    , pose(pose)
    , velocity(velocity)
{}

bool PoseEvent::isValid() const
{
    // Attitude and velocity may be unset in a valid event.
    return time.isValid() && pose.pos.isValid();
}

QVariant PoseEvent::toVariant() const
{
    return toStreamVariant(*this);
}

PoseEvent PoseEvent::fromVariant(const QVariant &variant)
{
    return fromStreamVariant<PoseEvent>(variant);
}

bool operator==(const PoseEvent &a, const PoseEvent &b)
{
    // QDateTime compares moments, so 12:00 UTC equals 13:00 at an offset of one hour.
    return a.time == b.time && a.pose == b.pose && a.velocity == b.velocity;
}

bool operator<(const PoseEvent &a, const PoseEvent &b)
{
    if (a.time < b.time)
        return true;
    if (b.time < a.time)
        return false;
    if (a.pose < b.pose)
        return true;
    if (b.pose < a.pose)
        return false;
    return a.velocity < b.velocity;
}

QDataStream &operator<<(QDataStream &stream, const Attitude &attitude)
{
    return stream << attitude.roll << attitude.pitch << attitude.yaw;
}

QDataStream &operator>>(QDataStream &stream, Attitude &attitude)
{
    return stream >> attitude.roll >> attitude.pitch >> attitude.yaw;
}

QDataStream &operator<<(QDataStream &stream, const Velocity &velocity)
{
    return stream << velocity.x << velocity.y << velocity.z;
}

QDataStream &operator>>(QDataStream &stream, Velocity &velocity)
{
    return stream >> velocity.x >> velocity.y >> velocity.z;
}

QDataStream &operator<<(QDataStream &stream, const Pose &pose)
{
    return stream << pose.pos << pose.attitude;
}

QDataStream &operator>>(QDataStream &stream, Pose &pose)
{
    return stream >> pose.pos >> pose.attitude;
}

QDataStream &operator<<(QDataStream &stream, const PoseEvent &event)
{
    // Conversion to UTC keeps an offset or zone from following the kind byte, which holds the time
    // at its fixed size. 14:00 at UTC+2 is stored as 12:00.
    return stream << event.time.toUTC() << event.pose << event.velocity;
}

QDataStream &operator>>(QDataStream &stream, PoseEvent &event)
{
    // Has to run before anything is read, since it inspects the bytes just ahead. On refusal none
    // of the event is consumed.
    if (!timeKindAheadIsKnown(stream)) {
        stream.setStatus(QDataStream::ReadCorruptData);
        event = PoseEvent();
        return stream;
    }
    PoseEvent read;
    stream >> read.time >> read.pose >> read.velocity;
    // The status keeps the first error, so one test covers all three reads and also a stream that
    // had already failed.
    if (stream.status() != QDataStream::Ok) {
        event = PoseEvent();
        return stream;
    }
    // Keeps the stored date and clock time and declares them UTC.
    read.time.setTimeSpec(Qt::UTC);
    event = read;
    return stream;
}

QDebug operator<<(QDebug debug, const Attitude &attitude)
{
    debug.nospace() << "(" << attitude.roll << " " << attitude.pitch << " " << attitude.yaw << ")";
    return debug.space();
}

QDebug operator<<(QDebug debug, const Velocity &velocity)
{
    debug.nospace() << "(" << velocity.x << "m/s " << velocity.y << "m/s " << velocity.z << "m/s)";
    return debug.space();
}

QDebug operator<<(QDebug debug, const Pose &pose)
{
    debug.nospace() << "Pose(" << pose.pos << pose.attitude << ")";
    return debug.space();
}

QDebug operator<<(QDebug debug, const PoseEvent &event)
{
    debug.nospace() << "PoseEvent(" << event.time.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss.zzz ")) << event.pose
                    << event.velocity << ")";
    // space() restores automatic spacing for the caller. The nested pose and velocity operators
    // end with it too, which separates their output despite the nospace() above.
    return debug.space();
}
