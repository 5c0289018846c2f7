/*
 * Edits a QVariant of a known metatype: createVariantWidget() picks the adapter for a type id,
 * setHints() may tune it, setValue() fills its controls and value() reads them back. Each adapter
 * builds its control, passes it to setWidget() and lets changes surface as edited(). Points,
 * sizes, rectangles and vectors sit on two shared bases that hold a list of integer or fractional
 * fields. Hints belong before the value, because a URL's label text and a fractional box's range
 * depend on them when setValue() runs.
 */
#include "framework/frame/VariantWidgets.h"

#include "framework/core/MultiPrecisionFloat.h"
#include "framework/core/NamedEnum.h"
#include "framework/frame/SmartLineEdit.h"
#include "framework/widgets/FileChooser.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateTimeEdit>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRect>
#include <QRegularExpression>
#include <QSpinBox>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <cmath>
#include <limits>

namespace {

// A QSpinBox starts with the range 0 to 99 and clamps what it is given, so the integer editors
// open it to every int; negative sizes and coordinates then survive the round trip.
constexpr int fullIntMinimum = std::numeric_limits<int>::min();
constexpr int fullIntMaximum = std::numeric_limits<int>::max();

// Puts the fields behind their labels into container: in one row, or in two
// rows of two.
void layOutFields(QWidget *container, const QStringList &labels, const QList<QWidget *> &fields, bool twoRows)
{
    if (twoRows) {
        auto *grid = new QGridLayout(container);
        grid->setContentsMargins(0, 0, 0, 0);
        // Field i goes to row i / 2, with its label in column 0 or 2 and itself right of it: field
        // 2 gets row 1, columns 0 and 1. labels needs an entry for each field.
        for (int i = 0; i < int(fields.size()); ++i) {
            grid->addWidget(new QLabel(labels.at(i)), i / 2, (i % 2) * 2);
            grid->addWidget(fields.at(i), i / 2, (i % 2) * 2 + 1);
        }
        grid->setColumnStretch(1, 1);
        grid->setColumnStretch(3, 1);
        return;
    }
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    for (int i = 0; i < int(fields.size()); ++i) {
        row->addWidget(new QLabel(labels.at(i)), 0);
        row->addWidget(fields.at(i), 1);
    }
}

// The container of the colour and URL editors: a sunken label and "...".
QWidget *labelWithButton(QLabel **label, QPushButton **button, QWidget *parent)
{
    // The label and button start without a parent; adding them to the row makes them children of
    // container, so they are deleted with it.
    auto *container = new QWidget(parent);
    auto *row = new QHBoxLayout(container);
    row->setContentsMargins(0, 0, 0, 0);
    *label = new QLabel;
    (*label)->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    (*label)->setMaximumHeight(20);
    *button = new QPushButton(QStringLiteral("..."));
    (*button)->setFixedSize(30, 22);
    row->addWidget(*label);
    row->addWidget(*button);
    return container;
}

// Serves QColor and the vector types, for which QVariant has no conversion member of its own. A
// value that cannot be converted yields a default-constructed T.
template<typename T>
T convertedValue(const QVariant &value)
{
    return value.value<T>(); // through the metatype system for other types
}

// The mode's dialog; the URL mode has none.
QString choosePath(UrlWidget::Mode mode, QWidget *parent, const QString &startFolder)
{
    switch (mode) {
    case UrlWidget::DirectoryMode:
        return FileChooser::folder(parent, QStringLiteral("Select directory"), startFolder);
    case UrlWidget::OpenFileMode:
        return FileChooser::openFile(parent, QStringLiteral("Select file"), startFolder, QString());
    case UrlWidget::SaveFileMode:
        return FileChooser::saveFile(parent, QStringLiteral("Select save file"), startFolder);
    case UrlWidget::UrlMode:
        break;
    }
    return QString();
}

} // namespace

// BoolWidget

BoolWidget::BoolWidget(QWidget *parent)
    : m_box(new QCheckBox(parent))
{
    setWidget(m_box);
    // stateChanged also fires when setChecked() changes the box, so setValue() with a different
    // value emits edited() too.
    connect(m_box, &QCheckBox::stateChanged, this, &AbstractVariantWidget::edited);
}

void BoolWidget::setValue(const QVariant &value)
{
    m_box->setChecked(value.toBool());
}

QVariant BoolWidget::value() const
{
    return m_box->isChecked();
}

// IntWidget

IntWidget::IntWidget(QWidget *parent)
    : m_box(new QSpinBox(parent))
{
    m_box->setRange(fullIntMinimum, fullIntMaximum);
    setWidget(m_box);
    connect(m_box, &QSpinBox::valueChanged, this, &AbstractVariantWidget::edited);
}

void IntWidget::setValue(const QVariant &value)
{
    m_box->setValue(value.toInt());
}

QVariant IntWidget::value() const
{
    return m_box->value();
}

// Takes the range from the first hint, with the bounds in either order: "10-20" gives 10 to 20,
// and "5--5" gives -5 to 5. A malformed hint leaves the range alone and is reported through error,
// which must not be null then.
void IntWidget::setHints(const QStringList &hints, QString *error)
{
    if (hints.isEmpty())
        return;
    static const QRegularExpression range(QStringLiteral("([-+]?[0-9]+)-([-+]?[0-9]+)"));
    const QRegularExpressionMatch match = range.match(hints.first());
    if (!match.hasMatch()) {
        *error = QStringLiteral("IntWidget: Malformed hint") + hints.first();
        return;
    }
    const int first = match.captured(1).toInt(nullptr, 10);
    const int second = match.captured(2).toInt(nullptr, 10);
    m_box->setRange(std::min(first, second), std::max(first, second));
}

// DoubleWidget

DoubleWidget::DoubleWidget(QWidget *parent)
    : m_box(new QDoubleSpinBox(parent))
{
    setWidget(m_box);
    connect(m_box, &QDoubleSpinBox::valueChanged, this, &AbstractVariantWidget::edited);
}

// Keeps the exact value beside the box, which rounds to its decimals and clamps to its range.
// Without a hinted range the box's limits are widened to take in a finite value: 250 raises the
// default maximum of 99.99. Infinities and NaN do not become a limit.
void DoubleWidget::setValue(const QVariant &value)
{
    m_given = value.toDouble();
    if (!m_rangeHinted && std::isfinite(m_given)) {
        if (m_given > m_box->maximum())
            m_box->setMaximum(m_given);
        if (m_given < m_box->minimum())
            m_box->setMinimum(m_given);
    }
    m_box->setValue(m_given);
    m_shown = m_box->value();
    m_hasGiven = true;
}

// With two decimals 0.12345 shows as 0.12, yet 0.12345 is returned as long as the box shows 0.12,
// so reading an untouched box does not round the value. Once the box shows another number, that
// number is returned.
QVariant DoubleWidget::value() const
{
    const double shown = m_box->value();
    return m_hasGiven && shown == m_shown ? m_given : shown;
}

// Reads the range from the second hint; with fewer than two hints nothing changes. The decimals
// come from the bound that has more of them: "0-1.50" gives the last groups "0" and ".50", hence 0
// and 2 decimals, a precision of 2 and a step of 0.01.
void DoubleWidget::setHints(const QStringList &hints, QString *error)
{
    if (hints.size() < 2)
        return;
    static const QRegularExpression range(QStringLiteral(R"(([-+]?[0-9]*(\.?[0-9]+))-([-+]?[0-9]*(\.?[0-9]+)))"));
    const QRegularExpressionMatch match = range.match(hints.at(1));
    if (!match.hasMatch()) {
        *error = QStringLiteral("DoubleWidget: Malformed hint") + hints.at(1);
        return;
    }
    const double first = match.captured(1).toDouble();
    const double second = match.captured(3).toDouble();
    const auto decimalsOf = [](const QString &lastGroup) {
        return lastGroup.startsWith(u'.') ? int(lastGroup.size()) - 1 : 0;
    };
    const int decimals = std::max(decimalsOf(match.captured(2)), decimalsOf(match.captured(4)));
    // Range first: the spin box rounds it to the decimals in force then.
    m_box->setRange(std::min(first, second), std::max(first, second));
    m_box->setDecimals(decimals);
    m_box->setSingleStep(std::pow(10.0, -decimals));
    // From now on setValue() leaves the limits alone, and the box clamps what lies outside them.
    m_rangeHinted = true;
}

// StringWidget

StringWidget::StringWidget(QWidget *parent)
    : m_edit(new QLineEdit(parent))
{
    setWidget(m_edit);
    // textEdited reports typing but not setText(), so setValue() does not emit edited() here.
    connect(m_edit, &QLineEdit::textEdited, this, &AbstractVariantWidget::edited);
}

void StringWidget::setValue(const QVariant &value)
{
    m_edit->setText(value.toString());
}

QVariant StringWidget::value() const
{
    return m_edit->text();
}

// Dates and times

DateWidget::DateWidget(QWidget *parent)
    : m_edit(new QDateEdit(parent))
{
    setWidget(m_edit);
    connect(m_edit, &QDateEdit::dateChanged, this, &AbstractVariantWidget::edited);
}

void DateWidget::setValue(const QVariant &value)
{
    // QDateEdit ignores an invalid date: the box keeps the date it showed, and value() returns
    // that one. The time and date-time editors below behave alike.
    m_edit->setDate(value.toDate());
}

QVariant DateWidget::value() const
{
    return m_edit->date();
}

TimeWidget::TimeWidget(QWidget *parent)
    : m_edit(new QTimeEdit(parent))
{
    setWidget(m_edit);
    connect(m_edit, &QTimeEdit::timeChanged, this, &AbstractVariantWidget::edited);
}

void TimeWidget::setValue(const QVariant &value)
{
    m_edit->setTime(value.toTime());
}

QVariant TimeWidget::value() const
{
    return m_edit->time();
}

DateTimeWidget::DateTimeWidget(QWidget *parent)
    : m_edit(new QDateTimeEdit(parent))
{
    setWidget(m_edit);
    connect(m_edit, &QDateTimeEdit::dateTimeChanged, this, &AbstractVariantWidget::edited);
}

void DateTimeWidget::setValue(const QVariant &value)
{
    m_edit->setDateTime(value.toDateTime());
}

QVariant DateTimeWidget::value() const
{
    return m_edit->dateTime();
}

// ColorWidget

ColorWidget::ColorWidget(QWidget *parent)
{
    QPushButton *button = nullptr;
    setWidget(labelWithButton(&m_label, &button, parent));
    connect(button, &QPushButton::clicked, this, &ColorWidget::openDialog);
}

// m_color holds the full colour, while name() gives "#rrggbb" without alpha: a half-transparent
// red is shown as plain red, but value() still returns its alpha.
void ColorWidget::setValue(const QVariant &value)
{
    m_color = convertedValue<QColor>(value);
    m_label->setStyleSheet(QStringLiteral("QLabel { background: %1 }").arg(m_color.name()));
}

QVariant ColorWidget::value() const
{
    return m_color;
}

void ColorWidget::openDialog()
{
    const QColor chosen =
        QColorDialog::getColor(m_color, widget(), QStringLiteral("Select color"), QColorDialog::ShowAlphaChannel);
    if (!chosen.isValid())
        return;
    setValue(chosen);
    // setValue() only updates the colour and its label, so the change has to be reported here.
    Q_EMIT edited();
}

// UrlWidget

UrlWidget::UrlWidget(QWidget *parent)
{
    QPushButton *button = nullptr;
    setWidget(labelWithButton(&m_label, &button, parent));
    connect(button, &QPushButton::clicked, this, &UrlWidget::openDialog);
}

// Checks each hint against the known ones regardless of case; with several unknown hints error
// names the last. The label is not redrawn, so hints set after a value show at the next
// setValue().
void UrlWidget::setHints(const QStringList &hints, QString *error)
{
    m_hints = hints;
    static const QStringList known = {QStringLiteral("DIR"), QStringLiteral("OPENFILE"), QStringLiteral("SAVEFILE")};
    for (const QString &hint : hints) {
        if (!known.contains(hint, Qt::CaseInsensitive))
            *error = QStringLiteral("unknown hint: ") + hint;
    }
}

// Worked out anew on each call from the first hint alone: "openfile" gives OpenFileMode. No hints,
// or an unknown first one, give UrlMode.
UrlWidget::Mode UrlWidget::mode() const
{
    const QString first = m_hints.value(0);
    if (first.compare(QLatin1String("DIR"), Qt::CaseInsensitive) == 0)
        return DirectoryMode;
    if (first.compare(QLatin1String("OPENFILE"), Qt::CaseInsensitive) == 0)
        return OpenFileMode;
    if (first.compare(QLatin1String("SAVEFILE"), Qt::CaseInsensitive) == 0)
        return SaveFileMode;
    return UrlMode;
}

// In the file modes the label shows the local path, which is empty for a URL that is not a local
// file; m_url keeps the URL all the same.
void UrlWidget::setValue(const QVariant &value)
{
    m_url = value.toUrl();
    m_label->setText(mode() == UrlMode ? m_url.toString() : m_url.toLocalFile());
}

QVariant UrlWidget::value() const
{
    return m_url;
}

void UrlWidget::openDialog()
{
    // The file dialogs start in the current path only if that is an existing directory; otherwise,
    // as for a file or a remote URL, in the application's folder.
    const QString current = m_url.toLocalFile();
    const QString startFolder =
        !current.isEmpty() && QFileInfo(current).isDir() ? current : QCoreApplication::applicationDirPath();
    QUrl chosen;
    if (mode() == UrlMode) {
        const QString text = QInputDialog::getText(widget(), QStringLiteral("Enter URL"), QString(), QLineEdit::Normal,
                                                   m_url.toString());
        if (text.isEmpty())
            return;
        chosen = QUrl::fromUserInput(text).isLocalFile() ? QUrl::fromLocalFile(text) : QUrl(text, QUrl::TolerantMode);
    } else {
        const QString path = choosePath(mode(), widget(), startFolder);
        if (path.isEmpty())
            return;
        chosen = QUrl::fromLocalFile(path);
    }
    setValue(chosen);
    Q_EMIT edited();
}

// Integer composites

IntegerFieldsWidget::IntegerFieldsWidget(const QStringList &labels, bool twoRows, QWidget *parent)
{
    auto *container = new QWidget(parent);
    QList<QWidget *> fields;
    // One spin box per label, in the same order in m_fields and in the layout. The subclasses
    // index fieldValues() by that order, so their labels fix both the count and the meaning of
    // each index. The layout makes container the parent of the boxes.
    for (qsizetype i = 0; i < labels.size(); ++i) {
        auto *field = new QSpinBox;
        field->setRange(fullIntMinimum, fullIntMaximum);
        connect(field, &QSpinBox::valueChanged, this, &AbstractVariantWidget::edited);
        m_fields.append(field);
        fields.append(field);
    }
    layOutFields(container, labels, fields, twoRows);
    setWidget(container);
}

QList<int> IntegerFieldsWidget::fieldValues() const
{
    QList<int> values;
    for (const QSpinBox *field : m_fields)
        values.append(field->value());
    return values;
}

// Surplus values or fields are left alone. Each field that changes emits edited() at once, so a
// slot that calls value() in between sees new and old fields mixed: going from (1, 2) to (3, 4)
// passes through (3, 2).
void IntegerFieldsWidget::setFieldValues(const QList<int> &values)
{
    for (qsizetype i = 0; i < m_fields.size() && i < values.size(); ++i)
        m_fields.at(i)->setValue(values.at(i));
}

PointWidget::PointWidget(QWidget *parent)
    : IntegerFieldsWidget({QStringLiteral("X:"), QStringLiteral("Y:")}, false, parent)
{}

void PointWidget::setValue(const QVariant &value)
{
    const QPoint point = value.toPoint();
    setFieldValues({point.x(), point.y()});
}

QVariant PointWidget::value() const
{
    const QList<int> v = fieldValues();
    return QPoint(v.at(0), v.at(1));
}

SizeWidget::SizeWidget(QWidget *parent)
    : IntegerFieldsWidget({QStringLiteral("Width:"), QStringLiteral("Height:")}, false, parent)
{}

void SizeWidget::setValue(const QVariant &value)
{
    const QSize size = value.toSize();
    setFieldValues({size.width(), size.height()});
}

QVariant SizeWidget::value() const
{
    const QList<int> v = fieldValues();
    return QSize(v.at(0), v.at(1));
}

RectWidget::RectWidget(QWidget *parent)
    : IntegerFieldsWidget(
        {QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("Width:"), QStringLiteral("Height:")}, true, parent)
{}

void RectWidget::setValue(const QVariant &value)
{
    const QRect rect = value.toRect();
    // Position and size rather than corners, so changing X moves the rectangle and keeps its
    // width; QRect's right edge is x + width - 1.
    setFieldValues({rect.x(), rect.y(), rect.width(), rect.height()});
}

QVariant RectWidget::value() const
{
    const QList<int> v = fieldValues();
    return QRect(v.at(0), v.at(1), v.at(2), v.at(3));
}

// Fractional composites

FractionFieldsWidget::FractionFieldsWidget(const QStringList &labels, bool twoRows, QWidget *parent)
{
    auto *container = new QWidget(parent);
    QList<QWidget *> fields;
    for (qsizetype i = 0; i < labels.size(); ++i) {
        // Each field is a whole DoubleWidget, so it keeps the exact value it was given: editing
        // the width of a rectangle leaves an X of 0.12345 unrounded. m_fields owns the adapters,
        // while their spin boxes are children of container.
        m_fields.push_back(std::make_unique<DoubleWidget>(container));
        connect(m_fields.back().get(), &AbstractVariantWidget::edited, this, &AbstractVariantWidget::edited);
        fields.append(m_fields.back()->widget());
    }
    layOutFields(container, labels, fields, twoRows);
    setWidget(container);
}

FractionFieldsWidget::~FractionFieldsWidget() = default;

QList<double> FractionFieldsWidget::fieldValues() const
{
    QList<double> values;
    for (const auto &field : m_fields)
        values.append(field->value().toDouble());
    return values;
}

void FractionFieldsWidget::setFieldValues(const QList<double> &values)
{
    for (size_t i = 0; i < m_fields.size() && qsizetype(i) < values.size(); ++i)
        m_fields[i]->setValue(values.at(qsizetype(i)));
}

PointFWidget::PointFWidget(QWidget *parent)
    : FractionFieldsWidget({QStringLiteral("X:"), QStringLiteral("Y:")}, false, parent)
{}

void PointFWidget::setValue(const QVariant &value)
{
    const QPointF point = value.toPointF();
    setFieldValues({point.x(), point.y()});
}

QVariant PointFWidget::value() const
{
    const QList<double> v = fieldValues();
    return QPointF(v.at(0), v.at(1));
}

SizeFWidget::SizeFWidget(QWidget *parent)
    : FractionFieldsWidget({QStringLiteral("Width:"), QStringLiteral("Height:")}, false, parent)
{}

void SizeFWidget::setValue(const QVariant &value)
{
    const QSizeF size = value.toSizeF();
    setFieldValues({size.width(), size.height()});
}

QVariant SizeFWidget::value() const
{
    const QList<double> v = fieldValues();
    return QSizeF(v.at(0), v.at(1));
}

RectFWidget::RectFWidget(QWidget *parent)
    : FractionFieldsWidget(
        {QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("Width:"), QStringLiteral("Height:")}, true, parent)
{}

void RectFWidget::setValue(const QVariant &value)
{
    const QRectF rect = value.toRectF();
    setFieldValues({rect.x(), rect.y(), rect.width(), rect.height()});
}

QVariant RectFWidget::value() const
{
    const QList<double> v = fieldValues();
    return QRectF(v.at(0), v.at(1), v.at(2), v.at(3));
}

Vector2DWidget::Vector2DWidget(QWidget *parent)
    : FractionFieldsWidget({QStringLiteral("X:"), QStringLiteral("Y:")}, false, parent)
{}

void Vector2DWidget::setValue(const QVariant &value)
{
    const QVector2D vector = convertedValue<QVector2D>(value);
    setFieldValues({vector.x(), vector.y()});
}

QVariant Vector2DWidget::value() const
{
    const QList<double> v = fieldValues();
    // The components are floats. A float goes to double and back unchanged, so untouched fields
    // return what was set, while typed numbers are narrowed to float.
    return QVector2D(float(v.at(0)), float(v.at(1)));
}

Vector3DWidget::Vector3DWidget(QWidget *parent)
    : FractionFieldsWidget({QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("Z:")}, false, parent)
{}

void Vector3DWidget::setValue(const QVariant &value)
{
    const QVector3D vector = convertedValue<QVector3D>(value);
    setFieldValues({vector.x(), vector.y(), vector.z()});
}

QVariant Vector3DWidget::value() const
{
    const QList<double> v = fieldValues();
    return QVector3D(float(v.at(0)), float(v.at(1)), float(v.at(2)));
}

Vector4DWidget::Vector4DWidget(QWidget *parent)
    : FractionFieldsWidget({QStringLiteral("X:"), QStringLiteral("Y:"), QStringLiteral("Z:"), QStringLiteral("W:")},
                           false, parent)
{}

void Vector4DWidget::setValue(const QVariant &value)
{
    const QVector4D vector = convertedValue<QVector4D>(value);
    setFieldValues({vector.x(), vector.y(), vector.z(), vector.w()});
}

QVariant Vector4DWidget::value() const
{
    const QList<double> v = fieldValues();
    return QVector4D(float(v.at(0)), float(v.at(1)), float(v.at(2)), float(v.at(3)));
}

// NamedEnumWidget

namespace {
// Shared by NamedEnumWidget and createVariantWidget(), which tell enum types by this start of the
// metatype's name.
const QString namedEnumPrefix = QStringLiteral("NamedEnum::");
}

NamedEnumWidget::NamedEnumWidget(const QString &typeName, QWidget *parent)
    : m_typeName(typeName)
    , m_box(new QComboBox(parent))
{
    setWidget(m_box);
    connect(m_box, &QComboBox::currentIndexChanged, this, &AbstractVariantWidget::edited);
}

// Ignores a value of any type other than the widget's own. Otherwise refills the list from the
// enum's keys, each item holding its value as user data. Filling moves the current index, so
// edited() can fire before the right item is selected.
void NamedEnumWidget::setValue(const QVariant &value)
{
    const QString valueType = QString::fromLatin1(value.metaType().name());
    if (value.metaType().id() < QMetaType::User || !valueType.startsWith(namedEnumPrefix) || valueType != m_typeName)
        return;
    m_box->clear();
    const QString enumName = m_typeName.mid(namedEnumPrefix.size());
    const QMetaEnum meta = NamedEnum::metaEnum(m_typeName);
    for (int i = 0; meta.isValid() && i < meta.keyCount(); ++i) {
        const QString key = QString::fromLatin1(meta.key(i));
        // For "NamedEnum::Color" the key "ColorDarkRed" loses "Color" and is shown as "Dark Red".
        const QString shown = key.startsWith(enumName) ? key.mid(enumName.size()) : key;
        m_box->addItem(enumKeyToText(shown), NamedEnum::fromString(m_typeName, key));
    }
    // findData() returns -1 for a value that no item holds; then nothing is selected and value()
    // returns an invalid QVariant, as it does before the first setValue().
    m_box->setCurrentIndex(m_box->findData(value, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

QVariant NamedEnumWidget::value() const
{
    return m_box->currentData(Qt::UserRole);
}

// MultiPrecisionFloatWidget

MultiPrecisionFloatWidget::MultiPrecisionFloatWidget(QWidget *parent)
    : m_edit(new SmartLineEdit(parent))
{
    setWidget(m_edit);
    connect(m_edit, &QLineEdit::textEdited, this, &AbstractVariantWidget::edited);
}

void MultiPrecisionFloatWidget::setValue(const QVariant &value)
{
    if (value.metaType() != QMetaType::fromType<MultiPrecisionFloat>())
        return;
    // Keeps the cursor in place, so a refresh does not break off the stepping of one digit.
    m_edit->setTextKeepingCursor(value.value<MultiPrecisionFloat>().toString());
}

QVariant MultiPrecisionFloatWidget::value() const
{
    return QVariant::fromValue(MultiPrecisionFloat::fromString(m_edit->text()));
}

void MultiPrecisionFloatWidget::setHints(const QStringList &, QString *)
{
    // Accepts any hint and ignores it: the precision comes with the value.
}

// enumKeyToText

QString enumKeyToText(const QString &key)
{
    if (key.size() <= 2)
        return key;
    // A word ends at "_" and before a capital that follows a non-capital: "DarkRed" and "Dark_Red"
    // both give "Dark Red", and "useHTTP" gives "use HTTP". A digit is not a capital, so "Mode2D"
    // gives "Mode2 D".
    QStringList words{QString()};
    bool previousUpper = true;
    for (const QChar c : key) {
        if (c == u'_') {
            // An empty last word is reused, so "A__B" does not get a second space.
            if (!words.last().isEmpty())
                words.append(QString());
        } else if (c.isUpper() && !previousUpper) {
            if (!words.last().isEmpty())
                words.append(QString());
            words.last().append(c);
        } else {
            words.last().append(c);
        }
        previousUpper = c.isUpper();
    }
    // Drops the empty word that a trailing "_" leaves, which would add a space at the end.
    if (words.last().isEmpty())
        words.removeLast();
    return words.join(u' ');
}

// The base and the factory

AbstractVariantWidget::~AbstractVariantWidget()
{
    // deleteLater() rather than delete lets the control finish when the adapter is destroyed from
    // one of the control's own signals. The adapter removes its control even if a Qt parent holds
    // it.
    if (m_widget)
        m_widget->deleteLater();
}

void AbstractVariantWidget::setEnabled(bool enabled)
{
    if (m_widget)
        m_widget->setEnabled(enabled);
}

void AbstractVariantWidget::setHints(const QStringList &, QString *) {}

// The returned adapter is the caller's to delete; parent goes to its control only. The result is
// null for a type without an editor, so it needs a check.
AbstractVariantWidget *createVariantWidget(int typeId, QWidget *parent)
{
    switch (typeId) {
    case QMetaType::Bool:
        return new BoolWidget(parent);
    case QMetaType::Int:
        return new IntWidget(parent);
    case QMetaType::Double:
        return new DoubleWidget(parent);
    case QMetaType::QString:
        return new StringWidget(parent);
    case QMetaType::QDate:
        return new DateWidget(parent);
    case QMetaType::QTime:
        return new TimeWidget(parent);
    case QMetaType::QDateTime:
        return new DateTimeWidget(parent);
    case QMetaType::QUrl:
        return new UrlWidget(parent);
    case QMetaType::QRect:
        return new RectWidget(parent);
    case QMetaType::QRectF:
        return new RectFWidget(parent);
    case QMetaType::QSize:
        return new SizeWidget(parent);
    case QMetaType::QSizeF:
        return new SizeFWidget(parent);
    case QMetaType::QPoint:
        return new PointWidget(parent);
    case QMetaType::QPointF:
        return new PointFWidget(parent);
    case QMetaType::QColor:
        return new ColorWidget(parent);
    case QMetaType::QVector2D:
        return new Vector2DWidget(parent);
    case QMetaType::QVector3D:
        return new Vector3DWidget(parent);
    case QMetaType::QVector4D:
        return new Vector4DWidget(parent);
    default:
        break;
    }
    // This id is assigned at run time, so it cannot be a case label.
    if (typeId == qMetaTypeId<MultiPrecisionFloat>())
        return new MultiPrecisionFloatWidget(parent);
    const QMetaType type(typeId);
    const QString typeName = type.isValid() ? QString::fromLatin1(type.name()) : QString();
    if (typeName.startsWith(namedEnumPrefix))
        return new NamedEnumWidget(typeName, parent);
    return nullptr;
}
