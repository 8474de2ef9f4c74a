// The percent-change comparison page: what showing takes from the function,
// what applying writes back and when it asks for a data refresh, entries
// without a portfolio symbol, and the selection shortcuts.
#include "ws_PCCFuncEditor.h"

#include "kx_TestSupport.h"
#include "kx_TestSymbols.h"
#include "ws_Catalogue.h"
#include "ws_ChartSeries.h"
#include "ws_SelectGroups.h"
#include "ws_Symbols.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>
#include <QMenu>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

// Each test gets a fresh fixture: a six-symbol portfolio, an editor bound to a function the
// fixture owns, and a counter of the editor's data-refresh requests that starts at zero.
class PCCFuncEditorTest : public ::testing::Test {
protected:
    PCCFuncEditorTest() {
        portfolio = std::make_unique<TKxPortfolio>();
        // EUR, GBP, JPY, EURJPY, XAU and AUD are in the portfolio; CHF (3) is not.
        for (const char* name : {"EUR", "GBP", "JPY", "EURJPY", "XAU", "AUD"})
            AddSymbol(name);
        // The editor reads and writes this function, so it must be set before ShowFunction or
        // Apply; members are destroyed in reverse order, so the editor goes before the function it
        // points to.
        editor.SetFunction(&function);
        // Apply's refresh requests are visible only through this callback, so refreshes counts how
        // many times Apply asked for new data.
        editor.OnDataRefresh = [this] { ++refreshes; };
    }
    // Ids start at 1 and rise by one per call, so the six symbols get ids 1 to 6 in the order
    // listed.
    void AddSymbol(const char* name) { test::AddSymbol(*portfolio, ++lastId, name, test::kRoundUnset); }
    static int Pos(const char* name) { return TPCCData::PositionOf(QString::fromLatin1(name)); }
    // Positions are 1-based and list rows 0-based: EUR at position 1 is row 0, and CHF at position
    // 3 is row 2.
    QListWidgetItem* Item(const char* name) const { return editor.lstSymbols->item(Pos(name) - 1); }
    bool Checked(const char* name) const { return Item(name)->checkState() == Qt::Checked; }
    void Check(const char* name, bool on) {
        Item(name)->setCheckState(on ? Qt::Checked : Qt::Unchecked);
    }
    // Names come in list order, not in the order they were checked, which is why the expected
    // lists below follow the standard order.
    QStringList CheckedNames() const {
        QStringList out;
        for (int i = 0; i < editor.lstSymbols->count(); ++i)
            if (editor.lstSymbols->item(i)->checkState() == Qt::Checked)
                out << editor.lstSymbols->item(i)->text();
        return out;
    }

    // Declared first, so the test environment is built before, and torn down after, every other
    // member.
    test::KxTestEnv env;
    std::unique_ptr<TKxPortfolio> portfolio;
    int lastId = 0;
    TPCCFunction function;
    TPCCFuncEditor editor;
    int refreshes = 0;
};

TEST_F(PCCFuncEditorTest, ListsTheStandardSymbolsWithTheirTexts) {
    EXPECT_EQ(editor.lbSymbols->text(), QStringLiteral("Currency pairs:"));
    EXPECT_EQ(editor.lbLevel->text(), QStringLiteral("Comparison level:"));
    EXPECT_EQ(editor.lbEdge->text(), QStringLiteral("Compare from:"));
    ASSERT_EQ(editor.lstSymbols->count(), 54);
    EXPECT_EQ(editor.lstSymbols->item(0)->text(), QStringLiteral("EUR"));
    EXPECT_EQ(editor.lstSymbols->item(53)->text(), QStringLiteral("LTC"));
    EXPECT_EQ(editor.cbLevel->itemText(0), QStringLiteral("100%"));
    EXPECT_EQ(editor.cbLevel->itemText(1), QStringLiteral("0%"));
    EXPECT_EQ(editor.cbEdge->itemText(0), QStringLiteral("visible beginning"));
    EXPECT_EQ(editor.cbEdge->itemText(1), QStringLiteral("interval beginning"));
    // Separators become "-" and hidden actions get a suffix, so one comparison checks the order,
    // text and visibility of every menu entry.
    QStringList menu;
    for (QAction* a : editor.pmSelect->actions())
        menu << (a->isSeparator()
                     ? QStringLiteral("-")
                     : a->text() + (a->isVisible() ? QString() : QStringLiteral(" (hidden)")));
    EXPECT_EQ(menu,
              (QStringList{"Выбрать все (hidden)", "Cнять выделение", "-",
                           "Выделить основные валюты", "Выделить металлы", "Выделить кроссы EUR",
                           "Выделить кроссы GBP", "Выделить кроссы JPY", "Выделить кроссы CHF",
                           "Выделить кроссы CAD", "Выделить кроссы AUD", "Выделить кроссы NZD"}));
}

TEST_F(PCCFuncEditorTest, ShowTakesTheActiveLinesAndBothOptions) {
    function.SetLineActive(Pos("GBP"), true);
    function.SetLineActive(Pos("CHF"), true); // active, though not in the portfolio
    // Each row pairs the two flags with the combo indexes ShowFunction must pick: a true flag
    // selects index 0 and a false one index 1.
    const struct {
        bool level100, edgeVisible;
        int levelIndex, edgeIndex;
    } cases[] = {
        {true, true, 0, 0}, {false, true, 1, 0}, {true, false, 0, 1}, {false, false, 1, 1}};
    for (const auto& c : cases) {
        function.StartLevel100 = c.level100;
        function.StartEdgeVisible = c.edgeVisible;
        editor.ShowFunction();
        EXPECT_EQ(editor.cbLevel->currentIndex(), c.levelIndex);
        EXPECT_EQ(editor.cbEdge->currentIndex(), c.edgeIndex);
    }
    // After the last show, check marks follow the active lines whether or not an entry is enabled;
    // only entries with a portfolio symbol are enabled, so CHF is checked but disabled, and LTC is
    // unchecked and disabled.
    EXPECT_EQ(CheckedNames(), (QStringList{"GBP", "CHF"}));
    EXPECT_TRUE(Item("GBP")->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(Item("CHF")->flags() & Qt::ItemIsEnabled) << "not in the portfolio";
    EXPECT_FALSE(Item("LTC")->flags() & Qt::ItemIsEnabled);
}

TEST_F(PCCFuncEditorTest, ApplyActivatesExactlyTheCheckedLines) {
    function.SetLineActive(Pos("GBP"), true);
    editor.ShowFunction();
    Check("GBP", false);
    Check("EUR", true);
    Check("XAU", true);
    // Apply returns true because the checks changed, and it requests exactly one refresh.
    EXPECT_TRUE(editor.Apply());
    EXPECT_EQ(refreshes, 1);
    // Every line from 1 to kCount is checked, so GBP, which was unchecked in the list, must now be
    // inactive.
    for (int i = 1; i <= TPCCFunction::kCount; ++i) {
        const QString name = TPCCData::SymbolName(i);
        EXPECT_EQ(function.LineActive(i), name == "EUR" || name == "XAU") << name.toStdString();
    }
    // The combos still hold the indexes ShowFunction chose from the function's own flags, so both
    // flags are written back as true.
    EXPECT_TRUE(function.StartLevel100);
    EXPECT_TRUE(function.StartEdgeVisible);
}

TEST_F(PCCFuncEditorTest, RefreshOnlyWhenSomethingChanged) {
    function.SetLineActive(Pos("EUR"), true);
    editor.ShowFunction();
    EXPECT_FALSE(editor.Apply()) << "nothing changed";
    EXPECT_EQ(refreshes, 0);

    // Options: index 1 turns each off; any other index keeps it on.
    editor.cbLevel->setCurrentIndex(1);
    EXPECT_TRUE(editor.Apply());
    EXPECT_FALSE(function.StartLevel100);
    EXPECT_TRUE(function.StartEdgeVisible);
    editor.cbEdge->setCurrentIndex(1);
    EXPECT_TRUE(editor.Apply());
    EXPECT_FALSE(function.StartEdgeVisible);
    // Index -1 means no selection; since it is not 1, the level is switched back on and Apply
    // again reports a change.
    editor.cbLevel->setCurrentIndex(-1);
    EXPECT_TRUE(editor.Apply());
    EXPECT_TRUE(function.StartLevel100);
    // One refresh for each Apply that reported a change; the first Apply reported none.
    EXPECT_EQ(refreshes, 3);

    // Marked changed from outside: one refresh, then none again.
    editor.MarkFunctionChanged();
    // MarkFunctionChanged makes the next Apply report a change with nothing edited, and that Apply
    // clears the mark.
    EXPECT_TRUE(editor.Apply());
    EXPECT_FALSE(editor.Apply());
    EXPECT_EQ(refreshes, 4);

    // No function: nothing happens.
    editor.SetFunction(nullptr);
    Check("GBP", true);
    EXPECT_FALSE(editor.Apply());
    EXPECT_FALSE(function.LineActive(Pos("GBP")));
}

TEST_F(PCCFuncEditorTest, ShortcutsSelectGroupsAndLeaveEntriesWithoutDataAlone) {
    function.SetLineActive(Pos("CHF"), true);
    editor.ShowFunction();
    // A group shortcut checks the group's enabled entries and leaves every other entry as it was.
    editor.SelectGroup(TSelectGroup::CrossJPY);
    // JPY is USDJPY at the maker; CHF, AUDJPY and the rest are not in the portfolio.
    EXPECT_EQ(CheckedNames(), (QStringList{"CHF", "JPY", "EURJPY"}));
    editor.SelectGroup(TSelectGroup::Metals);
    EXPECT_EQ(CheckedNames(), (QStringList{"CHF", "JPY", "EURJPY", "XAU"}));
    // None clears only enabled entries, so the disabled CHF keeps its check.
    editor.SelectGroup(TSelectGroup::None);
    EXPECT_EQ(CheckedNames(), QStringList{"CHF"}) << "a line without data keeps its state";
    // The menu runs the same shortcuts.
    for (QAction* a : editor.pmSelect->actions())
        if (a->text() == QStringLiteral("Выделить основные валюты")) a->trigger();
    // CHF is still checked from before, next to the four enabled entries the shortcut checked.
    EXPECT_EQ(CheckedNames(), (QStringList{"EUR", "GBP", "CHF", "JPY", "AUD"}));
}

} // namespace
} // namespace kx
