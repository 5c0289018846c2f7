#include "engine/CurveFit.h"

// uBLAS's debug self-checks copy into its default storage, whose allocator use
// does not compile as C++20; the factorisation itself is the same without them.
#ifndef BOOST_UBLAS_NDEBUG
#define BOOST_UBLAS_NDEBUG
#endif
#include <Eigen/QR>
#include <boost/numeric/ublas/lu.hpp>
#include <boost/numeric/ublas/matrix.hpp>
#include <boost/numeric/ublas/vector.hpp>
#include <opencv2/core.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>

namespace CurveFit {

namespace {

// Bounds of a believable width relative to the data's abscissae, and of a
// believable amplitude relative to its ordinates (see the header).
constexpr double WidthBelowSmallestX = 1.0 / 5.0;
constexpr double WidthAboveLargestX = 100.0;
constexpr double AmplitudeAboveLargestY = 1000.0;
constexpr double LastStepTolerance = 1e-4;

enum class StartRule {
    FromData, // the Gaussian of the points above the noise floor
    Given     // startA, startS
};

struct FitSetup
{
    bool fitAmplitude;
    bool alignAtEnd;
    StartRule start;
    double startA; // the fixed amplitude, or the given start
    double startS;
    int indexA; // fitStart entries written back; -1: none
    int indexS;
};

GaussResult failFit(const FitSetup &setup, std::span<double, 4> fitStart, const QString &reason)
{
    if (setup.indexA >= 0)
        fitStart[setup.indexA] = FitStartDefaults[setup.indexA];
    fitStart[setup.indexS] = FitStartDefaults[setup.indexS];
    GaussResult failed;
    failed.failure = reason;
    return failed;
}

QString at(double A, double s)
{
    return QStringLiteral("A = %1, s = %2").arg(A, 0, 'g', 6).arg(s, 0, 'g', 6);
}

// The pairs a fit sees: x[j] with y[j + offset].
struct Pairs
{
    const QList<double> &x;
    const QList<double> &y;
    qsizetype offset;
};

// Why the data define no Gaussian, or the Gaussian they define.
struct DataStart
{
    QString failure; // empty when the start holds
    double A = -1.0;
    double s = -1.0;
};

// The Gaussian that the points above the noise floor define on their own:
// ln y = ln A - x^2 / (2 s^2) is a straight line in x^2, fitted by least
// squares with the weights y^2 that undo the logarithm's stretching of the
// small values, and through ln A when the amplitude is fixed. It lies close
// enough to the least-squares Gaussian for the Gauss-Newton steps to reach it.
DataStart startFromData(const Pairs &pairs, bool fitAmplitude, double fixedA)
{
    const int parameters = fitAmplitude ? 2 : 1;
    // With the amplitude fixed, a point at or above it has ln(y / A) >= 0,
    // which no width gives.
    const double ceiling = fitAmplitude ? std::numeric_limits<double>::infinity() : fixedA;
    std::vector<qsizetype> above;
    for (qsizetype j = 0; j < pairs.x.size(); ++j) {
        const double y = pairs.y[j + pairs.offset];
        if (y > NoiseFloor && y < ceiling)
            above.push_back(j);
    }
    const auto count = qsizetype(above.size());
    const QString points = fitAmplitude ? QStringLiteral("the points above the noise floor")
                                        : QStringLiteral("the points between the noise floor and the amplitude");
    if (count < parameters) {
        return {QStringLiteral("%1 of its %2 points lie above the noise floor of %3%4, and it needs %5")
                    .arg(count == 0 ? QStringLiteral("none") : QString::number(count))
                    .arg(pairs.x.size())
                    .arg(NoiseFloor)
                    .arg(fitAmplitude ? QString() : QStringLiteral(" and below the amplitude %1").arg(fixedA))
                    .arg(parameters)};
    }
    Eigen::MatrixXd design(count, parameters);
    Eigen::VectorXd logs(count);
    for (qsizetype i = 0; i < count; ++i) {
        const double x = pairs.x[above[i]];
        const double y = pairs.y[above[i] + pairs.offset];
        design(i, 0) = y * x * x;
        if (fitAmplitude)
            design(i, 1) = y;
        logs(i) = y * (fitAmplitude ? std::log(y) : std::log(y / fixedA));
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
    if (qr.rank() < parameters) {
        return {QStringLiteral("%1 all lie at %2")
                    .arg(points, fitAmplitude ? QStringLiteral("one |x|") : QStringLiteral("x = 0"))};
    }
    const Eigen::VectorXd line = qr.solve(logs);
    // line(0) = -1 / (2 s^2); line(1) = ln A
    if (!(line(0) < 0.0))
        return {QStringLiteral("%1 do not fall as |x| grows").arg(points)};
    const double A = fitAmplitude ? std::exp(line(1)) : fixedA;
    const double s = std::sqrt(-0.5 / line(0));
    if (!std::isfinite(A) || !std::isfinite(s) || A <= 0.0 || s <= 0.0)
        return {QStringLiteral("%1 define no Gaussian").arg(points)};
    return {QString(), A, s};
}

GaussResult runGaussFit(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart,
                        const FitSetup &setup)
{
    const qsizetype count = x.size();
    const int parameters = setup.fitAmplitude ? 2 : 1;
    if (count < parameters)
        return failFit(setup, fitStart,
                       QStringLiteral("it needs %1 and has %2")
                           .arg(parameters == 1 ? QStringLiteral("a point") : QStringLiteral("two points"))
                           .arg(count == 0 ? QStringLiteral("none") : QString::number(count)));
    if (y.size() < count)
        return failFit(setup, fitStart, QStringLiteral("it has %1 values for %2 abscissae").arg(y.size()).arg(count));
    const qsizetype offset = setup.alignAtEnd ? y.size() - count : 0;
    for (qsizetype j = 0; j < count; ++j) {
        if (!std::isfinite(x[j]) || !std::isfinite(y[j + offset]))
            return failFit(setup, fitStart, QStringLiteral("its data hold a value that is not finite"));
    }
    double A = setup.startA;
    double s = setup.startS;
    if (setup.start == StartRule::FromData) {
        const DataStart start = startFromData(Pairs{x, y, offset}, setup.fitAmplitude, setup.startA);
        if (!start.failure.isEmpty())
            return failFit(setup, fitStart, start.failure);
        A = start.A;
        s = start.s;
    }
    // Columns in reverse order: X[j] = x[count - 1 - j].
    auto xAt = [&](qsizetype j) { return x[count - 1 - j]; };
    auto yAt = [&](qsizetype j) { return y[count - 1 - j + offset]; };

    bool regular = true;
    double stepA = 0.0;
    double stepS = 0.0;
    for (int step = 0; step < GaussNewtonSteps; ++step) {
        // Normal equations J^T J d = J^T r with the Jacobian columns
        // d/ds = A e X^2 / s^3 and d/dA = e.
        double jss = 0.0, jsa = 0.0, jaa = 0.0, rs = 0.0, ra = 0.0;
        for (qsizetype j = 0; j < count; ++j) {
            const double X2 = xAt(j) * xAt(j);
            const double e = std::exp(-X2 / (2.0 * s * s));
            const double ds = A * e * X2 / (s * s * s);
            const double r = yAt(j) - A * e;
            jss += ds * ds;
            jsa += ds * e;
            jaa += e * e;
            rs += ds * r;
            ra += e * r;
        }
        if (setup.fitAmplitude) {
            const cv::Matx22d normal(jss, jsa, jsa, jaa);
            const cv::Vec2d delta = normal.inv(cv::DECOMP_LU, &regular) * cv::Vec2d(rs, ra);
            stepS = delta[0];
            stepA = delta[1];
        } else {
            const cv::Matx<double, 1, 1> normal(jss);
            stepS = (normal.inv(cv::DECOMP_LU, &regular) * cv::Matx<double, 1, 1>(rs))(0, 0);
        }
        s += stepS;
        A += stepA;
    }

    if (!std::isfinite(A) || !std::isfinite(s))
        return failFit(setup, fitStart, QStringLiteral("its steps ran off to values that are not finite"));
    // The model depends on s only through s^2: a step past zero lands on the
    // mirror solution -s, which is the same Gaussian.
    s = std::abs(s);
    if (s <= 0.0 || A <= 0.0)
        return failFit(setup, fitStart,
                       QStringLiteral("it ended at a width or amplitude that is not positive (%1)").arg(at(A, s)));
    if (!regular)
        return failFit(setup, fitStart, QStringLiteral("its normal equations became singular at %1").arg(at(A, s)));
    if (std::abs(stepS) > LastStepTolerance * s || std::abs(stepA) > LastStepTolerance * A) {
        return failFit(
            setup, fitStart,
            QStringLiteral("it did not settle within %1 steps (the last at %2)").arg(GaussNewtonSteps).arg(at(A, s)));
    }

    double smallestX = 0.0, largestX = 0.0, largestY = 0.0, residual = 0.0;
    for (qsizetype j = 0; j < count; ++j) {
        const double ax = std::abs(xAt(j));
        if (ax > 0.0 && (smallestX == 0.0 || ax < smallestX))
            smallestX = ax;
        largestX = std::max(largestX, ax);
        largestY = std::max(largestY, std::abs(yAt(j)));
        const double r = yAt(j) - A * std::exp(-xAt(j) * xAt(j) / (2.0 * s * s));
        residual += r * r;
    }
    if (!std::isfinite(residual))
        return failFit(setup, fitStart, QStringLiteral("its residual at %1 is not finite").arg(at(A, s)));
    if (s < WidthBelowSmallestX * smallestX || s > WidthAboveLargestX * largestX) {
        return failFit(setup, fitStart,
                       QStringLiteral("its width s = %1 lies outside what the data can show (%2 to %3)")
                           .arg(s, 0, 'g', 6)
                           .arg(WidthBelowSmallestX * smallestX, 0, 'g', 6)
                           .arg(WidthAboveLargestX * largestX, 0, 'g', 6));
    }
    if (setup.fitAmplitude && A > AmplitudeAboveLargestY * largestY) {
        return failFit(setup, fitStart,
                       QStringLiteral("its amplitude A = %1 exceeds %2 times the largest value")
                           .arg(A, 0, 'g', 6)
                           .arg(AmplitudeAboveLargestY));
    }

    if (setup.indexA >= 0)
        fitStart[setup.indexA] = A;
    fitStart[setup.indexS] = s;
    return GaussResult{A, s, residual, true, QString()};
}

bool allFinite(const std::vector<double> &values)
{
    return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

} // namespace

void resetFitStart(std::span<double, 4> fitStart)
{
    std::copy(FitStartDefaults.begin(), FitStartDefaults.end(), fitStart.begin());
}

GaussResult gaussFit(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart)
{
    const FitSetup setup{true, true, StartRule::FromData, -1.0, -1.0, 2, 3};
    return runGaussFit(x, y, fitStart, setup);
}

GaussResult gaussFitUnit(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart)
{
    const FitSetup setup{false, false, StartRule::FromData, fitStart[0], -1.0, -1, 1};
    if (!std::isfinite(setup.startA) || setup.startA <= 0.0)
        return failFit(setup, fitStart, QStringLiteral("its fixed amplitude %1 is not positive").arg(setup.startA));
    return runGaussFit(x, y, fitStart, setup);
}

GaussResult gaussFitLSF(const QList<double> &x, const QList<double> &y, std::span<double, 4> fitStart)
{
    const FitSetup setup{true, true, StartRule::Given, 0.9, 0.5, 2, 3};
    return runGaussFit(x, y, fitStart, setup);
}

std::vector<double> polyfit(const std::vector<double> &x, const std::vector<double> &y, int degree)
{
    namespace ublas = boost::numeric::ublas;
    // std::vector storage: uBLAS's own arrays use allocator members that C++20 removed.
    using Matrix = ublas::matrix<double, ublas::row_major, std::vector<double>>;
    using Vector = ublas::vector<double, std::vector<double>>;
    using Pivots = ublas::permutation_matrix<std::size_t, std::vector<std::size_t>>;
    if (x.size() != y.size())
        throw std::invalid_argument("X and Y vector sizes do not match");
    if (degree < 0 || !allFinite(x) || !allFinite(y))
        return {};
    const std::size_t terms = std::size_t(degree) + 1;
    std::vector<double> distinct = x;
    std::sort(distinct.begin(), distinct.end());
    if (std::size_t(std::unique(distinct.begin(), distinct.end()) - distinct.begin()) < terms)
        return {}; // fewer distinct points than coefficients: no unique polynomial

    Matrix vandermonde(x.size(), terms);
    for (std::size_t r = 0; r < x.size(); ++r) {
        double power = 1.0;
        for (std::size_t k = 0; k < terms; ++k) {
            vandermonde(r, k) = power;
            power *= x[r];
        }
    }
    Vector values(y.size());
    std::copy(y.begin(), y.end(), values.begin());

    const Matrix transposed = ublas::trans(vandermonde);
    Matrix normal = ublas::prod(transposed, vandermonde);
    Vector solution = ublas::prod(transposed, values);
    Pivots pivots(terms);
    if (ublas::lu_factorize(normal, pivots) != 0)
        return {};
    ublas::lu_substitute(normal, pivots, solution);

    std::vector<double> coefficients(solution.begin(), solution.end());
    if (!allFinite(coefficients))
        return {};
    return coefficients;
}

std::vector<double> polyval(const std::vector<double> &coefficients, const std::vector<double> &x)
{
    std::vector<double> result(x.size(), 0.0);
    for (std::size_t i = 0; i < x.size(); ++i) {
        double power = 1.0;
        double sum = 0.0;
        for (double c : coefficients) {
            sum += c * power;
            power *= x[i];
        }
        result[i] = sum;
    }
    return result;
}

std::vector<double> polynomialMtfCurve(const QList<double> &frequencies, const QList<double> &mtf)
{
    if (mtf.size() < frequencies.size())
        return {};
    std::vector<double> x(frequencies.begin(), frequencies.end());
    std::vector<double> y(mtf.begin(), mtf.begin() + frequencies.size());
    x.push_back(0.0);
    y.push_back(1.0);
    if (x.size() < std::size_t(PolynomialMtfDegree) + 1)
        return {};
    const std::vector<double> coefficients = polyfit(x, y, PolynomialMtfDegree);
    if (coefficients.empty())
        return {};
    return polyval(coefficients, x);
}

} // namespace CurveFit
