// TMinuteBarBuilder: the one-minute bars the history database builds from
// its quotes, per symbol: the bar under construction and the last finished
// one. A finished minute goes to the sink as soon as a quote of a later
// minute arrives (or CloseFinished says its minute has ended); a late quote
// of the last finished minute corrects it and goes to the sink again.
//
// Promises:
//  - A bar is stamped with the end of its minute (GMT): a quote at hh:mm:00.000
//    closes the minute that ends then, one a millisecond later opens the next.
//  - Open is the first quote of the minute, Close the latest by quote time,
//    High and Low the extremes; quotes of older minutes are dropped (logged
//    at level 2).
//  - The builder owns its bars; nothing else frees them.
#pragma once

#include "ws_Symbols.h"

#include <QString>

#include <functional>

namespace kx {

struct TMinuteBar {
    float Open = 0, High = 0, Low = 0, Close = 0;
    double FirstTime = 0, LastTime = 0; // GMT
    double Minute = 0;                  // the end of the bar's minute, GMT; 0: handed over
};

class TMinuteBarBuilder {
public:
    // A finished or corrected minute: the symbol, the bar and its minute on
    // the server scale.
    using TSink = std::function<void(int symbolId, const TMinuteBar& bar, double gmt1Minute)>;
    // A line for the owner's log at a log level.
    using TLog = std::function<void(const QString& text, int level)>;

    TMinuteBarBuilder(TSink sink, TLog log);
    ~TMinuteBarBuilder();
    TMinuteBarBuilder(const TMinuteBarBuilder&) = delete;
    TMinuteBarBuilder& operator=(const TMinuteBarBuilder&) = delete;

    // Adds one quote (its Bid) to its symbol's bar.
    void Add(const TQuote& quote);
    // Hands over every bar under construction whose minute ended before
    // nowGmt and keeps it as the last finished one (infinity: every bar).
    void CloseFinished(double nowGmt);

    // The bar under construction (nil: none, or it was handed over when its
    // Minute is 0) and the last finished one.
    const TMinuteBar* Current(int symbolId) const;
    const TMinuteBar* Finished(int symbolId) const;
    // The bars under construction by symbol ID (TMinuteBar*), for readers.
    const TAr& CurrentBars() const { return m_current; }
    // Puts a bar under construction in place (the builder copies it).
    void SetCurrent(int symbolId, const TMinuteBar& bar);

private:
    TMinuteBar* Slot(TAr& bars, int symbolId);
    void HandOver(int symbolId, const TMinuteBar& bar);

    TSink m_sink;
    TLog m_log;
    TAr m_current;  // TMinuteBar* per symbol ID, owned
    TAr m_finished; // TMinuteBar* per symbol ID, owned
};

} // namespace kx
