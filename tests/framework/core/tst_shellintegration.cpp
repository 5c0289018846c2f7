/*
 * Checks the desktop integration by letting it write .desktop entries, MIME packages and the list
 * of default applications into the user's data and config folders, and then comparing their
 * contents, often byte for byte. initTestCase() makes sure that the data folder lies in the test
 * sandbox and works out the paths the other tests read. To see whether a repeated call leaves a
 * file alone, a test dates the file back and looks at its time stamp afterwards. The last tests
 * check how startTool() handles the override setting of a tool and which tool paths it refuses.
 */
#include "support/TestMain.h"

#include "framework/core/ShellIntegration.h"
#include "framework/core/ZelSetting.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

namespace {

// A file that cannot be opened gives a marker text, so a failed comparison shows the difference
// between a missing file and an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Fixed in UTC and in whole seconds, so the comparison in isAged() depends neither on the time
// zone nor on fractions of a second that a file system may drop.
const QDateTime oldTime = QDateTime(QDate(2001, 1, 1), QTime(12, 0), Qt::UTC);

// Dates the file back, so that a later write shows in its time stamp.
bool age(const QString &path)
{
    QFile file(path);
    // The file must be open for its time to be set. ReadWrite keeps the content, whereas WriteOnly
    // would empty it.
    return file.open(QIODevice::ReadWrite) && file.setFileTime(oldTime, QFileDevice::FileModificationTime);
}

bool isAged(const QString &path)
{
    return QFileInfo(path).lastModified().toUTC() == oldTime;
}

// The freedesktop validator, when installed, judges the entries independently.
QString validationErrors(const QString &path)
{
    // An empty result means either that the entry was accepted or that no validator is installed,
    // so the tests also run on machines without it.
    const QString validator = QStandardPaths::findExecutable("desktop-file-validate");
    if (validator.isEmpty())
        return QString();
    QProcess process;
    process.start(validator, {path});
    // Waits at most ten seconds. A validator that fails to start also ends up here.
    if (!process.waitForFinished(10000))
        return "validator did not finish";
    const QString output = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
    // The exit code decides: remarks printed along with exit code 0 are not reported as errors.
    return process.exitCode() == 0 ? QString() : output;
}

// Tests insert this path into regular expressions without escaping, so it must stay free of
// characters with a special meaning there.
const QString toolsFolder = "/opt/Vornak Orva-Box/tools";

} // namespace

// Qt Test runs the slots in the order of their declaration, and several build on files or settings
// left by an earlier one: the registered types pile up until unregisterRemovesTypes(), and
// toolOverrideUsesExistingFile() needs the setting from toolOverrideSetting(). Moving a slot or
// running it alone can therefore make it fail.
class TestShellIntegration : public QObject
{
    Q_OBJECT

    QString m_dataHome;
    QString m_exe;
    QString m_exeName;
    // The entry and the package that registerApplication() writes for the running test program.
    QString m_entry;
    QString m_package;
    QTemporaryDir m_dir;

    // The MIME type expected for an extension that the system does not know: for a program named
    // prog, flist gives application/x-prog-flist.
    QString ownType(const QString &extension) const { return "application/x-" + m_exeName + '-' + extension; }

    // Finds the override setting of a tool by its key. The tests check the pointer for null before
    // they use it.
    AbstractZelSetting *redirect(const QString &key) const
    {
        return settingRegistry(AbstractZelSetting::UserAppScope).value(key);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("KalvorTest");
        QCoreApplication::setApplicationName("ShellIntegration");
        // This text is expected in the Name line of the entry.
        QGuiApplication::setApplicationDisplayName("Shell Test");
        m_dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        // The following tests create, overwrite and delete files below this folder, so the run
        // stops here if it is not the sandbox.
        QVERIFY(m_dataHome.startsWith(KalvorTest::sandboxRoot()));
        m_exe = QCoreApplication::applicationFilePath();
        m_exeName = QFileInfo(m_exe).fileName();
        // The expected paths, types and entries contain the program name unchanged, which only
        // works for a name that needs no escaping.
        QVERIFY(QRegularExpression("^[a-z0-9_]+$").match(m_exeName).hasMatch());
        m_entry = m_dataHome + "/applications/" + m_exeName + "-open-with.desktop";
        m_package = m_dataHome + "/mime/packages/" + m_exeName + "-open-with.xml";
    }

    void registerApplicationWritesEntryAndPackage()
    {
        // One extension the system knows and one it does not: png is entered as image/png, flist
        // gets a type of its own. X-SupportedTypes keeps the plain extensions in the order they
        // were given.
        QVERIFY(registerApplication(QStringList{"png", "flist"}));
        QCOMPARE(contentOf(m_entry),
                 ("[Desktop Entry]\n"
                  "Type=Application\n"
                  "Name=Shell Test\n"
                  "Exec=\""
                  + m_exe
                  + "\" %f\n"
                    "NoDisplay=true\n"
                    "Terminal=false\n"
                    "MimeType=image/png;"
                  + ownType("flist")
                  + ";\n"
                    "X-SupportedTypes=png;flist;\n")
                     .toUtf8());
        const QString errors = validationErrors(m_entry);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        // Only the type that no installed definition knows gets one of ours.
        const QByteArray package = contentOf(m_package);
        QVERIFY(package.contains("<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">"));
        QVERIFY(package.contains(("<mime-type type=\"" + ownType("flist") + "\">").toUtf8()));
        QVERIFY(package.contains("<glob pattern=\"*.flist\"/>"));
        QVERIFY(!package.contains("png"));

        // The database tools are optional. Where they exist, their caches must already hold the
        // new type when registerApplication() returns.
        if (!QStandardPaths::findExecutable("update-mime-database").isEmpty())
            QVERIFY(contentOf(m_dataHome + "/mime/globs2").contains("*.flist"));
        if (!QStandardPaths::findExecutable("update-desktop-database").isEmpty()) {
            const QByteArray cache = contentOf(m_dataHome + "/applications/mimeinfo.cache");
            QVERIFY(cache.contains((ownType("flist") + '=' + m_exeName + "-open-with.desktop;").toUtf8()));
        }
    }

    void typesAccumulateAndSameContentIsNotRewritten()
    {
        QVERIFY(age(m_entry));
        QVERIFY(age(m_package));
        // Known types in another order, or no type at all, change nothing: the stored order png,
        // flist stays, and neither file is written again.
        QVERIFY(registerApplication(QStringList{"flist", "png"}));
        QVERIFY(registerApplication(QString()));
        QVERIFY(isAged(m_entry));
        QVERIFY(isAged(m_package));

        QVERIFY(registerApplication(QStringLiteral("tif")));
        QVERIFY(!isAged(m_entry));
        // tif already has the system type image/tiff, so only the entry grows and the package
        // needs no new definition.
        QVERIFY(isAged(m_package));
        QVERIFY(contentOf(m_entry).contains("\nMimeType=image/png;" + ownType("flist").toUtf8() + ";image/tiff;\n"));
        QVERIFY(contentOf(m_entry).contains("\nX-SupportedTypes=png;flist;tif;\n"));
    }

    void invalidTypesAreRefused()
    {
        // The call reports failure because of the first two names, but the valid one is still
        // added to the types from the tests before.
        QVERIFY(!registerApplication(QStringList{"a b", "x*", "ok"}));
        QVERIFY(contentOf(m_entry).contains("\nX-SupportedTypes=png;flist;tif;ok;\n"));
    }

    void unregisterRemovesTypes()
    {
        QVERIFY(unregisterApplication());
        QVERIFY(!QFileInfo::exists(m_entry));
        QVERIFY(!QFileInfo::exists(m_package));
        // Nothing is left to remove, and that counts as success.
        QVERIFY(unregisterApplication());

        // Without any type an entry is still written, but it has no type lines and there is no
        // package. The call at the end removes it again for the tests that follow.
        QVERIFY(registerApplication(QString()));
        const QByteArray entry = contentOf(m_entry);
        QVERIFY(entry.contains("\nName=Shell Test\n"));
        QVERIFY(!entry.contains("MimeType"));
        QVERIFY(!entry.contains("X-SupportedTypes"));
        QVERIFY(!QFileInfo::exists(m_package));
        QVERIFY(unregisterApplication());
    }

    void registerFileTypeMakesDefaultHandler()
    {
        const QString mimeApps =
            QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
        // Associations of another program, with a further group after the default applications.
        // The new line must go to the end of its own group, before the blank line, and the rest
        // must stay as it is.
        const QByteArray before = "[Added Associations]\ntext/plain=other.desktop;\n\n"
                                  "[Default Applications]\ntext/plain=other.desktop\n\n[X]\na=b\n";
        QFile file(mimeApps);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(before) == before.size());
        // Closing writes the buffered text to disk, where registerFileType() has to find it.
        file.close();

        // The program's name is taken up to its first dot, so runner.main.exe gives runner, and
        // the entry's file name adds the extension: runner.abc.desktop.
        QVERIFY(registerFileType("/opt/My Apps/runner.main.exe", "abc", "ABC file", "", "", {}));
        const QString entry = m_dataHome + "/applications/runner.abc.desktop";
        // The two empty arguments stay in the Exec line as empty quotes. They keep their places,
        // so the program finds the opened file at the same position whether or not they are set.
        QCOMPARE(contentOf(entry),
                 QByteArray("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=runner\n"
                            "Comment=ABC file\n"
                            "Exec=\"/opt/My Apps/runner.main.exe\" \"\" \"\" %f\n"
                            "NoDisplay=true\n"
                            "Terminal=false\n"
                            "MimeType=application/x-runner-abc;\n"));
        const QString errors = validationErrors(entry);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));
        const QByteArray package = contentOf(m_dataHome + "/mime/packages/runner.abc.xml");
        QVERIFY(package.contains("<mime-type type=\"application/x-runner-abc\">"));
        QVERIFY(package.contains("<comment>ABC file</comment>"));
        QVERIFY(package.contains("<glob pattern=\"*.abc\"/>"));
        QCOMPARE(contentOf(mimeApps),
                 QByteArray("[Added Associations]\ntext/plain=other.desktop;\n\n"
                            "[Default Applications]\ntext/plain=other.desktop\n"
                            "application/x-runner-abc=runner.abc.desktop\n\n[X]\na=b\n"));

        // The default handler is already listed, so the second call must leave the list alone
        // although the entry itself changes.
        QVERIFY(age(mimeApps));
        QVERIFY(
            registerFileType("/opt/My Apps/runner.main.exe", "abc", "ABC file", "/x y", "/i/icon.png", {"-v", "a b"}));
        QVERIFY(isAged(mimeApps));
        const QByteArray changed = contentOf(entry);
        QVERIFY(changed.contains("\nIcon=/i/icon.png\n"));
        // Shows the order in the Exec line: the extra arguments first, then the icon, then the
        // fourth parameter, and the opened file last.
        QVERIFY(
            changed.contains("\nExec=\"/opt/My Apps/runner.main.exe\" \"-v\" \"a b\" \"/i/icon.png\" \"/x y\" %f\n"));
    }

    void registerFileTypeOfKnownExtension()
    {
        // png has a system type, so the entry refers to image/png and no package is written.
        QVERIFY(registerFileType("/usr/bin/viewer", "png", "Pictures", "", "", {}));
        QVERIFY(contentOf(m_dataHome + "/applications/viewer.png.desktop").contains("\nMimeType=image/png;\n"));
        QVERIFY(!QFileInfo::exists(m_dataHome + "/mime/packages/viewer.png.xml"));
        // An empty program path is refused, and so is an extension with a slash, which would lead
        // to another folder when used in a file name.
        QVERIFY(!registerFileType("", "abc", "", "", "", {}));
        QVERIFY(!registerFileType("/usr/bin/viewer", "a/b", "", "", "", {}));
    }

    void folderEntry()
    {
        // The space of the title becomes a hyphen in the file name, while the Name line keeps the
        // title as given.
        const QString entry = m_dataHome + "/applications/" + m_exeName + "-folder-Open-here.desktop";
        QVERIFY(addFolderContextMenuEntry("Open here", "/usr/bin/prog", {"--folder"}, ""));
        QCOMPARE(contentOf(entry),
                 QByteArray("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=Open here\n"
                            "Exec=\"/usr/bin/prog\" \"--folder\" %f\n"
                            "NoDisplay=true\n"
                            "Terminal=false\n"
                            "MimeType=inode/directory;\n"));
        QVERIFY(removeFolderContextMenuEntry("Open here"));
        QVERIFY(!QFileInfo::exists(entry));
        // Removing an entry that is already gone succeeds, as with unregisterApplication().
        QVERIFY(removeFolderContextMenuEntry("Open here"));
    }

    void userPathIsNotSupported()
    {
        // Both functions report failure here instead of pretending to have changed the path.
        QVERIFY(!addToUserPath("Path", "/tools"));
        QVERIFY(!removeFromUserPath("Path", "/tools"));
    }

    void shortcutQuotesTarget()
    {
        QCOMPARE(startupFolder(),
                 QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/autostart");
        const QString link = startupFolder() + "/starter.desktop";
        // Contains each character that the Exec quoting has to treat: dollar, double quote,
        // backslash, percent and backtick.
        const QString target = "/opt/My Apps/a$b\"c\\d%e`f`";
        QVERIFY(createShortcut(target, link, "/w d", "Starts it"));
        // Exec quoting first (\$ \" \\ %% \`), then the value escape doubles each backslash.
        QCOMPARE(contentOf(link),
                 QByteArray("[Desktop Entry]\n"
                            "Type=Application\n"
                            "Name=a$b\"c\\\\d%e`f`\n"
                            "Comment=Starts it\n"
                            "Exec=\"/opt/My Apps/a\\\\$b\\\\\"c\\\\\\\\d%%e\\\\`f\\\\`\"\n"
                            "Path=/w d\n"
                            "Terminal=false\n"));
        const QString errors = validationErrors(link);
        QVERIFY2(errors.isEmpty(), qPrintable(errors));

        QVERIFY(age(link));
        QVERIFY(createShortcut(target, link, "/w d", "Starts it"));
        QVERIFY(isAged(link));
        // An empty folder and description remove their lines from the existing entry instead of
        // leaving them without a value.
        QVERIFY(createShortcut(target, link, QString(), QString()));
        QVERIFY(!contentOf(link).contains("Path="));
        QVERIFY(!contentOf(link).contains("Comment="));
    }

    void shortcutFailures()
    {
        QVERIFY(!createShortcut(QString(), startupFolder() + "/x.desktop", "", ""));
        QVERIFY(!createShortcut("/bin/true", QString(), "", ""));
        QVERIFY(!QFileInfo::exists(startupFolder() + "/x.desktop"));
        // No folder can be created below /proc, not even by root, so writing the entry fails under
        // every account.
        QVERIFY(!createShortcut("/bin/true", "/proc/no/such.desktop", "", ""));
    }

    void toolOverrideSetting()
    {
        const QString key = "Advanced/Redirects/sub/[OpenFile]viewer";
        // ignoreMessage() also works as a check: the test fails if the announced message does not
        // come. It must be set up before the call that logs.
        QTest::ignoreMessage(QtInfoMsg,
                             QRegularExpression("Calling " + toolsFolder + "/sub/viewer.exe with arguments:"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("^TRACE +     a b $"));
        // The installation is missing, so nothing can start.
        QVERIFY(!startTool("sub/viewer.exe", {"a b"}));
        // startTool() creates the setting even though the start fails. Its key keeps the tool's
        // folder and drops the extension, so sub/viewer.exe ends in sub/[OpenFile]viewer, and its
        // default is the installed path as a file URL.
        AbstractZelSetting *setting = redirect(key);
        QVERIFY(setting);
        QCOMPARE(defaultRegistry(AbstractZelSetting::UserAppScope).value(key),
                 QVariant(QUrl::fromLocalFile(toolsFolder + "/sub/viewer.exe")));

        // The same key from the other separator: still one setting.
        QVERIFY(!startTool("sub\\viewer.exe", {}));
        QCOMPARE(settingRegistry(AbstractZelSetting::UserAppScope).count(key), 1);

        // A tool directly in the tools folder has no folder part in its key, so it gets a setting
        // separate from sub/viewer.exe.
        QVERIFY(!startTool("viewer.exe", {}));
        QVERIFY(redirect("Advanced/Redirects/[OpenFile]viewer"));
    }

    void toolOverrideUsesExistingFile()
    {
        const QString key = "Advanced/Redirects/sub/[OpenFile]viewer";
        AbstractZelSetting *setting = redirect(key);
        QVERIFY(setting);

        // A folder is no program: the tool path stays.
        setting->setFromVariant(QUrl::fromLocalFile(m_dir.path()));
        // Stays in force until the end of this function. The warning that is wanted further down
        // still passes, because Qt Test looks at ignoreMessage() first.
        QTest::failOnWarning(QRegularExpression("Using overridden exe"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Calling " + toolsFolder + "/sub/viewer.exe "));
        QVERIFY(!startTool("sub/viewer.exe", {}));

        const QString program = m_dir.filePath("my viewer");
        QFile file(program);
        // Creates an empty file that is not executable. Its existence is enough for the override
        // to be taken, but starting it fails, so startTool() still returns false.
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        setting->setFromVariant(QUrl::fromLocalFile(program));
        // The temporary path can contain characters such as a dot that have a meaning in a
        // pattern, so it is escaped.
        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("Using overridden exe: " + QRegularExpression::escape(program)));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("Calling " + QRegularExpression::escape(program)));
        QVERIFY(!startTool("sub/viewer.exe", {}));
    }

    void toolMustStayInToolsFolder_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::newRow("parent") << "../bin/sh";
        // One step into sub and two steps up end outside the tools folder, although the path
        // starts inside it.
        QTest::newRow("nested parent") << "sub/../../x";
        QTest::newRow("empty") << "";
        // A trailing slash names a folder and leaves no file to start.
        QTest::newRow("folder") << "sub/";
    }

    void toolMustStayInToolsFolder()
    {
        QFETCH(QString, tool);
        // A refused path must not leave an override setting behind, so the number of settings is
        // compared before and after the call.
        const int settings = settingRegistry(AbstractZelSetting::UserAppScope).size();
        QVERIFY(!startTool(tool, {}));
        QCOMPARE(settingRegistry(AbstractZelSetting::UserAppScope).size(), settings);
    }
};

KALVOR_TEST_GUI_MAIN(TestShellIntegration)
#include "tst_shellintegration.moc"
