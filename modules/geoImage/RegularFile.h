#pragma once

#include <QFileInfo>
#include <QString>

// Image files are opened only when they are regular files (or links to one):
// opening a FIFO blocks until a writer appears, and a device may never end.
inline bool isRegularFile(const QString &fileName)
{
    return QFileInfo(fileName).isFile();
}
