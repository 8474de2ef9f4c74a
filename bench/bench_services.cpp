// Service quote path: quotes per second from a source's QuotePost through
// three consumers' queues and their QuoteProcess, and the post-to-process
// latency through the real queue timer.
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "sr_Service.h"
#include "ws_Catalogue.h"
#include "ws_Symbols.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace kx;

class TBenchService : public TService {
public:
    explicit TBenchService(int id) : TService(id) {}
    QString ClassName() const override { return QStringLiteral("TSrBench"); }
    void QuoteProcess(TQuote& quote) override {
        ++Count;
        Sum += quote.Bid + static_cast<double>(quote.Name.size());
        if (OnQuote) OnQuote();
    }
    qint64 Count = 0;
    double Sum = 0;
    std::function<void()> OnQuote;
};

// A program context over a temporary folder with the 54 catalogue symbols,
// the feed's synonym and a second naming, a source and three consumers:
// one in portfolio names, one in its own synonym, one in the feed's.
struct TBenchWorld {
    TBenchWorld() {
        ctx.ProgramDir = dir.path() + QStringLiteral("/");
        ctx.LocalZone = QTimeZone::utc();
        scope = std::make_unique<KxContextScope>(ctx);
        ctx.Ini = std::make_unique<TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
        portfolio = std::make_unique<TKxPortfolio>();
        auto* feed = new TSynonym();
        feed->ID = 1;
        feed->Name = feed->UpperName = QStringLiteral("GALVORIN");
        auto* own = new TSynonym();
        own->ID = 3;
        own->Name = own->UpperName = QStringLiteral("OWN");
        for (int i = 1; i <= kCatalogueCount; ++i) {
            const TCatalogueEntry* e = CatalogueEntry(i);
            auto* s = new TSymbol();
            s->ID = i;
            s->SetName(QString::fromLatin1(e->Name));
            s->SetRound(e->Round);
            portfolio->AddSymbol(s);
            feed->AddLink(QString::fromLatin1(e->GalvorinName), s);
            own->AddLink(QString::fromLatin1(e->Name).toLower() + QStringLiteral(".x"), s);
            names.push_back(feed->Links.back()->UpperName);
        }
        portfolio->AddSynonym(feed);
        portfolio->AddSynonym(own);

        source = std::make_unique<TBenchService>(2);
        source->Synonym = feed;
        for (int i = 0; i < 3; ++i) {
            consumers.push_back(std::make_unique<TBenchService>(3 + i));
            source->AddQuoteClient(consumers.back().get());
        }
        consumers[1]->Synonym = own;
        consumers[2]->Synonym = feed;
        source->Start(TStartSource::FromCode(3));
        for (auto& c : consumers)
            c->Start(TStartSource::FromCode(3));
    }
    ~TBenchWorld() {
        consumers.clear();
        source.reset();
        portfolio.reset();
        ctx.Ini.reset();
        scope.reset();
    }

    void Post(int n) {
        std::unique_ptr<TQuote> q = source->NewQuote();
        q->Name = names[static_cast<size_t>(n % kCatalogueCount)];
        q->Time = time + n * kOneMs;
        q->Bid = 1.0f + static_cast<float>(n % 97) * 0.0001f;
        q->Ask = q->Bid + 0.0002f;
        source->QuotePost(q);
    }

    QTemporaryDir dir;
    TKxContext ctx;
    std::unique_ptr<KxContextScope> scope;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TBenchService> source;
    std::vector<std::unique_ptr<TBenchService>> consumers;
    std::vector<QString> names;
    double time = EncodeDate(2026, 12, 14) + EncodeTime(10, 0, 0);
};

// Quotes posted in batches of state.range(0), then every consumer's queue
// drained as its queue timer would.
void BM_QuotePostThreeConsumers(benchmark::State& state) {
    TBenchWorld w;
    const int batch = static_cast<int>(state.range(0));
    int n = 0;
    for (auto _ : state) {
        for (int i = 0; i < batch; ++i)
            w.Post(n++);
        for (auto& c : w.consumers)
            c->QTimerEvent();
    }
    if (w.consumers[0]->Count != n || w.consumers[1]->Count != n || w.consumers[2]->Count != n)
        state.SkipWithError("a consumer missed quotes");
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["quotes/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuotePostThreeConsumers)->Arg(1)->Arg(64)->Arg(1024);

// The source's own part: NewQuote and QuotePost with no consumer running.
void BM_QuotePostNoConsumer(benchmark::State& state) {
    TBenchWorld w;
    for (auto& c : w.consumers)
        c->Stop();
    int n = 0;
    for (auto _ : state)
        w.Post(n++);
    state.SetItemsProcessed(static_cast<int64_t>(n));
    state.counters["quotes/s"] = benchmark::Counter(n, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_QuotePostNoConsumer);

// A new quote alone (it reads the clock for its time).
void BM_NewQuote(benchmark::State& state) {
    TBenchWorld w;
    for (auto _ : state) {
        std::unique_ptr<TQuote> q = w.source->NewQuote();
        benchmark::DoNotOptimize(q->Time);
    }
}
BENCHMARK(BM_NewQuote);

// From QuotePost to the last consumer's QuoteProcess through the real 1 ms
// queue timers in an event loop.
void BM_QuoteLatencyThroughQueueTimer(benchmark::State& state) {
    TBenchWorld w;
    QEventLoop loop;
    int seen = 0;
    for (auto& c : w.consumers)
        c->OnQuote = [&] {
            if (++seen == 3) loop.quit();
        };
    int n = 0;
    double worst = 0;
    for (auto _ : state) {
        seen = 0;
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
        guard.start(1000);
        QElapsedTimer t;
        t.start();
        w.Post(n++);
        loop.exec();
        const double s = static_cast<double>(t.nsecsElapsed()) / 1e9;
        worst = std::max(worst, s);
        state.SetIterationTime(s);
        if (seen != 3) state.SkipWithError("a consumer missed the quote");
    }
    state.counters["worst_ms"] = worst * 1e3;
}
BENCHMARK(BM_QuoteLatencyThroughQueueTimer)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

} // namespace
