#pragma once

// The images of a batch run and the folders its output goes to.
//
// Files are found by their names as the file system spells them (bytes), so
// that a name that is not valid UTF-8, which Qt's file classes cannot spell
// back, is found and measured like any other.

#include <QByteArray>
#include <QList>
#include <QString>

// One image file found for a batch.
struct BatchImage
{
    QByteArray path;      // absolute, as the file system spells it
    QByteArray name;      // the file name alone, as the file system spells it
    QString relativePath; // below the image folder; bytes that are not UTF-8 read as U+FFFD

    // The path as Qt's file classes spell it; empty when that spelling names
    // another file (a name that is not valid UTF-8).
    QString qtPath() const;
    // The path for display and derived names: invalid bytes read as U+FFFD.
    QString readablePath() const;
};

// The regular files (or links to them; hidden ones not) of folder whose
// suffix is one of suffixes (without the dot, letter case ignored), in name
// order; followed, depth first, by those of each subfolder in name order. A
// folder reached a second time (through a link) is searched once. Subfolders
// whose canonical path is in skippedFolders, or that hold the output mark,
// are left out; folder itself is searched in any case.
QList<BatchImage> findBatchImages(const QString &folder, const QList<QByteArray> &suffixes,
                                  const QStringList &skippedFolders);

// Marks a folder as batch output (a hidden file in it), so that no later
// batch over a tree that holds it measures its snapshots. False when the
// mark cannot be written.
bool markBatchOutputFolder(const QString &folder);
bool isMarkedBatchOutputFolder(const QString &folder);

// Where a run's snapshots go, never among the images it measures: the
// debug folder when debug output is on, else "<protocol base name>_snapshots"
// beside the protocol; a folder that would be the image folder itself gets a
// "<protocol base name>_snapshots" folder inside it instead.
QString batchSnapshotFolder(const QString &protocolPath, const QString &imageFolder, bool debugOutput,
                            const QString &debugFolder);
