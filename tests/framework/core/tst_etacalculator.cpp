#include "framework/core/ETACalculator.h"

#include "support/TestMain.h"

#include <QSignalSpy>
#include <QTimerEvent>
#include <QtConcurrent>

// The calculator runs on a clock the test sets; its timer is an hour long, so
// every tick below is one the test sends itself.
class Fixture
{
public:
    explicit Fixture(int maxSamples)
        : calculator(3600 * 1000, maxSamples, [this] { return nowNs; })
        , spy(&calculator, &ETACalculator::remainingTimeChanged)
    {}

    void at(qint64 ms) { nowNs = ms * 1000000; }
    void report(qint64 ms, qint64 value, qint64 maximum)
    {
        at(ms);
        calculator.update(value, maximum);
    }
    void tick(qint64 ms)
    {
        at(ms);
        QTimerEvent event(0);
        QCoreApplication::sendEvent(&calculator, &event);
    }
    QList<int> estimates() const
    {
        QList<int> result;
        for (const QList<QVariant> &arguments : spy)
            result.append(arguments.at(0).toInt());
        return result;
    }

    qint64 nowNs = 0;
    ETACalculator calculator;
    QSignalSpy spy;
};

using Report = std::array<qint64, 3>; // time ms, value, maximum

class TestETACalculator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // All reports arrive before one tick at the time of the last report.
    void oneTick_data()
    {
        QTest::addColumn<int>("maxSamples");
        QTest::addColumn<QList<Report>>("reports");
        QTest::addColumn<QList<int>>("expected");

        // 10 units per second, 80 to go: 8 s.
        QTest::newRow("steady rate") << 30 << QList<Report>{{0, 0, 100}, {1000, 10, 100}, {2000, 20, 100}}
                                     << QList<int>{8};
        QTest::newRow("two samples are too few") << 30 << QList<Report>{{0, 0, 100}, {1000, 10, 100}} << QList<int>{};
        QTest::newRow("no progress since the oldest sample")
            << 30 << QList<Report>{{0, 5, 100}, {1000, 5, 100}, {2000, 5, 100}} << QList<int>{};
        // 75 units left at 0.05 per ms: 1500 ms, rounded half up to 2 s.
        QTest::newRow("1500 ms round up")
            << 30 << QList<Report>{{0, 0, 175}, {1000, 50, 175}, {2000, 100, 175}} << QList<int>{2};
        // 75 units at 100 per 1999 ms: 1499.25 ms, which is 1 s.
        QTest::newRow("1499 ms round down")
            << 30 << QList<Report>{{0, 0, 175}, {1000, 50, 175}, {1999, 100, 175}} << QList<int>{1};
        // -21 units at 0.01 per ms: -2100 ms, -1.6 s truncated to -1.
        QTest::newRow("busy maximum gives no estimate")
            << 30 << QList<Report>{{0, 0, -1}, {1000, 10, -1}, {2000, 20, -1}} << QList<int>{-1};
        // More reports than the window holds: the oldest of the stored ones
        // (0 at 0 s) and the latest value (40) span the 4 s up to the tick;
        // 60 units left at 10 per second is 6 s.
        QTest::newRow("more reports than the window")
            << 3 << QList<Report>{{0, 0, 100}, {1000, 10, 100}, {2000, 20, 100}, {3000, 30, 100}, {4000, 40, 100}}
            << QList<int>{6};
        // Going back starts again: only the reports from 10 on count, and the
        // reset is announced at once.
        QTest::newRow("progress that goes back")
            << 30 << QList<Report>{{0, 50, 100}, {1000, 60, 100}, {2000, 10, 100}, {3000, 20, 100}, {4000, 30, 100}}
            << QList<int>{-1, 7};
    }

    void oneTick()
    {
        QFETCH(int, maxSamples);
        QFETCH(QList<Report>, reports);
        QFETCH(QList<int>, expected);

        Fixture f(maxSamples);
        for (const Report &r : reports)
            f.report(r[0], r[1], r[2]);
        f.tick(reports.last()[0]);
        QCOMPARE(f.estimates(), expected);
    }

    void windowKeepsTheNewestSamples()
    {
        Fixture f(3);
        f.report(0, 0, 100);
        f.tick(0);
        f.report(1000, 10, 100);
        f.tick(1000);
        f.report(2000, 20, 100);
        f.tick(2000);
        // 10 units per second: 8 s.
        QCOMPARE(f.estimates(), QList<int>{8});
        // The first sample drops out: 30 units in the last 2 s, 60 left: 4 s
        // (with it, 40 units in 3 s would give 4.5 s, shown as 5).
        f.report(3000, 40, 100);
        f.tick(3000);
        QCOMPARE(f.estimates(), (QList<int>{8, 4}));
    }

    void quietTickRepeatsTheEstimate()
    {
        Fixture f(30);
        f.report(0, 0, 100);
        f.report(1000, 10, 100);
        f.report(2000, 20, 100);
        f.tick(2000);
        f.tick(5000);
        QCOMPARE(f.estimates(), (QList<int>{8, 8}));
    }

    void resetForgetsEverything()
    {
        Fixture f(30);
        f.report(0, 0, 100);
        f.report(1000, 10, 100);
        f.calculator.reset();
        QCOMPARE(f.estimates(), QList<int>{-1});
        QCOMPARE(f.calculator.value(), 0);
        QCOMPARE(f.calculator.maximum(), 0);
        f.report(2000, 20, 100);
        f.tick(2000);
        // One sample after the reset: no estimate yet.
        QCOMPARE(f.estimates(), QList<int>{-1});
    }

    void reportsFromAnotherThread()
    {
        Fixture f(30);
        QFuture<void> worker = QtConcurrent::run([&f] {
            for (int i = 0; i <= 1000; ++i)
                f.calculator.update(i, 1000);
        });
        worker.waitForFinished();
        QCOMPARE(f.calculator.value(), 1000);
        QCOMPARE(f.calculator.maximum(), 1000);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestETACalculator)
#include "tst_etacalculator.moc"
