// LZHUF: the LZSS coder with adaptive Huffman coding of 1988, the
// compression of feed packets. Our streams decode with any conforming
// implementation of that coder and we decode theirs; the encoder makes the
// same match choices as the classic binary-tree encoder, so its output is
// the same byte for byte.
//
// Parameters: a 4096-byte ring whose first 4036 bytes start as spaces,
// coding from ring position 4036, look-ahead 60, matches of 3..60 bytes;
// literals and lengths share one adaptive tree of 314 leaves, rebuilt with
// halved frequencies when the root reaches 0x8000; a match's distance - 1
// goes out as its upper 6 bits through a fixed 3..8-bit code and its lower
// 6 bits verbatim. Bits are packed most significant first, the last byte
// padded with zeros. No end marker: the decoder is told the length.
//
// Promises:
//  - Decoding never reads outside its input (bits past the end read as 0)
//    and never writes more than the requested length, whatever the stream.
//  - Neither direction allocates per symbol: the decoder keeps its state on
//    the stack of the call, the encoder in one block per call.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <stdexcept>

namespace kx {

// The compressor's own failures (input too large, no memory).
class ElzhException : public std::runtime_error {
public:
    explicit ElzhException(const QString& message)
        : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& Message() const { return m_message; }

private:
    QString m_message;
};

namespace lzhuf {

inline constexpr int kRing = 4096;                // ring buffer size
inline constexpr int kLookAhead = 60;             // longest match
inline constexpr int kThreshold = 2;              // matches up to this long go as literals
inline constexpr int kStart = kRing - kLookAhead; // first coding position (4036)
inline constexpr int kChars = 256 - kThreshold + kLookAhead; // 314 leaves
inline constexpr int kTable = kChars * 2 - 1;                // 627 nodes
inline constexpr int kRoot = kTable - 1;
inline constexpr unsigned kMaxFreq = 0x8000;

// The compressed body: 4-byte little-endian length of data, then the stream
// (nothing more for empty data). Throws ElzhException when data is larger
// than 4 GB - 1 or memory runs out.
QByteArray Compress(const char* data, qint64 size);
inline QByteArray Compress(const QByteArray& data) {
    return Compress(data.constData(), data.size());
}

// Decodes the stream (without the length prefix) into exactly outSize
// bytes at out. Corrupt input gives wrong bytes, never an overrun.
void DecodeStream(const uint8_t* in, qint64 inSize, uint8_t* out, qint64 outSize);

// The 4-byte length of a compressed body, or -1 when it has under 4 bytes.
qint64 BodyLength(const char* body, qint64 size);

} // namespace lzhuf
} // namespace kx
