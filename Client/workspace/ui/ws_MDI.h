// TfrmMDI: the base of every workspace window (chart, quote table, news,
// web page and kept records). It ties the window to its workspace, tracks
// where the user puts it so the placement can be saved and fitted to a
// child area of another size, minimises, maximises and restores itself so
// the workspace knows what to restore, hides and shows its caption, and
// writes and reads the placement part of its workspace record.
//
// How the window's own commands map onto the sub-window:
//  - maximise, minimise and restore (title-bar buttons, the system menu, a
//    double click on the caption) arrive as a window-state change; the
//    bounds before the change are still the window's when changeEvent runs,
//    so they become the saved normal bounds (s-bounds), and a restore puts
//    the window back at the s-bounds. StateJustChanged is set while such a
//    change moves the window: those moves and sizes are not the user's.
//  - close (title bar, system menu, Ctrl+F4) arrives as closeEvent: a
//    window that must end a web session first asks the close manager; a
//    maximised window is made normal first.
//  - a hidden caption is Qt::FramelessWindowHint on the sub-window; the
//    WS_CAPTION bits of Placement().style follow it, so files round-trip.
//  - moves and sizes of a normal, tracked window are recorded as the
//    user's bounds (m-bounds) with the child area's size.
#pragma once

#include "ws_Placement.h"
#include "ws_WsFile.h"

#include <QByteArray>
#include <QMdiSubWindow>
#include <QPointer>

class QAction;
class QLabel;
class QMdiArea;

namespace kx {

class TWs;
class TfrmMDI;

// What a workspace window needs of the workspace manager; the manager of
// the main window implements it and is the host of the run.
class IWsWindowHost {
public:
    virtual ~IWsWindowHost() = default;
    // The workspace a new window joins (the manager asks or says why there
    // is none); null: none.
    virtual TWs* JoinTarget() = 0;
    virtual QMdiArea* MdiArea() const = 0;
    // The size of the main window's child area.
    virtual QSize ChildAreaSize() const = 0;
    virtual void WindowClosed(TfrmMDI* w) = 0;
    virtual void WindowDestroyed(TfrmMDI* w) = 0;
    // False while the window must stay open (it ends a web session first).
    virtual bool MayCloseNow(TfrmMDI* w) = 0;

    // The host of this run, or none (tools, tests of a window kind alone).
    static IWsWindowHost* Current();
    static void SetCurrent(IWsWindowHost* host);
};

// Set while the program places windows (loading placement, rescaling all
// windows): no window records its placement meanwhile.
inline bool PlacingWindows = false;

class TfrmMDI : public QMdiSubWindow, public TwsFileOperations, public IWsWindow {
    Q_OBJECT
public:
    // Joins the active workspace (creating one when none is open); the
    // window stays hidden until its creator places it or its workspace shows it.
    explicit TfrmMDI(QWidget* parent = nullptr);
    ~TfrmMDI() override;

    qint32 WinType = wkBase;
    TWs* Workspace() const { return m_workspace; }
    bool InWorkspace() const { return m_inWorkspace; }
    TWsPlacement& Placement() { return m_placement; }
    bool Loading = false;
    bool ChangingState = false;
    bool StateJustChanged = false;
    // Closed by the user or the program; freed on the next event-loop turn.
    bool Closed = false;
    // The window's item in the "Окно" menu (owned by the menu).
    QPointer<QAction> MenuItem;

    // The workspace changed (when the window is in one).
    void SetWorkspaceModified();

    // ---- Overridden by each kind; each calls the base first ----
    virtual void FormRefresh() {}
    void SaveWS() override;
    void LoadWS() override;
    virtual void HideCaption(bool repaint);
    virtual void ShowCaption(bool repaint);
    bool CaptionShown() const;
    // A window made by a "new window" command (not read from a file) takes
    // its kind's defaults here (a quote window: every symbol, the default
    // settings).
    virtual void InitNew() {}
    // Text of its item in the "Окно" menu.
    virtual QString MenuCaption() const { return windowTitle(); }

    // ---- IWsWindow ----
    qint32 WsWinType() const override { return WinType; }
    TwsFileOperations& WsOps() override { return *this; }
    QString WsCaption() const override { return windowTitle(); }

    // ---- For the workspace manager ----
    // 0 normal, 1 minimised, 2 maximised.
    int StateNow() const;
    QRect SavedBounds() const;
    void SetSavedBounds(const QRect& r);
    // Sets the state and bounds as the program, not the user (nothing recorded).
    void PlaceState(int state);
    void PlaceBounds(const QRect& r);
    // A maximised or minimised window goes back to normal at its s-bounds.
    void RestoreToSaved();
    // The user's bounds and the area size they were given in.
    void RecordUserBounds(const QRect& r, int areaW, int areaH);
    // The workspace is going away before the window: forget it.
    void DetachWorkspace();
    // The size of the child area (the workspace area's viewport); 100 x 100
    // without one.
    static QSize ChildAreaSize();

protected:
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void RecordPlacement();

    TWs* m_workspace = nullptr;
    bool m_inWorkspace = false;
    TWsPlacement m_placement;
};

// A window of a kind this version cannot show yet (a chart, a news window,
// an unknown kind): it keeps its placement and its kind data exactly as
// read, says so in a short text, and writes the record back byte for byte.
class TfrmKeptRecord : public TfrmMDI {
    Q_OBJECT
public:
    explicit TfrmKeptRecord(qint32 winType, QWidget* parent = nullptr);

    void SaveWS() override;
    void LoadWS() override;
    const QByteArray& KeptData() const { return m_kept; }
    void Retranslate();

private:
    QByteArray m_kept;
    bool m_haveData = false;
    QLabel* m_text = nullptr;
};

} // namespace kx
