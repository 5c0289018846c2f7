#include "engine/CentreJudgement.h"

#include <QLineF>
#include <QStringLiteral>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Half a cycle per pixel: one line per pixel, the finest pattern the pixels
// resolve (SiemensStarAnalyzer::NyquistFrequency).
constexpr double Nyquist = 1.0;

QString pointText(const QPointF &p)
{
    return QStringLiteral("(%1, %2)").arg(p.x(), 0, 'f', 2).arg(p.y(), 0, 'f', 2);
}

MeasurementNote movedNote(const CentreJudgement::Rings &rings, double tolerance)
{
    const double moved = QLineF(rings.asked, rings.centre).length();
    MeasurementNote note;
    note.kind = MeasurementNote::Kind::MovedToCentre;
    note.effect = MeasurementNote::Effect::None;
    note.brief = QStringLiteral("Measured at the star's centre, %1 px from the point").arg(moved, 0, 'f', 1);
    note.details = QStringLiteral("The point %1 lies %2 pixels from the star's centre %3, where its spoke edges cross "
                                  "and its rings are centred; rings more than %4 pixels off the centre read the MTF "
                                  "low. The rings were sampled around the star's centre.")
                       .arg(pointText(rings.asked))
                       .arg(moved, 0, 'f', 1)
                       .arg(pointText(rings.centre))
                       .arg(tolerance, 0, 'f', 2);
    return note;
}

// Every way of being off the centre reads the MTF low, in every channel.
// details holds the rings' centre (%1), a distance in pixels (%2) and the
// tolerance (%3).
MeasurementNote offCentreNote(const QString &brief, const QString &details, const QPointF &centre, double distance,
                              double tolerance)
{
    MeasurementNote note;
    note.kind = MeasurementNote::Kind::MaybeOffCentre;
    note.effect = MeasurementNote::Effect::ReadsLow;
    note.brief = brief;
    note.details = details.arg(pointText(centre)).arg(distance, 0, 'f', 1).arg(tolerance, 0, 'f', 2);
    return note;
}

MeasurementNote offNote(const QPointF &centre, double offset, double tolerance, bool ringsRead)
{
    if (ringsRead) {
        return offCentreNote(QStringLiteral("%1 px off the star's centre: MTF reads low").arg(offset, 0, 'f', 1),
                             QStringLiteral("The rings around %1 show the star's centre %2 pixels away, farther than "
                                            "the %3 pixels within which the MTF moves by less than 2 %: their MTF "
                                            "reads low. Click nearer the centre, or run the centre scan."),
                             centre, offset, tolerance);
    }
    return offCentreNote(QStringLiteral("Maybe %1 px off the star's centre: MTF reads low").arg(offset, 0, 'f', 1),
                         QStringLiteral("The spoke edges cross %2 pixels from the point %1, farther than the %3 "
                                        "pixels within which the MTF moves by less than 2 %, but too loosely to "
                                        "measure there. Rings off the star's centre read the MTF low: click nearer "
                                        "the centre, or run the centre scan."),
                         centre, offset, tolerance);
}

MeasurementNote uncertainNote(const QPointF &centre, double error, double tolerance)
{
    return offCentreNote(QStringLiteral("Centre known to %1 px only: MTF may read low").arg(error, 0, 'f', 1),
                         QStringLiteral("Where the star's centre lies near %1 is known to about %2 pixels only "
                                        "(noise or blur leave its spoke edges and its rings too faint to pin it "
                                        "down), more than the %3 pixels within which the MTF moves by less than 2 "
                                        "%. Rings off the centre read the MTF low: more rings, or the centre scan, "
                                        "pin the centre down."),
                         centre, error, tolerance);
}

// Rings sent where their reading put the centre found no star centred
// there: the reading bounds nothing, so no figure is given as the doubt (one
// star so read 6.8 px lay 0.6 px off, another so read 1.7 px lay 4.6 px off).
MeasurementNote disprovedNote(const QPointF &centre, double reading, double tolerance)
{
    return offCentreNote(QStringLiteral("Centre not pinned: MTF may read low"),
                         QStringLiteral("The rings around %1 read the star's centre %2 pixels away, but rings sent "
                                        "there found no star centred on them: that reading does not tell how far off "
                                        "the star's centre these rings lie, which may be more than the %3 pixels "
                                        "within which the MTF moves by less than 2 %. Rings off the centre read the "
                                        "MTF low: click nearer the centre, or run the centre scan."),
                         centre, reading, tolerance);
}

} // namespace

double CentreJudgement::tolerance(double highestMtf10)
{
    // The sharpest channel swings the most; beyond the Nyquist frequency
    // nothing is measured.
    const double frequency = highestMtf10 > 0 && highestMtf10 <= Nyquist ? highestMtf10 : Nyquist;
    return OffCentreSwing / (M_PI * frequency);
}

double CentreJudgement::Refinement::error() const
{
    if (longLines < 1)
        return std::numeric_limits<double>::quiet_NaN();
    return RefinementErrorPerSpread * lineMiss / std::sqrt(double(longLines));
}

std::optional<QPointF> CentreJudgement::recentre(const Rings &rings, const CentreOffset &offset, double tolerance)
{
    if (rings.keepPoint || rings.fixedRadius || !offset.isRead())
        return std::nullopt;
    const double distance = offset.distance();
    if (!(distance > tolerance) || !(distance > OffsetMargin * offset.error))
        return std::nullopt;
    return rings.centre + QPointF(offset.x, offset.y);
}

CentreJudgement CentreJudgement::judge(const Rings &rings, const Refinement &refinement, const CentreOffset &offset,
                                       double tolerance)
{
    CentreJudgement judged;
    // A fixed radius measures at the point by the user's choice, and says
    // nothing of it here.
    if (rings.fixedRadius)
        return judged;
    const bool moved = rings.centre != rings.asked;
    if (offset.isRead() && std::isfinite(offset.error)) {
        // The rings read where the star's centre lies.
        const double distance = offset.distance();
        const double error = offset.error;
        // Rings that went where this offset put the centre found no star
        // centred there: the offset cannot say how far off these rings
        // lie, only that the centre is known no better than that.
        if (rings.offsetDisproved) {
            judged.m_verdict = Verdict::Uncertain;
            if (!rings.keepPoint)
                judged.m_note = disprovedNote(rings.centre, distance, tolerance);
            return judged;
        }
        if (OffsetMargin * error > tolerance) {
            judged.m_verdict = Verdict::Uncertain;
            if (!rings.keepPoint)
                judged.m_note = uncertainNote(rings.centre, OffsetMargin * error, tolerance);
            return judged;
        }
        // Spoke edges that pin the centre elsewhere than the rings read it,
        // beyond both their errors, leave it in doubt: on a tilted star or
        // around a mark the rings' phase reads a centre pixels off.
        if (refinement.refined && refinement.pinsCentre()) {
            const double apart = QLineF(rings.centre + QPointF(offset.x, offset.y), refinement.centre).length();
            if (apart > tolerance && apart > refinement.error() + OffsetMargin * error) {
                judged.m_verdict = Verdict::Uncertain;
                if (!rings.keepPoint)
                    judged.m_note = uncertainNote(rings.centre, apart, tolerance);
                return judged;
            }
        }
        if (!(distance > tolerance)) {
            judged.m_verdict = moved ? Verdict::MovedToCentre : Verdict::AtCentre;
            if (moved)
                judged.m_note = movedNote(rings, tolerance);
            return judged;
        }
        judged.m_verdict = Verdict::OffCentre;
        // A scan chose its point: the scan's surfaces say how it sits.
        if (!rings.keepPoint)
            judged.m_note = offNote(rings.centre, distance, tolerance, true);
        return judged;
    }
    // The rings cannot tell: the spoke edges do, where they cross.
    if (!refinement.refined)
        return judged;
    if (moved) {
        judged.m_verdict = Verdict::MovedToCentre;
        judged.m_note = movedNote(rings, tolerance);
        return judged;
    }
    const double distance = QLineF(rings.centre, refinement.centre).length();
    const double error = refinement.error();
    // Spoke edges that cannot pin the centre within the tolerance leave it
    // uncertain, near them or not: an offset within their own error is no
    // proof of a centre.
    if (!refinement.pinsCentre() && error > tolerance && !(distance > error)) {
        judged.m_verdict = Verdict::Uncertain;
        if (!rings.keepPoint)
            judged.m_note = uncertainNote(rings.centre, error, tolerance);
        return judged;
    }
    if (!(distance > tolerance)) {
        judged.m_verdict = Verdict::AtCentre;
        return judged;
    }
    judged.m_verdict = Verdict::OffCentre;
    if (!rings.keepPoint)
        judged.m_note = offNote(rings.centre, distance, tolerance, false);
    return judged;
}
