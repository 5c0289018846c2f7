#pragma once

#include "framework/frame/AbstractVariantWidget.h"

#include <QColor>
#include <QList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

// The value editors that createVariantWidget() hands out, one per value type
// (see AbstractVariantWidget.h for their life).

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDateTimeEdit;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QSpinBox;
class QTimeEdit;
class SmartLineEdit;

class BoolWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit BoolWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;

private:
    QCheckBox *m_box;
};

// A spin box over the whole int range; the first hint "min-max" (either order)
// narrows it.
class IntWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit IntWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
    void setHints(const QStringList &hints, QString *error) override;

private:
    QSpinBox *m_box;
};

// A double spin box with the toolkit's defaults (0 to 99.99, 2 decimals, step
// 1). The second hint "min-max" (behind the type hint "double") sets range,
// decimals and step from the bounds as written ("0.5-10.25": 2 decimals, step
// 0.01).
//
// Without a range hint the range grows to cover the value it is given, so that
// a setting outside the defaults is shown as it is; and as long as the shown
// number is the one setValue() put there, value() returns the given value
// itself, not its rounded form, so that an untouched editor never changes a
// setting.
class DoubleWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit DoubleWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
    void setHints(const QStringList &hints, QString *error) override;

private:
    QDoubleSpinBox *m_box;
    double m_given = 0.0;
    double m_shown = 0.0;
    bool m_hasGiven = false;
    bool m_rangeHinted = false;
};

class StringWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit StringWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;

private:
    QLineEdit *m_edit;
};

class DateWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit DateWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;

private:
    QDateEdit *m_edit;
};

class TimeWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit TimeWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;

private:
    QTimeEdit *m_edit;
};

class DateTimeWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit DateTimeWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;

private:
    QDateTimeEdit *m_edit;
};

// A sunken label filled with the colour and a "..." button that opens the
// colour dialog.
class ColorWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit ColorWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;

private:
    void openDialog();

    QColor m_color;
    QLabel *m_label;
};

// A sunken label with the path or URL and a "..." button. The first hint
// chooses the dialog: "DIR" a folder, "OPENFILE" a file to open, "SAVEFILE" a
// file to save (any letter case); otherwise the URL is typed in.
class UrlWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    enum Mode {
        UrlMode,
        DirectoryMode,
        OpenFileMode,
        SaveFileMode,
    };

    explicit UrlWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
    void setHints(const QStringList &hints, QString *error) override;

    Mode mode() const;

private:
    void openDialog();

    QUrl m_url;
    QLabel *m_label;
    QStringList m_hints;
};

// Labelled spin boxes over the whole int range: the base of the point, size
// and rectangle editors.
class IntegerFieldsWidget : public AbstractVariantWidget
{
    Q_OBJECT
protected:
    // In one row, or in two rows of two.
    IntegerFieldsWidget(const QStringList &labels, bool twoRows, QWidget *parent);
    QList<int> fieldValues() const;
    void setFieldValues(const QList<int> &values);

private:
    QList<QSpinBox *> m_fields;
};

class PointWidget : public IntegerFieldsWidget
{
    Q_OBJECT
public:
    explicit PointWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

class SizeWidget : public IntegerFieldsWidget
{
    Q_OBJECT
public:
    explicit SizeWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

class RectWidget : public IntegerFieldsWidget
{
    Q_OBJECT
public:
    explicit RectWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

// Labelled DoubleWidget components (without hints): the base of the
// fractional point, size, rectangle and vector editors.
class FractionFieldsWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    ~FractionFieldsWidget() override;

protected:
    FractionFieldsWidget(const QStringList &labels, bool twoRows, QWidget *parent);
    QList<double> fieldValues() const;
    void setFieldValues(const QList<double> &values);

private:
    std::vector<std::unique_ptr<DoubleWidget>> m_fields;
};

class PointFWidget : public FractionFieldsWidget
{
    Q_OBJECT
public:
    explicit PointFWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

class SizeFWidget : public FractionFieldsWidget
{
    Q_OBJECT
public:
    explicit SizeFWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

class RectFWidget : public FractionFieldsWidget
{
    Q_OBJECT
public:
    explicit RectFWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

class Vector2DWidget : public FractionFieldsWidget
{
    Q_OBJECT
public:
    explicit Vector2DWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

class Vector3DWidget : public FractionFieldsWidget
{
    Q_OBJECT
public:
    explicit Vector3DWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

class Vector4DWidget : public FractionFieldsWidget
{
    Q_OBJECT
public:
    explicit Vector4DWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
};

// A combo box of the keys of one NamedEnum enumeration, shown as words
// (enumKeyToText), each item holding its value. Only a value of exactly that
// enumeration is shown; setValue() rebuilds the list.
class NamedEnumWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    // typeName: the metatype's name, such as "NamedEnum::StartupBehavior".
    explicit NamedEnumWidget(const QString &typeName, QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;

private:
    QString m_typeName;
    QComboBox *m_box;
};

// A SmartLineEdit with the number's text; the decimals typed are the precision
// the value keeps. Only typing reports edited(), not the step keys.
class MultiPrecisionFloatWidget : public AbstractVariantWidget
{
    Q_OBJECT
public:
    explicit MultiPrecisionFloatWidget(QWidget *parent = nullptr);
    void setValue(const QVariant &value) override;
    QVariant value() const override;
    void setHints(const QStringList &hints, QString *error) override;

private:
    SmartLineEdit *m_edit;
};

// An enumeration key as words: "Startup_Normal" -> "Startup Normal",
// "DebayerDCB" -> "Debayer DCB", "GPU_and_CPU" -> "GPU and CPU". Runs of
// capitals stay together, digits stay with what precedes them; texts of up to
// two characters are kept.
QString enumKeyToText(const QString &key);
