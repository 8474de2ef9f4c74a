// The message window on screen: a small dialog with the kind's icon, the
// word-wrapped text and our own buttons in their fixed order, sized to the
// text and centred on the screen. TQtPrompter shows it modally (returning
// the pressed button's result) or as a stay-on-top window that frees
// itself when closed.
#pragma once

#include "mn_MessageDlg.h"

#include <QDialog>
#include <QList>

class QLabel;
class QPushButton;
class QScreen;

namespace kx {

class TMsgDlgWindow : public QDialog {
    Q_OBJECT
public:
    explicit TMsgDlgWindow(const TMsgDlgRequest& request, QWidget* parent = nullptr);

    const TMsgDlgRequest& Request() const { return m_request; }
    // In the order shown.
    const QList<QPushButton*>& Buttons() const { return m_buttons; }
    // Null when the button is not in the set.
    QPushButton* Button(TMsgDlgBtn b) const;
    QPushButton* DefaultButton() const { return m_default; }
    // The button Escape presses; null when there is none.
    QPushButton* EscapeButton() const { return m_escape; }
    QLabel* TextLabel() const { return m_text; }
    // Null for the custom kind.
    QLabel* IconLabel() const { return m_icon; }

    // Fits the window to its text and buttons and centres it on the screen.
    void PlaceOnScreen(QScreen* screen = nullptr);

public Q_SLOTS:
    void reject() override; // the close box: the cancel button's result

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Pressed(TMsgDlgBtn b);

    TMsgDlgRequest m_request;
    QList<QPushButton*> m_buttons;
    QList<TMsgDlgBtn> m_kinds;
    QPushButton* m_default = nullptr;
    QPushButton* m_escape = nullptr;
    QLabel* m_text = nullptr;
    QLabel* m_icon = nullptr;
};

// The window for a request, configured (modality, stay-on-top, delete on
// close, size and place) but not shown.
TMsgDlgWindow* CreateMessageDlg(const TMsgDlgRequest& request, QWidget* parent = nullptr);

class TQtPrompter : public IPrompter {
public:
    int Ask(const TMsgDlgRequest& request) override;
};

} // namespace kx
