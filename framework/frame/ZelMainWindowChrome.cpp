// ZelMainWindow: about box, licences, context menu and icon size, themes,
// Window menu, full screen, tray icon, closing and the URL handler.

#include "framework/core/BasicsSystem.h"
#include "framework/core/Logger.h"
#include "framework/core/Version.h"
#include "framework/frame/LogWidget.h"
#include "framework/frame/ZelMainWindow.h"
#include "framework/frame/ZelMainWindowPrivate.h"
#include "framework/widgets/ActionFactory.h"

#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QDirIterator>
#include <QDockWidget>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScreen>
#include <QSslSocket>
#include <QStatusBar>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QToolBar>

namespace {

// Data of the maker shown in the about box.
const char makerName[] = "Vornak Optical Systems";
const char makerInstitute[] = "Institute of Optical Sensor Systems";
const char makerCity[] = "Berlin";
const char makerWebsite[] = "https://vornak.example.org";

// Holds the name of the style the application started with. It stays empty until
// rememberStartStyle fills it, and applyTheme reads it to get back to light.
QString &startStyleName()
{
    static QString name;
    return name;
}

// Produces both halves of one licence entry: the link is appended to index, and the section it
// points to is returned. Both use the same anchor, or the link would lead nowhere.
QString licenceSections(const QString &title, const QString &anchor, const QString &text, QString &index)
{
    // Licences are plain text: an address in angle brackets must stay visible.
    index += QStringLiteral("<li><a href=\"#%1\">%2</a></li>").arg(anchor, title.toHtmlEscaped());
    return QStringLiteral("<a name=\"%1\"></a><h2>%2</h2><pre>%3</pre>")
        .arg(anchor, title.toHtmlEscaped(), text.toHtmlEscaped());
}

} // namespace

// Only the first call that finds a style stores anything. It has to run before the first setStyle,
// because after that the current style may already be the dark theme's "Fusion".
void rememberStartStyle()
{
    if (startStyleName().isEmpty() && QApplication::style())
        startStyleName() = QApplication::style()->name();
}

// Switches style and palette together. The widget serves only the light branch, where its style
// supplies the standard palette, so it must not be null there.
void applyTheme(QWidget *widget, bool dark)
{
    rememberStartStyle();
    if (!dark) {
        // The style the application started with: the desktop's choice.
        const QString name = startStyleName().isEmpty() ? QStringLiteral("Fusion") : startStyleName();
        QApplication::setStyle(QStyleFactory::create(name));
        // Read after setStyle, so that a widget without a style of its own hands out the palette
        // of the style just set.
        QApplication::setPalette(widget->style()->standardPalette());
        return;
    }
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    // Starts from the current palette, so roles not named below keep their present colours.
    QPalette palette = QApplication::palette();
    // Without a colour group, setBrush writes the active, inactive and disabled groups at once. A
    // setDisabled for the same role must therefore follow its set, or it would be overwritten.
    const auto set = [&palette](QPalette::ColorRole role, const QColor &colour) { palette.setBrush(role, colour); };
    const auto setDisabled = [&palette](QPalette::ColorRole role, const QColor &colour) {
        palette.setBrush(QPalette::Disabled, role, colour);
    };
    set(QPalette::WindowText, QColor(200, 200, 200));
    setDisabled(QPalette::WindowText, QColor(150, 150, 150));
    set(QPalette::Button, QColor(53, 53, 53));
    set(QPalette::Light, QColor(53, 53, 53));
    set(QPalette::Dark, QColor(0, 0, 0));
    set(QPalette::Mid, QColor(100, 75, 100));
    set(QPalette::Text, QColor(200, 200, 200));
    setDisabled(QPalette::Text, QColor(150, 150, 150));
    set(QPalette::BrightText, QColor(255, 127, 255));
    set(QPalette::ButtonText, QColor(255, 255, 255));
    set(QPalette::Base, QColor(53, 53, 53));
    set(QPalette::Window, QColor(53, 53, 53));
    set(QPalette::Highlight, QColor(105, 158, 207));
    set(QPalette::HighlightedText, QColor(255, 255, 127));
    // A factor of 200 halves the brightness: the green part drops from 255 to about 127.
    setDisabled(QPalette::HighlightedText, QColor(0, 255, 127).darker(200));
    set(QPalette::Link, QColor(112, 146, 190));
    set(QPalette::AlternateBase, QColor(100, 100, 100));
    QApplication::setPalette(palette);
}

// Works on a copy of the icon and hands it back to the action at the end. An icon without
// available sizes skips the loop and is set back as it was.
void overlayActionIcon(QAction *action, const QIcon &overlay)
{
    QIcon icon = action->icon();
    const QList<QSize> sizes = icon.availableSizes();
    for (const QSize &size : sizes) {
        // A pixmap icon is never scaled up. An overlay that only has a 16x16 picture therefore
        // covers just the upper left quarter of a 32x32 icon.
        const QPixmap top = overlay.pixmap(size);
        if (top.isNull())
            continue;
        QPixmap base = icon.pixmap(size);
        QPainter painter(&base);
        painter.drawPixmap(0, 0, top);
        // Painting must have ended before the pixmap is read again and added to the icon.
        painter.end();
        icon.addPixmap(base);
    }
    action->setIcon(icon);
}

// Hides the base function, which is not virtual, so a call through a QWidget pointer changes the
// window's icon only. A tray icon or about action that does not exist yet is skipped and does not
// receive the icon later from here.
void ZelMainWindow::setWindowIcon(const QIcon &icon)
{
    QMainWindow::setWindowIcon(icon);
    if (trayIcon)
        trayIcon->setIcon(icon);
    if (aboutAction)
        aboutAction->setIcon(icon);
}

// Builds one HTML text and shows it in a modal box. The description and the authors are inserted
// as HTML, so markup in them takes effect. The "build" versions are those compiled against, the
// "running" ones those loaded now.
void ZelMainWindow::about()
{
    QString authorBlock;
    for (const Author &author : std::as_const(authors))
        authorBlock += author.first + QStringLiteral(" (<a href=\"mailto:") + author.second + QStringLiteral("\">")
            + author.second + QStringLiteral("</a>)<br />");
    const QString website = QString::fromLatin1(makerWebsite);
    // Drops the scheme from the visible link text: for "https" the "://" is found at index 5, so
    // the text starts at index 8.
    const QString websiteText = website.mid(website.indexOf(QStringLiteral("://")) + 3);
    const QString name = QCoreApplication::applicationName();
    const QString text = QStringLiteral("<b><font size=\"+2\">") + name + QStringLiteral(" </font></b><br>")
        + versionText() + QStringLiteral("<p><b>Description:</b><br />") + description
        + QStringLiteral("</p><p><b>Developed by:</b><br />") + authorBlock + QStringLiteral("<br />")
        + QString::fromLatin1(makerName) + QStringLiteral("<br /> ") + QString::fromLatin1(makerInstitute)
        + QStringLiteral("<br />") + QString::fromLatin1(makerCity) + QStringLiteral("<br /><a href=\"") + website
        + QStringLiteral("\" target=\"_blank\">") + websiteText
        + QStringLiteral("</a></p><hr/><b>Qt Libraries</b>: <br/>build: ") + QStringLiteral(QT_VERSION_STR)
        + QStringLiteral("<br/>running: ") + QString::fromLatin1(qVersion())
        + QStringLiteral("<br/><hr/><b>OpenSSL Libraries</b>: <br/>build: ")
        + QSslSocket::sslLibraryBuildVersionString() + QStringLiteral("<br/>running: ")
        + QSslSocket::sslLibraryVersionString();
    QMessageBox::about(this, tr("About ") + name, text);
}

// Only stores the text. showLicenses reads the store when it builds the page, so a page already
// open does not change.
void ZelMainWindow::addLicense(const QString &title, const QString &text)
{
    d->licenses.insert(title, text);
}

// Collects the resource licences first, then those from addLicense. Index and content grow side by
// side and are joined at the end, which puts the complete index above the first section.
void ZelMainWindow::showLicenses()
{
    QString index;
    QString content;
    QDirIterator files(QStringLiteral(":/licenses/"), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QStringList parts = QString::fromUtf8(file.readAll()).split(QStringLiteral("<SEPARATOR_TITLE_CONTENT>"));
        // A usable file holds the separator exactly once, with the title before it and the text
        // after it. Any other file is left out of the page without a message.
        if (parts.size() != 2)
            continue;
        const QString title = parts.at(0).trimmed();
        QString anchor = title;
        // A title such as "Foo Bar" gets the anchor "Foo_Bar"; the visible heading keeps its
        // blank.
        anchor.replace(QLatin1Char(' '), QLatin1Char('_'));
        content += licenceSections(title, anchor, parts.at(1).trimmed(), index);
    }
    for (auto it = d->licenses.cbegin(); it != d->licenses.cend(); ++it)
        content += licenceSections(it.key(), it.key(), it.value(), index);
    const QString page = QStringLiteral("<h1>Third party licenses</h1>")
        + QStringLiteral("<p>This piece of software has been written with the help of the following libraries:</p>")
        + QStringLiteral("<ol>") + index + QStringLiteral("</ol>") + content;

    // The page has no parent, so it is an independent window that does not block this one. It
    // deletes itself when closed, and the connection below closes it when the main window is
    // destroyed.
    auto *browser = new QTextBrowser;
    browser->setObjectName(QStringLiteral("licensePage"));
    browser->setAttribute(Qt::WA_DeleteOnClose);
    browser->setReadOnly(true);
    browser->setWindowTitle(tr("Third Party Licenses"));
    browser->setHtml(page);
    connect(this, &QObject::destroyed, browser, &QWidget::close);
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the page at half the width and three quarters of the height: on a free area of
        // 1920x1080 it is inset by 480 and 135 on each side, giving 960x810.
        browser->setGeometry(
            area.adjusted(area.width() / 4, area.height() / 8, -(area.width() / 4), -(area.height() / 8)));
    }
    browser->show();
}

// Extends Qt's list of docks and toolbars: icon sizes and the text switch go in front of it, the
// status bar switch behind it. The menu is built anew on each call, so the check marks show the
// current state.
QMenu *ZelMainWindow::createPopupMenu()
{
    QMenu *menu = QMainWindow::createPopupMenu();
    // Qt returns null when the window has neither docks nor toolbars; the frame's own entries are
    // still wanted then.
    if (!menu)
        menu = new QMenu(this);
    // Remembered before anything is inserted, as the position for the entries in front. When it is
    // null, insertAction appends, so the order also holds for an empty menu.
    QAction *first = menu->actions().isEmpty() ? nullptr : menu->actions().first();

    auto *sizes = new QActionGroup(menu);
    sizes->setExclusive(true);
    for (int size : {16, 32, 64}) {
        auto *action = new QAction(tr("Icon size: %1x%1").arg(size), sizes);
        action->setCheckable(true);
        // The size travels with the action, and onSetIconSize reads it from there.
        action->setProperty("size", size);
        action->setChecked(iconSize().width() == size);
        menu->insertAction(first, action);
    }
    connect(sizes, &QActionGroup::triggered, this, &ZelMainWindow::onSetIconSize);

    auto *iconText = new QAction(tr("Show icon text"), menu);
    iconText->setCheckable(true);
    iconText->setChecked(toolButtonStyle() == Qt::ToolButtonTextUnderIcon);
    connect(iconText, &QAction::triggered, this, &ZelMainWindow::setIconTextVisible);
    menu->insertAction(first, iconText);
    menu->insertSeparator(first);

    auto *statusBarAction = new QAction(tr("Status bar"), menu);
    statusBarAction->setCheckable(true);
    // statusBar() creates the bar if the window has none, so opening this menu can give the window
    // one.
    statusBarAction->setChecked(!statusBar()->isHidden());
    connect(statusBarAction, &QAction::toggled, statusBar(), &QWidget::setVisible);
    menu->addAction(statusBarAction);
    return menu;
}

void ZelMainWindow::onSetIconSize(QAction *action)
{
    // Keeps the size within 16 to 64. An action without the "size" property yields 0 and so ends
    // up at 16.
    const int size = qBound(16, action->property("size").toInt(), 64);
    d->iconSize.setValue(size);
    QMainWindow::setIconSize(QSize(size, size));
}

void ZelMainWindow::setIconTextVisible(bool on)
{
    setToolButtonStyle(on ? Qt::ToolButtonTextUnderIcon : Qt::ToolButtonIconOnly);
    d->iconTextVisible.setValue(on);
}

void ZelMainWindow::buildWindowMenu()
{
    const QList<QDockWidget *> docks = findChildren<QDockWidget *>();
    if (!docks.isEmpty()) {
        QAction *heading = windowMenu->addAction(QIcon(QStringLiteral(":/DockWindows.ico")), tr("Dock Windows"));
        heading->setEnabled(false);
        for (QDockWidget *dock : docks) {
            // findChildren searches the whole tree and also finds docks of main windows nested
            // inside this one. Only those whose parent is this window belong in its menu; the
            // toolbars below are filtered the same way.
            if (dock->parentWidget() == this)
                windowMenu->addAction(dock->toggleViewAction());
        }
        if (showLogOnErrorAction)
            windowMenu->addAction(showLogOnErrorAction);
        windowMenu->addSeparator();
    }
    const QList<QToolBar *> toolBars = findChildren<QToolBar *>();
    if (!toolBars.isEmpty()) {
        QAction *heading = windowMenu->addAction(QIcon(QStringLiteral(":/Toolbar.ico")), tr("Toolbars"));
        heading->setEnabled(false);
        for (QToolBar *toolBar : toolBars) {
            if (toolBar->parentWidget() == this)
                windowMenu->addAction(toolBar->toggleViewAction());
        }
    }
    if (features & (Feature_FullScreenCentral | Feature_FullScreenWindow))
        fullScreenAction = createAction(windowMenu, tr("&Toggle Fullscreen"), this, &ZelMainWindow::toggleFullScreen,
                                        QKeySequence(Qt::Key_F11));
    updateMenuVisibility();
}

// Has two modes. With Feature_FullScreenWindow the whole window switches back and forth. Otherwise
// the central widget is detached and shown alone, and only leaveFullScreen brings it back; a
// further call meanwhile finds no central widget and does nothing.
void ZelMainWindow::toggleFullScreen()
{
    if (!(features & Feature_FullScreenWindow)) {
        QWidget *central = centralWidget();
        if (!central)
            return;
        // Saved while the layout is still complete; leaveFullScreen restores docks and toolbars
        // from it.
        frameSettings()->setValue(FrameKeys::tmpState, saveState());
        // Detached first, so that the window does not delete it.
        central->setParent(nullptr);
        setCentralWidget(nullptr);
        // The detached widget is a window of its own, so its keys and its close request no longer
        // pass through this one. The filter catches them and leads back to leaveFullScreen.
        central->installEventFilter(this);
        central->showFullScreen();
        d->fullScreenWidget = central;
        return;
    }
    if (isFullScreen()) {
        if (frameSettings()->value(FrameKeys::tmpMaximized, false).toBool())
            showMaximized();
        else
            showNormal();
    } else {
        // Must be read before showFullScreen; the way back uses it to choose between maximized and
        // normal.
        frameSettings()->setValue(FrameKeys::tmpMaximized, isMaximized());
        showFullScreen();
    }
}

// Can be called at any time: when neither kind of full screen is active, nothing happens.
void ZelMainWindow::leaveFullScreen()
{
    if ((features & Feature_FullScreenWindow) && isFullScreen())
        toggleFullScreen();
    if (QWidget *widget = d->fullScreenWidget) {
        widget->removeEventFilter(this);
        // Gives the widget back to the window, which owns it again from here on. The layout is
        // restored only afterwards, with the central widget in place.
        setCentralWidget(widget);
        widget->showNormal();
        const QVariant state = frameSettings()->value(FrameKeys::tmpState);
        if (state.isValid())
            restoreState(state.toByteArray());
        d->fullScreenWidget = nullptr;
    }
}

bool ZelMainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // Esc and F11 belong to the full-screen display only while there is one, so
    // that windows filtering their own widgets keep those keys.
    const bool fullScreen = d->fullScreenWidget || ((features & Feature_FullScreenWindow) && isFullScreen());
    if (fullScreen && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Escape || key == Qt::Key_F11) {
            leaveFullScreen();
            return true;
        }
    }
    // Closing the detached widget is meant for the whole program window. The widget is put back
    // first, then the window is closed with its usual prompt; if that is refused, the widget's
    // close is refused too.
    if (event->type() == QEvent::Close && d->fullScreenWidget && watched == d->fullScreenWidget) {
        leaveFullScreen();
        if (!close())
            event->ignore();
        return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Needs exitAction to exist already, as it goes into the tray menu. Once trayIcon is set,
// closeEvent hides the window instead of closing it.
void ZelMainWindow::createTrayIcon(const QString &appName)
{
    trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/Vornak.ico")), this);
    trayIcon->setToolTip(appName);
    trayIcon->setVisible(true);
    connect(trayIcon, &QSystemTrayIcon::messageClicked, this, &ZelMainWindow::trayIconMessageClicked);
    connect(trayIcon, &QSystemTrayIcon::activated, this, &ZelMainWindow::trayIconActivated);
    showAction = new QAction(QIcon(QStringLiteral(":/WindowShowNormal.ico")), tr("&Show"), this);
    connect(showAction, &QAction::triggered, this, [this] {
        showNormal();
        activateWindow();
    });
    trayMenu = new QMenu(this);
    trayMenu->addAction(showAction);
    trayMenu->addSeparator();
    trayMenu->addAction(exitAction);
    trayIcon->setContextMenu(trayMenu);
    // Otherwise Qt could end the program as soon as the hidden window leaves no other window open.
    // Since it no longer quits by itself, closeEvent has to do so for the exit action.
    QGuiApplication::setQuitOnLastWindowClosed(false);
}

// A double click brings the window back, a single click opens the tray menu at the mouse pointer.
void ZelMainWindow::trayIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick) {
        showNormal();
        activateWindow();
    } else if (reason == QSystemTrayIcon::Trigger) {
        // sender() is set only when a signal caused the call; on a direct call it is null and no
        // menu appears.
        auto *icon = qobject_cast<QSystemTrayIcon *>(sender());
        if (icon && icon->contextMenu()) {
            icon->contextMenu()->popup(QCursor::pos());
            icon->contextMenu()->activateWindow();
        }
    }
}

void ZelMainWindow::trayIconMessageClicked() {}

// Decides in order: hide to the tray, ask about unsaved changes, then store the settings. A
// refused close returns before anything is stored.
void ZelMainWindow::closeEvent(QCloseEvent *event)
{
    // sender() is the exit action only if that action's signal runs close() on this window. This
    // tells a real exit from the close button, which merely hides a window that has a tray icon.
    const bool fromExit = exitAction && sender() == exitAction;
    if (trayIcon && !fromExit) {
        hide();
        event->ignore();
        return;
    }
    switch (savePrompt()) {
    case QMessageBox::Save:
        // A save that fails or is abandoned keeps the window open, so the changes are not lost.
        if (!save()) {
            event->ignore();
            return;
        }
        break;
    case QMessageBox::Cancel:
        event->ignore();
        return;
    default:
        break;
    }
    event->accept();

    if (features & Feature_KeepGeometry) {
        mainWindowGeometrySetting.setValue(saveGeometry());
        mainWindowStateSetting.setValue(saveState(0));
        // Looks for an existing bar instead of calling statusBar(), which would create one while
        // closing.
        if (QStatusBar *bar = findChild<QStatusBar *>(QString(), Qt::FindDirectChildrenOnly))
            showStatusBarSetting.setValue(!bar->isHidden());
    }
    if (showLogOnErrorAction)
        d->showLogWidgetOnError.setValue(showLogOnErrorAction->isChecked());
    if (logWidget)
        minLogLevelSetting.setValue(logWidget->minVisibleLogLevel());
    // Here Qt ends the program itself after the last window. Without that, only the exit action
    // ends it.
    if (QGuiApplication::quitOnLastWindowClosed())
        return;
    if (fromExit)
        QCoreApplication::quit();
}

bool ZelMainWindow::event(QEvent *event)
{
    // Qt sends ModifiedChange when the window's modified flag changes, so the save action follows
    // the flag without any call from the derived window.
    if (saveAction && (features & Feature_SaveOnlyWhenModified) && event->type() == QEvent::ModifiedChange)
        saveAction->setEnabled(isWindowModified());
    return QMainWindow::event(event);
}

// URLs of another scheme or without a path are ignored. A path that is not an existing folder
// takes the file branch, so a missing file ends up there too.
void ZelMainWindow::urlHandler(const QUrl &url)
{
    if (url.scheme() != QLatin1StringView("view"))
        return;
    const QString path = url.path(QUrl::FullyDecoded);
    if (path.isEmpty())
        return;
    if (QFileInfo(path).isDir())
        QDesktopServices::openUrl(QUrl::fromLocalFile(path));
    else
        Basics::revealInExplorer(path);
}

// Needs undoAction to exist. The text names the step: "Move" becomes "Undo Move", and an empty
// text leaves just the word "Undo" and a blank.
void ZelMainWindow::onUndoTextChanged(const QString &text)
{
    undoAction->setText(tr("Undo %1").arg(text));
}

void ZelMainWindow::onRedoTextChanged(const QString &text)
{
    redoAction->setText(tr("Redo %1").arg(text));
}
