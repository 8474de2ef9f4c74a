/*
 * Builds the lock file's path once, from dir, else XDG_RUNTIME_DIR, else the temporary folder.
 * TryAcquire keeps an exclusive non-blocking flock on an open descriptor until Release or
 * destruction.
 */
#include "kx_InstanceLock.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace kx {

KxInstanceLock::KxInstanceLock(const QString& name, const QString& dir) {
    QString base = dir;
    if (base.isEmpty()) base = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // A runtime folder that is set but missing also falls back to the temporary folder.
    if (base.isEmpty() || !QDir(base).exists()) base = QDir::tempPath();
    m_path = QDir(base).filePath(name + QStringLiteral(".lock"));
}

KxInstanceLock::~KxInstanceLock() {
    Release();
}

bool KxInstanceLock::TryAcquire() {
    // Calling again while holding the lock succeeds without opening the file again.
    if (m_fd >= 0) return true;
    const QByteArray path = QFile::encodeName(m_path);
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return true; // cannot tell: never stop the user from starting
    // This fails when another open descriptor of the file holds the lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

void KxInstanceLock::Release() {
    if (m_fd < 0) return;
    ::flock(m_fd, LOCK_UN);
    ::close(m_fd);
    m_fd = -1;
}

} // namespace kx
