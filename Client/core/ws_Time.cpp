/*
 * Keeps the program's three time scales (local, GMT and the server's CET/CEST scale) apart through
 * offsets in days stored on Kx(): DetectTimeZone sets TimeGMT, TimeGMT1 and TimeGMTGMT1, and every
 * conversion below only adds or subtracts them, so it must run first. Times are doubles whose
 * whole part is the day number and whose fraction is the time of day. The trading-week routines
 * share one model: a week runs from Sunday 23:00 to a Friday close that is 22:00 before
 * kCloseChangeWeek and 23:00 from it on. WeekNum, CloseTime, CutToWorkWeek, DeleteRestDaysDelta
 * and InsertRestDaysDelta all build on that model. The rest parses HTTP date texts and writes and
 * reads prices; failures are logged with the routine's prefix and give a neutral result, except
 * s2f, which throws TKxException.
 */
#include "ws_Time.h"

#include "mn_Context.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "ws_Utils.h"

#include <QLocale>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

namespace kx {
namespace {

// Millisecond units: the week arithmetic compares whole milliseconds, so a 22:00 close is exactly
// one hour before a 23:00 close, whatever rounding the day fractions carry.
constexpr qint64 kMsPerHour = 3600000;
constexpr qint64 kMsPerWeek = 7 * kMsPerDay;
// The old rule closed on Friday at 22:00 and left a weekend of 2 days 1 hour.
constexpr qint64 kOldWeekMs = 5 * kMsPerDay - kMsPerHour;
// From Sunday 23:00 to Friday 23:00. Each trading week plus its weekend adds up to seven days: 119
// + 49 hours under the old close and 120 + 48 hours under the new one, both 168.
constexpr qint64 kNewWeekMs = 5 * kMsPerDay;
constexpr int kOldGapHours = 49;
constexpr int kNewGapHours = 48;
// Added before DayNumber in ShiftToLocal so that a time moved back past midnight stays positive;
// the whole-day change is then the day number minus 100.
constexpr double kDay100 = 100;
constexpr double kZeroDay = 24002; // the day of KXComputerZero

// Limits of WeekNum's pieces: the 22:00 close that became 23:00, the first
// 23:00 close and the 23:00 close a week before it.
constexpr double kOldCloseOnChangeDay = kCloseChangeDay + 22.0 / 24;
// WeekNumFormula's three pieces meet at these limits: up to the old close, between it and the
// first 23:00 close, and after that close.
constexpr double kFirstNewClose = kCloseChangeDay + 23.0 / 24;
constexpr double kNewCloseWeekBefore = kCloseChangeDay - 7 + 23.0 / 24;

// The ini section that holds the work-week keys.
const QString kMain = QStringLiteral("Main");
const QString kBadCall = QStringLiteral("Неверный вызов функции.");
// Shown to the user, translated; kept by name because it holds quotes.
const QString kZoneFailText =
    QStringLiteral("Не удается определить часовой пояс, установленный на компьютере.\r\n"
                   "Локальное время компьютера в программе будет отнесено к поясу GMT,\r\n"
                   "при этом время на графиках будет неправильным.\r\n"
                   "Проверьте установки в разделе \"Дата и время\" Панели управления "
                   "компьютера.");

// 1 = Sunday ... 7 = Saturday for a day number (day 0 was a Saturday).
int DowOfDay(qint64 day) {
    // Day 0 gives ((0 + 13) % 7) + 1 = 7, Saturday; day 1 gives 1, Sunday. The added 7 keeps
    // negative days in range: day -1 gives 6, Friday.
    return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
}

// True for Monday through Friday.
bool IsWeekday(qint64 day) {
    const int dow = DowOfDay(day);
    return dow != 1 && dow != 7;
}

// The Friday close hour in force on that day.
int CloseHourOfDay(qint64 day) {
    return day < kCloseChangeDay ? 22 : 23;
}

// The week numbers WeekNum's formula gives, in plain double arithmetic.
int WeekNumFormula(double x) {
    // Before the change, weeks are counted in whole 7-day blocks from KXComputerZero. Between the
    // last 22:00 close and the first 23:00 close the week is kCloseChangeWeek. After that, weeks
    // are counted from the 23:00 close one week earlier.
    if (x <= kOldCloseOnChangeDay) return static_cast<int>(std::trunc((x - KXComputerZero) / 7));
    if (x <= kFirstNewClose) return kCloseChangeWeek;
    return static_cast<int>(std::trunc(kCloseChangeWeek + (x - kNewCloseWeekBefore) / 7));
}

// Week k closes on Friday closeDay(k); the weeks before kCloseChangeWeek
// close at 22:00, the others at 23:00. Each starts on the Sunday before at 23:00.
qint64 CloseDayOfWeek(qint64 k) {
    // kCloseChangeDay is the Friday of kCloseChangeWeek; each week earlier or later moves it by 7
    // days, so week kCloseChangeWeek - 1 closes on kCloseChangeDay - 7.
    return kCloseChangeDay + 7 * (k - kCloseChangeWeek);
}
qint64 WeekCloseMs(qint64 k) {
    return CloseDayOfWeek(k) * kMsPerDay + (k >= kCloseChangeWeek ? 23 : 22) * kMsPerHour;
}
qint64 WeekStartMs(qint64 k) {
    // The start is the Sunday five days before the close, always at 23:00. For an old week the
    // start-to-close span is 5 days minus 1 hour, which is kOldWeekMs.
    return (CloseDayOfWeek(k) - 5) * kMsPerDay + 23 * kMsPerHour;
}
// The weekend after week k.
int GapHoursAfter(qint64 k) {
    // The weekend after kCloseChangeWeek - 1 is still 49 hours: that week closes at 22:00 and the
    // next starts at Sunday 23:00.
    return k >= kCloseChangeWeek ? kNewGapHours : kOldGapHours;
}

// Days to milliseconds; false for values that do not fit the date range.
bool ToMs(double days, qint64* ms) {
    // The 1e7-day bound keeps days * kMsPerDay far inside qint64, so llround cannot overflow.
    // llround rounds a half millisecond away from zero.
    if (!std::isfinite(days) || std::fabs(days) > 1e7) return false;
    *ms = std::llround(days * kMsPerDay);
    return true;
}

// Exponent form for log texts: 15 significant digits and an exponent of
// at least three digits, "4.24245000000000E+004".
QString ExpText(double v) {
    if (!std::isfinite(v)) return QString::number(v);
    char buf[64];
    // Precision 14 gives 15 significant digits. 42424.5 prints as "4.24245000000000e+04"; the code
    // below turns the 'e' into 'E', keeps the sign and pads the exponent to "004".
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
    // Fallback if to_chars cannot write into the buffer.
    if (r.ec != std::errc()) return QString::number(v, 'e', 14);
    const std::string_view s(buf, static_cast<size_t>(r.ptr - buf));
    const size_t e = s.find('e');
    if (e == std::string_view::npos) return QString::fromLatin1(s.data(), qsizetype(s.size()));
    QString out = QString::fromLatin1(s.data(), qsizetype(e)) + QLatin1Char('E');
    size_t i = e + 1;
    out += (i < s.size() && s[i] == '-') ? QLatin1Char('-') : QLatin1Char('+');
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ++i;
    const QString digits = QString::fromLatin1(s.data() + i, qsizetype(s.size() - i));
    out += QString(std::max<qsizetype>(0, 3 - digits.size()), QLatin1Char('0')) + digits;
    return out;
}

// Moves a server-scale weekday and time of day to local time.
void ShiftToLocal(int& day, double& time) {
    // TimeGMT1 is server minus local, so subtracting it moves server time to local. The 1e-7 nudge
    // lifts a sum that falls a hair below a whole day onto that day. Example: server +1 h and
    // local +3 h give TimeGMT1 = -2/24. Sunday (6) at 23:00 becomes a = 100 + 25/24, d = 101 and
    // day 7, which wraps to 0 (Monday), with the time at 01:00.
    const double a = time + kDay100 - Kx().TimeGMT1 + 1e-7;
    const int d = DayNumber(a);
    if (d != static_cast<int>(kDay100)) {
        day += d - static_cast<int>(kDay100);
        // Weekdays here run 0..6, so one step past either end wraps around.
        if (day < 0)
            day += 7;
        else if (day > 6)
            day -= 7;
    }
    time = a - d;
}

// ---- Text pieces of the HTTP date parsers ----

// The part before the first delim, removed from text together with delim;
// without delim the whole text.
QString Fetch(QString& text, QStringView delim) {
    // Fetch("12 Mar 2020", " ") returns "12" and leaves "Mar 2020". When delim is absent, the
    // whole text is returned and text is left empty.
    const qsizetype i = text.indexOf(delim);
    if (i < 0) {
        QString all = text;
        text.clear();
        return all;
    }
    QString head = text.left(i);
    text.remove(0, i + delim.size());
    return head;
}

void TrimLeft(QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    text.remove(0, i);
}

void TrimRight(QString& text) {
    qsizetype n = text.size();
    while (n > 0 && text.at(n - 1).isSpace())
        --n;
    text.truncate(n);
}

// Trims before converting. ok reports success separately from the value, because def may itself be
// a valid number.
int ToIntDef(const QString& piece, int def, bool* ok = nullptr) {
    bool good = false;
    const int v = piece.trimmed().toInt(&good);
    if (ok) *ok = good;
    return good ? v : def;
}

// Month names of the languages HTTP servers have been seen to use; rows are
// tried in order.
const char* const kMonthTable[][12] = {
    {"JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"},
    {"", "", "", "", "", "JUNE", "JULY", "", "SEPT", "", "", ""},
    {"", "", "MRZ", "", "MAI", "", "", "", "", "OKT", "", "DEZ"},
    {"ENO", "FBRO", "MZO", "AB", "", "", "", "AGTO", "SBRE", "OBRE", "NBRE", "DBRE"},
    {"", "", "MRT", "", "MEI", "", "", "", "", "OKT", "", ""},
    {"JANV", "F\u00c9V", "MARS", "AVR", "MAI", "JUIN", "JUIL", "AO\u00db", "SEPT", "", "",
     "D\u00c9C"},
    {"", "F\u00c9VR", "", "", "", "", "JUI", "AO\u00dbT", "", "", "", ""},
    // "AVG" is August (avgust), not September.
    {"", "", "", "", "MAJ", "", "", "AVG", "", "", "", ""},
};

// The rows are checked in order and empty entries are skipped. Matching ignores case; the result
// is 1..12, or 0 for an empty or unknown name.
int MonthOfName(const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty()) return 0;
    for (const auto& row : kMonthTable)
        for (int m = 0; m < 12; ++m)
            if (row[m][0] && n.compare(QString::fromUtf8(row[m]), Qt::CaseInsensitive) == 0)
                return m + 1;
    return 0;
}

// Years written with two digits: 00..49 are 2000..2049, 50..99 are 1950..1999.
int TwoDigitYear(int y) {
    // 49 gives 2049 and 50 gives 1950.
    return y <= 49 ? 2000 + y : 1900 + y;
}

// Compares with the three-letter English weekday names, ignoring case.
bool IsDayName(const QString& three) {
    static const char* const kDays[] = {"SUN", "MON", "TUE", "WED", "THU", "FRI", "SAT"};
    const QString up = three.toUpper();
    for (const char* d : kDays)
        if (up == QLatin1String(d)) return true;
    return false;
}

// A piece taken up to delim, and the rest, both trimmed.
QString Take(QString& text, QStringView delim) {
    QString piece = Fetch(text, delim).trimmed();
    text = text.trimmed();
    return piece;
}

// Two characters, removed together with the one after them.
QString TakePair(QString& text) {
    // RFC822ToDateTime uses it after the hour: "49:37 GMT" gives "49" and leaves "37 GMT"; a
    // second call gives "37" and leaves "GMT".
    QString piece = text.left(2).trimmed();
    text.remove(0, 3);
    text = text.trimmed();
    return piece;
}

// ---- Prices as text ----

constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
// f2s clamps the digit count to this.
constexpr int kMaxF2sDigits = 18;

// Writes text of length n to buffer, or fails.
int Put(const char* text, int n, char* buffer, int size) {
    // Writes no terminator. A 0 return is how f2s learns that the buffer was too small.
    if (n > size) return 0;
    std::memcpy(buffer, text, static_cast<size_t>(n));
    return n;
}

// Drops the sign of a text whose digits are all zero.
int DropNegativeZero(char* s, int n) {
    // "-0.00" becomes "0.00". Only F2sGeneral needs this: F2sScaled writes a sign only when the
    // rounded integer is negative, so it never produces a minus zero.
    if (n < 2 || s[0] != '-') return n;
    for (int i = 1; i < n; ++i)
        if (s[i] != '0' && s[i] != '.') return n;
    std::memmove(s, s + 1, static_cast<size_t>(n - 1));
    return n - 1;
}

// value * 10^digits is exact in a double for digits <= 12 (24 + 28 bits),
// so std::llround sees the exact value and rounds a tie away from zero.
int F2sScaled(long long scaled, int digits, char* buffer, int size) {
    char tmp[48];
    int n = 0;
    // Takes the magnitude through unsigned negation; the sign is written separately.
    unsigned long long u = scaled < 0 ? 0ull - static_cast<unsigned long long>(scaled)
                                      : static_cast<unsigned long long>(scaled);
    char rev[24];
    int r = 0;
    do {
        rev[r++] = static_cast<char>('0' + u % 10);
        u /= 10;
    } while (u);
    // Pads with zeros so that at least one digit stands before the point. Scaled 5 with 2 digits
    // reads "500" backwards and prints as "0.05"; 12345 with 2 digits prints as "123.45".
    while (r < digits + 1)
        rev[r++] = '0';
    if (scaled < 0) tmp[n++] = '-';
    for (int i = r - 1; i >= 0; --i) {
        tmp[n++] = rev[i];
        if (i == digits && digits > 0) tmp[n++] = '.';
    }
    return Put(tmp, n, buffer, size);
}

// Any magnitude and up to 18 digits: the exact value decides. A float is
// M * 2^E with M odd; value * 10^d ends in exactly one half when E = -(d + 1).
int F2sGeneral(int digits, float value, char* buffer, int size) {
    const double v = value;
    int e = 0;
    const double fr = std::frexp(v, &e);
    // The float's 24-bit significand as an exact integer. Stripping trailing zero bits below makes
    // it odd and moves exp2 to match, as the tie test needs.
    auto mant = static_cast<long long>(std::fabs(fr) * 16777216.0); // 2^24
    int exp2 = e - 24;
    while (mant != 0 && (mant & 1) == 0) {
        mant >>= 1;
        ++exp2;
    }
    // In the tie case, value * 10^(digits + 1) is an integer ending in 5. Printing digits + 1
    // places therefore gives the exact text, which is then rounded by hand away from zero.
    const bool tie = mant != 0 && exp2 == -(digits + 1);
    char tmp[128];
    const auto res = std::to_chars(tmp, tmp + sizeof tmp, v, std::chars_format::fixed,
                                   tie ? digits + 1 : digits);
    if (res.ec != std::errc()) return 0;
    int n = static_cast<int>(res.ptr - tmp);
    if (tie) {
        // The exact text ends in "5": drop it and carry away from zero.
        --n;
        // Carries leftwards past the point. 0.5 with 0 digits prints "0.5", is cut to "0." and
        // becomes "1."; 9.5 becomes "0." and needs the leading 1 added below.
        int i = n - 1;
        for (; i >= 0; --i) {
            if (tmp[i] == '.') continue;
            if (tmp[i] == '-') break;
            if (tmp[i] != '9') {
                ++tmp[i];
                break;
            }
            tmp[i] = '0';
        }
        // The carry ran off the leftmost digit: a '1' is put in front of the digits, after any
        // minus sign, so -9.5 with 0 digits ends as "-10".
        if (i < 0 || tmp[i] == '-') {
            const int at = i < 0 ? 0 : i + 1;
            std::memmove(tmp + at + 1, tmp + at, static_cast<size_t>(n - at));
            tmp[at] = '1';
            ++n;
        }
        // With no decimals, the point left over from the (digits + 1)-place text is dropped.
        if (digits == 0 && n > 0 && tmp[n - 1] == '.') --n;
    }
    n = DropNegativeZero(tmp, n);
    return Put(tmp, n, buffer, size);
}

} // namespace

// ---- Time zone detection and conversions ----

TKxTzRule TKxTzRule::BuiltInServer() {
    // DetectTimeZone falls back on this when the named server zone cannot be looked up. With no
    // valid zone, OffsetFromGmt works from the bias and change fields as default-initialised.
    return TKxTzRule{};
}

namespace {

// The day of month of the occurrence-th dayOfWeek (0 = Sunday) of a month;
// occurrence 5 is the last.
int RuleDay(int year, int month, int dayOfWeek, int occurrence) {
    // firstDow counts 0 = Sunday. Example: a 31-day month whose first day is a Wednesday (firstDow
    // 3), last Sunday (dayOfWeek 0, occurrence 5): 1 + 4 + 28 = 33, which steps back one week to
    // 26.
    const QDate first(year, month, 1);
    const int firstDow = first.dayOfWeek() % 7; // 0 = Sunday
    int day = 1 + (dayOfWeek - firstDow + 7) % 7 + 7 * (std::clamp(occurrence, 1, 5) - 1);
    while (day > first.daysInMonth())
        day -= 7;
    return day;
}

} // namespace

// With a valid QTimeZone, its offset at that moment in days. Otherwise a bias-style rule in
// minutes, where GMT = local + bias; that is why the offsets are negated. Without both change
// months, the standard offset applies all year.
double TKxTzRule::OffsetFromGmt(double gmt) const {
    if (zone.isValid()) {
        const QDateTime at = ToQDateTime(gmt);
        if (at.isValid()) return zone.offsetFromUtc(at) / 86400.0;
    }
    const qint64 standardMin = -(bias + standardBias);
    const qint64 daylightMin = -(bias + daylightBias);
    const double standard = standardMin / 1440.0;
    const double daylight = daylightMin / 1440.0;
    if (dstMonth < 1 || dstMonth > 12 || stdMonth < 1 || stdMonth > 12) return standard;
    QDate date;
    qint64 at = 0;
    // The rule year is taken from standard local time; an unreadable time falls back to the
    // standard offset.
    if (!DecodeDateTime(gmt + standard, &date, nullptr) || !ToMs(gmt, &at)) return standard;
    const int year = date.year();
    // Daylight time begins at dstHour standard time and ends at stdHour
    // daylight time; whole milliseconds, so the change is exact.
    const auto changeMs = [year](int month, int dow, int occurrence, int hour, qint64 offsetMin) {
        const auto day =
            static_cast<qint64>(EncodeDate(year, month, RuleDay(year, month, dow, occurrence)));
        // Converts the local change time to GMT milliseconds using the offset in force before the
        // change. Example: standard +60 and daylight +120 minutes, start at 2:00 standard, end at
        // 3:00 daylight: both changes happen at 01:00 GMT.
        return day * kMsPerDay + hour * kMsPerHour - offsetMin * 60000;
    };
    const qint64 begins = changeMs(dstMonth, dstDayOfWeek, dstOccurrence, dstHour, standardMin);
    const qint64 ends = changeMs(stdMonth, stdDayOfWeek, stdOccurrence, stdHour, daylightMin);
    // When daylight time spans a year end (begins after ends), daylight is everything outside the
    // standard span.
    const bool inDaylight =
        begins < ends ? (at >= begins && at < ends) : !(at >= ends && at < begins);
    return inDaylight ? daylight : standard;
}

// Looks the name up through QTimeZone: first as a Windows zone id mapped to its default IANA id,
// then as an IANA id itself. On success the rule holds only the zone.
bool GetTZInformationFromRegistry(const QString& name, TKxTzRule& rule) {
    try {
        const QByteArray id = name.trimmed().toUtf8();
        QByteArray iana = QTimeZone::windowsIdToDefaultIanaId(id);
        if (iana.isEmpty() && QTimeZone::isTimeZoneIdAvailable(id)) iana = id;
        if (iana.isEmpty()) return false;
        const QTimeZone zone(iana);
        if (!zone.isValid()) return false;
        rule = TKxTzRule{};
        rule.zone = zone;
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetTZInformationFromRegistry: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetTZInformationFromRegistry: ") + UnknownExceptionText());
    }
    return false;
}

// Sets the three offsets in days. With local +3 h and server +1 h: TimeGMT = -3/24 and TimeGMT1 =
// -2/24, so local 12:00 reads 09:00 GMT and 10:00 on the server scale. On failure the error is
// logged, an optional dialog is shown, and false is returned.
bool DetectTimeZone(bool showWarning, double reference) {
    TKxContext& c = Kx();
    QString message;
    try {
        if (!c.LocalZone.isValid())
            throw TKxException(QStringLiteral("GetTimeZoneInformation = TIME_ZONE_ID_INVALID"));
        const QDateTime now = c.UtcNow().toUTC();
        if (!now.isValid()) throw TKxException(QStringLiteral("the clock gives no valid time"));
        TKxTzRule rule;
        if (!GetTZInformationFromRegistry(QStringLiteral("W. Europe Standard Time"), rule))
            rule = TKxTzRule::BuiltInServer();
        const double s = EncodeDateTime(now);
        // L - S and C - S; from the offsets rather than the encoded wall
        // clocks, so that whole-hour zones give exact offsets.
        const double local = c.LocalZone.offsetFromUtc(now) / 86400.0;
        const double server = rule.OffsetFromGmt(s);
        c.TimeGMT = -local;
        c.TimeGMT1 = server - local;
        // A reference after kZeroDay takes the server offset at that moment instead of now, which
        // matters when it falls on the other side of a daylight change.
        c.TimeGMTGMT1 = reference > kZeroDay ? rule.OffsetFromGmt(reference) : server;
        return true;
    } catch (const std::exception& e) {
        message = ExceptionText(e);
    } catch (...) {
        message = UnknownExceptionText();
    }
    ErrorLog(T(kZoneFailText) + QStringLiteral("\r\n") + message);
    if (showWarning) MessageDlg2(T(kZoneFailText), TMsgDlgType::Error, mbOK, {}, false);
    return false;
}

double LocalToGmt(double x) {
    return x + Kx().TimeGMT;
}
double GmtToLocal(double x) {
    return x - Kx().TimeGMT;
}
double LocalToGmt1(double x) {
    return x + Kx().TimeGMT1;
}
double Gmt1ToLocal(double x) {
    return x - Kx().TimeGMT1;
}
double GmtToGmt1(double x) {
    return x + Kx().TimeGMTGMT1;
}
double Gmt1ToGmt(double x) {
    return x - Kx().TimeGMTGMT1;
}

// Zones other than the two special codes are whole hours from GMT.
double GmtToGmtX(int zone, double x) {
    if (zone == kZoneLocal) return GmtToLocal(x);
    if (zone == kZoneServer) return GmtToGmt1(x);
    return x + zone * kOneHour;
}

// x is on the server scale. Day, week and month bars (interval <= 0) keep that scale and get only
// a date. shift moves x back two minutes first, so 00:01 shows the previous day's date. Intraday
// times are converted for the zone. Zones outside -12..14 that are neither special code still
// convert but get no zone text. Any failure is logged and yields empty texts.
TKxZoneTexts Gmt1ToGmtX(int zone, int interval, double x, bool shift, const QString& timeFormat) {
    TKxZoneTexts out;
    try {
        if (interval <= 0) {
            // Day, week and month bars keep the server scale.
            if (shift) x -= 2 * kOneMinute;
            out.zone = QStringLiteral("(GMT+1 CET/CEST)");
        } else {
            if (zone == kZoneLocal)
                x = Gmt1ToLocal(x);
            else if (zone != kZoneServer)
                x = Gmt1ToGmt(x) + zone * kOneHour;
            // Only the zone label depends on this chain; the time has already been converted
            // above.
            if (zone == 0)
                out.zone = QStringLiteral("(GMT)");
            else if (zone >= 1 && zone <= 14)
                out.zone = QStringLiteral("(GMT+") + QString::number(zone) + QLatin1Char(')');
            else if (zone == kZoneLocal)
                out.zone = T(QStringLiteral("(локальное)"));
            else if (zone == kZoneServer)
                out.zone = QStringLiteral("(GMT+1 CET/CEST)");
            else if (zone >= -12 && zone <= -1)
                out.zone = QStringLiteral("(GMT") + QString::number(zone) + QLatin1Char(')');
            out.time = ToQDateTime(x).toString(timeFormat);
        }
        out.date = ToQDateTime(x).toString(QStringLiteral("dd.MM.yyyy"));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("Gmt1ToGmtX: ") + ExceptionText(e));
        return {};
    } catch (...) {
        ErrorLog(QStringLiteral("Gmt1ToGmtX: ") + UnknownExceptionText());
        return {};
    }
    return out;
}

// Maps a local day to the server day holding one edge of it: kind 0 for the last second of the
// day, kind 1 for its first moment. With TimeGMT1 = -2/24, the start of local day d is 22:00 of
// server day d - 1, while its end stays on day d. Other kinds, or no offset, keep d.
int LocalToGmt1IntervaliDate(int kind, double x) {
    const int d = DayNumber(x);
    if (std::fabs(Kx().TimeGMT1) < 1e-7) return d;
    if (kind == 0) return DayNumber(LocalToGmt1(d + 1 - kOneSecond));
    if (kind == 1) return DayNumber(LocalToGmt1(d));
    return d;
}

// Inverse for the two edge days only. A server day equal to the mapped start or end day returns
// that local day; any other day number passes through unchanged.
int Gmt1ToLocalIntervaliDate(double x, double start, double end) {
    const int r = DayNumber(x);
    if (std::fabs(Kx().TimeGMT1) < 1e-7) return r;
    if (r == LocalToGmt1IntervaliDate(1, start)) return DayNumber(start);
    if (r == LocalToGmt1IntervaliDate(0, end)) return DayNumber(end);
    return r;
}

// ---- The trading week ----

TKxWorkWeek TKxWorkWeek::Read(TKXIniFile& ini) {
    // Weekdays count Monday 0 to Sunday 6, as WorkWeekCheck uses them, so the defaults are Sunday
    // 23:00 to Friday 23:00 in local time.
    TKxWorkWeek w;
    w.startDay = static_cast<int>(ini.ReadInteger(kMain, QStringLiteral("WeekStart"), 6));
    w.endDay = static_cast<int>(ini.ReadInteger(kMain, QStringLiteral("WeekEnd"), 4));
    w.startTime = ini.ReadTime(kMain, QStringLiteral("WeekStartTime"), 23.0 / 24);
    w.endTime = ini.ReadTime(kMain, QStringLiteral("WeekEndTime"), 23.0 / 24);
    return w;
}

void InitWorkWeek(TKXIniFile& ini, bool firstRun) {
    try {
        const bool derived = ini.ReadBool(kMain, QStringLiteral("WorkWeekGMT"), false);
        const bool autoWeek = ini.ReadBool(kMain, QStringLiteral("ConfAutoWeek"), true);
        // Rewrites the week on a first run that has not yet written it, or on every call while
        // ConfAutoWeek is on (which is the default).
        if (!((firstRun && !derived) || autoWeek)) return;
        ini.WriteBool(kMain, QStringLiteral("WorkWeekGMT"), true);
        int startDay = 6;
        int endDay = 4;
        double startTime = 23.0 / 24;
        // The close of the server week the clock is in: a program started
        // before the week of 4 March 2016 must end its week at 22:00.
        const QDateTime utc = Kx().UtcNow();
        // The current moment on the server scale. CloseTime(3, ...) picks 22:00 or 23:00 by the
        // week it falls in; without a usable clock, 23:00 is assumed.
        const double serverNow = utc.isValid() ? GmtToGmt1(EncodeDateTime(utc.toUTC())) : 0;
        double endTime = serverNow > KXComputerZero ? CloseTime(3, serverNow) : 23.0 / 24;
        // The server-scale Sunday start and Friday close are stored as local weekdays and times;
        // see ShiftToLocal for a worked shift.
        ShiftToLocal(startDay, startTime);
        ShiftToLocal(endDay, endTime);
        ini.WriteInteger(kMain, QStringLiteral("WeekStart"), startDay);
        ini.WriteInteger(kMain, QStringLiteral("WeekEnd"), endDay);
        ini.WriteTime(kMain, QStringLiteral("WeekStartTime"), startTime);
        ini.WriteTime(kMain, QStringLiteral("WeekEndTime"), endTime);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InitWorkWeek: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("InitWorkWeek: ") + UnknownExceptionText());
    }
}

// On failure the result keeps the context's last InWeek and NearWeek and is not marked changed.
// Only the success path updates the context.
TKxWeekCheck WorkWeekCheck(const TKxWorkWeek& week, double now) {
    TKxContext& c = Kx();
    TKxWeekCheck out;
    out.inWeek = c.InWeek;
    out.nearWeek = c.NearWeek;
    try {
        TKxDateParts p;
        if (!SplitDateTime(now, &p))
            throw TKxException(QStringLiteral("invalid time ") + ExpText(now));
        const int i = (DowOfDay(p.day) + 5) % 7; // Monday 0 ... Sunday 6
        const double today = static_cast<double>(p.day);
        // Places this calendar week's configured start and end around today. A Sunday start (6)
        // lies after a Friday end (4), so the start moves back a week and the span runs from last
        // Sunday to this Friday.
        double start = today + week.startDay - i + week.startTime;
        const double end = today + week.endDay - i + week.endTime;
        if (start > end) start -= 7;
        // Compared in whole milliseconds: 22:00 is an hour before 23:00
        // however the sums round.
        qint64 s = 0, e = 0, n = 0;
        if (!ToMs(start, &s) || !ToMs(end, &e) || !ToMs(now, &n))
            throw TKxException(QStringLiteral("invalid week settings"));
        // Covers the span one week later. At Sunday 23:30 the span found above is last Sunday to
        // the previous Friday; next is true, so the check reports the week now starting and
        // returns its start and end.
        const bool next = s + kMsPerWeek <= n && n <= e + kMsPerWeek;
        const bool inWeek = (s <= n && n <= e) || next;
        out.start = next ? start + 7 : start;
        out.end = next ? end + 7 : end;
        // changed is reported when InWeek flips, or once after WeekForce was set.
        if (inWeek != c.InWeek || c.WeekForce) {
            c.InWeek = inWeek;
            c.WeekForce = false;
            out.changed = true;
        }
        bool near = inWeek;
        // Outside the week, near means within the hour before this span's start or the next one's
        // start.
        if (!inWeek)
            near = (s + kMsPerWeek - kMsPerHour <= n && n <= e + kMsPerWeek) ||
                   (s - kMsPerHour <= n && n <= e);
        c.NearWeek = near;
        out.inWeek = inWeek;
        out.nearWeek = near;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("WorkWeekCheck: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("WorkWeekCheck: ") + UnknownExceptionText());
    }
    return out;
}

TKxWeekCheck WorkWeekCheck(const TKxWorkWeek& week) {
    return WorkWeekCheck(week, EncodeDateTime(Kx().LocalNow()));
}

// Returns 0 and logs for a time at or before KXComputerZero, or one that cannot be split.
int WeekNum(double x) {
    if (!(x > KXComputerZero)) {
        ErrorLog(QStringLiteral("WeekNum: ") + kBadCall + QStringLiteral(" DT <= ") +
                 QLocale().toString(QDate(1965, 9, 17), QLocale::ShortFormat));
        return 0;
    }
    TKxDateParts p;
    if (!SplitDateTime(x, &p)) {
        ErrorLog(QStringLiteral("WeekNum: ") + kBadCall + QStringLiteral(" DT = ") + ExpText(x));
        return 0;
    }
    // The formula puts a close into the next week (or either week, as the
    // rounding falls); the close ends its own week, so use an hour before it.
    if (p.day > kZeroDay && DowOfDay(p.day) == 6) {
        const int closeHour = CloseHourOfDay(p.day);
        if (p.msOfDay == closeHour * kMsPerHour)
            return WeekNumFormula(static_cast<double>(p.day) + (closeHour - 1) * kOneHour);
    }
    return WeekNumFormula(x);
}

// Returns the close as a fraction of a day. kind 2 judges by x's day and kind 3 by x's week; any
// other kind gives 23:00.
double CloseTime(int kind, double x, int* hour) {
    const bool old = (kind == 2 && DayNumber(x) < kCloseChangeDay) ||
                     (kind == 3 && WeekNum(x) < kCloseChangeWeek);
    const int h = old ? 22 : 23;
    if (hour) *hour = h;
    return h * kOneHour;
}

// True when x lies inside a trading week, the Friday close included. Otherwise x is moved to the
// last close before it and false is returned. After a logged failure, true is returned and x is
// unchanged.
bool CutToWorkWeek(double& x) {
    try {
        TKxDateParts p;
        if (!SplitDateTime(x, &p)) throw TKxException(QStringLiteral("invalid time ") + ExpText(x));
        int h = 23;
        const double close = CloseTime(2, x, &h);
        switch (DowOfDay(p.day)) {
        case 6: // Friday: the close itself is still inside
            if (p.msOfDay > h * kMsPerHour) {
                x = DayNumber(x) + close;
                return false;
            }
            return true;
        case 1: // Sunday before the 23:00 start
            if (p.msOfDay < 23 * kMsPerHour) {
                // Sunday before 23:00 still belongs to the weekend; two days back is Friday.
                x = DayNumber(x - 2) + close;
                return false;
            }
            return true;
        case 7:
            x = DayNumber(x - 1) + close;
            return false;
        default:
            return true;
        }
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CutToWorkWeek: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("CutToWorkWeek: ") + UnknownExceptionText());
    }
    return true;
}

// Weekend time in days between two moments: each week boundary crossed counts 49 hours before
// kCloseChangeWeek and 48 hours from it on. Example: ws = kCloseChangeWeek - 2 and we =
// kCloseChangeWeek + 1 give 48 + 2 * 49 = 146 hours.
double DeleteRestDaysDelta(const QString& chartCaption, double start, double end) {
    try {
        if (std::fabs(end - start) < 1e-7) return 0;
        if (end < start) {
            const QString caption =
                chartCaption.isEmpty() ? QStringLiteral("undefined") : chartCaption;
            ErrorLog(QStringLiteral("DeleteRestDaysDelta: ") + kBadCall +
                     QStringLiteral(" EndDate < StartDate ( StartDate: ") + ExpText(start) +
                     QStringLiteral(", EndDate: ") + ExpText(end) + QStringLiteral(", Chart: ") +
                     caption + QStringLiteral(")."));
            return 0;
        }
        // WeekNum logs a start that is no date; its weeks would be meaningless.
        const int ws = WeekNum(start);
        const int we = WeekNum(end);
        if (!(start > KXComputerZero) || !(end > KXComputerZero)) return 0;
        qint64 hours;
        if (we <= kCloseChangeWeek)
            hours = qint64(we - ws) * kOldGapHours;
        else if (ws > kCloseChangeWeek)
            hours = qint64(we - ws) * kNewGapHours;
        else
            hours = qint64(we - kCloseChangeWeek) * kNewGapHours +
                    qint64(kCloseChangeWeek - ws) * kOldGapHours;
        return hours / 24.0;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("DeleteRestDaysDelta: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("DeleteRestDaysDelta: ") + UnknownExceptionText());
    }
    return 0;
}

// delta is the weekend time, in days, to add to an offset of trading time counted from anchor. An
// anchor in a weekend gives false; a zero offset gives true with 0. Example in new weeks:
// Wednesday 23:00 plus 3 days has 2 days left to the close, so 48 weekend hours are added and the
// target is the following Monday 23:00.
bool InsertRestDaysDelta(double& delta, double anchor, double offset) {
    delta = 0;
    try {
        qint64 a = 0;
        qint64 o = 0;
        if (!ToMs(anchor, &a) || !ToMs(offset, &o)) {
            ErrorLog(QStringLiteral("InsertRestDaysDelta: ") + kBadCall + QStringLiteral(" DT = ") +
                     ExpText(anchor) + QStringLiteral(", offset = ") + ExpText(offset));
            return false;
        }
        double inside = anchor;
        if (!CutToWorkWeek(inside)) return false;
        qint64 k = WeekNum(anchor); // logs an anchor that is no date
        if (!(anchor > KXComputerZero)) return false;
        if (o == 0) return true;
        // Whole milliseconds: a target within half a millisecond of a week's
        // edge is on the edge. Weeks before kCloseChangeWeek are 4 days 23
        // hours long with weekends of 2 days 1 hour; from it on 5 and 2 days.
        qint64 hours = 0;
        if (o > 0) {
            const qint64 avail = WeekCloseMs(k) - a;
            // Landing exactly on the close counts as the next week's start, so its weekend is
            // added.
            if (o >= avail) {
                qint64 r = o - avail; // left to go from the next week's start
                hours = GapHoursAfter(k);
                ++k;
                if (k < kCloseChangeWeek) {
                    // Only the whole old weeks that lie before the change week are consumed at 49
                    // hours each; what is left is counted in new weeks.
                    const qint64 n = std::min<qint64>(kCloseChangeWeek - k, r / kOldWeekMs);
                    r -= n * kOldWeekMs;
                    hours += n * kOldGapHours;
                    k += n;
                }
                if (k >= kCloseChangeWeek) hours += (r / kNewWeekMs) * kNewGapHours;
            }
        } else {
            const qint64 avail = a - WeekStartMs(k);
            // The strict comparison, together with the r - 1 terms below, means that reaching a
            // week's start exactly does not add the weekend before it.
            if (-o > avail) {
                qint64 r = -o - avail; // left to go back from the previous week's close
                --k;
                hours = GapHoursAfter(k);
                if (k >= kCloseChangeWeek) {
                    // The new weeks from kCloseChangeWeek through k, inclusive.
                    const qint64 newWeeks = k - (kCloseChangeWeek - 1);
                    const qint64 n = (r - 1) / kNewWeekMs;
                    if (n < newWeeks) {
                        hours += n * kNewGapHours;
                        r = 0;
                    } else {
                        // Back through the first new week: the weekend before
                        // it is the last old one.
                        hours += (newWeeks - 1) * kNewGapHours + kOldGapHours;
                        r -= newWeeks * kNewWeekMs;
                        k = kCloseChangeWeek - 1;
                    }
                }
                if (r > 0 && k < kCloseChangeWeek) hours += ((r - 1) / kOldWeekMs) * kOldGapHours;
            }
            hours = -hours;
        }
        delta = hours / 24.0;
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("InsertRestDaysDelta: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("InsertRestDaysDelta: ") + UnknownExceptionText());
    }
    delta = 0;
    return false;
}

// ---- Days, minutes, intervals ----

int DayNumber(double x) {
    // Out of the date range it truncates instead, clamped to int; NaN and infinities give 0.
    TKxDateParts p;
    if (SplitDateTime(x, &p)) return static_cast<int>(p.day);
    if (!std::isfinite(x)) return 0;
    const double t = std::trunc(x);
    if (t >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (t <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(t);
}

// The day of the n-th weekday counting back from x's day, where x's day counts if it is a weekday.
// n = 1 on a Saturday gives the Friday. n <= 0 gives the day after x's day.
int TradeDays(int n, double x) {
    try {
        qint64 d = DayNumber(x);
        qint64 count = 0;
        // Any seven days in a row hold five weekdays.
        if (n - count > 5) {
            // Skips (n - 1) / 5 whole weeks, so at least one weekday is left for the loop and the
            // result lands on a weekday. n = 12 skips 14 days and counts 10; the loop then finds 2
            // more.
            const qint64 weeks = (n - count - 1) / 5;
            d -= 7 * weeks;
            count += 5 * weeks;
        }
        while (count < n) {
            if (IsWeekday(d)) ++count;
            --d;
        }
        const qint64 result = d + 1;
        if (result < std::numeric_limits<int>::min() || result > std::numeric_limits<int>::max())
            throw TKxException(QStringLiteral("day out of range"));
        return static_cast<int>(result);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TradeDays: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("TradeDays: ") + UnknownExceptionText());
    }
    return 0;
}

// Rounds up to the next whole minute: 10:15:30 becomes 10:16, and 10:15:00 stays. Zero or negative
// times, and times that cannot be split, become 0.
void CeilToMinute(double& x) {
    if (x <= 0) {
        x = 0;
        return;
    }
    TKxDateParts p;
    if (!SplitDateTime(x, &p)) {
        ErrorLog(QStringLiteral("CeilToMinute: ") + kBadCall + QStringLiteral(" DT = ") +
                 ExpText(x));
        x = 0;
        return;
    }
    if (p.msOfDay % 60000 == 0) return;
    const qint64 minutes = p.msOfDay / 60000 + 1;
    x = static_cast<double>(p.day) + minutes / 1440.0;
}

// Negative codes stand for day, week and month bars, with a month taken as 30 days; positive
// values are minutes. 0, and codes below -3, count as one minute.
double IntervalToDays(int interval) {
    switch (interval) {
    case -1:
        return 1;
    case -2:
        return 7;
    case -3:
        return 30;
    default:
        return interval > 0 ? interval * kOneMinute : kOneMinute;
    }
}

QString IntervalName(int interval) {
    switch (interval) {
    case -1:
        return T(QStringLiteral("День"));
    case -2:
        return T(QStringLiteral("Неделя"));
    case -3:
        return T(QStringLiteral("Месяц"));
    default:
        return interval > 0 ? QString::number(interval) : QStringLiteral("1");
    }
}

QString IntervalNameEn(int interval) {
    switch (interval) {
    case -1:
        return QStringLiteral("Daily");
    case -2:
        return QStringLiteral("Weekly");
    case -3:
        return QStringLiteral("Monthly");
    default:
        return interval > 0 ? QString::number(interval) : QStringLiteral("1");
    }
}

// Accepts the English names, the translated names IntervalName builds from, or a number. Anything
// else, 0 or below -3 gives 1.
int ParseInterval(const QString& text) {
    const QString t = text.trimmed().toUpper();
    if (t == QLatin1String("DAILY") || t == QStringLiteral("ДЕНЬ")) return -1;
    if (t == QLatin1String("WEEKLY") || t == QStringLiteral("НЕДЕЛЯ")) return -2;
    if (t == QLatin1String("MONTHLY") || t == QStringLiteral("МЕСЯЦ")) return -3;
    bool ok = false;
    const int v = t.toInt(&ok);
    if (!ok || v == 0 || v < -3) return 1;
    return v;
}

// ---- HTTP dates ----

bool ParseInternetDate(QString& text, double& x) {
    // Consumes text: any part left after the time, such as a zone name, stays in it. The date may
    // be day-first or month-first, separated by blanks or dashes, and a leading weekday is
    // skipped. A time may come before the year. x is 0 whenever false is returned.
    x = 0;
    try {
        text = text.trimmed();
        if (text.size() >= 3 && IsDayName(text.left(3))) {
            if (text.size() > 4 && text.at(3) == QLatin1Char(',') && text.at(4) != QLatin1Char(' '))
                text.insert(4, QLatin1Char(' '));
            Fetch(text, u" ");
            TrimLeft(text);
        }
        QString sep = QStringLiteral(" ");
        // The search starts at index 1, so a leading character is never taken as the separator. A
        // dash decides the separator only when it comes before the first blank, as in "DD-Mon-YY
        // hh:mm".
        const qsizetype dash = text.indexOf(QLatin1Char('-'), 1);
        if (dash >= 0) {
            const qsizetype blank = text.indexOf(QLatin1Char(' '));
            if (blank < 0 || dash < blank) sep = QStringLiteral("-");
        }
        int day = 1;
        int month = 0;
        const qsizetype firstSep = text.indexOf(sep);
        if (MonthOfName(firstSep < 0 ? text : text.left(firstSep)) != 0) {
            month = MonthOfName(Fetch(text, sep));
            TrimLeft(text);
            day = ToIntDef(Fetch(text, sep), 1);
            TrimLeft(text);
        } else {
            day = ToIntDef(Fetch(text, sep), 1);
            TrimLeft(text);
            month = MonthOfName(Fetch(text, sep));
            TrimLeft(text);
        }
        bool ok = false;
        QString piece = Fetch(text, u" ");
        int year = ToIntDef(piece, 0, &ok);
        // The piece is not a year, so it is taken as a time. The year is read from the next piece,
        // and the time is put back in front of the rest for the time parsing below.
        if (!ok) {
            // A time written before the year (the asctime form).
            const QString kept = piece;
            year = ToIntDef(Fetch(text, u" "), 0, &ok);
            if (!ok) return false;
            text = kept + QLatin1Char(' ') + text;
            TrimRight(text);
        }
        TrimLeft(text);
        // 0..99 go through TwoDigitYear; 100..999 are read as years since 1900.
        if (year >= 0 && year <= 99)
            year = TwoDigitYear(year);
        else if (year >= 100 && year <= 999)
            year += 1900;
        const QDate date(year, month, day);
        if (year < 1 || !date.isValid()) return false;
        double result = EncodeDate(date);
        bool am = false;
        bool pm = false;
        if (qsizetype i = text.indexOf(QLatin1String("AM")); i >= 0) {
            am = true;
            text.truncate(i);
        } else if (qsizetype j = text.indexOf(QLatin1String("PM")); j >= 0) {
            pm = true;
            text.truncate(j);
        }
        // Both '.' and ':' are accepted between the hour, minute and second; without either no
        // time is read, and the result is midnight.
        const QString timeSep =
            text.contains(QLatin1Char('.')) ? QStringLiteral(".") : QStringLiteral(":");
        if (text.contains(timeSep)) {
            QString t = Fetch(text, u" ");
            int hour = ToIntDef(Fetch(t, timeSep), 0);
            const int minute = ToIntDef(Fetch(t, timeSep), 0);
            const int second = ToIntDef(Fetch(t, u" "), 0);
            TrimLeft(text);
            // 12 AM is hour 0; 1..11 PM add 12.
            if (am && hour == 12) hour = 0;
            if (pm && hour < 12) hour += 12;
            if (!QTime::isValid(hour, minute, second)) return false;
            result += EncodeTime(hour, minute, second);
        }
        x = result;
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ParseInternetDate: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("ParseInternetDate: ") + UnknownExceptionText());
    }
    x = 0;
    return false;
}

// Returns 0 for anything it cannot read. Text from ';' on is dropped, and any zone is not applied.
// A blank as the fourth character marks the "Wkd Mon D ..." form, with the year before or after
// the time; otherwise "Wkd, DD Mon YYYY ..." or the dash form is read.
double RFC822ToDateTime(const QString& source) {
    try {
        QString text = source;
        if (const qsizetype semi = text.indexOf(QLatin1Char(';')); semi >= 0) text.truncate(semi);
        const QChar fourth = text.size() >= 4 ? text.at(3) : QChar();
        text = text.toUpper();
        QString dayText, monthText, yearText, hourText, minuteText, secondText;
        if (fourth == QLatin1Char(' ')) {
            text.remove(0, 4);
            text = text.trimmed();
            monthText = Take(text, u" ");
            dayText = Take(text, u" ");
            // The year precedes the time unless the text already starts with "hh:".
            if (text.size() < 3 || text.at(2) != QLatin1Char(':')) yearText = Take(text, u" ");
            hourText = Take(text, u":");
            minuteText = TakePair(text);
            secondText = TakePair(text);
            if (!text.isEmpty() && text.at(0).isDigit()) yearText = Take(text, u" ");
        } else {
            const qsizetype blank = text.indexOf(QLatin1Char(' '));
            text = blank < 0 ? QString() : text.mid(blank + 1).trimmed();
            QString dateSep = QStringLiteral(" ");
            if (fourth != QLatin1Char(',') && text.left(4).contains(QLatin1Char('-')))
                dateSep = QStringLiteral("-");
            dayText = Take(text, dateSep);
            monthText = Take(text, dateSep);
            yearText = Take(text, u" ");
            hourText = Take(text, u":");
            minuteText = TakePair(text);
            secondText = TakePair(text);
        }
        // "JAN" sits at index 2 of the padded string, so (2 + 1) / 3 = 1; "DEC" at 35 gives 12. A
        // missing name gives (-1 + 1) / 3 = 0, which fails the date check.
        const int month =
            monthText.isEmpty()
                ? 0
                : static_cast<int>(
                      (QStringLiteral("  JANFEBMARAPRMAYJUNJULAUGSEPOCTNOVDEC").indexOf(monthText) +
                       1) /
                      3);
        const int day = ToIntDef(dayText, 1);
        bool ok = false;
        int year = ToIntDef(yearText, 0, &ok);
        // A missing or negative year is replaced by the current local year.
        if (!ok || year < 0)
            year = Kx().LocalNow().date().year();
        else if (year < 100)
            year = TwoDigitYear(year); // RFC 850 writes two digits
        const int hour = ToIntDef(hourText, 0);
        const int minute = ToIntDef(minuteText, 0);
        const int second = ToIntDef(secondText, 0);
        const QDate date(year, month, day);
        if (!date.isValid() || !QTime::isValid(hour, minute, second)) return 0;
        return EncodeDate(date) + EncodeTime(hour, minute, second);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("RFC822ToDateTime: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("RFC822ToDateTime: ") + UnknownExceptionText());
    }
    return 0;
}

// ---- Prices as text ----

int f2s(int digits, float value, char* buffer, int size) {
    // Writes at most size characters with no terminator and returns the count. 0 means failure and
    // is logged. Negative digits fail, and more than 18 count as 18.
    try {
        if (digits < 0)
            throw TKxException(QStringLiteral("invalid digits ") + QString::number(digits));
        if (!buffer || size <= 0) throw TKxException(QStringLiteral("no buffer"));
        digits = std::min(digits, kMaxF2sDigits);
        int n = 0;
        if (std::isnan(value)) {
            n = Put("NAN", 3, buffer, size);
        } else if (std::isinf(value)) {
            n = value < 0 ? Put("-INF", 4, buffer, size) : Put("INF", 3, buffer, size);
        } else {
            bool done = false;
            if (digits <= 12) {
                const double scaled = static_cast<double>(value) * kPow10[digits];
                // Below 4e18 the scaled value fits in long long for llround. Example: 1.005f is
                // exactly 1.00499999523..., so scaled by 100 it rounds to 100 and prints "1.00".
                if (std::fabs(scaled) < 4e18) {
                    n = F2sScaled(std::llround(scaled), digits, buffer, size);
                    done = true;
                }
            }
            if (!done) n = F2sGeneral(digits, value, buffer, size);
        }
        if (n == 0) throw TKxException(QStringLiteral("buffer too small"));
        return n;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("f2s ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("f2s ") + UnknownExceptionText());
    }
    return 0;
}

QString f2s(int digits, float value) {
    // Room for the widest float at 18 digits. A failure yields an empty string.
    char buffer[160];
    const int n = f2s(digits, value, buffer, static_cast<int>(sizeof buffer));
    return QString::fromLatin1(buffer, n);
}

// An empty text gives 0. A text of blanks only, or any other unreadable text, throws TKxException,
// as does a number outside float's range. Only the first comma becomes a decimal point. The whole
// text must be consumed.
float s2f(const QString& text) {
    if (text.isEmpty()) return 0;
    QString t = text.trimmed();
    if (const qsizetype comma = t.indexOf(QLatin1Char(',')); comma >= 0)
        t[comma] = QLatin1Char('.');
    const QByteArray bytes = t.toLatin1();
    const char* first = bytes.constData();
    const char* last = first + bytes.size();
    const char* p = first;
    if (p < last && (*p == '+' || *p == '-')) ++p;
    // Digits or a point must follow the sign: no "inf", "nan" or hex.
    const bool numeric = p < last && ((*p >= '0' && *p <= '9') || *p == '.');
    double v = 0;
    if (numeric) {
        // from_chars does not take a leading "+".
        const char* from = (*first == '+') ? first + 1 : first;
        const auto r = std::from_chars(from, last, v, std::chars_format::general);
        if (r.ec == std::errc() && r.ptr == last && std::isfinite(v) &&
            std::fabs(v) <= std::numeric_limits<float>::max())
            return static_cast<float>(v);
        if (r.ec == std::errc() && r.ptr == last)
            throw TKxException(QStringLiteral("s2f: ") + text + QStringLiteral(" '") + text +
                               QStringLiteral("' is out of the range of a price"));
    }
    throw TKxException(QStringLiteral("s2f: ") + text + QStringLiteral(" '") + text +
                       QStringLiteral("' is not a valid floating point value"));
}

} // namespace kx
