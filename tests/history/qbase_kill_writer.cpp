// Writes bars into a history database until it is killed: after every save
// it prints "saved N", meaning bars 0..N-1 are in the files.
// Usage: qbase_kill_writer FOLDER FIRST_BAR
#include "qbase_kill_writer.h"
#include "mn_Context.h"
#include "sr_QBaseEngine.h"
#include "ws_Symbols.h"

#include <QCoreApplication>
#include <QTimeZone>

#include <cstdio>
#include <cstdlib>

using namespace kx;

// Exit codes: 2 for missing arguments, 3 if the database does not load, 4 if a bar cannot be
// stored. Otherwise the loop never ends, and the process is expected to be killed.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: qbase_kill_writer FOLDER FIRST_BAR\n");
        return 2;
    }
    const QString folder = QString::fromLocal8Bit(argv[1]);
    // atoll gives 0 for a non-numeric FIRST_BAR.
    const std::int64_t first = std::atoll(argv[2]);
    TKxContext ctx;
    ctx.ProgramDir = folder + QStringLiteral("/");
    // UTC keeps bar times independent of the host's zone.
    ctx.LocalZone = QTimeZone::utc();
    ctx.LogSave = false;
    KxContextScope scope(ctx);
    TKxPortfolio portfolio;
    for (int id = 1; id <= test::killwriter::kSymbols; ++id) {
        auto* s = new TSymbol;
        s->ID = id;
        s->SetName(QStringLiteral("SYM%1").arg(id));
        s->SetRound(4);
        portfolio.AddSymbol(s);
    }
    TQBase base(folder + QStringLiteral("/Database.q1"), nullptr);
    if (!base.Loaded()) {
        std::printf("not loaded\n");
        std::fflush(stdout);
        return 3;
    }
    std::printf("ready\n");
    // Each status line is flushed at once so a reader sees it even if the process is killed right
    // after.
    std::fflush(stdout);
    for (std::int64_t i = first;; ++i) {
        const auto b = test::killwriter::BarAt(i);
        // Minutes as day fractions: bar index 0 lands at day + 1/1440, one minute after the day
        // starts.
        const double t = b.day + (b.index + 1) / 1440.0;
        if (!base.Put(b.symbol, t, b.open, b.high, b.low, b.close)) {
            std::printf("put failed %lld\n", static_cast<long long>(i));
            std::fflush(stdout);
            return 4;
        }
        // "saved N" is printed only after a successful save, and N = i + 1 counts bars 0 to i.
        if ((i + 1) % test::killwriter::kSaveEvery == 0 && base.SaveData(false)) {
            std::printf("saved %lld\n", static_cast<long long>(i + 1));
            std::fflush(stdout);
        }
    }
}
