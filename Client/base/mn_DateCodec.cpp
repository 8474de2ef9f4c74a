/*
 * Converts QDate and QTime values to day-count doubles and back. All decoding goes through
 * SplitDateTime, which rounds to whole milliseconds and applies the sign rule for negative values.
 */
#include "mn_DateCodec.h"

#include <QTimeZone>

#include <cmath>

namespace kx {
namespace {

const QDate kEpoch(1899, 12, 30);
// Days of 0100-01-01 and 9999-12-31.
constexpr double kMinDays = -657434;
constexpr double kMaxDays = 2958465;

} // namespace

// Day 0 is kEpoch, so the day before it is -1; an invalid date also gives 0.
double EncodeDate(const QDate& date) { return date.isValid() ? static_cast<double>(kEpoch.daysTo(date)) : 0; }

double EncodeDate(int year, int month, int day) { return EncodeDate(QDate(year, month, day)); }

double EncodeTime(int hour, int minute, int second, int msec) {
    // 6:00:00 gives 21600000 ms / 86400000 = 0.25.
    return (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
}

double EncodeDateTime(const QDate& date, const QTime& time) {
    const double days = EncodeDate(date);
    const double frac = time.isValid() ? time.msecsSinceStartOfDay() / static_cast<double>(kMsPerDay) : 0;
    // For negative days the time is subtracted: the day before the epoch at 12:00 is -1 - 0.5 =
    // -1.5.
    return days >= 0 ? days + frac : days - frac;
}

double EncodeDateTime(const QDateTime& dt) { return EncodeDateTime(dt.date(), dt.time()); }

bool SplitDateTime(double v, TKxDateParts* parts) {
    if (!std::isfinite(v) || v < kMinDays - 1 || v > kMaxDays + 1) return false;
    if (v >= 0) {
        // 1.5 gives 129600000 ms, which is day 1 and 43200000 ms (12:00).
        const auto ms = static_cast<qint64>(std::llround(v * kMsPerDay));
        parts->day = ms / kMsPerDay;
        parts->msOfDay = static_cast<int>(ms % kMsPerDay);
        return true;
    }
    const double whole = std::trunc(v);
    qint64 day = static_cast<qint64>(whole);
    // For -1.5 the whole part is -1, and the magnitude 0.5 of the fraction gives 43200000 ms.
    qint64 ms = std::llround((whole - v) * kMsPerDay);
    // If the fraction rounds up to a full day, the day moves one further from zero and the time
    // becomes 0 ms, so msOfDay stays below kMsPerDay.
    if (ms >= kMsPerDay) {
        ms -= kMsPerDay;
        --day;
    }
    parts->day = day;
    parts->msOfDay = static_cast<int>(ms);
    return true;
}

bool DecodeDateTime(double v, QDate* date, QTime* time) {
    TKxDateParts p;
    if (!SplitDateTime(v, &p)) return false;
    if (date) *date = kEpoch.addDays(p.day);
    if (time) *time = QTime::fromMSecsSinceStartOfDay(p.msOfDay);
    return true;
}

QDateTime ToQDateTime(double v) {
    QDate d;
    QTime t;
    if (!DecodeDateTime(v, &d, &t)) return {};
    return QDateTime(d, t, QTimeZone::utc());
}

int DayOfWeek(double v) {
    QDate d;
    if (!DecodeDateTime(v, &d, nullptr)) return 0;
    // Qt's Sunday 7 becomes 1, Monday 1 becomes 2 and Saturday 6 becomes 7.
    return d.dayOfWeek() % 7 + 1; // Qt: Monday 1 ... Sunday 7
}

} // namespace kx
