// The fan-out of one quote to the quote grids: QuotesOperations with
// otOnDayQuote_InvalidateRow over 10 shown quote grids of 50 rows each (the
// symbol listed in every grid), and the one-second countdown over them.
#include "mn_Context.h"
#include "ws_QuoteGrid.h"
#include "ws_QuoteModel.h"
#include "ws_Symbols.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace kx;

struct Fixture {
    TKxPortfolio portfolio;
    std::vector<std::unique_ptr<TQuoteGrid>> grids;

    Fixture() {
        QList<TSymbolBasic*> list;
        for (int id = 1; id <= 50; ++id) {
            auto* s = new TSymbol;
            s->ID = id;
            s->SetName(QStringLiteral("SYM%1").arg(id));
            s->SetRound(4);
            portfolio.AddSymbol(s);
            list.append(s);
        }
        for (int i = 0; i < 10; ++i) {
            auto grid = std::make_unique<TQuoteGrid>(qgkWindow);
            grid->resize(600, 900);
            grid->Model()->SetSymbols(list);
            grid->show();
            grids.push_back(std::move(grid));
        }
        QApplication::processEvents();
    }
};

void BM_QuoteFanOut(benchmark::State& state) {
    Fixture f;
    // The last row: the longest search in every grid.
    TSymbolBasic* s = f.portfolio.GetSymbolByID(50);
    float bid = 1.1f;
    for (auto _ : state) {
        s->PrevBid = s->Bid;
        s->Bid = bid += 0.0001f;
        s->TickMark = 3;
        QuotesOperations(otOnDayQuote_InvalidateRow, s);
    }
    QApplication::processEvents();
}
BENCHMARK(BM_QuoteFanOut);

void BM_QuoteFanOutAndPaint(benchmark::State& state) {
    Fixture f;
    TSymbolBasic* s = f.portfolio.GetSymbolByID(25);
    float bid = 1.1f;
    for (auto _ : state) {
        s->PrevBid = s->Bid;
        s->Bid = bid += 0.0001f;
        s->TickMark = 3;
        QuotesOperations(otOnDayQuote_InvalidateRow, s);
        // The repaint the fan-out asked for, in every grid.
        QApplication::processEvents();
    }
}
BENCHMARK(BM_QuoteFanOutAndPaint);

void BM_QuoteTimerTick(benchmark::State& state) {
    Fixture f;
    for (auto _ : state)
        QuotesOperations(otOnTimer_InvalidateCell, nullptr);
    QApplication::processEvents();
}
BENCHMARK(BM_QuoteTimerTick);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
