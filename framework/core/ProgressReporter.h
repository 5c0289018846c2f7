#pragma once

#include <QtGlobal>

// What a long computation sees of whoever shows its progress. Implementations
// may be fed from any thread.
class ProgressReporter
{
public:
    // UTF-8 text.
    virtual void setLabelText(const char *text) = 0;
    // maximum -1: busy, no measurable amount; maximum 0: nothing to show.
    virtual void setProgress(qint64 value, qint64 maximum) = 0;
    // May block while the user has paused the work.
    virtual bool isCanceled() = 0;
    virtual ~ProgressReporter() = default;
};
