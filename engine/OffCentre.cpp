/*
 * Judges how the point the rings were sampled around sits against the star's refined centre, and
 * keeps the verdict in centreFit, with a note for the user where one is due. The offset between
 * the two is weighed against a tolerance drawn from the measured MTF10 and against the
 * refinement's own error. Both come from members, so the MTF10 figures, refinementSupport and the
 * two centres must be set before noteCentreFit runs.
 */
#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"

#include <QLineF>

#include <algorithm>
#include <cmath>
#include <limits>

double SiemensStarAnalyzer::offCentreTolerance() const
{
    double highest = 0;
    if (data) {
        // The running highest stands first in the list: a NaN figure compares false against it and
        // is passed over.
        for (int c = 0; c < 3; ++c)
            highest = std::max({highest, data->mtf10[c], data->mtf10GaussOf(c)});
    }
    // The sharpest channel swings the most; beyond the Nyquist frequency
    // nothing is measured.
    const double frequency = highest > 0 && highest <= NyquistFrequency ? highest : NyquistFrequency;
    // The tolerance shrinks as the frequency grows: an MTF10 twice as high allows half the offset.
    return OffCentreSwing / (M_PI * frequency);
}

bool SiemensStarAnalyzer::refinementPinsCentre() const
{
    return refinementSupport.confirmed && refinementSupport.longLines >= MinPinningLines;
}

double SiemensStarAnalyzer::refinementError() const
{
    const RefinementSupport &support = refinementSupport;
    // NaN makes the comparison in noteCentreFit false, so the tolerance alone decides there.
    if (support.longLines < 1)
        return std::numeric_limits<double>::quiet_NaN();
    // Falls with the root of the line count: four long lines give half the error of one at the
    // same lineMiss.
    return RefinementErrorPerSpread * support.lineMiss / std::sqrt(double(support.longLines));
}

void SiemensStarAnalyzer::noteCentreFit(QPointF asked, bool keepPoint)
{
    if (!centerRefined) {
        centreFit = CentreFit::NotRefined;
        return;
    }
    const double tolerance = offCentreTolerance();
    const double offset = QLineF(center, foundCenter).length();
    // Rings moved away from the asked point are reported as such, whatever offset remains.
    if (center != asked) {
        centreFit = CentreFit::MovedToCentre;
        const double moved = QLineF(asked, center).length();
        MeasurementNote note;
        note.kind = MeasurementNote::Kind::MovedToCentre;
        note.effect = MeasurementNote::Effect::None;
        note.brief = QStringLiteral("Measured at the star's centre, %1 px from the point").arg(moved, 0, 'f', 1);
        note.details = QStringLiteral("The point (%1, %2) lies %3 pixels from the star's centre (%4, %5), where its "
                                      "spoke edges cross; rings more than %6 pixels off the centre read the MTF low. "
                                      "The rings were sampled around the star's centre.")
                           .arg(asked.x(), 0, 'f', 2)
                           .arg(asked.y(), 0, 'f', 2)
                           .arg(moved, 0, 'f', 1)
                           .arg(center.x(), 0, 'f', 2)
                           .arg(center.y(), 0, 'f', 2)
                           .arg(tolerance, 0, 'f', 2);
        addNote(std::move(note));
        return;
    }
    // Nearer than the refined centre's own error, the rings' centre is as
    // much the star's as the refined one.
    if (!(offset > tolerance) || offset <= refinementError()) {
        // With a tolerance of 0.3 and an error of 0.5, an offset of 0.4 ends here and 0.6 goes on.
        // A NaN offset ends here too, through the negated comparison.
        centreFit = CentreFit::AtCentre;
        return;
    }
    // Set before the return below, so a scan's point still carries the verdict, without the note.
    centreFit = CentreFit::OffCentre;
    // A scan chose its point: the scan's surfaces say how it sits.
    if (keepPoint)
        return;
    MeasurementNote note;
    note.kind = MeasurementNote::Kind::MaybeOffCentre;
    note.effect = MeasurementNote::Effect::ReadsLow;
    note.brief = QStringLiteral("Maybe %1 px off the star's centre: MTF reads low").arg(offset, 0, 'f', 1);
    note.details = QStringLiteral("The spoke edges cross %1 pixels from the point (%2, %3), farther than the %4 pixels "
                                  "within which the MTF moves by less than 2 %, but too loosely to measure there. "
                                  "Rings off the star's centre read the MTF low: click nearer the centre, or run the "
                                  "centre scan.")
                       .arg(offset, 0, 'f', 1)
                       .arg(center.x(), 0, 'f', 2)
                       .arg(center.y(), 0, 'f', 2)
                       .arg(tolerance, 0, 'f', 2);
    addNote(std::move(note));
}
