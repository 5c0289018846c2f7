#include "framework/core/LargeBlockCache.h"

#include "support/TestMain.h"

#include <cstring>
#include <thread>
#include <unistd.h>

namespace {

constexpr std::size_t MiB = 1024 * 1024;

} // namespace

class TestLargeBlockCache : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blockSizeRoundsToItsClass_data()
    {
        QTest::addColumn<qulonglong>("bytes");
        QTest::addColumn<qulonglong>("expected");

        const qulonglong page = qulonglong(sysconf(_SC_PAGESIZE));
        QTest::newRow("one byte") << 1ull << page;
        QTest::newRow("a page and one byte") << page + 1 << 2 * page;
        QTest::newRow("4 MB, pages only") << 4ull * MiB << 4ull * MiB;
        // Whole huge pages, however fine the eighths below 16 MB.
        QTest::newRow("just above 4 MB") << 4ull * MiB + 1 << 6ull * MiB;
        QTest::newRow("just above 16 MB") << 16ull * MiB + 1 << 18ull * MiB;
        // 2^25 <= bytes < 2^26: eighths of 32 MB.
        QTest::newRow("just above 32 MB") << 32ull * MiB + 1 << 36ull * MiB;
        // A 24-megapixel 16-bit RGB image: eighths of 128 MB.
        QTest::newRow("24 MP, 16-bit RGB") << 144000000ull << 9ull * 16 * MiB;
        QTest::newRow("exactly a class") << 9ull * 16 * MiB << 9ull * 16 * MiB;
    }
    void blockSizeRoundsToItsClass()
    {
        QFETCH(qulonglong, bytes);
        QFETCH(qulonglong, expected);
        QCOMPARE(qulonglong(LargeBlockCache::blockSize(bytes)), expected);
    }

    // A block given back serves the next request of its class, from any
    // thread, and no other.
    void givenBlocksServeTheirClass()
    {
        LargeBlockCache cache(256 * MiB);
        void *block = nullptr;
        std::thread([&] {
            block = cache.take(20 * MiB);
            std::memset(block, 3, 20 * MiB);
            cache.give(block, 20 * MiB);
        }).join();
        QCOMPARE(cache.waitingBytes(), LargeBlockCache::blockSize(20 * MiB));

        void *const otherClass = cache.take(40 * MiB);
        QVERIFY(otherClass != block);
        // Nearly the same size: the same class.
        void *const again = cache.take(20 * MiB - 4096);
        QCOMPARE(again, block);
        QCOMPARE(static_cast<const char *>(again)[20 * MiB - 4097], char(3));
        QCOMPARE(cache.waitingBytes(), std::size_t(0));
        cache.give(again, 20 * MiB - 4096);
        cache.give(otherClass, 40 * MiB);
        QCOMPARE(cache.waitingBytes(), LargeBlockCache::blockSize(20 * MiB) + LargeBlockCache::blockSize(40 * MiB));

        cache.release();
        QCOMPARE(cache.waitingBytes(), std::size_t(0));
        void *const fresh = cache.take(20 * MiB);
        // Fresh pages read zero, whatever the address.
        QCOMPARE(static_cast<const char *>(fresh)[0], char(0));
        cache.give(fresh, 20 * MiB);
    }

    // Beyond its bound the cache unmaps the blocks that waited longest.
    void theBoundUnmapsTheOldest()
    {
        const std::size_t size = LargeBlockCache::blockSize(10 * MiB);
        LargeBlockCache cache(2 * size);
        void *const first = cache.take(10 * MiB);
        void *const second = cache.take(10 * MiB);
        void *const third = cache.take(10 * MiB);
        cache.give(first, 10 * MiB);
        cache.give(second, 10 * MiB);
        cache.give(third, 10 * MiB);
        QCOMPARE(cache.waitingBytes(), 2 * size);

        // The newest first; the first block is gone.
        void *const a = cache.take(10 * MiB);
        void *const b = cache.take(10 * MiB);
        QCOMPARE(a, third);
        QCOMPARE(b, second);
        QCOMPARE(cache.waitingBytes(), std::size_t(0));
        cache.give(a, 10 * MiB);
        cache.give(b, 10 * MiB);

        // A block larger than the bound does not wait at all.
        void *const huge = cache.take(3 * size);
        cache.give(huge, 3 * size);
        QCOMPARE(cache.waitingBytes(), 2 * size);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestLargeBlockCache)
#include "tst_largeblockcache.moc"
