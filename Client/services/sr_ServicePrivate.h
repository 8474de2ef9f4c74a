// Helpers the service base's files share; not for use outside them.
#pragma once

#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_Service.h"
#include "ws_Utils.h"

#include <cmath>

namespace kx::service_detail {

inline TKXIniFile* Ini() {
    return Kx().Ini.get();
}

// Runs f; a failure goes to both logs of the service as prefix + message.
template <class F> inline void Trap(TService* s, const QString& suffix, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        s->ServiceError(s->Name + suffix + ExceptionText(e));
    } catch (...) {
        s->ServiceError(s->Name + suffix + UnknownExceptionText());
    }
}

inline double LocalNowValue() {
    return EncodeDateTime(Kx().LocalNow());
}

// The fraction of a day in [0, 1), to the millisecond.
inline double TimeOfDay(double x) {
    if (!std::isfinite(x)) return 0;
    qint64 ms = std::llround((x - std::floor(x)) * static_cast<double>(kMsPerDay));
    if (ms >= kMsPerDay || ms < 0) ms = 0;
    return static_cast<double>(ms) / static_cast<double>(kMsPerDay);
}

} // namespace kx::service_detail
