// The message window on an offscreen display: buttons, default and escape
// buttons, icon and caption, placement, and what each kind of press does
// in modal and non-modal windows.
#include "kx_TestModal.h"
#include "kx_TestSupport.h"
#include "mn_Log.h"
#include "mn_MessageDlgQt.h"
#include "mn_Translator.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace kx {
namespace {

// Uses a fixed question text, modal and Confirmation by default, so tests name only the buttons
// they need.
TMsgDlgRequest Request(TMsgDlgButtons buttons, bool modal = true,
                       TMsgDlgType kind = TMsgDlgType::Confirmation) {
    TMsgDlgRequest r;
    r.text = QStringLiteral("Остановить сервис?");
    r.kind = kind;
    r.buttons = buttons;
    r.modal = modal;
    return r;
}

// Captions in the window's display order, which the layout cases compare with their expected list.
QStringList Texts(const TMsgDlgWindow& dlg) {
    QStringList out;
    for (QPushButton* b : dlg.Buttons())
        out << b->text();
    return out;
}

// Sends only a press, with no release, straight to the widget, so the window's key handling runs
// without focus or a shown window.
void PressKey(QWidget* w, int key) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(w, &press);
}

// Passes act to test::OnModal with a label for failure messages; the press cases use it to act on
// the window while Ask waits.
void OnModal(std::function<void(TMsgDlgWindow*)> act) {
    test::OnModal<TMsgDlgWindow>(std::move(act), "modal message window");
}

// Only visible top-level message windows count, so one that is hidden but not yet deleted is not
// reported.
QList<TMsgDlgWindow*> OpenMessageWindows() {
    QList<TMsgDlgWindow*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<TMsgDlgWindow*>(w); d && d->isVisible()) out << d;
    return out;
}

// Delivers pending deleteLater deletions now, so a non-modal window that deletes itself on close
// is really gone and a QPointer to it reads null.
void FlushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

struct TLayoutCase {
    const char* name;
    TMsgDlgButtons buttons;
    QStringList texts;
    const char* defaultText; // "" for none
    const char* escapeText;
};

// gtest prints parameters through PrintTo; printing the name keeps failure output short.
void PrintTo(const TLayoutCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageWindowButtons : public ::testing::TestWithParam<TLayoutCase> {};

TEST_P(MessageWindowButtons, TextsOrderDefaultAndEscape) {
    test::KxTestEnv env(false);
    const auto& c = GetParam();
    std::unique_ptr<TMsgDlgWindow> dlg(CreateMessageDlg(Request(c.buttons)));
    EXPECT_EQ(Texts(*dlg), c.texts);

    const QString def = QString::fromUtf8(c.defaultText), esc = QString::fromUtf8(c.escapeText);
    // A missing default or escape button reads as an empty string, matching the "" entries in the
    // table.
    EXPECT_EQ(dlg->DefaultButton() ? dlg->DefaultButton()->text() : QString(), def);
    EXPECT_EQ(dlg->EscapeButton() ? dlg->EscapeButton()->text() : QString(), esc);
    // Only the default button may carry the default flag; all the others must not.
    for (QPushButton* b : dlg->Buttons())
        EXPECT_EQ(b->isDefault(), b == dlg->DefaultButton());

    // Each button carries its own result.
    for (TMsgDlgBtn kind : DlgButtonsInOrder(c.buttons)) {
        ASSERT_NE(dlg->Button(kind), nullptr);
        EXPECT_EQ(dlg->Button(kind)->property("kxResult").toInt(), DlgButtonResult(kind));
    }
}

// The cases expect a fixed order whatever the bit order, e.g. mbNo | mbYes still shows Yes first;
// escape goes to Cancel, else No, and OK alone is both default and escape, while
// Abort/Retry/Ignore has Retry as default and no escape, and Help alone has neither.
INSTANTIATE_TEST_SUITE_P(
    Sets, MessageWindowButtons,
    ::testing::Values(
        TLayoutCase{"OK", mbOK, {"OK"}, "OK", "OK"},
        TLayoutCase{"YesNo", mbNo | mbYes, {"Да", "Нет"}, "Да", "Нет"},
        TLayoutCase{
            "YesNoCancel", mbYes | mbNo | mbCancel, {"Да", "Нет", "Отмена"}, "Да", "Отмена"},
        TLayoutCase{"AbortRetryIgnore",
                    mbAbort | mbRetry | mbIgnore,
                    {"Прервать", "Повторить", "Пропустить"},
                    "Повторить",
                    ""},
        TLayoutCase{"Every",
                    0x7FFu,
                    {"Да", "Нет", "OK", "Отмена", "Прервать", "Повторить", "Пропустить", "Все",
                     "Нет для всех", "Да для всех", "Помощь"},
                    "OK",
                    "Отмена"},
        TLayoutCase{"HelpOnly", mbHelp, {"Помощь"}, "", ""}, TLayoutCase{"None", 0u, {}, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Each standard kind gets its own caption and an icon with a pixmap; Custom gets the program name
// and no icon unless the request brings a caption, which then wins.
TEST(MessageWindow, IconAndCaptionByKind) {
    test::KxTestEnv env(false);
    const struct {
        TMsgDlgType kind;
        const char* caption;
        bool icon;
    } cases[] = {{TMsgDlgType::Warning, "Предупреждение", true},
                 {TMsgDlgType::Error, "Ошибка", true},
                 {TMsgDlgType::Information, "Информация", true},
                 {TMsgDlgType::Confirmation, "Подтверждение", true},
                 {TMsgDlgType::Custom, "Galvorin Kestrelix", false}};
    for (const auto& c : cases) {
        std::unique_ptr<TMsgDlgWindow> dlg(CreateMessageDlg(Request(mbOK, true, c.kind)));
        EXPECT_EQ(dlg->windowTitle(), QString::fromUtf8(c.caption));
        EXPECT_EQ(dlg->IconLabel() != nullptr, c.icon) << c.caption;
        if (dlg->IconLabel()) {
            EXPECT_FALSE(dlg->IconLabel()->pixmap().isNull());
        }
    }
    TMsgDlgRequest r = Request(mbOK, true, TMsgDlgType::Custom);
    r.caption = QStringLiteral("Оповещение");
    std::unique_ptr<TMsgDlgWindow> dlg(CreateMessageDlg(r));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Оповещение"));
}

// Button captions and the caption are translated through the pairs, while the message text is
// shown exactly as given.
TEST(MessageWindow, EnglishTexts) {
    test::KxTestEnv env(false);
    env.ctx.Tr().AddPair(QStringLiteral("Да"), QStringLiteral("Yes"));
    env.ctx.Tr().AddPair(QStringLiteral("Нет"), QStringLiteral("No"));
    env.ctx.Tr().AddPair(QStringLiteral("Подтверждение"), QStringLiteral("Confirm"));
    env.ctx.Language = 1;
    std::unique_ptr<TMsgDlgWindow> dlg(CreateMessageDlg(Request(mbYes | mbNo)));
    EXPECT_EQ(Texts(*dlg), (QStringList{"Yes", "No"}));
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Confirm"));
    EXPECT_EQ(dlg->TextLabel()->text(), QStringLiteral("Остановить сервис?")) << "text is as given";
}

TEST(MessageWindow, LongTextWrapsWithinHalfTheScreenAndIsCentred) {
    test::KxTestEnv env(false);
    TMsgDlgRequest r = Request(mbOK, true, TMsgDlgType::Error);
    r.text =
        QStringLiteral("Не удается определить часовой пояс, установленный на компьютере.\r\n") +
        QStringLiteral("слово ").repeated(120);
    // The text holds a CR LF break and 120 words, enough to force wrapping.
    std::unique_ptr<TMsgDlgWindow> dlg(CreateMessageDlg(r));
    const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();

    EXPECT_TRUE(dlg->TextLabel()->wordWrap());
    EXPECT_FALSE(dlg->TextLabel()->text().contains(QLatin1Char('\r')));
    // The label must stay within half the available width, with two pixels allowed for rounding.
    EXPECT_LE(dlg->TextLabel()->width(), avail.width() / 2 + 2);
    // Taller than four text lines shows the long text really wrapped.
    EXPECT_GT(dlg->TextLabel()->height(), dlg->TextLabel()->fontMetrics().height() * 4);
    EXPECT_LE(dlg->width(), avail.width());
    // The window must be centred on the available area within two pixels on each axis.
    EXPECT_LE(std::abs(dlg->geometry().center().x() - avail.center().x()), 2);
    EXPECT_LE(std::abs(dlg->geometry().center().y() - avail.center().y()), 2);

    // A short text gives a narrow window.
    std::unique_ptr<TMsgDlgWindow> small(CreateMessageDlg(Request(mbOK)));
    EXPECT_LT(small->width(), dlg->width());
}

// A modal window is left to its owner and not kept on top; a non-modal one stays on top and
// deletes itself when closed.
TEST(MessageWindow, ModalAndNonModalFlags) {
    test::KxTestEnv env(false);
    std::unique_ptr<TMsgDlgWindow> modal(CreateMessageDlg(Request(mbOK, true)));
    EXPECT_TRUE(modal->isModal());
    EXPECT_FALSE(modal->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(modal->windowFlags() & Qt::WindowStaysOnTopHint);

    std::unique_ptr<TMsgDlgWindow> free(CreateMessageDlg(Request(mbOK, false)));
    EXPECT_FALSE(free->isModal());
    EXPECT_TRUE(free->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_TRUE(free->windowFlags() & Qt::WindowStaysOnTopHint);
}

struct TPressCase {
    const char* name;
    TMsgDlgButtons buttons;
    std::function<void(TMsgDlgWindow*)> press;
    int result;
};

void PrintTo(const TPressCase& c, std::ostream* os) {
    *os << c.name;
}

class ModalPress : public ::testing::TestWithParam<TPressCase> {};

// Ask must return the result of whatever press the case makes, and no message window may stay open
// afterwards.
TEST_P(ModalPress, AskReturnsThePressedButtonsResult) {
    test::KxTestEnv env(false);
    TQtPrompter prompter;
    OnModal(GetParam().press);
    EXPECT_EQ(prompter.Ask(Request(GetParam().buttons)), GetParam().result);
    EXPECT_TRUE(OpenMessageWindows().isEmpty());
}

// The close box gives the escape button's result, e.g. mrNo for Yes/No, and mrCancel when there is
// no escape button.
INSTANTIATE_TEST_SUITE_P(
    Presses, ModalPress,
    ::testing::Values(
        TPressCase{"No", mbYes | mbNo, [](TMsgDlgWindow* d) { d->Button(mbNo)->click(); }, mrNo},
        TPressCase{"YesToAll", mbYes | mbYesToAll | mbNo,
                   [](TMsgDlgWindow* d) { d->Button(mbYesToAll)->click(); }, mrYesToAll},
        TPressCase{"EscapeIsCancel", mbYes | mbNo | mbCancel,
                   [](TMsgDlgWindow* d) { PressKey(d, Qt::Key_Escape); }, mrCancel},
        TPressCase{"EscapeIsNo", mbYes | mbNo,
                   [](TMsgDlgWindow* d) { PressKey(d, Qt::Key_Escape); }, mrNo},
        TPressCase{"EnterIsDefault", mbOK | mbCancel,
                   [](TMsgDlgWindow* d) { PressKey(d, Qt::Key_Return); }, mrOk},
        TPressCase{"CloseBoxIsCancelResult", mbYes | mbNo, [](TMsgDlgWindow* d) { d->close(); },
                   mrNo},
        TPressCase{"CloseBoxWithoutCancelButton", mbAbort | mbRetry | mbIgnore,
                   [](TMsgDlgWindow* d) { d->close(); }, mrCancel},
        // Help keeps the window open; the next press decides.
        TPressCase{"HelpThenYes", mbYes | mbNo | mbHelp,
                   [](TMsgDlgWindow* d) {
                       d->Button(mbHelp)->click();
                       EXPECT_TRUE(d->isVisible());
                       d->Button(mbYes)->click();
                   },
                   mrYes},
        // Escape does nothing without a cancel button.
        TPressCase{"EscapeWithoutCancelButton", mbAbort | mbRetry | mbIgnore,
                   [](TMsgDlgWindow* d) {
                       PressKey(d, Qt::Key_Escape);
                       EXPECT_TRUE(d->isVisible());
                       d->Button(mbIgnore)->click();
                   },
                   mrIgnore}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageWindow, NonModalStaysOpenOnTopAndFreesItselfOnPress) {
    test::KxTestEnv env(false);
    TQtPrompter prompter;
    env.ctx.SetPrompter(&prompter);
    // A non-modal call returns mrNone at once and leaves the window open.
    EXPECT_EQ(MessageDlg2(QStringLiteral("Цена пересекла линию"), TMsgDlgType::Custom, mbOK, {},
                          false, QStringLiteral("Оповещение")),
              mrNone);
    const QList<TMsgDlgWindow*> open = OpenMessageWindows();
    ASSERT_EQ(open.size(), 1);
    QPointer<TMsgDlgWindow> dlg = open[0];
    EXPECT_FALSE(dlg->isModal());
    EXPECT_TRUE(dlg->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("Оповещение"));

    dlg->Button(mbOK)->click();
    FlushDeletes();
    EXPECT_TRUE(dlg.isNull());
    // prompter is declared after env and goes first, so the context is cleared of it here.
    env.ctx.SetPrompter(nullptr);
}

// With onClick set, presses go to the handler and the window stays open; Help is not passed on, so
// Yes, Help, No gives mrYes then mrNo.
TEST(MessageWindow, NonModalWithHandlerCallsItInsteadOfClosing) {
    test::KxTestEnv env(false);
    QList<int> clicks;
    TMsgDlgRequest r = Request(mbYes | mbNo | mbHelp, false);
    r.onClick = [&](int result) { clicks << result; };
    QPointer<TMsgDlgWindow> dlg = CreateMessageDlg(r);
    dlg->show();

    dlg->Button(mbYes)->click();
    dlg->Button(mbHelp)->click();
    dlg->Button(mbNo)->click();
    EXPECT_EQ(clicks, (QList<int>{mrYes, mrNo}));
    EXPECT_TRUE(dlg->isVisible());

    // Escape presses the cancel button, which also goes to the handler.
    PressKey(dlg, Qt::Key_Escape);
    // With no Cancel present the escape button is No, so the handler gets a third mrNo.
    EXPECT_EQ(clicks, (QList<int>{mrYes, mrNo, mrNo}));

    // An explicit close still ends the window, and being non-modal it deletes itself.
    dlg->close();
    FlushDeletes();
    EXPECT_TRUE(dlg.isNull());
}

// The handler's exception must be logged as "MessageDlg2: ..." in the panel, and the window must
// survive it.
TEST(MessageWindow, HandlerFailureIsLoggedAndWindowSurvives) {
    TLogPanel panel;
    test::KxTestEnv env(false);
    env.ctx.SetLogPanel(&panel);
    TMsgDlgRequest r = Request(mbOK, false);
    r.onClick = [](int) { throw std::runtime_error("handler broke"); };
    QPointer<TMsgDlgWindow> dlg = CreateMessageDlg(r);
    dlg->show();
    dlg->Button(mbOK)->click();
    ASSERT_FALSE(panel.Lines().isEmpty());
    EXPECT_TRUE(panel.Lines().last().contains(QStringLiteral("MessageDlg2: handler broke")));
    ASSERT_FALSE(dlg.isNull());
    dlg->close();
    // Flushes the deletion so the window is gone before panel and env are destroyed.
    FlushDeletes();
}

} // namespace
} // namespace kx
