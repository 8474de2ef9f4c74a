// Applying quotes to a symbol, and finding symbols by name in a portfolio of
// 200 symbols, directly and through a synonym.
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "ws_Symbols.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Sets both the portfolio size and the wrap of the lookup index: i++ % kSymbols takes names[0]
// through names[199] in turn, then names[0] again on the 201st iteration.
constexpr int kSymbols = 200;

// The portfolio holds one symbol whose ID, 7, matches quote.SymbolID. The loop sets the bid from
// bids[i++ & 3], so the values go 0, 1, 2, 3, 0, and a zero bid comes every fourth call. The ask
// is always the bid plus 0.0002, and Time moves forward by kOneSecond each time, so no two quotes
// carry the same time.
void BM_QouteProcess(benchmark::State& state) {
    kx::TKxContext ctx;
    kx::KxContextScope scope(ctx);
    ctx.TimeGMTGMT1 = 1.0 / 24;
    kx::TKxPortfolio portfolio;
    // The raw pointer is kept after AddSymbol so that DayLow can be read once the loop ends, while
    // portfolio is still in scope.
    auto* symbol = new kx::TSymbol;
    symbol->ID = 7;
    portfolio.AddSymbol(symbol);
    // The service name given here is the same string that every QouteProcess call passes as
    // service.
    portfolio.ServiceName = [](int) { return QStringLiteral("Internet"); };
    kx::TQuote quote;
    quote.SymbolID = 7;
    quote.ServiceID = 3;
    quote.Stream = QStringLiteral("FX");
    quote.Time = kx::EncodeDate(2026, 12, 14);
    const QString service = QStringLiteral("Internet");
    const float bids[] = {1.0835f, 1.0836f, 1.0834f, 0.0f};
    unsigned i = 0;
    for (auto _ : state) {
        quote.Bid = bids[i++ & 3];
        quote.Ask = quote.Bid + 0.0002f;
        quote.Time += kx::kOneSecond;
        portfolio.QouteProcess(quote, service);
    }
    benchmark::DoNotOptimize(symbol->DayLow);
}
BENCHMARK(BM_QouteProcess);

// 200 symbols "S000".."S199", each known as "L000".."L199" in one synonym.
struct Portfolio {
    kx::TKxContext ctx;
    // Members are built in declaration order, so ctx exists before scope binds it, and scope is in
    // place before portfolio and the symbols are created.
    kx::KxContextScope scope{ctx};
    kx::TKxPortfolio portfolio;
    kx::TSynonym* synonym = new kx::TSynonym;
    // names and linkNames keep each symbol's and each link's UpperName, so the timed loops pass
    // ready-made strings and never time building them.
    std::vector<QString> names, linkNames;

    Portfolio() {
        synonym->ID = 3;
        synonym->Name = synonym->UpperName = QStringLiteral("CMC");
        portfolio.AddSynonym(synonym);
        for (int i = 0; i < kSymbols; ++i) {
            auto* s = new kx::TSymbol;
            s->ID = i + 1;
            // The arguments pad i to three decimal digits with zeros; for example, i = 7 gives
            // "S007", and the link below becomes "L007".
            s->SetName(QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0')));
            portfolio.AddSymbol(s);
            synonym->AddLink(QStringLiteral("L%1").arg(i, 3, 10, QLatin1Char('0')), s);
            names.push_back(s->UpperName);
            // Links.last() is the link that AddLink has just appended for s.
            linkNames.push_back(synonym->Links.last()->UpperName);
        }
    }
};

void BM_FindSymbol(benchmark::State& state) {
    Portfolio p;
    unsigned i = 0;
    kx::TSymbolBasic* found = nullptr;
    for (auto _ : state) {
        // A null synonym makes this a lookup by the symbol's own name; the result comes back
        // through found.
        kx::FindSymbol(nullptr, p.names[i++ % kSymbols], found);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindSymbol);

void BM_FindSymbolSynonym(benchmark::State& state) {
    Portfolio p;
    unsigned i = 0;
    kx::TSymbolBasic* found = nullptr;
    for (auto _ : state) {
        // The same lookup, but through the synonym, using link names such as "L007" in place of
        // symbol names.
        kx::FindSymbol(p.synonym, p.linkNames[i++ % kSymbols], found);
        benchmark::DoNotOptimize(found);
    }
}
BENCHMARK(BM_FindSymbolSynonym);

} // namespace
