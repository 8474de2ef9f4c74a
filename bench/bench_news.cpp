// News storage: loading 10 groups of 5,000 items at start-up, and storing
// one arriving item into a loaded store (its text file written whole).
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "ws_News.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>

namespace {

// 10 groups of 5,000 items make 50,000, and the news ID written below equals the last id assigned.
constexpr int kGroups = 10;
constexpr int kItems = 5000;

// A program folder whose news holds kGroups groups of kItems items, all
// younger than the keep limit.
struct TNewsFolder {
    QTemporaryDir dir;
    kx::TKxContext ctx;
    std::unique_ptr<kx::KxContextScope> scope;

    // The scope is made before the settings file. UpdateFile writes the News section to disk
    // before any store reads it.
    TNewsFolder() {
        ctx.ProgramDir = dir.path() + QStringLiteral("/");
        ctx.LogSave = false;
        scope = std::make_unique<kx::KxContextScope>(ctx);
        ctx.Ini =
            std::make_unique<kx::TKXIniFile>(ctx.ProgramDir + QStringLiteral("Kestrelix.ini"));
        ctx.Ini->WriteInteger(QStringLiteral("News"), QStringLiteral("Count"), kGroups);
        for (int g = 5; g <= kGroups; ++g)
            ctx.Ini->WriteString(QStringLiteral("News"), QString::number(g),
                                 QStringLiteral("Group %1").arg(g));
        ctx.Ini->WriteInteger(QStringLiteral("News"), QStringLiteral("ID"), kGroups * kItems);
        ctx.Ini->UpdateFile();
        QDir().mkpath(ctx.ProgramDir + QStringLiteral("Database/News"));
        // Item i of each group is 10 * i minutes older than now, so the oldest, i = 4999, is
        // 49,990 minutes old, about 34.7 days. Ids run on across groups, and each source is 100000
        // + id.
        const double now = kx::EncodeDateTime(ctx.LocalNow());
        int id = 0;
        for (int g = 1; g <= kGroups; ++g) {
            QByteArray text;
            for (int i = 0; i < kItems; ++i) {
                ++id;
                // Newest first, one item every 10 minutes.
                const double time = now - i * 10 * kx::kOneMinute;
                // Fields are separated by '^'. Every third item, where i % 3 == 0, gets 1 in the
                // fifth field, and each line ends in CRLF.
                text += QStringLiteral("%1^%2^1000^%3^%4^Новость номер %5: курс евро ^ доллар\r\n")
                            .arg(id)
                            .arg(100000 + id)
                            .arg(QString::number(time, 'f', 8))
                            .arg(i % 3 == 0 ? 1 : 0)
                            .arg(i)
                            .toUtf8();
            }
            QFile f(ctx.ProgramDir + QStringLiteral("Database/News/NewsList%1.txt").arg(g));
            if (f.open(QIODevice::WriteOnly)) f.write(text);
        }
    }
};

// Each iteration builds a fresh store and calls InitNews, so every iteration reads all ten files.
// The check after the loop uses the last iteration's count.
void BM_NewsLoad(benchmark::State& state) {
    TNewsFolder folder;
    qint64 items = 0;
    for (auto _ : state) {
        kx::TNewsStore store;
        store.InitNews();
        items = 0;
        for (const kx::TNewsGroup* g : store.Groups())
            items += g->NewsItems().size();
        benchmark::DoNotOptimize(items);
    }
    if (items != kGroups * kItems) state.SkipWithError("not every item loaded");
    state.counters["items"] = static_cast<double>(items);
}
BENCHMARK(BM_NewsLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

// The store is loaded once, outside the timed loop. Each iteration inserts into Group 7 with a new
// source number, from 1,000,001 upward, and a time one second later per step, so no two inserts
// share a source or a time.
void BM_NewsInsert(benchmark::State& state) {
    TNewsFolder folder;
    kx::TNewsStore store;
    store.InitNews();
    const QStringList lines = {QStringLiteral("Курс евро к доллару вырос на 0.5%."),
                               QStringLiteral("Торги проходят спокойно.")};
    const double now = kx::EncodeDateTime(folder.ctx.LocalNow());
    qint32 source = 1000000;
    for (auto _ : state) {
        ++source;
        kx::TNews* item = store.InsertNews(QStringLiteral("Group 7"), QStringLiteral("Новость"),
                                           source, lines, 1000, now + source * kx::kOneSecond);
        benchmark::DoNotOptimize(item);
    }
    // Iterations per wall-clock second, since UseRealTime is set.
    state.counters["inserts/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_NewsInsert)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
