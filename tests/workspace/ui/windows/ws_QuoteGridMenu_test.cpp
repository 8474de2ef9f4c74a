// The quote grid's one pop-up menu as the quote window and the main
// window's quote page use it: the shared items, each owner's own items
// below them, the commands reaching each owner's handler, and the texts
// following the language.
#include "kx_TestModal.h"
#include "kx_TestSupport.h"
#include "mn_IniFile.h"
#include "mn_Translator.h"
#include "ws_Quote.h"
#include "ws_QuoteDialogs.h"
#include "ws_QuoteGrid.h"
#include "ws_QuotePage.h"

#include <QAction>
#include <QFontDialog>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>

#include <memory>

namespace kx {
namespace {

// The menu's item texts, a separator as "-".
QStringList Items(const QMenu* menu) {
    // Separators are written as "-" so a whole menu can be compared with one expected list.
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

class QuoteGridMenuTest : public ::testing::Test {
protected:
    // DefaultQuoteConfig is global, so it is reset around each test. The destructor also puts back
    // language 0, because one test switches to language 1.
    QuoteGridMenuTest() { DefaultQuoteConfig() = TQuoteConfig(); }
    ~QuoteGridMenuTest() override {
        SetProgramLanguage(0);
        DefaultQuoteConfig() = TQuoteConfig();
    }

    test::KxTestEnv env;
};

TEST_F(QuoteGridMenuTest, BothOwnersShowTheGridsMenuWithTheirOwnItemsBelow) {
    auto window = std::make_unique<TfrmQuote>();
    TfrmQuotePage page;
    // Both owners share the grid's three items and a separator. Each then adds its own items
    // below: the window two items for the default settings, the page one for bold.
    const struct {
        const char* owner;
        TQuoteGrid* grid;
        QMenu* menu;
        QStringList items;
    } cases[] = {
        {"window",
         window->Grid(),
         window->PopupMenu(),
         {"&Символы...", "Стол&бцы...", "&Шрифт...", "-", "Сохранить настройки по умолчанию",
          "Загрузить настройки по умолчанию"}},
        {"page",
         page.Grid(),
         page.PopupMenu(),
         {"&Символы...", "Стол&бцы...", "&Шрифт...", "-", "&Жирный шрифт"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.owner);
        ASSERT_NE(c.menu, nullptr);
        // The owner hands out the grid's own menu, not a copy.
        EXPECT_EQ(c.menu, c.grid->PopupMenu()) << "one menu, the grid's";
        EXPECT_EQ(Items(c.menu), c.items);
        const QList<QAction*> actions = c.menu->actions();
        EXPECT_EQ(actions.value(0), c.grid->SymbolsAction());
        EXPECT_EQ(actions.value(1), c.grid->ColumnsAction());
        EXPECT_EQ(actions.value(2), c.grid->FontAction());
        // With CustomContextMenu the grid shows its menu through its own handler instead of Qt's
        // default menu.
        EXPECT_EQ(c.grid->contextMenuPolicy(), Qt::CustomContextMenu);
    }
    // Each grid owns its own menu object even though the items match.
    EXPECT_NE(window->PopupMenu(), page.PopupMenu());
}

TEST_F(QuoteGridMenuTest, TheMenusColumnItemRunsEachOwnersCommand) {
    auto window = std::make_unique<TfrmQuote>();
    window->ApplyDefaultQuoteConfig();
    TfrmQuotePage page;
    TQuoteColumns c;
    // Column 2 is 72 here, unlike the window's default width, so the two owners' stored widths can
    // be told apart below.
    c.Widths = {64, 14, 72, 64, 64, 64, 64, 64, 64, 64};
    page.Grid()->SetColumns(c);
    for (TQuoteGrid* grid : {window->Grid(), page.Grid()}) {
        // OnModal answers the next TfrmCheckList that opens modally. It is registered inside the
        // loop because each trigger opens one dialog.
        test::OnModal<TfrmCheckList>([](TfrmCheckList* d) {
            d->List()->item(2)->setCheckState(Qt::Unchecked);
            d->OkButton()->click();
        });
        grid->ColumnsAction()->trigger();
        EXPECT_EQ(grid->columnWidth(2), 0);
    }
    // The window keeps the hidden width in its grid, the page in the settings.
    EXPECT_EQ(window->Grid()->Columns().Hided[2], 64);
    EXPECT_EQ(env.ctx.Ini->ReadInteger("qGridLC", "2", 0), 72);
}

TEST_F(QuoteGridMenuTest, ACancelledFontDialogChangesNothing) {
    auto window = std::make_unique<TfrmQuote>();
    TfrmQuotePage page;
    for (TQuoteGrid* grid : {window->Grid(), page.Grid()}) {
        // The grid's font before the dialog. The dialog is given another font and then rejected,
        // so nothing may change.
        const TKxFont before = grid->QuoteFont();
        test::OnModal<QFontDialog>([](QFontDialog* d) {
            d->setCurrentFont(QFont(QStringLiteral("DejaVu Serif"), 30));
            d->reject();
        });
        grid->FontAction()->trigger();
        EXPECT_EQ(grid->QuoteFont(), before);
    }
    // The page's Bold key would only be written if the font had been accepted.
    EXPECT_FALSE(env.ctx.Ini->ValueExists("qGrid", "Bold")) << "the page stored nothing";
}

TEST_F(QuoteGridMenuTest, TheGridsItemsFollowTheLanguage) {
    // Only two of the texts get English pairs. SetProgramLanguage retranslates menus that already
    // exist, and going back to 0 restores the Russian texts.
    env.ctx.Tr().AddPair(QStringLiteral("&Символы..."), QStringLiteral("&Symbols..."));
    env.ctx.Tr().AddPair(QStringLiteral("&Шрифт..."), QStringLiteral("&Font..."));
    auto window = std::make_unique<TfrmQuote>();
    TfrmQuotePage page;
    SetProgramLanguage(1);
    for (QMenu* menu : {window->PopupMenu(), page.PopupMenu()}) {
        EXPECT_EQ(Items(menu).value(0), QStringLiteral("&Symbols..."));
        EXPECT_EQ(Items(menu).value(2), QStringLiteral("&Font..."));
    }
    SetProgramLanguage(0);
    EXPECT_EQ(Items(page.PopupMenu()).value(0), QStringLiteral("&Символы..."));
}

} // namespace
} // namespace kx
