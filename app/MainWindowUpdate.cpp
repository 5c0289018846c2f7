#include "app/ApplicationSettings.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/UpdateCheck.h"
#include "framework/core/Logger.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QMessageBox>

namespace {

void showUpdateBox(QMessageBox::Icon icon, const QString &title, const QString &text, Qt::TextFormat format)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.setTextFormat(format);
    box.setTextInteractionFlags(format == Qt::RichText ? Qt::TextBrowserInteraction : Qt::NoTextInteraction);
    box.exec();
}

} // namespace

void MainWindow::checkForUpdates(bool verbose)
{
    if (d->updateCheckRunning)
        return;
    // Read here: the settings belong to the GUI thread.
    const QString url = versionUrlSetting.value();
    if (isPlaceholderAddress(url)) {
        // No server to ask yet: nothing goes out, and only the user, who
        // asked, hears that there was no answer.
        LogStream(Log::Trace) << "Update check skipped: the version address" << url << "is a placeholder";
        d->updateCheckVerbose = verbose;
        takeVersionReply({});
        return;
    }
    d->updateCheckRunning = true;
    d->updateCheckVerbose = verbose;
    // A child of the window, so that it goes with the window when a check
    // is still running then; its result is dropped with it.
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    watcher->setObjectName(QStringLiteral("updateCheckWatcher"));
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, &MainWindow::onCheckForUpdatesFinished);
    // Stopped, at the latest, when the window goes: quitting never waits for
    // the server.
    d->updateFetch = std::make_unique<VersionFetch>(url);
    watcher->setFuture(d->updateFetch->future());
}

void MainWindow::onCheckForUpdatesFinished()
{
    auto *watcher = dynamic_cast<QFutureWatcher<QByteArray> *>(sender());
    if (!watcher)
        return;
    const QByteArray reply = watcher->result();
    // Not deleted here: the watcher is still inside its own signal.
    watcher->deleteLater();
    d->updateFetch.reset();
    d->updateCheckRunning = false;
    takeVersionReply(reply);
}

void MainWindow::takeVersionReply(const QByteArray &reply)
{
    // Only a reply that reads as a version counts as a check: a captive
    // portal's page neither announces an update nor postpones the next check.
    const VersionReply answer = classifyVersionReply(reply, versionId);
    if (answer != VersionReply::Unavailable)
        lastCheckForUpdatesTime.setValue(QDateTime::currentDateTime());

    switch (answer) {
    case VersionReply::Unavailable:
        if (d->updateCheckVerbose)
            showUpdateBox(
                QMessageBox::Warning, tr("Error"),
                tr("Unable to reach Vornak Orva Update server.\nCheck you internet connection and try again."),
                Qt::PlainText);
        break;
    case VersionReply::UpToDate:
        if (d->updateCheckVerbose)
            showUpdateBox(QMessageBox::Information, tr("Information"), tr("Vornak Kalvor is up-to-date."),
                          Qt::PlainText);
        break;
    case VersionReply::UpdateAvailable:
        showUpdateBox(QMessageBox::Warning, tr("Update Available"),
                      tr("A new version of Vornak Kalvor is available!<br/><br/>Please download and install the new "
                         "version from:<br/><a href=\"%1\">%1</a>")
                          .arg(websiteUrl.toHtmlEscaped()),
                      Qt::RichText);
        break;
    }
}
