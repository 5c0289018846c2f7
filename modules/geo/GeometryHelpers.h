#pragma once

// Free geometry helpers on Eigen vectors, matrices, quaternions, rays and
// planes: angle arithmetic, averaging of rotations, Earth rotation and the
// WGS84 ellipsoid, ray intersections, triangulation and rotation matrices.
// Angles are in degrees unless stated; every function is stateless and safe
// on any thread.

#include <Eigen/Core>
#include <Eigen/Geometry>

#include <QDateTime>

#include <list>
#include <vector>

namespace Geometry {

// WGS84 ellipsoid semi-axes in metres, and their squares.
constexpr double wgs84A = 6378137.0;
constexpr double wgs84B = 6356752.314245179;
constexpr double wgs84A2 = 40680631590769.0;
constexpr double wgs84B2 = 40408299984661.445;
// Earth rotation rate in radians per SI second.
constexpr double earthRotationRate = 7.2921158553e-5;

// A position with a rotation vector (axis times angle in radians).
struct VectorPose
{
    Eigen::Vector3d position = Eigen::Vector3d::Zero();
    Eigen::Vector3d rotationVector = Eigen::Vector3d::Zero();
};

// A camera's 3x4 projection matrix and the image point (u, v) it observed.
struct ProjectionView
{
    Eigen::Matrix<double, 3, 4> projection;
    double u = 0;
    double v = 0;
};

using Ray = Eigen::ParametrizedLine<double, 3>;
using Plane = Eigen::Hyperplane<double, 3>;

// The 48 signed permutation matrices: permutation major (p0, p1, p2 each
// running 0..2), then signs s0, s1, s2 each -1 then +1; row i holds s_i in
// column p_i.
std::list<Eigen::Matrix3d> signedPermutationMatrices();

// b - a brought into [-180, 180].
double angleDifference(double a, double b);
// x brought into [0, 360).
double normalizeAngle360(double x);
double interpolateAngle(double a, double b, double t);
// Mean direction by the means of sines and cosines; NaN for no angles.
double circularMean(const std::vector<double> &angles);

// The eigenvector of the largest eigenvalue of the weighted sum of q qT (the
// quaternions as 4-vectors x, y, z, w); its sign is the solver's.
Eigen::Quaterniond averageQuaternion(const std::vector<Eigen::Quaterniond> &quaternions);
Eigen::Quaterniond averageQuaternion(const std::vector<Eigen::Quaterniond> &quaternions,
                                     const std::vector<double> &weights);
// Mean position and averaged rotation; all zeros for no poses.
VectorPose averagePose(const std::vector<VectorPose> &poses);

// Foot of the perpendicular from p on the line.
Eigen::Vector3d projectOnLine(const Ray &line, const Eigen::Vector3d &p);

// |x²/a² + y²/a² + z²/b² - 1|: 0 on the ellipsoid.
double wgs84Residual(const Eigen::Vector3d &p);
// Distance from the Earth's centre to the ellipsoid at a geodetic latitude.
double wgs84GeocentricRadius(double latitude);

// Greenwich mean sidereal time in sidereal seconds (0..86400, negative before
// the year 2000's epoch sum turns negative) of a UTC time; the time's own date
// and time fields are read without conversion.
double greenwichMeanSiderealTime(const QDateTime &utc);
// Rotation about z by the sidereal angle: the seconds as a fraction of the
// 86400 seconds of a sidereal day, rows (cos, sin, 0), (-sin, cos, 0), (0, 0, 1).
Eigen::Matrix3d earthRotation(double gmstSeconds);
Eigen::Matrix3d earthRotation(const QDateTime &utc);

// Rows (0, 1, 0), (1, 0, 0), (0, 0, -1).
Eigen::Matrix3d axisSwapMatrix();
Eigen::AngleAxisd angleAxisFromVector(const Eigen::Vector3d &v, double factor);
// Axis times angle / divisor; zero for a divisor of 0.
Eigen::Vector3d scaledAxis(const Eigen::AngleAxisd &r, double divisor);

// The nearest hit in front of the ray's origin (t >= 0) with a sphere about
// the Earth's centre, or with the WGS84 ellipsoid. A ray starting inside, or
// pointing away, hits nothing.
bool intersectRaySphere(const Ray &ray, double radius, Eigen::Vector3d *hit);
bool intersectRayEllipsoid(const Ray &ray, Eigen::Vector3d *hit);
// The point at Eigen's intersection parameter t; ahead is 0 <= t (finite).
Eigen::Vector3d intersectRayPlane(const Ray &ray, const Plane &plane, bool *ahead = nullptr);
bool rayHitsPlane(const Ray &ray, const Plane &plane);

// Least-squares point seen by two or more views; NaN for fewer.
Eigen::Vector3d triangulate(const std::vector<ProjectionView> &views);

// Rotation about x (0), y (1) or z (2) by an angle in degrees.
Eigen::Matrix3d elementaryRotation(int axis, double angle);
// mounting · R_y(-roll) · R_x(-pitch) · R_z(yaw).
Eigen::Matrix3d rotationFromAngles(const Eigen::Vector3d &rollPitchYaw, const Eigen::Matrix3d &mounting);

// One eighth of the box: bit 0 chooses the z half, index / 2 x and y (0 lower
// both, 1 upper y, 2 upper x, 3 upper both); an index above 7 gives the box.
Eigen::AlignedBox3d octant(const Eigen::AlignedBox3d &box, int index);
// Components truncated towards zero to multiples of step.
Eigen::Vector3d snapToGrid(const Eigen::Vector3d &v, int step);

// Orthonormal frames from an x axis and an approximate z axis (z is made
// perpendicular to x and unit): columns x, z × x, z (right-handed) or
// x, x × z, z (left-handed).
Eigen::Matrix3d frameFromAxes(const Eigen::Vector3d &x, const Eigen::Vector3d &z);
Eigen::Matrix3d leftHandedFrameFromAxes(const Eigen::Vector3d &x, const Eigen::Vector3d &z);

// A vector perpendicular to v (not normalised).
Eigen::Vector3d perpendicular(const Eigen::Vector3d &v);

} // namespace Geometry
