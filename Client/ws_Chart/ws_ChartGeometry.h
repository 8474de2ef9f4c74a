// The chart's view arithmetic: which bar indices the bottom axis shows
// (resizing, zooming, scrolling, holding the left edge, the right edge or a
// centre bar), the price axis margins, candle widths, day separators, the
// merging of dense bars, the candle hit test, axis labels and bar hints.
//
// Everything here is a pure function of a plain view state, the bars and a
// few pixel sizes; nothing paints and nothing needs a screen. "Round" is to
// the nearest integer with ties to even, "trunc" drops the fraction.
#pragma once

#include "ws_ChartSeries.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cmath>
#include <vector>

namespace kx {

inline constexpr double kLeftEdge = -0.43; // smallest bottom axis minimum
inline constexpr double kZoomFactor = 1.2;

inline double KxRound(double v) {
    return std::nearbyint(v);
}
inline double KxTrunc(double v) {
    return std::trunc(v);
}

// What the view holds on to when the data are refreshed.
enum TPrevScrollPos : quint8 {
    spLeftEdge = 0,  // the oldest bars
    spRightEdge = 1, // the newest bars
    spCentre = 2,    // the bar at PrevCenterDate in the middle
};

// The view state of a chart window (saved fields and working state).
struct TChartView {
    int ccWin = 0;            // bar places on the bottom axis
    int ccPlus = 5;           // empty places right of the newest bar
    int DeltaPx = 0;          // whole pixels per bar
    double dblDeltaPx = -1.0; // exact pixels per bar; <= 0.0000001 "not set"
    int MaxIndex = 5;         // points + ccPlus
    double LeftEdge = kLeftEdge;
    double ZoomFactor = kZoomFactor;

    double BottomMin = kLeftEdge; // bottom axis window (bar indices)
    double BottomMax = kLeftEdge + 100;
    double BottomMinOld = 0, BottomMaxOld = 0;

    quint8 PrevScrollPos = spRightEdge; // TPrevScrollPos
    double PrevCenterDate = -1;

    double PriceMin = 0, PriceMax = 1; // price axis window
    double UpPlus = 0, DownPlus = 0;   // price margins
    double DeltaUpDown = 0;            // 0 <= v < 0.5
    double dDeltaUpDown = 0.01;
    bool FixedUpDownOffset = false;
    double LastMax = 0, LastMin = 0; // last unpadded pair of CountUpDownPlus

    double Centre() const { return (BottomMax + BottomMin) / 2; }
};

// ---- Time <-> bar index ----

// Bar length in days of an interval (minutes; -1 day, -2 week, -3 month).
double BarLengthDays(int interval);
// The time of a fractional bar position (before the first and after the
// last bar extrapolated by whole bar lengths, weekends inserted). 0 for an
// empty series.
double TimeOfIndex(const TBigCandleSeries& s, int interval, double x);
// The fractional bar position of a time (inverse of TimeOfIndex; inside a
// gap after bar i gives i). -1 for an empty series or an unknown interval.
double IndexOfTime(const TBigCandleSeries& s, int interval, double t);

// ---- Horizontal view ----

// ccWin of a new chart: plot width div 6 + 1, 100 without a width.
int DefaultCcWin(int plotWidth);
// ccWin after loading: the default when below 2.
int CheckedCcWin(int ccWin, int plotWidth);

// Keeps the bar width on resize (ccWin from DeltaPx or dblDeltaPx), then
// RestorePrevScrollPos around the current centre. False (nothing done)
// without a plot width.
bool ChartResize(TChartView& v, int plotWidth, const TBigCandleSeries& s, int interval);

// More bars (keys Up, Insert, numeric minus). afterUndoZoom takes ccWin from
// the current axis window.
void ChartInExtended(TChartView& v, int plotWidth, const TBigCandleSeries& s, int interval,
                     bool afterUndoZoom = false);
// Fewer bars (keys Down, Delete, numeric plus). afterMouseZoom: the axis
// holds the zoomed range; the new window is centred on it.
void ChartOutExtended(TChartView& v, int plotWidth, const TBigCandleSeries& s, int interval,
                      bool afterMouseZoom = false);

// Clamps and applies a bottom axis window (pointCount = number of points).
void CheckAndSetBottomMinMax(TChartView& v, double max, double min, int pointCount);

// Positions the bottom axis for a scroll position; spCentre uses centre when
// hasCentre, else the bar at PrevCenterDate.
void RestorePrevScrollPos(TChartView& v, const TBigCandleSeries& s, int interval, int position,
                          bool hasCentre = false, double centre = 0);
// The stored BottomMinOld/BottomMaxOld of a workspace clamped into
// [LeftEdge, MaxIndex] and ordered, then applied.
void RestoreLoadedBottom(TChartView& v, int pointCount);

struct TScrollPosResult {
    bool Valid = false; // false when the series has no non-null point
    quint8 Position = spRightEdge;
    double CenterDate = -1;
};
// Classifies the current window. store also sets ccWin, MaxIndex,
// BottomMinOld/BottomMaxOld, PrevScrollPos and PrevCenterDate.
TScrollPosResult DefineScrollPos(TChartView& v, const TBigCandleSeries& s, int interval,
                                 bool store);
// PrevScrollPos is 1 and the view (classified with storing) is not at the
// right edge any more.
bool ShiftToFarRightNeeded(TChartView& v, const TBigCandleSeries& s, int interval);

// ---- Scroll bar and keys ----

struct TScrollBarState {
    int Min = 0;
    int Max = 1;
    int Position = 1;
};
// The scroll bar for the current axis window; may lower BottomMax to MaxIndex.
TScrollBarState ScrollBarFromAxis(TChartView& v);
// The axis window for a scroll bar position.
void AxisFromScrollPos(TChartView& v, int position);

enum TScrollKey : int {
    skPageUp,    // round(0.9 x ccWin) bars back
    skPageDown,  // round(0.9 x ccWin) bars forward
    skCtrlLeft,  // round(0.3 x ccWin) bars back
    skCtrlRight, // round(0.3 x ccWin) bars forward
    skLeft,      // one bar back
    skRight,     // one bar forward
    skHome,      // the oldest bars
    skEnd,       // the newest bars
};
// Bars a key moves the view (negative: back).
int ScrollKeyStep(const TChartView& v, int key);
// Moves the view by a key, never before position 0 or beyond MaxIndex;
// returns the new scroll bar position.
int ScrollByKey(TChartView& v, int key);

// ---- Vertical scaling ----

struct TUpDownInput {
    double AxisHeightPx = 0; // price axis height in pixels
    int Decimals = 4;        // decimals of the axis values format
    int BottomGapPx = 4;     // room for day labels (BottomGap)
};
// Bottom gap: 4 for day, week and month bars; the label text height + 1
// with day separators, else 4.
int BottomGap(int interval, bool daySep, int labelTextHeight);
// Sets UpPlus/DownPlus and the price axis window from [min, max]; useLast
// reuses the last unpadded pair. max <= 0 gives the axis [1, 1].
void CountUpDownPlus(TChartView& v, bool useLast, double max, double min, const TUpDownInput& in);
// One mouse move of a price axis drag: up (dy < 0) narrows the margins,
// down widens them (capped at 0.4999). False when nothing changed.
bool DragDeltaUpDown(TChartView& v, int dy);
// DeltaUpDown from a stored value: |v|, and 0.4999 for 0.4999999 or more.
double CheckedDeltaUpDown(double value);

struct TPriceRange {
    bool Valid = false;
    double Min = 0, Max = 0;
};
// Low/high of the non-null candles with index in [round(min), round(max)].
TPriceRange CandleMinMax(const TBigCandleSeries& s, double axisMin, double axisMax);
// Y range of a line's points with X in [round(min), round(max)].
TPriceRange LineMinMax(const TChartLineSeries& s, double axisMin, double axisMax);

// ---- Pixel mapping ----

// A linear axis: value <-> pixel. Vertical axes are inverted (the minimum
// at the bottom end).
struct TChartAxisMap {
    double Min = 0, Max = 1;
    int StartPx = 0, EndPx = 1; // left/top and right/bottom pixel
    bool Inverted = false;

    double Size() const { return EndPx - StartPx; }
    double ToPixelF(double value) const;
    // Rounded, and kept within +-2^24 so that wild values stay drawable.
    int ToPixel(double value) const;
    double FromPixel(double px) const;
    bool Contains(double px) const { return px >= StartPx && px <= EndPx; }
};

// ---- Drawing rules ----

// Candle width for ccWin bars on a plot width: round(w / (2 ccWin)) in
// 1..10, 2 when that half-bar width is within 0.25 of 1.5; 0 (keep the
// series' width) when ccWin is not positive.
int CandleWidth(int plotWidth, int ccWin);
// The width as laid out: an odd width becomes the next lower even one.
inline int CandleLayoutWidth(int width) {
    return width - (width % 2);
}
inline int CandleHalfWidth(int width) {
    return width / 2;
}

// Open/close ticks of bar style: shown when neighbouring visible bars are
// more than one pixel apart, or only one bar is visible.
bool OpenCloseTicksVisible(int visibleCount, double neighbourDistancePx);

// Colour of a candle (TColor): highlight for a non-default point colour,
// else UpCloseColor for close > open, else DownCloseColor.
TColor CandleColor(const TBigCandleSeries& s, int index);
// Whether a rising candle is drawn hollow (equal up and down colours).
bool HollowRising(const TBigCandleSeries& s);

// Whether the series draws merged candles: not line style and at least as
// many visible points as pixels between the first and the last one.
bool DenseDrawingNeeded(int style, int visibleCount, double firstToLastPx);

// One candle to draw (a merged group or a single point).
struct TDrawCandle {
    int First = 0, Last = 0; // point indices covered
    double Open = 0, High = 0, Low = 0, Close = 0;
    TColor Color = kDefaultColor; // the first point's colour
    int Column = 0;               // pixel column
};
// Merges visible points [first, last] sharing a pixel column and touching
// in price; columns[i - first] is point i's pixel column. Null points are
// skipped. A merged candle keeps the first bar's open and colour and the
// last bar's close.
QList<TDrawCandle> MergeDenseCandles(const TBigCandleSeries& s, int first, int last,
                                     const std::vector<int>& columns);

// The points whose centre lies inside an axis window: [max(ceil(min), 0),
// min(floor(max), count - 1)]; Valid false when empty.
struct TVisibleRange {
    bool Valid = false;
    int First = 0, Last = -1;
    int Count() const { return Valid ? Last - First + 1 : 0; }
};
TVisibleRange VisiblePoints(int pointCount, double axisMin, double axisMax);

// ---- Day separators ----

struct TDaySepInput {
    int PlotLeft = 0, PlotRight = 0, PlotTop = 0, PlotBottom = 0;
    int LabelWidth = 0;  // pixel width of a "dd.mm.yy" label
    int LabelHeight = 0; // pixel height of a label row
    bool Labels = true;  // day labels shown (DaySep); off: no label, full lines
};
struct TDaySeparator {
    double X = 0;           // pixel position of the line
    double LabelDate = 0;   // the day labelled
    QString Label;          // "dd.mm.yy"
    bool DrawLine = false;  // a dotted line (not for the first-bar label)
    int LineBottom = 0;     // the plot bottom, or the top of the label row
    bool DrawLabel = false; // labels never overlap, the rightmost wins
    int LabelLeft = 0;      // x + 2
};
// Whether a day boundary lies between two neighbouring bar times.
bool DaySeparatorBetween(double t0, double t1);
// Separators of the visible points (times and pixel xs in point order),
// walked right to left, then the first bar's label at the plot's left edge.
// Empty for day, week and month bars (interval <= 0) or one visible point.
QList<TDaySeparator> DaySeparators(const std::vector<double>& times, const std::vector<double>& xs,
                                   int interval, const TDaySepInput& in);

// ---- Labels, hit test, hints ----

// Bottom axis label of index i in the chart's zone: the date for day, week
// and month bars, else "hh:nn"; empty outside the points.
QString BottomAxisLabel(const TBigCandleSeries& s, int index, int interval, int zone);

// Candle under axis values (x, y): i = round(x), 0 <= i < count,
// |i - x| < 0.8, and for a non-null bar low - t <= y <= high + t with t =
// 5 % of priceRange. insidePlot false or no hit gives -1.
int CandleHit(const TBigCandleSeries& s, double x, double y, double priceRange, bool insidePlot);

// Hint lines of bar i: symbol, "DD.MM.YYYY", "hh:nn" + " " + zone text, and
// for a non-null bar "O: ", "H: ", "L: ", "C: " with the prices.
QStringList HintLines(const QString& symbolName, const TBigCandleSeries& s, int index, int interval,
                      int zone, int decimals);
// The same joined with carriage returns.
QString HintText(const QString& symbolName, const TBigCandleSeries& s, int index, int interval,
                 int zone, int decimals);

// A price as text with decimals ("." always).
QString PriceText(double value, int decimals);

} // namespace kx
