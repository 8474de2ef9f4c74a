// Writing and loading a workspace of 50 quote-like windows with 20 symbols
// each: the in-memory image, the file through a temporary and a rename, and
// the load algorithm with every record read back.
#include "mn_Context.h"
#include "ws_Placement.h"
#include "ws_QuoteData.h"
#include "ws_WsFile.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The workspace has 50 windows, each listing 20 symbol ids, 1 to 20.
constexpr int kWindows = 50;
constexpr int kSymbols = 20;

// Each window is also its own file operations object: WsOps returns *this, so SaveWS and LoadWS
// read and write through the window's own Put and Get calls. LoadWS reads the placement first and
// then the data block, the same order in which SaveWS writes them after WinType.
class TBenchWindow : public kx::IWsWindow, public kx::TwsFileOperations {
public:
    kx::TWsPlacement placement;
    kx::TWsWindowNow now;
    kx::TQuoteWindowData data;

    qint32 WsWinType() const override { return kx::wkQuote; }
    kx::TwsFileOperations& WsOps() override { return *this; }
    void SaveWS() override {
        PutInt(kx::wkQuote, false, QStringLiteral("WinType"));
        kx::SavePlacement(*this, placement, now);
        data.SaveBlock(*this);
    }
    void LoadWS() override {
        // The 1600 by 900 passed here matches the fWidth and fHeight that every saved placement
        // records.
        kx::LoadPlacement(*this, 1600, 900);
        data.LoadBlock(*this);
    }
};

struct TBenchWorkspace {
    std::vector<std::unique_ptr<TBenchWindow>> owned;
    // owned keeps each window alive, while windows holds raw pointers for the write calls. The
    // pointer is taken before the move, and it stays valid because moving a unique_ptr does not
    // move the object it points to.
    QList<kx::IWsWindow*> windows;
    TBenchWorkspace() {
        for (int w = 0; w < kWindows; ++w) {
            auto win = std::make_unique<TBenchWindow>();
            win->placement.Tracked = true;
            // Each window is offset by its index; window 3, for example, sits at left 30 and top
            // 15, the same values placed in now.bounds.
            win->placement.mLeft = w * 10;
            win->placement.mTop = w * 5;
            win->placement.mWidth = 400;
            win->placement.mHeight = 300;
            win->placement.fWidth = 1600;
            win->placement.fHeight = 900;
            win->now.bounds = QRect(w * 10, w * 5, 400, 300);
            for (int s = 0; s < kSymbols; ++s)
                win->data.symbolIds << s + 1;
            win->data.colWidths = {65, 18, 54, 56, 54, 58, 61, 62, 64, 64};
            windows << win.get();
            owned.push_back(std::move(win));
        }
    }
};

struct TBenchEnv {
    kx::TKxContext ctx;
    // The scope is held by pointer so that it is built in the constructor body, after LogSave and
    // Headless are set. Members are destroyed in reverse order, so the scope is released before
    // ctx.
    std::unique_ptr<kx::KxContextScope> scope;
    QTemporaryDir dir;
    TBenchEnv() {
        ctx.LogSave = false;
        ctx.Headless = true;
        scope = std::make_unique<kx::KxContextScope>(ctx);
    }
};

// Create ignores the window type and appends a fresh TBenchWindow to into, returning its raw
// pointer. The caller's vector therefore owns every loaded window and frees them when it goes out
// of scope.
kx::TWsLoadResult LoadAll(const QString& path, std::vector<std::unique_ptr<TBenchWindow>>& into) {
    kx::TWsLoadCallbacks cb;
    cb.Create = [&](qint32) -> kx::IWsWindow* {
        into.push_back(std::make_unique<TBenchWindow>());
        return into.back().get();
    };
    return kx::WsLoadFile(path, cb);
}

void BM_WsWriteImage(benchmark::State& state) {
    TBenchEnv env;
    TBenchWorkspace ws;
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::WsWriteImage(ws.windows));
}
BENCHMARK(BM_WsWriteImage)->Unit(benchmark::kMillisecond);

void BM_WsSaveFile(benchmark::State& state) {
    TBenchEnv env;
    TBenchWorkspace ws;
    const QString path = env.dir.filePath(QStringLiteral("Bench.kxw"));
    for (auto _ : state)
        benchmark::DoNotOptimize(kx::WsSaveFile(path, ws.windows));
}
BENCHMARK(BM_WsSaveFile)->Unit(benchmark::kMillisecond);

void BM_WsLoadFile(benchmark::State& state) {
    TBenchEnv env;
    TBenchWorkspace ws;
    const QString path = env.dir.filePath(QStringLiteral("Bench.kxw"));
    // The file is written once before the loop, so the timed iterations measure loading only.
    kx::WsSaveFile(path, ws.windows);
    for (auto _ : state) {
        std::vector<std::unique_ptr<TBenchWindow>> loaded;
        const kx::TWsLoadResult r = LoadAll(path, loaded);
        // The run is marked as an error if fewer or more than kWindows windows come back.
        if (r.windowsLoaded != kWindows) state.SkipWithError("not every window loaded");
    }
}
BENCHMARK(BM_WsLoadFile)->Unit(benchmark::kMillisecond);

// The whole cycle the manager runs: image, file, and loading it back.
void BM_WsSaveAndLoad(benchmark::State& state) {
    TBenchEnv env;
    TBenchWorkspace ws;
    const QString path = env.dir.filePath(QStringLiteral("Bench.kxw"));
    for (auto _ : state) {
        // The file is rewritten on every iteration, replacing the previous one, and is then read
        // back into a vector that is freed at the end of each pass.
        kx::WsSaveFile(path, ws.windows);
        std::vector<std::unique_ptr<TBenchWindow>> loaded;
        LoadAll(path, loaded);
    }
}
BENCHMARK(BM_WsSaveAndLoad)->Unit(benchmark::kMillisecond);

} // namespace
