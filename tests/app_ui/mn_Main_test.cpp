// The main window's log panel on an offscreen display: its texts, the
// buttons and what they do to the log model, and the model's requests.
#include "kx_TestSupport.h"
#include "mn_Log.h"
#include "mn_Main.h"
#include "mn_Translator.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

namespace kx {
namespace {

// Each test makes a fresh window over the same log panel. SetUp hooks the panel into the context
// before the window is built.
class MainWindow : public ::testing::Test {
protected:
    TLogPanel panel; // the model outlives the context and the window
    test::KxTestEnv env{false};
    std::unique_ptr<TfrmMain> frm;

    void SetUp() override {
        env.ctx.SetLogPanel(&panel);
        frm = std::make_unique<TfrmMain>(&panel);
    }
    void TearDown() override { frm.reset(); }

    void Fill(const QStringList& lines) {
        for (const QString& l : lines)
            panel.Append(l);
    }
};

TEST_F(MainWindow, CaptionPageAndTexts) {
    // The caption stays the same in the other language, as the next test checks.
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
    for (const auto& c : cases)
        EXPECT_EQ(c.b->text(), QString::fromUtf8(c.text));
    EXPECT_EQ(frm->ExitAction()->text(), QStringLiteral("&Выход"));
    // The log view uses the panel itself as its model.
    EXPECT_EQ(frm->LogView()->model(), &panel);
}

// Only texts that have a pair change. The rest keep the original, and language 0 restores every
// text.
TEST_F(MainWindow, RetranslatesWhenTheLanguageChanges) {
    env.ctx.Tr().AddPair(QStringLiteral("Очистить"), QStringLiteral("Clear"));
    env.ctx.Tr().AddPair(QStringLiteral("Источники"), QStringLiteral("Sources"));
    env.ctx.Tr().AddPair(QStringLiteral("&Выход"), QStringLiteral("E&xit"));
    SetProgramLanguage(1);
    EXPECT_EQ(frm->ClearButton()->text(), QStringLiteral("Clear"));
    EXPECT_EQ(frm->Pages()->tabText(0), QStringLiteral("Sources"));
    EXPECT_EQ(frm->ExitAction()->text(), QStringLiteral("E&xit"));
    EXPECT_EQ(frm->OnlyErrorsButton()->text(), QStringLiteral("Только ошибки")) << "no pair";
    EXPECT_EQ(frm->windowTitle(), QStringLiteral("Galvorin Kestrelix 1.00"));
    SetProgramLanguage(0);
    EXPECT_EQ(frm->ClearButton()->text(), QStringLiteral("Очистить"));
}

TEST_F(MainWindow, AlertTogglesAreExclusiveAndFollowTheModel) {
    QPushButton* sound = frm->SoundAlertButton();
    QPushButton* activate = frm->ActivateAppButton();
    EXPECT_TRUE(sound->isCheckable());
    EXPECT_TRUE(activate->isCheckable());
    EXPECT_TRUE(activate->isChecked()) << "down at start";
    EXPECT_FALSE(sound->isChecked());

    // Each step: press a button (or change the model), then the state of both.
    const struct {
        const char* step;
        int press; // 0 sound, 1 activate, 2 model sound on, 3 model activate on
        bool sound, activate;
    } steps[] = {{"sound down", 0, true, false},   {"activate down", 1, false, true},
                 {"activate up", 1, false, false}, {"sound down again", 0, true, false},
                 {"sound up", 0, false, false},    {"model: activate", 3, false, true},
                 {"model: sound", 2, true, false}};
    // The toggles are exclusive: pressing one releases the other, pressing a button that is down
    // releases it, and setting either in the model moves both buttons to match.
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
        EXPECT_EQ(sound->isChecked(), s.sound) << s.step;
        EXPECT_EQ(activate->isChecked(), s.activate) << s.step;
        EXPECT_EQ(panel.SoundAlert(), s.sound) << s.step;
        EXPECT_EQ(panel.ActivateApp(), s.activate) << s.step;
    }
}

TEST_F(MainWindow, ClearByButtonAndByDoubleClick) {
    Fill({"a", "b", "c"});
    frm->ClearButton()->click();
    EXPECT_EQ(panel.rowCount(), 0);

    Fill({"a", "b"});
    frm->show();
    QWidget* viewport = frm->LogView()->viewport();
    const QPointF at(5, 5);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, at, viewport->mapToGlobal(at), Qt::LeftButton,
                    Qt::LeftButton, Qt::NoModifier);
    // A double click on the list viewport clears the log as the button does.
    QApplication::sendEvent(viewport, &dbl);
    EXPECT_EQ(panel.rowCount(), 0);
}

// A line is kept when it holds "error" in any case, anywhere, so TERRORS stays and the Cyrillic
// word does not.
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
        panel.Clear();
        Fill(c.lines);
        // The button filters the lines in place, and the view's row count follows the model. An
        // empty log stays empty.
        frm->OnlyErrorsButton()->click();
        EXPECT_EQ(panel.Lines(), c.kept);
        EXPECT_EQ(frm->LogView()->model()->rowCount(), c.kept.size());
    }
}

TEST_F(MainWindow, HideAndShowThePanel) {
    frm->show();
    EXPECT_TRUE(frm->LogPanelShown());
    frm->HideLogButton()->click();
    EXPECT_FALSE(frm->LogPanelShown());
    EXPECT_FALSE(frm->LogAction()->isChecked());

    // An error in the log brings the panel back.
    ErrorLog(QStringLiteral("Test.Run: failed"));
    // ErrorLog appends an "ERROR:" line and shows the hidden panel again.
    EXPECT_TRUE(frm->LogPanelShown());
    EXPECT_TRUE(panel.Lines().last().contains(QStringLiteral("ERROR: Test.Run: failed")));

    // The menu action toggles the panel both ways.
    frm->LogAction()->trigger();
    EXPECT_FALSE(frm->LogPanelShown());
    frm->LogAction()->trigger();
    EXPECT_TRUE(frm->LogPanelShown());
}

TEST_F(MainWindow, AlertRestoresAMinimisedWindowAndShowsThePanel) {
    frm->show();
    frm->HideLogButton()->click();
    frm->showMinimized();
    ASSERT_TRUE(frm->isMinimized());
    // Activate is down by default, so an alert restores the minimised window and shows the panel.
    AlertAdd(QStringLiteral("Цена пересекла линию"));
    EXPECT_FALSE(frm->isMinimized());
    EXPECT_TRUE(frm->isVisible());
    EXPECT_TRUE(frm->LogPanelShown());

    // With the sound toggle down instead, an alert leaves the window alone.
    frm->SoundAlertButton()->click();
    // Pressing sound releases activate, so the next alert neither restores the window nor shows
    // the panel.
    frm->HideLogButton()->click();
    frm->showMinimized();
    AlertAdd(QStringLiteral("Цена пересекла линию"));
    EXPECT_TRUE(frm->isMinimized());
    EXPECT_FALSE(frm->LogPanelShown());
}

TEST_F(MainWindow, KeepsTheNewestLineInSight) {
    frm->resize(600, 400);
    frm->show();
    for (int i = 0; i < 150; ++i)
        panel.Append(QStringLiteral("line %1").arg(i));
    QListView* view = frm->LogView();
    // The last row's centre lies in the viewport and the scroll bar is at its maximum, so the view
    // follows each append.
    const QRect last = view->visualRect(panel.index(panel.rowCount() - 1));
    EXPECT_TRUE(view->viewport()->rect().contains(last.center()));
    EXPECT_EQ(view->verticalScrollBar()->value(), view->verticalScrollBar()->maximum());
}

TEST_F(MainWindow, ExitClosesTheWindow) {
    frm->show();
    ASSERT_TRUE(frm->isVisible());
    // The exit action hides the window.
    frm->ExitAction()->trigger();
    EXPECT_FALSE(frm->isVisible());
}

} // namespace
} // namespace kx
