#include "app/UpdateCheck.h"

#include "framework/core/Download.h"
#include "framework/core/Logger.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QThread>
#include <QUrl>

#include <utility>

namespace {

constexpr int inactivitySeconds = 5;
constexpr int maxVersionLength = 32;
// A version text is a few bytes; anything near this is no version.
constexpr qint64 maxReplyBytes = 1024;
constexpr int deadlineSeconds = 20;

bool isVersionText(const QByteArray &text)
{
    if (text.isEmpty() || text.size() > maxVersionLength)
        return false;
    for (const char c : text) {
        const bool allowed = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.'
            || c == '_' || c == '+' || c == '-';
        if (!allowed)
            return false;
    }
    return true;
}

} // namespace

VersionReply classifyVersionReply(const QByteArray &reply, const QByteArray &installedVersion)
{
    const QByteArray version = reply.trimmed();
    if (!isVersionText(version))
        return VersionReply::Unavailable;
    return version == installedVersion ? VersionReply::UpToDate : VersionReply::UpdateAvailable;
}

bool isPlaceholderAddress(const QString &url)
{
    const QString host = QUrl(url, QUrl::TolerantMode).host().toLower();
    return host == QLatin1String("invalid") || host.endsWith(QLatin1String(".invalid"));
}

QByteArray fetchVersionText(const QString &url)
{
    DownloadLimits limits;
    limits.maxBytes = maxReplyBytes;
    limits.deadlineSeconds = deadlineSeconds;
    QString error;
    const QByteArray reply = download(url, inactivitySeconds, &error, 0, limits);
    if (reply.isEmpty()) {
        LogStream(Log::Info) << QStringLiteral("Update check: no answer from %1%2")
                                    .arg(url, error.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(error));
    }
    return reply;
}

VersionFetch::VersionFetch(const QString &url)
{
    auto promise = std::make_shared<QPromise<QByteArray>>();
    m_future = promise->future();
    promise->start();
    m_thread.reset(QThread::create([promise, url, stopped = &m_stopped] {
        QByteArray reply = fetchVersionText(url);
        if (stopped->load())
            reply.clear();
        promise->addResult(reply);
        promise->finish();
    }));
    m_thread->setObjectName(QStringLiteral("Update check"));
    m_thread->start();
}

VersionFetch::~VersionFetch()
{
    stop();
}

void VersionFetch::stop()
{
    m_stopped = true;
    // exit() ends every event loop the thread runs, the download's own among
    // them, and makes any loop it enters later return at once; the download
    // then gives up with what it has.
    while (!m_thread->wait(QDeadlineTimer(20)))
        m_thread->exit();
}

UpdateCheck::UpdateCheck(QObject *parent)
    : QObject(parent)
{}

UpdateCheck::~UpdateCheck() = default;

void UpdateCheck::start(const QString &url, bool userAsked)
{
    if (isRunning()) {
        // The running check's answer goes to the user as well.
        m_userAsked = m_userAsked || userAsked;
        return;
    }
    if (isPlaceholderAddress(url)) {
        // No server to ask yet: nothing goes out.
        LogStream(Log::Trace) << "Update check skipped: the version address" << url << "is a placeholder";
        Q_EMIT answered({}, userAsked);
        return;
    }
    m_userAsked = userAsked;
    // A child, so that its result is dropped when the check goes.
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    watcher->setObjectName(QStringLiteral("updateCheckWatcher"));
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, &UpdateCheck::onFetched);
    m_fetch = std::make_unique<VersionFetch>(url);
    watcher->setFuture(m_fetch->future());
}

void UpdateCheck::onFetched()
{
    auto *watcher = dynamic_cast<QFutureWatcher<QByteArray> *>(sender());
    if (!watcher)
        return;
    const QByteArray reply = watcher->result();
    // Not deleted here: the watcher is still inside its own signal.
    watcher->deleteLater();
    m_fetch.reset();
    Q_EMIT answered(reply, std::exchange(m_userAsked, false));
}
