#pragma once

// The record that batch runs keep in each folder they give files names in
// (".kalvor-batch-output", hidden there): which run gave which file its name,
// and when each run began and ended in the folder. From it
// - a batch over a tree that holds the folder leaves out what runs wrote
//   (findBatchImages), and
// - a run replaces only a file that a run which had ended before it began
//   wrote, and only while it is still that file (the same inode). The file of
//   a run still running, or of one that ran while this one did and has ended
//   since, is kept; so is every file that no run recorded (the user's).
//
// Lines are appended, each whole and in one write, in the order things
// happened; no clock is read:
//     <name> <run> <inode>            the run gave a file that name
//     <name> <run> <inode> partial    the same, for the rows of a protocol
//                                     not yet given its own name
//     <name>                          a name an earlier version recorded
//     began: <run>                    a run began in the folder
//     ended: <run>                    and ended
// <name> percent-encoded (no space, no colon then), <run> hex digits.
// A run that begins where no other runs and finds its own user's record long
// puts a shorter one in its place, whole in one rename: for each file still
// standing the line that tells who wrote it, with "-" for its run (one that
// ended before any run now noted began).
//
// A killed run writes no "ended:". But from its "began:" on, until its process
// ends however it ends, a run holds a lock (fcntl F_OFD_SETLK) on one byte of
// the file past its end, LockBase plus the offset of that line: a run that
// began and holds no lock has ended. Holders of a Hold take turns (a lock on
// byte 0), whether in one process or in several.
//
// One instance is one run's, from its beginning in the folder to its end.
// Used by one thread at a time.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

class BatchOutputRecord
{
public:
    // Who wrote a file that stands in the folder, as this run sees it.
    enum class Writer {
        None,        // no run recorded this file: the user's, or one put in a run's file's place
        ThisRun,     //
        EndedBefore, // a run that had ended before this one began (or an earlier version)
        Other        // a run still running, or one that ran while this one did
    };

    // Opens the record of folder, made when missing, and notes that run
    // begins there. Where the record may only be read (another user's), the
    // run is not noted: it may decide by the record, but not record.
    BatchOutputRecord(const QString &folder, const QByteArray &run);
    // Notes that the run has ended.
    ~BatchOutputRecord();
    BatchOutputRecord(const BatchOutputRecord &) = delete;
    BatchOutputRecord &operator=(const BatchOutputRecord &) = delete;

    // False when the record could not be opened or read (errorString): no
    // file the record would know of may then be replaced or recorded.
    bool isValid() const { return m_fd >= 0; }
    // False when the run is not noted in the record (errorString).
    bool canRecord() const { return m_lockByte >= 0; }
    QString errorString() const { return m_error; }
    QString folder() const { return m_folder; }
    QByteArray run() const { return m_run; }

    // The record held for this run, read anew: what it says holds until the
    // hold goes, as no other run records meanwhile.
    class Hold
    {
    public:
        explicit Hold(BatchOutputRecord &record);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

        // False (errorString) when the record could not be held or read.
        bool isValid() const { return m_held; }

        // Who wrote the file of that name in the folder whose inode is given.
        Writer writerOf(const QString &name, quint64 inode) const;
        // Records that this run gives a file of that inode the name; false
        // (errorString) when it cannot be recorded.
        bool add(const QString &name, quint64 inode, bool partial = false);

    private:
        BatchOutputRecord &m_record;
        bool m_held = false;
    };

    // The rows of protocols that runs which have ended left under their
    // partial names, standing in the folder (paths), as found when this run
    // began.
    QStringList leftPartials() const { return m_leftPartials; }

    // What runs recorded in a folder, for telling their files from the user's.
    class Files
    {
    public:
        // Whether a file of that name and inode is one that a run wrote.
        bool contains(const QByteArray &name, quint64 inode) const;
        // Whether a file of that name was ever recorded.
        bool containsName(const QByteArray &name) const { return m_inodes.contains(name); }
        bool isEmpty() const { return m_inodes.isEmpty(); }
        QSet<QByteArray> names() const;

    private:
        friend class BatchOutputRecord;
        QHash<QByteArray, QList<quint64>> m_inodes; // 0: a name recorded without one
    };
    // What runs recorded in folder (file system bytes), read without waiting.
    static Files filesIn(const QByteArray &folder);

    // The offset of the bytes whose locks tell the runs alive.
    static constexpr qint64 LockBase = qint64(1) << 40;

private:
    struct Named
    {
        quint64 inode = 0;
        QByteArray run; // empty: recorded by an earlier version
        bool partial = false;
    };

    bool open();
    // Holds the record, the one its name leads to.
    bool lock(bool wait);
    void unlock();
    // Reads what was appended since the last read; false (m_error) when it
    // could not.
    bool readNew();
    void parse(const QByteArray &line, qint64 offset);
    bool append(const QByteArray &line);
    bool isAlive(qint64 beganAt) const;
    void begin();
    // Puts a record in place of this one that holds only the last line of
    // each file still standing; while held, when no run is running. False
    // when the record in place can no more be held or read.
    bool compact();
    Writer writerOf(const QByteArray &name, quint64 inode) const;

    QString m_folder;
    QByteArray m_path; // of the record
    QByteArray m_run;
    int m_fd = -1;
    bool m_writable = false;
    qint64 m_lockByte = -1; // held while the run is noted
    qint64 m_readUpTo = 0;
    qsizetype m_lineCount = 0;
    qsizetype m_keptLines = 0; // by the last compaction
    QString m_error;
    QHash<QByteArray, QList<Named>> m_named;
    QHash<QByteArray, qint64> m_began; // run -> offset of its last "began:"
    QSet<QByteArray> m_ended;
    QSet<QByteArray> m_endedBefore; // runs that had ended when this one began
    QStringList m_leftPartials;
};
