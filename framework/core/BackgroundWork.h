#pragma once

#include <functional>

// Work that would stall the window if the GUI thread did it (reading a large
// image, say), done on the work thread (WorkThread.h) while the calling
// thread keeps running its event loop: the window paints and its timers run, but no user input is
// taken until the work has ended, so that nothing the user does can start
// other work meanwhile.
namespace BackgroundWork {

// Returns once work has ended on the work thread, rethrowing what it threw;
// also when the application quits meanwhile, which ends the loop early.
// For the GUI thread; elsewhere it simply waits, and on the work thread
// itself it does the work at once.
void runWhileAnswering(const std::function<void()> &work);

// The same, but the user's input is delivered meanwhile, for a caller whose
// own event filter answers it (refuses what would start other work, says
// so), rather than leaving it to act once the work has ended.
void runWhileAnsweringInput(const std::function<void()> &work);

} // namespace BackgroundWork
