/*
 * Runs the windowless core of the program. Start builds the portfolio and service registry, reads
 * the settings and the work week, loads the portfolio data and a news store, then starts two
 * one-second timers. The first MainTick only loads the services. Later ticks check for a wake from
 * sleep, react to the week starting or ending, age each service's data mark and emit ticked.
 * Shutdown stops the timers, saves day values, and stops and frees the services before the news
 * store, then updates the ini and symbol files; a flag makes every call after the first do
 * nothing.
 */
#include "mn_Program.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_QBase.h"
#include "sr_RND.h"
#include "sr_Service.h"
#include "ws_News.h"

#include <ctime>

namespace kx {
namespace {

// A wake is reported when the machine was suspended for longer than this.
constexpr qint64 kSleepThresholdMs = 5000;

// Reads a clock in milliseconds. The result of clock_gettime is not checked, so a failed call
// leaves the zeroed timespec and gives 0.
qint64 ClockMs(clockid_t id) {
    timespec ts{};
    clock_gettime(id, &ts);
    // Example: tv_sec 12 and tv_nsec 345678901 give 12000 + 345 = 12345 ms, because the nanosecond
    // part is truncated rather than rounded.
    return static_cast<qint64>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Formats a week boundary for the week message. An invalid date gives an empty string, so the
// message is still built.
QString WeekText(double x) {
    const QDateTime dt = ToQDateTime(x);
    return dt.isValid() ? dt.toString(QStringLiteral("dd.MM.yyyy HH:mm")) : QString();
}

} // namespace

TKxProgram::TKxProgram(TKxContext& ctx, QObject* parent) : QObject(parent), m_ctx(ctx) {
    // Boot time runs on through a suspend, monotonic time does not.
    SuspendedMs = [] { return ClockMs(CLOCK_BOOTTIME) - ClockMs(CLOCK_MONOTONIC); };
    // Both timers fire every second, but the main timer is single-shot, so a slow tick pushes the
    // next one back instead of letting ticks queue up.
    Timer.setInterval(1000);
    Timer.setSingleShot(true); // re-armed at the end of each tick
    TickTimer.setInterval(1000);
    connect(&Timer, &QTimer::timeout, this, &TKxProgram::MainTick);
    connect(&TickTimer, &QTimer::timeout, this, &TKxProgram::SecondTick);
}

TKxProgram::~TKxProgram() {
    // Shutdown returns at once when it has already run, so this second call does nothing after an
    // explicit one.
    Shutdown();
}

void TKxProgram::InitConfig() {
    TKXIniFile& ini = *m_ctx.Ini;
    const QString main = QStringLiteral("Main");
    // Each flag is read from the Main section, with the default given beside it passed to
    // ReadBool.
    auto b = [&](const char* key, bool def) { return ini.ReadBool(main, QLatin1String(key), def); };
    m_ctx.ConfHide = b("ConfHide", true);
    m_ctx.ConfAni = b("ConfAni", true);
    m_ctx.ConfAutoStart = b("ConfAutoStart", false);
    m_ctx.ConfClose = b("ConfClose", true);
    m_ctx.ConfDelService = b("ConfDelService", true);
    m_ctx.ConfDelSynonym = b("ConfDelSynonym", true);
    m_ctx.ConfDelSymbol = b("ConfDelSymbol", true);
    m_ctx.ConfStopService = b("ConfStopService", false);
    m_ctx.ConfStopStream = b("ConfStopStream", false);
    m_ctx.ConfAutoDownloadData = b("ConfAutoDownloadData", true);
    m_ctx.ConfAutoCheckUpdates = b("ConfAutoCheckUpdates", true);
    m_ctx.ConfAutoWeek = b("ConfAutoWeek", true);
    m_ctx.ConfViewData = b("ConfViewData", true);
    m_ctx.ConfHint = b("ConfHint", true);
    m_ctx.ConfSound = b("ConfSound", true);
}

void TKxProgram::Start() {
    try {
        // Start-up steps go to Progress only when a callback is set, and the text passes through T
        // first.
        auto progress = [this](int step, const char* russian) {
            if (Progress) Progress(step, T(QString::fromUtf8(russian)));
        };
        m_ctx.FieldSeparator = QStringLiteral("^");
        progress(1, "Инициализация");
        DetectTimeZone(!m_ctx.Headless);
        m_portfolio = std::make_unique<TKxPortfolio>();
        m_services = std::make_unique<TKxServices>();
        // A quote's LastSource is the name of the service that delivered it.
        m_portfolio->ServiceName = [services = m_services.get()](int serviceId) {
            TService* service = nullptr;
            return services->FindService(serviceId, service) && service ? service->Name : QString();
        };
        InitConfig();
        TKXIniFile& ini = *m_ctx.Ini;
        // FirstRun is read after the settings. On a first run the work week is initialised with
        // it, and the DayData section is erased before LoadDayData runs below.
        const bool firstRun =
            ini.ReadBool(QStringLiteral("Main"), QStringLiteral("FirstRun"), false);
        InitWorkWeek(ini, firstRun);
        m_week = TKxWorkWeek::Read(ini);
        if (firstRun) ini.EraseSection(QStringLiteral("DayData"));
        RegisterSourceServices();
        RegisterHistoryServices();
        progress(9, "Загрузка данных");
        m_portfolio->Load();
        m_portfolio->LoadDayData();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Create.Prepare ") + QString::fromUtf8(e.what()));
    }
    // The news is loaded headless too: the internet client stores what it
    // receives whether or not there are windows.
    try {
        // A news store is created only when neither this program nor the context already has one.
        if (!m_news && !m_ctx.News) {
            m_news = std::make_unique<TNewsStore>();
            m_news->Progress = [this](const QString& text) {
                if (Progress) Progress(9, text);
            };
            m_news->InitNews();
            // The hook is cleared once loading ends, so later news work no longer reports start-up
            // progress.
            m_news->Progress = nullptr;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InitNews: ") + QString::fromUtf8(e.what()));
    }
    // This is the baseline for CheckSleep; without it, the first check would count all suspended
    // time since boot as one sleep.
    m_lastSuspended = SuspendedMs();
    m_ctx.WeekForce = true;
    Timer.start();
    TickTimer.start();
}

void TKxProgram::MainTick() {
    // A call that arrives while a tick is still running, or after Shutdown, is ignored.
    if (m_inTick || m_shutDown) return;
    m_inTick = true;
    try {
        // The first tick only loads the services and runs TSAutoMake. Sleep, week and data-mark
        // handling start on the second tick.
        if (!m_servicesLoaded) {
            m_servicesLoaded = true;
            m_services->LoadService();
            m_services->TSAutoMake();
        } else {
            CheckSleep();
            WeekReaction(WorkWeekCheck(m_week));
            bool animate = false;
            // A data mark lives for a few ticks. When HaveDataTicks becomes 1, 2 or 3 the tray
            // animates, and when it reaches 4 SetHaveData(false) is called.
            for (TService* s : m_services->ServiceList()) {
                if (!s->HaveDataMark) continue;
                ++s->HaveDataTicks;
                if (s->HaveDataTicks < 4)
                    animate = true;
                else
                    s->SetHaveData(false);
            }
            Q_EMIT ticked();
            // The tray animates only when ConfAni is on and the registry has a view.
            if (animate && m_ctx.ConfAni && m_services->View()) m_services->View()->AnimateTray();
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Main.Timer: ") + QString::fromUtf8(e.what()));
    }
    // The flag is cleared before re-arming. Once Closing or shutdown is set the timer is not
    // restarted, which ends the chain of ticks.
    m_inTick = false;
    if (!m_ctx.Closing && !m_shutDown) Timer.start();
}

void TKxProgram::SecondTick() {
    ++m_ctx.Seconds;
}

void TKxProgram::WeekReaction(const TKxWeekCheck& check) {
    // Only a change of week state produces a message.
    if (!check.changed) return;
    try {
        QString message;
        if (check.inWeek) {
            message = QStringLiteral("Kestrelix ") + QStringLiteral("Рабочая неделя:") +
                      QLatin1Char(' ') + WeekText(check.start) + QStringLiteral(" - ") +
                      WeekText(check.end);
            // When a week starts, each service's connection and data timestamps are reset to now,
            // so alerts measured from them do not count the time outside the week.
            const qint64 now = m_ctx.MonotonicMs();
            for (TService* s : m_services->ServiceList()) {
                s->ConnectStart = s->ConnectAlertBase = s->LastDataRestart = s->LastDataAlert = now;
                s->WeekStarted();
            }
        } else {
            message = QStringLiteral("Kestrelix ") + QStringLiteral("Закончилась рабочая неделя");
        }
        // The file gets it ahead of the next main-log line; the panel now.
        m_ctx.PendingWeekMessage = message;
        LogMain(message, false, false);
        Q_EMIT weekChanged(check.inWeek);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("WorkWeekCheck: ") + QString::fromUtf8(e.what()));
    }
}

void TKxProgram::CheckSleep() {
    const qint64 suspended = SuspendedMs();
    // Example: 120000 ms suspended at the last check and 127500 now gives 7500, above the 5000
    // threshold, so afterSleep is emitted.
    const qint64 slept = suspended - m_lastSuspended;
    m_lastSuspended = suspended;
    if (slept < kSleepThresholdMs) return;
    LogDebug(QStringLiteral("Флаг Sleep снят. Вызов AfterSleep."));
    Q_EMIT afterSleep();
}

void TKxProgram::Shutdown() {
    // The flag is set first so that the destructor's call, and any tick that still arrives, return
    // early.
    if (m_shutDown) return;
    m_shutDown = true;
    m_ctx.Closing = true;
    Timer.stop();
    TickTimer.stop();
    try {
        // Saving and stopping sit inside the try block, so a failure is logged and the resets
        // below still run.
        if (m_portfolio) m_portfolio->SaveDayData();
        if (m_services) {
            m_services->WriteSlSort();
            m_services->StopAll();
            m_services->FreeAll();
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("MCSS: ") + QString::fromUtf8(e.what()));
    }
    m_services.reset();
    m_portfolio.reset();
    // After the services: a source may still store news while it stops.
    if (m_news) {
        m_news->SaveAllNGAndFree();
        m_news.reset();
    }
    // The ini and symbol files are updated last, after every owner above has been released.
    if (m_ctx.Ini) m_ctx.Ini->UpdateFile();
    if (m_ctx.Sym) m_ctx.Sym->UpdateFile();
}

} // namespace kx
