#pragma once

#include <opencv2/core.hpp>

#include <QImage>

// An 8-bit matrix of the picture with the channels asked for: 1 grey
// (0.299 R + 0.587 G + 0.114 B), 2 grey and alpha, 3 R G B, 4 R G B A. Colour
// and alpha bytes are taken as stored (nothing is un-premultiplied). A picture
// that is not Format_RGB32 or Format_ARGB32 is converted to Format_ARGB32
// first. The result never shares memory with the picture; it is empty for a
// null picture and for channel counts outside 1..4.
cv::Mat qImageToMat(const QImage &image, int channels);
