/*
 * Keeps a measurement's notes in the order they were added, finds or drops them by kind, and joins
 * their texts in that same order.
 */
#include "engine/MeasurementNotes.h"

#include <QStringList>

#include <algorithm>

void MeasurementNotes::add(MeasurementNote note)
{
    // Kinds are not checked for duplicates: a second note of one kind stays beside the first.
    m_notes.append(std::move(note));
}

void MeasurementNotes::remove(MeasurementNote::Kind kind)
{
    // Takes out every note of the kind, and does nothing where there is none.
    m_notes.removeIf([kind](const MeasurementNote &note) { return note.kind == kind; });
}

bool MeasurementNotes::has(MeasurementNote::Kind kind) const
{
    return find(kind) != nullptr;
}

const MeasurementNote *MeasurementNotes::find(MeasurementNote::Kind kind) const
{
    const auto at = std::find_if(m_notes.cbegin(), m_notes.cend(),
                                 [kind](const MeasurementNote &note) { return note.kind == kind; });
    // The pointer goes into the list itself, so use it before the next add, remove or clear.
    return at == m_notes.cend() ? nullptr : &*at;
}

QString MeasurementNotes::briefs() const
{
    QStringList texts;
    for (const MeasurementNote &note : m_notes)
        texts << note.brief;
    return texts.join(QStringLiteral("; "));
}

QString MeasurementNotes::details() const
{
    QStringList texts;
    for (const MeasurementNote &note : m_notes)
        texts << note.details;
    return texts.join(QLatin1Char('\n'));
}
