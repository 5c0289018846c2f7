/*
 * Checks the mail drafts that Basics::composeEmail writes, mostly by comparing the bytes of the
 * file with expected text. The tests read the draft through the returned URL, and an empty URL
 * means that no draft was made. The two whole-file tests build their expected text from the shared
 * header constant and attachmentPart, so a change of the format has to be repeated there. The
 * others look at body encoding, header values, leftovers after a failure, and file names and
 * permissions.
 */
#include "support/TestMain.h"

#include "framework/core/BasicsMail.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace {

// A file that cannot be opened gives the same empty result as an empty one, so callers compare
// with text that is not empty or check the URL first.
QByteArray contentOf(const QUrl &url)
{
    QFile file(url.toLocalFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Stops inside the headers of the first part, because the Content-Type line that follows depends
// on the HTML flag. Recipient and subject are fixed here, so a test using this constant must
// compose with the same two values.
const QByteArray header = "Content-Type: multipart/alternative; boundary=\"VantrelMailerBoundary\"\r\n"
                          "To: someone@example.org\r\n"
                          "Subject: Report\r\n"
                          "Mime-Version: 1.0 Vantrel Mailer\r\n"
                          "X-Unsent: 1\r\n"
                          "X-Mozilla-Draft-Info: internal/draft; vcard=0; receipt=0; DSN=0; uuencode=0: 1\r\n"
                          "\r\n"
                          "--VantrelMailerBoundary\r\n"
                          "Content-Transfer-Encoding: quoted-printable\r\n";

// The leading line break separates the part from whatever precedes it, and nothing follows the
// base64 data, so several parts can simply be added together.
QByteArray attachmentPart(const QByteArray &name, const QByteArray &base64)
{
    return "\r\n--VantrelMailerBoundary\r\n"
           "Content-Type: multipart/mixed;\r\n"
           "        boundary=\"VantrelMailerBoundary\"\r\n\r\n"
           "--VantrelMailerBoundary\r\n"
           "Content-Disposition: inline;\r\n"
           "        filename=\""
        + name
        + "\"\r\n"
          "Content-Type: application/octet-stream;\r\n"
          "        name=\""
        + name
        + "\"\r\n"
          "Content-Transfer-Encoding: base64\r\n\r\n"
        + base64;
}

} // namespace

class TestBasicsMail : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    QString writeAttachment(const QString &name, const QByteArray &content)
    {
        const QString path = m_dir.filePath(name);
        QFile file(path);
        // Comparing the written size catches a short write as well as a failed one. The empty path
        // returned then is what the caller tests for.
        if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size())
            return QString();
        return path;
    }

private Q_SLOTS:
    void plainDraftWithoutAttachments()
    {
        const QUrl url = Basics::composeEmail("someone@example.org", "Report", "Hello\nWorld", {}, false);
        QVERIFY(url.isLocalFile());
        QCOMPARE(contentOf(url),
                 header
                     + "Content-Type: text/plain;\r\n"
                       "        charset=iso-8859-1\r\n\r\n"
                       "Hello\r\nWorld\r\n\r\n");
    }

    void htmlDraftWithAttachments()
    {
        // The length is given because the data starts with a zero byte, where a plain literal
        // would end. The bytes 00 01 FE FF become AAH+/w== in base64.
        const QString first = writeAttachment("dump.dmp", QByteArray("\x00\x01\xfe\xff", 4));
        // An attachment without content still gets its own part, with all headers and no data.
        const QString empty = writeAttachment("empty.txt", QByteArray());
        QVERIFY(!first.isEmpty() && !empty.isEmpty());
        const QUrl url = Basics::composeEmail("someone@example.org", "Report", "<p>Hi</p>", {first, empty}, true);
        QVERIFY(url.isLocalFile());
        QCOMPARE(contentOf(url),
                 header
                     + "Content-Type: text/html;\r\n"
                       "        charset=iso-8859-1\r\n\r\n"
                       "<p>Hi</p>\r\n\r\n"
                     + attachmentPart("dump.dmp", "AAH+/w==") + attachmentPart("empty.txt", ""));
    }

    void bodyIsQuotedPrintable_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QByteArray>("encoded");
        QTest::newRow("equals sign") << "a=41 b" << QByteArray("a=3D41 b");
        // Only a blank directly before the line break is escaped: the tab becomes =09, and the
        // space stays because it no longer ends the line.
        QTest::newRow("trailing blanks") << "end \t\nnext" << QByteArray("end =09\r\nnext");
        QTest::newRow("latin-1") << QString::fromUtf8("gr\xc3\xbc\xc3\x9f") << QByteArray("gr=FC=DF");
        QTest::newRow("beyond latin-1") << QString::fromUtf8("\xe2\x82\xac") << QByteArray("?");
        QTest::newRow("crlf kept as line break") << "a\r\nb" << QByteArray("a\r\nb");
        QTest::newRow("lone carriage return") << "a\rb" << QByteArray("a=0Db");
        // Quoted-printable lines hold at most 76 characters, so 75 letters and the soft break sign
        // fill the first line and 5 letters remain.
        QTest::newRow("long line") << QString(80, 'x') << QByteArray(75, 'x') + "=\r\n" + QByteArray(5, 'x');
        // After 74 letters the three characters of =3D would reach column 77, so the break comes
        // before the whole escape.
        QTest::newRow("escape not split") << QString(74, 'x') + "=y" << QByteArray(74, 'x') + "=\r\n=3Dy";
    }

    void bodyIsQuotedPrintable()
    {
        QFETCH(QString, body);
        QFETCH(QByteArray, encoded);
        const QUrl url = Basics::composeEmail("a@b", "s", body, {}, false);
        const QByteArray content = contentOf(url);
        const QByteArray start = "charset=iso-8859-1\r\n\r\n";
        const qsizetype from = content.indexOf(start) + start.size();
        // The closing four bytes must be confirmed before the next line cuts them off. A draft
        // that could not be read fails here too.
        QVERIFY(content.endsWith("\r\n\r\n"));
        QCOMPARE(content.mid(from, content.size() - from - 4), encoded);
    }

    void headerTextOutsideLatin1()
    {
        const QUrl url = Basics::composeEmail(QString::fromUtf8("\xe2\x82\xac@b"), "s", "", {}, false);
        // The line breaks on both sides make sure that this is the complete header line. Unlike a
        // Latin-1 body character, the euro sign has no code to escape and turns into a question
        // mark.
        QVERIFY(contentOf(url).contains("\r\nTo: ?@b\r\n"));
    }

    // Each row holds a line break that would otherwise start a header line of its own, here an
    // extra Bcc recipient.
    void lineBreakInHeaderIsRejected_data()
    {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("subject");
        QTest::newRow("subject LF") << "a@b"
                                    << "Hi\nBcc: x@y";
        QTest::newRow("subject CR") << "a@b"
                                    << "Hi\rBcc: x@y";
        QTest::newRow("recipient CRLF") << "a@b\r\nBcc: x@y"
                                        << "Hi";
    }

    void lineBreakInHeaderIsRejected()
    {
        QFETCH(QString, to);
        QFETCH(QString, subject);
        QVERIFY(Basics::composeEmail(to, subject, "body", {}, false).isEmpty());
    }

    void unreadableAttachmentWritesNothing()
    {
        // A successful draft reveals the folder in use and makes sure it exists. It is part of the
        // listing taken before the failing call, so any additional file shows up as a difference.
        const QUrl probe = Basics::composeEmail("a@b", "s", "", {}, false);
        const QDir folder = QFileInfo(probe.toLocalFile()).dir();
        const QStringList before = folder.entryList(QDir::Files);
        const QUrl url = Basics::composeEmail("a@b", "s", "", {m_dir.filePath("missing.bin")}, false);
        QVERIFY(url.isEmpty());
        QCOMPARE(folder.entryList(QDir::Files), before);
    }

    void draftIsPrivateAndNeverReplaced()
    {
        const QUrl first = Basics::composeEmail("a@b", "first", "", {}, false);
        const QUrl second = Basics::composeEmail("a@b", "second", "", {}, false);
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        QVERIFY(first != second);
        // Read after the second draft was written, so an overwritten first draft would show the
        // wrong subject.
        QVERIFY(contentOf(first).contains("Subject: first\r\n"));
        QVERIFY(contentOf(second).contains("Subject: second\r\n"));

        const QFileInfo file(first.toLocalFile());
        QVERIFY(file.fileName().startsWith("ComposedEmail-"));
        QVERIFY(file.fileName().endsWith(".eml"));
        QVERIFY(file.absoluteFilePath().startsWith(KalvorTest::sandboxRoot()));
        // The mask keeps the owner, group and other bits and drops Qt's separate bits for the
        // current user. Equality therefore also proves that group and others have no access.
        QCOMPARE(file.permissions() & QFile::Permissions(0x7077), QFile::ReadOwner | QFile::WriteOwner);
        const QFileInfo folder(file.absolutePath());
        QCOMPARE(folder.permissions() & QFile::Permissions(0x7077),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestBasicsMail)
#include "tst_basicsmail.moc"
