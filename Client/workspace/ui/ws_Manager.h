// TWsManager: the workspace manager. It keeps the open workspaces (one tab
// of WSTab each, over one child area), creates new ones, opens, saves and
// closes workspace files, remembers the open workspaces across runs in the
// settings file, creates new child windows of each kind, keeps the "Окно"
// menu in step with the windows of the selected workspace, runs ChartTimer
// (100 ms) and owns the close manager.
//
// One manager lives per main window (Current()); it starts with InitWS,
// which the history database service calls once after its first start.
// Every operation catches its own failures and logs them with its name.
// File dialogs go through SaveFileDialog / OpenFileDialog, which tests
// replace.
//
// Promises:
//  - Answering Yes to a save question and then cancelling the file dialog
//    cancels what asked (the close of a workspace, the program's exit).
//  - WS.Count is written only together with the keys it counts.
#pragma once

#include "ws_MDI.h"
#include "ws_Workspace.h"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

class QAction;
class QMdiArea;
class QMdiSubWindow;
class QMenu;
class QTabBar;
class QWidget;

namespace kx {

class TfrmMDI;
class TWsCloseManager;

struct TWsFileDialogRequest {
    QString title;
    QString folder;       // initial folder, with a trailing "/"
    QString proposedName; // file name proposed (save)
    QString filter = QStringLiteral("Workspace (*.kxw)");
    QString defaultSuffix = QStringLiteral("kxw");
    bool multiple = false; // open: several files may be chosen
};

class TWsManager : public QObject, public IWsWindowHost {
    Q_OBJECT
public:
    // mainWindow is disabled while windows close; may be null.
    explicit TWsManager(QWidget* mainWindow, QObject* parent = nullptr);
    ~TWsManager() override;
    // The manager of the running main window, or null.
    static TWsManager* Current();

    // The workspace area: the tabs over the child area. Owned by whoever
    // puts it into a layout (parented to mainWindow at first).
    QWidget* AreaWidget() const { return m_area; }
    QTabBar* WSTab() const { return m_tabs; }
    QMdiArea* MdiArea() const override { return m_mdi; }
    int frmMainClientWidth() const;
    int frmMainClientHeight() const;
    QSize ChildAreaSize() const override;

    // The "Окно" menu: its items so far are the fixed ones; the window items
    // follow them. hideCaptions is "Спрятать &заголовки", arrange "Упорядочить значки".
    void SetWindowMenu(QMenu* menu, QAction* hideCaptions);

    const QList<TWs*>& WorkspaceList() const { return m_list; }
    TWs* ActiveWs() const;
    int ActiveIndex() const;
    bool Started() const { return m_started; }
    bool StartingUp() const { return m_startingUp; }
    bool TabChanging() const { return m_tabChanging; }
    TWsCloseManager* CloseManager() const { return m_close; }
    QTimer& ChartTimer() { return m_chartTimer; }

    // The session is ending / the program closes for an update: unnamed
    // workspaces are saved under their autosave name, nothing waits.
    bool SessionEnding = false;
    bool UpdateClosing = false;

    // Replaceable file dialogs: the chosen path(s), empty when cancelled.
    std::function<QString(const TWsFileDialogRequest&)> SaveFileDialog;
    std::function<QStringList(const TWsFileDialogRequest&)> OpenFileDialog;

    // ---- Operations ----
    void InitWS();
    void FreeWS();
    // True when cancelled.
    bool SaveAllWS(bool ask);
    void Main_NewWS();
    void Main_OpenWS();
    void Main_SaveWS();
    void Main_SaveWorkspaceAs();
    // False when the user cancelled.
    bool Main_CloseWS();
    void Main_ExitWS();
    // A new window of a registered kind in the active workspace; null when
    // the kind is not registered or no workspace could be had.
    TfrmMDI* Main_NewWindow(qint32 winType);
    TfrmMDI* Main_ChartNew();
    TfrmMDI* Main_QuoteNew();
    TfrmMDI* Main_NewsNew();
    TfrmMDI* Main_WebNew();
    void Main_WSTabChange(int index);
    void Main_HideWS(TWs* ws);
    void Main_ShowWS(TWs* ws);
    void ShowTfrmMDI(TfrmMDI* w);
    void MDI_Refresh();
    void MDI_AfterSleep();
    void AddHistory(double from, double to);
    void Main_ChartsResize();
    bool EnsureHistoryDatabase();

    // Saving and loading one workspace. SaveWs: false when nothing was
    // saved (dialog cancelled, history database declined, write failed).
    bool SaveWs(TWs* ws);
    // False when the load was stopped (the workspace is then closed).
    bool LoadWs(TWs* ws);

    // ---- The window menu ----
    void Main_MenuRefresh(int wsIndex = -2);
    void Main_MenuAddItem(TfrmMDI* w);
    void Main_MenuDelItem(TfrmMDI* w);
    void Main_MenuChkItem(TfrmMDI* w);
    void Main_MenuUpdItem(TfrmMDI* w);
    void Main_MenuOnClick(TfrmMDI* w);
    void Main_DrawWindowHideTitles();
    void Main_HideTitlesClick();
    bool Main_PresentNoCaption(TWs* ws) const;
    void Cascade();
    void TileHorizontal();
    void TileVertical();
    void ArrangeIcons();
    void MinimizeAll();

    // ---- Closing windows ----
    void DoLogoffAndCloseWs(TWs* ws, bool wait);
    void DoLogoffAndCloseAllWin();

    // ---- For the windows ----
    // The workspace a new window joins (the one being loaded, else the
    // active one, else a new one); null when none could be had.
    TWs* JoinTarget() override;
    void WindowActivated(TfrmMDI* w);
    void WindowClosed(TfrmMDI* w) override;
    void WindowDestroyed(TfrmMDI* w) override;
    bool MayCloseNow(TfrmMDI* w) override;

    // The chart tool bar's last choices (kept for the charts; written back at exit).
    int LastColor = 0, LastStyle = 0, LastWidth = 0;
    int LastArrow = 6, LastPitchfork = 11, LastIndicator = 14;
    bool NoAutoresizeIndicators = false;
    // The main window's chart hint button (Charts/ChartHint).
    std::function<bool()> ChartHint;
    std::function<void(bool)> SetChartHint;

Q_SIGNALS:
    // The set of workspaces or the active one changed (commands follow).
    void workspacesChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Tile(bool horizontal);
    TWs* AddWorkspace(const QString& name, const QString& file, bool named);
    void RemoveWorkspace(TWs* ws);
    void DeleteWindowsOf(TWs* ws);
    QList<TfrmMDI*> WindowsOf(TWs* ws) const;
    void ChartTimerTick();
    void TabMenu(const QPoint& pos);
    void OnSubWindowActivated(QMdiSubWindow* sub);
    void SelectTab(int index);
    void RestoreMaximized(TWs* ws);
    QString LastDirStored() const;
    bool PickSaveFile(TWs* ws);
    static QString DefaultSaveDialog(const TWsFileDialogRequest& r);
    static QStringList DefaultOpenDialog(const TWsFileDialogRequest& r);

    QPointer<QWidget> m_mainWindow;
    QWidget* m_area = nullptr;
    QTabBar* m_tabs = nullptr;
    QMdiArea* m_mdi = nullptr;
    QPointer<QMenu> m_windowMenu;
    QPointer<QAction> m_hideCaptions;
    int m_fixedItems = 0;
    QList<TWs*> m_list;
    TWs* m_loadTarget = nullptr;
    TWsCloseManager* m_close = nullptr;
    QTimer m_chartTimer;
    int m_currentTab = -1;
    bool m_started = false;
    bool m_listRead = false; // the stored list of workspaces was read this run
    bool m_startingUp = false;
    bool m_tabChanging = false;
    bool m_freed = false;
};

} // namespace kx
