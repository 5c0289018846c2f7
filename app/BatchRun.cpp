#include "app/BatchRun.h"

#include "app/BatchImages.h"
#include "app/BatchOutputFolder.h"
#include "app/BatchProtocol.h"
#include "app/BatchRunFolder.h"
#include "engine/StarDebugPictures.h"
#include "framework/core/BackgroundWork.h"
#include "framework/core/Logger.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <exception>
#include <unistd.h>

namespace {

// The star finding's pictures, in the order it writes them.
const QStringList debugPictureSuffixes{StarDebugPictures::AllSegmentsSuffix, StarDebugPictures::FinalSegmentsSuffix};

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

// Writes the image's snapshot and gives it its name.
void keepSnapshot(BatchOutputFolder &output, const QImage &snapshot, const QString &relativePath)
{
    const QString base = batchSnapshotBase(relativePath);
    const QString written = output.workPath(base + BatchSnapshotSuffix);
    if (written.isEmpty()) {
        LogStream(Log::Warning)
            << QStringLiteral("Cannot write the snapshot of %1: %2").arg(relativePath, output.errorString());
        return;
    }
    if (!snapshot.save(written, "PNG")) {
        LogStream(Log::Warning) << QStringLiteral("Cannot write the snapshot of %1").arg(relativePath);
        QFile::remove(written);
        return;
    }
    for (const BatchOutputFolder::Failure &failure : output.keep(base, {BatchSnapshotSuffix}, {written}))
        LogStream(Log::Warning) << QStringLiteral("Cannot write the snapshot %1: %2").arg(failure.path, failure.reason);
}

} // namespace

// The star finding's debug pictures of one run. The engine writes them into
// the run's own folder in the output folder, where they are recorded as the
// run's before it begins; then each pair gets its names as every file of the
// run does (BatchOutputFolder).
class BatchDebugPictures
{
public:
    explicit BatchDebugPictures(BatchOutputFolder &output)
        : m_output(output)
    {}

    // Where the engine is to write the image's pictures; empty when they
    // cannot be recorded (logged).
    QString folderFor(const QString &imageFile)
    {
        const QString stem = StarDebugPictures::stem(QFileInfo(imageFile));
        m_written.clear();
        for (const QString &suffix : debugPictureSuffixes) {
            m_written << m_output.workPath(stem + suffix);
            if (m_written.last().isEmpty()) {
                LogStream(Log::Warning)
                    << QStringLiteral("Cannot write debug pictures of %1: %2").arg(imageFile, m_output.errorString());
                m_written.clear();
                return {};
            }
        }
        return QFileInfo(m_written.first()).absolutePath();
    }

    // Gives the pictures written for the image their names.
    void keep(const QString &imageFile)
    {
        if (m_written.isEmpty())
            return;
        const QString stem = StarDebugPictures::stem(QFileInfo(imageFile));
        for (const BatchOutputFolder::Failure &failure : m_output.keep(stem, debugPictureSuffixes, m_written)) {
            LogStream(Log::Warning)
                << QStringLiteral("Cannot write the debug picture %1: %2").arg(failure.path, failure.reason);
        }
        m_written.clear();
    }

private:
    BatchOutputFolder &m_output;
    QStringList m_written; // in the run's folder, in the order of debugPictureSuffixes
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
    BatchProtocol protocol;
    if (!protocol.open(options.protocolFile)) {
        QTextStream(stdout) << "Cannot open file!" << Qt::endl;
        LogStream(Log::Error) << QStringLiteral("Cannot open the batch protocol file %1: %2")
                                     .arg(options.protocolFile, protocol.errorString());
        result.outcome = Outcome::ProtocolUnwritable;
        result.lastCode = 1;
        result.error = protocol.errorString();
        return result;
    }

    const QString outputFolder =
        batchSnapshotFolder(options.protocolFile, options.imageFolder, options.debugOutput, options.debugFolder);
    if (!QDir().mkpath(outputFolder))
        LogStream(Log::Warning) << QStringLiteral("Cannot create the snapshot folder %1").arg(outputFolder);
    removeLeftovers(protocol.folder());
    if (QDir(outputFolder) != QDir(protocol.folder()))
        removeLeftovers(outputFolder);
    BatchOutputFolder output(outputFolder);
    if (!output.isValid()) {
        LogStream(Log::Warning)
            << QStringLiteral("Cannot write the snapshots into %1: %2").arg(outputFolder, output.errorString());
    }
    std::optional<BatchDebugPictures> debugPictures;
    if (options.debugOutput && output.isValid())
        debugPictures.emplace(output);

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
            found = findStar(image, debugPictures ? &*debugPictures : nullptr);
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
        BackgroundWork::runWhileAnsweringInput([&] {
            protocol.append(entry);
            if (debugPictures && found)
                debugPictures->keep(image.readablePath());
            if (!snapshot.isNull() && output.isValid())
                keepSnapshot(output, snapshot, image.relativePath);
        });
        if (found == MeasurementSession::ScanCanceled) {
            result.outcome = Outcome::Canceled;
            break;
        }
        letEventLoopRun();
    }
    BackgroundWork::runWhileAnsweringInput([&] {
        if (!protocol.close()) {
            LogStream(Log::Error) << QStringLiteral("Cannot write the batch protocol file %1: %2")
                                         .arg(options.protocolFile, protocol.errorString());
        }
    });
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

std::optional<int> BatchRun::findStar(const BatchImage &image, BatchDebugPictures *debugPictures)
{
    const QString shownPath = image.readablePath();
    // One image that breaks the engine must not end the run.
    try {
        // The opening may have set the controls anew.
        MeasurementSettings settings = this->settings();
        settings.debugFolder = debugPictures ? debugPictures->folderFor(shownPath) : QString();
        settings.debugImages = !settings.debugFolder.isEmpty();
        settings.debugImageFile = shownPath;
        m_session.applySettings(settings);
        return m_stage.findStar ? m_stage.findStar(settings) : m_session.findStar(settings).code;
    } catch (const std::exception &error) {
        logFailure(image, error);
        return std::nullopt;
    }
}
