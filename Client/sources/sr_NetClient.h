// TSrNetClient: the internet quote and news client. It connects to one of
// the maker's quote servers (directly or through a SOCKS 4/5 proxy), logs
// in, asks for real-time quotes of the portfolio's symbols and for the
// news of the last trading days, and turns what the server sends into
// quotes (QuotePost), day values, server time, holidays and news items.
// TsrNetClientFX is the class the program registers and shows.
//
// Promises:
//  - Nothing blocks and no handler processes events: a restart or a stop
//    decided while received data is handled runs through a queued call
//    after the handler has returned.
//  - A packet that fails to decode restarts the service; nothing of it is
//    kept. Such a restart that comes within a minute of the previous one's
//    session start waits before it connects: 1 s, doubling up to 60 s, and
//    back to 1 s once a session has delivered quotes; the watchdogs count
//    from the end of the wait. A run of these restarts logs its reason
//    when it begins and its count when it ends (a minute without another
//    one, or a stop).
//  - A connection the server or the network ends is written to the
//    service's log file, naming a packet it cut short; one the client
//    closes itself is shown in the property window only.
//  - The proxy password lives in the secrets store only: the settings key
//    "ProxyPass" stays empty (an old clear-text value found there is moved
//    into the store and erased), and the password is never logged.
//  - The peer address learned for ip1/ip2 and the host list is the target's
//    address, never a proxy's.
#pragma once

#include "kx_Socket.h"
#include "sr_FeedFormat.h"
#include "sr_Service.h"
#include "sr_Zizuvo.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

namespace kx {

// The maker's quote servers and the default one that replaces "localhost".
inline constexpr char kNetQuoteServer1[] = "quotes1.galvorin.invalid";
inline constexpr char kNetQuoteServer2[] = "quotes2.galvorin.invalid";

// What the property window shows of the client; the window implements it
// and sets TSrNetClient::NetView while it is open.
class INetClientView {
public:
    virtual ~INetClientView() = default;
    virtual void ShowHost(const QString& host) { Q_UNUSED(host) }
    virtual void ShowPort(const QString& port, bool realClient) {
        Q_UNUSED(port)
        Q_UNUSED(realClient)
    }
    // Refills the remote-source list and selects the entry with that ID.
    virtual void ShowSources(const QList<QPair<QString, qint32>>& sources, qint32 selectedId) {
        Q_UNUSED(sources)
        Q_UNUSED(selectedId)
    }
    virtual void ShowNewsDT(double localTime) { Q_UNUSED(localTime) }
    virtual void ShowConnected(bool connected) { Q_UNUSED(connected) }
    // Line n (from 0) of the information page.
    virtual void SetInfoLine(int n, const QString& text) {
        Q_UNUSED(n)
        Q_UNUSED(text)
    }
};

class TSrNetClient : public TService {
    Q_OBJECT
public:
    explicit TSrNetClient(int serviceId, QObject* parent = nullptr);
    ~TSrNetClient() override;

    QString ClassName() const override { return QStringLiteral("TSrNetClient"); }

    void Start(const TStartSource& source) override;
    void Stop() override;
    void gTimer() override;

    // ---- Settings ----
    QString Host;
    QString Port;
    bool AutoScan = true;
    bool HostTime = false;
    bool Compress = false;
    qint32 Proxy = 0; // 0 none, 1 SOCKS 4, 2 SOCKS 5
    QString ProxyHost;
    QString ProxyPort;
    QString ProxyUser;
    bool StreamOverride = false;
    bool RealClient = false;
    bool QTimeControl = false;
    qint32 QTime = 60;
    bool QTimeIgnor = false;
    qint32 QTimeErr = 180;
    qint32 ServiceW = 0;
    QString ServiceWName;
    QString ip1, ip2;

    // The proxy password as this run knows it (from the secrets store).
    QString ProxyPass() const { return m_proxyPass; }
    // Keeps a new password in the secrets store (the settings key stays empty).
    void SetProxyPass(const QString& password);
    // Where the secrets store keeps this service's proxy password.
    static QString SecretService() { return QStringLiteral("Kestrelix"); }
    QString SecretKey() const { return Section + QStringLiteral("/ProxyPass"); }

    // The ".rt" section: whether the symbol is asked for in real time.
    QString RtSection() const { return Section + QStringLiteral(".rt"); }
    bool RealTime(qint32 symbolId) const;
    // NewsDT (local time of the newest news item), 0 when none.
    double NewsDT() const;
    void SetNewsDT(double localTime);

    // ---- Run-time state ----
    QStringList HostList;
    int NextHost = 0;
    QList<QPair<QString, qint32>> Sources;
    std::array<qint32, feed::kSymbolMapSlots + 1> SymbolMap{}; // slots 1..kSymbolMapSlots
    bool SymbolMapReceived = false;
    quint16 KeepAliveInterval = 0;
    qint64 LastKeepAlive = 0;
    double ServerTime = 0; // GMT, at the last synchronisation
    double SyncLocal = 0;  // local time at that moment
    double SyncMinuteEnd = 0;
    qint32 QuotesReceived = 0;
    qint32 NewsReceived = 0;
    qint32 BytesSent = 0;
    qint32 BytesReceived = 0;
    QString LastNewsGroup;

    INetClientView* NetView = nullptr;

    // ---- Operations ----
    void ChangeHost();
    // Client kind from the login answer; only the FX class acts on it.
    // True when the port changed (the service then restarts).
    virtual bool ChangePort(int kind);
    void CheckLocalTime();
    void SendDataRequest();
    void SendNewsRequest();
    // Builds the host list again (default servers, ip1, ip2, peers seen).
    void BuildHostList();

    // "0" for 0 bytes, "1" for 1..1024, else bytes / 1024.
    static QString KbText(qint64 bytes);

    TKxSocket& Socket() { return m_socket; }
    Zizuvo& Codec() { return *m_codec; }
    // True while received data is being handled.
    bool InDataHandler() const { return m_inData; }

protected:
    // The maker's servers that head the host list.
    virtual QStringList DefaultHosts() const { return {}; }

    // ---- Socket events ----
    void SCon(int error);
    void CliDataAvailable();
    void CliSessionClosed(int error);
    void OnSocksError(int error);
    void OnDnsLookupDone(int error, const QStringList& addresses);

    // Stops, then starts again, through a queued call.
    void QueueRestart();
    // The same for data that cannot be decoded, with the wait above.
    void QueueErrorRestart(const QString& reason);
    void QueueStop();
    void QueueAction(bool restart, bool error = false);

    // The codec reads and writes through transport from now on instead of
    // the socket (the fuzz target feeds received bytes this way).
    void UseTransport(IZizuvoTransport* transport);

    QString m_proxyPass;

private:
    class TTransport;

    void ApplySocketSettings();
    void Connect(const QString& where);
    // The proxy password if it is still to be read, then BeginConnect.
    void OpenSession();
    void BeginConnect();
    // A session delivered quotes: the next wait is the first one again.
    void QuotesArrived() { m_retryWait = kFirstRetryWaitMs; }
    // Logs the count of the run of error restarts that ends, if any.
    void EndErrorRun();
    // "Повторное подключение через N с", N rounded up.
    static QString RetryText(qint64 waitMs);
    void HandlePacket(quint16 type);
    void OnLogin();
    void OnSourceList();
    void OnQuotes();
    void OnNews();
    void OnSymbolMap();
    void OnQuickQuotes();
    void OnDayQuotes();
    void OnServerTime();
    void OnHoliday();
    qint32 MapID(qint32 id) const;
    // Delivery check; false when the quote is dropped.
    bool CheckDelivery(const TQuote& quote);
    QString QuoteLogText(const TQuote& quote, const QString& prefix) const;
    void ShowMessage(const QString& text, int helpContext = 0);
    void ReportSocket(int code, const QString& text);

    TKxSocket m_socket;
    std::unique_ptr<TTransport> m_transport;
    std::unique_ptr<Zizuvo> m_codec;
    bool m_loginSent = false;
    bool m_inData = false;
    bool m_actionQueued = false; // a queued stop or restart is pending
    quint64 m_startGen = 0;      // bumped by Start and Stop
    bool m_newsArrived = false;
    bool m_newsShown = false;
    bool m_lastDropped = false;
    double m_lastLateReport = 0; // local time
    QStringList m_peers;         // peer addresses seen during the run

    // Restarts for data that cannot be decoded (monotonic milliseconds).
    static constexpr qint64 kFirstRetryWaitMs = 1000;
    static constexpr qint64 kLastRetryWaitMs = 60000;
    static constexpr qint64 kErrorRunMs = 60000;
    // Inside such a restart's Stop and Start.
    bool m_errorRestart = false;
    // The wait the restart's Start takes, and the one after it.
    qint64 m_startWait = 0;
    qint64 m_retryWait = kFirstRetryWaitMs;
    // When a waiting start connects (0: none is waiting).
    qint64 m_retryAt = 0;
    // When the session of the last such restart began (-1: none yet).
    qint64 m_errorSessionStart = -1;
    // Such restarts in the current run, and the last one's reason.
    int m_errorRun = 0;
    QString m_errorReason;

    // The packet in assembly when the last read ended: bytes held and the
    // length it announced (0: its length is not complete yet).
    qint32 m_cutBytes = 0;
    qint32 m_cutOf = 0;
};

class TsrNetClientFX : public TSrNetClient {
    Q_OBJECT
public:
    explicit TsrNetClientFX(int serviceId, QObject* parent = nullptr);
    ~TsrNetClientFX() override;

    QString ClassName() const override { return QStringLiteral("TsrNetClientFX"); }
    bool ChangePort(int kind) override;

protected:
    QStringList DefaultHosts() const override;
};

// Registers TsrNetClientFX with the service registry.
void RegisterNetClientServices();

} // namespace kx
