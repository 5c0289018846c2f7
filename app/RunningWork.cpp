/*
 * Words the messages about running work: running() gives a clause without a full stop, which
 * refusal() continues after a colon with what was refused and how the work ends.
 */
#include "app/RunningWork.h"

#include <QCoreApplication>

namespace RunningWorkText {

QString running(RunningWork work)
{
    switch (work) {
    case RunningWork::Measurement:
        return QCoreApplication::translate("RunningWork", "A measurement is running");
    case RunningWork::Opening:
        return QCoreApplication::translate("RunningWork", "An image is being opened");
    case RunningWork::CentreScan:
        return QCoreApplication::translate("RunningWork", "A centre scan is running");
    case RunningWork::Batch:
        return QCoreApplication::translate("RunningWork", "A batch is running");
    }
    // Reached only by a value outside the enumerators; refusal() would then begin with its colon.
    return {};
}

QString refusal(RunningWork work, const QString &refused)
{
    // A scan and a batch show a progress window whose Cancel ends them; the
    // others end by themselves.
    if (work == RunningWork::CentreScan || work == RunningWork::Batch) {
        // The two-argument arg() fills both places in one pass, so a "%1" inside the refused text
        // stays as it is.
        return QCoreApplication::translate("RunningWork", "%1: %2 is refused; Cancel in its progress window ends it.")
            .arg(running(work), refused);
    }
    return QCoreApplication::translate("RunningWork", "%1: %2 is refused; try again once it has ended.")
        .arg(running(work), refused);
}

} // namespace RunningWorkText
