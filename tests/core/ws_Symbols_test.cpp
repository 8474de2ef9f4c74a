/*
 * Tests the symbol layer: TAr, a pointer array indexed by ID or day number that grows at either
 * end; the TSymbol, TQuote and TSynonym records; the fixed currency catalogue; and TKxPortfolio.
 * TKxPortfolio loads symbols and synonyms from the sym ini file into lists, lookup indexes and two
 * TKxMemTable tables, and writes each accepted edit back to the file. The fixture attaches a log
 * panel to the shared context so Errors can read logged errors. It writes ini text to disk and
 * reopens it, and SymFile flushes pending changes before reading the file back. The portfolio must
 * be created after the files it reads, and only one portfolio at a time occupies the context slot.
 */
#include "ws_Symbols.h"

#include "kx_TestSupport.h"
#include "mn_DateCodec.h"
#include "mn_IniFile.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_Catalogue.h"
#include "ws_Time.h"
#include "ws_Utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <vector>

namespace kx {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class SymbolsTest : public ::testing::Test {
protected:
    // Errors reads this panel, so it has to be attached before anything that may log.
    SymbolsTest() { env.ctx.SetLogPanel(&panel); }
    ~SymbolsTest() override {
        // The portfolio is destroyed first, while the panel it may log to is still attached.
        portfolio.reset();
        env.ctx.SetLogPanel(nullptr);
    }

    // Only lines the panel treats as errors are returned, converted to std::string for gmock
    // matchers.
    std::vector<std::string> Errors() const {
        std::vector<std::string> out;
        for (const QString& line : test::ErrorLines(panel))
            out.push_back(line.toStdString());
        return out;
    }

    // Replaces Kestrelix.sym (or Kestrelix.ini) on disk and reopens it.
    void UseSym(const QByteArray& text) { Use(env.ctx.Sym, "Kestrelix.sym", text); }
    void UseIni(const QByteArray& text) { Use(env.ctx.Ini, "Kestrelix.ini", text); }
    // The old ini object is dropped before the text is written, so the reopened object reads
    // exactly the new text.
    void Use(std::unique_ptr<TKXIniFile>& file, const QString& name, const QByteArray& text) {
        file.reset();
        test::WriteAll(env.Path(name), text);
        file = std::make_unique<TKXIniFile>(env.Path(name));
    }
    std::string SymFile() {
        // Pending entries reach the disk only through UpdateFile, so tests compare the file after
        // all posts so far.
        env.ctx.Sym->UpdateFile();
        return test::ReadAll(env.Path("Kestrelix.sym")).toStdString();
    }

    // The old portfolio is destroyed before the new one is built, so its context slot is free for
    // the new one to take (see PortfolioTakesTheContextSlotOnce).
    TKxPortfolio& Fresh() {
        portfolio.reset();
        portfolio = std::make_unique<TKxPortfolio>();
        return *portfolio;
    }
    TKxPortfolio& Load() {
        TKxPortfolio& p = Fresh();
        p.Load();
        return p;
    }

    // ListIds gives the in-memory symbol order, and RowIds gives the order of the symbol table's
    // rows; loading keeps the two equal.
    std::vector<int> ListIds() const {
        std::vector<int> ids;
        for (const TSymbolBasic* s : portfolio->SymbolList())
            ids.push_back(s->ID);
        return ids;
    }
    std::vector<int> RowIds() const {
        std::vector<int> ids;
        TKxMemTable& st = portfolio->SymbolTable();
        for (int r = 0; r < st.rowCount(); ++r)
            ids.push_back(static_cast<int>(st.RowValue(r, "ID").toLongLong()));
        return ids;
    }

    // Edits as the portfolio page makes them.
    bool PostSymbol(const QString& name, const QString& comment, int round = -1) {
        TKxMemTable& st = portfolio->SymbolTable();
        if (!st.Append()) return false;
        st.SetValue("Name", name);
        st.SetValue("Comment", comment);
        if (round >= 0) st.SetValue("Round", round);
        return st.Post();
    }
    // SetValue opens an edit on the current row, so this edits whichever symbol the table is on.
    bool EditSymbol(const QString& field, const QVariant& value) {
        TKxMemTable& st = portfolio->SymbolTable();
        st.SetValue(field, value);
        return st.Post();
    }
    // The Value column of a synonym row holds the current symbol's name in that synonym, so this
    // sets the name the current symbol has there.
    bool SetSynonymValue(int synonymId, const QString& value) {
        TKxMemTable& yt = portfolio->SynonymTable();
        if (!yt.Locate("ID", synonymId)) return false;
        yt.SetValue("Value", value);
        return yt.Post();
    }
    // A null synonym looks up the symbol's own capitalised name. Otherwise the name of a link in
    // that synonym is used.
    TSymbolBasic* Find(const QString& name, const TSynonym* synonym = nullptr) {
        TSymbolBasic* s = nullptr;
        return FindSymbol(synonym, name, s) ? s : nullptr;
    }
    TSynonym* Synonym(int id) {
        TSynonym* s = nullptr;
        return FindSynonym(id, s) ? s : nullptr;
    }

    test::KxTestEnv env;
    TLogPanel panel;
    std::unique_ptr<TKxPortfolio> portfolio;
};

// ---- TAr ----

TEST(TArTest, LimitsAndMessages) {
    // Count is the highest stored index plus one, not the number of pointers stored, and Get
    // returns null for any index outside what was stored.
    TAr a;
    int x = 0;
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Get(0), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);
    // A negative index is dropped without growing the array.
    a.Put(-5, &x); // ignored
    EXPECT_EQ(a.Count(), 0);

    // kMaxIndex is 4000000: the largest index Put accepts, giving Count 4000001.
    EXPECT_NO_THROW(a.Put(TAr::kMaxIndex, &x));
    EXPECT_EQ(a.Count(), 4000001);
    EXPECT_EQ(a.Get(4000000), &x);
    EXPECT_EQ(a.Get(4000001), nullptr);
    EXPECT_EQ(a.Get(3999999), nullptr);
    EXPECT_EQ(a.Get(-1), nullptr);
    // Only one slot is allocated because the array starts at its lowest index, 4000000.
    EXPECT_EQ(a.Allocated(), 1); // nothing below the lowest index is kept

    // The message tells which pointer failed: after "@" it prints the pointer as eight uppercase
    // hex digits, here 01234ABC.
    void* p = reinterpret_cast<void*>(quintptr(0x1234abc));
    try {
        a.Put(4000001, p);
        FAIL() << "no exception";
    } catch (const TKxException& e) {
        EXPECT_EQ(e.Message(),
                  "TAR.PUT: TAR.PUT: Index=4000001 memory limit/Index=4000001 @01234ABC");
    }
    // A refused Put changes neither Count nor the stored slots.
    EXPECT_EQ(a.Count(), 4000001); // unchanged
    EXPECT_EQ(a.Get(4000000), &x);
}

TEST(TArTest, GrowsAtBothEndsWithoutSpareSlots) {
    TAr a;
    int d1 = 1, d2 = 2, d3 = 3;
    // A day number is large, so keeping slots from zero would waste tens of thousands of them.
    const int day = 46000; // a day number of our time
    a.Put(day, &d1);
    EXPECT_EQ(a.Base(), day);
    EXPECT_EQ(a.Count(), day + 1);
    // Base is the lowest index put so far; Allocated counts slots from Base to the highest index,
    // here 46000..46000.
    EXPECT_EQ(a.Allocated(), 1);
    a.Put(day + 10, &d2);
    // Putting 46010 extends to 46000..46010, 11 slots.
    EXPECT_EQ(a.Allocated(), 11);
    a.Put(day - 10, &d3); // grows at the front
    EXPECT_EQ(a.Base(), day - 10);
    EXPECT_EQ(a.Count(), day + 11);
    // Putting 45990 moves Base down and gives 45990..46010, 21 slots, with the old pointers kept
    // at their indexes.
    EXPECT_EQ(a.Allocated(), 21);
    EXPECT_EQ(a.Get(day), &d1);
    EXPECT_EQ(a.Get(day + 10), &d2);
    EXPECT_EQ(a.Get(day - 10), &d3);
    for (int i : {0, day - 11, day - 1, day + 1, day + 9, day + 11})
        EXPECT_EQ(a.Get(i), nullptr) << i;
    a.Put(day, nullptr); // a slot inside: no growth
    EXPECT_EQ(a.Allocated(), 21);
    EXPECT_EQ(a.Get(day), nullptr);
    a.Put(0, &d1); // down to zero: the old meaning of Count stays
    // Putting index 0 extends the front to Base 0, so Allocated becomes 46011, equal to Count.
    EXPECT_EQ(a.Allocated(), day + 11);
    EXPECT_EQ(a.Get(day + 10), &d2);
    a.Clear();
    EXPECT_EQ(a.Count(), 0);
    EXPECT_EQ(a.Get(0), nullptr);
}

// ---- Records ----

TEST(SymbolTest, SetRound) {
    // SetRound stores Round, a number format with that many decimals and Point as ten to the minus
    // Round. A negative value is kept as Round but gives no decimals and Point 1, and anything
    // above 10 is cut to 10.
    struct Case {
        int digits;
        int round;
        const char* format;
        float point;
    };
    const Case cases[] = {
        {0, 0, "#,##0", 1.0f},
        {4, 4, "#,##0.0000", 0.0001f},
        {-2, -2, "#,##0", 1.0f},
        {1, 1, "#,##0.0", 0.1f},
        {2, 2, "#,##0.00", 0.01f},
        {1000000000, 10, "#,##0.0000000000", 1e-10f}, // a damaged entry is capped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.digits);
        TSymbol s;
        s.SetRound(c.digits);
        EXPECT_EQ(s.Round, c.round);
        EXPECT_EQ(s.DisplayFormat, c.format);
        EXPECT_FLOAT_EQ(s.Point, c.point);
    }
}

TEST(SymbolTest, ConstructorClearsAll) {
    TSymbol s;
    EXPECT_EQ(s.ID, 0);
    EXPECT_TRUE(s.Name.isEmpty());
    EXPECT_TRUE(s.DisplayFormat.isEmpty());
    EXPECT_EQ(s.Point, 0.0f);
    EXPECT_EQ(s.Bid, 0.0f);
    EXPECT_EQ(s.LastDay, 0.0);
    EXPECT_FALSE(s.Deleted);
    EXPECT_EQ(s.DayIndex.Count(), 0);
}

TEST_F(SymbolsTest, QuoteDefaultsAndStream) {
    env.ctx.TimeGMT = -3.0 / 24; // local is GMT+3
    TQuote q;
    // A new quote is stamped with the current local time shifted by TimeGMT, a fraction of a day.
    // With TimeGMT at -3 h, that gives GMT.
    EXPECT_DOUBLE_EQ(q.Time, EncodeDateTime(env.now) - 3.0 / 24);
    EXPECT_EQ(q.Flags, 1);
    EXPECT_EQ(q.SymbolID, 0);
    EXPECT_EQ(q.Symbol, nullptr);
    EXPECT_EQ(q.Bid, 0.0f);
    EXPECT_EQ(q.ExpireDT, 0.0);
    // SetStream splits on "^", taking the first part as Stream and the second as Expire; a third
    // part is dropped.
    q.SetStream("S1^2026-12^x");
    EXPECT_EQ(q.Stream, "S1");
    EXPECT_EQ(q.Expire, "2026-12");
    q.SetStream("S2");
    EXPECT_EQ(q.Stream, "S2");
    EXPECT_EQ(q.Expire, "2026-12"); // untouched without a separator
}

TEST(SynonymTest, LinksAndTheirIndex) {
    TSynonym syn;
    TSymbol a, b;
    a.ID = 1;
    b.ID = 2;
    // AddLink keeps the name as typed and stores an upper-case copy, which is what FindLink
    // matches, so a lower-case query misses.
    TSymLink* la = syn.AddLink("eurusd", &a);
    // Both links stay in Links, but the name index keeps the first, so FindLink returns a until la
    // is removed.
    syn.AddLink("EURUSD", &b); // a second link of the same name: the first wins
    TSymLink* lb = syn.AddLink("Гбп", &b);
    EXPECT_EQ(la->UpperName, "EURUSD");
    EXPECT_EQ(syn.FindLink("EURUSD"), &a);
    EXPECT_EQ(syn.FindLink("ГБП"), &b);
    EXPECT_EQ(syn.FindLink("eurusd"), nullptr);
    // LinkTo and LinkToID return the first link to that symbol, here the second "EURUSD" link
    // added, not "Гбп".
    EXPECT_EQ(syn.LinkTo(&b)->Name, "EURUSD");
    EXPECT_EQ(syn.LinkToID(2)->Name, "EURUSD");
    syn.RemoveLink(la);
    EXPECT_EQ(syn.FindLink("EURUSD"), &b);
    // SetLinkName updates the index: the old capitals "ГБП" no longer find b and "GBP" does.
    syn.SetLinkName(lb, "gbp");
    EXPECT_EQ(syn.FindLink("ГБП"), nullptr);
    EXPECT_EQ(syn.FindLink("GBP"), &b);
    EXPECT_EQ(syn.LinkTo(&a), nullptr);
}

// ---- The catalogue ----

int ExpectedRound(const QString& n) {
    if (n.endsWith("JPY")) return 2;
    if (n == "XAU" || n == "XAUEUR" || n == "HUF") return 1;
    for (const char* t : {"DKK", "NOK", "PLN", "SEK", "ZAR", "MXN", "EURMXN", "EURZAR"})
        if (n == t) return 3;
    for (const char* t : {"XAG", "XAGEUR", "CZK", "EURRUB", "RUB", "BTC", "ETH", "LTC"})
        if (n == t) return 2;
    return 4;
}

// Six-letter names are already pairs. Listed bases take USD after them (EUR becomes EURUSD), and
// others take it in front (CHF becomes USDCHF).
QString ExpectedGalvorinName(const QString& n) {
    if (n.size() == 6) return n;
    for (const char* t : {"EUR", "GBP", "AUD", "NZD", "XAU", "XAG", "BTC", "ETH", "LTC"})
        if (n == t) return n + "USD";
    return "USD" + n;
}

TEST(CatalogueTest, EntriesFollowTheRules) {
    const char* names[] = {
        "EUR",    "GBP",    "CHF",    "JPY",    "EURGBP", "EURCHF", "EURJPY", "GBPCHF", "GBPJPY",
        "CHFJPY", "CAD",    "EURCAD", "AUD",    "AUDJPY", "NZD",    "NZDJPY", "XAU",    "XAG",
        "CZK",    "DKK",    "EURRUB", "HUF",    "NOK",    "PLN",    "RUB",    "SEK",    "SGD",
        "ZAR",    "HKD",    "MXN",    "TRY",    "EURHKD", "EURMXN", "EURTRY", "EURAUD", "EURNZD",
        "EURSGD", "EURZAR", "XAUEUR", "XAGEUR", "GBPCAD", "GBPAUD", "GBPNZD", "AUDCHF", "AUDCAD",
        "AUDNZD", "NZDCHF", "NZDCAD", "CADCHF", "CADJPY", "CNH",    "BTC",    "ETH",    "LTC"};
    // The catalogue is numbered from 1 to kCatalogueCount, which is 54 (the size of names), so 0
    // and 55 return null.
    static_assert(std::size(names) == kCatalogueCount);
    for (int i = 1; i <= kCatalogueCount; ++i) {
        const TCatalogueEntry* e = CatalogueEntry(i);
        ASSERT_NE(e, nullptr);
        const QString name = QString::fromLatin1(e->Name);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(name, names[i - 1]);
        EXPECT_EQ(CatalogueIndexOf(name), i);
        EXPECT_EQ(e->Round, ExpectedRound(name));
        EXPECT_EQ(e->GalvorinName, ExpectedGalvorinName(name));
        EXPECT_FALSE(QString::fromUtf8(e->RuDescription).isEmpty());
        EXPECT_FALSE(QString::fromUtf8(e->EnDescription).isEmpty());
        // Russian descriptions are capped at 250 characters.
        EXPECT_LE(QString::fromUtf8(e->RuDescription).size(), 250);
        EXPECT_GE(e->HistoryStart, EncodeDate(2001, 1, 3));
        EXPECT_LE(e->HistoryStart, EncodeDate(2016, 12, 31));
        EXPECT_GT(e->AxisMin, 0.0f);
        EXPECT_LT(e->AxisMin, e->AxisMax);
    }
    EXPECT_EQ(CatalogueEntry(0), nullptr);
    EXPECT_EQ(CatalogueEntry(55), nullptr);
    // CatalogueIndexOf wants the catalogue's own capitals ("EUR"), not lower case and not the
    // six-letter feed name.
    EXPECT_EQ(CatalogueIndexOf(u"eur"), -1);
    EXPECT_EQ(CatalogueIndexOf(u"EURUSD"), -1);
    EXPECT_EQ(CatalogueDescription(1, 0), "Евро / Доллар США");
    EXPECT_EQ(CatalogueDescription(1, 1), "Euro / US Dollar");
    EXPECT_EQ(CatalogueDescription(99, 1), "");
}

TEST(CatalogueTest, GivenRows) {
    struct Row {
        int index;
        const char* name;
        int round;
        int year, month, day;
        float axisMin, axisMax;
    };
    // Spot checks of exact values for selected entries, including ones whose history starts later
    // and axis ranges far from 1.
    const Row rows[] = {
        {1, "EUR", 4, 2001, 1, 3, 0.835f, 1.6036f},  {4, "JPY", 2, 2001, 1, 3, 75.55f, 135.14f},
        {17, "XAU", 1, 2001, 1, 3, 238.1f, 1920.5f}, {20, "DKK", 3, 2005, 1, 2, 1, 10},
        {22, "HUF", 1, 2005, 1, 2, 100, 400},        {50, "CADJPY", 2, 2001, 2, 19, 50, 250},
        {51, "CNH", 4, 2015, 1, 5, 0.0001f, 250},    {52, "BTC", 2, 2015, 1, 2, 1, 100000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const TCatalogueEntry* e = CatalogueEntry(r.index);
        EXPECT_STREQ(e->Name, r.name);
        EXPECT_EQ(e->Round, r.round);
        EXPECT_EQ(e->HistoryStart, EncodeDate(r.year, r.month, r.day));
        EXPECT_EQ(e->AxisMin, r.axisMin);
        EXPECT_EQ(e->AxisMax, r.axisMax);
    }
}

// ---- Without a portfolio ----

TEST_F(SymbolsTest, LookupsWithoutPortfolioAreNeutral) {
    ASSERT_EQ(env.ctx.Portfolio, nullptr);
    // Non-null dummies show that each lookup clears its output to null, or -1 for the ID, when no
    // portfolio exists, instead of leaving the old value.
    TSymbolBasic* s = reinterpret_cast<TSymbolBasic*>(1);
    TSynonym* syn = reinterpret_cast<TSynonym*>(1);
    int id = 7;
    EXPECT_EQ(GetSymbolByID(1), nullptr);
    EXPECT_FALSE(FindSymbol(nullptr, "EUR", s));
    EXPECT_EQ(s, nullptr);
    EXPECT_FALSE(FindSynonym(1, syn));
    EXPECT_EQ(syn, nullptr);
    EXPECT_EQ(GetSymbolName(nullptr, nullptr), "");
    EXPECT_FALSE(CatalogueSymbolID(1, id));
    EXPECT_EQ(id, -1);
    TQuote q;
    q.SymbolID = 1;
    // These calls must simply return without a portfolio; only TSymbol::Save reports an error,
    // which is logged.
    QouteProcess(q, "Random");
    LoadPortfolio();
    SaveDayData();
    TSymbol free;
    EXPECT_FALSE(free.Save());
    EXPECT_THAT(Errors(), ElementsAre(HasSubstr("TSymbolBasic.Save: no portfolio")));
}

TEST(ListCheckTest, GetTListSymbolCheck) {
    TSymbol a;
    const QList<TSymbolBasic*> list{&a, nullptr};
    // Index 1 holds a null pointer and counts as a miss like 2 and -1: s becomes null and the call
    // returns false.
    const std::pair<int, TSymbolBasic*> cases[] = {
        {0, &a}, {1, nullptr}, {2, nullptr}, {-1, nullptr}};
    for (const auto& [index, expected] : cases) {
        TSymbolBasic* s = &a;
        EXPECT_EQ(GetTListSymbolCheck(list, index, s), expected != nullptr) << index;
        EXPECT_EQ(s, expected) << index;
    }
}

TEST_F(SymbolsTest, PortfolioTakesTheContextSlotOnce) {
    {
        TKxPortfolio first;
        EXPECT_EQ(env.ctx.Portfolio, &first);
        TKxPortfolio second;
        // A second portfolio does not replace the first in the context slot.
        EXPECT_EQ(env.ctx.Portfolio, &first);
    }
    // With both portfolios gone, the slot is empty again.
    EXPECT_EQ(env.ctx.Portfolio, nullptr);
}

// ---- Loading ----

TEST_F(SymbolsTest, FreshPortfolioHasTheStandardSynonymsAndReservesTheirIds) {
    TKxPortfolio& p = Load();
    EXPECT_THAT(p.SymbolList(), IsEmpty());
    EXPECT_EQ(p.SymbolTable().rowCount(), 0);
    // A new portfolio always has synonyms 1 and 2 in memory, both not deletable. Synonym 1 is
    // stored in capitals.
    ASSERT_THAT(p.SynonymList(), SizeIs(2));
    EXPECT_EQ(p.SynonymList()[0]->ID, 1);
    EXPECT_EQ(p.SynonymList()[0]->UpperName, "GALVORIN");
    EXPECT_EQ(p.SynonymList()[0]->CanDelete, 0);
    EXPECT_EQ(p.SynonymList()[1]->ID, 2);
    EXPECT_EQ(p.SynonymList()[1]->Name, "SIGNAL");
    TKxMemTable& yt = p.SynonymTable();
    // The synonym table starts on its first row, the Comment of synonym 1.
    EXPECT_EQ(yt.RecNo(), 0);
    EXPECT_EQ(yt.AsString("Comment"), "Galvorin");
    // Not deletable.
    EXPECT_FALSE(yt.Delete());
    EXPECT_EQ(yt.rowCount(), 2);
    // The synonyms themselves are not written; the counter is raised.
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=0\nSynonymID=2\n");

    // So the user's first synonym gets ID 3.
    yt.Append();
    yt.SetValue("Name", "cmc");
    ASSERT_TRUE(yt.Post());
    EXPECT_EQ(yt.AsInteger("ID"), 3);
    // A synonym entry is Name^Comment^CanDelete, with the name as typed and CanDelete 1 for user
    // synonyms.
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=0\nSynonymID=3\n\n[Synonym]\n3=cmc^^1\n");
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(SymbolsTest, StandardSynonymCounterRaisedForAnExistingPortfolio) {
    UseSym("[Main]\nSymbolID=1\nSynonymID=0\n[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^\n");
    Load();
    // A file with SynonymID below 2 gets the counter raised and written, while every other line
    // stays as it was.
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=1\nSynonymID=2\n[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^\n");
    // With both standard entries on file, nothing is written.
    UseSym("[Main]\nSymbolID=0\nSynonymID=2\n[Synonym]\n1=GALVORIN^G^0\n2=SIGNAL^S^0\n");
    const std::string before = SymFile();
    Load();
    EXPECT_EQ(SymFile(), before);
    // Once the counter is 2 and both standard lines are present, loading leaves the file unchanged
    // with no pending changes.
    EXPECT_FALSE(env.ctx.Sym->HasPendingChanges());
}

// Symbol entries are "^"-separated: the name at field 0, comment at 4, Round at 5, then synonym ID
// and link name pairs from field 10. A leading "*" marks a deleted entry. Synonym 5 and symbol IDs
// above 12 lie past the counters. CADJPYRoundCorrected=1 stops the CADJPY correction.
const char kPortfolioSym[] = "[Main]\n"
                             "SymbolID=12\n"
                             "SynonymID=4\n"
                             "CADJPYRoundCorrected=1\n"
                             "[Synonym]\n"
                             "1=whatever^Galvorin feed^1\n"
                             "3=cmc^CMC^1\n"
                             "4=*gone^Old^1\n"
                             "5=beyond^Not counted^1\n"
                             "[Symbol]\n"
                             "1=mystock^0^0^1^My stock^2^0^0^0^^3^MYS\n"
                             "2=jpy^0^0^1^Yen^2^0^0^0^^1^usdjpy^4^JPYOLD^9^X^5^Y\n"
                             "3=*GBP^0^0^1^Pound^4^0^0^0^\n"
                             "4=EUR^0^0^1^Euro^4^0^0^0^^1^EURUSD^3^EUR\n"
                             "5=eur^0^0^1^Euro again^4^0^0^0^\n"
                             "6=\n"
                             "7=Gbp^0^0^1^Pound^4^0^0^0^^1^GBPUSD\n"
                             "9=bad^0^0^x^Broken^4^0^0^0^^1^BAD\n"
                             "12=zed^0^0^1^Last^3^0^0^0^^01^ZED^3^\n";

TEST_F(SymbolsTest, LoadOrdersByCatalogueThenId) {
    UseSym(kPortfolioSym);
    TKxPortfolio& p = Load();
    // EUR, GBP, JPY from the catalogue (the first EUR only); the rest by ID.
    EXPECT_THAT(ListIds(), ElementsAre(4, 7, 2, 1, 5, 9, 12));
    EXPECT_EQ(RowIds(), ListIds());
    // Count is 13 because the highest loaded ID is 12.
    EXPECT_EQ(p.SymbolByID().Count(), 13);
    EXPECT_EQ(GetSymbolByID(3), nullptr); // deleted on file
    EXPECT_EQ(GetSymbolByID(6), nullptr); // empty

    TSymbolBasic* jpy = GetSymbolByID(2);
    ASSERT_NE(jpy, nullptr);
    EXPECT_EQ(jpy->Name, "jpy");
    EXPECT_EQ(jpy->UpperName, "JPY");
    EXPECT_EQ(jpy->Comment, "Yen");
    EXPECT_EQ(jpy->Round, 2);
    // Field 3 of the jpy entry lands in Reserved3, and its synonym-1 link name is stored in
    // capitals as GalvorinName.
    EXPECT_EQ(jpy->Reserved3, 1);
    EXPECT_EQ(jpy->GalvorinName, "USDJPY");
    EXPECT_EQ(Find("JPY"), jpy);
    EXPECT_EQ(Find("jpy"), nullptr); // names are looked up in capitals
    EXPECT_EQ(Find("EUR")->ID, 4);   // the first in portfolio order

    // Synonyms: 1 renamed, not deletable; 2 added; 4 deleted; 5 beyond the counter.
    ASSERT_THAT(p.SynonymList(), SizeIs(3));
    TSynonym* galvorin = Synonym(1);
    TSynonym* cmc = Synonym(3);
    // Synonym 1 on file is named "whatever", but loading forces the standard name and CanDelete 0
    // while keeping the comment "Galvorin feed".
    EXPECT_EQ(galvorin->Name, "GALVORIN");
    EXPECT_EQ(galvorin->CanDelete, 0);
    EXPECT_EQ(Synonym(2)->Name, "SIGNAL");
    EXPECT_EQ(cmc->UpperName, "CMC");
    EXPECT_EQ(Synonym(4), nullptr);
    // Links to unknown synonyms (4, 5, 9), with a decorated ID (01) or an
    // empty name are dropped.
    EXPECT_EQ(Find("USDJPY", galvorin), jpy);
    EXPECT_EQ(Find("MYS", cmc), GetSymbolByID(1));
    EXPECT_EQ(Find("EUR", cmc)->ID, 4);
    EXPECT_EQ(Find("JPYOLD", cmc), nullptr);
    EXPECT_TRUE(GetSymbolByID(12)->GalvorinName.isEmpty());
    // Synonym 3 keeps links from ID 1 (MYS) and ID 4 (EUR). The JPYOLD pair named synonym 4, and
    // zed's pairs were dropped.
    EXPECT_EQ(cmc->Links.size(), 2);
    EXPECT_EQ(GetSymbolName(galvorin, jpy), "USDJPY");
    EXPECT_EQ(GetSymbolName(nullptr, jpy), "JPY");
    // GetSymbolName returns "" when the symbol has no link in that synonym or no symbol is given.
    // With no synonym it returns the symbol's own capitals.
    EXPECT_EQ(GetSymbolName(cmc, jpy), "");
    EXPECT_EQ(GetSymbolName(cmc, nullptr), "");

    // The broken entry is kept as far as it could be read.
    TSymbolBasic* bad = GetSymbolByID(9);
    EXPECT_EQ(bad->Name, "bad");
    EXPECT_EQ(bad->Comment, "Broken");
    // Reading stops at the bad integer in field 3, so fields read before it (name, comment) stay
    // while Round and the links do not.
    EXPECT_EQ(bad->Round, 0);
    EXPECT_EQ(Find("BAD", galvorin), nullptr);
    EXPECT_THAT(Errors(),
                ElementsAre(HasSubstr("TSymbolBasic.Load: 'x' is not a valid integer value")));

    // Catalogue lookups.
    int id = 0;
    // CatalogueSymbolID maps a catalogue number to the portfolio ID: GBP gives 7, not the deleted
    // ID 3. CHF (3) is not in the portfolio and gives -1, and 0 and 55 are outside the catalogue.
    const std::pair<int, int> catalogue[] = {{1, 4}, {2, 7}, {4, 2}, {3, -1}, {0, -1}, {55, -1}};
    for (const auto& [index, expected] : catalogue) {
        EXPECT_EQ(CatalogueSymbolID(index, id), expected > 0) << index;
        EXPECT_EQ(id, expected) << index;
    }
    EXPECT_EQ(CatalogueIndex(jpy), 4);
    EXPECT_EQ(CatalogueIndex(GetSymbolByID(1)), -1);
    EXPECT_EQ(CatalogueIndex(nullptr), -1);

    // The tables: on the first symbol, with its names in each synonym.
    TKxMemTable& st = p.SymbolTable();
    EXPECT_EQ(st.RecNo(), 0);
    EXPECT_EQ(st.AsString("Name"), "EUR");
    TKxMemTable& yt = p.SynonymTable();
    // Synonym rows follow ID order (1, 2, 3). Value and Link describe the current symbol: EUR (ID
    // 4) has "EURUSD" in synonym 1, nothing in 2, "EUR" in 3. Link is non-zero only where a link
    // exists.
    EXPECT_EQ(yt.RowValue(0, "Comment"), "Galvorin feed");
    EXPECT_EQ(yt.RowValue(0, "Value"), "EURUSD");
    EXPECT_EQ(yt.RowValue(1, "Value"), "");
    EXPECT_EQ(yt.RowValue(2, "Value"), "EUR");
    EXPECT_NE(yt.RowValue(2, "Link").toLongLong(), 0);
    EXPECT_EQ(yt.RowValue(1, "Link").toLongLong(), 0);
    // ... refilled as the current symbol moves.
    st.Locate("ID", 1);
    EXPECT_EQ(yt.RowValue(0, "Value"), "");
    EXPECT_EQ(yt.RowValue(2, "Value"), "MYS");

    // A new symbol never takes a deleted or uncounted ID.
    ASSERT_TRUE(PostSymbol("NEW", "n"));
    // The counter was 12, so the new symbol gets 13 even though ID 3 is deleted and ID 6 is empty.
    EXPECT_EQ(st.AsInteger("ID"), 13);
    const std::string file = SymFile();
    // The deleted entry stays on file as it was, and the new entry is written with Round 4 and no
    // links.
    EXPECT_THAT(file, HasSubstr("\n3=*GBP^0^0^1^Pound^4^0^0^0^\n"));
    EXPECT_THAT(file, HasSubstr("\n13=NEW^0^0^1^n^4^0^0^0^\n"));
}

TEST_F(SymbolsTest, LoadSurvivesDamagedEntries) {
    UseSym("[Main]\nSymbolID=4000005\nSynonymID=3\n"
           "[Synonym]\n3=bad^x^yes\n"
           "[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^\n4000002=FAR^0^0^1^x^4^0^0^0^\n");
    TKxPortfolio& p = Load();
    // ID 4000002 is past TAr's 4000000 limit, so Put throws. The error is logged under
    // "Portfolio:", and only EUR remains.
    EXPECT_THAT(ListIds(), ElementsAre(1));
    // Synonym 3's CanDelete "yes" is not an integer, so the synonym is logged and dropped, leaving
    // the two standard ones.
    EXPECT_THAT(p.SynonymList(), SizeIs(2));
    EXPECT_THAT(Errors(),
                ElementsAre(HasSubstr("Main.Synonym 'yes' is not a valid integer value bad^x^yes"),
                            HasSubstr("Portfolio: TAR.PUT: TAR.PUT: Index=4000002 memory "
                                      "limit/Index=4000002 @")));
}

// Lines that loading skips are named in the log, each once, with its number.
TEST_F(SymbolsTest, IgnoredPortfolioLinesAreLoggedWithTheirNumbers) {
    // Line numbers count from 1 over the whole file, so the section headers and [Main] lines are
    // counted too.
    UseSym("[Main]\nSymbolID=3\nSynonymID=3\n"
           "[Synonym]\n"
           "3=MYFEED^My feed^1\n" // line 5
           "garbage\n"           // 6
           "[Symbol]\n"
           "1=EUR^0^0^1^Euro^4^0^0^0^\n" // 8
           "no equals sign\n"            // 9
           "1=GBP^0^0^1^Pound^4^0^0^0^\n" // 10: a repeated ID
           "7=CHF^0^0^1^Franc^4^0^0^0^\n" // 11: past the counter
           "x=JPY^0^0^1^Yen^4^0^0^0^\n"   // 12: no ID
           "\n"
           "; a comment\n"
           "2=AUD^0^0^1^Aussie^4^0^0^0^\n");
    // Only EUR and AUD load: the repeated ID 1 keeps the first entry, and the other skipped lines
    // each get one log line. Blank and ";" lines are skipped without a log line.
    Load();
    EXPECT_THAT(ListIds(), ElementsAre(1, 2));
    QStringList logged;
    for (const QString& line : panel.Lines())
        if (line.contains(QStringLiteral(" пропущена: "))) logged << line.mid(line.indexOf("Portfolio"));
    EXPECT_EQ(logged,
              (QStringList{
                  "Portfolio: Kestrelix.sym, [Synonym], строка 6 пропущена: нет \"=\": garbage",
                  "Portfolio: Kestrelix.sym, [Symbol], строка 9 пропущена: нет \"=\": no equals "
                  "sign",
                  "Portfolio: Kestrelix.sym, [Symbol], строка 10 пропущена: номер 1 повторяется: "
                  "1=GBP^0^0^1^Pound^4^0^0^0^",
                  "Portfolio: Kestrelix.sym, [Symbol], строка 11 пропущена: номер 7 больше "
                  "счётчика SymbolID (3): 7=CHF^0^0^1^Franc^4^0^0^0^",
                  "Portfolio: Kestrelix.sym, [Symbol], строка 12 пропущена: ключ не является "
                  "номером: x=JPY^0^0^1^Yen^4^0^0^0^"}));
}

TEST_F(SymbolsTest, CadJpyCorrectionIsWrittenToTheEntryThenFlagged) {
    // The sym file has no CADJPYRoundCorrected flag, so the correction runs on this load.
    UseSym("[Main]\nSymbolID=2\nSynonymID=0\n[Symbol]\n"
           "1=cadjpy^0^0^1^Canadian Dollar / Japanese Yen^4^0^0^0^^1^CADJPY\n"
           "2=CADJPY^0^0^1\n");
    Load();
    // The first CADJPY symbol (ID 1, Round 4 on file) gets Round 2. ID 2, a second CADJPY whose
    // entry stops at field 3, keeps 0.
    EXPECT_EQ(GetSymbolByID(1)->Round, 2);
    EXPECT_EQ(GetSymbolByID(2)->Round, 0); // the correction runs once
    // The corrected Round is written into entry 1 at field 5, and the flag line is added to [Main]
    // along with the raised SynonymID.
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=2\nSynonymID=2\nCADJPYRoundCorrected=1\n[Symbol]\n"
                         "1=cadjpy^0^0^1^Canadian Dollar / Japanese Yen^2^0^0^0^^1^CADJPY\n"
                         "2=CADJPY^0^0^1\n");
    // Next start: the entry holds the correction by itself.
    Load();
    EXPECT_EQ(GetSymbolByID(1)->Round, 2);

    // A short entry is padded to field 6.
    UseSym("[Main]\nSymbolID=1\nSynonymID=2\n[Symbol]\n1=CADJPY^0^0^1\n");
    Load();
    EXPECT_EQ(GetSymbolByID(1)->Round, 2);
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=1\nSynonymID=2\nCADJPYRoundCorrected=1\n[Symbol]\n"
                         "1=CADJPY^0^0^1^^2\n");
}

TEST_F(SymbolsTest, ReadOnlyLoadWritesNothing) {
    const QByteArray text = "[Main]\nSymbolID=1\nSynonymID=0\n[Symbol]\n"
                            "1=cadjpy^0^0^1^x^4^0^0^0^^1^CJ\n";
    UseSym(text);
    TKxPortfolio& p = Fresh();
    // ReadOnly must be set before Load; it then applies the round correction and standard synonyms
    // in memory only.
    p.ReadOnly = true;
    p.Load();
    p.SaveDayData();
    EXPECT_EQ(GetSymbolByID(1)->Round, 2); // corrected in memory
    EXPECT_EQ(GetSymbolByID(1)->GalvorinName, "CJ");
    EXPECT_THAT(p.SynonymList(), SizeIs(2));
    // Edits are refused.
    EXPECT_FALSE(EditSymbol("Comment", "y"));
    p.SymbolTable().Cancel();
    EXPECT_FALSE(p.SymbolTable().Delete());
    EXPECT_FALSE(env.ctx.Sym->HasPendingChanges());
    EXPECT_EQ(test::ReadAll(env.Path("Kestrelix.sym")), text);
}

TEST_F(SymbolsTest, SymTransferMovesTheOldPortfolio) {
    // The old portfolio lives in the main ini file. With no sym file yet, loading moves it into
    // the sym file.
    UseIni("[Main]\nSymbolID=3\nSynonymID=3\nLang=1\n"
           "[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^^3^E\nF1=old\n2=*X^0^0^1^^4\n"
           "3=GBP^0^0^1^Pound^4^0^0^0^\n4=beyond^0^0^1^^4\nF9=beyond\n"
           "[Synonym]\n3=cmc^CMC^1\n4=beyond^^1\n");
    // A read-only portfolio reads it where it is.
    {
        TKxPortfolio& p = Fresh();
        p.ReadOnly = true;
        p.Load();
        EXPECT_THAT(ListIds(), ElementsAre(1, 3));
        EXPECT_EQ(Find("E", Synonym(3))->ID, 1);
        // A read-only load reads the ini sections directly and does not create the sym file.
        EXPECT_TRUE(test::ReadAll(env.Path("Kestrelix.sym")).isEmpty());
    }
    Load();
    EXPECT_THAT(ListIds(), ElementsAre(1, 3));
    // The move copies [Symbol] lines up to SymbolID=3, including F1 and the deleted "2=*X". It
    // leaves behind ID 4, F9 and synonym 4, which lie past the counters, and the ini's Lang key.
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=3\nSynonymID=3\n"
                         "\n[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^^3^E\nF1=old\n2=*X^0^0^1^^4\n"
                         "3=GBP^0^0^1^Pound^4^0^0^0^\n"
                         "\n[Synonym]\n3=cmc^CMC^1\n");
    // Once moved, never again.
    UseIni("[Main]\nSymbolID=9\n[Symbol]\n9=NEW^0^0^1^^4\n");
    Load();
    EXPECT_THAT(ListIds(), ElementsAre(1, 3));
}

TEST_F(SymbolsTest, CyrillicNamesUpperCaseAlikeInLoadAndSave) {
    UseSym("[Main]\nSymbolID=1\nSynonymID=3\n[Synonym]\n3=моё^^1\n"
           "[Symbol]\n1=евро^0^0^1^Евро^4^0^0^0^^3^рубль\n");
    TKxPortfolio& p = Load();
    TSymbolBasic* s = GetSymbolByID(1);
    // Upper-casing handles Cyrillic, so loading stores "ЕВРО" and "МОЁ", including Ё.
    EXPECT_EQ(s->UpperName, "ЕВРО");
    EXPECT_EQ(Synonym(3)->UpperName, "МОЁ");
    EXPECT_EQ(Find("ЕВРО"), s);
    EXPECT_EQ(Find("РУБЛЬ", Synonym(3)), s);
    // Saving keeps the same capitals.
    ASSERT_TRUE(EditSymbol("Name", "фунт"));
    // Renaming through the table recomputes UpperName and moves the index entry, so the old
    // capitals no longer find the symbol.
    EXPECT_EQ(s->UpperName, "ФУНТ");
    EXPECT_EQ(Find("ФУНТ"), s);
    EXPECT_EQ(Find("ЕВРО"), nullptr);
    ASSERT_TRUE(PostSymbol("ёлка", ""));
    EXPECT_EQ(Find("ЁЛКА")->Name, "ёлка");
    // And a reload agrees.
    SymFile();
    Load();
    EXPECT_EQ(Find("ФУНТ")->ID, 1);
    EXPECT_EQ(Find("ЁЛКА")->ID, 2);
    EXPECT_EQ(Find("РУБЛЬ", Synonym(3))->ID, 1);
    (void)p;
}

// ---- Edits ----

TEST_F(SymbolsTest, EditsWriteTheEntries) {
    TKxPortfolio& p = Load();
    int changed = 0, saved = 0, deleted = 0;
    QObject::connect(&p, &TKxPortfolio::symbolsChanged, [&] { ++changed; });
    QObject::connect(&p, &TKxPortfolio::newSymbolSaved, [&](TSymbolBasic*) { ++saved; });
    QObject::connect(&p, &TKxPortfolio::symbolDeleted, [&](TSymbolBasic*) { ++deleted; });

    // A new symbol: the next ID, Round 4 by default.
    ASSERT_TRUE(PostSymbol("EUR", "Euro"));
    TSymbolBasic* eur = GetSymbolByID(1);
    ASSERT_NE(eur, nullptr);
    // The Object column holds the TSymbolBasic pointer as an integer, which is how table rows map
    // to symbol objects.
    EXPECT_EQ(p.SymbolTable().AsInteger("Object"), TKxMemTable::PointerValue(eur).toLongLong());
    EXPECT_EQ(eur->Round, 4);
    EXPECT_EQ(eur->Comment, "Euro");
    EXPECT_EQ(eur->DisplayFormat, "#,##0.0000");
    EXPECT_EQ(Find("EUR"), eur);
    EXPECT_EQ(SymFile(),
              "[Main]\nSymbolID=1\nSynonymID=2\n\n[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^\n");
    // Posting a new symbol emits newSymbolSaved once and symbolsChanged once, and it is written
    // with ID 1 and Round 4.
    EXPECT_EQ(saved, 1);
    EXPECT_EQ(changed, 1);

    // Its name in GALVORIN: written with the synonym and into the symbol's entry.
    ASSERT_TRUE(SetSynonymValue(1, "eurusd"));
    // A value for synonym 1 also sets the symbol's GalvorinName in capitals. The entry keeps the
    // value as typed, and synonym 1 now gets its own line.
    EXPECT_EQ(eur->GalvorinName, "EURUSD");
    EXPECT_EQ(Find("EURUSD", Synonym(1)), eur);
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=1\nSynonymID=2\n"
                         "\n[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^^1^eurusd\n"
                         "\n[Synonym]\n1=GALVORIN^Galvorin^0\n");

    // A new synonym whose value is one blank: the symbol's own name.
    TKxMemTable& yt = p.SynonymTable();
    yt.Append();
    yt.SetValue("Name", "Cmc");
    yt.SetValue("Comment", "CMC feed");
    // A value of one blank stands for the symbol's own name, so it is stored and linked as "EUR".
    yt.SetValue("Value", " ");
    ASSERT_TRUE(yt.Post());
    EXPECT_EQ(yt.AsInteger("ID"), 3);
    EXPECT_EQ(yt.AsString("Value"), "EUR");
    EXPECT_EQ(Find("EUR", Synonym(3)), eur);
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=1\nSynonymID=3\n"
                         "\n[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^^1^eurusd^3^EUR\n"
                         "\n[Synonym]\n1=GALVORIN^Galvorin^0\n3=Cmc^CMC feed^1\n");

    // Edit the symbol: name, round and comment go to the entry.
    ASSERT_TRUE(EditSymbol("Round", 5));
    ASSERT_TRUE(EditSymbol("Comment", "Euro / US Dollar"));
    EXPECT_EQ(eur->Round, 5);
    EXPECT_FLOAT_EQ(eur->Point, 0.00001f);
    EXPECT_EQ(eur->Comment, "Euro / US Dollar");
    EXPECT_EQ(saved, 1); // not new any more
    // newSymbolSaved fires only for new symbols. symbolsChanged rose from 1 to 5 over the synonym
    // and symbol posts between.
    EXPECT_EQ(changed, 5);

    // Deleting a deletable synonym marks its entry; the standard ones stay.
    ASSERT_TRUE(yt.Locate("ID", 3));
    ASSERT_TRUE(yt.Delete());
    ASSERT_TRUE(yt.Locate("ID", 1));
    EXPECT_FALSE(yt.Delete());
    EXPECT_EQ(yt.rowCount(), 2);
    // Deleting synonym 3 only marks its line "*Cmc". Its links stay in memory until the portfolio
    // is loaded again.
    EXPECT_EQ(Find("EUR", Synonym(3)), eur); // in memory until the next start

    // Clearing a value removes the link.
    ASSERT_TRUE(SetSynonymValue(1, ""));
    EXPECT_EQ(Find("EURUSD", Synonym(1)), nullptr);
    EXPECT_TRUE(Synonym(1)->Links.isEmpty());
    // Clearing synonym 1's value removes the link and GalvorinName. The rewritten entry has no
    // pairs left, since synonym 3 is deleted.
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=1\nSynonymID=3\n"
                         "\n[Symbol]\n1=EUR^0^0^1^Euro / US Dollar^5^0^0^0^\n"
                         "\n[Synonym]\n1=GALVORIN^Galvorin^0\n3=*Cmc^CMC feed^1\n");

    // Deleting the symbol marks the entry and keeps the object.
    ASSERT_TRUE(p.SymbolTable().Delete());
    // Deleting the symbol marks its entry "*EUR" and emits symbolDeleted, but the object stays
    // reachable by ID and name. It loses its catalogue slot and its table row.
    EXPECT_TRUE(eur->Deleted);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(GetSymbolByID(1), eur);
    EXPECT_EQ(Find("EUR"), eur); // lookups do not skip it
    int id = 0;
    EXPECT_FALSE(CatalogueSymbolID(1, id));
    EXPECT_EQ(p.SymbolTable().rowCount(), 0);

    // The deleted ID is not given again.
    ASSERT_TRUE(PostSymbol("GBP", "Pound", 4));
    // GBP takes ID 2 because the counter keeps counting over the deleted ID 1, and Round 4 is set
    // explicitly.
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=2\nSynonymID=3\n"
                         "\n[Symbol]\n1=*EUR^0^0^1^Euro / US Dollar^5^0^0^0^\n"
                         "2=GBP^0^0^1^Pound^4^0^0^0^\n"
                         "\n[Synonym]\n1=GALVORIN^Galvorin^0\n3=*Cmc^CMC feed^1\n");
    EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(SymbolsTest, StandardSynonymsKeepNameAndStay) {
    TKxPortfolio& p = Load();
    TKxMemTable& yt = p.SynonymTable();
    ASSERT_TRUE(yt.Locate("ID", 2));
    yt.SetValue("Name", "mine");
    yt.SetValue("CanDelete", 1);
    ASSERT_TRUE(yt.Post());
    // For a standard synonym the post succeeds but the name and CanDelete are put back, so only
    // the comment is written and the line ends in 0.
    EXPECT_EQ(yt.AsString("Name"), "SIGNAL");
    EXPECT_EQ(Synonym(2)->UpperName, "SIGNAL");
    EXPECT_FALSE(yt.Delete());
    EXPECT_EQ(SymFile(), "[Main]\nSymbolID=0\nSynonymID=2\n\n[Synonym]\n2=SIGNAL^Signal^0\n");
}

TEST_F(SymbolsTest, GalvorinNameFollowsEditsAtOnce) {
    UseSym("[Main]\nSymbolID=2\nSynonymID=3\n[Synonym]\n3=cmc^^1\n"
           "[Symbol]\n1=EUR^0^0^1^^4^0^0^0^^1^EURUSD\n2=ABC^0^0^1^^4^0^0^0^\n");
    TKxPortfolio& p = Load();
    TSymbolBasic* eur = GetSymbolByID(1);
    TSymbolBasic* abc = GetSymbolByID(2);
    EXPECT_EQ(eur->GalvorinName, "EURUSD");
    ASSERT_TRUE(SetSynonymValue(1, "eur.usd"));
    // GalvorinName follows each post to synonym 1 at once, in capitals; other synonyms never
    // change it.
    EXPECT_EQ(eur->GalvorinName, "EUR.USD");
    ASSERT_TRUE(SetSynonymValue(3, "OTHER")); // another synonym does not touch it
    EXPECT_EQ(eur->GalvorinName, "EUR.USD");
    ASSERT_TRUE(SetSynonymValue(1, ""));
    EXPECT_EQ(eur->GalvorinName, "");
    // For the symbol that is current, not the others.
    p.SymbolTable().Locate("ID", 2);
    // Only the current symbol's link changes, so abc gets ABCUSD while eur stays empty.
    ASSERT_TRUE(SetSynonymValue(1, "abcusd"));
    EXPECT_EQ(abc->GalvorinName, "ABCUSD");
    EXPECT_EQ(eur->GalvorinName, "");
}

TEST_F(SymbolsTest, BreakingCharactersAreRefused) {
    UseSym("[Main]\nSymbolID=1\nSynonymID=3\n[Synonym]\n3=cmc^^1\n"
           "[Symbol]\n1=EUR^0^0^1^Euro^4^0^0^0^\n");
    TKxPortfolio& p = Load();
    const std::string before = SymFile();
    const QString nameMsg = "Имя символа не может содержать знаки «^», «=» и перевод строки.";
    const QString commentMsg = "Описание не может содержать знак «^» и перевод строки.";
    const QString synonymMsg = "Имя синонима не может содержать знак «^» и перевод строки.";
    const QString valueMsg = "Имя символа в синониме не может содержать знак «^» и перевод строки.";
    // Each case posts a bad value to the symbol or synonym table and expects Post to fail with
    // exactly one warning prompt carrying only an OK button. The edit is cancelled before the next
    // case.
    struct Case {
        bool symbolTable;
        const char* field;
        const char* value;
        QString message;
    };
    const Case cases[] = {
        {true, "Name", "EU^R", nameMsg},      {true, "Name", "EU=R", nameMsg},
        {true, "Name", "EU\nR", nameMsg},     {true, "Name", "EU\rR", nameMsg},
        {true, "Comment", "a^b", commentMsg}, {true, "Comment", "a\r\nb", commentMsg},
        {false, "Name", "c^d", synonymMsg},   {false, "Name", "c\nd", synonymMsg},
        {false, "Comment", "x^", commentMsg}, {false, "Value", "EUR^X", valueMsg},
        {false, "Value", "EUR\n", valueMsg},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.value);
        env.prompter.asked.clear();
        TKxMemTable& t = c.symbolTable ? p.SymbolTable() : p.SynonymTable();
        // Synonym edits go to synonym 3 so that Value is a link for EUR, the only symbol and so
        // the current one.
        if (!c.symbolTable) t.Locate("ID", 3);
        t.SetValue(c.field, QString::fromUtf8(c.value));
        EXPECT_FALSE(t.Post());
        ASSERT_THAT(env.prompter.asked, SizeIs(1));
        EXPECT_EQ(env.prompter.asked[0].text, c.message);
        EXPECT_EQ(env.prompter.asked[0].kind, TMsgDlgType::Warning);
        EXPECT_EQ(env.prompter.asked[0].buttons, TMsgDlgButtons(mbOK));
        t.Cancel();
    }
    // No refused edit reaches the file or the objects, and no link was added to synonym 3.
    EXPECT_EQ(SymFile(), before);
    EXPECT_EQ(GetSymbolByID(1)->Name, "EUR");
    EXPECT_EQ(Synonym(3)->Name, "cmc");
    EXPECT_TRUE(Synonym(3)->Links.isEmpty());

    // "=" is fine outside symbol names; the message follows the language.
    env.prompter.asked.clear();
    // "=" is refused only in symbol names, so a comment containing it posts.
    ASSERT_TRUE(EditSymbol("Comment", "a=b"));
    env.ctx.Tr().AddPair(nameMsg, "A symbol name cannot contain \"^\", \"=\" or line breaks.");
    env.ctx.Language = 1;
    // With Language 1 the warning text goes through the translator, so the English pair is shown.
    // The refused new symbol is cancelled and never joins the list.
    EXPECT_FALSE(PostSymbol("X=Y", ""));
    ASSERT_THAT(env.prompter.asked, SizeIs(1));
    EXPECT_EQ(env.prompter.asked[0].text,
              "A symbol name cannot contain \"^\", \"=\" or line breaks.");
    p.SymbolTable().Cancel();
    EXPECT_EQ(p.SymbolList().size(), 1);
}

TEST_F(SymbolsTest, FindSymbolIndexFollowsChanges) {
    TKxPortfolio& p = Load();
    ASSERT_TRUE(PostSymbol("X", ""));
    // Both names have capitals "X". The index keeps the first, ID 1, until that one is renamed,
    // after which "X" finds ID 2.
    ASSERT_TRUE(PostSymbol("x", "")); // same capitals: the first wins
    EXPECT_EQ(Find("X")->ID, 1);
    p.SymbolTable().Locate("ID", 1);
    ASSERT_TRUE(EditSymbol("Name", "Y")); // rename
    EXPECT_EQ(Find("X")->ID, 2);
    EXPECT_EQ(Find("Y")->ID, 1);
    ASSERT_TRUE(PostSymbol("Z", "")); // new
    EXPECT_EQ(Find("Z")->ID, 3);
    // Link edits.
    ASSERT_TRUE(SetSynonymValue(2, "Z1"));
    EXPECT_EQ(Find("Z1", Synonym(2))->ID, 3);
    // Changing a link's name replaces its index entry, so the old name Z1 no longer resolves.
    ASSERT_TRUE(SetSynonymValue(2, "Z2"));
    EXPECT_EQ(Find("Z1", Synonym(2)), nullptr);
    EXPECT_EQ(Find("Z2", Synonym(2))->ID, 3);
    // A symbol added from outside.
    auto* w = new TSymbol;
    w->ID = 10;
    w->SetName("w");
    // AddSymbol indexes a symbol created outside the tables under its capitals.
    ASSERT_TRUE(p.AddSymbol(w));
    EXPECT_EQ(Find("W"), w);
    // Direct changes are announced.
    w->UpperName = "V";
    // Writing UpperName directly does not touch the index; InvalidateIndex makes the next lookup
    // rebuild it.
    p.InvalidateIndex();
    EXPECT_EQ(Find("V"), w);
    EXPECT_EQ(Find("W"), nullptr);
}

TEST_F(SymbolsTest, PendingSynonymEditIsPostedBeforeTheSymbolMoves) {
    UseSym("[Main]\nSymbolID=2\nSynonymID=2\n"
           "[Symbol]\n1=EUR^0^0^1^^4^0^0^0^\n2=GBP^0^0^1^^4^0^0^0^\n");
    TKxPortfolio& p = Load();
    TKxMemTable& yt = p.SynonymTable();
    yt.Locate("ID", 1);
    yt.SetValue("Value", "EURUSD");
    // Moving the symbol cursor first posts the pending synonym edit for EUR, then refills the
    // synonym rows for GBP.
    ASSERT_TRUE(p.SymbolTable().Next());
    EXPECT_EQ(GetSymbolByID(1)->GalvorinName, "EURUSD");
    EXPECT_EQ(yt.RowValue(0, "Value"), ""); // refilled for GBP
    EXPECT_THAT(SymFile(), HasSubstr("1=EUR^0^0^1^^4^0^0^0^^1^EURUSD\n"));
    // A refused synonym post keeps the symbol where it is.
    yt.SetValue("Value", "GBP^");
    // "^" makes the synonym post fail, and that failure blocks the symbol table from moving, so it
    // stays on ID 2.
    EXPECT_FALSE(p.SymbolTable().Prior());
    EXPECT_EQ(p.SymbolTable().AsInteger("ID"), 2);
}

TEST_F(SymbolsTest, LanguageSwitchRewritesCatalogueComments) {
    UseSym("[Main]\nSymbolID=2\nSynonymID=2\n"
           "[Symbol]\n1=eur^0^0^1^Mine^4^0^0^0^\n2=OWN^0^0^1^Own^4^0^0^0^\n");
    TKxPortfolio& p = Load();
    const std::string before = SymFile();
    int posts = 0;
    p.SymbolTable().AfterPost = [&](TKxMemTable&) { ++posts; };
    // Switching language rewrites the comment of each symbol matching a catalogue name (eur is
    // EUR) with the catalogue description. OWN keeps its comment.
    p.SetPotfolioLang(1);
    EXPECT_EQ(GetSymbolByID(1)->Comment, "Euro / US Dollar");
    EXPECT_EQ(p.SymbolTable().RowValue(0, "Comment"), "Euro / US Dollar");
    EXPECT_EQ(GetSymbolByID(2)->Comment, "Own");
    p.SetPotfolioLang(0);
    EXPECT_EQ(p.SymbolTable().RowValue(0, "Comment"), "Евро / Доллар США");
    // The new comments go into the objects and table rows without a post and without touching the
    // file.
    EXPECT_EQ(posts, 0);
    EXPECT_EQ(SymFile(), before);
}

// ---- Quotes ----

TEST_F(SymbolsTest, QouteProcessFollowsTheServerDay) {
    // Times are fractions of a day. The server day starts at 23:00 GMT, so 22.99 h is still server
    // day 0 and 23 h opens day 1. At 47.5 h it is 00:30 on server day 2.
    env.ctx.TimeGMT = -3.0 / 24;    // local GMT+3
    env.ctx.TimeGMTGMT1 = 1.0 / 24; // server GMT+1
    TKxPortfolio& p = Fresh();
    auto* s = new TSymbol;
    s->ID = 5;
    ASSERT_TRUE(p.AddSymbol(s));
    int quoted = 0, lookups = 0;
    QObject::connect(&p, &TKxPortfolio::symbolQuoted, [&](TSymbolBasic* q) {
        EXPECT_EQ(q, s);
        ++quoted;
    });
    // ServiceName is called only when ServiceID differs from the previous quote's: once for 7 and
    // once when it turns 8 at the sixth quote. 7 maps to "Internet" and 8 to "Random", which
    // becomes LastSource.
    p.ServiceName = [&](int id) {
        ++lookups;
        return id == 7 ? QStringLiteral("Internet") : QStringLiteral("Random");
    };

    const double d = EncodeDate(2026, 12, 14);
    struct Step {
        double gmt; // hours from day d, GMT
        float bid;
        float open, high, low;
        int serverDay; // days after d
    };
    // On a new server day the bid sets open, high and low. A zero bid never becomes the low, and
    // if a day opens at zero, the first non-zero bid fills open and low.
    const Step steps[] = {
        {10, 1.10f, 1.10f, 1.10f, 1.10f, 0},    // first quote: a new day
        {11, 1.12f, 1.10f, 1.12f, 1.10f, 0},    // a new high
        {12, 1.05f, 1.10f, 1.12f, 1.05f, 0},    // a new low
        {13, 0.0f, 1.10f, 1.12f, 1.05f, 0},     // a zero bid is not a low
        {22.99, 1.07f, 1.10f, 1.12f, 1.05f, 0}, // 23:59 on the server
        {23, 1.09f, 1.09f, 1.09f, 1.09f, 1},    // 00:00 on the server: a new day
        {25, 0.0f, 1.09f, 1.09f, 1.09f, 1},     // still not a low
        {47.5, 0.0f, 0.0f, 0.0f, 0.0f, 2},      // a new day opening with no price
        {49, 1.2f, 1.2f, 1.2f, 1.2f, 2},        // fills the empty open and low
        {50, 1.19f, 1.2f, 1.2f, 1.19f, 2},
    };
    float prevBid = 0;
    int n = 0;
    for (const Step& st : steps) {
        SCOPED_TRACE(st.gmt);
        TQuote q;
        q.SymbolID = 5;
        q.ServiceID = n < 5 ? 7 : 8;
        q.Time = d + st.gmt / 24;
        q.Bid = st.bid;
        q.Ask = st.bid + 0.0002f;
        q.Stream = "S";
        // TickMark is reset before each quote to show that processing sets it (and TickMark2) to 3
        // every time.
        s->TickMark = 0;
        p.QouteProcess(q, "Internet");
        ++n;
        EXPECT_EQ(s->DayOpen, st.open);
        EXPECT_EQ(s->DayHigh, st.high);
        EXPECT_EQ(s->DayLow, st.low);
        EXPECT_EQ(s->LastDay, DayNumber(d) + st.serverDay);
        EXPECT_EQ(s->PrevBid, prevBid);
        EXPECT_EQ(s->Bid, st.bid);
        EXPECT_EQ(s->Ask, q.Ask);
        // LastTime is the quote time turned back to local, 3 h later than GMT.
        EXPECT_DOUBLE_EQ(s->LastTime, q.Time + 3.0 / 24);
        EXPECT_EQ(s->LastStream, "S");
        EXPECT_EQ(s->TickMark, 3);
        EXPECT_EQ(s->TickMark2, 3);
        EXPECT_EQ(s->LastSource, n <= 5 ? "Internet" : "Random");
        prevBid = st.bid;
    }
    EXPECT_EQ(quoted, n);
    EXPECT_EQ(lookups, 2); // only when the service changes

    // Unknown symbols are left alone.
    TQuote q;
    q.SymbolID = 6;
    // A quote for an ID not in the portfolio emits nothing.
    p.QouteProcess(q, "Internet");
    EXPECT_EQ(quoted, n);
    // Failures are logged under the service's name.
    p.ServiceName = [](int) -> QString { throw std::runtime_error("boom"); };
    q.SymbolID = 5;
    q.ServiceID = 9;
    // An exception from ServiceName is caught and logged with the second argument, "Random", as
    // prefix. ServiceID 9 differs from the last quote's 8, so the lookup runs.
    p.QouteProcess(q, "Random");
    EXPECT_THAT(Errors(), ElementsAre(HasSubstr("Random.QouteProcess: boom")));
}

TEST_F(SymbolsTest, DayDataRoundTrip) {
    // TimeGMT1 places the server 2 h behind local time, which decides LastDay when day data is
    // loaded.
    env.ctx.TimeGMT1 = -2.0 / 24; // server is local - 2 h
    UseSym("[Main]\nSymbolID=3\nSynonymID=2\n[Symbol]\n"
           "1=EUR^0^0^1^^4^0^0^0^\n2=JPY^0^0^1^^2^0^0^0^\n3=OLD^0^0^1^^2^0^0^0^\n");
    TKxPortfolio& p = Load();
    TSymbolBasic* eur = GetSymbolByID(1);
    TSymbolBasic* jpy = GetSymbolByID(2);
    eur->Bid = 1.0835f;
    eur->Ask = 1.08365f;
    eur->DayOpen = 1.0801f;
    eur->DayHigh = 1.0899f;
    eur->DayLow = 1e-5f;
    eur->LastTime = EncodeDateTime(QDate(2026, 12, 15), QTime(1, 30));
    jpy->Bid = 155.25f;
    jpy->LastTime = EncodeDateTime(QDate(2026, 12, 15), QTime(3, 0));
    p.SymbolTable().Locate("ID", 3);
    // Deleting ID 3 marks its entry, so SaveDayData skips it and the next load drops it.
    p.SymbolTable().Delete(); // a deleted symbol keeps no day values
    p.SaveDayData();
    const std::string file = SymFile();
    // Day values go to [DayData] as Name_Field keys, with floats written in short form such as
    // 1e-05.
    EXPECT_THAT(file, HasSubstr("\n[DayData]\nEUR_Bid=1.0835\nEUR_Ask=1.08365\nEUR_Open=1.0801\n"
                                "EUR_High=1.0899\nEUR_Low=1e-05\nEUR_DTimef="));
    EXPECT_THAT(file, Not(HasSubstr("OLD_")));

    int loaded = 0;
    TKxPortfolio& again = Load();
    QObject::connect(&again, &TKxPortfolio::dayDataLoaded, [&] { ++loaded; });
    // LoadDayData emits dayDataLoaded once after reading the values back.
    again.LoadDayData();
    EXPECT_EQ(loaded, 1);
    TSymbolBasic* e = GetSymbolByID(1);
    EXPECT_EQ(e->Bid, 1.0835f);
    EXPECT_EQ(e->Ask, 1.08365f);
    EXPECT_EQ(e->DayOpen, 1.0801f);
    EXPECT_EQ(e->DayHigh, 1.0899f);
    EXPECT_EQ(e->DayLow, 1e-5f);
    EXPECT_DOUBLE_EQ(e->LastTime, EncodeDateTime(QDate(2026, 12, 15), QTime(1, 30)));
    // 01:30 local is 23:30 of the day before on the server.
    EXPECT_EQ(e->LastDay, DayNumber(EncodeDate(2026, 12, 14)));
    EXPECT_EQ(GetSymbolByID(2)->Bid, 155.25f);
    // 03:00 local is 01:00 on the server, still the same day, unlike EUR's 01:30.
    EXPECT_EQ(GetSymbolByID(2)->LastDay, DayNumber(EncodeDate(2026, 12, 15)));
    EXPECT_THAT(ListIds(), ElementsAre(1, 2)); // OLD went with its entry
    EXPECT_THAT(Errors(), IsEmpty());
}

} // namespace
} // namespace kx
