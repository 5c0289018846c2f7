/*
 * Computes the images that demosaicing results can be compared with. ahd() works straight from the
 * mosaic: it builds a horizontal and a vertical candidate per tile, converts both with Lab and
 * keeps the one whose surroundings are more uniform. vng() instead refines a full colour image,
 * such as bilinear() returns, and leaves its outer two pixels as they were. Throughout, pattern is
 * an index from 0 to 3 into the layouts, and channels are ordered red 0, green 1, blue 2, which
 * the code relies on when it writes 2 - k for the opposite colour. Rounding, shifts and the order
 * of float additions are part of the result, so rearranging a formula can change the output.
 */
#pragma once

// AHD and VNG worked literally from their descriptions: plain loops over
// image coordinates, every formula in the order it is written, tiles one
// after another and rows one after another, no code shared with the kernels.
// The 16-bit and the 8-bit variants differ only in their sample type (and
// with it the clamping range).

#include "DebayerFixtures.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace DebayerReferences {

using DebayerFixtures::layoutColour;

// The CIELab conversion, tables included, from its definition.
class Lab
{
public:
    Lab()
    {
        m_root.resize(65536);
        for (int i = 0; i < 65536; ++i) {
            const double r = i / 65535.0;
            // The cube root with its linear part near black. Entry 65535 is 1, and entry 0 is
            // 16/116, which makes L exactly the black level: 116 * 16/116 - 16 = 0.
            m_root[size_t(i)] = float(r > 0.008856 ? std::pow(r, 1.0 / 3.0) : 7.787 * r + 16.0 / 116.0);
        }
        const double xyz[3][3] = {
            {0.412453, 0.357580, 0.180423}, {0.212671, 0.715160, 0.072169}, {0.019334, 0.119193, 0.950227}};
        const float white[3] = {0.950456f, 1.0f, 1.088754f};
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                m_m[i][j] = float(xyz[i][j] / white[i]);
    }

    // The index is not checked and must lie in 0 to 65535; convert() clamps before its own
    // lookups.
    float root(int i) const { return m_root[size_t(i)]; }
    float matrix(int i, int j) const { return m_m[i][j]; }

    // Input is used on the 16-bit scale whatever the sample type, so an 8-bit 255 is looked up as
    // 255/65535, about 0.0039, on the linear part of the table.
    void convert(int r, int g, int b, short out[3]) const
    {
        float f[3];
        for (int i = 0; i < 3; ++i) {
            float v = r * m_m[i][0];
            // The half turns the later truncation into rounding. It is added after the first
            // product, and float sums depend on their order, so moving it could shift a table
            // index by one.
            v = v + 0.5f;
            v = v + g * m_m[i][1];
            v = v + b * m_m[i][2];
            int t = int(v);
            t = t < 0 ? 0 : t > 65535 ? 65535 : t;
            f[i] = m_root[size_t(t)];
        }
        const float L = 116 * f[1] - 16;
        const float a = 500 * (f[0] - f[1]);
        const float bb = 200 * (f[1] - f[2]);
        // Scaled by 64 to keep fractions in a short, then cut towards zero. White has L = 100 and
        // gives 6400. The table spans 0.138 to 1, so a stays within about 431 * 64 = 27586 and
        // fits.
        out[0] = short(L * 64);
        out[1] = short(a * 64);
        out[2] = short(bb * 64);
    }

private:
    std::vector<float> m_root;
    float m_m[3][3];
};

// AHD of a one-channel mosaic (CV_16UC1 or CV_8UC1) into R, G, B of the
// same depth. Every channel starts at 0, as the kernels leave no channel with
// the caller's memory.
template<typename Sample>
cv::Mat ahd(const cv::Mat &mosaic, int pattern)
{
    using Pixel = cv::Vec<Sample, 3>;
    const int W = mosaic.cols, H = mosaic.rows;
    const int top = std::numeric_limits<Sample>::max();
    auto clampValue = [top](int v) { return Sample(v < 0 ? 0 : v > top ? top : v); };
    auto colour = [pattern](int y, int x) { return layoutColour(pattern, y, x); };
    cv::Mat out(H, W, CV_MAKETYPE(cv::DataType<Sample>::depth, 3), cv::Scalar::all(0));
    // Reads the raw sample back from the output. This holds even after earlier tiles have written
    // there, because no pass changes a pixel's own colour: the edge pass skips it, and both
    // candidates carry the raw value, so choosing or averaging them returns it.
    auto own = [&](int y, int x) { return int(out.at<Pixel>(y, x)[colour(y, x)]); };

    // Raw copy.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.at<Pixel>(y, x)[colour(y, x)] = mosaic.at<Sample>(y, x);
    // Edge pass.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            // Only the frame three pixels wide is filled here, exactly the part the last tile pass
            // leaves out.
            if (!(y < 3 || y >= H - 3 || x < 3 || x >= W - 3))
                continue;
            for (int k = 0; k < 3; ++k) {
                if (k == colour(y, x))
                    continue;
                // Mean of the neighbours of colour k in the 3x3 window, cut at the image border.
                // In the RGGB corner (0, 0), green has two neighbours and blue one. With none, as
                // in an image of a single pixel, the channel stays 0.
                unsigned sum = 0, n = 0;
                for (int yy = y - 1; yy <= y + 1; ++yy)
                    for (int xx = x - 1; xx <= x + 1; ++xx)
                        if (yy >= 0 && yy < H && xx >= 0 && xx < W && colour(yy, xx) == k) {
                            sum += unsigned(own(yy, xx));
                            ++n;
                        }
                if (n)
                    out.at<Pixel>(y, x)[k] = Sample(sum / n);
            }
        }

    const Lab lab;
    constexpr int T = 256;
    std::vector<short> labs(2 * T * T * 3, 0); // never reset between tiles
    // Tiles are 256 wide but advance by 250, because a tile writes no pixel within 3 of its own
    // edge. The first writes up to 252 and the next, starting at 250, begins at 253, so there is
    // neither gap nor overlap.
    for (int top0 = 0; top0 < H; top0 += 250)
        for (int left = 0; left < W; left += 250) {
            // Must start at zero for each tile. The green pass skips the two outer rows and
            // columns of the image, yet the colour pass reads greens there. Those zeros enter the
            // Lab values of row 1 and so reach the choice made in row 3.
            std::vector<int> cand(2 * T * T * 3, 0);
            std::vector<int> hom(2 * T * T, 0);
            // These accessors take image coordinates and are valid only inside the current tile.
            // Direction 0 holds green interpolated along the row, direction 1 along the column.
            auto C = [&](int d, int y, int x) { return &cand[size_t(((d * T + (y - top0)) * T + (x - left)) * 3)]; };
            auto L = [&](int d, int y, int x) { return &labs[size_t(((d * T + (y - top0)) * T + (x - left)) * 3)]; };
            auto Hm = [&](int d, int y, int x) -> int & { return hom[size_t((d * T + (y - top0)) * T + (x - left))]; };

            for (int y = std::max(top0, 2); y < top0 + T && y < H - 2; ++y) {
                int x = left;
                // Finds the first red or blue pixel at column 2 or later. Adding 2 keeps the
                // parity, so the steps of 2 stay off the green pixels.
                if (colour(y, left) == 1)
                    x += 1;
                if (x < 2)
                    x += 2;
                for (; x < left + T && x < W - 2; x += 2) {
                    const int P = own(y, x);
                    int Gl = own(y, x - 1), Gr = own(y, x + 1);
                    // Mean of the two greens, corrected by the curvature of the pixel's own colour
                    // and limited to the range of those greens. With greens 100 and 110, P = 60
                    // and 40 on both far sides: (270 * 2 - 80) >> 2 = 115, limited to 110.
                    int v = ((Gl + P + Gr) * 2 - own(y, x - 2) - own(y, x + 2)) >> 2;
                    C(0, y, x)[1] = std::clamp(v, std::min(Gl, Gr), std::max(Gl, Gr));
                    const int Gu = own(y - 1, x), Gd = own(y + 1, x);
                    v = ((Gu + P + Gd) * 2 - own(y - 2, x) - own(y + 2, x)) >> 2;
                    C(1, y, x)[1] = std::clamp(v, std::min(Gu, Gd), std::max(Gu, Gd));
                }
            }
            // Needs the green pass finished for the whole tile, since it reads candidate greens on
            // all sides. Only greens at red and blue pixels are read from neighbours, so writing c
            // in place disturbs nothing.
            for (int d = 0; d < 2; ++d)
                for (int y = top0 + 1; y < top0 + T - 1 && y < H - 1; ++y)
                    for (int x = left + 1; x < left + T - 1 && x < W - 1; ++x) {
                        int *c = C(d, y, x);
                        const int P = own(y, x);
                        const int o = colour(y, x);
                        if (o == 1) {
                            // At a green pixel one colour lies above and below and the other left
                            // and right. Each is carried over as a difference to green: with P =
                            // 100, neighbours 80 and 90 and their greens 95 and 105, the result is
                            // 100 + ((170 - 200) >> 1) = 85.
                            const int k = colour(y + 1, x);
                            c[2 - k] = clampValue(
                                P + ((own(y, x - 1) + own(y, x + 1) - C(d, y, x - 1)[1] - C(d, y, x + 1)[1]) >> 1));
                            c[k] = clampValue(
                                P + ((own(y - 1, x) + own(y + 1, x) - C(d, y - 1, x)[1] - C(d, y + 1, x)[1]) >> 1));
                        } else {
                            // At red or blue the opposite colour sits on the four diagonals, so
                            // the mean difference to green comes from there.
                            const int k = 2 - o;
                            const int S = own(y - 1, x - 1) + own(y - 1, x + 1) + own(y + 1, x - 1) + own(y + 1, x + 1);
                            const int G = C(d, y - 1, x - 1)[1] + C(d, y - 1, x + 1)[1] + C(d, y + 1, x - 1)[1]
                                + C(d, y + 1, x + 1)[1];
                            c[k] = clampValue(c[1] + ((S - G + 1) >> 2));
                        }
                        // Has to precede the conversion: at a green pixel this is the first time
                        // its green is set.
                        c[o] = P;
                        lab.convert(c[0], c[1], c[2], L(d, y, x));
                    }
            // Runs up to the image border, where Lab values of this tile are missing. Those counts
            // have no effect: the last pass ends at row H - 4, so it sums counts up to H - 3, and
            // these compare with rows up to H - 2, which are filled. Columns behave alike.
            for (int y = top0 + 2; y < top0 + T - 2 && y < H; ++y)
                for (int x = left + 2; x < left + T - 2 && x < W; ++x) {
                    unsigned ldiff[2][4], abdiff[2][4];
                    const int dy[4] = {0, 0, -1, 1}, dx[4] = {-1, 1, 0, 0};
                    for (int d = 0; d < 2; ++d)
                        for (int i = 0; i < 4; ++i) {
                            const short *p = L(d, y, x), *q = L(d, y + dy[i], x + dx[i]);
                            ldiff[d][i] = unsigned(std::abs(p[0] - q[0]));
                            // Squared in unsigned arithmetic: a difference of
                            // two shorts squared overflows int.
                            const unsigned da = unsigned(p[1] - q[1]), db = unsigned(p[2] - q[2]);
                            // With a limited to about 27586 and b to about 11034 either way, the
                            // sum stays near 3.5e9 and below 2^32.
                            abdiff[d][i] = da * da + db * db;
                        }
                    // Neighbours are ordered left, right, up, down. Each candidate is judged along
                    // its own direction, and the stricter one sets the limit: 10 and 14 across
                    // against 30 and 5 down gives min(14, 30) = 14.
                    const unsigned leps =
                        std::min(std::max(ldiff[0][0], ldiff[0][1]), std::max(ldiff[1][2], ldiff[1][3]));
                    const unsigned abeps =
                        std::min(std::max(abdiff[0][0], abdiff[0][1]), std::max(abdiff[1][2], abdiff[1][3]));
                    for (int d = 0; d < 2; ++d)
                        for (int i = 0; i < 4; ++i)
                            if (ldiff[d][i] <= leps && abdiff[d][i] <= abeps)
                                Hm(d, y, x)++;
                }
            for (int y = top0 + 3; y < top0 + T - 3 && y < H - 3; ++y)
                for (int x = left + 3; x < left + T - 3 && x < W - 3; ++x) {
                    int hm[2] = {0, 0};
                    for (int d = 0; d < 2; ++d)
                        for (int yy = y - 1; yy <= y + 1; ++yy)
                            for (int xx = x - 1; xx <= x + 1; ++xx)
                                hm[d] += Hm(d, yy, xx);
                    Pixel &p = out.at<Pixel>(y, x);
                    // The sums over 3x3 counts reach at most 36. The larger wins, and a tie takes
                    // the mean of both candidates, rounded down.
                    if (hm[0] != hm[1]) {
                        const int *c = C(hm[1] > hm[0] ? 1 : 0, y, x);
                        p = Pixel(Sample(c[0]), Sample(c[1]), Sample(c[2]));
                    } else {
                        for (int k = 0; k < 3; ++k)
                            p[k] = Sample((C(0, y, x)[k] + C(1, y, x)[k]) >> 1);
                    }
                }
        }
    return out;
}

// OpenCV's bilinear conversion, R, G, B, of either depth.
inline cv::Mat bilinear(const cv::Mat &mosaic, int pattern)
{
    // OpenCV names a layout by the second and third pixel of its second row, so RGGB, whose second
    // row reads G B G, is called BG.
    static const int codes[4] = {cv::COLOR_BayerBG2RGB, cv::COLOR_BayerGB2RGB, cv::COLOR_BayerGR2RGB,
                                 cv::COLOR_BayerRG2RGB};
    cv::Mat out;
    cv::cvtColor(mosaic, out, codes[pattern]);
    return out;
}

// VNG of a bilinear R, G, B image (CV_16UC3 or CV_8UC3, continuous), with
// the neighbour-code table in its packed form.
template<typename Sample>
cv::Mat vng(const cv::Mat &bilinearImage, int pattern)
{
    const int W = bilinearImage.cols, H = bilinearImage.rows;
    // The filter works in place on this copy, which leaves the caller's image untouched and is
    // continuous, as the flat offsets from base require.
    cv::Mat image = bilinearImage.clone();
    Sample *base = image.ptr<Sample>(0);
    auto fcol = [pattern](int row, int col) { return layoutColour(pattern, row, col); };
    // Each entry holds two pixel offsets (y1, x1) and (y2, x2), a left shift for their difference,
    // and a mask of the directions it counts for. Bit g stands for dirs[g]: the second entry
    // compares (-2, -2) with the centre, doubles the difference and adds it to the up-left
    // direction.
    static const int terms[64][6] = {
        {-2, -2, +0, -1, 0, 0x01}, {-2, -2, +0, +0, 1, 0x01}, {-2, -1, -1, +0, 0, 0x01}, {-2, -1, +0, -1, 0, 0x02},
        {-2, -1, +0, +0, 0, 0x03}, {-2, -1, +0, +1, 1, 0x01}, {-2, +0, +0, -1, 0, 0x06}, {-2, +0, +0, +0, 1, 0x02},
        {-2, +0, +0, +1, 0, 0x03}, {-2, +1, -1, +0, 0, 0x04}, {-2, +1, +0, -1, 1, 0x04}, {-2, +1, +0, +0, 0, 0x06},
        {-2, +1, +0, +1, 0, 0x02}, {-2, +2, +0, +0, 1, 0x04}, {-2, +2, +0, +1, 0, 0x04}, {-1, -2, -1, +0, 0, 0x80},
        {-1, -2, +0, -1, 0, 0x01}, {-1, -2, +1, -1, 0, 0x01}, {-1, -2, +1, +0, 1, 0x01}, {-1, -1, -1, +1, 0, 0x88},
        {-1, -1, +1, -2, 0, 0x40}, {-1, -1, +1, -1, 0, 0x22}, {-1, -1, +1, +0, 0, 0x33}, {-1, -1, +1, +1, 1, 0x11},
        {-1, +0, -1, +2, 0, 0x08}, {-1, +0, +0, -1, 0, 0x44}, {-1, +0, +0, +1, 0, 0x11}, {-1, +0, +1, -2, 1, 0x40},
        {-1, +0, +1, -1, 0, 0x66}, {-1, +0, +1, +0, 1, 0x22}, {-1, +0, +1, +1, 0, 0x33}, {-1, +0, +1, +2, 1, 0x10},
        {-1, +1, +1, -1, 1, 0x44}, {-1, +1, +1, +0, 0, 0x66}, {-1, +1, +1, +1, 0, 0x22}, {-1, +1, +1, +2, 0, 0x10},
        {-1, +2, +0, +1, 0, 0x04}, {-1, +2, +1, +0, 1, 0x04}, {-1, +2, +1, +1, 0, 0x04}, {+0, -2, +0, +0, 1, 0x80},
        {+0, -1, +0, +1, 1, 0x88}, {+0, -1, +1, -2, 0, 0x40}, {+0, -1, +1, +0, 0, 0x11}, {+0, -1, +2, -2, 0, 0x40},
        {+0, -1, +2, -1, 0, 0x20}, {+0, -1, +2, +0, 0, 0x30}, {+0, -1, +2, +1, 1, 0x10}, {+0, +0, +0, +2, 1, 0x08},
        {+0, +0, +2, -2, 1, 0x40}, {+0, +0, +2, -1, 0, 0x60}, {+0, +0, +2, +0, 1, 0x20}, {+0, +0, +2, +1, 0, 0x30},
        {+0, +0, +2, +2, 1, 0x10}, {+0, +1, +1, +0, 0, 0x44}, {+0, +1, +1, +2, 0, 0x10}, {+0, +1, +2, -1, 1, 0x40},
        {+0, +1, +2, +0, 0, 0x60}, {+0, +1, +2, +1, 0, 0x20}, {+0, +1, +2, +2, 0, 0x10}, {+1, -2, +1, +0, 0, 0x80},
        {+1, -1, +1, +1, 0, 0x88}, {+1, +0, +1, +2, 0, 0x08}, {+1, +0, +2, -1, 0, 0x40}, {+1, +0, +2, +1, 0, 0x10}};
    static const int dirs[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, 1}, {1, 1}, {1, 0}, {1, -1}, {0, -1}};

    // One list of up to 320 numbers per row modulo 8 and column modulo 2. It holds the gradient
    // terms, each closed by -1, then INT_MAX, then two offsets per direction. Offsets count
    // samples from the centre pixel and include W, so the lists fit this image width only.
    std::vector<int> code(16 * 320);
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 2; ++col) {
            int *ip = &code[size_t((row * 2 + col) * 320)];
            for (const auto &t : terms) {
                const int y1 = t[0], x1 = t[1], y2 = t[2], x2 = t[3], weight = t[4], grads = t[5];
                const int color = fcol(row + y1, col + x1);
                if (fcol(row + y2, col + x2) != color)
                    continue;
                // Drops pairs that lie exactly one diagonal step apart, or two where the colour is
                // found both right of and below the centre, as green is around a red or blue
                // pixel.
                const int diag = (fcol(row, col + 1) == color && fcol(row + 1, col) == color) ? 2 : 1;
                if (std::abs(y1 - y2) == diag && std::abs(x1 - x2) == diag)
                    continue;
                *ip++ = (y1 * W + x1) * 3 + color;
                *ip++ = (y2 * W + x2) * 3 + color;
                *ip++ = weight;
                for (int g = 0; g < 8; ++g)
                    if (grads & (1 << g))
                        *ip++ = g;
                *ip++ = -1;
            }
            *ip++ = INT_MAX;
            for (const auto &dir : dirs) {
                const int y = dir[0], x = dir[1];
                *ip++ = (y * W + x) * 3;
                // The second offset reaches two steps out to a sample of the centre's own colour.
                // It is 0 where the direct neighbour already has that colour, as on the diagonals
                // of a green pixel.
                const int color = fcol(row, col);
                *ip++ = (fcol(row + y, col + x) != color && fcol(row + y * 2, col + x * 2) == color)
                    ? (y * W + x) * 6 + color
                    : 0;
            }
        }

    const int top = std::numeric_limits<Sample>::max();
    // Filtered rows wait here because the gradients look two rows up and must still see unfiltered
    // values. Row y - 2 may be written back only once row y is done.
    std::vector<Sample> ringStore(size_t(3) * W * 3, 0);
    Sample *ring[3] = {ringStore.data(), ringStore.data() + size_t(W) * 3, ringStore.data() + size_t(W) * 6};
    for (int y = 2; y < H - 2; ++y) {
        for (int x = 2; x < W - 2; ++x) {
            const Sample *pix = base + (size_t(y) * W + x) * 3;
            const int *ip = &code[size_t(((y % 8) * 2 + x % 2) * 320)];
            int gval[8] = {0, 0, 0, 0, 0, 0, 0, 0};
            while (*ip != INT_MAX) {
                const int diff = std::abs(pix[ip[0]] - pix[ip[1]]) << ip[2];
                ip += 3;
                int g;
                while ((g = *ip++) != -1)
                    gval[g] += diff;
            }
            // Steps over INT_MAX to the eight offset pairs.
            ++ip;
            int gmin = INT_MAX, gmax = 0;
            for (int g : gval) {
                gmin = std::min(gmin, g);
                gmax = std::max(gmax, g);
            }
            Sample *out = ring[2] + size_t(x) * 3;
            // No gradient at all means a flat neighbourhood, and the pixel is kept as it is.
            if (gmax == 0) {
                std::copy(pix, pix + 3, out);
                continue;
            }
            // With gradients from 10 to 60 the limit is 10 + 30 = 40. The smallest gradient never
            // exceeds it, so at least one direction counts and the division by num is never by
            // zero.
            const int thold = gmin + (gmax >> 1);
            int sum[3] = {0, 0, 0};
            const int color = fcol(y, x);
            int num = 0;
            // ip moves on for rejected directions too, otherwise the pairs would no longer match
            // g.
            for (int g = 0; g < 8; ++g, ip += 2) {
                if (gval[g] <= thold) {
                    for (int c = 0; c < 3; ++c) {
                        if (c == color && ip[1])
                            sum[c] += (pix[c] + pix[ip[1]]) >> 1;
                        else
                            sum[c] += pix[ip[0] + c];
                    }
                    ++num;
                }
            }
            for (int c = 0; c < 3; ++c) {
                int t = pix[color];
                // Adds the mean colour difference to the raw sample: with 100 at the centre, sums
                // 260 and 200 and two directions, 100 + 60 / 2 = 130. The pixel's own colour stays
                // unchanged.
                if (c != color)
                    t += (sum[c] - sum[color]) / num;
                out[c] = Sample(t < 0 ? 0 : t > top ? top : t);
            }
        }
        // From y = 4 on, ring[0] holds the finished row y - 2. The copy skips two pixels (6
        // samples) at either end, and the width check keeps its end from falling before its start.
        if (y > 3 && W >= 5)
            std::copy(ring[0] + 6, ring[0] + size_t(W - 2) * 3, base + size_t(y - 2) * W * 3 + 6);
        Sample *old0 = ring[0];
        ring[0] = ring[1];
        ring[1] = ring[2];
        ring[2] = old0;
    }
    // After the last rotation the two remaining rows, H - 4 and H - 3, are in ring[0] and ring[1].
    // With H = 5 only row 2 was filtered, so the first copy is skipped.
    if (H - 4 >= 2 && W >= 5)
        std::copy(ring[0] + 6, ring[0] + size_t(W - 2) * 3, base + size_t(H - 4) * W * 3 + 6);
    if (H - 3 >= 2 && W >= 5)
        std::copy(ring[1] + 6, ring[1] + size_t(W - 2) * 3, base + size_t(H - 3) * W * 3 + 6);
    return image;
}

} // namespace DebayerReferences
