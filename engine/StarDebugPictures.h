#pragma once

// The star-finding debug pictures of a batch run.
//
// They are written only into the chosen folder, named
//     <base name>_<tag>_init.png   all detector segments
//     <base name>_<tag>_sorted.png the final segments
// where <base name> is the image file's base name with every character other
// than a letter, digit, '-' or '_' replaced by '_' (at most 64 characters,
// "image" when empty) and <tag> is the first 8 hex digits of the SHA-1 of the
// image's absolute path. Two images of the same name in different folders thus
// keep their own pictures, one image always gets the same names, and no file
// name can lead out of the folder.

#include <opencv2/core.hpp>

#include <QFileInfo>
#include <QLatin1String>
#include <QString>

#include <array>

namespace StarDebugPictures {

// The suffixes of the two pictures, in the order they are written.
inline constexpr QLatin1String AllSegmentsSuffix("_init.png");
inline constexpr QLatin1String FinalSegmentsSuffix("_sorted.png");
inline constexpr std::array<QLatin1String, 2> Suffixes{AllSegmentsSuffix, FinalSegmentsSuffix};

// "<base name>_<tag>": what the pictures' names hold before the suffix.
QString stem(const QFileInfo &imageFile);

// The picture's path for the image and a suffix such as "_init.png"; empty
// (with a warning logged) when the folder is not set or does not exist.
QString path(const QString &folder, const QFileInfo &imageFile, const QString &suffix);

// Writes the picture as PNG into a new file, every write checked
// (Basics::writeNewFile); false when it could not, with nothing left at path
// and the reason noted for takeFailure. A failure is not logged: the caller
// that chose the folder says it, under the name the user knows.
bool write(const QString &path, const cv::Mat &picture);

// Why the last write to path failed ("No space left on device"); empty when
// none failed there. The note goes with the call. Any thread.
QString takeFailure(const QString &path);

} // namespace StarDebugPictures
