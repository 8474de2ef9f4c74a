// The local feed server: the server side of the quote feed on 127.0.0.1,
// for tests, benchmarks and the demo. One packet codec per connection,
// everything on the event loop, nothing blocks.
//
// Without a script each connection gets the normal session: the client's
// comLogin is answered (code and client kind, or a refusal with a reason),
// followed by comKeepAliveInterval, comSourceList and comServerTime; a
// comDataRequest starts comDayQuotes (once, then periodically), comQuotes and
// comQuickQuotes as random walks of the requested symbols at the total
// rate, optionally after a comSymbolMap; a comNews request is answered with
// the configured number of items and the end-of-batch record; comServerTime
// follows every minute. comKeepAlive is accepted.
//
// With a script every connection plays it from the top, one step a line
// ("#" starts a comment, blank lines are skipped):
//   send TYPE FIELD...    one packet; TYPE is a number or a message name
//                         (comQuotes, ...); fields b:BYTE w:WORD l:LONG f:SINGLE
//                         d:DATE s:STRING. A date is "now", "now+SECONDS",
//                         "now-SECONDS", "YYYY-MM-DDTHH:MM:SS" (UTC) or the
//                         day number itself; a string is one word or
//                         "quoted text" with \" and \\ inside.
//   raw HEX...            bytes as they are (no codec), e.g. a bad header
//   expect TYPE [MS]      wait for a client packet of that type (default
//                         10000 ms); packets that arrived earlier count; on
//                         timeout the connection is closed
//   split N [MS]          the next packet goes out as its first N bytes, a
//                         pause (default 50 ms), then the rest
//   merge N               the next N packets go out in one write
//   delay MS              wait
//   login                 the normal answer to a login (greeting packets)
//   quotes N              N random quotes of the requested symbols (the
//                         majors before any data request)
//   serve                 from here on behave as the normal session too
//   close                 close the connection after what was written
//   stall                 stop reading and writing, keep the connection
// A merge still collecting is written out whenever the script waits
// (expect, delay, a split's pause, close, stall, end of script).
//
// Promises:
//  - Bad input from a client (undecodable packet, malformed request) closes
//    that connection only, with one log line; the server keeps listening.
//  - A client that does not read is never buffered without bound: while
//    more than MaxBacklog bytes wait to be written, due quotes are dropped.
//  - Quotes are generated without per-quote allocation or logging, in
//    packets of up to MaxBatch records.
#pragma once

#include "sr_FeedFormat.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QTcpServer;
class QTimer;

namespace kx {

// The type of a message name ("comQuotes") or number ("7"); -1 for neither.
int FeedMessageType(const QString& text);

// A symbol the server knows: its price level and digits. Requested names
// are matched against Name case-insensitively; unknown names walk from 1.0
// with 4 digits.
struct TFeedSymbol {
    qint32 ID = 0;
    QString Name;
    int Digits = 4;
    double Price = 1.0;
};

struct TFeedScriptStep {
    enum Kind { Send, Raw, Expect, Split, Merge, Delay, Login, Quotes, Serve, Close, Stall };
    struct Field {
        char kind = 'b'; // b w l f d s
        qint64 integer = 0;
        double number = 0;
        bool dateNow = false; // d: relative to the clock (number = seconds)
        QString text;
    };
    Kind kind = Send;
    int line = 0;
    int type = 0;   // Send, Expect
    qint64 n = 0;   // Expect timeout, Split bytes, Merge packets, Delay ms, Quotes count
    int pause = 50; // Split
    QList<Field> fields;
    QByteArray bytes; // Raw
};

struct TFeedScript {
    QList<TFeedScriptStep> steps;
    // The script's text; false with "line N: reason" in error.
    static bool Parse(const QString& text, TFeedScript& script, QString& error);
};

struct TFeedServerOptions {
    quint16 Port = 0;       // 0: any free port
    double Rate = 100;      // quotes per second, all requested symbols together
    int News = 0;           // items per news request
    bool Compress = false;  // outgoing packets of 60 bytes or more
    bool SymbolMap = false; // send comSymbolMap and address symbols through it
    quint8 LoginCode = 0;   // 0 accepted, 1 refused (with RefuseReason)
    quint8 ClientKind = 1;
    QString RefuseReason = QStringLiteral("Access denied");
    quint16 KeepAliveInterval = 30; // seconds; 0 sends no comKeepAliveInterval
    QList<QPair<qint32, QString>> Sources = {{1, QStringLiteral("GALVORIN")},
                                             {2, QStringLiteral("Interbank")}};
    QString Stream;      // not empty: quotes carry flags 4 and this stream name
    int QuickEvery = 4;  // every n-th quote packet is comQuickQuotes; 0: never
    int DaySeconds = 30; // comDayQuotes period
    int ServerTimeSeconds = 60;
    int MaxBatch = 400; // records per quote packet
    qint64 MaxBacklog = 4 << 20;
    int MaxSymbols = 10000; // per data request
    quint64 Seed = 0;       // 0: a random seed
};

struct TFeedCounters {
    qint64 connections = 0; // accepted so far
    qint64 quotes = 0;      // records of comQuotes and comQuickQuotes
    qint64 packets = 0;     // packets written
    qint64 dropped = 0;     // quotes not generated because a client lagged
};

class TFeedConnection;

class TKxFeedServer : public QObject {
    Q_OBJECT
public:
    explicit TKxFeedServer(QObject* parent = nullptr);
    ~TKxFeedServer() override;

    TFeedServerOptions Options;
    QList<TFeedSymbol> Symbols = Majors();
    // Connections accepted after this is set play the script.
    void SetScript(const TFeedScript& script);

    // Hooks; set before Listen. Clock: UTC now. Monotonic: milliseconds for
    // pacing. Random: 32 random bits (default: a generator seeded from
    // Options.Seed). Log: one line per event worth knowing (no quotes).
    std::function<QDateTime()> Clock;
    std::function<qint64()> Monotonic;
    std::function<quint32()> Random;
    std::function<void(const QString&)> Log;

    // Binds 127.0.0.1:Options.Port; false with the reason in error.
    bool Listen(QString* error = nullptr);
    quint16 Port() const;
    // Closes every connection and stops listening.
    void Close();
    int ConnectionCount() const;
    const TFeedCounters& Counters() const { return m_counters; }

    // A few major pairs with plausible prices (IDs 1..8).
    static QList<TFeedSymbol> Majors();

Q_SIGNALS:
    void clientConnected();
    void clientDisconnected();

private:
    friend class TFeedConnection;
    void OnNewConnection();
    void OnTick();
    void Drop(TFeedConnection* c);
    quint32 NextRandom();
    QDateTime Now() const;
    qint64 Mono() const;
    void Write(const QString& line) const;

    QTcpServer* m_server = nullptr;
    QTimer* m_timer = nullptr;
    std::vector<TFeedConnection*> m_connections;
    std::unique_ptr<TFeedScript> m_script;
    TFeedCounters m_counters;
    quint64 m_rng = 0;
    QElapsedTimer m_elapsed;
    qint32 m_newsId = 0;
};

} // namespace kx
