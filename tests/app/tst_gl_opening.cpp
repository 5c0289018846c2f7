/*
 * Drives the real main window through opening images and checks what the engine holds, what the
 * scene shows, the state of the controls and the text of message boxes. One window and one
 * temporary directory serve the whole run, so the image a test opens is still current when the
 * next one starts. Most tests render a star, write it to the directory, open it through the driver
 * helpers and compare the engine's samples with their own. The tests run in the order they are
 * declared, and the last one opens good.tif, which the refusal tests write.
 */
#include "DeclaredBitsTiff.h"
#include "WindowDriver.h"

#include "framework/widgets/ExtendedHistogramWidget.h"
#include "modules/geoImage/orva/OrvaImage.h"
#include "modules/geoImage/orva/OrvaPixelBuffer.h"
#include "support/DeniedRead.h"
#include "support/FileChooserStub.h"
#include "support/RecordingSink.h"
#include "support/TestMain.h"

#include <QDir>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QMenuBar>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

using KalvorTest::SyntheticStar;
using namespace WindowDriver;

namespace {

// Width and height differ, the centre lies off the pixel grid and the three sigma values are
// unequal, so swapped axes or channels do not go unnoticed in a comparison.
SyntheticStar smallStar()
{
    return SyntheticStar{.width = 240, .height = 200, .centerX = 120.3, .centerY = 99.6, .sigma = {1.2, 1.5, 1.8}};
}

// The same image as 8-bit samples.
cv::Mat to8Bit(const cv::Mat &image16)
{
    cv::Mat image8;
    // 65535 / 257 is exactly 255, so full scale maps to full scale; values between are rounded.
    // Only the depth changes: the number of channels stays.
    image16.convertTo(image8, CV_8U, 1.0 / 257.0);
    return image8;
}

// Root reads any file whatever its mode bits, by two capabilities. Without
// them in the calling thread's effective set (the GUI thread, where the
// dialogs and the recent list look at the file) it is held to the mode bits
// like any user; for a user without them this changes nothing. Restored when
// it goes.
class WithoutFileModeOverride
{
public:
    // Reads the thread's capability sets, keeps them in m_saved and writes back a copy with the
    // two effective bits cleared. The permitted set is left alone, and that is what lets the
    // destructor raise the bits again.
    WithoutFileModeOverride()
    {
        // On failure m_changed stays false, so the destructor does not write back sets that were
        // never read.
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        // Version 3 of the interface splits each 64-bit set into two 32-bit words, hence two
        // structs. CAP_TO_INDEX picks the word and CAP_TO_MASK the bit: CAP_DAC_OVERRIDE is 1 and
        // CAP_DAC_READ_SEARCH is 2, so both lie in word 0, with masks 0x2 and 0x4.
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        m_changed = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    // Capabilities belong to a thread, so the object must be destroyed on the thread that made it.
    ~WithoutFileModeOverride()
    {
        if (m_changed)
            syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would write the saved sets back a second time, possibly while the other object should
    // still hold them down.
    Q_DISABLE_COPY_MOVE(WithoutFileModeOverride)

private:
    // A pid of 0 means the calling thread.
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_changed = false;
};

// Gives the largest absolute difference over all samples and channels. Images of different size or
// type give -1, so a comparison with 0.0 fails for them too, and cv::norm is not called on a pair
// it would reject.
double maxDifference(const cv::Mat &a, const cv::Mat &b)
{
    if (a.size() != b.size() || a.type() != b.type())
        return -1;
    return cv::norm(a, b, cv::NORM_INF);
}

} // namespace

// Opening images of every kind into the window, and refusing what cannot be
// measured without losing the image shown.
class TestOpening : public QObject
{
    Q_OBJECT

    std::unique_ptr<MainWindow> window;
    QTemporaryDir dir;

    // Asks the window for its analyzer on every call, so it follows the image opened last. The
    // refusal tests also compare the data pointer of the result, which works only while the engine
    // hands out its own buffer and not a fresh copy.
    cv::Mat engineImage() const { return window->analyzer().getImage().image(); }

private Q_SLOTS:
    // When a check fails here, Qt Test runs none of the test functions, so they may use window and
    // dir without checking them.
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        window = showWindow();
        QVERIFY(window);
    }

    // Members are destroyed in reverse order of declaration, so without this the directory would
    // be removed while the window still existed.
    void cleanupTestCase() { window.reset(); }

    // A three-channel 16-bit file must reach the engine sample for sample, with no message box,
    // and be shown whole.
    void rgbTiff16()
    {
        const QString path = dir.filePath("star rgb.tif");
        const cv::Mat rgb = smallStar().render();
        QVERIFY(HugeImage::write(path, rgb));
        // The view's context menu can leave the pointing mode; opening brings
        // it back, so that Ctrl+click measures.
        view(*window)->setMode(ZoomView::ModeDrag);
        // Stands before the open so that a box raised during it is noticed; a plain RGB file must
        // raise none.
        KalvorTest::BoxAnswerer box;
        QVERIFY(openImage(*window, path));
        QVERIFY(!box.answered());
        QCOMPARE(window->currentFilePath(), path);
        QVERIFY(window->windowTitle().contains(path));
        QCOMPARE(maxDifference(engineImage(), rgb), 0.0);
        // The picture shown is the whole image, fitted into the view.
        MTFView *v = view(*window);
        QCOMPARE(v->scene()->items().size() >= 1, true);
        QGraphicsPixmapItem *item = nullptr;
        for (QGraphicsItem *candidate : v->scene()->items()) {
            // Items of other kinds give null and are passed over; of several pixmap items the last
            // in the list would be kept.
            if (auto *pixmapItem = dynamic_cast<QGraphicsPixmapItem *>(candidate))
                item = pixmapItem;
        }
        QVERIFY(item);
        QCOMPARE(item->pixmap().size(), QSize(240, 200));
        QVERIFY(v->modeAction(ZoomView::ModePointing)->isChecked());
        // Fitted, then snapped to the nearest scale step (which may overshoot
        // the viewport a little), centred; the zoom animates towards it.
        const auto shown = [v, item] { return v->mapFromScene(item->boundingRect()).boundingRect(); };
        // Measures anew on each call, since the zoom animation changes the view's transform
        // between polls.
        const auto fitted = [v, &shown] {
            const QRect r = shown();
            const QRect port = v->viewport()->rect();
            // The centres may be 4 pixels apart, and one side has to be within a quarter of the
            // viewport's. For a viewport 800 wide a picture from 601 to 999 wide passes. One side
            // is enough because the picture's 240:200 shape need not match the viewport's, which
            // leaves the other side short.
            return (r.center() - port.center()).manhattanLength() <= 4
                && (std::abs(r.width() - port.width()) * 4 < port.width()
                    || std::abs(r.height() - port.height()) * 4 < port.height());
        };
        // Polls for up to 5 seconds while events are processed, so the animation can go on.
        QTRY_VERIFY2_WITH_TIMEOUT(fitted(),
                                  qPrintable(QString("picture at %1,%2 %3x%4 in a viewport of %5x%6")
                                                 .arg(shown().x())
                                                 .arg(shown().y())
                                                 .arg(shown().width())
                                                 .arg(shown().height())
                                                 .arg(v->viewport()->width())
                                                 .arg(v->viewport()->height())),
                                  5000);
    }

    // An 8-bit grey file must come out as three equal 16-bit channels, each sample multiplied by
    // 255.
    void greyPng8()
    {
        const QString path = dir.filePath("grey.png");
        cv::Mat grey;
        cv::extractChannel(to8Bit(smallStar().render()), grey, 1);
        // Puts a known full-scale sample in the corner, so that the scale can be checked at its
        // upper end whatever the star's own brightness.
        grey.at<uchar>(0, 0) = 255;
        QVERIFY(cv::imwrite(path.toStdString(), grey));
        KalvorTest::BoxAnswerer box;
        QVERIFY(openImage(*window, path));
        QVERIFY(!box.answered());
        cv::Mat expected;
        grey.convertTo(expected, CV_16U, 255.0);
        cv::Mat expectedRgb;
        cv::merge(std::vector<cv::Mat>{expected, expected, expected}, expectedRgb);
        QCOMPARE(maxDifference(engineImage(), expectedRgb), 0.0);
        // 255 * 255 is 65025, so 8-bit white does not reach 65535. A factor of 257 would give
        // 65535 and fail here.
        QCOMPARE(engineImage().at<cv::Vec3w>(0, 0), cv::Vec3w(65025, 65025, 65025));
    }

    void noticeForIgnoredChannels_data()
    {
        QTest::addColumn<int>("channels");
        QTest::addColumn<QString>("notice");
        QTest::newRow("rgba png") << 4 << "Found a 4 channel image, 4th channel ignored";
        QTest::newRow("two channels") << 2 << "Found a 2 channel image, 2nd channel ignored";
    }

    // Builds a file with one channel too many or too few for RGB, then checks both the wording of
    // the notice and which channels reach the engine.
    void noticeForIgnoredChannels()
    {
        QFETCH(int, channels);
        QFETCH(QString, notice);
        const cv::Mat rgb8 = to8Bit(smallStar().render());
        std::vector<cv::Mat> planes;
        cv::split(rgb8, planes);
        // For 4 channels this appends a plane filled with 77; for 2 it drops the third colour
        // plane. The constant plane must not show up in the engine's image.
        planes.resize(channels, cv::Mat(rgb8.size(), CV_8U, cv::Scalar(77)));
        cv::Mat file;
        cv::merge(planes, file);
        QString path;
        if (channels == 4) {
            // PNG stores B, G, R, A for OpenCV's writer.
            path = dir.filePath("star.png");
            cv::Mat bgra;
            // Swaps the first and third channels and leaves the fourth in place.
            cv::cvtColor(file, bgra, cv::COLOR_RGBA2BGRA);
            QVERIFY(cv::imwrite(path.toStdString(), bgra));
        } else {
            path = dir.filePath("two.tif");
            QVERIFY(HugeImage::write(path, file));
        }
        KalvorTest::BoxAnswerer box;
        QVERIFY(openImage(*window, path));
        QVERIFY(box.answered());
        QCOMPARE(box.text(), notice);
        // Pairs of source and destination channel. With four channels the first three map to
        // themselves and the fourth is dropped; with two, channel 0 goes to all three outputs, so
        // the image is grey and channel 1 is unused.
        std::vector<int> fromTo =
            channels == 4 ? std::vector<int>{0, 0, 1, 1, 2, 2} : std::vector<int>{0, 0, 0, 1, 0, 2};
        // mixChannels does not allocate its output, so the size and type must be set here. The
        // vector below holds a header on the same pixels, which is how the result gets into
        // expected8.
        cv::Mat expected8(rgb8.size(), CV_8UC3);
        cv::mixChannels(std::vector<cv::Mat>{file}, std::vector<cv::Mat>{expected8}, fromTo);
        cv::Mat expected;
        expected8.convertTo(expected, CV_16U, 255.0);
        QCOMPARE(maxDifference(engineImage(), expected), 0.0);
    }

    void rawFileIsDemosaicedWithDcb()
    {
        // A B G / G R mosaic of the star; 16-bit samples, little-endian.
        const cv::Mat rgb = SyntheticStar{.width = 64, .height = 48, .centerX = 32, .centerY = 24}.render();
        cv::Mat mosaic(rgb.size(), CV_16U);
        for (int y = 0; y < rgb.rows; ++y) {
            for (int x = 0; x < rgb.cols; ++x) {
                // The rendered image holds R, G, B as 0, 1, 2. Pixel (0, 0) takes 2, its right
                // neighbour and the one below take 1, and the one diagonally below takes 0, which
                // gives the BGGR pattern that the reloaded file must report.
                const int channel = (y % 2 == 0) ? (x % 2 == 0 ? 2 : 1) : (x % 2 == 0 ? 1 : 0);
                mosaic.at<quint16>(y, x) = rgb.at<cv::Vec3w>(y, x)[channel];
            }
        }
        // The matrix was allocated in one piece, so its rows follow each other without gaps and 64
        // * 48 samples make 6144 bytes.
        const QByteArray bytes(reinterpret_cast<const char *>(mosaic.data), int(mosaic.total() * 2));
        const OrvaImage raw(OrvaPixelBuffer(bytes, mosaic.cols, mosaic.rows, mosaic.cols, 0x01100031), OrvaMetaData(),
                            PoseEvent());
        QVERIFY(raw.save(dir.path(), "frame.orva", false, false, -1) > 0);
        const QString path = dir.filePath("frame.orva");
        QVERIFY(openImage(*window, path));
        // Reads the file a second time without the window, to get an expectation that does not
        // come from the engine. It uses the library's own DCB routine, so the comparison checks
        // which method the window chose.
        const QuorImage loaded(path, nullptr);
        QCOMPARE(loaded.format(), int(QuorImage::BayerBGGR));
        const QuorImage dcb = loaded.debayered(NamedEnum::DebayerDCB);
        QCOMPARE(maxDifference(engineImage(), dcb.image()), 0.0);
    }

    void refusedFileKeepsThePreviousImage_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("depth"); // -1: content written as it is
        QTest::newRow("garbage") << "broken.tif" << QByteArray("not an image at all") << -1;
        QTest::newRow("empty file") << "empty.png" << QByteArray() << -1;
        // For the raster rows the content stays empty and unused; the depth tells the test to
        // write a well-formed image of a sample type that is refused.
        QTest::newRow("float raster") << "float.tif" << QByteArray() << int(CV_32F);
        QTest::newRow("signed raster") << "signed.tif" << QByteArray() << int(CV_16S);
    }

    // Opens a good image, then one that must be refused, and checks that path, title and pixel
    // buffer are still those of the good one.
    void refusedFileKeepsThePreviousImage()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, depth);
        const QString good = dir.filePath("good.tif");
        QVERIFY(HugeImage::write(good, smallStar().render()));
        QVERIFY(openImage(*window, good));
        // Shares the engine's pixels and keeps them alive, so their address cannot be given to
        // another image meanwhile. Equal data pointers at the end therefore mean the same buffer.
        const cv::Mat before = engineImage();
        const QString title = window->windowTitle();

        const QString path = dir.filePath(name);
        if (depth < 0) {
            // The file object ends with this block, which closes it and flushes its content before
            // the window opens the path.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
        } else {
            cv::Mat raster(20, 30, CV_MAKETYPE(depth, 1), cv::Scalar(100));
            QVERIFY(HugeImage::write(path, raster));
        }
        RecordingSink log;
        // Made after the good file is open, so the answers it records belong to the refused open
        // alone.
        KalvorTest::BoxAnswerer box;
        QVERIFY(!openImage(*window, path));
        QVERIFY(box.answered());
        QVERIFY2(box.text().startsWith("Could not open " + path), qPrintable(box.text()));
        QVERIFY(log.texts().join('\n').contains("Could not open " + path));
        QCOMPARE(window->currentFilePath(), good);
        QCOMPARE(window->windowTitle(), title);
        QCOMPARE(engineImage().data, before.data);
    }

    // A file that may not be read, or lies in a folder that may not be
    // searched, is refused with the system's reason, whichever way it comes
    // in, and not as a file that is not there or one that no reader
    // understands.
    void unreadableFileSaysPermissionDenied_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("road");
        QTest::addColumn<int>("fileMode");
        QTest::addColumn<int>("folderMode");
        // Without ExeOwner a folder can be listed, but nothing inside it can be reached by path.
        const int readWrite = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const int all = int(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const struct
        {
            const char *what;
            int fileMode;
            int folderMode;
        } places[] = {{"unreadable file", 0, all},
                      {"folder without search permission", readWrite, readWrite},
                      {"folder without any permission", readWrite, 0}};
        // Three places, two names and three roads make 18 rows.
        for (const auto &place : places) {
            for (const char *name : {"locked.tif", "locked.png"}) {
                for (const char *road : {"command line", "recent files", "open dialog"}) {
                    // Qt Test stores a const char * streamed into a row as a QString, which is
                    // what the name and road columns expect.
                    QTest::addRow("%s, %s, %s", place.what, name, road)
                        << name << road << place.fileMode << place.folderMode;
                }
            }
        }
    }

    // Opens the file while it is still readable, takes the permissions away, sends it in again by
    // the given road and expects a refusal that leaves the good image in place.
    void unreadableFileSaysPermissionDenied()
    {
        QFETCH(QString, name);
        QFETCH(QString, road);
        QFETCH(int, fileMode);
        QFETCH(int, folderMode);
        const QString good = dir.filePath("good.tif");
        QVERIFY(HugeImage::write(good, smallStar().render()));
        // The modes are part of the name, so each place has its own folder: readWrite is 0x6000
        // and all is 0x7000, which gives "locked 0 28672", "locked 24576 24576" and "locked 24576
        // 0".
        const QString folder = dir.filePath(QString("locked %1 %2").arg(fileMode).arg(folderMode));
        QVERIFY(QDir().mkpath(folder));
        // The first six characters, "comman", "recent" and "open d", differ, so each road has its
        // own file and its own entry on the recent list.
        const QString path = folder + '/' + road.left(6) + ' ' + name;
        QFile::remove(path);
        if (path.endsWith(".tif"))
            QVERIFY(HugeImage::write(path, smallStar().render()));
        else
            QVERIFY(cv::imwrite(path.toStdString(), to8Bit(smallStar().render())));
        // On the recent list, as a file opened before.
        QVERIFY(openImage(*window, path));
        // The good file must be opened last: two of the roads take currentFilePath() == path as a
        // sign of success, which would hold from the start if the locked file were still current.
        QVERIFY(openImage(*window, good));
        const cv::Mat before = engineImage();

        // The file comes first, because once the folder loses its search permission the file can
        // no longer be reached to change its mode. The guard below restores them the other way
        // round for the same reason.
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions(fileMode)));
        QVERIFY(QFile::setPermissions(folder, QFileDevice::Permissions(folderMode)));
        // Runs on an early return from a failed check too. Otherwise the locked folder would stay
        // behind, and the temporary directory could not be emptied by an ordinary user.
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
            QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        });
        // Where this process reads the file whatever the modes say (root),
        // the loader's probe fails for it as the system does for anyone else.
        // Asked before the capabilities go: the file is read on a pool
        // thread, which may keep them.
        const KalvorTest::DeniedRead denied(KalvorTest::DeniedRead::ifReadable(path));
        const WithoutFileModeOverride unprivileged;

        RecordingSink log;
        KalvorTest::BoxAnswerer box;
        bool opened = true;
        if (road == "command line") {
            opened = openImage(*window, path);
        } else if (road == "recent files") {
            QAction *recent = nullptr;
            for (QAction *action : window->menuBar()->findChildren<QAction *>()) {
                // A recent entry is recognised by its tool tip, which holds the full path; the
                // first match is taken.
                if (action->toolTip() == path && !recent)
                    recent = action;
            }
            QVERIFY2(recent, "the file is not on the recent list");
            recent->trigger();
            opened = window->currentFilePath() == path;
        } else {
            KalvorTest::FileChooserStub chooser;
            // The answer has to be in place before the slot runs, since the slot asks for the file
            // name.
            chooser.answerNext(path);
            // Called by name through the meta-object; the result is false if there is no such
            // invokable method.
            QVERIFY(QMetaObject::invokeMethod(window.get(), "openSDIDialog"));
            QCOMPARE(chooser.requests().size(), 1);
            QCOMPARE(chooser.last().kind, FileChooser::Kind::OpenFile);
            QCOMPARE(chooser.last().caption, QStringLiteral("Open File"));
            opened = window->currentFilePath() == path;
        }
        QVERIFY(!opened);
        QVERIFY(box.waitForBoxes());
        const QString shown = box.text();
        // The system's own text for EACCES, so the check does not depend on a fixed wording or
        // language.
        const QString reason = qt_error_string(EACCES);
        QVERIFY2(shown.startsWith("Could not open " + path) && shown.contains(reason), qPrintable(shown));
        // These are the messages for a missing file and for one the TIFF reader cannot understand;
        // neither may take the place of the permission error.
        QVERIFY2(!shown.contains("File not found") && !shown.contains("could not open tiff image"), qPrintable(shown));
        QVERIFY2(log.texts().filter(reason).size() >= 1, qPrintable(log.texts().join('\n')));
        QCOMPARE(window->currentFilePath(), good);
        QCOMPARE(engineImage().data, before.data);
    }

    // Moves controls away from their defaults, opens an image and checks which go back. Step,
    // maximum radius, external normalisation, interpolation and homography are reset, while the
    // ring count of 30 is kept.
    void secondOpenResetsControls()
    {
        const QString path = dir.filePath("again.tif");
        QVERIFY(HugeImage::write(path, smallStar().render()));
        auto *step = control<QDoubleSpinBox>(*window, "ringStepBox");
        auto *rings = control<QSpinBox>(*window, "ringCountBox");
        auto *rMax = control<QSpinBox>(*window, "rMaxBox");
        auto *extNorm = control<QPushButton>(*window, "extNormButton");
        auto *nearest = control<QPushButton>(*window, "nearestButton");
        step->setValue(2.0);
        rings->setValue(30);
        rMax->setValue(4000);
        extNorm->setChecked(true);
        auto *homography = control<QPushButton>(*window, "homographyButton");
        homography->setChecked(true);
        // A click sends the clicked signal as a user's would; setChecked alone would only toggle
        // the button.
        QTest::mouseClick(nearest, Qt::LeftButton);
        QVERIFY(openImage(*window, path));
        // The new image has no markers: the rectified plane must be off.
        QVERIFY(!homography->isChecked());
        QVERIFY(!window->analyzer().useHomography);
        QCOMPARE(step->value(), 1.0);
        QCOMPARE(rings->value(), 30);
        QCOMPARE(rMax->value(), 0);
        QVERIFY(!extNorm->isChecked());
        QVERIFY(!nearest->isChecked());
        QVERIFY(control<QPushButton>(*window, "bilinearButton")->isChecked());
        const SiemensStarAnalyzer &a = window->analyzer();
        QCOMPARE(a.ringStep, 1.0);
        // The analyzer's three flags must agree with the buttons: exactly one interpolation is on.
        QVERIFY(a.useBilinear && !a.useNearest && !a.useBicubic);
        // A marker at (-1, -1) is one not set, so none may be carried over from the previous
        // image.
        for (const QPointF &marker : a.data->externalMarkers)
            QCOMPARE(marker, QPointF(-1, -1));
        // The circle-SLE boxes' values reach the new analyzer.
        QCOMPARE(a.cSLEStep, control<QDoubleSpinBox>(*window, "cSLEStepBox")->value());
        QCOMPARE(a.cSLEMax, control<QSpinBox>(*window, "cSLEMaxBox")->value());
        QCOMPARE(a.cSLEOffset, control<QSpinBox>(*window, "cSLEOffsetBox")->value());
        rings->setValue(42);
        QVERIFY(waitForSettledControls(*window));
    }

    // A change of the histogram's bounds redraws the picture 200 ms later
    // with the new mapping; while the user drags, only the release does.
    void histogramChangesRedrawThePicture()
    {
        const QString path = dir.filePath("histogram.tif");
        QVERIFY(HugeImage::write(path, smallStar().render()));
        QVERIFY(openImage(*window, path));
        auto *histogram = window->findChild<ExtendedHistogramWidget *>();
        QVERIFY(histogram);
        // The item is looked up once and used to the end, so the test relies on a redraw giving
        // this same item a new pixmap.
        QGraphicsPixmapItem *item = nullptr;
        for (QGraphicsItem *candidate : view(*window)->scene()->items()) {
            if (auto *pixmapItem = dynamic_cast<QGraphicsPixmapItem *>(candidate))
                item = pixmapItem;
        }
        QVERIFY(item);
        // The automatic adjustment after opening redraws once by itself.
        auto *refresh = window->findChild<QTimer *>("histogramRefreshTimer");
        QVERIFY(refresh);
        // Lets that first redraw finish, so that the key taken below changes only through the
        // test's own actions.
        QVERIFY(waitForSettledPicture(*window));
        // Both sides are brought to the same format, so that the comparison is about colours and
        // not about how the pixmap stores them.
        const auto shown = [item] { return item->pixmap().toImage().convertToFormat(QImage::Format_RGB888); };
        const auto expected = [this, histogram] {
            return window->analyzer()
                .getImage()
                .toQImage(histogram->settings(), NamedEnum::DebayerNone)
                .convertToFormat(QImage::Format_RGB888);
        };

        // The cache key changes when the pixmap is replaced or altered, so it shows whether a
        // redraw took place without comparing pixels.
        qint64 key = item->pixmap().cacheKey();
        histogram->setBounds(10000, 40000);
        // Right after the change the old picture must still be there, with only the timer running.
        QCOMPARE(item->pixmap().cacheKey(), key);
        QVERIFY(refresh->isActive());
        QVERIFY(waitForSettledPicture(*window));
        QVERIFY(item->pixmap().cacheKey() != key);
        QCOMPARE(shown(), expected());

        key = item->pixmap().cacheKey();
        QVERIFY(QMetaObject::invokeMethod(histogram, "userIsInteracting", Q_ARG(bool, true)));
        histogram->setBounds(20000, 30000);
        // Nothing scheduled while the user drags.
        QVERIFY(!refresh->isActive());
        QCOMPARE(item->pixmap().cacheKey(), key);
        QVERIFY(QMetaObject::invokeMethod(histogram, "userIsInteracting", Q_ARG(bool, false)));
        // At once, on the pool: no refresh scheduled.
        QVERIFY(!refresh->isActive());
        QVERIFY(waitForSettledPicture(*window));
        QVERIFY(item->pixmap().cacheKey() != key);
        QCOMPARE(shown(), expected());
    }

    // A 12-bit camera's TIFF shows from black to the white it declares: the
    // histogram's bounds end at 4095 and the star's white sectors show
    // white, not the near black that 4095 of 65535 would be.
    void twelveBitTiffShowsItsWhite()
    {
        SyntheticStar star = smallStar();
        star.white = 4095;
        const cv::Mat samples = star.render();
        double brightest = 0;
        // minMaxLoc takes single-channel data; reshape(1) views the three channels as one without
        // copying.
        cv::minMaxLoc(samples.reshape(1), nullptr, &brightest);
        // Makes sure the star comes close to its white of 4095; a dim rendering would make the
        // brightness check below say little.
        QCOMPARE_GE(brightest, 4000.0);
        const QString path = dir.filePath("twelve.tif");
        QVERIFY(KalvorTest::writeDeclaredBitsTiff(path, samples, 12));
        QVERIFY(openImage(*window, path));
        QVERIFY(waitForSettledPicture(*window));
        auto *histogram = window->findChild<ExtendedHistogramWidget *>();
        QVERIFY(histogram);
        // Starting from -1, bounds that were not filled in would fail the checks.
        double min = -1;
        double max = -1;
        histogram->getBounds(min, max);
        QCOMPARE(min, 0.0);
        QCOMPARE(max, 4095.0);
        QGraphicsPixmapItem *item = nullptr;
        for (QGraphicsItem *candidate : view(*window)->scene()->items()) {
            if (auto *pixmapItem = dynamic_cast<QGraphicsPixmapItem *>(candidate))
                item = pixmapItem;
        }
        QVERIFY(item);
        // The matrix below borrows this image's memory, so the image must outlive it. The line
        // length is passed as the step because QImage may pad its rows.
        const QImage picture = item->pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
        cv::Mat shown(picture.height(), picture.width(), CV_8UC1, const_cast<uchar *>(picture.constBits()),
                      size_t(picture.bytesPerLine()));
        double shownBrightest = 0;
        cv::minMaxLoc(shown, nullptr, &shownBrightest);
        // With a brightest sample of 4000, 255 * 4000 / 4095 is 249.08, so at least 248 must be
        // shown; one level is left for rounding. Scaled against 65535 the same sample would show
        // as about 15.
        QCOMPARE_GE(shownBrightest, std::floor(255 * brightest / 4095) - 1);
        // The zoom is animated, so the window is grabbed only once the view has come to rest.
        QVERIFY(waitForSteadyView(view(*window)));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/opening-twelve-bit.png"));
    }

    void screenshot()
    {
        QVERIFY(openImage(*window, dir.filePath("good.tif")));
        QVERIFY(waitForSteadyView(view(*window)));
        QVERIFY(window->grab().save(QCoreApplication::applicationDirPath() + "/opening-screenshot.png"));
    }
};

// The Q_OBJECT class is defined in a .cpp, so the moc output has to be included after it; without
// it the meta-object code would be undefined.
KALVOR_TEST_MAIN(TestOpening)
#include "tst_gl_opening.moc"
