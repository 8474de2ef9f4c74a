// The quote grid on screen, the quote window (its commands, default
// settings and workspace block) and the main window's quote page.
#include "kx_TestModal.h"
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_IniFile.h"
#include "ws_Quote.h"
#include "ws_QuoteDialogs.h"
#include "ws_QuoteGrid.h"
#include "ws_QuotePage.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"

#include <QBuffer>
#include <QFontDialog>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtEndian>

#include <memory>

namespace kx {
namespace {

// Each test starts and ends with a fresh global default configuration. Symbols are added to the
// fixture's own portfolio.
class QuoteWindowTest : public ::testing::Test {
protected:
    QuoteWindowTest() { DefaultQuoteConfig() = TQuoteConfig(); }
    ~QuoteWindowTest() override { DefaultQuoteConfig() = TQuoteConfig(); }

    TSymbolBasic* Add(int id, const QString& name) {
        // The helper's result must not be null, otherwise the test records a failure.
        TSymbolBasic* s = test::AddSymbol(portfolio, id, name);
        EXPECT_TRUE(s);
        return s;
    }
    // The on-screen width of every column, including the last one that fills the rest.
    static std::array<qint32, QuoteColumnCount> Sections(const TQuoteGrid& g) {
        std::array<qint32, QuoteColumnCount> w{};
        for (int i = 0; i < QuoteColumnCount; ++i)
            w[i] = g.columnWidth(i);
        return w;
    }

    test::KxTestEnv env;
    TKxPortfolio portfolio;
};

// ---- The grid ----

TEST_F(QuoteWindowTest, LastColumnFillsTheRestAndAllOfAnEmptyGrid) {
    TQuoteGrid grid(qgkWindow);
    grid.resize(700, 300);
    grid.show();
    TQuoteColumns c;
    // The first nine widths add up to 60 + 14 + 7 × 60 = 494. The last column is expected to take
    // the viewport width minus 494 and a further 4.
    c.Widths = {60, 14, 60, 60, 60, 60, 60, 60, 60, 5}; // 494
    grid.SetColumns(c);
    const int width = grid.viewport()->width();
    EXPECT_EQ(grid.columnWidth(9), width - 494 - 4);
    EXPECT_EQ(grid.Columns().Widths[9], width - 494 - 4);
    // While the last column fills the rest, the horizontal scroll bar is switched off.
    EXPECT_EQ(grid.horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    // An empty check list hides every data column, so the last column takes the whole viewport.
    grid.ApplyColumnChecks({});
    for (int i = 0; i < QuoteDataColumns; ++i)
        EXPECT_EQ(grid.columnWidth(i), 0) << i;
    EXPECT_EQ(grid.columnWidth(9), grid.viewport()->width());

    // 400 + 14 + 400 = 814 is wider than the viewport. The last column keeps its 9 and the scroll
    // bar is allowed to appear.
    c.Widths = {400, 14, 400, 0, 0, 0, 0, 0, 0, 9};
    grid.SetColumns(c);
    EXPECT_EQ(grid.horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(grid.columnWidth(9), 9); // left alone

    // The window growing moves the filler along, as no user change.
    QSignalSpy user(&grid, &TQuoteGrid::userChanged);
    c.Widths = {60, 14, 60, 60, 60, 60, 60, 60, 60, 5};
    grid.SetColumns(c);
    grid.resize(900, 300);
    EXPECT_EQ(grid.columnWidth(9), grid.viewport()->width() - 494 - 4);
    EXPECT_EQ(user.count(), 0);
    // A user's resize is one.
    grid.Header()->resizeSection(2, 80);
    EXPECT_EQ(user.count(), 1);
    EXPECT_EQ(grid.Columns().Widths[2], 80);
    EXPECT_EQ(grid.columnWidth(9), grid.viewport()->width() - 514 - 4);
}

TEST_F(QuoteWindowTest, HidingBidAndShowingItAgainRestoresItsWidth) {
    TQuoteGrid grid(qgkWindow);
    grid.resize(600, 200);
    TQuoteColumns c;
    // Column 2 is 71, unlike its neighbours, so the restored width shows it was the hidden one.
    c.Widths = {64, 14, 71, 64, 64, 64, 64, 64, 64, 64};
    grid.SetColumns(c);
    // One flag per column. Clearing a flag and applying it hides that column but keeps its width
    // for later.
    auto shown = grid.Columns().Shown();
    shown[2] = false;
    EXPECT_TRUE(grid.ApplyColumnChecks(shown));
    EXPECT_EQ(grid.columnWidth(2), 0);
    shown[2] = true;
    EXPECT_TRUE(grid.ApplyColumnChecks(shown));
    EXPECT_EQ(grid.columnWidth(2), 71);
}

TEST_F(QuoteWindowTest, RowHeightsFollowTheFont) {
    TQuoteGrid grid(qgkWindow);
    TSymbolBasic* a = Add(1, "A");
    grid.Model()->SetSymbols({a});
    // The default font gives a height of 15 and rows of 16. With -20 the font is 20 pixels and
    // rows are 21, so the row height is the font's pixel height plus one.
    grid.SetQuoteFont(DefaultQuoteConfig().Font); // height 16 then size -11: +15 pixels
    EXPECT_EQ(QuoteFontHeight(grid.QuoteFont()), 15);
    EXPECT_EQ(grid.rowHeight(0), 16);
    TKxFont f = grid.QuoteFont();
    f.height = -20;
    f.size = 15; // -20 pixels
    grid.SetQuoteFont(f);
    EXPECT_EQ(grid.rowHeight(0), 21);
    EXPECT_EQ(grid.DataFont().pixelSize(), 20);
    // The header row: the main font (8 points = 11 pixels) + 5.
    EXPECT_EQ(grid.Header()->RowHeight(), 16);
}

TEST_F(QuoteWindowTest, CurrentRowIsDrawnWithTheBoldStyleInverted) {
    TQuoteGrid grid(qgkWindow);
    grid.Model()->SetSymbols({Add(1, "A"), Add(2, "B")});
    // With a normal font the current row is bold. Once the font itself is bold, the current row is
    // the one drawn normal.
    grid.setCurrentIndex(grid.Model()->index(1, 0));
    EXPECT_TRUE(grid.RowFont(1).bold());
    EXPECT_FALSE(grid.RowFont(0).bold());
    TKxFont f = grid.QuoteFont();
    f.bold = true;
    grid.SetQuoteFont(f);
    EXPECT_FALSE(grid.RowFont(1).bold());
    EXPECT_TRUE(grid.RowFont(0).bold());
}

TEST_F(QuoteWindowTest, ARowDroppedByTheUserBecomesCurrentAndCounts) {
    TQuoteGrid grid(qgkWindow);
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    TSymbolBasic* c = Add(3, "C");
    grid.Model()->SetSymbols({a, b, c});
    QSignalSpy user(&grid, &TQuoteGrid::userChanged);
    // Row 2 (C) is dropped onto row 0 with row and column -1. It is placed before the target row,
    // giving C, A, B, and counts as one user change.
    std::unique_ptr<QMimeData> data(grid.Model()->mimeData({grid.Model()->index(2, 0)}));
    ASSERT_TRUE(
        grid.Model()->dropMimeData(data.get(), Qt::CopyAction, -1, -1, grid.Model()->index(0, 0)));
    EXPECT_EQ(grid.Model()->Symbols(), (QList<TSymbolBasic*>{c, a, b}));
    EXPECT_EQ(grid.currentIndex().row(), 0);
    EXPECT_EQ(user.count(), 1);
}

TEST_F(QuoteWindowTest, MarksArePaintedTwelvePixelsWideInTheMiddleOfTheirCell) {
    TQuoteGrid grid(qgkWindow);
    grid.resize(400, 120);
    TSymbolBasic* a = Add(1, "A");
    // The bid rises from 1.0 to 1.1 with TickMark 3, so an up mark is due in the mark column.
    a->PrevBid = 1.0f;
    a->Bid = 1.1f;
    a->TickMark = 3;
    grid.Model()->SetSymbols({a});
    TQuoteColumns c;
    c.Widths = {40, 30, 40, 0, 0, 0, 0, 0, 0, 0};
    grid.SetColumns(c);
    grid.show();
    QImage shot = grid.viewport()->grab().toImage();
    const QRect cell = grid.visualRect(grid.Model()->index(0, QuoteMarkColumn));
    int left = cell.right(), right = cell.left();
    // Collects the leftmost and rightmost x of pixels whose green exceeds their red by more than
    // 60.
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            if (QColor(shot.pixel(x, y)).green() > QColor(shot.pixel(x, y)).red() + 60) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    ASSERT_LE(left, right) << "no up mark painted";
    // A centred 12-pixel mark starts at cell.left + (width − 12) / 2. For a 30-pixel cell that is
    // 9 pixels in, ending at 20.
    EXPECT_GE(left, cell.left() + (cell.width() - 12) / 2);
    EXPECT_LE(right, cell.left() + (cell.width() - 12) / 2 + 11);
    // Once the mark has run out nothing is painted there.
    a->TickMark = 0;
    shot = grid.viewport()->grab().toImage();
    for (int y = cell.top(); y <= cell.bottom(); ++y)
        for (int x = cell.left(); x <= cell.right(); ++x)
            ASSERT_EQ(QColor(shot.pixel(x, y)), QColor(Qt::white)) << x << "," << y;
}

// ---- The quote window ----

TEST_F(QuoteWindowTest, CreationAndANewWindow) {
    TSymbolBasic* c = Add(3, "C");
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* gone = Add(2, "Gone");
    gone->Deleted = true;
    // A negative default width shows as 0, which hides that column.
    DefaultQuoteConfig().Column[0] = 90;
    DefaultQuoteConfig().Column[4] = -5;
    auto w = std::make_unique<TfrmQuote>();
    EXPECT_EQ(w->WinType, 2);
    EXPECT_EQ(w->windowTitle(), QStringLiteral("Котировки"));
    EXPECT_TRUE(w->Symbols().isEmpty());
    // InitNew lists every symbol that is not Deleted, A before C although C was added first. Gone
    // is left out.
    w->InitNew();
    EXPECT_EQ(w->Symbols(), (QList<TSymbolBasic*>{a, c}));
    EXPECT_EQ(w->Grid()->columnWidth(0), 90);
    EXPECT_EQ(w->Grid()->columnWidth(4), 0);
    // The default font name comes from a fresh configuration.
    EXPECT_EQ(w->Grid()->QuoteFont().name, QStringLiteral("Arial CYR"));
}

TEST_F(QuoteWindowTest, DefaultSettingsAreSavedAndLoaded) {
    auto w = std::make_unique<TfrmQuote>();
    TQuoteColumns c;
    // Columns 2 and 4 are hidden with width 0, while Hided keeps their widths of 66 and 55.
    c.Widths = {80, 14, 0, 70, 0, 64, 64, 64, 64, 64};
    c.Hided = {0, 0, 66, 0, 55, 0, 0, 0, 0, 0};
    w->Grid()->SetColumns(c);
    TKxFont f = w->Grid()->QuoteFont();
    f.name = QStringLiteral("DejaVu Sans");
    f.italic = true;
    w->Grid()->SetQuoteFont(f);
    // The grid's columns and font go into the global defaults and into the TfrmQuote section of
    // the settings, under keys such as Column3.
    w->UpdateDefaultQuoteConfig();
    EXPECT_EQ(DefaultQuoteConfig().Column[0], 80);
    EXPECT_EQ(DefaultQuoteConfig().HidedColumn[2], 66);
    EXPECT_EQ(env.ctx.Ini->ReadString("TfrmQuote", "FontName", ""), QStringLiteral("DejaVu Sans"));
    EXPECT_EQ(env.ctx.Ini->ReadInteger("TfrmQuote", "Column3", 0), 70);

    auto other = std::make_unique<TfrmQuote>();
    // A window created later picks up the stored defaults, hidden widths included.
    other->ApplyDefaultQuoteConfig();
    EXPECT_EQ(other->Grid()->Columns().Widths[0], 80);
    EXPECT_EQ(other->Grid()->Columns().Hided[4], 55);
    EXPECT_TRUE(other->Grid()->QuoteFont().italic);
}

TEST_F(QuoteWindowTest, ColumnsDialogHidesAndShows) {
    auto w = std::make_unique<TfrmQuote>();
    w->ApplyDefaultQuoteConfig();
    // The dialog offers nine columns, one fewer than the grid's ten.
    test::OnModal<TfrmCheckList>([](TfrmCheckList* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Выбор столбцов"));
        ASSERT_TRUE(d->Tabs());
        EXPECT_EQ(d->Tabs()->tabText(0), QStringLiteral("Столбец"));
        ASSERT_EQ(d->Count(), 9);
        EXPECT_EQ(d->List()->item(1)->text(), QStringLiteral("Статус"));
        EXPECT_EQ(d->List()->item(8)->text(), QStringLiteral("Источник"));
        d->List()->item(2)->setCheckState(Qt::Unchecked);
        d->OkButton()->click();
    });
    // Hiding column 2 stores its default width 64 as the hidden width.
    w->mnuColumnSelectClick();
    EXPECT_EQ(w->Grid()->columnWidth(2), 0);
    EXPECT_EQ(w->Grid()->Columns().Hided[2], 64);
    test::OnModal<TfrmCheckList>([](TfrmCheckList* d) {
        EXPECT_EQ(d->List()->item(2)->checkState(), Qt::Unchecked);
        d->List()->item(2)->setCheckState(Qt::Checked);
        d->OkButton()->click();
    });
    w->mnuColumnSelectClick();
    EXPECT_EQ(w->Grid()->columnWidth(2), 64);
    // Cancel changes nothing.
    test::OnModal<TfrmCheckList>([](TfrmCheckList* d) {
        d->List()->item(0)->setCheckState(Qt::Unchecked);
        d->CancelButton()->click();
    });
    w->mnuColumnSelectClick();
    EXPECT_EQ(w->Grid()->columnWidth(0), 64);
}

TEST_F(QuoteWindowTest, RemovingEverySymbolThroughTheDialogLeavesOneEmptyRow) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    Add(3, "Gone")->Deleted = true;
    auto w = std::make_unique<TfrmQuote>();
    // The dialog lists A first and has every symbol of the window checked.
    w->SetSymbols({b, a});
    test::OnModal<TfrmCheckList>([](TfrmCheckList* d) {
        EXPECT_EQ(d->windowTitle(), QStringLiteral("Выбор символов"));
        ASSERT_EQ(d->Count(), 2); // the deleted symbol is not offered
        EXPECT_EQ(d->List()->item(0)->text(), QStringLiteral("A"));
        EXPECT_TRUE(d->Checked(0));
        EXPECT_TRUE(d->Checked(1));
        d->List()->item(0)->setCheckState(Qt::Unchecked);
        d->List()->item(1)->setCheckState(Qt::Unchecked);
        d->OkButton()->click();
    });
    w->mnuSymbolsClick();
    // With no symbols the model still shows one row.
    EXPECT_TRUE(w->Symbols().isEmpty());
    EXPECT_EQ(w->Grid()->model()->rowCount(), 1);
}

TEST_F(QuoteWindowTest, FontDialogSetsTheFontAndRowHeights) {
    TSymbolBasic* a = Add(1, "A");
    auto w = std::make_unique<TfrmQuote>();
    w->SetSymbols({a});
    // The font is given in pixels. It comes back as height -24, and rows become 24 + 1 = 25.
    test::OnModal<QFontDialog>([](QFontDialog* d) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPixelSize(24);
        f.setBold(true);
        d->setCurrentFont(f);
        d->accept();
    });
    w->mnuFontClick();
    EXPECT_EQ(w->Grid()->QuoteFont().height, -24);
    EXPECT_TRUE(w->Grid()->QuoteFont().bold);
    EXPECT_EQ(QuoteFontHeight(w->Grid()->QuoteFont()), -24);
    EXPECT_EQ(w->Grid()->rowHeight(0), 25);
}

// The record after WinType as the workspace writes it, read back into a
// fresh window (the workspace reads WinType itself).
std::unique_ptr<TfrmQuote> RoundTrip(TfrmQuote& w, QByteArray* bytes = nullptr) {
    // Saves the whole record, skips the four-byte WinType and loads the rest into a new window.
    // The load must read exactly to the end. The caller may also ask for the raw bytes.
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    w.wsFile = &buffer;
    w.SaveWS();
    w.wsFile = nullptr;
    if (bytes) *bytes = buffer.data();
    auto back = std::make_unique<TfrmQuote>();
    buffer.seek(4);
    back->wsFile = &buffer;
    back->LoadWS();
    back->wsFile = nullptr;
    EXPECT_EQ(buffer.pos(), buffer.size());
    return back;
}

TEST_F(QuoteWindowTest, WorkspaceRoundTripKeepsOrderColumnsAndFont) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    TSymbolBasic* c = Add(5, "C");
    auto w = std::make_unique<TfrmQuote>();
    w->ApplyDefaultQuoteConfig();
    w->SetSymbols({c, a, b});
    // C, A, B becomes B, C, A, and that order must survive the round trip.
    w->Grid()->Model()->MoveRow(2, 0); // the user's order: B, C, A
    auto shown = w->Grid()->Columns().Shown();
    shown[2] = false;
    w->Grid()->ApplyColumnChecks(shown);
    TKxFont f = w->Grid()->QuoteFont();
    f.name = QStringLiteral("DejaVu Serif");
    f.height = -13;
    f.size = 10;
    f.underline = true;
    w->Grid()->SetQuoteFont(f);

    QByteArray bytes;
    auto back = RoundTrip(*w, &bytes);
    EXPECT_EQ(back->Symbols(), (QList<TSymbolBasic*>{b, c, a}));
    EXPECT_EQ(back->Grid()->Columns().Widths[2], 0);
    EXPECT_EQ(back->Grid()->Columns().Hided[2], 64);
    for (int i = 0; i < QuoteDataColumns; ++i)
        EXPECT_EQ(back->Grid()->columnWidth(i), w->Grid()->columnWidth(i)) << i;
    EXPECT_EQ(back->Grid()->QuoteFont().name, QStringLiteral("DejaVu Serif"));
    EXPECT_EQ(back->Grid()->QuoteFont().height, -13);
    EXPECT_EQ(back->Grid()->QuoteFont().size, 10);
    EXPECT_TRUE(back->Grid()->QuoteFont().underline);

    // The block's start as laid out: WinType, the 1200-byte reserve, then
    // FormDataSize, the count and the IDs in row order.
    ASSERT_GT(bytes.size(), 1224);
    // Reads a little-endian 32-bit value at the given offset of the saved bytes.
    const auto at = [&](int offset) {
        return qFromLittleEndian<qint32>(bytes.constData() + offset);
    };
    // WinType 2 sits at 0 and the reserve runs from 4 to 1204. The size at 1204 counts everything
    // from itself to the end, then comes count 3 and the IDs 2, 5 and 1 in row order.
    EXPECT_EQ(at(0), 2);
    EXPECT_EQ(at(1204), bytes.size() - 1204);
    EXPECT_EQ(at(1208), 3);
    EXPECT_EQ(at(1212), 2);
    EXPECT_EQ(at(1216), 5);
    EXPECT_EQ(at(1220), 1);
    EXPECT_EQ(at(1224), 10); // qGrid.ColCount
}

TEST_F(QuoteWindowTest, IdsWithNoSymbolAreDroppedOnLoading) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    // The stranger's ID matches no symbol in the portfolio, and B is marked Deleted after saving.
    // Loading keeps only A, yet still reads the record to its end.
    TSymbol stranger; // in no portfolio
    stranger.ID = 42;
    stranger.SetName(QStringLiteral("X"));
    auto w = std::make_unique<TfrmQuote>();
    w->SetSymbols({&stranger, b, a});
    QBuffer buffer;
    buffer.open(QIODevice::ReadWrite);
    w->wsFile = &buffer;
    w->SaveWS();
    w->wsFile = nullptr;
    b->Deleted = true; // deleted since the file was written
    auto back = std::make_unique<TfrmQuote>();
    buffer.seek(4);
    back->wsFile = &buffer;
    back->LoadWS();
    back->wsFile = nullptr;
    EXPECT_EQ(back->Symbols(), QList<TSymbolBasic*>{a});
    EXPECT_EQ(buffer.pos(), buffer.size());
}

TEST_F(QuoteWindowTest, WindowsWithNoSymbolsOrMoreThanFiftyComeBack) {
    QList<TSymbolBasic*> many;
    // An empty list and a list of sixty symbols must both come back unchanged.
    for (int id = 1; id <= 60; ++id)
        many << Add(id, QStringLiteral("S%1").arg(id));
    for (const QList<TSymbolBasic*>& list : {QList<TSymbolBasic*>(), many}) {
        auto w = std::make_unique<TfrmQuote>();
        w->SetSymbols(list);
        auto back = RoundTrip(*w);
        EXPECT_EQ(back->Symbols(), list);
    }
}

TEST_F(QuoteWindowTest, DeletingASymbolRemovesItsRowFromEveryQuoteGridAtOnce) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    auto w1 = std::make_unique<TfrmQuote>();
    auto w2 = std::make_unique<TfrmQuote>();
    TfrmQuotePage page;
    w1->SetSymbols({a, b});
    w2->SetSymbols({b});
    page.Grid()->Model()->SetSymbols({b, a});
    // Deleting B updates both windows and the page in one call. A window left empty still shows
    // its one blank row.
    QuotesOperations(otSymAfterDel_DelSym, b);
    EXPECT_EQ(w1->Symbols(), QList<TSymbolBasic*>{a});
    EXPECT_TRUE(w2->Symbols().isEmpty());
    EXPECT_EQ(w2->Grid()->model()->rowCount(), 1);
    EXPECT_EQ(page.Grid()->Model()->Symbols(), QList<TSymbolBasic*>{a});
}

// ---- The quote page ----

TEST_F(QuoteWindowTest, QuotePageKeepsItsListOrderColumnsAndBold) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    TSymbolBasic* c = Add(3, "C");
    TKXIniFile& ini = *env.ctx.Ini;
    // The list names four IDs, but 99 matches no symbol. The expected order C, B, A follows
    // QGridSort (3, then 2) and then the remaining A.
    ini.WriteInteger("QGrid", "Count", 4);
    ini.WriteInteger("QGrid", "0", 1);
    ini.WriteInteger("QGrid", "1", 99); // no such symbol
    ini.WriteInteger("QGrid", "2", 2);
    ini.WriteInteger("QGrid", "3", 3);
    ini.WriteInteger("QGridSort", "Count", 2);
    ini.WriteInteger("QGridSort", "0", 3);
    ini.WriteInteger("QGridSort", "1", 2);
    // Bold is kept in the lower-case qGrid section, apart from the QGrid list.
    ini.WriteBool("qGrid", "Bold", true);
    {
        TKXIniFile layout(env.Path("Kestrelix.frm"));
        // Column widths come from the layout file. Column 3 is hidden and column 0 is 77.
        layout.WriteInteger("frmMain", "qGrid_ColWidth3", 0);
        layout.WriteInteger("frmMain", "qGrid_ColWidth0", 77);
    }
    TfrmQuotePage page;
    page.LoadSettings();
    EXPECT_EQ(page.Grid()->Model()->Symbols(), (QList<TSymbolBasic*>{c, b, a}));
    EXPECT_TRUE(page.Bold());
    EXPECT_EQ(page.Grid()->columnWidth(0), 77);
    EXPECT_EQ(page.Grid()->columnWidth(3), 0);

    // C, B, A becomes A, C, B. Saving writes three IDs, since 99 is gone, and removes the old
    // fourth key.
    page.Grid()->Model()->MoveRow(2, 0);
    page.SaveSettings();
    EXPECT_EQ(ini.ReadInteger("QGrid", "Count", 0), 3);
    EXPECT_EQ(ini.ReadInteger("QGrid", "0", 0), 1);
    EXPECT_EQ(ini.ReadInteger("QGrid", "2", 0), 2);
    EXPECT_FALSE(ini.ValueExists("QGrid", "3"));
    TfrmQuotePage again;
    again.LoadSettings();
    EXPECT_EQ(again.Grid()->Model()->Symbols(), (QList<TSymbolBasic*>{a, c, b}));
    // The column width read from the layout file survives the page being saved and loaded again.
    EXPECT_EQ(again.Grid()->columnWidth(0), 77);
}

TEST_F(QuoteWindowTest, QuotePageKeepsHiddenWidthsInTheSettings) {
    TfrmQuotePage page;
    TQuoteColumns c;
    // Column 2 is 72 so its stored hidden width can be told from column 3's 64.
    c.Widths = {64, 14, 72, 64, 64, 64, 64, 64, 64, 64};
    page.Grid()->SetColumns(c);
    test::OnModal<TfrmCheckList>([](TfrmCheckList* d) {
        d->List()->item(2)->setCheckState(Qt::Unchecked);
        d->List()->item(3)->setCheckState(Qt::Unchecked);
        d->OkButton()->click();
    });
    page.mnuColumnSelectClick();
    EXPECT_EQ(page.Grid()->columnWidth(2), 0);
    // The page keeps hidden widths in the qGridLC section, one key per column number.
    EXPECT_EQ(env.ctx.Ini->ReadInteger("qGridLC", "2", 0), 72);
    EXPECT_EQ(env.ctx.Ini->ReadInteger("qGridLC", "3", 0), 64);
    // Without a kept width, showing column 3 again falls back to 60.
    env.ctx.Ini->DeleteKey("qGridLC", "3");
    test::OnModal<TfrmCheckList>([](TfrmCheckList* d) {
        d->List()->item(2)->setCheckState(Qt::Checked);
        d->List()->item(3)->setCheckState(Qt::Checked);
        d->OkButton()->click();
    });
    page.mnuColumnSelectClick();
    EXPECT_EQ(page.Grid()->columnWidth(2), 72);
    EXPECT_EQ(page.Grid()->columnWidth(3), 60); // none kept: 60
}

} // namespace
} // namespace kx
