#include "sr_Lzhuf.h"

#include <QCryptographicHash>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kx {
namespace {

QByteArray Bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

QByteArray Decompress(const QByteArray& body) {
    const qint64 length = lzhuf::BodyLength(body.constData(), body.size());
    EXPECT_GE(length, 0);
    QByteArray out(length, '\0');
    lzhuf::DecodeStream(reinterpret_cast<const uint8_t*>(body.constData()) + 4, body.size() - 4,
                        reinterpret_cast<uint8_t*>(out.data()), length);
    return out;
}

// Letters in skewed proportions from a fixed generator: mostly literals,
// so the tree is rebuilt every 32768 symbols or so.
QByteArray Skewed(int n) {
    static const char table[] = "aaaaaaaabbbbccd\n";
    QByteArray out;
    out.reserve(n);
    quint32 x = 1;
    for (int i = 0; i < n; ++i) {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        out.append(table[(x >> 16) % 16]);
    }
    return out;
}

QByteArray Random(int n, quint32 seed) {
    QRandomGenerator rng(seed);
    QByteArray out(n, '\0');
    for (char& c : out)
        c = static_cast<char>(rng.bounded(256));
    return out;
}

// Packed quote records as the feed carries them.
QByteArray Quotes(int n) {
    QByteArray out;
    QRandomGenerator rng(5);
    double bid = 1.0845;
    while (out.size() < n) {
        const int id = 1 + static_cast<int>(rng.bounded(12));
        bid += (static_cast<int>(rng.bounded(11)) - 5) * 0.0001;
        out += QByteArray::number(id) + ";EURUSD;" + QByteArray::number(bid, 'f', 4) + ";" +
               QByteArray::number(bid + 0.0002, 'f', 4) + ";45000." +
               QByteArray::number(rng.bounded(100000)) + "\n";
    }
    return out.left(n);
}

// Compressed by the plain reference coder (tests/sources/lzhuf_ref.py).
TEST(Lzhuf, KnownVectors) {
    struct Case {
        QByteArray input;
        QByteArray compressed;
    };
    const Case cases[] = {
        {QByteArray("a"), Bytes({0x01, 0x00, 0x00, 0x00, 0xF6, 0x80})},
        {QByteArray("   abcabcabc"),
         Bytes({0x0C, 0x00, 0x00, 0x00, 0x8C, 0x00, 0x7B, 0x7D, 0xDE, 0xF8, 0xF0, 0x10})},
        {QByteArray("EURUSD 1.0845 1.0847; EURUSD 1.0846 1.0848;"),
         Bytes({0x2B, 0x00, 0x00, 0x00, 0xE8, 0xF8, 0x7B, 0xD8, 0x9D, 0xFE, 0x86,
                0xB3, 0x7B, 0xBA, 0xDE, 0x71, 0x38, 0x1C, 0x18, 0xF0, 0x37, 0x0F,
                0x8F, 0x2C, 0x15, 0xE1, 0x5C, 0x85, 0x6F, 0x2D, 0xC0})},
        {QByteArray(), Bytes({0x00, 0x00, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lzhuf::Compress(c.input).toHex(' '), c.compressed.toHex(' ')) << c.input.data();
        EXPECT_EQ(Decompress(c.compressed), c.input) << c.input.data();
    }
}

// 150,000 literal-heavy bytes: several rebuilds of the tree. A rebuild that
// moved only part of the table would change everything after the first.
TEST(Lzhuf, RebuildsMatchTheReference) {
    const QByteArray body = lzhuf::Compress(Skewed(150000));
    EXPECT_EQ(body.size(), 46908);
    EXPECT_EQ(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex(),
              QByteArray("81a90dbc2412ad63ac1cb04f9c437840f52f2c21e839859f6ba7029ee7538d79"));
    EXPECT_EQ(Decompress(body), Skewed(150000));
}

// Records that repeat with small changes and runs of one letter longer than
// the look-ahead: the match finder's choices (longest, then nearest; a
// string equal over the whole look-ahead replacing the older one) decide
// every code. A fixed generator, so the plain reference coder
// (tests/sources/lzhuf_ref.py) gives the expected stream.
QByteArray MatchHeavy(int n) {
    quint32 x = 7;
    auto next = [&x] {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return x >> 16;
    };
    QByteArray out;
    while (out.size() < n) {
        if (next() % 8 == 0) {
            const int length = static_cast<int>(60 + next() % 200);
            const char letter = static_cast<char>('a' + next() % 3);
            out += QByteArray(length, letter);
        } else {
            const quint32 id = 1 + next() % 12;
            const quint32 bid = 10800 + next() % 100;
            const quint32 ms = next() % 100000;
            out += "Q" + QByteArray::number(id) + ";EURUSD;1." + QByteArray::number(bid) + ";1." +
                   QByteArray::number(bid + 2) + ";45000." + QByteArray::number(ms) + "\n";
        }
    }
    return out.left(n);
}

TEST(Lzhuf, MatchChoicesMatchTheReference) {
    const QByteArray input = MatchHeavy(100000);
    ASSERT_EQ(QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex(),
              QByteArray("2b50e9f61a72531af454989546f558bd314c5e98407fddf4e8ac76fb189896f1"));
    const QByteArray body = lzhuf::Compress(input);
    EXPECT_EQ(body.size(), 16195);
    EXPECT_EQ(QCryptographicHash::hash(body, QCryptographicHash::Sha256).toHex(),
              QByteArray("6f5ab15a60aef9ac8158294de3856c0f56e37bfaec9862f4fc6d13390022ab3b"));
    EXPECT_EQ(Decompress(body), input);
}

TEST(Lzhuf, RoundTrips) {
    std::vector<std::pair<const char*, QByteArray>> inputs;
    for (int size : {1, 2, 3, 59, 60, 61, 4095, 4096, 4097, 70000}) {
        inputs.push_back({"random", Random(size, static_cast<quint32>(size))});
        inputs.push_back({"spaces", QByteArray(size, ' ')});
        inputs.push_back({"zeros", QByteArray(size, '\0')});
        inputs.push_back({"quotes", Quotes(size)});
    }
    for (const auto& [kind, input] : inputs) {
        const QByteArray body = lzhuf::Compress(input);
        EXPECT_EQ(Decompress(body), input) << kind << " " << input.size();
    }
}

// Several MB of mixed data: the tree is rebuilt hundreds of times.
TEST(Lzhuf, RoundTripsSeveralMegabytes) {
    QByteArray input;
    for (int i = 0; i < 12; ++i)
        input += Random(100000, 100 + i) + Quotes(150000) + Skewed(50000) + QByteArray(30000, ' ');
    ASSERT_GT(input.size(), 3'000'000);
    const QByteArray body = lzhuf::Compress(input);
    EXPECT_LT(body.size(), input.size());
    EXPECT_EQ(Decompress(body), input);
}

// Whatever the stream, decoding writes exactly the asked length and reads
// only its input (the buffers are exact copies, so ASan sees an overrun).
TEST(Lzhuf, CorruptStreamsStayInBounds) {
    const QByteArray good = lzhuf::Compress(Quotes(5000));
    std::vector<std::pair<const char*, QByteArray>> streams = {
        {"empty", QByteArray()},
        {"one byte", QByteArray(1, '\x55')},
        {"all ones", QByteArray(300, '\xFF')},
        {"all zeros", QByteArray(300, '\0')},
        {"garbage", Random(2000, 77)},
        {"truncated", good.mid(4, good.size() / 3)},
        {"flipped",
         [&] {
             QByteArray b = good.mid(4);
             for (qsizetype i = 0; i < b.size(); i += 7)
                 b[i] = static_cast<char>(b[i] ^ 0x5A);
             return b;
         }()},
    };
    for (const auto& [kind, stream] : streams) {
        for (qint64 length : {qint64(0), qint64(1), qint64(61), qint64(5000), qint64(300000)}) {
            std::vector<uint8_t> in(stream.begin(), stream.end());
            std::vector<uint8_t> out(static_cast<size_t>(length) + 16, 0xA5);
            lzhuf::DecodeStream(in.data(), static_cast<qint64>(in.size()), out.data(), length);
            for (size_t i = static_cast<size_t>(length); i < out.size(); ++i)
                ASSERT_EQ(out[i], 0xA5) << kind << " length " << length << " wrote at " << i;
        }
    }
}

TEST(Lzhuf, BodyLength) {
    EXPECT_EQ(lzhuf::BodyLength("\x01\x02\x03", 3), -1);
    EXPECT_EQ(lzhuf::BodyLength(nullptr, 8), -1);
    EXPECT_EQ(lzhuf::BodyLength("\xFF\xFF\xFF\xFF", 4), 0xFFFFFFFFll);
    EXPECT_EQ(lzhuf::BodyLength("\x2B\x00\x00\x00\x99", 5), 43);
}

TEST(Lzhuf, RefusesNegativeInput) {
    EXPECT_THROW(lzhuf::Compress("x", -1), ElzhException);
}

} // namespace
} // namespace kx
