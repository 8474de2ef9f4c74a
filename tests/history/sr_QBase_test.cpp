/*
 * Tests the history database service from sr_QBase. A fixture fakes the clock, the symbol
 * portfolio, the service registry and the ini store, then drives the service with quotes and timer
 * ticks. Helpers turn calendar times into the service's double stamps, read stored minute bars
 * back by their server-scale stamp, and wrap GetHistory answers so each list is freed. Fakes for
 * the history loader, the live charts and the internet source record what the service tells them.
 * The tests cover settings, start and stop, handing over and merging minute bars, flushing to
 * disk, missed-history loading, slot arithmetic and history queries of every interval kind.
 */
#include "sr_QBase.h"

#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "sr_RND.h"
#include "sr_Registry.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <utility>
#include <vector>

// Readable texts in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}

namespace kx {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Matches any value convertible to QString whose text contains the UTF-8 fragment, so a log line
// can be checked without its stamp.
MATCHER_P(HasText, sub, "") {
    return QString(arg).contains(QString::fromUtf8(sub));
}

// Adds the EncodeDate and EncodeTime values into one stamp. The tests use it both for GMT clock
// times and for stamps on the server scale.
double At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
    return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, ms);
}

// Formats to the minute, so stamp comparisons ignore seconds and any rounding left by the double
// sums.
QString Text(double v) {
    return ToQDateTime(v).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// A history answer that frees itself.
struct THistory {
    // Owned list from GetHistory. It is null when the query failed, and size() then answers zero.
    TQBaseHistory* list = nullptr;
    bool ok = false;
    double lastBarDT = 0;
    THistory() = default;
    THistory(const THistory&) = delete;
    THistory& operator=(const THistory&) = delete;
    // The move takes the list and nulls the source, so FreeHistory runs once per list even though
    // Hist returns the object by value.
    THistory(THistory&& o) noexcept : list(o.list), ok(o.ok), lastBarDT(o.lastBarDT) {
        o.list = nullptr;
    }
    ~THistory() { TSrQBase::FreeHistory(list); }
    int size() const { return list ? static_cast<int>(list->size()) : 0; }
    // An index out of range records a test failure and returns a static default bar, so the test
    // goes on without reading past the list.
    const TQBaseHistoryBar& operator[](int i) const {
        static const TQBaseHistoryBar none;
        if (i < 0 || i >= size()) {
            ADD_FAILURE() << "no bar " << i << " in " << size();
            return none;
        }
        return *list->at(i);
    }
    // Stamps of all bars in order, formatted by Text, for one-line ElementsAre checks.
    QStringList Times() const {
        QStringList out;
        for (int i = 0; i < size(); ++i)
            out << Text((*this)[i].Time);
        return out;
    }
};

// Open, high, low, close quadruple used both for expected bars and for Put.
struct TOhlc {
    float o, h, l, c;
};

// The history loader as the service sees it; records what it was told.
class TFakeLoader : public IHistoryLoader {
public:
    // A stopped loader still receives targets, but the service starts no load on it.
    bool IsRunning() const override { return running; }
    // Every target the service sets is kept in order, so tests can count arms and check the latest
    // time.
    void SetTextTargetTime(double t) override { targets.push_back(t); }
    int NoDataTime() const override { return noData; }
    double HistTextDT() const override { return histText; }
    // Both updates histText and logs the call. This lets a test tell a move made by the service
    // apart from the test setting histText itself.
    void SetHistTextDT(double t) override {
        histText = t;
        histTextSets.push_back(t);
    }
    // Counts text loads started by the service; pages counts opened download pages.
    void StartTextLoad() override { ++loads; }
    void LogStatus(const QString& text) override { status << text; }
    void ShowDownloadPage() override { ++pages; }

    bool running = true;
    // Answered by NoDataTime. The gap test lets about six minutes pass without quotes.
    int noData = 5;
    double histText = 0;
    std::vector<double> targets, histTextSets;
    int loads = 0, pages = 0;
    QStringList status;
};

class TFakeChart : public IQBaseLiveChart {
public:
    explicit TFakeChart(QString caption, bool fails = false)
        : m_caption(std::move(caption)), m_fails(fails) {}
    QString ChartCaption() const override { return m_caption; }
    // The bid is recorded before the failing chart throws, so the test sees that the failing chart
    // got each quote too and that later charts were still served.
    void QuoteProcess(const TQuote& quote) override {
        got.push_back(quote.Bid);
        if (m_fails) throw std::runtime_error("no series");
    }
    std::vector<float> got;

private:
    QString m_caption;
    bool m_fails;
};

class TFakeCharts : public IQBaseLiveCharts {
public:
    QList<IQBaseLiveChart*> LiveCharts() override { return charts; }
    QList<IQBaseLiveChart*> charts;
};

// The internet source as far as linking goes.
class TFakeNet : public TService {
public:
    explicit TFakeNet(int id) : TService(id) { IsQuoteSource = true; }
    // The class name of the internet source. With it and IsQuoteSource set, a newly created
    // TSrQBase adds itself to qClientList, as FirstCreationLinksToTheInternetSourceOnce checks.
    QString ClassName() const override { return QStringLiteral("TsrNetClientFX"); }
};

class QBaseServiceTest : public ::testing::Test {
protected:
    // The order matters: the log panel and the clock come first, DetectTimeZone runs only after
    // the clock is set, the symbols go into the portfolio, and the history service classes are
    // registered before the service list is built.
    QBaseServiceTest() {
        env.ctx.SetLogPanel(&panel);
        // Monday 14 December 2026: winter, the server scale is GMT + 1.
        SetNow(At(2026, 12, 14, 10, 0, 0));
        DetectTimeZone(false);
        portfolio = std::make_unique<TKxPortfolio>();
        AddSymbol(1, "EURUSD", 4);
        AddSymbol(2, "USDJPY", 2);
        RegisterHistoryServices();
        services = std::make_unique<TKxServices>();
    }
    // The explicit resets release the service first, then the net fake, the service list and the
    // portfolio, all while the log panel is still attached. Member destruction alone would only
    // run after the panel pointer is cleared below.
    ~QBaseServiceTest() override {
        qb.reset();
        net.reset();
        services.reset();
        portfolio.reset();
        env.ctx.SetLogPanel(nullptr);
    }

    void AddSymbol(int id, const char* name, int round) { test::AddSymbol(*portfolio, id, name, round); }
    void SetNow(double gmt) { env.now = ToQDateTime(gmt); }
    // Replaces any earlier service. unique_ptr assignment builds the new one before it releases
    // the old, so two services with the same id exist briefly.
    TSrQBase& Make(int id = 1) {
        qb = std::make_unique<TSrQBase>(id);
        return *qb;
    }
    // Start source code 3 is the normal start used throughout. The EXPECT reports a failed start
    // without ending the test.
    TSrQBase& Running() {
        Make();
        qb->Start(TStartSource::FromCode(3));
        EXPECT_TRUE(qb->IsRunning());
        return *qb;
    }
    // Builds a quote for a portfolio symbol with ask set to bid plus 0.0002. An unknown id leaves
    // Symbol null and Name empty. The clock is not moved, so a quote stamped before now arrives
    // late.
    void Quote(double gmt, float bid, int symbol = 1) {
        TQuote q;
        q.SymbolID = symbol;
        q.Symbol = GetSymbolByID(symbol);
        q.Name = q.Symbol ? q.Symbol->Name : QString();
        q.Time = gmt;
        q.Bid = bid;
        q.Ask = bid + 0.0002f;
        qb->QuoteProcess(q);
    }
    // The quote arrives at its own time.
    void QuoteNow(double gmt, float bid, int symbol = 1) {
        // The clock is set first, so the service sees no delay between the quote's stamp and the
        // current time.
        SetNow(gmt);
        Quote(gmt, bid, symbol);
    }
    // One run of the service's timer at the given GMT time.
    void TickAt(double gmt) {
        SetNow(gmt);
        qb->gTimer();
    }
    // Keys are on the server scale. For example, a quote at 10:00:30 GMT falls in the minute that
    // ends at 10:01 and is read here as 11:01. Answers nullopt when there is no engine, the read
    // fails or the bar is empty.
    std::optional<TOhlc> Stored(double gmt1, int symbol = 1) {
        qbase::TQBaseBar b;
        if (!qb->Engine() || !qb->Engine()->ReadMinute(symbol, gmt1, b) || b.Empty())
            return std::nullopt;
        return TOhlc{b.Open, b.High, b.Low, b.Close};
    }
    // Writes a bar straight into the engine, the way loaded history would arrive, bypassing the
    // live minute bars.
    void Put(double gmt1, TOhlc b, int symbol = 1) {
        ASSERT_TRUE(qb->Engine());
        EXPECT_TRUE(qb->Engine()->Put(symbol, gmt1, b.o, b.h, b.l, b.c));
    }
    void Put(double gmt1, float price, int symbol = 1) {
        Put(gmt1, {price, price, price, price}, symbol);
    }
    // Checks on every call that the success flag and a non-null list agree.
    THistory Hist(int interval, bool fill, double to, double from, int symbol = 1) {
        THistory h;
        h.ok = qb->GetHistory(h.list, interval, fill, to, from, h.lastBarDT, symbol);
        EXPECT_EQ(h.ok, h.list != nullptr);
        return h;
    }
    const TMinuteBar* Current(int symbol = 1) { return qb->Bars().Current(symbol); }
    // Reads the service's own log file and splits it on CRLF. It keeps only lines whose characters
    // 2 and 5 are dots, which are the stamped entries, and drops their first 21 characters to
    // leave the message text.
    QStringList LogOf(const TService& s) {
        const QString text =
            QString::fromUtf8(test::ReadAll(env.Path(QStringLiteral("Log/") + s.LogFile)));
        QStringList out;
        for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            if (line.size() >= 21 && line.at(2) == u'.' && line.at(5) == u'.') out << line.mid(21);
        return out;
    }
    QString Key(const QString& key) const {
        return env.ctx.Ini->ReadString(qb->Section, key, QStringLiteral("<none>"));
    }

    TLogPanel panel;
    test::KxTestEnv env;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TKxServices> services;
    std::unique_ptr<TFakeNet> net;
    std::unique_ptr<TSrQBase> qb;
};

void ExpectBar(const TQBaseHistoryBar& b, TOhlc want) {
    EXPECT_FLOAT_EQ(b.Open, want.o);
    EXPECT_FLOAT_EQ(b.High, want.h);
    EXPECT_FLOAT_EQ(b.Low, want.l);
    EXPECT_FLOAT_EQ(b.Close, want.c);
}
// The optional form asserts first, so an absent bar stops the check instead of reading an empty
// value.
void ExpectBar(const std::optional<TOhlc>& b, TOhlc want) {
    ASSERT_TRUE(b.has_value());
    EXPECT_FLOAT_EQ(b->o, want.o);
    EXPECT_FLOAT_EQ(b->h, want.h);
    EXPECT_FLOAT_EQ(b->l, want.l);
    EXPECT_FLOAT_EQ(b->c, want.c);
}

// ---- The class and its settings ----

TEST_F(QBaseServiceTest, FirstCreationTakesItsDefaults) {
    // Creation alone, without a start, writes AutoStart and clears FirstCreate in the ini. It also
    // sets HistDate to the clock's date and registers the service as services->QBase.
    TSrQBase& s = Make(4);
    EXPECT_EQ(s.ClassName(), QStringLiteral("TSrQBase"));
    EXPECT_TRUE(s.OnlyOne);
    EXPECT_EQ(s.SourceMode, 1);
    EXPECT_FALSE(s.NeedNews);
    EXPECT_FALSE(s.IsQuoteSource);
    EXPECT_EQ(s.BaseFile, QStringLiteral("DataBase\\Database.q1"));
    EXPECT_EQ(s.SelSym, 0);
    EXPECT_EQ(s.ImportIndex, 0);
    EXPECT_DOUBLE_EQ(s.HistDate, EncodeDate(2026, 12, 14));
    EXPECT_TRUE(s.AutoStart);
    EXPECT_EQ(Key(QStringLiteral("AutoStart")), QStringLiteral("1"));
    EXPECT_EQ(Key(QStringLiteral("FirstCreate")), QStringLiteral("0"));
    EXPECT_EQ(services->QBase, &s);

    // Later creations read what is stored.
    env.ctx.Ini->WriteBool(s.Section, QStringLiteral("AutoStart"), false);
    env.ctx.Ini->WriteInteger(s.Section, QStringLiteral("SelSym"), 2);
    env.ctx.Ini->WriteDate(s.Section, QStringLiteral("HistDate"), EncodeDate(2024, 3, 5));
    // The second service is built while the first still exists. Because FirstCreate is now 0, it
    // takes the written values instead of the defaults.
    TSrQBase& again = Make(4);
    EXPECT_FALSE(again.AutoStart);
    EXPECT_EQ(again.SelSym, 2);
    EXPECT_DOUBLE_EQ(again.HistDate, EncodeDate(2024, 3, 5));
}

TEST_F(QBaseServiceTest, FirstCreationLinksToTheInternetSourceOnce) {
    net = std::make_unique<TFakeNet>(7);
    services->NetClient = net.get();
    // On first creation the service joins the net fake's client list. It records the link as
    // Client1 with the net's id 7 and sets ClientCount to 1.
    TSrQBase& s = Make(3);
    EXPECT_EQ(net->qClientList.count(&s), 1);
    EXPECT_EQ(Key(QStringLiteral("Client1")), QStringLiteral("7"));
    EXPECT_EQ(Key(QStringLiteral("ClientCount")), QStringLiteral("1"));

    // Created again (the next run): no second link of its own doing.
    net->qClientList.clear();
    // FirstCreate now reads 0, so this creation adds no link of its own.
    Make(3);
    EXPECT_TRUE(net->qClientList.isEmpty());
}

TEST_F(QBaseServiceTest, BaseFileResolvesBelowTheProgramFolder) {
    TSrQBase& s = Make();
    const QString dir = env.ctx.ProgramDir;
    // Each row pairs a stored BaseFile with the expected full path. Backslashes become slashes
    // below ProgramDir, and both an empty value and the absolute path fall back to the default
    // file.
    const std::pair<QString, QString> rows[] = {
        {QStringLiteral("DataBase\\Database.q1"), dir + QStringLiteral("Database/Database.q1")},
        {QStringLiteral(""), dir + QStringLiteral("Database/Database.q1")},
        {QStringLiteral("Other\\My.q1"), dir + QStringLiteral("Other/My.q1")},
        {dir + QStringLiteral("Abs/Base.q1"),
         dir + QStringLiteral("Database/Database.q1")}, // missing
    };
    for (const auto& [stored, full] : rows) {
        SCOPED_TRACE(stored.toStdString());
        s.BaseFile = stored;
        EXPECT_EQ(s.BaseFilePath(), full);
    }
    // A stored spelling of an existing folder is found ignoring case.
    QDir(dir).mkpath(QStringLiteral("Database"));
    s.BaseFile = QStringLiteral("DATABASE\\Database.q1");
    EXPECT_EQ(s.BaseFilePath(), dir + QStringLiteral("Database/Database.q1"));
}

// ---- Start and stop ----

TEST_F(QBaseServiceTest, StartOpensTheDatabaseAndRunsTheTimerAt20Ms) {
    // Start creates the History folder with its Import and Download subfolders, opens or creates
    // the database file, and runs ControlTimer every 20 ms. Starting() is false by the time Start
    // returns.
    TSrQBase& s = Running();
    for (const char* sub : {"History", "History/Import", "History/Download"})
        EXPECT_TRUE(QFileInfo(env.Path(QString::fromLatin1(sub))).isDir()) << sub;
    ASSERT_NE(s.Engine(), nullptr);
    EXPECT_TRUE(s.Engine()->Loaded());
    EXPECT_TRUE(QFileInfo(env.Path(QStringLiteral("Database/Database.q1"))).isFile());
    EXPECT_EQ(s.ControlTimer.interval(), 20);
    EXPECT_TRUE(s.ControlTimer.isActive());
    EXPECT_FALSE(s.Starting());

    // Stop releases the engine, so Engine() is null afterwards.
    s.Stop();
    EXPECT_FALSE(s.IsRunning());
    EXPECT_EQ(s.Engine(), nullptr);
}

TEST_F(QBaseServiceTest, AStartThatCannotOpenTheDatabaseLeavesTheServiceStopped) {
    // The check callback reports a critical result for any database, so opening fails.
    TQBase::SetCheck([](const QString&, IQBaseLog*) { return int(kCheckCritical); });
    std::vector<bool> commands;
    // The hook sees false when the start begins and true when the start is given up, so charts are
    // switched back on even after a failure.
    QBaseHooks().ChartCommands = [&](bool on) { commands.push_back(on); };
    Make().Start(TStartSource::FromCode(3));
    EXPECT_FALSE(qb->IsRunning());
    EXPECT_EQ(qb->Engine(), nullptr);
    EXPECT_FALSE(qb->Starting());
    EXPECT_THAT(commands, ElementsAre(false, true));
}

TEST_F(QBaseServiceTest, WorkspacesLoadOncePerRunAndAStartDuringTheStartIsIgnored) {
    int loads = 0, refreshes = 0;
    bool sameEngine = false;
    // The hook runs inside Start while Starting() is true. The nested Start with source code 8
    // must neither restart the service nor replace its engine.
    QBaseHooks().LoadWorkspaces = [&] {
        ++loads;
        EXPECT_TRUE(qb->Starting());
        TQBase* before = qb->Engine();
        qb->Start(TStartSource::FromCode(8)); // a chart asking for history
        sameEngine = before && qb->Engine() == before;
    };
    QBaseHooks().RefreshIntervalLoader = [&] { ++refreshes; };
    TSrQBase& s = Running();
    EXPECT_EQ(loads, 1);
    EXPECT_TRUE(sameEngine);
    s.Stop();
    EXPECT_EQ(refreshes, 2); // after the start and after the stop
    // A second Start in the same run loads no workspaces again, though it still opens a new
    // engine.
    s.Start(TStartSource::FromCode(3));
    EXPECT_TRUE(s.IsRunning());
    EXPECT_EQ(loads, 1);
    EXPECT_NE(s.Engine(), nullptr);
}

TEST_F(QBaseServiceTest, StopSavesWhatWasWrittenAndEndedMinutes) {
    TSrQBase& s = Running();
    QuoteNow(At(2026, 12, 14, 10, 0, 30), 1.1000f);
    QuoteNow(At(2026, 12, 14, 10, 1, 10), 1.1010f); // hands 10:01 over
    QuoteNow(At(2026, 12, 14, 10, 2, 10), 1.1020f);
    SetNow(At(2026, 12, 14, 10, 3, 5)); // 10:03 has ended; no tick came
    // Stop writes the 10:02 bar still under construction, because the clock shows its minute has
    // ended. The two bars handed over earlier are written as well.
    s.Stop();
    // The engine was released by Stop, so the reads below come from the reopened database file.
    s.Start(TStartSource::FromCode(3));
    // Each quote is the only one in its minute, so every stored bar is flat. The 10:00:30 GMT
    // quote lands in 11:01.
    ExpectBar(Stored(At(2026, 12, 14, 11, 1)), {1.1000f, 1.1000f, 1.1000f, 1.1000f});
    ExpectBar(Stored(At(2026, 12, 14, 11, 2)), {1.1010f, 1.1010f, 1.1010f, 1.1010f});
    ExpectBar(Stored(At(2026, 12, 14, 11, 3)), {1.1020f, 1.1020f, 1.1020f, 1.1020f});
}

// A normal exit in mid-minute keeps the minute's quotes; a run started
// again within that minute merges into the stored bar.
TEST_F(QBaseServiceTest, AStopInMidMinuteKeepsTheMinuteAndARestartMergesIntoIt) {
    Running();
    QuoteNow(At(2026, 12, 14, 10, 0, 10), 1.1000f);
    QuoteNow(At(2026, 12, 14, 10, 0, 20), 1.1030f);
    QuoteNow(At(2026, 12, 14, 10, 0, 25), 1.1010f);
    qb->Stop();
    qb.reset(); // the program exits
    Running();
    // The half-minute bar written at exit: open 1.1000, high 1.1030, low 1.1000, close 1.1010.
    ExpectBar(Stored(At(2026, 12, 14, 11, 1)), {1.1000f, 1.1030f, 1.1000f, 1.1010f});
    QuoteNow(At(2026, 12, 14, 10, 0, 40), 1.0980f);
    QuoteNow(At(2026, 12, 14, 10, 0, 50), 1.1005f);
    // The write 20 ms after the minute merges the new quotes into the stored bar. Open stays
    // 1.1000 and high 1.1030, low falls to 1.0980, and close becomes the newest 1.1005.
    TickAt(At(2026, 12, 14, 10, 1, 0, 20));
    ExpectBar(Stored(At(2026, 12, 14, 11, 1)), {1.1000f, 1.1030f, 1.0980f, 1.1005f});
    // The history holds exactly one bar for that minute, not one per run.
    THistory h = Hist(1, false, At(2026, 12, 14, 11, 2), At(2026, 12, 14, 11, 0));
    ASSERT_TRUE(h.ok);
    ASSERT_EQ(h.list->size(), 1);
    ExpectBar(*h.list->at(0), {1.1000f, 1.1030f, 1.0980f, 1.1005f});
}

TEST_F(QBaseServiceTest, StartHDStartsTheProcessDatabase) {
    // StartHD is static and works on the process's service; with none created it answers false.
    EXPECT_FALSE(TSrQBase::StartHD()); // none yet
    Make();
    // StartHD starts a service that was created but not yet started.
    EXPECT_TRUE(TSrQBase::StartHD());
    EXPECT_TRUE(qb->IsRunning());
    EXPECT_TRUE(TSrQBase::StartHD()); // running: nothing to do
}

// ---- Bars ----

TEST_F(QBaseServiceTest, ABarIsWritten20MsAfterItsMinute) {
    Running();
    QuoteNow(At(2026, 12, 14, 10, 0, 30), 1.1000f);
    QuoteNow(At(2026, 12, 14, 10, 0, 50), 1.1005f);
    // At 10:01:00.000 the minute has just ended but nothing is written yet, and the current bar is
    // still set.
    TickAt(At(2026, 12, 14, 10, 1, 0, 0));
    EXPECT_FALSE(Stored(At(2026, 12, 14, 11, 1)).has_value());
    EXPECT_GT(Current()->Minute, 0);
    // 20 ms later the timer writes the bar and sets the current minute back to 0.
    TickAt(At(2026, 12, 14, 10, 1, 0, 20));
    // Stamped 10:01 GMT, 11:01 on the server scale in winter.
    ExpectBar(Stored(At(2026, 12, 14, 11, 1)), {1.1000f, 1.1005f, 1.1000f, 1.1005f});
    EXPECT_EQ(Current()->Minute, 0);
    // Written once: a later tick leaves it alone.
    Put(At(2026, 12, 14, 11, 1), 1.2f);
    TickAt(At(2026, 12, 14, 10, 1, 0, 40));
    ExpectBar(Stored(At(2026, 12, 14, 11, 1)), {1.2f, 1.2f, 1.2f, 1.2f});
}

TEST_F(QBaseServiceTest, TheFirstQuoteOfANewMinuteHandsTheBarOver) {
    Running();
    QuoteNow(At(2026, 12, 14, 10, 0, 10), 1.1000f);
    QuoteNow(At(2026, 12, 14, 10, 0, 20), 1.1010f);
    QuoteNow(At(2026, 12, 14, 10, 0, 40), 1.0990f);
    QuoteNow(At(2026, 12, 14, 10, 0, 59), 1.1003f);
    // One millisecond into 10:01, the first quote of the new minute hands the 10:00 bar over at
    // once, without waiting for the timer.
    QuoteNow(At(2026, 12, 14, 10, 1, 0, 1), 1.1004f);
    ExpectBar(Stored(At(2026, 12, 14, 11, 1)), {1.1000f, 1.1010f, 1.0990f, 1.1003f});
    // Per symbol.
    QuoteNow(At(2026, 12, 14, 10, 1, 5), 120.50f, 2);
    // Symbol 2's quote hands over only symbol 2's bar. Symbol 1's 10:01 bar is still current, so
    // nothing is stored for symbol 1 at 11:02.
    QuoteNow(At(2026, 12, 14, 10, 2, 5), 120.60f, 2);
    ExpectBar(Stored(At(2026, 12, 14, 11, 2), 2), {120.50f, 120.50f, 120.50f, 120.50f});
    EXPECT_FALSE(Stored(At(2026, 12, 14, 11, 2), 1).has_value());
}

// Late quotes never cost a bar: what is stored is merged, not replaced.
TEST_F(QBaseServiceTest, LateQuotesAreMergedIntoStoredMinutes) {
    struct TStep {
        int m, s, ms; // the time the step happens at (GMT, 10:mm:ss.zzz)
        int qm, qs;   // the quote's own time (10:qm:qs); qm < 0: a timer tick
        float bid;
    };
    struct TCase {
        const char* name;
        std::vector<TStep> steps;
        int minute; // the stored minute looked at, 11:mm server time
        TOhlc want;
    };
    // Case one: the timer writes 11:01 as 1.1000/1.1005/1.1000/1.1005. The late 10:00:59 quote of
    // 1.0990 is newer than the stored close at 10:00:50, so it lowers the low and becomes the
    // close. Case three: the late quote is from 10:00:40, older than that close, so it raises the
    // high to 1.1030 while the close stays 1.1005.
    const TCase cases[] = {
        {"the timer wrote the minute, then a late quote of it",
         {{0, 30, 0, 0, 30, 1.1000f},
          {0, 50, 0, 0, 50, 1.1005f},
          {1, 0, 20, -1, 0, 0},
          {1, 0, 30, 0, 59, 1.0990f},
          {1, 0, 60, -1, 0, 0}},
         1,
         {1.1000f, 1.1005f, 1.0990f, 1.0990f}},
        {"the late quote comes after a quote of the next minute",
         {{0, 30, 0, 0, 30, 1.1000f},
          {1, 0, 20, -1, 0, 0},
          {1, 1, 0, 1, 1, 1.1002f},
          {1, 2, 0, 0, 59, 1.1020f}},
         1,
         {1.1000f, 1.1020f, 1.1000f, 1.1020f}},
        {"a late quote older than the stored close keeps the close",
         {{0, 30, 0, 0, 30, 1.1000f},
          {0, 50, 0, 0, 50, 1.1005f},
          {1, 0, 20, -1, 0, 0},
          {1, 0, 30, 0, 40, 1.1030f},
          {1, 0, 60, -1, 0, 0}},
         1,
         {1.1000f, 1.1030f, 1.1000f, 1.1005f}},
        {"a quote of an older minute joins that minute's stored bar",
         {{0, 30, 0, 0, 30, 1.1000f},
          {0, 50, 0, 0, 50, 1.1005f},
          {1, 10, 0, 1, 10, 1.1008f},
          {2, 0, 20, -1, 0, 0},
          {2, 0, 30, 0, 45, 1.0950f},
          {2, 0, 60, -1, 0, 0}},
         1,
         {1.1000f, 1.1005f, 1.0950f, 1.0950f}},
        {"the next minute is not touched by the late quote",
         {{0, 30, 0, 0, 30, 1.1000f},
          {1, 0, 20, -1, 0, 0},
          {1, 10, 0, 1, 10, 1.1008f},
          {1, 20, 0, 0, 59, 1.0900f},
          {2, 0, 20, -1, 0, 0}},
         2,
         {1.1008f, 1.1008f, 1.1008f, 1.1008f}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from an empty database: the service is released and its folder removed
        // before a fresh start.
        qb.reset();
        QDir(env.Path(QStringLiteral("Database"))).removeRecursively();
        Running();
        for (const TStep& st : c.steps) {
            // At gets no milliseconds here; they are added as multiples of kOneMs. This way a step
            // at 10:01:00.020 lands after the minute's 20 ms write.
            const double now = At(2026, 12, 14, 10, st.m, st.s) + st.ms * kOneMs;
            // A negative qm is a timer tick. Otherwise the clock is set to the step time and a
            // quote carrying its own, possibly older, stamp is fed in.
            if (st.qm < 0)
                TickAt(now);
            else {
                SetNow(now);
                Quote(At(2026, 12, 14, 10, st.qm, st.qs), st.bid);
            }
        }
        ExpectBar(Stored(At(2026, 12, 14, 11, c.minute)), c.want);
    }
}

TEST_F(QBaseServiceTest, ABarFromALoaderIsMergedWithTheLiveBar) {
    Running();
    // The stored bar stands for loaded history of 11:01, and the timer merges the live quote into
    // it. Open stays 1.0990, high rises to 1.1010, low stays 1.0980, and close takes the live
    // 1.1010.
    Put(At(2026, 12, 14, 11, 1), {1.0990f, 1.1000f, 1.0980f, 1.0995f});
    QuoteNow(At(2026, 12, 14, 10, 0, 30), 1.1010f);
    TickAt(At(2026, 12, 14, 10, 1, 0, 20));
    ExpectBar(Stored(At(2026, 12, 14, 11, 1)), {1.0990f, 1.1010f, 1.0980f, 1.1010f});
}

TEST_F(QBaseServiceTest, DirtyBlocksReachTheFileWithinThreeSeconds) {
    Running();
    const QString base = env.Path(QStringLiteral("Database/Database.q1"));
    // The minute 11:01 of the first block: index 660 after the 24-byte header.
    auto openOnDisk = [&] {
        const QByteArray bytes = test::ReadAll(base);
        // Each minute takes 16 bytes, with the open as its first float. A file too short to hold
        // the minute answers 0.
        const qsizetype at = 24 + 660 * 16;
        float v = 0;
        if (bytes.size() >= at + 4) std::memcpy(&v, bytes.constData() + at, 4);
        return v;
    };
    TickAt(At(2026, 12, 14, 10, 0, 58)); // saves, and the three seconds start
    QuoteNow(At(2026, 12, 14, 10, 0, 59), 1.2500f);
    TickAt(At(2026, 12, 14, 10, 1, 0, 20));
    ASSERT_TRUE(Stored(At(2026, 12, 14, 11, 1)).has_value());
    // At 10:01:00.900, under three seconds after the save at 10:00:58, the bar is only in memory.
    TickAt(At(2026, 12, 14, 10, 1, 0, 900));
    EXPECT_FLOAT_EQ(openOnDisk(), 0.0f);
    // At 10:01:01.020, just past three seconds after that save, the dirty block has been flushed
    // and the open reads 1.25.
    TickAt(At(2026, 12, 14, 10, 1, 1, 20));
    EXPECT_FLOAT_EQ(openOnDisk(), 1.25f);
}

// ---- Live charts and missed history ----

TEST_F(QBaseServiceTest, EveryQuoteReachesEveryLiveChartEvenWhenOneFails) {
    // LogMode 2 makes the chart failure show up in the service's log file.
    env.ctx.LogMode = 2;
    TFakeChart a(QStringLiteral("EURUSD, 1")), bad(QStringLiteral("Broken"), true),
        c(QStringLiteral("USDJPY, 60"));
    TFakeCharts charts;
    // The failing chart sits between two others, so the checks show that charts after it still get
    // each quote.
    charts.charts = {&a, &bad, &c};
    QBaseHooks().Charts = &charts;
    Running();
    QuoteNow(At(2026, 12, 14, 10, 0, 30), 1.1f);
    QuoteNow(At(2026, 12, 14, 10, 0, 31), 1.2f);
    EXPECT_THAT(a.got, ElementsAre(1.1f, 1.2f));
    EXPECT_THAT(c.got, ElementsAre(1.1f, 1.2f));
    // The exception text reaches the service's log with the chart's caption, while the log panel
    // shows no error line.
    EXPECT_THAT(LogOf(*qb), Contains(HasText(".QuoteChart: Broken: no series")));
    EXPECT_THAT(test::ErrorLines(panel), IsEmpty());
}

TEST_F(QBaseServiceTest, MissedHistoryIsArmedByTheFirstQuoteAndAfterAGap) {
    TFakeLoader loader;
    QBaseHooks().Loader = &loader;
    // Setting NeedHistCheck to false marks the first-run load as done, so only the arming for
    // missed history is under test.
    env.ctx.Ini->WriteBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), false);
    Running();
    const double first = At(2026, 12, 14, 10, 0, 30);
    // The first quote arms the loader: its time becomes the target, one text load starts, and one
    // status line is logged.
    QuoteNow(first, 1.1f);
    ASSERT_EQ(loader.targets.size(), 1u);
    EXPECT_NEAR(loader.targets[0], first, 1e-9);
    EXPECT_EQ(loader.loads, 1);
    EXPECT_THAT(loader.status,
                ElementsAre(QStringLiteral("Загрузка пропущенной истории после отсутствия "
                                           "котировок (History Database: TXT)")));
    EXPECT_TRUE(loader.histTextSets.empty());

    // A minute later nothing moves; past a minute the loaded-up-to time
    // follows once the text history has reached the first quote.
    loader.histText = first - kOneHour;
    // With the loaded-up-to time an hour short of the first quote, quotes 50 s and 61 s later
    // change nothing.
    QuoteNow(first + 50 * kOneSecond, 1.1f);
    QuoteNow(first + 61 * kOneSecond, 1.1f);
    EXPECT_TRUE(loader.histTextSets.empty()); // not there yet
    loader.histText = first;
    // Once histText has reached the first quote, a quote 2 min 1 s later moves the loaded-up-to
    // time to its own stamp, and no new load starts.
    QuoteNow(first + 2 * kOneMinute + kOneSecond, 1.1f);
    ASSERT_EQ(loader.histTextSets.size(), 1u);
    EXPECT_NEAR(loader.histTextSets[0], first + 2 * kOneMinute + kOneSecond, 1e-9);
    EXPECT_EQ(loader.loads, 1);

    // Five minutes without quotes: the next quote disarms, the one after arms again.
    const double late = first + 8 * kOneMinute;
    // The previous quote came at first + 2 min 1 s, about six minutes earlier. This quote only
    // disarms; the one a second later arms a new load with its own time as the target.
    QuoteNow(late, 1.1f);
    EXPECT_EQ(loader.loads, 1);
    QuoteNow(late + kOneSecond, 1.1f);
    EXPECT_EQ(loader.loads, 2);
    EXPECT_NEAR(loader.targets.back(), late + kOneSecond, 1e-9);

    // A stopped loader still gets its target, but no load.
    loader.running = false;
    QuoteNow(late + 10 * kOneMinute, 1.1f);
    QuoteNow(late + 10 * kOneMinute + kOneSecond, 1.1f);
    EXPECT_EQ(loader.loads, 2);
    EXPECT_EQ(loader.targets.size(), 3u);
}

TEST_F(QBaseServiceTest, WithoutALoaderQuotesArmNothing) {
    Running();
    QuoteNow(At(2026, 12, 14, 10, 0, 30), 1.1f);
    EXPECT_THAT(test::ErrorLines(panel), IsEmpty());
}

TEST_F(QBaseServiceTest, HistParamAtTheFirstRunLoads90TradingDays) {
    TFakeLoader loader;
    QBaseHooks().Loader = &loader;
    Running(); // NeedHistCheck is not set yet: the first run
    EXPECT_FALSE(
        env.ctx.Ini->ReadBool(QStringLiteral("Main"), QStringLiteral("NeedHistCheck"), true));
    ASSERT_EQ(loader.histTextSets.size(), 1u);
    // The first run sets the loaded-up-to time 90 trading days before the clock, writes
    // NeedHistCheck as false, and starts one load.
    EXPECT_DOUBLE_EQ(loader.histTextSets[0], TradeDays(90, At(2026, 12, 14, 10)));
    EXPECT_DOUBLE_EQ(loader.histTextSets[0], EncodeDate(2026, 8, 11));
    EXPECT_EQ(loader.loads, 1);
    EXPECT_THAT(loader.status,
                ElementsAre(QStringLiteral("Загрузка TXT истории при первом запуске программы")));
    // Not again on the next start.
    qb->Stop();
    qb->Start(TStartSource::FromCode(3));
    EXPECT_EQ(loader.histTextSets.size(), 1u);

    // The property window's button opens the loader's page.
    qb->HistParam(false);
    EXPECT_EQ(loader.pages, 1);
    // With a loader hooked in, the button opens the page and asks the user nothing.
    EXPECT_THAT(env.prompter.asked, IsEmpty());
}

TEST_F(QBaseServiceTest, HistParamWithoutTheLoaderSaysWhatIsMissing) {
    // HistParam(true) stays silent when no loader is hooked in. Only the call with false prompts,
    // once, naming the service that is needed.
    Make().HistParam(true);
    EXPECT_THAT(env.prompter.asked, IsEmpty());
    qb->HistParam(false);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Для задания параметров загрузки истории необходим сервис Galvorin "
                             "History Server."));
}

// ---- Slots ----

struct TSlotRow {
    const char* name;
    int interval;
    double e;            // the end of the previous slot
    double wantS, wantE; // the next slot
};

// GetNextBarDT gets the previous slot's end in e and rewrites the arguments in place: s becomes
// the next slot's start and e its end. Positive intervals are in minutes, and -1, -2 and -3 step
// by day, week and month. Example: a 15-minute slot after Friday's 23:00 close starts Sunday 23:00
// and ends 23:15.
TEST(QBaseServiceSlots, GetNextBarDT) {
    test::KxTestEnv env;
    // The rows cover Friday closes at 23:00 in recent weeks and 22:00 in older ones, and slots of
    // 40, 240, 120 and 10 minutes cut at the close or at Sunday midnight while 7 runs across it.
    // They also cover Saturdays jumping to Sunday's opening, and day, week and month steps where
    // the weekend is a single day bar.
    const TSlotRow rows[] = {
        {"mid-week", 5, At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 0), At(2026, 12, 16, 10, 5)},
        {"Friday 22:45, close 23:00", 15, At(2024, 3, 8, 22, 45), At(2024, 3, 8, 22, 45),
         At(2024, 3, 8, 23, 0)},
        {"Friday close to Sunday", 15, At(2024, 3, 8, 23, 0), At(2024, 3, 10, 23, 0),
         At(2024, 3, 10, 23, 15)},
        {"cut at the close", 40, At(2024, 3, 8, 22, 40), At(2024, 3, 8, 22, 40),
         At(2024, 3, 8, 23, 0)},
        {"ending on Saturday", 240, At(2024, 3, 8, 20, 0), At(2024, 3, 8, 20, 0),
         At(2024, 3, 8, 23, 0)},
        {"old close 22:00", 15, At(2016, 2, 26, 21, 45), At(2016, 2, 26, 21, 45),
         At(2016, 2, 26, 22, 0)},
        {"old close to Sunday", 15, At(2016, 2, 26, 22, 0), At(2016, 2, 28, 23, 0),
         At(2016, 2, 28, 23, 15)},
        {"the week of 4 March 2016 closes at 23:00", 15, At(2016, 3, 4, 22, 45),
         At(2016, 3, 4, 22, 45), At(2016, 3, 4, 23, 0)},
        {"22:00 is no close from then on", 60, At(2016, 3, 4, 22, 0), At(2016, 3, 4, 22, 0),
         At(2016, 3, 4, 23, 0)},
        {"from a Saturday", 5, At(2024, 3, 9, 10, 0), At(2024, 3, 10, 23, 0),
         At(2024, 3, 10, 23, 5)},
        {"Sunday before the opening", 60, At(2024, 3, 10, 22, 0), At(2024, 3, 10, 23, 0),
         At(2024, 3, 11, 0, 0)},
        {"the Sunday hour", 60, At(2024, 3, 10, 23, 0), At(2024, 3, 10, 23, 0),
         At(2024, 3, 11, 0, 0)},
        {"Sunday cut at midnight", 120, At(2024, 3, 10, 23, 0), At(2024, 3, 10, 23, 0),
         At(2024, 3, 11, 0, 0)},
        {"Sunday cut, 10", 10, At(2024, 3, 10, 23, 55), At(2024, 3, 10, 23, 55),
         At(2024, 3, 11, 0, 0)},
        {"no cut for 7", 7, At(2024, 3, 10, 23, 56), At(2024, 3, 10, 23, 56),
         At(2024, 3, 11, 0, 3)},
        {"day: Friday", -1, At(2024, 3, 8), At(2024, 3, 8), At(2024, 3, 9)},
        {"day: the weekend is one bar", -1, At(2024, 3, 9), At(2024, 3, 9), At(2024, 3, 11)},
        {"day: Monday", -1, At(2024, 3, 11), At(2024, 3, 11), At(2024, 3, 12)},
        {"week", -2, At(2024, 3, 9), At(2024, 3, 9), At(2024, 3, 16)},
        {"month: February 2024", -3, At(2024, 2, 1), At(2024, 1, 31), At(2024, 3, 1)},
        {"month ending on Sunday", -3, At(2024, 3, 30), At(2024, 3, 31), At(2024, 5, 1)},
        {"month: last weekday on Friday", -3, At(2024, 5, 1), At(2024, 4, 30), At(2024, 6, 1)},
    };
    for (const TSlotRow& r : rows) {
        SCOPED_TRACE(r.name);
        double e = r.e, s = 0;
        TSrQBase::GetNextBarDT(e, s, r.interval);
        // Compared as minute text, so the double sums need not match bit for bit.
        EXPECT_EQ(Text(s), Text(r.wantS));
        EXPECT_EQ(Text(e), Text(r.wantE));
    }
}

// ---- GetHistory ----

TEST_F(QBaseServiceTest, FifteenMinutesOverFridayEvening) {
    Running();
    Put(At(2024, 3, 8, 22, 50), {1.10f, 1.11f, 1.09f, 1.105f});
    Put(At(2024, 3, 8, 23, 0), {1.105f, 1.12f, 1.10f, 1.11f});
    Put(At(2024, 3, 10, 23, 10), {1.20f, 1.21f, 1.19f, 1.20f});
    // Bars are stamped with the end of their slot. The 22:50 and 23:00 minutes share the slot
    // ending 23:00 and merge to open 1.10, high 1.12, low 1.09, close 1.11. Sunday 23:10 falls in
    // the slot ending 23:15.
    THistory h = Hist(15, false, At(2024, 3, 10, 23, 30), At(2024, 3, 8, 22, 45));
    ASSERT_TRUE(h.ok);
    EXPECT_THAT(h.Times(), ElementsAre("2024-03-08 23:00", "2024-03-10 23:15"));
    ExpectBar(h[0], {1.10f, 1.12f, 1.09f, 1.11f});
    ExpectBar(h[1], {1.20f, 1.21f, 1.19f, 1.20f});
    EXPECT_EQ(h[0].Symbol, GetSymbolByID(1));

    // With fill: every slot between, none in the weekend.
    THistory f = Hist(15, true, At(2024, 3, 10, 23, 30), At(2024, 3, 8, 22, 15));
    // From 22:15 the first slot ends at 22:30. The weekend between Friday 23:00 and Sunday 23:00
    // yields no slots, and empty slots come back as Null bars.
    EXPECT_THAT(f.Times(), ElementsAre("2024-03-08 22:30", "2024-03-08 22:45", "2024-03-08 23:00",
                                       "2024-03-10 23:15", "2024-03-10 23:30"));
    EXPECT_TRUE(f[0].Null());
    EXPECT_TRUE(f[4].Null());
}

TEST_F(QBaseServiceTest, SixtyMinutesTheSundaySlotEndsAtMidnight) {
    Running();
    // Sunday's 23:30 minute goes to the slot that ends at midnight, and 00:30 to the one ending
    // 01:00.
    Put(At(2024, 3, 10, 23, 30), 1.10f);
    Put(At(2024, 3, 11, 0, 30), 1.20f);
    THistory h = Hist(60, false, At(2024, 3, 11, 1, 0), At(2024, 3, 10, 23, 0));
    EXPECT_THAT(h.Times(), ElementsAre("2024-03-11 00:00", "2024-03-11 01:00"));
    EXPECT_FLOAT_EQ(h[0].Close, 1.10f);
    EXPECT_FLOAT_EQ(h[1].Close, 1.20f);
}

TEST_F(QBaseServiceTest, ADayQueryHoldsTheWeekendInOneMondayBar) {
    Running();
    Put(At(2024, 3, 8, 10, 0), 1.10f);                          // Friday
    Put(At(2024, 3, 9, 12, 0), {1.20f, 1.25f, 1.18f, 1.22f});   // Saturday
    Put(At(2024, 3, 10, 23, 30), {1.21f, 1.30f, 1.15f, 1.28f}); // Sunday
    Put(At(2024, 3, 11, 10, 0), 1.40f);                         // Monday
    // Day bars are stamped at the next midnight. Friday's bar is stamped Saturday 00:00. Saturday
    // and Sunday together are stamped Monday 00:00 with open 1.20, high 1.30, low 1.15, close
    // 1.28. Monday's bar is stamped Tuesday 00:00.
    THistory h = Hist(-1, false, At(2024, 3, 11), At(2024, 3, 8));
    EXPECT_THAT(h.Times(), ElementsAre("2024-03-09 00:00", "2024-03-11 00:00", "2024-03-12 00:00"));
    ExpectBar(h[1], {1.20f, 1.30f, 1.15f, 1.28f});

    // Starting on Saturday or Sunday gives the same weekend bar first.
    for (const double from : {At(2024, 3, 9), At(2024, 3, 10)}) {
        THistory w = Hist(-1, true, At(2024, 3, 11), from);
        EXPECT_THAT(w.Times(), ElementsAre("2024-03-11 00:00", "2024-03-12 00:00"));
    }
}

TEST_F(QBaseServiceTest, WeekBarsRunFromSaturdayToSaturday) {
    Running();
    Put(At(2024, 3, 1, 10, 0), 1.00f);  // the Friday before
    Put(At(2024, 3, 3, 23, 30), 1.10f); // Sunday evening opens the week
    Put(At(2024, 3, 6, 12, 0), {1.12f, 1.30f, 1.05f, 1.2f});
    Put(At(2024, 3, 8, 22, 0), 1.25f); // Friday
    Put(At(2024, 3, 11, 9, 0), 1.40f); // next week
    // A query ending Friday noon and one ending Sunday evening give the same first week bar,
    // stamped Saturday. It runs from Sunday evening's open of 1.10 to Friday's close of 1.25, with
    // the midweek high and low; the Friday before belongs to the previous week.
    for (const double to : {At(2024, 3, 8, 12), At(2024, 3, 10, 23, 30)}) {
        THistory h = Hist(-2, false, to, At(2024, 3, 5));
        ASSERT_GE(h.size(), 1);
        EXPECT_EQ(Text(h[0].Time), "2024-03-09 00:00");
        ExpectBar(h[0], {1.10f, 1.30f, 1.05f, 1.25f});
    }
    // A Sunday's evening belongs to the week it opens.
    THistory s = Hist(-2, false, At(2024, 3, 10, 23, 30), At(2024, 3, 5));
    // Sunday 23:30 opens the next week, so a second bar stamped the following Saturday appears.
    EXPECT_THAT(s.Times(), ElementsAre("2024-03-09 00:00", "2024-03-16 00:00"));
}

TEST_F(QBaseServiceTest, MonthBarsLeaveThePreviousMonthsLastDayOut) {
    Running();
    Put(At(2024, 1, 31, 12, 0), 5.0f); // Wednesday, the last day of January
    Put(At(2024, 2, 1, 12, 0), {1.10f, 1.20f, 1.05f, 1.15f});
    Put(At(2024, 2, 29, 12, 0), {1.15f, 1.25f, 1.10f, 1.12f});
    Put(At(2024, 3, 31, 23, 30), 2.0f); // Sunday: opens April's trading
    Put(At(2024, 4, 2, 12, 0), 2.2f);

    // Month bars are stamped on the first of the next month. A query inside February gives one bar
    // from February's days: open 1.10, high 1.25, low 1.05, close 1.12.
    THistory feb = Hist(-3, false, At(2024, 2, 20), At(2024, 2, 10));
    EXPECT_THAT(feb.Times(), ElementsAre("2024-03-01 00:00"));
    ExpectBar(feb[0], {1.10f, 1.25f, 1.05f, 1.12f});

    // Reaching back into January adds January's bar, made of January's last day alone, and
    // February's bar keeps its own values.
    THistory both = Hist(-3, false, At(2024, 2, 20), At(2024, 1, 10));
    EXPECT_THAT(both.Times(), ElementsAre("2024-02-01 00:00", "2024-03-01 00:00"));
    ExpectBar(both[0], {5.0f, 5.0f, 5.0f, 5.0f});
    ExpectBar(both[1], {1.10f, 1.25f, 1.05f, 1.12f});

    // The Sunday evening at the end of March opens April's trading, so it joins April's bar: open
    // 2.0, close 2.2.
    THistory apr = Hist(-3, false, At(2024, 4, 10), At(2024, 4, 5));
    EXPECT_THAT(apr.Times(), ElementsAre("2024-05-01 00:00"));
    ExpectBar(apr[0], {2.0f, 2.2f, 2.0f, 2.2f});
}

TEST_F(QBaseServiceTest, NoStoredBarAndNoCurrentBarGiveNothing) {
    Running();
    Put(At(2024, 3, 5, 9, 0), 1.1f);
    double last = -1;
    // The list starts as a non-null sentinel that is never freed, to show that a failed query
    // writes nullptr back.
    TQBaseHistory* list = reinterpret_cast<TQBaseHistory*>(1);
    // The only stored bar lies before the query and no current bar exists, so the answer is empty.
    EXPECT_FALSE(qb->GetHistory(list, 5, false, At(2024, 3, 5, 11), At(2024, 3, 5, 10), last, 1));
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(Text(last), "2024-03-05 10:55"); // the start of the last slot
    // Unknown symbol, bad interval.
    EXPECT_FALSE(qb->GetHistory(list, 5, true, At(2024, 3, 5, 11), At(2024, 3, 5, 10), last, 99));
    EXPECT_FALSE(qb->GetHistory(list, -4, true, At(2024, 3, 5, 11), At(2024, 3, 5, 10), last, 1));
    EXPECT_EQ(list, nullptr);
}

TEST_F(QBaseServiceTest, FillGivesNullBarsForAQuietHour) {
    Running();
    Put(At(2024, 3, 5, 9, 0), 1.1f);
    Put(At(2024, 3, 5, 11, 30), 1.2f);
    // With fill and no bars between 10:00 and 11:00, the answer is twelve Null 5-minute slots
    // stamped 10:05 to 11:00, and lastBarDT holds the last stamp.
    THistory h = Hist(5, true, At(2024, 3, 5, 11), At(2024, 3, 5, 10));
    ASSERT_EQ(h.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_TRUE(h[i].Null()) << i;
        EXPECT_EQ(Text(h[i].Time), Text(At(2024, 3, 5, 10, 5 * (i + 1))));
    }
    EXPECT_EQ(Text(h.lastBarDT), "2024-03-05 11:00");

    // Mixed: stored bars where there are some, null bars between.
    Put(At(2024, 3, 5, 10, 2), {1.15f, 1.16f, 1.14f, 1.155f});
    // A query from 9:55 starts with the slot that ends at 10:00. The 10:02 bar sits in the slot
    // that ends at 10:05.
    THistory m = Hist(5, true, At(2024, 3, 5, 10, 10), At(2024, 3, 5, 9, 55));
    EXPECT_THAT(m.Times(), ElementsAre("2024-03-05 10:00", "2024-03-05 10:05", "2024-03-05 10:10"));
    EXPECT_TRUE(m[0].Null());
    ExpectBar(m[1], {1.15f, 1.16f, 1.14f, 1.155f});
    EXPECT_TRUE(m[2].Null());
}

TEST_F(QBaseServiceTest, StoredKindsFollowTheInterval) {
    Running();
    // Minute bars of one hour; every interval sums them the same way.
    for (int m = 1; m <= 60; ++m) {
        // Minute m has open and close of 1 + m/1000, with a band of 0.0005 above and below.
        const float p = 1.0f + m / 1000.0f;
        Put(At(2024, 3, 5, 10, m), {p, p + 0.0005f, p - 0.0005f, p});
    }
    for (const int interval : {1, 3, 5, 15, 60}) {
        SCOPED_TRACE(interval);
        THistory h = Hist(interval, false, At(2024, 3, 5, 11), At(2024, 3, 5, 10));
        ASSERT_EQ(h.size(), 60 / interval);
        // The first bar of interval N covers minutes 1 to N. Its open is 1.001 and its low 1.001 −
        // 0.0005 = 1.0005. Its close is 1 + N/1000 and its high that plus 0.0005; for N = 5 that
        // gives close 1.005 and high 1.0055.
        ExpectBar(h[0], {1.001f, 1.0f + interval / 1000.0f + 0.0005f, 1.0005f,
                         1.0f + interval / 1000.0f});
        EXPECT_EQ(Text(h[h.size() - 1].Time), "2024-03-05 11:00");
    }
}

// Asking from 1971 costs what the data costs.
TEST_F(QBaseServiceTest, AStartDecadesBeforeTheDataIsClampedOrSkipped) {
    Running();
    Put(At(2024, 3, 5, 10, 1), 1.1f); // Tuesday
    Put(At(2024, 3, 6, 11, 59), 1.2f);
    const double to = At(2024, 3, 6, 12, 0);

    // A start decades too early is clamped to the opening of the first stored week, so the first
    // one-minute slot ends Sunday 23:01.
    THistory wide = Hist(1, true, to, At(1971, 1, 1));
    // From the opening of the first stored week: Sunday 23:00 on.
    ASSERT_GT(wide.size(), 0);
    EXPECT_EQ(Text(wide[0].Time), "2024-03-03 23:01");
    // Worked out: 60 minutes of Sunday evening, two full days of 1440 minutes, and 12 hours of
    // Wednesday up to noon.
    EXPECT_EQ(wide.size(), 60 + 2 * 1440 + 12 * 60);
    // A start on the Friday before gives the same slots, one by one.
    THistory near = Hist(1, true, to, At(2024, 3, 1, 23, 0));
    ASSERT_EQ(near.size(), wide.size());
    for (int i = 0; i < wide.size(); ++i)
        ASSERT_EQ(wide[i].Time, near[i].Time) << i;

    // Without fill: only the stored bars, as from a start just before them.
    THistory sparse = Hist(1, false, to, At(1971, 1, 1));
    EXPECT_THAT(sparse.Times(), ElementsAre("2024-03-05 10:01", "2024-03-06 11:59"));
    // For wider intervals too, an early start yields the same slots as a start just before the
    // data. With fill, the answer stays under 5000 bars.
    for (const int interval : {7, 60, 1440, -1, -2, -3}) {
        SCOPED_TRACE(interval);
        THistory a = Hist(interval, false, to, At(1971, 1, 1));
        // A walk from earlier has its slots start at the week's opening.
        THistory b = Hist(interval, false, to, At(2024, 3, 1, 23, 0));
        EXPECT_EQ(a.Times(), b.Times());
        THistory c = Hist(interval, true, to, At(1971, 1, 1));
        EXPECT_LT(c.size(), 5000);
        EXPECT_TRUE(c.ok);
    }
}

TEST_F(QBaseServiceTest, FillWithoutAnyDataStartsAtTheQueryEndsDay) {
    Running();
    // With no stored data at all, the fill starts on the day of the query end, giving only 01:00,
    // 02:00 and 03:00.
    THistory h = Hist(60, true, At(2024, 3, 5, 3, 0), At(1971, 1, 1));
    EXPECT_THAT(h.Times(), ElementsAre("2024-03-05 01:00", "2024-03-05 02:00", "2024-03-05 03:00"));
}

TEST_F(QBaseServiceTest, TheCurrentBarJoinsTheAnswer) {
    Running();
    // LogMode 2 makes the use of the current bar show up in the log.
    env.ctx.LogMode = 2;
    // 10:01 and 10:02 GMT are stored; the bar of 10:03 is under construction.
    QuoteNow(At(2026, 12, 14, 10, 0, 30), 1.1000f);
    QuoteNow(At(2026, 12, 14, 10, 1, 30), 1.1010f);
    QuoteNow(At(2026, 12, 14, 10, 2, 10), 1.1030f);
    QuoteNow(At(2026, 12, 14, 10, 2, 20), 1.0990f);
    QuoteNow(At(2026, 12, 14, 10, 2, 30), 1.1005f);
    ASSERT_TRUE(Stored(At(2026, 12, 14, 11, 2)).has_value());
    ASSERT_FALSE(Stored(At(2026, 12, 14, 11, 3)).has_value());

    // Minute bars: a bar of its own, stamped with its slot.
    THistory m = Hist(1, false, 0, At(2026, 12, 14, 10, 55));
    EXPECT_THAT(m.Times(), ElementsAre("2026-12-14 11:01", "2026-12-14 11:02", "2026-12-14 11:03"));
    ExpectBar(m[2], {1.1030f, 1.1030f, 1.0990f, 1.1005f});
    EXPECT_EQ(Text(m.lastBarDT), "2026-12-14 11:03");
    EXPECT_THAT(LogOf(*qb), Contains(HasText("Использован кэш котировок")));

    // Five-minute bars: merged into the stored part of its slot.
    THistory f = Hist(5, false, 0, At(2026, 12, 14, 10, 55));
    EXPECT_THAT(f.Times(), ElementsAre("2026-12-14 11:05"));
    ExpectBar(f[0], {1.1000f, 1.1030f, 1.0990f, 1.1005f});

    // With fill the last slot's null bar takes the current bar whole.
    THistory n = Hist(1, true, 0, At(2026, 12, 14, 11, 0));
    EXPECT_THAT(n.Times(), ElementsAre("2026-12-14 11:01", "2026-12-14 11:02", "2026-12-14 11:03"));
    ExpectBar(n[2], {1.1030f, 1.1030f, 1.0990f, 1.1005f});

    // A query that ends before it leaves it out.
    THistory old = Hist(1, false, At(2026, 12, 14, 11, 2), At(2026, 12, 14, 10, 55));
    EXPECT_THAT(old.Times(), ElementsAre("2026-12-14 11:01", "2026-12-14 11:02"));
    ExpectBar(old[1], {1.1010f, 1.1010f, 1.1010f, 1.1010f});

    // After the timer wrote it, it is still the current bar: no double count.
    TickAt(At(2026, 12, 14, 10, 3, 0, 20));
    // The stored 11:03 bar and the current bar are the same minute, and the answer counts it once.
    THistory after = Hist(1, false, At(2026, 12, 14, 11, 3), At(2026, 12, 14, 10, 55));
    EXPECT_THAT(after.Times(),
                ElementsAre("2026-12-14 11:01", "2026-12-14 11:02", "2026-12-14 11:03"));
    ExpectBar(after[2], {1.1030f, 1.1030f, 1.0990f, 1.1005f});
}

TEST_F(QBaseServiceTest, AStoppedServiceAnswersFromItsCurrentBarsOnly) {
    Make();
    // The service is not started, so there is no engine and the bar set by SetCurrent is the only
    // source.
    SetNow(At(2026, 12, 14, 10, 0, 45));
    qb->Bars().SetCurrent(1, TMinuteBar{1.1f, 1.2f, 1.0f, 1.15f, At(2026, 12, 14, 10, 0, 10),
                                        At(2026, 12, 14, 10, 0, 40), At(2026, 12, 14, 10, 1)});
    THistory h = Hist(1, false, 0, At(2026, 12, 14, 10, 0));
    EXPECT_THAT(h.Times(), ElementsAre("2026-12-14 11:01"));
    ExpectBar(h[0], {1.1f, 1.2f, 1.0f, 1.15f});
}

TEST_F(QBaseServiceTest, ListsGrowInSteps) {
    Running();
    Put(At(2024, 3, 5, 0, 1), 1.1f);
    // Two days of one-minute fill give 2880 slots. The list's capacity is at least 5000, more than
    // it holds.
    THistory h = Hist(1, true, At(2024, 3, 7), At(2024, 3, 5));
    EXPECT_EQ(h.size(), 2 * 1440);
    EXPECT_GE(h.list->capacity(), 2000 + 3000);
}

// ---- Registration and a run ----

TEST_F(QBaseServiceTest, AFreshFolderGetsAnAutoStartedHistoryDatabase) {
    // In an empty program folder, LoadService creates a single history database service, names it,
    // writes its class to the ini, and starts it because AutoStart is on.
    services->LoadService();
    ASSERT_EQ(services->ServiceList().size(), 1);
    auto* s = dynamic_cast<TSrQBase*>(services->ServiceList()[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(services->QBase, s);
    EXPECT_EQ(s->Name, QStringLiteral("History Database"));
    EXPECT_EQ(s->ServiceType, QStringLiteral("History Database"));
    EXPECT_EQ(env.ctx.Ini->ReadString(s->Section, QStringLiteral("Class"), {}),
              QStringLiteral("TsrQBase"));
    EXPECT_TRUE(s->AutoStart);
    EXPECT_TRUE(s->IsRunning());
    // Stopped and freed here, before the fixture releases the service list.
    services->StopAll();
    services->FreeAll();
}

TEST_F(QBaseServiceTest, ARandomGeneratorFillsTheDatabase) {
    RegisterSourceServices();
    // Services and portfolio are released before the new ini and symbol files are written, so the
    // reload below reads the new files.
    services.reset();
    portfolio.reset();
    test::WriteAll(env.Path("Kestrelix.ini"),
                   "[Main]\nServiceID=2\n"
                   "[Service_1]\nClass=TsrQBase\nName=History Database\n"
                   "ServiceType=History Database\nClientCount=1\nClient1=2\n"
                   "[Service_2]\nClass=TSrRND\nName=Random\nAutoStart=1\nTimerTick=60\n");
    test::WriteAll(env.Path("Kestrelix.sym"),
                   "[Main]\nSymbolID=2\nSynonymID=1\n[Synonym]\n1=GALVORIN^Galvorin^0\n"
                   "[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^^1^EURUSD\n"
                   "2=JPY^0^0^1^Yen^2^0^0^0^^1^USDJPY\n");
    // The context is pointed at the written files before the portfolio and the services load.
    env.ctx.Ini = std::make_unique<TKXIniFile>(env.Path("Kestrelix.ini"));
    env.ctx.Sym = std::make_unique<TKXIniFile>(env.Path("Kestrelix.sym"));
    portfolio = std::make_unique<TKxPortfolio>();
    portfolio->Load();
    services = std::make_unique<TKxServices>();
    services->LoadService();
    // The ini lists service 2, the random generator, as Client1 of the database service.
    auto* base = qobject_cast<TSrQBase*>(services->QBase);
    ASSERT_NE(base, nullptr);
    TService* rnd = nullptr;
    ASSERT_TRUE(services->FindService(2, rnd));
    ASSERT_TRUE(rnd->IsRunning());
    ASSERT_TRUE(base->IsRunning());
    TSymbolBasic* eur = nullptr;
    ASSERT_TRUE(FindSymbol(nullptr, QStringLiteral("EUR"), eur));

    // Each step runs the generator at half past a minute and then the database's quote timer
    // event, so each of the first three minutes gets quotes.
    for (int step = 0; step < 3; ++step) {
        SetNow(At(2026, 12, 14, 10, step, 30));
        rnd->gTimer();
        base->QTimerEvent();
    }
    // 40 ms into 10:03, the timer writes the last of the three minutes.
    SetNow(At(2026, 12, 14, 10, 3, 0, 40));
    base->gTimer();
    // Minutes 11:01 to 11:03 on the server scale each hold an EUR bar with an open above 0.9.
    for (int m = 1; m <= 3; ++m) {
        qbase::TQBaseBar b;
        EXPECT_TRUE(base->Engine()->ReadMinute(eur->ID, At(2026, 12, 14, 11, m), b)) << m;
        EXPECT_GT(b.Open, 0.9f) << m;
    }
    services->StopAll();
    services->FreeAll();
    // After StopAll and FreeAll, the database file on disk has at least the checked size.
    EXPECT_GE(QFileInfo(env.Path("Database/Database.q1")).size(), 28056);
}

} // namespace
} // namespace kx
