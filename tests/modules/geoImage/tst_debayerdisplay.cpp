#include "modules/geoImage/Debayer.h"
#include "support/TestMain.h"

#include "DebayerFixtures.h"

#include <opencv2/imgproc.hpp>

#include <cstring>

// The display kernels that place samples or call OpenCV: the mosaic picture
// of a 16-bit mosaic, and the mosaic and bilinear pictures of 8-bit mosaics.

using namespace DebayerFixtures;

namespace {

constexpr uchar Unwritten = 0x5A;

// A kernel's target with padded rows (padding in bytes; 0 passes step 0) and
// a check that the padding stays as it was.
struct Picture
{
    Picture(int width, int height, int bytesPerPixel, int padding)
        : width(width)
        , height(height)
        , bytesPerPixel(bytesPerPixel)
        , step(width * bytesPerPixel + padding)
        , bytes(size_t(step) * (height - 1) + size_t(width) * bytesPerPixel, Unwritten)
    {}

    const uchar *pixel(int y, int x) const { return bytes.data() + size_t(y) * step + size_t(x) * bytesPerPixel; }
    quint32 word(int y, int x) const
    {
        quint32 value;
        std::memcpy(&value, pixel(y, x), 4);
        return value;
    }
    bool paddingUntouched() const
    {
        for (int y = 0; y + 1 < height; ++y)
            for (int i = width * bytesPerPixel; i < step; ++i)
                if (bytes[size_t(y) * step + i] != Unwritten)
                    return false;
        return true;
    }

    int width, height, bytesPerPixel, step;
    std::vector<uchar> bytes;
};

} // namespace

class TestDebayerDisplay : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void mosaic16To8_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QString>("layout");
        for (int pattern = 0; pattern < 4; ++pattern)
            QTest::addRow("%s", layouts[pattern]) << pattern << QString::fromLatin1(layouts[pattern]);
        // Codes it does not know are placed as BGGR, silently.
        QTest::newRow("code 7") << 7 << QStringLiteral("BGGR");
    }

    void mosaic16To8()
    {
        // The high byte of each sample in the byte of its colour, 0 in the
        // others, with padded rows on both sides and with packed rows.
        QFETCH(int, pattern);
        QFETCH(QString, layout);
        const cv::Mat samples = noise(7, 5, 3);
        for (int padding : {0, 5}) {
            cv::Mat source;
            cv::copyMakeBorder(samples, source, 0, 0, 0, padding, cv::BORDER_CONSTANT, cv::Scalar(0xFFFF));
            Picture picture(7, 5, 3, padding);
            debayerMosaic16To8(source.ptr<quint16>(0), picture.bytes.data(), 7, 5, pattern,
                               padding ? int(source.step[0]) : 0, padding ? picture.step : 0);
            QVERIFY(picture.paddingUntouched());
            for (int y = 0; y < 5; ++y)
                for (int x = 0; x < 7; ++x) {
                    const QChar c = layout.at(2 * (y & 1) + (x & 1));
                    const int colour = c == u'R' ? 0 : c == u'G' ? 1 : 2;
                    for (int k = 0; k < 3; ++k)
                        QCOMPARE(int(picture.pixel(y, x)[k]), k == colour ? samples.at<quint16>(y, x) >> 8 : 0);
                }
        }
        // 0x1234 on a red site gives the bytes 0x12, 0, 0.
        const quint16 red = 0x1234;
        uchar bytes[3] = {Unwritten, Unwritten, Unwritten};
        debayerMosaic16To8(&red, bytes, 1, 1, 0, 2, 3);
        QCOMPARE(QByteArray(reinterpret_cast<char *>(bytes), 3), QByteArray("\x12\x00\x00", 3));
    }

    void mosaic8()
    {
        // 0x80 on a green site gives the word 0xFF008000; red goes to bits 16
        // to 23, blue to 0 to 7.
        const cv::Mat samples = (cv::Mat_<uchar>(2, 3) << 0x80, 0x41, 0x80, 0x17, 0x80, 0x17);
        for (int padding : {0, 8}) {
            Picture picture(3, 2, 4, padding);
            cv::Mat source;
            cv::copyMakeBorder(samples, source, 0, 0, 0, padding, cv::BORDER_CONSTANT, cv::Scalar(0xEE));
            debayerMosaic8(source.ptr<uchar>(0), picture.bytes.data(), 3, 2, 1, padding ? int(source.step[0]) : 0,
                           padding ? picture.step : 0);
            QVERIFY(picture.paddingUntouched());
            // GRBG: G R G / B G B.
            QCOMPARE(picture.word(0, 0), 0xFF008000u);
            QCOMPARE(picture.word(0, 1), 0xFF410000u);
            QCOMPARE(picture.word(1, 0), 0xFF000017u);
            QCOMPARE(picture.word(1, 1), 0xFF008000u);
        }
    }

    void bilinear8_data()
    {
        QTest::addColumn<int>("pattern");
        for (int pattern = 0; pattern < 4; ++pattern)
            QTest::addRow("%s", layouts[pattern]) << pattern;
    }

    void bilinear8()
    {
        // A colour field comes back as B, G, R, 255 at every pixel, the
        // borders included, through packed and padded rows.
        QFETCH(int, pattern);
        const cv::Mat rgb(9, 11, CV_16UC3, cv::Scalar(0x1000, 0x8000, 0xF000));
        cv::Mat samples;
        sampled(rgb, pattern).convertTo(samples, CV_8U, 1.0 / 256.0);
        for (int padding : {0, 12}) {
            Picture picture(11, 9, 4, padding);
            cv::Mat source;
            cv::copyMakeBorder(samples, source, 0, 0, 0, padding, cv::BORDER_CONSTANT, cv::Scalar(0));
            debayerBilinear8(source.ptr<uchar>(0), picture.bytes.data(), 11, 9, pattern,
                             padding ? int(source.step[0]) : 0, padding ? picture.step : 0);
            QVERIFY(picture.paddingUntouched());
            for (int y = 0; y < 9; ++y)
                for (int x = 0; x < 11; ++x)
                    QCOMPARE(picture.word(y, x), 0xFF1080F0u);
        }
    }

    void bilinear8MatchesOpenCv()
    {
        // On noise, the bytes are OpenCV's own conversion of each layout.
        const int codes[4] = {cv::COLOR_BayerBG2BGRA, cv::COLOR_BayerGB2BGRA, cv::COLOR_BayerGR2BGRA,
                              cv::COLOR_BayerRG2BGRA};
        cv::Mat samples;
        noise(23, 17, 8).convertTo(samples, CV_8U, 1.0 / 256.0);
        for (int pattern = 0; pattern < 4; ++pattern) {
            cv::Mat expected;
            cv::cvtColor(samples, expected, codes[pattern]);
            cv::Mat actual(17, 23, CV_8UC4);
            debayerBilinear8(samples.ptr<uchar>(0), actual.ptr<uchar>(0), 23, 17, pattern, 0, 0);
            QCOMPARE(cv::norm(actual, expected, cv::NORM_INF), 0.0);
        }
    }
};

KALVOR_TEST_GUILESS_MAIN(TestDebayerDisplay)
#include "tst_debayerdisplay.moc"
