#include "app/BatchProtocol.h"

#include "support/TestMain.h"

#include <QTemporaryDir>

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

    void fileReplacedAndFlushed()
    {
        QTemporaryDir folder;
        const QString path = folder.filePath("protocol.txt");
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old content that must go\nsecond line\n");
        old.close();

        BatchProtocol protocol;
        QVERIFY(protocol.open(path));
        protocol.append(BatchEntry{"a.png", {0.5, 0.5, 0.5}, 10, {1, 2}});
        // Readable before the protocol is closed.
        QFile written(path);
        QVERIFY(written.open(QIODevice::ReadOnly | QIODevice::Text));
        QCOMPARE(QString::fromUtf8(written.readAll()),
                 BatchProtocol::headerLine()
                     + "\na.png\t0.500000\t0.500000\t0.500000\t0.500000\t10.000000\t1.000000\t2.000000\n");
        protocol.close();
    }

    void unwritable()
    {
        QTemporaryDir folder;
        BatchProtocol protocol;
        QVERIFY(!protocol.open(folder.path())); // a folder
        QVERIFY(!protocol.errorString().isEmpty());
        QVERIFY(!protocol.open(folder.filePath("missing/sub/protocol.txt")));
    }

    // Names as the image's path relative to the image folder; top-level ones
    // as "name without its last four characters" + "_star.png".
    void snapshotNames()
    {
        BatchSnapshotNames names("/data/images", "/out");
        QCOMPARE(names.pathFor(QFileInfo("/data/images/star01.png")), "/out/star01_star.png");
        QCOMPARE(names.pathFor(QFileInfo("/data/images/a.tiff")), "/out/a._star.png");
        QCOMPARE(names.pathFor(QFileInfo("/data/images/star.orva")), "/out/star._star.png");
        QCOMPARE(names.pathFor(QFileInfo("/data/images/sub/star01.png")), "/out/sub_star01_star.png");
        QCOMPARE(names.pathFor(QFileInfo("/data/images/sub/deep/star01.png")), "/out/sub_deep_star01_star.png");
        // A top-level name that spells a subfolder's path is not overwritten.
        QCOMPARE(names.pathFor(QFileInfo("/data/images/sub_star01.png")), "/out/sub_star01-2_star.png");
        QCOMPARE(names.pathFor(QFileInfo("/data/images/sub_star01.jpg")), "/out/sub_star01-3_star.png");
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBatchProtocol)
#include "tst_batchprotocol.moc"
