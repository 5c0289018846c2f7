#pragma once

#include <QPixmap>
#include <QProgressBar>
#include <QSize>
#include <QTimer>

// A progress bar that never makes the GUI thread wait for other threads.
//
// The style's own bar animates its stripes many times a second, and each
// frame is an antialiased fill of hundreds of spans, which Qt's raster engine
// splits over the global thread pool and waits for. On a machine whose cores
// are all busy every such hand-over costs the GUI thread a turn at the CPU;
// during a long measurement those frames were the window's longest stalls.
// This bar asks the style for a still picture (no style animation), and shows
// "busy" (a range of 0..0) as a block sliding to and fro, drawn as plain
// rectangles a few times a second over the style's groove, drawn once.
class SteadyProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit SteadyProgressBar(QWidget *parent = nullptr);

    // Where the busy block is, in steps of its sweep (0 while not busy).
    int busyStep() const { return m_busyStep; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    bool isBusy() const { return minimum() == 0 && maximum() == 0; }
    void updateTicker();
    void paintBusy(QPainter &painter, const QStyleOptionProgressBar &option);
    const QPixmap &groove(const QStyleOptionProgressBar &option);

    struct GrooveKey
    {
        QSize size;
        qreal ratio = 0;
        qint64 palette = 0;
        int state = 0;
        bool operator==(const GrooveKey &) const = default;
    };

    QTimer m_ticker;
    int m_busyStep = 0;
    QPixmap m_groove;
    GrooveKey m_grooveKey;
};
