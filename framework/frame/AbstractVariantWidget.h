#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariant>
#include <QWidget>

// An editor of one value type for the settings page (FormWidget.h): it wraps a
// widget (or a small composite of widgets) and exchanges its value as a
// QVariant. The editor is a plain QObject without parent, owned by whoever
// created it; its widget belongs to the layout it is put into. Destroying the
// editor schedules the widget for deletion.
//
// The page calls setHints(), then setValue(), then setEnabled(), and connects
// to edited() only after that: most editors also report changes made by
// setValue() or by a hint.
//
// The editors themselves are in VariantWidgets.h. GUI thread only.
class AbstractVariantWidget : public QObject
{
    Q_OBJECT

public:
    ~AbstractVariantWidget() override;

    // What the editor shows; null only in the base.
    QWidget *widget() const { return m_widget; }

public Q_SLOTS:
    virtual void setValue(const QVariant &value) = 0;
    virtual QVariant value() const = 0;
    // Enables or disables the widget (read-only settings are disabled).
    virtual void setEnabled(bool enabled);
    // Applies the hints of the setting's key; a rejected hint leaves its
    // message in *error and the editor as it was. The base ignores hints.
    virtual void setHints(const QStringList &hints, QString *error);

Q_SIGNALS:
    // The shown value changed.
    void edited();

protected:
    AbstractVariantWidget() = default;
    void setWidget(QWidget *widget) { m_widget = widget; }

private:
    QPointer<QWidget> m_widget;
};

// A new editor for values of the metatype (owned by the caller), its widget
// created with parent; null for a type without an editor.
AbstractVariantWidget *createVariantWidget(int typeId, QWidget *parent = nullptr);
