#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>

namespace Basics {

// Writes an unsent e-mail (plain or HTML text part, each attachment in base64)
// as a MIME draft that a mail program opens ready to send, and returns its
// local-file URL. The draft is a new file, readable by the user only, in the
// user's own draft folder below the cache location.
// Returns an empty URL when an attachment cannot be read, the recipient or
// subject holds a line break, or the draft cannot be created.
QUrl composeEmail(const QString &to, const QString &subject, const QString &body, const QStringList &attachmentPaths,
                  bool html);

} // namespace Basics
