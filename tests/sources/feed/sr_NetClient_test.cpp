// The internet client against a scripted server on loopback: the server
// side is written here by hand (packets built field by field), so every
// byte the client sends or must read is spelled out in the test.
#include "sr_NetClient.h"

#include "kx_LogWindow.h"
#include "kx_Secrets.h"
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "sr_FeedFormat.h"
#include "ws_News.h"
#include "ws_Symbols.h"
#include "ws_Time.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QtEndian>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <vector>

namespace kx {
namespace {

using ::testing::HasSubstr;

// A packet body, little-endian fields back to back.
struct TBody {
    // Raw body bytes; TFakeServer::Send puts the header in front of them.
    QByteArray b;
    TBody& B(quint8 v) {
        b.append(static_cast<char>(v));
        return *this;
    }
    // Writes v in little-endian order whatever the host order; every setter returns the body, so
    // fields chain.
    template <typename T> TBody& Put(T v) {
        char x[sizeof(T)];
        qToLittleEndian(v, x);
        b.append(x, sizeof(T));
        return *this;
    }
    TBody& W(quint16 v) { return Put(v); }
    TBody& L(qint32 v) { return Put(v); }
    // The float's bit pattern is sent unchanged, as the client reads it.
    TBody& F(float v) { return Put(std::bit_cast<quint32>(v)); }
    TBody& D(double v) { return Put(std::bit_cast<quint64>(v)); }
    // The text and a NUL terminator are appended as they are, so only text whose bytes are the
    // same in Windows-1251 belongs here.
    TBody& S(const char* text) { // Latin text: the same bytes in Windows-1251
        b.append(text);
        b.append('\0');
        return *this;
    }
};

struct TPacket {
    quint16 type;
    QByteArray body;
};

// The server side: takes connections, splits what arrives into packets and
// sends packets or raw bytes on the newest connection.
class TFakeServer {
public:
    // Port 0 lets the system pick a free port, which Port reports. Each new connection becomes
    // peer, resets the input buffer and is counted, so a client restart shows up as connections ==
    // 2.
    TFakeServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                peer = s;
                in.clear();
                ++connections;
                QObject::connect(s, &QTcpSocket::readyRead, [this, s] {
                    // Bytes from an older connection are ignored, so they do not mix with the
                    // packets of the current one.
                    if (s != peer) return;
                    in += s->readAll();
                    while (in.size() >= 6) {
                        const qint32 len = qFromLittleEndian<qint32>(in.constData());
                        // The length counts the 6-byte header; the loop waits for more bytes when
                        // a packet is incomplete and stops on a length below 6.
                        if (len < 6 || in.size() < len) break;
                        packets.push_back(
                            {qFromLittleEndian<quint16>(in.constData() + 4), in.mid(6, len - 6)});
                        in.remove(0, len);
                    }
                });
            }
        });
    }
    // Returned as text so the fixture can write it into the settings file.
    QString Port() const { return QString::number(server.serverPort()); }
    void Raw(const QByteArray& bytes) {
        ASSERT_NE(peer, nullptr);
        peer->write(bytes);
        peer->flush();
    }
    // The header length is 6 plus the body size; a 2-byte body gives a length of 8.
    void Send(quint16 type, const TBody& body) {
        QByteArray p(6, '\0');
        qToLittleEndian<qint32>(6 + body.b.size(), p.data());
        qToLittleEndian<quint16>(type, p.data() + 4);
        Raw(p + body.b);
    }
    // The first packet of that type, waiting for it; nullptr after 3 s.
    const TPacket* WaitFor(quint16 type, int nth = 0) {
        // nth counts matches of that type from 0, so nth = 1 is the second one; qWaitFor processes
        // events until it is found or 3 s have passed.
        const TPacket* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                int n = 0;
                for (const TPacket& p : packets)
                    if (p.type == type && n++ == nth) {
                        found = &p;
                        return true;
                    }
                return false;
            },
            3000);
        return found;
    }
    int Count(quint16 type) const {
        int n = 0;
        for (const TPacket& p : packets)
            n += p.type == type;
        return n;
    }

    QTcpServer server;
    QTcpSocket* peer = nullptr;
    QByteArray in;
    std::vector<TPacket> packets;
    int connections = 0;
};

using test::TLogWindow;

// Records posted quotes and where Stop and Start were called from.
class TTestClient : public TsrNetClientFX {
public:
    using TsrNetClientFX::TsrNetClientFX;
    // Each quote is copied before the base class is given the pointer.
    std::vector<TQuote> posted;
    // Restarts and stops must not run inside the data handler; the tests expect callsInsideHandler
    // to stay 0.
    int stops = 0, starts = 0, callsInsideHandler = 0;
    void QuotePost(std::unique_ptr<TQuote>& quote) override {
        if (quote) posted.push_back(*quote);
        TsrNetClientFX::QuotePost(quote);
    }
    void Stop() override {
        ++stops;
        if (InDataHandler()) ++callsInsideHandler;
        TsrNetClientFX::Stop();
    }
    void Start(const TStartSource& source) override {
        ++starts;
        if (InDataHandler()) ++callsInsideHandler;
        TsrNetClientFX::Start(source);
    }
};

// A date in the day-based encoding that the feed packets use.
double At(int y, int mo, int d, int h, int mi, int s = 0) {
    return EncodeDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

class NetClientTest : public ::testing::Test {
protected:
    // secrets is declared before secretsScope, so the scope is built on an existing store. Server
    // time is fixed on a Monday, every service is named Net, and section Service_1 points at the
    // fake server's host and port.
    NetClientTest() : secrets(std::make_unique<TFakeSecretBackend>()), secretsScope(secrets) {
        env.ctx.SetLogPanel(&panel);
        env.now = QDateTime(QDate(2026, 12, 14), QTime(12, 0, 30), QTimeZone::utc()); // Monday
        portfolio.ServiceName = [](int) { return QStringLiteral("Net"); };
        news.InitNews();
        Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Name"),
                          QStringLiteral("Net"));
        Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Host"),
                          QStringLiteral("127.0.0.1"));
        Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Port"), server.Port());
    }
    ~NetClientTest() override {
        // The client goes first, while the log panel it writes to is still set.
        client.reset();
        env.ctx.SetLogPanel(nullptr);
    }
    TKXIniFile& Ini() { return *env.ctx.Ini; }
    TSymbolBasic* AddSymbol(int id, const char* name) { return test::AddSymbol(portfolio, id, name); }
    TTestClient& Make() {
        // Number 1 makes the client use the Service_1 settings; a short StopWaitMs keeps stops
        // quick.
        client = std::make_unique<TTestClient>(1);
        client->Form = &log;
        client->StopWaitMs = 200;
        return *client;
    }
    // Started and logged in (the login answered with client kind 2).
    TTestClient& LoggedIn() {
        // An existing client is reused; the login is answered with the accepted byte 0 and kind 2,
        // and the data request that follows is awaited.
        TTestClient& c = client ? *client : Make();
        c.Start(TStartSource::FromCode(3));
        EXPECT_NE(server.WaitFor(feed::comLogin), nullptr);
        server.Send(feed::comLogin, TBody().B(0).B(2));
        EXPECT_NE(server.WaitFor(feed::comDataRequest), nullptr);
        return c;
    }
    void Settle(int ms = 50) { QTest::qWait(ms); }
    QStringList Errors() const { return test::ErrorLines(panel); }

    TLogPanel panel;
    test::KxTestEnv env;
    KxSecrets secrets;
    KxSecretsScope secretsScope;
    TKxPortfolio portfolio;
    TNewsStore news;
    TFakeServer server;
    TLogWindow log;
    std::unique_ptr<TTestClient> client;
};

// ---- Login ----

TEST_F(NetClientTest, LoginCarriesThePeerAddressAndVersion) {
    TTestClient& c = Make();
    c.Start(TStartSource::FromCode(3));
    const TPacket* login = server.WaitFor(feed::comLogin);
    ASSERT_NE(login, nullptr);
    // 35 bytes: word 8, twelve zero bytes, then the address and the version, each with a NUL.
    const QByteArray expected("\x08\x00"
                              "\x00\x00\x00\x00"
                              "\x00\x00\x00\x00"
                              "\x00\x00\x00\x00"
                              "127.0.0.1\x00"
                              "1.0.0.1000\x00",
                              2 + 12 + 10 + 11);
    EXPECT_EQ(login->body.toHex(), expected.toHex());
    // The peer joins the host list after the maker's two servers.
    EXPECT_EQ(c.HostList, (QStringList{QStringLiteral("quotes1.galvorin.invalid"),
                                       QStringLiteral("quotes2.galvorin.invalid"),
                                       QStringLiteral("127.0.0.1")}));
    Settle();
    // After a pause there is still one login, so the client does not send it twice.
    EXPECT_EQ(server.Count(feed::comLogin), 1);
}

TEST_F(NetClientTest, RefusedLoginIsShownAndStopsOutsideTheHandler) {
    TTestClient& c = Make();
    c.Start(TStartSource::FromCode(3));
    ASSERT_NE(server.WaitFor(feed::comLogin), nullptr);
    server.Send(feed::comLogin, TBody().B(1).S("Account locked"));
    // State 0 is reached through a stop that is not made inside the data handler.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.State == 0; }, 3000));
    EXPECT_EQ(c.callsInsideHandler, 0);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text, QStringLiteral("Account locked"));
    // The reason is shown without blocking, with the service name as the caption.
    EXPECT_EQ(env.prompter.asked[0].helpContext, 103000000);
    EXPECT_EQ(env.prompter.asked[0].caption, QStringLiteral("Net"));
    EXPECT_FALSE(env.prompter.asked[0].modal);
    EXPECT_EQ(server.Count(feed::comDataRequest), 0);
}

// ---- Requests ----

TEST_F(NetClientTest, DataRequestListsTheRealTimeSymbols) {
    AddSymbol(1, "EUR");
    AddSymbol(2, "JPY");
    AddSymbol(3, "GBP");
    // Turning off real time for symbol 3 leaves only ids 1 and 2 in the request.
    Ini().WriteBool(QStringLiteral("Service_1.rt"), QStringLiteral("3"), false);
    Ini().WriteInteger(QStringLiteral("Service_1"), QStringLiteral("ServiceW"), 7);
    LoggedIn();
    const TPacket* req = server.WaitFor(feed::comDataRequest);
    ASSERT_NE(req, nullptr);
    // 41 bytes: ServiceW, two zero dates, an empty synonym string, two id/name pairs and the
    // closing 0.
    const QByteArray expected("\x07\x00\x00\x00"                 // ServiceW
                              "\x00\x00\x00\x00\x00\x00\x00\x00" // date 0
                              "\x00\x00\x00\x00\x00\x00\x00\x00" // date 0
                              "\x00"                             // no synonym set
                              "\x01\x00\x00\x00"
                              "EUR\x00"
                              "\x02\x00\x00\x00"
                              "JPY\x00"
                              "\x00\x00\x00\x00",
                              4 + 16 + 1 + 8 + 8 + 4);
    EXPECT_EQ(req->body.toHex(), expected.toHex());
    EXPECT_TRUE(env.prompter.asked.isEmpty());
}

TEST_F(NetClientTest, DataRequestWithoutSymbolsStillEndsAndTellsTheUser) {
    LoggedIn();
    const TPacket* req = server.WaitFor(feed::comDataRequest);
    ASSERT_NE(req, nullptr);
    // 25 zero bytes: the long, two dates, the empty string and the closing long, with no pairs in
    // between.
    EXPECT_EQ(req->body.toHex(), QByteArray(4 + 16 + 1 + 4, '\0').toHex());
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_THAT(env.prompter.asked[0].text.toStdString(), HasSubstr("Не был запрошен"));
}

TEST_F(NetClientTest, SourceListIsRebuiltAndTheNewsRequestFollows) {
    TTestClient& c = LoggedIn();
    // The negative id is followed by no name; the list keeps a 0 entry at the front and then Alpha
    // and Beta in order.
    server.Send(feed::comSourceList, TBody().L(5).S("Alpha").L(-2).L(9).S("Beta").L(0));
    // The news request only goes out once the source list has been handled.
    ASSERT_NE(server.WaitFor(feed::comNews), nullptr);
    ASSERT_EQ(c.Sources.size(), 3);
    EXPECT_EQ(c.Sources[0], qMakePair(QStringLiteral("Все источники"), 0));
    EXPECT_EQ(c.Sources[1], qMakePair(QStringLiteral("Alpha"), 5));
    EXPECT_EQ(c.Sources[2], qMakePair(QStringLiteral("Beta"), 9));
}

// The news request asks from NewsHist trading days back; the weekend adds
// the days that have no trading.
TEST_F(NetClientTest, NewsRequestDayCounts) {
    // Saturday asks for 4 days and Sunday for 5, both starting from the same Wednesday midnight;
    // Monday asks for 3.
    struct {
        QDate date;
        quint16 days;
        double start;
    } cases[] = {
        {QDate(2026, 12, 14), 3, At(2026, 12, 10, 0, 0)}, // Monday: Thu, Fri, Mon
        {QDate(2026, 12, 12), 4, At(2026, 12, 9, 0, 0)},  // Saturday
        {QDate(2026, 12, 13), 5, At(2026, 12, 9, 0, 0)},  // Sunday
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.date.toString().toStdString());
        env.now = QDateTime(k.date, QTime(12, 0, 0), QTimeZone::utc());
        // Each case uses a new client and clears the recorded packets; the server keeps listening
        // and the new connection becomes peer.
        client.reset();
        server.packets.clear();
        LoggedIn();
        // An empty source list is enough to trigger the news request.
        server.Send(feed::comSourceList, TBody().L(0));
        const TPacket* req = server.WaitFor(feed::comNews);
        ASSERT_NE(req, nullptr);
        EXPECT_EQ(req->body.toHex(), TBody().D(k.start).W(k.days).b.toHex());
    }
}

// ---- Quotes ----

TEST_F(NetClientTest, QuotesAreMappedPostedAndApplied) {
    TSymbolBasic* eur = AddSymbol(740, "EUR");
    AddSymbol(101, "CHF");
    AddSymbol(150, "JPY");
    TTestClient& c = LoggedIn();
    // Two slot/id pairs: slot 3 means 740 and slot 200 means 5, so the first quote below posts as
    // 740.
    server.Send(feed::comSymbolMap, TBody().W(2).W(3).W(740).W(200).W(5));
    const double t = At(2026, 12, 14, 12, 0, 29);
    server.Send(feed::comQuotes, TBody()
                                     .L(3)
                                     .B(1)
                                     .D(t)
                                     .F(1.25f)
                                     .F(1.2505f)
                                     .L(-5) // no fields follow
                                     .L(101)
                                     .B(5)
                                     .D(t)
                                     .F(0.9f)
                                     .F(0.91f)
                                     .S("ECN^E1^E2^46400.5")
                                     .L(150)
                                     .B(4)
                                     .D(t)
                                     .F(110.5f)
                                     .F(110.6f)
                                     .S("Plain")
                                     .L(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.posted.size() == 3; }, 3000));
    EXPECT_EQ(c.posted[0].SymbolID, 740);
    // A record with no text gets the default stream name.
    EXPECT_EQ(c.posted[0].Stream, QStringLiteral("GALVORIN"));
    EXPECT_DOUBLE_EQ(c.posted[0].Time, t);
    EXPECT_EQ(c.posted[1].SymbolID, 101);
    EXPECT_EQ(c.posted[1].Flags, 5);
    EXPECT_EQ(c.posted[1].Stream, QStringLiteral("ECN"));
    EXPECT_EQ(c.posted[1].Expire, QStringLiteral("E1"));
    EXPECT_EQ(c.posted[1].Expire2, QStringLiteral("E2"));
    EXPECT_DOUBLE_EQ(c.posted[1].ExpireDT, 46400.5);
    EXPECT_EQ(c.posted[2].SymbolID, 150);
    EXPECT_EQ(c.posted[2].Stream, QStringLiteral("Plain"));
    EXPECT_TRUE(c.posted[2].Expire.isEmpty());
    EXPECT_EQ(c.QuotesReceived, 3);
    EXPECT_FLOAT_EQ(eur->Bid, 1.25f);
    EXPECT_FLOAT_EQ(eur->Ask, 1.2505f);
    EXPECT_EQ(eur->LastSource, QStringLiteral("Net"));
    EXPECT_TRUE(log.Has(QStringLiteral("In: EUR 1.25000 / 1.25050")));
    // The service's log file has every quote, written when the read ends.
    const QString file =
        QString::fromUtf8(test::ReadAll(env.Path(QStringLiteral("Log/Service1.log"))));
    // TMD 00:01.000 is the one second between the quote time and local time.
    EXPECT_TRUE(file.contains(QStringLiteral(
        "14.12.2026 12:00:30  In: CHF 0.90000 / 0.91000 TMD 00:01.000 TMQ 00:29.000 ECN "
        "Expire: E1 Expire2: E2 ExpireDT: 46400.500000\r\n"
        "14.12.2026 12:00:30  In: JPY 110.50000 / 110.60000 TMD 00:01.000 TMQ 00:29.000 "
        "Plain\r\n")))
        << file.toStdString();
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(NetClientTest, QuoteWithAnEmptyExpiryDateRestartsOutsideTheHandler) {
    AddSymbol(1, "EUR");
    TTestClient& c = LoggedIn();
    // The fourth part of the text, the expiry date, is empty.
    server.Send(feed::comQuotes,
                TBody().L(1).B(4).D(At(2026, 12, 14, 12, 0)).F(1).F(1).S("S^E1^E2^").L(0));
    // A second connection proves the client restarted; the quote was not posted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections == 2; }, 3000));
    EXPECT_TRUE(c.posted.empty());
    EXPECT_EQ(c.callsInsideHandler, 0);
    EXPECT_GE(c.stops, 1);
    EXPECT_TRUE(log.Has(QStringLiteral("Сервис перезапускается. Причина: ")));
}

TEST_F(NetClientTest, OverlongPacketRestartsThroughAQueuedCall) {
    TTestClient& c = LoggedIn();
    const int startsBefore = c.starts;
    // Only a header is sent: it announces 20000 bytes, which the client refuses at once without
    // waiting for the body.
    QByteArray header(6, '\0');
    qToLittleEndian<qint32>(20000, header.data());
    qToLittleEndian<quint16>(feed::comQuotes, header.data() + 4);
    server.Raw(header);
    ASSERT_TRUE(QTest::qWaitFor([&] { return server.connections == 2; }, 3000));
    EXPECT_EQ(c.starts, startsBefore + 1);
    EXPECT_EQ(c.callsInsideHandler, 0);
    EXPECT_TRUE(log.Has(QStringLiteral("Load(20000) > Limit")));
    EXPECT_EQ(c.State, 1);
    // The new session logs in again.
    EXPECT_NE(server.WaitFor(feed::comLogin, 1), nullptr);
}

TEST_F(NetClientTest, LateQuotesAreReportedOnceAndDroppedUntilOneIsOnTime) {
    AddSymbol(1, "EUR");
    // Both switches are on, so late quotes are dropped as well as reported.
    Ini().WriteBool(QStringLiteral("Service_1"), QStringLiteral("QTimeControl"), true);
    Ini().WriteBool(QStringLiteral("Service_1"), QStringLiteral("QTimeIgnor"), true);
    TTestClient& c = LoggedIn();
    const double late = At(2026, 12, 14, 12, 0, 29); // 1 s old, QTime is 60 ms
    const double onTime = At(2026, 12, 14, 12, 0, 30);
    TBody b;
    for (int i = 0; i < 3; ++i)
        b.L(1).B(1).D(late).F(1.1f + i).F(1.2f + i);
    b.L(1).B(1).D(onTime).F(5).F(6).L(0);
    server.Send(feed::comQuotes, b);
    // Three late quotes are dropped and only the on-time one at bid 5 is posted, but
    // QuotesReceived counts all four.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.posted.size() == 1; }, 3000));
    EXPECT_FLOAT_EQ(c.posted[0].Bid, 5);
    const QStringList errors = Errors();
    // One error line for three late quotes: the report is not repeated until a quote arrives on
    // time.
    ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    EXPECT_THAT(errors[0].toStdString(), HasSubstr("Net | Outdated quote: EUR 00:01.000"));
    EXPECT_EQ(c.QuotesReceived, 4);
    EXPECT_TRUE(log.Has(QStringLiteral("!In expired: EUR")));
}

TEST_F(NetClientTest, QuickQuotesWaitForTheServerTimeAndStayInItsMinute) {
    AddSymbol(1, "EUR");
    TTestClient& c = LoggedIn();
    // Before any server time arrives, quick quotes are neither posted nor counted.
    server.Send(feed::comQuickQuotes, TBody().W(1).F(1.5f).F(1.6f).W(0));
    Settle();
    EXPECT_TRUE(c.posted.empty());
    EXPECT_EQ(c.QuotesReceived, 0);

    server.Send(feed::comServerTime, TBody().D(At(2026, 12, 14, 12, 0, 30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.ServerTime > 0; }, 3000));
    struct {
        int afterSeconds;
        double stamped;
    } cases[] = {{10, At(2026, 12, 14, 12, 0, 40)}, {90, At(2026, 12, 14, 12, 1, 0)}};
    const QDateTime sync = env.now;
    for (const auto& k : cases) {
        c.posted.clear();
        env.now = sync.addSecs(k.afterSeconds);
        server.Send(feed::comQuickQuotes, TBody().W(1).F(1.5f).F(1.6f).W(0));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.posted.size() == 1; }, 3000));
        EXPECT_EQ(c.posted[0].SymbolID, 1);
        // kOneMs is the tolerance, since the stamp is computed from two clocks.
        EXPECT_NEAR(c.posted[0].Time, k.stamped, kOneMs) << k.afterSeconds;
    }
    EXPECT_TRUE(env.prompter.asked.isEmpty()); // the clocks agree
}

TEST_F(NetClientTest, DayQuotesSetTheDayValues) {
    TSymbolBasic* eur = AddSymbol(1, "EUR");
    // An older LastTime, which the day quote's date replaces.
    eur->LastTime = At(2026, 12, 14, 11, 0);
    LoggedIn();
    server.Send(
        feed::comDayQuotes,
        TBody().W(1).D(At(2026, 12, 14, 12, 0)).F(1.1f).F(1.2f).F(1.0f).F(1.3f).F(0.9f).W(0));
    // DayOpen is set by this packet, so its change marks the packet as handled.
    ASSERT_TRUE(QTest::qWaitFor([&] { return eur->DayOpen != 0; }, 3000));
    EXPECT_DOUBLE_EQ(eur->LastTime, At(2026, 12, 14, 12, 0));
    EXPECT_FLOAT_EQ(eur->Bid, 1.1f);
    EXPECT_FLOAT_EQ(eur->Ask, 1.2f);
    EXPECT_FLOAT_EQ(eur->DayHigh, 1.3f);
    EXPECT_FLOAT_EQ(eur->DayLow, 0.9f);
}

// ---- News ----

TEST_F(NetClientTest, NewsIsStoredAndAWrongLineCountIsSkippedButCounted) {
    env.ctx.LogMode = 2; // news is logged at level 2
    TTestClient& c = LoggedIn();
    const double t = At(2026, 12, 14, 11, 0);
    // The item with an empty group ends up in the Forex group, as the asserts below show.
    server.Send(feed::comNews,
                TBody().L(501).D(t).S("").S("Rates").L(2).S("line one").S("line two"));
    // This item announces 1000 lines but carries none; it is skipped, but NewsReceived still
    // counts it.
    server.Send(feed::comNews, TBody().L(502).D(t).S("Forex").S("Broken").L(1000));
    // The long 0 ends the news answer and leads to the completion line in the log.
    server.Send(feed::comNews, TBody().L(0));
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return log.Has(QStringLiteral("Запрос новостей выполнен.")); }, 3000))
        << log.lines.join('\n').toStdString();
    EXPECT_EQ(c.NewsReceived, 2);
    TNewsGroup* forex = news.FindNG(QStringLiteral("Forex"));
    ASSERT_NE(forex, nullptr);
    ASSERT_EQ(forex->NewsItems().size(), 1);
    EXPECT_EQ(forex->NewsItems()[0]->SourceID, 501);
    EXPECT_EQ(forex->NewsItems()[0]->Title, QStringLiteral("Rates"));
    EXPECT_EQ(ReadNewsText(*forex->NewsItems()[0]),
              (QStringList{QStringLiteral("line one"), QStringLiteral("line two")}));
    EXPECT_TRUE(log.Has(QStringLiteral("Неверное количество строк новости: 1000")));
    // NewsDT takes the time of the stored item.
    EXPECT_DOUBLE_EQ(c.NewsDT(), t);
}

// ---- Keep-alive ----

TEST_F(NetClientTest, KeepAliveIsSentAfterTheInterval) {
    TTestClient& c = LoggedIn();
    // The seconds counter is at 100 when the 5-second interval arrives; gTimer is called by hand
    // below.
    env.ctx.Seconds = 100;
    server.Send(feed::comKeepAliveInterval, TBody().W(5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.KeepAliveInterval == 5; }, 3000));
    env.ctx.Seconds = 104;
    c.gTimer();
    Settle();
    // At 104, four seconds in, no keep-alive has been sent yet.
    EXPECT_EQ(server.Count(feed::comKeepAlive), 0);
    env.ctx.Seconds = 105;
    c.gTimer();
    const TPacket* ka = server.WaitFor(feed::comKeepAlive);
    ASSERT_NE(ka, nullptr);
    // The keep-alive body is the single byte 1.
    EXPECT_EQ(ka->body, QByteArray("\x01", 1));
}

TEST_F(NetClientTest, ServerMessagesHolidaysAndSymbolCounters) {
    AddSymbol(1, "EUR");
    TTestClient& c = LoggedIn();
    server.Send(feed::comMessage, TBody().S("Maintenance at 22:00"));
    server.Send(feed::comMessage, TBody().S(""));
    server.Send(feed::comSymbolIns, TBody().L(5).L(7));
    server.Send(feed::comHoliday, TBody().S("Holiday: Christmas"));
    // The wait ends on DataCheckOff, and the asserts then read the effects of all four packets.
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.DataCheckOff; }, 3000));
    // An empty message is not shown; a message goes to the user without blocking.
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text, QStringLiteral("Maintenance at 22:00"));
    EXPECT_FALSE(env.prompter.asked[0].modal);
    // The two longs of the symbol counter packet are stored as Ins and Ins1.
    EXPECT_EQ(env.ctx.Sym->ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), 0), 5);
    EXPECT_EQ(env.ctx.Sym->ReadInteger(QStringLiteral("Symbol"), QStringLiteral("Ins1"), 0), 7);
    EXPECT_EQ(c.Status, QStringLiteral("Holiday: Christmas"));
    EXPECT_EQ(c.State, 1);
}

TEST_F(NetClientTest, LocalClockOffByMoreThanThreeMinutesIsReportedOnce) {
    AddSymbol(1, "EUR");
    TTestClient& c = LoggedIn();
    // Two minutes apart: nothing to say.
    server.Send(feed::comServerTime, TBody().D(At(2026, 12, 14, 12, 2, 30)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.ServerTime > 0; }, 3000));
    EXPECT_TRUE(env.prompter.asked.isEmpty());
    // Ten minutes ahead: one warning with the difference, however often it comes.
    for (int i = 0; i < 2; ++i) {
        // ServerTime is reset so the wait below sees this packet's value.
        c.ServerTime = 0;
        server.Send(feed::comServerTime, TBody().D(At(2026, 12, 14, 12, 10, 30)));
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.ServerTime > 0; }, 3000));
    }
    // A time outside the calendar is refused; the last good one stays.
    for (const double bad : {6.9e272, -1e9, 0.0}) {
        // Each bad time is followed by a holiday packet; when Status shows sync, the time packet
        // before it has been handled.
        server.Send(feed::comServerTime, TBody().D(bad));
        server.Send(feed::comHoliday, TBody().S("sync"));
        c.Status.clear();
        ASSERT_TRUE(QTest::qWaitFor([&] { return c.Status == QStringLiteral("sync"); }, 3000));
        EXPECT_DOUBLE_EQ(c.ServerTime, At(2026, 12, 14, 12, 10, 30)) << bad;
    }
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_THAT(env.prompter.asked[0].text.toStdString(),
                HasSubstr("0 час. 10 мин.\r\n\r\nЛокальное время: 12:00:30  (14.12.2026)"));
    EXPECT_THAT(Errors().join('\n').toStdString(), HasSubstr("Возможно, локальное время неверно"));
}

TEST_F(NetClientTest, LoginKindThatChangesThePortRestartsWithoutADataRequest) {
    TTestClient& c = Make();
    c.Start(TStartSource::FromCode(3));
    ASSERT_NE(server.WaitFor(feed::comLogin), nullptr);
    // Kind 1: the demo port 2597 (the test server listens elsewhere).
    server.Send(feed::comLogin, TBody().B(0).B(1));
    ASSERT_TRUE(QTest::qWaitFor([&] { return c.stops > 0; }, 3000));
    EXPECT_EQ(c.Port, QStringLiteral("2597"));
    EXPECT_FALSE(c.RealClient);
    EXPECT_EQ(Ini().ReadString(QStringLiteral("Service_1"), QStringLiteral("Port"), {}),
              QStringLiteral("2597"));
    EXPECT_EQ(c.callsInsideHandler, 0);
    EXPECT_EQ(server.Count(feed::comDataRequest), 0);
}

// ---- Settings ----

TEST_F(NetClientTest, ProxyPasswordNeverStaysInTheSettingsFile) {
    Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("ProxyUser"),
                      QStringLiteral("trader"));
    Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("ProxyPass"),
                      QStringLiteral("hunter2"));
    // The file is written first, so the test shows that building the client removes the password
    // from it.
    Ini().UpdateFile();
    TTestClient& c = Make();
    // The client reads the password and moves it into the secret store.
    EXPECT_EQ(c.ProxyPass(), QStringLiteral("hunter2"));
    Ini().UpdateFile();
    EXPECT_FALSE(test::ReadAll(env.Path(QStringLiteral("Kestrelix.ini"))).contains("hunter2"));
    QString kept;
    // The store keeps it under the section and key name.
    EXPECT_TRUE(
        secrets.Cached(QStringLiteral("Kestrelix"), QStringLiteral("Service_1/ProxyPass"), &kept));
    EXPECT_EQ(kept, QStringLiteral("hunter2"));

    // A new password goes only to the store, never into the file.
    c.SetProxyPass(QStringLiteral("s3cret"));
    Ini().UpdateFile();
    EXPECT_FALSE(test::ReadAll(env.Path(QStringLiteral("Kestrelix.ini"))).contains("s3cret"));
    // A new service object of the same section finds it in the store.
    client.reset();
    EXPECT_EQ(Make().ProxyPass(), QStringLiteral("s3cret"));
    // The password text never appears in the service log.
    EXPECT_FALSE(log.Has(QStringLiteral("s3cret")));
}

TEST_F(NetClientTest, SecretsStoreIsAskedOnlyWhenAProxyLoginIsSet) {
    auto backend = std::make_unique<TFakeSecretBackend>();
    TFakeSecretBackend* b = backend.get();
    // The local scope makes the client use this backend, so its calls can be counted.
    KxSecrets own(std::move(backend));
    KxSecretsScope scope(own);
    Make();
    Settle(20);
    // With no proxy user set, the store is not asked at all.
    EXPECT_EQ(b->Calls, 0);
    client.reset();
    Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("ProxyUser"),
                      QStringLiteral("trader"));
    Make();
    Settle(20);
    // Once a proxy user is set, the store is consulted.
    EXPECT_GT(b->Calls, 0);
}

TEST_F(NetClientTest, ChangeHostWalksTheListAndWraps) {
    Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("Host"),
                      QStringLiteral("localhost"));
    Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("ip1"),
                      QStringLiteral("10.0.0.1"));
    Ini().WriteString(QStringLiteral("Service_1"), QStringLiteral("ip2"),
                      QStringLiteral("not-an-ip"));
    TTestClient& c = Make();
    // The list starts with the maker's two hosts; the configured host name and the entry that is
    // no address are left out, so ip1 is the third and last.
    EXPECT_EQ(c.Host, QStringLiteral("quotes1.galvorin.invalid"));
    EXPECT_EQ(c.HostList.size(), 3);
    c.ChangeHost();
    EXPECT_EQ(c.Host, QStringLiteral("quotes2.galvorin.invalid"));
    c.ChangeHost();
    EXPECT_EQ(c.Host, QStringLiteral("10.0.0.1"));
    // After the last entry the walk wraps to the first, and each change is written back as Host.
    c.ChangeHost();
    EXPECT_EQ(c.Host, QStringLiteral("quotes1.galvorin.invalid"));
    EXPECT_EQ(Ini().ReadString(QStringLiteral("Service_1"), QStringLiteral("Host"), QString()),
              QStringLiteral("quotes1.galvorin.invalid"));
}

} // namespace
} // namespace kx
