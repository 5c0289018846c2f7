#include "engine/CentreJudgement.h"
#include "support/StarDraw.h"
#include "support/StarPromises.h"
#include "support/TestMain.h"

#include <QRegularExpression>
#include <QtTest>

#include <algorithm>
#include <cmath>
#include <cstdint>

using Verdict = CentreJudgement::Verdict;
using KalvorTest::Promise;
using KalvorTest::StarDraw;

Q_DECLARE_METATYPE(Verdict)
Q_DECLARE_METATYPE(std::uint64_t)

namespace {

// The current row's draw (its "seed" and "draw" columns) and its verdict,
// both logged.
struct JudgedRow
{
    StarDraw star;
    KalvorTest::DrawVerdict verdict;
    // How far the rings lie from the star's true centre.
    double miss() const { return QLineF(verdict.outcome.centre, star.trueCentre()).length(); }
};

JudgedRow judgedRow()
{
    QFETCH(std::uint64_t, seed);
    QFETCH(int, draw);
    JudgedRow row{StarDraw::random(seed, draw), {}};
    row.verdict = KalvorTest::judgeDraw(row.star);
    qInfo().noquote() << row.star.describe() << "\n " << row.verdict.summary();
    return row;
}

} // namespace

class TestCentreJudgement : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The spoke edges pin the centre at (100, 100) with an error of
    // 8 x miss / sqrt(36 lines); the rings went to `centre` and read the
    // star's centre `offset` from there.
    void witnessesThatDisagree_data()
    {
        QTest::addColumn<QPointF>("asked");
        QTest::addColumn<QPointF>("centre");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<double>("offsetError");
        QTest::addColumn<double>("lineMiss");
        QTest::addColumn<bool>("confirmed");
        QTest::addColumn<double>("tolerance");
        QTest::addColumn<Verdict>("verdict");
        // Spokes' error 0.03 px: 8 x 0.0225 / 6.
        QTest::newRow("both on the centre") << QPointF(100.05, 100) << QPointF(100.05, 100) << QPointF(-0.05, 0) << 0.01
                                            << 0.0225 << true << 0.3 << Verdict::AtCentre;
        QTest::newRow("0.15 px apart, within the tolerance")
            << QPointF(100.15, 100) << QPointF(100.15, 100) << QPointF(0, 0) << 0.01 << 0.0225 << true << 0.3
            << Verdict::AtCentre;
        QTest::newRow("moved, both on the centre") << QPointF(120, 90) << QPointF(100.1, 99.9) << QPointF(-0.1, 0.1)
                                                   << 0.02 << 0.0225 << true << 0.25 << Verdict::MovedToCentre;
        // 3.6 px apart: sqrt(3.1^2 + 1.9^2).
        QTest::newRow("moved, the rings read a centre 3.6 px off the spokes'")
            << QPointF(100, 100) << QPointF(103, 102) << QPointF(0.1, -0.1) << 0.08 << 0.0225 << true << 0.25
            << Verdict::Uncertain;
        QTest::newRow("0.4 px apart, beyond the tolerance and both errors")
            << QPointF(100.4, 100) << QPointF(100.4, 100) << QPointF(0, 0) << 0.01 << 0.0225 << true << 0.2
            << Verdict::Uncertain;
        // Spokes' error 1 px: 8 x 0.75 / 6.
        QTest::newRow("0.6 px apart, within the spokes' error")
            << QPointF(100.6, 100) << QPointF(100.6, 100) << QPointF(0, 0) << 0.01 << 0.75 << true << 0.3
            << Verdict::AtCentre;
        QTest::newRow("3 px apart, the spokes unconfirmed") << QPointF(103, 100) << QPointF(103, 100) << QPointF(0, 0)
                                                            << 0.01 << 0.0225 << false << 0.3 << Verdict::AtCentre;
    }

    void witnessesThatDisagree()
    {
        QFETCH(QPointF, asked);
        QFETCH(QPointF, centre);
        QFETCH(QPointF, offset);
        QFETCH(double, offsetError);
        QFETCH(double, lineMiss);
        QFETCH(bool, confirmed);
        QFETCH(double, tolerance);
        QFETCH(Verdict, verdict);
        CentreJudgement::Refinement spokes;
        spokes.refined = true;
        spokes.centre = QPointF(100, 100);
        spokes.longLines = 36;
        spokes.lineMiss = lineMiss;
        spokes.confirmed = confirmed;
        CentreOffset read;
        read.x = offset.x();
        read.y = offset.y();
        read.error = offsetError;
        read.rings = 12;
        const CentreJudgement judged = CentreJudgement::judge({asked, centre, false, false}, spokes, read, tolerance);
        QCOMPARE(judged.verdict(), verdict);
        if (verdict == Verdict::Uncertain) {
            QVERIFY(judged.note().has_value());
            QCOMPARE(judged.note()->kind, MeasurementNote::Kind::MaybeOffCentre);
            QCOMPARE(judged.note()->effect, MeasurementNote::Effect::ReadsLow);
        }
        // A scan's point stays where it is, and says nothing of it.
        const CentreJudgement scanned = CentreJudgement::judge({asked, centre, true, false}, spokes, read, tolerance);
        if (verdict == Verdict::Uncertain)
            QVERIFY(!scanned.note().has_value());
    }

    // Rings that moved where their offset put the centre and found no star
    // there: that offset is no reading of how far off they lie, and the note
    // says the centre is uncertain without giving the misread distance, or
    // any other, as its doubt; its details name the reading.
    void disprovedOffset()
    {
        CentreJudgement::Refinement spokes;
        CentreOffset read;
        read.x = -3.2;
        read.y = 6.0;
        read.error = 0.05;
        read.rings = 12;
        CentreJudgement::Rings rings{QPointF(154.5, 153.5), QPointF(154.5, 153.5), false, false};
        QCOMPARE(CentreJudgement::judge(rings, spokes, read, 1.08).verdict(), Verdict::OffCentre);
        rings.offsetDisproved = true;
        const CentreJudgement judged = CentreJudgement::judge(rings, spokes, read, 1.08);
        QCOMPARE(judged.verdict(), Verdict::Uncertain);
        QVERIFY(judged.note().has_value());
        QCOMPARE(judged.note()->kind, MeasurementNote::Kind::MaybeOffCentre);
        QVERIFY2(!judged.note()->brief.contains(QRegularExpression("\\d")), qPrintable(judged.note()->brief));
        QVERIFY2(!judged.note()->brief.contains("off the star's centre"), qPrintable(judged.note()->brief));
        QVERIFY2(judged.note()->details.contains("6.8 pixels"), qPrintable(judged.note()->details));

        // The draw that showed it: a heavily blurred 17-cycle star clicked
        // 0.6 px off, whose rings read the centre 6.8 px away, went there and
        // found no star.
        const StarDraw star = StarDraw::random(20261217, 1763);
        const KalvorTest::DrawVerdict verdict = KalvorTest::judgeDraw(star);
        qInfo().noquote() << star.describe() << "\n " << verdict.summary();
        QCOMPARE(verdict.outcome.status, MeasureStatus::Measured);
        QCOMPARE(verdict.outcome.centreFit, Verdict::Uncertain);
    }

    // Rings that move where their offset puts the centre read it again
    // from there. A reading leaves a fraction of the offset after the move;
    // one as large again may be the rest of a reading taken short, but
    // rings that read the centre pixels away after that move as well carry
    // their misreading with them. Two draws:
    // - clicked at the centre of a star seen at 48 degrees with a disc over
    //   its inner rings, whose rings read the centre 3.4 px away, then 3.8
    //   px farther the same way, and were measured 6.9 px off it under a
    //   note that gave the centre's doubt as 2.9 px;
    // - clicked 4.4 px off a star blurred by a Gaussian of 5 px at 90 rings,
    //   whose rings read the centre 1.2 px away and the rest, 2.7 px, after
    //   the move: they were sent back to the click as if they walked, and
    //   measured 4.2 px off under a doubt of 1.2 px.
    void movedRingsEndAtTheCentre_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        QTest::addColumn<int>("draw");
        QTest::addColumn<bool>("disproved");
        QTest::newRow("tilt 48, disc 24 %: readings walk") << std::uint64_t(4711) << 50 << true;
        QTest::newRow("Gaussian 5 px: a short reading, then its rest") << std::uint64_t(27182) << 34 << false;
    }

    void movedRingsEndAtTheCentre()
    {
        QFETCH(bool, disproved);
        const JudgedRow row = judgedRow();
        QCOMPARE(row.verdict.outcome.status, MeasureStatus::Measured);
        QVERIFY2(row.miss() < 1, qPrintable(QString("the rings lie %1 px off the centre").arg(row.miss())));
        // Rings sent back to where they started know the centre no better
        // than their readings.
        if (disproved)
            QCOMPARE(row.verdict.outcome.centreFit, Verdict::Uncertain);
    }

    // Where the rings' readings were disproved, no figure is given as the
    // centre's doubt that falls short of how far off the rings lie. Rings
    // sent back to the click after readings that walked (a star seen at 55
    // degrees under a disc, clicked 4.9 px off) lay 4.6 px off under "Centre
    // known to 1.7 px only", the click's own disproved reading.
    void statedDoubtCoversTheMiss_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        QTest::addColumn<int>("draw");
        QTest::newRow("tilt 55, disc, Gaussian 5 px: readings walk from a click 4.9 px off")
            << std::uint64_t(4711) << 146;
        QTest::newRow("tilt 48, disc 24 %: readings walk") << std::uint64_t(4711) << 50;
        QTest::newRow("17 cycles heavily blurred: a reading of 6.8 px disproved") << std::uint64_t(20261217) << 1763;
    }

    void statedDoubtCoversTheMiss()
    {
        const JudgedRow row = judgedRow();
        // The doubt is said, with a figure or without: a missing note would
        // pass the check below unseen.
        QVERIFY2(
            std::any_of(row.verdict.outcome.notes.cbegin(), row.verdict.outcome.notes.cend(),
                        [](const MeasurementNote &note) { return note.kind == MeasurementNote::Kind::MaybeOffCentre; }),
            "no note that the rings may lie off the centre");
        const QRegularExpression known("Centre known to ([0-9.]+) px only");
        for (const MeasurementNote &note : row.verdict.outcome.notes) {
            const QRegularExpressionMatch m = known.match(note.brief);
            if (m.hasMatch()) {
                QVERIFY2(
                    m.captured(1).toDouble() + 0.05 >= row.miss(),
                    qPrintable(QString("\"%1\" with the rings %2 px off the centre").arg(note.brief).arg(row.miss())));
            }
        }
    }

    // Stars drawn at random whose rings lay 0.3 to 3.3 px off the centre
    // while the window showed the star's centre: the spoke edges pinned it
    // elsewhere than the rings read it.
    void centreShownIsTheCentre_data()
    {
        QTest::addColumn<std::uint64_t>("seed");
        QTest::addColumn<int>("draw");
        QTest::newRow("tilt 34, disc 7.8 %, rings moved 3.2 px off") << std::uint64_t(101) << 572;
        QTest::newRow("tilt 28, rings 0.6 px off") << std::uint64_t(101) << 459;
        QTest::newRow("disc 27 % at a click 2.4 px off, rings 2.5 px off") << std::uint64_t(101) << 166;
        QTest::newRow("tilt 36, disc 24 %, rings at a click 2.3 px off") << std::uint64_t(202) << 644;
    }

    void centreShownIsTheCentre()
    {
        const JudgedRow row = judgedRow();
        const QStringList &broken = row.verdict[Promise::CentreMeansCentre].broken;
        QVERIFY2(broken.isEmpty(), qPrintable(broken.join('\n') + "\n again: " + row.star.reproduction()));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestCentreJudgement)
#include "tst_centrejudgement.moc"
