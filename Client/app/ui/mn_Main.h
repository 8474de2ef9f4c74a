// The main window TfrmMain: the windowed half of the program's start and
// life over the headless core TKxProgram. It holds the pages ("Источники"
// services, "Портфель" portfolio, "Новости" news, "Котировки" quotes and a
// hidden calculation page), the selection panel (left or top), the
// workspace area, the tray icon, the language switch, and the ordered
// close. Its pieces live beside it: the menus and the workspace tool bar
// (mn_MainMenus.h), the log panel (mn_LogDock.h) and the layout kept in
// the settings (mn_Layout.h).
//
// The registry's IServicesView is the services page and the window
// together (mn_ServicesViews.h): the window's half animates the tray while
// quotes arrive, shows the loading's progress in the status bar and stops
// the program's timers.
//
// Life: construct (the log panel first works without a program), then
// TKxProgram::Start, then AttachProgram (the pages that need the program's
// portfolio, the view, the stored layout), then show. The close asks
// "Вы действительно хотите закрыть программу?" with ConfClose (not on a
// session end), writes the layout, then runs TKxProgram::Shutdown, once,
// and emits closed(). The log panel's model belongs to the caller.
#pragma once

#include "mn_MainTexts.h"
#include "mn_Program.h"
#include "mn_ServicesViews.h"
#include "sr_Registry.h"

#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <QTimer>

#include <functional>

class QAction;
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
class QUrl;

namespace kx {

class TLogDock;
class TLogPanel;
class TMainMenus;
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
    bool LogTogglePending() const;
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
    // Its width while it stands at the left, else -1.
    int PanelWidth() const;
    // A width for it at the left: set now when the window shows, else at
    // the first showing (the splitter scales sizes given before that).
    void SetPanelWidth(int width);

    // Makes a page current (and the pages visible).
    void ShowPage(QWidget* page);
    // After the settings dialog: tray, fonts, texts and the grid again.
    void ApplySettings();

    // Closes without the question (session end, --quit-after, signals).
    // Nothing is asked then: unnamed workspaces are saved under their
    // autosave name.
    void CloseWithoutQuestion();
    // The close has run (layout written, program shut down).
    bool Closed() const { return m_closed; }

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

    // ---- IServicesView: the window's half ----
    void AnimateTray() override;
    void Progress(const QString& text) override;
    void ProgressPosition(int position, int maximum) override;
    void ProgressClose() override;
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
    QDockWidget* LogDock() const;
    QListView* LogView() const;
    QPushButton* ClearButton() const;
    QPushButton* SoundAlertButton() const;
    QPushButton* ActivateAppButton() const;
    QPushButton* OnlyErrorsButton() const;
    QPushButton* HideLogButton() const;
    QAction* ExitAction() const;
    QAction* LogAction() const;
    TKxTray* Tray() const { return m_tray; }
    // A menu of the menu bar by its object name ("mnFile", "mnView",
    // "mnSettings", "mnGalvorin", "mnLanguage", "mnWindow", "mnHelp").
    QMenu* Menu(const QString& name) const;
    // An action of the window by its object name.
    QAction* Action(const QString& name) const;
    QAction* RussianAction() const;
    QAction* EnglishAction() const;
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
    void BuildLogPanel();
    void BuildTray();
    void WireWorkspaces();
    void WireDialogs();
    void ApplyTrayIcon(const TKxTrayIconLoad& load);
    void FirstTickDone();
    void HideToTray();
    void ReleaseProgram();
    void AttachNews();
    void DetachNews();
    void RefreshNewsCaption();
    void ApplyPanelWidth();
    void LoadIcon();

    TLogPanel* m_log = nullptr;
    QPointer<TKxProgram> m_program;
    TServicesViews m_views; // the registry's view: the services page and this window
    TMainTexts m_texts;     // the selection panel's buttons
    TMainMenus* m_menus = nullptr;
    TLogDock* m_logDock = nullptr;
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
    TKxTray* m_tray = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QTimer m_trayStillTimer;
    QElapsedTimer m_trayStep;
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
