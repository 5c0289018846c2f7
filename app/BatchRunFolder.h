#pragma once

// The hidden folder in which one batch run writes each of its pictures
// before the picture gets its name in the folder around it (the parent); and
// the removal of such folders that killed runs left behind.
//
// The folder, ".kalvor-batch-" and six random characters, holds a marker file
// on which the run holds an exclusive lock (flock) for as long as the folder
// lives. The system drops that lock when the process ends, however it ends:
// a marker that nobody holds is the leftover of a run that did not end, and a
// marker held is a run still running. This tells a killed run from a running
// one without guessing from an age (a run may last for hours) or from a
// process number (numbers come round again). The marker appears only once it
// is held, so a folder being made is never taken for a leftover.
//
// The marker also records the name of every file the run makes in the
// folder, before the file is made: a leftover loses what its run recorded
// and nothing else, and one that holds anything more (a file the user put
// there) stays whole. Rows of a protocol are never written here: they stay
// where the user finds them (BatchProtocol).
//
// Used by one thread at a time; any number of instances, in one process or
// in several, may run side by side.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class BatchRunFolder
{
public:
    // Makes the folder in parent and takes its marker's lock.
    explicit BatchRunFolder(const QString &parent);
    // Removes the folder with whatever is still in it.
    ~BatchRunFolder();
    BatchRunFolder(const BatchRunFolder &) = delete;
    BatchRunFolder &operator=(const BatchRunFolder &) = delete;

    // False when the folder or its marker could not be made: errorString()
    // tells why.
    bool isValid() const { return m_lock >= 0; }
    QString path() const { return isValid() ? m_folder.path() : QString(); }
    QString errorString() const { return m_error; }

    // The path of a file of that name in the folder, recorded as the run's
    // for the caller to make; empty (errorString) when it cannot be recorded.
    QString filePath(const QString &name);

    struct KeptLeftover
    {
        QString path;
        QString reason;
    };
    struct Leftovers
    {
        QStringList removed;
        QList<KeptLeftover> kept;
    };
    // Removes the leftovers of runs that did not end from parent: each such
    // folder (a folder, not a link) whose marker nobody holds, with the files
    // its run recorded. Folders that a running run holds, folders without the
    // marker and every file of the user's stay; a leftover that holds
    // anything its run did not record stays whole and is named in kept.
    static Leftovers removeLeftovers(const QString &parent);

private:
    QTemporaryDir m_folder;
    int m_lock = -1; // the marker, locked
    QString m_error;
};
