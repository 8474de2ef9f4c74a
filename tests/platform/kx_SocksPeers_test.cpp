// The socket against real SOCKS servers started on loopback: microsocks
// (SOCKS 5 with user and password) and dante (SOCKS 4 and 5). Skipped,
// with the reason, when the server is not installed.
#include "kx_Socket.h"

#include "kx_SocketTestUtil.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>

namespace kx {
namespace {

using test::TSocketRecorder;
using test::WaitUntil;

// Listens on port 0 so the system picks an unused loopback port, then returns that number. The
// server closes when it leaves scope, so the port is free again, either for a daemon to bind or,
// in the refused-target test, with nothing listening on it.
quint16 FreePort() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

// Greets every connection with "READY" and echoes what it receives.
struct TEchoTarget {
    // Bound to an ephemeral loopback port. RoundTrip reads that port back and hands it to the
    // proxy as the destination.
    QTcpServer server;
    TEchoTarget() {
        server.listen(QHostAddress::LocalHost, 0);
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            QTcpSocket* c = server.nextPendingConnection();
            // The greeting goes out before the client sends anything. That lets RoundTrip tell the
            // greeting from the echo, because after sending "quote" the accumulated data must be
            // exactly "READYquote".
            c->write("READY");
            // The socket from nextPendingConnection is a child of the server, so it lives as long
            // as the fixture's target. The connection context is the socket itself.
            QObject::connect(c, &QTcpSocket::readyRead, c, [c] { c->write(c->readAll()); });
        });
    }
};

// True once something accepts connections on 127.0.0.1:port.
bool WaitListening(quint16 port) {
    // Each outer attempt makes a fresh probe. The inner wait lets that one connection attempt
    // finish, leaving the lookup and connecting states, before its state is read. A refused
    // attempt therefore yields false and the outer wait tries again.
    return WaitUntil(
        [port] {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost, port);
            WaitUntil(
                [&] {
                    return probe.state() != QAbstractSocket::ConnectingState &&
                           probe.state() != QAbstractSocket::HostLookupState;
                },
                200);
            // Only a finished, successful connect counts. A probe still connecting when the inner
            // wait gives up also yields false.
            return probe.state() == QAbstractSocket::ConnectedState;
        },
        5000);
}

// A server process that ends with the test.
struct TDaemon {
    QProcess proc;
    // Asks the process to end and gives it 2000 ms. It is killed only if it is still running, and
    // the second wait lets the kill complete before the QProcess is destroyed.
    ~TDaemon() {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(2000)) proc.kill();
            proc.waitForFinished(1000);
        }
    }
};

// Connects through the proxy to the echo target, checks the greeting, one
// echo round trip and the peer address.
void RoundTrip(TKxSocket& s, TEchoTarget& target, const QString& targetHost) {
    // Attached before Connect so that the recorder sees every event from the first one.
    TSocketRecorder rec;
    rec.Attach(s);
    // Addr and Port name the destination behind the proxy. The proxy itself comes from the
    // fixture's Aim.
    s.Addr = targetHost;
    s.Port = QString::number(target.server.serverPort());
    // A true return only means the attempt began. The result arrives later as an event, which is
    // why the next step waits for an outcome to be recorded.
    ASSERT_TRUE(s.Connect()) << s.LastError();
    ASSERT_TRUE(WaitUntil([&] { return !rec.Outcome().isEmpty(); }));
    // On any other outcome, the whole event list is printed to show which stage failed.
    ASSERT_EQ(rec.Outcome().first(), QStringLiteral("connected 0"))
        << rec.events.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(s.PeerAddress(), QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(WaitUntil([&] { return rec.received == "READY"; }));
    s.Send(QByteArray("quote"));
    ASSERT_TRUE(WaitUntil([&] { return rec.received == "READYquote"; }));
    s.Close();
}

// A fresh daemon is started for each test, because gtest builds a new fixture per test. Members
// are destroyed in reverse order, so the echo target goes first and the daemon is stopped after
// it.
class MicrosocksPeer : public ::testing::Test {
protected:
    void SetUp() override {
        const QString exe = QStandardPaths::findExecutable(QStringLiteral("microsocks"));
        // GTEST_SKIP inside SetUp skips the test body and records the message as the reason.
        if (exe.isEmpty())
            GTEST_SKIP() << "microsocks is not installed (scripts/setup installs it)";
        port = FreePort();
        // The password contains a space. QProcess passes each list element as one argument, so no
        // quoting is needed.
        daemon.proc.start(exe,
                          {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                           QString::number(port), QStringLiteral("-u"), QStringLiteral("kxuser"),
                           QStringLiteral("-P"), QStringLiteral("kx secret")});
        // waitForStarted only shows that the process launched. WaitListening then waits until its
        // port actually accepts connections.
        ASSERT_TRUE(daemon.proc.waitForStarted(3000));
        ASSERT_TRUE(WaitListening(port)) << "microsocks did not start listening";
    }
    // The user is fixed and the password is a parameter, so the wrong-password test can reuse this
    // setup.
    void Aim(TKxSocket& s, const QString& password) {
        s.SocksServer = QStringLiteral("127.0.0.1");
        s.SocksPort = QString::number(port);
        s.SocksLevel = QStringLiteral("5");
        s.SocksAuthentication = true;
        s.SocksUsercode = QStringLiteral("kxuser");
        s.SocksPassword = password;
    }
    TDaemon daemon;
    quint16 port = 0;
    TEchoTarget target;
};

// One socket gives the destination as a literal address and a second gives it as a name. Both must
// complete the greeting and echo round trip.
TEST_F(MicrosocksPeer, Socks5WithUserAndPasswordToAnAddressAndToAName) {
    TKxSocket s;
    Aim(s, QStringLiteral("kx secret"));
    RoundTrip(s, target, QStringLiteral("127.0.0.1"));
    TKxSocket named;
    Aim(named, QStringLiteral("kx secret"));
    RoundTrip(named, target, QStringLiteral("localhost"));
}

TEST_F(MicrosocksPeer, AWrongPasswordIsASocksErrorWith10013) {
    TKxSocket s;
    Aim(s, QStringLiteral("wrong"));
    TSocketRecorder rec;
    rec.Attach(s);
    s.Addr = QStringLiteral("127.0.0.1");
    s.Port = QString::number(target.server.serverPort());
    // Connect still returns true with a wrong password, because the failure arrives asynchronously
    // as events.
    ASSERT_TRUE(s.Connect());
    // The close event carrying the code is the last one awaited. The first outcome entry must be
    // the SOCKS failure with the same code, not a connection result.
    ASSERT_TRUE(WaitUntil([&] { return rec.Has(QStringLiteral("closed 10013")); }))
        << rec.events.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(rec.Outcome().first(), QStringLiteral("socks 10013"));
}

class DantePeer : public ::testing::Test {
protected:
    void SetUp() override {
        // Also looked for in /usr/sbin, which may not be on PATH.
        QString exe = QStandardPaths::findExecutable(QStringLiteral("danted"));
        if (exe.isEmpty())
            exe = QStandardPaths::findExecutable(QStringLiteral("danted"),
                                                 {QStringLiteral("/usr/sbin")});
        if (exe.isEmpty()) GTEST_SKIP() << "danted is not installed (scripts/setup installs it)";
        ASSERT_TRUE(dir.isValid());
        port = FreePort();
        // The log goes into the temporary directory. The daemon listens and sends out on loopback
        // only, and neither the client method nor the SOCKS method requires authentication.
        QByteArray conf = "logoutput: " + dir.filePath(QStringLiteral("danted.log")).toUtf8() +
                          "\n"
                          "internal: 127.0.0.1 port = " +
                          QByteArray::number(port) +
                          "\n"
                          "external: 127.0.0.1\n"
                          "clientmethod: none\n"
                          "socksmethod: none\n";
        // The privileged and unprivileged user lines are written only when the test runs with
        // effective user ID 0.
        if (geteuid() == 0) conf += "user.privileged: root\nuser.unprivileged: nobody\n";
        conf += "client pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n}\n"
                "socks pass {\n from: 127.0.0.0/8 to: 0.0.0.0/0\n protocol: tcp\n"
                " command: connect\n}\n";
        QFile f(dir.filePath(QStringLiteral("danted.conf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(conf);
        f.close();
        daemon.proc.start(exe, {QStringLiteral("-f"), f.fileName(), QStringLiteral("-N"),
                                QStringLiteral("1"), QStringLiteral("-p"),
                                dir.filePath(QStringLiteral("danted.pid"))});
        ASSERT_TRUE(daemon.proc.waitForStarted(3000));
        // If the port never opens, the daemon's standard error is attached to the failure message.
        ASSERT_TRUE(WaitListening(port))
            << "danted did not start listening: " << daemon.proc.readAllStandardError().data();
    }
    // No authentication is configured. Only the protocol level changes between tests, and the
    // SOCKS 4 test sets a usercode itself.
    void Aim(TKxSocket& s, const char* level) {
        s.SocksServer = QStringLiteral("127.0.0.1");
        s.SocksPort = QString::number(port);
        s.SocksLevel = QString::fromLatin1(level);
    }
    QTemporaryDir dir;
    TDaemon daemon;
    quint16 port = 0;
    TEchoTarget target;
};

// Under level 4 the named destination "localhost" is resolved by the socket before the request is
// sent, as the test name says. The test passes only if both round trips succeed.
TEST_F(DantePeer, Socks4ToAnAddressAndToANameResolvedByUs) {
    TKxSocket s;
    Aim(s, "4");
    s.SocksUsercode = QStringLiteral("kx");
    RoundTrip(s, target, QStringLiteral("127.0.0.1"));
    TKxSocket named;
    Aim(named, "4");
    RoundTrip(named, target, QStringLiteral("localhost"));
}

// dante does not speak 4a (it rejects the request with 91); SOCKS 5 carries
// the name to it instead.
TEST_F(DantePeer, Socks5ToAName) {
    TKxSocket s;
    Aim(s, "5");
    RoundTrip(s, target, QStringLiteral("localhost"));
}

TEST_F(DantePeer, ARefusedTargetIsASocksError) {
    TKxSocket s;
    Aim(s, "5");
    TSocketRecorder rec;
    rec.Attach(s);
    s.Addr = QStringLiteral("127.0.0.1");
    // FreePort returns a port with nothing listening on it, so the proxy's onward connect is
    // refused.
    s.Port = QString::number(FreePort());
    ASSERT_TRUE(s.Connect());
    // The test waits for three outcome entries before checking that the first is the SOCKS failure
    // and its code.
    ASSERT_TRUE(WaitUntil([&] { return rec.Outcome().size() == 3; }))
        << rec.events.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(rec.Outcome().first(), QStringLiteral("socks 10061"));
}

} // namespace
} // namespace kx
