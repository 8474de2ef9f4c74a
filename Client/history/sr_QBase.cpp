/*
 * Runs the history database service. Start opens the TQBase engine file. Incoming quotes are built
 * into minute bars by m_bars, and each handed-over bar is written through StoreBar, merged with
 * any bar already stored for that minute. The timer closes ended minutes, saves the engine every 3
 * s and refreshes the symbol list every 10 s. ReadHistory walks stored bars of the kind an
 * interval needs and groups them into slots made by NextSlot, which keeps slots out of the
 * Friday-close-to-Sunday-evening weekend. It can fill empty slots and folds in the bar under
 * construction; hooks from QBaseHooks link the service to charts, the history loader and the UI.
 */
#include "sr_QBase.h"

#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "sr_Registry.h"
#include "ws_FileUtils.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kx {

// Stored in the settings with a backslash; ResolveBaseFile maps this spelling to the program
// folder's default file.
const QString TSrQBase::kDefaultBaseFile = QStringLiteral("DataBase\\Database.q1");

namespace {

// Dates are doubles counting days, so whole minutes are day × 1440.
constexpr qint64 kDayMinutes = 1440;
// The earliest "now" a query may end at: a clock set back before it is wrong.
constexpr double kEarliestNow = 43175; // 2018-03-16
// Day-of-week numbers as returned by Dow.
constexpr int kFriday = 6, kSaturday = 7, kSunday = 1;
// The longest minute interval whose slots restart at every week's opening
// (close + interval still lies in the weekend), so a walk may jump over
// whole empty weeks without changing the slots it produces.
constexpr int kLongestWeekAligned = 2 * 1440;
// The first capacity reserved for a history list; appends grow it from here.
constexpr qsizetype kFirstMark = 2000;

// The stamp of the bar the cursor found, in whole minutes.
qint64 StampMinutes(const TQBaseCursor& c) {
    // A stamp is the day start plus step × (Index + 1). Example: Kind 2 with Index 0 gives minute
    // 5 of Day. Other kinds get the day start.
    static constexpr qint64 kStep[] = {0, 1, 5, 60, 0};
    const qint64 day = static_cast<qint64>(c.Day) * 1440;
    return c.Kind >= 1 && c.Kind <= 3 ? day + kStep[c.Kind] * (c.Index + 1) : day;
}
// The smallest amount the history list's capacity grows by.
constexpr qsizetype kMarkStep = 3000;

// Shown to the user, translated.
const QString kNoLoaderText = QStringLiteral(
    "Для задания параметров загрузки истории необходим сервис Galvorin History Server.");

double LocalNowValue() {
    return EncodeDateTime(Kx().LocalNow());
}

// Millisecond wall clock used only to time saves and refreshes.
qint64 ClockMs() {
    return Kx().UtcNow().toMSecsSinceEpoch();
}

QString DT(double v) {
    return ToQDateTime(v).toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

// Whole minutes since 1899-12-30 and back.
qint64 ToMin(double x) {
    // Rounds to the nearest minute: 0.5 day gives 720.
    return std::llround(x * static_cast<double>(kDayMinutes));
}
double FromMin(qint64 m) {
    return static_cast<double>(m) / static_cast<double>(kDayMinutes);
}
// Rounds toward minus infinity: −1 / 1440 gives −1, not 0, so minutes before the epoch fall in the
// previous day.
qint64 FloorDiv(qint64 a, qint64 b) {
    qint64 q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
qint64 DayOfMin(qint64 m) {
    return FloorDiv(m, kDayMinutes);
}
// 1 = Sunday ... 7 = Saturday (day 0 was a Saturday).
int Dow(qint64 day) {
    // Example: day 0 gives ((0 + 13) % 7) + 1 = 7 (Saturday); day −1 gives ((−1 + 13) % 7) + 1 = 6
    // (Friday).
    return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
}
int CloseHour(qint64 day) {
    // Days before kCloseChangeDay close at 22:00 and later days at 23:00.
    return day < kCloseChangeDay ? 22 : 23;
}
qint64 CloseMin(qint64 friday) {
    return friday * kDayMinutes + CloseHour(friday) * 60;
}
// The Friday close strictly before the minute t.
qint64 PrevClose(qint64 t) {
    const qint64 day = DayOfMin(t);
    // Steps back to the Friday on or before day. For a Sunday (Dow 1) that is (1 − 6 + 7) % 7 = 2
    // days back. A close at or after t means the week before.
    qint64 friday = day - ((Dow(day) - kFriday + 7) % 7);
    if (CloseMin(friday) >= t) friday -= 7;
    return CloseMin(friday);
}

// The Monday of the trading week holding day: a Sunday belongs to the week
// its evening opens.
qint64 TradingMonday(qint64 day) {
    // Monday (Dow 2) stays put; Saturday (Dow 7) goes back (7 + 5) % 7 = 5 days to its Monday.
    return Dow(day) == kSunday ? day + 1 : day - ((Dow(day) + 5) % 7);
}

// Day numbers of calendar dates.
qint64 DayOf(const QDate& d) {
    return static_cast<qint64>(EncodeDate(d));
}
QDate DateOf(qint64 day) {
    // Same epoch as EncodeDate, so DayOf(DateOf(d)) returns d.
    return QDate(1899, 12, 30).addDays(day);
}
// The day after the last Monday-to-Friday day of the month holding day.
qint64 DayAfterLastWeekday(const QDate& inMonth) {
    QDate last(inMonth.year(), inMonth.month(), inMonth.daysInMonth());
    qint64 d = DayOf(last);
    // Example: a month ending on a Sunday steps back to Friday and returns Saturday's day number.
    while (Dow(d) == kSaturday || Dow(d) == kSunday)
        --d;
    return d + 1;
}

// The next slot on whole minutes.
void NextSlot(qint64& e, qint64& s, int interval) {
    // Positive intervals are minutes; −1, −2 and −3 mean day, week and month, and any other value
    // throws.
    if (interval >= 1) {
        s = e;
        e = s + interval;
        const qint64 sDay = DayOfMin(s);
        // A slot starting before Friday's close is cut at the close. Example: with a 22:00 close
        // and interval 60, s = Fri 21:30 would end 22:30 but ends at 22:00.
        if (Dow(sDay) == kFriday && s - sDay * kDayMinutes < CloseHour(sDay) * 60) {
            const qint64 eDay = DayOfMin(e);
            if ((Dow(eDay) == kFriday && e - eDay * kDayMinutes > CloseHour(eDay) * 60) ||
                Dow(eDay) == kSaturday)
                e = CloseMin(sDay);
        }
        // A slot ending in the weekend moves to the next opening.
        const qint64 eDay = DayOfMin(e);
        const qint64 eTime = e - eDay * kDayMinutes;
        qint64 sunday = -1;
        // Ends past the Friday close, on Saturday, or on Sunday up to 23:00 restart the slot at
        // Sunday 23:00. Example: s = Fri 22:00, interval 60 gives e = Fri 23:00 > 22:00, so the
        // slot becomes Sun 23:00 to Mon 00:00.
        if (Dow(eDay) == kFriday && eTime > CloseHour(eDay) * 60)
            sunday = eDay + 2;
        else if (Dow(eDay) == kSaturday)
            sunday = eDay + 1;
        else if (Dow(eDay) == kSunday && eTime <= 23 * 60)
            sunday = eDay;
        if (sunday >= 0) {
            s = sunday * kDayMinutes + 23 * 60;
            e = s + interval;
        }
        // The Sunday evening slot ends at midnight, so that Monday's slots
        // line up with the stored five-minute and hourly bars.
        const qint64 sd = DayOfMin(s);
        const qint64 ed = DayOfMin(e);
        // Example: interval 120 from Sun 23:00 would end Mon 01:00 and ends at midnight instead.
        // Interval 60 already ends there, and an interval not divisible by 5 keeps its end.
        if (Dow(sd) == kSunday && ed == sd + 1 && e > ed * kDayMinutes && interval % 5 == 0)
            e = ed * kDayMinutes;
        return;
    }
    // Calendar intervals work on day numbers and return slot bounds at midnight.
    qint64 E = DayOfMin(e);
    qint64 S = DayOfMin(s);
    switch (interval) {
    case -1:
        // Sundays never become a slot start; an end that lands on Sunday moves to Monday. Example:
        // E = Saturday gives a slot from Saturday to Monday.
        do {
            if (Dow(E) != kSunday) S = E;
            E += 1;
        } while (Dow(E) == kSunday);
        break;
    case -2:
        // Each week is seven days on from the previous end; ReadHistory starts it on a Saturday.
        S = E;
        E += 7;
        break;
    case -3: {
        // S is the last calendar day of the month holding E − 1. E is the day after the last
        // weekday of the following month.
        const QDate m = DateOf(E - 1);
        S = DayOf(QDate(m.year(), m.month(), m.daysInMonth()));
        E = DayAfterLastWeekday(m.addMonths(1));
        break;
    }
    default:
        // GetNextBarDT and ReadHistory catch this and log it.
        throw TKxException(QStringLiteral("interval ") + QString::number(interval));
    }
    e = E * kDayMinutes;
    s = S * kDayMinutes;
}

// The stored kind an interval reads: 4 day, 3 hourly, 2 five-minute, 1 minute bars.
int KindOf(int interval) {
    if (interval < 0) return 4;
    // Example: 120 reads hourly bars, 15 five-minute bars and 7 minute bars.
    if (interval % 60 == 0) return 3;
    if (interval % 5 == 0) return 2;
    return 1;
}

} // namespace

// ---- Hooks ----

TQBaseHooks& QBaseHooks() {
    // With a services object the hooks are kept per object under this key; otherwise the global
    // ones are used.
    if (TKxServices* services = Kx().Services)
        return services->ClassState<TQBaseHooks>(QStringLiteral("TSrQBase.Hooks"));
    return Kx().Hooks<TQBaseHooks>();
}

// ---- Construction ----

TSrQBase::TSrQBase(int serviceId, QObject* parent)
    : TService(serviceId, parent),
      m_bars([this](int symbolId, const TMinuteBar& bar,
                    double gmt1Minute) { AddMinuteBar(symbolId, bar, gmt1Minute); },
             [this](const QString& text, int level) { LogLevel(text, level); }) {
    // A failing setting is reported through ServiceError, and the object is still constructed with
    // what was set before it.
    try {
        OnlyOne = true;
        SourceMode = 1;
        Default(QStringLiteral("GALVORIN"), QString());
        NeedNews = false;
        svStr(BaseFile, QStringLiteral("BaseFile"), kDefaultBaseFile);
        if (TKXIniFile* ini = Kx().Ini.get()) {
            HistDate =
                ini->ReadDate(Section, QStringLiteral("HistDate"), std::floor(LocalNowValue()));
            SelSym = static_cast<qint32>(ini->ReadInteger(Section, QStringLiteral("SelSym"), 0));
        }
        svInt(ImportIndex, QStringLiteral("ImportIndex"), 0);
        FirstCreate();
        // The first instance registers itself; later ones leave the registration alone.
        if (TKxServices* services = Kx().Services)
            if (!services->QBase) services->QBase = this;
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".#Create ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".#Create ") + UnknownExceptionText());
    }
}

TSrQBase::~TSrQBase() {
    // Closing saves the engine. Only the registered instance unregisters, and a destructor must
    // not throw, so errors are dropped.
    try {
        CloseEngine();
        if (TKxServices* services = Kx().Services)
            if (services->QBase == this) services->QBase = nullptr;
    } catch (...) {
    }
}

void TSrQBase::FirstCreate() {
    TKXIniFile* ini = Kx().Ini.get();
    if (!ini || !ini->ReadBool(Section, QStringLiteral("FirstCreate"), true)) return;
    // The flag is cleared before the rest runs, so these steps happen once per settings section
    // even if a later one throws.
    ini->WriteBool(Section, QStringLiteral("FirstCreate"), false);
    AutoStart = true;
    ini->WriteBool(Section, QStringLiteral("AutoStart"), true);
    TKxServices* services = Kx().Services;
    TService* net = services ? services->NetClient : nullptr;
    // Subscribes to the network client's quotes once and records it in the numbered list. Example:
    // ClientCount 2 writes Client3 and sets the count to 3.
    if (net && net != this && !net->qClientList.contains(this)) {
        const qint64 n = ini->ReadInteger(Section, QStringLiteral("ClientCount"), 0) + 1;
        ini->WriteInteger(Section, QStringLiteral("Client") + QString::number(n), net->ServiceID);
        ini->WriteInteger(Section, QStringLiteral("ClientCount"), n);
        net->AddQuoteClient(this);
    }
}

QString TSrQBase::BaseFilePath() const {
    return ResolveBaseFile(BaseFile);
}

QString TSrQBase::ResolveBaseFile(const QString& stored) {
    const QString def = Kx().ProgramDir + QStringLiteral("Database/Database.q1");
    QString path = CheckRelativPath_read(stored, def, 0);
    // The default names the folder in an older spelling; ours is "Database".
    QString value = stored;
    value.replace(u'\\', u'/');
    // A stored default (either slash, any case) whose resolved file is missing falls back to the
    // program folder's file.
    if (!QFileInfo::exists(path) &&
        value.compare(QStringLiteral("DataBase/Database.q1"), Qt::CaseInsensitive) == 0)
        path = def;
    return path;
}

// ---- Start and stop ----

void TSrQBase::CloseEngine() {
    if (!m_engine) return;
    // The engine is unloaded and saved only if it loaded; otherwise it is just released.
    if (m_engine->Loaded()) {
        m_engine->Unload();
        m_engine->SaveData(true);
    }
    m_engine.reset();
}

void TSrQBase::Start(const TStartSource& source) {
    // Re-entry while starting is ignored; StartHD also checks m_starting.
    if (m_starting) return;
    m_starting = true;
    TQBaseHooks& hooks = QBaseHooks();
    try {
        CloseEngine();
        // Chart commands stay off while the engine is replaced and are switched back on in both
        // the failure and success paths.
        if (hooks.ChartCommands) hooks.ChartCommands(false);
        m_lastRefreshMs = ClockMs();
        const QString dir = Kx().ProgramDir;
        for (const char* sub : {"History/", "History/Import/", "History/Download/"})
            CheckDir(dir + QLatin1String(sub), 0, true);
        const QString path = BaseFilePath();
        CheckDir(path, 0, true);
        auto engine = std::make_unique<TQBase>(path, &m_engineLog);
        // The constructor reports failure through Loaded(); the engine is released and the service
        // is not started.
        if (!engine->Loaded()) {
            // The engine said why; the service stays stopped.
            engine.reset();
            if (hooks.ChartCommands) hooks.ChartCommands(true);
            m_starting = false;
            return;
        }
        // The engine is in place before TService::Start, so handlers that run once the service
        // starts find it.
        m_engine = std::move(engine);
        TService::Start(source);
        m_lastSaveMs = ClockMs();
        ControlTimer.setInterval(20);
        ControlTimer.start();
        // Resets the missed-history state, so the first quote after this start arms a new load.
        m_missArmed = m_missActive = false;
        m_missFirstQuote = m_missLastCheck = 0;
        if (Form && hooks.RefreshSymbolList) hooks.RefreshSymbolList(this);
        if (hooks.ChartCommands) hooks.ChartCommands(true);
        if (!hooks.WorkspacesLoaded) {
            // The flag is set before loading, so workspaces load at most once per hooks object,
            // even if loading throws.
            hooks.WorkspacesLoaded = true;
            if (hooks.LoadWorkspaces) {
                if (IServicesView* v = View()) v->Progress(T(QStringLiteral("Загрузка графиков")));
                hooks.LoadWorkspaces();
            }
        }
        if (hooks.Loader) {
            TKXIniFile* ini = Kx().Ini.get();
            if (ini &&
                ini->ReadBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), true)) {
                ini->WriteBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), false);
                HistParam(true);
            }
        }
        if (hooks.RefreshIntervalLoader) hooks.RefreshIntervalLoader();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".Start ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".Start ") + UnknownExceptionText());
    }
    // Cleared on success and after a caught exception; the failure path clears it itself before
    // returning.
    m_starting = false;
}

void TSrQBase::Stop() {
    try {
        // The minute in progress is stored as it stands, with those that
        // have ended: quotes of that minute after a restart merge into it
        // (Open stays, High and Low widen, Close follows).
        if (m_engine && IsRunning()) CloseFinishedBars(std::numeric_limits<double>::infinity());
        CloseEngine();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".Stop ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".Stop ") + UnknownExceptionText());
    }
    // The engine goes even if CloseEngine threw, so the service never stops still holding one.
    m_engine.reset();
    TService::Stop();
    try {
        TQBaseHooks& hooks = QBaseHooks();
        if (hooks.RefreshIntervalLoader) hooks.RefreshIntervalLoader();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".Stop ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".Stop ") + UnknownExceptionText());
    }
}

bool TSrQBase::StartHD() {
    try {
        TKxServices* services = Kx().Services;
        // Starts the registered service if it is stopped and not already starting, and reports
        // whether it now runs.
        auto* base = services ? qobject_cast<TSrQBase*>(services->QBase) : nullptr;
        if (!base) return false;
        if (!base->IsRunning() && !base->m_starting) base->Start(TStartSource::FromCode(8));
        return base->IsRunning();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("StartHD: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("StartHD: ") + UnknownExceptionText());
    }
    return false;
}

// ---- Quotes and bars ----

void TSrQBase::QuoteProcess(TQuote& quote) {
    // The three steps have separate handlers, so a failure in one does not skip the others.
    try {
        m_bars.Add(quote);
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".QouteProcess: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".QouteProcess: ") + UnknownExceptionText());
    }
    try {
        LiveCharts(quote);
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".QuoteChart: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".QuoteChart: ") + UnknownExceptionText());
    }
    try {
        MissedHistory();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".QuoteLastTime: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".QuoteLastTime: ") + UnknownExceptionText());
    }
}

void TSrQBase::LiveCharts(const TQuote& quote) {
    IQBaseLiveCharts* charts = QBaseHooks().Charts;
    if (!charts) return;
    for (IQBaseLiveChart* chart : charts->LiveCharts()) {
        if (!chart) continue;
        try {
            // A failing chart is logged at level 2 and the remaining charts still get the quote.
            chart->QuoteProcess(quote);
        } catch (const std::exception& e) {
            LogLevel(Name + QStringLiteral(".QuoteChart: ") + chart->ChartCaption() +
                         QStringLiteral(": ") + ExceptionText(e),
                     2);
        } catch (...) {
            LogLevel(Name + QStringLiteral(".QuoteChart: ") + chart->ChartCaption() +
                         QStringLiteral(": ") + UnknownExceptionText(),
                     2);
        }
    }
}

void TSrQBase::MissedHistory() {
    IHistoryLoader* loader = QBaseHooks().Loader;
    if (!loader) return;
    const double now = LocalNowValue();
    // The first quote after arming sets the loader's text target time to now and starts a text
    // load if the loader runs.
    if (!m_missArmed) {
        m_missArmed = true;
        loader->SetTextTargetTime(now);
        if (loader->IsRunning()) {
            loader->LogStatus(QStringLiteral(
                "Загрузка пропущенной истории после отсутствия котировок (History Database: TXT)"));
            loader->StartTextLoad();
        }
        m_missActive = true;
        m_missFirstQuote = m_missLastCheck = now;
    }
    const int noData = loader->NoDataTime();
    // A NoDataTime of 0 or less turns off gap detection.
    if (!m_missActive || noData <= 0) return;
    // The gap is measured from the last check, which advances only once more than a minute has
    // passed. Example: with NoDataTime 10, a quote arriving 10 minutes after the last check
    // disarms, and the next quote starts a new load.
    if (now - m_missLastCheck >= noData * kOneMinute) {
        // Quotes stopped that long: the next one starts a new load.
        m_missArmed = m_missActive = false;
    } else if (now - m_missLastCheck > kOneMinute) {
        m_missLastCheck = now;
        // Once the loader has reached the first quote's time, its history mark moves up to now.
        if (loader->HistTextDT() >= m_missFirstQuote) loader->SetHistTextDT(now);
    }
}

void TSrQBase::AddMinuteBar(int symbolId, const TMinuteBar& bar, double gmt1Minute) {
    // Bars handed over while stopped or without an engine are dropped.
    if (!IsRunning() || !m_engine) return;
    StoreBar(symbolId, bar, gmt1Minute);
}

void TSrQBase::StoreBar(int symbolId, const TMinuteBar& bar, double gmt1Minute) {
    float o = bar.Open, h = bar.High, l = bar.Low, c = bar.Close;
    double first = bar.FirstTime, last = bar.LastTime;
    // m_stored keeps, per symbol, the last minute written here with its first and last quote
    // times.
    const auto known = m_stored.constFind(symbolId);
    const bool sameMinute =
        known != m_stored.constEnd() && std::fabs(known->Minute - gmt1Minute) <= 1e-7;
    qbase::TQBaseBar stored;
    // Open stays as stored and High and Low widen. Only when this service wrote the same minute
    // before does it compare quote times. Example: a stored write with LastTime 10:00:50 keeps its
    // Close against a hand-over whose LastTime is 10:00:40.
    if (m_engine->ReadMinute(symbolId, gmt1Minute, stored) && !stored.Empty()) {
        // The minute is stored (by the timer, an earlier hand-over or a
        // loader): a late quote corrects it and never replaces it.
        o = stored.Open;
        h = std::max(h, stored.High);
        l = std::min(l, stored.Low);
        if (sameMinute) {
            if (known->LastTime > bar.LastTime) c = stored.Close;
            first = std::min(first, known->FirstTime);
            last = std::max(last, known->LastTime);
        }
    }
    // Put overwrites the minute with the merged prices.
    m_engine->Put(symbolId, gmt1Minute, o, h, l, c);
    // Replaces the symbol's previous entry, so only its latest minute is kept.
    m_stored.insert(symbolId, {gmt1Minute, first, last});
}

void TSrQBase::CloseFinishedBars(double nowGmt) {
    if (m_engine) m_bars.CloseFinished(nowGmt);
}

void TSrQBase::gTimer() {
    // The timer is stopped while working; TService::gTimer runs afterwards even when an error was
    // caught.
    ControlTimer.stop();
    try {
        if (State == 1 && m_engine) {
            // Bar minutes are in GMT, so local now is converted before comparing.
            CloseFinishedBars(LocalToGmt(LocalNowValue()));
            const qint64 now = ClockMs();
            // If the clock went back, resetting the base keeps the 3 s interval from stalling
            // until the clock catches up.
            if (now < m_lastSaveMs) m_lastSaveMs = now; // the clock went back
            if (now - m_lastSaveMs >= 3000) {
                m_lastSaveMs = now;
                m_engine->Unload();
                m_engine->SaveData(false);
            }
            if (now < m_lastRefreshMs) m_lastRefreshMs = now;
            if (now - m_lastRefreshMs >= 10000) {
                m_lastRefreshMs = now;
                TQBaseHooks& hooks = QBaseHooks();
                if (Form && hooks.RefreshSymbolList) hooks.RefreshSymbolList(this);
            }
        }
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".Timer: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".Timer: ") + UnknownExceptionText());
    }
    TService::gTimer();
}

// ---- History parameters ----

void TSrQBase::HistParam(bool firstRun) {
    try {
        IHistoryLoader* loader = QBaseHooks().Loader;
        if (!loader) {
            // A user request without a loader shows a message; on first run it returns silently.
            if (!firstRun) MessageDlg2(T(kNoLoaderText), TMsgDlgType::Information, mbOK);
            return;
        }
        if (!firstRun) {
            loader->ShowDownloadPage();
            return;
        }
        // On first run the text history starts TradeDays(90, now) back and loads at once if the
        // loader runs.
        loader->SetHistTextDT(TradeDays(90, LocalNowValue()));
        if (loader->IsRunning()) {
            loader->LogStatus(QStringLiteral("Загрузка %1 истории при первом запуске программы")
                                  .arg(QStringLiteral("TXT")));
            loader->StartTextLoad();
        }
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".HistParam: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".HistParam: ") + UnknownExceptionText());
    }
}

// ---- History ----

void TSrQBase::GetNextBarDT(double& e, double& s, int interval) {
    try {
        // Working in whole minutes keeps slot arithmetic exact. If NextSlot throws, e and s keep
        // their values.
        qint64 E = ToMin(e), S = ToMin(s);
        NextSlot(E, S, interval);
        e = FromMin(E);
        s = FromMin(S);
    } catch (const std::exception& ex) {
        ErrorLog(QStringLiteral("GetHistory.GetNextBarDT: ") + ExceptionText(ex));
    } catch (...) {
        ErrorLog(QStringLiteral("GetHistory.GetNextBarDT: ") + UnknownExceptionText());
    }
}

void TSrQBase::FreeHistory(TQBaseHistory*& list) {
    // Deletes the bars the list owns, then the list, and nulls the caller's pointer; a null list
    // does nothing.
    if (!list) return;
    qDeleteAll(*list);
    delete list;
    list = nullptr;
}

bool TSrQBase::GetHistory(TQBaseHistory*& list, int interval, bool fill, double to, double from,
                          double& lastBarDT, int symbolId) {
    // The caller owns a returned list and frees it with FreeHistory.
    return ReadHistory(m_engine.get(), &m_bars.CurrentBars(), this, list, interval, fill, to, from,
                       lastBarDT, symbolId);
}

bool TSrQBase::ReadHistory(TQBase* engine, const TAr* currentBars, TService* owner,
                           TQBaseHistory*& list, int interval, bool fill, double to, double from,
                           double& lastBarDT, int symbolId) {
    // Returns true only with at least one bar in list; otherwise list is null and lastBarDT is the
    // start of the last slot walked.
    list = nullptr;
    auto log = [owner](const QString& text) {
        if (owner) owner->LogLevel(text, 0);
    };
    auto fail = [owner](const QString& text) {
        if (owner)
            owner->ServiceError(owner->Name + QStringLiteral(".GetHistory: ") + text);
        else
            ErrorLog(QStringLiteral("GetHistory: ") + text);
    };
    TQBaseHistory* out = nullptr;
    try {
        TSymbolBasic* symbol = GetSymbolByID(symbolId);
        // Rejects an unknown symbol, interval 0 and codes below −3.
        if (!symbol || interval == 0 || interval < -3) return false;
        // A zero end means now on the server scale, never earlier than kEarliestNow.
        if (to == 0) to = std::max(LocalToGmt1(LocalNowValue()), kEarliestNow);
        const auto* current =
            currentBars ? static_cast<const TMinuteBar*>(currentBars->Get(symbolId)) : nullptr;
        // A current bar with no quote time is ignored.
        if (current && current->LastTime <= 0) current = nullptr;

        // With fill every slot is a bar: start where the symbol's history
        // starts (at the opening of its week, where a walk from earlier
        // would have its slots), never decades before it.
        if (fill) {
            // Fill starts from the earlier of the symbol's first history day and the first day of
            // the bar under construction.
            qint64 firstDay = symbol->HistFirstDay > 0 ? symbol->HistFirstDay : 0;
            if (current) {
                const qint64 day = DayNumber(GmtToGmt1(current->FirstTime));
                if (firstDay == 0 || day < firstDay) firstDay = day;
            }
            qint64 start = 0;
            if (firstDay == 0) {
                // Nothing to line up with: the day the query ends.
                start = static_cast<qint64>(DayNumber(to)) * kDayMinutes;
            } else {
                start = firstDay * kDayMinutes;
                // For minute intervals up to two days, the start moves back to the previous Friday
                // close so the slots match those of a walk from earlier.
                if (interval >= 1 && interval <= kLongestWeekAligned) start = PrevClose(start);
            }
            // This only raises from; a later from stays as given.
            if (from < FromMin(start)) from = FromMin(start);
        }

        // The first slot.
        qint64 S = 0, E = 0, F = 0, T = 0;
        switch (interval) {
        case -1: {
            // The first slot spans the day holding from. Example: from on Wednesday gives
            // Wednesday 00:00 to Thursday 00:00. From on Saturday ends at Monday 00:00 instead.
            const qint64 f = DayNumber(from) + 1;
            T = (static_cast<qint64>(DayNumber(to)) + 1) * kDayMinutes;
            F = f * kDayMinutes;
            // A first slot ending on Sunday would be followed by one over
            // the same Saturday: the weekend is one bar, stamped Monday.
            E = (Dow(f) == kSunday ? f + 1 : f) * kDayMinutes;
            S = (f - 1) * kDayMinutes;
            break;
        }
        case -2: {
            const qint64 fd = DayNumber(from), td = DayNumber(to);
            const qint64 fMonday = TradingMonday(fd);
            const qint64 tMonday = TradingMonday(td);
            // F is the Saturday before from's trading Monday, so each weekly slot runs Saturday to
            // Saturday and holds one trading week. T is the Saturday after to's week.
            F = (fMonday - 2) * kDayMinutes;
            T = (tMonday + 5) * kDayMinutes;
            E = F;
            NextSlot(E, S, interval);
            break;
        }
        case -3: {
            const QDate fd = DateOf(DayNumber(from)), td = DateOf(DayNumber(to));
            // F is the last day of the month before from's month. T is the last day of to's month.
            F = (DayOf(QDate(fd.year(), fd.month(), 1)) - 1) * kDayMinutes;
            T = DayOf(QDate(td.year(), td.month(), td.daysInMonth())) * kDayMinutes;
            E = F;
            NextSlot(E, S, interval);
            // The previous month's last trading day belongs to that month.
            const qint64 prevEnd = DayAfterLastWeekday(DateOf(DayOfMin(F))) * kDayMinutes;
            // Example: if the previous month ended on a Wednesday, S becomes Thursday 00:00. That
            // skips Wednesday's day bar, whose stamp is that same minute.
            S = std::max(S, prevEnd);
            break;
        }
        default: {
            double f = from;
            TKxDateParts p;
            if (SplitDateTime(f, &p))
                f = static_cast<double>(p.day) + (p.msOfDay / 60000) * kOneMinute;
            F = ToMin(f);
            E = F;
            NextSlot(E, S, interval);
            double t = to;
            CeilToMinute(t);
            T = ToMin(t);
            break;
        }
        }
        // Kept at the end of the slot being walked; the result is settled after the walk.
        lastBarDT = FromMin(E);

        const int kind = KindOf(interval);
        TQBaseCursor cursor;
        // Without a loaded engine or a matching request there are no stored bars, so only fill
        // bars and the current bar can appear.
        bool more = engine && engine->Loaded() &&
                    engine->GetRequest(symbolId, kind, cursor, FromMin(T), FromMin(F));
        log(QStringLiteral("Запрос истории: ") + DT(FromMin(F)) + QStringLiteral(" - ") +
            DT(FromMin(T)) + QStringLiteral("  ") + QStringLiteral("DTn_Last ") + DT(FromMin(S)) +
            QStringLiteral(" DTn ") + DT(FromMin(E)));

        out = new TQBaseHistory;
        qsizetype mark = kFirstMark;
        out->reserve(mark);
        auto append = [&](const TQBaseHistoryBar& b) -> TQBaseHistoryBar* {
            try {
                // Capacity goes 2000, 5000, 8000, 12000, 18000 and onwards.
                if (out->size() >= mark) {
                    // Fixed steps alone would copy a year of minute bars
                    // about 125 times over; grow by half as well.
                    mark += std::max(kMarkStep, mark / 2);
                    out->reserve(mark);
                }
                // The list owns the heap copy. A failed append is logged and returns null, so that
                // bar is left out.
                auto* copy = new TQBaseHistoryBar(b);
                out->append(copy);
                return copy;
            } catch (const std::exception& e) {
                ErrorLog(QStringLiteral("GetHistory.PutBar: ") + ExceptionText(e));
                ErrorLog(QStringLiteral("b.DT ") + DT(b.Time));
            }
            return nullptr;
        };

        // The walk. A stored bar waits in `pending` until its slot comes.
        bool pending = false;
        qint64 pTime = 0;
        qbase::TQBaseBar pBar;
        qint64 lastStart = S, lastEnd = E;
        const bool jumps = !fill && interval >= 1 && interval <= kLongestWeekAligned;
        // The walk goes on while S < T or E < T, and ends with the first slot that starts at or
        // after T.
        while (!(S >= T && T <= E)) {
            lastBarDT = FromMin(E);
            lastStart = S;
            lastEnd = E;
            TQBaseHistoryBar bar;
            bool have = false;
            for (;;) {
                if (!pending) {
                    if (!more || !engine->Get(cursor, true)) {
                        more = false;
                        break;
                    }
                    // Stored stamps are whole minutes: take them from the day
                    // and index rather than rounding the double.
                    pTime = StampMinutes(cursor) + (kind == 4 ? kDayMinutes : 0);
                    pBar = cursor.Bar;
                    pending = true;
                }
                if (pTime <= S) {
                    pending = false;
                    continue;
                }
                if (pTime > E) break;
                pending = false;
                if (!have) {
                    have = true;
                    bar.Symbol = symbol;
                    bar.Time = FromMin(E);
                    bar.Open = pBar.Open;
                    bar.High = pBar.High;
                    bar.Low = pBar.Low;
                } else {
                    bar.High = std::max(bar.High, pBar.High);
                    bar.Low = std::min(bar.Low, pBar.Low);
                }
                bar.Close = pBar.Close;
            }
            if (have) {
                append(bar);
            } else if (fill) {
                TQBaseHistoryBar null;
                null.Symbol = symbol;
                null.Time = FromMin(E);
                append(null);
            } else if (jumps) {
                // Nothing until the next stored bar (or the end): go straight
                // to the opening of its week.
                const qint64 target = pending ? std::min(pTime, T) : T;
                // Without fill, an empty slot jumps to the Friday close before the next stored bar
                // (or T), and NextSlot then moves on to that week's opening. The guard keeps E
                // from moving back.
                const qint64 close = PrevClose(target);
                if (close > E) E = close;
            }
            NextSlot(E, S, interval);
        }
        if (interval == -3) S += kDayMinutes;

        // The bar under construction.
        if (current) {
            // The bar under construction is used only if its last quote falls in (lastStart, S].
            // After the final NextSlot, S is lastEnd, or the next opening when that lies past a
            // weekend.
            const double c = GmtToGmt1(current->LastTime);
            log(QStringLiteral("Последний бар интервала: %1,  №%2").arg(DT(c)).arg(out->size()));
            const double lo = FromMin(lastStart), hi = FromMin(S);
            if (c > lo && c <= hi + 1e-9) {
                TQBaseHistoryBar* last = out->isEmpty() ? nullptr : out->last();
                if (last) log(QStringLiteral("Время текущего бара real-time: ") + DT(last->Time));
                TQBaseHistoryBar* target = nullptr;
                if (last && last->Time > lo + 1e-9 && last->Time <= hi + 1e-9) {
                    target = last;
                } else if (!fill) {
                    TQBaseHistoryBar fresh;
                    fresh.Symbol = symbol;
                    // The slot that holds it; past a weekend, the next one.
                    fresh.Time = c <= FromMin(lastEnd) ? FromMin(lastEnd) : hi;
                    target = append(fresh);
                }
                if (target) {
                    // An Open below 1e-4 marks a zero-priced fill bar, which takes the current
                    // bar's prices outright; otherwise they merge.
                    if (target->Open < 1e-4f) {
                        target->Open = current->Open;
                        target->High = current->High;
                        target->Low = current->Low;
                    } else {
                        target->High = std::max(target->High, current->High);
                        target->Low = std::min(target->Low, current->Low);
                    }
                    target->Close = current->Close;
                    target->Symbol = symbol;
                    log(QStringLiteral("Использован кэш котировок"));
                }
            }
        }

        bool result = false;
        if (!out->isEmpty()) {
            // Without fill, when the last bar is not stamped at lastBarDT, the slot after it was
            // empty, and lastBarDT falls back to the last slot's start.
            if (!fill && std::fabs(out->last()->Time - lastBarDT) > 1e-9)
                lastBarDT = FromMin(lastStart);
            list = out;
            out = nullptr;
            result = true;
        } else {
            delete out;
            out = nullptr;
            lastBarDT = FromMin(lastStart);
        }
        log(QStringLiteral("LastBarDT ") + DT(lastBarDT));
        return result;
    } catch (const std::exception& e) {
        fail(ExceptionText(e));
    } catch (...) {
        fail(UnknownExceptionText());
    }
    // After an exception the partly built list is freed and nothing is returned.
    FreeHistory(out);
    list = nullptr;
    return false;
}

// ---- Registration ----

void RegisterHistoryServices() {
    // The factory is registered under this class name and builds a service for a given ID.
    RegisterServiceClass(QStringLiteral("TSrQBase"),
                         [](int serviceId) -> TService* { return new TSrQBase(serviceId); });
}

} // namespace kx
