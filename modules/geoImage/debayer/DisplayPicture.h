#pragma once

#include <QtGlobal>

#include <vector>

// Layout changes of the 8-bit display kernels, which work on a packed
// three-byte image R, G, B. With packed picture rows that image lives in the
// picture's own buffer; with padded rows it gets a buffer of its own, since
// it would spill into the padding, which may be another picture's pixels.
class PackedWorkingImage
{
public:
    // rowBytes: the picture's row step, at least width * 4.
    PackedWorkingImage(uchar *picture, int width, int height, qsizetype rowBytes);

    uchar *data() const { return m_packed; }

    // The picture's B, G, R, A pixels become the working image's R, G, B.
    void takePicture();
    // The working image becomes the picture's words 0xFFRRGGBB.
    void givePicture();

private:
    uchar *m_picture;
    int m_width;
    int m_height;
    qsizetype m_rowBytes;
    std::vector<uchar> m_own;
    uchar *m_packed;
};
