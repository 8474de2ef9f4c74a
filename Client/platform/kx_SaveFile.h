// Whole-file writes that never cost the old file. The new bytes go to a
// temporary file beside the target; every write, the sync and the close are
// checked, and only a temporary file that holds all of them replaces the
// target. A full disk, a file-size limit or an I/O error leaves the target
// byte for byte as it was and the temporary file removed.
//
// Promises:
//  - Writes are unbuffered: an error is seen by the write that meets it,
//    never lost in a flush at close.
//  - With Sync, the data is on the device before the rename and the rename
//    is on the device before Commit returns true.
//  - An existing target keeps its permissions; a symbolic link is written
//    through to the file it names.
//  - Error() names the file and the reason ("PATH: REASON").
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace kx {

class TKxSaveFile {
public:
    enum class Sync { No, Yes };

    explicit TKxSaveFile(const QString& path, Sync sync = Sync::Yes);
    // Removes the temporary file unless Commit succeeded.
    ~TKxSaveFile();
    TKxSaveFile(const TKxSaveFile&) = delete;
    TKxSaveFile& operator=(const TKxSaveFile&) = delete;

    // Creates the temporary file.
    bool Open();
    // Appends bytes; false on the first failure (later calls fail too).
    bool Write(QByteArrayView bytes);
    // Syncs (when asked) and closes the temporary file; the target is still
    // untouched. Commit does it when it has not been done.
    bool Finish();
    // Replaces the target with the temporary file.
    bool Commit();
    // Drops the temporary file; the target stays as it was.
    void Cancel();

    const QString& Error() const { return m_error; }
    // The file being replaced (the link's target for a symbolic link).
    const QString& Target() const { return m_target; }

private:
    bool Fail(const QString& reason);
    bool FailErrno(int err);

    QString m_target;
    QString m_temp;
    Sync m_sync;
    int m_fd = -1;
    bool m_failed = false;
    bool m_finished = false;
    bool m_committed = false;
    QString m_error;
};

// Writes bytes as the whole of path through TKxSaveFile; false with error
// ("PATH: REASON") when the old file was kept.
bool KxSaveWhole(const QString& path, QByteArrayView bytes, QString* error,
                 TKxSaveFile::Sync sync = TKxSaveFile::Sync::Yes);

} // namespace kx
