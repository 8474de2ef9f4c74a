// The main window's log panel on an offscreen display: its texts, the
// buttons and what they do to the log model, and the model's requests.
#include "kx_TestSupport.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "mn_Tray.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QImage>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>
#include <QTabWidget>
#include <QUrl>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

class MainWindow : public ::testing::Test {
protected:
    // Members are destroyed in reverse order of declaration, so keeping this line above env and
    // frm is what makes that true; moving it below them would destroy the model first.
    TLogPanel panel; // the model outlives the context and the window
    test::KxTestEnv env{false};
    // Held by pointer so TearDown can destroy the window explicitly, before the environment and
    // the model go.
    std::unique_ptr<TfrmMain> frm;

    void SetUp() override {
        // The context gets the panel before the window is built, so log lines written through the
        // context during a test land in the same model the window shows.
        env.ctx.SetLogPanel(&panel);
        frm = std::make_unique<TfrmMain>(&panel);
    }
    void TearDown() override { frm.reset(); }

    // Appends in list order, so the model's rows follow the list; an empty list adds nothing.
    void Fill(const QStringList& lines) {
        for (const QString& l : lines)
            panel.Append(l);
    }
};

// No language has been switched here, so every caption checked is the untranslated source text.
TEST_F(MainWindow, CaptionPageAndTexts) {
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Galvorin Kestrelix 1.00"));
    EXPECT_EQ(frm->Pages()->tabText(frm->Pages()->indexOf(frm->ServicesPage())),
              QStringLiteral("Источники"));
    const struct {
        QPushButton* b;
        const char* text;
    } cases[] = {{frm->ClearButton(), "Очистить"},
                 {frm->SoundAlertButton(), "Звуковое уведомление"},
                 {frm->ActivateAppButton(), "Активизировать приложение"},
                 {frm->OnlyErrorsButton(), "Только ошибки"},
                 {frm->HideLogButton(), "Скрыть протокол"}};
    // QString::fromUtf8 is needed because the literals hold Cyrillic; a failure names the button's
    // own text.
    for (const auto& c : cases)
        EXPECT_EQ(c.b->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(frm->ExitAction()->text(), QStringLiteral("&Выход"));
    // The list must show the panel itself rather than a proxy, since later tests expect the
    // model's rows and the view's rows to match.
    EXPECT_EQ(frm->LogView()->model(), &panel);
}

// Only texts with a registered pair change; the window caption stays fixed and a text with no pair
// keeps its source form.
TEST_F(MainWindow, RetranslatesWhenTheLanguageChanges) {
    env.ctx.Tr().AddPair(QStringLiteral("Очистить"), QStringLiteral("Clear"));
    env.ctx.Tr().AddPair(QStringLiteral("Источники"), QStringLiteral("Sources"));
    env.ctx.Tr().AddPair(QStringLiteral("&Выход"), QStringLiteral("E&xit"));
    // The window already exists, so this checks that a language change retranslates it in place
    // rather than only at construction.
    SetProgramLanguage(1);
    EXPECT_EQ(frm->ClearButton()->text(), QStringLiteral("Clear"));
    EXPECT_EQ(frm->Pages()->tabText(0), QStringLiteral("Sources"));
    EXPECT_EQ(frm->ExitAction()->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(frm->OnlyErrorsButton()->text(), QStringLiteral("Только ошибки")) << "no pair";
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Galvorin Kestrelix 1.00"));
    // Switching back to language 0 must restore the source texts, so retranslation works in both
    // directions.
    SetProgramLanguage(0);
    EXPECT_EQ(frm->ClearButton()->text(), QStringLiteral("Очистить"));
}

// The two alert buttons act as an exclusive pair that may also both be up, and buttons and model
// stay in step whichever side makes the change.
TEST_F(MainWindow, AlertTogglesAreExclusiveAndFollowTheModel) {
    QPushButton* sound = frm->SoundAlertButton();
    QPushButton* activate = frm->ActivateAppButton();
    EXPECT_TRUE(sound->isCheckable());
    EXPECT_TRUE(activate->isCheckable());
    // Activate is the starting mode, with sound off.
    EXPECT_TRUE(activate->isChecked()) << "down at start";
    EXPECT_FALSE(sound->isChecked());

    // Each step: press a button (or change the model), then the state of both.
    const struct {
        const char* step;
        // Codes 2 and 3 change the model directly, to show the buttons follow it as well as drive
        // it.
        int press; // 0 sound, 1 activate, 2 model sound on, 3 model activate on
        bool sound, activate;
    } steps[] = {{"sound down", 0, true, false},   {"activate down", 1, false, true},
                 {"activate up", 1, false, false}, {"sound down again", 0, true, false},
                 {"sound up", 0, false, false},    {"model: activate", 3, false, true},
                 {"model: sound", 2, true, false}};
    // Steps run in order and each starts from the state the previous one left; e.g. "activate up"
    // clicks activate while it is still down from "activate down", leaving both up.
    for (const auto& s : steps) {
        switch (s.press) {
        case 0:
            sound->click();
            break;
        case 1:
            activate->click();
            break;
        case 2:
            panel.SetSoundAlert(true);
            break;
        case 3:
            panel.SetActivateApp(true);
            break;
        }
        // Buttons and model are both checked on each step; e.g. after "model: sound" the table
        // expects the sound button down and activate released, although only the model was
        // touched.
        EXPECT_EQ(sound->isChecked(), s.sound) << s.step;
        EXPECT_EQ(activate->isChecked(), s.activate) << s.step;
        EXPECT_EQ(panel.SoundAlert(), s.sound) << s.step;
        EXPECT_EQ(panel.ActivateApp(), s.activate) << s.step;
    }
}

// Clearing is reached two ways: the Clear button and a double-click on the list.
TEST_F(MainWindow, ClearByButtonAndByDoubleClick) {
    Fill({"a", "b", "c"});
    frm->ClearButton()->click();
    EXPECT_EQ(panel.rowCount(), 0);

    Fill({"a", "b"});
    // Shown so the viewport has real geometry under the synthetic double-click.
    frm->show();
    QWidget* viewport = frm->LogView()->viewport();
    // A point near the viewport's top left corner, inside it.
    const QPointF at(5, 5);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // Sent to the viewport, which is the widget a list view receives its mouse input through, not
    // to the list widget itself.
    QApplication::sendEvent(viewport, &dbl);
    EXPECT_EQ(panel.rowCount(), 0);
}

// The table expects a line to be kept when it contains "error" in any letter case, even inside a
// word such as TERRORS, while the Cyrillic word is not matched and its line is dropped.
TEST_F(MainWindow, OnlyErrorsKeepsErrorLinesWhateverTheirCase) {
    const struct {
        QStringList lines;
        QStringList kept;
    } cases[] = {
        {{"12:00  started", "12:01  ERROR: X.Y: boom | build 1000", "12:02  error in feed",
          "12:03  Ошибка", "12:04  TERRORS"},
         {"12:01  ERROR: X.Y: boom | build 1000", "12:02  error in feed", "12:04  TERRORS"}},
        {{"12:00  started", "12:01  connected"}, {}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        // The panel is shared across the loop, so rows left from the previous case are cleared
        // first or they would be filtered too.
        panel.Clear();
        Fill(c.lines);
        // The press filters the model in place; the second and third cases check the result is
        // empty when nothing matches and when there are no lines at all.
        frm->OnlyErrorsButton()->click();
        EXPECT_EQ(panel.Lines(), c.kept);
        // The view's row count must match too, so the filter removes rows from the model rather
        // than hiding them in the view.
        EXPECT_EQ(frm->LogView()->model()->rowCount(), c.kept.size());
    }
}

TEST_F(MainWindow, HideAndShowThePanel) {
    frm->show();
    EXPECT_TRUE(frm->LogPanelShown());
    frm->HideLogButton()->click();
    EXPECT_FALSE(frm->LogPanelShown());
    // Hiding through the button must also uncheck the menu action so both stay in step.
    EXPECT_FALSE(frm->LogAction()->isChecked());

    // An error in the log brings the panel back.
    ErrorLog(QStringLiteral("Test.Run: failed"));
    EXPECT_TRUE(frm->LogPanelShown());
    EXPECT_TRUE(panel.Lines().last().contains(QStringLiteral("ERROR: Test.Run: failed")));

    // Each trigger flips the panel from its current state.
    frm->LogAction()->trigger();
    EXPECT_FALSE(frm->LogPanelShown());
    frm->LogAction()->trigger();
    EXPECT_TRUE(frm->LogPanelShown());
}

// In the default activate mode an alert restores the minimised window and shows the panel; in
// sound mode it does neither.
TEST_F(MainWindow, AlertRestoresAMinimisedWindowAndShowsThePanel) {
    frm->show();
    frm->HideLogButton()->click();
    frm->showMinimized();
    ASSERT_TRUE(frm->isMinimized());
    AlertAdd(QStringLiteral("Цена пересекла линию"));
    EXPECT_FALSE(frm->isMinimized());
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(frm->LogPanelShown());

    // With the sound toggle down instead, an alert leaves the window alone.
    frm->SoundAlertButton()->click();
    // The first alert reopened the panel, so it is hidden again to prove the sound-mode alert
    // leaves it hidden.
    frm->HideLogButton()->click();
    frm->showMinimized();
    AlertAdd(QStringLiteral("Цена пересекла линию"));
    EXPECT_TRUE(frm->isMinimized());
    EXPECT_FALSE(frm->LogPanelShown());
}

TEST_F(MainWindow, KeepsTheNewestLineInSight) {
    // A fixed size with 150 rows makes the list overflow its viewport, so scrolling is actually
    // needed.
    frm->resize(600, 400);
    frm->show();
    for (int i = 0; i < 150; ++i)
        panel.Append(QStringLiteral("line %1").arg(i));
    QListView* view = frm->LogView();
    // The last row's rectangle in viewport coordinates; its centre must lie inside the viewport
    // and the scroll bar must sit at its maximum.
    const QRect last = view->visualRect(panel.index(panel.rowCount() - 1));
    EXPECT_TRUE(view->viewport()->rect().contains(last.center()));
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(MainWindow, ExitAsksFirstThenClosesTheWindow) {
    frm->show();
    ASSERT_TRUE(frm->isVisible());
    // The fake prompter returns queued answers in order and records each question it was asked.
    env.prompter.answers = {mrNo};
    frm->ExitAction()->trigger();
    EXPECT_TRUE(frm->isVisible()) << "No keeps the program";
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_EQ(env.prompter.asked[0].text,
              QStringLiteral("Вы действительно хотите закрыть программу?"));
    env.prompter.answers = {mrYes};
    frm->ExitAction()->trigger();
    EXPECT_FALSE(frm->isVisible());
    // Closed is checked apart from visibility, so the Yes path really closes the window instead of
    // only hiding it.
    EXPECT_TRUE(frm->Closed());
}

TEST_F(MainWindow, WithoutConfCloseExitClosesAtOnce) {
    // With ConfClose off no question is put, so the prompter's record stays empty and no answer
    // has to be queued.
    env.ctx.ConfClose = false;
    frm->show();
    frm->ExitAction()->trigger();
    EXPECT_FALSE(frm->isVisible());
    EXPECT_TRUE(env.prompter.asked.isEmpty());
}

// The four visible pages sit first in a fixed order; the calculation page is in the tab widget but
// its tab and its panel button are hidden.
TEST_F(MainWindow, PagesAndTheHiddenCalculationPage) {
    QTabWidget* pages = frm->Pages();
    const struct {
        QWidget* page;
        const char* text;
    } cases[] = {{frm->ServicesPage(), "Источники"},
                 {frm->PortfolioPage(), "Портфель"},
                 {frm->NewsPage(), "Новости"},
                 {frm->QuotesPage(), "Котировки"}};
    // Index i ties each page to its tab position, so reordering the tabs fails here.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pages->indexOf(cases[i].page), i);
        EXPECT_EQ(pages->tabText(i), QString::fromUtf8(cases[i].text));
        EXPECT_TRUE(pages->isTabVisible(i));
    }
    EXPECT_FALSE(pages->isTabVisible(pages->indexOf(frm->CalcPage())));
    EXPECT_TRUE(frm->PanelButton(QStringLiteral("btnCalc"))->isHidden());

    // The selection panel's buttons and the view menu's items choose pages.
    frm->PanelButton(QStringLiteral("btnNews"))->click();
    EXPECT_EQ(pages->currentWidget(), frm->NewsPage());
    frm->PanelButton(QStringLiteral("btnServices"))->click();
    EXPECT_EQ(pages->currentWidget(), frm->ServicesPage());
    // The view menu item reaches the same page as a panel button and carries Ctrl+3.
    frm->Action(QStringLiteral("actViewQuotes"))->trigger();
    EXPECT_EQ(pages->currentWidget(), frm->QuotesPage());
    EXPECT_EQ(frm->Action(QStringLiteral("actViewQuotes"))->shortcut(),
              QKeySequence(Qt::CTRL | Qt::Key_3));
    // Shown here because LogPanelShown needs a visible window; the log button toggles the panel
    // like the menu action.
    frm->show();
    frm->PanelButton(QStringLiteral("btnLog"))->click();
    EXPECT_FALSE(frm->LogPanelShown());
    frm->PanelButton(QStringLiteral("btnLog"))->click();
    EXPECT_TRUE(frm->LogPanelShown());
}

// Compares every menu's items in order and which of them are enabled, so adding, renaming or
// enabling an item means updating this table.
TEST_F(MainWindow, EveryMenuOfTheTextLaterFeaturesDisabled) {
    const struct {
        const char* menu;
        const char* title;
        QStringList items; // in order, separators skipped
        QStringList enabled;
    } menus[] = {
        {"mnFile",
         "&Файл",
         {"Новое окно графика", "Новое окно котировок", "Новое окно новостей",
          "Новое окно Marrowind", "Новый рабочий лист", "Открыть рабочий лист...",
          "Сохранить рабочий лист", "Сохранить рабочий лист как...", "Закрыть рабочий лист",
          "Сохранить как картинку...", "Печать...", "&Выход"},
         {"Новое окно графика", "Новое окно котировок", "Новое окно новостей",
          "Новое окно Marrowind", "Новый рабочий лист", "Открыть рабочий лист...",
          "Сохранить рабочий лист", "Сохранить рабочий лист как...", "Закрыть рабочий лист",
          "&Выход"}},
        {"mnView",
         "&Вид",
         {"&Сервисы", "&Портфель", "&Котировки", "&Новости", "&Рабочая область", "Плавающее &окно",
          "Панель выбора с&лева", "Панель выбора с&верху", "Про&токол", "&База котировок"},
         {"&Сервисы", "&Портфель", "&Котировки", "&Новости", "&Рабочая область",
          "Панель выбора с&лева", "Панель выбора с&верху", "Про&токол"}},
        {"mnSettings",
         "Настройка",
         {"GlobalServer...", "&Параметры...", "&Параметры расширенные..."},
         {"&Параметры..."}},
        {"mnGalvorin",
         "Galvorin",
         {"Вход в Marrowind", "Условия торговли", "Открытие счета", "Загрузка Kestrelix",
          "История котировок", "Сегодня на Форекс", "Календарь на неделю", "Процентные ставки",
          "О компании Galvorin", "Вопросы и ответы"},
         {"Вход в Marrowind", "Условия торговли", "Открытие счета", "Загрузка Kestrelix",
          "История котировок", "Сегодня на Форекс", "Календарь на неделю", "Процентные ставки",
          "О компании Galvorin", "Вопросы и ответы"}},
        {"mnLanguage", "Language", {"Russian", "English"}, {"Russian", "English"}},
        {"mnWindow",
         "Окно",
         {"&Новое окно", "&Каскадом", "&Горизонтально", "&Вертикально", "&Упорядочить значки",
          "&Свернуть все", "Спрятать &заголовки"},
         {"&Новое окно", "&Каскадом", "&Горизонтально", "&Вертикально", "&Упорядочить значки",
          "&Свернуть все"}},
        {"mnHelp",
         "Помощь",
         {"Помощь", "Описание Kestrelix", "Вопросы по Kestrelix", "Отправить отчет об ошибке",
          "Проверить наличие новой версии", "&О программе"},
         {"Описание Kestrelix", "Вопросы по Kestrelix", "&О программе"}},
    };
    for (const auto& m : menus) {
        QMenu* menu = frm->Menu(QLatin1String(m.menu));
        ASSERT_NE(menu, nullptr) << m.menu;
        EXPECT_EQ(menu->title(), QString::fromUtf8(m.title));
        QStringList items, enabled;
        for (QAction* a : menu->actions()) {
            // Only separators are dropped, so a hidden item still counts in the item list.
            if (a->isSeparator()) continue;
            items << a->text();
            if (a->isEnabled()) enabled << a->text();
        }
        EXPECT_EQ(items, m.items) << m.menu;
        EXPECT_EQ(enabled, m.enabled) << m.menu;
    }
    // The quote base item appears in the view menu's list yet must be hidden and, per the table,
    // disabled.
    EXPECT_FALSE(frm->Action(QStringLiteral("actViewBase"))->isVisible());
    EXPECT_EQ(frm->LogAction()->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_7));
}

TEST_F(MainWindow, MakerPagesOpenInTheBrowser) {
    QList<QUrl> opened;
    // Replacing OpenUrl captures each address instead of starting a browser; returning true
    // reports the open as done.
    frm->OpenUrl = [&](const QUrl& url) {
        opened << url;
        return true;
    };
    // Twelve addresses: ten actWeb0–actWeb9 items, then manual and FAQ, triggered in the list's
    // order so opened[i] must equal urls[i].
    const QStringList urls = TfrmMain::MakerPageUrls();
    ASSERT_EQ(urls.size(), 12);
    for (int i = 0; i < 10; ++i)
        frm->Action(QStringLiteral("actWeb%1").arg(i))->trigger();
    frm->Action(QStringLiteral("actWebManual"))->trigger();
    frm->Action(QStringLiteral("actWebFaq"))->trigger();
    ASSERT_EQ(opened.size(), 12);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(opened[i].toString(), urls[i]);
        EXPECT_EQ(opened[i].scheme(), QStringLiteral("https"));
        EXPECT_EQ(opened[i].host(), QStringLiteral("galvorin.example"));
    }
    // Building a set from the list must keep all twelve, so no two items share a page.
    EXPECT_EQ(QSet<QString>(urls.begin(), urls.end()).size(), 12) << "one page per item";
}

// Left and top are exclusive checkable actions, left by default; triggering the checked one again
// turns the panel off.
TEST_F(MainWindow, SelectionPanelLeftTopOrHidden) {
    EXPECT_TRUE(frm->PanelLeft()) << "left by default";
    EXPECT_FALSE(frm->PanelUp());
    QAction* left = frm->Action(QStringLiteral("actPanelLeft"));
    QAction* up = frm->Action(QStringLiteral("actPanelUp"));
    EXPECT_TRUE(left->isChecked());
    EXPECT_FALSE(up->isChecked());
    // A concrete size and a shown window give the panel real width and height to compare.
    frm->resize(800, 600);
    frm->show();

    up->trigger();
    EXPECT_TRUE(frm->PanelUp());
    EXPECT_FALSE(frm->PanelLeft());
    EXPECT_FALSE(left->isChecked());
    // Lets pending layout events move and resize the panel before its geometry is read.
    QApplication::processEvents();
    QWidget* panel = frm->SelectionPanel();
    EXPECT_TRUE(panel->isVisible());
    // At the top the panel lays out as a row, so wider than tall; at the left as a column, so
    // taller than wide.
    EXPECT_GT(panel->width(), panel->height()) << "a row at the top";

    left->trigger();
    EXPECT_TRUE(frm->PanelLeft());
    EXPECT_FALSE(up->isChecked());
    QApplication::processEvents();
    EXPECT_GT(panel->height(), panel->width()) << "a column at the left";

    // Left is already checked, so this trigger unchecks it and neither position remains.
    left->trigger(); // off: no panel
    EXPECT_FALSE(frm->PanelLeft());
    EXPECT_FALSE(frm->PanelUp());
    EXPECT_FALSE(panel->isVisible());
}

// A right-click on the log and the dock's close button both only schedule the toggle; it happens
// on a later timer tick, so the state changes only after events run.
TEST_F(MainWindow, LogPanelCloseControlsToggleOnTheNextShortTick) {
    frm->show();
    ASSERT_TRUE(frm->LogPanelShown());
    QWidget* viewport = frm->LogView()->viewport();
    const QPointF at(5, 5);
    QMouseEvent right(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &right);
    EXPECT_TRUE(frm->LogTogglePending());
    EXPECT_TRUE(frm->LogPanelShown()) << "not yet";
    QElapsedTimer t;
    t.start();
    // Pumps events in 20 ms slices until the toggle runs, giving up after two seconds so a missing
    // tick fails instead of hanging.
    while (frm->LogTogglePending() && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(frm->LogTogglePending());
    EXPECT_FALSE(frm->LogPanelShown());

    // Closing the docked panel goes the same way.
    frm->ShowLogPanel(true);
    // close returns false because the close is refused and left to the pending toggle, which hides
    // the panel later.
    EXPECT_FALSE(frm->LogDock()->close()) << "the close waits for the tick";
    EXPECT_TRUE(frm->LogTogglePending());
    t.restart();
    while (frm->LogTogglePending() && t.elapsed() < 2000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_FALSE(frm->LogPanelShown());
}

// Only the start is compared, so text after the version may vary; note it expects a four-part
// version, unlike the caption.
TEST_F(MainWindow, AboutBoxNamesTheVersion) {
    frm->Action(QStringLiteral("actAbout"))->trigger();
    ASSERT_EQ(env.prompter.asked.size(), 1);
    EXPECT_TRUE(
        env.prompter.asked[0].text.startsWith(QStringLiteral("Galvorin Kestrelix 1.0.0.1000")));
}

// The test expects the action to start checked, since one trigger must leave it unchecked.
TEST_F(MainWindow, ChartHintToggleIsWrittenAtOnce) {
    // Without a settings file the toggle still works and writes nothing.
    QAction* hint = frm->Action(QStringLiteral("wbChartHint"));
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isCheckable());
    EXPECT_TRUE(hint->isEnabled());
    hint->trigger();
    EXPECT_FALSE(hint->isChecked());
}

// A plain test with its own environment, since no window or log model is needed.
TEST(MainWindowTray, PaintedIconsAndFrames) {
    test::KxTestEnv env(false);
    EXPECT_FALSE(TKxTray::ProgramIcon().isNull());
    QSet<qint64> keys;
    for (int i = 0; i < TKxTray::kFrames; ++i) {
        const QImage img = TKxTray::FrameIcon(i).pixmap(32, 32).toImage();
        EXPECT_FALSE(img.isNull());
        // Hashes each frame's raw 32x32 pixel bytes; equal images would give equal hashes and
        // shrink the set below kFrames.
        keys.insert(qHashBits(img.constBits(), img.sizeInBytes()));
    }
    EXPECT_EQ(keys.size(), TKxTray::kFrames) << "every frame differs";
    TKxTray tray;
    // -1 marks the still icon, before any animation frame.
    EXPECT_EQ(tray.Frame(), -1);
    tray.Animate();
    EXPECT_EQ(tray.Frame(), 0);
    // kFrames more steps must wrap back to 0; e.g. if kFrames were 4, frames go 1, 2, 3, 0.
    for (int i = 0; i < TKxTray::kFrames; ++i)
        tray.Animate();
    EXPECT_EQ(tray.Frame(), 0) << "the frames go round";
    tray.Still();
    EXPECT_EQ(tray.Frame(), -1);
    EXPECT_EQ(tray.ExitAction()->text(), QStringLiteral("&Выход"));
    bool exitAsked = false;
    // The tray's exit item is checked only through its signal: triggering it must emit
    // exitRequested.
    QObject::connect(&tray, &TKxTray::exitRequested, [&] { exitAsked = true; });
    tray.ExitAction()->trigger();
    EXPECT_TRUE(exitAsked);
}

} // namespace
} // namespace kx
