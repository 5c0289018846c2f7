#pragma once

// A batch run's own folder, and its place in a folder's record, held by a
// process of its own (the run folder harness), so that a test can kill it as
// a run is killed and look at what it leaves. RUN_FOLDER_HARNESS is the harness's path.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace KalvorTest {

class RunFolderHolder
{
public:
    // Starts the harness on parent and waits until its folder stands. With
    // a name, the run also gives a file of that name in parent and records
    // it in parent's record (as the rows of a protocol when partial).
    explicit RunFolderHolder(const QString &parent, const QString &name = {}, bool partial = false)
    {
        QStringList arguments{parent};
        if (!name.isEmpty())
            arguments << name;
        if (partial)
            arguments << QStringLiteral("partial");
        m_process.start(QStringLiteral(RUN_FOLDER_HARNESS), arguments);
        while (!m_process.canReadLine() && m_process.waitForReadyRead(30000)) {}
        m_path = QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }
    // A holder still running ends as a run ends, removing its folder.
    ~RunFolderHolder()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }
    RunFolderHolder(const RunFolderHolder &) = delete;
    RunFolderHolder &operator=(const RunFolderHolder &) = delete;

    // The folder; empty when the harness did not make it.
    QString path() const { return m_path; }

    // Kills the holder (SIGKILL): nothing of its own runs after that.
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
    QString m_path;
};

} // namespace KalvorTest
