/*
 * Tests TKxSocket against real loopback peers. A QTcpServer stands in for direct sessions, and a
 * TScriptedProxy checks every SOCKS 4, 4a and 5 handshake byte for byte. Each test attaches a
 * TSocketRecorder to the socket's signals and starts with Connect or DnsLookup. It then spins the
 * event loop through WaitUntil until an expected event appears, and compares the ordered outcome.
 * Errors come as Winsock-style numbers; the mapping test ties them to toolkit errors, such as
 * 10061 for a refused connection and 10054 for a remote close.
 */
#include "kx_Socket.h"

#include "kx_ScriptedProxy.h"
#include "kx_SocketTestUtil.h"

#include <QTcpServer>
#include <QTcpSocket>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

using test::Hex;
using test::TScriptedProxy;
using test::TSocketRecorder;
using test::WaitUntil;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A port nothing listens on.
quint16 ClosedPort() {
    // Listening on port 0 takes a free port from the system. Closing at once leaves a port with no
    // listener, so a connect there is refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

// A plain echo-less server: keeps its one connection for the test to drive.
struct TPlainServer {
    QTcpServer server;
    QTcpSocket* conn = nullptr;
    QByteArray got;
    TPlainServer() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            // Each new connection replaces conn, so a reconnecting client is driven through its
            // latest connection.
            conn = server.nextPendingConnection();
            QObject::connect(conn, &QTcpSocket::readyRead, conn,
                             [this] { got += conn->readAll(); });
        });
    }
};

void AimAt(TKxSocket& s, const QString& host, quint16 port) {
    // Host and port are string settings. Connect parses and checks them, which the refusal cases
    // below rely on.
    s.Addr = host;
    s.Port = QString::number(port);
}

void ViaProxy(TKxSocket& s, const TScriptedProxy& proxy, const char* level) {
    s.SocksServer = proxy.Address();
    s.SocksPort = QString::number(proxy.Port());
    s.SocksLevel = QString::fromLatin1(level);
}

// ---- Plain connections ----

TEST(KxSocket, PlainSessionSendsReceivesAndReportsTheRemoteClose) {
    TPlainServer srv;
    TKxSocket s;
    TSocketRecorder rec;
    rec.Attach(s);
    AimAt(s, QStringLiteral("127.0.0.1"), srv.server.serverPort());
    // Connect only starts the session and returns true. The outcome arrives later as a signal.
    ASSERT_TRUE(s.Connect());
    EXPECT_EQ(s.State(), TKxSocketState::Connecting);
    // The test waits for the server to accept as well, so srv.conn is set before it is used.
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("connected 0")) && srv.conn; }));
    EXPECT_EQ(s.State(), TKxSocketState::Connected);
    EXPECT_EQ(s.PeerAddress(), QStringLiteral("127.0.0.1"));

    EXPECT_EQ(s.Send(QByteArray("login")), 5);
    ASSERT_TRUE(WaitUntil([&] { return srv.got == "login"; }));

    srv.conn->write("quotes");
    srv.conn->flush();
    ASSERT_TRUE(WaitUntil([&] { return rec.received == "quotes"; }));
    char buf[4];
    // The recorder's data handler already drained the buffer, so Receive answers 0.
    EXPECT_EQ(s.Receive(buf, sizeof buf), 0) << "nothing buffered";

    srv.conn->write("last");
    // The server writes and then closes. The client must deliver "last" before it reports the
    // close.
    srv.conn->disconnectFromHost();
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("closed 10054")); }));
    EXPECT_EQ(rec.received, "quoteslast") << "bytes sent before the close still arrive";
    // A remote close reports 10054, and no socks event appears on a direct session.
    EXPECT_THAT(rec.Outcome(), ElementsAre("connected 0", "closed 10054"));
    EXPECT_EQ(s.State(), TKxSocketState::Closed);
    EXPECT_EQ(s.LastError(), 10054);
}

TEST(KxSocket, RefusedConnectionReportsConnectedThenClosedWith10061) {
    TKxSocket s;
    TSocketRecorder rec;
    rec.Attach(s);
    AimAt(s, QStringLiteral("127.0.0.1"), ClosedPort());
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("closed 10061")); }));
    // A failed connect still emits sessionConnected, carrying the error code, and then
    // sessionClosed with the same code.
    EXPECT_THAT(rec.Outcome(), ElementsAre("connected 10061", "closed 10061"));
    EXPECT_EQ(s.LastError(), 10061);
    EXPECT_EQ(s.State(), TKxSocketState::Closed);
}

TEST(KxSocket, SendWithoutSessionFailsWith10057) {
    TKxSocket s;
    // With no session, Send fails with -1 and sets 10057, while Receive just answers 0.
    EXPECT_EQ(s.Send(QByteArray("x")), -1);
    EXPECT_EQ(s.LastError(), 10057);
    char buf[4];
    EXPECT_EQ(s.Receive(buf, sizeof buf), 0);
}

TEST(KxSocket, SettingsThatCannotWorkAreRefusedAtOnce) {
    struct TCase {
        const char* addr;
        const char* port;
        const char* level; // nullptr: no proxy
        int code;
    };
    // A port of 0, a port above 65535, a non-numeric port and an empty address give 10022. An IPv6
    // target through SOCKS 4 or 4A gives 10047, since those requests carry only an IPv4 address.
    // An unknown level "6" gives 10022.
    const TCase cases[] = {
        {"127.0.0.1", "0", nullptr, 10022},   {"127.0.0.1", "70000", nullptr, 10022},
        {"127.0.0.1", "abc", nullptr, 10022}, {"", "2597", nullptr, 10022},
        {"::1", "2597", "4", 10047},          {"::1", "2597", "4A", 10047},
        {"127.0.0.1", "2597", "6", 10022},
    };
    for (const TCase& c : cases) {
        TKxSocket s;
        TSocketRecorder rec;
        rec.Attach(s);
        s.Addr = QString::fromLatin1(c.addr);
        s.Port = QString::fromLatin1(c.port);
        if (c.level) {
            s.SocksServer = QStringLiteral("127.0.0.1");
            s.SocksLevel = QString::fromLatin1(c.level);
        }
        EXPECT_FALSE(s.Connect()) << c.addr << ":" << c.port;
        EXPECT_EQ(s.LastError(), c.code) << c.addr << ":" << c.port;
        EXPECT_EQ(s.State(), TKxSocketState::Closed);
        // Even after the event loop runs, a refused Connect has emitted nothing.
        QCoreApplication::processEvents();
        EXPECT_THAT(rec.events, IsEmpty());
    }
    TKxSocket s;
    // A 300-character host name is longer than the message says SOCKS can carry.
    s.Addr = QString(300, QLatin1Char('a'));
    s.Port = QStringLiteral("1");
    s.SocksServer = QStringLiteral("127.0.0.1");
    EXPECT_FALSE(s.Connect()) << "a name SOCKS cannot carry";
    s.Addr = QStringLiteral("a..b");
    EXPECT_FALSE(s.Connect()) << "not a host name";
    s.Addr = QStringLiteral("localhost");
    s.SocksLevel = QStringLiteral("4A");
    // An embedded NUL would cut the user ID short, because a SOCKS 4 request ends the ID at its
    // first NUL.
    s.SocksUsercode = QStringLiteral("a") + QChar(0) + QStringLiteral("b");
    EXPECT_FALSE(s.Connect()) << "a SOCKS 4 user ID ends at its NUL";
    s.SocksLevel = QStringLiteral("5");
    s.SocksAuthentication = true;
    s.SocksUsercode.clear();
    EXPECT_FALSE(s.Connect()) << "user/password without a user";
}

TEST(KxSocket, CloseReportsClosedZeroOnceAndDropsTheSession) {
    TPlainServer srv;
    TKxSocket s;
    TSocketRecorder rec;
    rec.Attach(s);
    AimAt(s, QStringLiteral("127.0.0.1"), srv.server.serverPort());
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("connected 0")) && srv.conn; }));
    s.Send(QByteArray("bye"));
    // Close emits "closed 0" before it returns, with no event loop in between.
    s.Close();
    EXPECT_THAT(rec.Outcome(), ElementsAre("connected 0", "closed 0")) << "synchronous";
    s.Close();
    EXPECT_EQ(rec.Outcome().size(), 2) << "closing a closed socket says nothing";
    // Closing still lets the queued "bye" reach the server.
    ASSERT_TRUE(WaitUntil([&] { return srv.got == "bye"; })) << "queued bytes still go out";
    QTcpSocket* c = srv.conn;
    ASSERT_TRUE(WaitUntil([&] { return c->state() == QAbstractSocket::UnconnectedState; }));
}

TEST(KxSocket, HandlersMayCloseOrReconnectFromInsideASignal) {
    TPlainServer srv;
    TKxSocket s;
    int connects = 0, closes = 0;
    // Only the first successful connect closes. The reconnect that follows must stay open.
    QObject::connect(&s, &TKxSocket::sessionConnected, &s, [&](int e) {
        if (e == 0 && ++connects == 1) s.Close();
    });
    QObject::connect(&s, &TKxSocket::sessionClosed, &s, [&](int) {
        // Connect is called from inside the sessionClosed handler, so the socket must accept
        // re-entry.
        if (++closes == 1) s.Connect();
    });
    AimAt(s, QStringLiteral("127.0.0.1"), srv.server.serverPort());
    ASSERT_TRUE(s.Connect());
    // Two connects and one close mean the re-entrant Close and Connect both took effect.
    ASSERT_TRUE(WaitUntil([&] { return connects == 2; }));
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(s.State(), TKxSocketState::Connected);
}

TEST(KxSocket, PausedSocketHoldsDataBackUntilResumed) {
    TPlainServer srv;
    TKxSocket s;
    TSocketRecorder rec;
    rec.Attach(s);
    AimAt(s, QStringLiteral("127.0.0.1"), srv.server.serverPort());
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("connected 0")) && srv.conn; }));
    s.Pause();
    srv.conn->write("held");
    srv.conn->flush();
    // While paused, bytes pile up in the buffer but dataAvailable is not emitted.
    ASSERT_TRUE(WaitUntil([&] { return s.BytesAvailable() == 4; }));
    EXPECT_FALSE(rec.Has(QStringLiteral("data")));
    s.Resume();
    // Resume queues the pending data report rather than emitting it from inside the call.
    EXPECT_FALSE(rec.Has(QStringLiteral("data"))) << "reported from the event loop, not inside";
    ASSERT_TRUE(WaitUntil([&] { return rec.received == "held"; }));
}

TEST(KxSocket, DnsLookupReportsAddressesIPv4FirstOrTheFailure) {
    TKxSocket s;
    TSocketRecorder rec;
    rec.Attach(s);
    s.DnsLookup(QStringLiteral("localhost"));
    // The lookup runs asynchronously; the state is DnsLookup until it reports, then Closed.
    EXPECT_EQ(s.State(), TKxSocketState::DnsLookup);
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("dns 0")); }));
    ASSERT_FALSE(rec.dnsAddresses.isEmpty());
    EXPECT_EQ(rec.dnsAddresses.first(), QStringLiteral("127.0.0.1"));
    EXPECT_EQ(s.DnsResult(), rec.dnsAddresses);
    EXPECT_EQ(s.State(), TKxSocketState::Closed);

    rec.events.clear();
    s.DnsLookup(QStringLiteral("no-such-host.invalid"));
    // A lookup for a failing name may take a while, so the wait is 15 s. Either of the two failure
    // codes is accepted.
    ASSERT_TRUE(WaitUntil([&] { return !rec.events.isEmpty(); }, 15000));
    EXPECT_TRUE(rec.events.first() == QLatin1String("dns 11001") ||
                rec.events.first() == QLatin1String("dns 11004"))
        << rec.events.first().toStdString();
    EXPECT_THAT(rec.dnsAddresses, IsEmpty());
}

TEST(KxSocket, ToolkitErrorsMapToWinsockCodes) {
    using E = QAbstractSocket;
    EXPECT_EQ(TKxSocket::WinsockCode(E::ConnectionRefusedError, {}), 10061);
    EXPECT_EQ(TKxSocket::WinsockCode(E::RemoteHostClosedError, {}), 10054);
    EXPECT_EQ(TKxSocket::WinsockCode(E::HostNotFoundError, {}), 11001);
    EXPECT_EQ(TKxSocket::WinsockCode(E::SocketTimeoutError, {}), 10060);
    EXPECT_EQ(TKxSocket::WinsockCode(E::AddressInUseError, {}), 10048);
    EXPECT_EQ(TKxSocket::WinsockCode(E::SocketAddressNotAvailableError, {}), 10049);
    EXPECT_EQ(TKxSocket::WinsockCode(E::SocketAccessError, {}), 10013);
    // A generic NetworkError is told apart by its message text. Unrecognised text falls back to
    // 10050.
    EXPECT_EQ(TKxSocket::WinsockCode(E::NetworkError, QStringLiteral("Connection timed out")),
              10060);
    EXPECT_EQ(TKxSocket::WinsockCode(E::NetworkError, QStringLiteral("Network unreachable")),
              10051);
    EXPECT_EQ(TKxSocket::WinsockCode(E::NetworkError, QStringLiteral("Host unreachable")), 10065);
    EXPECT_EQ(TKxSocket::WinsockCode(E::NetworkError, QStringLiteral("Something else")), 10050);
    EXPECT_EQ(TKxSocket::WinsockCode(E::UnknownSocketError, {}), 10053);
}

// ---- SOCKS handshakes, byte for byte ----

// A session through the scripted proxy; "HELLO" follows the last reply in
// the same write and must reach the client after sessionConnected.
struct TSocksRun {
    TScriptedProxy proxy;
    TKxSocket s;
    TSocketRecorder rec;
    explicit TSocksRun(const QHostAddress& at = QHostAddress(QStringLiteral("127.0.0.2")))
        : proxy(at) {
        rec.Attach(s);
        s.PeerLookupWaitMs = 2000;
    }
    bool Run(const char* level, const QString& target) {
        ViaProxy(s, proxy, level);
        s.Addr = target;
        // Port 2597 is 0x0A25, the "0a 25" that appears in every request below.
        s.Port = QStringLiteral("2597");
        return s.Connect();
    }
    bool WaitConnected() {
        return WaitUntil([&] { return rec.Has(QStringLiteral("connected 0")); });
    }
};

TEST(KxSocks, Socks4SendsTheIPv4RequestWithUserId) {
    TSocksRun r;
    r.s.SocksUsercode = QStringLiteral("kx");
    r.proxy.Expect(Hex("04 01 0a 25 0a 01 02 03 6b 78 00"))
        .Write(Hex("00 5a 00 00 00 00 00 00") + "HELLO")
        .Expect("ping");
    ASSERT_TRUE(r.Run("4", QStringLiteral("10.1.2.3")));
    ASSERT_TRUE(r.WaitConnected());
    EXPECT_EQ(r.s.PeerAddress(), QStringLiteral("10.1.2.3"));
    ASSERT_TRUE(WaitUntil([&] { return r.rec.received == "HELLO"; }));
    EXPECT_EQ(r.s.Send(QByteArray("ping")), 4);
    ASSERT_TRUE(WaitUntil([&] { return r.proxy.Done(); }));
    EXPECT_THAT(r.proxy.Mismatches, IsEmpty());
}

TEST(KxSocks, Socks4ResolvesANameItselfAndSendsItsAddress) {
    TSocksRun r;
    // SOCKS 4 cannot carry a name, so the client resolves localhost itself, to 7f 00 00 01. That
    // lookup is why the state reads DnsLookup right after Connect.
    r.proxy.Expect(Hex("04 01 0a 25 7f 00 00 01 00")).Write(Hex("00 5a 00 00 00 00 00 00"));
    ASSERT_TRUE(r.Run("4", QStringLiteral("localhost")));
    EXPECT_EQ(r.s.State(), TKxSocketState::DnsLookup);
    ASSERT_TRUE(r.WaitConnected());
    EXPECT_THAT(r.proxy.Mismatches, IsEmpty());
    EXPECT_EQ(r.s.PeerAddress(), QStringLiteral("127.0.0.1")) << "the target, not the proxy";
}

TEST(KxSocks, Socks4aSendsTheNameAfterTheUserId) {
    TSocksRun r;
    r.s.SocksUsercode = QStringLiteral("u");
    r.proxy.Expect(Hex("04 01 0a 25 00 00 00 01 75 00") + "localhost" + QByteArray(1, '\0'))
        .Write(Hex("00 5a 12 34 01 02 03 04") + "HELLO");
    ASSERT_TRUE(r.Run("4a", QStringLiteral("localhost")));
    ASSERT_TRUE(r.WaitConnected());
    EXPECT_THAT(r.proxy.Mismatches, IsEmpty());
    EXPECT_EQ(r.s.PeerAddress(), QStringLiteral("127.0.0.1"))
        << "resolved locally; the proxy is 127.0.0.2";
    ASSERT_TRUE(WaitUntil([&] { return r.rec.received == "HELLO"; }));
}

TEST(KxSocks, Socks5WithoutAuthenticationAndAnIPv4Target) {
    TSocksRun r;
    // The greeting offers the single method 00, no authentication, and the proxy accepts it with
    // 05 00. The request has address type 01 for IPv4. The reply binds 7f 00 00 03 on port 0x1f90,
    // which is 8080.
    r.proxy.Expect(Hex("05 01 00"))
        .Write(Hex("05 00"))
        .Expect(Hex("05 01 00 01 0a 01 02 03 0a 25"))
        .Write(Hex("05 00 00 01 7f 00 00 03 1f 90") + "HELLO");
    ASSERT_TRUE(r.Run("5", QStringLiteral("10.1.2.3")));
    ASSERT_TRUE(r.WaitConnected());
    EXPECT_THAT(r.proxy.Mismatches, IsEmpty());
    EXPECT_EQ(r.s.SocksBoundAddress(), QStringLiteral("127.0.0.3"));
    EXPECT_EQ(r.s.SocksBoundPort(), 8080);
    EXPECT_EQ(r.s.PeerAddress(), QStringLiteral("10.1.2.3")) << "not the proxy's bound address";
    ASSERT_TRUE(WaitUntil([&] { return r.rec.received == "HELLO"; }));
}

TEST(KxSocks, Socks5UserPasswordDomainTargetAndAReplySplitAcrossWrites) {
    TSocksRun r;
    r.s.SocksAuthentication = true;
    r.s.SocksUsercode = QStringLiteral("user");
    r.s.SocksPassword = QStringLiteral("pass");
    // Offering methods 00 and 02 lets the proxy choose 02, user/password. That sub-negotiation is
    // 01, then length-prefixed "user" and "pass", and the proxy replies 01 00 for success. The
    // name travels as address type 03 with length 9. The reply is split over three writes with
    // pauses, so the client must reassemble the bound name "proxy" from "pr" and "oxy".
    r.proxy.Expect(Hex("05 02 00 02"))
        .Write(Hex("05 02"))
        .Expect(Hex("01 04") + "user" + Hex("04") + "pass")
        .Write(Hex("01 00"))
        .Expect(Hex("05 01 00 03 09") + "localhost" + Hex("0a 25"))
        .Write(Hex("05 00"))
        .Pause(40)
        .Write(Hex("00 03 05") + "pr")
        .Pause(40)
        .Write("oxy" + Hex("1f 90") + "HI");
    ASSERT_TRUE(r.Run("5", QStringLiteral("localhost")));
    ASSERT_TRUE(r.WaitConnected());
    EXPECT_THAT(r.proxy.Mismatches, IsEmpty());
    EXPECT_EQ(r.s.SocksBoundAddress(), QStringLiteral("proxy"));
    EXPECT_EQ(r.s.PeerAddress(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return r.rec.received == "HI"; }));
}

TEST(KxSocks, Socks5IPv6TargetAndReply) {
    TSocksRun r;
    r.proxy.Expect(Hex("05 01 00"))
        .Write(Hex("05 00"))
        .Expect(Hex("05 01 00 04 00000000000000000000000000000001 0a 25"))
        .Write(Hex("05 00 00 04 20010db8000000000000000000000001 00 50"));
    // "::1" is sent as address type 04 with 16 bytes. The reply binds 2001:db8::1 on port 0x0050.
    ASSERT_TRUE(r.Run("5", QStringLiteral("::1")));
    ASSERT_TRUE(r.WaitConnected());
    EXPECT_THAT(r.proxy.Mismatches, IsEmpty());
    EXPECT_EQ(r.s.SocksBoundAddress(), QStringLiteral("2001:db8::1"));
    EXPECT_EQ(r.s.PeerAddress(), QStringLiteral("::1"));
}

TEST(KxSocks, FailuresReportSocksErrorThenConnectedAndClosedWithTheCode) {
    struct TCase {
        const char* name;
        const char* level;
        bool auth;
        std::vector<TScriptedProxy::TStep> steps;
        int code;
    };
    using S = TScriptedProxy::TStep;
    // These requests end in a bare NUL: the level 4 cases without auth clear the user ID below.
    const QByteArray v4req = Hex("04 01 0a 25 0a 01 02 03 00");
    const QByteArray v5req = Hex("05 01 00 01 0a 01 02 03 0a 25");
    // Each case maps a SOCKS refusal to a code. SOCKS 4 5b gives 10061 and 5c gives 10013. SOCKS 5
    // reply 05 gives 10061, 02 gives 10013 and 04 gives 10065. A failed password or method ff
    // gives 10013. A SOCKS 4 style answer gives 10053. A close mid-handshake gives 10057.
    const TCase cases[] = {
        {"socks 4 rejected",
         "4",
         false,
         {{S::Expect, v4req}, {S::Write, Hex("00 5b 0000 00000000")}},
         10061},
        {"socks 4 identd",
         "4",
         false,
         {{S::Expect, v4req}, {S::Write, Hex("00 5c 0000 00000000")}},
         10013},
        {"socks 5 refused",
         "5",
         false,
         {{S::Expect, Hex("05 01 00")},
          {S::Write, Hex("05 00")},
          {S::Expect, v5req},
          {S::Write, Hex("05 05 00 01 00000000 0000")}},
         10061},
        {"socks 5 not allowed",
         "5",
         false,
         {{S::Expect, Hex("05 01 00")},
          {S::Write, Hex("05 00")},
          {S::Expect, v5req},
          {S::Write, Hex("05 02")},
          {S::Close}},
         10013},
        {"socks 5 host unreachable",
         "5",
         false,
         {{S::Expect, Hex("05 01 00")},
          {S::Write, Hex("05 00")},
          {S::Expect, v5req},
          {S::Write, Hex("05 04 00 01 00000000 0000")}},
         10065},
        {"socks 5 bad password",
         "5",
         true,
         {{S::Expect, Hex("05 02 00 02")},
          {S::Write, Hex("05 02")},
          {S::Expect, Hex("01 01 75 01 70")},
          {S::Write, Hex("01 01")},
          {S::Close}},
         10013},
        {"socks 5 no acceptable method",
         "5",
         true,
         {{S::Expect, Hex("05 02 00 02")}, {S::Write, Hex("05 ff")}},
         10013},
        {"socks 5 answered by a socks 4 proxy",
         "5",
         false,
         {{S::Expect, Hex("05 01 00")}, {S::Write, Hex("00 5b")}},
         10053},
        {"proxy closes mid-handshake",
         "5",
         false,
         {{S::Expect, Hex("05 01 00")}, {S::Close}},
         10057},
        {"proxy closes after half a reply",
         "4",
         false,
         {{S::Expect, v4req}, {S::Write, Hex("00 5a 00")}, {S::Close}},
         10057},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TSocksRun r(QHostAddress::LocalHost);
        r.s.SocksAuthentication = c.auth;
        // With "u" and "p", the bad-password case expects 01 01 75 01 70.
        r.s.SocksUsercode = QStringLiteral("u");
        r.s.SocksPassword = QStringLiteral("p");
        if (!c.auth && QByteArray(c.level) == "4") r.s.SocksUsercode.clear();
        // Only Expect, Write and Close are copied into the proxy script; the table holds no
        // pauses.
        for (const auto& st : c.steps) {
            if (st.kind == S::Expect) r.proxy.Expect(st.bytes);
            if (st.kind == S::Write) r.proxy.Write(st.bytes);
            if (st.kind == S::Close) r.proxy.Close();
        }
        ASSERT_TRUE(r.Run(c.level, QStringLiteral("10.1.2.3")));
        const QString code = QString::number(c.code);
        ASSERT_TRUE(WaitUntil([&] { return r.rec.Has(QStringLiteral("closed ") + code); }))
            << r.rec.events.join(QLatin1Char(',')).toStdString();
        // Every failure reports the code three times, in this order: socks, connected, closed.
        EXPECT_EQ(r.rec.Outcome(),
                  QStringList({QStringLiteral("socks ") + code, QStringLiteral("connected ") + code,
                               QStringLiteral("closed ") + code}));
        EXPECT_THAT(r.proxy.Mismatches, IsEmpty());
        EXPECT_EQ(r.s.LastError(), c.code);
        EXPECT_EQ(r.s.State(), TKxSocketState::Closed);
    }
}

TEST(KxSocks, AStalledHandshakeTimesOutWith10060) {
    TSocksRun r;
    r.s.SocksTimeoutMs = 150;
    // The proxy reads the greeting but never answers, so the 150 ms SOCKS timeout ends the session
    // with 10060.
    r.proxy.Expect(Hex("05 01 00"));
    ASSERT_TRUE(r.Run("5", QStringLiteral("10.1.2.3")));
    ASSERT_TRUE(WaitUntil([&] { return r.rec.Has(QStringLiteral("closed 10060")); }));
    EXPECT_THAT(r.rec.Outcome(), ElementsAre("socks 10060", "connected 10060", "closed 10060"));
}

TEST(KxSocks, AnUnreachableProxyIsAPlainConnectFailure) {
    TKxSocket s;
    TSocketRecorder rec;
    rec.Attach(s);
    s.SocksServer = QStringLiteral("127.0.0.1");
    s.SocksPort = QString::number(ClosedPort());
    s.Addr = QStringLiteral("10.1.2.3");
    s.Port = QStringLiteral("2597");
    ASSERT_TRUE(s.Connect());
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("closed 10061")); }));
    // An unreachable proxy fails like a refused direct connect, with no socks event.
    EXPECT_THAT(rec.Outcome(), ElementsAre("connected 10061", "closed 10061"));
}

TEST(KxSocks, TheProxyClosingTheTunnelEndsTheSession) {
    TSocksRun r;
    r.proxy.Expect(Hex("05 01 00"))
        .Write(Hex("05 00"))
        .Expect(Hex("05 01 00 01 0a 01 02 03 0a 25"))
        .Write(Hex("05 00 00 01 00000000 0000") + "BYE")
        .Close();
    ASSERT_TRUE(r.Run("5", QStringLiteral("10.1.2.3")));
    ASSERT_TRUE(WaitUntil([&] { return r.rec.Has(QStringLiteral("closed 10054")); }));
    // A close after a successful handshake delivers the tunnelled "BYE" and ends with 10054, as a
    // plain remote close does.
    EXPECT_THAT(r.rec.Outcome(), ElementsAre("connected 0", "closed 10054"));
    EXPECT_EQ(r.rec.received, "BYE");
}

} // namespace
} // namespace kx
