// TSrRND: the random quote generator, a quote source that invents prices
// for five currency pairs on its ControlTimer and posts them like any
// source. The five price levels are shared by every generator of the run
// and outlive stopping and starting; they start from the portfolio's bid
// (or a fallback) and walk by at most five step units a step.
//
// Promises:
//  - A TimerTick that rounds to 0 ms or less never runs the timer (a 0 ms
//    timer would spin); the service says why in its log and status.
//  - The draw comes from TRndShared::Draw, which tests may replace.
#pragma once

#include "sr_Service.h"

#include <functional>

namespace kx {

// The run's shared state of the generators: one level per pair, in the
// order of the pairs, and the random draw of an integer in [lo, hi].
struct TRndShared {
    static constexpr int kPairs = 5;
    float Levels[kPairs] = {0, 0, 0, 0, 0};
    std::function<int(int lo, int hi)> Draw;
    TRndShared();
};

// The state of the current registry (Kx().Services), or of the process
// when there is none.
TRndShared& RndShared();

class TSrRND : public TService {
    Q_OBJECT
public:
    explicit TSrRND(int serviceId, QObject* parent = nullptr);

    QString ClassName() const override { return QStringLiteral("TSrRND"); }

    void gTimer() override;
    void Start(const TStartSource& source) override;

    // Seconds between two steps; fractions allowed.
    float TimerTick = 1;

    // TimerTick in whole milliseconds, rounded half away from zero; never
    // negative (0 = no timer), 0 for a value that is not a number, capped at
    // the longest timer interval.
    static int IntervalMs(float seconds);
    // Takes TimerTick into the timer at once (the window's Apply): a running
    // service goes on at the new period; a stopped one stays stopped.
    void ApplyTimerTick();
    // Stores a new TimerTick (field and settings file), then ApplyTimerTick.
    void SetTimerTick(float seconds);

private:
    // Arms ControlTimer with TimerTick's period; false (said in the log)
    // when the period is not positive.
    bool ArmTimer();
};

// Registers the classes of this library with the service registry.
void RegisterSourceServices();

} // namespace kx
