#include "engine/SiemensStarAnalyzer.h"

#include "engine/StarDebugPictures.h"
#include "engine/StarLines.h"
#include "framework/core/Logger.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

const QPointF starNotFound(-1, -1);

QPointF toPoint(const cv::Point2d &p)
{
    return QPointF(p.x, p.y);
}

double distance(float x, float y, const QPointF &p)
{
    return std::hypot(double(x) - p.x(), double(y) - p.y());
}

// At least one end point lies within radius of the centre.
std::vector<cv::Vec4f> endsNear(const std::vector<cv::Vec4f> &lines, const QPointF &center, double radius)
{
    std::vector<cv::Vec4f> near;
    for (const cv::Vec4f &l : lines) {
        if (distance(l[0], l[1], center) <= radius || distance(l[2], l[3], center) <= radius)
            near.push_back(l);
    }
    return near;
}

// Lower median: sorted[(n - 1) / 2].
double lowerMedian(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[(values.size() - 1) / 2];
}

std::vector<double> lengthsOf(const std::vector<cv::Vec4f> &lines)
{
    std::vector<double> lengths;
    lengths.reserve(lines.size());
    for (const cv::Vec4f &l : lines)
        lengths.push_back(StarLines::segmentLength(l));
    return lengths;
}

// Image coordinates place pixel centres at +0.5; the picture's raster at
// integers.
constexpr float toImage = 0.5f;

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
    const auto inside = [&](float x, float y) {
        return float(xLo) < x && x < float(xHi) && float(yLo) < y && y < float(yHi);
    };
    return inside(segment[0], segment[1]) || inside(segment[2], segment[3]);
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
    starRadius = std::round(std::max(distance(l[0], l[1], foundCenter), distance(l[2], l[3], foundCenter)) - 3);
}

bool SiemensStarAnalyzer::findStar()
{
    candidateLines.clear();
    nearLines.clear();
    starLines.clear();
    lsdLines.clear();
    intersections.clear();
    foundCenter = starNotFound;

    const cv::Mat &rgb = image.image();
    if (rgb.empty() || (rgb.channels() != 3 && rgb.channels() != 4)) {
        LogStream(Log::Warning) << "Star finding needs an RGB image";
        return false;
    }

    cv::cvtColor(rgb, grayImage, cv::COLOR_BGR2GRAY);
    const int xLo = int(0.25 * rgb.cols);
    const int xHi = rgb.cols - xLo;
    const int yLo = int(0.25 * rgb.rows);
    const int yHi = rgb.rows - yLo;

    image8 = StarLines::stretchTo8Bit(grayImage);
    image8Sorted = image8.clone();
    // The central region, the distances and the centre are all in image
    // coordinates.
    lsdLines = StarLines::shifted(StarLines::detectSegments(image8), toImage);
    if (debugImages)
        writeDebugPicture(image8, lsdLines, debugFolder, imageFileInfo, QStringLiteral("_init.png"));

    for (const cv::Vec4f &l : lsdLines) {
        if (StarLines::segmentLength(l) >= 7.0 && endpointInCentralRegion(l, xLo, xHi, yLo, yHi))
            candidateLines.push_back(l);
    }
    if (candidateLines.empty())
        return false;
    starRadius = lowerMedian(lengthsOf(candidateLines));

    // Only the last list's crossing points are kept; the earlier passes need
    // just their mean.
    std::optional<cv::Point2d> mean = StarLines::steepCrossings(candidateLines, -1, false).mean();
    if (!mean)
        return false;
    nearLines = endsNear(candidateLines, toPoint(*mean), starRadius);
    mean = StarLines::steepCrossings(nearLines, -1, false).mean();
    if (!mean)
        return false;
    starLines = endsNear(nearLines, toPoint(*mean), starRadius);
    StarLines::Crossings crossings = StarLines::steepCrossings(starLines, -1, true);
    intersections = std::move(crossings.points);
    if (debugImages && !starLines.empty())
        writeDebugPicture(image8Sorted, starLines, debugFolder, imageFileInfo, QStringLiteral("_sorted.png"));
    mean = crossings.mean();
    if (!mean) // no final segment, or none crossing another steeply
        return false;
    foundCenter = toPoint(*mean);

    const std::vector<double> lengths = lengthsOf(starLines);
    const double median = lowerMedian(lengths);
    const int index = int(std::find(lengths.begin(), lengths.end(), median) - lengths.begin());
    starRadiusFromLine(starLines, index);
    return true;
}
