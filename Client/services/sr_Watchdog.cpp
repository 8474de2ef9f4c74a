// The service base's one-second watchdog: a connection or data that stays
// away too long restarts the service, raises alerts and may start its
// reserve service; the day interval decides the data limits.
#include "sr_Service.h"
#include "sr_ServicePrivate.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_Registry.h"
#include "mn_Sound.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QCoreApplication>
#include <QEventLoop>

#include <algorithm>
#include <cmath>

namespace kx {

using namespace service_detail;

namespace {

// Prefixes of the watchdog's status and log lines; each is followed by the elapsed time and, in
// the final seconds, by the seconds left.
const QString kNoLink = QStringLiteral("Нет связи");
const QString kNoData = QStringLiteral("Нет данных");
const QString kLeft = QStringLiteral("До повторного подключения осталось");

} // namespace

// ---- Watchdog ----

void TService::TimerCall() {
    // Single-shot style: the base gTimer re-arms the timer while running.
    ControlTimer.stop();
    // A tick inside a tick (its handler let events run) waits for the outer
    // one, unless a Stop is waiting for the watchdog to see it.
    if (m_inTimerCall && !m_stopLoop) return;
    // Only the outermost call clears the flag. A nested call, which is let through while a Stop
    // waits, must not mark the outer tick as finished.
    const bool outer = !m_inTimerCall;
    m_inTimerCall = true;
    try {
        gTimer();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".#TimerCall: ") + ExceptionText(e));
        // gTimer re-arms the timer only at its end, so after an exception the timer is restarted
        // here, or the watchdog would stop for a still-running service.
        if (State == 1) ControlTimer.start();
    } catch (...) {
        ServiceError(Name + QStringLiteral(".#TimerCall: ") + UnknownExceptionText());
        if (State == 1) ControlTimer.start();
    }
    if (outer) m_inTimerCall = false;
}

void TService::gTimer() {
    TKxContext& c = Kx();
    // The checks run only while the program is not closing, the service is running, and it is
    // either in the trading week or set to run around the clock.
    if (!c.Closing && State == 1 && (c.InWeek || Mode24x7)) {
        Trap(this, QStringLiteral(".#TimerCC: "), [&] {
            // No connection timing while connection control is off for this service type, the link
            // is up, or the user's connection check is off.
            if (!ControlConnect || Connected || !cntConnect) return;
            const qint64 now = NowMs();
            // The alert has its own clock, ConnectAlertBase, and outside the week fires only for a
            // 24x7 service near the week's edge. The restart below needs neither condition.
            if ((now - ConnectAlertBase) / 1000 >= cntCTimeAlt &&
                (c.InWeek || (Mode24x7 && c.NearWeek)))
                AlertRestartAlt(kNoLink + QStringLiteral(": ") + TimeText(now - ConnectAlertBase));
            // Example with cntCTime 20: at 16 s the status reads the time without link and 4
            // seconds left; at 20 s the service restarts, and AlertRestart resets ConnectStart.
            const qint64 e = (now - ConnectStart) / 1000;
            if (e >= cntCTime) {
                LogLevel(QStringLiteral("AlertRestart1"), 0);
                AlertRestart(kNoLink + QStringLiteral(": ") + TimeText(now - ConnectStart));
            } else if (e >= cntCTime - 5) {
                SetStatus(kNoLink + QStringLiteral(": ") + TimeText(now - ConnectStart) +
                          QStringLiteral(". ") + kLeft + QStringLiteral(": ") +
                          QString::number(cntCTime - e));
            }
        });
        Trap(this, QStringLiteral(".#TimerCD: "), [&] {
            // Data timing is skipped while a controlled connection is down, so a lost link is
            // handled by the connection check alone and not counted twice.
            if (!ControlData || !cntData || DataCheckOff || (ControlConnect && !Connected)) return;
            // Day or night comes from the local time of day checked against the inclusive interval
            // [cntTime1, cntTime2]. Example with 09:00–18:00: at 18:00 the day limits still apply,
            // at 18:01 the night ones.
            const double tod = TimeOfDay(LocalNowValue());
            const bool day = tod >= cntTime1 && tod <= cntTime2;
            const qint64 now = NowMs();
            // Unlike the connection alert, the data alert fires only inside the trading week, even
            // for a 24x7 service.
            if ((now - LastDataAlert) / 1000 >= (day ? cntDelta1alt : cntDelta2alt) && c.InWeek)
                AlertRestartAlt(kNoData + QStringLiteral(": ") + TimeText(now - LastDataAlert));
            const qint64 e = (now - LastDataRestart) / 1000;
            const qint64 limit = day ? cntDelta1 : cntDelta2;
            if (e >= limit) {
                LogLevel(QStringLiteral("AlertRestart: Нет данных."), 0);
                AlertRestart(kNoData + QStringLiteral(": ") + TimeText(now - LastDataRestart));
            } else if (e >= limit - 5) {
                SetStatus(kNoData + QStringLiteral(": ") + TimeText(now - LastDataRestart) +
                          QStringLiteral(". ") + kLeft + QStringLiteral(": ") +
                          QString::number(limit - e));
            }
        });
    }
    // While running, the tick re-arms itself. Otherwise it records that the stop was seen and ends
    // the event loop a Stop may be waiting in.
    if (State == 1) {
        ControlTimer.start();
    } else {
        StopSeen = true;
        if (m_stopLoop) m_stopLoop->quit();
    }
    StopPending = true;
}

void TService::AlertRestart(const QString& text) {
    // Nothing restarts while the program is closing.
    if (Kx().Closing) return;
    Restarting = true;
    Trap(this, QStringLiteral(".AlertRestart: "), [&] {
        LogLevel(QStringLiteral("Алерт: перезапуск сервиса"), 0);
        if (!text.isEmpty()) LogLevel(text, 0);
        // Both clocks restart here so the next tick does not see the old elapsed time and restart
        // again at once.
        LastDataRestart = ConnectStart = NowMs();
        Stop();
        Start(TStartSource::FromService(this));
        // The reserve part runs only when a reserve is enabled and chosen. A lookup failure leaves
        // the restart done and the reserve untouched.
        if (!cntService || cntServiceID <= 0) return;
        TKxServices* services = Kx().Services;
        TService* r = nullptr;
        if (!services || !services->FindService(cntServiceID, r) || !r) return;
        if (r == this) {
            ServiceError(Name + QStringLiteral(".AlertRestart: ") +
                         QStringLiteral("Сервис не может быть резервом самого себя"));
            return;
        }
        // ReserveID 0 means this service has not yet engaged its reserve: it registers as a client
        // and adds one user. A repeat restart only makes sure the count is at least 1, so it is
        // not counted twice.
        if (ReserveID == 0) {
            if (!r->ReserveClients.contains(this)) r->AddReserveClient(this);
            r->ReserveUsers += 1;
        } else if (r->ReserveUsers < 1) {
            r->ReserveUsers = 1;
        }
        if (r->IsStopped()) r->Start(TStartSource::FromService(this));
        if (IServicesView* v = View()) v->RepaintRow(r->GridRow);
        // Remembered so ReleaseReserve can find the reserve later, even if cntServiceID has
        // changed by then.
        ReserveID = cntServiceID;
    });
    Restarting = false;
}

void TService::AlertRestartAlt(const QString& text) {
    if (Kx().Closing) return;
    Trap(this, QStringLiteral(".AlertRestartAlt: "), [&] {
        LogLevel(QStringLiteral("Алерт: принимаем меры согласно настройкам сервиса"), 0);
        // Resets both alert clocks, so the next connection or data alert comes only after a full
        // alert interval more.
        LastDataAlert = ConnectAlertBase = NowMs();
        if (cntAlert) AlertAdd(Name, cntUp, text);
        TLogPanel* panel = Kx().LogPanel();
        // The sound needs both the log panel's global sound switch and this service's own
        // cntSound.
        if (panel && panel->SoundAlert() && cntSound) PlayNotifySound(2);
    });
}

void TService::ReleaseReserve() {
    if (ReserveID <= 0) return;
    Trap(this, QStringLiteral(".ReleaseReserve: "), [&] {
        TKxServices* services = Kx().Services;
        TService* r = nullptr;
        // Released whatever the settings say now: they may have changed
        // since the reserve was engaged.
        if (services && services->FindService(ReserveID, r) && r && r != this) {
            // A reserve that has stopped, or has no users left, is not counted down, so the count
            // never goes below zero. When the last user goes, the reserve stops unless it was
            // started on its own account.
            if (r->IsRunning() && r->ReserveUsers > 0) {
                r->ReserveUsers -= 1;
                if (r->ReserveUsers == 0) {
                    if (!r->SelfStarted) r->Stop();
                    r->ReserveUsers = 0;
                    if (IServicesView* v = View()) v->RepaintRow(r->GridRow);
                }
            }
            // The client entry is removed even when the count was not touched.
            r->ReserveClients.removeAll(this);
        }
    });
    // Cleared even when the reserve could not be found, so a later AlertRestart engages afresh.
    ReserveID = 0;
}

void TService::OrderControlTimes() {
    // Keeps cntTime1 ≤ cntTime2; for example 18:00 and 09:00 become 09:00..18:00, which the day
    // test in gTimer needs.
    if (cntTime1 > cntTime2) std::swap(cntTime1, cntTime2);
}

void TService::SaveControlTimes() {
    Trap(this, QStringLiteral(".SaveControlTimes: "), [&] {
        // Drops the date part before ordering, so the comparison is between times of day only.
        // Values are kept local in memory and converted to GMT only for the INI.
        cntTime1 = TimeOfDay(cntTime1);
        cntTime2 = TimeOfDay(cntTime2);
        OrderControlTimes();
        if (TKXIniFile* ini = Ini()) {
            ini->WriteDateTime(Section, QStringLiteral("cntTime1"), LocalToGmt(cntTime1));
            ini->WriteDateTime(Section, QStringLiteral("cntTime2"), LocalToGmt(cntTime2));
        }
    });
}

} // namespace kx
