/*
 * Checks TurningPoints::find against a plain reference loop that applies the definition one index
 * at a time. The data function fills a table of signals, and the test runs each through every
 * vector width that isSupported accepts, expecting the same indices in the same order.
 */
#include "engine/TurningPoints.h"

#include <QTest>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

Q_DECLARE_METATYPE(std::vector<double>)

namespace {

// The definition, one index at a time.
std::vector<int> byDefinition(const std::vector<double> &s)
{
    std::vector<int> points;
    // Adding to j rather than subtracting from the unsigned size keeps signals of fewer than two
    // samples from wrapping around.
    for (std::size_t j = 0; j + 2 < s.size(); ++j) {
        const double before = s[j + 1] - s[j];
        const double after = s[j + 2] - s[j + 1];
        // Strict signs on both sides: 1, 3, 2 has steps 2 and -1 and yields index 1, while 1, 2,
        // 2, 1 has a zero step between and yields nothing. A NaN step fails all four comparisons.
        if ((before > 0 && after < 0) || (before < 0 && after > 0))
            points.push_back(int(j) + 1);
    }
    return points;
}

std::vector<double> noise(int count, unsigned seed)
{
    std::mt19937 generator(seed);
    std::normal_distribution<double> normal(1000.0, 20.0);
    std::vector<double> s(static_cast<std::size_t>(count));
    for (double &v : s)
        v = normal(generator);
    return s;
}

} // namespace

class TestTurningPoints : public QObject
{
    Q_OBJECT

private slots:
    void everyWidthFindsThePointsOfTheDefinition_data()
    {
        QTest::addColumn<std::vector<double>>("signal");
        const double nan = std::numeric_limits<double>::quiet_NaN();

        std::vector<double> square(3600);
        // Flat runs of 50 samples: each jump has zero steps beside it, so no point is expected.
        for (int k = 0; k < 3600; ++k)
            square[std::size_t(k)] = (k / 50) % 2 == 0 ? 200.0 : 800.0;
        std::vector<double> sine(3600);
        for (int k = 0; k < 3600; ++k)
            sine[std::size_t(k)] = 500 + 300 * std::sin(2 * M_PI * 36 * k / 3600.0);
        // NaN at both ends, alone and as a neighbouring pair; each one rules out its own index and
        // those beside it.
        std::vector<double> withNan = noise(100, 3);
        for (std::size_t k : {0u, 17u, 18u, 40u, 99u})
            withNan[k] = nan;
        QTest::newRow("empty") << std::vector<double>{};
        QTest::newRow("two samples") << std::vector<double>{1, 2};
        QTest::newRow("one turn in three") << std::vector<double>{1, 3, 2};
        QTest::newRow("flat") << std::vector<double>(3600, 7.0);
        QTest::newRow("plateaus") << std::vector<double>{1, 2, 2, 1, 1, 3, 3, 3, 0, 5, 5, 4, 6, 6, 6, 6, 2, 2, 9, 1};
        QTest::newRow("square wave") << square;
        QTest::newRow("sine") << sine;
        QTest::newRow("not a number") << withNan;
        // Lengths about the vectors' blocks, each with its tail.
        for (int count : {5, 6, 7, 17, 18, 19, 21, 33, 34, 35, 3600})
            QTest::addRow("noise of %d", count) << noise(count, unsigned(count));
    }

    void everyWidthFindsThePointsOfTheDefinition()
    {
        QFETCH(std::vector<double>, signal);
        const std::vector<int> expected = byDefinition(signal);
        using V = TurningPoints::Vectors;
        for (const V vectors : {V::Plain, V::Avx2, V::Avx512}) {
            if (!TurningPoints::isSupported(vectors))
                continue;
            const int count = int(signal.size());
            // Only inner samples can turn, so count - 2 is the most there can be; the clamp covers
            // signals shorter than two.
            std::vector<int> points(std::size_t(std::max(count - 2, 0)));
            points.resize(TurningPoints::find(signal.data(), count, points.data(), vectors));
            QCOMPARE(points, expected);
        }
    }
};

QTEST_APPLESS_MAIN(TestTurningPoints)
#include "tst_turningpoints.moc"
