/*
 * Provides file and path helpers over POSIX calls and Qt, with '/' as the only separator. The
 * checked operations (CreateBakFile, DeleteFileCheck, MoveFileCheck, FileMaskOperations,
 * CheckFile, CheckDir) return a numeric code, kOk on success. They log failures through ErrorLog
 * when asked to, and CheckFile and CheckDir throw TKxException for codes whose bits are in
 * raiseMask. Each code family has an ...ErrStr function that turns a code into text run through T,
 * with BuildText catching exceptions. Moves across file systems and the copy helpers share
 * CopyWithDate, which writes through TKxSaveFile and then restores the source's access and
 * modification times. The relative-path functions resolve and shorten paths against
 * Kx().ProgramDir.
 */
#include "ws_FileUtils.h"

#include "kx_SaveFile.h"
#include "mn_Context.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace kx {

namespace {

// Passed through T by UnknownText whenever a code matches no case.
const QString kUnknownCode = QStringLiteral("Неизвестный код завершения операции.");
const QString kOkText = QStringLiteral("Успешное завершение операции.");

// Converts to the 8-bit file-name encoding that the raw POSIX calls below expect.
QByteArray Native(const QString& path) {
    return QFile::encodeName(path);
}

// lstat: a dangling link still counts as an entry that can be removed.
bool EntryExists(const QString& path) {
    struct stat st;
    return ::lstat(Native(path).constData(), &st) == 0;
}

// stat follows symlinks, so a link to a regular file counts here and a dangling link does not,
// unlike EntryExists.
bool IsFile(const QString& path) {
    struct stat st;
    return ::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

bool IsDir(const QString& path) {
    struct stat st;
    return ::stat(Native(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

// strerror text is in the local 8-bit encoding, hence fromLocal8Bit.
QString ErrnoText(int err) {
    return QString::fromLocal8Bit(std::strerror(err));
}

// Runs a text builder, logging its own failure as prefix + "Str: ".
template <class F> QString BuildText(const char* prefix, F build) {
    try {
        return build();
    } catch (const std::exception& e) {
        ErrorLog(QLatin1String(prefix) + QStringLiteral("Str: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QLatin1String(prefix) + QStringLiteral("Str: ") + UnknownExceptionText());
    }
    // Reached only after a throw, so the caller gets an empty text.
    return {};
}

QString UnknownText(const char* prefix) {
    // The prefix names the code family, e.g. "CheckDirErr. ", followed by the translated
    // unknown-code text.
    return QLatin1String(prefix) + T(kUnknownCode);
}

QString TwoDecimals(double value) {
    char buf[64];
    // Fixed notation with 2 digits gives output that does not depend on the locale, e.g. 1.5
    // becomes "1.50". If the value does not fit the 64-byte buffer, "0.00" is returned.
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    if (res.ec != std::errc()) return QStringLiteral("0.00");
    return QString::fromLatin1(buf, res.ptr - buf);
}

// A Windows-style file mask ("*", "?"; "*.*" is every name) as a
// case-insensitive pattern over the whole name.
QRegularExpression MaskPattern(const QString& mask) {
    // Special-cased so that "*.*" also matches names without a dot, such as "README"; the general
    // loop would demand a literal dot.
    if (mask == QLatin1String("*.*")) return QRegularExpression(QStringLiteral("^.*$"));
    QString rx = QStringLiteral("^");
    // Every other character is escaped, so "*.txt" becomes ^.*\.txt$ and the dot matches only a
    // dot.
    for (QChar c : mask) {
        if (c == u'*')
            rx += QStringLiteral(".*");
        else if (c == u'?')
            rx += u'.';
        else
            rx += QRegularExpression::escape(QString(c));
    }
    rx += u'$';
    // Anchored at both ends so that the whole name must match. The match is case-insensitive, so
    // "*.TXT" selects "a.txt", and DotMatchesEverything lets '*' span any character.
    return QRegularExpression(rx, QRegularExpression::CaseInsensitiveOption |
                                      QRegularExpression::DotMatchesEverythingOption);
}

// Copies from over to through a temporary file, then sets from's times on it.
void CopyWithDate(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        throw TKxException(in.errorString() + QStringLiteral(" ") + from);
    struct stat st;
    // Times are read from the open handle, so they belong to the file that is actually copied.
    if (::fstat(in.handle(), &st) != 0)
        throw TKxException(ErrnoText(errno) + QStringLiteral(" ") + from);
    TKxSaveFile out(to);
    if (!out.Open()) throw TKxException(out.Error());
    QByteArray chunk;
    // Reads in 1 MiB chunks. read returns an empty array both at the end and on error, so the next
    // check tells the two apart.
    while (!(chunk = in.read(1 << 20)).isEmpty())
        if (!out.Write(chunk)) throw TKxException(out.Error());
    if (in.error() != QFileDevice::NoError)
        throw TKxException(in.errorString() + QStringLiteral(" ") + from);
    // Commits before setting the times, because writing to the file afterwards would change its
    // modification time again.
    if (!out.Commit()) throw TKxException(out.Error());
    // Sets access and modification times with nanosecond fields. Flags 0 means a symlink at to is
    // followed. Every failure in this function throws TKxException for the caller to turn into a
    // code.
    struct timespec times[2] = {st.st_atim, st.st_mtim};
    if (::utimensat(AT_FDCWD, Native(to).constData(), times, 0) != 0)
        throw TKxException(ErrnoText(errno) + QStringLiteral(" ") + to);
}

// Compares device and inode, so two spellings of one path or two hard links to one file count as
// the same entry. The result is false if either path cannot be stat'ed.
bool SameEntry(const QString& a, const QString& b) {
    struct stat sa, sb;
    return ::stat(Native(a).constData(), &sa) == 0 && ::stat(Native(b).constData(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The nearest existing path at or above path (absolute); "" when none.
QString NearestExisting(const QString& path) {
    // Climbs one component at a time. For "/a/b/c" where only /a exists, it tries /a/b/c, then
    // /a/b, then /a and returns "/a". The result is empty only if even "/" fails.
    QString p = QFileInfo(path).absoluteFilePath();
    struct stat st;
    while (!p.isEmpty()) {
        if (::stat(Native(p).constData(), &st) == 0) return p;
        if (p == QLatin1String("/")) break;
        const qsizetype slash = p.lastIndexOf(u'/');
        // lastIndexOf gives 0 for "/a", so the parent becomes "/" instead of an empty string.
        p = slash <= 0 ? QStringLiteral("/") : p.left(slash);
    }
    return {};
}

// Accepts a leading '/' or a drive-letter form such as "C:..." with an ASCII letter. Stored values
// in either form are therefore treated as absolute and never joined to ProgramDir.
bool IsAbsoluteStored(const QString& value) {
    if (value.startsWith(u'/')) return true;
    return value.size() >= 2 && value[1] == u':' && value[0].isLetter() && value[0].unicode() < 128;
}

} // namespace

// ---- Texts ----

QString CreateBakFileErrStr(quint32 code) {
    // Each ...ErrStr function maps one family of codes to translated text. Inputs such as kOk or
    // an unknown number always produce text, and an exception inside T gives an empty string plus
    // a log entry.
    return BuildText("CreateBakFileErr", [code]() -> QString {
        switch (code) {
        case kOk:
            return T(kOkText);
        case kBakEmptyPath:
            return T(QStringLiteral("Путь к файлу пуст."));
        case kBakMissing:
            return T(QStringLiteral("Файл отсутствует."));
        case kBakDeleteOldFailed:
            return T(QStringLiteral("Ошибка удаления предыдущей *.bak копии файла."));
        case kBakRenameFailed:
            return T(QStringLiteral("Ошибка создания *.bak копии файла."));
        case kBakFailure:
            return T(QStringLiteral("Сбой при создании *.bak копии файла."));
        default:
            return UnknownText("CreateBakFileErr. ");
        }
    });
}

QString DeleteFileCheckErrStr(quint32 code) {
    return BuildText("DeleteFileCheckErr", [code]() -> QString {
        switch (code) {
        case kOk:
            return T(kOkText);
        case kDelEmptyPath:
            return T(QStringLiteral("Путь к файлу пуст."));
        case kDelMissing:
            return T(QStringLiteral("Файл отсутствует."));
        case kDelFailed:
            return T(QStringLiteral("Ошибка удаления файла."));
        case kDelFailure:
            return T(QStringLiteral("Сбой при удалении файла."));
        default:
            return UnknownText("DeleteFileCheckErr. ");
        }
    });
}

QString MoveFileCheckErrStr(quint32 code) {
    return BuildText("MoveFileCheckErr", [code]() -> QString {
        switch (code) {
        case kOk:
            return T(kOkText);
        case kMoveEmptySource:
            return T(QStringLiteral("Путь к исходному файлу пуст."));
        case kMoveEmptyTarget:
            return T(QStringLiteral("Путь к конечному файлу пуст."));
        case kMoveMissingSource:
            return T(QStringLiteral("Исходный файл отсутствует."));
        case kMoveFailed:
            return T(QStringLiteral("Ошибка переименования/перемещения файла."));
        case kMoveFailure:
            return T(QStringLiteral("Сбой при переименовании/перемещении файла."));
        case kMoveAborted:
            return T(QStringLiteral("Переименование/перемещение файла отменено пользователем."));
        default:
            return UnknownText("MoveFileCheckErr. ");
        }
    });
}

QString FileMaskOperationsErrStr(quint32 code) {
    return BuildText("FileMaskOperationsErr", [code]() -> QString {
        switch (code) {
        case kOk:
            return T(kOkText);
        case kMaskEmptyPath:
            return T(QStringLiteral("Путь к файлам пуст."));
        case kMaskEmptyMask:
            return T(QStringLiteral("Пустая маска файлов."));
        case kMaskOpFailed:
            return T(QStringLiteral("Ошибка при выполнении операции."));
        case kMaskFailure:
            return T(QStringLiteral("Сбой при работе с файлами по маске."));
        default:
            return UnknownText("FileMaskOperationsErr. ");
        }
    });
}

QString CheckFileErrStr(quint32 code, qint64 maximum, qint64 minimum) {
    // Captures the limits by value because the size messages append them.
    return BuildText("CheckFileErr", [=]() -> QString {
        switch (code) {
        case kOk:
            return T(kOkText);
        case kChkFailure:
            return T(QStringLiteral("Сбой при проверке файла."));
        case kChkEmptyPath:
            return T(QStringLiteral("Путь к файлу пуст."));
        case kChkMissing:
            return T(QStringLiteral("Файл отсутствует."));
        case kChkTooSmall:
            // The limit is formatted by SizeToStr; for example, minimum 2048 appends "2.00 Кб.".
            return T(QStringLiteral("Размер файла меньше минимального. Минимум: ")) +
                   SizeToStr(minimum);
        case kChkTooLarge:
            return T(QStringLiteral("Размер файла больше максимального. Максимум: ")) +
                   SizeToStr(maximum);
        case kChkOver2GB:
            return T(QStringLiteral("Размер файла больше 2 Гб."));
        case kChkBadRange:
            return T(QStringLiteral("Неверные границы диапазона для размера файла."));
        default:
            return UnknownText("CheckFileErr. ");
        }
    });
}

QString CheckDirErrStr(quint32 code) {
    return BuildText("CheckDirErr", [code]() -> QString {
        switch (code) {
        case kOk:
            return T(kOkText);
        case kDirFailure:
            return T(QStringLiteral("Сбой при проверке папки."));
        case kDirEmptyPath:
            return T(QStringLiteral("Путь к папке пуст."));
        case kDirCreated:
            return T(QStringLiteral("Папка успешно создана."));
        case kDirCreateFailed:
            return T(QStringLiteral("Ошибка создания папки."));
        default:
            return UnknownText("CheckDirErr. ");
        }
    });
}

// ---- Checked file operations ----

quint32 CreateBakFile(const QString& path, bool log) {
    // Renames path to path.bak and replaces any old .bak, so on kOk the file exists only as
    // path.bak.
    quint32 code = kOk;
    try {
        if (path.isEmpty())
            code = kBakEmptyPath;
        else if (!IsFile(path))
            code = kBakMissing;
        else {
            const QString bak = path + QStringLiteral(".bak");
            // EntryExists uses lstat, so a dangling .bak link is removed too. If unlink fails,
            // e.g. because the .bak is a directory, the original file is left untouched.
            if (EntryExists(bak) && ::unlink(Native(bak).constData()) != 0)
                code = kBakDeleteOldFailed;
            else if (::rename(Native(path).constData(), Native(bak).constData()) != 0)
                code = kBakRenameFailed;
        }
    } catch (...) {
        // Catches exceptions from the QString work; the POSIX calls report failure through their
        // return values.
        code = kBakFailure;
    }
    // Logs only failures, and only when the caller asks.
    if (code != kOk && log)
        ErrorLog(QStringLiteral("CreateBakFile: ") + CreateBakFileErrStr(code) +
                 QStringLiteral(" ") + path);
    return code;
}

quint32 DeleteFileCheck(const QString& path, bool log) {
    quint32 code = kOk;
    try {
        // An empty path counts as success and is not logged, unlike CreateBakFile, which reports
        // kBakEmptyPath.
        if (path.isEmpty()) return kOk;
        if (!EntryExists(path))
            code = kDelMissing;
        else if (IsDir(path) || ::unlink(Native(path).constData()) != 0)
            code = kDelFailed;
    } catch (...) {
        code = kDelFailure;
    }
    if (code != kOk && log)
        ErrorLog(QStringLiteral("DeleteFileCheck: ") + DeleteFileCheckErrStr(code) +
                 QStringLiteral(" ") + path);
    return code;
}

quint32 MoveFileCheck(const QString& from, const QString& to, bool log, TMoveMethod method) {
    quint32 code = kOk;
    try {
        if (from.isEmpty())
            code = kMoveEmptySource;
        else if (to.isEmpty())
            code = kMoveEmptyTarget;
        else if (!EntryExists(from))
            code = kMoveMissingSource;
        else if (method == TMoveMethod::Rename) {
            // The Rename method never replaces an existing target, not even a dangling link,
            // whereas the other branch lets rename overwrite it.
            if (EntryExists(to) || ::rename(Native(from).constData(), Native(to).constData()) != 0)
                code = kMoveFailed;
        } else if (::rename(Native(from).constData(), Native(to).constData()) != 0) {
            // Different file systems: copy, then remove the source.
            if (errno != EXDEV || !IsFile(from))
                code = kMoveFailed;
            else {
                // A copy failure throws TKxException and becomes kMoveFailed. If the unlink below
                // fails, both source and target exist afterwards.
                CopyWithDate(from, to);
                if (::unlink(Native(from).constData()) != 0) code = kMoveFailed;
            }
        }
    } catch (const TKxException&) {
        // TKxException is caught before the generic handler, so copy errors give kMoveFailed and
        // other exceptions give kMoveFailure.
        code = kMoveFailed;
    } catch (...) {
        code = kMoveFailure;
    }
    if (code != kOk && log)
        ErrorLog(QStringLiteral("MoveFileCheck: ") + MoveFileCheckErrStr(code) +
                 QStringLiteral(" ") + from + QStringLiteral(" ") + to);
    return code;
}

quint32 FileMaskOperations(const QString& path, const QString& mask, int mode, bool log,
                           qint64& total) {
    // Reset first, so total is defined on every early error.
    total = 0;
    quint32 code = kOk;
    // Holds the path named in the log: first the argument, then the joined mask path, then the
    // file whose deletion failed.
    QString where = path;
    try {
        // Only the directory part of path is used; "/data/x.txt" gives "/data/", and a path
        // without '/' gives "" and kMaskEmptyPath.
        const QString folder = IncludeTrailingBackSlashCheck(ExtractFilePath(path));
        if (folder.isEmpty())
            code = kMaskEmptyPath;
        else if (mask.isEmpty())
            code = kMaskEmptyMask;
        else if (mode < 0 || mode > 2)
            code = kMaskFailure;
        else {
            // A mask may carry a subfolder of its own.
            where = folder + mask;
            const QString dir = ExtractFilePath(where);
            const QRegularExpression pattern = MaskPattern(GetFileName(where));
            QDir d(dir);
            // Includes hidden and system files and sorts by name, so deletion happens in a stable
            // order. A missing folder gives an empty list and kOk with total 0.
            const QFileInfoList entries = d.entryInfoList(
                QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QFileInfo& fi : entries) {
                if (fi.isDir() || !pattern.match(fi.fileName()).hasMatch()) continue;
                if (mode == 0) {
                    // isFile follows links, so a link to a file adds its target's size.
                    if (fi.isFile()) total += fi.size();
                } else if (mode == 1) {
                    if (::unlink(Native(fi.filePath()).constData()) != 0) {
                        code = kMaskOpFailed;
                        where = fi.filePath();
                        // Stops at the first file that cannot be deleted; files earlier in name
                        // order stay deleted.
                        break;
                    }
                } else {
                    ++total;
                }
            }
        }
    } catch (...) {
        code = kMaskFailure;
    }
    if (code != kOk && log)
        ErrorLog(QStringLiteral("FileMaskOperations: ") + FileMaskOperationsErrStr(code) +
                 QStringLiteral(" ") + where);
    return code;
}

quint32 DeleteFilesByMask(const QString& path, const QString& mask, bool log) {
    qint64 total = 0;
    // The count filled in by mode 1 is not needed here.
    return FileMaskOperations(path, mask, 1, log, total);
}

quint32 SizeOfFilesByMask(const QString& path, const QString& mask, qint64& total, bool log) {
    return FileMaskOperations(path, mask, 0, log, total);
}

quint32 CountFilesByMask(const QString& path, const QString& mask, qint64& count, bool log) {
    return FileMaskOperations(path, mask, 2, log, count);
}

quint32 CheckFile(const QString& path, TCheckFileInfo& info, bool log, quint32 raiseMask,
                  qint64 maximum, qint64 minimum) {
    // Reset first, so the flags never carry over from an earlier call.
    info = TCheckFileInfo{};
    quint32 code = kOk;
    try {
        // The range is checked before the path, so bad limits win over an empty path.
        if (minimum < 0 || maximum < minimum)
            code = kChkBadRange;
        else if (path.isEmpty())
            code = kChkEmptyPath;
        else {
            info.Exists = IsFile(path);
            if (!info.Exists) code = kChkMissing;
            // A missing file gets size 0 and still goes through the size checks, so with minimum
            // 10 the code becomes kChkTooSmall instead of kChkMissing.
            info.Size = info.Exists ? GetFileSize64(path) : 0;
            // Sizes of k2GB or more are reported as kChkOver2GB only when the caller's maximum
            // lies below k2GB; otherwise they are compared with the limits directly.
            if (maximum < k2GB && info.Size >= k2GB) {
                info.Over2GB = true;
                code = kChkOver2GB;
            } else {
                if (info.Size < minimum) {
                    info.TooSmall = true;
                    code = kChkTooSmall;
                }
                if (info.Size > maximum) {
                    info.TooLarge = true;
                    code = kChkTooLarge;
                }
            }
        }
    } catch (...) {
        code = kChkFailure;
    }
    // Only these four codes are logged or may throw; missing, too-small and too-large files are
    // just returned in the code and info. raiseMask is tested bitwise against the code.
    if (code == kChkFailure || code == kChkEmptyPath || code == kChkOver2GB ||
        code == kChkBadRange) {
        const QString text = CheckFileErrStr(code, maximum, minimum);
        if (log) ErrorLog(QStringLiteral("CheckFile: ") + text + QStringLiteral(" ") + path);
        if (code & raiseMask) throw TKxException(text, code);
    }
    return code;
}

quint32 CheckDir(const QString& path, quint32 raiseMask, bool log) {
    quint32 code = kOk;
    QString folder;
    try {
        folder = ExtractFilePath(path);
        // Everything after the last '/' is dropped, so "/a/b" checks "/a/" and only "/a/b/" checks
        // b itself.
        if (folder.isEmpty())
            code = kDirEmptyPath;
        else if (!IsDir(folder) && !QDir().mkpath(folder))
            code = kDirCreateFailed;
    } catch (...) {
        code = kDirFailure;
    }
    // Unlike CheckFile, every non-kOk code is logged and tested against raiseMask.
    if (code != kOk) {
        const QString text = CheckDirErrStr(code);
        if (log) ErrorLog(QStringLiteral("CheckDir: ") + text + QStringLiteral(" ") + path);
        if (code & raiseMask) throw TKxException(text, code);
    }
    return code;
}

// ---- Sizes, dates, copies ----

qint64 GetFileSize64(const QString& path) {
    try {
        struct stat st;
        // stat follows links; a missing file, a non-regular file or an error all give 0, the same
        // as an empty file.
        if (::stat(Native(path).constData(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_size;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetFileSize64: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetFileSize64: ") + UnknownExceptionText());
    }
    return 0;
}

QString SizeToStr(qint64 bytes) {
    try {
        constexpr double kKi = 1024.0;
        const double b = static_cast<double>(bytes);
        // Picks the largest unit that keeps the value at 1 or more: 1023 gives "1023 б." and 1536
        // gives "1.50 Кб.". Negative values fall into this first branch.
        if (bytes < 1024)
            return QString::number(bytes) + QStringLiteral(" ") + T(QStringLiteral("б."));
        if (bytes < (qint64(1) << 20))
            return TwoDecimals(b / kKi) + QStringLiteral(" ") + T(QStringLiteral("Кб."));
        if (bytes < (qint64(1) << 30))
            return TwoDecimals(b / (kKi * kKi)) + QStringLiteral(" ") + T(QStringLiteral("Mб."));
        if (bytes < (qint64(1) << 40))
            return TwoDecimals(b / (kKi * kKi * kKi)) + QStringLiteral(" ") +
                   T(QStringLiteral("Гб."));
        return TwoDecimals(b / (kKi * kKi * kKi * kKi)) + QStringLiteral(" ") +
               T(QStringLiteral("Тб."));
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("SizeToStr: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("SizeToStr: ") + UnknownExceptionText());
    }
    return {};
}

qint64 GetFreeSpaceCheck(const QString& path) {
    try {
        if (path.isEmpty()) return -1;
        // Measures the nearest existing ancestor, so the free space for a folder that is not yet
        // created can be asked for.
        const QString existing = NearestExisting(path);
        struct statvfs vfs;
        if (existing.isEmpty() || ::statvfs(Native(existing).constData(), &vfs) != 0) return -1;
        // Blocks available to unprivileged processes times the fragment size gives bytes.
        return static_cast<qint64>(vfs.f_bavail) * static_cast<qint64>(vfs.f_frsize);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetFreeSpaceCheck: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetFreeSpaceCheck: ") + UnknownExceptionText());
    }
    return -1;
}

bool CopyFileWithDate(const QString& from, const QString& to) {
    try {
        if (from.isEmpty() || to.isEmpty()) throw TKxException(QStringLiteral("empty path"));
        // Copying an entry onto itself is refused before anything is opened for writing.
        if (SameEntry(from, to)) throw TKxException(QStringLiteral("same file ") + from);
        CopyWithDate(from, to);
        return true;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CopyFileWithDate: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("CopyFileWithDate: ") + UnknownExceptionText());
    }
    return false;
}

bool MoveFileWithDate(const QString& from, const QString& to) {
    try {
        if (!CopyFileWithDate(from, to)) return false;
        // Always copies, even on the same file system. If the source cannot be removed, both files
        // remain and false is returned.
        if (::unlink(Native(from).constData()) == 0) return true;
        ErrorLog(QStringLiteral("MoveFileWithDate: ") + ErrnoText(errno) + QStringLiteral(" ") +
                 from);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("MoveFileWithDate: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("MoveFileWithDate: ") + UnknownExceptionText());
    }
    return false;
}

qint32 FileAgeDos(const QString& path) {
    try {
        if (!IsFile(path)) return -1;
        // The date fields are taken in local time.
        const QDateTime t = QFileInfo(path).lastModified(); // local time
        const QDate d = t.date();
        const QTime tm = t.time();
        int year = d.year(), month = d.month(), day = d.day();
        int hour = tm.hour(), minute = tm.minute(), second = tm.second();
        // Clamps to the range that the DOS fields can hold. The upper clamp uses second 58 because
        // seconds are stored in 2-second units.
        if (year < 1980) {
            year = 1980;
            month = day = 1;
            hour = minute = second = 0;
        } else if (year > 2107) {
            year = 2107;
            month = 12;
            day = 31;
            hour = 23;
            minute = 59;
            second = 58;
        }
        // Year offset in bits 9-15, month in bits 5-8, day in bits 0-4. For 2020-03-15: 40<<9 |
        // 3<<5 | 15 = 20591.
        const quint32 date = quint32(year - 1980) << 9 | quint32(month) << 5 | quint32(day);
        // Hour in bits 11-15, minute in bits 5-10, second/2 in bits 0-4. For 10:30:45: 10<<11 |
        // 30<<5 | 22 = 21462.
        const quint32 time = quint32(hour) << 11 | quint32(minute) << 5 | quint32(second / 2);
        // Years from 2044 set bit 31 and give a negative qint32. The result is never -1, because
        // that would need month 15.
        return static_cast<qint32>(date << 16 | time);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("FileAgeDos: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("FileAgeDos: ") + UnknownExceptionText());
    }
    return -1;
}

// ---- Paths ----

QString IncludeTrailingBackSlashCheck(const QString& path) {
    try {
        // An empty path stays empty, so callers can still test it for emptiness.
        if (path.isEmpty() || path.endsWith(u'/')) return path;
        return path + u'/';
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("IncludeTrailingBackSlashCheck: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("IncludeTrailingBackSlashCheck: ") + UnknownExceptionText());
    }
    return path;
}

QString GetLongPathName_(const QString& path) {
    // Returns its argument unchanged.
    return path;
}

// Joins relative to folder one component at a time. A component that is missing is replaced by the
// first name in the directory, in sorted order, that is equal ignoring case. If none matches, the
// given spelling is kept and later components are looked up under that path.
QString FindPathIgnoringCase(const QString& folder, const QString& relative) {
    QString result = IncludeTrailingBackSlashCheck(folder);
    const QStringList parts = relative.split(u'/');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        const bool last = i == parts.size() - 1;
        QString found = part;
        if (!part.isEmpty() && part != QLatin1String(".") && part != QLatin1String("..") &&
            !EntryExists(result + part)) {
            // Sorted, so the choice among several spellings is stable.
            const QStringList names = QDir(result).entryList(
                QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
            for (const QString& name : names) {
                if (name.compare(part, Qt::CaseInsensitive) == 0) {
                    found = name;
                    break;
                }
            }
        }
        result += found;
        // Only the last component gets no '/', so "Data/" keeps a trailing slash through an empty
        // last part.
        if (!last) result += u'/';
    }
    return result;
}

QString CheckRelativPath_read(const QString& stored, const QString& def, int mode) {
    try {
        // Mode 1 means a folder with a trailing slash; other modes mean a file.
        const QString fallback = mode == 1 ? IncludeTrailingBackSlashCheck(def) : def;
        if (stored.isEmpty()) return fallback;
        QString value = stored;
        value.replace(u'\\', u'/');
        // Relative values are resolved under ProgramDir without an existence check; for example,
        // "Data\Hist" in mode 1 becomes ProgramDir + "Data/Hist/" with corrected case.
        if (!IsAbsoluteStored(value)) {
            const QString full = FindPathIgnoringCase(Kx().ProgramDir, value);
            return mode == 1 ? IncludeTrailingBackSlashCheck(full) : full;
        }
        // Absolute values must exist as a directory (mode 1) or a regular file, otherwise def is
        // used.
        if (mode == 1) return IsDir(value) ? IncludeTrailingBackSlashCheck(value) : fallback;
        return IsFile(value) ? value : fallback;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CheckRelativPath_read: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("CheckRelativPath_read: ") + UnknownExceptionText());
    }
    return mode == 1 ? IncludeTrailingBackSlashCheck(def) : def;
}

QString CheckRelativPath_write(const QString& path, int mode) {
    try {
        QString p = mode == 1 ? IncludeTrailingBackSlashCheck(path) : path;
        // Quotes a pasted path may carry; the apostrophe is a legal file-name letter.
        p = ws_ReplaceChar(p, QStringLiteral("\"‚„‘’“”?*"), QChar());
        p = GetLongPathName_(p);
        const QString folder = GetLongPathName_(Kx().ProgramDir);
        // The prefix test is case-sensitive; a path outside ProgramDir is returned unshortened.
        if (folder.isEmpty() || !p.startsWith(folder, Qt::CaseSensitive)) return p;
        // Mode 0 shortens only if a name remains after the prefix, so a path equal to the folder
        // stays absolute. In mode 1 it becomes "", which CheckRelativPath_read turns back into
        // def. With ProgramDir "/opt/app/", "/opt/app/Data/" gives "Data/".
        const bool longEnough = mode == 0   ? p.size() > folder.size()
                                : mode == 1 ? p.size() >= folder.size()
                                            : true;
        return longEnough ? p.mid(folder.size()) : p;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CheckRelativPath_write: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("CheckRelativPath_write: ") + UnknownExceptionText());
    }
    return path;
}

QString ExtractFileDriveCheck(const QString& path) {
    try {
        if (path.isEmpty()) return {};
        QString p = NearestExisting(path);
        if (p.isEmpty()) return {};
        // Links are resolved first, so the climb follows the real location.
        p = QFileInfo(p).canonicalFilePath();
        struct stat st;
        if (p.isEmpty() || ::stat(Native(p).constData(), &st) != 0) return {};
        const dev_t dev = st.st_dev;
        // Climbs while the parent is on the same device, so the result is the mount point;
        // "/home/u/x" on a separately mounted /home gives "/home".
        while (p != QLatin1String("/")) {
            const qsizetype slash = p.lastIndexOf(u'/');
            const QString parent = slash <= 0 ? QStringLiteral("/") : p.left(slash);
            if (::stat(Native(parent).constData(), &st) != 0 || st.st_dev != dev) break;
            p = parent;
        }
        return p;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ExtractFileDriveCheck: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("ExtractFileDriveCheck: ") + UnknownExceptionText());
    }
    return {};
}

bool CheckSameDrive(const QString& a, const QString& b) {
    try {
        if (a.isEmpty() || b.isEmpty()) return false;
        // Compares the devices of the nearest existing ancestors, so a target that does not exist
        // yet is judged by its existing parent.
        const QString ea = NearestExisting(a), eb = NearestExisting(b);
        struct stat sa, sb;
        if (ea.isEmpty() || eb.isEmpty() || ::stat(Native(ea).constData(), &sa) != 0 ||
            ::stat(Native(eb).constData(), &sb) != 0)
            return false;
        return sa.st_dev == sb.st_dev;
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("CheckSameDrive: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("CheckSameDrive: ") + UnknownExceptionText());
    }
    return false;
}

QString GetTempDirectory() {
    try {
        return IncludeTrailingBackSlashCheck(QDir::tempPath());
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetTempDirectory: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetTempDirectory: ") + UnknownExceptionText());
    }
    return {};
}

QString GetFileName(const QString& path) {
    try {
        // With no '/', lastIndexOf is -1 and the whole string is returned; "a/b/" gives "". Unlike
        // its neighbours, this function rethrows after logging.
        return path.mid(path.lastIndexOf(u'/') + 1);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetFileName(") + path + QStringLiteral(") ") + ExceptionText(e));
        throw;
    }
}

QString ExtractName(const QString& path) {
    try {
        const QString name = GetFileName(path);
        const qsizetype dot = name.lastIndexOf(u'.');
        // Cuts at the last dot of the name only: "a.tar.gz" gives "a.tar" and ".bashrc" gives "".
        return dot < 0 ? name : name.left(dot);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("ExtractName: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("ExtractName: ") + UnknownExceptionText());
    }
    return {};
}

QString ExtractFilePath(const QString& path) {
    // Keeps the trailing '/': "/a/b.txt" gives "/a/", and a path without '/' gives "".
    return path.left(path.lastIndexOf(u'/') + 1);
}

QString GetSpecialFolder(QStandardPaths::StandardLocation location) {
    try {
        const QString folder = QStandardPaths::writableLocation(location);
        if (folder.isEmpty()) return {};
        // Creates the folder if it is missing; an unknown location or a failed creation gives "".
        if (!IsDir(folder) && !QDir().mkpath(folder)) return {};
        return IncludeTrailingBackSlashCheck(folder);
    } catch (const std::exception& e) {
        ErrorLog(QStringLiteral("GetSpecialFolder: ") + ExceptionText(e));
    } catch (...) {
        ErrorLog(QStringLiteral("GetSpecialFolder: ") + UnknownExceptionText());
    }
    return {};
}

} // namespace kx
