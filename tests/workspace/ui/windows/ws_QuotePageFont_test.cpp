// The quote page's font through everything that keeps it: the layout file
// (Kestrelix.frm, where the system's code 1 means a fixed pitch) and a quote
// window's workspace block (where 2 means fixed). A fixed pitch must stay
// fixed on every way.
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "ws_QuoteData.h"
#include "ws_QuoteGrid.h"
#include "ws_QuotePage.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QBuffer>
#include <QtEndian>

#include <memory>

namespace kx {
namespace {

class TOps : public TwsFileOperations {};

class QuotePageFontTest : public ::testing::Test {
protected:
    QuotePageFontTest() { DefaultQuoteConfig() = TQuoteConfig(); }
    ~QuotePageFontTest() override { DefaultQuoteConfig() = TQuoteConfig(); }

    // The page's font as an older copy of the program leaves it in the
    // layout file, with the pitch code given.
    void WriteLayoutFont(const char* pitchCode) {
        TKXIniFile layout(env.Path("Kestrelix.frm"));
        layout.WriteString("frmMain", "fdlg_FontName", "DejaVu Sans Mono");
        layout.WriteInteger("frmMain", "fdlg_FontCharset", 204);
        layout.WriteInteger("frmMain", "fdlg_FontHeight", -13);
        layout.WriteInteger("frmMain", "fdlg_FontSize", 10);
        layout.WriteString("frmMain", "fdlg_FontPitch", pitchCode);
        layout.UpdateFile();
    }
    QString LayoutPitch() {
        TKXIniFile layout(env.Path("Kestrelix.frm"));
        return layout.ReadString("frmMain", "fdlg_FontPitch", "missing");
    }

    test::KxTestEnv env;
    TKxPortfolio portfolio;
};

TEST_F(QuotePageFontTest, ThePitchCodeOfTheLayoutFileIsRead) {
    const struct {
        const char* stored;
        TFontPitch pitch;
        bool fixed;
    } cases[] = {
        {"1", fpFixed, true},
        {"2", fpVariable, false},
        {"0", fpDefault, false},
        {"49", fpFixed, true}, // a family in the upper bits
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        WriteLayoutFont(c.stored);
        TfrmQuotePage page;
        page.LoadSettings();
        EXPECT_EQ(page.Grid()->QuoteFont().name, QStringLiteral("DejaVu Sans Mono"));
        EXPECT_EQ(page.Grid()->QuoteFont().pitch, c.pitch);
        EXPECT_EQ(page.Grid()->DataFont().fixedPitch(), c.fixed);
    }
}

TEST_F(QuotePageFontTest, AFixedPitchSurvivesTheLayoutFileAndAWindowBlock) {
    WriteLayoutFont("1");
    TfrmQuotePage page;
    page.LoadSettings();
    const TKxFont font = page.Grid()->QuoteFont();
    ASSERT_EQ(font.pitch, fpFixed);

    // Into a quote window's block and back.
    TQuoteWindowData data;
    data.font = font;
    QByteArray bytes;
    {
        QBuffer out(&bytes);
        out.open(QIODevice::WriteOnly);
        TOps ops;
        ops.wsFile = &out;
        data.SaveBlock(ops);
    }
    // FormDataSize, no IDs, ten widths, ten hidden widths, then the font:
    // Charset, Color, Height, Pitch.
    const int pitchAt = 4 + 4 + 4 + 40 + 40 + 12;
    ASSERT_GT(bytes.size(), pitchAt + 4);
    EXPECT_EQ(qFromLittleEndian<qint32>(bytes.constData() + pitchAt), 2);
    TQuoteWindowData back;
    {
        QBuffer in(&bytes);
        in.open(QIODevice::ReadOnly);
        TOps ops;
        ops.wsFile = &in;
        ASSERT_TRUE(back.LoadBlock(ops));
    }
    EXPECT_EQ(back.font, font);

    // Kept in the layout file again, as the page keeps a chosen font.
    WriteLayoutFont("0");
    SaveFontToIni("frmMain", "fdlg", back.font);
    EXPECT_EQ(LayoutPitch(), QStringLiteral("1"));
    TfrmQuotePage again;
    again.LoadSettings();
    EXPECT_EQ(again.Grid()->QuoteFont().pitch, fpFixed);
    EXPECT_TRUE(again.Grid()->DataFont().fixedPitch());
}

} // namespace
} // namespace kx
