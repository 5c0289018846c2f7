#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/OutputDialogs.h"
#include "app/ProtocolExport.h"
#include "app/ScanSignalWidget.h"
#include "framework/core/Logger.h"

#include <Q3DSurface>
#include <QPixmap>

namespace {

// Off-screen renders of the 3-D surfaces.
const QSize surfaceRenderSize(1024, 1024);
constexpr int surfaceRenderSamples = 4;

} // namespace

void MainWindow::exportProtocol()
{
    if (!d->measurementPresent || !d->analyzer.data)
        return;
    const QString folder = OutputDialogs::chooseFolder(this, tr("Select export folder"));
    if (folder.isEmpty())
        return;

    using namespace ProtocolExport;
    FolderWriter writer(folder);
    writer.writeImage(mtfPlotFile, d->graphWidget->mtfPixmap().toImage());
    writer.writeImage(signalPlotFile, d->scanSignalWidget->grab().toImage());
    writer.writeImage(mtf2DFile, d->mtf2DGraph->renderToImage(surfaceRenderSamples, surfaceRenderSize));
    writer.writeImage(phaseValueFile, d->centerPhaseGraph->renderToImage(surfaceRenderSamples, surfaceRenderSize));
    writer.writeImage(phaseMtfFile, d->centerMTFGraph->renderToImage(surfaceRenderSamples, surfaceRenderSize));
    writer.writeImage(fftPlotFile, d->graphWidget->fftPixmap().toImage());
    QWidget *viewport = d->mtfView->viewport();
    QPixmap view(viewport->size());
    viewport->render(&view);
    writer.writeImage(starViewFile, view.toImage());
    writer.writeBytes(protocolFile, mtfProtocolCsv(*d->analyzer.data, d->analyzer.center));

    // A partial export must not pass for a complete one.
    if (writer.failures().isEmpty())
        return;
    for (const QString &failure : writer.failures())
        LogStream(Log::Error) << "Export: could not write" << failure;
    OutputDialogs::warn(tr("Export Protocol"),
                        tr("These export files could not be written:\n\n%1").arg(writer.failures().join('\n')));
}
