// Single-instance check: an advisory lock on a file under $XDG_RUNTIME_DIR
// (the temporary folder when that is unset). The first process to take the
// lock is the first instance; the lock goes with the process, so a crash
// never leaves a stale "running" mark behind.
#pragma once

#include <QString>

namespace kx {

class KxInstanceLock {
public:
    // name: the lock's name; dir: where the lock file lives (empty: the default).
    explicit KxInstanceLock(const QString& name, const QString& dir = QString());
    ~KxInstanceLock();
    KxInstanceLock(const KxInstanceLock&) = delete;
    KxInstanceLock& operator=(const KxInstanceLock&) = delete;

    // Takes the lock without waiting; true when this process is the first.
    bool TryAcquire();
    bool Held() const { return m_fd >= 0; }
    void Release();
    QString Path() const { return m_path; }

private:
    QString m_path;
    int m_fd = -1;
};

} // namespace kx
