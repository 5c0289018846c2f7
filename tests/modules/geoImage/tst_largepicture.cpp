#include "modules/geoImage/LargePicture.h"

#include "framework/core/MemoryTuning.h"
#include "support/TestMain.h"

// Large pictures as the program makes them, with its allocator set up (the
// test main does).
class TestLargePicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A freed picture's memory serves the next picture of its size: a
    // 24-megapixel picture made for every image costs no fresh pages.
    void freedMemoryServesTheNextPicture()
    {
        if (!MemoryTuning::configureAllocator())
            QSKIP("this C library's allocator takes no settings");
        MemoryTuning::releaseFreeMemory();
        const uchar *freed = nullptr;
        {
            QImage picture = newLargePicture(6000, 4000, QImage::Format_RGB32);
            QVERIFY(!picture.isNull());
            picture.fill(Qt::red);
            freed = picture.constBits();
        }
        const QImage again = newLargePicture(6000, 4000, QImage::Format_ARGB32);
        QVERIFY(!again.isNull());
        QCOMPARE(again.constBits(), freed);
    }

    // It behaves as any picture: copies share it until one is written.
    void copiesShareUntilWritten()
    {
        QImage picture = newLargePicture(3000, 2000, QImage::Format_RGB32);
        QVERIFY(!picture.isNull());
        picture.fill(Qt::blue);
        QImage copy = picture;
        QCOMPARE(copy.constBits(), picture.constBits());
        copy.setPixel(0, 0, qRgb(0, 255, 0));
        QVERIFY(copy.constBits() != picture.constBits());
        QCOMPARE(picture.pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(copy.pixel(0, 0), qRgb(0, 255, 0));
    }
};

KALVOR_TEST_GUI_MAIN(TestLargePicture)
#include "tst_largepicture.moc"
