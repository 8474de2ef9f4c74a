// Log-file writer lines per second and settings-file reads per second.
#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"

#include <QCoreApplication>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// Builds one log line up front, so each timed iteration is only WriteLogFile appending it to
// bench.log in the temporary program folder.
void BM_WriteLogFile(benchmark::State& state) {
    QTemporaryDir dir;
    kx::TKxContext ctx;
    ctx.ProgramDir = dir.path() + QStringLiteral("/");
    // ProgramDir is set before the scope is made, and the scope outlives the timed loop.
    kx::KxContextScope scope(ctx);
    const QString line =
        kx::LogLine(QDateTime::currentDateTime(),
                    QStringLiteral("Random: котировка EURUSD 1.08345/1.08365 принята"));
    bool first = true;
    for (auto _ : state)
        kx::WriteLogFile(line, QStringLiteral("bench.log"), QStringLiteral("Bench log"), false,
                         first);
    // kIsRate divides the iteration count by elapsed time. With UseRealTime that time is
    // wall-clock, so waiting on file writes counts.
    state.counters["lines/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteLogFile)->UseRealTime();

// Fills 40 sections of 25 keys, 1,000 values in all, then times repeated reads of one key from the
// middle, Service_17/Key12.
void BM_IniRead(benchmark::State& state) {
    QTemporaryDir dir;
    kx::TKxContext ctx;
    kx::KxContextScope scope(ctx);
    kx::TKXIniFile ini(dir.filePath(QStringLiteral("Kestrelix.ini")));
    for (int s = 0; s < 40; ++s)
        for (int k = 0; k < 25; ++k)
            ini.WriteString(QStringLiteral("Service_%1").arg(s), QStringLiteral("Key%1").arg(k),
                            QStringLiteral("value %1").arg(k));
    // Flushed once before timing, so no write-back falls inside the read loop.
    ini.UpdateFile();
    const QString section = QStringLiteral("Service_17"), key = QStringLiteral("Key12");
    // DoNotOptimize keeps the returned string, so the read cannot be dropped.
    for (auto _ : state)
        benchmark::DoNotOptimize(ini.ReadString(section, key, QString()));
    state.counters["reads/s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IniRead);

} // namespace

// benchmark::Initialize removes its own flags from argc and argv, and the benchmarks then run with
// the Qt application object alive.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
