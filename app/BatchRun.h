#pragma once

#include "app/MeasurementSession.h"
#include "engine/MeasurementSettings.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>
#include <optional>

class BatchFiles;
class QTemporaryDir;
struct BatchImage;

// What the batch dialog asks of a run.
struct BatchOptions
{
    QString imageFolder;
    QString protocolFile;
    bool debugOutput = false; // star-finding pictures into debugFolder
    QString debugFolder;
    bool fixedRadius = false;
    int fixedRadiusValue = 10; // pixels
};

// A batch run: every image below a folder opened, its star found and
// measured automatically through the measurement session, and one protocol
// line and one snapshot written per image.
//
// The run logs its progress ("Scanning for Images files in ...", "Found N
// Images", "k/N: Processing name"), the folders it cannot read with the
// system's reason, the entries it leaves out and why (a link that leads round
// in a loop, a FIFO named like an image), and the folders it leaves out as
// output of earlier runs.
// Its snapshots and debug pictures go into a folder of their own, under
// names that no file of the user's there holds, nor a file of another run
// that had not ended when this one began (BatchOutputFolder), and are
// recorded as batch output (BatchOutputRecord) so that no later run measures
// them. Each is written whole under a name of its own and then given its
// name: a run killed meanwhile cuts no file short, and the next run into the
// folder takes away what it left. The protocol's rows stand beside the
// protocol as each image is done, and keep standing if the run is killed
// (BatchProtocol). Every write is checked: a row that cannot be written stops
// the run at once, with the rows before kept; a picture that cannot be
// written is logged with the system's reason and the name the user knows.
// It shows nothing: the caller reports the result.
//
// The window adds what it shows through a Stage (the image and its overlays,
// the view to snapshot); without one the run works on the session alone, as
// the tests drive it. GUI thread only; run() returns when the run has ended.
// Meanwhile the event loop runs between its steps (opening, star finding,
// snapshot), and the protocol lines and the snapshots are written on the
// work thread (WorkThread.h). The user's input is delivered meanwhile:
// whoever runs the batch keeps it from starting other work (the window's
// WorkInputGate).
class BatchRun : public QObject
{
    Q_OBJECT

public:
    enum class Outcome {
        Finished,           // every image was processed (also when there were none)
        Canceled,           // the user cancelled a centre scan or the run; it ended after that image
        ProtocolUnwritable, // the protocol could not be begun: nothing was run
        // A row could not be written, or the rows not given the protocol's
        // name: the run stopped there; the rows written are at protocolPath.
        ProtocolFailed
    };

    struct Result
    {
        Outcome outcome = Outcome::Finished;
        // The last image's MeasurementSession::FindCode (NoImage when no
        // image was measured); 1 when the protocol could not be opened.
        int lastCode = MeasurementSession::NoImage;
        QString error;        // why the protocol could not be opened or written
        QString protocolPath; // where the rows are
        // What the user is to know beside the outcome, one sentence each:
        // the protocol went beside another's, files could not be written.
        QStringList notes;
    };

    // The window's part of each image; every member may be left empty.
    struct Stage
    {
        // Opens the file for measuring, false when it is refused. Default:
        // the session opens it with settings().
        std::function<bool(const QString &path)> open;
        // The measuring settings as they stand after an opening. Default:
        // MeasurementSettings().
        std::function<MeasurementSettings()> settings;
        // Automatic star finding with these settings: a FindCode. Default:
        // the session's findStar.
        std::function<int(const MeasurementSettings &settings)> findStar;
        // What the view shows after the measurement; a null image (or no
        // function) writes no snapshot.
        std::function<QImage()> snapshot;
    };

    explicit BatchRun(MeasurementSession &session, QObject *parent = nullptr);
    ~BatchRun() override;

    void setStage(Stage stage);

    Result run(const BatchOptions &options);
    bool isRunning() const { return m_running; }
    // Ends the run once the image being measured has its line: Canceled
    // when images were left.
    void stopAfterCurrentImage();

    // The suffixes a run takes, matched regardless of case.
    static const QList<QByteArray> &imageSuffixes();

Q_SIGNALS:
    void runningChanged(bool running);
    // An image is about to be opened; then its result stands and its
    // snapshot is taken (or it could not be opened or measured): what shows
    // the result may draw it now.
    void imageStarted();
    void imageDone();

private:
    // Opens one image; false (logged) when it could not be opened.
    bool open(const BatchImage &image, qsizetype index);
    // Finds and measures the star of the image opened: the find code; none
    // when the image broke a step. Debug pictures only with debugPictures.
    std::optional<int> findStar(const BatchImage &image, BatchFiles *debugPictures);
    MeasurementSettings settings() const;
    static void logFailure(const BatchImage &image, const std::exception &error);
    // Lets the event loop take what waits before the next step.
    static void letEventLoopRun();
    void setRunning(bool running);

    MeasurementSession &m_session;
    Stage m_stage;
    bool m_running = false;
    bool m_stopRequested = false;
    // Links with readable names to the last run's images whose names Qt
    // cannot spell; they live until the next run, as the window may go on
    // showing the last image.
    std::unique_ptr<QTemporaryDir> m_aliases;
};
