/*
 * Checks the ways between OpenCV matrices and Qt pictures: samples to display pixels through
 * matToDisplayImage, no-data masks through noDataMask, pictures back to matrices through
 * qImageToMat, and the change to a screen format through toScreenPicture. Each test builds its own
 * small matrix or picture, sets the DisplayParameters it needs and compares format and pixels, so
 * no state passes between tests and their order does not matter. Matrices are addressed as (row,
 * column) but pictures as (x, y), so the two indices swap between the input and the check. Colour
 * channels run R, G, B in the matrices, not OpenCV's customary B, G, R.
 */
#include "framework/core/NamedEnum.h"
#include "modules/geoImage/ColorMaps.h"
#include "modules/geoImage/DisplayConversion.h"
#include "modules/geoImage/NoDataMask.h"
#include "modules/geoImage/PictureToMatrix.h"
#include "support/TestMain.h"

#include <cmath>
#include <limits>

// Expected pixels are computed by hand from the conversion rules (linear
// ramp, gamma power, clamping) for a few chosen samples.
namespace {

using CM = NamedEnum::ColorMap;

// Fields other than the range and gamma keep their defaults, so colour map, limit colours and
// no-data text stay out of the result unless a test sets them.
DisplayParameters withRange(double min, double max, double gamma = 1.0)
{
    DisplayParameters p;
    p.ranges = {Range<double>{min, max}};
    p.gamma = gamma;
    return p;
}

// Lays the values out as one row, so the n-th value appears at pixel (n, 0) of the picture. The
// cast to ushort wraps, so values must lie in 0 to 65535.
cv::Mat row16(std::initializer_list<int> values)
{
    cv::Mat m(1, int(values.size()), CV_16U);
    int x = 0;
    for (int v : values)
        m.at<ushort>(0, x++) = ushort(v);
    return m;
}

// A float NaN; the table rows widen it to double, and the conversion back to a float matrix keeps
// it NaN.
constexpr float nanF = std::numeric_limits<float>::quiet_NaN();

} // namespace

class TestDisplayConversion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The type is set but rows or columns are zero in two of the cases; a no-data text must not
    // lead to masking a matrix without pixels.
    void emptyMatricesGiveNullPictures()
    {
        DisplayParameters p;
        p.noData = QStringLiteral("0");
        QVERIFY(matToDisplayImage(cv::Mat(), p).isNull());
        QVERIFY(matToDisplayImage(cv::Mat(0, 5, CV_8U), p).isNull());
        QVERIFY(matToDisplayImage(cv::Mat(3, 0, CV_16UC3), p).isNull());
    }

    void eightBitGreyIsIndexed()
    {
        // Filling through the flat data pointer works because a freshly created matrix has no gaps
        // between its rows.
        cv::Mat m(2, 3, CV_8U);
        for (int i = 0; i < 6; ++i)
            m.data[i] = uchar(i * 50);
        const QImage picture = matToDisplayImage(m, DisplayParameters());
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        QCOMPARE(picture.size(), QSize(3, 2));
        // Pixel (2, 1) is row 1, column 2, the sixth sample: 5 * 50 = 250. The default range
        // leaves 8-bit values as they are.
        QCOMPARE(picture.pixelIndex(2, 1), 250);
        QCOMPARE(picture.colorTable().size(), 256);
        QCOMPARE(picture.colorTable().first(), qRgb(0, 0, 0));
        QCOMPARE(picture.colorTable().last(), qRgb(255, 255, 255));
    }

    void sixteenBitSingleChannel()
    {
        // Grey returns 256 entries: indexed, index = (v - min) * 255 / span.
        const cv::Mat m = row16({1000, 3000, 5000, 9000});
        const QImage grey = matToDisplayImage(m, withRange(1000, 5000));
        QCOMPARE(grey.format(), QImage::Format_Indexed8);
        QCOMPARE(grey.pixelIndex(0, 0), 0);
        QCOMPARE(grey.pixelIndex(1, 0), 128); // 127.5 rounds up
        QCOMPARE(grey.pixelIndex(2, 0), 255);
        // 9000 lies above the maximum; unclamped it would give 8000 * 255 / 4000 = 510, so the
        // index must stop at 255.
        QCOMPARE(grey.pixelIndex(3, 0), 255);

        // Jet returns 1024 entries: ARGB32 through index (v - min) * 1023 / span.
        DisplayParameters jet = withRange(1000, 5000);
        jet.colorMap = CM::Jet;
        // The table is fetched at the same size the conversion uses, as a different length would
        // put other colours at the compared indices.
        const std::vector<QRgb> table = colorMapRgb(CM::Jet, 1024);
        const QImage coloured = matToDisplayImage(m, jet);
        QCOMPARE(coloured.format(), QImage::Format_ARGB32);
        QCOMPARE(coloured.pixel(0, 0), table[0]);
        QCOMPARE(coloured.pixel(1, 0), table[512]); // 511.5 rounds to 512
        // 9000 is clamped to the last entry; without that the index would run past the 1024
        // colours.
        QCOMPARE(coloured.pixel(3, 0), table[1023]);
    }

    void underAndOverflowColours()
    {
        cv::Mat m(1, 4, CV_8U);
        m.at<uchar>(0, 0) = 90;
        m.at<uchar>(0, 1) = 100;
        m.at<uchar>(0, 2) = 160;
        m.at<uchar>(0, 3) = 200;
        // The limits themselves belong to the outside colours: 100 equals the minimum and shows
        // the underflow colour just like 90, and 200 equals the maximum and shows the overflow
        // colour.
        DisplayParameters p = withRange(100, 200);
        p.underflowColor = qRgb(255, 0, 0);
        p.overflowColor = qRgb(0, 0, 255);
        const QImage picture = matToDisplayImage(m, p);
        QCOMPARE(picture.pixel(0, 0), qRgb(255, 0, 0));
        QCOMPARE(picture.pixel(1, 0), qRgb(255, 0, 0));
        QCOMPARE(picture.pixel(2, 0), qRgb(153, 153, 153)); // 60 * 2.55
        QCOMPARE(picture.pixel(3, 0), qRgb(0, 0, 255));
    }

    void zeroSpanThresholds()
    {
        const cv::Mat m = row16({49, 50, 51});
        // With minimum equal to maximum the ramp would divide by zero. The range acts as a
        // threshold instead: samples up to and including 50 become 0, anything above becomes 255.
        const QImage picture = matToDisplayImage(m, withRange(50, 50));
        QCOMPARE(picture.format(), QImage::Format_Indexed8);
        QCOMPARE(picture.pixelIndex(0, 0), 0);
        QCOMPARE(picture.pixelIndex(1, 0), 0);
        QCOMPARE(picture.pixelIndex(2, 0), 255);
    }

    void gammaOnOneChannel()
    {
        // Gamma 0.5 over 0..100: 25 -> sqrt(0.25) * 255 = 127.5 -> 128.
        cv::Mat m(1, 3, CV_8U);
        m.at<uchar>(0, 0) = 25;
        m.at<uchar>(0, 1) = 100;
        m.at<uchar>(0, 2) = 0;
        QImage picture = matToDisplayImage(m, withRange(0, 100, 0.5));
        QCOMPARE(picture.pixelIndex(0, 0), 128);
        QCOMPARE(picture.pixelIndex(1, 0), 255);
        // Below min a single channel takes the magnitude: |(0 - 64)/36|^0.5 * 255
        // saturates, also for 0.5, where OpenCV's square root would give NaN.
        picture = matToDisplayImage(m, withRange(64, 100, 0.5));
        // Pixel 2 holds the sample 0: the root of 64 / 36 is 1.333, times 255 is 340, which is
        // clamped to 255.
        QCOMPARE(picture.pixelIndex(2, 0), 255);
    }

    // Each row is one pixel with its ranges, gamma and expected colour. Unlike the single-channel
    // path, which rounds 127.5 up to 128, several channels truncate, hence the many 127s below.
    void multiChannel_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<double>>("pixel");
        QTest::addColumn<QList<double>>("ranges"); // min, max pairs
        QTest::addColumn<double>("gamma");
        QTest::addColumn<QRgb>("expected");
        QTest::addColumn<int>("format");
        using L = QList<double>;
        const int rgb32 = QImage::Format_RGB32;
        QTest::newRow("8-bit 3 channels copy")
            << int(CV_8UC3) << L{10, 20, 30} << L{0, 255} << 1.0 << qRgb(10, 20, 30) << rgb32;
        // The fourth 8-bit channel becomes the picture's alpha, which is why the format must be
        // ARGB32 here.
        QTest::newRow("8-bit 4 channels alpha") << int(CV_8UC4) << L{10, 20, 30, 40} << L{0, 255} << 1.0
                                                << qRgba(10, 20, 30, 40) << int(QImage::Format_ARGB32);
        // 32768 * 255 / 65535 = 127.502, truncated to 127. The fourth channel's 7 is dropped, as
        // 16-bit input gives an opaque picture.
        QTest::newRow("16-bit 4 channels opaque")
            << int(CV_16UC4) << L{0, 32768, 65535, 7} << L{0, 65535} << 1.0 << qRgb(0, 127, 255) << rgb32;
        // The first channel goes to red, and the second fills both green and blue.
        QTest::newRow("2 channels") << int(CV_16UC2) << L{255, 100} << L{0, 255} << 1.0 << qRgb(255, 100, 100) << rgb32;
        // A span below one counts as one: 0.5 * 255 / 1 = 127.5 gives 127. Dividing by the real
        // span of 0.5 would give 255.
        QTest::newRow("float span under one")
            << int(CV_32FC3) << L{0.5, 0, 1} << L{0, 0.5} << 1.0 << qRgb(127, 0, 255) << rgb32;
        // Three pairs, one per channel: (-100 + 200) * 255 / 200 = 127.5, 50 * 255 / 100 = 127.5,
        // and 300 sits on its own minimum, so 0.
        QTest::newRow("per channel") << int(CV_16SC3) << L{-100, 50, 300} << L{-200, 0, 0, 100, 300, 400} << 1.0
                                     << qRgb(127, 127, 0) << rgb32;
        // Here a sample below the minimum is clamped to 0 before the power, whereas a single
        // channel takes the magnitude. 25 gives sqrt(0.25) * 255 = 127.5, truncated to 127.
        QTest::newRow("gamma below min is 0")
            << int(CV_64FC3) << L{-5, 25, 100} << L{0, 100} << 0.5 << qRgb(0, 127, 255) << rgb32;
        // NaN has no place on the ramp and must come out as a defined 0; 300 clamps to 255 and 10
        // passes unchanged.
        QTest::newRow("NaN shows 0") << int(CV_32FC3) << L{double(nanF), 300, 10} << L{0, 255} << 1.0
                                     << qRgb(0, 255, 10) << rgb32;
        // -7 clamps to 0 and 1000 to 255, while 128 * 255 / 256 = 127.5 truncates to 127.
        QTest::newRow("32-bit signed") << int(CV_32SC3) << L{-7, 1000, 128} << L{0, 256} << 1.0 << qRgb(0, 255, 127)
                                       << rgb32;
    }

    void multiChannel()
    {
        QFETCH(int, type);
        QFETCH(QList<double>, pixel);
        QFETCH(QList<double>, ranges);
        QFETCH(double, gamma);
        QFETCH(QRgb, expected);
        QFETCH(int, format);
        cv::Mat m(1, 1, type);
        // The pixel is written as doubles and then converted to the row's depth, so one loop
        // serves all element types.
        cv::Mat asDouble(1, 1, CV_MAKETYPE(CV_64F, m.channels()));
        for (int c = 0; c < m.channels(); ++c)
            asDouble.ptr<double>(0)[c] = pixel[c];
        asDouble.convertTo(m, m.depth());
        DisplayParameters p;
        // Cleared first so that the list holds just the pairs of this row.
        p.ranges.clear();
        // Reads the flat list two by two, so its length must be even. One pair serves all
        // channels; otherwise there is one pair per channel.
        for (int i = 0; i < ranges.size(); i += 2)
            p.ranges.append(Range<double>{ranges[i], ranges[i + 1]});
        p.gamma = gamma;
        const QImage picture = matToDisplayImage(m, p);
        QCOMPARE(int(picture.format()), format);
        // Compared as hexadecimal text, so that a failure prints the alpha, red, green and blue
        // digits instead of a decimal number.
        QCOMPARE(QString::number(picture.pixel(0, 0), 16), QString::number(expected, 16));
    }

    void refusedMultiChannel()
    {
        DisplayParameters two;
        // Two ranges fit three channels neither as one shared range nor as one each, so the result
        // is a null picture.
        two.ranges = {Range<double>{0, 1}, Range<double>{0, 1}};
        QVERIFY(matToDisplayImage(cv::Mat(2, 2, CV_16UC3, cv::Scalar::all(0)), two).isNull());
        // Signed 8-bit samples in three channels are refused even with default parameters.
        QVERIFY(matToDisplayImage(cv::Mat(2, 2, CV_8SC3, cv::Scalar::all(0)), DisplayParameters()).isNull());
        // An empty range list counts as the default range, not a crash.
        DisplayParameters none;
        none.ranges.clear();
        QCOMPARE(matToDisplayImage(cv::Mat(1, 1, CV_8UC3, cv::Scalar(1, 2, 3)), none).pixel(0, 0), qRgb(1, 2, 3));
    }

    void noDataPainting()
    {
        cv::Mat m(1, 3, CV_8UC3, cv::Scalar::all(0));
        // Differs from the no-data value in the last channel alone; a pixel is masked when all its
        // channels match, so this one must keep its colour.
        m.at<cv::Vec3b>(0, 1) = cv::Vec3b(0, 0, 1);
        DisplayParameters p;
        p.noData = QStringLiteral("0,0,0");
        p.noDataColor = qRgba(1, 2, 3, 4);
        QImage picture = matToDisplayImage(m, p);
        // Setting a usable no-data text turns the picture into ARGB32, because the no-data colour
        // carries an alpha of its own. Unmasked pixels stay opaque.
        QCOMPARE(picture.format(), QImage::Format_ARGB32);
        QCOMPARE(picture.pixel(0, 0), qRgba(1, 2, 3, 4));
        QCOMPARE(picture.pixel(1, 0), qRgb(0, 0, 1));

        p.noData = QStringLiteral("0"); // one value for three channels: nothing masked
        picture = matToDisplayImage(m, p);
        // The format still changes to ARGB32 although no pixel is masked: it follows from the text
        // being readable, not from a match.
        QCOMPARE(picture.format(), QImage::Format_ARGB32);
        QCOMPARE(picture.pixel(0, 0), qRgb(0, 0, 0));

        p.noData = QStringLiteral("0,,0"); // an empty part: unchanged
        QCOMPARE(matToDisplayImage(m, p).format(), QImage::Format_RGB32);

        // Single channel: a text that is no number serves as 0; the default
        // colour is transparent.
        DisplayParameters single;
        // The text reads as 0, so of the samples 0 and 7 the first is masked and the second is
        // shown as grey 7.
        single.noData = QStringLiteral("n/a");
        const QImage grey = matToDisplayImage(row16({0, 7}), withRange(0, 255));
        QCOMPARE(grey.pixelIndex(1, 0), 7);
        single.ranges = {Range<double>{0, 255}};
        const QImage masked = matToDisplayImage(row16({0, 7}), single);
        QCOMPARE(masked.format(), QImage::Format_ARGB32);
        QCOMPARE(masked.pixel(0, 0), 0u);
        QCOMPARE(masked.pixel(1, 0), qRgb(7, 7, 7));
    }

    void parameterEquality()
    {
        DisplayParameters a, b;
        QVERIFY(a == b);
        b.gamma = 1.5;
        QVERIFY(a != b);
        b = a;
        // A minimum off by 1e-14 still compares equal, so range bounds are compared with a
        // tolerance and not bit for bit.
        b.ranges = {Range<double>{1e-14, 255}};
        QVERIFY(a == b);
        b = a;
        b.noData = QString(""); // empty, not null
        QVERIFY(a == b);
        b.noData = QStringLiteral("0");
        QVERIFY(a != b);
    }

    // In the masks 0 marks a no-data pixel and 255 a defined one, with one entry per pixel
    // whatever the channel count. The given values are first brought to the matrix's type, by
    // rounding and clamping, and then compared.
    void noDataMasks_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QList<double>>("pixels"); // channel values, pixel after pixel
        QTest::addColumn<QList<double>>("values");
        QTest::addColumn<QList<int>>("mask");
        using L = QList<double>;
        using M = QList<int>;
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("8-bit rounds 3.5 to 4") << int(CV_8U) << L{3, 4} << L{3.5} << M{255, 0};
        QTest::newRow("unsigned clamps -5 to 0") << int(CV_16U) << L{0, 1} << L{-5} << M{0, 255};
        // -1e9 does not fit 16 bits and clamps to -32768, which then matches the first sample.
        QTest::newRow("signed clamps") << int(CV_16S) << L{-32768, 0} << L{-1e9} << M{0, 255};
        // In a single float channel a NaN sample is masked even though the value asked for is -1.
        QTest::newRow("float NaN is no-data") << int(CV_32F) << L{-1, nan, 2} << L{-1} << M{0, 0, 255};
        QTest::newRow("double") << int(CV_64F) << L{0.25, 0.5} << L{0.5} << M{255, 0};
        QTest::newRow("32-bit NaN value is lowest") << int(CV_32S) << L{-2147483648.0, 0} << L{nan} << M{0, 255};
        QTest::newRow("3 channels all match") << int(CV_16UC3) << L{1, 2, 3, 1, 2, 4} << L{1, 2, 3} << M{0, 255};
        // With several channels the comparison is plain equality, and NaN equals nothing, itself
        // included, so the pixel stays defined.
        QTest::newRow("3 channels NaN never") << int(CV_32FC3) << L{nan, 2, 3} << L{nan, 2, 3} << M{255};
        QTest::newRow("3 channels wrong count") << int(CV_8UC3) << L{1, 2, 3} << L{1, 2, 3, 4} << M{255};
        // Alpha takes part in the match: the same black with alpha 0 is not masked.
        QTest::newRow("4 channels opaque black")
            << int(CV_8UC4) << L{0, 0, 0, 255, 0, 0, 0, 0} << L{0, 0, 0, 255} << M{0, 255};
        // Layouts without a rule mask nothing (every entry defined).
        QTest::newRow("2 channels") << int(CV_16UC2) << L{0, 0} << L{0, 0} << M{255};
        QTest::newRow("8-bit signed") << int(CV_8S) << L{0} << L{0} << M{255};
        QTest::newRow("no values") << int(CV_8U) << L{0} << L{} << M{255};
    }

    void noDataMasks()
    {
        QFETCH(int, type);
        QFETCH(QList<double>, pixels);
        QFETCH(QList<double>, values);
        QFETCH(QList<int>, mask);
        const int channels = CV_MAT_CN(type);
        // The flat list holds channel values, so six values of a three-channel type make 6 / 3 = 2
        // pixels.
        cv::Mat asDouble(1, int(pixels.size()) / channels, CV_MAKETYPE(CV_64F, channels));
        for (int i = 0; i < pixels.size(); ++i)
            asDouble.ptr<double>(0)[i] = pixels[i];
        cv::Mat m;
        // Keeps the channel count and changes the depth; the NaN samples occur in float rows,
        // where they survive the conversion.
        asDouble.convertTo(m, CV_MAT_DEPTH(type));
        const cv::Mat result = noDataMask(m, std::vector<double>(values.begin(), values.end()));
        QCOMPARE(result.type(), CV_8U);
        QCOMPARE(result.cols, int(mask.size()));
        for (int x = 0; x < result.cols; ++x)
            QCOMPARE(int(result.at<uchar>(0, x)), mask[x]);
    }

    void pictureToMatrix()
    {
        QImage red(3, 2, QImage::Format_ARGB32);
        red.fill(qRgba(255, 0, 0, 255));
        cv::Mat m = qImageToMat(red, 3);
        QCOMPARE(m.type(), CV_8UC3);
        QCOMPARE(m.at<cv::Vec3b>(1, 2), cv::Vec3b(255, 0, 0));
        m = qImageToMat(red, 4);
        QCOMPARE(m.at<cv::Vec4b>(0, 0), cv::Vec4b(255, 0, 0, 255));
        m = qImageToMat(red, 1);
        // The grey weight of red gives 76.245, which becomes 76.
        QCOMPARE(int(m.at<uchar>(0, 0)), 76); // 0.299 * 255
        QImage opaque(2, 2, QImage::Format_RGB32);
        opaque.fill(qRgb(10, 10, 10));
        m = qImageToMat(opaque, 2);
        // Two channels are grey and alpha; a format without alpha counts as opaque, hence 255.
        QCOMPARE(m.at<cv::Vec2b>(1, 1), cv::Vec2b(10, 255));

        // Padded lines: a 3-pixel-wide grey picture has 4-byte aligned lines,
        // converted first and read without shearing.
        QImage grey(3, 2, QImage::Format_Grayscale8);
        grey.fill(0);
        // The last pixel of the second line, next to the padding byte. Reading 3 bytes per line
        // instead of 4 would shift this line, and 200 would turn up in the wrong place.
        grey.setPixel(2, 1, qRgb(200, 200, 200));
        m = qImageToMat(grey, 3);
        QCOMPARE(m.at<cv::Vec3b>(1, 2), cv::Vec3b(200, 200, 200));
        QCOMPARE(m.at<cv::Vec3b>(1, 1), cv::Vec3b(0, 0, 0));

        // No memory shared with the picture, and nonsense channel counts refused.
        m = qImageToMat(red, 4);
        // Overwrites the picture after the conversion; the matrix must still hold the old red, so
        // it can outlive or ignore the picture.
        red.fill(qRgb(0, 0, 0));
        QCOMPARE(m.at<cv::Vec4b>(0, 0), cv::Vec4b(255, 0, 0, 255));
        QVERIFY(qImageToMat(red, 5).empty());
        QVERIFY(qImageToMat(QImage(), 3).empty());
    }

    void roundTripThroughDisplay()
    {
        // The upper bound of randu is exclusive, so all byte values can occur. The default range
        // copies bytes, so the trip out and back must lose nothing and keep the channel order.
        cv::Mat m(4, 5, CV_8UC3);
        cv::randu(m, 0, 256);
        const cv::Mat back = qImageToMat(matToDisplayImage(m, DisplayParameters()), 3);
        QCOMPARE(cv::norm(m, back, cv::NORM_INF), 0.0);
    }

    // Every pixel keeps its colour; the format becomes the one a pixmap
    // takes without converting. Odd widths give padded source rows.
    void screenPictures_data()
    {
        // At width 37 an RGB888 line holds 111 bytes and is padded to 112, so a converter that
        // assumes packed lines would drift from the second row on.
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("converted");
        QTest::newRow("rgb888") << int(QImage::Format_RGB888) << 37 << true;
        QTest::newRow("grey") << int(QImage::Format_Grayscale8) << 37 << true;
        QTest::newRow("rgb888, large") << int(QImage::Format_RGB888) << 2001 << true;
        QTest::newRow("argb32 stays") << int(QImage::Format_ARGB32) << 37 << false;
        QTest::newRow("rgb32 stays") << int(QImage::Format_RGB32) << 37 << false;
    }
    void screenPictures()
    {
        QFETCH(int, format);
        QFETCH(int, width);
        QFETCH(bool, converted);
        const int height = 23;
        QImage source(width, height, QImage::Format(format));
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                source.setPixel(x, y, qRgb((x * 7) % 256, (y * 11) % 256, (x + y * 3) % 256));
        }
        const QImage picture = toScreenPicture(source);
        QCOMPARE(picture.format(), converted ? QImage::Format_RGB32 : source.format());
        QCOMPARE(picture.size(), source.size());
        // Compared with what the source reads back, not with the colours written, since the grey
        // format has kept just their grey value.
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                QCOMPARE(picture.pixel(x, y), source.pixel(x, y));
        }
        // A picture already in a suitable format must come back sharing its pixel buffer; equal
        // addresses show that nothing was copied.
        if (!converted)
            QCOMPARE(picture.constBits(), source.constBits());
    }
};

// The moc include has to follow because the class with Q_OBJECT is defined in this source file and
// not in a header.
KALVOR_TEST_GUI_MAIN(TestDisplayConversion)
#include "tst_displayconversion.moc"
