/*
 * Builds a warning box on the stack and blocks until it is dismissed.
 */
#include "app/OutputDialogs.h"

#include <QMessageBox>

namespace OutputDialogs {

void warn(const QString &title, const QString &text)
{
    QMessageBox box(QMessageBox::Warning, title, text, QMessageBox::Ok);
    // Otherwise Qt would guess from the string whether to render it as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace OutputDialogs
