#pragma once

#include <opencv2/core.hpp>

#include <optional>

// Where the stripes around a point would meet, were they a star's spokes.
//
// Rings around a point on a star's spokes, away from its centre, cross
// stripes more often the larger the ring; so do rings on a grating, a chirp
// or rings drawn around another centre. Near the point they all look alike;
// what only spokes do is fan out: crossed sideways, their direction turns,
// by 2 atan(s / d) over a step of 2 s across them at a distance d from
// their centre, and the lines they run along meet there. A grating's or a
// chirp's stripes keep their direction across, and circles turn theirs
// only along the stripes, not across. The direction of the stripes is read
// from the green channel's gradients (their structure tensor) in three
// windows: at the point and a step to either side across the stripes.
//
// The meeting point is where a star's centre would lie; whether one lies
// there is for the star's presence (StarPresence) to tell.
//
// A few thousand gradients per window; holds no shared state: any thread.
class SpokeConvergence
{
public:
    // The windows need stripes of one direction: the structure tensor's
    // coherence, (l1 - l2) / (l1 + l2) of its eigenvalues, is 1 for
    // stripes of one direction and 0 for noise or patterns of all
    // directions. Blurred spokes 200 pixels off a 36-cycle star's centre
    // read 0.8 and more in windows of 21 pixels.
    static constexpr double MinCoherence = 0.5;

    // rgb: a 16-bit RGB image (another gives none); point: image
    // coordinates, pixel centres at integer + 0.5; reach: the radius of the
    // rings that crossed the stripes, pixels. The meeting point of the
    // stripes on either side of the point, where it lies in the image; none
    // where the stripes are not coherent, do not turn across, or meet
    // outside the image.
    static std::optional<cv::Point2d> meetingPoint(const cv::Mat &rgb, const cv::Point2d &point, double reach);
};
