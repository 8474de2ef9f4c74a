/*
 * Maps dialog buttons to their shown order, modal results and translated texts through the
 * kButtons table, and picks default and cancel buttons and captions. MessageDlg2 masks the button
 * set, packs its arguments into a TMsgDlgRequest and hands it to the context's prompter. Any
 * exception, including a missing prompter, is logged and answered mrNone. The headless and
 * scripted prompters answer modal requests with DlgCancelResult.
 */
#include "mn_MessageDlg.h"

#include "mn_Context.h"
#include "mn_Log.h"

#include <exception>
#include <stdexcept>

namespace kx {

namespace {

// Bits 0 to 10, mbYes through mbHelp; MessageDlg2 drops any higher bit before a prompter sees the
// set.
constexpr unsigned kAllButtons = (1u << 11) - 1;

struct TBtnInfo {
    TMsgDlgBtn button;
    int result;
    const char* text; // Russian source text, UTF-8
};

// In the order the buttons are shown, which is also the order of the bits.
const TBtnInfo kButtons[] = {
    {mbYes, mrYes, "Да"},
    {mbNo, mrNo, "Нет"},
    {mbOK, mrOk, "OK"},
    {mbCancel, mrCancel, "Отмена"},
    {mbAbort, mrAbort, "Прервать"},
    {mbRetry, mrRetry, "Повторить"},
    {mbIgnore, mrIgnore, "Пропустить"},
    {mbAll, mrAll, "Все"},
    {mbNoToAll, mrNoToAll, "Нет для всех"},
    {mbYesToAll, mrYesToAll, "Да для всех"},
    {mbHelp, mrNone, "Помощь"},
};

// Linear search for an exact match, so a combined value such as mbYes|mbNo finds nothing and
// callers fall back to mrNone or an empty text.
const TBtnInfo* FindButton(TMsgDlgBtn b) {
    for (const auto& info : kButtons)
        if (info.button == b) return &info;
    return nullptr;
}

// Returns the first button of order that buttons contains, or 0; e.g. mbNo|mbCancel with
// {mbCancel, mbNo, mbOK} gives mbCancel.
TMsgDlgBtn FirstPresent(TMsgDlgButtons buttons, std::initializer_list<TMsgDlgBtn> order) {
    for (TMsgDlgBtn b : order)
        if (buttons & b) return b;
    return static_cast<TMsgDlgBtn>(0);
}

// The button a headless or scripted answer stands for, for the log line.
QString AnswerText(TMsgDlgButtons buttons, int result) {
    // Help is skipped because its result, mrNone, stands for no button at all.
    for (TMsgDlgBtn b : DlgButtonsInOrder(buttons))
        if (b != mbHelp && DlgButtonResult(b) == result) return DlgButtonText(b);
    // Without a matching button the result is the mrCancel fallback, which is logged under the
    // Cancel text.
    return result == mrCancel ? DlgButtonText(mbCancel) : QString::number(result);
}

} // namespace

// Walks the table rather than the bits, so mbOK|mbYes gives [mbYes, mbOK].
QList<TMsgDlgBtn> DlgButtonsInOrder(TMsgDlgButtons buttons) {
    QList<TMsgDlgBtn> list;
    for (const auto& info : kButtons)
        if (buttons & info.button) list.append(info.button);
    return list;
}

int DlgButtonResult(TMsgDlgBtn b) {
    const TBtnInfo* info = FindButton(b);
    return info ? info->result : mrNone;
}

QString DlgButtonText(TMsgDlgBtn b) {
    const TBtnInfo* info = FindButton(b);
    return info ? T(QString::fromUtf8(info->text)) : QString();
}

TMsgDlgBtn DlgDefaultButton(TMsgDlgButtons buttons) {
    return FirstPresent(buttons, {mbOK, mbYes, mbRetry});
}

TMsgDlgBtn DlgCancelButton(TMsgDlgButtons buttons) {
    return FirstPresent(buttons, {mbCancel, mbNo, mbOK});
}

int DlgCancelResult(TMsgDlgButtons buttons) {
    const TMsgDlgBtn b = DlgCancelButton(buttons);
    // b is 0 for a set such as mbYes|mbRetry, and the answer is then mrCancel, although no shown
    // button gives it.
    return b ? DlgButtonResult(b) : mrCancel;
}

QString DlgCaption(TMsgDlgType kind, const QString& caption) {
    if (!caption.isEmpty()) return T(caption);
    switch (kind) {
    case TMsgDlgType::Warning:
        return T(QStringLiteral("Предупреждение"));
    case TMsgDlgType::Error:
        return T(QStringLiteral("Ошибка"));
    case TMsgDlgType::Information:
        return T(QStringLiteral("Информация"));
    case TMsgDlgType::Confirmation:
        return T(QStringLiteral("Подтверждение"));
    case TMsgDlgType::Custom:
        break;
    }
    return T(QStringLiteral("Galvorin Kestrelix"));
}

int THeadlessPrompter::Ask(const TMsgDlgRequest& request) {
    const QString head =
        DlgCaption(request.kind, request.caption) + QStringLiteral(": ") + request.text;
    // A non-modal request is only logged and answered mrNone; onClick is not called.
    if (!request.modal) {
        LogInfo(head);
        return mrNone;
    }
    const int result = DlgCancelResult(request.buttons);
    LogInfo(head + QStringLiteral(" -> ") + AnswerText(request.buttons, result));
    return result;
}

int TScriptedPrompter::Ask(const TMsgDlgRequest& request) {
    asked.append(request);
    if (!request.modal) return mrNone;
    // Queued answers are returned in order, one per modal request, whether or not a shown button
    // gives them.
    if (!answers.isEmpty()) return answers.takeFirst();
    return DlgCancelResult(request.buttons);
}

int MessageDlg2(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                TDlgClickHandler onClick, bool modal, const QString& caption, int helpContext) {
    try {
        TMsgDlgRequest request;
        request.text = text;
        request.kind = kind;
        request.buttons = buttons & kAllButtons;
        request.onClick = std::move(onClick);
        request.modal = modal;
        request.caption = caption;
        request.helpContext = helpContext;
        IPrompter* prompter = Kx().Prompter();
        // Thrown so a missing prompter is logged the same way as a prompter's own failure.
        if (!prompter) throw std::runtime_error("no prompter");
        return prompter->Ask(request);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("MessageDlg2: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        ErrorLog(QStringLiteral("MessageDlg2: unknown error"));
    }
    return mrNone;
}

} // namespace kx
