#include "WindowDriver.h"

#include "support/BoxAnswerer.h"
#include "support/FileChooserStub.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QProcess>
#include <QTemporaryDir>
#include <QToolButton>

#include <cmath>

using KalvorTest::SyntheticStar;
using namespace WindowDriver;

namespace {

// Small stars, so that the window tests stay quick. The first has its centre
// off the pixel grid and room for 42 rings; the second sits 43.2 pixels from
// the left edge, so that the 42 rings of an 84-pixel region reach 1.2 pixels
// from it; the third 14.3 pixels from the edge, inside any region.
const QPointF roomyCenter(76.3, 69.6);
const QPointF nearEdgeCenter(43.2, 80.6);
const QPointF atEdgeCenter(14.3, 80.6);

SyntheticStar roomyStar()
{
    // Few cycles, so that the outermost ring still sees the plateau and the
    // star finding of key A and the batch sees the star.
    return SyntheticStar{.width = 150,
                         .height = 140,
                         .centerX = roomyCenter.x(),
                         .centerY = roomyCenter.y(),
                         .cycles = 24,
                         .sigma = {1.2, 1.5, 1.8},
                         .outerRadius = 60};
}

SyntheticStar edgeStar(const QPointF &center)
{
    return SyntheticStar{.width = 200,
                         .height = 160,
                         .centerX = center.x(),
                         .centerY = center.y(),
                         .cycles = 24,
                         .sigma = {1.4, 1.4, 1.4}};
}

QString three(double value)
{
    return QString::number(value, 'f', 3);
}

// Where key C's line differs from an engine's record: its values with three
// decimals, and words where the record holds its -1 marker (which words,
// tst_gl_keys checks). Empty when it does not.
QString resultLineDifferences(const QString &line, const QString &name, const SiemensStarAnalyzer &analyzer)
{
    const SiemensStarData &d = *analyzer.data;
    QList<double> values;
    for (int c = 0; c < 3; ++c)
        values << d.mtf10[c];
    for (int c = 0; c < 3; ++c)
        values << d.mtf10Poly[c];
    for (int c = 0; c < 3; ++c)
        values << d.mtf10GaussOf(c);
    const QStringList fields = line.split(',');
    if (fields.size() != 13)
        return "not 13 fields: " + line;
    QStringList differences;
    if (fields[0] != name)
        differences << fields[0];
    for (int k = 0; k < 9; ++k) {
        const bool marker = values[k] == -1;
        if (marker ? fields[k + 1] != "not reached" && fields[k + 1] != "not measured"
                   : fields[k + 1] != three(values[k]))
            differences << QString("field %1: %2 for %3").arg(k + 1).arg(fields[k + 1]).arg(values[k]);
    }
    if (fields.mid(10)
        != QStringList{QString::number(analyzer.ringCount), three(analyzer.center.x()), three(analyzer.center.y())})
        differences << fields.mid(10).join(',');
    return differences.join('\n');
}

// Half the region's edge less the outermost ring's radius: how far the rings
// stay from the left edge.
constexpr double reachOf(SiemensStarData::Interpolation interpolation)
{
    // Nearest reads the pixel a sample falls in, bilinear the one before it
    // when the sample lies in its left half, bicubic one more.
    return interpolation == SiemensStarData::Nearest ? 0.0 : interpolation == SiemensStarData::Bilinear ? 0.5 : 1.5;
}

QString buttonOf(SiemensStarData::Interpolation interpolation)
{
    switch (interpolation) {
    case SiemensStarData::Nearest:
        return QStringLiteral("nearestButton");
    case SiemensStarData::Bicubic:
        return QStringLiteral("bicubicButton");
    case SiemensStarData::Bilinear:
        break;
    }
    return QStringLiteral("bilinearButton");
}

// What measure_star printed: key=value lines.
QMap<QString, double> printedBy(const QStringList &arguments, QString *failure)
{
    QMap<QString, double> printed;
#ifdef MEASURE_STAR_PROGRAM
    QProcess tool;
    tool.start(QStringLiteral(MEASURE_STAR_PROGRAM), arguments);
    if (!tool.waitForFinished(120000)) {
        *failure = QStringLiteral("measure_star did not finish");
        return {};
    }
    // 3: measured, but the outer rings leave the image.
    if (tool.exitStatus() != QProcess::NormalExit || (tool.exitCode() != 0 && tool.exitCode() != 3)) {
        *failure = QStringLiteral("measure_star failed (%1): %2")
                       .arg(tool.exitCode())
                       .arg(QString::fromLocal8Bit(tool.readAllStandardError()));
        return {};
    }
    for (const QString &line : QString::fromUtf8(tool.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts)) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            printed.insert(line.left(equals), line.mid(equals + 1).toDouble());
    }
#else
    Q_UNUSED(arguments);
    *failure = QStringLiteral("measure_star is built with the benchmarks");
#endif
    return printed;
}

} // namespace

// The window's measurements against the engine's one recipe: a Ctrl+click,
// key A and a batch line give what the engine gives when it measures the same
// image at the same point with the same settings, also where they once
// differed: no base-wave extrema, rings that leave the image at each
// interpolation and under the homography, a click outside the image or with
// its region past the edge, a fixed radius near the edge.
class TestRecipe : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;
    QString roomyPath;

    const SiemensStarAnalyzer &analyzer() const { return window->analyzer(); }

    // Key C: the result line, empty when it copied nothing.
    QString copiedLine()
    {
        QGuiApplication::clipboard()->setText(QString());
        if (!pressKey(*window, Qt::Key_C))
            return QStringLiteral("window not active");
        return QGuiApplication::clipboard()->text();
    }

    void setInterpolation(SiemensStarData::Interpolation interpolation)
    {
        auto *button = window->findChild<QPushButton *>(buttonOf(interpolation));
        if (!button->isChecked())
            QTest::mouseClick(button, Qt::LeftButton);
    }

    // The batch dialog's "set fixed radius", as the user sets it there.
    void setFixedRadius(bool fixed)
    {
        runBatchDialog(*window, [fixed](StackDialogWidget *dialog) {
            auto *box = dialog->findChild<QCheckBox *>("checkBox_fixradius");
            if (box->isChecked() != fixed)
                QTest::mouseClick(box, Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton *>("pushButton_cancel"), Qt::LeftButton);
        });
    }

    QString writeImage(const QString &name, const cv::Mat &rgb)
    {
        const QString path = dir.filePath(name);
        return HugeImage::write(path, rgb) ? path : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        roomyPath = dir.filePath("roomy.tif");
        QVERIFY(writeStarTiff(roomyPath, roomyStar()));
        window = showWindow();
        QVERIFY(window);
    }

    void cleanupTestCase() { window.reset(); }

    // Opening starts the interpolation and the n-factor rule anew, not the batch dialog's option.
    void cleanup()
    {
        if (!window)
            return;
        KalvorTest::BoxAnswerer boxes;
        control<QPushButton>(*window, "nFactorEqualOneButton")->setChecked(false);
        control<QDoubleSpinBox>(*window, "gsdBox")->setValue(50.0);
        setFixedRadius(false);
        QVERIFY(openImage(*window, roomyPath));
    }

    // Each case: an image, a region, the interpolation, the batch dialog's
    // fixed radius, the homography over four markers around the image, and
    // the point Ctrl+clicked (as an offset from the star's centre; the edge
    // cases use the star's own centre).
    void clickGivesTheEngineAnswer_data()
    {
        QTest::addColumn<QString>("image");
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<int>("roiSize");
        QTest::addColumn<int>("interpolation");
        QTest::addColumn<bool>("fixedRadius");
        // Rectified plane over markers at the image's corners, and its
        // sampling step (gsd, plane units); 0: no homography.
        QTest::addColumn<double>("homographyGsd");
        // What the engine must answer, from the image alone: -1 for
        // "measured, rings inside or outside by the interpolation's reach",
        // -2 for "nothing measured, whatever the status".
        QTest::addColumn<int>("status");
        using D = SiemensStarData;
        const int byReach = -1;
        const int noneMeasured = -2;
        // Every sample of its base ring is the same grey: no modulation, so
        // no star cycles can be read from it.
        QTest::newRow("flat image: no star cycles")
            << "flat" << QPointF(0, 0) << 84 << int(D::Bilinear) << false << 0.0 << int(MeasureStatus::NoStarCycles);
        QTest::newRow("star blurred beyond its cycles")
            << "washed out" << QPointF(0, 0) << 84 << int(D::Bilinear) << false << 0.0 << noneMeasured;
        for (const int interpolation : {D::Nearest, D::Bilinear, D::Bicubic}) {
            const QByteArray name = buttonOf(D::Interpolation(interpolation)).chopped(6).toLatin1();
            QTest::newRow(name + ", rings 1.2 px from the edge")
                << "near edge" << QPointF(0, 0) << 84 << interpolation << false << 0.0 << byReach;
            QTest::newRow(name + ", rings 0.7 px past the edge")
                << "near edge" << QPointF(-1.9, 0) << 84 << interpolation << true << 0.0
                << int(MeasureStatus::RingsLeaveImage);
            // The plane's 1800 units span about 195 pixels: its rings and
            // stencil reach (42 + 3 gsd) x 0.108 pixels, 21 with a gsd of 50
            // and 70 with 200, from a centre 41.3 pixels from the edge. The
            // base ring's strongest harmonic past the first (the light across
            // it) is the star's: measured, and past the edge said so.
            QTest::newRow(name + ", homography, rings inside") << "near edge" << QPointF(-1.9, 0) << 84 << interpolation
                                                               << true << 50.0 << int(MeasureStatus::Measured);
            QTest::newRow(name + ", homography, rings past the edge")
                << "near edge" << QPointF(-1.9, 0) << 84 << interpolation << true << 200.0
                << int(MeasureStatus::RingsLeaveImage);
        }
        QTest::newRow("click outside the image") << "near edge" << QPointF(-60, 0) << 84 << int(D::Bilinear) << false
                                                 << 0.0 << int(MeasureStatus::InvalidRoi);
        QTest::newRow("region past the edge")
            << "at edge" << QPointF(0, 0) << 84 << int(D::Bilinear) << false << 0.0 << int(MeasureStatus::InvalidRoi);
        QTest::newRow("fixed radius, click near the edge") << "at edge" << QPointF(0, 0) << 84 << int(D::Bilinear)
                                                           << true << 0.0 << int(MeasureStatus::RingsLeaveImage);
    }

    void clickGivesTheEngineAnswer()
    {
        QFETCH(QString, image);
        QFETCH(QPointF, offset);
        QFETCH(int, roiSize);
        QFETCH(int, interpolation);
        QFETCH(bool, fixedRadius);
        QFETCH(double, homographyGsd);
        QFETCH(int, status);
        const bool homography = homographyGsd > 0;

        QPointF center = roomyCenter;
        cv::Mat rgb;
        if (image == "flat") {
            rgb = cv::Mat(140, 150, CV_16UC3, cv::Scalar::all(30000));
        } else if (image == "washed out") {
            SyntheticStar star = roomyStar();
            star.sigma = {15.0, 15.0, 15.0};
            rgb = star.render();
        } else {
            center = image == "near edge" ? nearEdgeCenter : atEdgeCenter;
            rgb = edgeStar(center).render();
        }
        const QString path = writeImage(image + ".tif", rgb);
        QVERIFY(!path.isEmpty());
        QVERIFY(openImage(*window, path));
        setFixedRadius(fixedRadius);
        setInterpolation(SiemensStarData::Interpolation(interpolation));
        view(*window)->roiSize = roiSize;

        KalvorTest::BoxAnswerer boxes;
        std::optional<std::array<QPointF, 4>> markers;
        if (image != "flat" && image != "washed out") {
            // A measurement before, in a region that fits, so that a refused
            // click has results it must not mix up.
            view(*window)->roiSize = 20;
            clickAt(*window, center, Qt::ControlModifier);
            view(*window)->roiSize = roiSize;
        }
        if (homography) {
            control<QDoubleSpinBox>(*window, "gsdBox")->setValue(homographyGsd);
            QVERIFY(waitForSettledControls(*window));
            const QSizeF size(rgb.cols, rgb.rows);
            std::array<QPointF, 4> clicked;
            const std::array<QPointF, 4> corners{QPointF(2.5, 2.5), QPointF(size.width() - 3.5, 2.5),
                                                 QPointF(size.width() - 3.5, size.height() - 3.5),
                                                 QPointF(2.5, size.height() - 3.5)};
            for (int i = 0; i < 4; ++i)
                clicked[i] = clickAt(*window, corners[i], Qt::ControlModifier | Qt::ShiftModifier);
            markers = clicked;
            QTest::mouseClick(control<QPushButton>(*window, "homographyButton"), Qt::LeftButton);
            QVERIFY2(control<QPushButton>(*window, "homographyButton")->isChecked(),
                     qPrintable(boxes.summaries().join('\n')));
        }
        const QString lineBefore = copiedLine();
        QVERIFY2(boxes.summaries().isEmpty(), qPrintable(boxes.summaries().join('\n')));

        std::optional<MeasureStatus> shown;
        const auto connection = connect(&window->session(), &MeasurementSession::measured, this,
                                        [&shown](const MeasurementSession::Measurement &m) { shown = m.status; });
        QStringList logged;
        QPointF clicked;
        {
            RecordingSink log;
            clicked = clickAt(*window, center + offset, Qt::ControlModifier);
            logged = log.texts();
        }
        disconnect(connection);
        QVERIFY2(shown, "the click measured nothing");

        // The controls' values, each taken where the engine takes it, checked
        // against what the case set; not the window's own translation.
        const EngineRecipe recipe = recipeOfControls(*window, roiSize);
        QCOMPARE(int(recipe.interpolation), interpolation);
        QCOMPARE(recipe.homography, homography);
        QCOMPARE(recipe.options.gsd, float(homography ? homographyGsd : 50.0));
        const auto expected = measureDirectly(
            path, clicked, recipe, fixedRadius ? std::optional<double>(batchDialog()->fixedRadiusValue) : std::nullopt,
            markers);
        if (status == -1) {
            // Reasoned from the stencil, not from the engine.
            const double margin = clicked.x() - analyzer().ringCount * analyzer().ringStep;
            status =
                int(margin < reachOf(SiemensStarData::Interpolation(interpolation)) ? MeasureStatus::RingsLeaveImage
                                                                                    : MeasureStatus::Measured);
        }
        const bool noneMeasured = status == -2;
        if (noneMeasured)
            status = int(expected->status);
        QCOMPARE(int(expected->status), status);
        QCOMPARE(int(*shown), status);

        if (status == int(MeasureStatus::InvalidRoi)) {
            // Refused in a box; the results and their centre stay as they were.
            QCOMPARE(boxes.summaries(), QStringList{"Measurement: Measurement impossible. Invalid ROI"});
            QCOMPARE(copiedLine(), lineBefore);
            QCOMPARE(logged.filter("Begin Protocol").size(), 0);
            return;
        }
        QCOMPARE(boxes.summaries(), QStringList());
        const SiemensStarData &e = *expected->analyzer.data;
        const SiemensStarData &m = *analyzer().data;
        QCOMPARE(analyzer().center, expected->analyzer.center);
        QCOMPARE(analyzer().ringCount, expected->analyzer.ringCount);
        QCOMPARE(analyzer().useHomography, homography);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(m.mtf10[c], e.mtf10[c]);
            QCOMPARE(m.mtf10Poly[c], e.mtf10Poly[c]);
            QCOMPARE(m.mtf10GaussOf(c), e.mtf10GaussOf(c));
            QCOMPARE(m.psfGauss[c].psfSigma, e.psfGauss[c].psfSigma);
        }
        if (noneMeasured) {
            // No star in the base ring: the "none" values, whatever status the engine gives.
            for (int c = 0; c < 3; ++c) {
                QCOMPARE(e.mtf10[c], -1.0);
                QCOMPARE(m.mtf10[c], -1.0);
            }
        }
        const bool nothingMeasured =
            status == int(MeasureStatus::NoStarCycles) || status == int(MeasureStatus::NoChannelMeasured);
        if (nothingMeasured) {
            // Nothing to copy: the status bar says why.
            QCOMPARE(copiedLine(), QString());
        } else {
            const QString differences =
                resultLineDifferences(copiedLine(), QFileInfo(path).fileName(), expected->analyzer);
            QVERIFY2(differences.isEmpty(), qPrintable(differences));
        }
        // The user learns that edge pixels stood in for the star; without a
        // number, the status says what counts.
        if (status != int(MeasureStatus::NoChannelMeasured)) {
            QCOMPARE(logged.filter("The outer rings leave the image").size(),
                     status == int(MeasureStatus::RingsLeaveImage) ? 1 : 0);
        }
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/recipe-"
                                    + QString(QTest::currentDataTag()).replace(QRegularExpression("[^a-z0-9]+"), "-")
                                    + ".png"));
    }

    // The numbers measure_star prints for the file, at the centre and with the
    // ring count, interpolation and n-factor rule the window used.
    QMap<QString, double> toolNumbers(const QString &path, const SiemensStarAnalyzer &used, const QString &interp,
                                      const QString &nfactor)
    {
        QString failure;
        const QMap<QString, double> printed = printedBy(
            {path, "--center", QString("%1,%2").arg(used.center.x(), 0, 'g', 17).arg(used.center.y(), 0, 'g', 17),
             "--rings", QString::number(used.ringCount), "--step", QString::number(used.ringStep, 'g', 17), "--interp",
             interp, "--nfactor", nfactor, "--repeat", "1"},
            &failure);
        if (!failure.isEmpty())
            qWarning("%s", qPrintable(failure));
        return printed;
    }

    // The window's record against the printed numbers (six significant digits).
    static bool sameNumbers(const SiemensStarAnalyzer &window, const QMap<QString, double> &printed,
                            QString *differences)
    {
        const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-5 * std::max(1.0, std::abs(b)); };
        const char *const channels[3] = {"R", "G", "B"};
        const SiemensStarData &d = *window.data;
        if (!printed.contains("mtf10_G")) {
            *differences = QStringLiteral("nothing printed");
            return false;
        }
        const auto check = [&](const QString &key, double shown) {
            if (!near(shown, printed.value(key)))
                *differences += QString("%1: window %2, measure_star %3\n")
                                    .arg(key)
                                    .arg(shown, 0, 'g', 9)
                                    .arg(printed.value(key), 0, 'g', 9);
        };
        check("ring_count", window.ringCount);
        check("center_x", window.center.x());
        check("center_y", window.center.y());
        for (int c = 0; c < 3; ++c) {
            check(QString("mtf10_") + channels[c], d.mtf10[c]);
            check(QString("mtf10_poly_") + channels[c], d.mtf10Poly[c]);
            check(QString("mtf10_gauss_") + channels[c], d.mtf10GaussOf(c));
            check(QString("mtf50_gauss_") + channels[c], d.mtf50GaussOf(c));
            check(QString("psf_sigma_") + channels[c], d.psfGauss[c].psfSigma);
        }
        return differences->isEmpty();
    }

    // The result line of key C against the printed numbers, to its three decimals.
    static bool sameLine(const QString &line, const QMap<QString, double> &printed, QString *differences)
    {
        const QStringList fields = line.split(',');
        if (fields.size() != 13) {
            *differences = "result line: " + line;
            return false;
        }
        const QStringList keys{"mtf10_R",       "mtf10_G",      "mtf10_B",       "mtf10_poly_R",
                               "mtf10_poly_G",  "mtf10_poly_B", "mtf10_gauss_R", "mtf10_gauss_G",
                               "mtf10_gauss_B", "ring_count",   "center_x",      "center_y"};
        for (int k = 0; k < keys.size(); ++k) {
            if (std::abs(fields[k + 1].toDouble() - printed.value(keys[k])) > 0.0005 + 1e-9)
                *differences +=
                    QString("%1: line %2, measure_star %3\n").arg(keys[k], fields[k + 1]).arg(printed.value(keys[k]));
        }
        return differences->isEmpty();
    }

    void ctrlClickGivesTheToolsNumbers_data()
    {
        QTest::addColumn<int>("interpolation");
        QTest::addColumn<QString>("interp");
        QTest::addColumn<bool>("nFactorOne");
        QTest::newRow("bilinear, outermost ring") << int(SiemensStarData::Bilinear) << "bilinear" << false;
        QTest::newRow("nearest, outermost ring") << int(SiemensStarData::Nearest) << "nearest" << false;
        QTest::newRow("bicubic, n-factor 1") << int(SiemensStarData::Bicubic) << "bicubic" << true;
    }

    void ctrlClickGivesTheToolsNumbers()
    {
        QFETCH(int, interpolation);
        QFETCH(QString, interp);
        QFETCH(bool, nFactorOne);
        QVERIFY(openImage(*window, roomyPath));
        setInterpolation(SiemensStarData::Interpolation(interpolation));
        if (nFactorOne)
            QTest::mouseClick(control<QPushButton>(*window, "nFactorEqualOneButton"), Qt::LeftButton);
        view(*window)->roiSize = 84;
        clickAt(*window, roomyCenter, Qt::ControlModifier);
        QCOMPARE(analyzer().ringCount, 42);
        const QMap<QString, double> printed = toolNumbers(roomyPath, analyzer(), interp, nFactorOne ? "one" : "outer");
        QString differences;
        QVERIFY2(sameNumbers(analyzer(), printed, &differences), qPrintable(differences));
        QVERIFY2(sameLine(copiedLine(), printed, &differences), qPrintable(differences));
    }

    void keyAGivesTheToolsNumbers()
    {
        QVERIFY(openImage(*window, roomyPath));
        QVERIFY(pressKey(*window, Qt::Key_A));
        // Found where the star was drawn, its rings filling the star.
        QCOMPARE_LE(QLineF(analyzer().center, roomyCenter).length(), 0.5);
        QCOMPARE_GE(analyzer().ringCount, 50);
        const QMap<QString, double> printed = toolNumbers(roomyPath, analyzer(), "bilinear", "outer");
        QString differences;
        QVERIFY2(sameNumbers(analyzer(), printed, &differences), qPrintable(differences));
        QVERIFY2(sameLine(copiedLine(), printed, &differences), qPrintable(differences));
    }

    void batchLineGivesTheToolsNumbers()
    {
        QTemporaryDir folder;
        QVERIFY(QFile::copy(roomyPath, folder.filePath("star.tif")));
        const QString protocol = dir.filePath("recipe-protocol.txt");
        KalvorTest::FileChooserStub chooser;
        chooser.answerNext(folder.path());
        chooser.answerNext(protocol);
        const QStringList boxes = runBatchDialog(*window, [](StackDialogWidget *dialog) {
            QTest::mouseClick(dialog->findChild<QToolButton *>("toolButton_imgfolder"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QToolButton *>("toolButton_protocol"), Qt::LeftButton);
            QTest::mouseClick(dialog->findChild<QPushButton *>("pushButton_run"), Qt::LeftButton);
        });
        QCOMPARE(boxes, QStringList{"Batch process: Finished"});
        QFile file(protocol);
        QVERIFY(file.open(QIODevice::ReadOnly | QIODevice::Text));
        const QStringList lines = QString::fromUtf8(file.readAll()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        const QStringList fields = lines[1].split('\t');
        QCOMPARE(fields.size(), 8);
        QCOMPARE(fields[0], QStringLiteral("star.tif"));
        // The line's centre and radius are those the window measured with.
        QCOMPARE(fields[6].toDouble(), std::round(analyzer().center.x() * 1e6) / 1e6);
        QCOMPARE(fields[7].toDouble(), std::round(analyzer().center.y() * 1e6) / 1e6);
        QCOMPARE(int(fields[5].toDouble()), analyzer().ringCount);

        const QMap<QString, double> printed = toolNumbers(folder.filePath("star.tif"), analyzer(), "bilinear", "outer");
        QString differences;
        QVERIFY2(sameNumbers(analyzer(), printed, &differences), qPrintable(differences));
        const char *const keys[3] = {"mtf10_R", "mtf10_G", "mtf10_B"};
        for (int c = 0; c < 3; ++c) {
            const double shown = fields[c + 1].toDouble();
            QVERIFY2(std::abs(shown - printed.value(keys[c])) <= 2e-6,
                     qPrintable(QString("%1: line %2, measure_star %3")
                                    .arg(keys[c], fields[c + 1])
                                    .arg(printed.value(keys[c]), 0, 'g', 9)));
        }
    }
};

KALVOR_TEST_MAIN(TestRecipe)
#include "tst_gl_recipe.moc"
