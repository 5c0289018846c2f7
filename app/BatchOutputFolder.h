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
// (BatchOutputRecord) is held, from what every run has noted by then, by the
// rule of BatchOutputNames: a file that no run recorded (one of the user's)
// and a file that a run still running gave its name are never replaced; a
// file of a run that has ended is, by the later run's file of that name. The
// name is recorded before the file gets it, so that no run ever takes a file
// of a run's for one of the user's.
//
// Used by one thread at a time.

#include "app/BatchImages.h"
#include "app/BatchRunFolder.h"

#include <QList>
#include <QString>
#include <QStringList>

class BatchOutputFolder
{
public:
    // folder: the output folder, which must exist.
    explicit BatchOutputFolder(const QString &folder);

    // False when the run's own folder could not be made there: errorString()
    // tells why, and no file can be written.
    bool isValid() const { return m_run.isValid(); }
    QString errorString() const { return m_run.errorString(); }

    // Where to write a file for keep(); name is its name within the run's
    // own folder. Empty (errorString) when there is none.
    QString workPath(const QString &name);

    struct Failure
    {
        QString path;   // the name chosen for the file
        QString reason; // as the system words it, say
    };
    // Moves the files written at the work paths, in the order of suffixes,
    // to the first names base + suffix that are free for all of them (an
    // empty or missing work path is left out): the files that could not be
    // moved, with why; their work files are gone.
    QList<Failure> keep(const QString &base, const QStringList &suffixes, const QStringList &written);

private:
    QString m_folder;
    BatchRunFolder m_run;
    BatchOutputNames m_names;
};
