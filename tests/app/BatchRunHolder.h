#pragma once

// A batch run in a process of its own (the batch run harness), so that a test
// can run a second batch while it lives, or kill it as a run is killed, and
// look at what it leaves. BATCH_RUN_HARNESS is the harness's path.

#include <QProcess>
#include <QString>
#include <QStringList>

namespace KalvorTest {

class BatchRunHolder
{
public:
    enum class Mode {
        Pause, // stops before its third snapshot until resume()
        Kill   // stops as it begins to write its first PNG file, until killed
    };

    // Starts the harness; debugFolder empty: no debug output.
    BatchRunHolder(Mode mode, const QString &images, const QString &protocol, const QString &debugFolder = {})
    {
        QStringList arguments{mode == Mode::Pause ? QStringLiteral("pause") : QStringLiteral("kill"), images, protocol};
        if (!debugFolder.isEmpty())
            arguments << debugFolder;
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(BATCH_RUN_HARNESS), arguments);
    }
    ~BatchRunHolder()
    {
        m_process.closeWriteChannel();
        if (!m_process.waitForFinished(60000))
            m_process.kill();
        m_process.waitForFinished(30000);
    }
    BatchRunHolder(const BatchRunHolder &) = delete;
    BatchRunHolder &operator=(const BatchRunHolder &) = delete;

    // The next line the run prints ("paused", "saving <path>"); empty when
    // it ended without one.
    QString nextLine()
    {
        while (!m_process.canReadLine() && m_process.waitForReadyRead(120000)) {}
        return QString::fromLocal8Bit(m_process.readLine()).trimmed();
    }

    // Lets a paused run go on, and waits for its end: true when it finished.
    bool resumeToTheEnd()
    {
        m_process.write("\n");
        m_process.closeWriteChannel();
        return m_process.waitForFinished(120000) && m_process.exitStatus() == QProcess::NormalExit
            && m_process.exitCode() == 0;
    }

    // Kills the run (SIGKILL): nothing of its own runs after that.
    bool kill()
    {
        m_process.kill();
        return m_process.waitForFinished(30000) && m_process.exitStatus() == QProcess::CrashExit;
    }

private:
    QProcess m_process;
};

} // namespace KalvorTest
