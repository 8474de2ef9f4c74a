/*
 * Builds the message window for a TMsgDlgRequest and shows it. The constructor lays out an
 * optional kind icon, a selectable plain-text label and a centred button row from the Dlg*
 * helpers. It also remembers which button is the default and which one Escape presses.
 * PlaceOnScreen sizes the label to the screen and centres the window. Clicks, Escape and the close
 * box all end in Pressed or reject, which either finish the dialog with a result or, for a
 * modeless request, hand the result to onClick. TQtPrompter chooses between a modal exec, a shown
 * modeless window and the headless prompter.
 */
#include "mn_MessageDlgQt.h"

#include "mn_Context.h"
#include "mn_Log.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

#include <exception>
#include <memory>

namespace kx {

namespace {

// The width of a button of the message window when its text is short.
constexpr int kMinButtonWidth = 75;

// "\r\n" is replaced first and any lone '\r' after it, so "a\r\nb" becomes "a\nb" and not
// "a\n\nb".
QString DisplayText(QString text) {
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

// has is cleared for Custom and for any value the switch does not list. The pixmap returned in
// that case is only a placeholder, and the caller must ignore it.
QStyle::StandardPixmap KindIcon(TMsgDlgType kind, bool& has) {
    has = true;
    switch (kind) {
    case TMsgDlgType::Warning:
        return QStyle::SP_MessageBoxWarning;
    case TMsgDlgType::Error:
        return QStyle::SP_MessageBoxCritical;
    case TMsgDlgType::Information:
        return QStyle::SP_MessageBoxInformation;
    case TMsgDlgType::Confirmation:
        return QStyle::SP_MessageBoxQuestion;
    case TMsgDlgType::Custom:
        break;
    }
    has = false;
    return QStyle::SP_MessageBoxInformation;
}

} // namespace

TMsgDlgWindow::TMsgDlgWindow(const TMsgDlgRequest& request, QWidget* parent)
    : QDialog(parent), m_request(request) {
    setObjectName(QStringLiteral("MessageDlg2"));
    setWindowTitle(DlgCaption(request.kind, request.caption));
    // The custom hint keeps only the title and the close box, with no minimise, maximise or help
    // buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);

    auto* grid = new QGridLayout(this);
    // With SetFixedSize the window takes exactly its layout's size. The fixed label size set by
    // PlaceOnScreen therefore decides the window size, and the user cannot resize it.
    grid->setSizeConstraint(QLayout::SetFixedSize);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(14);

    bool hasIcon = false;
    const QStyle::StandardPixmap sp = KindIcon(request.kind, hasIcon);
    if (hasIcon) {
        m_icon = new QLabel(this);
        m_icon->setObjectName(QStringLiteral("icon"));
        const int size = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
        m_icon->setPixmap(style()->standardIcon(sp, nullptr, this).pixmap(size, size));
        m_icon->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
        grid->addWidget(m_icon, 0, 0, Qt::AlignTop);
    }

    m_text = new QLabel(this);
    m_text->setObjectName(QStringLiteral("text"));
    // Plain text, so a '<' or '&' in the message shows as typed and is never read as markup.
    m_text->setTextFormat(Qt::PlainText);
    m_text->setWordWrap(true);
    m_text->setText(DisplayText(request.text));
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(m_text, 0, 1);

    auto* row = new QHBoxLayout;
    row->addStretch(1);
    // Both kinds are worked out from the button set before the loop. A kind missing from the set
    // leaves m_default or m_escape null.
    const TMsgDlgBtn defaultKind = DlgDefaultButton(request.buttons);
    const TMsgDlgBtn escapeKind = DlgCancelButton(request.buttons);
    for (TMsgDlgBtn b : DlgButtonsInOrder(request.buttons)) {
        auto* button = new QPushButton(DlgButtonText(b), this);
        button->setMinimumWidth(kMinButtonWidth);
        button->setProperty("kxResult", DlgButtonResult(b));
        // b is captured by value, so each lambda reports its own button's kind.
        connect(button, &QPushButton::clicked, this, [this, b] { Pressed(b); });
        row->addWidget(button);
        m_buttons.append(button);
        // m_kinds runs parallel to m_buttons, index for index. Button relies on this to find a
        // button by its kind.
        m_kinds.append(b);
        if (b == defaultKind) m_default = button;
        if (b == escapeKind) m_escape = button;
    }
    row->addStretch(1);
    grid->addLayout(row, 1, 0, 1, 2);

    if (m_default) {
        m_default->setDefault(true);
        // Enter presses the default button, and it starts with the keyboard focus.
        m_default->setFocus();
    }
}

QPushButton* TMsgDlgWindow::Button(TMsgDlgBtn b) const {
    const qsizetype i = m_kinds.indexOf(b);
    // indexOf returns -1 for a kind not in the set, which gives null.
    return i < 0 ? nullptr : m_buttons.at(i);
}

void TMsgDlgWindow::PlaceOnScreen(QScreen* screen) {
    // With no screen given, the active window's screen is used, then the primary screen. If
    // neither exists, a 1024x768 area is assumed.
    if (!screen) {
        if (QWidget* active = QApplication::activeWindow()) screen = active->screen();
        if (!screen) screen = QGuiApplication::primaryScreen();
    }
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);

    // Wrap at half the screen, as wide as the longest line needs.
    const int maxWidth = qMax(200, avail.width() / 2);
    // The 100000-pixel height leaves the height unlimited, and the measured width shrinks to the
    // longest wrapped line.
    const QRect need = QFontMetrics(m_text->font())
                           .boundingRect(QRect(0, 0, maxWidth, 100000),
                                         Qt::TextWordWrap | Qt::TextExpandTabs, m_text->text());
    m_text->setFixedSize(need.width() + 2, need.height() + 2);
    // adjustSize refits the fixed-size layout to the new label size. This makes width() and
    // height() final before move computes the top-left corner.
    adjustSize();
    // Example: a 400x150 window on an area centred at (960,540) is moved to (760,465).
    move(avail.center() - QPoint(width() / 2, height() / 2));
}

void TMsgDlgWindow::Pressed(TMsgDlgBtn b) {
    // The help button never closes the window and never reports a result.
    if (b == mbHelp) {
        // There is no help file on this platform; note what was asked for.
        LogDebug(QStringLiteral("MessageDlg2: help context ") +
                 QString::number(m_request.helpContext));
        return;
    }
    const int result = DlgButtonResult(b);
    // A modeless window with a callback passes the result to onClick and stays open. Exceptions
    // are caught and logged so they do not leave the click slot.
    if (!m_request.modal && m_request.onClick) {
        try {
            m_request.onClick(result);
        } catch (const std::exception& e) {
            ErrorLog(QStringLiteral("MessageDlg2: ") + QString::fromUtf8(e.what()));
        } catch (...) {
            ErrorLog(QStringLiteral("MessageDlg2: unknown error"));
        }
        return;
    }
    done(result);
}

void TMsgDlgWindow::reject() {
    // The close box, and any other path into reject, ends with the set's cancel result, even when
    // there is no cancel button.
    done(DlgCancelResult(m_request.buttons));
}

void TMsgDlgWindow::keyPressEvent(QKeyEvent* event) {
    // This is handled before QDialog, whose own Escape handling would call reject. Other keys, and
    // Escape with modifiers, go on to QDialog.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Escape presses the cancel button; without one it does nothing.
        if (m_escape) m_escape->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

TMsgDlgWindow* CreateMessageDlg(const TMsgDlgRequest& request, QWidget* parent) {
    auto* dlg = new TMsgDlgWindow(request, parent);
    // A modal window belongs to the caller. A modeless one deletes itself on close and stays above
    // other windows.
    if (request.modal) {
        dlg->setModal(true);
    } else {
        dlg->setModal(false);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        dlg->setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    // Sized and placed before it is shown, so it appears at its final size and position.
    dlg->PlaceOnScreen();
    return dlg;
}

int TQtPrompter::Ask(const TMsgDlgRequest& request) {
    // Without a widget application (a tool, a headless run) fall back to the log.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) {
        THeadlessPrompter headless;
        return headless.Ask(request);
    }
    if (request.modal) {
        // unique_ptr deletes the modal window once exec has returned the pressed button's result.
        // The modal window has no WA_DeleteOnClose, so it is deleted only here.
        std::unique_ptr<TMsgDlgWindow> dlg(CreateMessageDlg(request));
        return dlg->exec();
    }
    TMsgDlgWindow* dlg = CreateMessageDlg(request);
    dlg->show();
    dlg->raise();
    // A modeless request returns mrNone at once. Its answer arrives later through onClick.
    return mrNone;
}

} // namespace kx
