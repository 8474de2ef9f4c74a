/*
 * Keeps a list of pending closes and drives them with a 300 ms timer; each item is either a window
 * ending a web session or a workspace waiting for its windows. ClosingStatus and AddWs append
 * items, and start the timer and the progress dialog when they are idle. Each TimerEvent closes
 * windows whose log-off is ready or whose wait has run out, and marks items done. Once all are
 * done, Finish stops the timer, clears the list, hides the dialog and emits finished. Cancel and
 * MustHurry only make the next tick stop waiting.
 */
#include "ws_CloseManager.h"

#include "mn_Context.h"
#include "mn_Log.h"
#include "mn_Translator.h"
#include "ws_MDI.h"
#include "ws_Utils.h"
#include "ws_Workspace.h"

#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

namespace kx {

TWsCloseManager::TWsCloseManager(QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow) {
    m_timer.setInterval(300);
    connect(&m_timer, &QTimer::timeout, this, &TWsCloseManager::TimerEvent);
}

TWsCloseManager::~TWsCloseManager() {
    delete m_progress;
}

qint64 TWsCloseManager::Now() const {
    // The injected clock wins, then the context's; the fallback timer starts on first use, so its
    // first reading is near 0.
    if (NowMs) return NowMs();
    if (Kx().MonotonicMs) return Kx().MonotonicMs();
    static QElapsedTimer clock;
    if (!clock.isValid()) clock.start();
    return clock.elapsed();
}

int TWsCloseManager::ClosingStatus(TfrmMDI* window) {
    int result = csCloseNow;
    KxGuard(QStringLiteral("TWsCloseManager.ClosingStatus: "), [&] {
        // A window that is already queued gets its item's state back, so a repeated close request
        // does not start a second log-off.
        for (const Item& item : m_items)
            if (item.kind == 0 && item.window == window) {
                result = item.state;
                return;
            }
        auto* logoff = dynamic_cast<IWsLogoffWindow*>(window);
        // A window that is not an IWsLogoffWindow, or that has no log-off address, closes at once.
        if (!logoff || logoff->LogoffAddress().isEmpty()) return;
        logoff->NavigateLogoff();
        Item item;
        item.state = csQueued;
        item.added = Now();
        item.kind = 0;
        item.window = window;
        m_items.append(item);
        m_lastAdded = item.added;
        window->hide();
        // Only an idle timer is started, which keeps m_started, the start of the whole closing,
        // from moving when more items join.
        if (!m_timer.isActive()) TimerStart();
        result = csQueued;
    });
    return result;
}

void TWsCloseManager::AddWs(TWs* ws) {
    KxGuard(QStringLiteral("TWsCloseManager.AddWs: "), [&] {
        for (const Item& item : m_items)
            if (item.kind == 1 && item.ws == ws) return;
        Item item;
        item.added = Now();
        item.kind = 1;
        item.ws = ws;
        m_items.append(item);
        m_lastAdded = item.added;
        if (!m_timer.isActive()) TimerStart();
    });
}

void TWsCloseManager::Forget(TWs* ws) {
    for (Item& item : m_items)
        if (item.kind == 1 && item.ws == ws) {
            // Nulled so that later ticks never touch a workspace that is gone.
            item.ws = nullptr;
            item.state = csDone;
        }
}

void TWsCloseManager::TimerStart() {
    m_started = Now();
    m_cancelled = false;
    if (!m_progress) {
        m_progress = new QDialog(m_mainWindow, Qt::Dialog | Qt::WindowTitleHint);
        m_progress->setObjectName(QStringLiteral("frmCloseProgress"));
        auto* layout = new QVBoxLayout(m_progress);
        m_label = new QLabel(m_progress);
        m_bar = new QProgressBar(m_progress);
        m_bar->setTextVisible(false);
        auto* cancel = new QPushButton(m_progress);
        cancel->setObjectName(QStringLiteral("btnCancel"));
        layout->addWidget(m_label);
        layout->addWidget(m_bar);
        layout->addWidget(cancel, 0, Qt::AlignRight);
        connect(cancel, &QPushButton::clicked, this, &TWsCloseManager::Cancel);
    }
    m_progress->setWindowTitle(T(QStringLiteral("Подождите")));
    if (auto* cancel = m_progress->findChild<QPushButton*>(QStringLiteral("btnCancel")))
        cancel->setText(T(QStringLiteral("Отме&на")));
    // 44 steps, one per second, matching the cap in ProgressValue.
    m_bar->setRange(0, 44);
    m_bar->setValue(0);
    m_label->setText(T(QStringLiteral("Завершается сеанс. Осталось: ")));
    m_progress->show();
    m_timer.start();
}

void TWsCloseManager::Cancel() {
    m_cancelled = true;
}

void TWsCloseManager::TimerEvent() {
    KxGuard(QStringLiteral("TWsCloseManager.TimerEvent: "), [&] {
        const qint64 now = Now();
        // kTotalWaitMs is 120000 ms, three item waits, counted from TimerStart.
        const bool hurry =
            (MustHurry && MustHurry()) || m_cancelled || now - m_started >= kTotalWaitMs;
        // Closing a window may reach back here: walk a copy of the states.
        for (int i = 0; i < m_items.size(); ++i) {
            Item& item = m_items[i];
            if (item.state == csDone) continue;
            if (item.kind == 0) {
                if (!item.window || item.window->Closed) {
                    item.state = csDone;
                    continue;
                }
                if (item.state == csQueued) item.state = csInProgress;
                auto* logoff = dynamic_cast<IWsLogoffWindow*>(item.window.data());
                const bool ready =
                    logoff && (logoff->PageReadyState() > 2 || logoff->LogoffFinished());
                if (ready || hurry || now - item.added >= kItemWaitMs) {
                    // Set before close(): if closing asks ClosingStatus again, it finds
                    // csCloseNow, and the window closes instead of queueing.
                    item.state = csCloseNow;
                    QPointer<TfrmMDI> w = item.window;
                    w->close();
                    // Checked again by index because close() may change the list. A window that
                    // was deleted or marked Closed is done; otherwise the item stays csCloseNow
                    // for later ticks.
                    if (i < m_items.size() && (!w || w->Closed)) m_items[i].state = csDone;
                }
            } else {
                if (item.state == csQueued) item.state = csInProgress;
                if (!item.ws || item.ws->Windows.isEmpty() || hurry ||
                    now - item.added >= kItemWaitMs)
                    item.state = csDone;
            }
        }
        // An empty list also counts as all done.
        bool allDone = true;
        for (const Item& item : m_items)
            if (item.state != csDone) allDone = false;
        if (allDone) {
            Finish();
            return;
        }
        if (m_label) m_label->setText(ProgressText());
        if (m_bar) m_bar->setValue(ProgressValue());
    });
}

QString TWsCloseManager::ProgressText() const {
    // Whole seconds left of the 40 s wait of the newest item: one added 12.5 s ago leaves 27500
    // ms, shown as "00:27".
    const qint64 left = qBound<qint64>(0, kItemWaitMs - (Now() - m_lastAdded), kItemWaitMs) / 1000;
    return T(QStringLiteral("Завершается сеанс. Осталось: ")) +
           QStringLiteral("%1:%2")
               .arg(left / 60, 2, 10, QLatin1Char('0'))
               .arg(left % 60, 2, 10, QLatin1Char('0'));
}

int TWsCloseManager::ProgressValue() const {
    return int(qBound(qint64(0), (Now() - m_started) / 1000, qint64(44)));
}

void TWsCloseManager::Finish() {
    m_timer.stop();
    // Clearing the list and the cancel flag lets a later closing start afresh through TimerStart.
    m_items.clear();
    m_cancelled = false;
    if (m_progress) m_progress->hide();
    Q_EMIT finished();
}

} // namespace kx
