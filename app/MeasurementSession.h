#pragma once

#include "app/BatchProtocol.h"
#include "app/PlotNavigation.h"
#include "app/SessionHold.h"
#include "app/WorkingImageReader.h"
#include "engine/MeasurementSettings.h"
#include "engine/SiemensStarAnalyzer.h"
#include "modules/geoImage/QuorImage.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>

#include <array>
#include <exception>
#include <memory>
#include <optional>

// The measurement of the image the user works on: the engine of that image,
// its working image, and what the workflow knows about them (an image is
// open, a measurement exists, the last region of interest was unusable, the
// grids of the last centre scan).
//
// The window, the batch run and the tests drive it through the operations
// below, which return what happened. It shows nothing: the caller decides
// between a message box and a log line. It logs the texts that belong to
// automatic work (star finding's line counts, an unusable region during it).
// Every measurement goes through the engine's measureAt, from one
// MeasurementSettings value, so that the window, the batch and the
// development tools give the same numbers for the same file and centre.
//
// The session owns its state and announces it; each job is a class of its
// own, in the file of its name: reading the file into the working image
// (WorkingImageReader), the hold and the runners that lend the engine to a
// pool thread (SessionHold), the measurement at a point (PointMeasurer), the
// centre scan (CentreScanner), automatic star finding's passes
// (StarFindingPasses), the slanted edges (SlantedEdges), the markers and
// reference patches (MarkersAndPatches) and the batch's line of an image
// (BatchEntry::measured).
//
// GUI thread only. Centre scans and automatic star finding lend the engine to
// the work runner (a pool thread behind the window's progress dialog, so that
// the window keeps painting and Cancel answers at once), a measurement at a
// point to the measure runner (a pool thread without a dialog; the window's
// input gate answers the user's input meanwhile); either holds the session
// meanwhile. While the session is held every operation below refuses
// (logged, and told in a sentence where the operation returns one), so that
// nothing reaches the engine from the GUI thread while the pool thread has
// it, whatever keeps the user's input away meanwhile. The work's signals follow once it has ended,
// each once, with the session free again, so that every listener may act on
// the result; heldChanged(false) comes after them.
class CentreScanner;
class MarkersAndPatches;
class PointMeasurer;
class SlantedEdges;
class StarFindingPasses;

class MeasurementSession : public QObject
{
    Q_OBJECT

public:
    // Results of findStar and scanCentre, as automatic star finding and the
    // batch run pass them on.
    enum FindCode {
        NoImage = -1,     // no image (the scan: no measurement)
        NotMeasured = 0,  // no star, no usable region, or a failed scan
        Scanned = 1,      // the centre scan(s) ran to their end
        ScanCanceled = 2, // the user cancelled a centre scan
    };

    struct Opening
    {
        bool opened = false;
        QString error;  // why the file was refused
        QString notice; // the ignored-channel notice of a two- or four-channel image
        QImage picture; // the working image for display (HistogramSettings::forFullScale), Format_RGB32
    };

    // Who asked for a measurement. The window reports what the user asked
    // for (a refused region or reference, the protocol block) once the
    // measurement is announced.
    enum class Request {
        Program, // a re-measurement, automatic work
        User
    };

    struct Measurement
    {
        MeasureStatus status = MeasureStatus::NoImage;
        bool askedByUser = false;   // measured at Request::User
        QPointF point;              // where the rings are sampled
        QPointF refinedCenter;      // the centre refinement's result (the click with a fixed radius)
        bool centerRefined = false; // refinedCenter comes from crossing spoke edges
        // How point sits on refinedCenter: at it, within the tolerance of it,
        // or off it (then the numbers are not those of refinedCenter).
        SiemensStarAnalyzer::CentreFit centreFit = SiemensStarAnalyzer::CentreFit::NotRefined;
        std::array<bool, 3> refusedReference{false, false, false};
        QString refusal;        // why nothing was measured: the session was held; empty otherwise
        RimFindings rim;        // rings past the star's rim, a star not round
        int advisedRings = 0;   // the ring count to take where the rings cannot measure the star; 0: none
        MeasurementNotes notes; // what qualifies the numbers

        // Numbers exist (possibly with a warning).
        bool hasResults() const;
        // The rings were sampled around the point (possibly showing no star).
        bool wasSampled() const
        {
            return hasResults() || isStarRefused(status) || status == MeasureStatus::NoChannelMeasured;
        }
        bool isRoiInvalid() const { return status == MeasureStatus::InvalidRoi; }
        bool refusedWhileHeld() const { return !refusal.isEmpty(); }
    };

    struct Finding
    {
        int code = NoImage;
        // Why nothing was measured, with what to do, for the user; empty
        // when the passes measured.
        QString failure;
        // What the user should know of the measurement that stands: the
        // scans were cancelled. Empty otherwise.
        QString notice;
        int roiSize = 0;                             // the region the passes measured with; 0 when none measured
        std::optional<MeasurementSettings> settings; // what the passes measured with, once chosen
        // The refined centre, once both passes ran (to be marked over the image).
        std::optional<QPointF> foundCenter;
        std::optional<Measurement> measurement; // the last measurement, when one ran
    };

    struct Scan
    {
        int code = NoImage;
        QString failure;                        // why the scan failed, one sentence
        QString notice;                         // the scan was cancelled: where the measurement stands
        std::optional<Measurement> measurement; // the measurement after the scan
    };

    // How the session's work runs: SessionHold and WorkingImageReader say.
    using WorkRunner = SessionHold::WorkRunner;
    using ReadRunner = WorkingImageReader::Runner;
    using MeasureRunner = SessionHold::MeasureRunner;

    // The grids of the last centre scan on this image that ran to its end,
    // as the centre surfaces show them: one inner list per x step.
    struct ScanGrids
    {
        QList<QList<double>> mtf10;
        QList<QList<double>> phase;
        int side = 0; // candidates per row and column
    };

    enum class EdgeClick {
        Ignored,  // both circles are set already
        InnerSet, // the first click set the centre and the inner circle
        OuterSet  // the second click set the outer circle; the edge was measured
    };

    // A slanted edge evaluated, as edgeMeasured announces it.
    struct Edge
    {
        enum Shape {
            AlongLines, // lines across the selected edge at the plotted ring
            Circular    // between the two circles of the circular edge
        };
        Shape shape = AlongLines;
        int ring = 0; // the plotted ring (along lines)
        // False when no edge could be selected (a base wave without extrema):
        // nothing was evaluated, and the edge results are empty.
        bool evaluated = false;
        bool antiAliased = false; // the MTF is that of the anti-aliased profile
    };

    struct ReferencePatch
    {
        bool white = true;             // the white patch, else the black one
        std::array<double, 3> means{}; // R, G, B
    };

    explicit MeasurementSession(QObject *parent = nullptr);
    ~MeasurementSession() override;

    // --- Opening ---------------------------------------------------------------
    // Loads the file as a 16-bit RGB working image (raw files demosaiced);
    // on success a new engine measures it with settings, and every per-image
    // state starts anew; a refused file leaves everything as it was. The file
    // is read through the read runner; an open while another reads is refused.
    Opening open(const QString &path, const MeasurementSettings &settings);
    // A file is being read: the window paints meanwhile, with the image
    // before or none.
    bool isOpening() const { return m_reader.isReading(); }
    bool isImageLoaded() const { return m_imageLoaded; }
    QString imagePath() const { return m_imagePath; }
    // The window's copy of the engine's image: display, histogram, read-out.
    const QuorImage &workingImage() const { return m_workingImage; }
    // The value the file's full white takes in the working image, from the
    // bit depth the file declares (not from the values it happens to hold):
    // 65535 for 16-bit samples, 255 x 256 for 8-bit ones as the loader scales
    // them (255 x 255 where the window's own conversion takes them), 4095 x 16
    // for 12-bit raw samples in the high bits, 4095 for a TIFF that declares
    // 12 bits (kept as they are). Where clipping begins.
    double sampleFullScale() const { return m_sampleFullScale; }

    // The settings' engine fields (MeasurementSettings::applyTo), the one road
    // by which a setting reaches the engine: what is not a measurement (plots,
    // edges, the scan grid) works with them until the next measurement or
    // scan applies its own.
    void applySettings(const MeasurementSettings &settings);

    // The batch dialog's "set fixed radius": the click is the centre, and
    // automatic star finding sizes its region from the radius.
    void setFixedRadius(bool fixed, double radius);
    bool hasFixedRadius() const;

    // --- Measurement at a point ------------------------------------------------
    // Measures at point with a region of interest roiSize pixels across,
    // through the measure runner, the session held meanwhile; returns once the
    // measurement has ended and measured() has been emitted.
    Measurement measureAt(const QPointF &point, const MeasurementSettings &settings, int roiSize,
                          Request request = Request::Program);
    // An empty runner puts the default back; refused while held.
    void setMeasureRunner(MeasureRunner runner);
    // The runner in use, for a caller that wraps it.
    const MeasureRunner &measureRunner() const { return m_hold.measureRunner(); }
    bool hasMeasurement() const { return m_measurementPresent; }
    bool isRoiInvalid() const { return m_roiInvalid; }

    // The first unset external marker (picked clockwise) := point; false when
    // all four are set or nothing is measured.
    bool addExternalMarker(const QPointF &point);
    // The mean of the 11 x 11 pixels around point: the white reference first,
    // then the black one; none when both are set, nothing is measured or the
    // patch lies outside the image.
    std::optional<ReferencePatch> takeReferencePatch(const QPointF &point);

    // --- Automatic star finding and centre scan ----------------------------------
    // Finds the star in the whole image and measures it in two passes, each
    // followed by a centre scan that moves to the best candidate; settings
    // give everything but the ring count and scan grid, which the passes choose.
    Finding findStar(const MeasurementSettings &settings);
    // The centre scan with the settings' grid around the engine's centre, then
    // the measurement there (moved to the best candidate when automatic),
    // made at request.
    Scan scanCentre(const MeasurementSettings &settings, int roiSize, bool automatic,
                    Request request = Request::Program);
    void setWorkRunner(WorkRunner runner);
    void setReadRunner(ReadRunner runner);
    const ScanGrids &lastScan() const { return m_lastScan; }

    // True while a centre scan, automatic star finding or a measurement at a
    // point holds the engine: the operations refuse, and what would measure
    // or redraw meanwhile waits for heldChanged(false).
    bool isHeld() const { return m_hold.isHeld(); }

    // --- Slanted edges -----------------------------------------------------------
    // Alt click: the inner, then the outer circle of the circular edge.
    EdgeClick circularEdgeClick(const QPointF &point, const MeasurementSettings &settings, int roiSize,
                                bool antiAliased);
    bool isCircularEdgeStarted() const;
    bool isCircularEdgeShown() const;
    int circleInnerRadius() const;
    // The circular edge again (its boxes changed), when it is shown.
    void measureCircularEdge(const MeasurementSettings &settings, int roiSize, bool antiAliased);
    // The edge along lines, after the plotted ring or the selected edge moved
    // as direction says (PlotNavigation::stepEdgePlot); nothing without a
    // measurement.
    void measureEdgeAlongLines(PlotNavigation::Direction direction, bool antiAliased);

    // --- Plot navigation -------------------------------------------------------------
    // The MTF and FFT plots' ring moved as direction says
    // (PlotNavigation::stepRingPlot): the ring to show; 0 without a measurement.
    int movePlottedRing(PlotNavigation::Direction direction);
    // Crossing of the external markers' diagonals, (-1, -1) when they do not
    // cross or are not all set.
    QPointF markerCentre();

    // --- Batch ---------------------------------------------------------------------
    // The protocol line of the image measured last, by the find code: the
    // numbers only when both centre scans ran to their end (a cancelled
    // image counts as not measured, as the log says).
    BatchEntry batchEntry(const QByteArray &imageName, int findCode) const;

    // --- The engine, for the presenters --------------------------------------------
    const SiemensStarAnalyzer &analyzer() const { return m_analyzer; }
    // The batch run's debug output options.
    SiemensStarAnalyzer &analyzer() { return m_analyzer; }

Q_SIGNALS:
    void opened();
    // Every measurement, also the silent ones of automatic work.
    void measured(const MeasurementSession::Measurement &measurement);
    // A centre scan ran to its end: its grids are new.
    void scanned();
    void edgeMeasured(const MeasurementSession::Edge &edge);
    void heldChanged(bool held);

private:
    // What work behind the runner leaves for the GUI thread to announce.
    struct Outcome
    {
        std::optional<Measurement> measurement;
        std::optional<ScanGrids> scan; // of a scan that ran to its end
    };

    // Work behind the runner threw: what it left of the engine is not a
    // measurement any more. Returns the failure for the user.
    QString discardFailedWork(const char *work, std::exception_ptr error);
    // The measurement's state and signals, on the GUI thread.
    void announce(const Outcome &outcome);

    SiemensStarAnalyzer m_analyzer;
    QuorImage m_workingImage;
    QString m_imagePath;
    bool m_imageLoaded = false;
    double m_sampleFullScale = 65535;
    bool m_measurementPresent = false;
    bool m_roiInvalid = false;
    ScanGrids m_lastScan;
    // The jobs, which work on m_analyzer.
    SessionHold m_hold;
    WorkingImageReader m_reader;
    std::unique_ptr<PointMeasurer> m_measurer;
    std::unique_ptr<CentreScanner> m_scanner;
    std::unique_ptr<StarFindingPasses> m_finder;
    std::unique_ptr<SlantedEdges> m_edges;
    std::unique_ptr<MarkersAndPatches> m_marks;
};
