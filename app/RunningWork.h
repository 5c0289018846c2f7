#pragma once

#include <QString>

// Work that holds the window or the measurement session while it runs, and
// the one wording of what the user reads when it refuses something: the
// window's input gate (for input) and the session's hold (for an operation
// that reached it) say the same sentence, in the status bar and the log.
enum class RunningWork {
    Measurement, // a measurement at a point (Ctrl+click, a tool bar change)
    Opening,     // an image being read
    CentreScan,  // key A's star finding, key V's centre scan
    Batch
};

namespace RunningWorkText {

// "A measurement is running".
QString running(RunningWork work);
// What is refused while the work runs, and what the user can do: "A batch
// is running: key A is refused; Cancel in its progress window ends it."
QString refusal(RunningWork work, const QString &refused);

} // namespace RunningWorkText
