/*
 * Drives the measurement tool bars of a real main window: a test sets a spin box or clicks a
 * button, waits until the debounced handlers have acted, and compares the engine's fields with
 * what was chosen. One window and one synthetic star image serve the whole class, so a box value
 * set by one test can still stand in the next; every test but gridFollowsNbh therefore opens the
 * image again. How often the window measured is read from the log, through a sink created just
 * before the action under test.
 */
#include "WindowDriver.h"

#include "app/GraphWidget.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <QDoubleSpinBox>
#include <QTemporaryDir>

using KalvorTest::SyntheticStar;
using namespace WindowDriver;

namespace {

// A measurement logs one text with this heading, so the result is the number of measurements since
// the sink was created. It counts matching messages, not occurrences within a message.
int protocolCount(const RecordingSink &log)
{
    return int(log.texts().filter("Begin Protocol").size());
}

} // namespace

// The handlers of the measurement tool bars: debouncing, what each box and
// button changes in the engine, when they measure again and what they refuse.
class TestControls : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
    QString path;

    const SiemensStarAnalyzer &analyzer() const { return window->analyzer(); }
    QSpinBox *intBox(const char *name) { return control<QSpinBox>(*window, name); }
    QDoubleSpinBox *doubleBox(const char *name) { return control<QDoubleSpinBox>(*window, name); }
    QPushButton *button(const char *name) { return control<QPushButton>(*window, name); }

    // Opening puts the ring step back to 1 px, so half of the 84 px region holds 42 rings. The
    // tests rely on this known start.
    void openAndMeasure()
    {
        QVERIFY(openImage(*window, path));
        view(*window)->roiSize = 84;
        clickAt(*window, QPointF(200.5, 200.5), Qt::ControlModifier);
        QCOMPARE(analyzer().ringCount, 42);
    }

    // Until the boxes' debounce has acted, however long that takes on a busy machine.
    void settle() { QVERIFY(waitForSettledControls(*window)); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        path = dir.filePath("star.tif");
        QVERIFY(writeStarTiff(path, SyntheticStar{.width = 400, .height = 400, .centerX = 200.3, .centerY = 199.6}));
        window = showWindow();
        QVERIFY(window);
    }

    // Widgets have to be destroyed while the application object still exists, so the window goes
    // here and does not wait for the member's destructor.
    void cleanupTestCase() { window.reset(); }

    // Only the last of quick changes acts, once.
    void ringCountIsDebounced()
    {
        openAndMeasure();
        // Created after openAndMeasure(), so the measurement made there is not counted.
        RecordingSink log;
        // The three calls follow each other without a return to the event loop, so the debounce
        // cannot run out between them.
        for (int count : {30, 31, 32})
            intBox("ringCountBox")->setValue(count);
        settle();
        QCOMPARE(protocolCount(log), 1);
        QCOMPARE(analyzer().ringCount, 32);
        QCOMPARE(analyzer().data->ringCount, 32);
        QCOMPARE(analyzer().data->ringSignals[SiemensStarData::signalList(SiemensStarData::Bilinear, 0)].size(), 32);
        // The region follows the rings: 32 rings of 1 px to each side of the centre make 64 px.
        QCOMPARE(view(*window)->roiSize, 64);
    }

    // A step of 3 px in a region of 16 px leaves 2 rings, below the box's 8:
    // the box shows 8 and 8 rings are measured, so box and result agree.
    void ringStepKeepsBoxAndMeasurementInStep()
    {
        openAndMeasure();
        view(*window)->roiSize = 16;
        RecordingSink log;
        doubleBox("ringStepBox")->setValue(3.0);
        settle();
        QCOMPARE(protocolCount(log), 1);
        QCOMPARE(intBox("ringCountBox")->value(), 8);
        QCOMPARE(analyzer().ringStep, 3.0);
        QCOMPARE(analyzer().ringCount, 8);
        QCOMPARE(analyzer().data->ringCount, 8);
        // The blocked ring box started no measurement of its own.
        settle();
        QCOMPARE(protocolCount(log), 1);
    }

    // A ring count whose region leaves the image is refused; the last
    // measurement stays whole, with the ring count it was measured with.
    void refusedRingCountKeepsTheMeasurement()
    {
        openAndMeasure();
        // A copy, because the comparison at the end needs the values from before the refused
        // change.
        const std::array<double, 3> mtf10 = analyzer().data->mtf10;
        // Has to exist before the value changes: the message comes later, out of the debounced
        // handler, and needs someone to answer it.
        KalvorTest::BoxAnswerer box;
        // A region of 500 px around the centre of a 400 px image.
        intBox("ringCountBox")->setValue(250);
        QVERIFY(box.waitForBoxes());
        QCOMPARE(box.text(), QString("Measurement impossible. Invalid ROI"));
        settle();
        QCOMPARE(analyzer().ringCount, 42);
        QCOMPARE(analyzer().data->ringCount, 42);
        for (int c = 0; c < 3; ++c)
            QCOMPARE(analyzer().data->mtf10[c], mtf10[c]);
    }

    // The step chosen before the first measurement of an image sets the
    // rings of the click: as many as fit into half the region of 84 px.
    void ringStepBeforeAMeasurementSizesTheClick_data()
    {
        // Half of 84 px is 42 px: 42 / 2 gives 21 rings, 42 / 3 gives 14 and 42 / 0.5 gives 84.
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("rings");
        QTest::newRow("2 px") << 2.0 << 21;
        QTest::newRow("3 px") << 3.0 << 14;
        QTest::newRow("0.5 px") << 0.5 << 84;
    }

    void ringStepBeforeAMeasurementSizesTheClick()
    {
        QFETCH(double, step);
        QFETCH(int, rings);
        QVERIFY(openImage(*window, path));
        doubleBox("ringStepBox")->setValue(step);
        settle();
        // Set only after the step has settled, so the click finds 84 px whatever the step's
        // handler did to the region.
        view(*window)->roiSize = 84;
        RecordingSink log;
        clickAt(*window, QPointF(200.5, 200.5), Qt::ControlModifier);
        QCOMPARE(protocolCount(log), 1);
        QCOMPARE(intBox("ringCountBox")->value(), rings);
        QCOMPARE(analyzer().ringStep, step);
        QCOMPARE(analyzer().ringCount, rings);
    }

    // Opening resets the step box; that reset must not re-measure the first
    // measurement of the new image (a batch measures right after opening).
    void openingResetsTheStepWithoutMeasuringAgain()
    {
        QVERIFY(openImage(*window, path));
        // The step must differ from 1 before the image is opened again. Otherwise the reset would
        // change nothing, the box would emit no signal, and the test would prove nothing.
        doubleBox("ringStepBox")->setValue(2.0);
        settle();
        RecordingSink log;
        openAndMeasure();
        // A second measurement would come only after the debounce, so the count is taken once that
        // has passed.
        settle();
        QCOMPARE(protocolCount(log), 1);
        QCOMPARE(analyzer().ringStep, 1.0);
    }

    void valueBoxesMeasureNothing_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("gsd") << "gsdBox";
        QTest::newRow("sigma") << "sigmaBox";
        QTest::newRow("R_max") << "rMaxBox";
        QTest::newRow("B_min") << "bMinBox";
    }

    // The base class QAbstractSpinBox finds integer and decimal boxes alike, and stepBy(3) changes
    // either kind without knowing its range. In the gsd row the last check also shows that the
    // record keeps the value it was measured with.
    void valueBoxesMeasureNothing()
    {
        QFETCH(QString, name);
        openAndMeasure();
        RecordingSink log;
        const double gsd = analyzer().data->gsd;
        auto *box = window->findChild<QAbstractSpinBox *>(name);
        QVERIFY(box);
        box->stepBy(3);
        settle();
        QCOMPARE(protocolCount(log), 0);
        QCOMPARE(analyzer().data->gsd, gsd);
    }

    // The same value 4 is accepted while nothing is measured and refused afterwards, when the box
    // returns to 5.
    void subpxRefusesEvenValuesAfterAMeasurement()
    {
        QVERIFY(openImage(*window, path));
        {
            KalvorTest::BoxAnswerer box;
            intBox("subpxBox")->setValue(4);
            settle();
            QVERIFY(!box.answered());
            QCOMPARE(analyzer().subpx, 4);
        }
        // An odd value must be in place before measuring, as it is what the refusal falls back to.
        intBox("subpxBox")->setValue(5);
        openAndMeasure();
        KalvorTest::BoxAnswerer box;
        intBox("subpxBox")->setValue(4);
        QVERIFY(box.waitForBoxes());
        QCOMPARE(box.text(), QString("Only odd values allowed!"));
        QCOMPARE(intBox("subpxBox")->value(), 5);
        settle();
        QCOMPARE(analyzer().subpx, 5);
    }

    // The grid is 2 * nbh + 1 wide: 3 gives 7 and 1 gives 3. Two values are tried so that a grid
    // left unchanged cannot pass.
    void gridFollowsNbh()
    {
        intBox("nbhBox")->setValue(3);
        settle();
        QCOMPARE(analyzer().gridSize, 7);
        intBox("nbhBox")->setValue(1);
        settle();
        QCOMPARE(analyzer().gridSize, 3);
    }

    // Each limit has to arrive in two places, the data record and the graph widget.
    void plotLimits()
    {
        openAndMeasure();
        doubleBox("xMaxBox")->setValue(2.0);
        doubleBox("yMaxBox")->setValue(1.5);
        settle();
        auto *graph = window->findChild<GraphWidget *>();
        QVERIFY(graph);
        QCOMPARE(analyzer().data->plotXMax, 2.0);
        QCOMPARE(graph->xMax, 2.0);
        QCOMPARE(analyzer().data->plotYMax, 1.5);
        QCOMPARE(graph->yMax, 1.5);
    }

    void slantedEdgeBoxesStoreTheirValues()
    {
        openAndMeasure();
        intBox("sleRingsBox")->setValue(9);
        doubleBox("cSLEStepBox")->setValue(2.5);
        intBox("cSLEMaxBox")->setValue(40);
        intBox("cSLEOffsetBox")->setValue(90);
        settle();
        QCOMPARE(analyzer().sleRings, 9);
        QCOMPARE(analyzer().cSLEStep, 2.5);
        QCOMPARE(analyzer().cSLEMax, 40);
        QCOMPARE(analyzer().cSLEOffset, 90);
    }

    void interpolationIsOneChoice_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        QTest::newRow("nearest") << "nearestButton" << int(SiemensStarData::Nearest);
        QTest::newRow("bicubic") << "bicubicButton" << int(SiemensStarData::Bicubic);
        // Last on purpose of order: bilinear is then the choice left standing for the tests that
        // follow.
        QTest::newRow("bilinear") << "bilinearButton" << int(SiemensStarData::Bilinear);
    }

    void interpolationIsOneChoice()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        openAndMeasure();
        RecordingSink log;
        auto *clicked = window->findChild<QPushButton *>(name);
        // The second click hits a button that is already checked. It must stay checked, yet
        // measure again, hence two protocols.
        for (int twice = 0; twice < 2; ++twice)
            QTest::mouseClick(clicked, Qt::LeftButton);
        QVERIFY(clicked->isChecked());
        QCOMPARE(protocolCount(log), 2);
        QCOMPARE(button("nearestButton")->isChecked(), kind == SiemensStarData::Nearest);
        QCOMPARE(button("bilinearButton")->isChecked(), kind == SiemensStarData::Bilinear);
        QCOMPARE(button("bicubicButton")->isChecked(), kind == SiemensStarData::Bicubic);
        QCOMPARE(analyzer().useNearest, kind == SiemensStarData::Nearest);
        QCOMPARE(analyzer().useBilinear, kind == SiemensStarData::Bilinear);
        QCOMPARE(analyzer().useBicubic, kind == SiemensStarData::Bicubic);
    }

    void homographyWithoutMeasurementIsRefusedSilently()
    {
        QVERIFY(openImage(*window, path));
        KalvorTest::BoxAnswerer box;
        QTest::mouseClick(button("homographyButton"), Qt::LeftButton);
        QVERIFY(!button("homographyButton")->isChecked());
        QVERIFY(!analyzer().useHomography);
        // A box would have been shown, and answered, inside the click.
        QVERIFY(!box.answered());
    }

    void homographyWithoutMarkersIsRefused()
    {
        openAndMeasure();
        KalvorTest::BoxAnswerer box;
        QTest::mouseClick(button("homographyButton"), Qt::LeftButton);
        QVERIFY(box.waitForBoxes());
        QCOMPARE(box.title(), QString("Homography"));
        QCOMPARE(box.text(), QString("No points given. At least 4 known points are neccesarry to calculate H"));
        QVERIFY(!button("homographyButton")->isChecked());
        QVERIFY(!analyzer().useHomography);
    }

    void homographyWithFourMarkersMeasuresAgain()
    {
        openAndMeasure();
        for (const QPointF &p :
             {QPointF(60.5, 60.5), QPointF(340.5, 60.5), QPointF(340.5, 340.5), QPointF(60.5, 340.5)})
            clickAt(*window, p, Qt::ControlModifier | Qt::ShiftModifier);
        // The markers fill from index 0, so a set fourth one means that all four clicks were
        // taken.
        QCOMPARE_GT(analyzer().data->externalMarkers[3].x(), 0.0);
        RecordingSink log;
        QTest::mouseClick(button("homographyButton"), Qt::LeftButton);
        QVERIFY(button("homographyButton")->isChecked());
        QVERIFY(analyzer().useHomography);
        QCOMPARE(protocolCount(log), 1);
        // Switching off measures as well, which brings the count to 2.
        QTest::mouseClick(button("homographyButton"), Qt::LeftButton);
        QVERIFY(!analyzer().useHomography);
        QCOMPARE(protocolCount(log), 2);
    }
};

// A Q_OBJECT class defined in a .cpp needs moc's output included below it; without that the test
// slots have no meta-object code.
KALVOR_TEST_MAIN(TestControls)
#include "tst_gl_controls.moc"
