#include "app/BatchImages.h"
#include "app/BatchOutputRecord.h"
#include "framework/core/BasicsFiles.h"

#include "support/TestMain.h"

#include <QScopeGuard>
#include <QTemporaryDir>

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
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
        const QList<BatchImage> found = findBatchImages(root, suffixes).images;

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
        // Qt's own clean-up cannot spell these names, so they go by their bytes.
        const auto removeRaw = qScopeGuard([&] {
            ::unlink((root + '/' + latin1).constData());
            ::unlink((root + "/\xff" + "dir/inner.jpg").constData());
            ::rmdir((root + "/\xff" + "dir").constData());
        });

        const QList<BatchImage> found = findBatchImages(dir.path(), suffixes).images;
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

    // Files a run recorded as its output are left out below the folder
    // searched while they are the files it wrote, and a folder holding
    // nothing else is not entered (and named); any other file of such a
    // folder is found, and so is a file the user put in place of a run's.
    // The folder searched is searched in full.
    void recordedOutputIsSkipped()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("images");
        QVERIFY(makeFile(root + "/star.png"));
        QVERIFY(makeFile(root + "/protocol_snapshots/star_star.png"));
        QVERIFY(makeFile(root + "/earlier/star_star.png"));
        QVERIFY(makeFile(root + "/earlier/mine.png"));
        QVERIFY(makeFile(root + "/earlier/replaced_star.png"));
        QVERIFY(makeFile(root + "/kept/star.tif"));
        const auto record = [](const QString &folder, const QStringList &names) {
            BatchOutputRecord run(folder, "r1");
            BatchOutputRecord::Hold hold(run);
            for (const QString &name : names) {
                struct stat status;
                if (::stat(QFile::encodeName(folder + '/' + name).constData(), &status) != 0
                    || !hold.add(name, quint64(status.st_ino)))
                    return false;
            }
            return true;
        };
        QVERIFY(record(root + "/protocol_snapshots", {"star_star.png"}));
        QVERIFY(record(root + "/earlier", {"star_star.png", "replaced_star.png"}));
        // Made before the run's file goes, so that it cannot get its inode.
        QVERIFY(makeFile(root + "/earlier/replacement"));
        QVERIFY(::rename(QFile::encodeName(root + "/earlier/replacement").constData(),
                         QFile::encodeName(root + "/earlier/replaced_star.png").constData())
                == 0);

        const BatchImageSearch search = findBatchImages(root, suffixes);
        QCOMPARE(relativePaths(search.images),
                 (QStringList{"star.png", "earlier/mine.png", "earlier/replaced_star.png", "kept/star.tif"}));
        QCOMPARE(search.outputFolders, QStringList{root + "/protocol_snapshots"});
        QVERIFY(search.unreadable.isEmpty());
        QCOMPARE(relativePaths(findBatchImages(root + "/earlier", suffixes).images),
                 (QStringList{"mine.png", "replaced_star.png", "star_star.png"}));
    }

    // Every folder that cannot be listed is reported with the system's
    // reason; what the others hold is still found. The seam makes a listing
    // fail as it fails for anyone but root; the permission rows show the
    // real failures where the test does not run as root.
    void unreadableFoldersAreReported_data()
    {
        QTest::addColumn<QString>("locked");  // below the root
        QTest::addColumn<int>("refusal");     // errno the seam gives; 0: none
        QTest::addColumn<int>("permissions"); // chmod of the locked folder; -1: unchanged
        QTest::addColumn<QString>("reason");
        QTest::newRow("listing refused") << "locked" << EACCES << -1 << "Permission denied";
        QTest::newRow("nested listing refused") << "open/locked" << EACCES << -1 << "Permission denied";
        QTest::newRow("listing failed otherwise") << "locked" << EIO << -1 << qt_error_string(EIO);
        if (geteuid() != 0) {
            QTest::newRow("no read permission") << "locked" << 0 << 0300 << "Permission denied";
            QTest::newRow("no execute permission") << "locked" << 0 << 0600 << "Permission denied";
        }
    }

    void unreadableFoldersAreReported()
    {
        QFETCH(QString, locked);
        QFETCH(int, refusal);
        QFETCH(int, permissions);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString root = dir.filePath("images");
        QVERIFY(makeFile(root + "/a.png"));
        QVERIFY(makeFile(root + "/open/b.png"));
        QVERIFY(makeFile(root + "/" + locked + "/hidden.png"));
        QVERIFY(makeFile(root + "/z/c.png"));
        const QByteArray lockedPath = QFile::encodeName(root + "/" + locked);
        if (refusal != 0)
            setBatchFolderRefusal([&](const QByteArray &folder) { return folder == lockedPath ? refusal : 0; });
        if (permissions >= 0)
            QVERIFY(::chmod(lockedPath.constData(), mode_t(permissions)) == 0);
        const auto restore = qScopeGuard([&] {
            setBatchFolderRefusal({});
            ::chmod(lockedPath.constData(), 0755);
        });

        const BatchImageSearch search = findBatchImages(root, suffixes);
        QCOMPARE(relativePaths(search.images), (QStringList{"a.png", "open/b.png", "z/c.png"}));
        QCOMPARE(search.unreadable.size(), 1);
        QCOMPARE(search.unreadable.first().path, root + "/" + locked);
        QCOMPARE(search.unreadable.first().reason, reason);
    }

    // An image folder that cannot be read at all is reported, not found empty.
    void unreadableRootIsReported()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("images");
        QVERIFY(makeFile(root + "/a.png"));
        const QByteArray rootPath = QFile::encodeName(root);
        setBatchFolderRefusal([&](const QByteArray &folder) { return folder == rootPath ? EACCES : 0; });
        const auto restore = qScopeGuard([] { setBatchFolderRefusal({}); });
        const BatchImageSearch search = findBatchImages(root, suffixes);
        QVERIFY(search.images.isEmpty());
        QCOMPARE(search.unreadable.size(), 1);
        QCOMPARE(search.unreadable.first().path, root);
        QCOMPARE(search.unreadable.first().reason, QString("Permission denied"));

        const BatchImageSearch missing = findBatchImages(dir.filePath("none"), suffixes);
        QCOMPARE(missing.unreadable.size(), 1);
        QCOMPARE(missing.unreadable.first().reason, qt_error_string(ENOENT));
    }

    // A link that leads back into the walk (to the folder that holds it, to
    // one further up, round through another folder) or round through other
    // links is named with why and never followed; every folder is searched
    // in full, and none is reported unreadable for it. Links are "path>target",
    // below the root; backTo is the folder each left-out link leads back to
    // ("." the root), empty for links that lead round to one another.
    void linkLoopsAreNamed_data()
    {
        QTest::addColumn<QStringList>("links");
        QTest::addColumn<QStringList>("images");
        QTest::addColumn<QStringList>("leftOut");
        QTest::addColumn<QStringList>("backTo");
        const QStringList all{"a.png", "sub/b.png", "sub/inner/d.png", "z/c.png"};
        QTest::newRow("link to its own folder")
            << QStringList{"self>."} << all << QStringList{"self"} << QStringList{"."};
        QTest::newRow("link to the folder above")
            << QStringList{"sub/up>.."} << all << QStringList{"sub/up"} << QStringList{"."};
        QTest::newRow("link two folders up")
            << QStringList{"sub/inner/top>../.."} << all << QStringList{"sub/inner/top"} << QStringList{"."};
        QTest::newRow("link to a folder between")
            << QStringList{"sub/inner/mid>.."} << all << QStringList{"sub/inner/mid"} << QStringList{"sub"};
        QTest::newRow("absolute link to the root")
            << QStringList{"sub/home>/ROOT"} << all << QStringList{"sub/home"} << QStringList{"."};
        QTest::newRow("two links to each other")
            << QStringList{"ping>pong", "pong>ping"} << all << QStringList{"ping", "pong"} << QStringList{"", ""};
        QTest::newRow("link to itself") << QStringList{"sub/me.png>me.png"} << all << QStringList{"sub/me.png"}
                                        << QStringList{""};
        // sub reaches z through a link, and z leads back to sub: z's image is
        // found once, below the link, and the way back is named.
        QTest::newRow("loop through another folder")
            << QStringList{"sub/toz>../z", "z/tosub>../sub"}
            << QStringList{"a.png", "sub/b.png", "sub/inner/d.png", "sub/toz/c.png"} << QStringList{"sub/toz/tosub"}
            << QStringList{"sub"};
    }

    void linkLoopsAreNamed()
    {
        QFETCH(QStringList, links);
        QFETCH(QStringList, images);
        QFETCH(QStringList, leftOut);
        QFETCH(QStringList, backTo);
        QTemporaryDir dir;
        const QString root = dir.filePath("images");
        for (const char *file : {"a.png", "sub/b.png", "sub/inner/d.png", "z/c.png"})
            QVERIFY(makeFile(root + "/" + file));
        for (const QString &link : links) {
            const QString target = link.section('>', 1).replace("/ROOT", root);
            const QString path = root + "/" + link.section('>', 0, 0);
            QVERIFY2(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()) == 0,
                     qPrintable(path));
        }

        const BatchImageSearch search = findBatchImages(root, suffixes);
        QCOMPARE(relativePaths(search.images), images);
        QVERIFY2(search.unreadable.isEmpty(), qPrintable(search.unreadable.value(0).path));
        QCOMPARE(search.leftOut.size(), leftOut.size());
        for (qsizetype i = 0; i < leftOut.size(); ++i) {
            const LeftOutEntry &entry = search.leftOut[i];
            QCOMPARE(entry.path, root + "/" + leftOut[i]);
            QCOMPARE(entry.kind, LeftOutEntry::LinkLoop);
            if (backTo[i].isEmpty()) {
                QVERIFY2(entry.reason.contains(qt_error_string(ELOOP)), qPrintable(entry.reason));
            } else {
                const QString folder = backTo[i] == "." ? root : root + "/" + backTo[i];
                QCOMPARE(entry.reason, QStringLiteral("it leads back to %1, which holds it").arg(folder));
            }
        }
    }

    // A FIFO, a socket, or a link to one, named like an image is named as
    // no regular file and never opened (opening a FIFO waits for a writer:
    // the walk would hang). One without an image's suffix is no concern.
    void specialFilesAreNamed()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath("images");
        QVERIFY(makeFile(root + "/a.png"));
        QVERIFY(makeFile(root + "/sub/b.png"));
        const auto rawPath = [&](const QString &name) { return QFile::encodeName(root + "/" + name); };
        QVERIFY(::mkfifo(rawPath("stream.tif").constData(), 0644) == 0);
        QVERIFY(::mkfifo(rawPath("sub/pipe").constData(), 0644) == 0);
        QVERIFY(::symlink("../stream.tif", rawPath("sub/link.TIF").constData()) == 0);
        const int listening = ::socket(AF_UNIX, SOCK_STREAM, 0);
        QVERIFY(listening >= 0);
        const auto closeSocket = qScopeGuard([listening] { ::close(listening); });
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray socketPath = rawPath("socket.png");
        QVERIFY(size_t(socketPath.size()) < sizeof(address.sun_path));
        std::copy(socketPath.cbegin(), socketPath.cend(), address.sun_path);
        QVERIFY(::bind(listening, reinterpret_cast<const sockaddr *>(&address), sizeof(address)) == 0);

        const BatchImageSearch search = findBatchImages(root, suffixes);
        QCOMPARE(relativePaths(search.images), (QStringList{"a.png", "sub/b.png"}));
        QVERIFY(search.unreadable.isEmpty());
        const QList<std::pair<QString, QString>> expected{{"socket.png", "it is a socket, not a regular file"},
                                                          {"stream.tif", "it is a FIFO, not a regular file"},
                                                          {"sub/link.TIF", "it is a FIFO, not a regular file"}};
        QCOMPARE(search.leftOut.size(), expected.size());
        for (qsizetype i = 0; i < expected.size(); ++i) {
            QCOMPARE(search.leftOut[i].path, root + "/" + expected[i].first);
            QCOMPARE(search.leftOut[i].kind, LeftOutEntry::NotRegularFile);
            QCOMPARE(search.leftOut[i].reason, expected[i].second);
        }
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

    // Files written as a set share the first base under which none of them
    // is taken, by this run or by a file of the user's.
    void outputNamesOfASet()
    {
        const QSet<QString> users{"a_sorted.png", "b-2_init.png"};
        const auto isTaken = [&users](const QString &name) { return users.contains(name); };
        BatchOutputNames names("/out");
        const QStringList pair{"_init.png", "_sorted.png"};
        QCOMPARE(names.pathsFor("a", pair, isTaken), (QStringList{"/out/a-2_init.png", "/out/a-2_sorted.png"}));
        QCOMPARE(names.pathsFor("b", pair, isTaken), (QStringList{"/out/b_init.png", "/out/b_sorted.png"}));
        QCOMPARE(names.pathsFor("b", {"_init.png"}, isTaken), QStringList{"/out/b-3_init.png"});
        QCOMPARE(names.pathsFor("a", {"_star.png"}, isTaken), QStringList{"/out/a_star.png"});
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBatchImages)
#include "tst_batchimages.moc"
