// libFuzzer entry for the feed's packet codec: arbitrary bytes arrive in
// chunks of sizes taken from the input, LoadData assembles and decompresses
// packets, and the fields of each packet are read until they run out. A
// failure is an ENetSender, after which the codec starts a fresh packet as
// the client's restart would. Decoded bodies are also sent back compressed
// and must come out of a second codec unchanged.
//
// Input: byte 0 flags, then chunks: a length byte and (length + 1) bytes.
// Flag bit 0 sets a 300,000-byte packet limit instead of 16,000 (room for
// many rebuilds of the tree; the server's 5,000,000 takes the same paths,
// only slower); bit 1 echoes each packet through compression.
#include "kx_MemoryTransport.h"
#include "sr_FeedFormat.h"
#include "sr_Zizuvo.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using kx::ENetSender;
using kx::Zizuvo;
using kx::test::TMemoryTransport;

// Reads fields in an order picked by the type until the packet runs out.
void ReadFields(Zizuvo& codec, quint16 type) {
    for (unsigned step = type;; step = step * 7 + 3) {
        switch (step % 6) {
        case 0:
            codec.GetByte();
            break;
        case 1:
            codec.GetWord();
            break;
        case 2:
            codec.GetLong();
            break;
        case 3:
            codec.GetSingle();
            break;
        case 4:
            codec.GetDate();
            break;
        default:
            codec.GetStr();
            break;
        }
    }
}

// Sends the body back compressed and checks that it arrives unchanged.
void Echo(const Zizuvo& from, quint16 type) {
    const int size = from.ReceivedCount();
    if (size > 4096 || type < 1 || type > 1000) return; // keeps runs short
    TMemoryTransport wire;
    Zizuvo out(&wire);
    out.Compress = true;
    out.SetMaxPacketLength(kx::feed::kMaxClientPacket);
    out.PC(type);
    for (int i = 6; i < size; ++i)
        out.PB(static_cast<quint8>(from.ReadBuffer()[i]));
    out.SendPacket();
    if (size <= 6) return;
    for (const QByteArray& packet : wire.sent)
        wire.Arrive(packet);
    if (!out.LoadData() || out.ReceivedCount() != size ||
        memcmp(out.ReadBuffer() + 4, from.ReadBuffer() + 4, static_cast<size_t>(size - 4)) != 0)
        abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const uint8_t flags = data[0];
    TMemoryTransport transport;
    Zizuvo codec(&transport);
    codec.SetMaxPacketLength((flags & 1) ? 300000 : 16000);
    size_t at = 1;
    while (at < size) {
        const size_t chunk = std::min<size_t>(size_t(data[at]) + 1, size - at - 1);
        ++at;
        transport.Arrive(
            QByteArray(reinterpret_cast<const char*>(data + at), static_cast<qsizetype>(chunk)));
        at += chunk;
        for (int packets = 0; packets < 64; ++packets) {
            try {
                if (!codec.LoadData()) break;
                const quint16 type = codec.GetWord();
                if (flags & 2) Echo(codec, type);
                ReadFields(codec, type);
            } catch (const ENetSender&) {
                codec.NewPacket();
            }
        }
    }
    return 0;
}
