/*
 * Implements the chart window as a thin widget over TChartModel. The canvas paints the model's
 * scene and forwards mouse work to its window. The window translates keys, scroll-bar moves and
 * margin drags into model calls, refreshing the plot metrics first. The model reports back through
 * callbacks: Repaint, CaptionChanged and Modified. The window copies the model's scroll-bar state
 * and caption into the widgets. Guarded operations log failures under the "TfrmChart." prefix and
 * leave the window usable.
 */
#include "ws_Chart.h"

#include "ws_ChartModel.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "ws_Kinds.h"
#include "ws_Manager.h"
#include "ws_Symbols.h"
#include "ws_Utils.h"
#include "ws_Workspace.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMdiArea>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QVBoxLayout>

namespace kx {

namespace {

// Put in front of each guarded operation's name in its log message.
const QString kPrefix = QStringLiteral("TfrmChart.");

// Builds its list anew on each call from every workspace of the current manager. It keeps only
// charts that are open, not loading and whose model takes live quotes. Without a manager the list
// is empty.
class TLiveCharts final : public IQBaseLiveCharts {
public:
    QList<IQBaseLiveChart*> LiveCharts() override {
        QList<IQBaseLiveChart*> out;
        TWsManager* manager = TWsManager::Current();
        if (!manager) return out;
        for (TWs* ws : manager->WorkspaceList())
            for (IWsWindow* w : ws->Windows)
                if (auto* chart = dynamic_cast<TfrmChart*>(w);
                    chart && !chart->Closed && !chart->Loading && chart->Model().TakesLiveQuotes())
                    out.append(chart);
        return out;
    }
};

bool ZoomKey(int key) {
    return key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Minus || key == Qt::Key_Plus;
}

} // namespace

// One static instance, so every chart window hands the database service the same hook.
IQBaseLiveCharts& LiveChartsHook() {
    static TLiveCharts hook;
    return hook;
}

// ---- The canvas ----

TChartCanvas::TChartCanvas(TfrmChart* owner) : QWidget(nullptr), m_owner(owner) {
    setObjectName(QStringLiteral("Chart"));
    // Move events then arrive with no button held, which the highlight and hint need.
    setMouseTracking(true);
    // Qt skips clearing the background before paintEvent, so the painter must cover the whole
    // rect.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMinimumSize(40, 30);
}

TChartLayout TChartCanvas::Layout() const {
    // Computed afresh on each call from the current rect, so it follows resizes and scene changes.
    return TChartPainter::Layout(m_owner->Model().Scene(), rect());
}

void TChartCanvas::paintEvent(QPaintEvent*) {
    // A failure while painting is logged instead of leaving the paint event.
    KxGuard(kPrefix + QStringLiteral("ChartPaint: "), [&] {
        QPainter p(this);
        TChartPainter().Paint(p, rect(), m_owner->Model().Scene());
    });
}

void TChartCanvas::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    m_owner->ChartResize();
}

void TChartCanvas::mouseMoveEvent(QMouseEvent* event) {
    // Only the left button's state is passed, since only it drags the margins.
    m_owner->CanvasMouseMove(event->position().toPoint(), event->globalPosition().toPoint(),
                             event->buttons() & Qt::LeftButton);
}

void TChartCanvas::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_owner->CanvasMousePress(event->position().toPoint());
    QWidget::mousePressEvent(event);
}

void TChartCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_owner->CanvasMouseRelease();
    QWidget::mouseReleaseEvent(event);
}

void TChartCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_owner->CanvasDoubleClick();
}

void TChartCanvas::leaveEvent(QEvent* event) {
    m_owner->CanvasLeave();
    QWidget::leaveEvent(event);
}

// ---- The window ----

TfrmChart::TfrmChart(QWidget* parent) : TfrmMDI(parent), m_model(std::make_unique<TChartModel>()) {
    // Makes the file record of this window kind 1.
    WinType = wkChart;
    setWindowTitle(kNewChartCaption);
    auto* panel = new QWidget(this);
    panel->setObjectName(QStringLiteral("P1"));
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_canvas = new TChartCanvas(this);
    m_scroll = new QScrollBar(Qt::Horizontal, panel);
    m_scroll->setObjectName(QStringLiteral("CScroll"));
    m_scroll->setPageStep(100);
    m_scroll->setSingleStep(1);
    // A placeholder range and value until the model's first scroll-bar sync.
    m_scroll->setRange(0, 1);
    m_scroll->setValue(1);
    layout->addWidget(m_canvas, 1);
    layout->addWidget(m_scroll);
    // The scroll bar takes the focus whenever the window does.
    panel->setFocusProxy(m_scroll);
    setWidget(panel);
    // Filtered on both widgets so the chart keys work whichever of them has the focus.
    m_canvas->installEventFilter(this);
    m_scroll->installEventFilter(this);

    // The scroll bar is re-synced only when the model's ScrollBarChanges counter differs from the
    // last one seen. m_scrollSeen starts at all ones, so the first Repaint normally syncs.
    m_model->Repaint = [this](bool) {
        m_canvas->update();
        if (m_model->ScrollBarChanges != m_scrollSeen) SyncScrollBar();
    };
    m_model->CaptionChanged = [this] { SyncCaption(); };
    m_model->Modified = [this] { SetWorkspaceModified(); };

    connect(m_scroll, &QScrollBar::actionTriggered, this, [this](int action) {
        // Any step or drag by the user; the end of a scroll is no change.
        if (action != QAbstractSlider::SliderNoAction) m_userScroll = true;
    });
    // Changes made by SyncScrollBar are ignored, so they don't loop back into the model.
    // m_userScroll is consumed once: a drag sets it in actionTriggered, the next value change
    // passes define = true and clears it.
    connect(m_scroll, &QScrollBar::valueChanged, this, [this](int value) {
        if (m_syncing) return;
        const bool define = m_userScroll;
        m_userScroll = false;
        m_model->ScrollTo(value, define);
    });
    // A user action that moved nothing must not mark a later change as the user's.
    connect(m_scroll, &QScrollBar::sliderReleased, this, [this] { m_userScroll = false; });

    // The hint waits kHintPauseMs after the mouse reaches a new candle.
    m_hintTimer.setSingleShot(true);
    m_hintTimer.setInterval(kHintPauseMs);
    connect(&m_hintTimer, &QTimer::timeout, this, [this] { ShowHint(); });

    // The database service hands every quote to the live charts.
    QBaseHooks().Charts = &LiveChartsHook();
}

// The callbacks capture this, and the model outlives this body until the member is destroyed.
// Clearing them, and stopping the timer, keeps anything from calling into the half-destroyed
// window.
TfrmChart::~TfrmChart() {
    m_hintTimer.stop();
    m_model->Repaint = nullptr;
    m_model->CaptionChanged = nullptr;
    m_model->Modified = nullptr;
}

void TfrmChart::UpdateMetrics() {
    const TChartLayout l = m_canvas->Layout();
    TChartModel::TMetrics m;
    // A canvas not on screen has no real size yet (the layout sizes it on show).
    const bool sized = m_canvas->isVisible() && m_canvas->width() > 0 && m_canvas->height() > 0;
    m.PlotWidth = sized ? l.Plot.width() : 0;
    m.AxisHeight = l.Price.Size();
    m.LabelTextHeight = l.LabelHeight;
    m_model->SetMetrics(m);
}

void TfrmChart::SyncScrollBar() {
    m_scrollSeen = m_model->ScrollBarChanges;
    const TScrollBarState& s = m_model->ScrollBar;
    // Guards the valueChanged handler against this call's own setValue.
    m_syncing = true;
    // Keeps the maximum at or above the minimum: Min 5 and Max 3 give the range 5..5.
    m_scroll->setRange(s.Min, std::max(s.Min, s.Max));
    m_scroll->setValue(s.Position);
    m_syncing = false;
}

void TfrmChart::SyncCaption() {
    // An empty model caption falls back to "New chart". An unchanged title returns before the menu
    // is touched.
    const QString text = m_model->WindowText.isEmpty() ? kNewChartCaption : m_model->WindowText;
    if (windowTitle() == text) return;
    setWindowTitle(text);
    // The main menu item is not updated while the workspace is loading.
    if (TWsManager* manager = TWsManager::Current(); manager && !Loading)
        manager->Main_MenuUpdItem(this);
}

// ---- TfrmMDI ----

void TfrmChart::InitNew() {
    KxGuard(kPrefix + QStringLiteral("InitNew: "), [&] {
        // Metrics are set before DataRefresh so the bars are fitted to the real plot width.
        // Caption and scroll bar follow the result.
        m_model->InitNewChart();
        UpdateMetrics();
        m_model->DataRefresh();
        SyncCaption();
        SyncScrollBar();
    });
}

void TfrmChart::SaveWS() {
    // The base record part is written first, then the chart block. The block records whether this
    // was the workspace's active window.
    TfrmMDI::SaveWS();
    const bool active = m_workspace && m_workspace->ActiveWindow == this;
    m_model->SaveBlock(*this, active);
}

void TfrmChart::LoadWS() {
    // The base reserve is read first. If LoadBlock raises, the steps after it are skipped and the
    // exception reaches the loader, which drops this window.
    TfrmMDI::LoadWS();
    QBaseHooks().Charts = &LiveChartsHook();
    UpdateMetrics();
    const bool active = m_model->LoadBlock(*this); // raises for a damaged block
    // Restores the active window only when the block says it was.
    if (active && m_workspace) m_workspace->ActiveWindow = this;
    SyncCaption();
    SyncScrollBar();
}

void TfrmChart::FormRefresh() {
    KxGuard(kPrefix + QStringLiteral("FormRefresh: "), [&] {
        UpdateMetrics();
        m_model->ChartMinMax(true, true);
        SyncScrollBar();
    });
}

// ---- Live data ----

void TfrmChart::QuoteProcess(const TQuote& quote) {
    m_model->QuoteProcess(quote);
}

void TfrmChart::ChartTimer() {
    if (m_model->ChartTimer()) SyncCaption();
}

void TfrmChart::AfterSleep() {
    m_model->AfterSleep();
}

void TfrmChart::HistoryAdded(double from, double to) {
    m_model->HistoryAdded(from, to);
}

void TfrmChart::DataRefresh() {
    UpdateMetrics();
    m_model->DataRefresh();
}

void TfrmChart::SetSymbolID(qint32 id) {
    UpdateMetrics();
    m_model->SetSymbolID(id);
}

void TfrmChart::ChartResize() {
    KxGuard(kPrefix + QStringLiteral("ChartResize: "), [&] {
        UpdateMetrics();
        // While loading, or without a plot width, there is nothing to fit.
        if (Loading || m_model->Loading || m_model->Metrics().PlotWidth <= 0) return;
        // The workspace is handed over only when the window is in one; otherwise null.
        TWs::SuppressModified suppress(m_inWorkspace ? m_workspace : nullptr);
        // A new chart gets its bar width once it has a size.
        if (m_model->NewWindow())
            m_model->DataRefresh();
        else
            m_model->ChartResize();
        SyncScrollBar();
    });
}

// ---- Keys ----

bool TfrmChart::eventFilter(QObject* watched, QEvent* event) {
    // Only key presses on the scroll bar or canvas are tried. Keys the chart doesn't take go on to
    // TfrmMDI's filter.
    if ((watched == m_scroll || watched == m_canvas) && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        bool taken = false;
        KxGuard(kPrefix + QStringLiteral("FormKeyDown: "),
                [&] { taken = ChartKey(key->key(), key->modifiers()); });
        if (taken) return true;
    }
    return TfrmMDI::eventFilter(watched, event);
}

bool TfrmChart::ChartKey(int key, Qt::KeyboardModifiers modifiers) {
    const bool alt = modifiers & Qt::AltModifier;
    const bool ctrl = modifiers & Qt::ControlModifier;
    // Alt or Ctrl with the page and zoom keys do nothing.
    if ((alt || ctrl) && (key == Qt::Key_PageUp || key == Qt::Key_PageDown || ZoomKey(key)))
        return true;
    // Each scroll key moves the model, then copies its new position into the scroll bar.
    auto scroll = [&](int scrollKey) {
        m_model->ScrollKey(scrollKey);
        SyncScrollBar();
        return true;
    };
    switch (key) {
    // Up and Minus call ChartInExtended; Down and Plus call ChartOutExtended. Each first refreshes
    // the metrics the zoom depends on.
    case Qt::Key_Up:
    case Qt::Key_Minus:
        UpdateMetrics();
        m_model->ChartInExtended();
        SyncScrollBar();
        return true;
    case Qt::Key_Down:
    case Qt::Key_Plus:
        UpdateMetrics();
        m_model->ChartOutExtended();
        SyncScrollBar();
        return true;
    case Qt::Key_PageUp:
        return scroll(skPageUp);
    case Qt::Key_PageDown:
        return scroll(skPageDown);
    case Qt::Key_Home:
        return scroll(skHome);
    case Qt::Key_End:
        return scroll(skEnd);
    case Qt::Key_Left:
    case Qt::Key_Right: {
        const bool left = key == Qt::Key_Left;
        // Alt switches to the previous or next symbol, Ctrl takes the ctrl steps, and the plain
        // keys take the single steps.
        if (alt) {
            UpdateMetrics();
            left ? m_model->SymPrev() : m_model->SymNext();
            SyncScrollBar();
            return true;
        }
        if (ctrl) return scroll(left ? skCtrlLeft : skCtrlRight);
        return scroll(left ? skLeft : skRight);
    }
    default:
        return false; // F4 and the rest go on (the main window closes the workspace on F4)
    }
}

// ---- Mouse ----

bool TfrmChart::InMarginZone(const QPoint& pos) const {
    return m_canvas->Layout().InPriceMarginZone(pos);
}

bool TfrmChart::HintsWanted() const {
    TWsManager* manager = TWsManager::Current();
    // Hints need the manager's ChartHint callback to exist and return true, and the application to
    // be active.
    return manager && manager->ChartHint && manager->ChartHint() &&
           QGuiApplication::applicationState() == Qt::ApplicationActive;
}

void TfrmChart::CanvasMouseMove(const QPoint& pos, const QPoint& globalPos, bool leftDown) {
    KxGuard(kPrefix + QStringLiteral("ChartMouseMove: "), [&] {
        // m_dragY moves with each event so the model gets deltas: pressing at y 100 and moving to
        // 104, then 101, gives 4 and then -3.
        if (m_dragging && leftDown) {
            const int dy = pos.y() - m_dragY;
            m_dragY = pos.y();
            if (dy != 0) m_model->DragMargins(dy);
            return;
        }
        // Same condition as CanvasMousePress, so the resize cursor shows exactly where a drag
        // would start.
        m_canvas->setCursor(InMarginZone(pos) && !m_model->View.FixedUpDownOffset
                                ? Qt::SizeVerCursor
                                : Qt::ArrowCursor);
        // Hovering the active subwindow gives the scroll bar the focus so the chart keys work
        // without a click.
        if (TWsManager* manager = TWsManager::Current();
            manager && manager->MdiArea() && manager->MdiArea()->activeSubWindow() == this &&
            !m_scroll->hasFocus())
            m_scroll->setFocus();

        const TChartLayout l = m_canvas->Layout();
        const bool inside = l.Plot.contains(pos);
        const double range = m_model->View.PriceMax - m_model->View.PriceMin;
        // Outside the plot no candle is hit, so the index is -1.
        const int index = inside ? CandleHit(m_model->Candle, l.PixelToX(pos.x()),
                                             l.PixelToY(pos.y()), range, true)
                                 : -1;
        m_model->SetHighlight(index);
        if (index < 0 || !HintsWanted()) {
            HideHint();
            return;
        }
        // The position follows every move. The text is refreshed and the timer restarted only when
        // a different candle is reached.
        m_hintPos = globalPos + QPoint(kHintOffsetPx, 0);
        if (index != m_hintIndex) {
            HideHint();
            m_hintIndex = index;
            m_hintText = m_model->HintText(index);
            m_hintTimer.start();
        }
    });
}

void TfrmChart::CanvasMousePress(const QPoint& pos) {
    if (InMarginZone(pos) && !m_model->View.FixedUpDownOffset) {
        m_dragging = true;
        m_dragY = pos.y();
    }
}

void TfrmChart::CanvasMouseRelease() {
    m_dragging = false;
}

void TfrmChart::CanvasDoubleClick() {
    KxGuard(kPrefix + QStringLiteral("ChartDblClick: "), [&] {
        // A double click toggles between maximized and normal.
        if (isMaximized())
            showNormal();
        else
            showMaximized();
    });
}

void TfrmChart::CanvasLeave() {
    m_model->SetHighlight(-1);
    HideHint();
}

void TfrmChart::ShowHint() {
    // Nothing happens if the hint was cleared before the pause ran out.
    if (m_hintText.isEmpty()) return;
    m_shownHint = m_hintText;
    // The hint's lines are separated by carriage returns.
    QString shown = m_hintText;
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QToolTip::showText(m_hintPos, shown, m_canvas);
}

void TfrmChart::HideHint() {
    m_hintTimer.stop();
    m_hintIndex = -1;
    m_hintText.clear();
    // The tooltip is hidden only if this window showed one, so other widgets' tooltips stay.
    if (!m_shownHint.isEmpty()) QToolTip::hideText();
    m_shownHint.clear();
}

// ---- Registration ----

void RegisterChartWindows() {
    // The factory for kind 1 records; the loader's Create can build a chart through it.
    RegisterWsWindowKind(wkChart, [] { return static_cast<TfrmMDI*>(new TfrmChart); });
}

} // namespace kx
