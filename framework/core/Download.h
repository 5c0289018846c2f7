#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

// Bounds of one download, redirects included. The defaults fit a short text
// such as the update check's version; 0 switches a bound off.
struct DownloadLimits
{
    qint64 maxBytes = 1024 * 1024; // the body; a longer one is refused
    int deadlineSeconds = 60;      // the whole download, however steadily data arrives
};

// Blocking HTTP(S) GET of one URL.
//
// The calling thread waits in a private event loop, so it needs no event loop of
// its own; events of other objects living in that thread are processed during
// the wait (call it on a worker thread, not the GUI thread).
//
// - timeoutSeconds: inactivity time-out; the clock restarts whenever data
//   arrives. 0 waits until the reply finishes, however long.
// - error: written only on failure, may be null.
// - redirectsLeft: how many redirects may be followed. Redirects are followed
//   only to http(s) targets, and never from https to http; a redirect without
//   a target is an error.
// - limits: the largest body and the overall deadline (see DownloadLimits).
//
// Only http and https URLs are fetched (a file: or data: URL is an error).
// HTTPS peers are always verified; a failed handshake gives an empty result and
// the reply's error text. An empty result means failure (or an empty body).
QByteArray download(const QString &url, int timeoutSeconds = 0, QString *error = nullptr, int redirectsLeft = 0,
                    const DownloadLimits &limits = DownloadLimits());

// The same with the TLS settings (trusted CAs and so on) given by the caller;
// the overload above uses QSslConfiguration::defaultConfiguration().
QByteArray download(const QString &url, int timeoutSeconds, QString *error, int redirectsLeft,
                    const QSslConfiguration &sslConfiguration, const DownloadLimits &limits = DownloadLimits());
