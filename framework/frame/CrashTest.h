#pragma once

#include <QString>
#include <QStringList>

class QWidget;

// The hidden crash-test command: ways to make the running process fail, so
// that the crash handler (CrashHandler.h) can be tried out. The frame offers
// items() in a chooser and calls raise() with the chosen index:
//
//     CrashTest::raise(CrashTest::choose(this));
namespace CrashTest {

enum Item {
    DontCrash = 0,
    DivisionByZero = 1,
    HugeAllocation = 2,
    StackOverflow = 3,
    NullPointerAccess = 4,
    BadPointerAccess = 5,
    EndlessLoop = 6,
    MultiThreadedFail = 7,
    Abort = 8,
};

// "Don't crash.", "Division by zero", ..., "abort()", in the order of Item.
QStringList items();

// Asks which failure to raise (the first item preselected); -1 when cancelled.
int choose(QWidget *parent);

// Fails as the item's text says, on the calling thread (MultiThreadedFail: in
// tasks on Qt's global thread pool, returning at once). DontCrash and indexes
// out of range (-1 for a cancelled chooser) do nothing. EndlessLoop never
// returns; HugeAllocation throws std::bad_alloc.
void raise(int item);

} // namespace CrashTest
