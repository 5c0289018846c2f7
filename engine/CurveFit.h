#pragma once

// Curve models of the measurement: a Gaussian A * exp(-x^2 / (2 s^2)) fitted by
// 49 Gauss-Newton steps, and a least-squares polynomial.
//
// Start values. The Gaussian fits read their start values from a record of four
// doubles (the measurement record's fitStart):
//   [0] A of the fit with fixed amplitude      (default 1.0)
//   [1] s of the fit with fixed amplitude      (default 0.3)
//   [2] A of the two-parameter fit             (default 1.2)
//   [3] s of the two-parameter fit             (default 0.3)
// A valid fit writes its result back there, so that the next fit of its kind
// starts where this one ended (R, then G, then B). A failed fit resets the
// entries it uses to their defaults, so that the failure does not chain into
// the next channel.
//
// The width is reported as |s|: the model depends on s^2 only, and the steps
// may cross zero to the mirror solution.
//
// Failure. A fit is valid only when A and s are finite and positive, the last
// step's normal matrix was regular, the last step changed s and A by no more
// than 1e-4 of their values, the sum of squared residuals is finite, s lies
// between a fifth of the smallest non-zero |x| (below that the model vanishes
// at every data point) and 100 times the largest |x| (above it the model is
// flat over the data), and a fitted amplitude is at most 1000 times the
// largest |y|. A failed fit returns valid = false with A and s at -1 and the
// reason in failure; it logs nothing, because only the caller knows which
// results depend on the fit and what becomes of them, and says so.

#include <QList>
#include <QString>

#include <array>
#include <span>
#include <vector>

namespace CurveFit {

inline constexpr std::array<double, 4> FitStartDefaults{1.0, 0.3, 1.2, 0.3};
inline constexpr int GaussNewtonSteps = 49;

// Puts the four defaults back (the driver does so before every measurement).
void resetFitStart(std::span<double, 4> fitStart);

struct GaussResult
{
    double A = -1.0;
    double s = -1.0;
    double residual = -1.0; // sum of squared residuals at (A, s); -1 when invalid
    bool valid = false;
    QString failure; // why the fit failed, with the A and s it ended at; empty when valid
};

// Fits A and s, starting from fitStart[2], fitStart[3]. y is aligned with x at
// its end: x[j] pairs with y[j + y.size() - x.size()] (y may be longer, never
// shorter). Writes back or resets fitStart[2], fitStart[3].
GaussResult gaussFit(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart);

// Fits s with A = fitStart[0] held fixed, starting from s = fitStart[1]; x[j]
// pairs with y[j] (y may be longer). The result's A is fitStart[0]. Writes
// back or resets fitStart[1].
GaussResult gaussFitUnit(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart);

// Line spread form of gaussFit: starts from A = 0.9, s = 0.5 whatever fitStart
// holds, aligns y at the end and writes back or resets fitStart[2], fitStart[3].
GaussResult gaussFitLSF(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart);

// Least-squares polynomial of the given degree by the normal equations (LU
// with partial pivoting): degree + 1 coefficients in increasing powers.
// Throws std::invalid_argument("X and Y vector sizes do not match") when the
// vectors differ in length. Returns an empty vector when the polynomial is not
// determined: a negative degree, fewer distinct x than coefficients, a
// singular system or values that are not finite.
std::vector<double> polyfit(const std::vector<double> &x, const std::vector<double> &y, int degree);

// The polynomial at every x (coefficients in increasing powers); all zeros
// for an empty coefficient list.
std::vector<double> polyval(const std::vector<double> &coefficients, const std::vector<double> &x);

inline constexpr int PolynomialMtfDegree = 5;

// One channel of the polynomial MTF curve: fits a degree-5 polynomial to the
// points (frequencies[j], mtf[j]), j < frequencies.size(), plus the point
// (0, 1) (the MTF is 1 at frequency 0), and returns its values at those
// frequencies followed by its value at 0: frequencies.size() + 1 values.
// Empty when the curve is not determined (fewer than six points, mtf shorter
// than frequencies, values that are not finite).
std::vector<double> polynomialMtfCurve(const QList<double> &frequencies, const QList<double> &mtf);

} // namespace CurveFit
