/*
 * Checks the trading-time, time-zone, date-parsing and number-formatting helpers from ws_Time,
 * using hand-picked cases and a brute-force reference. The reference, the walker namespace,
 * classifies each minute of the server's trading week, whose Friday close moved from 22:00 to
 * 23:00. Points draws reproducible random minutes from a fixed seed and feeds them to both the
 * helpers and the walker, so any disagreement fails with the printed dates. The TimeTest fixture
 * routes the log into a panel so each test can assert which errors were written. Tests that depend
 * on the clock or zone set env.now and env.ctx.LocalZone before calling DetectTimeZone or
 * InitWorkWeek. Counting replacements for malloc, calloc and realloc let one test assert that the
 * hot paths obtain no heap memory.
 */
#include "ws_Time.h"

#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_Utils.h"

#include <QCoreApplication>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>
#include <string>

// Every heap allocation of the process, Qt's included, passes through these;
// they count and hand over to the C library.
extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* p, size_t size);
namespace {
// Relaxed atomic increments are enough because the tests only compare totals taken before and
// after a loop; no other memory is ordered by this counter. free is not counted because only new
// requests matter.
std::atomic<long> g_allocations{0};
} // namespace
// Defining malloc in the program takes the place of the C library's symbol at link time.
// Forwarding to __libc_malloc reaches glibc's real allocator without calling this function again,
// which would otherwise recurse forever.
extern "C" void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t count, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(count, size);
}
// Every realloc counts as an allocation, even one that shrinks a block or receives a null pointer.
// The hot-path test expects exactly zero, so any call at all is flagged.
extern "C" void* realloc(void* p, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

namespace kx {
namespace {

using ::testing::HasSubstr;

// Builds a date-time as whole days plus the day fraction. For example, DT(2016, 3, 4, 23) gives
// 42433 + 23/24 ≈ 42433.9583, the new Friday close.
double DT(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// Wall-clock instants in UTC, used to set the fixture's clock (env.now) and as the expected
// instants in the zone cases.
QDateTime Utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone::utc());
}

// Formats a value with its weekday and milliseconds for failure messages, so a failing case shows
// which day of the week it fell on and how far it was from a boundary.
std::string Text(double x) {
    return ToQDateTime(x).toString(QStringLiteral("ddd dd.MM.yyyy hh:mm:ss.zzz")).toStdString();
}

constexpr double kTiny = 1e-9; // far below a millisecond (1.16e-8 days)

// Attaching the panel in the constructor makes every error logged during a test appear in
// Errors(). The destructor body runs before the members are destroyed, so the context is detached
// while the panel still exists.
class TimeTest : public ::testing::Test {
protected:
    TimeTest() { env.ctx.SetLogPanel(&panel); }
    ~TimeTest() override { env.ctx.SetLogPanel(nullptr); }
    // Returns the error lines collected so far. Some tests call it twice and expect the same lines
    // both times, so reading does not clear them.
    QStringList Errors() const { return test::ErrorLines(panel); }
    TKXIniFile& Ini() { return *env.ctx.Ini; }

    test::KxTestEnv env;
    TLogPanel panel;
};

// ---- A reference trading week, walked minute by minute ----
// Minutes count from 1899-12-30. The week runs from Sunday 23:00 to the
// Friday close: 22:00 before Friday 4 March 2016 (day 42433), 23:00 from it.
namespace walker {

constexpr qint64 kMinPerDay = 1440;

// Maps a day count to 1 for Sunday through 7 for Saturday. Day 42433 gives 42433 % 7 = 6, then (6
// + 13) % 7 + 1 = 6, which is Friday. Day 0 gives 7, Saturday. The added 7 keeps the remainder
// non-negative for days before the epoch.
int Dow(qint64 day) {
    return static_cast<int>(((day % 7) + 7 + 6) % 7) + 1;
} // 1 = Sunday
int CloseHour(qint64 day) {
    return day < 42433 ? 22 : 23;
}

// The minute [m, m + 1) is trading time.
bool Trading(qint64 m) {
    const qint64 day = m / kMinPerDay;
    const int mod = static_cast<int>(m % kMinPerDay);
    switch (Dow(day)) {
    case 7:
        return false;
    case 1:
        return mod >= 23 * 60;
    case 6:
        return mod < CloseHour(day) * 60;
    default:
        return true;
    }
}

// True only for the single minute that starts exactly at a Friday close, which Trading excludes.
bool IsClose(qint64 m) {
    const qint64 day = m / kMinPerDay;
    return Dow(day) == 6 && m % kMinPerDay == CloseHour(day) * 60;
}

// Inside the week: a trading minute or the close itself.
bool Inside(qint64 m) {
    // The close counts as inside the week even though it is not trading. This matches
    // CutToWorkWeek, which returns true at the close and leaves the value unchanged there.
    return Trading(m) || IsClose(m);
}

// Counts the non-trading minutes in the half-open range [s, e). The cost grows with the length of
// the span, so callers either keep spans short or accept the cost once per case.
qint64 WeekendMinutes(qint64 s, qint64 e) {
    qint64 n = 0;
    for (qint64 m = s; m < e; ++m)
        if (!Trading(m)) ++n;
    return n;
}

qint64 TradingMinutes(qint64 s, qint64 e) {
    return (e - s) - WeekendMinutes(s, e);
}

// Counts closes in [s, e): a close at s counts and a close at e does not. This matches WeekNum,
// whose value rises only after a close, so WeekNum(e) - WeekNum(s) should equal this count.
qint64 ClosesIn(qint64 s, qint64 e) {
    qint64 n = 0;
    for (qint64 m = s; m < e; ++m)
        if (IsClose(m)) ++n;
    return n;
}

// n trading minutes from a (back for n < 0), ending at the start of a
// trading minute.
qint64 Walk(qint64 a, qint64 n) {
    if (n == 0) return a;
    qint64 t = a;
    if (n > 0) {
        for (qint64 left = n; left > 0; ++t)
            if (Trading(t)) --left;
        while (!Trading(t))
            ++t;
        return t;
    }
    for (qint64 left = -n; left > 0;)
        if (Trading(--t)) --left;
    return t;
}

// The end of the last trading minute before m.
qint64 CloseBefore(qint64 m) {
    while (!Trading(m - 1))
        --m;
    return m;
}

// Returns the first close at or after m. If m is a close, m itself is returned.
qint64 NextClose(qint64 m) {
    qint64 day = m / kMinPerDay;
    while (Dow(day) != 6 || day * kMinPerDay + CloseHour(day) * 60 < m)
        ++day;
    return day * kMinPerDay + CloseHour(day) * 60;
}

// Converting to days and rounding back with llround to the nearest minute absorbs the floating
// error of day fractions, so minute counts compare exactly.
double Days(qint64 m) {
    return m / 1440.0;
}
qint64 Minutes(double x) {
    return std::llround(x * 1440);
}

} // namespace walker

// Random points from October 2015 to June 2016, across the change of the
// close; now and then exactly a close or a week's start.
class Points {
public:
    explicit Points(std::uint64_t seed) : m_rng(seed) {}
    qint64 Any() {
        return std::uniform_int_distribution<qint64>(walker::Minutes(DT(2015, 10, 1)),
                                                     walker::Minutes(DT(2016, 6, 1)))(m_rng);
    }
    qint64 Inside() {
        const int kind = std::uniform_int_distribution<int>(0, 9)(m_rng);
        if (kind == 0) return walker::NextClose(Any());
        if (kind == 1) {
            const qint64 c = walker::NextClose(Any());
            // Subtracting the close hour from the close gives Friday 00:00. Adding two days gives
            // Sunday 00:00, and adding 23 hours gives the Sunday 23:00 start of the next week.
            return c - walker::CloseHour(c / 1440) * 60 + 2 * 1440 + 23 * 60; // Sunday 23:00
        }
        qint64 m;
        do
            m = Any();
        while (!walker::Trading(m));
        return m;
    }
    // Both bounds are inclusive, as uniform_int_distribution draws from the closed range [lo, hi].
    qint64 Int(qint64 lo, qint64 hi) {
        return std::uniform_int_distribution<qint64>(lo, hi)(m_rng);
    }

private:
    std::mt19937_64 m_rng;
};

// ---- Rounding to the millisecond ----

TEST_F(TimeTest, ValuesAHairBelowABoundaryCountAsTheBoundary) {
    // Sixty minutes added one by one fall short of the whole hour.
    double tenOClock = DT(2016, 3, 4, 9);
    for (int i = 0; i < 60; ++i)
        tenOClock += kOneMinute;
    double midnight = DT(2016, 3, 4, 23);
    for (int i = 0; i < 60; ++i)
        midnight += kOneMinute;
    ASSERT_NE(tenOClock, DT(2016, 3, 4, 10)) << "the sums should miss the exact values";
    // 1e-11 days is under a microsecond, which rounds to Saturday 00:00. By contrast, 0.6 ms
    // before midnight stays on Friday 42433, because values are rounded to the nearest millisecond
    // before taking the day.
    const double justBelowSaturday = DT(2016, 3, 5) - 1e-11;

    EXPECT_EQ(DayNumber(midnight), static_cast<int>(EncodeDate(2016, 3, 5)));
    EXPECT_EQ(DayNumber(justBelowSaturday), static_cast<int>(EncodeDate(2016, 3, 5)));
    EXPECT_EQ(DayNumber(DT(2016, 3, 5) - 1.0 / 86400000 * 0.6), 42433); // 0.6 ms before

    double x = tenOClock;
    CeilToMinute(x);
    EXPECT_EQ(x, tenOClock) << "a whole minute stays";
    // A value 0.4 ms past a whole minute rounds to that minute and is left untouched. At 0.6 ms
    // past, it rounds to the next millisecond and is then carried up to 10:01.
    x = DT(2016, 3, 4, 10) + 0.4 * kOneMs;
    CeilToMinute(x);
    EXPECT_EQ(x, DT(2016, 3, 4, 10) + 0.4 * kOneMs);
    x = DT(2016, 3, 4, 10) + 0.6 * kOneMs;
    CeilToMinute(x);
    EXPECT_NEAR(x, DT(2016, 3, 4, 10, 1), kTiny);

    // Because of the millisecond rounding, the drifted midnight prints as 00:00:00.000 on 5 March,
    // not as a late time on 4 March.
    const TKxZoneTexts t = Gmt1ToGmtX(kZoneServer, 1, midnight, false, "hh:mm:ss.zzz");
    EXPECT_EQ(t.date, "05.03.2016");
    EXPECT_EQ(t.time, "00:00:00.000");
    EXPECT_EQ(TradeDays(1, justBelowSaturday), 42433) << "Saturday's Friday";

    // Friday 4 March 2016 23:00 is the close: a hair past it is still the close.
    x = DT(2016, 3, 4, 23) + 1e-11;
    EXPECT_TRUE(CutToWorkWeek(x));
    EXPECT_EQ(WeekNum(DT(2016, 3, 4, 23) + 1e-11), 2632);
    x = DT(2016, 3, 4, 23) + 1.5 * kOneMs;
    EXPECT_FALSE(CutToWorkWeek(x));
    EXPECT_NEAR(x, DT(2016, 3, 4, 23), kTiny);
    EXPECT_TRUE(Errors().isEmpty());
}

// ---- Week numbers ----

TEST_F(TimeTest, WeekNumAroundTheChangeOfTheClose) {
    // These cases show that a close belongs to the week it ends. On 26 February the old close at
    // 22:00 is still week 2631 and 22:01 is 2632. On 4 March 22:30 is still 2632 because the close
    // moved to 23:00. Sunday 23:00 starts count in the new week. The 1965 pair marks the edge
    // between weeks 0 and 1.
    const std::pair<double, int> cases[] = {
        {DT(2016, 3, 4, 21), 2632},     {DT(2016, 3, 4, 22, 30), 2632},
        {DT(2016, 3, 4, 23, 30), 2633}, {DT(2016, 3, 4, 22), 2632},
        {DT(2016, 3, 4, 23), 2632},     {DT(2016, 2, 26, 22), 2631},
        {DT(2016, 2, 26, 22, 1), 2632}, {DT(2016, 3, 11, 23), 2633},
        {DT(2016, 3, 11, 23, 1), 2634}, {KXComputerZero + kOneMinute, 0},
        {DT(1965, 9, 24, 22), 0},       {DT(1965, 9, 24, 22, 1), 1},
        {DT(2016, 2, 28, 23), 2632},    {DT(2016, 3, 6, 23), 2633},
    };
    for (const auto& [x, week] : cases)
        EXPECT_EQ(WeekNum(x), week) << Text(x);
    EXPECT_TRUE(Errors().isEmpty());
}

// Both KXComputerZero and 0 are rejected with a result of 0 and one logged line each. Only the
// first line's text is checked.
TEST_F(TimeTest, WeekNumOfNoDateIsZeroAndLogged) {
    EXPECT_EQ(WeekNum(KXComputerZero), 0);
    EXPECT_EQ(WeekNum(0), 0);
    const QStringList errors = Errors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_THAT(errors[0].toStdString(), HasSubstr("WeekNum: Неверный вызов функции. DT <= "));
}

// For week k, the day 42433 + 7(k - 2632) is its closing Friday, and weeks before 2632 close at
// 22:00. For example, k = 2631 gives day 42426 at 22:00. Each close must number k, one minute
// later k + 1, and the Wednesday two days earlier k. ASSERT stops at the first miss instead of
// printing thousands of failures.
TEST_F(TimeTest, EveryCloseEndsItsOwnWeek) {
    // In plain arithmetic a close falls into the next week (or either week,
    // as the rounding goes); the close belongs to the week it ends.
    for (int k = 0; k < 3200; ++k) {
        const qint64 day = 42433 + 7 * qint64(k - 2632);
        const double close = day + (k < 2632 ? 22.0 : 23.0) / 24;
        ASSERT_EQ(WeekNum(close), k) << Text(close);
        ASSERT_EQ(WeekNum(close + kOneMinute), k + 1) << Text(close);
        ASSERT_EQ(WeekNum(close - 2), k) << Text(close);
    }
}

// Every 7th start and every 5th end is moved onto a close, so the boundary case is hit often. The
// swap is needed because moving s forward can pass e. The difference between week numbers must
// equal the walker's count of closes in [s, e).
TEST_F(TimeTest, WeekNumAdvancesAtEveryCloseLikeTheWalker) {
    Points pts(11);
    for (int i = 0; i < 3000; ++i) {
        qint64 s = pts.Any();
        qint64 e = s + pts.Int(0, 30 * 1440);
        if (i % 7 == 0) s = walker::NextClose(s);
        if (i % 5 == 0) e = walker::NextClose(e);
        if (e < s) std::swap(s, e);
        ASSERT_EQ(WeekNum(walker::Days(e)) - WeekNum(walker::Days(s)), walker::ClosesIn(s, e))
            << Text(walker::Days(s)) << " .. " << Text(walker::Days(e));
    }
}

// CloseTime returns the close as a fraction of a day and, when a pointer is given, also writes the
// hour. As the cases show, kind 2 follows the day of x (3 March gives 22, 4 March gives 23). Kind
// 3 follows the week of x, so Monday 29 February already gives 23. The call at the end omits the
// pointer.
TEST_F(TimeTest, CloseTimeByKind) {
    struct Case {
        int kind;
        double x;
        int hour;
    };
    const Case cases[] = {
        {2, DT(2016, 3, 3, 12), 22},  {2, DT(2016, 3, 4, 12), 23},
        {3, DT(2016, 2, 26, 21), 22}, {3, DT(2016, 2, 29, 12), 23}, // week 2632 closes at 23:00
        {3, DT(2016, 3, 4, 23), 23},  {1, DT(2010, 1, 1), 23},
        {0, DT(2010, 1, 1), 23},      {2, DT(2030, 1, 1), 23},
    };
    for (const Case& c : cases) {
        int hour = -1;
        EXPECT_NEAR(CloseTime(c.kind, c.x, &hour), c.hour / 24.0, kTiny) << c.kind << Text(c.x);
        EXPECT_EQ(hour, c.hour);
    }
    EXPECT_NEAR(CloseTime(2, DT(2016, 3, 1)), 22 / 24.0, kTiny);
}

// ---- Cutting to the trading week ----

TEST_F(TimeTest, CutToWorkWeekCases) {
    struct Case {
        double x;
        bool inside;
        double result;
    };
    const Case cases[] = {
        {DT(2016, 3, 12, 12), false, DT(2016, 3, 11, 23)},     // Saturday
        {DT(2016, 3, 13, 22, 59), false, DT(2016, 3, 11, 23)}, // Sunday before the start
        {DT(2016, 3, 13, 23), true, DT(2016, 3, 13, 23)},      // the start
        {DT(2016, 3, 11, 23), true, DT(2016, 3, 11, 23)},      // the close
        {DT(2016, 3, 11, 23, 0, 0, 1), false, DT(2016, 3, 11, 23)},
        {DT(2016, 3, 9, 3), true, DT(2016, 3, 9, 3)},
        {DT(2016, 2, 26, 22), true, DT(2016, 2, 26, 22)}, // old close
        {DT(2016, 2, 26, 22, 0, 0, 1), false, DT(2016, 2, 26, 22)},
        {DT(2016, 2, 27, 0), false, DT(2016, 2, 26, 22)},
        {DT(2016, 2, 28, 0), false, DT(2016, 2, 26, 22)},
        {DT(2016, 3, 4, 22, 30), true, DT(2016, 3, 4, 22, 30)}, // the change day
        {DT(2016, 3, 5, 12), false, DT(2016, 3, 4, 23)},
    };
    for (const Case& c : cases) {
        double x = c.x;
        EXPECT_EQ(CutToWorkWeek(x), c.inside) << Text(c.x);
        EXPECT_NEAR(x, c.result, kTiny) << Text(c.x);
    }
}

// A quarter of the points lie within two minutes of a close, so the edges are tested densely. The
// expected result is m itself when inside, otherwise the walker's CloseBefore(m).
TEST_F(TimeTest, CutToWorkWeekAgreesWithTheWalker) {
    Points pts(12);
    for (int i = 0; i < 20000; ++i) {
        const qint64 m = i % 4 == 0 ? walker::NextClose(pts.Any()) + pts.Int(-2, 2) : pts.Any();
        double x = walker::Days(m);
        const bool inside = CutToWorkWeek(x);
        ASSERT_EQ(inside, walker::Inside(m)) << Text(walker::Days(m));
        ASSERT_EQ(walker::Minutes(x), inside ? m : walker::CloseBefore(m)) << Text(walker::Days(m));
    }
}

// ---- Weekend deltas ----

TEST_F(TimeTest, DeleteRestDaysDeltaCases) {
    EXPECT_NEAR(DeleteRestDaysDelta("c", DT(2016, 2, 24, 12), DT(2016, 3, 9, 12)), 4 + 1 / 24.0,
                kTiny);
    EXPECT_EQ(DeleteRestDaysDelta("c", DT(2016, 3, 7, 12), DT(2016, 3, 10, 12)), 0);
    EXPECT_EQ(DeleteRestDaysDelta("c", DT(2016, 3, 7, 12), DT(2016, 3, 7, 12) + 1e-8), 0);
    EXPECT_NEAR(DeleteRestDaysDelta("c", DT(2015, 3, 4, 12), DT(2015, 3, 11, 12)), 2 + 1 / 24.0,
                kTiny);
    EXPECT_NEAR(DeleteRestDaysDelta("c", DT(2017, 3, 4, 12), DT(2017, 3, 11, 12)), 2, kTiny);
    // The week of the change closes at 23:00; the weekend before it is old.
    EXPECT_NEAR(DeleteRestDaysDelta("c", DT(2016, 2, 26, 21), DT(2016, 3, 2)), 2 + 1 / 24.0, kTiny);
    EXPECT_NEAR(DeleteRestDaysDelta("c", DT(2016, 3, 4, 23), DT(2016, 3, 6, 23)), 2, kTiny);
    EXPECT_TRUE(Errors().isEmpty());
}

// An end before the start yields 0 and logs the chart caption. An empty caption prints as
// undefined. 42438.5 in the expected message is DT(2016, 3, 9, 12).
TEST_F(TimeTest, DeleteRestDaysDeltaRejectsAnEndBeforeTheStart) {
    EXPECT_EQ(DeleteRestDaysDelta("EURUSD, 5", DT(2016, 3, 9, 12), DT(2016, 3, 8, 12)), 0);
    EXPECT_EQ(DeleteRestDaysDelta(QString(), DT(2016, 3, 9, 12), DT(2016, 3, 8, 12)), 0);
    const QStringList errors = Errors();
    ASSERT_EQ(errors.size(), 2);
    EXPECT_THAT(errors[0].toStdString(),
                HasSubstr("DeleteRestDaysDelta: Неверный вызов функции. EndDate < StartDate ( "
                          "StartDate: 4.24385000000000E+004, EndDate: 4.24375000000000E+004, "
                          "Chart: EURUSD, 5)."));
    EXPECT_THAT(errors[1].toStdString(), HasSubstr("Chart: undefined)."));
}

// The single logged line comes from WeekNum, the function that rejects the zero start.
TEST_F(TimeTest, DeleteRestDaysDeltaFromNoDateIsZero) {
    EXPECT_EQ(DeleteRestDaysDelta("c", 0, DT(2016, 3, 8)), 0);
    ASSERT_EQ(Errors().size(), 1);
    EXPECT_THAT(Errors()[0].toStdString(), HasSubstr("WeekNum: "));
}

// Spans are capped at 70 days so the minute-by-minute reference stays cheap. Every tenth pair is
// an empty span, which must give 0 weekend time.
TEST_F(TimeTest, DeleteRestDaysDeltaAgreesWithTheWalker) {
    Points pts(13);
    for (int i = 0; i < 1500; ++i) {
        qint64 s = pts.Inside();
        qint64 e = i % 10 == 0 ? s : pts.Inside();
        if (e < s) std::swap(s, e);
        if (e - s > 70 * 1440) continue;
        const double d = DeleteRestDaysDelta("walker", walker::Days(s), walker::Days(e));
        ASSERT_EQ(std::llround(d * 1440), walker::WeekendMinutes(s, e))
            << Text(walker::Days(s)) << " .. " << Text(walker::Days(e));
    }
    EXPECT_TRUE(Errors().isEmpty());
}

// The offset is trading time, and the delta is the weekend time to add. Nearly ten trading days
// back (-9.9583) plus a delta of -4.0417 totals -14 calendar days. Running it forward from the
// target gives the same delta with the sign flipped.
TEST_F(TimeTest, InsertRestDaysDeltaBackAcrossTheLastOldWeekend) {
    // From Wednesday 9 March 2016 12:00 back by the trading time to Wednesday
    // 24 February 12:00 (14 days less one new and one old weekend).
    const double anchor = DT(2016, 3, 9, 12);
    const double offset = -(14 - (4 + 1 / 24.0));
    double delta = 0;
    ASSERT_TRUE(InsertRestDaysDelta(delta, anchor, offset));
    EXPECT_NEAR(delta, -(4 + 1 / 24.0), kTiny);
    EXPECT_NEAR(anchor + offset + delta, DT(2016, 2, 24, 12), kTiny);
    // And forward again.
    ASSERT_TRUE(InsertRestDaysDelta(delta, DT(2016, 2, 24, 12), -offset));
    EXPECT_NEAR(delta, 4 + 1 / 24.0, kTiny);
}

// delta starts at -1 so the Saturday case can show it is reset to 0 when the call fails. From the
// close, an offset of 0 stays put and one minute forward lands on Sunday 23:01. Stepping one
// minute back from Sunday 23:01 stops at 23:00, and from 23:00 it goes back to Friday 22:59. Ten
// trading days back from 9 March 12:00 need 4 days 1 hour of weekends, landing on 24 February
// 11:00.
TEST_F(TimeTest, InsertRestDaysDeltaCases) {
    struct Case {
        double anchor;
        double offset;
        bool ok;
        double target; // anchor + offset + delta
    };
    const Case cases[] = {
        {DT(2016, 3, 12, 12), 1, false, 0}, // Saturday
        {DT(2016, 3, 9, 12), 0, true, DT(2016, 3, 9, 12)},
        {DT(2016, 3, 11, 23), 0, true, DT(2016, 3, 11, 23)},              // the close stays
        {DT(2016, 3, 11, 23), kOneMinute, true, DT(2016, 3, 13, 23, 1)},  // from the close on
        {DT(2016, 3, 11, 22, 59), kOneMinute, true, DT(2016, 3, 13, 23)}, // onto the next start
        {DT(2016, 3, 13, 23, 1), -kOneMinute, true, DT(2016, 3, 13, 23)}, // onto this start
        {DT(2016, 3, 13, 23), -kOneMinute, true, DT(2016, 3, 11, 22, 59)},
        {DT(2016, 2, 28, 23), -kOneMinute, true, DT(2016, 2, 26, 21, 59)}, // old weekend
        {DT(2016, 2, 26, 21, 59), kOneMinute, true, DT(2016, 2, 28, 23)},
        {DT(2016, 3, 9, 12), 5, true, DT(2016, 3, 16, 12)},            // one new week
        {DT(2015, 3, 9, 12), 5 - 1 / 24.0, true, DT(2015, 3, 16, 12)}, // one old week
        {DT(2016, 3, 9, 12), -10, true, DT(2016, 2, 24, 11)},          // 4 days 1 hour of weekends
    };
    for (const Case& c : cases) {
        double delta = -1;
        EXPECT_EQ(InsertRestDaysDelta(delta, c.anchor, c.offset), c.ok) << Text(c.anchor);
        if (c.ok)
            EXPECT_NEAR(c.anchor + c.offset + delta, c.target, kTiny)
                << Text(c.anchor) << " + " << c.offset;
        else
            EXPECT_EQ(delta, 0);
    }
    EXPECT_TRUE(Errors().isEmpty());
}

// Both deltas against the walker: the target is the walked time, and the
// weekend time between the anchor and the target is the delta.
void CheckInsert(qint64 a, qint64 o) {
    const double anchor = walker::Days(a);
    const double offset = walker::Days(o);
    double delta = 0;
    ASSERT_TRUE(InsertRestDaysDelta(delta, anchor, offset)) << Text(anchor);
    // target - a - o is the signed weekend time the walk skipped, which is what the delta must
    // equal.
    const qint64 target = walker::Walk(a, o);
    ASSERT_EQ(std::llround(delta * 1440), target - a - o)
        << Text(anchor) << " offset " << o << " min, walked to " << Text(walker::Days(target));
    const double reached = anchor + offset + delta;
    double inside = reached;
    ASSERT_TRUE(CutToWorkWeek(inside)) << Text(reached);
    const double back = reached < anchor ? DeleteRestDaysDelta("w", reached, anchor)
                                         : DeleteRestDaysDelta("w", anchor, reached);
    ASSERT_NEAR(back, std::fabs(delta), kTiny) << Text(anchor) << " -> " << Text(reached);
}

// Offsets of up to ±40000 minutes (about 28 days) cross several weekends.
TEST_F(TimeTest, InsertRestDaysDeltaAgreesWithTheWalker) {
    Points pts(14);
    for (int i = 0; i < 2000; ++i) {
        const qint64 a = pts.Inside();
        qint64 o = pts.Int(-40000, 40000);
        if (i % 8 == 0) {
            // Exactly onto a week's edge: the next close, or this week's start.
            const qint64 c = walker::NextClose(a);
            const qint64 weekStart = (c / 1440 - 5) * 1440 + 23 * 60;
            o = (i % 16 == 0) ? walker::TradingMinutes(a, c)
                              : -walker::TradingMinutes(weekStart, a);
        }
        CheckInsert(a, o);
    }
    EXPECT_TRUE(Errors().isEmpty());
}

// Spans of years add up millions of minutes across the change of the close, testing for drift in
// long sums. The -trading - 7 case lands seven trading minutes before the span's start.
TEST_F(TimeTest, InsertRestDaysDeltaOverYearsAgreesWithTheWalker) {
    const std::pair<double, double> spans[] = {
        {DT(2012, 5, 9, 13, 17), DT(2019, 8, 14, 2, 3)},
        {DT(2014, 1, 5, 23), DT(2016, 3, 4, 23)},
        {DT(2016, 3, 6, 23), DT(2018, 12, 28, 22, 59)},
    };
    for (const auto& [from, to] : spans) {
        const qint64 a = walker::Minutes(from);
        const qint64 b = walker::Minutes(to);
        const qint64 trading = walker::TradingMinutes(a, b);
        CheckInsert(a, trading);
        CheckInsert(b, -trading);
        CheckInsert(b, -trading - 7);
    }
}

// ---- Days and intervals ----

TEST_F(TimeTest, TradeDaysCountsWeekdaysBack) {
    const double saturday = DT(2016, 3, 12, 10);
    const double monday = DT(2016, 3, 14, 10);
    const struct {
        int n;
        double x;
        double day;
    } cases[] = {
        {1, saturday, EncodeDate(2016, 3, 11)}, {5, monday, EncodeDate(2016, 3, 8)},
        {0, monday, EncodeDate(2016, 3, 15)},   {-3, monday, EncodeDate(2016, 3, 15)},
        {1, monday, EncodeDate(2016, 3, 14)},   {2, monday, EncodeDate(2016, 3, 11)},
        {6, monday, EncodeDate(2016, 3, 7)},    {11, monday, EncodeDate(2016, 2, 29)},
        {260, monday, EncodeDate(2015, 3, 17)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TradeDays(c.n, c.x), static_cast<int>(c.day)) << c.n << " " << Text(c.x);
}

// CeilToMinute rounds up to the next whole minute and lets 23:59:30 carry into the next day. Zero
// and negative values become 0. IntervalToDays maps -1, -2 and -3 to 1, 7 and 30 days. Zero and
// other negative codes map to one minute, and positive values count minutes, so 1440 is one day.
TEST_F(TimeTest, CeilToMinuteAndIntervalDays) {
    const std::pair<double, double> ceil[] = {
        {DT(2016, 3, 4, 10, 0, 1), DT(2016, 3, 4, 10, 1)},
        {DT(2016, 3, 4, 10, 0, 0, 1), DT(2016, 3, 4, 10, 1)},
        {DT(2016, 3, 4, 23, 59, 30), DT(2016, 3, 5)},
        {DT(2016, 3, 4, 10), DT(2016, 3, 4, 10)},
        {0, 0},
        {-5.5, 0},
    };
    for (const auto& [in, out] : ceil) {
        double x = in;
        CeilToMinute(x);
        EXPECT_NEAR(x, out, kTiny) << in;
    }
    const std::pair<int, double> days[] = {{-1, 1},         {-2, 7},          {-3, 30},
                                           {0, kOneMinute}, {-4, kOneMinute}, {5, 5 * kOneMinute},
                                           {1440, 1}};
    for (const auto& [interval, d] : days)
        EXPECT_DOUBLE_EQ(IntervalToDays(interval), d) << interval;
}

// Interval names run through the translator once a pair is added and Language is 1. ParseInterval
// ignores case and surrounding spaces and accepts the names in either language. It accepts the
// codes -1 and -3 as numbers, but maps other non-positive numbers, empty text and junk to 1.
TEST_F(TimeTest, IntervalNamesAndParsing) {
    const std::tuple<int, const char*, const char*> names[] = {
        {0, "1", "1"},
        {-4, "1", "1"},
        {-1, "День", "Daily"},
        {-2, "Неделя", "Weekly"},
        {-3, "Месяц", "Monthly"},
        {15, "15", "15"},
    };
    for (const auto& [interval, ru, en] : names) {
        EXPECT_EQ(IntervalName(interval), QString::fromUtf8(ru));
        EXPECT_EQ(IntervalNameEn(interval), QString::fromLatin1(en));
    }
    env.ctx.Tr().AddPair(QStringLiteral("Неделя"), QStringLiteral("Weekly"));
    env.ctx.Language = 1;
    EXPECT_EQ(IntervalName(-2), "Weekly");

    const std::pair<const char*, int> parse[] = {
        {"weekly", -2}, {" Daily ", -1}, {"MONTHLY", -3}, {"день", -1}, {"Неделя", -2},
        {"месяц", -3},  {"-5", 1},       {"abc", 1},      {"0", 1},     {"-3", -3},
        {"60", 60},     {" 5 ", 5},      {"", 1},         {"-1", -1},
    };
    for (const auto& [text, interval] : parse)
        EXPECT_EQ(ParseInterval(QString::fromUtf8(text)), interval) << text;
}

// ---- Time zones ----

TEST_F(TimeTest, DetectTimeZoneFromTheClockAndZone) {
    struct Case {
        const char* zone;
        QDateTime utc;
        double gmtHours;    // GMT - local
        double serverHours; // server - GMT
    };
    const Case cases[] = {
        {"UTC", Utc(2026, 12, 13, 15, 30), 0, 1},
        {"Asia/Tokyo", Utc(2016, 1, 10), -9, 1},
        {"Asia/Tokyo", Utc(2016, 7, 10), -9, 2},
        {"America/New_York", Utc(2016, 1, 10), 5, 1},
        {"America/New_York", Utc(2016, 3, 16), 4, 1}, // US summer time, EU winter time
        {"America/New_York", Utc(2016, 11, 2), 4, 1},
        {"Europe/Moscow", Utc(2016, 1, 10), -3, 1},
        {"Europe/Moscow", Utc(2016, 7, 10), -3, 2},
        {"Asia/Kathmandu", Utc(2016, 1, 10), -5.75, 1},
        {"Europe/Berlin", Utc(2016, 3, 27, 0, 59, 59), -1, 1},
        {"Europe/Berlin", Utc(2016, 3, 27, 1), -2, 2},
        {"Europe/Berlin", Utc(2016, 10, 30, 0, 59, 59), -2, 2},
        {"Europe/Berlin", Utc(2016, 10, 30, 1), -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.utc.toString(Qt::ISODate).toStdString());
        env.now = c.utc;
        env.ctx.LocalZone = QTimeZone(c.zone);
        ASSERT_TRUE(env.ctx.LocalZone.isValid());
        ASSERT_TRUE(DetectTimeZone(true));
        EXPECT_NEAR(env.ctx.TimeGMT, c.gmtHours / 24, 1e-12);
        EXPECT_NEAR(env.ctx.TimeGMT1, (c.gmtHours + c.serverHours) / 24, 1e-12);
        EXPECT_NEAR(env.ctx.TimeGMTGMT1, c.serverHours / 24, 1e-12);
        // Converting the local wall time back must reproduce the UTC instant, which checks that
        // LocalToGmt uses the TimeGMT that was just set.
        const double local = EncodeDateTime(c.utc.toTimeZone(env.ctx.LocalZone));
        EXPECT_NEAR(LocalToGmt(local), EncodeDateTime(c.utc), kTiny);
    }
    EXPECT_TRUE(env.prompter.asked.isEmpty());
    EXPECT_TRUE(Errors().isEmpty());
}

// With a reference date, only TimeGMTGMT1 follows the July server offset (2 hours). TimeGMT1 still
// comes from the January clock, -9 + 1 = -8 hours.
TEST_F(TimeTest, DetectTimeZoneTakesTheServerOffsetAtTheReference) {
    env.now = Utc(2016, 1, 10, 12);
    env.ctx.LocalZone = QTimeZone("Asia/Tokyo");
    ASSERT_TRUE(DetectTimeZone(false, DT(2016, 7, 1, 12)));
    EXPECT_NEAR(env.ctx.TimeGMTGMT1, 2 / 24.0, 1e-12);
    EXPECT_NEAR(env.ctx.TimeGMT1, -8 / 24.0, 1e-12);
    ASSERT_TRUE(DetectTimeZone(false, 100)); // not a reference
    EXPECT_NEAR(env.ctx.TimeGMTGMT1, 1 / 24.0, 1e-12);
}

// The expected warning, matched in both the log line and the dialog text.
const char kZoneFailure[] =
    "Не удается определить часовой пояс, установленный на компьютере.\r\n"
    "Локальное время компьютера в программе будет отнесено к поясу GMT,\r\n"
    "при этом время на графиках будет неправильным.\r\n"
    "Проверьте установки в разделе \"Дата и время\" Панели управления компьютера.";

// An invalid zone returns false and leaves all three offsets as they were. It logs the warning
// plus a suffix and shows one non-modal error dialog with an OK button. With a false first
// argument, nothing more is shown.
TEST_F(TimeTest, DetectTimeZoneFailureKeepsTheOffsetsAndWarns) {
    env.ctx.TimeGMT = 0.25;
    env.ctx.TimeGMT1 = 0.5;
    env.ctx.TimeGMTGMT1 = 0.75;
    env.ctx.LocalZone = QTimeZone();
    EXPECT_FALSE(DetectTimeZone(true));
    EXPECT_EQ(env.ctx.TimeGMT, 0.25);
    EXPECT_EQ(env.ctx.TimeGMT1, 0.5);
    EXPECT_EQ(env.ctx.TimeGMTGMT1, 0.75);
    const QStringList errors = Errors();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_THAT(
        errors[0].toStdString(),
        HasSubstr(std::string(kZoneFailure) + "\r\nGetTimeZoneInformation = TIME_ZONE_ID_INVALID"));
    ASSERT_EQ(env.prompter.asked.size(), 1);
    const TMsgDlgRequest& shown = env.prompter.asked[0];
    EXPECT_EQ(shown.text, QString::fromUtf8(kZoneFailure));
    EXPECT_EQ(shown.kind, TMsgDlgType::Error);
    EXPECT_EQ(shown.buttons, TMsgDlgButtons(mbOK));
    EXPECT_FALSE(shown.modal);

    EXPECT_FALSE(DetectTimeZone(false));
    EXPECT_EQ(env.prompter.asked.size(), 1) << "no window without the warning";
}

// Loading the translation file from the application directory and setting Language to 1 switches
// both the dialog text and the logged line to the translated wording.
TEST_F(TimeTest, DetectTimeZoneFailureIsTranslated) {
    ASSERT_TRUE(env.ctx.Tr().Load(QCoreApplication::applicationDirPath() + "/Kestrelix.mld"));
    env.ctx.Language = 1;
    env.ctx.LocalZone = QTimeZone();
    EXPECT_FALSE(DetectTimeZone(true));
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_TRUE(env.prompter.asked[0].text.startsWith(
        "Cannot determine the time zone set on the computer.\r\n"))
        << env.prompter.asked[0].text.toStdString();
    EXPECT_THAT(env.prompter.asked[0].text.toStdString(), HasSubstr("\"Date and Time\""));
    EXPECT_THAT(Errors().value(0).toStdString(),
                HasSubstr("Control Panel.\r\nGetTimeZoneInformation = TIME_ZONE_ID_INVALID"));
}

// The lookup accepts a Windows zone name, which maps to its IANA id, as well as an IANA id
// directly. An unknown name or empty text returns false.
TEST(TimeZoneRule, ServerRuleFromTheZoneDatabase) {
    TKxTzRule rule;
    ASSERT_TRUE(GetTZInformationFromRegistry("W. Europe Standard Time", rule));
    EXPECT_EQ(rule.zone.id(), "Europe/Berlin");
    ASSERT_TRUE(GetTZInformationFromRegistry("Asia/Tokyo", rule));
    EXPECT_EQ(rule.zone.id(), "Asia/Tokyo");
    EXPECT_FALSE(GetTZInformationFromRegistry("No Such Standard Time", rule));
    EXPECT_FALSE(GetTZInformationFromRegistry("", rule));
}

// The built-in server rule carries no QTimeZone, yet it must reproduce Berlin's offset one second
// either side of every change from 1997 to 2037, and at 5000 random instants. Offsets are compared
// in days, so one hour is 1/24.
TEST(TimeZoneRule, BuiltInRuleMatchesBerlin) {
    const TKxTzRule builtIn = TKxTzRule::BuiltInServer();
    EXPECT_FALSE(builtIn.zone.isValid());
    const QTimeZone berlin("Europe/Berlin");
    ASSERT_TRUE(berlin.isValid());
    auto berlinOffset = [&](double gmt) {
        return berlin.offsetFromUtc(ToQDateTime(gmt)) / 86400.0;
    };
    for (int year = 1997; year <= 2037; ++year) {
        // The changes happen at 01:00 GMT on the last Sundays of March and October.
        for (int month : {3, 10}) {
            QDate d(year, month, QDate(year, month, 1).daysInMonth());
            // Steps back from the last day of the month to find its last Sunday.
            while (d.dayOfWeek() != 7)
                d = d.addDays(-1);
            for (int sec : {-1, 0, 1}) {
                const double gmt = EncodeDate(d) + EncodeTime(1, 0) + sec * kOneSecond;
                ASSERT_NEAR(builtIn.OffsetFromGmt(gmt), berlinOffset(gmt), 1e-12) << Text(gmt);
                ASSERT_NEAR(builtIn.FromGmt(gmt), gmt + berlinOffset(gmt), kTiny);
            }
        }
    }
    std::mt19937_64 rng(15);
    std::uniform_real_distribution<double> any(DT(1997, 1, 1), DT(2037, 12, 31));
    for (int i = 0; i < 5000; ++i) {
        const double gmt = any(rng);
        ASSERT_NEAR(builtIn.OffsetFromGmt(gmt), berlinOffset(gmt), 1e-12) << Text(gmt);
    }
}

// The daylight period runs from October into the following April, across the year end, so the rule
// must handle a start month later than its end month. It is compared with the Sydney zone at 5000
// random instants from 2009 to 2030.
TEST(TimeZoneRule, FixedRuleAcrossTheYearEnd) {
    // A southern rule: daylight time from October to April.
    TKxTzRule sydney;
    sydney.bias = -600;
    sydney.daylightBias = -60;
    sydney.dstMonth = 10, sydney.dstDayOfWeek = 0, sydney.dstOccurrence = 1, sydney.dstHour = 2;
    sydney.stdMonth = 4, sydney.stdDayOfWeek = 0, sydney.stdOccurrence = 1, sydney.stdHour = 3;
    const QTimeZone zone("Australia/Sydney");
    ASSERT_TRUE(zone.isValid());
    std::mt19937_64 rng(16);
    std::uniform_real_distribution<double> any(DT(2009, 1, 1), DT(2030, 12, 31));
    for (int i = 0; i < 5000; ++i) {
        const double gmt = any(rng);
        ASSERT_NEAR(sydney.OffsetFromGmt(gmt), zone.offsetFromUtc(ToQDateTime(gmt)) / 86400.0,
                    1e-12)
            << Text(gmt);
    }
}

// Local is nine hours ahead of GMT, and the server is one hour ahead of GMT. From 12:00 this gives
// 03:00 GMT and 04:00 server time, and the reverse conversions give 21:00 and 20:00. A numeric
// zone n means GMT + n hours, so zone 14 crosses into 10 March. Only kZoneLocal maps to the false
// time type.
TEST_F(TimeTest, ConversionsUseTheOffsets) {
    env.ctx.TimeGMT = -9 / 24.0;
    env.ctx.TimeGMT1 = -8 / 24.0;
    env.ctx.TimeGMTGMT1 = 1 / 24.0;
    const double x = DT(2016, 3, 9, 12);
    EXPECT_NEAR(LocalToGmt(x), DT(2016, 3, 9, 3), kTiny);
    EXPECT_NEAR(GmtToLocal(x), DT(2016, 3, 9, 21), kTiny);
    EXPECT_NEAR(LocalToGmt1(x), DT(2016, 3, 9, 4), kTiny);
    EXPECT_NEAR(Gmt1ToLocal(x), DT(2016, 3, 9, 20), kTiny);
    EXPECT_NEAR(GmtToGmt1(x), DT(2016, 3, 9, 13), kTiny);
    EXPECT_NEAR(Gmt1ToGmt(x), DT(2016, 3, 9, 11), kTiny);
    const std::pair<int, double> zones[] = {
        {kZoneLocal, DT(2016, 3, 9, 21)},
        {kZoneServer, DT(2016, 3, 9, 13)},
        {0, x},
        {3, DT(2016, 3, 9, 15)},
        {-5, DT(2016, 3, 9, 7)},
        {14, DT(2016, 3, 10, 2)},
    };
    for (const auto& [zone, expected] : zones)
        EXPECT_NEAR(GmtToGmtX(zone, x), expected, kTiny) << zone;
    EXPECT_EQ(TimeTypeToZone(true), kZoneServer);
    EXPECT_EQ(TimeTypeToZone(false), kZoneLocal);
    EXPECT_TRUE(ZoneToTimeType(3));
    EXPECT_TRUE(ZoneToTimeType(kZoneServer));
    EXPECT_FALSE(ZoneToTimeType(kZoneLocal));
}

// The input is server time, 12:34:56. For zone 3, one hour is taken off to reach GMT (11:34) and
// three added, giving 14:34. Daily and local zero intervals show no time, and the shift flag moves
// a midnight back onto the previous date. Zone 20 is still shifted (to 07:34 the next day) but
// gets an empty label. A format argument replaces the default time format.
TEST_F(TimeTest, Gmt1ToGmtXTexts) {
    env.ctx.TimeGMT1 = -8 / 24.0;
    env.ctx.TimeGMTGMT1 = 1 / 24.0;
    const double x = DT(2016, 3, 9, 12, 34, 56);
    struct Case {
        int zone;
        int interval;
        double x;
        bool shift;
        const char* date;
        const char* time;
        const char* zoneText;
    };
    const Case cases[] = {
        {3, 5, x, false, "09.03.2016", "14:34", "(GMT+3)"},
        {3, -1, DT(2016, 3, 10), true, "09.03.2016", "", "(GMT+1 CET/CEST)"},
        {3, -1, DT(2016, 3, 10), false, "10.03.2016", "", "(GMT+1 CET/CEST)"},
        {kZoneLocal, 0, DT(2016, 3, 10), true, "09.03.2016", "", "(GMT+1 CET/CEST)"},
        {kZoneLocal, 1, x, false, "09.03.2016", "20:34", "(локальное)"},
        {kZoneServer, 1, x, false, "09.03.2016", "12:34", "(GMT+1 CET/CEST)"},
        {0, 1, x, true, "09.03.2016", "11:34", "(GMT)"},
        {14, 1, x, false, "10.03.2016", "01:34", "(GMT+14)"},
        {-5, 60, x, false, "09.03.2016", "06:34", "(GMT-5)"},
        {-12, 1, x, false, "08.03.2016", "23:34", "(GMT-12)"},
        {20, 1, x, false, "10.03.2016", "07:34", ""},
    };
    for (const Case& c : cases) {
        const TKxZoneTexts t = Gmt1ToGmtX(c.zone, c.interval, c.x, c.shift);
        EXPECT_EQ(t.date, c.date) << c.zone << "/" << c.interval;
        EXPECT_EQ(t.time, c.time) << c.zone << "/" << c.interval;
        EXPECT_EQ(t.zone, QString::fromUtf8(c.zoneText)) << c.zone << "/" << c.interval;
    }
    EXPECT_EQ(Gmt1ToGmtX(kZoneServer, 1, x, false, "hh:mm:ss").time, "12:34:56");
    env.ctx.Tr().AddPair(QStringLiteral("(локальное)"), QStringLiteral("(local)"));
    env.ctx.Language = 1;
    EXPECT_EQ(Gmt1ToGmtX(kZoneLocal, 1, x, false).zone, "(local)");
}

// With the server eight hours behind local, local midnight is server 16:00 of the previous day, so
// kind 1 gives day - 1 while kind 0 gives day. With the server eight hours ahead, local 24:00
// falls at server 08:00 the next day, so kind 0 gives day + 1.
TEST_F(TimeTest, LocalDayRangesOnTheServerScale) {
    const int day = static_cast<int>(EncodeDate(2016, 3, 9));
    const double start = day - 3 + 0.2;
    const double end = day + 0.7;
    // Local eight hours ahead of the server: a local day begins on the
    // server's day before.
    env.ctx.TimeGMT1 = -8 / 24.0;
    EXPECT_EQ(LocalToGmt1IntervaliDate(1, day + 0.5), day - 1);
    EXPECT_EQ(LocalToGmt1IntervaliDate(0, day + 0.5), day);
    EXPECT_EQ(LocalToGmt1IntervaliDate(2, day + 0.5), day);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(day - 4 + 0.9, start, end), day - 3);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(day - 2 + 0.1, start, end), day - 2);
    // Eight hours behind: a local day ends on the server's day after.
    env.ctx.TimeGMT1 = 8 / 24.0;
    EXPECT_EQ(LocalToGmt1IntervaliDate(1, day + 0.5), day);
    EXPECT_EQ(LocalToGmt1IntervaliDate(0, day + 0.5), day + 1);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(day + 1 + 0.1, start, end), day);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(day - 3 + 0.1, start, end), day - 3);
    env.ctx.TimeGMT1 = 0;
    EXPECT_EQ(LocalToGmt1IntervaliDate(1, day + 0.5), day);
    EXPECT_EQ(Gmt1ToLocalIntervaliDate(day - 4 + 0.9, start, end), day - 4);
}

// ---- The local trading week ----

TEST_F(TimeTest, InitWorkWeekShiftsTheServerWeek) {
    struct Case {
        double timeGmt1; // server - local
        int startDay, endDay;
        double startHour, endHour;
    };
    const Case cases[] = {
        {-2 / 24.0, 0, 5, 1, 1},  // local two hours ahead
        {6 / 24.0, 6, 4, 17, 17}, // local six hours behind
        {0, 6, 4, 23, 23},        // the server's own zone
        {-1 / 24.0, 0, 5, 0, 0},  // one hour ahead: Monday 00:00
        {-9.5 / 24.0, 0, 5, 8.5, 8.5},
        {13 / 24.0, 6, 4, 10, 10},
    };
    for (const Case& c : cases) {
        env.ctx.TimeGMT1 = c.timeGmt1;
        InitWorkWeek(Ini(), false);
        const TKxWorkWeek w = TKxWorkWeek::Read(Ini());
        EXPECT_EQ(w.startDay, c.startDay) << c.timeGmt1 * 24;
        EXPECT_EQ(w.endDay, c.endDay) << c.timeGmt1 * 24;
        EXPECT_NEAR(w.startTime, c.startHour / 24, 1e-6) << c.timeGmt1 * 24;
        EXPECT_NEAR(w.endTime, c.endHour / 24, 1e-6) << c.timeGmt1 * 24;
        EXPECT_TRUE(Ini().ReadBool("Main", "WorkWeekGMT", false));
    }
}

// The derivation runs when ConfAutoWeek is true or absent. It also runs on a first run, unless
// WorkWeekGMT is already true. Whether it ran is told by the WeekStart key appearing after the
// section is erased.
TEST_F(TimeTest, InitWorkWeekRunsOnFirstRunOrWhenAutomatic) {
    struct Case {
        bool firstRun;
        int derived;  // WorkWeekGMT stored: -1 none, 0, 1
        int autoWeek; // ConfAutoWeek stored: -1 none, 0, 1
        bool runs;
    };
    const Case cases[] = {
        {false, -1, -1, true}, {false, 1, 1, true},  {true, 0, 0, true},    {true, -1, 0, true},
        {true, 1, 0, false},   {false, 0, 0, false}, {false, -1, 0, false},
    };
    env.ctx.TimeGMT1 = -2 / 24.0;
    for (const Case& c : cases) {
        Ini().EraseSection("Main");
        if (c.derived >= 0) Ini().WriteBool("Main", "WorkWeekGMT", c.derived == 1);
        if (c.autoWeek >= 0) Ini().WriteBool("Main", "ConfAutoWeek", c.autoWeek == 1);
        InitWorkWeek(Ini(), c.firstRun);
        EXPECT_EQ(Ini().ValueExists("Main", "WeekStart"), c.runs)
            << c.firstRun << c.derived << c.autoWeek;
        if (c.runs) {
            EXPECT_TRUE(Ini().ReadBool("Main", "WorkWeekGMT", false));
            EXPECT_TRUE(Ini().ValueExists("Main", "WeekEndTimef")) << "the two-key form";
        }
    }
}

// The server's Sunday 23:00 start and Friday close of the week around a
// server date, as local wall-clock values.
double LocalOf(double server, const QTimeZone& local) {
    const QDateTime wall(ToQDateTime(server).date(), ToQDateTime(server).time(),
                         QTimeZone("Europe/Berlin"));
    return EncodeDateTime(wall.toTimeZone(local));
}

// Each case sets the clock to Wednesday 12:00 GMT. For Moscow in February the server is at +1 and
// Moscow at +3, so the start is Monday 01:00 and the old 22:00 close is Saturday 00:00. Once both
// sides are on summer time, the gap shrinks to one hour and the start becomes Monday 00:00.
TEST_F(TimeTest, LocalWeekAcrossTheChangeOfTheCloseAndBothSummerTimeChanges) {
    struct Case {
        const char* zone;
        QDate wednesday; // the clock: 12:00 GMT
        int startDay;
        double startHour;
        int endDay;
        double endHour;
    };
    const Case cases[] = {
        // Before the week of 4 March 2016 the week closed at 22:00.
        {"Europe/Moscow", {2016, 2, 24}, 0, 1, 5, 0},
        {"Asia/Tokyo", {2016, 2, 24}, 0, 7, 5, 6},
        {"America/New_York", {2016, 2, 24}, 6, 17, 4, 16},
        {"Europe/Moscow", {2016, 3, 2}, 0, 1, 5, 1}, // the week of the change
        {"Europe/Moscow", {2016, 3, 9}, 0, 1, 5, 1},
        {"Asia/Tokyo", {2016, 3, 9}, 0, 7, 5, 7},
        {"America/New_York", {2016, 3, 9}, 6, 17, 4, 17},
        // US summer time, European winter time.
        {"Europe/Moscow", {2016, 3, 16}, 0, 1, 5, 1},
        {"Asia/Tokyo", {2016, 3, 16}, 0, 7, 5, 7},
        {"America/New_York", {2016, 3, 16}, 6, 18, 4, 18},
        // Both summer times.
        {"Europe/Moscow", {2016, 4, 13}, 0, 0, 5, 0},
        {"Asia/Tokyo", {2016, 4, 13}, 0, 6, 5, 6},
        {"America/New_York", {2016, 4, 13}, 6, 17, 4, 17},
        // European winter time again, US summer time still.
        {"Europe/Moscow", {2016, 11, 2}, 0, 1, 5, 1},
        {"Asia/Tokyo", {2016, 11, 2}, 0, 7, 5, 7},
        {"America/New_York", {2016, 11, 2}, 6, 18, 4, 18},
        {"America/New_York", {2016, 11, 9}, 6, 17, 4, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + " " + c.wednesday.toString(Qt::ISODate).toStdString());
        env.now = QDateTime(c.wednesday, QTime(12, 0), QTimeZone::utc());
        env.ctx.LocalZone = QTimeZone(c.zone);
        ASSERT_TRUE(DetectTimeZone(false));
        InitWorkWeek(Ini(), false);
        const TKxWorkWeek w = TKxWorkWeek::Read(Ini());
        EXPECT_EQ(w.startDay, c.startDay);
        EXPECT_NEAR(w.startTime, c.startHour / 24, 1e-6);
        EXPECT_EQ(w.endDay, c.endDay);
        EXPECT_NEAR(w.endTime, c.endHour / 24, 1e-6);

        // The week's edges on the server scale, seen on the local clock.
        const double wed = EncodeDate(c.wednesday);
        const double serverStart = wed - 3 + 23 * kOneHour;
        // The server's Friday is two days after the Wednesday. CloseTime kind 3 adds that week's
        // close, either 22:00 or 23:00.
        const double serverClose = wed + 2 + CloseTime(3, wed + 2);
        const double start = LocalOf(serverStart, env.ctx.LocalZone);
        const double close = LocalOf(serverClose, env.ctx.LocalZone);
        // nearWeek covers the hour before the start. The close itself is still in the week, and
        // one second later is outside both. The context's InWeek and NearWeek flags must match the
        // returned values.
        const struct {
            double at;
            bool inWeek, nearWeek;
        } checks[] = {
            {start - kOneHour - kOneSecond, false, false},
            {start - kOneHour + kOneSecond, false, true},
            {start - kOneSecond, false, true},
            {start + kOneSecond, true, true},
            {wed + 0.5, true, true},
            {close, true, true},
            {close + kOneSecond, false, false},
        };
        for (const auto& k : checks) {
            const TKxWeekCheck r = WorkWeekCheck(w, k.at);
            EXPECT_EQ(r.inWeek, k.inWeek) << Text(k.at);
            EXPECT_EQ(r.nearWeek, k.nearWeek) << Text(k.at);
            EXPECT_EQ(env.ctx.InWeek, k.inWeek);
            EXPECT_EQ(env.ctx.NearWeek, k.nearWeek);
        }
    }
    EXPECT_TRUE(Errors().isEmpty());
}

TEST_F(TimeTest, WeekFlagsOnTheWeekend) {
    const TKxWorkWeek week; // the defaults: Sunday 23:00 to Friday 23:00
    const struct {
        double now;
        bool inWeek, nearWeek;
    } cases[] = {
        {DT(2026, 12, 12, 12), false, false},     // Saturday
        {DT(2026, 12, 13, 21, 59), false, false}, // Sunday
        {DT(2026, 12, 13, 22), false, true},      {DT(2026, 12, 13, 22, 30), false, true},
        {DT(2026, 12, 13, 23), true, true},       {DT(2026, 12, 16, 12), true, true},
        {DT(2026, 12, 18, 23), true, true},       {DT(2026, 12, 18, 23, 0, 1), false, false},
        {DT(2026, 12, 19, 23), false, false},
    };
    for (const auto& c : cases) {
        const TKxWeekCheck r = WorkWeekCheck(week, c.now);
        EXPECT_EQ(r.inWeek, c.inWeek) << Text(c.now);
        EXPECT_EQ(r.nearWeek, c.nearWeek) << Text(c.now);
    }
    // From the context's clock (Sunday 13 December 2026 15:30 UTC, local UTC).
    EXPECT_FALSE(WorkWeekCheck(week).inWeek);
    env.now = Utc(2026, 12, 13, 23, 30);
    EXPECT_TRUE(WorkWeekCheck(week).inWeek);
}

// WeekForce starts true, so the first check reports a change even though the week was already
// entered, and the flag is then cleared. Later checks report only when InWeek flips. start and end
// give the current week on Wednesday, and the newly begun week on Sunday after 23:00.
TEST_F(TimeTest, WeekCheckReportsChangesAndTheWindow) {
    const TKxWorkWeek week;
    ASSERT_TRUE(env.ctx.WeekForce);
    // Forced: the first check reports even though InWeek stays true.
    TKxWeekCheck r = WorkWeekCheck(week, DT(2026, 12, 16, 12));
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(env.ctx.WeekForce);
    EXPECT_NEAR(r.start, DT(2026, 12, 13, 23), kTiny);
    EXPECT_NEAR(r.end, DT(2026, 12, 18, 23), kTiny);
    EXPECT_FALSE(WorkWeekCheck(week, DT(2026, 12, 17, 12)).changed);
    r = WorkWeekCheck(week, DT(2026, 12, 19, 12));
    EXPECT_TRUE(r.changed);
    EXPECT_FALSE(r.inWeek);
    EXPECT_FALSE(WorkWeekCheck(week, DT(2026, 12, 20, 12)).changed);
    // Sunday after the start: the window is the week that begins.
    r = WorkWeekCheck(week, DT(2026, 12, 20, 23, 30));
    EXPECT_TRUE(r.changed);
    EXPECT_TRUE(r.inWeek);
    EXPECT_NEAR(r.start, DT(2026, 12, 20, 23), kTiny);
    EXPECT_NEAR(r.end, DT(2026, 12, 25, 23), kTiny);
    env.ctx.WeekForce = true;
    EXPECT_TRUE(WorkWeekCheck(week, DT(2026, 12, 21, 12)).changed);
}

// Here the close falls on Saturday (endDay 5), so Saturday 06:59 is still inside and Monday 07:01
// is inside again.
TEST_F(TimeTest, WeekCheckWithAWeekAcrossTheLocalWeekend) {
    // Tokyo: Monday 07:00 to Saturday 07:00.
    const TKxWorkWeek week{0, 5, 7 / 24.0, 7 / 24.0};
    const std::pair<double, bool> cases[] = {
        {DT(2026, 12, 19, 6, 59), true}, {DT(2026, 12, 19, 7, 1), false},
        {DT(2026, 12, 20, 12), false},   {DT(2026, 12, 21, 6, 59), false},
        {DT(2026, 12, 21, 7, 1), true},
    };
    for (const auto& [now, inWeek] : cases)
        EXPECT_EQ(WorkWeekCheck(week, now).inWeek, inWeek) << Text(now);
}

// ---- HTTP dates ----

TEST_F(TimeTest, ParseInternetDateForms) {
    struct Case {
        const char* text;
        double x; // 0: fails
        const char* rest;
    };
    const double nov6 = DT(1994, 11, 6, 8, 49, 37);
    const Case cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6, "GMT"},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6, "GMT"},
        {"Sun Nov  6 08:49:37 1994", nov6, ""},
        {"  sun,06 nov 1994 08:49:37 gmt", nov6, "gmt"},
        {"Sun, 06 Nov 1994 08.49.37 GMT", nov6, "GMT"},
        {"6 Nov 1994 2:05 PM", DT(1994, 11, 6, 14, 5), ""},
        {"6 Nov 1994 12:30 AM", DT(1994, 11, 6, 0, 30), ""},
        {"6 Nov 1994 12:30 PM", DT(1994, 11, 6, 12, 30), ""},
        {"Mon, 07 f\u00e9v 2005 10:00:00", DT(2005, 2, 7, 10), ""},
        {"3 avg 2010 10:00", DT(2010, 8, 3, 10), ""},
        {"3 MRZ 2010", DT(2010, 3, 3), ""},
        {"3 okt 2010", DT(2010, 10, 3), ""},
        {"Tue, 3 Sept 2013 1:02:03", DT(2013, 9, 3, 1, 2, 3), ""},
        {"1 Jan 49", DT(2049, 1, 1), ""},
        {"1 Jan 50", DT(1950, 1, 1), ""},
        {"1 Jan 105", DT(2005, 1, 1), ""},
        {"Jan 5 2011", DT(2011, 1, 5), ""},
        {"xx Nov 1994", DT(1994, 11, 1), ""},
        {"Sun, 31 Feb 1994 08:49:37 GMT", 0, nullptr},
        {"Sun, 06 Foo 1994 08:49:37 GMT", 0, nullptr},
        {"06 Nov xx yy", 0, nullptr},
        {"06 Nov 1994 25:00:00", 0, nullptr},
        {"", 0, nullptr},
    };
    for (const Case& c : cases) {
        QString text = QString::fromUtf8(c.text);
        double x = -1;
        EXPECT_EQ(ParseInternetDate(text, x), c.x != 0) << c.text;
        EXPECT_NEAR(x, c.x, kTiny) << c.text << " gives " << Text(x);
        if (c.rest) {
            EXPECT_EQ(text, c.rest) << c.text;
        }
    }
    EXPECT_TRUE(Errors().isEmpty());
}

// Returns 0 on failure instead of a flag and ignores text after the zone. A missing year is taken
// from the fixture's clock year, 2026. An unreadable day becomes 1 and an unreadable hour 0, but
// 31 February or hour 28 give 0.
TEST_F(TimeTest, RFC822ToDateTimeForms) {
    const double nov6 = DT(1994, 11, 6, 8, 49, 37);
    const std::pair<const char*, double> cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", nov6},
        {"Sunday, 06-Nov-94 08:49:37 GMT", nov6},
        {"Sun Nov  6 08:49:37 1994", nov6},
        {"Sun, 06 Nov 1994 08:49:37 GMT; length=1234", nov6},
        {"sun, 06 nov 1994 08:49:37 gmt", nov6},
        {"Sunday, 06 Nov 1994 08:49:37 GMT", nov6},
        {"Sun Nov  6 08:49:37", DT(2026, 11, 6, 8, 49, 37)}, // the clock's year
        {"Sun, xx Nov 1994 08:49:37 GMT", DT(1994, 11, 1, 8, 49, 37)},
        {"Sun, 06 Nov 1994 xx:49:37 GMT", DT(1994, 11, 6, 0, 49, 37)},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", 0},
        {"Sun, 31 Feb 1994 08:49:37 GMT", 0},
        {"Sun, 06 Nov 1994 28:49:37 GMT", 0},
        {"", 0},
    };
    for (const auto& [text, x] : cases)
        EXPECT_NEAR(RFC822ToDateTime(QString::fromUtf8(text)), x, kTiny) << text;
    EXPECT_TRUE(Errors().isEmpty());
}

// ---- Prices as text ----

TEST_F(TimeTest, F2sRoundsExactTiesAwayFromZero) {
    const std::tuple<int, float, const char*> cases[] = {
        {2, 1.125f, "1.13"},
        {2, -1.125f, "-1.13"},
        {4, 1.23456f, "1.2346"},
        {0, 0.5f, "1"},
        {0, -0.5f, "-1"},
        {0, 2.5f, "3"},
        {1, 0.25f, "0.3"},
        {3, 0.0625f, "0.063"},
        {1, 9.75f, "9.8"},
        {0, 9.5f, "10"},
        {2, 99.875f, "99.88"},
        {2, 1.005f, "1.00"}, // 1.00499999523...
        {2, 0.995f, "1.00"}, // 0.99500000477...
        {2, 0.0f, "0.00"},
        {2, -0.0f, "0.00"},
        {2, -0.001f, "0.00"},
        {4, 1.5f, "1.5000"},
        {5, 123456.78f, "123456.78125"},
        {2, 1e10f, "10000000000.00"},
        {15, 0.1f, "0.100000001490116"},
        {13, 0.00006103515625f, "0.0000610351563"},
        {13, 1023.99993896484375f, "1023.9999389648438"},
        {18, 1.0f, "1.000000000000000000"},
        {25, 1.0f, "1.000000000000000000"},
        {2, 3.0e38f, "300000000549775575777803994281145270272.00"},
        {2, std::numeric_limits<float>::quiet_NaN(), "NAN"},
        {2, std::numeric_limits<float>::infinity(), "INF"},
        {2, -std::numeric_limits<float>::infinity(), "-INF"},
    };
    for (const auto& [digits, value, text] : cases)
        EXPECT_EQ(f2s(digits, value), text) << digits << " " << value;
    EXPECT_TRUE(Errors().isEmpty());
}

// The exact decimal expansion of the float, rounded half away from zero.
std::string ReferenceF2s(int digits, float value) {
    char buf[200];
    const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(double(value)),
                                 std::chars_format::fixed, 80);
    std::string s(buf, r.ptr);
    const size_t dot = s.find('.');
    std::string keep = s.substr(0, dot + 1 + digits);
    // With zero digits, the trailing dot kept by the substring is dropped, so 2.5 gives 2 before
    // rounding.
    if (digits == 0) keep.pop_back();
    // A next digit of 5 or more carries up through any trailing 9s, skipping the dot. If every
    // digit was 9, a 1 is put in front; for example, 9.96 with one digit gives 10.0.
    if (s[dot + 1 + digits] >= '5') {
        int i = static_cast<int>(keep.size()) - 1;
        for (; i >= 0; --i) {
            if (keep[i] == '.') continue;
            if (keep[i] != '9') {
                ++keep[i];
                break;
            }
            keep[i] = '0';
        }
        if (i < 0) keep.insert(keep.begin(), '1');
    }
    // A negative value that rounds to all zeros keeps no minus sign, matching f2s's 0.00 for
    // -0.001.
    const bool zero = keep.find_first_not_of("0.") == std::string::npos;
    return (value < 0 && !zero ? "-" : "") + keep;
}

// Half the inputs are exact ties. 2^-(d+1) equals 5^(d+1)/10^(d+1), so an odd multiple of it ends
// in a 5 at the first dropped digit. Keeping the odd factor below 2^23 makes it exact in a float's
// 24-bit significand.
TEST_F(TimeTest, F2sAgreesWithTheExactExpansion) {
    std::mt19937_64 rng(17);
    std::uniform_real_distribution<float> price(-2000.0f, 2000.0f);
    std::uniform_int_distribution<int> digitsOf(0, 8);
    std::uniform_int_distribution<int> odd(0, (1 << 22) - 1);
    for (int i = 0; i < 50000; ++i) {
        const int digits = digitsOf(rng);
        float value = price(rng);
        if (i % 2 == 0) // an exact tie: an odd multiple of 2^-(digits + 1)
            value = std::ldexp(float(2 * odd(rng) + 1), -(digits + 1)) * (i % 4 == 0 ? -1 : 1);
        ASSERT_EQ(f2s(digits, value).toStdString(), ReferenceF2s(digits, value))
            << digits << " " << value;
    }
}

// The buffer form writes no terminator and returns the length written; exactly four bytes fit
// 1.13. A buffer that is too small or a negative digit count returns 0 and logs an error. The
// string form returns empty text for negative digits.
TEST_F(TimeTest, F2sBufferForm) {
    char buf[8];
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(f2s(2, 1.125f, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 5), "1.13#") << "no terminator";
    EXPECT_EQ(f2s(4, -12.5f, buf, 8), 8);
    EXPECT_EQ(std::string(buf, 8), "-12.5000");
    EXPECT_TRUE(Errors().isEmpty());

    EXPECT_EQ(f2s(2, 1.125f, buf, 3), 0);
    EXPECT_EQ(f2s(-1, 1.125f, buf, 8), 0);
    EXPECT_EQ(f2s(-1, 1.125f), "");
    const QStringList errors = Errors();
    ASSERT_EQ(errors.size(), 3);
    for (const QString& e : errors)
        EXPECT_THAT(e.toStdString(), HasSubstr("ERROR: f2s "));
}

// The first check proves the counter sees QString's allocations, so a zero later means something.
// The inputs and the vector are prepared before the start count. written and sum use every result,
// so the calls do count toward the test's result.
TEST_F(TimeTest, HotPathsAllocateNothing) {
    const QString caption = QStringLiteral("EURUSD, 1");
    const long before = g_allocations.load();
    ASSERT_GT(f2s(2, 1.125f).size(), 0);
    ASSERT_GT(g_allocations.load(), before) << "the counter sees QString's allocations";

    Points pts(18);
    std::vector<qint64> inside(2000);
    for (qint64& m : inside)
        m = pts.Inside();
    char buf[64];
    long written = 0;
    double sum = 0;
    const long start = g_allocations.load();
    for (size_t i = 0; i + 1 < inside.size(); ++i) {
        const double a = walker::Days(inside[i]);
        const double b = walker::Days(inside[i + 1]);
        written += f2s(static_cast<int>(i % 8), static_cast<float>(a / 1000), buf, sizeof buf);
        written += f2s(14, static_cast<float>(-b / 3), buf, sizeof buf);
        sum += WeekNum(a) + DayNumber(b);
        sum += DeleteRestDaysDelta(caption, std::min(a, b), std::max(a, b));
        double delta = 0;
        sum += InsertRestDaysDelta(delta, a, b - a) ? delta : 0;
        // Adding 0.3 days often lands on a weekend, so both outcomes of CutToWorkWeek are
        // exercised.
        double cut = a + 0.3;
        sum += CutToWorkWeek(cut) ? 1 : cut;
        int hour = 0;
        sum += CloseTime(3, b, &hour) + hour;
    }
    EXPECT_EQ(g_allocations.load() - start, 0);
    EXPECT_GT(written, 0);
    EXPECT_NE(sum, 0);
    EXPECT_TRUE(Errors().isEmpty());
}

// A point or a comma both work as the decimal mark. Surrounding spaces, a sign, an exponent and a
// leading or trailing dot are accepted, and empty text gives 0. Anything else, including text that
// overflows a float such as 1e40, throws TKxException with a message starting with the bad text.
// Nothing is written to the log.
TEST_F(TimeTest, S2fReadsPointOrComma) {
    const std::pair<const char*, float> cases[] = {
        {"", 0.0f},      {"1.5", 1.5f},       {"1,5", 1.5f},   {" 2.25 ", 2.25f},
        {"-0.5", -0.5f}, {"+3", 3.0f},        {"1e3", 1000.f}, {".5", 0.5f},
        {"7.", 7.0f},    {"1.2346", 1.2346f}, {"0", 0.0f},     {"-1,125", -1.125f},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(s2f(QString::fromUtf8(text)), value) << text;
    for (const char* bad :
         {"abc", "1,2,3", "inf", "nan", "1e40", "0x10", "1.5.", "-", "1 5", "цена"}) {
        try {
            s2f(QString::fromUtf8(bad));
            ADD_FAILURE() << bad << " gave no exception";
        } catch (const TKxException& e) {
            EXPECT_TRUE(
                e.Message().startsWith(QStringLiteral("s2f: ") + QString::fromUtf8(bad) + " "))
                << e.Message().toStdString();
        }
    }
    EXPECT_TRUE(Errors().isEmpty()) << "s2f leaves the report to its caller";
}

} // namespace
} // namespace kx
