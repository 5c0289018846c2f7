#include "framework/core/Download.h"

#include <QDebug>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <climits>

namespace {

const char *const userAgent = "Mozilla/5.0 (iPhone; CPU iPhone OS 5_0 like Mac OS X) AppleWebKit/534.46 (KHTML, like "
                              "Gecko) Version/5.1 Mobile/9A334 Safari/7534.48.3";

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The parts follow each other without blanks, as the method defines it.
QString incompleteText(const QString &url, qint64 received, qint64 total)
{
    return QStringLiteral("error downloading") + url + QStringLiteral(": received") + QString::number(received)
        + QStringLiteral("bytes of") + QString::number(total) + QStringLiteral("bytes");
}

// A redirect may only keep or raise the transport security, and may not leave
// HTTP altogether (a file: target would read local files).
bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    const QString target = to.scheme();
    if (target != QLatin1String("http") && target != QLatin1String("https"))
        return false;
    return !(from.scheme() == QLatin1String("https") && target != QLatin1String("https"));
}

} // namespace

QByteArray download(const QString &url, int timeoutSeconds, QString *error, int redirectsLeft)
{
    return download(url, timeoutSeconds, error, redirectsLeft, QSslConfiguration::defaultConfiguration());
}

QByteArray download(const QString &url, int timeoutSeconds, QString *error, int redirectsLeft,
                    const QSslConfiguration &sslConfiguration)
{
    // 0 (or a negative count) means no time-out.
    const int timeoutMs = timeoutSeconds <= 0 ? 0 : timeoutSeconds > INT_MAX / 1000 ? INT_MAX : timeoutSeconds * 1000;
    QString current = url;
    for (;;) {
        QNetworkAccessManager manager;
        // Redirects are followed here, hop by hop, so that the budget and the
        // scheme rules apply; the reply itself finishes on the 3xx answer.
        manager.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        manager.setStrictTransportSecurityEnabled(false);

        QNetworkRequest request(QUrl(current, QUrl::TolerantMode));
        request.setSslConfiguration(sslConfiguration);
        request.setHeader(QNetworkRequest::UserAgentHeader, QByteArray(userAgent));

        QNetworkReply *reply = manager.get(request);
        qint64 received = 0;
        qint64 total = 0;
        bool timedOut = false;

        QEventLoop loop;
        QTimer inactivity;
        inactivity.setSingleShot(true);
        inactivity.setInterval(timeoutMs);
        const auto restart = [&] {
            if (timeoutMs > 0)
                inactivity.start();
        };
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 bytesReceived, qint64 bytesTotal) {
            received = bytesReceived;
            total = bytesTotal;
            restart();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, restart);
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&inactivity, &QTimer::timeout, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        restart();
        if (!reply->isFinished())
            loop.exec();
        inactivity.stop();

        // A time-out is a failure even before the first byte arrived: an empty
        // result without an error text would pass for an empty body.
        if (timedOut) {
            reply->abort();
            setError(error, incompleteText(current, received, total));
            return {};
        }
        if (reply->error() != QNetworkReply::NoError) {
            qDebug() << reply->error();
            setError(error, reply->errorString());
            return {};
        }
        const QUrl target = reply->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
        if (!target.isEmpty()) {
            if (redirectsLeft < 1) {
                setError(error, QStringLiteral("number of redirects exceeded!"));
                return {};
            }
            const QUrl resolved = reply->url().resolved(target);
            if (!redirectAllowed(reply->url(), resolved)) {
                setError(error, QStringLiteral("insecure redirect refused!"));
                return {};
            }
            current = resolved.toString();
            --redirectsLeft;
            continue;
        }
        if (received == total)
            return reply->readAll();
        setError(error, incompleteText(current, received, total));
        return {};
    }
}
