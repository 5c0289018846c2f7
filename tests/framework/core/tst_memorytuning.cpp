#include "framework/core/MemoryTuning.h"

#include "support/TestMain.h"

#include <QFile>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// Resident memory of this process, bytes; -1 where the system does not tell.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

// Buffers the size of a large image's temporaries, every page touched.
std::vector<std::unique_ptr<char[]>> touchedBuffers(int count, qint64 bytes)
{
    std::vector<std::unique_ptr<char[]>> buffers;
    for (int i = 0; i < count; ++i) {
        buffers.emplace_back(new char[std::size_t(bytes)]);
        std::memset(buffers.back().get(), 1, std::size_t(bytes));
    }
    return buffers;
}

enum class Where {
    MainThread,
    OtherThread
};

void runOn(Where where, const std::function<void()> &work)
{
    if (where == Where::MainThread)
        work();
    else
        std::thread(work).join();
}

} // namespace

Q_DECLARE_METATYPE(Where)

// The allocator as the program sets it up (the test main does): large
// buffers are kept for reuse until the program gives memory back.
class TestMemoryTuning : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!MemoryTuning::configureAllocator())
            QSKIP("this C library's allocator takes no settings");
        if (residentBytes() < 0)
            QSKIP("the system does not tell the resident memory");
    }

    void freedBuffersAreGivenBack_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<bool>("liveBlockAbove");
        QTest::addColumn<qint64>("bufferBytes");

        QTest::newRow("main thread, heap top") << Where::MainThread << false << 64 * MiB;
        // A live block above keeps the heap from shrinking at its top.
        QTest::newRow("main thread, below a live block") << Where::MainThread << true << 64 * MiB;
        // The work of a measurement runs on pool threads.
        QTest::newRow("other thread, heap top") << Where::OtherThread << false << 96 * MiB;
        QTest::newRow("other thread, below a live block") << Where::OtherThread << true << 40 * MiB;
    }
    void freedBuffersAreGivenBack()
    {
        QFETCH(Where, where);
        QFETCH(bool, liveBlockAbove);
        QFETCH(qint64, bufferBytes);
        constexpr int Count = 6;

        MemoryTuning::releaseFreeMemory();
        const qint64 before = residentBytes();
        std::unique_ptr<char[]> live;
        qint64 peak = 0;
        runOn(where, [&] {
            auto buffers = touchedBuffers(Count, bufferBytes);
            if (liveBlockAbove) {
                live.reset(new char[64 * 1024]);
                std::memset(live.get(), 1, 64 * 1024);
            }
            peak = residentBytes();
            buffers.clear();
        });
        // On the main thread, as the program gives back on its GUI thread
        // what pool threads have freed.
        MemoryTuning::releaseFreeMemory();
        const qint64 after = residentBytes();

        QCOMPARE_GE(peak - before, Count * bufferBytes * 8 / 10);
        QCOMPARE_LE(after - before, 32 * MiB);
    }

    // Between two releases a freed large buffer stays with the process, so
    // that the next one of its size costs no page faults, also where a pool
    // thread made it.
    void freedBuffersAreKeptUntilReleased_data()
    {
        QTest::addColumn<Where>("where");
        QTest::newRow("main thread") << Where::MainThread;
        QTest::newRow("other thread") << Where::OtherThread;
    }
    void freedBuffersAreKeptUntilReleased()
    {
        QFETCH(Where, where);
        MemoryTuning::releaseFreeMemory();
        const qint64 before = residentBytes();
        runOn(where, [] { touchedBuffers(4, 100 * MiB).clear(); });
        const qint64 kept = residentBytes();
        MemoryTuning::releaseFreeMemory();
        const qint64 released = residentBytes();

        QCOMPARE_GE(kept - before, 360 * MiB);
        QCOMPARE_LE(released - before, 32 * MiB);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestMemoryTuning)
#include "tst_memorytuning.moc"
