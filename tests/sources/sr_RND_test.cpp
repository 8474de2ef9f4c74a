/*
 * Tests for the random quote generator TSrRND: how it registers and loads its settings, what one
 * timer step posts, how the shared price levels carry across generators and runs, and how
 * TimerTick arms the timer. The fixture installs a log panel, registers the source services and
 * builds a registry. TRecordingRND keeps a copy of each quote it posts. Draws swaps the shared
 * draw function for a scripted cycle and logs every range it is asked for. The levels live in
 * RndShared() and return to zero when NewRun builds a new registry, so each test that needs fresh
 * fallback levels calls it first.
 */
#include "sr_RND.h"

#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"

#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace kx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

// Records every quote the generator posts, then posts it as usual.
class TRecordingRND : public TSrRND {
public:
    using TSrRND::TSrRND;
    std::vector<TQuote> posted;
    // The copy is taken before TSrRND::QuotePost runs, so it holds the quote as the generator
    // built it. A null pointer is passed on without being recorded.
    void QuotePost(std::unique_ptr<TQuote>& quote) override {
        if (quote) posted.push_back(*quote);
        TSrRND::QuotePost(quote);
    }
};

class TConsumer : public TService {
public:
    // SourceMode 1 and the class name TSrODBC are all this service sets.
    // QuotesReachConsumersThroughThePortfolio reads its InQueue to see what was delivered.
    explicit TConsumer(int id) : TService(id) { SourceMode = 1; }
    QString ClassName() const override { return QStringLiteral("TSrODBC"); }
};

// Same order as the generator posts them, so posted[i] pairs with kPairNames[i] and
// FallbackBids(r)[i].
const char* const kPairNames[] = {"GBPUSD", "EURUSD", "AUDUSD", "USDCHF", "USDJPY"};

// The bid of each pair after one step from the fallback levels with draw r.
std::vector<double> FallbackBids(int r) {
    // A draw of 5 is no move, and each unit away from 5 is 0.0001 (0.001 for the yen pair). For
    // example, r=0 gives d4=-0.0005, so GBPUSD is 0.9995, EURUSD 0.9795, USDCHF 0.9495 and USDJPY
    // 100-0.005-0.05=99.945. r=10 gives GBPUSD 1.0005 and USDJPY 99.955.
    const double d4 = (r - 5) / 10000.0;
    return {1 + d4, 1 + d4 - 0.02, 1 + d4 - 0.02, 1 + d4 - 0.05, 100 + (r - 5) / 1000.0 - 0.05};
}

class RndTest : public ::testing::Test {
protected:
    RndTest() {
        // The panel is set before the registry exists, so anything logged during setup lands where
        // Errors() reads it.
        env.ctx.SetLogPanel(&panel);
        RegisterSourceServices();
        reg = std::make_unique<TKxServices>();
    }
    ~RndTest() override {
        // Teardown runs in reverse order of creation: generators, then registry, then portfolio,
        // and the panel is detached last.
        generators.clear();
        reg.reset();
        portfolio.reset();
        env.ctx.SetLogPanel(nullptr);
    }

    // A new registry: the levels of a new run.
    void NewRun() {
        // The old registry is destroyed before the new one is built, and that is what zeroes
        // RndShared().Levels (see LevelsBelongToTheRun).
        reg.reset();
        reg = std::make_unique<TKxServices>();
    }
    TRecordingRND& Make(int id) {
        generators.push_back(std::make_unique<TRecordingRND>(id));
        return *generators.back();
    }
    TRecordingRND& Running(int id) {
        TRecordingRND& g = Make(id);
        g.Start(TStartSource::FromCode(3));
        return g;
    }
    // Every draw gives the next value of the list, round and round.
    void Draws(std::vector<int> values) {
        // The lambda owns a copy of the list and its own index, so Draws({0, 10}) yields 0, 10, 0,
        // 10… whatever the range asked. drawRanges is static, so the lambda can reach it without
        // capturing the fixture.
        RndShared().Draw = [values, i = size_t(0)](int lo, int hi) mutable {
            drawRanges.push_back({lo, hi});
            return values[i++ % values.size()];
        };
    }
    TKxPortfolio& Portfolio() {
        if (!portfolio) portfolio = std::make_unique<TKxPortfolio>();
        return *portfolio;
    }
    TSymbolBasic* AddSymbol(int id, const char* name, float bid) {
        // The bid is set only when the symbol was created; callers may ignore a null result.
        TSymbolBasic* s = test::AddSymbol(Portfolio(), id, name, test::kRoundUnset);
        if (s) s->Bid = bid;
        return s;
    }
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const QString& line : test::ErrorLines(panel))
            out.push_back(line.toStdString());
        return out;
    }

    // Draws never clears this; a test that checks it clears it after calling Draws.
    static inline std::vector<std::pair<int, int>> drawRanges;

    TLogPanel panel;
    test::KxTestEnv env;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TKxServices> reg;
    std::vector<std::unique_ptr<TRecordingRND>> generators;
};

// ---- The class and its settings ----

TEST_F(RndTest, RegisteredAndCreatedFromItsWindowClassName) {
    EXPECT_TRUE(IsServiceClassAvailable(QStringLiteral("TSrRND")));
    // The window class name TfrmRND still creates the service, which reports TSrRND as its class.
    std::unique_ptr<TService> a(reg->CreateService(QStringLiteral("TfrmRND"), 3));
    ASSERT_NE(dynamic_cast<TSrRND*>(a.get()), nullptr);
    EXPECT_EQ(a->ClassName(), QStringLiteral("TSrRND"));
    EXPECT_EQ(a->ServiceID, 3);
    EXPECT_TRUE(a->IsQuoteSource);
    EXPECT_FALSE(a->OnlyOne);
    EXPECT_EQ(a->SourceMode, 0);
}

TEST_F(RndTest, SeveralGeneratorsLoadFromTheSettings) {
    // One section per class name, so both the old and the current name load as generators.
    test::WriteAll(env.Path("Kestrelix.ini"), "[Main]\nServiceID=2\n"
                                              "[Service_1]\nClass=TfrmRND\nName=One\n"
                                              "[Service_2]\nClass=TSrRND\nName=Two\n");
    env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path("Kestrelix.ini"));
    // Loading then only creates the services and starts none of them.
    env.ctx.NoAutoStart = true;
    reg->LoadService();
    ASSERT_EQ(reg->ServiceList().size(), 2);
    for (TService* s : reg->ServiceList())
        EXPECT_NE(dynamic_cast<TSrRND*>(s), nullptr);
    EXPECT_EQ(reg->ServiceList()[1]->Name, QStringLiteral("Two"));
}

TEST_F(RndTest, FirstCreationTakesTheDefaults) {
    // On first creation, the synonym with ID 4 in the portfolio becomes the generator's SynonymID.
    auto* galvorin = new TSynonym;
    galvorin->ID = 4;
    galvorin->Name = QStringLiteral("Galvorin");
    galvorin->UpperName = QStringLiteral("GALVORIN");
    Portfolio().AddSynonym(galvorin);
    TRecordingRND& g = Make(7);
    EXPECT_FLOAT_EQ(g.TimerTick, 1.0f);
    EXPECT_EQ(g.StreamName, QStringLiteral("RND"));
    EXPECT_EQ(g.SynonymID, 4);
    EXPECT_TRUE(
        env.ctx.Ini->ReadBool(QStringLiteral("Service_7"), QStringLiteral("ServiceCreate"), false));
    // Stored settings win on later creations.
    env.ctx.Ini->WriteString(QStringLiteral("Service_8"), QStringLiteral("TimerTick"),
                             QStringLiteral("0.25"));
    // Service_8 already has a stored TimerTick, so it does not get the 1.0 default.
    EXPECT_FLOAT_EQ(Make(8).TimerTick, 0.25f);
}

// ---- One step ----

TEST_F(RndTest, FirstStepFromTheFallbackLevels) {
    // 0, 5 and 10 cover both ends and the middle of the draw range [0, 10].
    for (const int r : {0, 5, 10}) {
        SCOPED_TRACE(r);
        // Each r starts from fallback levels and uses its own service ID, 10+r.
        NewRun();
        Draws({r});
        drawRanges.clear();
        TRecordingRND& g = Running(10 + r);
        g.gTimer();
        ASSERT_EQ(g.posted.size(), 5u);
        const std::vector<double> bids = FallbackBids(r);
        for (int i = 0; i < 5; ++i) {
            const TQuote& q = g.posted[i];
            EXPECT_EQ(q.Name, QLatin1String(kPairNames[i]));
            // The yen bid is a float near 100, so it gets a wider tolerance than the pairs near 1.
            EXPECT_NEAR(q.Bid, bids[i], i == 4 ? 1e-4 : 1e-6) << kPairNames[i];
            // The ask is computed in double and then narrowed to float, so exact equality holds.
            EXPECT_EQ(q.Ask, static_cast<float>(static_cast<double>(q.Bid) + 0.0005));
            EXPECT_EQ(q.ServiceID, 10 + r);
            EXPECT_EQ(q.Stream, QStringLiteral("RND"));
        }
        EXPECT_THAT(drawRanges, ElementsAre(std::pair(0, 10), std::pair(0, 10), std::pair(0, 10),
                                            std::pair(0, 10), std::pair(0, 10)));
    }
}

TEST_F(RndTest, FirstQuotesWithTheRealDrawStayInRange) {
    for (int run = 0; run < 20; ++run) {
        NewRun();
        TRecordingRND& g = Running(run + 1);
        g.gTimer();
        ASSERT_EQ(g.posted.size(), 5u);
        const TQuote& gbp = g.posted[0];
        const TQuote& jpy = g.posted[4];
        // With the real draw, the first bids must lie between FallbackBids(0) and
        // FallbackBids(10).
        EXPECT_GE(gbp.Bid, 0.9995f - 1e-6f);
        EXPECT_LE(gbp.Bid, 1.0005f + 1e-6f);
        EXPECT_GE(jpy.Bid, 99.945f - 1e-4f);
        EXPECT_LE(jpy.Bid, 99.955f + 1e-4f);
        for (const TQuote& q : g.posted)
            EXPECT_EQ(q.Ask, static_cast<float>(static_cast<double>(q.Bid) + 0.0005));
    }
}

TEST_F(RndTest, FirstLevelComesFromThePortfolio) {
    TSymbolBasic* eur = AddSymbol(1, "EUR", 1.2f);
    ASSERT_NE(eur, nullptr);
    AddSymbol(2, "JPY", 0); // a zero bid falls back
    // The draws come out as 0, 10, 0, 10, 0 across the five pairs. USDJPY draws 0, and with JPY's
    // zero bid it starts from 100, giving 99.945.
    Draws({0, 10});
    TRecordingRND& g = Running(3);
    g.gTimer();
    ASSERT_EQ(g.posted.size(), 5u);
    // EURUSD drew 10: 1.2 + 0.0005 - 0.02.
    EXPECT_NEAR(g.posted[1].Bid, 1.1805, 1e-6);
    EXPECT_GE(g.posted[1].Bid, 1.1795f - 1e-6f);
    EXPECT_LE(g.posted[1].Bid, 1.1805f + 1e-6f);
    EXPECT_NEAR(g.posted[4].Bid, 99.945, 1e-4);
    // Later steps walk from the stored level, whatever the symbol shows.
    eur->Bid = 2.0f;
    // A draw of 5 moves nothing, so EURUSD stays at 1.1805 even though the symbol now says 2.0.
    Draws({5});
    g.posted.clear();
    g.gTimer();
    EXPECT_NEAR(g.posted[1].Bid, 1.1805, 1e-6);
    // A level that reaches exactly 0 is taken again.
    AddSymbol(3, "GBP", 1.5f);
    // With level 0 at zero, the next GBPUSD step reads the GBP symbol's 1.5 and draws 5, so the
    // bid is 1.5.
    RndShared().Levels[0] = 0;
    g.posted.clear();
    g.gTimer();
    EXPECT_NEAR(g.posted[0].Bid, 1.5, 1e-6);
}

TEST_F(RndTest, GeneratorsShareTheLevels) {
    // Steps by a, b and then a move GBPUSD to 1.0005, 1.0010 and 1.0015. The stored yen level
    // reaches 100 + 3×0.005 = 100.015, without the 0.05 that is taken off when the bid is posted.
    Draws({10}); // each step +5 units
    TRecordingRND& a = Running(1);
    TRecordingRND& b = Running(2);
    a.gTimer();
    b.gTimer();
    a.gTimer();
    ASSERT_EQ(a.posted.size(), 10u);
    ASSERT_EQ(b.posted.size(), 5u);
    EXPECT_NEAR(a.posted[0].Bid, 1.0005, 1e-6);
    EXPECT_NEAR(b.posted[0].Bid, 1.0010, 1e-6);
    EXPECT_NEAR(a.posted[5].Bid, 1.0015, 1e-6);
    EXPECT_NEAR(RndShared().Levels[4], 100.015, 1e-4);
    for (const TQuote& q : a.posted)
        EXPECT_EQ(q.ServiceID, 1);
    for (const TQuote& q : b.posted)
        EXPECT_EQ(q.ServiceID, 2);
}

TEST_F(RndTest, StopAndStartContinueTheWalk) {
    // GBPUSD goes 0.9995, then 0.9990 after the restart, then 0.9985 on the new generator: one
    // walk.
    Draws({0}); // each step -5 units
    TRecordingRND& g = Running(1);
    g.gTimer();
    g.Stop();
    EXPECT_FALSE(g.ControlTimer.isActive());
    g.gTimer(); // a step after the stop posts nothing and does not re-arm
    EXPECT_EQ(g.posted.size(), 5u);
    EXPECT_FALSE(g.ControlTimer.isActive());
    g.Start(TStartSource::FromCode(3));
    g.gTimer();
    ASSERT_EQ(g.posted.size(), 10u);
    EXPECT_NEAR(g.posted[5].Bid, 0.9990, 1e-6);
    // A new generator also walks on.
    Running(2).gTimer();
    EXPECT_NEAR(generators.back()->posted[0].Bid, 0.9985, 1e-6);
}

TEST_F(RndTest, FailureEndsTheStepButNotTheTimer) {
    int calls = 0;
    // The third draw (AUDUSD) throws, so GBPUSD and EURUSD are posted and the error is logged
    // under the service name.
    RndShared().Draw = [&calls](int, int) {
        if (++calls == 3) throw std::runtime_error("no draw");
        return 5;
    };
    TRecordingRND& g = Running(1);
    g.Name = QStringLiteral("Gen");
    g.gTimer();
    EXPECT_EQ(g.posted.size(), 2u);
    EXPECT_TRUE(g.ControlTimer.isActive());
    const auto errors = Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors[0], HasSubstr("Gen.gTimer: no draw"));
    // Five more quotes make seven.
    g.gTimer(); // the next step is whole again
    EXPECT_EQ(g.posted.size(), 7u);
}

TEST_F(RndTest, QuotesReachConsumersThroughThePortfolio) {
    // GBPUSD is the only pair the portfolio knows, and draw 5 keeps it at the fallback 1.0.
    AddSymbol(1, "GBPUSD", 0);
    Draws({5});
    TRecordingRND& g = Running(1);
    TConsumer consumer(2);
    g.qClientList.append(&consumer);
    consumer.Start(TStartSource::FromCode(3));
    g.gTimer();
    // Only the pair the portfolio knows gets through.
    ASSERT_EQ(consumer.InQueue.size(), 1u);
    EXPECT_EQ(consumer.InQueue[0]->Name, QStringLiteral("GBPUSD"));
    EXPECT_NEAR(consumer.InQueue[0]->Bid, 1.0, 1e-6);
    EXPECT_EQ(consumer.InQueue[0]->ServiceID, 1);
    // The consumer is a local, but the generator lives until the fixture is destroyed, so the list
    // must not keep pointing at it.
    g.qClientList.clear();
}

// ---- The timer ----

TEST_F(RndTest, IntervalIsTheTickInWholeMilliseconds) {
    // The tick is in seconds and is rounded to the nearest millisecond (0.0006 → 1, 0.0004 → 0).
    // Zero, negative and NaN give 0; infinity and values too large for int clamp to INT_MAX.
    const std::pair<float, int> cases[] = {
        {1.0f, 1000},
        {0.1f, 100},
        {0.25f, 250},
        {2.5f, 2500},
        {0.0006f, 1},
        {0.0004f, 0},
        {0.0f, 0},
        {-1.0f, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::infinity(), INT_MAX},
        {1e9f, INT_MAX},
    };
    for (const auto& [tick, ms] : cases)
        EXPECT_EQ(TSrRND::IntervalMs(tick), ms) << tick;
}

TEST_F(RndTest, StartSetsTheTimerFromTheTick) {
    struct Case {
        float tick;
        bool active;
        int interval;
    };
    const Case cases[] = {{0.1f, true, 100},
                          {1.0f, true, 1000},
                          {0.0f, false, 0},
                          {-2.0f, false, 0},
                          {0.0004f, false, 0}};
    // Each case gets its own ID, so no stored TimerTick from an earlier case is read back.
    int id = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tick);
        TRecordingRND& g = Make(id++);
        g.TimerTick = c.tick;
        g.Start(TStartSource::FromCode(3));
        EXPECT_TRUE(g.IsRunning());
        EXPECT_EQ(g.ControlTimer.isActive(), c.active);
        if (c.active) {
            EXPECT_EQ(g.ControlTimer.interval(), c.interval);
        } else {
            // With a zero interval the service still counts as running, and its status says quotes
            // are not generated.
            EXPECT_THAT(g.Status.toStdString(), HasSubstr("котировки не генерируются"));
            // A step run by hand does not arm a timer that would spin.
            g.gTimer();
            EXPECT_FALSE(g.ControlTimer.isActive());
        }
    }
}

TEST_F(RndTest, NewTickTakesEffectAtOnce) {
    TRecordingRND& g = Running(1);
    // SetTimerTick re-arms a running timer at once and writes the tick to the settings.
    g.SetTimerTick(0.5f);
    EXPECT_TRUE(g.ControlTimer.isActive());
    EXPECT_EQ(g.ControlTimer.interval(), 500);
    EXPECT_FLOAT_EQ(static_cast<float>(env.ctx.Ini->ReadFloat(QStringLiteral("Service_1"),
                                                              QStringLiteral("TimerTick"), 0)),
                    0.5f);
    g.SetTimerTick(0);
    EXPECT_FALSE(g.ControlTimer.isActive());
    g.SetTimerTick(0.2f);
    EXPECT_TRUE(g.ControlTimer.isActive());
    EXPECT_EQ(g.ControlTimer.interval(), 200);
    // A stopped service keeps the period but stays stopped (after the one
    // tick that was already on its way).
    g.Stop();
    g.gTimer();
    EXPECT_FALSE(g.ControlTimer.isActive());
    // Once stopped, a new tick only updates the interval. Start later arms the timer with it, as
    // the 400 shows.
    g.SetTimerTick(0.3f);
    EXPECT_FALSE(g.ControlTimer.isActive());
    EXPECT_EQ(g.ControlTimer.interval(), 300);
    g.TimerTick = 0.4f;
    g.ApplyTimerTick();
    EXPECT_FALSE(g.ControlTimer.isActive());
    g.Start(TStartSource::FromCode(3));
    EXPECT_EQ(g.ControlTimer.interval(), 400);
}

TEST_F(RndTest, TimerDrivesTheStepsAndStopEndsThem) {
    Draws({5});
    TRecordingRND& g = Make(1);
    g.TimerTick = 0.02f;
    g.Start(TStartSource::FromCode(3));
    // qWait runs the event loop, so a 20 ms timer fires several times in 200 ms. Draws({5}) never
    // throws, so every step posts all five pairs.
    QTest::qWait(200);
    const size_t posted = g.posted.size();
    EXPECT_GE(posted, 10u); // at least two steps
    EXPECT_EQ(posted % 5, 0u);
    g.Stop();
    // No step lands after Stop, even with the event loop running.
    QTest::qWait(60);
    EXPECT_EQ(g.posted.size(), posted);
}

TEST_F(RndTest, ZeroTickGeneratesNothing) {
    TRecordingRND& g = Make(1);
    g.TimerTick = 0;
    g.Start(TStartSource::FromCode(3));
    QTest::qWait(60);
    EXPECT_THAT(g.posted, IsEmpty());
    EXPECT_TRUE(g.IsRunning());
}

TEST_F(RndTest, LevelsBelongToTheRun) {
    Draws({10});
    Running(1).gTimer();
    // Any nonzero level shows the step stored it, so the zeros after NewRun come from the reset.
    EXPECT_NE(RndShared().Levels[0], 0.0f);
    NewRun();
    for (const float level : RndShared().Levels)
        EXPECT_EQ(level, 0.0f);
}

} // namespace
} // namespace kx
