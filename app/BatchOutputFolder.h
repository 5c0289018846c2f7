#pragma once

// The files one batch run gives names in its output folder: its snapshots and
// star-finding pictures.
//
// Each is written whole into the run's own hidden folder there
// (BatchRunFolder) and then moved to its name in one rename: a run killed
// meanwhile leaves no part of a file under a name, and cuts no file of an
// earlier run short. What it leaves goes with the next run's clean-up.
//
// The name is chosen as the file moves, while the folder's record
// (BatchOutputRecord) is held, by the rule of BatchOutputNames: a file is
// replaced only when the record says a run that had ended before this one
// began wrote it. Every other file that stands there keeps its name: the
// user's, and those of runs still running or that ran while this one did.
// The name is recorded before the file gets it, so that no run ever takes a
// file of a run's for one of the user's; a free name is taken only if it is
// still free as the file moves.
//
// Used by one thread at a time.

#include "app/BatchImages.h"
#include "app/BatchOutputRecord.h"
#include "app/BatchRunFolder.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

class BatchOutputFolder
{
public:
    // folder: the output folder, which must exist; run: the run's id in the
    // folder's record.
    BatchOutputFolder(const QString &folder, const QByteArray &run);

    // False when no file can be written: the run's own folder could not be
    // made there, or the run cannot be recorded. errorString() tells why.
    bool isValid() const { return m_run.isValid() && m_record.canRecord(); }
    QString errorString() const;
    QString folder() const { return m_folder; }

    // Where to write a file for keep(); name is its name within the run's
    // own folder. Empty (errorString) when there is none.
    QString workPath(const QString &name);

    struct Failure
    {
        QString path;   // the name chosen for the file
        QString reason; // as the system words it, say
    };
    // A set of files that went to other names than their first, as a file
    // stood under one of those.
    struct Beside
    {
        QStringList paths;                                                  // where the files went
        QString kept;                                                       // the file that kept its name
        BatchOutputRecord::Writer writer = BatchOutputRecord::Writer::None; // of kept; ThisRun: for another image
    };
    struct Kept
    {
        QList<Failure> failures; // their work files are gone
        QList<Beside> beside;
    };
    // Moves the files written at the work paths, in the order of suffixes,
    // to the first names base + suffix that are free for all of them (an
    // empty or missing work path is left out).
    Kept keep(const QString &base, const QStringList &suffixes, const QStringList &written);

private:
    QString m_folder;
    BatchRunFolder m_run;
    BatchOutputRecord m_record;
    BatchOutputNames m_names;
};

// Moves from onto to, but only while nothing stands at to: 0, or the errno
// (EEXIST when something does). Where the file system cannot say so in one
// step, a hard link does it; only where it takes no links either is the
// name looked at first.
int renameOntoFreeName(const QByteArray &from, const QByteArray &to);
