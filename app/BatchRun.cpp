#include "app/BatchRun.h"

#include "app/BatchImages.h"
#include "app/BatchProtocol.h"
#include "engine/StarDebugPictures.h"
#include "framework/core/Logger.h"
#include "framework/core/MemoryTuning.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>

#include <exception>
#include <unistd.h>

namespace {

// The names the star finding gives its debug pictures (StarFinding.cpp).
const QStringList debugPictureSuffixes{QStringLiteral("_init.png"), QStringLiteral("_sorted.png")};

} // namespace

// The star finding's debug pictures of one run. The engine writes them into a
// hidden folder of the run's own beside their destination; each is then
// moved to a free name under the rule of the run's snapshots, so that no file
// of the user's is overwritten, and recorded: the record lists only what the
// run wrote.
class BatchDebugPictures
{
public:
    BatchDebugPictures(const QString &outputFolder, BatchOutputRecord &record)
        : m_written(QDir(outputFolder).filePath(QStringLiteral(".kalvor-debug-XXXXXX")))
        , m_names(outputFolder, [&record](const QString &name) { return record.holdsOtherFile(name); })
        , m_record(record)
    {
        if (!m_written.isValid())
            LogStream(Log::Warning)
                << QStringLiteral("Cannot write debug pictures into %1: %2").arg(outputFolder, m_written.errorString());
    }

    // Where the engine writes; empty when that folder could not be made.
    QString engineFolder() const { return m_written.isValid() ? m_written.path() : QString(); }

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
    QTemporaryDir m_written;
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
    if (options.debugOutput)
        debugPictures.emplace(outputFolder, record);

    LogStream(Log::Info) << QStringLiteral("Scanning for Images files in %1...").arg(options.imageFolder);
    const BatchImageSearch search = findBatchImages(options.imageFolder, imageSuffixes());
    for (const UnreadableFolder &folder : search.unreadable) {
        LogStream(Log::Warning)
            << QStringLiteral("Cannot read the folder %1: %2; its images are left out").arg(folder.path, folder.reason);
    }
    for (const QString &folder : search.outputFolders) {
        LogStream(Log::Info)
            << QStringLiteral("Skipped the folder %1: it holds only the output of a batch run").arg(folder);
    }
    const QList<BatchImage> &images = search.images;
    const qsizetype count = images.size();
    LogStream(Log::Info) << QStringLiteral("Found %1 Images").arg(count);

    m_aliases = std::make_unique<QTemporaryDir>();
    m_session.setFixedRadius(options.fixedRadius, options.fixedRadiusValue);
    setRunning(true);
    for (qsizetype k = 0; k < count; ++k) {
        const BatchImage &image = images.at(k);
        LogStream(Log::Info)
            << QStringLiteral("%1/%2: Processing %3").arg(k + 1).arg(count).arg(BatchProtocol::escapedName(image.name));
        const std::optional<int> found = measure(image, debugPictures ? &*debugPictures : nullptr, k);
        result.lastCode = found.value_or(MeasurementSession::NoImage);
        if (!found) {
            // The view still shows the image before: no snapshot.
            protocol.append(BatchEntry{image.name});
            MemoryTuning::releaseFreeMemory();
            continue;
        }
        protocol.append(m_session.batchEntry(image.name, *found));
        const QImage snapshot = m_stage.snapshot ? m_stage.snapshot() : QImage();
        if (!snapshot.isNull()) {
            const QString path = snapshots.pathFor(image.relativePath);
            if (snapshot.save(path, "PNG"))
                record.add(QFileInfo(path).fileName());
            else
                LogStream(Log::Warning) << QStringLiteral("Cannot write the snapshot %1").arg(path);
        }
        // The image's temporaries are freed; the next image starts afresh.
        MemoryTuning::releaseFreeMemory();
        if (*found == MeasurementSession::ScanCanceled) {
            result.outcome = Outcome::Canceled;
            break;
        }
    }
    protocol.close();
    setRunning(false);
    return result;
}

std::optional<int> BatchRun::measure(const BatchImage &image, BatchDebugPictures *debugPictures, qsizetype index)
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
            return std::nullopt;
        }
    }
    // One image that breaks the reader or the engine must not end the run.
    try {
        MeasurementSettings settings = m_stage.settings ? m_stage.settings() : MeasurementSettings();
        // A refused file leaves the image before in the session: that one
        // must not be measured under this file's name.
        const bool opened = m_stage.open ? m_stage.open(path) : m_session.open(path, settings).opened;
        if (!opened)
            return std::nullopt;
        // The opening may have set the controls anew.
        if (m_stage.settings)
            settings = m_stage.settings();
        settings.debugFolder = debugPictures ? debugPictures->engineFolder() : QString();
        settings.debugImages = !settings.debugFolder.isEmpty();
        settings.debugImageFile = shownPath;
        m_session.applySettings(settings);
        const int code = m_stage.findStar ? m_stage.findStar(settings) : m_session.findStar(settings).code;
        if (settings.debugImages)
            debugPictures->keep(shownPath);
        return code;
    } catch (const std::exception &error) {
        LogStream(Log::Error) << QStringLiteral("Batch: %1 could not be measured: %2")
                                     .arg(BatchProtocol::escapedName(image.path), QString::fromLocal8Bit(error.what()));
        return std::nullopt;
    }
}
