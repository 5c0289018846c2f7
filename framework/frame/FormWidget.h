#pragma once

#include <QMap>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <map>
#include <memory>

class AbstractVariantWidget;
class QGridLayout;

// One page of the settings editor: a two-column grid with, per visible setting,
// a label with its name and a value editor (VariantWidgets.h).
//
// The page is handed the last parts of the settings' keys. Such a part is read
// as "(\.|_)?(\[([^[]+)\])?([^\.\[\]]*)": an optional prefix ("." hides the
// setting, "_" shows it read-only), an optional bracketed hint list (split at
// ","; a first hint "bool" or "double", in any letter case, chooses that
// editor whatever the value's type; the editors read the others), then the
// name shown up to the first ".", "[" or "]". The page keeps each key whole:
// values() and propertyChanged() carry it with prefix and hints.
//
// Rows are in ascending key order; a value of a type without an editor gets no
// row. Malformed hints are reported through qWarning(). GUI thread only.
class FormWidget : public QWidget
{
    Q_OBJECT

public:
    explicit FormWidget(QWidget *parent = nullptr);
    ~FormWidget() override;

    // Appends a row per shown key (behind the rows of an earlier call).
    void setProperties(const QMap<QString, QVariant> &properties);
    // Every shown key with its editor's current value.
    QMap<QString, QVariant> values() const;
    // Removes every row.
    void clear();

Q_SIGNALS:
    // An editor's value changed; propertyChanged() follows with the key.
    void edited();
    void propertyChanged(const QString &key, const QVariant &value);

private Q_SLOTS:
    void onEdited();

private:
    QGridLayout *m_grid;
    // Editors by key; a key given again replaces the entry (the older row stays,
    // its editor kept alive with it).
    QMap<QString, AbstractVariantWidget *> m_editors;
    std::vector<std::unique_ptr<AbstractVariantWidget>> m_ownedEditors;
};
