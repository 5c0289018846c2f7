/*
 * Checks the helpers of the Geometry namespace for angles, ellipsoid, rays, rotations, boxes and
 * poses against reference values. Qt Test calls the private slots one after another; they share no
 * state, so their order does not matter. Two small functions above the class supply the
 * GeographicLib reference points and the matrix error measure. Angles are in degrees except for
 * rotation vectors, which are in radians, and sidereal time, which is in seconds. Tolerances are
 * zero where a result should be exact and small where trigonometry or roots round.
 */
#include "modules/geo/GeometryHelpers.h"
#include "support/TestMain.h"

#include <GeographicLib/Geocentric.hpp>

#include <cmath>

// References: GeographicLib's WGS84 geocentric conversion for the ellipsoid,
// published sidereal times, and hand-worked rotations and frames.
using namespace Geometry;

namespace {

// Takes degrees and metres. Height is measured along the ellipsoid normal, so the default of 0
// gives a point on the surface itself.
Eigen::Vector3d geocentric(double lat, double lon, double height = 0)
{
    double x, y, z;
    GeographicLib::Geocentric::WGS84().Forward(lat, lon, height, x, y, z);
    return {x, y, z};
}

// Returns the largest error of a single entry, so a tolerance applies to the worst element rather
// than to a sum over the matrix.
double maxAbs(const Eigen::MatrixXd &m)
{
    return m.cwiseAbs().maxCoeff();
}

} // namespace

class TestGeometryHelpers : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void angles_data()
    {
        // angles() fetches these columns by name and type, so a renamed column must be changed in
        // both slots.
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        QTest::addColumn<double>("difference");
        QTest::newRow("across north") << 350.0 << 10.0 << 20.0;
        QTest::newRow("backwards") << 10.0 << 350.0 << -20.0;
        // 1090 is three full turns plus 10, so the difference must drop whole turns and not just
        // one.
        QTest::newRow("many turns") << 0.0 << 1090.0 << 10.0;
        // At exactly half a turn both directions are equally short; the expected sign is plus, not
        // -180.
        QTest::newRow("half turn") << 0.0 << 180.0 << 180.0;
    }

    void angles()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(double, difference);
        QCOMPARE(angleDifference(a, b), difference);
    }

    void angleHelpers()
    {
        QCOMPARE(normalizeAngle360(-30), 330.0);
        QCOMPARE(normalizeAngle360(720), 0.0);
        // From 350 to 10 the short way is +20; three quarters of that is 15, and 365 wraps to 5.
        QCOMPARE(interpolateAngle(350, 10, 0.75), 5.0);
        // A plain average of 350 and 10 would be 180, the opposite direction. The bound also
        // requires a result near 0 rather than near 360.
        QCOMPARE_LE(std::abs(circularMean({350, 10})), 1e-12);
        QCOMPARE_LE(std::abs(circularMean({80, 100, 90}) - 90), 1e-12);
        QVERIFY(std::isnan(circularMean({})));
        QVERIFY(!std::isfinite(angleDifference(0, qInf()))); // no endless loop
    }

    void signedPermutations()
    {
        const auto matrices = signedPermutationMatrices();
        // 3! = 6 axis orders times 2^3 = 8 sign choices.
        QCOMPARE(matrices.size(), size_t(48));
        int identities = 0;
        for (const Eigen::Matrix3d &m : matrices) {
            QCOMPARE(std::abs(m.determinant()), 1.0);
            // The entries are 0, 1 and -1, so the product has no rounding and the tolerance can be
            // zero.
            QCOMPARE_LE(maxAbs(m * m.transpose() - Eigen::Matrix3d::Identity()), 0.0);
            identities += m.isIdentity();
        }
        QCOMPARE(identities, 1);
        QCOMPARE(matrices.front()(0, 0), -1.0); // permutation (0, 1, 2), signs all -1 first
    }

    void ellipsoidAgainstGeographicLib()
    {
        for (double lat : {0.0, 30.0, 47.5, 90.0, -60.0}) {
            // The ellipsoid is symmetric about its axis, so the radius depends on latitude alone
            // and longitude 0 is enough here. The residual below uses 33 degrees so that y takes
            // part as well.
            const double reference = geocentric(lat, 0).norm();
            QCOMPARE_LE(std::abs(wgs84GeocentricRadius(lat) - reference), 1e-6);
            QCOMPARE_LE(wgs84Residual(geocentric(lat, 33)), 1e-12);
        }
        QCOMPARE(wgs84GeocentricRadius(0), wgs84A);
        QCOMPARE_LE(std::abs(wgs84GeocentricRadius(90) - wgs84B), 1e-6);
    }

    void rayAndEllipsoid()
    {
        Eigen::Vector3d hit;
        // From the positive x axis towards the centre.
        QVERIFY(intersectRayEllipsoid(Ray(Eigen::Vector3d(7e6, 0, 0), Eigen::Vector3d(-1, 0, 0)), &hit));
        // The line cuts the ellipsoid at x = +a and x = -a; the entry point nearer the origin is
        // the one wanted.
        QCOMPARE_LE((hit - Eigen::Vector3d(wgs84A, 0, 0)).norm(), 1e-6);
        // Towards a point GeographicLib puts on the surface.
        const Eigen::Vector3d surface = geocentric(47.3, 8.5);
        // 800 km straight up from the surface point along the normal, so the ray back down must
        // meet the ellipsoid first at that point.
        const Eigen::Vector3d origin = geocentric(47.3, 8.5, 800e3);
        QVERIFY(intersectRayEllipsoid(Ray(origin, (surface - origin).normalized()), &hit));
        QCOMPARE_LE((hit - surface).norm(), 1e-3);
        // Missing it, and pointing away from it: no hit on the far side.
        QVERIFY(!intersectRayEllipsoid(Ray(Eigen::Vector3d(7e6, 0, 0), Eigen::Vector3d(0, 1, 0)), &hit));
        QVERIFY(!intersectRayEllipsoid(Ray(Eigen::Vector3d(7e6, 0, 0), Eigen::Vector3d(1, 0, 0)), &hit));
        QVERIFY(!intersectRayEllipsoid(Ray(origin, (origin - surface).normalized()), &hit));
    }

    void rayAndSphere()
    {
        Eigen::Vector3d hit;
        // The direction has length 3 on purpose: the hit must come out at z = 2 without the caller
        // normalizing it.
        QVERIFY(intersectRaySphere(Ray(Eigen::Vector3d(0, 0, 10), Eigen::Vector3d(0, 0, -3)), 2, &hit));
        QCOMPARE_LE((hit - Eigen::Vector3d(0, 0, 2)).norm(), 1e-12);
        QVERIFY(!intersectRaySphere(Ray(Eigen::Vector3d(0, 0, 10), Eigen::Vector3d(0, 0, 1)), 2, &hit));
        // A ray that starts inside the sphere counts as no hit, although it leaves the sphere at z
        // = 2.
        QVERIFY(!intersectRaySphere(Ray(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(0, 0, 1)), 2, &hit));
    }

    void siderealTime()
    {
        // Published: GMST at 2000-01-01 12:00 UT is 18.697374558 h, i.e. 280.46061837 degrees.
        const QDateTime j2000(QDate(2000, 1, 1), QTime(12, 0), Qt::UTC);
        // The function returns seconds of sidereal time, hence hours times 3600, about 67310.55 s.
        QCOMPARE_LE(std::abs(greenwichMeanSiderealTime(j2000) - 18.697374558 * 3600), 0.01);
        const Eigen::Matrix3d r = earthRotation(j2000);
        // Reads the angle from the first row, (cos, sin, 0). This is the transpose of a rotation
        // that turns x towards y. atan2 yields about -79.54 here, which normalizing brings to
        // 280.46.
        const double angle = std::atan2(r(0, 1), r(0, 0)) * 180 / M_PI;
        QCOMPARE_LE(std::abs(normalizeAngle360(angle) - 280.46061837), 1e-6);
        // A full sidereal day turns the Earth exactly once, and a date before
        // 2000 (negative sum) gives the same angle one day on.
        QCOMPARE_LE(maxAbs(earthRotation(86400.0) - Eigen::Matrix3d::Identity()), 1e-12);
        // The overload for a number takes sidereal seconds, with 86400 to a turn; -1000 + 86400 =
        // 85400.
        QCOMPARE_LE(maxAbs(earthRotation(-1000.0) - earthRotation(85400.0)), 1e-12);
        // Published: 1987-04-10 0h UT is 13h 10m 46.3668s, and at 19:21 UT 8h 34m 57.0896s.
        const double midnight = greenwichMeanSiderealTime(QDateTime(QDate(1987, 4, 10), QTime(0, 0), Qt::UTC));
        // 86400 s for 360 degrees makes 240 s per degree, and one hour is 15 degrees. The
        // published time becomes about 197.6932 degrees.
        QCOMPARE_LE(std::abs(normalizeAngle360(midnight / 240) - (13 + 10 / 60.0 + 46.3668 / 3600) * 15), 2e-5);
        const double evening = greenwichMeanSiderealTime(QDateTime(QDate(1987, 4, 10), QTime(19, 21), Qt::UTC));
        QCOMPARE_LE(std::abs(normalizeAngle360(evening / 240) - (8 + 34 / 60.0 + 57.0896 / 3600) * 15), 2e-5);
    }

    void rotations()
    {
        // 90 degrees about z turns x into y.
        QCOMPARE_LE((elementaryRotation(2, 90) * Eigen::Vector3d::UnitX() - Eigen::Vector3d::UnitY()).norm(), 1e-15);
        // Axis indices 0, 1 and 2 stand for x, y and z. The three checks run through y to z and z
        // to x as well, so a sign error about one axis would show.
        QCOMPARE_LE((elementaryRotation(0, 90) * Eigen::Vector3d::UnitY() - Eigen::Vector3d::UnitZ()).norm(), 1e-15);
        QCOMPARE_LE((elementaryRotation(1, 90) * Eigen::Vector3d::UnitZ() - Eigen::Vector3d::UnitX()).norm(), 1e-15);
        // Read from the right: z by +30, x by -20, y by -10, then the axis swap. The first angle
        // thus belongs to y and the second to x, both negated. Matrix products do not commute, so
        // this order is part of the contract.
        const Eigen::Matrix3d expected =
            axisSwapMatrix() * elementaryRotation(1, -10) * elementaryRotation(0, -20) * elementaryRotation(2, 30);
        QCOMPARE_LE(maxAbs(rotationFromAngles({10, 20, 30}, axisSwapMatrix()) - expected), 0.0);
    }

    void frames()
    {
        const Eigen::Vector3d x(2, 0, 0), z(1, 0, 3); // z leans towards x and is not unit
        for (const Eigen::Matrix3d &m : {frameFromAxes(x, z), leftHandedFrameFromAxes(x, z)})
            QCOMPARE_LE(maxAbs(m.transpose() * m - Eigen::Matrix3d::Identity()), 1e-12);
        QCOMPARE_LE(std::abs(frameFromAxes(x, z).determinant() - 1), 1e-12);
        QCOMPARE_LE(std::abs(leftHandedFrameFromAxes(x, z).determinant() + 1), 1e-12);
        // The x axis is kept and z gives way: removing its part along x turns (1, 0, 3) into (0,
        // 0, 3), then unit length.
        QCOMPARE_LE((frameFromAxes(x, z).col(2) - Eigen::Vector3d::UnitZ()).norm(), 1e-12);

        // (0, 0, -5) lies on a coordinate axis, where a cross product with a fixed z axis would be
        // zero.
        for (const Eigen::Vector3d &v :
             {Eigen::Vector3d(1, 2, 3), Eigen::Vector3d(0, 0, -5), Eigen::Vector3d(4, 4, 1)}) {
            const Eigen::Vector3d p = perpendicular(v);
            QCOMPARE_LE(std::abs(p.dot(v)), 1e-12);
            QVERIFY(p.norm() > 0);
        }
    }

    void boxesAndGrids()
    {
        const Eigen::AlignedBox3d box(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(2, 4, 6));
        const Eigen::AlignedBox3d top = octant(box, 7);
        QCOMPARE(top.min(), Eigen::Vector3d(1, 2, 3));
        QCOMPARE(top.max(), Eigen::Vector3d(2, 4, 6));
        // Index 2 has just its middle bit set, which selects the upper half in y.
        QCOMPARE(octant(box, 2).min(), Eigen::Vector3d(0, 2, 0)); // upper y, lower x and z
        // An index above 7 must still reach the upper corner of the box. Keeping just the low
        // three bits would give octant 1, which does not.
        QCOMPARE(octant(box, 9).max(), box.max());
        // Values are cut towards zero, not rounded or floored: rounding would move 7 to 10, and
        // flooring would move -105 to -110.
        QCOMPARE(snapToGrid({-105, 7, 12}, 10), Eigen::Vector3d(-100, 0, 10));
    }

    void averaging()
    {
        // Two rotations about z by 10 and 30 degrees average to 20.
        const VectorPose a{{0, 0, 0}, {0, 0, 10 * M_PI / 180}};
        const VectorPose b{{2, 4, 6}, {0, 0, 30 * M_PI / 180}};
        const VectorPose mean = averagePose({a, b});
        QCOMPARE(mean.position, Eigen::Vector3d(1, 2, 3));
        // Compares the size of the rotation and leaves the sign of the vector open.
        QCOMPARE_LE(std::abs(std::abs(mean.rotationVector.z()) - 20 * M_PI / 180), 1e-9);
        // An empty list gives the zero position, unlike circularMean, which returns NaN.
        QCOMPARE(averagePose({}).position, Eigen::Vector3d::Zero());
    }

    void linesPlanesAndViews()
    {
        const Ray line(Eigen::Vector3d(0, 0, 0), Eigen::Vector3d(2, 0, 0));
        // The foot point lies beyond the end of the direction vector of length 2, so the line is
        // not treated as a segment.
        QCOMPARE(projectOnLine(line, {3, 4, 5}), Eigen::Vector3d(3, 0, 0));
        const Plane ground(Eigen::Vector3d::UnitZ(), 0); // z = 0
        bool ahead = false;
        const Eigen::Vector3d hit = intersectRayPlane(Ray({1, 1, 5}, {0, 0, -1}), ground, &ahead);
        QVERIFY(ahead);
        QCOMPARE(hit, Eigen::Vector3d(1, 1, 0));
        QVERIFY(!rayHitsPlane(Ray({1, 1, 5}, {0, 0, 1}), ground));
        QVERIFY(!rayHitsPlane(Ray({1, 1, 5}, {1, 0, 0}), ground)); // parallel: infinite t

        // Two cameras looking down z, one shifted along x, see (1, 2, 10).
        const Eigen::Vector3d point(1, 2, 10);
        std::vector<ProjectionView> views;
        for (double shift : {0.0, 3.0}) {
            ProjectionView view;
            // Filled row by row: the -shift in the first row places the camera at x = shift. For
            // shift 3 the image is (-2, 2, 10), so u = -0.2 and v = 0.2; for shift 0, u = 0.1.
            view.projection << 1, 0, 0, -shift, 0, 1, 0, 0, 0, 0, 1, 0;
            const Eigen::Vector3d image = view.projection * point.homogeneous();
            view.u = image.x() / image.z();
            view.v = image.y() / image.z();
            views.push_back(view);
        }
        QCOMPARE_LE((triangulate(views) - point).norm(), 1e-9);
        // One view fixes a ray but no depth, so the result is NaN instead of an arbitrary point on
        // that ray.
        QVERIFY(std::isnan(triangulate({views.front()}).x()));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestGeometryHelpers)
#include "tst_geometryhelpers.moc"
