// The local feed server against a plain test client (the packet codec over a
// QTcpSocket): the normal session, compression, refusal, the symbol map,
// pacing, periodic packets, bad client input, and the script steps.
#include "sr_FeedServer.h"

#include "../kx_MemoryTransport.h"
#include "kx_Cp1251.h"
#include "mn_DateCodec.h"
#include "sr_FeedFormat.h"
#include "sr_Zizuvo.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QSet>
#include <QTcpSocket>
#include <QtEndian>

#include <gtest/gtest.h>

#include <bit>
#include <functional>

namespace kx {
namespace {

// Polls the predicate, letting queued socket signals run in waits of up to 10 ms, until it holds
// or the time is up; the predicate is checked once more at the end so a condition met on the last
// pass still counts.
bool WaitUntil(const std::function<bool()>& pred, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    return pred();
}

// Keeps the event loop running for at least ms milliseconds whatever arrives; tests use it to show
// that nothing more turns up in that time.
void Spin(int ms) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
}

// Reads a packet body field by field.
struct TBody {
    // Body bytes only; the 6-byte header has already been cut off by OnData.
    QByteArray b;
    qsizetype pos = 0;
    // Once false it stays false, because nothing sets it back; loops check it after reading an id
    // so an overrun ends the walk.
    bool ok = true;

    // n little-endian bytes; 0 and ok = false past the end.
    quint64 Take(int n) {
        // On overrun pos stays where it was, so a later shorter read can still succeed, but ok is
        // already false.
        if (pos + n > b.size()) {
            ok = false;
            return 0;
        }
        quint64 v = 0;
        // Byte i goes into bits 8*i and up; for example bytes 03 00 00 00 give 3.
        for (int i = 0; i < n; ++i)
            v |= quint64(static_cast<quint8>(b[pos + i])) << (8 * i);
        pos += n;
        return v;
    }
    quint8 B() { return static_cast<quint8>(Take(1)); }
    quint16 W() { return static_cast<quint16>(Take(2)); }
    // Going through quint32 keeps the bit pattern, so bytes ff ff ff ff read as -1.
    qint32 L() { return static_cast<qint32>(static_cast<quint32>(Take(4))); }
    // bit_cast reinterprets the four bytes as IEEE bits; no numeric conversion takes place.
    float F() { return std::bit_cast<float>(static_cast<quint32>(Take(4))); }
    double D() { return std::bit_cast<double>(Take(8)); }
    // Text runs up to the next NUL and is decoded by Cp1251ToString; with no NUL left, ok turns
    // false and pos does not move.
    QString S() {
        const qsizetype end = b.indexOf('\0', pos);
        if (end < 0) {
            ok = false;
            return {};
        }
        const QString s = Cp1251ToString(b.constData() + pos, end - pos);
        // Steps past the terminator as well, so the next field starts right after it.
        pos = end + 1;
        return s;
    }
    // Exact equality, so the tests can prove that a packet has no trailing bytes.
    bool AtEnd() const { return pos == b.size(); }
};

struct TPacket {
    quint16 type = 0;
    TBody body;
};

// Client side: bytes from the socket go through a memory transport into a
// codec (so the raw stream and its chunks stay visible); sends go straight
// to the socket.
class TTestClient : public IZizuvoTransport {
public:
    QTcpSocket sock;
    test::TMemoryTransport in;
    // The codec uses this object as its transport: it reads through Receive, which pulls from in,
    // and it writes through Send to sock. Both members are declared above, so they exist before
    // the codec is built.
    Zizuvo codec{this};
    QByteArray raw;
    QList<QByteArray> chunks;
    // Kept in step with chunks: entry i is the time at which chunks[i] arrived.
    QList<qint64> chunkTimes; // ms since connect
    QList<TPacket> packets;
    QString error;
    bool closed = false;
    QElapsedTimer clock;

    bool Connected() const override { return sock.state() == QAbstractSocket::ConnectedState; }
    void Send(const char* data, int length) override { sock.write(data, length); }
    // The codec only sees bytes that OnData has already copied into raw and chunks, so each test
    // can inspect the stream exactly as it came in.
    int Receive(char* into, int n) override { return in.Receive(into, n); }

    explicit TTestClient(quint16 port) {
        // Lengths above this limit make LoadData throw, which is the error that the
        // overlong-script test reads back.
        codec.SetMaxPacketLength(5000000);
        // The socket is the context object, so these lambdas are dropped together with the socket.
        QObject::connect(&sock, &QTcpSocket::readyRead, &sock, [this] { OnData(); });
        QObject::connect(&sock, &QTcpSocket::disconnected, &sock, [this] { closed = true; });
        clock.start();
        sock.connectToHost(QHostAddress::LocalHost, port);
        // Blocks for up to 3 s; a test that depends on the connection checks Connected itself.
        sock.waitForConnected(3000);
    }

    void OnData() {
        const QByteArray chunk = sock.readAll();
        raw += chunk;
        chunks << chunk;
        chunkTimes << clock.elapsed();
        in.Arrive(chunk);
        // After a codec error the bytes are still recorded, but no further packets are decoded.
        if (!error.isEmpty()) return;
        try {
            // Each true result means one complete packet sits in the read buffer; the loop drains
            // every packet that a single chunk completed.
            while (codec.LoadData()) {
                TPacket p;
                p.type = codec.GetWord();
                // ReceivedCount includes the 6-byte header of a 4-byte length and a 2-byte type,
                // so skipping 6 leaves only the body.
                p.body.b = QByteArray(codec.ReadBuffer() + 6, codec.ReceivedCount() - 6);
                packets << p;
            }
        } catch (const ENetSender& e) {
            error = e.Message();
        }
    }

    void Login() {
        // Field layout: word 8, three zero longs, then the peer address and the version text.
        codec.PC(feed::comLogin);
        codec.PW(8);
        codec.PL(0);
        codec.PL(0);
        codec.PL(0);
        codec.PT(QStringLiteral("127.0.0.1"));
        codec.PT(QStringLiteral("test 1.0"));
        codec.SendPacket();
    }
    void DataRequest(const QList<QPair<qint32, QString>>& symbols) {
        // A long, two zero dates and an empty string come first; then id/name pairs follow, and
        // the long 0 after the loop ends the list.
        codec.PC(feed::comDataRequest);
        codec.PL(0);
        codec.PD(0);
        codec.PD(0);
        codec.PT(QString());
        for (const auto& [id, name] : symbols) {
            codec.PL(id);
            codec.PT(name);
        }
        codec.PL(0);
        codec.SendPacket();
    }
    void NewsRequest(double from, quint16 days) {
        // A start date in days, followed by the number of days to cover.
        codec.PC(feed::comNews);
        codec.PD(from);
        codec.PW(days);
        codec.SendPacket();
    }

    // Matching packets are copied in the order they arrived.
    QList<TPacket> Of(quint16 type) const {
        QList<TPacket> out;
        for (const TPacket& p : packets)
            if (p.type == type) out << p;
        return out;
    }
    bool Has(quint16 type) const { return !Of(type).isEmpty(); }
    // Records of comQuotes and comQuickQuotes so far.
    int QuoteRecords() const {
        // Full quote records read long id, byte, date, bid and ask, while quick ones read only a
        // word id, bid and ask; each body is copied, so the stored packets are not consumed.
        int n = 0;
        for (const TPacket& p : packets) {
            if (p.type != feed::comQuotes && p.type != feed::comQuickQuotes) continue;
            TBody b = p.body;
            const bool quick = p.type == feed::comQuickQuotes;
            for (;;) {
                const qint32 id = quick ? b.W() : b.L();
                // An id of 0 ends a body's records; a read past the end also stops the count.
                if (id == 0 || !b.ok) break;
                if (!quick) {
                    b.B();
                    b.D();
                }
                b.F();
                b.F();
                ++n;
            }
        }
        return n;
    }
};

// A fixed server clock, so the dates expected on the wire can be computed exactly.
const QDateTime kNow(QDate(2024, 3, 5), QTime(12, 0, 30), Qt::UTC);

struct FeedServer : ::testing::Test {
    TKxFeedServer server;
    QDateTime now = kNow;
    qint64 mono = 0;
    bool manualMono = false;
    QStringList log;

    // A fixed seed makes the generated prices repeatable. Clock returns the fixture's now, so a
    // test moves server time just by assigning to it, and Monotonic is replaced only if manualMono
    // was set before this call.
    void Start(const QString& script = {}) {
        server.Options.Seed = 42;
        server.Clock = [this] { return now; };
        server.Log = [this](const QString& line) { log << line; };
        if (manualMono) server.Monotonic = [this] { return mono; };
        // A default-argument script is a null QString, which leaves the server without a script;
        // an empty but non-null text would still be parsed.
        if (!script.isNull()) {
            TFeedScript s;
            QString error;
            ASSERT_TRUE(TFeedScript::Parse(script, s, error)) << error.toStdString();
            server.SetScript(s);
        }
        QString error;
        ASSERT_TRUE(server.Listen(&error)) << error.toStdString();
        ASSERT_NE(server.Port(), 0);
    }
    bool Logged(const QString& part) const {
        for (const QString& l : log)
            if (l.contains(part)) return true;
        return false;
    }
};

// Id 12 arrives in lower case, yet plausible expects the yen level for it, so the server has to
// match the name regardless of case.
const QList<QPair<qint32, QString>> kThree = {{11, QStringLiteral("EURUSD")},
                                              {12, QStringLiteral("usdjpy")},
                                              {740, QStringLiteral("GBPUSD")}};

TEST_F(FeedServer, NormalSessionLoginQuotesDayQuotesAndNews) {
    // Rate 4000 is fast enough that the wait below sees several packets of each quote kind.
    server.Options.Rate = 4000;
    server.Options.News = 3;
    Start();
    TTestClient c(server.Port());
    ASSERT_TRUE(c.Connected());
    c.Login();
    // Server time is the last of the four greeting packets, so once it is here the greeting is
    // complete.
    ASSERT_TRUE(WaitUntil([&] { return c.Has(feed::comServerTime); }));
    ASSERT_GE(c.packets.size(), 4);
    // The greeting, in order.
    EXPECT_EQ(c.packets[0].type, feed::comLogin);
    TBody login = c.packets[0].body;
    // The answer is an accepting 0 followed by 1, and nothing after.
    EXPECT_EQ(login.B(), 0);
    EXPECT_EQ(login.B(), 1);
    EXPECT_TRUE(login.AtEnd());
    EXPECT_EQ(c.packets[1].type, feed::comKeepAliveInterval);
    EXPECT_EQ(TBody(c.packets[1].body).W(), 30);
    EXPECT_EQ(c.packets[2].type, feed::comSourceList);
    TBody sources = c.packets[2].body;
    EXPECT_EQ(sources.L(), 1);
    EXPECT_EQ(sources.S(), QStringLiteral("GALVORIN"));
    EXPECT_EQ(sources.L(), 2);
    EXPECT_EQ(sources.S(), QStringLiteral("Interbank"));
    EXPECT_EQ(sources.L(), 0);
    EXPECT_TRUE(sources.AtEnd());
    EXPECT_EQ(c.packets[3].type, feed::comServerTime);
    const double serverNow = EncodeDateTime(kNow.date(), kNow.time());
    EXPECT_DOUBLE_EQ(TBody(c.packets[3].body).D(), serverNow);
    EXPECT_TRUE(Logged(QStringLiteral("login, version test 1.0")));

    c.DataRequest(kThree);
    // Waits for the day quotes, at least six full-quote packets and at least two quick-quote
    // packets.
    ASSERT_TRUE(WaitUntil([&] {
        return c.Has(feed::comDayQuotes) && c.Of(feed::comQuotes).size() >= 6 &&
               c.Of(feed::comQuickQuotes).size() >= 2;
    }));

    const QSet<qint32> ids = {11, 12, 740};
    // Requires bid below ask and within 5% of a level for the id; for id 12 that is 150.2 ± 7.51,
    // so 142.69 to 157.71.
    auto plausible = [](qint32 id, float bid, float ask) {
        EXPECT_LT(bid, ask) << id;
        const double level = id == 12 ? 150.2 : id == 11 ? 1.085 : 1.27;
        EXPECT_NEAR(bid, level, level * 0.05) << id;
    };
    TBody day = c.Of(feed::comDayQuotes).first().body;
    QSet<qint32> dayIds;
    // Day quotes use word ids and a zero word to end the list.
    for (qint32 id; (id = day.W()) != 0 && day.ok;) {
        dayIds << id;
        EXPECT_DOUBLE_EQ(day.D(), serverNow);
        // Declarators are initialised left to right, so the fields are read in wire order: bid,
        // ask, open, high, low.
        const float bid = day.F(), ask = day.F(), open = day.F(), high = day.F(), low = day.F();
        plausible(id, bid, ask);
        EXPECT_LE(low, bid);
        EXPECT_GE(high, bid);
        EXPECT_LE(low, open);
        EXPECT_GE(high, open);
    }
    EXPECT_TRUE(day.AtEnd());
    EXPECT_EQ(dayIds, ids);

    QSet<qint32> seen;
    for (const TPacket& p : c.Of(feed::comQuotes)) {
        TBody b = p.body;
        // Each full quote is a long id, a byte, a date and two floats.
        for (qint32 id; (id = b.L()) != 0 && b.ok;) {
            seen << id;
            EXPECT_EQ(b.B(), 0); // no stream name
            EXPECT_DOUBLE_EQ(b.D(), serverNow);
            const float bid = b.F(), ask = b.F();
            plausible(id, bid, ask);
        }
        EXPECT_TRUE(b.AtEnd());
    }
    EXPECT_EQ(seen, ids);
    for (const TPacket& p : c.Of(feed::comQuickQuotes)) {
        TBody b = p.body;
        // Quick quotes carry no date: a word id, then bid and ask.
        for (qint32 id; (id = b.W()) != 0 && b.ok;) {
            EXPECT_TRUE(ids.contains(id)) << id;
            const float bid = b.F(), ask = b.F();
            plausible(id, bid, ask);
        }
        EXPECT_TRUE(b.AtEnd());
    }

    // Dates are counted in days, so this asks for news from two days before server time.
    const double from = serverNow - 2;
    c.NewsRequest(from, 2);
    // News items always carry an id of at least 1, so the packet whose first long is 0 marks the
    // end of the answer.
    ASSERT_TRUE(WaitUntil([&] {
        for (const TPacket& p : c.Of(feed::comNews))
            if (TBody(p.body).L() == 0) return true;
        return false;
    }));
    QList<TPacket> news = c.Of(feed::comNews);
    // News = 3 gives three items plus the closing packet.
    ASSERT_EQ(news.size(), 4);
    QStringList groups;
    for (int i = 0; i < 3; ++i) {
        TBody b = news[i].body;
        EXPECT_GE(b.L(), 1);
        const double t = b.D();
        EXPECT_GT(t, from);
        EXPECT_LT(t, serverNow);
        groups << b.S();
        EXPECT_FALSE(b.S().isEmpty());
        ASSERT_EQ(b.L(), 3);
        for (int k = 0; k < 3; ++k)
            EXPECT_FALSE(b.S().isEmpty());
        EXPECT_TRUE(b.AtEnd());
    }
    EXPECT_EQ(groups, (QStringList{QStringLiteral("Forex"), QStringLiteral("Kestrelix"),
                                   QStringLiteral("Обзоры")}));
    TBody end = news[3].body;
    EXPECT_EQ(end.L(), 0);
    EXPECT_TRUE(end.AtEnd());
    EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
}

// Walks the packet headers of a raw stream: the types as sent.
QList<quint16> WireTypes(const QByteArray& raw) {
    // Each header is a 4-byte length that counts the header itself, then a 2-byte type; with
    // lengths 10 and 8, types are read at offsets 0 and 10. A length below 6 stops the walk, since
    // it could not move forward, and a cut-off last header is ignored.
    QList<quint16> types;
    for (qsizetype at = 0; at + 6 <= raw.size();) {
        const qint32 len = qFromLittleEndian<qint32>(raw.constData() + at);
        types << qFromLittleEndian<quint16>(raw.constData() + at + 4);
        if (len < 6) break;
        at += len;
    }
    return types;
}

TEST_F(FeedServer, CompressSendsLongPacketsCompressed) {
    server.Options.Rate = 5000;
    server.Options.Compress = true;
    Start();
    TTestClient c(server.Port());
    c.Login();
    c.DataRequest(kThree);
    // Two hundred records make sure that packets long enough to be compressed went out.
    ASSERT_TRUE(WaitUntil([&] { return c.QuoteRecords() >= 200; }));
    const QList<quint16> types = WireTypes(c.raw);
    EXPECT_EQ(types.first(), feed::comLogin); // short packets stay as they are
    // On the wire, compressed packets carry their type plus 1000; the codec reports the plain
    // type.
    EXPECT_TRUE(types.contains(1000 + feed::comQuotes));
    EXPECT_TRUE(types.contains(1000 + feed::comDayQuotes));
    EXPECT_TRUE(c.error.isEmpty()) << c.error.toStdString();
    // Decoded, they read like uncompressed ones.
    TBody b = c.Of(feed::comQuotes).first().body;
    const qint32 id = b.L();
    EXPECT_TRUE(id == 11 || id == 12 || id == 740);
}

TEST_F(FeedServer, RefusedLoginSendsTheReasonAndCloses) {
    // Login code 1 makes the server refuse; the only packet is the refusal, with byte 1 and the
    // reason, and then the connection is closed.
    server.Options.LoginCode = 1;
    server.Options.RefuseReason = QStringLiteral("Доступ закрыт");
    Start();
    TTestClient c(server.Port());
    c.Login();
    ASSERT_TRUE(WaitUntil([&] { return c.closed; }));
    ASSERT_EQ(c.packets.size(), 1);
    TBody b = c.packets[0].body;
    EXPECT_EQ(b.B(), 1);
    EXPECT_EQ(b.S(), QStringLiteral("Доступ закрыт"));
    EXPECT_TRUE(b.AtEnd());
}

TEST_F(FeedServer, SymbolMapKeepsSmallIdsAndSlotsLargeOnes) {
    server.Options.SymbolMap = true;
    server.Options.Rate = 3000;
    Start();
    TTestClient c(server.Port());
    c.Login();
    // Going by the map asserted below, ids 740 and 101 take slots 1 and 2 in request order, while
    // 3 keeps its own number.
    c.DataRequest({{3, QStringLiteral("EURUSD")},
                   {740, QStringLiteral("GBPUSD")},
                   {101, QStringLiteral("USDJPY")}});
    ASSERT_TRUE(WaitUntil([&] { return c.QuoteRecords() >= 30; }));
    // The map is a word count followed by slot/id word pairs.
    TBody map = c.Of(feed::comSymbolMap).first().body;
    EXPECT_EQ(map.W(), 3);
    const QList<QPair<int, int>> want = {{1, 740}, {2, 101}, {3, 3}};
    for (const auto& [slot, id] : want) {
        EXPECT_EQ(map.W(), slot);
        EXPECT_EQ(map.W(), id);
    }
    EXPECT_TRUE(map.AtEnd());
    QSet<qint32> wire;
    for (const TPacket& p : c.Of(feed::comQuotes)) {
        TBody b = p.body;
        for (qint32 id; (id = b.L()) != 0 && b.ok;) {
            wire << id;
            b.B();
            b.D();
            b.F();
            b.F();
        }
    }
    // Quotes then name symbols only by the slot numbers.
    EXPECT_EQ(wire, (QSet<qint32>{1, 2, 3}));
}

TEST_F(FeedServer, PacingFollowsTheRateAndSkipsBurstsAfterAPause) {
    // With manualMono the pacing clock stays at 0 until the test moves it, so no quote is due at
    // first.
    manualMono = true;
    server.Options.Rate = 1000;
    server.Options.QuickEvery = 0;
    server.Options.MaxBatch = 50;
    Start();
    TTestClient c(server.Port());
    c.Login();
    c.DataRequest(kThree);
    ASSERT_TRUE(WaitUntil([&] { return c.Has(feed::comDayQuotes); }));
    Spin(50);
    EXPECT_EQ(c.QuoteRecords(), 0);
    // At 1000 per second, 100 ms are worth 100 records, which MaxBatch splits into two packets of
    // 50.
    mono = 100; // 100 ms at 1000/s
    ASSERT_TRUE(WaitUntil([&] { return c.QuoteRecords() >= 100; }));
    Spin(50);
    EXPECT_EQ(c.QuoteRecords(), 100);
    EXPECT_EQ(c.Of(feed::comQuotes).size(), 2); // batches of 50
    // Jumping 10000 ms sends only 250 more records, a quarter second at this rate, and counts the
    // other 9750 as dropped.
    mono = 10100; // ten seconds without a tick: at most a quarter second's worth
    ASSERT_TRUE(WaitUntil([&] { return c.QuoteRecords() >= 350; }));
    Spin(50);
    EXPECT_EQ(c.QuoteRecords(), 350);
    EXPECT_EQ(server.Counters().dropped, 10000 - 250);
}

TEST_F(FeedServer, ServerTimeAndDayQuotesRepeat) {
    // Only the server clock moves here: day quotes come again once now passes 30 s, and server
    // time once it passes 60 s.
    server.Options.Rate = 0; // no quotes: only the periodic packets
    Start();
    TTestClient c(server.Port());
    c.Login();
    c.DataRequest(kThree);
    ASSERT_TRUE(WaitUntil([&] { return c.Has(feed::comDayQuotes); }));
    Spin(30);
    EXPECT_EQ(c.Of(feed::comServerTime).size(), 1);
    EXPECT_EQ(c.Of(feed::comDayQuotes).size(), 1);
    now = kNow.addSecs(31);
    ASSERT_TRUE(WaitUntil([&] { return c.Of(feed::comDayQuotes).size() == 2; }));
    EXPECT_EQ(c.Of(feed::comServerTime).size(), 1);
    now = kNow.addSecs(61);
    ASSERT_TRUE(WaitUntil([&] { return c.Of(feed::comServerTime).size() == 2; }));
    const QDateTime later = kNow.addSecs(61);
    EXPECT_DOUBLE_EQ(TBody(c.Of(feed::comServerTime).last().body).D(),
                     EncodeDateTime(later.date(), later.time()));
}

TEST_F(FeedServer, BadClientInputClosesOnlyThatConnection) {
    Start();
    // Raw bytes to send, and the log text the server must write while closing.
    struct Case {
        QByteArray bytes;
        const char* logged;
    };
    const Case cases[] = {
        {QByteArray::fromHex("ffffff7f0100"), "TL.LoadData: Load(2147483647) > Limit; closing"},
        {QByteArray::fromHex("030000000100"), "TL.LoadData: Load(3) < 6; closing"},
        // A data request that ends after its first long.
        {QByteArray::fromHex("0a000000050000000000"), "TL.GetDate: Out buf; closing"},
        // A symbol entry without its 0.
        {QByteArray::fromHex("25000000050000000000") + QByteArray(16, '\0') +
             QByteArray::fromHex("00") + QByteArray::fromHex("0b000000") + "EURUSD",
         "TL.GetLong: Out buf; closing"},
    };
    for (const Case& k : cases) {
        // The log is cleared for each case, so the expected line must come from this connection.
        log.clear();
        // Each case uses a fresh connection, so one bad stream cannot affect the next.
        TTestClient c(server.Port());
        c.sock.write(k.bytes);
        EXPECT_TRUE(WaitUntil([&] { return c.closed; })) << k.logged;
        EXPECT_TRUE(Logged(QString::fromLatin1(k.logged))) << k.logged << "\n"
                                                           << log.join('\n').toStdString();
    }
    // A normal login after all the bad cases shows that the listener still serves.
    TTestClient good(server.Port());
    good.Login();
    EXPECT_TRUE(WaitUntil([&] { return good.Has(feed::comServerTime); }));
}

// ---- scripts ----

TEST_F(FeedServer, ScriptFieldsAndRawBytesGoOutAsWritten) {
    // Comments, blank lines and trailing comments are skipped, s: accepts a quoted text with
    // escaped quotes, a type can be given by name, and d:now+60 means server time plus 60 s.
    Start(QStringLiteral("# a comment\n"
                         "expect comLogin\n"
                         "\n"
                         "send 7 l:3 b:4 d:45000.5 f:1.5 f:1.75 s:\"A \\\"B\" l:0   # trailing\n"
                         "send comHoliday w:258 b:255 s:\n"
                         "raw 0A000000 0400 616263 00\n"
                         "send 24 d:2024-03-05T12:00:30\n"
                         "send 24 d:now+60\n"));
    TTestClient c(server.Port());
    c.Login();
    // The five steps after the expected login, the raw bytes included, arrive as five packets.
    ASSERT_TRUE(WaitUntil([&] { return c.packets.size() == 5; }));
    const QByteArray want = QByteArray::fromHex(
        // 36 bytes, type 7: long 3, byte 4, date 45000.5, 1.5f, 1.75f, "A \"B", long 0
        "24000000"
        "0700"
        "03000000"
        "04"
        "0000000010f9e540"
        "0000c03f"
        "0000e03f"
        "4120224200"
        "00000000"
        // 10 bytes, type 25: word 258, byte 255, empty string
        "0a000000"
        "1900"
        "0201"
        "ff"
        "00"
        // raw
        "0a000000"
        "0400"
        "61626300"
        // 14 bytes, type 24: 2024-03-05 12:00:30 = 45356.5 + 30 s
        "0e000000"
        "1800"
        "832dd8029025e640");
    // Comparing hex strings makes a failure show the differing bytes in readable form.
    EXPECT_EQ(c.raw.left(want.size()).toHex(), want.toHex());
    // 60 s is 60/86400 of a day in the date encoding.
    EXPECT_DOUBLE_EQ(TBody(c.packets[4].body).D(),
                     EncodeDateTime(kNow.date(), kNow.time()) + 60.0 / 86400);
}

TEST_F(FeedServer, ScriptSplitWritesTheFirstBytesThenTheRestAfterThePause) {
    // split 5 250 writes the first 5 bytes of the next send, then the rest after 250 ms.
    Start(QStringLiteral("expect 1\nsplit 5 250\nsend 4 s:hello\nsend 4 s:next\n"));
    TTestClient c(server.Port());
    c.Login();
    ASSERT_TRUE(WaitUntil([&] { return c.packets.size() == 2; }));
    ASSERT_GE(c.chunks.size(), 2);
    EXPECT_EQ(c.chunks[0].size(), 5);
    // The 200 ms bound leaves room for timer slack below the 250 ms in the script.
    EXPECT_GE(c.chunkTimes[1] - c.chunkTimes[0], 200);
    EXPECT_EQ(TBody(c.packets[0].body).S(), QStringLiteral("hello"));
    EXPECT_EQ(TBody(c.packets[1].body).S(), QStringLiteral("next"));
}

TEST_F(FeedServer, ScriptMergeMakesOneWriteThatASplitCuts) {
    // Two 8-byte packets merged into one write, cut after 12 bytes: the cut
    // lies inside the second packet.
    Start(QStringLiteral("expect 1\nmerge 2\nsplit 12 250\nsend 4 s:a\nsend 4 s:b\n"
                         "delay 100\nmerge 3\nsend 4 s:c\nsend 4 s:d\nsend 4 s:e\n"));
    TTestClient c(server.Port());
    c.Login();
    // Each packet is 8 bytes, a 6-byte header plus one letter and its NUL: the first write is 8 +
    // 4 bytes, the second the remaining 4, and after the delay three merged packets make one
    // 24-byte write.
    ASSERT_TRUE(WaitUntil([&] { return c.packets.size() == 5; }));
    ASSERT_EQ(c.chunks.size(), 3);
    EXPECT_EQ(c.chunks[0].toHex(), QByteArray("080000000400610008000000"));
    EXPECT_EQ(c.chunks[1].toHex(), QByteArray("04006200"));
    EXPECT_EQ(c.chunks[2].size(), 24);
}

TEST_F(FeedServer, ScriptOverLongLengthIsRefusedByTheClientCodec) {
    Start(QStringLiteral("expect 1\nraw ffffff7f 0100\n"));
    TTestClient c(server.Port());
    c.Login();
    // The error comes from the test client's own codec, which throws on reading the length.
    ASSERT_TRUE(WaitUntil([&] { return !c.error.isEmpty(); }));
    EXPECT_EQ(c.error, QStringLiteral("TL.LoadData: Load(2147483647) > Limit"));
}

TEST_F(FeedServer, ScriptCloseAfterTheGreeting) {
    // The login step sends the four greeting packets; the send after close never goes out.
    Start(QStringLiteral("expect 1\nlogin\nclose\nsend 4 s:never\n"));
    TTestClient c(server.Port());
    c.Login();
    ASSERT_TRUE(WaitUntil([&] { return c.closed; }));
    ASSERT_EQ(c.packets.size(), 4);
    EXPECT_EQ(c.packets[0].type, feed::comLogin);
    EXPECT_EQ(c.packets[3].type, feed::comServerTime);
}

TEST_F(FeedServer, ScriptStallStopsTheStreamButKeepsTheConnection) {
    server.Options.Rate = 2000;
    // The stall comes 150 ms after the data request (type 5), so some quotes have already arrived
    // by then.
    Start(QStringLiteral("expect 1\nlogin\nserve\nexpect 5\ndelay 150\nstall\n"));
    TTestClient c(server.Port());
    c.Login();
    c.DataRequest(kThree);
    ASSERT_TRUE(WaitUntil([&] { return Logged(QStringLiteral("stalled")); }));
    EXPECT_GT(c.QuoteRecords(), 0);
    Spin(50);
    const int before = c.QuoteRecords();
    // Neither the quotes nor the news answer go out after the stall, yet the socket stays open.
    c.NewsRequest(0, 1);
    Spin(300);
    EXPECT_EQ(c.QuoteRecords(), before);
    EXPECT_FALSE(c.Has(feed::comNews));
    EXPECT_FALSE(c.closed);
    EXPECT_EQ(server.ConnectionCount(), 1);
}

TEST_F(FeedServer, ScriptQuotesAndExpectTimeout) {
    // quotes 5 sends five records at once; expect 5 150 then waits 150 ms for a data request, gets
    // only a login, closes the connection and logs the script line.
    Start(QStringLiteral("quotes 5\nexpect 5 150\nsend 4 s:never\n"));
    TTestClient c(server.Port());
    c.Login(); // not what the script waits for
    ASSERT_TRUE(WaitUntil([&] { return c.closed; }));
    EXPECT_EQ(c.QuoteRecords(), 5); // the majors, before any request
    EXPECT_FALSE(c.Has(feed::comMessage));
    EXPECT_TRUE(Logged(QStringLiteral("script line 2: no packet of type 5 within 150 ms")));
}

TEST(FeedScript, BadLinesAreRefusedWithTheirLineNumber) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"send", "line 1: send: wrong number of arguments"},
        {"send comNothing", "line 1: send: unknown message type \"comNothing\""},
        {"send 7 x:1", "line 1: field \"x:1\" is not b:, w:, l:, f:, d: or s: and a value"},
        {"send 7 b:256", "line 1: bad value in \"b:256\""},
        {"send 7 d:now*2", "line 1: bad value in \"d:now*2\""},
        {"send 7 f:abc", "line 1: bad value in \"f:abc\""},
        {"# c\n\nsend 4 s:\"open", "line 3: unterminated quote"},
        {"raw 0A0", "line 1: raw: not an even number of hex digits"},
        {"raw 0G", "line 1: raw: not an even number of hex digits"},
        {"expect 70000", "line 1: expect: unknown message type \"70000\""},
        {"split 0", "line 1: split: \"0\" is not a number in 1..1073741824"},
        {"merge", "line 1: merge: wrong number of arguments"},
        {"delay -1", "line 1: delay: \"-1\" is not a number in 0..86400000"},
        {"login now", "line 1: login: wrong number of arguments"},
        {"wobble", "line 1: unknown step \"wobble\""},
    };
    for (const auto& k : cases) {
        TFeedScript s;
        QString error;
        // On failure the error names the 1-based line, and no steps are kept.
        EXPECT_FALSE(TFeedScript::Parse(QString::fromUtf8(k.text), s, error)) << k.text;
        EXPECT_EQ(error, QString::fromUtf8(k.error)) << k.text;
        EXPECT_TRUE(s.steps.isEmpty());
    }
}

TEST(FeedScript, TruncatedRecordsAndEveryStepParse) {
    TFeedScript s;
    QString error;
    // A trailing number on expect is its timeout, and split without a pause takes 50.
    ASSERT_TRUE(TFeedScript::Parse(QStringLiteral("expect comLogin 500\nlogin\nserve\n"
                                                  "send comQuotes l:3 b:0 d:now f:1.1\n"
                                                  "split 3\nmerge 2\ndelay 0\nquotes 10\n"
                                                  "close\nstall\n"),
                                   s, error))
        << error.toStdString();
    ASSERT_EQ(s.steps.size(), 10);
    EXPECT_EQ(s.steps[0].kind, TFeedScriptStep::Expect);
    EXPECT_EQ(s.steps[0].type, 1);
    EXPECT_EQ(s.steps[0].n, 500);
    EXPECT_EQ(s.steps[3].fields.size(), 4);
    EXPECT_EQ(s.steps[4].pause, 50);
    EXPECT_EQ(s.steps[9].kind, TFeedScriptStep::Stall);
    // Step line numbers are 1-based and count every script line.
    EXPECT_EQ(s.steps[9].line, 10);
}

} // namespace
} // namespace kx
