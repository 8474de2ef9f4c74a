/*
 * Keeps the editor's day bars as one candle series and draws them through the chart engine.
 * SetBars replaces the whole series and asks for a repaint. Each paint builds a fresh scene from
 * the series: a fixed bar count across the width, a price range taken from the visible places, and
 * a vertical scale that leaves a margin. Nothing is drawn until SetBars has been called.
 */
#include "sr_QBaseDayChart.h"

#include "mn_Log.h"
#include "ws_ChartGeometry.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QPainter>

namespace kx {

namespace {

// At least this many bar places, so that a few bars are not drawn huge.
constexpr int kMinPlaces = 60;

} // namespace

TQBaseDayChart::TQBaseDayChart(QWidget* parent) : QWidget(parent) {
    m_series.Name = QStringLiteral("Candle");
    m_series.MarksVisible = false;
    setMinimumHeight(80);
}

void TQBaseDayChart::SetBars(const QList<TQBaseEditBar>& bars, int decimals) {
    KxGuard(QStringLiteral("TQBaseDayChart.SetBars: "), [&] {
        m_decimals = decimals;
        m_series.Clear();
        m_series.ValueDecimals = decimals;
        m_series.Reserve(static_cast<int>(bars.size()));
        for (const TQBaseEditBar& b : bars)
            m_series.AddCandleRD(false, b.Time, b.Open, b.High, b.Low, b.Close, m_series.Count());
        update();
    });
}

TChartScene TQBaseDayChart::Scene(const QRect& rect) const {
    TChartScene scene;
    scene.Candle = &m_series;
    TChartSettings& set = scene.Settings;
    set.Interval = 1;
    set.TimeTypeGMT = kZoneServer; // the grid's times: the database's own scale
    set.Decimals = m_decimals;
    set.DaySep = false;
    set.ShowCurrentPrice = false;
    set.ShowCurrentPriceLine = false;
    TChartView& v = scene.View;
    // With 20 bars there are 60 places and the bars fill the left third. With 1440 minute bars
    // there are 1440 places, one per bar.
    const int places = qMax(m_series.Count(), kMinPlaces);
    v.ccWin = places;
    v.ccPlus = 0;
    v.MaxIndex = places;
    // Place i is centred on i, so the visible span runs from -0.5 to places - 0.5 and no candle is
    // cut at either edge.
    v.BottomMin = -0.5;
    v.BottomMax = places - 0.5;
    const TPriceRange range = CandleMinMax(m_series, v.BottomMin, v.BottomMax);
    TUpDownInput in;
    in.AxisHeightPx = qMax(1, rect.height());
    in.Decimals = m_decimals;
    in.BottomGapPx = BottomGap(set.Interval, set.DaySep, fontMetrics().height());
    v.DeltaUpDown = 0.05; // a margin above and below the bars
    // When the range is not valid, 0 is passed as both the maximum and the minimum.
    CountUpDownPlus(v, false, range.Valid ? range.Max : 0, range.Valid ? range.Min : 0, in);
    return scene;
}

void TQBaseDayChart::paintEvent(QPaintEvent*) {
    KxGuard(QStringLiteral("TQBaseDayChart.Paint: "), [&] {
        QPainter p(this);
        TChartPainter().Paint(p, rect(), Scene(rect()));
    });
}

} // namespace kx
