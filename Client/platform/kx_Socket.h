// TKxSocket: the asynchronous TCP client socket of the quote feed and the
// history loader. One QTcpSocket per connection, optionally through a SOCKS
// 4, 4a or 5 proxy with a handshake of our own, errors reported as the
// Winsock codes the program's texts and reporters use.
//
// Promises:
//  - Nothing blocks: no waitFor* call, no nested event loop, no event
//    processing inside a handler. Send buffers, Receive returns what is
//    buffered (0 when nothing).
//  - Every Connect() that returned true ends in exactly one
//    sessionConnected(error): 0 once the session (and the proxy's tunnel)
//    is up, else the failure's code, then followed by sessionClosed(error).
//    A SOCKS failure first emits socksError(code). A session that was up
//    ends with one sessionClosed(error). Close() on an open socket emits
//    sessionClosed(0) before it returns. Handlers may call Close() or
//    Connect() or destroy the socket's owner's state; the socket copes.
//  - Bytes that follow the proxy's final reply are kept for the session.
//
// Error codes (LastError, and the signals' arguments):
//   connection refused                  10061 WSAECONNREFUSED
//   timed out (connect, SOCKS handshake) 10060 WSAETIMEDOUT
//   host not found                      11001 WSAHOST_NOT_FOUND
//   name without an address             11004 WSANO_DATA
//   network unreachable                 10051 WSAENETUNREACH
//   host unreachable                    10065 WSAEHOSTUNREACH
//   other network failure               10050 WSAENETDOWN
//   remote closed (FIN or RST: the toolkit does not tell them apart)
//                                       10054 WSAECONNRESET
//   unknown socket failure              10053 WSAECONNABORTED
//   address in use                      10048 WSAEADDRINUSE
//   address not available               10049 WSAEADDRNOTAVAIL
//   access denied                       10013 WSAEACCES
//   out of resources                    10055 WSAENOBUFS
//   unsupported operation               10045 WSAEOPNOTSUPP
//   bad argument (port, name, user)     10022 WSAEINVAL
//   would block                         10035 WSAEWOULDBLOCK
//   operation in progress               10036 WSAEINPROGRESS
//   send while not connected            10057 WSAENOTCONN
//   IPv6 target with SOCKS 4            10047 WSAEAFNOSUPPORT
// SOCKS failures (reported through socksError):
//   proxy closed during the handshake   10057 WSAENOTCONN
//   malformed reply, wrong version      10053 WSAECONNABORTED
//   SOCKS 5 no acceptable method (FF),
//   user/password refused, SOCKS 4 91/92/93 identd refusals (92, 93)
//                                       10013 WSAEACCES
//   SOCKS 4 91 request rejected         10061 WSAECONNREFUSED
//   SOCKS 5 reply 1 general failure     10053, 2 not allowed 10013,
//     3 network unreachable 10051, 4 host unreachable 10065,
//     5 connection refused 10061, 6 TTL expired 10060,
//     7 command not supported 10045, 8 address type not supported 10047
//
// Peer address behind a proxy. The socket's own peer is the proxy, so it is
// never reported. PeerAddress() answers:
//   - without a proxy: the address the socket is connected to;
//   - with a proxy and a target given as an address: that address;
//   - with a proxy and a target given as a name: the name resolved locally.
//     SOCKS 4 resolves it before connecting anyway; for 4a and 5 a local
//     lookup runs while the proxy connects, and sessionConnected waits for
//     it at most PeerLookupWaitMs. When the name does not resolve locally
//     the answer is empty: nothing should be stored then.
// The proxy's BND.ADDR is not used: for a CONNECT it is the proxy's own
// outgoing address, not the target's. It is kept as SocksBoundAddress().
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

class QTcpSocket;
class QHostInfo;

namespace kx {

enum class TKxSocketState { Closed, DnsLookup, Connecting, SocksHandshake, Connected };

// Winsock codes the program uses by name.
namespace wsa {
inline constexpr int kAccess = 10013;
inline constexpr int kInvalid = 10022;
inline constexpr int kWouldBlock = 10035;
inline constexpr int kInProgress = 10036;
inline constexpr int kMsgSize = 10040;
inline constexpr int kOpNotSupp = 10045;
inline constexpr int kAfNoSupport = 10047;
inline constexpr int kAddrInUse = 10048;
inline constexpr int kAddrNotAvail = 10049;
inline constexpr int kNetDown = 10050;
inline constexpr int kNetUnreach = 10051;
inline constexpr int kConnAborted = 10053;
inline constexpr int kConnReset = 10054;
inline constexpr int kNoBufs = 10055;
inline constexpr int kNotConn = 10057;
inline constexpr int kTimedOut = 10060;
inline constexpr int kConnRefused = 10061;
inline constexpr int kHostUnreach = 10065;
inline constexpr int kHostNotFound = 11001;
inline constexpr int kTryAgain = 11002;
inline constexpr int kNoData = 11004;
} // namespace wsa

class TKxSocket : public QObject {
    Q_OBJECT
public:
    explicit TKxSocket(QObject* parent = nullptr);
    ~TKxSocket() override;

    // ---- Settings, read by Connect ----
    QString Addr;        // target host name or address
    QString Port;        // target port, decimal
    QString SocksServer; // empty: no proxy
    QString SocksPort = QStringLiteral("1080");
    QString SocksLevel = QStringLiteral("5"); // "4", "4A" or "5"
    QString SocksUsercode;                    // SOCKS 4 user ID, SOCKS 5 user
    QString SocksPassword;                    // SOCKS 5 password
    bool SocksAuthentication = false;         // SOCKS 5: offer user/password (RFC 1929)
    int SocksTimeoutMs = 30000;               // the whole proxy handshake
    int PeerLookupWaitMs = 3000;              // see the peer address rule above

    // Starts connecting. False (LastError set, no signal) when the settings
    // cannot work: bad port, an IPv6 target for SOCKS 4, a name or
    // credential longer than SOCKS allows, an unknown SOCKS level.
    bool Connect();
    // Closes at once; bytes still waiting to go out are sent in the
    // background. Emits sessionClosed(0) when the socket was not closed.
    void Close();

    // Queues bytes for sending; the count accepted, or -1 with LastError
    // 10057 when no session is up.
    qint64 Send(const QByteArray& bytes);
    qint64 Send(const char* data, qint64 length);
    // Up to n buffered bytes into `into`; 0 when nothing is buffered.
    qint64 Receive(char* into, qint64 n);
    qint64 BytesAvailable() const;

    TKxSocketState State() const;
    int LastError() const { return m_lastError; }
    // Dotted IPv4 (or IPv6 text) of the target; see the rule above.
    QString PeerAddress() const { return m_peerAddress; }
    // What the proxy reported as its bound address and port (SOCKS 5).
    QString SocksBoundAddress() const { return m_boundAddress; }
    quint16 SocksBoundPort() const { return m_boundPort; }

    // While paused, dataAvailable is held back; Resume reports buffered
    // data through a queued call.
    void Pause();
    void Resume();
    bool Paused() const { return m_paused; }

    // Asynchronous name lookup; dnsLookupDone reports it (IPv4 addresses
    // first). A new lookup or Close cancels the one running.
    void DnsLookup(const QString& host);
    void CancelDnsLookup();
    QStringList DnsResult() const { return m_dnsResult; }

    // The Winsock code of a toolkit socket error (the text tells apart the
    // toolkit's several "network error" cases).
    static int WinsockCode(QAbstractSocket::SocketError error, const QString& text);

Q_SIGNALS:
    void sessionConnected(int error);
    void dataAvailable();
    void sessionClosed(int error);
    void socksError(int error);
    void dnsLookupDone(int error, const QStringList& addresses);

private:
    enum class TSocksStep { None, V4Reply, V5Method, V5Auth, V5Reply };

    bool UsesSocks() const { return !SocksServer.trimmed().isEmpty(); }
    void StartTcp();
    void OnTcpConnected();
    void OnReadyRead();
    void ScheduleSettle();
    void Settle();
    void ProcessSocks();
    void SendSocksRequest();
    void HandshakeDone();
    void EnterConnected();
    void FailConnect(int code, bool socks);
    void ReleaseTcp(bool graceful);
    void OnDnsDone(const QHostInfo& info);
    void OnTargetLookup(const QHostInfo& info);
    void OnPeerLookup(const QHostInfo& info);
    static QStringList Addresses(const QHostInfo& info);

    QTcpSocket* m_sock = nullptr;
    TKxSocketState m_state = TKxSocketState::Closed;
    TSocksStep m_step = TSocksStep::None;
    int m_lastError = 0;
    bool m_paused = false;
    bool m_settleQueued = false;
    bool m_resumeQueued = false;
    quint64 m_generation = 0; // bumped by each Connect and Close

    // The attempt's settings as Connect checked them.
    quint16 m_port = 0;
    quint16 m_socksPort = 0;
    int m_level = 0; // 4, 41 (4a) or 5
    QString m_target;
    QByteArray m_targetV4; // 4 bytes when the target address is known IPv4
    QByteArray m_targetV6; // 16 bytes for an IPv6 target

    QString m_peerAddress;
    QString m_boundAddress;
    quint16 m_boundPort = 0;
    int m_peerLookupId = -1;
    bool m_peerLookupPending = false;
    bool m_handshakeDone = false;
    int m_targetLookupId = -1;
    int m_dnsLookupId = -1;
    QStringList m_dnsResult;
    QTimer m_socksTimer;
    QTimer m_peerWaitTimer;
};

} // namespace kx
