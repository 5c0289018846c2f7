#include "app/ApplicationSettings.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/UpdateCheck.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QMessageBox>
#include <QtConcurrent>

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
    d->updateCheckRunning = true;
    d->updateCheckVerbose = verbose;
    // Read here: the settings belong to the GUI thread.
    const QString url = versionUrlSetting.value();
    // A child of the window, so that it goes with the window when a check
    // is still running then; its result is dropped with it.
    auto *watcher = new QFutureWatcher<QByteArray>(this);
    watcher->setObjectName(QStringLiteral("updateCheckWatcher"));
    connect(watcher, &QFutureWatcher<QByteArray>::finished, this, &MainWindow::onCheckForUpdatesFinished);
    watcher->setFuture(QtConcurrent::run([url] { return fetchVersionText(url); }));
}

void MainWindow::onCheckForUpdatesFinished()
{
    auto *watcher = dynamic_cast<QFutureWatcher<QByteArray> *>(sender());
    if (!watcher)
        return;
    const QByteArray reply = watcher->result();
    // Not deleted here: the watcher is still inside its own signal.
    watcher->deleteLater();
    d->updateCheckRunning = false;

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
