#include "app/OutputDialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace OutputDialogs {

namespace {

QString defaultFolder(QWidget *parent, const QString &caption)
{
    return QFileDialog::getExistingDirectory(parent, caption, QString(), QFileDialog::ShowDirsOnly);
}

QString defaultSaveFile(QWidget *parent, const QString &caption, const QString &filter)
{
    return QFileDialog::getSaveFileName(parent, caption, QString(), filter);
}

FolderChooser &folderChooser()
{
    static FolderChooser chooser = defaultFolder;
    return chooser;
}

SaveFileChooser &saveFileChooser()
{
    static SaveFileChooser chooser = defaultSaveFile;
    return chooser;
}

} // namespace

void setFolderChooser(FolderChooser chooser)
{
    folderChooser() = chooser ? std::move(chooser) : FolderChooser(defaultFolder);
}

void setSaveFileChooser(SaveFileChooser chooser)
{
    saveFileChooser() = chooser ? std::move(chooser) : SaveFileChooser(defaultSaveFile);
}

QString chooseFolder(QWidget *parent, const QString &caption)
{
    return folderChooser()(parent, caption);
}

QString chooseSaveFile(QWidget *parent, const QString &caption, const QString &filter)
{
    return saveFileChooser()(parent, caption, filter);
}

void warn(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace OutputDialogs
