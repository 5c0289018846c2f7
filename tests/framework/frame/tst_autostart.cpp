/*
 * Checks that an on/off setting and the desktop's autostart entry stay in step, in both
 * directions. One option, made once in initTestCase, is shared by the tests: its listener hands
 * changes to applyAutoStartSetting, which writes or removes the .desktop file, and
 * syncAutoStartSetting carries the file's presence back into the option. The tests look at the
 * file itself under the sandbox's config folder, read by a small parser. The file outlives a test
 * function, so the ones that create an entry also remove it before they end.
 */
#include "support/TestMain.h"

#include "framework/core/ZelSetting.h"
#include "framework/frame/AutoStart.h"

#include <QFile>
#include <QFileInfo>

namespace {

// The entry's "key=value" lines of the [Desktop Entry] group.
QMap<QString, QString> desktopEntry(const QString &path)
{
    QMap<QString, QString> entry;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return entry;
    // Splits at the first '=', so "Exec=a=b" gives the key "Exec" and the value "a=b". Empty lines
    // have no '=' and are passed over. A file without the header on its first line gives an empty
    // map, as does an unreadable one.
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.value(0) != QLatin1String("[Desktop Entry]"))
        return entry;
    for (const QString &line : lines.mid(1)) {
        const qsizetype equals = line.indexOf(u'=');
        if (equals > 0)
            entry.insert(line.left(equals), line.mid(equals + 1));
    }
    return entry;
}

// Spelled out instead of asking autoStartLinkPath(), so that the comparison with it means
// something. The file name does not contain the application name set in initTestCase.
QString expectedLinkPath()
{
    return KalvorTest::sandboxRoot() + QStringLiteral("/config/autostart/framework_frame_tst_autostart.desktop");
}

// The program path as a desktop entry quotes it (this path needs no escapes).
QString quotedProgram()
{
    return u'"' + QCoreApplication::applicationFilePath() + u'"';
}

} // namespace

class TestAutoStart : public QObject
{
    Q_OBJECT

    QObject m_context;
    std::unique_ptr<ZelSetting<bool>> m_option;

private Q_SLOTS:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("KalvorTest"));
        QCoreApplication::setApplicationName(QStringLiteral("AutoStart"));
        // Has to hold before the option is made, because the option's default is taken from the
        // entry's presence.
        QVERIFY(!autoStartLinkExists());
        // As the frame makes it: the default is the entry's presence.
        m_option = std::make_unique<ZelSetting<bool>>(QStringLiteral("Startup/Startup with Windows"),
                                                      autoStartLinkExists(), AbstractZelSetting::UserAppScope);
        m_option->addListener([this](const QString &key) { applyAutoStartSetting(key, *m_option); }, &m_context);
    }

    // applyAutoStartSetting ignores other keys, so with a differing key the listener would do
    // nothing.
    void keyIsKept() { QCOMPARE(m_option->key(), autoStartSettingKey); }

    void entryFollowsSetting()
    {
        QCOMPARE(autoStartLinkPath(), expectedLinkPath());
        m_option->setValue(true);
        QVERIFY(QFileInfo(expectedLinkPath()).isFile());
        const QMap<QString, QString> entry = desktopEntry(expectedLinkPath());
        QCOMPARE(entry.value(QStringLiteral("Type")), QStringLiteral("Application"));
        QCOMPARE(entry.value(QStringLiteral("Exec")), quotedProgram());
        QCOMPARE(entry.value(QStringLiteral("Path")), QCoreApplication::applicationDirPath());
        QVERIFY(!entry.contains(QStringLiteral("Comment")));

        m_option->setValue(false);
        QVERIFY(!QFileInfo::exists(expectedLinkPath()));
        QVERIFY(!setAutoStart(false)); // nothing left to remove
    }

    void switchingOnReplacesEntry()
    {
        QFile stale(expectedLinkPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write("[Desktop Entry]\nExec=/somewhere/else\n");
        stale.close();
        QVERIFY(setAutoStart(true));
        QCOMPARE(desktopEntry(expectedLinkPath()).value(QStringLiteral("Exec")), quotedProgram());
        QVERIFY(setAutoStart(false));
    }

    void settingFollowsEntryBeforeEditing()
    {
        m_option->setValue(true);
        // Goes past the option, which still says true until the sync below.
        QVERIFY(QFile::remove(expectedLinkPath())); // removed outside the program
        syncAutoStartSetting(*m_option);
        QCOMPARE(m_option->value(), false);
        QVERIFY(!autoStartLinkExists());

        // An entry made outside the program while the option is off turns it on
        // and is written anew by the listener.
        QFile foreign(expectedLinkPath());
        QVERIFY(foreign.open(QIODevice::WriteOnly));
        foreign.write("[Desktop Entry]\nExec=/somewhere/else\n");
        foreign.close();
        syncAutoStartSetting(*m_option);
        QCOMPARE(m_option->value(), true);
        QCOMPARE(desktopEntry(expectedLinkPath()).value(QStringLiteral("Exec")), quotedProgram());
        m_option->setValue(false);
    }

    void otherKeysAreIgnored()
    {
        m_option->setValue(true);
        QVERIFY(QFile::remove(expectedLinkPath()));
        // The option is on and the entry missing, so acting on this key would bring the file back.
        applyAutoStartSetting(QStringLiteral("Startup/[bool]Dark theme"), *m_option);
        QVERIFY(!autoStartLinkExists());
        applyAutoStartSetting(autoStartSettingKey, *m_option);
        QVERIFY(autoStartLinkExists());
        m_option->setValue(false);
    }
};

KALVOR_TEST_MAIN(TestAutoStart)

#include "tst_autostart.moc"
