/*
 * Checks the chart's candle store and the code that fills it and derives from it. TBigCandleSeries
 * holds OHLC points with an X value, a real date, a colour and a null flag. SaveHistoryToOHLC
 * turns a history answer's bars into such a series, and TOHLCNoNullFunction copies the non-null
 * bars of a window of X. TPCCData keeps one series per standard symbol position, and TPCCFunction
 * draws, per position, a line of closes relative to a base bar. TBars builds bar lists the way a
 * history answer hands them over, and kMonday anchors every bar time.
 */
#include "ws_ChartSeries.h"

#include "kx_TestSupport.h"
#include "mn_DateCodec.h"
#include "sr_QBaseEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kx {
namespace {

// Owns the records of a bar list as a history answer would.
struct TBars {
    // Keeps each record alive while list holds only raw pointers to it, since SaveHistoryToOHLC
    // takes a QList of pointers.
    std::vector<std::unique_ptr<TQBaseHistoryBar>> owned;
    QList<TQBaseHistoryBar*> list;
    void Add(double time, float open, float high, float low, float close) {
        auto bar = std::make_unique<TQBaseHistoryBar>();
        bar->Time = time;
        bar->Open = open;
        bar->High = high;
        bar->Low = low;
        bar->Close = close;
        // The pointer is taken before the move; the record itself does not move, so it stays valid
        // once owned holds it.
        list.append(bar.get());
        owned.push_back(std::move(bar));
    }
};

// Monday 6 March 2017 (a constant: the date codec is not usable during static
// initialisation).
constexpr double kMonday = 42800;

TEST(BigCandleSeries, AddAndUpdateKeepTimeAndSetNullColour) {
    // Guards the constant: if the codec disagreed, every time in these tests would be off.
    ASSERT_EQ(EncodeDate(2017, 3, 6), kMonday);
    TBigCandleSeries s;
    // The arguments are the null flag, the real date, open, high, low, close and the X value; the
    // call returns the new index.
    EXPECT_EQ(s.AddCandleRD(false, kMonday + kOneHour, 1.1, 1.3, 1.0, 1.2, 0), 0);
    // A null candle gets kNoColor and is skipped by LastNonNullIndex, which therefore still gives
    // 0.
    EXPECT_EQ(s.AddCandleRD(true, kMonday + 2 * kOneHour, 0, 0, 0, 0, 1), 1);
    EXPECT_EQ(s.Color(0), kDefaultColor);
    EXPECT_EQ(s.Color(1), kNoColor);
    EXPECT_TRUE(s.IsNull(1));
    EXPECT_EQ(s.LastNonNullIndex(), 0);

    // Updating replaces the prices and the null flag but keeps the real date, as the RealDate
    // check on the next lines shows.
    EXPECT_TRUE(s.UpdateCandleRD(1, false, 1.2, 1.4, 1.1, 1.3));
    EXPECT_FALSE(s.IsNull(1));
    EXPECT_DOUBLE_EQ(s.Close(1), 1.3);
    EXPECT_DOUBLE_EQ(s.RealDate(1), kMonday + 2 * kOneHour);
    EXPECT_EQ(s.LastNonNullIndex(), 1);
    // Index 2 is past the two candles and -1 is before them, so both updates are refused.
    EXPECT_FALSE(s.UpdateCandleRD(2, false, 1, 1, 1, 1));
    EXPECT_FALSE(s.UpdateCandleRD(-1, false, 1, 1, 1, 1));

    // Setting kHighlightColor is what IsHighlighted reports, and ClearHighlight puts the default
    // colour back.
    EXPECT_TRUE(s.SetColor(0, kHighlightColor));
    EXPECT_TRUE(s.IsHighlighted(0));
    s.ClearHighlight();
    EXPECT_EQ(s.Color(0), kDefaultColor);
    // IndexOfX matches exact X values only: 1 is the second candle, while 0.5 falls between points
    // and 7 is beyond them.
    EXPECT_EQ(s.IndexOfX(1), 1);
    EXPECT_EQ(s.IndexOfX(0.5), -1);
    EXPECT_EQ(s.IndexOfX(7), -1);
}

TEST(SaveHistoryToOHLC, NullBarRuleWithAndWithoutNullBars) {
    TBars bars;
    bars.Add(kMonday + 1 * kOneHour, 1.1f, 1.2f, 1.0f, 1.15f);
    bars.Add(kMonday + 2 * kOneHour, 0.0001f, 0.0001f, 0.0001f, 0.0001f); // null
    bars.Add(kMonday + 3 * kOneHour, 0.00011f, 0.00012f, 0.0001f, 0.00011f);
    bars.Add(kMonday + 4 * kOneHour, 0, 0, 0, 0); // null
    bars.Add(kMonday + 5 * kOneHour, 1.2f, 1.3f, 1.1f, 1.25f);

    TBigCandleSeries s;
    // With null bars kept, all five bars become points. Bar 2, with every price at 0.0001, counts
    // as null, but bar 3, with prices just above that, does not.
    ASSERT_EQ(SaveHistoryToOHLC(bars.list, s, true, true, 60), 5);
    const bool nulls[] = {false, true, false, true, false};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(s.IsNull(i), nulls[i]) << i;
        EXPECT_DOUBLE_EQ(s.X(i), i);
        EXPECT_DOUBLE_EQ(s.RealDate(i), bars.list[i]->Time);
    }
    // The X storage must be reserved to at least three times the five bars.
    EXPECT_GE(s.XValues().capacity(), 15u);

    // Dropping null bars leaves three points renumbered 0..2. Each keeps its source bar's time, so
    // X 2 carries the fifth bar's time.
    ASSERT_EQ(SaveHistoryToOHLC(bars.list, s, false, true, 60), 3);
    EXPECT_FLOAT_EQ(float(s.Open(0)), 1.1f);
    EXPECT_FLOAT_EQ(float(s.Open(1)), 0.00011f);
    EXPECT_FLOAT_EQ(float(s.Open(2)), 1.2f);
    EXPECT_DOUBLE_EQ(s.X(2), 2);
    EXPECT_DOUBLE_EQ(s.RealDate(2), kMonday + 5 * kOneHour);
    EXPECT_EQ(s.Color(1), kDefaultColor);

    // Without times RealDates holds 0.
    ASSERT_EQ(SaveHistoryToOHLC(bars.list, s, false, false, 60), 3);
    EXPECT_DOUBLE_EQ(s.RealDate(0), 0);
}

// The series starts with one candle to show that a call yielding no points empties it.
TEST(SaveHistoryToOHLC, OnlyNullBarsOrNoBarsLeaveTheSeriesEmpty) {
    TBars bars;
    bars.Add(kMonday + kOneHour, 0, 0, 0, 0);
    TBigCandleSeries s;
    s.AddCandleRD(false, kMonday, 1, 1, 1, 1, 0);
    EXPECT_EQ(SaveHistoryToOHLC(bars.list, s, false, true, 5), 0);
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(SaveHistoryToOHLC({}, s, true, true, 5), 0);
    EXPECT_TRUE(s.Empty());
    // A null bar is still a place when null bars are kept.
    EXPECT_EQ(SaveHistoryToOHLC(bars.list, s, true, true, 5), 1);
    EXPECT_TRUE(s.IsNull(0));
}

// Day and week bars stamped on a weekend move back to Friday's close. The 2015 and 2017 Fridays
// expect different hours, 22:00 and 23:00, so the move depends on the date.
TEST(SaveHistoryToOHLC, DayBarsMoveIntoTheWorkingWeekBothSidesOfTheCloseChange) {
    test::KxTestEnv env;
    struct Case {
        double time;
        int interval;
        double expected;
    };
    const Case cases[] = {
        // Saturday 00:00 (the end of Friday's day bar) -> Friday's close.
        {EncodeDate(2017, 3, 4), -1, EncodeDate(2017, 3, 3) + 23 * kOneHour},
        {EncodeDate(2015, 3, 7), -1, EncodeDate(2015, 3, 6) + 22 * kOneHour},
        {EncodeDate(2017, 3, 5) + 12 * kOneHour, -2, EncodeDate(2017, 3, 3) + 23 * kOneHour},
        // Inside the week nothing moves; minute bars are never moved.
        {EncodeDate(2017, 3, 7), -1, EncodeDate(2017, 3, 7)},
        {EncodeDate(2017, 3, 4), 5, EncodeDate(2017, 3, 4)},
    };
    for (const Case& c : cases) {
        TBars bars;
        bars.Add(c.time, 1.1f, 1.2f, 1.0f, 1.15f);
        TBigCandleSeries s;
        ASSERT_EQ(SaveHistoryToOHLC(bars.list, s, true, true, c.interval), 1);
        // A one-second tolerance absorbs rounding in the double-valued time.
        EXPECT_NEAR(s.RealDate(0), c.expected, kOneSecond) << c.time << " " << c.interval;
    }
}

// Ten candles with X 0..9. Candles 3 and 5 are null, and candle 7 is flagged non-null but has an
// open of 0.00005.
TEST(OHLCNoNullFunction, CopiesTheNonNullBarsOfTheWindowWithLookback) {
    TBigCandleSeries src;
    for (int i = 0; i < 10; ++i) {
        const bool isNull = i == 3 || i == 5;
        const double open = i == 7 ? 0.00005 : 1.0 + i / 100.0;
        src.AddCandleRD(isNull, kMonday + i * kOneMinute, isNull ? 0 : open, 2, 0.5, 1.5, i);
    }
    TBigCandleSeries dst;
    // The window 4.4..8.6 widens to 4..9, and the lookback of 2 reaches back to 2. Dropping 3 and
    // 5 (null) and 7 (tiny open) leaves 2, 4, 6, 8, 9.
    TOHLCNoNullFunction::Calculate(src, dst, 4.4, 8.6, 2); // 2 .. 9
    std::vector<double> xs(dst.XValues().begin(), dst.XValues().end());
    EXPECT_EQ(xs, (std::vector<double>{2, 4, 6, 8, 9}));
    EXPECT_EQ(dst.Color(0), kDefaultColor);
    // Real dates travel with the points: destination index 1 is source X 4.
    EXPECT_DOUBLE_EQ(dst.RealDate(1), kMonday + 4 * kOneMinute);

    TOHLCNoNullFunction::Calculate(src, dst, -0.43, 99.57, 0); // clamped to the points
    // The window clamps to 0..9: ten points minus the three dropped gives 7.
    EXPECT_EQ(dst.Count(), 7);

    // No indicator: nothing; a window left of the points: nothing.
    TOHLCNoNullFunction::Calculate(src, dst, 0, 9, kNoIndicatorLookback);
    // The destination is emptied on each call, even though the previous call left seven points.
    EXPECT_TRUE(dst.Empty());
    TOHLCNoNullFunction::Calculate(src, dst, -20, -10, 3);
    EXPECT_TRUE(dst.Empty());
    TOHLCNoNullFunction::Calculate(TBigCandleSeries(), dst, 0, 9, 3);
    EXPECT_TRUE(dst.Empty());
}

// Positions 1..54 name symbols; 0 and 55 are outside the range, and an unknown name maps to
// position 0.
TEST(PCCData, FiftyFourStandardSymbolsCreatedInactive) {
    TPCCData d;
    EXPECT_EQ(TPCCData::SymbolName(1), QStringLiteral("EUR"));
    EXPECT_EQ(TPCCData::SymbolName(4), QStringLiteral("JPY"));
    EXPECT_EQ(TPCCData::SymbolName(51), QStringLiteral("CNH"));
    EXPECT_EQ(TPCCData::SymbolName(52), QStringLiteral("BTC"));
    EXPECT_EQ(TPCCData::SymbolName(54), QStringLiteral("LTC"));
    EXPECT_TRUE(TPCCData::SymbolName(0).isEmpty());
    EXPECT_TRUE(TPCCData::SymbolName(55).isEmpty());
    EXPECT_EQ(TPCCData::PositionOf(u"LTC"), 54);
    EXPECT_EQ(TPCCData::PositionOf(u"XYZ"), 0);
    EXPECT_EQ(d.Series(0), nullptr);
    EXPECT_EQ(d.Series(55), nullptr);
    for (int i = 1; i <= 54; ++i) {
        ASSERT_NE(d.Series(i), nullptr);
        EXPECT_FALSE(d.Series(i)->Active);
    }
    d.Series(2)->AddCandleRD(false, kMonday, 1, 1, 1, 1, 0);
    d.Series(3)->AddCandleRD(false, kMonday, 1, 1, 1, 1, 0);
    d.Series(3)->Active = true;
    // ClearInactive empties only series whose Active flag is false, so series 3, marked active,
    // keeps its candle.
    d.ClearInactive();
    EXPECT_TRUE(d.Series(2)->Empty());
    EXPECT_EQ(d.Series(3)->Count(), 1);
    // DeactivateAll(true) both clears the flag and empties the series.
    d.DeactivateAll(true);
    EXPECT_FALSE(d.Series(3)->Active);
    EXPECT_TRUE(d.Series(3)->Empty());
}

class PCCFunctionTest : public ::testing::Test {
protected:
    void SetUp() override {
        TBigCandleSeries& s = *data.Series(2);
        s.Title = QStringLiteral("GBP");
        const double closes[] = {2, 4, 5, 0, 6};
        for (int i = 0; i < 5; ++i)
            s.AddCandleRD(i == 3, kMonday + i * kOneMinute, closes[i], closes[i], closes[i],
                          closes[i], i);
        s.Active = true;
        f.PCCData = &data;
        f.SetLineActive(2, true);
    }
    // The Y values of one position's line, as a vector for whole-list comparison.
    std::vector<double> Ys(int position) const {
        const TChartLineSeries* l = f.Line(position);
        return {l->Y.begin(), l->Y.end()};
    }
    TPCCData data;
    TPCCFunction f;
};

TEST_F(PCCFunctionTest, LevelsAndBaseBar) {
    struct Case {
        bool level100, edgeVisible;
        std::vector<double> ys;
    };
    // With the level at 100, each point is close / base × 100; without it the line starts at 0.
    // For example, close 5 over base 4 gives 125, or 25.
    const Case cases[] = {
        {true, true, {100, 125, 150}},  // base = bar 1 (close 4), the left edge
        {false, true, {0, 25, 50}},     // starts at 0
        {true, false, {200, 250, 300}}, // base = bar 0 (close 2)
    };
    for (const Case& c : cases) {
        f.StartLevel100 = c.level100;
        f.StartEdgeVisible = c.edgeVisible;
        // The window 0.57..4.4 starts its visible edge at bar 1. The points are X 1, 2 and 4,
        // because null bar 3 is left out.
        f.Recalculate(0, 0.57, 4.4);
        EXPECT_EQ(Ys(2), c.ys) << c.level100 << c.edgeVisible;
        EXPECT_EQ(std::vector<double>(f.Line(2)->X.begin(), f.Line(2)->X.end()),
                  (std::vector<double>{1, 2, 4}));
        EXPECT_EQ(f.Line(2)->Title, QStringLiteral("GBP"));
    }
}

TEST_F(PCCFunctionTest, OtherSymbolsArePlacedByBarTimeOnTheChartsIndices) {
    // The chart's own bars without null bars: minutes 0, 2, 4 at indices
    // 0, 1, 2. GBP has minutes 0..4 (minute 3 null); by running index its
    // bars 1 and 2 (minutes 1 and 2) would sit under the chart's minutes 2 and 4.
    TBigCandleSeries own;
    for (int i = 0; i < 3; ++i)
        own.AddCandleRD(false, kMonday + 2 * i * kOneMinute, 1, 1, 1, 1, i);
    // With a reference series, X values become the reference's indices, and GBP bars are matched
    // to them by time.
    f.Reference = &own;
    f.StartEdgeVisible = false;
    f.Recalculate(2, 0, 2);
    EXPECT_EQ(std::vector<double>(f.Line(2)->X.begin(), f.Line(2)->X.end()),
              (std::vector<double>{0, 1, 2}));
    EXPECT_EQ(Ys(2), (std::vector<double>{100, 250, 300})); // closes 2, 5, 6 over 2
    // The base at the visible edge: the chart's index 1 is minute 2 (close 5).
    f.StartEdgeVisible = true;
    f.Recalculate(2, 0.6, 2.4);
    // The base close is 5 at reference index 1, so the closes 5 and 6 give 100 and 120.
    EXPECT_EQ(Ys(2), (std::vector<double>{100, 120}));
    // A chart bar the other symbol lacks leaves a gap.
    own.AddCandleRD(false, kMonday + 5 * kOneMinute, 1, 1, 1, 1, 3);
    // Reference index 3 is minute 5, which GBP lacks, so only X 1 and 2 remain.
    f.Recalculate(2, 0.6, 3.4);
    EXPECT_EQ(std::vector<double>(f.Line(2)->X.begin(), f.Line(2)->X.end()),
              (std::vector<double>{1, 2}));
}

TEST_F(PCCFunctionTest, EmptyLinesForBadBaseInactiveLineOrNoData) {
    // Base on the null bar (close 0), beyond the points, or a base close of 0.
    f.Recalculate(2, 2.6, 4.4);
    EXPECT_EQ(f.Line(2)->Count(), 0);
    f.Recalculate(2, 10, 20);
    EXPECT_EQ(f.Line(2)->Count(), 0);
    // A base close of -1 also yields no line; restoring it to 4 brings back the three points.
    data.Series(2)->UpdateCandleRD(1, false, -1, -1, -1, -1);
    f.Recalculate(2, 1, 4);
    EXPECT_EQ(f.Line(2)->Count(), 0);
    data.Series(2)->UpdateCandleRD(1, false, 4, 4, 4, 4);
    f.Recalculate(2, 1, 4);
    EXPECT_EQ(f.Line(2)->Count(), 3);

    f.SetLineActive(2, false);
    f.Recalculate(0, 1, 4);
    EXPECT_EQ(f.Line(2)->Count(), 0);
    f.SetLineActive(2, true);
    // Without a data store, even an active line has no points.
    f.PCCData = nullptr;
    f.Recalculate(2, 1, 4);
    EXPECT_EQ(f.Line(2)->Count(), 0);
    EXPECT_EQ(f.Line(0), nullptr);
    EXPECT_EQ(f.Line(55), nullptr);
    f.Recalculate(99, 1, 4); // nothing, no failure
}

TEST_F(PCCFunctionTest, TakesOverTheVerticalAxisOfItsSeries) {
    TChartLineSeries own;
    own.VertAxis = 2;
    // Passing a series hands its vertical axis to every line, active (2) or not (7).
    f.Recalculate(0, 0, 4, &own);
    EXPECT_EQ(f.Line(2)->VertAxis, 2);
    EXPECT_EQ(f.Line(7)->VertAxis, 2);
}

TEST(PCCFunction, SymbolListKeepsFiftyFourEntries) {
    TPCCFunction f;
    EXPECT_EQ(f.SymbolEntries().size(), 54);
    EXPECT_EQ(f.Line(1)->Color, 0x008000u);
    EXPECT_FALSE(f.Line(1)->Active);
    EXPECT_FALSE(f.Line(1)->ShowInLegend);

    QList<TPCCSymbolEntry> stored;
    // Sixty entries alternate active and inactive and cycle their other fields. Only the first 54
    // are taken, and they read back unchanged.
    for (int i = 0; i < 60; ++i)
        stored.append({i % 2 == 0, 1 + i % 3, TColor(0x100 + i), i % 5});
    f.SetSymbolEntries(stored);
    const QList<TPCCSymbolEntry> back = f.SymbolEntries();
    ASSERT_EQ(back.size(), 54);
    EXPECT_EQ(back, stored.mid(0, 54));

    // A short list leaves the later lines as they are.
    f.SetSymbolEntries({{false, 3, 0x0000FF, 1}});
    EXPECT_FALSE(f.LineActive(1));
    EXPECT_EQ(f.Line(1)->PenWidth, 3);
    EXPECT_TRUE(f.LineActive(53));
    EXPECT_EQ(TPCCFunction::EditorClassName(), QStringLiteral("TPCCFuncEditor"));
}

} // namespace
} // namespace kx
