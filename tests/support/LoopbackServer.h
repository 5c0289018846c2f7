#pragma once

// Network tests without the network: a small HTTP/1.1 server on 127.0.0.1,
// plain or TLS, and a throw-away certificate authority made with the openssl
// command, whose server certificates name 127.0.0.1 and localhost.

#include <QByteArray>
#include <QHash>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>

class QTcpSocket;

namespace KalvorTest {

// Answers each request by the handler, which gets the socket and the request
// path and writes (or withholds) the answer. Serves from the thread it lives
// in, so that thread's event loop must run while a client waits (a client on
// a worker thread, or QTRY_* waits on this one).
class LoopbackServer : public QTcpServer
{
public:
    using Handler = std::function<void(QTcpSocket *socket, const QByteArray &path)>;

    explicit LoopbackServer(QObject *parent = nullptr);

    // TLS with this certificate and key; a null certificate serves plain HTTP.
    QSslCertificate certificate;
    QSslKey key;
    QByteArray lastUserAgent; // of the last complete request

    void setHandler(Handler handler);
    bool useTls() const;
    // "http(s)://127.0.0.1:<port>" of the listening server.
    QString base() const;
    // Requests whose head has arrived, since the server was made.
    int requestCount() const;

    // A complete answer with length and "Connection: close".
    static QByteArray response(const QByteArray &status, const QByteArray &body, const QByteArray &extraHeaders = {},
                               const QByteArray &contentType = "text/plain");
    // Writes the answer and closes the connection.
    static void finish(QTcpSocket *socket, const QByteArray &data);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void onReadyRead(QTcpSocket *socket);

    Handler m_handler;
    QHash<QTcpSocket *, QByteArray> m_requests;
    int m_requestCount = 0;
};

// Keys and certificates in a temporary folder, made by the openssl command.
// Files are named by the caller ("ca" makes ca.key and ca.crt).
class TestCertificates
{
public:
    TestCertificates();

    // False (with a reason) when the openssl command or TLS support is missing.
    static bool available(QString *reason);

    // A self-signed CA.
    bool makeCa(const QString &name, const QString &commonName);
    // The server key server.key, shared by every server certificate.
    bool makeServerKey();
    // A server certificate for 127.0.0.1 and localhost, signed by the CA, valid now.
    bool signServer(const QString &ca, const QString &out);
    // A server certificate of the CA "ca" with the given validity (openssl's
    // "YYYYMMDDhhmmssZ") and subjectAltName text ("IP:...,DNS:...").
    bool signWithDates(const QString &out, const QString &start, const QString &end, const QString &host);

    // The common case: the CA "ca" that clients trust, the CA "rogue" that
    // they do not, and the server certificates server.crt and rogue-server.crt.
    bool makeTrustedAndRogue();

    QSslCertificate certificate(const QString &file) const;
    QSslKey serverKey() const;
    // The default configuration with the CA as its only trusted authority.
    QSslConfiguration trusting(const QString &caFile = QStringLiteral("ca.crt")) const;

private:
    bool openssl(const QStringList &arguments);
    QByteArray readFile(const QString &name) const;
    bool writeFile(const QString &name, const QByteArray &contents);

    QTemporaryDir m_dir;
};

} // namespace KalvorTest
