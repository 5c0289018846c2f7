#include "app/BatchImages.h"
#include "app/BatchProtocol.h"

#include "support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

class TestBatchProtocol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void header()
    {
        QCOMPARE(BatchProtocol::headerLine(),
                 "Image name | MTFvalues R | G | B | Avg MTF | Radius | centerX | centerY");
    }

    void dataLine_data()
    {
        QTest::addColumn<double>("red");
        QTest::addColumn<double>("green");
        QTest::addColumn<double>("blue");
        QTest::addColumn<QString>("expected");
        QTest::newRow("measured")
            << 0.123456 << 0.25 << 0.5
            << "star 1.tif\t0.123456\t0.250000\t0.500000\t0.291152\t31.000000\t200.300000\t-0.700000";
        QTest::newRow("failed")
            << -1.0 << -1.0 << -1.0
            << "star 1.tif\t-1.000000\t-1.000000\t-1.000000\t-1.000000\t31.000000\t200.300000\t-0.700000";
    }

    // Six decimals and a point, also where the user's locale writes a comma.
    void dataLine()
    {
        QFETCH(double, red);
        QFETCH(double, green);
        QFETCH(double, blue);
        QFETCH(QString, expected);
        const QLocale saved;
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        const BatchEntry entry{"star 1.tif", {red, green, blue}, 31.0, {200.3, -0.7}};
        const QString line = BatchProtocol::dataLine(entry);
        QLocale::setDefault(saved);
        QCOMPARE(line, expected);
        QCOMPARE(line.count('\t'), 7);
    }

    // Every line is flushed at once, but the file under the protocol's name
    // stays whole: the earlier one until the protocol is closed, then the
    // new one; nothing else is left beside it.
    void fileReplacedWhenClosed()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("protocol.txt");
        const QByteArray earlier("old content that must go\nsecond line\n");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write(earlier);
        old.close();
        const auto contents = [&path] {
            QFile file(path);
            return file.open(QIODevice::ReadOnly | QIODevice::Text) ? file.readAll() : QByteArray();
        };

        BatchProtocol protocol;
        QVERIFY2(protocol.open(path), qPrintable(protocol.errorString()));
        protocol.append(BatchEntry{"a.png", {0.5, 0.5, 0.5}, 10, {1, 2}});
        QCOMPARE(contents(), earlier);
        QVERIFY2(protocol.close(), qPrintable(protocol.errorString()));
        QCOMPARE(QString::fromUtf8(contents()),
                 BatchProtocol::headerLine()
                     + "\na.png\t0.500000\t0.500000\t0.500000\t0.500000\t10.000000\t1.000000\t2.000000\n");
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"protocol.txt"});
    }

    // A protocol given up before it is closed leaves the earlier file, and
    // nothing beside it.
    void unclosedProtocolLeavesTheEarlierFile()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("protocol.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the earlier protocol\n");
        old.close();
        {
            BatchProtocol protocol;
            QVERIFY2(protocol.open(path), qPrintable(protocol.errorString()));
            protocol.append(BatchEntry{"a.png", {0.5, 0.5, 0.5}, 10, {1, 2}});
        }
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), QByteArray("the earlier protocol\n"));
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList{"protocol.txt"});
    }

    // A protocol named through a link replaces the file the link leads to;
    // the link stays.
    void linkLeadsToTheProtocol()
    {
        QTemporaryDir folder;
        QVERIFY(QDir(folder.path()).mkdir("elsewhere"));
        const QString target = folder.filePath("elsewhere/protocol.txt");
        QFile old(target);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("the earlier protocol\n");
        old.close();
        const QString link = folder.filePath("protocol.txt");
        QVERIFY(QFile::link(target, link));

        BatchProtocol protocol;
        QVERIFY2(protocol.open(link), qPrintable(protocol.errorString()));
        QVERIFY2(protocol.close(), qPrintable(protocol.errorString()));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(old.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromUtf8(old.readAll()), BatchProtocol::headerLine() + '\n');
    }

    void unwritable()
    {
        QTemporaryDir folder;
        BatchProtocol protocol;
        QVERIFY(!protocol.open(folder.path())); // a folder
        QVERIFY(!protocol.errorString().isEmpty());
        QVERIFY(!protocol.open(folder.filePath("missing/sub/protocol.txt")));
        QVERIFY(!protocol.errorString().isEmpty());
        // A file the user may not write stays as it is (root may write any).
        if (::geteuid() != 0) {
            QFile locked(folder.filePath("locked.txt"));
            QVERIFY(locked.open(QIODevice::WriteOnly));
            locked.write("kept\n");
            locked.close();
            QVERIFY(locked.setPermissions(QFileDevice::ReadOwner));
            QVERIFY(!protocol.open(locked.fileName()));
            QVERIFY(!protocol.errorString().isEmpty());
            QVERIFY(locked.open(QIODevice::ReadOnly));
            QCOMPARE(locked.readAll(), QByteArray("kept\n"));
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot), QStringList());
    }

    // Names as the image's path relative to the image folder; top-level ones
    // as "name without its last four characters" + "_star.png".
    void snapshotNames()
    {
        BatchOutputNames names("/out");
        const auto pathFor = [&names](const QString &relativePath) {
            return names.pathsFor(batchSnapshotBase(relativePath), {BatchSnapshotSuffix}).first();
        };
        QCOMPARE(pathFor("star01.png"), "/out/star01_star.png");
        QCOMPARE(pathFor("a.tiff"), "/out/a._star.png");
        QCOMPARE(pathFor("star.orva"), "/out/star._star.png");
        QCOMPARE(pathFor("sub/star01.png"), "/out/sub_star01_star.png");
        QCOMPARE(pathFor("sub/deep/star01.png"), "/out/sub_deep_star01_star.png");
        // A top-level name that spells a subfolder's path is not overwritten.
        QCOMPARE(pathFor("sub_star01.png"), "/out/sub_star01-2_star.png");
        QCOMPARE(pathFor("sub_star01.jpg"), "/out/sub_star01-3_star.png");
    }

    // Whatever a file name holds, its line keeps eight tab-separated fields
    // and the name can be told from it.
    void awkwardNames_data()
    {
        QTest::addColumn<QByteArray>("name");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << QByteArray("star 1.tif") << "star 1.tif";
        QTest::newRow("line feed") << QByteArray("line\nbreak.tif") << "line\\nbreak.tif";
        QTest::newRow("carriage return") << QByteArray("cr\r.tif") << "cr\\r.tif";
        QTest::newRow("tab") << QByteArray("a\tb.png") << "a\\tb.png";
        QTest::newRow("backslash") << QByteArray("a\\n.png") << "a\\\\n.png";
        QTest::newRow("other control") << QByteArray("bell\x07.png") << "bell\\x07.png";
        QTest::newRow("umlaut") << QByteArray("M\xc3\xbcller.tif") << QString::fromUtf8("M\xc3\xbcller.tif");
        QTest::newRow("emoji") << QByteArray("\xf0\x9f\x8c\x9f.png") << QString::fromUtf8("\xf0\x9f\x8c\x9f.png");
        QTest::newRow("latin-1 byte") << QByteArray("M\xfcller.tif") << "M\\xFCller.tif";
        QTest::newRow("cut sequence") << QByteArray("a\xc3.tif") << "a\\xC3.tif";
        QTest::newRow("overlong slash") << QByteArray("\xc0\xaf.tif") << "\\xC0\\xAF.tif";
        QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80.tif") << "\\xED\\xA0\\x80.tif";
    }

    void awkwardNames()
    {
        QFETCH(QByteArray, name);
        QFETCH(QString, field);
        QCOMPARE(BatchProtocol::escapedName(name), field);
        const QString line = BatchProtocol::dataLine(BatchEntry{name, {0.5, 0.5, 0.5}, 10, {1, 2}});
        QCOMPARE(line.count('\n') + line.count('\r'), 0);
        const QStringList fields = line.split('\t');
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields[0], field);
        // Written and read back as UTF-8, the line is the same.
        QCOMPARE(QString::fromUtf8(line.toUtf8()), line);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBatchProtocol)
#include "tst_batchprotocol.moc"
