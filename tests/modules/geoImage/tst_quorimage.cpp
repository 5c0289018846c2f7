/*
 * Checks the 16-bit image class that joins a cv::Mat with a format code: sample access,
 * histograms, demosaicing and the mapping to an 8-bit QImage. The code says how the matrix is to
 * be read, so several tests turn on the two agreeing; a wrong pairing has to be refused and not
 * read. Expected values come from small matrices worked out by hand, from a plain sequential count
 * or from demosaicing kernels called directly. A recording log sink lets tests count warnings or
 * show that a call stayed silent.
 */
#include "modules/geoImage/QuorImage.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <random>

namespace {

// Warnings and worse that reached the root logger while it lived.
class CapturedLog : public RecordingSink
{
public:
    // Messages below Warning are left out, so an informational message does not upset a test that
    // expects an empty list.
    QStringList texts() const
    {
        QStringList result;
        for (const auto &[level, text] : messages()) {
            if (level >= Log::Warning)
                result.append(text);
        }
        return result;
    }
};

// Values are given row by row. The list must hold width · height of them, as the iterator is not
// compared with the end.
cv::Mat grey(int width, int height, std::initializer_list<int> values)
{
    cv::Mat mat(height, width, CV_16UC1);
    auto it = values.begin();
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            mat.at<quint16>(y, x) = quint16(*it++);
    return mat;
}

// The single range serves all channels: the tests pass it along with three- and four-channel
// images too. Samples up to lo map to 0 and samples from hi upwards to 65535; with gamma 1 the
// mapping in between is linear.
HistogramSettings bounds(double lo, double hi, double gamma)
{
    HistogramSettings s(0, 65535, gamma);
    s.channelRanges = {Range<double>{lo, hi}};
    return s;
}

// QImage pads its rows to multiples of four bytes, so a 5 x 3 grey picture takes 24 bytes. Copying
// width · depth / 8 bytes a row leaves the 15 that can be compared with a literal.
QByteArray pictureBytes(const QImage &picture)
{
    QByteArray bytes;
    const int rowBytes = picture.width() * picture.depth() / 8;
    for (int y = 0; y < picture.height(); ++y)
        bytes.append(reinterpret_cast<const char *>(picture.constScanLine(y)), rowBytes);
    return bytes;
}

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray result;
    for (int v : values)
        result.append(char(v));
    return result;
}

} // namespace

class TestQuorImage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyImage()
    {
        const QuorImage image;
        QVERIFY(image.isNull());
        QCOMPARE(image.size(), QSize(0, 0));
        QCOMPARE(image.data(), nullptr);
        QVERIFY(image.metaData().isEmpty());
        QVERIFY(image.fileName().isEmpty());
        QVERIFY(image.errorString().isEmpty());
        QVERIFY(image.pixelValues(0, 0).isEmpty());
        QVERIFY(image.histograms(256, 1).isEmpty());
        QVERIFY(image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerNone).isNull());
    }

    void accessors()
    {
        cv::Mat mat(2, 3, CV_16UC4);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                mat.at<cv::Vec4w>(y, x) = cv::Vec4w(quint16(100 * y + 10 * x), quint16(1), quint16(2), quint16(3 + x));
        QuorImage image(mat, QuorImage::FourChannels);
        QCOMPARE(image.width(), 3);
        QCOMPARE(image.height(), 2);
        QCOMPARE(image.size(), QSize(3, 2));
        QVERIFY(!image.isNull());
        QCOMPARE(image.bytesPerLine(), 3 * 8);
        QCOMPARE(image.byteCount(), qint64(3 * 2 * 8));
        QCOMPARE(image.data(), reinterpret_cast<const quint16 *>(mat.data)); // shared, not copied
        // pixelValues() takes x first, while cv::Mat::at() takes the row first: x = 2, y = 1 was
        // filled with 100 + 20 = 120 at the front and 3 + 2 = 5 at the end.
        QCOMPARE(image.pixelValues(2, 1), (QList<quint16>{120, 1, 2, 5}));
        QCOMPARE(image.pixelValues(0, 0), (QList<quint16>{0, 1, 2, 3}));
        // One past the last column or row, or below zero, the answer is an empty list, which
        // cannot be mistaken for a sample of 0.
        QVERIFY(image.pixelValues(3, 0).isEmpty());
        QVERIFY(image.pixelValues(0, 2).isEmpty());
        QVERIFY(image.pixelValues(-1, 0).isEmpty());
        QVERIFY(image.pixelValues(0, -1).isEmpty());

        image.setMetaData(QStringLiteral("a"), 1);
        image.setMetaData(QStringLiteral("a"), 2);
        QCOMPARE(image.metaData().size(), 1);
        QCOMPARE(image.metaData().value(QStringLiteral("a")).toInt(), 2);
    }

    void byteCountFollowsFormat_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<qint64>("expected");
        QTest::newRow("bayer 0") << 0 << qint64(5 * 4 * 2);
        QTest::newRow("bayer 1") << 1 << qint64(5 * 4 * 2);
        QTest::newRow("grey") << 2 << qint64(5 * 4 * 2);
        QTest::newRow("unknown") << 9 << qint64(0);
    }

    void byteCountFollowsFormat()
    {
        QFETCH(int, format);
        QFETCH(qint64, expected);
        QuorImage image(cv::Mat(4, 5, CV_16UC1, cv::Scalar(0)), QuorImage::Grey);
        // Code 9 is unknown, yet setFormat() keeps it, whereas the constructor refuses an unknown
        // code with a null image. The byte count then falls to 0; the known one-sample formats
        // give 5 · 4 · 2 = 40.
        image.setFormat(format);
        QCOMPARE(image.format(), format);
        QCOMPARE(image.byteCount(), expected);
    }

    void pixelValuesPerFormat()
    {
        const cv::Mat mat = grey(2, 2, {1, 2, 3, 4});
        for (int format : {0, 1, 2}) {
            QuorImage image(mat, format);
            QCOMPARE(image.pixelValues(1, 1), QList<quint16>{4});
            QCOMPARE(image.pixelValues(1, 0), QList<quint16>{2});
        }
        QuorImage image(mat, 2);
        image.setFormat(7);
        QVERIFY(image.pixelValues(0, 0).isEmpty());

        cv::Mat rgb(1, 2, CV_16UC3, cv::Scalar(10, 20, 30));
        QCOMPARE(QuorImage(rgb, QuorImage::RGB).pixelValues(1, 0), (QList<quint16>{10, 20, 30}));
    }

    void mismatchedFormatIsRefused()
    {
        CapturedLog log;
        // A one-channel matrix claimed as colour would be read past its end.
        const QuorImage wrongChannels(cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)), QuorImage::RGB);
        QVERIFY(wrongChannels.isNull());
        QVERIFY(wrongChannels.pixelValues(3, 3).isEmpty());
        // The channel count fits but the depth is 8 bits; read as 16-bit samples, a row would be
        // taken for twice its real length.
        const QuorImage wrongDepth(cv::Mat(4, 4, CV_8UC3, cv::Scalar(1)), QuorImage::RGB);
        QVERIFY(wrongDepth.isNull());
        const QuorImage unknownCode(cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)), 5);
        QVERIFY(unknownCode.isNull());
        QCOMPARE(log.texts().size(), 3);

        QuorImage image(cv::Mat(4, 4, CV_16UC1, cv::Scalar(1)), QuorImage::Grey);
        image.setFormat(QuorImage::RGB);
        QCOMPARE(image.format(), int(QuorImage::Grey));
        image.setFormat(QuorImage::FourChannels);
        QCOMPARE(image.format(), int(QuorImage::Grey));
        image.setFormat(QuorImage::BayerBGGR);
        QCOMPARE(image.format(), int(QuorImage::BayerBGGR));
        // The two refused changes add a warning apiece, 3 + 2 = 5, and keep the old format. Going
        // from grey to a mosaic is silent, as both have one 16-bit sample per pixel.
        QCOMPARE(log.texts().size(), 5);

        // A matrix swapped in behind the image's back: every reader refuses.
        QuorImage swapped(cv::Mat(4, 4, CV_16UC4, cv::Scalar(1, 2, 3, 4)), QuorImage::FourChannels);
        // image() gives access to the matrix itself, so it can change after the constructor and
        // setFormat() have made their checks. The readers therefore have to compare matrix and
        // format again.
        swapped.image() = cv::Mat(4, 4, CV_16UC1, cv::Scalar(7));
        QVERIFY(swapped.pixelValues(3, 3).isEmpty());
        QVERIFY(swapped.histograms(256, 1).isEmpty());
        QVERIFY(swapped.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerNone).isNull());
        swapped.image() = cv::Mat(4, 4, CV_8UC4, cv::Scalar(1, 2, 3, 4));
        QVERIFY(swapped.pixelValues(0, 0).isEmpty());
        QVERIFY(swapped.histograms(65536, 1).isEmpty());
    }

    void copiesShareMovesTakeOver()
    {
        QuorImage image(grey(2, 1, {5, 6}), QuorImage::Grey);
        image.setMetaData(QStringLiteral("k"), 1);
        // Equal data pointers show that a copy refers to the same samples, so writing samples
        // through one image would be seen in the other.
        const QuorImage copy = image;
        QCOMPARE(copy.data(), image.data());
        QCOMPARE(copy.metaData(), image.metaData());

        QuorImage moved(std::move(image));
        QCOMPARE(moved.data(), copy.data());
        QVERIFY(image.isNull()); // NOLINT(bugprone-use-after-move): a moved-from image is empty by contract
        QVERIFY(image.metaData().isEmpty());

        QuorImage target;
        target = std::move(moved);
        QCOMPARE(target.data(), copy.data());
        QVERIFY(moved.isNull()); // NOLINT(bugprone-use-after-move)
        QCOMPARE(target.metaData().value(QStringLiteral("k")).toInt(), 1);
    }

    void greyHistograms()
    {
        const QuorImage image(grey(3, 2, {0x1234, 0x1234, 0x12FF, 0, 65535, 0x1300}), QuorImage::Grey);
        // With 256 bins a sample is counted under its high byte: 0x1234 twice and 0x12FF share bin
        // 0x12, which makes 3, and 0x1300 opens the next bin.
        const QList<Histogram> coarse = image.histograms(256, 1);
        QCOMPARE(coarse.size(), 1);
        QCOMPARE(coarse[0].bins.size(), 256);
        QCOMPARE(coarse[0].min, -0.5);
        // The bounds are the same for 256 and 65536 bins, since they describe sample values and
        // not bin numbers; a coarse bin spans 256 values.
        QCOMPARE(coarse[0].max, 65535.5);
        QCOMPARE(coarse[0].bins[0x12], quint64(3));
        QCOMPARE(coarse[0].bins[0x13], quint64(1));
        QCOMPARE(coarse[0].bins[0], quint64(1));
        QCOMPARE(coarse[0].bins[255], quint64(1));
        QCOMPARE(coarse[0].total(), quint64(6));

        const QList<Histogram> fine = image.histograms(65536, 0); // step below 1 taken as 1
        QCOMPARE(fine.size(), 1);
        QCOMPARE(fine[0].bins.size(), 65536);
        QCOMPARE(fine[0].min, -0.5);
        QCOMPARE(fine[0].max, 65535.5);
        QCOMPARE(fine[0].bins[0x1234], quint64(2));
        QCOMPARE(fine[0].bins[0x12FF], quint64(1));
        QCOMPARE(fine[0].bins[65535], quint64(1));
        QCOMPARE(fine[0].total(), quint64(6));

        // 100 and 255 bins are refused with an empty list and not rounded to a size that works.
        QVERIFY(image.histograms(100, 1).isEmpty());
        QVERIFY(image.histograms(255, 1).isEmpty());
    }

    void steppedHistograms()
    {
        // 5 x 3 grey with step 2: rows 0 and 2, columns 0, 2 and 4.
        const QuorImage image(grey(5, 3,
                                   {1, 9, 2, 9, 3, //
                                    9, 9, 9, 9, 9, //
                                    4, 9, 5, 9, 6}),
                              QuorImage::Grey);
        // The samples to be skipped hold 9, so a wrong stride shows up in bin 9. Two rows of three
        // columns leave 6 counts.
        const Histogram h = image.histograms(65536, 2).first();
        QCOMPARE(h.total(), quint64(6));
        for (int v = 1; v <= 6; ++v)
            QCOMPARE(h.bins[v], quint64(1));
        QCOMPARE(h.bins[9], quint64(0));
    }

    void colourHistograms()
    {
        cv::Mat rgb(2, 2, CV_16UC3);
        rgb.at<cv::Vec3w>(0, 0) = cv::Vec3w(10, 20, 30);
        rgb.at<cv::Vec3w>(0, 1) = cv::Vec3w(10, 21, 31);
        rgb.at<cv::Vec3w>(1, 0) = cv::Vec3w(11, 20, 32);
        rgb.at<cv::Vec3w>(1, 1) = cv::Vec3w(10, 22, 30);
        const QList<Histogram> h = QuorImage(rgb, QuorImage::RGB).histograms(65536, 1);
        QCOMPARE(h.size(), 3);
        // The histograms follow the channel order, red first. Red is 10 in three of the four
        // pixels, hence 3.
        QCOMPARE(h[0].bins[10], quint64(3));
        QCOMPARE(h[0].bins[11], quint64(1));
        QCOMPARE(h[1].bins[20], quint64(2));
        QCOMPARE(h[1].bins[21], quint64(1));
        QCOMPARE(h[1].bins[22], quint64(1));
        QCOMPARE(h[2].bins[30], quint64(2));
        QCOMPARE(h[2].bins[31], quint64(1));
        QCOMPARE(h[2].bins[32], quint64(1));

        // Four channels: the fourth is not counted.
        cv::Mat four(1, 2, CV_16UC4, cv::Scalar(1, 2, 3, 4000));
        const QList<Histogram> f = QuorImage(four, QuorImage::FourChannels).histograms(65536, 1);
        QCOMPARE(f.size(), 3);
        QCOMPARE(f[2].bins[3], quint64(2));
        for (const Histogram &c : f)
            QCOMPARE(c.bins[4000], quint64(0));
    }

    void bayerHistograms_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("red");
        QTest::addColumn<int>("blue");
        // Samples: top-left 1, top-right 2, bottom-left 3, bottom-right 4.
        QTest::newRow("G R / B G") << 0 << 2 << 3;
        // Here red sits bottom right, value 4, and blue top left, value 1, which leaves 2 and 3 to
        // green.
        QTest::newRow("B G / G R") << 1 << 4 << 1;
    }

    void bayerHistograms()
    {
        QFETCH(int, format);
        QFETCH(int, red);
        QFETCH(int, blue);
        cv::Mat mosaic(4, 4, CV_16UC1);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                mosaic.at<quint16>(y, x) = quint16(1 + (x % 2) + 2 * (y % 2));
        const QList<Histogram> h = QuorImage(mosaic, format).histograms(65536, 1);
        QCOMPARE(h.size(), 3);
        // A 4 x 4 mosaic has four 2x2 cells, and a cell has one red, one blue and two green sites:
        // 4, 8 and 4 counts.
        QCOMPARE(h[0].total(), quint64(4));
        QCOMPARE(h[1].total(), quint64(8));
        QCOMPARE(h[2].total(), quint64(4));
        QCOMPARE(h[0].bins[red], quint64(4));
        QCOMPARE(h[2].bins[blue], quint64(4));
        QCOMPARE(h[1].bins[red] + h[1].bins[blue], quint64(0));

        // Step 2 takes cells at rows and columns 0, 4, ...: one cell of 4 x 4.
        const QList<Histogram> stepped = QuorImage(mosaic, format).histograms(256, 2);
        QCOMPARE(stepped[0].total(), quint64(1));
        QCOMPARE(stepped[1].total(), quint64(2));
        QCOMPARE(stepped[2].total(), quint64(1));

        // A single row holds no whole cell; an odd last column is left out.
        const QList<Histogram> oneRow = QuorImage(cv::Mat(1, 8, CV_16UC1, cv::Scalar(5)), format).histograms(256, 1);
        QCOMPARE(oneRow.size(), 3);
        for (const Histogram &c : oneRow)
            QCOMPARE(c.total(), quint64(0));
        const QList<Histogram> odd = QuorImage(cv::Mat(3, 5, CV_16UC1, cv::Scalar(5)), format).histograms(256, 1);
        // Three rows and five columns hold 1 x 2 whole cells, so red gets 2 counts and green 4.
        QCOMPARE(odd[0].total(), quint64(2));
        QCOMPARE(odd[1].total(), quint64(4));
    }

    void parallelCountsAreExact()
    {
        // Against a plain sequential count of the same samples.
        cv::Mat rgb(613, 1001, CV_16UC3);
        // The fixed seed makes a run repeatable. Both 613 and 1001 are odd and no multiples of 3,
        // so neither an even split of the rows nor step 3 comes out without a remainder.
        std::mt19937 random(7);
        std::uniform_int_distribution<int> sample(0, 65535);
        for (int y = 0; y < rgb.rows; ++y)
            for (int x = 0; x < rgb.cols * 3; ++x)
                rgb.ptr<quint16>(y)[x] = quint16(sample(random));
        for (int step : {1, 3}) {
            std::vector<std::vector<quint64>> expected(3, std::vector<quint64>(65536, 0));
            for (int y = 0; y < rgb.rows; y += step)
                for (int x = 0; x < rgb.cols; x += step)
                    for (int c = 0; c < 3; ++c)
                        ++expected[c][rgb.ptr<quint16>(y)[3 * x + c]];
            // An addition lost between two threads would leave one bin short by a few counts,
            // which is why the bins are compared one by one and not just their sum.
            const QList<Histogram> h = QuorImage(rgb, QuorImage::RGB).histograms(65536, step);
            for (int c = 0; c < 3; ++c)
                QVERIFY(std::equal(expected[c].begin(), expected[c].end(), h[c].bins.begin()));
        }
    }

    void displayOfGrey()
    {
        const QuorImage image(cv::Mat(3, 5, CV_16UC1, cv::Scalar(0x12FF)), QuorImage::Grey);
        // 0x12FF must show as 0x12: the low byte is cut off, not rounded up to 0x13. The
        // demosaicing mode has no effect on a grey image.
        const QImage picture = image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerBilinear);
        QCOMPARE(picture.format(), QImage::Format_Grayscale8);
        QCOMPARE(picture.size(), QSize(5, 3));
        QCOMPARE(pictureBytes(picture), QByteArray(15, char(0x12)));
    }

    void displayUnderBoundsAndGamma()
    {
        // Bounds 1000..5000, gamma 2: entry(v) = round(((v - 1000) / 4000)^2 * 65535),
        // the byte its high byte:
        //   999 -> 0; 2000 -> round(4095.9375) = 4096 -> 16; 3000 -> 16384 -> 64;
        //   4000 -> round(36863.4375) = 36863 -> 143; 5000 -> 65535 -> 255; 60000 -> 255.
        cv::Mat rgb(2, 1, CV_16UC3);
        rgb.at<cv::Vec3w>(0, 0) = cv::Vec3w(999, 2000, 3000);
        rgb.at<cv::Vec3w>(1, 0) = cv::Vec3w(4000, 5000, 60000);
        const QImage picture = QuorImage(rgb, QuorImage::RGB).toQImage(bounds(1000, 5000, 2), NamedEnum::DebayerNone);
        QCOMPARE(picture.format(), QImage::Format_RGB888);
        QCOMPARE(pictureBytes(picture), bytes({0, 16, 64, 143, 255, 255}));

        // Four channels: all mapped, the fourth dropped. Gamma 1:
        // 3000 -> 32768 -> 128; 1500 -> round(8191.875) = 8192 -> 32.
        cv::Mat four(1, 2, CV_16UC4);
        // If the fourth value were not dropped, the two pixels would give 8 bytes and not 6.
        four.at<cv::Vec4w>(0, 0) = cv::Vec4w(3000, 1500, 5000, 7);
        four.at<cv::Vec4w>(0, 1) = cv::Vec4w(0, 4999, 3000, 9);
        const QImage fourPicture =
            QuorImage(four, QuorImage::FourChannels).toQImage(bounds(1000, 5000, 1), NamedEnum::DebayerNone);
        QCOMPARE(fourPicture.format(), QImage::Format_RGB888);
        // 4999 -> round(65518.6) = 65519 -> 255
        QCOMPARE(pictureBytes(fourPicture), bytes({128, 32, 255, 0, 255, 128}));
    }

    void displayOfWideRowsAndViews()
    {
        // Rows longer than one vector block, taken from a view into a larger
        // matrix (rows not contiguous).
        cv::Mat big(4, 40, CV_16UC3);
        // The largest product is 479 · 131 = 62749, so no sample wraps. Inside the view below they
        // run from 129 · 131 = 16899 to 467 · 131 = 61177, which lies on both sides of the point
        // where the doubled mapping clamps.
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 40 * 3; ++x)
                big.ptr<quint16>(y)[x] = quint16((y * 120 + x) * 131);
        // 33 pixels are 99 samples a row, which leaves a remainder of 3 for blocks of 8, 16 or 32
        // samples. Going to the next row must use the large matrix's row length of 120 samples,
        // not 99.
        const cv::Mat view = big(cv::Rect(3, 1, 33, 3));
        QVERIFY(!view.isContinuous());
        const QuorImage image(view, QuorImage::RGB);
        const QImage identity = image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerNone);
        // 32767.5 is exactly half of 65535, so the factor is 2 and the expected bytes can be
        // worked out in integers.
        const QImage linear = image.toQImage(bounds(0, 32767.5, 1), NamedEnum::DebayerNone);
        for (int y = 0; y < 3; ++y) {
            for (int x = 0; x < 33 * 3; ++x) {
                const int v = view.ptr<quint16>(y)[x];
                QCOMPARE(int(identity.constScanLine(y)[x]), v >> 8);
                // entry = round(v * 65535 / 32767.5) = 2v, clamped
                QCOMPARE(int(linear.constScanLine(y)[x]), std::min(2 * v, 65535) >> 8);
            }
        }
    }

    void displayOfBayer()
    {
        CapturedLog log;
        const cv::Mat mosaic = grey(2, 2, {0x1234, 0x5678, 0x9ABC, 0xDEF0});
        const QuorImage image(mosaic, QuorImage::BayerGRBG);
        // Without demosaicing: the mapped mosaic as grey.
        const QImage raw = image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerNone);
        QCOMPARE(raw.format(), QImage::Format_Grayscale8);
        QCOMPARE(pictureBytes(raw), bytes({0x12, 0x56, 0x9A, 0xDE}));
        // Modes outside the enumeration show nothing.
        QVERIFY(image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerMode(7)).isNull());
        QVERIFY(image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerMode(-1)).isNull());
        QVERIFY(log.texts().isEmpty());
    }

    void displayOfDemosaicedBayer_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("width");
        // Width 16 lets DCB run itself, as both sides are then multiples of 8; width 18 sends the
        // DCB rows through MHC. Two formats, three modes and two widths make 12 data rows.
        for (int format : {int(QuorImage::BayerGRBG), int(QuorImage::BayerBGGR)})
            for (int mode : {int(NamedEnum::DebayerBilinear), int(NamedEnum::DebayerMHC), int(NamedEnum::DebayerDCB)})
                for (int width : {16, 18})
                    QTest::addRow("format %d mode %d width %d", format, mode, width) << format << mode << width;
    }

    void displayOfDemosaicedBayer()
    {
        QFETCH(int, format);
        QFETCH(int, mode);
        QFETCH(int, width);

        // A flat field of R 0x1040, G 0x2040, B 0x3040 laid out as the mosaic of
        // the format (G R / B G or B G / G R) shows that colour in every pixel,
        // bytes in the order R, G, B; bounds 0..32767.5 double every sample first.
        // (Mid-byte values: DCB may come out one unit low, which keeps the byte.)
        const int height = 16;
        cv::Mat mosaic(height, width, CV_16UC1);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                // Comparing with the format turns both conditions round for BGGR. At (0, 0) the
                // sum is even, so the site is not green there, and the even row is not a red one,
                // which leaves blue, 0x3040.
                const bool green = ((x + y) % 2 == 0) == (format == QuorImage::BayerGRBG);
                const bool redRow = (y % 2 == 0) == (format == QuorImage::BayerGRBG);
                mosaic.at<quint16>(y, x) = green ? 0x2040 : redRow ? 0x1040 : 0x3040;
            }
        }
        const QuorImage image(mosaic, format);
        const auto debayerMode = NamedEnum::DebayerMode(mode);
        // Doubling turns 0x1040 into 0x2080 with the high byte 0x20. One unit less, 0x103F,
        // becomes 0x207E and keeps that byte.
        for (const auto &[settings, expected] : {std::pair{HistogramSettings(0, 65535, 1), bytes({0x10, 0x20, 0x30})},
                                                 std::pair{bounds(0, 32767.5, 1), bytes({0x20, 0x40, 0x60})}}) {
            const QImage picture = image.toQImage(settings, debayerMode);
            QCOMPARE(picture.format(), QImage::Format_RGB888);
            QCOMPARE(picture.size(), QSize(width, height));
            // The comparison takes in the border pixels too, so the edge has to show the flat
            // colour just as the inside does.
            QCOMPARE(pictureBytes(picture), expected.repeated(width * height));
        }
    }

    void displayChoosesDcbOnlyForMultiplesOfEight()
    {
        // DCB shows images whose sides are multiples of 8; others go through MHC.
        // The expected pictures come from the kernels run directly on the mosaic.
        std::mt19937 random(7);
        // The kernel is handed pointers to the first rows and no cv::Mat, so the samples must lie
        // without gaps between rows; both matrices are allocated whole and meet this. Keeping the
        // high byte matches what toQImage() does under the full range with gamma 1.
        auto directly = [](const cv::Mat &mosaic, DebayerKernel kernel) {
            cv::Mat colour(mosaic.rows, mosaic.cols, CV_16UC3);
            kernel(mosaic.ptr<quint16>(0), colour.ptr<quint16>(0), mosaic.cols, mosaic.rows, 1, 0, 0);
            QByteArray high;
            for (int y = 0; y < colour.rows; ++y)
                for (int i = 0; i < colour.cols * 3; ++i)
                    high.append(char(colour.ptr<quint16>(y)[i] >> 8));
            return high;
        };
        // One size suits DCB, one fails by its width of 26 and one by its height of 18.
        for (const QSize size : {QSize(24, 16), QSize(26, 16), QSize(24, 18)}) {
            cv::Mat mosaic(size.height(), size.width(), CV_16UC1);
            // Noise is needed here: on a flat field the two kernels give the same bytes, as the
            // test above relies on.
            for (int y = 0; y < mosaic.rows; ++y)
                for (int x = 0; x < mosaic.cols; ++x)
                    mosaic.at<quint16>(y, x) = quint16(random() & 0xFFFF);
            const QImage picture =
                QuorImage(mosaic, QuorImage::BayerGRBG).toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerDCB);
            const QByteArray mhc = directly(mosaic, debayerMHC);
            if (size == QSize(24, 16)) {
                const QByteArray dcb = directly(mosaic, debayerDCB);
                QVERIFY(dcb != mhc); // else the test could not tell them apart
                QCOMPARE(pictureBytes(picture), dcb);
            } else {
                QCOMPARE(pictureBytes(picture), mhc);
            }
        }
    }

    void everyDemosaicingModeHasItsKernel()
    {
        // Only DebayerNone and values beyond the enumeration have no kernel.
        for (int mode : {int(NamedEnum::DebayerNone), 7})
            QVERIFY(!QuorImage::debayerFunction(NamedEnum::DebayerMode(mode)));

        // A flat BGGR mosaic of 0x4000 (high byte 0x40) through every mode,
        // in the working image and in the picture.
        CapturedLog log;
        const QuorImage image(cv::Mat(8, 10, CV_16UC1, cv::Scalar(0x4000)), QuorImage::BayerBGGR);
        // DebayerMosaic is missing from this loop because it keeps only the colour of the site
        // itself, so its pixels are not neutral grey; it is checked further down.
        for (NamedEnum::DebayerMode mode : {NamedEnum::DebayerBilinear, NamedEnum::DebayerAHD, NamedEnum::DebayerMHC,
                                            NamedEnum::DebayerVNG, NamedEnum::DebayerDCB}) {
            const QuorImage colour = image.debayered(mode);
            QCOMPARE(colour.format(), int(QuorImage::RGB));
            // In a BGGR mosaic (5, 4) is a green site away from the border, so red and blue have
            // to be interpolated from its neighbours.
            QCOMPARE(colour.pixelValues(5, 4), (QList<quint16>{0x4000, 0x4000, 0x4000}));
            const QImage picture = image.toQImage(HistogramSettings(0, 65535, 1), mode);
            QCOMPARE(picture.pixel(5, 4), qRgb(0x40, 0x40, 0x40));
        }
        // The mosaic picture: blue at (0, 0), green at (1, 0), red at (1, 1).
        const QImage mosaic = image.toQImage(HistogramSettings(0, 65535, 1), NamedEnum::DebayerMosaic);
        QCOMPARE(mosaic.pixel(0, 0), qRgb(0, 0, 0x40));
        QCOMPARE(mosaic.pixel(1, 0), qRgb(0, 0x40, 0));
        QCOMPARE(mosaic.pixel(1, 1), qRgb(0x40, 0, 0));
        QVERIFY(log.texts().isEmpty());
    }

    void debayerLeavesOtherImagesAlone()
    {
        CapturedLog log;
        QuorImage mosaic(cv::Mat(4, 4, CV_16UC1, cv::Scalar(3)), QuorImage::BayerGRBG);
        // The pointer is kept because equal samples alone would not show whether the matrix had
        // been replaced by a copy.
        const quint16 *before = mosaic.data();
        mosaic.debayer(NamedEnum::DebayerNone);
        mosaic.debayer(NamedEnum::DebayerMode(9));
        QCOMPARE(mosaic.data(), before);
        QCOMPARE(mosaic.format(), int(QuorImage::BayerGRBG));

        QuorImage rgb(cv::Mat(4, 4, CV_16UC3, cv::Scalar(1, 2, 3)), QuorImage::RGB);
        const quint16 *rgbBefore = rgb.data();
        // The mode is valid this time, but the image is already in colour: debayer() leaves it as
        // it is and logs nothing.
        rgb.debayer(NamedEnum::DebayerBilinear);
        QCOMPARE(rgb.data(), rgbBefore);
        QCOMPARE(rgb.format(), int(QuorImage::RGB));

        const QuorImage copy = mosaic.debayered(NamedEnum::DebayerNone);
        QCOMPARE(copy.data(), before);
        QVERIFY(log.texts().isEmpty());
    }

    void metaType()
    {
        // fromName() finds registered types only, so this fails unless the class is registered
        // under exactly this name.
        const QMetaType type = QMetaType::fromName("QuorImage");
        QVERIFY(type.isValid());
        QCOMPARE(type, QMetaType::fromType<QuorImage>());
        const QuorImage image(grey(1, 1, {42}), QuorImage::Grey);
        const QVariant variant = QVariant::fromValue(image);
        QCOMPARE(variant.value<QuorImage>().pixelValues(0, 0), QList<quint16>{42});
    }

    void toWorkingRgb_data()
    {
        QTest::addColumn<int>("format");
        QTest::addColumn<QList<quint16>>("pixel"); // every source pixel
        QTest::addColumn<QList<quint16>>("rgb");   // the working image's pixel (8, 8)
        // Grey is repeated into the three channels. Of four channels the first three are kept, so
        // the 40 further down disappears.
        QTest::newRow("grey") << int(QuorImage::Grey) << QList<quint16>{1234} << QList<quint16>{1234, 1234, 1234};
        QTest::newRow("colour") << int(QuorImage::RGB) << QList<quint16>{1, 2, 3} << QList<quint16>{1, 2, 3};
        QTest::newRow("four channels") << int(QuorImage::FourChannels) << QList<quint16>{10, 20, 30, 40}
                                       << QList<quint16>{10, 20, 30};
        // Mosaics of R 1000, G 2000, B 3000 at their sites (no pixel given):
        // demosaicing gives every pixel all three; read as grey they would
        // differ from pixel to pixel.
        QTest::newRow("bayer GRBG") << int(QuorImage::BayerGRBG) << QList<quint16>{}
                                    << QList<quint16>{1000, 2000, 3000};
        QTest::newRow("bayer BGGR") << int(QuorImage::BayerBGGR) << QList<quint16>{}
                                    << QList<quint16>{1000, 2000, 3000};
    }

    // The engine measures 16-bit RGB; every working image becomes one, with
    // its metadata.
    void toWorkingRgb()
    {
        QFETCH(int, format);
        QFETCH(QList<quint16>, pixel);
        QFETCH(QList<quint16>, rgb);
        cv::Mat samples;
        // An empty list marks a mosaic row, whose samples depend on the position and cannot be one
        // constant.
        if (pixel.isEmpty()) {
            // Colour of the site (x, y): GRBG rows G R / B G, BGGR rows B G / G R.
            const int redRow = format == QuorImage::BayerGRBG ? 0 : 1;
            samples.create(16, 16, CV_16UC1);
            for (int y = 0; y < 16; ++y) {
                for (int x = 0; x < 16; ++x) {
                    // For GRBG the site (1, 0) has an odd sum, so it is not green, and row 0 is
                    // the red row: 1000. For BGGR the site (0, 0) is not green either, but row 0
                    // is not red: 3000.
                    const bool green = (x + y) % 2 == (format == QuorImage::BayerGRBG ? 0 : 1);
                    samples.at<quint16>(y, x) = green ? 2000 : y % 2 == redRow ? 1000 : 3000;
                }
            }
        } else {
            // cv::Scalar holds four values, enough for the widest row of the table. The length of
            // the list also sets the channel count of the matrix, which must suit the format or
            // the constructor refuses it.
            cv::Scalar value;
            for (int c = 0; c < pixel.size(); ++c)
                value[c] = pixel[c];
            samples = cv::Mat(16, 16, CV_16UC(int(pixel.size())), value);
        }
        QuorImage source(samples, format);
        source.setMetaData(QStringLiteral("Bit depth"), 12);
        const QuorImage working = source.toWorkingRgb();
        QVERIFY2(!working.isNull(), qPrintable(working.errorString()));
        QCOMPARE(working.format(), int(QuorImage::RGB));
        QCOMPARE(working.image().type(), CV_16UC3);
        QCOMPARE(working.size(), source.size());
        QCOMPARE(working.pixelValues(8, 8), rgb);
        QCOMPARE(working.metaData().value(QStringLiteral("Bit depth")).toInt(), 12);
        // Colour images are shared, not copied.
        QCOMPARE(working.image().data == source.image().data, format == QuorImage::RGB);
        // The source must keep its own format: the conversion returns a separate image, even where
        // the two share their samples.
        QCOMPARE(source.format(), format);
    }

    void toWorkingRgbOfNothing()
    {
        // A default image is null with an empty error text. Once it has been converted, the result
        // is still null but has to carry a reason.
        const QuorImage working = QuorImage().toWorkingRgb();
        QVERIFY(working.isNull());
        QVERIFY(!working.errorString().isEmpty());
    }
};

// QImage, unlike QPixmap, works without a GUI application, so the guiless main is enough.
KALVOR_TEST_GUILESS_MAIN(TestQuorImage)
#include "tst_quorimage.moc"
