#pragma once

// The images of a batch run and the folders its output goes to.
//
// Files are found by their names as the file system spells them (bytes), so
// that a name that is not valid UTF-8, which Qt's file classes cannot spell
// back, is found and measured like any other.

#include <QByteArray>
#include <QFile>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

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

// A folder whose listing failed, and the system's reason.
struct UnreadableFolder
{
    QString path;
    QString reason; // as the system words it, "Permission denied" say
};

// An entry of a folder that the walk leaves out although its name or kind
// would have it looked at.
struct LeftOutEntry
{
    enum Kind {
        // A link (or mount) that leads back into a folder the walk is inside
        // of, or a chain of links that never ends: following it would never end.
        LinkLoop,
        // A FIFO, socket or device named like an image: opening it could block.
        NotRegularFile
    };
    QString path;
    Kind kind = LinkLoop;
    QString reason; // for the log, "it leads back to /images, which holds it" say
};

struct BatchImageSearch
{
    QList<BatchImage> images;
    // Folders (or their entries) the walk could not read, in walk order;
    // whatever they hold is missing from images.
    QList<UnreadableFolder> unreadable;
    // Entries left out, in walk order; their folders are searched all the same.
    QList<LeftOutEntry> leftOut;
    // Subfolders left out because they hold nothing but recorded batch output.
    QStringList outputFolders;
};

// The regular files (or links to them; hidden ones not) of folder whose
// suffix is one of suffixes (without the dot, letter case ignored), in name
// order; followed, depth first, by those of each subfolder in name order. A
// folder reached a second time (through a link) is searched once; a link back
// into a folder the walk is inside of, a chain of links without an end and an
// entry with an image's suffix that is no regular file are left out and named
// (leftOut), never opened. Below
// folder, files that a batch run recorded as its own output (BatchOutputRecord)
// are left out while they are still the files it wrote, and a subfolder that
// holds nothing else is not entered;
// folder's own files are all taken, as the user chose that folder.
BatchImageSearch findBatchImages(const QString &folder, const QList<QByteArray> &suffixes);

// Test seam: called before each folder is listed; a non-zero errno makes the
// listing fail with it, as a folder without read permission does for anyone
// but root. An empty function (the default) lists every folder.
void setBatchFolderRefusal(std::function<int(const QByteArray &folder)> refusal);

// Names for the files one batch run writes into its output folder: a base,
// then a suffix. A name given already in this run, or one that isTaken says
// belongs to another file (one of the user's in the folder), gets "-2", "-3"
// ... between base and suffix; files written as a set (a pair of pictures)
// share the first base under which all of them are free.
class BatchOutputNames
{
public:
    explicit BatchOutputNames(const QString &folder);
    // The paths in the folder, in the order of suffixes.
    QStringList pathsFor(const QString &base, const QStringList &suffixes,
                         const std::function<bool(const QString &name)> &isTaken = {});

private:
    QString m_folder;
    QSet<QString> m_used;
};

// Where a run's snapshots go, never among the images it measures: the
// debug folder when debug output is on, else "<protocol base name>_snapshots"
// beside the protocol; a folder that would be the image folder itself gets a
// "<protocol base name>_snapshots" folder inside it instead.
QString batchSnapshotFolder(const QString &protocolPath, const QString &imageFolder, bool debugOutput,
                            const QString &debugFolder);
