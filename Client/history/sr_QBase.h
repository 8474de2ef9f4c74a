// TSrQBase: the history database service. It owns the engine (TQBase), is
// the program's only writer of price history, turns the quotes of its
// sources into one-minute bars, hands every finished bar to the engine,
// passes every quote on to the live charts, arms the loading of missed
// history, and answers history queries of any interval from the stored
// minute, five-minute, hourly and day bars plus the bar under construction.
//
// Promises:
//  - A finished minute reaches the engine when the next minute's first quote
//    arrives or, at the latest, 20 ms after the minute has ended; dirty day
//    blocks reach the files within 3 seconds.
//  - Stopping stores the minute in progress as it stands; nothing a run
//    received is lost at a normal exit.
//  - A bar is never lost to a late quote: a minute that is stored already
//    is merged with what is stored (Open stays, High and Low widen, Close
//    follows the newest quote), never replaced.
//  - GetHistory's cost follows the data and the answer, not the range asked:
//    empty stretches are skipped without fill, and with fill the start is
//    clamped to the symbol's first stored week.
//  - Window work (charts, loaders, the property window) goes through hooks
//    that do nothing when absent, so the service runs headless.
#pragma once

#include "sr_BarBuilder.h"
#include "sr_QBaseEngine.h"
#include "sr_Service.h"

#include <QHash>
#include <QList>

#include <functional>
#include <memory>

namespace kx {

class TSrQBase;

// A chart window that takes live quotes.
class IQBaseLiveChart {
public:
    virtual ~IQBaseLiveChart() = default;
    // Named in the log when its quote handling fails.
    virtual QString ChartCaption() const = 0;
    // Updates or appends its last bar and runs the alert checks.
    virtual void QuoteProcess(const TQuote& quote) = 0;
};

// The workspaces' chart windows (kind 1) that are live or whose end date is
// today, in workspace order.
class IQBaseLiveCharts {
public:
    virtual ~IQBaseLiveCharts() = default;
    virtual QList<IQBaseLiveChart*> LiveCharts() = 0;
};

// The history file loader as the database service uses it.
class IHistoryLoader {
public:
    virtual ~IHistoryLoader() = default;
    virtual bool IsRunning() const = 0;
    // The time (local) of the first quote after a gap: the text history is
    // loaded up to it.
    virtual void SetTextTargetTime(double localTime) = 0;
    // Minutes without quotes after which a new missed-history load starts.
    virtual int NoDataTime() const = 0;
    // The time (local) the text history is loaded up to.
    virtual double HistTextDT() const = 0;
    virtual void SetHistTextDT(double localTime) = 0;
    virtual void StartTextLoad() = 0;
    virtual void LogStatus(const QString& text) = 0;
    // Opens the loader's property window on its history download page.
    virtual void ShowDownloadPage() = 0;
};

// What the database service needs from windows and later parts; all optional.
// One set per run (per registry).
struct TQBaseHooks {
    IQBaseLiveCharts* Charts = nullptr;
    IHistoryLoader* Loader = nullptr;
    // Reopens the workspaces of the last run; run at the first start of the run.
    std::function<void()> LoadWorkspaces;
    // Disables and enables the main window's chart commands around a start.
    std::function<void(bool enabled)> ChartCommands;
    // The interval loader refreshes its pages.
    std::function<void()> RefreshIntervalLoader;
    // The property window refreshes its symbol list (called only while it exists).
    std::function<void(TSrQBase* service)> RefreshSymbolList;
    // Set once the workspaces have been loaded in this run.
    bool WorkspacesLoaded = false;
};

// The hooks of the current registry (Kx().Services), or of the context when
// there is none.
TQBaseHooks& QBaseHooks();

// The engine's reports into a service: its status line, its log, its errors.
class TServiceQBaseLog : public IQBaseLog {
public:
    explicit TServiceQBaseLog(TService& service) : m_service(service) {}
    void Status(const QString& text) override { m_service.LogLevelStatus(text); }
    void Info(const QString& text) override { m_service.LogLevel(text, 0); }
    void Error(const QString& text) override { m_service.ServiceError(text); }

private:
    TService& m_service;
};

// A history answer; the caller owns it and frees it with FreeHistory.
using TQBaseHistory = QList<TQBaseHistoryBar*>;

class TSrQBase : public TService {
    Q_OBJECT
public:
    explicit TSrQBase(int serviceId, QObject* parent = nullptr);
    ~TSrQBase() override;

    QString ClassName() const override { return QStringLiteral("TSrQBase"); }

    void QuoteProcess(TQuote& quote) override;
    void gTimer() override;
    void Start(const TStartSource& source) override;
    void Stop() override;
    // A finished minute bar: merged with the stored minute (running only).
    void AddMinuteBar(int symbolId, const TMinuteBar& bar, double gmt1Minute);
    // The one-minute bars built from this service's quotes.
    TMinuteBarBuilder& Bars() { return m_bars; }
    const TMinuteBarBuilder& Bars() const { return m_bars; }

    // The bars of one symbol for one interval code (n >= 1 minutes, -1 day,
    // -2 week, -3 month) between from and to (server scale; to 0 = now).
    // True with a list the caller frees with FreeHistory; false with none.
    // lastBarDT receives the end of the last slot walked, or its start when
    // that slot has no bar without fill or the answer is empty. Minute slots
    // skip the weekend (Friday close to Sunday 23:00): bars stored there
    // appear only in day, week and month bars.
    bool GetHistory(TQBaseHistory*& list, int interval, bool fill, double to, double from,
                    double& lastBarDT, int symbolId);
    // The same over any engine (nil: no stored bars) and current bars (nil:
    // none), for readers that run no service (kxtool). The owner (may be
    // nil) gets the level-0 log texts and the errors; without one errors go
    // to the error log.
    static bool ReadHistory(TQBase* engine, const TAr* currentBars, TService* owner,
                            TQBaseHistory*& list, int interval, bool fill, double to, double from,
                            double& lastBarDT, int symbolId);
    // Frees every record and the list; list becomes nil.
    static void FreeHistory(TQBaseHistory*& list);
    // The slot after the slot that ended at e: its start s and end e.
    static void GetNextBarDT(double& e, double& s, int interval);

    // Starts the process's history database when it exists and is neither
    // running nor starting; true when it runs.
    static bool StartHD();
    // History-load parameters: at the first run from Start, or from the
    // property window's button.
    void HistParam(bool firstRun);

    // The full path of BaseFile.
    QString BaseFilePath() const;
    // The full path of a stored BaseFile value (empty: the default).
    static QString ResolveBaseFile(const QString& stored);
    TQBase* Engine() const { return m_engine.get(); }
    bool Starting() const { return m_starting; }

    // Writes every current bar whose minute ended before nowGmt and marks it
    // written (Minute 0); gTimer's first step. Stop passes infinity: the
    // minute in progress is stored too.
    void CloseFinishedBars(double nowGmt);

    // ---- Settings ----
    QString BaseFile;
    qint32 SelSym = 0;
    qint32 ImportIndex = 0;
    double HistDate = 0;

    static const QString kDefaultBaseFile;

private:
    // Puts a finished bar into the engine, merged with the stored minute.
    void StoreBar(int symbolId, const TMinuteBar& bar, double gmt1Minute);
    void FirstCreate();
    void LiveCharts(const TQuote& quote);
    void MissedHistory();
    void CloseEngine();

    TMinuteBarBuilder m_bars;
    TServiceQBaseLog m_engineLog{*this};
    std::unique_ptr<TQBase> m_engine;
    bool m_starting = false;
    qint64 m_lastSaveMs = 0;
    qint64 m_lastRefreshMs = 0;
    // Missed history: armed, active, first quote after start or gap, last check (local).
    bool m_missArmed = false;
    bool m_missActive = false;
    double m_missFirstQuote = 0;
    double m_missLastCheck = 0;
    // The minute last stored per symbol and the times of the quotes in it.
    struct TStoredMinute {
        double Minute = 0; // server scale
        double FirstTime = 0, LastTime = 0;
    };
    QHash<int, TStoredMinute> m_stored;
};

// Registers the classes of this library with the service registry.
void RegisterHistoryServices();

} // namespace kx
