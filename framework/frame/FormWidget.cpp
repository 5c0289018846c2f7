/*
 * Builds a form from keys that encode how each setting is shown, and reports edits under the same
 * unshortened keys. setProperties() splits a key, creates the editor, fills it and only then
 * connects it. Each editor is held twice: m_ownedEditors owns it, while m_editors finds it by key
 * for values() and by pointer for onEdited(). Both have to be emptied together, as clear() does.
 */
#include "framework/frame/FormWidget.h"

#include "framework/frame/AbstractVariantWidget.h"

#include <QDebug>
#include <QGridLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QSpacerItem>
#include <QUrl>

namespace {

const QRegularExpression &keyPattern()
{
    // Group 1 is the prefix, group 3 the hints without their brackets and group 4 the name:
    // "_[double,x]Scale" gives "_", "double,x" and "Scale". Being static, the pattern is compiled
    // once.
    static const QRegularExpression pattern(QStringLiteral(R"((\.|_)?(\[([^[]+)\])?([^\.\[\]]*))"));
    return pattern;
}

bool containsHint(const QStringList &hints, const QString &hint)
{
    return hints.contains(hint, Qt::CaseInsensitive);
}

QString toolTipOf(const QVariant &value, const QStringList &hints, bool readOnly)
{
    const int typeId = value.metaType().id();
    const QString typeName = QString::fromLatin1(QMetaType(typeId).name());
    if (typeId == QMetaType::QUrl) {
        // The checks below overwrite each other, so the last matching one wins: with both DIR and
        // SAVEFILE the tool tip says "save file".
        QString kind = QStringLiteral("www url");
        if (containsHint(hints, QStringLiteral("DIR")))
            kind = QStringLiteral("directory");
        if (containsHint(hints, QStringLiteral("OPENFILE")))
            kind = QStringLiteral("open file");
        if (containsHint(hints, QStringLiteral("SAVEFILE")))
            kind = QStringLiteral("save file");
        return typeName + QStringLiteral(" [") + kind + QStringLiteral("] ")
            + (readOnly ? QStringLiteral("(read only)") : QString());
    }
    QString text = typeName;
    if (containsHint(hints, QStringLiteral("bool")))
        text = QStringLiteral("bool");
    else if (containsHint(hints, QStringLiteral("double")))
        text = QStringLiteral("double");
    return readOnly ? text + QStringLiteral(" (read only)") : text;
}

} // namespace

FormWidget::FormWidget(QWidget *parent)
    : QWidget(parent)
    , m_grid(new QGridLayout(this))
{
    m_grid->setContentsMargins(9, 3, 9, 9);
    m_grid->setColumnStretch(1, 1);
}

FormWidget::~FormWidget() = default;

void FormWidget::setProperties(const QMap<QString, QVariant> &properties)
{
    for (auto it = properties.cbegin(); it != properties.cend(); ++it) {
        const QString &key = it.key();
        const QRegularExpressionMatch match =
            keyPattern().match(key, 0, QRegularExpression::NormalMatch, QRegularExpression::AnchorAtOffsetMatchOption);
        if (!match.hasMatch()) {
            qWarning() << "SplittedSettingsEditor: Malformed key" << key;
            continue;
        }
        const QString prefix = match.captured(1);
        // Hidden settings get no editor at all, so values() leaves them out too.
        if (prefix == QLatin1String("."))
            continue;
        const bool readOnly = prefix == QLatin1String("_");
        const QStringList hints = match.captured(3).split(u',', Qt::SkipEmptyParts);
        const QString name = match.captured(4);

        // value(0) gives an empty string when there are no hints, where at(0) would require an
        // element.
        const QString firstHint = hints.value(0);
        int typeId = it.value().metaType().id();
        // The hint outranks the stored type: the string "1.5" under "[double]Scale" gets the
        // editor for doubles.
        if (firstHint.compare(QLatin1String("bool"), Qt::CaseInsensitive) == 0)
            typeId = QMetaType::Bool;
        else if (firstHint.compare(QLatin1String("double"), Qt::CaseInsensitive) == 0)
            typeId = QMetaType::Double;
        std::unique_ptr<AbstractVariantWidget> editor(createVariantWidget(typeId));
        if (!editor)
            continue;

        QString error;
        // Hints go in before the value, so the value meets an editor that is already set up. An
        // error is only reported; the row is still added.
        editor->setHints(hints, &error);
        if (!error.isEmpty())
            qWarning() << "Error:" << key << ":" << error;
        editor->setValue(it.value());
        editor->setEnabled(!readOnly);

        // QGridLayout does not lower its row count when items are taken out, so rows added after
        // clear() get higher numbers than the removed ones.
        const int row = m_grid->rowCount();
        auto *label = new QLabel(name);
        label->setToolTip(toolTipOf(it.value(), hints, readOnly));
        m_grid->addWidget(label, row, 0);
        m_grid->addWidget(editor->widget(), row, 1);

        // Moving the unique_ptr below hands over ownership without moving the editor, so this
        // pointer stays valid for the map and the connections.
        AbstractVariantWidget *shown = editor.get();
        m_editors.insert(key, shown);
        m_ownedEditors.push_back(std::move(editor));
        // Connected only now: filling the editor reports nothing.
        connect(shown, &AbstractVariantWidget::edited, this, &FormWidget::edited);
        // Slots run in the order they were connected, so edited() is emitted before
        // propertyChanged().
        connect(shown, &AbstractVariantWidget::edited, this, &FormWidget::onEdited);
    }
    // Takes up the spare height, which would otherwise be spread over the rows.
    m_grid->addItem(new QSpacerItem(1, 1, QSizePolicy::Minimum, QSizePolicy::Expanding), m_grid->rowCount(), 0, 1, 1);
}

QMap<QString, QVariant> FormWidget::values() const
{
    QMap<QString, QVariant> result;
    for (auto it = m_editors.cbegin(); it != m_editors.cend(); ++it)
        result.insert(it.key(), it.value()->value());
    return result;
}

void FormWidget::clear()
{
    // takeAt() hands over the layout item but not its widget, so the two are deleted separately;
    // it returns null once the grid is empty.
    while (QLayoutItem *item = m_grid->takeAt(0)) {
        if (QWidget *widget = item->widget())
            widget->deleteLater();
        delete item;
    }
    // The plain pointers go before the editors they point to.
    m_editors.clear();
    m_ownedEditors.clear();
}

void FormWidget::onEdited()
{
    // sender() is set only during a signal's delivery, so a direct call does nothing.
    auto *editor = qobject_cast<AbstractVariantWidget *>(sender());
    if (editor == nullptr)
        return;
    // Searches the map by value. An editor whose key was given again later is no longer in it, so
    // its edits emit edited() but no propertyChanged().
    const QString key = m_editors.key(editor);
    if (!key.isEmpty())
        Q_EMIT propertyChanged(key, editor->value());
}
