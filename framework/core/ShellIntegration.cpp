/*
 * Integrates programs with a freedesktop desktop by writing desktop entries, MIME packages and
 * default applications into the user's own folders, and starts bundled tools. The registering
 * functions follow one path: derive an id from names, build the text, write it only if it differs,
 * and collect the outcomes in a Changes object. Its finish() then refreshes the desktop's caches
 * for what really changed and gives the result. Removal derives the same id again, so the naming
 * helpers must stay stable or files written earlier are no longer found. The tool starter is
 * separate and takes its path from the installation folder or a stored override.
 */
#include "framework/core/ShellIntegration.h"

#include "framework/core/BasicsSystem.h"
#include "framework/core/Logger.h"
#include "framework/core/ZelSetting.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMimeDatabase>
#include <QMutex>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>
#include <QXmlStreamWriter>

#include <map>
#include <memory>

namespace {

// ----- files -----

enum class WriteResult {
    Failed,
    Unchanged,
    Written
};

// Leaves a file with the same content alone, so that its time stamp and the
// caches built from it stay valid.
WriteResult writeIfChanged(const QString &path, const QByteArray &content)
{
    QFile existing(path);
    // A missing or unreadable file fails to open and is treated as different content.
    if (existing.open(QIODevice::ReadOnly) && existing.readAll() == content)
        return WriteResult::Unchanged;
    existing.close();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return WriteResult::Failed;
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failed
    // write leaves the old content and a reader does not meet half a file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        return WriteResult::Failed;
    return WriteResult::Written;
}

// Absent is kept apart from Removed because it needs no cache refresh, and from Failed because
// removing what is not there counts as success.
enum class RemoveResult {
    Failed,
    Absent,
    Removed
};

RemoveResult removeFile(const QString &path)
{
    // exists() follows symbolic links and is false for a dangling one; the second test makes sure
    // that such a link is removed as well.
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return RemoveResult::Absent;
    return QFile::remove(path) ? RemoveResult::Removed : RemoveResult::Failed;
}

QString dataHome()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

QString applicationsFolder()
{
    return dataHome() + QStringLiteral("/applications");
}

QString mimeFolder()
{
    return dataHome() + QStringLiteral("/mime");
}

QString mimePackagePath(const QString &id)
{
    return mimeFolder() + QStringLiteral("/packages/") + id + QStringLiteral(".xml");
}

QString desktopEntryPath(const QString &id)
{
    return applicationsFolder() + u'/' + id + QStringLiteral(".desktop");
}

// The caches are a convenience of the desktop; without the tools the files
// still take effect at the next cache rebuild.
void runIfInstalled(const QString &program, const QString &folder)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty() || !QFileInfo(folder).isDir())
        return;
    QProcess process;
    process.setProgram(path);
    process.setArguments({folder});
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start();
    // The caller is blocked for up to 30 seconds. A tool that hangs is killed and then waited for,
    // so that the process has ended before the QProcess object is destroyed. The exit code is not
    // looked at, so a failing tool does not make a registration fail.
    if (process.waitForStarted() && !process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished();
    }
}

// Collects the outcomes of several file operations. The two change flags only decide which cache
// tool runs, while a single failure makes the final result false, however many later operations
// succeed. Call finish() once, after the last note, or later changes miss their refresh.
struct Changes
{
    bool mime = false;
    bool desktop = false;
    bool failed = false;

    void noteMime(WriteResult result) { note(result, mime); }
    void noteDesktop(WriteResult result) { note(result, desktop); }
    void noteMime(RemoveResult result) { note(result, mime); }
    void noteDesktop(RemoveResult result) { note(result, desktop); }
    // Only failure counts here, because no cache tool is run for files of this kind.
    void noteOther(WriteResult result) { failed = failed || result == WriteResult::Failed; }

    // Refreshes what changed; true when every file was written.
    bool finish() const
    {
        if (mime)
            runIfInstalled(QStringLiteral("update-mime-database"), mimeFolder());
        if (desktop)
            runIfInstalled(QStringLiteral("update-desktop-database"), applicationsFolder());
        return !failed;
    }

private:
    void note(WriteResult result, bool &changed)
    {
        changed = changed || result == WriteResult::Written;
        failed = failed || result == WriteResult::Failed;
    }
    void note(RemoveResult result, bool &changed)
    {
        changed = changed || result == RemoveResult::Removed;
        failed = failed || result == RemoveResult::Failed;
    }
};

// ----- desktop entries -----

// String value escapes of the desktop entry format; a leading blank would be
// taken for the white space around "=".
QString escapeValue(const QString &value)
{
    QString result;
    result.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == u'\\')
            result += QLatin1String("\\\\");
        else if (c == u'\n')
            result += QLatin1String("\\n");
        else if (c == u'\t')
            result += QLatin1String("\\t");
        else if (c == u'\r')
            result += QLatin1String("\\r");
        else if (c == u' ' && i == 0)
            result += QLatin1String("\\s");
        else
            result += c;
    }
    return result;
}

// One argument of an Exec key, always quoted; "%" would start a field code.
QString quoteArgument(const QString &argument)
{
    QString result = QStringLiteral("\"");
    for (const QChar c : argument) {
        // Quoting works on the Exec level; add() escapes the finished value once more. The
        // argument $5 becomes "\$5" here and "\\$5" in the file, and a reader undoes the two
        // levels in reverse order. An argument 50% becomes "50%%".
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\')
            result += u'\\';
        if (c == u'%')
            result += u'%';
        result += c;
    }
    return result + u'"';
}

// Program and arguments quoted, then the field code of the file to open.
QString execLine(const QString &program, const QStringList &arguments, const QString &fieldCode)
{
    QStringList parts{quoteArgument(program)};
    for (const QString &argument : arguments)
        parts += quoteArgument(argument);
    // The field code stays outside the quotes, since the desktop entry format does not expand it
    // inside a quoted argument. A result looks like "/opt/my app/view" "-x" %f.
    if (!fieldCode.isEmpty())
        parts += fieldCode;
    return parts.join(u' ');
}

// Builds the text of a desktop entry in the order of the calls. The group header is written by the
// constructor, so the keys added later belong to it. Values are passed unescaped, because add()
// and addList() do the escaping; keys are written as they are.
class DesktopEntry
{
public:
    DesktopEntry() { m_text = QStringLiteral("[Desktop Entry]\nType=Application\n"); }

    void add(const char *key, const QString &value)
    {
        m_text += QLatin1String(key) + u'=' + escapeValue(value) + u'\n';
    }

    void addIfNotEmpty(const char *key, const QString &value)
    {
        if (!value.isEmpty())
            add(key, value);
    }

    // Entries are names without ";" here, so no list escapes are needed.
    void addList(const char *key, const QStringList &values)
    {
        // The list "a", "b" is written as a;b; with the closing separator that the format uses. An
        // empty list leaves the key out altogether.
        if (!values.isEmpty())
            m_text += QLatin1String(key) + u'=' + escapeValue(values.join(u';')) + QStringLiteral(";\n");
    }

    QByteArray toUtf8() const { return m_text.toUtf8(); }

private:
    QString m_text;
};

// The value of key in a desktop entry file written by this layer.
QStringList readListValue(const QString &path, const QString &key)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringList();
    // Including the "=" keeps a longer key with the same beginning from matching. The escapes of
    // the value are not undone, which suits valid extensions, as they contain no character that
    // gets escaped.
    const QString prefix = key + u'=';
    for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).split(u';', Qt::SkipEmptyParts);
    }
    return QStringList();
}

// ----- names -----

// Extensions become glob patterns and MIME type names: only plain ones pass.
bool isValidExtension(const QString &extension)
{
    // "txt" and "tar.gz" pass; "", ".txt", "a..b" and "a;b" do not. Extensions are therefore given
    // without a leading dot, and they cannot break the ";" separated list they are stored in.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_+-]+(\\.[A-Za-z0-9_+-]+)*$"));
    return pattern.match(extension).hasMatch();
}

// Characters allowed in desktop file ids and MIME subtypes; others become "-".
QString plainName(const QString &text)
{
    QString result = text;
    for (QChar &c : result) {
        // The limit of 128 excludes letters outside ASCII, which isLetterOrNumber() alone would
        // accept. "My App" becomes "My-App".
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != u'.' && c != u'_' && c != u'-')
            c = u'-';
    }
    return result;
}

QString executableName()
{
    return QFileInfo(QCoreApplication::applicationFilePath()).fileName();
}

QString applicationEntryId()
{
    const QString name = executableName();
    // A program file "viewer" gives "viewer-open-with". The suffix keeps this entry apart from
    // those of registerFileType(), such as "viewer.abc", and from the folder entries.
    return name.isEmpty() ? QString() : plainName(name) + QStringLiteral("-open-with");
}

struct FileType
{
    QString extension;
    QString mimeType;
    bool own = false; // defined by our own package
};

// The installed definition of the extension, or a type of our own.
FileType fileTypeFor(const QString &extension, const QString &owner)
{
    // Extension "abc" with owner "Viewer" gives "application/x-viewer-abc". This name is the
    // fallback and also serves below to recognise a type installed by an earlier call.
    FileType type{extension,
                  QStringLiteral("application/x-") + plainName(owner).toLower() + u'-'
                      + plainName(extension).toLower()};
    const QMimeType known =
        QMimeDatabase().mimeTypeForFile(QStringLiteral("file.") + extension, QMimeDatabase::MatchExtension);
    // MatchExtension looks at the name alone, so no such file has to exist. Once our package is
    // installed, the database returns our own type; the last condition still counts it as own.
    // Without it, the next registration would find the extension already defined and delete the
    // package that defines it.
    if (known.isValid() && !known.isDefault() && known.name() != type.mimeType)
        type.mimeType = known.name();
    else
        type.own = true;
    return type;
}

QByteArray mimePackage(const QList<FileType> &types, const QString &description)
{
    QByteArray xml;
    QXmlStreamWriter writer(&xml);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    // Called before the root element is started, the namespace declaration is attached to that
    // element.
    writer.writeDefaultNamespace(QStringLiteral("http://www.freedesktop.org/standards/shared-mime-info"));
    writer.writeStartElement(QStringLiteral("mime-info"));
    for (const FileType &type : types) {
        writer.writeStartElement(QStringLiteral("mime-type"));
        writer.writeAttribute(QStringLiteral("type"), type.mimeType);
        writer.writeTextElement(QStringLiteral("comment"),
                                description.isEmpty() ? type.extension.toUpper() + QStringLiteral(" file")
                                                      : description);
        // An empty element closes itself: the attribute written next still goes to glob, while the
        // writeEndElement() after it closes mime-type.
        writer.writeEmptyElement(QStringLiteral("glob"));
        writer.writeAttribute(QStringLiteral("pattern"), QStringLiteral("*.") + type.extension);
        writer.writeEndElement();
    }
    writer.writeEndElement();
    writer.writeEndDocument();
    return xml;
}

// Our own types go into a package named id; without any, the package goes.
void writeMimePackage(const QString &id, const QList<FileType> &types, const QString &description, Changes &changes)
{
    QList<FileType> own;
    for (const FileType &type : types) {
        if (type.own)
            own += type;
    }
    // Removing the package also covers an extension that has meanwhile been defined by another
    // package, so that no outdated definition of ours stays behind.
    if (own.isEmpty())
        changes.noteMime(removeFile(mimePackagePath(id)));
    else
        changes.noteMime(writeIfChanged(mimePackagePath(id), mimePackage(own, description)));
}

// Sets mimeType=desktopId in the "Default Applications" group of the user's
// mimeapps.list and keeps every other line as it was.
WriteResult setDefaultApplication(const QString &mimeType, const QString &desktopId)
{
    const QString path =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/mimeapps.list");
    QString text;
    QFile file(path);
    if (file.open(QIODevice::ReadOnly))
        text = QString::fromUtf8(file.readAll());
    file.close();
    QStringList lines = text.split(u'\n');
    // Splitting "a\n" gives "a" and an empty string. The empty one is dropped because the final
    // line break is added again on writing; otherwise the file would grow by a blank line with
    // each call. An empty or missing file ends up with no lines.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    const QString group = QStringLiteral("[Default Applications]");
    const QString entry = mimeType + u'=' + desktopId;
    qsizetype header = -1;
    for (qsizetype i = 0; i < lines.size() && header < 0; ++i) {
        if (lines.at(i).trimmed() == group)
            header = i;
    }
    if (header < 0) {
        if (!lines.isEmpty() && !lines.last().trimmed().isEmpty())
            lines += QString();
        lines += group;
        lines += entry;
    } else {
        // The new line goes behind the last non-blank line of the group, so blank lines before the
        // next group stay where they are. With the header at 3, entries at 4 and 5, a blank line
        // at 6 and the next group at 7, it is inserted at 6.
        qsizetype insertAt = header + 1;
        bool replaced = false;
        for (qsizetype i = header + 1; i < lines.size() && !lines.at(i).startsWith(u'['); ++i) {
            const QString line = lines.at(i).trimmed();
            // section() returns the whole line when there is no "=", so a line holding just the
            // type name would match without the second test.
            if (line.section(u'=', 0, 0).trimmed() == mimeType && line.contains(u'=')) {
                lines[i] = entry;
                replaced = true;
                break;
            }
            if (!line.isEmpty())
                insertAt = i + 1;
        }
        if (!replaced)
            lines.insert(insertAt, entry);
    }
    return writeIfChanged(path, (lines.join(u'\n') + u'\n').toUtf8());
}

// ----- tools -----

// "sub\viewer.exe" -> "Advanced/Redirects/sub/[OpenFile]viewer"
QString redirectKey(const QString &tool)
{
    QString name = tool;
    name.remove(QStringLiteral(".exe"));
    name.replace(u'\\', u'/');
    const qsizetype slash = name.lastIndexOf(u'/');
    // Without a slash lastIndexOf() gives -1 and the marker lands at the front: "viewer.exe"
    // becomes "Advanced/Redirects/[OpenFile]viewer".
    name.insert(slash + 1, QStringLiteral("[OpenFile]"));
    return QStringLiteral("Advanced/Redirects/") + name;
}

// Override settings live for the whole run once a tool has been asked for.
ZelSetting<QUrl> &redirectSetting(const QString &key, const QString &toolPath)
{
    static QMutex mutex;
    static std::map<QString, std::unique_ptr<ZelSetting<QUrl>>> settings;
    // The lock protects the map, not the use of the setting afterwards. The returned reference
    // stays valid because entries are never removed and the setting itself sits behind a pointer.
    // toolPath matters only on the first call for a key, where it becomes the default value.
    QMutexLocker lock(&mutex);
    std::unique_ptr<ZelSetting<QUrl>> &setting = settings[key];
    if (!setting) {
        setting =
            std::make_unique<ZelSetting<QUrl>>(key, QUrl::fromLocalFile(toolPath), AbstractZelSetting::UserAppScope);
    }
    return *setting;
}

} // namespace

// Adds the types to those already registered: the extensions stored in the existing entry are read
// back, merged with the new ones, and package and entry are rebuilt from the union. An invalid
// type makes the result false but does not keep the valid ones from being registered. Empty
// strings are skipped without affecting the result.
bool registerApplication(const QStringList &types)
{
    const QString id = applicationEntryId();
    if (id.isEmpty())
        return false;
    const QString entryPath = desktopEntryPath(id);

    bool allValid = true;
    QStringList extensions = readListValue(entryPath, QStringLiteral("X-SupportedTypes"));
    // The stored list comes from a file that can be edited by hand, so it has to pass the same
    // test as new types.
    extensions.removeIf([](const QString &extension) { return !isValidExtension(extension); });
    for (const QString &type : types) {
        if (type.isEmpty())
            continue;
        if (!isValidExtension(type))
            allValid = false;
        else if (!extensions.contains(type))
            extensions += type;
    }

    QList<FileType> fileTypes;
    QStringList mimeTypes;
    for (const QString &extension : std::as_const(extensions)) {
        const FileType type = fileTypeFor(extension, executableName());
        fileTypes += type;
        // Several extensions can share a type, as jpg and jpeg do, and the entry should name it
        // once.
        if (!mimeTypes.contains(type.mimeType))
            mimeTypes += type.mimeType;
    }

    QString name = QGuiApplication::applicationDisplayName();
    if (name.isEmpty())
        name = executableName();
    DesktopEntry entry;
    entry.add("Name", name);
    entry.add("Exec", execLine(QCoreApplication::applicationFilePath(), {}, QStringLiteral("%f")));
    // Hides the entry from the application menus, while the desktop can still offer it for opening
    // files.
    entry.add("NoDisplay", QStringLiteral("true"));
    entry.add("Terminal", QStringLiteral("false"));
    entry.addList("MimeType", mimeTypes);
    entry.addList("X-SupportedTypes", extensions);

    Changes changes;
    writeMimePackage(id, fileTypes, QString(), changes);
    changes.noteDesktop(writeIfChanged(entryPath, entry.toUtf8()));
    // finish() has to stand first: with allValid in front, an invalid type would skip the cache
    // refresh for the files just written.
    return changes.finish() && allValid;
}

bool registerApplication(const QString &type)
{
    return registerApplication(QStringList{type});
}

// Files that are already gone count as success. The list of registered extensions disappears with
// the entry, so a later registration starts from an empty list.
bool unregisterApplication()
{
    const QString id = applicationEntryId();
    if (id.isEmpty())
        return false;
    Changes changes;
    changes.noteMime(removeFile(mimePackagePath(id)));
    changes.noteDesktop(removeFile(desktopEntryPath(id)));
    return changes.finish();
}

bool registerFileType(const QString &program, const QString &extension, const QString &description,
                      const QString &extraPath, const QString &iconPath, const QStringList &arguments)
{
    const QString programName = QFileInfo(program).fileName();
    if (programName.isEmpty() || !isValidExtension(extension))
        return false;
    // The program "/opt/x/viewer.exe" with extension "abc" gives the id "viewer.abc", and the part
    // before the first dot then serves as owner, which leads to "application/x-viewer-abc". Each
    // pair of program and extension thus has its own entry and package.
    const QString id = plainName(programName.section(u'.', 0, 0) + u'.' + extension);
    const FileType type = fileTypeFor(extension, id.section(u'.', 0, 0));

    DesktopEntry entry;
    entry.add("Name", QFileInfo(program).baseName());
    entry.addIfNotEmpty("Comment", description);
    entry.addIfNotEmpty("Icon", iconPath.isEmpty() ? QString() : QFileInfo(iconPath).absoluteFilePath());
    // Icon and extra path are passed even when empty, as "", so the program finds them and the
    // file at fixed positions after its own arguments.
    entry.add("Exec", execLine(program, arguments + QStringList{iconPath, extraPath}, QStringLiteral("%f")));
    entry.add("NoDisplay", QStringLiteral("true"));
    entry.add("Terminal", QStringLiteral("false"));
    entry.addList("MimeType", {type.mimeType});

    Changes changes;
    writeMimePackage(id, {type}, description, changes);
    changes.noteDesktop(writeIfChanged(desktopEntryPath(id), entry.toUtf8()));
    // mimeapps.list refers to an entry by its file name, hence the suffix. A failure here makes
    // the result false, although the entry itself stays registered.
    changes.noteOther(setDefaultApplication(type.mimeType, id + QStringLiteral(".desktop")));
    return changes.finish();
}

namespace {

// Adding and removing both get their id here, so a menu entry is found again by the same name from
// the same program file. "Open here" in "viewer" gives "viewer-folder-Open-here". The result is
// empty when either name is missing, and both callers then return false.
QString folderEntryId(const QString &name)
{
    const QString application = executableName();
    if (application.isEmpty() || name.isEmpty())
        return QString();
    return plainName(application) + QStringLiteral("-folder-") + plainName(name);
}

} // namespace

bool addFolderContextMenuEntry(const QString &name, const QString &program, const QStringList &arguments,
                               const QString &iconPath)
{
    const QString id = folderEntryId(name);
    if (id.isEmpty() || program.isEmpty())
        return false;
    DesktopEntry entry;
    entry.add("Name", name);
    entry.addIfNotEmpty("Icon", iconPath.isEmpty() ? QString() : QFileInfo(iconPath).absoluteFilePath());
    entry.add("Exec", execLine(program, arguments, QStringLiteral("%f")));
    entry.add("NoDisplay", QStringLiteral("true"));
    entry.add("Terminal", QStringLiteral("false"));
    // inode/directory is the standard MIME type of folders, so no package of our own is needed and
    // only the desktop database is refreshed.
    entry.addList("MimeType", {QStringLiteral("inode/directory")});
    Changes changes;
    changes.noteDesktop(writeIfChanged(desktopEntryPath(id), entry.toUtf8()));
    return changes.finish();
}

bool removeFolderContextMenuEntry(const QString &name)
{
    const QString id = folderEntryId(name);
    if (id.isEmpty())
        return false;
    Changes changes;
    changes.noteDesktop(removeFile(desktopEntryPath(id)));
    return changes.finish();
}

bool addToUserPath(const QString &, const QString &)
{
    return false;
}

bool removeFromUserPath(const QString &, const QString &)
{
    return false;
}

bool startTool(const QString &tool, const QStringList &arguments)
{
    QString relative = tool;
    relative.replace(u'\\', u'/');
    // "sub\viewer" and "/sub/viewer" both become "/sub/viewer", always taken relative to the tools
    // folder and never as an absolute path.
    if (!relative.startsWith(u'/'))
        relative.prepend(u'/');
    const QString tools = Basics::installationFolder() + QStringLiteral("/tools");
    QString toolPath = tools + relative;
    // A tool name must not lead out of the tools folder.
    if (tool.isEmpty() || QDir::cleanPath(toolPath) != toolPath || relative.endsWith(u'/'))
        return false;
    const QString workingDirectory = Basics::installationFolder() + QStringLiteral("/bin");

    // The default of the setting is the tool's own path, so without an override the path below
    // equals toolPath and no warning is logged. An override may lie outside the tools folder, but
    // it is used only if it names an existing file; otherwise the bundled tool is started.
    const QUrl redirect = redirectSetting(redirectKey(tool), toolPath).value();
    if (redirect.isValid()) {
        const QFileInfo override(redirect.toLocalFile());
        if (override.isFile()) {
            const QString path = QDir::toNativeSeparators(override.filePath());
            if (path != toolPath)
                LogStream(Log::Warning) << "Using overridden exe:" << path;
            toolPath = path;
        }
    }

    LogStream(Log::Trace) << "Calling" << toolPath << "with arguments:";
    for (const QString &argument : arguments)
        LogStream(Log::Trace) << "    " << argument;
    // Does not wait for the tool: the result only tells whether it could be started. The arguments
    // go to it as a list without a shell, so they need no quoting.
    return QProcess::startDetached(toolPath, arguments, workingDirectory);
}

bool createShortcut(const QString &target, const QString &linkPath, const QString &workingDirectory,
                    const QString &description)
{
    if (target.isEmpty() || linkPath.isEmpty())
        return false;
    DesktopEntry entry;
    // completeBaseName() cuts only the last suffix: "viewer.2.exe" is shown as "viewer.2".
    entry.add("Name", QFileInfo(target).completeBaseName());
    entry.addIfNotEmpty("Comment", description);
    entry.add("Exec", execLine(target, {}, QString()));
    entry.addIfNotEmpty("Path", workingDirectory);
    entry.add("Terminal", QStringLiteral("false"));
    // linkPath is used as given, without adding a suffix, and missing folders on the way are
    // created. A link that already has this content counts as success, and no cache is refreshed.
    return writeIfChanged(linkPath, entry.toUtf8()) != WriteResult::Failed;
}

// The desktop starts the entries in this folder at login. The folder may not exist yet;
// createShortcut() creates it when a link is written there.
QString startupFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}
