#include "framework/widgets/HistogramWidget.h"

#include "support/TestMain.h"

#include <QDir>
#include <QSettings>

#include <cmath>
#include <limits>

namespace {

const char *const gammaKey = ".histogramWidget/gamma";

// The user's INI file of this application, read afresh.
QVariant storedGamma()
{
    const QString path = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("KalvorTest/histogramgamma.conf");
    return QSettings(path, QSettings::IniFormat).value(gammaKey);
}

} // namespace

// One process per run: the gamma setting is loaded once, at the first widget,
// so the order of these functions is the order of one program's life.
class TestHistogramGamma : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("KalvorTest");
        QCoreApplication::setApplicationName("histogramgamma");
        // A damaged file from an earlier run: a gamma that must not be used.
        const QString path = QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath("KalvorTest/histogramgamma.conf");
        QSettings file(path, QSettings::IniFormat);
        file.setValue(gammaKey, "-2");
        file.sync();
        QCOMPARE(storedGamma().toString(), QString("-2"));
    }

    void damagedGammaIsReplacedByTheDefault()
    {
        {
            HistogramWidget widget;
            QCOMPARE(widget.gamma(), 0.5);
            QCOMPARE(widget.settings().gamma, 0.5);
        }
        QCOMPARE(storedGamma().toDouble(), 0.5);
    }

    void gammaSurvivesTheWidget()
    {
        {
            HistogramWidget widget;
            widget.setGamma(1.0);
        }
        QCOMPARE(storedGamma().toDouble(), 1.0);
        HistogramWidget next;
        QCOMPARE(next.gamma(), 1.0);
    }

    void refusedGammasAreNeverStored()
    {
        {
            HistogramWidget widget;
            widget.setGamma(0.0);
            widget.setGamma(-1.0);
            widget.setGamma(std::numeric_limits<double>::quiet_NaN());
            widget.setGamma(std::numeric_limits<double>::infinity());
            HistogramSettings s = widget.settings();
            s.gamma = -3;
            widget.setSettings(s);
            QCOMPARE(widget.gamma(), 1.0);
        }
        QCOMPARE(storedGamma().toDouble(), 1.0);
    }

    void draggedGammaIsStored()
    {
        {
            HistogramWidget widget;
            widget.resize(400, 100);
            widget.setHistogram(Histogram(QList<quint64>(400, 3), -0.5, 399.5));
            widget.resetVisibleArea();
            widget.setBounds(100, 300);
            widget.show();
            // Gamma 1 lies at pixel 200; at 300 the gamma is exp(1 - 2) = 1/e.
            QTest::mousePress(&widget, Qt::LeftButton, {}, QPoint(200, 50));
            QTest::mouseMove(&widget, QPoint(300, 50));
            QTest::mouseRelease(&widget, Qt::LeftButton, {}, QPoint(300, 50));
            QCOMPARE_LE(std::abs(widget.gamma() - std::exp(-1.0)), 1e-12);
        }
        QCOMPARE_LE(std::abs(storedGamma().toDouble() - std::exp(-1.0)), 1e-12);
    }

    void clearStoresTheOldGamma()
    {
        HistogramWidget widget;
        const double before = widget.gamma();
        widget.setGamma(2.0);
        widget.clear();
        // The fresh record read the setting before the old one wrote 2.
        QCOMPARE(widget.gamma(), before);
        QCOMPARE(storedGamma().toDouble(), 2.0);
    }
};

KALVOR_TEST_MAIN(TestHistogramGamma)
#include "tst_histogramgamma.moc"
