// The program's message window MessageDlg2: kinds, buttons, results and the
// rules for captions and default/cancel buttons. Showing the window is the
// job of a prompter: the Qt one with windows, the headless one (logs the
// text and answers with the cancel button's result) otherwise, and a
// scripted one in tests.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace kx {

enum class TMsgDlgType { Warning = 0, Error = 1, Information = 2, Confirmation = 3, Custom = 4 };

enum TMsgDlgBtn : unsigned {
    mbYes = 1u << 0,
    mbNo = 1u << 1,
    mbOK = 1u << 2,
    mbCancel = 1u << 3,
    mbAbort = 1u << 4,
    mbRetry = 1u << 5,
    mbIgnore = 1u << 6,
    mbAll = 1u << 7,
    mbNoToAll = 1u << 8,
    mbYesToAll = 1u << 9,
    mbHelp = 1u << 10,
};
using TMsgDlgButtons = unsigned;

// Modal results.
enum : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
    mrAll = 8,
    mrNoToAll = 9,
    mrYesToAll = 10,
};

// Buttons in the order they are shown.
QList<TMsgDlgBtn> DlgButtonsInOrder(TMsgDlgButtons buttons);
int DlgButtonResult(TMsgDlgBtn b);
QString DlgButtonText(TMsgDlgBtn b); // in the current language
// OK, else Yes, else Retry; 0 when none of them is present.
TMsgDlgBtn DlgDefaultButton(TMsgDlgButtons buttons);
// Cancel, else No, else OK; 0 when none of them is present.
TMsgDlgBtn DlgCancelButton(TMsgDlgButtons buttons);
// The result the cancel button gives (mrCancel when there is none).
int DlgCancelResult(TMsgDlgButtons buttons);
// The given caption, else the application title for the custom kind, else
// the kind's standard caption; in the current language.
QString DlgCaption(TMsgDlgType kind, const QString& caption);

// Called instead of closing a non-modal window when a button is pressed.
using TDlgClickHandler = std::function<void(int result)>;

struct TMsgDlgRequest {
    QString text;
    TMsgDlgType kind = TMsgDlgType::Information;
    TMsgDlgButtons buttons = mbOK;
    TDlgClickHandler onClick;
    bool modal = true;
    QString caption;
    int helpContext = 0;
};

class IPrompter {
public:
    virtual ~IPrompter() = default;
    // Modal: the pressed button's result. Non-modal: shows and returns 0.
    virtual int Ask(const TMsgDlgRequest& request) = 0;
};

// Logs the text and answers with the cancel button's result.
class THeadlessPrompter : public IPrompter {
public:
    int Ask(const TMsgDlgRequest& request) override;
};

// For tests: answers from a queue (then the cancel button) and records what was asked.
class TScriptedPrompter : public IPrompter {
public:
    QList<int> answers;
    QList<TMsgDlgRequest> asked;
    int Ask(const TMsgDlgRequest& request) override;
};

// The program's message window. Errors: "MessageDlg2: " + message.
int MessageDlg2(const QString& text, TMsgDlgType kind, TMsgDlgButtons buttons,
                TDlgClickHandler onClick = {}, bool modal = true,
                const QString& caption = QString(), int helpContext = 0);

} // namespace kx
