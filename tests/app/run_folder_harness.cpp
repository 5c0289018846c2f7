// A batch run's own folder held as a running run holds it, for the tests of
// what a killed run leaves: makes the folder in the folder given, writes a
// picture into it named as the star finding names them, notes that it gave
// "star_star.png" its name in the folder given, prints the folder's path and
// waits, until it is killed or its standard input closes.

#include "app/BatchRunFolder.h"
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
    BatchRunFolder folder(QString::fromLocal8Bit(argv[1]));
    const QFileInfo image(QStringLiteral("/images/star.tif"));
    QFile picture(folder.filePath(StarDebugPictures::stem(image) + StarDebugPictures::AllSegmentsSuffix));
    if (!folder.isValid() || picture.fileName().isEmpty() || !picture.open(QIODevice::WriteOnly)
        || picture.write("not quite a PNG") <= 0 || !folder.addNamed(QStringLiteral("star_star.png")))
        return 1;
    picture.close();
    QTextStream(stdout) << folder.path() << Qt::endl;
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {}
    return 0;
}
