/*
 * Checks helper functions that get all they work on as arguments, so each test builds its own
 * input and compares with values worked out by hand. A slot ending in _data fills rows, and Qt
 * Test runs the slot of the same name once for each row. Helpers that write into the caller's
 * object get a target with known contents first, so that what must stay or be replaced shows as
 * well. The grid is judged on the pixels of a real drawing, its labels against a second drawing
 * made by the test.
 */
#include "app/MainWindowUtilities.h"

#include "support/TestMain.h"

#include <QDir>
#include <QPainter>
#include <QPixmap>

#include <cmath>
#include <limits>

using namespace MainWindowUtilities;

class TestMainWindowUtilities : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The triple is the index below, the index above and 1 when x is near enough to both entries;
    // all three are -1 when no pair encloses x, as for 900, which is an entry itself.
    void enclosingIndices_data()
    {
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<double>("x");
        QTest::addColumn<QList<int>>("expected");
        const QList<double> four{0, 900, 1800, 2700};
        QTest::newRow("inside, near") << four << 1000.0 << QList<int>{1, 2, 1};
        QTest::newRow("on an entry") << four << 900.0 << QList<int>{-1, -1, -1};
        QTest::newRow("below") << four << -1.0 << QList<int>{-1, -1, -1};
        QTest::newRow("above") << four << 2701.0 << QList<int>{-1, -1, -1};
        QTest::newRow("wide pair, near both") << QList<double>{0, 2000} << 1000.0 << QList<int>{0, 1, 1};
        // 1900 lies too far from the entry 0, while 1000 from each side still passes in the row
        // above; the pair itself is reported either way.
        QTest::newRow("wide pair, far from one") << QList<double>{0, 2000} << 1900.0 << QList<int>{0, 1, -1};
        QTest::newRow("one value") << QList<double>{5} << 5.0 << QList<int>{-1, -1, -1};
        QTest::newRow("empty") << QList<double>{} << 0.0 << QList<int>{-1, -1, -1};
    }

    void enclosingIndices()
    {
        QFETCH(QList<double>, values);
        QFETCH(double, x);
        QFETCH(QList<int>, expected);
        QCOMPARE(findEnclosingIndices(values, x), expected);
    }

    void rowByFirstCell()
    {
        const QList<QStringList> rows{{"alpha", "1"}, {}, {"Beta"}, {"beta", "2"}, {"beta", "3"}};
        // Row 1 has no cells, row 2 differs in case and row 4 is a later duplicate, so the first
        // exact match is row 3.
        QCOMPARE(findRowByFirstCell(rows, "beta"), 3);
        QCOMPARE(findRowByFirstCell(rows, "alpha"), 0);
        QCOMPARE(findRowByFirstCell(rows, "gamma"), -1);
        QCOMPARE(findRowByFirstCell(rows, ""), -1);
        QCOMPARE(findRowByFirstCell({}, "alpha"), -1);
    }

    void linearInterpolation()
    {
        QCOMPARE(interpolateLinear(0, 0, 10, 1, 2.5), 0.25);
        QCOMPARE(interpolateLinear(2, 10, 4, 20, 3), 15.0);
        QCOMPARE(interpolateLinear(2, 10, 4, 20, 6), 30.0); // beyond the points
        // Both points share x = 1, so the slope divides by zero; the result is not finite, and a
        // caller has to check for that.
        QVERIFY(!std::isfinite(interpolateLinear(1, 0, 1, 1, 2)));
    }

    void matrixToImageIsADeepCopy()
    {
        cv::Mat matrix(3, 5, CV_8UC3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 5; ++c)
                matrix.at<cv::Vec3b>(r, c) = cv::Vec3b(uchar(10 * c), uchar(20 * r), 7);
        // A view with a row stride wider than its pixels.
        cv::Mat wide(4, 9, CV_8UC3, cv::Scalar(1, 2, 3));
        // Five pixels take 15 bytes while a row of wide takes 27, so a conversion that assumed
        // packed rows would skew the second and third row.
        const cv::Mat view = wide(cv::Rect(2, 1, 5, 3));
        matrix.copyTo(view);

        const QImage image = matToQImage(view, QImage::Format_RGB888);
        QCOMPARE(image.size(), QSize(5, 3));
        QCOMPARE(image.pixel(4, 2), qRgb(40, 40, 7));
        QCOMPARE(image.pixel(0, 1), qRgb(0, 20, 7));
        // Overwrites the source; the image still shows 40, 40, 7 only if it owns its pixels.
        wide.setTo(cv::Scalar(0, 0, 0));
        QCOMPARE(image.pixel(4, 2), qRgb(40, 40, 7));

        cv::Mat grey(2, 2, CV_16UC1, cv::Scalar(65535));
        QCOMPARE(matToQImage(grey, QImage::Format_Grayscale16).pixelColor(1, 1), QColor(Qt::white));
        QVERIFY(matToQImage(cv::Mat(), QImage::Format_RGB888).isNull());
    }

    void pathSplitting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folderBefore");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folderAfter");
        QTest::newRow("absolute") << "/data/run1/star.tif"
                                  << ""
                                  << "star.tif"
                                  << "data/run1/";
        QTest::newRow("doubled slash") << "data//run1/star.tif"
                                       << ""
                                       << "star.tif"
                                       << "data/run1/";
        // The folder is appended to, not replaced: /mnt/ stays in front of run1/.
        QTest::newRow("appends") << "run1/star.tif"
                                 << "/mnt/"
                                 << "star.tif"
                                 << "/mnt/run1/";
        QTest::newRow("name only") << "star.tif"
                                   << "x/"
                                   << "star.tif"
                                   << "x/";
        QTest::newRow("no parts") << "//"
                                  << "x/"
                                  << ""
                                  << "x/";
    }

    void pathSplitting()
    {
        QFETCH(QString, path);
        QFETCH(QString, folderBefore);
        QFETCH(QString, name);
        QFETCH(QString, folderAfter);
        // No row expects this name, so a splitPath that left the argument untouched would fail.
        QString gotName = "previous";
        QString folder = folderBefore;
        splitPath(path, gotName, folder);
        QCOMPARE(gotName, name);
        QCOMPARE(folder, folderAfter);
    }

    void bayerMosaic()
    {
        // Each channel value tells its channel and position: 1000 c + 10 r + col.
        cv::Mat rgb(3, 4, CV_16UC3);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c)
                rgb.at<cv::Vec3w>(r, c) =
                    cv::Vec3w(quint16(10 * r + c), quint16(1000 + 10 * r + c), quint16(2000 + 10 * r + c));
        cv::Mat bayer(2, 2, CV_16UC1, cv::Scalar(0));
        rgbToBayer(rgb, bayer);
        // G R / B G, each from its own pixel.
        QCOMPARE(bayer.at<quint16>(0, 0), quint16(1000));
        QCOMPARE(bayer.at<quint16>(0, 1), quint16(1));
        QCOMPARE(bayer.at<quint16>(1, 0), quint16(2010));
        QCOMPARE(bayer.at<quint16>(1, 1), quint16(1011));

        cv::Mat full(3, 4, CV_16UC1, cv::Scalar(0));
        rgbToBayer(rgb, full);
        // Row 2 repeats the pattern of row 0, also as an unpaired last row: green 1000 + 20 + 2,
        // and red 20 + 3 beside it.
        QCOMPARE(full.at<quint16>(2, 2), quint16(1022));
        QCOMPARE(full.at<quint16>(2, 3), quint16(23));
        QCOMPARE(full.at<quint16>(1, 2), quint16(2012));

        // A target larger than the source is left alone.
        cv::Mat large(4, 4, CV_16UC1, cv::Scalar(7));
        // Four rows against three: the last row has no source pixels, so nothing at all is
        // written, not even the part that would fit.
        rgbToBayer(rgb, large);
        QCOMPARE(cv::countNonZero(large != 7), 0);
    }

    void mtfGrid()
    {
        // The window's plot pixmap: 1200 x 700, transparent; a = 50, b = 30, c = d = 1.2.
        QPixmap pixmap(1200, 700);
        pixmap.fill(Qt::transparent);
        drawMTFGrid(pixmap, 50, 30, 1.2, 1.2);
        const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
        image.save(QDir::current().filePath("mtf_grid.png"));
        // One step is 0.01 of a scale that ends at 1.2: 1150 pixels remain right of a = 50, while
        // the vertical scale uses the full height of 700, not 670.
        const double sx = 1150 / 120.0;
        const double sy = 700 / 120.0;

        // Vertical lines at 50 + k sx, k = 1 .. 119, found along a row between
        // two horizontal lines, right of the value labels.
        const int row = int(std::lround(670 - 40.5 * sy));
        QList<int> columns;
        QList<int> alphas;
        for (int x = 52; x < 1200; ++x) {
            const int alpha = qAlpha(image.pixel(x, row));
            // A line smeared over two columns counts once, with the alpha of its first column.
            if (alpha > 0 && (columns.isEmpty() || columns.last() != x - 1)) {
                columns.append(x);
                alphas.append(alpha);
            }
        }
        QCOMPARE(columns.size(), 119);
        for (int k = 1; k <= 119; ++k) {
            QCOMPARE_LE(std::abs(columns[k - 1] - (50 + k * sx)), 1.0);
            // Tens are tested before fives, as each ten is a multiple of five too: k = 20 gives
            // 72, 15 gives 24, 7 gives 12.
            QCOMPARE(alphas[k - 1], k % 10 == 0 ? 72 : (k % 5 == 0 ? 24 : 12));
        }

        // Horizontal lines at 670 - t sy while t sy < 670: 114 of them.
        const int column = int(std::lround(50 + 2.5 * sx));
        int horizontal = 0;
        // Counts changes from clear to drawn, so thickness does not matter. In row 0 the pixel is
        // compared with itself, so no line starts there.
        for (int y = 0; y < 700; ++y)
            horizontal += qAlpha(image.pixel(column, y)) > 0 && qAlpha(image.pixel(column, y - (y > 0))) == 0;
        QCOMPARE(horizontal, 114);

        // Dashed lines at the values 0.1 and 0.5 of the vertical scale.
        for (const double value : {0.1, 0.5}) {
            // The value 0.1 lies 58.3 pixels above 670, the place of t = 10, and 0.5 that of t =
            // 50, so the dashes cover grid lines and add none to the 114.
            const int y = int(std::lround(670 - value * 700 / 1.2));
            int strong = 0;
            // Looks at two rows, as the dashes may fall on either side of the rounded y; 150 is
            // well beyond the 72 of the strongest grid line.
            for (int x = 50; x < 1199; ++x)
                strong += std::max(qAlpha(image.pixel(x, y)), qAlpha(image.pixel(x, y - 1))) >= 150;
            QCOMPARE_LE(500, strong);
        }

        // Labels 0.1 .. 1.1 centred below the lines k = 10 .. 110, and 0.1 .. 1.1 left of the lines t = 10 .. 110.
        QPixmap reference(1200, 700);
        reference.fill(Qt::transparent);
        {
            QPainter painter(&reference);
            painter.setFont(QFont("Calibri", 12, 700));
            painter.setPen(QPen(QColor(0, 0, 0, 160), 2, Qt::SolidLine, Qt::RoundCap, Qt::BevelJoin));
            for (int k = 10; k <= 110; k += 10) {
                const QString label = QString::number(k / 100.0, 'f', 1);
                painter.drawText(QRect(int(50 + k * sx - 25), 670, 50, 30), Qt::AlignCenter, label);
                // For k = 10 the box starts at int(655 - 58.3) = 596 and is 30 high, so its middle
                // is about level with the line at 611.7.
                painter.drawText(QRect(1, int(700 - 45 - k * sy), 50, 30), Qt::AlignCenter, label);
            }
        }
        const QImage expected = reference.toImage().convertToFormat(QImage::Format_ARGB32);
        int differing = 0;
        int labelled = 0;
        for (int y = 671; y < 700; ++y)
            for (int x = 0; x < 1200; ++x) {
                differing += image.pixel(x, y) != expected.pixel(x, y);
                labelled += qAlpha(expected.pixel(x, y)) > 0;
            }
        for (int y = 0; y < 670; ++y)
            for (int x = 0; x < 40; ++x) {
                differing += image.pixel(x, y) != expected.pixel(x, y);
                labelled += qAlpha(expected.pixel(x, y)) > 0;
            }
        QCOMPARE(differing, 0);
        // Two blank strips would be equal as well; this makes sure that text was drawn at all.
        QVERIFY(labelled > 200);
    }
};

KALVOR_TEST_MAIN(TestMainWindowUtilities)
#include "tst_mainwindowutilities.moc"
