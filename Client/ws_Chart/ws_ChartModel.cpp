/*
 * Holds one chart's data and view state. It loads history bars for one symbol from a history
 * source, fills the Candle series and the percent-change series, and follows live quotes by
 * updating the last bar or appending new slots. DataRefresh is the main path: it resolves the
 * symbol, asks History() for bars over ChartHistoryRange, takes ownership of the returned bars in
 * m_bars, refills the series, sizes the visible window in View, and then ChartMinMax sets the
 * price axis and asks for a repaint through the callbacks. QuoteProcess, SetLastBar and ChartTimer
 * keep a live chart current and fall back to DataRefresh when they find a gap. Templates, ini
 * defaults and workspace blocks fill the settings; the Loading and Refreshing flags stop reloads
 * and modified marks while a block is applied or a refresh runs.
 */
#include "ws_ChartModel.h"

#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "sr_QBase.h"
#include "sr_Registry.h"
#include "ws_FileUtils.h"
#include "ws_Symbols.h"
#include "ws_Time.h"
#include "ws_Utils.h"
#include "ws_Workspace.h"

#include <QDateTime>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

// Start of the label each guarded method passes to KxGuard; ChartTimer passes its label without
// it.
const QString kPrefix = QStringLiteral("TfrmChart.");
// ChartQuoteNow never returns a value below this.
constexpr double kEarliestQuoteNow = 43175; // 16 March 2018
// Tolerance for comparing day-fraction times such as LastBarTime, so a time equal to a slot end
// counts as inside that slot.
constexpr double kEps = 1e-9;
// A slot walk longer than this means LastBarTime is far behind: reload.
constexpr int kMaxSlotSteps = 200000;

// Sets a flag for the scope and puts the old value back.
class TFlag {
public:
    // Saves the current value and sets true. The destructor puts back the saved value, not false,
    // so a nested TFlag on the same flag leaves it set until the outer scope ends.
    explicit TFlag(bool& flag) : m_flag(flag), m_old(flag) { m_flag = true; }
    ~TFlag() { m_flag = m_old; }
    TFlag(const TFlag&) = delete;
    TFlag& operator=(const TFlag&) = delete;

private:
    bool& m_flag;
    bool m_old;
};

// clang-format off
QString NoHistoryText() {
    // The warning DataRefresh shows at most once a run when the history source is not running.
    return T(QStringLiteral("Для построения графика необходим работающий сервис History Database."));
}
// clang-format on

// The symbols a chart can show, in portfolio order.
QList<TSymbolBasic*> ChartSymbols() {
    // Returns an empty list when there is no portfolio, and skips null and deleted symbols.
    // SymbolAt and ApplyReserve depend on this order.
    QList<TSymbolBasic*> out;
    if (const TKxPortfolio* p = Kx().Portfolio)
        for (TSymbolBasic* s : p->SymbolList())
            if (s && !s->Deleted) out.append(s);
    return out;
}

// ---- The service as a history source ----

class TServiceHistory final : public IChartHistory {
public:
    // Returns whatever TSrQBase::StartHD reports.
    bool Running() override { return TSrQBase::StartHD(); }
    bool GetHistory(QList<TQBaseHistoryBar*>*& list, int interval, bool fill, double to,
                    double from, double& lastBarDT, int symbolId) override {
        // The out pointer is reset before any early return, so a caller that checks list never
        // sees a stale pointer. The caller takes over a returned list and its bars.
        list = nullptr;
        TSrQBase* base = Service();
        if (!base || !base->IsRunning()) return false;
        return base->GetHistory(list, interval, fill, to, from, lastBarDT, symbolId);
    }
    bool CurrentBar(int symbolId, TChartCurrentBar& out) override {
        TSrQBase* base = Service();
        if (!base) return false;
        const TMinuteBar* bar = base->Bars().Current(symbolId);
        // A bar with no LastTime counts as no bar, so SetLastBar appends a null bar for that slot.
        if (!bar || bar->LastTime <= 0) return false;
        // Converted to the same scale as LastBarTime, so SetLastBar can compare it with the slot
        // bounds.
        out.Time = GmtToGmt1(bar->LastTime);
        out.Open = bar->Open;
        out.High = bar->High;
        out.Low = bar->Low;
        out.Close = bar->Close;
        return true;
    }

private:
    static TSrQBase* Service() {
        TKxServices* services = Kx().Services;
        // qobject_cast yields null when QBase is not a TSrQBase, so every caller checks the
        // result.
        return services ? qobject_cast<TSrQBase*>(services->QBase) : nullptr;
    }
};

} // namespace

// ---- Free functions ----

QString ChartDefaultTemplatePath() {
    return FindPathIgnoringCase(Kx().ProgramDir, kChartDefaultTemplate);
}

// Created on the first call and kept for the run. History() falls back to it when neither the
// model nor the run has its own source.
IChartHistory& ServiceChartHistory() {
    static TServiceHistory history;
    return history;
}

double ChartQuoteNow() {
    // The local clock is converted with LocalToGmt1 and then raised to kEarliestQuoteNow if it
    // falls below it.
    return std::max(LocalToGmt1(EncodeDateTime(Kx().LocalNow())), kEarliestQuoteNow);
}

// endDate 0 means a live chart that ends at quoteNow. Otherwise End is the day number of endDate,
// plus one day when interval > 0: a day number 45000 with interval 5 gives End 45001. intervalType
// 1 takes startDate as it is. Otherwise Start counts historyLen trade days back (clamped to
// 0..kMaxHistoryLen); a fixed end date counts one extra day, so historyLen 5 gives TradeDays(6,
// endDate).
TChartRange ChartHistoryRange(double endDate, int interval, int intervalType, int historyLen,
                              double startDate, double quoteNow) {
    TChartRange r;
    const int days = std::clamp(historyLen, 0, kMaxHistoryLen);
    if (endDate == 0) {
        r.Live = true;
        r.End = quoteNow;
    } else {
        const double day = DayNumber(endDate);
        r.End = interval > 0 ? day + 1 : day;
    }
    if (intervalType == 1)
        r.Start = startDate;
    else if (r.Live)
        r.Start = TradeDays(days, quoteNow);
    else
        r.Start = TradeDays(days + 1, endDate);
    return r;
}

// The stream holds only Candle and Look; SaveBlock writes the other settings through
// TChartReserve.
QByteArray SaveChartStream(const TChartModel& m) {
    return WriteChartStream(m.Candle, m.Look);
}

bool LoadChartStream(const QByteArray& bytes, TChartModel& m) {
    return ReadChartStream(bytes, m.Candle, m.Look);
}

// ---- The model ----

TChartModel::TChartModel() {
    // A window of 100 bars with 5 empty slots on the right. A dblDeltaPx of -1 makes the first
    // DataRefresh use DefaultCcWin, and MaxIndex starts at ccPlus because there are no bars yet.
    View.ccWin = 100;
    View.ccPlus = 5;
    View.dblDeltaPx = -1.0;
    View.DeltaPx = 0;
    View.MaxIndex = View.ccPlus;
    View.BottomMinOld = 0;
    View.BottomMaxOld = 0;
    Candle.Name = QStringLiteral("Candle");
    Candle.MarksVisible = false;
    CandleNoNull.Name = QStringLiteral("CandleNoNull");
    CandleNoNull.Active = false;
    CandleNoNull.MarksVisible = false;
    AutoSaveFilePath = Kx().ProgramDir + QStringLiteral("AutoSave/");
    WindowText = kNewChartCaption;
}

TChartModel::~TChartModel() {
    // m_bars owns its bars, so they are deleted here.
    ClearBars();
}

// Returns a reference so that DataRefresh can both test the flag and set it. The flag is kept on
// the context, so it holds once for the run and not once for each model.
bool& TChartModel::NoHistoryMessageShown() {
    // Once a run: kept on the context.
    struct TShown {
        bool shown = false;
    };
    return Kx().Hooks<TShown>().shown;
}

namespace {
// The history source of the run's charts without one, kept on its context.
struct TRunChartHistory {
    IChartHistory* history = nullptr;
};
} // namespace

void TChartModel::SetProcessHistory(IChartHistory* history) {
    // Passing null makes charts without their own source use the service again.
    Kx().Hooks<TRunChartHistory>().history = history;
}

// Lookup order: the model's own source, then the run-wide one, then the service singleton.
IChartHistory& TChartModel::History() const {
    if (m_history) return *m_history;
    IChartHistory* run = Kx().Hooks<TRunChartHistory>().history;
    return run ? *run : ServiceChartHistory();
}

void TChartModel::ClearBars() {
    // The bars are deleted before the list is cleared, because m_bars owns them.
    qDeleteAll(m_bars);
    m_bars.clear();
}

TSymbolBasic* TChartModel::Symbol() const {
    // Returns null for an unknown ID and for a deleted symbol, so every caller handles null.
    TSymbolBasic* s = GetSymbolByID(SymbolID);
    return s && !s->Deleted ? s : nullptr;
}

int TChartModel::Decimals() const {
    const TSymbolBasic* s = Symbol();
    // The symbol's Round is clamped to 0..kMaxRound; with no symbol the value is 4.
    return s ? std::clamp(int(s->Round), 0, TSymbolBasic::kMaxRound) : 4;
}

bool TChartModel::TakesLiveQuotes() const {
    // A chart with a fixed end date still takes quotes when that date falls on the current day
    // number.
    return IsLive() || DayNumber(EndDate) == DayNumber(ChartQuoteNow());
}

// View and Look are copied, so the painter works on a snapshot. Candle is only pointed to, so the
// scene must not outlive the model. BarType is clamped because a loaded value may lie outside
// 0..3.
TChartScene TChartModel::Scene() const {
    TChartScene scene;
    scene.Candle = &Candle;
    scene.View = View;
    scene.Settings = Look;
    scene.Settings.BarType = std::clamp(int(BarType), 0, 3);
    scene.Settings.Interval = Interval;
    scene.Settings.TimeTypeGMT = TimeTypeGMT;
    scene.Settings.Decimals = Decimals();
    scene.Settings.Title = Caption;
    scene.Settings.HighlightIndex = HighlightIndex;
    return scene;
}

QString TChartModel::HintText(int index) const {
    const TSymbolBasic* s = Symbol();
    // An index outside the series gives an empty hint; with no symbol the name part stays empty.
    if (index < 0 || index >= Candle.Count()) return {};
    return ::kx::HintText(s ? s->Name : QString(), Candle, index, Interval, TimeTypeGMT,
                          Decimals());
}

void TChartModel::SetCaptionTexts(const QString& text) {
    // CaptionChanged fires only on a real change. PendingCaption is still reset, so ChartTimer
    // cannot later restore an older quote caption.
    const bool changed = Caption != text || WindowText != text;
    Caption = text;
    WindowText = text;
    PendingCaption = text;
    if (changed && CaptionChanged) CaptionChanged();
}

void TChartModel::DoRepaint(bool recalc) {
    // Repaint may be unset before a view is attached.
    if (Repaint) Repaint(recalc);
}

void TChartModel::SetModified() {
    // Suppressed while Loading, so applying a workspace block does not mark the chart changed.
    if (Modified && !Loading) Modified();
}

TUpDownInput TChartModel::UpDownInput() const {
    TUpDownInput in;
    in.AxisHeightPx = m_metrics.AxisHeight;
    in.Decimals = Decimals();
    // The gap below the bars depends on Interval and on whether day separators are drawn.
    in.BottomGapPx = BottomGap(Interval, Look.DaySep, m_metrics.LabelTextHeight);
    return in;
}

// ---- Loading bars ----

void TChartModel::DataRefresh(bool reposition) {
    // The argument has no effect.
    Q_UNUSED(reposition);
    // Reloads reached from inside a refresh (QuoteProcess and SetLastBar both call DataRefresh)
    // return at once.
    if (Refreshing) return;
    TFlag refreshing(Refreshing);
    KxGuard(kPrefix + QStringLiteral("DataRefresh: "), [&] {
        // Bar indices change with the new data, so any highlight is dropped.
        HighlightIndex = -1;
        TSymbolBasic* symbol = Symbol();
        // With no symbol the old bars and caption stay as they are.
        if (!symbol) return;
        // PCCIndex is 0 for a symbol outside the catalogue.
        PCCIndex = CatalogueIndex(symbol);
        SetCaptionTexts(symbol->Name + QLatin1Char(' ') + IntervalName(Interval) +
                        (Interval > 0 ? QStringLiteral(" min") : QString()));
        // CandleSet: the series as the window shows them.
        Candle.Name = QStringLiteral("Candle");
        Candle.CandleStyle = std::clamp(int(BarType), 0, 3);
        Candle.MarksVisible = false;
        Candle.ValueDecimals = Decimals();
        CandleNoNull.Name = QStringLiteral("CandleNoNull");
        CandleNoNull.Active = false;

        // When the source is not running the bars are left untouched and the warning shows once a
        // run.
        if (!History().Running()) {
            if (!NoHistoryMessageShown()) {
                NoHistoryMessageShown() = true;
                MessageDlg2(NoHistoryText(), TMsgDlgType::Warning, mbOK);
            }
            return;
        }

        const TChartRange range = ChartHistoryRange(EndDate, Interval, IntervalType, HistoryLen,
                                                    StartDate, ChartQuoteNow());
        QList<TQBaseHistoryBar*>* list = nullptr;
        double lastBar = 0;
        // An invalid interval makes made false without calling GetHistory. The fill flag passed is
        // NullBars == 0.
        const bool made = ValidChartInterval(Interval) &&
                          History().GetHistory(list, Interval, NullBars == 0, range.End,
                                               range.Start, lastBar, SymbolID);
        // Old bars are freed first. The new bars move into m_bars, which owns them from here on;
        // only the list container is deleted.
        ClearBars();
        if (list) {
            m_bars = std::move(*list);
            delete list;
        }
        // LastBarTime stays 0 when GetHistory was not called.
        LastBarTime = lastBar;
        // Runs after m_bars is filled, because the chart's own percent-change series is copied
        // from m_bars.
        SaveHistoryToPCC(false);
        // A failed or empty answer leaves Candle empty instead of keeping stale bars.
        if (made && !m_bars.isEmpty())
            SaveHistoryToOHLC(m_bars, Candle, NullBars == 0, true, Interval);
        else
            Candle.Clear();

        View.ccPlus = std::clamp(View.ccPlus, 0, kMaxCcPlus);
        // 300 bars with ccPlus 5 give MaxIndex 305.
        View.MaxIndex = Candle.Count() + View.ccPlus;
        const int width = m_metrics.PlotWidth;
        // ccWin is derived from the stored bar width only for a new window or after a template.
        // For example, width 800 with dblDeltaPx 8 gives 100 bars, clamped to kMaxCcWin; a width
        // of 1e-7 or less, including the -1 default, takes DefaultCcWin.
        if (m_newWindow || m_templateLoaded) {
            View.ccWin =
                View.dblDeltaPx <= 0.0000001
                    ? DefaultCcWin(width)
                    : int(std::clamp(KxRound(width / View.dblDeltaPx), 0.0, double(kMaxCcWin)));
            // Without a width the rule runs again once the chart has one.
            if (width > 0) m_newWindow = m_templateLoaded = false;
        }
        // A window of fewer than 2 bars or an inverted axis falls back to the default size.
        if (View.ccWin < 2 || View.BottomMax < View.LeftEdge) View.ccWin = DefaultCcWin(width);

        // During loading the saved BottomMinOld/BottomMaxOld from ApplyReserve are restored
        // against the new bar count.
        if (Loading) RestoreLoadedBottom(View, Candle.Count());
        RestorePrevScrollPos(View, Candle, Interval, View.PrevScrollPos);
        // Outside loading the bar width follows the window: 800 px over 100 bars gives 8.0 and a
        // DeltaPx of 8. Loading keeps the saved widths.
        if (!Loading && width > 0 && View.ccWin != 0) {
            View.dblDeltaPx = std::fabs(double(width) / View.ccWin);
            View.DeltaPx = int(KxTrunc(View.dblDeltaPx));
        }
        // Rebuilds the no-null series, the scroll bar and the price axis for the new data.
        ChartMinMax(true, true);
    });
}

// Fills each active percent-change series 1..kCount. The chart's own series reuses m_bars without
// a second request. Each other series requests its own symbol's history over the same range, and
// that list and its bars are freed here because nothing keeps them.
void TChartModel::SaveHistoryToPCC(bool refresh) {
    Q_UNUSED(refresh);
    KxGuard(kPrefix + QStringLiteral("SaveHistoryToPCC: "), [&] {
        const TChartRange range = ChartHistoryRange(EndDate, Interval, IntervalType, HistoryLen,
                                                    StartDate, ChartQuoteNow());
        for (int i = 1; i <= TPCCData::kCount; ++i) {
            TBigCandleSeries* s = PCCData.Series(i);
            if (!s || !s->Active) continue;
            s->Title = TPCCData::SymbolName(i);
            // This series gets no Clear call here; SaveHistoryToOHLC fills it directly.
            if (i == PCCIndex) {
                SaveHistoryToOHLC(m_bars, *s, NullBars == 0, true, Interval);
                continue;
            }
            s->Clear();
            int id = -1;
            // The series stays empty when the catalogue has no ID for the slot or the interval is
            // invalid.
            if (!CatalogueSymbolID(i, id) || !ValidChartInterval(Interval)) continue;
            QList<TQBaseHistoryBar*>* list = nullptr;
            double last = 0;
            if (History().GetHistory(list, Interval, NullBars == 0, range.End, range.Start, last,
                                     id) &&
                list)
                SaveHistoryToOHLC(*list, *s, NullBars == 0, true, Interval);
            // Freed even when GetHistory returned false but still handed back a list.
            if (list) {
                qDeleteAll(*list);
                delete list;
            }
        }
    });
}

// ---- Live quotes ----

void TChartModel::AddCandleRD(TBigCandleSeries& series, bool isNull, double time, double close,
                              double low, double high, double open) {
    // The parameters arrive as close, low, high, open and are passed on as open, high, low, close.
    // For Candle the bar is mirrored into the own percent-change series and into m_bars, so the
    // three stay aligned bar for bar.
    KxGuard(kPrefix + QStringLiteral("AddCandleRD: "), [&] {
        series.AddCandleRD(isNull, time, open, high, low, close, series.Count());
        if (&series != &Candle) return;
        if (TBigCandleSeries* own = PCCData.Series(PCCIndex); own && own->Active)
            own->AddCandleRD(isNull, time, open, high, low, close, own->Count());
        auto* bar = new TQBaseHistoryBar;
        bar->Symbol = Symbol();
        bar->Time = time;
        // A null bar gets only its time; the prices keep the bar's defaults.
        if (!isNull) {
            bar->Open = float(open);
            bar->High = float(high);
            bar->Low = float(low);
            bar->Close = float(close);
        }
        m_bars.append(bar);
    });
}

void TChartModel::UpdateCandleRD(TBigCandleSeries& series, int index, double time, double close,
                                 double low, double high, double open) {
    // The bar keeps its own time; only prices change.
    Q_UNUSED(time);
    KxGuard(kPrefix + QStringLiteral("UpdateCandleRD: "), [&] {
        // A null bar takes all the quote's values. A real bar keeps its open, widens high and low,
        // and replaces close: O 1.10 H 1.12 L 1.09 with a quote of 1.13 gives H 1.13, L 1.09, C
        // 1.13. The bar counts as null while its open is at or below kNullOpenLimit.
        auto merge = [&](TBigCandleSeries& s, int i) {
            if (i < 0 || i >= s.Count()) return;
            double o = open, h = high, l = low;
            if (!s.IsNull(i)) {
                o = s.Open(i);
                h = std::max(s.High(i), high);
                l = std::min(s.Low(i), low);
            }
            s.UpdateCandleRD(i, o <= kNullOpenLimit, o, h, l, close);
        };
        merge(series, index);
        if (&series != &Candle) return;
        if (TBigCandleSeries* own = PCCData.Series(PCCIndex); own && own->Active)
            merge(*own, own->Count() - 1);
        // The same merge rule applied to the stored float bar, with the open at or below
        // kNullOpenLimit marking a null bar.
        if (!m_bars.isEmpty()) {
            TQBaseHistoryBar* b = m_bars.last();
            if (b->Open > kNullOpenLimit) {
                b->High = std::max(b->High, float(high));
                b->Low = std::min(b->Low, float(low));
            } else {
                b->Open = float(open);
                b->High = float(high);
                b->Low = float(low);
            }
            b->Close = float(close);
        }
    });
}

void TChartModel::QuoteProcess(const TQuote& quote) {
    KxGuard(kPrefix + QStringLiteral("QuoteProcess: "), [&] {
        // Only live charts react, and only during the trading week.
        if (!IsLive() || !Kx().InWeek) return;
        if (quote.SymbolID == SymbolID) {
            // A gap of more than 1.5 bars: quotes were missed, reload.
            if (LastQuoteTime == 0 ||
                std::fabs(quote.Time - LastQuoteTime) > 1.5 * IntervalToDays(Interval))
                DataRefresh(false);
            LastQuoteTime = quote.Time;
            LastQuotePrice = quote.Bid;
            // Bar times and LastBarTime are on the server scale.
            double t = GmtToGmt1(quote.Time);
            // The bar is touched only when CutToWorkWeek returns true.
            if (CutToWorkWeek(t)) {
                // A quote inside the current slot updates the last bar with the bid as all four
                // prices. A later quote only opens the new slot through SetLastBar; that bar takes
                // its prices from the source's current bar, not from this quote.
                if (t <= LastBarTime + kEps) {
                    if (Candle.Count() > 0)
                        UpdateCandleRD(Candle, Candle.Count() - 1, t, quote.Bid, quote.Bid,
                                       quote.Bid, quote.Bid);
                } else {
                    SetLastBar(false);
                }
            }
            const int d = Decimals();
            // Time in the chart's zone, bid and ask with the symbol's decimals. The text waits in
            // PendingCaption until ChartTimer moves it to WindowText.
            const QString timeText = ToQDateTime(GmtToGmtX(TimeTypeGMT, quote.Time))
                                         .toString(QStringLiteral("hh:mm:ss"));
            PendingCaption = QStringLiteral("%1 %2 %3 / %4")
                                 .arg(Caption, timeText, f2s(d, quote.Bid), f2s(d, quote.Ask));
            DoRepaint(false);
            // Alerts of the chart's tools follow with the tools.
            return;
        }
        // Another symbol: its percent-change series, when the chart has one.
        const int position =
            CatalogueIndex(quote.Symbol ? quote.Symbol : GetSymbolByID(quote.SymbolID));
        TBigCandleSeries* s = PCCData.Series(position);
        if (!s || !s->Active || s->Empty()) return;
        // Only quotes before LastBarTime update the last percent-change bar; later ones wait until
        // SetLastBar appends their slot.
        if (GmtToGmt1(quote.Time) < LastBarTime) {
            UpdateCandleRD(*s, s->Count() - 1, GmtToGmt1(quote.Time), quote.Bid, quote.Bid,
                           quote.Bid, quote.Bid);
            DoRepaint(false);
        }
    });
}

void TChartModel::AppendBar(double time, bool isNull, const TChartCurrentBar& bar) {
    // Puts the bar fields into AddCandleRD's close, low, high, open order.
    AddCandleRD(Candle, isNull, time, bar.Close, bar.Low, bar.High, bar.Open);
}

void TChartModel::SetLastBar(bool refresh) {
    KxGuard(kPrefix + QStringLiteral("SetLastBar: "), [&] {
        // A symbol outside the catalogue (PCCIndex 0) follows its quotes too;
        // only its own percent-change series is missing.
        if (!IsLive() || !Kx().InWeek || !ValidChartInterval(Interval)) return;
        const double now = ChartQuoteNow();
        // Nothing to do while now is still inside the current slot.
        if (now <= LastBarTime + kEps) return;
        // Without a real slot to continue from there is nothing to advance.
        if (LastBarTime <= KXComputerZero) return;

        // The slot of now, continuing the slots of the history answer.
        double e = LastBarTime;
        // Each GetNextBarDT call moves e forward and sets s; the loop ends at the first e not
        // before now. So e becomes the end of the slot holding now, and s its start.
        CeilToMinute(e);
        double s = e;
        int steps = 0;
        while (e < now - kEps) {
            const double before = e;
            TSrQBase::GetNextBarDT(e, s, Interval);
            // No progress, or more than kMaxSlotSteps slots, hands over to a full reload.
            if (e <= before || ++steps > kMaxSlotSteps) {
                // Far behind (or no progress): the whole history is due.
                DataRefresh(false);
                return;
            }
        }
        LastBarTime = e;
        const double slotStart = s;

        const int n = Candle.Count();
        // Appends only when the last real bar lies before the new slot end, so a second call for
        // the same slot adds nothing.
        if (n == 0 || Candle.RealDate(n - 1) < LastBarTime - kEps) {
            double t = LastBarTime;
            if (Interval < 0) CutToWorkWeek(t);
            // A current bar is accepted only when its time lies in (slotStart, LastBarTime];
            // anything else gives a null bar for the slot.
            auto usable = [&](int symbolId, TChartCurrentBar& bar) {
                return History().CurrentBar(symbolId, bar) && bar.Time > slotStart + kEps &&
                       bar.Time <= LastBarTime + kEps;
            };
            TChartCurrentBar own;
            const bool have = usable(SymbolID, own);
            // AppendBar also feeds the own percent-change series and m_bars, which is why the loop
            // below skips PCCIndex.
            AppendBar(t, !have, have ? own : TChartCurrentBar{});
            for (int i = 1; i <= TPCCData::kCount; ++i) {
                TBigCandleSeries* pcc = PCCData.Series(i);
                if (i == PCCIndex || !pcc || !pcc->Active) continue;
                int id = -1;
                TChartCurrentBar bar;
                const bool ok = CatalogueSymbolID(i, id) && usable(id, bar);
                // Without a usable bar the default prices go in, marked null.
                pcc->AddCandleRD(!ok, t, bar.Open, bar.High, bar.Low, bar.Close, pcc->Count());
            }
            // One bar was appended, so the index range grows by one.
            View.MaxIndex += 1;
        }

        // The view follows new bars only when the user was at the right edge: it either jumps to
        // the far right or shifts by one bar. With MaxIndex 305 and ccWin 100 the jump sets the
        // bounds 305 and 205.
        if (View.PrevScrollPos == spRightEdge) {
            if (ShiftToFarRightNeeded(View, Candle, Interval))
                CheckAndSetBottomMinMax(View, View.MaxIndex, View.MaxIndex - View.ccWin,
                                        Candle.Count());
            else
                CheckAndSetBottomMinMax(View, View.BottomMax + 1, View.BottomMax + 1 - View.ccWin,
                                        Candle.Count());
        }
        if (refresh) ChartMinMax(true, false);
    });
}

// Returns true when WindowText changed, so the caller can update the title. When NullBars is 1 the
// timer opens no slots, and new bars arrive only through QuoteProcess.
bool TChartModel::ChartTimer() {
    bool changed = false;
    KxGuard(QStringLiteral("ChartTimer: "), [&] {
        if (!IsLive()) return;
        if (!PendingCaption.isEmpty() && PendingCaption != WindowText) {
            WindowText = PendingCaption;
            changed = true;
        }
        if (Kx().InWeek && ChartQuoteNow() > LastBarTime + kEps && LastBarTime > 24002 &&
            NullBars != 1)
            SetLastBar(true);
    });
    return changed;
}

void TChartModel::AfterSleep() {
    KxGuard(kPrefix + QStringLiteral("AfterSleep: "), [&] {
        // A zero LastQuoteTime makes the first quote after the pause reload the history.
        LastQuoteTime = 0;
        LastQuotePrice = 0;
        if (!IsLive()) return;
        // Shows the last ccWin slots, starting no lower than 0.
        AxisFromScrollPos(View, std::max(View.MaxIndex - View.ccWin, 0));
        ChartMinMax(true, false);
    });
}

// Reloads when the imported range [from, to] overlaps the chart's period and returns whether it
// did. A live chart ends the day after the later of the symbol's last quote and now; a fixed chart
// ends the day after EndDate. The start has a one-day margin: a chart [44990, 45001] with an
// import [45000, 45010] reloads.
bool TChartModel::HistoryAdded(double from, double to) {
    bool reloaded = false;
    KxGuard(kPrefix + QStringLiteral("AddHistory: "), [&] {
        if (from > to) std::swap(from, to);
        double end = 0;
        if (IsLive()) {
            const TSymbolBasic* s = Symbol();
            const double lastQuote = s && s->LastTime > 0 ? LocalToGmt1(s->LastTime) : 0;
            end = DayNumber(std::max(lastQuote, ChartQuoteNow())) + 1;
        } else {
            end = DayNumber(EndDate) + 1;
        }
        const double start =
            IntervalType != 0 ? StartDate - 1
                              : TradeDays(std::clamp(int(HistoryLen), 0, kMaxHistoryLen), end) - 1;
        // Any overlap counts: an import may cover the chart's whole period.
        if (from <= end && to >= start) {
            DataRefresh(false);
            reloaded = true;
        }
    });
    return reloaded;
}

// ---- Symbol ----

void TChartModel::SetSymbolID(qint32 id) {
    // The same ID does nothing, not even a reset of the quote state.
    if (id == SymbolID) return;
    KxGuard(kPrefix + QStringLiteral("SetSymbolID: "), [&] {
        LastQuoteTime = 0;
        LastQuotePrice = 0;
        SymbolID = id;
        // While loading or applying a dialog only the ID is stored; the reload follows later, for
        // example in LoadBlock.
        if (!Loading && !ApplyingDialog) {
            DataRefresh(false);
            ChartResize();
        }
    });
}

// Cycles through ChartSymbols with wrap-around. With 3 symbols, the current at index 0 and step
// -1, ((-1 % 3) + 3) % 3 = 2 picks the last. An unknown current symbol gives the first for a
// forward step and the last otherwise; with duplicate IDs the last match counts.
TSymbolBasic* TChartModel::SymbolAt(int step) const {
    const QList<TSymbolBasic*> list = ChartSymbols();
    if (list.isEmpty()) return nullptr;
    const qsizetype n = list.size();
    qsizetype i = -1;
    for (qsizetype k = 0; k < n; ++k)
        if (list[k]->ID == SymbolID) i = k;
    if (i < 0) return step > 0 ? list.first() : list.last();
    return list[((i + step) % n + n) % n];
}

void TChartModel::SymPrev() {
    // SwitchingSymbol stays set until the switch and its reload finish.
    TFlag switching(SwitchingSymbol);
    KxGuard(kPrefix + QStringLiteral("SymPrev: "), [&] {
        if (TSymbolBasic* s = SymbolAt(-1)) {
            SetSymbolID(s->ID);
            SetModified();
        }
    });
}

void TChartModel::SymNext() {
    TFlag switching(SwitchingSymbol);
    KxGuard(kPrefix + QStringLiteral("SymNext: "), [&] {
        if (TSymbolBasic* s = SymbolAt(1)) {
            SetSymbolID(s->ID);
            SetModified();
        }
    });
}

// ---- View ----

void TChartModel::ChartMinMax(bool scroll, bool recalc) {
    // recalc rebuilds CandleNoNull over the visible range. scroll recomputes ScrollBar and bumps
    // ScrollBarChanges. The axis then fits the visible bars' price range.
    KxGuard(kPrefix + QStringLiteral("ChartMinMax: "), [&] {
        if (recalc)
            TOHLCNoNullFunction::Calculate(Candle, CandleNoNull, View.BottomMin, View.BottomMax,
                                           kNoIndicatorLookback);
        if (scroll) {
            ScrollBar = ScrollBarFromAxis(View);
            ++ScrollBarChanges;
        }
        const TPriceRange r = CandleMinMax(Candle, View.BottomMin, View.BottomMax);
        if (r.Valid && r.Max >= r.Min)
            CountUpDownPlus(View, false, r.Max, r.Min, UpDownInput());
        else
            CountUpDownPlus(View, false, 0, 0, UpDownInput()); // the axis shows [1, 1]
    });
    // DoRepaint is outside the guard and always asks for a recalculation.
    DoRepaint(true);
}

void TChartModel::ChartResize() {
    // Skipped while loading or refreshing and without a width; DataRefresh sizes the window in
    // those cases.
    if (Loading || Refreshing || m_metrics.PlotWidth <= 0) return;
    KxGuard(kPrefix + QStringLiteral("ChartResize: "), [&] {
        // The view is recalculated only when the free ChartResize reports a change.
        if (::kx::ChartResize(View, m_metrics.PlotWidth, Candle, Interval)) ChartMinMax(true, true);
    });
}

void TChartModel::ChartInExtended() {
    if (m_metrics.PlotWidth <= 0) return;
    KxGuard(kPrefix + QStringLiteral("ChartInExtended: "), [&] {
        ::kx::ChartInExtended(View, m_metrics.PlotWidth, Candle, Interval);
        ChartMinMax(true, false);
        // The zoom is part of the saved view state, so the chart counts as modified.
        SetModified();
    });
}

void TChartModel::ChartOutExtended() {
    if (m_metrics.PlotWidth <= 0) return;
    KxGuard(kPrefix + QStringLiteral("ChartOutExtended: "), [&] {
        ::kx::ChartOutExtended(View, m_metrics.PlotWidth, Candle, Interval);
        ChartMinMax(true, false);
        SetModified();
    });
}

void TChartModel::ScrollKey(int key) {
    KxGuard(kPrefix + QStringLiteral("ScrollKey: "), [&] {
        ScrollByKey(View, key);
        // PrevScrollPos is recorded after the move, so SetLastBar knows whether to follow new
        // bars.
        DefineScrollPos(View, Candle, Interval, true);
        ChartMinMax(true, false);
    });
}

void TChartModel::ScrollTo(int position, bool define) {
    KxGuard(kPrefix + QStringLiteral("ScrollTo: "), [&] {
        AxisFromScrollPos(View, position);
        if (define) DefineScrollPos(View, Candle, Interval, true);
        // ScrollBar is not recomputed here, since the position came in as a scroll position.
        ChartMinMax(false, false);
    });
}

bool TChartModel::DragMargins(int dy) {
    // Returns false without repainting when the drag changed nothing.
    if (!DragDeltaUpDown(View, dy)) return false;
    ChartMinMax(false, false);
    SetModified();
    return true;
}

bool TChartModel::SetHighlight(int index) {
    // A null or out-of-range bar clears the highlight; an unchanged value returns false without a
    // repaint.
    if (index < 0 || index >= Candle.Count() || Candle.IsNull(index)) index = -1;
    if (index == HighlightIndex) return false;
    HighlightIndex = index;
    DoRepaint(false);
    return true;
}

// ---- New charts, templates ----

void TChartModel::ReadNewChartDefaults(TKXIniFile& ini) {
    KxGuard(kPrefix + QStringLiteral("ReadNewChartDefaults: "), [&] {
        const QString& c = kChartsSection;
        Interval = qint32(ini.ReadInteger(c, QStringLiteral("Interval"), 5));
        // An invalid stored interval falls back to 5.
        if (!ValidChartInterval(Interval)) Interval = 5;
        IntervalType = ini.ReadInteger(c, QStringLiteral("IntervalType"), 0) == 1 ? 1 : 0;
        StartDate = FiniteOr(ini.ReadDateTime(c, QStringLiteral("StartDate"), 0), 0);
        // The history length is read per interval, for example HistLen5 for Interval 5.
        HistoryLen = qint32(std::clamp<qint64>(
            ini.ReadInteger(c, QStringLiteral("HistLen") + QString::number(Interval), 5), 0,
            kMaxHistoryLen));
        qint64 zone = 0;
        // TimeTypeGMT wins; TimeType is read only when it is absent. Zones outside -14..14 become
        // 0.
        if (ini.ValueExists(c, QStringLiteral("TimeTypeGMT")))
            zone = ini.ReadInteger(c, QStringLiteral("TimeTypeGMT"), 0);
        else if (ini.ValueExists(c, QStringLiteral("TimeType")))
            zone = TimeTypeToZone(ini.ReadInteger(c, QStringLiteral("TimeType"), 0) != 0);
        TimeTypeGMT = zone >= -14 && zone <= 14 ? qint32(zone) : 0;
        NullBars = ini.ReadInteger(c, QStringLiteral("NullBars"), 0) == 1 ? 1 : 0;
        BarType =
            qint32(std::clamp<qint64>(ini.ReadInteger(c, QStringLiteral("BarType"), 0), 0, 3));
    });
}

void TChartModel::InitNewChart() {
    KxGuard(kPrefix + QStringLiteral("InitNewChart: "), [&] {
        // The ini defaults come first, so a default template found on disk overrides them.
        if (Kx().Ini) ReadNewChartDefaults(*Kx().Ini);
        const QString path = ChartDefaultTemplatePath();
        if (QFileInfo(path).isFile()) TemplateLoaded(path);
        NewChartPending = true;
        // Makes the next DataRefresh size the window from the bar width.
        m_newWindow = true;
    });
}

bool TChartModel::TemplateLoaded(const QString& fileName) {
    bool ok = false;
    KxGuard(kPrefix + QStringLiteral("TemplateLoaded: "), [&] {
        // A missing file throws inside the guard, so ok stays false.
        if (!QFileInfo(fileName).isFile())
            throw TKxException(fileName + QStringLiteral(" not found"));
        TKXIniFile ini(fileName);
        const QString a = QStringLiteral("Addons");
        const QString c = QStringLiteral("Chart");
        auto color = [&](const QString& section, const QString& key, TColor def) {
            // The integer is taken as a 32-bit colour value.
            return TColor(quint32(ini.ReadInteger(section, key, qint64(def))));
        };
        BarType =
            qint32(std::clamp<qint64>(ini.ReadInteger(a, QStringLiteral("BarType"), 0), 0, 3));
        View.ccPlus =
            int(std::clamp<qint64>(ini.ReadInteger(a, QStringLiteral("ccPlus"), 5), 0, kMaxCcPlus));
        View.dblDeltaPx = FiniteOr(ini.ReadFloat(a, QStringLiteral("dblDeltaPx"), -1.0), -1.0);
        UpDownColorsSync = ini.ReadBool(a, QStringLiteral("UpDownColorsSync"), false);
        Look.DaySep = ini.ReadBool(a, QStringLiteral("DaySeparators"), true);
        Look.ShowDaySepLine = ini.ReadBool(a, QStringLiteral("ShowDaySepLine"), true);
        Look.DaySepColor = color(a, QStringLiteral("DaySepColor"), 0);
        Look.ShowCurrentPrice = ini.ReadBool(a, QStringLiteral("ShowCurrentPrice"), true);
        Look.ShowCurrentPriceLine = ini.ReadBool(a, QStringLiteral("ShowCurrentPriceLine"), true);
        Look.CurrentPriceColor = color(a, QStringLiteral("CurrentPriceColor"), 0xC0C0C0);
        View.DeltaUpDown = LoadedDeltaUpDown(ini.ReadFloat(a, QStringLiteral("DeltaUpDown"), 0));
        View.FixedUpDownOffset = ini.ReadBool(a, QStringLiteral("FixedUpDownOffset"), false);
        AlertSound = ini.ReadBool(a, QStringLiteral("AlertSound"), true);
        AlertMessage = ini.ReadBool(a, QStringLiteral("AlertMessage"), true);
        AlertTop = ini.ReadBool(a, QStringLiteral("AlertTop"), true);

        Candle.UpCloseColor = color(c, QStringLiteral("Candle_UpCloseColor"), 0xFF8000);
        Candle.DownCloseColor = color(c, QStringLiteral("Candle_DownCloseColor"), 0x0000FF);
        // With sync on, both candle directions use the up colour.
        if (UpDownColorsSync) Candle.DownCloseColor = Candle.UpCloseColor;
        Look.GradientVisible = ini.ReadBool(c, QStringLiteral("Gradient_Visible"), false);
        // Only one background is read: the gradient colours or the plain colour. The other keeps
        // its old value.
        if (Look.GradientVisible) {
            Look.GradientStart = color(c, QStringLiteral("Gradient_StartColor"), 0xFF0000);
            Look.GradientEnd = color(c, QStringLiteral("Gradient_EndColor"), 0xFFFFFF);
        } else {
            Look.BackColor = color(c, QStringLiteral("Color"), 0xFFFFFF);
        }
        Look.GradientBalance = int(
            std::clamp<qint64>(ini.ReadInteger(c, QStringLiteral("Gradient_Balance"), 50), 0, 100));
        Look.AxisColor = color(c, QStringLiteral("Axis_Color"), 0);
        auto font = [&](const QString& axis, TChartFont& f) {
            f.Name = ini.ReadString(c, axis + QStringLiteral("_LabelsFont_Name"),
                                    QStringLiteral("Arial"));
            f.Size = int(std::clamp<qint64>(
                ini.ReadInteger(c, axis + QStringLiteral("_LabelsFont_Size"), 6), 1, 72));
            f.Color = color(c, axis + QStringLiteral("_LabelsFont_Color"), 0);
        };
        font(QStringLiteral("BottomAxis"), Look.BottomFont);
        font(QStringLiteral("RightAxis"), Look.RightFont);
        Look.BottomGridVisible = ini.ReadBool(c, QStringLiteral("BottomAxis_Grid_Visible"), true);
        Look.BottomGridColor = color(c, QStringLiteral("BottomAxis_Grid_Color"), 0xC0C0C0);
        Look.RightGridVisible = ini.ReadBool(c, QStringLiteral("RightAxis_Grid_Visible"), true);
        Look.RightGridColor = color(c, QStringLiteral("RightAxis_Grid_Color"), 0xC0C0C0);
        // Makes the next DataRefresh derive ccWin from the template's dblDeltaPx.
        m_templateLoaded = true;
        ok = true;
    });
    return ok;
}

// ---- Workspace ----

void TChartModel::SaveBlock(TwsFileOperations& ops, bool active) {
    KxGuard(kPrefix + QStringLiteral("SaveWS: "), [&] {
        TChartBlock block;
        TChartReserve& c = block.Reserve;
        c.EndDate = EndDate;
        c.Interval = Interval;
        c.HistoryLen = HistoryLen;
        c.BarType = BarType;
        c.SymbolID = SymbolID;
        c.ccWin = View.ccWin;
        c.BottomMax = View.BottomMax;
        c.BottomMin = View.BottomMin;
        c.NullBars = NullBars;
        c.ccPlus = View.ccPlus;
        c.IntervalType = IntervalType;
        c.StartDate = StartDate;
        c.Active = active;
        c.ShowCurrentPrice = Look.ShowCurrentPrice;
        c.DaySep = Look.DaySep;
        c.ShowCurrentPriceLine = Look.ShowCurrentPriceLine;
        c.CurrentPriceColor = Look.CurrentPriceColor;
        c.ShowDaySepLine = Look.ShowDaySepLine;
        c.DaySepColor = Look.DaySepColor;
        c.UpPlus = View.UpPlus;
        c.DownPlus = View.DownPlus;
        c.DeltaUpDown = View.DeltaUpDown;
        c.dDeltaUpDown = View.dDeltaUpDown;
        // The symbol's name is saved beside the ID, so ApplyReserve can match it by name.
        const TSymbolBasic* symbol = Symbol();
        c.SymbolName = symbol ? symbol->Name : QString();
        c.PrevScrollPos = View.PrevScrollPos;
        c.PrevCenterDate = View.PrevCenterDate;
        c.FixedUpDownOffset = View.FixedUpDownOffset;
        c.ParamsAll = ParamsAll;
        c.AutoSaveFilePath = AutoSaveFilePath;
        c.AutoSaveSymList = AutoSaveSymList;
        c.DeltaPx = View.DeltaPx;
        c.dblDeltaPx = View.dblDeltaPx;
        c.UpDownColorsSync = UpDownColorsSync;
        c.AlertSound = AlertSound;
        c.AlertMessage = AlertMessage;
        c.AlertTop = AlertTop;
        c.AlertSoundFileName = AlertSoundFileName;
        c.TimeTypeGMT = TimeTypeGMT;
        // Candle and Look travel in the stream, not in the reserve.
        block.Stream = SaveChartStream(*this);
        WriteChartBlock(ops, block);
    });
}

void TChartModel::ApplyReserve(const TChartReserve& c) {
    EndDate = c.EndDate;
    Interval = c.Interval;
    HistoryLen = c.HistoryLen;
    BarType = c.BarType;
    // LoadBlock calls this while Loading, so the symbol change does not reload yet.
    SetSymbolID(c.SymbolID);
    View.ccWin = c.ccWin;
    // The saved bounds go into the Old fields, which RestoreLoadedBottom reads during the loading
    // refresh.
    View.BottomMaxOld = c.BottomMax;
    View.BottomMinOld = c.BottomMin;
    NullBars = c.NullBars;
    View.ccPlus = c.ccPlus;
    IntervalType = c.IntervalType;
    StartDate = c.StartDate;
    Look.ShowCurrentPrice = c.ShowCurrentPrice;
    Look.DaySep = c.DaySep;
    Look.ShowCurrentPriceLine = c.ShowCurrentPriceLine;
    Look.CurrentPriceColor = c.CurrentPriceColor;
    Look.ShowDaySepLine = c.ShowDaySepLine;
    Look.DaySepColor = c.DaySepColor;
    View.UpPlus = c.UpPlus;
    View.DownPlus = c.DownPlus;
    View.DeltaUpDown = c.DeltaUpDown;
    View.dDeltaUpDown = c.dDeltaUpDown;
    // Names match case-insensitively. An empty symbol list gives ID 0.
    if (c.HasSymbolName) {
        // The name decides the symbol; an unknown one takes the first symbol.
        const QList<TSymbolBasic*> symbols = ChartSymbols();
        qint32 id = symbols.isEmpty() ? 0 : symbols.first()->ID;
        for (const TSymbolBasic* s : symbols)
            if (s->Name.compare(c.SymbolName, Qt::CaseInsensitive) == 0) {
                id = s->ID;
                break;
            }
        SetSymbolID(id);
    }
    // A loaded chart starts at its newest bars.
    View.PrevScrollPos = spRightEdge;
    // The saved scroll position and centre date are not used.
    View.PrevCenterDate = -1;
    View.FixedUpDownOffset = c.FixedUpDownOffset;
    if (c.HasParamsAll) {
        ParamsAll = c.ParamsAll;
        AutoSaveFilePath = c.AutoSaveFilePath;
        AutoSaveSymList = c.AutoSaveSymList;
    }
    View.DeltaPx = c.DeltaPx;
    View.dblDeltaPx = c.dblDeltaPx;
    UpDownColorsSync = c.UpDownColorsSync;
    AlertSound = c.AlertSound;
    AlertMessage = c.AlertMessage;
    AlertTop = c.AlertTop;
    AlertSoundFileName = c.AlertSoundFileName;
    TimeTypeGMT = c.TimeTypeGMT;
}

bool TChartModel::LoadBlock(TwsFileOperations& ops) {
    // Loading stays set through the apply and the refresh, so SetSymbolID does not reload early
    // and SetModified stays silent.
    TFlag loading(Loading);
    // A loaded chart keeps its saved ccWin instead of deriving it from the width.
    m_newWindow = false;
    const TChartBlock block = ReadChartBlock(ops);
    ApplyReserve(block.Reserve);
    // The stream is read after the reserve and sets Candle's colours, so the sync below has to
    // follow it.
    LoadChartStream(block.Stream, *this);
    if (UpDownColorsSync) Candle.DownCloseColor = Candle.UpCloseColor;
    // Runs while still Loading, so the saved bottom bounds are restored against the new bars.
    DataRefresh(false);
    return block.Reserve.Active;
}

} // namespace kx
