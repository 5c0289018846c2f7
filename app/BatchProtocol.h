#pragma once

#include <QByteArray>
#include <QFile>
#include <QLatin1String>
#include <QPointF>
#include <QString>
#include <QTextStream>

#include <array>
#include <memory>

class BatchRunFolder;
class SiemensStarAnalyzer;

// One image's line of the batch protocol. An image that could not be
// measured keeps every number at -1, whatever step failed.
struct BatchEntry
{
    QByteArray imageName; // the file name without its folder, as the file system spells it
    // MTF10 of R, G, B in lines per pixel, interpolated in the measured MTF
    // list; -1 where the image could not be measured.
    std::array<double, 3> mtf10{-1, -1, -1};
    double radius = -1;     // star radius, pixels
    QPointF center{-1, -1}; // where the rings were sampled

    // The numbers of an image whose star was measured to its end: the
    // analyzer's star radius, the centre of its rings and the MTF10s of its
    // record, which it must have.
    static BatchEntry measured(const QByteArray &imageName, const SiemensStarAnalyzer &analyzer);
};

// The batch run's tab-separated protocol: a header, then one line per image,
// numbers as C's "%f" writes them whatever the user's locale.
//
// The protocol is written under a name of its own in a hidden folder of the
// run's beside it (BatchRunFolder), every line flushed at once, and given its
// name when it is closed: the file under that name is always a whole
// protocol, the earlier one until this one is done. A run killed meanwhile
// leaves the earlier one as it was; what it leaves besides goes with the next
// run's clean-up of the folder. Used by one thread at a time.
class BatchProtocol
{
public:
    BatchProtocol();
    // A protocol not closed goes, and the file under its name stays as it was.
    ~BatchProtocol();
    BatchProtocol(const BatchProtocol &) = delete;
    BatchProtocol &operator=(const BatchProtocol &) = delete;

    // Starts the protocol that is to replace path and writes the header;
    // false (errorString) when path cannot be written: its folder is missing
    // or takes no files, or path is a folder or a file the user may not
    // write.
    bool open(const QString &path);
    QString errorString() const { return m_error; }
    // The folder the protocol is written in (where a link at path leads),
    // and its run's folder with it; empty when it is not open.
    QString folder() const;
    void append(const BatchEntry &entry);
    // Gives the protocol its name, replacing the file there; false
    // (errorString) when it cannot.
    bool close();

    static QString headerLine();
    // The eight fields of the entry, without the line end.
    static QString dataLine(const BatchEntry &entry);
    // A file name as one field of a line: UTF-8, with a backslash written
    // "\\", tab, line feed and carriage return "\t", "\n", "\r", and any
    // other control character, and every byte that is no part of valid
    // UTF-8, as "\xHH". Every image thus keeps one line of eight fields.
    static QString escapedName(const QByteArray &name);

private:
    QString m_path;
    std::unique_ptr<BatchRunFolder> m_folder; // holds the protocol until it is closed
    QFile m_file;
    QTextStream m_stream;
    QString m_error;
};

// The snapshot of an image of a batch run is named after the image's path
// relative to the image folder, separators replaced by "_", without its last
// four characters (the suffix): this base, followed by BatchSnapshotSuffix.
// An image directly in the image folder thus gives "star01_star.png" for
// "star01.png", one in "sub" gives "sub_star01_star.png". A name taken gets
// "-2", "-3" ... before the suffix, by the rule of every file a run writes
// (BatchOutputNames).
QString batchSnapshotBase(const QString &relativePath);
inline constexpr QLatin1String BatchSnapshotSuffix("_star.png");
