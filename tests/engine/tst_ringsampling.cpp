/*
 * Checks the values the analyzer samples along concentric rings, both on the image plane and on
 * the plane rectified by a homography. Most tests build a small synthetic image, hand it to an
 * analyzer, run measureRings and read single samples through signalAt. The expected values come
 * from the Reference sampler, from a padded copy of the image, or from levels known in advance.
 * Reference repeats the single-precision positions of the method, because the tolerances are too
 * tight for positions computed in another way. Further tests cover thread counts, selective
 * sampling and the interpolation kernel by itself.
 */
#include "EngineTestSupport.h"
#include "support/TestMain.h"

#include <opencv2/core.hpp>

#include <omp.h>

using D = SiemensStarData;

namespace {

// Pixel values without any low-order structure, so that every interpolation
// weight matters: a hashed pattern per pixel and channel.
cv::Mat patternImage(int width, int height)
{
    // The modulo keeps values below 60000, so they fit 16 bits. Neighbours differ strongly: in
    // channel 0, pixel (0, 0) is 0, (1, 0) is 7919 and (0, 1) is 44729, so a stencil that is off
    // by one pixel or has its axes swapped does not go unnoticed.
    cv::Mat m(height, width, CV_16UC3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c)
                m.at<cv::Vec3w>(y, x)[c] = quint16((x * 7919 + y * 104729 + c * 1299709 + x * y * 31) % 60000);
        }
    }
    return m;
}

// The reference sampler, written from the method's formulas: positions in
// single precision, pixel centres at integer + 0.5, columns along y first,
// then along x, with the nested Catmull-Rom form.
struct Reference
{
    // Copying a cv::Mat shares the pixel buffer, so the image must not be modified while a
    // Reference is in use.
    cv::Mat image;
    double cx;
    double cy;
    double radius;

    // 3600 samples make one turn in steps of 0.1 degrees; y grows downwards, so k = 0 lies below
    // the centre and k = 900 to its left. Keep the shortened pi and the float rounding: a shift of
    // 1e-6 pixels across a step of 60000 already changes a value by 0.06, far above the 1e-7 the
    // tests allow.
    void position(int k, float &x, float &y) const
    {
        const double theta = k * 3.141592 / 1800;
        const float r = float(radius);
        x = float(cx - r * std::sin(theta));
        y = float(cy + r * std::cos(theta));
    }
    double pixel(int x, int y, int c) const { return image.at<cv::Vec3w>(y, x)[c]; }

    // The cast truncates towards zero, which equals floor only for positions that are not
    // negative. There is no border handling here or in the other samplers, so the whole stencil
    // has to lie inside the image.
    double nearest(int k, int c) const
    {
        float x, y;
        position(k, x, y);
        return pixel(int(x), int(y), c);
    }
    // The pixel whose centre lies at or before the sample, and the fractions.
    void origin(int k, int &ox, int &oy, double &tx, double &ty) const
    {
        float x, y;
        position(k, x, y);
        // Subtracting 0.5 moves from pixel edges to pixel centres. For x = 10.3 this gives ox = 9,
        // whose centre is 9.5, and tx = 0.8; for x = 10.5 it gives ox = 10 and tx = 0.
        ox = int(std::floor(x - 0.5));
        oy = int(std::floor(y - 0.5));
        tx = x - (ox + 0.5);
        ty = y - (oy + 0.5);
    }
    double bilinear(int k, int c) const
    {
        int ox, oy;
        double tx, ty;
        origin(k, ox, oy, tx, ty);
        const double c0 = pixel(ox, oy, c) + ty * (pixel(ox, oy + 1, c) - pixel(ox, oy, c));
        const double c1 = pixel(ox + 1, oy, c) + ty * (pixel(ox + 1, oy + 1, c) - pixel(ox + 1, oy, c));
        return std::clamp(c0 + tx * (c1 - c0), 0.0, 65535.0);
    }
    // Interpolates between p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the slopes. The
    // result can leave the range of its inputs: 0, 0, 0, 65535 at t = 0.5 gives about -4096, which
    // is why bicubic clamps.
    static double cubic(double p0, double p1, double p2, double p3, double t)
    {
        return p1 + 0.5 * t * (p2 - p0 + t * (2 * p0 - 5 * p1 + 4 * p2 - p3 + t * (3 * (p1 - p2) + p3 - p0)));
    }
    double bicubic(int k, int c) const
    {
        int ox, oy;
        double tx, ty;
        origin(k, ox, oy, tx, ty);
        double column[4];
        for (int i = 0; i < 4; ++i) {
            // Columns ox - 1 ... ox + 2 and rows oy - 1 ... oy + 2 form the stencil, so the sample
            // lies between its second and third entry on both axes. Clamping happens once at the
            // end; clamping the columns would change the result near strong edges.
            const int px = ox - 1 + i;
            column[i] = cubic(pixel(px, oy - 1, c), pixel(px, oy, c), pixel(px, oy + 1, c), pixel(px, oy + 2, c), ty);
        }
        return std::clamp(cubic(column[0], column[1], column[2], column[3], tx), 0.0, 65535.0);
    }
};

// Samples rings 1 ... rings, ring n at radius n * step around the centre. It stops after sampling,
// so modulation and fit results are not available to the callers.
void measureRings(SiemensStarAnalyzer &a, const QPointF &centre, int rings, double step)
{
    a.ringStep = step;
    MeasureOptions options;
    options.ringCount = rings;
    a.prepareMeasurement(options);
    a.center = centre;
    a.sampleRings();
}

// Takes the ring number counted from 1, as in the radius formula, while the lists count from 0.
double signalAt(const SiemensStarAnalyzer &a, D::Interpolation interpolation, int channel, int ring, int k,
                bool rectified = false)
{
    const auto &lists = rectified ? a.data->ringSignalsHomography : a.data->ringSignals;
    return lists[D::signalList(interpolation, channel)][ring - 1][k];
}

} // namespace

class TestRingSampling : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesTheFormulas_data()
    {
        QTest::addColumn<double>("cx");
        QTest::addColumn<double>("cy");
        QTest::addColumn<double>("step");
        QTest::addColumn<int>("ring");
        QTest::newRow("ring 1 off centre") << 10.3 << 9.8 << 1.0 << 1;
        QTest::newRow("ring 3, step 1.7") << 11.27 << 10.61 << 1.7 << 3;
        // Ring 4 starts at (10.5, 14.5), exactly on a pixel centre, where both fractions are 0 and
        // the choice of origin matters most.
        QTest::newRow("pixel centre") << 10.5 << 10.5 << 1.0 << 4;
    }

    void matchesTheFormulas()
    {
        QFETCH(double, cx);
        QFETCH(double, cy);
        QFETCH(double, step);
        QFETCH(int, ring);
        const cv::Mat image = patternImage(22, 21);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, image);
        // The ring under test is also the ring count, so the outermost ring is the one compared.
        measureRings(a, QPointF(cx, cy), ring, step);
        const Reference ref{image, cx, cy, ring * step};
        for (int k : {0, 1, 450, 900, 1234, 1800, 2700, 3333, 3599}) {
            for (int c = 0; c < 3; ++c) {
                // Nearest returns one stored pixel and needs no tolerance of its own. The weighted
                // methods may order their operations differently and get 1e-7.
                QCOMPARE(signalAt(a, D::Nearest, c, ring, k), ref.nearest(k, c));
                QCOMPARE_LT(std::abs(signalAt(a, D::Bilinear, c, ring, k) - ref.bilinear(k, c)), 1e-7);
                QCOMPARE_LT(std::abs(signalAt(a, D::Bicubic, c, ring, k) - ref.bicubic(k, c)), 1e-7);
            }
        }
    }

    void samplesRunClockwiseFromBelow()
    {
        // A dot one pixel below, left of, above the centre: samples 0, 900, 1800.
        cv::Mat image(9, 9, CV_16UC3, cv::Scalar::all(0));
        // at() takes row before column, so (5, 4) is the pixel with its centre at x = 4.5, y =
        // 5.5. Each dot sits in its own channel, so a wrong direction of rotation reads 0 instead
        // of 100.
        image.at<cv::Vec3w>(5, 4) = cv::Vec3w(100, 0, 0); // below (4.5, 4.5)
        image.at<cv::Vec3w>(4, 3) = cv::Vec3w(0, 100, 0); // left
        image.at<cv::Vec3w>(3, 4) = cv::Vec3w(0, 0, 100); // above
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, image);
        measureRings(a, QPointF(4.5, 4.5), 1, 1.0);
        // At the pixel centres the weights vanish: every interpolation gives the pixel.
        for (auto mode : {D::Nearest, D::Bilinear, D::Bicubic}) {
            QCOMPARE(signalAt(a, mode, 0, 1, 0), 100.0);
            // The shortened pi puts samples 900 and 1800 a tiny distance off the pixel centres. At
            // 1800 the origin even becomes the column to the left, with a fraction just below 1,
            // hence the tolerance.
            QCOMPARE_LT(std::abs(signalAt(a, mode, 1, 1, 900) - 100.0), 1e-3);
            QCOMPARE_LT(std::abs(signalAt(a, mode, 2, 1, 1800) - 100.0), 1e-3);
        }
    }

    void uniformImageAndClamping()
    {
        // Interpolation weights sum to 1, so a uniform image must come back unchanged at any
        // position.
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, cv::Mat(30, 30, CV_16UC3, cv::Scalar::all(1000)));
        measureRings(a, QPointF(14.7, 15.2), 5, 1.3);
        for (int list = 0; list < 9; ++list) {
            for (int ring = 0; ring < 5; ++ring) {
                for (double v : a.data->ringSignals[list][ring])
                    QCOMPARE(v, 1000.0);
            }
        }

        // A hard step 0 | 65535 makes Catmull-Rom overshoot on both sides.
        cv::Mat step(30, 30, CV_16UC3, cv::Scalar::all(0));
        // colRange is a view into the same pixels, so setTo writes into step itself. The edge lies
        // at x = 15.0, which is also the ring centre below.
        step.colRange(15, 30).setTo(cv::Scalar::all(65535));
        SiemensStarAnalyzer b;
        EngineTest::setUpAnalyzer(b, step);
        measureRings(b, QPointF(15.0, 15.0), 2, 0.7);
        const Reference ref{step, 15.0, 15.0, 0.7};
        int high = 0;
        int low = 0;
        for (int k = 0; k < 3600; ++k) {
            const double v = signalAt(b, D::Bicubic, 0, 1, k);
            QVERIFY(v >= 0 && v <= 65535);
            // The image is constant down each column, so interpolating along y returns the
            // column's value and one row is enough for the unclamped result.
            const double unclamped = [&] {
                int ox, oy;
                double tx, ty;
                ref.origin(k, ox, oy, tx, ty);
                const double p[4] = {ref.pixel(ox - 1, 15, 0), ref.pixel(ox, 15, 0), ref.pixel(ox + 1, 15, 0),
                                     ref.pixel(ox + 2, 15, 0)};
                return Reference::cubic(p[0], p[1], p[2], p[3], tx);
            }();
            if (unclamped > 65535) {
                QCOMPARE(v, 65535.0);
                ++high;
            }
            // At k = 900 the sample lies at x = 14.3, with the stencil 0, 0, 0, 65535 and tx =
            // 0.8, which gives about -4194 before clamping. Opposite, from x = 15.5 on, the
            // stencil 0, 65535, 65535, 65535 overshoots in the same way.
            if (unclamped < 0) {
                QCOMPARE(v, 0.0);
                ++low;
            }
        }
        // Without these counts the test would also pass if the ring missed the overshoot zones.
        QVERIFY(high > 0 && low > 0);
    }

    void borderReplicatesEdgePixels_data()
    {
        QTest::addColumn<double>("cx");
        QTest::addColumn<double>("cy");
        QTest::newRow("top left corner") << 0.3 << 0.6;
        QTest::newRow("bottom right") << 15.7 << 11.2;
        QTest::newRow("outside left") << -2.4 << 6.1;
    }

    // Sampling near the border equals sampling the image padded by replicated
    // edge pixels (OpenCV's own border rule as the oracle).
    void borderReplicatesEdgePixels()
    {
        QFETCH(double, cx);
        QFETCH(double, cy);
        const cv::Mat image = patternImage(16, 12);
        // The padding has to exceed the farthest reach of a stencil, or the padded analyzer would
        // need the border rule under test. For the centre at x = -2.4, ring 6 reaches -8.4 and its
        // stencil column -10, well within 16.
        const int pad = 16;
        cv::Mat padded;
        cv::copyMakeBorder(image, padded, pad, pad, pad, pad, cv::BORDER_REPLICATE);

        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, image);
        measureRings(a, QPointF(cx, cy), 6, 1.0);
        SiemensStarAnalyzer b;
        EngineTest::setUpAnalyzer(b, padded);
        measureRings(b, QPointF(cx + pad, cy + pad), 6, 1.0);

        double worst = 0;
        for (int list = 0; list < 9; ++list) {
            for (int ring = 0; ring < 6; ++ring) {
                for (int k = 0; k < 3600; ++k) {
                    const double va = a.data->ringSignals[list][ring][k];
                    const double vb = b.data->ringSignals[list][ring][k];
                    // Single-precision positions round differently at the
                    // larger offset: allow the slope times that rounding.
                    worst = std::max(worst, std::abs(va - vb));
                }
            }
        }
        // Floats between 16 and 32 are about 1.9e-6 apart; with a step of 60000 between
        // neighbouring pixels that amounts to roughly 0.11. A wrongly replicated pixel would
        // typically differ by thousands.
        QVERIFY2(worst < 0.5, qPrintable(QString("largest difference %1").arg(worst)));
    }

    void farOutsideTheImageStaysSound()
    {
        // The centre is so far away that every sample and its whole stencil need the border rule.
        // At 3e7 neighbouring floats are 2 apart, so positions and fractions are coarse, yet the
        // values must remain finite.
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, patternImage(8, 8));
        measureRings(a, QPointF(-1e6, 3e7), 3, 1.0);
        for (int list = 0; list < 9; ++list) {
            QVERIFY(EngineTest::allFinite(a.data->ringSignals[list][2]));
        }
        // Everything lies left of and below the image: the bottom left pixel.
        QCOMPARE(signalAt(a, D::Bilinear, 1, 3, 77), double(a.image.image().at<cv::Vec3w>(7, 0)[1]));
    }

    void identicalWithOneAndEightThreads()
    {
        // Runs the whole measurement through measureAt, so the fitted results are compared as well
        // as the sampled signals.
        const cv::Mat image = EngineTest::smallStar(1.5, 1.75, 2.0).render();
        SiemensStarAnalyzer one;
        EngineTest::setUpAnalyzer(one, image);
        SiemensStarAnalyzer eight;
        EngineTest::setUpAnalyzer(eight, image);
        MeasureOptions options;
        options.nFactorRule = NFactorRule::One;
        const int before = omp_get_max_threads();
        omp_set_num_threads(1);
        QCOMPARE(one.measureAt(QPointF(120.3, 119.7), options), MeasureStatus::Measured);
        omp_set_num_threads(8);
        QCOMPARE(eight.measureAt(QPointF(120.3, 119.7), options), MeasureStatus::Measured);
        // The thread count holds for later parallel regions too, so it is put back before the
        // results are compared.
        omp_set_num_threads(before);
        // Plain == allows no tolerance, so a signal value that depended on how the work is split
        // would fail here.
        for (int list = 0; list < 9; ++list)
            QVERIFY(one.data->ringSignals[list] == eight.data->ringSignals[list]);
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(one.data->mtf[c], eight.data->mtf[c]);
            QCOMPARE(one.data->psfGauss[c].psfSigma, eight.data->psfGauss[c].psfSigma);
            QCOMPARE(one.data->mtf10[c], eight.data->mtf10[c]);
        }
    }

    void selectedSamplingWritesOnlyItsLists()
    {
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, cv::Mat(30, 30, CV_16UC3, cv::Scalar::all(1000)));
        // Bilinear is selected and bicubic is not, so the running scan has to override both flags
        // for the checks below to hold.
        a.useBicubic = false;
        a.useBilinear = true;
        a.scanRunning = true;
        MeasureOptions options;
        options.ringCount = 4;
        a.prepareMeasurement(options);
        a.center = QPointF(15.2, 14.9);
        a.sampleRingsSelected();
        // A scan candidate needs the green bicubic signal alone.
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(signalAt(a, D::Bicubic, c, 4, 1000), c == D::Green ? 1000.0 : 0.0);
            QCOMPARE(signalAt(a, D::Bilinear, c, 4, 1000), 0.0);
            QCOMPARE(signalAt(a, D::Nearest, c, 4, 1000), 0.0);
        }

        a.scanRunning = false;
        // The first pass left 1000 in the green bicubic list. The zeros expected below therefore
        // also require that prepareMeasurement clears the earlier signals.
        a.prepareMeasurement(options);
        a.sampleRingsSelected();
        for (int c = 0; c < 3; ++c) {
            QCOMPARE(signalAt(a, D::Bicubic, c, 2, 5), 0.0);
            QCOMPARE(signalAt(a, D::Bilinear, c, 2, 5), 1000.0);
        }
    }

    void rectifiedPlaneWithoutMarkersStaysZero()
    {
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, cv::Mat(30, 30, CV_16UC3, cv::Scalar::all(1000)));
        // A valid homography is set, so the zeros result from the marker alone and not from a
        // missing matrix.
        a.homography = cv::Mat::eye(3, 3, CV_64F);
        // The x coordinate of the fourth marker decides whether the rectified plane is sampled;
        // both -1 and 0 count as not found, even though y is 20.
        for (double x : {-1.0, 0.0}) {
            a.data->externalMarkers[3] = QPointF(x, 20);
            measureRings(a, QPointF(15, 15), 3, 1.0);
            for (int list = 0; list < 9; ++list) {
                for (double v : a.data->ringSignalsHomography[list][2])
                    QCOMPARE(v, 0.0);
            }
        }
    }

    void rectifiedPlaneFollowsTheHomography_data()
    {
        QTest::addColumn<double>("cx");
        QTest::addColumn<double>("cy");
        QTest::newRow("inside") << 20.3 << 19.6;
        QTest::newRow("across the border") << 3.3 << 36.6;
    }

    // A homography that only translates the plane, with gsd 1, samples what
    // the image plane samples, border pixels included.
    void rectifiedPlaneFollowsTheHomography()
    {
        QFETCH(double, cx);
        QFETCH(double, cy);
        const cv::Mat image = patternImage(40, 40);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, image);
        // Maps plane to image coordinates by adding 10, so the plane centre is the image centre
        // minus 10: 20.3 in the image is 10.3 on the plane. The marker at index 3 has a positive
        // x, which turns the rectified sampling on.
        a.homography = (cv::Mat_<double>(3, 3) << 1, 0, 10, 0, 1, 10, 0, 0, 1);
        a.data->externalMarkers = {QPointF(10, 10), QPointF(30, 10), QPointF(30, 30), QPointF(10, 30)};
        a.data->gsd = 1.0f;
        a.data->homographyCenter = QPointF(cx - 10, cy - 10);
        measureRings(a, QPointF(cx, cy), 8, 1.0);
        double worst = 0;
        int nearestMismatches = 0;
        for (int ring = 1; ring <= 8; ++ring) {
            for (int k = 0; k < 3600; ++k) {
                for (int c = 0; c < 3; ++c) {
                    worst = std::max(
                        worst,
                        std::abs(signalAt(a, D::Bicubic, c, ring, k) - signalAt(a, D::Bicubic, c, ring, k, true)));
                    worst = std::max(
                        worst,
                        std::abs(signalAt(a, D::Bilinear, c, ring, k) - signalAt(a, D::Bilinear, c, ring, k, true)));
                    // The comparison yields 0 or 1, so the sum counts the samples that differ.
                    nearestMismatches +=
                        signalAt(a, D::Nearest, c, ring, k) != signalAt(a, D::Nearest, c, ring, k, true);
                }
            }
        }
        // Positions round to single precision at different magnitudes.
        QVERIFY2(worst < 0.5, qPrintable(QString("largest difference %1").arg(worst)));
        // Nearest has no slope that could excuse a small difference: a changed pixel is a
        // different value, so the count must be 0.
        QCOMPARE(nearestMismatches, 0);
    }

    // A projective homography and gsd 1.15: the stencil runs in steps of gsd
    // on the rectified plane, each point mapped into the image on its own, and
    // the fractions are taken in units of that plane.
    void rectifiedPlaneMatchesTheFormulas()
    {
        const cv::Mat image = patternImage(60, 50);
        const cv::Mat h = (cv::Mat_<double>(3, 3) << 0.031, 0.004, 8.2, -0.003, 0.028, 6.7, 1e-5, -2e-5, 1.0);
        const float gsd = 1.15f;
        const double step = 7.3;
        const QPointF plane(903.37, 881.61);
        SiemensStarAnalyzer a;
        EngineTest::setUpAnalyzer(a, image);
        a.homography = h;
        a.data->externalMarkers = {QPointF(1, 1), QPointF(2, 1), QPointF(2, 2), QPointF(1, 2)};
        a.data->gsd = gsd;
        a.data->homographyCenter = plane;
        measureRings(a, QPointF(30, 25), 20, step);

        // The image pixel under a plane point; the stencil reaches past the
        // image on the outer rings, where the edge pixel stands in.
        auto pixel = [&](double u, double v, int c) {
            // The division by w is what makes the mapping projective. At the plane centre w is
            // about 0.9914, which leads to x = 40.1, y = 28.9 and thus to pixel (40, 28).
            const double w = h.at<double>(2, 0) * u + h.at<double>(2, 1) * v + h.at<double>(2, 2);
            const double x = (h.at<double>(0, 0) * u + h.at<double>(0, 1) * v + h.at<double>(0, 2)) / w;
            const double y = (h.at<double>(1, 0) * u + h.at<double>(1, 1) * v + h.at<double>(1, 2)) / w;
            const int ix = std::clamp(x < 0 ? 0 : int(x), 0, image.cols - 1);
            const int iy = std::clamp(y < 0 ? 0 : int(y), 0, image.rows - 1);
            return double(image.at<cv::Vec3w>(iy, ix)[c]);
        };
        for (int ring : {1, 9, 20}) {
            for (int k : {0, 7, 451, 900, 1799, 2222, 3599}) {
                // The radius is measured in plane units, so gsd scales it along with the ring
                // step: ring 20 has 20 * 1.15 * 7.3 = 167.9. Radius and positions are rounded to
                // float, as in Reference::position.
                const float r = ring * gsd * step;
                const double theta = k * 3.141592 / 1800;
                const float X = float(plane.x() - r * std::sin(theta));
                const float Y = float(plane.y() + r * std::cos(theta));
                // When the sample lies in the first half of its unit cell, the stencil starts one
                // step earlier. X = 903.37 gives gx = 1 and tx = 903.37 - 902.5 = 0.87, the same
                // rule as in Reference::origin.
                const int gx = X - std::floor(X) < 0.5 ? 1 : 0;
                const int gy = Y - std::floor(Y) < 0.5 ? 1 : 0;
                const double tx = X - (std::floor(X - gx) + 0.5);
                const double ty = Y - (std::floor(Y - gy) + 0.5);
                for (int c = 0; c < 3; ++c) {
                    double p[4][4];
                    for (int i = 0; i < 4; ++i) {
                        // The stencil is anchored at the sample, not at a cell centre: the entry
                        // with i = 1 + gx and j = 1 + gy is the sample point itself, and the
                        // others lie whole multiples of gsd away.
                        for (int j = 0; j < 4; ++j)
                            p[i][j] = pixel(X + (i - 1 - gx) * double(gsd), Y + (j - 1 - gy) * double(gsd), c);
                    }
                    // Bilinear uses the inner four points of the same stencil. It needs no clamp,
                    // since the fractions lie in 0 ... 1 and the result stays between its inputs.
                    const double c0 = p[1][1] + ty * (p[1][2] - p[1][1]);
                    const double c1 = p[2][1] + ty * (p[2][2] - p[2][1]);
                    double column[4];
                    for (int i = 0; i < 4; ++i)
                        column[i] = Reference::cubic(p[i][0], p[i][1], p[i][2], p[i][3], ty);
                    const double bicubic =
                        std::clamp(Reference::cubic(column[0], column[1], column[2], column[3], tx), 0.0, 65535.0);
                    QCOMPARE(signalAt(a, D::Nearest, c, ring, k, true), pixel(X, Y, c));
                    QCOMPARE_LT(std::abs(signalAt(a, D::Bilinear, c, ring, k, true) - (c0 + tx * (c1 - c0))), 1e-7);
                    QCOMPARE_LT(std::abs(signalAt(a, D::Bicubic, c, ring, k, true) - bicubic), 1e-7);
                }
            }
        }
    }

    // Tests the kernel without any sampling. The first index of p runs along x and the second
    // along y, as the reference columns show; the table is not symmetric, so swapped axes would
    // give other values.
    void bicubicInterpolateIsCatmullRom()
    {
        std::array<std::array<double, 4>, 4> p;
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j)
                p[i][j] = (i * 13 + j * 29 + i * j * 7) % 17;
        }
        for (double tx : {0.0, 0.25, 0.9}) {
            for (double ty : {0.0, 0.5, 0.71}) {
                double column[4];
                for (int i = 0; i < 4; ++i)
                    column[i] = Reference::cubic(p[i][0], p[i][1], p[i][2], p[i][3], ty);
                const double expected = Reference::cubic(column[0], column[1], column[2], column[3], tx);
                QCOMPARE_LT(std::abs(SiemensStarAnalyzer::bicubicInterpolate(p, tx, ty) - expected), 1e-12);
            }
        }
        // With both fractions 0 the result is the stencil's second point on each axis, here (13 +
        // 29 + 7) % 17 = 15.
        QCOMPARE(SiemensStarAnalyzer::bicubicInterpolate(p, 0, 0), p[1][1]);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestRingSampling)
#include "tst_ringsampling.moc"
