#include "framework/core/Download.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QLoggingCategory>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>

namespace {

// The reply's error code goes to Qt's debug output under this category, off
// unless the logging rules switch it on (QT_LOGGING_RULES="kalvor.download.debug=true"):
// the caller gets the error text anyway, and a failed download is no fault
// of the program to print on the console.
Q_LOGGING_CATEGORY(downloadLog, "kalvor.download", QtInfoMsg)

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

bool isHttp(const QUrl &url)
{
    const QString scheme = url.scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https");
}

// A redirect may only keep or raise the transport security, and may not leave
// HTTP altogether (a file: target would read local files).
bool redirectAllowed(const QUrl &from, const QUrl &to)
{
    if (!isHttp(to))
        return false;
    return !(from.scheme().toLower() == QLatin1String("https") && to.scheme().toLower() != QLatin1String("https"));
}

bool isRedirectStatus(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Why the wait for a reply was cut short.
enum class Stop {
    No,
    Inactive,
    Deadline,
    TooLarge
};

QString stopText(Stop stop, const QString &url, qint64 received, qint64 total, const DownloadLimits &limits)
{
    switch (stop) {
    case Stop::TooLarge:
        return QStringLiteral("download refused: %1 is larger than %2 bytes").arg(url).arg(limits.maxBytes);
    case Stop::Deadline:
        return QStringLiteral("download of %1 took longer than %2 s").arg(url).arg(limits.deadlineSeconds);
    case Stop::Inactive:
    case Stop::No:
        break;
    }
    return incompleteText(url, received, total);
}

// Seconds as milliseconds for a timer; 0 (or less) means none.
int toMilliseconds(int seconds)
{
    return seconds <= 0 ? 0 : seconds > INT_MAX / 1000 ? INT_MAX : seconds * 1000;
}

} // namespace

QByteArray download(const QString &url, int timeoutSeconds, QString *error, int redirectsLeft,
                    const DownloadLimits &limits)
{
    return download(url, timeoutSeconds, error, redirectsLeft, QSslConfiguration::defaultConfiguration(), limits);
}

QByteArray download(const QString &url, int timeoutSeconds, QString *error, int redirectsLeft,
                    const QSslConfiguration &sslConfiguration, const DownloadLimits &limits)
{
    // A first address of another scheme would read local files (file:) or
    // hand back data from the URL itself (data:).
    if (!isHttp(QUrl(url, QUrl::TolerantMode))) {
        setError(error, QStringLiteral("only http and https addresses can be downloaded: %1").arg(url));
        return {};
    }
    const int timeoutMs = toMilliseconds(timeoutSeconds);
    const int deadlineMs = toMilliseconds(limits.deadlineSeconds);
    QElapsedTimer elapsed;
    elapsed.start();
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
        Stop stop = Stop::No;

        QEventLoop loop;
        QTimer inactivity;
        inactivity.setSingleShot(true);
        inactivity.setInterval(timeoutMs);
        QTimer deadline;
        deadline.setSingleShot(true);
        const auto restart = [&] {
            if (timeoutMs > 0)
                inactivity.start();
        };
        const auto stopWith = [&](Stop reason) {
            stop = reason;
            loop.quit();
        };
        // The announced length refuses a long body before it arrives; the
        // count received (the reply keeps it all in memory) stops one that
        // announces nothing.
        const auto tooLarge = [&](qint64 count) { return limits.maxBytes > 0 && count > limits.maxBytes; };
        QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
            if (tooLarge(reply->header(QNetworkRequest::ContentLengthHeader).toLongLong()))
                stopWith(Stop::TooLarge);
        });
        QObject::connect(reply, &QNetworkReply::downloadProgress, &loop, [&](qint64 bytesReceived, qint64 bytesTotal) {
            received = bytesReceived;
            total = bytesTotal;
            if (tooLarge(received) || tooLarge(total))
                stopWith(Stop::TooLarge);
            restart();
        });
        QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
            if (tooLarge(reply->bytesAvailable()))
                stopWith(Stop::TooLarge);
            restart();
        });
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        QObject::connect(&inactivity, &QTimer::timeout, &loop, [&] { stopWith(Stop::Inactive); });
        QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { stopWith(Stop::Deadline); });
        restart();
        if (deadlineMs > 0)
            deadline.start(int(std::max<qint64>(deadlineMs - elapsed.elapsed(), 0)));
        if (!reply->isFinished())
            loop.exec();
        inactivity.stop();
        deadline.stop();

        // A time-out is a failure even before the first byte arrived: an empty
        // result without an error text would pass for an empty body.
        if (tooLarge(reply->bytesAvailable()))
            stop = Stop::TooLarge;
        if (stop != Stop::No) {
            if (!reply->isFinished())
                reply->abort();
            setError(error, stopText(stop, current, received, total, limits));
            return {};
        }
        if (reply->error() != QNetworkReply::NoError) {
            qCDebug(downloadLog) << reply->error();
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
        if (isRedirectStatus(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt())) {
            setError(error, QStringLiteral("redirect without a Location from %1").arg(current));
            return {};
        }
        if (received == total)
            return reply->readAll();
        setError(error, incompleteText(current, received, total));
        return {};
    }
}
