/*
 * Turns SIGTERM, SIGINT and SIGHUP into the sessionEnd Qt signal. The handler writes the signal
 * number as one byte into one end of a process-wide socket pair, and a QSocketNotifier on the
 * other end reads it back in the event loop. The destructor restores default handling but leaves
 * the pair open.
 */
#include "kx_SignalWatcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace kx {
namespace {

int g_fds[2] = {-1, -1};

extern "C" void OnSignal(int signo) {
    const unsigned char b = static_cast<unsigned char>(signo);
    [[maybe_unused]] auto n = ::write(g_fds[0], &b, 1);
}

} // namespace

KxSignalWatcher::KxSignalWatcher(QObject* parent) : QObject(parent) {
    // The pair is made once per process, and later watchers reuse it. If socketpair fails, no
    // handler is installed. The write end is made non-blocking, so a full buffer drops the byte
    // instead of blocking inside the handler.
    if (g_fds[0] < 0 && ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_fds) != 0) return;
    ::fcntl(g_fds[0], F_SETFL, O_NONBLOCK);
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &KxSignalWatcher::onReadable);
    struct sigaction sa {};
    sa.sa_handler = OnSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

KxSignalWatcher::~KxSignalWatcher() {
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

void KxSignalWatcher::onReadable() {
    unsigned char b = 0;
    if (::read(g_fds[1], &b, 1) == 1) Q_EMIT sessionEnd(static_cast<int>(b));
}

} // namespace kx
