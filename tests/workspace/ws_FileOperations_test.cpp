// The positional reader and writer: the CRC, every value type, reserves,
// form data blocks and the container's messages.
#include "kx_TestSupport.h"
#include "mn_Translator.h"
#include "ws_FileUtils.h"
#include "ws_TestWindows.h"

#include <QBuffer>

#include <cmath>
#include <limits>

namespace kx::test {
namespace {

// Gives the abstract operations a fixed caption, "cap", so the ERROR lines in later tests carry a
// known "cap: " prefix before the method, name and type.
class Ops : public TwsFileOperations {
public:
    QString WsCaption() const override { return QStringLiteral("cap"); }
};

// Each test gets a fresh log panel bound to the context and a QBuffer over `data` opened
// read-write, so every write by ops lands in `data` and can be compared byte for byte.
class FileOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
        buf.setBuffer(&data);
        buf.open(QIODevice::ReadWrite);
        ops.wsFile = &buf;
    }
    // Replaces the device's content and starts reading at 0.
    void Load(const QByteArray& bytes) {
        // The buffer is closed before its bytes are replaced, then reopened read-only, so reading
        // starts at 0 and the device rejects any write during a load check.
        buf.close();
        data = bytes;
        buf.setBuffer(&data);
        buf.open(QIODevice::ReadOnly);
        ops.wsFile = &buf;
    }
    QStringList Lines() const { return panel.Lines(); }
    // Matches a fragment anywhere in any logged line, for messages whose prefix is not fixed by
    // the test.
    bool Logged(const QString& part) const {
        for (const QString& l : panel.Lines())
            if (l.contains(part)) return true;
        return false;
    }

    TLogPanel panel;
    KxTestEnv env;
    QByteArray data;
    QBuffer buf;
    Ops ops;
};

TEST(WsCrc, CheckValueOfTheZeroStartedUninvertedCrc) {
    // Computed independently: table CRC-32 0xEDB88320, crc 0 at the start,
    // no inversion at the end.
    const QByteArray text("123456789");
    EXPECT_EQ(WsCrc32(text.constData(), text.size()), 0x2DFD2D88u);
    // The third argument continues a running CRC: seeding the last 5 bytes with the CRC of the
    // first 4 gives the same value as one pass over all 9.
    EXPECT_EQ(WsCrc32(text.constData() + 4, 5, WsCrc32(text.constData(), 4)), 0x2DFD2D88u);
    // With zero length and no data, the start value 0 comes back unchanged.
    EXPECT_EQ(WsCrc32(nullptr, 0), 0u);
}

TEST_F(FileOpsTest, EveryValueTypeRoundTripsLittleEndian) {
    const quint8 byteV = 0xFE;
    const quint16 wordV = 0xBEEF;
    const qint32 intV = -123456;
    const qint32 longV = 0x7FFFFFF0;
    const qint32 colorV = qint32(0x80000008);
    const quint8 boolV = 1;
    const float singleV = 1.25f;
    const double doubleV = -2.5e10;
    const double dateV = 45000.75;
    // SymbolNameBytes makes a 33-byte record: a length byte, then up to 32 single-byte characters.
    // The 8 characters here give length 8.
    const QByteArray nameV = TwsFileOperations::SymbolNameBytes(QStringLiteral("ЕВРО/USD"));
    const quint8 scrollV = 3;
    const QByteArray rawV("\x01\x02\x03", 3);

    ops.BeginSave();
    ops.PutParam(&byteV, wtByte, false, QStringLiteral("b"));
    ops.PutParam(&wordV, wtWord, false, QStringLiteral("w"));
    ops.PutParam(&intV, wtInteger, false, QStringLiteral("i"));
    ops.PutParam(&longV, wtLongint, false, QStringLiteral("l"));
    ops.PutParam(&colorV, wtColor, false, QStringLiteral("c"));
    ops.PutParam(&boolV, wtBoolean, false, QStringLiteral("o"));
    ops.PutParam(&singleV, wtSingle, false, QStringLiteral("s"));
    ops.PutParam(&doubleV, wtDouble, false, QStringLiteral("d"));
    ops.PutParam(&dateV, wtDateTime, false, QStringLiteral("t"));
    ops.PutParam(nameV.constData(), wtSymbolName, false, QStringLiteral("n"));
    ops.PutParam(&scrollV, wtPrevScrollPos, false, QStringLiteral("p"));
    // wtUnsized writes exactly the count passed last, here 3 bytes, with no length before them.
    ops.PutParam(rawV.constData(), wtUnsized, false, QStringLiteral("r"), 3);
    // A string goes out as an int32 character count, then one byte per character, so 6 characters
    // take 4 + 6 bytes. The empty string writes only its count, 0.
    ops.PutParamStr(QStringLiteral("Привет"), QStringLiteral("str"));
    ops.PutParamStr(QString(), QStringLiteral("empty"));
    ops.EndSave();

    LeBytes want;
    // The block size counts its own 4 bytes, then each value's width in write order. The symbol
    // name takes its full 33 bytes whatever its length, and the strings take 4+6 and 4. The sum is
    // 91.
    const int total = 4 + 1 + 2 + 4 + 4 + 4 + 1 + 4 + 8 + 8 + 33 + 1 + 3 + 4 + 6 + 4;
    want.i32(total).u8(0xFE).u16(0xBEEF).i32(-123456).i32(0x7FFFFFF0).u32(0x80000008).u8(1);
    // The single goes in as its raw 4 little-endian bytes, since the builder has no 32-bit float
    // call.
    want.raw(QByteArray::fromHex("0000a03f")).f64(-2.5e10).f64(45000.75);
    // After the length byte and the 8 name bytes, 24 zero bytes pad the name to 32.
    want.u8(8).raw(QByteArray::fromHex("c5c2d0ce2f555344")).zeros(24).u8(3).raw(rawV);
    want.i32(6).raw(QByteArray::fromHex("cff0e8e2e5f2")).i32(0);
    ASSERT_EQ(data.toHex(), want.bytes().toHex());

    // Loading restarts at 0, where BeginLoad reads the 91 and opens a block of that size.
    Load(data);
    ASSERT_TRUE(ops.BeginLoad());
    quint8 b = 0, o = 0, p = 0;
    quint16 w = 0;
    qint32 i = 0, l = 0, c = 0;
    float s = 0;
    double d = 0, t = 0;
    QByteArray n(33, '\0'), r(3, '\0');
    QString str, empty;
    // Every read below is checked against the end of the open form data block, not against a
    // reserve.
    const int k = wbBlock;
    ops.GetParam(&b, 0, 255, wtByte, k, QStringLiteral("b"));
    ops.GetParam(&w, 0, 65535, wtWord, k, QStringLiteral("w"));
    // The ranged overloads take a minimum and maximum. -123456 lies inside [-200000, 0], so
    // nothing is raised or logged.
    ops.GetParam(&i, -200000, 0, wtInteger, k, QStringLiteral("i"));
    ops.GetParam(&l, wtLongint, k, QStringLiteral("l"));
    ops.GetParam(&c, wtColor, k, QStringLiteral("c"));
    ops.GetParam(&o, wtBoolean, k, QStringLiteral("o"));
    ops.GetParam(&s, 1.0, 2.0, wtSingle, k, QStringLiteral("s"));
    ops.GetParam(&d, wtDouble, k, QStringLiteral("d"));
    ops.GetParam(&t, 45000, 45001, wtDateTime, k, QStringLiteral("t"));
    ops.GetParam(n.data(), wtSymbolName, k, QStringLiteral("n"));
    ops.GetParam(&p, wtPrevScrollPos, k, QStringLiteral("p"));
    ops.GetParam(r.data(), wtUnsized, k, QStringLiteral("r"), 3);
    // The maximum length here is 50. A stored length of 0 yields the given default, which is why
    // `empty` comes back as "def".
    ops.GetParamStr(str, 0, QStringLiteral("def"), QStringLiteral("str"), 50);
    ops.GetParamStr(empty, 0, QStringLiteral("def"), QStringLiteral("empty"), 50);
    ops.EndLoad(true);
    EXPECT_EQ(b, byteV);
    EXPECT_EQ(w, wordV);
    EXPECT_EQ(i, intV);
    EXPECT_EQ(l, longV);
    EXPECT_EQ(c, colorV);
    EXPECT_EQ(o, boolV);
    EXPECT_EQ(s, singleV);
    EXPECT_EQ(d, doubleV);
    EXPECT_EQ(t, dateV);
    EXPECT_EQ(TwsFileOperations::SymbolNameText(n), QStringLiteral("ЕВРО/USD"));
    EXPECT_EQ(p, scrollV);
    EXPECT_EQ(r, rawV);
    EXPECT_EQ(str, QStringLiteral("Привет"));
    EXPECT_EQ(empty, QStringLiteral("def"));
    // All 91 bytes are consumed and nothing is logged, so EndLoad(true) found no unread remainder.
    EXPECT_EQ(buf.pos(), data.size());
    EXPECT_TRUE(Lines().isEmpty()) << Lines().join(QLatin1Char('\n')).toStdString();
}

// 40 characters are cut to 32. On reading, a damaged length byte of 200 is bounded to 32, so the
// text never runs past the 33-byte record.
TEST_F(FileOpsTest, SymbolNamesAreCutTo32AndAnOversizedLengthIsBounded) {
    const QByteArray bytes = TwsFileOperations::SymbolNameBytes(QString(40, QLatin1Char('A')));
    ASSERT_EQ(bytes.size(), 33);
    EXPECT_EQ(quint8(bytes[0]), 32);
    QByteArray damaged = bytes;
    damaged[0] = char(200);
    EXPECT_EQ(TwsFileOperations::SymbolNameText(damaged), QString(32, QLatin1Char('A')));
}

// The reserve starts mid-file at offset 2. The two ints fill 8 bytes, ZapasEndSave zero-pads to
// ZapasSize, and the next plain write lands at 2 + ZapasSize.
TEST_F(FileOpsTest, ReserveIsZeroFilledAndTheReaderGoesOnAtItsEnd) {
    data = "XY";
    buf.seek(2);
    ops.ZapasBeginSave();
    ops.PutInt(7, true, QStringLiteral("a"));
    ops.PutInt(8, true, QStringLiteral("b"));
    ops.ZapasEndSave();
    ops.PutInt(9, false, QStringLiteral("after"));
    LeBytes want;
    want.raw("XY").i32(7).i32(8).padTo(2 + ZapasSize).i32(9);
    ASSERT_EQ(data, want.bytes());

    Load(data);
    buf.seek(2);
    // Only "a" is read. ZapasEndLoad still skips the unread ZapasSize - 4 bytes, so the next
    // position is the reserve's end, not offset 6.
    ops.ZapasBeginLoad();
    EXPECT_EQ(ops.GetInt(wbReserve, QStringLiteral("a")), 7);
    EXPECT_EQ(ops.GetZapasRemainder(), ZapasSize - 4);
    ops.ZapasEndLoad(true);
    EXPECT_EQ(buf.pos(), 2 + ZapasSize);
    // After ZapasEndLoad no block is open, so a wbBlock read is refused with an exception.
    EXPECT_THROW(ops.GetInt(wbBlock, QStringLiteral("after")), EfrmMDILoadWSException)
        << "no block is open";
}

// The reserve is 1200 bytes here, since 1196 + 4 ends it exactly. A 1101-byte filler leaves 1200 -
// 1101 = 99. That remainder is logged as a warning, not as an ERROR line.
TEST_F(FileOpsTest, AFullReserveLogsTheExactRemainder) {
    const QByteArray filler(1101, 'x');
    ops.ZapasBeginSave();
    ops.PutParam(filler.constData(), wtUnsized, true, QStringLiteral("filler"), 1101);
    ops.ZapasEndSave();
    // A partly used reserve is still padded to its full size.
    EXPECT_EQ(data.size(), ZapasSize);
    ASSERT_EQ(Lines().size(), 1);
    EXPECT_TRUE(Lines()[0].endsWith(QStringLiteral(
        "  TwsFileOperations.ZapasEndSave: Ошибка рабочего листа. Внимание! Размер блока "
        "резерва составляет = 99 b.")))
        << Lines()[0].toStdString();
    EXPECT_TRUE(ErrorLines(panel).isEmpty());
}

// In the second reserve the 4-byte int would end at 1201 and is dropped. The 1-byte value after it
// would fit the 3-byte gap but is dropped too: once a value overflows, the rest of that reserve is
// skipped. ZapasBeginSave clears this state, so the third reserve takes values again.
TEST_F(FileOpsTest, AValuePastTheReserveIsSkippedAndSoIsEveryLaterOne) {
    const QByteArray filler(1196, 'x');
    const qint32 fits = 0x11223344;
    const qint32 tooLong = 0x55667788;
    const quint8 small = 0x99;
    ops.ZapasBeginSave();
    ops.PutParam(filler.constData(), wtUnsized, true, QStringLiteral("filler"), 1196);
    ops.PutParam(&fits, wtInteger, true, QStringLiteral("fits")); // ends at 1200 exactly
    ops.ZapasEndSave();
    ops.ZapasBeginSave();
    ops.PutParam(filler.constData(), wtUnsized, true, QStringLiteral("filler"), 1197);
    ops.PutParam(&tooLong, wtInteger, true, QStringLiteral("tooLong")); // would end at 1201
    ops.PutParam(&small, wtByte, true, QStringLiteral("small"));        // would fit the gap
    ops.ZapasEndSave();
    ops.ZapasBeginSave();
    ops.PutParam(&small, wtByte, true, QStringLiteral("next")); // a new reserve takes values
    ops.ZapasEndSave();

    ASSERT_EQ(data.size(), 3 * ZapasSize);
    EXPECT_EQ(data.mid(1196, 4), LeBytes().i32(fits).bytes());
    // The 3 bytes after the filler in the second reserve stay zero, since nothing written after
    // the overflow lands there.
    EXPECT_EQ(data.mid(ZapasSize + 1197, 3), QByteArray(3, '\0'));
    // The third reserve begins at 2 * 1200 = 2400, and its first byte is the value written to it.
    EXPECT_EQ(quint8(data[2 * ZapasSize]), small);
    const QStringList errors = ErrorLines(panel);
    ASSERT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].contains(QStringLiteral(
        "ERROR: cap: PutParam (tooLong : Integer): Ошибка рабочего листа. Данные переменной "
        "лежат за блоком резерва.")))
        << errors[0].toStdString();
}

// BeginLoad accepts a size only if it is at least 4, its own field, and ends within the file. The
// block starts at 4 in 24 bytes, so 20 is the largest valid size and 21 would end at 25. A refused
// block moves the reader to the file end.
TEST_F(FileOpsTest, DamagedBlockSizesAreRefusedAndReadingGoesOnAtTheFileEnd) {
    struct Case {
        const char* what;
        qint32 size;
        bool valid;
    };
    // The block starts at 4 in a 24-byte file.
    const Case cases[] = {
        {"negative", -8, false},
        {"zero", 0, false},
        {"below its own length", 3, false},
        {"past the end", 21, false},
        {"larger than the file", 100, false},
        {"its own length only", 4, true},
        {"to the very end", 20, true},
    };
    for (const Case& c : cases) {
        // The panel is cleared so that Logged sees only this case's messages.
        panel.Clear();
        Load(LeBytes().i32(0).i32(c.size).zeros(16).bytes());
        buf.seek(4);
        EXPECT_EQ(ops.BeginLoad(), c.valid) << c.what;
        if (!c.valid) {
            EXPECT_EQ(buf.pos(), 24) << c.what;
            EXPECT_TRUE(Logged(QStringLiteral(
                "ERROR: TwsFileOperations.BeginLoad: Ошибка рабочего листа. Неверное значение "
                "FormDataSize.")))
                << c.what;
        }
        ops.EndLoad(false);
        // EndLoad leaves the reader after the block: 4 + 4 = 8 and 4 + 20 = 24 for the valid
        // cases, and at the file end, 24, for refused ones.
        EXPECT_EQ(buf.pos(), c.valid ? 4 + c.size : 24) << c.what;
    }
}

// The block of 12 holds two ints but only one is read. EndLoad(true) logs the 4 unread bytes as a
// version difference, still seeks to 12, and the next read finds 77.
TEST_F(FileOpsTest, EndLoadReportsALeftoverAndPositionsAfterTheBlock) {
    Load(LeBytes().i32(12).i32(5).i32(6).i32(77).bytes());
    ASSERT_TRUE(ops.BeginLoad());
    EXPECT_EQ(ops.GetInt(wbBlock, QStringLiteral("x")), 5);
    ops.EndLoad(true);
    EXPECT_EQ(buf.pos(), 12);
    EXPECT_TRUE(Logged(QStringLiteral(
        "TwsFileOperations.EndLoad: Ошибка рабочего листа. Чтение данных формы закончилось "
        "раньше, чем ожидалось. Причина: разница версий рабочих листов.")));
    EXPECT_EQ(ops.GetIntRange(0, 100, wbReserve, QStringLiteral("next")), 77);
}

// Only 8 bytes exist where the reserve should begin. ZapasBeginLoad logs a bad size but bounds the
// reserve by the file end, so two ints are read and the third is refused.
TEST_F(FileOpsTest, AShortReserveEndsAtTheFileEndNotBeforeIt) {
    Load(LeBytes().i32(1).i32(2).bytes());
    ops.ZapasBeginLoad();
    EXPECT_TRUE(Logged(QStringLiteral("TwsFileOperations.ZapasBeginLoad: Ошибка рабочего листа. "
                                      "Неверное значение FormDataSize.")));
    EXPECT_EQ(ops.GetInt(wbReserve, QStringLiteral("a")), 1);
    EXPECT_EQ(ops.GetInt(wbReserve, QStringLiteral("b")), 2);
    EXPECT_THROW(ops.GetInt(wbReserve, QStringLiteral("c")), EfrmMDILoadWSException);
    ops.ZapasEndLoad(false);
    EXPECT_EQ(buf.pos(), 8);
}

TEST_F(FileOpsTest, GetParamFailuresAreLoggedWithCaptionNameAndTypeAndRaised) {
    // The block size 9 is 4 + 1 + 4, so the byte 200 and the int -5 are inside it, and the int 99
    // starts past its end.
    Load(LeBytes().i32(9).u8(200).i32(-5).i32(99).bytes());
    ASSERT_TRUE(ops.BeginLoad());
    quint8 b = 0;
    EXPECT_THROW(ops.GetParam(&b, 0, 100, wtByte, wbBlock, QStringLiteral("bb")),
                 EfrmMDILoadWSException);
    // A range failure is raised after the value has been stored.
    EXPECT_EQ(b, 200) << "the value read stays";
    EXPECT_THROW(ops.GetIntRange(0, 10, wbBlock, QStringLiteral("ii")), EfrmMDILoadWSException);
    EXPECT_THROW(ops.GetInt(wbBlock, QStringLiteral("past")), EfrmMDILoadWSException);
    const QStringList errors = ErrorLines(panel);
    ASSERT_EQ(errors.size(), 3);
    // Both range failures share this message. The read past the block end gets the reserve message
    // instead.
    const QString m9 =
        QStringLiteral("Ошибка рабочего листа. Значение переменной вышло за допустимые пределы.");
    EXPECT_TRUE(errors[0].contains(QStringLiteral("cap: GetParam (bb : Byte): ") + m9));
    EXPECT_TRUE(errors[1].contains(QStringLiteral("cap: GetParam (ii : Integer): ") + m9));
    EXPECT_TRUE(errors[2].contains(QStringLiteral("cap: GetParam (past : Integer): Ошибка "
                                                  "рабочего листа. Данные переменной лежат за "
                                                  "блоком резерва.")));
    try {
        ops.GetInt(wbBlock, QStringLiteral("again"));
    } catch (const EfrmMDILoadWSException& e) {
        EXPECT_TRUE(e.Message().endsWith(QStringLiteral("лежат за блоком резерва.")));
    }
}

// The block size 20 is 4 + 8 + 8. NaN falls outside any range, and 3.5 exceeds the DateTime
// maximum of 3, though it is still stored in d.
TEST_F(FileOpsTest, RealsOutsideTheirRangeOrNotANumberFail) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Load(LeBytes().i32(20).f64(nan).f64(3.5).bytes());
    ASSERT_TRUE(ops.BeginLoad());
    double d = 0;
    EXPECT_THROW(ops.GetParam(&d, -1e9, 1e9, wtDouble, wbBlock, QStringLiteral("nan")),
                 EfrmMDILoadWSException);
    EXPECT_THROW(ops.GetParam(&d, 0, 3, wtDateTime, wbBlock, QStringLiteral("big")),
                 EfrmMDILoadWSException);
    EXPECT_EQ(d, 3.5);
}

// The length is read and checked before any text. 0x7FFFFFFF is within its maximum, so the failure
// comes at the text, logged as "(text) : UnsizedParam". 300 exceeds 255 and fails at the length,
// logged as "(length) : Longint". -1 also fails.
TEST_F(FileOpsTest, StringLengthsAreCheckedBeforeAnythingIsRead) {
    Load(LeBytes().i32(12).i32(0x7FFFFFFF).i32(0).bytes());
    ASSERT_TRUE(ops.BeginLoad());
    QString s;
    EXPECT_THROW(ops.GetParamStr(s, 0, QString(), QStringLiteral("huge"), 0x7FFFFFFF),
                 EfrmMDILoadWSException);
    EXPECT_TRUE(Logged(QStringLiteral("GetParam (huge (text) : UnsizedParam)")));
    Load(LeBytes().i32(12).i32(300).i32(0).bytes());
    ASSERT_TRUE(ops.BeginLoad());
    EXPECT_THROW(ops.GetParamStr(s, 0, QString(), QStringLiteral("Font.Name"), 255),
                 EfrmMDILoadWSException);
    EXPECT_TRUE(Logged(QStringLiteral("GetParam (Font.Name (length) : Longint)")));
    Load(LeBytes().i32(12).i32(-1).i32(0).bytes());
    ASSERT_TRUE(ops.BeginLoad());
    EXPECT_THROW(ops.GetParamStr(s, 0, QString(), QStringLiteral("neg"), 255),
                 EfrmMDILoadWSException);
}

// LoadErrStr maps a code to a message; true omits the worksheet prefix. Codes 28 and 19 append a
// limit formatted by SizeToStr, and codes 8 and 99 fall back to the unknown-error text.
TEST_F(FileOpsTest, ContainerMessages) {
    EXPECT_EQ(TwsFileOperations::LoadErrStr(1, true),
              QStringLiteral("Неверное значение FormDataSize."));
    EXPECT_EQ(TwsFileOperations::LoadErrStr(1, false),
              QStringLiteral("Ошибка рабочего листа. Неверное значение FormDataSize."));
    EXPECT_EQ(TwsFileOperations::LoadErrStr(28, true),
              QStringLiteral("Размер файла меньше минимального. Минимум: ") + SizeToStr(12));
    EXPECT_TRUE(TwsFileOperations::LoadErrStr(28, true).endsWith(QStringLiteral("12 б.")));
    EXPECT_EQ(TwsFileOperations::LoadErrStr(19, true),
              QStringLiteral("Размер файла больше максимального. Максимум: ") +
                  SizeToStr(10485760));
    EXPECT_TRUE(TwsFileOperations::LoadErrStr(19, true).contains(QStringLiteral("10")));
    EXPECT_EQ(TwsFileOperations::LoadErrStr(8, true), QStringLiteral("Неизвестная ошибка."));
    EXPECT_EQ(TwsFileOperations::LoadErrStr(99, true), QStringLiteral("Неизвестная ошибка."));
    // With Language set to 1, code 15's text goes through the translator, so the added pair
    // replaces it whole.
    env.ctx.Language = 1;
    env.ctx.Tr().AddPair(QStringLiteral("Рабочий лист"), QStringLiteral("Workspace"));
    EXPECT_EQ(TwsFileOperations::LoadErrStr(15, true), QStringLiteral("Workspace"));
}

} // namespace
} // namespace kx::test
