// Price series of the chart engine: the candle series with real bar times
// beside index-based X values, the no-null copy that feeds indicators, the
// percent-change comparison data and lines, a plain line series, and the
// filling of a candle series from a history answer.
//
// Values live in contiguous vectors; filling reserves their capacity once.
// A point's X is its index among the shown bars, its time is in RealDates.
// Point colours: kNoColor marks a null point (never drawn), kDefaultColor a
// normal one, anything else a highlight. Colours are TColor, 0x00BBGGRR.
// Nothing here paints or needs a screen.
#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <QtGlobal>

#include <array>
#include <memory>
#include <vector>

namespace kx {

struct TQBaseHistoryBar;

// A 32-bit Windows colour, 0x00BBGGRR.
using TColor = quint32;

inline constexpr TColor kNoColor = 0x1FFFFFFF;      // null point
inline constexpr TColor kDefaultColor = 0x20000000; // normal point, series colours
inline constexpr TColor kHighlightColor = 0x0000FF00;

// A bar whose open is not above this is a null bar.
inline constexpr double kNullOpenLimit = 0.0001;

enum TCandleStyle : int {
    csCandleStick = 0,
    csCandleBar = 1,
    csOpenClose = 2,
    csLine = 3,
};

// The candle series. Copyable; all lists always have Count() entries.
class TBigCandleSeries {
public:
    TBigCandleSeries() = default;

    // ---- Settings ----
    QString Name;                       // component name ("Candle", ...)
    QString Title;                      // symbol name for PCC series
    bool Active = true;                 // drawn when active
    int CandleStyle = csCandleStick;    // TCandleStyle
    int CandleWidth = 4;                // pixels, laid out even (see ws_ChartGeometry.h)
    TColor UpCloseColor = 0x00FF8000;   // rising candles
    TColor DownCloseColor = 0x000000FF; // falling and flat candles
    TColor SeriesColor = 0x00000000;    // the series' own colour (line style)
    TColor PenColor = 0x00000000;       // candle outline and wicks
    bool PenVisible = true;
    bool ShowOpenTick = true;
    bool ShowCloseTick = true;
    int ValueDecimals = 4;    // value format of marks and hints
    int HorizGap = 20;        // value marks: open/close distance in pixels
    int VertGap = 6;          // value marks: high/low distance in pixels
    bool MarksVisible = true; // created visible; the chart window hides them

    // ---- Points ----
    int Count() const { return static_cast<int>(m_x.size()); }
    bool Empty() const { return m_x.empty(); }
    void Clear();
    // Reserves room for n points (no effect on Count()).
    void Reserve(int n);

    double X(int i) const { return m_x[static_cast<size_t>(i)]; }
    double Open(int i) const { return m_open[static_cast<size_t>(i)]; }
    double High(int i) const { return m_high[static_cast<size_t>(i)]; }
    double Low(int i) const { return m_low[static_cast<size_t>(i)]; }
    double Close(int i) const { return m_close[static_cast<size_t>(i)]; }
    double RealDate(int i) const { return m_dates[static_cast<size_t>(i)]; }
    TColor Color(int i) const { return m_colors[static_cast<size_t>(i)]; }
    bool IsNull(int i) const { return Color(i) == kNoColor; }
    // A point with a colour other than the default and not null.
    bool IsHighlighted(int i) const;

    const std::vector<double>& XValues() const { return m_x; }
    const std::vector<double>& OpenValues() const { return m_open; }
    const std::vector<double>& HighValues() const { return m_high; }
    const std::vector<double>& LowValues() const { return m_low; }
    const std::vector<double>& CloseValues() const { return m_close; }
    const std::vector<double>& RealDates() const { return m_dates; }
    const std::vector<TColor>& Colors() const { return m_colors; }

    // Appends one point; the colour is kNoColor with isNull, else
    // kDefaultColor. Returns its index.
    int AddCandleRD(bool isNull, double time, double open, double high, double low, double close,
                    double x);
    // Rewrites the prices and the null colour of an existing point (its
    // time stays); false for an index out of range.
    bool UpdateCandleRD(int index, bool isNull, double open, double high, double low, double close);
    // Sets a point's colour (highlighting); false out of range.
    bool SetColor(int index, TColor color);
    // Gives every highlighted point its default colour back.
    void ClearHighlight();

    // The last point that is not null; -1 when there is none.
    int LastNonNullIndex() const;
    // The point with X == x (X values ascend); -1 when there is none.
    int IndexOfX(double x) const;
    // Bumped by every change of the points; lets views cache.
    quint64 Revision() const { return m_revision; }

private:
    std::vector<double> m_x, m_open, m_high, m_low, m_close, m_dates;
    std::vector<TColor> m_colors;
    quint64 m_revision = 0;
};

// Fills target from a history answer: clears it, then adds the bars in
// order with X = running index. A bar is null when its open is not above
// 0.0001; without includeNull null bars are left out (nothing is added when
// none remains). withTimes puts each bar's Time into RealDates, for day,
// week and month bars (interval < 0) first moved into the working week with
// CutToWorkWeek; without it RealDates holds 0. The lists are sized once to
// the point count + 10. Returns the number of points; bars that are nullptr
// count as null bars.
int SaveHistoryToOHLC(const QList<TQBaseHistoryBar*>& bars, TBigCandleSeries& target,
                      bool includeNull, bool withTimes, int interval);

// The lookback value for "no indicator on the chart".
inline constexpr int kNoIndicatorLookback = -1;

// The no-null copy of a candle series for indicators.
class TOHLCNoNullFunction {
public:
    // Copies into target the non-null source points with open >= 0.0001
    // between round(axisMin - lookback) (at least 0) and round(axisMax) (at
    // most the last point), keeping their X. lookback is the largest factor
    // x period of the chart's indicators; kNoIndicatorLookback (any value
    // below 0) leaves target empty. Failures are logged and leave target empty.
    static void Calculate(const TBigCandleSeries& source, TBigCandleSeries& target, double axisMin,
                          double axisMax, int lookback);
};

// A line series (indicator lines, percent-change lines).
struct TChartLineSeries {
    QString Title;
    bool Active = true;
    std::vector<double> X, Y;
    TColor Color = 0x00008000;
    int PenWidth = 1;
    int PenStyle = 0; // 0 solid, 1 dash, 2 dot, 3 dash-dot, 4 dash-dot-dot
    int VertAxis = 0; // 0 the price axis, k > 0 the k-th band (extra right axis)
    bool ShowInLegend = true;

    int Count() const { return static_cast<int>(X.size()); }
    void Clear() {
        X.clear();
        Y.clear();
    }
    void Add(double x, double y) {
        X.push_back(x);
        Y.push_back(y);
    }
};

// The bars of up to 54 further symbols, positions 1..54 in the order of the
// built-in symbol catalogue (1 "EUR" ... 54 "LTC"); created inactive.
class TPCCData {
public:
    static constexpr int kCount = 54;

    TPCCData();
    QString Name = QStringLiteral("PCCData");

    // Series at a position; nullptr outside 1..54.
    TBigCandleSeries* Series(int position);
    const TBigCandleSeries* Series(int position) const;

    // The standard symbol name of a position ("EUR", ..., "LTC"); empty
    // outside 1..54.
    static QString SymbolName(int position);
    // Position of a standard symbol name (exact, upper case); 0 when none.
    static int PositionOf(QStringView name);

    // Deactivates every series, clearing the points when clear is set.
    void DeactivateAll(bool clear);
    // Clears the points of every inactive series.
    void ClearInactive();

private:
    std::array<TBigCandleSeries, kCount> m_series;
};

// Which value of a bar the percent lines follow.
enum TPCCValue : int { pvOpen = 0, pvHigh = 1, pvLow = 2, pvClose = 3 };

// One stored entry of the function's "Symbol" list.
struct TPCCSymbolEntry {
    bool Active = false;
    int PenWidth = 1;
    TColor Color = 0x00008000;
    int PenStyle = 0;
    bool operator==(const TPCCSymbolEntry&) const = default;
};

// Percent-change lines of the PCCData series against their base bar.
class TPCCFunction {
public:
    static constexpr int kCount = TPCCData::kCount;

    TPCCFunction();

    bool StartLevel100 = true;    // lines start at 100 (else at 0)
    bool StartEdgeVisible = true; // base = left edge of the window (else the first bar)
    int ValueSource = pvClose;    // TPCCValue
    TPCCData* PCCData = nullptr;  // not owned
    // The chart's own candles (not owned). When set, the other symbols'
    // points are placed by bar time at the chart's indices: with null bars
    // left out, running indices of two symbols do not line up in time.
    const TBigCandleSeries* Reference = nullptr;

    static QString EditorClassName() { return QStringLiteral("TPCCFuncEditor"); }

    // Line at a position; nullptr outside 1..54.
    TChartLineSeries* Line(int position);
    const TChartLineSeries* Line(int position) const;
    bool LineActive(int position) const;
    void SetLineActive(int position, bool active);

    // Recalculates line `position` (0: all lines) for the bottom axis window
    // [axisMin, axisMax]. display, when given, is the function's own series:
    // its vertical axis is taken over. A line stays empty when it is inactive,
    // PCCData is unset, its series has no bar at the base or the base value
    // is not above 0.
    void Recalculate(int position, double axisMin, double axisMax,
                     const TChartLineSeries* display = nullptr);

    // The stored "Symbol" list: 54 entries in position order.
    QList<TPCCSymbolEntry> SymbolEntries() const;
    // Applies a stored list; entries beyond 54 are dropped, missing ones
    // leave their lines as they are.
    void SetSymbolEntries(const QList<TPCCSymbolEntry>& entries);

private:
    void RecalculateLine(int position, double axisMin, double axisMax,
                         const TChartLineSeries* display);
    std::array<TChartLineSeries, kCount> m_lines;
};

} // namespace kx
