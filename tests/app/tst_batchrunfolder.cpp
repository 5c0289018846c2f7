// The hidden folder a batch run writes its pictures into before they get
// their names, and the removal of those folders that killed runs left behind. A killed run is a process of
// its own (RunFolderHolder) killed with SIGKILL.

#include "app/BatchRunFolder.h"

#include "RunFolderHolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

bool makeFile(const QString &path)
{
    QFile file(path);
    return QDir().mkpath(QFileInfo(path).absolutePath()) && file.open(QIODevice::WriteOnly)
        && file.write("the user's\n") > 0;
}

// Every file and folder below folder (links not followed), relative to it.
QStringList contentsOf(const QString &folder)
{
    QStringList names;
    const QDir dir(folder);
    for (const QFileInfo &entry :
         dir.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        names << entry.fileName();
        if (entry.isDir() && !entry.isSymLink()) {
            for (const QString &inner : contentsOf(entry.filePath()))
                names << entry.fileName() + '/' + inner;
        }
    }
    return names;
}

} // namespace

class TestBatchRunFolder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A run's folder is hidden, stands while the run lives (a clean-up
    // meanwhile leaves it) and goes with the run.
    void folderLivesWithItsRun()
    {
        QTemporaryDir dir;
        QString path;
        {
            const BatchRunFolder folder(dir.path());
            QVERIFY2(folder.isValid(), qPrintable(folder.errorString()));
            path = folder.path();
            QVERIFY(QFileInfo(path).isDir());
            QVERIFY2(QFileInfo(path).fileName().startsWith(".kalvor-batch-"), qPrintable(path));
            QCOMPARE(QFileInfo(path).absolutePath(), dir.path());
            const BatchRunFolder::Leftovers leftovers = BatchRunFolder::removeLeftovers(dir.path());
            QVERIFY(leftovers.removed.isEmpty());
            QVERIFY(leftovers.kept.isEmpty());
            QVERIFY(QFileInfo(path).isDir());
        }
        QVERIFY(!QFileInfo::exists(path));
        QCOMPARE(contentsOf(dir.path()), QStringList());
    }

    // The folder of a killed run goes at the next clean-up, pictures and
    // all; the folder of a run still running stays, and so does everything
    // of the user's: a file, a hidden folder named like a run's (without a
    // run's marker) and a link named so to a killed run's folder elsewhere.
    void killedRunsFolderIsRemoved()
    {
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        KalvorTest::RunFolderHolder killed(dir.path());
        KalvorTest::RunFolderHolder running(dir.path());
        KalvorTest::RunFolderHolder linked(elsewhere.path());
        QVERIFY(!killed.path().isEmpty() && !running.path().isEmpty() && !linked.path().isEmpty());
        QVERIFY(linked.kill());
        QVERIFY(makeFile(dir.filePath("star.png")));
        QVERIFY(makeFile(dir.filePath(".kalvor-batch-mine/star_init.png")));
        QVERIFY(::symlink(QFile::encodeName(linked.path()).constData(),
                          QFile::encodeName(dir.filePath(".kalvor-batch-link")).constData())
                == 0);
        const QStringList runningContents = contentsOf(running.path());
        const QStringList linkedContents = contentsOf(linked.path());
        QCOMPARE(contentsOf(killed.path()).size(), 2); // the marker and a picture

        // While both run, neither folder is a leftover.
        BatchRunFolder::Leftovers leftovers = BatchRunFolder::removeLeftovers(dir.path());
        QCOMPARE(leftovers.removed, QStringList());
        QVERIFY(leftovers.kept.isEmpty());
        QVERIFY(QFileInfo(killed.path()).isDir());

        QVERIFY(killed.kill());
        QVERIFY2(QFileInfo(killed.path()).isDir(), "a killed run removes nothing");
        leftovers = BatchRunFolder::removeLeftovers(dir.path());
        QCOMPARE(leftovers.removed, QStringList{killed.path()});
        QVERIFY(leftovers.kept.isEmpty());
        QVERIFY(!QFileInfo::exists(killed.path()));
        QCOMPARE(contentsOf(running.path()), runningContents);
        QCOMPARE(contentsOf(linked.path()), linkedContents);
        QStringList expected{".kalvor-batch-link", ".kalvor-batch-mine", ".kalvor-batch-mine/star_init.png",
                             QFileInfo(running.path()).fileName(), "star.png"};
        for (const QString &inner : runningContents)
            expected << QFileInfo(running.path()).fileName() + '/' + inner;
        expected.sort();
        QStringList found = contentsOf(dir.path());
        found.sort();
        QCOMPARE(found, expected);
    }

    // A killed run's folder that holds anything its run did not record there
    // stays whole, named with why, also a picture named as the run's are.
    void leftoverWithOtherFilesIsKept_data()
    {
        QTest::addColumn<QString>("added"); // below the folder; ending in "/": a folder
        QTest::addRow("a file of the user's") << "notes.txt";
        QTest::addRow("a picture named like a debug picture") << "holiday_init.png";
        QTest::addRow("a picture named like a final debug picture") << "holiday_sorted.png";
        QTest::addRow("a folder") << "sub/";
        QTest::addRow("a picture in a folder") << "sub/star_0123abcd_init.png";
        QTest::addRow("a link named like a picture") << "link_init.png>";
    }

    void leftoverWithOtherFilesIsKept()
    {
        QFETCH(QString, added);
        QTemporaryDir dir;
        QTemporaryDir elsewhere;
        KalvorTest::RunFolderHolder killed(dir.path());
        QVERIFY(!killed.path().isEmpty());
        const QString path = QDir(killed.path()).filePath(added.chopped(added.endsWith('>') ? 1 : 0));
        if (added.endsWith('/')) {
            QVERIFY(QDir().mkpath(path));
        } else if (added.endsWith('>')) {
            QVERIFY(makeFile(elsewhere.filePath("target.png")));
            QVERIFY(::symlink(QFile::encodeName(elsewhere.filePath("target.png")).constData(),
                              QFile::encodeName(path).constData())
                    == 0);
        } else {
            QVERIFY(makeFile(path));
        }
        const QStringList contents = contentsOf(killed.path());
        QVERIFY(killed.kill());

        const BatchRunFolder::Leftovers leftovers = BatchRunFolder::removeLeftovers(dir.path());
        QCOMPARE(leftovers.removed, QStringList());
        QCOMPARE(leftovers.kept.size(), 1);
        QCOMPARE(leftovers.kept.first().path, killed.path());
        QCOMPARE(leftovers.kept.first().reason, QStringLiteral("it holds files that its batch run did not write"));
        QCOMPARE(contentsOf(killed.path()), contents);
        if (added.endsWith('>'))
            QVERIFY(QFile::exists(elsewhere.filePath("target.png")));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBatchRunFolder)
#include "tst_batchrunfolder.moc"
