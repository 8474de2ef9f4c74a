/*
 * Maps between bar times and fractional bar indices, works out which bar indices the bottom axis
 * shows on resize, zoom and scroll, and pads the price axis. It also derives candle widths, merged
 * dense candles, day separators, hit tests and hint texts. Every function works on a plain
 * `TChartView` passed by reference, with no painting. Resize and zoom set `ccWin` and the pixel
 * widths first, then call `RestorePrevScrollPos`, which picks a window and passes it to
 * `CheckAndSetBottomMinMax` to be checked and stored. `DefineScrollPos` with `store` saves the
 * current placement, so a later `RestorePrevScrollPos` can bring it back after the bars are
 * reloaded.
 */
#include "ws_ChartGeometry.h"

#include "mn_DateCodec.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace kx {

// ---- Time <-> bar index ----

double BarLengthDays(int interval) {
    // Positive minute counts and the codes -1..-3 have a length. Zero and other negative codes
    // give 0, which `IndexOfTime` treats as an unknown interval.
    return interval > 0 || (interval >= -3 && interval <= -1) ? IntervalToDays(interval) : 0;
}

// Inside the series the time is interpolated linearly from bar trunc(x): x = 3.25 gives
// `RealDate(3)` plus a quarter of a bar length.
double TimeOfIndex(const TBigCandleSeries& s, int interval, double x) {
    const int n = s.Count();
    if (n == 0) return 0;
    const double len = BarLengthDays(interval);
    auto extrapolate = [&](int edge, double offsetBars) {
        const double anchor = s.RealDate(edge);
        const double offset = offsetBars * len;
        double delta = 0;
        // If `InsertRestDaysDelta` fails, the delta is reset, so the extrapolation uses plain bar
        // lengths only.
        if (!InsertRestDaysDelta(delta, anchor, offset)) delta = 0;
        return anchor + offset + delta;
    };
    // Positions at or before the first bar, or at or after the last, are extrapolated from that
    // edge bar. With n = 10, x = 12 is 3 bars past the last one.
    if (x <= 0) return extrapolate(0, x);
    if (x >= n - 1) return extrapolate(n - 1, x - (n - 1));
    // x > 0 here, so truncation equals floor.
    const int i = static_cast<int>(x);
    return s.RealDate(i) + (x - i) * len;
}

double IndexOfTime(const TBigCandleSeries& s, int interval, double t) {
    const int n = s.Count();
    const double len = BarLengthDays(interval);
    // The tiny threshold also keeps the divisions by len below from dividing by zero.
    if (n == 0 || len <= 0.0000001) return -1;
    const std::vector<double>& dates = s.RealDates();
    const double first = dates.front();
    const double last = dates.back();
    // A time before the first bar gives a negative position, with the `DeleteRestDaysDelta` term
    // for the span from t to first added in.
    if (t < first) return (t - first + DeleteRestDaysDelta(QString(), t, first)) / len;
    if (t >= last) return (n - 1) + (t - last - DeleteRestDaysDelta(QString(), last, t)) / len;
    // T(i) <= t < T(i + 1)
    const auto it = std::upper_bound(dates.begin(), dates.end(), t);
    const int i = static_cast<int>(it - dates.begin()) - 1;
    const double x = i + (t - dates[static_cast<size_t>(i)]) / len;
    // A time more than one bar length after bar i, in a gap before bar i + 1, returns i. For
    // example, dates[4] + 2.5 bar lengths gives x = 6.5 > 5, so the result is 4.
    return x > i + 1 ? i : x;
}

// ---- Horizontal view ----

int DefaultCcWin(int plotWidth) {
    // For example, a 600-pixel plot gives 101 bars.
    return plotWidth > 0 ? plotWidth / 6 + 1 : 100;
}

// Any value below 2, including 0 and negatives, is replaced by the default.
int CheckedCcWin(int ccWin, int plotWidth) {
    return ccWin < 2 ? DefaultCcWin(plotWidth) : ccWin;
}

namespace {

// Pixels per bar from ccWin, after a zoom.
void SetDeltaFromCcWin(TChartView& v, int plotWidth) {
    // With ccWin 0 both pixel widths are left as they were, instead of dividing by zero.
    if (v.ccWin == 0) return;
    v.dblDeltaPx = std::fabs(static_cast<double>(plotWidth) / v.ccWin);
    // DeltaPx is the whole part: 800 / 300 = 2.67 gives 2.
    v.DeltaPx = static_cast<int>(KxTrunc(v.dblDeltaPx));
}

int RoundInt(double x) {
    return static_cast<int>(KxRound(x));
}

} // namespace

// Keeps the bar width: the whole-pixel DeltaPx wins, else the exact dblDeltaPx if set. Width 900
// with DeltaPx 6 gives ccWin 150. `v.Centre()` is read before the axis changes, so the view
// re-centres on its old middle.
bool ChartResize(TChartView& v, int plotWidth, const TBigCandleSeries& s, int interval) {
    if (plotWidth <= 0) return false;
    if (v.DeltaPx != 0)
        v.ccWin = plotWidth / v.DeltaPx;
    else if (v.dblDeltaPx > 0.0000001)
        v.ccWin = RoundInt(plotWidth / v.dblDeltaPx);
    // A bar wider than the plot still leaves one place.
    v.ccWin = std::max(v.ccWin, 1);
    RestorePrevScrollPos(v, s, interval, v.PrevScrollPos, true, v.Centre());
    return true;
}

void ChartInExtended(TChartView& v, int plotWidth, const TBigCandleSeries& s, int interval,
                     bool afterUndoZoom) {
    // Taken before ccWin changes and handed to `RestorePrevScrollPos`, so the zoom stays centred
    // on the same bars.
    const double centre = v.Centre();
    if (afterUndoZoom) {
        // After an undone zoom, the current axis window width becomes the bar count.
        v.ccWin = std::abs(RoundInt(v.BottomMax - v.BottomMin));
    } else {
        const int a = v.ccWin;
        if (v.ccWin != 0) v.DeltaPx = static_cast<int>(KxTrunc(double(plotWidth) / v.ccWin));
        // Narrows the bars by one whole pixel: width 600 with 100 bars gives DeltaPx 6, then 5.
        v.DeltaPx = std::max(v.DeltaPx - 1, 0);
        if (v.DeltaPx == 0) {
            // Bars already under one pixel wide: the count grows by ZoomFactor, e.g. 2000 becomes
            // 2400.
            v.ccWin = RoundInt(v.ccWin * v.ZoomFactor);
        } else if (v.DeltaPx > 1) {
            // Tries ever narrower whole widths until more than the old count fit: 600 / 5 = 120 >
            // 100 stops at once. Reaching width 0 falls back to plotWidth - 2 bars.
            for (;;) {
                v.ccWin = plotWidth / v.DeltaPx;
                v.DeltaPx = std::max(v.DeltaPx - 1, 0);
                if (v.ccWin > a) break;
                if (v.DeltaPx == 0) {
                    v.ccWin = plotWidth - 2;
                    break;
                }
            }
        } else {
            // At one pixel per bar the next step is plotWidth - 2 bars.
            v.ccWin = plotWidth - 2;
        }
    }
    // The exact and whole widths are recomputed from the final ccWin, so the DeltaPx left by the
    // loop does not matter.
    SetDeltaFromCcWin(v, plotWidth);
    RestorePrevScrollPos(v, s, interval, v.PrevScrollPos, true, centre);
}

void ChartOutExtended(TChartView& v, int plotWidth, const TBigCandleSeries& s, int interval,
                      bool afterMouseZoom) {
    const double centre = v.Centre();
    if (afterMouseZoom) v.ccWin = std::abs(RoundInt(v.BottomMax - v.BottomMin));
    const int a = v.ccWin;
    if (v.ccWin != 0) {
        // dblDeltaPx is the projected exact width after zooming in by ZoomFactor. It decides below
        // whether bars are still under a pixel.
        v.dblDeltaPx = plotWidth * v.ZoomFactor / v.ccWin;
        v.DeltaPx = std::max(static_cast<int>(KxTrunc(double(plotWidth) / v.ccWin)), 0);
    }
    // A key zoom widens the whole-pixel bar by one. A mouse zoom keeps the width derived from the
    // zoomed range.
    if (!afterMouseZoom) v.DeltaPx = v.DeltaPx + 1;
    if (v.dblDeltaPx < 1) {
        // Sub-pixel bars shrink the count by ZoomFactor: 3000 becomes 2500.
        v.ccWin = RoundInt(v.ccWin / v.ZoomFactor);
    } else if (v.DeltaPx >= 2) {
        // Widens the bars one pixel at a time until fewer than the old count fit. Width 600, ccWin
        // 100, DeltaPx 7 gives 85 and stops. A width reaching the plot width leaves one bar.
        for (;;) {
            v.ccWin = plotWidth / v.DeltaPx;
            v.DeltaPx = v.DeltaPx + 1;
            if (v.DeltaPx >= plotWidth) {
                v.ccWin = 1;
                break;
            }
            if (v.ccWin < a) break;
        }
    } else {
        v.ccWin = plotWidth - 2;
    }
    SetDeltaFromCcWin(v, plotWidth);
    // A mouse zoom centres the new window directly on the old centre, without the stored scroll
    // position.
    if (afterMouseZoom)
        CheckAndSetBottomMinMax(v, centre + v.ccWin / 2.0, centre - v.ccWin / 2.0, s.Count());
    else
        RestorePrevScrollPos(v, s, interval, v.PrevScrollPos, true, centre);
}

// An impossible window is replaced by the leftmost ccWin bars. Such a window starts past MaxIndex,
// starts or ends before LeftEdge, or is reversed.
void CheckAndSetBottomMinMax(TChartView& v, double max, double min, int pointCount) {
    if (min > v.MaxIndex || max < v.LeftEdge || min < v.LeftEdge || min > max) {
        min = v.LeftEdge;
        max = v.LeftEdge + v.ccWin;
    }
    // A window reaching beyond the points plus ccPlus is pinned to end at MaxIndex. This needs at
    // least ccWin - 1 points: 200 points, ccPlus 5 and max 230 give [MaxIndex - ccWin, MaxIndex].
    if (max > pointCount + v.ccPlus && pointCount - v.ccWin >= -1) {
        min = v.MaxIndex - v.ccWin;
        max = v.MaxIndex;
    }
    // No bar cut in half at either edge.
    auto noHalfBar = [](double x) {
        const double whole = KxTrunc(x);
        // A value within 0.01 of k + 0.5 moves to k + 0.43: 12.5 and 12.505 both become 12.43.
        return std::fabs(x - whole - 0.5) <= 0.01 ? whole + 0.43 : x;
    };
    v.BottomMin = noHalfBar(min);
    v.BottomMax = noHalfBar(max);
}

// Left edge, and any unknown position, keeps the leftmost window. The right edge ends at MaxIndex
// when ccWin < MaxIndex, else it also starts at LeftEdge.
void RestorePrevScrollPos(TChartView& v, const TBigCandleSeries& s, int interval, int position,
                          bool hasCentre, double centre) {
    const int n = s.Count();
    double min = v.LeftEdge;
    double max = v.LeftEdge + v.ccWin;
    auto rightEdge = [&] {
        if (v.ccWin < v.MaxIndex) {
            min = v.MaxIndex - v.ccWin;
            max = v.MaxIndex;
        } else {
            min = v.LeftEdge;
            max = v.LeftEdge + v.ccWin;
        }
    };
    if (position == spRightEdge) {
        rightEdge();
    } else if (position == spCentre) {
        bool have = hasCentre;
        double c = centre;
        if (!have && v.PrevCenterDate > 0) {
            // Without an explicit centre, the stored centre date is turned back into an index.
            // This lets the same bar stay centred after the indices shift.
            c = IndexOfTime(s, interval, v.PrevCenterDate);
            have = true;
        }
        if (have && c >= 0 && c < n) {
            min = c - v.ccWin / 2.0;
            max = c + v.ccWin / 2.0;
        } else {
            rightEdge();
            // A centre outside [0, n) falls back to the right edge and records it, so later
            // refreshes keep the right edge too.
            v.PrevScrollPos = spRightEdge;
        }
    }
    CheckAndSetBottomMinMax(v, max, min, n);
}

void RestoreLoadedBottom(TChartView& v, int pointCount) {
    // Stored values are clamped into [LeftEdge, MaxIndex] and put in order before the usual window
    // check.
    auto clamp = [&](double x) { return std::clamp(x, v.LeftEdge, double(v.MaxIndex)); };
    double a = clamp(v.BottomMinOld);
    double b = clamp(v.BottomMaxOld);
    if (a > b) std::swap(a, b);
    CheckAndSetBottomMinMax(v, b, a, pointCount);
}

TScrollPosResult DefineScrollPos(TChartView& v, const TBigCandleSeries& s, int interval,
                                 bool store) {
    TScrollPosResult r;
    const double min = v.BottomMin;
    const double max = v.BottomMax;
    // w is the rounded window width. nearBars below is trunc(0.2 w) but at least 6, so w = 100
    // gives 20.
    const int w = std::abs(RoundInt(max - min));
    const int last = s.LastNonNullIndex();
    // With no non-null bar the result stays invalid and nothing is stored, even with `store`.
    if (last < 0) return r;
    const int n = s.Count();
    const double nearBars = std::max(KxTrunc(w * 0.2), 6.0);
    // The view counts as scrolled when its left end is more than 1.5 bars away from LeftEdge.
    const bool scrolled = std::fabs(min - v.LeftEdge) > 1.5;
    r.Valid = true;
    // Right edge: either scrolled with the last real bar within nearBars past the window's end, or
    // unscrolled with the window covering MaxIndex.
    if ((scrolled && last <= max + nearBars) || (!scrolled && w >= v.MaxIndex)) {
        r.Position = spRightEdge;
    } else if (scrolled) {
        const double c = (min + max) / 2;
        const int i = RoundInt(c);
        if (i >= 0 && i < n) {
            r.Position = spCentre;
            // The centre is kept as a time, not an index, so it survives reloads that add bars.
            r.CenterDate = TimeOfIndex(s, interval, c);
        } else {
            r.Position = spRightEdge;
        }
    } else {
        r.Position = spLeftEdge;
    }
    if (store) {
        v.ccWin = w;
        // MaxIndex is rebuilt from the current count plus the empty places.
        v.MaxIndex = n + v.ccPlus;
        v.BottomMinOld = min;
        v.BottomMaxOld = max;
        v.PrevScrollPos = r.Position;
        v.PrevCenterDate = r.CenterDate;
    }
    return r;
}

bool ShiftToFarRightNeeded(TChartView& v, const TBigCandleSeries& s, int interval) {
    if (v.PrevScrollPos != spRightEdge) return false;
    // Calls with `store`, so the view's saved fields change even when the answer is false.
    const TScrollPosResult r = DefineScrollPos(v, s, interval, true);
    return r.Valid && r.Position != spRightEdge;
}

// ---- Scroll bar and keys ----

TScrollBarState ScrollBarFromAxis(TChartView& v) {
    TScrollBarState b;
    // The default state is returned when all bars already fit or there is nothing to scroll.
    if ((v.BottomMin <= 0 && v.MaxIndex <= v.BottomMax) || v.MaxIndex - v.ccWin <= 0) return b;
    if (v.BottomMax > v.MaxIndex) v.BottomMax = v.MaxIndex;
    b.Min = 0;
    b.Max = v.MaxIndex - v.ccWin;
    // MaxIndex 300, ccWin 100 and BottomMax 250.43 give range 0..200 and position round(150.43) =
    // 150.
    b.Position = std::clamp(RoundInt(v.BottomMax - v.ccWin), 0, b.Max);
    return b;
}

void AxisFromScrollPos(TChartView& v, int position) {
    // The inverse of `ScrollBarFromAxis`: position 150 with LeftEdge -0.43 gives [149.57, 249.57].
    v.BottomMin = position + v.LeftEdge;
    v.BottomMax = position + v.ccWin + v.LeftEdge;
}

int ScrollKeyStep(const TChartView& v, int key) {
    switch (key) {
    case skPageUp:
        return -RoundInt(0.9 * v.ccWin);
    case skPageDown:
        return RoundInt(0.9 * v.ccWin);
    case skCtrlLeft:
        return -RoundInt(0.3 * v.ccWin);
    case skCtrlRight:
        return RoundInt(0.3 * v.ccWin);
    case skLeft:
        return -1;
    case skRight:
        return 1;
    case skHome:
        // Home and End step by MaxIndex, which always reaches an end once clamped. `ScrollByKey`
        // sets them directly anyway.
        return -v.MaxIndex;
    case skEnd:
        return v.MaxIndex;
    default:
        return 0;
    }
}

int ScrollByKey(TChartView& v, int key) {
    const int last = std::max(v.MaxIndex - v.ccWin, 0);
    const int current = RoundInt(v.BottomMax - v.ccWin);
    // ccWin 100 at position 150: Page Down adds 90 to give 240, clamped to last = MaxIndex - 100.
    int p = key == skHome ? 0 : key == skEnd ? last : current + ScrollKeyStep(v, key);
    p = std::clamp(p, 0, last);
    AxisFromScrollPos(v, p);
    return p;
}

// ---- Vertical scaling ----

int BottomGap(int interval, bool daySep, int labelTextHeight) {
    // Day, week and month bars (interval <= 0) always get 4, whatever daySep is.
    if (interval <= 0) return 4;
    return daySep ? labelTextHeight + 1 : 4;
}

double CheckedDeltaUpDown(double value) {
    const double a = std::fabs(value);
    // The cap keeps 1 - 2 x DeltaUpDown positive for the span division in `CountUpDownPlus`.
    return a >= 0.4999 ? 0.4999 : a;
}

void CountUpDownPlus(TChartView& v, bool useLast, double max, double min, const TUpDownInput& in) {
    if (useLast) {
        max = v.LastMax;
        min = v.LastMin;
    }
    const double inMax = max;
    const double inMin = min;
    const int d = in.Decimals < 0 || in.Decimals > 7 ? 0 : in.Decimals;
    // With 4 decimals the smallest range is 0.00001. A narrower, flat range is widened evenly
    // around its middle.
    const double smallest = std::pow(10.0, -(d + 1));
    double range = max - min;
    if (range < smallest) {
        const double mid = (max + min) / 2;
        max = mid + smallest / 2;
        min = mid - smallest / 2;
        range = max - min;
    }
    double up = 0;
    double down = 0;
    const double h = in.AxisHeightPx;
    if (h >= 0.9) {
        v.DeltaUpDown = CheckedDeltaUpDown(v.DeltaUpDown);
        // DeltaUpDown is the share of the axis left as margin on each side. Range 10 with 0.25
        // gives span 20, m = 5. With h 200 and gap 4, up = 0.2 + 5 and down = 5 + 0.4.
        const double span = range / (1 - 2 * v.DeltaUpDown);
        const double m = (span - range) / 2;
        up = span * 2 / h + m;
        // The top margin adds two pixels' worth of price; the bottom adds the bottom gap's worth.
        // An axis under 0.9 px tall gets no margins.
        down = m + span * in.BottomGapPx / h;
    }
    if (std::fabs(up - v.UpPlus) > 0.0000001 || std::fabs(down - v.DownPlus) > 0.0000001) {
        v.UpPlus = up;
        v.DownPlus = down;
    }
    // A widened range of zero prices still means no prices.
    if (inMax > 0) {
        v.dDeltaUpDown = 0.01;
        v.PriceMin = min - v.DownPlus;
        v.PriceMax = max + v.UpPlus;
        v.LastMax = inMax;
        v.LastMin = inMin;
    } else {
        // The old axis is saved as the last pair before the axis collapses to [1, 1].
        v.LastMax = v.PriceMax;
        v.LastMin = v.PriceMin;
        v.PriceMin = 1;
        v.PriceMax = 1;
    }
}

bool DragDeltaUpDown(TChartView& v, int dy) {
    // Each move steps by dDeltaUpDown, which `CountUpDownPlus` sets to 0.01. A fixed offset
    // ignores drags. The result tells whether the caller must rescale.
    if (dy == 0 || v.FixedUpDownOffset) return false;
    const double before = v.DeltaUpDown;
    if (dy < 0) {
        v.DeltaUpDown = std::max(v.DeltaUpDown - v.dDeltaUpDown, 0.0);
    } else {
        v.DeltaUpDown = v.DeltaUpDown + v.dDeltaUpDown;
        if (v.DeltaUpDown >= 0.4999999) v.DeltaUpDown = 0.4999;
    }
    return v.DeltaUpDown != before;
}

TPriceRange CandleMinMax(const TBigCandleSeries& s, double axisMin, double axisMax) {
    TPriceRange r;
    // Rounded ends: the window [-0.43, 99.57] scans bars 0..100. All-null bars or an empty span
    // leave the range invalid.
    const int first = std::max(RoundInt(axisMin), 0);
    const int last = std::min(RoundInt(axisMax), s.Count() - 1);
    for (int i = first; i <= last; ++i) {
        if (s.IsNull(i)) continue;
        if (!r.Valid) {
            r.Min = s.Low(i);
            r.Max = s.High(i);
            r.Valid = true;
        } else {
            r.Min = std::min(r.Min, s.Low(i));
            r.Max = std::max(r.Max, s.High(i));
        }
    }
    return r;
}

// Filters by each point's X value, not by its position, so every point is scanned and no order is
// needed.
TPriceRange LineMinMax(const TChartLineSeries& s, double axisMin, double axisMax) {
    TPriceRange r;
    const double first = KxRound(axisMin);
    const double last = KxRound(axisMax);
    for (int i = 0; i < s.Count(); ++i) {
        const double x = s.X[static_cast<size_t>(i)];
        if (x < first || x > last) continue;
        const double y = s.Y[static_cast<size_t>(i)];
        if (!r.Valid) {
            r.Min = r.Max = y;
            r.Valid = true;
        } else {
            r.Min = std::min(r.Min, y);
            r.Max = std::max(r.Max, y);
        }
    }
    return r;
}

// ---- Pixel mapping ----

double TChartAxisMap::ToPixelF(double value) const {
    const double span = Max - Min;
    // A zero or NaN span (the negated test catches NaN) puts every value at the start end, which
    // is the bottom when inverted.
    if (!(std::fabs(span) > 0)) return Inverted ? EndPx : StartPx;
    const double offset = (value - Min) * Size() / span;
    return Inverted ? EndPx - offset : StartPx + offset;
}

int TChartAxisMap::ToPixel(double value) const {
    // 2^24. NaN goes to the start end, and the clamp keeps infinities from overflowing the int
    // cast.
    constexpr double kLimit = 1 << 24;
    const double px = KxRound(ToPixelF(value));
    if (std::isnan(px)) return Inverted ? EndPx : StartPx;
    return static_cast<int>(std::clamp(px, -kLimit, kLimit));
}

double TChartAxisMap::FromPixel(double px) const {
    const double size = Size();
    // A zero pixel size maps every pixel to Min.
    if (!(std::fabs(size) > 0)) return Min;
    const double offset = Inverted ? EndPx - px : px - StartPx;
    return Min + offset * (Max - Min) / size;
}

// ---- Drawing rules ----

int CandleWidth(int plotWidth, int ccWin) {
    if (ccWin <= 0) return 0;
    // d is half the bar slot: 600 px over 100 bars gives 3. A slot between 1.25 and 1.75 gives 2,
    // so d = 1.3 yields 2 rather than 1.
    const double d = double(plotWidth) / (2.0 * ccWin);
    if (std::fabs(d - 1.5) < 0.25) return 2;
    return std::clamp(RoundInt(d), 1, 10);
}

bool OpenCloseTicksVisible(int visibleCount, double neighbourDistancePx) {
    // Ticks need a gap of more than one whole pixel between bars.
    return visibleCount == 1 || neighbourDistancePx > 1;
}

TColor CandleColor(const TBigCandleSeries& s, int index) {
    // Any non-default point colour wins. Equal open and close count as down.
    if (s.Color(index) != kDefaultColor) return kHighlightColor;
    return s.Close(index) > s.Open(index) ? s.UpCloseColor : s.DownCloseColor;
}

bool HollowRising(const TBigCandleSeries& s) {
    return s.UpCloseColor == s.DownCloseColor;
}

bool DenseDrawingNeeded(int style, int visibleCount, double firstToLastPx) {
    // For example, 500 visible points over 400 px need merging.
    return style != csLine && visibleCount > 0 && visibleCount >= firstToLastPx;
}

QList<TDrawCandle> MergeDenseCandles(const TBigCandleSeries& s, int first, int last,
                                     const std::vector<int>& columns) {
    QList<TDrawCandle> out;
    // Bad bounds or too few column entries give an empty list.
    if (first < 0 || last >= s.Count() || last < first ||
        columns.size() < static_cast<size_t>(last - first + 1))
        return out;
    auto column = [&](int i) { return columns[static_cast<size_t>(i - first)]; };
    auto single = [&](int i) {
        TDrawCandle c;
        c.First = c.Last = i;
        c.Open = s.Open(i);
        c.High = s.High(i);
        c.Low = s.Low(i);
        c.Close = s.Close(i);
        c.Color = s.Color(i);
        c.Column = column(i);
        return c;
    };
    TDrawCandle group;
    bool open = false;
    auto closeGroup = [&](int p) {
        group.High = std::max(group.High, s.High(p));
        group.Low = std::min(group.Low, s.Low(p));
        group.Close = s.Close(p);
        group.Last = p;
        out.append(group);
        open = false;
    };
    // Each non-null point joins the next when both share a column and their high-low ranges
    // overlap; a null neighbour breaks the run. With points 3..5 in column 10 and 6 in column 11,
    // p = 3 and 4 open and extend a group. p = 5 closes it as First 3, Last 5, with 3's open and
    // 5's close.
    for (int p = first; p < last; ++p) {
        if (s.IsNull(p)) continue;
        const int q = p + 1;
        const bool joins = !s.IsNull(q) && column(p) == column(q) && s.Low(p) <= s.High(q) &&
                           s.High(p) >= s.Low(q);
        if (joins) {
            if (!open) {
                group = single(p);
                open = true;
            } else {
                group.High = std::max(group.High, s.High(p));
                group.Low = std::min(group.Low, s.Low(p));
                group.Last = p;
            }
        } else if (open) {
            closeGroup(p);
        } else {
            out.append(single(p));
        }
    }
    // A group can only still be open when the point before last joined last. That also means last
    // is non-null here.
    if (!s.IsNull(last)) {
        if (open)
            closeGroup(last);
        else
            out.append(single(last));
    }
    return out;
}

TVisibleRange VisiblePoints(int pointCount, double axisMin, double axisMax) {
    TVisibleRange r;
    if (pointCount <= 0 || !std::isfinite(axisMin) || !std::isfinite(axisMax) || axisMax < axisMin)
        return r;
    // Only points whose centre lies in the window: [-0.43, 99.57] with 150 points gives 0..99.
    const double first = std::max(std::ceil(axisMin), 0.0);
    const double last = std::min(std::floor(axisMax), double(pointCount - 1));
    if (last < first) return r;
    r.First = static_cast<int>(first);
    r.Last = static_cast<int>(last);
    r.Valid = true;
    return r;
}

// ---- Day separators ----

namespace {

bool AtMidnight(double t) {
    TKxDateParts p;
    // A time `SplitDateTime` cannot split never counts as midnight.
    return SplitDateTime(t, &p) && p.msOfDay == 0;
}

qint64 DayOf(double t) {
    TKxDateParts p;
    // Falls back to floor(t) as the day number.
    return SplitDateTime(t, &p) ? p.day : static_cast<qint64>(std::floor(t));
}

// Day-of-week numbers as compared with `DayOfWeek` results.
constexpr int kSunday = 1;
constexpr int kMonday = 2;
constexpr int kSaturday = 7;

QString DayLabel(double t) {
    return ToQDateTime(t).toString(QStringLiteral("dd.MM.yy"));
}

} // namespace

// A boundary lies between the bars in three cases. The first: t1 falls on a later day, not at
// midnight. The second: t0 is at midnight and t1's day is after the day one minute before t0. The
// third: t1 is Monday midnight and t0 is not on Sunday.
bool DaySeparatorBetween(double t0, double t1) {
    const qint64 d0 = DayOf(t0);
    const qint64 d1 = DayOf(t1);
    if (d1 > d0 && !AtMidnight(t1)) return true;
    if (AtMidnight(t0) && d1 > DayOf(t0 - kOneMinute)) return true;
    return AtMidnight(t1) && DayOfWeek(t1) == kMonday && DayOfWeek(t0) != kSunday;
}

QList<TDaySeparator> DaySeparators(const std::vector<double>& times, const std::vector<double>& xs,
                                   int interval, const TDaySepInput& in) {
    QList<TDaySeparator> out;
    const size_t n = std::min(times.size(), xs.size());
    if (interval <= 0 || n < 2) return out;
    // Lines that would cross a drawn label stop at the top of the label row.
    const int labelRowTop = in.PlotBottom - in.LabelHeight;
    // Labels are claimed right to left: a label is drawn only if it ends before the left edge of
    // the last one drawn.
    int drawnLeft = INT_MAX; // left edge of the label drawn last (to the right)
    // k runs from n - 2 down to 0, one pair of neighbouring bars at a time.
    for (size_t k = n - 1; k-- > 0;) {
        const double t0 = times[k];
        const double t1 = times[k + 1];
        if (!DaySeparatorBetween(t0, t1)) continue;
        // The line sits midway between the two bars: xs 100 and 110 give x 105 and a label at 107.
        const double x = (xs[k] + xs[k + 1]) / 2;
        // Separators at or left of the plot edge, and those before a Saturday bar, are skipped.
        if (x <= in.PlotLeft || DayOfWeek(t1) == kSaturday) continue;
        TDaySeparator sep;
        sep.X = x;
        sep.LabelDate = t1;
        sep.Label = DayLabel(t1);
        sep.DrawLine = true;
        sep.LineBottom = x >= drawnLeft ? labelRowTop : in.PlotBottom;
        sep.LabelLeft = static_cast<int>(std::floor(x)) + 2;
        sep.DrawLabel =
            in.Labels && sep.LabelLeft < in.PlotRight && sep.LabelLeft + in.LabelWidth < drawnLeft;
        if (sep.DrawLabel) drawnLeft = sep.LabelLeft;
        out.append(sep);
    }
    // The first bar's label comes last, with no line, so it shows only where the labels to its
    // right leave room.
    TDaySeparator firstLabel;
    firstLabel.X = in.PlotLeft;
    firstLabel.LabelDate = times[0];
    firstLabel.Label = DayLabel(times[0]);
    firstLabel.LineBottom = in.PlotBottom;
    firstLabel.LabelLeft = in.PlotLeft + 2;
    firstLabel.DrawLabel = in.Labels && firstLabel.LabelLeft < in.PlotRight &&
                           firstLabel.LabelLeft + in.LabelWidth < drawnLeft;
    out.append(firstLabel);
    return out;
}

// ---- Labels, hit test, hints ----

QString BottomAxisLabel(const TBigCandleSeries& s, int index, int interval, int zone) {
    if (index < 0 || index >= s.Count()) return {};
    const TKxZoneTexts texts = Gmt1ToGmtX(zone, interval, s.RealDate(index), true);
    // Minute bars show the time text; day, week and month bars show the date.
    return interval > 0 ? texts.time : texts.date;
}

int CandleHit(const TBigCandleSeries& s, double x, double y, double priceRange, bool insidePlot) {
    if (!insidePlot || !std::isfinite(x) || !std::isfinite(y)) return -1;
    const double r = KxRound(x);
    if (r < 0 || r >= s.Count()) return -1;
    const int i = static_cast<int>(r);
    // i = round(x): x = 4.7 gives bar 5.
    if (std::fabs(i - x) >= 0.8) return -1;
    // A null bar is hit by position alone. Other bars also need y within their range widened by 5
    // % of the price range.
    if (s.IsNull(i)) return i;
    const double t = 0.05 * std::fabs(priceRange);
    return s.Low(i) - t <= y && y <= s.High(i) + t ? i : -1;
}

QString PriceText(double value, int decimals) {
    return QString::number(value, 'f', std::clamp(decimals, 0, 10));
}

QStringList HintLines(const QString& symbolName, const TBigCandleSeries& s, int index, int interval,
                      int zone, int decimals) {
    QStringList lines;
    if (index < 0 || index >= s.Count()) return lines;
    const TKxZoneTexts texts = Gmt1ToGmtX(zone, interval, s.RealDate(index), true);
    // The symbol, then the date, then the time followed by the zone text.
    lines << symbolName << texts.date << texts.time + QLatin1Char(' ') + texts.zone;
    if (!s.IsNull(index)) {
        lines << QStringLiteral("O: ") + PriceText(s.Open(index), decimals)
              << QStringLiteral("H: ") + PriceText(s.High(index), decimals)
              << QStringLiteral("L: ") + PriceText(s.Low(index), decimals)
              << QStringLiteral("C: ") + PriceText(s.Close(index), decimals);
    }
    return lines;
}

QString HintText(const QString& symbolName, const TBigCandleSeries& s, int index, int interval,
                 int zone, int decimals) {
    // Joined with carriage returns only.
    return HintLines(symbolName, s, index, interval, zone, decimals).join(QLatin1Char('\r'));
}

} // namespace kx
