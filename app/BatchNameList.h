#pragma once

// Lists of file names that batch runs keep in files: a heading line that says
// what the list is, then one name per line, percent-encoded, so that any name
// (a line break, bytes that are no UTF-8) keeps one line. Lines are only ever
// appended, each in one write, so that a reader sees whole lines.

#include <QByteArray>
#include <QSet>

#include <optional>

namespace BatchNameList {

// The names of a list's contents (file system bytes), its heading left out.
QSet<QByteArray> namesIn(const QByteArray &contents);

// Everything the open file holds, read from its start; none when it cannot
// be read.
std::optional<QByteArray> readAll(int fd);

// Appends the name to the list open (O_APPEND) in fd, and the heading first
// when the list is empty; false when it could not be written whole.
bool append(int fd, const QByteArray &heading, const QByteArray &name);

// Appends text, which ends with a line end, to the file open (O_APPEND) in
// fd, whole or not at all: a write cut short (a full disk) is taken back.
// False with errno telling why when it could not be written.
bool appendWhole(int fd, const QByteArray &text);

} // namespace BatchNameList
