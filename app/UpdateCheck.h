#pragma once

// The update check's download and the reading of the server's reply.

#include <QByteArray>
#include <QString>

// What a reply of the update server says.
enum class VersionReply {
    Unavailable,    // no reply, or one that is not a version text (a captive portal's page, say)
    UpToDate,       // the version built into the program
    UpdateAvailable // another version text
};

// The reply compared with the installed version after trimming white space
// at both ends. A version text is at most 32 characters of letters, digits,
// ".", "_", "+" and "-".
VersionReply classifyVersionReply(const QByteArray &reply, const QByteArray &installedVersion);

// Downloads the version text from url: HTTPS with the peer's certificate
// verified, no redirects, 5 s without progress or 20 s in all, at most 1 KiB.
// Empty on any failure (logged at trace level). Blocks: runs on a worker
// thread (it keeps an event loop of its own).
QByteArray fetchVersionText(const QString &url);
