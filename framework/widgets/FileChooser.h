#pragma once

// The one way the program asks the user for a file or a folder: the window's
// open, save, export, batch and blur dialogs, the log's file and the settings'
// path fields all go through choose(). Tests replace the chooser once with
// setChooser, so that no file dialog ever opens; the default shows Qt's file
// dialogs with each request's title, filters and start path.
//
// GUI thread only.

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace FileChooser {

enum class Kind {
    OpenFile,  // one existing file
    OpenFiles, // one or more existing files
    Folder,    // an existing folder, folders only shown
    SaveFile,  // a file to write
    SaveFolder // a folder to write into, start proposing a name in its parent
};

struct Request
{
    Kind kind = Kind::OpenFile;
    QWidget *parent = nullptr;
    QString caption;
    // The start folder; for the save kinds also a proposed file name.
    QString start;
    // Name filters separated by ";;"; empty: every file.
    QString filter;
    // In: the filter shown first; out: the filter the user chose. May be null.
    QString *selectedFilter = nullptr;
};

// The paths chosen, empty when the user cancelled; one path except for
// Kind::OpenFiles.
using Chooser = std::function<QStringList(const Request &request)>;

// A null chooser restores the file dialogs.
void setChooser(Chooser chooser);

QStringList choose(const Request &request);

// The requests of each kind, through choose(); an empty path is a cancel.
QString openFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                 QString *selectedFilter = nullptr);
QStringList openFiles(QWidget *parent, const QString &caption, const QString &start, const QString &filter,
                      QString *selectedFilter = nullptr);
QString folder(QWidget *parent, const QString &caption, const QString &start = QString());
QString saveFile(QWidget *parent, const QString &caption, const QString &start, const QString &filter = QString(),
                 QString *selectedFilter = nullptr);
QString saveFolder(QWidget *parent, const QString &caption, const QString &proposal);

} // namespace FileChooser
