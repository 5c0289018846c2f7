#pragma once

class QThreadPool;

// The one thread on which the program does its work off the GUI thread:
// reading and converting images, measuring, the histograms' and the 3-D
// surfaces' refreshes. It lives as long as the program, so that the OpenMP
// team its parallel regions start is the process's only one (the GUI thread
// leads another only where it opens a parallel region itself): each thread
// that opens a parallel region leads a team of its own, one thread a core,
// and a team for every thread of a pool would start dozens of threads that
// contend for the cores and the allocator's heaps.
//
// Work queued here runs in the order queued, one piece at a time, below the
// GUI thread's priority (WorkPriority.h), as do the threads it starts.
namespace WorkThread {

// The pool of that one thread: QtConcurrent::run(WorkThread::pool(), ...).
QThreadPool *pool();

// Whether the calling thread is the work thread, where work that waits for
// other work to run here would wait for itself.
bool isCurrent();

} // namespace WorkThread
