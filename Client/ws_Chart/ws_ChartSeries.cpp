/*
 * Stores candles as parallel per-field arrays and builds derived series from them: history bars
 * are copied into a candle series, a visible window is copied without null bars, and
 * percent-change lines are computed for catalogue symbols. Every change to a candle series's
 * contents increments its revision counter. TPCCFunction reads each symbol's candles from PCCData,
 * takes one bar as the base level and writes one line per position. Positions run from 1 to kCount
 * and map to array slot position minus one. Lines only hold points inside the axis window given to
 * Recalculate, so it must run again when that window or the data changes.
 */
#include "ws_ChartSeries.h"

#include "sr_QBaseEngine.h"
#include "ws_Catalogue.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <algorithm>
#include <cmath>

namespace kx {

// ---- TBigCandleSeries ----

void TBigCandleSeries::Clear() {
    m_x.clear();
    m_open.clear();
    m_high.clear();
    m_low.clear();
    m_close.clear();
    m_dates.clear();
    m_colors.clear();
    ++m_revision;
}

void TBigCandleSeries::Reserve(int n) {
    // A zero or negative count leaves the capacity as it is.
    if (n <= 0) return;
    const auto size = static_cast<size_t>(n);
    m_x.reserve(size);
    m_open.reserve(size);
    m_high.reserve(size);
    m_low.reserve(size);
    m_close.reserve(size);
    m_dates.reserve(size);
    m_colors.reserve(size);
}

// Null bars carry kNoColor and ordinary bars kDefaultColor, so only a colour set through SetColor
// counts as a highlight.
bool TBigCandleSeries::IsHighlighted(int i) const {
    const TColor c = Color(i);
    return c != kNoColor && c != kDefaultColor;
}

// X is supplied by the caller and must keep ascending, because IndexOfX binary-searches it; the
// return value is the new bar's index.
int TBigCandleSeries::AddCandleRD(bool isNull, double time, double open, double high, double low,
                                  double close, double x) {
    m_x.push_back(x);
    m_open.push_back(open);
    m_high.push_back(high);
    m_low.push_back(low);
    m_close.push_back(close);
    m_dates.push_back(time);
    m_colors.push_back(isNull ? kNoColor : kDefaultColor);
    ++m_revision;
    return Count() - 1;
}

// Time and X stay as they were; setting the null flag also drops any highlight colour on that bar.
bool TBigCandleSeries::UpdateCandleRD(int index, bool isNull, double open, double high, double low,
                                      double close) {
    if (index < 0 || index >= Count()) return false;
    const auto i = static_cast<size_t>(index);
    m_open[i] = open;
    m_high[i] = high;
    m_low[i] = low;
    m_close[i] = close;
    m_colors[i] = isNull ? kNoColor : kDefaultColor;
    ++m_revision;
    return true;
}

bool TBigCandleSeries::SetColor(int index, TColor color) {
    if (index < 0 || index >= Count()) return false;
    m_colors[static_cast<size_t>(index)] = color;
    ++m_revision;
    return true;
}

void TBigCandleSeries::ClearHighlight() {
    // Null bars keep kNoColor so that they still read as null afterwards.
    for (TColor& c : m_colors)
        if (c != kNoColor) c = kDefaultColor;
    ++m_revision;
}

// Returns -1 for an empty series or one where every bar is null.
int TBigCandleSeries::LastNonNullIndex() const {
    for (int i = Count() - 1; i >= 0; --i)
        if (!IsNull(i)) return i;
    return -1;
}

int TBigCandleSeries::IndexOfX(double x) const {
    // X values ascend; usually X(i) == i, so try that first.
    const int guess = static_cast<int>(x);
    // For example, x = 7.0 with X(7) == 7 returns at once, while x = 7.5 fails the check and
    // lower_bound finds no exact match, giving -1.
    if (guess >= 0 && guess < Count() && X(guess) == x) return guess;
    const auto it = std::lower_bound(m_x.begin(), m_x.end(), x);
    if (it == m_x.end() || *it != x) return -1;
    return static_cast<int>(it - m_x.begin());
}

// ---- Filling ----

namespace {

bool NullBar(const TQBaseHistoryBar* bar) {
    // A missing bar counts as null, as does any bar whose open is at or below kNullOpenLimit.
    return bar == nullptr || static_cast<double>(bar->Open) <= kNullOpenLimit;
}

} // namespace

// The target is cleared first, so it stays empty and 0 is returned when no bar qualifies. Each
// bar's X is its position among the kept bars: bars [a, null, b] with includeNull false give X 0
// and 1, so X stays contiguous.
int SaveHistoryToOHLC(const QList<TQBaseHistoryBar*>& bars, TBigCandleSeries& target,
                      bool includeNull, bool withTimes, int interval) {
    int added = 0;
    KxGuard(QStringLiteral("SaveHistoryToOHLC: "), [&] {
        target.Clear();
        int count = 0;
        if (includeNull) {
            count = static_cast<int>(bars.size());
        } else {
            for (const TQBaseHistoryBar* bar : bars)
                if (!NullBar(bar)) ++count;
        }
        if (count == 0) return;
        target.Reserve(count + 10);
        for (const TQBaseHistoryBar* bar : bars) {
            const bool isNull = NullBar(bar);
            if (isNull && !includeNull) continue;
            double time = 0;
            // Time stays 0 when times are not wanted or the bar pointer is null.
            if (withTimes && bar) {
                time = bar->Time;
                // A negative interval is a day, week or month chart, and only those times pass
                // through CutToWorkWeek.
                if (interval < 0) CutToWorkWeek(time);
            }
            if (bar)
                target.AddCandleRD(isNull, time, bar->Open, bar->High, bar->Low, bar->Close, added);
            else
                target.AddCandleRD(true, time, 0, 0, 0, 0, added);
            ++added;
        }
    });
    return added;
}

// ---- TOHLCNoNullFunction ----

void TOHLCNoNullFunction::Calculate(const TBigCandleSeries& source, TBigCandleSeries& target,
                                    double axisMin, double axisMax, int lookback) {
    // The window runs from axisMin minus lookback to axisMax, rounded and clamped to the source.
    // For example, axisMin 10.4, lookback 3 and axisMax 50.6 over 40 bars give first 7 and last
    // 39. Target bars keep the source X and dates, so target indices differ from source ones.
    target.Clear();
    if (lookback < 0) return;
    int first = 0;
    int last = -1;
    bool ok = false;
    KxGuard(QStringLiteral("TOHLCNoNullFunction.FindFirstLastCountIndex: "), [&] {
        first = std::max(static_cast<int>(std::nearbyint(axisMin - lookback)), 0);
        last = std::min(static_cast<int>(std::nearbyint(axisMax)), source.Count() - 1);
        ok = last >= 0 && last >= first;
    });
    if (!ok) return;
    KxGuard(QStringLiteral("TOHLCNoNullFunction.AddPoints: "), [&] {
        target.Reserve(last - first + 1 + 2);
        for (int i = first; i <= last; ++i) {
            if (source.IsNull(i) || source.Open(i) < kNullOpenLimit) continue;
            target.AddCandleRD(false, source.RealDate(i), source.Open(i), source.High(i),
                               source.Low(i), source.Close(i), source.X(i));
        }
    });
}

// ---- TPCCData ----

TPCCData::TPCCData() {
    // Slot i holds catalogue position i + 1, because positions are 1-based.
    for (int i = 0; i < kCount; ++i) {
        m_series[static_cast<size_t>(i)].Active = false;
        m_series[static_cast<size_t>(i)].Title = SymbolName(i + 1);
    }
}

TBigCandleSeries* TPCCData::Series(int position) {
    if (position < 1 || position > kCount) return nullptr;
    return &m_series[static_cast<size_t>(position - 1)];
}

const TBigCandleSeries* TPCCData::Series(int position) const {
    if (position < 1 || position > kCount) return nullptr;
    return &m_series[static_cast<size_t>(position - 1)];
}

QString TPCCData::SymbolName(int position) {
    const TCatalogueEntry* e = CatalogueEntry(position);
    return e ? QString::fromLatin1(e->Name) : QString();
}

int TPCCData::PositionOf(QStringView name) {
    const int i = CatalogueIndexOf(name);
    // Names that resolve outside 1..kCount give 0.
    return i >= 1 && i <= kCount ? i : 0;
}

void TPCCData::DeactivateAll(bool clear) {
    for (TBigCandleSeries& s : m_series) {
        s.Active = false;
        if (clear) s.Clear();
    }
}

void TPCCData::ClearInactive() {
    for (TBigCandleSeries& s : m_series)
        if (!s.Active) s.Clear();
}

// ---- TPCCFunction ----

TPCCFunction::TPCCFunction() {
    for (TChartLineSeries& l : m_lines) {
        l.Active = false;
        l.Color = 0x00008000;
        l.ShowInLegend = false;
    }
}

TChartLineSeries* TPCCFunction::Line(int position) {
    if (position < 1 || position > kCount) return nullptr;
    return &m_lines[static_cast<size_t>(position - 1)];
}

const TChartLineSeries* TPCCFunction::Line(int position) const {
    if (position < 1 || position > kCount) return nullptr;
    return &m_lines[static_cast<size_t>(position - 1)];
}

bool TPCCFunction::LineActive(int position) const {
    const TChartLineSeries* l = Line(position);
    return l && l->Active;
}

void TPCCFunction::SetLineActive(int position, bool active) {
    if (TChartLineSeries* l = Line(position)) l->Active = active;
}

void TPCCFunction::Recalculate(int position, double axisMin, double axisMax,
                               const TChartLineSeries* display) {
    KxGuard(QStringLiteral("PCCRecalculate: "), [&] {
        // Position 0 recalculates every line.
        if (position == 0) {
            for (int i = 1; i <= kCount; ++i)
                RecalculateLine(i, axisMin, axisMax, display);
        } else {
            RecalculateLine(position, axisMin, axisMax, display);
        }
    });
}

namespace {

double PCCValue(const TBigCandleSeries& s, int i, int which) {
    switch (which) {
    case pvOpen:
        return s.Open(i);
    case pvHigh:
        return s.High(i);
    case pvLow:
        return s.Low(i);
    default:
        return s.Close(i);
    }
}

} // namespace

void TPCCFunction::RecalculateLine(int position, double axisMin, double axisMax,
                                   const TChartLineSeries* display) {
    TChartLineSeries* line = Line(position);
    if (!line) return;
    // The line is cleared and takes the display's axis before the active check, so an inactive
    // line ends up empty.
    line->Clear();
    if (display) line->VertAxis = display->VertAxis;
    if (!line->Active || !PCCData) return;
    const TBigCandleSeries* s = PCCData->Series(position);
    if (!s) return;
    line->Title = s->Title;
    // The base bar maps to 100 when StartLevel100 is set and to 0 otherwise. With a base close of
    // 50 and a bar close of 55, the point is 110 or 10.
    const double shift = StartLevel100 ? 0.0 : 1.0;
    const int first = std::max(static_cast<int>(std::nearbyint(axisMin)), 0);
    // When a different reference series is set, points take the reference's X values and s is
    // matched by time instead of by index.
    if (Reference && Reference != s) {
        // By time: the chart's bar i takes the other symbol's bar stamped
        // with the same time (both lists ascend in time).
        const TBigCandleSeries& r = *Reference;
        const auto at = [&](double t) {
            int lo = 0, hi = s->Count();
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (s->RealDate(mid) < t)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            return lo < s->Count() && s->RealDate(lo) == t ? lo : -1;
        };
        // The base is the reference bar at the rounded left edge when StartEdgeVisible is set,
        // otherwise the bar with X 0; its time is then looked up in s.
        const int baseIndex = r.IndexOfX(StartEdgeVisible ? std::nearbyint(axisMin) : 0.0);
        if (baseIndex < 0) return;
        const int b = at(r.RealDate(baseIndex));
        if (b < 0) return;
        const double c = PCCValue(*s, b, ValueSource);
        // A base value that is zero, negative or NaN leaves the line empty, which also avoids
        // dividing by it.
        if (!(c > 0)) return;
        const int last = std::min(static_cast<int>(std::nearbyint(axisMax)), r.Count() - 1);
        // d only moves forward while i ascends, so matching the two time lists takes one linear
        // pass.
        int d = b;
        for (int i = first; i <= last; ++i) {
            const double t = r.RealDate(i);
            while (d < s->Count() && s->RealDate(d) < t)
                ++d;
            // Once s has no bars left, later reference bars get no points.
            if (d >= s->Count()) break;
            // Reference times missing from s, and null bars of s, leave gaps in the line.
            if (s->RealDate(d) != t || s->IsNull(d)) continue;
            line->Add(r.X(i), (PCCValue(*s, d, ValueSource) / c - shift) * 100.0);
        }
        return;
    }
    const double baseX = StartEdgeVisible ? std::nearbyint(axisMin) : 0.0;
    // The base is found by X, but the loop below uses bar indices directly as positions.
    const int b = s->IndexOfX(baseX);
    if (b < 0) return;
    const double c = PCCValue(*s, b, ValueSource);
    if (!(c > 0)) return;
    const int last = std::min(static_cast<int>(std::nearbyint(axisMax)), s->Count() - 1);
    if (last >= first) {
        line->X.reserve(static_cast<size_t>(last - first + 1));
        line->Y.reserve(static_cast<size_t>(last - first + 1));
    }
    for (int d = first; d <= last; ++d) {
        if (s->IsNull(d)) continue;
        line->Add(s->X(d), (PCCValue(*s, d, ValueSource) / c - shift) * 100.0);
    }
}

QList<TPCCSymbolEntry> TPCCFunction::SymbolEntries() const {
    QList<TPCCSymbolEntry> out;
    out.reserve(kCount);
    for (const TChartLineSeries& l : m_lines)
        out.append({l.Active, l.PenWidth, l.Color, l.PenStyle});
    return out;
}

void TPCCFunction::SetSymbolEntries(const QList<TPCCSymbolEntry>& entries) {
    // Entries beyond kCount are ignored, and when there are fewer entries the remaining lines keep
    // their settings; titles and points are not touched.
    const int n = std::min(static_cast<int>(entries.size()), kCount);
    for (int i = 0; i < n; ++i) {
        TChartLineSeries& l = m_lines[static_cast<size_t>(i)];
        const TPCCSymbolEntry& e = entries[i];
        l.Active = e.Active;
        l.PenWidth = e.PenWidth;
        l.Color = e.Color;
        l.PenStyle = e.PenStyle;
    }
}

} // namespace kx
