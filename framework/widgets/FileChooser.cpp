/*
 * Turns a request for a path into a list of chosen paths by way of one replaceable function. The
 * helper for each kind fills a Request and passes it to choose(), which calls the function held by
 * installed(), a Qt dialog until setChooser puts another there, and tidies its answer. The
 * single-path helpers take the first entry, so a cancel reaches them as an empty list and leaves
 * them as a null string.
 */
#include "framework/widgets/FileChooser.h"

#include <QFileDialog>
#include <QFileInfo>

namespace FileChooser {

namespace {

QStringList showFileDialog(const Request &request)
{
    // Qt reports a cancelled single-path dialog as a null string; it must become an empty list,
    // not a list holding one empty path.
    const auto one = [](const QString &path) { return path.isEmpty() ? QStringList() : QStringList{path}; };
    switch (request.kind) {
    case Kind::OpenFile:
        return one(QFileDialog::getOpenFileName(request.parent, request.caption, request.start, request.filter,
                                                request.selectedFilter));
    case Kind::OpenFiles:
        return QFileDialog::getOpenFileNames(request.parent, request.caption, request.start, request.filter,
                                             request.selectedFilter);
    case Kind::Folder:
        return one(QFileDialog::getExistingDirectory(request.parent, request.caption, request.start,
                                                     QFileDialog::ShowDirsOnly));
    case Kind::SaveFile:
        return one(QFileDialog::getSaveFileName(request.parent, request.caption, request.start, request.filter,
                                                request.selectedFilter));
    case Kind::SaveFolder: {
        // Files stay visible, so that the user sees what a folder name would meet.
        QFileDialog dialog(request.parent, request.caption);
        dialog.setFileMode(QFileDialog::Directory);
        // The proposal is split in two: "/data/out" opens the dialog in "/data" with "out" as the
        // proposed name.
        dialog.setDirectory(QFileInfo(request.start).absolutePath());
        dialog.selectFile(QFileInfo(request.start).fileName());
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        return {dialog.selectedFiles().first()};
    }
    }
    return {};
}

Chooser &installed()
{
    // Built on the first call, so setChooser and choose() may come in either order, even during
    // static initialisation.
    static Chooser chooser = showFileDialog;
    return chooser;
}

} // namespace

void setChooser(Chooser chooser)
{
    // Calling an empty std::function throws, so the held chooser must never be empty.
    installed() = chooser ? std::move(chooser) : Chooser(showFileDialog);
}

QStringList choose(const Request &request)
{
    QStringList chosen = installed()(request);
    // A replaced chooser need not keep the rules of the dialogs: empty paths are dropped here, and
    // for the single-path kinds whatever follows the first path.
    chosen.removeAll(QString());
    if (request.kind != Kind::OpenFiles && chosen.size() > 1)
        chosen.resize(1);
    return chosen;
}

namespace {

Request request(Kind kind, QWidget *parent, const QString &caption, const QString &start,
                const QString &filter = QString(), QString *selectedFilter = nullptr)
{
    Request made;
    made.kind = kind;
    made.parent = parent;
    made.caption = caption;
    made.start = start;
    made.filter = filter;
    made.selectedFilter = selectedFilter;
    return made;
}

} // namespace

QString openFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                 QString *selectedFilter)
{
    return choose(request(Kind::OpenFile, parent, caption, start, filter, selectedFilter)).value(0);
}

QStringList openFiles(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                      QString *selectedFilter)
{
    return choose(request(Kind::OpenFiles, parent, caption, start, filter, selectedFilter));
}

QString folder(QWidget *parent, const QString &caption, const QString &start)
{
    return choose(request(Kind::Folder, parent, caption, start)).value(0);
}

QString saveFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                 QString *selectedFilter)
{
    return choose(request(Kind::SaveFile, parent, caption, start, filter, selectedFilter)).value(0);
}

QString saveFolder(QWidget *parent, const QString &caption, const QString &proposal)
{
    return choose(request(Kind::SaveFolder, parent, caption, proposal)).value(0);
}

} // namespace FileChooser
