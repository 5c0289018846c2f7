#pragma once

#include "app/BatchOutputRecord.h"

#include <QByteArray>
#include <QFileDevice>
#include <QLatin1String>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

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
// Until the run ends its rows stand where the user finds them: in a file of
// their own beside the protocol, named as partial ("protocol.partial.txt"
// for "protocol.txt"; "-2" and on when another stands there), each line
// appended whole and put on the disk as it is written. A run killed at any
// moment leaves that file with every row written before; no run replaces or
// removes it, and the next run names it (BatchOutputRecord::leftPartials).
// Closing gives the rows the protocol's name in one rename, replacing the file
// there unless another run wrote it since this one began: then the rows go
// beside it, to a free name ("protocol-2.txt"), and keptFile() says which
// file was kept. The protocol's folder keeps the record of both names.
//
// Used by one thread at a time.
class BatchProtocol
{
public:
    // run: the run's id in the folder's record.
    explicit BatchProtocol(const QByteArray &run);
    // A protocol not closed leaves its rows where they are.
    ~BatchProtocol();
    BatchProtocol(const BatchProtocol &) = delete;
    BatchProtocol &operator=(const BatchProtocol &) = delete;

    // Starts the protocol that is to replace path: claims the partial file
    // and writes the header to the disk. False (errorString) when path cannot
    // be written: its folder is missing or takes no files (a full disk), or
    // path is a folder or a file the user may not write; nothing is left
    // behind then.
    bool open(const QString &path);
    QString errorString() const { return m_error; }
    // The folder the protocol is written in (where a link at path leads);
    // empty when it is not open.
    QString folder() const;
    // Where the rows are: the partial file while the run goes on, the
    // protocol (or the name beside it) once closed.
    QString rowsPath() const { return m_rowsPath; }
    // The rows that earlier runs left under partial names in the folder, as
    // found when this one began (paths).
    QStringList leftPartials() const;

    // Appends the entry's line whole and puts it on the disk; false
    // (errorString) when it could not, and then the file holds the lines
    // before it and no part of this one.
    bool append(const BatchEntry &entry);
    // Gives the rows the protocol's name, or one beside it; false
    // (errorString) when it cannot, and the rows stay at rowsPath().
    bool close();
    // Set by close when the rows went beside it: the protocol that another
    // run wrote since this one began, which was kept.
    QString keptFile() const { return m_keptFile; }

    static QString headerLine();
    // The eight fields of the entry, without the line end.
    static QString dataLine(const BatchEntry &entry);
    // A file name as one field of a line: UTF-8, with a backslash written
    // "\\", tab, line feed and carriage return "\t", "\n", "\r", and any
    // other control character, and every byte that is no part of valid
    // UTF-8, as "\xHH". Every image thus keeps one line of eight fields.
    static QString escapedName(const QByteArray &name);
    // The name of the file of rows for a protocol named name, and its
    // copy-th alternative (1: the first).
    static QString partialName(const QString &name, int copy);
    // A name beside the protocol's, its copy-th (1: the name itself).
    static QString besideName(const QString &name, int copy);

private:
    // Writes text whole and puts it on the disk; false (m_error) when not.
    bool write(const QByteArray &text);
    void closeFile();

    QByteArray m_runId;
    QString m_path; // where the protocol goes (a link's target)
    QString m_rowsPath;
    QString m_keptFile;
    std::unique_ptr<BatchOutputRecord> m_record;
    int m_fd = -1; // the rows, appended
    bool m_replacesPermissions = false;
    QFileDevice::Permissions m_permissions;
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
