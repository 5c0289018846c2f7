#pragma once

#include "framework/core/ProgressReporter.h"

#include <QList>
#include <QPair>
#include <QStringList>
#include <QThread>

#include <stdexcept>

namespace EngineTest {

// A progress reporter for centre scans: records labels, progress and polls,
// and whether any call came from a thread other than the one that made it.
// Answers "cancelled" from the moment the progress of column cancelAtColumn
// has been reported (the scan has then measured the columns before it), or
// from poll cancelAtPoll on (polls counted from 0); throws instead when asked.
class ScanReporter : public ProgressReporter
{
public:
    struct Cancel
    {
        int atColumn = -1;
        int atPoll = -1;
        bool throwInstead = false;
    };

    ScanReporter() = default;
    explicit ScanReporter(Cancel cancel)
        : cancel(cancel)
    {}

    void setLabelText(const char *text) override
    {
        noteThread();
        labels.append(QString::fromUtf8(text));
    }
    void setProgress(qint64 value, qint64 maximum) override
    {
        noteThread();
        progress.append({value, maximum});
        if (maximum > 0 && cancel.atColumn >= 0 && value >= cancel.atColumn)
            requested = true;
    }
    bool isCanceled() override
    {
        noteThread();
        if (cancel.atPoll >= 0 && polls >= cancel.atPoll)
            requested = true;
        ++polls;
        if (requested && cancel.throwInstead)
            throw std::runtime_error("reporter failed");
        return requested;
    }

    QStringList labels;
    QList<QPair<qint64, qint64>> progress;
    int polls = 0;
    bool calledFromOtherThread = false;

private:
    void noteThread()
    {
        if (QThread::currentThread() != owner)
            calledFromOtherThread = true;
    }

    Cancel cancel;
    bool requested = false;
    QThread *owner = QThread::currentThread();
};

} // namespace EngineTest
