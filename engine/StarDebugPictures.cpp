#include "engine/StarDebugPictures.h"

#include "framework/core/Logger.h"

#include <opencv2/imgcodecs.hpp>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

namespace StarDebugPictures {

namespace {

constexpr int maxBaseLength = 64;

QString safeBaseName(const QFileInfo &imageFile)
{
    QString base = imageFile.baseName().left(maxBaseLength);
    for (QChar &c : base) {
        if (!c.isLetterOrNumber() && c != QLatin1Char('-') && c != QLatin1Char('_'))
            c = QLatin1Char('_');
    }
    return base.isEmpty() ? QStringLiteral("image") : base;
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
    bool written = false;
    try {
        written = cv::imwrite(QFile::encodeName(path).toStdString(), picture);
    } catch (const cv::Exception &e) {
        LogStream(Log::Warning) << "Cannot write" << path << ":" << QString::fromStdString(e.what());
        return false;
    }
    if (!written)
        LogStream(Log::Warning) << "Cannot write" << path;
    return written;
}

} // namespace StarDebugPictures
