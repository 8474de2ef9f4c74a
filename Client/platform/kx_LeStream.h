// Little-endian fields of the program's byte formats (files, packets,
// records): one writer and one reader, so that no format turns numbers into
// bytes by hand.
//
// Promises:
//  - Integers are written as two's complement and floats as their IEEE-754
//    bit patterns, least significant byte first, whatever the host; fields
//    are back to back, without padding or alignment.
//  - TLeReader never reads outside the bytes it was given. A field that
//    does not fit in what is left is not read: the position stays, the
//    value is 0 (Get leaves its variable alone), and the reader has failed
//    for good: every later read fails too, so a record is either read whole
//    or known to be short (Ok()).
//  - TLeWriter over a QByteArray appends, or overwrites from a position on,
//    and grows the array where a field passes its end. Over a fixed span it
//    never writes outside the span: a field that does not fit is not
//    written, and the writer has failed for good (Ok()).
//  - Neither owns the bytes: they must outlive the reader or writer.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QtGlobal>

#include <bit>
#include <cstring>
#include <type_traits>

namespace kx {

namespace le {
// The fixed-width field types: integers of 1, 2, 4 or 8 bytes, bool (one
// byte, non-zero is true), float and double.
template <class T>
inline constexpr bool kField = std::is_same_v<T, bool> || std::is_same_v<T, float> ||
                               std::is_same_v<T, double> ||
                               (std::is_integral_v<T> && (sizeof(T) == 1 || sizeof(T) == 2 ||
                                                          sizeof(T) == 4 || sizeof(T) == 8));

// The field's bytes, least significant first; dst holds sizeof(T) bytes.
template <class T> void Encode(T value, char* dst) {
    static_assert(kField<T>);
    if constexpr (std::is_same_v<T, bool>) {
        dst[0] = value ? 1 : 0;
    } else if constexpr (std::is_same_v<T, float>) {
        Encode(std::bit_cast<quint32>(value), dst);
    } else if constexpr (std::is_same_v<T, double>) {
        Encode(std::bit_cast<quint64>(value), dst);
    } else {
        using U = std::make_unsigned_t<T>;
        U u = static_cast<U>(value);
        for (size_t i = 0; i < sizeof(T); ++i) {
            dst[i] = static_cast<char>(u & 0xFF);
            if constexpr (sizeof(T) > 1) u = static_cast<U>(u >> 8);
        }
    }
}

// The field read from sizeof(T) bytes at src.
template <class T> T Decode(const char* src) {
    static_assert(kField<T>);
    if constexpr (std::is_same_v<T, bool>) {
        return src[0] != 0;
    } else if constexpr (std::is_same_v<T, float>) {
        return std::bit_cast<float>(Decode<quint32>(src));
    } else if constexpr (std::is_same_v<T, double>) {
        return std::bit_cast<double>(Decode<quint64>(src));
    } else {
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (size_t i = sizeof(T); i-- > 0;) {
            if constexpr (sizeof(T) > 1) u = static_cast<U>(u << 8);
            u = static_cast<U>(u | static_cast<quint8>(src[i]));
        }
        return static_cast<T>(u);
    }
}
} // namespace le

class TLeReader {
public:
    TLeReader() = default;
    explicit TLeReader(QByteArrayView bytes) : m_data(bytes.data()), m_size(bytes.size()) {}

    // A field; 0 (false) when it does not fit.
    template <class T> T Read() {
        T v{};
        Get(v);
        return v;
    }
    quint8 U8() { return Read<quint8>(); }
    qint8 I8() { return Read<qint8>(); }
    bool Bool() { return Read<bool>(); }
    quint16 U16() { return Read<quint16>(); }
    qint16 I16() { return Read<qint16>(); }
    quint32 U32() { return Read<quint32>(); }
    qint32 I32() { return Read<qint32>(); }
    quint64 U64() { return Read<quint64>(); }
    qint64 I64() { return Read<qint64>(); }
    float F32() { return Read<float>(); }
    double F64() { return Read<double>(); }

    // A field into v; false, v unchanged, when it does not fit. For records
    // whose fields count one by one as they are read.
    template <class T> bool Get(T& v) {
        if (!Take(qsizetype(sizeof(T)))) return false;
        v = le::Decode<T>(m_data + m_pos - qsizetype(sizeof(T)));
        return true;
    }

    // n bytes as they are; empty when they do not fit (n < 0 fails too).
    QByteArrayView Bytes(qsizetype n);
    bool Skip(qsizetype n) { return Take(n); }
    // The next n bytes as a reader of their own, which this one moves past;
    // a failed, empty reader when they do not fit.
    TLeReader Sub(qsizetype n);
    // Moves to an absolute position (0..Size()); beyond it the reader fails.
    bool Seek(qsizetype pos);

    qsizetype Pos() const { return m_pos; }
    qsizetype Size() const { return m_size; }
    qsizetype Left() const { return m_size - m_pos; }
    bool AtEnd() const { return m_pos == m_size; }
    // No read has failed.
    bool Ok() const { return m_ok; }

private:
    bool Take(qsizetype n) {
        if (!m_ok || n < 0 || n > Left()) return Fail();
        m_pos += n;
        return true;
    }
    bool Fail() {
        m_ok = false;
        return false;
    }

    const char* m_data = nullptr;
    qsizetype m_size = 0;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

class TLeWriter {
public:
    // Appends to out.
    explicit TLeWriter(QByteArray& out) : m_array(&out), m_pos(out.size()) {}
    // Writes over out from at (0..size) on; a position past the end fails.
    TLeWriter(QByteArray& out, qsizetype at)
        : m_array(&out), m_pos(at), m_ok(at >= 0 && at <= out.size()) {}
    // Writes into the size bytes at data, from their start, never past them.
    TLeWriter(char* data, qsizetype size) : m_span(data), m_spanSize(size < 0 ? 0 : size) {}

    template <class T> TLeWriter& Put(T v) {
        static_assert(le::kField<T>);
        if (char* p = Room(qsizetype(sizeof(T)))) le::Encode(v, p);
        return *this;
    }
    TLeWriter& U8(quint8 v) { return Put(v); }
    TLeWriter& I8(qint8 v) { return Put(v); }
    TLeWriter& Bool(bool v) { return Put(v); }
    TLeWriter& U16(quint16 v) { return Put(v); }
    TLeWriter& I16(qint16 v) { return Put(v); }
    TLeWriter& U32(quint32 v) { return Put(v); }
    TLeWriter& I32(qint32 v) { return Put(v); }
    TLeWriter& U64(quint64 v) { return Put(v); }
    TLeWriter& I64(qint64 v) { return Put(v); }
    TLeWriter& F32(float v) { return Put(v); }
    TLeWriter& F64(double v) { return Put(v); }
    // Bytes as they are.
    TLeWriter& Bytes(QByteArrayView bytes);
    TLeWriter& Zeros(qsizetype n);
    // Moves to an absolute position within the bytes (0..their size);
    // beyond it the writer fails.
    bool Seek(qsizetype pos);

    qsizetype Pos() const { return m_pos; }
    // Nothing was refused.
    bool Ok() const { return m_ok; }

private:
    // Where n bytes go, moving past them; null when they may not be written.
    char* Room(qsizetype n) {
        if (!m_ok || n < 0 || (!m_array && n > m_spanSize - m_pos)) {
            m_ok = false;
            return nullptr;
        }
        if (m_array && m_pos + n > m_array->size()) m_array->resize(m_pos + n);
        char* p = (m_array ? m_array->data() : m_span) + m_pos;
        m_pos += n;
        return p;
    }

    QByteArray* m_array = nullptr;
    char* m_span = nullptr;
    qsizetype m_spanSize = 0;
    qsizetype m_pos = 0;
    bool m_ok = true;
};

} // namespace kx
