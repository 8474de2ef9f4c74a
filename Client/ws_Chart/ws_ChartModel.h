// TChartModel: the chart window's state and logic without any widget. It
// holds the window's settings, its bars (BarList, owned), the candle series
// and the percent-change data, loads bars from the history database,
// follows live quotes, opens new bar slots on the chart timer, keeps the
// view (scrolling, zooming, price margins) through the engine's view
// arithmetic, and writes and reads the window's block of a workspace file
// and its own chart stream (their layout and codec: ws_ChartFormat.h).
//
// Promises:
//  - Bar times, LastBarTime and live quote times are compared on the server
//    scale (the scale of the history database), whatever the local zone.
//  - Live quotes in order never reload history: a quote inside the newest
//    slot changes only the last point, a quote after it appends one point.
//  - Nothing read from a workspace file can crash the model: the reserve is
//    read with bounds checks, doubles that are not finite are replaced, and
//    a damaged chart stream costs only what it carried (the window loads).
//  - Every operation catches its own failures and logs them as
//    "TfrmChart.<operation>: " + message; LoadBlock alone raises
//    EfrmMDILoadWSException so the workspace drops just this window.
#pragma once

#include "ws_ChartFormat.h"
#include "ws_ChartGeometry.h"
#include "ws_ChartPainter.h"
#include "ws_ChartSeries.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <array>
#include <functional>

namespace kx {

class TKXIniFile;
class TQuote;
class TSymbolBasic;
class TwsFileOperations;
struct TQBaseHistoryBar;

// The default template of new charts: the stored spelling and the path
// below the program folder.
inline const QString kChartDefaultTemplateStored = QStringLiteral("Chart\\default.kct");
inline const QString kChartDefaultTemplate = QStringLiteral("Chart/default.kct");
// The full path of the default template (matched ignoring case).
QString ChartDefaultTemplatePath();

// The caption of a chart window before it has a symbol.
inline const QString kNewChartCaption = QStringLiteral("New chart");

// ---- History source ----

// The bar under construction of a symbol, its time on the server scale.
struct TChartCurrentBar {
    double Time = 0;
    double Open = 0, High = 0, Low = 0, Close = 0;
};

// Where a chart gets its bars: the history database service, or a fake.
class IChartHistory {
public:
    virtual ~IChartHistory() = default;
    // Whether the service runs (starting it when it exists and is stopped).
    virtual bool Running() = 0;
    // As TSrQBase::GetHistory: to and from on the server scale; the caller
    // owns the list (free every record and the list).
    virtual bool GetHistory(QList<TQBaseHistoryBar*>*& list, int interval, bool fill, double to,
                            double from, double& lastBarDT, int symbolId) = 0;
    // The symbol's current bar; false when it has none.
    virtual bool CurrentBar(int symbolId, TChartCurrentBar& bar) = 0;
};

// The process's history database service (Kx().Services->QBase).
IChartHistory& ServiceChartHistory();

// "Now" in quote time: the server scale of the context's clock, never
// before 16 March 2018 (day 43175).
double ChartQuoteNow();

// The history range of a chart (server scale). end: now when endDate is 0
// (a live chart), else the day after endDate for minute bars and endDate's
// day for day, week and month bars. start: startDate when intervalType is
// 1, else TradeDays(historyLen) back from now's day for a live chart, or
// TradeDays(historyLen + 1) back from endDate's day.
struct TChartRange {
    double End = 0;
    double Start = 0;
    bool Live = false;
};
TChartRange ChartHistoryRange(double endDate, int interval, int intervalType, int historyLen,
                              double startDate, double quoteNow);

// ---- The chart stream of a model (its candle looks and Look) ----

class TChartModel;
QByteArray SaveChartStream(const TChartModel& model);
// False (logged) when the stream was damaged; what could be read is applied.
bool LoadChartStream(const QByteArray& bytes, TChartModel& model);

// ---- The model ----

class TChartModel {
public:
    TChartModel();
    ~TChartModel();
    TChartModel(const TChartModel&) = delete;
    TChartModel& operator=(const TChartModel&) = delete;

    // ---- Settings (saved in the workspace) ----
    qint32 SymbolID = 9;
    qint32 Interval = 5;     // minutes; -1 day, -2 week, -3 month
    qint32 IntervalType = 0; // 0 HistoryLen days back, 1 from StartDate
    qint32 HistoryLen = 5;
    double StartDate = 0;
    double EndDate = 0; // 0: up to now (live)
    qint32 BarType = csCandleStick;
    qint32 NullBars = 0;    // 0 keep empty intervals as null bars, 1 leave them out
    qint32 TimeTypeGMT = 0; // -14 local, -13 server, -12..14 fixed offset
    bool UpDownColorsSync = false;
    bool AlertSound = true, AlertMessage = true, AlertTop = true;
    QString AlertSoundFileName; // full path; empty = the default sound
    // ccWin, ccPlus, DeltaPx, dblDeltaPx, the margins, the scroll position
    // and the working MaxIndex.
    TChartView View;
    // Background, axes and fonts, day separators, the current price.
    TChartSettings Look;
    TParamsAll ParamsAll = TParamsAll::Initial();
    QString AutoSaveFilePath; // with a trailing "/"
    QString AutoSaveSymList;

    // ---- Series and bars ----
    TBigCandleSeries Candle;
    TBigCandleSeries CandleNoNull; // never drawn; indicators read it
    TPCCData PCCData;
    // The bars of the last history answer, extended by live bars (owned).
    const QList<TQBaseHistoryBar*>& BarList() const { return m_bars; }

    // ---- Working state ----
    double LastBarTime = 0;   // server scale: end of the newest bar slot
    double LastQuoteTime = 0; // GMT, the last quote of the chart's symbol
    float LastQuotePrice = 0;
    int PCCIndex = 0;       // 1..54 for a catalogue symbol
    QString Caption;        // symbol and interval: the chart's title
    QString WindowText;     // what the window's title bar shows
    QString PendingCaption; // shown by the chart timer
    bool NewChartPending = false;
    bool Loading = false;    // LoadBlock and the refresh after it
    bool Refreshing = false; // inside DataRefresh
    bool SwitchingSymbol = false;
    bool ApplyingDialog = false;  // the properties dialog applies its values
    int HighlightIndex = -1;      // the hovered candle
    TScrollBarState ScrollBar;    // what the scroll bar shows
    quint64 ScrollBarChanges = 0; // counts recomputations of ScrollBar

    // Figures of the current layout (TChartPainter::Layout), set by whoever
    // lays the chart out; all 0 until it has a size.
    struct TMetrics {
        int PlotWidth = 0;
        double AxisHeight = 0;   // price axis height in pixels
        int LabelTextHeight = 0; // bottom axis label text height
    };
    const TMetrics& Metrics() const { return m_metrics; }
    void SetMetrics(const TMetrics& m) { m_metrics = m; }

    // The history source (not owned); when null, the process's source.
    void SetHistory(IChartHistory* history) { m_history = history; }
    IChartHistory& History() const;
    // The source of the run's charts without their own (not owned, kept on
    // the context): the service's when null. Tools and tests that run
    // windows without a service set it.
    static void SetProcessHistory(IChartHistory* history);

    // Asks the window to repaint; recalc: the axes were recomputed.
    std::function<void(bool recalc)> Repaint;
    // The window's text or the chart's caption changed.
    std::function<void()> CaptionChanged;
    // The user changed something the workspace keeps.
    std::function<void()> Modified;

    // ---- Queries ----
    TSymbolBasic* Symbol() const;
    // Decimals of the symbol's prices (4 without a symbol).
    int Decimals() const;
    bool IsLive() const { return EndDate == 0; }
    // Live, or its end date is today (server scale): it gets live quotes.
    bool TakesLiveQuotes() const;
    // The scene the painter draws.
    TChartScene Scene() const;
    // Hint text of a candle ("" when the index holds none).
    QString HintText(int index) const;

    // ---- Loading bars ----
    // Reloads every bar and rebuilds the view; reposition is kept for the
    // callers that distinguish it (the view always follows PrevScrollPos).
    void DataRefresh(bool reposition = true);
    // Fills every active percent-change series from the history.
    void SaveHistoryToPCC(bool refresh);

    // ---- Live quotes ----
    void QuoteProcess(const TQuote& quote);
    // Appends one point; on Candle also to the own percent-change series and
    // to BarList.
    void AddCandleRD(TBigCandleSeries& series, bool isNull, double time, double close, double low,
                     double high, double open);
    // Merges a price into point index; on Candle also into the own
    // percent-change series' last point and BarList's last record.
    void UpdateCandleRD(TBigCandleSeries& series, int index, double time, double close, double low,
                        double high, double open);
    // Opens the slot of the current time when it is later than LastBarTime.
    void SetLastBar(bool refresh);
    // The chart timer's duty for this chart: true when WindowText changed.
    bool ChartTimer();
    // The computer woke up: forget the last quote, live charts go right.
    void AfterSleep();
    // History for [from, to] was stored: reloads when it touches the
    // chart's period; true when it did.
    bool HistoryAdded(double from, double to);

    // ---- Symbol ----
    void SetSymbolID(qint32 id);
    void SymPrev();
    void SymNext();

    // ---- View ----
    void ChartMinMax(bool scroll, bool recalc);
    // Keeps the bar width for the current plot width.
    void ChartResize();
    void ChartInExtended();  // more bars
    void ChartOutExtended(); // fewer bars
    // A scroll key (TScrollKey); the view follows the user afterwards.
    void ScrollKey(int key);
    // The scroll bar moved to position; define: the user is scrolling.
    void ScrollTo(int position, bool define);
    // A price-axis drag of dy pixels (up negative).
    bool DragMargins(int dy);
    // Highlights a candle (-1: none); true when it changed.
    bool SetHighlight(int index);
    // Sets the flags the workspace modified mark and a repaint follow.
    void SetModified();

    // ---- New charts, templates ----
    // The new-chart defaults of section "Charts".
    void ReadNewChartDefaults(TKXIniFile& ini);
    // The defaults, then the default template when it exists.
    void InitNewChart();
    // Reads a ".kct" template (sections "Addons" and "Chart").
    bool TemplateLoaded(const QString& fileName);
    bool NewWindow() const { return m_newWindow; }

    // ---- Workspace ----
    // The chart reserve, "iChart" and "Chart" (after the base part).
    // active: this chart is the workspace's active window.
    void SaveBlock(TwsFileOperations& ops, bool active);
    // Reads the same for ops.wsVersion; true when the chart was the
    // workspace's active window. Raises EfrmMDILoadWSException.
    bool LoadBlock(TwsFileOperations& ops);

    // The message about a stopped history database is shown once per run.
    static bool& NoHistoryMessageShown();

private:
    void ClearBars();
    void SetCaptionTexts(const QString& text);
    // Takes what a workspace block stored (LoadBlock).
    void ApplyReserve(const TChartReserve& reserve);
    TSymbolBasic* SymbolAt(int step) const;
    void AppendBar(double time, bool isNull, const TChartCurrentBar& bar);
    void DoRepaint(bool recalc);
    TUpDownInput UpDownInput() const;

    QList<TQBaseHistoryBar*> m_bars;
    IChartHistory* m_history = nullptr;
    TMetrics m_metrics;
    bool m_newWindow = true;       // ccWin still from the default rule
    bool m_templateLoaded = false; // ccWin from dblDeltaPx on the next refresh
};

} // namespace kx
