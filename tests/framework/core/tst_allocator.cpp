#include "framework/core/AllocatorSettings.h"
#include "framework/core/BackgroundWork.h"

#include "support/TestMain.h"

#include <QFile>
#include <QThreadPool>

#include <opencv2/core.hpp>

#include <omp.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// How long memory freed may stay with the idle process at most; the program
// gives it back within seconds (AllocatorSettings.cpp), a loaded machine may take
// longer.
constexpr int GivenBackWithinMs = 30000;

// Resident memory of this process, bytes; -1 where the system does not tell.
qint64 residentBytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() * sysconf(_SC_PAGESIZE) : -1;
}

enum class Where {
    MainThread,
    OtherThread
};

// What a piece of work leaves freed: the temporaries of a large image, the
// buffers of a few megabytes that the heaps hold beneath a block still in
// use, and the small blocks of many objects.
enum class Kind {
    LargeMatrices,
    BuffersBelowALiveBlock,
    SmallBlocks
};

} // namespace

Q_DECLARE_METATYPE(Where)
Q_DECLARE_METATYPE(Kind)

namespace {

void runOn(Where where, const std::function<void()> &work)
{
    if (where == Where::MainThread)
        work();
    else
        std::thread(work).join();
}

// Makes bytes of the kind, every page touched, and frees it again but for a
// small block that stays in use (kept); returns the resident growth seen
// while it was all in use.
qint64 touchAndFree(Kind kind, qint64 bytes, std::unique_ptr<char[]> &kept)
{
    const qint64 before = residentBytes();
    qint64 peak = 0;
    switch (kind) {
    case Kind::LargeMatrices: {
        std::vector<cv::Mat> matrices;
        for (qint64 made = 0; made < bytes; made += 100 * MiB)
            matrices.emplace_back(100, int(MiB), CV_8U, cv::Scalar(1));
        peak = residentBytes();
        break;
    }
    case Kind::BuffersBelowALiveBlock: {
        std::vector<std::unique_ptr<char[]>> buffers;
        for (qint64 made = 0; made < bytes; made += 4 * MiB) {
            buffers.emplace_back(new char[4 * MiB]);
            std::memset(buffers.back().get(), 1, 4 * MiB);
        }
        kept.reset(new char[64 * 1024]);
        std::memset(kept.get(), 1, 64 * 1024);
        peak = residentBytes();
        break;
    }
    case Kind::SmallBlocks: {
        constexpr int BlockBytes = 200;
        std::vector<std::unique_ptr<char[]>> blocks;
        blocks.reserve(std::size_t(bytes / BlockBytes));
        for (qint64 made = 0; made < bytes; made += BlockBytes) {
            blocks.emplace_back(new char[BlockBytes]);
            std::memset(blocks.back().get(), 1, BlockBytes);
        }
        kept.reset(new char[BlockBytes]);
        peak = residentBytes();
        break;
    }
    }
    return peak - before;
}

// The arenas of threads that stay alive, each having allocated, until the
// caller lets them go.
class ArenaRecord
{
public:
    // On the thread whose arena it is: allocates, records, and with hold
    // waits until released.
    void recordCallingThread(bool hold)
    {
        const auto block = std::make_unique<char[]>(4096);
        std::memset(block.get(), 1, 4096);
        std::unique_lock lock(m_mutex);
        m_arenas.push_back(AllocatorSettings::threadArena());
        m_changed.notify_all();
        if (hold)
            m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
    }
    // Waits until count threads have recorded.
    bool waitFor(size_t count)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [&] { return m_arenas.size() >= count; });
    }
    void release()
    {
        const std::lock_guard lock(m_mutex);
        m_released = true;
        m_changed.notify_all();
    }
    std::vector<int> arenas()
    {
        const std::lock_guard lock(m_mutex);
        return m_arenas;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<int> m_arenas;
    bool m_released = false;
};

} // namespace

// The memory allocator as the program links it (the tests link it alike).
class TestAllocator : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("the sanitizer's allocator holds freed memory back to find its later use");
#endif
        if (residentBytes() < 0)
            QSKIP("the system does not tell the resident memory");
    }

    // What work has freed goes back to the system while the program idles,
    // whichever thread freed it, without a call to give it back: after a
    // measurement the idle window holds its image, not its temporaries.
    void idleMemoryIsGivenBack_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("bytes");

        QTest::newRow("large matrices, main thread") << Where::MainThread << Kind::LargeMatrices << 400 * MiB;
        // The work of a measurement runs off the GUI thread.
        QTest::newRow("large matrices, other thread") << Where::OtherThread << Kind::LargeMatrices << 400 * MiB;
        QTest::newRow("buffers below a live block, main thread")
            << Where::MainThread << Kind::BuffersBelowALiveBlock << 200 * MiB;
        QTest::newRow("buffers below a live block, other thread")
            << Where::OtherThread << Kind::BuffersBelowALiveBlock << 200 * MiB;
        QTest::newRow("small blocks, other thread") << Where::OtherThread << Kind::SmallBlocks << 200 * MiB;
    }
    void idleMemoryIsGivenBack()
    {
        QFETCH(Where, where);
        QFETCH(Kind, kind);
        QFETCH(qint64, bytes);

        const qint64 before = residentBytes();
        std::unique_ptr<char[]> kept;
        qint64 grown = 0;
        runOn(where, [&] { grown = touchAndFree(kind, bytes, kept); });
        // The touched memory shows in the resident size, though not all of
        // it: pages an earlier row freed, and the allocator kept or the
        // system has not yet taken back, serve part of it, more so on a busy
        // machine where the allocator's purging lags.
        QCOMPARE_GE(grown, bytes / 2);

        // A little stays for reuse: a few pages a size class and thread.
        constexpr qint64 Kept = 32 * MiB;
        QTRY_VERIFY2_WITH_TIMEOUT(residentBytes() - before <= Kept,
                                  qPrintable(QStringLiteral("%1 MB of %2 MB freed still resident")
                                                 .arg((residentBytes() - before) / MiB)
                                                 .arg(bytes / MiB)),
                                  GivenBackWithinMs);
    }

    // The GUI thread allocates from an arena that the allocator gives no
    // other thread, however many threads the program starts: beside the work
    // thread's team and Qt's pool, more threads than the allocator has
    // arenas to give out, all alive and all allocating.
    void guiThreadHasAnArenaOfItsOwn()
    {
        const int gui = AllocatorSettings::threadArena();
        const int automatic = AllocatorSettings::automaticArenaCount();
        if (gui < 0 || automatic < 0)
            QSKIP("the allocator does not tell its arenas");

        ArenaRecord record;
        size_t threads = 0;
        // The work team stays with its leader after the parallel region.
        const int team = omp_get_max_threads() + 1;
        BackgroundWork::runWhileAnswering([&record, team] {
#pragma omp parallel num_threads(team)
            record.recordCallingThread(false);
        });
        threads += size_t(team);
        QThreadPool *pool = QThreadPool::globalInstance();
        for (int i = 0; i < pool->maxThreadCount(); ++i, ++threads)
            pool->start([&record] { record.recordCallingThread(true); });
        std::vector<std::thread> others;
        for (int i = 0; i < automatic + 8; ++i, ++threads)
            others.emplace_back([&record] { record.recordCallingThread(true); });
        const bool allRecorded = record.waitFor(threads);
        const int sharing = AllocatorSettings::arenaThreadCount(gui);
        record.release();
        for (std::thread &thread : others)
            thread.join();
        pool->waitForDone();

        QVERIFY(allRecorded);
        QCOMPARE(AllocatorSettings::threadArena(), gui);
        // The GUI thread alone, of all the program's threads.
        QCOMPARE(sharing, 1);
        for (const int arena : record.arenas())
            QCOMPARE_NE(arena, gui);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestAllocator)
#include "tst_allocator.moc"
