/*
 * Compares path prefixes, without storing a setting, to check that the config location and both
 * QSettings scopes resolve under the sandbox root.
 */
#include "support/TestMain.h"

#include <QSettings>
#include <QStandardPaths>

// Guards the promise every other test relies on: settings never leave the sandbox.
class TestSandbox : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void settingsStayInSandbox()
    {
        const QString root = KalvorTest::sandboxRoot();
        // Every path starts with an empty string, so an empty root would make the checks below
        // pass vacuously.
        QVERIFY(!root.isEmpty());
        QVERIFY(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).startsWith(root));
        QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "KalvorTest", "Sandbox");
        QVERIFY(settings.fileName().startsWith(root));
        // System scope has its own base path, which the user-scope check doesn't cover.
        QSettings system(QSettings::NativeFormat, QSettings::SystemScope, "KalvorTest", "Sandbox");
        QVERIFY(system.fileName().startsWith(root));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestSandbox)
#include "tst_sandbox.moc"
