// TQBaseDayChart: the candle chart of the history editor, the minute bars
// of one day drawn by the chart engine's painter. It shows every bar it is
// given, scaled to its width and to the bars' price range; it has no
// scrolling, zooming or tools.
#pragma once

#include "sr_QBaseEditor.h"
#include "ws_ChartPainter.h"

#include <QList>
#include <QWidget>

namespace kx {

class TQBaseDayChart : public QWidget {
    Q_OBJECT
public:
    explicit TQBaseDayChart(QWidget* parent = nullptr);

    // The bars to show (time order) and the decimals of the price axis.
    void SetBars(const QList<TQBaseEditBar>& bars, int decimals);
    const TBigCandleSeries& Series() const { return m_series; }
    // What is painted into rect.
    TChartScene Scene(const QRect& rect) const;

    QSize sizeHint() const override { return {400, 180}; }

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    TBigCandleSeries m_series;
    int m_decimals = 4;
};

} // namespace kx
