/*
 * Names the star-finding debug pictures, writes them as PNG and keeps the reason of a failed write
 * until the caller asks for it. path returns an empty string when there is no usable folder, and
 * write turns an empty path down, so the two can be chained. The failure notes are shared by all
 * threads under one mutex, keyed by the exact path string given to write.
 */
#include "engine/StarDebugPictures.h"

#include "framework/core/BasicsFiles.h"
#include "framework/core/Logger.h"

#include <opencv2/imgcodecs.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>

#include <mutex>
#include <vector>

namespace StarDebugPictures {

namespace {

constexpr int maxBaseLength = 64;

QString safeBaseName(const QFileInfo &imageFile)
{
    // QFileInfo::baseName ends at the first dot, so "a.b.png" gives "a". Each character is
    // replaced by one other, which keeps the length within the limit.
    QString base = imageFile.baseName().left(maxBaseLength);
    for (QChar &c : base) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return base.isEmpty() ? QStringLiteral("image") : base;
}

// Why writes failed, by path, until the caller takes the note.
std::mutex failuresMutex;

// Callers hold failuresMutex for as long as they use the returned reference.
QHash<QString, QString> &failures()
{
    static QHash<QString, QString> notes;
    return notes;
}

QString pathTag(const QFileInfo &imageFile)
{
    const QByteArray absolute = imageFile.absoluteFilePath().toUtf8();
    return QString::fromLatin1(QCryptographicHash::hash(absolute, QCryptographicHash::Sha1).toHex().left(8));
}

} // namespace

QString stem(const QFileInfo &imageFile)
{
    return safeBaseName(imageFile) + QLatin1Char('_') + pathTag(imageFile);
}

QString path(const QString &folder, const QFileInfo &imageFile, const QString &suffix)
{
    if (folder.isEmpty()) {
        LogStream(Log::Warning) << "No debug folder is set: star-finding pictures are not written";
        return {};
    }
    const QDir dir(folder);
    if (!dir.exists()) {
        LogStream(Log::Warning) << "The debug folder" << folder
                                << "does not exist: star-finding pictures are not written";
        return {};
    }
    return dir.filePath(stem(imageFile) + suffix);
}

bool write(const QString &path, const cv::Mat &picture)
{
    if (path.isEmpty() || picture.empty())
        return false;
    std::vector<uchar> encoded;
    QString reason;
    try {
        if (!cv::imencode(".png", picture, encoded))
            reason = QStringLiteral("the PNG encoder refused the picture");
    } catch (const cv::Exception &e) {
        reason = QString::fromStdString(e.what());
    }
    if (reason.isEmpty()) {
        // fromRawData does not copy: encoded must outlive this call. An empty reason means success
        // from here on.
        reason = Basics::writeNewFile(
            path, QByteArray::fromRawData(reinterpret_cast<const char *>(encoded.data()), qsizetype(encoded.size())));
    }
    // Locked only after encoding and writing, so that parallel writers wait for the map alone and
    // not for each other's disk access.
    const std::lock_guard<std::mutex> lock(failuresMutex);
    if (reason.isEmpty()) {
        // A success clears the note of an earlier failure at the same path.
        failures().remove(path);
        return true;
    }
    failures().insert(path, reason);
    return false;
}

QString takeFailure(const QString &path)
{
    const std::lock_guard<std::mutex> lock(failuresMutex);
    return failures().take(path);
}

} // namespace StarDebugPictures
