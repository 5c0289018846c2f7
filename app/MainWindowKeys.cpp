#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

#include <QKeyEvent>

// Placeholders until the keyboard commands are in place.
void MainWindow::keyPressEvent(QKeyEvent *event)
{
    ZelMainWindow::keyPressEvent(event);
}
QString MainWindow::clipboardLine() const { return {}; }
void MainWindow::ShowShortcuts() {}
