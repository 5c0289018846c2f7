#include "support/HeldOutStars.h"
#include "support/TestMain.h"

#include <QMap>
#include <QStringList>

#include <vector>

using KalvorTest::DrawVerdict;

namespace {

// Rows that break their expectation today by a cause still open, named as
// the sweep's catalogue names it; its mend turns the row's expected failure
// into an unexpected pass, and the row leaves this list.
const QMap<QString, QString> &openFaultsOfRows()
{
    // A tilt moves the numbers high or low by the lens's curve, the cycles
    // and the rings; its note does not tell which.
    static const QString tiltWayUntold = "c4: \"Star not round\" says the numbers may read high or low";
    static const QMap<QString, QString> faults{
        {"centre disc of 10 % in grey 0.7, 60 rings, bilinear",
         "c5: the mark's note says reads low while the Gaussian reads high"},
        {"tilted by 40 / 0 degrees, 60 rings, bicubic", tiltWayUntold},
        {"tilted by 40 / 0 degrees, 60 rings, bilinear", tiltWayUntold},
        {"tilted by 40 / 0 degrees, 120 rings, bicubic", tiltWayUntold},
        {"tilted by 40 / 0 degrees, 120 rings, bilinear", tiltWayUntold},
        {"tilted by 10 / 50 degrees, 120 rings, bicubic", tiltWayUntold},
        {"tilted by 10 / 50 degrees, 120 rings, bilinear", tiltWayUntold},
        {"tilted by 16 degrees, 180 rings, bicubic", tiltWayUntold},
        {"tilted by 16 degrees, 180 rings, bilinear", tiltWayUntold},
        {"tilted by 16 degrees, 225 rings, bicubic", tiltWayUntold},
        {"tilted by 16 degrees, 225 rings, bilinear", tiltWayUntold},
        {"lateral colour, 60 rings, bicubic", "c3: the lateral note says no way while R and B read high"},
        {"lateral colour, 60 rings, bilinear", "c3: the lateral note says no way while R and B read high"},
    };
    return faults;
}

} // namespace

// Stars drawn with other parameters than those the judgements' thresholds
// were set on (tests/support/HeldOutStars.h), each measured bicubic and
// bilinear at a click: the status and notes its cause makes certain, the
// way those notes say, and every promise of tests/support/StarPromises.h.
// judgement_sweep --held-out measures the same table.
class TestHeldOutStars : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void heldOut_data()
    {
        QTest::addColumn<int>("row");
        const std::vector<KalvorTest::HeldOutStar> rows = KalvorTest::heldOutStars();
        for (int i = 0; i < int(rows.size()); ++i)
            QTest::newRow(qPrintable(rows[std::size_t(i)].name)) << i;
    }

    void heldOut()
    {
        QFETCH(int, row);
        static const std::vector<KalvorTest::HeldOutStar> rows = KalvorTest::heldOutStars();
        const KalvorTest::HeldOutStar &star = rows[std::size_t(row)];
        // The rows come in pairs of one chart, measured bicubic and bilinear.
        static int renderedPair = -1;
        static cv::Mat image;
        if (row / 2 != renderedPair) {
            image = KalvorTest::imageOf(star.draw);
            renderedPair = row / 2;
        }
        const DrawVerdict verdict =
            KalvorTest::judge(star.draw, image, KalvorTest::measure(star.draw, image), KalvorTest::truthOf(star.draw));
        QStringList faults = KalvorTest::expectationFaults(star, verdict);
        faults << verdict.faults();
        if (!faults.isEmpty())
            faults.prepend(verdict.summary());
        const QString message = faults.join('\n');
        if (message.size() > 800)
            qInfo().noquote() << message;
        const QString open = openFaultsOfRows().value(star.name);
        if (!open.isEmpty())
            QEXPECT_FAIL("",
                         qPrintable(QString("open cause %1; once it passes, take the row out of the list").arg(open)),
                         Continue);
        QVERIFY2(faults.isEmpty(), qPrintable(message));
    }
};

KALVOR_TEST_MAIN(TestHeldOutStars)
#include "tst_heldoutstars.moc"
