#pragma once

// The program-wide enumerations. Each is a Qt meta-enumeration of NamedEnum, so
// its values have key texts ("DebayerDCB", "Startup_Minimized") that can be
// looked up by the enumeration's name at run time, and a metatype named
// "NamedEnum::" plus the enumeration's name, with the bare name as an alias.
// A QVariant holding a value converts to and from its key text and streams as
// a signed 32-bit integer; its debug text is the integer.

#include <QDebug>
#include <QMetaEnum>
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QVariant>

class NamedEnum
{
    Q_GADGET

public:
    enum DebayerMode : int {
        DebayerBilinear = 0,
        DebayerAHD = 1,
        DebayerMosaic = 2,
        DebayerMHC = 3,
        DebayerVNG = 4,
        DebayerDCB = 5,
        DebayerNone = 6,
    };
    Q_ENUM(DebayerMode)

    enum BayerSelectionMode : int {
        BayerSelection_G1 = 0,
        BayerSelection_R = 1,
        BayerSelection_B = 2,
        BayerSelection_G2 = 3,
        BayerSelection_ALL = 4,
    };
    Q_ENUM(BayerSelectionMode)

    enum InterpolationMode : int {
        InterpolateNearestNeighbour = 0,
        InterpolateLinear = 1,
        InterpolateCubic = 2,
        InterpolateArea = 3,
        InterpolateLanczos4 = 4,
    };
    Q_ENUM(InterpolationMode)

    enum ColorMap : int {
        GrayScale = 0,
        Rainbow = 1,
        PseudoRandom = 2,
        MinIsWhite = 3,
        AlphaBlack = 4,
        AlphaWhite = 5,
        Autumn = 6,
        Jet = 7,
        Turbo = 8,
        Bone = 9,
        Winter = 10,
        Rainbow2 = 11,
        Ocean = 12,
        Summer = 13,
        Spring = 14,
        Cool = 15,
        Hot = 16,
        Pink = 17,
        HSV = 18,
        Parula = 19,
        WesBottleRocket1 = 20,
        WesBottleRocket2 = 21,
        WesRushmore1 = 22,
        WesRushmore = 23,
        WesRoyal1 = 24,
        WesRoyal2 = 25,
        WesZissou1 = 26,
        WesDarjeeling1 = 27,
        WesDarjeeling2 = 28,
        WesChevalier1 = 29,
        WesFantasticFox1 = 30,
        WesMoonrise1 = 31,
        WesMoonrise2 = 32,
        WesMoonrise3 = 33,
        WesCavalcanti1 = 34,
        WesGrandBudapest1 = 35,
        WesGrandBudapest2 = 36,
        WesIsleofDogs1 = 37,
        WesIsleofDogs2 = 38,
    };
    Q_ENUM(ColorMap)

    enum ContourMode : int {
        ContourModeEdge = 0,
        ContourModeOrientation = 1,
        ContourModeEdgeAndOrientation = 2,
    };
    Q_ENUM(ContourMode)

    enum ThresholdMode : int {
        ThresholdModeBinary = 0,
        ThresholdModeBinaryInv = 1,
        ThresholdModeTruncate = 2,
        ThresholdModeToZero = 3,
        ThresholdModeToZeroInv = 4,
    };
    Q_ENUM(ThresholdMode)

    enum ComparisonOp : int {
        EQ = 0,
        LT = 1,
        GT = 2,
    };
    Q_ENUM(ComparisonOp)

    enum DistortionType : int {
        DistortionType_None = 0,
        DistortionType_Pictran = 1,
        DistortionType_Doe = 2,
        DistortionType_Australis = 3,
        DistortionType_Luhmann = 4,
        DistortionType_Inpho = 5,
        DistortionType_CV = 6,
    };
    Q_ENUM(DistortionType)

    enum RadiometricCorrectionType : int {
        RadiometricCorrectionType_None = 0,
        RadiometricCorrectionType_DsnuPerChannelDevignette = 1,
        RadiometricCorrectionType_DsnuAllDevignette = 2,
    };
    Q_ENUM(RadiometricCorrectionType)

    enum RotationAngle : int {
        ROT_0 = 0,
        ROT_90 = 90,
        ROT_180 = 180,
        ROT_270 = 270,
    };
    Q_ENUM(RotationAngle)

    enum RotationFormat : int {
        RotationFormatOmegaPhiKappa = 0,
        RotationFormatRollPitchYaw = 1,
        RotationFormatQuaternion = 2,
        RotationFormat3x3Matrix = 3,
        RotationFormatRotationVector = 4,
    };
    Q_ENUM(RotationFormat)

    enum StartupBehavior : int {
        Startup_Normal = 0,
        Startup_Minimized = 1,
        Startup_Fullscreen = 2,
    };
    Q_ENUM(StartupBehavior)

    enum GammaCorrectionMode : int {
        Global = 0,
        PerChannel = 1,
    };
    Q_ENUM(GammaCorrectionMode)

    enum MatchesConsistencyCheck : int {
        AcceptAllMatches = 0,
        OnlyAcceptConsistentMatches = 1,
        OnlyAcceptRedundantMatches = 2,
    };
    Q_ENUM(MatchesConsistencyCheck)

    enum ProcessingType : int {
        GPU = 0,
        CPU = 1,
        GPU_and_CPU = 2,
    };
    Q_ENUM(ProcessingType)

    enum CoordinateSystem : int {
        Cartesian = 0,
        ENU = 1,
        ECEF = 2,
    };
    Q_ENUM(CoordinateSystem)

    enum QuorImageFormat : int {
        QuorImageFormat_tiff16 = 0,
        QuorImageFormat_tiff8 = 1,
        QuorImageFormat_jpg = 2,
        QuorImageFormat_png = 3,
        QuorImageFormat_bmp = 4,
        QuorImageFormat_pyr = 5,
        QuorImageFormat_jp2 = 6,
    };
    Q_ENUM(QuorImageFormat)

    // Registers the aliases and the QString converters of every enumeration.
    // Runs once before main; later calls only return true.
    static bool registerTypes();

    // The meta-enumeration named typeName, with any "NamedEnum::" removed;
    // invalid when there is none (names are case-sensitive).
    static QMetaEnum metaEnum(const QString &typeName);
    // The meta-enumeration of the value's metatype; invalid unless it is one of
    // these enumerations.
    static QMetaEnum metaEnum(const QVariant &value);

    // A QVariant of the named enumeration holding the key's value, -1 when the
    // enumeration has no such key (keys are case-sensitive); invalid when the
    // type name names no enumeration.
    static QVariant fromString(const QString &typeName, const QString &key);
    // The key of the held value; empty when it is no value of these
    // enumerations or has no key.
    static QString toString(const QVariant &value);
};

// Every enumeration, in registration order.
#define KALVOR_NAMED_ENUMS(X)                                                                                          \
    X(DebayerMode)                                                                                                     \
    X(BayerSelectionMode)                                                                                              \
    X(InterpolationMode)                                                                                               \
    X(ColorMap)                                                                                                        \
    X(ContourMode)                                                                                                     \
    X(ThresholdMode)                                                                                                   \
    X(ComparisonOp)                                                                                                    \
    X(DistortionType)                                                                                                  \
    X(RadiometricCorrectionType)                                                                                       \
    X(RotationAngle)                                                                                                   \
    X(RotationFormat)                                                                                                  \
    X(StartupBehavior)                                                                                                 \
    X(GammaCorrectionMode)                                                                                             \
    X(MatchesConsistencyCheck)                                                                                         \
    X(ProcessingType)                                                                                                  \
    X(CoordinateSystem)                                                                                                \
    X(QuorImageFormat)

// Registers E as a metatype under name (aliasing "NamedEnum::" + name), then the
// converters E to QString and QString to E. Returns the metatype id.
template<typename E>
int registerType(const char *name)
{
    const int id = qRegisterMetaType<E>(name);
    QMetaType::registerConverter<E, QString>(
        [](const E &value) { return NamedEnum::toString(QVariant::fromValue(value)); });
    QMetaType::registerConverter<QString, E>([](const QString &text) {
        const QMetaType type = QMetaType::fromType<E>();
        const QVariant found = NamedEnum::fromString(QString::fromLatin1(type.name()), text);
        if (found.metaType() == type)
            return *static_cast<const E *>(found.constData());
        E converted = static_cast<E>(0);
        QMetaType::convert(found.metaType(), found.constData(), type, &converted);
        return converted;
    });
    return id;
}

// The debug text of a value is its integer, as in stored settings.
#define KALVOR_NAMED_ENUM_DEBUG(E)                                                                                     \
    inline QDebug operator<<(QDebug debug, NamedEnum::E value)                                                         \
    {                                                                                                                  \
        return debug << static_cast<int>(value);                                                                       \
    }
KALVOR_NAMED_ENUMS(KALVOR_NAMED_ENUM_DEBUG)
#undef KALVOR_NAMED_ENUM_DEBUG

// Pulls the registration into every program that uses these enumerations,
// even one that never calls into NamedEnum.cpp directly.
inline const bool namedEnumTypesRegistered = NamedEnum::registerTypes();
