#include "DebayerFixtures.h"
#include "modules/geoImage/Debayer.h"
#include "modules/geoImage/QuorImage.h"
#include "modules/geoImage/debayer/BayerPattern.h"
#include "support/TestMain.h"

#include <omp.h>

#include <opencv2/core.hpp>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

// Expected values below come from the layouts as written (RGGB, ...) and from
// the filter formulas worked by hand, never from the kernels themselves.

using namespace DebayerFixtures;

namespace {

// DCB worked literally from its description, for an image of one tile (at
// most 256 x 256, so the tile sits at the origin and is an edge tile on all
// sides): plain loops, every formula in the order it is written, no sharing
// with the kernel's code.
class DcbReference
{
public:
    DcbReference(const cv::Mat &mosaicSamples, int pattern)
        : m_samples(mosaicSamples)
        , m_pattern(pattern)
        , m_width(mosaicSamples.cols)
        , m_height(mosaicSamples.rows)
    {
        for (auto *planes : {&m_cache, &m_h, &m_v})
            for (auto &plane : *planes)
                plane.assign(N * N, 0.0f);
        for (auto &plane : m_k)
            plane.assign(N * N, 0.0f);
        m_map.assign(N * N, 0.0f);
    }

    cv::Mat run()
    {
        fill();
        edgeFill();
        greenDecision();
        for (int p = 0; p < N * N; ++p) {
            m_h[0][p] = m_cache[0][p];
            m_h[2][p] = m_cache[2][p];
        }
        for (int i = 0; i < 2; ++i) {
            nyquist();
            nyquist();
            nyquist();
            map();
            correction();
        }
        colour();
        postProcessing();
        map();
        secondCorrection();
        map();
        correction();
        colour();
        map();
        correction();
        map();
        correction();
        map();
        for (int p = 0; p < N * N; ++p) {
            m_cache[0][p] = m_h[0][p];
            m_cache[2][p] = m_h[2][p];
        }
        colour();
        refinement();
        chromaSmoothing();

        cv::Mat out(m_height, m_width, CV_16UC3);
        for (int y = 0; y < m_height; ++y)
            for (int x = 0; x < m_width; ++x)
                for (int k = 0; k < 3; ++k) {
                    const float v = m_cache[k][(y + 10) * N + x + 10];
                    out.at<cv::Vec3w>(y, x)[k] = v < 1.0f ? 0 : v > 65535.0f ? 65535 : quint16(v);
                }
        return out;
    }

private:
    static constexpr int N = 276;
    static constexpr int u = N;

    // Colour of cache pixel (i, j): image pixel (i - 10, j - 10).
    int colourAt(int i, int j) const { return layoutColour(m_pattern, i - 10, j - 10); }
    float &C(int k, int p) { return m_cache[size_t(k)][size_t(p)]; }
    float &G(int p) { return m_cache[1][size_t(p)]; }
    float &M(int p) { return m_map[size_t(p)]; }

    struct Range
    {
        int rowMin, rowMax, colMin, colMax;
    };
    Range limits(int b) const
    {
        // Tile origin (0, 0), and 266 >= H - b, W - b for an image of one tile.
        return {10 + b, 10 + m_height - b, 10 + b, 10 + m_width - b};
    }

    // The cache pixels of one kind (green or not) of each row within the
    // limits, from the first of that kind at or after colMin, in steps of 2.
    template<typename F>
    void forEach(int border, bool green, F f)
    {
        const Range l = limits(border);
        for (int i = l.rowMin; i < l.rowMax; ++i) {
            int j = l.colMin;
            if ((colourAt(i, j) == 1) != green)
                ++j;
            for (; j < l.colMax; j += 2)
                f(i * u + j, i, j);
        }
    }

    void fill()
    {
        const Range l = limits(0);
        for (int i = l.rowMin; i < l.rowMax; ++i)
            for (int j = l.colMin; j < l.colMax; ++j)
                C(colourAt(i, j), i * u + j) = m_samples.at<quint16>(i - 10, j - 10);
    }

    void edgeFill()
    {
        const int yEnd = std::min(266, m_height), xEnd = std::min(266, m_width);
        for (int y = 0; y < yEnd; ++y)
            for (int x = 0; x < xEnd; ++x) {
                if (!(x < 6 || x >= m_width - 6 || y < 6 || y >= m_height - 6))
                    continue;
                const int own = layoutColour(m_pattern, y, x);
                for (int k = 0; k < 3; ++k) {
                    if (k == own)
                        continue;
                    float sum = 0;
                    int count = 0;
                    for (int yy = y - 1; yy <= y + 1; ++yy)
                        for (int xx = x - 1; xx <= x + 1; ++xx)
                            if (yy >= 0 && xx >= 0 && yy < yEnd && xx < xEnd && layoutColour(m_pattern, yy, xx) == k) {
                                sum += m_samples.at<quint16>(yy, xx);
                                ++count;
                            }
                    if (count)
                        C(k, (y + 10) * u + x + 10) = sum / count;
                }
            }
    }

    static float range4(float a, float b, float c, float d) { return std::max({a, b, c, d}) - std::min({a, b, c, d}); }

    void greenDecision()
    {
        forEach(2, false, [&](int p, int, int) {
            m_h[1][p] = (G(p - 1) + G(p + 1)) / 2;
            m_v[1][p] = (G(p - u) + G(p + u)) / 2;
        });
        forEach(2, false, [&](int p, int i, int j) {
            const int d = 2 - colourAt(i, j);
            for (auto *X : {&m_h, &m_v}) {
                auto &W = *X;
                W[d][p] = (4 * W[1][p] - W[1][p - u - 1] - W[1][p - u + 1] - W[1][p + u - 1] - W[1][p + u + 1]
                           + C(d, p - u - 1) + C(d, p - u + 1) + C(d, p + u - 1) + C(d, p + u + 1))
                    / 4;
            }
        });
        forEach(2, false, [&](int p, int i, int j) {
            const int c = colourAt(i, j), d = 2 - c;
            const float current = range4(C(c, p - 2 * u), C(c, p + 2 * u), C(c, p - 2), C(c, p + 2))
                + range4(C(d, p - u - 1), C(d, p - u + 1), C(d, p + u - 1), C(d, p + u + 1));
            auto candidate = [&](std::array<std::vector<float>, 3> &W) {
                return range4(W[d][p - 2 * u], W[d][p + 2 * u], W[d][p - 2], W[d][p + 2])
                    + range4(W[c][p - u - 1], W[c][p - u + 1], W[c][p + u - 1], W[c][p + u + 1]);
            };
            const float currentH = candidate(m_h), currentV = candidate(m_v);
            G(p) = std::abs(current - currentH) < std::abs(current - currentV) ? m_h[1][p] : m_v[1][p];
        });
    }

    void nyquist()
    {
        forEach(2, false, [&](int p, int i, int j) {
            const int c = colourAt(i, j);
            G(p) = (G(p - 2 * u) + G(p + 2 * u) + G(p - 2) + G(p + 2)) / 4 + C(c, p)
                - (C(c, p - 2 * u) + C(c, p + 2 * u) + C(c, p - 2) + C(c, p + 2)) / 4;
        });
    }

    void map()
    {
        const Range l = limits(2);
        for (int i = l.rowMin; i < l.rowMax; ++i)
            for (int j = l.colMin; j < l.colMax; ++j) {
                const int p = i * u + j;
                const float w = G(p - 1), e = G(p + 1), n = G(p - u), s = G(p + u);
                if (G(p) > (w + e + n + s) / 4)
                    M(p) = std::min(w, e) + w + e < std::min(n, s) + n + s ? 1 : 0;
                else
                    M(p) = std::max(w, e) + w + e > std::max(n, s) + n + s ? 1 : 0;
            }
    }

    float weight(int p)
    {
        return 4 * M(p) + 2 * (M(p - u) + M(p + u) + M(p - 1) + M(p + 1)) + M(p - 2 * u) + M(p + 2 * u) + M(p - 2)
            + M(p + 2);
    }

    void correction()
    {
        forEach(2, false, [&](int p, int, int) {
            const float x = weight(p);
            G(p) = ((16 - x) * (G(p - 1) + G(p + 1)) / 2 + x * (G(p - u) + G(p + u)) / 2) / 16;
        });
    }

    void secondCorrection()
    {
        forEach(4, false, [&](int p, int i, int j) {
            const int c = colourAt(i, j);
            const float x = weight(p);
            G(p) = ((16 - x) * ((G(p - 1) + G(p + 1)) / 2 + C(c, p) - (C(c, p - 2) + C(c, p + 2)) / 2)
                    + x * ((G(p - u) + G(p + u)) / 2 + C(c, p) - (C(c, p - 2 * u) + C(c, p + 2 * u)) / 2))
                / 16;
        });
    }

    void colour()
    {
        forEach(1, false, [&](int p, int i, int j) {
            const int d = 2 - colourAt(i, j);
            C(d, p) = (4 * G(p) - G(p - u - 1) - G(p - u + 1) - G(p + u - 1) - G(p + u + 1) + C(d, p - u - 1)
                       + C(d, p - u + 1) + C(d, p + u - 1) + C(d, p + u + 1))
                / 4;
        });
        forEach(1, true, [&](int p, int i, int j) {
            const int c = colourAt(i, j + 1), d = 2 - c;
            C(c, p) = (2 * G(p) - G(p - 1) - G(p + 1) + C(c, p - 1) + C(c, p + 1)) / 2;
            C(d, p) = (2 * G(p) - G(p - u) - G(p + u) + C(d, p - u) + C(d, p + u)) / 2;
        });
    }

    void postProcessing()
    {
        const Range l = limits(2);
        const int around[8] = {-u - 1, -u, -u + 1, -1, 1, u - 1, u, u + 1};
        for (int i = l.rowMin; i < l.rowMax; ++i)
            for (int j = l.colMin; j < l.colMax; ++j) {
                const int p = i * u + j;
                float g1 = 0, r1 = 0, b1 = 0;
                for (int o : around) {
                    g1 += G(p + o);
                    r1 += C(0, p + o);
                    b1 += C(2, p + o);
                }
                g1 /= 8;
                r1 /= 8;
                b1 /= 8;
                C(0, p) = r1 + G(p) - g1;
                C(2, p) = b1 + G(p) - g1;
            }
    }

    void refinement()
    {
        forEach(4, false, [&](int p, int i, int j) {
            const int c = colourAt(i, j);
            auto estimate = [&](int s) {
                const float f0 = (G(p - s) + G(p + s)) / (2 + 2 * C(c, p));
                const float f1 = 2 * G(p - s) / (2 + C(c, p - 2 * s) + C(c, p));
                const float f2 = (G(p - s) + G(p - 3 * s)) / (2 + 2 * C(c, p - 2 * s));
                const float f3 = 2 * G(p + s) / (2 + C(c, p + 2 * s) + C(c, p));
                const float f4 = (G(p + s) + G(p + 3 * s)) / (2 + 2 * C(c, p + 2 * s));
                return (f0 + f1 + f2 + f3 + f4 - std::max({f1, f2, f3, f4}) - std::min({f1, f2, f3, f4})) / 3;
            };
            const float x = weight(p);
            const float gV = estimate(u), gH = estimate(1);
            float value = (2 + C(c, p)) * (x * gV + (16 - x) * gH) / 16;
            const float neighbours[8] = {G(p - u - 1), G(p - u),     G(p - u + 1), G(p - 1),
                                         G(p + 1),     G(p + u - 1), G(p + u),     G(p + u + 1)};
            value = std::clamp(value, *std::min_element(neighbours, neighbours + 8),
                               *std::max_element(neighbours, neighbours + 8));
            G(p) = value;
        });
    }

    void chromaSmoothing()
    {
        for (int i = 1; i <= 274; ++i) {
            int j = colourAt(i, 1) == 1 ? 2 : 1;
            for (int n = 0; n < 137; ++n, j += 2) {
                const int p = i * u + j;
                const int c = colourAt(i, j);
                m_k[size_t(c / 2)][p] = C(c, p) - G(p);
            }
        }
        forEach(3, false, [&](int p, int i, int j) {
            auto &K = m_k[size_t((2 - colourAt(i, j)) / 2)];
            const float w0 = 1
                / (1 + std::abs(K[p - u - 1] - K[p + u + 1]) + std::abs(K[p - u - 1] - K[p - 3 * u - 3])
                   + std::abs(K[p + u + 1] - K[p - 3 * u - 3]));
            const float w1 = 1
                / (1 + std::abs(K[p - u + 1] - K[p + u - 1]) + std::abs(K[p - u + 1] - K[p - 3 * u + 3])
                   + std::abs(K[p + u - 1] - K[p - 3 * u + 3]));
            const float w2 = 1
                / (1 + std::abs(K[p + u - 1] - K[p - u + 1]) + std::abs(K[p + u - 1] - K[p + 3 * u + 3])
                   + std::abs(K[p - u + 1] - K[p + 3 * u - 3]));
            const float w3 = 1
                / (1 + std::abs(K[p + u + 1] - K[p - u - 1]) + std::abs(K[p + u + 1] - K[p + 3 * u - 3])
                   + std::abs(K[p - u - 1] - K[p + 3 * u + 3]));
            const float g0 =
                1.325f * K[p - u - 1] - 0.175f * K[p - 3 * u - 3] - 0.075f * K[p - 3 * u - 1] - 0.075f * K[p - u - 3];
            const float g1 =
                1.325f * K[p - u + 1] - 0.175f * K[p - 3 * u + 3] - 0.075f * K[p - 3 * u + 1] - 0.075f * K[p - u + 3];
            const float g2 =
                1.325f * K[p + u - 1] - 0.175f * K[p + 3 * u - 3] - 0.075f * K[p + 3 * u - 1] - 0.075f * K[p + u - 3];
            const float g3 =
                1.325f * K[p + u + 1] - 0.175f * K[p + 3 * u + 3] - 0.075f * K[p + 3 * u + 1] - 0.075f * K[p + u + 3];
            K[p] = (w0 * g0 + w1 * g1 + w2 * g2 + w3 * g3) / (w0 + w1 + w2 + w3);
        });
        forEach(3, true, [&](int p, int i, int j) {
            const int first = colourAt(i, j + 1) / 2;
            for (int k : {first, 1 - first}) {
                auto &K = m_k[size_t(k)];
                const float w0 = 1
                    / (1 + std::abs(K[p - u] - K[p + u]) + std::abs(K[p - u] - K[p - 3 * u])
                       + std::abs(K[p + u] - K[p - 3 * u]));
                const float w1 = 1
                    / (1 + std::abs(K[p + 1] - K[p - 1]) + std::abs(K[p + 1] - K[p + 3])
                       + std::abs(K[p - 1] - K[p + 3]));
                const float w2 = 1
                    / (1 + std::abs(K[p - 1] - K[p + 1]) + std::abs(K[p - 1] - K[p - 3])
                       + std::abs(K[p + 1] - K[p - 3]));
                const float w3 = 1
                    / (1 + std::abs(K[p + u] - K[p - u]) + std::abs(K[p + u] - K[p + 3 * u])
                       + std::abs(K[p - u] - K[p + 3 * u]));
                const float g0 = 0.875f * K[p - u] + 0.125f * K[p - 3 * u];
                const float g1 = 0.875f * K[p + 1] + 0.125f * K[p + 3];
                const float g2 = 0.875f * K[p - 1] + 0.125f * K[p - 3];
                const float g3 = 0.875f * K[p + u] + 0.125f * K[p + 3 * u];
                K[p] = (w0 * g0 + w1 * g1 + w2 * g2 + w3 * g3) / (w0 + w1 + w2 + w3);
            }
        });
        const Range l = limits(3);
        for (int i = l.rowMin; i < l.rowMax; ++i)
            for (int j = l.colMin; j < l.colMax; ++j) {
                const int p = i * u + j;
                C(0, p) = G(p) + m_k[0][p];
                C(2, p) = G(p) + m_k[1][p];
            }
    }

    const cv::Mat m_samples;
    const int m_pattern;
    const int m_width;
    const int m_height;
    std::array<std::vector<float>, 3> m_cache; // R, G, B
    std::vector<float> m_map;
    std::array<std::vector<float>, 3> m_h;
    std::array<std::vector<float>, 3> m_v;
    std::array<std::vector<float>, 2> m_k;
};

} // namespace

class TestDebayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init() { QTest::failOnWarning(QRegularExpression(QStringLiteral(".*"))); }

    void filterWords_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<quint32>("word");
        QTest::newRow("RGGB") << 0 << quint32(0x94949494);
        QTest::newRow("GRBG") << 1 << quint32(0x61616161);
        QTest::newRow("GBRG") << 2 << quint32(0x49494949);
        QTest::newRow("BGGR") << 3 << quint32(0x16161616);
    }

    void filterWords()
    {
        QFETCH(int, pattern);
        QFETCH(quint32, word);
        QCOMPARE(bayerFilters(pattern), word);
        // The rule depends only on the parities; rows 0..9 cover the word's period.
        for (int row = 0; row < 10; ++row)
            for (int column = 0; column < 4; ++column)
                QCOMPARE(bayerColor(word, row, column), layoutColour(pattern, row, column));
    }

    void unknownPatternHasNoWord()
    {
        for (int pattern : {-1, 4, 99}) {
            QTest::ignoreMessage(QtWarningMsg, "Unsupported bayer pattern");
            QCOMPARE(bayerFilters(pattern), 0u);
        }
    }

    void dispatchTable()
    {
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerBilinear) == &debayerBilinear);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerMosaic) == &debayerMosaic);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerMHC) == &debayerMHC);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerDCB) == &debayerDCB);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerAHD) == &debayerAHD);
        QVERIFY(QuorImage::debayerFunction(NamedEnum::DebayerVNG) == &debayerVNG);
        QVERIFY(!QuorImage::debayerFunction(NamedEnum::DebayerNone));
        QVERIFY(!QuorImage::debayerFunction(NamedEnum::DebayerMode(7)));
    }

    void workingImageDebayers()
    {
        // A BGGR working image goes through the kernel with pattern code 3, a
        // GRBG one with code 1: a red/green/blue colour field comes back as
        // that colour everywhere only when the layout is the right one.
        cv::Mat rgb(16, 24, CV_16UC3, cv::Scalar(1000, 2000, 3000));
        for (NamedEnum::DebayerMode mode : {NamedEnum::DebayerBilinear, NamedEnum::DebayerMHC, NamedEnum::DebayerDCB,
                                            NamedEnum::DebayerAHD, NamedEnum::DebayerVNG})
            for (const auto &[format, pattern] :
                 {std::pair(QuorImage::BayerBGGR, 3), std::pair(QuorImage::BayerGRBG, 1)}) {
                QuorImage image(sampled(rgb, pattern), format);
                image.debayer(mode);
                QCOMPARE(image.format(), int(QuorImage::RGB));
                QCOMPARE(image.pixelValues(0, 0), (QList<quint16>{1000, 2000, 3000}));
                QCOMPARE(image.pixelValues(13, 6), (QList<quint16>{1000, 2000, 3000}));
                QCOMPARE(image.pixelValues(23, 15), (QList<quint16>{1000, 2000, 3000}));
            }
    }

    void flatField_data()
    {
        QTest::addColumn<const Kernel *>("kernel");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("pattern");
        // OpenCV leaves images of fewer than 3 rows black: bilinear starts at 3.
        const QList<QSize> sizes = {{1, 1}, {2, 2}, {3, 3}, {2, 5}, {5, 2}, {7, 4}, {13, 11}, {64, 48}};
        // AHD and DCB need two rows and columns for every colour to be near.
        for (const Kernel *kernel : {&bilinear, &mhc, &dcb, &ahd, &vng})
            for (QSize size : sizes) {
                if (((kernel == &bilinear || kernel == &vng) && (size.width() < 3 || size.height() < 3))
                    || ((kernel == &dcb || kernel == &ahd) && (size.width() < 2 || size.height() < 2)))
                    continue;
                for (int pattern = 0; pattern < 4; ++pattern)
                    QTest::addRow("%s %dx%d %s", kernel->name, size.width(), size.height(), layouts[pattern])
                        << kernel << size.width() << size.height() << pattern;
            }
        // MHC on single rows and columns, where some filters have no neighbour.
        for (QSize size : QList<QSize>{{1, 1}, {1, 6}, {9, 1}})
            QTest::addRow("MHC %dx%d", size.width(), size.height()) << &mhc << size.width() << size.height() << 1;
        // DCB over several tiles, with tile borders close to the image edge.
        QTest::newRow("DCB 520x268") << &dcb << 520 << 268 << 1;
        QTest::newRow("DCB 268x523") << &dcb << 268 << 523 << 3;
        // AHD tiles start every 250 pixels; VNG bands split the rows.
        QTest::newRow("AHD 520x268") << &ahd << 520 << 268 << 1;
        QTest::newRow("AHD 254x757") << &ahd << 254 << 757 << 2;
        QTest::newRow("VNG 301x263") << &vng << 301 << 263 << 0;
    }

    void flatField()
    {
        QFETCH(const Kernel *, kernel);
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pattern);
        const cv::Mat flat(height, width, CV_16UC1, cv::Scalar(4321));
        const cv::Mat result = run(kernel->function, flat, pattern);
        QCOMPARE(maxDifference(result, cv::Mat(height, width, CV_16UC3, cv::Scalar::all(4321))), 0);
    }

    void colourField_data()
    {
        QTest::addColumn<const Kernel *>("kernel");
        QTest::addColumn<int>("pattern");
        QTest::addColumn<int>("tolerance");
        for (int pattern = 0; pattern < 4; ++pattern) {
            QTest::addRow("bilinear %s", layouts[pattern]) << &bilinear << pattern << 0;
            QTest::addRow("MHC %s", layouts[pattern]) << &mhc << pattern << 0;
            // DCB adds and subtracts colour differences in single precision and
            // truncates: a value can come out one below.
            QTest::addRow("DCB %s", layouts[pattern]) << &dcb << pattern << 1;
            QTest::addRow("AHD %s", layouts[pattern]) << &ahd << pattern << 0;
            QTest::addRow("VNG %s", layouts[pattern]) << &vng << pattern << 0;
        }
    }

    void colourField()
    {
        // Each channel constant: every method places it in the right channel,
        // at the sampled sites and everywhere else, borders included.
        QFETCH(const Kernel *, kernel);
        QFETCH(int, pattern);
        QFETCH(int, tolerance);
        const cv::Mat rgb(21, 30, CV_16UC3, cv::Scalar(1000, 20000, 50000));
        const cv::Mat result = run(kernel->function, sampled(rgb, pattern), pattern);
        QCOMPARE_LE(maxDifference(result, rgb), tolerance);
    }

    void ownSamplesStay_data() { kernelRows({&mosaic, &mhc, &dcb, &ahd}); }

    void ownSamplesStay()
    {
        // Every site keeps its sample in the channel of its colour. DCB keeps
        // green exactly and red and blue to within the truncation of G + (C - G).
        QFETCH(const Kernel *, kernel);
        const cv::Mat samples = noise(37, 29, 5);
        for (int pattern = 0; pattern < 4; ++pattern) {
            const cv::Mat result = run(kernel->function, samples, pattern);
            for (int y = 0; y < samples.rows; ++y)
                for (int x = 0; x < samples.cols; ++x) {
                    const int colour = layoutColour(pattern, y, x);
                    const int expected = samples.at<quint16>(y, x);
                    const int actual = result.at<cv::Vec3w>(y, x)[colour];
                    const int tolerance = kernel == &dcb && colour != 1 ? 1 : 0;
                    if (std::abs(actual - expected) > tolerance)
                        QFAIL(qPrintable(QStringLiteral("%1 at (%2, %3): %4 instead of %5")
                                             .arg(layouts[pattern])
                                             .arg(x)
                                             .arg(y)
                                             .arg(actual)
                                             .arg(expected)));
                }
        }
    }

    void mosaicPlacement_data()
    {
        QTest::addColumn<int>("pattern");
        QTest::addColumn<QString>("layout");
        for (int pattern = 0; pattern < 4; ++pattern)
            QTest::addRow("%s", layouts[pattern]) << pattern << QString::fromLatin1(layouts[pattern]);
        // Codes it does not know show the mosaic as BGGR, without a warning.
        QTest::newRow("code 7") << 7 << QStringLiteral("BGGR");
        QTest::newRow("code -1") << -1 << QStringLiteral("BGGR");
    }

    void mosaicPlacement()
    {
        QFETCH(int, pattern);
        QFETCH(QString, layout);
        const cv::Mat samples = noise(5, 3, 9);
        const cv::Mat result = run(debayerMosaic, samples, pattern, 4, 8);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x) {
                const QChar c = layout.at(2 * (y & 1) + (x & 1));
                const int colour = c == u'R' ? 0 : c == u'G' ? 1 : 2;
                cv::Vec3w expected(0, 0, 0);
                expected[colour] = samples.at<quint16>(y, x);
                QCOMPARE(result.at<cv::Vec3w>(y, x), expected);
            }
    }

    void mosaicOfGrbg()
    {
        // GRBG: (0,0) green, (0,1) red, (1,0) blue.
        const cv::Mat samples = (cv::Mat_<quint16>(2, 2) << 11, 22, 33, 44);
        const cv::Mat result = run(debayerMosaic, samples, 1);
        QCOMPARE(result.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 11, 0));
        QCOMPARE(result.at<cv::Vec3w>(0, 1), cv::Vec3w(22, 0, 0));
        QCOMPARE(result.at<cv::Vec3w>(1, 0), cv::Vec3w(0, 0, 33));
        QCOMPARE(result.at<cv::Vec3w>(1, 1), cv::Vec3w(0, 44, 0));
    }

    void mhcReproducesLinearRamps()
    {
        // Each channel a plane a + b x + c y. Inside the image every MHC filter
        // is symmetric about the pixel and its correction term sums the same
        // colour with weights adding up to 0 (4P - WW - EE - NN - SS,
        // 12P - 3 (WW + EE + NN + SS), 10P - 2 (WW + EE) - 2D + NN + SS over
        // greens), so a plane comes back exactly: the expected image is the
        // plane itself. Divisions are exact because every sum is 8 or 16 times
        // an integer.
        cv::Mat rgb(20, 22, CV_16UC3);
        for (int y = 0; y < rgb.rows; ++y)
            for (int x = 0; x < rgb.cols; ++x)
                rgb.at<cv::Vec3w>(y, x) = cv::Vec3w(quint16(1000 + 37 * x + 11 * y), quint16(30000 - 23 * x + 41 * y),
                                                    quint16(9000 + 5 * x - 17 * y));
        const cv::Rect inner(2, 2, rgb.cols - 4, rgb.rows - 4);
        for (int pattern = 0; pattern < 4; ++pattern) {
            const cv::Mat result = run(debayerMHC, sampled(rgb, pattern), pattern);
            QCOMPARE(maxDifference(result(inner), rgb(inner)), 0);
        }
    }

    void mhcTopLeftCorner()
    {
        // GRBG, samples v(x, y) = 100 + 10 x + 1000 y. The top-left pixel is
        // green; its red comes from the reduced filter
        // (8 E - 2 EE - 2 D + 3 P + SS) / 8 with E = v(1,0) = 110,
        // EE = v(2,0) = 120, D = v(1,1) = 1110, P = 100, SS = v(0,2) = 2100:
        // (880 - 240 - 2220 + 300 + 2100) / 8 = 820 / 8 = 102 (truncated).
        // Its blue, the vertical twin (8 S - 2 SS - 2 D + 3 P + EE) / 8 with
        // S = v(0,1) = 1100: (8800 - 4200 - 2220 + 300 + 120) / 8 = 2800 / 8 = 350.
        cv::Mat samples(5, 5, CV_16UC1);
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 5; ++x)
                samples.at<quint16>(y, x) = quint16(100 + 10 * x + 1000 * y);
        const cv::Mat result = run(debayerMHC, samples, 1);
        QCOMPARE(result.at<cv::Vec3w>(0, 0), cv::Vec3w(102, 100, 350));
        // Its red neighbour (0,1), with three near and two far neighbours:
        // G = (2 (W + E + S) + 2 P - (EE + SS)) / 6 with W = 100, E = 120,
        // S = 1110, P = 110, EE = v(3,0) = 130, SS = v(1,2) = 2110:
        // (2660 + 220 - 2240) / 6 = 640 / 6 = 106; B from the two lower
        // diagonals D = v(0,1) + v(2,1) = 2220: (4 D + 3 (2 P - (EE + SS))) / 8 =
        // (8880 - 6060) / 8 = 2820 / 8 = 352.
        QCOMPARE(result.at<cv::Vec3w>(0, 1), cv::Vec3w(110, 106, 352));
    }

    void mhcImpulses_data()
    {
        // One sample raised by 1600 in an RGGB mosaic, worked by hand: every
        // filter gives the level back on a flat mosaic, so each result is the
        // level plus the tap's weight times 1600 over the divisor (clamped).
        using Expected = QList<QPair<cv::Point, cv::Vec3w>>;
        QTest::addColumn<quint16>("level");
        QTest::addColumn<cv::Point>("site");
        QTest::addColumn<Expected>("expected");
        // A red sample at row 6, column 6, over zeros.
        QTest::newRow("red") << quint16(0) << cv::Point(6, 6)
                             << Expected{
                                    // The pixel: G = 4 P / 8, B = 12 P / 16.
                                    {cv::Point(6, 6), cv::Vec3w(1600, 800, 1200)},
                                    // Green to its left (red row): R = 8 E / 16; B has no term for E.
                                    {cv::Point(5, 6), cv::Vec3w(800, 0, 0)},
                                    // Green above it (blue row): R = 8 S / 16 across the row.
                                    {cv::Point(6, 5), cv::Vec3w(800, 0, 0)},
                                    // Blue diagonal: R = 4 D / 16.
                                    {cv::Point(5, 5), cv::Vec3w(400, 0, 0)},
                                    // Red two to the right: G = -P / 8 and B = -3 P / 16 clamp to 0.
                                    {cv::Point(8, 6), cv::Vec3w(0, 0, 0)},
                                    // Green below it: R = 8 N / 16 across the row.
                                    {cv::Point(6, 7), cv::Vec3w(800, 0, 0)},
                                    // Two rows down and one across no filter has a tap.
                                    {cv::Point(5, 8), cv::Vec3w(0, 0, 0)},
                                };
        // A green sample at row 6, column 7 (a red row), over 1000.
        QTest::newRow("green") << quint16(1000) << cv::Point(7, 6)
                               << Expected{
                                      // The site itself: centre weight 10 / 16 in both estimates.
                                      {cv::Point(7, 6), cv::Vec3w(2000, 2600, 2000)},
                                      // Green two to the right: it is WW, -2 / 16 along the
                                      // row (R), +1 / 16 across it (B).
                                      {cv::Point(9, 6), cv::Vec3w(800, 1000, 1100)},
                                      // Green two below: it is NN, +1 / 16 along the row (R),
                                      // -2 / 16 across it (B).
                                      {cv::Point(7, 8), cv::Vec3w(1100, 1000, 800)},
                                      // Green diagonally below (blue row): part of D, -2 / 16 in both.
                                      {cv::Point(8, 7), cv::Vec3w(800, 1000, 800)},
                                      // Red to its left: a near neighbour, G gets 2 / 8; B has no green tap.
                                      {cv::Point(6, 6), cv::Vec3w(1000, 1400, 1000)},
                                      // Blue below it: likewise for G; R has no green tap.
                                      {cv::Point(7, 7), cv::Vec3w(1000, 1400, 1000)},
                                  };
    }

    void mhcImpulses()
    {
        using Expected = QList<QPair<cv::Point, cv::Vec3w>>;
        QFETCH(quint16, level);
        QFETCH(cv::Point, site);
        QFETCH(Expected, expected);
        cv::Mat samples(13, 13, CV_16UC1, cv::Scalar(level));
        samples.at<quint16>(site) = quint16(level + 1600);
        const cv::Mat result = run(debayerMHC, samples, 0);
        for (const auto &[point, colour] : expected)
            QCOMPARE(result.at<cv::Vec3w>(point), colour);
    }

    void mhcClampsHigh()
    {
        // A red site with all greens at full scale and its four same-colour
        // neighbours at 0: G = (4 * 65535 + 2 * 4 * 65535) / 8 = 98302 -> 65535.
        cv::Mat samples(9, 9, CV_16UC1, cv::Scalar(65535));
        for (const cv::Point far : {cv::Point(2, 4), cv::Point(6, 4), cv::Point(4, 2), cv::Point(4, 6)})
            samples.at<quint16>(far) = 0;
        const cv::Mat result = run(debayerMHC, samples, 0);
        QCOMPARE(result.at<cv::Vec3w>(4, 4)[1], quint16(65535));
    }

    void dcbTinyImages()
    {
        // 2x2 RGGB with R 100, G 200 / 300, B 400: every pixel lies in the
        // edge zone and no pass reaches it, so each missing colour is the mean
        // of that colour in the 3x3 neighbourhood.
        const cv::Mat samples = (cv::Mat_<quint16>(2, 2) << 100, 200, 300, 400);
        const cv::Mat result = run(debayerDCB, samples, 0);
        QCOMPARE(result.at<cv::Vec3w>(0, 0), cv::Vec3w(100, 250, 400));
        QCOMPARE(result.at<cv::Vec3w>(0, 1), cv::Vec3w(100, 200, 400));
        QCOMPARE(result.at<cv::Vec3w>(1, 0), cv::Vec3w(100, 300, 400));
        QCOMPARE(result.at<cv::Vec3w>(1, 1), cv::Vec3w(100, 250, 400));
        // A single pixel has no other colour to borrow.
        const cv::Mat one = run(debayerDCB, (cv::Mat_<quint16>(1, 1) << 777), 1);
        QCOMPARE(one.at<cv::Vec3w>(0, 0), cv::Vec3w(0, 777, 0));
    }

    void tinyAndOddSizesStayInside_data() { kernelRows({&bilinear, &mosaic, &mhc, &dcb, &ahd, &vng}); }

    void tinyAndOddSizesStayInside()
    {
        // Under the address sanitizer nothing is read or written beyond the
        // buffers; the padding sentinels check the row ends in any build.
        QFETCH(const Kernel *, kernel);
        // AHD and VNG refuse padded target rows.
        const int targetPad = kernel == &ahd || kernel == &vng ? 0 : 6;
        for (int h = 1; h <= 6; ++h)
            for (int w = 1; w <= 6; ++w)
                for (int pattern = 0; pattern < 4; ++pattern)
                    run(kernel->function, noise(w, h, unsigned(w * 7 + h)), pattern, 2, targetPad);
        for (QSize size : QList<QSize>{{257, 3}, {3, 257}, {259, 266}, {267, 270}, {503, 9}, {9, 503}})
            run(kernel->function, noise(size.width(), size.height(), 3), 2, 2, targetPad);
    }

    void stridesMatchPackedRows_data() { kernelRows({&bilinear, &mosaic, &mhc, &dcb, &ahd, &vng}); }

    void stridesMatchPackedRows()
    {
        QFETCH(const Kernel *, kernel);
        const bool paddedTargets = kernel != &ahd && kernel != &vng;
        const cv::Mat samples = noise(33, 19, 11);
        for (int pattern = 0; pattern < 4; ++pattern) {
            const cv::Mat packed = run(kernel->function, samples, pattern);
            QCOMPARE(maxDifference(run(kernel->function, samples, pattern, 6, 0), packed), 0);
            if (!paddedTargets)
                continue;
            QCOMPARE(maxDifference(run(kernel->function, samples, pattern, 0, 10), packed), 0);
            QCOMPARE(maxDifference(run(kernel->function, samples, pattern, 2, 4), packed), 0);
        }
    }

    void paddedTargetsRefused_data()
    {
        QTest::addColumn<const Kernel *>("kernel");
        QTest::addColumn<int>("targetStep");
        // 12 pixels of 6 bytes: 72 is packed. AHD reads 0 as packed, VNG
        // takes only the explicit packed step.
        QTest::newRow("AHD padded") << &ahd << 74;
        QTest::newRow("AHD short") << &ahd << 66;
        QTest::newRow("VNG padded") << &vng << 74;
        QTest::newRow("VNG zero") << &vng << 0;
    }

    void paddedTargetsRefused()
    {
        QFETCH(const Kernel *, kernel);
        QFETCH(int, targetStep);
        const cv::Mat samples = noise(12, 10, 4);
        std::vector<quint16> target(74 / 2 * 10, Sentinel);
        QTest::ignoreMessage(QtWarningMsg, "Only contiguous(packed) images supported ATM");
        kernel->function(samples.ptr<quint16>(0), target.data(), 12, 10, 1, 0, targetStep);
        QVERIFY(std::all_of(target.begin(), target.end(), [](quint16 v) { return v == Sentinel; }));
    }

    void unknownPatternCodes()
    {
        const cv::Mat samples = noise(12, 10, 2);
        // Bilinear and MHC treat a code they do not know as RGGB, silently.
        QCOMPARE(maxDifference(run(debayerBilinear, samples, -1), run(debayerBilinear, samples, 0)), 0);
        QCOMPARE(maxDifference(run(debayerMHC, samples, 9), run(debayerMHC, samples, 0)), 0);
        // DCB, AHD and VNG refuse it and leave the target alone.
        for (DebayerKernel kernel : {debayerDCB, debayerAHD, debayerVNG})
            for (int pattern : {-1, 4}) {
                QTest::ignoreMessage(QtWarningMsg, "Unsupported bayer pattern");
                std::vector<quint16> target(12 * 10 * 3, Sentinel);
                kernel(samples.ptr<quint16>(0), target.data(), 12, 10, pattern, 0, 12 * 6);
                QVERIFY(std::all_of(target.begin(), target.end(), [](quint16 v) { return v == Sentinel; }));
            }
    }

    void independentOfThreads_data()
    {
        QTest::addColumn<const Kernel *>("kernel");
        QTest::addColumn<QSize>("size");
        // Several tiles (DCB every 256 pixels, AHD every 250), the last ones
        // narrow; VNG's row bands.
        QTest::newRow("DCB") << &dcb << QSize(700, 530);
        QTest::newRow("AHD") << &ahd << QSize(700, 530);
        QTest::newRow("AHD narrow") << &ahd << QSize(1004, 257);
        QTest::newRow("VNG") << &vng << QSize(301, 530);
    }

    void independentOfThreads()
    {
        // One thread and eight give the same bits.
        QFETCH(const Kernel *, kernel);
        QFETCH(QSize, size);
        const cv::Mat samples = noise(size.width(), size.height(), 17);
        const int threads = omp_get_max_threads();
        omp_set_num_threads(1);
        const cv::Mat single = run(kernel->function, samples, 1);
        omp_set_num_threads(8);
        const cv::Mat eight = run(kernel->function, samples, 1);
        const cv::Mat again = run(kernel->function, samples, 1);
        omp_set_num_threads(threads);
        QCOMPARE(maxDifference(single, eight), 0);
        QCOMPARE(maxDifference(eight, again), 0);
    }

    void dcbFollowsItsPasses_data()
    {
        referenceRows();
        QTest::newRow("noise 256x256 GRBG") << 256 << 256 << 1 << false;
    }

    void dcbFollowsItsPasses()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pattern);
        QFETCH(bool, smooth);
        cv::Mat samples = noise(width, height, unsigned(width + pattern));
        if (smooth) {
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    samples.at<quint16>(y, x) =
                        quint16(30000 + 20000 * std::sin(x / 7.0 + y / 11.0) + samples.at<quint16>(y, x) / 64);
        }
        const cv::Mat expected = DcbReference(samples, pattern).run();
        const cv::Mat actual = run(debayerDCB, samples, pattern);
        cv::Mat difference;
        cv::absdiff(actual, expected, difference);
        const int differing = cv::countNonZero(difference.reshape(1));
        QVERIFY2(
            differing == 0,
            qPrintable(
                QStringLiteral("%1 samples differ, by up to %2").arg(differing).arg(maxDifference(actual, expected))));
    }

    void dcbFollowsSmoothImages()
    {
        // A smooth colour image over four tiles: DCB recovers it closely.
        cv::Mat rgb(300, 300, CV_16UC3);
        for (int y = 0; y < rgb.rows; ++y)
            for (int x = 0; x < rgb.cols; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb.at<cv::Vec3w>(y, x)[c] =
                        quint16(20000 + 8000 * std::sin((x + 9 * c) / 40.0) * std::cos((y - 4 * c) / 50.0) + 5000 * c);
        const cv::Mat result = run(debayerDCB, sampled(rgb, 2), 2);
        // Away from the 6-pixel edge zone (filled by plain neighbourhood means)
        // the error stays within a few counts, across the tile borders at
        // column and row 256 too.
        const cv::Rect inner(6, 6, 288, 288);
        QCOMPARE_LE(maxDifference(result(inner), rgb(inner)), 16);
        QCOMPARE_LT(maxDifference(result, rgb), 400);
    }
};

KALVOR_TEST_GUILESS_MAIN(TestDebayer)
#include "tst_debayer.moc"
