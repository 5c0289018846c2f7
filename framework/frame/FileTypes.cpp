/*
 * Decides from a path's suffix and form whether it can be opened, and builds dialog filters and
 * path lists from the same extension data.
 */
#include "framework/frame/FileTypes.h"

#include "framework/core/BasicsFiles.h"

#include <QFileInfo>

bool FileTypes::accepts(const QString &path) const
{
    // A folder not accepted here still goes through the suffix test below, so one named "x.dat"
    // passes if "dat" is listed.
    if (folders && QFileInfo(path).isDir())
        return true;
    // Only the text after the last dot counts: "a.tar.gz" gives "gz". Since the suffix is
    // lower-cased, an extension listed in capitals does not match.
    const QString suffix = QFileInfo(path).suffix().toLower();
    for (const QStringList &extensions : types) {
        if (extensions.contains(suffix))
            return true;
    }
    return false;
}

QStringList FileTypes::extensions() const
{
    QStringList all;
    for (const QStringList &extensions : types)
        all += extensions;
    return all;
}

QString fileDialogFilter(const FileTypes &types, bool withFileLists)
{
    QStringList parts;
    // The template supplies the first "*." and the separator the others: "png" and "jpg" under
    // "Images" give "Images (*.png *.jpg)".
    for (auto it = types.types.cbegin(); it != types.types.cend(); ++it)
        parts.append(QStringLiteral("%1 (*.%2)").arg(it.key(), it.value().join(QStringLiteral(" *."))));
    QStringList all = types.extensions();
    if (withFileLists) {
        parts.append(QStringLiteral("File Lists (*.flist)"));
        all.append(QStringLiteral("flist"));
    }
    parts.prepend(QStringLiteral("All Supported Files (*.%1)").arg(all.join(QStringLiteral(" *."))));
    parts.append(QStringLiteral("All files (*)"));
    return parts.join(QStringLiteral(";;"));
}

QStringList readFileList(const QString &path)
{
    QStringList paths;
    const QString text = QString::fromUtf8(Basics::readFile(path));
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return of Windows line ends and any indentation
        // before "#".
        const QString trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith(QLatin1Char('#')))
            continue;
        paths.append(trimmed);
    }
    return paths;
}

bool isLocalFilePath(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (path.startsWith(QStringLiteral("/vsi")))
        return false;
    return !path.contains(QStringLiteral("://"));
}
