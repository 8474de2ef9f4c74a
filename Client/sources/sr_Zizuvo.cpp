/*
 * Builds and parses feed packets. Writers (PC, then PB..PT) append little-endian fields after four
 * bytes left free for the length. SendPacket fills in that length, may LZHUF-compress the body,
 * and hands the buffer to Send. LoadData assembles incoming bytes across calls: it gathers and
 * validates the 4-byte length, grows the read buffer, gathers the rest, and decompresses a packet
 * whose type exceeds 1000. Readers then walk m_rpos through that packet and throw through ReadFail
 * on overrun. Zizuvo routes Send and Receive to its transport and the log calls to its owner's
 * hooks.
 */
#include "sr_Zizuvo.h"

#include "kx_Cp1251.h"
#include "sr_Lzhuf.h"

#include <QtEndian>

#include <bit>
#include <climits>
#include <cstring>
#include <exception>
#include <new>

namespace kx {

namespace {

// Takes the message of the codec's own exceptions and of LZH exceptions, names bad_alloc "out of
// memory", and reads any other what() as UTF-8.
QString Text(const std::exception& e) {
    if (const auto* n = dynamic_cast<const ENetSender*>(&e)) return n->Message();
    if (const auto* l = dynamic_cast<const ElzhException*>(&e)) return l->Message();
    if (dynamic_cast<const std::bad_alloc*>(&e)) return QStringLiteral("out of memory");
    return QString::fromUtf8(e.what());
}

// Runs f; a failure comes out as prefix + its text.
template <class F> void Wrapped(const char* prefix, F&& f) {
    try {
        f();
    } catch (const std::exception& e) {
        throw ENetSender(QLatin1String(prefix) + Text(e));
    }
}

// The memory is left uninitialised; every caller copies in the bytes it later reads.
std::unique_ptr<char[]> Block(qint64 size) {
    return std::make_unique_for_overwrite<char[]>(static_cast<size_t>(size));
}

} // namespace

ZizuvoCustom::ZizuvoCustom()
    : m_rbuf(std::make_unique<char[]>(kInitialCapacity)), m_rcap(kInitialCapacity),
      m_wbuf(std::make_unique<char[]>(kInitialCapacity)), m_wcap(kInitialCapacity) {}

ZizuvoCustom::~ZizuvoCustom() = default;

// Adding through quint32 wraps instead of overflowing: 0x7FFFFFFF plus 1 becomes -2147483648.
void ZizuvoCustom::Count(qint32* counter, qint64 n) {
    if (counter)
        *counter = static_cast<qint32>(static_cast<quint32>(*counter) + static_cast<quint32>(n));
}

// ---- Writing ----

void ZizuvoCustom::COS(qint64 n) {
    // Example: with capacity 4000, position 3990 and 10 bytes requested, 4000 is not < 4000, so
    // the buffer grows to 5010 and only the 3990 bytes written so far are copied. A capacity over
    // INT_MAX raises bad_alloc, which surfaces as "TL.COS: out of memory".
    try {
        if (m_wpos + n < m_wcap) return;
        const qint64 capacity = m_wcap + n + 1000;
        if (capacity > INT_MAX) throw std::bad_alloc();
        std::unique_ptr<char[]> block = Block(capacity);
        std::memcpy(block.get(), m_wbuf.get(), static_cast<size_t>(m_wpos));
        m_wbuf = std::move(block);
        m_wcap = static_cast<qint32>(capacity);
    } catch (const std::exception& e) {
        throw ENetSender(QStringLiteral("TL.COS: ") + Text(e));
    }
}

// The returned pointer stays valid only until the next growth replaces m_wbuf.
char* ZizuvoCustom::Reserve(const char* prefix, int n) {
    char* at = nullptr;
    Wrapped(prefix, [&] {
        COS(n);
        at = m_wbuf.get() + m_wpos;
        m_wpos += n;
    });
    return at;
}

void ZizuvoCustom::PC(quint16 type) {
    // Resetting to 4 discards any unsent fields. The type occupies bytes 4..5, and SendPacket
    // fills bytes 0..3.
    Wrapped("TL.PC: ", [&] {
        m_wpos = 4;
        PW(type);
    });
}

void ZizuvoCustom::PB(quint8 value) {
    *Reserve("TL.PB: ", 1) = static_cast<char>(value);
}

void ZizuvoCustom::PW(quint16 value) {
    qToLittleEndian(value, Reserve("TL.PW: ", 2));
}

void ZizuvoCustom::PL(qint32 value) {
    qToLittleEndian(value, Reserve("TL.PL: ", 4));
}

void ZizuvoCustom::PD(double value) {
    qToLittleEndian(std::bit_cast<quint64>(value), Reserve("TL.PD: ", 8));
}

void ZizuvoCustom::PT(const QString& text) {
    QByteArray bytes;
    Wrapped("TL.PT: ", [&] { bytes = StringToCp1251(text); });
    if (bytes.size() >= INT_MAX) throw ENetSender(QStringLiteral("TL.PT: string too long"));
    // The +1 makes room for the 0 terminator written after the Windows-1251 bytes.
    char* at = Reserve("TL.PT: ", static_cast<int>(bytes.size()) + 1);
    std::memcpy(at, bytes.constData(), static_cast<size_t>(bytes.size()));
    at[bytes.size()] = '\0';
}

void ZizuvoCustom::SendPacket() {
    // The guard restores position 4 on every exit, including a throw from Send or from
    // compression.
    struct TRewind {
        qint32& pos;
        ~TRewind() { pos = 4; }
    } rewind{m_wpos};
    if (m_wpos <= kHeader) return; // nothing but a type
    const quint16 type = qFromLittleEndian<quint16>(m_wbuf.get() + 4);
    // A type that cannot carry the mark (the receiver restores only types
    // above 1000 to type - 1000) goes out as it is.
    const bool markable = type >= 1 && type <= 0xFFFF - kCompressedType;
    // Compression needs a write position of at least 60, Compress set, and a type that stays
    // within 16 bits after adding 1000. Example: type 5 goes out as 1005.
    if (m_wpos >= kCompressFrom && Compress && markable) {
        const QByteArray body = lzhuf::Compress(m_wbuf.get() + kHeader, m_wpos - kHeader);
        const qint64 capacity = body.size() + 2006;
        if (capacity > INT_MAX) throw ElzhException(QStringLiteral("LZH: output too large"));
        std::unique_ptr<char[]> block = Block(capacity);
        std::memcpy(block.get(), m_wbuf.get(), 4);
        qToLittleEndian(static_cast<quint16>(type + kCompressedType), block.get() + 4);
        std::memcpy(block.get() + kHeader, body.constData(), static_cast<size_t>(body.size()));
        // Records what compression saved. The figure is negative when the LZHUF stream is longer
        // than the plain body.
        Count(m_saved, qint64(m_wpos) - body.size() - kHeader);
        m_wbuf = std::move(block);
        m_wcap = static_cast<qint32>(capacity);
        m_wpos = static_cast<qint32>(body.size() + kHeader);
    }
    // The length is written last and covers the header: a 6-byte header plus a 10-byte body gives
    // 16.
    qToLittleEndian(m_wpos, m_wbuf.get());
    Send(m_wbuf.get(), m_wpos);
    Count(m_sent, m_wpos);
}

// ---- Reading ----

bool ZizuvoCustom::LoadData() {
    try {
        return Load();
    } catch (const std::exception& e) {
        throw ENetSender(QStringLiteral("TL.LoadData: ") + Text(e));
    }
}

bool ZizuvoCustom::Load() {
    // Assembly state persists between calls, so a packet arriving in pieces resumes where the last
    // call stopped. It is reset only after a complete packet or after NewPacket.
    if (m_newPacket) {
        m_rcount = 0;
        m_expected = 0;
        m_rpos = 4;
        m_newPacket = false;
    }
    while (m_expected == 0) {
        if (m_rcount < 4) {
            const int want = 4 - m_rcount;
            // Receive may deliver fewer than the 4 length bytes; the count carries over to the
            // next call.
            const int got = Receive(m_rbuf.get() + m_rcount, want);
            if (got > want)
                throw ENetSender(QStringLiteral("Len(") + QString::number(m_rcount + got) +
                                 QStringLiteral(") > Load(4)"));
            if (got > 0) m_rcount += got;
        }
        if (m_rcount < 4) return false;
        const qint32 length = qFromLittleEndian<qint32>(m_rbuf.get());
        // Both bounds are checked before any allocation, so the read buffer never exceeds the
        // limit.
        if (length > m_maxPacket)
            throw ENetSender(QStringLiteral("Load(") + QString::number(length) +
                             QStringLiteral(") > Limit"));
        // 0 would wait for ever, 1..5 would leave the header unread.
        if (length < kHeader)
            throw ENetSender(QStringLiteral("Load(") + QString::number(length) +
                             QStringLiteral(") < 6"));
        // The buffer only grows, and the length bytes already received are kept.
        if (m_rcap < length) {
            std::unique_ptr<char[]> block = Block(length);
            std::memcpy(block.get(), m_rbuf.get(), static_cast<size_t>(m_rcount));
            m_rbuf = std::move(block);
            m_rcap = length;
        }
        m_expected = length;
    }
    while (m_rcount < m_expected) {
        const int want = m_expected - m_rcount;
        const int got = Receive(m_rbuf.get() + m_rcount, want);
        // A pause mid-body returns false with m_rcount kept, so the next call continues the same
        // packet.
        if (got <= 0) return false;
        if (got > want)
            throw ENetSender(QStringLiteral("Len(") + QString::number(qint64(m_rcount) + got) +
                             QStringLiteral(") > Load(") + QString::number(m_expected) +
                             QLatin1Char(')'));
        m_rcount += got;
    }
    // The counter gets the wire size, before any decompression.
    Count(m_received, m_rcount);
    // The read position is already at 4, so readers start at the type whether or not the packet
    // was decompressed.
    if (qFromLittleEndian<quint16>(m_rbuf.get() + 4) > kCompressedType) Decompress();
    m_newPacket = true;
    return true;
}

void ZizuvoCustom::Decompress() {
    try {
        // The body begins with a 4-byte uncompressed length. BodyLength returns a negative value
        // when fewer than 4 bytes are present, and DecodeStream reads only the bytes after that
        // prefix.
        const qint64 body = qint64(m_rcount) - kHeader;
        const qint64 length = lzhuf::BodyLength(m_rbuf.get() + kHeader, body);
        if (length < 0)
            throw ENetSender(QStringLiteral("Body(") + QString::number(body) +
                             QStringLiteral(") < 4"));
        if (length > m_maxPacket || length + kHeader > INT_MAX)
            throw ENetSender(QStringLiteral("Size(") + QString::number(length) +
                             QStringLiteral(") > Limit"));
        // Example: a 40-byte packet of type 1005 announcing 200 becomes a 206-byte buffer of type
        // 5 with 206 as its length, and all the read counters are set to match.
        const qint32 total = static_cast<qint32>(length + kHeader);
        std::unique_ptr<char[]> block = Block(total);
        std::memcpy(block.get(), m_rbuf.get(), kHeader);
        lzhuf::DecodeStream(reinterpret_cast<const uint8_t*>(m_rbuf.get()) + kHeader + 4, body - 4,
                            reinterpret_cast<uint8_t*>(block.get()) + kHeader, length);
        const quint16 type = qFromLittleEndian<quint16>(block.get() + 4);
        qToLittleEndian(static_cast<quint16>(type - kCompressedType), block.get() + 4);
        qToLittleEndian(total, block.get());
        m_rbuf = std::move(block);
        m_rcap = total;
        m_rcount = total;
        m_expected = total;
    } catch (const std::exception& e) {
        throw ENetSender(QStringLiteral("TL.Decompress: ") + Text(e));
    }
}

// Dumps the packet only when dumping is enabled, then always throws. Callers check before
// advancing, so m_rpos is untouched.
void ZizuvoCustom::ReadFail(const char* name) {
    if (DumpEnabled()) {
        Dump(QLatin1String(name) + QStringLiteral(" error"), m_rbuf.get(), m_rcount);
        LogError(QStringLiteral("Ofs: ") + QString::number(m_rpos) + QStringLiteral(" Len: ") +
                 QString::number(m_rcount));
    }
    throw ENetSender(QStringLiteral("TL.") + QLatin1String(name) + QStringLiteral(": Out buf"));
}

const char* ZizuvoCustom::ReadAt(int width, const char* name) {
    // The sum is widened to 64 bits so a position near INT_MAX cannot wrap past the check.
    if (qint64(m_rpos) + width > m_rcount) ReadFail(name);
    const char* at = m_rbuf.get() + m_rpos;
    m_rpos += width;
    return at;
}

quint8 ZizuvoCustom::GetByte() {
    return static_cast<quint8>(*ReadAt(1, "GetByte"));
}

quint16 ZizuvoCustom::GetWord() {
    return qFromLittleEndian<quint16>(ReadAt(2, "GetWord"));
}

qint32 ZizuvoCustom::GetLong() {
    return qFromLittleEndian<qint32>(ReadAt(4, "GetLong"));
}

float ZizuvoCustom::GetSingle() {
    return std::bit_cast<float>(qFromLittleEndian<quint32>(ReadAt(4, "GetSingle")));
}

double ZizuvoCustom::GetDate() {
    return std::bit_cast<double>(qFromLittleEndian<quint64>(ReadAt(8, "GetDate")));
}

// Reads up to the first 0 byte and skips it. Without a 0, it takes the rest and leaves the
// position at the end, so the next GetStr fails. At the end of the packet, it fails at once.
QString ZizuvoCustom::GetStr() {
    if (m_rpos >= m_rcount) ReadFail("GetStr");
    const char* from = m_rbuf.get() + m_rpos;
    const qint64 left = m_rcount - m_rpos;
    const void* zero = std::memchr(from, 0, static_cast<size_t>(left));
    const qint64 size = zero ? static_cast<const char*>(zero) - from : left;
    m_rpos += static_cast<qint32>(zero ? size + 1 : size);
    return Cp1251ToString(from, size);
}

// ---- Zizuvo ----

Zizuvo::Zizuvo(IZizuvoTransport* transport, TZizuvoOwner owner)
    : m_transport(transport), m_owner(std::move(owner)) {}

void Zizuvo::Dump(const QString& title, const char* buffer, int length) {
    if (m_owner.Dump) m_owner.Dump(title, buffer, length);
}

void Zizuvo::LogError(const QString& text) {
    if (m_owner.Log) m_owner.Log(text);
}

// The switch byte, when set, overrides the owner's LogEnabled. Without either, nothing is dumped.
bool Zizuvo::DumpEnabled() const {
    if (m_dumpSwitch) return *m_dumpSwitch != 0;
    return m_owner.LogEnabled && m_owner.LogEnabled();
}

void Zizuvo::Send(const char* data, int length) {
    // Bytes for a missing or disconnected transport are dropped silently, and SendPacket still
    // counts them as sent.
    if (m_transport && m_transport->Connected()) m_transport->Send(data, length);
}

int Zizuvo::Receive(char* into, int n) {
    // Without a transport, nothing is ever received, so LoadData keeps returning false.
    return m_transport ? m_transport->Receive(into, n) : 0;
}

} // namespace kx
