#pragma once

#include <QFont>
#include <QList>
#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <optional>
#include <vector>

class QPainter;

// The plot of the "MTF Plot / FFT Plot" dock: one of three plots at a time,
// the MTF of the measured rings over spatial frequency (lines per pixel) with
// its polynomial and Gaussian approximations, the FFT spectrum of the outer
// ring, or the slanted-edge MTF.
//
// A passive painter: the main window assigns the public fields and calls
// update(); nothing here reads the engine. Every repaint redraws the last
// handed-over data at the current size, the MTF plot's points as its pixels
// show them (PlotDots, PlotSegments). Channels are indexed R, G, B.
//
// Plot coordinates of the grid, MTF and slanted-edge plots: the plot rectangle
// spans 5 % .. 98 % of the width and 3.5 % .. 95 % of the height; its left and
// bottom edges stand for 0.01 and grid line m for m / 100. Texts are never
// smaller than the widget's font, their capitals standing at least as tall as
// its capitals whatever family "Calibri" brings: where the margins are too
// small for the axis labels or the MTF title and note at that size, the
// rectangle gives way (and the title and note wrap), and labels that would
// touch are thinned to every second, fifth or tenth.
//
// GUI thread only.
class GraphWidget : public QWidget
{
    Q_OBJECT

public:
    static constexpr int SpectrumSize = 65536;
    static constexpr int SleSize = 32768;
    static constexpr int SpectrumBinsDrawn = 1800;

    struct PlotRect
    {
        double left = 0;
        double top = 0;
        double right = 0;
        double bottom = 0;
    };

    explicit GraphWidget(QWidget *parent = nullptr);
    ~GraphWidget() override;

    // Export renderers: the FFT plot, or the grid with the MTF plot, into a
    // pixmap of paintSize, whatever hasData and the modes say. A null pixmap
    // before the first paint.
    QPixmap fftPixmap();
    QPixmap mtfPixmap();

    double xMax = 1.2; // right end of the frequency axis
    double yMax = 1.2; // top of the value axis
    PlotRect plotRect; // recomputed by every painter from paintSize
    double ringCount = 0;
    double plottedRing = 0; // ring whose frequency the MTF plot marks
    bool hasData = false;   // while false only the frame is painted
    std::array<bool, 3> channelVisible{true, true, true};
    std::array<bool, 3> singleChannel{true, true, true}; // the channel is the only visible one
    bool mtfMode = false;
    bool fftMode = false;
    bool sleMode = false;
    QSize paintSize; // widget size at the last paint; size of the export pixmaps

    // Per channel, the outer rings only: frequency, MTF and polynomial MTF.
    std::array<QList<double>, 3> ringFrequency;
    std::array<QList<double>, 3> mtf;
    std::array<QList<double>, 3> polyMTF;
    QList<double> gaussCurve; // scratch samples of the Gaussian, rebuilt by each MTF paint
    // Per channel, every ring innermost first; aligned with ringFrequency at the end.
    std::array<QList<double>, 3> normalisedModulation;
    // The Gaussian MTF approximation A * exp(-f^2 / (2 s^2)) per channel.
    std::array<double, 3> gaussAmplitude{};
    std::array<double, 3> gaussSigma{};
    // The title's MTF10 per channel as ResultText gives it: a value, or why
    // there is none.
    std::array<QString, 3> mtf10Texts;
    // What speaks against the MTF values as they stand (channels without a
    // plateau, say): drawn under the title in a warning colour, so that it is
    // read with the numbers. Empty when nothing does.
    QString mtfNote;

    std::vector<double> sleMagnitude = std::vector<double>(SleSize, 0.0);
    std::vector<double> sleFrequency = std::vector<double>(SleSize, 0.0); // numerators over sleLineLength
    double sleLineLength = 0;
    // Why the slanted-edge spectrum is no MTF of the edge (the edge is wider
    // than its sampling line, say): the plot then says so instead of drawing
    // it. Empty when it is.
    QString sleNote;
    std::vector<double> spectrum = std::vector<double>(SpectrumSize, 0.0); // the first 1800 bins are drawn
    double spectrumPeak = 0; // magnitude at the star-cycle bin; scales the FFT plot
    int spectrumPeakBin = 0;
    std::optional<double> cycles; // star cycles per revolution; none without a star

    // Fonts, label spacing and title boxes of the last paint, as drawn: the
    // margins of plotRect and the thinning of the labels follow from them.
    struct Layout
    {
        QFont xFont;          // frequency labels
        QFont yFont;          // value labels
        QFont titleFont;      // the MTF title and its note, or the FFT plot's frequency text
        QRect titleRect;      // the MTF title's box, word-wrapped; empty without a title
        QRect noteRect;       // the MTF note's box under it; empty without a note
        int xLabelTenths = 1; // a frequency label every this many tenths
        int yLabelTenths = 1;
    };
    const Layout &layout() const { return plotLayout; }
    // The MTF title as drawn. A text in place of a value is kept on one line
    // (no-break spaces), and the fields may then break after their bars
    // (zero-width spaces).
    QString mtfTitle() const;
    // The FFT plot's text: the star's signal frequency, or that there is none.
    QString fftTitle() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Pen widths of the per-channel MTF elements, R, G, B: the widget draws
    // all channels alike, the export thins green and blue.
    struct MtfPenWidths
    {
        std::array<int, 3> mtfPoint{6, 6, 6};
        std::array<int, 3> mtfSegment{2, 2, 2};
        std::array<int, 3> polyPoint{6, 6, 6};
        std::array<int, 3> modulationPoint{6, 6, 6};
    };

    // plotRect and layout for paintSize; withTitle makes room for the MTF title.
    void updatePlotRect(bool withTitle = false);
    double xStep() const;
    double yStep() const;
    bool hasUsableScales() const;
    QPointF toPlot(double frequency, double value) const;

    void paintGrid(QPainter &painter);
    void paintMtf(QPainter &painter, const MtfPenWidths &widths);
    void paintMtfChannel(QPainter &painter, int channel, const MtfPenWidths &widths);
    void paintMtfTitle(QPainter &painter);
    void paintFft(QPainter &painter);
    void paintSle(QPainter &painter);

    Layout plotLayout;
};
