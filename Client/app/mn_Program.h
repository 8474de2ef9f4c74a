// The program's core without windows: the start-up sequence of the main
// window minus its widgets (time zone, program settings, trading week,
// portfolio, day values, news), the one-second main timer (deferred service
// loading, the trading-week reaction, data marks), the second counter, the
// detection of a wake from sleep, and the ordered shutdown. The windows of
// the main window sit on top of it; headless, it is the whole program.
#pragma once

#include "sr_Registry.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

namespace kx {

class TKxContext;
class TNewsStore;

class TKxProgram : public QObject {
    Q_OBJECT
public:
    explicit TKxProgram(TKxContext& ctx, QObject* parent = nullptr);
    ~TKxProgram() override;

    // Start-up up to the first main-timer tick; the timers run from here.
    void Start();
    // The ordered end: Closing, day values, service order, stop and free
    // every service, then the news saved and freed. Safe to call twice.
    void Shutdown();

    // One tick of each timer (the timers call these; tests too).
    void MainTick();
    void SecondTick();

    TKxPortfolio* Portfolio() const { return m_portfolio.get(); }
    TKxServices* Services() const { return m_services.get(); }
    // The news store (Kx().News) from Start to Shutdown; null outside.
    TNewsStore* News() const { return m_news.get(); }
    bool ServicesLoaded() const { return m_servicesLoaded; }
    const TKxWorkWeek& Week() const { return m_week; }

    // The start-up steps for a progress window: step (1..9) and its text, translated.
    std::function<void(int step, const QString& text)> Progress;

    // Time the machine spent suspended, in milliseconds since an arbitrary
    // start (boot time less monotonic time); replaced by tests.
    std::function<qint64()> SuspendedMs;

    QTimer Timer;     // 1 s, the main timer
    QTimer TickTimer; // 1 s, the second counter

Q_SIGNALS:
    // Every main tick after the first: quote views count their change marks down.
    void ticked();
    // The trading week began or ended (the texts went to the log).
    void weekChanged(bool inWeek);
    // The machine woke from sleep (the history loader and the workspaces
    // resynchronise).
    void afterSleep();

private:
    void InitConfig();
    void WeekReaction(const TKxWeekCheck& check);
    void CheckSleep();

    TKxContext& m_ctx;
    std::unique_ptr<TKxPortfolio> m_portfolio;
    std::unique_ptr<TKxServices> m_services;
    std::unique_ptr<TNewsStore> m_news;
    TKxWorkWeek m_week;
    bool m_servicesLoaded = false;
    bool m_inTick = false;
    bool m_shutDown = false;
    qint64 m_lastSuspended = 0;
};

} // namespace kx
