/*
 * Holds 16-bit pictures as a matrix plus a format code and turns them into histograms, demosaiced
 * colour, displayable 8-bit pictures and the RGB image used for measuring. The format code decides
 * how samples are read, so histograms, pixelValues and toQImage first ask isConsistent whether
 * code and matrix agree, and give an empty result if not. Copies share one pixel buffer; debayer,
 * toQImage and toWorkingRgb therefore write into new buffers and leave the source alone. For
 * display, samples go through the intensity mapping at 16 bits, then through a demosaicing kernel
 * where needed, and are narrowed to bytes last. Row loops run in OpenMP threads, with shared
 * pointers and the mapper prepared before the threads start.
 */
#include "modules/geoImage/QuorImage.h"

#include "framework/core/Logger.h"
#include "modules/geoImage/IntensityMapping.h"
#include "modules/geoImage/LargePicture.h"
#include "modules/geoImage/Stretch16To8.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <limits>
#include <new>
#include <vector>

namespace {

// Runs during static initialisation, so the type is known by name before main, as queued signal
// connections need.
[[maybe_unused]] const int quorImageMetaType = qRegisterMetaType<QuorImage>("QuorImage");

// The mode-to-kernel table.
DebayerKernel kernelOf(NamedEnum::DebayerMode mode)
{
    // The null result for other values is part of the contract: callers filter with isKernelMode
    // first and only assert the pointer afterwards.
    switch (mode) {
    case NamedEnum::DebayerBilinear:
        return debayerBilinear;
    case NamedEnum::DebayerMosaic:
        return debayerMosaic;
    case NamedEnum::DebayerMHC:
        return debayerMHC;
    case NamedEnum::DebayerDCB:
        return debayerDCB;
    case NamedEnum::DebayerAHD:
        return debayerAHD;
    case NamedEnum::DebayerVNG:
        return debayerVNG;
    default:
        return nullptr;
    }
}

// A range test that depends on the order of the enumerators: a mode added between these two passes
// here and also needs a case in kernelOf, or callers get a null kernel.
bool isKernelMode(int mode)
{
    return mode >= NamedEnum::DebayerBilinear && mode <= NamedEnum::DebayerDCB;
}

// Everything except BayerBGGR gives 1, grey and colour codes included, so callers must have sorted
// those out before: debayer handles Grey earlier, toQImage asks only for mosaics.
int patternOf(int format)
{
    return format == QuorImage::BayerBGGR ? 3 : 1;
}

// Per-thread counts stay 32-bit (half the cache footprint of the result's
// 64-bit bins); they are added into the result before they could overflow.
class HistogramAccumulator
{
public:
    // One zeroed list of bins per histogram. The threads' local arrays hold the same bins flat,
    // one histogram after another, so bin b of histogram h lies at h * binCount + b.
    HistogramAccumulator(int histogramCount, int binCount)
        : m_binCount(binCount)
        , m_result(histogramCount, QList<quint64>(binCount, 0))
    {}

    int binCount() const { return m_binCount; }
    int histogramCount() const { return int(m_result.size()); }

    // Called by several threads at once; the named critical section lets one merge at a time. The
    // local counts are not cleared here: a caller that goes on counting must zero them, or they
    // would be added twice.
    void add(const std::vector<quint32> &local)
    {
#pragma omp critical(kalvor_histogram_merge)
        for (int h = 0; h < histogramCount(); ++h) {
            // The lists start as shared copies of one zeroed list. Non-const data() gives each its
            // own buffer on first use, which has to happen inside the critical section.
            quint64 *bins = m_result[h].data();
            const quint32 *counts = local.data() + size_t(h) * size_t(m_binCount);
            for (int b = 0; b < m_binCount; ++b)
                bins[b] += counts[b];
        }
    }

    QList<Histogram> histograms() const
    {
        QList<Histogram> list;
        // The limits are half a unit outside the sample range, so that bins are centred on whole
        // values: with 65536 bins, bin 7 covers 6.5..7.5; with 256 bins, bin 0 covers -0.5..255.5.
        for (const QList<quint64> &bins : m_result)
            list.append(Histogram(bins, -0.5, 65535.5));
        return list;
    }

private:
    int m_binCount;
    QList<QList<quint64>> m_result;
};

// Counts rows (or row pairs, for mosaics) in parallel; countRow(row, counts)
// adds one row's samples into the thread's counts and returns how many it
// added to the fullest histogram at most.
template<typename CountRow>
void countRows(HistogramAccumulator &accumulator, int rowCount, quint64 samplesPerRow, CountRow countRow)
{
    // The largest count a 32-bit bin can hold. The check below assumes the worst case, that every
    // sample since the last merge fell into the same bin.
    constexpr quint64 limit = std::numeric_limits<quint32>::max();
    const size_t localSize = size_t(accumulator.histogramCount()) * size_t(accumulator.binCount());
    // Small images are not worth a thread team and its per-thread bins.
    const bool parallel = quint64(rowCount) * samplesPerRow >= (1u << 16);
#pragma omp parallel if (parallel)
    {
        std::vector<quint32> local(localSize, 0);
        quint64 pending = 0;
        bool touched = false;
#pragma omp for schedule(static) nowait
        for (int r = 0; r < rowCount; ++r) {
            // Merges before the row that could overflow a bin. With 10000 samples per row, 429496
            // rows give 4294960000; one more would pass 4294967295, so the counts are handed over
            // and restart at zero.
            if (pending + samplesPerRow > limit) {
                accumulator.add(local);
                std::fill(local.begin(), local.end(), 0u);
                pending = 0;
            }
            countRow(r, local.data());
            pending += samplesPerRow;
            touched = true;
        }
        // Each thread merges its remaining counts as soon as its rows are done, without waiting
        // for the others. A thread that got no rows skips the lock, as it has only zeros to add.
        if (touched)
            accumulator.add(local);
    }
}

// Shift turns a sample into its bin: 8 keeps the high byte (0xABCD goes to bin 0xAB = 171), 0
// keeps the sample. Bins are indexed unchecked, so binCount must be 65536 >> Shift. The image must
// not be empty and step must be at least 1; histograms() sees to both.
template<int Shift>
QList<Histogram> countHistograms(const cv::Mat &image, int format, int step, int binCount)
{
    const int width = image.cols;
    const int height = image.rows;
    const int channels = image.channels();

    if (format == QuorImage::BayerGRBG || format == QuorImage::BayerBGGR) {
        HistogramAccumulator accumulator(3, binCount);
        // Steps go by whole 2x2 cells, so each visited position keeps its colour; stepping by
        // single pixels with an odd step would mix the colours.
        const int cellStep = 2 * step;
        // Counts only cells whose two rows both exist. Height 5 with step 1 gives (5 - 2) / 2 + 1
        // = 2 cells, rows 0..3, and the odd last row is left out. Below two rows there is no cell.
        const int cellRows = height >= 2 ? (height - 2) / cellStep + 1 : 0;
        const int cellColumns = width >= 2 ? (width - 2) / cellStep + 1 : 0;
        // Histogram of each sample of a cell: top-left, top-right, bottom-left,
        // bottom-right.
        const int grbg[4] = {1, 0, 2, 1};
        const int bggr[4] = {2, 1, 1, 0};
        const int *colour = format == QuorImage::BayerGRBG ? grbg : bggr;
        // A cell holds two green samples, so the green histogram can gain 2 * cellColumns per row;
        // that is the bound countRows needs against overflow.
        countRows(accumulator, cellRows, 2ull * quint64(cellColumns), [&](int r, quint32 *counts) {
            const int y = r * cellStep;
            const quint16 *top = image.ptr<quint16>(y);
            const quint16 *bottom = image.ptr<quint16>(y + 1);
            // Two of these four pointers address the same green bins: c0 and c3 for GRBG, c1 and
            // c2 for BGGR.
            quint32 *c0 = counts + size_t(colour[0]) * binCount;
            quint32 *c1 = counts + size_t(colour[1]) * binCount;
            quint32 *c2 = counts + size_t(colour[2]) * binCount;
            quint32 *c3 = counts + size_t(colour[3]) * binCount;
            for (int i = 0; i < cellColumns; ++i) {
                const int x = i * cellStep;
                ++c0[top[x] >> Shift];
                ++c1[top[x + 1] >> Shift];
                ++c2[bottom[x] >> Shift];
                ++c3[bottom[x + 1] >> Shift];
            }
        });
        return accumulator.histograms();
    }

    const int histogramCount = format == QuorImage::Grey ? 1 : 3;
    HistogramAccumulator accumulator(histogramCount, binCount);
    // Rounds up, so that row 0 and each further step-th row count: height 10 with step 3 gives 9 /
    // 3 + 1 = 4 rows, 0, 3, 6 and 9.
    const int rows = (height - 1) / step + 1;
    const int columns = (width - 1) / step + 1;
    const size_t pixelStep = size_t(step) * size_t(channels);
    countRows(accumulator, rows, quint64(columns), [&](int r, quint32 *counts) {
        const quint16 *row = image.ptr<quint16>(r * step);
        if (histogramCount == 1) {
            for (int i = 0; i < columns; ++i)
                ++counts[row[i * pixelStep] >> Shift];
            return;
        }
        quint32 *red = counts;
        quint32 *green = counts + binCount;
        quint32 *blue = counts + 2 * size_t(binCount);
        for (int i = 0; i < columns; ++i) {
            // pixelStep counts samples, not pixels, so it already skips a fourth channel, which is
            // never read.
            const quint16 *pixel = row + i * pixelStep;
            ++red[pixel[0] >> Shift];
            ++green[pixel[1] >> Shift];
            ++blue[pixel[2] >> Shift];
        }
    });
    return accumulator.histograms();
}

// High bytes of the first three of four samples per pixel.
void narrowFourToThree(const quint16 *source, uchar *target, int width)
{
    for (int x = 0; x < width; ++x) {
        target[3 * x] = uchar(source[4 * x] >> 8);
        target[3 * x + 1] = uchar(source[4 * x + 1] >> 8);
        target[3 * x + 2] = uchar(source[4 * x + 2] >> 8);
    }
}

// Maps the rows of image (any row step) into a packed buffer of the same
// samples. The table's lock is held only meanwhile.
std::vector<quint16> mappedCopy(const cv::Mat &image, const HistogramSettings &settings)
{
    // Built once before the parallel loop and shared by its threads, which only call map on it.
    const IntensityMapper mapper(settings);
    const int rowSamples = image.cols * image.channels();
    // Rows follow each other without gaps, even when the matrix is a view with a larger row step.
    // Users of the buffer must therefore pass width * 2 as its step in bytes, not the matrix's
    // step.
    std::vector<quint16> buffer(size_t(rowSamples) * size_t(image.rows));
#pragma omp parallel for schedule(static)
    for (int y = 0; y < image.rows; ++y)
        mapper.map(image.ptr<quint16>(y), buffer.data() + size_t(y) * rowSamples, rowSamples);
    return buffer;
}

} // namespace

QuorImage::QuorImage() = default;

// The format code is kept even when the matrix is refused, so a refused image is empty but still
// reports the code it was given. A code outside 0..4 has 0 channels and fits no matrix.
QuorImage::QuorImage(const cv::Mat &image, int format)
    : m_format(format)
{
    if (image.empty())
        return;
    if (image.depth() != CV_16U || image.dims != 2 || image.channels() != channelsOfFormat(format)) {
        LogStream(Log::Warning) << QStringLiteral("QuorImage: a matrix of %1 channels, depth %2 does not fit "
                                                  "pixel format %3")
                                       .arg(image.channels())
                                       .arg(image.depth())
                                       .arg(format);
        return;
    }
    m_image = image;
}

QuorImage::QuorImage(const QString &fileName, QString *errorString)
    : QuorImage(load(fileName, errorString))
{}

QuorImage::QuorImage(const QuorImage &other) = default;
QuorImage &QuorImage::operator=(const QuorImage &other) = default;

QuorImage::QuorImage(QuorImage &&other) noexcept
    : m_image(std::move(other.m_image))
    , m_format(other.m_format)
    , m_metaData(std::move(other.m_metaData))
    , m_fileName(std::move(other.m_fileName))
    , m_identifier(std::move(other.m_identifier))
    , m_errorString(std::move(other.m_errorString))
{
    // Moving leaves the plain int unchanged and does not promise empty strings or maps, so the
    // source is reset explicitly to the state of a default-constructed image.
    other.m_image.release();
    other.m_format = Grey;
    other.m_metaData.clear();
    other.m_fileName.clear();
    other.m_identifier.clear();
    other.m_errorString.clear();
}

QuorImage &QuorImage::operator=(QuorImage &&other) noexcept
{
    if (this != &other) {
        // Taking the members into a temporary first empties other; after the swaps the temporary
        // holds this image's former contents and frees them on return, so they do not end up in
        // other.
        QuorImage taken(std::move(other));
        std::swap(m_image, taken.m_image);
        std::swap(m_format, taken.m_format);
        m_metaData.swap(taken.m_metaData);
        m_fileName.swap(taken.m_fileName);
        m_identifier.swap(taken.m_identifier);
        m_errorString.swap(taken.m_errorString);
    }
    return *this;
}

QuorImage::~QuorImage() = default;

const quint16 *QuorImage::data() const
{
    // Only row 0 is sure to be contiguous from here: further rows start bytesPerLine() apart,
    // which exceeds the row's samples when the matrix is a view of a wider one.
    return isNull() ? nullptr : m_image.ptr<quint16>(0);
}

void QuorImage::setFormat(int format)
{
    const int channels = channelsOfFormat(format);
    // An empty image takes any code, and a code outside 0..4 (0 channels) is accepted even with
    // pixels; isConsistent then fails, and the reading methods give empty results. Switching
    // between the one-channel codes only reinterprets the samples.
    if (!m_image.empty() && channels != 0 && channels != m_image.channels()) {
        LogStream(Log::Warning) << QStringLiteral("QuorImage: pixel format %1 does not fit an image of %2 channels")
                                       .arg(format)
                                       .arg(m_image.channels());
        return;
    }
    m_format = format;
}

void QuorImage::setMetaData(const QString &key, const QVariant &value)
{
    m_metaData.insert(key, value);
}

int QuorImage::channelsOfFormat(int format)
{
    switch (format) {
    case BayerGRBG:
    case BayerBGGR:
    case Grey:
        return 1;
    case RGB:
        return 3;
    case FourChannels:
        return 4;
    default:
        // No matrix has 0 channels, so an unknown code can never pass the comparison in
        // isConsistent.
        return 0;
    }
}

bool QuorImage::isConsistent() const
{
    return !isNull() && m_image.dims == 2 && m_image.depth() == CV_16U
        && m_image.channels() == channelsOfFormat(m_format);
}

qint64 QuorImage::byteCount() const
{
    // Widened before multiplying: 50000 x 50000 pixels already exceed a 32-bit int. The channel
    // count comes from the format code, not from the matrix.
    return qint64(width()) * height() * 2 * channelsOfFormat(m_format);
}

QList<quint16> QuorImage::pixelValues(int x, int y) const
{
    // Bounds and consistency are checked before a row pointer is formed; negative coordinates must
    // go first, as x is converted to an unsigned type below.
    if (x < 0 || y < 0 || x >= width() || y >= height() || !isConsistent())
        return {};
    const int channels = m_image.channels();
    const quint16 *pixel = m_image.ptr<quint16>(y) + size_t(x) * channels;
    return QList<quint16>(pixel, pixel + channels);
}

DebayerKernel QuorImage::debayerFunction(NamedEnum::DebayerMode mode)
{
    return kernelOf(mode);
}

void QuorImage::debayer(NamedEnum::DebayerMode mode)
{
    // Unsuitable input is left unchanged without a message. A caller that needs colour has to
    // check the format afterwards, as toWorkingRgb does.
    if (!isKernelMode(mode) || isNull() || m_image.dims != 2 || m_image.type() != CV_16UC1)
        return;
    if (m_format == Grey) {
        // Interpolating colours into a monochrome frame would invent them.
        cv::Mat result;
        cv::cvtColor(m_image, result, cv::COLOR_GRAY2RGB);
        m_image = result;
        m_format = RGB;
        return;
    }
    const DebayerKernel kernel = debayerFunction(mode);
    Q_ASSERT(kernel); // every kernel mode has one
    // The kernel writes into a new matrix and m_image is then pointed at it, so copies that share
    // the old mosaic keep it. Both row steps are passed in bytes, because the source may be a view
    // with gaps between its rows.
    cv::Mat result(m_image.rows, m_image.cols, CV_16UC3);
    kernel(m_image.ptr<quint16>(0), result.ptr<quint16>(0), width(), height(), patternOf(m_format),
           int(m_image.step[0]), int(result.step[0]));
    m_image = result;
    m_format = RGB;
}

QuorImage QuorImage::debayered(NamedEnum::DebayerMode mode) const
{
    // The copy shares the pixels until debayer replaces its matrix, and keeps the metadata, file
    // name and identifier. When the mode does nothing, the result is a plain copy.
    QuorImage copy(*this);
    copy.debayer(mode);
    return copy;
}

QList<Histogram> QuorImage::histograms(int binCount, int step) const
{
    if (!isConsistent() || (binCount != 256 && binCount != 65536))
        return {};
    // A step of 0 would divide by zero in the row and column counts, so anything below 1 means
    // every row and column.
    step = std::max(step, 1);
    // The bin count selects the template instance, which makes the shift a compile-time constant
    // in the inner loops.
    return binCount == 256 ? countHistograms<8>(m_image, m_format, step, binCount)
                           : countHistograms<0>(m_image, m_format, step, binCount);
}

QImage QuorImage::toQImage(const HistogramSettings &settings, NamedEnum::DebayerMode mode) const
{
    if (!isConsistent())
        return QImage();
    const int w = width();
    const int h = height();
    const int channels = m_image.channels();
    const bool mosaic = m_format == BayerGRBG || m_format == BayerBGGR;

    // Only mosaics depend on the mode. Grey, colour and four-channel images, and mosaics shown raw
    // as grey, take this path whatever the mode.
    if (!mosaic || mode == NamedEnum::DebayerNone) {
        // Row by row: map into a per-thread row buffer, then narrow to bytes.
        QImage picture = newLargePicture(w, h, channels == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
        if (picture.isNull())
            return QImage();
        const int rowSamples = w * channels;
        // QImage::scanLine() detaches and counts that: not for several threads.
        uchar *const bits = picture.bits();
        const qsizetype bytesPerLine = picture.bytesPerLine();
        const IntensityMapper mapper(settings);
#pragma omp parallel
        {
            // One row per thread, since the mapping must not write into the image's shared buffer.
            // An identity mapping needs no buffer: the rows are then narrowed straight from the
            // matrix.
            std::vector<quint16> buffer(mapper.isIdentity() ? 0 : size_t(rowSamples));
#pragma omp for schedule(static)
            for (int y = 0; y < h; ++y) {
                const quint16 *row = m_image.ptr<quint16>(y);
                if (!mapper.isIdentity()) {
                    mapper.map(row, buffer.data(), rowSamples);
                    row = buffer.data();
                }
                uchar *target = bits + y * bytesPerLine;
                // Four channels need their own loop, because the target has three bytes per pixel;
                // for the other formats samples and target bytes correspond one to one.
                if (channels == 4)
                    narrowFourToThree(row, target, w);
                else
                    stretch16To8Sequential(row, target, rowSamples, 0, 65535);
            }
        }
        return picture;
    }

    // A mosaic with a mode that is neither DebayerNone nor a kernel cannot be shown.
    if (!isKernelMode(mode))
        return QImage();
    const int pattern = patternOf(m_format);

    // The mosaic view is written directly as bytes and saves the 16-bit colour buffer of the
    // general path, 72000000 bytes for 4000 x 3000 pixels.
    if (mode == NamedEnum::DebayerMosaic) {
        QImage picture = newLargePicture(w, h, QImage::Format_RGB888);
        if (picture.isNull())
            return QImage();
        const std::vector<quint16> mapped = mappedCopy(m_image, settings);
        debayerMosaic16To8(mapped.data(), picture.bits(), w, h, pattern, w * 2, int(picture.bytesPerLine()));
        return picture;
    }

    NamedEnum::DebayerMode kernelMode = mode;
    // For example, a width of 1004 leaves 1004 % 8 = 4, so the picture is made with MHC although
    // DCB was asked for.
    if (kernelMode == NamedEnum::DebayerDCB && (w % 8 != 0 || h % 8 != 0))
        kernelMode = NamedEnum::DebayerMHC;
    const DebayerKernel kernel = debayerFunction(kernelMode);
    Q_ASSERT(kernel);
    QImage picture = newLargePicture(w, h, QImage::Format_RGB888);
    if (picture.isNull())
        return QImage();
    // The mapping is applied to the mosaic samples, so the kernel interpolates mapped values.
    // Mapping after demosaicing would touch three times as many samples and give different colours
    // for a curved mapping.
    const std::vector<quint16> mapped = mappedCopy(m_image, settings);
    std::vector<quint16> colour(size_t(w) * size_t(h) * 3);
    // The steps are in bytes for two packed buffers: one 16-bit sample per pixel in, three out.
    kernel(mapped.data(), colour.data(), w, h, pattern, w * 2, w * 6);
    uchar *const bits = picture.bits();
    const qsizetype bytesPerLine = picture.bytesPerLine();
#pragma omp parallel for schedule(static)
    for (int y = 0; y < h; ++y)
        stretch16To8Sequential(colour.data() + size_t(y) * w * 3, bits + y * bytesPerLine, w * 3, 0, 65535);
    return picture;
}

QStringList QuorImage::supportedTypes()
{
    return {QStringLiteral("orva"), QStringLiteral("dng"), QStringLiteral("jpg"),  QStringLiteral("jpeg"),
            QStringLiteral("png"),  QStringLiteral("tif"), QStringLiteral("tiff"), QStringLiteral("bmp")};
}

// Failure is told by a null image with an error text, not by an exception: lack of memory and
// OpenCV's errors are caught here.
QuorImage QuorImage::toWorkingRgb() const
{
    QuorImage working;
    if (isNull() || !isConsistent()) {
        working.m_errorString = QStringLiteral("no image to measure");
        return working;
    }
    // Returned before the size check, since sharing the existing buffer needs no new memory.
    if (m_format == RGB)
        return *this;
    // Calculated in double, as the product can pass the range of int: 20000 x 20000 pixels need
    // 2400000000 bytes at 6 bytes a pixel.
    if (double(width()) * height() * 6 > double(maxLoadBytes())) {
        working.m_errorString = QStringLiteral("image too large for a 16-bit RGB working image: %1 (%2 x %3 pixels)")
                                    .arg(m_fileName)
                                    .arg(width())
                                    .arg(height());
        return working;
    }
    try {
        if (m_format == FourChannels) {
            // Copies the metadata, file name and identifier along with the shared matrix.
            working = *this;
            // The target still shares the four-channel buffer here. As the result has another
            // type, OpenCV gives the target a new buffer, and this image's pixels stay as they
            // are.
            cv::cvtColor(m_image, working.m_image, cv::COLOR_RGBA2RGB);
            working.m_format = RGB;
        } else {
            // Mosaics are demosaiced as the main window does with raw frames;
            // grey samples go into all three channels.
            working = debayered(NamedEnum::DebayerDCB);
        }
    } catch (const std::bad_alloc &) {
        // Drops whatever was set before the exception, so that no half-made image is returned with
        // the error text.
        working = QuorImage();
        working.m_errorString = QStringLiteral("not enough memory for the working image of %1").arg(m_fileName);
    } catch (const cv::Exception &e) {
        working = QuorImage();
        working.m_errorString = QStringLiteral("could not make the working image of %1: %2")
                                    .arg(m_fileName, QString::fromLocal8Bit(e.what()));
    }
    // Catches the case in which debayer returned without doing anything: no exception was thrown,
    // but the image is not RGB and must not be handed on as if it were.
    if (working.m_format != RGB && working.m_errorString.isEmpty()) {
        working = QuorImage();
        working.m_errorString = QStringLiteral("could not make the working image of %1").arg(m_fileName);
    }
    return working;
}
