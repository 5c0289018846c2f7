/*
 * Checks the text and image files that the protocol export produces. The first tests feed
 * hand-made records to mtfProtocolCsv and protocolBlock and compare the output with text written
 * out by hand. A further test measures a synthetic star with the engine, exports the record and
 * parses the numbers back, so errors in either step show. The last tests run FolderWriter on
 * temporary folders, for successful writes and for collected failures. The tests share no state;
 * the helpers at the top supply the sample record and take the CSV apart.
 */
#include "app/ProtocolExport.h"
#include "engine/SiemensStarAnalyzer.h"

#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

using namespace ProtocolExport;
using KalvorTest::SyntheticStar;

namespace {

// A record with five ring values per channel and every protocol value set.
SiemensStarData fiveRings()
{
    SiemensStarData data;
    // The frequencies fall as the index rises, so an export that wrote index 0 first would put
    // 0.500 on top instead of 0.100.
    data.ringFrequency = {QList<double>{0.5, 0.4, 0.3, 0.2, 0.1}, QList<double>{0.5, 0.4, 0.3, 0.2, 0.1},
                          QList<double>{0.5, 0.4, 0.3, 0.2, 0.1}};
    // The values differ between channels and rings, so a swapped column or a wrong index changes
    // the text.
    data.mtf = {QList<double>{0.11, 0.22, 0.33, 0.44, 0.55}, QList<double>{0.1, 0.2, 0.3, 0.4, 0.5},
                QList<double>{0.01, 0.02, 0.03, 0.04, 0.05}};
    // The -1 is printed like any other number in the protocol block, as -1.000.
    data.mtf10Poly = {0.4561, 0.3, -1};
    data.setMtfGauss(0, 0.25, 0.1);
    data.setMtfGauss(1, 0.125, 0.1);
    // Two thirds must round up to 0.667, while the sigma 2.0004 below must round down to 2.000.
    data.setMtfGauss(2, 2.0 / 3.0, 0.1);
    data.psfGauss[0].psfSigma = 1.5;
    data.psfGauss[1].psfSigma = 1.75;
    data.psfGauss[2].psfSigma = 2.0004;
    data.mtf10 = {0.3, 0.31, 0.32};
    return data;
}

QStringList lines(const QByteArray &csv)
{
    QStringList result = QString::fromUtf8(csv).split('\n');
    // Text that ends in a newline splits into one empty piece too many. Only that one is dropped,
    // so a stray blank line at the end would still raise the count.
    if (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// The numbers of a line behind its label, split at "|" or ";".
QList<double> numbersOf(const QString &line, const QString &label, QChar separator)
{
    // The result is empty when the label does not match or when one piece is not a number, so
    // callers must check the size before they index.
    QList<double> numbers;
    if (!line.startsWith(label))
        return numbers;
    for (const QString &piece : line.mid(label.size()).split(separator)) {
        bool ok = false;
        numbers << piece.toDouble(&ok);
        if (!ok)
            return {};
    }
    return numbers;
}

} // namespace

// QTest runs the private slots as tests; a slot ending in _data fills the table of rows for the
// slot with the same name before it.
class TestProtocolExport : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The whole file, written out by hand from the layout.
    void csvLayout()
    {
        const QByteArray csv = mtfProtocolCsv(fiveRings(), QPointF(412.25, 87.5));
        const QByteArray expected = "Spatial frequency f_s and according MTF values (R|G|B)\n"
                                    "f_s [line/pixel], MTFvalue_R, MTFvalue_G, MTFvalue_B \n"
                                    "_____________________________________________________\n"
                                    "0.100;0.550;0.500;0.050\n"
                                    "0.200;0.440;0.400;0.040\n"
                                    "0.300;0.330;0.300;0.030\n"
                                    "0.400;0.220;0.200;0.020\n"
                                    "0.500;0.110;0.100;0.010\n"
                                    "________________________ Begin Protocol ________________________\n"
                                    "MTF10 polynomial approx. R|G|B: 0.456|0.300|-1.000\n"
                                    "MTF10 Gaussian approx. R|G|B: 0.250|0.125|0.667\n"
                                    "Sigma of PSF Gaussian approx. R|G|B: 1.500|1.750|2.000\n"
                                    "Center (x,y) = (412.250,87.500)\n"
                                    "-----------------------------------------------------------------\n"
                                    "MTF10 R|G|B: 0.300|0.310|0.320\n"
                                    "_________________________ End Protocol _________________________\n";
        QCOMPARE(csv, expected);
        // Three heading lines, five ring lines and the eight lines of the protocol block.
        QCOMPARE(lines(csv).size(), 16);
    }

    // The log streams the same pieces with a blank after each.
    void protocolBlockPieces()
    {
        const QList<QStringList> block = protocolBlock(fiveRings(), QPointF(1, 2));
        QCOMPARE(block.size(), 8);
        // The label keeps its own trailing blank and the separators are pieces of their own, so
        // joining the pieces without anything between them gives the line of the CSV file.
        QCOMPARE(block[1], QStringList({"MTF10 polynomial approx. R|G|B: ", "0.456", "|", "0.300", "|", "-1.000"}));
        QCOMPARE(block[4], QStringList({"Center (x,y) = (", "1.000", ",", "2.000", ")"}));
        QCOMPARE(block[5], QStringList({QString(65, '-')}));
    }

    // The ring lines follow the green list; a shorter channel reads "not measured".
    void ringLinesFollowGreen_data()
    {
        QTest::addColumn<int>("redCount");
        QTest::addColumn<int>("greenCount");
        QTest::addColumn<int>("blueCount");
        QTest::addColumn<QStringList>("ringLines");
        QTest::newRow("blue shorter") << 2 << 2 << 1
                                      << QStringList({"0.200;0.000;-0.500;-1.000", "0.100;1.000;0.500;0.250"});
        // Without green values there are no ring lines, although red and blue have two each;
        // headings and block remain, 11 lines in all.
        QTest::newRow("green empty") << 2 << 0 << 2 << QStringList();
        QTest::newRow("green longer than its frequencies")
            << 3 << 3 << 3
            << QStringList({"-1.000;0.000;-0.500;-1.000", "0.200;0.000;-0.500;-1.000", "0.100;1.000;0.500;0.250"});
    }

    void ringLinesFollowGreen()
    {
        QFETCH(int, redCount);
        QFETCH(int, greenCount);
        QFETCH(int, blueCount);
        QFETCH(QStringList, ringLines);
        SiemensStarData data;
        // Only green gets frequencies, so the first column has to come from channel 1. With three
        // green values, index 2 has no frequency and its line starts with -1.000.
        data.ringFrequency[1] = {0.1, 0.2};
        const QList<double> red{1.0, 0.0, 0.0}, green{0.5, -0.5, -0.5}, blue{0.25, -1.0, -1.0};
        // Cutting the lists sets the case: with blueCount 1, blue keeps 0.25 and index 1 is
        // missing, which the file shows as -1.000.
        data.mtf = {red.mid(0, redCount), green.mid(0, greenCount), blue.mid(0, blueCount)};
        const QStringList all = lines(mtfProtocolCsv(data, QPointF()));
        // The total is checked as well, since the comparison of the middle part alone would not
        // notice extra ring lines.
        QCOMPARE(all.size(), 3 + ringLines.size() + 8);
        QCOMPARE(all.mid(3, ringLines.size()), ringLines);
    }

    // A measurement of a synthetic star by the engine, run as the window runs
    // it: the file carries the record's numbers, and the PSF sigma is the
    // star's blur.
    void measuredStar()
    {
        SyntheticStar star;
        star.width = 240;
        star.height = 240;
        star.centerX = 120.3;
        star.centerY = 119.7;
        star.sigma = {1.5, 1.75, 2.0};
        SiemensStarAnalyzer analyzer;
        analyzer.initData();
        analyzer.setImage(QuorImage(star.render(), QuorImage::RGB));
        analyzer.fixedRadius = true;
        // Bicubic sampling and unit n-factors, so that the blur is all the star shows.
        analyzer.useBilinear = false;
        analyzer.useBicubic = true;
        MeasureOptions options;
        options.nFactorRule = NFactorRule::One;
        QCOMPARE(analyzer.measureAt(QPointF(star.centerX, star.centerY), options), MeasureStatus::Measured);
        const SiemensStarData &d = *analyzer.data;

        const QStringList all = lines(mtfProtocolCsv(d, analyzer.center));
        const qsizetype n = d.mtf[1].size();
        QVERIFY(n >= 10);
        QCOMPARE(all.size(), 3 + n + 8);
        // The largest error of rounding to three decimals: 0.1234 is written as 0.123, which is
        // 0.0004 off.
        const double half = 0.0005; // three decimals, rounded
        for (qsizetype row = 0; row < n; ++row) {
            // Undoes the reversed order of the file: with n = 10, row 0 holds index 9 and row 9
            // holds index 0.
            const qsizetype i = n - 1 - row;
            const QList<double> values = numbersOf(all[3 + row], QString(), ';');
            QCOMPARE(values.size(), 4);
            QCOMPARE_LE(std::abs(values[0] - d.ringFrequency[1][i]), half);
            for (int c = 0; c < 3; ++c)
                QCOMPARE_LE(std::abs(values[1 + c] - d.mtf[c][i]), half);
        }
        // Highest index first: the outer rings' low frequencies lead.
        QCOMPARE_LT(numbersOf(all[3], QString(), ';')[0], numbersOf(all[3 + n - 1], QString(), ';')[0]);

        // The block starts behind the headings and n ring lines. Its index 0 is the Begin line, so
        // the Gaussian MTF10 stands at 2, the sigma at 3 and the centre at 4.
        const QStringList block = all.mid(3 + n);
        const QList<double> sigma = numbersOf(block[3], "Sigma of PSF Gaussian approx. R|G|B: ", '|');
        QCOMPARE(sigma.size(), 3);
        const QList<double> gauss = numbersOf(block[2], "MTF10 Gaussian approx. R|G|B: ", '|');
        QCOMPARE(gauss.size(), 3);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE_LE(std::abs(sigma[c] - d.psfGauss[c].psfSigma), half);
            QCOMPARE_LE(std::abs(gauss[c] - d.mtf10GaussOf(c)), half);
            // Independent of the engine: the blur the star was drawn with.
            QCOMPARE_LE(std::abs(sigma[c] - star.sigma[c]), 0.03 * star.sigma[c]);
            // The 3 % tolerance is for the measurement and far exceeds the rounding: for a sigma
            // of 1.5 it allows 0.045.
            QCOMPARE_LE(std::abs(gauss[c] - SyntheticStar::analyticMtf10(star.sigma[c])),
                        0.03 * SyntheticStar::analyticMtf10(star.sigma[c]));
        }
        QCOMPARE(block[4], QStringLiteral("Center (x,y) = (120.300,119.700)"));
    }

    void writerWritesByTheSuffix()
    {
        QTemporaryDir dir;
        FolderWriter writer(dir.path());
        // Unequal sides, so that swapped width and height would show when the file is read back.
        QImage image(31, 17, QImage::Format_RGB32);
        image.fill(QColor(10, 200, 30));
        QVERIFY(writer.writeImage("/plot.png", image));
        QVERIFY(writer.writeBytes("/table.csv", "a;b\n"));
        QVERIFY(writer.failures().isEmpty());

        QFile png(dir.filePath("plot.png"));
        QVERIFY(png.open(QIODevice::ReadOnly));
        // The eight signature bytes prove that the suffix chose the PNG format; as PNG is
        // lossless, the colour below can be compared exactly.
        QCOMPARE(png.read(8), QByteArray("\x89PNG\r\n\x1a\n"));
        const QImage back(dir.filePath("plot.png"));
        QCOMPARE(back.size(), image.size());
        QCOMPARE(back.pixelColor(5, 5), QColor(10, 200, 30));
        QFile csv(dir.filePath("table.csv"));
        QVERIFY(csv.open(QIODevice::ReadOnly));
        QCOMPARE(csv.readAll(), QByteArray("a;b\n"));

        // A second export replaces the file.
        QVERIFY(writer.writeBytes("/table.csv", "c\n"));
        csv.seek(0);
        QFile again(dir.filePath("table.csv"));
        QVERIFY(again.open(QIODevice::ReadOnly));
        // The new content is shorter than the old, so bytes left over from the first export would
        // show here.
        QCOMPARE(again.readAll(), QByteArray("c\n"));
    }

    // Every failure is kept, in order, and does not stop the other files.
    void writerCollectsFailures()
    {
        QTemporaryDir dir;
        // A folder where the table should go, and a folder that is gone.
        QVERIFY(QDir(dir.path()).mkdir("table.csv"));
        // The folder named table.csv blocks the file of that name, which makes the first write
        // fail while the rest of the directory stays writable.
        FolderWriter writer(dir.path());
        QImage image(4, 4, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(!writer.writeBytes("/table.csv", "x"));
        QVERIFY(writer.writeImage("/plot.png", image));
        // A null image has no pixels to save, so this fails although the folder is fine.
        QVERIFY(!writer.writeImage("/empty.png", QImage()));
        QCOMPARE(writer.failures().size(), 2);
        // Each message begins with the full path of its file, and the successful plot between the
        // two failures leaves no entry.
        QVERIFY2(writer.failures()[0].startsWith(dir.filePath("table.csv") + ": "), qPrintable(writer.failures()[0]));
        QVERIFY2(writer.failures()[1].startsWith(dir.filePath("empty.png") + ": "), qPrintable(writer.failures()[1]));
        QVERIFY(QFile::exists(dir.filePath("plot.png")));

        FolderWriter gone(dir.filePath("no/such/folder"));
        QVERIFY(!gone.writeBytes("/MTFprotocol.csv", "x"));
        QVERIFY(!gone.writeImage("/MTFplot.png", image));
        // Failures are counted per writer: the two collected above do not appear here.
        QCOMPARE(gone.failures().size(), 2);
    }
};

// Since the class with Q_OBJECT is defined in a .cpp file, the output of moc has to be included
// below it, or its meta-object code would be missing at link time.
KALVOR_TEST_MAIN(TestProtocolExport)
#include "tst_protocolexport.moc"
