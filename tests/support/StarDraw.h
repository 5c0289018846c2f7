#pragma once

#include "support/CameraChart.h"
#include "support/LensTruth.h"

#include <QPointF>
#include <QString>

#include <array>
#include <cstdint>

namespace KalvorTest {

// One star drawn at random over the space a camera makes of a printed chart,
// with how it is measured: a Ctrl+click at a point, at a ring count, with
// one of the window's interpolations. Draw k of seed s is a function of s
// and k alone (not of the draws before it), so that one line reproduces it:
// StarDraw::random(s, k), or `judgement_sweep --random 1 --seed s --draw k`.
//
// The space:
//   - the print: 16 to 144 cycles; dark 0.02-0.2, bright 0.65-0.95; a grey,
//     white or dark surround; a mark at the centre: none, a disc of 3 to 27 %
//     of the radius in any grey 0.1-0.9, a cross 0.5 to 5 px wide, or both;
//   - the chart seen at a tilt of up to 60 degrees about any axis, or upright;
//   - the lens per channel: a Gaussian of sigma 0.6-6 px, a defocus disc of
//     radius 1-6 px (sharp-edged or softened), a motion of 1-10 px, or an
//     astigmatic Gaussian; R and B differ from G by up to a fifth;
//   - the sensor: levels, read and shot noise, side light, vignetting;
//   - flagged draws that record what they have: gamma (an 8-bit gamma file
//     or a camera JPEG), clipped bright sectors, lateral colour, a sine
//     profile, unequal sectors;
//   - the measurement: 30 to 400 rings or key A's count (the star's radius as
//     star finding reads it), bilinear or bicubic, a click on the pixel that
//     holds the centre, 1-5 px off it or 20-80 px off.
struct StarDraw
{
    // What a draw has that a note may name: each a cause of one kind of the
    // chart's notes. A draw without any is a linear, even, square-wave star.
    struct Flags
    {
        bool gamma = false;   // the file's values are not linear in the light
        bool clipped = false; // the bright sectors exceed the full scale
        bool lateral = false; // R and B magnified about the image centre
        bool sine = false;    // sinusoidal sectors
        bool unequal = false; // bright and dark sectors of unequal width

        bool any() const { return gamma || clipped || lateral || sine || unequal; }
    };
    enum class Mark {
        None,
        Disc,
        Cross,
        DiscAndCross
    };
    enum class Lens {
        Gaussian,
        Defocus,
        Motion,
        Astigmatic
    };
    enum class Click {
        Centre, // the pixel that holds the star's centre
        Near,   // 1 to 5 pixels off
        Far     // 20 to 80 pixels off
    };

    std::uint64_t seed = 0;
    int index = 0;

    CameraChart chart;
    Flags flags;
    Mark mark = Mark::None;
    std::array<Lens, 3> lens{Lens::Gaussian, Lens::Gaussian, Lens::Gaussian};
    double tiltAboutX = 0; // degrees
    double tiltAboutY = 0;

    // The measurement. With keyARings the ring count is key A's, found on
    // the image (rings holds a fallback where star finding finds none).
    int rings = 42;
    bool keyARings = false;
    RingSampling sampling = RingSampling::Bilinear;
    Click click = Click::Centre;
    QPointF clickOffset; // from the true centre, pixels

    // Draw index of seed.
    static StarDraw random(std::uint64_t seed, int index);

    // The bright sectors reach the file's full scale within the rings:
    // flagged so, or an 8-bit file, whose top code is the sensor's white
    // level, under side light that lifts them to it.
    bool brightClipped() const;
    // The total tilt, degrees.
    double tilt() const;
    // The star's centre in green, where the rings should go.
    QPointF trueCentre() const;
    // The pixel centre a hand clicks: the one that holds the true centre
    // plus the offset.
    QPointF clickPoint() const;
    // The draw's parameters on one line, for a report and to rebuild it by
    // hand.
    QString describe() const;
    // The line of judgement_sweep that measures this draw alone.
    QString reproduction() const;
};

const char *lensName(StarDraw::Lens lens);

} // namespace KalvorTest
