#pragma once

// The hidden folder into which the engine writes one batch run's star-finding
// debug pictures before the run moves them to their names; and the removal of
// such folders that killed runs left behind.
//
// The folder, ".kalvor-debug-" and six random characters, holds a marker file
// on which the run holds an exclusive lock (flock) for as long as the folder
// lives. The system drops that lock when the process ends, however it ends:
// a marker that nobody holds is the leftover of a run that did not end. This
// tells a killed run from a running one without guessing from an age (a run
// may last for hours) or from a process number (numbers come round again).
// The marker appears only once it is held, so a folder being made is never
// taken for a leftover.
//
// Used on the GUI thread; any number of instances may run side by side.

#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

class BatchDebugFolder
{
public:
    // Makes the folder in parent and takes its marker's lock.
    explicit BatchDebugFolder(const QString &parent);
    // Removes the folder with whatever is still in it.
    ~BatchDebugFolder();
    BatchDebugFolder(const BatchDebugFolder &) = delete;
    BatchDebugFolder &operator=(const BatchDebugFolder &) = delete;

    // False when the folder or its marker could not be made: errorString()
    // tells why.
    bool isValid() const { return m_lock >= 0; }
    QString path() const { return isValid() ? m_folder.path() : QString(); }
    QString errorString() const { return m_error; }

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
    // folder (a folder, not a link) whose marker nobody holds, with the
    // debug pictures in it. Folders that a running run holds, folders
    // without the marker and every file of the user's stay; a leftover that
    // holds a file no run writes stays whole and is named in kept.
    static Leftovers removeLeftovers(const QString &parent);

private:
    QTemporaryDir m_folder;
    int m_lock = -1; // the marker, locked
    QString m_error;
};
