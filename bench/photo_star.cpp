// Development tool: writes a Siemens star as a camera photographs a printed
// chart (tests/support/CameraChart.h) and prints what is true of it as
// key=value lines, for bench/measure_star to measure.
//
//   photo_star OUT [--size WxH] [--radius R] [--center X,Y] [--cycles N]
//              [--psf PSF[/PSF/PSF]] [--lateral PERCENT] [--bright-share S] [--sine]
//              [--contrast DARK,BRIGHT] [--white-card] [--disc SHARE[,GREY]] [--cross WIDTH]
//              [--label SHARE] [--gradient SHARE[,ANGLE]] [--vignetting SHARE]
//              [--noise SD[,SHOT]] [--seed N] [--bayer KERNEL] [--gamma G] [--jpeg QUALITY]
//
// A PSF is gauss:S, gauss:SX,SY,ANGLE (sigma along the direction ANGLE,
// degrees, and across it) or motion:LEN,ANGLE[,SMOOTH] (a straight motion
// smoothed by a Gaussian of SMOOTH, 0.5 by default); one PSF for all
// channels or three for R, G, B. --lateral scales R by +PERCENT % and B by
// -PERCENT % about the image centre. OUT's suffix chooses TIFF or PNG;
// --gamma writes 8-bit gamma codes, --jpeg a JPEG of that quality (gamma 2.2
// unless --gamma says otherwise).
//
// Prints written=OUT, the true centre of G as center_x, center_y (for
// measure_star --center) and of each channel as center_R_x ..., and per
// channel true_psf_sigma_C (the PSF sigma a ring sees, pixel aperture
// included) and true_mtf10_C (where the ring modulation falls to 10 %, lines
// per pixel; 0.683076 / sigma for a Gaussian). Exit status: 0 written, 1 not
// written, 2 bad arguments.
#include "support/CameraChart.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>

#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <vector>

namespace {

using KalvorTest::CameraChart;
using KalvorTest::ChartOutput;
using KalvorTest::ChartPrint;
using KalvorTest::ChartPsf;

// Indexed by the channel number that also indexes the chart's PSFs and magnifications, so the
// order must stay R, G, B.
const char *const channelKeys[3] = {"R", "G", "B"};

// Comma-separated numbers, as many as allowed; false for anything else.
bool parseNumbers(const QString &text, int least, int most, std::vector<double> &numbers)
{
    // Emptied first, because main passes the same vector for one option after another. After a
    // false return it may hold the numbers read before the bad one, and the bad one too, so
    // callers use it on success only.
    numbers.clear();
    // Empty parts are kept by the split, so "1,,2" counts as three parts and then fails at the
    // empty one, and an empty text fails as one empty part.
    const QStringList parts = text.split(',');
    if (parts.size() < least || parts.size() > most)
        return false;
    for (const QString &part : parts) {
        bool ok = false;
        numbers.push_back(part.toDouble(&ok));
        if (!ok || !std::isfinite(numbers.back()))
            return false;
    }
    return true;
}

// The prefix picks the kind of PSF and the count of numbers picks the form. The numbers' ranges
// are not checked here, and psf keeps its value when the text fits no form.
bool parsePsf(const QString &text, ChartPsf &psf)
{
    std::vector<double> n;
    // mid(6) skips "gauss:". "gauss:2,1,30" has three numbers, so it fails here and is taken by
    // the next test; "gauss:2,1" fits neither and is refused.
    if (text.startsWith("gauss:") && parseNumbers(text.mid(6), 1, 1, n)) {
        psf = ChartPsf::gaussian(n[0]);
        return true;
    }
    if (text.startsWith("gauss:") && parseNumbers(text.mid(6), 3, 3, n)) {
        psf = ChartPsf::astigmatic(n[0], n[1], n[2]);
        return true;
    }
    if (text.startsWith("motion:") && parseNumbers(text.mid(7), 2, 3, n)) {
        // With two numbers the smoothing is left to motionBlur's own default argument, so that
        // value is not repeated here.
        psf = n.size() == 3 ? ChartPsf::motionBlur(n[0], n[1], n[2]) : ChartPsf::motionBlur(n[0], n[1]);
        return true;
    }
    return false;
}

// Needs exactly one lower-case x: "800x600" gives 800 and 600, while "800X600" stays one part and
// leaves both flags false. Width and height may already be overwritten when it returns false.
bool parseSize(const QString &text, int &width, int &height)
{
    const QStringList parts = text.split('x');
    bool okW = false;
    bool okH = false;
    if (parts.size() == 2) {
        width = parts[0].toInt(&okW);
        height = parts[1].toInt(&okH);
    }
    return okW && okH && width > 0 && height > 0;
}

// Returns the exit status for bad arguments, so that main can report and leave in one statement.
int usage(const char *what)
{
    std::fprintf(stderr, "bad %s; see --help\n", what);
    return 2;
}

} // namespace

// The options are first turned into one CameraChart, with an early exit at the first bad one. Only
// then is the chart rendered and written, and its true values are printed last, so bad syntax
// costs no rendering and leaves no file.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription("Writes a Siemens star as a camera photographs a printed chart.");
    parser.addHelpOption();
    parser.addPositionalArgument("out", "Image file to write (.tif, .png or .jpg).");
    const QCommandLineOption sizeOption("size", "Image size.", "WxH", "800x800");
    const QCommandLineOption radiusOption("radius", "Star radius in pixels.", "r", "300");
    const QCommandLineOption centerOption("center", "Star centre (default: image centre + 0.3, 0.7).", "x,y");
    const QCommandLineOption cyclesOption("cycles", "Cycles of the star.", "n", "36");
    const QCommandLineOption psfOption("psf", "gauss:S, gauss:SX,SY,ANGLE or motion:LEN,ANGLE[,SMOOTH]; one or R/G/B.",
                                       "psf", "gauss:1.5");
    const QCommandLineOption lateralOption("lateral", "R scaled by +p %, B by -p % about the image centre.", "p", "0");
    const QCommandLineOption brightShareOption("bright-share", "Bright share of each cycle (dot gain: 0.44).", "s",
                                               "0.5");
    const QCommandLineOption sineOption("sine", "Sinusoidal profile instead of sharp sectors.");
    const QCommandLineOption contrastOption("contrast", "Dark and bright reflectance.", "dark,bright", "0.04,0.85");
    const QCommandLineOption whiteCardOption("white-card", "Bright surround beyond the rim instead of mid grey.");
    const QCommandLineOption discOption("disc", "Grey disc at the centre: radius share [, reflectance].",
                                        "share[,grey]");
    const QCommandLineOption crossOption("cross", "Dark cross through the centre of this width.", "px");
    const QCommandLineOption labelOption("label", "Grey label over this share of the circumference.", "share");
    const QCommandLineOption gradientOption("gradient", "Light +-share across the star [, direction in degrees].",
                                            "share[,angle]");
    const QCommandLineOption vignettingOption("vignetting", "Light lost in the image corners.", "share");
    const QCommandLineOption noiseOption("noise", "Noise sd in 16-bit units [, shot noise sd at white].", "sd[,shot]");
    const QCommandLineOption seedOption("seed", "Seed of the noise.", "n", "1");
    const QCommandLineOption bayerOption("bayer", "RGGB mosaic demosaiced by bilinear, mhc, dcb, ahd or vng.",
                                         "kernel");
    const QCommandLineOption gammaOption("gamma", "Write 8-bit codes of this gamma.", "g");
    const QCommandLineOption jpegOption("jpeg", "Write a JPEG of this quality.", "quality");
    parser.addOptions({sizeOption,    radiusOption,      centerOption, cyclesOption,   psfOption,
                       lateralOption, brightShareOption, sineOption,   contrastOption, whiteCardOption,
                       discOption,    crossOption,       labelOption,  gradientOption, vignettingOption,
                       noiseOption,   seedOption,        bayerOption,  gammaOption,    jpegOption});
    parser.process(app);
    if (parser.positionalArguments().size() != 1)
        return usage("arguments: one output file");
    const QString out = parser.positionalArguments().first();

    CameraChart chart;
    // A reference, not a copy: what is set through print below is what chart.photograph() renders.
    ChartPrint &print = chart.print;
    std::vector<double> n;
    if (!parseSize(parser.value(sizeOption), chart.sensor.width, chart.sensor.height))
        return usage("--size");
    // The division is between integers, so 801x601 gives 400.3 and 300.7. This has to follow
    // parseSize, which sets the width and height, and precede --center, which replaces both
    // values.
    print.centerX = chart.sensor.width / 2 + 0.3;
    print.centerY = chart.sensor.height / 2 + 0.7;
    if (parser.isSet(centerOption)) {
        if (!parseNumbers(parser.value(centerOption), 2, 2, n))
            return usage("--center");
        print.centerX = n[0];
        print.centerY = n[1];
    }
    bool ok = false;
    print.radius = parser.value(radiusOption).toDouble(&ok);
    if (!ok)
        return usage("--radius");
    print.cycles = parser.value(cyclesOption).toInt(&ok);
    if (!ok)
        return usage("--cycles");
    print.brightShare = parser.value(brightShareOption).toDouble(&ok);
    // Both ends are excluded: at 0 or 1 a cycle would be all dark or all bright and there would be
    // no star to measure.
    if (!ok || print.brightShare <= 0 || print.brightShare >= 1)
        return usage("--bright-share");
    if (parser.isSet(sineOption))
        print.profile = ChartPrint::Profile::Sine;
    // Read without asking isSet, since the option's default text "0.04,0.85" goes through the same
    // parser.
    if (!parseNumbers(parser.value(contrastOption), 2, 2, n))
        return usage("--contrast");
    print.dark = n[0];
    print.bright = n[1];
    // Must come after the contrast has been read, because it copies the bright reflectance;
    // earlier it would copy the value ChartPrint starts with.
    if (parser.isSet(whiteCardOption))
        print.surround = print.bright;
    if (parser.isSet(discOption)) {
        if (!parseNumbers(parser.value(discOption), 1, 2, n))
            return usage("--disc");
        print.discShare = n[0];
        // With the share alone, the grey stays as ChartPrint initialises it.
        if (n.size() == 2)
            print.discGrey = n[1];
    }
    if (parser.isSet(crossOption)) {
        print.crossWidth = parser.value(crossOption).toDouble(&ok);
        if (!ok)
            return usage("--cross");
    }
    if (parser.isSet(labelOption)) {
        print.labelShare = parser.value(labelOption).toDouble(&ok);
        if (!ok)
            return usage("--label");
    }

    // A slash separates the channels because commas already separate the numbers within a PSF. Two
    // PSFs are refused, as it would be unclear which channel lacks one.
    const QStringList psfs = parser.value(psfOption).split('/');
    if (psfs.size() != 1 && psfs.size() != 3)
        return usage("--psf");
    for (int c = 0; c < 3; ++c) {
        // A single PSF is parsed once for each channel from entry 0; with three, entry c belongs
        // to channel c.
        if (!parsePsf(psfs[psfs.size() == 1 ? 0 : c], chart.lens.psf[std::size_t(c)]))
            return usage("--psf");
    }
    const double lateral = parser.value(lateralOption).toDouble(&ok) / 100;
    if (!ok)
        return usage("--lateral");
    // G is the reference and keeps its scale. For --lateral 0.1 the fraction is 0.001 and the
    // scales are 1.001, 1 and 0.999.
    chart.lens.magnification = {1 + lateral, 1, 1 - lateral};

    if (parser.isSet(gradientOption)) {
        if (!parseNumbers(parser.value(gradientOption), 1, 2, n))
            return usage("--gradient");
        chart.sensor.gradient = n[0];
        // Unlike the disc's grey, a missing angle is set to 0 here and not left to the chart's
        // default.
        chart.sensor.gradientAngle = n.size() == 2 ? n[1] : 0;
    }
    if (parser.isSet(vignettingOption)) {
        chart.sensor.vignetting = parser.value(vignettingOption).toDouble(&ok);
        if (!ok)
            return usage("--vignetting");
    }
    if (parser.isSet(noiseOption)) {
        if (!parseNumbers(parser.value(noiseOption), 1, 2, n))
            return usage("--noise");
        chart.sensor.noise = n[0];
        chart.sensor.shotNoise = n.size() == 2 ? n[1] : 0;
    }
    chart.sensor.seed = parser.value(seedOption).toUInt(&ok);
    if (!ok)
        return usage("--seed");
    if (parser.isSet(bayerOption)) {
        // The names are matched exactly, lower case included. An unknown one is refused, so a
        // typing error cannot pass for another kernel.
        const std::map<QString, DebayerKernel> kernels{{"bilinear", debayerBilinear},
                                                       {"mhc", debayerMHC},
                                                       {"dcb", debayerDCB},
                                                       {"ahd", debayerAHD},
                                                       {"vng", debayerVNG}};
        const auto kernel = kernels.find(parser.value(bayerOption));
        if (kernel == kernels.end())
            return usage("--bayer");
        chart.sensor.bayer = true;
        chart.sensor.demosaic = kernel->second;
    }
    if (parser.isSet(gammaOption)) {
        chart.output.encoding = ChartOutput::Encoding::Gamma8;
        chart.output.gamma = parser.value(gammaOption).toDouble(&ok);
        if (!ok)
            return usage("--gamma");
    }
    // Comes after --gamma on purpose: with both options the encoding ends as Jpeg while the gamma
    // given above is kept.
    if (parser.isSet(jpegOption)) {
        chart.output.encoding = ChartOutput::Encoding::Jpeg;
        chart.output.jpegQuality = parser.value(jpegOption).toInt(&ok);
        if (!ok)
            return usage("--jpeg");
    }

    const QString suffix = QFileInfo(out).suffix().toLower();
    const bool jpeg = chart.output.encoding == ChartOutput::Encoding::Jpeg;
    // True when the suffix does not suit the encoding: "star.TIF" passes without --jpeg, as the
    // case was lowered, and is refused with it. Tested before the rendering, so a wrong name fails
    // at once.
    if (jpeg ? suffix != "jpg" && suffix != "jpeg" : suffix != "tif" && suffix != "tiff" && suffix != "png")
        return usage("output suffix: .tif, .tiff or .png, with --jpeg .jpg or .jpeg");
    try {
        QElapsedTimer timer;
        timer.start();
        // The timer spans the rendering alone; writing the file is not in time_render_ms.
        const cv::Mat photo = chart.photograph();
        const double renderMs = timer.nsecsElapsed() / 1e6;
        // Nothing has gone to standard output yet, so a script that finds a written= line knows
        // the file was written.
        if (!chart.write(photo, out.toStdString())) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(out));
            return 1;
        }
        std::printf("written=%s\n", qPrintable(out));
        std::printf("width=%d\nheight=%d\nstar_radius=%.6g\n", chart.sensor.width, chart.sensor.height, print.radius);
        // Channel 1 is G, the one --lateral leaves unscaled, hence the one that stands for the
        // star's centre.
        const cv::Point2d green = chart.trueCenter(1);
        std::printf("center_x=%.6f\ncenter_y=%.6f\n", green.x, green.y);
        for (int c = 0; c < 3; ++c) {
            const cv::Point2d p = chart.trueCenter(c);
            std::printf("center_%s_x=%.6f\ncenter_%s_y=%.6f\n", channelKeys[c], p.x, channelKeys[c], p.y);
        }
        // Asked of the chart by channel, without handing it the photo, so these serve as the
        // reference for what is measured in the image.
        for (int c = 0; c < 3; ++c)
            std::printf("true_psf_sigma_%s=%.6g\n", channelKeys[c], chart.ringSigma(c));
        for (int c = 0; c < 3; ++c)
            std::printf("true_mtf10_%s=%.6g\n", channelKeys[c], chart.ringMtf10(c));
        std::printf("time_render_ms=%.6g\n", renderMs);
    } catch (const std::invalid_argument &e) {
        // The parsing above checks mostly syntax; settings the chart itself rejects by throwing
        // arrive here and count as bad arguments too.
        std::fprintf(stderr, "bad chart: %s\n", e.what());
        return 2;
    }
    return 0;
}
