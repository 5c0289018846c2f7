/*
 * Builds analyzers directly and compares their public fields, without a window. Some tests look at
 * the object alone: its start values, initData, move assignment and loading a picture. The others
 * call measureAt and check the status it returns and what it leaves in the analyzer and its
 * record. A measurement needs both a record and a three-channel picture, so the tests supply both
 * first, except where the lack of one is the point. Flat pictures serve where only the bookkeeping
 * matters, and a rendered star where the status depends on finding cycles. Each slot builds its
 * own analyzers, so the slots can run in any order.
 */
#include "EngineTestSupport.h"
#include "support/TestMain.h"

#include <opencv2/imgcodecs.hpp>

#include <QTemporaryDir>

#include <limits>

// The analyzer object and its record: defaults, ownership, image sharing and
// the refusals of the measurement driver.
class TestSiemensStarAnalyzer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaults()
    {
        SiemensStarAnalyzer a;
        QCOMPARE(a.ringCount, 42);
        QCOMPARE(a.ringStep, 1.0);
        QVERIFY(a.useBilinear);
        QVERIFY(!a.useNearest);
        QVERIFY(!a.useBicubic);
        QVERIFY(!a.useHomography);
        QCOMPARE(a.nFactor, (std::array<double, 3>{1.0, 1.0, 1.0}));
        QCOMPARE(a.gridSize, 1);
        QCOMPARE(a.subpx, 5);
        QCOMPARE(a.starRadius, -1.0);
        QCOMPARE(a.baseRing, -1);
        QCOMPARE(a.plotRingFirst, 9999);
        QCOMPARE(a.markerCenter, QPointF(-1, -1));
        // Construction makes no record: data stays null until initData runs, so code that reads
        // through it has to call that first.
        QVERIFY(!a.data);
        QVERIFY(a.image.isNull());
    }

    void initDataGivesRecordDefaults()
    {
        SiemensStarAnalyzer a;
        a.initData();
        QVERIFY(a.data);
        const SiemensStarData &d = *a.data;
        QCOMPARE(d.samplesPerRing, 3600.0);
        QCOMPARE(d.cycles, -1.0);
        QCOMPARE(d.frequencyLimit, 2.0);
        QCOMPARE(d.maxPixelValue, 65535.0);
        QCOMPARE(d.minPixelValue, 0.0);
        // std::array compares its elements exactly, while QCOMPARE on single doubles allows a
        // small relative tolerance.
        QCOMPARE(d.fitStart, (std::array<double, 4>{1.0, 0.3, 1.2, 0.3}));
        // The f suffix matters: 1.15 has no exact binary form, so the float and the double nearest
        // to it are different values.
        QCOMPARE(d.gsd, 1.15f);
        QCOMPARE(d.plotXMax, 1.3);
        QCOMPARE(d.whiteRef[1], -1.0);
        QCOMPARE(d.scanSummary[0], 0.4);
        QCOMPARE(d.sleMtf10, -1.0);
        QCOMPARE(d.spectrum[12345], 0.0);
        QVERIFY(d.ringSignals[0].isEmpty());
        QVERIFY(d.mtf[2].isEmpty());
        QVERIFY(d.polyMTF[0].empty());

        // A second call replaces the record with a fresh one.
        a.data->cycles = 36;
        // From here on the test reads a.data and not d, because d refers to the record that this
        // call replaces.
        a.initData();
        QCOMPARE(a.data->cycles, -1.0);
    }

    void interleavedGaussianValuesHaveAccessors()
    {
        SiemensStarData *d = new SiemensStarData;
        // Channel 1 takes entries 2 * 1 = 2 for the first value and 2 * 1 + 1 = 3 for the second.
        d->setMtfGauss(1, 0.4, 0.2);
        QCOMPARE(d->mtfGauss[2], 0.4);
        QCOMPARE(d->mtfGauss[3], 0.2);
        QCOMPARE(d->mtf10GaussOf(1), 0.4);
        QCOMPARE(d->mtf50GaussOf(1), 0.2);
        delete d;
    }

    void moveAssignmentTakesEverythingOver()
    {
        SiemensStarAnalyzer source;
        source.initData();
        source.image = QuorImage(cv::Mat(4, 5, CV_16UC3, cv::Scalar(7, 8, 9)), QuorImage::RGB);
        source.imageFiles = {"a.tif", "b.tif"};
        source.ringCount = 17;
        source.debugFolder = "/tmp/debug";
        source.sleProfile1 = {1, 2, 3};
        source.homography = cv::Mat::eye(3, 3, CV_64F);
        source.roiLines.push_back(cv::Vec4f(1, 2, 3, 4));
        // The address is kept to show below that the record itself changes hands; a copy with
        // equal contents would have another address.
        SiemensStarData *record = source.data.get();

        SiemensStarAnalyzer target;
        // The target starts with a record and a folder of its own, so the assignment has to
        // replace existing values and not merely fill empty ones.
        target.initData();
        target.debugFolder = "/elsewhere";
        target = std::move(source);

        QCOMPARE(target.data.get(), record);
        QCOMPARE(target.ringCount, 17);
        QCOMPARE(target.image.width(), 5);
        QCOMPARE(target.imageFiles.size(), 2);
        QCOMPARE(target.debugFolder, QString("/tmp/debug"));
        QCOMPARE(target.sleProfile1.size(), 3);
        QCOMPARE(target.homography.rows, 3);
        QCOMPARE(target.roiLines.size(), size_t(1));

        // The source keeps plain values but no record and nothing shared.
        QVERIFY(!source.data);
        // Matrices and Qt lists share their storage by reference count, so a handle left behind in
        // the source would keep the data alive and reachable from two analyzers.
        QVERIFY(source.image.isNull());
        QVERIFY(source.imageFiles.isEmpty());
        QVERIFY(source.sleProfile1.isEmpty());
        QVERIFY(source.homography.empty());
        QVERIFY(source.roiLines.empty());
        QVERIFY(source.debugFolder.isEmpty());
        QCOMPARE(source.ringCount, 17);
    }

    void openingReplacesTheAnalyzer()
    {
        // The main window's opening sequence, repeated: build, move in, new record.
        SiemensStarAnalyzer kept;
        for (int i = 0; i < 10; ++i) {
            SiemensStarAnalyzer fresh;
            fresh.image = QuorImage(cv::Mat(3, 3 + i, CV_16UC3, cv::Scalar::all(i)), QuorImage::RGB);
            kept = std::move(fresh);
            QVERIFY(!fresh.data);
            // The analyzer moved in has no record, so the assignment also takes away the one kept
            // had from the round before. That is why initData must follow each move.
            kept.initData();
        }
        // The last round has i = 9, which gives a width of 3 + 9 = 12.
        QCOMPARE(kept.image.width(), 12);
        QVERIFY(kept.data);
    }

    void getImageSharesPixels()
    {
        SiemensStarAnalyzer a;
        a.setImage(QuorImage(cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(5)), QuorImage::RGB));
        QuorImage copy = a.getImage();
        // The write goes through the returned image and shows up in the analyzer's own. A caller
        // that wants to change pixels privately must clone them first.
        copy.image().at<cv::Vec3w>(1, 1)[2] = 999;
        QCOMPARE(a.image.image().at<cv::Vec3w>(1, 1)[2], quint16(999));
    }

    void constructionFromPathAndIndex()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("star.png");
        // cv::Mat takes rows before columns, so this picture is 8 wide and 6 high.
        cv::Mat bgr(6, 8, CV_16UC3, cv::Scalar(100, 200, 300));
        QVERIFY(cv::imwrite(path.toStdString(), bgr));

        SiemensStarAnalyzer loaded(path);
        QCOMPARE(loaded.image.width(), 8);
        QCOMPARE(loaded.image.height(), 6);
        // Loading a picture does not create the record; initData is still needed before measuring.
        QVERIFY(!loaded.data);

        // A path that cannot be read gives an analyzer with a null image, so the caller has to
        // check for that.
        SiemensStarAnalyzer missing(dir.filePath("nothing.png"));
        QVERIFY(missing.image.isNull());

        SiemensStarAnalyzer byIndex;
        // Indices count from 0. The first entry names no existing file, so a width of 8 can only
        // come from the second.
        byIndex.imageFiles = {dir.filePath("nothing.png"), path};
        byIndex.setImage(1);
        QCOMPARE(byIndex.image.width(), 8);
        byIndex.setImage(5); // refused, image kept
        QCOMPARE(byIndex.image.width(), 8);
    }

    void measurementRefusals()
    {
        MeasureOptions options;
        // Three different lacks give the same status: no record, no picture, and a picture with
        // one channel. A caller cannot tell from NoImage which it was.
        SiemensStarAnalyzer noRecord;
        noRecord.image = QuorImage(cv::Mat(50, 50, CV_16UC3, cv::Scalar::all(100)), QuorImage::RGB);
        QCOMPARE(noRecord.measureAt(QPointF(25, 25), options), MeasureStatus::NoImage);

        SiemensStarAnalyzer noImage;
        noImage.initData();
        QCOMPARE(noImage.measureAt(QPointF(25, 25), options), MeasureStatus::NoImage);

        SiemensStarAnalyzer grey;
        grey.initData();
        grey.image = QuorImage(cv::Mat(50, 50, CV_16UC1, cv::Scalar::all(100)), QuorImage::Grey);
        QCOMPARE(grey.measureAt(QPointF(25, 25), options), MeasureStatus::NoImage);

        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, cv::Mat(50, 50, CV_16UC3, cv::Scalar::all(100)));
        // Every ordered comparison with NaN is false, so a check that only asks whether a
        // coordinate is too small or too large would let it pass.
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(a.measureAt(QPointF(nan, 25), options), MeasureStatus::InvalidRoi);
        QCOMPARE(a.measureAt(QPointF(25, std::numeric_limits<double>::infinity()), options), MeasureStatus::InvalidRoi);
        // A star outside the picture, also with the fixed radius that skips the refinement.
        a.fixedRadius = true;
        // A coordinate equal to the picture's size is already outside: 50 is refused on a 50 pixel
        // picture, while 49.9 is accepted below.
        for (const QPointF outside : {QPointF(-0.5, 25), QPointF(25, 50), QPointF(50, 0), QPointF(1e9, 25)})
            QCOMPARE(a.measureAt(outside, options), MeasureStatus::InvalidRoi);
        // A point on the picture is sampled; this flat picture shows no star
        // cycles, which says more than its rings leaving it.
        QCOMPARE(a.measureAt(QPointF(49.9, 0), options), MeasureStatus::NoStarCycles);
        // On a star, rings that leave the picture are measured, and the
        // status says so.
        SiemensStarAnalyzer onStar;
        EngineTest::setUpAnalyzer(onStar, EngineTest::smallStar(1.5, 1.5, 1.5).render());
        MeasureOptions beyond = options;
        // With the centre at x = 120.3 and the default ring step of 1.0, the outermost of 130
        // rings crosses the left edge.
        beyond.ringCount = 130;
        QCOMPARE(onStar.measureAt(QPointF(120.3, 119.7), beyond), MeasureStatus::RingsLeaveImage);
        a.fixedRadius = false;
        // The point is valid again, so the refusals from here on come from the settings alone:
        // first a ring count of zero, then one above the maximum.
        options.ringCount = 0;
        QCOMPARE(a.measureAt(QPointF(25, 25), options), MeasureStatus::InvalidSettings);
        options.ringCount = SiemensStarAnalyzer::MaxRingCount + 1;
        QCOMPARE(a.measureAt(QPointF(25, 25), options), MeasureStatus::InvalidSettings);
        // A valid count is restored so that the ring step is the only thing left to refuse.
        options.ringCount = 10;
        a.ringStep = 0;
        QCOMPARE(a.measureAt(QPointF(25, 25), options), MeasureStatus::InvalidSettings);
        a.ringStep = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(a.measureAt(QPointF(25, 25), options), MeasureStatus::InvalidSettings);
    }

    void driverResetsAndSizesTheLists()
    {
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, cv::Mat(60, 60, CV_16UC3, cv::Scalar::all(1000)));
        // Leftovers as from an earlier run are planted before measuring. On a fresh object the
        // later checks of the cancel flag, the phase extrema and the map could pass without any
        // reset.
        a.data->fitStart = {5, 5, 5, 5};
        a.data->mtf2D = {{1.0}};
        a.canceled = true;
        a.phaseExtrema[3] = {{{1.0, 2.0}}};
        MeasureOptions options;
        options.ringCount = 12;
        options.neighbourhood = 2;
        options.subpx = 3;
        options.gsd = 0.5f;
        // A flat picture shows no star cycles; its rings are sampled all the same.
        QCOMPARE(a.measureAt(QPointF(30.2, 29.9), options), MeasureStatus::NoStarCycles);
        QCOMPARE(a.ringCount, 12);
        // Rings are numbered from 1, so base ring 12 is the last of 12 and sits at index 11 of the
        // lists.
        QCOMPARE(a.baseRing, 12);
        QCOMPARE(a.data->ringCount, 12);
        // A neighbourhood of 2 reaches two steps to either side of the middle: 2 * 2 + 1 = 5.
        QCOMPARE(a.gridSize, 5);
        QCOMPARE(a.subpx, 3);
        QCOMPARE(a.data->gsd, 0.5f);
        QVERIFY(!a.canceled);
        // The maps are rebuilt for this measurement: one entry per ring in
        // place of the stale one, and a 25 x 25 map.
        QCOMPARE(a.phaseExtrema[3].size(), 12);
        QCOMPARE(a.data->mtf2D.size(), 25);
        QCOMPARE(a.center, QPointF(30.2, 29.9));
        QCOMPARE(a.foundCenter, QPointF(30.2, 29.9));
        // The lists are full although the status was NoStarCycles, so filled lists are no sign
        // that a star was measured; only the status tells.
        for (const auto &list : a.data->ringSignals) {
            QCOMPARE(list.size(), 12);
            for (const auto &ring : list)
                QCOMPARE(ring.size(), 3600);
        }
        for (const auto &list : a.data->ringSignalsHomography)
            QCOMPARE(list.size(), 12);
        QCOMPARE(a.data->ringMeanMax[2].size(), 12);

        // A second, smaller measurement leaves no stale rings behind.
        options.ringCount = 5;
        // The lists must shrink from 12 rings to 5, or code that loops over their size would read
        // rings 6 to 12 of the measurement before.
        QCOMPARE(a.measureAt(QPointF(30.2, 29.9), options), MeasureStatus::NoStarCycles);
        QCOMPARE(a.data->ringSignals[4].size(), 5);
        QCOMPARE(a.data->ringSignalsHomography[8].size(), 5);
    }

    void ringListsAreNotSharedWithCallersCopies()
    {
        // A caller holding a copy of the signals keeps them when the next
        // measurement samples again.
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, cv::Mat(60, 60, CV_16UC3, cv::Scalar::all(1000)));
        MeasureOptions options;
        options.ringCount = 6;
        // A flat picture shows no star cycles; its rings are sampled all the same.
        QCOMPARE(a.measureAt(QPointF(30, 30), options), MeasureStatus::NoStarCycles);
        // Copying a QList only shares its storage until one side writes. The sampling must
        // therefore detach or replace its lists, or this copy would change with them.
        const QList<QList<double>> kept = a.data->ringSignals[1];
        QCOMPARE(kept[3][100], 1000.0);
        // The pixels are overwritten in place, without a new setImage, so the second measurement
        // has to read them afresh.
        a.image.image().setTo(cv::Scalar::all(2000));
        QCOMPARE(a.measureAt(QPointF(30, 30), options), MeasureStatus::NoStarCycles);
        QCOMPARE(kept[3][100], 1000.0);
        // This shows that the second measurement really wrote new samples; without it, the
        // unchanged copy would prove nothing.
        QCOMPARE(a.data->ringSignals[1][3][100], 2000.0);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestSiemensStarAnalyzer)
#include "tst_siemensstaranalyzer.moc"
