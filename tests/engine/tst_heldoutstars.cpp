#include "support/HeldOutStars.h"
#include "support/TestMain.h"

#include <QStringList>

#include <vector>

using KalvorTest::DrawVerdict;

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
        QVERIFY2(faults.isEmpty(), qPrintable(message));
    }
};

KALVOR_TEST_MAIN(TestHeldOutStars)
#include "tst_heldoutstars.moc"
