// A batch run's debug folder held as a running run holds it, for the tests of
// what a killed run leaves: makes the folder in the folder given, writes a
// picture into it named as the star finding names them, prints the folder's
// path and waits, until it is killed or its standard input closes.

#include "app/BatchDebugFolder.h"
#include "engine/StarDebugPictures.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc != 2)
        return 2;
    const BatchDebugFolder folder(QString::fromLocal8Bit(argv[1]));
    QFile picture(StarDebugPictures::path(folder.path(), QFileInfo(QStringLiteral("/images/star.tif")),
                                          StarDebugPictures::AllSegmentsSuffix));
    if (!folder.isValid() || !picture.open(QIODevice::WriteOnly) || picture.write("not quite a PNG") <= 0)
        return 1;
    picture.close();
    QTextStream(stdout) << folder.path() << Qt::endl;
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {}
    return 0;
}
