/*
 * Supplies the main() of a test executable: each of the public macros picks the application class
 * and hands it to one shared body, which runs the test object through QTest::qExec and returns its
 * result as the exit code. Use one of them once per executable.
 */
#pragma once

// Replacements for QTEST_MAIN / QTEST_GUILESS_MAIN that run the test inside a
// private settings sandbox (see TestSandbox.h).

#include "support/TestSandbox.h"

#include <QApplication>
#include <QGuiApplication>
#include <QtTest>

// The sandbox comes first so that Qt finds the redirected folders when the application object
// starts up. The test object is declared after the application, so it is also destroyed before it.
// QTEST_SET_MAIN_SOURCE_PATH brings its own semicolon where it needs one.
#define KALVOR_TEST_MAIN_IMPL(TestObject, AppClass)                                                                    \
    int main(int argc, char *argv[])                                                                                   \
    {                                                                                                                  \
        KalvorTest::enterSandbox();                                                                                    \
        AppClass app(argc, argv);                                                                                      \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                                       \
        TestObject tc;                                                                                                 \
        QTEST_SET_MAIN_SOURCE_PATH                                                                                     \
        return QTest::qExec(&tc, argc, argv);                                                                          \
    }

// Widgets available (QApplication).
#define KALVOR_TEST_MAIN(TestObject) KALVOR_TEST_MAIN_IMPL(TestObject, QApplication)
// No GUI at all (QCoreApplication).
#define KALVOR_TEST_GUILESS_MAIN(TestObject) KALVOR_TEST_MAIN_IMPL(TestObject, QCoreApplication)
// Gui without widgets (QGuiApplication).
#define KALVOR_TEST_GUI_MAIN(TestObject) KALVOR_TEST_MAIN_IMPL(TestObject, QGuiApplication)
