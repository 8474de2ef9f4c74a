// The chart window's model without a screen: the history range, loading
// bars, live quotes in any local zone, new bar slots, the workspace block
// (byte for byte against a fixture written from the field table, older
// versions, damaged values) and the chart stream.
#include "kx_Cp1251.h"
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "sr_QBaseEngine.h"
#include "ws_ChartModel.h"
#include "ws_ChartTestHistory.h"
#include "ws_FileOperations.h"
#include "ws_FileUtils.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QBuffer>
#include <QDir>
#include <QtEndian>

#include <cmath>
#include <limits>

namespace kx::test {
namespace {

// Builds a date-time as a day number plus a day fraction, so every expected time in these tests is
// a plain serial on the same scale as the model's bars. For example, At(2026, 12, 15, 10, 2) is
// the day of 15 December plus the fraction for 10:02.
double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s);
}

// GMT of a server-scale (Europe/Berlin) wall-clock time.
QDateTime ServerToUtc(int y, int mo, int d, int h, int mi, int s = 0) {
    // Qt applies Berlin's offset for that date. Server 10:02 on 15 December (GMT + 1) becomes
    // 09:02 UTC, and on 14 July (GMT + 2) it becomes 08:02 UTC, so one server wall-clock time
    // covers both seasons.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), QTimeZone("Europe/Berlin")).toUTC();
}

// A minimal concrete file-operations object, so SaveBlock and LoadBlock can run against a QBuffer.
// The tests set wsFile and wsVersion on it directly.
class Ops : public TwsFileOperations {
public:
    QString WsCaption() const override { return QStringLiteral("Chart"); }
};

// Little-endian bytes written from the field table.
struct LE {
    // Bytes are appended in call order, and each helper returns *this, so a chain of calls reads
    // like the field table from left to right.
    QByteArray b;
    // Writes four bytes in little-endian order whatever the host's byte order is, which lets hex
    // comparisons hold on any machine.
    LE& i32(qint32 v) {
        char x[4];
        qToLittleEndian<qint32>(v, x);
        b.append(x, 4);
        return *this;
    }
    // Writes the eight bytes of the double in little-endian order.
    LE& f64(double v) {
        char x[8];
        qToLittleEndian<double>(v, x);
        b.append(x, 8);
        return *this;
    }
    LE& u8(quint8 v) {
        b.append(char(v));
        return *this;
    }
    LE& raw(const QByteArray& bytes) {
        b.append(bytes);
        return *this;
    }
    // A fixed 33-byte name field: a length byte, then the characters, then zeros up to 32. For
    // example, "GBP" gives 03, 'G', 'B', 'P' and 29 zero bytes.
    LE& name(const char* text) {
        QByteArray n(33, '\0');
        n[0] = char(qstrlen(text));
        std::memcpy(n.data() + 1, text, qstrlen(text));
        return raw(n);
    }
    // Zero-filled up to a reserve of 1200 bytes.
    QByteArray Reserve() const {
        // Padding to 1200 bytes makes each comparison cover the whole reserve, so unused tail
        // bytes must also be zero in what the model writes. The caller keeps b at 1200 bytes or
        // fewer.
        QByteArray r = b;
        r.append(QByteArray(1200 - r.size(), '\0'));
        return r;
    }
};

// The initial TParamsAll, byte by byte from its table.
QByteArray InitialParamsAll() {
    // The groups add up to 10 + 13 + 6 + 5 + 2 + 3 + 13 + 14 = 66 bytes, the length the reserve
    // tests write before the record. Byte 52, the first of the last group, is the one
    // ParamsAllRecordsOfOtherLengths sets to turn AutoSaveOn.
    LE p;
    p.u8(0).u8(0).i32(70).i32(1);       // JPEG slot
    p.u8(1).i32(1).i32(0).i32(0);       // GIF slot
    p.u8(2).u8(0).i32(0);               // BMP slot
    p.u8(3).i32(0);                     // PNG slot
    p.u8(4).u8(1);                      // EMF slot
    p.u8(5).u8(6).u8(7);                // PCX, PDF, EPS
    p.i32(1).i32(200).i32(100).u8(0);   // GIF, 200 x 100, aspect off
    p.u8(0).u8(0).i32(5).i32(0).i32(0); // off, copy off, 5 minutes, refs
    return p.b;
}

// Each test gets a fresh environment with server time fixed at 10:02, a portfolio of EUR (ID 1),
// GBP (ID 2) and JPY (ID 4), a fake history and a model already bound to symbol 1.
class ChartModelTest : public ::testing::Test {
protected:
    // Receives the log lines that Logged searches; tests that check several cases call Clear
    // between them.
    TLogPanel panel;
    KxTestEnv env;
    // Held by pointer so that tests can drop it and build another portfolio mid-test. TearDown
    // releases it after the model.
    std::unique_ptr<TKxPortfolio> portfolio;
    TFakeHistory history;
    std::unique_ptr<TChartModel> model;

    // Server time is fixed before DetectTimeZone runs, and the symbols are added before the model
    // is created. The no-history flag is static and shared by every model, so it is reset here;
    // otherwise a message shown in one test would hide it in the next.
    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
        // Tuesday 15 December 2026, server 10:02 (winter, GMT + 1).
        env.now = ServerToUtc(2026, 12, 15, 10, 2);
        DetectTimeZone(false);
        portfolio = std::make_unique<TKxPortfolio>();
        AddSymbol(1, "EUR", 4);
        AddSymbol(2, "GBP", 4);
        AddSymbol(4, "JPY", 2);
        TChartModel::NoHistoryMessageShown() = false;
        model = NewModel();
    }
    // The model is released before the portfolio it refers to, and the log panel is detached last.
    void TearDown() override {
        model.reset();
        portfolio.reset();
        env.ctx.SetLogPanel(nullptr);
    }
    std::unique_ptr<TChartModel> NewModel() {
        // Binds the fake history and symbol 1 but loads nothing; bars arrive only through
        // DataRefresh, a quote, or loading a block.
        auto m = std::make_unique<TChartModel>();
        m->SetHistory(&history);
        m->SymbolID = 1;
        return m;
    }
    void AddSymbol(int id, const char* name, int round) { test::AddSymbol(*portfolio, id, name, round); }
    // Matches a substring anywhere in any logged line, so callers can pass just a prefix or a
    // message code.
    bool Logged(const QString& part) const {
        for (const QString& l : panel.Lines())
            if (l.contains(part)) return true;
        return false;
    }
    // The block a model writes (reserve, iChart, chart bytes).
    static QByteArray Saved(TChartModel& m, bool active) {
        // Writes into an in-memory buffer. The result is the 1200-byte reserve, a 32-bit iChart
        // length, then iChart bytes of chart stream, as ReserveMatchesTheFieldTableByteForByte
        // checks.
        QByteArray data;
        QBuffer buf(&data);
        buf.open(QIODevice::WriteOnly);
        Ops ops;
        ops.wsFile = &buf;
        m.SaveBlock(ops, active);
        return data;
    }
    // Loads a block of the given version; the exception, if any, is passed on.
    static bool Load(TChartModel& m, const QByteArray& bytes, int version) {
        // The version becomes wsVersion, which selects the fields LoadBlock reads. The return
        // value is LoadBlock's result, which is true for a block saved as the active window.
        QByteArray data = bytes;
        QBuffer buf(&data);
        buf.open(QIODevice::ReadOnly);
        Ops ops;
        ops.wsFile = &buf;
        ops.wsVersion = version;
        return m.LoadBlock(ops);
    }
};

// ---- Range ----

TEST_F(ChartModelTest, HistoryRangeFromNowOrFromAnEndDate) {
    const double monday = At(2026, 12, 14, 10, 30);
    // Each row lists the inputs, then the expected End, Start and Live. "live Monday": five
    // weekdays counted back from Monday 14 December are the 14th, 11th, 10th, 9th and 8th, so
    // Start is 8 December. A past date with 5-minute bars ends at the next midnight (8 December);
    // with day bars (interval -1) it ends on 7 December itself. A start date replaces the history
    // length.
    const struct {
        const char* what;
        double endDate;
        int interval, intervalType, historyLen;
        double startDate, now;
        double end, start;
        bool live;
    } cases[] = {
        // Live: the end is the quote time itself, not a day boundary; a
        // Monday counts itself and the four weekdays before it.
        {"live Monday", 0, 5, 0, 5, 0, monday, monday, At(2026, 12, 8), true},
        {"live one day", 0, 5, 0, 1, 0, monday, monday, At(2026, 12, 14), true},
        // A past end date with minute bars takes that whole day, and its
        // history starts five weekdays before it: on the previous Monday.
        {"past Monday, minutes", At(2026, 12, 7, 15), 5, 0, 5, 0, monday, At(2026, 12, 8),
         At(2026, 11, 30), false},
        {"past Monday, days", At(2026, 12, 7, 15), -1, 0, 5, 0, monday, At(2026, 12, 7),
         At(2026, 11, 30), false},
        {"from a start date", 0, 60, 1, 5, At(2026, 10, 1), monday, monday, At(2026, 10, 1), true},
    };
    for (const auto& c : cases) {
        const TChartRange r = ChartHistoryRange(c.endDate, c.interval, c.intervalType, c.historyLen,
                                                c.startDate, c.now);
        EXPECT_DOUBLE_EQ(r.End, c.end) << c.what;
        EXPECT_DOUBLE_EQ(r.Start, c.start) << c.what;
        EXPECT_EQ(r.Live, c.live) << c.what;
    }
}

TEST_F(ChartModelTest, QuoteNowIsOnTheServerScaleAndNeverBefore2018) {
    // Returns the server-scale wall clock: 10:02 as At, not the 09:02 UTC that env.now holds.
    EXPECT_NEAR(ChartQuoteNow(), At(2026, 12, 15, 10, 2), 1e-9);
    env.now = QDateTime(QDate(2010, 1, 1), QTime(12, 0), QTimeZone::utc());
    // A time in 2010 is clamped to a fixed floor serial instead of being returned as is.
    EXPECT_EQ(ChartQuoteNow(), 43175);
}

// ---- Loading bars ----

TEST_F(ChartModelTest, EmptyHistoryGivesAnEmptySeriesAndAFlatAxis) {
    // The fake answers with no bars but reports a last bar time, which the model keeps as
    // LastBarTime.
    history.lastBarDT = At(2026, 12, 15, 10, 0);
    // The plot is 600 wide, which gives the 101-bar window checked at the end: 600 div 6 + 1.
    model->SetMetrics({600, 400, 12});
    model->DataRefresh();
    ASSERT_EQ(history.calls.size(), 1);
    EXPECT_EQ(history.calls[0].interval, 5);
    EXPECT_TRUE(history.calls[0].fill) << "null bars are kept: the answer holds every slot";
    EXPECT_NEAR(history.calls[0].to, At(2026, 12, 15, 10, 2), 1e-9);
    // Today is Tuesday 15 December; five weekdays back (15, 14, 11, 10, 9) puts the start at 9
    // December.
    EXPECT_DOUBLE_EQ(history.calls[0].from, At(2026, 12, 9));
    EXPECT_EQ(history.calls[0].symbolId, 1);
    EXPECT_TRUE(model->Candle.Empty());
    EXPECT_TRUE(model->BarList().isEmpty());
    // With no bars, MaxIndex is just the spare slots, and the price axis is flat at 1 to 1.
    EXPECT_EQ(model->View.MaxIndex, model->View.ccPlus);
    EXPECT_EQ(model->View.PriceMin, 1);
    EXPECT_EQ(model->View.PriceMax, 1);
    EXPECT_EQ(model->Caption, QStringLiteral("EUR 5 min"));
    EXPECT_EQ(model->WindowText, QStringLiteral("EUR 5 min"));
    EXPECT_EQ(model->PCCIndex, 1);
    EXPECT_DOUBLE_EQ(model->LastBarTime, At(2026, 12, 15, 10, 0));
    // A new chart takes plot width div 6 + 1 bars.
    EXPECT_EQ(model->View.ccWin, 101);
}

TEST_F(ChartModelTest, NullBarRules) {
    // Bars are five minutes apart from 09:00. Bar 1 is all zero, bar 2 has an open of 0.0001, and
    // bar 3 has an open just above that.
    const double t0 = At(2026, 12, 15, 9, 0);
    const double m5 = 5 * kOneMinute;
    history.bars = {Bar(t0, 1.2f, 1.3f, 1.1f, 1.25f), Bar(t0 + m5, 0, 0, 0, 0),
                    Bar(t0 + 2 * m5, 0.0001f, 0.0001f, 0.0001f, 0.0001f),
                    Bar(t0 + 3 * m5, 0.00011f, 0.0002f, 0.0001f, 0.00015f)};
    history.lastBarDT = t0 + 3 * m5;
    model->DataRefresh();
    ASSERT_EQ(model->Candle.Count(), 4);
    EXPECT_FALSE(model->Candle.IsNull(0));
    EXPECT_TRUE(model->Candle.IsNull(1));
    EXPECT_TRUE(model->Candle.IsNull(2)) << "an open of 0.0001 is a null bar";
    EXPECT_FALSE(model->Candle.IsNull(3)) << "0.00011 is not";
    EXPECT_DOUBLE_EQ(model->Candle.RealDate(3), t0 + 3 * m5);
    // Four bars plus five spare slots.
    EXPECT_EQ(model->View.MaxIndex, 4 + 5);

    // With NullBars set, the request is made without fill and null bars are dropped. Bars 0 and 3
    // remain, so index 1 carries the 09:15 time of the former bar 3.
    model->NullBars = 1;
    model->DataRefresh();
    EXPECT_FALSE(history.calls.last().fill);
    ASSERT_EQ(model->Candle.Count(), 2) << "null bars are left out";
    EXPECT_DOUBLE_EQ(model->Candle.RealDate(1), t0 + 3 * m5);

    // When every bar is null the series stays empty, but BarList still holds both raw bars.
    history.bars = {Bar(t0, 0, 0, 0, 0), Bar(t0 + m5, 0, 0, 0, 0)};
    model->DataRefresh();
    EXPECT_TRUE(model->Candle.Empty()) << "with no bar left the series stays empty";
    EXPECT_EQ(model->BarList().size(), 2);
}

TEST_F(ChartModelTest, StoppedHistoryDatabaseIsReportedOncePerRun) {
    // Three refreshes across two models produce one prompt, because the shown flag is static. No
    // history request is made while the service is stopped.
    history.running = false;
    model->DataRefresh();
    model->DataRefresh();
    auto other = NewModel();
    other->DataRefresh();
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Для построения графика необходим работающий сервис History "
                             "Database."));
    EXPECT_TRUE(history.calls.isEmpty());
    EXPECT_TRUE(model->Candle.Empty());
}

TEST_F(ChartModelTest, UnknownSymbolLeavesTheChartAlone) {
    // An ID missing from the portfolio stops the refresh before any request, and the caption stays
    // the new-chart text.
    model->SymbolID = 77;
    model->DataRefresh();
    EXPECT_TRUE(history.calls.isEmpty());
    EXPECT_EQ(model->WindowText, kNewChartCaption);
}

// ---- Live quotes ----

// Four 5-minute bars up to the slot that holds server 10:02 on the given day.
void FillFourBars(TFakeHistory& h, int y, int mo, int d) {
    // Bars are stamped at the end of their 5-minute slot: 09:50, 09:55, 10:00 and 10:05. The
    // newest one, stamped 10:05, is the slot that holds server 10:02.
    const double m5 = 5 * kOneMinute;
    const double t = At(y, mo, d, 10, 5);
    h.bars = {Bar(t - 3 * m5, 1.1900f, 1.1960f, 1.1890f, 1.1950f),
              Bar(t - 2 * m5, 1.1950f, 1.1970f, 1.1940f, 1.1960f),
              Bar(t - m5, 1.1960f, 1.1960f, 1.1930f, 1.1940f),
              Bar(t, 1.1950f, 1.1950f, 1.1950f, 1.1950f)};
    h.lastBarDT = t;
}

TEST_F(ChartModelTest, LiveQuotesMergeAndAppendOnTheServerScaleInAnyZone) {
    const struct {
        const char* zone;
        int y, mo, d;
    } cases[] = {
        {"Asia/Tokyo", 2026, 12, 15},        {"America/New_York", 2026, 12, 15},
        {"Europe/Berlin", 2026, 12, 15},     {"UTC", 2026, 12, 15},
        {"Asia/Tokyo", 2026, 7, 14},         {"America/New_York", 2026, 7, 14},
        {"Pacific/Kiritimati", 2026, 7, 14}, {"America/Los_Angeles", 2026, 7, 14},
    };
    // Each case resets the local zone, the time, the history and the model. The expectations are
    // all server wall-clock serials, so passing in zones on both sides of UTC and in both seasons
    // shows that bar placement does not depend on LocalZone.
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.zone) + (c.mo == 12 ? " winter" : " summer"));
        env.ctx.LocalZone = QTimeZone(c.zone);
        ASSERT_TRUE(env.ctx.LocalZone.isValid());
        env.now = ServerToUtc(c.y, c.mo, c.d, 10, 2);
        ASSERT_TRUE(DetectTimeZone(false));
        history = TFakeHistory();
        FillFourBars(history, c.y, c.mo, c.d);
        model = NewModel();

        // The first quote finds no earlier one: the chart reloads first.
        model->QuoteProcess(Quote(1, env.now, 1.2000f));
        ASSERT_EQ(history.calls.size(), 1);
        ASSERT_EQ(model->Candle.Count(), 4);
        EXPECT_FLOAT_EQ(model->Candle.Close(3), 1.2000f) << "merged into the newest bar";
        EXPECT_FLOAT_EQ(model->Candle.High(3), 1.2000f);
        EXPECT_FLOAT_EQ(model->Candle.Open(3), 1.1950f);

        // 10:04:30 is still inside the 10:05 slot, so only Low and Close change.
        env.now = ServerToUtc(c.y, c.mo, c.d, 10, 4, 30);
        model->QuoteProcess(Quote(1, env.now, 1.1900f));
        ASSERT_EQ(model->Candle.Count(), 4);
        EXPECT_FLOAT_EQ(model->Candle.Low(3), 1.1900f);
        EXPECT_FLOAT_EQ(model->Candle.Close(3), 1.1900f);
        EXPECT_FLOAT_EQ(model->BarList().last()->Close, 1.1900f);

        // After the slot's end: one new bar from the service's current bar.
        env.now = ServerToUtc(c.y, c.mo, c.d, 10, 6, 10);
        // 10:06:10 is past the 10:05 slot end. A single bar stamped 10:10 opens from the service's
        // current bar for symbol 1, without a reload, and MaxIndex grows to 5 + 5.
        history.current[1] = {At(c.y, c.mo, c.d, 10, 6, 10), 1.1910, 1.1910, 1.1910, 1.1910};
        model->QuoteProcess(Quote(1, env.now, 1.1910f));
        ASSERT_EQ(model->Candle.Count(), 5);
        EXPECT_EQ(history.calls.size(), 1) << "quotes in order never reload";
        EXPECT_DOUBLE_EQ(model->LastBarTime, At(c.y, c.mo, c.d, 10, 10));
        EXPECT_DOUBLE_EQ(model->Candle.RealDate(4), At(c.y, c.mo, c.d, 10, 10));
        EXPECT_FALSE(model->Candle.IsNull(4));
        EXPECT_FLOAT_EQ(model->Candle.Open(4), 1.1910f);
        EXPECT_EQ(model->View.MaxIndex, 5 + 5);
        EXPECT_EQ(model->BarList().size(), 5);

        env.now = ServerToUtc(c.y, c.mo, c.d, 10, 7);
        model->QuoteProcess(Quote(1, env.now, 1.1930f));
        ASSERT_EQ(model->Candle.Count(), 5);
        EXPECT_FLOAT_EQ(model->Candle.High(4), 1.1930f);
        EXPECT_FLOAT_EQ(model->Candle.Close(4), 1.1930f);
        EXPECT_FLOAT_EQ(model->Candle.Open(4), 1.1910f);
        // The pending caption is the chart caption followed by prices printed with EUR's four
        // digits.
        EXPECT_TRUE(model->PendingCaption.startsWith(QStringLiteral("EUR 5 min ")));
        EXPECT_TRUE(model->PendingCaption.endsWith(QStringLiteral(" 1.1930 / 1.1932")))
            << model->PendingCaption.toStdString();
    }
}

TEST_F(ChartModelTest, ASymbolOutsideTheCatalogueGetsNewBarsToo) {
    // MYINDEX has ID 8 with two digits. The first quote loads the chart and PCCIndex stays -1; a
    // quote after the slot end still opens a bar from history.current[8].
    AddSymbol(8, "MYINDEX", 2);
    model->SymbolID = 8;
    FillFourBars(history, 2026, 12, 15);
    model->QuoteProcess(Quote(8, env.now, 101.5f));
    EXPECT_EQ(model->PCCIndex, -1);
    env.now = ServerToUtc(2026, 12, 15, 10, 6);
    history.current[8] = {At(2026, 12, 15, 10, 6), 102, 102, 102, 102};
    model->QuoteProcess(Quote(8, env.now, 102));
    ASSERT_EQ(model->Candle.Count(), 5);
    EXPECT_FLOAT_EQ(model->Candle.Close(4), 102);
}

TEST_F(ChartModelTest, QuotesAreIgnoredByPastChartsAndClosedWeeks) {
    FillFourBars(history, 2026, 12, 15);
    model->DataRefresh();
    history.calls.clear();
    // A set EndDate makes the chart a past one: the quote neither reloads nor changes the newest
    // bar.
    model->EndDate = At(2026, 12, 14);
    model->QuoteProcess(Quote(1, env.now, 1.3f));
    EXPECT_TRUE(history.calls.isEmpty());
    EXPECT_FLOAT_EQ(model->Candle.Close(3), 1.1950f);
    model->EndDate = 0;
    // Outside the trading week (InWeek false), quotes are dropped as well.
    env.ctx.InWeek = false;
    model->QuoteProcess(Quote(1, env.now, 1.3f));
    EXPECT_FLOAT_EQ(model->Candle.Close(3), 1.1950f);
    env.ctx.InWeek = true;
    // A gap of more than 1.5 bars since the last quote reloads.
    model->QuoteProcess(Quote(1, env.now, 1.3f));
    EXPECT_EQ(history.calls.size(), 1);
    env.now = env.now.addSecs(8 * 60);
    model->QuoteProcess(Quote(1, env.now, 1.3f));
    EXPECT_EQ(history.calls.size(), 2);
}

TEST_F(ChartModelTest, ChartTimerOpensNullBarsOnlyWhenNullBarsAreShown) {
    FillFourBars(history, 2026, 12, 15);
    model->DataRefresh();
    model->QuoteProcess(Quote(1, env.now, 1.2f));
    // ChartTimer returns true only when the window text had to change to the pending caption; a
    // second call with nothing new returns false.
    EXPECT_TRUE(model->ChartTimer()) << "the pending caption is shown";
    EXPECT_EQ(model->WindowText, model->PendingCaption);
    EXPECT_FALSE(model->ChartTimer());

    // Nothing until the slot has ended.
    env.now = ServerToUtc(2026, 12, 15, 10, 4, 59);
    model->ChartTimer();
    EXPECT_EQ(model->Candle.Count(), 4);
    // Then a null bar, with no quote of the new slot yet.
    env.now = ServerToUtc(2026, 12, 15, 10, 5, 1);
    const double maxBefore = model->View.BottomMax;
    model->ChartTimer();
    ASSERT_EQ(model->Candle.Count(), 5);
    EXPECT_TRUE(model->Candle.IsNull(4));
    EXPECT_DOUBLE_EQ(model->LastBarTime, At(2026, 12, 15, 10, 10));
    EXPECT_GT(model->View.BottomMax, maxBefore) << "the view follows the newest bar";
    // The first quote of the slot fills the null bar.
    model->QuoteProcess(Quote(1, env.now, 1.21f));
    EXPECT_FALSE(model->Candle.IsNull(4));
    EXPECT_FLOAT_EQ(model->Candle.Open(4), 1.21f);

    // A slot far ahead (the computer slept): straight to the slot of now.
    env.now = ServerToUtc(2026, 12, 15, 11, 31);
    model->ChartTimer();
    EXPECT_DOUBLE_EQ(model->LastBarTime, At(2026, 12, 15, 11, 35));
    EXPECT_EQ(model->Candle.Count(), 6);

    // With NullBars set, the timer adds no empty bar even after the 11:40 slot end.
    model->NullBars = 1;
    env.now = ServerToUtc(2026, 12, 15, 11, 40, 1);
    model->ChartTimer();
    EXPECT_EQ(model->Candle.Count(), 6);
}

TEST_F(ChartModelTest, AfterSleepForgetsTheLastQuote) {
    FillFourBars(history, 2026, 12, 15);
    model->SetMetrics({600, 400, 12});
    model->DataRefresh();
    model->QuoteProcess(Quote(1, env.now, 1.2f));
    // The view is scrolled away from the newest bars first, so the check below shows that
    // AfterSleep moves it back.
    model->ScrollTo(0, true);
    model->AfterSleep();
    EXPECT_EQ(model->LastQuoteTime, 0);
    EXPECT_EQ(model->LastQuotePrice, 0);
    // The right-edge position is max(MaxIndex − ccWin, 0) + ccWin + kLeftEdge.
    EXPECT_DOUBLE_EQ(model->View.BottomMax, std::max(model->View.MaxIndex - model->View.ccWin, 0) +
                                                model->View.ccWin + kLeftEdge);
}

TEST_F(ChartModelTest, AddedHistoryReloadsChartsWhosePeriodItTouches) {
    model->DataRefresh();
    history.calls.clear();
    // The loaded live range runs from 9 to 15 December. A range that overlaps it in any way
    // reloads, including one that starts before it and ends inside it, or one that covers all of
    // it. Ranges wholly before or after it return false and make no request.
    const struct {
        double from, to;
        bool reload;
    } cases[] = {
        {At(2026, 12, 15), At(2026, 12, 15), true}, {At(2026, 12, 1), At(2026, 12, 10), true},
        {At(2026, 11, 1), At(2026, 12, 31), true}, // covers the whole period
        {At(2026, 11, 1), At(2026, 11, 20), false}, {At(2027, 1, 5), At(2027, 1, 6), false},
    };
    for (const auto& c : cases) {
        const qsizetype before = history.calls.size();
        EXPECT_EQ(model->HistoryAdded(c.from, c.to), c.reload);
        EXPECT_EQ(history.calls.size() - before, c.reload ? 1 : 0);
    }
}

TEST_F(ChartModelTest, SymbolsStepThroughThePortfolioAndWrap) {
    int modified = 0;
    model->Modified = [&] { ++modified; };
    // The steps follow portfolio order 1 → 2 → 4 and wrap back to 1; SymPrev from 1 wraps to 4.
    // Each of the four steps calls Modified and refreshes once.
    model->SymNext();
    EXPECT_EQ(model->SymbolID, 2);
    model->SymNext();
    EXPECT_EQ(model->SymbolID, 4);
    model->SymNext();
    EXPECT_EQ(model->SymbolID, 1);
    model->SymPrev();
    EXPECT_EQ(model->SymbolID, 4);
    EXPECT_EQ(modified, 4);
    EXPECT_EQ(history.calls.size(), 4);
    EXPECT_EQ(model->Caption, QStringLiteral("JPY 5 min"));
    model->LastQuoteTime = 5;
    // Setting the current ID again is a no-op. A different ID clears LastQuoteTime, so the next
    // quote reloads.
    model->SetSymbolID(4);
    EXPECT_EQ(model->LastQuoteTime, 5) << "the same symbol changes nothing";
    model->SetSymbolID(2);
    EXPECT_EQ(model->LastQuoteTime, 0);
}

// ---- New charts ----

TEST_F(ChartModelTest, NewChartsTakeTheChartsSection) {
    TKXIniFile& ini = *env.ctx.Ini;
    // The history length is read under a key named after the interval: HistLen15 applies to
    // interval 15, and HistLen5 is ignored here.
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("Interval"), 15);
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("HistLen15"), 12);
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("HistLen5"), 3);
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("TimeType"), 0);
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("NullBars"), 1);
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("BarType"), 3);
    model->InitNewChart();
    EXPECT_EQ(model->Interval, 15);
    EXPECT_EQ(model->HistoryLen, 12);
    // With no TimeTypeGMT key, the older TimeType value 0 is converted to kZoneLocal.
    EXPECT_EQ(model->TimeTypeGMT, kZoneLocal) << "the older key, converted";
    EXPECT_EQ(model->NullBars, 1);
    EXPECT_EQ(model->BarType, 3);
    EXPECT_TRUE(model->NewChartPending);

    // Once TimeTypeGMT exists it wins over TimeType. An interval of 0 falls back to 5, which then
    // selects HistLen5 = 3.
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("TimeTypeGMT"), 3);
    ini.WriteInteger(QStringLiteral("Charts"), QStringLiteral("Interval"), 0);
    auto other = NewModel();
    other->InitNewChart();
    EXPECT_EQ(other->TimeTypeGMT, 3);
    EXPECT_EQ(other->Interval, 5) << "no bar interval: the initial one";
    EXPECT_EQ(other->HistoryLen, 3);
}

TEST_F(ChartModelTest, DefaultTemplateIsReadForNewCharts) {
    // The stored name uses a backslash and lower case, but the path returned is the file written
    // under Chart with its own spelling.
    EXPECT_EQ(kChartDefaultTemplateStored, QStringLiteral("Chart\\default.kct"));
    QDir().mkpath(env.Path(QStringLiteral("Chart")));
    WriteAll(env.Path(QStringLiteral("Chart/Default.kct")),
             "[Addons]\nBarType=1\nccPlus=9\ndblDeltaPx=7.5\nDeltaUpDown=0.4999999\n"
             "UpDownColorsSync=1\nAlertTop=0\n[Chart]\nCandle_UpCloseColor=255\n"
             "Color=12345\nRightAxis_LabelsFont_Size=9\n");
    EXPECT_EQ(ChartDefaultTemplatePath(), env.Path(QStringLiteral("Chart/Default.kct")));
    model->InitNewChart();
    EXPECT_EQ(model->BarType, 1);
    EXPECT_EQ(model->View.ccPlus, 9);
    EXPECT_DOUBLE_EQ(model->View.dblDeltaPx, 7.5);
    EXPECT_DOUBLE_EQ(model->View.DeltaUpDown, 0.4999999) << "a 50 % margin stays 50 %";
    EXPECT_FALSE(model->AlertTop);
    EXPECT_EQ(model->Candle.UpCloseColor, 255u);
    // UpDownColorsSync=1 in the template copies the up-close colour to the down-close colour, so
    // both are 255.
    EXPECT_EQ(model->Candle.DownCloseColor, 255u);
    EXPECT_EQ(model->Look.BackColor, 12345u);
    EXPECT_EQ(model->Look.RightFont.Size, 9);
    model->SetMetrics({600, 400, 12});
    model->DataRefresh();
    // After a template, the window size comes from dblDeltaPx: round(600 / 7.5) = 80 bars.
    EXPECT_EQ(model->View.ccWin, 80) << "round(600 / 7.5) bars after a template";
}

// ---- The workspace block ----

TEST_F(ChartModelTest, ReserveMatchesTheFieldTableByteForByte) {
    TChartModel& m = *model;
    m.EndDate = 0;
    m.Interval = 15;
    m.HistoryLen = 7;
    m.BarType = 2;
    m.SymbolID = 2;
    m.View.ccWin = 120;
    m.View.DeltaPx = 4;
    m.View.BottomMin = 10.57;
    m.View.BottomMax = 130.57;
    m.NullBars = 1;
    m.TimeTypeGMT = 3;
    m.View.ccPlus = 6;
    m.IntervalType = 1;
    m.StartDate = At(2026, 11, 2);
    m.Look.ShowCurrentPrice = false;
    m.Look.DaySep = true;
    m.Look.ShowCurrentPriceLine = false;
    m.Look.CurrentPriceColor = 0x00112233;
    m.Look.ShowDaySepLine = true;
    m.Look.DaySepColor = 0x00445566;
    m.View.UpPlus = 0.0012;
    m.View.DownPlus = 0.0034;
    m.View.DeltaUpDown = 0.05;
    m.View.dDeltaUpDown = 0.01;
    m.View.PrevScrollPos = 2;
    m.View.PrevCenterDate = At(2026, 12, 1, 12);
    m.View.FixedUpDownOffset = true;
    m.AutoSaveFilePath = QStringLiteral("/pics/");
    m.AutoSaveSymList = QStringLiteral("EUR,GBP");
    m.View.dblDeltaPx = 4.5;
    m.UpDownColorsSync = true;
    m.AlertSound = true;
    m.AlertMessage = false;
    m.AlertTop = true;
    QDir().mkpath(env.Path(QStringLiteral("Sounds")));
    m.AlertSoundFileName = env.Path(QStringLiteral("Sounds/ding.wav"));

    // Items 1–28 take 160 bytes, with the symbol ID at offset 20 and the name's length byte at
    // offset 117. Note that BottomMax is written before BottomMin.
    LE r;
    r.f64(0).i32(15).i32(7).i32(2).i32(2);              // 1-5
    r.i32(120).i32(4);                                  // 6: ccWin, DeltaPx
    r.f64(130.57).f64(10.57);                           // 7-8
    r.i32(1).i32(1).i32(6).i32(1);                      // 9-12
    r.f64(At(2026, 11, 2)).u8(1);                       // 13-14
    r.u8(0).u8(1).u8(0).i32(0x00112233);                // 15-18
    r.u8(1).i32(0x00445566);                            // 19-20
    r.f64(0.0012).f64(0.0034).f64(0.05).f64(0.01);      // 21-24
    r.name("GBP").u8(2).f64(At(2026, 12, 1, 12)).u8(1); // 25-28
    // Item 29 is the 66-byte ParamsAll record followed by two length-prefixed strings: the
    // auto-save path (6 bytes) and the symbol list (7 bytes).
    r.i32(66).raw(InitialParamsAll()).i32(6).raw("/pics/").i32(7).raw("EUR,GBP"); // 29
    r.i32(4).f64(4.5).u8(1).u8(1).u8(0).u8(1);                                    // 30-35
    // The sound file is stored relative to the env.Path base, "Sounds/ding.wav" with length 15,
    // and is followed by TimeTypeGMT.
    r.i32(15).raw("Sounds/ding.wav").i32(3);                                      // 36-38
    ASSERT_EQ(r.b.size(), 160 + 4 + 66 + 4 + 6 + 4 + 7 + 4 + 8 + 4 + 4 + 15 + 4);

    const QByteArray saved = Saved(m, true);
    ASSERT_GE(saved.size(), 1204);
    EXPECT_EQ(saved.left(1200).toHex(), r.Reserve().toHex());
    // The four bytes after the reserve give the chart stream length, and the block must end
    // exactly there. The stream starts with "KXCS".
    const qint32 iChart = qFromLittleEndian<qint32>(saved.constData() + 1200);
    EXPECT_EQ(saved.size(), 1204 + iChart);
    EXPECT_EQ(saved.mid(1204, 4), QByteArray("KXCS"));
}

TEST_F(ChartModelTest, ChartStreamMatchesItsLayout) {
    LE s;
    // Header: "KXCS", a 16-bit value 1, then the 16-bit record count 3. Each record is a tag byte,
    // a zero byte, a 32-bit payload length and the payload.
    s.raw("KXCS").u8(1).u8(0).u8(3).u8(0);
    // Candle: colours, pen, ticks, width.
    s.u8(1).u8(0).i32(4 * 4 + 3 + 4);
    s.i32(0x00FF8000).i32(0x000000FF).i32(0).i32(0).u8(1).u8(1).u8(1).i32(4);
    // Background: white, no gradient.
    s.u8(2).u8(0).i32(4 + 1 + 4 + 4 + 4 + 4);
    s.i32(0x00FFFFFF).u8(0).i32(0x00FF0000).i32(0x00FFFFFF).i32(0).i32(50);
    // Axes: colour, two "Arial" 6-point fonts, grids.
    const int font = 2 + 5 + 4 + 4 + 1 + 1;
    s.u8(3).u8(0).i32(4 + 2 * font + 1 + 4 + 1 + 4);
    s.i32(0);
    for (int i = 0; i < 2; ++i)
        s.u8(5).u8(0).raw("Arial").i32(6).i32(0).u8(0).u8(0);
    s.u8(1).i32(0x00C0C0C0).u8(1).i32(0x00C0C0C0);
    EXPECT_EQ(SaveChartStream(*model).toHex(), s.b.toHex());
}

TEST_F(ChartModelTest, BlockRoundTripsAndTheNameDecidesTheSymbol) {
    // The single bar lets the test confirm that loading refreshes the chart: the loaded model ends
    // up with one candle.
    history.bars = {Bar(At(2026, 12, 15, 10, 0), 1, 1, 1, 1)};
    TChartModel& m = *model;
    m.SymbolID = 2;
    m.Interval = -1;
    m.HistoryLen = 40;
    m.TimeTypeGMT = kZoneLocal;
    m.Look.DaySepColor = 0x123456;
    m.Candle.UpCloseColor = 0x00ABCDEF;
    m.Look.RightFont.Name = QStringLiteral("DejaVu Sans");
    m.View.DeltaPx = 3;
    m.View.dblDeltaPx = 3.25;
    m.ParamsAll.SetAutoSaveOn(true);
    QByteArray block = Saved(m, false);
    // Another program gave the symbol another ID: the name counts.
    block[20] = char(99);
    auto loaded = NewModel();
    // A block saved as not active makes LoadBlock return false; the last line shows that an active
    // one returns true.
    EXPECT_FALSE(Load(*loaded, block, 20));
    EXPECT_EQ(loaded->SymbolID, 2);
    EXPECT_EQ(loaded->Interval, -1);
    EXPECT_EQ(loaded->HistoryLen, 40);
    EXPECT_EQ(loaded->TimeTypeGMT, kZoneLocal);
    EXPECT_EQ(loaded->Look.DaySepColor, 0x123456u);
    EXPECT_EQ(loaded->Candle.UpCloseColor, 0x00ABCDEFu);
    EXPECT_EQ(loaded->Look.RightFont.Name, QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(loaded->View.DeltaPx, 3);
    EXPECT_DOUBLE_EQ(loaded->View.dblDeltaPx, 3.25);
    EXPECT_TRUE(loaded->ParamsAll.AutoSaveOn());
    EXPECT_EQ(loaded->AutoSaveFilePath, m.AutoSaveFilePath);
    // The scroll position always comes back as spRightEdge, whatever was saved.
    EXPECT_EQ(loaded->View.PrevScrollPos, spRightEdge);
    // Interval −1 is a day chart, so the refreshed caption uses the day label.
    EXPECT_EQ(loaded->Caption, QStringLiteral("GBP День")) << "refreshed after loading";
    EXPECT_EQ(loaded->Candle.Count(), 1);
    EXPECT_TRUE(Load(*NewModel(), Saved(m, true), 20)) << "the active window's mark";
}

TEST_F(ChartModelTest, ALongSymbolNameIsCutAndAnUnknownOneTakesTheFirstSymbol) {
    // 36 characters; the portfolio takes ownership of the symbol.
    auto* s = new TSymbol;
    s->ID = 30;
    s->SetName(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"));
    portfolio->AddSymbol(s);
    model->SymbolID = 30;
    const QByteArray block = Saved(*model, false);
    // The name is cut to 32 characters: length byte 32 at offset 117, then bytes 118–149.
    EXPECT_EQ(quint8(block[117]), 32);
    EXPECT_EQ(block.mid(118, 32), QByteArray("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"));
    auto loaded = NewModel();
    Load(*loaded, block, 20);
    // No symbol has the cut name, so the load falls back to the portfolio's first symbol, EUR (ID
    // 1).
    EXPECT_EQ(loaded->SymbolID, 1) << "no symbol has the cut name";
}

TEST_F(ChartModelTest, AOneSymbolPortfolioChartsThatSymbol) {
    const QByteArray block = Saved(*model, false);
    portfolio.reset(); // the new one becomes the context's
    portfolio = std::make_unique<TKxPortfolio>();
    AddSymbol(7, "CHF", 4);
    // The block names EUR, which the new portfolio lacks; the copy changes the first letter to
    // make an unknown name. Either way the only symbol, CHF (ID 7), is chosen.
    QByteArray unknown = block;
    unknown[118] = 'X'; // "XUR"
    for (const QByteArray& b : {block, unknown}) {
        auto loaded = NewModel();
        Load(*loaded, b, 20);
        EXPECT_EQ(loaded->SymbolID, 7);
    }
    portfolio.reset();
    portfolio = std::make_unique<TKxPortfolio>();
    auto loaded = NewModel();
    Load(*loaded, block, 20);
    // With an empty portfolio nothing matches and nothing can be chosen, so the ID is 0.
    EXPECT_EQ(loaded->SymbolID, 0) << "no symbol at all";
}

// A reserve of an older version, from the field table.
LE OldReserve(int version, double deltaUpDown, double dDeltaUpDown) {
    // Items 1–24 are common to every version: interval 60, symbol 2, ccWin 80 and the two margin
    // values under test. Later items are added only from the version that has them: the name after
    // 3, the scroll position and centre date after 4, the fixed-offset byte from 6, and the
    // ParamsAll group (with empty strings) after 8. Then come DeltaPx and dblDeltaPx from 10, the
    // colour sync from 11, the alert flags and an empty sound name from 14, and TimeTypeGMT −13
    // after 19.
    LE r;
    r.f64(0).i32(60).i32(5).i32(1).i32(2);
    r.i32(80).i32(7);
    r.f64(90).f64(10);
    r.i32(0).i32(0).i32(5).i32(0);
    r.f64(0).u8(0);
    r.u8(1).u8(1).u8(1).i32(0xC0C0C0);
    r.u8(1).i32(0);
    r.f64(0).f64(0).f64(deltaUpDown).f64(dDeltaUpDown);
    if (version > 3) r.name("GBP");
    if (version > 4) r.u8(2).f64(At(2020, 1, 1));
    if (version >= 6) r.u8(1);
    if (version > 8) r.i32(66).raw(InitialParamsAll()).i32(0).i32(0);
    if (version >= 10) r.i32(5).f64(5.5);
    if (version >= 11) r.u8(1);
    if (version >= 14) r.u8(0).u8(1).u8(0).i32(0);
    if (version > 19) r.i32(-13);
    return r;
}

QByteArray WithEmptyChart(const LE& reserve) {
    // Appends an iChart of 0, so the block has no chart stream and only the reserve is tested.
    return reserve.Reserve() + QByteArray(4, '\0');
}

TEST_F(ChartModelTest, OlderVersionsLoadWithTheirRules) {
    const struct {
        int version;
        int deltaPx;
        double dblDeltaPx;
        bool sync, alertSound, fixed;
        int zone;
        qint32 symbol;
    } cases[] = {
        {3, 1, 1.0, false, true, false, kZoneLocal, 2},
        {5, 1, 1.0, false, true, false, kZoneLocal, 2},
        {9, 1, 1.0, false, true, true, kZoneLocal, 2},
        {13, 5, 5.5, true, true, true, kZoneLocal, 2},
        {19, 5, 5.5, true, false, true, kZoneLocal, 2},
        {20, 5, 5.5, true, false, true, kZoneServer, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        // The ID is preset to 4 so the test can see the load overwrite it.
        auto m = NewModel();
        m->SymbolID = 4;
        Load(*m, WithEmptyChart(OldReserve(c.version, 0.02, 0.01)), c.version);
        EXPECT_EQ(m->Interval, 60);
        EXPECT_EQ(m->View.ccWin, 80);
        // Before version 10, DeltaPx and dblDeltaPx default to 1; before 11, the colour sync is
        // off.
        EXPECT_EQ(m->View.DeltaPx, c.deltaPx);
        EXPECT_DOUBLE_EQ(m->View.dblDeltaPx, c.dblDeltaPx);
        EXPECT_EQ(m->UpDownColorsSync, c.sync);
        // Before version 14, AlertSound and AlertTop are on; version 14 and later store AlertSound
        // and AlertTop as 0.
        EXPECT_EQ(m->AlertSound, c.alertSound);
        EXPECT_TRUE(m->AlertMessage);
        EXPECT_EQ(m->AlertTop, c.version < 14);
        EXPECT_EQ(m->View.FixedUpDownOffset, c.fixed);
        // Only version 20 stores the zone, and its −13 is read as kZoneServer; earlier versions
        // get kZoneLocal.
        EXPECT_EQ(m->TimeTypeGMT, c.zone);
        EXPECT_EQ(m->SymbolID, c.version > 3 ? c.symbol : 2) << "before v4 the stored ID";
        EXPECT_EQ(m->View.PrevScrollPos, spRightEdge);
        EXPECT_EQ(m->View.PrevCenterDate, -1);
        // Before version 6, the margin is converted: 0.02 / 20 / 0.01 = 0.1.
        EXPECT_DOUBLE_EQ(m->View.DeltaUpDown, c.version < 6 ? 0.02 / 20 / 0.01 : 0.02);
        EXPECT_DOUBLE_EQ(m->View.dDeltaUpDown, 0.01);
    }
}

TEST_F(ChartModelTest, StoredMarginsAreReadSoundly) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        int version;
        double delta, step, expected;
    } cases[] = {
        {20, 0.4999999, 0.01, 0.4999999}, // 50 % stays 50 %
        {20, 0.5, 0.01, 0.25},            // an older ratio
        {20, 1.0, 0.01, 1.0 / 3},
        {20, nan, 0.01, 0},
        {20, inf, 0.01, 0},
        {5, 0.5, 0, 2.5 / 6}, // no division by a zero step: 0.5 / 20 / 0.01
        {5, 0.5, -1, 2.5 / 6},
        {5, 0.5, nan, 2.5 / 6},
        {5, 0.02, 0.01, 0.1},
        {5, 50, 0.02, 125.0 / 251}, // 50 / 20 / 0.02 = 125, then converted
    };
    for (const auto& c : cases) {
        auto m = NewModel();
        Load(*m, WithEmptyChart(OldReserve(c.version, c.delta, c.step)), c.version);
        EXPECT_NEAR(m->View.DeltaUpDown, c.expected, 1e-12) << c.version << " " << c.delta;
        // The step is 0.01 after every load.
        EXPECT_EQ(m->View.dDeltaUpDown, 0.01);
    }
}

// A version-20 reserve around a given ParamsAll group.
QByteArray WithParamsAll(const QByteArray& group) {
    LE r;
    // The version-8 reserve holds exactly items 1–28, so the group under test lands at item 29.
    // Items 30–38 follow: DeltaPx 5, dblDeltaPx 5.5, the four flags, an empty sound name and
    // TimeTypeGMT 2.
    r.raw(OldReserve(8, 0, 0.01).b); // items 1-28
    r.raw(group);
    r.i32(5).f64(5.5).u8(0).u8(1).u8(1).u8(1).i32(0).i32(2);
    return WithEmptyChart(r);
}

TEST_F(ChartModelTest, ParamsAllRecordsOfOtherLengths) {
    QByteArray changed = InitialParamsAll();
    changed[52] = 1; // AutoSaveOn
    LE longer;
    // A 70-byte record: the first 66 bytes are read, and the 4 extra bytes are skipped so the
    // strings after it stay aligned.
    longer.i32(70).raw(changed).raw("\xAA\xBB\xCC\xDD").i32(3).raw("/a/").i32(3).raw("EUR");
    auto m = NewModel();
    Load(*m, WithParamsAll(longer.b), 20);
    EXPECT_TRUE(m->ParamsAll.AutoSaveOn()) << "the first 66 bytes are the record";
    EXPECT_EQ(m->ParamsAll.Width(), 200);
    EXPECT_EQ(m->AutoSaveFilePath, QStringLiteral("/a/"));
    EXPECT_EQ(m->AutoSaveSymList, QStringLiteral("EUR"));
    EXPECT_EQ(m->View.DeltaPx, 5) << "the fields after the group are in place";
    EXPECT_EQ(m->TimeTypeGMT, 2);

    LE shorter;
    // Only 40 bytes are given, all equal to the initial record, so the result equals Initial().
    // The fields after the group are still read in place.
    shorter.i32(40).raw(changed.left(40)).i32(0).i32(0);
    m = NewModel();
    Load(*m, WithParamsAll(shorter.b), 20);
    EXPECT_EQ(m->ParamsAll, TParamsAll::Initial()) << "the rest keeps the initial values";
    EXPECT_EQ(m->View.DeltaPx, 5);

    LE past;
    // A length of 2000 runs past the block, so the load throws.
    past.i32(2000).raw(changed);
    m = NewModel();
    EXPECT_THROW(Load(*m, WithParamsAll(past.b), 20), EfrmMDILoadWSException);

    // A negative or zero length means the group was left out. ParamsAll stays initial, the symbol
    // list keeps its earlier value, and the log shows error 25 with 23 or 24 plus a figure that
    // differs between the two markers.
    for (const qint32 marker : {-3000, 0}) {
        panel.Clear();
        LE omitted;
        omitted.i32(marker);
        m = NewModel();
        m->AutoSaveSymList = QStringLiteral("GBP");
        Load(*m, WithParamsAll(omitted.b), 20);
        EXPECT_EQ(m->ParamsAll, TParamsAll::Initial());
        EXPECT_EQ(m->AutoSaveSymList, QStringLiteral("GBP"));
        EXPECT_TRUE(Logged(QStringLiteral("TfrmChart.SaveOrLoadParamsAll: ") +
                           TwsFileOperations::LoadErrStr(25, true) +
                           TwsFileOperations::LoadErrStr(marker < 0 ? 23 : 24, true)));
        EXPECT_TRUE(Logged(marker < 0 ? QStringLiteral("2.93") : QStringLiteral("0.00")));
    }
}

TEST_F(ChartModelTest, WhatDoesNotFitTheReserveIsLeftOutWithALogEntry) {
    model->AutoSaveSymList = QString(1000, QLatin1Char('E'));
    QDir().mkpath(env.Path(QStringLiteral("S")));
    model->AlertSoundFileName = env.Path(QStringLiteral("S/") + QString(200, QLatin1Char('w')));
    const QByteArray block = Saved(*model, false);
    // The symbol list does not fit the reserve, so the group length is written negated: 66 bytes
    // of record plus both strings plus 12 bytes for the three length prefixes.
    EXPECT_EQ(qFromLittleEndian<qint32>(block.constData() + 160),
              -(66 + qint32(StringToCp1251(model->AutoSaveFilePath).size()) + 1000 + 12));
    EXPECT_TRUE(Logged(TwsFileOperations::LoadErrStr(21, true)));
    auto m = NewModel();
    Load(*m, block, 20);
    // On load, the negative length skips the group, so the list comes back empty, while the
    // 200-character sound path after it is intact.
    EXPECT_EQ(m->AutoSaveSymList, QString());
    EXPECT_EQ(m->AlertSoundFileName, model->AlertSoundFileName) << "it still fits";

    model->AutoSaveSymList.clear();
    // "S/" plus 1100 characters plus ".wav" is 1106 characters, too long for the reserve. It is
    // dropped with a log line giving that count, and TimeTypeGMT after it is still read.
    model->AlertSoundFileName =
        env.Path(QStringLiteral("S/") + QString(1100, QLatin1Char('w')) + QStringLiteral(".wav"));
    m = NewModel();
    Load(*m, Saved(*model, false), 20);
    EXPECT_TRUE(m->AlertSoundFileName.isEmpty());
    EXPECT_TRUE(Logged(QStringLiteral("TfrmChart.SaveWS: Слишком длинный путь к файлу со звуком "
                                      "оповещения (1106 символ(ов)).")));
    EXPECT_EQ(m->TimeTypeGMT, model->TimeTypeGMT) << "the last field still follows";
}

TEST_F(ChartModelTest, DamagedValuesDropOnlyThisWindow) {
    LE zone = OldReserve(20, 0, 0.01);
    // The last four bytes are replaced by TimeTypeGMT 15, outside −14 to 14.
    zone.b.chop(4);
    zone.i32(15); // TimeTypeGMT out of -14..14
    EXPECT_THROW(Load(*NewModel(), WithEmptyChart(zone), 20), EfrmMDILoadWSException);
    QByteArray tooBig = WithEmptyChart(OldReserve(20, 0, 0.01));
    // An iChart above WsChartMaxBytes throws, as does an iChart of 100 with no stream bytes after
    // the reserve. Each failure logs under the LoadWS prefix.
    qToLittleEndian<qint32>(WsChartMaxBytes + 1, tooBig.data() + 1200);
    EXPECT_THROW(Load(*NewModel(), tooBig, 20), EfrmMDILoadWSException);
    QByteArray cut = WithEmptyChart(OldReserve(20, 0, 0.01));
    qToLittleEndian<qint32>(100, cut.data() + 1200);
    EXPECT_THROW(Load(*NewModel(), cut, 20), EfrmMDILoadWSException) << "iChart past the end";
    EXPECT_TRUE(Logged(QStringLiteral("TfrmChart.LoadWS: ")));
}

TEST_F(ChartModelTest, DamagedChartStreamCostsOnlyItsLooks) {
    const QByteArray reserve = OldReserve(20, 0, 0.01).Reserve();
    // Builds a block from the version-20 reserve, the stream's length and the stream itself.
    auto withStream = [&](const QByteArray& stream) {
        LE b;
        b.raw(reserve).i32(qint32(stream.size())).raw(stream);
        return b.b;
    };
    // A candle record with the given up-close colour and the rest fixed, with its 23-byte length
    // prefixed.
    auto candleRecord = [](quint32 up) {
        LE p;
        p.i32(qint32(up)).i32(0xFF).i32(0).i32(0).u8(1).u8(1).u8(1).i32(6);
        LE r;
        r.u8(1).u8(0).i32(qint32(p.b.size())).raw(p.b);
        return r.b;
    };
    // Header value 9 with two records; tag 0x77 with 3 bytes is skipped, and the candle record
    // after it still applies.
    LE unknownFirst;
    unknownFirst.raw("KXCS").u8(9).u8(0).u8(2).u8(0);
    unknownFirst.u8(0x77).u8(0x77).i32(3).raw("abc"); // a later version's record
    unknownFirst.raw(candleRecord(0x111111));
    LE overrun;
    overrun.raw("KXCS").u8(1).u8(0).u8(2).u8(0).raw(candleRecord(0x222222));
    // The candle applies, then a record claims 1000 bytes but only 2 follow. Reading stops and
    // logs, and the colour already read is kept.
    overrun.u8(2).u8(0).i32(1000).raw("xx");
    LE shortRecord;
    // A candle record with only 4 bytes of payload sets the up colour and leaves the other candle
    // fields as they were.
    shortRecord.raw("KXCS").u8(1).u8(0).u8(1).u8(0).u8(1).u8(0).i32(4).i32(0x333333);
    const struct {
        const char* what;
        QByteArray stream;
        quint32 up;
        bool logged;
    } cases[] = {
        {"unknown tag skipped", unknownFirst.b, 0x111111, false},
        {"overrun keeps what came before", overrun.b, 0x222222, true},
        {"a short record keeps the fields it has", shortRecord.b, 0x333333, false},
        {"not our stream", QByteArray("TPF0\x0bTChart", 12), 0x00FF8000, true},
        {"too many records", QByteArray("KXCS\x01\x00\xff\xff", 8), 0x00FF8000, true},
    };
    // Every case loads without throwing and keeps the reserve's interval of 60; only the chart
    // looks are affected. The up colour is either the record's value or the 0x00FF8000 written by
    // a new model's stream. An unknown magic or an impossible record count leaves the defaults and
    // logs.
    for (const auto& c : cases) {
        panel.Clear();
        auto m = NewModel();
        EXPECT_NO_THROW(Load(*m, withStream(c.stream), 20)) << c.what;
        EXPECT_EQ(m->Candle.UpCloseColor, c.up) << c.what;
        EXPECT_EQ(m->Interval, 60) << c.what;
        EXPECT_EQ(Logged(QStringLiteral("TfrmChart.LoadChartStream: ")), c.logged) << c.what;
    }
}

} // namespace
} // namespace kx::test
