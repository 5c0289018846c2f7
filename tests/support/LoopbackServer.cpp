/*
 * Answers HTTP or HTTPS requests inside a test, and makes the certificates for HTTPS by running
 * the openssl command. The bytes of a connection gather in m_requests until its headers are
 * complete; then the handler gets the socket and the path, or a 404 goes out. The certificate
 * steps pass their results on as files in m_dir, so their order counts: a CA and the server's key
 * and request first, then the signing, then the reading into Qt's types. The certificate and key
 * must be set on the server before a client connects, as each connection looks at them afresh.
 */
#include "support/LoopbackServer.h"

#include <QDebug>
#include <QFile>
#include <QProcess>
#include <QSslSocket>
#include <QStandardPaths>

namespace KalvorTest {

LoopbackServer::LoopbackServer(QObject *parent)
    : QTcpServer(parent)
{}

void LoopbackServer::setHandler(Handler handler)
{
    m_handler = std::move(handler);
}

bool LoopbackServer::useTls() const
{
    return !certificate.isNull();
}

QString LoopbackServer::base() const
{
    // The port is 0 until the server listens, so ask for the base after that. The address is one
    // that makeServerKey() puts in the certificate.
    return QStringLiteral("%1://127.0.0.1:%2").arg(useTls() ? "https" : "http").arg(serverPort());
}

int LoopbackServer::requestCount() const
{
    return m_requestCount;
}

// Each extra header must bring its own CRLF, since the blank line that ends the headers follows
// them directly.
QByteArray LoopbackServer::response(const QByteArray &status, const QByteArray &body, const QByteArray &extraHeaders,
                                    const QByteArray &contentType)
{
    return "HTTP/1.1 " + status + "\r\nContent-Type: " + contentType + "\r\nContent-Length: "
        + QByteArray::number(body.size()) + "\r\nConnection: close\r\n" + extraHeaders + "\r\n" + body;
}

void LoopbackServer::finish(QTcpSocket *socket, const QByteArray &data)
{
    socket->write(data);
    // Closes only once the written data has gone out, so the response is not cut short.
    socket->disconnectFromHost();
}

// Overrides QTcpServer's own handling and queues nothing, so nextPendingConnection() does not hand
// out these sockets.
void LoopbackServer::incomingConnection(qintptr descriptor)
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
    // The pointer serves only as a key here. Without the removal, a later socket at the same
    // address would inherit an unfinished request.
    connect(socket, &QObject::destroyed, this, [this, socket] { m_requests.remove(socket); });
}

void LoopbackServer::onReadyRead(QTcpSocket *socket)
{
    // Headers may arrive in several pieces, so each read adds to what the socket sent before. The
    // reference dies with the entry's removal below; lines and path are copies and outlive it.
    QByteArray &request = m_requests[socket];
    request += socket->readAll();
    const int end = request.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    const QList<QByteArray> lines = request.left(end).split('\n');
    // "GET /a HTTP/1.1" gives "/a"; a malformed first line gives an empty path, as value()
    // tolerates a missing index.
    const QByteArray path = lines.value(0).split(' ').value(1);
    for (const QByteArray &line : lines) {
        if (line.toLower().startsWith("user-agent:"))
            lastUserAgent = line.mid(int(qstrlen("user-agent:"))).trimmed();
    }
    m_requests.remove(socket);
    // Counted before the handler runs, so a handler that asks for the count finds its own request
    // included.
    ++m_requestCount;
    if (m_handler)
        m_handler(socket, path);
    else
        finish(socket, response("404 Not Found", "nothing here"));
}

// --- TestCertificates ----------------------------------------------------------

TestCertificates::TestCertificates() = default;

// The reason is written only when the answer is false, and must not be null.
bool TestCertificates::available(QString *reason)
{
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty()) {
        *reason = QStringLiteral("the openssl command is needed to make the test certificates");
        return false;
    }
    if (!QSslSocket::supportsSsl()) {
        *reason = QStringLiteral("Qt has no TLS back end");
        return false;
    }
    return true;
}

bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(m_dir.path());
    process.start(QStringLiteral("openssl"), arguments);
    // A command that cannot start or runs beyond 30 seconds fails here too.
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        qWarning() << "openssl" << arguments << process.readAllStandardError();
        return false;
    }
    return true;
}

QByteArray TestCertificates::readFile(const QString &name) const
{
    // A file that cannot be read gives an empty array, and so a null certificate or key in the
    // callers.
    QFile file(m_dir.filePath(name));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool TestCertificates::writeFile(const QString &name, const QByteArray &contents)
{
    QFile file(m_dir.filePath(name));
    return file.open(QIODevice::WriteOnly) && file.write(contents) == contents.size();
}

bool TestCertificates::makeCa(const QString &name, const QString &commonName)
{
    // With -nodes the key has no passphrase, so later signing does not stop to ask for one. The
    // two file names are those signServer() builds from its ca argument.
    return m_dir.isValid()
        && openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    name + ".key", "-out", name + ".crt", "-days", "2", "-subj", "/CN=" + commonName, "-addext",
                    "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign"});
}

bool TestCertificates::makeServerKey()
{
    // One key and one request serve every server certificate. The extensions go in a file of their
    // own for signServer() to apply when it signs.
    return openssl({"req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1"})
        && writeFile("server.ext",
                     "basicConstraints=CA:FALSE\n"
                     "keyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\n"
                     "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
}

bool TestCertificates::signServer(const QString &ca, const QString &out)
{
    // -CAcreateserial makes the CA's .srl file if there is none; signWithDates() needs ca.srl, so
    // "ca" must have signed here before.
    return openssl({"x509", "-req", "-in", "server.csr", "-CA", ca + ".crt", "-CAkey", ca + ".key", "-CAcreateserial",
                    "-out", out, "-days", "2", "-extfile", "server.ext"});
}

// Through "openssl ca", which (unlike "openssl x509") takes any dates.
bool TestCertificates::signWithDates(const QString &out, const QString &start, const QString &end, const QString &host)
{
    // The certificate names the host in its subject too (Qt checks both).
    const QString commonName = host.section(',', 0, 0).section(':', 1);
    if (!openssl({"req", "-new", "-key", "server.key", "-out", out + ".csr", "-subj", "/CN=" + commonName}))
        return false;
    // index.txt is emptied at each call, so no earlier certificate is on record to clash with the
    // new one.
    const bool written = writeFile("ca.cnf",
                                   "[ca]\ndefault_ca = test\n[test]\ndatabase = index.txt\nnew_certs_dir = .\n"
                                   "serial = ca.srl\ndefault_md = sha256\npolicy = any\nunique_subject = no\n"
                                   "[any]\ncommonName = supplied\n")
        && writeFile("index.txt", {})
        && writeFile(out + ".ext",
                     "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                     "extendedKeyUsage=serverAuth\nsubjectAltName="
                         + host.toLatin1() + "\n");
    // -batch keeps openssl from asking for confirmation, which would hold the test until the
    // timeout.
    return written
        && openssl({"ca", "-batch", "-notext", "-config", "ca.cnf", "-cert", "ca.crt", "-keyfile", "ca.key", "-in",
                    out + ".csr", "-out", out, "-startdate", start, "-enddate", end, "-extfile", out + ".ext"});
}

bool TestCertificates::makeTrustedAndRogue()
{
    // Both server certificates hold the same key, so serverKey() fits either; they differ in the
    // CA that signed them.
    return makeCa("ca", "Kalvor Test CA") && makeCa("rogue", "Kalvor Rogue CA") && makeServerKey()
        && signServer("ca", "server.crt") && signServer("rogue", "rogue-server.crt");
}

QSslCertificate TestCertificates::certificate(const QString &file) const
{
    return QSslCertificate(readFile(file));
}

QSslKey TestCertificates::serverKey() const
{
    // The algorithm must match the elliptic-curve key made in makeServerKey().
    return QSslKey(readFile("server.key"), QSsl::Ec, QSsl::Pem);
}

QSslConfiguration TestCertificates::trusting(const QString &caFile) const
{
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list rather than adding to it: a server certificate signed by
    // another CA is refused.
    configuration.setCaCertificates({certificate(caFile)});
    return configuration;
}

} // namespace KalvorTest
