#include "app/SurfaceData.h"

#include "support/TestMain.h"

#include <Q3DSurface>
#include <QSurface3DSeries>
#include <QSurfaceDataProxy>
#include <QValue3DAxis>

namespace {

QSurfaceDataArray *flatArray(int n, double value)
{
    QList<QList<double>> map(n, QList<double>(n, value));
    return SurfaceData::build(SurfaceData::reduce(map, n, SurfaceData::Layout::Direct), 10);
}

} // namespace

// The surfaces on a real OpenGL context: attaching, replacing and switching
// the wireframe.
class TestGlSurfaceData : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void attachAndReplace()
    {
        Q3DSurface graph;
        QVERIFY(graph.hasContext());
        auto pending = std::make_unique<QSurface3DSeries>();
        QCOMPARE(SurfaceData::currentSeries(graph, pending), pending.get());
        // A switch before the first fill acts on the window's own series.
        SurfaceData::setWireframe(SurfaceData::currentSeries(graph, pending), true);
        QCOMPARE(pending->drawMode(), QSurface3DSeries::DrawSurfaceAndWireframe);

        const SurfaceData::Style phase{true, Q3DTheme::ColorStyleObjectGradient};
        QVERIFY(SurfaceData::show(graph, pending, flatArray(11, 0.5), phase, true));
        QVERIFY(!pending);
        QCOMPARE(graph.seriesList().size(), 1);
        QSurface3DSeries *first = graph.seriesList().first();
        QCOMPARE(SurfaceData::currentSeries(graph, pending), first);
        QCOMPARE(first->dataProxy()->rowCount(), 11);
        QCOMPARE(first->dataProxy()->columnCount(), 11);
        QCOMPARE(first->drawMode(), QSurface3DSeries::DrawSurfaceAndWireframe);
        QVERIFY(first->isFlatShadingEnabled());
        QCOMPARE(first->colorStyle(), Q3DTheme::ColorStyleObjectGradient);
        QCOMPARE(first->baseGradient().stops().first().second, QColor(252, 255, 164));
        QCOMPARE(graph.axisX()->labelAutoRotation(), 30.0f);
        QCOMPARE(graph.axisZ()->labelAutoRotation(), 30.0f);

        QVERIFY(SurfaceData::show(graph, pending, flatArray(5, 0.2), {}, false));
        QCOMPARE(graph.seriesList().size(), 1);
        QSurface3DSeries *second = graph.seriesList().first();
        QCOMPARE(second->dataProxy()->rowCount(), 5);
        QCOMPARE(second->drawMode(), QSurface3DSeries::DrawSurface);
        QCOMPARE(second->colorStyle(), Q3DTheme::ColorStyleRangeGradient);
        SurfaceData::setWireframe(SurfaceData::currentSeries(graph, pending), true);
        QCOMPARE(second->drawMode(), QSurface3DSeries::DrawSurfaceAndWireframe);
    }
};

KALVOR_TEST_MAIN(TestGlSurfaceData)
#include "tst_gl_surfacedata.moc"
