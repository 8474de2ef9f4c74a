// The portfolio page, the catalogue dialog, the selection groups and the
// symbol choice dialogs on an offscreen display, over a real portfolio in a
// temporary program folder.
#include "kx_TestModal.h"
#include "kx_TestSupport.h"
#include "mn_Catalogue.h"
#include "mn_IniFile.h"
#include "mn_Portfolio.h"
#include "mn_Select.h"
#include "mn_Translator.h"
#include "sr_Registry.h"
#include "sr_Service.h"
#include "ws_Catalogue.h"
#include "ws_Symbols.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

// The internet source as far as restarts go.
class TFakeNet : public TService {
public:
    // Counted as a quote source. The tests see restarts through the number of Stop calls and the
    // source code of each Start, and State reads 1 while running and 0 while stopped.
    explicit TFakeNet(int id) : TService(id) { IsQuoteSource = true; }
    QString ClassName() const override { return QStringLiteral("TsrNetClientFX"); }
    void Start(const TStartSource& source) override {
        starts.append(source.Code);
        State = 1;
    }
    void Stop() override {
        ++stops;
        State = 0;
    }
    QList<int> starts;
    int stops = 0;
};

// Each test loads a fresh portfolio and shows its page. The prompter records the messages it is
// asked and returns the answers queued for it.
class PortfolioPage : public ::testing::Test {
protected:
    TLogPanel panel;
    test::KxTestEnv env;
    std::unique_ptr<TKxPortfolio> portfolio;
    std::unique_ptr<TfrmPortfolioPage> page;

    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        env.ctx.SetPrompter(&env.prompter);
        portfolio = std::make_unique<TKxPortfolio>();
        portfolio->Load();
        page = std::make_unique<TfrmPortfolioPage>(portfolio.get());
        page->resize(700, 400);
        page->show();
    }
    void TearDown() override {
        // The catalogue dialog is a single instance that can still be open when a test ends. It is
        // deleted before the page and the portfolio it works on.
        if (TfrmCatalogue* c = TfrmCatalogue::Current()) delete c;
        page.reset();
        portfolio.reset();
    }

    // The symbol's raw line in the Symbol section, keyed by ID. After ten caret-separated fields
    // come the synonym links as index^value pairs, for example 1^EURUSD^2^EUR A0-FX^3^EUR.
    QString SymEntry(int id) const {
        return env.ctx.Sym->ReadString(QStringLiteral("Symbol"), QString::number(id), QString());
    }
    // Returns -1 when the name is not offered, which the callers' ASSERT_GE turns into a failure.
    int CatalogueRow(TfrmCatalogue* dlg, const QString& name) const {
        for (int i = 0; i < dlg->Items().size(); ++i)
            if (dlg->Items()[i].Name == name) return i;
        return -1;
    }
    // Adds catalogue entries through the dialog, as the user does.
    void AddFromCatalogue(const QStringList& names) {
        TfrmCatalogue* dlg = page->OpenCatalogue();
        ASSERT_NE(dlg, nullptr);
        for (const QString& n : names) {
            const int row = CatalogueRow(dlg, n);
            ASSERT_GE(row, 0) << n.toStdString();
            dlg->SetChecked(row, true);
        }
        dlg->AddButton()->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Button 0 starts a new synonym row and button 1 posts it. Editing being false shows the post
    // went through.
    void AddSynonymNamed(const QString& name) {
        page->SynonymButton(0)->click();
        TKxMemTable& yt = portfolio->SynonymTable();
        yt.SetValue(QStringLiteral("Name"), name);
        page->SynonymButton(1)->click();
        ASSERT_FALSE(yt.Editing());
    }
    // Searches the whole list, deleted symbols included, so tests can check the Deleted flag.
    TSymbolBasic* Symbol(const QString& name) const {
        for (TSymbolBasic* s : portfolio->SymbolList())
            if (s->Name == name) return s;
        return nullptr;
    }
    // Names in column 0 in the grid's row order, as the user sees them.
    QStringList GridNames() const {
        QStringList names;
        QAbstractItemModel* m = page->SymbolGrid()->model();
        for (int r = 0; r < m->rowCount(); ++r) names.append(m->index(r, 0).data().toString());
        return names;
    }
    QStringList Errors() const { return test::ErrorLines(panel); }
};

TEST_F(PortfolioPage, CatalogueAddsASymbolWithItsLinksByteForByte) {
    // With a third synonym, CMC, added, the new symbol's line carries a third link, 3^EUR.
    AddSynonymNamed(QStringLiteral("CMC"));
    TfrmCatalogue* dlg = page->OpenCatalogue();
    ASSERT_NE(dlg, nullptr);
    // The portfolio is empty, so every catalogue entry is offered and row 0 is current.
    EXPECT_EQ(dlg->ItemCount(), kCatalogueCount);
    EXPECT_EQ(dlg->List()->currentRow(), 0);
    const int row = CatalogueRow(dlg, QStringLiteral("EUR"));
    ASSERT_GE(row, 0);
    // The list text pads the name to eight characters ("EUR" plus five spaces) before the
    // description.
    EXPECT_EQ(dlg->List()->item(row)->text(), QStringLiteral("EUR     Евро / Доллар США"));
    EXPECT_EQ(dlg->Items()[row].GalvorinName, QStringLiteral("EURUSD"));
    EXPECT_EQ(dlg->HelpText()->toPlainText().split(QLatin1Char('\n')).size(), 6);
    // Only one dialog at a time.
    EXPECT_EQ(page->OpenCatalogue(), dlg);
    dlg->SetChecked(row, true);
    dlg->AddButton()->click();
    // The dialog closes itself after Add, and the deferred delete is delivered here.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    EXPECT_EQ(TfrmCatalogue::Current(), nullptr);
    TSymbolBasic* eur = Symbol(QStringLiteral("EUR"));
    ASSERT_NE(eur, nullptr);
    // Round 4 comes from the catalogue entry and is the sixth field of the stored line.
    EXPECT_EQ(eur->Round, 4);
    EXPECT_EQ(SymEntry(eur->ID),
              QStringLiteral("EUR^0^0^1^Евро / Доллар США^4^0^0^0^^1^EURUSD^2^EUR A0-FX^3^EUR"));
    EXPECT_EQ(GridNames(), QStringList{QStringLiteral("EUR")});
    EXPECT_TRUE(Errors().isEmpty()) << Errors().join('\n').toStdString();
}

TEST_F(PortfolioPage, GridsShowRowsInNameOrderAndACommentEditReachesTheFile) {
    AddFromCatalogue({QStringLiteral("JPY"), QStringLiteral("EUR"), QStringLiteral("GBP")});
    // Added in the order JPY, EUR, GBP, but listed by name.
    EXPECT_EQ(GridNames(), (QStringList{"EUR", "GBP", "JPY"}));
    EXPECT_EQ(page->SynonymGrid()->model()->rowCount(), 2);

    // Selecting a row in the grid moves the table and refills the synonym values.
    QAbstractItemModel* m = page->SymbolGrid()->model();
    // Row 2 is JPY in name order, and the synonym values follow it (USDJPY).
    page->SymbolGrid()->setCurrentIndex(m->index(2, 0));
    EXPECT_EQ(portfolio->CurrentSymbol(), Symbol(QStringLiteral("JPY")));
    EXPECT_EQ(page->SynonymGrid()->model()->index(0, 1).data().toString(), "USDJPY");

    // An in-place edit of the comment (the grid's commit) posts and saves.
    ASSERT_TRUE(m->setData(m->index(0, 2), QStringLiteral("Euro mine")));
    // Column 2 is the comment. The commit posts at once, so both the symbol and its stored line
    // change.
    TSymbolBasic* eur = Symbol(QStringLiteral("EUR"));
    EXPECT_EQ(eur->Comment, "Euro mine");
    EXPECT_TRUE(SymEntry(eur->ID).startsWith("EUR^0^0^1^Euro mine^4^0^0^0^^1^EURUSD"));

    // A refused comment is cancelled, the file keeps the old one.
    EXPECT_FALSE(m->setData(m->index(0, 2), QStringLiteral("bad^text")));
    // A comment holding the caret field separator is refused: setData returns false and the stored
    // line keeps "Euro mine".
    EXPECT_TRUE(SymEntry(eur->ID).startsWith("EUR^0^0^1^Euro mine^"));
}

TEST_F(PortfolioPage, SearchPositionsOnTheNearestSymbolInNameOrder) {
    AddFromCatalogue({QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY"),
                      QStringLiteral("AUD")});
    struct Case {
        const char* text;
        const char* symbol;
    } cases[] = {{"g", "GBP"}, {"EUR", "EUR"}, {"c", "EUR"}, {"j", "JPY"},
                 {"zzz", "JPY"}, {"", "AUD"}};
    // Each text goes to the first name not below it, or to the last name when none is: "g" gives
    // GBP, "c" gives EUR, "zzz" gives JPY, and an empty text gives the first name, AUD.
    for (const Case& c : cases) {
        page->SearchEdit()->setText(QString::fromUtf8(c.text));
        EXPECT_EQ(portfolio->CurrentSymbol(), Symbol(QString::fromUtf8(c.symbol))) << c.text;
        EXPECT_EQ(page->SymbolGrid()->currentIndex().data().toString(),
                  QString::fromUtf8(c.symbol));
    }
}

TEST_F(PortfolioPage, CatalogueOffersDeletedSymbolsAgainAndSaysWhenAllAreHeld) {
    AddFromCatalogue({QStringLiteral("EUR")});
    {
        // The language 0 offer holds every catalogue entry except EUR, which is already held.
        const QList<TCatalogueItem> offer = CatalogueOffer(portfolio.get(), 0);
        EXPECT_EQ(offer.size(), kCatalogueCount - 1);
    }
    // Delete EUR through the navigator (asked, answered Yes).
    page->SearchEdit()->setText(QStringLiteral("EUR"));
    // The delete asks once, and the queued Yes confirms it.
    env.prompter.answers = {mrYes};
    page->SymbolButton(1)->click();
    // The symbol is only marked Deleted, and the offer counts it again.
    ASSERT_TRUE(Symbol(QStringLiteral("EUR"))->Deleted);
    EXPECT_EQ(CatalogueOffer(portfolio.get(), 0).size(), kCatalogueCount);

    // Everything held: only the message, no dialog.
    QStringList all;
    // Catalogue entries are numbered from 1 to kCatalogueCount.
    for (int i = 1; i <= kCatalogueCount; ++i) all.append(QString::fromUtf8(CatalogueEntry(i)->Name));
    AddFromCatalogue(all);
    env.prompter.asked.clear();
    // With nothing left to offer, no dialog opens and a single OK message is shown.
    EXPECT_EQ(page->OpenCatalogue(), nullptr);
    EXPECT_EQ(TfrmCatalogue::Current(), nullptr);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text, "Все символы уже добавлены в ваш портфель.");
    EXPECT_EQ(env.prompter.asked[0].buttons, TMsgDlgButtons(mbOK));
}

TEST_F(PortfolioPage, ASymbolAddedMeanwhileIsAskedAboutAndNoSkipsIt) {
    TfrmCatalogue* dlg = page->OpenCatalogue();
    ASSERT_NE(dlg, nullptr);
    dlg->SetChecked(CatalogueRow(dlg, QStringLiteral("EUR")), true);
    dlg->SetChecked(CatalogueRow(dlg, QStringLiteral("GBP")), true);
    // EUR reaches the portfolio while the dialog is open.
    TKxMemTable& st = portfolio->SymbolTable();
    // A row appended straight into the table, in lower case, arrives while the dialog is open. The
    // duplicate check matches it against EUR regardless of case.
    ASSERT_TRUE(st.Append());
    st.SetValue(QStringLiteral("Name"), QStringLiteral("eur"));
    ASSERT_TRUE(st.Post());
    // No skips EUR, but the other checked entries are still added.
    env.prompter.answers = {mrNo};
    dlg->AddButton()->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              "Символ EUR уже есть в портфеле. Добавить его повторно?");
    // eur sorts before GBP, so the name order ignores case.
    EXPECT_EQ(GridNames(), (QStringList{"eur", "GBP"}));
}

TEST_F(PortfolioPage, ABatchFromTheCatalogueRestartsTheInternetSourceOnce) {
    // For this test the registry holds the fake as its net client.
    TKxServices services;
    TFakeNet net(7);
    services.NetClient = &net;
    // State 1 marks the source as running. The last step shows that a stopped source is not
    // restarted.
    net.State = 1;
    AddFromCatalogue({QStringLiteral("EUR"), QStringLiteral("GBP"), QStringLiteral("JPY")});
    // Three symbols in one batch cause a single stop and a single start, with source code 4.
    EXPECT_EQ(net.stops, 1);
    EXPECT_EQ(net.starts, QList<int>{4});

    // A symbol added by hand restarts it by itself.
    page->SymbolButton(0)->click();
    // While a new symbol is being edited, the synonym panel is disabled. Posting with button 2
    // enables it again.
    EXPECT_FALSE(page->SynonymPanel()->isEnabled());
    portfolio->SymbolTable().SetValue(QStringLiteral("Name"), QStringLiteral("MINE"));
    page->SymbolButton(2)->click();
    EXPECT_TRUE(page->SynonymPanel()->isEnabled());
    // The symbol posted by hand restarts the source on its own: one more stop and one more start.
    EXPECT_EQ(net.stops, 2);
    EXPECT_EQ(net.starts, (QList<int>{4, 4}));

    // A stopped source stays stopped.
    net.State = 0;
    // The source reads as stopped, so adding CHF neither stops nor starts it.
    AddFromCatalogue({QStringLiteral("CHF")});
    EXPECT_EQ(net.stops, 2);
    // net is declared after services and is destroyed before it, so the pointer is cleared first.
    services.NetClient = nullptr;
}

TEST_F(PortfolioPage, TheSymbolChoiceDoesNotOfferDeletedSymbols) {
    AddFromCatalogue({QStringLiteral("GBP"), QStringLiteral("EUR"), QStringLiteral("JPY")});
    page->SearchEdit()->setText(QStringLiteral("GBP"));
    env.prompter.answers = {mrYes};
    page->SymbolButton(1)->click();
    ASSERT_TRUE(Symbol(QStringLiteral("GBP"))->Deleted);

    // The choice dialog is one shared instance, and Fill rebuilds its list without the deleted
    // GBP.
    TfrmSelectSym* dlg = TfrmSelectSym::Instance();
    dlg->Fill();
    QStringList offered;
    for (int i = 0; i < dlg->List()->count(); ++i) offered.append(dlg->List()->item(i)->text());
    EXPECT_EQ(offered, (QStringList{"EUR", "JPY"}));

    // Ok with a row chosen gives its ID; Cancel gives nothing; the dialog is reused.
    test::OnModal<TfrmSelectSym>([](TfrmSelectSym* w) {
        // The handler acts on the dialog while Choose shows it. Row 1 is JPY.
        w->List()->setCurrentRow(1);
        w->OkButton()->click();
    });
    int id = 0;
    // Choose returns true and writes the ID only when Ok is pressed.
    EXPECT_TRUE(TfrmSelectSym::Choose(id));
    EXPECT_EQ(id, Symbol(QStringLiteral("JPY"))->ID);
    test::OnModal<TfrmSelectSym>([](TfrmSelectSym* w) { w->CancelButton()->click(); });
    id = 0;
    // Cancel returns false and leaves id at 0.
    EXPECT_FALSE(TfrmSelectSym::Choose(id));
    EXPECT_EQ(id, 0);
    // Both runs used the same instance.
    EXPECT_EQ(TfrmSelectSym::Instance(), dlg);
}

TEST_F(PortfolioPage, SynonymsToggleHidesThePanel) {
    page->SynonymsToggle()->click();
    EXPECT_FALSE(page->SynonymPanel()->isVisible());
    page->SynonymsToggle()->click();
    EXPECT_TRUE(page->SynonymPanel()->isVisible());
}

TEST_F(PortfolioPage, FixingTheColumnKeepsTheNamesInPlaceAndSharesTheCurrentRow) {
    AddFromCatalogue({QStringLiteral("EUR"), QStringLiteral("GBP")});
    // The fixed view does not exist until the first toggle.
    EXPECT_EQ(page->FixedColumnView(), nullptr);
    page->FixColumnToggle()->click();
    QTableView* fixed = page->FixedColumnView();
    ASSERT_NE(fixed, nullptr);
    EXPECT_TRUE(fixed->isVisible());
    // It shows column 0 alone and is as wide as the grid's column 0, so the names stay where they
    // were.
    EXPECT_FALSE(fixed->isColumnHidden(0));
    EXPECT_TRUE(fixed->isColumnHidden(1));
    EXPECT_TRUE(fixed->isColumnHidden(2));
    EXPECT_EQ(fixed->width(), page->SymbolGrid()->columnWidth(0));
    // A click in the fixed column moves the portfolio's current symbol.
    fixed->setCurrentIndex(fixed->model()->index(1, 0));
    // Row 1 of the fixed view is GBP, and choosing it moves the portfolio's current symbol.
    EXPECT_EQ(portfolio->CurrentSymbol(), Symbol(QStringLiteral("GBP")));
    page->FixColumnToggle()->click();
    // The second toggle hides the view, and the pointer taken above stays valid.
    EXPECT_FALSE(fixed->isVisible());
}

TEST_F(PortfolioPage, EnterPostsPendingEditsAndTheSynonymGridAsksBeforeDeleting) {
    page->SymbolButton(0)->click();
    TKxMemTable& st = portfolio->SymbolTable();
    st.SetValue(QStringLiteral("Name"), QStringLiteral("MINE"));
    // Return on the grid posts the pending insert.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(page->SymbolGrid(), &enter);
    EXPECT_FALSE(st.Editing());
    ASSERT_NE(Symbol(QStringLiteral("MINE")), nullptr);
    // A symbol made by hand has an empty description, Round 4 and no links.
    EXPECT_EQ(SymEntry(Symbol(QStringLiteral("MINE"))->ID), "MINE^0^0^1^^4^0^0^0^");

    AddSynonymNamed(QStringLiteral("CMC"));
    TKxMemTable& yt = portfolio->SynonymTable();
    // The two standard synonyms plus CMC make three rows.
    ASSERT_EQ(yt.rowCount(), 3);
    // A link typed into the grid reaches the symbol's entry at once.
    QAbstractItemModel* sm = page->SynonymGrid()->model();
    // Row 2 is CMC, and its value is stored as link 3.
    ASSERT_TRUE(sm->setData(sm->index(2, 1), QStringLiteral("MINE.X")));
    EXPECT_EQ(SymEntry(Symbol(QStringLiteral("MINE"))->ID), "MINE^0^0^1^^4^0^0^0^^3^MINE.X");

    // No keeps the row; Yes deletes it; the standard synonyms stay whatever is answered.
    env.prompter.answers = {mrNo, mrYes, mrYes};
    // CMC is current after the edit. The first No keeps it, and the next call's Yes deletes it.
    page->DeleteSynonym();
    EXPECT_EQ(yt.rowCount(), 3);
    page->DeleteSynonym();
    EXPECT_EQ(yt.rowCount(), 2);
    // First moves to a standard synonym. Its delete is still asked, but the row stays although the
    // answer is Yes.
    yt.First();
    page->DeleteSynonym();
    EXPECT_EQ(yt.rowCount(), 2);
    // Each of the three deletes asked exactly once.
    EXPECT_EQ(env.prompter.asked.size(), 3);
}

TEST_F(PortfolioPage, SwitchingLanguageRetranslatesThePageAndTheDialogs) {
    // Loads the translation file kept with the sources, not single pairs.
    ASSERT_TRUE(env.ctx.Tr().Load(QStringLiteral(KX_SOURCE_DIR "/data/Kestrelix.mld")));
    TfrmCatalogue* dlg = page->OpenCatalogue();
    ASSERT_NE(dlg, nullptr);
    // The choice dialog exists before the switch, so the retranslation has to reach windows that
    // are already built.
    TfrmSelectSym* choice = TfrmSelectSym::Instance();
    SetProgramLanguage(1);
    EXPECT_EQ(page->CatalogueButton()->text(), "Symbol catalogue");
    EXPECT_EQ(page->SymbolButton(0)->toolTip(), "Add symbol");
    EXPECT_EQ(dlg->windowTitle(), "Adding symbols to the portfolio");
    EXPECT_EQ(dlg->PopupMenu()->actions()[0]->text(), "Select all");
    EXPECT_EQ(choice->windowTitle(), "Choose a symbol");
    // Switching back restores the original texts on the page and on the open dialog.
    SetProgramLanguage(0);
    EXPECT_EQ(page->CatalogueButton()->text(), "Каталог символов");
    EXPECT_EQ(dlg->windowTitle(), "Добавление символов в портфель");
}

// ---- Selection groups ----

TEST(SelectGroups, OnlyAddChecksByContainment) {
    // EURJPY falls in both the JPY and the EUR crosses, and the empty name only in All. XAUUSD
    // counts as a metal, not a major, although it holds USD.
    const QStringList names = {"EURUSD", "USDJPY", "EURJPY", "XAUUSD", "GBPCHF", "NZDUSD", ""};
    const QList<bool> none(names.size(), false);
    struct Case {
        TSelectGroup group;
        QList<bool> expected;
    } cases[] = {
        {TSelectGroup::All, {true, true, true, true, true, true, true}},
        {TSelectGroup::Majors, {true, true, false, false, false, true, false}},
        {TSelectGroup::Metals, {false, false, false, true, false, false, false}},
        {TSelectGroup::CrossJPY, {false, true, true, false, false, false, false}},
        {TSelectGroup::CrossEUR, {true, false, true, false, false, false, false}},
        {TSelectGroup::CrossCHF, {false, false, false, false, true, false, false}},
    };
    // Every group is applied to an all-unchecked list.
    for (const Case& c : cases)
        EXPECT_EQ(ApplySelectGroup(c.group, names, none), c.expected) << static_cast<int>(c.group);
    // Non-matching items keep their checks; None clears every one.
    QList<bool> some = none;
    // Index 4, GBPCHF, is checked beforehand. Metals adds XAUUSD and leaves GBPCHF checked.
    some[4] = true;
    EXPECT_TRUE(ApplySelectGroup(TSelectGroup::Metals, names, some)[4]);
    // None returns all false, whatever was checked.
    EXPECT_EQ(ApplySelectGroup(TSelectGroup::None, names, some), none);
}

TEST_F(PortfolioPage, TheSelectDialogMenuRunsGroupsOverGalvorinNames) {
    AddFromCatalogue({QStringLiteral("EUR"), QStringLiteral("XAU"), QStringLiteral("GBP")});
    for (bool hidden : {false, true}) {
        // With the second argument true, the menu has only two actions. Otherwise it has one per
        // group, in TSelectGroup order, so an enum cast picks the action.
        TfrmSelect dlg(page.get(), hidden);
        for (TSymbolBasic* s : portfolio->SymbolList()) dlg.AddItem(s->Name, s);
        const QList<QAction*> actions = dlg.PopupMenu()->actions();
        ASSERT_EQ(actions.size(), hidden ? 2 : kSelectGroupCount);
        EXPECT_EQ(actions[1]->text(), "Cнять выделение");
        if (hidden) continue;
        actions[static_cast<int>(TSelectGroup::Metals)]->trigger();
        // Metals checks only XAU.
        ASSERT_EQ(dlg.CheckedSymbols(), QList<TSymbolBasic*>{Symbol("XAU")});
        actions[static_cast<int>(TSelectGroup::Majors)]->trigger();
        // Majors adds the two dollar pairs by their link names, EURUSD and GBPUSD, and keeps XAU
        // checked, giving three.
        EXPECT_EQ(dlg.CheckedSymbols().size(), 3);
        actions[static_cast<int>(TSelectGroup::None)]->trigger();
        EXPECT_TRUE(dlg.CheckedSymbols().isEmpty());
    }
}

TEST_F(PortfolioPage, CatalogueMenuGroupsAndEnglishDescriptions) {
    TfrmCatalogue* dlg = page->OpenCatalogue();
    ASSERT_NE(dlg, nullptr);
    // CrossJPY checks the JPY entry, whose pair holds JPY, and leaves EUR unchecked.
    dlg->PopupMenu()->actions()[static_cast<int>(TSelectGroup::CrossJPY)]->trigger();
    const int usdjpy = CatalogueRow(dlg, QStringLiteral("JPY"));
    ASSERT_GE(usdjpy, 0);
    EXPECT_EQ(dlg->List()->item(usdjpy)->checkState(), Qt::Checked);
    EXPECT_EQ(dlg->List()->item(CatalogueRow(dlg, "EUR"))->checkState(), Qt::Unchecked);
    delete dlg;

    // The language 1 offer carries the English descriptions, and each signal name is the entry
    // name plus " A0-FX".
    const QList<TCatalogueItem> english = CatalogueOffer(portfolio.get(), 1);
    ASSERT_FALSE(english.isEmpty());
    EXPECT_EQ(english[0].Description, CatalogueDescription(1, 1));
    EXPECT_EQ(english[0].SignalName, english[0].Name + " A0-FX");
}

} // namespace
} // namespace kx
