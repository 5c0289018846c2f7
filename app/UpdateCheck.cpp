#include "app/UpdateCheck.h"

#include "framework/core/Download.h"
#include "framework/core/Logger.h"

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

QByteArray fetchVersionText(const QString &url)
{
    DownloadLimits limits;
    limits.maxBytes = maxReplyBytes;
    limits.deadlineSeconds = deadlineSeconds;
    QString error;
    const QByteArray reply = download(url, inactivitySeconds, &error, 0, limits);
    if (reply.isEmpty())
        LogStream(Log::Trace) << "Update check:" << url << error;
    return reply;
}
