#include "support/TestMain.h"

#include "engine/SiemensStarData.h"

#include <limits>

// One rule says which values of the record are numbers: the -1 marker and
// what no measurement can mean are not, a zero is.
class TestSiemensStarData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void isMeasured_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<bool>("measured");
        constexpr double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("the -1 marker") << -1.0 << false;
        QTest::newRow("another negative value") << -0.25 << false;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << false;
        QTest::newRow("infinity") << inf << false;
        QTest::newRow("minus infinity") << -inf << false;
        QTest::newRow("zero") << 0.0 << true;
        QTest::newRow("negative zero") << -0.0 << true;
        QTest::newRow("a frequency") << 0.3127 << true;
        QTest::newRow("a sigma of pixels") << 1.774 << true;
    }

    void isMeasured()
    {
        QFETCH(double, value);
        QFETCH(bool, measured);
        QCOMPARE(SiemensStarData::isMeasured(value), measured);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestSiemensStarData)
#include "tst_siemensstardata.moc"
