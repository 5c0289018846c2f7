/*
 * Builds an email as a MIME text in memory and stores it as an .eml draft in the user's cache
 * folder, returning the file's URL. Input is checked and each attachment read before the draft is
 * created, so a bad header value or an unreadable attachment leaves no draft file behind. Each
 * failure is reported the same way, as an empty URL. The helpers encode the body, quote file names
 * and create the folder and file, both restricted to the owner.
 */
#include "framework/core/BasicsMail.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace Basics {

namespace {

const char *const crlf = "\r\n";
const char *const boundary = "VantrelMailerBoundary";
// Starts the continuation lines of folded headers; a header line beginning with white space
// belongs to the one before it.
const QByteArray indent(8, ' ');
constexpr int maxQuotedPrintableLine = 76;

// Header values take up one line each. A line break inside one would end that header and start
// another, so composeEmail() refuses such input.
bool hasLineBreak(const QString &text)
{
    return text.contains(u'\r') || text.contains(u'\n');
}

// The text part is declared quoted-printable, so it has to be encoded as such:
// an unencoded "=41" or a trailing "=" would reach the reader altered.
QByteArray quotedPrintable(const QByteArray &text)
{
    static const char hex[] = "0123456789ABCDEF";
    QByteArray result;
    result.reserve(text.size() + text.size() / 8);
    const QList<QByteArray> lines = text.split('\n');
    for (qsizetype l = 0; l < lines.size(); ++l) {
        QByteArray line = lines.at(l);
        // Only a "\r" directly before a "\n" is part of the line ending, which is written back as
        // CRLF. Any other "\r" stays in the line and is encoded as =0D.
        if (l + 1 < lines.size() && line.endsWith('\r'))
            line.chop(1);
        int column = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const uchar c = uchar(line.at(i));
            const bool last = i + 1 == line.size();
            // A blank or tab at the end of a line is encoded, since trailing white space may be
            // dropped in transport: "a " becomes "a=20".
            const bool plain = (c >= 33 && c <= 126 && c != '=') || ((c == ' ' || c == '\t') && !last);
            const int width = plain ? 1 : 3;
            // Room for a soft break "=" unless this is the line's last piece.
            const int limit = last ? maxQuotedPrintableLine : maxQuotedPrintableLine - 1;
            // A piece is placed whole, so a soft break never splits an escape such as =3D. A line
            // of 76 plain characters fits unbroken; with 77, the break comes after 75 and its "="
            // fills column 76.
            if (column + width > limit) {
                result += "=\r\n";
                column = 0;
            }
            if (plain) {
                result += char(c);
            } else {
                result += '=';
                result += hex[c >> 4];
                result += hex[c & 0x0F];
            }
            column += width;
        }
        if (l + 1 < lines.size())
            result += crlf;
    }
    return result;
}

// Parameter value inside double quotes.
QByteArray quotedParameter(const QString &value)
{
    QByteArray bytes = value.toLatin1();
    // Backslashes must be doubled first; in the other order, those added before the quotes would
    // be doubled as well.
    bytes.replace("\\", "\\\\").replace("\"", "\\\"");
    return '"' + bytes + '"';
}

QString draftFolder()
{
    const QString base = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    if (base.isEmpty())
        return QString();
    const QString folder = base + QStringLiteral("/email-drafts");
    // mkpath() also succeeds when the folder already exists, so the permissions below are set
    // again on every call.
    if (!QDir().mkpath(folder))
        return QString();
    if (!QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        return QString();
    return folder;
}

// Creates a file that did not exist before, readable by the owner only. Two
// drafts of the same second get distinct names instead of replacing each other.
bool createDraftFile(QFile &file, const QString &folder)
{
    const QString stamp = QString::number(QDateTime::currentSecsSinceEpoch());
    constexpr int attempts = 100;
    for (int n = 1; n <= attempts; ++n) {
        const QString name = n == 1 ? QStringLiteral("/ComposedEmail-%1.eml").arg(stamp)
                                    : QStringLiteral("/ComposedEmail-%1-%2.eml").arg(stamp).arg(n);
        file.setFileName(folder + name);
        // NewOnly makes the check for an existing file and its creation one step, so two processes
        // cannot both get the same name.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner))
            return true;
        // The open failed although the name is free, so the cause is something else, such as
        // missing rights, and further names would not help.
        if (!file.exists())
            return false;
    }
    return false;
}

} // namespace

QUrl composeEmail(const QString &to, const QString &subject, const QString &body, const QStringList &attachmentPaths,
                  bool html)
{
    if (hasLineBreak(to) || hasLineBreak(subject))
        return QUrl();

    QByteArray mail;
    mail += QByteArray("Content-Type: multipart/alternative; boundary=\"") + boundary + '"' + crlf;
    mail += "To: " + to.toLatin1() + crlf;
    mail += "Subject: " + subject.toLatin1() + crlf;
    mail += QByteArray("Mime-Version: 1.0 Vantrel Mailer") + crlf;
    mail += QByteArray("X-Unsent: 1") + crlf;
    mail += QByteArray("X-Mozilla-Draft-Info: internal/draft; vcard=0; receipt=0; DSN=0; uuencode=0: 1") + crlf + crlf;
    mail += QByteArray("--") + boundary + crlf;
    mail += QByteArray("Content-Transfer-Encoding: quoted-printable") + crlf;
    mail += QByteArray(html ? "Content-Type: text/html;" : "Content-Type: text/plain;") + crlf;
    mail += indent + "charset=iso-8859-1" + crlf + crlf;
    // The body is converted to Latin-1 before it is encoded, to match the charset declared above.
    mail += quotedPrintable(body.toLatin1());
    mail += QByteArray(crlf) + crlf;

    for (const QString &path : attachmentPaths) {
        // Only the name without its folder goes into the mail, so the sender's directory layout is
        // not disclosed.
        const QString fileName = QFileInfo(path).fileName();
        if (hasLineBreak(fileName))
            return QUrl();
        QFile attachment(path);
        if (!attachment.open(QIODevice::ReadOnly))
            return QUrl();
        const QByteArray content = attachment.readAll();
        attachment.close();
        const QByteArray name = quotedParameter(fileName);
        // The leading CRLF is needed because the Base64 text of a preceding attachment ends
        // without one, and a boundary must start on its own line.
        mail += QByteArray(crlf) + "--" + boundary + crlf;
        mail += QByteArray("Content-Type: multipart/mixed;") + crlf;
        mail += indent + "boundary=\"" + boundary + '"' + crlf + crlf;
        mail += QByteArray("--") + boundary + crlf;
        mail += QByteArray("Content-Disposition: inline;") + crlf;
        mail += indent + "filename=" + name + crlf;
        mail += QByteArray("Content-Type: application/octet-stream;") + crlf;
        mail += indent + "name=" + name + crlf;
        mail += QByteArray("Content-Transfer-Encoding: base64") + crlf + crlf;
        mail += content.toBase64();
    }
    // No closing boundary follows the last part, as the method defines it.

    const QString folder = draftFolder();
    if (folder.isEmpty())
        return QUrl();
    QFile file;
    if (!createDraftFile(file, folder))
        return QUrl();
    // QFile buffers its writes, so a full disk may show up only in flush(); both results count.
    const bool written = file.write(mail) == mail.size() && file.flush();
    file.close();
    if (!written) {
        // Removes the partial draft. After success the file stays, and nothing here deletes it
        // later.
        file.remove();
        return QUrl();
    }
    return QUrl::fromLocalFile(file.fileName());
}

} // namespace Basics
