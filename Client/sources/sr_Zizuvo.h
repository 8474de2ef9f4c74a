// The feed's packet codec. On the wire a packet is a 4-byte signed total
// length (header included), a 2-byte type and the body: fields back to
// back, little-endian, strings in Windows-1251 ending with a 0 byte. A
// compressed packet carries type + 1000 and, as its body, the 4-byte
// uncompressed length and the LZHUF stream of the body.
//
// ZizuvoCustom assembles incoming bytes into whole packets (decompressing
// them), reads their fields, and builds, compresses and sends packets; it
// knows neither the transport nor the owner. Zizuvo binds it to a
// transport and to its owner's log.
//
// Promises:
//  - Every failure is an ENetSender whose message is the codec's text
//    ("TL.LoadData: Load(20000) > Limit", "TL.GetLong: Out buf", ...); a
//    failed reader leaves the read position where it was.
//  - No announced length, compressed or not, makes the codec allocate more
//    than the maximum packet length (+ 6), read outside the bytes received
//    or write past its buffers. Announced lengths below the 6-byte header
//    are refused like those over the limit.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

namespace kx {

// The codec's failures; the message is the full text.
class ENetSender : public std::runtime_error {
public:
    explicit ENetSender(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

class ZizuvoCustom {
public:
    static constexpr int kHeader = 6; // length + type
    static constexpr int kInitialCapacity = 4000;
    static constexpr qint32 kDefaultMaxPacket = 16000;
    static constexpr int kCompressedType = 1000; // added to the type of a compressed packet
    static constexpr int kCompressFrom = 60;     // smallest packet (write position) compressed

    ZizuvoCustom();
    virtual ~ZizuvoCustom();
    ZizuvoCustom(const ZizuvoCustom&) = delete;
    ZizuvoCustom& operator=(const ZizuvoCustom&) = delete;

    // ---- Writing: PC, the fields, SendPacket ----
    void PC(quint16 type);
    void PB(quint8 value);
    void PW(quint16 value);
    void PL(qint32 value);
    void PD(double value);
    void PT(const QString& text); // Windows-1251 bytes and a 0 byte
    // Sends the packet unless its body is empty; the write position is 4
    // afterwards in every case.
    void SendPacket();

    // ---- Reading ----
    // True when a whole packet (decompressed) is in the read buffer, with
    // the read position on its type.
    bool LoadData();
    quint8 GetByte();
    quint16 GetWord();
    qint32 GetLong();
    float GetSingle();
    double GetDate();
    QString GetStr();

    // The next LoadData starts a fresh packet (bytes of a packet in assembly
    // are forgotten).
    void NewPacket() { m_newPacket = true; }

    qint32 MaxPacketLength() const { return m_maxPacket; }
    void SetMaxPacketLength(qint32 bytes) { m_maxPacket = bytes; }
    bool Compress = false;
    // Counters owned by someone else; nullptr skips one. Byte counts wrap
    // at 2^32 instead of overflowing.
    void SetCounters(qint32* bytesSent, qint32* bytesReceived, qint32* bytesSaved) {
        m_sent = bytesSent;
        m_received = bytesReceived;
        m_saved = bytesSaved;
    }

    // ---- State, for the owner's dumps and for tests ----
    const char* ReadBuffer() const { return m_rbuf.get(); }
    qint32 ReadCapacity() const { return m_rcap; }
    qint32 ReadPos() const { return m_rpos; }
    qint32 ReceivedCount() const { return m_rcount; }
    qint32 ExpectedLength() const { return m_expected; }
    const char* WriteBuffer() const { return m_wbuf.get(); }
    qint32 WriteCapacity() const { return m_wcap; }
    qint32 WritePos() const { return m_wpos; }

protected:
    // Hex dump of a buffer to the owner's log.
    virtual void Dump(const QString& title, const char* buffer, int length) = 0;
    virtual void LogError(const QString& text) = 0;
    // Whether reader errors are dumped.
    virtual bool DumpEnabled() const = 0;
    // Hands the first length bytes of the write buffer to the transport.
    virtual void Send(const char* data, int length) = 0;
    // Reads at most n bytes into into; the count read, 0 or less for none.
    virtual int Receive(char* into, int n) = 0;

private:
    void COS(qint64 n);
    char* Reserve(const char* prefix, int n);
    bool Load();
    void Decompress();
    void ReadFail(const char* name);
    const char* ReadAt(int width, const char* name);
    static void Count(qint32* counter, qint64 n);

    std::unique_ptr<char[]> m_rbuf;
    qint32 m_rcap = 0;
    qint32 m_rpos = 4;
    qint32 m_rcount = 0;
    qint32 m_expected = 0;
    bool m_newPacket = true;
    qint32 m_maxPacket = kDefaultMaxPacket;

    std::unique_ptr<char[]> m_wbuf;
    qint32 m_wcap = 0;
    qint32 m_wpos = 4;

    qint32* m_sent = nullptr;
    qint32* m_received = nullptr;
    qint32* m_saved = nullptr;
};

// The byte stream under a Zizuvo (the client binds it to its socket).
class IZizuvoTransport {
public:
    virtual ~IZizuvoTransport() = default;
    virtual bool Connected() const = 0;
    // May throw; the codec passes the failure on.
    virtual void Send(const char* data, int length) = 0;
    // At most n bytes into into; the count, 0 or less when none is there.
    virtual int Receive(char* into, int n) = 0;
};

// The owner's log, as the codec needs it. Empty hooks do nothing.
struct TZizuvoOwner {
    std::function<void(const QString& title, const char* buffer, int length)> Dump;
    std::function<void(const QString& text)> Log;
    std::function<bool()> LogEnabled;

    // The hooks of a service (lgh, Log, LogEnabled); the service outlives
    // the codec.
    template <class Service> static TZizuvoOwner Of(Service* service) {
        TZizuvoOwner owner;
        if (!service) return owner;
        owner.Dump = [service](const QString& title, const char* buffer, int length) {
            service->lgh(title, buffer, length);
        };
        owner.Log = [service](const QString& text) { service->Log(text); };
        owner.LogEnabled = [service] { return service->LogEnabled(); };
        return owner;
    }
};

class Zizuvo : public ZizuvoCustom {
public:
    explicit Zizuvo(IZizuvoTransport* transport = nullptr, TZizuvoOwner owner = {});

    void SetTransport(IZizuvoTransport* transport) { m_transport = transport; }
    IZizuvoTransport* Transport() const { return m_transport; }
    void SetOwner(TZizuvoOwner owner) { m_owner = std::move(owner); }
    // A byte holding the dump switch (nonzero: dump); without one the
    // owner's LogEnabled decides.
    void SetDumpSwitch(const quint8* flag) { m_dumpSwitch = flag; }

protected:
    void Dump(const QString& title, const char* buffer, int length) override;
    void LogError(const QString& text) override;
    bool DumpEnabled() const override;
    // Dropped without a report while the transport is not connected.
    void Send(const char* data, int length) override;
    int Receive(char* into, int n) override;

private:
    IZizuvoTransport* m_transport;
    TZizuvoOwner m_owner;
    const quint8* m_dumpSwitch = nullptr;
};

} // namespace kx
