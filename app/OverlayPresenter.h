#pragma once

#include "app/MeasurementSession.h"
#include "app/QualityGrid.h"

#include <QColor>
#include <QList>
#include <QObject>
#include <QPen>
#include <QPixmap>
#include <QPointF>

#include <array>

class MTFView;
class QGraphicsItem;
class QGraphicsPixmapItem;
class QLineF;
class QRectF;

// The pens and colours of everything drawn over the image, in one place.
namespace OverlayPalette {

const QColor ring(0, 230, 230, 175);
const QColor highlightedRing(230, 230, 0, 225);
const QColor centre(0, 255, 255);      // sampling centre, scan centre, FFT cross
const QColor scanMinimum(255, 125, 0); // the scan's best candidate
const QColor marker(255, 0, 255);      // external markers, clicked points, candidates
const QColor refined(255, 255, 0);     // refinement lines, the star finding's centre
const QColor sampleLine(255, 0, 255, 225);
const QColor edgeCircle(230, 230, 0, 175);

// Solid, square cap and bevel join unless given, cosmetic: its width is in
// screen pixels whatever the zoom; width 0 is the one-pixel line.
QPen pen(const QColor &color, int width, Qt::PenStyle style = Qt::SolidLine, Qt::PenCapStyle cap = Qt::SquareCap);

} // namespace OverlayPalette

// Everything drawn over the image: the scene items of rings, crosses and
// lines (overlayItems, deleted together before each redraw), the transparent
// drawing layer (overlayPixmap) composed over the picture (imagePixmap) into
// the view's image item, the view's three plot fields, and the quality grid
// with its overlays. Draws the session's results: the circular edge when the
// session announces it, the rest when asked; changes nothing of the
// measurement. GUI thread only.
class OverlayPresenter : public QObject
{
    Q_OBJECT

public:
    OverlayPresenter(const MeasurementSession &session, MTFView *view, QGraphicsPixmapItem *imageItem,
                     QObject *parent = nullptr);
    ~OverlayPresenter() override;

    // --- The picture and its layers --------------------------------------------
    // A new image: its picture, a clean drawing layer of its size and clean
    // plot fields; every overlay item goes.
    void showNewImage(const QPixmap &picture);
    // The picture again (after a histogram change); the drawings stay.
    void setPicture(const QPixmap &picture);
    const QPixmap &picture() const { return imagePixmap; }
    // Layer and plot fields anew after the window's size changed.
    void resetLayers();
    // The three plot fields shown transparent on the view. Nothing draws on
    // them, so fields already shown stay as they are: filling and setting
    // them again would only repaint the view beneath them at once.
    void clearPlotFields();

    // --- Scene items --------------------------------------------------------------
    void clearItems();
    QGraphicsItem *addLine(const QLineF &line, const QPen &pen);
    QGraphicsItem *addEllipse(const QRectF &rect, const QPen &pen);
    void drawCross(const QPointF &point, double halfLength, const QColor &color);
    // The sampled rings with the given one highlighted, the centre and the
    // best candidate of the last scan; replaces every item. Rings that would
    // merge on the screen at the view's scale are hidden, all but every few
    // counted from the outermost and the highlighted one (ringStride); zooming
    // in shows them.
    void drawRings(int highlightedRing);
    // The FFT plot's rings (the shown one highlighted, others thinned alike)
    // and its centre cross; replaces every item.
    void drawSpectrumRings(int ring);
    // Every how many rings one is drawn at the view's scale (1: all).
    int ringStride() const;
    // The sampling line of the slanted edge and the line from the centre to its middle.
    void drawEdgeLine(const QPointF &start, const QPointF &end, const QPointF &center);
    // The centre scan's candidates around center, and the centre.
    void drawScanCandidates(const QPointF &center, int gridSize, int subpx);
    // The set external markers, their diagonals' crossing (the session's
    // markerCentre) and, when showMarkerLines, the diagonals.
    void drawExternalMarkers(const QPointF &markerCentre);
    // The centre refinement's steep segment pairs in the view's region of
    // interest around the sampling centre, and the centre found.
    void drawRefinementLines();
    // The inner circle of a started circular edge.
    void drawCircle(const QPointF &center, double diameter);

    void toggleMarkerLines() { showMarkerLines = !showMarkerLines; }

    // --- The drawing layer and the quality overlays -----------------------------
    // Items and layer cleared, the picture shown as it is.
    void clearOverlay();
    void drawPsfMesh();
    void drawMeasurements();
    void drawQualityMesh();
    void drawInterpolatedQuality();
    void fillQualityGrid();
    QList<int> rampColor(double value, double minimum, double maximum) const;
    QList<QList<int>> rampColors(const QList<QList<double>> &points) const;

    const QList<QGraphicsItem *> &items() const { return overlayItems; }

    // Named as the window's record names them.
    QualityGrid qualityGrid; // empty: no command adds cells
    int gridColumns = 6;
    int gridRows = 4;
    double colorScaleMin = 0.0;
    double colorScaleMax = 99.0;
    bool showMarkerLines = false;

private:
    // A ring's scene item (an ellipse, or one segment of a rectified ring).
    struct RingItem
    {
        QGraphicsItem *item = nullptr;
        int ring = 0;
        bool highlighted = false;
    };

    // The circular slanted edge: the inner circle, the outer one of the
    // view's region, the sampling lines and, when a Gaussian fitted the line
    // spread, the edge circle. Replaces every item.
    void onEdgeMeasured(const MeasurementSession::Edge &edge);
    void addItem(QGraphicsItem *item);
    void addRingItem(QGraphicsItem *item, int ring, bool highlighted);
    void beginRings(int ringCount, double spacing);
    // Shows the rings that stay apart on the screen at the view's scale.
    void updateRingVisibility();
    void clearLayer();
    void compose();
    void showPlotFields();

    const MeasurementSession &m_session;
    MTFView *m_view;
    QGraphicsPixmapItem *m_imageItem;
    QPixmap imagePixmap;
    QPixmap overlayPixmap; // null until painted on
    // The drawing layer, made transparent in the picture's size when needed.
    QPixmap &layer();
    // The layer has been painted on since it was last made transparent; while
    // false, composing shows imagePixmap itself.
    bool overlayPainted = false;
    std::array<QPixmap, 3> plotFieldPixmaps; // transparent, made with the layers
    bool m_plotFieldsShown = false;          // the view shows plotFieldPixmaps
    QPixmap tallPlotPixmap;
    QList<QGraphicsItem *> overlayItems;
    // The rings among overlayItems, their count and spacing in image pixels.
    QList<RingItem> m_ringItems;
    int m_ringCount = 0;
    double m_ringSpacing = 0;
    int m_shownStride = 0; // the stride the items show; 0 before the first
};
