/*
 * Writes the current measurement as a set of files into a folder the user picks: plot pictures,
 * off-screen renders of the 3-D surfaces, the image view and a CSV protocol. One writer takes the
 * files in turn and gathers the failures, so a file that fails does not keep the later ones from
 * being tried. The failures are reported together at the end.
 */
#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OutputDialogs.h"
#include "app/PlotPresenter.h"
#include "app/ProtocolExport.h"
#include "app/ScanSignalWidget.h"
#include "app/SurfacePresenter.h"
#include "framework/core/Logger.h"
#include "framework/widgets/FileChooser.h"

#include <QPixmap>

namespace {

// Off-screen renders of the 3-D surfaces.
const QSize surfaceRenderSize(1024, 1024);
constexpr int surfaceRenderSamples = 4;

} // namespace

void MainWindow::exportProtocol()
{
    const SiemensStarAnalyzer &analyzer = d->session->analyzer();
    // The CSV step below dereferences the data without a further check, so this test must stay
    // ahead of it.
    if (!d->session->hasMeasurement() || !analyzer.data)
        return;
    // No start folder: the dialog's own choice, as ever.
    const QString folder = FileChooser::folder(this, tr("Select export folder"));
    // Without a folder the export ends silently, before anything is written.
    if (folder.isEmpty())
        return;

    using namespace ProtocolExport;
    FolderWriter writer(folder);
    SurfacePresenter &surfaces = *d->surfaces;
    writer.writeImage(mtfPlotFile, d->plots->graphWidget()->mtfPixmap().toImage());
    writer.writeImage(signalPlotFile, d->plots->scanSignalWidget()->grab().toImage());
    writer.writeImage(mtf2DFile, surfaces.render(SurfacePresenter::MTF2D, surfaceRenderSize, surfaceRenderSamples));
    writer.writeImage(phaseValueFile,
                      surfaces.render(SurfacePresenter::CenterPhase, surfaceRenderSize, surfaceRenderSamples));
    writer.writeImage(phaseMtfFile,
                      surfaces.render(SurfacePresenter::CenterMTF, surfaceRenderSize, surfaceRenderSamples));
    writer.writeImage(fftPlotFile, d->plots->graphWidget()->fftPixmap().toImage());
    // The picture takes the viewport's size, not the opened image's: an 800 x 600 viewport gives
    // 800 x 600 pixels.
    QWidget *viewport = d->mtfView->viewport();
    QPixmap view(viewport->size());
    viewport->render(&view);
    writer.writeImage(starViewFile, view.toImage());
    writer.writeBytes(protocolFile, mtfProtocolCsv(*analyzer.data, analyzer.center));

    // A partial export must not pass for a complete one.
    if (writer.failures().isEmpty())
        return;
    // One log entry for each failure, then a single box listing them all.
    for (const QString &failure : writer.failures())
        LogStream(Log::Error) << "Export: could not write" << failure;
    OutputDialogs::warn(tr("Export Protocol"),
                        tr("These export files could not be written:\n\n%1").arg(writer.failures().join('\n')));
}
