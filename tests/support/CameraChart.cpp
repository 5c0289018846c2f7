#include "support/CameraChart.h"

#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/debayer/BayerPattern.h"
#include "support/SyntheticStar.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace KalvorTest {

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr int fine = 4;          // fine samples per pixel side
constexpr int tilePixels = 128;  // pixels per side of a tile convolved at once
constexpr double psfReach = 4.5; // PSF kernels end this many sigma out
constexpr double levelLimit = 65535;

// Reflectance of the print at an offset from the star's centre, in pixels of
// the upright chart.
class PrintedChart
{
public:
    explicit PrintedChart(const ChartPrint &p)
        : p(p)
        , surround(p.surround.value_or(p.midGrey()))
        , discGrey(p.discGrey.value_or(p.midGrey()))
        , labelGrey(p.labelGrey.value_or(p.midGrey()))
        , radius2(p.radius * p.radius)
        , disc2(p.discShare * p.radius * p.discShare * p.radius)
        , labelInner2(p.labelInner * p.radius * p.labelInner * p.radius)
        , labelOuter2(p.labelOuter * p.radius * p.labelOuter * p.radius)
    {}

    float at(double dx, double dy) const
    {
        // Squared radii: a square root per fine sample would cost as much as
        // the angle.
        const double r2 = dx * dx + dy * dy;
        if (r2 > radius2)
            return float(surround);
        if (p.crossWidth > 0 && (std::abs(dx) <= p.crossWidth / 2 || std::abs(dy) <= p.crossWidth / 2))
            return float(p.dark);
        if (r2 <= disc2)
            return float(discGrey);
        const double theta = std::atan2(dy, dx);
        if (p.labelShare > 0 && r2 >= labelInner2 && r2 <= labelOuter2) {
            const double off = std::remainder(theta - p.labelAngle, 2 * pi);
            if (std::abs(off) <= p.labelShare * pi)
                return float(labelGrey);
        }
        const double turns = p.cycles * (theta - p.phase) / (2 * pi);
        const double within = turns - std::floor(turns);
        if (p.profile == ChartPrint::Profile::Sine)
            return float(p.dark + (p.bright - p.dark) * (1 + std::sin(2 * pi * within)) / 2);
        return float(within < p.brightShare ? p.bright : p.dark);
    }

private:
    const ChartPrint &p;
    double surround;
    double discGrey;
    double labelGrey;
    double radius2;
    double disc2;
    double labelInner2;
    double labelOuter2;
};

double maxSigma(const ChartPsf &psf)
{
    return std::max(psf.sigmaAlong, psf.sigmaAcross);
}

// A disc limited to the fine grid's frequencies rings beyond its edge; it
// is kept this far (pixels) past it, where the ringing has died down to a
// few thousandths of the disc's height.
constexpr double discRinging = 6;

// How far (pixels) the Gaussian and the motion of a PSF reach from its centre.
double smoothReachOf(const ChartPsf &psf)
{
    return psfReach * maxSigma(psf) + psf.motion / 2;
}

// How far (pixels) a PSF reaches from its centre.
double reachOf(const ChartPsf &psf)
{
    return smoothReachOf(psf) + (psf.disc > 0 ? psf.disc + discRinging : 0);
}

// A uniform disc of the radius on the fine grid, normalised to sum 1, as the
// grid holds it: its transfer function 2 J1(2 pi r f) / (2 pi r f) at the
// frequencies of a transform of the grid, transformed back. A disc sampled
// with sharp edges would transfer a few percent less than the lens's toward
// the pixels' Nyquist frequency.
cv::Mat fineDisc(double radius)
{
    const int half = int(std::ceil((radius + discRinging) * fine));
    const int size = cv::getOptimalDFTSize(4 * half + 2);
    cv::Mat spectrum(size, size, CV_64FC2);
    for (int j = 0; j < size; ++j) {
        const int ky = j <= size / 2 ? j : j - size;
        for (int i = 0; i < size; ++i) {
            const int kx = i <= size / 2 ? i : i - size;
            const double cyclesPerPixel = fine * std::hypot(kx, ky) / size;
            const double x = 2 * pi * radius * cyclesPerPixel;
            const double value = x < 1e-9 ? 1.0 : 2 * std::cyl_bessel_j(1.0, x) / x;
            spectrum.at<cv::Vec2d>(j, i) = cv::Vec2d(value, 0);
        }
    }
    cv::Mat periodic;
    cv::idft(spectrum, periodic, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT);
    cv::Mat disc(2 * half + 1, 2 * half + 1, CV_64F);
    for (int j = -half; j <= half; ++j) {
        for (int i = -half; i <= half; ++i)
            disc.at<double>(j + half, i + half) = periodic.at<double>((j + size) % size, (i + size) % size);
    }
    disc /= cv::sum(disc)[0];
    return disc;
}

// The PSF sampled on the fine grid, normalised to sum 1: a Gaussian across
// the direction, and along it a Gaussian convolved with the motion's box,
// both in closed form; convolved with the disc where there is one.
cv::Mat fineKernel(const ChartPsf &psf)
{
    const int half = int(std::ceil(smoothReachOf(psf) * fine));
    const double a = psf.angle * pi / 180;
    const double c = std::cos(a);
    const double s = std::sin(a);
    const double along = std::max(psf.sigmaAlong, 1e-6);
    const double across = std::max(psf.sigmaAcross, 1e-6);
    const double length = psf.motion;
    cv::Mat kernel(2 * half + 1, 2 * half + 1, CV_64F);
    for (int j = -half; j <= half; ++j) {
        for (int i = -half; i <= half; ++i) {
            const double x = double(i) / fine;
            const double y = double(j) / fine;
            const double u = x * c + y * s;
            const double v = -x * s + y * c;
            double alongWeight;
            if (length > 0) {
                const double scale = along * std::sqrt(2.0);
                alongWeight = std::erf((u + length / 2) / scale) - std::erf((u - length / 2) / scale);
            } else {
                alongWeight = std::exp(-u * u / (2 * along * along));
            }
            kernel.at<double>(j + half, i + half) = alongWeight * std::exp(-v * v / (2 * across * across));
        }
    }
    kernel /= cv::sum(kernel)[0];
    if (psf.disc > 0) {
        const cv::Mat disc = fineDisc(psf.disc);
        cv::Mat padded;
        cv::copyMakeBorder(disc, padded, half, half, half, half, cv::BORDER_CONSTANT, 0);
        // Both kernels are symmetric: OpenCV's correlation is the convolution.
        cv::filter2D(padded, kernel, CV_64F, kernel, cv::Point(-1, -1), 0, cv::BORDER_CONSTANT);
    }
    cv::Mat single;
    kernel.convertTo(single, CV_32F);
    return single;
}

// Where a fine sample of a channel lies on the upright chart: lateral colour
// undone about the image centre, then the tilt.
class ChartMapping
{
public:
    ChartMapping(const CameraChart &chart, int channel)
        : imageCentre(chart.sensor.width / 2.0, chart.sensor.height / 2.0)
        , scale(1 / chart.lens.magnification[std::size_t(channel)])
        , centre(chart.print.centerX, chart.print.centerY)
        , upright(chart.print.perspective == cv::Matx33d::eye())
        , toChart(chart.print.perspective.inv())
    {}

    cv::Point2d operator()(double x, double y) const
    {
        const cv::Point2d offset = imageCentre + (cv::Point2d(x, y) - imageCentre) * scale - centre;
        if (upright)
            return offset;
        const cv::Vec3d q = toChart * cv::Vec3d(offset.x, offset.y, 1.0);
        return cv::Point2d(q[0] / q[2], q[1] / q[2]);
    }

private:
    cv::Point2d imageCentre;
    double scale;
    cv::Point2d centre;
    bool upright;
    cv::Matx33d toChart;
};

// The pixels whose values the star and its blur reach in any channel; the
// rest of the frame is the blurred surround, which is the surround.
cv::Rect starRegion(const CameraChart &chart)
{
    const SyntheticStar tilt{.perspective = chart.print.perspective};
    const cv::Point2d imageCentre(chart.sensor.width / 2.0, chart.sensor.height / 2.0);
    const cv::Point2d centre(chart.print.centerX, chart.print.centerY);
    double left = centre.x, right = centre.x, top = centre.y, bottom = centre.y;
    for (int c = 0; c < 3; ++c) {
        const double m = chart.lens.magnification[std::size_t(c)];
        const double reach = reachOf(chart.lens.psf[std::size_t(c)]) + 2;
        for (int k = 0; k < 720; ++k) {
            const double t = 2 * pi * k / 720;
            const cv::Point2d rim = tilt.toImage({chart.print.radius * std::cos(t), chart.print.radius * std::sin(t)});
            const cv::Point2d p = imageCentre + (centre + rim - imageCentre) * m;
            left = std::min(left, p.x - reach);
            right = std::max(right, p.x + reach);
            top = std::min(top, p.y - reach);
            bottom = std::max(bottom, p.y + reach);
        }
    }
    const cv::Rect wanted(cv::Point(int(std::floor(left)), int(std::floor(top))),
                          cv::Point(int(std::ceil(right)) + 1, int(std::ceil(bottom)) + 1));
    return wanted & cv::Rect(0, 0, chart.sensor.width, chart.sensor.height);
}

// The kernel's spectrum on a transform of the given size, its centre at the
// origin, so that the product of spectra convolves without a shift. The
// kernel is symmetric: correlation and convolution agree.
cv::Mat kernelSpectrumOf(const cv::Mat &kernel, int size)
{
    const int half = kernel.rows / 2;
    cv::Mat placed = cv::Mat::zeros(size, size, CV_32F);
    for (int j = 0; j < kernel.rows; ++j) {
        for (int i = 0; i < kernel.cols; ++i) {
            const int y = (j - half + size) % size;
            const int x = (i - half + size) % size;
            placed.at<float>(y, x) = kernel.at<float>(j, i);
        }
    }
    cv::Mat spectrum;
    cv::dft(placed, spectrum);
    return spectrum;
}

// The reflectance of the channels after lens and pixel aperture over the
// region, for channels seen through one mapping (the same magnification):
// tile by tile, the chart rendered once on the fine grid with the widest
// kernel's reach around it, transformed once, convolved with each channel's
// kernel through the DFT (the kernels are far too wide for a direct sum) and
// averaged 4 x 4 into pixels.
std::vector<cv::Mat> renderChannels(const CameraChart &chart, const std::vector<int> &channels, const cv::Rect &region)
{
    const PrintedChart printed(chart.print);
    const ChartMapping toChart(chart, channels.front());
    std::vector<cv::Mat> kernels;
    int half = 0;
    for (const int c : channels) {
        kernels.push_back(fineKernel(chart.lens.psf[std::size_t(c)]));
        half = std::max(half, kernels.back().rows / 2);
    }
    const int tileFine = tilePixels * fine;
    const int size = cv::getOptimalDFTSize(tileFine + 2 * half);
    std::vector<cv::Mat> kernelSpectra;
    for (const cv::Mat &kernel : kernels)
        kernelSpectra.push_back(kernelSpectrumOf(kernel, size));

    std::vector<cv::Mat> results;
    for (std::size_t k = 0; k < channels.size(); ++k)
        results.emplace_back(region.size(), CV_32F);
    const int tilesX = (region.width + tilePixels - 1) / tilePixels;
    const int tilesY = (region.height + tilePixels - 1) / tilePixels;
    const int span = tileFine + 2 * half;
#pragma omp parallel
    {
        // Every tile renders the whole span, so that the rest of the
        // transform's frame stays the zeros it was made with.
        cv::Mat samples = cv::Mat::zeros(size, size, CV_32F);
        cv::Mat spectrum;
        cv::Mat product;
        cv::Mat blurred;
        cv::Mat pixels;
#pragma omp for schedule(dynamic, 1)
        for (int t = 0; t < tilesX * tilesY; ++t) {
            const int x0 = region.x + (t % tilesX) * tilePixels;
            const int y0 = region.y + (t / tilesX) * tilePixels;
            for (int j = 0; j < span; ++j) {
                float *row = samples.ptr<float>(j);
                const double y = y0 + (j - half + 0.5) / fine;
                for (int i = 0; i < span; ++i) {
                    const cv::Point2d q = toChart(x0 + (i - half + 0.5) / fine, y);
                    row[i] = printed.at(q.x, q.y);
                }
            }
            cv::dft(samples, spectrum, 0, span);
            const int w = std::min(tilePixels, region.x + region.width - x0);
            const int h = std::min(tilePixels, region.y + region.height - y0);
            for (std::size_t k = 0; k < channels.size(); ++k) {
                cv::mulSpectrums(spectrum, kernelSpectra[k], product, 0);
                cv::idft(product, blurred, cv::DFT_SCALE | cv::DFT_REAL_OUTPUT, half + tileFine);
                cv::resize(blurred(cv::Rect(half, half, tileFine, tileFine)), pixels, cv::Size(tilePixels, tilePixels),
                           0, 0, cv::INTER_AREA);
                pixels(cv::Rect(0, 0, w, h)).copyTo(results[k](cv::Rect(x0 - region.x, y0 - region.y, w, h)));
            }
        }
    }
    return results;
}

void requireValid(const CameraChart &chart)
{
    const auto positive = [](double v) { return std::isfinite(v) && v > 0; };
    const ChartPrint &p = chart.print;
    const ChartSensor &s = chart.sensor;
    if (s.width < 1 || s.height < 1 || s.width > 100000 || s.height > 100000)
        throw std::invalid_argument("the frame must be 1 to 100000 pixels wide and high");
    if (p.cycles < 1 || !positive(p.radius) || !std::isfinite(p.centerX) || !std::isfinite(p.centerY))
        throw std::invalid_argument("the star needs cycles, a positive radius and a finite centre");
    if (!(s.white > s.black) || !std::isfinite(s.black) || !std::isfinite(s.white))
        throw std::invalid_argument("the white level must lie above the black level");
    if (!(s.processingBlur >= 0) || !(s.processingBlur <= 200))
        throw std::invalid_argument("the processing blur lies in 0 ... 200 pixels");
    for (int c = 0; c < 3; ++c) {
        const ChartPsf &psf = chart.lens.psf[std::size_t(c)];
        if (!(psf.sigmaAlong >= 0) || !(psf.sigmaAcross >= 0) || !(psf.motion >= 0) || !(psf.disc >= 0)
            || !std::isfinite(reachOf(psf)) || !std::isfinite(psf.angle) || reachOf(psf) > 200
            || !positive(chart.lens.magnification[std::size_t(c)]))
            throw std::invalid_argument(
                "a PSF needs sigmas, a motion and a disc of 0 to 200 pixels and a positive scale");
    }
    if (chart.output.jpegQuality < 1 || chart.output.jpegQuality > 100 || !positive(chart.output.gamma))
        throw std::invalid_argument("the JPEG quality lies in 1 ... 100 and the gamma is positive");
}

// The light on the sensor at a pixel, relative to full light.
class Illumination
{
public:
    explicit Illumination(const CameraChart &chart)
        : s(chart.sensor)
        , centre(chart.print.centerX, chart.print.centerY)
        , imageCentre(s.width / 2.0, s.height / 2.0)
        , direction(std::cos(s.gradientAngle * pi / 180), std::sin(s.gradientAngle * pi / 180))
        , gradientPerPixel(s.gradient / chart.print.radius)
        , cornerSquared(imageCentre.dot(imageCentre))
    {}

    double at(double x, double y) const
    {
        const cv::Point2d p(x, y);
        const double slope = 1 + gradientPerPixel * (p - centre).dot(direction);
        const cv::Point2d fromCentre = p - imageCentre;
        const double vignette = 1 - s.vignetting * fromCentre.dot(fromCentre) / cornerSquared;
        return std::max(0.0, slope * vignette);
    }

private:
    const ChartSensor &s;
    cv::Point2d centre;
    cv::Point2d imageCentre;
    cv::Point2d direction;
    double gradientPerPixel;
    double cornerSquared;
};

} // namespace

CameraChart CameraChart::framed(double radius, int frame)
{
    CameraChart c;
    const int side = frame > 0 ? frame : int(2 * radius + 60);
    c.sensor.width = side;
    c.sensor.height = side;
    c.print.radius = radius;
    c.print.centerX = side / 2 + 0.3;
    c.print.centerY = side / 2 + 0.7;
    c.lens.psf.fill(ChartPsf::gaussian(1.5));
    return c;
}

cv::Mat CameraChart::photograph() const
{
    requireValid(*this);
    const cv::Rect region = starRegion(*this);
    std::array<cv::Mat, 3> channels;
    // A channel seen through the same lens as one before it is the same;
    // channels seen through one mapping share the chart's samples.
    std::array<int, 3> sameAs{-1, -1, -1};
    for (int c = 0; c < 3; ++c) {
        for (int before = 0; before < c && sameAs[std::size_t(c)] < 0; ++before) {
            const ChartPsf &a = lens.psf[std::size_t(c)];
            const ChartPsf &b = lens.psf[std::size_t(before)];
            if (sameAs[std::size_t(before)] < 0 && a.sigmaAlong == b.sigmaAlong && a.sigmaAcross == b.sigmaAcross
                && a.motion == b.motion && a.angle == b.angle && a.disc == b.disc
                && lens.magnification[std::size_t(c)] == lens.magnification[std::size_t(before)])
                sameAs[std::size_t(c)] = before;
        }
    }
    std::array<bool, 3> rendered{};
    for (int c = 0; c < 3 && !region.empty(); ++c) {
        if (rendered[std::size_t(c)] || sameAs[std::size_t(c)] >= 0)
            continue;
        std::vector<int> group;
        for (int other = c; other < 3; ++other) {
            if (sameAs[std::size_t(other)] < 0 && !rendered[std::size_t(other)]
                && lens.magnification[std::size_t(other)] == lens.magnification[std::size_t(c)])
                group.push_back(other);
        }
        const std::vector<cv::Mat> images = renderChannels(*this, group, region);
        for (std::size_t k = 0; k < group.size(); ++k) {
            channels[std::size_t(group[k])] = images[k];
            rendered[std::size_t(group[k])] = true;
        }
    }
    for (int c = 0; c < 3; ++c) {
        if (sameAs[std::size_t(c)] >= 0)
            channels[std::size_t(c)] = channels[std::size_t(sameAs[std::size_t(c)])];
    }

    const float surround = float(print.surround.value_or(print.midGrey()));
    const Illumination light(*this);
    const double span = sensor.white - sensor.black;
    constexpr int rggb = 0;
    const quint32 filters = sensor.bayer ? bayerFilters(rggb) : 0u;
    cv::Mat levels(sensor.height, sensor.width, sensor.bayer ? CV_16UC1 : CV_16UC3);
    const int perPixel = sensor.bayer ? 1 : 3;
#pragma omp parallel for schedule(static)
    for (int y = 0; y < sensor.height; ++y) {
        // A generator per row: the noise does not depend on the thread count.
        cv::RNG rng(std::uint64_t(sensor.seed) * 0x9E3779B97F4A7C15ull + std::uint64_t(y) + 1);
        quint16 *row = levels.ptr<quint16>(y);
        const bool rowInRegion = y >= region.y && y < region.y + region.height;
        for (int x = 0; x < sensor.width; ++x) {
            const bool inRegion = rowInRegion && x >= region.x && x < region.x + region.width;
            const double lightHere = light.at(x + 0.5, y + 0.5);
            for (int k = 0; k < perPixel; ++k) {
                const int c = sensor.bayer ? bayerColor(filters, y, x) : k;
                const float reflectance =
                    inRegion ? channels[std::size_t(c)].at<float>(y - region.y, x - region.x) : surround;
                const double signal = span * reflectance * lightHere;
                double sd2 = sensor.noise * sensor.noise;
                if (sensor.shotNoise > 0)
                    sd2 += sensor.shotNoise * sensor.shotNoise * std::max(signal, 0.0) / span;
                const double value = sensor.black + signal + (sd2 > 0 ? std::sqrt(sd2) * rng.gaussian(1.0) : 0.0);
                row[x * perPixel + k] = quint16(std::lround(std::clamp(value, 0.0, levelLimit)));
            }
        }
    }
    cv::Mat rgb = levels;
    if (sensor.bayer) {
        rgb.create(sensor.height, sensor.width, CV_16UC3);
        sensor.demosaic(levels.ptr<quint16>(), rgb.ptr<quint16>(), sensor.width, sensor.height, rggb,
                        int(levels.step[0]), int(rgb.step[0]));
    }
    if (sensor.processingBlur > 0) {
        cv::Mat values;
        rgb.convertTo(values, CV_32FC3);
        cv::GaussianBlur(values, values, cv::Size(), sensor.processingBlur, 0, cv::BORDER_REFLECT);
        values.convertTo(rgb, CV_16UC3);
    }
    return rgb;
}

cv::Mat CameraChart::encode(const cv::Mat &photo) const
{
    requireValid(*this);
    if (photo.type() != CV_16UC3)
        throw std::invalid_argument("a photograph is a 16-bit three-channel image");
    if (output.encoding == ChartOutput::Encoding::Linear16)
        return photo;
    std::vector<uchar> table(65536);
    for (int v = 0; v < 65536; ++v) {
        const double relative = std::clamp((v - sensor.black) / (sensor.white - sensor.black), 0.0, 1.0);
        table[std::size_t(v)] = uchar(std::lround(255 * std::pow(relative, 1 / output.gamma)));
    }
    cv::Mat codes(photo.size(), CV_8UC3);
    codes.forEach<cv::Vec3b>([&](cv::Vec3b &code, const int *at) {
        const cv::Vec3w &level = photo.at<cv::Vec3w>(at[0], at[1]);
        for (int c = 0; c < 3; ++c)
            code[c] = table[level[c]];
    });
    if (output.encoding == ChartOutput::Encoding::Gamma8)
        return codes;
    cv::Mat bgr;
    cv::cvtColor(codes, bgr, cv::COLOR_RGB2BGR);
    std::vector<uchar> bytes;
    cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, output.jpegQuality});
    cv::Mat decoded = cv::imdecode(bytes, cv::IMREAD_COLOR);
    cv::cvtColor(decoded, decoded, cv::COLOR_BGR2RGB);
    return decoded;
}

bool CameraChart::write(const cv::Mat &photo, const std::string &path) const
{
    requireValid(*this);
    const std::string suffix = QFileInfo(QString::fromStdString(path)).suffix().toLower().toStdString();
    const bool jpeg = suffix == "jpg" || suffix == "jpeg";
    if (jpeg != (output.encoding == ChartOutput::Encoding::Jpeg)
        || (!jpeg && suffix != "tif" && suffix != "tiff" && suffix != "png"))
        return false;
    cv::Mat bgr;
    // The JPEG is compressed once, from the codes, not re-compressed from
    // its decoded form.
    ChartOutput codes = output;
    if (codes.encoding == ChartOutput::Encoding::Jpeg)
        codes.encoding = ChartOutput::Encoding::Gamma8;
    const CameraChart asCodes{print, lens, sensor, codes};
    cv::cvtColor(asCodes.encode(photo), bgr, cv::COLOR_RGB2BGR);
    try {
        return cv::imwrite(path, bgr, {cv::IMWRITE_JPEG_QUALITY, output.jpegQuality});
    } catch (const cv::Exception &) {
        return false;
    }
}

cv::Mat CameraChart::measured(const cv::Mat &photo) const
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("chart.") + output.suffix());
    if (!dir.isValid() || !write(photo, path.toStdString()))
        return {};
    const QuorImage working = QuorImage::load(path, nullptr).toWorkingRgb();
    return working.isNull() ? cv::Mat() : working.image();
}

cv::Point2d CameraChart::trueCenter(int channel) const
{
    const cv::Point2d imageCentre(sensor.width / 2.0, sensor.height / 2.0);
    const cv::Point2d centre(print.centerX, print.centerY);
    return imageCentre + (centre - imageCentre) * lens.magnification[std::size_t(channel)];
}

double CameraChart::ringSigma(int channel) const
{
    const ChartPsf &psf = lens.psf[std::size_t(channel)];
    const double along = psf.sigmaAlong * psf.sigmaAlong + psf.motion * psf.motion / 12;
    // A uniform disc of radius r has the variance r^2 / 4 along any direction.
    return std::sqrt((along + psf.sigmaAcross * psf.sigmaAcross) / 2 + psf.disc * psf.disc / 4 + apertureVariance);
}

double CameraChart::ringModulation(int channel, double linesPerPixel) const
{
    const ChartPsf &psf = lens.psf[std::size_t(channel)];
    // The transfer function is even in the direction and periodic over half a
    // turn; the trapezoid rule over it converges fast.
    constexpr int steps = 720;
    double sum = 0;
    for (int k = 0; k < steps; ++k) {
        const double psi = pi * k / steps;
        const double along = std::cos(psi);
        const double across = std::sin(psi);
        const double variance = psf.sigmaAlong * psf.sigmaAlong * along * along
            + psf.sigmaAcross * psf.sigmaAcross * across * across + apertureVariance;
        // The motion's box: sinc of its length times the frequency along it
        // (cycles per pixel are half the lines).
        const double x = pi * psf.motion * linesPerPixel / 2 * along;
        const double box = std::abs(x) < 1e-9 ? 1.0 : std::sin(x) / x;
        sum += SyntheticStar::analyticMtf(std::sqrt(variance), linesPerPixel) * box;
    }
    // The disc's transfer is the same in every direction.
    const double x = pi * psf.disc * linesPerPixel;
    const double disc = x < 1e-9 ? 1.0 : 2 * std::cyl_bessel_j(1.0, x) / x;
    return sum / steps * disc;
}

double CameraChart::ringMtf10(int channel) const
{
    // Walk up to the first fall below 10 %, then halve the step around it.
    double low = 0;
    double high = 0.01;
    while (ringModulation(channel, high) > 0.1 && high < 100) {
        low = high;
        high += 0.01;
    }
    for (int i = 0; i < 40; ++i) {
        const double mid = (low + high) / 2;
        (ringModulation(channel, mid) > 0.1 ? low : high) = mid;
    }
    return (low + high) / 2;
}

} // namespace KalvorTest
