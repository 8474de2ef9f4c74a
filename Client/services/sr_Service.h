// TService: the base of every data mover. A service is a source that posts
// quotes, a consumer that receives them, or both. The base owns identity and
// settings (section "Service_" + ID of Kestrelix.ini), the property records
// that bind settings, INI keys and window controls (sr_ServiceProps.cpp),
// the client lists through which quotes flow, the queue and its 1 ms timer
// that hand quotes to a consumer one at a time, the one-second watchdog with
// its reserve service (sr_Watchdog.cpp), and the service log.
//
// Promises:
//  - QuotePost never blocks and never runs a consumer's QuoteProcess inside
//    its source's QuotePost: consumers receive copies through their queues.
//  - The watchdog measures elapsed time on the context's monotonic clock.
//  - No operation throws: failures go to the error log and the service log.
//  - Window-side effects (grid repaint, tray, property window) go through
//    interfaces that do nothing when there are no windows.
#pragma once

#include "sr_ServiceProps.h"
#include "ws_Symbols.h"

#include <QEventLoop>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <deque>
#include <memory>
#include <variant>

namespace kx {

class TService;
class TKxServices;
class IServicesView;

// ---- Start sources ----

struct TStartSource {
    int Code = 0;                // 0, 2..19 as logged; -1 = a service
    TService* Service = nullptr; // with Code -1: the starting service (itself = self)
    static TStartSource FromCode(int code) { return {code, nullptr}; }
    static TStartSource FromService(TService* s) { return {-1, s}; }
};

// ---- The service ----

class TService : public QObject {
    Q_OBJECT
public:
    // Reads the base settings of section "Service_" + serviceId. A subclass
    // sets its class fields (SourceMode, IsQuoteSource, ...) before it
    // calls Default.
    explicit TService(int serviceId, QObject* parent = nullptr);
    ~TService() override;

    // The registry's class name of this service ("TSrRND", ...).
    virtual QString ClassName() const = 0;

    // ---- Virtual operations ----
    // Copies field values into the bound controls of the window's controls.
    virtual void ShowProp(IServiceWindow* form, const QList<IPropControl*>& controls);
    // Copies control values back into the fields and the settings file.
    virtual void Apply();
    virtual std::unique_ptr<TQuote> NewQuote();
    // Resolves, applies and distributes one quote; always consumes it.
    virtual void QuotePost(std::unique_ptr<TQuote>& quote);
    // Consumer hook, once per queued quote; the base relays a copy as its own.
    virtual void QuoteProcess(TQuote& quote);
    // Periodic step; the base runs the watchdog and re-arms ControlTimer.
    virtual void gTimer();
    virtual void Start(const TStartSource& source);
    virtual void Stop();
    virtual void WeekStarted() {}
    virtual bool LogEnabled() const;
    virtual void SetDebug(bool flag) { Debug = flag; }

    // ---- Operations ----
    void Default(const QString& synonymName, const QString& streamName);
    bool IsRunning() const { return State == 1; }
    bool IsStopped() const { return State != 1; }
    // Nil-safe forms: a missing service is not running.
    static bool IsRunning(const TService* service) { return service && service->State == 1; }
    static bool IsStopped(const TService* service) { return !IsRunning(service); }
    // The service's Name, or def for a missing service; with shortName a
    // longer name is cut to the length of def.
    static QString GetServiceName(const TService* service, const QString& def, bool shortName);
    void SetConnected(bool flag);
    void SetHaveData(bool flag);
    void SetStatus(const QString& text);
    void HaveData();
    void QouteProcess(const TQuote& quote);
    void QTimerEvent();
    void TimerCall();
    void AlertRestart(const QString& text);
    void AlertRestartAlt(const QString& text);
    void ReleaseReserve();
    // Swaps cntTime1 and cntTime2 when they are out of order.
    void OrderControlTimes();
    // Orders the day interval and writes it (converted to GMT).
    void SaveControlTimes();

    // Client links. Each refuses (and logs) this service itself, so a
    // service never relays its own quotes back to itself; duplicates are
    // kept (a consumer linked twice receives every quote twice).
    bool AddQuoteClient(TService* client);
    bool AddNewsClient(TService* client);
    bool AddReserveClient(TService* client);

    // Duration as hh:mm:ss (hours not wrapped at a day).
    static QString TimeText(qint64 ms);
    // The file-name part of a stored log file name; def when nothing is left.
    static QString LogFileNamePart(const QString& stored, const QString& def);

    // Settings readers: read the key, store the field, register a property.
    void svBool(bool& field, const QString& key, bool def);
    void svInt(qint32& field, const QString& key, qint32 def);
    void svStr(QString& field, const QString& key, const QString& def);
    void svFloat(float& field, const QString& key, float def);
    void svCombo(qint32& field, const QString& key, bool byObject, qint32 def);
    void PropAdd(std::variant<bool*, qint32*, QString*, float*> field, const QString& key,
                 TPropKind kind, bool byObject = false);
    const std::vector<TServiceProp>& Props() const { return m_props; }
    // Binds the window's controls to the properties by name; reports every
    // property left without a control.
    void BindControls(const QList<IPropControl*>& controls);

    // ---- Log family ----
    void Log(const QString& text);
    void LogForm(const QString& text);
    void LogMessage(const QString& text);
    void LogLevel(const QString& text, int level);
    void LogStatus(const QString& text);
    void LogLevelStatus(const QString& text);
    void lgh(const QString& title, const char* buffer, int length);
    void ServiceError(const QString& text);
    // True when the text passes the ProtoFilter keyword filter.
    bool PassesProtoFilter(const QString& text) const;

    // ---- Fields ----
    bool Debug = false;
    IServiceWindow* Form = nullptr;
    QString Name;
    double StartTime = 0;
    bool ShowMainTab = false;
    bool AutoStart = false;
    bool FreeFormOnClose = true;
    const qint32 ServiceID;
    const QString Section;
    qint32 State = 0;
    qint32 ReserveUsers = 0;
    qint32 ReserveID = 0;
    bool HaveDataMark = false;
    qint32 HaveDataTicks = 0;
    QString Status;
    bool CanDelete = true;
    bool OnlyOne = false;
    bool IsQuoteSource = false;
    bool IsNewsSource = false;
    qint32 GridRow = 0;
    TSynonym* Synonym = nullptr;
    qint32 SynonymID = 0;
    std::deque<std::unique_ptr<TQuote>> InQueue;
    bool Destroyed = false;
    QList<TService*> ReserveClients;
    QList<TService*> qClientList;
    QList<TService*> nClientList;
    qint32 SourceMode = 0;
    QString StreamName;
    bool NewsPage = false;
    bool NeedNews = true;
    qint32 NewsHist = 3;
    qint32 NewsLive = 3;
    bool NewsTop = true;
    bool NewsPlay = true;
    bool NewsLast = true;
    bool NewsLastApplied = true;
    bool DataPage = false;
    bool SelfStarted = false;
    bool Destroying = false;
    bool StopPending = false;
    bool StopSeen = false;
    bool cntConnect = true;
    qint32 cntCTime = 15;
    qint32 cntCTimeAlt = 15;
    bool cntData = true;
    double cntTime1 = 0, cntTime2 = 0; // local time of day
    qint32 cntDelta1 = 30, cntDelta2 = 60, cntDelta3 = 300;
    QString cntSym24x7;
    qint32 cntDelta1alt = 120, cntDelta2alt = 180;
    bool cntSound = true, cntAlert = true, cntUp = true;
    bool cntSms = false, cntWinPopup = false, cntService = false;
    qint32 cntServiceID = 0;
    // Watchdog clocks: monotonic milliseconds (Kx().MonotonicMs).
    qint64 ConnectStart = 0, LastDataRestart = 0, LastDataAlert = 0, ConnectAlertBase = 0;
    bool Connected = false;
    qint64 StartTick = 0;
    bool ControlConnect = false;
    bool ControlData = false;
    bool Restarting = false;
    QString LogFile;
    QString ProtoFilter;
    QTimer ControlTimer; // 1000 ms
    QTimer QueueTimer;   // 1 ms
    bool QueueBusy = false;
    QString ServiceType;
    qint32 QuoteCount = 0;
    bool Mode24x7 = false;
    bool DataCheckOff = false;
    // The longest wait of Stop for the watchdog to see the stopped state.
    int StopWaitMs = 2000;

protected:
    // The services grid of the main window, or nil.
    static IServicesView* View();
    static qint64 NowMs();

    std::vector<TServiceProp> m_props;

private:
    void RepaintCell(int column);
    bool AddClient(QList<TService*>& list, TService* client, const char* listName);
    void Deliver(TService* receiver, const TQuote& quote);
    void LogToWindow(const QString& line);

    // Set while Stop waits for the watchdog; gTimer quits it.
    QEventLoop* m_stopLoop = nullptr;
    // Set while TimerCall runs: a nested tick only answers a Stop.
    bool m_inTimerCall = false;
};

} // namespace kx
