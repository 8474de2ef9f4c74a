/*
 * Checks the chart painter by painting a fixed scene into an image and probing pixel colours at
 * positions taken from the painter's own layout. The fixture builds ten candles and a view. Paint
 * renders them into a gray-filled image larger than the target rectangle, then recomputes the
 * layout, so X and Y give the pixel of a bar index or price in that same layout. Tests change
 * scene settings or series colours before calling Paint, sometimes several times in one test.
 * Standalone tests cover colour byte order, degenerate scenes and the choice of round price-label
 * steps.
 */
#include "ws_ChartPainter.h"

#include "kx_TestSupport.h"
#include "mn_DateCodec.h"

#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <cmath>

namespace kx {
namespace {

// Expected pixel colours; kUp and kDown are the QColor forms of the series' rising and falling
// colours.
const QColor kWhite(255, 255, 255);
const QColor kUp(0, 128, 255); // 0x00FF8000
const QColor kDown(255, 0, 0); // 0x000000FF
const QColor kBlack(0, 0, 0);

// Prices of one fixture bar; an all-zero bar stands for the null bar.
struct TBar {
    double open, high, low, close;
};

// Ten five-minute bars around Tuesday midnight: bar 4 is stamped 00:00
// (Monday's last), so a day separator lies between bars 4 and 5.
class ChartPainterTest : public ::testing::Test {
protected:
    // Builds the fixture scene; every test that calls Paint depends on these values.
    void SetUp() override {
        const TBar bars[] = {
            {1.0, 1.15, 0.95, 1.1}, {1.1, 1.12, 0.98, 1.0}, {1.1, 1.4, 1.0, 1.3},
            {1.2, 1.25, 1.15, 1.2}, {1.3, 1.35, 1.05, 1.1}, {0, 0, 0, 0},
            {1.1, 1.2, 1.05, 1.15}, {1.15, 1.3, 1.1, 1.2},  {1.2, 1.3, 1.1, 1.22},
            {1.22, 1.3, 1.2, 1.25},
        };
        // Bar i is stamped start + 5i minutes, so bar 4 falls 20 minutes after 23:40, at 00:00.
        const double start = EncodeDate(2017, 3, 6) + 23 * kOneHour + 40 * kOneMinute;
        // Bar 5 is added with true and all-zero prices, and the tests treat it as the null bar;
        // the last argument is the bar index.
        for (int i = 0; i < 10; ++i)
            candle.AddCandleRD(i == 5, start + i * 5 * kOneMinute, bars[i].open, bars[i].high,
                               bars[i].low, bars[i].close, i);
        candle.MarksVisible = false;
        scene.Candle = &candle;
        // The bottom axis spans 9.57 - (-0.43) = 10 index units for ccWin = 10 bars, so each bar
        // gets a tenth of the plot width.
        scene.View.ccWin = 10;
        scene.View.BottomMin = -0.43;
        scene.View.BottomMax = 9.57;
        // 0.9 to 1.6 covers every high and low of the non-null bars (0.95 to 1.4).
        scene.View.PriceMin = 0.9;
        scene.View.PriceMax = 1.6;
        scene.Settings.TimeTypeGMT = -13;
        // In the byte order checked by WindowsColourOrder these are magenta and (0, 128, 0), the
        // colours the separator and price-line tests look for.
        scene.Settings.DaySepColor = 0x00FF00FF;
        scene.Settings.CurrentPriceColor = 0x00008000;
    }

    // The image is 20 px larger than rect, which starts at (10, 10), so pixels outside rect stay
    // gray and can be checked.
    QImage Paint() {
        QImage img(rect.size() + QSize(20, 20), QImage::Format_RGB32);
        img.fill(Qt::gray);
        QPainter p(&img);
        TChartPainter().Paint(p, rect, scene);
        p.end();
        // Computed after painting so X and Y, and the tests, read the same layout the painter used
        // for this scene.
        layout = TChartPainter::Layout(scene, rect);
        return img;
    }
    int X(double index) const { return layout.Bottom.ToPixel(index); }
    int Y(double price) const { return layout.Price.ToPixel(price); }
    static QColor At(const QImage& img, int x, int y) { return QColor(img.pixel(x, y)); }
    // Counts pixels of colour c in column x from y0 to y1, both inclusive.
    static int CountInColumn(const QImage& img, int x, int y0, int y1, const QColor& c) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            n += At(img, x, y) == c;
        return n;
    }

    test::KxTestEnv env;
    TBigCandleSeries candle;
    TChartScene scene;
    QRect rect{10, 10, 400, 300};
    TChartLayout layout;
};

// Red sits in the low byte and blue in the third: (0x12, 0x34, 0x56) packs to 0x00563412.
TEST(ChartColours, WindowsColourOrder) {
    EXPECT_EQ(TColorToQColor(0x00FF8000), QColor(0x00, 0x80, 0xFF));
    EXPECT_EQ(TColorToQColor(0x000000FF), QColor(0xFF, 0x00, 0x00));
    EXPECT_EQ(QColorToTColor(QColor(0x12, 0x34, 0x56)), 0x00563412u);
}

TEST_F(ChartPainterTest, LayoutMapsBothWays) {
    scene.Settings.Title = QStringLiteral("EURUSD 5 min");
    layout = TChartPainter::Layout(scene, rect);
    // Setting a title text alone leaves the title area empty; only ShowTitle, set below, reserves
    // it and pushes the plot down.
    EXPECT_TRUE(layout.Title.isEmpty());
    const int plotTop = layout.Plot.top();
    EXPECT_TRUE(rect.contains(layout.Plot));
    EXPECT_GT(layout.RightAxis.left(), layout.Plot.right());
    EXPECT_LE(layout.RightAxis.right(), rect.right());
    EXPECT_GT(layout.BottomAxis.top(), layout.Plot.bottom());
    EXPECT_EQ(layout.Bottom.StartPx, layout.Plot.left());
    EXPECT_EQ(layout.Bottom.EndPx - layout.Bottom.StartPx, layout.Plot.width());
    EXPECT_EQ(layout.Price.StartPx, layout.Plot.top());
    EXPECT_NEAR(layout.PixelToX(layout.XToPixel(3.3)), 3.3, 1e-9);
    EXPECT_NEAR(layout.PixelToY(layout.YToPixel(1.234)), 1.234, 1e-9);
    EXPECT_LT(layout.YToPixel(1.5), layout.YToPixel(1.0)); // prices grow upwards
    EXPECT_EQ(TChartPainter::PlotWidth(scene, rect), layout.Plot.width());
    // axisX is the first column past the plot, so InPlot excludes it and the price-margin zone
    // starts there.
    const int axisX = layout.Plot.left() + layout.Plot.width();
    const int midY = layout.Plot.center().y();
    EXPECT_TRUE(layout.InPlot(QPoint(axisX - 1, midY)));
    EXPECT_FALSE(layout.InPlot(QPoint(axisX, midY)));
    EXPECT_TRUE(layout.InPriceMarginZone(QPoint(axisX + 5, midY)));
    EXPECT_FALSE(layout.InPriceMarginZone(QPoint(axisX - 1, midY)));
    // The margin zone excludes points within 3 px of the price axis ends: StartPx + 3 is out,
    // StartPx + 4 is in.
    EXPECT_FALSE(layout.InPriceMarginZone(QPoint(axisX + 5, layout.Price.StartPx + 3)));
    EXPECT_TRUE(layout.InPriceMarginZone(QPoint(axisX + 5, layout.Price.StartPx + 4)));
    EXPECT_FALSE(layout.InPriceMarginZone(QPoint(axisX + 5, layout.Price.EndPx - 3)));

    scene.Settings.ShowTitle = true;
    layout = TChartPainter::Layout(scene, rect);
    EXPECT_FALSE(layout.Title.isEmpty());
    EXPECT_GT(layout.Plot.top(), plotTop);

    // A band in the lower fifth of the plot.
    scene.Bands.append(TChartBand{80, 100, 0, 100, 0, true});
    layout = TChartPainter::Layout(scene, rect);
    ASSERT_EQ(layout.Bands.size(), 1);
    EXPECT_EQ(layout.Bands[0].EndPx, layout.Plot.top() + layout.Plot.height());
    EXPECT_NEAR(layout.Bands[0].StartPx, layout.Plot.top() + 0.8 * layout.Plot.height(), 1);
    // Index 1 gives the only band and index 2 the price axis.
    EXPECT_EQ(&layout.VertAxis(1), &layout.Bands[0]);
    EXPECT_EQ(&layout.VertAxis(2), &layout.Price);
}

TEST_F(ChartPainterTest, CandleColoursFlatAndNullBars) {
    const QImage img = Paint();
    EXPECT_EQ(At(img, 5, 5), QColor(Qt::gray)); // nothing outside the rectangle
    EXPECT_EQ(At(img, rect.left() + 1, rect.top() + 1), kWhite);
    // Y(1.23) lies inside bar 2's body (1.1 up to 1.3) and bar 4's body (1.3 down to 1.1).
    EXPECT_EQ(At(img, X(2), Y(1.23)), kUp);   // rising
    EXPECT_EQ(At(img, X(4), Y(1.23)), kDown); // falling
    // Flat: a horizontal line of the candle's width in the falling colour.
    const int half = CandleHalfWidth(CandleLayoutWidth(CandleWidth(layout.Plot.width(), 10)));
    ASSERT_GE(half, 2);
    EXPECT_EQ(At(img, X(3), Y(1.2)), kDown);
    EXPECT_EQ(At(img, X(3) - half, Y(1.2)), kDown);
    EXPECT_EQ(At(img, X(3) + half, Y(1.2)), kDown);
    // Bar 3 has open = close = 1.2 but a high of 1.25, so 1.23 hits only the wick.
    EXPECT_EQ(At(img, X(3), Y(1.23)), kBlack); // the wick
    // The null bar leaves its column to the background, grid and price line.
    for (int y = Y(1.5); y <= Y(1.0); ++y) {
        const QColor c = At(img, X(5), y);
        EXPECT_TRUE(c == kWhite || c == QColor(0xC0, 0xC0, 0xC0) || c == QColor(0, 128, 0))
            << y << " " << c.name().toStdString();
    }
}

TEST_F(ChartPainterTest, HollowRisingCandlesWithEqualColours) {
    // With both colours equal, rising candles are drawn as blue outlines and falling ones filled,
    // as the probes below expect.
    candle.UpCloseColor = candle.DownCloseColor = 0x00FF0000;
    const QImage img = Paint();
    const QColor blue(0, 0, 255);
    const int half = CandleHalfWidth(CandleLayoutWidth(CandleWidth(layout.Plot.width(), 10)));
    EXPECT_EQ(At(img, X(2) + 1, Y(1.23)), kWhite); // hollow (X(2) has a grid line)
    EXPECT_EQ(At(img, X(2) - half, Y(1.23)), blue);
    EXPECT_EQ(At(img, X(2) + half, Y(1.23)), blue);
    EXPECT_EQ(At(img, X(4), Y(1.23)), blue); // falling: filled
}

TEST_F(ChartPainterTest, HighlightedCandle) {
    // A highlighted bar, chosen by index or by giving it kHighlightColor, is painted (0, 255, 0);
    // clearing the index returns bar 2 to kUp.
    scene.Settings.HighlightIndex = 2;
    QImage img = Paint();
    EXPECT_EQ(At(img, X(2), Y(1.23)), QColor(0, 255, 0));
    scene.Settings.HighlightIndex = -1;
    candle.SetColor(4, kHighlightColor);
    img = Paint();
    EXPECT_EQ(At(img, X(4), Y(1.23)), QColor(0, 255, 0));
    EXPECT_EQ(At(img, X(2), Y(1.23)), kUp);
}

TEST_F(ChartPainterTest, BarStyleTicks) {
    scene.Settings.BarType = csCandleBar;
    const QImage img = Paint();
    const int half = CandleHalfWidth(CandleLayoutWidth(CandleWidth(layout.Plot.width(), 10)));
    // 1.35 lies between bar 2's close 1.3 and high 1.4, so only the high-low line is there.
    EXPECT_EQ(At(img, X(2), Y(1.35)), kUp);              // the high-low line
    // The open tick points left at 1.1 and the close tick right at 1.3, each one pixel past the
    // half width.
    EXPECT_EQ(At(img, X(2) - half - 1, Y(1.1)), kUp);    // open tick
    EXPECT_EQ(At(img, X(2) + half + 1, Y(1.3)), kUp);    // close tick
    EXPECT_EQ(At(img, X(2) + half + 1, Y(1.1)), kWhite); // no close tick at the open
}

TEST_F(ChartPainterTest, DaySeparatorLineAndLabel) {
    const QImage img = Paint();
    const QColor magenta(255, 0, 255);
    // The separator column is midway between the pixels of bars 4 and 5; bottom stops above the
    // label area so the label cannot be counted.
    const int sep = int(std::floor((layout.XToPixel(4) + layout.XToPixel(5)) / 2));
    const int top = layout.Plot.top();
    const int bottom = layout.Plot.bottom() - layout.LabelHeight;
    EXPECT_GT(CountInColumn(img, sep, top, bottom, magenta), 20);
    // A midpoint between bars 2 and 3 has no day change, so no magenta appears there.
    const int other = int(std::floor((layout.XToPixel(2) + layout.XToPixel(3)) / 2));
    EXPECT_EQ(CountInColumn(img, other, top, layout.Plot.bottom(), magenta), 0);

    scene.Settings.ShowDaySepLine = false;
    const QImage noLines = Paint();
    EXPECT_EQ(CountInColumn(noLines, sep, top, bottom, magenta), 0);
    // Day bars never get separators.
    scene.Settings.ShowDaySepLine = true;
    // An Interval of -1 gives day bars, which get no separator even with ShowDaySepLine on.
    scene.Settings.Interval = -1;
    const QImage days = Paint();
    EXPECT_EQ(CountInColumn(days, sep, top, bottom, magenta), 0);
}

TEST_F(ChartPainterTest, CurrentPriceLineAndTag) {
    const QImage img = Paint();
    const QColor green(0, 128, 0);
    // Bar 9 closes at 1.25, the last close.
    const int y = Y(1.25); // the last close
    int n = 0;
    for (int x = layout.Plot.left(); x < layout.Plot.left() + layout.Plot.width(); ++x)
        n += At(img, x, y) == green;
    EXPECT_GT(n, 40);
    // The tag: a box in the label font colour on the price axis.
    const int axisX = layout.Plot.left() + layout.Plot.width();
    EXPECT_EQ(At(img, axisX + 5, y), kBlack);

    scene.Settings.ShowCurrentPriceLine = false;
    const QImage off = Paint();
    n = 0;
    for (int x = layout.Plot.left(); x < layout.Plot.left() + layout.Plot.width(); ++x)
        n += At(off, x, y) == green;
    EXPECT_EQ(n, 0);
}

// A line on band axis 1 at value 50, with the band over the lower half of the plot, is drawn at
// the band's pixel for 50; X(3) + 10 keeps the probe off the grid line.
TEST_F(ChartPainterTest, LinesOnABandAndDenseBars) {
    TChartLineSeries line;
    line.Color = 0x00FF00FF;
    line.VertAxis = 1;
    for (int i = 0; i < 10; ++i)
        line.Add(i, 50);
    scene.Bands.append(TChartBand{50, 100, 0, 100, 0, true});
    scene.Lines.append(&line);
    const QImage img = Paint();
    const int y = layout.Bands[0].ToPixel(50);
    EXPECT_EQ(At(img, X(3) + 10, y), QColor(255, 0, 255));

    // 1000 bars on a few hundred pixels: merged candles, no failure.
    TBigCandleSeries many;
    // Closes alternate 1.25 and 1.15 around an open of 1.2, so the row Y(1.2) lies on a body edge
    // of every bar and should be coloured in more than half the plot columns.
    for (int i = 0; i < 1000; ++i)
        many.AddCandleRD(false, EncodeDate(2017, 3, 7) + i * kOneMinute, 1.2, 1.3, 1.1,
                         i % 2 ? 1.25 : 1.15, i);
    many.MarksVisible = false;
    scene.Candle = &many;
    scene.Lines.clear();
    scene.View.ccWin = 1000;
    scene.View.BottomMin = -0.43;
    scene.View.BottomMax = 999.57;
    const QImage dense = Paint();
    int coloured = 0;
    for (int x = layout.Plot.left(); x < layout.Plot.left() + layout.Plot.width(); ++x)
        coloured += At(dense, x, Y(1.2)) == kUp || At(dense, x, Y(1.2)) == kDown;
    EXPECT_GT(coloured, layout.Plot.width() / 2);
}

TEST(ChartPainter, DegenerateScenesPaintWithoutFailing) {
    TBigCandleSeries empty;
    TBigCandleSeries one;
    one.AddCandleRD(false, 42800.5, 1.1, 1.2, 1.0, 1.15, 0);
    QImage img(300, 200, QImage::Format_RGB32);
    // Each rectangle, including a 5x5 and an empty one, is painted with no series, an empty
    // series, a single candle with a zero price span, NaN and infinite bounds, and huge ranges;
    // the test passes if no call fails.
    const QRect rects[] = {QRect(0, 0, 300, 200), QRect(0, 0, 5, 5), QRect(0, 0, 0, 0)};
    for (const QRect& r : rects) {
        TChartScene scene;
        QPainter p(&img);
        TChartPainter().Paint(p, r, scene); // no series
        scene.Candle = &empty;
        TChartPainter().Paint(p, r, scene);
        scene.Candle = &one;
        scene.View.PriceMin = scene.View.PriceMax = 1; // the axis of no prices
        TChartPainter().Paint(p, r, scene);
        scene.View.BottomMin = std::nan("");
        scene.View.PriceMax = INFINITY;
        TChartPainter().Paint(p, r, scene);
        scene.View.BottomMin = -1e12;
        scene.View.BottomMax = 1e12;
        scene.View.PriceMin = -1e300;
        scene.View.PriceMax = 1e300;
        TChartPainter().Paint(p, r, scene);
    }
    SUCCEED();
}

TEST(ChartPainter, PriceLabelsAtRoundSteps) {
    struct Case {
        double min, max;
        // label is the label height in pixels; first, step and count are the expected first value,
        // spacing and number of values.
        int decimals, height, label;
        double first, step;
        int count;
    };
    const Case cases[] = {
        {1.0, 1.5, 4, 400, 10, 1.0, 0.05, 11},
        {1.2345, 1.2355, 4, 400, 10, 1.2345, 0.0001, 11},
        {101.3, 112.9, 2, 200, 10, 102, 2, 6},
        {1.0, 1.00001, 4, 400, 10, 1.0, 0.0001, 1}, // never below one unit of the last decimal
    };
    for (const Case& c : cases) {
        const QList<double> v =
            TChartPainter::PriceLabelValues(c.min, c.max, c.decimals, c.height, c.label);
        ASSERT_EQ(v.size(), c.count) << c.min << " " << c.max;
        EXPECT_NEAR(v[0], c.first, 1e-9);
        if (v.size() > 1) {
            EXPECT_NEAR(v[1] - v[0], c.step, 1e-9);
        }
    }
    // A zero price span or a zero height gives no labels.
    EXPECT_TRUE(TChartPainter::PriceLabelValues(1, 1, 4, 400, 10).isEmpty());
    EXPECT_TRUE(TChartPainter::PriceLabelValues(1, 2, 4, 0, 10).isEmpty());
}

} // namespace
} // namespace kx
