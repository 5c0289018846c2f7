#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"

// Placeholders until measuring is in place.
void MainWindow::inspectSiemensStar(const QPointF &, bool) {}
void MainWindow::onMousePosChanged(QPointF) {}
void MainWindow::onMouseClick(QPoint, QPointF, Qt::KeyboardModifiers) {}
