/*
 * Answers the keys that are not bound as shortcuts and shows the help texts. keyPressEvent first
 * serves C, which copies the result line, and then passes Shift with an arrow, or a digit, to the
 * plot shown at the time. ShowShortcuts puts the list of keys into a message box, while
 * logHelpText writes a shorter list to the log. Both end with the link built by documentationLink,
 * and each keeps its own text, so a changed key has to be changed in both.
 */
#include "app/ApplicationSettings.h"
#include "app/MainWindow.h"
#include "app/MainWindowPrivate.h"
#include "app/PlotPresenter.h"
#include "app/ResultLine.h"
#include "framework/core/Logger.h"
#include "framework/frame/LogWidget.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QStatusBar>
#include <QUrl>

namespace {

// The online documentation on the maker's server, as a link that reads as
// the host and the page's name.
QString documentationLink()
{
    // setPath replaces whatever path websiteUrl has, and the host stays. The two-argument arg()
    // fills both places in one pass, so a percent sign in the address is not taken for a place
    // marker.
    QUrl documentation(websiteUrl);
    documentation.setPath(QStringLiteral("/box/kalvor.html"));
    return QStringLiteral("<a href='%1'>%2/kalvor.html</a>").arg(documentation.toString(), documentation.host());
}

} // namespace

void MainWindow::keyPressEvent(QKeyEvent *event)
{
    // Stands before the test for a plot, so that copying also works before anything is plotted. An
    // empty text means there is nothing to copy, and the line's refusal then says why in the
    // status bar.
    if (event->key() == Qt::Key_C) {
        const ResultLine::Line line = d->resultLine->line();
        if (line.text.isEmpty())
            statusBar()->showMessage(line.refusal);
        else
            QGuiApplication::clipboard()->setText(line.text, QClipboard::Clipboard);
        return;
    }

    PlotPresenter &plots = *d->plots;
    // Nothing to step or redraw before the first plot of the run.
    if (plots.currentPlot() == PlotMode::None)
        return;

    const int key = event->key();
    if (key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Up || key == Qt::Key_Down) {
        // Compared as a whole: Shift has to be the sole modifier, so Ctrl+Shift with an arrow does
        // nothing.
        if (event->modifiers() != Qt::ShiftModifier)
            return;
        const bool horizontal = key == Qt::Key_Left || key == Qt::Key_Right;
        switch (plots.currentPlot()) {
        case PlotMode::MTF:
            // Left steps down and Right steps up. Up and Down arrows are swallowed for this plot;
            // the SLE plot below uses all four.
            if (horizontal)
                plotMTF(key == Qt::Key_Left ? Down : Up);
            break;
        case PlotMode::FFT:
            if (horizontal)
                plotFFT(key == Qt::Key_Left ? Down : Up);
            break;
        case PlotMode::SLE:
            plotSLE(key == Qt::Key_Left ? Left : key == Qt::Key_Right ? Right : key == Qt::Key_Up ? Up : Down);
            break;
        case PlotMode::None:
            break;
        }
        return;
    }

    if (key == Qt::Key_1 || key == Qt::Key_2 || key == Qt::Key_3) {
        // The key codes of the digits follow one another, so 1, 2 and 3 give the channels 0, 1 and
        // 2.
        plots.toggleChannel(key - Qt::Key_1);
        return;
    }
}

void MainWindow::ShowShortcuts()
{
    // An empty string becomes an empty line once the entries are joined with line breaks.
    const QStringList lines{
        QStringLiteral("Help ------------------------------------> <b>F1</b>"),
        QString(),
        QStringLiteral("Zoom in/out ---------------------------> <b>mouse wheel up/down</b>"),
        QStringLiteral("Measurement at mouse position -------> <b>ctrl + left mouse btn</b>"),
        QStringLiteral("Center refinement (star edges) ----------> <b>o</b>"),
        QStringLiteral("Pick external marker (four, clockwise) --> <b>ctrl + shift + left mouse btn</b>"),
        QStringLiteral("Plot External Center --------------------> <b>m</b>"),
        QString(),
        QStringLiteral("Export protocol to folder -----------------> <b>x</b>"),
        QString(),
        QStringLiteral("Toggle red channel -----------------------> <b>1</b>"),
        QStringLiteral("Toggle green channel ---------------------> <b>2</b>"),
        QStringLiteral("Toggle blue channel ----------------------> <b>3</b>"),
        QStringLiteral("Toggle wireframe Phase ------------------> <b>w</b>"),
        QStringLiteral("Toggle wireframe MTF2D -----------------> <b>e</b>"),
        QString(),
        QStringLiteral("Online Documentation:"),
        documentationLink(),
    };
    QMessageBox box;
    box.setTextFormat(Qt::RichText);
    box.setWindowTitle(tr("Shortcuts and Doc"));
    box.setText(lines.join(QStringLiteral("<br>")));
    box.exec();
}

void MainWindow::logHelpText() const
{
    // Written as the program's own HTML, so that the log view shows the link
    // as one; whole messages, without the blank a LogStream adds.
    const RichLogText rich;
    // Fetched once and tested, since there may be no logger to write to.
    Logger *log = Logger::instance();
    if (!log)
        return;
    for (const QString &line :
         {QStringLiteral("Help -------------------------------------> F1<br>"), QStringLiteral("<br>"),
          QStringLiteral("Zoom in/out ----------------------------> mouse wheel up/down<br>"),
          QStringLiteral("Measurement at mouse position --------> ctrl + left mouse btn<br>"), QStringLiteral("<br>"),
          QStringLiteral("Online Documentation:<br>"), documentationLink()})
        log->log(Log::Info, line);
}
