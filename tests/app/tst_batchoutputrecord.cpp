// The record batch runs keep in a folder: who wrote each file as a run sees
// it (only a run that ended before this one began may have its files
// replaced), runs killed (a process of its own, RunFolderHolder, killed with
// SIGKILL), the rows they left, and records of an earlier version.

#include "app/BatchOutputRecord.h"

#include "RunFolderHolder.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using Writer = BatchOutputRecord::Writer;

// Makes a file and returns its inode; 0 when it could not.
quint64 makeFile(const QString &path, const QByteArray &text = "a file\n")
{
    QFile file(path);
    struct stat status;
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size())
        return 0;
    file.close();
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

quint64 inodeOf(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? quint64(status.st_ino) : 0;
}

// The run makes a file in its folder and records it.
bool give(BatchOutputRecord &record, const QString &name)
{
    const quint64 inode = makeFile(QDir(record.folder()).filePath(name));
    BatchOutputRecord::Hold hold(record);
    return inode != 0 && hold.isValid() && hold.add(name, inode);
}

// Who wrote the file of that name, as the run sees it.
Writer writerOf(BatchOutputRecord &record, const QString &name)
{
    BatchOutputRecord::Hold hold(record);
    return hold.writerOf(name, inodeOf(QDir(record.folder()).filePath(name)));
}

const char *nameOf(Writer writer)
{
    switch (writer) {
    case Writer::None:
        return "none";
    case Writer::ThisRun:
        return "this run";
    case Writer::EndedBefore:
        return "ended before";
    case Writer::Other:
        return "other";
    }
    return "?";
}

} // namespace

namespace QTest {
template<>
char *toString(const Writer &writer)
{
    return qstrdup(nameOf(writer));
}
} // namespace QTest

class TestBatchOutputRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs one after another and beside each other in one folder, each with
    // a record of its own, as this run sees their files: only the file of
    // the run that had ended before it began may be replaced; a run that ran
    // beside it is "other" even once it has ended, and so is one that began
    // later. A file put in place of a run's file is the user's.
    void writersAsARunSeesThem()
    {
        QTemporaryDir dir;
        auto earlier = std::make_unique<BatchOutputRecord>(dir.path(), "e1");
        QVERIFY2(earlier->canRecord(), qPrintable(earlier->errorString()));
        QVERIFY(give(*earlier, "earlier.png"));
        QVERIFY(give(*earlier, "replaced.png"));
        earlier.reset();
        // Made before the run's file goes, so that it cannot get its inode.
        QVERIFY(makeFile(dir.filePath("replacement"), "the user's\n") != 0);
        QVERIFY(QFile::rename(dir.filePath("replaced.png"), dir.filePath("gone"))
                && QFile::remove(dir.filePath("gone")));
        QVERIFY(QFile::rename(dir.filePath("replacement"), dir.filePath("replaced.png")));
        QVERIFY(makeFile(dir.filePath("mine.png"), "the user's\n") != 0);

        auto beside = std::make_unique<BatchOutputRecord>(dir.path(), "b2");
        QVERIFY(give(*beside, "before.png"));
        BatchOutputRecord run(dir.path(), "r3");
        QVERIFY2(run.canRecord(), qPrintable(run.errorString()));
        QVERIFY(give(run, "own.png"));
        QVERIFY(give(*beside, "after.png"));
        beside.reset();
        BatchOutputRecord later(dir.path(), "l4");
        QVERIFY(give(later, "later.png"));

        const QList<std::pair<QString, Writer>> expected{
            {"earlier.png", Writer::EndedBefore}, {"replaced.png", Writer::None}, {"mine.png", Writer::None},
            {"before.png", Writer::Other},        {"after.png", Writer::Other},   {"later.png", Writer::Other},
            {"own.png", Writer::ThisRun},         {"missing.png", Writer::None}};
        for (const auto &[name, writer] : expected) {
            QCOMPARE(writerOf(run, name), writer);
        }
        // A run that begins now has seen every one of them end but the one
        // still running.
        BatchOutputRecord next(dir.path(), "n5");
        QCOMPARE(writerOf(next, "before.png"), Writer::EndedBefore);
        QCOMPARE(writerOf(next, "after.png"), Writer::EndedBefore);
        QCOMPARE(writerOf(next, "later.png"), Writer::Other);
        QCOMPARE(writerOf(next, "own.png"), Writer::Other);
        // Every run's file is known as output, the user's are not.
        const BatchOutputRecord::Files files = BatchOutputRecord::filesIn(QFile::encodeName(dir.path()));
        for (const char *name : {"earlier.png", "before.png", "after.png", "later.png", "own.png"})
            QVERIFY2(files.contains(name, inodeOf(dir.filePath(name))), name);
        QVERIFY(!files.contains("replaced.png", inodeOf(dir.filePath("replaced.png"))));
        QVERIFY(!files.contains("mine.png", inodeOf(dir.filePath("mine.png"))));
    }

    // A run killed has ended for the runs that begin after it was killed,
    // not for those that ran while it lived; the rows it left under a
    // partial name are named to the later runs only, and stay.
    void killedRunHasEndedForLaterRunsOnly()
    {
        QTemporaryDir dir;
        KalvorTest::RunFolderHolder killed(dir.path(), "protocol.partial.txt", true);
        QVERIFY(!killed.path().isEmpty());
        KalvorTest::RunFolderHolder running(dir.path(), "running.partial.txt", true);
        QVERIFY(!running.path().isEmpty());
        BatchOutputRecord during(dir.path(), "d1");
        QVERIFY(killed.kill());
        BatchOutputRecord after(dir.path(), "a2");

        QCOMPARE(writerOf(during, "protocol.partial.txt"), Writer::Other);
        QCOMPARE(writerOf(after, "protocol.partial.txt"), Writer::EndedBefore);
        QCOMPARE(writerOf(after, "running.partial.txt"), Writer::Other);
        QCOMPARE(during.leftPartials(), QStringList());
        QCOMPARE(after.leftPartials(), QStringList{dir.filePath("protocol.partial.txt")});
        QVERIFY(QFile::exists(dir.filePath("protocol.partial.txt")));
    }

    // Names with line breaks, percent signs and blanks keep their lines.
    void awkwardNames()
    {
        QTemporaryDir dir;
        BatchOutputRecord run(dir.path(), "r1");
        const QStringList names{"line\nbreak_star.png", "100%_star.png", "a b: c_star.png", "began: x"};
        for (const QString &name : names)
            QVERIFY(give(run, name));
        const BatchOutputRecord::Files files = BatchOutputRecord::filesIn(QFile::encodeName(dir.path()));
        QSet<QByteArray> expected;
        for (const QString &name : names) {
            expected.insert(QFile::encodeName(name));
            QVERIFY(files.contains(QFile::encodeName(name), inodeOf(dir.filePath(name))));
        }
        QCOMPARE(files.names(), expected);
        BatchOutputRecord next(dir.path(), "r2");
        for (const QString &name : names)
            QCOMPARE(writerOf(next, name), Writer::Other);
    }

    // A record of an earlier version lists bare names: those files are
    // output, and a run may replace them. A line cut short (a writer
    // killed in its middle) is not read while it is cut, and the next line
    // starts on a line of its own.
    void earlierVersionsAndCutLines()
    {
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.filePath("old_star.png")) != 0);
        QVERIFY(makeFile(dir.filePath(".kalvor-batch-output"),
                         "Written by batch runs; later batch runs leave these files out (percent-encoded):\n"
                         "old_star.png\ncut_sta")
                != 0);
        const BatchOutputRecord::Files files = BatchOutputRecord::filesIn(QFile::encodeName(dir.path()));
        QCOMPARE(files.names(), QSet<QByteArray>{"old_star.png"});
        QVERIFY(files.contains("old_star.png", inodeOf(dir.filePath("old_star.png"))));
        BatchOutputRecord run(dir.path(), "r1");
        QVERIFY2(run.canRecord(), qPrintable(run.errorString()));
        QCOMPARE(writerOf(run, "old_star.png"), Writer::EndedBefore);
        QVERIFY(give(run, "new_star.png"));
        QCOMPARE(BatchOutputRecord::filesIn(QFile::encodeName(dir.path())).names(),
                 (QSet<QByteArray>{"old_star.png", "cut_sta", "new_star.png"}));
        QCOMPARE(writerOf(run, "new_star.png"), Writer::ThisRun);
    }

    // A long record is put in the place of a short one as a run begins,
    // once no other run is running (one in a process of its own keeps it
    // long while it runs): the line on each file still standing stays, with
    // the same meaning (a file of an ended run, rows left), and what the
    // runs said of files gone goes.
    void longRecordIsCompacted()
    {
        QTemporaryDir dir;
        QVERIFY(makeFile(dir.filePath("kept_star.png")) != 0);
        QVERIFY(makeFile(dir.filePath("rows.partial.txt")) != 0);
        // An earlier run's line on a file that a later run's file replaced
        // and that came back.
        const QByteArray back = QByteArray::number(makeFile(dir.filePath("back_star.png")));
        // It begins while the record is short.
        auto running = std::make_unique<KalvorTest::RunFolderHolder>(dir.path(), "running_star.png");
        QVERIFY(!running->path().isEmpty());
        QByteArray text;
        for (int run = 0; run < 1500; ++run) {
            const QByteArray id = "r" + QByteArray::number(run);
            text += "began: " + id + '\n';
            text += "gone" + QByteArray::number(run) + "_star.png " + id + " 7\n";
            text += "kept_star.png " + id + ' ' + QByteArray::number(inodeOf(dir.filePath("kept_star.png"))) + '\n';
            text += "back_star.png " + id + ' ' + (run == 0 ? back : QByteArray("9")) + '\n';
            if (run < 1499)
                text += "ended: " + id + '\n';
        }
        // The last run was killed and left its rows.
        text +=
            "rows.partial.txt r1499 " + QByteArray::number(inodeOf(dir.filePath("rows.partial.txt"))) + " partial\n";
        QFile record(dir.filePath(".kalvor-batch-output"));
        QVERIFY(record.open(QIODevice::Append) && record.write(text) == text.size());
        record.close();
        const quint64 longInode = inodeOf(record.fileName());

        {
            BatchOutputRecord during(dir.path(), "d1");
            QVERIFY2(during.canRecord(), qPrintable(during.errorString()));
            QVERIFY(QFileInfo(record.fileName()).size() > text.size());
            QCOMPARE(inodeOf(record.fileName()), longInode);
            QCOMPARE(writerOf(during, "running_star.png"), Writer::Other);
            QVERIFY(running->kill());
        }

        BatchOutputRecord run(dir.path(), "new");
        QVERIFY2(run.canRecord(), qPrintable(run.errorString()));
        QVERIFY2(QFileInfo(record.fileName()).size() < 1000,
                 qPrintable(QString::number(QFileInfo(record.fileName()).size())));
        QVERIFY(inodeOf(record.fileName()) != longInode);
        QCOMPARE(run.leftPartials(), QStringList{dir.filePath("rows.partial.txt")});
        for (const char *name : {"kept_star.png", "back_star.png", "rows.partial.txt", "running_star.png"})
            QCOMPARE(writerOf(run, name), Writer::EndedBefore);
        QVERIFY(give(run, "new_star.png"));
        QCOMPARE(writerOf(run, "new_star.png"), Writer::ThisRun);
        QCOMPARE(BatchOutputRecord::filesIn(QFile::encodeName(dir.path())).names(),
                 (QSet<QByteArray>{"kept_star.png", "back_star.png", "rows.partial.txt", "running_star.png",
                                   "new_star.png"}));
        // A run beside this one sees it run.
        BatchOutputRecord beside(dir.path(), "beside");
        QCOMPARE(writerOf(beside, "new_star.png"), Writer::Other);
        QCOMPARE(writerOf(beside, "kept_star.png"), Writer::EndedBefore);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
                 (QStringList{".kalvor-batch-output", "back_star.png", "kept_star.png", "new_star.png",
                              "rows.partial.txt", "running_star.png"}));
    }

    // Another user's record may be read, not written: the run decides by it
    // but records nothing.
    void recordThatMayOnlyBeRead()
    {
        if (::geteuid() == 0)
            QSKIP("root may write any file");
        QTemporaryDir dir;
        {
            BatchOutputRecord earlier(dir.path(), "e1");
            QVERIFY(give(earlier, "earlier.png"));
        }
        QVERIFY(QFile::setPermissions(dir.filePath(".kalvor-batch-output"), QFile::ReadOwner));
        BatchOutputRecord run(dir.path(), "r2");
        QVERIFY(run.isValid());
        QVERIFY(!run.canRecord());
        QVERIFY(run.errorString().endsWith("Permission denied"));
        QCOMPARE(writerOf(run, "earlier.png"), Writer::EndedBefore);
        BatchOutputRecord::Hold hold(run);
        QVERIFY(!hold.add("mine.png", 1));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBatchOutputRecord)
#include "tst_batchoutputrecord.moc"
