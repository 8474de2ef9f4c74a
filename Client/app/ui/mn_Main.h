// The main window TfrmMain: the windowed half of the program's start and
// life over the headless core TKxProgram. It holds the pages ("Источники"
// services, "Портфель" portfolio, "Новости" news, "Котировки" quotes and a
// hidden calculation page), the selection panel (left or top), the
// workspace bar, every menu, the main log panel with its buttons, the tray
// icon, the language switch, and the ordered close.
//
// It is the registry's IServicesView: the services grid repaints, the
// buttons follow the current service, the tray animates while quotes
// arrive, and the loading's progress shows in the status bar.
//
// Life: construct (the log panel first works without a program), then
// TKxProgram::Start, then AttachProgram (the pages that need the program's
// portfolio, the view, the stored layout), then show. The close asks
// "Вы действительно хотите закрыть программу?" with ConfClose (not on a
// session end), writes the layout, then runs TKxProgram::Shutdown, once,
// and emits closed(). The log panel's model belongs to the caller.
#pragma once

#include "mn_Program.h"
#include "sr_Registry.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPair>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAction;
class QActionGroup;
class QBoxLayout;
class QDockWidget;
class QLabel;
class QListView;
class QMenu;
class QProgressBar;
class QPushButton;
class QShortcut;
class QSplitter;
class QTabWidget;
class QToolBar;
class QUrl;

namespace kx {

class TLogPanel;
class TNewsView;
class TKxProgram;
class TWsManager;
class TKxTray;
struct TKxTrayIconLoad;

// Swallows tooltips while ConfHint is off.
class THintFilter : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
class TfrmServicesPage;

class TfrmMain : public QMainWindow, public IServicesView {
    Q_OBJECT
public:
    explicit TfrmMain(TLogPanel* logPanel, QWidget* parent = nullptr);
    ~TfrmMain() override;

    // After program->Start(): builds the pages that need the program,
    // becomes the registry's view, restores the stored layout (InitInterface
    // and the first showing's steps). Call once, before show().
    void AttachProgram(TKxProgram* program);
    TKxProgram* Program() const { return m_program; }

    // Sets every text in the current language.
    void Retranslate();
    // The language switch of the "Language" menu: 0 Russian, 1 English.
    void SetLang(int language);
    // MainFont and MainFontSize to the window, its log and the grid.
    void ChangeMainFont();

    void ShowLogPanel(bool show);
    bool LogPanelShown() const;
    // The deferred log-panel toggle (right click on the panel, closing the
    // docked panel): toggled on the next 100 ms tick.
    void RequestLogToggle();
    bool LogTogglePending() const { return m_logTogglePending; }
    // Brings the program forward for an alert: restores it when minimised
    // or hidden, raises it and shows the log panel.
    void ActivateFromAlert();
    // Restores and raises the program (a click on the tray icon).
    void RestoreFromTray();
    bool HiddenToTray() const { return m_hiddenToTray; }

    // The selection panel: at the left, at the top, or hidden (both off).
    void SetPanelPlace(bool left, bool up);
    bool PanelLeft() const { return m_panelLeft; }
    bool PanelUp() const { return m_panelUp; }

    // Closes without the question (session end, --quit-after, signals).
    // Nothing is asked then: unnamed workspaces are saved under their
    // autosave name.
    void CloseWithoutQuestion();
    // The close has run (layout written, program shut down).
    bool Closed() const { return m_closed; }
    // Writes the layout keys of the window (part of the close).
    void SaveLayout();
    // Reads them back (part of AttachProgram).
    void RestoreLayout();

    // ---- Workspaces ----
    TWsManager* Workspaces() const { return m_ws; }
    // "Рабочая область": shows the workspace area and toggles the page control.
    void ToggleWorkspaceArea();
    // Ctrl+Alt+Q: the floating window, once it exists.
    void ToggleFly();
    QSplitter* WorkSplitter() const { return m_workSplitter; }

    // Opens a web page; replaced by tests. Default: QDesktopServices.
    std::function<bool(const QUrl&)> OpenUrl;
    // The pages of the "Galvorin" menu (ten) and of the help menu (two).
    static QStringList MakerPageUrls();

    // ---- IServicesView ----
    void RepaintRow(int gridRow) override;
    void RepaintCell(int gridRow, int column) override;
    void RefreshButtons() override;
    void RowCountChanged() override;
    void AnimateTray() override;
    void Progress(const QString& text) override;
    void ProgressPosition(int position, int maximum) override;
    void ProgressClose() override;
    void SelectRow(int gridRow) override;
    void Repaint() override;
    void ShowProperties(TService* service, const QString& page) override;
    void StopProgramTimers() override;

    // ---- Pieces, for the program and for tests ----
    TLogPanel* LogModel() const { return m_log; }
    QTabWidget* Pages() const { return m_pages; }
    QWidget* ServicesPage() const;
    TfrmServicesPage* Services() const { return m_servicesPage; }
    QWidget* PortfolioPage() const { return m_portfolioPage; }
    QWidget* NewsPage() const { return m_newsPage; }
    // The news page's view (the page itself).
    TNewsView* NewsView() const;
    QWidget* QuotesPage() const { return m_quotesPage; }
    QWidget* CalcPage() const { return m_calcPage; }
    QWidget* SelectionPanel() const { return m_panel; }
    QDockWidget* LogDock() const { return m_logDock; }
    QListView* LogView() const { return m_logView; }
    QPushButton* ClearButton() const { return m_btnClear; }
    QPushButton* SoundAlertButton() const { return m_btnSound; }
    QPushButton* ActivateAppButton() const { return m_btnActivate; }
    QPushButton* OnlyErrorsButton() const { return m_btnOnlyErrors; }
    QPushButton* HideLogButton() const { return m_btnHide; }
    QAction* ExitAction() const { return m_actExit; }
    QAction* LogAction() const;
    TKxTray* Tray() const { return m_tray; }
    // A menu of the menu bar by its object name ("mnFile", "mnView",
    // "mnSettings", "mnGalvorin", "mnLanguage", "mnWindow", "mnHelp").
    QMenu* Menu(const QString& name) const;
    // An action of the window by its object name.
    QAction* Action(const QString& name) const;
    QAction* RussianAction() const { return m_actRussian; }
    QAction* EnglishAction() const { return m_actEnglish; }
    QPushButton* PanelButton(const QString& name) const;

Q_SIGNALS:
    // The close has run; the program's entry ends the event loop.
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void BuildPages();
    void BuildPanel();
    void BuildWorkspaceBar();
    void BuildMenus();
    void BuildLogPanel();
    void BuildTray();
    void WireWorkspaces();
    void UpdateWorkspaceCommands();
    void WireDialogs();
    void ApplyTrayIcon(const TKxTrayIconLoad& load);
    void SyncLogButtons();
    void ClearLog();
    void OnlyErrors();
    void ShowPage(QWidget* page);
    void OpenMakerPage(int index);
    void AboutBox();
    void OpenSettings();
    void ApplySettings();
    void FirstTickDone();
    void HideToTray();
    void ReleaseProgram();
    void AttachNews();
    void DetachNews();
    void RefreshNewsCaption();
    void ApplyPanelWidth();
    void LoadIcon();
    QAction* AddAction(QMenu* menu, const char* name, const char* russian, bool enabled = true);
    void Remember(QObject* object, const QString& russian);

    TLogPanel* m_log = nullptr;
    QPointer<TKxProgram> m_program;
    QTabWidget* m_pages = nullptr;
    TfrmServicesPage* m_servicesPage = nullptr;
    QWidget* m_portfolioPage = nullptr;
    QWidget* m_newsPage = nullptr;
    QWidget* m_quotesPage = nullptr;
    QWidget* m_calcPage = nullptr;
    QWidget* m_central = nullptr;
    QBoxLayout* m_centralLayout = nullptr;
    QSplitter* m_splitter = nullptr;
    QSplitter* m_workSplitter = nullptr;
    TWsManager* m_ws = nullptr;
    QShortcut* m_flyShortcut = nullptr;
    bool m_slept = false;
    QWidget* m_panel = nullptr;
    QBoxLayout* m_panelLayout = nullptr;
    QList<QPushButton*> m_panelButtons;
    QToolBar* m_workspaceBar = nullptr;
    QDockWidget* m_logDock = nullptr;
    QListView* m_logView = nullptr;
    QPointer<QWidget> m_logViewport;
    QPushButton* m_btnClear = nullptr;
    QPushButton* m_btnSound = nullptr;
    QPushButton* m_btnActivate = nullptr;
    QPushButton* m_btnOnlyErrors = nullptr;
    QPushButton* m_btnHide = nullptr;
    QAction* m_actExit = nullptr;
    QAction* m_actLog = nullptr;
    QAction* m_actRussian = nullptr;
    QAction* m_actEnglish = nullptr;
    QAction* m_actPanelLeft = nullptr;
    QAction* m_actPanelUp = nullptr;
    QAction* m_actChartHint = nullptr;
    QActionGroup* m_langGroup = nullptr;
    QList<QPair<QObject*, QString>> m_texts; // objects with their Russian text
    TKxTray* m_tray = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QTimer m_logToggleTimer;
    QTimer m_trayStillTimer;
    QElapsedTimer m_trayStep;
    bool m_logTogglePending = false;
    bool m_logOnRestore = false;
    int m_pendingXp1 = 0; // stored panel width, applied at the first showing
    bool m_panelLeft = true;
    bool m_panelUp = false;
    bool m_minimized = false;
    bool m_hiddenToTray = false;
    bool m_noQuestion = false;
    bool m_closing = false;
    bool m_closed = false;
    bool m_firstTickDone = false;
    bool m_portfolioReal = false;
};

} // namespace kx
