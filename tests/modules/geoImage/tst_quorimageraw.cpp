/*
 * Checks how QuorImage turns raw camera frames into working images. Frames are built in memory as
 * an OrvaImage, then either saved to a temporary directory and read back through QuorImage::load
 * or handed over directly; both routes must give the same samples. Other slots cover padded rows,
 * an odd packed width, frames that must come out null, and the camera id, exposure and pose that
 * rawFileInfo reads from a saved file.
 */
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/orva/OrvaImage.h"
#include "support/TestMain.h"

#include "OrvaFixtures.h"

#include <QTemporaryDir>

using namespace OrvaFixtures;

// Raw camera files as working images. Expected samples are the stored 12-bit
// values shifted left by 4, or the 16-bit values as stored.
class TestQuorImageRaw : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Flattens the first channel row by row, so the expected lists read left to right, then down.
    // QList::value gives 0 for a missing channel instead of stopping on a bad index.
    static QList<quint16> samples(const QuorImage &image)
    {
        QList<quint16> out;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                out.append(image.pixelValues(x, y).value(0));
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void formats_data()
    {
        QTest::addColumn<int>("rawFormat");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<QList<quint16>>("expected");
        // Two 12-bit samples share three bytes: the outer bytes hold the high eight bits, the
        // middle one both low nibbles. AB CD EF gives ABD and EFC, which the shift by 4 turns into
        // ABD0 and EFC0.
        const QByteArray packed = bytes({0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x56});
        // Little-endian words: 34 12 is read as 0x1234.
        const QByteArray words = bytes({0x34, 0x12, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80});
        QTest::newRow("mono12") << 0x010C0047 << packed << 2 << 12 << QList<quint16>{0xABD0, 0xEFC0, 0x1240, 0x5630};
        QTest::newRow("GRBG12") << 0x010C0057 << packed << 0 << 12 << QList<quint16>{0xABD0, 0xEFC0, 0x1240, 0x5630};
        // In this format the low nibble of the middle byte becomes the top digit of the first
        // sample: AB CD gives DAB. The second sample of each pair is the same as in the rows
        // above.
        QTest::newRow("BGGR12 low first")
            << 0x010C0053 << packed << 1 << 12 << QList<quint16>{0xDAB0, 0xEFC0, 0x4120, 0x5630};
        QTest::newRow("mono16") << 0x01100007 << words << 2 << 16 << QList<quint16>{0x1234, 0x0001, 0xFFFF, 0x8000};
        QTest::newRow("GRBG16") << 0x0110002E << words << 0 << 16 << QList<quint16>{0x1234, 0x0001, 0xFFFF, 0x8000};
        QTest::newRow("BGGR16") << 0x01100031 << words << 1 << 16 << QList<quint16>{0x1234, 0x0001, 0xFFFF, 0x8000};
    }

    void formats()
    {
        QFETCH(int, rawFormat);
        QFETCH(QByteArray, data);
        QFETCH(int, format);
        QFETCH(int, bitDepth);
        QFETCH(QList<quint16>, expected);
        OrvaMetaData m;
        m.cameraId = "CAM-9";
        m.exposureTime = 2500;
        // The third 2 is the row stride in pixels. It equals the width here, so the rows follow
        // each other without a gap.
        const OrvaImage raw(OrvaPixelBuffer(data, 2, 2, 2, rawFormat), m, somePose());
        const QString file = m_dir.filePath("frame.orva");
        QVERIFY(raw.save(m_dir.path(), "frame.orva", true, true, -1) > 0);

        QString error;
        const QuorImage image = QuorImage::load(file, &error);
        QVERIFY2(!image.isNull(), qPrintable(error));
        QCOMPARE(image.format(), format);
        QCOMPARE(image.image().channels(), 1);
        QCOMPARE(samples(image), expected);
        const QMap<QString, QVariant> meta = image.metaData();
        QCOMPARE(meta.value("Bit depth").toInt(), bitDepth);
        QCOMPARE(meta.value("CamID").toByteArray(), QByteArray("CAM-9"));
        QCOMPARE(meta.value("Exposure time(us)").toInt(), 2500);
        QCOMPARE(meta.value("EventTime").toDateTime(), somePose().time);
        QCOMPARE(Pose::fromVariant(meta.value("Pose")), somePose().pose);
        QCOMPARE(image.fileName(), QFileInfo(file).canonicalFilePath());
        QCOMPARE(meta.value("currentFileName").toString(), image.fileName());
        QVERIFY(image.identifier().startsWith(image.fileName() + "::"));

        // Without a file in between, the samples must be the same, but there is no file name to
        // report.
        const QuorImage direct(raw);
        QCOMPARE(samples(direct), expected);
        QVERIFY(direct.fileName().isEmpty());
    }

    // Rows 3 words apart, 2 wide: read row by row, not sheared.
    void sixteenBitStride()
    {
        const OrvaImage raw(OrvaPixelBuffer(bytes({1, 0, 2, 0, 9, 9, 3, 0, 4, 0, 9, 9}), 2, 2, 3, 0x01100007),
                            OrvaMetaData(), PoseEvent());
        const QuorImage image = QuorImage::fromOrvaImage(raw);
        QCOMPARE(samples(image), (QList<quint16>{1, 2, 3, 4}));
    }

    void oddPackedWidthHasNoLooseColumn()
    {
        // Stride 4 makes a row six bytes, so 0x99 pads the first row, while the last one ends
        // without padding, hence 11 bytes. The third pixel has no partner and takes its low digit
        // from the next byte: 12 34 gives 124, 45 67 gives 457.
        const OrvaImage raw(OrvaPixelBuffer(bytes({0xAB, 0xCD, 0xEF, 0x12, 0x34, 0x99, 0x01, 0x02, 0x03, 0x45, 0x67}),
                                            3, 2, 4, 0x010C0047),
                            OrvaMetaData(), PoseEvent());
        QCOMPARE(samples(QuorImage::fromOrvaImage(raw)),
                 (QList<quint16>{0xABD0, 0xEFC0, 0x1240, 0x0120, 0x0300, 0x4570}));
    }

    void unusableFrames()
    {
        QVERIFY(QuorImage::fromOrvaImage(OrvaImage()).isNull());
        // Eight bytes are enough for 2 x 2 words, so the cause of the refusal is the format number
        // 7.
        const OrvaImage unknown(OrvaPixelBuffer(QByteArray(8, '\1'), 2, 2, 2, 7), OrvaMetaData(), PoseEvent());
        QVERIFY(QuorImage::fromOrvaImage(unknown).isNull());
        const OrvaImage shortData(OrvaPixelBuffer(QByteArray(7, '\1'), 2, 2, 2, 0x01100007), OrvaMetaData(),
                                  PoseEvent());
        QVERIFY(QuorImage::fromOrvaImage(shortData).isNull());

        // A file whose frame holds no pixels: the raw reader's text is kept.
        Header h;
        const QString file = m_dir.filePath("empty.orva");
        QVERIFY(write(file, OrvaFixtures::file(h, endRecord(), QByteArray())));
        QString error;
        QVERIFY(QuorImage::load(file, &error).isNull());
        QCOMPARE(error, "raw camera file without usable pixel data: " + file);
        const QString bad = m_dir.filePath("bad.orva");
        QVERIFY(write(bad, "not a raw file"));
        QVERIFY(QuorImage::load(bad, &error).isNull());
        QCOMPARE(error, bad + " is not a orva image file (missing 'OIC#' header)");
    }

    void rawFileInfo()
    {
        OrvaMetaData m;
        m.cameraId = "CAM-1";
        m.exposureTime = 800;
        const QString file = m_dir.filePath("info.orva");
        QVERIFY(OrvaImage(OrvaPixelBuffer(QByteArray(8, '\0'), 2, 2, 2, 0x01100007), m, somePose())
                    .save(m_dir.path(), "info.orva", false, false, -1)
                > 0);
        RawFileInfo info = QuorImage::rawFileInfo(file);
        QCOMPARE(info.cameraId, QString("CAM-1"));
        QCOMPARE(info.exposureTimeUs, 800);
        QCOMPARE(info.poseEvent, somePose());

        // With an empty camera id the exposure and pose come back unset too, although the same 800
        // and pose are saved again. The second reading must also reflect the rewritten file, not
        // the first one.
        m.cameraId.clear();
        QVERIFY(OrvaImage(OrvaPixelBuffer(QByteArray(8, '\0'), 2, 2, 2, 0x01100007), m, somePose())
                    .save(m_dir.path(), "info.orva", false, false, -1)
                > 0);
        info = QuorImage::rawFileInfo(file);
        QVERIFY(info.cameraId.isEmpty());
        QCOMPARE(info.exposureTimeUs, 0);
        QVERIFY(!info.poseEvent.isValid());

        QVERIFY(QuorImage::rawFileInfo(m_dir.filePath("picture.png")).cameraId.isEmpty());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestQuorImageRaw)
#include "tst_quorimageraw.moc"
