/*
 * Checks the conversions between prefix lengths, netmasks and MAC addresses with fixed values, and
 * the subnet lookups with whatever addresses the machine has. The conversions are tested in both
 * directions and with input that has no proper result, where a fallback value is expected instead
 * of an error.
 */
#include "framework/core/NetworkAddresses.h"

#include "support/TestMain.h"

class TestNetworkAddresses : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void prefixAndMask_data()
    {
        QTest::addColumn<int>("bits");
        QTest::addColumn<QString>("mask");
        QTest::newRow("0") << 0 << "0.0.0.0";
        QTest::newRow("1") << 1 << "128.0.0.0";
        QTest::newRow("8") << 8 << "255.0.0.0";
        // 20 bits fill two bytes and the upper four bits of the third, binary 11110000, which is
        // 240.
        QTest::newRow("20") << 20 << "255.255.240.0";
        QTest::newRow("24") << 24 << "255.255.255.0";
        QTest::newRow("31") << 31 << "255.255.255.254";
        QTest::newRow("32") << 32 << "255.255.255.255";
    }

    void prefixAndMask()
    {
        QFETCH(int, bits);
        QFETCH(QString, mask);
        QCOMPARE(netmaskFromPrefixLength(bits), QHostAddress(mask));
        QCOMPARE(int(prefixLengthFromNetmask(QHostAddress(mask))), bits);
    }

    void maskWithoutPrefix()
    {
        // A mask whose set bits have a gap, or an IPv6 address, has no prefix length and counts as
        // 32, a single host.
        QCOMPARE(int(prefixLengthFromNetmask(QHostAddress("255.0.255.0"))), 32);
        QCOMPARE(int(prefixLengthFromNetmask(QHostAddress("::1"))), 32);
        // Lengths outside 0 to 32 are clamped to the nearest end.
        QCOMPARE(netmaskFromPrefixLength(-3), QHostAddress("0.0.0.0"));
        QCOMPARE(netmaskFromPrefixLength(40), QHostAddress("255.255.255.255"));
    }

    void macAddressText()
    {
        const quint64 mac = 0x001a2b3c4d5eULL;
        QCOMPARE(macAddressToString(mac), QStringLiteral("00:1a:2b:3c:4d:5e"));
        QCOMPARE(macAddressFromString(QStringLiteral("00:1a:2b:3c:4d:5e")), mac);
        // Bits above the six bytes are not shown.
        QCOMPARE(macAddressToString(0xff00001a2b3c4d5eULL), QStringLiteral("00:1a:2b:3c:4d:5e"));
        // Unreadable text gives 0, the same number as the address 00:00:00:00:00:00, so callers
        // cannot tell the two apart.
        QCOMPARE(macAddressFromString(QStringLiteral("not:a:mac")), quint64(0));
        QCOMPARE(macAddressFromString(QString()), quint64(0));
    }

    void localAddresses()
    {
        // The list may be empty on a machine without a network; the loop then checks nothing and
        // only the loopback checks below remain.
        const QList<QHostAddress> addresses = localIPv4Addresses();
        for (const QHostAddress &address : addresses) {
            QCOMPARE(address.protocol(), QAbstractSocket::IPv4Protocol);
            QVERIFY(!address.isLoopback());
            // Each local address lies in the subnet of an interface entry.
            const QHostAddress local = localAddressInSubnet(address);
            const QHostAddress mask = localNetmaskInSubnet(address);
            // Checked before the subnet test, which needs a real address to compare with.
            QVERIFY(!local.isNull());
            QVERIFY(address.isInSubnet(local, prefixLengthFromNetmask(mask)));
        }
        // Loopback entries never count.
        QVERIFY(localAddressInSubnet(QHostAddress::LocalHost).isNull());
        QVERIFY(localNetmaskInSubnet(QHostAddress::LocalHost).isNull());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestNetworkAddresses)
#include "tst_networkaddresses.moc"
