/*
 * A dock widget over the log model: a list view of the model's lines beside a two-column grid of
 * five buttons. The sound and activate buttons write through to the model, and SyncButtons
 * re-reads both from it with their signals blocked, so the buttons always show the model's state.
 * Right clicks and close requests do not act at once: RequestToggle marks a toggle as pending and
 * restarts a 100 ms single-shot timer, whose timeout emits toggleDue for the owner to act on. A
 * double click on the list clears the model through an event filter on the list's viewport.
 */
#include "mn_LogDock.h"

#include "mn_Log.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>

#include <exception>

namespace kx {

// m_log is only referenced, not owned; it must outlive the dock, since every button and the view
// use it.
TLogDock::TLogDock(TLogPanel* log, QWidget* parent) : QDockWidget(parent), m_log(log) {
    setObjectName(QStringLiteral("ToolLog"));
    setAllowedAreas(Qt::BottomDockWidgetArea | Qt::TopDockWidgetArea);
    setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable);
    // The title is registered in Russian with m_texts, which Retranslate applies along with the
    // buttons' texts.
    m_texts.Remember(this, QStringLiteral("Протокол"));

    auto* body = new QWidget(this);
    auto* layout = new QHBoxLayout(body);
    layout->setContentsMargins(2, 2, 2, 2);

    m_view = new QListView(body);
    m_view->setObjectName(QStringLiteral("LogList"));
    m_view->setModel(m_log);
    m_view->setUniformItemSizes(true);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    // Mouse events on a list view arrive at its viewport, not at the view, so the filter is
    // installed there. The QPointer becomes null if the viewport is deleted, so eventFilter never
    // matches a stale pointer.
    m_viewport = m_view->viewport();
    m_viewport->installEventFilter(this);
    layout->addWidget(m_view, 1);

    // Two columns, so the panel's default height of 100 holds them all.
    auto* buttons = new QGridLayout;
    buttons->setSpacing(2);
    // Buttons fill the grid row by row: cells 0 to 4 land at (0,0), (0,1), (1,0), (1,1) and (2,0).
    int cell = 0;
    auto makeButton = [&](const char* name, const char* russian, bool checkable) {
        auto* b = new QPushButton(body);
        b->setObjectName(QLatin1String(name));
        b->setCheckable(checkable);
        buttons->addWidget(b, cell / 2, cell % 2);
        ++cell;
        m_texts.Remember(b, QString::fromUtf8(russian));
        return b;
    };
    m_btnClear = makeButton("btnLogClear", "Очистить", false);
    m_btnOnlyErrors = makeButton("btnOnlyErrors", "Только ошибки", false);
    m_btnSound = makeButton("btnSoundAlert", "Звуковое уведомление", true);
    m_btnActivate = makeButton("btnActivateApp", "Активизировать приложение", true);
    m_btnHide = makeButton("btnHideLog", "Скрыть протокол", false);
    // Row 3 takes the spare height below the three button rows, so the buttons stay packed at the
    // top.
    buttons->setRowStretch(3, 1);
    layout->addLayout(buttons);
    setWidget(body);

    connect(m_btnClear, &QPushButton::clicked, this, &TLogDock::Clear);
    connect(m_btnOnlyErrors, &QPushButton::clicked, this, &TLogDock::OnlyErrors);
    connect(m_btnHide, &QPushButton::clicked, this, &TLogDock::hideRequested);
    // The model keeps at most one of the two down; the buttons follow it.
    connect(m_btnSound, &QPushButton::toggled, this, [this](bool down) {
        m_log->SetSoundAlert(down);
        if (down && m_log->ActivateApp()) m_log->SetActivateApp(false);
        SyncButtons();
    });
    connect(m_btnActivate, &QPushButton::toggled, this, [this](bool down) {
        m_log->SetActivateApp(down);
        if (down && m_log->SoundAlert()) m_log->SetSoundAlert(false);
        SyncButtons();
    });
    // A change made in the model from elsewhere updates the buttons the same way.
    connect(m_log, &TLogPanel::buttonsChanged, this, &TLogDock::SyncButtons);
    // Keep the newest line in sight.
    connect(m_log, &QAbstractItemModel::rowsInserted, m_view, &QListView::scrollToBottom);
    connect(m_log, &QAbstractItemModel::modelReset, m_view, &QListView::scrollToBottom);
    SyncButtons();

    m_toggleTimer.setSingleShot(true);
    m_toggleTimer.setInterval(100);
    connect(&m_toggleTimer, &QTimer::timeout, this, [this] {
        // The flag is cleared before the signal, so a request made by toggleDue's handler starts a
        // new cycle.
        if (!m_togglePending) return;
        m_togglePending = false;
        Q_EMIT toggleDue();
    });
}

void TLogDock::Retranslate() {
    m_texts.Apply();
}

void TLogDock::SyncButtons() {
    // Without the blockers, setChecked would emit toggled, and the handlers above would write back
    // into the model and call SyncButtons again.
    const QSignalBlocker a(m_btnSound), b(m_btnActivate);
    m_btnSound->setChecked(m_log->SoundAlert());
    m_btnActivate->setChecked(m_log->ActivateApp());
}

void TLogDock::Clear() {
    m_log->Clear();
}

// An exception from the model is logged with the LogErr prefix instead of leaving the button's
// click handler.
void TLogDock::OnlyErrors() {
    try {
        m_log->OnlyErrors();
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("LogErr: ") + QString::fromUtf8(e.what()));
    }
}

// start() restarts a running timer, so several requests within 100 ms produce a single toggleDue.
void TLogDock::RequestToggle() {
    m_togglePending = true;
    m_toggleTimer.start();
}

void TLogDock::StopToggle() {
    m_toggleTimer.stop();
}

// Both events are consumed, so the list view neither selects a row on the double click nor handles
// the right click itself.
bool TLogDock::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_viewport) {
        // A double click anywhere on the log clears it.
        if (event->type() == QEvent::MouseButtonDblClick) {
            Clear();
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress &&
            static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
            RequestToggle();
            return true;
        }
    }
    return QDockWidget::eventFilter(watched, event);
}

// This catches right clicks on the dock outside the list, such as on its title or buttons'
// margins.
bool TLogDock::event(QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) {
        RequestToggle();
        return true;
    }
    // Closing the docked panel goes through the deferred toggle.
    if (event->type() == QEvent::Close && !(WindowClosing && WindowClosing())) {
        event->ignore();
        RequestToggle();
        return true;
    }
    return QDockWidget::event(event);
}

} // namespace kx
