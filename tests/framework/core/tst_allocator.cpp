#include "support/TestMain.h"

#include <QFile>

#include <opencv2/core.hpp>

#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr qint64 MiB = 1024 * 1024;

// How long memory freed may stay with the idle process at most; the program
// gives it back within seconds (Allocator.h), a loaded machine may take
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
        QCOMPARE_GE(grown, bytes * 8 / 10);

        // A little stays for reuse: a few pages a size class and thread.
        constexpr qint64 Kept = 32 * MiB;
        QTRY_VERIFY2_WITH_TIMEOUT(residentBytes() - before <= Kept,
                                  qPrintable(QStringLiteral("%1 MB of %2 MB freed still resident")
                                                 .arg((residentBytes() - before) / MiB)
                                                 .arg(bytes / MiB)),
                                  GivenBackWithinMs);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestAllocator)
#include "tst_allocator.moc"
