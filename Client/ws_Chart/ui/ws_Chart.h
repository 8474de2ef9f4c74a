// TfrmChart: the chart window, workspace kind 1 (caption "New chart" until
// it has a symbol). A thin widget over TChartModel: a canvas the chart
// engine paints, the scroll bar CScroll mapped both ways onto the bottom
// axis, the keys of the chart (zoom, scrolling, symbols), the price-axis
// margin drag, the hovered candle's highlight and hint, and the window's
// block of the workspace file. It takes live quotes from the history
// database service and does the workspace manager's chart-timer duty.
//
// Promises: everything runs on the GUI thread and returns quickly (a quote
// repaints without recomputing the axes); a failing operation is logged
// with its "TfrmChart." name and leaves the window usable; LoadWS raises
// EfrmMDILoadWSException only for a damaged block, so the workspace drops
// just this window.
#pragma once

#include "sr_QBase.h"
#include "ws_MDI.h"

#include <QPoint>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <memory>

class QScrollBar;

namespace kx {

// The chart engine's headers stay out of this one (the main window includes
// it and has colour helpers of its own): ws_ChartModel.h has these.
class TChartModel;
struct TChartLayout;
class TfrmChart;

// The chart's painting surface; mouse work goes to its window.
class TChartCanvas : public QWidget {
    Q_OBJECT
public:
    explicit TChartCanvas(TfrmChart* owner);
    // Where everything lies for the current size and scene.
    TChartLayout Layout() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    TfrmChart* m_owner;
};

class TfrmChart : public TfrmMDI, public IQBaseLiveChart {
    Q_OBJECT
public:
    explicit TfrmChart(QWidget* parent = nullptr);
    ~TfrmChart() override;

    TChartModel& Model() { return *m_model; }
    const TChartModel& Model() const { return *m_model; }
    TChartCanvas* Canvas() const { return m_canvas; }
    QScrollBar* Scroll() const { return m_scroll; }

    // ---- TfrmMDI ----
    // A new chart: the "Charts" defaults and the default template.
    void InitNew() override;
    void SaveWS() override;
    void LoadWS() override;
    // Repaints and recomputes the axes.
    void FormRefresh() override;
    QString MenuCaption() const override { return windowTitle(); }

    // ---- IQBaseLiveChart ----
    QString ChartCaption() const override { return windowTitle(); }
    void QuoteProcess(const TQuote& quote) override;

    // ---- The workspace manager's calls ----
    Q_INVOKABLE void ChartTimer();
    Q_INVOKABLE void AfterSleep();
    Q_INVOKABLE void HistoryAdded(double from, double to);

    // ---- Operations ----
    void DataRefresh();
    void SetSymbolID(qint32 id);
    // The plot size changed: keep the bar width.
    void ChartResize();

    // ---- Mouse, from the canvas ----
    void CanvasMouseMove(const QPoint& pos, const QPoint& globalPos, bool leftDown);
    void CanvasMousePress(const QPoint& pos);
    void CanvasMouseRelease();
    void CanvasDoubleClick();
    void CanvasLeave();
    // The area right of the plot where a drag changes the price margins.
    bool InMarginZone(const QPoint& pos) const;

    // The hint waiting for its pause and the hint last shown (tests read them).
    QString PendingHint() const { return m_hintText; }
    QString ShownHint() const { return m_shownHint; }
    QTimer& HintTimer() { return m_hintTimer; }
    static constexpr int kHintPauseMs = 1000;
    static constexpr int kHintOffsetPx = 4;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A key of the chart; true when it was taken.
    bool ChartKey(int key, Qt::KeyboardModifiers modifiers);
    void UpdateMetrics();
    void SyncScrollBar();
    void SyncCaption();
    void ShowHint();
    void HideHint();
    bool HintsWanted() const;

    std::unique_ptr<TChartModel> m_model;
    TChartCanvas* m_canvas = nullptr;
    QScrollBar* m_scroll = nullptr;
    quint64 m_scrollSeen = ~quint64(0);
    bool m_syncing = false;    // the program sets the scroll bar
    bool m_userScroll = false; // the next change comes from the user
    bool m_dragging = false;   // a price-axis margin drag
    int m_dragY = 0;
    QTimer m_hintTimer;
    QString m_hintText;
    QString m_shownHint;
    QPoint m_hintPos;
    int m_hintIndex = -1;
};

// The live charts of every workspace, for the history database service.
IQBaseLiveCharts& LiveChartsHook();

// Registers the chart window kind with the workspace manager.
void RegisterChartWindows();

} // namespace kx
