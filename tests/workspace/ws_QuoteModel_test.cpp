// The quote grid's logic: change marks and their countdown, cell texts, the
// column rules, row moves by drag and drop, and QuotesOperations over every
// live grid.
#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "mn_Translator.h"
#include "ws_QuoteModel.h"
#include "ws_Symbols.h"

#include <QMimeData>
#include <QSignalSpy>

#include <memory>

namespace kx {

// Stands in for the program core's main tick.
class TTestTicker : public QObject {
    Q_OBJECT
Q_SIGNALS:
    // ConnectQuotesOperations takes this signal as its tick source, so a test can emit a tick by
    // hand.
    void ticked();
};

namespace {

class QuoteModelTest : public ::testing::Test {
protected:
    // The round argument defaults to 4 digits, and the check marks a symbol that the portfolio
    // refused to add.
    TSymbolBasic* Add(int id, const QString& name, int round = 4) {
        TSymbolBasic* s = test::AddSymbol(portfolio, id, name, round);
        EXPECT_TRUE(s);
        return s;
    }
    // A quote as the services deliver it: through the portfolio.
    void Quote(TSymbolBasic* s, float bid) {
        // The quote goes through the portfolio's QouteProcess with an Ask 0.0002 above the Bid.
        // That way grids change only through the connected QuotesOperations path and never through
        // direct model calls.
        TQuote q;
        q.SymbolID = s->ID;
        q.Bid = bid;
        q.Ask = bid + 0.0002f;
        portfolio.QouteProcess(q, QStringLiteral("Test"));
    }
    static TQuoteMark Mark(const TQuoteModel& m, int row) {
        // The mark is read through MarkRole on the mark column and cast from int back to
        // TQuoteMark.
        return TQuoteMark(m.data(m.index(row, QuoteMarkColumn), TQuoteModel::MarkRole).toInt());
    }

    test::KxTestEnv env;
    TKxPortfolio portfolio;
};

// A second, higher quote gives Up, and each otOnTimer_InvalidateCell lowers TickMark from 3. The
// values 2 and 1 still show Up, and 0 shows None. The fourth tick leaves TickMark at 0 rather than
// taking it below zero.
TEST_F(QuoteModelTest, MarkShowsForThreeTicksAfterAQuote) {
    TSymbolBasic* eur = Add(1, "EURUSD");
    TQuoteModel grid(qgkWindow);
    grid.SetSymbols({eur});
    // The unique_ptr deletes the QObject returned by ConnectQuotesOperations when the test ends.
    std::unique_ptr<QObject> link(ConnectQuotesOperations(&portfolio));
    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);

    Quote(eur, 1.1000f); // first quote: previous bid 0
    EXPECT_EQ(Mark(grid, 0), TQuoteMark::Unchanged);
    ASSERT_EQ(changed.count(), 1); // the row was redrawn
    EXPECT_EQ(changed[0][0].toModelIndex(), grid.index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), grid.index(0, QuoteColumnCount - 1));

    Quote(eur, 1.1010f);
    const TQuoteMark expected[] = {TQuoteMark::Up, TQuoteMark::Up, TQuoteMark::None,
                                   TQuoteMark::None};
    EXPECT_EQ(Mark(grid, 0), TQuoteMark::Up);
    for (TQuoteMark m : expected) {
        QuotesOperations(otOnTimer_InvalidateCell, nullptr);
        EXPECT_EQ(Mark(grid, 0), m);
    }
    EXPECT_EQ(eur->TickMark, 0);

    Quote(eur, 1.0990f);
    EXPECT_EQ(Mark(grid, 0), TQuoteMark::Down);
}

// Three grids list the same symbol, yet one tick lowers TickMark only once, from 3 to 2. This
// shows that the countdown is kept per symbol, not per grid.
TEST_F(QuoteModelTest, TheMainTickCountsDownOncePerSymbolWhateverTheGrids) {
    TSymbolBasic* eur = Add(1, "EURUSD");
    TQuoteModel page(qgkQuotePage), a(qgkWindow), b(qgkWindow);
    for (TQuoteModel* m : {&page, &a, &b})
        m->SetSymbols({eur});
    TTestTicker ticker;
    std::unique_ptr<QObject> link(ConnectQuotesOperations(&portfolio, &ticker, &TTestTicker::ticked));
    QSignalSpy markRedrawn(&a, &QAbstractItemModel::dataChanged);
    Quote(eur, 1.1f);
    EXPECT_EQ(eur->TickMark, 3);
    Q_EMIT ticker.ticked();
    EXPECT_EQ(eur->TickMark, 2);
    EXPECT_EQ(Mark(b, 0), TQuoteMark::Unchanged);
    // The quote redrew the row, the tick the mark column.
    ASSERT_EQ(markRedrawn.count(), 2);
    EXPECT_EQ(markRedrawn[1][0].toModelIndex(), a.index(0, QuoteMarkColumn));
}

// A previous bid of 0 gives Unchanged, and otherwise the bids' direction picks Up, Down or
// Unchanged. In these cases a nonzero TickMark leaves the result to the bids, while 0 gives None
// even after a rise.
TEST_F(QuoteModelTest, MarkOfEachDirection) {
    struct Case {
        float prev, bid;
        int tick;
        TQuoteMark mark;
    } const cases[] = {
        {0.0f, 1.2f, 3, TQuoteMark::Unchanged}, {1.1f, 1.2f, 1, TQuoteMark::Up},
        {1.3f, 1.2f, 2, TQuoteMark::Down},      {1.2f, 1.2f, 3, TQuoteMark::Unchanged},
        {1.1f, 1.2f, 0, TQuoteMark::None},
    };
    for (const Case& c : cases) {
        TSymbol s;
        s.PrevBid = c.prev;
        s.Bid = c.bid;
        s.TickMark = c.tick;
        EXPECT_EQ(QuoteMarkOf(s), c.mark) << c.prev << " " << c.bid << " " << c.tick;
    }
}

// With round 2, a bid of 151.236 shows as "151.24" and 150.0 as "150.00", while columns 1 and 9
// carry no text. LastTime is a day count plus a fraction: 46000 + 47109/86400 shows only the time
// of day, 13:05:09.
TEST_F(QuoteModelTest, CellTextsAndAlignments) {
    TSymbolBasic* jpy = Add(7, "USDJPY", 2);
    jpy->Bid = 151.236f;
    jpy->Ask = 151.25f;
    jpy->DayOpen = 150.0f;
    jpy->DayHigh = 152.5f;
    jpy->DayLow = 149.99f;
    jpy->LastTime = 46000.0 + (13 * 3600 + 5 * 60 + 9) / 86400.0;
    jpy->LastSource = QStringLiteral("Random");
    TQuoteModel m(qgkWindow);
    m.SetSymbols({jpy});
    const char* texts[] = {"USDJPY", "",       "151.24",   "151.25", "150.00",
                           "152.50", "149.99", "13:05:09", "Random", ""};
    for (int c = 0; c < QuoteColumnCount; ++c)
        EXPECT_EQ(m.data(m.index(0, c)).toString(), QString::fromUtf8(texts[c])) << c;
    // The alignment is masked to its horizontal bits, because TextAlignmentRole may also carry
    // vertical flags.
    const auto align = [&](int c) {
        return m.data(m.index(0, c), Qt::TextAlignmentRole).toInt() & Qt::AlignHorizontal_Mask;
    };
    EXPECT_EQ(align(0), Qt::AlignLeft);
    EXPECT_EQ(align(1), Qt::AlignHCenter);
    for (int c = 2; c <= 6; ++c)
        EXPECT_EQ(align(c), Qt::AlignRight) << c;
    EXPECT_EQ(align(7), Qt::AlignHCenter);
    EXPECT_EQ(align(8), Qt::AlignLeft);
    // No quote yet: no time.
    jpy->LastTime = 0;
    EXPECT_EQ(m.data(m.index(0, 7)).toString(), QString());
}

// A value of 0 means no time and gives empty text. 45000.5 is half a day, which is 12:00:00, and
// 0.4 s past midnight rounds down. 45000.999999999 is about 0.00009 s before midnight, and
// rounding it to the nearest second would otherwise produce 24:00:00.
TEST_F(QuoteModelTest, TimeTexts) {
    struct Case {
        double x;
        const char* text;
    } const cases[] = {
        {0, ""},
        {45000.5, "12:00:00"},
        {45000.0 + 86399.0 / 86400.0, "23:59:59"},
        {45000.0 + 0.4 / 86400.0, "00:00:00"},
        {45000.999999999, "23:59:59"}, // never "24:00:00"
    };
    for (const Case& c : cases)
        EXPECT_EQ(QuoteTimeText(c.x), QString::fromLatin1(c.text)) << c.x;
}

// The model is built before the language changes, so headerData looks the captions up on every
// call instead of keeping them. Column 1 stays "S" and the last column stays empty.
TEST_F(QuoteModelTest, HeadersFollowTheLanguage) {
    TQuoteModel m(qgkWindow);
    EXPECT_EQ(m.headerData(0, Qt::Horizontal).toString(), QStringLiteral("Символ"));
    EXPECT_EQ(m.headerData(7, Qt::Horizontal).toString(), QStringLiteral("Время"));
    env.ctx.Tr().AddPair(QStringLiteral("Символ"), QStringLiteral("Symbol"));
    env.ctx.Tr().AddPair(QStringLiteral("Время"), QStringLiteral("Time"));
    env.ctx.Tr().AddPair(QStringLiteral("Источник"), QStringLiteral("Source"));
    env.ctx.Language = 1;
    const char* english[] = {"Symbol", "S",   "Bid",  "Ask",    "Open",
                             "High",   "Low", "Time", "Source", ""};
    for (int c = 0; c < QuoteColumnCount; ++c)
        EXPECT_EQ(m.headerData(c, Qt::Horizontal).toString(), QString::fromLatin1(english[c]));
}

// ApplyChecks moves the width of an unchecked column into Hided and sets its width to 0. Checking
// it again restores the remembered 70. The call returns false when the checks already match
// Shown().
TEST_F(QuoteModelTest, HidingAColumnAndShowingItAgainRestoresItsWidth) {
    TQuoteColumns c;
    c.Widths = {64, 14, 70, 64, 64, 64, 64, 64, 64, 64};
    auto shown = c.Shown();
    shown[2] = false; // Bid
    EXPECT_TRUE(c.ApplyChecks(shown));
    EXPECT_EQ(c.Widths[2], 0);
    EXPECT_EQ(c.Hided[2], 70);
    EXPECT_FALSE(c.Shown()[2]);
    EXPECT_FALSE(c.ApplyChecks(c.Shown())); // nothing to do
    shown[2] = true;
    EXPECT_TRUE(c.ApplyChecks(shown));
    EXPECT_EQ(c.Widths[2], 70);
    // A column hidden with no remembered width still shows when checked.
    TQuoteColumns d;
    d.Widths[5] = 0;
    auto all = d.Shown();
    all[5] = true;
    d.ApplyChecks(all);
    EXPECT_EQ(d.Widths[5], QuoteShowDefaultWidth);
}

// QuoteFillerFit sums every column but the last, so "some" gives S = 200 and its final 7 is
// ignored. For a 500-wide grid the filler is 500 - 200 - 4 = 296. For 203 the result would be -1,
// which is raised to 3. Once S reaches the grid width, no filler is set and the horizontal bar is
// needed.
TEST_F(QuoteModelTest, FillerRule) {
    using W = std::array<qint32, QuoteColumnCount>;
    const W some{50, 10, 50, 50, 0, 0, 0, 0, 40, 7}; // S = 200
    const W none{0, 0, 0, 0, 0, 0, 0, 0, 0, 7};
    struct Case {
        W widths;
        int grid;
        bool set;
        int filler;
        bool bar;
    } const cases[] = {
        {some, 500, true, 296, false}, // the rest, less 4
        {some, 203, true, 3, false},   // never under 3
        {some, 200, false, 0, true},   // S = width: both bars
        {some, 150, false, 0, true},
        {none, 480, true, 480, false}, // everything hidden: the whole width
    };
    for (const Case& c : cases) {
        const TQuoteFill f = QuoteFillerFit(c.widths, c.grid);
        EXPECT_EQ(f.setFiller, c.set) << c.grid;
        if (c.set) {
            EXPECT_EQ(f.filler, c.filler) << c.grid;
        }
        EXPECT_EQ(f.horizontalBar, c.bar) << c.grid;
    }
}

TEST_F(QuoteModelTest, DroppingTheLastRowOntoTheFirstMakesItFirst) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    TSymbolBasic* c = Add(3, "C");
    TQuoteModel m(qgkWindow), other(qgkWindow);
    m.SetSymbols({a, b, c});
    other.SetSymbols({a, b, c});
    QSignalSpy dropped(&m, &TQuoteModel::rowDropped);

    std::unique_ptr<QMimeData> last(m.mimeData({m.index(2, 0)}));
    ASSERT_TRUE(last);
    // Onto itself, outside the rows, or from another grid: refused.
    EXPECT_FALSE(m.canDropMimeData(last.get(), Qt::CopyAction, -1, -1, m.index(2, 0)));
    EXPECT_FALSE(m.canDropMimeData(last.get(), Qt::CopyAction, -1, -1, QModelIndex()));
    EXPECT_FALSE(other.canDropMimeData(last.get(), Qt::CopyAction, -1, -1, other.index(0, 0)));

    ASSERT_TRUE(m.dropMimeData(last.get(), Qt::CopyAction, -1, -1, m.index(0, 3)));
    EXPECT_EQ(m.Symbols(), (QList<TSymbolBasic*>{c, a, b}));
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped[0][0].toInt(), 0);
    // Downwards it lands after the target's symbol, in the target's row.
    ASSERT_TRUE(m.MoveRow(0, 1));
    EXPECT_EQ(m.Symbols(), (QList<TSymbolBasic*>{a, c, b}));
    EXPECT_FALSE(m.MoveRow(0, 3));
}

// Symbols already listed keep their order and new ones are appended. An empty choice still leaves
// rowCount at 1: a blank row with no mark that cannot be dragged.
TEST_F(QuoteModelTest, ChoosingNoSymbolsLeavesOneEmptyRow) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    TSymbolBasic* c = Add(3, "C");
    TQuoteModel m(qgkWindow);
    m.SetSymbols({b, a});
    m.ApplyChosen({a, b, c}); // listed ones keep their order, new ones at the end
    EXPECT_EQ(m.Symbols(), (QList<TSymbolBasic*>{b, a, c}));
    m.ApplyChosen({c});
    EXPECT_EQ(m.Symbols(), (QList<TSymbolBasic*>{c}));
    m.ApplyChosen({});
    EXPECT_TRUE(m.Symbols().isEmpty());
    EXPECT_EQ(m.rowCount(), 1);
    EXPECT_EQ(m.data(m.index(0, 0)).toString(), QString());
    EXPECT_EQ(Mark(m, 0), TQuoteMark::None);
    EXPECT_FALSE(m.flags(m.index(0, 0)) & Qt::ItemIsDragEnabled);
}

// One symbolDeleted signal removes the symbol from the page grid, both window grids and the
// floating grid. w2 loses its only symbol and keeps a single empty row.
TEST_F(QuoteModelTest, ADeletedSymbolLeavesEveryGrid) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    TQuoteModel page(qgkQuotePage), w1(qgkWindow), w2(qgkWindow), fly(qgkFloating);
    page.SetSymbols({a, b});
    w1.SetSymbols({b, a});
    w2.SetSymbols({a});
    fly.SetSymbols({a});
    std::unique_ptr<QObject> link(ConnectQuotesOperations(&portfolio));
    Q_EMIT portfolio.symbolDeleted(a);
    EXPECT_EQ(page.Symbols(), QList<TSymbolBasic*>{b});
    EXPECT_EQ(w1.Symbols(), QList<TSymbolBasic*>{b});
    EXPECT_TRUE(w2.Symbols().isEmpty());
    EXPECT_EQ(w2.rowCount(), 1);
    EXPECT_TRUE(fly.Symbols().isEmpty());
}

// For the floating kind, a day quote for b in row 1 repaints the whole grid, rows 0 to 1 across
// all columns, in a single dataChanged. It also passes b to OnQuote. A symbol that the grid does
// not list causes neither.
TEST_F(QuoteModelTest, FloatingGridRepaintsWholeAndHearsOfTheQuote) {
    TSymbolBasic* a = Add(1, "A");
    TSymbolBasic* b = Add(2, "B");
    TQuoteModel fly(qgkFloating);
    fly.SetSymbols({a, b});
    QList<TSymbolBasic*> told;
    fly.OnQuote = [&](TSymbolBasic* s) { told << s; };
    QSignalSpy changed(&fly, &QAbstractItemModel::dataChanged);
    QuotesOperations(otOnDayQuote_InvalidateRow, b);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex(), fly.index(0, 0));
    EXPECT_EQ(changed[0][1].toModelIndex(), fly.index(1, QuoteColumnCount - 1));
    EXPECT_EQ(told, QList<TSymbolBasic*>{b});
    TSymbolBasic* c = Add(3, "C"); // not listed: nothing
    QuotesOperations(otOnDayQuote_InvalidateRow, c);
    EXPECT_EQ(changed.count(), 1);
}

// While Closing is true, neither the timer countdown nor the deletion has any effect. After that,
// otOnNetClient_Repaint emits once for the listed grid and is skipped for the grid with no
// symbols.
TEST_F(QuoteModelTest, NothingRunsWhileClosingAndEmptyListsAreSkipped) {
    TSymbolBasic* a = Add(1, "A");
    TQuoteModel m(qgkWindow), empty(qgkWindow);
    m.SetSymbols({a});
    QSignalSpy changed(&m, &QAbstractItemModel::dataChanged);
    QSignalSpy emptyChanged(&empty, &QAbstractItemModel::dataChanged);
    a->TickMark = 3;
    env.ctx.Closing = true;
    QuotesOperations(otOnTimer_InvalidateCell, nullptr);
    QuotesOperations(otSymAfterDel_DelSym, a);
    EXPECT_EQ(a->TickMark, 3);
    EXPECT_EQ(m.Symbols().size(), 1);
    env.ctx.Closing = false;
    QuotesOperations(otOnNetClient_Repaint, nullptr);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(emptyChanged.count(), 0);
}

} // namespace
} // namespace kx

#include "ws_QuoteModel_test.moc"
