// The histogram dock for opened files: clipping begins at the white the file
// declares, not at the brightest value the picture holds, and the picture
// first spans black to that white.

#include "app/HistogramPresenter.h"
#include "app/MTFView.h"
#include "app/MeasurementSession.h"
#include "app/OverlayPresenter.h"
#include "framework/widgets/ExtendedHistogramWidget.h"
#include "framework/widgets/SimpleBarWidget.h"

#include "DeclaredBitsTiff.h"
#include "support/TestMain.h"

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// The presenter with what it draws on, over a session of its own.
struct Presenting
{
    MeasurementSession session;
    MTFView view;
    QGraphicsPixmapItem *item = addedItem(view);
    OverlayPresenter overlays{session, &view, item};
    HistogramPresenter presenter{session, overlays};
    std::unique_ptr<ExtendedHistogramWidget> widget{presenter.histogramWidget()};

    // Opens the file and shows it as the window does.
    bool open(const QString &path)
    {
        const MeasurementSession::Opening opening = session.open(path, MeasurementSettings());
        if (!opening.opened)
            return false;
        presenter.showNewImage(session.workingImage(), opening.picture);
        return true;
    }

    // Waits until the refreshes asked for so far have ended.
    bool settled()
    {
        return QTest::qWaitFor([this] { return !presenter.isRefreshing(); }, 30000);
    }

    static QGraphicsPixmapItem *addedItem(MTFView &view)
    {
        auto *item = new QGraphicsPixmapItem;
        view.scene()->addItem(item);
        return item;
    }
};

} // namespace

class TestHistogramPresenter : public QObject
{
    Q_OBJECT

    QTemporaryDir folder;

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(folder.isValid());
        QCoreApplication::setOrganizationName("KalvorTest");
        QCoreApplication::setApplicationName("histogrampresenter");
    }

    // A picture of 100 x 100 pixels: background at `background`, `bright`
    // pixels at `brightest`, then `dark` black ones. The oracle is those
    // counts over the picture's: a level clips within 1 % of the full range
    // from black or white.
    void clippingFromTheDeclaredDepth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("declaredBits"); // a TIFF's BitsPerSample, written by GDAL; 0: the depth's own
        QTest::addColumn<int>("background");
        QTest::addColumn<int>("brightest");
        QTest::addColumn<int>("bright");
        QTest::addColumn<int>("dark");
        QTest::addColumn<double>("high");
        QTest::addColumn<double>("low");
        // 254 of 65535 is nowhere near white, however dim the rest, and all of it near black.
        QTest::newRow("under-exposed 16-bit") << "dim.tif" << CV_16U << 0 << 120 << 254 << 300 << 0 << 0.0 << 1.0;
        QTest::newRow("16-bit at white") << "white16.tif" << CV_16U << 0 << 20000 << 65535 << 200 << 0 << 0.02 << 0.0;
        QTest::newRow("8-bit at white") << "white8.png" << CV_8U << 0 << 90 << 255 << 500 << 0 << 0.05 << 0.0;
        QTest::newRow("8-bit below white") << "grey8.png" << CV_8U << 0 << 90 << 200 << 500 << 0 << 0.0 << 0.0;
        QTest::newRow("8-bit with black") << "black8.png" << CV_8U << 0 << 90 << 255 << 500 << 2500 << 0.05 << 0.25;
        // A 12-bit camera's star: its top 10 % at 4095, a quarter black, the
        // rest a dim 300, well above the 1 % (41) of 12 bits.
        QTest::newRow("12-bit TIFF at white")
            << "white12.tif" << CV_16U << 12 << 300 << 4095 << 1000 << 2500 << 0.1 << 0.25;
        QTest::newRow("12-bit TIFF below white")
            << "grey12.tif" << CV_16U << 12 << 300 << 4000 << 1000 << 2500 << 0.0 << 0.25;
        // The same levels in 16 bits: 300 lies within 1 % of black.
        QTest::newRow("16-bit with black")
            << "black16.tif" << CV_16U << 0 << 300 << 65535 << 1000 << 2500 << 0.1 << 0.9;
    }

    void clippingFromTheDeclaredDepth()
    {
        QFETCH(QString, name);
        QFETCH(int, depth);
        QFETCH(int, declaredBits);
        QFETCH(int, background);
        QFETCH(int, brightest);
        QFETCH(int, bright);
        QFETCH(int, dark);
        QFETCH(double, high);
        QFETCH(double, low);
        cv::Mat picture(100, 100, CV_MAKETYPE(depth, 3), cv::Scalar::all(background));
        for (int k = 0; k < bright + dark; ++k) {
            const int x = k % 100;
            const int y = k / 100;
            const int level = k < bright ? brightest : 0;
            if (depth == CV_16U)
                picture.at<cv::Vec3w>(y, x) = cv::Vec3w::all(quint16(level));
            else
                picture.at<cv::Vec3b>(y, x) = cv::Vec3b::all(uchar(level));
        }
        const QString path = folder.filePath(name);
        QVERIFY(KalvorTest::writeSamples(path, picture, declaredBits));

        Presenting stage;
        QVERIFY(stage.session.open(path, MeasurementSettings()).opened);
        stage.presenter.showNewImage(stage.session.workingImage(), QImage());
        // The refresh's fine histograms resolve 1 % of any depth.
        QVERIFY(stage.settled());
        for (int c = 0; c < 3; ++c) {
            QCOMPARE_LE(std::abs(stage.widget->rightBars()[c]->value() - high), 1e-12);
            QCOMPARE_LE(std::abs(stage.widget->leftBars()[c]->value() - low), 1e-12);
        }
    }

    // The picture of an opened file spans black to the white the file
    // declares: a 12-bit camera's white shows white, not almost black, and
    // the refresh after the opening keeps that picture. 8- and 16-bit files
    // span the whole 16-bit word, as they always have. The file: its left
    // half at its white, its right half at a quarter of it.
    void displayRangeFromTheDeclaredDepth_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");
        QTest::addColumn<int>("declaredBits"); // a TIFF's BitsPerSample, written by GDAL; 0: the depth's own
        QTest::addColumn<double>("top");       // where the bounds end
        QTest::newRow("12-bit TIFF") << "twelve.tif" << CV_16U << 12 << 4095.0;
        QTest::newRow("10-bit TIFF") << "ten.tif" << CV_16U << 10 << 1023.0;
        QTest::newRow("14-bit TIFF") << "fourteen.tif" << CV_16U << 14 << 16383.0;
        QTest::newRow("16-bit TIFF") << "sixteen.tif" << CV_16U << 0 << 65535.0;
        QTest::newRow("8-bit PNG") << "eight.png" << CV_8U << 0 << 65535.0;
    }

    void displayRangeFromTheDeclaredDepth()
    {
        QFETCH(QString, name);
        QFETCH(int, depth);
        QFETCH(int, declaredBits);
        QFETCH(double, top);
        const int bits = declaredBits > 0 ? declaredBits : (depth == CV_8U ? 8 : 16);
        const int white = (1 << bits) - 1;
        cv::Mat picture(40, 60, CV_MAKETYPE(depth, 3), cv::Scalar::all(white / 4));
        picture.colRange(0, 30).setTo(cv::Scalar::all(white));
        const QString path = folder.filePath(name);
        QVERIFY(KalvorTest::writeSamples(path, picture, declaredBits));

        Presenting stage;
        QVERIFY(stage.open(path));
        const HistogramSettings shown = stage.widget->settings();
        QCOMPARE(shown.channelRanges.value(0).min, 0.0);
        QCOMPARE(shown.channelRanges.value(0).max, top);
        // The view shows the whole histogram.
        QCOMPARE(shown.min, -0.5);
        QCOMPARE(shown.max, 65535.5);
        QCOMPARE(shown.gamma, 1.0);
        // White shows white (8 bits: 254, the window's 8-bit white 65025 of
        // 65535), a quarter of it a quarter of 255.
        const QImage opened = stage.item->pixmap().toImage();
        const auto levels = [](QRgb pixel) { return std::array<int, 3>{qRed(pixel), qGreen(pixel), qBlue(pixel)}; };
        for (const int level : levels(opened.pixel(10, 20)))
            QCOMPARE_GE(level, 254);
        for (const int level : levels(opened.pixel(50, 20)))
            QCOMPARE_LE(std::abs(level - 255 / 4), 2);

        const qint64 openedKey = stage.item->pixmap().cacheKey();
        stage.presenter.updateImage();
        QVERIFY(stage.settled());
        QCOMPARE(stage.item->pixmap().cacheKey(), openedKey);
        QCOMPARE(stage.presenter.picturesMade(), 0);
        QCOMPARE(stage.widget->settings().channelRanges.value(0).max, top);
    }

    // A ramp of 80 x 60 pixels, brighter to the right, clipped to white
    // from 64600 on (no value lies near white but white itself): its path;
    // *white counts its pixels at white.
    QString writeRamp(const QString &name, int step, int *white = nullptr)
    {
        cv::Mat picture(60, 80, CV_16UC3);
        int atWhite = 0;
        for (int y = 0; y < picture.rows; ++y) {
            for (int x = 0; x < picture.cols; ++x) {
                const int ramp = x * step + y * 10;
                const int value = ramp > 64600 ? 65535 : ramp;
                atWhite += value == 65535;
                picture.at<cv::Vec3w>(y, x) = cv::Vec3w::all(quint16(value));
            }
        }
        if (white)
            *white = atWhite;
        const QString path = folder.filePath(name);
        return cv::imwrite(path.toStdString(), picture) ? path : QString();
    }

    // The refresh that follows an opening, at the settings the opening
    // picture was made with, keeps that picture; other settings make it anew,
    // on the pool: the picture shown changes only once the refresh has ended.
    void refreshRedrawsOnlyForNewSettings()
    {
        const QString path = writeRamp("ramp.tif", 800);
        QVERIFY(!path.isEmpty());

        Presenting stage;
        QVERIFY(stage.open(path));
        const QGraphicsPixmapItem &item = *stage.item;
        const qint64 opened = item.pixmap().cacheKey();
        const QRgb openedPixel = item.pixmap().toImage().pixel(40, 30);

        stage.presenter.updateImage();
        QVERIFY(stage.settled());
        QCOMPARE(item.pixmap().cacheKey(), opened);
        QCOMPARE(stage.presenter.picturesMade(), 0);

        stage.widget->setSettings(HistogramSettings(0, 32767.5, 1));
        stage.presenter.updateImage();
        QCOMPARE(item.pixmap().cacheKey(), opened);
        QVERIFY(stage.settled());
        QVERIFY(item.pixmap().cacheKey() != opened);
        QCOMPARE(stage.presenter.picturesMade(), 1);
        // Half the range: the middle pixel (value 32300) nearly reaches white.
        QCOMPARE_GT(qRed(item.pixmap().toImage().pixel(40, 30)), qRed(openedPixel) * 3 / 2);
    }

    // Each opening's picture is made once, by the opening: the refreshes
    // that follow the later openings (whose histogram views were those of
    // the image before until reset) keep it; the clipping bars follow each
    // image's own histograms.
    void pictureMadeOncePerOpening()
    {
        int whiteInBright = 0;
        const QString dim = writeRamp("dim.tif", 100);
        const QString bright = writeRamp("bright.tif", 1000, &whiteInBright);
        QVERIFY(!dim.isEmpty() && !bright.isEmpty());
        QCOMPARE_GT(whiteInBright, 0);

        Presenting stage;
        for (const QString &path : {dim, bright, dim}) {
            QVERIFY(stage.open(path));
            const qint64 opened = stage.item->pixmap().cacheKey();
            // The refresh that the reset of the histogram asks for.
            stage.presenter.updateImage();
            QVERIFY(stage.settled());
            QCOMPARE(stage.item->pixmap().cacheKey(), opened);
            QCOMPARE(stage.presenter.picturesMade(), 0);
            const double clipped = path == bright ? whiteInBright / 4800.0 : 0.0;
            for (int c = 0; c < 3; ++c)
                QCOMPARE_LE(std::abs(stage.widget->rightBars()[c]->value() - clipped), 1e-12);
        }
    }
};

KALVOR_TEST_MAIN(TestHistogramPresenter)
#include "tst_histogrampresenter.moc"
