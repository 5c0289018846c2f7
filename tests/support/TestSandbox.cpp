/*
 * Redirects the process's settings folders through environment variables. The first process
 * creates the root folder and publishes its path; a child finds that path and reuses it without
 * owning it. The folder is removed when the owner exits, so children should not outlive it.
 */
#include "support/TestSandbox.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

namespace KalvorTest {

namespace {
const char *const sandboxVariable = "KALVOR_TEST_SANDBOX";
std::unique_ptr<QTemporaryDir> ownedSandbox;
QString root;
} // namespace

void enterSandbox()
{
    root = qEnvironmentVariable(sandboxVariable);
    if (root.isEmpty()) {
        ownedSandbox = std::make_unique<QTemporaryDir>(QDir::tempPath() + "/kalvor-test-XXXXXX");
        root = ownedSandbox->path();
        qputenv(sandboxVariable, root.toLocal8Bit());
    }
    const auto use = [](const char *variable, const QString &sub) {
        const QString path = root + '/' + sub;
        QDir().mkpath(path);
        qputenv(variable, path.toLocal8Bit());
    };
    use("HOME", "home");
    use("XDG_CONFIG_HOME", "config");
    use("XDG_CONFIG_DIRS", "xdg");
    use("XDG_DATA_HOME", "data");
    use("XDG_CACHE_HOME", "cache");
    use("XDG_RUNTIME_DIR", "runtime");
    // The XDG base directory specification requires access for the owner alone.
    QFile::setPermissions(root + "/runtime", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

QString sandboxRoot()
{
    return root;
}

} // namespace KalvorTest
