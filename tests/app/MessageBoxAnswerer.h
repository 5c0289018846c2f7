#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

// Answers every message box that becomes the active modal widget, as a user
// reading and closing it: keeps what it showed and a screenshot (named by its
// title, in the test's build folder), then clicks OK.
class MessageBoxAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        Qt::TextFormat format = Qt::AutoText;
        bool opensLinks = false;
        int buttons = 0;
    };

    // prefix: of the screenshot files.
    explicit MessageBoxAnswerer(const QString &prefix, QObject *parent = nullptr)
        : QObject(parent)
        , m_prefix(prefix)
    {
        connect(&m_timer, &QTimer::timeout, this, &MessageBoxAnswerer::answer);
        m_timer.start(20);
    }

    QList<Seen> seen;

    // "title: text" of each box seen.
    QStringList summaries() const
    {
        QStringList result;
        for (const Seen &box : seen)
            result << box.title + ": " + box.text;
        return result;
    }

private:
    void answer()
    {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        Seen record{box->windowTitle(), box->text(), box->icon(), box->textFormat()};
        if (auto *label = box->findChild<QLabel *>("qt_msgbox_label"))
            record.opensLinks = label->openExternalLinks();
        record.buttons = int(box->buttons().size());
        seen << record;
        box->grab().save(
            QStringLiteral("%1/%2-%3.png")
                .arg(QCoreApplication::applicationDirPath(), m_prefix, record.title.toLower().replace(' ', '-')));
        if (QAbstractButton *ok = box->button(QMessageBox::Ok))
            QTest::mouseClick(ok, Qt::LeftButton);
        else
            box->reject();
    }

    QString m_prefix;
    QTimer m_timer;
};
