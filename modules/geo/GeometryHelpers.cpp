/*
 * Small numeric building blocks for geodesy and camera work. Angle code goes through
 * angleDifference and normalizeAngle360; poses are averaged by turning rotation vectors into
 * quaternions, taking an eigenvector and converting back. Line projection, the sphere test and the
 * frames take unit directions from normalisedOrSelf, which keeps a zero vector zero. The ray tests
 * report a miss by returning false and leave the caller's hit point untouched, while triangulate
 * answers too few views with NaN. The only data kept between calls is the matrix list, filled
 * once.
 */
#include "modules/geo/GeometryHelpers.h"

#include <Eigen/Eigenvalues>
#include <Eigen/QR>

#include <algorithm>
#include <cmath>
#include <limits>
#include <mutex>
#include <numbers>

namespace Geometry {

namespace {

constexpr double degToRad = std::numbers::pi / 180;
constexpr double radToDeg = 180 / std::numbers::pi;
// Sidereal seconds, 86400 to one turn of the Earth, not SI seconds.
constexpr double siderealDaySeconds = 86400.0;

Eigen::Vector3d normalisedOrSelf(const Eigen::Vector3d &v)
{
    const double n = v.norm();
    // The explicit Vector3d gives both branches one type; a zero length must not reach the
    // division, which would yield NaN.
    return n > 0 ? Eigen::Vector3d(v / n) : v;
}

// z made perpendicular to x and of unit length; x and z unit.
std::pair<Eigen::Vector3d, Eigen::Vector3d> orthonormalAxes(const Eigen::Vector3d &xIn, const Eigen::Vector3d &zIn)
{
    const Eigen::Vector3d x = normalisedOrSelf(xIn);
    Eigen::Vector3d z = normalisedOrSelf(zIn);
    // Taking away z's part along x leaves the perpendicular rest: x = (1, 0, 0), z = (0.6, 0, 0.8)
    // leaves (0, 0, 0.8), then (0, 0, 1). x must not be zero, as x.dot(x) divides, and z must not
    // be parallel to x, or nothing is left to normalise.
    z = normalisedOrSelf(z - (z.dot(x) / x.dot(x)) * x);
    return {x, z};
}

} // namespace

std::list<Eigen::Matrix3d> signedPermutationMatrices()
{
    static std::list<Eigen::Matrix3d> matrices;
    static std::once_flag once;
    // Threads arriving together wait here until one has filled the list; after that it is only
    // read, and each caller gets a copy.
    std::call_once(once, [] {
        for (int p0 = 0; p0 < 3; ++p0)
            for (int p1 = 0; p1 < 3; ++p1)
                for (int p2 = 0; p2 < 3; ++p2) {
                    // Two rows sharing a column would make the matrix singular, so 6 of the 27
                    // triples remain, each with 8 sign choices.
                    if (p0 == p1 || p0 == p2 || p1 == p2)
                        continue;
                    for (int s0 = -1; s0 <= 1; s0 += 2)
                        for (int s1 = -1; s1 <= 1; s1 += 2)
                            for (int s2 = -1; s2 <= 1; s2 += 2) {
                                Eigen::Matrix3d m = Eigen::Matrix3d::Zero();
                                m(0, p0) = s0;
                                m(1, p1) = s1;
                                m(2, p2) = s2;
                                matrices.push_back(m);
                            }
                }
    });
    return matrices;
}

double angleDifference(double a, double b)
{
    double d = b - a;
    // An infinite difference would never leave the loops below, since adding or subtracting 360
    // does not change it.
    if (!std::isfinite(d))
        return d;
    // From 350 to 10 the raw difference is -340, which becomes 20; exactly -180 and 180 both stay
    // as they are.
    while (d < -180)
        d += 360;
    while (d > 180)
        d -= 360;
    return d;
}

double normalizeAngle360(double x)
{
    const double r = std::fmod(x, 360.0);
    // fmod keeps the sign of x, so -30 stays -30 and needs the extra turn to become 330.
    return r < 0 ? r + 360 : r;
}

double interpolateAngle(double a, double b, double t)
{
    // Moves the shorter way round: halfway from 350 to 10 is 350 + 20 * 0.5 = 360, returned as 0.
    return normalizeAngle360(a + angleDifference(a, b) * t);
}

double circularMean(const std::vector<double> &angles)
{
    double sines = 0, cosines = 0;
    for (double a : angles) {
        sines += std::sin(a * degToRad);
        cosines += std::cos(a * degToRad);
    }
    const double n = double(angles.size());
    // For 350 and 10 the sines cancel and the mean is 0, where a plain average would give 180. The
    // result lies in [-180, 180], unlike normalizeAngle360.
    return std::atan2(sines / n, cosines / n) * radToDeg;
}

Eigen::Quaterniond averageQuaternion(const std::vector<Eigen::Quaterniond> &quaternions)
{
    return averageQuaternion(quaternions, std::vector<double>(quaternions.size(), 1.0 / double(quaternions.size())));
}

Eigen::Quaterniond averageQuaternion(const std::vector<Eigen::Quaterniond> &quaternions,
                                     const std::vector<double> &weights)
{
    Eigen::Matrix4d m = Eigen::Matrix4d::Zero();
    // Stops at the shorter list, so surplus quaternions or weights are ignored.
    for (size_t i = 0; i < quaternions.size() && i < weights.size(); ++i) {
        const Eigen::Vector4d q = quaternions[i].coeffs(); // x, y, z, w
        // q and -q describe the same rotation and give the same product, so the inputs need no
        // common sign.
        m += weights[i] * q * q.transpose();
    }
    const Eigen::EigenSolver<Eigen::Matrix4d> solver(m);
    const Eigen::Vector4cd values = solver.eigenvalues();
    // EigenSolver returns eigenvalues in no particular order, hence the search; m is symmetric, so
    // the real parts carry the values.
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (values[i].real() > values[best].real())
            best = i;
    const Eigen::Vector4d v = solver.eigenvectors().col(best).real();
    // The constructor takes w first, while coeffs() and so v hold it last.
    return Eigen::Quaterniond(v[3], v[0], v[1], v[2]);
}

VectorPose averagePose(const std::vector<VectorPose> &poses)
{
    if (poses.empty())
        return {};
    Eigen::Vector3d positions = Eigen::Vector3d::Zero();
    std::vector<Eigen::Quaterniond> rotations;
    for (const VectorPose &pose : poses) {
        positions += pose.position;
        const double angle = pose.rotationVector.norm();
        // Below an angle of about 1.5e-8 radians the axis is not worth dividing for, and at zero
        // the division would give NaN, so the pose counts as unrotated.
        rotations.push_back(pose.rotationVector.squaredNorm() > 2.220446049250313e-16
                                ? Eigen::Quaterniond(Eigen::AngleAxisd(angle, pose.rotationVector / angle))
                                : Eigen::Quaterniond::Identity());
    }
    VectorPose mean;
    mean.position = positions / double(poses.size());
    const Eigen::AngleAxisd rotation(averageQuaternion(rotations));
    mean.rotationVector = rotation.axis() * rotation.angle();
    return mean;
}

Eigen::Vector3d projectOnLine(const Ray &line, const Eigen::Vector3d &p)
{
    const Eigen::Vector3d d = normalisedOrSelf(line.direction());
    // With d of unit length the dot product is the distance along the line; a zero direction gives
    // the origin.
    return line.origin() + (p - line.origin()).dot(d) * d;
}

double wgs84Residual(const Eigen::Vector3d &p)
{
    return std::abs(p.x() * p.x() / wgs84A2 + p.y() * p.y() / wgs84A2 + p.z() * p.z() / wgs84B2 - 1);
}

double wgs84GeocentricRadius(double latitude)
{
    const double c = std::cos(latitude * degToRad), s = std::sin(latitude * degToRad);
    const double a2c = wgs84A2 * c, b2s = wgs84B2 * s, ac = wgs84A * c, bs = wgs84B * s;
    // At latitude 0 the quotient is a⁴/a², so the radius is a; at 90 degrees it is b.
    return std::sqrt((a2c * a2c + b2s * b2s) / (ac * ac + bs * bs));
}

double greenwichMeanSiderealTime(const QDateTime &utc)
{
    const QDate date = utc.date();
    const QTime time = utc.time();
    // Julian centuries since J2000 at the start of the date: the day number belongs to noon, so
    // 0.5 goes back to midnight. 2000-01-01 gives -0.5 / 36525.
    const double t = (double(date.toJulianDay()) - 0.5 - 2451545.0) / 36525.0;
    const double s = time.hour() * 3600.0 + time.minute() * 60.0 + time.second() + time.msec() * 0.001;
    // The polynomial is the sidereal time at midnight, about 23992.27 s for 2000-01-01; the factor
    // on s turns the elapsed solar seconds into sidereal ones.
    return std::fmod(24110.54841 + 8640184.812866 * t + 0.093104 * t * t - 6.2e-6 * t * t * t + 1.00273790935 * s,
                     siderealDaySeconds);
}

Eigen::Matrix3d earthRotation(double gmstSeconds)
{
    // Sidereal seconds are a fraction of one turn; the SI rotation rate would
    // be the wrong unit here (0.27 % fast, and unequal for negative times).
    const double theta = gmstSeconds / siderealDaySeconds * 2 * std::numbers::pi;
    // The transpose of elementaryRotation about z, so it turns the axes, not the vector: at 21600
    // s (90 degrees) (1, 0, 0) becomes (0, -1, 0).
    Eigen::Matrix3d m;
    m << std::cos(theta), std::sin(theta), 0, -std::sin(theta), std::cos(theta), 0, 0, 0, 1;
    return m;
}

Eigen::Matrix3d earthRotation(const QDateTime &utc)
{
    return earthRotation(greenwichMeanSiderealTime(utc));
}

Eigen::Matrix3d axisSwapMatrix()
{
    Eigen::Matrix3d m;
    // Its own inverse with determinant +1, so the same matrix serves both directions.
    m << 0, 1, 0, 1, 0, 0, 0, 0, -1;
    return m;
}

Eigen::AngleAxisd angleAxisFromVector(const Eigen::Vector3d &v, double factor)
{
    // The factor scales the length to radians; a zero vector gives angle 0 about a zero axis,
    // which still converts to the identity matrix.
    return Eigen::AngleAxisd(v.norm() * factor, normalisedOrSelf(v));
}

Eigen::Vector3d scaledAxis(const Eigen::AngleAxisd &r, double divisor)
{
    if (divisor == 0)
        return Eigen::Vector3d::Zero();
    return r.axis() * r.angle() / divisor;
}

bool intersectRaySphere(const Ray &ray, double radius, Eigen::Vector3d *hit)
{
    const Eigen::Vector3d d = normalisedOrSelf(ray.direction());
    const Eigen::Vector3d &o = ray.origin();
    const double g = 2 * d.dot(o);
    // With d of unit length the quadratic is t² + g t + (|o|² - r²). From (0, 0, 10) towards -z
    // with radius 4, g is -20, the discriminant 64 and t = (20 - 8) / 2 = 6.
    const double discriminant = g * g - 4 * (o.squaredNorm() - radius * radius);
    if (discriminant < 0)
        return false;
    const double t = (-g - std::sqrt(discriminant)) / 2;
    // Only the smaller root is tried; from inside the sphere it is negative, hence no hit.
    if (t < 0)
        return false;
    if (hit)
        *hit = o + t * d;
    return true;
}

bool intersectRayEllipsoid(const Ray &ray, Eigen::Vector3d *hit)
{
    const Eigen::Vector3d &o = ray.origin();
    const Eigen::Vector3d &d = ray.direction();
    // The ellipsoid equation multiplied by a²b², giving g t² + 2 f t + c = 0. g is a sum of
    // squares, so it is zero only for a zero direction.
    const double g = (d.x() * d.x() + d.y() * d.y()) * wgs84B2 + d.z() * d.z() * wgs84A2;
    if (g == 0)
        return false;
    const double f = (d.x() * o.x() + d.y() * o.y()) * wgs84B2 + d.z() * o.z() * wgs84A2;
    const double c = (o.x() * o.x() + o.y() * o.y() - wgs84A2) * wgs84B2 + o.z() * o.z() * wgs84A2;
    const double discriminant = 4 * f * f - 4 * g * c;
    if (discriminant < 0)
        return false;
    const double t = -(std::sqrt(discriminant) / 2 + f) / g;
    // Only a hit in front of the origin counts, as for the sphere.
    if (t < 0)
        return false;
    const Eigen::Vector3d point = o + t * d;
    // Drops results spoilt by rounding in the huge products: the point must lie on the ray and on
    // the ellipsoid, where 1e-9 is roughly 3 mm of height.
    if (d.cross(point - o).norm() > 1 || wgs84Residual(point) > 1e-9)
        return false;
    if (hit)
        *hit = point;
    return true;
}

Eigen::Vector3d intersectRayPlane(const Ray &ray, const Plane &plane, bool *ahead)
{
    const double t = ray.intersectionParameter(plane);
    // A parallel ray divides by zero inside Eigen; the upper bound rejects infinity, and NaN fails
    // both comparisons. The returned point is then not finite, so check ahead first.
    if (ahead)
        *ahead = t >= 0 && t <= std::numeric_limits<double>::max();
    return ray.origin() + t * ray.direction();
}

bool rayHitsPlane(const Ray &ray, const Plane &plane)
{
    bool ahead = false;
    intersectRayPlane(ray, plane, &ahead);
    return ahead;
}

Eigen::Vector3d triangulate(const std::vector<ProjectionView> &views)
{
    if (views.size() < 2)
        return Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN());
    Eigen::MatrixXd a(2 * views.size(), 4);
    for (size_t i = 0; i < views.size(); ++i) {
        const auto &p = views[i].projection;
        // u = (row 0 · X) / (row 2 · X), multiplied out, is linear in X; v does the same with row
        // 1.
        a.row(Eigen::Index(2 * i)) = views[i].u * p.row(2) - p.row(0);
        a.row(Eigen::Index(2 * i + 1)) = views[i].v * p.row(2) - p.row(1);
    }
    // X has 1 as its fourth coordinate, so column 3 moves to the right-hand side. Two views give
    // four equations for three unknowns, solved by least squares.
    const Eigen::MatrixXd lhs = a.leftCols(3);
    const Eigen::VectorXd rhs = -a.col(3);
    return lhs.householderQr().solve(rhs);
}

Eigen::Matrix3d elementaryRotation(int axis, double angle)
{
    const double a = angle * degToRad, c = std::cos(a), s = std::sin(a);
    Eigen::Matrix3d m;
    switch (axis) {
    case 0:
        m << 1, 0, 0, 0, c, -s, 0, s, c;
        break;
    case 1:
        m << c, 0, s, 0, 1, 0, -s, 0, c;
        break;
    default:
        m << c, -s, 0, s, c, 0, 0, 0, 1;
        break;
    }
    return m;
}

Eigen::Matrix3d rotationFromAngles(const Eigen::Vector3d &rollPitchYaw, const Eigen::Matrix3d &mounting)
{
    // The rightmost factor acts first: yaw, then pitch, then roll, then the mounting.
    return mounting * elementaryRotation(1, -rollPitchYaw.x()) * elementaryRotation(0, -rollPitchYaw.y())
        * elementaryRotation(2, rollPitchYaw.z());
}

Eigen::AlignedBox3d octant(const Eigen::AlignedBox3d &box, int index)
{
    if (index < 0 || index > 7)
        return box;
    const Eigen::Vector3d c = box.center();
    Eigen::Vector3d lo = box.min(), hi = c;
    const auto upper = [&](int k) {
        lo[k] = c[k];
        hi[k] = box.max()[k];
    };
    if (index & 1)
        upper(2);
    // Index 5 has bit 0 set, so upper z, and 5 / 2 = 2 selects upper x and lower y.
    const int xy = index / 2;
    if (xy & 2)
        upper(0);
    if (xy & 1)
        upper(1);
    return Eigen::AlignedBox3d(lo, hi);
}

Eigen::Vector3d snapToGrid(const Eigen::Vector3d &v, int step)
{
    Eigen::Vector3d r;
    // With step 10, 27 becomes 20 and -27 becomes -20, as fmod keeps the sign; step must not be 0,
    // which gives NaN.
    for (int k = 0; k < 3; ++k)
        r[k] = std::abs(v[k]) < step ? 0.0 : v[k] - std::fmod(v[k], double(step));
    return r;
}

Eigen::Matrix3d frameFromAxes(const Eigen::Vector3d &x, const Eigen::Vector3d &z)
{
    const auto [ux, uz] = orthonormalAxes(x, z);
    Eigen::Matrix3d m;
    m << ux, uz.cross(ux), uz;
    return m;
}

// The flipped column makes the determinant -1, so the result is no rotation and must not be turned
// into a quaternion.
Eigen::Matrix3d leftHandedFrameFromAxes(const Eigen::Vector3d &x, const Eigen::Vector3d &z)
{
    Eigen::Matrix3d m = frameFromAxes(x, z);
    m.col(1) = -m.col(1); // x × z instead of z × x
    return m;
}

Eigen::Vector3d perpendicular(const Eigen::Vector3d &v)
{
    int k = 0;
    // The largest component is the divisor below, so it is zero only when v is zero, which gives
    // NaN.
    for (int i = 1; i < 3; ++i)
        if (std::abs(v[i]) > std::abs(v[k]))
            k = i;
    Eigen::Vector3d p(v.y(), v.z(), v.x());
    const int i = (k + 1) % 3, j = (k + 2) % 3;
    // Solves p · v = 0 for component k: v = (1, 2, 3) starts as (2, 3, 1) and ends as (2, 3,
    // -8/3). p[j] is v[k], so p cannot vanish.
    p[k] = -(p[i] * v[i] + p[j] * v[j]) / v[k];
    // Removes what rounding has left of p along v.
    return p - (p.dot(v) / v.dot(v)) * v;
}

} // namespace Geometry
