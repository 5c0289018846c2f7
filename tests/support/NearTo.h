#pragma once

// Tolerance checks on points that say what they saw. For single numbers use
// QCOMPARE_LT(std::abs(actual - expected), tolerance), which prints both sides.

#include <QPointF>
#include <QString>
#include <QtTest>

#include <cmath>

namespace KalvorTest {

// Both coordinates of actual lie strictly closer than tolerance to expected.
inline bool nearTo(const QPointF &actual, const QPointF &expected, double tolerance)
{
    return std::abs(actual.x() - expected.x()) < tolerance && std::abs(actual.y() - expected.y()) < tolerance;
}

inline QString nearToMessage(const char *what, const QPointF &actual, const QPointF &expected, double tolerance)
{
    return QString("%1 is (%2, %3), expected (%4, %5) within %6")
        .arg(what)
        .arg(actual.x(), 0, 'g', 10)
        .arg(actual.y(), 0, 'g', 10)
        .arg(expected.x(), 0, 'g', 10)
        .arg(expected.y(), 0, 'g', 10)
        .arg(tolerance);
}

} // namespace KalvorTest

// Fails the test, printing both points, unless KalvorTest::nearTo holds.
#define KALVOR_COMPARE_NEAR(actual, expected, tolerance)                                                               \
    do {                                                                                                               \
        const QPointF kalvorActual = (actual);                                                                         \
        const QPointF kalvorExpected = (expected);                                                                     \
        const double kalvorTolerance = (tolerance);                                                                    \
        QVERIFY2(KalvorTest::nearTo(kalvorActual, kalvorExpected, kalvorTolerance),                                    \
                 qPrintable(KalvorTest::nearToMessage(#actual, kalvorActual, kalvorExpected, kalvorTolerance)));       \
    } while (false)
