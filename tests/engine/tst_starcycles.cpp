#include "engine/RingReading.h"
#include "engine/StarCycles.h"
#include "engine/StarEvidence.h"

#include <QTest>

#include <cmath>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;

// The rings of a sine star of `cycles` around its centre, ring k + 1 of
// radius k + 1 pixels, on a chart tilted by `tilt` degrees about the image's
// x axis and seen from afar: the ring's point at angle a lies on the chart at
// (r cos a, r sin a / cos tilt), whose angle is the star's phase. Each ring
// goes round the centre once, so it crosses the star's mean 2 x cycles times
// at any tilt; `lowCycles` of amplitude `lowAmplitude` add a pattern of few
// cycles (a motion blur's or a printed mark's) to every ring.
QList<QList<double>> starRings(int cycles, double tilt, int rings, int lowCycles = 0, double lowAmplitude = 0)
{
    const double squash = std::cos(tilt * M_PI / 180);
    QList<QList<double>> out(rings, QList<double>(Samples));
    for (int k = 0; k < rings; ++k) {
        for (int j = 0; j < Samples; ++j) {
            const double a = 2 * M_PI * j / Samples;
            const double phase = std::atan2(std::sin(a) / squash, std::cos(a));
            out[k][j] = 20000 + 12000 * std::cos(cycles * phase) + lowAmplitude * std::cos(lowCycles * a);
        }
    }
    return out;
}

} // namespace

class TestStarCycles : public QObject
{
    Q_OBJECT

private slots:
    void crossedCountsTheSectorsAtAnyTilt_data()
    {
        QTest::addColumn<int>("cycles");
        QTest::addColumn<double>("tilt");
        QTest::addRow("19 cycles upright") << 19 << 0.0;
        QTest::addRow("19 cycles at 53 degrees") << 19 << 53.0;
        QTest::addRow("36 cycles at 45 degrees") << 36 << 45.0;
        QTest::addRow("59 cycles at 51 degrees") << 59 << 51.0;
        QTest::addRow("100 cycles at 48 degrees") << 100 << 48.0;
    }

    void crossedCountsTheSectorsAtAnyTilt()
    {
        QFETCH(int, cycles);
        QFETCH(double, tilt);
        constexpr int Rings = 60;
        const QList<QList<double>> rings = starRings(cycles, tilt, Rings);
        const int peak = StarEvidence::cyclesOf(rings.last());
        if (tilt >= 45) {
            // What the rings are read at otherwise: a side band of the tilt.
            QVERIFY2(std::abs(peak - cycles) > 2, qPrintable(QString("peak %1").arg(peak)));
        }
        const RingReading reading = RingReading::readGreen(rings, Rings, peak);
        QCOMPARE(StarCycles::crossed(reading, Rings, 1.0), cycles);
        QVERIFY(StarCycles::besidesPeak(reading, Rings, 1.0, rings.last(), peak).contains(cycles) || peak == cycles);
    }

    // A pattern of two cycles stronger than the star's (a motion blur along
    // the ring of a clipped star) takes the base ring's peak; the ring's
    // strongest harmonic where a star's count can lie is the star's.
    void aLowPeakProposesTheStrongestStarCount()
    {
        constexpr int Rings = 40;
        const QList<QList<double>> rings = starRings(38, 0, Rings, 2, 15000);
        const int peak = StarEvidence::cyclesOf(rings.last());
        QCOMPARE(peak, 2);
        const RingReading reading = RingReading::readGreen(rings, Rings, peak);
        QVERIFY(StarCycles::besidesPeak(reading, Rings, 1.0, rings.last(), peak).contains(38));
    }
};

QTEST_GUILESS_MAIN(TestStarCycles)
#include "tst_starcycles.moc"
