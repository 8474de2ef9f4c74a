/*
 * Checks the chart's geometry helpers, which are free functions working on a TChartView and a
 * candle series. They cover how wide the bar window is at each zoom step and after a resize; how
 * the visible window BottomMin..BottomMax is clamped, restored and classified as left edge, right
 * edge or centre; and how that window maps to a scroll bar and to key steps. Further tests cover
 * price-axis padding, candle width, colour and merging when bars are dense, mouse hits, day
 * separators, axis labels and hints. Most tests build a view with ViewOver over FiveMinuteBars,
 * call one helper and read back the fields it set. The window's left edge sits at kLeftEdge,
 * -0.43: a 100-bar window over 300 points runs from -0.43 to 99.57 at the left and from 205 to 305
 * at the right, where 305 is MaxIndex.
 */
#include "ws_ChartGeometry.h"

#include "kx_TestSupport.h"
#include "mn_DateCodec.h"
#include "ws_Time.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace kx {
namespace {

// Monday 6 March 2017 (a constant: the date codec is not usable during static
// initialisation).
constexpr double kMonday = 42800;

// n five-minute bars from Monday 00:05 on (all inside one trading week).
TBigCandleSeries FiveMinuteBars(int n) {
    // The first AddCandleRD argument marks a null bar, which is false here; bar i is stamped (i +
    // 1) five-minute steps after Monday midnight, so bar 0 is at 00:05.
    TBigCandleSeries s;
    s.Reserve(n);
    for (int i = 0; i < n; ++i)
        s.AddCandleRD(false, kMonday + (i + 1) * 5 * kOneMinute, 1.1, 1.2, 1.0, 1.15, i);
    return s;
}

// A view over n points as a freshly loaded chart has it.
TChartView ViewOver(int n, int ccWin) {
    // MaxIndex is the point count plus ccPlus; with the default ccPlus, 300 points give 305, the
    // right end of every right-edge window below.
    TChartView v;
    v.ccWin = ccWin;
    v.MaxIndex = n + v.ccPlus;
    return v;
}

TEST(ChartView, NewChartWindowSize) {
    // 600 pixels give a default of 101 bars and a zero width gives 100; CheckedCcWin keeps a
    // stored window of 2 but replaces 0 or 1 with the default.
    EXPECT_EQ(DefaultCcWin(600), 101);
    EXPECT_EQ(DefaultCcWin(0), 100);
    EXPECT_EQ(CheckedCcWin(1, 600), 101);
    EXPECT_EQ(CheckedCcWin(0, 0), 100);
    EXPECT_EQ(CheckedCcWin(2, 600), 2);
}

TEST(ChartView, ZoomInAndOutSequencesOnSixHundredPixels) {
    const TBigCandleSeries s = FiveMinuteBars(300);
    TChartView v = ViewOver(300, DefaultCcWin(600));
    const int in[] = {150, 200, 300, 598, 718, 862};
    for (int expected : in) {
        // Each zoom-in step takes the next width in the table, and the pixels per bar follow it:
        // at 718 bars dblDeltaPx is 600/718, about 0.84, and DeltaPx truncates that to 0.
        ChartInExtended(v, 600, s, 5);
        EXPECT_EQ(v.ccWin, expected);
        EXPECT_DOUBLE_EQ(v.dblDeltaPx, 600.0 / expected);
        EXPECT_EQ(v.DeltaPx, int(600.0 / expected));
    }
    const int out[] = {718, 598, 300, 200, 150, 120, 100, 85};
    // Zooming out walks back through the same widths and then continues below the starting width
    // of 101, down to 85.
    for (int expected : out) {
        ChartOutExtended(v, 600, s, 5);
        EXPECT_EQ(v.ccWin, expected);
    }
    // At one bar the window stays one bar wide.
    v.ccWin = 2;
    ChartOutExtended(v, 600, s, 5);
    EXPECT_EQ(v.ccWin, 1);
    ChartOutExtended(v, 600, s, 5);
    EXPECT_EQ(v.ccWin, 1);
    // The right edge is kept while PrevScrollPos is 1.
    v.ccWin = 100;
    // With the window at the right edge, zooming out from 100 leaves BottomMax on MaxIndex, 305,
    // and moves BottomMin to 305 minus the new width.
    ChartOutExtended(v, 600, s, 5);
    EXPECT_DOUBLE_EQ(v.BottomMax, v.MaxIndex);
    EXPECT_DOUBLE_EQ(v.BottomMin, v.MaxIndex - v.ccWin);
}

TEST(ChartView, ZoomAfterUndoZoomAndAfterMouseZoom) {
    const TBigCandleSeries s = FiveMinuteBars(300);
    TChartView v = ViewOver(300, 100);
    v.PrevScrollPos = spLeftEdge;
    v.BottomMin = 10;
    v.BottomMax = 60.4;
    // The extra true argument makes the zoom start from the current window rather than from ccWin:
    // 60.4 - 10 is 50.4 bars, which gives 50 bars at 600/50 = 12 pixels each.
    ChartInExtended(v, 600, s, 5, true);
    EXPECT_EQ(v.ccWin, 50);
    EXPECT_EQ(v.DeltaPx, 12);

    // The mouse zoomed to 47.4 bars: whole pixels per bar, fewer bars than
    // selected, centred on the selection.
    v.BottomMin = 100.2;
    v.BottomMax = 147.6;
    // Traced: 47.4 bars on 600 pixels is 12.66 pixels per bar, rounded to 13; 600/13 is 46.15, so
    // the window is 46 bars; the centre (100.2 + 147.6)/2 = 123.9, minus and plus 23, gives 100.9
    // and 146.9.
    ChartOutExtended(v, 600, s, 5, true);
    EXPECT_EQ(v.ccWin, 46);
    EXPECT_EQ(v.DeltaPx, 13);
    EXPECT_DOUBLE_EQ(v.BottomMin, 100.9);
    EXPECT_DOUBLE_EQ(v.BottomMax, 146.9);
}

TEST(ChartView, ResizeKeepsTheBarWidth) {
    const TBigCandleSeries s = FiveMinuteBars(300);
    TChartView v = ViewOver(300, 150);
    v.DeltaPx = 4;
    v.dblDeltaPx = 4;
    // A resize keeps the pixels per bar: 800 pixels at 4 per bar is 200 bars.
    EXPECT_TRUE(ChartResize(v, 800, s, 5));
    EXPECT_EQ(v.ccWin, 200);
    v.DeltaPx = 0;
    // With DeltaPx at 0 the fractional width is used: 800 divided by 600/718 is 957.3, so 957
    // bars.
    v.dblDeltaPx = 600.0 / 718;
    EXPECT_TRUE(ChartResize(v, 800, s, 5));
    EXPECT_EQ(v.ccWin, 957);
    // A negative bar width leaves the window unchanged, and a zero plot width makes ChartResize
    // return false.
    v.dblDeltaPx = -1;
    EXPECT_TRUE(ChartResize(v, 500, s, 5));
    EXPECT_EQ(v.ccWin, 957);
    EXPECT_FALSE(ChartResize(v, 0, s, 5));
}

TEST(ChartView, CheckAndSetBottomMinMax) {
    struct Case {
        int n;
        double max, min;
        double expMin, expMax;
    };
    // Every case uses a 100-bar window; an invalid or out-of-range window falls back to the
    // left-edge window, and one past the right edge is pulled back so that it ends at MaxIndex.
    const Case cases[] = {
        {300, 150, 50, 50, 150},
        {300, 410, 310, -0.43, 99.57}, // starts beyond MaxIndex
        {300, 99, -1, -0.43, 99.57},   // starts before the left edge
        {300, -1, -5, -0.43, 99.57},   // ends before the left edge
        {300, 10, 20, -0.43, 99.57},   // reversed
        {300, 320, 220, 205, 305},     // beyond the right edge
        {50, 60, 0, 0, 60},            // fewer points than the window: not pulled
        {300, 150.5, 50.5, 50.43, 150.43},
        {300, 150.495, 50.505, 50.43, 150.43},
        {300, 150.52, 50.48, 50.48, 150.52},
    };
    for (const Case& c : cases) {
        TChartView v = ViewOver(c.n, 100);
        CheckAndSetBottomMinMax(v, c.max, c.min, c.n);
        EXPECT_NEAR(v.BottomMin, c.expMin, 1e-9) << c.min << " " << c.max;
        EXPECT_NEAR(v.BottomMax, c.expMax, 1e-9) << c.min << " " << c.max;
    }
}

TEST(ChartView, RestorePrevScrollPos) {
    const TBigCandleSeries s = FiveMinuteBars(300);
    struct Case {
        int position;
        bool hasCentre;
        double centre;
        double prevCenterDate;
        double expMin, expMax;
        int expPos;
    };
    // The real date of bar 120 serves as the stored centre: centring a 100-bar window on it gives
    // 70 to 170.
    const double bar120 = s.RealDate(120);
    // An explicit centre of 150 gives 100 to 200; a centre with no bar under it, or no centre at
    // all, falls back to the right-edge window and sets PrevScrollPos to spRightEdge.
    const Case cases[] = {
        {spLeftEdge, false, 0, -1, -0.43, 99.57, spLeftEdge},
        {spRightEdge, false, 0, -1, 205, 305, spRightEdge},
        {spCentre, true, 150, -1, 100, 200, spCentre},
        {spCentre, false, 0, bar120, 70, 170, spCentre},
        {spCentre, true, 400, -1, 205, 305, spRightEdge}, // no bar there
        {spCentre, false, 0, -1, 205, 305, spRightEdge},  // no centre date
    };
    for (const Case& c : cases) {
        TChartView v = ViewOver(300, 100);
        // A PrevCenterDate of -1 gives no stored centre, so a centred row needs either an explicit
        // centre or bar120.
        v.PrevScrollPos = quint8(c.position);
        v.PrevCenterDate = c.prevCenterDate;
        RestorePrevScrollPos(v, s, 5, c.position, c.hasCentre, c.centre);
        EXPECT_NEAR(v.BottomMin, c.expMin, 1e-6) << c.position << " " << c.centre;
        EXPECT_NEAR(v.BottomMax, c.expMax, 1e-6) << c.position << " " << c.centre;
        EXPECT_EQ(v.PrevScrollPos, c.expPos);
    }
    // The right edge of a window wider than the data is the left edge.
    const TBigCandleSeries few = FiveMinuteBars(50);
    TChartView v = ViewOver(50, 100);
    RestorePrevScrollPos(v, few, 5, spRightEdge);
    EXPECT_DOUBLE_EQ(v.BottomMin, -0.43);
    EXPECT_DOUBLE_EQ(v.BottomMax, 99.57);

    // A stored window is clamped and ordered.
    v = ViewOver(300, 100);
    v.BottomMinOld = 400;
    v.BottomMaxOld = -5;
    RestoreLoadedBottom(v, 300);
    EXPECT_DOUBLE_EQ(v.BottomMin, -0.43);
    EXPECT_DOUBLE_EQ(v.BottomMax, 305);
}

TEST(ChartView, DefineScrollPos) {
    const TBigCandleSeries s = FiveMinuteBars(300);
    struct Case {
        int n;
        double min, max;
        int expPos;
    };
    // Near the right edge means the last bar, index 299, lies within 20 % of the window past
    // BottomMax, with a minimum of 6 bars: 180..280 reaches 300 and 285..295 reaches 301, but
    // 280..290 reaches only 296 and counts as centre.
    const Case cases[] = {
        {300, 205, 305, spRightEdge},
        {300, 180, 280, spRightEdge}, // the last bar within 20 % of the window
        {300, 150, 250, spCentre},
        {300, -0.43, 99.57, spLeftEdge},
        {50, -0.43, 99.57, spRightEdge}, // not scrolled, everything fits
        {300, 285, 295, spRightEdge},    // near is at least 6 bars
        {300, 280, 290, spCentre},
    };
    for (const Case& c : cases) {
        const TBigCandleSeries bars = FiveMinuteBars(c.n);
        TChartView v = ViewOver(c.n, 100);
        v.BottomMin = c.min;
        v.BottomMax = c.max;
        // Passing false classifies the window without storing anything in the view, which the
        // unchanged ccWin confirms.
        const TScrollPosResult r = DefineScrollPos(v, bars, 5, false);
        EXPECT_TRUE(r.Valid);
        EXPECT_EQ(r.Position, c.expPos) << c.min << " " << c.max;
        EXPECT_EQ(r.CenterDate > 0, c.expPos == spCentre);
        EXPECT_EQ(v.ccWin, 100); // not stored
    }

    TChartView v = ViewOver(300, 60);
    v.BottomMin = 100;
    v.BottomMax = 200;
    // Passing true stores the result: ccWin becomes the window width of 100, MaxIndex is
    // recomputed as 305, and the position, centre date and old window are saved; the centre date
    // is that of bar 150, the middle of 100..200.
    const TScrollPosResult r = DefineScrollPos(v, s, 5, true);
    EXPECT_EQ(r.Position, spCentre);
    EXPECT_NEAR(r.CenterDate, s.RealDate(150), kOneSecond);
    EXPECT_EQ(v.ccWin, 100);
    EXPECT_EQ(v.MaxIndex, 305);
    EXPECT_EQ(v.PrevScrollPos, spCentre);
    EXPECT_DOUBLE_EQ(v.PrevCenterDate, r.CenterDate);
    EXPECT_DOUBLE_EQ(v.BottomMinOld, 100);
    EXPECT_DOUBLE_EQ(v.BottomMaxOld, 200);

    // No non-null bar: no result.
    TBigCandleSeries nulls;
    // A series whose only bar is null gives no valid position.
    nulls.AddCandleRD(true, kMonday, 0, 0, 0, 0, 0);
    EXPECT_FALSE(DefineScrollPos(v, nulls, 5, true).Valid);
}

TEST(ChartView, ShiftToFarRightNeeded) {
    const TBigCandleSeries s = FiveMinuteBars(300);
    TChartView v = ViewOver(300, 100);
    v.BottomMin = 205;
    v.BottomMax = 305;
    EXPECT_FALSE(ShiftToFarRightNeeded(v, s, 5));
    v.BottomMin = 100;
    v.BottomMax = 200;
    // A centred window needs the shift, and this call stores the centre position; once it is
    // stored, the same window no longer asks for the shift.
    EXPECT_TRUE(ShiftToFarRightNeeded(v, s, 5));
    EXPECT_EQ(v.PrevScrollPos, spCentre); // stored
    EXPECT_FALSE(ShiftToFarRightNeeded(v, s, 5));
}

TEST(ChartView, ScrollBarMapsBothWays) {
    TChartView v = ViewOver(300, 100);
    v.BottomMin = 204.57;
    v.BottomMax = 304.57;
    // The bar runs from 0 to MaxIndex minus ccWin, which is 205, and its position is BottomMin
    // minus kLeftEdge: 204.57 + 0.43 = 205.
    TScrollBarState b = ScrollBarFromAxis(v);
    EXPECT_EQ(b.Min, 0);
    EXPECT_EQ(b.Max, 205);
    EXPECT_EQ(b.Position, 205);

    v.BottomMin = 210;
    v.BottomMax = 310; // beyond MaxIndex: lowered
    // ScrollBarFromAxis also writes back: a window ending past MaxIndex is lowered to end at 305
    // before the position is read.
    b = ScrollBarFromAxis(v);
    EXPECT_DOUBLE_EQ(v.BottomMax, 305);
    EXPECT_EQ(b.Position, 205);

    // The inverse puts BottomMin at the position plus kLeftEdge, 49.57, and a round trip returns
    // the same position.
    AxisFromScrollPos(v, 50);
    EXPECT_DOUBLE_EQ(v.BottomMin, 49.57);
    EXPECT_DOUBLE_EQ(v.BottomMax, 149.57);
    EXPECT_EQ(ScrollBarFromAxis(v).Position, 50);

    // Everything fits: position 1 of 0 .. 1.
    v = ViewOver(50, 100);
    v.BottomMin = -0.43;
    v.BottomMax = 99.57;
    // With fewer points than the window, the range collapses to 0..1 and the position is 1.
    b = ScrollBarFromAxis(v);
    EXPECT_EQ(b.Min, 0);
    EXPECT_EQ(b.Max, 1);
    EXPECT_EQ(b.Position, 1);
}

TEST(ChartView, KeySteps) {
    struct Case {
        int start;
        int key;
        int expected;
    };
    // A page is nine tenths of the window and a Ctrl step three tenths, so 90 and 30 bars here; an
    // arrow moves one bar, Home and End go to the ends of 0..205, and every result is clamped to
    // that range.
    const Case cases[] = {
        {100, skPageUp, 10},   {100, skPageDown, 190},  {150, skPageDown, 205}, {50, skPageUp, 0},
        {100, skCtrlLeft, 70}, {100, skCtrlRight, 130}, {100, skLeft, 99},      {100, skRight, 101},
        {100, skHome, 0},      {100, skEnd, 205},       {205, skRight, 205},    {0, skLeft, 0},
    };
    for (const Case& c : cases) {
        TChartView v = ViewOver(300, 100);
        AxisFromScrollPos(v, c.start);
        EXPECT_EQ(ScrollByKey(v, c.key), c.expected) << c.start << " " << c.key;
        EXPECT_DOUBLE_EQ(v.BottomMin, c.expected + kLeftEdge);
        EXPECT_DOUBLE_EQ(v.BottomMax, c.expected + 100 + kLeftEdge);
    }
    // Rounding ties go to even: 13.5 -> 14, 4.5 -> 4.
    TChartView v = ViewOver(300, 15);
    EXPECT_EQ(ScrollKeyStep(v, skPageDown), 14);
    EXPECT_EQ(ScrollKeyStep(v, skCtrlRight), 4);
}

TEST(ChartView, CountUpDownPlus) {
    struct Case {
        double deltaUpDown;
        double h;
        int decimals;
        int gap;
        double max, min;
        double up, down;
        double axisMin, axisMax;
    };
    // Traced on the first row: a range of 0.1 over 400 pixels is 0.00025 per pixel; the bottom
    // margin is the 4-pixel gap, 0.001, and the top margin 2 pixels, 0.0005, so the axis runs from
    // 1.099 to 1.2005; a gap of 13 gives 0.00325.
    const Case cases[] = {
        {0, 400, 4, 4, 1.2, 1.1, 0.0005, 0.001, 1.099, 1.2005},
        {0.25, 400, 4, 4, 1.2, 1.1, 0.051, 0.052, 1.048, 1.251},
        {0, 400, 4, 13, 1.2, 1.1, 0.0005, 0.00325, 1.09675, 1.2005},
        // Narrower than 0.00001: widened about the middle.
        {0, 400, 4, 4, 1.5, 1.5, 5e-8, 1e-7, 1.4999949, 1.50000505},
        // Decimals outside 0..7 count as 0: at least 0.1.
        {0, 400, 9, 4, 1.5, 1.5, 0.0005, 0.001, 1.449, 1.5505},
        // No height: no margins.
        {0.25, 0.5, 4, 4, 1.2, 1.1, 0, 0, 1.1, 1.2},
    };
    for (const Case& c : cases) {
        TChartView v;
        v.DeltaUpDown = c.deltaUpDown;
        v.dDeltaUpDown = 0.05;
        CountUpDownPlus(v, false, c.max, c.min, {c.h, c.decimals, c.gap});
        EXPECT_NEAR(v.UpPlus, c.up, 1e-12) << c.deltaUpDown << " " << c.h << " " << c.max;
        EXPECT_NEAR(v.DownPlus, c.down, 1e-12) << c.deltaUpDown << " " << c.h << " " << c.max;
        EXPECT_NEAR(v.PriceMin, c.axisMin, 1e-12);
        EXPECT_NEAR(v.PriceMax, c.axisMax, 1e-12);
        // Every call leaves dDeltaUpDown at 0.01, whatever it was set to before.
        EXPECT_DOUBLE_EQ(v.dDeltaUpDown, 0.01);
    }

    // DeltaUpDown 0.5 or more is held at 0.4999.
    TChartView v;
    v.DeltaUpDown = -0.6;
    CountUpDownPlus(v, false, 1.2, 1.1, {400, 4, 4});
    EXPECT_DOUBLE_EQ(v.DeltaUpDown, 0.4999);

    // The last unpadded pair is reused; a maximum of 0 shows [1, 1].
    v.DeltaUpDown = 0;
    CountUpDownPlus(v, false, 1.2, 1.1, {400, 4, 4});
    // With the first argument true, the new extremes 99 and 98 are ignored and the pair saved by
    // the previous call is padded again.
    CountUpDownPlus(v, true, 99, 98, {400, 4, 4});
    EXPECT_NEAR(v.PriceMax, 1.2005, 1e-12);
    CountUpDownPlus(v, false, 0, 0, {400, 4, 4});
    EXPECT_DOUBLE_EQ(v.PriceMin, 1);
    EXPECT_DOUBLE_EQ(v.PriceMax, 1);
    // The zero-range call does not overwrite the saved maximum.
    EXPECT_NEAR(v.LastMax, 1.2005, 1e-12);

    // In these cases, a positive first argument with the flag set gives a gap one more than the
    // given 12; otherwise the gap is 4.
    EXPECT_EQ(BottomGap(5, true, 12), 13);
    EXPECT_EQ(BottomGap(5, false, 12), 4);
    EXPECT_EQ(BottomGap(-1, true, 12), 4);
}

TEST(ChartView, PriceAxisDrag) {
    TChartView v;
    // DragDeltaUpDown returns false when the offset would go below zero and while
    // FixedUpDownOffset is set.
    EXPECT_FALSE(DragDeltaUpDown(v, -3)); // not below 0
    EXPECT_TRUE(DragDeltaUpDown(v, 2));
    EXPECT_TRUE(DragDeltaUpDown(v, 9));
    EXPECT_NEAR(v.DeltaUpDown, 0.02, 1e-12);
    EXPECT_TRUE(DragDeltaUpDown(v, -1));
    EXPECT_NEAR(v.DeltaUpDown, 0.01, 1e-12);
    v.DeltaUpDown = 0.495;
    EXPECT_TRUE(DragDeltaUpDown(v, 1));
    // A drag past the cap stops at 0.4999, the same cap CheckedDeltaUpDown applies;
    // CheckedDeltaUpDown also drops a negative sign.
    EXPECT_DOUBLE_EQ(v.DeltaUpDown, 0.4999);
    v.FixedUpDownOffset = true;
    EXPECT_FALSE(DragDeltaUpDown(v, -1));
    EXPECT_DOUBLE_EQ(CheckedDeltaUpDown(0.5), 0.4999);
    EXPECT_DOUBLE_EQ(CheckedDeltaUpDown(-0.2), 0.2);
}

TEST(ChartView, CandleWidths) {
    struct Case {
        int plotWidth, ccWin, width;
    };
    // The width is half the pixels per bar, rounded, with a minimum of 1 and a cap of 10: 600/100
    // = 6 pixels per bar gives 3, 1400/200 = 7 gives 3.5 and so 4, 100/1000 still gives 1, and a
    // window of 0 gives 0.
    const Case cases[] = {
        {600, 100, 3},  {600, 300, 1},   {600, 200, 2},  {1000, 400, 1}, // 1.25: rounds to 1
        {1040, 400, 2},                                                  // 1.3: the 1.5 rule
        {1380, 400, 2}, {1000, 200, 2},                                  // 2.5: ties to even
        {1400, 200, 4}, {6000, 100, 10}, {100, 1000, 1}, {600, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CandleWidth(c.plotWidth, c.ccWin), c.width) << c.plotWidth << "/" << c.ccWin;
    // An odd width of 5 is laid out as 4, with a half width of 2; a width of 1 has a half width of
    // 0.
    EXPECT_EQ(CandleLayoutWidth(5), 4);
    EXPECT_EQ(CandleHalfWidth(CandleLayoutWidth(5)), 2);
    EXPECT_EQ(CandleLayoutWidth(4), 4);
    EXPECT_EQ(CandleHalfWidth(CandleLayoutWidth(3)), 1);
    EXPECT_EQ(CandleHalfWidth(CandleLayoutWidth(1)), 0);

    EXPECT_TRUE(OpenCloseTicksVisible(1, 0));
    EXPECT_FALSE(OpenCloseTicksVisible(10, 1.0));
    EXPECT_TRUE(OpenCloseTicksVisible(10, 1.5));
}

TEST(ChartView, CandleColours) {
    TBigCandleSeries s;
    s.AddCandleRD(false, kMonday, 1.0, 1.2, 0.9, 1.1, 0); // rising
    s.AddCandleRD(false, kMonday, 1.1, 1.2, 0.9, 1.0, 1); // falling
    s.AddCandleRD(false, kMonday, 1.0, 1.2, 0.9, 1.0, 2); // flat: falling colour
    s.AddCandleRD(false, kMonday, 1.0, 1.2, 0.9, 1.1, 3);
    s.SetColor(3, 0x123456);
    // A candle whose own colour was set shows kHighlightColor, not the value passed to SetColor.
    EXPECT_EQ(CandleColor(s, 0), s.UpCloseColor);
    EXPECT_EQ(CandleColor(s, 1), s.DownCloseColor);
    EXPECT_EQ(CandleColor(s, 2), s.DownCloseColor);
    EXPECT_EQ(CandleColor(s, 3), kHighlightColor);
    EXPECT_FALSE(HollowRising(s));
    // HollowRising is false while the rising and falling close colours differ, and true once they
    // match.
    s.DownCloseColor = s.UpCloseColor;
    EXPECT_TRUE(HollowRising(s));
}

TEST(ChartView, DenseBarsMergeByColumnAndTouchingRange) {
    // Candle styles draw densely when the first count is at least the second: 1000 against 399.6
    // and 400 against 400 do, 100 against 400 does not, and the line style does not in this case.
    EXPECT_TRUE(DenseDrawingNeeded(csCandleStick, 1000, 399.6));
    EXPECT_TRUE(DenseDrawingNeeded(csCandleBar, 400, 400));
    EXPECT_FALSE(DenseDrawingNeeded(csLine, 1000, 399));
    EXPECT_FALSE(DenseDrawingNeeded(csCandleStick, 100, 400));

    // 1000 bars on 400 pixels, rising by 0.001 a bar, each touching the next.
    TBigCandleSeries s;
    std::vector<int> columns;
    for (int i = 0; i < 1000; ++i) {
        const double p = 1 + 0.001 * i + (i >= 11 ? 1 : 0); // a price gap before bar 11
        s.AddCandleRD(i == 20, kMonday, p, p + 0.001, p - 0.001, p + 0.0005, i);
        // Integer division puts 2.5 bars in each column: bars 0 to 2 fall in column 0, bars 3 and
        // 4 in column 1, bars 10 to 12 in column 4, and bars 20 to 22 in column 8.
        columns.push_back(i * 2 / 5);
    }
    s.SetColor(0, 0x123456);
    // The bars of one column merge into a single candle with the first bar's open and the last
    // bar's close, unless a bar's range does not touch the candle's range; null bars are left out.
    const QList<TDrawCandle> merged = MergeDenseCandles(s, 0, 999, columns);
    // 400 columns, column 4 split by the gap (bars 10 | 11, 12).
    ASSERT_EQ(merged.size(), 401);

    const TDrawCandle& first = merged[0]; // bars 0, 1, 2
    EXPECT_EQ(first.First, 0);
    EXPECT_EQ(first.Last, 2);
    EXPECT_DOUBLE_EQ(first.Open, s.Open(0));
    EXPECT_DOUBLE_EQ(first.Close, s.Close(2));
    // Prices rise bar by bar, so the high comes from bar 2 and the low from bar 0, the extremes of
    // the column.
    EXPECT_DOUBLE_EQ(first.High, s.High(2));
    EXPECT_DOUBLE_EQ(first.Low, s.Low(0));
    // The merged candle carries the raw colour set on its first bar.
    EXPECT_EQ(first.Color, 0x123456u);
    EXPECT_EQ(first.Column, 0);

    EXPECT_EQ(merged[4].First, 10); // alone before the gap
    EXPECT_EQ(merged[4].Last, 10);
    EXPECT_EQ(merged[5].First, 11);
    EXPECT_EQ(merged[5].Last, 12);
    EXPECT_EQ(merged[5].Column, 4);
    // Column 8 holds bars 20 (null), 21, 22; column 7 ends at bar 19.
    EXPECT_EQ(merged[8].Last, 19);
    EXPECT_EQ(merged[9].First, 21);
    EXPECT_EQ(merged[9].Last, 22);
    EXPECT_EQ(merged.last().Last, 999);

    // Bars of one column that do not touch stay apart.
    TBigCandleSeries gaps;
    // Bar 0 spans 0.9..1.1 and bar 1 spans 1.9..2.1, so they stay apart, while the identical bars
    // 1 and 2 merge: two candles in all.
    gaps.AddCandleRD(false, kMonday, 1.0, 1.1, 0.9, 1.05, 0);
    gaps.AddCandleRD(false, kMonday, 2.0, 2.1, 1.9, 2.05, 1);
    gaps.AddCandleRD(false, kMonday, 2.0, 2.1, 1.9, 2.05, 2);
    EXPECT_EQ(MergeDenseCandles(gaps, 0, 2, {7, 7, 7}).size(), 2);
    EXPECT_TRUE(MergeDenseCandles(gaps, 0, 2, {7}).isEmpty()); // too few columns
}

TEST(ChartView, VisiblePoints) {
    // From -0.43..99.57 the visible points are 0..99; from 205..305 over 300 points the last point
    // is clamped to 299, which leaves 95 points.
    TVisibleRange r = VisiblePoints(300, -0.43, 99.57);
    EXPECT_TRUE(r.Valid);
    EXPECT_EQ(r.First, 0);
    EXPECT_EQ(r.Last, 99);
    r = VisiblePoints(300, 205, 305);
    EXPECT_EQ(r.First, 205);
    EXPECT_EQ(r.Last, 299);
    EXPECT_EQ(r.Count(), 95);
    // An empty series, a window wholly past the data, NaN or infinity each give no valid range.
    EXPECT_FALSE(VisiblePoints(0, 0, 10).Valid);
    EXPECT_FALSE(VisiblePoints(10, 20, 30).Valid);
    EXPECT_FALSE(VisiblePoints(10, std::nan(""), 5).Valid);
    EXPECT_FALSE(VisiblePoints(10, 0, INFINITY).Valid);

    TBigCandleSeries s;
    s.AddCandleRD(false, kMonday, 1, 1.5, 0.8, 1, 0);
    s.AddCandleRD(true, kMonday, 0, 0, 0, 0, 1);
    s.AddCandleRD(false, kMonday, 1, 1.7, 0.9, 1, 2);
    // The bars whose index lies in 0.6..2.4 are bars 1 and 2; null bar 1 is skipped, so the range
    // comes from bar 2 alone.
    TPriceRange p = CandleMinMax(s, 0.6, 2.4); // bars 1..2
    EXPECT_TRUE(p.Valid);
    EXPECT_DOUBLE_EQ(p.Min, 0.9);
    EXPECT_DOUBLE_EQ(p.Max, 1.7);
    EXPECT_FALSE(CandleMinMax(s, 0.6, 1.4).Valid); // the null bar alone

    TChartLineSeries l;
    l.Add(0, 5);
    l.Add(1, 7);
    l.Add(2, 3);
    // Line points are handled the same way: the values 7 and 3 at indexes 1 and 2 give the range.
    p = LineMinMax(l, 0.6, 2.4);
    EXPECT_DOUBLE_EQ(p.Min, 3);
    EXPECT_DOUBLE_EQ(p.Max, 7);
}

TEST(ChartView, AxisMapping) {
    // With the flag false, the first value maps to the first pixel: 50 of 0..100 on 0..400 is
    // pixel 200.
    TChartAxisMap h{0, 100, 0, 400, false};
    EXPECT_EQ(h.ToPixel(50), 200);
    EXPECT_DOUBLE_EQ(h.FromPixel(200), 50);
    // With the flag true the mapping is flipped: 2 sits at pixel 10 and 1 at pixel 110.
    TChartAxisMap v{1, 2, 10, 110, true};
    EXPECT_EQ(v.ToPixel(2), 10);
    EXPECT_EQ(v.ToPixel(1), 110);
    EXPECT_DOUBLE_EQ(v.FromPixel(60), 1.5);
    EXPECT_EQ(v.ToPixel(1e30), -(1 << 24)); // far off, still a pixel
    // NaN maps to pixel 110, as does any value when min equals max, and a flat range maps any
    // pixel back to 1.
    EXPECT_EQ(v.ToPixel(std::nan("")), 110);
    TChartAxisMap flat{1, 1, 10, 110, true};
    EXPECT_EQ(flat.ToPixel(1), 110);
    EXPECT_DOUBLE_EQ(flat.FromPixel(50), 1);
}

TEST(ChartView, TimeAndIndex) {
    test::KxTestEnv env;
    TBigCandleSeries s = FiveMinuteBars(10);
    // Fractional indexes move along the bar period: 2.5 is bar 2 plus 2.5 minutes, and the inverse
    // gives 2.5 back.
    EXPECT_NEAR(TimeOfIndex(s, 5, 2.5), s.RealDate(2) + 2.5 * kOneMinute, kOneSecond);
    EXPECT_NEAR(IndexOfTime(s, 5, s.RealDate(2) + 2.5 * kOneMinute), 2.5, 1e-6);
    // Past the last bar, times extrapolate: bar 9 plus 10 minutes is two periods further on, index
    // 11.
    EXPECT_NEAR(IndexOfTime(s, 5, s.RealDate(9) + 10 * kOneMinute), 11, 1e-6);
    // Before the first bar the weekend is left out both ways.
    const double before = TimeOfIndex(s, 5, -20); // 100 minutes: into Friday
    EXPECT_NEAR(before, kMonday - 3 + 22 * kOneHour + 25 * kOneMinute, kOneSecond);
    EXPECT_NEAR(IndexOfTime(s, 5, before), -20, 1e-6);
    // An empty series or a zero period gives -1.
    EXPECT_EQ(IndexOfTime(TBigCandleSeries(), 5, kMonday), -1);
    EXPECT_EQ(IndexOfTime(s, 0, kMonday), -1);

    // A time inside a gap after bar 1 belongs to bar 1.
    TBigCandleSeries gap;
    gap.AddCandleRD(false, kMonday + 10 * kOneHour, 1, 1, 1, 1, 0);
    gap.AddCandleRD(false, kMonday + 10 * kOneHour + 5 * kOneMinute, 1, 1, 1, 1, 1);
    gap.AddCandleRD(false, kMonday + 10 * kOneHour + 30 * kOneMinute, 1, 1, 1, 1, 2);
    // 10:15 lies between bar 1 at 10:05 and bar 2 at 10:30, and it maps to exactly 1 rather than
    // to a fraction.
    EXPECT_DOUBLE_EQ(IndexOfTime(gap, 5, kMonday + 10 * kOneHour + 15 * kOneMinute), 1);
}

TEST(DaySeparators, BoundaryRules) {
    // The 2015 and 2017 dates cover the two Friday closes, 22:00 and 23:00.
    const double tue = EncodeDate(2017, 3, 7);
    const double wed = tue + 1;
    const double fri2015 = EncodeDate(2015, 3, 6);
    const double mon2015 = EncodeDate(2015, 3, 9);
    const double fri2017 = EncodeDate(2017, 3, 3);
    const double sun2017 = EncodeDate(2017, 3, 5);
    const double mon2017 = EncodeDate(2017, 3, 6);
    struct Case {
        double t0, t1;
        bool sep;
    };
    const Case cases[] = {
        {tue + 22 * kOneHour, tue + 23 * kOneHour, false},
        {tue + 23 * kOneHour, wed, false},                   // midnight is the day before
        {wed, wed + kOneHour, true},                         // after a midnight bar
        {tue + 23.5 * kOneHour, wed + 0.5 * kOneHour, true}, // a new day
        {fri2015 + 22 * kOneHour, mon2015, true},            // old close, Monday midnight
        {fri2017 + 23 * kOneHour, mon2017, true},            // new close
        {sun2017 + 23.5 * kOneHour, mon2017, false},         // Sunday's last half hour
        {fri2017 + 23 * kOneHour, sun2017 + 23.5 * kOneHour, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DaySeparatorBetween(c.t0, c.t1), c.sep) << c.t0 << " " << c.t1;
}

QStringList Labels(const QList<TDaySeparator>& seps, bool drawnOnly) {
    // Collects the labels in the order DaySeparators returns them; with drawnOnly set, entries
    // whose label is not drawn are dropped.
    QStringList out;
    for (const TDaySeparator& s : seps)
        if (!drawnOnly || s.DrawLabel) out << s.Label;
    return out;
}

TEST(DaySeparators, WeekendsAroundTheCloseChange) {
    TDaySepInput in{0, 1000, 0, 300, 40, 12};
    // Bar i sits at x = 100 + 100 i, so a separator between bars i and i + 1 falls at their
    // midpoint.
    auto xsFor = [](size_t n) {
        std::vector<double> xs;
        for (size_t i = 0; i < n; ++i)
            xs.push_back(100 + 100.0 * i);
        return xs;
    };
    // Hourly bars, 2015: Friday's close at 22:00, Sunday 23:00-24:00 is
    // stamped Monday 00:00.
    const double fri2015 = EncodeDate(2015, 3, 6);
    const double mon2015 = EncodeDate(2015, 3, 9);
    std::vector<double> t15 = {fri2015 + 21 * kOneHour, fri2015 + 22 * kOneHour, mon2015,
                               mon2015 + kOneHour};
    // Separators come right to left: 350, between Monday 00:00 and 01:00; 250, between Friday
    // 22:00 and the Monday midnight bar; then the first bar's label.
    QList<TDaySeparator> seps = DaySeparators(t15, xsFor(t15.size()), 60, in);
    ASSERT_EQ(seps.size(), 3);
    EXPECT_EQ(Labels(seps, false),
              (QStringList{QStringLiteral("09.03.15"), QStringLiteral("09.03.15"),
                           QStringLiteral("06.03.15")}));
    EXPECT_DOUBLE_EQ(seps[0].X, 350);
    EXPECT_DOUBLE_EQ(seps[1].X, 250);
    EXPECT_TRUE(seps[0].DrawLine);
    EXPECT_FALSE(seps[2].DrawLine); // the first bar's label has no line
    EXPECT_EQ(seps[2].LabelLeft, 2);

    // Half-hour bars, 2017: close at 23:00; Sunday's half hour is labelled
    // Sunday, the bar after Monday midnight starts Monday.
    const double fri2017 = EncodeDate(2017, 3, 3);
    const double sun2017 = EncodeDate(2017, 3, 5);
    const double mon2017 = EncodeDate(2017, 3, 6);
    std::vector<double> t17 = {fri2017 + 22.5 * kOneHour, fri2017 + 23 * kOneHour,
                               sun2017 + 23.5 * kOneHour, mon2017, mon2017 + 0.5 * kOneHour};
    // Here the separators fall at 450, between Monday 00:00 and 00:30, and at 250, between Friday
    // 23:00 and Sunday 23:30.
    seps = DaySeparators(t17, xsFor(t17.size()), 30, in);
    EXPECT_EQ(Labels(seps, true),
              (QStringList{QStringLiteral("06.03.17"), QStringLiteral("05.03.17"),
                           QStringLiteral("03.03.17")}));
    EXPECT_DOUBLE_EQ(seps[0].X, 450);
    EXPECT_DOUBLE_EQ(seps[1].X, 250);

    // No separators for day bars or a single point.
    EXPECT_TRUE(DaySeparators(t17, xsFor(t17.size()), -1, in).isEmpty());
    EXPECT_TRUE(DaySeparators({mon2017}, {100}, 30, in).isEmpty());
}

TEST(DaySeparators, LabelsNeverOverlapAndSaturdayOrLeftEdgeHasNone) {
    const double mon = EncodeDate(2017, 3, 6) + 10 * kOneHour;
    const std::vector<double> times = {mon, mon + 1, mon + 2, mon + 3, mon + 4};
    const std::vector<double> xs = {0, 30, 60, 150, 240};
    TDaySepInput in{0, 300, 0, 300, 40, 12};
    // Separators sit halfway between neighbouring points: (150 + 240)/2 = 195, (60 + 150)/2 = 105,
    // and so on down to 15, while Monday's label at the left edge gets an X of 0.
    const QList<TDaySeparator> seps = DaySeparators(times, xs, 60, in);
    ASSERT_EQ(seps.size(), 5);
    // Right to left: Fri, Thu, Wed drawn; Tue would overlap Wed; Mon's at the
    // left edge still fits.
    const bool drawn[] = {true, true, true, false, true};
    const double xsep[] = {195, 105, 45, 15, 0};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(seps[i].DrawLabel, drawn[i]) << i;
        EXPECT_DOUBLE_EQ(seps[i].X, xsep[i]) << i;
        EXPECT_EQ(seps[i].LineBottom, 300);
    }
    // The label starts two pixels to the right of its separator: 195 + 2.
    EXPECT_EQ(seps[0].LabelLeft, 197);
    EXPECT_EQ(seps[3].Label, QStringLiteral("07.03.17"));
    EXPECT_TRUE(seps[3].DrawLine);

    // A label that starts at or beyond the plot's right edge is not drawn.
    const QList<TDaySeparator> right = DaySeparators({mon, mon + 1}, {290, 310}, 60, in);
    EXPECT_FALSE(right[0].DrawLabel);
    EXPECT_TRUE(right[0].DrawLine);

    // Nothing at x <= 0 and nothing dated Saturday.
    const double fri = EncodeDate(2017, 3, 10);
    // The separator between -20 and 0 would fall at -10, so only the first label is returned.
    EXPECT_EQ(DaySeparators({mon, mon + 1}, {-20, 0}, 60, in).size(), 1); // the first label
    // No separator is made from Friday 20:00 to Saturday 01:00; only the first label is returned.
    EXPECT_EQ(DaySeparators({fri + 20 * kOneHour, fri + 1 + kOneHour}, {10, 50}, 60, in).size(), 1);

    // Without labels the lines stay and no label is drawn.
    in.Labels = false;
    for (const TDaySeparator& s : DaySeparators(times, xs, 60, in))
        EXPECT_FALSE(s.DrawLabel);
}

TEST(ChartLabels, BottomAxisLabelsAndHints) {
    test::KxTestEnv env;
    // Server time here is one hour ahead of zone 0, so the same bar reads 10:00 in the server zone
    // and 09:00 in zone 0.
    env.ctx.TimeGMTGMT1 = kOneHour;
    TBigCandleSeries s;
    const double mon = EncodeDate(2017, 3, 6);
    s.AddCandleRD(false, mon + 10 * kOneHour, 1.05, 1.1, 1.0, 1.07, 0);
    s.AddCandleRD(true, mon + 10 * kOneHour + 5 * kOneMinute, 0, 0, 0, 0, 1);
    EXPECT_EQ(BottomAxisLabel(s, 0, 5, kZoneServer), QStringLiteral("10:00"));
    EXPECT_EQ(BottomAxisLabel(s, 0, 5, 0), QStringLiteral("09:00"));
    // An index past the end of the series or below 0 gives an empty label.
    EXPECT_EQ(BottomAxisLabel(s, 2, 5, kZoneServer), QString());
    EXPECT_EQ(BottomAxisLabel(s, -1, 5, kZoneServer), QString());

    // A day bar stamped at midnight shows the day before.
    TBigCandleSeries days;
    days.AddCandleRD(false, EncodeDate(2017, 3, 7), 1, 1, 1, 1, 0);
    EXPECT_EQ(BottomAxisLabel(days, 0, -1, kZoneServer), QStringLiteral("06.03.2017"));

    // The hint lists the name, the date, the time with its zone and the four prices at the given 4
    // decimals; for null bar 1 the price lines are left out, and HintText joins the same lines
    // with carriage returns.
    EXPECT_EQ(HintLines(QStringLiteral("EURUSD"), s, 0, 5, kZoneServer, 4),
              (QStringList{QStringLiteral("EURUSD"), QStringLiteral("06.03.2017"),
                           QStringLiteral("10:00 (GMT+1 CET/CEST)"), QStringLiteral("O: 1.0500"),
                           QStringLiteral("H: 1.1000"), QStringLiteral("L: 1.0000"),
                           QStringLiteral("C: 1.0700")}));
    EXPECT_EQ(HintLines(QStringLiteral("EURUSD"), s, 1, 5, 0, 4),
              (QStringList{QStringLiteral("EURUSD"), QStringLiteral("06.03.2017"),
                           QStringLiteral("09:05 (GMT)")}));
    EXPECT_EQ(HintText(QStringLiteral("X"), s, 1, 5, 0, 4),
              QStringLiteral("X\r06.03.2017\r09:05 (GMT)"));
}

TEST(ChartHit, CandleUnderTheMouse) {
    TBigCandleSeries s;
    for (int i = 0; i < 10; ++i)
        s.AddCandleRD(i == 7, kMonday, 1.05, 1.1, 1.0, 1.07, i);
    struct Case {
        double x, y;
        bool inside;
        int hit;
    };
    // A bar is hit within half a bar either side of its index, so 5.49 hits bar 5 and -0.4 hits
    // bar 0, while -0.6 and 9.6 hit nothing; these heights above the high or below the low miss,
    // and nothing is hit outside the plot.
    const Case cases[] = {
        {5.0, 1.05, true, 5},   {5.3, 1.05, true, 5},   {5.49, 1.109, true, 5},
        {5.0, 1.111, true, -1}, {5.0, 0.989, true, -1}, {5.0, 1.05, false, -1},
        {-0.4, 1.05, true, 0},  {-0.6, 1.05, true, -1}, {9.6, 1.05, true, -1},
        {7.0, 5.0, true, 7}, // a null bar is hit at any height
    };
    for (const Case& c : cases)
        EXPECT_EQ(CandleHit(s, c.x, c.y, 0.2, c.inside), c.hit) << c.x << " " << c.y;
}

} // namespace
} // namespace kx
