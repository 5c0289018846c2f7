#include "app/BatchRun.h"

#include "app/BatchImages.h"
#include "app/BatchOutputFolder.h"
#include "app/BatchProtocol.h"
#include "app/BatchRunFolder.h"
#include "engine/StarDebugPictures.h"
#include "framework/core/BackgroundWork.h"
#include "framework/core/BasicsFiles.h"
#include "framework/core/Logger.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTextStream>

#include <exception>
#include <unistd.h>

namespace {

// The star finding's pictures, in the order it writes them.
const QStringList debugPictureSuffixes{StarDebugPictures::AllSegmentsSuffix, StarDebugPictures::FinalSegmentsSuffix};

// A run's name in the records of the folders it writes into: never that of
// another run.
QByteArray newRunId()
{
    QRandomGenerator *random = QRandomGenerator::system();
    return QByteArray::number(random->generate64(), 16).rightJustified(16, '0')
        + QByteArray::number(random->generate64(), 16).rightJustified(16, '0');
}

// The folders that runs killed before their end left in folder, with what
// they were writing.
void removeLeftovers(const QString &folder)
{
    const BatchRunFolder::Leftovers leftovers = BatchRunFolder::removeLeftovers(folder);
    for (const QString &removed : leftovers.removed)
        LogStream(Log::Info) << QStringLiteral("Removed %1, left by a batch run that did not end").arg(removed);
    for (const BatchRunFolder::KeptLeftover &kept : leftovers.kept) {
        LogStream(Log::Warning)
            << QStringLiteral("Kept %1, left by a batch run that did not end: %2").arg(kept.path, kept.reason);
    }
}

// Says where the files that could not have their first names went, and why.
void logBeside(const QList<BatchOutputFolder::Beside> &besides)
{
    using Writer = BatchOutputRecord::Writer;
    for (const BatchOutputFolder::Beside &beside : besides) {
        const QString why = beside.writer == Writer::Other
            ? QStringLiteral("another batch run wrote it while this one ran")
            : beside.writer == Writer::ThisRun ? QStringLiteral("this run wrote it for another image")
                                               : QStringLiteral("no batch run wrote it");
        LogStream(Log::Info) << QStringLiteral("Wrote %1 beside %2, which is kept: %3")
                                    .arg(beside.paths.join(QStringLiteral(", ")), beside.kept, why);
    }
}

// The PNG of a picture; empty when it cannot be made.
QByteArray pngOf(const QImage &picture)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    return buffer.open(QIODevice::WriteOnly) && picture.save(&buffer, "PNG") ? bytes : QByteArray();
}

} // namespace

// The files one image leaves in the output folder; each failure is logged
// with the system's reason and the name the user knows, and counted.
class BatchFiles
{
public:
    explicit BatchFiles(BatchOutputFolder &output)
        : m_output(output)
    {}

    int failures() const { return m_failures; }

    // Writes the image's snapshot and gives it its name.
    void keepSnapshot(const QImage &snapshot, const QString &relativePath)
    {
        const QString base = batchSnapshotBase(relativePath);
        const QString shown = QDir(m_output.folder()).filePath(base + BatchSnapshotSuffix);
        const QString written = m_output.workPath(base + BatchSnapshotSuffix);
        const QByteArray png = pngOf(snapshot);
        const QString reason = written.isEmpty() ? m_output.errorString()
            : png.isEmpty()                      ? QStringLiteral("the picture cannot be made a PNG")
                                                 : Basics::writeNewFile(written, png);
        if (!reason.isEmpty()) {
            fail(QStringLiteral("Cannot write the snapshot %1: %2").arg(shown, reason));
            return;
        }
        keep(QStringLiteral("snapshot"), base, {BatchSnapshotSuffix}, {written});
    }

    // Where the engine is to write the image's debug pictures; empty when
    // they cannot be recorded (logged).
    QString debugFolderFor(const QString &imageFile)
    {
        const QString stem = StarDebugPictures::stem(QFileInfo(imageFile));
        m_debugWritten.clear();
        for (const QString &suffix : debugPictureSuffixes) {
            m_debugWritten << m_output.workPath(stem + suffix);
            if (m_debugWritten.last().isEmpty()) {
                fail(
                    QStringLiteral("Cannot write the debug pictures of %1: %2").arg(imageFile, m_output.errorString()));
                m_debugWritten.clear();
                return {};
            }
        }
        return QFileInfo(m_debugWritten.first()).absolutePath();
    }

    // Gives the debug pictures written for the image their names; says why
    // those the engine could not write are missing.
    void keepDebugPictures(const QString &imageFile)
    {
        if (m_debugWritten.isEmpty())
            return;
        const QString stem = StarDebugPictures::stem(QFileInfo(imageFile));
        for (qsizetype i = 0; i < debugPictureSuffixes.size(); ++i) {
            const QString reason = StarDebugPictures::takeFailure(m_debugWritten[i]);
            if (!reason.isEmpty()) {
                fail(QStringLiteral("Cannot write the debug picture %1: %2")
                         .arg(QDir(m_output.folder()).filePath(stem + debugPictureSuffixes[i]), reason));
            }
        }
        keep(QStringLiteral("debug picture"), stem, debugPictureSuffixes, m_debugWritten);
        m_debugWritten.clear();
    }

private:
    void keep(const QString &kind, const QString &base, const QStringList &suffixes, const QStringList &written)
    {
        const BatchOutputFolder::Kept kept = m_output.keep(base, suffixes, written);
        for (const BatchOutputFolder::Failure &failure : kept.failures)
            fail(QStringLiteral("Cannot write the %1 %2: %3").arg(kind, failure.path, failure.reason));
        logBeside(kept.beside);
    }

    void fail(const QString &message)
    {
        ++m_failures;
        LogStream(Log::Warning) << message;
    }

    BatchOutputFolder &m_output;
    QStringList m_debugWritten; // in the run's folder, in the order of debugPictureSuffixes
    int m_failures = 0;
};

BatchRun::BatchRun(MeasurementSession &session, QObject *parent)
    : QObject(parent)
    , m_session(session)
{}

BatchRun::~BatchRun() = default;

void BatchRun::setStage(Stage stage)
{
    m_stage = std::move(stage);
}

const QList<QByteArray> &BatchRun::imageSuffixes()
{
    static const QList<QByteArray> suffixes{"png", "jpg", "tif", "tiff", "jpeg", "orva"};
    return suffixes;
}

void BatchRun::stopAfterCurrentImage()
{
    if (m_running)
        m_stopRequested = true;
}

void BatchRun::setRunning(bool running)
{
    if (m_running == running)
        return;
    m_running = running;
    Q_EMIT runningChanged(running);
}

BatchRun::Result BatchRun::run(const BatchOptions &options)
{
    Result result;
    const QByteArray runId = newRunId();
    BatchProtocol protocol(runId);
    if (!protocol.open(options.protocolFile)) {
        QTextStream(stdout) << "Cannot open file!" << Qt::endl;
        LogStream(Log::Error) << QStringLiteral("Cannot open the batch protocol file %1: %2")
                                     .arg(options.protocolFile, protocol.errorString());
        result.outcome = Outcome::ProtocolUnwritable;
        result.lastCode = 1;
        result.error = protocol.errorString();
        result.protocolPath = options.protocolFile;
        return result;
    }
    LogStream(Log::Info) << QStringLiteral("The rows go to %1 as each image is done, and to %2 when the run ends")
                                .arg(protocol.rowsPath(), options.protocolFile);
    for (const QString &partial : protocol.leftPartials()) {
        LogStream(Log::Warning)
            << QStringLiteral(
                   "Kept %1: it holds the rows of an earlier batch run that ended before its protocol was written")
                   .arg(partial);
    }

    const QString outputFolder =
        batchSnapshotFolder(options.protocolFile, options.imageFolder, options.debugOutput, options.debugFolder);
    if (!QDir().mkpath(outputFolder))
        LogStream(Log::Warning) << QStringLiteral("Cannot create the snapshot folder %1").arg(outputFolder);
    removeLeftovers(outputFolder);
    BatchOutputFolder output(outputFolder, runId);
    if (!output.isValid()) {
        LogStream(Log::Warning)
            << QStringLiteral("Cannot write the snapshots into %1: %2").arg(outputFolder, output.errorString());
    }
    BatchFiles files(output);
    BatchFiles *debugPictures = options.debugOutput && output.isValid() ? &files : nullptr;

    LogStream(Log::Info) << QStringLiteral("Scanning for Images files in %1...").arg(options.imageFolder);
    const BatchImageSearch search = findBatchImages(options.imageFolder, imageSuffixes());
    for (const UnreadableFolder &folder : search.unreadable) {
        LogStream(Log::Warning)
            << QStringLiteral("Cannot read the folder %1: %2; its images are left out").arg(folder.path, folder.reason);
    }
    for (const LeftOutEntry &entry : search.leftOut)
        LogStream(Log::Warning) << QStringLiteral("Left out %1: %2").arg(entry.path, entry.reason);
    for (const QString &folder : search.outputFolders) {
        LogStream(Log::Info)
            << QStringLiteral("Skipped the folder %1: it holds only the output of a batch run").arg(folder);
    }
    const QList<BatchImage> &images = search.images;
    const qsizetype count = images.size();
    LogStream(Log::Info) << QStringLiteral("Found %1 Images").arg(count);

    m_aliases = std::make_unique<QTemporaryDir>();
    m_session.setFixedRadius(options.fixedRadius, options.fixedRadiusValue);
    m_stopRequested = false;
    setRunning(true);
    // Between its steps the run lets the event loop take what waits (the
    // window's paints and timers, finished pool work), and its files are
    // written on the pool meanwhile: no step holds the GUI thread longer
    // than its own work on it.
    for (qsizetype k = 0; k < count; ++k) {
        if (m_stopRequested) {
            result.outcome = Outcome::Canceled;
            break;
        }
        const BatchImage &image = images.at(k);
        LogStream(Log::Info)
            << QStringLiteral("%1/%2: Processing %3").arg(k + 1).arg(count).arg(BatchProtocol::escapedName(image.name));
        Q_EMIT imageStarted();
        std::optional<int> found;
        if (open(image, k)) {
            letEventLoopRun();
            found = findStar(image, debugPictures);
        }
        result.lastCode = found.value_or(MeasurementSession::NoImage);
        // The view still shows the image before when this one was refused: no
        // snapshot then.
        const BatchEntry entry = found ? m_session.batchEntry(image.name, *found) : BatchEntry{image.name};
        letEventLoopRun();
        const QImage snapshot = found && m_stage.snapshot ? m_stage.snapshot() : QImage();
        // The surfaces render on the GUI thread: after the snapshot, not in
        // one stretch with it.
        Q_EMIT imageDone();
        bool rowWritten = false;
        BackgroundWork::runWhileAnsweringInput([&] {
            rowWritten = protocol.append(entry);
            if (debugPictures && found)
                debugPictures->keepDebugPictures(image.readablePath());
            if (!snapshot.isNull() && output.isValid())
                files.keepSnapshot(snapshot, image.relativePath);
        });
        if (!rowWritten) {
            // Measuring on would only lose more rows: the user hears of it
            // now, and the rows written stay.
            LogStream(Log::Error) << QStringLiteral("Cannot write the batch protocol file %1: %2")
                                         .arg(protocol.rowsPath(), protocol.errorString());
            LogStream(Log::Error) << QStringLiteral("The run stops. The row of %1, which is not in the file: %2")
                                         .arg(BatchProtocol::escapedName(image.name), BatchProtocol::dataLine(entry));
            result.outcome = Outcome::ProtocolFailed;
            result.error = protocol.errorString();
            break;
        }
        if (found == MeasurementSession::ScanCanceled) {
            result.outcome = Outcome::Canceled;
            break;
        }
        letEventLoopRun();
    }
    bool closed = false;
    BackgroundWork::runWhileAnsweringInput([&] { closed = protocol.close(); });
    result.protocolPath = protocol.rowsPath();
    if (!closed) {
        LogStream(Log::Error) << QStringLiteral("Cannot give the batch protocol its name %1: %2; its rows are in %3")
                                     .arg(options.protocolFile, protocol.errorString(), protocol.rowsPath());
        if (result.outcome != Outcome::ProtocolFailed)
            result.error = protocol.errorString();
        result.outcome = Outcome::ProtocolFailed;
    } else if (!protocol.keptFile().isEmpty()) {
        const QString note =
            QStringLiteral(
                "The protocol was written to %1: %2 is kept, as another batch run wrote it while this one ran.")
                .arg(protocol.rowsPath(), protocol.keptFile());
        LogStream(Log::Warning) << note;
        result.notes << note;
    }
    if (!output.isValid()) {
        result.notes
            << QStringLiteral("No snapshot could be written into %1: %2.").arg(outputFolder, output.errorString());
    } else if (files.failures() > 0) {
        result.notes << QStringLiteral("Snapshots or debug pictures that could not be written: %1; the log says why.")
                            .arg(files.failures());
    }
    setRunning(false);
    return result;
}

void BatchRun::letEventLoopRun()
{
    QEventLoop loop;
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    loop.exec();
}

bool BatchRun::open(const BatchImage &image, qsizetype index)
{
    const QString shownPath = image.readablePath();
    QString path = image.qtPath();
    if (path.isEmpty()) {
        // Qt cannot spell this name: the file is opened through a link with
        // a name it can.
        const QString folder = m_aliases->filePath(QString::number(index));
        path = QDir(folder).filePath(QFileInfo(shownPath).fileName());
        if (!m_aliases->isValid() || !QDir().mkpath(folder)
            || symlink(image.path.constData(), QFile::encodeName(path).constData()) != 0) {
            LogStream(Log::Error) << QStringLiteral("Batch: %1 cannot be opened under a readable name")
                                         .arg(BatchProtocol::escapedName(image.path));
            return false;
        }
    }
    // One image that breaks the reader must not end the run.
    try {
        // A refused file leaves the image before in the session: that one
        // must not be measured under this file's name.
        return m_stage.open ? m_stage.open(path) : m_session.open(path, settings()).opened;
    } catch (const std::exception &error) {
        logFailure(image, error);
        return false;
    }
}

MeasurementSettings BatchRun::settings() const
{
    return m_stage.settings ? m_stage.settings() : MeasurementSettings();
}

void BatchRun::logFailure(const BatchImage &image, const std::exception &error)
{
    LogStream(Log::Error) << QStringLiteral("Batch: %1 could not be measured: %2")
                                 .arg(BatchProtocol::escapedName(image.path), QString::fromLocal8Bit(error.what()));
}

std::optional<int> BatchRun::findStar(const BatchImage &image, BatchFiles *debugPictures)
{
    const QString shownPath = image.readablePath();
    // One image that breaks the engine must not end the run.
    try {
        // The opening may have set the controls anew.
        MeasurementSettings settings = this->settings();
        settings.debugFolder = debugPictures ? debugPictures->debugFolderFor(shownPath) : QString();
        settings.debugImages = !settings.debugFolder.isEmpty();
        settings.debugImageFile = shownPath;
        m_session.applySettings(settings);
        return m_stage.findStar ? m_stage.findStar(settings) : m_session.findStar(settings).code;
    } catch (const std::exception &error) {
        logFailure(image, error);
        return std::nullopt;
    }
}
