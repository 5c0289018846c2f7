/*
 * Checks the attitude and velocity types, the pose that joins a position with an attitude, and the
 * event that adds a time and a velocity. One fixture event exists twice, as hex bytes and as an
 * object, and the stream and variant tests hold one against the other. Writing turns the time into
 * UTC, and reading also accepts an event whose position has the legacy form. After a failed read
 * the whole event must be back at its unset values, which verifyDefault checks field by field.
 */
#include "modules/geo/Pose.h"

#include "GeoTestSupport.h"
#include "support/TestMain.h"

#include <Eigen/Geometry>

#include <QDataStream>
#include <QSet>

#include <cmath>

namespace {

// A pose event in its 88-byte stream form, written out field by field:
// 4 March 2021 05:06:07.089 UTC, UTM 32U (500000.5, 5300000.25, 520 m),
// roll 1.5, pitch -2, yaw 90, velocity (0.5, unset, -3.25).
const char *const eventHex = "000000000025868e" // Julian day 2459278
                             "01184271"         // 18367089 ms since midnight
                             "01"               // Qt::UTC
                             "02"
                             "20"
                             "55"                // kind UTM, zone 32, letter 'U'
                             "411e848200000000"  // easting 500000.5
                             "415437c810000000"  // northing 5300000.25
                             "4080400000000000"  // altitude 520
                             "3ff8000000000000"  // roll 1.5
                             "c000000000000000"  // pitch -2
                             "4056800000000000"  // yaw 90
                             "3fe0000000000000"  // velocity x 0.5
                             "0010000000000000"  // velocity y unset (DBL_MIN)
                             "c00a000000000000"; // velocity z -3.25

// Offsets used by the tests below: day at 0, milliseconds at 8, time kind at 12, position kind at
// 13, zone number at 14, letter at 15, easting at 16, northing at 24, altitude at 32, attitude at
// 40, velocity at 64.
QByteArray eventBytes()
{
    return QByteArray::fromHex(eventHex);
}

QDateTime eventTime()
{
    return QDateTime(QDate(2021, 3, 4), QTime(5, 6, 7, 89), Qt::UTC);
}

PoseEvent fixtureEvent()
{
    // Holds the same values as eventHex, so the two must be changed together. The unset y velocity
    // takes the DBL_MIN marker through the round trips.
    return PoseEvent(eventTime(), Pose{Pos(500000.5, 5300000.25, 520.0, "32U"), Attitude(1.5, -2.0, 90.0)},
                     Velocity(0.5, DBL_MIN, -3.25));
}

// On a failure QVERIFY and QCOMPARE return from this helper, not from the calling slot: the test
// is marked as failed, but the caller goes on.
void verifyDefault(const PoseEvent &event)
{
    QVERIFY(!event.isValid());
    QVERIFY(!event.time.isValid());
    QCOMPARE(event.pose.pos.kind(), quint8(Pos::Empty));
    // QCOMPARE allows doubles a relative difference, so neither 0.0 nor 2 * DBL_MIN would pass for
    // DBL_MIN.
    QCOMPARE(event.pose.attitude.roll, DBL_MIN);
    QCOMPARE(event.pose.attitude.pitch, DBL_MIN);
    QCOMPARE(event.pose.attitude.yaw, DBL_MIN);
    QCOMPARE(event.velocity.x, DBL_MIN);
    QCOMPARE(event.velocity.y, DBL_MIN);
    QCOMPARE(event.velocity.z, DBL_MIN);
}

} // namespace

using GeoTest::bytesOf;
using GeoTest::debugText;

class TestPose : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults();
    void attitudeRules();
    void velocityRules();
    void rotationMatrix_data();
    void rotationMatrix();
    void ordering();

    void streamLayout();
    void streamReadsFixture();
    void streamRoundTripInUtc_data();
    void streamRoundTripInUtc();
    void streamLocalTimeDeclaredUtc();
    void streamFallbackRead();
    void streamFailures_data();
    void streamFailures();

    void variantForms();
    void textForms();
};

void TestPose::defaults()
{
    verifyDefault(PoseEvent());
    verifyDefault(noPoseEvent);
    QVERIFY(!Attitude().isValid());
    QVERIFY(!Velocity().isValid());
    // Time and position decide whether an event is valid. Unset attitude and velocity do not spoil
    // it, and set ones cannot make up for an empty position.
    QVERIFY(PoseEvent(eventTime(), Pose{Pos(1.0, 2.0), Attitude()}, Velocity()).isValid());
    QVERIFY(!PoseEvent(QDateTime(), Pose{Pos(1.0, 2.0), Attitude()}, Velocity()).isValid());
    QVERIFY(!PoseEvent(eventTime(), Pose{Pos(), Attitude(1, 2, 3)}, Velocity(1, 2, 3)).isValid());
}

void TestPose::attitudeRules()
{
    // One set angle is enough here, whereas a velocity with a single set component is invalid.
    QVERIFY(Attitude(1.0, DBL_MIN, DBL_MIN).isValid());
    // Null means close to zero, not unset. The margin lies between 1e-13 and 2e-12.
    QVERIFY(Attitude(1e-13, -1e-13, 0.0).isNull());
    QVERIFY(!Attitude(2e-12, 0.0, 0.0).isNull());

    // Scaling must skip unset angles: 2 * DBL_MIN no longer equals the marker, and the attitude
    // would count as valid.
    const Attitude unset = Attitude() * 2.0;
    QVERIFY(!unset.isValid());
    const Attitude doubled = Attitude(1.0, 2.0, 3.0) * 2.0;
    QCOMPARE(doubled.roll, 2.0);
    QCOMPARE(doubled.pitch, 4.0);
    QCOMPARE(doubled.yaw, 6.0);
    // An unset angle does not turn into a tiny set one.
    const Attitude partly = Attitude(1.0, DBL_MIN, 3.0) * 2.0;
    QCOMPARE(partly.pitch, DBL_MIN);
    QCOMPARE(partly.yaw, 6.0);
}

void TestPose::velocityRules()
{
    QVERIFY(!Velocity(1.0, DBL_MIN, DBL_MIN).isValid());
    QVERIFY(Velocity(1.0, 0.0, 0.0).isValid());
    QVERIFY(Velocity(1, 2, 3) == Velocity(1, 2, 3));
    QVERIFY(!(Velocity(1, 2, 3) == Velocity(1, 2, 4)));
    QVERIFY(Velocity(1, 2, 3) < Velocity(1, 2, 4));
    QVERIFY(Velocity(1, 9, 9) < Velocity(2, 0, 0));
    QVERIFY(!(Velocity(1, 2, 3) < Velocity(1, 2, 3)));

    // QSet needs equality and qHash to agree. Equal velocities with different hashes could both
    // stay in the set and make its size 3.
    const QSet<Velocity> set{Velocity(1, 2, 3), Velocity(1, 2, 3), Velocity(3, 2, 1)};
    QCOMPARE(set.size(), 2);
    QCOMPARE(qHash(Velocity(1, 2, 3)), qHash(Velocity(1, 2, 3)));
}

void TestPose::rotationMatrix_data()
{
    QTest::addColumn<double>("roll");
    QTest::addColumn<double>("pitch");
    QTest::addColumn<double>("yaw");
    QTest::newRow("zero") << 0.0 << 0.0 << 0.0;
    QTest::newRow("10 20 30") << 10.0 << 20.0 << 30.0;
    QTest::newRow("negative") << -45.0 << 5.0 << -80.0;
    QTest::newRow("yaw only") << 0.0 << 0.0 << 89.0;
    // Pitch is the middle rotation, so at ±90 degrees roll and yaw would merge into one angle. At
    // -89 its cosine is still about 0.017, enough to recover both from the matrix.
    QTest::newRow("near limits") << 89.0 << -89.0 << 60.0;
}

void TestPose::rotationMatrix()
{
    QFETCH(double, roll);
    QFETCH(double, pitch);
    QFETCH(double, yaw);

    const double d = M_PI / 180.0;
    // Roll turns about y and pitch about x, both with reversed sign, and yaw turns about z. Matrix
    // products do not commute, so the order of the factors is part of the definition: applied to a
    // column vector, yaw acts first.
    const Eigen::Matrix3d expected = (Eigen::AngleAxisd(-roll * d, Eigen::Vector3d::UnitY())
                                      * Eigen::AngleAxisd(-pitch * d, Eigen::Vector3d::UnitX())
                                      * Eigen::AngleAxisd(yaw * d, Eigen::Vector3d::UnitZ()))
                                         .toRotationMatrix();
    const Eigen::Matrix3d r = Attitude(roll, pitch, yaw).toRotationMatrix();
    QCOMPARE_LT((r - expected).cwiseAbs().maxCoeff(), 1e-14);

    const Attitude back = Attitude::fromRotationMatrix(r);
    QCOMPARE_LT(std::abs(back.roll - roll), 1e-9);
    QCOMPARE_LT(std::abs(back.pitch - pitch), 1e-9);
    QCOMPARE_LT(std::abs(back.yaw - yaw), 1e-9);
}

void TestPose::ordering()
{
    const Pos at(1.0, 2.0);
    const Pose a{at, Attitude(1.0, 5.0, 0.0)};
    const Pose b{at, Attitude(2.0, 0.0, 0.0)};
    // Roll is compared before pitch, so a comes first in spite of its larger pitch.
    QVERIFY(a < b);
    QVERIFY(!(b < a));
    // The extra parentheses are needed because the preprocessor does not treat braces as grouping:
    // the comma inside Pose{...} would split the macro argument in two.
    QVERIFY((Pose{Pos(0.5, 2.0), Attitude(9, 9, 9)} < a));
    QVERIFY((a == Pose{Pos(1.0, 2.0), Attitude(1.0, 5.0, 0.0)}));
    QVERIFY(!(a == b));

    const QDateTime t0 = eventTime();
    const QDateTime t1 = t0.addMSecs(1);
    // Time ranks first, then pose, then velocity. One millisecond outweighs the greater pose and
    // velocity here, and in the next check the pose outweighs the velocity.
    QVERIFY(PoseEvent(t0, b, Velocity(9, 9, 9)) < PoseEvent(t1, a, Velocity()));
    QVERIFY(PoseEvent(t0, a, Velocity(9, 9, 9)) < PoseEvent(t0, b, Velocity(0, 0, 0)));
    QVERIFY(PoseEvent(t0, a, Velocity(1, 2, 3)) < PoseEvent(t0, a, Velocity(1, 2, 4)));
    QVERIFY(!(PoseEvent(t0, a, Velocity(1, 2, 3)) < PoseEvent(t0, a, Velocity(1, 2, 3))));
}

void TestPose::streamLayout()
{
    const PoseEvent event = fixtureEvent();
    QCOMPARE(bytesOf(event), eventBytes());
    // The parts follow one another without headers or padding: 13 bytes of time, 27 of position,
    // 24 of attitude and 24 of velocity make 88. A pose is 27 + 24 = 51 bytes.
    QCOMPARE(bytesOf(event.pose).size(), 51);
    QCOMPARE(bytesOf(event.pose), eventBytes().mid(13, 51));
    QCOMPARE(bytesOf(event.pose.attitude), eventBytes().mid(40, 24));
    QCOMPARE(bytesOf(event.velocity), eventBytes().mid(64, 24));
}

void TestPose::streamReadsFixture()
{
    QDataStream in(eventBytes());
    PoseEvent read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QVERIFY(in.atEnd());
    QVERIFY(read.isValid());
    QCOMPARE(read.time, eventTime());
    QCOMPARE(read.time.timeSpec(), Qt::UTC);
    QCOMPARE(read.pose.pos.kind(), quint8(Pos::Utm));
    QCOMPARE(read.pose.pos.zone(), UTMZone(32, 'U'));
    QCOMPARE(read.pose.pos.easting(), 500000.5);
    QCOMPARE(read.pose.pos.northing(), 5300000.25);
    QCOMPARE(read.pose.pos.alt(), 520.0);
    QCOMPARE(read.pose.attitude.roll, 1.5);
    QCOMPARE(read.pose.attitude.pitch, -2.0);
    QCOMPARE(read.pose.attitude.yaw, 90.0);
    QCOMPARE(read.velocity.x, 0.5);
    QCOMPARE(read.velocity.y, DBL_MIN);
    QCOMPARE(read.velocity.z, -3.25);
    QVERIFY(read == fixtureEvent());

    // The raw file's own stream version reads the same.
    QDataStream v16(eventBytes());
    v16.setVersion(16);
    PoseEvent read16;
    v16 >> read16;
    QVERIFY(read16 == fixtureEvent());
}

void TestPose::streamRoundTripInUtc_data()
{
    QTest::addColumn<QDateTime>("time");
    QTest::newRow("UTC") << eventTime();
    // The rows name one instant: 06:06 at +1 h and 00:06 at -5 h are both 05:06 UTC. The local row
    // depends on the machine's time zone, yet must give the same bytes.
    QTest::newRow("offset +1 h") << QDateTime(QDate(2021, 3, 4), QTime(6, 6, 7, 89), Qt::OffsetFromUTC, 3600);
    QTest::newRow("offset -5 h") << QDateTime(QDate(2021, 3, 4), QTime(0, 6, 7, 89), Qt::OffsetFromUTC, -5 * 3600);
    QTest::newRow("local time") << eventTime().toLocalTime();
}

void TestPose::streamRoundTripInUtc()
{
    QFETCH(QDateTime, time);

    PoseEvent event = fixtureEvent();
    event.time = time;
    const QByteArray bytes = bytesOf(event);
    // Written in UTC: the same 88 bytes as the fixture.
    QCOMPARE(bytes, eventBytes());

    QDataStream in(bytes);
    PoseEvent read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    // QDateTime compares instants, so this holds although the time comes back in UTC. The original
    // kind of time is lost, whereas PosEvent keeps it.
    QVERIFY(read == event);
    QCOMPARE(read.time.timeSpec(), Qt::UTC);
}

void TestPose::streamLocalTimeDeclaredUtc()
{
    QByteArray bytes = eventBytes();
    bytes[12] = 0; // Qt::LocalTime
    QDataStream in(bytes);
    PoseEvent read;
    in >> read;
    QCOMPARE(in.status(), QDataStream::Ok);
    QCOMPARE(read.time.timeSpec(), Qt::UTC);
    QCOMPARE(read.time.date(), QDate(2021, 3, 4));
    // The clock time must come through unshifted. Converting it from local time would move 05:06
    // by the machine's offset and make the result depend on where the test runs.
    QCOMPARE(read.time.time(), QTime(5, 6, 7, 89));
}

void TestPose::streamFallbackRead()
{
    // The same event with its position in the legacy form: latitude,
    // longitude, altitude, two unused doubles and the zone as a string.
    const QByteArray legacy = QByteArray::fromHex("000000000025868e"
                                                  "01184271"
                                                  "01"
                                                  "40480ccccccccccd" // latitude 48.1
                                                  "4027000000000000" // longitude 11.5
                                                  "4080400000000000" // altitude 520
                                                  "3ff0000000000000" // unused 1
                                                  "4000000000000000" // unused 2
                                                  "00000006"
                                                  "003300320055" // "32U"
                                                  "3ff8000000000000"
                                                  "c000000000000000"
                                                  "4056800000000000"
                                                  "3fe0000000000000"
                                                  "0010000000000000"
                                                  "c00a000000000000"
                                                  "ab");

    // The position now takes 40 + 4 + 6 = 50 bytes in place of 27. To retry it, the reader must go
    // back to byte 13, not to the start of the caller's transaction, where it would take the time
    // for a latitude.
    QDataStream in(legacy);
    in.startTransaction(); // as a reader waiting for more data would
    PoseEvent read;
    in >> read;
    QVERIFY(in.commitTransaction());
    QVERIFY(read.isValid());
    QCOMPARE(read.time, eventTime());
    // The zone text does not make this a UTM position; the leading numbers are degrees.
    QCOMPARE(read.pose.pos.kind(), quint8(Pos::Geographic));
    QCOMPARE(read.pose.pos.lat(), 48.1);
    QCOMPARE(read.pose.pos.lon(), 11.5);
    QCOMPARE(read.pose.pos.alt(), 520.0);
    QCOMPARE(read.pose.attitude.yaw, 90.0);
    QCOMPARE(read.velocity.z, -3.25);
    // The extra byte is still there if the reader took exactly the legacy length.
    quint8 trailer = 0;
    in >> trailer;
    QCOMPARE(trailer, quint8(0xab));
}

void TestPose::streamFailures_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QDataStream::Status>("status");

    const QByteArray valid = eventBytes();
    QTest::newRow("empty") << QByteArray() << QDataStream::ReadPastEnd;
    QTest::newRow("time only") << valid.left(13) << QDataStream::ReadPastEnd;
    QTest::newRow("inside position") << valid.left(30) << QDataStream::ReadPastEnd;
    QTest::newRow("inside attitude") << valid.left(50) << QDataStream::ReadPastEnd;
    QTest::newRow("one byte short") << valid.left(87) << QDataStream::ReadPastEnd;

    QByteArray badTimeKind = valid;
    // The values 9 and -1 lie outside Qt::TimeSpec on either side. All 88 bytes are present, so
    // the error is corrupt data and not a short read.
    badTimeKind[12] = 9;
    QTest::newRow("unknown time kind") << badTimeKind << QDataStream::ReadCorruptData;
    badTimeKind[12] = char(-1);
    QTest::newRow("negative time kind") << badTimeKind << QDataStream::ReadCorruptData;

    // An unknown kind sends the reader down the legacy path, which runs out of data.
    QByteArray badKind = valid;
    badKind[13] = 7;
    // Read as legacy from byte 13, five doubles end before byte 53. Bytes 53 to 56 then give a
    // text length of 0x40, or 64, but just 31 bytes are left.
    QTest::newRow("unknown position kind") << badKind << QDataStream::ReadPastEnd;
}

void TestPose::streamFailures()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QDataStream::Status, status);

    QDataStream in(bytes);
    // Filled beforehand, so a field that a failed read does not clear shows up in verifyDefault,
    // even when just the last byte is lacking.
    PoseEvent read = fixtureEvent();
    in >> read;
    QCOMPARE(in.status(), status);
    verifyDefault(read);
}

void TestPose::variantForms()
{
    const PoseEvent event = fixtureEvent();

    const QVariant poseVariant = event.pose.toVariant();
    QCOMPARE(poseVariant.metaType(), QMetaType::fromType<QByteArray>());
    QCOMPARE(poseVariant.toByteArray(), eventBytes().mid(13, 51));
    QVERIFY(Pose::fromVariant(poseVariant) == event.pose);

    const QVariant eventVariant = event.toVariant();
    QCOMPARE(eventVariant.toByteArray(), eventBytes());
    QVERIFY(PoseEvent::fromVariant(eventVariant) == event);

    const Attitude attitude = Attitude::fromVariant(Attitude(1, 2, 3).toVariant());
    QCOMPARE(attitude.roll, 1.0);
    QCOMPARE(attitude.yaw, 3.0);

    // A variant without data gives the unset value of the type, with no error to check for.
    verifyDefault(PoseEvent::fromVariant(QVariant()));
    QCOMPARE(Pose::fromVariant(QVariant()).pos.kind(), quint8(Pos::Empty));
    QVERIFY(!Attitude::fromVariant(QVariant()).isValid());
}

void TestPose::textForms()
{
    QCOMPARE(debugText(Attitude(1, 2, 3)), QStringLiteral("(1 2 3) "));
    QCOMPARE(debugText(Velocity(1, 2, 3)), QStringLiteral("(1m/s 2m/s 3m/s) "));
    QCOMPARE(debugText(Velocity(0.5, 0, 0)), QStringLiteral("(0.5m/s 0m/s 0m/s) "));

    const Pose pose{Pos(48.1, 11.5, 520.0), Attitude(1, 2, 3)};
    QCOMPARE(debugText(pose), QStringLiteral("Pose(Pos( Lat: 48.1 Lon: 11.5 Alt:520m) (1 2 3) )  "));

    const PoseEvent event(eventTime(), pose, Velocity(0.5, 0, 0));
    QCOMPARE(debugText(event),
             QStringLiteral("PoseEvent(\"04.03.2021 05:06:07.089 \"Pose(Pos( Lat: 48.1 Lon: 11.5 Alt:520m) (1 2 3) )  "
                            "(0.5m/s 0m/s 0m/s) )  "));
    // An invalid time prints as an empty string. The comparison stops at the attitude's opening
    // bracket and leaves open how unset angles are printed.
    QVERIFY(debugText(PoseEvent()).startsWith(QStringLiteral("PoseEvent(\"\"Pose(Pos() (")));
}

KALVOR_TEST_GUILESS_MAIN(TestPose)
#include "tst_pose.moc"
