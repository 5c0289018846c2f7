#pragma once

#include <QMetaType>
#include <QVariant>

// Turns typed setting values into what the settings store keeps and back.
//
// INI files keep most scalars as plain text, so a value read back in a new
// process is often a QString whatever type was written ("32", "true", "nan").
// decode() turns such text (or any other stored form) back into the setting's
// own type. Enumerations are written as their number and read back from a
// number or from a key name; types registered by the program itself (with
// stream operators) are written as the bytes of their stream form, which needs
// no look-up of the type by name when the file is read.
class StoredValue
{
public:
    // The form in which a value is handed to the store.
    static QVariant encode(const QVariant &value);

    // The stored value as a variant of exactly the given type; a value that
    // cannot be converted gives the type's default-constructed value.
    static QVariant decode(const QVariant &stored, QMetaType type);
};
