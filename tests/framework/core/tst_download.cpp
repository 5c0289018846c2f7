#include "framework/core/Download.h"

#include "support/TestMain.h"

#include <QHash>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

namespace {

const char *const expectedUserAgent =
    "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like "
    "Gecko) Version/5.1 Mobile/9A334 Safari/7534.48.3";

QByteArray response(const QByteArray &status, const QByteArray &body, const QByteArray &extraHeaders = {})
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

QByteArray redirect(const QByteArray &location)
{
    return response("302 Found", {}, "Location: " + location + "\r\n");
}

} // namespace

// A tiny HTTP/1.1 server on 127.0.0.1, plain or TLS, that answers by path:
//   /ok               200 "hello kalvor"
//   /missing          404
//   /hop/N            302 to /hop/N-1, /hop/0 answers 200 "arrived"
//   /to/<url>         302 to <url>
//   /silent           reads the request and never answers
//   /partial          announces 200 bytes, sends 100, then stays silent
//   /trickle          no length; 10 bytes every 100 ms, 15 times, then closes
class TestServer : public QTcpServer
{
public:
    QSslCertificate certificate;
    QSslKey key;
    QByteArray lastUserAgent;

    bool useTls() const { return !certificate.isNull(); }
    QString base() const
    {
        return QStringLiteral("%1://127.0.0.1:%2").arg(useTls() ? "https" : "http").arg(serverPort());
    }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        QTcpSocket *socket = nullptr;
        if (useTls()) {
            auto *tls = new QSslSocket(this);
            tls->setSocketDescriptor(descriptor);
            tls->setLocalCertificate(certificate);
            tls->setPrivateKey(key);
            tls->startServerEncryption();
            socket = tls;
        } else {
            socket = new QTcpSocket(this);
            socket->setSocketDescriptor(descriptor);
        }
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // A handshake the client refuses ends with an error: just drop the socket.
        connect(socket, &QAbstractSocket::errorOccurred, socket, &QObject::deleteLater);
    }

private:
    QHash<QTcpSocket *, QByteArray> m_requests;

    void onReadyRead(QTcpSocket *socket)
    {
        QByteArray &request = m_requests[socket];
        request += socket->readAll();
        const int end = request.indexOf("\r\n\r\n");
        if (end < 0)
            return;
        const QList<QByteArray> lines = request.left(end).split('\n');
        const QByteArray path = lines.value(0).split(' ').value(1);
        for (const QByteArray &line : lines) {
            if (line.toLower().startsWith("user-agent:"))
                lastUserAgent = line.mid(int(qstrlen("user-agent:"))).trimmed();
        }
        m_requests.remove(socket);
        answer(socket, path);
    }

    void answer(QTcpSocket *socket, const QByteArray &path)
    {
        if (path == "/ok") {
            finish(socket, response("200 OK", "hello kalvor"));
        } else if (path.startsWith("/hop/")) {
            const int left = path.mid(5).toInt();
            finish(socket,
                   left == 0 ? response("200 OK", "arrived") : redirect("/hop/" + QByteArray::number(left - 1)));
        } else if (path.startsWith("/to/")) {
            finish(socket, redirect(path.mid(4)));
        } else if (path == "/silent") {
            // Keep the connection open and say nothing.
        } else if (path == "/partial") {
            socket->write("HTTP/1.1 200 OK\r\nContent-Length: 200\r\nConnection: close\r\n\r\n");
            socket->write(QByteArray(100, 'x'));
        } else if (path == "/trickle") {
            socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
            auto *timer = new QTimer(socket);
            auto sent = std::make_shared<int>(0);
            connect(timer, &QTimer::timeout, socket, [socket, timer, sent] {
                socket->write(QByteArray(10, 't'));
                if (++*sent == 15) {
                    timer->stop();
                    socket->disconnectFromHost();
                }
            });
            timer->start(100);
        } else {
            finish(socket, response("404 Not Found", "nothing here"));
        }
    }

    static void finish(QTcpSocket *socket, const QByteArray &data)
    {
        socket->write(data);
        socket->disconnectFromHost();
    }
};

class TestDownload : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    TestServer m_plain;
    TestServer m_tls;
    TestServer m_rogue;
    QSslConfiguration m_trustTestCa;

    bool openssl(const QStringList &arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_dir.path());
        process.start(QStringLiteral("openssl"), arguments);
        if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            qWarning() << "openssl" << arguments << process.readAllStandardError();
            return false;
        }
        return true;
    }

    bool makeCa(const QString &name, const QString &commonName)
    {
        return openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=" + commonName,
                        "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"});
    }

    bool signServer(const QString &ca, const QString &out)
    {
        return openssl({"x509", "-req", "-in", "server.csr", "-CA", ca + ".crt", "-CAkey", ca + ".key",
                        "-CAcreateserial", "-out", out, "-days", "2", "-extfile", "server.ext"});
    }

    QByteArray readFile(const QString &name)
    {
        QFile file(m_dir.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    TestServer &server(const QString &name) { return name == "tls" ? m_tls : name == "rogue" ? m_rogue : m_plain; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
            QSKIP("the openssl command is needed to make the test certificates");
        QVERIFY(QSslSocket::supportsSsl());

        // A CA the requests trust, one they do not, and one server key whose
        // certificate each of them signs.
        QVERIFY(makeCa("ca", "Kalvor Test CA"));
        QVERIFY(makeCa("rogue", "Kalvor Rogue CA"));
        QVERIFY(openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                         "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"}));
        QFile ext(m_dir.filePath("server.ext"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("basicConstraints=CA:FALSE\n"
                  "keyUsage=critical,digitalSignature\n"
                  "extendedKeyUsage=serverAuth\n"
                  "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        ext.close();
        QVERIFY(signServer("ca", "server.crt"));
        QVERIFY(signServer("rogue", "rogue-server.crt"));

        const QSslKey key(readFile("server.key"), QSsl::Ec, QSsl::Pem);
        QVERIFY(!key.isNull());
        m_tls.key = key;
        m_tls.certificate = QSslCertificate(readFile("server.crt"));
        m_rogue.key = key;
        m_rogue.certificate = QSslCertificate(readFile("rogue-server.crt"));
        QVERIFY(!m_tls.certificate.isNull());
        QVERIFY(!m_rogue.certificate.isNull());

        const QSslCertificate ca(readFile("ca.crt"));
        QVERIFY(!ca.isNull());
        m_trustTestCa = QSslConfiguration::defaultConfiguration();
        m_trustTestCa.setCaCertificates({ca});

        for (TestServer *s : {&m_plain, &m_tls, &m_rogue})
            QVERIFY(s->listen(QHostAddress::LocalHost));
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

        const QString none = QStringLiteral("untouched");
        const QString exceeded = QStringLiteral("number of redirects exceeded!");
        const QString refused = QStringLiteral("insecure redirect refused!");
        const QString handshake = QStringLiteral("SSL handshake failed");

        QTest::newRow("http 200") << "plain"
                                  << "/ok" << 5 << 0 << false << QByteArray("hello kalvor") << none << false;
        QTest::newRow("http 404") << "plain"
                                  << "/missing" << 5 << 0 << false << QByteArray()
                                  << QStringLiteral("Error transferring {url} - server replied: Not Found") << false;
        QTest::newRow("redirect within budget")
            << "plain"
            << "/hop/2" << 5 << 2 << false << QByteArray("arrived") << none << false;
        QTest::newRow("redirect without time-out")
            << "plain"
            << "/hop/1" << 0 << 1 << false << QByteArray("arrived") << none << false;
        QTest::newRow("redirect over budget") << "plain"
                                              << "/hop/3" << 5 << 2 << false << QByteArray() << exceeded << false;
        QTest::newRow("redirect with no budget") << "plain"
                                                 << "/hop/1" << 5 << 0 << false << QByteArray() << exceeded << false;
        QTest::newRow("redirect upgrade to https") << "plain" << QStringLiteral("/to/%1/ok").arg(m_tls.base()) << 5 << 1
                                                   << true << QByteArray("hello kalvor") << none << false;
        QTest::newRow("redirect to a file refused")
            << "plain"
            << "/to/file:///etc/hostname" << 5 << 1 << false << QByteArray() << refused << false;
        QTest::newRow("inactivity time-out")
            << "plain"
            << "/silent" << 1 << 0 << false << QByteArray()
            << QStringLiteral("error downloading{url}: received0bytes of0bytes") << false;
        QTest::newRow("time-out after partial body")
            << "plain"
            << "/partial" << 1 << 0 << false << QByteArray()
            << QStringLiteral("error downloading{url}: received100bytes of200bytes") << false;
        QTest::newRow("steady trickle never times out")
            << "plain"
            << "/trickle" << 1 << 0 << false << QByteArray(150, 't') << none << false;

        QTest::newRow("https 200") << "tls"
                                   << "/ok" << 5 << 0 << true << QByteArray("hello kalvor") << none << false;
        QTest::newRow("https redirect within budget")
            << "tls"
            << "/hop/2" << 5 << 2 << true << QByteArray("arrived") << none << false;
        QTest::newRow("https downgrade refused") << "tls" << QStringLiteral("/to/%1/ok").arg(m_plain.base()) << 5 << 3
                                                 << true << QByteArray() << refused << false;
        QTest::newRow("https with system CAs only") << "tls"
                                                    << "/ok" << 5 << 0 << false << QByteArray() << handshake << true;
        QTest::newRow("https certificate from unknown CA")
            << "rogue"
            << "/ok" << 5 << 0 << true << QByteArray() << handshake << true;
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
        m_plain.lastUserAgent.clear();
        QCOMPARE(::download(m_plain.base() + "/ok", 5), QByteArray("hello kalvor"));
        QCOMPARE(m_plain.lastUserAgent, QByteArray(expectedUserAgent));
    }

    void nullErrorPointerIsAllowed() { QVERIFY(::download(m_plain.base() + "/missing", 5, nullptr, 0).isEmpty()); }

    // The calling thread needs no event loop of its own.
    void runsOnAWorkerThread()
    {
        const QString url = m_tls.base() + "/hop/1";
        const QSslConfiguration ssl = m_trustTestCa;
        QFuture<QByteArray> future = QtConcurrent::run([url, ssl] {
            QString error;
            return ::download(url, 5, &error, 1, ssl);
        });
        // This thread serves the requests meanwhile.
        QTRY_VERIFY_WITH_TIMEOUT(future.isFinished(), 10000);
        QCOMPARE(future.result(), QByteArray("arrived"));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestDownload)
#include "tst_download.moc"
