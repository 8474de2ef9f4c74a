// The message window's rules (buttons, results, captions) and the
// headless and scripted prompters, without any widgets.
#include "kx_TestSupport.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>

namespace kx {
namespace {

// Zero, with no button bit set, is used where a rule picks no button.
constexpr TMsgDlgBtn kNone = static_cast<TMsgDlgBtn>(0);

// One row of the rule table: a button set and the default button, cancel button and cancel result
// expected for it.
struct TButtonRuleCase {
    const char* name;
    TMsgDlgButtons buttons;
    TMsgDlgBtn defaultButton;
    TMsgDlgBtn cancelButton;
    int cancelResult;
};

// Lets gtest name each case in failure output by its name field.
void PrintTo(const TButtonRuleCase& c, std::ostream* os) {
    *os << c.name;
}

class ButtonRules : public ::testing::TestWithParam<TButtonRuleCase> {};

TEST_P(ButtonRules, DefaultAndCancel) {
    const auto& c = GetParam();
    EXPECT_EQ(DlgDefaultButton(c.buttons), c.defaultButton);
    EXPECT_EQ(DlgCancelButton(c.buttons), c.cancelButton);
    EXPECT_EQ(DlgCancelResult(c.buttons), c.cancelResult);
}

// When there is no cancel button, as in AbortRetryIgnore, Help alone or the empty set, the cancel
// result falls back to mrCancel. Sets without OK, Yes or Retry have no default button.
INSTANTIATE_TEST_SUITE_P(
    Sets, ButtonRules,
    ::testing::Values(
        TButtonRuleCase{"OK", mbOK, mbOK, mbOK, mrOk},
        TButtonRuleCase{"OKCancel", mbOK | mbCancel, mbOK, mbCancel, mrCancel},
        TButtonRuleCase{"YesNo", mbYes | mbNo, mbYes, mbNo, mrNo},
        TButtonRuleCase{"YesNoCancel", mbYes | mbNo | mbCancel, mbYes, mbCancel, mrCancel},
        // OK outranks Yes for the default; No outranks OK for cancel.
        TButtonRuleCase{"YesNoOK", mbYes | mbNo | mbOK, mbOK, mbNo, mrNo},
        TButtonRuleCase{"OKNo", mbOK | mbNo, mbOK, mbNo, mrNo},
        TButtonRuleCase{"AbortRetryIgnore", mbAbort | mbRetry | mbIgnore, mbRetry, kNone, mrCancel},
        TButtonRuleCase{"RetryCancel", mbRetry | mbCancel, mbRetry, mbCancel, mrCancel},
        TButtonRuleCase{"YesToAllSet", mbYes | mbYesToAll | mbNo | mbNoToAll | mbCancel, mbYes,
                        mbCancel, mrCancel},
        TButtonRuleCase{"AllIgnore", mbAll | mbIgnore, kNone, kNone, mrCancel},
        TButtonRuleCase{"HelpOnly", mbHelp, kNone, kNone, mrCancel},
        TButtonRuleCase{"Empty", 0u, kNone, kNone, mrCancel}),
    [](const auto& info) { return std::string(info.param.name); });

// Each button maps to its own result from 1 to 10. Help and no button both give mrNone.
TEST(MessageDlgButtons, ResultsOfEveryButton) {
    const struct {
        TMsgDlgBtn b;
        int result;
    } cases[] = {{mbYes, 6},     {mbNo, 7},        {mbOK, 1},       {mbCancel, 2},
                 {mbAbort, 3},   {mbRetry, 4},     {mbIgnore, 5},   {mbAll, 8},
                 {mbNoToAll, 9}, {mbYesToAll, 10}, {mbHelp, mrNone}};
    for (const auto& c : cases)
        EXPECT_EQ(DlgButtonResult(c.b), c.result) << c.b;
    EXPECT_EQ(DlgButtonResult(kNone), mrNone);
}

TEST(MessageDlgButtons, ShownInFixedOrderWhateverTheSet) {
    const QList<TMsgDlgBtn> all = {mbYes,    mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                   mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp};
    // 0x7FF sets the low 11 bits, one for each known button, so every button comes back in the
    // fixed order of all.
    EXPECT_EQ(DlgButtonsInOrder(0x7FFu), all);
    EXPECT_EQ(DlgButtonsInOrder(mbHelp | mbCancel | mbYes),
              (QList<TMsgDlgBtn>{mbYes, mbCancel, mbHelp}));
    EXPECT_TRUE(DlgButtonsInOrder(0).isEmpty());
    // Bits beyond the known buttons are not buttons.
    EXPECT_EQ(DlgButtonsInOrder(mbOK | (1u << 20)), QList<TMsgDlgBtn>{mbOK});
}

TEST(MessageDlgButtons, TextsInRussianAndTranslated) {
    test::KxTestEnv env(false);
    const struct {
        TMsgDlgBtn b;
        const char* ru;
    } cases[] = {{mbYes, "Да"},
                 {mbNo, "Нет"},
                 {mbOK, "OK"},
                 {mbCancel, "Отмена"},
                 {mbAbort, "Прервать"},
                 {mbRetry, "Повторить"},
                 {mbIgnore, "Пропустить"},
                 {mbAll, "Все"},
                 {mbNoToAll, "Нет для всех"},
                 {mbYesToAll, "Да для всех"},
                 {mbHelp, "Помощь"}};
    for (const auto& c : cases)
        EXPECT_EQ(DlgButtonText(c.b), QString::fromUtf8(c.ru));

    // Translation pairs apply only when Language is 1. A text without a pair stays in Russian.
    env.ctx.Tr().AddPair(QStringLiteral("Отмена"), QStringLiteral("Cancel"));
    env.ctx.Tr().AddPair(QStringLiteral("Нет для всех"), QStringLiteral("No to all"));
    EXPECT_EQ(DlgButtonText(mbCancel), QStringLiteral("Отмена")) << "Russian mode ignores pairs";
    env.ctx.Language = 1;
    EXPECT_EQ(DlgButtonText(mbCancel), QStringLiteral("Cancel"));
    EXPECT_EQ(DlgButtonText(mbNoToAll), QStringLiteral("No to all"));
    EXPECT_EQ(DlgButtonText(mbRetry), QStringLiteral("Повторить")) << "no pair: kept";
}

// A given caption overrides the caption for the kind. In English mode, both the kind's caption and
// a given caption go through the translator. A caption with no pair stays as it is.
TEST(MessageDlgCaption, ByKindGivenAndLanguage) {
    test::KxTestEnv env(false);
    const struct {
        TMsgDlgType kind;
        const char* caption;
    } cases[] = {{TMsgDlgType::Warning, "Предупреждение"},
                 {TMsgDlgType::Error, "Ошибка"},
                 {TMsgDlgType::Information, "Информация"},
                 {TMsgDlgType::Confirmation, "Подтверждение"},
                 {TMsgDlgType::Custom, "Galvorin Kestrelix"}};
    for (const auto& c : cases) {
        EXPECT_EQ(DlgCaption(c.kind, QString()), QString::fromUtf8(c.caption));
        EXPECT_EQ(DlgCaption(c.kind, QStringLiteral("Оповещение")), QStringLiteral("Оповещение"));
    }

    env.ctx.Tr().AddPair(QStringLiteral("Ошибка"), QStringLiteral("Error"));
    env.ctx.Tr().AddPair(QStringLiteral("Оповещение"), QStringLiteral("Alert"));
    env.ctx.Language = 1;
    EXPECT_EQ(DlgCaption(TMsgDlgType::Error, QString()), QStringLiteral("Error"));
    EXPECT_EQ(DlgCaption(TMsgDlgType::Warning, QStringLiteral("Оповещение")),
              QStringLiteral("Alert"));
    EXPECT_EQ(DlgCaption(TMsgDlgType::Warning, QString()), QStringLiteral("Предупреждение"));
}

// Builds a Confirmation request with fixed text; only the buttons and modality change between
// calls.
TMsgDlgRequest Request(TMsgDlgButtons buttons, bool modal = true) {
    TMsgDlgRequest r;
    r.text = QStringLiteral("Удалить сервис?");
    r.kind = TMsgDlgType::Confirmation;
    r.buttons = buttons;
    r.modal = modal;
    return r;
}

TEST(HeadlessPrompter, AnswersWithTheCancelButtonAndLogs) {
    TLogPanel panel; // outlives the context that points at it
    test::KxTestEnv env(false);
    env.ctx.SetLogPanel(&panel);
    THeadlessPrompter headless;

    const struct {
        TMsgDlgButtons buttons;
        int result;
        const char* answer;
    } cases[] = {{mbYes | mbNo, mrNo, "Нет"},
                 {mbOK, mrOk, "OK"},
                 {mbYes | mbNo | mbCancel, mrCancel, "Отмена"},
                 {mbAbort | mbRetry | mbIgnore, mrCancel, "Отмена"}};
    // The headless prompter answers with the cancel result, meaning the cancel button's result or
    // mrCancel when there is none. It logs the caption, the text, and the text of the chosen
    // button, or of Cancel.
    for (const auto& c : cases) {
        EXPECT_EQ(headless.Ask(Request(c.buttons)), c.result);
        ASSERT_FALSE(panel.Lines().isEmpty());
        EXPECT_TRUE(panel.Lines().last().endsWith(
            QStringLiteral("Подтверждение: Удалить сервис? -> ") + QString::fromUtf8(c.answer)))
            << panel.Lines().last().toStdString();
    }

    const qsizetype before = panel.Lines().size();
    // A non-modal request answers mrNone and logs just the caption and question, with no answer
    // part.
    EXPECT_EQ(headless.Ask(Request(mbYes | mbNo, false)), mrNone);
    ASSERT_EQ(panel.Lines().size(), before + 1);
    EXPECT_TRUE(panel.Lines().last().endsWith(QStringLiteral("Подтверждение: Удалить сервис?")));
}

// Only modal requests take answers, from the front of the queue. Once the queue is empty, the
// cancel result is used, so YesNo gives mrNo and OK gives mrOk. Every request, non-modal ones
// included, is recorded in asked.
TEST(ScriptedPrompter, AnswersFromQueueThenCancelAndRecords) {
    TScriptedPrompter p;
    p.answers = {mrYes, mrIgnore};
    EXPECT_EQ(p.Ask(Request(mbYes | mbNo)), mrYes);
    // A non-modal request answers 0 and leaves the queue alone.
    EXPECT_EQ(p.Ask(Request(mbYes | mbNo, false)), mrNone);
    EXPECT_EQ(p.Ask(Request(mbAbort | mbRetry | mbIgnore)), mrIgnore);
    EXPECT_EQ(p.Ask(Request(mbYes | mbNo)), mrNo);
    EXPECT_EQ(p.Ask(Request(mbOK)), mrOk);
    ASSERT_EQ(p.asked.size(), 5);
    EXPECT_FALSE(p.asked[1].modal);
    EXPECT_EQ(p.asked[2].buttons, mbAbort | mbRetry | mbIgnore);
}

TEST(MessageDlg2, PassesTheRequestToTheContextsPrompter) {
    test::KxTestEnv env(false);
    // The test environment's scripted prompter is installed in the context. MessageDlg2 copies
    // each argument into the request and returns the prompter's answer.
    env.prompter.answers = {mrYes};
    int clicked = -1;
    EXPECT_EQ(MessageDlg2(
                  QStringLiteral("Остановить сервис?"), TMsgDlgType::Warning, mbYes | mbNo | mbHelp,
                  [&](int r) { clicked = r; }, true, QStringLiteral("Сервис"), 206020208),
              mrYes);
    ASSERT_EQ(env.prompter.asked.size(), 1);
    const TMsgDlgRequest& r = env.prompter.asked[0];
    EXPECT_EQ(r.text, QStringLiteral("Остановить сервис?"));
    EXPECT_EQ(r.kind, TMsgDlgType::Warning);
    EXPECT_EQ(r.buttons, mbYes | mbNo | mbHelp);
    EXPECT_TRUE(r.modal);
    EXPECT_EQ(r.caption, QStringLiteral("Сервис"));
    EXPECT_EQ(r.helpContext, 206020208);
    // The click callback goes through in the request unchanged, so calling it reaches the caller's
    // lambda.
    ASSERT_TRUE(r.onClick);
    r.onClick(mrNo);
    EXPECT_EQ(clicked, mrNo);

    EXPECT_EQ(MessageDlg2(QStringLiteral("x"), TMsgDlgType::Custom, mbOK, {}, false), mrNone);
    EXPECT_FALSE(env.prompter.asked.last().modal);
}

TEST(MessageDlg2, DefaultPrompterIsHeadless) {
    test::KxTestEnv env(false);
    // With no prompter set, the headless one answers, so YesNo gives mrNo and the scripted
    // prompter is never asked.
    env.ctx.SetPrompter(nullptr);
    EXPECT_EQ(MessageDlg2(QStringLiteral("?"), TMsgDlgType::Confirmation, mbYes | mbNo), mrNo);
    EXPECT_TRUE(env.prompter.asked.isEmpty());
}

// Throws either a std::runtime_error or a plain int, so both kinds of failure handling can be
// tested.
class ThrowingPrompter : public IPrompter {
public:
    bool throwStd = true;
    int Ask(const TMsgDlgRequest&) override {
        if (throwStd) throw std::runtime_error("window failed");
        throw 42;
    }
};

// MessageDlg2 catches both kinds of exception and returns mrNone. For a std::exception, the
// message is logged after "MessageDlg2: ". Any other exception still logs exactly one error line.
TEST(MessageDlg2, FailureIsLoggedAndAnswersNone) {
    TLogPanel panel; // both outlive the context that points at them
    ThrowingPrompter thrower;
    test::KxTestEnv env(false);
    env.ctx.SetLogPanel(&panel);
    env.ctx.SetPrompter(&thrower);

    EXPECT_EQ(MessageDlg2(QStringLiteral("?"), TMsgDlgType::Error, mbOK), mrNone);
    ASSERT_FALSE(panel.Lines().isEmpty());
    EXPECT_TRUE(panel.Lines().last().contains(QStringLiteral("ERROR: MessageDlg2: window failed")))
        << panel.Lines().last().toStdString();

    thrower.throwStd = false;
    const qsizetype before = panel.Lines().size();
    EXPECT_EQ(MessageDlg2(QStringLiteral("?"), TMsgDlgType::Error, mbOK), mrNone);
    ASSERT_EQ(panel.Lines().size(), before + 1);
    EXPECT_TRUE(panel.Lines().last().contains(QStringLiteral("ERROR: MessageDlg2: ")));
}

} // namespace
} // namespace kx
