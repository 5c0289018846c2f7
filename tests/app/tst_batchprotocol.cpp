#include "app/BatchImages.h"
#include "app/BatchProtocol.h"

#include "FullDisk.h"
#include "support/TestMain.h"

#include <QDir>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

const QString BatchProtocolHeader =
    QStringLiteral("Image name | MTFvalues R | G | B | Avg MTF | Radius | centerX | centerY");

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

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

    // Every line stands on the disk at once, in the rows' file beside the
    // protocol; the file under the protocol's name stays the earlier one
    // until the protocol is closed, then the rows take its name.
    void fileReplacedWhenClosed()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("protocol.txt");
        const QByteArray earlier("old content that must go\nsecond line\n");
        QVERIFY(writeFile(path, earlier));
        const QString rows =
            BatchProtocolHeader + "\na.png\t0.500000\t0.500000\t0.500000\t0.500000\t10.000000\t1.000000\t2.000000\n";

        BatchProtocol protocol("r1");
        QVERIFY2(protocol.open(path), qPrintable(protocol.errorString()));
        QCOMPARE(protocol.rowsPath(), folder.filePath("protocol.partial.txt"));
        QVERIFY(protocol.append(BatchEntry{"a.png", {0.5, 0.5, 0.5}, 10, {1, 2}}));
        QCOMPARE(contents(path), earlier);
        QCOMPARE(QString::fromUtf8(contents(protocol.rowsPath())), rows);
        QVERIFY2(protocol.close(), qPrintable(protocol.errorString()));
        QCOMPARE(protocol.rowsPath(), path);
        QCOMPARE(protocol.keptFile(), QString());
        QCOMPARE(QString::fromUtf8(contents(path)), rows);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".kalvor-batch-output", "protocol.txt"}));
    }

    // A protocol given up before it is closed (as a run killed) leaves the
    // earlier file as it was, and its rows beside it.
    void unclosedProtocolLeavesItsRows()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("protocol.txt");
        QVERIFY(writeFile(path, "the earlier protocol\n"));
        {
            BatchProtocol protocol("r1");
            QVERIFY2(protocol.open(path), qPrintable(protocol.errorString()));
            QVERIFY(protocol.append(BatchEntry{"a.png", {0.5, 0.5, 0.5}, 10, {1, 2}}));
        }
        QCOMPARE(contents(path), QByteArray("the earlier protocol\n"));
        QCOMPARE(contents(folder.filePath("protocol.partial.txt")).count('\n'), 2);
        QCOMPARE(QDir(folder.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                 (QStringList{".kalvor-batch-output", "protocol.partial.txt", "protocol.txt"}));
    }

    // Two protocols of one path open at once: the one closed first takes the
    // name, the other goes beside it to a free name, past a look-alike file
    // of the user's, and says which file it kept. The user's files named
    // like the rows' files stay as they are.
    void protocolsOfOnePathAtOnce()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("protocol.txt");
        const QStringList users{"protocol.partial.txt", "protocol-2.txt"};
        for (const QString &name : users)
            QVERIFY(writeFile(folder.filePath(name), "the user's\n"));
        {
            BatchProtocol first("r1");
            BatchProtocol second("r2");
            QVERIFY2(first.open(path), qPrintable(first.errorString()));
            QVERIFY2(second.open(path), qPrintable(second.errorString()));
            QCOMPARE(first.rowsPath(), folder.filePath("protocol.partial-2.txt"));
            QCOMPARE(second.rowsPath(), folder.filePath("protocol.partial-3.txt"));
            QVERIFY(first.append(BatchEntry{"first.png", {0.5, 0.5, 0.5}, 10, {1, 2}}));
            QVERIFY(second.append(BatchEntry{"second.png", {0.5, 0.5, 0.5}, 10, {1, 2}}));
            QVERIFY2(second.close(), qPrintable(second.errorString()));
            QVERIFY2(first.close(), qPrintable(first.errorString()));
            QCOMPARE(second.rowsPath(), path);
            QCOMPARE(second.keptFile(), QString());
            QCOMPARE(first.rowsPath(), folder.filePath("protocol-3.txt"));
            QCOMPARE(first.keptFile(), path);
        }
        QVERIFY(contents(path).contains("second.png"));
        QVERIFY(contents(folder.filePath("protocol-3.txt")).contains("first.png"));
        for (const QString &name : users)
            QCOMPARE(contents(folder.filePath(name)), QByteArray("the user's\n"));
        // A protocol begun once both have ended replaces the one at the name.
        BatchProtocol third("r3");
        QVERIFY(third.open(path));
        QVERIFY(third.close());
        QCOMPARE(third.rowsPath(), path);
        QCOMPARE(QString::fromUtf8(contents(path)), BatchProtocolHeader + '\n');
    }

    // A row that the disk takes only in part is taken back: the file holds
    // whole lines, and the next row, once there is room, follows them.
    void rowCutShortIsTakenBack()
    {
        QTemporaryDir folder;
        BatchProtocol protocol("r1");
        QVERIFY(protocol.open(folder.filePath("protocol.txt")));
        QVERIFY(protocol.append(BatchEntry{"a.png", {0.5, 0.5, 0.5}, 10, {1, 2}}));
        {
            const FullDisk::Scope full([](const QByteArray &path) { return path.endsWith(".partial.txt"); });
            QVERIFY(!protocol.append(BatchEntry{"b.png", {0.5, 0.5, 0.5}, 10, {1, 2}}));
        }
        QCOMPARE(protocol.errorString(), qt_error_string(ENOSPC));
        QVERIFY(protocol.append(BatchEntry{"c.png", {0.5, 0.5, 0.5}, 10, {1, 2}}));
        const QStringList lines = QString::fromUtf8(contents(protocol.rowsPath())).split('\n');
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines[0], BatchProtocolHeader);
        QVERIFY(lines[1].startsWith("a.png\t"));
        QVERIFY(lines[2].startsWith("c.png\t"));
        QCOMPARE(lines[3], QString());
    }

    // The rows' file and the names beside the protocol keep its suffix.
    void partialAndBesideNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("copy");
        QTest::addColumn<QString>("partial");
        QTest::addColumn<QString>("beside");
        QTest::newRow("first") << "protocol.txt" << 1 << "protocol.partial.txt"
                               << "protocol.txt";
        QTest::newRow("second") << "protocol.txt" << 2 << "protocol.partial-2.txt"
                                << "protocol-2.txt";
        QTest::newRow("two dots") << "run.1.tsv" << 3 << "run.1.partial-3.tsv"
                                  << "run.1-3.tsv";
        QTest::newRow("no suffix") << "protocol" << 2 << "protocol.partial-2"
                                   << "protocol-2";
        QTest::newRow("hidden") << ".protocol" << 1 << ".protocol.partial"
                                << ".protocol";
    }

    void partialAndBesideNames()
    {
        QFETCH(QString, name);
        QFETCH(int, copy);
        QFETCH(QString, partial);
        QFETCH(QString, beside);
        QCOMPARE(BatchProtocol::partialName(name, copy), partial);
        QCOMPARE(BatchProtocol::besideName(name, copy), beside);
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

        BatchProtocol protocol("r1");
        QVERIFY2(protocol.open(link), qPrintable(protocol.errorString()));
        QVERIFY2(protocol.close(), qPrintable(protocol.errorString()));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(old.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromUtf8(old.readAll()), BatchProtocol::headerLine() + '\n');
    }

    void unwritable()
    {
        QTemporaryDir folder;
        BatchProtocol protocol("r1");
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
