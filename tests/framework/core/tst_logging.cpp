/*
 * Exercises the logging code from level names through streams, loggers and sinks to the lines that
 * end up in a file or in Qt's message output. A message enters at a Logger or a LogStream, climbs
 * from a child to the root logger and goes to the registered sinks; with no sink registered it
 * falls to the console as a Qt message. The sink set and Qt's message handler are shared by the
 * whole process, so a test must leave both as it found them, which scoped helpers do through their
 * destructors. One child logger is kept past the last test and used while the process exits.
 */
#include "framework/core/FileLoggingDelegate.h"
#include "framework/core/Logger.h"
#include "framework/core/LoggingDelegate.h"

#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

class CountingSink : public LoggingDelegate
{
public:
    // Construction does not register the sink; a test does that itself, directly or through
    // Registration.
    CountingSink()
        : LoggingDelegate(QStringLiteral("Counter"))
    {}
    // Taking the sink out here, while it is still a CountingSink, keeps a logging thread from
    // calling into a half-destroyed object. Removing a sink that is already out does nothing, so
    // an earlier explicit removal does no harm.
    ~CountingSink() override { Logger::removeDelegate(this); }
    void log(Log::LogLevel, const QString &) override { ++count; }
    // Atomic because several threads log into the same sink at once in the stress test.
    std::atomic<int> count{0};
};

// Registers a sink for the scope of a test.
class Registration
{
public:
    // Declare a Registration after its sink: locals die in reverse order, so the sink is then
    // unregistered before it is destroyed.
    explicit Registration(LoggingDelegate *sink)
        : m_sink(sink)
    {
        Logger::addDelegate(sink);
    }
    ~Registration() { Logger::removeDelegate(m_sink); }

private:
    // Not owned; the sink must outlive this object.
    LoggingDelegate *m_sink;
};

struct QtMessage
{
    QtMsgType type;
    QString text;
    // True when file, line or function was filled in. Console lines are expected to carry none of
    // them.
    bool hasContext;
};

// Captures Qt's message output for the scope of a test. With `routeBack`, each
// message is also passed on to the root logger at warning level, as the log
// view does.
class MessageCapture
{
public:
    // Captures must not be nested: the handler is a plain function that finds its object through
    // one static pointer, and the inner destructor would clear that pointer while the outer
    // capture still needs it.
    explicit MessageCapture(bool routeBack = false)
    {
        // Set before the handler is installed, because handle() uses the pointer without checking
        // it.
        s_current = this;
        m_routeBack = routeBack;
        m_previous = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture()
    {
        // The previous handler goes back first, so that no message reaches handle() once the
        // pointer is null.
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    QList<QtMessage> messages;

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        // Recorded before it is routed back, so a loop would show as more than one entry. The list
        // has no lock; messages must come from one thread at a time.
        s_current->messages.append({type, text, context.file || context.line || context.function});
        if (s_current->m_routeBack)
            Logger::instance()->log(Log::Warning, text);
    }
    static inline MessageCapture *s_current = nullptr;
    QtMessageHandler m_previous;
    bool m_routeBack = false;
};

// Collects what the process writes to stderr for the scope of a test.
class StderrCapture
{
public:
    StderrCapture()
        : m_file(std::tmpfile())
    {
        // Text still buffered belongs to the old target and has to leave before the descriptor is
        // switched.
        std::fflush(stderr);
        // The copy keeps the real stderr reachable while descriptor 2 points at the temporary
        // file. Switching the descriptor rather than the stream also catches output that bypasses
        // stdio.
        m_saved = dup(STDERR_FILENO);
        dup2(fileno(m_file), STDERR_FILENO);
    }
    ~StderrCapture()
    {
        restore();
        std::fclose(m_file);
    }
    // Ends the capture: stderr is restored before reading, so what is written after the first call
    // is not collected.
    QByteArray text()
    {
        restore();
        // The duplicated descriptor shares its file position with m_file, so after captured output
        // the position stands at the end.
        std::rewind(m_file);
        QByteArray result;
        char buffer[512];
        size_t n;
        // Reads in pieces of up to 512 bytes; 1200 bytes arrive as 512, 512 and 176, and the next
        // read returns 0 and ends the loop.
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            result.append(buffer, qsizetype(n));
        return result;
    }

private:
    void restore()
    {
        // -1 marks stderr as already restored, which lets the destructor run after text() without
        // closing the descriptor twice.
        if (m_saved < 0)
            return;
        // Flushed while descriptor 2 still leads to the temporary file; later the text would land
        // on the real stderr.
        std::fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }
    std::FILE *m_file;
    int m_saved = -1;
};

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened reads like an empty one, so comparing with an empty array does
    // not prove that the file exists.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Logging during process exit, after the root logger is gone, must neither
// crash nor find a root logger.
Logger *lateChild = nullptr;

// The work sits in the destructor of a static object, which runs after main() has returned. No
// test result can be reported by then, so a failure shows in the exit status of the process.
struct LogsDuringExit
{
    ~LogsDuringExit()
    {
        // Null when initTestCase() did not run, for example when the program was only asked to
        // list its tests.
        if (!lateChild)
            return;
        if (Logger::instance()) {
            std::fputs("root logger still alive at exit\n", stderr);
            // Exit handling is already under way, so the process is ended at once with status 1
            // instead of through a second exit().
            std::_Exit(1);
        }
        LogStream(Log::Warning) << "after exit";
        // The child was made with the root logger as its parent; logging through it must cope with
        // that parent being gone.
        lateChild->log(Log::Error, QStringLiteral("after exit"));
        Logger::removeDelegate(NullLoggingDelegate::instance());
        // Deleted last, so that destroying a child without a root logger is covered too.
        delete lateChild;
    }
} logsDuringExit;

} // namespace

// Each _data() function fills a table, and the function of the same name runs once per row. Tests
// that expect console output rely on no sink being registered, so a sink left behind by one test
// would make later ones fail.
class TestLogging : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Created while the root logger exists, so that it becomes the parent. It is deliberately
        // not deleted here: logsDuringExit uses and deletes it.
        lateChild = new Logger(QStringLiteral("late"));
        QCOMPARE(lateChild->parent(), Logger::instance());
    }

    // 0 and 6 are the thresholds All and Off, not levels of a message, so they have no name of
    // their own and read like numbers out of range.
    void levelText_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("all") << 0 << "UNKNOWN";
        QTest::newRow("trace") << 1 << "TRACE";
        QTest::newRow("info") << 2 << "INFO";
        QTest::newRow("warning") << 3 << "WARNING";
        QTest::newRow("error") << 4 << "ERROR";
        QTest::newRow("fatal") << 5 << "FATAL";
        QTest::newRow("off") << 6 << "UNKNOWN";
        QTest::newRow("negative") << -1 << "UNKNOWN";
        QTest::newRow("beyond") << 7 << "UNKNOWN";
    }
    void levelText()
    {
        QFETCH(int, level);
        QFETCH(QString, text);
        QCOMPARE(Log::toString(level), text);
    }

    // At least four characters are needed, and then the first letter decides in either case:
    // "Wxyz" gives 3, while "War" is too short and gives 6. Text that is not recognised gives 6,
    // which is Off.
    void levelFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("level");
        QTest::newRow("trace") << "trace" << 1;
        QTest::newRow("Info") << "Info" << 2;
        QTest::newRow("iNFO") << "iNFO" << 2;
        QTest::newRow("warning") << "warning" << 3;
        QTest::newRow("Wxyz: only first letter") << "Wxyz" << 3;
        QTest::newRow("ERROR") << "ERROR" << 4;
        QTest::newRow("fatal") << "fatal" << 5;
        QTest::newRow("three letters") << "War" << 6;
        QTest::newRow("three letters info") << "inf" << 6;
        QTest::newRow("empty") << "" << 6;
        QTest::newRow("other letter") << "debug" << 6;
        QTest::newRow("off") << "Off!" << 6;
    }
    void levelFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, level);
        QCOMPARE(int(Log::fromString(text)), level);
    }

    // The type has to be known to Qt by its name, not just at compile time, and a variant holding
    // a level converts to its number.
    void levelMetaType()
    {
        const QMetaType type = QMetaType::fromName("Log::LogLevel");
        QVERIFY(type.isValid());
        QCOMPARE(type, QMetaType::fromType<Log::LogLevel>());
        QCOMPARE(QVariant::fromValue(Log::Error).toInt(), 4);
    }

    // The level name is padded to nine columns: "WARNING" gets two spaces, "INFO" five. The space
    // after "abc" comes from the stream. Trace and info share one Qt type, and the thresholds 0
    // and 6 write nothing.
    void consoleLine_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("type"); // -1: nothing written
        QTest::addColumn<QString>("line");
        QTest::newRow("trace") << 1 << int(QtInfoMsg) << "TRACE    abc ";
        QTest::newRow("info") << 2 << int(QtInfoMsg) << "INFO     abc ";
        QTest::newRow("warning") << 3 << int(QtWarningMsg) << "WARNING  abc ";
        QTest::newRow("error") << 4 << int(QtCriticalMsg) << "ERROR    abc ";
        QTest::newRow("all") << 0 << -1 << "";
        QTest::newRow("off") << 6 << -1 << "";
    }
    void consoleLine()
    {
        QFETCH(int, level);
        QFETCH(int, type);
        QFETCH(QString, line);
        MessageCapture capture;
        // The stream is a temporary that sends its message when it is destroyed at the end of the
        // statement, so the capture can be checked on the next line.
        LogStream(static_cast<Log::LogLevel>(level)) << "abc";
        if (type < 0) {
            QVERIFY(capture.messages.isEmpty());
            // Without a message there is no element 0 to look at below.
            return;
        }
        QCOMPARE(capture.messages.size(), 1);
        QCOMPARE(int(capture.messages[0].type), type);
        QCOMPARE(capture.messages[0].text, line);
        QVERIFY(!capture.messages[0].hasContext);
    }

    // A fatal message reaches the caller as an exception carrying the text, and nothing is printed
    // for it even though no sink is there. The flag is needed because a call that returned
    // normally would skip the catch block unnoticed.
    void fatalWithoutSinksThrowsSilently()
    {
        MessageCapture capture;
        bool thrown = false;
        try {
            Logger::instance()->log(Log::Fatal, QStringLiteral("boom"));
        } catch (const Logger::FatalException &e) {
            thrown = true;
            QCOMPARE(QByteArray(e.what()), QByteArray("boom"));
        }
        QVERIFY(thrown);
        QVERIFY(capture.messages.isEmpty());
    }

    // Every piece is followed by one space, the last one included, and strings are neither quoted
    // nor escaped. Plain char pointers and literals are read as UTF-8. A stream given nothing
    // still sends a message, with empty text and no space.
    void streamSpacing()
    {
        // Registers itself on construction unless told otherwise, so no Registration is needed.
        RecordingSink sink;
        const char *pointer = "p\xc3\xa4";
        LogStream(Log::Info) << "literal" << 5 << QStringLiteral("say \"hi\"") << pointer << qint64(-7)
                             << "gr\xc3\xbc\xc3\x9f";
        LogStream(Log::Error);
        const auto got = sink.messages();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].first, Log::Info);
        QCOMPARE(got[0].second, QString::fromUtf8("literal 5 say \"hi\" p\xc3\xa4 -7 gr\xc3\xbc\xc3\x9f "));
        QCOMPARE(got[1].first, Log::Error);
        QCOMPARE(got[1].second, QString());
    }

    // In a file the level name is padded to eight columns, one fewer than on the console. A
    // registered sink also gets levels 0 and 6, which the console leaves out, and writes them as
    // UNKNOWN.
    void fileLines_data()
    {
        QTest::addColumn<bool>("timestamps");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("error") << false << 4 << "disk full " << QByteArray("ERROR   disk full \n");
        QTest::newRow("info") << false << 2 << "x" << QByteArray("INFO    x\n");
        QTest::newRow("level 0") << false << 0 << "a" << QByteArray("UNKNOWN a\n");
        QTest::newRow("level 6") << false << 6 << "a" << QByteArray("UNKNOWN a\n");
        QTest::newRow("utf-8") << false << 3 << QString::fromUtf8("\xc2\xb5m \xe2\x82\xac \xcf\x83")
                               << QByteArray("WARNING \xc2\xb5m \xe2\x82\xac \xcf\x83\n");
        QTest::newRow("stamped") << true << 4 << "disk full" << QByteArray("ERROR   disk full\n");
    }
    void fileLines()
    {
        QFETCH(bool, timestamps);
        QFETCH(int, level);
        QFETCH(QString, text);
        QFETCH(QByteArray, line);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        // One millisecond of margin on either side keeps rounding of the clock from failing the
        // range check.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1);
        {
            // The arguments after the path are timestamps, overwrite and flush after each write.
            // The last is off here, so the line is sure to be in the file only after the sink is
            // destroyed at the end of this block.
            FileLoggingDelegate sink(path, timestamps, true, false);
            QCOMPARE(sink.fileName(), path);
            Registration registration(&sink);
            Logger::instance()->log(static_cast<Log::LogLevel>(level), text);
        }
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1);
        QByteArray written = readFile(path);
        if (timestamps) {
            // A stamp such as "2000-01-02 03:04:05.678" has 23 characters and a space follows, so
            // the line proper starts at index 24. The size check also keeps at(23) within the
            // array.
            QVERIFY(written.size() > 24);
            QCOMPARE(written.at(23), ' ');
            const QDateTime stamp =
                QDateTime::fromString(QString::fromLatin1(written.left(23)), QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"));
            QVERIFY2(stamp.isValid(), written.constData());
            QVERIFY(stamp >= before && stamp <= after);
            written.remove(0, 24);
        }
        QCOMPARE(written, line);
    }

    // The third constructor argument decides: false keeps "old" and appends, true starts the file
    // afresh. Each sink lives in its own block so that its buffer is written out before the file
    // is read. The sink is called directly, without a logger.
    void fileAppendsOrOverwrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("old\n");
        }
        {
            FileLoggingDelegate sink(path, false, false, false);
            sink.log(Log::Info, QStringLiteral("new"));
        }
        QCOMPARE(readFile(path), QByteArray("old\nINFO    new\n"));
        {
            FileLoggingDelegate sink(path, false, true, false);
            sink.log(Log::Info, QStringLiteral("only"));
        }
        QCOMPARE(readFile(path), QByteArray("INFO    only\n"));
    }

    void fileFlushEachWrite()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        FileLoggingDelegate sink(path, false, true, true);
        sink.log(Log::Warning, QStringLiteral("now"));
        // The sink is still alive, so the line got here by the flush after the write and not by
        // the destructor.
        QCOMPARE(readFile(path), QByteArray("WARNING now\n"));
    }

    void fileFlushTimer()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        FileLoggingDelegate sink(path, false, true, false);
        sink.log(Log::Info, QStringLiteral("buffered"));
        // Nothing has been written out yet, which shows that the later content comes from the
        // timed flush.
        QCOMPARE(readFile(path), QByteArray());
        sink.setFlushInterval(1);
        // The macro keeps the event loop running while it waits, up to 5000 ms; a plain sleep
        // would give a timer no chance to fire.
        QTRY_COMPARE_WITH_TIMEOUT(readFile(path), QByteArray("INFO    buffered\n"), 5000);
    }

    // A fatal message ends the process without unwinding: the file must hold
    // every line, the fatal one included, before the exception leaves.
    void fatalFlushesFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("log.txt"));
        FileLoggingDelegate sink(path, false, true, false);
        Registration registration(&sink);
        Logger::instance()->log(Log::Error, QStringLiteral("before"));
        bool thrown = false;
        try {
            Logger::instance()->log(Log::Fatal, QStringLiteral("the end "));
        } catch (const Logger::FatalException &e) {
            thrown = true;
            QCOMPARE(QByteArray(e.what()), QByteArray("the end "));
            // Checked inside the handler, while the sink still exists, so its destructor cannot
            // have written the lines. Flushing after each write is off, so the error line too had
            // to be pushed out by the fatal one.
            QCOMPARE(readFile(path), QByteArray("ERROR   before\nFATAL   the end \n"));
        }
        QVERIFY(thrown);
    }

    // The directory "missing" is not created, so opening fails. An empty file name then marks a
    // sink without a file, and whatever it receives goes to the console, without a time stamp
    // although stamps were asked for.
    void fileThatCannotOpen()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("missing/log.txt"));
        // Must exist before the sink, whose constructor reports the failed open.
        MessageCapture capture;
        FileLoggingDelegate sink(path, true, true, false);
        QCOMPARE(sink.fileName(), QString());
        QCOMPARE(capture.messages.size(), 1);
        QCOMPARE(capture.messages[0].type, QtCriticalMsg);
        QCOMPARE(capture.messages[0].text,
                 QStringLiteral("ERROR    FileLoggingDelegate: Couldn't open file: %1\n"
                                "Logging will go to console.")
                     .arg(path));
        Registration registration(&sink);
        Logger::instance()->log(Log::Warning, QStringLiteral("to console"));
        QCOMPARE(capture.messages.size(), 2);
        QCOMPARE(capture.messages[1].text, QStringLiteral("WARNING  to console"));
        QVERIFY(!QFile::exists(path));
    }

    // Qt's messages routed back into the root logger lead a file sink without a
    // file back to the console: the message must be shown once, not loop.
    void routedBackMessagesDoNotLoop()
    {
        QTemporaryDir dir;
        // Built before both captures, so its report about the failed open counts neither as a
        // message nor as stderr output.
        FileLoggingDelegate sink(dir.filePath(QStringLiteral("missing/log.txt")), false, true, false);
        Registration registration(&sink);
        StderrCapture err;
        MessageCapture capture(true);
        // The warning goes from the root logger to the sink, on to the console and into the
        // capture, which logs it to the root again. That second pass has to end there: one
        // captured message and nothing on stderr.
        Logger::instance()->log(Log::Warning, QStringLiteral("once"));
        QCOMPARE(capture.messages.size(), 1);
        QCOMPARE(capture.messages[0].text, QStringLiteral("WARNING  once"));
        QCOMPARE(err.text(), QByteArray());
    }

    // The second add leaves the set as it is and logs a warning, which the sink itself receives as
    // it is already registered. Adding null and removing twice are silent. "one" arriving a single
    // time proves there is no double entry.
    void duplicateRegistration()
    {
        RecordingSink sink(RecordingSink::Unregistered);
        Logger::addDelegate(&sink);
        Logger::addDelegate(&sink);
        Logger::addDelegate(nullptr);
        Logger::instance()->log(Log::Info, QStringLiteral("one"));
        Logger::removeDelegate(&sink);
        Logger::removeDelegate(&sink);
        Logger::instance()->log(Log::Info, QStringLiteral("gone"));
        const auto got = sink.messages();
        QCOMPARE(got.size(), 2);
        QCOMPARE(got[0].first, Log::Warning);
        QCOMPARE(got[0].second, QStringLiteral("LoggingDelegate recording already registered"));
        QCOMPARE(got[1].second, QStringLiteral("one"));
    }

    void childLogger()
    {
        RecordingSink sink;
        Logger child(QStringLiteral("Child"));
        QCOMPARE(child.parent(), Logger::instance());
        child.setMinLogLevel(QStringLiteral("warning"));
        QCOMPARE(child.getMinLogLevel(), int(Log::Warning));
        // Info (2) is below the child's minimum of warning (3) and is dropped; error (4) passes
        // and gets the prefix "Child: ".
        child.log(Log::Info, QStringLiteral("dropped"));
        child.log(Log::Error, QStringLiteral("kept"));
        // A logger without a name adds no prefix, but its messages still pass through the child,
        // which applies its own minimum and name.
        Logger anonymous(QString(), &child);
        anonymous.log(QStringLiteral("too low for the parent"));
        anonymous.log(Log::Warning) << "via" << 2;
        child.rename(QStringLiteral("Renamed"));
        // Opened up first because switching off announces itself at info level, which the warning
        // threshold would have swallowed.
        child.setMinLogLevel(Log::All);
        child.setMinLogLevel(Log::Off);
        // A logger that is off does not throw for a fatal message either; an exception would fail
        // the test here.
        child.log(Log::Fatal, QStringLiteral("silenced, no throw"));

        const auto got = sink.messages();
        QCOMPARE(got.size(), 3);
        QCOMPARE(got[0].first, Log::Error);
        QCOMPARE(got[0].second, QStringLiteral("Child: kept"));
        QCOMPARE(got[1].first, Log::Warning);
        QCOMPARE(got[1].second, QStringLiteral("Child: via 2 "));
        QCOMPARE(got[2].first, Log::Info);
        QCOMPARE(got[2].second, QStringLiteral("Renamed: Disabling Logger with name ' Renamed '. "));
    }

    // The null logger has the root as its parent yet passes nothing on, and a fatal message to it
    // does not throw. The last message shows that the recording sink was listening all along and
    // that a registered null sink does not hold back the others.
    void nullLoggerAndSink()
    {
        RecordingSink sink;
        Registration nullRegistration(NullLoggingDelegate::instance());
        QCOMPARE(NullLogger::instance()->parent(), Logger::instance());
        NullLogger::instance()->log(Log::Error, QStringLiteral("vanishes"));
        NullLogger::instance()->log(Log::Fatal) << "vanishes too";
        QVERIFY(sink.messages().isEmpty());
        Logger::instance()->log(Log::Info, QStringLiteral("seen"));
        QCOMPARE(sink.messages().size(), 1);
    }

    void sinkDestroyedWhileRegistered()
    {
        auto *sink = new RecordingSink(RecordingSink::Unregistered);
        Logger::addDelegate(sink);
        // Deleted without removeDelegate(): destruction itself has to take the sink out, or the
        // next message would go to freed memory.
        delete sink;
        // The set is empty again, so the console takes the message.
        MessageCapture capture;
        Logger::instance()->log(Log::Warning, QStringLiteral("after"));
        QCOMPARE(capture.messages.size(), 1);
        QCOMPARE(capture.messages[0].text, QStringLiteral("WARNING  after"));
    }

    // Threads log while sinks come and go: every message reaches the sink that
    // stays registered, and no thread touches a sink after it died.
    void concurrentLoggingWhileSinksChange()
    {
        // Declared before the threads and the registration, so it outlives both.
        CountingSink steady;
        Registration registration(&steady);
        QTemporaryDir dir;
        constexpr int threadCount = 4;
        constexpr int perThread = 3000;
        std::atomic<bool> go{false};
        std::vector<std::unique_ptr<QThread>> threads;
        for (int t = 0; t < threadCount; ++t) {
            // t is captured by value because the loop goes on changing it; go is shared by
            // reference and therefore declared before the threads. They spin on it so that all
            // start logging together.
            threads.emplace_back(QThread::create([&go, t] {
                while (!go.load())
                    QThread::yieldCurrentThread();
                for (int i = 0; i < perThread; ++i)
                    LogStream(Log::Trace) << "thread" << t << "message" << i;
            }));
            threads.back()->start();
        }
        go.store(true);
        int rounds = 0;
        const auto running = [&threads] {
            for (const auto &thread : threads)
                if (!thread->isFinished())
                    return true;
            return false;
        };
        // Sinks are swapped for as long as a thread is logging, and at least 20 times even if the
        // threads finish early.
        while (running() || rounds < 20) {
            auto transient = std::make_unique<CountingSink>();
            Logger::addDelegate(transient.get());
            // Left registered on purpose: at the end of the round its destructor has to unregister
            // it while other threads may be logging into it.
            FileLoggingDelegate file(dir.filePath(QStringLiteral("stress.txt")), true, true, false);
            Logger::addDelegate(&file);
            QThread::yieldCurrentThread();
            Logger::removeDelegate(transient.get());
            transient.reset();
            ++rounds;
        }
        // A QThread must not be destroyed while it runs, so each is waited for, up to 30 seconds.
        for (const auto &thread : threads)
            QVERIFY(thread->wait(30000));
        // 4 threads with 3000 messages each make 12000. A lost message lowers the count; an extra
        // one, such as a report of a file that would not open, raises it.
        QCOMPARE(steady.count.load(), threadCount * perThread);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestLogging)
#include "tst_logging.moc"
