#include "WindowDriver.h"

#include "support/BoxAnswerer.h"
#include "support/FileChooserStub.h"
#include "support/RecordingSink.h"
#include "support/SyntheticStar.h"
#include "support/TestMain.h"

#include <QAbstractButton>
#include <QDoubleSpinBox>
#include <QTemporaryDir>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// The largest absolute difference of two matrices of one size and type.
double maxDifference(const cv::Mat &a, const cv::Mat &b)
{
    cv::Mat difference;
    cv::absdiff(a.reshape(1), b.reshape(1), difference);
    double largest = 0;
    cv::minMaxLoc(difference, nullptr, &largest);
    return largest;
}

} // namespace

// The blur command on the whole window: the file's own raster blurred and
// saved as TIFF, failures reported.
class TestBlur : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<MainWindow> window;
    QString chosenPath; // the save dialog's answer; empty: cancelled
    KalvorTest::FileChooserStub chooser;
    KalvorTest::BoxAnswerer boxes;

    // The star as a 16-bit (or 8-bit) R, G, B file, with a vertical ramp so
    // that the blur also has to cross smooth gradients.
    QString writeStar(const QString &name, int depth)
    {
        KalvorTest::SyntheticStar star;
        star.width = 200;
        star.height = 160;
        star.centerX = 100.3;
        star.centerY = 80.6;
        star.sigma = {0.6, 0.8, 1.0};
        cv::Mat rgb = star.render();
        cv::Mat bgr;
        cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
        if (depth == CV_8U)
            bgr.convertTo(bgr, CV_8U, 1.0 / 256);
        const QString path = dir.filePath(name);
        return cv::imwrite(path.toStdString(), bgr) ? path : QString();
    }

    bool open(const QString &path) { return WindowDriver::openImage(*window, path); }

    // Runs the command from its menu entry; returns when its box is closed.
    void blur(double sigma)
    {
        auto *sigmaBox = window->findChild<QDoubleSpinBox *>("sigmaBox");
        QVERIFY(sigmaBox);
        sigmaBox->setValue(sigma);
        QAction *action = WindowDriver::menuAction(*window, "Process ring", "&Blur Img");
        QVERIFY(action);
        action->trigger();
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        boxes.saveScreenshots(QStringLiteral("blur-box"));
        chooser.answerOthers([this](const FileChooser::Request &request) {
            if (request.kind != FileChooser::Kind::SaveFile || request.caption != "Save blurred TIF Image"
                || request.filter != "Images (*.tif);;All Files (*)" || !request.start.isEmpty())
                return QStringList();
            return chosenPath.isEmpty() ? QStringList() : QStringList{chosenPath};
        });
        window = WindowDriver::showWindow();
        QVERIFY(window);
    }

    void cleanupTestCase() { window.reset(); }

    // Without an image the command does nothing.
    void nothingWithoutImage()
    {
        const qsizetype asked = chooser.requests().size();
        chosenPath = dir.filePath("never.tif");
        blur(1.5);
        QCOMPARE(chooser.requests().size(), asked);
        QVERIFY(!QFile::exists(chosenPath));
    }

    // The saved file is OpenCV's 9 x 9 Gaussian of the file's own pixels, in
    // the file's own depth.
    void blursTheFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("depth");
        QTest::addColumn<double>("sigma");
        QTest::newRow("16-bit TIFF, sigma 1.5") << "star16.tif" << int(CV_16U) << 1.5;
        QTest::newRow("16-bit TIFF, sigma 0.35") << "star16.tif" << int(CV_16U) << 0.35;
        QTest::newRow("8-bit PNG, sigma 2.0") << "star8.png" << int(CV_8U) << 2.0;
    }

    void blursTheFile()
    {
        QFETCH(QString, name);
        QFETCH(int, depth);
        QFETCH(double, sigma);
        const QString source = writeStar(name, depth);
        QVERIFY(!source.isEmpty());
        QVERIFY(open(source));
        boxes.clear();
        chosenPath = dir.filePath("blurred-" + QFileInfo(name).baseName() + ".tif");
        QFile::remove(chosenPath);

        blur(sigma);

        QCOMPARE(boxes.summaries(), QStringList());
        const cv::Mat original = cv::imread(source.toStdString(), cv::IMREAD_UNCHANGED);
        cv::Mat expected;
        cv::GaussianBlur(original, expected, cv::Size(9, 9), sigma, sigma, cv::BORDER_REFLECT_101);
        const cv::Mat saved = cv::imread(chosenPath.toStdString(), cv::IMREAD_UNCHANGED);
        QCOMPARE(saved.type(), CV_MAKETYPE(depth, 3));
        QCOMPARE(saved.size(), original.size());
        QCOMPARE(maxDifference(saved, expected), 0.0);
        // Not the identity: the blur did something.
        QCOMPARE_GT(maxDifference(saved, original), 10.0);
    }

    // Cancelling writes nothing and says nothing.
    void cancelWritesNothing()
    {
        QVERIFY(open(writeStar("star16.tif", CV_16U)));
        RecordingSink sink;
        boxes.clear();
        const qsizetype asked = chooser.requests().size();
        chosenPath.clear();
        blur(1.5);
        QCOMPARE(chooser.requests().size(), asked + 1);
        QCOMPARE(boxes.summaries(), QStringList());
        QCOMPARE(sink.texts(), QStringList());
    }

    // A file that cannot be written is reported, in the log and to the user.
    void unwritableTarget_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("logged");
        // A folder that is a plain file, so that even root cannot write there.
        QTest::newRow("folder is a file") << "plain-file/blurred.tif"
                                          << "Couldn't create file";
        QTest::newRow("not a TIFF name") << "blurred.png"
                                         << "Unknown file extension";
    }

    void unwritableTarget()
    {
        QFETCH(QString, target);
        QFETCH(QString, logged);
        QFile plain(dir.filePath("plain-file"));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        QVERIFY(open(writeStar("star16.tif", CV_16U)));
        chosenPath = dir.filePath(target);
        RecordingSink sink;
        boxes.clear();

        blur(1.5);

        QVERIFY(!QFile::exists(chosenPath));
        QCOMPARE(boxes.count(), 1);
        QVERIFY2(
            boxes.summaries().first().startsWith("Blur Img: The blurred image could not be saved as\n" + chosenPath),
            qPrintable(boxes.summaries().first()));
        bool found = false;
        for (const auto &[level, text] : sink.messages())
            found = found || (level == Log::Error && text.contains(logged));
        QVERIFY2(found, qPrintable(sink.texts().join('\n')));
    }

    void screenshot() { QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/blur-window.png")); }
};

KALVOR_TEST_MAIN(TestBlur)
#include "tst_gl_blur.moc"
