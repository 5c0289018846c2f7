/*
 * Runs the blocking download() function against loopback servers in the same process and compares
 * the returned body and the error text. initTestCase creates the certificates, hands them to the
 * TLS servers and starts all servers with one shared handler, answer, which chooses its behaviour
 * from the path alone. The table rows then combine a server, a path and limits with the expected
 * outcome. The servers run on the test's thread, so download() must keep events flowing while it
 * waits; the worker-thread case leaves that to the test's own wait loop.
 */
#include "framework/core/Download.h"

#include "support/LoopbackServer.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QHash>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QTcpServer>
#include <QTimer>
#include <QtConcurrent>

namespace {

// Compared byte for byte with the header the server received, so any change to the agent string in
// the download code has to be repeated here.
const char *const expectedUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like "
    "Gecko) Version/5.1 Mobile/9A334 Safari/7534.48.3";

QByteArray response(const QByteArray &status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return KalvorTest::LoopbackServer::response(status, body, extraHeaders);
}

QByteArray redirect(const QByteArray &location)
{
    // Extra headers carry their own line end, which response expects from its caller.
    return response("302 Found", {}, "Location: " + location + "\r\n");
}

void finish(QTcpSocket *socket, const QByteArray &data)
{
    KalvorTest::LoopbackServer::finish(socket, data);
}

// The test servers answer by path:
//   /ok               200 "hello kalvor"
//   /missing          404
//   /hop/N            302 to /hop/N-1, /hop/0 answers 200 "arrived"
//   /to/<url>         302 to <url>
//   /silent           reads the request and never answers
//   /partial          announces 200 bytes, sends 100, then stays silent
//   /trickle          no length; 10 bytes every 100 ms, 15 times, then closes
//   /endless          no length; 64 KB every 10 ms for as long as the client reads
//   /announce-huge    announces 8 GB, sends 1 KB, then stays silent
//   /drip             no length; one byte every 500 ms, for ever
//   /no-location      302 without a Location header
void answer(QTcpSocket *socket, const QByteArray &path)
{
    if (path == "/ok") {
        finish(socket, response("200 OK", "hello kalvor"));
    } else if (path.startsWith("/hop/")) {
        // Skips the five characters of /hop/. A request for /hop/2 leads to /hop/1 and then
        // /hop/0, so N is exactly the number of redirects before the body.
        const int left = path.mid(5).toInt();
        finish(socket, left == 0 ? response("200 OK", "arrived") : redirect("/hop/" + QByteArray::number(left - 1)));
    } else if (path.startsWith("/to/")) {
        finish(socket, redirect(path.mid(4)));
    } else if (path == "/silent") {
        // Keep the connection open and say nothing.
    } else if (path == "/partial") {
        // Written directly rather than through finish, so that the connection stays open with 100
        // of the 200 announced bytes still owed.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 200\r\nConnection: close\r\n\r\n");
        socket->write(QByteArray(100, 'x'));
    } else if (path == "/trickle") {
        // With no Content-Length the body ends where the connection closes, so the disconnect
        // after the last chunk is what completes the download.
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        // The socket is both the timer's parent and the context of the connection, so no tick can
        // write to a socket that has been destroyed.
        auto *timer = new QTimer(socket);
        // The count must outlive this call, since the ticks come after answer has returned. 15
        // rounds of 10 bytes give the 150 bytes the table expects.
        auto sent = std::make_shared<int>(0);
        QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
            socket->write(QByteArray(10, 't'));
            if (++*sent == 15) {
                timer->stop();
                socket->disconnectFromHost();
            }
        });
        timer->start(100);
    } else if (path == "/endless" || path == "/drip") {
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        const bool endless = path == "/endless";
        auto *timer = new QTimer(socket);
        // Nothing stops this timer but the end of the socket, so the client has to break off. 64
        // KB chunks pass a limit of 256 KB within a few ticks, while single bytes stay far below
        // 1024 during a 2 s deadline.
        QObject::connect(timer, &QTimer::timeout, socket,
                         [socket, endless] { socket->write(endless ? QByteArray(64 * 1024, 'e') : QByteArray("d")); });
        timer->start(endless ? 10 : 500);
    } else if (path == "/announce-huge") {
        // The number is 8 * 1024^3, too large for 32 bits. Only 1 KB follows, below the limit of
        // the test, so a refusal for size can come only from the announced length.
        socket->write("HTTP/1.1 200 OK\r\nContent-Length: 8589934592\r\nConnection: close\r\n\r\n");
        socket->write(QByteArray(1024, 'h'));
    } else if (path == "/no-location") {
        finish(socket, response("302 Found", {}));
    } else {
        finish(socket, response("404 Not Found", "nothing here"));
    }
}

} // namespace

using TestServer = KalvorTest::LoopbackServer;

class TestDownload : public QObject
{
    Q_OBJECT

private:
    KalvorTest::TestCertificates m_certificates;
    // initTestCase gives this server neither key nor certificate; the other five get both.
    TestServer m_plain;
    TestServer m_tls;
    TestServer m_rogue;
    TestServer m_expired;
    TestServer m_notYetValid;
    TestServer m_wrongHost;
    // Holds the test CA as its only CA, so requests made with it accept no certificate on the
    // strength of the system's CAs.
    QSslConfiguration m_trustTestCa;

    TestServer &server(const QString &name)
    {
        const QHash<QString, TestServer *> servers{{"tls", &m_tls},
                                                   {"rogue", &m_rogue},
                                                   {"expired", &m_expired},
                                                   {"not yet valid", &m_notYetValid},
                                                   {"wrong host", &m_wrongHost}};
        // Names not in the table, "plain" among them, lead to the plain server.
        return *servers.value(name, &m_plain);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The openssl command comes with the packages the build installs
        // (scripts/common.sh), Qt's TLS back end with Qt.
        QString reason;
        QVERIFY2(KalvorTest::TestCertificates::available(&reason), qPrintable(reason));

        // A CA the requests trust, one they do not, and one server key whose
        // certificate each of them signs.
        QVERIFY(m_certificates.makeTrustedAndRogue());

        // Signed by the trusted CA, but out of date, not yet valid, or for
        // another host.
        const QString now = QDateTime::currentDateTimeUtc().toString("yyyyMMddhhmmss'Z'");
        // The expired and future certificates name the right host, so their dates are the only
        // reason to reject them.
        const QString ip = QStringLiteral("IP:127.0.0.1,DNS:localhost");
        QVERIFY(m_certificates.signWithDates("expired.crt", "20200101000000Z", "20200201000000Z", ip));
        QVERIFY(m_certificates.signWithDates("future.crt", "20990101000000Z", "20990201000000Z", ip));
        // Valid from this moment on, so only the host name can make the handshake fail.
        QVERIFY(m_certificates.signWithDates("wrong-host.crt", now, "20990101000000Z",
                                             QStringLiteral("DNS:elsewhere.example")));

        const QSslKey key = m_certificates.serverKey();
        QVERIFY(!key.isNull());
        const QList<QPair<TestServer *, QString>> certificates{{&m_tls, "server.crt"},
                                                               {&m_rogue, "rogue-server.crt"},
                                                               {&m_expired, "expired.crt"},
                                                               {&m_notYetValid, "future.crt"},
                                                               {&m_wrongHost, "wrong-host.crt"}};
        for (const auto &[target, file] : certificates) {
            // One key serves all five, since every certificate was issued for it. A certificate
            // that did not load is reported here by file name instead of surfacing later as a
            // handshake error.
            target->key = key;
            target->certificate = m_certificates.certificate(file);
            QVERIFY2(!target->certificate.isNull(), qPrintable(file));
        }

        m_trustTestCa = m_certificates.trusting();
        QCOMPARE(m_trustTestCa.caCertificates().size(), 1);
        QVERIFY(!m_trustTestCa.caCertificates().first().isNull());

        // Listening starts only when keys and certificates are in place, and before any data
        // function asks a server for its base address.
        for (TestServer *s : {&m_plain, &m_tls, &m_rogue, &m_expired, &m_notYetValid, &m_wrongHost}) {
            s->setHandler(answer);
            QVERIFY(s->listen(QHostAddress::LocalHost));
        }
    }

    void download_data()
    {
        QTest::addColumn<QString>("serverName");
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<int>("redirects");
        QTest::addColumn<bool>("trustTestCa");
        QTest::addColumn<QByteArray>("body");
        // "{url}" stands for the requested URL, "{plain}" for the plain server's base.
        QTest::addColumn<QString>("error");
        // Compare only the start of the error text (texts of the TLS library).
        QTest::addColumn<bool>("errorPrefix");

        // The error text is preset to this value, so the rows that succeed also prove that
        // download() leaves the string alone.
        const QString none = QStringLiteral("untouched");
        const QString exceeded = QStringLiteral("number of redirects exceeded!");
        const QString refused = QStringLiteral("insecure redirect refused!");
        const QString handshake = QStringLiteral("SSL handshake failed");

        QTest::newRow("http 200") << "plain"
                                  << "/ok" << 5 << 0 << false << QByteArray("hello kalvor") << none << false;
        QTest::newRow("http 404") << "plain"
                                  << "/missing" << 5 << 0 << false << QByteArray()
                                  << QStringLiteral("Error transferring {url} - server replied: Not Found") << false;
        // The budget counts redirects followed: /hop/2 needs two and passes, while /hop/3 in a
        // later row needs a third and fails.
        QTest::newRow("redirect within budget")
            << "plain"
            << "/hop/2" << 5 << 2 << false << QByteArray("arrived") << none << false;
        // A time-out of 0 means no time-out, not one that expires at once.
        QTest::newRow("redirect without time-out")
            << "plain"
            << "/hop/1" << 0 << 1 << false << QByteArray("arrived") << none << false;
        QTest::newRow("redirect over budget") << "plain"
                                              << "/hop/3" << 5 << 2 << false << QByteArray() << exceeded << false;
        QTest::newRow("redirect with no budget") << "plain"
                                                 << "/hop/1" << 5 << 0 << false << QByteArray() << exceeded << false;
        // The address can be put in here because Qt Test runs initTestCase before the data
        // functions, so the server already listens.
        QTest::newRow("redirect upgrade to https") << "plain" << QStringLiteral("/to/%1/ok").arg(m_tls.base()) << 5 << 1
                                                   << true << QByteArray("hello kalvor") << none << false;
        // One redirect is left in the budget, so the refusal is due to the target's scheme and not
        // to the count.
        QTest::newRow("redirect to a file refused")
            << "plain"
            << "/to/file:///etc/hostname" << 5 << 1 << false << QByteArray() << refused << false;
        // The message runs the address and the numbers together without spaces, and the comparison
        // is exact. With no reply at all, both counts are 0.
        QTest::newRow("inactivity time-out")
            << "plain"
            << "/silent" << 1 << 0 << false << QByteArray()
            << QStringLiteral("error downloading{url}: received0bytes of0bytes") << false;
        // The total of 200 comes from the Content-Length header; the 100 bytes received are not
        // returned as a body.
        QTest::newRow("time-out after partial body")
            << "plain"
            << "/partial" << 1 << 0 << false << QByteArray()
            << QStringLiteral("error downloading{url}: received100bytes of200bytes") << false;
        // 15 chunks 100 ms apart take about 1.5 s, longer than the 1 s time-out, so the row passes
        // only if arriving data restarts the wait.
        QTest::newRow("steady trickle never times out")
            << "plain"
            << "/trickle" << 1 << 0 << false << QByteArray(150, 't') << none << false;

        QTest::newRow("https 200") << "tls"
                                   << "/ok" << 5 << 0 << true << QByteArray("hello kalvor") << none << false;
        QTest::newRow("https redirect within budget")
            << "tls"
            << "/hop/2" << 5 << 2 << true << QByteArray("arrived") << none << false;
        // A budget of 3 leaves room to spare, so it is the step from https down to http that is
        // refused.
        QTest::newRow("https downgrade refused") << "tls" << QStringLiteral("/to/%1/ok").arg(m_plain.base()) << 5 << 3
                                                 << true << QByteArray() << refused << false;
        // The same server and path as in "https 200"; only the missing test CA makes the handshake
        // fail.
        QTest::newRow("https with system CAs only") << "tls"
                                                    << "/ok" << 5 << 0 << false << QByteArray() << handshake << true;
        QTest::newRow("https certificate from unknown CA")
            << "rogue"
            << "/ok" << 5 << 0 << true << QByteArray() << handshake << true;
        QTest::newRow("https certificate expired") << "expired"
                                                   << "/ok" << 5 << 0 << true << QByteArray() << handshake << true;
        QTest::newRow("https certificate not yet valid")
            << "not yet valid"
            << "/ok" << 5 << 0 << true << QByteArray() << handshake << true;
        QTest::newRow("https certificate for another host")
            << "wrong host"
            << "/ok" << 5 << 0 << true << QByteArray() << handshake << true;
        QTest::newRow("redirect without a location")
            << "plain"
            << "/no-location" << 5 << 1 << false << QByteArray()
            << QStringLiteral("redirect without a Location from {url}") << false;
    }

    // Bounds that hold whatever the server does: the body's size and the
    // whole download's time, redirects included.
    void limits_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("timeout");
        QTest::addColumn<qint64>("maxBytes");
        QTest::addColumn<int>("deadline");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("error");
        const QString tooLarge = QStringLiteral("download refused: {url} is larger than %1 bytes");
        QTest::newRow("endless body") << "/endless" << 5 << qint64(256 * 1024) << 30 << QByteArray()
                                      << tooLarge.arg(256 * 1024);
        QTest::newRow("announced 8 GB") << "/announce-huge" << 5 << qint64(1024 * 1024) << 30 << QByteArray()
                                        << tooLarge.arg(1024 * 1024);
        // "hello kalvor" is 12 bytes long: a body of exactly the limit passes, and the next row
        // lowers the limit to 11 to show the refusal.
        QTest::newRow("body at the limit")
            << "/ok" << 5 << qint64(12) << 30 << QByteArray("hello kalvor") << "untouched";
        QTest::newRow("body one byte over") << "/ok" << 5 << qint64(11) << 30 << QByteArray() << tooLarge.arg(11);
        // One byte every 0.5 s never lets a 1 s inactivity time-out expire.
        QTest::newRow("drip past the deadline") << "/drip" << 1 << qint64(1024) << 2 << QByteArray()
                                                << QStringLiteral("download of {url} took longer than 2 s");
        // The redirect does not start the 2 s afresh, and the message names the address being
        // fetched at the end, not the one first requested.
        QTest::newRow("deadline over redirects") << "/to//drip" << 1 << qint64(1024) << 2 << QByteArray()
                                                 << QStringLiteral("download of {plain}/drip took longer than 2 s");
    }

    void limits()
    {
        QFETCH(QString, path);
        QFETCH(int, timeout);
        QFETCH(qint64, maxBytes);
        QFETCH(int, deadline);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        const QString url = m_plain.base() + path;
        error.replace("{url}", url).replace("{plain}", m_plain.base());
        QString text = QStringLiteral("untouched");
        DownloadLimits limits;
        limits.maxBytes = maxBytes;
        limits.deadlineSeconds = deadline;
        // The leading :: is needed because the test slot named download hides the free function
        // inside this class. The budget of 1 matters only to the row that redirects.
        QCOMPARE(::download(url, timeout, &text, 1, limits), body);
        QCOMPARE(text, error);
    }

    // Only http and https as the first address: no local files, no data
    // carried in the URL itself, and no request is made.
    void otherSchemesAreRefused_data()
    {
        QTest::addColumn<QString>("url");
        QTest::newRow("file") << "file:///etc/hostname";
        QTest::newRow("data") << "data:text/plain,hello";
        QTest::newRow("ftp") << "ftp://127.0.0.1/x";
        QTest::newRow("no scheme") << "/etc/hostname";
    }

    void otherSchemesAreRefused()
    {
        QFETCH(QString, url);
        QString text;
        // The error pointer is set and a redirect is allowed, so nothing but the scheme can cause
        // the empty result.
        QCOMPARE(::download(url, 5, &text, 1), QByteArray());
        QCOMPARE(text, QStringLiteral("only http and https addresses can be downloaded: %1").arg(url));
    }

    void download()
    {
        QFETCH(QString, serverName);
        QFETCH(QString, path);
        QFETCH(int, timeout);
        QFETCH(int, redirects);
        QFETCH(bool, trustTestCa);
        QFETCH(QByteArray, body);
        QFETCH(QString, error);
        QFETCH(bool, errorPrefix);

        const QString url = server(serverName).base() + path;
        error.replace("{url}", url);
        QString text = QStringLiteral("untouched");
        // The shorter call passes no TLS settings and so relies on the defaults, which is what the
        // row with system CAs only is about.
        const QByteArray result = trustTestCa ? ::download(url, timeout, &text, redirects, m_trustTestCa)
                                              : ::download(url, timeout, &text, redirects);
        QCOMPARE(result, body);
        if (errorPrefix)
            QVERIFY2(text.startsWith(error), qPrintable(text));
        else
            QCOMPARE(text, error);
    }

    void sendsTheFixedUserAgent()
    {
        // Cleared first, so that a header left by an earlier request cannot satisfy the
        // comparison.
        m_plain.lastUserAgent.clear();
        QCOMPARE(::download(m_plain.base() + "/ok", 5), QByteArray("hello kalvor"));
        QCOMPARE(m_plain.lastUserAgent, QByteArray(expectedUserAgent));
    }

    // A 404 produces an error text, so this request takes the path on which a null pointer would
    // matter.
    void nullErrorPointerIsAllowed() { QVERIFY(::download(m_plain.base() + "/missing", 5, nullptr, 0).isEmpty()); }

    // The calling thread needs no event loop of its own.
    void runsOnAWorkerThread()
    {
        const QString url = m_tls.base() + "/hop/1";
        // Address and TLS settings are copied on this thread and captured by value, so the worker
        // never touches the test object or its servers.
        const QSslConfiguration ssl = m_trustTestCa;
        // Blocking on the future here would stop the thread that has to answer, and the download
        // could not complete. The polling below keeps events running and gives up after 10 s.
        QFuture<QByteArray> future = QtConcurrent::run([url, ssl] {
            QString error;
            return ::download(url, 5, &error, 1, ssl);
        });
        // This thread serves the requests meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10000);
        // The future has finished by now, so reading the result does not block.
        QCOMPARE(future.result(), QByteArray("arrived"));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
