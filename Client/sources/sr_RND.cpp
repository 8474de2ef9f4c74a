/*
 * Invents quotes for five pairs on each timer step: gTimer seeds each pair's shared level once
 * (portfolio bid, else a fallback), moves it by a draw from 0..10 minus 5 step units, derives bid
 * and ask from it and posts the quote. Levels and the draw live in TRndShared, which RndShared
 * keeps per registry, or per process when there is none. TimerTick passes through IntervalMs into
 * ArmTimer, which Start and ApplyTimerTick use and SetTimerTick reaches after storing the value. A
 * period that rounds to 0 ms keeps ControlTimer stopped.
 */
#include "sr_RND.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "sr_NetClient.h"
#include "sr_Registry.h"
#include "ws_Utils.h"

#include <QRandomGenerator>

#include <climits>
#include <cmath>
#include <exception>
#include <stdexcept>

namespace kx {
namespace {

struct TRndPair {
    const char* quoteName;  // the server's name of the pair
    const char* symbolName; // the portfolio symbol the first level comes from
    float fallback;         // the first level when the portfolio has none
    double unitDivisor;     // a step unit is 1 / unitDivisor
    double bidOffset;       // bid = level - bidOffset
};

// Generated in this order every step.
constexpr TRndPair kPairs[TRndShared::kPairs] = {
    {"GBPUSD", "GBP", 1.0f, 10000.0, 0.0},   {"EURUSD", "EUR", 1.0f, 10000.0, 0.02},
    {"AUDUSD", "AUD", 1.0f, 10000.0, 0.02},  {"USDCHF", "CHF", 1.0f, 10000.0, 0.05},
    {"USDJPY", "JPY", 100.0f, 1000.0, 0.05},
};

constexpr double kSpread = 0.0005;

} // namespace

// QRandomGenerator::bounded excludes its upper bound, so hi + 1 makes Draw(lo, hi) include hi:
// Draw(0, 10) yields 0..10.
TRndShared::TRndShared()
    : Draw([](int lo, int hi) { return QRandomGenerator::global()->bounded(lo, hi + 1); }) {}

// With a registry, the state is stored under the "TSrRND" class key, so every generator of that
// registry shares one set of levels. Without a registry, a function-local static serves the whole
// process.
TRndShared& RndShared() {
    if (TKxServices* services = Kx().Services)
        return services->ClassState<TRndShared>(QStringLiteral("TSrRND"));
    static TRndShared process;
    return process;
}

TSrRND::TSrRND(int serviceId, QObject* parent) : TService(serviceId, parent) {
    // Setup failures are reported through ServiceError and do not leave the constructor, so the
    // service object still exists.
    try {
        IsQuoteSource = true;
        Default(QStringLiteral("GALVORIN"), QStringLiteral("RND"));
        svFloat(TimerTick, QStringLiteral("TimerTick"), 1.0f);
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".#Create ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".#Create ") + UnknownExceptionText());
    }
}

// Examples: 1.0 s gives 1000; 0.0015 s gives 1.5 ms, rounded to 2; 0.0004 s gives 0.4 ms, rounded
// to 0, which means no timer.
int TSrRND::IntervalMs(float seconds) {
    const double ms = static_cast<double>(seconds) * 1000.0;
    if (std::isnan(ms) || ms <= 0.0) return 0;
    // The cap is applied before the cast, because casting a double beyond INT_MAX to int would
    // overflow.
    if (ms >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(std::lround(ms));
}

bool TSrRND::ArmTimer() {
    const int ms = IntervalMs(TimerTick);
    if (ms <= 0) {
        ControlTimer.stop();
        LogStatus(QStringLiteral("Частота генерации котировок ") +
                  QString::number(static_cast<double>(TimerTick), 'g', 7) +
                  QStringLiteral(" с меньше 1 мс: котировки не генерируются"));
        return false;
    }
    ControlTimer.setInterval(ms);
    ControlTimer.start();
    return true;
}

// The base Start runs first; the timer is armed only if the service reached State 1.
void TSrRND::Start(const TStartSource& source) {
    TService::Start(source);
    try {
        if (State == 1) ArmTimer();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".Start ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".Start ") + UnknownExceptionText());
    }
}

// A running service is re-armed, which also restarts its countdown. A stopped one only takes the
// new period, and only if it is positive; otherwise it keeps its old interval.
void TSrRND::ApplyTimerTick() {
    try {
        if (State == 1) {
            ArmTimer();
            return;
        }
        // A stopped service's timer is not started; it only keeps the period.
        const int ms = IntervalMs(TimerTick);
        if (ms > 0) ControlTimer.setInterval(ms);
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".ApplyTimerTick: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".ApplyTimerTick: ") + UnknownExceptionText());
    }
}

void TSrRND::SetTimerTick(float seconds) {
    // The field is set before the settings write, so a failed write is reported and the new tick
    // is still applied.
    TimerTick = seconds;
    try {
        if (TKXIniFile* ini = Kx().Ini.get())
            ini->WriteFloat(Section, QStringLiteral("TimerTick"), static_cast<double>(seconds));
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".SetTimerTick: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".SetTimerTick: ") + UnknownExceptionText());
    }
    ApplyTimerTick();
}

void TSrRND::gTimer() {
    // Stopping here and leaving the re-arm to TService::gTimer means a step that throws still ends
    // in the base call below.
    ControlTimer.stop();
    if (State == 1) {
        try {
            TRndShared& shared = RndShared();
            for (int i = 0; i < TRndShared::kPairs; ++i) {
                const TRndPair& pair = kPairs[i];
                float& level = shared.Levels[i];
                // A level of 0 means "not seeded yet". A portfolio bid of 0, or a missing symbol,
                // falls through to the pair's fallback.
                if (level == 0.0f) {
                    // Once taken, the level walks on its own: other sources'
                    // prices for the symbol do not pull it back.
                    TSymbolBasic* symbol = nullptr;
                    if (FindSymbol(nullptr, QLatin1String(pair.symbolName), symbol) && symbol)
                        level = symbol->Bid;
                    if (level == 0.0f) level = pair.fallback;
                }
                std::unique_ptr<TQuote> quote = NewQuote();
                // A throw here ends this step: pairs already handled keep their moved levels and
                // posted quotes, and later pairs wait for the next step.
                if (!quote) throw std::runtime_error("no quote");
                quote->Name = QLatin1String(pair.quoteName);
                // Tests may empty Draw. The global generator's bounded(0, 11) then gives the same
                // 0..10 range.
                const int r =
                    shared.Draw ? shared.Draw(0, 10) : QRandomGenerator::global()->bounded(0, 11);
                // Example for EURUSD: level 1.1000 and a draw of 8 give +3/10000, so the level
                // becomes 1.1003 and the bid 1.1003 - 0.02 = 1.0803. For USDJPY, a draw of 0 moves
                // the level by -5/1000.
                level = static_cast<float>(static_cast<double>(level) +
                                           static_cast<double>(r - 5) / pair.unitDivisor);
                quote->Bid = static_cast<float>(static_cast<double>(level) - pair.bidOffset);
                // The ask is always the bid plus 0.0005; with the bid above, 1.0808.
                quote->Ask = static_cast<float>(static_cast<double>(quote->Bid) + kSpread);
                quote->SetStream(StreamName);
                QuotePost(quote);
            }
        } catch (const std::exception& e) {
            ServiceError(Name + QStringLiteral(".gTimer: ") + ExceptionText(e));
        } catch (...) {
            ServiceError(Name + QStringLiteral(".gTimer: ") + UnknownExceptionText());
        }
    }
    TService::gTimer();
    // The base re-arms the timer while running; without a valid period it
    // must stay off.
    if (IntervalMs(TimerTick) <= 0) ControlTimer.stop();
}

// Registers the generator first, then the net client classes, so one call registers this library's
// services.
void RegisterSourceServices() {
    RegisterServiceClass(QStringLiteral("TSrRND"),
                         [](int serviceId) -> TService* { return new TSrRND(serviceId); });
    RegisterNetClientServices();
}

} // namespace kx
