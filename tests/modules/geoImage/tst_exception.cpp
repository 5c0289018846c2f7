/*
 * Checks how Exception puts its text together from a message, a function name, a file name and a
 * line, and that the text survives copying, cloning, raising and leaving a worker thread. The rows
 * of the table feed whatText(), while the later slots build their own objects and compare what()
 * as bytes.
 */
#include "modules/geoImage/Exception.h"

#include "support/TestMain.h"

#include <QtConcurrent>

#include <memory>

class TestException : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void whatText_data()
    {
        QTest::addColumn<QByteArray>("function");
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("text");
        QTest::newRow("function") << QByteArray("MemRasterBandData::read") << QByteArray() << 0
                                  << "Exception in MemRasterBandData::read(): imageData==null";
        QTest::newRow("file and function") << QByteArray("MemRasterBandData::read") << QByteArray("src/a") << 20
                                           << "src/a(20) : Exception in MemRasterBandData::read(): imageData==null";
        // The line number shows only together with a file, even when negative; the next row passes
        // 7 without a file and the 7 is left out.
        QTest::newRow("file") << QByteArray() << QByteArray("src/a") << -3 << "src/a(-3) : Exception: imageData==null";
        QTest::newRow("neither") << QByteArray() << QByteArray() << 7 << "Exception: imageData==null";
    }

    void whatText()
    {
        QFETCH(QByteArray, function);
        QFETCH(QByteArray, file);
        QFETCH(int, line);
        // A null QByteArray is turned into a null pointer here, because its constData() would
        // point to an empty string instead.
        const Exception e("imageData==null", function.isNull() ? nullptr : function.constData(),
                          file.isNull() ? nullptr : file.constData(), line);
        QTEST(QString::fromUtf8(e.what()), "text");
        QTEST(QString::fromUtf8(e.what()), "text"); // built afresh, same text
    }

    void nullMessage()
    {
        const Exception e(nullptr, nullptr, nullptr, 0);
        QCOMPARE(QByteArray(e.what()), QByteArray("Exception: "));
    }

    void cloneAndCopy()
    {
        const Exception e("bad band", "HugeImage::rasterBand", "x.cpp", 12);
        // The caller owns what clone() returns.
        const std::unique_ptr<Exception> c(e.clone());
        QCOMPARE(QByteArray(c->what()), QByteArray(e.what()));
        const Exception copy(e);
        QCOMPARE(QByteArray(copy.what()), QByteArray(e.what()));
    }

    void raiseThrowsACatchableCopy()
    {
        const Exception e("band index 7 out of range", "f", nullptr, 0);
        try {
            e.raise();
            QFAIL("raise() returned");
        } catch (const Exception &caught) {
            QCOMPARE(QByteArray(caught.what()), QByteArray("Exception in f(): band index 7 out of range"));
        }
    }

    void crossesConcurrentRuns()
    {
        // The future stores the exception through clone() and waitForFinished() throws it again
        // through raise(), so both must keep the concrete type.
        QFuture<void> future = QtConcurrent::run([] { throw Exception("from a worker", "worker", nullptr, 0); });
        QVERIFY_THROWS_EXCEPTION(Exception, future.waitForFinished());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestException)
#include "tst_exception.moc"
