// A history source with fixed answers, bars and quotes for the chart
// window's tests.
#pragma once

#include "mn_DateCodec.h"
#include "sr_QBaseEngine.h"
#include "ws_ChartModel.h"
#include "ws_Symbols.h"

#include <QDateTime>
#include <QHash>
#include <QList>

namespace kx::test {

class TFakeHistory : public IChartHistory {
public:
    struct TCall {
        int interval = 0;
        bool fill = false;
        double to = 0, from = 0;
        int symbolId = 0;
    };
    bool running = true;
    QList<TQBaseHistoryBar> bars; // the answer for every symbol
    double lastBarDT = 0;
    QHash<int, TChartCurrentBar> current;
    QList<TCall> calls;

    bool Running() override { return running; }
    bool GetHistory(QList<TQBaseHistoryBar*>*& list, int interval, bool fill, double to,
                    double from, double& last, int symbolId) override {
        calls.append({interval, fill, to, from, symbolId});
        last = lastBarDT;
        list = nullptr;
        if (bars.isEmpty()) return false;
        list = new QList<TQBaseHistoryBar*>;
        for (const TQBaseHistoryBar& b : bars)
            list->append(new TQBaseHistoryBar(b));
        return true;
    }
    bool CurrentBar(int symbolId, TChartCurrentBar& bar) override {
        const auto it = current.constFind(symbolId);
        if (it == current.constEnd()) return false;
        bar = *it;
        return true;
    }
};

inline TQBaseHistoryBar Bar(double time, float o, float h, float l, float c) {
    TQBaseHistoryBar b;
    b.Time = time;
    b.Open = o;
    b.High = h;
    b.Low = l;
    b.Close = c;
    return b;
}

// A quote of a portfolio symbol at a UTC time, the ask 2 pips above the bid.
inline TQuote Quote(int symbolId, const QDateTime& utc, float bid) {
    TQuote q;
    q.SymbolID = symbolId;
    q.Symbol = GetSymbolByID(symbolId);
    q.Time = EncodeDateTime(utc);
    q.Bid = bid;
    q.Ask = bid + 0.0002f;
    return q;
}

} // namespace kx::test
