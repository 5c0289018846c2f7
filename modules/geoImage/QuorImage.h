#pragma once

#include "framework/core/NamedEnum.h"
#include "modules/geo/Pose.h"
#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/Histogram.h"
#include "modules/geoImage/HistogramSettings.h"

#include <opencv2/core.hpp>

#include <QImage>
#include <QList>
#include <QMap>
#include <QMetaType>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QVariant>

class OrvaImage;
class QDataStream;

// What a raw camera file tells about its frame without its pixels.
struct RawFileInfo
{
    QString cameraId; // metadata text 4 as UTF-8
    PoseEvent poseEvent;
    int exposureTimeUs = 0;
};

// The working image: every opened picture becomes one. A matrix of unsigned
// 16-bit samples (8-bit sources are scaled by 256), a pixel format code that
// says how to read them, a metadata map and where the image came from.
// Copies share the pixel buffer and the metadata map; no operation writes into
// a buffer that another copy may share.
//
// The format code must fit the matrix's channel count (one for Bayer and grey,
// three for colour, four for four channels). Operations on an image whose
// matrix does not fit its code (or is not 16-bit) give the empty result they
// give for an empty image.
class QuorImage
{
public:
    // Pixel format codes; colour channels are always R, G, B.
    enum PixelFormat {
        BayerGRBG = 0,    // mosaic, first row G R, second B G; one channel
        BayerBGGR = 1,    // mosaic, first row B G, second G R; one channel
        Grey = 2,         // one channel
        RGB = 3,          // three channels R, G, B
        FourChannels = 4, // R, G, B and a fourth channel
    };

    // Metadata keys the library writes.
    // "Bit depth" tells the engine one grey level of the file: 2^(16 - depth)
    // units of the image (8 for pictures, scaled by 256; 12 for raw frames,
    // in the high bits). Every TIFF says 16: GDAL hands its samples over as
    // the file holds them, so that a step of a 12-bit TIFF is one unit (8-bit
    // TIFFs, scaled by 256, say 16 all the same). -1 after a failed load.
    static constexpr const char *BitDepthKey = "Bit depth";
    static constexpr const char *CurrentFileNameKey = "currentFileName";
    // Raw camera frames also carry these.
    static constexpr const char *CamIdKey = "CamID";
    static constexpr const char *EventTimeKey = "EventTime";
    static constexpr const char *ExposureTimeKey = "Exposure time(us)";
    static constexpr const char *PoseKey = "Pose";

    QuorImage();
    // Shares the matrix. A matrix that is not 16-bit, not two-dimensional or
    // whose channel count does not fit the format is refused with a warning:
    // the image stays empty.
    QuorImage(const cv::Mat &image, int format);
    // Loads the file (load); errorString may be null.
    QuorImage(const QString &fileName, QString *errorString);
    // Converts a raw camera frame (fromOrvaImage).
    explicit QuorImage(const OrvaImage &raw);

    QuorImage(const QuorImage &other);
    QuorImage &operator=(const QuorImage &other);
    // Takes every member over and leaves other empty.
    QuorImage(QuorImage &&other) noexcept;
    QuorImage &operator=(QuorImage &&other) noexcept;
    ~QuorImage();

    cv::Mat &image() { return m_image; }
    const cv::Mat &image() const { return m_image; }
    int width() const { return m_image.cols; }
    int height() const { return m_image.rows; }
    QSize size() const { return QSize(width(), height()); }
    bool isNull() const { return width() < 1 || height() < 1; }
    // First sample of row 0; null for a null image.
    const quint16 *data() const;
    int bytesPerLine() const { return int(m_image.step[0]); }

    int format() const { return m_format; }
    // Changes only the code. A code 0..4 whose channel count does not fit the
    // matrix is refused with a warning.
    void setFormat(int format);

    QMap<QString, QVariant> metaData() const { return m_metaData; }
    void setMetaData(const QString &key, const QVariant &value);

    // width x height x bytes per pixel of the format; 0 for a code outside 0..4.
    qint64 byteCount() const;
    QString fileName() const { return m_fileName; }
    // The file name, "::" and the file's modification time; empty when the
    // image was not loaded from a file.
    QString identifier() const { return m_identifier; }
    QString errorString() const { return m_errorString; }

    // The samples of the pixel at column x, row y: one for Bayer and grey, R G B
    // for colour, four for four channels. Empty outside the image.
    QList<quint16> pixelValues(int x, int y) const;

    // The kernel of a demosaicing mode; null for DebayerNone and values outside
    // the enumeration.
    static DebayerKernel debayerFunction(NamedEnum::DebayerMode mode);

    // Replaces a one-channel image by its three-channel demosaiced form (format
    // RGB) in a new buffer: pattern BGGR for format 1, GRBG for format 0. A grey
    // image is no mosaic: it becomes RGB with its sample in all three channels.
    // Nothing happens for DebayerNone, values outside the enumeration or a
    // multi-channel image.
    void debayer(NamedEnum::DebayerMode mode);
    QuorImage debayered(NamedEnum::DebayerMode mode) const;

    // Per-channel histograms of 256 (bin = high byte) or 65536 bins over
    // -0.5..65535.5, of every step-th row and column (Bayer images: every
    // step-th 2x2 cell). R, G, B for Bayer, colour and four-channel images (the
    // fourth channel is not counted), one for grey. Empty for other bin counts.
    QList<Histogram> histograms(int binCount, int step) const;

    // The displayable picture: every sample mapped through the intensity table
    // of settings, then its high byte. Grey gives Format_Grayscale8, colour and
    // four channels Format_RGB888 (the fourth channel dropped). Bayer images are
    // shown by mode: DebayerNone as grey, DebayerMosaic as the 8-bit mosaic, the
    // other kernels demosaiced (DCB replaced by MHC unless width and height are
    // multiples of 8). Null when nothing can be shown.
    QImage toQImage(const HistogramSettings &settings, NamedEnum::DebayerMode mode) const;

    // How the file that a loaded image came from held its pixels.
    struct SourceLayout
    {
        // The bands the file declares: 1 grey (a palette's indices and raw
        // frames included), 2 grey and alpha, 3 colour, 4 colour and alpha;
        // 0 when GDAL does not open the file (Qt's reader alone read it).
        int channels = 0;
        // Bits of the file's samples as the file declares them: 8 or 16 for
        // pictures (2 or 4 for PNGs that narrow, whose samples Qt's reader
        // hands over as they are), 12 or 16 for raw frames; a TIFF's as GDAL
        // tells them (fewer than its 8 or 16 where it declares so: a 12-bit
        // camera's samples in 16-bit words, say).
        int sampleBits = 0;
        // How far the image moves the samples up in its 16-bit words: 8 for
        // byte samples (scaled by 256), 4 for 12-bit raw frames (in the high
        // bits), 0 for 16-bit words, which are kept as the file holds them,
        // also when they declare fewer bits (a 12-bit TIFF stays 0 ... 4095).
        int sampleShift = 0;

        // The image's value of the file's full white, where clipping begins:
        // 2^sampleBits - 1 moved up by sampleShift; 65535 when the depth is
        // not known.
        double fullScale() const
        {
            if (sampleBits < 1 || sampleBits + sampleShift > 16)
                return 65535;
            return double(((1 << sampleBits) - 1) << sampleShift);
        }
    };

    // Reads a file by its suffix: raw camera files through the raw reader, TIFF
    // through GDAL, everything else (and whatever those fail to read) through
    // Qt's image reader. Never throws for unreadable files: the result is then
    // null and carries an error text, which also goes to *errorString when the
    // pointer is not null. A TIFF that GDAL opens but whose samples are neither
    // 8- nor 16-bit unsigned is refused, not read by Qt's reader as unsigned
    // samples; of a two-band TIFF the first band is read as grey. With a
    // layout, a loaded file's layout is told there (a file that Qt's reader
    // decodes is opened by GDAL for its band count, and a palette-like one
    // for its sample bits, headers only); it is left at zeros when the load
    // fails.
    static QuorImage load(const QString &fileName, QString *errorString, SourceLayout *layout = nullptr);
    // The most memory one load may take at its peak: the decoder's picture
    // and the 16-bit RGB working image made from it (6 bytes a pixel). Files
    // that declare more are refused before anything is decoded. 2048 MB
    // unless set otherwise; applies to every thread.
    static qint64 maxLoadBytes();
    static void setMaxLoadBytes(qint64 bytes);

    // The image the engine measures: 16-bit RGB (format RGB). Colour images
    // come back shared as they are, grey ones with their sample in all three
    // channels, four-channel ones without the fourth, mosaics demosaiced with
    // DCB. Metadata, file name and identifier stay. A null image whose
    // errorString() tells why when this image is null or memory is short.
    QuorImage toWorkingRgb() const;

    // "orva", "dng", "jpg", "jpeg", "png", "tif", "tiff", "bmp".
    static QStringList supportedTypes();
    // The frame's samples unpacked to 16 bits (12-bit samples in the high
    // bits), format by the raw pixel format (grey 2, G R / B G 0, B G / G R 1)
    // and the raw metadata. Empty for a frame without usable pixels. Sets no
    // file name, identifier or error text.
    static QuorImage fromOrvaImage(const OrvaImage &raw);
    // Camera identifier, pose event and exposure time of a raw file, read
    // without its pixels; empty identifier and default pose for other files.
    static RawFileInfo rawFileInfo(const QString &fileName);

    // Channels of a format code: 1, 1, 1, 3, 4; 0 outside 0..4.
    static int channelsOfFormat(int format);

    // --- Editing (QuorImageEditing.cpp) ---------------------------------------
    // The regions must lie inside the image: others raise OpenCV's error.
    // Keeps only rect: whole rows stay a view that shares the buffer, anything
    // else becomes a compact copy; the whole image changes nothing.
    void crop(const QRect &rect);
    // Removes the margins.
    void crop(int left, int top, int right, int bottom);
    // The region as a new image of the same format with a buffer of its own and
    // no metadata, file name, identifier or error text.
    QuorImage cropped(const QRect &rect) const;
    QuorImage cropped(int left, int top, int right, int bottom) const;
    // Gives the image a compact buffer of its own when another matrix shares it.
    void detach();
    // Half the width and height (an odd last row or column is dropped), without
    // metadata: grey sums each 2x2 block >> 2; colour takes the top-left pixel,
    // or with interpolate the sum of the quarters; Bayer with toRgb gives one
    // RGB pixel per cell, without it a mosaic of the same pattern from the
    // same-colour samples of each 4x4 block (at the right and bottom edges from
    // those of a partial block that lie inside). Four channels give the empty
    // image; a Bayer mosaic under 4x4 kept as a mosaic gives a copy.
    QuorImage halved(bool interpolate, bool toRgb) const;
    // A non-empty grey or Bayer image becomes RGB through the colour map's
    // 16-bit table; other images stay as they are.
    void applyColorMap(NamedEnum::ColorMap map);
    // The colour-mapped image with this image's metadata (no file name,
    // identifier or error text); other images give a copy of themselves.
    QuorImage colorMapped(NamedEnum::ColorMap map) const;
    // A grey image displayed through a colour map with the settings' channel
    // ranges and gamma (DisplayConversion.h); null, with a debug message, for
    // other formats and empty images.
    QImage toColorMappedQImage(const HistogramSettings &settings, NamedEnum::ColorMap map) const;
    // Every sample (all channels) replaced by its intensity mapping, where the
    // buffer lies: copies sharing it change too. Hand copies to other threads
    // through withHistogramSettings instead.
    void applyHistogramSettings(const HistogramSettings &settings);
    QuorImage withHistogramSettings(const HistogramSettings &settings) const;
    // The sample of a grey or Bayer pixel, R/3 + G/3 + B/3 of a colour pixel; 0
    // outside the image.
    qint64 grayValue(int x, int y) const;

    // --- Byte-array form (QuorImageStream.cpp) ---------------------------------
    // Big-endian: the format byte, the metadata map, file name, identifier and
    // the matrix (operator<< below); the error text is not written.
    QByteArray toByteArray() const;
    // Reads toByteArray's form. The bytes are untrusted: sizes are checked
    // against what the array holds and HugeImage::maxReadBytes, metadata values
    // must be plain values (numbers, texts, bytes, dates, points, sizes,
    // rectangles); anything else gives the empty image with an error text.
    static QuorImage fromByteArray(const QByteArray &bytes);

private:
    // The matrix is 16-bit, two-dimensional and fits the format code.
    bool isConsistent() const;

    cv::Mat m_image;
    int m_format = Grey;
    QMap<QString, QVariant> m_metaData;
    QString m_fileName;
    QString m_identifier;
    QString m_errorString;

    friend class QuorImageLoader;
};

Q_DECLARE_METATYPE(QuorImage)

// Stream form of a 16-bit matrix: rows, columns, channels and the element size
// 2 as 32-bit integers, then the samples row by row as they lie in memory
// (little-endian). The reader refuses (ReadCorruptData) other element sizes,
// channel counts outside 1..4, negative sizes and more bytes than the stream
// holds or HugeImage::maxReadBytes allows; the target changes only on success.
QDataStream &operator<<(QDataStream &out, const cv::Mat &matrix);
QDataStream &operator>>(QDataStream &in, cv::Mat &matrix);
