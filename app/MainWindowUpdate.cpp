/*
 * Starts the update check and reports its outcome. The first slot passes on the version address
 * and the verbose flag; the second classifies the reply, stores the time of a valid check and
 * chooses a message box. A check that is not verbose stays silent unless an update is available.
 */
#include "app/ApplicationSettings.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/UpdateCheck.h"
#include "framework/core/Logger.h"

#include <QDateTime>
#include <QMessageBox>

namespace {

// Modal: exec returns only once the user has closed the box.
void showUpdateBox(QMessageBox::Icon icon, const QString &title, const QString &text, Qt::TextFormat format)
{
    QMessageBox box(icon, title, text, QMessageBox::Ok);
    box.setTextFormat(format);
    // Links can be clicked only in rich text; plain messages allow no interaction, not even
    // selecting text.
    box.setTextInteractionFlags(format == Qt::RichText ? Qt::TextBrowserInteraction : Qt::NoTextInteraction);
    box.exec();
}

} // namespace

void MainWindow::checkForUpdates(bool verbose)
{
    // Read here: the settings belong to the GUI thread.
    d->updateCheck->start(versionUrlSetting.value(), verbose);
}

void MainWindow::onCheckForUpdatesFinished(const QByteArray &reply, bool verbose)
{
    // Only a reply that reads as a version counts as a check: a captive
    // portal's page neither announces an update nor postpones the next check.
    const VersionReply answer = classifyVersionReply(reply, versionId);
    if (answer != VersionReply::Unavailable)
        lastCheckForUpdatesTime.setValue(QDateTime::currentDateTime());

    switch (answer) {
    case VersionReply::Unavailable:
        if (verbose)
            showUpdateBox(
                QMessageBox::Warning, tr("Error"),
                tr("Unable to reach Vornak Orva Update server.\nCheck you internet connection and try again."),
                Qt::PlainText);
        break;
    case VersionReply::UpToDate:
        if (verbose)
            showUpdateBox(QMessageBox::Information, tr("Information"), tr("Vornak Kalvor is up-to-date."),
                          Qt::PlainText);
        break;
    case VersionReply::UpdateAvailable:
        // Shown whatever verbose says. The address is escaped because it goes into HTML, and the
        // one arg call fills both %1 places, link target and link text.
        showUpdateBox(QMessageBox::Warning, tr("Update Available"),
                      tr("A new version of Vornak Kalvor is available!<br/><br/>Please download and install the new "
                         "version from:<br/><a href=\"%1\">%1</a>")
                          .arg(websiteUrl.toHtmlEscaped()),
                      Qt::RichText);
        break;
    }
}
