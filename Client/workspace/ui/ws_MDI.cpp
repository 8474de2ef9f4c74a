/*
 * Implements the workspace sub-window base and the placeholder window for kinds that cannot be
 * shown. A new window joins the workspace its host hands out and waits hidden, off-screen, until
 * something places it. Program-driven placement goes through PlaceState and PlaceBounds under
 * ChangingState. Move, resize and state events record the user's bounds only while none of
 * Loading, ChangingState, StateJustChanged or the global PlacingWindows is set. Saving writes the
 * kind number, state, normal bounds and caption flag through SavePlacement. Loading reads them
 * back with LoadPlacement for the current child area, under PlacingWindows.
 */
#include "ws_MDI.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_MessageDlg.h"
#include "mn_Translator.h"
#include "ws_CloseManager.h"
#include "ws_Utils.h"
#include "ws_Workspace.h"

#include <QCloseEvent>
#include <QLabel>
#include <QMdiArea>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QWindowStateChangeEvent>

namespace kx {
namespace {

// The size a window starts with before its creator or a loaded placement gives it real bounds; it
// also seeds the saved normal bounds.
constexpr QRect kDesignBounds(0, 0, 400, 300);

// Sets a flag for the scope and puts the old value back.
class TFlagScope {
public:
    // Restoring the old value rather than false keeps nested scopes right: PlaceState inside
    // ShowTfrmMDI's own ChangingState scope leaves the flag still set when it returns.
    TFlagScope(bool& flag, bool value = true) : m_flag(flag), m_old(flag) { m_flag = value; }
    ~TFlagScope() { m_flag = m_old; }

private:
    bool& m_flag;
    bool m_old;
};

} // namespace

TfrmMDI::TfrmMDI(QWidget* parent) : QMdiSubWindow(parent) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("."));
    // Stays true until the creator clears it (Main_NewWindow after placing, LoadWs's Loaded
    // callback), so the moves and resizes below are never recorded.
    Loading = true;
    m_placement.sLeft = kDesignBounds.x();
    m_placement.sTop = kDesignBounds.y();
    m_placement.sWidth = kDesignBounds.width();
    m_placement.sHeight = kDesignBounds.height();
    resize(kDesignBounds.size());
    KxGuard(QStringLiteral("TfrmMDI.FormCreate: "), [&] {
        IWsWindowHost* manager = IWsWindowHost::Current();
        if (!manager) return; // no workspaces in this run (tools, tests of a kind alone)
        // In the manager this is the workspace being loaded, else the active one, which is created
        // when there is none.
        TWs* ws = manager->JoinTarget();
        if (!ws) {
            // The window stays alive but belongs to no workspace; Main_NewWindow checks
            // InWorkspace and deletes such a window.
            MessageDlg2(
                T(QStringLiteral(
                    "Перед созданием требуемого Вам окна, необходимо создать рабочий лист!")),
                TMsgDlgType::Error, mbOK);
            return;
        }
        ws->Windows.append(this);
        m_workspace = ws;
        // m_inWorkspace gates SetWorkspaceModified and the resize suppression. DetachWorkspace
        // clears only m_workspace, so this flag stays true afterwards.
        m_inWorkspace = true;
        manager->MdiArea()->addSubWindow(this);
        hide();
        // Out of sight until its creator places it.
        TFlagScope placing(ChangingState);
        // Parks the hidden window far outside the area at design size; ChangingState keeps
        // changeEvent from treating this as the user's doing.
        setGeometry(QRect(QPoint(-5000, -5000), kDesignBounds.size()));
    });
}

namespace {
// The window host of one run, kept on its context.
struct TWsHost {
    IWsWindowHost* host = nullptr;
};
} // namespace

IWsWindowHost* IWsWindowHost::Current() {
    // Null until a manager calls SetCurrent; windows then work with no workspace at all.
    return Kx().Hooks<TWsHost>().host;
}

void IWsWindowHost::SetCurrent(IWsWindowHost* host) {
    Kx().Hooks<TWsHost>().host = host;
}

TfrmMDI::~TfrmMDI() {
    KxGuard(QStringLiteral("TfrmMDI.FormDestroy: "), [&] {
        // The host is told first so it can delete the menu item. The workspace is then left unless
        // DetachWorkspace already cleared the pointer because the workspace goes first.
        if (IWsWindowHost* manager = IWsWindowHost::Current()) manager->WindowDestroyed(this);
        if (m_workspace) m_workspace->RemoveWindow(this);
        m_workspace = nullptr;
    });
}

void TfrmMDI::DetachWorkspace() {
    m_workspace = nullptr;
}

void TfrmMDI::SetWorkspaceModified() {
    // Does nothing for a window that never joined or whose workspace was detached.
    if (m_inWorkspace && m_workspace) m_workspace->SetModified(true);
}

QSize TfrmMDI::ChildAreaSize() {
    if (IWsWindowHost* manager = IWsWindowHost::Current()) return manager->ChildAreaSize();
    return {100, 100};
}

int TfrmMDI::StateNow() const {
    if (isMinimized()) return 1;
    if (isMaximized()) return 2;
    return 0;
}

QRect TfrmMDI::SavedBounds() const {
    return {m_placement.sLeft, m_placement.sTop, m_placement.sWidth, m_placement.sHeight};
}

void TfrmMDI::SetSavedBounds(const QRect& r) {
    m_placement.sLeft = r.x();
    m_placement.sTop = r.y();
    m_placement.sWidth = r.width();
    m_placement.sHeight = r.height();
}

void TfrmMDI::PlaceState(int state) {
    TFlagScope changing(ChangingState);
    // The opposite state bit is cleared, so a minimised window asked for 2 ends maximised and not
    // both. ChangingState makes changeEvent ignore the resulting event.
    if (state == 2)
        setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
    else if (state == 1)
        setWindowState((windowState() & ~Qt::WindowMaximized) | Qt::WindowMinimized);
    else
        setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
}

void TfrmMDI::PlaceBounds(const QRect& r) {
    TFlagScope changing(ChangingState);
    setGeometry(r);
}

void TfrmMDI::RestoreToSaved() {
    // A normal window keeps its geometry. Otherwise the state is dropped first and the s-bounds
    // are applied after, so the window ends at the s-bounds whatever geometry the restore gave it.
    if (StateNow() == 0) return;
    PlaceState(0);
    PlaceBounds(SavedBounds());
}

void TfrmMDI::RecordUserBounds(const QRect& r, int areaW, int areaH) {
    // The m-bounds are stored together with the child-area size they were given in, so a later
    // rescale can relate them to an area of another size.
    m_placement.mLeft = r.x();
    m_placement.mTop = r.y();
    m_placement.mWidth = r.width();
    m_placement.mHeight = r.height();
    m_placement.fWidth = areaW;
    m_placement.fHeight = areaH;
}

void TfrmMDI::RecordPlacement() {
    // Any program-driven placement is skipped: global placing, a state change in progress,
    // loading, or a PlaceState or PlaceBounds call.
    if (PlacingWindows || StateJustChanged || Loading || ChangingState) return;
    // Only a tracked window whose saved state is not maximised and whose current state is normal
    // records. After a user restore, changeEvent turns tracking back on only once the window sits
    // at its s-bounds.
    if (!m_placement.Tracked || m_placement.sState == 2 || StateNow() != 0) return;
    // The workspace is marked modified even when the new bounds equal the old ones.
    SetWorkspaceModified();
    const QSize area = ChildAreaSize();
    RecordUserBounds(geometry(), area.width(), area.height());
}

void TfrmMDI::moveEvent(QMoveEvent* event) {
    QMdiSubWindow::moveEvent(event);
    KxGuard(QStringLiteral("TfrmMDI.WndProc: "), [&] { RecordPlacement(); });
}

void TfrmMDI::resizeEvent(QResizeEvent* event) {
    // Recorded before the base handler runs; the suppression below covers only the base's layout
    // of the contents.
    KxGuard(QStringLiteral("TfrmMDI.WndProc: "), [&] { RecordPlacement(); });
    // Laying out the contents is no change of the workspace.
    TWs::SuppressModified suppress(m_inWorkspace ? m_workspace : nullptr);
    QMdiSubWindow::resizeEvent(event);
}

void TfrmMDI::changeEvent(QEvent* event) {
    // Non-state events and program-driven state changes go straight to the base handler.
    if (event->type() != QEvent::WindowStateChange || ChangingState || Loading || PlacingWindows) {
        QMdiSubWindow::changeEvent(event);
        return;
    }
    // A state the user chose: the bounds are still those before the change.
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = windowState();
    // Captured before the base handler runs, since that handler may move the window.
    const QRect before = geometry();
    const bool wasNormal = !(old & (Qt::WindowMinimized | Qt::WindowMaximized));
    // Stays set across the base handler and the bookkeeping below, so RecordPlacement ignores the
    // moves they cause.
    TFlagScope justChanged(StateJustChanged);
    QMdiSubWindow::changeEvent(event);
    KxGuard(QStringLiteral("TfrmMDI.WndProc: "), [&] {
        // The s-bounds are taken only from a normal window. Minimising an already maximised window
        // keeps the s-bounds saved when it was maximised.
        if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized)) {
            if (wasNormal) SetSavedBounds(before);
            m_placement.Tracked = false;
            m_placement.sState = 1;
            SetWorkspaceModified();
        } else if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized) &&
                   !(now & Qt::WindowMinimized)) {
            if (wasNormal) SetSavedBounds(before);
            m_placement.Tracked = false;
            m_placement.sState = 2;
            SetWorkspaceModified();
        } else if (!(now & (Qt::WindowMinimized | Qt::WindowMaximized)) && !wasNormal) {
            m_placement.sState = 0;
            PlaceBounds(SavedBounds());
            m_placement.Tracked = true;
            SetWorkspaceModified();
        }
    });
}

void TfrmMDI::closeEvent(QCloseEvent* event) {
    // Only windows of an IWsLogoffWindow kind consult the host. While the close manager does not
    // give csCloseNow, the close is ignored and the window stays open.
    if (auto* logoff = dynamic_cast<IWsLogoffWindow*>(this)) {
        Q_UNUSED(logoff);
        IWsWindowHost* manager = IWsWindowHost::Current();
        if (manager && !manager->MayCloseNow(this)) {
            event->ignore();
            return;
        }
    }
    KxGuard(QStringLiteral("TfrmMDI.FormClose: "), [&] {
        if (StateNow() == 2) {
            PlaceState(0);
            PlaceBounds(SavedBounds());
        }
        if (IWsWindowHost* manager = IWsWindowHost::Current()) manager->WindowClosed(this);
        // Marked modified before the base handler decides whether the close is accepted.
        SetWorkspaceModified();
    });
    QMdiSubWindow::closeEvent(event);
    // Closed is set only for an accepted close. SaveWs and the chart tick skip windows with it
    // set, and WA_DeleteOnClose frees the window afterwards.
    if (event->isAccepted()) Closed = true;
}

bool TfrmMDI::CaptionShown() const {
    // WS_CAPTION is two style bits (border and dialog frame); the caption counts as shown only
    // when both are set.
    return (quint32(m_placement.style) & WS_CAPTION) == WS_CAPTION;
}

void TfrmMDI::HideCaption(bool repaint) {
    KxGuard(QStringLiteral("TfrmMDI.HideCaption: "), [&] {
        // Only a normal window changes; a maximised or minimised one keeps both its style and its
        // frame.
        if (StateNow() != 0) return;
        m_placement.style = qint32(quint32(m_placement.style) & ~WS_CAPTION);
        const bool visible = isVisible();
        const QRect g = geometry();
        // Changing window flags hides the widget and can change its frame, so visibility and
        // geometry are captured first and applied again afterwards.
        setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
        PlaceBounds(g);
        if (visible) show();
        if (repaint) update();
    });
}

void TfrmMDI::ShowCaption(bool repaint) {
    KxGuard(QStringLiteral("TfrmMDI.ShowCaption: "), [&] {
        if (StateNow() != 0) return;
        m_placement.style = qint32(quint32(m_placement.style) | WS_CAPTION);
        const bool visible = isVisible();
        const QRect g = geometry();
        setWindowFlags(windowFlags() & ~Qt::FramelessWindowHint);
        PlaceBounds(g);
        if (visible) show();
        if (repaint) update();
    });
}

void TfrmMDI::SaveWS() {
    try {
        PutInt(WinType, false, QStringLiteral("WinType"));
        TWsWindowNow now;
        now.state = StateNow();
        // A minimised or maximised window stores its s-bounds, not its live geometry; a maximised
        // window filling the area still saves the normal bounds it had before.
        now.bounds = now.state == 0 ? geometry() : SavedBounds();
        now.captionShown = CaptionShown();
        SavePlacement(*this, m_placement, now);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmMDI.SaveWS: ") + ExceptionText(e));
    }
}

void TfrmMDI::LoadWS() {
    // Covers the whole load, including the caption changes, so no move, resize or state event
    // records a placement.
    TFlagScope placing(PlacingWindows);
    try {
        const QSize area = ChildAreaSize();
        TWsPlacementLoaded loaded = LoadPlacement(*this, area.width(), area.height());
        // ShowCaption and HideCaption rewrite the WS_CAPTION bits of m_placement.style, so the
        // loaded style is kept aside and put back afterwards to round-trip unchanged.
        const qint32 style = loaded.p.style;
        m_placement = loaded.p;
        // Not tracked after loading; ShowTfrmMDI turns tracking on when it shows the window in
        // normal state.
        m_placement.Tracked = false;
        if (loaded.setCaption) {
            if (loaded.captionShown)
                ShowCaption(false);
            else
                HideCaption(false);
        }
        m_placement.style = style;
        // The loaded bounds become both the live geometry and the s-bounds.
        PlaceBounds(loaded.bounds);
        SetSavedBounds(loaded.bounds);
    } catch (const EfrmMDILoadWSException& e) {
        ErrorLog(QStringLiteral("TfrmMDI.LoadWS: ") + e.Message());
        throw;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("TfrmMDI.LoadWS: ") + ExceptionText(e));
        throw EfrmMDILoadWSException(ExceptionText(e));
    }
}

// ---- A record kept without being shown ----

TfrmKeptRecord::TfrmKeptRecord(qint32 winType, QWidget* parent) : TfrmMDI(parent) {
    // Takes the kind number read from the file rather than wkBase, so SaveWS writes the same kind
    // back.
    WinType = winType;
    m_text = new QLabel(this);
    m_text->setAlignment(Qt::AlignCenter);
    m_text->setWordWrap(true);
    m_text->setMargin(8);
    setWidget(m_text);
    Retranslate();
}

void TfrmKeptRecord::Retranslate() {
    m_text->setText(T(QStringLiteral("Окно этого вида не поддерживается этой версией программы.")));
}

void TfrmKeptRecord::LoadWS() {
    TfrmMDI::LoadWS();
    // After the base reads the placement, the rest of the kind's data is kept as raw bytes for
    // SaveWS.
    m_kept = WsReadKeptKindData(*this, WinType);
    m_haveData = true;
}

void TfrmKeptRecord::SaveWS() {
    TfrmMDI::SaveWS();
    KxGuard(QStringLiteral("TfrmMDI.SaveWS: "), [&] {
        // A loaded record writes its bytes back unchanged. One never loaded writes an empty body
        // for its kind instead.
        if (m_haveData) {
            WsWriteKeptKindData(*this, m_kept);
        } else if (WinType == wkChart) {
            // A chart reserve and an empty chart, so the record stays readable.
            ZapasBeginSave();
            ZapasEndSave();
            PutInt(0, false, QStringLiteral("iChart"));
        } else {
            // Any other kind gets an empty BeginSave and EndSave section.
            BeginSave();
            EndSave();
        }
    });
}

} // namespace kx
