#pragma once

#include "app/BatchImages.h"

#include <QByteArray>
#include <QFile>
#include <QPointF>
#include <QString>
#include <QTextStream>

#include <array>
#include <functional>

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
// numbers as C's "%f" writes them whatever the user's locale. Every line is
// flushed at once, so that a run that ends early keeps what it measured.
// GUI thread only.
class BatchProtocol
{
public:
    // Replaces the file and writes the header; false (errorString) when the
    // file cannot be opened for writing.
    bool open(const QString &path);
    QString errorString() const;
    void append(const BatchEntry &entry);
    void close();

    static QString headerLine();
    // The eight fields of the entry, without the line end.
    static QString dataLine(const BatchEntry &entry);
    // A file name as one field of a line: UTF-8, with a backslash written
    // "\\", tab, line feed and carriage return "\t", "\n", "\r", and any
    // other control character, and every byte that is no part of valid
    // UTF-8, as "\xHH". Every image thus keeps one line of eight fields.
    static QString escapedName(const QByteArray &name);

private:
    QFile m_file;
    QTextStream m_stream;
};

// Snapshot paths of one batch run, one per image and never the same twice:
// the image's path relative to the image folder, separators replaced by "_",
// without its last four characters (the suffix), followed by "_star.png". An
// image directly in the image folder thus gives "star01_star.png" for
// "star01.png", one in "sub" gives "sub_star01_star.png"; a name taken
// already in this run, or one that isTaken says belongs to another file (one
// of the user's in the folder), gets "-2", "-3" ... before "_star.png", by
// the rule of every file a run writes (BatchOutputNames).
class BatchSnapshotNames
{
public:
    explicit BatchSnapshotNames(const QString &snapshotFolder, std::function<bool(const QString &name)> isTaken = {});
    // relativePath: the image's path below the image folder.
    QString pathFor(const QString &relativePath);

private:
    BatchOutputNames m_names;
};
