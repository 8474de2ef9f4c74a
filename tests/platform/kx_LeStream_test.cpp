// The shared little-endian reader and writer, byte for byte against a
// fixture written out by hand, and at the edges: reads past the end, writes
// past a fixed span, positions outside the bytes.
#include "kx_LeStream.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace kx {
namespace {

// One field of each kind, in this order:
//   u8 0xAB | i8 -2 | bool true | u16 0x1234 | i16 -2 | u32 0xDEADBEEF |
//   i32 -123456789 | u64 0x0123456789ABCDEF | i64 -2 | f32 1.5 | f64 -0.1 | "ab"
const QByteArray kFixture = QByteArray::fromHex("ab"
                                                "fe"
                                                "01"
                                                "3412"
                                                "feff"
                                                "efbeadde"
                                                "eb32a4f8"
                                                "efcdab8967452301"
                                                "feffffffffffffff"
                                                "0000c03f"
                                                "9a9999999999b9bf"
                                                "6162");

// The writer appends after whatever the array already holds. Its position is an offset from the
// start of the array, not from where writing began, so Pos ends at 4 for "head" plus the 45
// fixture bytes, which is 49.
TEST(LeStreamTest, WriterAppendsTheFixtureByteForByte) {
    QByteArray out("head");
    TLeWriter w(out);
    // Each call returns the writer, so the fields chain in the same order as the fixture table
    // above.
    w.U8(0xAB).I8(-2).Bool(true).U16(0x1234).I16(-2).U32(0xDEADBEEFu).I32(-123456789);
    // Bytes writes the raw characters with no length prefix and no terminator, which is why the
    // fixture ends in just 6162.
    w.U64(0x0123456789ABCDEFull).I64(-2).F32(1.5f).F64(-0.1).Bytes("ab");
    EXPECT_TRUE(w.Ok());
    EXPECT_EQ(w.Pos(), out.size());
    // Comparing hex texts makes a failure print readable bytes instead of raw binary.
    EXPECT_EQ(out.toHex(), (QByteArray("head") + kFixture).toHex());
}

TEST(LeStreamTest, ReaderReadsTheFixtureBack) {
    // A reader starts at offset 0 of the bytes it is given.
    TLeReader r(kFixture);
    EXPECT_EQ(r.U8(), 0xAB);
    EXPECT_EQ(r.I8(), -2);
    EXPECT_TRUE(r.Bool());
    EXPECT_EQ(r.U16(), 0x1234);
    EXPECT_EQ(r.I16(), -2);
    EXPECT_EQ(r.U32(), 0xDEADBEEFu);
    EXPECT_EQ(r.I32(), -123456789);
    EXPECT_EQ(r.U64(), 0x0123456789ABCDEFull);
    EXPECT_EQ(r.I64(), -2);
    // Exact equality holds here because 1.5 is exactly representable. For -0.1 it holds because
    // the reader rebuilds the same bit pattern the writer produced.
    EXPECT_EQ(r.F32(), 1.5f);
    EXPECT_EQ(r.F64(), -0.1);
    EXPECT_EQ(r.Bytes(2), QByteArrayView("ab"));
    // All 45 bytes are consumed with no failed read, so the reader is at the end and still Ok.
    EXPECT_TRUE(r.AtEnd());
    EXPECT_TRUE(r.Ok());
}

// The test checks bytes rather than values, because NaN never equals itself and -0.0 compares
// equal to 0.
TEST(LeStreamTest, FloatsKeepTheirBitPatterns) {
    const double nan = std::nan("");
    QByteArray out;
    // A temporary writer appends to the empty array; chaining keeps it alive for both fields.
    TLeWriter(out).F64(nan).F32(-0.0f);
    // The first 8 bytes are the double NaN in little-endian order, ending in f87f. The float -0.0
    // follows as four bytes whose only set bit is the sign bit in the last byte, 80.
    EXPECT_EQ(out.toHex(), QByteArray("000000000000f87f00000080"));
    TLeReader r(out);
    EXPECT_TRUE(std::isnan(r.F64()));
    const float zero = r.F32();
    // signbit is the only way to tell -0.0 from 0, since they compare equal.
    EXPECT_TRUE(zero == 0 && std::signbit(zero));
}

// A field that does not fit is not read, yields 0, leaves the position, and
// every later read fails, though bytes remain.
TEST(LeStreamTest, AReadPastTheEndFailsForGood) {
    // Each case names a field kind and its width. The reader gets width - 1 bytes, so every read
    // falls exactly one byte short.
    const struct {
        const char* what;
        int width;
        // Results are widened to qint64 so every kind, including the float ones, can be compared
        // against 0.
        std::function<qint64(TLeReader&)> read;
    } cases[] = {
        {"u16", 2, [](TLeReader& r) { return qint64(r.U16()); }},
        {"i16", 2, [](TLeReader& r) { return qint64(r.I16()); }},
        {"u32", 4, [](TLeReader& r) { return qint64(r.U32()); }},
        {"i32", 4, [](TLeReader& r) { return qint64(r.I32()); }},
        {"f32", 4, [](TLeReader& r) { return qint64(r.F32()); }},
        {"u64", 8, [](TLeReader& r) { return qint64(r.U64()); }},
        {"i64", 8, [](TLeReader& r) { return r.I64(); }},
        {"f64", 8, [](TLeReader& r) { return qint64(r.F64()); }},
        {"bytes", 3, [](TLeReader& r) { return qint64(r.Bytes(3).size()); }},
    };
    // Seven bytes cover width - 1 for the widest field, which is 8.
    const QByteArray bytes = QByteArray::fromHex("11223344556677");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // For example, u32 gets the three bytes 11 22 33 and the bytes case gets 11 22.
        TLeReader r(QByteArrayView(bytes).first(c.width - 1));
        // A short read yields 0, never a partial value built from the bytes that are there.
        EXPECT_EQ(c.read(r), 0);
        EXPECT_FALSE(r.Ok());
        // A failed read leaves the position where it was.
        EXPECT_EQ(r.Pos(), 0);
        // At least one byte remains in every case, but the failure is sticky, so even a one-byte
        // read now fails.
        EXPECT_EQ(r.U8(), 0) << "a byte is left, but the reader has failed";
        EXPECT_EQ(r.Pos(), 0);
    }
}

// Get assigns its variable only when the whole field is read. Otherwise the caller's value
// survives.
TEST(LeStreamTest, GetLeavesItsVariableWhenTheFieldIsMissing) {
    // These bytes hold an i32 with value 1, followed by a single stray byte 02.
    const QByteArray bytes = QByteArray::fromHex("0100000002");
    TLeReader r(bytes);
    qint32 a = 7, b = 7;
    quint8 c = 7;
    EXPECT_TRUE(r.Get(a));
    // Four bytes are needed and one is left, so b keeps 7.
    EXPECT_FALSE(r.Get(b));
    // The one remaining byte would fit a quint8, but the reader has already failed.
    EXPECT_FALSE(r.Get(c)) << "failed for good";
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 7);
    EXPECT_EQ(c, 7);
    // The position stays just past the one field that was read successfully.
    EXPECT_EQ(r.Pos(), 4);
}

// Each case runs one step on a fresh 4-byte reader. It then checks the step's result, Ok() and the
// position, which must stay 0 whenever the step is refused.
TEST(LeStreamTest, SkipSeekAndBytesStayInside) {
    const struct {
        const char* what;
        // Reaching the end exactly is allowed. Going one past it, or moving backwards, fails the
        // reader.
        std::function<bool(TLeReader&)> step;
        bool ok;
        qsizetype pos;
    } cases[] = {
        {"skip to the end", [](TLeReader& r) { return r.Skip(4); }, true, 4},
        {"skip past the end", [](TLeReader& r) { return r.Skip(5); }, false, 0},
        {"skip backwards", [](TLeReader& r) { return r.Skip(-1); }, false, 0},
        {"seek to the end", [](TLeReader& r) { return r.Seek(4); }, true, 4},
        {"seek past the end", [](TLeReader& r) { return r.Seek(5); }, false, 0},
        {"seek before the start", [](TLeReader& r) { return r.Seek(-1); }, false, 0},
        {"no bytes", [](TLeReader& r) { return r.Bytes(0).isEmpty() && r.Ok(); }, true, 0},
        {"negative bytes", [](TLeReader& r) { return !r.Bytes(-2).isEmpty(); }, false, 0},
    };
    const QByteArray bytes = QByteArray::fromHex("01020304");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TLeReader r(bytes);
        // In every case the step's own result matches the reader's Ok() afterwards.
        EXPECT_EQ(c.step(r), c.ok);
        EXPECT_EQ(r.Ok(), c.ok);
        EXPECT_EQ(r.Pos(), c.pos);
    }
    TLeReader r(bytes);
    ASSERT_TRUE(r.Seek(2));
    // At offset 2 the bytes 03 04 read little-endian give 0x0403.
    EXPECT_EQ(r.U16(), 0x0403);
    ASSERT_TRUE(r.Seek(0));
    // Seek only moves the position and does not fail the reader, so earlier bytes can be read
    // again.
    EXPECT_EQ(r.U8(), 1) << "a seek back reads again";
}

TEST(LeStreamTest, ASubReaderEndsWhereItsBytesEnd) {
    const QByteArray bytes = QByteArray::fromHex("0300aabbccdd");
    TLeReader r(bytes);
    // r.U16() runs first and reads the length 3. Sub then takes aa bb cc as its own reader and
    // moves r past them.
    TLeReader record = r.Sub(r.U16());
    EXPECT_EQ(r.Pos(), 5) << "the outer reader moves past the record";
    EXPECT_EQ(record.Size(), 3);
    // The sub-reader's first two bytes aa bb read as 0xBBAA.
    EXPECT_EQ(record.U16(), 0xBBAA);
    EXPECT_EQ(record.U16(), 0) << "the record's third byte is all it has left";
    EXPECT_FALSE(record.Ok());
    // The record's failure stays inside the record; the outer reader is untouched.
    EXPECT_TRUE(r.Ok());
    EXPECT_EQ(r.U8(), 0xDD);

    TLeReader shorter(bytes);
    shorter.Skip(2);
    // After skipping 2 bytes only 4 remain, so a 5-byte sub-reader fails. It comes back empty and
    // fails the outer reader as well.
    TLeReader past = shorter.Sub(5);
    EXPECT_FALSE(past.Ok());
    EXPECT_EQ(past.Size(), 0);
    EXPECT_FALSE(shorter.Ok());
}

TEST(LeStreamTest, WriterAtAnOffsetOverwritesAndGrows) {
    QByteArray out = QByteArray::fromHex("0102030405");
    // Starting at offset 1, bytes 02 03 are overwritten in place and the size stays 5.
    TLeWriter(out, 1).U16(0xBBAA);
    EXPECT_EQ(out.toHex(), QByteArray("01aabb0405"));
    // Starting at offset 3, 04 05 are overwritten by 11 22, and 33 44 are appended, growing the
    // array from 5 to 7.
    TLeWriter(out, 3).U32(0x44332211);
    EXPECT_EQ(out.toHex(), QByteArray("01aabb11223344"));
    // Offset 8 is beyond the size of 7. The writer refuses it rather than fill a gap.
    TLeWriter beyond(out, 8);
    beyond.U8(1);
    EXPECT_FALSE(beyond.Ok());
    EXPECT_EQ(out.toHex(), QByteArray("01aabb11223344")) << "nothing written";

    // A writer with no offset starts at the end of the array, so Zeros appends two bytes after 44.
    TLeWriter w(out);
    w.Zeros(2);
    // After seeking back to 0, the next U8 overwrites the 01.
    ASSERT_TRUE(w.Seek(0));
    w.U8(0xFF);
    EXPECT_EQ(out.toHex(), QByteArray("ffaabb112233440000"));
    EXPECT_FALSE(w.Seek(out.size() + 1));
}

// A span writer gets a raw pointer and a fixed length. Here it is bytes 1 to 4 of a 6-byte buffer,
// so the ee bytes on both sides show any stray write.
TEST(LeStreamTest, ASpanWriterNeverWritesPastItsSpan) {
    QByteArray buffer = QByteArray::fromHex("eeeeeeeeeeee");
    TLeWriter w(buffer.data() + 1, 4);
    w.U16(0x2211);
    EXPECT_TRUE(w.Ok());
    // The field is refused whole: none of its four bytes land in the two that remain.
    w.U32(0x66554433); // two bytes left
    EXPECT_FALSE(w.Ok());
    // The one byte would fit, but the writer has already failed.
    w.U8(0x77);
    EXPECT_EQ(buffer.toHex(), QByteArray("ee1122eeeeee")) << "nothing after the refused field";
    EXPECT_EQ(w.Pos(), 2);

    TLeWriter exact(buffer.data() + 1, 4);
    // Four bytes fill the span exactly, which is still Ok.
    exact.Bytes(QByteArrayView("\x01\x02\x03\x04", 4));
    EXPECT_TRUE(exact.Ok());
    // One byte past a full span fails, and buffer[5] keeps its ee.
    exact.Zeros(1);
    EXPECT_FALSE(exact.Ok());
    EXPECT_EQ(buffer.toHex(), QByteArray("ee01020304ee"));
}

} // namespace
} // namespace kx
