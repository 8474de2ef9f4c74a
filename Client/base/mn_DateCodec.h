// The program's date-time values: doubles counting days from 30 December
// 1899 00:00, the fraction being the time of day. For negative values the
// whole part is the day and the fraction's magnitude the time of day, as
// stored files have always had it. Decoding rounds to the nearest
// millisecond first, so a time built as day + offset never falls into the
// previous minute or day. Values are plain wall-clock fields: no zone.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

namespace kx {

inline constexpr double kOneHour = 1.0 / 24;
inline constexpr double kOneMinute = 1.0 / 1440;
inline constexpr double kOneSecond = 1.0 / 86400;
inline constexpr double kOneMs = 1.0 / 86400000;
inline constexpr qint64 kMsPerDay = 86400000;

// Days of a date (0 for an invalid one).
double EncodeDate(const QDate& date);
double EncodeDate(int year, int month, int day);
double EncodeTime(int hour, int minute, int second = 0, int msec = 0);
double EncodeDateTime(const QDate& date, const QTime& time);
// The wall-clock fields of dt as they stand in its own zone.
double EncodeDateTime(const QDateTime& dt);

struct TKxDateParts {
    qint64 day = 0; // whole day number after rounding
    int msOfDay = 0;
};
// Splits v into day number and milliseconds of the day, rounding to the
// nearest millisecond; false for values that are not finite or lie beyond
// the years 100..9999.
bool SplitDateTime(double v, TKxDateParts* parts);
bool DecodeDateTime(double v, QDate* date, QTime* time);
// The value as a QDateTime with the wall-clock fields in UTC (no gaps or
// repeats); invalid when v cannot be decoded.
QDateTime ToQDateTime(double v);
// 1 = Sunday ... 7 = Saturday; 0 when v cannot be decoded.
int DayOfWeek(double v);

} // namespace kx
