#pragma once

#include "support/SyntheticStar.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <QtGlobal>

#include <cmath>
#include <functional>
#include <vector>

// Pictures that hold no Siemens star where they are measured, as 16-bit RGB,
// and the star whose spokes a point far off its centre lies on. Seeded, so
// that every run sees the same pixels.
namespace NoStarScenes {

inline cv::Mat grey(const cv::Mat &oneChannel)
{
    cv::Mat rgb;
    cv::merge(std::vector<cv::Mat>{oneChannel, oneChannel, oneChannel}, rgb);
    cv::Mat out;
    rgb.convertTo(out, CV_16UC3);
    return out;
}

// Every pixel and channel drawn evenly from the whole 16-bit range.
inline cv::Mat uniformNoise(int width, int height, quint64 seed)
{
    cv::Mat image(height, width, CV_16UC3);
    cv::RNG random(seed);
    random.fill(image, cv::RNG::UNIFORM, 0, 65536);
    return image;
}

// Squares of the given side, 5000 and 55000, their edges blurred by a
// sigma of one pixel, with sensor noise.
inline cv::Mat checkerboard(int width, int height, int side, double noise)
{
    cv::Mat board(height, width, CV_32F);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            board.at<float>(y, x) = (x / side + y / side) % 2 ? 55000.f : 5000.f;
    }
    cv::GaussianBlur(board, board, cv::Size(), 1.0);
    cv::Mat n(board.size(), CV_32F);
    cv::RNG(3).fill(n, cv::RNG::NORMAL, 0, noise);
    board += n;
    return grey(board);
}

// A photographed scene: smoothed random brightness, with filled boxes and
// discs and thick strokes over it, blurred a little, with sensor noise.
inline cv::Mat photoLike(int width, int height, quint64 seed)
{
    cv::RNG random(seed);
    cv::Mat field(height, width, CV_32F);
    random.fill(field, cv::RNG::NORMAL, 0, 1);
    cv::GaussianBlur(field, field, cv::Size(), 12);
    cv::normalize(field, field, 8000, 48000, cv::NORM_MINMAX);
    for (int i = 0; i < 12; ++i) {
        const cv::Point a(random.uniform(0, width), random.uniform(0, height));
        const cv::Point b(random.uniform(0, width), random.uniform(0, height));
        const cv::Scalar level(random.uniform(3000, 60000));
        if (i % 3 == 0)
            cv::rectangle(field, a, b, level, cv::FILLED);
        else if (i % 3 == 1)
            cv::circle(field, a, random.uniform(10, 80), level, cv::FILLED);
        else
            cv::line(field, a, b, level, random.uniform(2, 9));
    }
    cv::GaussianBlur(field, field, cv::Size(), 1.5);
    cv::Mat n(field.size(), CV_32F);
    random.fill(n, cv::RNG::NORMAL, 0, 200);
    field += n;
    return grey(field);
}

// Stripes that rings around a point cross more often the larger the ring,
// as they cross a star's spokes off its centre, but which no star's centre
// gathers: printed 5000 and 45000, blurred by a sigma of 1.5, with a little
// noise. The phase of a point (x, y) from the picture's centre, in periods:
// the stripes are dark where its fraction lies below a half.
inline cv::Mat stripes(int side, const std::function<double(double x, double y)> &phase)
{
    cv::Mat field(side, side, CV_32F);
    field.forEach<float>([&](float &v, const int *at) {
        const double p = phase(at[1] + 0.5 - side / 2.0, at[0] + 0.5 - side / 2.0);
        v = p - std::floor(p) < 0.5 ? 5000.f : 45000.f;
    });
    cv::GaussianBlur(field, field, cv::Size(), 1.5);
    cv::Mat n(field.size(), CV_32F);
    cv::RNG(3).fill(n, cv::RNG::NORMAL, 0, 150);
    return grey(field + n);
}

// A grating of 16 pixels a period at 20 degrees.
inline cv::Mat grating(int side)
{
    const double c = std::cos(20 * M_PI / 180);
    const double s = std::sin(20 * M_PI / 180);
    return stripes(side, [=](double x, double y) { return (x * c + y * s) / 16; });
}

// A chirp: a grating whose period grows from 4 pixels at one edge across
// the picture (a frequency sweep).
inline cv::Mat chirp(int side)
{
    const double c = std::cos(20 * M_PI / 180);
    const double s = std::sin(20 * M_PI / 180);
    return stripes(side, [=](double x, double y) {
        const double u = x * c + y * s + side / 2.0;
        return 4 * std::log1p(u / 16);
    });
}

// Rings of 16 pixels a period around (60, -40) from the picture's centre.
inline cv::Mat concentricRings(int side)
{
    return stripes(side, [](double x, double y) { return std::hypot(x - 60, y + 40) / 16; });
}

// A star of radius 400 and 36 cycles, blurred by a sigma of 1.5, in a
// 900 x 900 picture: a point 200 pixels from its centre lies on its spokes.
inline KalvorTest::SyntheticStar bigStar()
{
    KalvorTest::SyntheticStar star;
    star.width = 900;
    star.height = 900;
    star.centerX = 450.3;
    star.centerY = 449.6;
    star.sigma = {1.5, 1.5, 1.5};
    star.outerRadius = 400;
    return star;
}

// A star of 36 cycles in 220 x 220 pixels, rings up to 100 inside, blurred
// by `sigma` in every channel: the small star the tests measure beside the
// scenes without one.
inline KalvorTest::SyntheticStar starFillingItsFrame(double sigma)
{
    KalvorTest::SyntheticStar star;
    star.width = 220;
    star.height = 220;
    star.centerX = 110.3;
    star.centerY = 109.6;
    star.sigma = {sigma, sigma, sigma};
    return star;
}

} // namespace NoStarScenes
