/*
 * Checks the NamedEnum class against a table of names, keys and values typed in by hand, so that a
 * renamed, reordered or renumbered enumerator fails here. The table feeds the direct comparison
 * with the static meta object and also the data functions, which turn it into one row per
 * enumeration or per key. From each row the tests go by name to a metatype, then through the
 * string helpers, the QVariant conversions and QDataStream, and expect the same integers each
 * time. The last tests cover debug and log text and a repeated registration.
 */
#include "framework/core/Logger.h"
#include "framework/core/NamedEnum.h"

#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <QDataStream>

#include <utility>
#include <vector>

namespace {

// One enumeration as the meta object has to report it. The keys stay in declaration order, because
// enumerationsInOrder() compares them by index and variantStreamRoundTrip_data() takes the last
// one, so the list must not be empty.
struct EnumTable
{
    const char *name;
    std::vector<std::pair<const char *, int>> keys;
};

// Written out independently of the class: names, keys and values in order.
const std::vector<EnumTable> &expectedEnums()
{
    // Built on the first call and shared by all later ones. Only RotationAngle has values that
    // differ from the key's position: ROT_90 stands at index 1 but has the value 90, so code that
    // mixes up index and value fails on that entry.
    static const std::vector<EnumTable> table = {
        {"DebayerMode",
         {{"DebayerBilinear", 0},
          {"DebayerAHD", 1},
          {"DebayerMosaic", 2},
          {"DebayerMHC", 3},
          {"DebayerVNG", 4},
          {"DebayerDCB", 5},
          {"DebayerNone", 6}}},
        {"BayerSelectionMode",
         {{"BayerSelection_G1", 0},
          {"BayerSelection_R", 1},
          {"BayerSelection_B", 2},
          {"BayerSelection_G2", 3},
          {"BayerSelection_ALL", 4}}},
        {"InterpolationMode",
         {{"InterpolateNearestNeighbour", 0},
          {"InterpolateLinear", 1},
          {"InterpolateCubic", 2},
          {"InterpolateArea", 3},
          {"InterpolateLanczos4", 4}}},
        {"ColorMap",
         {{"GrayScale", 0},
          {"Rainbow", 1},
          {"PseudoRandom", 2},
          {"MinIsWhite", 3},
          {"AlphaBlack", 4},
          {"AlphaWhite", 5},
          {"Autumn", 6},
          {"Jet", 7},
          {"Turbo", 8},
          {"Bone", 9},
          {"Winter", 10},
          {"Rainbow2", 11},
          {"Ocean", 12},
          {"Summer", 13},
          {"Spring", 14},
          {"Cool", 15},
          {"Hot", 16},
          {"Pink", 17},
          {"HSV", 18},
          {"Parula", 19},
          {"WesBottleRocket1", 20},
          {"WesBottleRocket2", 21},
          {"WesRushmore1", 22},
          {"WesRushmore", 23},
          {"WesRoyal1", 24},
          {"WesRoyal2", 25},
          {"WesZissou1", 26},
          {"WesDarjeeling1", 27},
          {"WesDarjeeling2", 28},
          {"WesChevalier1", 29},
          {"WesFantasticFox1", 30},
          {"WesMoonrise1", 31},
          {"WesMoonrise2", 32},
          {"WesMoonrise3", 33},
          {"WesCavalcanti1", 34},
          {"WesGrandBudapest1", 35},
          {"WesGrandBudapest2", 36},
          {"WesIsleofDogs1", 37},
          {"WesIsleofDogs2", 38}}},
        {"ContourMode", {{"ContourModeEdge", 0}, {"ContourModeOrientation", 1}, {"ContourModeEdgeAndOrientation", 2}}},
        {"ThresholdMode",
         {{"ThresholdModeBinary", 0},
          {"ThresholdModeBinaryInv", 1},
          {"ThresholdModeTruncate", 2},
          {"ThresholdModeToZero", 3},
          {"ThresholdModeToZeroInv", 4}}},
        {"ComparisonOp", {{"EQ", 0}, {"LT", 1}, {"GT", 2}}},
        {"DistortionType",
         {{"DistortionType_None", 0},
          {"DistortionType_Pictran", 1},
          {"DistortionType_Doe", 2},
          {"DistortionType_Australis", 3},
          {"DistortionType_Luhmann", 4},
          {"DistortionType_Inpho", 5},
          {"DistortionType_CV", 6}}},
        {"RadiometricCorrectionType",
         {{"RadiometricCorrectionType_None", 0},
          {"RadiometricCorrectionType_DsnuPerChannelDevignette", 1},
          {"RadiometricCorrectionType_DsnuAllDevignette", 2}}},
        {"RotationAngle", {{"ROT_0", 0}, {"ROT_90", 90}, {"ROT_180", 180}, {"ROT_270", 270}}},
        {"RotationFormat",
         {{"RotationFormatOmegaPhiKappa", 0},
          {"RotationFormatRollPitchYaw", 1},
          {"RotationFormatQuaternion", 2},
          {"RotationFormat3x3Matrix", 3},
          {"RotationFormatRotationVector", 4}}},
        {"StartupBehavior", {{"Startup_Normal", 0}, {"Startup_Minimized", 1}, {"Startup_Fullscreen", 2}}},
        {"GammaCorrectionMode", {{"Global", 0}, {"PerChannel", 1}}},
        {"MatchesConsistencyCheck",
         {{"AcceptAllMatches", 0}, {"OnlyAcceptConsistentMatches", 1}, {"OnlyAcceptRedundantMatches", 2}}},
        {"ProcessingType", {{"GPU", 0}, {"CPU", 1}, {"GPU_and_CPU", 2}}},
        {"CoordinateSystem", {{"Cartesian", 0}, {"ENU", 1}, {"ECEF", 2}}},
        {"QuorImageFormat",
         {{"QuorImageFormat_tiff16", 0},
          {"QuorImageFormat_tiff8", 1},
          {"QuorImageFormat_jpg", 2},
          {"QuorImageFormat_png", 3},
          {"QuorImageFormat_bmp", 4},
          {"QuorImageFormat_pyr", 5},
          {"QuorImageFormat_jp2", 6}}},
    };
    return table;
}

// Finds a metatype by its registered name. An unknown name gives an invalid QMetaType instead of
// an error, so the callers have to check or compare the result.
QMetaType typeNamed(const QString &name)
{
    return QMetaType::fromName(name.toLatin1());
}

} // namespace

class TestNamedEnum : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enumerationsInOrder()
    {
        const QMetaObject &meta = NamedEnum::staticMetaObject;
        const auto &expected = expectedEnums();
        // This has to come before the loop: expected is indexed up to the meta object's count, and
        // QCOMPARE leaves the function on a mismatch, so the index cannot run past the table.
        QCOMPARE(size_t(meta.enumeratorCount()), expected.size());
        for (int i = 0; i < meta.enumeratorCount(); ++i) {
            const QMetaEnum e = meta.enumerator(i);
            // For two C strings QCOMPARE compares the text and not the addresses.
            QCOMPARE(e.name(), expected[i].name);
            QVERIFY(!e.isFlag());
            // Unscoped enumerations put their keys directly into the class, which is why the tests
            // can write NamedEnum::ROT_90 without RotationAngle.
            QVERIFY(!e.isScoped());
            // Guards the index k in the same way as the count check above guards i.
            QCOMPARE(size_t(e.keyCount()), expected[i].keys.size());
            for (int k = 0; k < e.keyCount(); ++k) {
                QCOMPARE(e.key(k), expected[i].keys[k].first);
                QCOMPARE(e.value(k), expected[i].keys[k].second);
            }
        }
    }

    void metaTypeNames_data()
    {
        QTest::addColumn<QString>("name");
        for (const auto &e : expectedEnums())
            QTest::newRow(e.name) << QString::fromLatin1(e.name);
    }
    void metaTypeNames()
    {
        QFETCH(QString, name);
        const QMetaType full = typeNamed(QStringLiteral("NamedEnum::") + name);
        // Checked first, since the name, size and flags below mean nothing for an invalid type.
        QVERIFY(full.isValid());
        QCOMPARE(full.name(), QByteArray("NamedEnum::" + name.toLatin1()));
        // The bare name is an alias: it leads to the same metatype, whose own name stays the
        // qualified one.
        QCOMPARE(typeNamed(name), full);
        // Other tests here rely on the four bytes: keyRoundTrips() reads the stored value through
        // a const int pointer, and variantStreamRoundTrip() builds a variant from the address of
        // an int.
        QCOMPARE(full.sizeOf(), qsizetype(4));
        QVERIFY(full.flags() & QMetaType::IsEnumeration);
        // Both spellings are accepted, but the QMetaEnum reports the bare name in either case.
        QCOMPARE(NamedEnum::metaEnum(name).name(), name.toLatin1());
        QCOMPARE(NamedEnum::metaEnum(QStringLiteral("NamedEnum::") + name).name(), name.toLatin1());
    }

    void metaTypesMatchTheirEnums()
    {
        // Ties the C++ types to the registered names. The table tests work with names alone and
        // would not notice a name that is registered for the wrong type.
        QCOMPARE(QMetaType::fromType<NamedEnum::DebayerMode>(), typeNamed(QStringLiteral("DebayerMode")));
        QCOMPARE(QMetaType::fromType<NamedEnum::StartupBehavior>(),
                 typeNamed(QStringLiteral("NamedEnum::StartupBehavior")));
        QCOMPARE(QMetaType::fromType<NamedEnum::QuorImageFormat>(), typeNamed(QStringLiteral("QuorImageFormat")));
    }

    // key -> value -> key for every key of every enumeration, through the
    // class's helpers and through the registered QVariant conversions.
    void keyRoundTrips_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::addColumn<int>("value");
        // The row name is formatted from both parts, for example RotationAngle::ROT_90 with the
        // value 90, so a failure points to the exact key.
        for (const auto &e : expectedEnums())
            for (const auto &[key, value] : e.keys)
                QTest::addRow("%s::%s", e.name, key)
                    << QString::fromLatin1(e.name) << QString::fromLatin1(key) << value;
    }
    void keyRoundTrips()
    {
        QFETCH(QString, type);
        QFETCH(QString, key);
        QFETCH(int, value);
        const QMetaType metaType = typeNamed(QStringLiteral("NamedEnum::") + type);

        const QVariant byBare = NamedEnum::fromString(type, key);
        const QVariant byFull = NamedEnum::fromString(QStringLiteral("NamedEnum::") + type, key);
        QCOMPARE(byBare.metaType(), metaType);
        QCOMPARE(byFull.metaType(), metaType);
        // Reads the stored integer without any conversion. The toInt() check below then covers the
        // conversion separately.
        QCOMPARE(*static_cast<const int *>(byBare.constData()), value);
        QCOMPARE(byFull, byBare);
        QCOMPARE(byBare.toInt(), value);
        QCOMPARE(NamedEnum::toString(byBare), key);
        QCOMPARE(NamedEnum::metaEnum(byBare).name(), type.toLatin1());

        // From here on QVariant converts by itself, without the class's helpers, and must give the
        // same key and value.
        QCOMPARE(byBare.toString(), key);
        QVariant text(key);
        // convert() changes the variant in place and returns false on failure; after it, text
        // holds the enumeration and no longer a string.
        QVERIFY(text.convert(metaType));
        QCOMPARE(text, byBare);
    }

    // There are two kinds of failure. A known type with an unknown key gives a valid variant of
    // that type holding -1, while an unknown type gives an invalid variant, so isValid() alone
    // does not show that a key was found.
    void unknownKeysAndTypes()
    {
        // Keys are matched with their case: DebayerDCB exists, debayerdcb does not.
        const QVariant lower = NamedEnum::fromString(QStringLiteral("DebayerMode"), QStringLiteral("debayerdcb"));
        QCOMPARE(lower.metaType(), QMetaType::fromType<NamedEnum::DebayerMode>());
        QCOMPARE(lower.toInt(), -1);
        // The digits of a value are not accepted as a key, although 5 is the value of DebayerDCB.
        QCOMPARE(NamedEnum::fromString(QStringLiteral("DebayerMode"), QStringLiteral("5")).toInt(), -1);

        // Wrong case, an unknown name, a null string and the class prefix with nothing after it
        // all count as unknown types.
        for (const QString &type :
             {QStringLiteral("debayermode"), QStringLiteral("NoSuchEnum"), QString(), QStringLiteral("NamedEnum::")}) {
            QVERIFY(!NamedEnum::fromString(type, QStringLiteral("DebayerDCB")).isValid());
            QVERIFY(!NamedEnum::metaEnum(type).isValid());
            // An invalid QMetaEnum has no keys, so a loop over them simply does not run.
            QCOMPARE(NamedEnum::metaEnum(type).keyCount(), 0);
        }
        // The lookup goes by the variant's type. A plain int or an empty variant names no
        // enumeration.
        QVERIFY(!NamedEnum::metaEnum(QVariant(5)).isValid());
        QVERIFY(!NamedEnum::metaEnum(QVariant()).isValid());
    }

    void valuesWithoutKeys()
    {
        QCOMPARE(NamedEnum::toString(QVariant::fromValue(NamedEnum::ROT_90)), QStringLiteral("ROT_90"));
        // 45 lies between the keys ROT_0 and ROT_90. The variant has the right type, but no key
        // has this value, so the text is empty.
        QCOMPARE(NamedEnum::toString(QVariant::fromValue(static_cast<NamedEnum::RotationAngle>(45))), QString());
        // The number 90 and the text ROT_90 would fit a key, but their variants are of type int
        // and QString, so no enumeration can be searched and the result is empty.
        QCOMPARE(NamedEnum::toString(QVariant(90)), QString());
        QCOMPARE(NamedEnum::toString(QVariant(QStringLiteral("ROT_90"))), QString());
        QCOMPARE(NamedEnum::toString(QVariant()), QString());
    }

    void variantConversions()
    {
        QCOMPARE(QVariant(QStringLiteral("Startup_Minimized")).value<NamedEnum::StartupBehavior>(),
                 NamedEnum::Startup_Minimized);
        // The key must be complete: without its Startup_ prefix it is not found, and the
        // conversion gives -1 as fromString() does.
        QCOMPARE(int(QVariant(QStringLiteral("Minimized")).value<NamedEnum::StartupBehavior>()), -1);
        QCOMPARE(QVariant::fromValue(NamedEnum::Jet).toString(), QStringLiteral("Jet"));
        QCOMPARE(QVariant::fromValue(NamedEnum::ROT_180).toInt(), 180);
        // An int is converted by value, here 2 to ECEF.
        QVariant fromInt(2);
        QVERIFY(fromInt.convert(QMetaType::fromType<NamedEnum::CoordinateSystem>()));
        QCOMPARE(fromInt.value<NamedEnum::CoordinateSystem>(), NamedEnum::ECEF);
    }

    void colorMapKeys()
    {
        const QMetaEnum colorMap = NamedEnum::metaEnum(QStringLiteral("NamedEnum::ColorMap"));
        // The values run from 0 to 38 without a gap, which makes 39 keys, and the last one has 38
        // both as index and as value.
        QCOMPARE(colorMap.keyCount(), 39);
        QCOMPARE(colorMap.key(38), "WesIsleofDogs2");
        QCOMPARE(colorMap.value(38), 38);
    }

    void streamedAsInt32()
    {
        QByteArray bytes;
        {
            // The inner block ends the stream's life before the bytes are compared.
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << NamedEnum::ROT_270;
        }
        // 270 is 1 * 256 + 14, hence 01 0e at the end in QDataStream's default big-endian order.
        // The length is passed because the text starts with a zero byte, at which a plain C string
        // would end.
        QCOMPARE(bytes, QByteArray("\x00\x00\x01\x0e", 4));

        QByteArray little;
        {
            QDataStream out(&little, QIODevice::WriteOnly);
            // The value follows the byte order set on the stream, so 5 now has its low byte first.
            out.setByteOrder(QDataStream::LittleEndian);
            out << NamedEnum::DebayerDCB;
        }
        QCOMPARE(little, QByteArray("\x05\x00\x00\x00", 4));

        // A value that is no key is read back as it was written.
        QByteArray raw;
        {
            QDataStream out(&raw, QIODevice::WriteOnly);
            // Writes plain integers in the layout checked above. 77 is beyond the last ColorMap
            // value and -3 is negative, so any range check or clamping on reading would show.
            out << qint32(77) << qint32(-3);
        }
        QDataStream in(raw);
        NamedEnum::ColorMap a;
        NamedEnum::ColorMap b;
        in >> a >> b;
        QCOMPARE(int(a), 77);
        QCOMPARE(int(b), -3);
    }

    void variantStreamRoundTrip_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<int>("value");
        // The last key has the largest value of its enumeration, for example 270 for
        // RotationAngle, which needs more than one byte.
        for (const auto &e : expectedEnums())
            QTest::newRow(e.name) << QString::fromLatin1(e.name) << e.keys.back().second;
    }
    void variantStreamRoundTrip()
    {
        QFETCH(QString, type);
        QFETCH(int, value);
        const QMetaType metaType = typeNamed(type);
        // This constructor copies as many bytes as the metatype's size from the address, so an int
        // fits only because the enumerations are four bytes wide.
        const QVariant original(metaType, &value);
        QByteArray bytes;
        {
            QDataStream out(&bytes, QIODevice::WriteOnly);
            out << original;
        }
        // The metatype name followed by the value as a big-endian int32.
        const QByteArray name = "NamedEnum::" + type.toLatin1();
        // The reader finds the type again by this name, so the name must be registered and must
        // not change, or stored variants can no longer be read.
        QVERIFY(bytes.contains(name));
        // Builds the expected bytes from hex digits: 270 gives 10e, padded on the left to
        // 0000010e, which is 00 00 01 0e.
        QCOMPARE(bytes.right(4), QByteArray::fromHex(QByteArray::number(value, 16).rightJustified(8, '0')));
        QDataStream in(bytes);
        QVariant restored;
        in >> restored;
        // An unknown type name or too few bytes would show in the stream's status.
        QCOMPARE(in.status(), QDataStream::Ok);
        QCOMPARE(restored.metaType(), metaType);
        QCOMPARE(restored, original);
    }

    void orderAndDebugText()
    {
        QVERIFY(QVariant::fromValue(NamedEnum::ROT_90) == QVariant::fromValue(NamedEnum::ROT_90));
        // Variants of one enumeration are ordered by their integers, here 90 before 180.
        QCOMPARE(QVariant::compare(QVariant::fromValue(NamedEnum::ROT_90), QVariant::fromValue(NamedEnum::ROT_180)),
                 QPartialOrdering::Less);

        QString debugText;
        // The temporary QDebug writes into the string when the statement ends. The output is the
        // number and not the key; nospace() keeps a blank from following it.
        QDebug(&debugText).nospace() << NamedEnum::DebayerDCB;
        QCOMPARE(debugText, QStringLiteral("5"));

        // The sink has to exist before the message is logged, as it collects the texts. LogStream
        // puts a space after each item, so the expected text ends with one.
        RecordingSink sink;
        LogStream(Log::Info) << "mode" << NamedEnum::DebayerDCB;
        QCOMPARE(sink.texts(), QStringList{QStringLiteral("mode 5 ")});
    }

    void registrationIsIdempotent()
    {
        // The type is known before this function calls registerTypes() itself. The repeated call
        // must succeed, keep both names on the same metatype and leave the conversion to text
        // working.
        const QMetaType before = QMetaType::fromName("DebayerMode");
        QVERIFY(before.isValid());
        QVERIFY(NamedEnum::registerTypes());
        QCOMPARE(QMetaType::fromName("DebayerMode"), before);
        QCOMPARE(QMetaType::fromName("NamedEnum::DebayerMode"), before);
        QCOMPARE(QVariant::fromValue(NamedEnum::DebayerDCB).toString(), QStringLiteral("DebayerDCB"));
    }
};

// The moc output is included below because the Q_OBJECT class is declared in a .cpp; without it
// the class would have no meta object.
KALVOR_TEST_GUILESS_MAIN(TestNamedEnum)
#include "tst_namedenum.moc"
