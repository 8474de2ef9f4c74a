/*
 * Runs a quote-feed client service over a TKxSocket, with an optional SOCKS proxy, and reads the
 * server's packets through a Zizuvo codec. Start resets the session state and may first wait out
 * an error-restart delay, which gTimer counts down. OpenSession then gets the proxy password,
 * possibly from the secret store's callback, and BeginConnect resolves or connects. SCon sends the
 * login once per session, and CliDataAvailable feeds each whole packet to HandlePacket. A login
 * reply leads to the data request, and a source list leads to the news request. Stops and restarts
 * are queued, and m_startGen, bumped by every Start and Stop, makes stale callbacks and queued
 * actions do nothing. TsrNetClientFX adds its own host list, defaults and the port switch chosen
 * by the login reply.
 */
#include "sr_NetClient.h"

#include "mn_LogBatch.h"

#include "kx_Secrets.h"
#include "mn_Context.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Sound.h"
#include "sr_Registry.h"
#include "sr_SocketErrors.h"
#include "ws_News.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QPointer>

#include <cmath>
#include <stdexcept>

namespace kx {
namespace {

// Always the first entry of Sources, with id 0; it is also ServiceWName's default.
const QString kAllSources = QStringLiteral("Все источники");
// Shown when a send or a SOCKS error reports wsa::kNotConn, instead of reporting it as a service
// error.
const QString kLostLink = QStringLiteral("Связь с сервером разорвана или сервер недоступен");

// The local clock as an encoded day value; used for SyncLocal and for stamping quick quotes.
double LocalNowDays() {
    return EncodeDateTime(Kx().LocalNow());
}

// Now for the quote log's delays: one moment per read of the socket.
double QuoteNowDays() {
    return EncodeDateTime(LogNow());
}

// A date-time value in a Qt format ("dd.MM.yyyy HH:mm:ss").
QString DateText(double v, const QString& format) {
    // An invalid date gives an empty string rather than whatever the formatter makes of it.
    const QDateTime dt = ToQDateTime(v);
    return dt.isValid() ? dt.toString(format) : QString();
}

// A duration in days as "nn:ss.zzz" (minutes, seconds, milliseconds).
QString DelayText(double days) {
    // ms comes from the absolute value, so the sign is added on its own below. Example: ms =
    // 3,723,045 gives "02:03.045"; minutes wrap at 100, so 6,000,000 ms gives "00:00.000".
    const qint64 ms = std::llround(std::fabs(days) * kMsPerDay);
    QString s = QStringLiteral("%1:%2.%3")
                    .arg((ms / 60000) % 100, 2, 10, QLatin1Char('0'))
                    .arg((ms / 1000) % 60, 2, 10, QLatin1Char('0'))
                    .arg(ms % 1000, 3, 10, QLatin1Char('0'));
    return days < 0 ? QStringLiteral("-") + s : s;
}

// Empty text is rejected first; the rest needs both an IPv4 parse and exactly three dots.
bool IsDottedIPv4(const QString& text) {
    QHostAddress a;
    return !text.isEmpty() && a.setAddress(text) && a.protocol() == QAbstractSocket::IPv4Protocol &&
           text.count(QLatin1Char('.')) == 3;
}

// The late-time check's warning is shown once a run.
struct TLocalTimeWarning {
    bool shown = false;
};

// With a services container the flag lives there under this key, so each container keeps its own;
// without one, a process-wide static is used.
TLocalTimeWarning& LocalTimeWarning() {
    if (TKxServices* services = Kx().Services)
        return services->ClassState<TLocalTimeWarning>(QStringLiteral("TsrNetClient.Time"));
    static TLocalTimeWarning process;
    return process;
}

// A send that failed in the socket, with its Winsock code.
class ESocketSend : public std::runtime_error {
public:
    // Code is kept so that SCon can tell a dropped connection from other send failures.
    explicit ESocketSend(int code)
        : std::runtime_error("socket send failed: " + std::to_string(code)), Code(code) {}
    int Code;
};

} // namespace

// The codec's byte stream over the client's socket.
class TSrNetClient::TTransport : public IZizuvoTransport {
public:
    explicit TTransport(TKxSocket& socket) : m_socket(socket) {}
    // The codec checks this before it uses the socket.
    bool Connected() const override { return m_socket.State() == TKxSocketState::Connected; }
    void Send(const char* data, int length) override {
        // Throwing rather than returning lets SendPacket unwind straight to the caller's catch of
        // ESocketSend.
        if (m_socket.Send(data, length) < 0) throw ESocketSend(m_socket.LastError());
    }
    int Receive(char* into, int n) override { return static_cast<int>(m_socket.Receive(into, n)); }

private:
    TKxSocket& m_socket;
};

// ---- Create and destroy ----

TSrNetClient::TSrNetClient(int serviceId, QObject* parent)
    : TService(serviceId, parent), m_transport(std::make_unique<TTransport>(m_socket)),
      m_codec(std::make_unique<Zizuvo>(m_transport.get(), TZizuvoOwner::Of(this))) {
    // Setting-read failures are reported below rather than thrown, so the object exists with
    // whatever was set before the failure.
    try {
        ControlConnect = true;
        ControlData = true;
        IsQuoteSource = true;
        SourceMode = 0;
        Mode24x7 = true;
        svStr(Host, QStringLiteral("Host"), QStringLiteral("localhost"));
        svStr(Port, QStringLiteral("Port"), QStringLiteral("2597"));
        svBool(AutoScan, QStringLiteral("AutoScan"), true);
        svBool(HostTime, QStringLiteral("HostTime"), false);
        svBool(Compress, QStringLiteral("Compress"), false);
        svInt(Proxy, QStringLiteral("Proxy"), 0);
        // ApplySocketSettings maps 1 to SOCKS4 and 2 to SOCKS5; 0 and any out-of-range value mean
        // no proxy.
        if (Proxy < 0 || Proxy > 2) Proxy = 0;
        svStr(ProxyHost, QStringLiteral("ProxyHost"), QString());
        svStr(ProxyPort, QStringLiteral("ProxyPort"), QStringLiteral("1080"));
        svStr(ProxyUser, QStringLiteral("ProxyUser"), QString());
        svBool(StreamOverride, QStringLiteral("StreamOverride"), false);
        svBool(RealClient, QStringLiteral("RealClient"), false);
        svBool(QTimeControl, QStringLiteral("QTimeControl"), false);
        svInt(QTime, QStringLiteral("QTime"), 60);
        svBool(QTimeIgnor, QStringLiteral("QTimeIgnor"), false);
        svInt(QTimeErr, QStringLiteral("QTimeErr"), 180);
        svInt(ServiceW, QStringLiteral("ServiceW"), 0);
        svStr(ServiceWName, QStringLiteral("ServiceWName"), kAllSources);
        svStr(ip1, QStringLiteral("ip1"), QString());
        svStr(ip2, QStringLiteral("ip2"), QString());
        // Only the all-sources entry exists until the server sends comSourceList.
        Sources = {{kAllSources, 0}};

        // The password never stays in the settings file: an old clear-text
        // value moves into the secrets store.
        KxSecrets& secrets = KxSecretStore();
        if (TKXIniFile* ini = Kx().Ini.get()) {
            const QString old = ini->ReadString(Section, QStringLiteral("ProxyPass"), QString());
            if (!old.isEmpty()) {
                m_proxyPass = old;
                secrets.Store(SecretService(), SecretKey(), old);
                ini->WriteString(Section, QStringLiteral("ProxyPass"), QString());
                ini->UpdateFile();
            }
        }
        // Read ahead only when a proxy login is set: without one the password
        // is never needed, and the store (a desktop keyring) is left alone.
        if (m_proxyPass.isEmpty() && !ProxyUser.isEmpty() &&
            !secrets.Cached(SecretService(), SecretKey(), &m_proxyPass)) {
            // The callback may run after the service is gone, so the QPointer is checked. It fills
            // the password only while it is still empty, so a value set meanwhile by SetProxyPass
            // or the old ini value wins.
            QPointer<TSrNetClient> self(this);
            secrets.Read(SecretService(), SecretKey(), [self](bool found, const QString& secret) {
                if (self && found && self->m_proxyPass.isEmpty()) self->m_proxyPass = secret;
            });
        }

        // The codec adds its traffic to the service's BytesSent and BytesReceived, which gTimer
        // shows.
        m_codec->SetCounters(&BytesSent, &BytesReceived, nullptr);
        connect(&m_socket, &TKxSocket::sessionConnected, this, &TSrNetClient::SCon);
        connect(&m_socket, &TKxSocket::dataAvailable, this, &TSrNetClient::CliDataAvailable);
        connect(&m_socket, &TKxSocket::sessionClosed, this, &TSrNetClient::CliSessionClosed);
        connect(&m_socket, &TKxSocket::socksError, this, &TSrNetClient::OnSocksError);
        connect(&m_socket, &TKxSocket::dnsLookupDone, this, &TSrNetClient::OnDnsLookupDone);
        // Built last because it uses Host, ip1 and ip2 as just read.
        BuildHostList();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".#Create ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".#Create ") + UnknownExceptionText());
    }
}

TSrNetClient::~TSrNetClient() {
    // The socket's last signals must not reach a half-destroyed service.
    m_socket.disconnect(this);
    // Closing after the disconnect means the close's own signals reach nothing.
    m_socket.Close();
}

// The new codec keeps the old one's packet size limit and the byte counters. Anything held in the
// old codec goes away with it.
void TSrNetClient::UseTransport(IZizuvoTransport* transport) {
    const int limit = m_codec->MaxPacketLength();
    m_codec = std::make_unique<Zizuvo>(transport, TZizuvoOwner::Of(this));
    m_codec->SetMaxPacketLength(limit);
    m_codec->SetCounters(&BytesSent, &BytesReceived, nullptr);
}

// The in-memory value changes at once. An empty password is removed from the store rather than
// stored, and any clear-text leftover in the ini is blanked. KxGuard wraps the store and ini work
// under this name.
void TSrNetClient::SetProxyPass(const QString& password) {
    m_proxyPass = password;
    KxGuard(Name + QStringLiteral(".SetProxyPass: "), [&] {
        if (password.isEmpty())
            KxSecretStore().Remove(SecretService(), SecretKey());
        else
            KxSecretStore().Store(SecretService(), SecretKey(), password);
        if (TKXIniFile* ini = Kx().Ini.get())
            if (!ini->ReadString(Section, QStringLiteral("ProxyPass"), QString()).isEmpty())
                ini->WriteString(Section, QStringLiteral("ProxyPass"), QString());
    });
}

// No ini, or no key for the symbol in RtSection, means the symbol is requested in real time.
bool TSrNetClient::RealTime(qint32 symbolId) const {
    TKXIniFile* ini = Kx().Ini.get();
    return ini ? ini->ReadBool(RtSection(), QString::number(symbolId), true) : true;
}

// An unparsable or non-finite value reads as 0, which SendNewsRequest treats as no news received
// yet.
double TSrNetClient::NewsDT() const {
    TKXIniFile* ini = Kx().Ini.get();
    if (!ini) return 0;
    bool ok = false;
    const double v =
        ini->ReadString(Section, QStringLiteral("NewsDT"), QStringLiteral("0")).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0;
}

// 17 significant digits let the double read back unchanged through NewsDT.
void TSrNetClient::SetNewsDT(double localTime) {
    if (TKXIniFile* ini = Kx().Ini.get())
        ini->WriteString(Section, QStringLiteral("NewsDT"), QString::number(localTime, 'g', 17));
}

// Order is the defaults, then ip1, then ip2, then peers learned in SCon, with no duplicates.
void TSrNetClient::BuildHostList() {
    HostList = DefaultHosts();
    if (IsDottedIPv4(ip1) && !HostList.contains(ip1)) HostList << ip1;
    if (IsDottedIPv4(ip2) && !HostList.contains(ip2)) HostList << ip2;
    for (const QString& peer : std::as_const(m_peers))
        if (!HostList.contains(peer)) HostList << peer;
    const int at = HostList.indexOf(Host);
    // Points just past Host, wrapping to 0. A Host not in the list gives indexOf -1, so NextHost
    // is 0. With three hosts and Host at index 1, NextHost is 2; at index 2 it is 0.
    NextHost = at + 1 >= HostList.size() ? 0 : at + 1;
}

// Rounds down, except that 1 to 1024 bytes show "1", so small nonzero traffic never reads 0.
// Example: 2047 gives "1", 2048 gives "2".
QString TSrNetClient::KbText(qint64 bytes) {
    if (bytes <= 0) return QStringLiteral("0");
    if (bytes <= 1024) return QStringLiteral("1");
    return QString::number(bytes / 1024);
}

// ---- Start and stop ----

void TSrNetClient::Start(const TStartSource& source) {
    // Invalidates queued actions and pending secret-store callbacks of the previous session.
    ++m_startGen;
    m_actionQueued = false;
    // The delay set by QueueErrorRestart applies only when this Start comes from an error restart;
    // otherwise it is dropped.
    const qint64 wait = m_errorRestart ? m_startWait : 0;
    m_startWait = 0;
    m_retryAt = 0;
    m_cutBytes = m_cutOf = 0;
    m_lastDropped = false;
    m_lastLateReport = 0;
    ServerTime = SyncLocal = SyncMinuteEnd = 0;
    SymbolMap.fill(0);
    SymbolMapReceived = false;
    KeepAliveInterval = 0;
    LastNewsGroup.clear();
    m_loginSent = false;
    // Drops any half-assembled packet of the last session.
    m_codec->NewPacket();
    m_codec->Compress = Compress;
    TService::Start(source);
    // The base Start may leave the service not running; then nothing connects.
    if (State != 1) return;
    ControlTimer.start();
    try {
        // Nothing waits here for pending events: the socket's Close reports
        // synchronously and a new Connect starts afresh.
        m_socket.Close();
        m_socket.Port = Port;
        m_socket.Addr = Host;
        // A restart with AutoScan moves on to the next host in HostList before connecting.
        if (Restarting && AutoScan) {
            ChangeHost();
            m_socket.Addr = Host;
        }
        // Marks when the new session really begins, wait included; QueueErrorRestart and gTimer
        // measure the error run from this moment.
        if (m_errorRestart) m_errorSessionStart = NowMs() + wait;
        if (wait > 0) {
            // The session begins when the wait ends (gTimer); the watchdogs
            // count from then, not through the wait.
            m_retryAt = NowMs() + wait;
            ConnectStart = LastDataRestart = m_retryAt;
            LogLevelStatus(RetryText(wait));
            return;
        }
        // With no wait the session opens now; otherwise gTimer calls OpenSession when m_retryAt is
        // reached.
        OpenSession();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".Start ") + ExceptionText(e));
        // ReportSocket may also move to the next host.
        ReportSocket(m_socket.LastError(), Name + QStringLiteral(".Start "));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".Start ") + UnknownExceptionText());
    }
}

// A password is needed only when a proxy is on and a login is set. A cached value lets the
// connection start at once; otherwise the connection waits for the store's answer.
void TSrNetClient::OpenSession() {
    const bool needPass = Proxy != 0 && !ProxyUser.isEmpty();
    if (needPass && m_proxyPass.isEmpty()) {
        KxSecrets& secrets = KxSecretStore();
        if (!secrets.Cached(SecretService(), SecretKey(), &m_proxyPass)) {
            // The store answers from the event loop; connect then, unless
            // the service has stopped or started again meanwhile.
            QPointer<TSrNetClient> self(this);
            const quint64 gen = m_startGen;
            secrets.Read(SecretService(), SecretKey(),
                         [self, gen](bool found, const QString& secret) {
                             // m_startGen differs if Start or Stop ran since the read was asked
                             // for; State differs if the service is no longer running.
                             if (!self || self->m_startGen != gen || self->State != 1) return;
                             if (found) self->m_proxyPass = secret;
                             self->BeginConnect();
                         });
            return;
        }
    }
    BeginConnect();
}

// The password goes to the socket only together with a login. With no proxy the SOCKS server,
// login and password are cleared, so the socket connects directly.
void TSrNetClient::ApplySocketSettings() {
    if (Proxy == 1 || Proxy == 2) {
        m_socket.SocksServer = ProxyHost;
        m_socket.SocksPort = ProxyPort;
        m_socket.SocksLevel = Proxy == 1 ? QStringLiteral("4") : QStringLiteral("5");
        m_socket.SocksUsercode = ProxyUser;
        m_socket.SocksPassword = ProxyUser.isEmpty() ? QString() : m_proxyPass;
        m_socket.SocksAuthentication = !ProxyUser.isEmpty();
    } else {
        m_socket.SocksServer.clear();
        m_socket.SocksUsercode.clear();
        m_socket.SocksPassword.clear();
        m_socket.SocksAuthentication = false;
    }
}

void TSrNetClient::BeginConnect() {
    try {
        ApplySocketSettings();
        // Hosts containing "www" are resolved first, and OnDnsLookupDone connects to the first
        // address. Other hosts go to the socket as they are.
        if (Host.contains(QLatin1String("www"))) {
            LogLevel(QStringLiteral("Запрос DNS: ") + Host, 0);
            m_socket.DnsLookup(Host);
            return;
        }
        LogLevel(QStringLiteral("Подключаемся к ") + Host + QStringLiteral(" (Start)"), 0);
        SetStatus(QStringLiteral("Подключаемся к серверу") + QStringLiteral(" ") + Host);
        Connect(Host);
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".Start ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".Start ") + UnknownExceptionText());
    }
}

void TSrNetClient::Connect(const QString& where) {
    m_socket.Addr = where;
    m_socket.Port = Port;
    // On failure the error is shown, and ReportSocket may switch hosts under AutoScan.
    if (!m_socket.Connect()) {
        ServiceError(Name + QStringLiteral(".Start ") + WinsockErrorText(m_socket.LastError()));
        ReportSocket(m_socket.LastError(), Name + QStringLiteral(".Start "));
    }
}

void TSrNetClient::OnDnsLookupDone(int error, const QStringList& addresses) {
    KxGuard(Name + QStringLiteral(".DnsLookupDone: "), [&] {
        // Drops a lookup that finishes after the service stopped.
        if (State != 1) return;
        if (error == 0 && !addresses.isEmpty()) {
            LogLevel(QStringLiteral("Запрос DNS: ") + addresses.first(), 0);
            LogLevel(QStringLiteral("Подключаемся к ") + Host + QStringLiteral(" (Cli_Connect)"),
                     0);
            Connect(addresses.first());
        } else {
            LogLevel(QStringLiteral("Запрос DNS: не найден"), 0);
            // Only picks the next host; no new connection is started here.
            if (AutoScan) ChangeHost();
        }
    });
}

void TSrNetClient::Stop() {
    // Like Start, it makes every queued action and pending password read of the old session do
    // nothing.
    ++m_startGen;
    m_retryAt = 0;
    // A stop of its own (not a restart) ends a run of error restarts.
    if (!m_errorRestart && !Restarting) EndErrorRun();
    try {
        m_socket.CancelDnsLookup();
        m_socket.Close();
    } catch (const std::exception& e) {
        // Close failures are only logged, and only when logging is on; the service is marked
        // disconnected and stopped either way.
        if (LogEnabled())
            ReportSocket(m_socket.LastError(),
                         Name + QStringLiteral(".Stop.Cli.Close: ") + ExceptionText(e));
    } catch (...) {
        if (LogEnabled())
            ReportSocket(m_socket.LastError(), Name + QStringLiteral(".Stop.Cli.Close: "));
    }
    SetConnected(false);
    TService::Stop();
}

void TSrNetClient::QueueRestart() {
    QueueAction(true);
}

// A server that keeps sending what cannot be decoded would otherwise be
// reconnected to as fast as it answers: every restart after the first of
// a run waits, longer each time.
void TSrNetClient::QueueErrorRestart(const QString& reason) {
    // Only one action is queued at a time; a second error while one is pending is ignored, reason
    // included.
    if (m_actionQueued) return;
    const qint64 now = NowMs();
    // again is true when this error comes within kErrorRunMs of the start of the session that the
    // last error restart opened.
    const bool again = m_errorSessionStart >= 0 && now - m_errorSessionStart < kErrorRunMs;
    if (!again) EndErrorRun();
    if (m_errorRun == 0) Log(QStringLiteral("Сервис перезапускается. Причина: ") + reason);
    ++m_errorRun;
    m_errorReason = reason;
    // The first restart of a run waits nothing. Later ones wait m_retryWait, which doubles each
    // time up to kLastRetryWaitMs. With w = m_retryWait, the waits run 0, w, 2w, 4w and so on up
    // to the cap.
    m_startWait = again ? m_retryWait : 0;
    if (again) m_retryWait = std::min(m_retryWait * 2, kLastRetryWaitMs);
    QueueAction(true, true);
}

void TSrNetClient::EndErrorRun() {
    // A run of a single restart was already logged with its reason when it began.
    if (m_errorRun > 1)
        Log(QStringLiteral("Перезапусков подряд: %1. Последняя причина: %2")
                .arg(m_errorRun)
                .arg(m_errorReason));
    m_errorRun = 0;
    m_errorReason.clear();
}

QString TSrNetClient::RetryText(qint64 waitMs) {
    // Rounds up to whole seconds: 1 ms gives 1 s, 1000 ms gives 1 s, 1001 ms gives 2 s.
    return QStringLiteral("Повторное подключение через %1 с").arg((waitMs + 999) / 1000);
}

void TSrNetClient::QueueStop() {
    QueueAction(false);
}

// Runs after the current handler has returned; a newer start cancels it.
void TSrNetClient::QueueAction(bool restart, bool error) {
    // Posting makes Stop and Start run outside the socket or packet handler that asked for them.
    // m_actionQueued, cleared by Start, doubles as a cancel flag.
    if (m_actionQueued) return;
    m_actionQueued = true;
    const quint64 gen = m_startGen;
    QMetaObject::invokeMethod(
        this,
        [this, gen, restart, error] {
            if (gen != m_startGen || !m_actionQueued) return;
            m_actionQueued = false;
            // Set across Stop and Start so that Stop keeps the error run and Start applies the
            // wait.
            m_errorRestart = error;
            Stop();
            if (restart) Start(TStartSource::FromService(this));
            m_errorRestart = false;
        },
        Qt::QueuedConnection);
}

void TSrNetClient::ReportSocket(int code, const QString& text) {
    // The helper receives AutoScan and ChangeHost as a callback, along with both error codes.
    ReportSocketError(
        this, code, m_socket.LastError(), Host, AutoScan, [this] { ChangeHost(); }, text);
}

void TSrNetClient::ChangeHost() {
    // Round robin over HostList. With [A, B, C] and NextHost 2, Host becomes C and NextHost 0. The
    // host is saved, so the next run starts there.
    if (HostList.isEmpty()) return;
    if (NextHost < 0 || NextHost >= HostList.size()) NextHost = 0;
    Host = HostList.at(NextHost);
    NextHost = NextHost + 1 >= HostList.size() ? 0 : NextHost + 1;
    if (NetView) NetView->ShowHost(Host);
    if (TKXIniFile* ini = Kx().Ini.get()) ini->WriteString(Section, QStringLiteral("Host"), Host);
}

// The base class never switches ports, so OnLogin always goes on to the data request.
bool TSrNetClient::ChangePort(int kind) {
    Q_UNUSED(kind)
    return false;
}

// ---- Socket events ----

void TSrNetClient::SCon(int error) {
    // m_loginSent, cleared by Start, keeps a repeated connect signal from sending a second login.
    if (error != 0 || State != 1 || m_loginSent) return;
    m_loginSent = true;
    try {
        const QString peer = m_socket.PeerAddress();
        // Behind a proxy the socket reports the target, never the proxy;
        // an unresolved target gives nothing to learn.
        if (!peer.isEmpty()) {
            TKXIniFile* ini = Kx().Ini.get();
            if (Host.contains(QLatin1String("www."))) {
                ip1 = peer;
                if (ini) ini->WriteString(Section, QStringLiteral("ip1"), ip1);
            }
            if (Host.contains(QLatin1String("www2."))) {
                ip2 = peer;
                if (ini) ini->WriteString(Section, QStringLiteral("ip2"), ip2);
            }
            if (!m_peers.contains(peer)) m_peers << peer;
            if (!HostList.contains(peer)) HostList << peer;
        }
        LogLevel(QStringLiteral("Отсылаем запрос на подключение, тип %1")
                     .arg(QStringLiteral("comLogin")),
                 0);
        // Login packet: command, word 8, three zero longs, the peer address text, then the client
        // version.
        Zizuvo& z = *m_codec;
        z.PC(feed::comLogin);
        z.PW(8);
        z.PL(0);
        z.PL(0);
        z.PL(0);
        z.PT(peer);
        z.PT(Kx().Version.full);
        z.SendPacket();
    } catch (const ESocketSend& e) {
        // A socket that is no longer connected counts as a lost link; other codes are service
        // errors.
        if (e.Code == wsa::kNotConn) {
            SetConnected(false);
            LogMessage(kLostLink);
        } else {
            ServiceError(Name + QStringLiteral(".SCon: ") + WinsockErrorText(e.Code));
        }
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".SCon: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".SCon: ") + UnknownExceptionText());
    }
}

void TSrNetClient::CliDataAvailable() {
    // m_inData blocks re-entry while a batch is being handled.
    if (m_inData || State != 1) return;
    m_inData = true;
    SetConnected(true);
    // Every quote is logged: the lines of one read go to the files at once.
    const TLogBatch logBatch;
    m_cutBytes = m_cutOf = 0;
    try {
        // A queued stop or restart ends the handling of this batch: the
        // packets after it belong to a session that is going away.
        bool whole = true;
        // LoadData is false when only part of a packet has arrived. whole records that case, and
        // stays true when the loop ends for a queued action or a stop.
        while (!m_actionQueued && State == 1 && (whole = m_codec->LoadData())) {
            // The socket is paused for each packet's handling; the catches below resume it if a
            // handler throws.
            m_socket.Pause();
            const quint16 type = m_codec->GetWord();
            HandlePacket(type);
            m_socket.Resume();
        }
        if (!whole) {
            // Kept for CliSessionClosed, which reports how much of a cut packet had come in.
            m_cutBytes = m_codec->ReceivedCount();
            m_cutOf = m_codec->ExpectedLength();
        }
    } catch (const std::exception& e) {
        m_socket.Resume();
        // Any decoding or handler failure restarts the session, with back-off if it repeats.
        QueueErrorRestart(ExceptionText(e));
    } catch (...) {
        m_socket.Resume();
        QueueErrorRestart(UnknownExceptionText());
    }
    m_inData = false;
}

void TSrNetClient::CliSessionClosed(int error) {
    KxGuard(Name + QStringLiteral(".CliSessionClosed: "), [&] {
        // Wording depends on whether data had arrived. A cut packet adds, for example, "получено
        // байт: 120 из 512", or just the 120 when the expected length is unknown.
        QString text = (Connected ? QStringLiteral("Связь с %1 разорвана. Код: %2")
                                  : QStringLiteral("Сервер %1 не отвечает. Код: %2"))
                           .arg(Host)
                           .arg(error);
        if (m_cutBytes > 0) {
            text +=
                QStringLiteral(". Пакет оборван, получено байт: ") + QString::number(m_cutBytes);
            if (m_cutOf > 0) text += QStringLiteral(" из ") + QString::number(m_cutOf);
        }
        // Reset so a later close does not repeat the same cut packet.
        m_cutBytes = m_cutOf = 0;
        // Closed by the server or the network: worth a line in the log
        // file; a close of our own (code 0) is told in the window.
        if (error != 0)
            LogStatus(text);
        else
            LogMessage(text);
        SetConnected(false);
        if (NetView) NetView->ShowConnected(false);
    });
}

void TSrNetClient::OnSocksError(int error) {
    // SOCKS errors other than "not connected" are not handled here.
    if (error != wsa::kNotConn) return;
    SetConnected(false);
    LogMessage(kLostLink);
}

// ---- Packets ----

void TSrNetClient::HandlePacket(quint16 type) {
    // Each handler reads its own fields from the codec in wire order; an unknown type reads
    // nothing more.
    Zizuvo& z = *m_codec;
    switch (type) {
    case feed::comLogin:
        OnLogin();
        break;
    case feed::comMessage: {
        const QString text = z.GetStr();
        if (!text.isEmpty()) ShowMessage(text);
        break;
    }
    case feed::comSourceList:
        OnSourceList();
        break;
    case feed::comQuotes:
        OnQuotes();
        break;
    case feed::comNews:
        OnNews();
        break;
    case feed::comKeepAliveInterval:
        // The interval is compared with Kx().Seconds in gTimer; receiving it also restarts the
        // keep-alive count.
        KeepAliveInterval = z.GetWord();
        LastKeepAlive = Kx().Seconds;
        break;
    case feed::comSymbolMap:
        OnSymbolMap();
        break;
    case feed::comQuickQuotes:
        OnQuickQuotes();
        break;
    case feed::comSymbolIns: {
        const qint32 ins = z.GetLong();
        const qint32 ins1 = z.GetLong();
        if (TKXIniFile* sym = Kx().Sym.get()) {
            sym->WriteInteger(QStringLiteral("Symbol"), QStringLiteral("Ins"), ins);
            sym->WriteInteger(QStringLiteral("Symbol"), QStringLiteral("Ins1"), ins1);
        }
        break;
    }
    case feed::comDayQuotes:
        OnDayQuotes();
        break;
    case feed::comServerTime:
        OnServerTime();
        break;
    case feed::comHoliday:
        OnHoliday();
        break;
    default:
        break; // read and ignored
    }
}

void TSrNetClient::OnLogin() {
    Zizuvo& z = *m_codec;
    // Code 0 accepts and carries a kind byte; code 1 refuses with a reason and stops the service;
    // other codes are only logged.
    const quint8 code = z.GetByte();
    LogLevel(QStringLiteral("Ответ на запрос подключения: ") + QString::number(code), 0);
    if (code == 0) {
        const quint8 kind = z.GetByte();
        // A changed port restarts the service: the request would go to a
        // session that is about to close.
        if (ChangePort(kind)) return;
        SendDataRequest();
    } else if (code == 1) {
        const QString reason = z.GetStr();
        LogLevel(QStringLiteral("В доступе отказано: ") + reason, 0);
        // The second argument is the help context given to the message dialog.
        ShowMessage(reason, 103000000);
        LogStatus(reason);
        QueueStop();
    }
}

void TSrNetClient::OnSourceList() {
    Zizuvo& z = *m_codec;
    LogLevel(QStringLiteral("Получили список доступных источников"), 0);
    // Pairs of id and name end at id 0; negative ids carry no name and are skipped. The received
    // list replaces the old one in full.
    QList<QPair<QString, qint32>> list{{kAllSources, 0}};
    for (;;) {
        const qint32 id = z.GetLong();
        if (id == 0) break;
        if (id > 0) list.append({z.GetStr(), id});
    }
    Sources = list;
    if (NetView) NetView->ShowSources(Sources, ServiceW);
    // News is requested only after the source list arrives.
    SendNewsRequest();
}

qint32 TSrNetClient::MapID(qint32 id) const {
    // Only after a map has arrived and for ids 1 to kSymbolMapSlots. A slot the map never set
    // still holds the 0 written by Start, so such an id maps to 0.
    if (SymbolMapReceived && id >= 1 && id <= feed::kSymbolMapSlots) return SymbolMap[static_cast<size_t>(id)];
    return id;
}

void TSrNetClient::OnQuotes() {
    Zizuvo& z = *m_codec;
    const QString sep = QStringLiteral("^");
    for (;;) {
        // Records run until id 0; a negative id is skipped with no fields read.
        const qint32 id = z.GetLong();
        if (id == 0) break;
        if (id < 0) continue;
        ++QuotesReceived;
        std::unique_ptr<TQuote> q = NewQuote();
        q->SymbolID = MapID(id);
        q->Symbol = GetSymbolByID(q->SymbolID);
        q->Flags = z.GetByte();
        const double time = z.GetDate();
        // With HostTime the server's time is read, to keep the stream aligned, but not used.
        if (!HostTime) q->Time = time;
        q->Bid = z.GetSingle();
        q->Ask = z.GetSingle();
        if (q->Flags & feed::kQuoteHasStream) {
            const QString text = z.GetStr();
            // A non-empty second '^'-field, as Giz numbers fields, means the text holds the
            // stream, two expiry texts and an expiry date. Otherwise the whole text is the stream
            // name.
            if (!Giz(text, 2, sep).isEmpty()) {
                q->SetStream(Giz(text, 1, sep));
                q->Expire = Giz(text, 2, sep);
                q->Expire2 = Giz(text, 3, sep);
                bool ok = false;
                const QString dt = Giz(text, 4, sep);
                q->ExpireDT = dt.toDouble(&ok);
                // The throw reaches CliDataAvailable, which queues an error restart.
                if (!ok)
                    throw std::runtime_error("'" + dt.toStdString() +
                                             "' is not a valid floating point value");
            } else {
                q->SetStream(text);
            }
            if (StreamOverride) q->SetStream(StreamName);
        } else {
            q->SetStream(StreamName);
        }
        QuotesArrived();
        if (QTimeControl) {
            // CheckDelivery both logs the quote and decides whether it is posted.
            if (!CheckDelivery(*q)) continue;
        } else if (Kx().LogMode >= 0 && LogEnabled()) {
            LogLevel(QuoteLogText(*q, QStringLiteral("In: ")), 0);
        }
        QuotePost(q);
    }
}

namespace {

// Digits go into buf least significant first and are copied back reversed, after zero padding. v =
// 7, width 3 gives "007"; v = 1234, width 2 gives "1234", so nothing is cut. Callers pass only
// non-negative values.
void AppendPadded(QString& out, qint64 v, int width) {
    char buf[24];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v > 0 && n < 20);
    for (int i = n; i < width; ++i)
        out += QLatin1Char('0');
    while (n > 0)
        out += QLatin1Char(buf[--n]);
}

} // namespace

QString TSrNetClient::QuoteLogText(const TQuote& q, const QString& prefix) const {
    // Written for every quote received: built by hand, not through the
    // date-time and argument formatters, which cost more than the rest of
    // the quote's handling.
    const int decimals = (q.Symbol ? q.Symbol->Round : 4) + 1;
    const double local = GmtToLocal(q.Time);
    QString t;
    t.reserve(96 + q.Stream.size());
    t += prefix;
    if (q.Symbol)
        t += q.Symbol->Name;
    else
        t += QLatin1Char('#') + QString::number(q.SymbolID);
    t += QLatin1Char(' ');
    t += QString::number(static_cast<double>(q.Bid), 'f', decimals);
    t += QLatin1String(" / ");
    t += QString::number(static_cast<double>(q.Ask), 'f', decimals);
    t += QLatin1String(" TMD ");
    // The delay as "nn:ss.zzz" (minutes mod 100, seconds, milliseconds).
    const double delay = QuoteNowDays() - local;
    const qint64 dms = std::llround(std::fabs(delay) * kMsPerDay);
    if (delay < 0) t += QLatin1Char('-');
    AppendPadded(t, (dms / 60000) % 100, 2);
    t += QLatin1Char(':');
    AppendPadded(t, (dms / 1000) % 60, 2);
    t += QLatin1Char('.');
    AppendPadded(t, dms % 1000, 3);
    t += QLatin1String(" TMQ ");
    // The quote's local time as "mm:ss.zzz".
    TKxDateParts parts;
    // If the time cannot be split, the TMQ part stays empty and the line goes on.
    if (SplitDateTime(local, &parts)) {
        AppendPadded(t, (parts.msOfDay / 60000) % 60, 2);
        t += QLatin1Char(':');
        AppendPadded(t, (parts.msOfDay / 1000) % 60, 2);
        t += QLatin1Char('.');
        AppendPadded(t, parts.msOfDay % 1000, 3);
    }
    t += QLatin1Char(' ');
    t += q.Stream;
    if (!q.Expire.isEmpty()) t += QStringLiteral(" Expire: ") + q.Expire;
    if (!q.Expire2.isEmpty()) t += QStringLiteral(" Expire2: ") + q.Expire2;
    if (q.ExpireDT != 0) t += QStringLiteral(" ExpireDT: ") + QString::number(q.ExpireDT, 'f', 6);
    return t;
}

bool TSrNetClient::CheckDelivery(const TQuote& q) {
    // The quotes of one read share its moment (no clock and zone lookup per quote).
    const double now = QuoteNowDays();
    const double delay = now - GmtToLocal(q.Time);
    // QTime counts milliseconds: the default 60 gives a limit of 60/1000 of kOneSecond. Quotes
    // past the limit either way count as late.
    const bool late = std::fabs(delay) > static_cast<double>(QTime) / 1000.0 * kOneSecond;
    if (!late) {
        m_lastDropped = false;
        LogLevel(QuoteLogText(q, QStringLiteral("In: ")), 0);
        return true;
    }
    LogLevel(QuoteLogText(q, QStringLiteral("!In expired: ")), 0);
    // Only the first of a series of dropped quotes is reported; m_lastDropped is set only when
    // quotes are being dropped.
    if (!m_lastDropped) {
        const QString symbol =
            q.Symbol ? q.Symbol->Name : QStringLiteral("#") + QString::number(q.SymbolID);
        const QString text = Name + QStringLiteral(" | Outdated quote: ") + symbol +
                             QStringLiteral(" ") + DelayText(delay) + QStringLiteral(" ") +
                             q.Stream;
        // Within QTimeErr seconds of the last error report, the text goes to the main and service
        // logs. Otherwise it goes to ErrorLog, and the timer restarts.
        if (m_lastLateReport != 0 &&
            now - m_lastLateReport < static_cast<double>(QTimeErr) * kOneSecond) {
            LogMain(text, true, true);
            Log(text);
        } else {
            ErrorLog(text);
            m_lastLateReport = now;
        }
    }
    // Late quotes are dropped only with QTimeIgnor; without it they are posted after the report.
    if (QTimeIgnor) {
        m_lastDropped = true;
        return false;
    }
    m_lastDropped = false;
    return true;
}

void TSrNetClient::OnNews() {
    Zizuvo& z = *m_codec;
    const qint32 id = z.GetLong();
    TNewsStore* store = Kx().News;
    // An id below 1 ends the batch. Only if news came in, the store is saved, the sound played and
    // the view switched to the last group.
    if (id < 1) {
        LogLevel(QStringLiteral("Запрос новостей выполнен."), 2);
        if (m_newsArrived) {
            if (store && !store->SaveAllNews())
                ServiceError(QStringLiteral("News.Save: ") +
                             QStringLiteral("не все группы новостей сохранены"));
            m_newsArrived = false;
            if (NewsPlay) PlayNotifySound(3);
            if (store && !LastNewsGroup.isEmpty())
                store->noSwitchToLast(LastNewsGroup, NewsLast, NewsTop, m_newsShown);
        }
        return;
    }
    const double local = GmtToLocal(z.GetDate());
    LogLevel(QStringLiteral("Получена: ") + DateText(local, QStringLiteral("dd.MM.yyyy HH:mm:ss")),
             2);
    // A newer item moves NewsDT, so the next request starts from it.
    if (NewsDT() < local) {
        SetNewsDT(local);
        if (NetView) NetView->ShowNewsDT(local);
        LogLevel(QStringLiteral("Свежая, меняем время последней новости."), 2);
    }
    QString group = z.GetStr();
    if (group.isEmpty()) group = QStringLiteral("Forex");
    LastNewsGroup = group;
    const QString title = z.GetStr();
    const qint32 count = z.GetLong();
    // A count outside 0 to kMaxNewsLines is not used: no lines are read and nothing is stored, but
    // the item still counts as received.
    if (count < 0 || count > feed::kMaxNewsLines) {
        LogLevel(QStringLiteral("Неверное количество строк новости: ") + QString::number(count), 2);
    } else {
        QStringList lines;
        lines.reserve(count);
        for (qint32 i = 0; i < count; ++i)
            lines << z.GetStr();
        LogLevel(QStringLiteral("Получена новость: ") + title, 2);
        if (store) store->InsertNews(group, title, id, lines, NewsLive, local);
    }
    ++NewsReceived;
    m_newsArrived = true;
}

void TSrNetClient::OnSymbolMap() {
    Zizuvo& z = *m_codec;
    // Entries are only overwritten, never cleared here; Start clears the whole map.
    SymbolMapReceived = true;
    const quint16 count = z.GetWord();
    for (quint16 i = 0; i < count; ++i) {
        const quint16 index = z.GetWord();
        const quint16 id = z.GetWord();
        // Indices outside 1 to kSymbolMapSlots are read and skipped.
        if (index >= 1 && index <= feed::kSymbolMapSlots) SymbolMap[index] = id;
    }
}

void TSrNetClient::OnQuickQuotes() {
    // Before a valid server time there is nothing to stamp these quotes with, so the packet's
    // records are left unread.
    if (ServerTime <= 1e-7) return; // read and ignored
    Zizuvo& z = *m_codec;
    for (;;) {
        const quint16 raw = z.GetWord();
        if (raw == 0) break;
        const float bid = z.GetSingle();
        const float ask = z.GetSingle();
        ++QuotesReceived;
        std::unique_ptr<TQuote> q = NewQuote();
        q->SymbolID = MapID(raw);
        q->Symbol = GetSymbolByID(q->SymbolID);
        q->Bid = bid;
        q->Ask = ask;
        // The server time is moved forward by the local time since sync and clamped to the end of
        // the synced minute. With ServerTime 12:00:30, 40 s elapsed gives 12:01:10, which exceeds
        // the 12:01:00 end, so the quote gets 12:01:00. A clock that went back also gets the end.
        double t = ServerTime + (LocalNowDays() - SyncLocal);
        if (t > SyncMinuteEnd || t < ServerTime) t = SyncMinuteEnd;
        q->Time = t;
        QuotesArrived();
        QuotePost(q);
    }
}

void TSrNetClient::OnDayQuotes() {
    Zizuvo& z = *m_codec;
    for (;;) {
        const quint16 raw = z.GetWord();
        if (raw == 0) break;
        // All fields are read before any skip, so skipped records keep the stream aligned.
        const double time = z.GetDate();
        const float bid = z.GetSingle(), ask = z.GetSingle();
        const float open = z.GetSingle(), high = z.GetSingle(), low = z.GetSingle();
        const qint32 id = MapID(raw);
        if (id > feed::kMaxDayQuoteId) continue;
        TSymbolBasic* s = GetSymbolByID(id);
        if (!s) continue;
        const double local = GmtToLocal(time);
        // Last price and time change only for a newer quote; the day's open, high and low are
        // taken in any case.
        if (local > s->LastTime) {
            s->LastTime = local;
            s->LastDay = std::floor(LocalToGmt1(local));
            s->Bid = bid;
            s->Ask = ask;
        }
        s->DayOpen = open;
        s->DayHigh = high;
        s->DayLow = low;
    }
    // Every quote grid repaints on this signal.
    if (TKxPortfolio* p = Kx().Portfolio) Q_EMIT p->dayDataLoaded();
}

void TSrNetClient::OnServerTime() {
    const double time = m_codec->GetDate();
    // A time no calendar holds would stamp quick quotes and the clock check
    // with nonsense: the last good one stays.
    TKxDateParts parts;
    // An unsplittable time, or one below 1 day, leaves the previous sync untouched.
    if (!SplitDateTime(time, &parts) || time < 1) {
        LogLevel(QStringLiteral("Время сервера вне диапазона дат: ") + QString::number(time), 0);
        return;
    }
    ServerTime = time;
    SyncLocal = LocalNowDays();
    // Runs before SyncMinuteEnd is set; it needs only ServerTime and SyncLocal.
    CheckLocalTime();
    // The end of the server's current minute. At 10:15:30, flooring gives 10:15 and the end is
    // 10:16. The 1e-7 keeps a value a hair below 10:15:00 from flooring to 10:14.
    SyncMinuteEnd = std::floor(ServerTime * 1440.0 + 1e-7) / 1440.0 + kOneMinute;
    LogLevel(QStringLiteral("Время сервера gmt: %1,  локальное: %2")
                 .arg(DateText(ServerTime, QStringLiteral("dd.MM.yyyy HH:mm:ss")),
                      DateText(SyncLocal, QStringLiteral("HH:mm:ss"))),
             0);
}

void TSrNetClient::OnHoliday() {
    const QString text = m_codec->GetStr();
    LogLevel(QStringLiteral("Праздник"), 0);
    SetStatus(text);
    // Holiday packets set DataCheckOff on the service.
    DataCheckOff = true;
}

void TSrNetClient::CheckLocalTime() {
    KxGuard(Name + QStringLiteral(".CheckLocalTime: "), [&] {
        // Off by more than 3 minutes, the time zone is detected again against the server time and
        // the check repeated. The warning appears once per run.
        const double limit = 3 * kOneMinute;
        double diff = GmtToLocal(ServerTime) - SyncLocal;
        if (std::fabs(diff) <= limit) return;
        DetectTimeZone(false, ServerTime);
        diff = GmtToLocal(ServerTime) - SyncLocal;
        TLocalTimeWarning& warning = LocalTimeWarning();
        if (std::fabs(diff) <= limit || warning.shown) return;
        warning.shown = true;
        const double minutesTotal = std::fabs(diff) * 1440.0;
        const int hours = static_cast<int>(minutesTotal / 60.0);
        // Example: a diff of 0.0875 days is 126 minutes, shown as 2 hours 6 minutes.
        const int minutes = static_cast<int>(std::lround(minutesTotal - hours * 60.0));
        const QString format = QStringLiteral("HH:mm:ss  (dd.MM.yyyy)");
        const QString text =
            T(QStringLiteral(
                  "Возможно, локальное время неверно. Пожалуйста, сверьте\r\nвремя на Вашем "
                  "компьютере с сигналами точного времени.\r\nРазница между локальным временем и "
                  "временем сервера\r\nприведенным к локальному: %1 час. %2 мин.\r\n\r\nЛокальное "
                  "время: %3\r\nВремя сервера, приведенное к локальному: %4"))
                .arg(hours)
                .arg(minutes)
                .arg(DateText(SyncLocal, format), DateText(GmtToLocal(ServerTime), format));
        ServiceError(text);
        ShowMessage(text);
    });
}

void TSrNetClient::ShowMessage(const QString& text, int helpContext) {
    MessageDlg2(text, TMsgDlgType::Information, mbOK, {}, false, Name, helpContext);
}

// ---- Requests ----

void TSrNetClient::SendDataRequest() {
    LogLevel(QStringLiteral("Отсылаем запрос данных"), 0);
    Zizuvo& z = *m_codec;
    // Request: source id ServiceW, two zero dates, the synonym name, then id and name pairs ending
    // with a 0 long.
    z.PC(feed::comDataRequest);
    z.PL(ServiceW);
    z.PD(0);
    z.PD(0);
    z.PT(Synonym ? Synonym->Name : QString());
    int requested = 0;
    if (TKxPortfolio* p = Kx().Portfolio) {
        for (TSymbolBasic* s : p->SymbolList()) {
            // Deleted symbols and those switched off in RtSection are left out. A synonym link's
            // name replaces UpperName when one exists.
            if (!s || s->Deleted || !RealTime(s->ID)) continue;
            const TSymLink* link = Synonym ? Synonym->LinkToID(s->ID) : nullptr;
            z.PL(s->ID);
            z.PT(link ? link->Name : s->UpperName);
            ++requested;
        }
    }
    z.PL(0);
    z.SendPacket();
    TKxContext& c = Kx();
    LogLevel(QStringLiteral("TimeGMT = %1  TimeGMT1 = %2  TimeGMTGMT1 = %3")
                 .arg(std::lround(c.TimeGMT * 24))
                 .arg(std::lround(c.TimeGMT1 * 24))
                 .arg(std::lround(c.TimeGMTGMT1 * 24)),
             0);
    // An empty request still goes out, but the user is told that nothing will update.
    if (requested == 0)
        ShowMessage(T(QStringLiteral("Не был запрошен ни один символ для обновления в режиме "
                                     "реального времени.")));
}

void TSrNetClient::SendNewsRequest() {
    // The flags are reset even when the request fails, so OnNews starts a fresh batch.
    if (!NeedNews) return;
    m_newsArrived = false;
    m_newsShown = false;
    const double now = LocalNowDays();
    double start = NewsDT();
    // With no stored news time, the start is NewsHist trading days back from now.
    if (start <= 0) start = TradeDays(NewsHist, now);
    int days = NewsHist;
    const int dow = ToQDateTime(now).date().dayOfWeek();
    // Weekends widen the span: NewsHist 3 on a Sunday asks for 5 days, on a Saturday for 4.
    if (dow == Qt::Sunday) days += 2;
    if (dow == Qt::Saturday) days += 1;
    Zizuvo& z = *m_codec;
    z.PC(feed::comNews);
    // The start is kept in local time but sent in GMT.
    z.PD(LocalToGmt(start));
    z.PW(static_cast<quint16>(days));
    z.SendPacket();
    LogLevel(QStringLiteral("Запрос новостей: %1,  длина: %2")
                 .arg(DateText(start, QStringLiteral("dd.MM.yyyy HH:mm:ss")))
                 .arg(days),
             2);
}

// ---- Timer ----

void TSrNetClient::gTimer() {
    try {
        TKxContext& c = Kx();
        // During an error-restart wait the status counts down. When the wait ends, the watchdog
        // bases are set to now and the session opens.
        if (State == 1 && m_retryAt > 0 && !c.Closing) {
            const qint64 now = NowMs();
            if (now >= m_retryAt) {
                m_retryAt = 0;
                ConnectStart = LastDataRestart = now;
                OpenSession();
            } else {
                SetStatus(RetryText(m_retryAt - now));
            }
        } else if (State == 1 && m_errorRun > 0 && NowMs() - m_errorSessionStart >= kErrorRunMs) {
            EndErrorRun(); // a minute without another error restart
        }
        // A keep-alive goes out only after the server has set an interval; 0 turns it off.
        if (State == 1 && KeepAliveInterval > 0 && c.Seconds - LastKeepAlive >= KeepAliveInterval) {
            Zizuvo& z = *m_codec;
            z.PC(feed::comKeepAlive);
            z.PB(1);
            z.SendPacket();
            LastKeepAlive = c.Seconds;
        }
        if (NetView) {
            NetView->SetInfoLine(1, T(QStringLiteral("Получено котировок")) + QStringLiteral(": ") +
                                        QString::number(QuotesReceived));
            NetView->SetInfoLine(2, T(QStringLiteral("Получено новостей")) + QStringLiteral(": ") +
                                        QString::number(NewsReceived));
            NetView->SetInfoLine(4, T(QStringLiteral("Отправлено")) + QStringLiteral(": ") +
                                        KbText(static_cast<quint32>(BytesSent)) +
                                        QStringLiteral(" Kb"));
            NetView->SetInfoLine(5, T(QStringLiteral("Получено")) + QStringLiteral(": ") +
                                        KbText(static_cast<quint32>(BytesReceived)) +
                                        QStringLiteral(" Kb"));
        }
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".gTimer: ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".gTimer: ") + UnknownExceptionText());
    }
    // The base timer runs even when this part threw.
    TService::gTimer();
}

// ---- The FX class ----

TsrNetClientFX::TsrNetClientFX(int serviceId, QObject* parent) : TSrNetClient(serviceId, parent) {
    try {
        Mode24x7 = false;
        NewsPage = true;
        Default(QStringLiteral("GALVORIN"), QStringLiteral("GALVORIN"));
        // Floors for the base class's cnt settings: cntCTime at least 10, and both deltas at least
        // 10.
        if (cntCTime <= 9) cntCTime = 10;
        if (cntDelta1 < 10) cntDelta1 = 10;
        if (cntDelta2 < 10) cntDelta2 = 10;
        // A left-over localhost default becomes the first feed server.
        if (Host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
            Host = QLatin1String(kNetQuoteServer1);
        // Rebuilt so the list uses this class's DefaultHosts and the Host just replaced.
        BuildHostList();
    } catch (const std::exception& e) {
        ServiceError(Name + QStringLiteral(".#Create ") + ExceptionText(e));
    } catch (...) {
        ServiceError(Name + QStringLiteral(".#Create ") + UnknownExceptionText());
    }
}

TsrNetClientFX::~TsrNetClientFX() {
    KxGuard(Name + QStringLiteral(".Destroy: "), [&] {
        // NewsLive is saved to the Main section on destruction.
        if (TKXIniFile* ini = Kx().Ini.get())
            ini->WriteInteger(QStringLiteral("Main"), QStringLiteral("NewsLive"), NewsLive);
    });
}

QStringList TsrNetClientFX::DefaultHosts() const {
    return {QLatin1String(kNetQuoteServer1), QLatin1String(kNetQuoteServer2)};
}

bool TsrNetClientFX::ChangePort(int kind) {
    // Kind 0 means the real client on port 2595 and kind 1 port 2597; any other kind changes
    // nothing. The choice is saved and shown.
    if (kind != 0 && kind != 1) return false;
    const bool real = kind == 0;
    const QString port = real ? QStringLiteral("2595") : QStringLiteral("2597");
    const bool changed = port != Port;
    RealClient = real;
    Port = port;
    if (TKXIniFile* ini = Kx().Ini.get()) {
        ini->WriteBool(Section, QStringLiteral("RealClient"), RealClient);
        ini->WriteString(Section, QStringLiteral("Port"), Port);
    }
    if (NetView) NetView->ShowPort(Port, RealClient);
    // A restart is queued only when the port differs. The true return makes OnLogin skip the data
    // request meant for a closing session.
    if (changed) QueueRestart();
    return changed;
}

void RegisterNetClientServices() {
    // Maps the class name to a factory, so services are made from their saved class name.
    RegisterServiceClass(QStringLiteral("TsrNetClientFX"),
                         [](int serviceId) -> TService* { return new TsrNetClientFX(serviceId); });
}

} // namespace kx
