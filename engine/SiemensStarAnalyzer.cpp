/*
 * Handles the analyzer's lifetime and its working image; both image setters also empty the rim
 * cache, which would otherwise describe the previous picture, but leave the record and earlier
 * results as they are.
 */
#include "engine/SiemensStarAnalyzer.h"

#include "framework/core/Logger.h"

#include <memory>

SiemensStarAnalyzer::SiemensStarAnalyzer() = default;

SiemensStarAnalyzer::SiemensStarAnalyzer(const QString &path)
    : image(path, nullptr)
{}

SiemensStarAnalyzer::~SiemensStarAnalyzer() = default;

SiemensStarAnalyzer::SiemensStarAnalyzer(SiemensStarAnalyzer &&other) noexcept = default;

SiemensStarAnalyzer &SiemensStarAnalyzer::operator=(SiemensStarAnalyzer &&other) noexcept
{
    // Without this test, self-assignment would destroy the very object it then moves from.
    if (this != &other) {
        // Member-wise move construction leaves every list, matrix, string and
        // the image of the source empty, which swapping assignments would not.
        std::destroy_at(this);
        // The move constructor is noexcept, so no exception can leave a destroyed object behind.
        std::construct_at(this, std::move(other));
    }
    return *this;
}

void SiemensStarAnalyzer::initData()
{
    data = std::make_unique<SiemensStarData>();
}

void SiemensStarAnalyzer::setImage(QuorImage newImage)
{
    image = std::move(newImage);
    rimCache.clear();
}

void SiemensStarAnalyzer::setImage(int index)
{
    // With three files, 0 to 2 pass; a refused index keeps the current image and rim cache.
    if (index < 0 || index >= imageFiles.size()) {
        LogStream(Log::Warning) << "No image file at index" << index;
        return;
    }
    image = QuorImage(imageFiles.at(index), nullptr);
    rimCache.clear();
}

QuorImage SiemensStarAnalyzer::getImage() const
{
    return image;
}

bool SiemensStarAnalyzer::hasSampleableImage() const
{
    const cv::Mat &m = image.image();
    // Eight-bit, grey and four-channel matrices all fail here.
    return !m.empty() && m.dims == 2 && m.type() == CV_16UC3;
}
