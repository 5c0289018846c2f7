#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/hugeImage/HugeImage.h"
#include "modules/geoImage/orva/OrvaImage.h"
#include "support/TestMain.h"

#include <QFile>
#include <QTemporaryDir>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

// Damaged and crafted files through the loader. The fixtures in
// fixtures/damaged are each the smallest file that shows one fault; the
// intact-* files are the pictures the damaged ones were cut from (64 x 48,
// pixel (x, y) = R (37x + 11y) % 256, G (53y + x^2) % 256, B 7xy % 256,
// alpha (3x + 5y) % 256 where there is one; grey and progressive JPEGs of the
// same picture, see README.md there). Each fault is shown with grey and colour
// files, and with files of two and four channels: every channel count takes
// the same checks.
class TestDamagedImages : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    static QString fixture(const QString &name) { return QFINDTESTDATA("fixtures/damaged/" + name); }

    // A fixture under another name, for the reading road its suffix chooses.
    QString renamed(const QString &name, const QString &as)
    {
        const QString target = m_dir.filePath(as);
        QFile::remove(target);
        return QFile::copy(fixture(name), target) ? target : QString();
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void intactPicturesLoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("exact");
        QTest::newRow("png") << "intact.png" << true;
        QTest::newRow("bmp") << "intact.bmp" << true;
        QTest::newRow("tiff") << "intact.tif" << true;
        QTest::newRow("planar tiff") << "intact-planar.tif" << true;
        QTest::newRow("grey jpeg") << "intact-grey.jpg" << false;
        QTest::newRow("progressive jpeg") << "intact-progressive.jpg" << false;
        QTest::newRow("rgba png") << "intact-rgba.png" << true;
        QTest::newRow("grey and alpha png") << "intact-grey-alpha.png" << false;
    }

    // The damage checks must not refuse the files the damaged ones came from.
    void intactPicturesLoad()
    {
        QFETCH(QString, name);
        QFETCH(bool, exact);
        QString error;
        const QuorImage image = QuorImage::load(fixture(name), &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QVERIFY(image.errorString().isEmpty());
        if (!exact)
            return;
        QCOMPARE(image.size(), QSize(64, 48));
        for (const QPoint p : {QPoint(0, 0), QPoint(63, 0), QPoint(17, 29), QPoint(63, 47)}) {
            const int x = p.x(), y = p.y();
            const QList<quint16> expected{quint16((37 * x + 11 * y) % 256 * 256), quint16((53 * y + x * x) % 256 * 256),
                                          quint16(7 * x * y % 256 * 256)};
            QCOMPARE(image.pixelValues(x, y), expected);
        }
    }

    void layoutOfIntactPictures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("channels");
        QTest::newRow("png") << "intact.png" << 3;
        QTest::newRow("tiff") << "intact.tif" << 3;
        QTest::newRow("grey jpeg") << "intact-grey.jpg" << 1;
        QTest::newRow("rgba png") << "intact-rgba.png" << 4;
        QTest::newRow("grey and alpha png") << "intact-grey-alpha.png" << 2;
    }

    // The bands the file declares, whichever reader decoded it: Qt's decodes
    // grey with alpha and colour with alpha alike.
    void layoutOfIntactPictures()
    {
        QFETCH(QString, name);
        QFETCH(int, channels);
        QuorImage::SourceLayout layout;
        const QuorImage image = QuorImage::load(fixture(name), nullptr, &layout);
        QVERIFY(!image.isNull());
        QCOMPARE(layout.channels, channels);
        QCOMPARE(layout.sampleBits, 8);
    }

    void damagedFilesAreRefused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("as"); // empty: under its own name
        QTest::addColumn<QString>("reason");
        const QString damaged = QStringLiteral("damaged image ");
        const QString tooLarge = QStringLiteral("image too large to load: ");
        const QString unreadable = QStringLiteral("could not read image ");
        // Qt's JPEG decoder warns and fills the rest grey.
        QTest::newRow("truncated jpeg") << "truncated-grey.jpg" << QString() << damaged;
        QTest::newRow("truncated colour jpeg") << "truncated-colour.jpg" << QString() << damaged;
        QTest::newRow("truncated png") << "truncated.png" << QString() << unreadable;
        QTest::newRow("truncated grey and alpha png") << "truncated-grey-alpha.png" << QString() << unreadable;
        QTest::newRow("truncated rgba png") << "truncated-rgba.png" << QString() << unreadable;
        // Qt's BMP reader fills the missing rows black.
        QTest::newRow("64-byte bmp") << "truncated.bmp" << QString() << damaged;
        QTest::newRow("truncated tiff") << "truncated.tif" << QString() << damaged;
        // GDAL fails; Qt's TIFF reader would return the first plane's rows.
        QTest::newRow("truncated planar tiff") << "planar-truncated.tif" << QString() << damaged;
        // JPEG data under a TIFF suffix goes through GDAL's JPEG driver.
        QTest::newRow("truncated jpeg through gdal") << "truncated-grey.jpg"
                                                     << "jpeg-inside.tif" << damaged;
        // Declared sizes: refused from the header, before any decoding.
        QTest::newRow("jpeg declaring 30000 x 30000") << "huge.jpg" << QString() << tooLarge;
        QTest::newRow("colour jpeg declaring 30000 x 30000") << "huge-colour.jpg" << QString() << tooLarge;
        QTest::newRow("png declaring 20000 x 20000") << "huge.png" << QString() << tooLarge;
        QTest::newRow("rgba png declaring 20000 x 20000") << "huge-rgba.png" << QString() << tooLarge;
        QTest::newRow("sparse tiff of 20000 x 20000") << "sparse-huge.tif" << QString() << tooLarge;
        QTest::newRow("sparse rgb tiff of 20000 x 20000") << "sparse-huge-rgb.tif" << QString() << tooLarge;
        QTest::newRow("sparse grey and alpha tiff of 20000 x 20000")
            << "sparse-huge-grey-alpha.tif" << QString() << tooLarge;
        QTest::newRow("progressive jpeg of 150 scans")
            << "manyscans.jpg" << QString() << QStringLiteral("image refused: ");
        QTest::newRow("150 scans through gdal") << "manyscans.jpg"
                                                << "scans-inside.tif" << damaged;
        // Found by the fuzzer: the reader's answer for the pixel format was no
        // format at all, and looking it up read outside Qt's table.
        QTest::newRow("bogus marker length") << "bogus-marker-length.jpg" << QString() << unreadable;
        QTest::newRow("bogus marker length through gdal")
            << "bogus-marker-length.jpg"
            << "bogus-inside.tif" << QStringLiteral("could not open tiff image ");
    }

    void damagedFilesAreRefused()
    {
        QFETCH(QString, name);
        QFETCH(QString, as);
        QFETCH(QString, reason);
        const QString file = as.isEmpty() ? fixture(name) : renamed(name, as);
        QVERIFY(!file.isEmpty());
        QString error;
        QuorImage::SourceLayout layout{7, 7};
        const QuorImage image = QuorImage::load(file, &error, &layout);
        QVERIFY2(image.isNull(),
                 qPrintable(QStringLiteral("loaded as %1 x %2").arg(image.width()).arg(image.height())));
        QVERIFY2(error.startsWith(reason + file), qPrintable(error));
        QCOMPARE(image.errorString(), error);
        QVERIFY(image.fileName().isEmpty());
        QCOMPARE(layout.channels, 0);
        QCOMPARE(layout.sampleBits, 0);
    }

    void loadLimitCountsTheWorkingImage()
    {
        // 64 x 48 x (4 bytes decoded + 6 working) = 30720 bytes.
        const qint64 limit = QuorImage::maxLoadBytes();
        QuorImage::setMaxLoadBytes(30720 - 1);
        QString error;
        const QuorImage refused = QuorImage::load(fixture("intact.png"), &error);
        QuorImage::setMaxLoadBytes(30720);
        const QuorImage loaded = QuorImage::load(fixture("intact.png"), nullptr);
        QuorImage::setMaxLoadBytes(limit);
        QVERIFY(refused.isNull());
        QVERIFY2(error.startsWith(QStringLiteral("image too large to load: ")), qPrintable(error));
        QVERIFY(!loaded.isNull());
    }

    void fifoIsRefusedOnEveryRoad_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("qt reader") << "pipe.png";
        QTest::newRow("gdal") << "pipe.tif";
        QTest::newRow("raw reader") << "pipe.orva";
    }

    // Opening a FIFO for reading blocks until a writer comes: each road must
    // refuse it without opening it. Should one open it, the writer opened
    // below releases it and the test fails instead of hanging.
    void fifoIsRefusedOnEveryRoad()
    {
        QFETCH(QString, name);
        const QString pipe = m_dir.filePath(name);
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        std::atomic<bool> done = false;
        bool refused = false;
        std::thread reader([&] {
            QString error;
            const bool loaded = !QuorImage::load(pipe, &error).isNull();
            const bool raster = !HugeImage(pipe, OpenModeFlag::Read).isNull();
            const bool raw = OrvaImage(pipe, nullptr).isValid()
                || !QuorImage::rawFileInfo(pipe).cameraId.isEmpty(); // the partial readers
            refused = !loaded && !raster && !raw && error.contains(QStringLiteral("not a regular file"));
            done = true;
        });
        // A writer can open the FIFO only while a reader has it open, or waits
        // in open() for a writer: then one road opened it, and the writer that
        // comes and goes releases it. Otherwise the roads end by themselves.
        bool opened = false;
        const bool ended = QTest::qWaitFor(
            [&] {
                const int fd = ::open(QFile::encodeName(pipe).constData(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                }
                return done.load();
            },
            600000);
        reader.join();
        QVERIFY(ended);
        QVERIFY2(!opened, "a reader opened the FIFO");
        QVERIFY(refused);
    }
};

KALVOR_TEST_GUI_MAIN(TestDamagedImages)
#include "tst_damagedimages.moc"
