// One-minute bars from quotes: where a quote's minute ends, when a bar is
// handed over, late quotes, and closing bars whose minute has ended.
#include "sr_BarBuilder.h"

#include "kx_TestSupport.h"
#include "mn_DateCodec.h"
#include "mn_Log.h"
#include "ws_Time.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>
#include <vector>

using namespace kx;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

double At(int h, int m, int s, int ms) {
    return EncodeDate(2026, 12, 14) + EncodeTime(h, m, s, ms);
}

struct THanded {
    int symbolId;
    TMinuteBar bar;
    double gmt1Minute;
};

class BarBuilderTest : public ::testing::Test {
protected:
    BarBuilderTest() { env.ctx.TimeGMTGMT1 = kOneHour; }
    void Add(double time, float bid, int symbol = 5) {
        TQuote q;
        q.SymbolID = symbol;
        q.Name = QStringLiteral("EURUSD");
        q.Time = time;
        q.Bid = bid;
        builder.Add(q);
    }

    test::KxTestEnv env;
    std::vector<THanded> handed;
    std::vector<std::string> logged;
    TMinuteBarBuilder builder{[this](int id, const TMinuteBar& bar, double m) {
                                  handed.push_back({id, bar, m});
                              },
                              [this](const QString& text, int level) {
                                  logged.push_back((QString::number(level) + QLatin1Char(' ') + text).toStdString());
                              }};
};

// The minute a quote belongs to ends at the next whole minute; a quote at a
// whole minute closes the minute ending then.
TEST_F(BarBuilderTest, AQuoteBelongsToTheMinuteThatEndsAfterIt) {
    const struct {
        double time, minute;
    } cases[] = {
        {At(9, 59, 0, 1), At(10, 0, 0, 0)},
        {At(9, 59, 59, 999), At(10, 0, 0, 0)},
        {At(10, 0, 0, 0), At(10, 0, 0, 0)},
        {At(10, 0, 0, 1), At(10, 1, 0, 0)},
        {At(23, 59, 30, 0), EncodeDate(2026, 12, 15)},
    };
    int symbol = 1;
    for (const auto& c : cases) {
        Add(c.time, 1.1f, symbol);
        ASSERT_NE(builder.Current(symbol), nullptr);
        EXPECT_NEAR(builder.Current(symbol)->Minute, c.minute, 1e-9) << symbol;
        ++symbol;
    }
    EXPECT_TRUE(handed.empty());
}

TEST_F(BarBuilderTest, MinutesEndToTheMillisecondAndBarsAreHandedOverLate) {
    Add(At(9, 59, 0, 1), 1.10f);
    Add(At(9, 59, 30, 0), 1.30f);
    Add(At(9, 59, 20, 0), 1.05f); // earlier: not the close
    Add(At(10, 0, 0, 0), 1.20f);  // the last moment of the 10:00 bar
    EXPECT_TRUE(handed.empty());
    const TMinuteBar* bar = builder.Current(5);
    ASSERT_NE(bar, nullptr);
    EXPECT_NEAR(bar->Minute, At(10, 0, 0, 0), 1e-9);
    EXPECT_FLOAT_EQ(bar->Close, 1.20f);

    Add(At(10, 0, 0, 1), 1.25f); // the first of the 10:01 bar
    ASSERT_EQ(handed.size(), 1u);
    const auto& h = handed[0];
    EXPECT_EQ(h.symbolId, 5);
    EXPECT_FLOAT_EQ(h.bar.Open, 1.10f);
    EXPECT_FLOAT_EQ(h.bar.High, 1.30f);
    EXPECT_FLOAT_EQ(h.bar.Low, 1.05f);
    EXPECT_FLOAT_EQ(h.bar.Close, 1.20f);
    EXPECT_NEAR(h.gmt1Minute, At(11, 0, 0, 0), 1e-9);
    EXPECT_NEAR(bar->Minute, At(10, 1, 0, 0), 1e-9);

    // A late quote of the finished minute corrects it and hands it again;
    // the bar under construction keeps its open.
    Add(At(9, 59, 59, 999), 1.01f);
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_FLOAT_EQ(handed[1].bar.Low, 1.01f);
    EXPECT_FLOAT_EQ(handed[1].bar.Close, 1.20f); // earlier than the bar's last quote
    EXPECT_FLOAT_EQ(handed[1].bar.Open, 1.10f);
    EXPECT_FLOAT_EQ(bar->Open, 1.25f);
    EXPECT_NEAR(bar->Minute, At(10, 1, 0, 0), 1e-9);

    // Older still: dropped from bar building, with a debug line.
    Add(At(9, 58, 10, 0), 0.5f);
    EXPECT_EQ(handed.size(), 2u);
    EXPECT_FLOAT_EQ(bar->Open, 1.25f);
    EXPECT_FLOAT_EQ(bar->Low, 1.25f);
    EXPECT_THAT(logged, Contains(HasSubstr("2 MakeBar: опоздавшая котировка пропущена: EURUSD")));

    Add(At(10, 2, 30, 0), 1.4f);
    EXPECT_NEAR(bar->Minute, At(10, 3, 0, 0), 1e-9);
    ASSERT_NE(builder.Finished(5), nullptr);
    EXPECT_NEAR(builder.Finished(5)->Minute, At(10, 1, 0, 0), 1e-9);
}

// Closing hands over the bars whose minute has ended, once, and keeps them
// as the last finished ones; a late quote of a closed minute builds a bar of
// that minute again (the store merges it); infinity closes every bar.
TEST_F(BarBuilderTest, CloseFinishedHandsOverEndedMinutesOnce) {
    Add(At(10, 0, 30, 0), 1.10f, 1);
    Add(At(10, 1, 10, 0), 1.20f, 2);
    builder.CloseFinished(At(10, 1, 0, 20));
    ASSERT_EQ(handed.size(), 1u);
    EXPECT_EQ(handed[0].symbolId, 1);
    EXPECT_EQ(builder.Current(1)->Minute, 0);
    EXPECT_NEAR(builder.Finished(1)->Minute, At(10, 1, 0, 0), 1e-9);
    builder.CloseFinished(At(10, 1, 0, 40));
    EXPECT_EQ(handed.size(), 1u);

    Add(At(10, 0, 50, 0), 1.05f, 1);
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_NEAR(builder.Current(1)->Minute, At(10, 1, 0, 0), 1e-9);

    builder.CloseFinished(std::numeric_limits<double>::infinity());
    ASSERT_EQ(handed.size(), 3u);
    EXPECT_EQ(handed[1].symbolId, 1);
    EXPECT_FLOAT_EQ(handed[1].bar.Open, 1.05f);
    EXPECT_NEAR(handed[1].gmt1Minute, At(11, 1, 0, 0), 1e-9);
    EXPECT_EQ(handed[2].symbolId, 2);
    EXPECT_NEAR(handed[2].gmt1Minute, At(11, 2, 0, 0), 1e-9);
}

} // namespace
