#pragma once

// The program's work runs below the scheduling priority of the GUI thread, so
// that where the cores are taken (by other programs, or by the work itself)
// the thread that answers the user and paints comes first; on idle cores the
// work runs as fast as before.
//
// The work thread (WorkThread.h) lowers itself once, before it starts any
// thread of its own, and every thread it starts later inherits its priority:
// Linux gives a new thread the nice value of the thread that creates it. So
// its OpenMP team, the teams nested in it and the workers of any pool that
// the work starts (OpenCV's, where the work thread is the first to need
// them) run lowered too, without being named. The other side of that rule:
// a thread that paints for the GUI must never be started from the work
// thread, as lowering is for good (only a privilege the program does not
// have raises a priority again). WorkThread.cpp keeps Qt's own pool, which
// paints large pictures for the GUI thread, started from the GUI thread.
//
// Linux only; elsewhere nothing is lowered.
namespace WorkPriority {

// How far the work runs below the thread that started the work thread, in
// nice steps. Each step divides a thread's weight on a contended core by
// 1.25: the GUI thread, ten steps above, gets nine tenths of a core it shares
// with a thread of the work.
constexpr int NiceSteps = 10;
// The lowest priority there is.
constexpr int LowestNice = 19;

// Lowers the calling thread by NiceSteps (to LowestNice at most); false where
// the system refuses or does not tell.
bool lowerCallingThread();

// The system's id of the calling thread, which niceOf takes.
int currentThreadId();

// The nice value of a thread of this process by its system id; 0 where the
// system does not tell.
int niceOf(int threadId);

} // namespace WorkPriority
