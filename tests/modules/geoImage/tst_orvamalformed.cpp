/*
 * Feeds damaged and hostile raw image bytes to the OrvaImage readers and checks that they end with
 * a defined result. Most tests build a header, metadata records and pixel bytes with the fixture
 * helpers, spoil one value, and read the result from memory or from a file in the shared temporary
 * folder. For table-driven tests, Qt Test first runs the function ending in _data and then calls
 * the test body once per row, so column names and types must match the QFETCH lines. RecordingSink
 * captures what the readers log, and exercise() sends one input through the in-memory and
 * file-based readers alike.
 */
#include "modules/geoImage/orva/OrvaImage.h"
#include "support/TestMain.h"

#include "OrvaFixtures.h"
#include "support/RecordingSink.h"

#include <QDir>
#include <QTemporaryDir>

using namespace OrvaFixtures;

// Raw files are untrusted: whatever the bytes, reading must end with a clear
// result, without crash, hang or an allocation beyond what the file holds (or,
// compressed, what its header may declare).
class TestOrvaMalformed : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Returns an empty array when the fixture cannot be found or opened; the size check in
    // zlibBomb_data() then fails, so the rows are not built from nothing.
    static QByteArray bomb()
    {
        QFile f(QFINDTESTDATA("fixtures/orva-bomb/zeros-512mb.qz"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The whole reading road a file takes when opened.
    static void exercise(const QByteArray &content, const QString &path)
    {
        const OrvaImage image = OrvaImage::fromByteArray(content);
        // An image that calls itself valid must keep that promise: its layout passes, and
        // unpacking gives two bytes for each pixel of width times height, without the stride gaps.
        // An invalid image is an accepted outcome here.
        if (image.isValid()) {
            QVERIFY(image.pixelBuffer().hasValidLayout());
            const QByteArray unpacked = image.data16unpacked();
            QCOMPARE(unpacked.size(), qsizetype(2) * image.width() * image.height());
            image.fastThumbnail(4);
            image.fastHistogram(1);
        }
        // Null output pointers are passed on purpose, so that this form of the call is covered
        // with broken input too.
        OrvaImage::inspectByteArray(content, nullptr, nullptr, nullptr);
        QVERIFY(write(path, content));
        OrvaMetaData m;
        PoseEvent p;
        QSize size;
        QImage preview;
        QByteArray previewBytes;
        OrvaRawData raw;
        // The return values are ignored because arbitrary bytes have no single right answer; what
        // counts is that each call returns. The same m and p go into every call, so they may still
        // hold values from the one before.
        OrvaImage::readMetaDataAndPose(path, m, p);
        OrvaImage::readInfoWithPreview(path, size, m, p, preview);
        OrvaImage::readRawParts(path, m, p, previewBytes, raw);
        OrvaImage::readPreview(path);
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void invalidGeometry_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("problem");
        const QByteArray eight(8, '\1');
        // 100000 x 100000 pixels of two bytes need 20,000,000,000 bytes, far more than 32 bits can
        // count, while only eight are present.
        QTest::newRow("huge dimensions") << file(mono16(100000, 100000, 100000, 8), endRecord(), eight)
                                         << "frame too large";
        // The frame needs 65536 · 32768 · 2 = 4,294,967,296 bytes, which a 32-bit product would
        // wrap to 0. The declared size is still a positive 32-bit integer, so the refusal has to
        // come from the geometry.
        QTest::newRow("huge, declared size in range")
            << file(mono16(65536, 32768, 65536, 0x7FFFFFFE), endRecord(), eight) << "frame too large";
        QTest::newRow("zero width") << file(mono16(0, 2, 2, 8), endRecord(), eight) << "invalid frame geometry";
        QTest::newRow("negative height") << file(mono16(2, -2, 2, 8), endRecord(), eight) << "invalid frame geometry";
        QTest::newRow("stride below width") << file(mono16(4, 1, 2, 8), endRecord(), eight) << "invalid frame geometry";
        // Packed formats store two pixels in three bytes, so a stride of 3 pixels would be 4.5
        // bytes and the second row would start in the middle of a byte.
        Header oddStride = mono16(2, 2, 3, 8);
        oddStride.pixelFormat = 0x010C0047;
        QTest::newRow("odd packed stride") << file(oddStride, endRecord(), eight) << "invalid frame geometry";
        // 4 rows of 4 pixels at two bytes each make the 32 bytes named in the message.
        QTest::newRow("data shorter than the frame")
            << file(mono16(4, 4, 4, 8), endRecord(), eight) << "8 bytes of pixel data where the frame needs 32";
        // Two pixels need 4 bytes, yet 8 are declared, so surplus data in a file is refused as
        // well. The message gives height before width: "1 x 2" is one row of two pixels.
        QTest::newRow("data longer than the stored rows")
            << file(mono16(2, 1, 2, 8), endRecord(), eight) << "8 bytes of pixel data declared for 1 x 2 pixels";
        QTest::newRow("negative data size") << file(mono16(2, 2, 2, -8), endRecord(), eight) << "-8 bytes";
        Header unknown = mono16(2, 2, 2, 8);
        unknown.pixelFormat = 7;
        QTest::newRow("unknown pixel format") << file(unknown, endRecord(), eight) << "unknown pixel format";
    }

    void invalidGeometry()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, problem);
        const QString path = m_dir.filePath("geometry.orva");
        QVERIFY(write(path, content));
        RecordingSink sink;
        QString error;
        const OrvaImage image(path, &error);
        QVERIFY(!image.hasData());
        // The message starts with the path, and the reason follows in brackets. Together with the
        // single logged error below, this fixes that a bad file is reported to the caller and
        // logged exactly once.
        QVERIFY2(error.startsWith(path + " has invalid image data. (") && error.contains(problem), qPrintable(error));
        QCOMPARE(sink.messages().size(), 1);
        QCOMPARE(sink.messages().first().first, Log::Error);
    }

    void badOffsetsAndLengths_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("pixelsRead");
        const QByteArray eight(8, '\1');
        const QByteArray good = file(mono16(2, 2, 2, 8), endRecord(), eight);
        Header h = mono16(2, 2, 2, 8);
        h.dataOffset = 1u << 30;
        QTest::newRow("data offset beyond the file") << file(h, endRecord(), eight) << false;
        // Read as a signed 32-bit number this offset is -16.
        h.dataOffset = 0xFFFFFFF0u;
        QTest::newRow("negative data offset") << file(h, endRecord(), eight) << false;
        Header meta = mono16(2, 2, 2, 8);
        meta.metaDataOffset = 0x80000000u;
        meta.dataOffset = 92;
        // Only seven pixel bytes follow although the header declares eight, so the pixels must be
        // refused whatever becomes of the bad metadata offset. The pose row below is built the
        // same way.
        QTest::newRow("negative metadata offset") << file(meta, endRecord(), QByteArray(7, '\1')) << false;
        Header pose = mono16(2, 2, 2, 8);
        pose.poseOffset = 100000;
        QTest::newRow("pose offset beyond the file") << file(pose, endRecord(), QByteArray(7, '\1')) << false;
        QByteArray lying = good;
        lying.replace(96, 4, be32(0x7FFFFFFF)); // data length field
        QTest::newRow("data length beyond the file") << lying << false;
        QByteArray lyingMeta = good;
        lyingMeta.replace(68, 4, be32(0x7FFFFFFF));
        // A string record whose size ("GEO#" read as a number) runs past the
        // end; the data section is still found by its offset.
        lyingMeta.replace(72, 4, be32(0x00040100));
        QTest::newRow("record size beyond the file") << lyingMeta << true;
        QTest::newRow("truncated header") << good.left(30) << false;
        QTest::newRow("truncated data") << good.left(good.size() - 1) << false;
    }

    void badOffsetsAndLengths()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, pixelsRead);
        RecordingSink sink;
        const OrvaImage image = OrvaImage::fromByteArray(content);
        QCOMPARE(image.hasData(), pixelsRead);
        // Something must be logged in every row, even in the one where the pixels are still read.
        QVERIFY(!sink.messages().isEmpty());
        exercise(content, m_dir.filePath("offsets.orva"));
    }

    void negativeRecordSizeIsAnError()
    {
        // Record 90 has the generic type 0, which carries its own size, here -4. The exposure time
        // of 9 behind it is well formed, so the value -1 checked below shows that reading stopped
        // at the broken record.
        const QByteArray records =
            be32((90 << 16) | 0x0000) + be32(quint32(-4)) + be32(0x00140004) + be32(9) + endRecord();
        const QString path = m_dir.filePath("negative.orva");
        QVERIFY(write(path, file(mono16(2, 2, 2, 8), records, QByteArray(8, '\1'))));
        QString error;
        const OrvaImage image(path, &error);
        // The broken metadata are reported; the pixels, in a section of their
        // own, still read.
        QCOMPARE(error, path + ": unexpected error (2) occured while reading orva image");
        QVERIFY(image.isValid());
        QCOMPARE(image.metaData().exposureTime, -1);
        OrvaMetaData m;
        PoseEvent p;
        QVERIFY(!OrvaImage::readMetaDataAndPose(path, m, p));
    }

    // A 500 KB stream that inflates to 512 MB of zeros.
    void zlibBomb_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("error");
        const QByteArray payload = bomb();
        QVERIFY(payload.size() > 500000 && payload.size() < 600000);

        // 16384 · 16384 · 2 is exactly 512 MB, so header, prefix and stream all agree. Refusal
        // must come from the frame itself: its 268 million pixels lie above the 14000 x 14000 that
        // requiredBytes() already turns down.
        Header honest = mono16(16384, 16384, 16384, 512 << 20);
        honest.compressed = 1;
        QTest::newRow("declared honestly") << file(honest, endRecord(), payload) << "has invalid image data.";

        // Small frame, the stream's own size prefix left at 512 MB.
        Header small = mono16(2, 2, 2, 8);
        small.compressed = 1;
        QTest::newRow("size prefix disagrees")
            << file(small, endRecord(), payload) << "has corrupted image data. (size mismatch)";

        // Prefix and header agree on a 24 MB frame: inflation stops there.
        Header frame = mono16(4000, 3000, 4000, 24000000);
        frame.compressed = 1;
        QByteArray prefixed = payload;
        // The first four bytes of the payload hold the unpacked size, high byte first. 4000 · 3000
        // · 2 = 24,000,000 now matches the header, so only the inflated stream itself can reveal
        // the mismatch.
        prefixed.replace(0, 4, be32(24000000));
        QTest::newRow("stream longer than declared")
            << file(frame, endRecord(), prefixed) << "has corrupted image data. (size mismatch)";
    }

    void zlibBomb()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, error);
        const QString path = m_dir.filePath("bomb.orva");
        QVERIFY(write(path, content));
        QString text;
        const OrvaImage image(path, &text);
        QVERIFY(!image.hasData());
        QVERIFY2(text.startsWith(path + " " + error), qPrintable(text));
    }

    void truncatedAndDamagedCompressedData()
    {
        QByteArray data(4000, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = char(i * 7);
        const OrvaImage image(OrvaPixelBuffer(data, 40, 50, 40, 0x01100007), OrvaMetaData(), PoseEvent());
        const QByteArray good = image.toByteArray(true, false, -1);
        QCOMPARE(OrvaImage::fromByteArray(good).data(), data);
        for (int cut : {1, 2, 10}) {
            QByteArray truncated = good.left(good.size() - cut);
            // Bytes 96 to 99 hold the data length and the payload starts at 100. Rewriting the
            // length to fit the shorter file gets the input past the length check, so the cut has
            // to be noticed while inflating.
            truncated.replace(96, 4, be32(quint32(truncated.size() - 100)));
            QVERIFY(!OrvaImage::fromByteArray(truncated).hasData());
        }
        QByteArray damaged = good;
        // Byte 110 lies ten bytes into the payload, behind the four-byte size prefix and the
        // two-byte zlib header, so the compressed data proper is hit.
        damaged[110] = char(damaged[110] ^ 0x55);
        const OrvaImage read = OrvaImage::fromByteArray(damaged);
        // Both outcomes are allowed, refusal or data of full length; a partly filled buffer is
        // not.
        QVERIFY(!read.hasData() || read.data().size() == data.size());
    }

    // Every input the fuzzer ever found troublesome is kept here.
    void regressionFixtures()
    {
        const QString folder = QFINDTESTDATA("fixtures/orva");
        // Without this check and the one on the file list, a missing or empty folder would let the
        // test pass without reading anything. A new fixture is picked up just by being placed in
        // the folder.
        QVERIFY(!folder.isEmpty());
        const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
        QVERIFY(!files.isEmpty());
        for (const QFileInfo &info : files) {
            QFile f(info.filePath());
            QVERIFY(f.open(QIODevice::ReadOnly));
            exercise(f.readAll(), m_dir.filePath("fixture.orva"));
        }
    }
};

KALVOR_TEST_GUILESS_MAIN(TestOrvaMalformed)
#include "tst_orvamalformed.moc"
