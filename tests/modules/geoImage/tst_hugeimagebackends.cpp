/*
 * Exercises the image back ends that sit behind one handle type: matrices in memory, bands
 * gathered from other images, and files opened on first use. Sources are small random matrices,
 * written to a temporary TIFF where a file is needed, and results are compared with the matrix
 * itself. The lazy slots count callback runs to prove when a load happens and that it happens
 * once. The fill slots check rectangles and polygons, in particular that the division into tiles
 * leaves no trace, using two independent references: OpenCV's polygon drawing and a
 * point-in-polygon test.
 */
#include "framework/core/ProgressReporter.h"
#include "modules/geo/Polygon.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <gdal_priv.h>
#include <opencv2/imgproc.hpp>

#include <QTemporaryDir>

#include <limits>
#include <numeric>
#include <stdexcept>

// Memory, composite and lazy images read back against their sources; band
// fills checked pixel by pixel against OpenCV drawing the same shapes.
namespace {

cv::Mat randomMatrix(int rows, int cols, int type)
{
    cv::Mat m(rows, cols, type);
    // The upper limit is exclusive, so integer samples lie in 0..249. Scalar::all covers up to
    // four channels, which is as many as the tests use.
    cv::randu(m, cv::Scalar::all(0), cv::Scalar::all(250));
    return m;
}

// Takes 8-bit matrices only, since samples are handed over as GDT_Byte whatever the depth of m.
bool writeTiff(const QString &path, const cv::Mat &m)
{
    GDALAllRegister();
    GDALDriver *driver = GetGDALDriverManager()->GetDriverByName("GTiff");
    // The owning pointer closes the dataset on return, which writes out what GDAL still buffers.
    // The caller can therefore open the file straight away.
    GDALDatasetUniquePtr ds(
        driver->Create(path.toLocal8Bit().constData(), m.cols, m.rows, m.channels(), GDT_Byte, nullptr));
    if (!ds)
        return false;
    std::vector<cv::Mat> planes;
    cv::split(m, planes);
    for (int i = 0; i < m.channels(); ++i) {
        // RasterIO is called with spacings of 0 and so expects rows packed without gaps, which a
        // clone guarantees. GDAL counts bands from 1, the planes from 0.
        cv::Mat plane = planes[size_t(i)].clone();
        if (ds->GetRasterBand(i + 1)->RasterIO(GF_Write, 0, 0, m.cols, m.rows, plane.data, m.cols, m.rows, GDT_Byte, 0,
                                               0, nullptr)
            != CE_None)
            return false;
    }
    // Origin (10, 20), pixels of size 1 and rows running downwards. It gives composite() a
    // transform other than the identity to compare.
    double gt[6] = {10, 1, 0, 20, 0, -1};
    ds->SetGeoTransform(gt);
    return true;
}

// Keeps every progress report in order and answers the cancel question with a fixed flag, so a
// test can count the steps of a fill or stop it before its first one.
struct CountingReporter : ProgressReporter
{
    void setLabelText(const char *) override {}
    void setProgress(qint64 value, qint64 maximum) override { calls.append({value, maximum}); }
    bool isCanceled() override { return cancel; }
    QList<std::pair<qint64, qint64>> calls;
    bool cancel = false;
};

// The points are given without repeating the first one at the end; the closing edge is implied.
Polygon ring(std::initializer_list<QPoint> points)
{
    return Polygon(QPolygon(QList<QPoint>(points)));
}

// The region as OpenCV fills it: outer 255, holes 0.
cv::Mat drawn(const PolygonWithHoles &region, cv::Size size)
{
    cv::Mat mask = cv::Mat::zeros(size, CV_8U);
    const auto draw = [&](const Polygon &p, int value) {
        std::vector<cv::Point> points;
        for (const QPoint &q : p)
            points.emplace_back(q.x(), q.y());
        cv::fillPoly(mask, std::vector<std::vector<cv::Point>>{points}, cv::Scalar(value), cv::LINE_8);
    };
    // The outer ring has to be drawn first, as the holes then erase from it. fillPoly also covers
    // the outline, so the pixels on a hole's edge end up as 0.
    draw(region.outer(), 255);
    for (const Polygon &h : region.holes())
        draw(h, 0);
    return mask;
}

// Whether p lies inside the ring or on its boundary: on an edge when the cross
// product vanishes within the edge's box, inside by the crossing rule.
bool insideOrOn(const Polygon &ring, const QPoint &p)
{
    const QPolygon &points = ring.points();
    bool inside = false;
    // j trails i by one and starts at the last point, so the closing edge is tested as well.
    for (qsizetype i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const QPoint a = points[j], b = points[i];
        // Widened to 64 bits before multiplying, so the products cannot overflow int. Zero means p
        // is on the line through a and b; the box test then limits this to the stretch between
        // them.
        const qint64 cross = qint64(b.x() - a.x()) * (p.y() - a.y()) - qint64(b.y() - a.y()) * (p.x() - a.x());
        if (cross == 0 && std::min(a.x(), b.x()) <= p.x() && p.x() <= std::max(a.x(), b.x())
            && std::min(a.y(), b.y()) <= p.y() && p.y() <= std::max(a.y(), b.y()))
            return true;
        // An edge counts when exactly one of its ends lies below p. A vertex at p's own height is
        // thus not counted twice, and horizontal edges drop out, which keeps the division below
        // from dividing by zero.
        if ((a.y() > p.y()) != (b.y() > p.y())) {
            // The column where the edge meets p's row. For the edge (0, 0) to (4, 8) and y = 2 it
            // is 0 + 2 · 4 / 8 = 1. Every crossing to the right of p flips the result, so an odd
            // number means inside.
            const double x = a.x() + double(p.y() - a.y()) * (b.x() - a.x()) / (b.y() - a.y());
            if (p.x() < x)
                inside = !inside;
        }
    }
    return inside;
}

} // namespace

class TestHugeImageBackends : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void memoryImage()
    {
        const cv::Mat m = randomMatrix(6, 8, CV_8UC3);
        const HugeImage image = HugeImage::fromMat(m);
        QCOMPARE(image.rasterBandCount(), 3);
        QCOMPARE(image.rasterBand(0).dataType(), int(RasterDataType::Byte));
        QVERIFY(image.fileName().startsWith(QStringLiteral("::<mem>::{")));
        // The name is generated anew on each call, so it cannot serve as a key for the image.
        QVERIFY(image.fileName() != image.fileName());
        QCOMPARE(image.openMode(), OpenMode(OpenModeFlag::ReadWrite));
        // QSize is width by height while the matrix was made as rows by columns, hence 8 by 6 from
        // (6, 8).
        QCOMPARE(image.size(), QSize(8, 6));

        cv::Mat channel1;
        cv::extractChannel(m, channel1, 1);
        QCOMPARE(cv::norm(image.rasterBand(1).read(0, 0, -1, -1), channel1, cv::NORM_INF), 0.0);
        // Extents of -1 cover the whole band from the origin, but from column 5 they are not
        // shortened to the three columns left: the read comes back empty. A negative origin is
        // refused for reads and writes alike.
        QVERIFY(image.rasterBand(1).read(5, 0, -1, -1).empty());
        QVERIFY(image.rasterBand(1).read(-1, 0, 4, 4).empty());
        HugeRasterBand band = image.rasterBand(0);
        QVERIFY(!band.write(-1, 0, cv::Mat(1, 1, CV_8U, cv::Scalar(1))));
        // Band equality does not look at size or pixels here: band 0 of a 1 by 1 image equals band
        // 0 of the 8 by 6 one.
        QVERIFY(image.rasterBand(0) == HugeImage::fromMat(cv::Mat(1, 1, CV_8U)).rasterBand(0));
    }

    void memoryRoundTrip_data()
    {
        QTest::addColumn<int>("type");
        QTest::newRow("1 band") << int(CV_16UC1);
        QTest::newRow("3 bands") << int(CV_8UC3);
        QTest::newRow("4 bands") << int(CV_32FC4);
    }

    void memoryRoundTrip()
    {
        QFETCH(int, type);
        cv::Mat m = randomMatrix(9, 7, type);
        HugeImage image = HugeImage::fromMat(m);
        // Extents of 0 stand for the full image, as -1 does in the band reads above.
        QCOMPARE(cv::norm(image.read(0, 0, 0, 0), m, cv::NORM_INF), 0.0);
        // Writes go through to the shared matrix.
        const cv::Mat patch(2, 2, type, cv::Scalar::all(3));
        QVERIFY(image.write(1, 1, patch));
        // The image holds the matrix by reference, so m itself changes. Code that needs its matrix
        // untouched has to pass a clone.
        QCOMPARE(cv::norm(m(cv::Rect(1, 1, 2, 2)), patch, cv::NORM_INF), 0.0);
        // The last two arguments are the output size: a region 6 wide and 8 high is reduced to 3
        // by 4.
        const cv::Mat half = image.rasterBand(0).read(0, 0, 6, 8, 3, 4);
        QCOMPARE(half.size(), cv::Size(3, 4));
    }

    void bandWritesItsOwnChannel()
    {
        // The three channels are interleaved in memory, so a band write has to step over its
        // neighbours. The distinct values 1, 2 and 3 reveal a write that lands in the wrong one.
        cv::Mat m(4, 4, CV_16UC3, cv::Scalar(1, 2, 3));
        HugeImage image = HugeImage::fromMat(m);
        HugeRasterBand green = image.rasterBand(1);
        QVERIFY(green.write(1, 1, cv::Mat(2, 2, CV_16U, cv::Scalar(900))));
        QCOMPARE(m.at<cv::Vec3w>(1, 1), cv::Vec3w(1, 900, 3));
        QCOMPARE(m.at<cv::Vec3w>(0, 0), cv::Vec3w(1, 2, 3));
        // A matrix of another depth is refused, not converted.
        QVERIFY(!green.write(0, 0, cv::Mat(2, 2, CV_8U, cv::Scalar(9)))); // another depth
        QVERIFY(green.fill(QRect(0, 0, 4, 1), 7));
        QCOMPARE(m.at<cv::Vec3w>(0, 3), cv::Vec3w(1, 7, 3));
    }

    void memoryHistogram()
    {
        // With min equal to max there is no width to divide by, so all 25 samples go to bin 0.
        // Histogram::isEmpty() calls such a result empty although it has counts.
        const Histogram constant =
            HugeImage::fromMat(cv::Mat(5, 5, CV_16U, cv::Scalar(7))).rasterBand(0).histogram(false, false);
        QCOMPARE(constant.bins.size(), qsizetype(256));
        QCOMPARE(constant.bins[0], quint64(25));
        QCOMPARE(constant.min, 7.0);
        QCOMPARE(constant.max, 7.0);
        // Each value occurs once, so the end bins show whether the limits hold: 255 gives 256 -
        // 0.5 = 255.5, which rounds to 256 and must be brought back to 255, and 0 gives -0.5,
        // which must not land below bin 0.
        cv::Mat ramp(1, 256, CV_8U);
        for (int i = 0; i < 256; ++i)
            ramp.at<uchar>(0, i) = uchar(i);
        const Histogram spread = HugeImage::fromMat(ramp).rasterBand(0).histogram(false, false);
        // v lands in bin round((v - 0) / 255 * 256 - 0.5): 0 and 255 at the ends.
        QCOMPARE(spread.bins[0], quint64(1));
        QCOMPARE(spread.bins[255], quint64(1));
        QCOMPARE(std::accumulate(spread.bins.begin(), spread.bins.end(), quint64(0)), quint64(256));
    }

    void memoryHistogramSkipsNonFiniteSamples_data()
    {
        QTest::addColumn<int>("depth");
        QTest::addColumn<double>("special"); // stands in every third sample
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::newRow("float, NaN") << int(CV_32F) << nan;
        QTest::newRow("float, +inf") << int(CV_32F) << inf;
        QTest::newRow("float, -inf") << int(CV_32F) << -inf;
        QTest::newRow("double, NaN") << int(CV_64F) << nan;
    }

    // 0, 5, 10 and 20 on rows of 6 with the special value at columns 0 and 3:
    // over 0..20, v goes to bin round(v / 20 * 256 - 0.5), halves away from 0.
    void memoryHistogramSkipsNonFiniteSamples()
    {
        QFETCH(int, depth);
        QFETCH(double, special);
        const int rows = 300; // enough rows for every thread
        cv::Mat m(rows, 6, CV_MAKETYPE(depth, 1));
        for (int y = 0; y < rows; ++y) {
            // The special value is the first sample of every row, so a search for min and max that
            // starts from the first sample would be spoiled by it.
            const double row[6] = {special, 0, 10, special, 20, 5};
            for (int x = 0; x < 6; ++x) {
                if (depth == CV_32F)
                    m.at<float>(y, x) = float(row[x]);
                else
                    m.at<double>(y, x) = row[x];
            }
        }
        const Histogram histogram = HugeImage::fromMat(m).rasterBand(0).histogram(false, false);
        QCOMPARE(histogram.bins.size(), qsizetype(256));
        QCOMPARE(histogram.min, 0.0);
        QCOMPARE(histogram.max, 20.0);
        // Two of the six samples per row are skipped, leaving 4 · 300 = 1200.
        QCOMPARE(histogram.total(), quint64(4 * rows));
        // 5 gives 64 - 0.5 = 63.5 and so bin 64, 10 gives 127.5 and so bin 128, and 20 gives
        // 255.5, held to bin 255. Each value occurs once per row.
        for (const int bin : {0, 64, 128, 255})
            QCOMPARE(histogram.bins[bin], quint64(rows));

        // Nothing finite: no histogram.
        const cv::Mat noData(4, 4, CV_32F, cv::Scalar(std::numeric_limits<float>::quiet_NaN()));
        QCOMPARE(HugeImage::fromMat(noData).rasterBand(0).histogram(false, false), Histogram());
    }

    void composite()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("three.tif"));
        const cv::Mat m = randomMatrix(5, 6, CV_8UC3);
        QVERIFY(writeTiff(file, m));
        const HugeImage gdal(file, OpenModeFlag::Read);
        // The arguments are band numbers counted from 0, and -1 marks an unused place.
        const HugeImage one = gdal.rasterBandsAsImage(1, -1, -1, -1);
        QCOMPARE(one.rasterBandCount(), 1);
        QCOMPARE(one.fileName(), QStringLiteral("Composite"));
        QCOMPARE(one.size(), gdal.size());
        QCOMPARE(one.geoTransform(), gdal.geoTransform());
        QVERIFY(one.rasterBand(0) == gdal.rasterBand(1));
        // Two bands give a null image although both exist in the file; one band and three bands
        // work.
        QVERIFY(gdal.rasterBandsAsImage(0, 2, -1, -1).isNull());
        // Taking the bands as 2, 1, 0 is the same as swapping the first and third channel, which
        // is what the colour conversion does to the source.
        const HugeImage reversed = gdal.rasterBandsAsImage(2, 1, 0, -1);
        cv::Mat expected;
        cv::cvtColor(m, expected, cv::COLOR_RGB2BGR);
        QCOMPARE(cv::norm(reversed.read(0, 0, 0, 0), expected, cv::NORM_INF), 0.0);

        const HugeImage empty = HugeImage::fromRasterBands({});
        QCOMPARE(empty.rasterBandCount(), 0);
        QCOMPARE(empty.size(), QSize(0, 0));
        // An empty composite answers true here, whereas a null band answers false. Code looking
        // for missing overviews has to allow for both.
        QVERIFY(empty.hasOverviews());
    }

    void lazy_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("1 band") << 1;
        QTest::newRow("3 bands") << 3;
        QTest::newRow("4 bands") << 4;
    }

    void lazy()
    {
        QFETCH(int, channels);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lazy.tif"));
        const cv::Mat m = randomMatrix(7, 9, CV_8UC(channels));
        QVERIFY(writeTiff(file, m));
        // The announced format and size are wrong on purpose: they differ from the file, so each
        // check shows whether an answer comes from the announcement or from the load.
        ImageFormat announced;
        announced.dataType = RasterDataType::UInt16;
        announced.bandCount = 3;
        // The callback refers to these locals. They are declared before the image and therefore
        // outlive it.
        int calls = 0;
        ImageFormat told;
        QSize toldSize;
        const HugeImage image = HugeImage::openLazy(file, QSize(100, 50), announced,
                                                    [&](const QString &, const ImageFormat &f, const QSize &s) {
                                                        ++calls;
                                                        told = f;
                                                        toldSize = s;
                                                    });
        // Size and format are answered from the announcement without opening the file. These
        // checks must stay ahead of the first read, which replaces the announced values.
        QCOMPARE(image.size(), QSize(100, 50));
        QCOMPARE(image.format().dataType, int(RasterDataType::UInt16));
        QCOMPARE(calls, 0);
        // The first read already sees every band of the file.
        QCOMPARE(cv::norm(image.read(0, 0, 0, 0), m, cv::NORM_INF), 0.0);
        QCOMPARE(calls, 1);
        QCOMPARE(told.bandCount, channels);
        QCOMPARE(toldSize, QSize(9, 7));
        QCOMPARE(image.rasterBandCount(), channels);
        QCOMPARE(image.size(), QSize(9, 7));
        // Another access after the load must not run the callback a second time.
        image.rasterBand(0);
        QCOMPARE(calls, 1);
    }

    // The load counts only once the callback has taken it: what the callback
    // throws reaches the caller, and the next access loads again.
    void lazyCallbackFailureIsRetried()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lazy.tif"));
        const cv::Mat m = randomMatrix(7, 9, CV_8UC3);
        QVERIFY(writeTiff(file, m));
        int calls = 0;
        const HugeImage image = HugeImage::openLazy(file, QSize(100, 50), ImageFormat(),
                                                    [&](const QString &, const ImageFormat &, const QSize &) {
                                                        // Fails on the first run alone, so the second access
                                                        // can succeed.
                                                        if (++calls == 1)
                                                            throw std::runtime_error("not yet");
                                                    });
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, image.rasterBand(0));
        QCOMPARE(calls, 1);
        // After the failed attempt the image still reports the announced size; the file's own 9 by
        // 7 appears once a callback has returned normally.
        QCOMPARE(image.size(), QSize(100, 50));
        QCOMPARE(cv::norm(image.read(0, 0, 0, 0), m, cv::NORM_INF), 0.0);
        QCOMPARE(calls, 2);
        QCOMPARE(image.size(), QSize(9, 7));
        QVERIFY(!image.rasterBand(2).isNull());
        QCOMPARE(calls, 2);
    }

    // The callback runs before the load counts, on the loading thread; touching
    // the image from there must neither wait for itself nor load again.
    void lazyCallbackTouchesTheImage()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("lazy.tif"));
        QVERIFY(writeTiff(file, randomMatrix(7, 9, CV_8UC(4))));
        // Declared ahead of the callback, which refers to it. The load waits for rasterBandCount()
        // further down, so by then the variable already holds the lazy image and no longer the
        // empty one.
        HugeImage image;
        int calls = 0;
        int bandsSeen = 0;
        image = HugeImage::openLazy(file, QSize(100, 50), ImageFormat(),
                                    [&](const QString &, const ImageFormat &, const QSize &) {
                                        ++calls;
                                        bandsSeen = image.rasterBandCount();
                                    });
        QCOMPARE(image.rasterBandCount(), 4);
        QCOMPARE(calls, 1);
        // The callback sees the four bands just loaded, not the announced format, which has none.
        QCOMPARE(bandsSeen, 4);
    }

    void lazyWithoutCallback()
    {
        // The sink has to exist before the image is opened, so that it is in place when the
        // message comes. The image then behaves like an empty one: a null band and a band count of
        // 0.
        const RecordingSink sink;
        const HugeImage image = HugeImage::openLazy(QStringLiteral("/nonexistent.tif"), QSize(1, 1), ImageFormat(), {});
        QVERIFY(image.rasterBand(0).isNull());
        QCOMPARE(image.rasterBandCount(), 0);
        QVERIFY(sink.texts().join(' ').contains(QStringLiteral("no load callback")));
    }

    void rectangleFills()
    {
        cv::Mat m(3, 5000, CV_16U, cv::Scalar(1));
        // The band comes from a temporary image and stays usable after that image handle is gone.
        HugeRasterBand band = HugeImage::fromMat(m).rasterBand(0);
        QVERIFY(band.fill(QRect(2, 1, 1, 1), 5));
        QCOMPARE(cv::countNonZero(m != 1), 1);
        QCOMPARE(m.at<quint16>(1, 2), quint16(5));

        CountingReporter reporter;
        // 4097 columns split into 2048 + 2048 + 1, the three tiles counted below. The last filled
        // column is 4096, so 4097 has to keep its value.
        QVERIFY(band.fill(QRect(0, 0, 4097, 1), 9, &reporter));
        QCOMPARE(reporter.calls.size(), qsizetype(4)); // three tiles and the final report
        QCOMPARE(reporter.calls.last(), std::make_pair(qint64(4097), qint64(4097)));
        QCOMPARE(m.at<quint16>(0, 4096), quint16(9));
        QCOMPARE(m.at<quint16>(0, 4097), quint16(1));

        CountingReporter cancelling;
        // Set before the fill starts, so the call returns false without having written a pixel.
        cancelling.cancel = true;
        QVERIFY(!band.fill(QRect(0, 2, 10, 1), 4, &cancelling));
        QCOMPARE(m.at<quint16>(2, 0), quint16(1));
        // Columns 4990..5009 reach past the width of 5000. The fill is refused as a whole and not
        // clipped, so column 4995 inside the band stays unchanged too.
        QVERIFY(!band.fill(QRect(4990, 0, 20, 1), 4));
        QCOMPARE(m.at<quint16>(0, 4995), quint16(1));
    }

    void regionFills_data()
    {
        QTest::addColumn<PolygonWithHoles>("region");
        // The U: its bounding tile's four corners lie on the region, but the gap
        // between its arms does not.
        QTest::newRow("U") << PolygonWithHoles(
            ring({{0, 0}, {10, 0}, {10, 80}, {20, 80}, {20, 0}, {30, 0}, {30, 90}, {0, 90}}));
        QTest::newRow("square with hole") << PolygonWithHoles(ring({{2, 2}, {35, 2}, {35, 60}, {2, 60}}),
                                                              {ring({{10, 10}, {20, 10}, {20, 30}, {10, 30}})});
        QTest::newRow("triangle") << PolygonWithHoles(ring({{5, 5}, {39, 20}, {5, 99}}));
        // Corners are pixel positions and belong to the region, so 39 and 99 already cover all 40
        // columns and 100 rows.
        QTest::newRow("whole band") << PolygonWithHoles(ring({{0, 0}, {39, 0}, {39, 99}, {0, 99}}));
    }

    void regionFills()
    {
        QFETCH(PolygonWithHoles, region);
        cv::Mat m(100, 40, CV_8U, cv::Scalar(0));
        QVERIFY(HugeImage::fromMat(m).rasterBand(0).fill(region, 200));
        // The drawing holds 0 and 255; the factor turns 255 into the fill value 200 and leaves 0
        // alone.
        const cv::Mat expected = drawn(region, m.size()) * (200.0 / 255);
        QCOMPARE(cv::norm(m, expected, cv::NORM_INF), 0.0);
    }

    void regionFillsOverSeveralTiles_data()
    {
        QTest::addColumn<PolygonWithHoles>("region");
        QTest::addColumn<QSize>("bandSize");
        // Edges run along rows, columns and diagonals, so that every pixel is
        // plainly inside, outside or on the boundary (which belongs to the
        // outer ring, not to a hole).
        // 2049 wide and high: the last column and row of tiles are one pixel.
        QTest::newRow("triangle over one-pixel tiles")
            << PolygonWithHoles(ring({{0, 0}, {2048, 0}, {0, 2048}})) << QSize(2049, 2049);
        // 2053 - 5 + 1 = 2049 columns and just as many rows, like the triangle above, but starting
        // away from the band's origin. A mix-up of region and band coordinates would shift the
        // result.
        QTest::newRow("shifted triangle over one-pixel tiles")
            << PolygonWithHoles(ring({{5, 7}, {2053, 7}, {5, 2055}})) << QSize(2060, 2070);
        // A step whose edge lies on the first column of the second tile.
        QTest::newRow("step on a tile seam")
            << PolygonWithHoles(ring({{0, 0}, {3000, 0}, {3000, 50}, {2048, 50}, {2048, 100}, {0, 100}}))
            << QSize(3010, 110);
        QTest::newRow("diamond across tile seams")
            << PolygonWithHoles(ring({{1100, 0}, {2200, 1100}, {1100, 2200}, {0, 1100}})) << QSize(2201, 2201);
        // The hole spans columns 2040 to 2060 and so lies on both sides of column 2048, where the
        // second tile starts.
        QTest::newRow("hole across a tile seam") << PolygonWithHoles(
            ring({{0, 0}, {2100, 0}, {2100, 60}, {0, 60}}), {ring({{2040, 10}, {2060, 10}, {2060, 50}, {2040, 50}})})
                                                 << QSize(2101, 61);
    }

    // The tiles must not show: the filled pixels are those of a point-in-polygon
    // test over the whole band.
    void regionFillsOverSeveralTiles()
    {
        QFETCH(PolygonWithHoles, region);
        QFETCH(QSize, bandSize);
        cv::Mat m(bandSize.height(), bandSize.width(), CV_8U, cv::Scalar(0));
        QVERIFY(HugeImage::fromMat(m).rasterBand(0).fill(region, 1));
        qint64 expectedCount = 0, wrong = 0;
        QPoint firstWrong(-1, -1);
        for (int y = 0; y < m.rows; ++y) {
            for (int x = 0; x < m.cols; ++x) {
                const QPoint p(x, y);
                // A pixel on the outer edge counts as filled and one on a hole's edge does not,
                // which matches drawn().
                bool inside = insideOrOn(region.outer(), p);
                for (const Polygon &hole : region.holes())
                    inside = inside && !insideOrOn(hole, p);
                expectedCount += inside;
                // wrong is raised only on a mismatch, because && stops before it otherwise, and
                // the test against 0 keeps the first position found.
                if ((m.at<uchar>(y, x) == 1) != inside && wrong++ == 0)
                    firstWrong = p;
            }
        }
        // Checked once after the loops, so a bad fill gives one message with the totals instead of
        // stopping at a single pixel among millions.
        QVERIFY2(wrong == 0,
                 qPrintable(QStringLiteral("%1 pixels wrong, the first at (%2, %3); %4 filled of %5")
                                .arg(wrong)
                                .arg(firstWrong.x())
                                .arg(firstWrong.y())
                                .arg(cv::countNonZero(m))
                                .arg(expectedCount)));
    }

    void regionFillOutsideTheBand()
    {
        cv::Mat m(10, 10, CV_8U, cv::Scalar(0));
        // Column 10 is one past the last column of a band 10 wide. The whole fill is refused,
        // including the part of the triangle that would fit.
        QVERIFY(!HugeImage::fromMat(m).rasterBand(0).fill(PolygonWithHoles(ring({{0, 0}, {10, 0}, {10, 5}})), 9));
        QCOMPARE(cv::countNonZero(m), 0);
    }
};

KALVOR_TEST_GUI_MAIN(TestHugeImageBackends)
#include "tst_hugeimagebackends.moc"
