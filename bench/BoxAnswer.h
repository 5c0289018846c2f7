#pragma once

// A window benchmark must not wait on a message box the program shows (a
// warning about the star, a refusal): it prints the box's text and answers it.

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>

// Looks for a modal message box every 100 ms while timer lives; prints
// "box=TEXT" and answers Ok, or closes the box without one.
inline void answerMessageBoxes(QTimer &timer)
{
    QObject::connect(&timer, &QTimer::timeout, [] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            std::printf("box=%s\n", qPrintable(box->text()));
            box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->click() : box->reject();
        }
    });
    timer.start(100);
}
