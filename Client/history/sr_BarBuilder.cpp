/*
 * Turns each symbol's quotes into one-minute bars and passes finished ones to a sink. Add compares
 * the end of the quote's minute with the current bar's minute. The same minute merges into the
 * bar. A later minute hands the bar over, copies it into the finished array and restarts it. An
 * earlier minute can only correct the last finished bar. CloseFinished hands bars over by the
 * clock and zeroes their Minute, so Add restarts them without a second hand-over; both arrays own
 * heap bars freed in the destructor.
 */
#include "sr_BarBuilder.h"

#include "mn_DateCodec.h"
#include "ws_Time.h"

#include <cmath>
#include <memory>

namespace kx {

namespace {

// Minutes are day fractions (one minute is about 6.9e-4), so this tolerance only absorbs rounding
// between stamps of the same minute.
constexpr double kSameMinute = 1e-7;

double MinuteEnd(double time) {
    double m = time;
    CeilToMinute(m);
    return m;
}

void Start(TMinuteBar& bar, const TQuote& quote) {
    bar.Open = bar.High = bar.Low = bar.Close = quote.Bid;
    bar.FirstTime = bar.LastTime = quote.Time;
    bar.Minute = MinuteEnd(quote.Time);
}

// Adds a quote of the bar's minute.
void Merge(TMinuteBar& bar, const TQuote& quote) {
    const float bid = quote.Bid;
    // Close follows the latest quote time only; an equal or older time still widens High and Low,
    // and Open never changes after Start.
    if (quote.Time > bar.LastTime) {
        bar.Close = bid;
        bar.LastTime = quote.Time;
    }
    if (!(bid >= bar.Low)) bar.Low = bid;
    if (bid > bar.High) bar.High = bid;
}

void FreeAll(TAr& bars) {
    for (int i = bars.Base(); i < bars.Count(); ++i)
        delete static_cast<TMinuteBar*>(bars.Get(i));
    bars.Clear();
}

} // namespace

TMinuteBarBuilder::TMinuteBarBuilder(TSink sink, TLog log)
    : m_sink(std::move(sink)), m_log(std::move(log)) {}

TMinuteBarBuilder::~TMinuteBarBuilder() {
    FreeAll(m_current);
    FreeAll(m_finished);
}

TMinuteBar* TMinuteBarBuilder::Slot(TAr& bars, int symbolId) {
    auto* bar = static_cast<TMinuteBar*>(bars.Get(symbolId));
    if (bar) return bar;
    // The unique_ptr frees the new bar if Put throws; once Put succeeds the array owns it.
    auto fresh = std::make_unique<TMinuteBar>();
    bars.Put(symbolId, fresh.get());
    return fresh.release();
}

void TMinuteBarBuilder::HandOver(int symbolId, const TMinuteBar& bar) {
    if (m_sink) m_sink(symbolId, bar, GmtToGmt1(bar.Minute));
}

const TMinuteBar* TMinuteBarBuilder::Current(int symbolId) const {
    return static_cast<const TMinuteBar*>(m_current.Get(symbolId));
}

const TMinuteBar* TMinuteBarBuilder::Finished(int symbolId) const {
    return static_cast<const TMinuteBar*>(m_finished.Get(symbolId));
}

void TMinuteBarBuilder::SetCurrent(int symbolId, const TMinuteBar& bar) {
    *Slot(m_current, symbolId) = bar;
}

void TMinuteBarBuilder::Add(const TQuote& quote) {
    const int id = quote.SymbolID;
    auto* bar = static_cast<TMinuteBar*>(m_current.Get(id));
    if (!bar) {
        Start(*Slot(m_current, id), quote);
        return;
    }
    const double m = MinuteEnd(quote.Time);
    // Example: a bar with Minute at 10:01:00 and a quote at 10:00:30 share the same minute end, so
    // the quote merges.
    if (std::fabs(m - bar->Minute) <= kSameMinute) {
        Merge(*bar, quote);
        return;
    }
    if (m < bar->Minute) {
        // A late quote: it may still correct the minute handed over last;
        // anything older is history already stored.
        auto* done = static_cast<TMinuteBar*>(m_finished.Get(id));
        if (done && std::fabs(m - done->Minute) <= kSameMinute) {
            Merge(*done, quote);
            HandOver(id, *done);
        } else if (m_log) {
            m_log(QStringLiteral("MakeBar: опоздавшая котировка пропущена: ") + quote.Name +
                      QLatin1Char(' ') +
                      ToQDateTime(quote.Time).toString(QStringLiteral("dd.MM.yyyy HH:mm:ss.zzz")),
                  2);
        }
        return;
    }
    // Minute 0 means CloseFinished already handed this bar over, so it is not sent a second time.
    if (bar->Minute > kSameMinute) {
        HandOver(id, *bar);
        *Slot(m_finished, id) = *bar;
    }
    Start(*bar, quote);
}

void TMinuteBarBuilder::CloseFinished(double nowGmt) {
    for (int id = m_current.Base(); id < m_current.Count(); ++id) {
        auto* bar = static_cast<TMinuteBar*>(m_current.Get(id));
        // A bar whose minute ends at or after nowGmt stays open; infinity lets through each bar
        // with a nonzero Minute.
        if (!bar || bar->Minute <= kSameMinute || !(bar->Minute < nowGmt)) continue;
        HandOver(id, *bar);
        // Kept as the last finished bar, so that a late quote of this minute
        // that follows a quote of the next one still reaches it.
        *Slot(m_finished, id) = *bar;
        // The next quote of this symbol then restarts the bar through Start, even a quote of the
        // same minute.
        bar->Minute = 0;
    }
}

} // namespace kx
