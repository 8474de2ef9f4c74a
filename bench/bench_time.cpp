// Time helpers: prices as text (the buffer form every quote grid and export
// calls) and week numbers (every bar of a weekend-free chart axis).
#include "ws_Time.h"

#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

constexpr size_t kValues = 4096; // a power of two

std::vector<float> Prices() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> price(0.5f, 200.0f);
    std::vector<float> v(kValues);
    for (float& x : v)
        x = price(rng);
    return v;
}

void BM_f2s_Buffer(benchmark::State& state) {
    const std::vector<float> prices = Prices();
    const int digits = static_cast<int>(state.range(0));
    char buf[64];
    size_t i = 0;
    for (auto _ : state) {
        const int n = kx::f2s(digits, prices[i++ & (kValues - 1)], buf, sizeof buf);
        benchmark::DoNotOptimize(n);
        benchmark::DoNotOptimize(buf);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_f2s_Buffer)->Arg(2)->Arg(4)->Arg(5);

void BM_f2s_QString(benchmark::State& state) {
    const std::vector<float> prices = Prices();
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::f2s(4, prices[i++ & (kValues - 1)]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_f2s_QString);

void BM_WeekNum(benchmark::State& state) {
    std::mt19937_64 rng(2);
    // 2000 to 2030, across the change of the close in 2016.
    std::uniform_real_distribution<double> when(36526.0, 47484.0);
    std::vector<double> times(kValues);
    for (double& t : times)
        t = when(rng);
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::WeekNum(times[i++ & (kValues - 1)]));
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_WeekNum);

} // namespace
