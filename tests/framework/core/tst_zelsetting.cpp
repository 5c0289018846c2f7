/*
 * Checks typed settings kept in INI files: their keys, defaults, listeners, comparisons, scopes,
 * registries, reloads and text decoding. Before each test or data row, init() picks new
 * organisation and application names, from which fileOf() derives the files expected for scopes 1,
 * 2, 4 and 8; the tests then look into those files directly or through QSettings. Values of many
 * types travel as QVariant in the data tables and are turned back into their static type by
 * withTypeOf(). The round trip spans two processes: one test writes every case and starts this
 * same program again, with an environment variable naming the files, to read them back.
 */
#include "support/TestMain.h"

#include "framework/core/MultiPrecisionFloat.h"
#include "framework/core/NamedEnum.h"
#include "framework/core/ZelSetting.h"

#include <QDataStream>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRect>
#include <QSettings>
#include <QTimeZone>
#include <QUrl>

#include <cmath>
#include <limits>
#include <memory>

// A value type of the test's own, kept in the store through its stream operators.
struct Sample
{
    qint32 id = 0;
    double weight = 0;
    QString label;
    // Compares weight exactly, so a value that lost its last bit in the store counts as different.
    bool operator==(const Sample &) const = default;
};

// The fields must go out in the order operator>> takes them in, or a stored sample comes back
// scrambled.
QDataStream &operator<<(QDataStream &out, const Sample &sample)
{
    return out << sample.id << sample.weight << sample.label;
}

QDataStream &operator>>(QDataStream &in, Sample &sample)
{
    return in >> sample.id >> sample.weight >> sample.label;
}

// describe() picks this up, so a failed round trip shows the fields and not just a type name.
QDebug operator<<(QDebug debug, const Sample &sample)
{
    return debug << "Sample(" << sample.id << sample.weight << sample.label << ")";
}

// Lets a Sample travel in a QVariant, which describe() relies on for types without a debug
// operator and QSettings for custom types.
Q_DECLARE_METATYPE(Sample)

namespace {

// Marks the child process of the round trip. Its value is the parent's names as
// organisation/application, for example KalvorOrg9/KalvorApp9; init() looks only at whether it is
// set, readBackInChild() also at what it holds.
const char *const childVariable = "KALVOR_ZELSETTING_CHILD";

// Equality for checking what was read back: two NaNs count as the same here, which == would deny.
// Everything else goes by the type's own ==, so doubles must match exactly.
template<typename T>
bool sameValue(const T &a, const T &b)
{
    // The NaN test is compiled for floating-point types only, since std::isnan would not accept a
    // string or a list.
    if constexpr (std::is_floating_point_v<T>) {
        if (std::isnan(a) || std::isnan(b))
            return std::isnan(a) && std::isnan(b);
    }
    return a == b;
}

// Text of a value for failure messages. A type without a debug operator falls back to QVariant's
// conversion, which may give an empty text.
template<typename T>
QString describe(const T &value)
{
    QString text;
    // The QDebug is a temporary, so it has flushed into text by the end of its statement, before
    // text is returned.
    if constexpr (QTypeTraits::has_ostream_operator_v<QDebug, T>)
        QDebug(&text) << value;
    else
        text = QVariant::fromValue(value).toString();
    return text;
}

// Calls fn with a value of the type the variant holds; the settings layer's
// value types plus the two enumerations the tests use.
template<typename Fn>
void withTypeOf(const QVariant &variant, Fn &&fn)
{
    // Compares exact meta types, with no conversion, so an enumeration is not taken for an int.
    // Inside fn the static type is known, which is what ZelSetting<T> needs. A type missing from
    // this chain fails the test instead of being passed over, so a new kind of table row needs a
    // branch here.
    const QMetaType type = variant.metaType();
    if (type == QMetaType::fromType<bool>())
        fn(variant.value<bool>());
    else if (type == QMetaType::fromType<int>())
        fn(variant.value<int>());
    else if (type == QMetaType::fromType<double>())
        fn(variant.value<double>());
    else if (type == QMetaType::fromType<QString>())
        fn(variant.value<QString>());
    else if (type == QMetaType::fromType<QStringList>())
        fn(variant.value<QStringList>());
    else if (type == QMetaType::fromType<QByteArray>())
        fn(variant.value<QByteArray>());
    else if (type == QMetaType::fromType<QDateTime>())
        fn(variant.value<QDateTime>());
    else if (type == QMetaType::fromType<QUrl>())
        fn(variant.value<QUrl>());
    else if (type == QMetaType::fromType<QRect>())
        fn(variant.value<QRect>());
    else if (type == QMetaType::fromType<NamedEnum::StartupBehavior>())
        fn(variant.value<NamedEnum::StartupBehavior>());
    else if (type == QMetaType::fromType<NamedEnum::ColorMap>())
        fn(variant.value<NamedEnum::ColorMap>());
    else
        QFAIL(qPrintable(QStringLiteral("no setting type for ") + QString::fromLatin1(type.name())));
}

// Every value type, each set to something other than its default, in both
// kinds of location (user application and machine organisation). Values are
// chosen to trip an INI file: text that looks like markup, numbers at the edges.
template<typename Visit>
void forEachRoundTripCase(Visit &&visit)
{
    // Writer and reader both walk this one list, so they agree on key, default, value and scope.
    // Each value has to differ from its default: a value that was lost would otherwise come back
    // as the default and go unnoticed.
    const int app = AbstractZelSetting::UserAppScope;
    const int org = AbstractZelSetting::SystemOrgScope;
    // The leading dot keeps the key as it stands; the next case, without a dot, is stored as
    // Types/[bool]Flag.
    visit(QStringLiteral("Types/.bool"), false, true, app);
    visit(QStringLiteral("Types/Flag"), true, false, org);
    visit(QStringLiteral("Types/.int"), 32, -7, app);
    visit(QStringLiteral("Types/.intMax"), 0, std::numeric_limits<int>::max(), org);
    visit(QStringLiteral("Types/.startup"), NamedEnum::Startup_Normal, NamedEnum::Startup_Minimized, app);
    // An enumerator whose number is 38, as storedTextDecodes_data() shows, so the number has to be
    // kept and not a position in a list.
    visit(QStringLiteral("Types/.colorMap"), NamedEnum::GrayScale, NamedEnum::WesIsleofDogs2, org);
    // 0.1 + 0.2 is 0.30000000000000004, which needs 17 significant digits; written with fewer it
    // would come back as 0.3, a different double.
    visit(QStringLiteral("Types/.double"), 0.5, 0.1 + 0.2, app);
    // The smallest positive double, which comes back as zero if subnormal numbers are not kept.
    visit(QStringLiteral("Types/.denormal"), 0.5, std::numeric_limits<double>::denorm_min(), app);
    visit(QStringLiteral("Types/.largest"), 0.5, -std::numeric_limits<double>::max(), app);
    visit(QStringLiteral("Types/.third"), 0.5, 1.0 / 3.0, org);
    visit(QStringLiteral("Types/.infinite"), 0.5, -std::numeric_limits<double>::infinity(), app);
    // Only sameValue() can confirm this one, since NaN is unequal to itself.
    visit(QStringLiteral("Types/.nan"), 0.5, std::numeric_limits<double>::quiet_NaN(), app);
    // A leap day with milliseconds, one hour ahead of UTC. QDateTime compares moments in time, so
    // the check holds the moment, 22:59:58.123 UTC, and not the offset itself.
    visit(QStringLiteral("Types/.dateTime"), QDateTime(),
          QDateTime(QDate(2024, 2, 29), QTime(23, 59, 58, 123), Qt::OffsetFromUTC, 3600), app);
    visit(QStringLiteral("Types/.dateTimeUtc"), QDateTime(), QDateTime(QDate(1999, 12, 31), QTime(0, 0, 0, 1), Qt::UTC),
          org);
    // The other way round: the default is a valid time and the value a null one, so a cleared time
    // must not turn back into the default.
    visit(QStringLiteral("Types/.dateTimeCleared"), QDateTime(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC), QDateTime(),
          app);
    // The space, the umlauts and the # have meaning in a URL or need encoding; an unescaped #
    // would start a fragment and cut the path short.
    visit(QStringLiteral("Types/.fileUrl"), QUrl::fromLocalFile(QStringLiteral("/opt/cache")),
          QUrl::fromLocalFile(QStringLiteral("/home/a b/Grüße #1")), app);
    visit(QStringLiteral("Types/[DIR]webUrl"), QUrl(), QUrl(QStringLiteral("https://example.org/v?x=1&y=a%20b")), org);
    // This is the text QSettings itself writes for an invalid variant, so as a plain string it has
    // to be escaped to survive.
    visit(QStringLiteral("Types/.invalidMarkup"), QStringLiteral("x"), QStringLiteral("@Invalid()"), app);
    visit(QStringLiteral("Types/.emptyString"), QStringLiteral("x"), QString(), app);
    // QSettings reads an unquoted comma as a list separator, which would turn this string into two
    // entries.
    visit(QStringLiteral("Types/.commaString"), QStringLiteral("x"), QStringLiteral("a, b"), app);
    visit(QStringLiteral("Types/.numberString"), QStringLiteral("x"), QStringLiteral("12"), app);
    // Spaces around an unquoted INI value are dropped when it is read, so the padding survives
    // only if it is quoted or escaped.
    visit(QStringLiteral("Types/.paddedString"), QStringLiteral("x"), QStringLiteral("  padded\t"), app);
    visit(QStringLiteral("Types/.oddString"), QStringLiteral("x"),
          QStringLiteral("line\nbreak; a=b \"q\" back\\slash Grüße ✓"), org);
    // An empty list, a list holding one empty string and a list of one entry with a comma look
    // much alike as text; these three cases keep them apart.
    visit(QStringLiteral("Types/.emptyList"), QStringList{QStringLiteral("x")}, QStringList(), app);
    visit(QStringLiteral("Types/.listOfEmpty"), QStringList(), QStringList{QString()}, app);
    visit(QStringLiteral("Types/.listOfOne"), QStringList(), QStringList{QStringLiteral("a, b")}, app);
    visit(QStringLiteral("Types/.list"), QStringList(),
          QStringList{QStringLiteral("@x"), QString(), QStringLiteral("y,z"), QStringLiteral("1")}, org);
    // The length is given because the array starts with a zero byte, at which a plain C string
    // would end.
    visit(QStringLiteral("Types/.bytes"), QByteArray(), QByteArray("\0\xff\n@", 4), app);
    visit(QStringLiteral("Types/.rect"), QRect(), QRect(-1, 2, 30, 40), app);
    visit(QStringLiteral("Types/.sample"), Sample(), Sample{7, 0.1 + 0.2, QStringLiteral("label, @x")}, org);
    visit(QStringLiteral("Types/.precise"), MultiPrecisionFloat(), MultiPrecisionFloat(2.345, 3), app);
}

} // namespace

// QtTest runs the private slots in the order of their declaration, with init() before and
// cleanup() after each one and each data row. A slot whose name ends in _data fills the table for
// the slot of the same name.
class TestZelSetting : public QObject
{
    Q_OBJECT

private:
    // Number of the current test or row, used in its organisation, application and INI file names.
    // It stays 0 in the child process.
    int m_run = 0;
    // Folder of the user stores, scopes 1 and 2; m_systemConfig is the same for the machine
    // stores, scopes 4 and 8. Both are set once in initTestCase().
    QString m_configHome;
    QString m_systemConfig;

    // Asked of the application object each time, so that the paths follow the names init() or
    // readBackInChild() has just set.
    QString organisation() const { return QCoreApplication::organizationName(); }
    QString application() const { return QCoreApplication::applicationName(); }

    // Where each scope's store must be on this platform.
    QString fileOf(int scope) const
    {
        // The organisation file lies beside the organisation folder, not in it: in the first run
        // scope 1 is KalvorOrg1/KalvorApp1.conf and scope 2 is KalvorOrg1.conf. Any number other
        // than 1, 2 and 4 means scope 8, the rule scopeFiles() checks with 99 and 0.
        switch (scope) {
        case 1:
            return m_configHome + '/' + organisation() + '/' + application() + ".conf";
        case 2:
            return m_configHome + '/' + organisation() + ".conf";
        case 4:
            return m_systemConfig + '/' + organisation() + '/' + application() + ".conf";
        default:
            return m_systemConfig + '/' + organisation() + ".conf";
        }
    }

    // Creates the folders on the way and replaces an existing file. A failed open marks the test
    // as failed but returns only from this helper, so the caller runs on. The content is on disk
    // once the QFile goes out of scope.
    static void writeFile(const QString &path, const QByteArray &content)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(content);
    }

    // A missing file and an empty one both give an empty array; use QFile::exists() where the
    // difference matters.
    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // What the store of a scope holds under key, bypassing the settings layer.
    QVariant stored(int scope, const QString &key) const
    {
        // Numbers and other plain text come back from an INI file as strings, so callers convert
        // or decode the result before they compare it.
        QSettings file(fileOf(scope), QSettings::IniFormat);
        return file.value(key);
    }

    bool isStored(int scope, const QString &key) const
    {
        // Asks for the key and not the value, so a key stored with an empty value still counts as
        // stored.
        QSettings file(fileOf(scope), QSettings::IniFormat);
        return file.contains(key);
    }

private Q_SLOTS:
    // The expected paths are built from the sandbox folder while Qt finds its settings through the
    // XDG variables. If the two disagreed, every check on files would look in the wrong place, so
    // that is ruled out first.
    void initTestCase()
    {
        m_configHome = KalvorTest::sandboxRoot() + "/config";
        m_systemConfig = KalvorTest::sandboxRoot() + "/xdg";
        QCOMPARE(qEnvironmentVariable("XDG_CONFIG_HOME"), m_configHome);
        QCOMPARE(qEnvironmentVariable("XDG_CONFIG_DIRS"), m_systemConfig);
    }

    // Fresh organisation and application names give every test fresh files,
    // which Qt's in-process cache has not seen.
    void init()
    {
        // In the child the names are left to readBackInChild(), which must open the parent's files
        // and not fresh ones.
        if (qEnvironmentVariableIsSet(childVariable))
            return;
        ++m_run;
        QCoreApplication::setOrganizationName(QStringLiteral("KalvorOrg%1").arg(m_run));
        QCoreApplication::setApplicationName(QStringLiteral("KalvorApp%1").arg(m_run));
    }

    // Runs after a failed test too, so a test that set an INI file and returned early cannot leave
    // the following ones writing to it.
    void cleanup() { setSettingsIniFile(QString()); }

    // The hint goes in front of the last part of the key, after the final slash. A last part that
    // already begins with a bracketed hint or a dot stays as it is.
    void boolSettingKey_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("group and name") << "Startup/Dark theme"
                                        << "Startup/[bool]Dark theme";
        QTest::newRow("nested groups") << "a/b/c"
                                       << "a/b/[bool]c";
        QTest::newRow("no group") << "plain"
                                  << "[bool]plain";
        QTest::newRow("empty") << ""
                               << "[bool]";
        // The last part is empty here, so the hint stands alone after the slash, just as it does
        // for an empty key.
        QTest::newRow("trailing slash") << "a/"
                                        << "a/[bool]";
        QTest::newRow("empty group kept") << "a//b"
                                          << "a//[bool]b";
        QTest::newRow("read-only prefix is no exemption") << "g/_name"
                                                          << "g/[bool]_name";
        QTest::newRow("has bool hint") << "Startup/[bool]Dark theme"
                                       << "Startup/[bool]Dark theme";
        QTest::newRow("has other hint") << "a/[DIR]x"
                                        << "a/[DIR]x";
        QTest::newRow("hidden") << ".showStatusBar"
                                << ".showStatusBar";
        QTest::newRow("hidden in group") << "g/.hidden"
                                         << "g/.hidden";
        // Only the last part decides: a bracket in the group's name does not count as a hint.
        QTest::newRow("bracket in group only") << "[x]/name"
                                               << "[x]/[bool]name";
    }

    // The leading :: reaches the free function; without it the name would mean this slot. The same
    // holds for writeDefaultSettings and reloadSettings below.
    void boolSettingKey()
    {
        QFETCH(QString, key);
        QFETCH(QString, expected);
        QCOMPARE(::boolSettingKey(key), expected);
    }

    // Both settings are given the same name, yet only the bool one changes it, so the two do not
    // share an entry in the store.
    void onlyBoolSettingsDecorateTheirKey()
    {
        ZelSetting<bool> flag(QStringLiteral("Startup/Dark theme"), false, 1);
        ZelSetting<int> number(QStringLiteral("Startup/Dark theme"), 1, 1);
        QCOMPARE(flag.key(), QStringLiteral("Startup/[bool]Dark theme"));
        QCOMPARE(number.key(), QStringLiteral("Startup/Dark theme"));
        flag.setValue(true);
        QVERIFY(isStored(1, QStringLiteral("Startup/[bool]Dark theme")));
        QVERIFY(!isStored(1, QStringLiteral("Startup/Dark theme")));
    }

    // The default reaches the file on the first value(), not in the constructor. The order of the
    // checks matters, because value() creates the file.
    void firstUseWritesDefault()
    {
        ZelSetting<int> width(QStringLiteral("View/width"), 32, 1);
        QVERIFY2(!QFile::exists(fileOf(1)), "construction must not touch the store");
        QCOMPARE(width.value(), 32);
        QCOMPARE(stored(1, QStringLiteral("View/width")).toInt(), 32);
    }

    // A stored key is read, never rewritten: the file keeps its hand-made layout.
    void storedValueIsReadNotRewritten()
    {
        // QSettings drops comments and the spaces around = when it writes a file, so comparing the
        // raw bytes shows even a rewrite that would leave the value at 48.
        const QByteArray handWritten = "; kept as written\n[View]\nwidth = 48\n";
        writeFile(fileOf(1), handWritten);
        ZelSetting<int> width(QStringLiteral("View/width"), 32, 1);
        int calls = 0;
        QObject context; // drops the listener when the test ends
        width.addListener([&](const QString &) { ++calls; }, &context);

        QCOMPARE(width.value(), 48);
        // Equal to what was just loaded, so it neither stores nor calls the listener; 50 below
        // does both.
        width.setValue(48);
        QCOMPARE(readFile(fileOf(1)), handWritten);
        QCOMPARE(calls, 0);

        width.setValue(50);
        QCOMPARE(calls, 1);
        QCOMPARE(stored(1, QStringLiteral("View/width")).toInt(), 50);
    }

    // name and twin are separate objects with the same key and scope, other has a key of its own.
    // Listeners belong to the key: the one added through twin also runs when name changes, in the
    // order they were added, and other's never runs.
    void listenersRunOncePerChange()
    {
        ZelSetting<QString> name(QStringLiteral("Lists/name"), QStringLiteral("a"), 1);
        ZelSetting<QString> twin(QStringLiteral("Lists/name"), QStringLiteral("a"), 1);
        ZelSetting<QString> other(QStringLiteral("Lists/other"), QStringLiteral("a"), 1);
        QStringList calls;
        QObject context;
        name.addListener([&](const QString &key) { calls << "first:" + key; }, &context);
        other.addListener([&](const QString &key) { calls << "other:" + key; }, &context);
        twin.addListener(
            [&](const QString &key) {
                // Adds one more late listener on every run, so their number grows with each
                // change. The list being called must therefore allow additions while it is walked.
                calls << "second:" + key;
                // Joins from the next store on, not during this one.
                name.addListener([&](const QString &) { calls << QStringLiteral("late"); }, &context);
            },
            &context);

        // The same as the default, so not a change even though nothing had been loaded before.
        name.setValue(QStringLiteral("a"));
        QCOMPARE(calls, QStringList());

        name.setValue(QStringLiteral("b"));
        QCOMPARE(calls, (QStringList{QStringLiteral("first:Lists/name"), QStringLiteral("second:Lists/name")}));

        calls.clear();
        name.setValue(QStringLiteral("b"));
        QCOMPARE(calls, QStringList());

        // The twin object has not re-read the store, so to it this is a change.
        twin.setValue(QStringLiteral("c"));
        // first, second and the one late listener added when name became b. This run of second
        // adds another late, which would be called only at the next change.
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls.first(), QStringLiteral("first:Lists/name"));
        QCOMPARE(calls.last(), QStringLiteral("late"));
    }

    // A listener tied to a context ends with it, which matters here because it captures a local by
    // reference.
    void deadContextSilencesListener()
    {
        ZelSetting<int> level(QStringLiteral("Log/level"), 0, 1);
        int dead = 0;
        // Without context a listener stays for the whole run, so it must not
        // capture anything of this stack frame.
        const auto withoutContext = std::make_shared<int>(0);
        // Created on the heap because it has to die in the middle of the test, between the first
        // and the second change.
        auto *context = new QObject;
        level.addListener([&](const QString &) { ++dead; }, context);
        level.addListener([withoutContext](const QString &) { ++*withoutContext; }, nullptr);
        level.setValue(1);
        QCOMPARE(dead, 1);
        delete context;
        level.setValue(2);
        level.setValue(3);
        QCOMPARE(dead, 1);
        // Ran for each of the values 1, 2 and 3, while the listener with the context stopped at 1.
        QCOMPARE(*withoutContext, 3);
    }

    // firstChanges is the number of listener calls when next is set over the default initial,
    // secondChanges the further calls when next is set again. The second is 0 wherever a value
    // equals itself.
    void exactComparison_data()
    {
        QTest::addColumn<QVariant>("initial");
        QTest::addColumn<QVariant>("next");
        QTest::addColumn<int>("firstChanges");
        QTest::addColumn<int>("secondChanges");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const QDateTime time(QDate(2023, 5, 1), QTime(10, 0), Qt::UTC);
        QTest::newRow("double equal") << QVariant(1.0) << QVariant(1.0) << 0 << 0;
        // 0.3 and 0.1 + 0.2 differ only in the last bit; a comparison with a tolerance would call
        // them equal and miss the change.
        QTest::newRow("double last bit") << QVariant(0.3) << QVariant(0.1 + 0.2) << 1 << 0;
        // NaN is unequal to everything, itself included, so setting it counts as a change each
        // time: one call, then one more.
        QTest::newRow("double to NaN") << QVariant(0.0) << QVariant(nan) << 1 << 1;
        QTest::newRow("NaN to NaN") << QVariant(nan) << QVariant(nan) << 1 << 1;
        QTest::newRow("int") << QVariant(3) << QVariant(4) << 1 << 0;
        QTest::newRow("bool") << QVariant(false) << QVariant(true) << 1 << 0;
        QTest::newRow("string case") << QVariant(QStringLiteral("a")) << QVariant(QStringLiteral("A")) << 1 << 0;
        QTest::newRow("string equal") << QVariant(QStringLiteral("a")) << QVariant(QStringLiteral("a")) << 0 << 0;
        QTest::newRow("list order") << QVariant(QStringList{"a", "b"}) << QVariant(QStringList{"b", "a"}) << 1 << 0;
        QTest::newRow("list equal") << QVariant(QStringList{"a", "b"}) << QVariant(QStringList{"a", "b"}) << 0 << 0;
        QTest::newRow("date-time by 1 ms") << QVariant(time) << QVariant(time.addMSecs(1)) << 1 << 0;
        QTest::newRow("url") << QVariant(QUrl("file:///a")) << QVariant(QUrl("file:///A")) << 1 << 0;
        // The length of 2 keeps the zero byte in the second array; without it both would be the
        // single letter a.
        QTest::newRow("bytes") << QVariant(QByteArray("a")) << QVariant(QByteArray("a\0", 2)) << 1 << 0;
        QTest::newRow("rect") << QVariant(QRect(0, 0, 1, 1)) << QVariant(QRect(0, 0, 1, 2)) << 1 << 0;
        QTest::newRow("enum") << QVariant::fromValue(NamedEnum::Startup_Normal)
                              << QVariant::fromValue(NamedEnum::Startup_Minimized) << 1 << 0;
        QTest::newRow("enum equal") << QVariant::fromValue(NamedEnum::Startup_Normal)
                                    << QVariant::fromValue(NamedEnum::Startup_Normal) << 0 << 0;
    }

    void exactComparison()
    {
        QFETCH(QVariant, initial);
        QFETCH(QVariant, next);
        QFETCH(int, firstChanges);
        QFETCH(int, secondChanges);
        // A failed QCOMPARE in the lambda leaves only the lambda, which is enough as nothing
        // follows it here.
        withTypeOf(initial, [&](auto initialValue) {
            using T = decltype(initialValue);
            ZelSetting<T> setting(QStringLiteral("Compare/.value"), initialValue, 1);
            int calls = 0;
            QObject context;
            setting.addListener([&](const QString &) { ++calls; }, &context);
            setting.setValue(next.value<T>());
            QCOMPARE(calls, firstChanges);
            setting.setValue(next.value<T>());
            QCOMPARE(calls, firstChanges + secondChanges);
        });
    }

    // expected has the setting's own type, whatever type given has; changes counts listener calls.
    void setFromVariant_data()
    {
        QTest::addColumn<QVariant>("defaultValue");
        QTest::addColumn<QVariant>("given");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<int>("changes");
        const QVariant normal = QVariant::fromValue(NamedEnum::Startup_Normal);
        const QVariant minimized = QVariant::fromValue(NamedEnum::Startup_Minimized);
        QTest::newRow("int from text") << QVariant(32) << QVariant(QStringLiteral("7")) << QVariant(7) << 1;
        QTest::newRow("int equal") << QVariant(32) << QVariant(32) << QVariant(32) << 0;
        // Text that is no number becomes 0 and does not fall back to the default, so going from 32
        // to 0 is one change.
        QTest::newRow("int from bad text") << QVariant(32) << QVariant(QStringLiteral("x")) << QVariant(0) << 1;
        QTest::newRow("enum from key") << normal << QVariant(QStringLiteral("Startup_Minimized")) << minimized << 1;
        QTest::newRow("enum from number text")
            << normal << QVariant(QStringLiteral("2")) << QVariant::fromValue(NamedEnum::Startup_Fullscreen) << 1;
        QTest::newRow("enum from value") << normal << minimized << minimized << 1;
        QTest::newRow("enum from int") << normal << QVariant(1) << minimized << 1;
        QTest::newRow("bool from text") << QVariant(false) << QVariant(QStringLiteral("true")) << QVariant(true) << 1;
        // The text is converted before it is compared, so 1.5 as text equals 1.5 as a number and
        // no listener runs.
        QTest::newRow("double equal text") << QVariant(1.5) << QVariant(QStringLiteral("1.5")) << QVariant(1.5) << 0;
        QTest::newRow("url from text") << QVariant(QUrl()) << QVariant(QStringLiteral("file:///tmp/x"))
                                       << QVariant(QUrl::fromLocalFile(QStringLiteral("/tmp/x"))) << 1;
    }

    // Never loaded and absent from the store: the default is written first,
    // then (only when different) the new value.
    void setFromVariant()
    {
        QFETCH(QVariant, defaultValue);
        QFETCH(QVariant, given);
        QFETCH(QVariant, expected);
        QFETCH(int, changes);
        const QString key = QStringLiteral("Editor/.value");
        withTypeOf(defaultValue, [&](auto defaultTyped) {
            using T = decltype(defaultTyped);
            ZelSetting<T> setting(key, defaultTyped, 1);
            int calls = 0;
            QObject context;
            setting.addListener([&](const QString &) { ++calls; }, &context);
            // Proves that the store starts out empty. The rows with no change still expect the key
            // to be there afterwards, and only the write of the default can have put it there.
            QVERIFY(!isStored(1, key));
            setting.setFromVariant(given);
            QCOMPARE(calls, changes);
            QCOMPARE(setting.value(), expected.value<T>());
            // The setting keeps its own type and does not take over that of the variant it was
            // given, text for instance.
            QCOMPARE(setting.toVariant().metaType(), QMetaType::fromType<T>());
            QVERIFY(isStored(1, key));
            // The raw entry may be text, so it is decoded to T before it is compared, as a setting
            // has to do when it loads.
            QCOMPARE(StoredValue::decode(stored(1, key), QMetaType::fromType<T>()).template value<T>(),
                     expected.value<T>());
        });
    }

    // scope is what the setting is given, location the scope whose file it must then use.
    void scopeFiles_data()
    {
        QTest::addColumn<int>("scope");
        QTest::addColumn<int>("location");
        QTest::newRow("user application") << 1 << 1;
        QTest::newRow("user organisation") << 2 << 2;
        QTest::newRow("machine application") << 4 << 4;
        QTest::newRow("machine organisation") << 8 << 8;
        QTest::newRow("other values as 8") << 99 << 8;
        QTest::newRow("zero as 8") << 0 << 8;
    }

    void scopeFiles()
    {
        QFETCH(int, scope);
        QFETCH(int, location);
        const QString key = QStringLiteral("Where/[DIR]folder");
        ZelSetting<QString> setting(key, QStringLiteral("/x"), scope);
        // Reading the value writes the default, which creates the entry the following checks look
        // for.
        QCOMPARE(setting.value(), QStringLiteral("/x"));
        QCOMPARE(setting.settings()->fileName(), fileOf(location));
        // The key has to be in its own store and in none of the other three.
        for (int each : {1, 2, 4, 8})
            QCOMPARE(isStored(each, key), each == location);
        // Wow6432Node is a branch of the Windows registry for 32-bit programs; no file or folder
        // here may carry that name.
        QDirIterator all(KalvorTest::sandboxRoot(), QDirIterator::Subdirectories);
        while (all.hasNext())
            QVERIFY2(!all.next().contains(QStringLiteral("Wow6432Node")), qPrintable(all.filePath()));
    }

    // A key present in a broader store of the same organisation counts as
    // present: it is read from there and not copied into the narrower store.
    void loadFallsBackToBroaderStores()
    {
        // Scope 2, the organisation's file, stands behind scope 1, the application's file. The 5
        // must win over the default 1, and reading it must not create the narrower file.
        writeFile(fileOf(2), "[Shared]\ncount=5\n");
        ZelSetting<int> count(QStringLiteral("Shared/count"), 1, 1);
        QCOMPARE(count.value(), 5);
        QVERIFY(!QFile::exists(fileOf(1)));
    }

    void registries()
    {
        // Settings with static lifetime may already be registered in this scope, so the test
        // counts from here and not from zero.
        const int before = settingRegistry(4).size();
        // On the heap so that it can be destroyed before second, to see the registry let go of it.
        auto *first = new ZelSetting<int>(QStringLiteral("Reg/twice"), 1, 4);
        ZelSetting<int> second(QStringLiteral("Reg/twice"), 2, 4);
        ZelSetting<bool> flag(QStringLiteral("Reg/flag"), true, 4);
        ZelSetting<int> elsewhere(QStringLiteral("Reg/odd"), 3, 77);

        QMultiMap<QString, AbstractZelSetting *> registry = settingRegistry(4);
        // first, second and flag: two settings with the same key are two entries. elsewhere is not
        // among them, since scope 77 counts as 8.
        QCOMPARE(registry.size(), before + 3);
        QVERIFY(registry.contains(QStringLiteral("Reg/twice"), first));
        QVERIFY(registry.contains(QStringLiteral("Reg/twice"), &second));
        QVERIFY(registry.contains(QStringLiteral("Reg/[bool]flag"), &flag));
        // One default is kept for each key, and that of the setting constructed last, 2, replaces
        // the 1 of the first.
        QCOMPARE(defaultRegistry(4).value(QStringLiteral("Reg/twice")), QVariant(2));
        QCOMPARE(defaultRegistry(4).value(QStringLiteral("Reg/[bool]flag")), QVariant(true));
        QVERIFY(!settingRegistry(1).contains(QStringLiteral("Reg/twice")));
        QVERIFY(settingRegistry(8).contains(QStringLiteral("Reg/odd"), &elsewhere));
        QCOMPARE(settingRegistry(8), settingRegistry(123));

        delete first;
        registry = settingRegistry(4);
        // first is a dangling pointer by now. It is only compared with the registered ones and
        // must not be dereferenced.
        QVERIFY(!registry.contains(QStringLiteral("Reg/twice"), first));
        QVERIFY(registry.contains(QStringLiteral("Reg/twice"), &second));
        QCOMPARE(defaultRegistry(4).value(QStringLiteral("Reg/twice")), QVariant(2));
    }

    // The settings editor lists scopes 1 and 8; the installation folders are
    // there from static initialisation, as Linux paths.
    void editorListing()
    {
        ZelSetting<QString> visible(QStringLiteral("Group/name"), QString(), 1);
        QVERIFY(settingRegistry(AbstractZelSetting::UserAppScope).contains(QStringLiteral("Group/name"), &visible));

        const QMultiMap<QString, AbstractZelSetting *> machine = settingRegistry(AbstractZelSetting::SystemOrgScope);
        const QMap<QString, QVariant> defaults = defaultRegistry(AbstractZelSetting::SystemOrgScope);
        const QStringList keys{QStringLiteral("[DIR]CacheDir"), QStringLiteral("[DIR]CameraDB")};
        const QStringList paths{QStringLiteral("/opt/Vornak Orva-Box/cache"),
                                QStringLiteral("/opt/Vornak Orva-Box/data/cameras")};
        // keys and paths belong together by index. Each folder is checked as the registered
        // default and as the value the setting itself returns.
        for (int i = 0; i < keys.size(); ++i) {
            QVERIFY(machine.contains(keys[i]));
            const QUrl url = defaults.value(keys[i]).toUrl();
            QVERIFY(url.isLocalFile());
            QCOMPARE(url.toLocalFile(), paths[i]);
            QCOMPARE(machine.value(keys[i])->toVariant().toUrl(), url);
            QVERIFY(!url.toString().contains('\\'));
        }
    }

    // The function fills in missing keys in every scope of the mask and returns the keys whose
    // stored value differs from the default, once for each scope. The mask 3 stands for scopes 1
    // and 2.
    void writeDefaultSettings()
    {
        // Everything but changed equals its default below once decoded: the enumeration by its key
        // name, the list from comma-separated text, the double to its last bit.
        writeFile(fileOf(1),
                  "[D]\nchanged=1\nsame=32\nenumKey=Startup_Minimized\nflag=true\n"
                  "double=0.30000000000000004\nlist=x, y\nurl=file:///tmp\n");
        writeFile(fileOf(2), "[D]\nchanged=2\nsame=32\nonlyHere=5\n");
        const QMap<QString, QVariant> defaults{
            {QStringLiteral("D/changed"), QVariant(0)},
            {QStringLiteral("D/same"), QVariant(32)},
            {QStringLiteral("D/missing"), QVariant(QStringLiteral("m"))},
            {QStringLiteral("D/onlyHere"), QVariant(5)},
            {QStringLiteral("D/enumKey"), QVariant::fromValue(NamedEnum::Startup_Minimized)},
            {QStringLiteral("D/flag"), QVariant(true)},
            {QStringLiteral("D/double"), QVariant(0.1 + 0.2)},
            {QStringLiteral("D/list"), QVariant(QStringList{"x", "y"})},
            {QStringLiteral("D/url"), QVariant(QUrl::fromLocalFile(QStringLiteral("/tmp")))},
        };
        // Only D/changed differs, in both scopes; text forms of equal values do not count.
        QCOMPARE(::writeDefaultSettings(defaults, 3),
                 (QStringList{QStringLiteral("D/changed"), QStringLiteral("D/changed")}));
        // Missing from both files beforehand, so each of them receives the default.
        for (int scope : {1, 2})
            QCOMPARE(stored(scope, QStringLiteral("D/missing")).toString(), QStringLiteral("m"));
        // Without fallbacks, scope 1 lacked the key of scope 2.
        QCOMPARE(stored(1, QStringLiteral("D/onlyHere")).toInt(), 5);
        // A differing value is reported but kept: only absent keys are written, so the stored 1 is
        // not replaced by 0.
        QCOMPARE(stored(1, QStringLiteral("D/changed")).toInt(), 1);
        // Scopes 4 and 8 are outside the mask, so their files must not even be created.
        QVERIFY(!QFile::exists(fileOf(4)));
        QVERIFY(!QFile::exists(fileOf(8)));
        // A second pass finds everything present.
        QCOMPARE(::writeDefaultSettings(defaults, 3).size(), 2);
    }

    void writeDefaultSettingsIgnoresIniFile()
    {
        const QString ini = KalvorTest::sandboxRoot() + QStringLiteral("/ignored-%1.ini").arg(m_run);
        setSettingsIniFile(ini);
        ::writeDefaultSettings({{QStringLiteral("k"), QVariant(1)}}, 8);
        // Despite the INI file set above, the default goes to the real store of scope 8 and the
        // INI file is never created.
        QVERIFY(isStored(8, QStringLiteral("k")));
        QVERIFY(!QFile::exists(ini));
    }

    void iniFileReplacesEveryScope()
    {
        const QString ini = KalvorTest::sandboxRoot() + QStringLiteral("/all-%1.ini").arg(m_run);
        setSettingsIniFile(ini);
        QCOMPARE(settingsIniFile(), ini);
        // The two settings have different scopes but must end up in the same file, and the
        // ordinary files of those scopes must not appear.
        ZelSetting<int> user(QStringLiteral("Ini/user"), 1, 1);
        ZelSetting<int> machine(QStringLiteral("Ini/machine"), 8, 8);
        user.setValue(2);
        machine.setValue(9);
        QSettings file(ini, QSettings::IniFormat);
        QCOMPARE(file.value(QStringLiteral("Ini/user")).toInt(), 2);
        QCOMPARE(file.value(QStringLiteral("Ini/machine")).toInt(), 9);
        QVERIFY(!QFile::exists(fileOf(1)));
        QVERIFY(!QFile::exists(fileOf(8)));
    }

    // Settings keep the value they have loaded, so a change made to the file from outside shows
    // only after a reload. The list form picks settings by key in any scope, the number form by
    // scope.
    void reloadSettings()
    {
        ZelSetting<int> a(QStringLiteral("R/a"), 1, 1);
        ZelSetting<int> b(QStringLiteral("R/b"), 1, 1);
        ZelSetting<int> other(QStringLiteral("R/a"), 1, 2);
        int calls = 0;
        QObject context;
        a.addListener([&](const QString &) { ++calls; }, &context);
        // Loads all three settings and writes their defaults, so that there are held values for
        // the reload to replace.
        QCOMPARE(a.value() + b.value() + other.value(), 3);
        {
            // The inner block matters: QSettings writes its changes out when destroyed, so both
            // files are complete before the reload.
            QSettings user(fileOf(1), QSettings::IniFormat);
            user.setValue(QStringLiteral("R/a"), 10);
            user.setValue(QStringLiteral("R/b"), 20);
            QSettings organisation(fileOf(2), QSettings::IniFormat);
            organisation.setValue(QStringLiteral("R/a"), 30);
        }
        ::reloadSettings(QStringList{QStringLiteral("R/a")});
        // Naming R/a refreshes the settings with that key in scope 1 and in scope 2. b still holds
        // its old 1 although the file says 20, until scope 1 is reloaded as a whole.
        QCOMPARE(a.value(), 10);
        QCOMPARE(other.value(), 30);
        QCOMPARE(b.value(), 1);
        ::reloadSettings(1);
        QCOMPARE(b.value(), 20);
        // A reload replaces values without calling listeners; a went from 1 to 10 unannounced.
        QCOMPARE(calls, 0);
    }

    // Text typed into an INI file by hand, or kept there by an older run,
    // comes back as the setting's own type.
    void storedTextDecodes_data()
    {
        // text is put into the file exactly as given, so it may use the markup of QSettings.
        // expected also decides the type of the setting that reads it.
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QVariant>("expected");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("int") << QByteArray("32") << QVariant(32);
        QTest::newRow("negative int") << QByteArray("-5") << QVariant(-5);
        // Text that is no number decodes to 0, as it does in setFromVariant().
        QTest::newRow("int from garbage") << QByteArray("abc") << QVariant(0);
        QTest::newRow("bool true") << QByteArray("true") << QVariant(true);
        QTest::newRow("bool false") << QByteArray("false") << QVariant(false);
        QTest::newRow("bool one") << QByteArray("1") << QVariant(true);
        QTest::newRow("bool zero") << QByteArray("0") << QVariant(false);
        QTest::newRow("enum by number") << QByteArray("2") << QVariant::fromValue(NamedEnum::Startup_Fullscreen);
        QTest::newRow("enum by key") << QByteArray("Startup_Minimized")
                                     << QVariant::fromValue(NamedEnum::Startup_Minimized);
        QTest::newRow("enum key is case-sensitive")
            << QByteArray("startup_minimized") << QVariant::fromValue(NamedEnum::Startup_Normal);
        QTest::newRow("enum sparse by number") << QByteArray("38") << QVariant::fromValue(NamedEnum::WesIsleofDogs2);
        QTest::newRow("double") << QByteArray("0.30000000000000004") << QVariant(0.1 + 0.2);
        // A subnormal number, too small for the normal range of a double, which must not be
        // rounded to zero.
        QTest::newRow("double exponent") << QByteArray("-2.5e-310") << QVariant(-2.5e-310);
        QTest::newRow("double nan") << QByteArray("nan") << QVariant(nan);
        QTest::newRow("double inf") << QByteArray("inf") << QVariant(std::numeric_limits<double>::infinity());
        // QSettings splits this at the comma into the list 1 and 5, which is no number, so the
        // result is 0 and not 1.5.
        QTest::newRow("double garbage") << QByteArray("1,5") << QVariant(0.0);
        QTest::newRow("url") << QByteArray("file:///opt/x%20y")
                             << QVariant(QUrl::fromLocalFile(QStringLiteral("/opt/x y")));
        QTest::newRow("date-time iso") << QByteArray("2024-03-01T12:00:00Z")
                                       << QVariant(QDateTime(QDate(2024, 3, 1), QTime(12, 0), Qt::UTC));
        QTest::newRow("list") << QByteArray("a, b") << QVariant(QStringList{"a", "b"});
        // Without a comma QSettings hands back a plain string, which has to become a list of one
        // entry.
        QTest::newRow("list of one") << QByteArray("a") << QVariant(QStringList{"a"});
        QTest::newRow("empty list") << QByteArray("@Invalid()") << QVariant(QStringList());
        // QSettings doubles an @ at the start of a string to tell it from its own markup, so @@x
        // stands for @x.
        QTest::newRow("string with markup") << QByteArray("@@x") << QVariant(QStringLiteral("@x"));
        // Must stay text: a detour through a number would lose the leading zeros.
        QTest::newRow("string of digits") << QByteArray("007") << QVariant(QStringLiteral("007"));
        QTest::newRow("bytes") << QByteArray("@ByteArray(ab)") << QVariant(QByteArray("ab"));
        QTest::newRow("rect") << QByteArray("@Rect(1 2 3 4)") << QVariant(QRect(1, 2, 3, 4));
    }

    void storedTextDecodes()
    {
        QFETCH(QByteArray, text);
        QFETCH(QVariant, expected);
        // The file has to be in place before the setting first reads, since an absent key would be
        // filled with the default.
        writeFile(fileOf(1), "[Typed]\n.value=" + text + "\n");
        withTypeOf(expected, [&](auto expectedValue) {
            using T = decltype(expectedValue);
            ZelSetting<T> setting(QStringLiteral("Typed/.value"), T(), 1);
            const T value = setting.value();
            // sameValue() instead of QVERIFY on ==, because one row expects NaN.
            QVERIFY2(sameValue(value, expectedValue), qPrintable(describe(value)));
        });
    }

    // Values written by the settings layer come back with their own type in a
    // process that did not write them (one process's cache would hide text).
    void roundTripInFreshProcess()
    {
        // Only the writing half; the values are judged in the child, where nothing is left in
        // memory from these calls.
        forEachRoundTripCase([](const QString &key, auto defaultValue, auto value, int scope) {
            ZelSetting<decltype(defaultValue)> setting(key, defaultValue, scope);
            setting.setValue(value);
        });
        // Enumerations are kept readable, as their number.
        QVERIFY(readFile(fileOf(1)).contains(".startup=1\n"));

        // The child is this same test program, told to run a single slot. It inherits the
        // environment, and with it the sandbox folders, plus the names of the files to open.
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(childVariable, organisation() + '/' + application());
        child.setProcessEnvironment(environment);
        // Puts errors and normal output into one text, which the checks below show when the child
        // fails.
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("readBackInChild")});
        QVERIFY(child.waitForFinished(60000));
        const QString output = QString::fromUtf8(child.readAll());
        // A QtTest program exits with the number of failed tests, so 0 means that none failed.
        QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, qPrintable(output));
        // The exit code is not enough: a skipped test also ends with 0, as would happen if the
        // variable did not reach the child. Only the PASS line shows that the comparison took
        // place.
        QVERIFY2(output.contains(QStringLiteral("PASS   : TestZelSetting::readBackInChild")), qPrintable(output));
    }

    // The child half of roundTripInFreshProcess.
    void readBackInChild()
    {
        const QString names = qEnvironmentVariable(childVariable);
        if (names.isEmpty())
            QSKIP("runs only as the child of roundTripInFreshProcess");
        // The organisation is the part before the first slash, the application all that follows.
        // Both must be set before the first setting looks for its file.
        QCoreApplication::setOrganizationName(names.section('/', 0, 0));
        QCoreApplication::setApplicationName(names.section('/', 1));
        // Collects every mismatch instead of stopping at the first, so one run shows all types
        // that do not survive.
        QStringList wrong;
        forEachRoundTripCase([&](const QString &key, auto defaultValue, auto value, int scope) {
            ZelSetting<decltype(defaultValue)> setting(key, defaultValue, scope);
            const auto readBack = setting.value();
            if (!sameValue(readBack, value))
                wrong << key + ": " + describe(readBack) + " instead of " + describe(value);
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join('\n')));
    }

    // Machine scope is often read-only: nothing crashes, the value lives on in
    // memory, and the failure is reported once.
    // The machine scopes are read-only for ordinary users: writing their
    // defaults fails on every start and must not fill the log with warnings.
    void unwritableMachineDefaultIsQuiet()
    {
        // A plain file takes the place of the organisation's folder, so the store of scope 4
        // cannot be created below it.
        writeFile(m_systemConfig + '/' + organisation(), "not a folder");
        ZelSetting<int> setting(QStringLiteral("Machine/quiet"), 7, AbstractZelSetting::SystemAppScope);
        // From here to the end of the test any warning is a failure, so the failed write of the
        // default has to pass silently.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCOMPARE(setting.value(), 7);
        // Nothing is stored that could differ from the default, and a key that cannot be written
        // is not reported as differing.
        QCOMPARE(::writeDefaultSettings({{QStringLiteral("Machine/quiet"), QVariant(7)}}, 4), QStringList());
    }

    void unwritableMachineScope()
    {
        // A file where the organisation folder belongs blocks every write as root too.
        writeFile(m_systemConfig + '/' + organisation(), "not a folder");
        ZelSetting<int> setting(QStringLiteral("Machine/value"), 1, AbstractZelSetting::SystemAppScope);
        int calls = 0;
        QObject context;
        setting.addListener([&](const QString &) { ++calls; }, &context);

        // Each ignoreMessage() lets exactly one matching message through and fails the test if
        // none comes. Together with failOnWarning() this demands one warning in all, although
        // several of the calls below try to write.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("Settings could not be saved to .*")));
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));
        QCOMPARE(setting.value(), 1);
        // The write fails, yet the setting keeps the 2 in memory and calls its listener once, as
        // for a stored change.
        setting.setValue(2);
        QCOMPARE(setting.value(), 2);
        QCOMPARE(calls, 1);
        // Unlike setValue(), store() and load() tell their caller about the failure by returning
        // false.
        QVERIFY(!setting.store(QVariant(3)));
        QVERIFY(!setting.load());
        QCOMPARE(::writeDefaultSettings({{QStringLiteral("Machine/value"), QVariant(1)}}, 4), QStringList());
    }
};

KALVOR_TEST_GUILESS_MAIN(TestZelSetting)
#include "tst_zelsetting.moc"
