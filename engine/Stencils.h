#pragma once

// The interpolation stencils of the engine's samplers, written once. The
// order of the arithmetic is part of the results: every sampler adds the
// same terms in the same order, so that equal inputs give equal bits.
namespace Stencil {

// Bilinear value between the four neighbours a0 (x0, y0), a1 (x0, y1),
// b0 (x1, y0) and b1 (x1, y1) at the fractions tx, ty: first along y, then x.
inline double bilinear(double a0, double a1, double b0, double b1, double tx, double ty)
{
    const double col0 = a0 + ty * (a1 - a0);
    const double col1 = b0 + ty * (b1 - b0);
    return col0 + tx * (col1 - col0);
}

// Catmull-Rom weights of p0 ... p3 at t: the cubic
// p1 + t/2 (p2 - p0 + t (2 p0 - 5 p1 + 4 p2 - p3 + t (3 (p1 - p2) + p3 - p0))).
inline void catmullRomWeights(double t, double w[4])
{
    const double t2 = t * t;
    const double t3 = t2 * t;
    w[0] = 0.5 * (-t + 2 * t2 - t3);
    w[1] = 0.5 * (2 - 5 * t2 + 3 * t3);
    w[2] = 0.5 * (t + 4 * t2 - 3 * t3);
    w[3] = 0.5 * (-t2 + t3);
}

// Catmull-Rom over a 4 x 4 stencil of pixels with Channels interleaved
// values each, with the weights wx of the columns and wy of the rows;
// pixel(i, j) points to the values of column i, row j. The point lies between
// the second and third column and row.
template<int Channels, typename Pixel>
inline void bicubic(const double wx[4], const double wy[4], const Pixel &pixel, double out[Channels])
{
    for (int c = 0; c < Channels; ++c)
        out[c] = 0;
    for (int i = 0; i < 4; ++i) {
        const auto *q0 = pixel(i, 0);
        const auto *q1 = pixel(i, 1);
        const auto *q2 = pixel(i, 2);
        const auto *q3 = pixel(i, 3);
        // Unrolled so that the channels share the loads of the column.
#pragma GCC unroll 4
        for (int c = 0; c < Channels; ++c)
            out[c] += wx[i] * (wy[0] * q0[c] + wy[1] * q1[c] + wy[2] * q2[c] + wy[3] * q3[c]);
    }
}

} // namespace Stencil
