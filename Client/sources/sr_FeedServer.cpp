#include "sr_FeedServer.h"

#include "kx_Cp1251.h"
#include "mn_DateCodec.h"
#include "sr_Lzhuf.h"
#include "sr_Zizuvo.h"

#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <exception>
#include <limits>

namespace kx {

namespace {

// Period of the server's timer. Quote pacing is computed from elapsed monotonic time, so a late
// tick sends more quotes and does not lower the rate.
constexpr int kTickMs = 5;
// Timeout of an "expect" step that gives no second argument.
constexpr int kDefaultExpectMs = 10000;
// The ask is the bid plus this many ticks, and a symbol's floor is never below ten times it (20
// ticks).
constexpr int kSpreadTicks = 2;

// Codec and decompression errors carry their own Message(); any other exception falls back to
// what().
QString ErrorText(const std::exception& e) {
    if (const auto* n = dynamic_cast<const ENetSender*>(&e)) return n->Message();
    if (const auto* l = dynamic_cast<const ElzhException*>(&e)) return l->Message();
    return QString::fromUtf8(e.what());
}

// Reinterprets the float's IEEE bits as an int32, so PL can put a "single" field on the wire as
// four bytes.
qint32 SingleBits(float v) {
    return std::bit_cast<qint32>(v);
}

// ---- script text ----

// Splits a line into words; "..." groups spaces and takes \" and \\; an
// unquoted "#" starts a comment. False on an unterminated quote.
bool Words(const QString& line, QStringList& words) {
    words.clear();
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        while (i < n && line[i].isSpace())
            ++i;
        // "#" starts a comment only at the start of a word; a "#" inside a word, such as a#b, is
        // kept.
        if (i >= n || line[i] == QLatin1Char('#')) break;
        QString word;
        bool quoted = false;
        while (i < n && (quoted || !line[i].isSpace())) {
            const QChar c = line[i];
            // A quote mark toggles quoting and is not kept, so a"b c"d becomes the one word "ab
            // cd".
            if (c == QLatin1Char('"')) {
                quoted = !quoted;
            } else if (quoted && c == QLatin1Char('\\') && i + 1 < n &&
                       (line[i + 1] == QLatin1Char('"') || line[i + 1] == QLatin1Char('\\'))) {
                // Escapes work only inside quotes and only before \" or \\; "a\"b" gives a"b, and
                // any other backslash stays as it is.
                word += line[++i];
            } else {
                word += c;
            }
            ++i;
        }
        if (quoted) return false;
        words << word;
    }
    return true;
}

// Base 0 takes C-style prefixes such as 0x, so "0xFF" gives 255; both bounds are inclusive, and
// text that is not a number fails.
bool Integer(const QString& text, qint64 lo, qint64 hi, qint64& value) {
    bool ok = false;
    value = text.toLongLong(&ok, 0);
    return ok && value >= lo && value <= hi;
}

// Accepts "now" or "now±seconds" (sets dateNow and keeps the offset, e.g. "now-60" gives -60), an
// ISO date-time, or a bare number in the wire's day encoding.
bool ParseDate(const QString& text, TFeedScriptStep::Field& f) {
    if (text.startsWith(QLatin1String("now"))) {
        f.dateNow = true;
        const QString rest = text.mid(3);
        if (rest.isEmpty()) return true;
        if (rest[0] != QLatin1Char('+') && rest[0] != QLatin1Char('-')) return false;
        bool ok = false;
        f.number = rest.toDouble(&ok);
        return ok && std::isfinite(f.number);
    }
    const QDateTime dt = QDateTime::fromString(text, Qt::ISODate);
    // Text without a 'T' always goes on to the number branch, even when Qt reads it as an ISO
    // date.
    if (dt.isValid() && text.contains(QLatin1Char('T'))) {
        f.number = EncodeDateTime(dt.date(), dt.time());
        return true;
    }
    bool ok = false;
    f.number = text.toDouble(&ok);
    return ok && std::isfinite(f.number);
}

// A field word is "<kind>:<value>". The integer ranges admit both signed and unsigned spellings
// (b:-1 and b:255 send the same byte), and "s:" alone is an empty string.
bool ParseField(const QString& word, TFeedScriptStep::Field& f, QString& why) {
    if (word.size() < 2 || word[1] != QLatin1Char(':') ||
        !QStringLiteral("bwlfds").contains(word[0])) {
        why = QStringLiteral("field \"") + word +
              QStringLiteral("\" is not b:, w:, l:, f:, d: or s: and a value");
        return false;
    }
    f.kind = static_cast<char>(word[0].toLatin1());
    const QString v = word.mid(2);
    bool ok = true;
    switch (f.kind) {
    case 'b':
        ok = Integer(v, -128, 255, f.integer);
        break;
    case 'w':
        ok = Integer(v, -32768, 65535, f.integer);
        break;
    case 'l':
        // The upper bound 0xFFFFFFFF lets an unsigned 32-bit value be written; it goes out as its
        // low 32 bits.
        ok = Integer(v, std::numeric_limits<qint32>::min(), 0xFFFFFFFFLL, f.integer);
        break;
    case 'f':
        f.number = v.toDouble(&ok);
        ok = ok && std::isfinite(f.number);
        break;
    case 'd':
        ok = ParseDate(v, f);
        break;
    case 's':
        f.text = v;
        break;
    }
    if (!ok) why = QStringLiteral("bad value in \"") + word + QLatin1Char('"');
    return ok;
}

// Fills s from one line's words (w[0] is the verb, and w is never empty here). s.kind is set
// before the arguments are checked, and why gets the reason on false.
bool ParseStep(const QStringList& w, TFeedScriptStep& s, QString& why) {
    const QString& verb = w[0];
    auto args = [&](qsizetype lo, qsizetype hi) {
        // Counts only the words after the verb.
        if (w.size() - 1 >= lo && w.size() - 1 <= hi) return true;
        why = verb + QStringLiteral(": wrong number of arguments");
        return false;
    };
    auto number = [&](qsizetype at, qint64 lo, qint64 hi, qint64& into) {
        if (Integer(w[at], lo, hi, into)) return true;
        why = verb + QStringLiteral(": \"") + w[at] + QStringLiteral("\" is not a number in ") +
              QString::number(lo) + QStringLiteral("..") + QString::number(hi);
        return false;
    };
    auto type = [&](qsizetype at) {
        s.type = FeedMessageType(w[at]);
        if (s.type >= 0) return true;
        why = verb + QStringLiteral(": unknown message type \"") + w[at] + QLatin1Char('"');
        return false;
    };
    constexpr qint64 kDay = 86400000;
    if (verb == QLatin1String("send")) {
        s.kind = TFeedScriptStep::Send;
        // "send" with no type fails through args, since zero arguments are below its minimum of
        // one.
        if (w.size() < 2) return args(1, 1);
        if (!type(1)) return false;
        for (qsizetype i = 2; i < w.size(); ++i) {
            TFeedScriptStep::Field f;
            if (!ParseField(w[i], f, why)) return false;
            s.fields << f;
        }
        return true;
    }
    if (verb == QLatin1String("raw")) {
        s.kind = TFeedScriptStep::Raw;
        if (w.size() < 2) return args(1, 1);
        QByteArray hex;
        // Hex may be spread over several words: "raw 01 02 0304" gives four bytes.
        for (qsizetype i = 1; i < w.size(); ++i)
            hex += w[i].toLatin1();
        for (const char c : hex)
            if (!std::isxdigit(static_cast<unsigned char>(c)) || hex.size() % 2 != 0) {
                why = QStringLiteral("raw: not an even number of hex digits");
                return false;
            }
        s.bytes = QByteArray::fromHex(hex);
        return true;
    }
    if (verb == QLatin1String("expect")) {
        s.kind = TFeedScriptStep::Expect;
        s.n = kDefaultExpectMs;
        // expect TYPE [ms]: the timeout is 1 ms to one day, 10 s by default.
        return args(1, 2) && type(1) && (w.size() < 3 || number(2, 1, kDay, s.n));
    }
    if (verb == QLatin1String("split")) {
        s.kind = TFeedScriptStep::Split;
        qint64 pause = s.pause;
        // split BYTES [pause ms]; pause stays at s's own default when it is not given.
        const bool ok =
            args(1, 2) && number(1, 1, 1 << 30, s.n) && (w.size() < 3 || number(2, 0, kDay, pause));
        s.pause = static_cast<int>(pause);
        return ok;
    }
    if (verb == QLatin1String("merge")) {
        s.kind = TFeedScriptStep::Merge;
        // merge N: the next N packets go out in one write.
        return args(1, 1) && number(1, 1, 1000000, s.n);
    }
    if (verb == QLatin1String("delay")) {
        s.kind = TFeedScriptStep::Delay;
        return args(1, 1) && number(1, 0, kDay, s.n);
    }
    if (verb == QLatin1String("quotes")) {
        s.kind = TFeedScriptStep::Quotes;
        return args(1, 1) && number(1, 1, 100000000, s.n);
    }
    // These four steps take no arguments.
    const struct {
        const char* name;
        TFeedScriptStep::Kind kind;
    } bare[] = {{"login", TFeedScriptStep::Login},
                {"serve", TFeedScriptStep::Serve},
                {"close", TFeedScriptStep::Close},
                {"stall", TFeedScriptStep::Stall}};
    for (const auto& b : bare)
        if (verb == QLatin1String(b.name)) {
            s.kind = b.kind;
            return args(0, 0);
        }
    why = QStringLiteral("unknown step \"") + verb + QLatin1Char('"');
    return false;
}

} // namespace

// A name from kMessageNames or a number 0..65535: "comQuotes" gives 7, "300" gives 300, anything
// else gives -1.
int FeedMessageType(const QString& text) {
    for (const auto& m : feed::kMessageNames)
        if (text == QLatin1String(m.name)) return m.type;
    qint64 v = 0;
    return Integer(text, 0, 65535, v) ? static_cast<int>(v) : -1;
}

bool TFeedScript::Parse(const QString& text, TFeedScript& script, QString& error) {
    script.steps.clear();
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QStringList words;
        QString why;
        TFeedScriptStep step;
        // Kept so runtime failures and expect timeouts can name the script line.
        step.line = static_cast<int>(i + 1);
        if (!Words(lines[i], words))
            why = QStringLiteral("unterminated quote");
        else if (words.isEmpty())
            continue;
        else if (ParseStep(words, step, why)) {
            script.steps << step;
            continue;
        }
        error = QStringLiteral("line ") + QString::number(i + 1) + QStringLiteral(": ") + why;
        script.steps.clear();
        return false;
    }
    return true;
}

// ---- one connection ----

class TFeedConnection : public QObject {
public:
    // script is null for the automatic session; otherwise it points at the server's script and
    // must outlive the connection.
    TFeedConnection(TKxFeedServer* server, QTcpSocket* socket, int number,
                    const TFeedScript* script);
    ~TFeedConnection() override;

    // Called by the server's timer with one monotonic time and one UTC time shared by all
    // connections.
    void Tick(qint64 mono, const QDateTime& now);
    void Abort();

private:
    // The codec's transport is this connection.
    class TCodec final : public ZizuvoCustom {
    public:
        // Packets the codec finishes go through Emit, so merge and split apply to them. Dumps and
        // error logging are switched off.
        explicit TCodec(TFeedConnection* c) : m_c(c) {}

    protected:
        void Dump(const QString&, const char*, int) override {}
        void LogError(const QString&) override {}
        bool DumpEnabled() const override { return false; }
        void Send(const char* data, int length) override { m_c->Emit(data, length); }
        // Reads at most n of the bytes the socket already holds; it may return fewer.
        int Receive(char* into, int n) override {
            return static_cast<int>(m_c->m_sock->read(into, n));
        }

    private:
        TFeedConnection* m_c;
    };

    // A price is kept as a whole number of ticks of size pip, so the walk is exact. floor is the
    // lowest tick the walk may reach, and open/high/low feed the day quotes.
    struct TSym {
        qint32 id = 0;
        qint32 wire = 0; // the ID on the wire (a symbol map slot or id)
        double pip = 0.0001;
        qint64 ticks = 0, floor = 0;
        qint64 open = 0, high = 0, low = 0;
        QString name;
    };

    void Log(const QString& text) const {
        m_srv->Write(QStringLiteral("client %1: ").arg(m_no) + text);
    }
    void Fail(const QString& why);
    void OnReadyRead();
    void Handle();
    void ReadLogin();
    void ReadDataRequest();
    void SetSymbols(const QList<QPair<qint32, QString>>& requested);

    void Greeting();
    void SendServerTime(const QDateTime& now);
    void StartStreaming();
    void SendSymbolMap();
    void SendDayQuotes(const QDateTime& now);
    void SendQuotes(qint64 count);
    void SendNews();
    void Step(TSym& s);
    void BidAsk(const TSym& s, qint64 ticks, float& bid, float& ask) const;

    void Emit(const char* data, qint64 length);
    void Write(const char* data, qint64 length);
    void FlushMerge();
    void ResumeAfterSplit();

    void RunScript();
    bool RunStep(const TFeedScriptStep& s); // false: wait
    void SendScripted(const TFeedScriptStep& s);
    bool TakePending(int type);
    void ExpectTimedOut();
    void Stall();
    void CloseGracefully();

    // State of the automatic session: m_auto is true without a script or after a "serve" step.
    // m_loggedIn is set only by an accepting greeting, and m_stalled and m_closing stop reading,
    // ticking and the script.
    TKxFeedServer* m_srv;
    QTcpSocket* m_sock;
    int m_no;
    TCodec m_codec{this};
    const TFeedScript* m_script;
    bool m_auto;
    bool m_loggedIn = false, m_streaming = false, m_stalled = false, m_closing = false;

    // m_next is the round-robin index into m_syms, carried from one quote batch to the next.
    std::vector<TSym> m_syms;
    size_t m_next = 0;
    // Quick quotes carry 16-bit IDs, so they are allowed only while every wire ID fits in a word.
    bool m_quickOk = true;
    // Counts the quote packets built while quick quotes are possible, to pick every QuickEvery-th
    // one.
    qint64 m_packetNo = 0;
    // Pacing: quotes due are Rate per second since m_paceBase, less the m_paceSent already sent.
    qint64 m_paceBase = 0;
    double m_paceSent = 0;
    QDateTime m_lastServerTime, m_lastDay;
    double m_newsFrom = 0;
    int m_newsDays = 0;
    QByteArray m_stream; // Windows-1251 stream name, empty for none

    // Script state.
    qsizetype m_step = 0;
    bool m_running = false, m_waiting = false, m_delaying = false;
    int m_expectType = -1;
    // Types are queued on arrival until an "expect" takes them.
    QList<int> m_pending; // types received and not yet expected
    QTimer* m_expectTimer = nullptr;
    // Bytes of the next write that go out before the pause; 0 means no split is armed.
    qint64 m_splitAt = 0;
    int m_splitPause = 50;
    // While paused, every write is appended to m_held.
    bool m_paused = false;
    QByteArray m_held;
    // Packets still to collect into m_mergeBuf before it is written as one block.
    qint64 m_mergeLeft = 0;
    QByteArray m_mergeBuf;
};

TFeedConnection::TFeedConnection(TKxFeedServer* server, QTcpSocket* socket, int number,
                                 const TFeedScript* script)
    : QObject(server), m_srv(server), m_sock(socket), m_no(number), m_script(script),
      m_auto(script == nullptr) {
    // Reparented, so the socket is deleted with the connection. LowDelay turns off Nagle's
    // algorithm, so small packets are not held back by TCP.
    m_sock->setParent(this);
    m_sock->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    m_codec.SetMaxPacketLength(feed::kMaxClientPacket);
    m_codec.Compress = m_srv->Options.Compress;
    m_stream = StringToCp1251(m_srv->Options.Stream);
    // The periodic server time and day quotes count from the moment of connection.
    m_lastServerTime = m_lastDay = m_srv->Now();
    connect(m_sock, &QTcpSocket::readyRead, this, &TFeedConnection::OnReadyRead);
    connect(m_sock, &QTcpSocket::disconnected, this, [this] {
        Log(QStringLiteral("closed"));
        // Drop defers the deletion, so this handler can return into the socket safely.
        m_srv->Drop(this);
    });
    if (m_script) {
        m_expectTimer = new QTimer(this);
        m_expectTimer->setSingleShot(true);
        connect(m_expectTimer, &QTimer::timeout, this, &TFeedConnection::ExpectTimedOut);
        // After the accept returns: the first steps may write or close.
        QTimer::singleShot(0, this, &TFeedConnection::RunScript);
    }
}

TFeedConnection::~TFeedConnection() {
    // Cuts the socket's signals to this object, since the socket, a child, is destroyed after this
    // body runs.
    m_sock->disconnect(this);
}

// m_closing stops reading, ticking and the script. abort() discards any unsent bytes.
void TFeedConnection::Abort() {
    m_closing = true;
    m_sock->disconnect(this);
    m_sock->abort();
}

// Does nothing once closing, so a second failure on the way out is neither logged nor dropped
// again.
void TFeedConnection::Fail(const QString& why) {
    if (m_closing) return;
    Log(why + QStringLiteral("; closing"));
    Abort();
    m_srv->Drop(this);
}

// Merged packets are written first; disconnectFromHost closes after the pending writes. Bytes held
// by a split pause are not written once m_closing is set.
void TFeedConnection::CloseGracefully() {
    FlushMerge();
    m_closing = true;
    m_sock->disconnectFromHost(); // after what was written
}

// ---- reading ----

void TFeedConnection::OnReadyRead() {
    // Handles each complete packet in turn; a stall or close stops before the next one. A codec
    // error or a rejected request closes the connection.
    try {
        while (!m_stalled && !m_closing && m_codec.LoadData())
            Handle();
    } catch (const std::exception& e) {
        Fail(ErrorText(e));
    }
}

// The type word is read first and drives both the automatic answers and the script's expect queue.
void TFeedConnection::Handle() {
    const quint16 type = m_codec.GetWord();
    switch (type) {
    case feed::comLogin:
        ReadLogin();
        if (m_auto) {
            Greeting();
            // A refusing greeting (LoginCode 1) is followed by a graceful close.
            if (m_srv->Options.LoginCode == 1) CloseGracefully();
        }
        break;
    case feed::comDataRequest:
        ReadDataRequest();
        if (m_auto) StartStreaming();
        break;
    case feed::comNews:
        m_newsFrom = m_codec.GetDate();
        m_newsDays = m_codec.GetWord();
        Log(QStringLiteral("news request, %1 days").arg(m_newsDays));
        if (m_auto) SendNews();
        break;
    default:
        break; // keep-alives and anything else
    }
    // Every received type is queued, even one already answered above. An "expect" that is waiting
    // while RunScript is not on the stack is satisfied here, and the script moves on.
    if (m_script && !m_closing) {
        m_pending << type;
        if (m_waiting && !m_running) {
            if (TakePending(m_expectType)) {
                m_waiting = false;
                m_expectTimer->stop();
                ++m_step;
                RunScript();
            }
        }
    }
}

void TFeedConnection::ReadLogin() {
    // Only logged: a login with fewer fields is still answered.
    QString version;
    try {
        m_codec.GetWord();
        for (int i = 0; i < 3; ++i)
            m_codec.GetLong();
        m_codec.GetStr();
        version = m_codec.GetStr();
    } catch (const ENetSender&) {
        version = QStringLiteral("(incomplete login)");
    }
    Log(QStringLiteral("login, version ") + version);
}

// IDs are read until a 0. Negative IDs are read but not kept; the limit throws when one more
// non-zero entry arrives with MaxSymbols positive ones already kept.
void TFeedConnection::ReadDataRequest() {
    m_codec.GetLong(); // remote source
    m_codec.GetDate();
    m_codec.GetDate();
    m_codec.GetStr(); // synonym set
    QList<QPair<qint32, QString>> requested;
    for (;;) {
        const qint32 id = m_codec.GetLong();
        if (id == 0) break;
        const QString name = m_codec.GetStr();
        if (requested.size() >= m_srv->Options.MaxSymbols)
            throw ENetSender(
                QStringLiteral("data request over %1 symbols").arg(m_srv->Options.MaxSymbols));
        if (id > 0) requested << qMakePair(id, name);
    }
    Log(QStringLiteral("data request for %1 symbols").arg(requested.size()));
    SetSymbols(requested);
}

// Duplicate IDs keep their first entry. Digits and price come from the server's symbol of the same
// name, compared ignoring case. Example EURUSD, 4 digits at 1.0850: pip 0.0001, ticks 10850, floor
// 1085.
void TFeedConnection::SetSymbols(const QList<QPair<qint32, QString>>& requested) {
    m_syms.clear();
    m_next = 0;
    for (const auto& [id, name] : requested) {
        if (std::any_of(m_syms.begin(), m_syms.end(),
                        [wanted = id](const TSym& s) { return s.id == wanted; }))
            continue;
        TFeedSymbol known;
        known.ID = id;
        known.Name = name;
        for (const TFeedSymbol& k : m_srv->Symbols)
            if (k.Name.compare(name, Qt::CaseInsensitive) == 0) {
                known.Digits = k.Digits;
                known.Price = k.Price;
                break;
            }
        TSym s;
        s.id = s.wire = id;
        s.name = name;
        // Digits are clamped to 0..8 before building the pip.
        s.pip = std::pow(10.0, -std::clamp(known.Digits, 0, 8));
        // At least 100 ticks and a floor of at least 20, so the walk always has room below it.
        s.ticks = std::max<qint64>(std::llround(known.Price / s.pip), 100);
        s.floor = std::max<qint64>(s.ticks / 10, 10 * kSpreadTicks);
        s.open = s.high = s.low = s.ticks;
        m_syms.push_back(s);
    }
    // Before any symbol map is sent, wire IDs equal the requested IDs.
    m_quickOk =
        std::all_of(m_syms.begin(), m_syms.end(), [](const TSym& s) { return s.wire <= 0xFFFF; });
}

// ---- the normal session ----

void TFeedConnection::Greeting() {
    const TFeedServerOptions& o = m_srv->Options;
    m_codec.PC(feed::comLogin);
    m_codec.PB(o.LoginCode);
    if (o.LoginCode == 0)
        m_codec.PB(o.ClientKind);
    else if (o.LoginCode == 1)
        m_codec.PT(o.RefuseReason);
    m_codec.SendPacket();
    if (o.LoginCode != 0) return;
    if (o.KeepAliveInterval > 0) {
        m_codec.PC(feed::comKeepAliveInterval);
        m_codec.PW(o.KeepAliveInterval);
        m_codec.SendPacket();
    }
    m_codec.PC(feed::comSourceList);
    for (const auto& [id, name] : o.Sources) {
        // A name is written for each ID, since only positive IDs reach the wire.
        if (id <= 0) continue; // 0 would end the list
        m_codec.PL(id);
        m_codec.PT(name);
    }
    m_codec.PL(0);
    m_codec.SendPacket();
    SendServerTime(m_srv->Now());
    m_loggedIn = true;
}

// Resets the interval of the periodic server time.
void TFeedConnection::SendServerTime(const QDateTime& now) {
    m_codec.PC(feed::comServerTime);
    m_codec.PD(EncodeDateTime(now.date(), now.time()));
    m_codec.SendPacket();
    m_lastServerTime = now;
}

// The map goes out before the day quotes, so these already use the mapped wire IDs; pacing starts
// from this moment.
void TFeedConnection::StartStreaming() {
    if (m_srv->Options.SymbolMap) SendSymbolMap();
    SendDayQuotes(m_srv->Now());
    m_streaming = true;
    m_paceBase = m_srv->Mono();
    m_paceSent = 0;
}

// Requested IDs 1..kSymbolMapSlots keep their own slot (the client maps every ID in
// that range); larger IDs take the free slots in request order and the
// rest go out as they are.
void TFeedConnection::SendSymbolMap() {
    // Example: a request for 3, 250 and 7 keeps slots 3 and 7, gives 250 slot 1 (wire 1), and
    // sends count 3 with the pairs (1,250), (3,3), (7,7).
    constexpr int kSlots = feed::kSymbolMapSlots;
    qint32 slots[kSlots + 1] = {};
    for (TSym& s : m_syms)
        if (s.id <= kSlots) slots[s.id] = s.id;
    int free = 1;
    for (TSym& s : m_syms) {
        // IDs above 0xFFFF are left out of the map and keep their own ID on the wire.
        if (s.id <= kSlots || s.id > 0xFFFF) continue;
        while (free <= kSlots && slots[free] != 0)
            ++free;
        // When the slots run out, the remaining IDs go out unmapped.
        if (free > kSlots) break;
        slots[free] = s.id;
        s.wire = free;
    }
    quint16 count = 0;
    for (int i = 1; i <= kSlots; ++i)
        count += slots[i] != 0;
    m_codec.PC(feed::comSymbolMap);
    m_codec.PW(count);
    for (int i = 1; i <= kSlots; ++i)
        if (slots[i] != 0) {
            m_codec.PW(static_cast<quint16>(i));
            m_codec.PW(static_cast<quint16>(slots[i]));
        }
    m_codec.SendPacket();
    // Mapping may bring large IDs down into word range, so quick quotes may now be allowed.
    m_quickOk =
        std::all_of(m_syms.begin(), m_syms.end(), [](const TSym& s) { return s.wire <= 0xFFFF; });
}

// When float rounding makes the ask equal the bid, e.g. 100000000 ticks at pip 1, where floats
// near 1e8 are 8 apart, the ask becomes the next float above the bid.
void TFeedConnection::BidAsk(const TSym& s, qint64 ticks, float& bid, float& ask) const {
    bid = static_cast<float>(double(ticks) * s.pip);
    ask = static_cast<float>(double(ticks + kSpreadTicks) * s.pip);
    if (!(ask > bid)) ask = std::nextafter(bid, std::numeric_limits<float>::infinity());
}

// Symbols whose wire ID does not fit in a word are skipped. Each packet holds at most MaxBatch
// symbols and ends with word 0: with 8 symbols and MaxBatch 3, packets of 3, 3 and 2.
void TFeedConnection::SendDayQuotes(const QDateTime& now) {
    m_lastDay = now;
    const double time = EncodeDateTime(now.date(), now.time());
    const int batch = std::max(1, m_srv->Options.MaxBatch);
    int inPacket = 0;
    for (const TSym& s : m_syms) {
        if (s.wire > 0xFFFF) continue;
        if (inPacket == 0) m_codec.PC(feed::comDayQuotes);
        float bid, ask, open, high, low, unused;
        BidAsk(s, s.ticks, bid, ask);
        // Open, high and low are each sent as the bid at their tick count.
        BidAsk(s, s.open, open, unused);
        BidAsk(s, s.high, high, unused);
        BidAsk(s, s.low, low, unused);
        m_codec.PW(static_cast<quint16>(s.wire));
        m_codec.PD(time);
        for (const float v : {bid, ask, open, high, low})
            m_codec.PL(SingleBits(v));
        if (++inPacket == batch) {
            m_codec.PW(0);
            m_codec.SendPacket();
            inPacket = 0;
        }
    }
    if (inPacket > 0) {
        m_codec.PW(0);
        m_codec.SendPacket();
    }
}

// Moves the price by -2..+2 ticks; going below the floor reflects the price back, so 18 ticks with
// floor 20 becomes 22. High and low track the extremes.
void TFeedConnection::Step(TSym& s) {
    const quint32 r = m_srv->NextRandom();
    s.ticks += static_cast<qint64>(r % 5) - 2;
    if (s.ticks < s.floor) s.ticks = 2 * s.floor - s.ticks;
    s.high = std::max(s.high, s.ticks);
    s.low = std::min(s.low, s.ticks);
}

// A script's "quotes" step may come before any data request; then the server's own symbol list is
// used. count is split into packets of up to MaxBatch: 250 with MaxBatch 100 gives 100, 100 and
// 50.
void TFeedConnection::SendQuotes(qint64 count) {
    if (m_syms.empty()) {
        QList<QPair<qint32, QString>> majors;
        for (const TFeedSymbol& k : m_srv->Symbols)
            majors << qMakePair(k.ID, k.Name);
        SetSymbols(majors);
        if (m_syms.empty()) return;
    }
    const TFeedServerOptions& o = m_srv->Options;
    const QDateTime nowDt = m_srv->Now();
    const double now = EncodeDateTime(nowDt.date(), nowDt.time());
    const qint64 batch = std::max(1, o.MaxBatch);
    // Flag 4 and its stream string go out only when a stream name is set.
    const quint8 flags = m_stream.isEmpty() ? 0 : 4;
    while (count > 0) {
        const qint64 n = std::min(count, batch);
        count -= n;
        // The short-circuit advances m_packetNo only while quick quotes are possible; with
        // QuickEvery 3, packets 3, 6 and 9 are quick.
        const bool quick = m_quickOk && o.QuickEvery > 0 && ++m_packetNo % o.QuickEvery == 0;
        m_codec.PC(quick ? feed::comQuickQuotes : feed::comQuotes);
        for (qint64 i = 0; i < n; ++i) {
            TSym& s = m_syms[m_next];
            m_next = m_next + 1 == m_syms.size() ? 0 : m_next + 1;
            Step(s);
            float bid, ask;
            BidAsk(s, s.ticks, bid, ask);
            if (quick) {
                m_codec.PW(static_cast<quint16>(s.wire));
            } else {
                m_codec.PL(s.wire);
                m_codec.PB(flags);
                m_codec.PD(now);
            }
            m_codec.PL(SingleBits(bid));
            m_codec.PL(SingleBits(ask));
            if (!quick && flags) {
                // The Windows-1251 bytes are written one by one, then the 0 terminator.
                for (const char c : m_stream)
                    m_codec.PB(static_cast<quint8>(c));
                m_codec.PB(0);
            }
        }
        if (quick)
            m_codec.PW(0);
        else
            m_codec.PL(0);
        m_codec.SendPacket();
        m_srv->m_counters.quotes += n;
    }
}

// Sends Options.News items spread evenly over [from, now], then a terminating ID 0. With 3 items
// and from = now-1, the dates are now-0.75, now-0.5 and now-0.25.
void TFeedConnection::SendNews() {
    static const char* const kGroups[] = {"Forex", "Kestrelix", "Обзоры"};
    const QDateTime nowDt = m_srv->Now();
    const double now = EncodeDateTime(nowDt.date(), nowDt.time());
    const int days = std::clamp(m_newsDays, 1, 366);
    double from = m_newsFrom;
    // A start that is zero or negative, in the future, or older than the clamped day count falls
    // back to now minus days.
    if (!(from > 0) || from > now || from < now - days) from = now - days;
    const int n = std::max(0, m_srv->Options.News);
    for (int k = 0; k < n; ++k) {
        const QString symbol =
            m_syms.empty() ? QStringLiteral("EURUSD") : m_syms[k % m_syms.size()].name;
        const QString group = QString::fromUtf8(kGroups[k % 3]);
        m_codec.PC(feed::comNews);
        // IDs come from a server-wide counter, so they stay unique across connections.
        m_codec.PL(++m_srv->m_newsId);
        m_codec.PD(from + (now - from) * (k + 1) / (n + 1));
        m_codec.PT(group);
        m_codec.PT(QStringLiteral("%1: обзор рынка, выпуск %2").arg(symbol).arg(m_srv->m_newsId));
        m_codec.PL(3);
        m_codec.PT(QStringLiteral("Котировки %1 остаются в узком диапазоне.").arg(symbol));
        m_codec.PT(QStringLiteral("Ближайшая поддержка и сопротивление без изменений."));
        m_codec.PT(QStringLiteral("Группа: %1.").arg(group));
        m_codec.SendPacket();
    }
    m_codec.PC(feed::comNews);
    m_codec.PL(0);
    m_codec.SendPacket();
}

// Only the automatic, logged-in, running session is ticked. The server time comes every
// ServerTimeSeconds, day quotes every DaySeconds, and quotes at Rate per second.
void TFeedConnection::Tick(qint64 mono, const QDateTime& now) {
    if (m_stalled || m_closing || !m_auto || !m_loggedIn) return;
    const TFeedServerOptions& o = m_srv->Options;
    try {
        if (o.ServerTimeSeconds > 0 &&
            m_lastServerTime.msecsTo(now) >= o.ServerTimeSeconds * 1000LL)
            SendServerTime(now);
        if (!m_streaming || m_syms.empty()) return;
        if (o.DaySeconds > 0 && m_lastDay.msecsTo(now) >= o.DaySeconds * 1000LL) SendDayQuotes(now);
        if (!(o.Rate > 0)) return;
        // Example: Rate 200 with 5 ms since the base and nothing sent gives due 1.0, so one quote.
        // The fraction left over stays owed, because only whole quotes are added to m_paceSent.
        const double due = double(mono - m_paceBase) * o.Rate / 1000.0 - m_paceSent;
        if (due < 1) return;
        qint64 n = static_cast<qint64>(due);
        // While the socket holds more than MaxBacklog unsent bytes, due quotes are counted as
        // dropped and pacing restarts.
        if (m_sock->bytesToWrite() > o.MaxBacklog) {
            // The client does not keep up: skip what is due instead of queueing it.
            m_srv->m_counters.dropped += n;
            m_paceBase = mono;
            m_paceSent = 0;
            return;
        }
        // After a long pause of the event loop, no burst of more than a
        // quarter second's quotes.
        const qint64 cap = std::max<qint64>(std::max(1, o.MaxBatch), qint64(o.Rate / 4));
        if (n > cap) {
            m_srv->m_counters.dropped += n - cap;
            n = cap;
            m_paceBase = mono;
            m_paceSent = 0;
        } else {
            m_paceSent += double(n);
        }
        SendQuotes(n);
    } catch (const std::exception& e) {
        Fail(ErrorText(e));
    }
}

// ---- writing ----

void TFeedConnection::Emit(const char* data, qint64 length) {
    ++m_srv->m_counters.packets;
    if (m_mergeLeft > 0) {
        m_mergeBuf.append(data, length);
        if (--m_mergeLeft == 0) FlushMerge();
        return;
    }
    Write(data, length);
}

// Also ends a merge early, when fewer packets came than the step asked for. The buffer is swapped
// out before Write, which may hold the bytes.
void TFeedConnection::FlushMerge() {
    m_mergeLeft = 0;
    if (m_mergeBuf.isEmpty()) return;
    QByteArray block;
    block.swap(m_mergeBuf);
    Write(block.constData(), block.size());
}

// A split applies only to the next write. With split 3 and a 10-byte write, 3 bytes go out now and
// 7 after the pause; a write no longer than the split goes out whole with no pause.
void TFeedConnection::Write(const char* data, qint64 length) {
    if (m_paused) {
        m_held.append(data, length);
        return;
    }
    if (m_splitAt > 0) {
        const qint64 first = std::min(m_splitAt, length);
        m_splitAt = 0;
        m_sock->write(data, first);
        m_sock->flush();
        if (first < length) {
            m_paused = true;
            m_held = QByteArray(data + first, length - first);
            QTimer::singleShot(m_splitPause, this, &TFeedConnection::ResumeAfterSplit);
        }
        return;
    }
    m_sock->write(data, length);
}

// Held bytes are discarded if the connection started closing during the pause. The script resumes,
// since it stopped at the pause.
void TFeedConnection::ResumeAfterSplit() {
    m_paused = false;
    QByteArray rest;
    rest.swap(m_held);
    if (!m_closing) {
        m_sock->write(rest);
        m_sock->flush();
    }
    if (m_script) RunScript();
}

// ---- the script ----

void TFeedConnection::RunScript() {
    if (m_running || m_waiting || m_delaying) return;
    m_running = true;
    while (m_step < m_script->steps.size() && !m_closing && !m_stalled) {
        // While paused, the step pointer stays put, so the step is run when ResumeAfterSplit calls
        // RunScript again.
        if (m_paused) { // a split's pause; its end resumes the script
            FlushMerge();
            break;
        }
        bool go = false;
        try {
            go = RunStep(m_script->steps[m_step]);
        } catch (const std::exception& e) {
            m_running = false;
            Fail(QStringLiteral("script line %1: ").arg(m_script->steps[m_step].line) +
                 ErrorText(e));
            return;
        }
        if (!go) break;
        ++m_step;
    }
    // At the end of the script an unfinished merge is written out, so its packets are not held
    // forever.
    if (m_step >= m_script->steps.size()) FlushMerge();
    m_running = false;
}

// True lets RunScript go on to the next step. False leaves m_step unchanged: expect and delay
// advance it later themselves, while close and stall end the script.
bool TFeedConnection::RunStep(const TFeedScriptStep& s) {
    switch (s.kind) {
    case TFeedScriptStep::Send:
        SendScripted(s);
        return true;
    case TFeedScriptStep::Raw:
        Emit(s.bytes.constData(), s.bytes.size());
        return true;
    case TFeedScriptStep::Expect:
        // A packet that already arrived satisfies the expect at once; otherwise the step waits for
        // Handle or the timeout.
        if (TakePending(s.type)) return true;
        FlushMerge();
        m_waiting = true;
        m_expectType = s.type;
        m_expectTimer->start(static_cast<int>(s.n));
        return false;
    case TFeedScriptStep::Split:
        // Split and merge set up the writes that follow; they send nothing themselves.
        m_splitAt = s.n;
        m_splitPause = s.pause;
        return true;
    case TFeedScriptStep::Merge:
        m_mergeLeft = s.n;
        return true;
    case TFeedScriptStep::Delay:
        FlushMerge();
        m_delaying = true;
        QTimer::singleShot(static_cast<int>(s.n), this, [this] {
            m_delaying = false;
            ++m_step;
            RunScript();
        });
        return false;
    case TFeedScriptStep::Login:
        Greeting();
        return true;
    case TFeedScriptStep::Quotes:
        SendQuotes(s.n);
        return true;
    case TFeedScriptStep::Serve:
        m_auto = true;
        // When a data request was already read, streaming starts now; otherwise the next request
        // starts it.
        if (!m_syms.empty() && !m_streaming) StartStreaming();
        return true;
    case TFeedScriptStep::Close:
        CloseGracefully();
        return false;
    case TFeedScriptStep::Stall:
        Stall();
        return false;
    }
    return true;
}

// Fields are written in script order with no check against the type's layout. l:0xFFFFFFFF goes
// out as -1, and d:now-60 as the server time one minute ago.
void TFeedConnection::SendScripted(const TFeedScriptStep& s) {
    m_codec.PC(static_cast<quint16>(s.type));
    for (const TFeedScriptStep::Field& f : s.fields) {
        switch (f.kind) {
        case 'b':
            m_codec.PB(static_cast<quint8>(f.integer));
            break;
        case 'w':
            m_codec.PW(static_cast<quint16>(f.integer));
            break;
        case 'l':
            m_codec.PL(static_cast<qint32>(static_cast<quint32>(f.integer)));
            break;
        case 'f':
            m_codec.PL(SingleBits(static_cast<float>(f.number)));
            break;
        case 'd':
            if (f.dateNow) {
                const QDateTime now = m_srv->Now().addMSecs(std::llround(f.number * 1000));
                m_codec.PD(EncodeDateTime(now.date(), now.time()));
            } else {
                m_codec.PD(f.number);
            }
            break;
        case 's':
            m_codec.PT(f.text);
            break;
        }
    }
    m_codec.SendPacket();
}

// Removes everything up to and including the first match: [12, 1, 5] with 1 expected leaves [5].
bool TFeedConnection::TakePending(int type) {
    const qsizetype at = m_pending.indexOf(type);
    if (at < 0) return false;
    m_pending.remove(0, at + 1);
    return true;
}

// The guard covers a packet that arrived after the timer had fired. The expect step is not passed;
// the connection closes.
void TFeedConnection::ExpectTimedOut() {
    if (!m_waiting) return;
    m_waiting = false;
    const TFeedScriptStep& s = m_script->steps[m_step];
    Log(QStringLiteral("script line %1: no packet of type %2 within %3 ms; closing")
            .arg(s.line)
            .arg(s.type)
            .arg(s.n));
    CloseGracefully();
}

void TFeedConnection::Stall() {
    FlushMerge();
    m_stalled = true;
    // Qt stops taking bytes from the system once its buffer is full, so the
    // client's writes back up as with a hung server.
    m_sock->setReadBufferSize(1);
    Log(QStringLiteral("stalled"));
}

// ---- the server ----

TKxFeedServer::TKxFeedServer(QObject* parent) : QObject(parent) {
    m_elapsed.start();
}

TKxFeedServer::~TKxFeedServer() {
    Close();
}

// Eight major pairs with their digits and starting prices; SetSymbols takes both from here.
QList<TFeedSymbol> TKxFeedServer::Majors() {
    return {
        {1, QStringLiteral("EURUSD"), 4, 1.0850}, {2, QStringLiteral("GBPUSD"), 4, 1.2700},
        {3, QStringLiteral("USDJPY"), 2, 150.20}, {4, QStringLiteral("USDCHF"), 4, 0.8800},
        {5, QStringLiteral("AUDUSD"), 4, 0.6600}, {6, QStringLiteral("USDCAD"), 4, 1.3600},
        {7, QStringLiteral("NZDUSD"), 4, 0.6100}, {8, QStringLiteral("EURJPY"), 2, 163.00},
    };
}

// Connections accepted later run this copy; each keeps a pointer to it.
void TKxFeedServer::SetScript(const TFeedScript& script) {
    m_script = std::make_unique<TFeedScript>(script);
}

// Restarts from nothing. The xorshift state is seeded from Options.Seed or at random, and must not
// be zero, since zero would stay zero. Binds to the loopback address only.
bool TKxFeedServer::Listen(QString* error) {
    Close();
    m_rng = Options.Seed ? Options.Seed : QRandomGenerator::global()->generate64();
    if (m_rng == 0) m_rng = 1;
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, Options.Port)) {
        if (error)
            *error = QStringLiteral("cannot listen on 127.0.0.1:%1: %2")
                         .arg(Options.Port)
                         .arg(m_server->errorString());
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &TKxFeedServer::OnNewConnection);
    m_timer = new QTimer(this);
    m_timer->setTimerType(Qt::PreciseTimer);
    connect(m_timer, &QTimer::timeout, this, &TKxFeedServer::OnTick);
    // One timer ticks every connection.
    m_timer->start(kTickMs);
    return true;
}

quint16 TKxFeedServer::Port() const {
    // The bound port, so a Port option of 0 reports the one picked; 0 when not listening.
    return m_server ? m_server->serverPort() : 0;
}

// The list is emptied before the connections are aborted, so Drop finds nothing to remove. Abort
// cuts the socket's signals first, and the connections are deleted here directly.
void TKxFeedServer::Close() {
    std::vector<TFeedConnection*> all;
    all.swap(m_connections);
    for (TFeedConnection* c : all) {
        c->Abort();
        delete c;
    }
    delete m_timer;
    m_timer = nullptr;
    delete m_server;
    m_server = nullptr;
}

int TKxFeedServer::ConnectionCount() const {
    return static_cast<int>(m_connections.size());
}

void TKxFeedServer::OnNewConnection() {
    while (QTcpSocket* s = m_server->nextPendingConnection()) {
        // Client numbers start at 1 and count every connection ever accepted.
        const int number = static_cast<int>(++m_counters.connections);
        Write(QStringLiteral("client %1: connected from %2:%3")
                  .arg(number)
                  .arg(s->peerAddress().toString())
                  .arg(s->peerPort()));
        m_connections.push_back(new TFeedConnection(this, s, number, m_script.get()));
        Q_EMIT clientConnected();
    }
}

void TKxFeedServer::OnTick() {
    if (m_connections.empty()) return;
    const qint64 mono = Mono();
    const QDateTime now = Now();
    // Tick may drop a connection; walk a copy.
    const std::vector<TFeedConnection*> all = m_connections;
    for (TFeedConnection* c : all)
        if (std::find(m_connections.begin(), m_connections.end(), c) != m_connections.end())
            c->Tick(mono, now);
}

// Deletion is deferred, since this is called from inside the connection's own handlers. A second
// call for the same connection does nothing.
void TKxFeedServer::Drop(TFeedConnection* c) {
    const auto it = std::find(m_connections.begin(), m_connections.end(), c);
    if (it == m_connections.end()) return;
    m_connections.erase(it);
    c->deleteLater();
    Q_EMIT clientDisconnected();
}

quint32 TKxFeedServer::NextRandom() {
    // The Random hook replaces the generator, so tests can fix the walk.
    if (Random) return Random();
    // xorshift64*: fast and good enough for a random walk.
    m_rng ^= m_rng >> 12;
    m_rng ^= m_rng << 25;
    m_rng ^= m_rng >> 27;
    // Takes the high 32 bits of the multiplied state.
    return static_cast<quint32>((m_rng * 2685821657736338717ULL) >> 32);
}

QDateTime TKxFeedServer::Now() const {
    // The Clock hook's time is converted to UTC, since wire dates are always UTC.
    return Clock ? Clock().toUTC() : QDateTime::currentDateTimeUtc();
}

qint64 TKxFeedServer::Mono() const {
    return Monotonic ? Monotonic() : m_elapsed.elapsed();
}

void TKxFeedServer::Write(const QString& line) const {
    // Lines go nowhere when no Log hook is set.
    if (Log) Log(line);
}

} // namespace kx
