#pragma once

// Curve models of the measurement: a Gaussian A * exp(-x^2 / (2 s^2)) fitted by
// 49 Gauss-Newton steps, and a least-squares polynomial.
//
// What the MTF fits (gaussFit, gaussFitUnit) take from the data. Their values
// are normalised so that 1 is full contrast, and values at or below NoiseFloor
// count as noise: a photograph's finest rings show noise and aliasing of that
// order rather than the lens's blur. The Gauss-Newton steps start from the
// Gaussian that the points above the floor define on their own, a straight
// line of ln y against x^2 fitted with the weights y^2 (through ln A when the
// amplitude is fixed, and then from the points below A, as ln(y / A) >= 0
// gives no width), and fit every point from there. A start that the data do
// not give (a default, another channel's result) may lie so far off that the
// first step overshoots to a width at which the model vanishes at every
// point, where the normal equations turn singular. The fit fails before its
// first step when fewer points lie above the floor than it has parameters
// (for gaussFitUnit: between the floor and A), when they all lie at one |x|,
// or when they do not fall as |x| grows. gaussFitLSF starts from A = 0.9,
// s = 0.5 and knows no floor.
//
// The record. The fits read and write a record of four doubles (the
// measurement record's fitStart):
//   [0] A of the fit with fixed amplitude      (default 1.0, read, never written)
//   [1] s of the fit with fixed amplitude      (default 0.3)
//   [2] A of the two-parameter fit             (default 1.2)
//   [3] s of the two-parameter fit             (default 0.3)
// A valid fit writes its result to the entries of its kind (the line spread
// fit to [2], [3]); a failed fit resets them to their defaults.
//
// The width is reported as |s|: the model depends on s^2 only, and the steps
// may cross zero to the mirror solution.
//
// Failure. A fit is valid only when its values are finite, A and s are
// finite and positive, the last step's normal matrix was regular, the last
// step changed s and A by no more than 1e-4 of their values, the sum of
// squared residuals is finite, s lies between a fifth of the smallest
// non-zero |x| (below that the model vanishes at every data point) and 100
// times the largest |x| (above it the model is flat over the data), and a
// fitted amplitude is at most 1000 times the largest |y|. A failed fit
// returns valid = false with A and s at -1 and the reason in failure, a
// clause that completes "the fit failed: ..."; it logs nothing, because only
// the caller knows which results depend on the fit and what becomes of them,
// and says so.

#include <QList>
#include <QString>

#include <array>
#include <span>
#include <vector>

namespace CurveFit {

inline constexpr std::array<double, 4> FitStartDefaults{1.0, 0.3, 1.2, 0.3};
inline constexpr int GaussNewtonSteps = 49;
inline constexpr double NoiseFloor = 0.01;

// Puts the four defaults back (the driver does so before every measurement).
void resetFitStart(std::span<double, 4> fitStart);

struct GaussResult
{
    double A = -1.0;
    double s = -1.0;
    double residual = -1.0; // sum of squared residuals at (A, s); -1 when invalid
    bool valid = false;
    QString failure; // why the fit failed (with the A and s its steps ended at); empty when valid
};

// Fits A and s. y is aligned with x at its end: x[j] pairs with
// y[j + y.size() - x.size()] (y may be longer, never shorter). Writes back or
// resets fitStart[2], fitStart[3].
GaussResult gaussFit(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart);

// Fits s with A = fitStart[0] held fixed; x[j] pairs with y[j] (y may be
// longer). The result's A is fitStart[0]. Writes back or resets fitStart[1].
GaussResult gaussFitUnit(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart);

// Line spread form of gaussFit for a profile normalised to its peak: starts
// from A = 0.9, s = 0.5, aligns y at the end and writes back or resets
// fitStart[2], fitStart[3].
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
