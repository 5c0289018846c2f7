#include "engine/SiemensStarAnalyzer.h"

#include "engine/MethodConstants.h"
#include "engine/PixelIndex.h"
#include "engine/RingCircle.h"
#include "engine/Stencils.h"
#include "framework/core/Logger.h"

#include <cmath>
#include <cstdint>
#include <span>
#include <type_traits>
#include <vector>

namespace {

constexpr int Samples = SiemensStarData::SamplesPerRing;

using PixelIndex::clampIndex;

// Direct reads of the 16-bit RGB working image.
struct PixelSource
{
    const uchar *base = nullptr;
    size_t step = 0;
    int width = 0;
    int height = 0;

    explicit PixelSource(const cv::Mat &m)
        : base(m.data)
        , step(m.step[0])
        , width(m.cols)
        , height(m.rows)
    {}
    const std::uint16_t *row(int y) const { return reinterpret_cast<const std::uint16_t *>(base + y * step); }
    // The pixel under a real position (truncated, replicated border).
    const std::uint16_t *at(double x, double y) const { return row(clampIndex(y, height)) + 3 * clampIndex(x, width); }
    // The 4 x 4 stencil around the whole-numbered origin (ox, oy), columns
    // ox - 1 ... ox + 2 and rows oy - 1 ... oy + 2, lies inside the image: no
    // index needs the border rule (which would give the same pixels).
    bool holdsStencil(double ox, double oy) const
    {
        return ox >= 1 && oy >= 1 && ox + 2 <= width - 1 && oy + 2 <= height - 1;
    }
};

struct Clamp
{
    double lo;
    double hi;
    double operator()(double v) const { return v < lo ? lo : (v > hi ? hi : v); }
};

// The nine outputs of one ring entry, null where a list is not written.
struct RingOutputs
{
    std::array<double *, 9> list{};
    double *at(SiemensStarData::Interpolation interpolation, int channel) const
    {
        return list[SiemensStarData::signalList(interpolation, channel)];
    }
};

// Interpolated R, G, B of a 4 x 4 stencil of pixel pointers p[column][row].
struct StencilResult
{
    double bilinear[3];
    double bicubic[3];
};

inline void interpolateStencil(const std::uint16_t *const p[4][4], double tx, double ty, StencilResult &out)
{
    for (int c = 0; c < 3; ++c)
        out.bilinear[c] = Stencil::bilinear(p[1][1][c], p[1][2][c], p[2][1][c], p[2][2][c], tx, ty);
    double wx[4];
    double wy[4];
    Stencil::catmullRomWeights(tx, wx);
    Stencil::catmullRomWeights(ty, wy);
    Stencil::bicubic<3>(
        wx, wy, [p](int i, int j) { return p[i][j]; }, out.bicubic);
}

// Detaches the outer list (shared lists must not be detached inside the
// parallel loops) and makes sure it has an entry for every ring.
QList<double> *prepareRows(QList<QList<double>> &list, int ringCount)
{
    if (list.size() < ringCount)
        list.resize(ringCount);
    return list.data();
}

// A row of exactly 3600 samples to write into. Rows may share one zero block
// with their neighbours; detaching a distinct row is safe in parallel.
double *writableRow(QList<double> &row)
{
    if (row.size() != Samples)
        row.resize(Samples);
    return row.data();
}

using RowTable = std::array<QList<double> *, 9>;

RowTable prepareTable(std::array<QList<QList<double>>, 9> &lists, int ringCount, const std::array<bool, 9> &used)
{
    RowTable table{};
    for (int i = 0; i < 9; ++i) {
        if (used[i])
            table[i] = prepareRows(lists[i], ringCount);
    }
    return table;
}

RingOutputs outputsOf(const RowTable &table, int ringIndex)
{
    RingOutputs out;
    for (int i = 0; i < 9; ++i) {
        if (table[i])
            out.list[i] = writableRow(table[i][ringIndex]);
    }
    return out;
}

// Every sample of a ring, in order.
struct AllSamples
{};

// One ring on the image plane at the sample indices given (all of them, or
// those a scan candidate reads); the interpolations, and whether green alone
// is sampled, are chosen at compile time so that the hot loop carries no
// tests. A sample's value does not depend on the others taken.
template<bool Nearest, bool Bilinear, bool Bicubic, bool GreenOnly, typename Indices = AllSamples>
void sampleImagePlaneModes(const PixelSource &src, double cx, double cy, double radius, const Clamp &clamp,
                           const RingOutputs &out, const Indices &indices = {})
{
    using D = SiemensStarData;
    constexpr int First = GreenOnly ? D::Green : D::Red;
    constexpr int Count = GreenOnly ? 1 : 3;
    const double *sine = ringDirections().sine.data();
    const double *cosine = ringDirections().cosine.data();
    const float r = float(radius);
    double *nearest[Count];
    double *bilinear[Count];
    double *bicubic[Count];
    for (int c = 0; c < Count; ++c) {
        nearest[c] = out.at(D::Nearest, First + c);
        bilinear[c] = out.at(D::Bilinear, First + c);
        bicubic[c] = out.at(D::Bicubic, First + c);
    }
    const double lo = clamp.lo;
    const double hi = clamp.hi;
    auto limit = [lo, hi](double v) { return v < lo ? lo : (v > hi ? hi : v); };
    const auto sampleAt = [&](int k) {
        const float x = float(cx - r * sine[k]);
        const float y = float(cy + r * cosine[k]);
        if constexpr (Nearest) {
            const std::uint16_t *p = src.at(x, y) + First;
            for (int c = 0; c < Count; ++c)
                nearest[c][k] = p[c];
        }
        if constexpr (Bilinear || Bicubic) {
            const double ox = std::floor(double(x) - 0.5);
            const double oy = std::floor(double(y) - 0.5);
            const double tx = double(x) - (ox + 0.5);
            const double ty = double(y) - (oy + 0.5);
            int columns[4];
            const std::uint16_t *rows[4];
            if (src.holdsStencil(ox, oy)) {
                const int left = int(ox) - 1;
                const int top = int(oy) - 1;
                for (int i = 0; i < 4; ++i) {
                    columns[i] = 3 * (left + i) + First;
                    rows[i] = src.row(top + i);
                }
            } else {
                for (int i = 0; i < 4; ++i) {
                    columns[i] = 3 * clampIndex(ox - 1 + i, src.width) + First;
                    rows[i] = src.row(clampIndex(oy - 1 + i, src.height));
                }
            }
            if constexpr (Bilinear) {
                for (int c = 0; c < Count; ++c) {
                    bilinear[c][k] = limit(Stencil::bilinear(rows[1][columns[1] + c], rows[2][columns[1] + c],
                                                             rows[1][columns[2] + c], rows[2][columns[2] + c], tx, ty));
                }
            }
            if constexpr (Bicubic) {
                double wx[4];
                double wy[4];
                Stencil::catmullRomWeights(tx, wx);
                Stencil::catmullRomWeights(ty, wy);
                double sum[Count];
                Stencil::bicubic<Count>(
                    wx, wy, [&rows, &columns](int i, int j) { return rows[j] + columns[i]; }, sum);
                for (int c = 0; c < Count; ++c)
                    bicubic[c][k] = limit(sum[c]);
            }
        }
    };
    if constexpr (std::is_same_v<Indices, AllSamples>) {
        for (int k = 0; k < Samples; ++k)
            sampleAt(k);
    } else {
        for (const int k : indices)
            sampleAt(k);
    }
}

template<bool GreenOnly>
void sampleImagePlaneChannels(const PixelSource &src, double cx, double cy, double radius, const Clamp &clamp,
                              const RingOutputs &out, bool n, bool l, bool b)
{
    if (n && l && b)
        sampleImagePlaneModes<true, true, true, GreenOnly>(src, cx, cy, radius, clamp, out);
    else if (b && !n && !l)
        sampleImagePlaneModes<false, false, true, GreenOnly>(src, cx, cy, radius, clamp, out);
    else if (l && !n && !b)
        sampleImagePlaneModes<false, true, false, GreenOnly>(src, cx, cy, radius, clamp, out);
    else if (n && !l && !b)
        sampleImagePlaneModes<true, false, false, GreenOnly>(src, cx, cy, radius, clamp, out);
    else if (n && l)
        sampleImagePlaneModes<true, true, false, GreenOnly>(src, cx, cy, radius, clamp, out);
    else if (n && b)
        sampleImagePlaneModes<true, false, true, GreenOnly>(src, cx, cy, radius, clamp, out);
    else if (l && b)
        sampleImagePlaneModes<false, true, true, GreenOnly>(src, cx, cy, radius, clamp, out);
}

// The outputs name what is sampled: an interpolation is sampled when its
// green list is written, all three channels unless red and blue are left out
// for every interpolation.
void sampleImagePlane(const PixelSource &src, double cx, double cy, double radius, const Clamp &clamp,
                      const RingOutputs &out)
{
    using D = SiemensStarData;
    const bool n = out.at(D::Nearest, D::Green) != nullptr;
    const bool l = out.at(D::Bilinear, D::Green) != nullptr;
    const bool b = out.at(D::Bicubic, D::Green) != nullptr;
    bool redOrBlue = false;
    for (const D::Interpolation mode : {D::Nearest, D::Bilinear, D::Bicubic})
        redOrBlue = redOrBlue || out.at(mode, D::Red) || out.at(mode, D::Blue);
    if (redOrBlue)
        sampleImagePlaneChannels<false>(src, cx, cy, radius, clamp, out, n, l, b);
    else
        sampleImagePlaneChannels<true>(src, cx, cy, radius, clamp, out, n, l, b);
}

// The rectified plane mapped into the image by a homography.
struct PlaneMap
{
    double h[9];
    explicit PlaneMap(const cv::Mat &m)
    {
        for (int i = 0; i < 9; ++i)
            h[i] = m.at<double>(i / 3, i % 3);
    }
    const std::uint16_t *pixel(const PixelSource &src, double u, double v) const
    {
        const double w = h[6] * u + h[7] * v + h[8];
        return src.at((h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w);
    }
};

void sampleRectifiedPlane(const PixelSource &src, const PlaneMap &map, QPointF planeCenter, float gsd, double radius,
                          const Clamp &clamp, const RingOutputs &out)
{
    using D = SiemensStarData;
    const RingDirections &table = ringDirections();
    const float r = float(radius);
    for (int k = 0; k < Samples; ++k) {
        const float x = float(planeCenter.x() - r * table.sine[k]);
        const float y = float(planeCenter.y() + r * table.cosine[k]);
        const std::uint16_t *nearest = map.pixel(src, x, y);
        for (int c = 0; c < 3; ++c)
            out.at(D::Nearest, c)[k] = nearest[c];
        // The stencil runs in steps of gsd around the point, shifted so that the
        // point lies between its second and third column and row.
        const int gx = (x - std::floor(x)) < 0.5 ? 1 : 0;
        const int gy = (y - std::floor(y)) < 0.5 ? 1 : 0;
        const double tx = double(x) - (std::floor(double(x) - gx) + 0.5);
        const double ty = double(y) - (std::floor(double(y) - gy) + 0.5);
        const std::uint16_t *p[4][4];
        for (int i = 0; i < 4; ++i) {
            const double u = double(x) + (i - 1 - gx) * double(gsd);
            for (int j = 0; j < 4; ++j)
                p[i][j] = map.pixel(src, u, double(y) + (j - 1 - gy) * double(gsd));
        }
        StencilResult result;
        interpolateStencil(p, tx, ty, result);
        for (int c = 0; c < 3; ++c) {
            out.at(D::Bilinear, c)[k] = clamp(result.bilinear[c]);
            out.at(D::Bicubic, c)[k] = clamp(result.bicubic[c]);
        }
    }
}

bool isUsableHomography(const cv::Mat &h)
{
    if (h.rows != 3 || h.cols != 3 || h.type() != CV_64F)
        return false;
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(h.at<double>(i / 3, i % 3)))
            return false;
    }
    return true;
}

} // namespace

double SiemensStarAnalyzer::bicubicInterpolate(const std::array<std::array<double, 4>, 4> &p, double tx, double ty)
{
    double wx[4];
    double wy[4];
    Stencil::catmullRomWeights(tx, wx);
    Stencil::catmullRomWeights(ty, wy);
    double sum;
    Stencil::bicubic<1>(
        wx, wy, [&p](int i, int j) { return &p[i][j]; }, &sum);
    return sum;
}

bool SiemensStarAnalyzer::canSample(const char *operation) const
{
    if (!data || !hasSampleableImage()) {
        LogStream(Log::Warning) << operation << "needs a record and a 16-bit RGB image";
        return false;
    }
    if (!isValidRingCount(ringCount) || !isValidRingStep(ringStep)) {
        LogStream(Log::Warning) << operation << "refused ring count" << ringCount << "and ring step" << ringStep;
        return false;
    }
    if (!std::isfinite(center.x()) || !std::isfinite(center.y())) {
        LogStream(Log::Warning) << operation << "refused a centre that is not a finite point";
        return false;
    }
    return true;
}

void SiemensStarAnalyzer::sampleRings()
{
    sampleRingsThen(nullptr);
}

void SiemensStarAnalyzer::sampleRingsAndBaseWave()
{
    // Rectified rings are sampled after the image plane, and a base ring
    // outside the rings has no samples to wait for: those wait for all.
    bool done = false;
    if (!useHomography && baseRing >= 1 && baseRing <= ringCount) {
        sampleRingsThen([this, &done] {
            getBaseWave();
            done = true;
        });
    } else {
        sampleRings();
    }
    if (!done)
        getBaseWave();
}

void SiemensStarAnalyzer::sampleRingsThen(const std::function<void()> &afterBaseRing)
{
    if (!canSample("Ring sampling")) {
        // A measurement leaves the image plane to this sampler: refused, it
        // leaves rings of zeros, not the last measurement's.
        if (data && isValidRingCount(ringCount)) {
            const QList<double> zeros(Samples, 0.0);
            for (auto &list : data->ringSignals)
                list = QList<QList<double>>(ringCount, zeros);
        }
        return;
    }
    std::array<bool, 9> all;
    all.fill(true);
    prepareTable(data->ringSignals, ringCount, all);
    const bool rectified = data->externalMarkers[3].x() > 0;
    if (rectified) {
        if (isUsableHomography(homography))
            prepareTable(data->ringSignalsHomography, ringCount, all);
        else
            LogStream(Log::Warning) << "Markers are set but no homography is known: the rectified plane is not sampled";
    }
    const int rings = ringCount;
    const int first = afterBaseRing ? baseRing : 0;
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < rings; ++k) {
        // The base ring first where a step waits for it, the others in order.
        const int a = first < 1 ? k + 1 : k == 0 ? first : k < first ? k : k + 1;
        sampleRingAllModes(a);
        if (k == 0 && first >= 1)
            afterBaseRing();
    }
    if (!rectified)
        return;
#pragma omp parallel for schedule(dynamic, 1)
    for (int a = 1; a <= rings; ++a)
        sampleRingHomography(a);
}

void SiemensStarAnalyzer::sampleRingsSelected()
{
    if (!canSample("Ring sampling"))
        return;
    std::array<bool, 9> all;
    all.fill(true);
    prepareTable(data->ringSignals, ringCount, all);
    const int rings = ringCount;
    const std::atomic<bool> *stop = candidateStop;
#pragma omp parallel for schedule(dynamic, 1)
    for (int a = 1; a <= rings; ++a) {
        if (!stop || !stop->load(std::memory_order_relaxed))
            sampleRing(a);
    }
}

// Each single-ring operation also works on its own. Inside the parallel loops
// the outer lists are already detached and sized, so that the table lookup in
// the critical section only reads them.
SiemensStarAnalyzer::RingRows SiemensStarAnalyzer::ringRows(bool rectified, int ring, const std::array<bool, 9> &used)
{
    RowTable table;
#pragma omp critical(kalvorRingTables)
    table = prepareTable(rectified ? data->ringSignalsHomography : data->ringSignals, ringCount, used);
    return outputsOf(table, ring - 1).list;
}

void SiemensStarAnalyzer::sampleRingAllModes(int ring)
{
    if (ring < 1 || ring > ringCount || !data || !hasSampleableImage())
        return;
    std::array<bool, 9> all;
    all.fill(true);
    sampleImagePlane(PixelSource(image.image()), center.x(), center.y(), ring * ringStep,
                     Clamp{data->minPixelValue, data->maxPixelValue}, RingOutputs{ringRows(false, ring, all)});
}

void SiemensStarAnalyzer::sampleRing(int ring)
{
    using D = SiemensStarData;
    if (ring < 1 || ring > ringCount || !data || !hasSampleableImage())
        return;
    const std::array<bool, 3> on = switchedOnInterpolations();
    const std::array<bool, 3> channels = analysedChannels();
    std::array<bool, 9> used{};
    for (const D::Interpolation mode : {D::Nearest, D::Bilinear, D::Bicubic}) {
        for (int c = 0; c < 3; ++c)
            used[D::signalList(mode, c)] = on[mode] && channels[c];
    }
    sampleImagePlane(PixelSource(image.image()), center.x(), center.y(), ring * ringStep,
                     Clamp{data->minPixelValue, data->maxPixelValue}, RingOutputs{ringRows(false, ring, used)});
}

void SiemensStarAnalyzer::sampleCandidateRing(int ring, std::span<const int> indices, double *samples) const
{
    using D = SiemensStarData;
    if (ring < 1 || ring > ringCount || !data || !hasSampleableImage())
        return;
    RingOutputs out;
    out.list[D::signalList(D::Bicubic, D::Green)] = samples;
    sampleImagePlaneModes<false, false, true, true>(PixelSource(image.image()), center.x(), center.y(), ring * ringStep,
                                                    Clamp{data->minPixelValue, data->maxPixelValue}, out, indices);
}

void SiemensStarAnalyzer::sampleChannelRings(int channel, QPointF channelCentre)
{
    using D = SiemensStarData;
    if (channel < 0 || channel > 2 || !canSample("Ring sampling") || !std::isfinite(channelCentre.x())
        || !std::isfinite(channelCentre.y()))
        return;
    std::array<bool, 9> used{};
    for (const D::Interpolation mode : {D::Nearest, D::Bilinear, D::Bicubic})
        used[D::signalList(mode, channel)] = true;
    prepareTable(data->ringSignals, ringCount, used);
    const PixelSource source(image.image());
    const Clamp clamp{data->minPixelValue, data->maxPixelValue};
    const int rings = ringCount;
#pragma omp parallel
    {
        // The sampler writes all three channels; the others land here.
        std::vector<double> discarded(9 * std::size_t(Samples));
#pragma omp for schedule(dynamic, 1)
        for (int a = 1; a <= rings; ++a) {
            RingRows rows = ringRows(false, a, used);
            for (std::size_t i = 0; i < rows.size(); ++i) {
                if (!rows[i])
                    rows[i] = discarded.data() + i * Samples;
            }
            sampleImagePlane(source, channelCentre.x(), channelCentre.y(), a * ringStep, clamp, RingOutputs{rows});
        }
    }
}

void SiemensStarAnalyzer::sampleRingHomography(int ring)
{
    if (ring < 1 || ring > ringCount || !data || !hasSampleableImage())
        return;
    if (!(data->externalMarkers[3].x() > 0) || !isUsableHomography(homography))
        return;
    std::array<bool, 9> all;
    all.fill(true);
    const float gsd = data->gsd;
    sampleRectifiedPlane(PixelSource(image.image()), PlaneMap(homography), data->homographyCenter, gsd,
                         double(ring * gsd * ringStep), Clamp{data->minPixelValue, data->maxPixelValue},
                         RingOutputs{ringRows(true, ring, all)});
}

QList<QList<double>> SiemensStarAnalyzer::greenRingsAround(QPointF point) const
{
    using D = SiemensStarData;
    if (!data || !hasSampleableImage() || !isValidRingCount(ringCount) || !isValidRingStep(ringStep)
        || !std::isfinite(point.x()) || !std::isfinite(point.y()))
        return {};
    // Each ring a block of its own, written in parallel through its pointer.
    QList<QList<double>> rings;
    std::vector<double *> rows;
    rings.reserve(ringCount);
    rows.reserve(std::size_t(ringCount));
    for (int k = 0; k < ringCount; ++k) {
        rings.append(QList<double>(Samples));
        rows.push_back(rings.last().data());
    }
    const PixelSource source(image.image());
    const Clamp clamp{data->minPixelValue, data->maxPixelValue};
    const int green = D::signalList(analysedInterpolation(), D::Green);
    const int count = ringCount;
#pragma omp parallel for schedule(dynamic, 1)
    for (int k = 0; k < count; ++k) {
        RingOutputs out;
        out.list[std::size_t(green)] = rows[std::size_t(k)];
        sampleImagePlane(source, point.x(), point.y(), (k + 1) * ringStep, clamp, out);
    }
    return rings;
}
