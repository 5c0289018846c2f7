#pragma once

#include <QByteArray>
#include <QSslConfiguration>
#include <QString>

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
//   only to http(s) targets, and never from https to http.
//
// HTTPS peers are always verified; a failed handshake gives an empty result and
// the reply's error text. An empty result means failure (or an empty body).
QByteArray download(const QString &url, int timeoutSeconds = 0, QString *error = nullptr, int redirectsLeft = 0);

// The same with the TLS settings (trusted CAs and so on) given by the caller;
// the overload above uses QSslConfiguration::defaultConfiguration().
QByteArray download(const QString &url, int timeoutSeconds, QString *error, int redirectsLeft,
                    const QSslConfiguration &sslConfiguration);
