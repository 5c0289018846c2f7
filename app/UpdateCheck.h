#pragma once

// The update check: its state, its download and the reading of the server's
// reply.

#include <QByteArray>
#include <QFuture>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class QThread;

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

// True for an address whose host lies in the reserved ".invalid" domain (the
// placeholder of a build without the maker's server): no check can reach it.
bool isPlaceholderAddress(const QString &url);

// Downloads the version text from url: HTTPS with the peer's certificate
// verified, no redirects, 5 s without progress or 20 s in all, at most 1 KiB.
// Empty on any failure, which is logged as one line at info level. Blocks:
// runs on a worker thread (it keeps an event loop of its own).
QByteArray fetchVersionText(const QString &url);

// fetchVersionText on a thread of its own rather than the shared pool, which
// the application waits for when it ends: stopping ends a download that still
// waits for a silent or trickling server at once, so that quitting is never
// held up by it. Created and stopped on one thread (the GUI thread).
class VersionFetch
{
public:
    // Starts the download at once.
    explicit VersionFetch(const QString &url);
    // Stops a download still running and waits for its thread.
    ~VersionFetch();
    Q_DISABLE_COPY_MOVE(VersionFetch)

    // Finishes with the reply; empty when the download failed or was stopped.
    QFuture<QByteArray> future() const { return m_future; }
    // Ends a running download at once; returns when its thread has ended.
    void stop();

private:
    QFuture<QByteArray> m_future;
    std::atomic<bool> m_stopped{false};
    std::unique_ptr<QThread> m_thread;
};

// One check at a time, and who is waiting for its answer. A check started
// silently (at start-up) answers the user too when the user asks while it
// runs, so that the user's request is never dropped. Lives on the GUI
// thread; destroying it stops a running download and drops its reply.
class UpdateCheck : public QObject
{
    Q_OBJECT

public:
    explicit UpdateCheck(QObject *parent = nullptr);
    ~UpdateCheck() override;

    // Asks url for the version text; userAsked: the user chose the command.
    // While a check runs, no second one starts. A placeholder address is not
    // asked: the answer (empty) comes at once.
    void start(const QString &url, bool userAsked);
    bool isRunning() const { return m_fetch != nullptr; }

Q_SIGNALS:
    // The server's reply, empty for none; userAsked when the user asked for
    // this check before it ended.
    void answered(const QByteArray &reply, bool userAsked);

private:
    void onFetched();

    std::unique_ptr<VersionFetch> m_fetch;
    bool m_userAsked = false;
};
