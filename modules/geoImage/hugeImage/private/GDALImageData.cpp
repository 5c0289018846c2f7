/*
 * Serves raster files through GDAL. An image holds one dataset handle and the file's canonical
 * path; its bands hold an image pointer and a zero-based index and look up the GDAL band at each
 * call, so they survive changeOpenMode replacing the dataset. Pixel transfers and overview builds
 * run under the image's mutex, because one dataset handle must not be used by two threads at once.
 * Large unscaled reads are cut into slices, and readBands first tries to share them among threads
 * that each open the file again.
 */
#include "modules/geoImage/hugeImage/private/GDALImageData.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/hugeImage/GdalSupport.h"
#include "modules/geoImage/hugeImage/private/GdalDataset.h"
#include "modules/geoImage/hugeImage/private/ReadLimit.h"

#include <QDebug>
#include <QFileInfo>

#include <cpl_string.h>
#include <gdal_priv.h>
#include <opencv2/core/mat.hpp>

#include <omp.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Held by every overview build and refresh, after the image's own mutex.
QMutex overviewMutex;

// Right only for codes that equal GDAL's numbers, so callers rule out Unknown and Mixed first.
GDALDataType gdalType(int dataType)
{
    return GDALDataType(dataType);
}

// Relies on the order of the enum: Byte to Float64 are 1 to 7 without a gap, UInt32 included
// although it has no matrix depth.
bool isPlainDataType(int dataType)
{
    return dataType >= RasterDataType::Byte && dataType <= RasterDataType::Float64;
}

// Large unscaled reads go in small slices of rows, and the cached blocks are
// dropped after each. A whole-image read then neither doubles its memory in
// GDAL's block cache nor pays for fresh pages for every cached block: the few
// blocks of one slice are recycled by the allocator. This made whole reads of
// an uncompressed TIFF about 1.6 times faster. transfer(rowOffset, rows,
// outRows) moves source rows into output rows; resampled reads go in one
// piece, as slicing would change them.
template<typename Transfer>
CPLErr readInSlices(GDALDataset *dataset, int width, int height, int outWidth, int outHeight, qint64 fileBytesPerRow,
                    int blockHeight, Transfer transfer)
{
    constexpr qint64 sliceBytes = 256 * 1024;
    if (outWidth != width || outHeight != height || fileBytesPerRow * height <= sliceBytes)
        return transfer(0, height, outHeight);
    blockHeight = std::max(blockHeight, 1);
    const qint64 fitting = std::max<qint64>(sliceBytes / std::max<qint64>(fileBytesPerRow, 1), 1);
    // Rounds down to whole blocks, but never below one. With 30000 bytes per file row, fitting is
    // 262144 / 30000 = 8: one-row strips give slices of 8 rows, while tiles 256 high give 256
    // rows, since smaller slices would load the same tiles again after each flush.
    const int rows = int(std::max<qint64>(fitting / blockHeight, 1) * blockHeight);
    for (int done = 0; done < height; done += rows) {
        const int count = std::min(rows, height - done);
        const CPLErr result = transfer(done, count, count);
        // Flushed before the result is tested, so the blocks of a failed slice are dropped too.
        dataset->FlushCache();
        if (result != CE_None)
            return result;
    }
    return CE_None;
}

int blockHeightOf(GDALRasterBand *band)
{
    int blockWidth = 0, blockHeight = 0;
    band->GetBlockSize(&blockWidth, &blockHeight);
    return blockHeight;
}

// Below this a whole read is too short to gain from more threads.
constexpr qint64 ParallelReadBytes = 16 * 1024 * 1024;

// The failures GDAL reports on one thread while an instance lives there;
// raise() reports them again on the thread that calls it, where a caller's
// handler (GdalReadGuard) expects them.
class ThreadErrors
{
public:
    // GDAL stacks handlers per thread, so an instance has to be destroyed on the thread that made
    // it and in reverse order of creation. The handler keeps the address of this instance, which
    // is why copying is ruled out.
    ThreadErrors() { CPLPushErrorHandlerEx(collect, this); }
    ~ThreadErrors() { CPLPopErrorHandler(); }
    ThreadErrors(const ThreadErrors &) = delete;
    ThreadErrors &operator=(const ThreadErrors &) = delete;

    struct Error
    {
        CPLErr errorClass;
        CPLErrorNum number;
        // A copy of the text, which does not depend on GDAL's pointer after the handler returns.
        QByteArray message;
    };
    std::vector<Error> errors;

    static void raise(const std::vector<Error> &errors)
    {
        // The text is passed as an argument to %s, so a percent sign in a file name is not read as
        // a format code.
        for (const Error &error : errors)
            CPLError(error.errorClass, error.number, "%s", error.message.constData());
    }

private:
    static void CPL_STDCALL collect(CPLErr errorClass, CPLErrorNum number, const char *message)
    {
        // GDAL calls a plain function, so the instance comes back through the user data pushed in
        // the constructor. Debug messages are dropped.
        auto *self = static_cast<ThreadErrors *>(CPLGetErrorHandlerUserData());
        if (self && (errorClass == CE_Warning || errorClass == CE_Failure))
            self->errors.push_back({errorClass, number, QByteArray(message ? message : "")});
    }
};

// The calling thread's GDAL options (limits for untrusted files) on a
// helper thread while an instance lives there.
class BorrowedOptions
{
public:
    // The old options are saved before the body replaces them, and TRUE makes the member own the
    // list GDAL hands out. The calling thread takes a part of the parallel loop too, so its
    // options must be put back afterwards.
    explicit BorrowedOptions(const CPLStringList &options)
        : previous(CPLGetThreadLocalConfigOptions(), TRUE)
    {
        CPLSetThreadLocalConfigOptions(options.List());
    }
    ~BorrowedOptions() { CPLSetThreadLocalConfigOptions(previous.List()); }
    BorrowedOptions(const BorrowedOptions &) = delete;
    BorrowedOptions &operator=(const BorrowedOptions &) = delete;

private:
    CPLStringList previous;
};

// NoHandle makes readInParallel give up the whole attempt and leave the region to the first
// handle. Failed is final: the read is reported as failed and not tried again.
enum class PartRead : char {
    NoHandle,
    Read,
    Failed
};

// Rows [first, first + rows) of a whole-width read through a handle of its
// own.
PartRead readRowsThroughOwnHandle(const QString &path, const QSize &size, int x, int y, int width, int first, int rows,
                                  uchar *data, qint64 lineSpace, int pixelSpace, int bandSpace, GDALDataType type,
                                  int count)
{
    // The same file: a file replaced meanwhile is the first handle's to read.
    const GDALDatasetUniquePtr handle = GdalDataset::open(path, false);
    // The order of the tests matters: the band count is compared before band 1 is fetched, and
    // readBands only gets here with a count of at least 1.
    if (!handle || handle->GetRasterCount() != count || handle->GetRasterXSize() != size.width()
        || handle->GetRasterYSize() != size.height() || handle->GetRasterBand(1)->GetRasterDataType() != type)
        return PartRead::NoHandle;
    const qint64 fileBytesPerRow = qint64(handle->GetRasterXSize()) * count * GDALGetDataTypeSizeBytes(type);
    return readInSlices(handle.get(), width, rows, width, rows, fileBytesPerRow,
                        blockHeightOf(handle->GetRasterBand(1)),
                        [&](int rowOffset, int sliceRows, int outRows) {
                            // The same row offset serves the file and the buffer, because data
                            // points at the region's first row. With y = 100, first = 256 and
                            // rowOffset = 8, file row 364 goes to output row 264. Parts cover
                            // separate rows, so the threads need no lock for the buffer.
                            return handle->RasterIO(GF_Read, x, y + first + rowOffset, width, sliceRows,
                                                    data + (first + rowOffset) * lineSpace, width, outRows, type, count,
                                                    nullptr, pixelSpace, lineSpace, bandSpace, nullptr);
                        })
            == CE_None
        ? PartRead::Read
        : PartRead::Failed;
}

} // namespace

// --- GDALImageData ---------------------------------------------------------

HugeImage GDALImageData::open(const QString &fileName, OpenMode mode)
{
    // Drivers must be registered before GDAL can recognise a file.
    registerGdal();
    GDALDatasetUniquePtr dataset = GdalDataset::open(fileName, mode != OpenModeFlag::Read);
    if (!dataset)
        return HugeImage();
    // The canonical path is opened again later by changeOpenMode and the parallel read, so it must
    // not depend on the working directory. Qt gives an empty one when the name is no existing
    // file, and readInParallel then declines.
    return HugeImage(
        HugeImageDataPointer(new GDALImageData(std::move(dataset), QFileInfo(fileName).canonicalFilePath())));
}

HugeImage GDALImageData::create(const QString &fileName, const ImageFormat &format, const QSize &size)
{
    registerGdal();
    QString error;
    GDALDriver *driver = GdalDataset::creationDriver(fileName, &error);
    if (!driver) {
        LogStream(Log::Error) << error;
        return HugeImage();
    }
    // Unknown and Mixed are no GDAL types (8 would be complex Int16).
    if (!isPlainDataType(format.dataType)) {
        LogStream(Log::Error) << "Couldn't create file" << fileName;
        return HugeImage();
    }

    // GDAL expects an array of pointers closed by a null. The pointers borrow the text from
    // format.creationOptions, which outlives the Create call.
    std::vector<char *> options;
    for (const QByteArray &option : format.creationOptions)
        options.push_back(const_cast<char *>(option.constData()));
    options.push_back(nullptr);

    GDALDatasetUniquePtr dataset(driver->Create(fileName.toLocal8Bit().constData(), size.width(), size.height(),
                                                format.bandCount, gdalType(format.dataType), options.data()));
    if (!dataset) {
        LogStream(Log::Error) << "Couldn't create file" << fileName;
        return HugeImage();
    }
    // GDAL numbers bands from 1, so bandCount names the last one. Three bands get no alpha even
    // when alphaBand is set.
    if (format.alphaBand && (format.bandCount == 2 || format.bandCount == 4))
        dataset->GetRasterBand(format.bandCount)->SetColorInterpretation(GCI_AlphaBand);
    dataset.reset(); // closed, so that the reopening sees the whole file
    return HugeImage(fileName, OpenModeFlag::ReadWrite);
}

QMap<QString, QStringList> GDALImageData::supportedFileTypes()
{
    return GdalDataset::creationFileTypes();
}

GDALImageData::GDALImageData(GDALDatasetUniquePtr dataset, const QString &canonicalPath)
    : dataset(std::move(dataset))
    , canonicalPath(canonicalPath)
{}

GDALImageData::~GDALImageData() = default;

OpenMode GDALImageData::openMode() const
{
    if (!dataset)
        return {};
    // Write alone is never the answer, as update access also allows reading.
    return dataset->GetAccess() == GA_Update ? OpenMode(OpenModeFlag::ReadWrite) : OpenMode(OpenModeFlag::Read);
}

bool GDALImageData::changeOpenMode(OpenMode mode)
{
    if (!dataset)
        return false;
    if (mode == openMode())
        return true;
    // What this handle wrote must be in the file before the file is read anew.
    dataset->FlushCache();
    // The new handle is opened before the old one is given up, so a failure leaves the image
    // usable in its former mode. On success the old dataset closes and the GDALRasterBand pointers
    // taken from it become invalid; band records cope because gdalBand asks again.
    GDALDatasetUniquePtr reopened = GdalDataset::open(canonicalPath, mode != OpenModeFlag::Read);
    if (!reopened)
        return false;
    dataset = std::move(reopened);
    return true;
}

QSize GDALImageData::size() const
{
    if (!dataset)
        return QSize(0, 0);
    return QSize(dataset->GetRasterXSize(), dataset->GetRasterYSize());
}

QSize GDALImageData::preferredBlockSize() const
{
    // Without a first band to ask, 256 x 256 is the fallback. Otherwise band 1 speaks for the
    // image.
    if (!dataset || dataset->GetRasterCount() < 1)
        return QSize(256, 256);
    int width = 0, height = 0;
    dataset->GetRasterBand(1)->GetBlockSize(&width, &height);
    return QSize(width, height);
}

bool GDALImageData::hasOverviews() const
{
    return dataset && dataset->GetRasterCount() > 0 && dataset->GetRasterBand(1)->GetOverviewCount() > 0;
}

// Doubles the factor until the reduced image has at most 65535 pixels, and leaves that last factor
// out. For 10000 x 8000, factor 32 still leaves 312 x 250 = 78000 pixels and is kept, while 64
// leaves 156 x 125 = 19500, so the levels are 2, 4, 8, 16 and 32. The 64-bit factor also makes the
// pixel product 64-bit.
QList<int> GDALImageData::automaticOverviewLevels(const QSize &size)
{
    QList<int> levels;
    for (qint64 f = 2; f <= qint64(std::max(size.width(), size.height())); f *= 2) {
        if ((size.width() / f) * (size.height() / f) <= 65535)
            break;
        levels.append(int(f));
    }
    // A 300 x 200 image stops at the first factor (150 x 100 = 15000 pixels), yet the list must
    // not stay empty, because GDAL would take that as a request to remove overviews.
    if (levels.isEmpty())
        levels.append(2);
    return levels;
}

bool GDALImageData::buildOverviews(const QList<int> &levels, ProgressReporter *progress)
{
    if (!dataset)
        return false;
    // These options apply to the whole process and stay set after the call, so later overview work
    // in GDAL sees them too.
    CPLSetConfigOption("GDAL_TIFF_OVR_BLOCKSIZE", "128");
    CPLSetConfigOption("INTERLEAVE_OVERVIEW", "PIXEL");
    CPLSetConfigOption("HFA_USE_RRD", "YES");
    CPLSetConfigOption("TIFF_USE_OVR", "YES");

    // GDAL takes a plain int array, so the levels are copied, after an empty request has been
    // replaced by the automatic ones.
    std::vector<int> list = [&] {
        const QList<int> chosen = levels.isEmpty() ? automaticOverviewLevels(size()) : levels;
        return std::vector<int>(chosen.cbegin(), chosen.cend());
    }();

    // Both overview methods take the image's mutex first and the common one second. Reversing the
    // order in one of them could deadlock two threads.
    QMutexLocker imageLock(&mutex);
    QMutexLocker overviewLock(&overviewMutex);
    return GDALBuildOverviews(dataset.get(), "AVERAGE", int(list.size()), list.data(), 0, nullptr, gdalProgressCallback,
                              progress)
        == CE_None;
}

bool GDALImageData::refreshOverviews()
{
    if (!hasOverviews())
        return true;
    // Asking GDAL for zero levels would delete the overviews; rebuild the
    // levels that exist instead.
    GDALRasterBand *first = dataset->GetRasterBand(1);
    std::vector<int> list;
    for (int i = 0; i < first->GetOverviewCount(); ++i) {
        GDALRasterBand *overview = first->GetOverview(i);
        if (!overview || overview->GetXSize() < 1)
            continue;
        // Overview widths are rounded, so the quotient need not be whole: 1001 pixels against 251
        // give 3.99, which rounds to 4. Factors below 2 and repeated ones are left out.
        const int factor = int(std::lround(double(first->GetXSize()) / overview->GetXSize()));
        if (factor >= 2 && std::find(list.begin(), list.end(), factor) == list.end())
            list.push_back(factor);
    }
    if (list.empty())
        return true;
    QMutexLocker imageLock(&mutex);
    QMutexLocker overviewLock(&overviewMutex);
    return GDALBuildOverviews(dataset.get(), "AVERAGE", int(list.size()), list.data(), 0, nullptr, nullptr, nullptr)
        == CE_None;
}

bool GDALImageData::hasGeoTransform() const
{
    double gt[6];
    return dataset && dataset->GetGeoTransform(gt) == CE_None;
}

// With gt = {500000, 10, 0, 4000000, 0, -10}, pixel (2, 3) maps to (500020, 3999970). Without a
// stored transform the result is the identity, so hasGeoTransform is needed to tell the two apart.
QTransform GDALImageData::geoTransform() const
{
    double gt[6];
    if (!dataset || dataset->GetGeoTransform(gt) != CE_None)
        return QTransform();
    // x' = gt0 + gt1 x + gt2 y and y' = gt3 + gt4 x + gt5 y; QTransform maps
    // x' = m11 x + m21 y + dx and y' = m12 x + m22 y + dy.
    return QTransform(gt[1], gt[4], gt[2], gt[5], gt[0], gt[3]);
}

bool GDALImageData::setGeoTransform(const QTransform &transform)
{
    if (!dataset)
        return false;
    // A perspective transform is reported but not refused: its affine coefficients are still
    // stored, and the projective terms are lost.
    if (transform.type() >= QTransform::TxProject) {
        QString text;
        QDebug(&text) << transform;
        LogStream(Log::Warning) << "Passing non-affine matrix" << text << "to GDALImageData::setGeoTransform()";
    }
    // Undoes the reordering in geoTransform: for each map axis the offset, then the x factor, then
    // the y factor.
    double gt[6] = {transform.dx(), transform.m11(), transform.m21(), transform.dy(), transform.m12(), transform.m22()};
    return dataset->SetGeoTransform(gt) == CE_None;
}

bool GDALImageData::hasProjection() const
{
    return !projection().isEmpty();
}

QString GDALImageData::projection() const
{
    if (!dataset)
        return QString();
    return QString::fromUtf8(dataset->GetProjectionRef());
}

bool GDALImageData::setProjection(const QString &wkt)
{
    return dataset && dataset->SetProjection(wkt.toLatin1().constData()) == CE_None;
}

QString GDALImageData::fileName() const
{
    return dataset ? canonicalPath : QString();
}

int GDALImageData::rasterBandCount() const
{
    return dataset ? dataset->GetRasterCount() : 0;
}

// The index is not checked here. A band outside the image is not null, but its gdalBand finds
// nothing, so its reads fail and its queries give neutral values.
HugeRasterBand GDALImageData::rasterBand(int index, const HugeImageDataPointer &self) const
{
    if (!dataset)
        return HugeRasterBand();
    return HugeRasterBand(HugeRasterBandDataPointer(new GDALRasterBandData(self, index)));
}

bool GDALImageData::readBands(const HugeImageDataPointer &self, int x, int y, int width, int height, void *data,
                              int outWidth, int outHeight, qint64 lineSpace, int pixelSpace, int bandSpace) const
{
    const int count = rasterBandCount();
    if (count < 1 || width <= 0 || height <= 0)
        return false;
    const GDALDataType type = dataset->GetRasterBand(1)->GetRasterDataType();
    // One RasterIO call fills the buffer with a single type, so bands of differing types are read
    // one by one. The mutex is not held yet, because each band's read takes it itself.
    for (int i = 2; i <= count; ++i)
        if (dataset->GetRasterBand(i)->GetRasterDataType() != type)
            return HugeImageData::readBands(self, x, y, width, height, data, outWidth, outHeight, lineSpace, pixelSpace,
                                            bandSpace);
    if (outWidth <= 0)
        outWidth = width;
    if (outHeight <= 0)
        outHeight = height;
    // Only in an unscaled read does each output row come from exactly one source row, which is
    // what lets threads divide it.
    if (outWidth == width && outHeight == height) {
        // Called before the lock below, since it takes the same mutex itself and releases it on
        // return. After NotTried the whole region is read again, over any rows a helper has
        // already delivered.
        switch (readInParallel(x, y, width, height, data, lineSpace, pixelSpace, bandSpace, int(type), count)) {
        case ParallelRead::Read:
            return true;
        case ParallelRead::Failed:
            return false;
        case ParallelRead::NotTried:
            break;
        }
    }
    // All bands in one transfer per slice, straight into the interleaved buffer.
    QMutexLocker lock(&mutex);
    // Counts a full file row over all bands, for example 10000 pixels x 3 bands x 2 bytes = 60000,
    // even when the region is narrower.
    const qint64 fileBytesPerRow = qint64(dataset->GetRasterXSize()) * count * GDALGetDataTypeSizeBytes(type);
    return readInSlices(dataset.get(), width, height, outWidth, outHeight, fileBytesPerRow,
                        blockHeightOf(dataset->GetRasterBand(1)),
                        [&](int rowOffset, int rows, int outRows) {
                            return dataset->RasterIO(GF_Read, x, y + rowOffset, width, rows,
                                                     static_cast<uchar *>(data) + rowOffset * lineSpace, outWidth,
                                                     outRows, type, count, nullptr, pixelSpace, lineSpace, bandSpace,
                                                     nullptr);
                        })
        == CE_None;
}

GDALImageData::ParallelRead GDALImageData::readInParallel(int x, int y, int width, int height, void *data,
                                                          qint64 lineSpace, int pixelSpace, int bandSpace, int dataType,
                                                          int count) const
{
    // Each thread reads through its own handle of the file, so only a file
    // that this handle cannot have changed, and whose rows can be read
    // independently (strips or tiles), qualifies.
    const GDALDataType type = GDALDataType(dataType);
    // Three byte bands of 4000 x 4000 make 48000000 bytes and pass the threshold of 16777216; at
    // 2000 x 2000 they make 12000000 and do not.
    const qint64 bytes = qint64(width) * height * count * GDALGetDataTypeSizeBytes(type);
    // Inside an OpenMP region the read stays with one handle instead of starting a team within a
    // team.
    const int threads = omp_in_parallel() ? 1 : omp_get_max_threads();
    // Held until the method returns, so nobody else uses the first handle through this mutex
    // meanwhile. The helpers must not take it, or they would wait for this thread while it waits
    // for them.
    QMutexLocker lock(&mutex);
    if (threads < 2 || bytes < ParallelReadBytes || canonicalPath.isEmpty() || dataset->GetAccess() != GA_ReadOnly
        || !dataset->GetDriver() || std::strcmp(dataset->GetDriver()->GetDescription(), "GTiff") != 0)
        return ParallelRead::NotTried;
    const int blockHeight = std::max(blockHeightOf(dataset->GetRasterBand(1)), 1);
    const int blocks = (height + blockHeight - 1) / blockHeight;
    const int parts = std::min(threads, blocks);
    if (parts < 2)
        return ParallelRead::NotTried;

    const QSize size(dataset->GetRasterXSize(), dataset->GetRasterYSize());
    // GDAL keeps these options per thread, so they are fetched here, on the caller's thread,
    // before the helpers start.
    const CPLStringList options(CPLGetThreadLocalConfigOptions(), TRUE);
    // One slot per part lets each thread store its outcome without a lock.
    std::vector<std::vector<ThreadErrors::Error>> errors(static_cast<std::size_t>(parts));
    std::vector<PartRead> read(static_cast<std::size_t>(parts), PartRead::NoHandle);
#pragma omp parallel for schedule(static, 1) num_threads(parts)
    for (int part = 0; part < parts; ++part) {
        // Parts are cut at multiples of the block height, counted from the region's top. Height
        // 1000 with blocks of 256 makes 4 blocks, and three parts take rows 0 to 255, 256 to 511
        // and 512 to 999. As there are never more parts than blocks, none is empty; the 64-bit
        // product avoids overflow.
        const int first = int(qint64(blocks) * part / parts) * blockHeight;
        const int last = std::min(int(qint64(blocks) * (part + 1) / parts) * blockHeight, height);
        const BorrowedOptions borrowed(options);
        // Lives from before the file is opened until after its handle is closed, so failures at
        // both ends are collected.
        ThreadErrors threadErrors;
        read[std::size_t(part)] =
            readRowsThroughOwnHandle(canonicalPath, size, x, y, width, first, last - first, static_cast<uchar *>(data),
                                     lineSpace, pixelSpace, bandSpace, type, count);
        errors[std::size_t(part)] = std::move(threadErrors.errors);
    }
    // A file that could not be opened again (gone, or no longer readable)
    // is left to the one handle, which reports it as ever.
    if (std::any_of(read.begin(), read.end(), [](PartRead part) { return part == PartRead::NoHandle; }))
        return ParallelRead::NotTried;
    // Reached only when every part had a handle; the messages of an abandoned attempt are dropped.
    // They are raised in part order, whichever thread finished first.
    for (const auto &partErrors : errors)
        ThreadErrors::raise(partErrors);
    return std::all_of(read.begin(), read.end(), [](PartRead part) { return part == PartRead::Read; })
        ? ParallelRead::Read
        : ParallelRead::Failed;
}

// --- GDALRasterBandData ----------------------------------------------------

GDALRasterBandData::GDALRasterBandData(const HugeImageDataPointer &image, int band)
    : HugeRasterBandData(image)
    , band(band)
{}

// Null when the pointer is empty, the image has another back end or there is no dataset. gdalBand
// builds on this, so a method that got a band from it can use imageData() without a test.
GDALImageData *GDALRasterBandData::imageData() const
{
    auto *data = dynamic_cast<GDALImageData *>(image.data());
    return data && data->dataset ? data : nullptr;
}

// Converts the zero-based index to GDAL's count from 1. The pointer belongs to the dataset, so
// callers fetch it in each call and must not store it.
GDALRasterBand *GDALRasterBandData::gdalBand() const
{
    GDALImageData *data = imageData();
    if (!data || band < 0 || band >= data->dataset->GetRasterCount())
        return nullptr;
    return data->dataset->GetRasterBand(band + 1);
}

Histogram GDALRasterBandData::histogram(bool approxOk, bool force, ProgressReporter *progress)
{
    GDALRasterBand *b = gdalBand();
    if (!b)
        return Histogram();
    GDALProgressFunc progressFunction = progress ? gdalProgressCallback : nullptr;

    double min = 0, max = 0;
    int buckets = 0;
    GUIntBig *counts = nullptr;
    // FALSE asks only for a histogram that already exists. GDAL allocates counts, so it is freed
    // on both paths, here after being copied into bins.
    if (b->GetDefaultHistogram(&min, &max, &buckets, &counts, FALSE, progressFunction, progress) == CE_None && counts) {
        QList<quint64> bins(counts, counts + std::max(buckets, 0));
        VSIFree(counts);
        return Histogram(bins, min, max);
    }
    VSIFree(counts);
    if (!force)
        return Histogram();

    // Byte data needs no search for its range: 256 buckets from -0.5 to 255.5 are one wide and
    // centred on whole numbers, so value v is counted in bucket v.
    min = -0.5;
    max = 255.5;
    const char *pixelType = b->GetMetadataItem("PIXELTYPE", "IMAGE_STRUCTURE");
    // A band can have type Byte and still hold signed values, whose negatives the fixed range
    // would miss.
    const bool signedByte = pixelType && QByteArray(pixelType).toUpper() == "SIGNEDBYTE";
    if (b->GetRasterDataType() != GDT_Byte || signedByte) {
        if (b->GetStatistics(approxOk, TRUE, &min, &max, nullptr, nullptr) != CE_None)
            return Histogram();
        // Centres the smallest and largest values in the first and last bucket, with 255 bucket
        // widths between them. For values from 0 to 1020, half is 2, the range becomes -2 to 1022
        // and each bucket is 4 wide.
        const double half = (max - min) / 510;
        min -= half;
        max += half;
    }
    QList<quint64> bins(256, 0);
    static_assert(sizeof(GUIntBig) == sizeof(quint64));
    // The FALSE leaves values outside the range uncounted instead of adding them to the end
    // buckets.
    if (b->GetHistogram(min, max, 256, reinterpret_cast<GUIntBig *>(bins.data()), FALSE, approxOk, progressFunction,
                        progress)
        != CE_None)
        return Histogram();
    // Handed to GDAL as the band's default histogram, for the lookup at the top of this method to
    // find next time.
    b->SetDefaultHistogram(min, max, 256, reinterpret_cast<GUIntBig *>(bins.data()));
    return Histogram(bins, min, max);
}

bool GDALRasterBandData::read(int x, int y, int width, int height, void *data, int outWidth, int outHeight,
                              qint64 lineSpace, int pixelSpace)
{
    GDALRasterBand *b = gdalBand();
    if (!b || !data || width <= 0 || height <= 0)
        return false;
    if (outWidth <= 0)
        outWidth = width;
    if (outHeight <= 0)
        outHeight = height;
    GDALDataset *dataset = imageData()->dataset.get();
    const GDALDataType type = b->GetRasterDataType();
    // The slices compute their own row offsets from lineSpace, so a 0 cannot be left for GDAL to
    // resolve: every slice would land on the first row. An output width of 100 with 2-byte values
    // gives 200.
    if (lineSpace == 0)
        lineSpace = qint64(outWidth) * (pixelSpace ? pixelSpace : GDALGetDataTypeSizeBytes(type));
    QMutexLocker lock(&imageData()->mutex);
    // Interleaved files bring every band's blocks into the cache.
    const qint64 fileBytesPerRow =
        qint64(dataset->GetRasterXSize()) * dataset->GetRasterCount() * GDALGetDataTypeSizeBytes(type);
    return readInSlices(dataset, width, height, outWidth, outHeight, fileBytesPerRow, blockHeightOf(b),
                        [&](int rowOffset, int rows, int outRows) {
                            return b->RasterIO(GF_Read, x, y + rowOffset, width, rows,
                                               static_cast<uchar *>(data) + rowOffset * lineSpace, outWidth, outRows,
                                               type, pixelSpace, lineSpace, nullptr);
                        })
        == CE_None;
}

cv::Mat GDALRasterBandData::read(int x, int y, int width, int height, int outWidth, int outHeight)
{
    GDALRasterBand *b = gdalBand();
    if (!b || width <= 0 || height <= 0)
        return cv::Mat();
    const int type = dataType();
    if (!isPlainDataType(type)) {
        LogStream(Log::Warning) << "GDALRasterBandData::read : unsupported format";
        return cv::Mat();
    }
    // UInt32 lands bit for bit in a signed 32-bit matrix.
    const int depth = type == RasterDataType::UInt32 ? CV_32S : RasterDataType::matrixDepth(type);
    if (outWidth <= 0)
        outWidth = width;
    if (outHeight <= 0)
        outHeight = height;
    // Tested before the matrix is allocated and with the output size, since that, not the
    // region's, decides the memory needed.
    if (!fitsReadLimit(outWidth, outHeight, 1, RasterDataType::bytesPerValue(type)))
        return cv::Mat();
    // A newly created matrix has no gaps between its rows, which is the layout the two zero
    // spacings in the read below stand for.
    cv::Mat result(outHeight, outWidth, CV_MAKETYPE(depth, 1));
    if (!read(x, y, width, height, result.data, outWidth, outHeight, 0, 0))
        return cv::Mat();
    return result;
}

bool GDALRasterBandData::write(int x, int y, const cv::Mat &data)
{
    GDALRasterBand *b = gdalBand();
    if (!b || data.empty() || x < 0 || y < 0 || data.cols <= 0 || data.rows <= 0)
        return false;
    GDALImageData *owner = imageData();
    GDALDataset *dataset = owner->dataset.get();
    // Added in 64 bits, so a large x or y cannot overflow and slip past the test.
    if (qint64(x) + data.cols > dataset->GetRasterXSize() || qint64(y) + data.rows > dataset->GetRasterYSize())
        return false;
    // A one-channel matrix goes to this band. One with as many channels as the image has bands is
    // written to all of them, whichever band this record stands for.
    const int channels = data.channels();
    if (channels != 1 && channels != dataset->GetRasterCount())
        return false;
    // The buffer is described by the matrix's own type, so that GDAL converts
    // instead of reading past a matrix of narrower values.
    const int bufferType = RasterDataType::fromMatrixDepth(data.depth());
    if (bufferType == RasterDataType::Unknown)
        return false;

    CPLErr result;
    {
        QMutexLocker lock(&owner->mutex);
        if (channels == 1) {
            result =
                b->RasterIO(GF_Write, x, y, data.cols, data.rows, const_cast<uchar *>(data.data), data.cols, data.rows,
                            gdalType(bufferType), GSpacing(data.elemSize()), GSpacing(data.step[0]), nullptr);
        } else {
            // With three 16-bit channels, elemSize is 6 bytes from pixel to pixel and elemSize1 is
            // 2 bytes from band to band. step[0] is the true distance between rows, which is
            // larger than a row's data when the matrix is a view into a wider one.
            result = dataset->RasterIO(GF_Write, x, y, data.cols, data.rows, const_cast<uchar *>(data.data), data.cols,
                                       data.rows, gdalType(bufferType), channels, nullptr, GSpacing(data.elemSize()),
                                       GSpacing(data.step[0]), GSpacing(data.elemSize1()), nullptr);
        }
        // Done under the same lock as the write, because flushing uses the dataset too.
        b->FlushCache();
    }
    return result == CE_None;
}

int GDALRasterBandData::dataType() const
{
    GDALRasterBand *b = gdalBand();
    if (!b)
        return RasterDataType::Unknown;
    // GDAL types outside 1 to 7, such as the complex ones, become Unknown, which the matrix read
    // refuses.
    const int type = b->GetRasterDataType();
    return isPlainDataType(type) ? type : RasterDataType::Unknown;
}

int GDALRasterBandData::significantBits() const
{
    GDALRasterBand *b = gdalBand();
    if (!b)
        return 0;
    // GDAL states it for TIFFs of BitsPerSample other than 8, 16, 32 and 64
    // (and for PNGs of 1, 2 or 4 bits); a value that does not narrow the type
    // says nothing.
    const char *nbits = b->GetMetadataItem("NBITS", "IMAGE_STRUCTURE");
    // Missing text, or text that is no number, becomes 0. On UInt16 data a 12 is returned as it
    // is, while 16 is not below the type's 16 bits and gives 0.
    const int bits = nbits ? QByteArray(nbits).toInt() : 0;
    const int typeBits = 8 * GDALGetDataTypeSizeBytes(b->GetRasterDataType());
    return bits > 0 && bits < typeBits ? bits : 0;
}

QString GDALRasterBandData::identifier() const
{
    GDALImageData *data = imageData();
    if (!data || !gdalBand())
        return QString();
    // Uses GDAL's band number, so index 0 of /data/a.tif gives /data/a.tif:1. The number is filled
    // in before the path is joined on, so a %1 within the path stays as it is.
    return data->fileName() + QStringLiteral(":%1").arg(band + 1);
}

bool GDALRasterBandData::hasNoDataValue() const
{
    GDALRasterBand *b = gdalBand();
    if (!b)
        return false;
    int isSet = FALSE;
    b->GetNoDataValue(&isSet);
    return isSet;
}

double GDALRasterBandData::noDataValue() const
{
    GDALRasterBand *b = gdalBand();
    // GDAL returns a number even when no value is set, so hasNoDataValue has to be asked first.
    return b ? b->GetNoDataValue() : 0.0;
}

bool GDALRasterBandData::setNoDataValue(double value, bool enabled)
{
    GDALRasterBand *b = gdalBand();
    return b && b->SetNoDataValue(enabled ? value : DBL_MAX) == CE_None;
}

bool GDALRasterBandData::hasStatistics() const
{
    return gdalBand() != nullptr;
}

BandStatistics GDALRasterBandData::statistics(bool approxOk, bool force, bool *ok)
{
    BandStatistics s;
    GDALRasterBand *b = gdalBand();
    // Returns zeros and leaves ok as the caller set it.
    if (!b)
        return s;
    // Without force, GDAL answers with a warning when it has no statistics at hand, and that
    // counts as no success.
    const bool success = b->GetStatistics(approxOk, force, &s.min, &s.max, &s.mean, &s.stdDev) == CE_None;
    if (success && force) {
        double min, max, mean, stdDev;
        // Asks again without allowing a computation. A warning now means that the values just
        // computed were not kept, so they are stored explicitly.
        if (b->GetStatistics(approxOk, FALSE, &min, &max, &mean, &stdDev) == CE_Warning)
            b->SetStatistics(s.min, s.max, s.mean, s.stdDev);
    }
    if (ok)
        *ok = success;
    return s;
}

bool GDALRasterBandData::hasOverviews() const
{
    GDALRasterBand *b = gdalBand();
    // Asks this very band, whereas the image's hasOverviews lets band 1 answer for all.
    return b && b->GetOverviewCount() > 0;
}
