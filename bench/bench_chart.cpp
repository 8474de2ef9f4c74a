// The chart engine: a full repaint at 1920 x 1080 of a chart holding
// 100,000 five-minute bars with 2,000 of them visible (candles merge into
// pixel columns, day separators, labels, current price), and filling the
// candle series from a history answer of 100,000 bars.
#include "mn_DateCodec.h"
#include "sr_QBaseEngine.h"
#include "ws_ChartGeometry.h"
#include "ws_ChartPainter.h"
#include "ws_ChartSeries.h"
#include "ws_Time.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

namespace {

// Number of bars in the series; at 288 five-minute bars per day this is about 347 trading days.
constexpr int kBars = 100000;
// Number of bars shown at once; BM_ChartRepaint sets it as the view's ccWin.
constexpr int kVisible = 2000;

// Five-minute bars of whole trading days, Monday to Friday, as a random walk.
std::vector<kx::TQBaseHistoryBar> MakeBars() {
    std::vector<kx::TQBaseHistoryBar> bars(kBars);
    // A fixed seed gives the same walk on every run, so timings can be compared across runs.
    std::mt19937 rng(7);
    std::normal_distribution<float> step(0, 0.0004f);
    double day = kx::EncodeDate(2017, 1, 2); // a Monday
    int slot = 0;
    float price = 1.1f;
    for (kx::TQBaseHistoryBar& b : bars) {
        // 288 slots of five minutes fill a 24-hour day. The slot is raised before the time is set,
        // so a day's bars run from 00:05 up to the following midnight.
        if (slot == 288) {
            slot = 0;
            day += kx::DayOfWeek(day) == 6 ? 3 : 1; // Friday -> Monday
        }
        ++slot;
        b.Time = day + slot * 5 * kx::kOneMinute;
        const float open = price;
        price += step(rng);
        b.Open = open;
        b.Close = price;
        // High and low sit 0.0002 beyond the larger and the smaller of open and close, so every
        // bar has both wicks.
        b.High = std::max(open, price) + 0.0002f;
        b.Low = std::min(open, price) - 0.0002f;
    }
    return bars;
}

// The list holds pointers into the vector's elements, so the vector must outlive the list and must
// not grow while the list is used.
QList<kx::TQBaseHistoryBar*> AsList(std::vector<kx::TQBaseHistoryBar>& bars) {
    QList<kx::TQBaseHistoryBar*> list;
    list.reserve(static_cast<qsizetype>(bars.size()));
    for (kx::TQBaseHistoryBar& b : bars)
        list.append(&b);
    return list;
}

void BM_ChartRepaint(benchmark::State& state) {
    std::vector<kx::TQBaseHistoryBar> bars = MakeBars();
    kx::TBigCandleSeries candle;
    // Null bars are kept and real times are stored. Interval 5 is not below 0, so no time is moved
    // into the working week.
    kx::SaveHistoryToOHLC(AsList(bars), candle, true, true, 5);
    candle.MarksVisible = false;

    kx::TChartScene scene;
    scene.Candle = &candle;
    scene.Settings.TimeTypeGMT = kx::kZoneServer;
    kx::TChartView& v = scene.View;
    v.ccWin = kVisible;
    v.MaxIndex = candle.Count() + v.ccPlus;
    kx::RestorePrevScrollPos(v, candle, 5, kx::spRightEdge);
    const QRect rect(0, 0, 1920, 1080);
    // The price range is read over the view's BottomMin..BottomMax after RestorePrevScrollPos has
    // run on that view.
    const kx::TPriceRange range = kx::CandleMinMax(candle, v.BottomMin, v.BottomMax);
    kx::TChartLayout layout = kx::TChartPainter::Layout(scene, rect);
    // The price pane's span in pixels comes from the layout, so Layout has to run before
    // CountUpDownPlus.
    kx::CountUpDownPlus(v, false, range.Max, range.Min,
                        {double(layout.Price.EndPx - layout.Price.StartPx), 4, 13});

    // Every iteration reuses one image, so only painting is timed and no allocation is.
    QImage image(rect.size(), QImage::Format_RGB32);
    const kx::TChartPainter painter;
    for (auto _ : state) {
        // The painter is ended before DoNotOptimize, so all drawing has finished when the bits are
        // read.
        QPainter p(&image);
        painter.Paint(p, rect, scene);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_ChartRepaint)->Unit(benchmark::kMillisecond);

void BM_FillSeries(benchmark::State& state) {
    std::vector<kx::TQBaseHistoryBar> bars = MakeBars();
    const QList<kx::TQBaseHistoryBar*> list = AsList(bars);
    kx::TBigCandleSeries candle;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kx::SaveHistoryToOHLC(list, candle, true, true, 5));
        // Each chart refresh starts from a fresh series.
        state.PauseTiming();
        // The reset happens outside the timed part. Each timed fill therefore starts from empty
        // vectors and includes its own reservation.
        candle = kx::TBigCandleSeries();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FillSeries)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Without a display the offscreen platform lets the application start; a platform that is
    // already set is left alone.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Painting text into a QImage with QPainter needs a QGuiApplication.
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
