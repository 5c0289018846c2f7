/*
 * Checks the Basics helpers for threads, system figures, disk space, screens, waiting and external
 * programs on the machine the test runs on. Where a figure depends on that machine, it is compared
 * with what Qt or a POSIX call reports, or held to a plausible range. External programs are shell
 * scripts written into temporary folders, and the files they leave behind are read once the
 * blocking call has returned. The tests need a POSIX system and a GUI application with at least
 * one screen.
 */
#include "framework/core/BasicsSystem.h"

#include "support/TestMain.h"

#include "support/RecordingSink.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QScreen>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtConcurrent>

#include <csignal>
#include <sys/utsname.h>
#include <unistd.h>

class TestBasicsSystem : public QObject
{
    Q_OBJECT

    static bool writeScript(const QString &path, const QByteArray &body)
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("#!/bin/sh\n" + body);
        // Closing flushes the text before the script is used, and Linux refuses to execute a file
        // that is still open for writing.
        file.close();
        return file.setPermissions(file.permissions() | QFile::ExeOwner);
    }

private Q_SLOTS:
    void runInGuiThreadFromAWorker()
    {
        QThread *ranOn = nullptr;
        int value = 0;
        QFuture<int> worker = QtConcurrent::run([&] {
            Basics::runInGuiThread([&] {
                ranOn = QThread::currentThread();
                value = 42;
            });
            // Visible here because the call returned only after the function ran.
            return value;
        });
        // This wait keeps processing events, which the worker depends on: its function has to run
        // in this thread. Blocking on the future instead would leave both threads waiting for each
        // other.
        QTRY_VERIFY_WITH_TIMEOUT(worker.isFinished(), 10000);
        QCOMPARE(worker.result(), 42);
        QCOMPARE(ranOn, QCoreApplication::instance()->thread());
    }

    void runInGuiThreadOnTheGuiThreadRunsAtOnce()
    {
        bool ran = false;
        Basics::runInGuiThread([&] { ran = true; });
        // No events are processed between the call and this check, so the function must have run
        // directly and not been queued.
        QVERIFY(ran);
        Basics::runInGuiThread({}); // an empty function is ignored
    }

    void systemInfo()
    {
        const Basics::SystemInfo info = Basics::systemInfo();
        QVERIFY(info.processorCount >= 1);
        QCOMPARE(info.pageSize, qint32(getpagesize()));
        if (QSysInfo::currentCpuArchitecture() == "x86_64") {
            QCOMPARE(info.oemId & 0xffff, 9);
            QCOMPARE(info.processorType, 8664);
        }
    }

    void systemInfoStream()
    {
        // Four different values make swapped fields visible. The stream order differs from the
        // member order: oemId is 1 and processorCount is 2, yet 2 is read first. Four 32-bit
        // integers give the 16 bytes.
        const Basics::SystemInfo info{1, 2, 3, 4};
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << info;
        }
        QCOMPARE(bytes.size(), 16);
        QDataStream in(bytes);
        qint32 first = 0;
        in >> first;
        QCOMPARE(first, 2); // the processor count leads
        QDataStream again(bytes);
        Basics::SystemInfo back;
        again >> back;
        QCOMPARE(back.oemId, 1);
        QCOMPARE(back.processorCount, 2);
        QCOMPARE(back.pageSize, 3);
        QCOMPARE(back.processorType, 4);
    }

    void osVersionAndText()
    {
        utsname name{};
        QCOMPARE(uname(&name), 0);
        // A release such as 6.8.0-generic splits into 6, 8 and 0-generic, of which the first two
        // are compared. A missing or non-numeric piece counts as 0.
        const QStringList release = QString::fromLatin1(name.release).split('.');
        const Basics::OsVersion version = Basics::osVersion();
        QCOMPARE(version.majorVersion, release.value(0).toInt());
        QCOMPARE(version.minorVersion, release.value(1).toInt());
        QVERIFY(version.servicePack.isEmpty());
        QCOMPARE(version.productType, 0);

        const QString text = Basics::windowsVersion();
        QVERIFY(!text.isEmpty());
        // Holds only if the text has no blanks at its ends and no doubled blanks or line breaks
        // inside.
        QCOMPARE(text, text.simplified());
    }

    void namesAndFigures()
    {
        QVERIFY(!Basics::computerName().isEmpty());
        QVERIFY(!Basics::userName().isEmpty());

        quint64 available = 0;
        quint64 total = 0;
        QVERIFY(Basics::memoryStatus(available, total));
        QVERIFY(total > 0);
        QVERIFY(available <= total);
        // Same count of physical memory through another road.
        QCOMPARE(total, quint64(sysconf(_SC_PHYS_PAGES)) * quint64(sysconf(_SC_PAGESIZE)));
    }

    void diskSpace()
    {
        QTemporaryDir dir;
        qint64 freeBytes = -1;
        qint64 totalBytes = -1;
        QVERIFY(Basics::diskSpace(dir.path(), freeBytes, totalBytes));
        QVERIFY(totalBytes > 0);
        QVERIFY(freeBytes >= 0 && freeBytes <= totalBytes);

        // No real size is negative, so -7 surviving both failed calls shows that the outputs are
        // left untouched.
        freeBytes = totalBytes = -7;
        QVERIFY(!Basics::diskSpace(dir.filePath("no/such/folder"), freeBytes, totalBytes));
        QVERIFY(!Basics::diskSpace(QString(), freeBytes, totalBytes));
        QCOMPARE(freeBytes, -7);
        QCOMPARE(totalBytes, -7);
    }

    void screenScaleFactor()
    {
        const QList<QScreen *> screens = QGuiApplication::screens();
        QVERIFY(!screens.isEmpty());
        // The test runs at 96 dots per inch.
        QCOMPARE(screens.first()->logicalDotsPerInch(), 96.0);
        QCOMPARE(Basics::screenScaleFactor(0), 1.0);
        // An index out of range is clamped: a negative one takes the first screen, one past the
        // end the last.
        QCOMPARE(Basics::screenScaleFactor(-5), screens.first()->logicalDotsPerInch() / 96.0);
        QCOMPARE(Basics::screenScaleFactor(99), screens.last()->logicalDotsPerInch() / 96.0);
    }

    void waitProcessingEvents()
    {
        bool early = false;
        bool later = false;
        QTimer::singleShot(0, this, [&] { early = true; });
        QTimer::singleShot(120, this, [&] { later = true; });
        QElapsedTimer clock;
        clock.start();
        Basics::waitProcessingEvents(250, 0);
        // Both timers are due well within the 250 ms, so their flags also prove that events were
        // handled during the wait.
        QVERIFY(clock.elapsed() >= 250);
        QVERIFY(early);
        QVERIFY(later);

        // Zero and negative durations only have to return.
        Basics::sleep(0);
        Basics::sleep(-3);
        Basics::waitProcessingEvents(-10, 5);
    }

    void commandWithSpacesAndShellCharacters()
    {
        QTemporaryDir dir;
        QVERIFY(QDir(dir.path()).mkpath("tool folder"));
        QVERIFY(QDir(dir.path()).mkpath("work folder"));
        const QString tool = dir.filePath("tool folder/my tool.sh");
        // The first line of output replaces out.txt and the others are appended. The brackets show
        // where each argument begins and ends, which makes even the empty one visible.
        QVERIFY(writeScript(tool, "pwd > out.txt\nfor a in \"$@\"; do echo \"[$a]\" >> out.txt; done\n"));

        const QString work = dir.filePath("work folder");
        // Every argument must arrive unchanged. If a shell interpreted the third one, it would
        // expand HOME and create the file hacked.
        Basics::runCommandInBlockingConsole(work, tool, {"one two", "it's", "$HOME; touch hacked", "\"quoted\"", ""},
                                            10000);

        QFile out(work + "/out.txt");
        QVERIFY(out.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(out.readAll()),
                 QDir(work).canonicalPath() + "\n[one two]\n[it's]\n[$HOME; touch hacked]\n[\"quoted\"]\n[]\n");
        QVERIFY(!QFile::exists(work + "/hacked"));
    }

    void commandTimeOutKillsTheProgram()
    {
        QTemporaryDir dir;
        const QString tool = dir.filePath("sleeper.sh");
        // With exec, sleep takes over the process of the shell, so the number written to the file
        // is also that of the sleeping program.
        QVERIFY(writeScript(tool, "echo $$ > pid\nexec sleep 30\n"));
        QElapsedTimer clock;
        clock.start();
        Basics::runCommandInBlockingConsole(dir.path(), tool, {}, 300);
        // Less than the 30 seconds of sleep, so the program was cut short, yet far above the 300
        // ms limit to allow for a slow machine.
        QVERIFY(clock.elapsed() < 20000);
        QFile pidFile(dir.filePath("pid"));
        QVERIFY(pidFile.open(QIODevice::ReadOnly));
        const pid_t pid = pid_t(pidFile.readAll().trimmed().toInt());
        // Must come before the kill call, because a process number of 0 would address the test's
        // own process group.
        QVERIFY(pid > 0);
        // Signal 0 sends nothing and only asks whether the process exists. A killed child that
        // nobody has waited for would still count as existing.
        QCOMPARE(::kill(pid, 0), -1); // gone and reaped

        // A program that does not exist is no error.
        Basics::runCommandInBlockingConsole(dir.path(), dir.filePath("missing tool"), {}, 1000);
    }

    void shutdownIsNotSupported()
    {
        // Created before the call so that the warning is recorded.
        RecordingSink sink;
        QVERIFY(!Basics::shutdownComputer(60));
        QCOMPARE(sink.messages().size(), 1);
        QCOMPARE(sink.messages().first().first, Log::Warning);
    }
};

KALVOR_TEST_GUI_MAIN(TestBasicsSystem)
#include "tst_basicssystem.moc"
