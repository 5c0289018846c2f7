#include "WindowDriver.h"
#include "support/BoxAnswerer.h"
#include "support/LoopbackServer.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <QElapsedTimer>
#include <QFutureWatcherBase>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

using KalvorTest::LoopbackServer;

namespace {

const QByteArray portalPage = "<!DOCTYPE html>\n<html><head><title>Hotel Wi-Fi</title></head>\n"
                              "<body><form action=\"/login\">Room number <input name=\"room\"></form></body></html>\n";

// The version server: the reply by path, as the maker's server (or a captive
// portal in its place) might answer.
void answer(QTcpSocket *socket, const QByteArray &path)
{
    if (path == "/same")
        LoopbackServer::finish(socket, LoopbackServer::response("200 OK", "012345"));
    else if (path == "/same-line")
        LoopbackServer::finish(socket, LoopbackServer::response("200 OK", "012345\n"));
    else if (path == "/newer")
        LoopbackServer::finish(socket, LoopbackServer::response("200 OK", "012346\n"));
    else if (path == "/portal")
        LoopbackServer::finish(socket, LoopbackServer::response("200 OK", portalPage, {}, "text/html"));
    else if (path == "/moved")
        LoopbackServer::finish(socket, LoopbackServer::response("302 Found", {}, "Location: /same\r\n"));
    else if (path == "/endless") {
        // A body that never ends: the size limit stops it.
        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 64; ++i)
            socket->write(QByteArray(1024, '1'));
    } else if (path == "/slow") {
        QTimer::singleShot(400, socket,
                           [socket] { LoopbackServer::finish(socket, LoopbackServer::response("200 OK", "012345")); });
    } else
        LoopbackServer::finish(socket, LoopbackServer::response("404 Not Found", "nothing here"));
}

// What the process writes to its standard error while the capture lives.
class StderrCapture
{
public:
    StderrCapture()
    {
        if (!m_file.open())
            return;
        std::fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        dup2(m_file.handle(), STDERR_FILENO);
    }
    ~StderrCapture() { restore(); }

    QByteArray text()
    {
        restore();
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    void restore()
    {
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    QTemporaryFile m_file;
    int m_saved = -1;
};

QStringList textsFrom(const RecordingSink &sink, Log::LogLevel minimum)
{
    QStringList texts;
    for (const auto &[level, text] : sink.messages()) {
        if (level >= minimum)
            texts << text;
    }
    return texts;
}

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

    KalvorTest::TestCertificates certificates;
    LoopbackServer trusted;
    LoopbackServer rogue;
    quint16 closedPort = 0;
    std::unique_ptr<MainWindow> window;
    KalvorTest::BoxAnswerer boxes;
    QPointer<QTcpSocket> heldRequest;

    QAction *checkAction() { return WindowDriver::menuAction(*window, "?", "Check for Updates"); }

    bool checkRunning() const { return window->findChild<QFutureWatcherBase *>("updateCheckWatcher") != nullptr; }

    // Runs one check the way it starts: from the menu, or silently as the
    // start-up timer does; returns when it has ended and its box is closed.
    void runCheck(bool verbose)
    {
        if (verbose) {
            QAction *action = checkAction();
            QVERIFY(action);
            action->trigger();
        } else {
            window->checkForUpdates(false);
        }
        QVERIFY(checkRunning());
        QTRY_VERIFY_WITH_TIMEOUT(!checkRunning(), 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The test set-up installs openssl (scripts/common.sh): without it the
        // update check would go untested, which is a failure, not a skip.
        QString reason;
        QVERIFY2(KalvorTest::TestCertificates::available(&reason), qPrintable(reason));
        QVERIFY(certificates.makeTrustedAndRogue());
        for (auto [server, file] : {std::pair{&trusted, "server.crt"}, std::pair{&rogue, "rogue-server.crt"}}) {
            server->certificate = certificates.certificate(file);
            server->key = certificates.serverKey();
            QVERIFY(!server->certificate.isNull());
            server->setHandler([this](QTcpSocket *socket, const QByteArray &path) {
                // Held until the test answers it.
                if (path == "/held")
                    heldRequest = socket;
                else
                    answer(socket, path);
            });
            QVERIFY(server->listen(QHostAddress::LocalHost));
        }
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
        closed.close();
        // The program trusts the test CA the way it trusts any authority of
        // the system: through the default TLS configuration.
        QSslConfiguration::setDefaultConfiguration(certificates.trusting());

        boxes.saveScreenshots(QStringLiteral("update-box"));
        window = WindowDriver::showWindow();
        QVERIFY(window);
        // The servers answer on this thread: the 3-D graphs' first renders
        // (seconds with a software OpenGL on a busy machine) come first, or
        // the check's first request would wait past its inactivity limit.
        QVERIFY(WindowDriver::waitForDrawnGraphs());
    }

    void cleanupTestCase() { window.reset(); }

    void check_data()
    {
        QTest::addColumn<QString>("server"); // trusted, rogue or closed
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("verbose");
        QTest::addColumn<QString>("title"); // empty: no box
        QTest::addColumn<bool>("stored");

        const QString unreachable = QStringLiteral("Error");
        for (const bool verbose : {true, false}) {
            const char *by = verbose ? "user" : "silent";
            const auto row = [by](const char *name) -> QTestData & { return QTest::addRow("%s, %s", name, by); };
            row("up to date") << "trusted"
                              << "/same" << verbose << (verbose ? "Information" : "") << true;
            // The reply is compared without its line end.
            row("up to date with line feed") << "trusted"
                                             << "/same-line" << verbose << (verbose ? "Information" : "") << true;
            row("newer") << "trusted"
                         << "/newer" << verbose << "Update Available" << true;
            // A page in place of the version text is no answer.
            row("captive portal") << "trusted"
                                  << "/portal" << verbose << (verbose ? unreachable : QString()) << false;
            row("redirect") << "trusted"
                            << "/moved" << verbose << (verbose ? unreachable : QString()) << false;
            row("oversized reply") << "trusted"
                                   << "/endless" << verbose << (verbose ? unreachable : QString()) << false;
            row("not found") << "trusted"
                             << "/missing" << verbose << (verbose ? unreachable : QString()) << false;
            row("unreachable") << "closed"
                               << "/same" << verbose << (verbose ? unreachable : QString()) << false;
            // A server whose certificate no trusted authority signed.
            row("bad certificate") << "rogue"
                                   << "/same" << verbose << (verbose ? unreachable : QString()) << false;
        }
    }

    void check()
    {
        QFETCH(QString, server);
        QFETCH(QString, path);
        QFETCH(bool, verbose);
        QFETCH(QString, title);
        QFETCH(bool, stored);

        const QString base = server == "trusted" ? trusted.base()
            : server == "rogue"                  ? rogue.base()
                                                 : QStringLiteral("https://127.0.0.1:%1").arg(closedPort);
        versionUrlSetting.setValue(base + path);
        const QDateTime before = QDateTime::currentDateTime().addDays(-3);
        lastCheckForUpdatesTime.setValue(before);
        boxes.clear();

        runCheck(verbose);

        if (title.isEmpty()) {
            QCOMPARE(boxes.count(), 0);
        } else {
            QCOMPARE(boxes.count(), 1);
            const KalvorTest::BoxAnswerer::Box box = boxes.boxes().first();
            QCOMPARE(box.title, title);
            QCOMPARE(box.buttons, 1);
            if (title == "Information") {
                QCOMPARE(box.icon, QMessageBox::Information);
                QCOMPARE(box.text, QString("Vornak Kalvor is up-to-date."));
            } else if (title == "Error") {
                QCOMPARE(box.icon, QMessageBox::Warning);
                QCOMPARE(box.text,
                         QString("Unable to reach Vornak Orva Update server.\n"
                                 "Check you internet connection and try again."));
            } else {
                QCOMPARE(box.icon, QMessageBox::Warning);
                QCOMPARE(box.format, Qt::RichText);
                QVERIFY(box.opensLinks);
                QCOMPARE(box.text,
                         QString("A new version of Vornak Kalvor is available!<br/><br/>Please download "
                                 "and install the new version from:<br/><a href=\"%1\">%1</a>")
                             .arg(websiteUrl));
            }
        }

        const QDateTime last = lastCheckForUpdatesTime.value();
        if (stored) {
            QCOMPARE_LE(std::abs(last.secsTo(QDateTime::currentDateTime())), qint64(60));
            // Stored, so that the next start sees it.
            QSettings store;
            QCOMPARE(store.value(".lastCheckForUpdatesTime").toDateTime(), last);
        } else {
            QCOMPARE(last, before);
        }
    }

    // A second request while a check runs is dropped.
    void secondRequestWhileRunning()
    {
        versionUrlSetting.setValue(trusted.base() + "/slow");
        const int requestsBefore = trusted.requestCount();
        boxes.clear();
        QAction *action = checkAction();
        QVERIFY(action);
        action->trigger();
        action->trigger();
        window->checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(!checkRunning(), 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(trusted.requestCount() - requestsBefore, 1);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.boxes().first().title, QString("Information"));
    }

    // The user asks while the silent start-up check still waits for the
    // server: that check, once it ends, answers the user; no second request
    // goes out.
    void userAsksWhileSilentCheckWaits_data()
    {
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("title");
        QTest::newRow("up to date") << QByteArray("200 OK") << QByteArray("012345") << "Information";
        QTest::newRow("no version") << QByteArray("404 Not Found") << QByteArray("nothing here") << "Error";
    }

    void userAsksWhileSilentCheckWaits()
    {
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, title);
        versionUrlSetting.setValue(trusted.base() + "/held");
        const int requestsBefore = trusted.requestCount();
        heldRequest = nullptr;
        boxes.clear();
        window->checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(!heldRequest.isNull(), 30000);
        QAction *action = checkAction();
        QVERIFY(action);
        action->trigger();
        QVERIFY(checkRunning());
        LoopbackServer::finish(heldRequest, LoopbackServer::response(status, body));
        QTRY_VERIFY_WITH_TIMEOUT(!checkRunning(), 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(trusted.requestCount() - requestsBefore, 1);
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(boxes.boxes().first().title, title);
    }

    // The placeholder address under ".invalid" names no server: the check
    // sends nothing and says nothing but a trace line; the user, who asked,
    // hears that no answer came.
    void placeholderAddressIsNotAsked_data()
    {
        QTest::addColumn<bool>("verbose");
        QTest::newRow("silent") << false;
        QTest::newRow("user") << true;
    }

    void placeholderAddressIsNotAsked()
    {
        QFETCH(bool, verbose);
        versionUrlSetting.setValue(
            defaultRegistry(AbstractZelSetting::UserAppScope).value("Updates/Version address").toString());
        QVERIFY2(versionUrlSetting.value().contains(".invalid/"), qPrintable(versionUrlSetting.value()));
        const QDateTime before = QDateTime::currentDateTime().addDays(-3);
        lastCheckForUpdatesTime.setValue(before);
        boxes.clear();
        RecordingSink sink;
        StderrCapture errors;
        if (verbose)
            checkAction()->trigger();
        else
            window->checkForUpdates(false);
        QVERIFY(!checkRunning());
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(errors.text(), QByteArray());
        QCOMPARE(textsFrom(sink, Log::Info), QStringList());
        QCOMPARE(textsFrom(sink, Log::Trace).size(), 1);
        QVERIFY2(textsFrom(sink, Log::Trace).first().contains("placeholder"), qPrintable(sink.texts().join('\n')));
        if (verbose)
            QCOMPARE(boxes.summaries(),
                     QStringList{"Error: Unable to reach Vornak Orva Update server.\n"
                                 "Check you internet connection and try again."});
        else
            QCOMPARE(boxes.count(), 0);
        QCOMPARE(lastCheckForUpdatesTime.value(), before);
    }

    // A real address that gives no answer: one calm line in the log, no
    // warning, nothing on the console.
    void failedCheckIsOneCalmLine_data()
    {
        QTest::addColumn<QString>("server");
        QTest::newRow("connection refused") << "closed";
        QTest::newRow("untrusted certificate") << "rogue";
        QTest::newRow("not found") << "trusted";
    }

    void failedCheckIsOneCalmLine()
    {
        QFETCH(QString, server);
        const QString url = server == "rogue" ? rogue.base() + "/same"
            : server == "trusted"             ? trusted.base() + "/missing"
                                              : QStringLiteral("https://127.0.0.1:%1/same").arg(closedPort);
        versionUrlSetting.setValue(url);
        boxes.clear();
        RecordingSink sink;
        StderrCapture errors;
        runCheck(false);
        QCOMPARE(errors.text(), QByteArray());
        QCOMPARE(textsFrom(sink, Log::Warning), QStringList());
        const QStringList lines = textsFrom(sink, Log::Info);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Update check: no answer from " + url), qPrintable(lines.first()));
        QCOMPARE(boxes.count(), 0);
    }

    // Quitting while a check waits for a server that accepted and then stays
    // silent, or sends a byte now and then, ends the program at once: the
    // real window and application in a process of their own, closed as the
    // user closes them, right after the silent check at start has begun.
    void quitEndsAWaitingCheck_data()
    {
        QTest::addColumn<bool>("trickle");
        QTest::newRow("silent server") << false;
        QTest::newRow("trickling server") << true;
    }

    void quitEndsAWaitingCheck()
    {
        QFETCH(bool, trickle);
        LoopbackServer server;
        server.setHandler([trickle](QTcpSocket *socket, const QByteArray &) {
            if (!trickle)
                return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
            auto *drip = new QTimer(socket);
            connect(drip, &QTimer::timeout, socket, [socket] { socket->write("0"); });
            drip->start(500);
        });
        QVERIFY(server.listen(QHostAddress::LocalHost));

        // The store the program reads at start: the loopback address, and no
        // check yet, so that the silent one comes a second after start.
        QSettings store;
        store.setValue("Updates/Version address", server.base() + "/version");
        store.remove(".lastCheckForUpdatesTime");
        store.sync();
        QCOMPARE(store.status(), QSettings::NoError);

        QProcess program;
        program.setProcessChannelMode(QProcess::ForwardedChannels);
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(noShellRegistrationVariable, "1");
        program.setProcessEnvironment(environment);
        program.start(UPDATE_QUIT_HARNESS, {});
        QVERIFY(program.waitForStarted(30000));
        const auto stop = qScopeGuard([&program] {
            if (program.state() != QProcess::NotRunning) {
                program.kill();
                program.waitForFinished(10000);
            }
        });
        QTRY_VERIFY_WITH_TIMEOUT(server.requestCount() == 1 || program.state() == QProcess::NotRunning, 120000);
        QCOMPARE(program.state(), QProcess::Running);

        QElapsedTimer quitting;
        quitting.start();
        program.write("close\n");
        // It used to wait for ever. The bound, below the download's own limit
        // of 20 s, shows that quitting cut the download short; the test's
        // time limit catches a hang.
        QTRY_VERIFY_WITH_TIMEOUT(program.state() == QProcess::NotRunning, 60000);
        QCOMPARE_LT(quitting.elapsed(), qint64(15000));
        QCOMPARE(program.exitStatus(), QProcess::NormalExit);
        QCOMPARE(program.exitCode(), 0);

        store.setValue(".lastCheckForUpdatesTime", QDateTime::currentDateTime());
        store.sync();
    }

    void screenshot() { QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/update-window.png")); }
};

KALVOR_TEST_MAIN(TestUpdate)
#include "tst_gl_update.moc"
