// A batch run's own folder held as a running run holds it, for the tests of
// what a killed run leaves:
//     run_folder_harness <folder> [<name> [partial]]
// makes the run's folder in the folder given and writes a picture into it
// named as the star finding names them. With a name, the run also begins in
// the folder's record and gives a file of that name there (the rows of a
// protocol with "partial"). It prints its folder's path and waits, until it
// is killed or its standard input closes.

#include "app/BatchOutputRecord.h"
#include "app/BatchRunFolder.h"
#include "engine/StarDebugPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTextStream>

#include <memory>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (argc < 2 || argc > 4)
        return 2;
    const QString parent = QString::fromLocal8Bit(argv[1]);
    BatchRunFolder folder(parent);
    const QFileInfo image(QStringLiteral("/images/star.tif"));
    QFile picture(folder.filePath(StarDebugPictures::stem(image) + StarDebugPictures::AllSegmentsSuffix));
    if (!folder.isValid() || picture.fileName().isEmpty() || !picture.open(QIODevice::WriteOnly)
        || picture.write("not quite a PNG") <= 0)
        return 1;
    picture.close();

    std::unique_ptr<BatchOutputRecord> record;
    if (argc >= 3) {
        const QString name = QString::fromLocal8Bit(argv[2]);
        record = std::make_unique<BatchOutputRecord>(parent, QByteArray::number(::getpid()) + "harness");
        QFile named(QDir(parent).filePath(name));
        struct stat status;
        BatchOutputRecord::Hold hold(*record);
        if (!hold.isValid() || !named.open(QIODevice::WriteOnly | QIODevice::NewOnly)
            || named.write("the harness's\n") <= 0
            || ::stat(QFile::encodeName(named.fileName()).constData(), &status) != 0
            || !hold.add(name, quint64(status.st_ino), argc == 4))
            return 1;
    }
    QTextStream(stdout) << folder.path() << Qt::endl;
    char byte;
    while (read(STDIN_FILENO, &byte, 1) > 0) {}
    return 0;
}
