#include "engine/SiemensStarAnalyzer.h"

#include "engine/StarDebugPictures.h"
#include "engine/StarFinding.h"
#include "engine/StarLines.h"
#include "framework/core/Logger.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

const QPointF starNotFound(-1, -1);

// Image coordinates place pixel centres at +0.5; the picture's raster at
// integers.
constexpr float toImage = 0.5f;

// From this size on the segments are first sought at half size, where the
// detector needs a quarter of its time; spokes there are still long. Smaller
// images take little time at full size, and their stars' fine sectors would
// blur together at half size.
constexpr double halfSizeMinPixels = 4e6;

// The region of a star found at half size that the full-size detector
// searches again: the reach of its final lines and this much more.
constexpr int confirmMargin = 16;

// The full-size detector on the square around a star found at half size,
// reaching past its final lines: half-size lines can agree with their mean
// crossing while it lies pixels off the star's centre. Segments in image
// coordinates.
StarLines::StarSearch confirmAtFullSize(const cv::Mat &image8, const StarLines::StarSearch &halfSize)
{
    const cv::Point2d c = *halfSize.fit.center;
    double reach = 0;
    for (const cv::Vec4f &l : halfSize.fit.starLines) {
        reach = std::max({reach, std::hypot(l[0] - c.x, l[1] - c.y), std::hypot(l[2] - c.x, l[3] - c.y)});
    }
    const int half = int(std::ceil(reach)) + confirmMargin;
    const cv::Rect region = cv::Rect(int(std::floor(c.x)) - half, int(std::floor(c.y)) - half, 2 * half, 2 * half)
        & cv::Rect(0, 0, image8.cols, image8.rows);
    std::vector<cv::Vec4f> candidates;
    for (const cv::Vec4f &s : StarLines::detectSegments(image8(region))) {
        const cv::Vec4f moved =
            s + cv::Vec4f(region.x + toImage, region.y + toImage, region.x + toImage, region.y + toImage);
        if (StarLines::segmentLength(moved) >= StarLines::MinCandidateLength)
            candidates.push_back(moved);
    }
    return StarLines::searchStar(candidates, StarLines::StarCheck::Checked);
}

// The full-size search replaces the half-size one where it found a star whose
// lines pin their centre down at least as closely (StarLines::centreSpread):
// on a sharp, fine star the full-size lines put right a centre the half-size
// lines agree on pixels off it, while noise breaks the full-size lines of a
// star into short pieces that scatter around a centre the half-size lines,
// averaged over four pixels, hold to a hundredth of a pixel.
bool isAtLeastAsWellSupported(const StarLines::StarSearch &fullSize, const StarLines::StarSearch &halfSize)
{
    return fullSize.found && StarLines::centreSpread(fullSize.fit) <= StarLines::centreSpread(halfSize.fit);
}

// The final lines longer than minLength that pass within
// StarLines::MaxLineMiss of the centre found from all of them, their
// crossings and mean crossing, where they are confirmed as a star's lines
// are (StarLines::isConfirmed); none otherwise. Where noise broke the spokes,
// the short pieces near the centre fix their direction only loosely, and the
// mean crossing of all lies tenths of a pixel off; the lines that span much
// of the star hold it to hundredths, once the rare one among them that
// misses it by pixels is left out.
std::optional<StarLines::StarFit> longLinesFit(const std::vector<cv::Vec4f> &lines, const cv::Point2d &centre,
                                               double minLength)
{
    StarLines::StarFit fit;
    for (const cv::Vec4f &l : lines) {
        if (StarLines::segmentLength(l) > minLength && StarLines::lineDistance(l, centre) <= StarLines::MaxLineMiss)
            fit.starLines.push_back(l);
    }
    StarLines::Crossings crossings = StarLines::steepCrossings(fit.starLines, -1, true);
    fit.crossings = std::move(crossings.points);
    fit.center = crossings.mean();
    if (!StarLines::isConfirmed(fit, minLength))
        return std::nullopt;
    return fit;
}

void writeDebugPicture(cv::Mat &image8, const std::vector<cv::Vec4f> &lines, const QString &folder,
                       const QFileInfo &imageFile, const QString &suffix)
{
    const QString path = StarDebugPictures::path(folder, imageFile, suffix);
    if (path.isEmpty())
        return;
    StarLines::createDetector()->drawSegments(image8, StarLines::shifted(lines, -toImage));
    StarDebugPictures::write(path, image8);
}

} // namespace

bool SiemensStarAnalyzer::endpointInCentralRegion(const cv::Vec4f &segment, int xLo, int xHi, int yLo, int yHi)
{
    return StarLines::endsInBox(segment, xLo, xHi, yLo, yHi);
}

void SiemensStarAnalyzer::intersectLines(std::vector<cv::Vec4f> lines)
{
    intersections = StarLines::steepCrossings(lines, -1, true).points;
}

void SiemensStarAnalyzer::starRadiusFromLine(std::vector<cv::Vec4f> lines, int index)
{
    if (index < 0 || std::size_t(index) >= lines.size())
        return;
    const cv::Vec4f &l = lines[index];
    const auto distance = [this](float x, float y) {
        return std::hypot(double(x) - foundCenter.x(), double(y) - foundCenter.y());
    };
    starRadius = std::round(std::max(distance(l[0], l[1]), distance(l[2], l[3])) - StarFinding::LineEndMargin);
}

QString SiemensStarAnalyzer::starSearchText(StarSearchStatus status)
{
    switch (status) {
    case StarSearchStatus::Found:
        return QString();
    case StarSearchStatus::NoImage:
        return QStringLiteral("No star found: star finding needs an RGB image.");
    case StarSearchStatus::NoSegments:
        return QStringLiteral("No star found: no straight edges in the central half of the image.");
    case StarSearchStatus::NoStarLines:
        return QStringLiteral("No star found: no straight edges cross near a common point.");
    case StarSearchStatus::Unconfirmed:
        return QStringLiteral("No star found: the straight edges do not meet in one point.");
    }
    return QString();
}

bool SiemensStarAnalyzer::findStar()
{
    candidateLines.clear();
    nearLines.clear();
    starLines.clear();
    lsdLines.clear();
    intersections.clear();
    foundCenter = starNotFound;
    starSearchStatus = StarSearchStatus::NoImage;

    const cv::Mat &rgb = image.image();
    if (rgb.empty() || (rgb.channels() != 3 && rgb.channels() != 4)) {
        LogStream(Log::Warning) << "Star finding needs an RGB image";
        return false;
    }

    cv::cvtColor(rgb, grayImage, cv::COLOR_BGR2GRAY);
    image8 = StarLines::stretchTo8Bit(grayImage);
    image8Sorted = image8.clone();

    // The central region, the distances and the centre are all in image
    // coordinates.
    const auto search = [&](std::vector<cv::Vec4f> segments) {
        lsdLines = StarLines::shifted(std::move(segments), toImage);
        candidateLines = StarLines::centralCandidates(lsdLines, rgb.size());
        return StarLines::searchStar(candidateLines, StarLines::StarCheck::Checked);
    };
    const bool halfSizeFirst = double(rgb.cols) * double(rgb.rows) >= halfSizeMinPixels;
    StarLines::StarSearch result;
    if (halfSizeFirst) {
        result = search(StarLines::detectSegmentsAtHalfSize(image8));
        if (result.found) {
            StarLines::StarSearch confirmed = confirmAtFullSize(image8, result);
            if (isAtLeastAsWellSupported(confirmed, result)) {
                result = std::move(confirmed);
            } else {
                LogStream(Log::Info) << "Star finding: the full-size lines around the half-size centre"
                                     << result.fit.center->x << result.fit.center->y
                                     << (confirmed.found ? "pin a centre down less closely" : "give no centre")
                                     << "; the half-size centre and lines stand";
            }
        }
    }
    if (!halfSizeFirst || !result.found)
        result = search(StarLines::detectSegments(image8));

    if (debugImages)
        writeDebugPicture(image8, lsdLines, debugFolder, imageFileInfo, StarDebugPictures::AllSegmentsSuffix);
    // Before the lines move out of the fit.
    const double miss = StarLines::lineMiss(result.fit);
    nearLines = std::move(result.fit.nearLines);
    starLines = std::move(result.fit.starLines);
    intersections = std::move(result.fit.crossings);
    if (debugImages && !starLines.empty())
        writeDebugPicture(image8Sorted, starLines, debugFolder, imageFileInfo, StarDebugPictures::FinalSegmentsSuffix);

    if (candidateLines.empty()) {
        starSearchStatus = StarSearchStatus::NoSegments;
        return false;
    }
    starRadius = result.candidateMedian;
    if (!result.found) {
        starSearchStatus = result.unconfirmed ? StarSearchStatus::Unconfirmed : StarSearchStatus::NoStarLines;
        if (result.fit.center && std::isfinite(miss)) {
            LogStream(Log::Info) << "Star finding:" << starLines.size() << "lines cross at" << result.fit.center->x
                                 << result.fit.center->y << "but miss it by a median of" << miss
                                 << "pixels, or too few long ones pass through it;"
                                 << "no centre taken";
        } else if (result.fit.center) {
            LogStream(Log::Info) << "Star finding: lines cross at" << result.fit.center->x << result.fit.center->y
                                 << "but none of them is kept as passing through it; no centre taken";
        } else {
            LogStream(Log::Info) << "Star finding: no lines of the" << candidateLines.size()
                                 << "candidate segments cross near one point";
        }
        return false;
    }
    foundCenter = QPointF(result.fit.center->x, result.fit.center->y);
    starRadiusFromLine(starLines, result.fit.medianLine);
    if (keepRadiusInsideRim() == StarFinding::RadiusCheck::LinesScattered) {
        const double minLength = StarFinding::LongLineShare * starRadius;
        const cv::Point2d centre(foundCenter.x(), foundCenter.y());
        if (std::optional<StarLines::StarFit> fit = longLinesFit(starLines, centre, minLength)) {
            LogStream(Log::Info) << "Star finding: the" << fit->starLines.size() << "spoke lines longer than"
                                 << minLength << "pixels cross at" << fit->center->x << fit->center->y
                                 << "and the centre" << centre.x << centre.y << "moves there";
            foundCenter = QPointF(fit->center->x, fit->center->y);
            intersections = std::move(fit->crossings);
        }
    }
    starSearchStatus = StarSearchStatus::Found;
    return true;
}

StarFinding::RadiusCheck SiemensStarAnalyzer::keepRadiusInsideRim()
{
    using StarFinding::RadiusCheck;
    // Too small a star to tell its rim from its centre.
    constexpr double minRadius = 8;
    if (!(starRadius >= minRadius))
        return RadiusCheck::LinesKept;
    const cv::Mat &rgb = image.image();
    const cv::Point2d centre(foundCenter.x(), foundCenter.y());
    const int cycles = StarRim::cyclesAt(rgb, centre, StarFinding::CyclesProbeShare * starRadius);
    const StarRim &rim = rimCache.aroundCentre(rgb, centre, cycles);
    if (!rim.isFound())
        return RadiusCheck::LinesKept;

    // The rim and the lines are two readings of where the spokes end: a line
    // that runs on well past the rim in its own direction says that the rim
    // there is an edge of noise, not the star's.
    std::size_t beyond = 0;
    std::size_t atRim = 0;
    std::vector<double> shortOfRim; // distances of the ends well inside it
    for (const cv::Vec4f &l : starLines) {
        const cv::Point2d a(l[0] - centre.x, l[1] - centre.y);
        const cv::Point2d b(l[2] - centre.x, l[3] - centre.y);
        const cv::Point2d far = std::hypot(a.x, a.y) >= std::hypot(b.x, b.y) ? a : b;
        const double distance = std::hypot(far.x, far.y);
        const double rimThere = rim.radiusToward(std::atan2(far.y, far.x));
        // A line toward a direction without a rim counts nowhere.
        if (!std::isfinite(rimThere))
            continue;
        if (distance > rimThere + StarRim::RimDepth)
            ++beyond;
        else if (distance >= rimThere - StarRim::RimDepth)
            ++atRim;
        else
            shortOfRim.push_back(distance);
    }
    if (beyond >= StarLines::MinStarLines && beyond * 4 >= starLines.size()) {
        LogStream(Log::Warning) << "Star finding: the star's rim around" << centre.x << centre.y << "seems to lie"
                                << rim.smallest() << "pixels from the centre on its short side, but" << beyond
                                << "of its" << starLines.size() << "spoke lines run on past it; the radius"
                                << starRadius << "from the lines is taken, and it is uncertain";
        return RadiusCheck::Uncertain;
    }

    // Key A's rings: its centre scans sample with the widest stencil.
    const double inside = std::round(rim.smallest() - rim.ringMargin(StarRim::WidestStencilReach));
    const double reach = StarLines::lineReach(StarLines::StarFit{{}, starLines, {}, centre, -1});
    if (reach < StarFinding::LinesShortShare * rim.smallest() && inside > starRadius) {
        LogStream(Log::Info) << "Star finding: the spoke lines reach only" << reach << "pixels from the centre, the "
                             << "star's sectors" << rim.smallest() << "on its short side: the lines are broken up, "
                             << "and the radius" << starRadius << "becomes" << inside;
        starRadius = inside;
        return RadiusCheck::LinesShort;
    }
    // The median line and most others end well inside the rim: where the
    // blur split the spokes, their ends lie together; where noise broke them,
    // they scatter, and the rim, found all round from the sectors' contrast,
    // which noise barely moves, is the star's.
    const double lineEnd = starRadius + StarFinding::LineEndMargin;
    if (lineEnd < rim.smallest() - StarRim::RimDepth && 2 * shortOfRim.size() > starLines.size()
        && shortOfRim.size() >= StarLines::MinStarLines) {
        std::sort(shortOfRim.begin(), shortOfRim.end());
        const std::size_t last = shortOfRim.size() - 1;
        const double middleHalf = shortOfRim[3 * last / 4] - shortOfRim[last / 4];
        const double median = shortOfRim[last / 2];
        if (middleHalf > StarFinding::LineEndSpread * median) {
            if (rim.isComplete()) {
                LogStream(Log::Info) << "Star finding: the" << shortOfRim.size() << "of the" << starLines.size()
                                     << "spoke lines that end short of the rim end anywhere from" << shortOfRim.front()
                                     << "to" << shortOfRim.back() << "pixels from the centre, where noise broke them;"
                                     << atRim << "reach the rim," << rim.smallest()
                                     << "pixels from the centre on the star's short side: the radius" << starRadius
                                     << "becomes" << inside;
                starRadius = inside;
                return RadiusCheck::LinesScattered;
            }
            LogStream(Log::Warning) << "Star finding: the" << shortOfRim.size() << "of the" << starLines.size()
                                    << "spoke lines that end short of the rim end anywhere from" << shortOfRim.front()
                                    << "to" << shortOfRim.back()
                                    << "pixels from the centre, and the rim is not found all round: the radius"
                                    << starRadius << "from the lines is taken, and it is uncertain";
            return RadiusCheck::Uncertain;
        }
    }
    // The median line ends well inside the rim, but many others reach it:
    // the blur split the spokes into pieces, and the median is one of the
    // inner ones, which outnumber the outer ones on a small star. The outer
    // pieces and the sectors' contrast agree on where the star ends.
    if (lineEnd < rim.smallest() - StarRim::RimDepth && atRim >= StarLines::MinStarLines
        && atRim * 4 >= starLines.size() && rim.isComplete() && inside > starRadius) {
        LogStream(Log::Info) << "Star finding:" << atRim << "of the" << starLines.size() << "spoke lines reach the rim,"
                             << rim.smallest()
                             << "pixels from the centre on the star's short side, where the others end near" << lineEnd
                             << "pixels: the radius" << starRadius << "becomes" << inside;
        starRadius = inside;
        return RadiusCheck::LinesSplit;
    }
    if (inside >= 1 && inside < starRadius) {
        LogStream(Log::Info) << "Star finding: the rim lies" << rim.smallest() << "pixels from the centre on the "
                             << "star's short side; its radius" << starRadius << "becomes" << inside;
        starRadius = inside;
        return RadiusCheck::CutToRim;
    }
    return RadiusCheck::LinesKept;
}

void SiemensStarAnalyzer::releaseSearchPictures()
{
    grayImage.release();
    image8.release();
    image8Sorted.release();
}
