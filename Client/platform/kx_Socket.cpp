/*
 * Opens a TCP session to Addr:Port, either directly or through a SOCKS 4, 4A or 5 proxy, and
 * reports progress through sessionConnected, socksError, sessionClosed and dataAvailable. Connect
 * validates the settings and calls StartTcp, after a DNS lookup first for plain SOCKS 4 names.
 * OnTcpConnected sends the first proxy message, and ProcessSocks steps through the replies until
 * HandshakeDone and EnterConnected. m_generation rises on every close or new attempt, and each
 * queued callback, lookup result and post-emit check compares it, so work left over from an
 * earlier attempt does nothing. A separate DnsLookup service resolves names for callers.
 */
#include "kx_Socket.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkProxy>
#include <QTcpSocket>
#include <QUrl>

namespace kx {

namespace {

// SOCKS constants (SOCKS 4 protocol note, RFC 1928, RFC 1929).
constexpr char kSocks4Version = 4;
constexpr char kSocksConnect = 1;
// SOCKS 4 reply codes 90 to 93: granted, rejected, no identd reachable, identd user mismatch.
constexpr unsigned char kSocks4Granted = 90;
constexpr unsigned char kSocks4Rejected = 91;
constexpr unsigned char kSocks4NoIdentd = 92;
constexpr unsigned char kSocks4IdentdMismatch = 93;
constexpr char kSocks5Version = 5;
constexpr unsigned char kMethodNone = 0;
constexpr unsigned char kMethodUserPass = 2;
constexpr unsigned char kMethodRefused = 0xFF;
constexpr char kAuthVersion = 1;
constexpr unsigned char kAtypIPv4 = 1;
constexpr unsigned char kAtypDomain = 3;
constexpr unsigned char kAtypIPv6 = 4;

// Maps a SOCKS 5 REP byte to a Winsock-style code. 1 (general failure) and any unknown value
// become connection aborted.
int Socks5ReplyCode(unsigned char rep) {
    switch (rep) {
    case 2:
        return wsa::kAccess;
    case 3:
        return wsa::kNetUnreach;
    case 4:
        return wsa::kHostUnreach;
    case 5:
        return wsa::kConnRefused;
    case 6:
        return wsa::kTimedOut;
    case 7:
        return wsa::kOpNotSupp;
    case 8:
        return wsa::kAfNoSupport;
    default:
        return wsa::kConnAborted;
    }
}

// Accepts 1 to 65535 after trimming. "0", "70000" or "abc" fail and leave port unchanged.
bool ParsePort(const QString& text, quint16& port) {
    bool ok = false;
    const uint p = text.trimmed().toUInt(&ok);
    if (!ok || p == 0 || p > 65535) return false;
    port = static_cast<quint16>(p);
    return true;
}

// High byte first: port 8080 (0x1F90) appends 0x1F, then 0x90.
void PutPort(QByteArray& out, quint16 port) {
    out.append(static_cast<char>(port >> 8));
    out.append(static_cast<char>(port & 0xFF));
}

QByteArray V4Bytes(quint32 ip) {
    QByteArray b(4, '\0');
    b[0] = static_cast<char>(ip >> 24);
    b[1] = static_cast<char>(ip >> 16);
    b[2] = static_cast<char>(ip >> 8);
    b[3] = static_cast<char>(ip);
    return b;
}

// An address as text, IPv4-mapped IPv6 shown as dotted IPv4.
QString AddressText(const QHostAddress& a) {
    bool ok = false;
    const quint32 v4 = a.toIPv4Address(&ok);
    if (ok) return QHostAddress(v4).toString();
    return a.toString();
}

} // namespace

// m_socksTimer bounds the whole proxy handshake. m_peerWaitTimer bounds how long a finished
// handshake waits for the peer-name lookup before connecting anyway.
TKxSocket::TKxSocket(QObject* parent) : QObject(parent) {
    m_socksTimer.setSingleShot(true);
    m_peerWaitTimer.setSingleShot(true);
    connect(&m_socksTimer, &QTimer::timeout, this, [this] {
        if (m_state == TKxSocketState::SocksHandshake && !m_handshakeDone)
            FailConnect(wsa::kTimedOut, true);
    });
    connect(&m_peerWaitTimer, &QTimer::timeout, this, [this] {
        if (m_state == TKxSocketState::SocksHandshake && m_handshakeDone) EnterConnected();
    });
}

// ReleaseTcp(false) aborts at once, so unsent bytes are dropped on destruction.
TKxSocket::~TKxSocket() {
    ++m_generation;
    CancelDnsLookup();
    if (m_targetLookupId >= 0) QHostInfo::abortHostLookup(m_targetLookupId);
    if (m_peerLookupId >= 0) QHostInfo::abortHostLookup(m_peerLookupId);
    ReleaseTcp(false);
}

TKxSocketState TKxSocket::State() const {
    // With no session and a standalone DnsLookup running, the state reports DnsLookup.
    if (m_state == TKxSocketState::Closed && m_dnsLookupId >= 0) return TKxSocketState::DnsLookup;
    return m_state;
}

// Closes any previous session, emitting sessionClosed(0) if one was open, then resets per-attempt
// state. A false return with m_lastError set means nothing was started and no signal follows.
bool TKxSocket::Connect() {
    if (m_state != TKxSocketState::Closed) Close();
    ++m_generation;
    m_lastError = 0;
    m_step = TSocksStep::None;
    m_handshakeDone = false;
    m_peerLookupPending = false;
    m_peerAddress.clear();
    m_boundAddress.clear();
    m_boundPort = 0;
    m_targetV4.clear();
    m_targetV6.clear();

    m_target = Addr.trimmed();
    if (m_target.isEmpty() || !ParsePort(Port, m_port)) {
        m_lastError = wsa::kInvalid;
        return false;
    }
    QHostAddress literal;
    // Literals are converted once: IPv4, including IPv4-mapped IPv6, to 4 bytes, and other IPv6 to
    // 16. For names, both stay empty.
    const bool isLiteral = literal.setAddress(m_target);
    if (isLiteral) {
        bool v4 = false;
        const quint32 ip = literal.toIPv4Address(&v4);
        if (v4) {
            m_targetV4 = V4Bytes(ip);
        } else {
            const Q_IPV6ADDR a = literal.toIPv6Address();
            m_targetV6 = QByteArray(reinterpret_cast<const char*>(a.c), 16);
        }
        m_peerAddress = AddressText(literal);
    }

    if (!UsesSocks()) {
        StartTcp();
        return true;
    }

    // Case and surrounding spaces are ignored, so " 4a" selects 4A, which is stored as 41.
    const QString level = SocksLevel.trimmed().toUpper();
    if (level == QLatin1String("4")) {
        m_level = 4;
    } else if (level == QLatin1String("4A")) {
        m_level = 41;
    } else if (level == QLatin1String("5")) {
        m_level = 5;
    } else {
        m_lastError = wsa::kInvalid;
        return false;
    }
    if (!ParsePort(SocksPort, m_socksPort)) {
        m_lastError = wsa::kInvalid;
        return false;
    }
    // SOCKS 4 and 4A requests carry only IPv4 addresses, so an IPv6 literal fails before any
    // connection is made.
    if (m_level != 5 && !m_targetV6.isEmpty()) {
        m_lastError = wsa::kAfNoSupport;
        return false;
    }
    // Non-ASCII names go out in ACE form. SOCKS 5 gives the name one length byte, so the limit is
    // 255.
    const QByteArray ace = isLiteral ? QByteArray() : QUrl::toAce(m_target);
    if (!isLiteral && (ace.isEmpty() || ace.size() > 255)) {
        m_lastError = wsa::kInvalid;
        return false;
    }
    if (m_level != 5 && SocksUsercode.contains(QChar(0))) {
        m_lastError = wsa::kInvalid; // the user ID ends at its first NUL
        return false;
    }
    // Username and password each have a one-byte length, and the username must not be empty.
    if (m_level == 5 && SocksAuthentication) {
        const qsizetype u = SocksUsercode.toUtf8().size();
        if (u < 1 || u > 255 || SocksPassword.toUtf8().size() > 255) {
            m_lastError = wsa::kInvalid;
            return false;
        }
    }

    // gen lets a lookup that finishes after Close or a new Connect be ignored.
    const quint64 gen = m_generation;
    // TCP starts only from OnTargetLookup, once an IPv4 address is known.
    if (!isLiteral && m_level == 4) {
        // Plain SOCKS 4 carries only an IPv4 address: resolve first.
        m_state = TKxSocketState::DnsLookup;
        m_targetLookupId = QHostInfo::lookupHost(m_target, this, [this, gen](const QHostInfo& i) {
            if (gen == m_generation) OnTargetLookup(i);
        });
        return true;
    }
    // 4A and 5 send the name itself. This lookup only fills PeerAddress, and HandshakeDone waits
    // up to PeerLookupWaitMs for it.
    if (!isLiteral) {
        // The proxy resolves the name; we resolve it too, for PeerAddress.
        m_peerLookupPending = true;
        m_peerLookupId = QHostInfo::lookupHost(m_target, this, [this, gen](const QHostInfo& i) {
            if (gen == m_generation) OnPeerLookup(i);
        });
    }
    StartTcp();
    return true;
}

void TKxSocket::StartTcp() {
    m_sock = new QTcpSocket(this);
    // NoProxy keeps Qt's application proxy from wrapping a connection this class proxies itself.
    m_sock->setProxy(QNetworkProxy::NoProxy);
    connect(m_sock, &QTcpSocket::connected, this, &TKxSocket::OnTcpConnected);
    connect(m_sock, &QTcpSocket::readyRead, this, &TKxSocket::OnReadyRead);
    // One failure can raise an error, a disconnect and a state change; ScheduleSettle folds them
    // into one Settle.
    connect(m_sock, &QTcpSocket::errorOccurred, this, &TKxSocket::ScheduleSettle);
    connect(m_sock, &QTcpSocket::disconnected, this, &TKxSocket::ScheduleSettle);
    connect(m_sock, &QTcpSocket::stateChanged, this, [this](QAbstractSocket::SocketState s) {
        if (s == QAbstractSocket::UnconnectedState) ScheduleSettle();
    });
    m_state = TKxSocketState::Connecting;
    if (UsesSocks())
        m_sock->connectToHost(SocksServer.trimmed(), m_socksPort);
    else
        m_sock->connectToHost(m_target, m_port);
}

void TKxSocket::OnTcpConnected() {
    // A late connected signal is ignored once the state has moved on.
    if (!m_sock || m_state != TKxSocketState::Connecting) return;
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    if (!UsesSocks()) {
        m_peerAddress = AddressText(m_sock->peerAddress());
        EnterConnected();
        return;
    }
    m_state = TKxSocketState::SocksHandshake;
    m_socksTimer.start(SocksTimeoutMs);
    QByteArray out;
    if (m_level == 4 || m_level == 41) {
        out.append(kSocks4Version);
        out.append(kSocksConnect);
        PutPort(out, m_port);
        const bool byName = m_targetV4.isEmpty(); // only 4a gets here with a name
        out.append(byName ? QByteArray("\0\0\0\1", 4) : m_targetV4);
        out.append(SocksUsercode.toUtf8());
        out.append('\0');
        if (byName) {
            out.append(QUrl::toAce(m_target));
            out.append('\0');
        }
        m_step = TSocksStep::V4Reply;
    } else {
        // Greeting with the offered methods: 05 02 00 02 (none or username/password) with
        // authentication, otherwise 05 01 00.
        out.append(kSocks5Version);
        if (SocksAuthentication) {
            out.append('\2');
            out.append(static_cast<char>(kMethodNone));
            out.append(static_cast<char>(kMethodUserPass));
        } else {
            out.append('\1');
            out.append(static_cast<char>(kMethodNone));
        }
        m_step = TSocksStep::V5Method;
    }
    m_sock->write(out);
    // Handles reply bytes already buffered without waiting for another readyRead.
    if (m_sock->bytesAvailable() > 0) ProcessSocks();
}

// CONNECT request: 05 01 00, the address type and address (4 bytes, 16 bytes, or a length byte
// plus the ACE name), then the port. example.com:443 gives 05 01 00 03 0B, the 11 name bytes, then
// 01 BB.
void TKxSocket::SendSocksRequest() {
    QByteArray out;
    out.append(kSocks5Version);
    out.append(kSocksConnect);
    out.append('\0');
    if (!m_targetV4.isEmpty()) {
        out.append(static_cast<char>(kAtypIPv4));
        out.append(m_targetV4);
    } else if (!m_targetV6.isEmpty()) {
        out.append(static_cast<char>(kAtypIPv6));
        out.append(m_targetV6);
    } else {
        const QByteArray name = QUrl::toAce(m_target);
        out.append(static_cast<char>(kAtypDomain));
        out.append(static_cast<char>(name.size()));
        out.append(name);
    }
    PutPort(out, m_port);
    m_sock->write(out);
    m_step = TSocksStep::V5Reply;
}

// While paused, readyRead is dropped; Resume re-announces waiting data.
void TKxSocket::OnReadyRead() {
    if (!m_sock) return;
    if (m_state == TKxSocketState::SocksHandshake) {
        ProcessSocks();
    } else if (m_state == TKxSocketState::Connected && !m_paused) {
        Q_EMIT dataAvailable();
    }
}

void TKxSocket::ProcessSocks() {
    // The loop runs steps until one lacks bytes or the handshake ends. gen stops it if a slot
    // closed or restarted the socket.
    const quint64 gen = m_generation;
    // Each step reads exactly its reply, so what follows stays buffered.
    while (gen == m_generation && m_sock && m_state == TKxSocketState::SocksHandshake &&
           !m_handshakeDone) {
        const qint64 have = m_sock->bytesAvailable();
        switch (m_step) {
        case TSocksStep::V4Reply: {
            // The SOCKS 4 reply is exactly 8 bytes. VN may be 0 or 4; the port and address in it
            // are ignored.
            if (have < 8) return;
            const QByteArray r = m_sock->read(8);
            const auto vn = static_cast<unsigned char>(r[0]);
            const auto cd = static_cast<unsigned char>(r[1]);
            if (vn != 0 && vn != 4) return FailConnect(wsa::kConnAborted, true);
            if (cd == kSocks4Granted) return HandshakeDone();
            if (cd == kSocks4Rejected) return FailConnect(wsa::kConnRefused, true);
            if (cd == kSocks4NoIdentd || cd == kSocks4IdentdMismatch)
                return FailConnect(wsa::kAccess, true);
            return FailConnect(wsa::kConnAborted, true);
        }
        case TSocksStep::V5Method: {
            if (have < 2) return;
            const QByteArray r = m_sock->read(2);
            const auto method = static_cast<unsigned char>(r[1]);
            if (r[0] != kSocks5Version) return FailConnect(wsa::kConnAborted, true);
            if (method == kMethodNone) {
                SendSocksRequest();
            } else if (method == kMethodUserPass && SocksAuthentication) {
                const QByteArray user = SocksUsercode.toUtf8();
                const QByteArray pass = SocksPassword.toUtf8();
                QByteArray out;
                out.append(kAuthVersion);
                out.append(static_cast<char>(user.size()));
                out.append(user);
                out.append(static_cast<char>(pass.size()));
                out.append(pass);
                m_sock->write(out);
                m_step = TSocksStep::V5Auth;
            } else if (method == kMethodRefused) {
                return FailConnect(wsa::kAccess, true);
            } else {
                return FailConnect(wsa::kConnAborted, true);
            }
            break;
        }
        case TSocksStep::V5Auth: {
            if (have < 2) return;
            const QByteArray r = m_sock->read(2);
            // Status byte 0 is success; the version byte is not checked.
            if (r[1] != 0) return FailConnect(wsa::kAccess, true);
            SendSocksRequest();
            break;
        }
        case TSocksStep::V5Reply: {
            // REP is checked as soon as two bytes arrive, so a refusal is reported even if the
            // proxy closes without the rest of the reply.
            if (have < 2) return;
            const QByteArray head = m_sock->peek(5);
            if (head[0] != kSocks5Version) return FailConnect(wsa::kConnAborted, true);
            const auto rep = static_cast<unsigned char>(head[1]);
            if (rep != 0) return FailConnect(Socks5ReplyCode(rep), true);
            if (have < 5) return;
            const auto atyp = static_cast<unsigned char>(head[3]);
            // Reply length is 4 header bytes, the address and 2 port bytes: 10 for IPv4, 22 for
            // IPv6, and for a domain of length 11, 4+1+11+2 = 18.
            qint64 need = 0;
            if (atyp == kAtypIPv4)
                need = 4 + 4 + 2;
            else if (atyp == kAtypIPv6)
                need = 4 + 16 + 2;
            else if (atyp == kAtypDomain)
                need = 4 + 1 + static_cast<unsigned char>(head[4]) + 2;
            else
                return FailConnect(wsa::kConnAborted, true);
            if (have < need) return;
            // Reads exactly the reply, so bytes the target already sent stay buffered for the
            // session.
            const QByteArray r = m_sock->read(need);
            const auto* p = reinterpret_cast<const unsigned char*>(r.constData());
            if (atyp == kAtypIPv4) {
                m_boundAddress =
                    QHostAddress(static_cast<quint32>(p[4]) << 24 | p[5] << 16 | p[6] << 8 | p[7])
                        .toString();
            } else if (atyp == kAtypIPv6) {
                m_boundAddress = QHostAddress(p + 4).toString();
            } else {
                m_boundAddress = QString::fromLatin1(r.mid(5, p[4]));
            }
            // The bound port is the last two bytes, high byte first.
            m_boundPort = static_cast<quint16>(p[need - 2] << 8 | p[need - 1]);
            return HandshakeDone();
        }
        case TSocksStep::None:
            return;
        }
    }
}

// While the peer lookup runs, the state stays SocksHandshake with m_handshakeDone set, until
// OnPeerLookup or m_peerWaitTimer calls EnterConnected. PeerAddress is then filled when
// sessionConnected(0) fires.
void TKxSocket::HandshakeDone() {
    m_socksTimer.stop();
    m_step = TSocksStep::None;
    m_handshakeDone = true;
    if (m_peerLookupPending) {
        m_peerWaitTimer.start(PeerLookupWaitMs);
        return;
    }
    EnterConnected();
}

void TKxSocket::EnterConnected() {
    m_peerWaitTimer.stop();
    m_state = TKxSocketState::Connected;
    const quint64 gen = m_generation;
    QPointer<TKxSocket> self(this);
    Q_EMIT sessionConnected(0);
    // A slot may have closed, reconnected or deleted the socket. If the link already dropped, the
    // close is settled; buffered bytes, such as those read after the SOCKS reply, get a queued
    // dataAvailable through Resume.
    if (!self || gen != m_generation || !m_sock) return;
    if (m_sock->state() == QAbstractSocket::UnconnectedState) {
        ScheduleSettle();
    } else if (m_sock->bytesAvailable() > 0 && !m_paused) {
        Resume();
    }
}

void TKxSocket::ScheduleSettle() {
    if (m_settleQueued) return;
    m_settleQueued = true;
    const quint64 gen = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            m_settleQueued = false;
            if (gen == m_generation) Settle();
        },
        Qt::QueuedConnection);
}

// Runs after the toolkit has delivered all its signals of a failure or
// close, so their order does not matter.
void TKxSocket::Settle() {
    // Acts only once the socket is fully unconnected; a later state change schedules it again.
    if (!m_sock || m_sock->state() != QAbstractSocket::UnconnectedState) return;
    const int code = WinsockCode(m_sock->error(), m_sock->errorString());
    const quint64 gen = m_generation;
    QPointer<TKxSocket> self(this);
    switch (m_state) {
    case TKxSocketState::Connecting:
        FailConnect(code, false);
        return;
    case TKxSocketState::SocksHandshake:
        ProcessSocks(); // the proxy's last words may be buffered
        if (!self || gen != m_generation) return;
        if (m_state != TKxSocketState::SocksHandshake) break;
        if (!m_handshakeDone) {
            // A remote close before the handshake finishes is reported as not connected.
            FailConnect(code == wsa::kConnReset ? wsa::kNotConn : code, true);
            return;
        }
        // The handshake finished but was waiting on the peer lookup. Connecting now makes
        // sessionConnected precede sessionClosed.
        EnterConnected();
        if (!self || gen != m_generation) return;
        break;
    default:
        break;
    }
    if (m_state != TKxSocketState::Connected || !m_sock) return;
    // Remaining bytes are offered to the reader before sessionClosed. If paused, they are dropped
    // with the socket.
    if (m_sock->bytesAvailable() > 0 && !m_paused) {
        Q_EMIT dataAvailable();
        if (!self || gen != m_generation) return;
    }
    m_lastError = code;
    ReleaseTcp(false);
    m_state = TKxSocketState::Closed;
    ++m_generation;
    Q_EMIT sessionClosed(code);
}

// Emits socksError only for proxy failures, then sessionConnected(code), then sessionClosed(code).
// After each emit, it stops if a slot deleted or restarted the object.
void TKxSocket::FailConnect(int code, bool socks) {
    m_lastError = code;
    m_socksTimer.stop();
    m_peerWaitTimer.stop();
    if (m_targetLookupId >= 0) QHostInfo::abortHostLookup(m_targetLookupId);
    if (m_peerLookupId >= 0) QHostInfo::abortHostLookup(m_peerLookupId);
    m_targetLookupId = m_peerLookupId = -1;
    m_peerLookupPending = false;
    ReleaseTcp(false);
    m_state = TKxSocketState::Closed;
    m_step = TSocksStep::None;
    const quint64 gen = ++m_generation;
    QPointer<TKxSocket> self(this);
    if (socks) {
        Q_EMIT socksError(code);
        if (!self || gen != m_generation) return;
    }
    Q_EMIT sessionConnected(code);
    if (!self || gen != m_generation) return;
    Q_EMIT sessionClosed(code);
}

// Old-socket signals are cut first, so its late events never reach this object. A graceful release
// lets queued writes drain, capped at 5 seconds by an abort.
void TKxSocket::ReleaseTcp(bool graceful) {
    if (!m_sock) return;
    QTcpSocket* s = m_sock;
    m_sock = nullptr;
    QObject::disconnect(s, nullptr, this, nullptr);
    if (graceful && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() > 0) {
        // Let the queued bytes go out, then drop the socket; never wait here.
        connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QTimer::singleShot(5000, s, [s] {
            s->abort();
            s->deleteLater();
        });
        s->disconnectFromHost();
        return;
    }
    s->abort();
    s->deleteLater();
}

// sessionClosed(0) is emitted only if a session was in progress. The standalone DNS lookup is
// cancelled too.
void TKxSocket::Close() {
    CancelDnsLookup();
    if (m_targetLookupId >= 0) QHostInfo::abortHostLookup(m_targetLookupId);
    if (m_peerLookupId >= 0) QHostInfo::abortHostLookup(m_peerLookupId);
    m_targetLookupId = m_peerLookupId = -1;
    m_peerLookupPending = false;
    m_socksTimer.stop();
    m_peerWaitTimer.stop();
    const bool wasOpen = m_state != TKxSocketState::Closed;
    ++m_generation;
    ReleaseTcp(m_state == TKxSocketState::Connected);
    m_state = TKxSocketState::Closed;
    m_step = TSocksStep::None;
    m_handshakeDone = false;
    if (wasOpen) Q_EMIT sessionClosed(0);
}

qint64 TKxSocket::Send(const QByteArray& bytes) {
    return Send(bytes.constData(), bytes.size());
}

// Returns what QTcpSocket accepted into its buffer. When not connected, it returns -1 with
// kNotConn.
qint64 TKxSocket::Send(const char* data, qint64 length) {
    if (m_state != TKxSocketState::Connected || !m_sock) {
        m_lastError = wsa::kNotConn;
        return -1;
    }
    if (length <= 0) return 0;
    const qint64 n = m_sock->write(data, length);
    if (n < 0) {
        m_lastError = WinsockCode(m_sock->error(), m_sock->errorString());
        return -1;
    }
    return n;
}

qint64 TKxSocket::Receive(char* into, qint64 n) {
    // Returns 0 both for no data and for a read error.
    if (!m_sock || !into || n <= 0 || m_state != TKxSocketState::Connected) return 0;
    const qint64 r = m_sock->read(into, n);
    return r < 0 ? 0 : r;
}

qint64 TKxSocket::BytesAvailable() const {
    if (!m_sock || m_state != TKxSocketState::Connected) return 0;
    return m_sock->bytesAvailable();
}

void TKxSocket::Pause() {
    m_paused = true;
}

// dataAvailable is delivered once, through a queued call; m_resumeQueued stops duplicates, and the
// call re-checks state when it runs.
void TKxSocket::Resume() {
    m_paused = false;
    if (m_resumeQueued || m_state != TKxSocketState::Connected || BytesAvailable() <= 0) return;
    m_resumeQueued = true;
    const quint64 gen = m_generation;
    QMetaObject::invokeMethod(
        this,
        [this, gen] {
            m_resumeQueued = false;
            if (gen == m_generation && m_state == TKxSocketState::Connected && !m_paused &&
                BytesAvailable() > 0)
                Q_EMIT dataAvailable();
        },
        Qt::QueuedConnection);
}

// IPv4 addresses come first, then IPv6, each without duplicates. IPv4-mapped addresses count as
// IPv4.
QStringList TKxSocket::Addresses(const QHostInfo& info) {
    QStringList v4, v6;
    for (const QHostAddress& a : info.addresses()) {
        bool ok = false;
        a.toIPv4Address(&ok);
        (ok ? v4 : v6).append(AddressText(a));
    }
    v4.removeDuplicates();
    v6.removeDuplicates();
    return v4 + v6;
}

// A new lookup aborts the old one. The callback compares lookupId, so an earlier result is
// dropped.
void TKxSocket::DnsLookup(const QString& host) {
    CancelDnsLookup();
    m_dnsResult.clear();
    m_dnsLookupId = QHostInfo::lookupHost(host.trimmed(), this, [this](const QHostInfo& i) {
        if (i.lookupId() == m_dnsLookupId) OnDnsDone(i);
    });
}

void TKxSocket::CancelDnsLookup() {
    if (m_dnsLookupId >= 0) QHostInfo::abortHostLookup(m_dnsLookupId);
    m_dnsLookupId = -1;
}

void TKxSocket::OnDnsDone(const QHostInfo& info) {
    m_dnsLookupId = -1;
    m_dnsResult = Addresses(info);
    int error = 0;
    // HostNotFound gives kHostNotFound. Any other error, or no addresses, gives kNoData with an
    // empty list.
    if (info.error() == QHostInfo::HostNotFound)
        error = wsa::kHostNotFound;
    else if (info.error() != QHostInfo::NoError || m_dnsResult.isEmpty())
        error = wsa::kNoData;
    if (error) m_dnsResult.clear();
    Q_EMIT dnsLookupDone(error, m_dnsResult);
}

void TKxSocket::OnTargetLookup(const QHostInfo& info) {
    m_targetLookupId = -1;
    if (m_state != TKxSocketState::DnsLookup) return;
    // The first IPv4 address wins. With only IPv6 results, the connect fails.
    for (const QHostAddress& a : info.addresses()) {
        bool ok = false;
        const quint32 ip = a.toIPv4Address(&ok);
        if (ok) {
            m_targetV4 = V4Bytes(ip);
            m_peerAddress = QHostAddress(ip).toString();
            StartTcp();
            return;
        }
    }
    FailConnect(info.error() == QHostInfo::HostNotFound ? wsa::kHostNotFound : wsa::kNoData, false);
}

void TKxSocket::OnPeerLookup(const QHostInfo& info) {
    m_peerLookupId = -1;
    m_peerLookupPending = false;
    const QStringList found = Addresses(info);
    // On failure, PeerAddress stays empty, and connecting goes on regardless.
    if (info.error() == QHostInfo::NoError && !found.isEmpty()) m_peerAddress = found.first();
    if (m_state == TKxSocketState::SocksHandshake && m_handshakeDone) EnterConnected();
}

int TKxSocket::WinsockCode(QAbstractSocket::SocketError error, const QString& text) {
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return wsa::kConnRefused;
    case QAbstractSocket::RemoteHostClosedError:
        return wsa::kConnReset;
    case QAbstractSocket::HostNotFoundError:
        return wsa::kHostNotFound;
    case QAbstractSocket::SocketAccessError:
        return wsa::kAccess;
    case QAbstractSocket::SocketResourceError:
        return wsa::kNoBufs;
    case QAbstractSocket::SocketTimeoutError:
        return wsa::kTimedOut;
    case QAbstractSocket::DatagramTooLargeError:
        return wsa::kMsgSize;
    case QAbstractSocket::NetworkError:
        // Qt has no finer code for NetworkError, so its text picks timed out, host unreachable or
        // network unreachable; anything else is network down.
        if (text.contains(QLatin1String("timed out"), Qt::CaseInsensitive)) return wsa::kTimedOut;
        if (text.contains(QLatin1String("host unreachable"), Qt::CaseInsensitive))
            return wsa::kHostUnreach;
        if (text.contains(QLatin1String("network unreachable"), Qt::CaseInsensitive))
            return wsa::kNetUnreach;
        return wsa::kNetDown;
    case QAbstractSocket::AddressInUseError:
        return wsa::kAddrInUse;
    case QAbstractSocket::SocketAddressNotAvailableError:
        return wsa::kAddrNotAvail;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return wsa::kOpNotSupp;
    case QAbstractSocket::UnfinishedSocketOperationError:
        return wsa::kInProgress;
    case QAbstractSocket::OperationError:
        return wsa::kInvalid;
    case QAbstractSocket::TemporaryError:
        return wsa::kWouldBlock;
    default:
        return wsa::kConnAborted;
    }
}

} // namespace kx
