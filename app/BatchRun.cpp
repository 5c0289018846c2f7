#include "app/BatchRun.h"

#include "app/BatchDebugFolder.h"
#include "app/BatchImages.h"
#include "app/BatchProtocol.h"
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

// The debug folders that runs killed before their end left in outputFolder.
void removeDebugLeftovers(const QString &outputFolder)
{
    const BatchDebugFolder::Leftovers leftovers = BatchDebugFolder::removeLeftovers(outputFolder);
    for (const QString &folder : leftovers.removed)
        LogStream(Log::Info) << QStringLiteral("Removed %1, left by a batch run that did not end").arg(folder);
    for (const BatchDebugFolder::KeptLeftover &kept : leftovers.kept) {
        LogStream(Log::Warning)
            << QStringLiteral("Kept %1, left by a batch run that did not end: %2").arg(kept.path, kept.reason);
    }
}

} // namespace

// The star finding's debug pictures of one run. The engine writes them into a
// hidden folder of the run's own (BatchDebugFolder) beside their destination;
// each is then moved to a free name under the rule of the run's snapshots, so
// that no file of the user's is overwritten, and recorded: the record lists
// only what the run wrote.
class BatchDebugPictures
{
public:
    BatchDebugPictures(const QString &outputFolder, BatchOutputRecord &record)
        : m_written(outputFolder)
        , m_names(outputFolder, [&record](const QString &name) { return record.holdsOtherFile(name); })
        , m_record(record)
    {
        if (!m_written.isValid())
            LogStream(Log::Warning)
                << QStringLiteral("Cannot write debug pictures into %1: %2").arg(outputFolder, m_written.errorString());
    }

    // Where the engine writes; empty when that folder could not be made.
    QString engineFolder() const { return m_written.path(); }

    // Moves the pictures written for the image to their names.
    void keep(const QString &imageFile)
    {
        const QFileInfo image(imageFile);
        const QStringList targets = m_names.pathsFor(StarDebugPictures::stem(image), debugPictureSuffixes);
        for (qsizetype i = 0; i < debugPictureSuffixes.size(); ++i) {
            const QString written = StarDebugPictures::path(m_written.path(), image, debugPictureSuffixes[i]);
            if (!QFileInfo::exists(written))
                continue;
            const QString name = QFileInfo(targets[i]).fileName();
            // An earlier run's picture of that name makes way; rename()
            // replaces nothing.
            if (m_record.contains(name))
                QFile::remove(targets[i]);
            if (QFile::rename(written, targets[i])) {
                m_record.add(name);
            } else {
                LogStream(Log::Warning) << QStringLiteral("Cannot write the debug picture %1").arg(targets[i]);
                QFile::remove(written);
            }
        }
    }

private:
    BatchDebugFolder m_written;
    BatchOutputNames m_names;
    BatchOutputRecord &m_record;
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
    BatchOutputRecord record(outputFolder);
    // A file of the user's in a chosen folder is never overwritten.
    BatchSnapshotNames snapshots(outputFolder, [&record](const QString &name) { return record.holdsOtherFile(name); });
    std::optional<BatchDebugPictures> debugPictures;
    if (options.debugOutput) {
        removeDebugLeftovers(outputFolder);
        debugPictures.emplace(outputFolder, record);
    }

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
        const QString snapshotPath = snapshot.isNull() ? QString() : snapshots.pathFor(image.relativePath);
        BackgroundWork::runWhileAnsweringInput([&] {
            protocol.append(entry);
            if (snapshot.isNull())
                return;
            if (snapshot.save(snapshotPath, "PNG"))
                record.add(QFileInfo(snapshotPath).fileName());
            else
                LogStream(Log::Warning) << QStringLiteral("Cannot write the snapshot %1").arg(snapshotPath);
        });
        if (found == MeasurementSession::ScanCanceled) {
            result.outcome = Outcome::Canceled;
            break;
        }
        letEventLoopRun();
    }
    BackgroundWork::runWhileAnsweringInput([&] { protocol.close(); });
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
        settings.debugFolder = debugPictures ? debugPictures->engineFolder() : QString();
        settings.debugImages = !settings.debugFolder.isEmpty();
        settings.debugImageFile = shownPath;
        m_session.applySettings(settings);
        const int code = m_stage.findStar ? m_stage.findStar(settings) : m_session.findStar(settings).code;
        if (settings.debugImages)
            debugPictures->keep(shownPath);
        return code;
    } catch (const std::exception &error) {
        logFailure(image, error);
        return std::nullopt;
    }
}
