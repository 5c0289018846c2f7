/*
 * Drives the spin boxes and buttons much as a user would, and checks what the signals report. A
 * changed box starts its own single-shot timer, and boxSettled follows when that runs out, so
 * quick steps end in one report; a click is reported by buttonClicked at once. While the controls
 * are held, both kinds of report are kept back and come out on release. Each run gets a new window
 * and new controls, since the tests change values and checked states that others expect at their
 * start.
 */
#include "app/MeasurementControls.h"

#include "support/TestMain.h"

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>

using Box = MeasurementControls::Box;
using Button = MeasurementControls::Button;

class TestMeasurementControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<QWidget> window;
    // Set anew by init. The boxes and buttons behind it are children of the window, so it is of
    // use only until cleanup.
    MeasurementControls *controls = nullptr;

private Q_SLOTS:
    // Qt Test calls this before each test function and each row of its data, so a button switched
    // in one row starts afresh in the next.
    void init()
    {
        window = std::make_unique<QWidget>();
        controls = new MeasurementControls(window.get());
    }

    void cleanup() { window.reset(); }

    void boxes_data()
    {
        QTest::addColumn<Box>("box");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<double>("minimum");
        QTest::addColumn<double>("maximum");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("decimals"); // -1 for integer boxes
        QTest::addColumn<double>("start");
        QTest::addColumn<bool>("alignedLeft");
        QTest::addColumn<QString>("tip");
        QTest::addColumn<int>("timerMs");
        // The double parameters turn literals such as 8 or 1000 into the type of their columns; Qt
        // Test stops at a row whose value has another type. The name serves twice, as the row's
        // title and as the expected object name.
        const auto row = [](Box box, const char *name, const char *prefix, const char *suffix, double min, double max,
                            double step, int decimals, double start, bool alignedLeft, const char *tip, int ms) {
            QTest::newRow(name) << box << QString(name) << QString(prefix) << QString(suffix) << min << max << step
                                << decimals << start << alignedLeft << QString(tip) << ms;
        };
        row(Box::RingCount, "ringCountBox", "", " rings", 8, 1000, 1, -1, 42, false, "Number of rings", 500);
        row(Box::RingStep, "ringStepBox", "", " px", 0.1, 3.0, 0.1, 2, 1.0, false, "Step between Circles", 200);
        row(Box::XMax, "xMaxBox", "xMax = ", "", 0.4, 6.0, 0.1, 2, 1.2, false, "xMax for Plot", 200);
        row(Box::Gsd, "gsdBox", "gsd = ", "", 0.0001, 999.9999, 0.2, 4, 50.0, false, "GSD for Homography", 200);
        row(Box::Sigma, "sigmaBox", "sigma = ", "", 0.1, 2.0, 0.05, 2, 1.5, false, "Sigma for blur kernel", 200);
        row(Box::YMax, "yMaxBox", "yMax = ", "", 0.4, 3.0, 0.1, 2, 1.2, false, "yMax for Plot", 200);
        row(Box::Nbh, "nbhBox", "nbh = ", "", 1, 3, 1, -1, 1, false, "nbh", 200);
        // From 5 in steps of 2 within 1 to 9, the arrows reach odd values only.
        row(Box::Subpx, "subpxBox", "subpx = ", "", 1, 9, 2, -1, 5, false, "subpx", 200);
        row(Box::SleRings, "sleRingsBox", "SLE rings = ", "", 5, 30, 1, -1, 5, false, "Nr of rings for SLE", 350);
        row(Box::CircleSleStep, "cSLEStepBox", "cSLE step = ", " deg", 0.5, 3.0, 0.5, 1, 1.0, true,
            "angle (step) to turn for circle SLE", 200);
        row(Box::CircleSleOffset, "cSLEOffsetBox", "cSLE offset = ", " deg", 0, 360, 1, -1, 180, true,
            "startAngle for circle SLE", 350);
        row(Box::CircleSleMax, "cSLEMaxBox", "cSLE max = ", " deg", 0, 360, 1, -1, 10, true,
            "circSLE max angle for SLE", 350);
        row(Box::RMin, "rMinBox", "R_min = ", "", 0, 65535, 10, -1, 0, false, "nfactor_R_min", 200);
        row(Box::RMax, "rMaxBox", "R_max = ", "", 0, 65535, 10, -1, 65535, false, "nfactor_R_max", 200);
        row(Box::GMin, "gMinBox", "G_min = ", "", 0, 65535, 10, -1, 0, false, "nfactor_G_min", 200);
        row(Box::GMax, "gMaxBox", "G_max = ", "", 0, 65535, 10, -1, 0, false, "nfactor_G_max", 200);
        row(Box::BMin, "bMinBox", "B_min = ", "", 0, 65535, 10, -1, 0, false, "nfactor_B_min", 200);
        row(Box::BMax, "bMaxBox", "B_max = ", "", 0, 65535, 10, -1, 0, false, "nfactor_B_max", 200);
    }

    void boxes()
    {
        QFETCH(Box, box);
        QFETCH(QString, name);
        QFETCH(QString, prefix);
        QFETCH(QString, suffix);
        QFETCH(double, minimum);
        QFETCH(double, maximum);
        QFETCH(double, step);
        QFETCH(int, decimals);
        QFETCH(double, start);
        QFETCH(bool, alignedLeft);
        QFETCH(QString, tip);
        QFETCH(int, timerMs);
        QAbstractSpinBox *widget = controls->box(box);
        QCOMPARE(widget->objectName(), name);
        QCOMPARE(widget->parent(), window.get());
        QCOMPARE(widget->toolTip(), tip);
        QCOMPARE(widget->statusTip(), tip);
        QCOMPARE(bool(widget->alignment() & Qt::AlignLeft), alignedLeft);
        QCOMPARE(bool(widget->alignment() & Qt::AlignRight), !alignedLeft);
        QCOMPARE(controls->timer(box)->interval(), timerMs);
        QVERIFY(controls->timer(box)->isSingleShot());
        // Setting the start value must not leave a report pending.
        QVERIFY(!controls->timer(box)->isActive());
        if (decimals < 0) {
            QSpinBox *spin = controls->intBox(box);
            QVERIFY(spin);
            // A box is of one kind, and the accessor of the other gives null; debounce relies on
            // this to choose where it reads the value.
            QVERIFY(!controls->doubleBox(box));
            QCOMPARE(spin->prefix(), prefix);
            QCOMPARE(spin->suffix(), suffix);
            QCOMPARE(spin->minimum(), int(minimum));
            QCOMPARE(spin->maximum(), int(maximum));
            QCOMPARE(spin->singleStep(), int(step));
            QCOMPARE(spin->value(), int(start));
        } else {
            QDoubleSpinBox *spin = controls->doubleBox(box);
            QVERIFY(spin);
            QCOMPARE(spin->prefix(), prefix);
            QCOMPARE(spin->suffix(), suffix);
            QCOMPARE(spin->decimals(), decimals);
            // A QDoubleSpinBox rounds its bounds to its decimals: the 0.0001 of gsdBox would
            // become 0 at two decimals, so its four have to be set before the range.
            QCOMPARE(spin->minimum(), minimum);
            QCOMPARE(spin->maximum(), maximum);
            QCOMPARE(spin->singleStep(), step);
            QCOMPARE(spin->value(), start);
        }
    }

    void buttons_data()
    {
        QTest::addColumn<Button>("button");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("checked");
        QTest::newRow("base wave") << Button::BaseWave << "baseWaveButton"
                                   << "&BaseWave" << false;
        QTest::newRow("base peaks") << Button::BasePeaks << "basePeaksButton"
                                    << "&BasePeaks" << false;
        QTest::newRow("phase shift") << Button::PhaseShift << "phaseShiftButton"
                                     << "&PhaseShift" << false;
        QTest::newRow("esf") << Button::EsfAntiAliased << "esfAntiAliasedButton"
                             << "&ESF AntiAliased" << false;
        QTest::newRow("n-factor 1") << Button::NFactorEqualOne << "nFactorEqualOneButton"
                                    << "&nfactorEqualOne" << false;
        QTest::newRow("ext norm") << Button::ExtNorm << "extNormButton"
                                  << "&Ext norm" << false;
        QTest::newRow("homography") << Button::Homography << "homographyButton"
                                    << "&Homography" << false;
        QTest::newRow("nearest") << Button::Nearest << "nearestButton"
                                 << "&nearest neighbour" << false;
        // The only row that starts checked, so its click in buttons() tests the way from checked
        // to unchecked.
        QTest::newRow("bilinear") << Button::Bilinear << "bilinearButton"
                                  << "&bi-linear interpolation" << true;
        QTest::newRow("bicubic") << Button::Bicubic << "bicubicButton"
                                 << "&bi-cubic interpolation" << false;
    }

    void buttons()
    {
        QFETCH(Button, button);
        QFETCH(QString, name);
        QFETCH(QString, text);
        QFETCH(bool, checked);
        QPushButton *widget = controls->button(button);
        QCOMPARE(widget->objectName(), name);
        QCOMPARE(widget->text(), text);
        QVERIFY(widget->isCheckable());
        QCOMPARE(widget->isChecked(), checked);
        QCOMPARE(widget->parent(), window.get());

        QSignalSpy clicked(controls, &MeasurementControls::buttonClicked);
        window->show();
        widget->show();
        QTest::mouseClick(widget, Qt::LeftButton);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked.first().first().value<Button>(), button);
        // Holds for the bilinear button too, which the click leaves unchecked with no other
        // chosen: a click alone does not enforce one choice of interpolation.
        QCOMPARE(widget->isChecked(), !checked);
    }

    // Three arrow-key steps within the interval: one report, with the last value.
    void debounce_data()
    {
        QTest::addColumn<Box>("box");
        QTest::addColumn<double>("expected");
        // Each expected value is the start plus three steps: 42 + 3 * 1 = 45, 5 + 3 * 1 = 8, 1.0 +
        // 3 * 0.1 = 1.3.
        QTest::newRow("ring count, 500 ms") << Box::RingCount << 45.0;
        QTest::newRow("SLE rings, 350 ms") << Box::SleRings << 8.0;
        QTest::newRow("ring step, 200 ms") << Box::RingStep << 1.3;
    }

    void debounce()
    {
        QFETCH(Box, box);
        QFETCH(double, expected);
        window->show();
        QAbstractSpinBox *widget = controls->box(box);
        widget->show();
        widget->setFocus();
        QSignalSpy settled(controls, &MeasurementControls::boxSettled);
        QList<double> valuesWhenSettled;
        // Reads the value while the signal is being delivered, which shows that the box already
        // holds its last value by then. An integer box has no double box, so one lambda serves all
        // three rows.
        connect(controls, &MeasurementControls::boxSettled, this, [&](Box which) {
            valuesWhenSettled.append(controls->doubleBox(which) ? controls->doubleBox(which)->value()
                                                                : controls->intBox(which)->value());
        });
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(widget, Qt::Key_Up);
            QVERIFY(controls->timer(box)->isActive());
        }
        // Holds only if the three keys took less than the interval, 200 ms at the shortest.
        QCOMPARE(settled.size(), 0);
        // Runs the event loop until the report comes, for 3 s at most, six times the longest
        // interval.
        QTRY_COMPARE_WITH_TIMEOUT(settled.size(), 1, 3000);
        // Once: the debounce timer is single-shot and has stopped.
        QVERIFY(controls->timer(box)->isSingleShot());
        QVERIFY(!controls->timer(box)->isActive());
        QCOMPARE(settled.size(), 1);
        QCOMPARE(settled.first().first().value<Box>(), box);
        // Steps of 0.1 have no exact binary form, so 1.3 is compared with a tolerance.
        QCOMPARE_LE(std::abs(valuesWhenSettled.first() - expected), 1e-9);
    }

    // What is changed or clicked while held is remembered once, however often it changed, and
    // reported at the release.
    void heldReportsAfterRelease()
    {
        QSignalSpy settled(controls, &MeasurementControls::boxSettled);
        QSignalSpy clicked(controls, &MeasurementControls::buttonClicked);
        controls->setHeld(true);
        QVERIFY(controls->isHeld());
        // Nbh changes first and its 200 ms run out before the 500 ms of RingCount, so the order
        // checked after the release cannot come from time.
        controls->intBox(Box::Nbh)->setValue(2);
        controls->intBox(Box::RingCount)->setValue(50);
        controls->intBox(Box::RingCount)->setValue(60);
        controls->button(Button::BaseWave)->click();
        // The longer of the two intervals, started last: once it is over, the other should have
        // ended as well.
        QTRY_VERIFY_WITH_TIMEOUT(!controls->timer(Box::RingCount)->isActive(), 3000);
        QVERIFY(!controls->timer(Box::Nbh)->isActive());
        // Both timers have run out, so an empty list means kept back and not merely late.
        QCOMPARE(settled.size(), 0);
        QCOMPARE(clicked.size(), 0);

        // Reports from within the call: the counts are checked with no event loop in between.
        controls->setHeld(false);
        // Once each, in box order, then the buttons.
        QCOMPARE(settled.size(), 2);
        QCOMPARE(settled[0].first().value<Box>(), Box::RingCount);
        QCOMPARE(settled[1].first().value<Box>(), Box::Nbh);
        QCOMPARE(clicked.size(), 1);
        QCOMPARE(clicked[0].first().value<Button>(), Button::BaseWave);
        // Holding again with no change must release nothing: the kept reports went out once and
        // are not repeated.
        controls->setHeld(true);
        controls->setHeld(false);
        QCOMPARE(settled.size(), 2);
    }

    // Key A on a star of radius 1500 measures 1497 rings: the box shows that
    // count, not its usual limit, and the settings read back are those measured.
    void showsEveryRingCountMeasured_data()
    {
        QTest::addColumn<int>("rings");
        QTest::newRow("within the box's range") << 420;
        // Above the 1000 that boxes_data gives as the box's maximum.
        QTest::newRow("past it") << 1497;
    }

    void showsEveryRingCountMeasured()
    {
        QFETCH(int, rings);
        MeasurementSettings measured = controls->settings();
        measured.ringCount = rings;
        controls->show(measured);
        // A QSpinBox clamps setValue to its maximum, so show has to raise the limit first or 1497
        // would read 1000.
        QCOMPARE(controls->intBox(Box::RingCount)->value(), rings);
        QCOMPARE(controls->settings().ringCount, rings);
    }

    void interpolationIsOneChoice()
    {
        controls->selectInterpolation(Button::Bicubic);
        QVERIFY(controls->button(Button::Bicubic)->isChecked());
        // Bilinear is checked at the start, so the choice has to switch it off.
        QVERIFY(!controls->button(Button::Bilinear)->isChecked());
        QVERIFY(!controls->button(Button::Nearest)->isChecked());
        // Choosing the checked button again must not toggle it, as a click on a checkable button
        // would.
        controls->selectInterpolation(Button::Bicubic);
        QVERIFY(controls->button(Button::Bicubic)->isChecked());
        controls->selectInterpolation(Button::Nearest);
        QVERIFY(controls->button(Button::Nearest)->isChecked());
        QVERIFY(!controls->button(Button::Bicubic)->isChecked());
    }
};

KALVOR_TEST_MAIN(TestMeasurementControls)
#include "tst_measurementcontrols.moc"
