// The main window: the page control and, at the bottom, the main log
// panel, a view over the TLogPanel model with its buttons (clear, the two
// alert toggles of which at most one is down, only errors, hide). The
// model belongs to the caller; the window only views and drives it.
#pragma once

#include <QMainWindow>
#include <QPointer>

class QAction;
class QDockWidget;
class QListView;
class QMenu;
class QPushButton;
class QTabWidget;

namespace kx {

class TLogPanel;

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    explicit TfrmMain(TLogPanel* logPanel, QWidget* parent = nullptr);

    // Sets every text in the current language.
    void Retranslate();

    void ShowLogPanel(bool show);
    bool LogPanelShown() const;
    // Brings the program forward for an alert: restores it when minimised
    // or hidden, raises it and shows the log panel.
    void ActivateFromAlert();

    TLogPanel* LogModel() const { return m_log; }
    QTabWidget* Pages() const { return m_pages; }
    QWidget* ServicesPage() const { return m_servicesPage; }
    QDockWidget* LogDock() const { return m_logDock; }
    QListView* LogView() const { return m_logView; }
    QPushButton* ClearButton() const { return m_btnClear; }
    QPushButton* SoundAlertButton() const { return m_btnSound; }
    QPushButton* ActivateAppButton() const { return m_btnActivate; }
    QPushButton* OnlyErrorsButton() const { return m_btnOnlyErrors; }
    QPushButton* HideLogButton() const { return m_btnHide; }
    QAction* ExitAction() const { return m_actExit; }
    QAction* LogAction() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildLogPanel();
    void SyncLogButtons();
    void ClearLog();
    void OnlyErrors();

    TLogPanel* m_log = nullptr;
    QTabWidget* m_pages = nullptr;
    QWidget* m_servicesPage = nullptr;
    QDockWidget* m_logDock = nullptr;
    QListView* m_logView = nullptr;
    QPointer<QWidget> m_logViewport;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnSound = nullptr;
    QPushButton* m_btnActivate = nullptr;
    QPushButton* m_btnOnlyErrors = nullptr;
    QPushButton* m_btnHide = nullptr;
    QMenu* m_menuFile = nullptr;
    QMenu* m_menuView = nullptr;
    QAction* m_actExit = nullptr;
};

} // namespace kx
