// The main window's log panel "Протокол": a dock with the main log's lines
// (a view over the TLogPanel model, the newest line kept in sight) and its
// buttons "Очистить", "Только ошибки", "Звуковое уведомление",
// "Активизировать приложение" (at most one of the two down, as the model
// keeps them) and "Скрыть протокол".
//
// A double click on the lines clears them. A right click on the lines or
// on the panel, and closing the docked panel, ask for a toggle that comes
// on the next 100 ms tick (toggleDue), after the click that asked is over;
// while WindowClosing answers true a close is not held back. The model
// belongs to the caller.
#pragma once

#include "mn_MainTexts.h"

#include <QDockWidget>
#include <QPointer>
#include <QTimer>

#include <functional>

class QListView;
class QPushButton;

namespace kx {

class TLogPanel;

class TLogDock : public QDockWidget {
    Q_OBJECT
public:
    TLogDock(TLogPanel* log, QWidget* parent);

    QListView* View() const { return m_view; }
    QPushButton* ClearButton() const { return m_btnClear; }
    QPushButton* SoundAlertButton() const { return m_btnSound; }
    QPushButton* ActivateAppButton() const { return m_btnActivate; }
    QPushButton* OnlyErrorsButton() const { return m_btnOnlyErrors; }
    QPushButton* HideButton() const { return m_btnHide; }

    // The deferred toggle: toggleDue on the next 100 ms tick.
    void RequestToggle();
    bool TogglePending() const { return m_togglePending; }
    void StopToggle();

    // The window is closing: the panel's close goes through at once.
    std::function<bool()> WindowClosing;

    void Retranslate();

Q_SIGNALS:
    // The deferred toggle is due.
    void toggleDue();
    // "Скрыть протокол".
    void hideRequested();

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void SyncButtons();
    void Clear();
    void OnlyErrors();

    TLogPanel* m_log = nullptr;
    TMainTexts m_texts;
    QListView* m_view = nullptr;
    QPointer<QWidget> m_viewport;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnSound = nullptr;
    QPushButton* m_btnActivate = nullptr;
    QPushButton* m_btnOnlyErrors = nullptr;
    QPushButton* m_btnHide = nullptr;
    QTimer m_toggleTimer;
    bool m_togglePending = false;
};

} // namespace kx
