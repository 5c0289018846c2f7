/*
 * Checks the wording that measureStatusSentence() and measureStatusClause() return for a
 * MeasureStatus. One shared list feeds the uniqueness loop and the rows of the clause test, while
 * the advice test has its own table, because it also needs the text expected for each status. No
 * image or analyzer is involved.
 */
#include "support/TestMain.h"

#include "engine/MeasureStatus.h"

#include <QSet>

// Lets QTest::addColumn and QFETCH carry the enum through the data tables.
Q_DECLARE_METATYPE(MeasureStatus)

namespace {

// A new status takes part in the sentence and clause tests only once it is added here.
const QList<MeasureStatus> everyStatus{
    MeasureStatus::Measured,         MeasureStatus::NoImage,           MeasureStatus::InvalidRoi,
    MeasureStatus::InvalidSettings,  MeasureStatus::NoStarCycles,      MeasureStatus::OffCentre,
    MeasureStatus::StarUnresolved,   MeasureStatus::NoChannelMeasured, MeasureStatus::RingsLeaveImage,
    MeasureStatus::ReferenceRefused,
};

} // namespace

// Every status has one sentence of its own, which also reads as a clause
// after a colon.
class TestMeasureStatus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyStatusHasItsOwnSentence()
    {
        QSet<QString> seen;
        for (const MeasureStatus status : everyStatus) {
            const QString sentence = measureStatusSentence(status);
            // Emptiness is tested first, so at(0) is not reached for an empty string.
            QVERIFY2(!sentence.isEmpty() && sentence.at(0).isUpper() && !sentence.endsWith(QLatin1Char('.'))
                         && !sentence.startsWith(QLatin1String("Unknown")),
                     qPrintable(QString("status %1: \"%2\"").arg(int(status)).arg(sentence)));
            // Must come before the insert, or each sentence would count as its own duplicate.
            QVERIFY2(!seen.contains(sentence), qPrintable(QString("\"%1\" told twice").arg(sentence)));
            seen.insert(sentence);
        }
    }

    void clauseFollowsAColon_data()
    {
        QTest::addColumn<MeasureStatus>("status");
        for (const MeasureStatus status : everyStatus)
            QTest::addRow("status %d", int(status)) << status;
    }

    void clauseFollowsAColon()
    {
        QFETCH(MeasureStatus, status);
        const QString sentence = measureStatusSentence(status);
        const QString clause = measureStatusClause(status);
        // Only the first letter may change case: "Ab C" has to become "ab C".
        QCOMPARE(clause.at(0), sentence.at(0).toLower());
        QCOMPARE(clause.mid(1), sentence.mid(1));
    }

    // Rings that cannot measure the star say how many to take, where the
    // judgement gave a number; other statuses have none to give.
    void adviceGivesItsNumber_data()
    {
        QTest::addColumn<MeasureStatus>("status");
        QTest::addColumn<QString>("advice");
        QTest::newRow("past the rim") << MeasureStatus::RingsPastRim << "take at most 31 rings";
        QTest::newRow("inside the mark") << MeasureStatus::RingsInsideMark << "take at least 31 rings";
        QTest::newRow("without modulation") << MeasureStatus::RingsWithoutModulation << "take at least 31 rings";
        // An empty advice marks a status whose sentence must ignore the number.
        QTest::newRow("no star") << MeasureStatus::NoStarCycles << QString();
        QTest::newRow("measured") << MeasureStatus::Measured << QString();
    }

    void adviceGivesItsNumber()
    {
        QFETCH(MeasureStatus, status);
        QFETCH(QString, advice);
        // 31 is the number the advice texts in the table quote, so change both together.
        const QString sentence = measureStatusSentence(status, 31);
        if (advice.isEmpty())
            QCOMPARE(sentence, measureStatusSentence(status));
        else
            QVERIFY2(sentence.contains(advice), qPrintable(sentence));
        // Repeats the full stop check for sentences built with a number.
        QVERIFY(!sentence.endsWith(QLatin1Char('.')));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestMeasureStatus)
#include "tst_measurestatus.moc"
