#include "engine/StarRim.h"

#include "engine/Stencils.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

constexpr double twoPi = 2 * M_PI;

// Star cycles on one circle of the polar image: its strongest non-zero
// frequency. A circle of AngleSamples values spans one revolution, so the bin
// is the cycle count.
int cyclesOn(const cv::Mat &circle)
{
    cv::Mat spectrum;
    cv::dft(circle, spectrum, cv::DFT_COMPLEX_OUTPUT);
    int best = 0;
    double bestMagnitude = 0;
    for (int k = 1; k < circle.cols / 2; ++k) {
        const cv::Vec2f z = spectrum.at<cv::Vec2f>(0, k);
        const double magnitude = std::hypot(double(z[0]), double(z[1]));
        if (magnitude > bestMagnitude) {
            bestMagnitude = magnitude;
            best = k;
        }
    }
    return best;
}

// How far the ray from (cx, cy) at angle a stays inside [0, w - 1] x [0, h - 1],
// where bilinear resampling has both neighbours.
double rayInside(double cx, double cy, double a, int w, int h)
{
    double reach = std::numeric_limits<double>::infinity();
    const double dx = std::cos(a);
    const double dy = std::sin(a);
    if (dx > 1e-12)
        reach = std::min(reach, (w - 1 - cx) / dx);
    else if (dx < -1e-12)
        reach = std::min(reach, -cx / dx);
    if (dy > 1e-12)
        reach = std::min(reach, (h - 1 - cy) / dy);
    else if (dy < -1e-12)
        reach = std::min(reach, -cy / dy);
    return std::max(0.0, reach);
}

// One direction's search outward, radius by radius.
struct Search
{
    double reachable = 0; // radius up to which the image holds the window
    double largest = 0;   // largest contrast seen so far
    double threshold = 0; // of the stretch below it, once one began
    int belowFrom = -1;   // first radius of that stretch
    double before = 0;    // contrast just before it
    double atStart = 0;   // contrast at its first radius
    bool done = false;
};

// Circles around one centre in the green channel, bilinear; pixel centres at
// integers. Samples off the image take its edge pixels (the searches stop
// before their windows reach them).
class PolarSampler
{
public:
    PolarSampler(const cv::Mat &rgb, const cv::Point2d &origin, int angles)
        : m_rgb(rgb)
        , m_origin(origin)
    {
        m_cos.resize(std::size_t(angles));
        m_sin.resize(std::size_t(angles));
        for (int k = 0; k < angles; ++k) {
            m_cos[std::size_t(k)] = std::cos(twoPi * k / angles);
            m_sin[std::size_t(k)] = std::sin(twoPi * k / angles);
        }
    }

    int angles() const { return int(m_cos.size()); }

    // angles() values of the circle of radius r.
    void circle(double r, float *out) const { arc(r, 0, angles(), out); }

    // count values of the circle of radius r from angle sample from on
    // (wrapping around).
    void arc(double r, int from, int count, float *out) const
    {
        const int channels = m_rgb.channels();
        const int lastX = m_rgb.cols - 1;
        const int lastY = m_rgb.rows - 1;
        const std::size_t row = m_rgb.step1();
        const auto *pixels = m_rgb.ptr<std::uint16_t>() + 1; // green
        for (int j = 0; j < count; ++j) {
            const std::size_t k = std::size_t(((from + j) % angles() + angles()) % angles());
            const double x = m_origin.x + r * m_cos[k];
            const double y = m_origin.y + r * m_sin[k];
            // floor without a library call; off the image the edge stands in.
            int x0 = int(x);
            int y0 = int(y);
            x0 -= x0 > x;
            y0 -= y0 > y;
            const double tx = x - x0;
            const double ty = y - y0;
            if (x0 < 0 || y0 < 0 || x0 >= lastX || y0 >= lastY) {
                x0 = std::clamp(x0, 0, std::max(lastX - 1, 0));
                y0 = std::clamp(y0, 0, std::max(lastY - 1, 0));
            }
            const std::uint16_t *p = pixels + std::size_t(y0) * row + std::size_t(x0) * std::size_t(channels);
            const std::uint16_t *q = p + row;
            out[j] = float(Stencil::bilinear(p[0], q[0], p[channels], q[channels], std::clamp(tx, 0.0, 1.0),
                                             std::clamp(ty, 0.0, 1.0)));
        }
    }

private:
    const cv::Mat &m_rgb;
    cv::Point2d m_origin;
    std::vector<double> m_cos;
    std::vector<double> m_sin;
};

// The amplitude of the star's fundamental in windows of 2 half + 1 samples
// around given middles of a circle: the windowed sum of the values times
// exp(-i cycles angle), less the window's mean times the same sum over a
// constant, so that a window of no whole number of periods does not take the
// mean level for contrast.
class WindowAmplitude
{
public:
    WindowAmplitude(double frequency, int angles, int half)
        : m_angles(angles)
        , m_half(half)
        , m_length(angles + 2 * half + 1)
    {
        m_cos.resize(std::size_t(m_length));
        m_sin.resize(std::size_t(m_length));
        m_basis.assign(std::size_t(m_length) + 1, {});
        // A frequency of no whole number of cycles keeps its phase running
        // across the circle's start, where a window wraps.
        const bool whole = frequency == std::round(frequency);
        for (int k = 0; k < m_length; ++k) {
            const double a = twoPi * frequency * (whole ? sample(k) : k - half) / angles;
            m_cos[std::size_t(k)] = std::cos(a);
            m_sin[std::size_t(k)] = std::sin(a);
            m_basis[std::size_t(k) + 1] =
                m_basis[std::size_t(k)] + cv::Vec2d(m_cos[std::size_t(k)], m_sin[std::size_t(k)]);
        }
    }

    // The amplitudes of one circle of its angle samples in the windows around
    // the given middle samples; prefix is the caller's work space.
    template<std::size_t Count>
    void amplitudes(const float *circle, const std::array<int, Count> &middles, std::vector<cv::Vec3d> &prefix,
                    std::array<float, Count> &out) const
    {
        // Running sums of (value, value cos, value sin).
        prefix.resize(std::size_t(m_length) + 1);
        prefix[0] = cv::Vec3d();
        for (int k = 0; k < m_length; ++k) {
            const double v = circle[sample(k)];
            prefix[std::size_t(k) + 1] =
                prefix[std::size_t(k)] + cv::Vec3d(v, v * m_cos[std::size_t(k)], v * m_sin[std::size_t(k)]);
        }
        for (std::size_t d = 0; d < Count; ++d) {
            const std::size_t from = std::size_t(middles[d]);
            const std::size_t to = from + std::size_t(2 * m_half + 1);
            out[d] = float(amplitudeOf(prefix[to] - prefix[from], m_basis[to] - m_basis[from]));
        }
    }

    // The amplitude of one window around the sample middle from its own
    // 2 half + 1 values (the circle's samples middle - half ... middle + half).
    double window(int middle, const float *values) const
    {
        const std::size_t from = std::size_t(middle);
        const std::size_t to = from + std::size_t(2 * m_half + 1);
        return amplitudeOf(sumsOf(middle, values, 0, 2 * m_half), m_basis[to] - m_basis[from]);
    }

    // The fundamental's complex amplitude of one window, as window(), or of
    // its samples first ... last alone.
    cv::Vec2d phasor(int middle, const float *values) const { return phasor(middle, values, 0, 2 * m_half); }
    cv::Vec2d phasor(int middle, const float *values, int first, int last) const
    {
        const std::size_t from = std::size_t(middle + first);
        const std::size_t to = std::size_t(middle + last + 1);
        const double count = double(last - first + 1);
        return centred(sumsOf(middle, values, first, last), m_basis[to] - m_basis[from], count) * (2 / count);
    }

    int half() const { return m_half; }

private:
    // Running sums of (value, value cos, value sin) over the window's
    // samples first ... last.
    cv::Vec3d sumsOf(int middle, const float *values, int first, int last) const
    {
        cv::Vec3d sums;
        for (int j = first; j <= last; ++j) {
            const std::size_t k = std::size_t(middle + j);
            const double v = values[j];
            sums += cv::Vec3d(v, v * m_cos[k], v * m_sin[k]);
        }
        return sums;
    }

    // The cosine and sine sums with the samples' mean taken out.
    static cv::Vec2d centred(const cv::Vec3d &sums, const cv::Vec2d &basis, double count)
    {
        const double mean = sums[0] / count;
        return cv::Vec2d(sums[1] - mean * basis[0], sums[2] - mean * basis[1]);
    }

    double amplitudeOf(const cv::Vec3d &sums, const cv::Vec2d &basis) const
    {
        const double count = double(2 * m_half + 1);
        const cv::Vec2d c = centred(sums, basis, count);
        return 2 * std::hypot(c[0], c[1]) / count;
    }

    // The circle's sample at position k of the window-padded circle.
    int sample(int k) const
    {
        const int at = k - m_half;
        return at < 0 ? at + m_angles : at >= m_angles ? at - m_angles : at;
    }

    int m_angles;
    int m_half;
    int m_length;
    std::vector<double> m_cos;
    std::vector<double> m_sin;
    std::vector<cv::Vec2d> m_basis; // running sums of (cos, sin)
};

// The strongest amplitude over frequencies across a tilt's spread around the
// star's (StarRim::SpreadStep); the star's own alone without a spread.
class SpreadAmplitude
{
public:
    SpreadAmplitude(int cycles, double spread, int angles, int half)
    {
        const int steps = spread > 1 ? int(std::ceil(std::log(spread) / std::log(StarRim::SpreadStep))) : 0;
        for (int j = -steps; j <= steps; ++j) {
            const double frequency = j == 0 ? double(cycles) : cycles * std::pow(spread, double(j) / steps);
            m_trials.emplace_back(frequency, angles, half);
        }
    }

    template<std::size_t Count>
    void amplitudes(const float *circle, const std::array<int, Count> &middles, std::vector<cv::Vec3d> &prefix,
                    std::array<float, Count> &out) const
    {
        m_trials.front().amplitudes(circle, middles, prefix, out);
        std::array<float, Count> other;
        for (std::size_t t = 1; t < m_trials.size(); ++t) {
            m_trials[t].amplitudes(circle, middles, prefix, other);
            for (std::size_t d = 0; d < Count; ++d)
                out[d] = std::max(out[d], other[d]);
        }
    }

    double window(int middle, const float *values) const
    {
        double strongest = 0;
        for (const WindowAmplitude &trial : m_trials)
            strongest = std::max(strongest, trial.window(middle, values));
        return strongest;
    }

private:
    std::vector<WindowAmplitude> m_trials;
};

// The sigma of the rim's blurred edge from the contrast across it: the mean
// over the directions of contrast(d, r), at the radii around each
// direction's rim (NaN where the image does not hold the window), from its
// level inside to where it falls to a quarter of it; NaN where too few
// directions hold the whole profile or it does not fall so.
template<typename Contrast>
double edgeSigmaOf(const std::array<double, StarRim::Directions> &radius, Contrast contrast)
{
    constexpr double step = 0.5;
    constexpr int half = int(StarRim::EdgeReach / step);
    std::vector<double> profile(std::size_t(2 * half + 1), 0.0);
    std::vector<double> one(profile.size());
    int used = 0;
    for (int d = 0; d < StarRim::Directions; ++d) {
        if (!std::isfinite(radius[std::size_t(d)]))
            continue;
        bool whole = true;
        for (int k = -half; k <= half && whole; ++k) {
            one[std::size_t(k + half)] = contrast(d, radius[std::size_t(d)] + k * step);
            whole = std::isfinite(one[std::size_t(k + half)]);
        }
        if (!whole)
            continue;
        for (std::size_t k = 0; k < profile.size(); ++k)
            profile[k] += one[k];
        ++used;
    }
    if (used < StarRim::EdgeDirections)
        return std::numeric_limits<double>::quiet_NaN();
    const auto inside = std::max_element(profile.begin(), profile.begin() + half + 1);
    const double level = *inside;
    // The radius (relative to the rim) where the profile, falling from its
    // level inside, first passes share x level.
    const auto crossing = [&](double share, std::size_t from) {
        for (std::size_t k = from + 1; k < profile.size(); ++k) {
            const double target = share * level;
            if (profile[k] < target) {
                const double t = (profile[k - 1] - target) / (profile[k - 1] - profile[k]);
                return (double(k) - 1 + t - half) * step;
            }
        }
        return std::numeric_limits<double>::quiet_NaN();
    };
    const std::size_t top = std::size_t(inside - profile.begin());
    const double upper = crossing(0.75, top);
    const double lower = crossing(0.25, top);
    if (!(level > 0) || !std::isfinite(upper) || !std::isfinite(lower))
        return std::numeric_limits<double>::quiet_NaN();
    return (lower - upper) / StarRim::QuartileSpan;
}

// A direction whose rim lies far inside those of the directions beside it
// takes theirs: a rim is smooth around the star, a tilt's ellipse too, while
// where a steep tilt squeezes the sectors the star's cycles fit badly in one
// direction's window and its contrast falls early, 60 pixels from the centre
// of a star seen at 55 degrees whose rim lies 160 and more away.
std::array<double, StarRim::Directions> withoutLoneDips(const std::array<double, StarRim::Directions> &radius)
{
    constexpr int D = StarRim::Directions;
    std::array<double, D> kept = radius;
    for (int d = 0; d < D; ++d) {
        if (!std::isfinite(radius[std::size_t(d)]))
            continue;
        // Missing neighbours sort last; the whole array is sorted, as a
        // range of known length lets the compiler see it stays in bounds.
        std::array<double, 4> beside;
        beside.fill(std::numeric_limits<double>::infinity());
        int count = 0;
        for (const int step : {-2, -1, 1, 2}) {
            const double r = radius[std::size_t((d + step + D) % D)];
            if (std::isfinite(r))
                beside[std::size_t(count++)] = r;
        }
        if (count < 3)
            continue;
        std::sort(beside.begin(), beside.end());
        const double median = count % 2 ? beside[std::size_t(count / 2)]
                                        : 0.5 * (beside[std::size_t(count / 2 - 1)] + beside[std::size_t(count / 2)]);
        if (radius[std::size_t(d)] < StarRim::LoneDipShare * median)
            kept[std::size_t(d)] = median;
    }
    return kept;
}

bool isSearchable(const cv::Mat &rgb, const cv::Point2d &centre)
{
    // Bilinear samples need two columns and two rows.
    if (rgb.empty() || rgb.dims != 2 || rgb.cols < 2 || rgb.rows < 2 || rgb.depth() != CV_16U
        || (rgb.channels() != 3 && rgb.channels() != 4))
        return false;
    return std::isfinite(centre.x) && std::isfinite(centre.y) && centre.x >= 0 && centre.y >= 0 && centre.x < rgb.cols
        && centre.y < rgb.rows;
}

} // namespace

StarRim::StarRim()
{
    radius.fill(none);
}

bool StarRim::isFound() const
{
    return std::any_of(radius.begin(), radius.end(), [](double r) { return std::isfinite(r); });
}

bool StarRim::isComplete() const
{
    return std::all_of(radius.begin(), radius.end(), [](double r) { return std::isfinite(r); });
}

double StarRim::smallest() const
{
    double result = none;
    for (double r : radius) {
        if (std::isfinite(r) && !(r >= result))
            result = r;
    }
    return result;
}

double StarRim::mean() const
{
    double sum = 0;
    int count = 0;
    for (double r : radius) {
        if (std::isfinite(r)) {
            sum += r;
            ++count;
        }
    }
    return count > 0 ? sum / count : none;
}

double StarRim::ellipticity() const
{
    if (!isComplete())
        return none;
    // An ellipse of semi-axes a > b around its centre has the second harmonic
    // (a - b) / 2 cos 2(theta - theta0) to first order.
    double c = 0;
    double s = 0;
    for (int d = 0; d < Directions; ++d) {
        const double angle = 2 * twoPi * d / Directions;
        c += radius[d] * std::cos(angle);
        s += radius[d] * std::sin(angle);
    }
    const double amplitude = 2.0 / Directions * std::hypot(c, s);
    // What the mean, a centre off the star's (the first harmonic) and the
    // ellipse leave of the rim: a label or a notch over part of the star
    // cuts its rim in a way no tilt does.
    double c1 = 0;
    double s1 = 0;
    for (int d = 0; d < Directions; ++d) {
        c1 += radius[d] * std::cos(twoPi * d / Directions);
        s1 += radius[d] * std::sin(twoPi * d / Directions);
    }
    const double centreLevel = mean();
    double residual = 0;
    for (int d = 0; d < Directions; ++d) {
        const double a1 = twoPi * d / Directions;
        const double fitted = centreLevel + 2.0 / Directions * (c1 * std::cos(a1) + s1 * std::sin(a1))
            + 2.0 / Directions * (c * std::cos(2 * a1) + s * std::sin(2 * a1));
        residual += (radius[d] - fitted) * (radius[d] - fitted);
    }
    residual = std::sqrt(residual / Directions);
    if (residual > MaxRimResidual * centreLevel && residual > MaxEllipseResidual * amplitude)
        return none;
    // Each direction's rim is that of its window, ContrastPeriods star
    // periods wide, which averages the second harmonic down by sinc(2 w),
    // w the window's half width.
    const double w = M_PI * ContrastPeriods / std::max(cycles, 2);
    const double windowed = std::sin(2 * w) / (2 * w);
    // Windows that span most of the circle (a star of a few cycles) leave
    // too little of it to tell.
    if (!(windowed > 0.5))
        return none;
    return 2 * amplitude / windowed / mean();
}

double StarRim::ringMargin(double stencilReach) const
{
    return stencilReach + EdgeSigmas * (std::isfinite(edgeSigma) ? edgeSigma : UnmeasuredEdgeSigma);
}

double StarRim::radiusToward(double angle) const
{
    if (!std::isfinite(angle))
        return none;
    double at = angle / twoPi * Directions;
    at -= Directions * std::floor(at / Directions);
    const int below = int(std::floor(at)) % Directions;
    const int above = (below + 1) % Directions;
    const double t = at - std::floor(at);
    return (1 - t) * radius[below] + t * radius[above];
}

int StarRim::cyclesAt(const cv::Mat &rgb, const cv::Point2d &centre, double radius)
{
    if (!isSearchable(rgb, centre) || !std::isfinite(radius) || radius < 1)
        return 0;
    // Resampling places pixel centres at integers.
    cv::Mat circle(1, AngleSamples, CV_32F);
    PolarSampler(rgb, cv::Point2d(centre.x - 0.5, centre.y - 0.5), AngleSamples)
        .circle(std::ceil(radius), circle.ptr<float>());
    return cyclesOn(circle);
}

StarRim StarRim::aroundCentre(const cv::Mat &rgb, const cv::Point2d &centre, int cycles, double spread)
{
    if (!isSearchable(rgb, centre) || cycles < 2)
        return StarRim();
    // Where the sectors are a line per two pixels apart.
    const double inner = std::max(2.0 * cycles / M_PI, 4.0);
    const double farthest =
        std::max(std::hypot(std::max(centre.x, rgb.cols - centre.x), std::max(centre.y, rgb.rows - centre.y)),
                 inner + RimDepth + 2);
    return measure(rgb, centre, inner, farthest, cycles, spread);
}

StarRim StarRim::measure(const cv::Mat &rgb, const cv::Point2d &centre, double innerRadius, double outerRadius,
                         int cycles, double spread)
{
    StarRim rim;
    if (!isSearchable(rgb, centre))
        return rim;
    if (!std::isfinite(innerRadius) || !std::isfinite(outerRadius) || innerRadius < 1
        || outerRadius < innerRadius + RimDepth + 2 || !(spread >= 1))
        return rim;
    spread = std::min(spread, MaxSpread);

    // Resampling places pixel centres at integers.
    const cv::Point2d origin(centre.x - 0.5, centre.y - 0.5);
    const int first = int(std::ceil(innerRadius));
    const int last = int(std::ceil(outerRadius));
    if (cycles < 2) {
        cv::Mat circle(1, AngleSamples, CV_32F);
        PolarSampler(rgb, origin, AngleSamples).circle(first, circle.ptr<float>());
        cycles = cyclesOn(circle);
    }
    rim.cycles = cycles;
    if (rim.cycles < 2 || rim.cycles > AngleSamples / 2)
        return rim;
    // A whole number of samples to a direction, enough to a period (the
    // spread's highest frequency keeps half as many).
    const int angles = Directions * int(std::ceil(double(SamplesPerPeriod) * rim.cycles / Directions));
    const PolarSampler sampler(rgb, origin, angles);
    const int half = std::max(1, int(std::lround(0.5 * ContrastPeriods * angles / rim.cycles)));
    if (2 * half + 1 > angles) {
        rim.cycles = 0;
        return rim;
    }
    const SpreadAmplitude amplitude(rim.cycles, spread, angles, half);

    std::array<int, Directions> middle{};
    std::array<Search, Directions> searches{};
    for (int d = 0; d < Directions; ++d) {
        middle[d] = d * (angles / Directions);
        double reachable = std::numeric_limits<double>::infinity();
        for (int k = -half; k <= half; ++k) {
            const double angle = twoPi * (middle[d] + k) / angles;
            reachable = std::min(reachable, rayInside(origin.x, origin.y, angle, rgb.cols, rgb.rows));
        }
        searches[d].reachable = reachable;
    }

    // Every coarse radius's contrast per direction and their mean over the
    // directions the image still holds, from first on.
    std::vector<std::array<float, Directions>> contrasts;
    std::vector<double> means;
    double largestMean = 0;
    int armed = -1; // index of the coarse radius the searches start from
    int open = Directions;
    const auto radiusOf = [&](int i) { return first + i * CoarseStep; };

    // Direction d's search pixel by pixel over the radii from ... to, by the
    // same rule, taking over the largest contrast and the contrast at the
    // radius before from from the coarse search: the rim, or NaN where the
    // contrast does not stay below. A fall whose contrast comes back
    // reversed was a zero of the lens, and the search goes on past it.
    std::vector<float> arc(std::size_t(2 * half + 1));
    const WindowAmplitude own(rim.cycles, angles, half);
    const auto phasorAt = [&](int d, int r) {
        sampler.arc(r, middle[d] - half, 2 * half + 1, arc.data());
        return own.phasor(middle[d], arc.data());
    };
    const auto unit = [](const cv::Vec2d &z) {
        const double length = std::hypot(z[0], z[1]);
        return length > 0 ? cv::Vec2d(z / length) : cv::Vec2d();
    };
    const auto turned = [](const cv::Vec2d &u, double angle) {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        return cv::Vec2d(c * u[0] - s * u[1], s * u[0] + c * u[1]);
    };
    struct FineRim
    {
        double radius = std::numeric_limits<double>::quiet_NaN();
        bool pastZero = false;
    };
    const auto fineRim = [&](int d, int from, int to, double largest, double before) {
        const int reachable = int(std::floor(searches[d].reachable));
        int end = std::min(to, reachable);
        FineRim found;
        int belowFrom = -1;
        double threshold = 0;
        double atStart = 0;
        // The lobe inside, radius by radius: how fast the sectors' phase
        // turns there, and how far noise moves it. Around a point s pixels
        // off the star's centre the phase of the fundamental turns by
        // about cycles x s / r sin(angle), a drift of A / r^2 a pixel that
        // carries on smoothly past a fall, while a zero reverses it at once.
        // Across the radius the phasor's part at right angles to the one
        // before (drift removed) is the noise of both.
        cv::Vec2d turn;
        double across = 0;
        const int lobeFrom = std::max(1, from - 1 - LobeRadii);
        std::vector<cv::Vec2d> lobe;
        for (int r = lobeFrom; r < from; ++r)
            lobe.push_back(phasorAt(d, r));
        const double strong = RimContrastShare * largest;
        // Neighbouring radii both strong, by the later one's index.
        std::vector<std::size_t> strongPairs;
        for (std::size_t k = 1; k < lobe.size(); ++k) {
            if (std::hypot(lobe[k - 1][0], lobe[k - 1][1]) >= strong && std::hypot(lobe[k][0], lobe[k][1]) >= strong)
                strongPairs.push_back(k);
        }
        const int pairs = int(strongPairs.size());
        for (const std::size_t k : strongPairs) {
            const cv::Vec2d &a = lobe[k - 1];
            const cv::Vec2d &b = lobe[k];
            turn += cv::Vec2d(b[0] * a[0] + b[1] * a[1], b[1] * a[0] - b[0] * a[1]);
        }
        const double rate = pairs > 0 ? std::atan2(turn[1], turn[0]) : 0.0;
        for (const std::size_t k : strongPairs) {
            const cv::Vec2d &a = lobe[k - 1];
            const cv::Vec2d &b = lobe[k];
            const cv::Vec2d u = turned(unit(a), rate);
            const double side = u[0] * b[1] - u[1] * b[0];
            across += side * side;
        }
        // The rate takes one of the pairs' freedoms. Without half the lobe
        // strong, neither is known well enough to tell a reversal from noise.
        const bool measured = 2 * pairs >= LobeRadii;
        const double noise = pairs > 1 ? std::sqrt(across / (2 * (pairs - 1))) : 0.0;
        const double lobeMiddle = 0.5 * (lobeFrom + from - 1);
        const double drift = rate * lobeMiddle * lobeMiddle;
        // The sectors' phase where the contrast last stood above the
        // threshold, and its radius, from the radius before from on (its
        // contrast is the coarse search's).
        cv::Vec2d reference = unit(lobe.back());
        // ... and of either half of the window: a zero reverses the sectors
        // across all of it, while a rim that crosses the window aslant, as
        // on a tilted chart, leaves one half flat and turns the phase of
        // what the other half still holds of a frequency not quite the
        // window's.
        std::array<cv::Vec2d, 2> halves;
        const auto halvesOf = [&](std::array<cv::Vec2d, 2> &out) {
            out[0] = own.phasor(middle[d], arc.data(), 0, half);
            out[1] = own.phasor(middle[d], arc.data(), half, 2 * half);
        };
        sampler.arc(from - 1 >= 1 ? from - 1 : 1, middle[d] - half, 2 * half + 1, arc.data());
        halvesOf(halves);
        std::array<cv::Vec2d, 2> halfReference{unit(halves[0]), unit(halves[1])};
        int referenceRadius = from - 1;
        int reversed = 0;
        // A zero takes the contrast down to none on its way to reversal,
        // while rings around a point off the star's centre turn their phase
        // with the radius at a contrast that need not dip.
        bool dipped = false;
        double rimAt = std::numeric_limits<double>::quiet_NaN();
        for (int r = from; r <= end; ++r) {
            sampler.arc(r, middle[d] - half, 2 * half + 1, arc.data());
            const double contrast = amplitude.window(middle[d], arc.data());
            const cv::Vec2d z = own.phasor(middle[d], arc.data());
            halvesOf(halves);
            if (std::isnan(rimAt)) {
                if (belowFrom < 0 && contrast < RimContrastShare * largest) {
                    belowFrom = r;
                    threshold = RimContrastShare * largest;
                    atStart = contrast;
                } else if (belowFrom < 0 || contrast >= threshold) {
                    belowFrom = -1;
                    largest = std::max(largest, contrast);
                    before = contrast;
                    if (z[0] != 0 || z[1] != 0) {
                        reference = unit(z);
                        halfReference = {unit(halves[0]), unit(halves[1])};
                        referenceRadius = r;
                    }
                }
            }
            if (belowFrom >= 0 && contrast < ReversedShare * largest)
                dipped = true;
            // Reversed against the phase the drift carries on to, by more
            // than noise could: over every direction and the radii searched,
            // noise stands NoiseSigmas out on ReversedRadii radii running
            // next to never. A drift of a quarter turn or more since the
            // lobe leaves reversal and drift apart no longer.
            const double drifted = drift * (1.0 / referenceRadius - 1.0 / r);
            const cv::Vec2d expected = turned(reference, drifted);
            const double reversal = std::max(ReversedShare * largest, NoiseSigmas * noise);
            // Either half holds half the samples, and twice the noise's
            // variance; a flat half holds next to none of the reversal.
            const double halfReversal = std::max(0.5 * ReversedShare * largest, NoiseSigmas * M_SQRT2 * noise);
            const bool bothHalves = halves[0].dot(turned(halfReference[0], drifted)) <= -halfReversal
                && halves[1].dot(turned(halfReference[1], drifted)) <= -halfReversal;
            reversed =
                dipped && measured && std::abs(drifted) < 0.5 * M_PI && z.dot(expected) <= -reversal && bothHalves
                ? reversed + 1
                : 0;
            if (reversed >= ReversedRadii) {
                // Past the rim only the blur's tail of the same sectors
                // lies; contrast reversed is the star seen past a zero.
                largest = contrast;
                before = contrast;
                belowFrom = -1;
                reference = unit(z);
                halfReference = {unit(halves[0]), unit(halves[1])};
                referenceRadius = r;
                reversed = 0;
                dipped = false;
                rimAt = std::numeric_limits<double>::quiet_NaN();
                found.pastZero = true;
                end = reachable;
                continue;
            }
            if (std::isnan(rimAt) && belowFrom >= 0 && r - belowFrom + 1 >= RimDepth) {
                const double drop = before - atStart;
                const double fraction = drop > 0 ? (before - threshold) / drop : 1.0;
                rimAt = belowFrom - 1 + std::clamp(fraction, 0.0, 1.0);
                end = std::min(reachable, int(std::ceil(ZeroReach * rimAt)));
            }
            if (!std::isnan(rimAt) && r >= end)
                break;
        }
        found.radius = rimAt;
        return found;
    };

    // One coarse radius (index i) of every open search.
    const auto step = [&](int i) {
        const int r = radiusOf(i);
        for (int d = 0; d < Directions; ++d) {
            Search &s = searches[d];
            if (s.done)
                continue;
            if (r > s.reachable) {
                s.done = true;
                --open;
                continue;
            }
            const double contrast = contrasts[std::size_t(i)][d];
            if (s.belowFrom < 0) {
                if (i > armed && contrast < RimContrastShare * s.largest) {
                    s.belowFrom = r;
                    s.threshold = RimContrastShare * s.largest;
                    s.atStart = contrast;
                } else {
                    s.largest = std::max(s.largest, contrast);
                    s.before = contrast;
                }
            } else if (contrast >= s.threshold) {
                // A thin line, not the end of the star.
                s.belowFrom = -1;
                s.largest = std::max(s.largest, contrast);
                s.before = contrast;
            }
            if (s.belowFrom >= 0 && r - s.belowFrom >= CoarseStep * ((RimDepth + CoarseStep - 1) / CoarseStep)) {
                // Pixel by pixel from the coarse radius before the stretch on.
                const FineRim fine = fineRim(d, s.belowFrom - CoarseStep + 1, r + RimDepth, s.largest, s.before);
                rim.radius[d] = fine.radius;
                if (!std::isfinite(rim.radius[d]) && !fine.pastZero) {
                    // Between the coarse radii.
                    const double drop = s.before - s.atStart;
                    const double fraction = drop > 0 ? (s.before - s.threshold) / drop : 1.0;
                    rim.radius[d] = s.belowFrom - CoarseStep + CoarseStep * std::clamp(fraction, 0.0, 1.0);
                }
                s.done = true;
                --open;
            }
        }
    };

    // Blocks of coarse radii, their circles sampled in parallel, the searches
    // then stepping through them in order. Each block is twice the one before:
    // few parallel passes, and no more than twice the circles the rim needs.
    // Once every direction has its rim the circles go on out to
    // RevivalReach times the farthest of them (settled): a rim is a step the
    // contrast stays down past, the flat surround, while a lens's zero is a
    // dip it climbs out of again. Climbing above the largest mean seen
    // before moves the start past the dip, and the searches begin again.
    int blockRadii = 32;
    double settled = 0;
    std::vector<cv::Vec3d> prefix;
    std::vector<float> circle;
    for (int i0 = 0; radiusOf(i0) <= last && (open > 0 || radiusOf(i0) <= settled); i0 += blockRadii, blockRadii *= 2) {
        int rows = 0;
        while (rows < blockRadii && radiusOf(i0 + rows) <= last)
            ++rows;
        const std::size_t at = contrasts.size();
        contrasts.resize(at + std::size_t(rows));
#pragma omp parallel for schedule(static) firstprivate(prefix, circle)
        for (int j = 0; j < rows; ++j) {
            circle.resize(std::size_t(angles));
            sampler.circle(radiusOf(i0 + j), circle.data());
            amplitude.amplitudes(circle.data(), middle, prefix, contrasts[at + std::size_t(j)]);
        }
        for (int j = 0; j < rows; ++j) {
            double sum = 0;
            int inside = 0;
            for (int d = 0; d < Directions; ++d) {
                if (radiusOf(i0 + j) <= searches[d].reachable) {
                    sum += contrasts[at + std::size_t(j)][d];
                    ++inside;
                }
            }
            means.push_back(inside > 0 ? sum / inside : 0.0);
            largestMean = std::max(largestMean, means.back());
        }
        // The start only moves outward as the largest mean grows; the
        // searches then begin again from it on the contrasts kept.
        int arm = std::max(armed, 0);
        while (arm < int(means.size()) && means[std::size_t(arm)] < ArmShare * largestMean)
            ++arm;
        int from = int(at);
        if (arm != armed) {
            armed = arm;
            open = Directions;
            for (int d = 0; d < Directions; ++d) {
                const double reachable = searches[d].reachable;
                searches[d] = Search();
                searches[d].reachable = reachable;
                rim.radius[d] = none;
            }
            from = armed;
        }
        for (int i = from; i < int(contrasts.size()) && open > 0; ++i)
            step(i);
        if (open == 0) {
            double farthest = 0;
            for (const double r : rim.radius) {
                if (std::isfinite(r))
                    farthest = std::max(farthest, r);
            }
            settled = RevivalReach * farthest;
        }
    }
    rim.radius = withoutLoneDips(rim.radius);
    rim.edgeSigma = edgeSigmaOf(rim.radius, [&](int d, double r) {
        if (r < 1 || r > searches[d].reachable)
            return none;
        sampler.arc(r, middle[d] - half, 2 * half + 1, arc.data());
        return amplitude.window(middle[d], arc.data());
    });
    return rim;
}

bool StarRimCache::Entry::holds(const cv::Mat &rgb, const cv::Point2d &c, int n, double s) const
{
    return !pixels.empty() && pixels.data == rgb.data && pixels.size == rgb.size && pixels.type() == rgb.type()
        && pixels.step == rgb.step && centre == c && cycles == n && spread == s;
}

const StarRim &StarRimCache::aroundCentre(const cv::Mat &rgb, const cv::Point2d &centre, int cycles, double spread)
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].holds(rgb, centre, cycles, spread)) {
            m_older = 1 - i;
            return m_entries[i].rim;
        }
    }
    Entry &entry = m_entries[m_older];
    entry.rim = StarRim::aroundCentre(rgb, centre, cycles, spread);
    entry.pixels = rgb;
    entry.centre = centre;
    entry.cycles = cycles;
    entry.spread = spread;
    m_older = 1 - m_older;
    return entry.rim;
}

void StarRimCache::clear()
{
    m_entries = {};
    m_older = 0;
}
