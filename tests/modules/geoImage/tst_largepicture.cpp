/*
 * Fills a 3000 x 2000 picture from newLargePicture, copies it and writes one pixel of the copy,
 * comparing buffer addresses and colours to see when the pixels are shared.
 */
#include "modules/geoImage/LargePicture.h"

#include "support/TestMain.h"

class TestLargePicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // It behaves as any picture: copies share it until one is written.
    void copiesShareUntilWritten()
    {
        QImage picture = newLargePicture(3000, 2000, QImage::Format_RGB32);
        QVERIFY(!picture.isNull());
        picture.fill(Qt::blue);
        QImage copy = picture;
        // constBits() does not detach, so equal pointers prove that both handles use one buffer.
        QCOMPARE(copy.constBits(), picture.constBits());
        copy.setPixel(0, 0, qRgb(0, 255, 0));
        QVERIFY(copy.constBits() != picture.constBits());
        QCOMPARE(picture.pixel(0, 0), qRgb(0, 0, 255));
        QCOMPARE(copy.pixel(0, 0), qRgb(0, 255, 0));
    }
};

KALVOR_TEST_GUI_MAIN(TestLargePicture)
#include "tst_largepicture.moc"
