// Time scales, the trading week, day and interval helpers, HTTP dates and
// prices as text.
//
// Three scales: local time, GMT, and the server scale (GMT+1 with European
// summer time, "(GMT+1 CET/CEST)") on which history bars, day boundaries
// and the trading week are defined. Values are date-time doubles
// (mn_DateCodec.h). The offsets between the scales live in the context
// (TimeGMT, TimeGMT1, TimeGMTGMT1) and are set by DetectTimeZone from the
// context's clock and local zone; the server rule is Europe/Berlin from the
// system's zone database, or the built-in EU rule when that is missing.
//
// Every operation catches its own failures, logs them with its name as
// prefix and returns 0, false or an empty text; only s2f throws.
// WeekNum, the rest-day deltas and the buffer form of f2s allocate nothing.
#pragma once

#include "mn_DateCodec.h"

#include <QString>
#include <QTimeZone>

namespace kx {

class TKXIniFile;

// ---- Constants (server scale) ----

// Friday 17 September 1965 22:00: the origin of week numbers; a date not
// later than it counts as no date.
inline constexpr double KXComputerZero = 24002.0 + 22.0 / 24;
// From this day (Friday 4 March 2016) on, the Friday close is 23:00, not 22:00.
inline constexpr int kCloseChangeDay = 42433;
inline constexpr int kCloseChangeWeek = 2632;

// ---- Zone codes ----
inline constexpr int kZoneLocal = -14;
inline constexpr int kZoneServer = -13;
// The older boolean setting "TimeType" and zone codes.
inline int TimeTypeToZone(bool timeType) {
    return timeType ? kZoneServer : kZoneLocal;
}
inline bool ZoneToTimeType(int zone) {
    return zone != kZoneLocal;
}

// ---- Time zone detection and conversions ----

// A daylight-saving rule: either a zone of the system's database, or the
// fixed form (bias minutes west of GMT, daylight bias, and the month, day
// of week 0 = Sunday, occurrence 1..5 (5 = last) and hour of both changes).
struct TKxTzRule {
    QTimeZone zone; // used when valid
    int bias = -60;
    int standardBias = 0;
    int daylightBias = -60;
    int stdMonth = 10, stdDayOfWeek = 0, stdOccurrence = 5, stdHour = 3;
    int dstMonth = 3, dstDayOfWeek = 0, dstOccurrence = 5, dstHour = 2;

    // The built-in Central European rule.
    static TKxTzRule BuiltInServer();
    // The rule's wall-clock time minus GMT at a GMT date-time, in days.
    double OffsetFromGmt(double gmt) const;
    // GMT date-time (days) -> the rule's wall-clock time.
    double FromGmt(double gmt) const { return gmt + OffsetFromGmt(gmt); }
};

// The rule of a zone named as on Windows ("W. Europe Standard Time") or by
// its IANA name, from the system's zone database; false when it has none.
bool GetTZInformationFromRegistry(const QString& name, TKxTzRule& rule);

// Sets the three offsets from the context's clock and zone. reference: a
// GMT time from the quote server (0 for none). On failure the offsets keep
// their values, the error is logged and, with showWarning, shown.
bool DetectTimeZone(bool showWarning, double reference = 0);

double LocalToGmt(double x);
double GmtToLocal(double x);
double LocalToGmt1(double x);
double Gmt1ToLocal(double x);
double GmtToGmt1(double x);
double Gmt1ToGmt(double x);

// x in GMT -> the zone's time.
double GmtToGmtX(int zone, double x);

// Texts of a server-scale bar or tool time in a chart's zone.
struct TKxZoneTexts {
    QString date; // "DD.MM.YYYY"
    QString time; // empty for day, week and month bars
    QString zone; // "(GMT+3)", "(локальное)" translated, ...
};
TKxZoneTexts Gmt1ToGmtX(int zone, int interval, double x, bool shift,
                        const QString& timeFormat = QStringLiteral("hh:mm")); // a QDateTime format

// Local day ranges on the server scale. kind 0 the end, 1 the start of a range.
int LocalToGmt1IntervaliDate(int kind, double x);
int Gmt1ToLocalIntervaliDate(double x, double start, double end);

// ---- The trading week ----

// Derives WeekStart/WeekEnd/WeekStartTime/WeekEndTime (local) from the
// server rule when (firstRun and not WorkWeekGMT) or ConfAutoWeek. The
// start is Sunday 23:00 server time; the end is the Friday close of the
// server week the clock is in (22:00 before the week of 4 March 2016).
void InitWorkWeek(TKXIniFile& ini, bool firstRun);

// The local trading-week settings.
struct TKxWorkWeek {
    int startDay = 6; // 0 = Monday ... 6 = Sunday
    int endDay = 4;
    double startTime = 23.0 / 24;
    double endTime = 23.0 / 24;
    static TKxWorkWeek Read(TKXIniFile& ini);
};

// The outcome of one check; changed when InWeek changed or was forced.
struct TKxWeekCheck {
    bool changed = false;
    bool inWeek = true;
    bool nearWeek = true;
    double start = 0; // the week window shown with a change (local)
    double end = 0;
};
// Updates the context's InWeek/NearWeek (and clears the force flag) for
// local time now.
TKxWeekCheck WorkWeekCheck(const TKxWorkWeek& week, double now);
// The same for the context's clock in its local zone.
TKxWeekCheck WorkWeekCheck(const TKxWorkWeek& week);

// Week number on the server scale: weeks run from one Friday close to the
// next, the close itself belonging to the week it ends (a time within half
// a millisecond of a close counts as the close). 0, logged, for a time not
// later than KXComputerZero.
int WeekNum(double x);
// Time of day of the close (23:00, or 22:00 under the old rule for kinds
// 2 and 3); hour receives its hour.
double CloseTime(int kind, double x, int* hour = nullptr);
// True when x lies in the server-scale trading week; otherwise x moves back
// to the close before it and the result is false.
bool CutToWorkWeek(double& x);
// Weekend time between two server-scale times (whole weekends between their
// weeks); chartCaption names the caller in the error text ("undefined" when
// empty).
double DeleteRestDaysDelta(const QString& chartCaption, double start, double end);
// The weekend time to add to anchor + offset days of trading time, so that
// anchor + offset + delta is the time reached; exact inverse of
// DeleteRestDaysDelta. A target that falls exactly on a weekend is placed at
// the start of the following week (where that week's first bar stands).
// False when anchor is outside the trading week.
bool InsertRestDaysDelta(double& delta, double anchor, double offset);

// ---- Days, minutes, intervals ----

int DayNumber(double x);
int TradeDays(int n, double x);
void CeilToMinute(double& x);
double IntervalToDays(int interval);
QString IntervalName(int interval); // translated
QString IntervalNameEn(int interval);
int ParseInterval(const QString& text);

// ---- HTTP dates ----

bool ParseInternetDate(QString& text, double& x);
double RFC822ToDateTime(const QString& text);

// ---- Prices as text ----

// value with digits decimals, "." always; exact ties are rounded away
// from zero. The buffer form writes no terminator and returns the length
// (0 on failure); it allocates nothing.
int f2s(int digits, float value, char* buffer, int size);
QString f2s(int digits, float value);
// "" gives 0; "," is accepted for "."; anything else that is not a number
// throws TKxException("s2f: " + text + " " + message).
float s2f(const QString& text);

} // namespace kx
