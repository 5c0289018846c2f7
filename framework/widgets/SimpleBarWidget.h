#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>
#include <QWidget>

// A bar that shows one value within a range, drawn with the fourth root of its
// share so that small shares stay visible (1 % fills 31.6 % of the bar). A
// vertical bar grows from the bottom and carries its share as a percentage.
//
// GUI thread only.
class SimpleBarWidget : public QWidget
{
    Q_OBJECT

public:
    explicit SimpleBarWidget(const QColor &color, QWidget *parent = nullptr);
    ~SimpleBarWidget() override;

    // 40 pixels thick and as long as it can get.
    QSize sizeHint() const override;

    double minimum() const { return m_min; }
    double maximum() const { return m_max; }
    double value() const { return m_value; }
    Qt::Orientation orientation() const { return m_orientation; }
    QColor color() const { return m_color; }

    // The share (value - min) / (max - min), limited to 0 .. 1; 0 when it is
    // not a number.
    double share() const;
    // The label of a vertical bar at its present height: above a bar shorter
    // than half the widget with two decimals below 0.5 % and one below 5 %,
    // otherwise (and inside a taller bar) a whole percentage.
    QString labelText() const;

public Q_SLOTS:
    void setRange(double min, double max);
    void setValue(double value);
    void setOrientation(Qt::Orientation orientation);
    void resizeEvent(QResizeEvent *event) override;
    void setColor(QColor color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Length of the bar along the given extent, in pixels.
    int barLength(int extent) const;
    bool labelInsideBar() const;
    void dropCache();

    double m_min = 0;
    double m_max = 1.0;
    double m_value = 0;
    Qt::Orientation m_orientation = Qt::Horizontal;
    QPixmap m_cache;
    QColor m_color;
};
