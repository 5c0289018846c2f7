#pragma once

#include <QList>
#include <QPointF>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <utility>

class QPainter;

// The plot of the "Signal Plot" dock. In ring mode: the sampled intensity of
// one ring over its 3600 angles (tenths of a degree) per channel, the green
// mid level, optionally the base wave and its extrema, and for a single
// visible channel its levels, extremum values and phase-shift intervals. The
// vertical scale runs from 0 at the bottom to the full scale of the data's
// depth at the top (4095 for 12-bit data stored in 16-bit words, 65535 for
// 16-bit data; see SampleDepth), labelled at the left edge, so that the
// signal of a 12-bit camera fills the plot instead of its lowest 6 %.
// In slanted-edge mode: the edge profile, its line spread function, the
// Gaussian fit and three text lines (MTF10 in lines per pixel, edge angle,
// rise); an edge the engine could not measure reads "not measured", with the
// reason below.
//
// A passive painter: the main window assigns the public fields and the ring
// signals and calls update(). Per-ring lists are indexed by ring - 1; a list
// without an entry for the shown ring draws nothing for it. Channels are
// indexed R, G, B. A ring's samples are drawn as its plot's pixels show them
// (PlotDots).
//
// GUI thread only.
class ScanSignalWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BaseWaveSize = 3600;
    // Samples of the slanted-edge sampling line, the unit of the rise.
    static constexpr int SleLineSamples = 500;
    // Thresholds of the rise, relative to the first profile sample: the rise
    // is reported as the 10 to 90 % rise, so it is measured between them.
    static constexpr double RiseUpperThreshold = 0.9;
    static constexpr double RiseLowerThreshold = 0.1;

    using IntervalList = QList<std::pair<double, double>>;

    explicit ScanSignalWidget(QWidget *parent = nullptr);
    ~ScanSignalWidget() override;

    // A channel's signal, per ring 3600 samples. The scale takes in every
    // sample of every ring, so their largest is found once, at the first
    // paint that shows them, rather than at each paint or here: a large
    // star's rings hold millions, and the hand-over after a measurement
    // should not make the GUI thread read them all before it next answers.
    // The same lists again, as each ring step hands them over, cost nothing.
    void setRingSignal(int channel, const QList<QList<double>> &rings);
    const QList<QList<double>> &ringSignal(int channel) const { return m_ringSignal[channel]; }

    int ring = 1; // shown ring, 1-based
    double samplesPerRing = 3600.0;
    std::array<bool, 3> channelVisible{true, true, true};
    std::array<bool, 3> singleChannel{true, true, true}; // the channel is the only visible one
    int pointSize = 2;                                   // ring samples with several channels visible
    int singlePointSize = 4;                             // ring samples with one channel visible
    bool hasData = false;                                // while false only the frame is painted
    bool showBaseWave = false;
    bool showBasePeaks = false;
    bool showPhaseShift = false;
    bool antiAliased = false; // plot the anti-aliased edge profile
    bool sleMode = false;
    int sleRings = -1;
    double sleLineLength = 0; // pixels
    double sleMTF10 = -1.0;   // cycles per pixel along the sampling line; shown doubled, in lines per pixel
    // Why the profile is no edge response (the edge is wider than its sampling
    // line, say): MTF10 and rise then read "not measured" and this is shown.
    // Empty when it is one.
    QString sleNote;
    int lsfMax = 0;
    double gaussLsfMax = 0;
    int lsfAntiAliasedMax = 0;
    double ringStep = 1.0;
    std::array<double, 4> sleLine{-1.0, -1.0, -1.0, -1.0}; // x1, y1, x2, y2 in image pixels
    QPointF center;                                        // star centre for the edge angle
    QSize paintSize;

    std::array<double, BaseWaveSize> baseWave{}; // normalised to about -1 .. 1
    double baseMean = 0;                         // intensity = baseMax * 0.5 * v + baseMean
    double baseMax = 0;
    QList<double> baseMinima; // sample positions 0 .. 3599
    QList<double> baseMaxima;
    int lineWidth = 2;
    int thinLineWidth = 1;
    int lineAlpha = 215;
    std::array<QList<double>, 3> maxLevel; // per channel and ring
    std::array<QList<double>, 3> minLevel;
    // Two lists per channel, R, R, G, G, B, B; per ring pairs of sample positions.
    std::array<QList<IntervalList>, 6> phaseIntervals;
    std::array<QList<QList<double>>, 3> maxValues; // per channel and ring, one per base-wave maximum
    std::array<QList<QList<double>>, 3> minValues;
    QList<double> esfAntiAliased;
    QList<double> esf;
    QList<double> lsfAntiAliased;
    QList<double> lsf;
    QList<double> gaussLsf;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Horizontal position of a sample position and vertical position of an
    // intensity at the current paint size and full scale.
    double xOf(double sample) const;
    double yOf(double value) const;
    // The full scale of the visible channels' ring signals: 4095 for 12-bit data.
    double signalFullScale() const;
    void paintScale(QPainter &painter);

    void paintRings(QPainter &painter);
    void paintChannelLevels(QPainter &painter);
    void paintIntervals(QPainter &painter, const QList<IntervalList> &intervals, const QColor &color);
    void paintEdgeProfile(QPainter &painter);
    // MTF10, angle and rise lines, and the note below them.
    void paintEdgeTexts(QPainter &painter, const std::array<QString, 3> &lines);
    void paintSpread(QPainter &painter, const QList<double> &values, double maximum, double step, const QColor &color);

    double fullScale = 65535; // of the current ring paint
    std::array<QList<QList<double>>, 3> m_ringSignal;
    double largestSample(int channel) const;
    // Of m_ringSignal: -1 without samples, NaN while not yet read.
    mutable std::array<double, 3> m_largestSample{-1, -1, -1};
};
