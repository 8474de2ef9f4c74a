// The chart window on an offscreen display: a new chart from the workspace
// manager, its keys, the scroll bar both ways, the price-axis margin drag,
// the hovered candle's highlight and hint, the double click, the manager's
// duties (live quotes, chart timer, wake from sleep, added history), a save
// and reopen through a workspace, and the whole program saving a chart fed
// by the real history database and showing it again after a restart.
#include "kx_ProgramRun.h"
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_Frame.h"
#include "mn_IniFile.h"
#include "mn_Main.h"
#include "mn_Program.h"
#include "sr_QBase.h"
#include "sr_Registry.h"
#include "ws_Chart.h"
#include "ws_ChartTestHistory.h"
#include "ws_Kinds.h"
#include "ws_Manager.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

using test::Bar;
using test::Quote;
using test::TFakeHistory;

// Adds the date and time parts into the single value that history bar times use.
double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

// Test times are given as server wall-clock time in Europe/Berlin and converted to UTC for
// env.now.
QDateTime ServerToUtc(int y, int mo, int d, int h, int mi, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Europe/Berlin")).toUTC();
}

// Objects scheduled for deletion are deleted first, then other pending events run, so closed
// windows are really gone before the checks.
void Flush() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
}

class ChartWindowTest : public ::testing::Test {
protected:
    TLogPanel panel;
    test::KxTestEnv env;
    std::unique_ptr<TKxPortfolio> portfolio;
    TFakeHistory history;
    std::unique_ptr<QWidget> host;
    TWsManager* m = nullptr;
    bool hints = true;

    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
        // Server 10:02 falls inside the 10:00–10:05 slot of the newest fake bar.
        env.now = ServerToUtc(2026, 12, 15, 10, 2);
        DetectTimeZone(false);
        portfolio = std::make_unique<TKxPortfolio>();
        AddSymbol(1, "EUR", 4);
        AddSymbol(2, "GBP", 4);
        AddSymbol(4, "JPY", 2);
        QDir().mkpath(env.Path(QStringLiteral("Workspace")));
        // The fake history is installed and filled before chart kinds are registered, so every
        // chart made here reads these bars.
        TChartModel::SetProcessHistory(&history);
        FillBars(300);
        RegisterChartWindows();
        host = std::make_unique<QWidget>();
        m = new TWsManager(host.get(), host.get());
        auto* layout = new QVBoxLayout(host.get());
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m->AreaWidget());
        host->resize(900, 640);
        // The host is shown and activated so that geometry, focus and the active application state
        // exist for the key, mouse and hint checks.
        host->show();
        host->activateWindow();
        QApplication::processEvents();
        // The hint button's state is read through hints, so a test can switch hints off midway.
        m->ChartHint = [this] { return hints; };
        m->InitWS();
    }
    void TearDown() override {
        // Closing and SessionEnding are set around Main_ExitWS. Closing is cleared again once the
        // host is gone and events are flushed.
        env.ctx.Closing = true;
        m->SessionEnding = true;
        m->Main_ExitWS();
        host.reset();
        Flush();
        env.ctx.Closing = false;
        portfolio.reset();
        env.ctx.SetLogPanel(nullptr);
    }
    void AddSymbol(int id, const char* name, int round) { test::AddSymbol(*portfolio, id, name, round); }
    // n 5-minute bars ending with the slot that holds server 10:02.
    void FillBars(int n) {
        history.bars.clear();
        // The newest bar is stamped 10:05, the end of the slot holding 10:02.
        const double last = At(2026, 12, 15, 10, 5);
        // Bars are appended oldest first, 5 minutes apart. Prices cycle through 17 base levels,
        // with high and low 0.002 either side and close 0.001 above the base.
        for (int i = n - 1; i >= 0; --i) {
            const float base = 1.2f + 0.001f * float(i % 17);
            history.bars.append(
                Bar(last - i * 5 * kOneMinute, base, base + 0.002f, base - 0.002f, base + 0.001f));
        }
        history.lastBarDT = last;
    }
    TfrmChart* NewChart() {
        // Returns nullptr when the new window is not a chart. Events are processed before and
        // after the symbol is set, so the chart is laid out with symbol 1 loaded.
        auto* chart = dynamic_cast<TfrmChart*>(m->Main_ChartNew());
        if (!chart) return nullptr;
        QApplication::processEvents();
        chart->SetSymbolID(1);
        QApplication::processEvents();
        return chart;
    }
    static void Key(TfrmChart* c, int key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
        // Key clicks go to the chart's scroll bar, where the chart's key handling is exercised.
        QTest::keyClick(c->Scroll(), Qt::Key(key), mods);
    }
};

TEST_F(ChartWindowTest, ANewChartFillsNineTenthsAndShowsItsSymbol) {
    // The workspace's tab is there first, so the child area keeps its size.
    m->Main_NewWS();
    QApplication::processEvents();
    auto* chart = dynamic_cast<TfrmChart*>(m->Main_ChartNew());
    ASSERT_TRUE(chart);
    QApplication::processEvents();
    EXPECT_EQ(chart->WinType, wkChart);
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("New chart")) << "symbol 9 is not there";
    const int W = m->frmMainClientWidth(), H = m->frmMainClientHeight();
    // Nine tenths of the client area: for a width of 900, W - W/10 gives 810, placed at (1, 1).
    EXPECT_EQ(chart->geometry(), QRect(1, 1, W - W / 10, H - H / 10));
    EXPECT_TRUE(chart->Model().NewChartPending);

    chart->SetSymbolID(1);
    QApplication::processEvents();
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("EUR 5 min"));
    const TChartModel& model = chart->Model();
    EXPECT_EQ(model.Candle.Count(), 300);
    const int plot = chart->Canvas()->Layout().Plot.width();
    // A new chart starts with plot width div 6 + 1 bars; the symbol's
    // refresh then keeps whole pixels per bar.
    EXPECT_EQ(model.View.DeltaPx, plot / (plot / 6 + 1));
    EXPECT_EQ(model.View.ccWin, plot / model.View.DeltaPx);
    EXPECT_EQ(chart->Scroll()->maximum(), model.ScrollBar.Max);
    EXPECT_EQ(chart->Scroll()->value(), model.ScrollBar.Position);
    // A new chart opens on its newest bars, so the position equals the maximum.
    EXPECT_EQ(chart->Scroll()->value(), chart->Scroll()->maximum()) << "the newest bars";
    EXPECT_EQ(chart->Scroll()->pageStep(), 100);
    EXPECT_TRUE(QBaseHooks().Charts->LiveCharts().contains(chart));
}

TEST_F(ChartWindowTest, KeysZoomScrollAndStepThroughSymbols) {
    TfrmChart* chart = NewChart();
    ASSERT_TRUE(chart);
    const TChartModel& model = chart->Model();
    // Up and Plus are each undone by Down and Minus, so width ends at the starting zoom.
    const int ccWin = model.View.ccWin;
    Key(chart, Qt::Key_Up);
    EXPECT_GT(model.View.ccWin, ccWin) << "more bars";
    Key(chart, Qt::Key_Down);
    Key(chart, Qt::Key_Plus);
    EXPECT_LT(model.View.ccWin, ccWin) << "fewer bars";
    Key(chart, Qt::Key_Minus);
    const int width = model.View.ccWin;

    Key(chart, Qt::Key_End);
    const int end = chart->Scroll()->value();
    Key(chart, Qt::Key_PageUp);
    // PageUp steps back 0.9 of the window, rounded: 108 positions for a width of 120. Ctrl+Right
    // steps forward 0.3 of it, 36.
    EXPECT_EQ(chart->Scroll()->value(), end - int(std::nearbyint(0.9 * width)));
    // The axis's left end follows the bar position, offset by kLeftEdge.
    EXPECT_DOUBLE_EQ(model.View.BottomMin, chart->Scroll()->value() + kLeftEdge);
    Key(chart, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(chart->Scroll()->value(),
              end - int(std::nearbyint(0.9 * width)) + int(std::nearbyint(0.3 * width)));
    Key(chart, Qt::Key_Home);
    EXPECT_EQ(chart->Scroll()->value(), 0);
    EXPECT_EQ(model.View.PrevScrollPos, spLeftEdge) << "the view follows the user";

    // Alt or Ctrl with the page and zoom keys do nothing.
    const double min = model.View.BottomMin;
    Key(chart, Qt::Key_PageDown, Qt::ControlModifier);
    Key(chart, Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(model.View.BottomMin, min);
    EXPECT_EQ(model.View.ccWin, width);

    // Cleared here so the Modified check below can only come from the Alt+arrow symbol steps.
    m->ActiveWs()->SetModified(false);
    Key(chart, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(model.SymbolID, 2);
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("GBP 5 min"));
    Key(chart, Qt::Key_Left, Qt::AltModifier);
    // Alt+Left from symbol 2 gives 1, and again wraps to the last symbol, 4.
    Key(chart, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(model.SymbolID, 4);
    EXPECT_TRUE(m->ActiveWs()->Modified());
}

TEST_F(ChartWindowTest, TheScrollBarMovesTheAxisAndTheAxisMovesTheBar) {
    TfrmChart* chart = NewChart();
    ASSERT_TRUE(chart);
    const TChartModel& model = chart->Model();
    QScrollBar* bar = chart->Scroll();
    // One page step back, 100 positions, puts the position strictly inside the range, which the
    // model records as centre.
    bar->triggerAction(QAbstractSlider::SliderPageStepSub);
    EXPECT_EQ(bar->value(), bar->maximum() - 100);
    EXPECT_DOUBLE_EQ(model.View.BottomMin, bar->value() + kLeftEdge);
    EXPECT_DOUBLE_EQ(model.View.BottomMax, bar->value() + model.View.ccWin + kLeftEdge);
    EXPECT_EQ(model.View.PrevScrollPos, spCentre) << "scrolled into the middle";

    // Forcing the right-edge state and refreshing snaps the bar to its maximum, which is MaxIndex
    // less the bars in view.
    chart->Model().View.PrevScrollPos = spRightEdge;
    chart->DataRefresh();
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_EQ(bar->maximum(), model.View.MaxIndex - model.View.ccWin);
}

TEST_F(ChartWindowTest, ADragOnThePriceAxisChangesTheMargins) {
    TfrmChart* chart = NewChart();
    ASSERT_TRUE(chart);
    TChartCanvas* canvas = chart->Canvas();
    const TChartLayout l = canvas->Layout();
    // Just right of the plot, halfway down the price band, lies inside the drag zone; the plot
    // centre does not.
    const QPoint zone(l.Plot.right() + 6, (l.Price.StartPx + l.Price.EndPx) / 2);
    ASSERT_TRUE(chart->InMarginZone(zone));
    EXPECT_FALSE(chart->InMarginZone(l.Plot.center()));
    QTest::mouseMove(canvas, zone);
    EXPECT_EQ(canvas->cursor().shape(), Qt::SizeVerCursor);
    QTest::mouseMove(canvas, l.Plot.center());
    EXPECT_EQ(canvas->cursor().shape(), Qt::ArrowCursor);

    const double before = chart->Model().View.DeltaUpDown;
    m->ActiveWs()->SetModified(false);
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, zone);
    // The moves are sent as raw events so that each carries the held left button. Three 2-pixel
    // moves, 6 pixels in all, raise DeltaUpDown by 0.03.
    for (int i = 1; i <= 3; ++i) {
        QMouseEvent move(QEvent::MouseMove, zone + QPoint(0, 2 * i), canvas->mapToGlobal(zone),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(canvas, &move);
    }
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, zone + QPoint(0, 6));
    EXPECT_NEAR(chart->Model().View.DeltaUpDown, before + 0.03, 1e-12);
    EXPECT_TRUE(m->ActiveWs()->Modified());

    // With a fixed offset the same drag leaves the margin where the first drag put it.
    chart->Model().View.FixedUpDownOffset = true;
    QTest::mousePress(canvas, Qt::LeftButton, Qt::NoModifier, zone);
    QMouseEvent move(QEvent::MouseMove, zone + QPoint(0, 5), canvas->mapToGlobal(zone),
                     Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &move);
    QTest::mouseRelease(canvas, Qt::LeftButton, Qt::NoModifier, zone);
    EXPECT_NEAR(chart->Model().View.DeltaUpDown, before + 0.03, 1e-12);
}

TEST_F(ChartWindowTest, HoveringACandleHighlightsItAndHintsAfterAPause) {
    TfrmChart* chart = NewChart();
    ASSERT_TRUE(chart);
    TChartCanvas* canvas = chart->Canvas();
    const TChartModel& model = chart->Model();
    const int i = model.Candle.Count() - 3;
    const TChartLayout l = canvas->Layout();
    // The point lies on the close of the third candle from the end, mapped through the layout.
    const QPoint over(int(l.XToPixel(i)), int(l.YToPixel(model.Candle.Close(i))));
    ASSERT_TRUE(l.Plot.contains(over));
    QTest::mouseMove(canvas, over);
    EXPECT_EQ(model.HighlightIndex, i);
    // The hint is only prepared while the application is active, so that premise is checked first.
    ASSERT_EQ(QGuiApplication::applicationState(), Qt::ApplicationActive);
    EXPECT_EQ(chart->PendingHint(), model.HintText(i));
    EXPECT_TRUE(chart->PendingHint().startsWith(QStringLiteral("EUR\r15.12.2026\r")))
        << chart->PendingHint().toStdString();
    EXPECT_TRUE(chart->HintTimer().isActive());
    EXPECT_EQ(chart->HintTimer().interval(), 1000);
    EXPECT_TRUE(chart->ShownHint().isEmpty());
    // Restarting the hint timer at 1 ms avoids waiting the full second for the hint to show.
    chart->HintTimer().start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !chart->ShownHint().isEmpty(); }, 500));
    EXPECT_EQ(chart->ShownHint(), model.HintText(i));

    // The plot's top-left corner lies on no candle, so the highlight and the pending hint are
    // cleared.
    QTest::mouseMove(canvas, QPoint(l.Plot.left() + 1, l.Plot.top() + 1));
    EXPECT_EQ(model.HighlightIndex, -1);
    EXPECT_TRUE(chart->PendingHint().isEmpty());

    hints = false;
    QTest::mouseMove(canvas, over);
    EXPECT_EQ(model.HighlightIndex, i) << "the highlight does not need the hint button";
    EXPECT_TRUE(chart->PendingHint().isEmpty());
}

TEST_F(ChartWindowTest, ADoubleClickMaximisesAndRestores) {
    TfrmChart* chart = NewChart();
    ASSERT_TRUE(chart);
    const QRect normal = chart->geometry();
    QTest::mouseDClick(chart->Canvas(), Qt::LeftButton);
    EXPECT_TRUE(chart->isMaximized());
    // The placement reports state 2 while maximised.
    EXPECT_EQ(chart->Placement().sState, 2);
    QTest::mouseDClick(chart->Canvas(), Qt::LeftButton);
    EXPECT_FALSE(chart->isMaximized());
    EXPECT_EQ(chart->geometry(), normal);
}

TEST_F(ChartWindowTest, TheManagersDutiesReachTheChart) {
    TfrmChart* chart = NewChart();
    ASSERT_TRUE(chart);
    const TChartModel& model = chart->Model();
    const int last = model.Candle.Count() - 1;
    for (IQBaseLiveChart* live : QBaseHooks().Charts->LiveCharts())
        live->QuoteProcess(Quote(1, env.now, 1.3f));
    EXPECT_FLOAT_EQ(model.Candle.Close(last), 1.3f);
    EXPECT_NE(chart->windowTitle(), model.PendingCaption);

    m->ChartTimer().start(1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return chart->windowTitle() == model.PendingCaption; }, 500));

    // Past the slot's end the timer opens the next bar.
    env.now = ServerToUtc(2026, 12, 15, 10, 5, 2);
    EXPECT_TRUE(QTest::qWaitFor([&] { return model.Candle.Count() == last + 2; }, 500));
    QTest::qWait(20);
    EXPECT_EQ(model.Candle.Count(), last + 2) << "one bar per slot";
    EXPECT_EQ(chart->Scroll()->value(), model.ScrollBar.Position);
    m->ChartTimer().stop();

    m->MDI_AfterSleep();
    // Waking from sleep clears the time of the last quote.
    EXPECT_EQ(model.LastQuoteTime, 0);

    const qsizetype calls = history.calls.size();
    // A range on the day before reaches the history once; a range in October adds no call.
    m->AddHistory(At(2026, 12, 14), At(2026, 12, 14));
    EXPECT_EQ(history.calls.size(), calls + 1);
    m->AddHistory(At(2026, 10, 1), At(2026, 10, 2));
    EXPECT_EQ(history.calls.size(), calls + 1);
}

TEST_F(ChartWindowTest, AChartComesBackFromItsWorkspaceFile) {
    TfrmChart* chart = NewChart();
    ASSERT_TRUE(chart);
    // Interval 15 and a zoom step make the saved state differ from a new chart's defaults.
    chart->Model().Interval = 15;
    chart->DataRefresh();
    Key(chart, Qt::Key_Down);
    const int deltaPx = chart->Model().View.DeltaPx;
    const QRect geometry = chart->geometry();
    const QString file = env.Path(QStringLiteral("Workspace/Charts.kxw"));
    // The dialogs are replaced by lambdas that return the fixed file.
    m->SaveFileDialog = [file](const TWsFileDialogRequest&) { return file; };
    m->Main_SaveWS();
    ASSERT_TRUE(QFile::exists(file));
    ASSERT_TRUE(m->Main_CloseWS());
    Flush();
    ASSERT_TRUE(m->WorkspaceList().isEmpty());

    m->OpenFileDialog = [file](const TWsFileDialogRequest&) { return QStringList{file}; };
    m->Main_OpenWS();
    QApplication::processEvents();
    ASSERT_EQ(m->WorkspaceList().size(), 1);
    TWs* ws = m->WorkspaceList().first();
    ASSERT_EQ(ws->Windows.size(), 1);
    auto* back = dynamic_cast<TfrmChart*>(ws->Windows.first());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->windowTitle(), QStringLiteral("EUR 15 min"));
    EXPECT_EQ(back->Model().Interval, 15);
    EXPECT_EQ(back->Model().View.DeltaPx, deltaPx);
    EXPECT_EQ(back->geometry(), geometry);
    // The fake history returns the same 300 bars for any interval.
    EXPECT_EQ(back->Model().Candle.Count(), 300);
    EXPECT_EQ(ws->ActiveWindow, back) << "it was the active window";
    EXPECT_TRUE(back->isVisible());
}

// ---- The whole program ----

class ChartRestart : public ::testing::Test {
protected:
    TLogPanel panel;
    // One program run object starts and stops the whole program. program and frm refer to its
    // members, so they follow each restart.
    test::KxTestEnv env{false};
    test::TProgramRun run{env, panel};
    std::unique_ptr<TKxProgram>& program = run.program;
    std::unique_ptr<TfrmMain>& frm = run.frm;

    void SetUp() override {
        // Reset before each run so that an earlier test cannot keep the no-history message from
        // showing.
        TChartModel::NoHistoryMessageShown() = false;
        // Tuesday 15 December 2026, server 10:20, inside the trading week.
        env.now = ServerToUtc(2026, 12, 15, 10, 20);
    }
    void Start() { run.Start(); }
    void Stop() { run.Stop(); }
    QList<TfrmChart*> Charts() const {
        QList<TfrmChart*> out;
        if (TWs* ws = frm->Workspaces()->ActiveWs())
            for (IWsWindow* w : ws->Windows)
                if (auto* c = dynamic_cast<TfrmChart*>(w)) out << c;
        return out;
    }
    static TSrQBase* Database() {
        // Returns null when there are no services yet or the quote base is not a TSrQBase.
        return Kx().Services ? qobject_cast<TSrQBase*>(Kx().Services->QBase) : nullptr;
    }
};

TEST_F(ChartRestart, AChartFedByTheDatabaseComesBackAfterARestart) {
    Start();
    TSrQBase* db = Database();
    ASSERT_TRUE(db && db->IsRunning());
    TWsManager* ws = frm->Workspaces();
    auto* chart = dynamic_cast<TfrmChart*>(ws->Main_ChartNew());
    ASSERT_TRUE(chart) << "the chart kind is registered";
    QApplication::processEvents();
    chart->SetSymbolID(1);
    EXPECT_EQ(chart->windowTitle(), QStringLiteral("EUR 5 min"));
    const TSymbolBasic* eur = GetSymbolByID(1);
    ASSERT_TRUE(eur);

    // Quotes of 40 minutes reach the database, which passes each on to the chart.
    float bid = 1.1500f;
    // One quote at ten seconds past each minute from 10:20 to 10:59. The bid falls 0.0003 every
    // third minute and rises 0.0005 otherwise. The database timer runs after each quote.
    for (int minute = 0; minute < 40; ++minute) {
        env.now = ServerToUtc(2026, 12, 15, 10, 20 + minute, 10);
        bid += (minute % 3 == 0 ? -0.0003f : 0.0005f);
        TQuote q;
        q.SymbolID = 1;
        q.Symbol = const_cast<TSymbolBasic*>(eur);
        q.Name = eur->Name;
        q.Time = EncodeDateTime(env.now);
        q.Bid = bid;
        q.Ask = bid + 0.0002f;
        db->QuoteProcess(q);
        db->gTimer();
    }
    const TChartModel& model = chart->Model();
    // Forty minutes span at least eight 5-minute bars, and the newest closes at the last bid.
    ASSERT_GE(model.Candle.Count(), 8);
    EXPECT_FLOAT_EQ(float(model.Candle.Close(model.Candle.Count() - 1)), bid);
    const int bars = model.Candle.Count();
    // The last minute is stored once it has ended.
    env.now = ServerToUtc(2026, 12, 15, 11, 0, 1);
    db->gTimer();
    QTest::keyClick(chart->Scroll(), Qt::Key_Down);
    const int ccWin = model.View.ccWin;
    const QRect geometry = chart->geometry();

    const QString file = env.Path(QStringLiteral("Workspace/Trade.kxw"));
    ws->SaveFileDialog = [file](const TWsFileDialogRequest&) { return file; };
    ws->Main_SaveWS();
    ASSERT_TRUE(QFile::exists(file));
    // Closing the main window asks twice, and both answers are Yes.
    env.prompter.answers << mrYes << mrYes;
    frm->close();
    ASSERT_TRUE(frm->Closed());
    Stop();

    // Started again before the next slot begins: the same bars.
    env.now = ServerToUtc(2026, 12, 15, 10, 59, 59);
    Start();
    const QList<TfrmChart*> charts = Charts();
    ASSERT_EQ(charts.size(), 1);
    TfrmChart* back = charts.first();
    EXPECT_EQ(back->windowTitle(), QStringLiteral("EUR 5 min"));
    EXPECT_EQ(back->geometry(), geometry);
    EXPECT_EQ(back->Model().View.ccWin, ccWin);
    // The fake history is not used here, so these bars can only come from the database.
    EXPECT_EQ(back->Model().Candle.Count(), bars) << "the bars came from the database";
    EXPECT_FLOAT_EQ(float(back->Model().Candle.Close(bars - 1)), bid);
    EXPECT_TRUE(back->isVisible());

    QProcess dump;
    // The external tool dumps the saved file as text, with up to 20 seconds to finish. The text
    // must name kind 1 as a chart with EUR at 5 minutes.
    dump.start(QStringLiteral(KX_KXTOOL),
               {QStringLiteral("workspace"), QStringLiteral("dump"), file});
    ASSERT_TRUE(dump.waitForFinished(20000));
    EXPECT_EQ(dump.exitCode(), 0) << dump.readAllStandardError().toStdString();
    const QString text = QString::fromUtf8(dump.readAllStandardOutput());
    EXPECT_TRUE(text.contains(QStringLiteral("kind 1 (chart)"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\"EUR\", interval 5 min"))) << text.toStdString();

    // F4 released on the chart closes the workspace, as anywhere in the main window.
    env.prompter.answers << mrNo;
    QTest::keyRelease(back->Scroll(), Qt::Key_F4);
    Flush();
    EXPECT_TRUE(frm->Workspaces()->WorkspaceList().isEmpty());
}

} // namespace
} // namespace kx
