/*
 * Checks how OrvaMetaData is written to and read from its record stream. A record starts with a
 * big-endian word holding the key in the upper 16 bits and the type in the lower 16, and the tag
 * "EOR#" ends the list. The tests compare written bytes with records built by hand, then feed such
 * records back, including unknown, missing and badly sized ones. They also pin down which values
 * count as not set, since those fields are left out of the stream and keep their former value when
 * it is read.
 */
#include "modules/geoImage/orva/OrvaMetaData.h"
#include "support/TestMain.h"

#include "OrvaFixtures.h"
#include "support/RecordingSink.h"

#include <QDataStream>

#include <limits>

using namespace OrvaFixtures;

class TestOrvaMetaData : public QObject
{
    Q_OBJECT

    static QByteArray written(const OrvaMetaData &m)
    {
        QByteArray out;
        QDataStream stream(&out, QIODevice::WriteOnly);
        stream << m;
        return out;
    }

    static QList<QString> warnings(const RecordingSink &sink)
    {
        QList<QString> out;
        // Only warnings are kept, trimmed of surrounding white space, so that the expected texts
        // can be compared exactly and in order.
        for (const auto &[level, text] : sink.messages()) {
            if (level == Log::Warning)
                out.append(text.trimmed());
        }
        return out;
    }

private Q_SLOTS:
    void defaultWritesOnlyTheEndRecord() { QCOMPARE(written(OrvaMetaData()), bytes({0x45, 0x4F, 0x52, 0x23})); }

    void recordOrderAndCuts()
    {
        OrvaMetaData m;
        // Strings are cut on writing, and the limit depends on the field: 40 bytes of camera id
        // become 32, and 130 bytes of string33 become 128.
        m.cameraId = QByteArray(40, 'c');
        // Zero is a real value and is written; the negative int19 below is not, and it reads back
        // as the default -1.
        m.int17 = 0;
        m.exposureTime = 1500;
        m.int19 = -5; // not set: not written
        m.string33 = QByteArray(130, 'x');
        m.double48 = 0.5;
        m.string31 = "_L";
        // The order is part of the format and does not follow the keys: 4, 17, 20, 33, 48 and then
        // 31. For example 0x00140004 is key 20 (0x14) with type 4, an int32. A string record has a
        // length word before its bytes, while the double follows its key word directly as eight
        // bytes.
        const QByteArray expected = be32(0x00040100) + be32(32) + QByteArray(32, 'c') + be32(0x00110004) + be32(0)
            + be32(0x00140004) + be32(1500) + be32(0x00210100) + be32(128) + QByteArray(128, 'x') + be32(0x0030000F)
            + bytes({0x3F, 0xE0, 0, 0, 0, 0, 0, 0}) + be32(0x001F0100) + be32(2) + "_L" + tag("EOR#");
        QCOMPARE(written(m), expected);

        const OrvaMetaData read(expected);
        QCOMPARE(read.cameraId, QByteArray(32, 'c'));
        QCOMPARE(read.string33.size(), 128);
        QCOMPARE(read.int17, 0);
        QCOMPARE(read.int19, -1);
        QCOMPARE(read.exposureTime, 1500);
        QCOMPARE(read.double48, 0.5);
        QCOMPARE(read.string31, QByteArray("_L"));
        QVERIFY(read.string1.isNull());
    }

    void emptyStringIsSetNullIsNot()
    {
        OrvaMetaData m;
        // An empty string that is not null gives a record of length 0, whereas a null string gives
        // no record. The difference has to survive the round trip.
        m.string2 = QByteArray("");
        QCOMPARE(written(m), be32(0x00020100) + be32(0) + tag("EOR#"));
        const OrvaMetaData read(written(m));
        QVERIFY(!read.string2.isNull());
        QVERIFY(read.string2.isEmpty());
    }

    void doubleNotSetOnlyAtMinus999()
    {
        OrvaMetaData m;
        m.double48 = -999.0;
        QCOMPARE(written(m), tag("EOR#"));
        m.double48 = 0.0;
        QCOMPARE(written(m).size(), 4 + 8 + 4);
        // NaN compares unequal to -999, so it counts as set and is written: 4 bytes of key and
        // type, 8 of value, 4 of end tag.
        m.double48 = std::numeric_limits<double>::quiet_NaN();
        QCOMPARE(written(m).size(), 4 + 8 + 4);
        QVERIFY(qIsNaN(OrvaMetaData(written(m)).double48));
    }

    void roundTripAllFields()
    {
        // The fourth entry of the string list becomes the camera id. The constructor takes no
        // double48, which therefore starts at -999, as the last check shows.
        OrvaMetaData m({"s1", "s2", "s3", "cam", "s5", "s6", "s7"}, {17, 18, 19, 20, 21}, "s31", "s33");
        m.double48 = -1.25;
        QCOMPARE(m.double48, -1.25);
        QCOMPARE(OrvaMetaData(written(m)), m);
        QCOMPARE(OrvaMetaData(written(m)).cameraId, QByteArray("cam"));
        QCOMPARE(OrvaMetaData({}, {1, 2, 3, 4, 5}, {}, {}).double48, -999.0);
    }

    void absentFieldsKeepTheirValues()
    {
        OrvaMetaData m;
        m.int18 = 7;
        m.cameraId = "old";
        // Only the exposure time (key 20) is in the stream. Reading into an object already in use
        // updates that field and does not reset the others, so a caller wanting defaults must
        // start from a fresh object.
        QDataStream stream(be32(0x00140004) + be32(99) + tag("EOR#"));
        stream >> m;
        QCOMPARE(m.int18, 7);
        QCOMPARE(m.cameraId, QByteArray("old"));
        QCOMPARE(m.exposureTime, 99);
    }

    void unknownRecordsAreSkipped()
    {
        RecordingSink sink;
        // Four ways to state a length: type 4 is a bare int32, 0x0100 a string with a length word,
        // 0x0102 two bytes with no length word, and type 0 a size word followed by that many
        // bytes. If any were skipped by the wrong amount, the exposure time behind them would not
        // read as 42.
        const QByteArray records = be32((99 << 16) | 0x0004) + be32(1234) + be32((98 << 16) | 0x0100) + byteArray("hi")
            + be32((97 << 16) | 0x0102) + "ab" + be32((96 << 16) | 0x0000) + be32(3) + "xyz" + be32(0x00140004)
            + be32(42) + tag("EOR#");
        const OrvaMetaData m(records);
        QCOMPARE(m.exposureTime, 42);
        QCOMPARE(warnings(sink),
                 (QList<QString>{"Read unexpected int32 record in OrvaMetaData. key: 99 value: 1234",
                                 "Read unexpected string record in OrvaMetaData. key: 98 value: hi",
                                 "Read unexpected record in OrvaMetaData. key: 97 type: 258 value: ab",
                                 "Read unexpected record in OrvaMetaData. key: 96 type: 0 value: xyz"}));
    }

    void streamWithoutEndRecordStopsAtTheEnd()
    {
        RecordingSink sink;
        QDataStream stream(be32(0x00140004) + be32(5));
        OrvaMetaData m;
        stream >> m;
        QCOMPARE(m.exposureTime, 5);
        // Running out of data exactly between two records is a normal end, not an error, and
        // nothing is logged.
        QCOMPARE(stream.status(), QDataStream::Ok);
        QVERIFY(sink.messages().isEmpty());
    }

    // Sizes from the stream are checked against what is left of it.
    void malformedSizes_data()
    {
        QTest::addColumn<QByteArray>("records");
        QTest::newRow("string longer than the stream") << be32(0x00040100) + be32(0x7FFFFFFF) + "abc";
        QTest::newRow("unknown string longer than the stream") << be32((90 << 16) | 0x0100) + be32(1000) + "abc";
        // Exactly eight bytes follow, so a reader that dropped the sign would find its way back to
        // the next record and be caught by the int18 check.
        QTest::newRow("negative generic size") << be32((90 << 16) | 0x0000) + be32(quint32(-8)) + "abcdefgh";
        QTest::newRow("generic size beyond the stream") << be32((90 << 16) | 0x0000) + be32(0x40000000) + "abc";
        // Type 0x00FF has no size word and asks for 255 bytes; only 15 are left, counting the
        // record and end tag that malformedSizes() appends.
        QTest::newRow("fixed size beyond the stream") << be32((90 << 16) | 0x00FF) + "abc";
    }

    void malformedSizes()
    {
        QFETCH(QByteArray, records);
        RecordingSink sink;
        // A well-formed int18 record (key 0x12) follows each broken one as a probe: if it is read
        // as 77, the reader went on after the error.
        QDataStream stream(records + be32(0x00120004) + be32(77) + tag("EOR#"));
        OrvaMetaData m;
        stream >> m;
        QVERIFY(stream.status() != QDataStream::Ok);
        QCOMPARE(m.int18, -1); // nothing after the broken record is trusted
        QVERIFY(m.cameraId.isNull());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestOrvaMetaData)
#include "tst_orvametadata.moc"
