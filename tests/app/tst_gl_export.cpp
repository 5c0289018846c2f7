/*
 * Exports a measured synthetic star through the window's X key and checks the eight files against
 * the widgets, the engine's record and a separate engine run, then tries failing and cancelled
 * exports. The folder dialog is replaced by a stub that answers with chosenFolder, so a test sets
 * that field before it presses the key. The slots depend on their order: the first needs an image
 * without a measurement, writesEightFiles() measures and fills the export folder, the two CSV
 * tests read that file, and againAndCancelled() cuts it short and writes it anew.
 */
#include "app/GraphWidget.h"
#include "app/MTFView.h"
#include "engine/SiemensStarAnalyzer.h"

#include "WindowDriver.h"
#include "support/BoxAnswerer.h"
#include "support/FileChooserStub.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QDockWidget>
#include <QTemporaryDir>

namespace {

// Serves as the expected folder content and, in unwritableFolder(), as the list of files that must
// each be reported.
const QStringList exportFiles{"MTFplot.png",        "Signalplot.png", "MTF_2D_plot.png", "Phaseshift_value.png",
                              "Phaseshift_MTF.png", "FFT_plot.png",   "SiemensStar.png", "MTFprotocol.csv"};

// Three decimals, rounded: 0.12367 becomes "0.124". Expected CSV values are built with this, so
// they compare as text.
QString fixed3(double value)
{
    return QString::asprintf("%.3f", value);
}

// A file that cannot be opened gives an empty list, and one with a carriage return or no final
// line feed gives a single marker line. Either way the caller's check of the line count fails.
QStringList fileLines(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    if (!bytes.endsWith('\n') || bytes.contains('\r'))
        return {QStringLiteral("not line-feed terminated")};
    // The final line feed is cut off first, or split() would add an empty last line: "a\nb\n"
    // gives two lines, not three.
    return QString::fromUtf8(bytes.chopped(1)).split('\n');
}

// Pixels of exactly this colour.
int pixelsOf(const QImage &image, const QColor &color)
{
    // QColor's comparison includes alpha, so a partly transparent pixel of the same colour does
    // not count.
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += image.pixelColor(x, y) == color;
    }
    return count;
}

// Grey pixels at most or at least a level.
int pixelsAtMost(const QImage &grey, int level)
{
    int count = 0;
    for (int y = 0; y < grey.height(); ++y) {
        for (int x = 0; x < grey.width(); ++x)
            count += qGray(grey.pixel(x, y)) <= level;
    }
    return count;
}

// The complement of the function above: at least 215 means all pixels except those at 214 or
// below.
int pixelsAtLeast(const QImage &grey, int level)
{
    return grey.width() * grey.height() - pixelsAtMost(grey, level - 1);
}

} // namespace

// The protocol export on the whole window: a synthetic star opened and
// measured by a Ctrl+click, then exported with the X key.
class TestExport : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    KalvorTest::SyntheticStar star;
    QString starPath;
    // Read at the moment the dialog is asked for, so a change takes effect with the next export.
    QString chosenFolder; // the folder dialog's answer; empty: cancelled
    KalvorTest::FileChooserStub chooser;
    KalvorTest::BoxAnswerer boxes;

    bool open(const QString &path) { return WindowDriver::openImage(*window, path); }

    // Beside the test program and not in the temporary folder, so the exported files outlast the
    // run.
    QString exportFolder() const { return QCoreApplication::applicationDirPath() + "/export-out"; }

    // The X key, as the user presses it over the image.
    void pressExport()
    {
        // Window shortcuts act in the active window only.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(WindowDriver::view(*window)->viewport(), Qt::Key_X);
        // Waits until a message box raised by the export has been answered and closed, so callers
        // can check files and boxes at once.
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

    void measureByClick()
    {
        auto *view = window->findChild<MTFView *>();
        QVERIFY(view);
        // Widget positions are whole pixels, so the click lands near the star's centre, not
        // exactly on it. Later tests therefore take the centre from the analyzer.
        const QPoint at = view->mapFromScene(QPointF(star.centerX, star.centerY));
        QTest::mouseMove(view->viewport(), at);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::ControlModifier, at);
        // The engine's record and the plot are waited for one after the other, because the export
        // needs both.
        QTRY_VERIFY(window->analyzer().data && !window->analyzer().data->mtf[1].isEmpty());
        QTRY_VERIFY(window->findChild<GraphWidget *>()->hasData);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        star.width = 320;
        star.height = 240;
        star.centerX = 160.3;
        star.centerY = 119.7;
        // Three different values, so that swapped channels would show up in the numbers.
        star.sigma = {1.2, 1.5, 1.8};
        starPath = dir.filePath("star.tif");
        QVERIFY(WindowDriver::writeStarTiff(starPath, star));

        boxes.saveScreenshots(QStringLiteral("export-box"));
        // Only the expected folder request gets an answer. Another kind, another caption, a preset
        // start folder or an empty chosenFolder returns an empty list, which counts as cancelled.
        chooser.answerOthers([this](const FileChooser::Request &request) {
            if (request.kind != FileChooser::Kind::Folder || request.caption != "Select export folder"
                || !request.start.isEmpty() || chosenFolder.isEmpty())
                return QStringList();
            return QStringList{chosenFolder};
        });
        window = WindowDriver::showWindow();
        QVERIFY(window);
        QVERIFY(open(starPath));
    }

    void cleanupTestCase() { window.reset(); }

    // Right after opening, before any measurement, the export does nothing.
    void nothingBeforeMeasurement()
    {
        // The folder exists and the stub would return it, so an empty request list shows that the
        // key stopped before the dialog.
        chosenFolder = dir.filePath("early");
        QVERIFY(QDir().mkpath(chosenFolder));
        pressExport();
        QCOMPARE(chooser.requests().size(), 0);
        QCOMPARE(QDir(chosenFolder).entryList(QDir::Files), QStringList());
    }

    void writesEightFiles()
    {
        measureByClick();
        // Removes what an earlier run left behind; files found afterwards come from this export.
        QDir(exportFolder()).removeRecursively();
        QVERIFY(QDir().mkpath(exportFolder()));
        chosenFolder = exportFolder();
        boxes.clear();
        // The stub keeps its requests across tests, so only the difference tells how often this
        // export asked.
        const qsizetype asked = chooser.requests().size();

        pressExport();

        QCOMPARE(chooser.requests().size(), asked + 1);
        QCOMPARE(boxes.summaries(), QStringList());
        QStringList written = QDir(exportFolder()).entryList(QDir::Files);
        QStringList expected = exportFiles;
        // Both lists are sorted the same way, because the directory's own order need not match it.
        written.sort();
        expected.sort();
        QCOMPARE(written, expected);

        // A missing or unreadable file loads as a null image of size 0 x 0, so the size checks
        // below also prove that the pictures can be read.
        const auto size = [this](const QString &name) { return QImage(exportFolder() + "/" + name).size(); };
        const QWidget *graph = window->findChild<QDockWidget *>("MTF Plot / FFT Plot")->widget();
        const QWidget *signal = window->findChild<QDockWidget *>("Signal Plot")->widget();
        QCOMPARE(size("MTFplot.png"), graph->size());
        QCOMPARE(size("FFT_plot.png"), graph->size());
        QCOMPARE(size("Signalplot.png"), signal->size());
        for (const char *surface : {"MTF_2D_plot.png", "Phaseshift_value.png", "Phaseshift_MTF.png"})
            QCOMPARE(size(surface), QSize(1024, 1024));
        QCOMPARE(size("SiemensStar.png"), window->findChild<MTFView *>()->viewport()->size());

        // The view's snapshot shows the star: dark and bright sectors.
        const QImage view = QImage(exportFolder() + "/SiemensStar.png").convertToFormat(QImage::Format_Grayscale8);
        QCOMPARE_GT(pixelsAtMost(view, 40), 1000);
        QCOMPARE_GT(pixelsAtLeast(view, 215), 1000);
        // The plot has the measurement: its export has the Gaussian curves
        // in the channel colours.
        const QImage mtfPlot(exportFolder() + "/MTFplot.png");
        for (const QColor &color : {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)})
            QCOMPARE_GT(pixelsOf(mtfPlot, color), 50);
    }

    // Layout line by line, values from the engine's record.
    void csvCarriesTheRecord()
    {
        // Reads the file written by writesEightFiles(), so nothing may measure again between the
        // two.
        const SiemensStarData &d = *window->analyzer().data;
        const QPointF center = window->analyzer().center;
        const QStringList lines = fileLines(exportFolder() + "/MTFprotocol.csv");
        const qsizetype n = d.mtf[1].size();
        // Three heading lines, one line for each ring and the protocol block of eight: 100 rings
        // would make 111 lines.
        QCOMPARE(lines.size(), 3 + n + 8);
        QCOMPARE(lines[0], QString("Spatial frequency f_s and according MTF values (R|G|B)"));
        QCOMPARE(lines[1], QString("f_s [line/pixel], MTFvalue_R, MTFvalue_G, MTFvalue_B "));
        QCOMPARE(lines[2], QString(53, '_'));
        for (qsizetype row = 0; row < n; ++row) {
            // The file lists the rings backwards. With n = 5, row 0 holds index 4 and row 4 holds
            // index 0. The frequency is that of channel 1 in every row.
            const qsizetype i = n - 1 - row;
            QCOMPARE(lines[3 + row],
                     QStringList(
                         {fixed3(d.ringFrequency[1][i]), fixed3(d.mtf[0][i]), fixed3(d.mtf[1][i]), fixed3(d.mtf[2][i])})
                         .join(';'));
        }
        const auto channels = [](const QString &label, double r, double g, double b) {
            return label + fixed3(r) + "|" + fixed3(g) + "|" + fixed3(b);
        };
        const QStringList block = lines.mid(3 + n);
        QCOMPARE(
            block,
            QStringList({
                "________________________ Begin Protocol ________________________",
                channels("MTF10 polynomial approx. R|G|B: ", d.mtf10Poly[0], d.mtf10Poly[1], d.mtf10Poly[2]),
                channels("MTF10 Gaussian approx. R|G|B: ", d.mtf10GaussOf(0), d.mtf10GaussOf(1), d.mtf10GaussOf(2)),
                channels("Sigma of PSF Gaussian approx. R|G|B: ", d.psfGauss[0].psfSigma, d.psfGauss[1].psfSigma,
                         d.psfGauss[2].psfSigma),
                "Center (x,y) = (" + fixed3(center.x()) + "," + fixed3(center.y()) + ")",
                QString(65, '-'),
                channels("MTF10 R|G|B: ", d.mtf10[0], d.mtf10[1], d.mtf10[2]),
                "_________________________ End Protocol _________________________",
            }));
    }

    // The engine run on its own on the same file and point gives the same
    // numbers as the file.
    void csvMatchesTheEngineRunDirectly()
    {
        // The centre the window ended up with, not the one the star was drawn at; otherwise the
        // two runs would measure different points.
        const QPointF center = window->analyzer().center;
        QString error;
        SiemensStarAnalyzer engine;
        engine.initData();
        engine.setImage(QuorImage(starPath, &error).toWorkingRgb());
        QVERIFY2(error.isEmpty(), qPrintable(error));
        engine.fixedRadius = true;
        QCOMPARE(engine.measureAt(center, MeasureOptions()), MeasureStatus::Measured);
        const SiemensStarData &d = *engine.data;
        const QStringList lines = fileLines(exportFolder() + "/MTFprotocol.csv");
        const qsizetype n = d.mtf[1].size();
        QCOMPARE(lines.size(), 3 + n + 8);
        for (qsizetype row = 0; row < n; ++row) {
            const QStringList values = lines[3 + row].split(';');
            QCOMPARE(values.size(), 4);
            const qsizetype i = n - 1 - row;
            // Rounding to three decimals moves a value by up to 0.0005, which leaves 0.001 for a
            // difference between the two runs.
            QCOMPARE_LE(std::abs(values[0].toDouble() - d.ringFrequency[1][i]), 0.0015);
            for (int c = 0; c < 3; ++c)
                QCOMPARE_LE(std::abs(values[1 + c].toDouble() - d.mtf[c][i]), 0.0015);
        }
        // The fourth line of the block holds the sigmas. The label itself contains "R|G|B", so it
        // is cut off at ": " before splitting at the bars.
        const QStringList sigma = lines[3 + n + 3].section(": ", 1).split('|');
        QCOMPARE(sigma.size(), 3);
        for (int c = 0; c < 3; ++c)
            QCOMPARE_LE(std::abs(sigma[c].toDouble() - d.psfGauss[c].psfSigma), 0.0015);
    }

    // A folder that cannot be written is reported, file by file.
    void unwritableFolder()
    {
        // Neither "gone" nor "away" was created, so no file can be opened there.
        chosenFolder = dir.filePath("gone/away");
        RecordingSink sink;
        boxes.clear();
        pressExport();
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(boxes.summaries().first().startsWith("Export Protocol: These export files could not be written:"),
                 qPrintable(boxes.summaries().first()));
        int errors = 0;
        for (const QString &name : exportFiles) {
            QVERIFY2(boxes.summaries().first().contains(chosenFolder + "/" + name), qPrintable(name));
            for (const auto &[level, text] : sink.messages())
                errors += level == Log::Error && text.contains(chosenFolder + "/" + name);
        }
        // One error in the log for each file, while the user gets a single box that names them
        // all.
        QCOMPARE(errors, exportFiles.size());
    }

    // One file that cannot be written stops none of the others.
    void oneFileFails()
    {
        chosenFolder = dir.filePath("partial");
        // A directory that bears the CSV's name keeps a file of that name from being opened, while
        // the other seven have free names.
        QVERIFY(QDir().mkpath(chosenFolder + "/MTFprotocol.csv"));
        boxes.clear();
        pressExport();
        QCOMPARE(boxes.count(), 1);
        QVERIFY(boxes.summaries().first().contains(chosenFolder + "/MTFprotocol.csv: "));
        // The folder appears once in the message, so exactly one file is listed as failed.
        QCOMPARE(boxes.summaries().first().count(chosenFolder), 1);
        // QDir::Files leaves out the directory made above, hence seven and not eight.
        QCOMPARE(QDir(chosenFolder).entryList(QDir::Files).size(), 7);
    }

    // Exporting again replaces the files; cancelling writes nothing.
    void againAndCancelled()
    {
        const QString csv = exportFolder() + "/MTFprotocol.csv";
        // Cut to 3 bytes, so a size above 100 afterwards can only come from a new export.
        QVERIFY(QFile::resize(csv, 3));
        chosenFolder = exportFolder();
        pressExport();
        QCOMPARE_GT(QFileInfo(csv).size(), 100);

        QVERIFY(QFile::resize(csv, 3));
        // An empty answer makes the stub cancel. The dialog is still asked for once, but the file
        // keeps its 3 bytes and no box appears.
        chosenFolder.clear();
        boxes.clear();
        const qsizetype asked = chooser.requests().size();
        pressExport();
        QCOMPARE(chooser.requests().size(), asked + 1);
        QCOMPARE(QFileInfo(csv).size(), 3);
        QCOMPARE(boxes.summaries(), QStringList());
        // The artifacts in the build folder keep a whole export.
        chosenFolder = exportFolder();
        pressExport();
    }

    void screenshot() { QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/export-window.png")); }
};

// The moc output follows the class because Q_OBJECT is used inside a .cpp file.
KALVOR_TEST_MAIN(TestExport)
#include "tst_gl_export.moc"
