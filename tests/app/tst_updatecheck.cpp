/*
 * Feeds literal byte replies to classifyVersionReply and compares each verdict with the one its
 * data row expects, without any network traffic. A separate check expects an address with the file
 * scheme to yield an empty result.
 */
#include "app/UpdateCheck.h"

#include "support/TestMain.h"

// How a reply of the update server is read; the download itself is tested
// against a loopback server with the whole window (tst_gl_update).
class TestUpdateCheck : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void classify_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<VersionReply>("expected");
        // Blanks and line ends around the version don't count; what remains must equal it exactly.
        QTest::newRow("same") << QByteArray("012345") << VersionReply::UpToDate;
        QTest::newRow("same with line feed") << QByteArray("012345\n") << VersionReply::UpToDate;
        QTest::newRow("same with CR LF and blanks") << QByteArray(" 012345 \r\n") << VersionReply::UpToDate;
        QTest::newRow("newer") << QByteArray("012346") << VersionReply::UpdateAvailable;
        QTest::newRow("dotted") << QByteArray("1.2.0-rc1\n") << VersionReply::UpdateAvailable;
        // Guards against comparing only the beginning: a different length is a different version.
        QTest::newRow("prefix of ours") << QByteArray("01234") << VersionReply::UpdateAvailable;
        QTest::newRow("empty") << QByteArray() << VersionReply::Unavailable;
        QTest::newRow("white space only") << QByteArray(" \n\t") << VersionReply::Unavailable;
        QTest::newRow("captive portal") << QByteArray(
            "<!DOCTYPE html><html><head><title>Sign in</title></head><body>Welcome</body></html>")
                                        << VersionReply::Unavailable;
        // At 19 characters this is within the length limit, so the blank inside it has to rule it
        // out.
        QTest::newRow("plain text sentence") << QByteArray("Service unavailable") << VersionReply::Unavailable;
        QTest::newRow("two lines") << QByteArray("012345\n012346") << VersionReply::Unavailable;
        // The explicit size 7 (4 + 1 + 2) keeps the bytes from the NUL on; without it the array
        // would end at "0123". The split literal stops \x00 from taking "45" as further hex
        // digits.
        QTest::newRow("binary") << QByteArray("0123\x00"
                                              "45",
                                              7)
                                << VersionReply::Unavailable;
        // With the next row this pins the limit: 32 characters pass, 33 don't.
        QTest::newRow("too long") << QByteArray(33, '1') << VersionReply::Unavailable;
        QTest::newRow("longest") << QByteArray(32, '1') << VersionReply::UpdateAvailable;
    }

    void classify()
    {
        QFETCH(QByteArray, reply);
        QFETCH(VersionReply, expected);
        // The rows are written relative to this "012345", so changing it means changing them too.
        QCOMPARE(classifyVersionReply(reply, "012345"), expected);
    }

    // Only web addresses are fetched, and nothing is sent for others.
    void refusesOtherSchemes() { QCOMPARE(fetchVersionText("file:///etc/hostname"), QByteArray()); }
};

KALVOR_TEST_GUILESS_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
