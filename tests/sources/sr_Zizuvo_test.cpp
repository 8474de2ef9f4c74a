/*
 * Checks the Zizuvo packet codec, which writes typed fields into a length-prefixed packet, sends
 * it through a transport and reads packets back field by field. On the wire a packet is a 4-byte
 * little-endian length that counts itself, then a 2-byte type, then the body. With Compress on,
 * packets of 60 bytes or more are sent with an lzhuf body and the type raised by 1000, and the
 * reader restores them. TCodec joins a memory transport, captured dump and log hooks and the three
 * byte counters. Every failure is an ENetSender whose exact message the checks compare.
 */
#include "sr_Zizuvo.h"

#include "kx_MemoryTransport.h"
#include "sr_Lzhuf.h"

#include <QRandomGenerator>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace kx {
namespace {

using test::TMemoryTransport;

// Spaces are stripped before fromHex, so byte lists can be written in readable groups.
QByteArray Hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

// A packet written from the layout: 4-byte length, 2-byte type, body.
QByteArray Packet(quint16 type, const QByteArray& body) {
    // The length includes the 4 length bytes and the 2 type bytes, so an empty body gives 6. The
    // bytes are written least significant first.
    const quint32 length = static_cast<quint32>(body.size() + 6);
    QByteArray out;
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((length >> (8 * i)) & 0xFF));
    // The type is also little-endian, so type 1007 becomes EF 03.
    out.append(static_cast<char>(type & 0xFF));
    out.append(static_cast<char>(type >> 8));
    return out + body;
}

// The message of the ENetSender that f throws ("" when none).
QString Failure(const std::function<void()>& f) {
    // Returns an empty string when f finishes normally. Exceptions of any other type pass through
    // to the caller.
    try {
        f();
    } catch (const ENetSender& e) {
        return e.Message();
    }
    return {};
}

// A codec over a memory stream, with the owner's log captured.
struct TCodec {
    // Declared before codec so that it exists when the constructor passes its address to codec.
    TMemoryTransport transport;
    QStringList dumps; // title + ": " + hex
    QStringList logs;
    bool logEnabled = false;
    Zizuvo codec;
    // The codec adds to these through the pointers given in SetCounters: wire bytes sent, wire
    // bytes received, and bytes saved by compression.
    qint32 sent = 0, received = 0, saved = 0;

    TCodec() : codec(&transport) {
        TZizuvoOwner owner;
        // The hooks capture this, so they fill the lists of this TCodec object.
        owner.Dump = [this](const QString& title, const char* buffer, int length) {
            dumps << title + QStringLiteral(": ") +
                         QString::fromLatin1(QByteArray(buffer, length).toHex(' '));
        };
        owner.Log = [this](const QString& text) { logs << text; };
        owner.LogEnabled = [this] { return logEnabled; };
        codec.SetOwner(owner);
        codec.SetCounters(&sent, &received, &saved);
    }
};

// ---- Writing ----

TEST(Zizuvo, FieldsOnTheWire) {
    TCodec c;
    // Traced size: 4 length + 2 type + 1 + 2 + 4 + 8 + 7 (six Cyrillic letters at one byte each
    // plus a 0) + 1 (the empty string's lone 0) = 29 = 0x1D.
    c.codec.PC(7);
    c.codec.PB(0x12);
    c.codec.PW(0x3456);
    c.codec.PL(-2);
    c.codec.PD(1.5);
    c.codec.PT(QStringLiteral("Привет"));
    c.codec.PT(QString());
    c.codec.SendPacket();
    ASSERT_EQ(c.transport.sent.size(), 1);
    EXPECT_EQ(c.transport.sent[0].toHex(' '),
              Hex("1D 00 00 00 07 00 12 56 34 FE FF FF FF 00 00 00 00 00 00 F8 3F"
                  " CF F0 E8 E2 E5 F2 00 00")
                  .toHex(' '));
    // After a send the write position returns to 4, just past the reserved length slot, ready for
    // the next type.
    EXPECT_EQ(c.codec.WritePos(), 4);
    EXPECT_EQ(c.sent, 29);
    // Nothing is saved because Compress is off.
    EXPECT_EQ(c.saved, 0);
}

TEST(Zizuvo, TypeAloneIsDroppedAndTheNextPacketStartsClean) {
    // A packet that holds only its type (write position 6) is discarded unsent, and the buffer is
    // still reset for the next packet.
    TCodec c;
    c.codec.PC(5);
    c.codec.SendPacket();
    EXPECT_TRUE(c.transport.sent.isEmpty());
    EXPECT_EQ(c.codec.WritePos(), 4);
    c.codec.PC(6);
    c.codec.PB(1);
    c.codec.SendPacket();
    ASSERT_EQ(c.transport.sent.size(), 1);
    EXPECT_EQ(c.transport.sent[0], Hex("07 00 00 00 06 00 01"));
    EXPECT_EQ(c.sent, 7);
}

// A packet of `total` bytes on the wire: type 7 and a string body.
void WriteStringPacket(ZizuvoCustom& codec, int total, const QByteArray& text) {
    // Bytes written: 4 length + 2 type + text + 1 terminator, so the text is total - 7 characters
    // long. For example, total 59 gives 52 characters.
    codec.PC(7);
    codec.PT(QString::fromLatin1(text.left(total - 7)));
    ASSERT_EQ(codec.WritePos(), total);
}

TEST(Zizuvo, CompressesFromSixtyBytes) {
    // The text is 84 bytes, long enough for both 52- and 53-character slices.
    const QByteArray text = QByteArray("EURUSD 1.0845 1.0847 ").repeated(4);
    TCodec c;
    c.codec.Compress = true;
    WriteStringPacket(c.codec, 59, text);
    c.codec.SendPacket();
    // 59 bytes stayed plain, and 60 bytes is the first size that is compressed and sent as type 7
    // + 1000.
    WriteStringPacket(c.codec, 60, text);
    c.codec.SendPacket();
    ASSERT_EQ(c.transport.sent.size(), 2);
    EXPECT_EQ(c.transport.sent[0], Packet(7, text.left(52) + '\0'));

    const QByteArray body = text.left(53) + '\0';
    const QByteArray wire = Packet(1007, lzhuf::Compress(body));
    EXPECT_EQ(c.transport.sent[1], wire);
    EXPECT_LT(wire.size(), 60);
    EXPECT_EQ(c.sent, 59 + wire.size());
    // saved is the uncompressed size minus the size actually sent.
    EXPECT_EQ(c.saved, 60 - wire.size());
    EXPECT_EQ(c.codec.WritePos(), 4);
}

TEST(Zizuvo, CompressesEvenWhenLonger) {
    // 4 + 2 + 54 = 60 bytes, exactly the threshold.
    QByteArray noise(54, '\0');
    QRandomGenerator rng(3);
    for (char& ch : noise)
        ch = static_cast<char>(0x80 + rng.bounded(0x40)); // no 0 bytes: one string
    TCodec c;
    c.codec.Compress = true;
    c.codec.PC(9);
    for (char ch : noise)
        c.codec.PB(static_cast<quint8>(ch));
    c.codec.SendPacket();
    ASSERT_EQ(c.transport.sent.size(), 1);
    const QByteArray wire = c.transport.sent[0];
    EXPECT_EQ(wire, Packet(1009, lzhuf::Compress(noise)));
    EXPECT_GT(wire.size(), 60);
    // The compressed form is still sent even though it is longer than the original.
    EXPECT_EQ(c.saved, 60 - wire.size()); // negative: the compressed form is larger
    // Sending goes on from a clean buffer.
    c.codec.PC(2);
    c.codec.PB(3);
    c.codec.SendPacket();
    EXPECT_EQ(c.transport.sent[1], Hex("07 00 00 00 02 00 03"));
}

// Types the receiver could not restore after adding 1000 go uncompressed.
TEST(Zizuvo, TypesThatCannotCarryTheMarkStayUncompressed) {
    // 0 + 1000 gives 1000, which the reader does not decompress. 64536 + 1000 and 65535 + 1000
    // overflow a 16-bit type. So all three types are sent plain despite their 66-byte size.
    for (quint16 type : {quint16(0), quint16(64536), quint16(65535)}) {
        TCodec c;
        c.codec.Compress = true;
        c.codec.PC(type);
        for (int i = 0; i < 60; ++i)
            c.codec.PB('x');
        c.codec.SendPacket();
        ASSERT_EQ(c.transport.sent.size(), 1);
        EXPECT_EQ(c.transport.sent[0], Packet(type, QByteArray(60, 'x'))) << type;
    }
}

TEST(Zizuvo, WriteBufferGrowsByTheFieldAndAThousand) {
    TCodec c;
    // The write buffer starts with 4000 bytes of capacity.
    EXPECT_EQ(c.codec.WriteCapacity(), 4000);
    c.codec.PC(1);
    // The 2-byte type and 3993 bytes end at position 3999, one byte short of the capacity.
    for (int i = 0; i < 3993; ++i)
        c.codec.PB(static_cast<quint8>(i));
    EXPECT_EQ(c.codec.WritePos(), 3999);
    EXPECT_EQ(c.codec.WriteCapacity(), 4000);
    c.codec.PB(0xAA); // 3999 + 1 reaches the capacity
    // The buffer grows once a field would reach the capacity, to capacity + field size + 1000:
    // 4000 + 1 + 1000 = 5001.
    EXPECT_EQ(c.codec.WriteCapacity(), 5001);
    c.codec.PT(QString(3000, QLatin1Char('z')));
    // The 3001-byte string (3000 chars + 0) ends at 7001, beyond 5001, so the buffer grows to 5001
    // + 3001 + 1000.
    EXPECT_EQ(c.codec.WriteCapacity(), 5001 + 3001 + 1000);
    c.codec.SendPacket();
    ASSERT_EQ(c.transport.sent.size(), 1);
    const QByteArray wire = c.transport.sent[0];
    ASSERT_EQ(wire.size(), 4000 + 3001);
    // Body byte i sits at wire offset 6 + i, so offset 3998 holds byte i = 3992.
    EXPECT_EQ(static_cast<quint8>(wire[3998]), (3992 & 0xFF));
    EXPECT_EQ(static_cast<quint8>(wire[3999]), 0xAA);
    EXPECT_EQ(wire.right(2), QByteArray("z\0", 2));
}

TEST(Zizuvo, SendDroppedWhileDisconnected) {
    TCodec c;
    // With the transport not connected, the packet is discarded and the buffer is reset as if it
    // had been sent.
    c.transport.connected = false;
    c.codec.PC(12);
    c.codec.PB(1);
    c.codec.SendPacket();
    EXPECT_TRUE(c.transport.sent.isEmpty());
    EXPECT_EQ(c.codec.WritePos(), 4);
    // A codec with no transport neither throws on send nor reports a packet on load.
    Zizuvo orphan; // no transport at all
    orphan.PC(12);
    orphan.PB(1);
    EXPECT_NO_THROW(orphan.SendPacket());
    EXPECT_FALSE(orphan.LoadData());
}

// ---- Reading ----

TEST(Zizuvo, ReadsEveryFieldKind) {
    TCodec c;
    // Length 0x22 = 34 and type 0x15 = 21. The 4 bytes 00 00 A0 3F are the float 1.25, and the 8
    // bytes ending F8 3F are the double 1.5. The final 61 has no terminator.
    c.transport.Arrive(
        Hex("22 00 00 00 15 00 FE 34 12 FE FF FF FF 00 00 A0 3F 00 00 00 00 00 00 F8 3F"
            " CF F0 E8 E2 E5 F2 00 00 61"));
    ASSERT_TRUE(c.codec.LoadData());
    EXPECT_EQ(c.codec.GetWord(), 21);
    EXPECT_EQ(c.codec.GetByte(), 0xFE);
    EXPECT_EQ(c.codec.GetWord(), 0x1234);
    EXPECT_EQ(c.codec.GetLong(), -2);
    EXPECT_EQ(c.codec.GetSingle(), 1.25f);
    EXPECT_EQ(c.codec.GetDate(), 1.5);
    EXPECT_EQ(c.codec.GetStr(), QStringLiteral("Привет"));
    EXPECT_EQ(c.codec.GetStr(), QString());
    // The last string has no 0, so it runs to the end of the packet.
    EXPECT_EQ(c.codec.GetStr(), QStringLiteral("a"));
    EXPECT_EQ(c.received, 0x22);
    // The transport is empty, so LoadData reports no packet.
    EXPECT_FALSE(c.codec.LoadData());
}

TEST(Zizuvo, RoundTripThroughTheWire) {
    for (bool compress : {false, true}) {
        TCodec c;
        c.codec.Compress = compress;
        // 5000 records of 20 bytes each exceed the default 16000-byte limit, so the limit is
        // raised for both the plain and the compressed run.
        c.codec.SetMaxPacketLength(5000000);
        c.codec.PC(7);
        for (int i = 1; i <= 5000; ++i) {
            c.codec.PL(i % 40);
            c.codec.PB(1);
            c.codec.PD(46000.5 + i / 86400.0);
            c.codec.PT(QStringLiteral("EURUSD"));
        }
        c.codec.PL(0);
        c.codec.SendPacket();
        ASSERT_EQ(c.transport.sent.size(), 1);
        c.transport.Arrive(c.transport.sent[0]);
        ASSERT_TRUE(c.codec.LoadData());
        // received counts the bytes as they came off the wire, compressed or not.
        EXPECT_EQ(c.received, c.transport.sent[0].size());
        EXPECT_EQ(c.codec.GetWord(), 7);
        for (int i = 1; i <= 5000; ++i) {
            ASSERT_EQ(c.codec.GetLong(), i % 40);
            ASSERT_EQ(c.codec.GetByte(), 1);
            ASSERT_EQ(c.codec.GetDate(), 46000.5 + i / 86400.0);
            ASSERT_EQ(c.codec.GetStr(), QStringLiteral("EURUSD"));
        }
        EXPECT_EQ(c.codec.GetLong(), 0);
        // Every byte of the restored packet was consumed.
        EXPECT_EQ(c.codec.ReadPos(), c.codec.ReceivedCount());
    }
}

TEST(Zizuvo, TypeThousandIsNotDecompressedAndThousandOneIs) {
    TCodec c;
    // Type 1000 is delivered as is. Only types above 1000 count as compressed.
    c.transport.Arrive(Packet(1000, QByteArray("abc\0", 4)));
    c.transport.Arrive(Packet(1001, Hex("01 00 00 00 F6 80"))); // "a" compressed
    ASSERT_TRUE(c.codec.LoadData());
    EXPECT_EQ(c.codec.GetWord(), 1000);
    EXPECT_EQ(c.codec.GetStr(), QStringLiteral("abc"));
    ASSERT_TRUE(c.codec.LoadData());
    // The restored packet is rebuilt with its own header: length 7, type 1001 - 1000 = 1, body
    // "a". The read buffer holds exactly those 7 bytes.
    EXPECT_EQ(c.codec.ReceivedCount(), 7);
    EXPECT_EQ(QByteArray(c.codec.ReadBuffer(), 7), Hex("07 00 00 00 01 00 61"));
    EXPECT_EQ(c.codec.ReadCapacity(), 7);
    EXPECT_EQ(c.codec.GetWord(), 1);
    EXPECT_EQ(c.codec.GetByte(), 'a');
    // 6 + 4 for the first packet and 6 + 6 for the second.
    EXPECT_EQ(c.received, 10 + 12); // wire sizes, before decompression
}

TEST(Zizuvo, LengthOverTheLimitFailsBeforeAnyBodyByte) {
    TCodec c;
    // 0x3E81 = 16001 is one byte over the default 16000 limit.
    c.transport.Arrive(Hex("81 3E 00 00") + QByteArray(50, 'x')); // 16001
    EXPECT_EQ(Failure([&] { c.codec.LoadData(); }),
              QStringLiteral("TL.LoadData: Load(16001) > Limit"));
    // Only the 4 length bytes were taken from the transport. The expected length is cleared, and
    // the read buffer was never grown.
    EXPECT_EQ(c.transport.Pending(), 50);
    EXPECT_EQ(c.codec.ExpectedLength(), 0);
    EXPECT_EQ(c.codec.ReadCapacity(), 4000);

    TCodec big; // the client's limit
    big.codec.SetMaxPacketLength(5000000);
    big.transport.Arrive(Packet(3, QByteArray(16000, 'y')));
    ASSERT_TRUE(big.codec.LoadData());
    // The read buffer grows to exactly the packet size, 16000 + 6.
    EXPECT_EQ(big.codec.ReadCapacity(), 16006);
    // 0x004C4B41 = 5000001, one byte over the raised limit.
    big.transport.Arrive(Hex("41 4B 4C 00")); // 5000001
    EXPECT_EQ(Failure([&] { big.codec.LoadData(); }),
              QStringLiteral("TL.LoadData: Load(5000001) > Limit"));
}

// 0 would wait for ever, 1..5 would leave the type unread: refused.
TEST(Zizuvo, LengthUnderTheHeaderIsRefused) {
    // The length is read as a signed 32-bit value, so FF FF FF FF reports -1. Each case consumes
    // only the 4 length bytes, leaving 4 pending.
    const struct {
        const char* wire;
        const char* text;
    } cases[] = {
        {"00 00 00 00", "TL.LoadData: Load(0) < 6"},
        {"01 00 00 00", "TL.LoadData: Load(1) < 6"},
        {"05 00 00 00", "TL.LoadData: Load(5) < 6"},
        {"FF FF FF FF", "TL.LoadData: Load(-1) < 6"},
        {"00 00 00 80", "TL.LoadData: Load(-2147483648) < 6"},
    };
    for (const auto& k : cases) {
        TCodec c;
        c.transport.Arrive(Hex(k.wire) + Hex("07 00 01 02"));
        EXPECT_EQ(Failure([&] { c.codec.LoadData(); }), QString::fromLatin1(k.text));
        EXPECT_EQ(c.transport.Pending(), 4) << k.wire;
    }
    TCodec empty; // exactly the header: a packet with a type and no body
    // A length of exactly 6 is accepted, and any read after the type fails.
    empty.transport.Arrive(Hex("06 00 00 00 0D 00"));
    ASSERT_TRUE(empty.codec.LoadData());
    EXPECT_EQ(empty.codec.GetWord(), 13);
    EXPECT_EQ(Failure([&] { empty.codec.GetByte(); }), QStringLiteral("TL.GetByte: Out buf"));
}

TEST(Zizuvo, LengthSplitOverTwoSegments) {
    const QByteArray first = Packet(7, Hex("2A 00 00 00 00"));
    const QByteArray second = Packet(8, Hex("05 00 00 00"));
    TCodec c;
    // One byte of the length is kept as a partial packet, and ReceivedCount shows it.
    c.transport.Arrive(first.left(1));
    EXPECT_FALSE(c.codec.LoadData());
    EXPECT_EQ(c.codec.ReceivedCount(), 1);
    c.transport.Arrive(first.mid(1) + second);
    ASSERT_TRUE(c.codec.LoadData());
    // LoadData asks only for the bytes still missing from the current packet, so the second packet
    // stays in the transport.
    EXPECT_EQ(c.transport.Pending(), second.size()); // the next packet is untouched
    EXPECT_EQ(c.codec.GetWord(), 7);
    EXPECT_EQ(c.codec.GetLong(), 42);
    ASSERT_TRUE(c.codec.LoadData());
    EXPECT_EQ(c.codec.GetWord(), 8);
    EXPECT_EQ(c.codec.GetLong(), 5);
    EXPECT_FALSE(c.codec.LoadData());
}

TEST(Zizuvo, PacketsInAnySegmentation) {
    QByteArray stream;
    for (int i = 0; i < 20; ++i)
        stream +=
            Packet(static_cast<quint16>(i + 1), QByteArray(i * 3, static_cast<char>('a' + i)));
    // The chunk sizes run from single bytes to a chunk larger than the whole stream. The inner
    // loop drains every packet that is complete after each arrival.
    for (int chunk : {1, 2, 3, 5, 7, 64, 10000}) {
        TCodec c;
        int seen = 0;
        for (qsizetype at = 0; at < stream.size(); at += chunk) {
            c.transport.Arrive(stream.mid(at, chunk));
            while (c.codec.LoadData()) {
                EXPECT_EQ(c.codec.GetWord(), seen + 1) << chunk;
                // Packet seen has a body of seen * 3 bytes plus the 6-byte header.
                EXPECT_EQ(c.codec.ReceivedCount(), 6 + seen * 3);
                ++seen;
            }
        }
        EXPECT_EQ(seen, 20) << chunk;
        EXPECT_EQ(c.received, stream.size());
    }
}

TEST(Zizuvo, NewPacketForgetsAPacketInAssembly) {
    TCodec c;
    // 9 of the 16 bytes arrive, so the packet stays incomplete.
    c.transport.Arrive(Packet(7, QByteArray(10, 'x')).left(9));
    EXPECT_FALSE(c.codec.LoadData());
    // NewPacket drops the partial packet, so the next bytes are parsed from a fresh length.
    c.codec.NewPacket();
    c.transport.Arrive(Packet(9, QByteArray("\x05", 1)));
    ASSERT_TRUE(c.codec.LoadData());
    EXPECT_EQ(c.codec.GetWord(), 9);
    EXPECT_EQ(c.codec.GetByte(), 5);
}

TEST(Zizuvo, StringWithoutTerminatorRunsToTheEnd) {
    TCodec c;
    c.transport.Arrive(Packet(4, QByteArray("hi\0ab", 5)));
    ASSERT_TRUE(c.codec.LoadData());
    EXPECT_EQ(c.codec.GetWord(), 4);
    EXPECT_EQ(c.codec.GetStr(), QStringLiteral("hi"));
    EXPECT_EQ(c.codec.GetStr(), QStringLiteral("ab"));
    // 6 header bytes + "hi\0" + "ab" = 11, the end of the packet.
    EXPECT_EQ(c.codec.ReadPos(), 11);
    EXPECT_EQ(Failure([&] { c.codec.GetStr(); }), QStringLiteral("TL.GetStr: Out buf"));
}

TEST(Zizuvo, GetLongWithThreeBytesLeftFailsWithoutMoving) {
    TCodec c;
    c.transport.Arrive(Packet(4, Hex("01 02 03")));
    ASSERT_TRUE(c.codec.LoadData());
    EXPECT_EQ(c.codec.GetWord(), 4);
    // A failed read leaves the position at 6, so the remaining three bytes can still be read as a
    // word and a byte.
    EXPECT_EQ(Failure([&] { c.codec.GetLong(); }), QStringLiteral("TL.GetLong: Out buf"));
    EXPECT_EQ(c.codec.ReadPos(), 6);
    EXPECT_EQ(c.codec.GetWord(), 0x0201);
    EXPECT_EQ(c.codec.GetByte(), 3);
}

TEST(Zizuvo, ReaderErrorsAreDumpedWhenSwitchedOn) {
    struct Case {
        const char* name;
        std::function<void(ZizuvoCustom&)> read;
    };
    const Case cases[] = {
        {"GetByte", [](ZizuvoCustom& z) { z.GetByte(); }},
        {"GetWord", [](ZizuvoCustom& z) { z.GetWord(); }},
        {"GetLong", [](ZizuvoCustom& z) { z.GetLong(); }},
        {"GetSingle", [](ZizuvoCustom& z) { z.GetSingle(); }},
        {"GetDate", [](ZizuvoCustom& z) { z.GetDate(); }},
        {"GetStr", [](ZizuvoCustom& z) { z.GetStr(); }},
    };
    for (const Case& k : cases) {
        const QString name = QString::fromLatin1(k.name);
        // The switch byte decides; without one, the owner's LogEnabled.
        for (int mode = 0; mode < 3; ++mode) {
            TCodec c;
            quint8 flag = mode == 1 ? 1 : 0;
            if (mode < 2) c.codec.SetDumpSwitch(&flag);
            c.logEnabled = mode == 2;
            c.transport.Arrive(Packet(3, QByteArray()));
            ASSERT_TRUE(c.codec.LoadData());
            c.codec.GetWord();
            EXPECT_EQ(Failure([&] { k.read(c.codec); }),
                      QStringLiteral("TL.") + name + QStringLiteral(": Out buf"));
            if (mode == 0) {
                EXPECT_TRUE(c.dumps.isEmpty()) << k.name;
                EXPECT_TRUE(c.logs.isEmpty()) << k.name;
            } else {
                // The dump title is the reader's name plus " error" and covers the whole packet.
                // The log gives the read offset and the packet length.
                EXPECT_EQ(c.dumps, QStringList{name + QStringLiteral(" error: 06 00 00 00 03 00")})
                    << mode;
                EXPECT_EQ(c.logs, QStringList{QStringLiteral("Ofs: 6 Len: 6")});
            }
        }
    }
}

TEST(Zizuvo, NothingHappensWithoutAnOwner) {
    TMemoryTransport transport;
    // With no owner set, reads still throw, and nothing is dumped or logged.
    Zizuvo codec(&transport);
    transport.Arrive(Packet(3, QByteArray()));
    ASSERT_TRUE(codec.LoadData());
    codec.GetWord();
    EXPECT_EQ(Failure([&] { codec.GetByte(); }), QStringLiteral("TL.GetByte: Out buf"));
}

// A service's log family as the owner.
struct TFakeService {
    QStringList lines;
    bool enabled = true;
    // Records the title, the length, and "?" when no buffer is given.
    void lgh(const QString& title, const char* buffer, int length) {
        lines << title + QLatin1Char(' ') + QString::number(length) +
                     (buffer ? QString() : QStringLiteral("?"));
    }
    void Log(const QString& text) { lines << text; }
    bool LogEnabled() const { return enabled; }
};

TEST(Zizuvo, OwnerHooksOfAService) {
    TFakeService service;
    TMemoryTransport transport;
    // Of builds the hooks from the service's members: the dump reaches lgh, and LogEnabled gates
    // both lgh and Log.
    Zizuvo codec(&transport, TZizuvoOwner::Of(&service));
    transport.Arrive(Packet(3, Hex("01")));
    ASSERT_TRUE(codec.LoadData());
    codec.GetWord();
    // The 7-byte packet has one byte left after the type, too few for a word.
    EXPECT_FALSE(Failure([&] { codec.GetWord(); }).isEmpty());
    EXPECT_EQ(service.lines,
              (QStringList{QStringLiteral("GetWord error 7"), QStringLiteral("Ofs: 6 Len: 7")}));
    // With LogEnabled false the read still fails but writes nothing.
    service.enabled = false;
    service.lines.clear();
    EXPECT_FALSE(Failure([&] { codec.GetWord(); }).isEmpty());
    EXPECT_TRUE(service.lines.isEmpty());
}

TEST(Zizuvo, CompressedBodiesThatCannotBeRight) {
    // A compressed body starts with the 4-byte little-endian restored size. It is checked against
    // the packet limit before anything is decoded, and it is shown unsigned, unlike the packet
    // length.
    const struct {
        QByteArray wire;
        qint32 limit;
        const char* text;
    } cases[] = {
        {Packet(1001, QByteArray()), 16000, "TL.LoadData: TL.Decompress: Body(0) < 4"},
        {Packet(1001, Hex("01 00 00")), 16000, "TL.LoadData: TL.Decompress: Body(3) < 4"},
        {Packet(1007, Hex("81 3E 00 00 00")), 16000,
         "TL.LoadData: TL.Decompress: Size(16001) > Limit"},
        {Packet(1007, Hex("FF FF FF FF 00")), 5000000,
         "TL.LoadData: TL.Decompress: Size(4294967295) > Limit"},
        {Packet(1007, Hex("41 4B 4C 00 12 34")), 5000000,
         "TL.LoadData: TL.Decompress: Size(5000001) > Limit"},
    };
    for (const auto& k : cases) {
        TCodec c;
        c.codec.SetMaxPacketLength(k.limit);
        c.transport.Arrive(k.wire);
        EXPECT_EQ(Failure([&] { c.codec.LoadData(); }), QString::fromLatin1(k.text));
        // No failing case grows the read buffer beyond its initial 4000 bytes.
        EXPECT_LE(c.codec.ReadCapacity(), 4000);
    }
    TCodec edge; // exactly the limit is allowed
    // A size of 0x3E80 = 16000 equals the limit. It restores a 16006-byte packet even though no
    // stream bytes follow.
    edge.transport.Arrive(Packet(1007, Hex("80 3E 00 00")));
    ASSERT_TRUE(edge.codec.LoadData());
    EXPECT_EQ(edge.codec.ReceivedCount(), 16006);
}

// Garbage after a plausible length decodes to that many bytes and no more.
TEST(Zizuvo, CorruptCompressedStreamsNeverCrash) {
    QRandomGenerator rng(11);
    const QByteArray good = lzhuf::Compress(QByteArray("EURUSD;1.0845;1.0847\n").repeated(50));
    for (int round = 0; round < 200; ++round) {
        QByteArray body;
        // Random sizes up to 19999 fall on both sides of the 16000 limit.
        const quint32 length = rng.bounded(20000u);
        for (int i = 0; i < 4; ++i)
            body.append(static_cast<char>((length >> (8 * i)) & 0xFF));
        if (round % 2) {
            // Skips the stream's own 4-byte size so that the random length takes its place. The
            // rest is a random-length prefix with up to three bytes overwritten.
            QByteArray stream = good.mid(4, static_cast<int>(rng.bounded(good.size() - 4)));
            for (int flips = 0; flips < 3 && !stream.isEmpty(); ++flips)
                stream[rng.bounded(stream.size())] = static_cast<char>(rng.bounded(256));
            body += stream;
        } else {
            for (quint32 i = rng.bounded(300u); i > 0; --i)
                body.append(static_cast<char>(rng.bounded(256)));
        }
        TCodec c;
        c.transport.Arrive(Packet(1007, body));
        if (length > 16000) {
            EXPECT_FALSE(Failure([&] { c.codec.LoadData(); }).isEmpty());
            continue;
        }
        ASSERT_TRUE(c.codec.LoadData());
        // The packet is rebuilt to the stated size plus the header, whatever the stream held, and
        // its type is 1007 - 1000.
        EXPECT_EQ(c.codec.ReceivedCount(), static_cast<qint32>(length) + 6);
        EXPECT_EQ(c.codec.GetWord(), 7);
        // Reads strings until the end to check that the restored bytes are all readable.
        while (c.codec.ReadPos() < c.codec.ReceivedCount())
            c.codec.GetStr();
    }
}

// A transport that claims more than it was asked for is not believed.
TEST(Zizuvo, TransportOverrunIsReported) {
    struct TLiar : TMemoryTransport {
        int Receive(char* into, int n) override {
            const int got = TMemoryTransport::Receive(into, n);
            // Only requests for more than 4 bytes are inflated, so the 4-byte length read stays
            // honest.
            return got > 0 && n > 4 ? got + 1 : got;
        }
    } liar;
    Zizuvo codec(&liar);
    liar.Arrive(Packet(7, Hex("01 02 03")));
    // The packet is 9 bytes. After the 4 length bytes, 5 were requested and 6 were claimed, giving
    // 10 read against 9 expected.
    EXPECT_EQ(Failure([&] { codec.LoadData(); }), QStringLiteral("TL.LoadData: Len(10) > Load(9)"));
}

TEST(Zizuvo, CountersWithAndWithoutHooks) {
    TCodec c;
    c.codec.Compress = true;
    const QByteArray body = QByteArray("GBPUSD;").repeated(20);
    c.codec.PC(7);
    for (char ch : body)
        c.codec.PB(static_cast<quint8>(ch));
    c.codec.SendPacket();
    const QByteArray wire = Packet(1007, lzhuf::Compress(body));
    ASSERT_EQ(c.transport.sent.value(0), wire);
    EXPECT_EQ(c.sent, wire.size());
    // The uncompressed size is the 140-byte body plus 6 header bytes.
    EXPECT_EQ(c.saved, body.size() + 6 - wire.size());
    c.transport.Arrive(wire);
    ASSERT_TRUE(c.codec.LoadData());
    EXPECT_EQ(c.received, wire.size());

    c.received = 2147483647; // wraps instead of overflowing
    c.transport.Arrive(Packet(1, QByteArray()));
    ASSERT_TRUE(c.codec.LoadData());
    // 2147483647 + 6 wraps to -2147483643.
    EXPECT_EQ(c.received, -2147483643);

    // Null counters turn counting off, and sending and loading still work.
    c.codec.SetCounters(nullptr, nullptr, nullptr);
    c.codec.PC(7);
    for (char ch : body)
        c.codec.PB(static_cast<quint8>(ch));
    EXPECT_NO_THROW(c.codec.SendPacket());
    c.transport.Arrive(wire);
    EXPECT_TRUE(c.codec.LoadData());
}

} // namespace
} // namespace kx
