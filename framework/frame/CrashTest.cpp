/*
 * Makes the process fail in a chosen way. items() lists the texts in the order of the Item values,
 * choose() turns the picked text back into its index, and raise() runs the failure for that index.
 * The failing operations work on volatile globals, which keeps them from being worked out or
 * removed at compile time.
 */
#include "framework/frame/CrashTest.h"

#include <QInputDialog>
#include <QtConcurrent/QtConcurrentRun>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace CrashTest {

namespace {

// Volatile, so that the compiler can neither see through them nor drop the
// failing access.
volatile int zero = 0;
// Here the pointer itself is volatile, not the int it points to; writeThrough() adds volatile for
// the write.
int *volatile nullPointer = nullptr;
// Address 1 is not null, yet lies in the lowest page, which is normally not mapped.
int *volatile badPointer = reinterpret_cast<int *>(std::uintptr_t(1));
volatile bool keepRecursing = true;
volatile int sink = 0;

int divideByZero()
{
    const int result = 1 / zero;
    // Processors without a division trap (ARM) reach this line.
    std::raise(SIGFPE);
    return result;
}

int recurse(int depth)
{
    // Makes each level take at least 1 KB of stack, so the overflow comes quickly.
    volatile char frame[1024];
    frame[0] = char(depth);
    // The addition after the call keeps this from being a tail call, which could become a loop
    // that uses no further stack.
    if (keepRecursing)
        return recurse(depth + 1) + frame[0];
    return frame[0];
}

void writeThrough(int *pointer)
{
    *static_cast<volatile int *>(pointer) = 1;
}

} // namespace

QStringList items()
{
    return {
        QStringLiteral("Don't crash."),   QStringLiteral("Division by zero"),    QStringLiteral("Huge allocation"),
        QStringLiteral("Stack overflow"), QStringLiteral("Null pointer access"), QStringLiteral("Bad pointer access"),
        QStringLiteral("Endless loop"),   QStringLiteral("Multi-threades Fail"), QStringLiteral("abort()")};
}

int choose(QWidget *parent)
{
    const QString question = QStringLiteral("How do you want the application to crash?");
    bool chosen = false;
    const QString item =
        QInputDialog::getItem(parent, question, question + QStringLiteral(" We mean it!"), items(), 0, false, &chosen);
    // Looking up the text gives the Item value only while the texts are distinct and in enum
    // order.
    return chosen ? int(items().indexOf(item)) : -1;
}

void raise(int item)
{
    switch (item) {
    case DivisionByZero:
        sink = divideByZero();
        break;
    case HugeAllocation:
        sink = *static_cast<volatile char *>(::operator new(SIZE_MAX / 2));
        break;
    case StackOverflow:
        sink = recurse(0);
        break;
    case NullPointerAccess:
        writeThrough(nullPointer);
        break;
    case BadPointerAccess:
        writeThrough(badPointer);
        break;
    case EndlessLoop:
        for (;;)
            sink = sink + 1;
    case MultiThreadedFail:
        // Four tasks, so that several threads may fail at nearly the same time; dropping the
        // futures does not wait for them.
        for (int i = 0; i < 4; ++i)
            (void)QtConcurrent::run([] { writeThrough(nullPointer); });
        break;
    case Abort:
        std::abort();
    default:
        break;
    }
}

} // namespace CrashTest
