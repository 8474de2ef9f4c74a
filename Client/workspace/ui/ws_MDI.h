// TfrmMDI: the base of every workspace window (chart, quote table, news,
// web page and kept records). It ties the window to its workspace, tracks
// where the user puts it so the placement can be saved and fitted to a
// child area of another size, minimises, maximises and restores itself so
// the workspace knows what to restore, hides and shows its caption, and
// writes and reads the placement part of its workspace record.
#pragma once

#include "ws_Placement.h"
#include "ws_WsFile.h"

#include <QMdiSubWindow>
#include <QPointer>

class QAction;

namespace kx {

class TWs;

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

protected:
    TWs* m_workspace = nullptr;
    bool m_inWorkspace = false;
    TWsPlacement m_placement;
};

} // namespace kx
