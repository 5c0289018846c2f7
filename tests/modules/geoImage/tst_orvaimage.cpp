/*
 * Builds small raw frames in memory, turns them into the orva file layout and back, and compares
 * bytes, offsets, metadata, pose, preview and pixels. The layout is a 64-byte big-endian header
 * followed by metadata, pose, preview and data sections, each made of a four-byte tag, a four-byte
 * length and its payload. Expected files come from the helpers in OrvaFixtures, and bayer16()
 * supplies a frame to many tests. Tests on disk share one temporary folder, and several failure
 * tests compare log texts captured by a RecordingSink.
 */
#include "modules/geoImage/orva/OrvaImage.h"
#include "support/TestMain.h"

#include "OrvaFixtures.h"
#include "support/RecordingSink.h"

#include <QBuffer>
#include <QDataStream>
#include <QDir>
#include <QTemporaryDir>

using namespace OrvaFixtures;

// One object runs all the test slots, so files in m_dir outlast a single test. A test that needs a
// file to be absent has to use a name no other test writes.
class TestOrvaImage : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // 4 x 2 Bayer G R / B G, 16-bit, samples 1000·(row + 1) + column.
    static OrvaImage bayer16()
    {
        // Samples are stored low byte first: row 1, column 3 gives 2003 = 0x07D3, appended as D3
        // 07. The frame is 8 samples, or 16 bytes, the size that the layout tests count on.
        QByteArray data;
        for (int r = 0; r < 2; ++r) {
            for (int c = 0; c < 4; ++c) {
                const quint16 v = quint16(1000 * (r + 1) + c);
                data.append(char(v & 0xFF)).append(char(v >> 8));
            }
        }
        OrvaMetaData m;
        m.cameraId = "CAM-7";
        m.exposureTime = 1500;
        return OrvaImage(OrvaPixelBuffer(data, 4, 2, 4, 0x0110002E), m, PoseEvent());
    }

    // Header fields and section lengths are big-endian, unlike the samples. The offset counts
    // bytes from the start of the file, and four bytes must be there, as nothing checks the
    // bounds.
    static qint32 fieldAt(const QByteArray &file, int offset)
    {
        return qFromBigEndian<qint32>(file.constData() + offset);
    }

    static QList<QString> textsAt(const RecordingSink &sink, Log::LogLevel level)
    {
        QList<QString> out;
        for (const auto &[l, text] : sink.messages()) {
            if (l == level)
                out.append(text.trimmed());
        }
        return out;
    }

private Q_SLOTS:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // End record only (M = 4), no pose, no preview, 8 bytes of data.
    void smallestFrameLayout()
    {
        const QByteArray data = bytes({0x34, 0x12, 0x78, 0x56, 0xBC, 0x9A, 0xF0, 0xDE});
        const Header h = mono16(2, 2, 2, 8);
        const QByteArray expected = file(h, endRecord(), data);
        // 64 bytes of header, 8 + 4 of metadata, 8 each for the empty pose and preview sections,
        // then 8 + 8 of data: 64 + 12 + 16 + 16 = 108. The data section therefore starts at 92 and
        // its length field is at 96.
        QCOMPARE(expected.size(), 108);
        QCOMPARE(fieldAt(expected, 36), 92);
        QCOMPARE(fieldAt(expected, 96), 8);

        const OrvaImage image(OrvaPixelBuffer(data, 2, 2, 2, 0x01100007), OrvaMetaData(), PoseEvent());
        QCOMPARE(image.toByteArray(false, false, -1), expected);

        const OrvaImage read = OrvaImage::fromByteArray(expected);
        QVERIFY(read.isValid());
        QCOMPARE(read.pixelBuffer(), image.pixelBuffer());
        QCOMPARE(qFromLittleEndian<quint16>(read.data16unpacked().constData() + 6), quint16(0xDEF0));
    }

    void withoutPoseAndPreviewTheSectionsStayAsNull()
    {
        const QByteArray file = bayer16().toByteArray(false, false, -1);
        const qint32 m = fieldAt(file, 68);
        QCOMPARE(fieldAt(file, 20), 0); // pose offset
        QCOMPARE(fieldAt(file, 28), 0); // preview offset
        QCOMPARE(fieldAt(file, 36), 88 + m);
        // 0xFFFFFFFF is the length QDataStream writes for a null QByteArray. An offset of 0 in the
        // header marks a section as absent, though its tag and length still take up 8 bytes.
        QCOMPARE(file.mid(72 + m, 8), tag("GEO#") + be32(0xFFFFFFFF));
        QCOMPARE(file.mid(80 + m, 8), tag("OPV#") + be32(0xFFFFFFFF));
    }

    void poseAndPreview()
    {
        const OrvaImage image(bayer16().pixelBuffer(), bayer16().metaData(), somePose());
        const QString name = path("posed.orva");
        QVERIFY(image.save(m_dir.path(), "posed.orva", false, true, -1) > 0);
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray file = f.readAll();
        const qint32 m = fieldAt(file, 68);
        QCOMPARE(fieldAt(file, 20), 72 + m);
        QCOMPARE(fieldAt(file, 76 + m), 88); // the pose's stream form
        // The pose section fills 8 + 88 bytes from 72 + M, which puts the preview at 80 + M + 88.
        // The preview's length v lies four bytes further on, after the tag.
        QCOMPARE(fieldAt(file, 28), 80 + m + 88);
        const qint32 v = fieldAt(file, 80 + m + 88 + 4);
        QCOMPARE(fieldAt(file, 36), 88 + m + 88 + v);
        QCOMPARE(qint64(file.size()), qint64(96 + m + 88 + v + 16));

        QString error;
        const OrvaImage read(name, &error);
        QVERIFY(error.isEmpty());
        QCOMPARE(read.poseEvent(), somePose());
        QCOMPARE(read.metaData(), image.metaData());
        QCOMPARE(read.pixelBuffer(), image.pixelBuffer());

        // The preview is the 2 x 1 quarter-size thumbnail as JPEG.
        const QByteArray jpeg = OrvaImage::readSection(name, uint(fieldAt(file, 28)));
        QVERIFY(jpeg.startsWith("\xFF\xD8"));
        QCOMPARE(OrvaImage::readPreview(name).size(), QSize(2, 1));
        // The flags start as the opposite of what is expected, so the test fails if
        // inspectByteArray() leaves one of them unset.
        bool compressed = true, hasPreview = false, validPose = false;
        QVERIFY(OrvaImage::inspectByteArray(file, &compressed, &hasPreview, &validPose));
        QVERIFY(!compressed && hasPreview && validPose);
    }

    void compressedRoundTrip()
    {
        const OrvaImage image = bayer16();
        const QByteArray file = image.toByteArray(true, false, 9);
        // Offset 40 keeps the size before compression, 8 samples of 2 bytes, while the data
        // section's own length counts the compressed payload.
        QCOMPARE(fieldAt(file, 40), 16); // uncompressed size
        QCOMPARE(fieldAt(file, 60), 1);
        const qint32 dataOffset = fieldAt(file, 36);
        const QByteArray payload = file.mid(dataOffset + 8);
        QCOMPARE(fieldAt(file, dataOffset + 4), qint32(payload.size()));
        // The payload has the form that qCompress() makes, with a four-byte length in front of the
        // zlib stream, so qUncompress() can take it as it is.
        QCOMPARE(qUncompress(payload), image.data());
        QCOMPARE(OrvaImage::fromByteArray(file).pixelBuffer(), image.pixelBuffer());
        bool compressed = false, validPose = true;
        QVERIFY(OrvaImage::inspectByteArray(file, &compressed, nullptr, &validPose));
        QVERIFY(compressed);
        QVERIFY(!validPose);
    }

    void sectionNumbersAreNotRead()
    {
        // The integers at 16, 24 and 32 stand right before the pose, preview and data offsets.
        // Changing a byte in each of them, and in the one at 8, must not disturb the read.
        QByteArray file = bayer16().toByteArray(false, false, -1);
        for (int offset : {8, 16, 24, 32})
            file[offset + 1] = char(0x5A);
        QCOMPARE(OrvaImage::fromByteArray(file).pixelBuffer(), bayer16().pixelBuffer());
    }

    void readErrors_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QStringList>("warnings");

        const Header h = mono16(2, 2, 2, 8);
        const QByteArray good = file(h, endRecord(), QByteArray(8, '\1'));

        QTest::newRow("wrong magic") << QByteArray("PNG-not-a-raw-file-at-all-xxxxxxxxxxxxxxx")
                                     << " is not a orva image file (missing 'OIC#' header)" << QStringList();
        Header v2 = h;
        v2.version = 2;
        QTest::newRow("version 2") << file(v2, endRecord(), QByteArray(8, '\1'))
                                   << ": Orva image format mismatch (file: 2, program: 1)" << QStringList();
        // The section is consistent in itself, with length 7 and 7 bytes, so the stream reads
        // without error and only the comparison with the header's 8 fails.
        QTest::newRow("one byte short") << file(h, endRecord(), QByteArray(7, '\1'))
                                        << " has corrupted image data. (size mismatch)" << QStringList();
        // Here the length still says 8 but 5 bytes are left. The stream fails, which adds the
        // warning, and the size check reports its error as well.
        QTest::newRow("truncated") << good.left(good.size() - 3) << " has corrupted image data. (size mismatch)"
                                   << QStringList{"unexpected error (2) occured while reading orva image"};
        QTest::newRow("empty file") << QByteArray() << " is not a orva image file (missing 'OIC#' header)"
                                    << QStringList();
    }

    void readErrors()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, suffix);
        QFETCH(QStringList, warnings);
        const QString name = path("error.orva");
        QVERIFY(write(name, content));
        RecordingSink sink;
        QString error;
        const OrvaImage image(name, &error);
        QCOMPARE(error, name + suffix);
        QVERIFY(!image.hasData());
        QVERIFY(!image.isValid());
        QCOMPARE(textsAt(sink, Log::Error).size(), 1);
        // The log puts a space after the file name even for the version mismatch, where the
        // returned error has a colon, so the two texts are not interchangeable.
        QVERIFY(textsAt(sink, Log::Error).first().startsWith(name + " "));
        QStringList gotWarnings;
        for (const QString &w : textsAt(sink, Log::Warning))
            gotWarnings.append(w.mid(name.size() + 1));
        QCOMPARE(gotWarnings, warnings);
    }

    void fromByteArrayNamesItData()
    {
        RecordingSink sink;
        QVERIFY(!OrvaImage::fromByteArray("nonsense-nonsense").hasData());
        QCOMPARE(textsAt(sink, Log::Error), QList<QString>{"Data is not a orva image file (missing 'OIC#' header)"});
    }

    void missingFile()
    {
        QString error;
        const OrvaImage image(path("missing.orva"), &error);
        QVERIFY(!error.isEmpty());
        QVERIFY(!image.hasData());
    }

    void failedReadKeepsMetadataButNoPixels()
    {
        OrvaImage image = bayer16();
        QByteArray file = image.toByteArray(false, false, -1);
        // Without its last byte the data section promises 16 bytes and holds 15, so the read fails
        // at the pixels. The metadata section comes earlier in the file and must survive that.
        file.chop(1);
        const OrvaImage read = OrvaImage::fromByteArray(file);
        QVERIFY(!read.hasData());
        QCOMPARE(read.metaData().cameraId, QByteArray("CAM-7"));
    }

    void zeroSizedDataReadsWithTheStreamError()
    {
        Header h; // raw data size 0: nothing to mismatch
        // With an empty data section the file ends at 92 + 8 = 100. Cutting at 98 leaves two of
        // the four length bytes, so reading the length runs past the end.
        const QByteArray content = file(h, endRecord(), QByteArray()).left(98);
        QByteArray device = content;
        QBuffer buffer(&device);
        OrvaImage image;
        QString error;
        // The read still counts as successful: no data is what a header size of 0 calls for, so
        // nothing mismatches. The stream error is passed on only in the text, and a caller has to
        // look at that too.
        QVERIFY(OrvaImage::readOrvaImage(&buffer, &image, &error));
        QCOMPARE(error, QString("Data: unexpected error (2) occured while reading orva image"));
        QVERIFY(!image.isValid());
        QVERIFY(!OrvaImage::readOrvaImage(&buffer, nullptr, &error));
    }

    void defaultFileName_data()
    {
        QTest::addColumn<int>("int18");
        QTest::addColumn<int>("timeOfDay");
        QTest::addColumn<QByteArray>("string31");
        QTest::addColumn<QString>("expected");
        // 37815123 ms after midnight is 37815 s and 123 ms, or 10:30:15.123. The 42 is padded to
        // five digits, and string31 follows the exposure time directly, so the last underscore is
        // its own.
        QTest::newRow("example") << 42 << 37815123 << QByteArray("_L") << "00042_103015123_1500_L";
        // One millisecond before midnight wraps to the end of the day, 23:59:59.999, so no minus
        // sign gets into the name.
        QTest::newRow("time wraps") << 42 << -1 << QByteArray("_L") << "00042_235959999_1500_L";
        // Slash, backslash and line break each become an underscore, while dots and letters stay
        // as they are.
        QTest::newRow("separators") << 1 << 0 << QByteArray("/../x\\y\n") << "00001_000000000_1500_.._x_y_";
    }

    void defaultFileName()
    {
        QFETCH(int, int18);
        QFETCH(int, timeOfDay);
        QFETCH(QByteArray, string31);
        QFETCH(QString, expected);
        OrvaMetaData m;
        m.int18 = int18;
        m.timeOfDay = timeOfDay;
        m.exposureTime = 1500;
        m.string31 = string31;
        const OrvaImage image(bayer16().pixelBuffer(), m, PoseEvent());
        QCOMPARE(image.defaultFileName(), expected);
    }

    // A name taken from the file's own metadata cannot leave the folder.
    void saveUnderDefaultNameStaysInTheFolder()
    {
        QDir(m_dir.path()).mkpath("target");
        OrvaMetaData m;
        m.int18 = 3;
        m.timeOfDay = 0;
        m.exposureTime = 10;
        // Left unchanged, this text would give the path
        // target/00003_000000000_10/../../escaped.orva, which resolves to a place outside target.
        m.string31 = "/../../escaped";
        const OrvaImage image(bayer16().pixelBuffer(), m, PoseEvent());
        const QString target = path("target");
        const qint64 written = image.save(target, false, false, -1);
        QVERIFY(written > 0);
        const QStringList files = QDir(target).entryList(QDir::Files);
        QCOMPARE(files, QStringList{"00003_000000000_10_.._.._escaped.orva"});
        QCOMPARE(QFileInfo(QDir(target).filePath(files.first())).size(), written);
        QVERIFY(!QFileInfo::exists(path("escaped")));
    }

    void saveFailures()
    {
        RecordingSink sink;
        const QString missing = path("no/such/dir");
        QCOMPARE(bayer16().save(missing, "a.orva", false, false, -1), qint64(0));
        QCOMPARE(
            textsAt(sink, Log::Error),
            QList<QString>{QString("cannot open file '%1' for writing").arg(missing + QDir::separator() + "a.orva")});
        // /dev/full is a Linux device that opens normally and rejects writes with a no-space
        // error. Where it does not exist, this part is passed over.
        if (QFileInfo::exists("/dev/full")) {
            // Opening works, the data never reach the disk.
            QCOMPARE(bayer16().save("/dev", "full", false, false, -1), qint64(0));
            QVERIFY(textsAt(sink, Log::Error).last().startsWith("Error writing image file '/dev/full'"));
            OrvaRawData raw;
            // So few bytes can sit in QFile's buffer without complaint. The failure may show up
            // only when they are flushed, and the result must still be false.
            raw.data = QByteArray(64, 'x');
            QVERIFY(!OrvaImage::writeOrvaFile("/dev/full", OrvaMetaData(), PoseEvent(), QByteArray(), raw));
        }
    }

    void writeFromParts()
    {
        const QString name = path("parts.orva");
        OrvaMetaData m;
        m.cameraId = "P";
        OrvaRawData raw;
        // rawDataSize is the size after unpacking, 4 x 2 samples of 2 bytes, and not the length of
        // raw.data, which holds the qCompress() result.
        raw.rawDataSize = 16;
        raw.width = 4;
        raw.height = 2;
        raw.stride = 4;
        raw.pixelFormat = 0x0110002E;
        raw.compressed = 1;
        raw.data = qCompress(bayer16().data());
        qint64 written = 0;
        QVERIFY(OrvaImage::writeOrvaFile(name, m, somePose(), QByteArray("\xFF\xD8jpeg"), raw, &written));
        QCOMPARE(written, QFileInfo(name).size());

        OrvaMetaData readMeta;
        PoseEvent readPose;
        QByteArray preview;
        OrvaRawData readRaw;
        QVERIFY(OrvaImage::readRawParts(name, readMeta, readPose, preview, readRaw));
        QCOMPARE(readMeta.cameraId, QByteArray("P"));
        QCOMPARE(readPose, somePose());
        QCOMPARE(preview, QByteArray("\xFF\xD8jpeg"));
        // readRawParts() hands back the payload still compressed, while the OrvaImage constructor
        // unpacks it.
        QCOMPARE(readRaw.data, raw.data);
        QCOMPARE(readRaw.compressed, 1);
        QCOMPARE(OrvaImage(name, nullptr).data(), bayer16().data());

        // A null data array is stored as 0xFFFFFFFF and reads back empty.
        OrvaRawData none;
        QVERIFY(OrvaImage::writeOrvaFile(name, OrvaMetaData(), PoseEvent(), QByteArray(), none));
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll().endsWith(tag("OID#") + be32(0xFFFFFFFF)));
    }

    void partialReaders()
    {
        const OrvaImage image(bayer16().pixelBuffer(), bayer16().metaData(), somePose());
        const QString name = path("partial.orva");
        QVERIFY(image.save(m_dir.path(), "partial.orva", false, true, -1) > 0);

        QCOMPARE(OrvaImage::readMetaData(name), image.metaData());
        QCOMPARE(OrvaImage::readPoseEvent(name), somePose());
        OrvaMetaData m;
        PoseEvent p;
        QVERIFY(OrvaImage::readMetaDataAndPose(name, m, p));
        QCOMPARE(m.cameraId, QByteArray("CAM-7"));
        QCOMPARE(p, somePose());

        QSize size;
        QImage preview;
        QVERIFY(OrvaImage::readInfoWithPreview(name, size, m, p, preview));
        QCOMPARE(size, QSize(4, 2));
        QCOMPARE(preview.size(), QSize(2, 1));
        QByteArray previewBytes;
        int previewOffset = 0;
        QVERIFY(OrvaImage::readInfoWithPreviewData(name, size, m, p, previewBytes, previewOffset));
        // The offset points at the section's tag, the same position that readSection() expects, so
        // a caller can fetch the offset first and the bytes later.
        QCOMPARE(OrvaImage::readSection(name, uint(previewOffset)), previewBytes);
        int infoOffset = -1;
        QVERIFY(OrvaImage::readInfo(name, size, m, p, infoOffset));
        QCOMPARE(infoOffset, previewOffset);

        int offsets[4] = {};
        QFile f(name);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QDataStream stream(&f);
        QVERIFY(OrvaImage::readOrvaHeader(name, stream, &offsets[0], &offsets[1], &offsets[2], &offsets[3]));
        QCOMPARE(offsets[0], 64);
        QCOMPARE(offsets[2], previewOffset);
    }

    void partialReadersOnABadHeader()
    {
        const QString name = path("bad.orva");
        QVERIFY(write(name, QByteArray(64, 'z')));
        RecordingSink sink;
        // Readers that return their result directly show failure by a default value: metadata
        // equal to OrvaMetaData(), an invalid pose or a null image.
        QCOMPARE(OrvaImage::readMetaData(name), OrvaMetaData());
        QVERIFY(!OrvaImage::readPoseEvent(name).isValid());
        QVERIFY(OrvaImage::readPreview(name).isNull());
        QCOMPARE(textsAt(sink, Log::Error).first(),
                 QString("File %1 is not a orva image file (missing 'OIC#' header)").arg(name));
        QVERIFY(OrvaImage::readMetaData(path("absent.orva")) == OrvaMetaData());
    }

    // Offsets past the end of the file: each reader reports its own number.
    void numberedStreamErrors_data()
    {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<QList<int>>("numbers");
        QTest::newRow("readMetaData") << "readMetaData" << QList<int>{4};
        QTest::newRow("readPoseEvent") << "readPoseEvent" << QList<int>{5};
        QTest::newRow("readMetaDataAndPose") << "readMetaDataAndPose" << QList<int>{6};
        // Two numbers mean two warnings from one call, in this order: the reader goes on after the
        // first failed section.
        QTest::newRow("readInfoWithPreview") << "readInfoWithPreview" << QList<int>{7, 8};
        QTest::newRow("readInfoWithPreviewData") << "readInfoWithPreviewData" << QList<int>{9, 10};
        QTest::newRow("readInfo") << "readInfo" << QList<int>{10};
        QTest::newRow("readSection") << "readSection" << QList<int>{11};
        QTest::newRow("readPreview") << "readPreview" << QList<int>{12};
        QTest::newRow("readRawParts") << "readRawParts" << QList<int>{13, 14};
    }

    void numberedStreamErrors()
    {
        QFETCH(QString, reader);
        QFETCH(QList<int>, numbers);
        Header h;
        // The header itself is valid, but 5000 lies far beyond a file of about 100 bytes, so the
        // failures come from reading the sections.
        h.metaDataOffset = 5000;
        h.poseOffset = 5000;
        h.previewOffset = 5000;
        h.dataOffset = 5000;
        const QString name = path("offsets.orva");
        QVERIFY(write(name, file(h, endRecord(), QByteArray())));
        RecordingSink sink;
        OrvaMetaData m;
        PoseEvent p;
        QSize size;
        QImage preview;
        QByteArray previewBytes;
        int offset = 0;
        OrvaRawData raw;
        // This stays false for the readers that return their result instead of a bool. For those,
        // the warnings compared at the end are the whole check.
        bool ok = false;
        if (reader == "readMetaData")
            OrvaImage::readMetaData(name);
        else if (reader == "readPoseEvent")
            OrvaImage::readPoseEvent(name);
        else if (reader == "readMetaDataAndPose")
            ok = OrvaImage::readMetaDataAndPose(name, m, p);
        else if (reader == "readInfoWithPreview")
            ok = OrvaImage::readInfoWithPreview(name, size, m, p, preview);
        else if (reader == "readInfoWithPreviewData")
            ok = OrvaImage::readInfoWithPreviewData(name, size, m, p, previewBytes, offset);
        else if (reader == "readInfo")
            ok = OrvaImage::readInfo(name, size, m, p, offset);
        else if (reader == "readSection")
            OrvaImage::readSection(name, 5000);
        else if (reader == "readPreview")
            OrvaImage::readPreview(name);
        else if (reader == "readRawParts")
            ok = OrvaImage::readRawParts(name, m, p, previewBytes, raw);
        QVERIFY(!ok);
        QList<QString> expected;
        for (int n : numbers)
            expected.append(QString("Unexpected error (%1) occured while reading orva image file %2").arg(n).arg(name));
        QCOMPARE(textsAt(sink, Log::Warning), expected);
    }

    void headerErrorThree()
    {
        // The tag, the version and one more integer are there, 12 bytes in all, and the stream
        // ends where the first offset should follow. 0x4F494323 is OIC# in ASCII.
        QByteArray content = be32(0x4F494323) + be32(1) + be32(0x01000000);
        QDataStream stream(content);
        RecordingSink sink;
        QVERIFY(!OrvaImage::readOrvaHeader("short", stream, nullptr, nullptr, nullptr, nullptr));
        QCOMPARE(textsAt(sink, Log::Warning),
                 QList<QString>{"Unexpected error (3) occured while reading orva image file short"});
    }

    void inspectErrors()
    {
        RecordingSink sink;
        QVERIFY(!OrvaImage::inspectByteArray("xxxxxxxx", nullptr, nullptr, nullptr));
        Header v3;
        v3.version = 3;
        QVERIFY(!OrvaImage::inspectByteArray(file(v3, endRecord(), QByteArray()), nullptr, nullptr, nullptr));
        // Tag and version are right and then the bytes end, so this call gets past both checks and
        // adds a warning but no error.
        QVERIFY(!OrvaImage::inspectByteArray(be32(0x4F494323) + be32(1), nullptr, nullptr, nullptr));
        QCOMPARE(textsAt(sink, Log::Error),
                 (QList<QString>{"is not a orva image file (missing 'OIC#' header)",
                                 "Orva image format mismatch (file: 3, program: 1)"}));
        QCOMPARE(textsAt(sink, Log::Warning), QList<QString>{"unexpected error (1) occured while reading orva image"});
    }

    void valueSemanticsAndMetaType()
    {
        const OrvaImage image(bayer16().pixelBuffer(), bayer16().metaData(), somePose());
        const OrvaImage deep = image.deepCopy();
        // Different addresses show that the deep copy has samples of its own; a shared buffer
        // would give the same one.
        QVERIFY(deep.data().constData() != image.data().constData());
        QCOMPARE(deep.pixelBuffer(), image.pixelBuffer());

        // The lookup by name must come before qMetaTypeId(), which would register the type itself.
        // In this order it proves that the name was known beforehand.
        const int id = QMetaType::fromName("OrvaImage").id();
        QCOMPARE(id, qMetaTypeId<OrvaImage>());
        const QVariant variant = QVariant::fromValue(image);
        QCOMPARE(variant.value<OrvaImage>().pixelBuffer(), image.pixelBuffer());

        // One frame has a pose and the other has none, so both cases go through the stream
        // operators.
        for (const OrvaImage &source : {image, bayer16()}) {
            QByteArray bytes;
            {
                QDataStream out(&bytes, QIODevice::WriteOnly);
                out << source;
            }
            OrvaImage read;
            QDataStream in(bytes);
            in >> read;
            QCOMPARE(in.status(), QDataStream::Ok);
            QCOMPARE(read.metaData(), source.metaData());
            QCOMPARE(read.poseEvent().isValid(), source.poseEvent().isValid());
            QCOMPARE(read.pixelBuffer(), source.pixelBuffer());
        }
        QCOMPARE(OrvaImage::fileSuffix(), QString("orva"));
        QCOMPARE(OrvaImage::nameFilters(), QStringList{"*.orva"});
    }
};

KALVOR_TEST_GUILESS_MAIN(TestOrvaImage)
#include "tst_orvaimage.moc"
