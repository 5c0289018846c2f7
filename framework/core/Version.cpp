/*
 * Composes the version texts from the constants below; the long text takes its numbers from the
 * short one, so the two always agree.
 */
#include "framework/core/Version.h"

namespace {

// Release builds replace these constants.
constexpr int majorVersion = 0;
constexpr int minorVersion = 0;
constexpr char buildId[] = "";
constexpr char buildDate[] = "00.00.0000";
constexpr char buildTime[] = "08:13:55";

} // namespace

QString versionString()
{
    return QStringLiteral("%1.%2").arg(majorVersion).arg(minorVersion);
}

QString versionText()
{
    // Both places are filled in one pass, so a "%1" inside the build id would stay as it is.
    return QStringLiteral("Version %1, build %2 from ").arg(versionString(), QString::fromLatin1(buildId))
        + QString::fromLatin1(buildDate) + QLatin1Char(' ') + QString::fromLatin1(buildTime);
}

QStringList buildFeatures()
{
    return {QStringLiteral("SSE"), QStringLiteral("OpenMP")};
}
