// TChartPainter paints a whole chart onto any QPainter (a widget, a QImage
// for pictures, a printer, a mini chart) from a scene: the candle series,
// optional indicator and percent-change lines, the view state and the
// chart settings. The layout (plot rectangle, axes, value <-> pixel
// mapping) is a pure function of the scene and the rectangle, so windows
// and tests map mouse positions with the same numbers the painter uses.
//
// The plot has a white (or set) background, the price axis on the right
// with labels at round steps in the symbol's decimals, the bottom axis with
// time labels at bar indices and a dotted grid, extra right axes for bands;
// the left axis is hidden. Painting never changes the scene.
#pragma once

#include "ws_ChartGeometry.h"
#include "ws_ChartSeries.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QString>

class QPainter;

namespace kx {

// TColor (0x00BBGGRR) <-> QColor.
QColor TColorToQColor(TColor c);
TColor QColorToTColor(const QColor& c);

// Font sizes are points at 96 dots per inch, turned into pixel sizes so
// that a widget and a picture of the same size look the same; a printer
// scales the painter instead.
struct TChartFont {
    QString Name = QStringLiteral("Arial");
    int Size = 6; // points
    TColor Color = 0;
    bool Bold = false;
    bool Italic = false;
    QFont ToQFont() const;
};

// An extra right axis for an indicator band: start and end in percent of
// the plot height from the top.
struct TChartBand {
    double StartPercent = 80;
    double EndPercent = 100;
    double Min = 0, Max = 100;
    int Decimals = 2;
    bool Visible = true;
};

struct TChartSettings {
    // Background
    TColor BackColor = 0x00FFFFFF;
    bool GradientVisible = false;
    TColor GradientStart = 0x00FF0000;
    TColor GradientEnd = 0x00FFFFFF;
    int GradientDirection = 0; // 0 top-bottom, 1 bottom-top, 2 left-right, 3 right-left
    int GradientBalance = 50;

    // Axes
    TColor AxisColor = 0;
    TChartFont BottomFont;
    TChartFont RightFont; // the title follows it
    bool BottomGridVisible = true;
    TColor BottomGridColor = 0x00C0C0C0;
    bool RightGridVisible = true;
    TColor RightGridColor = 0x00C0C0C0;

    // Bars and additions
    int BarType = csCandleStick; // copied to the candle style when painting
    int Interval = 5;            // minutes; -1 day, -2 week, -3 month
    int TimeTypeGMT = 0;         // zone code of labels
    int Decimals = 4;            // price format
    bool DaySep = true;
    bool ShowDaySepLine = true;
    TColor DaySepColor = 0;
    bool ShowCurrentPrice = true;
    bool ShowCurrentPriceLine = true;
    TColor CurrentPriceColor = 0x00C0C0C0;

    QString Title;
    bool ShowTitle = false;

    int HighlightIndex = -1; // a point drawn in the highlight colour
};

struct TChartScene {
    const TBigCandleSeries* Candle = nullptr;
    QList<const TChartLineSeries*> Lines; // indicator lines
    const TPCCFunction* PCC = nullptr;    // its active lines are drawn
    QList<TChartBand> Bands;              // band k is axis k of a line
    TChartView View;                      // bottom and price axis windows
    TChartSettings Settings;
    double PriceStartPercent = 0; // the price pane within the plot height
    double PriceEndPercent = 100;
};

// Where everything lies for one rectangle.
struct TChartLayout {
    QRect Chart;          // the whole rectangle
    QRect Title;          // empty when no title is shown
    QRect Plot;           // the plotting rectangle
    QRect RightAxis;      // price axis labels, right of the plot
    QRect BottomAxis;     // time labels, below the plot
    TChartAxisMap Bottom; // bar index <-> x
    TChartAxisMap Price;  // price <-> y (price pane of the plot)
    QList<TChartAxisMap> Bands;
    int LabelHeight = 0;   // bottom label text height
    int DayLabelWidth = 0; // width of "dd.mm.yy"

    // Convenience over the maps.
    double XToPixel(double index) const { return Bottom.ToPixelF(index); }
    double PixelToX(double px) const { return Bottom.FromPixel(px); }
    double YToPixel(double price) const { return Price.ToPixelF(price); }
    double PixelToY(double py) const { return Price.FromPixel(py); }
    // The map of a vertical axis: 0 price, k band k (the price map when missing).
    const TChartAxisMap& VertAxis(int axis) const;
    // Whether a point lies inside the plot.
    bool InPlot(const QPoint& pos) const { return Plot.contains(pos); }
    // The zone where dragging changes the price margins: right of the plot
    // and more than 3 pixels inside the price axis' ends.
    bool InPriceMarginZone(const QPoint& pos) const {
        return pos.x() >= Plot.left() + Plot.width() && pos.x() < Chart.left() + Chart.width() &&
               pos.y() > Price.StartPx + 3 && pos.y() < Price.EndPx - 3;
    }
};

class TChartPainter {
public:
    // The layout of a scene in rect (fonts are measured, nothing painted).
    static TChartLayout Layout(const TChartScene& scene, const QRect& rect);
    // The plot width the view arithmetic needs for a rectangle.
    static int PlotWidth(const TChartScene& scene, const QRect& rect) {
        return Layout(scene, rect).Plot.width();
    }

    // Paints the scene into rect.
    void Paint(QPainter& p, const QRect& rect, const TChartScene& scene) const;

    // Price axis label values between min and max at a round step that
    // leaves room for labels of labelHeightPx on heightPx.
    static QList<double> PriceLabelValues(double min, double max, int decimals, int heightPx,
                                          int labelHeightPx);
};

} // namespace kx
