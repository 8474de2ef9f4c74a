// The quote window's block and its default settings.
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "ws_TestWindows.h"

#include <QBuffer>

namespace kx::test {
namespace {

// The fixture routes the log to the panel so that a test can check that a good block logs nothing.
class QuoteDataTest : public ::testing::Test {
protected:
    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
    }
    // A block from its fields, then reads it.
    bool Read(const LeBytes& fields, TQuoteWindowData& d) {
        // The block's leading i32 counts itself along with the fields. For Fields(0, {}, "") the
        // fields take 80 bytes (twenty i32s and four u8s), so the header is 84.
        data = LeBytes().i32(qint32(fields.size() + 4)).raw(fields.bytes()).bytes();
        // Read can run several times in one test, so the buffer is closed before it is pointed at
        // the new bytes and reopened read-only.
        buf.close();
        buf.setBuffer(&data);
        buf.open(QIODevice::ReadOnly);
        ops.wsFile = &buf;
        return d.LoadBlock(ops);
    }
    // In the field layout, the leading 1 and 42 come back as symbolIds {42}. Then come colCount
    // and one width per listed entry, ten hidden widths 0..9, and the font's charset, color,
    // height, pitch and size. Four u8 flags follow for bold, italic, underline and strikeout, and
    // last comes the name as a length and raw bytes.
    static LeBytes Fields(qint32 colCount, const QList<qint32>& widths, const QByteArray& name) {
        LeBytes f;
        f.i32(1).i32(42).i32(colCount);
        for (qint32 w : widths)
            f.i32(w);
        for (int i = 0; i < 10; ++i)
            f.i32(i);
        f.i32(0).i32(0x00FF00).i32(-13).i32(1).i32(10).u8(1).u8(0).u8(1).u8(0);
        f.i32(qint32(name.size())).raw(name);
        return f;
    }

    TLogPanel panel;
    KxTestEnv env;
    QByteArray data;
    QBuffer buf;
    TTestQuoteWindow ops;
};

// The width -5 is read back as 0, and hidedColWidths[9] is 9 from the run 0..9. The read stops
// exactly at the end of the block.
TEST_F(QuoteDataTest, FieldsAreReadAsWritten) {
    TQuoteWindowData d;
    ASSERT_TRUE(Read(Fields(3, {10, -5, 30}, QByteArray("Courier")), d));
    EXPECT_EQ(d.symbolIds, (QList<qint32>{42}));
    EXPECT_EQ(d.colCount, 3);
    EXPECT_EQ(d.colWidths, (QList<qint32>{10, 0, 30})) << "a negative width becomes 0";
    EXPECT_EQ(d.hidedColWidths[9], 9);
    EXPECT_EQ(d.font.charset, 0);
    EXPECT_EQ(d.font.color, 0x00FF00);
    EXPECT_EQ(d.font.height, -13);
    EXPECT_EQ(d.font.pitch, 1);
    EXPECT_EQ(d.font.size, 10);
    EXPECT_TRUE(d.font.bold);
    EXPECT_FALSE(d.font.italic);
    EXPECT_TRUE(d.font.underline);
    EXPECT_FALSE(d.font.strikeout);
    EXPECT_EQ(d.font.name, QStringLiteral("Courier"));
    EXPECT_EQ(buf.pos(), data.size());
    EXPECT_TRUE(panel.Lines().isEmpty());
}

// An empty name falls back to "Arial CYR", and a column count of 0 with no widths leaves colWidths
// empty.
TEST_F(QuoteDataTest, AnEmptyFontNameIsArialCyr) {
    TQuoteWindowData d;
    ASSERT_TRUE(Read(Fields(0, {}, QByteArray()), d));
    EXPECT_EQ(d.font.name, QStringLiteral("Arial CYR"));
    EXPECT_TRUE(d.colWidths.isEmpty());
}

// A column count of 11 is refused while 10 is accepted, and a 256-byte name is refused while 255
// is kept whole. Even a refused block is skipped to its end using its length, so the file position
// stays usable for the next block.
TEST_F(QuoteDataTest, ColumnCountAndFontNameLimits) {
    TQuoteWindowData d;
    d.symbolIds = {7};
    EXPECT_THROW(Read(Fields(11, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, "A"), d),
                 EfrmMDILoadWSException);
    EXPECT_EQ(d.symbolIds, (QList<qint32>{7})) << "a failed read changes nothing";
    EXPECT_EQ(buf.pos(), data.size()) << "the block is ended without checks";
    EXPECT_THROW(Read(Fields(0, {}, QByteArray(256, 'x')), d), EfrmMDILoadWSException);
    TQuoteWindowData ok;
    EXPECT_TRUE(Read(Fields(0, {}, QByteArray(255, 'x')), ok));
    EXPECT_EQ(ok.font.name.size(), 255);
}

// SaveBlock writes to a separate write-only buffer. buf has not been opened in this test, so it
// can take the saved bytes directly. The Cyrillic name shows that non-Latin text survives the
// round trip.
TEST_F(QuoteDataTest, WriteThenReadKeepsEverything) {
    TQuoteWindowData d;
    d.symbolIds = {3, 1, 2};
    d.colCount = 10;
    d.colWidths = {1, 0, 3, 4, 5, 6, 7, 8, 9, 10};
    d.hidedColWidths = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
    d.font.name = QStringLiteral("Шрифт");
    d.font.italic = true;
    d.font.charset = 1;
    QByteArray bytes;
    QBuffer out(&bytes);
    out.open(QIODevice::WriteOnly);
    ops.wsFile = &out;
    d.SaveBlock(ops);
    out.close();

    TQuoteWindowData back;
    data = bytes;
    buf.setBuffer(&data);
    buf.open(QIODevice::ReadOnly);
    ops.wsFile = &buf;
    ASSERT_TRUE(back.LoadBlock(ops));
    EXPECT_EQ(back.symbolIds, d.symbolIds);
    EXPECT_EQ(back.colWidths, d.colWidths);
    EXPECT_EQ(back.hidedColWidths, d.hidedColWidths);
    EXPECT_EQ(back.font.name, d.font.name);
    EXPECT_TRUE(back.font.italic);
    EXPECT_EQ(back.font.charset, 1);
}

// Load on the test environment's settings gives TQuoteConfig's built-in values, including charset
// 204, pitch 2, size -11 and height 16.
TEST_F(QuoteDataTest, DefaultSettingsInTheSettingsFile) {
    TQuoteConfig c;
    c.Load(*env.ctx.Ini);
    const TQuoteConfig builtIn;
    EXPECT_EQ(c.Column, builtIn.Column);
    EXPECT_EQ(c.Font.name, QStringLiteral("Arial CYR"));
    EXPECT_EQ(c.Font.size, -11);
    EXPECT_EQ(c.Font.height, 16);
    EXPECT_EQ(c.Font.pitch, 2);
    EXPECT_EQ(c.Font.charset, 204);

    c.Column[1] = 0;
    c.HidedColumn[1] = 20;
    c.Font.name = QStringLiteral("Tahoma");
    c.Font.bold = true;
    c.Save(*env.ctx.Ini);
    // UpdateFile writes the settings to disk, which is required because the checks below read the
    // raw file text rather than asking the ini object.
    env.ctx.Ini->UpdateFile();
    const QString ini = QString::fromUtf8(ReadAll(env.Path(QStringLiteral("Kestrelix.ini"))));
    for (const char* line : {"[TfrmQuote]", "Column1=0", "HidedColumn1=20", "FontName=Tahoma",
                             "FontBold=1", "FontColor=-2147483640", "FontCharset=204",
                             "FontPitch=2", "FontSize=-11", "FontHeight=16", "FontStrikeout=0"})
        EXPECT_TRUE(ini.contains(QLatin1String(line))) << line << "\n" << ini.toStdString();

    TQuoteConfig back;
    back.Load(*env.ctx.Ini);
    EXPECT_EQ(back.Column, c.Column);
    EXPECT_EQ(back.HidedColumn, c.HidedColumn);
    EXPECT_EQ(back.Font.name, QStringLiteral("Tahoma"));
    EXPECT_TRUE(back.Font.bold);
    // The saved key FontColor=-2147483640 is the same 32-bit value as qint32(0x80000008), which is
    // what Load returns.
    EXPECT_EQ(back.Font.color, qint32(0x80000008));

    // Values no font can take fall back to the built-in ones.
    env.ctx.Ini->WriteInteger(QStringLiteral("TfrmQuote"), QStringLiteral("FontCharset"), 300);
    env.ctx.Ini->WriteInteger(QStringLiteral("TfrmQuote"), QStringLiteral("FontPitch"), 7);
    env.ctx.Ini->WriteString(QStringLiteral("TfrmQuote"), QStringLiteral("FontName"), QString());
    back.Load(*env.ctx.Ini);
    EXPECT_EQ(back.Font.charset, 204);
    EXPECT_EQ(back.Font.pitch, 2);
    EXPECT_EQ(back.Font.name, QStringLiteral("Arial CYR"));
}

} // namespace
} // namespace kx::test
