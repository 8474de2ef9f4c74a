// The news window's stored settings: the defaults in the settings file and
// the window's block in a workspace file.
#include "kx_TestSupport.h"

#include "mn_IniFile.h"
#include "ws_NewsData.h"

#include <QBuffer>

#include <limits>

using namespace kx;
using namespace kx::test;

namespace {

// The block of a window with group 3 and item 57, written from the layout:
// int32 block size (counting itself), then the values little-endian.
const QByteArray kBlock = QByteArray::fromHex("48000000"   // block size 72
                                              "cc000000"   // Font.Charset 204
                                              "08000080"   // Font.Color clWindowText
                                              "10000000"   // Font.Height 16
                                              "02000000"   // Font.Pitch 2
                                              "f5ffffff"   // Font.Size -11
                                              "01000100"   // bold, italic, underline, strikeout
                                              "05000000"   // Font.Name length 5
                                              "417269616c" // "Arial"
                                              "03000000"   // LastNG 3
                                              "39000000"   // LastNews 57
                                              "01"         // MarkAsReadAuto
                                              "000000000000d03f" // SplitNews1Ratio 0.25
                                              "000000000000e03f" // SplitNews2Ratio 0.5
                                              "00"               // FixedSplitersPosition
                                              "5a000000"         // FixedSpliter1Position 90
                                              "62000000"         // FixedSpliter2Position 98
                                              "01");             // NewsLast

TNewsWindowData BlockData() {
    TNewsWindowData d;
    d.font.name = QStringLiteral("Arial");
    d.font.bold = true;
    d.font.underline = true;
    d.LastNG = 3;
    d.LastNews = 57;
    d.MarkAsReadAuto = true;
    d.SplitNews1Ratio = 0.25;
    d.SplitNews2Ratio = 0.5;
    d.FixedSplitersPosition = false;
    return d;
}

class NewsDataTest : public ::testing::Test {
protected:
    NewsDataTest() {
        env.ctx.SetLogPanel(&panel);
        env.ctx.LogSave = false;
        buffer.open(QIODevice::ReadWrite);
        ops.wsFile = &buffer;
    }
    void Load(const QByteArray& bytes) {
        buffer.buffer() = bytes;
        buffer.seek(0);
    }
    TLogPanel panel;
    KxTestEnv env;
    QBuffer buffer;
    TwsFileOperations ops;
};

TEST_F(NewsDataTest, BlockIsWrittenByteForByte) {
    BlockData().SaveBlock(ops);
    EXPECT_EQ(buffer.data().toHex(), kBlock.toHex());
}

TEST_F(NewsDataTest, BlockReadsBack) {
    Load(kBlock + QByteArray("next"));
    TNewsWindowData d;
    ASSERT_TRUE(d.LoadBlock(ops));
    EXPECT_EQ(d, BlockData());
    EXPECT_EQ(buffer.pos(), kBlock.size());
    EXPECT_TRUE(ErrorLines(panel).isEmpty());

    // And a window with its creation defaults comes back as it went.
    buffer.buffer().clear();
    buffer.seek(0);
    TNewsWindowData().SaveBlock(ops);
    buffer.seek(0);
    TNewsWindowData back = BlockData();
    ASSERT_TRUE(back.LoadBlock(ops));
    EXPECT_EQ(back, TNewsWindowData());
    EXPECT_EQ(back.font.name, QStringLiteral("Courier New"));
}

TEST_F(NewsDataTest, EmptyFontNameReadsAsCourierNew) {
    QByteArray bytes = kBlock;
    bytes.replace(QByteArray::fromHex("05000000417269616c"), QByteArray::fromHex("00000000"));
    bytes[0] = char(72 - 5);
    Load(bytes);
    TNewsWindowData d;
    ASSERT_TRUE(d.LoadBlock(ops));
    EXPECT_EQ(d.font.name, QStringLiteral("Courier New"));
    EXPECT_EQ(d.LastNews, 57);
}

TEST_F(NewsDataTest, UnusableValuesFallBackToDefaults) {
    TNewsWindowData bad = BlockData();
    bad.font.charset = 999;
    bad.font.pitch = TFontPitch(-1);
    bad.SplitNews1Ratio = std::numeric_limits<double>::quiet_NaN();
    bad.SplitNews2Ratio = 7;
    bad.FixedSpliter1Position = -5;
    bad.SaveBlock(ops);
    buffer.seek(0);
    TNewsWindowData d;
    ASSERT_TRUE(d.LoadBlock(ops));
    EXPECT_EQ(d.font.charset, 204);
    EXPECT_EQ(d.font.pitch, 2);
    EXPECT_EQ(d.SplitNews1Ratio, 0.3);
    EXPECT_EQ(d.SplitNews2Ratio, 0.3);
    EXPECT_EQ(d.FixedSpliter1Position, 90);
    EXPECT_EQ(d.LastNews, 57);
}

TEST_F(NewsDataTest, DamagedBlockChangesNothing) {
    TNewsWindowData d = BlockData();
    d.LastNG = 11;
    const TNewsWindowData before = d;

    // A block cut short by the end of the file is refused as a whole.
    Load(kBlock.left(50));
    EXPECT_FALSE(d.LoadBlock(ops));
    EXPECT_EQ(d, before);
    EXPECT_EQ(buffer.pos(), 50); // nothing after it can be framed

    // A size that claims too little ends the block before the values do.
    QByteArray shortBlock = kBlock + QByteArray(64, 'x');
    shortBlock[0] = char(20);
    Load(shortBlock);
    EXPECT_THROW(d.LoadBlock(ops), EfrmMDILoadWSException);
    EXPECT_EQ(d, before);
    EXPECT_EQ(buffer.pos(), 20); // the next record starts where the size says
}

TEST_F(NewsDataTest, RefusedBlockKeepsTheDefaults) {
    Load(QByteArray::fromHex("00000000"));
    TNewsWindowData d;
    EXPECT_FALSE(d.LoadBlock(ops));
    EXPECT_EQ(d, TNewsWindowData());
}

TEST_F(NewsDataTest, DefaultsGoThroughTheSettings) {
    TNewsConfig config;
    EXPECT_EQ(config.Font.name, QStringLiteral("Courier New"));
    EXPECT_EQ(config.Font.charset, 204);
    EXPECT_EQ(config.Font.pitch, 2);
    EXPECT_EQ(config.Font.size, -11);
    EXPECT_TRUE(config.MarkAsReadAuto);
    EXPECT_EQ(config.FixedSpliter1Position, 90);
    EXPECT_EQ(config.FixedSpliter2Position, 98);

    TKXIniFile& ini = *env.ctx.Ini;
    config.Load(ini); // nothing stored: the built-in defaults
    EXPECT_EQ(config, TNewsConfig());

    config.Font.name = QStringLiteral("Arial");
    config.Font.italic = true;
    config.SplitNews1Ratio = 0.45;
    config.NewsLast = false;
    config.FixedSpliter2Position = 120;
    config.Save(ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("TfrmNews"), QStringLiteral("SplitNews1Ratio"), {}),
              QStringLiteral("0.45"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("TfrmNews"), QStringLiteral("FontColor"), {}),
              QStringLiteral("-2147483640"));
    TNewsConfig back;
    back.Load(ini);
    EXPECT_EQ(back, config);

    // Damaged values give the defaults, one by one.
    ini.WriteString(QStringLiteral("TfrmNews"), QStringLiteral("SplitNews1Ratio"),
                    QStringLiteral("3.5"));
    ini.WriteString(QStringLiteral("TfrmNews"), QStringLiteral("FontCharset"), QStringLiteral("x"));
    ini.WriteString(QStringLiteral("TfrmNews"), QStringLiteral("FontName"), QStringLiteral(" "));
    ini.WriteString(QStringLiteral("TfrmNews"), QStringLiteral("FixedSpliter2Position"),
                    QStringLiteral("-1"));
    back.Load(ini);
    EXPECT_EQ(back.SplitNews1Ratio, 0.3);
    EXPECT_EQ(back.Font.charset, 204);
    EXPECT_EQ(back.Font.name, QStringLiteral("Courier New"));
    EXPECT_EQ(back.FixedSpliter2Position, 98);
    EXPECT_TRUE(back.Font.italic);

    // A window takes the defaults and gives its settings back; its place
    // in the news is its own.
    TNewsWindowData window;
    window.LastNG = 2;
    window.Apply(config);
    EXPECT_EQ(window.font, config.Font);
    EXPECT_FALSE(window.NewsLast);
    EXPECT_EQ(window.LastNG, 2);
    window.MarkAsReadAuto = false;
    TNewsConfig updated;
    window.Update(updated);
    EXPECT_FALSE(updated.MarkAsReadAuto);
    EXPECT_EQ(updated.FixedSpliter2Position, 120);
}

} // namespace
