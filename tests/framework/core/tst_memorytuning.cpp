#include "framework/core/MemoryTuning.h"

#include "support/TestMain.h"

#include <QFile>
#include <QXmlStreamReader>

#include <opencv2/core.hpp>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

#include <malloc.h>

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

// Buffers from the C library, every page touched.
std::vector<std::unique_ptr<char[]>> touchedBuffers(int count, qint64 bytes)
{
    std::vector<std::unique_ptr<char[]>> buffers;
    for (int i = 0; i < count; ++i) {
        buffers.emplace_back(new char[std::size_t(bytes)]);
        std::memset(buffers.back().get(), 1, std::size_t(bytes));
    }
    return buffers;
}

// Matrices the size of a large image's temporaries, every page touched.
std::vector<cv::Mat> touchedMatrices(int count, qint64 bytes)
{
    std::vector<cv::Mat> matrices;
    for (int i = 0; i < count; ++i)
        matrices.emplace_back(int(bytes / MiB), int(MiB), CV_8U, cv::Scalar(1));
    return matrices;
}

enum class Where {
    MainThread,
    OtherThread
};

} // namespace

Q_DECLARE_METATYPE(Where)

namespace {

// The rows of a test that runs on the main thread and on another.
void addThreadRows()
{
    QTest::addColumn<Where>("where");
    QTest::newRow("main thread") << Where::MainThread;
    QTest::newRow("other thread") << Where::OtherThread;
}

void runOn(Where where, const std::function<void()> &work)
{
    if (where == Where::MainThread)
        work();
    else
        std::thread(work).join();
}

// What the C library's heaps hold, bytes, as it reports them: the main heap
// (the GUI thread's) and all heaps together, each by live blocks; and the
// blocks it mapped on their own.
struct HeapUse
{
    qint64 mainLive = -1;
    qint64 allLive = -1;
    qint64 mapped = -1;
};

HeapUse heapUse()
{
    char *text = nullptr;
    size_t length = 0;
    FILE *stream = open_memstream(&text, &length);
    if (!stream)
        return {};
    malloc_info(0, stream);
    std::fclose(stream);
    const QByteArray xml(text, qsizetype(length));
    std::free(text);

    // Per heap: its system memory less its free blocks; the totals after
    // the last heap cover all of them.
    HeapUse use;
    QXmlStreamReader reader(xml);
    int heap = -1;
    qint64 system = 0;
    qint64 free = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement() && !reader.isEndElement())
            continue;
        const auto name = reader.name();
        const QXmlStreamAttributes attributes = reader.attributes();
        const auto type = attributes.value(QLatin1String("type"));
        const qint64 size = attributes.value(QLatin1String("size")).toLongLong();
        if (reader.isEndElement()) {
            if (name == QLatin1String("heap") && heap == 0)
                use.mainLive = system - free;
            if (name == QLatin1String("heap")) {
                heap = -2;
                system = free = 0;
            } else if (name == QLatin1String("malloc")) {
                use.allLive = system - free;
            }
        } else if (name == QLatin1String("heap")) {
            heap = attributes.value(QLatin1String("nr")).toInt();
        } else if (name == QLatin1String("total") && type == QLatin1String("mmap")) {
            use.mapped = size;
        } else if (name == QLatin1String("total") && (type == QLatin1String("fast") || type == QLatin1String("rest"))) {
            free += size;
        } else if (name == QLatin1String("system") && type == QLatin1String("current")) {
            system = size;
        }
    }
    return use;
}

} // namespace

// The allocator as the program sets it up (the test main does): each thread
// allocates from its own heap, large matrices come from mapped blocks kept
// for reuse until the program gives memory back.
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
        if (heapUse().allLive < 0)
            QSKIP("the C library does not tell what its heaps hold");
    }

    // What a pool thread allocates never comes from the GUI thread's heap,
    // so the GUI thread never waits for that heap's lock while the pool
    // allocates. Under one heap for all threads this fails.
    void otherThreadsAllocateOutsideTheMainHeap()
    {
        constexpr int Count = 64;
        constexpr std::size_t Bytes = 256 * 1024; // well below a separate mapping
        const HeapUse before = heapUse();
        std::vector<void *> blocks(Count, nullptr);
        HeapUse during;
        std::thread([&] {
            for (void *&block : blocks)
                block = std::malloc(Bytes);
            during = heapUse();
        }).join();
        for (void *block : blocks)
            std::free(block);

        const qint64 allocated = Count * qint64(Bytes);
        QCOMPARE_GE(during.allLive - before.allLive, allocated);
        QCOMPARE_LT(during.mainLive - before.mainLive, allocated / 8);
    }

    // Large matrices lie in no heap and are not mapped by the C library
    // either: wherever they are made, no heap's lock is held for them.
    void largeMatricesLieOutsideEveryHeap_data() { addThreadRows(); }
    void largeMatricesLieOutsideEveryHeap()
    {
        QFETCH(Where, where);
        MemoryTuning::releaseFreeMemory();
        const HeapUse before = heapUse();
        const qint64 residentBefore = residentBytes();
        HeapUse during;
        qint64 residentDuring = 0;
        runOn(where, [&] {
            const std::vector<cv::Mat> matrices = touchedMatrices(3, 40 * MiB);
            during = heapUse();
            residentDuring = residentBytes();
        });

        QCOMPARE_GE(residentDuring - residentBefore, 3 * 40 * MiB * 9 / 10);
        QCOMPARE_LT(during.allLive - before.allLive, 4 * MiB);
        QCOMPARE_EQ(during.mapped, before.mapped);
    }

    // A freed large matrix waits for the next one of its size, whichever
    // thread makes it, so that its pages are not faulted in afresh.
    void freedLargeMatricesAreReused()
    {
        MemoryTuning::releaseFreeMemory();
        const uchar *freed = nullptr;
        std::thread([&freed] {
            const cv::Mat matrix(6000, 4000, CV_16UC3, cv::Scalar::all(7));
            freed = matrix.data;
        }).join();
        QCOMPARE_GE(MemoryTuning::retainedLargeBytes(), std::size_t(6000) * 4000 * 6);

        const cv::Mat again(6000, 4000, CV_16UC3);
        QCOMPARE(again.data, freed);
        QCOMPARE(MemoryTuning::retainedLargeBytes(), std::size_t(0));
        // Small matrices keep OpenCV's own allocator.
        const cv::Mat small(100, 100, CV_8U);
        QVERIFY(small.u->currAllocator == cv::Mat::getStdAllocator());
    }

    // Between two releases freed large matrices stay with the process, also
    // where a pool thread made them; a release gives them back.
    void freedLargeMatricesAreKeptUntilReleased_data() { addThreadRows(); }
    void freedLargeMatricesAreKeptUntilReleased()
    {
        QFETCH(Where, where);
        MemoryTuning::releaseFreeMemory();
        const qint64 before = residentBytes();
        runOn(where, [] { touchedMatrices(4, 100 * MiB).clear(); });
        const qint64 kept = residentBytes();
        MemoryTuning::releaseFreeMemory();
        const qint64 released = residentBytes();

        QCOMPARE_GE(kept - before, 360 * MiB);
        QCOMPARE_LE(released - before, 32 * MiB);
        QCOMPARE(MemoryTuning::retainedLargeBytes(), std::size_t(0));
    }

    // Other buffers: mapped on their own from MappedFromBytes on, in the
    // thread's heap below it; a release gives back what a heap holds free,
    // also below a live block, which keeps the heap from shrinking at its
    // top.
    void freedBuffersAreGivenBack_data()
    {
        QTest::addColumn<Where>("where");
        QTest::addColumn<bool>("liveBlockAbove");
        QTest::addColumn<int>("count");
        QTest::addColumn<qint64>("bufferBytes");
        QTest::addColumn<qint64>("leftOver");

        QTest::newRow("main thread, mapped") << Where::MainThread << false << 6 << 64 * MiB << 32 * MiB;
        QTest::newRow("main thread, heap, below a live block")
            << Where::MainThread << true << 12 << 4 * MiB << 12 * MiB;
        // The work of a measurement runs on pool threads.
        QTest::newRow("other thread, mapped") << Where::OtherThread << false << 6 << 96 * MiB << 32 * MiB;
        QTest::newRow("other thread, heap top") << Where::OtherThread << false << 12 << 4 * MiB << 12 * MiB;
        QTest::newRow("other thread, heap, below a live block")
            << Where::OtherThread << true << 12 << 4 * MiB << 12 * MiB;
    }
    void freedBuffersAreGivenBack()
    {
        QFETCH(Where, where);
        QFETCH(bool, liveBlockAbove);
        QFETCH(int, count);
        QFETCH(qint64, bufferBytes);
        QFETCH(qint64, leftOver);

        MemoryTuning::releaseFreeMemory();
        const qint64 before = residentBytes();
        std::unique_ptr<char[]> live;
        qint64 peak = 0;
        runOn(where, [&] {
            auto buffers = touchedBuffers(count, bufferBytes);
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

        QCOMPARE_GE(peak - before, count * bufferBytes * 8 / 10);
        QCOMPARE_LE(after - before, leftOver);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestMemoryTuning)
#include "tst_memorytuning.moc"
