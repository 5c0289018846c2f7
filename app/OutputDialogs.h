#pragma once

// The dialogs of the main window's output commands (protocol export, image
// blur): the folder and save-file choosers and the warning box. Tests replace
// the choosers, so that no native dialog ever opens; the defaults run
// QFileDialog. An empty path means the user cancelled.
//
// GUI thread only.

#include <QString>

#include <functional>

class QWidget;

namespace OutputDialogs {

using FolderChooser = std::function<QString(QWidget *parent, const QString &caption)>;
using SaveFileChooser = std::function<QString(QWidget *parent, const QString &caption, const QString &filter)>;

// A null chooser restores the default.
void setFolderChooser(FolderChooser chooser);
void setSaveFileChooser(SaveFileChooser chooser);

// An existing folder, without start folder.
QString chooseFolder(QWidget *parent, const QString &caption);
// A file name to save under, without start folder or proposed name.
QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &filter);

// A modal warning box without parent, one OK button, plain text.
void warn(const QString &title, const QString &text);

} // namespace OutputDialogs
