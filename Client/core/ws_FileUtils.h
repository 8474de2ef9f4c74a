// File and path helpers shared across the program.
//  - Checked file operations return a result code (0 success, otherwise
//    bits with a fixed text each, see the *ErrStr functions). They log a
//    failure only when asked, and throw TKxException only for the codes in
//    their raise mask; nothing else escapes them.
//  - Paths use "/" inside. Paths kept in settings are stored relative to the
//    program folder when they lie below it, and read back to full paths.
//  - The other helpers log their failures and return a neutral result.
#pragma once

#include "ws_Utils.h"

#include <QStandardPaths>
#include <QString>

namespace kx {

// ---- Result codes ----

inline constexpr quint32 kOk = 0;

// CreateBakFile
inline constexpr quint32 kBakEmptyPath = 1;
inline constexpr quint32 kBakMissing = 2;
inline constexpr quint32 kBakDeleteOldFailed = 4;
inline constexpr quint32 kBakRenameFailed = 8;
inline constexpr quint32 kBakFailure = 16;

// DeleteFileCheck
inline constexpr quint32 kDelEmptyPath = 1; // has a text; an empty path is not an error
inline constexpr quint32 kDelMissing = 2;
inline constexpr quint32 kDelFailed = 4;
inline constexpr quint32 kDelFailure = 8;

// MoveFileCheck
inline constexpr quint32 kMoveEmptySource = 1;
inline constexpr quint32 kMoveEmptyTarget = 2;
inline constexpr quint32 kMoveMissingSource = 4;
inline constexpr quint32 kMoveFailed = 8;
inline constexpr quint32 kMoveFailure = 16;
inline constexpr quint32 kMoveAborted = 0xC0000000u;

// FileMaskOperations
inline constexpr quint32 kMaskEmptyPath = 1;
inline constexpr quint32 kMaskEmptyMask = 2;
inline constexpr quint32 kMaskOpFailed = 4;
inline constexpr quint32 kMaskFailure = 8;

// CheckFile
inline constexpr quint32 kChkFailure = 1;
inline constexpr quint32 kChkEmptyPath = 2;
inline constexpr quint32 kChkMissing = 4;
inline constexpr quint32 kChkTooSmall = 8;
inline constexpr quint32 kChkTooLarge = 16;
inline constexpr quint32 kChkOver2GB = 32;
inline constexpr quint32 kChkBadRange = 64;

// CheckDir
inline constexpr quint32 kDirFailure = 1;
inline constexpr quint32 kDirEmptyPath = 2;
inline constexpr quint32 kDirCreated = 4; // has a text; CheckDir returns 0 then
inline constexpr quint32 kDirCreateFailed = 8;

inline constexpr qint64 k2GB = qint64(1) << 31;

// The translated text of an operation's result code; an unknown code gives
// the operation's prefix + "Неизвестный код завершения операции.".
QString CreateBakFileErrStr(quint32 code);
QString DeleteFileCheckErrStr(quint32 code);
QString MoveFileCheckErrStr(quint32 code);
QString FileMaskOperationsErrStr(quint32 code);
// Codes 8 and 16 name the bound.
QString CheckFileErrStr(quint32 code, qint64 maximum = 0, qint64 minimum = 0);
QString CheckDirErrStr(quint32 code);

// ---- Checked file operations ----

// Renames path to path + ".bak", deleting an older backup first.
quint32 CreateBakFile(const QString& path, bool log);

// Deletes one file. An empty path does nothing and gives 0; a missing file 2.
quint32 DeleteFileCheck(const QString& path, bool log);

enum class TMoveMethod {
    Rename,    // the system's rename; never replaces an existing target
    AnyVolume, // replaces the target; across file systems by copy (date kept) and delete
};
quint32 MoveFileCheck(const QString& from, const QString& to, bool log,
                      TMoveMethod method = TMoveMethod::Rename);

// Visits the files (not folders; hidden ones too) of path's folder whose
// names match mask ("*" and "?", case ignored; "*.*" is every file).
// mode 0 adds up their sizes, 1 deletes them (a failed deletion gives 4
// and ends the walk), 2 counts them. total is set to 0 first.
quint32 FileMaskOperations(const QString& path, const QString& mask, int mode, bool log,
                           qint64& total);
quint32 DeleteFilesByMask(const QString& path, const QString& mask, bool log);
quint32 SizeOfFilesByMask(const QString& path, const QString& mask, qint64& total, bool log);
quint32 CountFilesByMask(const QString& path, const QString& mask, qint64& count, bool log);

struct TCheckFileInfo {
    qint64 Size = 0;
    bool Exists = false;
    bool Over2GB = false;
    bool TooLarge = false;
    bool TooSmall = false;
};

// Checks that the file at path has a size in [minimum, maximum]. Order:
// bad bounds (64, the file is not looked at), empty path (2), missing file
// (4; the checks go on with size 0), a file of 2 GB or more against a
// maximum below 2 GB (32, at once), too small (8), too large (16).
// Codes 1, 2, 32 and 64 are logged when log is set and thrown (after
// logging) when their bit is in raiseMask.
quint32 CheckFile(const QString& path, TCheckFileInfo& info, bool log, quint32 raiseMask,
                  qint64 maximum = std::numeric_limits<qint64>::max(), qint64 minimum = 0);

// Creates the folder part of path (up to its last "/") with all its
// parents when missing; 0 whether or not it was created. Failing codes are
// logged when log is set and thrown when their bit is in raiseMask.
quint32 CheckDir(const QString& path, quint32 raiseMask, bool log);

// ---- Sizes, dates, copies ----

// Size of a file; 0 when it does not exist or is not a file.
qint64 GetFileSize64(const QString& path);
// "1023 б.", "1.50 Кб.", "2.00 Mб.", "1.00 Гб.", "1.00 Тб." (units translated).
QString SizeToStr(qint64 bytes);
// Bytes free to the user on the file system holding path; -1 for an empty
// path or on failure.
qint64 GetFreeSpaceCheck(const QString& path);

// Copies from over to (written whole, then swapped in) and gives the copy
// the source's modification time. False (logged) on failure.
bool CopyFileWithDate(const QString& from, const QString& to);
// The same, then deletes the source.
bool MoveFileWithDate(const QString& from, const QString& to);

// The file's last-write time (local) as a packed DOS date-time; -1 for a
// missing file or a folder. Years outside 1980..2107 are clamped.
qint32 FileAgeDos(const QString& path);

// ---- Paths ----

// path + "/" unless it ends with one; "" stays "".
QString IncludeTrailingBackSlashCheck(const QString& path);
// The long form of a path; Linux has no short forms, so path itself.
QString GetLongPathName_(const QString& path);

// Stored form of a path -> full path. mode 0 a file, 1 a folder (the result
// and the default get a trailing "/"). Empty -> def. A relative value
// (not starting with "/" or a drive "X:"; "\" counts as "/") lies below the
// program folder and is matched ignoring case when it does not exist as
// spelled. An absolute value that does not exist (as a file, mode 0, or a
// folder, mode 1) gives def.
QString CheckRelativPath_read(const QString& stored, const QString& def, int mode);
// Full path -> stored form: the program folder is cut off the front when
// the path starts with it (mode 0: something must follow; mode 1: the path
// gets a trailing "/" first and may equal the folder). Quotes, "?" and "*"
// are removed; the apostrophe is kept.
QString CheckRelativPath_write(const QString& path, int mode);

// folder + relative, where each part of relative that does not exist as
// spelled is replaced by an entry of that folder equal to it ignoring case.
QString FindPathIgnoringCase(const QString& folder, const QString& relative);

// The mount point of the file system holding path (or its nearest existing
// parent); "" for an empty path or on failure.
QString ExtractFileDriveCheck(const QString& path);
// Whether both paths lie on the same file system.
bool CheckSameDrive(const QString& a, const QString& b);

// The system's temporary folder with a trailing "/".
QString GetTempDirectory();
// The part after the last "/". A failure is logged and thrown on.
QString GetFileName(const QString& path);
// The file name without its last extension.
QString ExtractName(const QString& path);
// The folder part of path up to and including its last "/".
QString ExtractFilePath(const QString& path);
// A standard folder of the user (created when missing) with a trailing "/";
// "" when the system has none.
QString GetSpecialFolder(QStandardPaths::StandardLocation location);

} // namespace kx
