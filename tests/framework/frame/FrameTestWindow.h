#pragma once

// A window derived from the frame that records what the frame asks of it.

#include "framework/frame/ZelMainWindow.h"
#include "framework/frame/ZelMainWindowPrivate.h"

#include "support/TestSandbox.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMenuBar>
#include <QTimer>
#include <QWidget>

#include <functional>

class FrameTestWindow : public ZelMainWindow
{

public:
    explicit FrameTestWindow(int featureBits, const QStringList &arguments = QStringList{QStringLiteral("kalvor")})
        : ZelMainWindow(Features::fromInt(featureBits), QStringLiteral("FrameTest"),
                        {{QStringLiteral("Ada Example"), QStringLiteral("ada@example.org")}},
                        QStringLiteral("A window for tests"))
        , arguments(arguments)
    {}

    FileTypes fileTypes() override
    {
        FileTypes types = ZelMainWindow::fileTypes();
        types.types.insert(QStringLiteral("Images"), {QStringLiteral("tif"), QStringLiteral("png")});
        return types;
    }

    bool openFile(const QString &path) override
    {
        opened.append(path);
        return openResult;
    }

    bool saveFile(const QString &path) override
    {
        saved.append(path);
        return saveResult;
    }

    void newFile() override { ++newFiles; }
    void settingsKeysChanged(const QStringList &keys) override { changedKeys += keys; }
    QStringList startupArguments() const override { return arguments; }

    using ZelMainWindow::buildWindowMenu;
    using ZelMainWindow::createPopupMenu;
    using ZelMainWindow::currentFile;
    using ZelMainWindow::handleDroppedFiles;
    using ZelMainWindow::openSDI;
    using ZelMainWindow::save;
    using ZelMainWindow::saveAs;
    using ZelMainWindow::setSaveAsExport;
    using ZelMainWindow::updateMenus;

    QMenu *menu(const QString &title) const
    {
        for (QAction *action : menuBar()->actions()) {
            if (action->menu() && action->text() == title)
                return action->menu();
        }
        return nullptr;
    }
    QMenu *recentMenu() const { return recentFilesMenu; }
    QMenu *dropDownMenu() const { return openMenu; }
    QToolBar *toolBar() const { return fileToolBar; }
    LogWidget *log() const { return logWidget; }
    QAction *saveFileAction() const { return saveAction; }
    QAction *exit() const { return exitAction; }
    QAction *fullScreen() const { return fullScreenAction; }

    QStringList arguments;
    QStringList opened;
    QStringList saved;
    QStringList changedKeys;
    int newFiles = 0;
    bool openResult = true;
    bool saveResult = true;
};

namespace FrameTest {

// The start-up pass and the first show run once per process; tests that show
// several windows start each as the first.
inline void resetProcessState()
{
    // The desktop's type registration is the foundation's business and tested there.
    qputenv(noShellRegistrationVariable, "1");
    ZelMainWindowStartup::startupPassDone = false;
    ZelMainWindowStartup::firstShowPending = true;
}

// A test function's clean start: the first window of the process, an empty
// store of the application scope, the sandbox as working folder.
inline void startClean()
{
    resetProcessState();
    QSettings().clear();
    reloadSettings(AbstractZelSetting::UserAppScope);
    QDir::setCurrent(KalvorTest::sandboxRoot());
}

// Texts of a menu's actions, separators as "-".
inline QStringList actionTexts(const QWidget *menu)
{
    QStringList texts;
    for (QAction *action : menu->actions())
        texts.append(action->isSeparator() ? QStringLiteral("-") : action->text());
    return texts;
}

// Runs answer on the first modal widget of type T that comes up (checking
// every 20 ms for up to a minute).
template<typename T>
void answerModal(std::function<void(T *)> answer)
{
    auto *timer = new QTimer;
    timer->setInterval(20);
    auto *tries = new int(0);
    QObject::connect(timer, &QTimer::timeout, [timer, tries, answer] {
        if (auto *widget = qobject_cast<T *>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            delete tries;
            answer(widget);
        } else if (++*tries > 3000) { // a dialog built on a busy machine can take seconds
            timer->stop();
            timer->deleteLater();
            delete tries;
        }
    });
    timer->start();
}

inline QString touch(const QString &path, const QByteArray &content = QByteArray("x"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(content);
    return QFileInfo(path).absoluteFilePath();
}

} // namespace FrameTest
