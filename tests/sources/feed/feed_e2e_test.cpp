// The internet client against the local feed server, end to end on
// loopback: a real session (login, quotes, quick quotes, day statistics,
// news), the same through real SOCKS servers (microsocks with user and
// password, dante with SOCKS 4), and scripted servers that misbehave.
// The client's watchdog runs on an injected monotonic clock, so its
// timeouts pass without waiting for them.
#include "sr_FeedServer.h"
#include "sr_NetClient.h"

#include "kx_LogWindow.h"
#include "kx_Secrets.h"
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "ws_News.h"
#include "ws_Symbols.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <vector>

namespace kx {
namespace {

const QString kClientSection = QStringLiteral("Service_1");

// The consumer the client feeds: keeps every quote it is handed.
class TRecorder : public TService {
public:
    using TService::TService;
    QString ClassName() const override { return QStringLiteral("TSrODBC"); }
    void QuoteProcess(TQuote& quote) override { got.push_back(quote); }
    std::vector<TQuote> got;
    int WithStream(const QString& stream) const {
        int n = 0;
        for (const TQuote& q : got)
            n += q.Stream == stream;
        return n;
    }
};

using test::TLogWindow;

quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// True once something accepts connections on 127.0.0.1:port.
bool WaitListening(quint16 port) {
    return QTest::qWaitFor(
        [port] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            return probe.waitForConnected(200);
        },
        5000);
}

// A proxy process that ends with the test.
struct TDaemon {
    QProcess proc;
    ~TDaemon() {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(2000)) proc.kill();
            proc.waitForFinished(1000);
        }
    }
};

class FeedEndToEnd : public ::testing::Test {
protected:
    FeedEndToEnd() : secrets(std::make_unique<TFakeSecretBackend>()), secretsScope(secrets) {
        env.ctx.SetLogPanel(&panel);
        env.now = QDateTime(QDate(2026, 12, 14), QTime(12, 0, 30), QTimeZone::utc()); // Monday
        env.ctx.MonotonicMs = [this] { return mono; };
        portfolio.ServiceName = [](int id) {
            return id == 1 ? QStringLiteral("Net") : QStringLiteral("Rec");
        };
        news.InitNews();
        eur = AddSymbol(1, "EURUSD", 4);
        AddSymbol(2, "GBPUSD", 4);
        jpy = AddSymbol(3, "USDJPY", 2);

        server.Options.ClientKind = 2; // keeps the client on this port
        server.Options.Rate = 2000;
        server.Options.News = 3;
        server.Options.Stream = QStringLiteral("E2E");
        server.Options.Seed = 7;
        server.Clock = [this] { return env.now; };
        server.Log = [this](const QString& line) { serverLog << line; };

        Set(QStringLiteral("Name"), QStringLiteral("Net"));
        Set(QStringLiteral("Host"), QStringLiteral("127.0.0.1"));
        Set(QStringLiteral("AutoScan"), QStringLiteral("0"));
        Ini().WriteString(QStringLiteral("Service_2"), QStringLiteral("Name"),
                          QStringLiteral("Rec"));
    }
    ~FeedEndToEnd() override {
        client.reset();
        recorder.reset();
        server.Close();
        env.ctx.SetLogPanel(nullptr);
    }

    TKXIniFile& Ini() { return *env.ctx.Ini; }
    void Set(const QString& key, const QString& value) {
        Ini().WriteString(kClientSection, key, value);
    }
    TSymbolBasic* AddSymbol(int id, const char* name, int round) {
        return test::AddSymbol(portfolio, id, name, round);
    }
    void Listen() {
        QString error;
        ASSERT_TRUE(server.Listen(&error)) << error.toStdString();
        Set(QStringLiteral("Port"), QString::number(server.Port()));
    }
    void Script(const char* text) {
        TFeedScript script;
        QString error;
        ASSERT_TRUE(TFeedScript::Parse(QString::fromUtf8(text), script, error))
            << error.toStdString();
        server.SetScript(script);
    }
    // The client and its consumer, both started.
    TsrNetClientFX& Start() {
        recorder = std::make_unique<TRecorder>(2);
        client = std::make_unique<TsrNetClientFX>(1);
        client->Form = &log;
        client->StopWaitMs = 200;
        client->cntCTimeAlt = client->cntDelta1alt = client->cntDelta2alt = 100000; // no alerts
        client->AddQuoteClient(recorder.get());
        recorder->Start(TStartSource::FromCode(3));
        client->Start(TStartSource::FromCode(3));
        return *client;
    }
    // Lets the watchdog see ms more of the monotonic clock.
    void Watchdog(qint64 ms) {
        mono += ms;
        client->gTimer();
    }
    bool WaitFor(const std::function<bool()>& pred, int ms = 5000) {
        return QTest::qWaitFor(pred, ms);
    }
    int Logins() const {
        return static_cast<int>(serverLog.filter(QStringLiteral("login, version")).size());
    }
    QString Dump() const {
        return (log.lines + QStringList{QStringLiteral("-- server --")} + serverLog)
            .join(QLatin1Char('\n'));
    }
    // Connections the server took since serverLog was last cleared.
    qsizetype Connections() const {
        return serverLog.filter(QStringLiteral("connected from")).size();
    }
    // Nothing more will happen until the clock moves: no connection under
    // way, and the one open (if any) has been answered and then gone silent
    // on the server's side.
    bool Quiet() const {
        switch (client->Socket().State()) {
        case TKxSocketState::Closed:
            return true;
        case TKxSocketState::Connected: {
            const QStringList connected = serverLog.filter(QStringLiteral("connected from"));
            return client->Connected && !connected.isEmpty() &&
                   serverLog.contains(connected.last().section(QLatin1Char(':'), 0, 0) +
                                      QStringLiteral(": stalled"));
        }
        default:
            return false;
        }
    }
    // Runs the event loop until Quiet (false after 3 s), without the fixed
    // pauses of QTest::qWaitFor: a minute of a failing server is many sessions.
    bool UntilQuiet() {
        const QDeadlineTimer deadline(3000);
        QTimer wake; // wakes the wait below to look at the deadline
        wake.start(20);
        while (!Quiet()) {
            if (deadline.hasExpired()) return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        return true;
    }
    // The watchdog's ticks over that many seconds of the monotonic clock,
    // each followed by what it set off.
    void Ticks(int seconds) {
        for (int i = 0; i < seconds; ++i) {
            Watchdog(1000);
            ASSERT_TRUE(UntilQuiet()) << Dump().toStdString();
        }
    }
    // How many lines of the service's log file end with the text.
    int FileLines(const QString& text) const {
        const QString file =
            QString::fromUtf8(test::ReadAll(env.Path(QStringLiteral("Log/Service1.log"))));
        int n = 0;
        for (const QString& line : file.split(QStringLiteral("\r\n")))
            n += line.endsWith(text);
        return n;
    }

    // The session every connection gets: logged in, quotes of both kinds
    // (stream "E2E" are comQuotes, "GALVORIN" quick quotes), news stored.
    void ExpectFullSession(TsrNetClientFX& c) {
        ASSERT_TRUE(WaitFor([&] {
            return recorder->WithStream(QStringLiteral("E2E")) >= 20 &&
                   recorder->WithStream(QStringLiteral("GALVORIN")) >= 20 && c.NewsReceived >= 3;
        })) << Dump().toStdString();
        EXPECT_TRUE(c.Connected);
        EXPECT_GT(c.ServerTime, 0);
        EXPECT_EQ(c.Sources.size(), 3);
        for (const TQuote& q : recorder->got) {
            ASSERT_NE(q.Symbol, nullptr) << q.SymbolID;
            EXPECT_GT(q.Ask, q.Bid);
            // Quick quotes are stamped on the server's clock: the fixed now.
            EXPECT_NEAR(q.Time, EncodeDateTime(env.now.date(), env.now.time()), kOneMs);
        }
        EXPECT_GT(eur->Bid, 1.0f);
        EXPECT_LT(eur->Bid, 1.2f);
        EXPECT_EQ(eur->LastSource, QStringLiteral("Net"));
        EXPECT_GT(jpy->Bid, 140.0f);
        // News: one item per group, the text lines kept.
        EXPECT_EQ(c.NewsReceived, 3);
        for (const char* group : {"Forex", "Kestrelix", "Обзоры"}) {
            TNewsGroup* g = news.FindNG(QString::fromUtf8(group));
            ASSERT_NE(g, nullptr) << group;
            ASSERT_EQ(g->NewsItems().size(), 1) << group;
            EXPECT_EQ(ReadNewsText(*g->NewsItems()[0]).size(), 3);
        }
        EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
            << test::ErrorLines(panel).join('\n').toStdString();
    }

    TLogPanel panel;
    test::KxTestEnv env;
    qint64 mono = 1000000;
    KxSecrets secrets;
    KxSecretsScope secretsScope;
    TKxPortfolio portfolio;
    TNewsStore news;
    TSymbolBasic* eur = nullptr;
    TSymbolBasic* jpy = nullptr;
    TKxFeedServer server;
    QStringList serverLog;
    TLogWindow log;
    std::unique_ptr<TRecorder> recorder;
    std::unique_ptr<TsrNetClientFX> client;
};

TEST_F(FeedEndToEnd, SessionBringsQuotesQuickQuotesDayStatisticsAndNews) {
    // The day statistics come before the first quote: what the symbol holds
    // when they are applied is theirs alone.
    struct {
        float open = 0, high = 0, low = 0, bid = 0;
    } day;
    QObject::connect(&portfolio, &TKxPortfolio::dayDataLoaded, [&] {
        if (day.open == 0) day = {eur->DayOpen, eur->DayHigh, eur->DayLow, eur->Bid};
    });
    Listen();
    TsrNetClientFX& c = Start();
    ExpectFullSession(c);
    EXPECT_NEAR(day.open, 1.085f, 1e-6);
    EXPECT_NEAR(day.high, 1.085f, 1e-6);
    EXPECT_NEAR(day.low, 1.085f, 1e-6);
    EXPECT_NEAR(day.bid, 1.085f, 1e-6);
    EXPECT_EQ(server.Counters().connections, 1);
    EXPECT_EQ(c.Port, QString::number(server.Port())); // client kind 2 keeps the port
    EXPECT_TRUE(c.HostList.contains(QStringLiteral("127.0.0.1")));
    EXPECT_GT(c.BytesReceived, 1000);
    EXPECT_GT(c.BytesSent, 0);
    EXPECT_TRUE(log.Has(QStringLiteral("In: EURUSD ")));
}

TEST_F(FeedEndToEnd, CompressedSessionWithASymbolMap) {
    server.Options.Compress = true;
    server.Options.SymbolMap = true;
    AddSymbol(740, "EURJPY", 2); // beyond the map's own slots: addressed through it
    Listen();
    TsrNetClientFX& c = Start();
    ExpectFullSession(c);
    EXPECT_TRUE(c.SymbolMapReceived);
    EXPECT_TRUE(WaitFor([&] {
        for (const TQuote& q : recorder->got)
            if (q.SymbolID == 740) return true;
        return false;
    }));
}

// ---- Through SOCKS proxies ----

TEST_F(FeedEndToEnd, ThroughMicrosocksWithUserAndPassword) {
    const QString exe = QStandardPaths::findExecutable(QStringLiteral("microsocks"));
    if (exe.isEmpty()) GTEST_SKIP() << "microsocks is not installed (scripts/setup installs it)";
    TDaemon daemon;
    const quint16 port = FreePort();
    daemon.proc.start(exe, {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                            QString::number(port), QStringLiteral("-u"), QStringLiteral("kxuser"),
                            QStringLiteral("-P"), QStringLiteral("kx secret")});
    ASSERT_TRUE(daemon.proc.waitForStarted(3000));
    ASSERT_TRUE(WaitListening(port)) << "microsocks did not start listening";
    Listen();
    Set(QStringLiteral("Proxy"), QStringLiteral("2"));
    Set(QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"));
    Set(QStringLiteral("ProxyPort"), QString::number(port));
    Set(QStringLiteral("ProxyUser"), QStringLiteral("kxuser"));
    Set(QStringLiteral("ProxyPass"), QStringLiteral("kx secret")); // moved into the secrets store
    TsrNetClientFX& c = Start();
    ExpectFullSession(c);
    // The peer learned is the target behind the proxy.
    EXPECT_EQ(c.HostList.last(), QStringLiteral("127.0.0.1"));
    EXPECT_FALSE(log.Has(QStringLiteral("kx secret")));
    Ini().UpdateFile();
    EXPECT_FALSE(test::ReadAll(env.Path(QStringLiteral("Kestrelix.ini"))).contains("kx secret"));
}

TEST_F(FeedEndToEnd, ThroughDanteWithSocks4) {
    QString exe = QStandardPaths::findExecutable(QStringLiteral("danted"));
    if (exe.isEmpty())
        exe =
            QStandardPaths::findExecutable(QStringLiteral("danted"), {QStringLiteral("/usr/sbin")});
    if (exe.isEmpty()) GTEST_SKIP() << "danted is not installed (scripts/setup installs it)";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const quint16 port = FreePort();
    QByteArray conf = "logoutput: " + dir.filePath(QStringLiteral("danted.log")).toUtf8() +
                      "\ninternal: 127.0.0.1 port = " + QByteArray::number(port) +
                      "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n";
    if (geteuid() == 0) conf += "user.privileged: root\nuser.unprivileged: nobody\n";
    conf += "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
            "socks pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n protocol: tcp\n"
            " command: connect\n}\n";
    QFile f(dir.filePath(QStringLiteral("danted.conf")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(conf);
    f.close();
    TDaemon daemon;
    daemon.proc.start(exe, {QStringLiteral("-f"), f.fileName(), QStringLiteral("-N"),
                            QStringLiteral("1"), QStringLiteral("-p"),
                            dir.filePath(QStringLiteral("danted.pid"))});
    ASSERT_TRUE(daemon.proc.waitForStarted(3000));
    ASSERT_TRUE(WaitListening(port))
        << "danted did not start listening: " << daemon.proc.readAllStandardError().data();
    Listen();
    Set(QStringLiteral("Proxy"), QStringLiteral("1"));
    Set(QStringLiteral("ProxyHost"), QStringLiteral("127.0.0.1"));
    Set(QStringLiteral("ProxyPort"), QString::number(port));
    TsrNetClientFX& c = Start();
    ExpectFullSession(c);
    EXPECT_EQ(c.HostList.last(), QStringLiteral("127.0.0.1"));
}

// ---- Servers that misbehave ----

// Each script misbehaves on every connection; the client must reconnect
// (at once after a decoding error, through its watchdog otherwise) and log
// in again, and the quotes it did get through stay delivered.
TEST_F(FeedEndToEnd, FaultyServersLeadToAReconnect) {
    struct {
        const char* what;
        const char* script;
        qint64 watchdogMs; // 0: the client restarts by itself
        const char* logged;
        bool closes;
    } cases[] = {
        {"closes", "expect comLogin\nlogin\nexpect comDataRequest\nquotes 5\nclose\n", 16000,
         "Связь с 127.0.0.1 разорвана", true},
        {"stalls", "expect comLogin\nlogin\nexpect comDataRequest\nquotes 5\nstall\n", 61000,
         "AlertRestart: Нет данных.", false},
        {"truncated record",
         "expect comLogin\nlogin\nexpect comDataRequest\nquotes 5\n"
         "send comQuotes l:1 b:0 d:now f:1.1\n", // the ask and the end are missing
         0, "Сервис перезапускается. Причина: ", false},
        {"over-long packet",
         "expect comLogin\nlogin\nexpect comDataRequest\nquotes 5\nraw ffffff7f 0700\n", 0,
         "Сервис перезапускается. Причина: ", false},
        {"split and merged packets then a close",
         "expect comLogin\nsplit 3\nlogin\nexpect comDataRequest\nmerge 3\nquotes 5\n"
         "split 9 20\nquotes 5\nquotes 5\nclose\n",
         16000, "Связь с 127.0.0.1 разорвана", true},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        client.reset();
        recorder.reset();
        server.Close();
        serverLog.clear();
        log.lines.clear();
        Script(k.script);
        Listen();
        TsrNetClientFX& c = Start();
        ASSERT_TRUE(WaitFor([&] { return recorder->got.size() >= 5; })) << Dump().toStdString();
        if (k.watchdogMs > 0) {
            if (k.closes)
                ASSERT_TRUE(WaitFor([&] { return !c.Connected; })) << Dump().toStdString();
            else
                QTest::qWait(150); // the stall: nothing more arrives
            Watchdog(k.watchdogMs);
        }
        ASSERT_TRUE(WaitFor([&] { return Logins() >= 2; })) << Dump().toStdString();
        EXPECT_TRUE(log.Has(QString::fromUtf8(k.logged))) << Dump().toStdString();
        EXPECT_EQ(c.State, 1);
        EXPECT_GE(recorder->got.size(), 5u);
    }
}

// ---- Servers that keep failing: the first minute ----

// The client against a server that fails the same way on every connection,
// for a minute of the injected clock with the watchdog ticking each second:
// what it logs (lines of the service's log file) and how often it restarts.
// Undecodable data restarts at once, then after 1, 2, 4, 8, 16 and 32 s,
// the reason logged once; a session with quotes brings the wait back to
// 1 s. A connection the server closes is logged each time and restarted by
// the connection watchdog (15 s). A server silent after the login is
// restarted by the data watchdog, counted from the start: 30 s by day, 60 s
// at night, never at the weekend.
TEST_F(FeedEndToEnd, BrokenServerInTheFirstMinute) {
    struct {
        const char* what;
        const char* script;
        int hour; // local time on Monday; the day interval is 08:00-20:00
        bool inWeek;
        const char* logged;
        int times;    // lines ending with the text
        int restarts; // connections after the first
    } cases[] = {
        {"length 0x7FFFFFFF", "expect comLogin\nsend comLogin b:0 b:2\nraw ffffff7f 0700\n", 12,
         true, "Сервис перезапускается. Причина: TL.LoadData: Load(2147483647) > Limit", 1, 6},
        {"length 0", "expect comLogin\nsend comLogin b:0 b:2\nraw 00000000 0700\n", 12, true,
         "Сервис перезапускается. Причина: TL.LoadData: Load(0) < 6", 1, 6},
        {"negative length", "expect comLogin\nsend comLogin b:0 b:2\nraw f6ffffff 0700\n", 12, true,
         "Сервис перезапускается. Причина: TL.LoadData: Load(-10) < 6", 1, 6},
        {"garbage",
         "expect comLogin\nsend comLogin b:0 b:2\nraw 474554202f20485454502f312e310d0a\n", 22, true,
         "Сервис перезапускается. Причина: TL.LoadData: Load(542393671) > Limit", 1, 6},
        {"bad length in two pieces",
         "expect comLogin\nsend comLogin b:0 b:2\nsplit 2 20\nraw ffffff7f 0700\n", 12, true,
         "Сервис перезапускается. Причина: TL.LoadData: Load(2147483647) > Limit", 1, 6},
        {"quotes, then a bad length",
         "expect comLogin\nsend comLogin b:0 b:2\nexpect comDataRequest\nquotes 3\n"
         "raw ffffff7f 0700\n",
         12, true, "Сервис перезапускается. Причина: TL.LoadData: Load(2147483647) > Limit", 1, 61},
        {"closed", "expect comLogin\nsend comLogin b:0 b:2\nclose\n", 12, true,
         "Связь с 127.0.0.1 разорвана. Код: 10054", 5, 4},
        {"closed in the middle of a packet",
         "expect comLogin\nsend comLogin b:0 b:2\nraw 64000000 0700 01000000\nclose\n", 12, true,
         "Связь с 127.0.0.1 разорвана. Код: 10054. Пакет оборван, получено байт: 10 из 100", 5, 4},
        {"closed in the middle of a length",
         "expect comLogin\nsend comLogin b:0 b:2\nraw 6400\nclose\n", 12, true,
         "Связь с 127.0.0.1 разорвана. Код: 10054. Пакет оборван, получено байт: 2", 5, 4},
        {"silent after the login, by day", "expect comLogin\nsend comLogin b:0 b:2\nstall\n", 12,
         true, "AlertRestart: Нет данных.", 2, 2},
        {"login answer in two pieces, then silent",
         "expect comLogin\nsplit 3 20\nsend comLogin b:0 b:2\nstall\n", 12, true,
         "AlertRestart: Нет данных.", 2, 2},
        {"silent after the login, at night", "expect comLogin\nsend comLogin b:0 b:2\nstall\n", 22,
         true, "AlertRestart: Нет данных.", 1, 1},
        {"silent after the login, at the weekend",
         "expect comLogin\nsend comLogin b:0 b:2\nstall\n", 12, false, "AlertRestart: Нет данных.",
         0, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        client.reset();
        recorder.reset();
        server.Close();
        serverLog.clear();
        log.lines.clear();
        QFile::remove(env.Path(QStringLiteral("Log/Service1.log")));
        env.now = QDateTime(QDate(2026, 12, 14), QTime(k.hour, 0, 30), QTimeZone::utc());
        env.ctx.InWeek = k.inWeek;
        Script(k.script);
        Listen();
        TsrNetClientFX& c = Start();
        c.cntTime1 = 8.0 / 24;
        c.cntTime2 = 20.0 / 24;
        ASSERT_TRUE(UntilQuiet()) << Dump().toStdString();
        Ticks(60);
        EXPECT_EQ(Connections() - 1, k.restarts) << Dump().toStdString();
        EXPECT_EQ(FileLines(QString::fromUtf8(k.logged)), k.times) << Dump().toStdString();
        EXPECT_EQ(c.State, 1);
        EXPECT_TRUE(test::ErrorLines(panel).isEmpty())
            << test::ErrorLines(panel).join('\n').toStdString();
    }
}

// A run of restarts for undecodable data: the reason is logged when it
// begins, the count when a minute has passed since the last restart's
// session began; quotes bring the wait back to 1 s in between.
TEST_F(FeedEndToEnd, RestartRunIsLoggedOnceWithItsCount) {
    const QString reason =
        QStringLiteral("Сервис перезапускается. Причина: TL.LoadData: Load(2147483647) > Limit");
    const QString count = QStringLiteral(
        "Перезапусков подряд: 5. Последняя причина: TL.LoadData: Load(2147483647) > Limit");
    Script("expect comLogin\nsend comLogin b:0 b:2\nraw ffffff7f 0700\n");
    Listen();
    TsrNetClientFX& c = Start();
    c.cntTime1 = 8.0 / 24; // 12:00 is by day: 30 s without data restart
    c.cntTime2 = 20.0 / 24;
    ASSERT_TRUE(UntilQuiet()) << Dump().toStdString();
    Ticks(4); // connections at 0, 0, 1 and 3 s; the next after 4 s more
    EXPECT_EQ(Connections(), 4);
    EXPECT_EQ(c.Status, QStringLiteral("Повторное подключение через 3 с"));
    Ticks(2);
    EXPECT_EQ(Connections(), 4);
    Script("expect comLogin\nsend comLogin b:0 b:2\nexpect comDataRequest\nquotes 3\n"
           "raw ffffff7f 0700\n");
    Ticks(1); // 7 s: quotes, then the bad length: 1 s again, not 8
    EXPECT_EQ(Connections(), 5);
    EXPECT_EQ(c.QuotesReceived, 3);
    Script("expect comLogin\nsend comLogin b:0 b:2\nstall\n");
    Ticks(1);
    EXPECT_EQ(Connections(), 6);
    EXPECT_EQ(FileLines(count), 0);
    Ticks(59); // 67 s: the silent session is a minute old, bar a second
    EXPECT_EQ(FileLines(count), 0);
    Ticks(1);
    EXPECT_EQ(FileLines(reason), 1);
    EXPECT_EQ(FileLines(count), 1) << Dump().toStdString();
    // The data watchdog restarted the silent server at 38 and 68 s.
    EXPECT_EQ(Connections(), 8);
    c.Stop();
    EXPECT_EQ(FileLines(count), 1);
}

} // namespace
} // namespace kx
