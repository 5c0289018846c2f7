/*
 * Checks how QuorImage loads picture files: sample values, format, bit depth, identity and error
 * texts. Each test writes its own fixture into one temporary folder, loads it through load() or
 * the constructor, and compares the result with the values it wrote. The failure tests cover
 * missing, damaged, unreadable and oversized files, and expect a null image whose error string
 * equals the text handed back to the caller. Some tests change file permissions or a process-wide
 * Qt limit, and must restore them before they end.
 */
#include "modules/geoImage/QuorImage.h"
#include "support/DeniedRead.h"
#include "support/TestMain.h"

#include <gdal_priv.h>
#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <memory>

// Fixtures are written here with Qt, OpenCV and GDAL; expected samples follow from
// the written values (8-bit sources times 256, 16-bit unchanged).
class TestQuorImageLoader : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path(const QString &name) const { return m_dir.filePath(name); }

    // OpenCV writes B, G, R (A) order; the file then holds r, g, b (a).
    QString writeCv16(const QString &name, int channels)
    {
        cv::Mat mat(2, 3, CV_16UC(channels));
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < 3; ++x) {
                quint16 *p = mat.ptr<quint16>(y) + x * channels;
                // The values are not multiples of 256, so a detour through 8 bits would show: 1007
                // would come back as 768. Red, green and blue lie in separate ranges, which
                // exposes swapped channels.
                const int r = 1000 * x + 7, g = 30000 + y, b = 65535 - x;
                if (channels == 1) {
                    p[0] = quint16(r + 100 * y);
                } else {
                    p[0] = quint16(b);
                    p[1] = quint16(g);
                    p[2] = quint16(r);
                    // The middle column is fully transparent. Its colours must survive loading,
                    // which they would not if alpha were multiplied in.
                    if (channels == 4)
                        p[3] = quint16(x == 1 ? 0 : 40000);
                }
            }
        }
        const QString file = path(name);
        // An empty name tells the caller that nothing was written; the caller checks it before
        // loading.
        if (!cv::imwrite(file.toStdString(), mat))
            return QString();
        return file;
    }

private Q_SLOTS:
    // Runs once before the other tests. If it fails, Qt Test skips them, since no fixture could be
    // written.
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    // The suffix in the name picks the format that QImage writes, so the file names are part of
    // the test.
    void eightBitColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("qtFormat");
        QTest::newRow("rgb png") << "rgb8.png" << int(QImage::Format_RGB32);
        QTest::newRow("rgba png") << "rgba8.png" << int(QImage::Format_ARGB32);
        QTest::newRow("upper-case suffix") << "RGB8.PNG" << int(QImage::Format_RGB32);
        QTest::newRow("bmp") << "rgb8.bmp" << int(QImage::Format_RGB32);
    }

    void eightBitColour()
    {
        QFETCH(QString, name);
        QFETCH(int, qtFormat);
        QImage picture(3, 2, QImage::Format(qtFormat));
        picture.setPixel(0, 0, qRgba(1, 2, 3, 255));
        picture.setPixel(1, 0, qRgba(255, 128, 0, 255));
        picture.setPixel(2, 0, qRgba(10, 20, 30, 255));
        picture.setPixel(0, 1, qRgba(40, 50, 60, 255));
        picture.setPixel(1, 1, qRgba(70, 80, 90, 255));
        // Only the format with alpha gets a half-transparent pixel; the expected samples are the
        // same for both formats.
        picture.setPixel(2, 1, qRgba(100, 110, 120, qtFormat == QImage::Format_ARGB32 ? 128 : 255));
        QVERIFY(picture.save(path(name)));

        // A successful load must leave the caller's string alone, so it starts with a text that
        // would show any write, even of an empty string.
        QString error = QStringLiteral("untouched");
        const QuorImage image = QuorImage::load(path(name), &error);
        QCOMPARE(error, QStringLiteral("untouched"));
        QVERIFY(image.errorString().isEmpty());
        QCOMPARE(image.format(), int(QuorImage::RGB));
        QCOMPARE(image.size(), QSize(3, 2));
        QVERIFY(image.image().isContinuous());
        QCOMPARE(image.pixelValues(0, 0), (QList<quint16>{256, 512, 768}));
        // 255 becomes 255 * 256 = 65280, not 65535: white in an 8-bit file stays below the top of
        // the 16-bit range.
        QCOMPARE(image.pixelValues(1, 0), (QList<quint16>{65280, 32768, 0}));
        // 100 * 256 = 25600 also holds for the row with alpha 128, so alpha is dropped and does
        // not darken the colour.
        QCOMPARE(image.pixelValues(2, 1), (QList<quint16>{25600, 28160, 30720}));
        QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), 8);
    }

    void greyAndPalette_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("qtFormat");
        QTest::addColumn<int>("bitDepth");
        QTest::addColumn<int>("sample");
        QTest::addColumn<int>("expected");
        QTest::newRow("grey8 png") << "grey8.png" << int(QImage::Format_Grayscale8) << 8 << 200 << 51200;
        // 54321 is not a multiple of 256, so a reader that narrowed it to 8 bits could not give it
        // back.
        QTest::newRow("grey16 png") << "grey16.png" << int(QImage::Format_Grayscale16) << 16 << 54321 << 54321;
        // The palette index is the sample; the colours are not applied.
        QTest::newRow("palette png") << "palette.png" << int(QImage::Format_Indexed8) << 8 << 2 << 512;
        // A constant grey survives JPEG compression exactly.
        QTest::newRow("grey jpeg") << "grey.jpg" << int(QImage::Format_Grayscale8) << 8 << 96 << 24576;
    }

    void greyAndPalette()
    {
        QFETCH(QString, name);
        QFETCH(int, qtFormat);
        QFETCH(int, bitDepth);
        QFETCH(int, sample);
        QFETCH(int, expected);
        QImage picture(16, 16, QImage::Format(qtFormat));
        if (qtFormat == QImage::Format_Indexed8) {
            picture.setColorTable({qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)});
            // For an indexed image the fill value is the index itself. Index 2 is blue in the
            // table, yet the expected sample is 2 * 256 = 512.
            picture.fill(uint(sample));
        } else if (qtFormat == QImage::Format_Grayscale16) {
            // Written through the row pointers, because a colour made by qRgb has only 8 bits per
            // channel and could not hold 54321.
            for (int y = 0; y < 16; ++y)
                std::fill_n(reinterpret_cast<quint16 *>(picture.scanLine(y)), 16, quint16(sample));
        } else {
            // For an 8-bit image fill() uses the lowest 8 bits of the value, which here are the
            // blue part and equal the sample.
            picture.fill(qRgb(sample, sample, sample));
        }
        // Quality 100 matters for the JPEG row, where the constant grey has to come back exact.
        QVERIFY(picture.save(path(name), nullptr, 100));

        const QuorImage image = QuorImage::load(path(name), nullptr);
        QVERIFY2(!image.isNull(), qPrintable(image.errorString()));
        QCOMPARE(image.format(), int(QuorImage::Grey));
        // The corner opposite (0, 0) is checked as well, because a wrong row stride would show
        // there first.
        QCOMPARE(image.pixelValues(15, 15), QList<quint16>{quint16(expected)});
        QCOMPARE(image.pixelValues(0, 0), QList<quint16>{quint16(expected)});
        QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), bitDepth);
    }

    // Grey PNGs of fewer than 8 bits, written by GDAL: Qt hands their
    // samples over as they are, and the image scales them by 256 like bytes.
    // Their full white is that of the bits the file declares.
    void narrowGreyPng_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<double>("fullScale");
        QTest::newRow("4 bits") << 4 << 15.0 * 256;
        QTest::newRow("2 bits") << 2 << 3.0 * 256;
        QTest::newRow("8 bits") << 8 << 255.0 * 256;
    }

    void narrowGreyPng()
    {
        QFETCH(int, bits);
        QFETCH(double, fullScale);
        // The largest sample the declared bits can hold: 3 for 2 bits, 15 for 4, 255 for 8.
        const int top = (1 << bits) - 1;
        const QString file = path(QStringLiteral("grey%1.png").arg(bits));
        {
            GDALAllRegister();
            // This creation option makes the PNG driver store fewer than 8 bits per sample. The
            // byte array must outlive the CreateCopy call, since the options list only points into
            // it.
            const QByteArray nbits = "NBITS=" + QByteArray::number(bits);
            const char *options[] = {nbits.constData(), nullptr};
            // The GDAL PNG driver can only copy an existing dataset, so the samples are first put
            // into one in memory.
            std::unique_ptr<GDALDataset> samples(
                GetGDALDriverManager()->GetDriverByName("MEM")->Create("", 4, 2, 1, GDT_Byte, nullptr));
            QVERIFY(samples);
            // Two rows of four. For 4 bits they are 0, 15, 7, 1 and 15, 0, 1, 14; the checks below
            // read (1, 0), (2, 0) and (3, 1) from them.
            GByte values[8] = {0, GByte(top), GByte(top / 2), 1, GByte(top), 0, 1, GByte(top - 1)};
            QCOMPARE(samples->GetRasterBand(1)->RasterIO(GF_Write, 0, 0, 4, 2, values, 4, 2, GDT_Byte, 0, 0), CE_None);
            // The dataset is closed when this block ends, so the file is complete before load()
            // opens it.
            std::unique_ptr<GDALDataset> png(GetGDALDriverManager()->GetDriverByName("PNG")->CreateCopy(
                file.toUtf8().constData(), samples.get(), FALSE, const_cast<char **>(options), nullptr, nullptr));
            QVERIFY(png);
        }

        // Optional third argument of load(), filled with facts about the file that the scaled
        // samples no longer show.
        QuorImage::SourceLayout layout;
        const QuorImage image = QuorImage::load(file, nullptr, &layout);
        QVERIFY2(!image.isNull(), qPrintable(image.errorString()));
        QCOMPARE(layout.sampleBits, bits);
        // For 4 bits this is 15 * 256 = 3840. Taking 65280 as white, as for full bytes, would make
        // such pictures look almost black.
        QCOMPARE(layout.fullScale(), fullScale);
        QCOMPARE(image.pixelValues(1, 0), QList<quint16>{quint16(top * 256)});
        // The division comes first and drops the fraction, as it did when the samples were
        // written: 15 / 2 * 256 = 7 * 256 = 1792.
        QCOMPARE(image.pixelValues(2, 0), QList<quint16>{quint16(top / 2 * 256)});
        QCOMPARE(image.pixelValues(3, 1), QList<quint16>{quint16((top - 1) * 256)});
    }

    void sixteenBitColourPng_data()
    {
        QTest::addColumn<int>("channels");
        QTest::newRow("rgb") << 3;
        QTest::newRow("rgba") << 4;
    }

    void sixteenBitColourPng()
    {
        QFETCH(int, channels);
        const QString file = writeCv16(QStringLiteral("colour16_%1.png").arg(channels), channels);
        QVERIFY(!file.isEmpty());
        // Qt decodes these into 64-bit pixels, which must not be dropped.
        QCOMPARE(QImage(file).format(), channels == 3 ? QImage::Format_RGBX64 : QImage::Format_RGBA64);
        const QuorImage image = QuorImage::load(file, nullptr);
        QVERIFY2(!image.isNull(), qPrintable(image.errorString()));
        // The file with four channels also loads as RGB; its alpha is dropped.
        QCOMPARE(image.format(), int(QuorImage::RGB));
        QCOMPARE(image.size(), QSize(3, 2));
        QCOMPARE(image.metaData().value(QStringLiteral("Bit depth")).toInt(), 16);
        // All pixels are compared, including the transparent column of the RGBA file, which must
        // still give 1007, 30000, 65534 in its first row.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x)
                QCOMPARE(image.pixelValues(x, y),
                         (QList<quint16>{quint16(1000 * x + 7), quint16(30000 + y), quint16(65535 - x)}));
    }

    void fileNameAndIdentifier()
    {
        QImage picture(2, 2, QImage::Format_RGB32);
        picture.fill(Qt::white);
        const QString file = path(QStringLiteral("stamped.png"));
        QVERIFY(picture.save(file));
        QFile handle(file);
        // Qt can set a file time only through an open file. It is closed again before loading, so
        // that no later write moves the stamp.
        QVERIFY(handle.open(QIODevice::ReadWrite));
        const QDateTime stamp(QDate(2024, 3, 2), QTime(14, 5, 6, 789));
        QVERIFY(handle.setFileTime(stamp, QFileDevice::FileModificationTime));
        handle.close();

        // Reached through a detour: the canonical path is stored.
        const QString detour = m_dir.path() + QStringLiteral("/./stamped.png");
        // Loads through the constructor; the last check loads the same file with load() and must
        // get the same identifier.
        const QuorImage image(detour, nullptr);
        // The expected path is resolved too, because the temporary folder may itself be reached
        // through a symbolic link.
        const QString canonical = QFileInfo(file).canonicalFilePath();
        QCOMPARE(image.fileName(), canonical);
        QCOMPARE(image.metaData().value(QStringLiteral("currentFileName")).toString(), canonical);
        // The identifier joins the canonical path and the modification time down to the
        // millisecond, so a file that is rewritten at a later time gets a different one.
        QCOMPARE(image.identifier(), canonical + QStringLiteral("::2024-03-02 14:05:06.789"));
        // An unchanged file gives the same identifier.
        QCOMPARE(QuorImage::load(file, nullptr).identifier(), image.identifier());
    }

    void failures_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("errorStart");
        // A null array means that no file is written. The empty file row below uses an empty array
        // that is not null, and the test tells the two apart.
        QTest::newRow("missing") << "missing.png" << QByteArray() << "could not read image ";
        QTest::newRow("garbage png") << "garbage.png" << QByteArray("not a picture") << "could not read image ";
        QTest::newRow("empty file") << "empty.jpg" << QByteArray("") << "could not read image ";
        // An empty start means that the message begins with the file path itself, without the
        // usual words before it.
        QTest::newRow("raw") << "frame.orva" << QByteArray("ORVA....") << "";
        QTest::newRow("dng") << "frame.dng" << QByteArray("II*\0garbage") << "could not read image ";
    }

    void failures()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(QString, errorStart);
        const QString file = path(name);
        // Tests for null and not for empty, so that the empty file row still creates its file. The
        // inner scope closes the file before it is loaded.
        if (!content.isNull()) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(content);
        }
        QString error;
        const QuorImage image = QuorImage::load(file, &error);
        QVERIFY(image.isNull());
        QVERIFY2(image.errorString().startsWith(errorStart + file), qPrintable(image.errorString()));
        QCOMPARE(error, image.errorString());
        // A failed load must leave no identity behind, or a null image could be taken for the file
        // it failed to read.
        QVERIFY(image.fileName().isEmpty());
        QVERIFY(image.identifier().isEmpty());
        QVERIFY(!image.metaData().contains(QStringLiteral("currentFileName")));
    }

    // A file that cannot be opened is refused with the system's reason, for
    // every reader, and not as one that no reader understands. A folder that
    // may be searched but not listed keeps no file from being read.
    void refusalGivesTheSystemsReason_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fileMode"); // -1: no file
        QTest::addColumn<int>("folderMode");
        QTest::addColumn<int>("error"); // 0: loads
        // Without the execute bit a folder cannot be searched, so a file inside cannot be opened
        // even if its own mode allows reading.
        const int readWrite = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const int all = readWrite | int(QFileDevice::ExeOwner);
        // The opposite case: names can be looked up but not listed. A reader that scans the folder
        // for companion files must still load the picture.
        const int searchOnly = int(QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // The suffixes are meant to reach different readers, and each must report the same system
        // error in the same situation.
        for (const char *name : {"star.tif", "star.png", "star.jpg", "star.orva"}) {
            QTest::addRow("%s, missing", name) << name << -1 << all << ENOENT;
            QTest::addRow("%s, unreadable file", name) << name << 0 << all << EACCES;
            QTest::addRow("%s, folder without search permission", name) << name << readWrite << readWrite << EACCES;
            QTest::addRow("%s, folder without any permission", name) << name << readWrite << 0 << EACCES;
        }
        for (const char *name : {"star.tif", "star.png"})
            QTest::addRow("%s, folder that may not be listed", name) << name << readWrite << searchOnly << 0;
    }

    void refusalGivesTheSystemsReason()
    {
        QFETCH(QString, name);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        QFETCH(int, error);
        // The name contains the file and both modes, so each row gets a folder of its own and
        // cannot meet permissions left by another.
        const QString folder = path(QStringLiteral("%1 %2 %3").arg(name).arg(fileMode).arg(folderMode));
        QVERIFY(QDir().mkpath(folder));
        const QString file = folder + QLatin1Char('/') + name;
        if (fileMode >= 0) {
            QImage picture(4, 3, QImage::Format_RGB32);
            picture.fill(Qt::gray);
            // Qt has no writer for this suffix. The content does not matter, since the rows that
            // create such a file expect opening it to fail.
            if (name.endsWith(QLatin1String(".orva"))) {
                QFile out(file);
                QVERIFY(out.open(QIODevice::WriteOnly));
                out.write("ORVA....");
            } else {
                QVERIFY(picture.save(file));
            }
            // The file's mode has to be set first: once the folder loses its search permission,
            // the file can no longer be reached.
            QVERIFY(QFile::setPermissions(file, QFileDevice::Permissions(fileMode)));
        }
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(folderMode)));
        // Restores the folder before the file, for the same reason. The guard also runs when a
        // check returns early, so the temporary folder can still be deleted.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            if (fileMode >= 0)
                QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        });
        // Permission bits do not bind every user, root for one. The object must live until load()
        // has returned; rows that expect another result pass an empty path.
        const KalvorTest::DeniedRead denied(error == EACCES ? KalvorTest::DeniedRead::ifReadable(file) : QString());
        QString text;
        const QuorImage image = QuorImage::load(file, &text);
        if (error == 0) {
            QVERIFY2(!image.isNull(), qPrintable(image.errorString()));
            return;
        }
        QVERIFY(image.isNull());
        // Compares the whole message, so the system's reason must follow the path. Passing both
        // arguments in one arg() call keeps a percent sign in the path from being replaced.
        QCOMPARE(image.errorString(), QStringLiteral("could not read image %1: %2").arg(file, qt_error_string(error)));
        QCOMPARE(text, image.errorString());
    }

    void tooLargeForTheReader()
    {
        // Decoded size is 1024 * 1024 * 4 bytes, exactly 4 MB, while the compressed file is far
        // smaller. The limit applies to the decoded picture.
        QImage picture(1024, 1024, QImage::Format_RGB32); // 4 MB decoded
        picture.fill(Qt::gray);
        const QString file = path(QStringLiteral("large.png"));
        QVERIFY(picture.save(file));

        // The limit is static and applies to the whole process. It is put back right after the
        // load, before any check can return, or later tests would fail to load their pictures.
        const int limit = QImageReader::allocationLimit();
        QImageReader::setAllocationLimit(1);
        QString error;
        const QuorImage image = QuorImage::load(file, &error);
        QImageReader::setAllocationLimit(limit);

        QVERIFY(image.isNull());
        QCOMPARE(error,
                 QStringLiteral("image too large to load: %1 (1024 x 1024 pixels, 4 MB; the limit is 1 MB)").arg(file));
        // The same file loads under the old limit, which shows that the refusal came from the
        // limit and not from the file.
        QVERIFY(!QuorImage::load(file, nullptr).isNull());
    }

    void supportedTypes()
    {
        const QStringList types = QuorImage::supportedTypes();
        // The comparison covers order and spelling, so a new type has to be added here at its
        // exact place in the list.
        QCOMPARE(types, (QStringList{"orva", "dng", "jpg", "jpeg", "png", "tif", "tiff", "bmp"}));
    }
};

KALVOR_TEST_GUI_MAIN(TestQuorImageLoader)
#include "tst_quorimageloader.moc"
