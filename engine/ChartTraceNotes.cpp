/*
 * Turns the readings of a star's rings, and the outcome of the lateral colour check, into notes
 * for the user. Each finding is first reduced to three flags in the order R, G, B, and a note is
 * appended only where a flag is set, so a star without findings gives an empty list. A note
 * carries its kind, the way it moves the MTF, the channels concerned, a brief line and a longer
 * text. The file measures nothing: thresholds lie behind the flags of ChartTraces, and notes that
 * quote a figure take it from one channel. The code keeps no state between calls.
 */
#include "engine/ChartTraceNotes.h"

#include <QStringList>

#include <algorithm>
#include <cmath>

namespace {

using Flag = bool (ChartTraces::Channel::*)() const;

// The channels whose figure shows the trace, R, G, B.
std::array<bool, 3> channelsWith(const ChartTraces &traces, Flag flag)
{
    // The flag is a pointer to a const member function, so one loop serves every finding. Index c
    // has the same meaning here as in traces.channels.
    std::array<bool, 3> on{};
    for (int c = 0; c < 3; ++c)
        on[c] = (traces.channels[c].*flag)();
    return on;
}

bool any(const std::array<bool, 3> &on)
{
    return on[0] || on[1] || on[2];
}

// "R|G|B" of the channels that are on.
QString channelNames(const std::array<bool, 3> &on)
{
    // Red and blue on gives "R|B"; none on gives an empty string, so callers test any() before
    // they build a sentence around the names.
    QStringList names;
    for (int c = 0; c < 3; ++c) {
        if (on[c])
            names << QString(QStringLiteral("RGB")[c]);
    }
    return names.join(QLatin1Char('|'));
}

// The first channel that is on; fallback where none is.
int firstOn(const std::array<bool, 3> &on, int fallback)
{
    // With {false, true, true} the iterator distance is 1, green. Callers here pass 1 as fallback
    // too, which keeps the result a valid channel index.
    const auto found = std::find(on.cbegin(), on.cend(), true);
    return found == on.cend() ? fallback : int(found - on.cbegin());
}

// Needs at least one channel in offCentre, which notesOf checks. Two sets of channels are told
// apart: offCentre, whose spokes lay off green's, and stillOff, the ones that remain badly
// measured.
MeasurementNote lateralNote(const ChartTraceNotes::LateralColour &lateral)
{
    using Note = MeasurementNote;
    QStringList offsets;
    // Green is the reference the shifts are taken from, so only red and blue can have one. A red
    // shift of (1.2, -0.35) becomes "R 1.20, -0.35 px".
    for (const int c : {0, 2}) {
        if (!lateral.offCentre[c])
            continue;
        offsets << QStringLiteral("%1 %2, %3 px")
                       .arg(QStringLiteral("RGB")[c])
                       .arg(lateral.shift[c].x(), 0, 'f', 2)
                       .arg(lateral.shift[c].y(), 0, 'f', 2);
    }
    // One channel left in stillOff is enough to make the whole note read low.
    const bool measuredRight = !any(lateral.stillOff);
    Note note;
    note.kind = Note::Kind::LateralColour;
    // A channel measured around green's centre, or around a centre of its
    // own that its rings still find off, lies off its spokes: it reads low.
    note.effect = measuredRight ? Note::Effect::None : Note::Effect::ReadsLow;
    // The note covers every channel found off centre, while the brief names only the stillOff ones
    // when there are any. With R and B off and B still off, channels holds both and the brief says
    // "B reads low".
    note.channels = lateral.offCentre;
    note.brief = measuredRight ? QStringLiteral("Lateral colour: %1 at own centre").arg(channelNames(lateral.offCentre))
                               : QStringLiteral("Lateral colour: %1 reads low").arg(channelNames(lateral.stillOff));
    // The three texts go in through one arg() call, which replaces the markers in a single pass,
    // so nothing inside an inserted text is taken for a marker.
    note.details = QStringLiteral("Lateral colour: the spokes of %1 are centred off green's (%2). %3")
                       .arg(channelNames(lateral.offCentre), offsets.join(QStringLiteral("; ")),
                            measuredRight ? QStringLiteral("Those channels are measured around their own centres.")
                                          : QStringLiteral("%1 could not be measured around a centre of its own that "
                                                           "its rings confirm: measured off its spokes, its MTF reads "
                                                           "low (about 7 % at 1 px) and its PSF sigma high. More "
                                                           "rings pin the centres down.")
                                                .arg(channelNames(lateral.stillOff)));
    return note;
}

// A disc of another grey at the centre, found by the step of the rings'
// level at its edge where their modulation did not show it (the lens had
// taken most of the star's contrast there already). The disc is printed in
// every channel: the note names those it moves the MTF10 of, and where
// the way is not told for one of them, says so.
MeasurementNote markNote(const ChartTraces &traces, const std::array<bool, 3> &marked)
{
    using Note = MeasurementNote;
    using MarkEffect = ChartTraces::MarkEffect;
    // The ring, the level and the lighter or darker wording all come from the first marked
    // channel, even where several channels show the step.
    const int first = firstOn(marked, 1);
    const QString names = channelNames(marked);
    const ChartTraces::Channel &f = traces.channels[std::size_t(first)];
    const bool lighter = f.markLevel > 0;
    std::array<MarkEffect, 3> effects{};
    std::array<bool, 3> hidden{};
    MarkEffect combined = MarkEffect::None;
    for (int c = 0; c < 3; ++c) {
        const ChartTraces::Channel &channel = traces.channels[std::size_t(c)];
        // A channel without a step of its own can still have its tenth hidden by the disc another
        // channel shows. It then counts as reading low, as its MTF10 is read at the disc's edge.
        hidden[c] = channel.markHidesTenth;
        effects[c] = marked[c] ? channel.markEffect : hidden[c] ? MarkEffect::ReadsLow : MarkEffect::None;
        // Channels with no effect are passed over, equal effects keep their value, and differing
        // ones become Uncertain. ReadsLow, None, ReadsLow gives ReadsLow; ReadsLow, None,
        // Uncertain gives Uncertain, which no later channel can undo.
        if (effects[c] != MarkEffect::None)
            combined = combined == MarkEffect::None || combined == effects[c] ? effects[c] : MarkEffect::Uncertain;
    }
    Note note;
    note.kind = Note::Kind::CentreMark;
    note.effect = combined == MarkEffect::ReadsLow ? Note::Effect::ReadsLow
        : combined == MarkEffect::Uncertain        ? Note::Effect::Uncertain
                                                   : Note::Effect::None;
    // Where the disc moves no MTF10 the note lists the channels that show it; otherwise it lists
    // those affected, which may leave out a marked channel and take in a hidden one. The texts
    // below read this array, so it must be filled first.
    for (int c = 0; c < 3; ++c)
        note.channels[c] = combined == MarkEffect::None ? marked[c] : effects[c] != MarkEffect::None;
    const QString way = combined == MarkEffect::ReadsLow ? QStringLiteral("reads low") : QStringLiteral("uncertain");
    // Rings are counted from 1 in the text, so the wording without an effect shows a markRing of 0
    // as ring 1.
    note.brief = combined != MarkEffect::None
        ? QStringLiteral("Centre mark to ring %1: MTF10 %2").arg(f.markRing).arg(way)
        : QStringLiteral("Centre mark inside ring %1").arg(std::max(f.markRing, 1));
    const QString effect = combined == MarkEffect::ReadsLow
        ? QStringLiteral("The MTF falls to a tenth inside its edge, or where its level takes the rings' modulation "
                         "down: the MTF10 is read at the edge, and reads low.")
        : combined == MarkEffect::Uncertain
        ? QStringLiteral("Its edge takes part of the modulation of the rings where the MTF falls to a tenth, and its "
                         "level lifts the rest: which way the MTF10 of %1 moves is not told.")
              .arg(channelNames(note.channels))
        : QStringLiteral("It lies inside the rings where the MTF falls to a tenth, and leaves the MTF10 as it is.");
    // These channels get a sentence of their own, because the opening of the details speaks of a
    // level step, which they do not show.
    std::array<bool, 3> joined{};
    for (int c = 0; c < 3; ++c)
        joined[c] = hidden[c] && note.channels[c];
    const QString hiding = any(joined)
        ? QStringLiteral(" The level of %1 shows no step, but its MTF keeps a tenth of the contrast down to the "
                         "disc's edge: its MTF10 lies inside the disc, is read at the edge, and reads low.")
              .arg(channelNames(joined))
        : QString();
    // The sign of markLevel goes into the words and its size into the number: -0.08 reads "8 %",
    // "below" and "darker". The optional sentences bring their own leading blank, so an empty one
    // leaves no gap.
    note.details =
        QStringLiteral("The level of the rings of %1 steps %2 % of the chart's span %3 the star's mean at ring %4, "
                       "where a curve of the data would lift it gradually: a disc printed at the centre in a %5 "
                       "grey, at whose edge the lens had already taken most of the star's contrast. %6%7%8")
            .arg(names)
            .arg(100 * std::abs(f.markLevel), 0, 'f', 0)
            .arg(lighter ? QStringLiteral("above") : QStringLiteral("below"))
            .arg(f.markRing)
            .arg(lighter ? QStringLiteral("lighter") : QStringLiteral("darker"))
            .arg(effect, hiding,
                 combined != MarkEffect::None
                     ? QStringLiteral(" More rings, or a chart without the disc, measure the lens.")
                     : QString());
    return note;
}

} // namespace

// The order of the blocks is the order of the notes in the list.
QList<MeasurementNote> ChartTraceNotes::notesOf(const ChartTraces &traces, const LateralColour &lateral)
{
    using Note = MeasurementNote;
    QList<MeasurementNote> notes;
    if (any(lateral.offCentre))
        notes.append(lateralNote(lateral));

    const std::array<bool, 3> unequal = channelsWith(traces, &ChartTraces::Channel::unequalSectors);
    if (any(unequal)) {
        // Only the first channel's widths are quoted, though the names list every channel with the
        // finding.
        const int first = firstOn(unequal, 1);
        const QString names = channelNames(unequal);
        // brightShare is a fraction of the sector pair, 0.5 for equal sectors. A share of 0.44
        // prints as "Sectors 56/44 %", dark first, and reads high.
        const double bright = 100 * traces.channels[first].brightShare;
        // The sweep's way: at 200 rings wider dark sectors (dot gain) lift the
        // Gaussian MTF10 (+5.7 % at 56/44, +8 % at 60/40), wider bright ones
        // lower it (-7 % at 44/56, -12 % at 40/60).
        const bool readsHigh = bright < 50;
        const QString way = readsHigh ? QStringLiteral("high") : QStringLiteral("low");
        Note note;
        note.kind = Note::Kind::UnequalSectors;
        note.effect = readsHigh ? Note::Effect::ReadsHigh : Note::Effect::ReadsLow;
        note.channels = unequal;
        note.brief = QStringLiteral("Sectors %1/%2 %: MTF reads %3")
                         .arg(100 - bright, 0, 'f', 0)
                         .arg(bright, 0, 'f', 0)
                         .arg(way);
        // The PSF sigma moves against the MTF, hence the opposite word for the last marker.
        note.details = QStringLiteral("The even harmonic of the rings shows dark and bright sectors %1 to %2 % wide "
                                      "in %3 (dot gain or spread of the print), not the equal sectors the method "
                                      "assumes: the MTF reads %4 and the PSF sigma %5 (5 to 7 % at 56/44).")
                           .arg(100 - bright, 0, 'f', 1)
                           .arg(bright, 0, 'f', 1)
                           .arg(names, way, readsHigh ? QStringLiteral("low") : QStringLiteral("high"));
        notes.append(std::move(note));
    }

    const std::array<bool, 3> nonLinear = channelsWith(traces, &ChartTraces::Channel::nonLinear);
    if (any(nonLinear)) {
        const QString names = channelNames(nonLinear);
        // The lift told is that of a channel whose own rings read it.
        const int first = firstOn(channelsWith(traces, &ChartTraces::Channel::ownCurve), 1);
        // A channel marked curveOfOthers has no finite lift of its own, so picking the first
        // non-linear channel instead could put a NaN into the text.
        const double lift = traces.channels[first].lift;
        Note note;
        note.kind = Note::Kind::NonLinearData;
        // Only a lift above the midpoint, as gamma gives, has a known direction. A lift of 0.063
        // reads "6.3 % above" and low; one of -0.04 reads "4.0 % below", with the effect left
        // uncertain.
        note.effect = lift > 0 ? Note::Effect::ReadsLow : Note::Effect::Uncertain;
        note.channels = nonLinear;
        note.brief =
            lift > 0 ? QStringLiteral("Data not linear (gamma): MTF reads low") : QStringLiteral("Data not linear");
        note.details = QStringLiteral("The fully blurred inner rings of %1 settle %2 % of the black-white span %3 "
                                      "the midpoint: the values are not linear in the light, as in gamma-encoded "
                                      "8-bit files and camera JPEGs. %4 Measure a linear file (raw or 16-bit linear).")
                           .arg(names)
                           .arg(100 * std::abs(lift), 0, 'f', 1)
                           .arg(lift > 0 ? QStringLiteral("above") : QStringLiteral("below"))
                           .arg(lift > 0 ? QStringLiteral("The MTF reads low (MTF10 about 7 % at gamma 2.2) and "
                                                          "the PSF sigma high.")
                                         : QStringLiteral("The MTF is off by an amount the rings do not tell."));
        notes.append(std::move(note));
    }

    // ChartTraces::read stops at a channel whose top reaches the full scale, before its lift,
    // level step and harmonics are read. The figures for those notes then have to come from the
    // other channels.
    const std::array<bool, 3> clipped = channelsWith(traces, &ChartTraces::Channel::clipped);
    if (any(clipped)) {
        Note note;
        note.kind = Note::Kind::Clipping;
        note.effect = Note::Effect::ReadsLow;
        note.channels = clipped;
        note.brief = QStringLiteral("Bright sectors clipped: MTF reads low");
        note.details = QStringLiteral("The bright sectors of %1 reach the full scale, and the rings whose modulation "
                                      "sets the MTF10 swing less above their mean than below it: the sensor or the "
                                      "file clipped them. Clipping takes their modulation: the MTF reads low and the "
                                      "PSF sigma high. Expose less.")
                           .arg(channelNames(clipped));
        notes.append(std::move(note));
    }

    const std::array<bool, 3> marked = channelsWith(traces, &ChartTraces::Channel::markStep);
    // The check guarantees markNote a real first channel to take its ring and level from.
    if (any(marked))
        notes.append(markNote(traces, marked));

    // The third harmonic is not read on every star, for example not on one that is not round, so a
    // missing note does not prove sharp sectors. The quarter in the text is fixed wording, not a
    // figure from these rings.
    const std::array<bool, 3> sine = channelsWith(traces, &ChartTraces::Channel::sinusoidal);
    if (any(sine)) {
        Note note;
        note.kind = Note::Kind::SineProfile;
        note.effect = Note::Effect::ReadsLow;
        note.channels = sine;
        note.brief = QStringLiteral("Sine star: MTF reads low");
        note.details = QStringLiteral("The rings of %1 lack the third harmonic of sharp sectors: the star's profile "
                                      "is sinusoidal. The method converts a square wave's response, so the MTF reads "
                                      "low and the PSF sigma high (by about a quarter).")
                           .arg(channelNames(sine));
        notes.append(std::move(note));
    }
    return notes;
}
