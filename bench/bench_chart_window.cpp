// One live quote on a chart window's model: a quote inside the newest bar
// slot (the usual case: the last point changes) and a quote that opens the
// next slot (one point is appended). The chart holds 2,000 five-minute bars
// of a catalogue symbol, in a context with a fixed clock.
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "sr_QBaseEngine.h"
#include "ws_ChartModel.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

using namespace kx;

constexpr int kBars = 2000;

// Answers every history request with kBars flat bars ending at last and ignores the other
// arguments.
class TBenchHistory : public IChartHistory {
public:
    double last = 0;
    bool Running() override { return true; }
    bool GetHistory(QList<TQBaseHistoryBar*>*& list, int, bool, double, double, double& lastBarDT,
                    int) override {
        list = new QList<TQBaseHistoryBar*>;
        list->reserve(kBars);
        // Counting down gives the bars oldest first: i = 1999 gives last minus 9995 minutes, and i
        // = 0 gives last itself.
        for (int i = kBars - 1; i >= 0; --i) {
            auto* b = new TQBaseHistoryBar;
            b->Time = last - i * 5 * kOneMinute;
            b->Open = b->Close = 1.2f;
            b->High = 1.201f;
            b->Low = 1.199f;
            list->append(b);
        }
        // The newest bar's time is also reported back as the last bar time.
        lastBarDT = last;
        return true;
    }
    // Returning false reports that no current bar is available.
    bool CurrentBar(int, TChartCurrentBar&) override { return false; }
};

struct TBenchChart {
    TKxContext ctx;
    std::unique_ptr<KxContextScope> scope;
    std::unique_ptr<TKxPortfolio> portfolio;
    TBenchHistory history;
    std::unique_ptr<TChartModel> model;
    QDateTime now;

    TBenchChart() {
        // Tuesday 15 December 2026, server 10:02.
        now = QDateTime(QDate(2026, 12, 15), QTime(9, 2), QTimeZone::utc());
        // UtcNow reads now through this, so changing now between quotes moves the context's clock.
        ctx.UtcNow = [this] { return now; };
        ctx.LocalZone = QTimeZone::utc();
        ctx.LogSave = false;
        // Everything after this line, including DetectTimeZone and the model's first DataRefresh,
        // runs with the scope open.
        scope = std::make_unique<KxContextScope>(ctx);
        DetectTimeZone(false);
        portfolio = std::make_unique<TKxPortfolio>();
        auto* s = new TSymbol;
        s->ID = 1;
        s->SetName(QStringLiteral("EUR"));
        s->SetRound(4);
        portfolio->AddSymbol(s);
        // The newest history bar is at 10:05 on the same day as now.
        history.last = EncodeDate(2026, 12, 15) + EncodeTime(10, 5);
        model = std::make_unique<TChartModel>();
        // The model is given the address of history, which is a member declared before model.
        model->SetHistory(&history);
        model->SymbolID = 1;
        model->SetMetrics({1600, 800, 12});
        model->DataRefresh();
    }
    // Releases the model first, then the portfolio, then the scope, so the model and the portfolio
    // go away while the scope is still open and history still exists.
    ~TBenchChart() {
        model.reset();
        portfolio.reset();
        scope.reset();
    }
    TQuote Quote(const QDateTime& utc, float bid) const {
        TQuote q;
        q.SymbolID = 1;
        q.Symbol = GetSymbolByID(1);
        q.Time = EncodeDateTime(utc);
        q.Bid = bid;
        // The ask is two steps of 0.0001 above the bid.
        q.Ask = bid + 0.0002f;
        return q;
    }
};

void BM_QuoteInsideTheLastBar(benchmark::State& state) {
    TBenchChart chart;
    TQuote q = chart.Quote(chart.now, 1.2f);
    chart.model->QuoteProcess(q); // the first quote reloads
    float bid = 1.2f;
    for (auto _ : state) {
        // The bid climbs by 0.0001 and wraps from above 1.21 back to 1.19, so it stays near the
        // bars' 1.2 level. The time never changes, so every quote falls in the same slot.
        bid = bid > 1.21f ? 1.19f : bid + 0.0001f;
        q.Bid = bid;
        chart.model->QuoteProcess(q);
    }
    // Reading the last close after the loop keeps the updates from being optimised away.
    benchmark::DoNotOptimize(chart.model->Candle.Close(chart.model->Candle.Count() - 1));
}
BENCHMARK(BM_QuoteInsideTheLastBar);

void BM_QuoteOpeningTheNextBar(benchmark::State& state) {
    TBenchChart chart;
    chart.model->QuoteProcess(chart.Quote(chart.now, 1.2f));
    for (auto _ : state) {
        // Each quote lies in the next five-minute slot.
        chart.now = chart.now.addSecs(300);
        chart.model->QuoteProcess(chart.Quote(chart.now, 1.2f));
    }
    state.counters["bars"] = chart.model->Candle.Count();
}
// A fixed iteration count bounds how far the series grows. The bars counter shows the final point
// count, which can be checked against the 2,000 bars plus the iterations.
BENCHMARK(BM_QuoteOpeningTheNextBar)->Iterations(20000);

} // namespace

int main(int argc, char** argv) {
    // A core application is enough because nothing is painted.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
