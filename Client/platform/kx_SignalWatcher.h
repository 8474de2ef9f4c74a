// Session end on Linux: SIGTERM, SIGINT and SIGHUP are turned into a Qt
// signal delivered on the GUI thread (self-pipe), so shutdown runs in order
// from the event loop instead of inside a signal handler.
#pragma once

#include <QObject>

class QSocketNotifier;

namespace kx {

class KxSignalWatcher : public QObject {
    Q_OBJECT
public:
    explicit KxSignalWatcher(QObject* parent = nullptr);
    ~KxSignalWatcher() override;

Q_SIGNALS:
    // signo: the signal that arrived (SIGTERM, SIGINT or SIGHUP).
    void sessionEnd(int signo);

private:
    void onReadable();
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace kx
