#include "WindowDriver.h"

#include "support/BoxAnswerer.h"
#include "support/TestMain.h"

#include <QTemporaryDir>

#include <opencv2/core.hpp>

using namespace WindowDriver;

// Damaged and crafted files opened in the window (the image library's fixtures,
// see tests/modules/geoImage/fixtures/damaged/README.md). Grey, two- and
// four-channel files take the same loader as colour ones: each is refused at
// once, with the loader's reason in the "Open image" box, and the image shown
// before stays. Valid files of those channel counts keep the window's own
// conversion: 8-bit samples times 255, the first channel for grey and alpha,
// the alpha of four channels ignored.
class TestUntrustedImages : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
    QString good;

    // Absolute and clean, as the frame hands paths to the window.
    static QString fixture(const QString &name)
    {
        return QFileInfo(QFINDTESTDATA("../modules/geoImage/fixtures/damaged/" + name)).absoluteFilePath();
    }

    cv::Mat engineImage() const { return window->analyzer().getImage().image(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        window = showWindow();
        QVERIFY(window);
        good = dir.filePath("good.tif");
        const KalvorTest::SyntheticStar star{.width = 120, .height = 100, .centerX = 60, .centerY = 50};
        QVERIFY(writeStarTiff(good, star));
    }

    void cleanupTestCase() { window.reset(); }

    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("reason");
        const QString damaged = QStringLiteral("damaged image ");
        const QString tooLarge = QStringLiteral("image too large to load: ");
        const QString unreadable = QStringLiteral("could not read image ");
        QTest::newRow("grey jpeg declaring 30000 x 30000") << "huge.jpg" << tooLarge;
        QTest::newRow("colour jpeg declaring 30000 x 30000") << "huge-colour.jpg" << tooLarge;
        QTest::newRow("rgba png declaring 20000 x 20000") << "huge-rgba.png" << tooLarge;
        QTest::newRow("sparse grey tiff") << "sparse-huge.tif" << tooLarge;
        QTest::newRow("sparse grey and alpha tiff") << "sparse-huge-grey-alpha.tif" << tooLarge;
        QTest::newRow("sparse rgb tiff") << "sparse-huge-rgb.tif" << tooLarge;
        QTest::newRow("truncated grey jpeg") << "truncated-grey.jpg" << damaged;
        QTest::newRow("truncated colour jpeg") << "truncated-colour.jpg" << damaged;
        QTest::newRow("truncated grey and alpha png") << "truncated-grey-alpha.png" << unreadable;
        QTest::newRow("truncated rgba png") << "truncated-rgba.png" << unreadable;
        QTest::newRow("grey jpeg of 150 scans") << "manyscans.jpg" << QStringLiteral("image refused: ");
    }

    void damagedFilesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, reason);
        const QString path = fixture(name);
        QVERIFY(!path.isEmpty());
        QVERIFY(openImage(*window, good));
        const cv::Mat before = engineImage();
        const QString title = window->windowTitle();

        KalvorTest::BoxAnswerer answerer;
        answerer.saveScreenshots(QStringLiteral("untrusted"));
        QVERIFY(!openImage(*window, path));
        QCOMPARE(answerer.count(), qsizetype(1));
        QCOMPARE(answerer.title(), QStringLiteral("Open image"));
        const QString expected = QStringLiteral("Could not open %1: %2%1").arg(path, reason);
        QVERIFY2(answerer.text().startsWith(expected), qPrintable(answerer.text()));
        QCOMPARE(window->currentFilePath(), good);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(engineImage().data, before.data);
    }

    void validFilesKeepTheirSamples_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("bands");
        QTest::addColumn<int>("depth");
        QTest::addColumn<QString>("notice");
        QTest::newRow("16-bit grey and alpha tiff")
            << "two16.tif" << 2 << int(CV_16U) << "Found a 2 channel image, 2nd channel ignored";
        QTest::newRow("8-bit grey and alpha tiff")
            << "two8.tif" << 2 << int(CV_8U) << "Found a 2 channel image, 2nd channel ignored";
        QTest::newRow("16-bit grey tiff") << "grey16.tif" << 1 << int(CV_16U) << QString();
        QTest::newRow("16-bit four-band tiff")
            << "four16.tif" << 4 << int(CV_16U) << "Found a 4 channel image, 4th channel ignored";
    }

    // The bands as written, through GDAL; what the engine gets follows from
    // them by the window's rule.
    void validFilesKeepTheirSamples()
    {
        QFETCH(QString, name);
        QFETCH(int, bands);
        QFETCH(int, depth);
        QFETCH(QString, notice);
        std::vector<cv::Mat> planes;
        for (int b = 0; b < bands; ++b) {
            cv::Mat plane(37, 53, depth);
            cv::randu(plane, 0, depth == CV_8U ? 256 : 65536);
            planes.push_back(plane);
        }
        // Full white in the first band.
        if (depth == CV_8U)
            planes[0].at<uchar>(0, 0) = 255;
        else
            planes[0].at<ushort>(0, 0) = 65535;
        cv::Mat file;
        cv::merge(planes, file);
        const QString path = dir.filePath(name);
        QVERIFY(HugeImage::write(path, file));

        KalvorTest::BoxAnswerer answerer;
        answerer.saveScreenshots(QStringLiteral("valid"));
        QVERIFY(openImage(*window, path));
        QStringList texts;
        for (const KalvorTest::BoxAnswerer::Box &box : answerer.boxes())
            texts << box.text;
        QCOMPARE(texts, notice.isEmpty() ? QStringList() : QStringList{notice});

        const std::vector<cv::Mat> rgbPlanes = bands == 4 ? std::vector<cv::Mat>{planes[0], planes[1], planes[2]}
                                                          : std::vector<cv::Mat>{planes[0], planes[0], planes[0]};
        cv::Mat expected;
        cv::merge(rgbPlanes, expected);
        if (depth == CV_8U)
            expected.convertTo(expected, CV_16U, 255.0);
        const cv::Mat shown = engineImage();
        QCOMPARE(shown.type(), CV_16UC3);
        QCOMPARE(cv::norm(shown, expected, cv::NORM_INF), 0.0);
        QCOMPARE(shown.at<cv::Vec3w>(0, 0)[0], ushort(depth == CV_8U ? 65025 : 65535));
    }
};

KALVOR_TEST_MAIN(TestUntrustedImages)
#include "tst_gl_untrustedimages.moc"
