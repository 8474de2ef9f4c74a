// TWsCloseManager: lets windows that must end a web session close in an
// orderly way. Such a window (IWsLogoffWindow) asks on closing; the manager
// loads its log-off page, hides it and closes it once the page is ready,
// its log-off has finished, it has waited 40 s, the whole closing has
// lasted 120 s, the session is ending, or the user pressed Cancel in the
// progress window ("Подождите").
//
// Time comes from an injected monotonic clock (milliseconds), so tests step
// the timer by hand without waiting.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

class QDialog;
class QLabel;
class QProgressBar;

namespace kx {

class TfrmMDI;
class TWs;

// What the close manager needs of a window that ends a web session.
class IWsLogoffWindow {
public:
    virtual ~IWsLogoffWindow() = default;
    // Empty: nothing to end, the window closes at once.
    virtual QString LogoffAddress() const = 0;
    virtual void NavigateLogoff() = 0;
    // The page's ready state (0..4; above 2 is interactive or complete).
    virtual int PageReadyState() const = 0;
    virtual bool LogoffFinished() const = 0;
};

class TWsCloseManager : public QObject {
    Q_OBJECT
public:
    enum : int { csCloseNow = 1, csQueued = 125, csInProgress = 126, csDone = 127 };
    static constexpr qint64 kItemWaitMs = 40000;
    static constexpr qint64 kTotalWaitMs = 3 * kItemWaitMs;

    explicit TWsCloseManager(QWidget* mainWindow, QObject* parent = nullptr);
    ~TWsCloseManager() override;

    // Milliseconds of a monotonic clock; tests replace it.
    std::function<qint64()> NowMs;
    // The session is ending or the program closes for an update: nothing waits.
    std::function<bool()> MustHurry;

    // The window asks on closing: its pending state, csQueued when its
    // log-off page has just been started (it stays open, hidden), or
    // csCloseNow.
    int ClosingStatus(TfrmMDI* window);
    // A workspace holding a web page window waits until its windows are gone.
    void AddWs(TWs* ws);
    // The workspace is freed: drop its item.
    void Forget(TWs* ws);

    bool Active() const { return m_timer.isActive(); }
    int PendingCount() const { return m_items.size(); }
    // One tick of the 300 ms timer.
    void TimerEvent();
    // Cancel in the progress window.
    void Cancel();
    QDialog* ProgressWindow() const { return m_progress; }
    QString ProgressText() const;
    int ProgressValue() const;

Q_SIGNALS:
    void finished();

private:
    struct Item {
        int state = csQueued;
        qint64 added = 0;
        int kind = 0; // 0 window, 1 workspace
        QPointer<TfrmMDI> window;
        TWs* ws = nullptr;
    };
    void TimerStart();
    void Finish();
    qint64 Now() const;

    QWidget* m_mainWindow;
    QList<Item> m_items;
    QTimer m_timer;
    qint64 m_started = 0;
    qint64 m_lastAdded = 0;
    bool m_cancelled = false;
    QDialog* m_progress = nullptr;
    QLabel* m_label = nullptr;
    QProgressBar* m_bar = nullptr;
};

} // namespace kx
