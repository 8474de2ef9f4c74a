// History database: filling years of minute bars through the engine, and
// reading one year as M1, M5, H1 and D1 bars the way a history query does
// (the cursor over minute, five-minute, hourly or day bars, merged into
// interval bars), against the same minute bars in an SQLite table indexed
// by symbol and time and aggregated in SQL. BM_Compare runs both sides in
// one go and reports their times and the ratio.
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "sr_QBase.h"
#include "sr_QBaseEngine.h"
#include "ws_Symbols.h"

#include <QTemporaryDir>
#include <QTimeZone>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

using namespace kx;

// kYears * 364 days is 1,092 days, exactly 156 weeks, so the data starts on the stated weekday and
// ends just before that same weekday.
constexpr int kYears = 3;
constexpr int kSymbol = 1;

// Prices are kept as float, so the SQLite side, which stores them as doubles, gives back the very
// same floats in SqlRead, and SameAnswer can compare prices exactly.
struct TBar {
    // A bar ends one minute after its start: the minute starting at 00:00 of day d ends at d *
    // 1440 + 1.
    qint64 end; // minutes since 1899-12-30: the end of the bar
    float o, h, l, c;
};

// Minute bars of the trading week (Sunday 23:00 to Friday 23:00) as a
// random walk, from Monday 2021-01-04 for kYears years.
std::vector<TBar> RandomWalk() {
    std::vector<TBar> bars;
    std::mt19937_64 rng(20240304);
    std::normal_distribution<double> step(0, 0.00015);
    double price = 1.1;
    const int first = int(EncodeDate(2021, 1, 4)) - 1; // the Sunday before
    const int last = first + kYears * 364;
    // Saturdays are skipped, Sundays start at minute 1380 and Fridays stop there, so each week
    // holds 60 + 4 * 1440 + 1380 = 7,200 bars, and the whole walk holds 156 * 7,200 = 1,123,200
    // bars.
    for (int day = first; day < last; ++day) {
        const int dow = DayOfWeek(day); // 1 Sunday .. 7 Saturday
        int from = 0, to = 1440;
        if (dow == 7) continue;
        if (dow == 1) from = 23 * 60;
        if (dow == 6) to = 23 * 60;
        for (int m = from; m < to; ++m) {
            const double o = price;
            const double c = o + step(rng);
            // High and low reach past open and close by half of a further absolute step. Each
            // minute draws three values in a fixed order from the seeded generator, so every run
            // produces the same bars.
            const double h = std::max(o, c) + std::abs(step(rng)) * 0.5;
            const double l = std::min(o, c) - std::abs(step(rng)) * 0.5;
            price = c;
            bars.push_back({qint64(day) * 1440 + m + 1, float(o), float(h), float(l), float(c)});
        }
    }
    return bars;
}

// Success differs by call: exec and open give OK, step gives ROW or DONE, so all three pass.
// Anything else prints SQLite's message and aborts the whole run.
void Check(int rc, sqlite3* db, const char* what) {
    if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
        std::fprintf(stderr, "sqlite %s: %s\n", what, sqlite3_errmsg(db));
        std::abort();
    }
}

// Holds both stores and their fill times for every benchmark. The constructor fills and times both
// stores once. Members are destroyed in reverse order, so the engine, portfolio and scope go
// before the temporary folder that holds their files.
struct TWorld {
    QTemporaryDir dir;
    TKxContext ctx;
    std::unique_ptr<KxContextScope> scope;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TQBase> base;
    sqlite3* db = nullptr;
    std::vector<TBar> bars;
    // These are day numbers. Both reads keep only bars ending strictly after yearFrom * 1440
    // minutes and at or before yearTo * 1440 minutes.
    double yearFrom = 0, yearTo = 0; // the year that is read
    double engineFillSeconds = 0, sqliteFillSeconds = 0;

    TWorld() {
        ctx.ProgramDir = dir.path() + QStringLiteral("/");
        ctx.LocalZone = QTimeZone::utc();
        ctx.LogSave = false;
        // The scope is made only after ProgramDir, LocalZone and LogSave are set, and before the
        // engine is opened.
        scope = std::make_unique<KxContextScope>(ctx);
        portfolio = std::make_unique<TKxPortfolio>();
        auto* s = new TSymbol;
        s->ID = kSymbol;
        s->SetName(QStringLiteral("EURUSD"));
        s->SetRound(5);
        portfolio->AddSymbol(s);
        bars = RandomWalk();

        auto t0 = std::chrono::steady_clock::now();
        base = std::make_unique<TQBase>(ctx.ProgramDir + QStringLiteral("Database.q1"), nullptr);
        // Saved once per simulated week, as an import saved every few seconds would be.
        qint64 week = -1;
        for (const TBar& b : bars) {
            base->Put(kSymbol, b.end / 1440.0, b.o, b.h, b.l, b.c);
            // (b.end - 1) / 1440 is the day the minute starts on, and / 7 gives a block of seven
            // days counted from day zero. Because week starts at -1, the first bar also triggers a
            // save.
            if ((b.end - 1) / 1440 / 7 != week) {
                week = (b.end - 1) / 1440 / 7;
                base->SaveData(false);
            }
        }
        base->SaveData(true);
        ctx.Seconds += 10;
        base->Unload();
        // The engine time covers opening, every Put and SaveData, and Unload, so it includes
        // writing to disk.
        engineFillSeconds = Seconds(t0);

        t0 = std::chrono::steady_clock::now();
        const QByteArray path = (ctx.ProgramDir + QStringLiteral("bars.sqlite")).toUtf8();
        // With the journal and syncing off, a cache of 400,000 KiB and every insert inside one
        // transaction, the SQLite fill is as fast as it can be. WITHOUT ROWID stores rows in (sym,
        // t) order, so a time range is one scan of the key.
        Check(sqlite3_open(path.constData(), &db), db, "open");
        Check(sqlite3_exec(db,
                           "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                           "PRAGMA cache_size=-400000;"
                           "CREATE TABLE bars(sym INTEGER NOT NULL, t INTEGER NOT NULL,"
                           " o REAL, h REAL, l REAL, c REAL, PRIMARY KEY(sym, t)) WITHOUT ROWID;"
                           "BEGIN;",
                           nullptr, nullptr, nullptr),
              db, "create");
        sqlite3_stmt* ins = nullptr;
        Check(
            sqlite3_prepare_v2(db, "INSERT INTO bars VALUES(?1,?2,?3,?4,?5,?6)", -1, &ins, nullptr),
            db, "prepare insert");
        // One prepared statement is bound, stepped and reset for each row, so it is compiled only
        // once.
        for (const TBar& b : bars) {
            sqlite3_bind_int(ins, 1, kSymbol);
            sqlite3_bind_int64(ins, 2, b.end);
            sqlite3_bind_double(ins, 3, b.o);
            sqlite3_bind_double(ins, 4, b.h);
            sqlite3_bind_double(ins, 5, b.l);
            sqlite3_bind_double(ins, 6, b.c);
            Check(sqlite3_step(ins), db, "insert");
            sqlite3_reset(ins);
        }
        sqlite3_finalize(ins);
        // COMMIT closes the BEGIN above. ANALYZE gives the planner statistics, and its time counts
        // in the SQLite fill.
        Check(sqlite3_exec(db, "COMMIT; ANALYZE;", nullptr, nullptr, nullptr), db, "commit");
        sqliteFillSeconds = Seconds(t0);

        // The last whole calendar year of the data.
        yearFrom = EncodeDate(2023, 1, 1);
        yearTo = EncodeDate(2024, 1, 1);
    }
    ~TWorld() {
        if (db) sqlite3_close(db);
    }
    static double Seconds(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

// A function-local static: the first benchmark to call World builds it before its timed loop, and
// every later one reuses the same stores.
TWorld& World() {
    static TWorld w;
    return w;
}

// One history answer: interval bars ending at whole multiples of the
// interval, merged from the stored bars of the best stored kind.
size_t EngineRead(TWorld& w, int interval, std::vector<TQBaseHistoryBar>& out) {
    out.clear();
    // Picks the coarsest stored kind that divides the interval: 1 gives 1, 5 and 15 give 2, 60 and
    // 120 give 3, and 1440 or more gives 4.
    const int kind = interval >= 1440 ? 4 : interval % 60 == 0 ? 3 : interval % 5 == 0 ? 2 : 1;
    TSymbolBasic* sym = w.portfolio->GetSymbolByID(kSymbol);
    TQBaseCursor c;
    // A failed request returns 0 with out already cleared.
    if (!w.base->GetRequest(kSymbol, kind, c, w.yearTo, w.yearFrom)) return 0;
    qint64 slotEnd = -1;
    while (w.base->Get(c, true)) {
        // A day bar with time T counts as ending at T + 1, the next midnight. So the day bar at
        // yearTo - 1 lands exactly on yearTo and is kept.
        const double t = kind == 4 ? c.Time + 1 : c.Time;
        // llround turns fractional day numbers into whole minutes, so a time like 1/1440 of a day
        // cannot truncate to the minute before.
        const qint64 m = std::llround(t * 1440);
        if (m <= std::llround(w.yearFrom * 1440) || m > std::llround(w.yearTo * 1440)) continue;
        // Rounds the bar end up to the next multiple of the interval. With 60, minute 60 goes to
        // slot 60 and minutes 61 through 120 go to slot 120.
        const qint64 end = (m + interval - 1) / interval * interval;
        // Merging needs the cursor to return bars in time order. Open comes from the first bar of
        // a slot, close from the last, and high and low from the extremes.
        if (end == slotEnd) {
            TQBaseHistoryBar& b = out.back();
            b.High = std::max(b.High, c.Bar.High);
            b.Low = std::min(b.Low, c.Bar.Low);
            b.Close = c.Bar.Close;
        } else {
            slotEnd = end;
            out.push_back({sym, end / 1440.0, c.Bar.Open, c.Bar.High, c.Bar.Low, c.Bar.Close});
        }
    }
    return out.size();
}

// Both statements are prepared once per benchmark and finalized by the destructor.
struct TSqlQueries {
    sqlite3_stmt* minutes = nullptr;
    sqlite3_stmt* grouped = nullptr;
    explicit TSqlQueries(sqlite3* db) {
        Check(sqlite3_prepare_v2(
                  db,
                  "SELECT t, o, h, l, c FROM bars WHERE sym = ?1 AND t > ?2 AND t <= ?3"
                  " ORDER BY t",
                  -1, &minutes, nullptr),
              db, "prepare minutes");
        // Integer (t - 1) / ?4 is the slot index, and SqlRead turns it into the end (b + 1) *
        // interval, the same round-up as EngineRead: with 60, t = 60 gives b = 0 and end 60, while
        // t = 61 gives b = 1 and end 120. Open and close are looked up on the primary key at the
        // slot's first and last minute.
        Check(sqlite3_prepare_v2(
                  db,
                  "SELECT g.b, (SELECT o FROM bars WHERE sym = ?1 AND t = g.tmin), g.hmax, g.lmin,"
                  " (SELECT c FROM bars WHERE sym = ?1 AND t = g.tmax)"
                  " FROM (SELECT (t - 1) / ?4 AS b, MIN(t) AS tmin, MAX(t) AS tmax,"
                  " MAX(h) AS hmax, MIN(l) AS lmin FROM bars"
                  " WHERE sym = ?1 AND t > ?2 AND t <= ?3 GROUP BY b) AS g ORDER BY g.b",
                  -1, &grouped, nullptr),
              db, "prepare grouped");
    }
    ~TSqlQueries() {
        sqlite3_finalize(minutes);
        sqlite3_finalize(grouped);
    }
};

size_t SqlRead(TWorld& w, TSqlQueries& q, int interval, std::vector<TQBaseHistoryBar>& out) {
    out.clear();
    TSymbolBasic* sym = w.portfolio->GetSymbolByID(kSymbol);
    const qint64 from = std::llround(w.yearFrom * 1440), to = std::llround(w.yearTo * 1440);
    sqlite3_stmt* st = interval == 1 ? q.minutes : q.grouped;
    // The reused statement is reset before being bound again. ?4 exists only in the grouped query.
    sqlite3_reset(st);
    sqlite3_bind_int(st, 1, kSymbol);
    sqlite3_bind_int64(st, 2, from);
    sqlite3_bind_int64(st, 3, to);
    if (interval != 1) sqlite3_bind_int(st, 4, interval);
    while (sqlite3_step(st) == SQLITE_ROW) {
        const qint64 k = sqlite3_column_int64(st, 0);
        // Minute rows carry their own end. For example, grouped slot 2 at 60 ends at 180.
        const qint64 end = interval == 1 ? k : (k + 1) * interval;
        out.push_back({sym, end / 1440.0, float(sqlite3_column_double(st, 1)),
                       float(sqlite3_column_double(st, 2)), float(sqlite3_column_double(st, 3)),
                       float(sqlite3_column_double(st, 4))});
    }
    return out.size();
}

// Times may differ by up to 1e-7 day, about 9 ms. Prices must match exactly.
bool SameAnswer(const std::vector<TQBaseHistoryBar>& a, const std::vector<TQBaseHistoryBar>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::abs(a[i].Time - b[i].Time) > 1e-7 || a[i].Open != b[i].Open ||
            a[i].High != b[i].High || a[i].Low != b[i].Low || a[i].Close != b[i].Close)
            return false;
    return true;
}

// Every interval except 1, 5 and 60, including 1440 and -1, is labeled D1.
const char* Name(int interval) {
    switch (interval) {
    case 1:
        return "M1";
    case 5:
        return "M5";
    case 60:
        return "H1";
    default:
        return "D1";
    }
}

// The loop does no work. The counters report the fill times measured once in TWorld's constructor.
void BM_FillEngine(benchmark::State& state) {
    TWorld& w = World();
    for (auto _ : state)
        benchmark::DoNotOptimize(w.bars.size());
    state.counters["bars"] = double(w.bars.size());
    state.counters["fill_s"] = w.engineFillSeconds;
    state.counters["ns_per_bar"] = w.engineFillSeconds * 1e9 / double(w.bars.size());
    state.counters["sqlite_fill_s"] = w.sqliteFillSeconds;
}
BENCHMARK(BM_FillEngine)->Iterations(1)->Unit(benchmark::kMillisecond);

// The warm-up read pays for the first load after Unload outside the timed loop. 400,000 covers a
// year of M1 bars, about 52 * 7,200 = 374,400, so out is never reallocated.
void BM_EngineYear(benchmark::State& state) {
    TWorld& w = World();
    const int interval = int(state.range(0));
    std::vector<TQBaseHistoryBar> out;
    out.reserve(400000);
    EngineRead(w, interval, out); // warm
    size_t n = 0;
    for (auto _ : state) {
        n = EngineRead(w, interval, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(Name(interval));
    state.counters["bars"] = double(n);
}
BENCHMARK(BM_EngineYear)->Arg(1)->Arg(5)->Arg(60)->Arg(1440)->Unit(benchmark::kMillisecond);

// The whole history query, slots and all, as a chart asks for it.
void BM_GetHistoryYear(benchmark::State& state) {
    TWorld& w = World();
    const int interval = int(state.range(0));
    TQBaseHistory* list = nullptr;
    double last = 0;
    qsizetype n = 0;
    for (auto _ : state) {
        TSrQBase::ReadHistory(w.base.get(), nullptr, nullptr, list, interval, false, w.yearTo,
                              w.yearFrom, last, kSymbol);
        n = list ? list->size() : 0;
        TSrQBase::FreeHistory(list);
    }
    state.SetLabel(interval == -1 ? "D1" : Name(interval));
    state.counters["bars"] = double(n);
}
BENCHMARK(BM_GetHistoryYear)->Arg(1)->Arg(5)->Arg(60)->Arg(-1)->Unit(benchmark::kMillisecond);

// The statements are prepared before the timed loop, so only binding, stepping and copying are
// timed.
void BM_SQLiteYear(benchmark::State& state) {
    TWorld& w = World();
    TSqlQueries q(w.db);
    const int interval = int(state.range(0));
    std::vector<TQBaseHistoryBar> out;
    out.reserve(400000);
    SqlRead(w, q, interval, out); // warm
    size_t n = 0;
    for (auto _ : state) {
        n = SqlRead(w, q, interval, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetLabel(Name(interval));
    state.counters["bars"] = double(n);
}
BENCHMARK(BM_SQLiteYear)->Arg(1)->Arg(5)->Arg(60)->Arg(1440)->Unit(benchmark::kMillisecond);

// Both sides, alternately, the best of several runs each; checks that the
// answers agree bar for bar.
void BM_Compare(benchmark::State& state) {
    TWorld& w = World();
    TSqlQueries q(w.db);
    const int interval = int(state.range(0));
    std::vector<TQBaseHistoryBar> a, b;
    a.reserve(400000);
    b.reserve(400000);
    double bestEngine = 1e9, bestSql = 1e9;
    for (auto _ : state) {
        for (int i = 0; i < 15; ++i) {
            auto t0 = std::chrono::steady_clock::now();
            EngineRead(w, interval, a);
            bestEngine = std::min(bestEngine, TWorld::Seconds(t0));
            t0 = std::chrono::steady_clock::now();
            SqlRead(w, q, interval, b);
            bestSql = std::min(bestSql, TWorld::Seconds(t0));
        }
    }
    if (!SameAnswer(a, b)) state.SkipWithError("engine and SQLite answers differ");
    state.SetLabel(Name(interval));
    state.counters["bars"] = double(a.size());
    state.counters["engine_ms"] = bestEngine * 1e3;
    state.counters["sqlite_ms"] = bestSql * 1e3;
    state.counters["sqlite_per_engine"] = bestSql / bestEngine;
}
BENCHMARK(BM_Compare)
    ->Arg(1)
    ->Arg(5)
    ->Arg(60)
    ->Arg(1440)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
