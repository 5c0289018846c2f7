#include "app/BatchImages.h"
#include "framework/core/BasicsFiles.h"

#include "support/TestMain.h"

#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QList<QByteArray> suffixes{"png", "jpg", "tif", "tiff", "jpeg", "orva"};

// A file made with the name's bytes as they are, past Qt's file classes.
bool makeRawFile(const QByteArray &path)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, "x", 1) == 1;
    return ::close(fd) == 0 && written;
}

bool makeFile(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return makeRawFile(QFile::encodeName(path));
}

QStringList relativePaths(const QList<BatchImage> &images)
{
    QStringList paths;
    for (const BatchImage &image : images)
        paths << image.relativePath;
    return paths;
}

} // namespace

class TestBatchImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The order and choice of the library's file search: the folder's own
    // files by name, then each subfolder's, depth first; suffixes in any
    // case; hidden files and other suffixes left out.
    void sameOrderAsTheFileSearch()
    {
        QTemporaryDir dir;
        const QStringList files{"a/x.png",    "a/b/y.jpg",   "a/w.tif",       "a/B.TIFF",    "a/Z/q.jpeg",
                                "a/Z/p.orva", "a/b/c/d.png", "a/.hidden.png", "a/notes.txt", "a/b/readme"};
        for (const QString &file : files)
            QVERIFY(makeFile(dir.filePath(file)));
        QVERIFY(QDir(dir.path()).mkpath("a/empty"));
        const QString root = dir.filePath("a");
        const QList<BatchImage> found = findBatchImages(root, suffixes, {});

        QStringList expected;
        for (const QFileInfo &file :
             Basics::findFiles(root, {"*.png", "*.jpg", "*.tif", "*.tiff", "*.jpeg", "*.orva"}, true, {}))
            expected << QDir(root).relativeFilePath(file.absoluteFilePath());
        QCOMPARE(relativePaths(found), expected);
        QCOMPARE(expected, (QStringList{"B.TIFF", "w.tif", "x.png", "Z/p.orva", "Z/q.jpeg", "b/y.jpg", "b/c/d.png"}));
        for (const BatchImage &image : found) {
            QCOMPARE(image.qtPath(), QDir(root).filePath(image.relativePath));
            QCOMPARE(image.name, QFile::encodeName(QFileInfo(image.relativePath).fileName()));
        }
    }

    // Names the file system allows but Qt cannot spell, or that hold line
    // breaks: each is found once, under its own bytes.
    void awkwardNamesAreFound()
    {
        QTemporaryDir dir;
        const QByteArray root = QFile::encodeName(dir.path());
        const QByteArray latin1 = "M\xfcller.tif";
        const QByteArray lineBreak = "line\nbreak.png";
        QVERIFY(makeRawFile(root + '/' + latin1));
        QVERIFY(makeRawFile(root + '/' + lineBreak));
        QVERIFY(QDir(dir.path()).mkpath("sub"));
        QVERIFY(::mkdir((root + "/\xff" + "dir").constData(), 0755) == 0);
        QVERIFY(makeRawFile(root + "/\xff" + "dir/inner.jpg"));

        const QList<BatchImage> found = findBatchImages(dir.path(), suffixes, {});
        QCOMPARE(found.size(), 3);
        QList<QByteArray> paths;
        for (const BatchImage &image : found)
            paths << image.path;
        QVERIFY(paths.contains(root + '/' + latin1));
        QVERIFY(paths.contains(root + '/' + lineBreak));
        QVERIFY(paths.contains(root + "/\xff" + "dir/inner.jpg"));
        for (const BatchImage &image : found) {
            const bool spellable = !image.path.contains("\xff") && !image.path.contains("\xfc");
            QCOMPARE(image.qtPath().isEmpty(), !spellable);
            QVERIFY(image.path.endsWith('/' + image.name));
            QVERIFY(!image.readablePath().isEmpty());
        }
    }

    // The run's own output folder is left out, and so is any folder marked
    // as the output of an earlier run; the folder searched is searched even
    // when marked.
    void outputFoldersAreSkipped()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("images");
        QVERIFY(makeFile(root + "/star.png"));
        QVERIFY(makeFile(root + "/protocol_snapshots/star_star.png"));
        QVERIFY(makeFile(root + "/earlier/star_star.png"));
        QVERIFY(makeFile(root + "/kept/star.tif"));
        QVERIFY(markBatchOutputFolder(root + "/earlier"));
        QVERIFY(isMarkedBatchOutputFolder(root + "/earlier"));
        QVERIFY(!isMarkedBatchOutputFolder(root + "/kept"));

        QCOMPARE(relativePaths(findBatchImages(root, suffixes, {root + "/protocol_snapshots"})),
                 (QStringList{"star.png", "kept/star.tif"}));
        // Named by another spelling of the same folder.
        QCOMPARE(relativePaths(findBatchImages(root, suffixes, {root + "/kept/../protocol_snapshots/"})),
                 (QStringList{"star.png", "kept/star.tif"}));
        QCOMPARE(relativePaths(findBatchImages(root + "/earlier", suffixes, {})), QStringList{"star_star.png"});
    }

    void snapshotFolder_data()
    {
        QTest::addColumn<QString>("protocol");
        QTest::addColumn<QString>("images");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<QString>("debugFolder");
        QTest::addColumn<QString>("expected");
        QTest::newRow("beside the protocol") << "/data/out/run1.txt"
                                             << "/data/images" << false << ""
                                             << "/data/out/run1_snapshots";
        QTest::newRow("protocol in the image folder") << "/data/images/protocol.txt"
                                                      << "/data/images" << false << ""
                                                      << "/data/images/protocol_snapshots";
        QTest::newRow("debug folder") << "/data/out/run1.txt"
                                      << "/data/images" << true << "/data/debug"
                                      << "/data/debug";
        QTest::newRow("debug folder inside the images") << "/data/out/run1.txt"
                                                        << "/data/images" << true << "/data/images/debug"
                                                        << "/data/images/debug";
        QTest::newRow("debug folder is the image folder") << "/data/out/run1.txt"
                                                          << "/data/images" << true << "/data/images/"
                                                          << "/data/images/run1_snapshots";
        QTest::newRow("debug folder chosen, debug output off") << "/data/out/run1.txt"
                                                               << "/data/images" << false << "/data/debug"
                                                               << "/data/out/run1_snapshots";
    }

    void snapshotFolder()
    {
        QFETCH(QString, protocol);
        QFETCH(QString, images);
        QFETCH(bool, debug);
        QFETCH(QString, debugFolder);
        QFETCH(QString, expected);
        QCOMPARE(batchSnapshotFolder(protocol, images, debug, debugFolder), expected);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBatchImages)
#include "tst_batchimages.moc"
