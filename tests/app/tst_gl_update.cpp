#include "MessageBoxAnswerer.h"
#include "WindowDriver.h"
#include "support/LoopbackServer.h"
#include "support/TestMain.h"

#include <QFutureWatcherBase>
#include <QMenuBar>
#include <QMessageBox>
#include <QSettings>
#include <QTcpSocket>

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

} // namespace

class TestUpdate : public QObject
{
    Q_OBJECT

    KalvorTest::TestCertificates certificates;
    LoopbackServer trusted;
    LoopbackServer rogue;
    quint16 closedPort = 0;
    std::unique_ptr<MainWindow> window;
    MessageBoxAnswerer boxes{QStringLiteral("update-box")};

    QAction *checkAction()
    {
        for (QAction *menu : window->menuBar()->actions()) {
            if (menu->text() == "?" && menu->menu()) {
                for (QAction *action : menu->menu()->actions()) {
                    if (action->text() == "Check for Updates")
                        return action;
                }
            }
        }
        return nullptr;
    }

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
        QString reason;
        if (!KalvorTest::TestCertificates::available(&reason))
            QSKIP(qPrintable(reason));
        QVERIFY(certificates.makeTrustedAndRogue());
        for (auto [server, file] : {std::pair{&trusted, "server.crt"}, std::pair{&rogue, "rogue-server.crt"}}) {
            server->certificate = certificates.certificate(file);
            server->key = certificates.serverKey();
            QVERIFY(!server->certificate.isNull());
            server->setHandler(answer);
            QVERIFY(server->listen(QHostAddress::LocalHost));
        }
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        closedPort = closed.serverPort();
        closed.close();
        // The program trusts the test CA the way it trusts any authority of
        // the system: through the default TLS configuration.
        QSslConfiguration::setDefaultConfiguration(certificates.trusting());

        window = WindowDriver::showWindow();
        QVERIFY(window);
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
        boxes.seen.clear();

        runCheck(verbose);

        if (title.isEmpty()) {
            QCOMPARE(boxes.seen.size(), 0);
        } else {
            QCOMPARE(boxes.seen.size(), 1);
            const MessageBoxAnswerer::Seen &box = boxes.seen.first();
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
        boxes.seen.clear();
        QAction *action = checkAction();
        QVERIFY(action);
        action->trigger();
        action->trigger();
        window->checkForUpdates(false);
        QTRY_VERIFY_WITH_TIMEOUT(!checkRunning(), 30000);
        QTRY_VERIFY(!QApplication::activeModalWidget());
        QCOMPARE(trusted.requestCount() - requestsBefore, 1);
        QCOMPARE(boxes.seen.size(), 1);
        QCOMPARE(boxes.seen.first().title, QString("Information"));
    }

    void screenshot() { QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/update-window.png")); }
};

KALVOR_TEST_MAIN(TestUpdate)
#include "tst_gl_update.moc"
