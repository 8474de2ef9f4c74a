/*
 * Replaces a file whole by writing a temporary sibling and renaming it over the target. Open
 * creates the temporary with O_EXCL under a random name and copies the old file's mode bits, Write
 * loops raw write calls, Finish optionally fdatasyncs and closes, and Commit renames and, with
 * Sync::Yes, syncs the folder. Every failure goes through Fail, which records the first reason,
 * sets a sticky failed flag and calls Cancel to close and unlink the temporary, so later calls
 * return false. The destructor cancels whatever was not committed.
 */
#include "kx_SaveFile.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kx {

namespace {

// Uses the file-system encoding Qt itself uses, so the POSIX calls see the same bytes QFile would.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

QString ErrnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Parent folder for the directory sync: "a.txt" gives ".", "/a.txt" gives "/" and "x/y/a.txt"
// gives "x/y".
QString DirOf(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0) return QStringLiteral(".");
    return slash == 0 ? QStringLiteral("/") : path.left(slash);
}

// Makes a rename in the folder durable; a folder that cannot be opened or
// synced (some file systems refuse) costs nothing but durability.
void SyncDir(const QString& dir) {
    const int fd = ::open(Native(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

// The link is resolved once here, so the rename replaces the file it names rather than the link.
// canonicalFilePath is empty for a dangling link, which then falls back to the link's own text.
TKxSaveFile::TKxSaveFile(const QString& path, Sync sync) : m_target(path), m_sync(sync) {
    const QFileInfo fi(path);
    if (fi.isSymLink()) {
        const QString resolved = fi.canonicalFilePath();
        m_target = resolved.isEmpty() ? fi.symLinkTarget() : resolved;
    }
}

TKxSaveFile::~TKxSaveFile() {
    if (!m_committed) Cancel();
}

// Only the first reason is kept. Later failures still cancel but leave m_error unchanged.
bool TKxSaveFile::Fail(const QString& reason) {
    if (!m_failed) m_error = m_target + QStringLiteral(": ") + reason;
    m_failed = true;
    Cancel();
    return false;
}

bool TKxSaveFile::FailErrno(int err) {
    return Fail(ErrnoText(err));
}

bool TKxSaveFile::Open() {
    if (m_failed) return false;
    if (m_fd >= 0 || m_committed) return Fail(QStringLiteral("already open"));
    struct stat old {};
    const bool exists = ::stat(Native(m_target).constData(), &old) == 0;
    if (exists && !S_ISREG(old.st_mode)) return Fail(QStringLiteral("not a regular file"));
    // The temporary name ends in random letters, so no folder scan by
    // extension takes a left-over for a real file.
    for (int attempt = 0; attempt < 16 && m_fd < 0; ++attempt) {
        QString suffix = QStringLiteral(".tmp");
        const quint64 r = QRandomGenerator::global()->generate64();
        // The suffix is a 64-bit random number in base 36. Only EEXIST retries, up to 16 times;
        // any other errno ends Open at once.
        suffix += QString::number(r, 36);
        m_temp = m_target + suffix;
        m_fd = ::open(Native(m_temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (m_fd < 0 && errno != EEXIST) {
            const int err = errno;
            m_temp.clear();
            return FailErrno(err);
        }
    }
    if (m_fd < 0) {
        m_temp.clear();
        return FailErrno(EEXIST);
    }
    // Copies the permission bits, including setuid, setgid and sticky, but not the owner.
    if (exists && ::fchmod(m_fd, old.st_mode & 07777) != 0) return FailErrno(errno);
    return true;
}

bool TKxSaveFile::Write(QByteArrayView bytes) {
    if (m_failed) return false;
    if (m_fd < 0 || m_finished) return Fail(QStringLiteral("not open"));
    const char* p = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(m_fd, p, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return FailErrno(errno);
        }
        // A write that accepts nothing while bytes remain would loop forever, so it counts as an
        // I/O error.
        if (n == 0) return FailErrno(EIO);
        p += n;
        left -= n;
    }
    return true;
}

bool TKxSaveFile::Finish() {
    if (m_failed) return false;
    if (m_finished) return true;
    if (m_fd < 0) return Fail(QStringLiteral("not open"));
    // A delayed allocation can fail only here, at the sync.
    if (m_sync == Sync::Yes && ::fdatasync(m_fd) != 0) return FailErrno(errno);
    // m_fd is cleared before close, so a failing close leaves nothing for Cancel to close twice.
    // An EINTR from close is taken as done.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        const int err = errno;
        if (err != EINTR) return FailErrno(err);
    }
    m_finished = true;
    return true;
}

bool TKxSaveFile::Commit() {
    if (!Finish()) return false;
    if (m_committed) return true;
    if (::rename(Native(m_temp).constData(), Native(m_target).constData()) != 0)
        return FailErrno(errno);
    m_committed = true;
    m_temp.clear();
    if (m_sync == Sync::Yes) SyncDir(DirOf(m_target));
    return true;
}

void TKxSaveFile::Cancel() {
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_temp.isEmpty()) {
        ::unlink(Native(m_temp).constData());
        m_temp.clear();
    }
    // After Commit, m_finished stays set, so a later Finish or Commit still returns true.
    if (!m_committed) m_finished = false;
}

bool KxSaveWhole(const QString& path, QByteArrayView bytes, QString* error,
                 TKxSaveFile::Sync sync) {
    TKxSaveFile f(path, sync);
    // Short-circuits at the first failure; Commit runs Finish itself.
    if (f.Open() && f.Write(bytes) && f.Commit()) return true;
    if (error) *error = f.Error();
    return false;
}

} // namespace kx
